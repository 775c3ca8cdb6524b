// The entity data set's field side: the field table that lays an attribute
// out as a record-store field, the XML field class, the type map that adds
// the XML code, the options, and the unit's start-up.
#include <algorithm>

#include "Ferrin.EntityDataSet.h"
#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "Sys.Format.h"
#include "Sys.XmlDoc.h"

namespace Ferrin {

// ------------------------------------------------------------ field table

TEntityFieldLayout EntityFieldLayout(DataTypeCode DataType, int32_t Length) {
  constexpr int32_t UnspecifiedLength = 20;
  constexpr int32_t InPlaceLimit = 255;
  constexpr int32_t LengthLimit = 65535;
  // A missing length counts as 20 and a negative one as 0, so the branches below see no negative
  // length.
  const int32_t len = Length == NotGiven ? UnspecifiedLength : std::max(Length, 0);
  // Chooses between in-place and heap text by length: 255 stays in place, 256 goes to the heap,
  // and so does 0, which sets no bound that an in-place slot could be sized by.
  const auto text = [&](StoreDataType InPlace, StoreDataType Heap, int32_t Longest) {
    // The cap comes before the narrowing to 16 bits: a length of 65,536 cast directly would wrap
    // to 0. A String of 70,000 becomes heap text of length 65,534.
    if (len >= LengthLimit) return TEntityFieldLayout{Heap, static_cast<uint16_t>(Longest)};
    return TEntityFieldLayout{len > 0 && len <= InPlaceLimit ? InPlace : Heap, static_cast<uint16_t>(len)};
  };
  switch (DataType) {
    case DataTypes::Boolean: return {sdtBoolean, 0};
    case DataTypes::Byte: return {sdtByte, 0};
    case DataTypes::Word: return {sdtWord, 0};
    case DataTypes::LongWord: return {sdtLongWord, 0};
    case DataTypes::UInt64: return {sdtUInt64, 0};
    case DataTypes::ShortInt: return {sdtShortInt, 0};
    case DataTypes::SmallInt: return {sdtSmallInt, 0};
    case DataTypes::Integer: return {sdtInteger, 0};
    case DataTypes::Int64: return {sdtInt64, 0};
    case DataTypes::Single: return {sdtSingle, 0};
    case DataTypes::Double: return {sdtFloat, 0};
    case DataTypes::Extended: return {sdtExtended, 0};
    case DataTypes::Currency: return {sdtCurrency, 0};
    case DataTypes::BCD: return {sdtFMTBCD, 0};
    case DataTypes::Date: return {sdtDate, 0};
    case DataTypes::Time: return {sdtTime, 0};
    case DataTypes::DateTime: return {sdtDateTime, 0};
    case DataTypes::TimeStamp: return {sdtSQLTimeStamp, 0};
    case DataTypes::String:
    case DataTypes::AnsiString: return text(sdtString, sdtHeapString, LengthLimit - 1);
    case DataTypes::WideString: return text(sdtWideString, sdtHeapWideString, LengthLimit - 2);
    case DataTypes::Memo:
    case DataTypes::AnsiMemo: return {sdtMemo, 0};
    case DataTypes::WideMemo: return {sdtWideMemo, 0};
    // A byte array lies in place; its length word holds at most 65,535.
    case DataTypes::Bytes: return {sdtVarBytes, static_cast<uint16_t>(std::min(len, LengthLimit))};
    case DataTypes::Blob: return {sdtBlob, 0};
    case DataTypes::Guid: return {sdtGuid, 38};
    case DataTypes::Xml: return {sdtXml, 0};
    // A code without a case gets the default layout; DescribeEntityField refuses a layout whose
    // type is sdtUnknown.
    default: return {};
  }
}

// The layout is checked before the descriptor is touched, so a refused attribute leaves Desc as it
// was. Desc stays the caller's to free, as InternalInitFields does when this throws.
void DescribeEntityField(TFieldDesc* Desc, TMetaAttribute* Attribute, TDataClass StoreClass, Sys::TClass Raiser) {
  const TEntityFieldLayout layout = EntityFieldLayout(Attribute->DataType(), Attribute->Lenght());
  if (layout.DataType == sdtUnknown) {
    const DataTypeCode dt = Attribute->DataType();
    // The bound check keeps a code at or past Count from indexing beyond the name table; the
    // message then says Unknown.
    throw CreateFmt<EEntityComponentException>(Raiser, EntityDataSetMsg::SUnsupportedDataType, Attribute->Name(),
                                               Sys::String(dt < DataTypes::Count ? DataTypeNames[dt] : u"Unknown"));
  }
  Desc->SetName(Attribute->Name());
  Desc->SetDataType(layout.DataType);
  Desc->SetLength(layout.Length);
  // Reference slots are pointer-sized: the size is the store's.
  Desc->SetSize(StoreClass->GetBufferSize(layout.DataType, layout.Length));
}

// ------------------------------------------------------------- XML field

TXMLField::TXMLField() { SetDataType(Data::ftStoreXml); }

// The requested type is ignored: whatever a caller passes, the field stays ftStoreXml, as its
// constructor set it.
void TXMLField::SetFieldType(Data::TFieldType /*Value*/) { SetDataType(Data::ftStoreXml); }

void TXMLField::SetBlobType(Data::TFieldType /*Value*/) { SetDataType(Data::ftStoreXml); }

// Each call parses the field's text into a new document, so edits to the result reach the field
// only through SetAsXML. A null field gives nil, which callers must test for.
Sys::Ref<Sys::IXMLDocument> TXMLField::AsXML() const {
  if (IsNull()) return nullptr;
  Sys::Ref<Sys::IXMLDocument> doc = Sys::NewXMLDocument();
  doc->LoadFromXML(AsString());
  return doc;
}

// A nil document makes the field null, the counterpart of AsXML giving nil for a null field.
void TXMLField::SetAsXML(const Sys::Ref<Sys::IXMLDocument>& Value) {
  if (!Value)
    Clear();
  else
    SetAsString(Value->SaveToXML());
}

// Only the letter case tells the two apart: (Xml) marks a null field, (XML) one with content.
Sys::String TXMLField::GetClassDesc() const { return IsNull() ? u"(Xml)" : u"(XML)"; }

Sys::Variant TXMLField::GetAsVariant() const { return AsString(); }

// --------------------------------------------------------------- type map

Data::TFieldType TEntityFieldTypeMap::GetFieldType(StoreDataType DataType) const {
  // Must stay the mirror of GetDataType below, so that an XML column maps to its field type and
  // back to the same store type.
  if (DataType == sdtXml) return Data::ftStoreXml;
  return TFieldTypeMap::GetFieldType(DataType);
}

int32_t TEntityFieldTypeMap::GetDataType(Data::TFieldType FieldType, StoreDataType SubDataType) const {
  if (FieldType == Data::ftStoreXml) return sdtXml;
  return TFieldTypeMap::GetDataType(FieldType, SubDataType);
}

const TEntityFieldTypeMap* TEntityFieldTypeMap::Instance() {
  // Built on the first call and shared by all data sets afterwards; callers must not free it.
  static const TEntityFieldTypeMap map;
  return &map;
}

// ---------------------------------------------------------------- options

void TEntityDataSetOptions::AssignTo(Sys::TPersistent* Dest) {
  if (auto* dest = dynamic_cast<TEntityDataSetOptions*>(Dest)) {
    dest->FSaveOnPost = FSaveOnPost;
    dest->FSyncFieldValues = FSyncFieldValues;
    return;
  }
  // Reached for a destination of another class, and for nil, since the cast yields nil for both.
  inherited::AssignTo(Dest);
}

// ---------------------------------------------------------------- start-up

namespace {
// Whether the start-up put TXMLField into the registry (another class of
// that name may have been there first).
bool GXMLFieldRegistered = false;
}  // namespace

void InitEntityDataSetUnit() {
  // The lookup is by name, so a class already there is kept and the flag stays unchanged. A
  // repeated call also ends here, with the flag still true from the first.
  if (Sys::GetClass(TXMLField::StaticClass()->ClassName())) return;
  Sys::RegisterClass(TXMLField::StaticClass());
  GXMLFieldRegistered = true;
}

void FinalizeEntityDataSetUnit() noexcept {
  // Without this check, the shutdown would try to unregister TXMLField even when the start-up had
  // left another class under that name. Clearing the flag afterwards makes a second call do
  // nothing.
  if (!GXMLFieldRegistered) return;
  Sys::UnRegisterClass(TXMLField::StaticClass());
  GXMLFieldRegistered = false;
}

}  // namespace Ferrin
