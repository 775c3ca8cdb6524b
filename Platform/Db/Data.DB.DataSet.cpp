// TDataSet: opening and closing, the buffer window and navigation,
// bookmarks, fields and field definitions, the native-form field data
// protocol, calculated fields, locating, and the data events.
//
// The buffer window: FBuffers holds BufferCount + 1 record buffers; the
// first FRecordCount hold consecutive records, FActiveRecord is the one the
// fields show, FCurrentRecord the one the descendant's cursor sits on (-1:
// unknown), and the spare buffer at FRecordCount is where the next record is
// read before the window shifts. Data links see a slice of the window
// starting at their FirstRecord.
#include <cstring>
#include <typeinfo>
#include <utility>

#include "Data.DB.Detail.h"
#include "Data.DB.Fields.h"
#include "Sys.DateUtils.h"
#include "Sys.FmtBcd.h"
#include "Sys.Numbers.h"

namespace Data {

using Detail::TryFinally;

TDataSet::TDataSet(TComponent* AOwner)
    : TComponent(AOwner), FFields(new TFields(this)), FFieldDefs(new TFieldDefs(this)) {}

// Closes while the descendant is still whole and its virtual methods can run. FDestroying is set
// first, so the close fires no BeforeClose or AfterClose and an error from dropping an edit is
// swallowed.
void TDataSet::BeforeDestruction() {
  Destroying();
  FDestroying = true;
  SetActive(false);
  while (!FDataSources.empty()) FDataSources.back()->SetDataSet(nullptr);
  while (FFields->Count() > 0) FFields->Fields(FFields->Count() - 1)->Free();
  TComponent::BeforeDestruction();
}

TDataSet::~TDataSet() {
  // A data set deleted without Free still releases what it owns; the hooks
  // of a descendant can no longer run here.
  FDestroying = true;
  // Links still attached forget the fields that go with it.
  for (TField* f : FFields->FList) NotifyFieldRemoved(f);
  // The pointer is cleared directly, since RemoveDataSource would go on to refit the window of a
  // half-destroyed object.
  for (TDataSource* ds : std::vector<TDataSource*>(FDataSources)) ds->FDataSet = nullptr;
  // Works on a copy of the list, and each field loses its data set before it is deleted.
  for (TField* f : std::vector<TField*>(FFields->FList)) {
    f->FDataSet = nullptr;
    delete f;
  }
  delete FFields;
  delete FFieldDefs;
}

// =============================================================== open, close

void TDataSet::ClosedError() const { DatabaseError(Msg::SDataSetClosed, Name()); }
void TDataSet::CheckBiDirectional() const {
  if (FIsUniDirectional) DatabaseError(Msg::SDataSetUnidirectional, Name());
}
void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError(Msg::SDataSetOpen, Name());
}

void TDataSet::SetActive(bool Value) {
  if (Active() == Value) return;
  if (Value) {
    // Outside the try block: a handler that throws here leaves the data set closed, with nothing
    // to undo.
    DoBeforeOpen();
    try {
      OpenCursor(false);
    } catch (...) {
      AbandonOpen();
      throw;
    }
    OpenCursorComplete();
  } else {
    // A close the descendant's cancel step makes of its own is the same
    // close: it goes straight on.
    if (!FDestroying && !FDroppingEdit) DoBeforeClose();
    // Closing drops a pending edit, it does not post it. FDroppingEdit marks the time in which the
    // descendant's cancel may itself close the data set; that inner call skips this block and does
    // the closing.
    if ((FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) && !FDroppingEdit) {
      FDroppingEdit = true;
      try {
        DropEdit();
      } catch (...) {
        // Cleared before the rethrow, so that a later close tries to drop the edit again; the data
        // set stays open.
        FDroppingEdit = false;
        // A data set going away has no one left to tell of a failure.
        if (!FDestroying) throw;
      }
      FDroppingEdit = false;
      // The inner close has done all the work, so the cursor is not closed a second time.
      if (ClosedMeanwhile()) return;
    }
    // The links go inactive before CloseCursor frees the buffers they look into.
    SetState(TDataSetState::dsInactive);
    CloseCursor();
    if (!FDestroying) DoAfterClose();
  }
}

// Window reads can leave the cursor on another record than the active one, so it is put back
// before the descendant cancels.
void TDataSet::DropEdit() {
  UpdateCursorPos();
  InternalCancel();
}

// With InfoQuery only the field definitions are read. In state dsOpening the real open is left to
// OpenCursorComplete.
void TDataSet::OpenCursor(bool InfoQuery) {
  if (InfoQuery)
    InternalInitFieldDefs();
  else if (FState != TDataSetState::dsOpening)
    DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  // Asked before InternalOpen, which may create fields itself; afterwards the count could no
  // longer tell whether the fields were there beforehand.
  FDefaultFields = FieldCount() == 0;
  FQuietStepType = Sys::ClassOf(this)->QuietStepType();
  InternalOpen();
  // Set as soon as the cursor is open and before the first records are read: if that read fails,
  // AbandonOpen keeps the data set in browse state.
  FInternalOpenComplete = true;
  UpdateBufferCount();
  // Filling the window cleared the flag in ActivateBuffers, yet the active record is the first
  // one.
  FBOF = true;
}

// An open that failed part-way: a cursor that opened stays open in browse
// state (as the platform leaves it), one that did not is released.
void TDataSet::AbandonOpen() {
  if (FInternalOpenComplete) {
    SetState(TDataSetState::dsBrowse);
  } else {
    SetState(TDataSetState::dsInactive);
    CloseCursor();
  }
}

void TDataSet::OpenCursorComplete() {
  try {
    // Carries out the open that OpenCursor put off.
    if (FState == TDataSetState::dsOpening) DoInternalOpen();
  } catch (...) {
    AbandonOpen();
    throw;
  }
  if (FInternalOpenComplete) {
    SetState(TDataSetState::dsBrowse);
    DoAfterOpen();
    // AfterScroll follows AfterOpen only if there is a record to stand on.
    if (!IsEmpty()) DoAfterScroll();
  } else {
    // The cursor did not open although nothing was thrown: back to inactive, without AfterOpen.
    SetState(TDataSetState::dsInactive);
    CloseCursor();
  }
}

void TDataSet::FreeFieldBuffers() {
  for (TField* f : *FFields) f->FreeBuffers();
}

