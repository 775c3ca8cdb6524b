// The memory data set: the store binding and its events, preparation,
// opening and closing, record buffers, navigation and bookmarks, the buffer
// of each state, cloning and assignment.
#include "Ferrin.Common.DataSet.h"

#include <cstring>

#include "Ferrin.Common.DataSet.Private.h"
#include "Ferrin.Common.VexClasses.h"
#include "Sys.Exceptions.h"

namespace Ferrin {

using namespace Data;
using Detail::DataSet::Check;
using Detail::DataSet::TryFinally;

TFRMemDataSet::TFRMemDataSet(Sys::TComponent* AOwner) : TDataSet(AOwner) {
  // rtDeleted is left out, so ItemTypes() gives updated, appended and unmodified items, and
  // deleted records stay outside the store's filter until SetUpdateRecordTypes adds them.
  FUpdateRecordTypes = {TUpdateRecordType::rtModified, TUpdateRecordType::rtInserted,
                        TUpdateRecordType::rtUnmodified};
}

void TFRMemDataSet::BeforeDestruction() {
  // Closing runs the hooks while the store still exists.
  inherited::BeforeDestruction();
  // The inherited call has normally closed the data set by now; UnPrepare closes it if it is still
  // active and then releases the store's preparation.
  UnPrepare();
}

TFRMemDataSet::~TFRMemDataSet() {
  // SetRecordSet(nullptr) clears Data, so the pointer is kept here to free the store afterwards.
  // Detaching first removes the event handlers, so freeing the store cannot call back into a
  // half-destroyed data set.
  TData* store = Data;
  SetRecordSet(nullptr);
  if (store) store->Free();
  SetDataSetService(nullptr);
}

// ------------------------------------------------------------------ store

void TFRMemDataSet::CreateRecordSet() { SetRecordSet(Sys::Make<TVexMemData>()); }

void TFRMemDataSet::SetRecordSet(TData* Value) {
  // The outgoing store loses its handlers but is not freed here; whoever replaces it remains
  // responsible for it, as the destructor shows.
  if (Data) {
    Data->OnClose = nullptr;
    Data->OnAppend = nullptr;
    Data->OnDelete = nullptr;
    Data->OnUpdate = nullptr;
    Data->OnApplyRecord = nullptr;
    Data->OnCacheChanged = nullptr;
    Data->OnCacheApplied = nullptr;
    Data->OnCacheCanceled = nullptr;
    Data->AfterApplyUpdates = nullptr;
  }
  Data = Value;
  if (!Data) return;
  // Settings made before a store existed were kept in fields, so they are replayed into the new
  // store here. A new setting that the store must know needs a line here as well as in its setter.
  Data->SetCachedUpdates(FCachedUpdates);
  Data->SetLocalUpdate(FLocalUpdate);
  Data->SetSparseArrays(FSparseArrays);
  Data->SetFilterItemTypes(ItemTypes());
  if (auto* linked = dynamic_cast<TVexMemData*>(Data)) linked->SetIndexFieldNames(FIndexFieldNames);
  Data->OnClose = TOnModifyRecord(this, &TFRMemDataSet::StoreClosed);
  Data->OnAppend = TOnModifyRecord(this, &TFRMemDataSet::StoreAppended);
  Data->OnDelete = TOnModifyRecord(this, &TFRMemDataSet::StoreDeleted);
  Data->OnUpdate = TOnModifyRecord(this, &TFRMemDataSet::StoreUpdated);
  Data->OnApplyRecord = TOnApplyRecord(this, &TFRMemDataSet::StoreApplyRecord);
  Data->OnCacheChanged = TOnModifyRecord(this, &TFRMemDataSet::StoreCacheChanged);
  Data->OnCacheApplied = TOnModifyRecord(this, &TFRMemDataSet::StoreCacheApplied);
  Data->OnCacheCanceled = TOnModifyRecord(this, &TFRMemDataSet::StoreCacheCanceled);
  Data->AfterApplyUpdates = TOnModifyRecord(this, &TFRMemDataSet::StoreAfterApplyUpdates);
}

// Translates the data set's record types into the store's item statuses one by one; an empty set
// gives an empty result. For example, {rtInserted, rtDeleted} becomes {isAppended, isDeleted}.
TItemTypes TFRMemDataSet::ItemTypes() const {
  TItemTypes types;
  if (FUpdateRecordTypes.Contains(TUpdateRecordType::rtModified)) types.Include(TItemStatus::isUpdated);
  if (FUpdateRecordTypes.Contains(TUpdateRecordType::rtInserted)) types.Include(TItemStatus::isAppended);
  if (FUpdateRecordTypes.Contains(TUpdateRecordType::rtDeleted)) types.Include(TItemStatus::isDeleted);
  if (FUpdateRecordTypes.Contains(TUpdateRecordType::rtUnmodified)) types.Include(TItemStatus::isUnmodified);
  return types;
}

// A store that closes by itself (its source went) closes the data set.
void TFRMemDataSet::StoreClosed() {
  HandleEvent([&] { Close(); });
}

void TFRMemDataSet::StoreAppended() {
  HandleEvent([&] {
    if (TDataSetUpdater* u = Updater()) u->PerformAppend();
  });
}
void TFRMemDataSet::StoreDeleted() {
  HandleEvent([&] {
    if (TDataSetUpdater* u = Updater()) u->PerformDelete();
  });
}
void TFRMemDataSet::StoreUpdated() {
  HandleEvent([&] {
    if (TDataSetUpdater* u = Updater()) u->PerformUpdate();
  });
}
void TFRMemDataSet::StoreCacheChanged() {
  HandleEvent([&] {
    if (TDataSetUpdater* u = Updater()) u->PerformCacheChanged();
  });
}
void TFRMemDataSet::StoreCacheApplied() {
  HandleEvent([&] {
    if (TDataSetUpdater* u = Updater()) u->PerformCacheApplied();
  });
}
void TFRMemDataSet::StoreCacheCanceled() {
  HandleEvent([&] {
    if (TDataSetUpdater* u = Updater()) u->PerformCacheCanceled();
  });
}
// Applying records is the change log's; the base updater takes every record
// as applied.
void TFRMemDataSet::StoreApplyRecord(TUpdateRecKind /*UpdateKind*/, TUpdateRecAction& Action, bool /*LastItem*/) {
  // Without an updater, Action keeps the value the store passed in.
  if (Updater()) Action = TUpdateRecAction::urApplied;
}
void TFRMemDataSet::StoreAfterApplyUpdates() {}

TDataSetServiceClass TFRMemDataSet::GetDataSetServiceClass() const { return TDataSetService::StaticMeta(); }

void TFRMemDataSet::SetDataSetService(TDataSetService* Value) {
  if (FDataSetService == Value) return;
  TDataSetService* old = FDataSetService;
  // The field is switched before the old service is freed, so code that runs during the free and
  // reads the field does not find the dying object.
  FDataSetService = Value;
  if (old) old->Free();
}

TDataSetService* TFRMemDataSet::DataSetService() {
  TDataSetServiceClass cls = GetDataSetServiceClass();
  // The service is created on first use and replaced when its class is not exactly the one
  // GetDataSetServiceClass() names; a derived class does not count as a match. Callers should not
  // hold the pointer across a change of that class.
  if (!FDataSetService || Sys::ClassOf(FDataSetService) != cls) SetDataSetService(cls->Create(this));
  return FDataSetService;
}

TFieldTypeMapClass TFRMemDataSet::GetFieldTypeMapClass() const { return TFieldTypeMap::Instance(); }

void TFRMemDataSet::ReopenRecordSet() {
  Check(Data != nullptr);
  Data->Reopen();
}

// -------------------------------------------------------------- properties

void TFRMemDataSet::SetCachedUpdates(bool Value) {
  // The field holds the setting while there is no store, and SetRecordSet passes it on later. The
  // local-update and sparse-array setters work the same way.
  FCachedUpdates = Value;
  if (Data) Data->SetCachedUpdates(Value);
}

void TFRMemDataSet::SetLocalUpdate(bool Value) {
  FLocalUpdate = Value;
  if (Data) Data->SetLocalUpdate(Value);
}

void TFRMemDataSet::SetSparseArrays(bool Value) {
  FSparseArrays = Value;
  if (Data) Data->SetSparseArrays(Value);
}

void TFRMemDataSet::SetIndexFieldNames(const Sys::String& Value) {
  if (auto* linked = dynamic_cast<TVexMemData*>(Data)) linked->SetIndexFieldNames(Value);
  FIndexFieldNames = Value;
  // A new order moves records under the open cursor, so the buffers have to be fetched again.
  if (Active()) Resync(TResyncMode{});
}

void TFRMemDataSet::SetUpdateRecordTypes(TUpdateRecordTypes Value) {
  FUpdateRecordTypes = Value;
  // The store filters by item status, so the set is converted first; the resync then drops or
  // brings in records whose visibility changed.
  if (Data) Data->SetFilterItemTypes(ItemTypes());
  if (Active()) Resync(TResyncMode{});
}

// ------------------------------------------------------------- preparation

void TFRMemDataSet::Prepare() {
  // Repeated calls do nothing, and so does a call before a store is assigned.
  if (Prepared() || !Data) return;
  // This decision must precede MarkUpdateableFields, which leaves the descriptors alone when
  // default fields are in use.
  if (FieldCount() == 0) SetDefaultFields(true);
  Data->Prepare();
  if (FDataSetService) FDataSetService->MarkUpdateableFields();
  CreateFieldDefs();
}

void TFRMemDataSet::UnPrepare() {
  // An open cursor still uses the store, so it is closed before the preparation is released.
  if (Active()) Close();
  if (!Data) return;
  Data->UnPrepare();
  // Marks the definitions as stale so that they are built again; during destruction they are left
  // untouched.
  if (!IsDestroying()) FieldDefs()->SetUpdated(false);
}

void TFRMemDataSet::CheckPrepared() {
  if (!Prepared()) DatabaseError(Detail::DataSet::SDataSetNotPrepared, Name());
}

void TFRMemDataSet::SetPrepared(bool Value) {
  if (Value)
    Prepare();
  else
    UnPrepare();
}

// ------------------------------------------------------- opening, closing

void TFRMemDataSet::InternalOpen() {
  Check(Data != nullptr);
  Data->Open();
  // The store may have been opened without Prepare, so marking and field definitions are done here
  // too, after Open and before the fields are created or bound.
  if (FDataSetService) FDataSetService->MarkUpdateableFields();
  CreateFieldDefs();
  if (DefaultFields()) {
    CreateFields();
  } else {
    for (TField* f : *Fields()) {
      // Persistent string fields take their size from the definition, so that binding sees the
      // store's real length. Calculated and lookup fields, other data types and fields without a
      // definition are passed over.
      if (f->FieldKind() != TFieldKind::fkData || f->DataType() != TFieldType::ftString) continue;
      const int i = FieldDefs()->IndexOf(f->FieldName());
      if (i < 0) continue;
      TFieldDef* def = FieldDefs()->Items(i);
      // Checked before the size is copied, so an incompatible field raises an error with its own
      // size intact.
      CheckFieldCompatibility(f, def);
      f->SetSize(def->Size());
    }
  }
  BindFields(true);
  if (auto* linked = dynamic_cast<TVexMemData*>(Data)) {
    TFieldDescs* descs = Data->Fields();
    // Looking at the last descriptor alone is enough only while cached descriptors are placed
    // behind the others; keep that order when adding descriptors.
    if (descs->Count() > 0 && descs->Items(descs->Count() - 1)->FieldDescKind() == TFieldDescKind::fdkCached)
      linked->UpdateCachedBuffer(nullptr, nullptr);
  }
  SetBookmarkSize(static_cast<int>(sizeof(TRecBookmark)));
  // The record information starts on an 8-byte boundary, so that it and
  // the bookmark behind it are read in place.
  FRecInfoOfs = Data->RecordSize() + (FCreateCalcFieldDescs ? Data->CalcRecordSize() : CalcFieldsSize());
  // Rounds up to the next multiple of 8: an offset of 45 gives 52 & ~7 = 48, while 48 gives 55 &
  // ~7 = 48 and stays put.
  FRecInfoOfs = (FRecInfoOfs + 7) & ~7;
  FBookmarkOfs = FRecInfoOfs + static_cast<int32_t>(sizeof(TRecInfo));
  // The buffer holds the record, the calculated fields, padding, TRecInfo and the bookmark, in
  // that order. All three offsets must be final before AllocRecordBuffer runs, since it takes its
  // size from FRecBufSize.
  FRecBufSize = FBookmarkOfs + static_cast<int32_t>(sizeof(TRecBookmark));
  if (auto* linked = dynamic_cast<TVexMemData*>(Data); linked && linked->IndexFieldCount() > 0)
    linked->SortItems();
  if (FCachedUpdates) Data->FilterUpdated();
}

void TFRMemDataSet::OpenCursor(bool InfoQuery) {
  inherited::OpenCursor(InfoQuery);
  // A query for field information alone reads no records and needs no work buffers.
  if (InfoQuery) return;
  // The buffers are allocated after the inherited open because their size, FRecBufSize, is worked
  // out in InternalOpen. Buffers from an earlier open are dropped first, as their size may differ.
  FreeWorkBuffers();
  FOldRecBuf = AllocRecordBuffer();
  FRangeStartBuffer = AllocRecordBuffer();
  FRangeEndBuffer = AllocRecordBuffer();
}

// FreeRecordBuffer nulls the pointer it is given, so this can run repeatedly, as it does on both
// opening and closing.
void TFRMemDataSet::FreeWorkBuffers() {
  if (FOldRecBuf) FreeRecordBuffer(FOldRecBuf);
  if (FRangeStartBuffer) FreeRecordBuffer(FRangeStartBuffer);
  if (FRangeEndBuffer) FreeRecordBuffer(FRangeEndBuffer);
}

bool TFRMemDataSet::IsCursorOpen() const { return Data && Data->Active(); }

void TFRMemDataSet::CloseCursor() {
  // A pending insert or edit still holds complex values in the active buffer. They are released
  // before the inherited close, while the buffer exists; the flag tells the store whether they
  // belong to a new record, as in InternalCancel.
  if (Data && Data->HasComplexFields() && (FInInserting || FInEditing) && ActiveBuffer() && FRecBufSize > 0)
    Data->FreeComplexFields(ActiveBuffer(), FInInserting);
  FInInserting = false;
  FInEditing = false;
  if (Data) Data->FilterRangeFunc = nullptr;
  FreeWorkBuffers();
  FRanged = false;
  inherited::CloseCursor();
}

void TFRMemDataSet::InternalClose() {
  // Fields are unbound before default fields are destroyed, and the store is closed last, so no
  // field stays bound to a closed store.
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  if (Data) Data->Close();
}

void TFRMemDataSet::InternalRefresh() {
  ReopenRecordSet();
  // Reopening reloads the items, so the index order is applied again just as in InternalOpen.
  if (auto* linked = dynamic_cast<TVexMemData*>(Data); linked && linked->IndexFieldCount() > 0)
    linked->SortItems();
}

void TFRMemDataSet::DoAfterOpen() {
  inherited::DoAfterOpen();
  // Goes through this class's DataEvent, so cloned stores hear of the opening as well. Open nested
  // data sets are then told that their parent has moved.
  DataEvent(TDataEvent::deDataSetChange, 0);
  for (TDataSet* nested : NestedDataSets())
    if (nested->Active()) nested->DataEvent(TDataEvent::deParentScroll, 0);
}

void TFRMemDataSet::DataEvent(TDataEvent Event, intptr_t Info) {
  // Clones of the store are notified before the data set's own listeners.
  if (Event == TDataEvent::deDataSetChange && Data) Data->NotifyClonedData();
  inherited::DataEvent(Event, Info);
}

void TFRMemDataSet::InternalHandleException() { Sys::HandleApplicationException(this); }

// ---------------------------------------------------------- record buffers

TRecordBuffer TFRMemDataSet::AllocRecordBuffer() {
  auto* buffer = static_cast<TRecordBuffer>(Marshal::AllocHGlobal(static_cast<std::size_t>(FRecBufSize)));
  // AllocHGlobal does not clear memory, so the zero fill gives the record information, bookmark
  // and calculated fields a defined start.
  std::memset(buffer, 0, static_cast<std::size_t>(FRecBufSize));
  return buffer;
}

void TFRMemDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  Marshal::FreeHGlobal(Buffer);
  Buffer = nullptr;
}

