// Value boxes, the factory that picks a box class for a data type code and
// its null flags, value lists, and the conversion status check of the value
// layer.
#include "Ferrin.Values.h"

#include <array>

#include "Ferrin.Common.DataTypeMap.h"
#include "Ferrin.Errors.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "Sys.SmallBlocks.h"
#include "Sys.Value.h"
#include "Sys.Variants.h"
#include "Sys.XmlDoc.h"

namespace Ferrin {

// Making a box runs in three steps: the data type code and null flags give a style, code and style
// pick a class from a table, and that class creates the instance. After that a box only forwards,
// handing its updater the storage address and, where two boxes meet, the other box's storage and
// updater as well. The lists hold plain pointers but own the boxes behind them, so the order of
// storing, removing and freeing matters in each of their methods.
void CheckConvertStatus(TConvertStatus Status, const Sys::String& Value) {
  if (Status == TConvertStatus::csSuccess) return;
  // The status value is the index into the message table, so the enumerators and the messages must
  // stay in the same order.
  throw EDataMappingError(Sys::Format(ConvertStatusMessages[static_cast<std::size_t>(Status)], Value));
}

// ----------------------------------------------------------------- factory

namespace Detail::Values {

// The box class of each code and null style, from the rows; nil where a code
// has no class of that style.
using TBoxClassTable = std::array<std::array<TFRValueClass, 3>, DataTypes::Count>;

const TBoxClassTable& BoxClasses() {
  // Built on the first call; the language makes concurrent first callers wait until the table is
  // complete.
  static const TBoxClassTable table = [] {
    // Value initialization sets every slot to nullptr, which GetValueClass relies on to recognise
    // a code without a class.
    TBoxClassTable t{};
    const auto put = [&t](DataTypeCode code, TValueBoxStyle style, TFRValueClass cls) {
      // Neither index is checked here, and a second row with the same code and style would
      // silently replace the first.
      t[code][static_cast<std::size_t>(style)] = cls;
    };
    put(TNullValue::Code, TNullValue::Style, TNullValue::StaticClass());
#define FERRIN_VALUE_BOX(Box, BoxStorage, BoxCode, BoxStyle) \
  put(BoxCode, TValueBoxStyle::BoxStyle, Box::StaticClass());
#include "Ferrin.Values.Boxes.def"
#undef FERRIN_VALUE_BOX
    return t;
  }();
  return table;
}

// The style of the box that CreateValue makes (Unknown and Object have one
// class, registered as nullable).
TValueBoxStyle BoxStyleOf(DataTypeCode code, bool canBeNull, bool allowNullableString, bool allowNullableBytes) {
  using enum TValueBoxStyle;
  // Tested before canBeNull, because a request for a plain box of these codes must still reach
  // their single slot.
  if (code == DataTypes::Unknown || code == DataTypes::Object) return vbNullable;
  // Outranks both allow flags: String with canBeNull false is vbPlain even when
  // allowNullableString is true.
  if (!canBeNull) return vbPlain;
  switch (code) {
    case DataTypes::String:
    case DataTypes::AnsiString:
    case DataTypes::WideString:
      return allowNullableString ? vbNullable : vbEmptyAsNull;
    case DataTypes::Bytes:
      return allowNullableBytes ? vbNullable : vbEmptyAsNull;
    default:
      return vbNullable;
  }
}

}  // namespace Detail::Values

TFRValueClass TFRValue::GetValueClass(DataTypeCode ADataType) { return GetValueClass(ADataType, true, true, true); }

TFRValueClass TFRValue::GetValueClass(DataTypeCode ADataType, bool ACanBeNull) {
  return GetValueClass(ADataType, ACanBeNull, true, true);
}

TFRValueClass TFRValue::GetValueClass(DataTypeCode ADataType, bool ACanBeNull, bool AllowNullableString,
                                      bool AllowNullableBytes) {
  const TValueBoxStyle style =
      Detail::Values::BoxStyleOf(ADataType, ACanBeNull, AllowNullableString, AllowNullableBytes);
  // The range test must come first, since operator[] of std::array does no check; a code past the
  // table becomes nullptr and ends in the same exception as an empty slot.
  const TFRValueClass cls =
      ADataType < DataTypes::Count ? Detail::Values::BoxClasses()[ADataType][static_cast<std::size_t>(style)] : nullptr;
  if (!cls)
    throw CreateFmt<EValueException>(StaticClass(), UpdaterMsg::SUnsupportedDataType, DataTypeDisplayName(ADataType));
  return cls;
}

TFRValue* TFRValue::CreateValue(DataTypeCode ADataType) { return CreateValue(ADataType, true); }

TFRValue* TFRValue::CreateValue(DataTypeCode ADataType, bool ACanBeNull) {
  return CreateValue(ADataType, ACanBeNull, true, true);
}

TFRValue* TFRValue::CreateValue(DataTypeCode ADataType, bool ACanBeNull, bool AllowNullableString,
                                bool AllowNullableBytes) {
  const TFRValueClass cls = GetValueClass(ADataType, ACanBeNull, AllowNullableString, AllowNullableBytes);
  // The cast holds because the table is filled only with descendants of TFRValue.
  return static_cast<TFRValue*>(cls->CreateInstance());
}

void* TFRValue::operator new(std::size_t Size) { return Sys::PoolAllocate(Size); }

void TFRValue::operator delete(void* P) noexcept { Sys::PoolRelease(P); }

TFRValue::TFRValue(DataTypeCode ADataType, bool ACanBeNull)
    : FUpdater(TValueUpdater::GetUpdater(ADataType, ACanBeNull)) {}

TFRValue::TFRValue(DataTypeCode ADataType, bool ACanBeNull, bool ANullableUpdater)
    : FUpdater(TValueUpdater::GetUpdater(ADataType, ACanBeNull, ANullableUpdater)) {}

// -------------------------------------------------------------- operations

void TFRValue::Assign(const TFRValue* Source) { FUpdater->Read(FStorage, Source->FStorage, Source->FUpdater); }

TFRValue* TFRValue::Clone() const {
  TFRValue* copy = CreateValue(DataType(), CanBeNull());
  try {
    copy->Assign(this);
  } catch (...) {
    // Nobody else owns the copy yet, so it is freed here when the conversion fails, and the
    // original exception goes on to the caller.
    copy->Free();
    throw;
  }
  return copy;
}

// The left box decides the kind: a Date box reads a DateTime box as Date, while the swapped call
// reads the Date as DateTime.
int32_t TFRValue::Compare(const TFRValue* AValue) const {
  return FUpdater->Compare(FStorage, AValue->FStorage, AValue->FUpdater);
}

int32_t TFRValue::GetLength() const { return FUpdater->GetLength(FStorage); }
int32_t TFRValue::GetScale() const { return FUpdater->GetScale(FStorage); }
Sys::String TFRValue::ToString() const { return FUpdater->ToString(FStorage); }
void TFRValue::Clear() { FUpdater->Clear(FStorage); }
bool TFRValue::CanBeNull() const { return FUpdater->CanBeNull(); }

int32_t TFRValue::CompareWithProperty(const Sys::TValue& APropValue) const {
  return FUpdater->CompareWithProperty(FStorage, APropValue);
}
void TFRValue::ReadFromProperty(const Sys::TValue& APropValue) { FUpdater->ReadFromProperty(FStorage, APropValue); }
void TFRValue::WriteToProperty(Sys::TValue& APropValue, Sys::PTypeInfo ATypeInfo) const {
  FUpdater->WriteToProperty(FStorage, APropValue, ATypeInfo);
}

Sys::Variant TFRValue::AsVariant() const { return FUpdater->GetVariant(FStorage); }
void TFRValue::SetAsVariant(const Sys::Variant& Value) { FUpdater->SetVariant(FStorage, Value); }

// ---------------------------------------------------------------- TFRValues

TFRValues::~TFRValues() { Clear(); }

TFRValue* TFRValues::Add(DataTypeCode DataType) { return Add(DataType, true); }

TFRValue* TFRValues::Add(DataTypeCode DataType, bool CanBeNull) {
  TFRValue* box = TFRValue::CreateValue(DataType, CanBeNull);
  try {
    FValues.Add(box);
  } catch (...) {
    // The list does not own the box until the append succeeds, so a failed append must free it
    // here.
    box->Free();
    throw;
  }
  return box;
}

// If the append throws, Value still belongs to the caller. A box may stand in only one slot of one
// list, since Clear frees once per slot.
void TFRValues::Add(TFRValue* Value) { FValues.Add(Value); }

TFRValue* TFRValues::GetValue(int32_t Index) const { return static_cast<TFRValue*>(FValues.Get(Index)); }

void TFRValues::SetValue(int32_t Index, TFRValue* Value) {
  // Read first, so a bad Index raises before anything changes and Value stays with the caller.
  TFRValue* const old = GetValue(Index);
  FValues.Put(Index, Value);
  // Putting a box back into its own slot must not free it, or the list would keep a dangling
  // pointer.
  if (old != Value) Sys::Free(old);
}

void TFRValues::Delete(int32_t Index) {
  TFRValue* const box = GetValue(Index);
  // The slot goes before the box is freed, so the list never holds a pointer to a freed box.
  FValues.Delete(Index);
  Sys::Free(box);
}

void TFRValues::Clear() {
  // The slots keep their old pointers until the list is emptied below, so nothing may read the
  // boxes in between.
  for (int32_t i = 0; i < FValues.Count(); ++i) Sys::Free(GetValue(i));
  FValues.Clear();
}

void TFRValues::Assign(const TFRValues* Source) {
  SYS_ASSERT_UNIT(ValuesMsg::SAssertSource, Count() == Source->Count(), u"");
  // If the source box at index 1 is null and the target there is plain, its updater raises: index
  // 0 already has its new value, index 1 and later keep their old ones.
  for (int32_t i = 0; i < Count(); ++i) GetValue(i)->Assign(Source->GetValue(i));
}

}  // namespace Ferrin