void TDataSet::CloseCursor() {
  FBlockReadSize = 0;
  FInternalOpenComplete = false;
  FreeFieldBuffers();
  // With the record count at 0, SetBufferCount(0) skips rearranging the window and just frees the
  // buffers. Both come before InternalClose, while the descendant still has its cursor.
  ClearBuffers();
  SetBufferCount(0);
  InternalClose();
  FInternalOpenComplete = false;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  // InternalRefresh starts from the active record, and Resync then rebuilds the window around
  // wherever the cursor ends up.
  UpdateCursorPos();
  InternalRefresh();
  Resync(TResyncMode{});
  DoAfterRefresh();
}

// ============================================================ buffer window

TRecordBuffer TDataSet::Buffers(int Index) const {
  SYS_ASSERT_MSG(Index >= 0 && Index < static_cast<int>(FBuffers.size()), u"Record buffer index out of the window");
  return FBuffers[static_cast<std::size_t>(Index)];
}

// The spare buffer after the last record held, or null while no buffers are allocated.
TRecordBuffer TDataSet::TempBuffer() const {
  if (FRecordCount >= static_cast<int>(FBuffers.size())) return nullptr;
  return FBuffers[static_cast<std::size_t>(FRecordCount)];
}

void TDataSet::SetBufListSize(int Value) {
  const int old = static_cast<int>(FBuffers.size());
  if (Value < old) {
    for (int i = Value; i < old; ++i) FreeRecordBuffer(FBuffers[static_cast<std::size_t>(i)]);
    FBuffers.resize(static_cast<std::size_t>(Value));
  } else {
    // Room is reserved first, so push_back cannot fail and lose a buffer that was just allocated.
    FBuffers.reserve(static_cast<std::size_t>(Value));
    for (int i = old; i < Value; ++i) FBuffers.push_back(AllocRecordBuffer());
  }
}

void TDataSet::SetBufferCount(int Value) {
  if (FBufferCount == Value) return;
  // A link's FFirstRecord is an index into FBuffers, so it must move by as much as the records do.
  auto adjustFirstRecord = [this](int delta) {
    if (delta == 0) return;
    for (TDataLink* l = FFirstDataLink; l; l = l->FNext)
      if (l->Active()) l->FFirstRecord += delta;
  };
  // Shrinking from 10 buffers to 5 with record 7 active and a link starting at 4 gives a delta of
  // 4: records 4 to 8 become 0 to 4, the active one becomes 3 and the link starts at 0.
  if (FBufferCount > Value && FRecordCount > 0) {
    // Keep the records the active record and the links' windows need.
    int delta = FActiveRecord;
    for (TDataLink* l = FFirstDataLink; l; l = l->FNext)
      if (l->Active() && l->FFirstRecord < delta) delta = l->FFirstRecord;
    // The active record takes precedence over the links: with a link starting at 0 instead, delta
    // is raised to 3 and record 7 becomes 4, the last one kept.
    if (FActiveRecord - delta >= Value) delta = FActiveRecord - Value + 1;
    // Buffers change places and are not overwritten, so each is still held once when
    // SetBufListSize frees the surplus.
    for (int i = 0; i < Value && i + delta < static_cast<int>(FBuffers.size()); ++i) MoveBuffer(i + delta, i);
    FActiveRecord -= delta;
    if (FCurrentRecord != -1) {
      FCurrentRecord -= delta;
      // The cursor's record fell out of the window; -1 makes the next SetCurrentRecord position
      // the cursor anew.
      if (FCurrentRecord < 0 || FCurrentRecord >= Value) FCurrentRecord = -1;
    }
    FRecordCount -= delta;
    if (FRecordCount > Value) FRecordCount = Value;
    if (FRecordCount < 0) FRecordCount = 0;
    adjustFirstRecord(-delta);
  }
  // One more than the window, for the spare buffer the next record is read into.
  SetBufListSize(Value > 0 ? Value + 1 : 0);
  FBufferCount = Value;
  if (!FDestroying && Value > 0) {
    // Fills forward first, then backward. Each record read in front raises the indexes, which
    // GetPriorRecord allows for in FActiveRecord and the lambda in the links. A data set being
    // destroyed reads nothing.
    GetNextRecords();
    adjustFirstRecord(GetPriorRecords());
  }
}

// Sets the window to the largest buffer count among the links, at least 1, and rebuilds the FNext
// chain SetBufferCount walks. It has to run after a link or source joins or leaves.
void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  int maxCount = 1;
  FFirstDataLink = nullptr;
  for (auto src = FDataSources.rbegin(); src != FDataSources.rend(); ++src)
    for (auto l = (*src)->FDataLinks.rbegin(); l != (*src)->FDataLinks.rend(); ++l) {
      (*l)->FNext = FFirstDataLink;
      // Going backwards and inserting at the head leaves the chain in the order of the lists.
      FFirstDataLink = *l;
      if ((*l)->FBufferCount > maxCount) maxCount = (*l)->FBufferCount;
    }
  SetBufferCount(maxCount);
}

// An empty window is at both ends at once. The buffers stay allocated for the next fill.
void TDataSet::ClearBuffers() noexcept {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = true;
  FEOF = true;
}

// Assumes that buffer 0 holds the record just read and that the cursor stands on it.
void TDataSet::ActivateBuffers() noexcept {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = false;
  FEOF = false;
}

// The buffer at CurIndex moves to NewIndex, those between shift by one
// towards where it was.
void TDataSet::MoveBuffer(int CurIndex, int NewIndex) noexcept {
  if (CurIndex == NewIndex) return;
  TRecordBuffer* b = FBuffers.data();
  const TRecordBuffer moved = b[CurIndex];
  if (CurIndex < NewIndex)
    for (int i = CurIndex; i < NewIndex; ++i) b[i] = b[i + 1];
  else
    for (int i = CurIndex; i > NewIndex; --i) b[i] = b[i - 1];
  b[NewIndex] = moved;
}

