// The memory data set: the store binding and its events, preparation,
// opening and closing, record buffers, navigation and bookmarks, the buffer
// of each state, cloning and assignment.
#include "Ferrin.Common.DataSet.h"

#include <cstring>

#include "Ferrin.Common.DataSet.Private.h"
#include "Ferrin.Common.VexClasses.h"
#include "Sys.Exceptions.h"

namespace Ferrin {

namespace DataSetDetail = Detail::DataSet;

TFRMemDataSet::TFRMemDataSet(Sys::TComponent* AOwner) : Data::TDataSet(AOwner) {
  // Deleted records are left out by default; ItemTypes turns this set into the store's item
  // statuses.
  FUpdateRecordTypes = {Data::TUpdateRecordType::rtModified, Data::TUpdateRecordType::rtInserted,
                        Data::TUpdateRecordType::rtUnmodified};
  FDataLink = Sys::Make<TVXDetailDataLink>(this);
}

// The timer goes first, so that a delayed RefreshDetail cannot fire while the data set is being
// taken down. The pointer is cleared because CloseCursor, which UnPrepare can still reach through
// Close, tests it before disabling the timer.
void TFRMemDataSet::BeforeDestruction() {
  if (FDetailRefreshTimer) {
    FDetailRefreshTimer->Free();
    FDetailRefreshTimer = nullptr;
  }
  // Closing runs the hooks while the store still exists.
  inherited::BeforeDestruction();
  UnPrepare();
}

// The store is detached before it is freed: SetRecordSet(nullptr) takes the handlers off it, so
// its own closing cannot call back into a data set that is half destroyed. The local copy is
// needed because the detaching clears Data.
TFRMemDataSet::~TFRMemDataSet() {
  TData* store = Data;
  SetRecordSet(nullptr);
  if (store) store->Free();
  SetDataSetService(nullptr);
  if (FDataLink) FDataLink->Free();
}

// ------------------------------------------------------------------ store

void TFRMemDataSet::CreateRecordSet() { SetRecordSet(Sys::Make<TVexMemData>()); }

// Binds a store to the data set, or only unbinds the present one when Value is null. The store
// held before is not freed here, so the caller must keep its own pointer to it, as the destructor
// does.
void TFRMemDataSet::SetRecordSet(TData* Value) {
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
    Data->OnGetCachedFields = nullptr;
    Data->OnGetCachedBuffer = nullptr;
    Data->OnRecordsChanged = nullptr;
  }
  Data = Value;
  if (!Data) return;
  // The settings are kept in the data set's own fields as well, so they can be set before there is
  // a store and are handed to each store bound later.
  Data->SetCachedUpdates(FCachedUpdates);
  Data->SetLocalUpdate(FLocalUpdate);
  Data->SetSparseArrays(FSparseArrays);
  Data->SetFilterItemTypes(ItemTypes());
  if (auto* linked = dynamic_cast<TVexMemData*>(Data)) linked->SetIndexFieldNames(FIndexFieldNames);
  Data->OnClose = TOnModifyRecord(this, &TFRMemDataSet::StoreClosed);
  Data->OnRecordsChanged = TOnModifyRecord(this, &TFRMemDataSet::StoreRecordsChanged);
  Data->OnAppend = TOnModifyRecord(this, &TFRMemDataSet::StoreAppended);
  Data->OnDelete = TOnModifyRecord(this, &TFRMemDataSet::StoreDeleted);
  Data->OnUpdate = TOnModifyRecord(this, &TFRMemDataSet::StoreUpdated);
  Data->OnApplyRecord = TOnApplyRecord(this, &TFRMemDataSet::StoreApplyRecord);
  Data->OnCacheChanged = TOnModifyRecord(this, &TFRMemDataSet::StoreCacheChanged);
  Data->OnCacheApplied = TOnModifyRecord(this, &TFRMemDataSet::StoreCacheApplied);
  Data->OnCacheCanceled = TOnModifyRecord(this, &TFRMemDataSet::StoreCacheCanceled);
  Data->AfterApplyUpdates = TOnModifyRecord(this, &TFRMemDataSet::StoreAfterApplyUpdates);
  // These two hooks go with the layout in which calculated fields have descriptors in the store.
  // InternalOpen and ClearCalcFields test the same flag, so it must not change while a store is
  // bound.
  if (FCreateCalcFieldDescs) {
    Data->OnGetCachedFields = TOnGetCachedFields(this, &TFRMemDataSet::CreateCalcFieldDescs);
    Data->OnGetCachedBuffer = TOnGetCachedBuffer(this, &TFRMemDataSet::FillCachedBuffer);
  }
  InstallMasterDetailFilter();
}