int TFRMemDataSet::GetRecordSize() const { return Data ? Data->RecordSize() : 0; }

TGetResult TFRMemDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool /*DoCheck*/) {
  Check(Data != nullptr);
  switch (GetMode) {
    case TGetMode::gmCurrent: Data->GetRecord(Buffer); break;
    case TGetMode::gmNext: Data->GetNextRecord(Buffer); break;
    case TGetMode::gmPrior: Data->GetPriorRecord(Buffer); break;
  }
  // The store reports a failed move through its flags. Bof is tested first, so grBOF is returned
  // when both are set, and in either case the record information and bookmark in Buffer are not
  // written.
  if (Data->Bof()) return TGetResult::grBOF;
  if (Data->Eof()) return TGetResult::grEOF;
  TRecInfo* info = RecInfo(Buffer);
  // The position, status and bookmark are stored with the record, because the store's cursor moves
  // on while the buffer stays in use. InternalSetToRecord later uses the bookmark to bring the
  // store back.
  info->RecordNumber = Data->RecordNo();
  info->UpdateStatus = Data->GetUpdateStatus();
  info->BookmarkFlag = TBookmarkFlag::bfCurrent;
  GetCalcFields(Buffer);
  TRecBookmark bookmark;
  Data->GetBookmark(&bookmark);
  std::memcpy(Buffer + FBookmarkOfs, &bookmark, sizeof bookmark);
  return TGetResult::grOK;
}