// Puts the descendant's cursor on the record in the given buffer, and makes no call if it is there
// already. A buffer flagged as lying at either end sends the cursor to that end, as there is no
// record to go to.
void TDataSet::SetCurrentRecord(int Index) {
  if (FCurrentRecord == Index) return;
  TRecordBuffer buffer = Buffers(Index);
  switch (GetBookmarkFlag(buffer)) {
    case TBookmarkFlag::bfCurrent:
    case TBookmarkFlag::bfInserted: InternalSetToRecord(buffer); break;
    case TBookmarkFlag::bfBOF: InternalFirst(); break;
    case TBookmarkFlag::bfEOF: InternalLast(); break;
  }
  FCurrentRecord = Index;
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = TGetMode::gmNext;
  if (FRecordCount > 0) {
    // Stepping forward the cursor is mostly on the last record already,
    // and then no call is made.
    if (FCurrentRecord != FRecordCount - 1) SetCurrentRecord(FRecordCount - 1);
    // A record inserted last in the window pushed the one it was inserted
    // before out of it (a full window keeps its count); the cursor, set to
    // the new record, stands on that one, which is the next to read.
    if (FState == TDataSetState::dsInsert && FCurrentRecord == FActiveRecord) {
      const TBookmarkFlag flag = GetBookmarkFlag(ActiveBuffer());
      if (flag == TBookmarkFlag::bfCurrent || flag == TBookmarkFlag::bfInserted) mode = TGetMode::gmCurrent;
    }
  }
  // The record is read into the spare buffer, so a failed read leaves those in the window as they
  // were.
  const bool ok = GetRecord(Buffers(FRecordCount), mode, true) == TGetResult::grOK;
  // With a full window of 5 the new record lies in buffer 5. Moving buffer 0 to 5 shifts it to 4,
  // and the oldest record's buffer becomes the spare.
  if (ok) {
    if (FRecordCount == 0)
      ActivateBuffers();
    else if (FRecordCount < FBufferCount)
      ++FRecordCount;
    else if (FRecordCount == 1)  // a window of one record: it and the spare trade places
      std::swap(FBuffers[0], FBuffers[1]);
    else
      MoveBuffer(0, FRecordCount);
    FCurrentRecord = FRecordCount - 1;
  } else {
    CursorPosChanged();
  }
  return ok;
}

// Reads the record before the window into the spare buffer and turns that to the front.
bool TDataSet::GetPriorRecord() {
  if (FRecordCount > 0) SetCurrentRecord(0);
  const bool ok = GetRecord(Buffers(FRecordCount), TGetMode::gmPrior, true) == TGetResult::grOK;
  if (ok) {
    if (FRecordCount == 0) {
      ActivateBuffers();
    } else {
      MoveBuffer(FRecordCount, 0);
      // While there is room FActiveRecord moves up with its record. In a full window the last
      // record drops out and the index stays, so it now names the record before; MoveBy relies on
      // this.
      if (FRecordCount < FBufferCount) {
        ++FRecordCount;
        ++FActiveRecord;
      }
    }
    FCurrentRecord = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++n;
  return n;
}

// The count tells SetBufferCount how far the links' windows must move.
int TDataSet::GetPriorRecords() {
  int n = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++n;
  return n;
}

// Returning to a bookmark clears FBOF and FEOF in ActivateBuffers. This sets a flag again if it
// was set before and no record lies beyond the active one on that side.
void TDataSet::KeepEnds(bool WasBof, bool WasEof) {
  if (FRecordCount == 0) return;
  auto noneBeyond = [this](TGetMode Mode) {
    // A neighbour inside the window settles the question without a read.
    if (Mode == TGetMode::gmPrior ? FActiveRecord > 0 : FActiveRecord < FRecordCount - 1) return false;
    UpdateCursorPos();
    // The probe reads into the spare buffer, so the window is untouched, but the cursor may have
    // moved.
    const bool none = GetRecord(Buffers(FRecordCount), Mode, false) != TGetResult::grOK;
    CursorPosChanged();
    return none;
  };
  if (WasBof) FBOF = noneBeyond(TGetMode::gmPrior);
  if (WasEof) FEOF = noneBeyond(TGetMode::gmNext);
}

// Reads leave the cursor at an edge of the window; this brings it back to the active record, and
// does nothing when the window is empty.
void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

// Rebuilds the window around the record under the cursor. With rmExact that record must still be
// there; otherwise the next one will do, then the prior one, as after a deletion.
void TDataSet::Resync(TResyncMode Mode) {
  if (Mode.Contains(TResyncModeItem::rmExact)) {
    CursorPosChanged();
    if (GetRecord(Buffers(FRecordCount), TGetMode::gmCurrent, true) != TGetResult::grOK)
      DatabaseError(Msg::SRecordNotFound, Name());
  } else if (GetRecord(Buffers(FRecordCount), TGetMode::gmCurrent, false) != TGetResult::grOK &&
             GetRecord(Buffers(FRecordCount), TGetMode::gmNext, false) != TGetResult::grOK &&
             GetRecord(Buffers(FRecordCount), TGetMode::gmPrior, false) != TGetResult::grOK) {
    // No record near the cursor could be read, so the data set counts as empty.
    ClearBuffers();
    DataEvent(TDataEvent::deDataSetChange, 0);
    return;
  }
  // How many records to put in front: 2 of 5 when centred, otherwise as many as before, so the
  // record keeps its row. Must be worked out before ActivateBuffers sets FActiveRecord to 0.
  int count = Mode.Contains(TResyncModeItem::rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  TryFinally(
      [&] {
        while (count > 0 && GetPriorRecord()) --count;
        // The rest is filled forward. If the data ends early, the last call fills up from the
        // front, so the window is short only when the records run out.
        GetNextRecords();
        GetPriorRecords();
      },
      [&] { DataEvent(TDataEvent::deDataSetChange, 0); });
}

// ================================================================ navigation

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  // Dropping the window first makes the read after InternalFirst start from the cursor and not
  // from the last buffer.
  ClearBuffers();
  TryFinally(
      [&] {
        InternalFirst();
        GetNextRecord();
        GetNextRecords();
      },
      [&] {
        // ActivateBuffers cleared the flag with the first record read. The event goes out even if
        // reading failed, so that the controls drop the old rows.
        FBOF = true;
        DataEvent(TDataEvent::deDataSetChange, 0);
      });
  DoAfterScroll();
}

void TDataSet::Last() {
  // Tested first, so a forward-only data set is refused before a handler runs or the window is
  // lost.
  CheckBiDirectional();
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  TryFinally(
      [&] {
        // The window fills backwards from the end. Each earlier record pushes the last one up an
        // index and FActiveRecord with it: in a window of 5 it ends at 4.
        InternalLast();
        GetPriorRecord();
        GetPriorRecords();
      },
      [&] {
        FEOF = true;
        DataEvent(TDataEvent::deDataSetChange, 0);
      });
  DoAfterScroll();
}

// What MoveBy(1) does on a one-record window in browse state whose cursor
// stands on that record, when no data source watches and no scroll handler
// is set: the browse-mode check and both scroll events then do nothing, so
// only the fetch into the spare buffer and the buffers' trade remain. A
// forward-only reader takes every row through here.
bool TDataSet::StepQuietly() {
  // False means that nothing was touched and the step still has to be made by MoveBy. The exact
  // type is compared, because a class derived further may override something this path leaves out.
  if (FState != TDataSetState::dsBrowse || FEOF || FBufferCount != 1 || FRecordCount != 1 || FActiveRecord != 0 ||
      FCurrentRecord != 0 || !FDataSources.empty() || FEvents.BeforeScroll || FEvents.AfterScroll ||
      !FQuietStepType || typeid(*this) != *FQuietStepType)
    return false;
  FBOF = false;
  // Buffer 1 is the spare of a one-record window. After the swap the record read is in buffer 0,
  // so FCurrentRecord is right as it stands.
  if (GetRecord(FBuffers[1], TGetMode::gmNext, true) == TGetResult::grOK) {
    std::swap(FBuffers[0], FBuffers[1]);
  } else {
    CursorPosChanged();
    FEOF = true;
  }
  return true;
}

// Returns the signed number of steps made: MoveBy(5) from the third record before the end gives 2
// and sets FEOF.
int TDataSet::MoveBy(int Distance) {
  if (Distance < 0) CheckBiDirectional();
  CheckBrowseMode();
  int result = 0;
  DoBeforeScroll();
  // At the end already, nothing moves: BeforeScroll has fired, but neither the scroll event nor
  // AfterScroll follows.
  if ((Distance > 0 && !FEOF) || (Distance < 0 && !FBOF)) {
    FBOF = false;
    FEOF = false;
    int scrollCount = 0;
    TryFinally([&] {
      while (Distance > 0) {
        if (FActiveRecord < FRecordCount - 1) {
          ++FActiveRecord;
        } else {
          // Taken before the read, which may fill the last free place: only a window already full
          // moves its records.
          const int shift = FRecordCount < FBufferCount ? 0 : 1;
          if (GetNextRecord()) {
            // Negative, because going forward each record moves down one index; the links add this
            // to their first record.
            scrollCount -= shift;
            // In a window that grew, the new record lies one further on. In a full one the index
            // already names it.
            if (FActiveRecord < FRecordCount - 1) ++FActiveRecord;
          } else {
            FEOF = true;
            break;
          }
        }
        --Distance;
        ++result;
      }
      while (Distance < 0) {
        if (FActiveRecord > 0) {
          --FActiveRecord;
        } else {
          const int shift = FRecordCount < FBufferCount ? 0 : 1;
          if (GetPriorRecord()) {
            scrollCount += shift;
            if (FActiveRecord > 0) --FActiveRecord;
          } else {
            FBOF = true;
            break;
          }
        }
        ++Distance;
        --result;
      }
    }, [&] { DataEvent(TDataEvent::deDataSetScroll, scrollCount); });
    DoAfterScroll();
  }
  return result;
}

// The base class ignores a record number without an error.
void TDataSet::SetRecNo(int Value) { (void)Value; }

bool TDataSet::FindRecord(bool Restart, bool GoForward) {
  (void)Restart;
  (void)GoForward;
  // The base class has no search of its own and reports nothing found.
  return false;
}

// ================================================================= bookmarks

bool TDataSet::BookmarkAvailable() {
  // A record still being inserted is flagged bfInserted and gets no bookmark, even though the
  // state allows one.
  return (FState == TDataSetState::dsBrowse || FState == TDataSetState::dsEdit ||
          FState == TDataSetState::dsInsert) &&
         !IsEmpty() && GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
  if (!BookmarkAvailable()) return TBookmark();
  TBookmark b(static_cast<std::size_t>(FBookmarkSize));
  GetBookmarkData(ActiveBuffer(), b);
  return b;
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
  // GetBookmark gives an empty bookmark when there is no record to mark; going to it does nothing
  // and fires no event.
  if (Bookmark.IsEmpty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(Bookmark);
  // Raises an error if the record is gone; otherwise it lands in the middle of the window, as far
  // as there are records around it.
  Resync(TResyncMode{TResyncModeItem::rmExact, TResyncModeItem::rmCenter});
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark& Bookmark) {
  (void)Bookmark;
  return false;
}
int TDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  (void)Bookmark1;
  (void)Bookmark2;
  return 0;
}

void TDataSet::GetBookmarkData(TRecordBuffer Buffer, TBookmark& Data) {
  (void)Buffer;
  (void)Data;
}
void TDataSet::SetBookmarkData(TRecordBuffer Buffer, const TBookmark& Data) {
  (void)Buffer;
  (void)Data;
}
TBookmarkFlag TDataSet::GetBookmarkFlag(TRecordBuffer Buffer) {
  (void)Buffer;
  // With this answer SetCurrentRecord goes to a buffer's record through InternalSetToRecord.
  return TBookmarkFlag::bfCurrent;
}
void TDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  (void)Buffer;
  (void)Value;
}