TItemTypes TFRMemDataSet::ItemTypes() const {
  TItemTypes types;
  if (FUpdateRecordTypes.Contains(Data::TUpdateRecordType::rtModified)) types.Include(TItemStatus::isUpdated);
  if (FUpdateRecordTypes.Contains(Data::TUpdateRecordType::rtInserted)) types.Include(TItemStatus::isAppended);
  if (FUpdateRecordTypes.Contains(Data::TUpdateRecordType::rtDeleted)) types.Include(TItemStatus::isDeleted);
  if (FUpdateRecordTypes.Contains(Data::TUpdateRecordType::rtUnmodified)) types.Include(TItemStatus::isUnmodified);
  return types;
}

// A store that closes by itself (its source went) closes the data set.
void TFRMemDataSet::StoreClosed() {
  HandleEvent([&] { Close(); });
}

// Has two independent parts: the lost range is dealt with in every state, while the window is read
// again only when browsing.
void TFRMemDataSet::StoreRecordsChanged() {
  // A clone's key range ends with its source's index order (its store
  // dropped the range function), whatever the data set's state.
  if (FRanged && !Data->FilterRangeFunc)
    if (auto* linked = dynamic_cast<TVexMemData*>(Data); linked && linked->IndexFieldNames() != FRangeIndex)
      HandleEvent([&] { ResetRange(); });
  // An edit or insert keeps its buffer: no other data set may change the
  // records meanwhile (CheckGroupEditing).
  if (State() != Data::TDataSetState::dsBrowse) return;
  HandleEvent([&] {
    // The cursor goes back to the active record (or, deleted, to the record
    // its cursor moved on to), and the window is read from there.
    UpdateCursorPos();
    Resync(Data::TResyncMode{});
  });
}

// Refuses an edit, insert or delete while the store reports a pending edit in its group. The
// pending state it asks about is the one that DataEvent hands to the store on deUpdateState.
void TFRMemDataSet::CheckGroupEditing() {
  if (Data && Data->GroupEditPending()) Data::DatabaseError(DataSetDetail::SGroupEditing, Name());
}

void TFRMemDataSet::DoBeforeEdit() {
  CheckGroupEditing();
  inherited::DoBeforeEdit();
}

void TFRMemDataSet::DoBeforeInsert() {
  CheckGroupEditing();
  inherited::DoBeforeInsert();
}

void TFRMemDataSet::DoBeforeDelete() {
  CheckGroupEditing();
  inherited::DoBeforeDelete();
}

// The updater's notifications of the store's cached updates (its writes:
// .Edit.cpp).
void TFRMemDataSet::NotifyUpdater(bool (TDataSetUpdater::*Perform)()) {
  // Perform points to a member of the updater, so the three cache handlers share one null check;
  // without an updater the notification is dropped.
  HandleEvent([&] {
    if (TDataSetUpdater* u = Updater()) (u->*Perform)();
  });
}
void TFRMemDataSet::StoreCacheChanged() { NotifyUpdater(&TDataSetUpdater::PerformCacheChanged); }
void TFRMemDataSet::StoreCacheApplied() { NotifyUpdater(&TDataSetUpdater::PerformCacheApplied); }
void TFRMemDataSet::StoreCacheCanceled() { NotifyUpdater(&TDataSetUpdater::PerformCacheCanceled); }

TDataSetServiceClass TFRMemDataSet::GetDataSetServiceClass() const { return TDataSetService::StaticMeta(); }

// The new service is in place before the old one is freed, so code that runs during the freeing
// does not find a dying service in the field.
void TFRMemDataSet::SetDataSetService(TDataSetService* Value) {
  if (FDataSetService == Value) return;
  TDataSetService* old = FDataSetService;
  FDataSetService = Value;
  if (old) old->Free();
}

// The service is made on first use and replaced when its exact class is no longer the one the
// virtual GetDataSetServiceClass names. A replacement frees the old service, so a pointer from an
// earlier call should not be kept.
TDataSetService* TFRMemDataSet::DataSetService() {
  TDataSetServiceClass cls = GetDataSetServiceClass();
  if (!FDataSetService || Sys::ClassOf(FDataSetService) != cls) SetDataSetService(cls->Create(this));
  return FDataSetService;
}

