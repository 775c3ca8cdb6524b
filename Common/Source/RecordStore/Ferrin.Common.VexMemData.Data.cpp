// The record store's structure: its class-level type answers, the field
// list and unique names, the record layout, the life cycle, clones, record
// buffers and the complex values they reference. Value access is in
// Ferrin.Common.VexMemData.Fields.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.Common.VexMemData.Condition.h"
#include "Ferrin.Common.VexMemData.Convert.h"
#include "Ferrin.Common.VexMemData.ObjectType.h"
#include "Ferrin.Common.VexMemData.Private.h"
#include "Ferrin.Common.VexMemData.h"
#include "Ferrin.Common.VexMemUtils.h"
#include "Sys.CodePages.h"
#include "Sys.DateUtils.h"
#include "Sys.Exceptions.h"
#include "Sys.FmtBcd.h"
#include "Sys.Format.h"

namespace Ferrin {

using Detail::VexMemData::Check;

namespace Detail::VexMemData {

// Fields that take room of their own in the data area.
inline bool InDataArea(const TFieldDesc* f) noexcept {
  // Loops over a stored record's slots use this test to skip calculated fields, whose room
  // InitCalcDataLayout plans behind the record.
  return f->FieldDescKind() != TFieldDescKind::fdkCalculated;
}

}  // namespace Detail::VexMemData

using Detail::VexMemData::InDataArea;
using Detail::VexMemData::IsHeapCode;
using Detail::VexMemData::ReadRef;
using Detail::VexMemData::WriteRef;

// ------------------------------------------------------------ class level

int32_t TData::GetBufferSize(TDataClass /*Self*/, StoreDataType DataType, int32_t DataLen) {
  // Kinds whose value lives outside the record take a fixed size whatever DataLen is. The heap
  // kinds store a 16-bit length and a pointer, 10 bytes with 8-byte pointers. Text kept in the
  // record grows with DataLen: for a length of 10, sdtString takes 13 bytes and sdtWideString 24.
  constexpr int32_t ref = static_cast<int32_t>(sizeof(void*));
  switch (DataType) {
    case sdtString: return DataLen + 3;
    case sdtHeapString:
    case sdtHeapWideString:
    case sdtHeapVarBytes: return 2 + ref;
    case sdtWideString: return 2 * DataLen + 4;
    case sdtShortInt:
    case sdtSmallInt:
    case sdtByte:
    case sdtWord:
    case sdtBoolean: return 2;
    case sdtInteger:
    case sdtLongWord:
    case sdtSingle: return 4;
    case sdtInt64:
    case sdtUInt64:
    case sdtFloat:
    case sdtCurrency:
    case sdtBCD:
    case sdtDate:
    case sdtTime:
    case sdtDateTime: return 8;
    case sdtExtended: return 10;
    case sdtFMTBCD: return static_cast<int32_t>(sizeof(Sys::TBcd));
    case sdtSQLTimeStamp: return 16;
    case sdtSQLTimeStampOffset: return 20;
    case sdtBytes:
    case sdtVarBytes: return DataLen + 2;
    case sdtGuid: return 41;
    default:
      if (DataType >= sdtBlob && DataType <= sdtTable) return ref;
      if (DataType == sdtCursor) return ref;
      return 4;
  }
}

// A range test on the type codes: a new code placed between sdtBlob and sdtWideMemo counts as a
// blob here and in the checks built on this one.
bool TData::IsBlobDataType(TDataClass /*Self*/, StoreDataType DataType) {
  return DataType >= sdtBlob && DataType <= sdtWideMemo;
}

bool TData::IsObjectDataType(TDataClass /*Self*/, StoreDataType /*DataType*/) { return false; }

// Asks through Self rather than TData, so that the answers for blob and object kinds come from the
// class in question.
bool TData::IsSharedObjectDataType(TDataClass Self, StoreDataType DataType) {
  return Self->IsBlobDataType(DataType) || Self->IsObjectDataType(DataType);
}

// For a complex kind the record slot holds a reference, not the value. Such slots go through
// CreateComplexField, AddRefComplexFields and FreeComplexField; a plain byte copy of the record
// duplicates the pointer without counting it.
bool TData::IsComplexDataType(TDataClass Self, StoreDataType DataType) {
  return IsHeapCode(DataType) || DataType == sdtVariant || Self->IsSharedObjectDataType(DataType);
}

// The answer decides the layout: InitDataLayout puts the data of these fields two bytes behind
// their offset, after the length word. Changing it for a kind moves the data of its fields.
bool TData::HasValueLen(TDataClass /*Self*/, StoreDataType DataType) {
  return (DataType >= 1 && DataType <= 6) || DataType == sdtBytes || DataType == sdtVarBytes ||
         DataType == sdtHeapVarBytes || DataType == sdtGuid;
}

// Buf holds a date-time double. The target width depends on Format: dfDateTime and dfMSecs write 8
// bytes, dfTime and dfDate a 32-bit integer. A value of 1.5 gives 43200000 for dfTime, noon in
// milliseconds.
void TData::GetDateFromBuf(TDataClass /*Self*/, const void* Buf, void* Date, TDateFormat Format) {
  const double value = Detail::VexMemData::Load<double>(Buf);
  switch (Format) {
    case TDateFormat::dfDateTime: std::memcpy(Date, Buf, sizeof(double)); return;
    case TDateFormat::dfMSecs: {
      const double ms = static_cast<double>(Sys::TimeStampToMSecs(Sys::DateTimeToTimeStamp(Sys::TDateTime(value))));
      Detail::VexMemData::Store<double>(Date, 0, ms);
      return;
    }
    case TDateFormat::dfTime:
      Detail::VexMemData::Store<int32_t>(Date, 0, Sys::DateTimeToTimeStamp(Sys::TDateTime(value)).Time);
      return;
    case TDateFormat::dfDate:
      Detail::VexMemData::Store<int32_t>(Date, 0, Sys::DateTimeToTimeStamp(Sys::TDateTime(value)).Date);
      return;
  }
}

// The reverse of GetDateFromBuf: whatever the format of Date, Buf receives a date-time double.
void TData::PutDateToBuf(TDataClass /*Self*/, void* Buf, const void* Date, TDateFormat Format) {
  Sys::TTimeStamp ts;
  switch (Format) {
    case TDateFormat::dfDateTime: std::memcpy(Buf, Date, sizeof(double)); return;
    case TDateFormat::dfMSecs: {
      // The test below is written as a negation so that NaN is refused too: a comparison with NaN
      // is false, and llround has no defined result for it.
      const double ms = Detail::VexMemData::Load<double>(Date);
      // MSecsToTimeStamp refuses what names no day; a value beyond int64
      // cannot name one either.
      if (!(std::fabs(ms) < 9.2e18)) Sys::RaiseInvalidOp();
      ts = Sys::MSecsToTimeStamp(static_cast<int64_t>(std::llround(ms)));
      break;
    }
    case TDateFormat::dfTime:
      // A time alone is put on day zero of the date-time count, so the stored double holds just
      // the fraction: 43200000 becomes 0.5.
      ts.Date = Sys::DateDelta;
      ts.Time = Detail::VexMemData::Load<int32_t>(Date);
      break;
    case TDateFormat::dfDate:
      // A date alone is stored as midnight of that day, a double without a fraction.
      ts.Date = Detail::VexMemData::Load<int32_t>(Date);
      ts.Time = 0;
      break;
  }
  Detail::VexMemData::Store<double>(Buf, 0, TimeStampToDateTimeValue(ts));
}

// ------------------------------------------------------- field descriptor

TFieldDesc::TFieldDesc(TDataClass RecordSetClass)
    : FRecordSetClass(RecordSetClass ? RecordSetClass : TData::StaticMeta()) {}

// Gives back the one reference that SetObjectType took.
TFieldDesc::~TFieldDesc() {
  if (FObjectType) FObjectType->Release();
}

// The new type is referenced before the old one is released, so a type that was kept alive only
// through the old one survives the exchange. Null just drops the current type.
void TFieldDesc::SetObjectType(TObjectType* Value) {
  if (Value == FObjectType) return;
  if (Value) Value->AddRef();
  if (FObjectType) FObjectType->Release();
  FObjectType = Value;
}

// The class's answers are cached as flags, which the record loops test for each field. The type
// must change through here, or the flags would describe the former type.
void TFieldDesc::SetDataType(StoreDataType Value) {
  FDataType = Value;
  FIsBlob = FRecordSetClass->IsBlobDataType(Value);
  FIsObject = FRecordSetClass->IsObjectDataType(Value);
  FIsSharedObject = FRecordSetClass->IsSharedObjectDataType(Value);
  FIsComplex = FRecordSetClass->IsComplexDataType(Value);
  FHasValueLen = FRecordSetClass->HasValueLen(Value);
}

// Copies the layout (size, offsets, null offset) along with the description, so the copy fits the
// source's record format until a new layout is planned. FRecordSetClass stays this descriptor's
// own, and SetDataType takes the type flags from that class. SetObjectType gives the copy its own
// reference.
void TFieldDesc::Assign(const TFieldDesc* FieldDesc) {
  FName = FieldDesc->FName;
  FActualName = FieldDesc->FActualName;
  SetDataType(FieldDesc->FDataType);
  SetSubDataType(FieldDesc->FSubDataType);
  SetObjectType(FieldDesc->FObjectType);
  FCustomConstraint = FieldDesc->FCustomConstraint;
  FUpdateable = FieldDesc->FUpdateable;
  FLength = FieldDesc->FLength;
  FScale = FieldDesc->FScale;
  FFieldNo = FieldDesc->FFieldNo;
  FActualFieldNo = FieldDesc->FActualFieldNo;
  FSize = FieldDesc->FSize;
  FOffset = FieldDesc->FOffset;
  FDataOffset = FieldDesc->FDataOffset;
  FRoad = FieldDesc->FRoad;
  FNullOffset = FieldDesc->FNullOffset;
  FRequired = FieldDesc->FRequired;
  FReadOnly = FieldDesc->FReadOnly;
  FIsKey = FieldDesc->FIsKey;
  FFixed = FieldDesc->FFixed;
  FHidden = FieldDesc->FHidden;
  FHandle = FieldDesc->FHandle;
  FFieldDescKind = FieldDesc->FFieldDescKind;
  FIsAutoIncrement = FieldDesc->FIsAutoIncrement;
}

// ------------------------------------------------------------- field list

TFieldDesc* TFieldDescs::FindField(const Sys::String& Name) const {
  // The whole list is searched by Name before ActualName is tried, so a Name wins over an earlier
  // field's source name. If the first field is named ID_1 with the source name ID, and the second
  // is named ID, a search for ID returns the second. Case is ignored.
  for (int i = 0; i < Count(); ++i)
    if (Sys::AnsiSameText(Items(i)->Name(), Name)) return Items(i);
  // Child fields do not exist in this store; the second pass finds a field
  // by the name it has in the source.
  for (int i = 0; i < Count(); ++i)
    if (Sys::AnsiSameText(Items(i)->ActualName(), Name)) return Items(i);
  return nullptr;
}

TFieldDesc* TFieldDescs::FieldByName(const Sys::String& Name) const {
  TFieldDesc* field = FindField(Name);
  if (!field) throw Sys::Exception::CreateFmt(Detail::VexMemData::SFieldNotFound, Name);
  return field;
}

// Returns the first match in list order. Calculated fields get their numbers from
// InitCalcDataLayout, which counts them from 1 on their own.
TFieldDesc* TFieldDescs::FieldByActualFieldNo(int32_t ActualFieldNo) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->ActualFieldNo() == ActualFieldNo) return Items(i);
  return nullptr;
}