TGetResult TDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  (void)Buffer;
  (void)GetMode;
  (void)DoCheck;
  // Callers take anything but grOK as no record, so a class that does not override this looks
  // empty.
  return TGetResult::grError;
}

void TDataSet::InitRecord(TRecordBuffer Buffer) {
  InternalInitRecord(Buffer);
  ClearCalcFields(Buffer);
  // Flagged last; until the flag changes, BookmarkAvailable answers false for the record.
  SetBookmarkFlag(Buffer, TBookmarkFlag::bfInserted);
}

// ==================================================================== fields

Sys::TClass TDataSet::GetFieldClass(TFieldType FieldType) const { return DefaultFieldClass(FieldType); }
Sys::TClass TDataSet::GetFieldClass(TFieldDef* FieldDef) const { return GetFieldClass(FieldDef->DataType()); }

// On a closed data set the cursor is opened just for the definitions and closed again even on an
// error. The list is marked as updated only if all went well.
void TDataSet::InitFieldDefs() {
  if (IsCursorOpen())
    InternalInitFieldDefs();
  else
    TryFinally([&] { OpenCursor(true); }, [&] { CloseCursor(); });
  FFieldDefs->SetUpdated(true);
}

void TDataSet::InitFieldDefsFromFields() {
  // Definitions that exist already are kept as they are.
  if (FFieldDefs->Count() > 0) return;
  for (TField* f : *FFields)
    if (f->FieldKind() == TFieldKind::fkData || f->FieldKind() == TFieldKind::fkInternalCalc) {
      FFieldDefs->Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
      TFieldDef* def = FFieldDefs->Items(FFieldDefs->Count() - 1);
      def->SetInternalCalcField(f->FieldKind() == TFieldKind::fkInternalCalc);
      // Add takes no precision, so the two decimal field classes hand theirs over separately.
      if (auto* bf = dynamic_cast<TBCDField*>(f)) def->SetPrecision(bf->Precision());
      if (auto* mf = dynamic_cast<TFMTBCDField*>(f)) def->SetPrecision(mf->Precision());
    }
}