TFieldTypeMapClass TFRMemDataSet::GetFieldTypeMapClass() const { return TFieldTypeMap::Instance(); }

void TFRMemDataSet::ReopenRecordSet() {
  DataSetDetail::Check(Data != nullptr);
  Data->Reopen();
}

// -------------------------------------------------------------- properties

void TFRMemDataSet::SetLocalUpdate(bool Value) {
  FLocalUpdate = Value;
  if (Data) Data->SetLocalUpdate(Value);
}

void TFRMemDataSet::SetSparseArrays(bool Value) {
  FSparseArrays = Value;
  if (Data) Data->SetSparseArrays(Value);
}

// ------------------------------------------------------------- preparation

void TFRMemDataSet::Prepare() {
  if (Prepared() || !Data) return;
  // A data set without fields switches to default fields. MarkUpdateableFields then leaves the
  // descriptors alone, and InternalOpen creates the fields from the definitions.
  if (FieldCount() == 0) SetDefaultFields(true);
  Data->Prepare();
  if (FDataSetService) FDataSetService->MarkUpdateableFields();
  CreateFieldDefs();
}

// The data set must be closed before its store is unprepared. Marking the field definitions as not
// updated makes them due for rebuilding, which is pointless during destruction.
void TFRMemDataSet::UnPrepare() {
  if (Active()) Close();
  if (!Data) return;
  Data->UnPrepare();
  if (!IsDestroying()) FieldDefs()->SetUpdated(false);
}

void TFRMemDataSet::CheckPrepared() {
  if (!Prepared()) Data::DatabaseError(DataSetDetail::SDataSetNotPrepared, Name());
}

void TFRMemDataSet::SetPrepared(bool Value) {
  if (Value)
    Prepare();
  else
    UnPrepare();
}

// ------------------------------------------------------- opening, closing

void TFRMemDataSet::InternalOpen() {
  // The steps depend on each other: the open store supplies the descriptors, these give the field
  // definitions, the definitions give the fields, and only bound fields can take part in
  // calculations, sorting and filtering.
  DataSetDetail::Check(Data != nullptr);
  Data->Open();
  if (FDataSetService) FDataSetService->MarkUpdateableFields();
  CreateFieldDefs();
  if (DefaultFields()) {
    CreateFields();
  } else {
    // A persistent text field takes the size of the store's field.
    for (Data::TField* f : *Fields()) {
      // Calculated and lookup fields have no column to take a size from, and a field without a
      // definition is passed over here. Compatibility is checked before the size is overwritten.
      if (f->FieldKind() != Data::TFieldKind::fkData || !dynamic_cast<Data::TStringField*>(f)) continue;
      const int i = FieldDefs()->IndexOf(f->FieldName());
      if (i < 0) continue;
      Data::TFieldDef* def = FieldDefs()->Items(i);
      CheckFieldCompatibility(f, def);
      f->SetSize(def->Size());
    }
  }
  BindFields(true);
  // The internally calculated fields' expressions, parsed once per open.
  BuildInternalCalcs();
  // Only the last descriptor is examined, so this relies on cached descriptors standing behind the
  // store's own.
  if (auto* linked = dynamic_cast<TVexMemData*>(Data)) {
    TFieldDescs* descs = Data->Fields();
    if (descs->Count() > 0 && descs->Items(descs->Count() - 1)->FieldDescKind() == TFieldDescKind::fdkCached)
      linked->UpdateCachedBuffer(nullptr, nullptr);
  }
  SetBookmarkSize(static_cast<int>(sizeof(TRecBookmark)));
  // The record information starts on an 8-byte boundary, so that it and
  // the bookmark behind it are read in place.
  FRecInfoOfs = Data->RecordSize() + (FCreateCalcFieldDescs ? Data->CalcRecordSize() : CalcFieldsSize());
  // Rounds up to a multiple of 8: 31 becomes 38 and then 32, while 32 becomes 39 and stays 32.
  FRecInfoOfs = (FRecInfoOfs + 7) & ~7;
  FBookmarkOfs = FRecInfoOfs + static_cast<int32_t>(sizeof(TRecInfo));
  FRecBufSize = FBookmarkOfs + static_cast<int32_t>(sizeof(TRecBookmark));
  if (auto* linked = dynamic_cast<TVexMemData*>(Data); linked && linked->IndexFieldCount() > 0)
    linked->SortItems();
  CreateConstraints();
  const bool filtered = Filtered();
  // The filters are activated and the links read first, so that one FilterUpdated call serves them
  // together with the cached updates; with none of the three the pass is skipped.
  if (filtered) ActivateFilters();
  // The links are read before the first filtering.
  const bool linked = MasterIsActive() && UsesLocalMasterDetail();
  if (linked) MDLinksChanged(nullptr);
  if (FCachedUpdates || filtered || linked) Data->FilterUpdated();
}

