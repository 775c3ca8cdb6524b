// The cursor over an opened query: field lookup by attribute (with the
// alias and link-column names of table-per-type results), value reads
// through the connection's field object, and locked navigation.
#include "Ferrin.DataProvider.Cursor.h"

#include "Data.DB.h"
#include "Ferrin.DataProvider.h"
#include "Ferrin.MetaData.h"

namespace Ferrin {

namespace {
// The size of the scratch buffer handed to every field read.
constexpr std::size_t CursorTempBufferSize = 8194;
}  // namespace

TFRCursor::TFRCursor(TQueryProvider* AQuery)
    : FConnection(AQuery->Connection()),
      FQueryProvider(AQuery),
      FFieldProvider(AQuery->Connection()->FieldProvider()),
      FDataSet(AQuery->GetDataSet()),
      FTempBuffer(CursorTempBufferSize) {}

TFRCursor::~TFRCursor() {
  // The lock is left before the members go: the connection may go with
  // the last reference to it.
  Sys::TLockGuard lock(FConnection->Lock());
  Sys::Free(FQueryProvider);
}

Data::TField* TFRCursor::FindInheritedField(TMetaAttribute* Attribute) {
  Data::TField* field = nullptr;
  const Sys::String& alias = Attribute->Alias();
  if (Attribute->Name() != alias) {
    field = FDataSet->FindField(alias);
    // Link columns of derived tables are selected under "link__" + alias.
    if (!field) field = FDataSet->FindField(Sys::String(u"link__") + alias);
  }
  if (!field) field = FDataSet->FindField(Attribute->Name());
  if (!field) field = FDataSet->FindField(Attribute->MappedName());
  if (!field) field = FDataSet->FieldByName(Attribute->Name());  // raises
  return field;
}

void TFRCursor::ToValue(TMetaAttribute* AMetaAttribute, void* AValue, TValueUpdaterClass AValueUpdater) {
  // Closing the rows (a disconnect closes them) frees their fields, the
  // cached ones included.
  if (!FDataSet->Active()) FDataSet->CheckActive();
  // A row reads the same attributes as the row before: their fields are
  // kept by the attribute's index, so the common read neither hashes nor
  // casts. A sibling type's attribute of the same index takes the slot over.
  const int index = AMetaAttribute->Index();
  TValueField* slot = nullptr;
  if (index >= 0) {
    if (static_cast<std::size_t>(index) >= FValueFields.size()) FValueFields.resize(static_cast<std::size_t>(index) + 1);
    slot = &FValueFields[static_cast<std::size_t>(index)];
  }
  Data::TField* field;
  if (slot && slot->Attribute == AMetaAttribute) {
    field = slot->Field;
  } else {
    auto* mapped = dynamic_cast<TMappedMetaType*>(AMetaAttribute->MetaType());
    if (mapped && mapped->Inheritance() && mapped->Inheritance()->Kind() == TInheritanceKind::ikTablePerType)
      field = FindInheritedField(AMetaAttribute);
    else
      field = FieldByAttribute(AMetaAttribute);
    if (slot) *slot = TValueField{AMetaAttribute, field};
  }
  FFieldProvider->ReadFromField(field, AValue, FTempBuffer, AValueUpdater);
}

Data::TFields* TFRCursor::Fields() { return FDataSet->Fields(); }

Data::TField* TFRCursor::FieldByName(const Sys::String& Name) { return FDataSet->FieldByName(Name); }

Data::TField* TFRCursor::FieldByAttribute(TMetaAttribute* Attribute) {
  FDataSet->CheckActive();
  Data::TField*& slot = FCachedFields[Attribute];
  if (!slot) {
    try {
      slot = FieldByName(Attribute->Name());
    } catch (...) {
      FCachedFields.erase(Attribute);
      throw;
    }
  }
  return slot;
}

bool TFRCursor::IsRecordCountSupported() { return FQueryProvider->IsRecordCountSupported(); }

int TFRCursor::RecordCount() {
  Sys::TLockGuard lock(FConnection->Lock());
  return FDataSet->RecordCount();
}

bool TFRCursor::MoreThanOneRecord() {
  Sys::TLockGuard lock(FConnection->Lock());
  if (IsRecordCountSupported()) return FDataSet->RecordCount() > 1;
  if (FDataSet->Eof()) return false;
  FDataSet->Next();
  const bool second = !FDataSet->Eof();
  FDataSet->First();
  return second;
}

bool TFRCursor::Eof() { return FDataSet->Eof(); }
bool TFRCursor::Bof() { return FDataSet->Bof(); }
bool TFRCursor::IsEmpty() { return FDataSet->IsEmpty(); }

void TFRCursor::First() {
  Sys::TLockGuard lock(FConnection->Lock());
  FDataSet->First();
}

void TFRCursor::Last() {
  Sys::TLockGuard lock(FConnection->Lock());
  FDataSet->Last();
}

void TFRCursor::Next() {
  Sys::TLockGuard lock(FConnection->Lock());
  FDataSet->Next();
}

void TFRCursor::Prior() {
  Sys::TLockGuard lock(FConnection->Lock());
  FDataSet->Prior();
}

}  // namespace Ferrin