void TDataSet::CreateFields() {
  for (int i = 0; i < FFieldDefs->Count(); ++i) {
    TFieldDef* def = FFieldDefs->Items(i);
    // Columns of unknown type get no field, and hidden ones only if HiddenFields asks for them.
    if (def->DataType() != TFieldType::ftUnknown && !(def->Attributes().Contains(TFieldAttribute::faHiddenCol) &&
                                                      !FFieldDefs->HiddenFields()))
      def->CreateField(this);
  }
}

void TDataSet::DestroyFields() {
  while (FFields->Count() > 0) FFields->Fields(FFields->Count() - 1)->Free();
}

void TDataSet::CheckFieldCompatibility(TField* Field, TFieldDef* FieldDef) {
  const TFieldType ft = Field->DataType(), dt = FieldDef->DataType();
  bool ok = ft == dt;
  if (!ok) {
    // Families that share one field class are compatible.
    auto family = [](TFieldType t) -> int {
      // A type outside the families gets a number of its own from 100 up, so it fits no other
      // type: ftString fits ftFixedChar, but not ftInteger.
      switch (t) {
        case TFieldType::ftString:
        case TFieldType::ftFixedChar: return 1;
        case TFieldType::ftWideString:
        case TFieldType::ftFixedWideChar: return 2;
        case TFieldType::ftInteger:
        case TFieldType::ftAutoInc: return 3;
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency: return 4;
        default: return IsBlobFieldType(t) ? 5 : 100 + static_cast<int>(t);
      }
    };
    ok = family(ft) == family(dt);
  }
  if (!ok)
    DatabaseErrorFmt(Msg::SFieldTypeMismatch, Name(), Field->DisplayName(), FieldTypeName(ft), FieldTypeName(dt));
  const bool sized = ft == TFieldType::ftBytes || ft == TFieldType::ftVarBytes;
  // Sizes must agree for the two byte types only; a string field of another size than its column
  // passes.
  if (sized && Field->Size() != FieldDef->Size())
    DatabaseErrorFmt(Msg::SFieldSizeMismatch, Name(), Field->DisplayName(), Field->Size(), FieldDef->Size());
}

// Ties the fields to their definitions and lays out the calculated area of the record buffer.
// Sizes and flags start from zero on each call, unbinding included.
void TDataSet::BindFields(bool Binding) {
  FCalcFieldsSize = 0;
  FInternalCalcFields = false;
  for (TField* f : *FFields) {
    if (Binding) {
      if (f->FieldKind() == TFieldKind::fkData || f->FieldKind() == TFieldKind::fkInternalCalc) {
        const int i = FFieldDefs->IndexOf(f->FieldName());
        if (i < 0) DatabaseErrorFmt(Msg::SFieldNotFound, Name(), f->DisplayName());
        TFieldDef* def = FFieldDefs->Items(i);
        CheckFieldCompatibility(f, def);
        f->FFieldNo = def->FieldNo();
        if (f->FieldKind() == TFieldKind::fkInternalCalc) FInternalCalcFields = true;
      } else {
        // Calculated and lookup fields have no column and get negative numbers: index 0 becomes
        // -1, index 3 becomes -4.
        f->FFieldNo = -1 - f->Index();
        f->FOffset = FCalcFieldsSize;
        // Each field takes one byte besides its data: fields of 8 and 4 bytes lie at offsets 0 and
        // 9 and make 14 in all.
        FCalcFieldsSize += f->DataSize() + 1;
      }
    }
    f->Bind(Binding);
  }
}