void TFRMemDataSet::OpenCursor(bool InfoQuery) {
  // The work buffers are FRecBufSize bytes long, a size that InternalOpen sets, so they are
  // allocated after the inherited call has opened the store. A query for information only needs
  // none.
  inherited::OpenCursor(InfoQuery);
  if (InfoQuery) return;
  FreeWorkBuffers();
  FOldRecBuf = AllocRecordBuffer();
  FRangeStartBuffer = AllocRecordBuffer();
  FRangeEndBuffer = AllocRecordBuffer();
}

// May run repeatedly, as it does on a close followed by an open: FreeRecordBuffer takes the
// pointer by reference and sets it to null.
void TFRMemDataSet::FreeWorkBuffers() {
  if (FOldRecBuf) FreeRecordBuffer(FOldRecBuf);
  if (FRangeStartBuffer) FreeRecordBuffer(FRangeStartBuffer);
  if (FRangeEndBuffer) FreeRecordBuffer(FRangeEndBuffer);
}

bool TFRMemDataSet::IsCursorOpen() const { return Data && Data->Active(); }

void TFRMemDataSet::CloseCursor() {
  // Complex values of an unfinished edit or insert belong to the active buffer and must be
  // released while both the buffer and the open store exist. The two flags tell which case it is,
  // so they are reset only afterwards.
  if (Data && Data->HasComplexFields() && (FInInserting || FInEditing) && ActiveBuffer() && FRecBufSize > 0)
    Data->FreeComplexFields(ActiveBuffer(), FInInserting);
  FInInserting = false;
  FInEditing = false;
  EndDeferredPost();
  FInternalCalcs.Clear();
  if (FDetailRefreshTimer) FDetailRefreshTimer->SetEnabled(false);
  // The store must let go of the range function before FRangeStartBuffer and FRangeEndBuffer are
  // freed.
  if (Data) Data->FilterRangeFunc = nullptr;
  FreeWorkBuffers();
  FRanged = false;
  inherited::CloseCursor();
}

void TFRMemDataSet::InternalClose() {
  // The fields are unbound before they are destroyed and before the store closes. The link buffers
  // are unmanaged memory and are freed even if one of these steps throws.
  DataSetDetail::TryFinally(
      [&] {
        BindFields(false);
        if (DefaultFields()) DestroyFields();
        if (Data) Data->Close();
        DeactivateFilters();
      },
      [&] { FreeLocalMDLinks(); });
}

void TFRMemDataSet::InternalRefresh() {
  // The expressions refer to the store's fields, which a reopen may make
  // again.
  FInternalCalcs.Clear();
  // The range is taken out before the reopen and put back after it, because its columns may belong
  // to descriptors that the reopen replaces. The calculations are rebuilt and the index sorted
  // again for the same reason: both rest on the reloaded store.
  const TRangeColumns range = SaveRangeColumns();
  ReopenRecordSet();
  RestoreRangeColumns(range);
  BuildInternalCalcs();
  if (auto* linked = dynamic_cast<TVexMemData*>(Data); linked && linked->IndexFieldCount() > 0)
    linked->SortItems();
  CreateConstraints();
}

void TFRMemDataSet::DoAfterOpen() {
  inherited::DoAfterOpen();
  // Passes through DataEvent below, which also tells the store to notify its clones. Active nested
  // data sets get a parent scroll so that they follow the record now current.
  DataEvent(Data::TDataEvent::deDataSetChange, 0);
  for (Data::TDataSet* nested : NestedDataSets())
    if (nested->Active()) nested->DataEvent(Data::TDataEvent::deParentScroll, 0);
}