// ------------------------------------------------------------ life cycle

TData::TData() = default;

TData::~TData() {
  // Reached without BeforeDestruction only when construction failed.
  FreeOwnStructures();
  // The list and its lock last until here because closing and unbinding the clones still use them;
  // UnbindData takes a clone off the list but does not delete the list.
  delete FClonedDataList;
  delete FCloneSection;
}

// The field list, string heap and constraint lists do not exist before this point, so constructors
// must not touch them.
void TData::AfterConstruction() {
  inherited::AfterConstruction();
  FKeepsFieldHooks = Class()->KeepsFieldHooks();
  CreateStructures();
}

// The order matters: closing comes first, while the fields and structures still exist, then the
// clones let go, and only then are the structures freed. Each UnbindData removes its clone from
// the list, which ends the loop.
void TData::BeforeDestruction() {
  Close();
  // Clones still bound to this store would keep its freed structures.
  while (FClonedDataList && FClonedDataList->Count() > 0)
    static_cast<TData*>(FClonedDataList->Get(FClonedDataList->Count() - 1))->UnbindData();
  // Has to come before ClearFields: while the store is bound, FFields is the source's list and
  // clearing it would empty the source. Afterwards the store has structures of its own, which
  // FreeStructures frees.
  if (Cloned()) UnbindData();
  ClearFields();
  FreeStructures();
  inherited::BeforeDestruction();
}