std::vector<TField*> TDataSet::GetFieldList(const Sys::String& FieldNames) const {
  std::vector<TField*> list;
  std::u16string_view rest = FieldNames.View();
  while (!rest.empty()) {
    const std::size_t sep = rest.find(u';');
    const Sys::String name = Sys::Trim(Sys::String(rest.substr(0, sep)));
    // Blank names are passed over: "ID; ;Name" gives two fields, in the order written.
    if (!name.IsEmpty()) list.push_back(FieldByName(name));
    if (sep == std::u16string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  return list;
}

Sys::Variant TDataSet::FieldValues(const Sys::String& FieldNames) const {
  const std::vector<TField*> list = GetFieldList(FieldNames);
  // One field gives its bare value; several give an array in the order of the names.
  if (list.size() == 1) return list[0]->AsVariant();
  std::vector<Sys::Variant> values;
  values.reserve(list.size());
  for (TField* f : list) values.push_back(f->AsVariant());
  return Sys::VarArrayOf(std::span<const Sys::Variant>(values));
}

void TDataSet::SetFieldValues(const Sys::String& FieldNames, const Sys::Variant& Value) {
  const std::vector<TField*> list = GetFieldList(FieldNames);
  // An array given for a single field goes the way below, and the field gets its first element.
  if (list.size() == 1 && !Sys::VarIsArray(Value)) {
    list[0]->SetAsVariant(Value);
    return;
  }
  // The array need not start at 0, so elements are counted from its own lower bound.
  const int32_t low = Sys::VarArrayLowBound(Value, 1);
  for (std::size_t i = 0; i < list.size(); ++i)
    list[i]->SetAsVariant(Sys::VarArrayGet(Value, {low + static_cast<int32_t>(i)}));
}

// ================================================================ field data

bool TDataSet::GetFieldData(TField* Field, TValueBuffer& Buffer) {
  (void)Field;
  (void)Buffer;
  return false;
}

bool TDataSet::GetFieldData(TField* Field, TValueBuffer& Buffer, bool NativeFormat) {
  // An empty buffer asks only whether the field has a value, so there is nothing to convert.
  if (NativeFormat || Buffer.IsEmpty()) {
    SYS_ASSERT_MSG(Buffer.IsEmpty() || static_cast<int>(Buffer.size()) >= Field->DataSize(),
                   u"Field buffer smaller than the field's data");
    return GetFieldData(Field, Buffer);
  }
  TValueBuffer native(static_cast<std::size_t>(Field->DataSize()));
  const bool result = GetFieldData(Field, native);
  // Without a value the conversion is skipped, and the caller's buffer stays as it was.
  if (result) DataConvert(Field, native, Buffer, false);
  return result;
}

const Sys::Variant* TDataSet::FieldCell(const TField*) const { return nullptr; }

bool TDataSet::ReadFieldData(TField* Field, void* Dest) {
  // A null Dest asks only whether the field has a value.
  if (!Dest) {
    TValueBuffer none;
    return GetFieldData(Field, none, true);
  }
  TValueBuffer b = Field->SpareBuffer(Field->FReadBuffer);
  const bool result = GetFieldData(Field, b, true);
  // Copied whatever the result, so Dest must have room for the whole buffer, and its content
  // counts only when true is returned.
  std::memcpy(Dest, b.Data(), b.size());
  return result;
}

bool TDataSet::GetFieldData(int FieldNo, TValueBuffer& Buffer) {
  TField* f = FieldByNumber(FieldNo);
  return f ? GetFieldData(f, Buffer) : false;
}

void TDataSet::SetFieldData(TField* Field, TValueBuffer& Buffer) {
  (void)Field;
  (void)Buffer;
}

void TDataSet::SetFieldData(TField* Field, TValueBuffer& Buffer, bool NativeFormat) {
  if (NativeFormat || Buffer.IsEmpty()) {
    SYS_ASSERT_MSG(Buffer.IsEmpty() || static_cast<int>(Buffer.size()) >= Field->DataSize(),
                   u"Field buffer smaller than the field's data");
    SetFieldData(Field, Buffer);
    return;
  }
  // Converted into a buffer of its own, so the caller's data is not changed.
  TValueBuffer native(static_cast<std::size_t>(Field->DataSize()));
  DataConvert(Field, Buffer, native, true);
  SetFieldData(Field, native);
}

// Converts between the form callers use and the stored one. A date-time is a TDateTime double
// outside; stored, a date is a day number, a time the milliseconds of the day, and a date-time the
// milliseconds as a double.
void TDataSet::DataConvert(TField* Field, const TValueBuffer& Source, TValueBuffer& Dest, bool ToNative) {
  auto read = [](const TValueBuffer& b, auto& v) {
    SYS_ASSERT_MSG(b.size() >= sizeof(v), u"Field buffer smaller than the field's data");
    std::memcpy(&v, b.Data(), sizeof(v));
  };
  auto write = [](TValueBuffer& b, const auto& v) {
    SYS_ASSERT_MSG(b.size() >= sizeof(v), u"Field buffer smaller than the field's data");
    std::memcpy(b.Data(), &v, sizeof(v));
  };
  switch (Field->DataType()) {
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime: {
      if (ToNative) {
        double d;
        read(Source, d);
        const Sys::TTimeStamp ts = Sys::DateTimeToTimeStamp(Sys::TDateTime(d));
        if (Field->DataType() == TFieldType::ftDate)
          write(Dest, ts.Date);
        else if (Field->DataType() == TFieldType::ftTime)
          write(Dest, ts.Time);
        else
          write(Dest, static_cast<double>(Sys::TimeStampToMSecs(ts)));
      } else {
        Sys::TTimeStamp ts;
        if (Field->DataType() == TFieldType::ftDate) {
          read(Source, ts.Date);
          ts.Time = 0;
        } else if (Field->DataType() == TFieldType::ftTime) {
          read(Source, ts.Time);
          // DateDelta is the day on which TDateTime counts 0, so a stored time of 6:00 comes back
          // as 0.25, with no days added.
          ts.Date = Sys::DateDelta;
        } else {
          double ms;
          read(Source, ms);
          ts = Sys::MSecsToTimeStamp(static_cast<int64_t>(ms));
        }
        write(Dest, Sys::TimeStampToDateTime(ts).Value());
      }
      return;
    }
    case TFieldType::ftBCD: {
      if (ToNative) {
        Sys::Currency c;
        read(Source, c);
        write(Dest, Sys::CurrToBcd(c));
      } else {
        Sys::TBcd b;
        read(Source, b);
        Sys::Currency c;
        // A BCD number can be larger than Currency holds; that is an error, not a cut value.
        if (!Sys::BcdToCurr(b, c)) DatabaseError(Msg::SBcdOverflow, Name());
        write(Dest, c);
      }
      return;
    }
    default: {
      // The other types look the same in both forms; the smaller buffer sets how much is copied.
      const std::size_t n = std::min(Source.size(), Dest.size());
      if (n) std::memcpy(Dest.Data(), Source.Data(), n);
      return;
    }
  }
}

Sys::Variant TDataSet::GetStateFieldValue(TDataSetState State, TField* Field) {
  if (Field->FieldKind() != TFieldKind::fkData && Field->FieldKind() != TFieldKind::fkInternalCalc)
    return Sys::Null();
  const TDataSetState save = FState;
  // Only the state changes for the read: no event goes out and FModified is kept, unlike with
  // SetTempState.
  FState = State;
  struct Restore {
    TDataSet* D;
    TDataSetState S;
    ~Restore() { D->FState = S; }
  } restore{this, save};
  return Field->AsVariant();
}

void TDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const Sys::Variant& Value) {
  // The temporary state also holds back the controls, so the assignment is not announced to them;
  // the destructor restores it if the assignment throws.
  const TDataSetState save = SetTempState(State);
  struct Restore {
    TDataSet* D;
    TDataSetState S;
    ~Restore() { D->RestoreState(S); }
  } restore{this, save};
  Field->SetAsVariant(Value);
}

Sys::TStream* TDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  (void)Field;
  (void)Mode;
  return nullptr;
}

// ========================================================== calculated fields

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
  if (!HasCalcFields()) return;
  // Values assigned while calculating must not reach the controls, which SetTempState holds back
  // until the restore.
  const TDataSetState save = SetTempState(TDataSetState::dsCalcFields);
  struct Restore {
    TDataSet* D;
    TDataSetState S;
    ~Restore() { D->RestoreState(S); }
  } restore{this, save};
  CalculateFields(Buffer);
}

void TDataSet::CalculateFields(TRecordBuffer Buffer) {
  // Names the buffer the calculation works on, which need not be the active one.
  FCalcBuffer = Buffer;
  // Lookup values come before OnCalcFields, so a handler can build on them. In dsInternalCalc only
  // the handler runs, and nothing is cleared.
  if (FState != TDataSetState::dsInternalCalc) {
    ClearCalcFields(FCalcBuffer);
    for (TField* f : *FFields)
      if (f->FieldKind() == TFieldKind::fkLookup) f->CalcLookupValue();
  }
  DoOnCalcFields();
}

// ============================================================ filter, locate