void TFRMemDataSet::DataEvent(Data::TDataEvent Event, intptr_t Info) {
  // The store is told before the inherited call hands the event on, so the pending flag is already
  // right when linked controls and data sets react.
  if (Event == Data::TDataEvent::deDataSetChange && Data) Data->NotifyClonedData();
  // The other data sets sharing the records see whether an edit is open.
  if (Event == Data::TDataEvent::deUpdateState && Data)
    Data->SetEditPending(State() == Data::TDataSetState::dsEdit || State() == Data::TDataSetState::dsInsert);
  inherited::DataEvent(Event, Info);
}

void TFRMemDataSet::InternalHandleException() { Sys::HandleApplicationException(this); }

// ---------------------------------------------------------- record buffers

Data::TRecordBuffer TFRMemDataSet::AllocRecordBuffer() {
  auto* buffer = static_cast<Data::TRecordBuffer>(Marshal::AllocHGlobal(static_cast<std::size_t>(FRecBufSize)));
  // The buffer starts zeroed over its full length, including the record information and the
  // bookmark, so nothing reads leftover memory before a record is loaded.
  std::memset(buffer, 0, static_cast<std::size_t>(FRecBufSize));
  return buffer;
}

void TFRMemDataSet::FreeRecordBuffer(Data::TRecordBuffer& Buffer) {
  Marshal::FreeHGlobal(Buffer);
  Buffer = nullptr;
}

int TFRMemDataSet::GetRecordSize() const { return Data ? Data->RecordSize() : 0; }

// The store moves its own cursor and fills the record part; the rest of the buffer is completed
// here. At either end the method returns early and leaves the record information and the bookmark
// in Buffer as they were.
Data::TGetResult TFRMemDataSet::GetRecord(Data::TRecordBuffer Buffer, Data::TGetMode GetMode, bool /*DoCheck*/) {
  DataSetDetail::Check(Data != nullptr);
  switch (GetMode) {
    case Data::TGetMode::gmCurrent: Data->GetRecord(Buffer); break;
    case Data::TGetMode::gmNext: Data->GetNextRecord(Buffer); break;
    case Data::TGetMode::gmPrior: Data->GetPriorRecord(Buffer); break;
  }
  if (Data->Bof()) return Data::TGetResult::grBOF;
  if (Data->Eof()) return Data::TGetResult::grEOF;
  // A store's bookmark carries the record number (its Order), so the
  // number is looked up once.
  TRecBookmark bookmark;
  Data->GetBookmark(&bookmark);
  TRecInfo* info = RecInfo(Buffer);
  info->RecordNumber = bookmark.Order;
  info->UpdateStatus = Data->GetUpdateStatus();
  info->BookmarkFlag = Data::TBookmarkFlag::bfCurrent;
  // The calculated values are filled in after the store's record has been read, since they are
  // worked out from it.
  GetCalcFields(Buffer);
  CalculateInternalFields(Buffer);
  std::memcpy(Buffer + FBookmarkOfs, &bookmark, sizeof bookmark);
  return Data::TGetResult::grOK;
}

void TFRMemDataSet::InitRecord(Data::TRecordBuffer Buffer) {
  inherited::InitRecord(Buffer);
  TRecInfo* info = RecInfo(Buffer);
  // A new record has no place in the store yet, so GetRecNo answers -1 for it until it is read
  // back through GetRecord.
  info->RecordNumber = -1;
  info->UpdateStatus = TItemStatus::isAppended;
  info->BookmarkFlag = Data::TBookmarkFlag::bfInserted;
  // The old-value buffer is blanked too, so that it does not keep values of the record read into
  // it before. It does not exist until OpenCursor has allocated it.
  if (FOldRecBuf) Data->InitRecord(FOldRecBuf);
}

void TFRMemDataSet::InternalInitRecord(Data::TRecordBuffer Buffer) {
  Data->InitRecord(Buffer);
  if (Data->HasComplexFields()) Data->CreateComplexFields(Buffer, true);
}

void TFRMemDataSet::ClearCalcFields(Data::TRecordBuffer Buffer) {
  // With descriptors, each field that is not a data field is set to null through the store.
  // Without them the calculated fields are one block directly behind the store's record, and it is
  // enough to zero that block.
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
  // A null buffer, as for an empty data set, gives 0. The cast is needed because GetActiveRecBuf
  // is not const: reading old values moves the cursor.
  Data::TRecordBuffer b = const_cast<TFRMemDataSet*>(this)->GetActiveRecBuf();
  return b ? RecInfo(b)->RecordNumber : 0;
}