void TFRMemDataSet::InitRecord(TRecordBuffer Buffer) {
  inherited::InitRecord(Buffer);
  TRecInfo* info = RecInfo(Buffer);
  // A new record has no position yet, so GetRecNo gives -1 for it, as opposed to 0 when there is
  // no active buffer. The bfInserted flag also keeps InternalSetToRecord from reading over it.
  info->RecordNumber = -1;
  info->UpdateStatus = TItemStatus::isAppended;
  info->BookmarkFlag = TBookmarkFlag::bfInserted;
  // Old values of a new record start out blank instead of showing those of the record read before.
  if (FOldRecBuf) Data->InitRecord(FOldRecBuf);
}

void TFRMemDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  Data->InitRecord(Buffer);
  // The complex values made here belong to the new record; InternalCancel and CloseCursor free
  // them with the same true flag.
  if (Data->HasComplexFields()) Data->CreateComplexFields(Buffer, true);
}

void TFRMemDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  // Calculated values are stored in one of two ways. With descriptors, each one that is not
  // fdkData is set to null; otherwise they form one block right behind the record, so with a
  // record size of 40 and 12 bytes of calculated fields, bytes 40 to 51 are cleared.
  if (FCreateCalcFieldDescs) {
    TFieldDescs* descs = Data->Fields();
    for (int i = 0; i < descs->Count(); ++i)
      if (descs->Items(i)->FieldDescKind() != TFieldDescKind::fdkData) Data->SetNull(descs->Items(i), Buffer, true);
  } else if (CalcFieldsSize() > 0) {
    std::memset(Buffer + Data->RecordSize(), 0, static_cast<std::size_t>(CalcFieldsSize()));
  }
}