void TDataSet::SetFiltered(bool Value) { FFiltered = Value; }
// The base class only stores the filter settings; the window is not read again.
void TDataSet::SetFilterText(const Sys::String& Value) { FFilterText = Value; }
void TDataSet::SetFilterOptions(TFilterOptions Value) { FFilterOptions = Value; }
void TDataSet::SetOnFilterRecord(const TFilterRecordEvent& Value) { FOnFilterRecord = Value; }

// Each field must match its key value in turn. With an empty field list the loop does not run, and
// the record matches.
bool TDataSet::RecordMatches(const std::vector<TField*>& Fields, const Sys::Variant& KeyValues,
                             TLocateOptions Options) const {
  for (std::size_t i = 0; i < Fields.size(); ++i) {
    const Sys::Variant key =
        Fields.size() == 1 && !Sys::VarIsArray(KeyValues)
            ? KeyValues
            : Sys::VarArrayGet(KeyValues, {Sys::VarArrayLowBound(KeyValues, 1) + static_cast<int32_t>(i)});
    const Sys::Variant value = Fields[i]->AsVariant();
    // An empty key counts as null, and null matches only null.
    if (key.IsNull() || key.IsEmpty() || value.IsNull()) {
      if (!(value.IsNull() && (key.IsNull() || key.IsEmpty()))) return false;
      continue;
    }
    // A string key makes the comparison textual whatever the field's type: the key "12" matches an
    // integer field holding 12.
    if (Sys::VarIsStr(key) || Fields[i]->DataType() == TFieldType::ftString ||
        Fields[i]->DataType() == TFieldType::ftWideString || Fields[i]->DataType() == TFieldType::ftFixedChar) {
      Sys::String k = key.AsString(), v = value.AsString();
      // The value is cut to the key's length, so the key "Sm" finds "Smith".
      if (Options.Contains(TLocateOption::loPartialKey)) v = Sys::Copy(v, 1, k.Length());
      const bool same = Options.Contains(TLocateOption::loCaseInsensitive) ? Sys::SameText(k, v) : k == v;
      if (!same) return false;
    } else if (!(value == key)) {
      return false;
    }
  }
  return true;
}

// Scans from the first record, with controls disabled and scroll events held back. SyncCursor
// leaves the data set on the record found; without it, or without a match, the starting record
// comes back.
bool TDataSet::LocateRecord(const Sys::String& KeyFields, const Sys::Variant& KeyValues, TLocateOptions Options,
                            bool SyncCursor) {
  CheckBrowseMode();
  // Looked up before anything is disabled, so an error in the names leaves nothing to undo.
  const std::vector<TField*> fields = GetFieldList(KeyFields);
  const TBookmark saved = GetBookmark();
  // Kept because the scan and the way back both overwrite the end flags.
  const bool bof = FBOF, eof = FEOF;
  bool found = false;
  DisableControls();
  FQuietScroll = true;
  try {
    First();
    while (!Eof()) {
      if (RecordMatches(fields, KeyValues, Options)) {
        found = true;
        break;
      }
      Next();
    }
    // Back on the record it started from, as if the scan had not run.
    if (!found || !SyncCursor) {
      if (!saved.IsEmpty()) {
        GotoBookmark(saved);
        KeepEnds(bof, eof);
      } else {
        First();
      }
    }
  } catch (...) {
    // Both must be undone before the error goes on, or the controls would stay disabled and the
    // scroll events silent.
    FQuietScroll = false;
    EnableControls();
    throw;
  }
  FQuietScroll = false;
  EnableControls();
  return found;
}

bool TDataSet::Locate(const Sys::String& KeyFields, const Sys::Variant& KeyValues, TLocateOptions Options) {
  // Fires even if nothing is found; AfterScroll follows only a match. The scan's own scroll events
  // are silenced.
  DoBeforeScroll();
  const bool found = LocateRecord(KeyFields, KeyValues, Options, true);
  if (found) DoAfterScroll();
  return found;
}

Sys::Variant TDataSet::Lookup(const Sys::String& KeyFields, const Sys::Variant& KeyValues,
                              const Sys::String& ResultFields) {
  CheckBrowseMode();
  const std::vector<TField*> fields = GetFieldList(KeyFields);
  const TBookmark saved = GetBookmark();
  const bool bof = FBOF, eof = FEOF;
  Sys::Variant result = Sys::Null();
  DisableControls();
  FQuietScroll = true;
  try {
    for (First(); !Eof(); Next())
      if (RecordMatches(fields, KeyValues, TLocateOptions{})) {
        // Read while the matching record is still active, since the return to the bookmark changes
        // what the fields show. Without a match the result stays null.
        result = FieldValues(ResultFields);
        break;
      }
    // Back on the record it started from, as if the scan had not run.
    if (!saved.IsEmpty()) {
      GotoBookmark(saved);
      KeepEnds(bof, eof);
    }
  } catch (...) {
    FQuietScroll = false;
    EnableControls();
    throw;
  }
  FQuietScroll = false;
  EnableControls();
  return result;
}

// ================================================================== controls

void TDataSet::DisableControls() {
  // Only the outermost call notes the state; nested ones just count.
  if (FDisableCount == 0) {
    FDisableState = FState;
    FEnableEvent = TDataEvent::deDataSetChange;
  }
  ++FDisableCount;
}

void TDataSet::EnableControls() {
  // A call without a matching DisableControls is ignored, so the count cannot fall below 0.
  if (FDisableCount == 0) return;
  if (--FDisableCount == 0) {
    // The held-back events are made up for by at most two: the state if it differs from before,
    // then one change event, which DataEvent may have turned into a layout change.
    if (FDisableState != FState) DataEvent(TDataEvent::deUpdateState, 0);
    if (FDisableState != TDataSetState::dsInactive && FState != TDataSetState::dsInactive)
      DataEvent(FEnableEvent, 0);
  }
}

void TDataSet::SetBlockReadSize(int Value) {
  if (Value > 0 || Value < -1) {
    // The cursor goes to the active record first, so that block reading goes on from there.
    if (FState == TDataSetState::dsBrowse || FState == TDataSetState::dsBlockRead) UpdateCursorPos();
    FBlockReadSize = Value;
    // Set directly, without an event; in this state DataEvent tells the sources nothing.
    if (Active()) FState = TDataSetState::dsBlockRead;
  } else {
    FBlockReadSize = 0;
    if (FState == TDataSetState::dsBlockRead) {
      FState = TDataSetState::dsBrowse;
      // Rebuilds the window around the record block reading stopped at. The values 0 and -1 both
      // lead here.
      Resync(TResyncMode{});
    }
  }
}