void TFRMemDataSet::SetRecNo(int Value) {
  // A pending edit is settled before the cursor moves, and Resync then reads the window around the
  // new position. The after-scroll event comes last so that its handler sees the new record.
  CheckBrowseMode();
  DoBeforeScroll();
  Data->SetRecordNo(Value);
  Resync(Data::TResyncMode{});
  DoAfterScroll();
}

// ------------------------------------------------------ cursor, bookmarks

void TFRMemDataSet::InternalFirst() {
  DataSetDetail::Check(Data != nullptr);
  Data->SetToBegin();
}

void TFRMemDataSet::InternalLast() {
  DataSetDetail::Check(Data != nullptr);
  Data->SetToEnd();
}

void TFRMemDataSet::InternalGotoBookmark(const Data::TBookmark& Bookmark) {
  TRecBookmark bookmark;
  // A shorter bookmark would make the copy below read past its end, so an empty one must be kept
  // out by the caller.
  SYS_ASSERT_UNIT(DataSetDetail::Unit, Bookmark.size() >= sizeof bookmark, u"Bookmark of another data set");
  std::memcpy(&bookmark, Bookmark.Data(), sizeof bookmark);
  Data->SetToBookmark(&bookmark);
}

void TFRMemDataSet::InternalSetToRecord(Data::TRecordBuffer Buffer) {
  TRecBookmark bookmark;
  std::memcpy(&bookmark, Buffer + FBookmarkOfs, sizeof bookmark);
  Data->SetToBookmark(&bookmark);
  // Some stores need the record read again after a jump. An inserted buffer is exempt, since
  // reading would overwrite the values of the new record.
  if (Data->NeedGetRecordAfterGotoBookmark() && RecInfo(Buffer)->BookmarkFlag != Data::TBookmarkFlag::bfInserted)
    Data->GetRecord(Buffer);
}

void TFRMemDataSet::GetBookmarkData(Data::TRecordBuffer Buffer, Data::TBookmark& Bookmark) {
  // A bookmark that is too short is replaced by one of the right size; a longer one is reused and
  // only its first bytes are written.
  if (Bookmark.size() < sizeof(TRecBookmark)) Bookmark = Data::TBookmark(sizeof(TRecBookmark));
  std::memcpy(Bookmark.Data(), Buffer + FBookmarkOfs, sizeof(TRecBookmark));
}

void TFRMemDataSet::SetBookmarkData(Data::TRecordBuffer Buffer, const Data::TBookmark& Bookmark) {
  // A bookmark that is too short is ignored and the buffer keeps the one it has.
  if (Bookmark.size() >= sizeof(TRecBookmark))
    std::memcpy(Buffer + FBookmarkOfs, Bookmark.Data(), sizeof(TRecBookmark));
}

Data::TBookmarkFlag TFRMemDataSet::GetBookmarkFlag(Data::TRecordBuffer Buffer) { return RecInfo(Buffer)->BookmarkFlag; }

void TFRMemDataSet::SetBookmarkFlag(Data::TRecordBuffer Buffer, Data::TBookmarkFlag Value) {
  RecInfo(Buffer)->BookmarkFlag = Value;
}

namespace Detail::DataSet {
// Answers false for an empty or short bookmark and leaves the output untouched, so callers must
// test the result before using it.
bool ReadBookmark(const Data::TBookmark& Source, TRecBookmark& Bookmark) {
  if (Source.size() < sizeof Bookmark) return false;
  std::memcpy(&Bookmark, Source.Data(), sizeof Bookmark);
  return true;
}
}  // namespace Detail::DataSet

bool TFRMemDataSet::BookmarkValid(const Data::TBookmark& Bookmark) {
  TRecBookmark b;
  return Data && DataSetDetail::ReadBookmark(Bookmark, b) && Data->BookmarkValid(&b);
}

int TFRMemDataSet::CompareBookmarks(const Data::TBookmark& Bookmark1, const Data::TBookmark& Bookmark2) {
  if (!Data) return 0;
  TRecBookmark b1, b2;
  const bool has1 = DataSetDetail::ReadBookmark(Bookmark1, b1), has2 = DataSetDetail::ReadBookmark(Bookmark2, b2);
  // A bookmark that could not be read goes to the store as null, which leaves the order of missing
  // bookmarks to the store.
  return Data->CompareBookmarks(has1 ? &b1 : nullptr, has2 ? &b2 : nullptr);
}

