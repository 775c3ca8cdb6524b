// TDataSet editing: insert, append, edit, post, cancel, delete, the
// record-at-once forms, browse-mode checks and the error-event loop of the
// editing operations. The order of the Before/After events, state changes
// and data events is the platform's; descendants only supply the Internal*
// hooks.
#include "Data.DB.Detail.h"
#include "Data.DB.Fields.h"

namespace Data {

using Detail::TryFinally;

void TDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError(Msg::SDataSetReadOnly, Name());
}

// Stops at the first offending field, after moving focus to it, so one error is raised even when
// several required fields are null. Read-only and non-fkData fields are skipped.
void TDataSet::CheckRequiredFields() {
  for (TField* f : *FFields)
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == TFieldKind::fkData && f->IsNull()) {
      f->FocusControl();
      DatabaseErrorFmt(Msg::SFieldRequired, Sys::String(), f->DisplayName());
    }
}

// An override that does not call this version loses the required-field check.
void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::InternalAddRecord(TRecordBuffer Buffer, bool Append) {
  (void)Buffer;
  (void)Append;
}

TUpdateStatus TDataSet::UpdateStatus() { return TUpdateStatus::usUnmodified; }

// Runs Operation until it succeeds or the error is given up. Only EDatabaseError reaches
// ErrorEvent; other exceptions pass straight through. Without a handler the action stays daFail
// and the original exception is rethrown. An action other than daFail or daAbort starts another
// pass, which positions the cursor again first.
void TDataSet::CheckOperation(void (TDataSet::*Operation)(), const TDataSetErrorEvent& ErrorEvent) {
  for (;;) {
    try {
      UpdateCursorPos();
      (this->*Operation)();
      return;
    } catch (EDatabaseError& e) {
      TDataAction action = TDataAction::daFail;
      if (ErrorEvent) ErrorEvent(this, e, action);
      if (action == TDataAction::daFail) throw;
      if (action == TDataAction::daAbort) Abort();
    }
  }
}

void TDataSet::UpdateRecord() {
  if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert && FState != TDataSetState::dsSetKey)
    DatabaseError(Msg::SNotEditing, Name());
  DataEvent(TDataEvent::deUpdateRecord, 0);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  switch (FState) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
      // Must come before FModified is read: the event lets listeners write pending input into the
      // record, which can turn an apparently unchanged record into one that needs posting.
      UpdateRecord();
      if (FModified)
        Post();
      else
        Cancel();
      break;
    case TDataSetState::dsSetKey: Post(); break;
    default: break;
  }
}

void TDataSet::BeginInsertAppend() {
  CheckActive();
  CheckCanInsert();
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  // The state changes first so that DoOnNewRecord already runs in dsInsert. If it raises, the new
  // record is dropped and the dataset returns to browsing, unless it was closed meanwhile.
  SetState(TDataSetState::dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    if (ClosedMeanwhile()) throw;
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(TDataSetState::dsBrowse);
    Resync(TResyncMode{});
    throw;
  }
  // Values assigned during DoOnNewRecord do not count as changes, so CheckBrowseMode cancels a
  // record left untouched afterwards instead of posting it.
  FModified = false;
  DataEvent(TDataEvent::deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // Taken before MoveBuffer puts another buffer in the active slot.
  const TBookmark oldCurrent = GetBookmark();
  // Brings the buffer just past the counted records into the active position. With FRecordCount 3
  // and FActiveRecord 1, buffer 3 moves to slot 1.
  MoveBuffer(FRecordCount, FActiveRecord);
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (FRecordCount == 0)
    SetBookmarkFlag(buffer, TBookmarkFlag::bfBOF);
  else
    SetBookmarkData(buffer, oldCurrent);
  // With room for 5 buffers, 3 records become 4, but 5 stay 5.
  if (FRecordCount < FBufferCount) ++FRecordCount;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = Buffers(0);
  InitRecord(buffer);
  SetBookmarkFlag(buffer, TBookmarkFlag::bfEOF);
  // The new record is the only one counted at this point; GetPriorRecords then fetches those that
  // precede it.
  FRecordCount = 1;
  FBOF = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Edit() {
  if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) return;
  // There is no record to edit in an empty dataset, so a new one is inserted.
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  CheckOperation(&TDataSet::DoInternalEdit, FEvents.OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(TDataSetState::dsEdit);
  DataEvent(TDataEvent::deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::Post() {
  UpdateRecord();
  if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert) return;
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  DoBeforePost();
  // If this raises, the steps below are skipped and the dataset remains in its editing state.
  CheckOperation(&TDataSet::DoInternalPost, FEvents.OnPostError);
  if (ClosedMeanwhile()) return;
  FreeFieldBuffers();
  SetState(TDataSetState::dsBrowse);
  Resync(TResyncMode{});
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert) return;
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  DoBeforeCancel();
  // Remembered now because SetState below overwrites FState, and the closing scroll event must
  // match the opening one.
  const bool scrollEvents = FState == TDataSetState::dsInsert;
  if (scrollEvents) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  if (ClosedMeanwhile()) return;
  FreeFieldBuffers();
  SetState(TDataSetState::dsBrowse);
  Resync(TResyncMode{});
  DoAfterCancel();
  if (scrollEvents) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  if (FState == TDataSetState::dsInsert || FState == TDataSetState::dsSetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) DatabaseError(Msg::SDataSetEmpty, Name());
  DataEvent(TDataEvent::deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation(&TDataSet::DoInternalDelete, FEvents.OnDeleteError);
  if (ClosedMeanwhile()) return;
  FreeFieldBuffers();
  SetState(TDataSetState::dsBrowse);
  Resync(TResyncMode{});
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::SetFields(std::initializer_list<Sys::Variant> Values) {
  DisableControls();
  TryFinally(
      [&] {
        // Values go to fields by position; fields beyond the end of the list keep what they have.
        int i = 0;
        for (const Sys::Variant& v : Values) FFields->Fields(i++)->AssignValue(v);
      },
      [&] { EnableControls(); });
}

void TDataSet::AddRecordWith(std::initializer_list<Sys::Variant> Values, bool AppendIt) {
  if (AppendIt)
    Append();
  else
    Insert();
  TryFinally(
      [&] {
        SetFields(Values);
        Post();
      },
      [&] {
        // A successful Post has already left dsInsert, so this discards the new record only when
        // assigning or posting failed.
        if (FState == TDataSetState::dsInsert) Cancel();
      });
}

void TDataSet::AppendRecord(std::initializer_list<Sys::Variant> Values) { AddRecordWith(Values, true); }
void TDataSet::InsertRecord(std::initializer_list<Sys::Variant> Values) { AddRecordWith(Values, false); }

}  // namespace Data