// The work of a field change and the sources' notification lie out of
// line, so that the events of every step (scrolling, the browse-mode check)
// pass through a small frame.
void TDataSet::DataEvent(TDataEvent Event, intptr_t Info) {
  // Decided before the work below, so a field handler that disables the controls does not hold
  // back this event.
  const bool notify = !ControlsDisabled() && FState != TDataSetState::dsBlockRead;
  switch (Event) {
    case TDataEvent::deFieldChange: FieldDataChanged(reinterpret_cast<TField*>(Info)); break;
    case TDataEvent::deLayoutChange:
      if (ControlsDisabled()) FEnableEvent = TDataEvent::deLayoutChange;
      break;
    // A close while the controls are disabled frees the fields they hold:
    // enabling them again must make them look their fields up anew.
    case TDataEvent::deUpdateState:
      if (ControlsDisabled() && FState == TDataSetState::dsInactive) FEnableEvent = TDataEvent::deLayoutChange;
      break;
    default: break;
  }
  if (notify && !FDataSources.empty()) NotifyDataSources(Event, Info);
}

void TDataSet::FieldDataChanged(TField* Field) {
  if (Field->FieldKind() == TFieldKind::fkData || Field->FieldKind() == TFieldKind::fkInternalCalc)
    SetModified(true);
  // In dsSetKey the fields hold search values, so neither the calculation nor the field's change
  // handler runs.
  if (FState != TDataSetState::dsSetKey) {
    // Calculated fields follow a data field at once, then the field's
    // own OnChange runs, before the controls hear of it.
    if (Field->FieldKind() == TFieldKind::fkData && FCalcFieldsSize != 0 && FAutoCalcFields && ActiveBuffer())
      CalculateFields(ActiveBuffer());
    Field->Change();
  }
}

void TDataSet::NotifyDataSources(TDataEvent Event, intptr_t Info) {
  // A copy: a source may leave the data set while it is told.
  for (TDataSource* ds : std::vector<TDataSource*>(FDataSources)) ds->DataEvent(Event, Info);
}

void TDataSet::NotifyFieldRemoved(TField* Field) {
  // Both lists are copied, because a link may detach itself while it forgets the field.
  for (TDataSource* ds : std::vector<TDataSource*>(FDataSources))
    for (TDataLink* l : std::vector<TDataLink*>(ds->FDataLinks)) l->FieldRemoved(Field);
}

void TDataSet::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
}

// The counterpart of TDataSource::IsLinkedTo: climbs through the master sources until DataSource
// turns up or the chain ends.
bool TDataSet::IsLinkedTo(const TDataSource* DataSource) const {
  for (const TDataSet* ds = this; ds;) {
    TDataSource* src = ds->GetDataSource();
    if (!src) return false;
    if (src == DataSource) return true;
    ds = src->DataSet();
  }
  return false;
}

void TDataSet::AddDataSource(TDataSource* DataSource) {
  FDataSources.push_back(DataSource);
  // The window is sized for the new source's links before UpdateState makes them active.
  UpdateBufferCount();
  DataSource->UpdateState();
}

void TDataSet::RemoveDataSource(TDataSource* DataSource) {
  std::erase(FDataSources, DataSource);
  // Cleared before UpdateState, which then turns the source and its links inactive; the window is
  // fitted last, to the links that remain.
  DataSource->FDataSet = nullptr;
  DataSource->UpdateState();
  UpdateBufferCount();
}

// ==================================================================== states

void TDataSet::SetState(TDataSetState Value) {
  if (FState == Value) return;
  FState = Value;
  // A change of state starts with nothing modified. Setting the same state again returns earlier
  // and keeps the flag.
  FModified = false;
  DataEvent(TDataEvent::deUpdateState, 0);
}

TDataSetState TDataSet::SetTempState(TDataSetState Value) {
  const TDataSetState old = FState;
  FState = Value;
  // Counts up directly and not through DisableControls, so the state and event noted for
  // EnableControls are not replaced. Each call needs its RestoreState.
  ++FDisableCount;
  FModified = false;
  return old;
}

void TDataSet::RestoreState(TDataSetState Value) {
  FState = Value;
  // Unlike EnableControls this sends no event, even when the count reaches 0.
  --FDisableCount;
  FModified = false;
}

// ==================================================================== events

#define DATA_FIRE(Name) \
  if (FEvents.Name) FEvents.Name(this)
void TDataSet::DoAfterCancel() { DATA_FIRE(AfterCancel); }
void TDataSet::DoAfterClose() { DATA_FIRE(AfterClose); }
void TDataSet::DoAfterDelete() { DATA_FIRE(AfterDelete); }
void TDataSet::DoAfterEdit() { DATA_FIRE(AfterEdit); }
void TDataSet::DoAfterInsert() { DATA_FIRE(AfterInsert); }
void TDataSet::DoAfterOpen() { DATA_FIRE(AfterOpen); }
void TDataSet::DoAfterPost() { DATA_FIRE(AfterPost); }
void TDataSet::DoAfterRefresh() { DATA_FIRE(AfterRefresh); }
void TDataSet::DoAfterScroll() {
  // LocateRecord and Lookup set FQuietScroll, so their steps from record to record fire no scroll
  // handlers.
  if (!FQuietScroll) DATA_FIRE(AfterScroll);
}
void TDataSet::DoBeforeCancel() { DATA_FIRE(BeforeCancel); }
void TDataSet::DoBeforeClose() { DATA_FIRE(BeforeClose); }
void TDataSet::DoBeforeDelete() { DATA_FIRE(BeforeDelete); }
void TDataSet::DoBeforeEdit() { DATA_FIRE(BeforeEdit); }
void TDataSet::DoBeforeInsert() { DATA_FIRE(BeforeInsert); }
void TDataSet::DoBeforeOpen() { DATA_FIRE(BeforeOpen); }
void TDataSet::DoBeforePost() { DATA_FIRE(BeforePost); }
void TDataSet::DoBeforeRefresh() { DATA_FIRE(BeforeRefresh); }
void TDataSet::DoBeforeScroll() {
  if (!FQuietScroll) DATA_FIRE(BeforeScroll);
}
// Not held back by FQuietScroll, since a scan may compare calculated fields.
void TDataSet::DoOnCalcFields() { DATA_FIRE(OnCalcFields); }
void TDataSet::DoOnNewRecord() { DATA_FIRE(OnNewRecord); }
#undef DATA_FIRE

}  // namespace Data