void TFRMemDataSet::Resync(Data::TResyncMode Mode) {
  if (!Active()) return;
  FIsResync = true;
  // FIsResync is true just for the length of the inherited call and is cleared even if that call
  // throws.
  DataSetDetail::TryFinally([&] { inherited::Resync(Mode); }, [&] { FIsResync = false; });
}

void TFRMemDataSet::SetBlockReadSize(int Value) {
  // The cursor is put on the active record before block reading starts from it. Going from 0 to
  // 100 does this; setting 0 or -1, or the size already in force, does not.
  if (Value != BlockReadSize() && (Value > 0 || Value < -1)) UpdateCursorPos();
  inherited::SetBlockReadSize(Value);
}

// ------------------------------------------------------- the state's buffer

Data::TRecordBuffer TFRMemDataSet::GetActiveRecBuf() {
  // Field access goes through this choice, so one field object reads different buffers depending
  // on the state. Null means there is no record to read, and callers such as GetRecNo test for it.
  switch (State()) {
    case Data::TDataSetState::dsBrowse:
      if (InCacheProcessing()) return FNewCacheRecBuf;
      return IsEmpty() || !IsCursorOpen() ? nullptr : ActiveBuffer();
    case Data::TDataSetState::dsEdit:
    case Data::TDataSetState::dsInsert: return ActiveBuffer();
    case Data::TDataSetState::dsSetKey: return FRangeCurrentBuffer;
    case Data::TDataSetState::dsCalcFields:
    case Data::TDataSetState::dsInternalCalc: return CalcBuffer();
    case Data::TDataSetState::dsFilter: return FFilterBuffer;
    case Data::TDataSetState::dsNewValue: return InCacheProcessing() ? FNewCacheRecBuf : ActiveBuffer();
    case Data::TDataSetState::dsOldValue:
      // A deferred post comes before cache processing, because each has its own saved copy of the
      // old record. Otherwise the cursor is moved to the active record and its old version read
      // into FOldRecBuf, which the next such call overwrites.
      if (FInDeferredPost) return FOldDeferredPostBuf;
      if (InCacheProcessing()) return FOldCacheRecBuf;
      DataSetDetail::Check(Data != nullptr);
      UpdateCursorPos();
      Data->GetOldRecord(FOldRecBuf);
      return FOldRecBuf;
    case Data::TDataSetState::dsBlockRead: return IsEmpty() ? nullptr : ActiveBuffer();
    default: return nullptr;
  }
}

// --------------------------------------------------------- cloning, assign

void TFRMemDataSet::CheckSourceDataSet(Data::TDataSet* Source) {
  // The exact class must match, so a descendant is refused as well. Null passes here, which is why
  // BindToDataSet tests for it first.
  if (Source && Sys::ClassOf(Source) != Sys::ClassOf(this)) RaiseDataError(DataSetDetail::SIncompatibleSource);
}

void TFRMemDataSet::BindToDataSet(Data::TDataSet* Source) {
  // Every refusal comes before the data set closes.
  if (!Source) RaiseDataError(DataSetDetail::SIncompatibleSource);
  CheckSourceDataSet(Source);
  Source->CheckActive();
  // The static cast is valid because CheckSourceDataSet has just found both objects to be of the
  // same class.
  Data->CheckCanBind(static_cast<TFRMemDataSet*>(Source)->Data);
  Close();
  Data->BindData(static_cast<TFRMemDataSet*>(Source)->Data);
  // If opening fails, the binding is undone so that the data set does not stay tied to the
  // source's records. It remains closed, even if it was open before the call.
  try {
    Open();
  } catch (...) {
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
  // The setters are used rather than the fields, so that the target passes the values on to its
  // own store. Records and field definitions are not copied here.
  dest->SetCachedUpdates(FCachedUpdates);
  dest->SetLocalConstraints(FLocalConstraints);
  dest->SetLocalUpdate(FLocalUpdate);
  // If the target had no link before, it becomes defined only with the last of these three values,
  // so the detail is refreshed once for the complete link.
  dest->SetMasterSource(MasterSource());
  dest->SetMasterFields(FMasterFields);
  dest->SetDetailFields(FDetailFields);
  dest->SetDetailDelay(FDetailDelay);
}

}  // namespace Ferrin