// Overwrites the four pointers without freeing them, so they must be null, or already freed or
// given up, when this is called.
void TData::CreateStructures() {
  FFields = new TFieldDescs;
  FStringHeap = new TStringHeap;
  FConstraints = new TKSObjectList;
  FFieldConstraints = new TKSObjectList;
}

// The filter condition goes before the field list because the nodes of its tree point at field
// descriptors. The pointers are nulled, so the destructor's second call after BeforeDestruction
// finds nothing to free.
void TData::FreeOwnStructures() {
  Sys::FreeAndNil(FFilterCondition);
  delete FConstraints;
  FConstraints = nullptr;
  delete FFieldConstraints;
  FFieldConstraints = nullptr;
  delete FFields;
  FFields = nullptr;
  delete FStringHeap;
  FStringHeap = nullptr;
}

// Drops the pointers without freeing anything, for structures that now belong to another store.
// FFilterCondition is not among them; MoveData handles it separately.
void TData::ForgetSharedStructures() noexcept {
  FFields = nullptr;
  FStringHeap = nullptr;
  FConstraints = nullptr;
  FFieldConstraints = nullptr;
}

// A bound clone's structures are its source's, so it frees none.
void TData::FreeStructures() {
  if (!Cloned()) FreeOwnStructures();
}

// Bof and Eof both true describe an empty record set.
void TData::InitData() {
  FBOF = true;
  FEOF = true;
  FRecordCount = 0;
  FRecordNoOffset = 0;
}

// FActive is set last, so a failure at any step leaves the store closed. The filter is built after
// InternalOpen because its field names are resolved against the store's fields.
void TData::Open() {
  if (FActive) return;
  try {
    InitData();
    InternalOpen(false);
    if (FFilterCondition && !FFilterCondition->Text().IsEmpty()) {
      try {
        FFilterCondition->CreateExpression();
      } catch (...) {
        // The records are already open when the filter fails to build, and the outer handler frees
        // data but does not close, so the close is done here before the error passes on.
        InternalClose();
        throw;
      }
    }
  } catch (...) {
    FreeData();
    if (FFilterCondition) FFilterCondition->FreeExpression();
    throw;
  }
  FActive = true;
}

// The clean-up sits in a destructor so that it runs when closing raises, and also when the store
// was not active: data and filter tree are then still freed. Fields that were set up automatically
// go too, unless the store is prepared.
void TData::Close() {
  struct TFinally {
    TData* Self;
    ~TFinally() {
      Self->FActive = false;
      Self->FreeData();
      // A clone that is still bound shares its source's field list and
      // filter.
      if (Self->FAutoInitFields && !Self->FPrepared && !Self->Cloned()) Self->ClearFields();
      if (Self->FFilterCondition && !Self->Cloned()) Self->FFilterCondition->FreeExpression();
    }
  } finally{this};
  if (FActive) {
    // The clones close first, while the records they share still exist. A clone then only unbinds,
    // since InternalClose would act on records that belong to its source.
    CloseClonedData();
    if (Cloned())
      UnbindData();
    else
      InternalClose();
  }
}

// The flag is set only after InternalPrepare has succeeded. While it is set, Close keeps
// automatically created fields.
void TData::Prepare() {
  InternalPrepare();
  FPrepared = true;
}

// The flag falls first, so the store counts as unprepared even if a later step raises, and a
// second call does nothing.
void TData::UnPrepare() {
  if (!FPrepared) return;
  FPrepared = false;
  if (FAutoInitFields) ClearFields();
  InternalUnPrepare();
}

// Close frees the filter's tree but not its text, so Open builds the filter again from the same
// text.
void TData::Reopen() {
  Close();
  Open();
}

// ------------------------------------------------------------------ fields

TFieldDescClass TData::GetFieldDescType() { return TFieldDesc::StaticMeta(); }

// The descriptor is given this store's class, which it later asks for the properties of its data
// type.
TFieldDesc* TData::CreateFieldDesc() { return GetFieldDescType()->Create(Class()); }

// The order is fixed: the calculated part starts at FRecordSize, which InitDataLayout computes,
// and listeners are told only when the layout is complete.
void TData::InitFields() {
  InternalInitFieldDescs();
  InitDataLayout();
  InitCalcDataLayout();
  PlanFields();
  if (OnFieldsChanged) OnFieldsChanged();
}

// Without FAutoInitFields the existing list is kept and only the flags are renewed. Names are made
// unique after OnGetCachedFields, so changes its handler makes to the list are covered, and the
// flags are taken from the final list.
void TData::InternalInitFieldDescs() {
  if (FAutoInitFields) {
    ClearFieldsSilently();
    InternalInitFields();
    if (OnGetCachedFields) OnGetCachedFields();
    MakeUniqueNames();
  }
  CheckHasBlobFields();
  CheckHasComplexFields();
}

