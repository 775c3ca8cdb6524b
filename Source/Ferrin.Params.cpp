// SQL parameters: the value box made on first read, the data type that drops
// it when it changes, and the owning collection.
#include "Ferrin.Params.h"

#include "Ferrin.Errors.h"
#include "Ferrin.Values.h"
#include "Sys.Format.h"

namespace Ferrin {

TFRParam::~TFRParam() { delete FValue; }

void TFRParam::SetDataType(DataTypeCode Value) {
  if (Value == FDataType) return;
  FDataType = Value;
  delete FValue;
  FValue = nullptr;
}

TFRValue* TFRParam::GetValue() {
  if (!FValue) {
    if (FDataType == DataTypes::Unknown)
      throw CreateFmt<EValueException>(ClassType(), u"Unsupported data type for the %s parameter: %s", FName,
                                       Sys::String(u"dbUnknown"));
    FValue = TFRValue::CreateValue(FDataType, true);
  }
  return FValue;
}

void TFRParam::SetValue(const TFRValue* Value) { GetValue()->Assign(Value); }

TFRParams::~TFRParams() { Clear(); }

TFRParam* TFRParams::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw Sys::EListError(Sys::Format(Sys::Msg::SListIndexError, Index));
  return FItems[static_cast<std::size_t>(Index)];
}

TFRParam* TFRParams::Add() {
  auto* p = new TFRParam(this);
  FItems.push_back(p);
  return p;
}

void TFRParams::Clear() {
  std::vector<TFRParam*> items;
  items.swap(FItems);
  for (TFRParam* p : items) delete p;
}

}  // namespace Ferrin