int TFRMemDataSet::GetRecordCount() const { return Data && Active() ? Data->RecordCount() : 0; }

int TFRMemDataSet::GetRecNo() const {
  // The cast is needed because GetActiveRecBuf can move the store's cursor and fill FOldRecBuf
  // when old values are read.
  TRecordBuffer b = const_cast<TFRMemDataSet*>(this)->GetActiveRecBuf();
  return b ? RecInfo(b)->RecordNumber : 0;
}

void TFRMemDataSet::SetRecNo(int Value) {
  // Leaves edit or insert state before the store moves, so that pending changes are not tied to
  // the wrong record. The resync then refills the buffers around the new position.
  CheckBrowseMode();
  DoBeforeScroll();
  Data->SetRecordNo(Value);
  Resync(TResyncMode{});
  DoAfterScroll();
}

// ------------------------------------------------------ cursor, bookmarks

void TFRMemDataSet::InternalFirst() {
  Check(Data != nullptr);
  // This moves the store without reading a record; the next GetRecord call does the reading.
  Data->SetToBegin();
}

void TFRMemDataSet::InternalLast() {
  Check(Data != nullptr);
  Data->SetToEnd();
}

void TFRMemDataSet::InternalGotoBookmark(const TBookmark& Bookmark) {
  TRecBookmark bookmark;
  // A shorter bookmark would make the copy below read past its end.
  SYS_ASSERT_UNIT(Detail::DataSet::Unit, Bookmark.size() >= sizeof bookmark, u"Bookmark of another data set");
  std::memcpy(&bookmark, Bookmark.Data(), sizeof bookmark);
  Data->SetToBookmark(&bookmark);
}

void TFRMemDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
  TRecBookmark bookmark;
  std::memcpy(&bookmark, Buffer + FBookmarkOfs, sizeof bookmark);
  Data->SetToBookmark(&bookmark);
  // A stored record may have to be read again after the jump. An inserted one is skipped, since
  // reading would overwrite the values just entered.
  if (Data->NeedGetRecordAfterGotoBookmark() && RecInfo(Buffer)->BookmarkFlag != TBookmarkFlag::bfInserted)
    Data->GetRecord(Buffer);
}

void TFRMemDataSet::GetBookmarkData(TRecordBuffer Buffer, TBookmark& Bookmark) {
  // A bookmark that is too short is replaced by one of the right size; a longer one is kept and
  // only its first bytes are written.
  if (Bookmark.size() < sizeof(TRecBookmark)) Bookmark = TBookmark(sizeof(TRecBookmark));
  std::memcpy(Bookmark.Data(), Buffer + FBookmarkOfs, sizeof(TRecBookmark));
}

void TFRMemDataSet::SetBookmarkData(TRecordBuffer Buffer, const TBookmark& Bookmark) {
  // A bookmark that is too short is ignored, and the buffer keeps the one it has.
  if (Bookmark.size() >= sizeof(TRecBookmark))
    std::memcpy(Buffer + FBookmarkOfs, Bookmark.Data(), sizeof(TRecBookmark));
}

