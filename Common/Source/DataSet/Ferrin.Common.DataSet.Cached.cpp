// The memory data set's cached updates: applying, committing, cancelling,
// restoring and reverting the store's change log, and the handler through
// which the store applies one record (OnUpdateRecord, the updater,
// OnUpdateError).
#include <functional>

#include "Data.DB.h"
#include "Ferrin.Common.DataSet.Private.h"
#include "Ferrin.Common.DataSet.h"
#include "Sys.Exceptions.h"

namespace Ferrin {

namespace DataSetDetail = Detail::DataSet;

namespace {
constexpr const char16_t* SNotCachedUpdates = u"Not in cached update mode";
constexpr const char16_t* SUpdateFailed = u"Update failed";
constexpr const char16_t* SApplyRunning = u"Cached updates are being applied";
// An OnUpdateRecord action outside the platform's five: default processing.
constexpr int DefaultProcessing = 10;
}  // namespace

void TFRMemDataSet::CheckCachedUpdates() const {
  if (!FCachedUpdates) Data::DatabaseError(SNotCachedUpdates);
}

void TFRMemDataSet::SetCachedUpdates(bool Value) {
  if (FCachedUpdates == Value) return;
  // A data set being designed or loaded closes; any other must be closed.
  const Sys::TComponentState cs = ComponentState();
  if (Active() && (cs.Contains(Sys::TComponentStateItem::csDesigning) || cs.Contains(Sys::TComponentStateItem::csLoading)))
    Close();
  CheckInactive();
  FCachedUpdates = Value;
  FUpdateRecordTypes = Data::TUpdateRecordTypes{Data::TUpdateRecordType::rtModified,
                                                Data::TUpdateRecordType::rtInserted,
                                                Data::TUpdateRecordType::rtUnmodified};
  if (Data) Data->SetCachedUpdates(Value);
}

Data::TUpdateRecordTypes TFRMemDataSet::UpdateRecordTypes() const {
  CheckCachedUpdates();
  return FUpdateRecordTypes;
}

void TFRMemDataSet::SetUpdateRecordTypes(Data::TUpdateRecordTypes Value) {
  CheckCachedUpdates();
  if (Active()) {
    UpdateCursorPos();
    switch (State()) {
      case Data::TDataSetState::dsEdit:
      case Data::TDataSetState::dsInsert:
        UpdateRecord();
        if (Modified())
          Post();
        else
          Cancel();
        break;
      case Data::TDataSetState::dsSetKey: Post(); break;
      default: break;
    }
  }
  // The same types show the same records: the cursor, Bof and Eof stay.
  const bool changed = !(Value == FUpdateRecordTypes);
  FUpdateRecordTypes = Value;
  if (Data) Data->SetFilterItemTypes(ItemTypes());
  if (Active() && changed) Resync(Data::TResyncMode{});
}

void TFRMemDataSet::ApplyUpdates() {
  ApplyUpdates({TUpdateRecKind::ukUpdate, TUpdateRecKind::ukInsert, TUpdateRecKind::ukDelete});
}

bool TFRMemDataSet::LogEmpty() const {
  auto* linked = dynamic_cast<TVexMemData*>(Data);
  return linked && !linked->GetCacheHead();
}

void TFRMemDataSet::WithCacheBuffers(const std::function<void()>& Run, bool ResyncOnError, bool ResyncAfter) {
  FNewCacheRecBuf = AllocRecordBuffer();
  FOldCacheRecBuf = AllocRecordBuffer();
  auto release = [this] {
    if (Data) Data->SetCacheRecBuf(nullptr, nullptr);
    FreeRecordBuffer(FNewCacheRecBuf);
    FreeRecordBuffer(FOldCacheRecBuf);
  };
  try {
    Data->SetCacheRecBuf(FNewCacheRecBuf, FOldCacheRecBuf);
    Run();
  } catch (...) {
    release();
    // A handler may have closed the data set.
    if (ResyncOnError && Active()) Resync(Data::TResyncMode{});
    throw;
  }
  release();
  if (ResyncAfter && Active()) Resync(Data::TResyncMode{});
}

void TFRMemDataSet::ApplyUpdates(TUpdateRecKinds UpdateRecKinds) {
  CheckActive();
  // From a handler of the running apply: its buffers stay as they are.
  if (Data->ApplyingUpdates()) Data::DatabaseError(SApplyRunning);
  if (State() != Data::TDataSetState::dsBrowse) Post();
  CheckCachedUpdates();
  UpdateCursorPos();
  // With nothing pending no record changes: the cursor, Bof and Eof stay.
  const bool pending = Data->UpdatesPending();
  WithCacheBuffers([&] { Data->ApplyUpdates(UpdateRecKinds); }, true, pending);
}

void TFRMemDataSet::CommitUpdates() {
  CheckActive();
  CheckCachedUpdates();
  // From a handler of the running apply: the store commits once that apply
  // is done, with its buffers, and the data set resyncs after it.
  if (Data->ApplyingUpdates()) {
    Data->CommitUpdates();
    return;
  }
  UpdateCursorPos();
  // An empty log commits nothing: the cursor, Bof and Eof stay.
  WithCacheBuffers([&] { Data->CommitUpdates(); }, false, !LogEmpty());
}

void TFRMemDataSet::CancelLog(void (TData::*Operation)()) {
  CheckActive();
  Cancel();
  CheckCachedUpdates();
  UpdateCursorPos();
  const bool empty = LogEmpty();
  (Data->*Operation)();
  // An empty log gives nothing back: the cursor, Bof and Eof stay.
  if (!empty) Resync(Data::TResyncMode{});
}

void TFRMemDataSet::CancelUpdates() { CancelLog(&TData::CancelUpdates); }

void TFRMemDataSet::RestoreUpdates() { CancelLog(&TData::RestoreUpdates); }

void TFRMemDataSet::RevertRecord() {
  CheckActive();
  const Data::TDataSetState state = State();
  if (state == Data::TDataSetState::dsEdit || state == Data::TDataSetState::dsInsert ||
      state == Data::TDataSetState::dsSetKey)
    Cancel();
  CheckCachedUpdates();
  UpdateCursorPos();
  // A record without a logged change has nothing to revert: the cursor, Bof
  // and Eof stay.
  const bool logged = Data->GetUpdateStatus() != TItemStatus::isUnmodified;
  Data->RevertRecord();
  if (logged) Resync(Data::TResyncMode{});
}

Data::TUpdateAction TFRMemDataSet::UpdateResult() {
  DataSetDetail::Check(Data != nullptr);
  UpdateCursorPos();
  const TUpdateRecAction result = Data->GetUpdateResult();
  if (result == TUpdateRecAction::urNone) return Data::TUpdateAction::uaApplied;
  return static_cast<Data::TUpdateAction>(result);
}

void TFRMemDataSet::StoreApplyRecord(TUpdateRecKind UpdateKind, TUpdateRecAction& Action, bool LastItem) {
  TDataSetUpdater* updater = Updater();
  if (!updater) return;
  const bool modified = Modified();
  const auto kind = static_cast<Data::TUpdateKind>(UpdateKind);
  Data::TUpdateAction action = Data::TUpdateAction::uaFail;
  auto apply = [&]() -> TUpdateRecAction {
    if (OnUpdateRecord) {
      OnUpdateRecord(this, kind, action);
      if (action == Data::TUpdateAction::uaFail) Data::DatabaseError(SUpdateFailed);
      if (action == Data::TUpdateAction::uaAbort) Data::Abort();
      if (static_cast<int>(action) != DefaultProcessing) return static_cast<TUpdateRecAction>(action);
    }
    switch (UpdateKind) {
      case TUpdateRecKind::ukUpdate: updater->PerformUpdate(); break;
      case TUpdateRecKind::ukInsert: updater->PerformAppend(); break;
      case TUpdateRecKind::ukDelete: updater->PerformDelete(); break;
    }
    if (updater->BatchUpdates()) {
      if (!LastItem && !updater->CanFlushBatch()) return TUpdateRecAction::urSuspended;
      updater->FlushBatch();
    }
    return TUpdateRecAction::urApplied;
  };
  try {
    try {
      Action = apply();
    } catch (Data::EDatabaseError& e) {
      if (!OnUpdateError) throw;
      // The handler sees the data set as it is outside the apply.
      const bool processing = Data->InCacheProcessing();
      Data->SetInCacheProcessing(false);
      try {
        OnUpdateError(this, e, kind, action);
      } catch (...) {
        Data->SetInCacheProcessing(processing);
        throw;
      }
      Data->SetInCacheProcessing(processing);
      if (action == Data::TUpdateAction::uaFail) throw;
      if (action == Data::TUpdateAction::uaAbort) Data::Abort();
      Action = static_cast<TUpdateRecAction>(action);
    }
  } catch (...) {
    SetModified(modified);
    throw;
  }
  SetModified(modified);
}

void TFRMemDataSet::StoreAfterApplyUpdates() {
  HandleEvent([&] {
    if (TDataSetUpdater* u = Updater(); u && u->BatchUpdates()) u->FlushBatch();
  });
}

}  // namespace Ferrin
