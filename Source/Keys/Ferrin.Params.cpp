// The parameters of Ferrin.Params: value boxes made on demand, and the
// lists filled from meta attributes with generated names.
#include "Ferrin.Params.h"

#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Values.h"
#include "Sys.XmlDoc.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"

namespace Ferrin {

// Keeps typed, named parameters whose value boxes are made when first asked for, in a list that
// owns them. Parameters are added empty or derived from meta attributes, which supply the column,
// data type and a generated name. Structural changes, such as adding, clearing or retyping, draw a
// new change stamp for the list. A data type must be set before a value is read or assigned, and
// changing it discards the value.
Sys::String ParamKindPrefix(TParamKind Kind) {
  switch (Kind) {
    case TParamKind::pkParam:
      return u"param";
    case TParamKind::pkKey:
      return u"key";
    case TParamKind::pkReturn:
      return u"return";
  }
  // Reached for a kind without a case above; the name built by AddFrom is then the bare index.
  return {};
}

// -------------------------------------------------------------------- TFRParam

TFRParam::~TFRParam() { Sys::FreeAndNil(FValue); }

void TFRParam::Changed() noexcept {
  // A parameter outside a list has no stamp to renew.
  if (FCollection) FCollection->Changed();
}

void TFRParam::SetDataType(DataTypeCode Value) {
  // Setting the same type again keeps the value and the stamp.
  if (Value == FDataType) return;
  FDataType = Value;
  // The box was made for the old type, so it is dropped here and GetValue makes one of the new
  // type on demand.
  Sys::FreeAndNil(FValue);
  Changed();
}

TFRValue* TFRParam::GetValue() {
  if (!FValue) {
    // Code 0 means that no type has been set, so there is no kind of box to make.
    if (FDataType == 0)
      throw CreateFmt<EValueException>(ClassType(), ParamsMsg::SUnsupportedParamDataType, FName,
                                       Sys::String(ParamsMsg::SUnknownDataTypeName));
    FValue = TFRValue::CreateValue(FDataType, true);
  }
  return FValue;
}

// Writes into the parameter's own box, so it raises while the data type is 0. Unlike a change of
// type, it does not call Changed.
void TFRParam::SetValue(const TFRValue* Value) { GetValue()->Assign(Value); }

void TFRParam::Assign(const TFRParam* Source) {
  SYS_ASSERT(Source != nullptr);
  // The type goes first: SetDataType may free the box, which would lose a value assigned earlier.
  SetDataType(Source->FDataType);
  SetParamType(Source->FParamType);
  SetName(Source->FName);
  // Testing the field avoids making a box in the source, or an exception when the source has no
  // type.
  if (Source->FValue) SetValue(Source->FValue);
}

// ------------------------------------------------------------------- TFRParams

TFRParams::TFRParams() noexcept : FChangeStamp(Data::NewParamsStamp()) {}

TFRParams::~TFRParams() { Clear(); }

void TFRParams::Changed() noexcept { FChangeStamp = Data::NewParamsStamp(); }

void TFRParams::RaiseIndex() { Sys::RaiseRangeError(); }

// Copies into the parameter already at Index; the object in the list stays the same.
void TFRParams::SetItem(int Index, const TFRParam* Value) { Items(Index)->Assign(Value); }

TFRParam* TFRParams::Add() { return Insert(Count()); }

TFRParam* TFRParams::Insert(int Index) {
  // Index equal to Count is allowed and appends, which is how Add uses it.
  if (Index < 0 || Index > Count()) Sys::RaiseRangeError();
  auto* param = new TFRParam(this);
  try {
    FItems.insert(FItems.begin() + Index, param);
  } catch (...) {
    // The list does not hold the parameter yet, so nobody else would free it.
    delete param;
    throw;
  }
  Changed();
  return param;
}

void TFRParams::Clear() {
  std::vector<TFRParam*> items;
  // The list is already empty when the parameters are freed, so it never holds pointers to freed
  // ones.
  items.swap(FItems);
  Changed();
  for (TFRParam* p : items) p->Free();
}

void TFRParams::Assign(const TFRParams* Source) {
  // Must come before Clear, which would otherwise empty the source as well. A null source just
  // empties the list.
  if (Source == this) return;
  Clear();
  if (!Source) return;
  for (TFRParam* p : Source->FItems) Add()->Assign(p);
}

TFRParam* TFRParams::AddFrom(TMetaAttribute* Attribute, TParamKind ParamKind, Data::TParamType ParamType) {
  // The cast is checked before anything is appended, so a refused attribute
  // leaves no half-made parameter behind.
  auto* mapped = dynamic_cast<TMappedAttribute*>(Attribute);
  if (!mapped) Sys::RaiseInvalidCast();
  TFRParam* param = Add();
  param->FMetaColumn = mapped->MetaColumn();
  param->SetParamType(ParamType);
  const DataTypeCode columnType = param->FMetaColumn ? param->FMetaColumn->DataType() : 0;
  // The column's type wins when it has one: column code 0 with attribute code 8 gives 8, column
  // code 9 gives 9.
  param->SetDataType(columnType != 0 ? columnType : Attribute->DataType());
  // The number is the attribute's own Index, not the place in this list: an attribute with index 3
  // added as pkKey is named "key3".
  param->SetName(ParamKindPrefix(ParamKind) + Sys::IntToStr(static_cast<int64_t>(Attribute->Index())));
  return param;
}

TFRParam* TFRParams::AddFrom(TMetaAttribute* Attribute, const TFRValue* Value, TParamKind ParamKind,
                             Data::TParamType ParamType) {
  // The other overload sets the data type, which SetValue needs to make the box.
  TFRParam* param = AddFrom(Attribute, ParamKind, ParamType);
  param->SetValue(Value);
  return param;
}

void TFRParams::AddFrom(const TMetaAttributeList* Attributes, TParamKind ParamKind, Data::TParamType ParamType) {
  for (int i = 0; i < Attributes->Count(); ++i) AddFrom(Attributes->Items(i), ParamKind, ParamType);
}

void TFRParams::AddFrom(const TMetaAttributeList* Attributes, const TFRValues* Values, TParamKind ParamKind,
                        Data::TParamType ParamType) {
  // Attributes and values are paired by position, so the counts must agree before the first one is
  // added.
  SYS_ASSERT(Attributes->Count() == Values->Count());
  for (int i = 0; i < Attributes->Count(); ++i)
    AddFrom(Attributes->Items(i), Values->GetValue(i), ParamKind, ParamType);
}

void TFRParams::LoadFrom(const TMetaAttributeList* Attributes, TParamKind ParamKind) {
  Clear();
  AddFrom(Attributes, ParamKind, Data::TParamType::ptInput);
}

void TFRParams::LoadFrom(const TMetaAttributeList* Attributes, const TFRValues* Values, TParamKind ParamKind) {
  // Stands before Clear, so a mismatch it stops leaves the current parameters in place.
  SYS_ASSERT(Attributes->Count() == Values->Count());
  Clear();
  AddFrom(Attributes, Values, ParamKind, Data::TParamType::ptInput);
}

void TFRParams::LoadValues(const TFRValues* Values) {
  SYS_ASSERT(Values->Count() == Count());
  // Names, types and order stay and only the values are replaced, so a list can be filled
  // repeatedly without being rebuilt.
  for (int i = 0; i < Count(); ++i) Items(i)->SetValue(Values->GetValue(i));
}

}  // namespace Ferrin