TBookmarkFlag TFRMemDataSet::GetBookmarkFlag(TRecordBuffer Buffer) { return RecInfo(Buffer)->BookmarkFlag; }

void TFRMemDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  RecInfo(Buffer)->BookmarkFlag = Value;
}

namespace {
bool ReadBookmark(const TBookmark& Source, TRecBookmark& Bookmark) {
  // On false, Bookmark is left unset and must not be used.
  if (Source.size() < sizeof Bookmark) return false;
  std::memcpy(&Bookmark, Source.Data(), sizeof Bookmark);
  return true;
}
}  // namespace

bool TFRMemDataSet::BookmarkValid(const TBookmark& Bookmark) {
  TRecBookmark b;
  // The order of the tests matters: b is passed to the store only after ReadBookmark has filled
  // it.
  return Data && ReadBookmark(Bookmark, b) && Data->BookmarkValid(&b);
}

int TFRMemDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (!Data) return 0;
  TRecBookmark b1, b2;
  const bool has1 = ReadBookmark(Bookmark1, b1), has2 = ReadBookmark(Bookmark2, b2);
  // An empty or short bookmark is passed as null, which leaves its place in the order to the
  // store.
  return Data->CompareBookmarks(has1 ? &b1 : nullptr, has2 ? &b2 : nullptr);
}

void TFRMemDataSet::Resync(TResyncMode Mode) {
  if (!Active()) return;
  // FIsResync is set for the length of the inherited resync alone, and clearing it is handed to
  // TryFinally so that an exception does not leave it on.
  FIsResync = true;
  TryFinally([&] { inherited::Resync(Mode); }, [&] { FIsResync = false; });
}

void TFRMemDataSet::SetBlockReadSize(int Value) {
  // The store is brought to the active record before block reading starts from there. Going from 0
  // to 50 does this; going back to 0, setting -1 or repeating the current value does not.
  if (Value != BlockReadSize() && (Value > 0 || Value < -1)) UpdateCursorPos();
  inherited::SetBlockReadSize(Value);
}