void TData::ClearFields() {
  if (FFields) FFields->Clear();
  if (OnFieldsChanged) OnFieldsChanged();
}

// Rebuilding the list would otherwise report an empty list halfway; InitFields raises the event
// once at its end. The handler is put back on both paths.
void TData::ClearFieldsSilently() {
  TOnFieldsChanged saved = std::move(OnFieldsChanged);
  // Cleared explicitly, because an object that has been moved from is not sure to be empty.
  OnFieldsChanged = nullptr;
  try {
    ClearFields();
  } catch (...) {
    OnFieldsChanged = std::move(saved);
    throw;
  }
  OnFieldsChanged = std::move(saved);
}

// Sorting brings equal names together, so one pass with a counter can number each group. Three
// fields named A with field numbers 1, 2 and 3 end as A, A_1 and A_2. The sort works on a separate
// vector, so the order of the field list does not change.
void TData::MakeUniqueNames() {
  std::vector<TFieldDesc*> sorted;
  sorted.reserve(static_cast<std::size_t>(FFields->Count()));
  for (int i = 0; i < FFields->Count(); ++i) {
    TFieldDesc* f = FFields->Items(i);
    f->FReserved = false;
    sorted.push_back(f);
  }
  // The field number breaks ties, so among equal names the field with the lowest number comes
  // first.
  std::sort(sorted.begin(), sorted.end(), [](const TFieldDesc* a, const TFieldDesc* b) {
    const int c = Sys::AnsiCompareText(a->Name(), b->Name());
    return c != 0 ? c < 0 : a->FieldNo() < b->FieldNo();
  });
  // Marks the members of a group before any renaming, because renamed fields no longer compare
  // equal to their neighbours.
  for (std::size_t i = 1; i < sorted.size(); ++i)
    if (Sys::AnsiSameText(sorted[i - 1]->Name(), sorted[i]->Name())) {
      sorted[i - 1]->FReserved = true;
      sorted[i]->FReserved = true;
    }
  // The first of equal names keeps it, the next take _1, _2 ... (skipping
  // names in use); empty names become _0, _1 ...
  int n = 0;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    TFieldDesc* f = sorted[i];
    // A name that occurs once is left alone and ends the numbering of the group before it.
    if (!f->FReserved && !f->Name().IsEmpty()) {
      n = 0;
      continue;
    }
    // Decides whether this field still belongs to the group being numbered. The previous field has
    // already been renamed, so its suffix is cut off first: with n at 2 and the previous name A_1,
    // cutting _1 leaves A. If this field is also A the count goes on; if it is B, n starts again
    // at 0.
    if (n > 1) {
      const Sys::String suffix = u"_" + Sys::IntToStr(n - 1);
      const Sys::String& prev = sorted[i - 1]->Name();
      const Sys::String base(prev.View().substr(0, prev.size() - std::min(prev.size(), suffix.size())));
      if (!Sys::AnsiSameText(base, f->Name())) n = 0;
    }
    if (n > 0 || f->Name().IsEmpty()) {
      const Sys::String name = f->Name();
      // FindField also looks at source names, so a suffix that would produce another field's
      // ActualName is skipped as well. The loop leaves n at the number used, which the suffix test
      // of the next round relies on.
      Sys::String candidate = name + u"_" + Sys::IntToStr(n);
      while (FFields->FindField(candidate)) candidate = name + u"_" + Sys::IntToStr(++n);
      f->SetName(candidate);
    }
    ++n;
  }
}

// Byte fields must also agree in length, and blob fields never count as equal, even when their
// types match.
bool TData::IsEqualDataType(const TFieldDesc* Field1, const TFieldDesc* Field2) const {
  return Field1->DataType() == Field2->DataType() &&
         (Field1->DataType() != sdtBytes || Field1->Length() == Field2->Length()) && !Field1->IsBlob();
}

bool TData::HasFields(std::initializer_list<StoreDataType> FieldTypes) const {
  for (int i = 0; i < FFields->Count(); ++i)
    if (std::find(FieldTypes.begin(), FieldTypes.end(), FFields->Items(i)->DataType()) != FieldTypes.end())
      return true;
  return false;
}

// PostRecord and CancelRecord use the flag to skip their blob loops, so it has to be renewed
// whenever the field list changes.
void TData::CheckHasBlobFields() {
  FHasBlobFields = false;
  for (int i = 0; i < FFields->Count() && !FHasBlobFields; ++i) FHasBlobFields = FFields->Items(i)->IsBlob();
}

// With this flag false, InitRecord does not zero the buffer and the loops that create, reference
// and free complex values return at once. A stale false would leave references uncounted and
// unreleased.
void TData::CheckHasComplexFields() {
  FHasComplexFields = false;
  for (int i = 0; i < FFields->Count() && !FHasComplexFields; ++i)
    FHasComplexFields = FFields->Items(i)->IsComplex();
}

// ------------------------------------------------------------------ layout

void TData::InitDataLayout() {
  int32_t size = 0;
  for (int i = 0; i < FFields->Count(); ++i) {
    TFieldDesc* f = FFields->Items(i);
    if (!InDataArea(f)) continue;
    // Wide text starts at an even offset. After an sdtString of length 10, which takes 13 bytes, a
    // wide string goes to offset 14, and the skipped byte counts towards FDataSize.
    if (f->DataType() == sdtWideString && (size & 1) != 0) ++size;
    f->FSize = Class()->GetBufferSize(f->DataType(), f->Length());
    f->FOffset = size;
    f->FDataOffset = size + (f->HasValueLen() ? 2 : 0);
    size += f->FSize;
  }
  FDataSize = size;
  // Room for the null indicators is added to the data, and the total is rounded up to an even
  // size: 27 becomes 28.
  FRecordSize = FDataSize + GetIndicatorSize();
  FRecordSize += FRecordSize & 1;
}

