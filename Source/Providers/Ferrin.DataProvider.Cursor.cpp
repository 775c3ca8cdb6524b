// The cursor over an opened query: field lookup by attribute (with the
// alias and link-column names of table-per-type results), value reads
// through the connection's field object, locked navigation, and the
// whole-row reader of the row cache's loads.
#include "Ferrin.DataProvider.Cursor.h"

#include <cstdint>

#include "Data.DB.h"
#include "Ferrin.DataProvider.LentText.h"
#include "Ferrin.DataProvider.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.ValueUpdater.h"

namespace Ferrin {

namespace {
// The size of the scratch buffer handed to every field read.
constexpr std::size_t CursorTempBufferSize = 8194;

// For an attribute on a column whose hierarchy names it apart (its
// attributes share a name with those of another column), the field of that
// name. Otherwise the field named as Attribute; else, for an attribute of a
// table shared by a hierarchy, the field of the first attribute of the
// hierarchy that maps the same column and that the rows carry (their select
// lists the column once). Nil when there is none.
Data::TField* FindAttributeField(Data::TDataSet* DataSet, TMetaAttribute* Attribute) {
  auto* mapped = Sys::ClassAs<TMappedAttribute>(Attribute);
  if (mapped) {
    // Only this name is sure to hold this column: the attribute's own name
    // may be another column's field. Rows of another select (a statement
    // of the caller's) may still carry it under the attribute's name.
    const Sys::String name = mapped->FamilyFieldName();
    if (!name.IsEmpty()) {
      if (Data::TField* field = DataSet->FindField(name)) return field;
      return DataSet->FindField(Attribute->Name());
    }
  }
  if (Data::TField* field = DataSet->FindField(Attribute->Name())) return field;
  if (!mapped) return nullptr;
  for (TMetaAttribute* other : mapped->SharedColumnAttributes())
    if (other != Attribute)
      if (Data::TField* field = DataSet->FindField(other->Name())) return field;
  return nullptr;
}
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
  FFieldProvider->ReadFromField(ValueField(AMetaAttribute), AValue, FTempBuffer, AValueUpdater);
}

bool TFRCursor::HoldsValue(TMetaAttribute* AMetaAttribute) {
  if (!FDataSet->Active()) FDataSet->CheckActive();
  Data::TField* field = ValueField(AMetaAttribute);
  if (!field) return false;
  // The data set's cell itself where it keeps one, as the field reads
  // take it, without the getters' road.
  if (const Sys::Variant* cell = field->DirectCell()) return !cell->IsNull() && !cell->IsEmpty();
  return !field->IsNull();
}

Data::TField* TFRCursor::ValueField(TMetaAttribute* AMetaAttribute) {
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
  return field;
}

Data::TFields* TFRCursor::Fields() { return FDataSet->Fields(); }

Data::TField* TFRCursor::FieldByName(const Sys::String& Name) { return FDataSet->FieldByName(Name); }

Data::TField* TFRCursor::FieldByAttribute(TMetaAttribute* Attribute) {
  FDataSet->CheckActive();
  Data::TField*& slot = FCachedFields[Attribute];
  if (!slot) {
    try {
      slot = FindAttributeField(FDataSet, Attribute);
      if (!slot) slot = FieldByName(Attribute->Name());  // raises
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

bool TFRCursor::ServesRowReader() { return FFieldProvider->ReadsCommonCells(); }

std::unique_ptr<TFRRowReader> TFRCursor::CreateRowReader() {
  const Data::TRowCells* cells = FDataSet->RowCells();
  if (!cells) return nullptr;
  // The plan is made on a row at hand; its cells give the columns.
  std::size_t columns = 0;
  if (!cells->BrowseCells(columns)) return nullptr;
  return std::unique_ptr<TFRRowReader>(new TFRRowReader(this, &FConnection->Lock(), FDataSet, cells, columns));
}

// ------------------------------------------------------------- row reader

std::unique_ptr<TFRRowReader> IFRCursor::CreateRowReader() { return nullptr; }

bool IFRCursor::HoldsValue(TMetaAttribute* AMetaAttribute) {
  Data::TField* field = FieldByAttribute(AMetaAttribute);
  return field && !field->IsNull();
}

std::unique_ptr<TFRRowReader> TFRRowReader::Create(IFRCursor* ACursor) {
  return ACursor->ServesRowReader() ? ACursor->CreateRowReader() : nullptr;
}

TFRRowReader::~TFRRowReader() {
  if (FHeldSteps > 0) FLock->Leave();
}

void TFRRowReader::Next() {
  // A batch short enough that another thread of the connection waits for
  // a few dozen rows at most.
  constexpr int kBatch = 128;
  if (FHeldSteps == 0) {
    FLock->Enter();
    FHeldSteps = kBatch;
  }
  FDataSet->Next();
  if (--FHeldSteps == 0) FLock->Leave();
}

namespace {

bool IsIntegerType(DataTypeCode Code) noexcept { return Code >= DataTypes::Byte && Code <= DataTypes::Int64; }

}  // namespace

int TFRRowReader::AddStep(TMetaAttribute* Attribute, TValueUpdaterClass Updater) {
  TStep step{Attribute, Updater, 0, Detail::TCellRoad::General, Updater->CanBeNull()};
  // The field ToValue reads (named as the attribute, or as another of its
  // hierarchy that maps its column). A data field (not calculated) keeps its
  // cell at FieldNo - 1.
  Data::TField* field = FindAttributeField(FDataSet, Attribute);
  const int fieldNo = field ? field->FieldNo() : 0;
  if (fieldNo > 0 && static_cast<std::size_t>(fieldNo) <= FColumns) {
    step.Cell = static_cast<std::size_t>(fieldNo - 1);
    // The field's road, kept only into the storages whose setters its
    // steps call as ToValue would.
    using enum Detail::TCellRoad;
    const DataTypeCode to = Updater->DataType();
    const Detail::TCellRoad road = Detail::CellRoadOf(field->DataType(), to);
    const bool kept = road == Int64 || road == Integer ? IsIntegerType(to)
                      : road == Double                 ? to == DataTypes::Double
                      : road == WideString             ? to == DataTypes::WideString
                                                       : road == String;
    if (kept) step.Road = road;
  }
  FSteps.push_back(step);
  return static_cast<int>(FSteps.size() - 1);
}

void TFRRowReader::BeginRow() noexcept {
  std::size_t count = 0;
  FCells = FRowCells->BrowseCells(count);
  // A row of other columns than the plan's is read through ToValue.
  if (count != FColumns) FCells = nullptr;
}

// The cell into the storage as ReadCommonCell would write it; False when
// the cell is not of the step's kind (then ToValue reads it).
inline bool TFRRowReader::ReadCell(const TStep& S, void* Storage) {
  const Sys::TVarData& d = FCells[S.Cell].Data();
  if (d.VType == Sys::varNull || d.VType == Sys::varEmpty) {
    // A storage that cannot be null refuses it through ToValue.
    if (!S.Nullable) return false;
    S.Updater->Clear(Storage);
    return true;
  }
  return Detail::WriteCell(S.Road, d, Storage, S.Updater);
}

void TFRRowReader::Read(int Step, void* Storage) {
  const TStep& s = FSteps[static_cast<std::size_t>(Step)];
  if (FCells && s.Road != Detail::TCellRoad::General && ReadCell(s, Storage)) return;
  FCursor->ToValue(s.Attribute, Storage, s.Updater);
}

bool TFRRowReader::HoldsValue(int Step) {
  const TStep& s = FSteps[static_cast<std::size_t>(Step)];
  if (FCells) {
    const Sys::TVarData& d = FCells[s.Cell].Data();
    return d.VType != Sys::varNull && d.VType != Sys::varEmpty;
  }
  return FCursor->HoldsValue(s.Attribute);
}

}  // namespace Ferrin