// ------------------------------------------------------------------ editing

void TFRMemDataSet::InternalEdit() {
  Data->EditRecord(ActiveBuffer());
  // Set after EditRecord succeeds, so a failed edit is not rolled back by InternalCancel.
  FInEditing = true;
}

void TFRMemDataSet::InternalInsert() { FInInserting = true; }

void TFRMemDataSet::InternalCancel() {
  // A new record's values are its own, blobs included; an edited record's
  // blobs are shared with the stored record and roll back.
  if (FInInserting)
    Data->FreeComplexFields(ActiveBuffer(), true);
  else if (FInEditing)
    Data->CancelRecord(ActiveBuffer());
  // Clearing both flags keeps CloseCursor from releasing the same complex values a second time.
  FInEditing = false;
  FInInserting = false;
}

// ------------------------------------------------------- the state's buffer

TRecordBuffer TFRMemDataSet::GetActiveRecBuf() {
  // Field reads and writes go to the buffer chosen here, so a state that is not handled has no
  // buffer and gives null. Callers such as GetRecNo must allow for null.
  switch (State()) {
    case TDataSetState::dsBrowse:
      // While cached records are being processed, the values come from the cache's buffer and not
      // from the visible row.
      if (InCacheProcessing()) return FNewCacheRecBuf;
      return IsEmpty() || !IsCursorOpen() ? nullptr : ActiveBuffer();
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert: return ActiveBuffer();
    case TDataSetState::dsSetKey: return FRangeCurrentBuffer;
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsInternalCalc: return CalcBuffer();
    case TDataSetState::dsFilter: return FFilterBuffer;
    case TDataSetState::dsNewValue: return InCacheProcessing() ? FNewCacheRecBuf : ActiveBuffer();
    case TDataSetState::dsOldValue:
      // The sources of old values are tried in order: a deferred post, then cache processing, and
      // finally the store itself.
      if (FInDeferredPost) return FOldDeferredPostBuf;
      if (InCacheProcessing()) return FOldCacheRecBuf;
      Check(Data != nullptr);
      // The store's cursor may be on another row after buffered reads, so it is moved to the
      // active record first; otherwise the old values of a different record would be fetched.
      // FOldRecBuf is shared, and the next such call overwrites it.
      UpdateCursorPos();
      Data->GetOldRecord(FOldRecBuf);
      return FOldRecBuf;
    case TDataSetState::dsBlockRead: return IsEmpty() ? nullptr : ActiveBuffer();
    default: return nullptr;
  }
}

// --------------------------------------------------------- cloning, assign

void TFRMemDataSet::CheckSourceDataSet(TDataSet* Source) {
  // The classes must match exactly; neither a base nor a derived class will do. The static_cast in
  // BindToDataSet relies on this.
  if (Source && Sys::ClassOf(Source) != Sys::ClassOf(this)) RaiseDataError(Detail::DataSet::SIncompatibleSource);
}

void TFRMemDataSet::BindToDataSet(TDataSet* Source) {
  CheckSourceDataSet(Source);
  // Both checks come before Close, so a source that is refused leaves this data set open as it
  // was.
  Source->CheckActive();
  Close();
  Data->BindData(static_cast<TFRMemDataSet*>(Source)->Data);
  try {
    Open();
  } catch (...) {
    // If opening fails, the binding is undone before the exception goes on, so the store does not
    // stay tied to the source.
    Data->UnbindData();
    throw;
  }
}

void TFRMemDataSet::AssignTo(Sys::TPersistent* Dest) {
  auto* dest = dynamic_cast<TFRMemDataSet*>(Dest);
  if (!dest) {
    inherited::AssignTo(Dest);
    return;
  }
  // Settings are copied, not records. Going through the setters also passes cached and local
  // update on to the store of dest, if it has one.
  dest->SetCachedUpdates(FCachedUpdates);
  dest->SetLocalConstraints(FLocalConstraints);
  dest->SetLocalUpdate(FLocalUpdate);
  dest->SetMasterSource(FMasterSource);
  dest->SetMasterFields(FMasterFields);
  dest->SetDetailFields(FDetailFields);
  dest->SetDetailDelay(FDetailDelay);
}

}  // namespace Ferrin