// Calculated fields get offsets counted from the start of the record but beginning at FRecordSize,
// so InitDataLayout must have run for the current list.
void TData::InitCalcDataLayout() {
  int32_t size = 0;
  int32_t count = 0;
  for (int i = 0; i < FFields->Count(); ++i) {
    TFieldDesc* f = FFields->Items(i);
    if (InDataArea(f)) continue;
    f->FActualFieldNo = ++count;
    // Testing size alone is enough, because FRecordSize is even.
    if (f->DataType() == sdtWideString && (size & 1) != 0) ++size;
    f->FSize = Class()->GetBufferSize(f->DataType(), f->Length());
    f->FOffset = FRecordSize + size;
    f->FDataOffset = f->FOffset + (f->HasValueLen() ? 2 : 0);
    size += f->FSize;
  }
  FCalcDataSize = size;
  FCalcRecordSize = count * GetIndicatorItemSize() + FCalcDataSize;
  FCalcRecordSize += FCalcRecordSize & 1;
}

// Counts the whole list, calculated fields included.
int32_t TData::GetIndicatorSize() { return GetIndicatorItemSize() * FFields->Count(); }

Sys::String TData::GetArrayElementName(int Index) { return u"[" + Sys::IntToStr(Index) + u"]"; }

// ------------------------------------------------------------------ clones

void TData::CheckCanBind(const TData* Source) const {
  // Null passes the check; BindData then goes no further than closing the store.
  if (!Source) return;
  // Bound to itself or to a clone of its own, the store would close the
  // records it is about to share.
  for (const TData* s = Source; s; s = s->FSourceData)
    if (s == this) throw Sys::Exception(Detail::VexMemData::SCloneOfItself);
  // Clones and cached updates exclude each other. SetCachedUpdates refuses the opposite order,
  // switching caching on for a store that is already part of a group.
  if (FCachedUpdates || Source->FCachedUpdates) throw Sys::Exception(Detail::VexMemData::SCloneCachedUpdates);
}

// Makes this store a second view of Source's records: the structures are shared by pointer, while
// sizes, flags and counts are copied. The check comes before Close, so a refused binding leaves
// the store as it was.
void TData::BindData(TData* Source) {
  CheckCanBind(Source);
  Close();
  if (!Source) return;
  // Must run before FSourceData is set; after that FreeStructures takes the store for a clone and
  // frees nothing.
  FreeStructures();
  FFields = Source->FFields;
  FStringHeap = Source->FStringHeap;
  FConstraints = Source->FConstraints;
  FFieldConstraints = Source->FFieldConstraints;
  FPrepared = Source->FPrepared;
  FHasBlobFields = Source->FHasBlobFields;
  FHasComplexFields = Source->FHasComplexFields;
  FDataSize = Source->FDataSize;
  FRecordSize = Source->FRecordSize;
  FCalcDataSize = Source->FCalcDataSize;
  FCalcRecordSize = Source->FCalcRecordSize;
  FExpressionRecBuf = Source->FExpressionRecBuf;
  FRecordNoOffset = Source->FRecordNoOffset;
  FRecordCount = Source->FRecordCount;
  // Its own cursor, before its first record.
  FBOF = true;
  FEOF = FRecordCount == 0;
  // Set before the store is put on the source's list, so that UnbindData can undo the binding if
  // adding fails; it does nothing while FSourceData is null.
  FSourceData = Source;
  try {
    if (!Source->FClonedDataList) Source->FClonedDataList = new Sys::TList;
    Source->FClonedDataList->Add(this);
  } catch (...) {
    UnbindData();
    throw;
  }
}

// The shared pointers are forgotten, not freed, since the source still uses them. New empty
// structures are made on both paths, so the store has a field list and heap even when the removal
// raises.
void TData::UnbindData() {
  if (!FSourceData) return;
  TData* source = FSourceData;
  FSourceData = nullptr;
  ForgetSharedStructures();
  try {
    if (source->FClonedDataList) source->FClonedDataList->Remove(this);
  } catch (...) {
    CreateStructures();
    throw;
  }
  CreateStructures();
}

// Hands this store's structures to Dest by binding it and then cutting the link on both sides.
// UnbindData would not do, as it gives the clone empty structures. BindData's conditions hold here
// too: Dest must be another store, and neither may cache updates.
void TData::MoveData(TData* Dest) {
  Dest->BindData(this);
  Dest->FSourceData = nullptr;
  FClonedDataList->Remove(Dest);
  // Dest owns the structures now, the filter condition with them (a bound
  // store reads its source's, so Dest takes the text as its own); this
  // store starts afresh.
  if (FFilterCondition) {
    Dest->SetFilterText(FFilterCondition->Text());
    Sys::FreeAndNil(FFilterCondition);
  }
  ForgetSharedStructures();
  CreateStructures();
}

void TData::SyncFromSource() {
  // The count is the source's; Bof and Eof go with this store's own cursor.
  FRecordCount = FSourceData->FRecordCount;
  // Passes the count on to this store's own clones, so the recursion reaches the whole tree below.
  UpdateClonedData();
}

void TData::SyncFromClone(TData* Clone) { FRecordCount = Clone->FRecordCount; }

// Climbs to the store that is bound to no other, then gathers the tree below it level by level,
// this store included. The loop goes by index because Group grows while it is read, which would
// invalidate iterators.
void TData::CollectGroup(std::vector<TData*>& Group) {
  TData* owner = this;
  while (owner->FSourceData) owner = owner->FSourceData;
  Group.clear();
  Group.push_back(owner);
  for (std::size_t i = 0; i < Group.size(); ++i)
    if (Sys::TList* clones = Group[i]->FClonedDataList)
      for (int k = 0; k < clones->Count(); ++k) Group.push_back(static_cast<TData*>(clones->Get(k)));
}

// Looks only at the other stores of the group; an edit pending in this store does not count.
bool TData::GroupEditPending() {
  if (!Grouped()) return false;
  std::vector<TData*> group;
  CollectGroup(group);
  for (TData* store : group)
    if (store != this && store->FEditPending) return true;
  return false;
}

// With B cloned from A and C from B, a change made in C goes from C to B and from B to A, then
// from A down to all clones. This store's own OnRecordsChanged is not called, because it starts
// out on the told list.
void TData::PublishSharedChange() {
  if (!Grouped()) return;
  // Up to the owner, each source taking the state from the clone below
  // it; then down from the owner to every clone.
  TData* owner = this;
  while (owner->FSourceData) {
    owner->FSourceData->SyncFromClone(owner);
    owner = owner->FSourceData;
  }
  owner->UpdateClonedData();
  // A handler may close its data set (and so leave the group): the group
  // is taken again after each one, and each store is told once.
  std::vector<TData*> told{this};
  std::vector<TData*> group;
  // Entries in told are only compared, never followed, so they may outlast their store. The loop
  // ends when a freshly collected group holds no store that is not on the list.
  for (;;) {
    CollectGroup(group);
    TData* next = nullptr;
    for (TData* store : group)
      if (std::find(told.begin(), told.end(), store) == told.end()) {
        next = store;
        break;
      }
    if (!next) break;
    told.push_back(next);
    if (next->OnRecordsChanged) next->OnRecordsChanged();
  }
}

// Changes may nest; the depth count lets only the outermost one publish. The number of exceptions
// in flight is noted so that the destructor can tell whether this change itself failed.
TData::TSharedChange::TSharedChange(TData* Store) noexcept : FStore(Store), FUncaught(std::uncaught_exceptions()) {
  ++Store->FChangeDepth;
}

// Handlers may raise, so the destructor may throw, but only when no new exception is in flight:
// throwing during unwinding would end the program. Comparing counts rather than testing for zero
// keeps this right for a change begun inside a destructor that runs during unwinding.
TData::TSharedChange::~TSharedChange() noexcept(false) {
  if (--FStore->FChangeDepth != 0) return;
  if (std::uncaught_exceptions() == FUncaught) {
    FStore->PublishSharedChange();
    return;
  }
  // The change failed: the others still take what it left, and its error
  // is the one that passes on.
  try {
    FStore->PublishSharedChange();
  } catch (...) {
  }
}

void TData::UpdateClonedData() {
  if (!FClonedDataList) return;
  for (int i = 0; i < FClonedDataList->Count(); ++i) static_cast<TData*>(FClonedDataList->Get(i))->SyncFromSource();
}

void TData::NotifyClonedData() {
  if (!FClonedDataList) return;
  for (int i = 0; i < FClonedDataList->Count(); ++i)
    static_cast<TData*>(FClonedDataList->Get(i))->CloneSourceChanged();
}

// Null means there are no clones and nothing was locked. Otherwise the section has been entered
// and the caller must leave it. It is created at first need and kept until the store is destroyed.
Sys::TCriticalSection* TData::AcquireCloneSection() {
  if (!FClonedDataList || FClonedDataList->Count() == 0) return nullptr;
  if (!FCloneSection) FCloneSection = new Sys::TCriticalSection;
  FCloneSection->Enter();
  return FCloneSection;
}

void TData::CloseClonedData() {
  Sys::TCriticalSection* section = AcquireCloneSection();
  if (!section) return;
  struct TLeave {
    Sys::TCriticalSection* S;
    ~TLeave() { S->Leave(); }
  } leave{section};
  // Closing a clone takes it off the list.
  for (int i = FClonedDataList->Count() - 1; i >= 0; --i) {
    // A handler can take more than one clone off the list, so the index is checked again before it
    // is used.
    if (i >= FClonedDataList->Count()) continue;
    auto* clone = static_cast<TData*>(FClonedDataList->Get(i));
    // When a handler is set, closing the clone is left to it; Close is called directly only
    // without one.
    if (clone->OnClose)
      clone->OnClose();
    else
      clone->Close();
  }
}

// ---------------------------------------------------------- record buffers

void* TData::AllocRecBuf() { return Marshal::AllocHGlobal(static_cast<std::size_t>(FRecordSize)); }

void TData::FreeRecBuf(void* RecBuf) { Marshal::FreeHGlobal(RecBuf); }

// The buffer comes from AllocHGlobal uncleared. With complex fields it is zeroed so that the
// reference slots read as null and not as stray pointers; otherwise the data bytes stay undefined
// and only the indicators mark the fields as null.
void TData::InitRecord(void* RecBuf) {
  if (FHasComplexFields) std::memset(RecBuf, 0, static_cast<std::size_t>(FRecordSize));
  for (int i = 0; i < FFields->Count(); ++i) {
    TFieldDesc* f = FFields->Items(i);
    if (InDataArea(f)) static_cast<uint8_t*>(RecBuf)[NullOffset(f)] = 1;
  }
}

void TData::AppendBlankRecord() {
  void* buf = AllocRecBuf();
  try {
    InitRecord(buf);
    AppendRecord(buf);
  } catch (...) {
    FreeRecBuf(buf);
    throw;
  }
  FreeRecBuf(buf);
}

// ----------------------------------------------------------------- editing

void TData::EditRecord(void* RecBuf) {
  // The stored record's values change to copies: buffers other stores of
  // the group read from it must be read again.
  TSharedChange change(this);
  PrepareRecordChange(RecBuf, false);
  void* temp = AllocRecBuf();
  try {
    GetCursorRecord(temp);
    // temp shares the stored references; the stored record gets copies and
    // RecBuf keeps the originals.
    CreateComplexFields(temp, false);
    // CreateComplexFields overwrote the slots in temp without releasing them, because those
    // references now belong to RecBuf; this step fills them with copies. Blobs are left out and
    // stay shared between both records, which is why PostRecord commits them and CancelRecord
    // rolls them back.
    CopyComplexFields(RecBuf, temp, false);
    PutRecord(temp);
  } catch (...) {
    FreeRecBuf(temp);
    throw;
  }
  FreeRecBuf(temp);
}

// Writes RecBuf over the record at the cursor. The previous record is read into temp first,
// because once it is overwritten its references could no longer be found and released.
void TData::PostRecord(void* RecBuf) {
  TSharedChange change(this);
  const bool savedRollBack = FFilterUseRollBack;
  FFilterUseRollBack = true;
  void* temp = AllocRecBuf();
  try {
    GetCursorRecord(temp);
    UpdateRecord(RecBuf);
    // Blobs are committed only after UpdateRecord has succeeded; if it raises, they stay
    // uncommitted and CancelRecord can still roll them back.
    if (FHasBlobFields)
      for (int i = 0; i < FFields->Count(); ++i) {
        TFieldDesc* f = FFields->Items(i);
        if (f->IsBlob() && InDataArea(f)) GetBlob(f, RecBuf)->Commit();
      }
    // The stored record's previous values.
    FreeComplexFields(temp, false);
  } catch (...) {
    FreeRecBuf(temp);
    FFilterUseRollBack = savedRollBack;
    throw;
  }
  FreeRecBuf(temp);
  FFilterUseRollBack = savedRollBack;
}

void TData::CancelRecord(void* RecBuf) {
  // The blobs it shares with the stored record roll back.
  TSharedChange change(this);
  if (FHasBlobFields)
    for (int i = 0; i < FFields->Count(); ++i) {
      TFieldDesc* f = FFields->Items(i);
      if (f->IsBlob() && InDataArea(f)) GetBlob(f, RecBuf)->Cancel();
    }
  // Releases the other complex values of the buffer. The blob references stay, because the stored
  // record uses the same blobs.
  FreeComplexFields(RecBuf, false);
}

// ---------------------------------------------------------- complex fields

TSharedObject* TData::ObjectAt(const void* DataBuf) noexcept { return static_cast<TSharedObject*>(ReadRef(DataBuf)); }

// Fills the slot without looking at its old content, so a reference held there must already be
// released or belong to another buffer. Heap kinds start as null, while blobs and variants get an
// object at once, whose first reference belongs to the slot.
void TData::CreateComplexField(void* RecBuf, TFieldDesc* Field) {
  uint8_t* slot = static_cast<uint8_t*>(RecBuf) + Field->DataOffset();
  const StoreDataType dt = Field->DataType();
  if (IsHeapCode(dt)) {
    WriteRef(slot, nullptr);
  } else if (Class()->IsBlobDataType(dt)) {
    TBlob* blob = Sys::Make<TCompressedBlob>(dt == sdtWideMemo);
    blob->EnableRollback();
    SetBlob(Field, RecBuf, blob);
  } else if (dt == sdtVariant) {
    WriteRef(slot, Sys::Make<TVariantObject>()->GCHandle());
  }
}

void TData::CreateComplexFields(void* RecBuf, bool WithBlob) {
  if (!FHasComplexFields) return;
  for (int i = 0; i < FFields->Count(); ++i) {
    TFieldDesc* f = FFields->Items(i);
    if (f->IsComplex() && InDataArea(f) && (WithBlob || !f->IsBlob())) CreateComplexField(RecBuf, f);
  }
}

// For a buffer that was copied byte for byte: each reference gains a holder, to be given back
// later by FreeComplexFields. With CreateBlob, empty object slots are filled, variants as well as
// blobs.
void TData::AddRefComplexFields(void* RecBuf, bool CreateBlob) {
  if (!FHasComplexFields) return;
  for (int i = 0; i < FFields->Count(); ++i) {
    TFieldDesc* f = FFields->Items(i);
    if (!f->IsComplex() || !InDataArea(f)) continue;
    const uint8_t* slot = static_cast<const uint8_t*>(RecBuf) + f->DataOffset();
    if (IsHeapCode(f->DataType()))
      FStringHeap->AddRef(ReadRef(slot));
    else if (TSharedObject* obj = ObjectAt(slot))
      obj->AddRef();
    else if (CreateBlob)
      CreateComplexField(RecBuf, f);
  }
}

// The slot is nulled, so freeing it a second time has no effect. An object lives on while other
// buffers hold references to it.
void TData::FreeComplexField(void* RecBuf, TFieldDesc* Field) {
  uint8_t* slot = static_cast<uint8_t*>(RecBuf) + Field->DataOffset();
  const StoreDataType dt = Field->DataType();
  if (IsHeapCode(dt)) {
    // A cleared heap has freed its small buffers at once.
    if (void* buf = ReadRef(slot); buf && !FStringHeap->Empty()) FStringHeap->DisposeBuf(buf);
    WriteRef(slot, nullptr);
    // The length word is cleared with the pointer so that the two agree.
    Detail::VexMemData::Store<uint16_t>(RecBuf, Field->Offset(), 0);
  } else if (Class()->IsSharedObjectDataType(dt) || dt == sdtVariant) {
    TSharedObject* obj = ObjectAt(slot);
    // The slot forgets the object even when another buffer still holds it.
    WriteRef(slot, nullptr);
    if (obj) obj->Release();
  }
}

void TData::FreeComplexFields(void* RecBuf, bool WithBlob) {
  if (!FHasComplexFields) return;
  for (int i = 0; i < FFields->Count(); ++i) {
    TFieldDesc* f = FFields->Items(i);
    if (f->IsComplex() && InDataArea(f) && (WithBlob || !f->IsBlob())) FreeComplexField(RecBuf, f);
  }
}

// Copies heap values and variants by value, so the two records can change independently. Blobs
// have no branch here and their slots are left as they are. A heap pointer already in the target
// is overwritten, not freed.
void TData::CopyComplexField(void* SourceRecBuf, void* DestRecBuf, TFieldDesc* Field) {
  const uint8_t* src = static_cast<const uint8_t*>(SourceRecBuf) + Field->DataOffset();
  uint8_t* dst = static_cast<uint8_t*>(DestRecBuf) + Field->DataOffset();
  const StoreDataType dt = Field->DataType();
  if (IsHeapCode(dt)) {
    const void* value = ReadRef(src);
    const uint16_t len = value ? Detail::VexMemData::Load<uint16_t>(SourceRecBuf, Field->Offset()) : 0;
    void* copy = nullptr;
    if (value) {
      // The length counts characters for text and bytes for binary values, and text is copied with
      // its terminator. A length of 5 gives 6 bytes for a heap string, 12 for a wide one and 5 for
      // binary data.
      const int32_t bytes = dt == sdtHeapString       ? len + 1
                            : dt == sdtHeapWideString ? (len + 1) * 2
                                                      : len;
      // If no buffer is returned, the target becomes a null pointer with length 0.
      copy = FStringHeap->NewBuf(bytes);
      if (copy) std::memcpy(copy, value, static_cast<std::size_t>(bytes));
    }
    WriteRef(dst, copy);
    Detail::VexMemData::Store<uint16_t>(DestRecBuf, Field->Offset(), copy ? len : 0);
  } else if (dt == sdtVariant) {
    auto* from = static_cast<TVariantObject*>(ObjectAt(src));
    auto* to = static_cast<TVariantObject*>(ObjectAt(dst));
    // The value is assigned into the target's own object, which CreateComplexField must have made
    // before. A source without an object gives an empty Variant.
    Check(to != nullptr);
    if (from != to) to->SetValue(from ? from->Value() : Sys::Variant());
  }
}

void TData::CopyComplexFields(void* Source, void* Dest, bool WithBlob) {
  for (int i = 0; i < FFields->Count(); ++i) {
    TFieldDesc* f = FFields->Items(i);
    if (f->IsComplex() && InDataArea(f) && (WithBlob || !f->IsBlob())) CopyComplexField(Source, Dest, f);
  }
}

// The result is the slot's own reference and no new one is taken, so a caller that keeps the blob
// beyond the buffer's life must add one. An empty slot is an assertion failure, reported with the
// field number counted from 0.
TBlob* TData::GetBlob(const TFieldDesc* Field, const void* RecBuf) const {
  if (!Field->IsBlob()) throw Sys::Exception(Detail::VexMemData::SFieldNotBlob);
  TSharedObject* obj = ObjectAt(static_cast<const uint8_t*>(RecBuf) + Field->DataOffset());
  if (!obj)
    Sys::AssertFailed(Sys::Format(Detail::VexMemData::SBlobObjectNil, Field->Name(), int32_t{Field->FieldNo()} - 1),
                      Detail::VexMemData::Unit, __LINE__);
  return static_cast<TBlob*>(obj);
}

// Only writes the slot: the blob that was there is not released and no reference is added for the
// new one, so the caller must see to both.
void TData::SetBlob(const TFieldDesc* Field, void* RecBuf, TBlob* Blob) const {
  if (!Field->IsBlob()) throw Sys::Exception(Detail::VexMemData::SFieldNotBlob);
  WriteRef(static_cast<uint8_t*>(RecBuf) + Field->DataOffset(), Blob ? Blob->GCHandle() : nullptr);
}

// ------------------------------------------------------- navigation, events

void TData::SetToBegin() {
  FBOF = true;
  FEOF = false;
}

void TData::SetToEnd() {
  FEOF = true;
  FBOF = false;
}

void TData::GetBookmark(TRecBookmark* Bookmark) { Bookmark->Order = GetRecordNo(); }

// A null bookmark, or one with Order -1, is ignored and the cursor stays where it is.
void TData::SetToBookmark(TRecBookmark* Bookmark) {
  if (Bookmark && Bookmark->Order != -1) SetRecordNoImpl(Bookmark->Order);
}

// Tests only that the bookmark holds a position, not that a record still exists there.
bool TData::BookmarkValid(const TRecBookmark* Bookmark) { return Bookmark && Bookmark->Order != -1; }

// A missing bookmark sorts after a present one, and two missing ones are equal. Orders 3 and 7
// give -1.
int TData::CompareBookmarks(const TRecBookmark* Bookmark1, const TRecBookmark* Bookmark2) {
  if (!Bookmark1 && !Bookmark2) return 0;
  if (!Bookmark2) return -1;
  if (!Bookmark1) return 1;
  return Bookmark1->Order < Bookmark2->Order ? -1 : Bookmark1->Order > Bookmark2->Order ? 1 : 0;
}

// Keeps only the pointers, so both buffers must stay valid for as long as they are set here.
void TData::SetCacheRecBuf(void* NewBuf, void* OldBuf) {
  FNewCacheRecBuf = NewBuf;
  FOldCacheRecBuf = OldBuf;
}

void TData::SetCachedUpdates(bool Value) {
  if (FCachedUpdates == Value) return;
  if (Value && (FSourceData || (FClonedDataList && FClonedDataList->Count() > 0)))
    throw Sys::Exception(Detail::VexMemData::SCloneCachedUpdates);
  // Reached with the flag set only when caching is being switched off: pending updates are
  // cancelled while the store is still in cached mode.
  if (FCachedUpdates) CancelUpdates();
  FCachedUpdates = Value;
  SetFilterItemTypes({TItemStatus::isUnmodified, TItemStatus::isUpdated, TItemStatus::isAppended});
}

// Without a handler, Action keeps the value the caller gave it.
void TData::ApplyRecord(TUpdateRecKind UpdateKind, TUpdateRecAction& Action, bool LastItem) {
  if (OnApplyRecord) OnApplyRecord(UpdateKind, Action, LastItem);
}

void TData::DoAfterApplyUpdates() {
  if (AfterApplyUpdates) AfterApplyUpdates();
}

void TData::DoAppend() {
  if (OnAppend) OnAppend();
}

void TData::DoDelete() {
  if (OnDelete) OnDelete();
}

void TData::DoUpdate() {
  if (OnUpdate) OnUpdate();
}

void TData::DoCacheChanged() {
  if (OnCacheChanged) OnCacheChanged();
}

void TData::DoCacheApplied() {
  if (OnCacheApplied) OnCacheApplied();
}

void TData::DoCacheCanceled() {
  if (OnCacheCanceled) OnCacheCanceled();
}

}  // namespace Ferrin
