// A small in-memory data set for the tests of the database layer: rows in a
// vector, reached only through the TDataSet hooks (record buffers, cursor,
// bookmarks, native field data, blob streams, filtering), so that the tests
// prove what the base does with a descendant that overrides just those.
//
// Each row keeps its fixed-size fields in one byte array (a null byte, then
// the field's native data), its Variant fields as Variants and its blobs as
// byte arrays. A bookmark is the row's 8-byte id; a bookmark to a deleted
// row fails an assertion instead of reading freed memory.
#pragma once

#include <cstring>
#include <vector>

#include "Data.DB.Fields.h"
#include "Sys.Streams.h"

namespace TestDb {

using namespace Data;

// Holds its rows in a vector and hands the base class copies of them. GetRecord moves the cursor
// and copies a row into a record buffer, field reads and writes work on that buffer, and
// InternalPost copies it back into the vector. InternalOpen must come first, because it works out
// where each field lies in a row. The state decides which buffer a field read uses: the
// calculation buffer, the filter's probe, the saved old row or the active record.
class TTestDataSet : public TDataSet {
  SYS_CLASS(TTestDataSet, TDataSet)
 public:
  // The name shows up in error messages, as in "Rows: Field 'Nope' not found".
  explicit TTestDataSet(const Sys::String& name = u"Test") { SetName(name); }
  // The components' virtual constructor.
  explicit TTestDataSet(Sys::TComponent* AOwner) : TDataSet(AOwner) { SetName(u"Test"); }
  ~TTestDataSet() override = default;

  bool ReadOnlyData = false;
  // Insert and Append refused with "no inserts" (CanInsert False); the rows
  // stay editable.
  bool NoInserts = false;
  // Counts only buffers made by AllocRecordBuffer; the probes that filtering and FindRecord keep
  // on the stack do not enter into it.
  int LiveBuffers = 0;  // allocated, not yet freed

  // Counts all stored rows, whether or not a filter would accept them.
  int RowCount() const { return static_cast<int>(FRows.size()); }
  // The id of the row under the cursor (the n-th row appended has id n);
  // -1 off the rows.
  int64_t CursorRowId() const {
    // The cursor may stand at -1 or at RowCount(), before the first or after the last row, so both
    // ends are checked before indexing.
    return FCursor >= 0 && FCursor < RowCount() ? FRows[static_cast<std::size_t>(FCursor)].Id : -1;
  }

 protected:
  struct TRow {
    // Stays 0 until the row is stored; InternalPost hands out ids from 1 upward, so 0 matches no
    // stored row.
    int64_t Id = 0;
    std::vector<uint8_t> Data;
    std::vector<Sys::Variant> Variants;
    std::vector<Sys::TBytes> Blobs;
  };
  // What a TRecordBuffer really points to. Row is a full copy, so edits do not reach the stored
  // rows before they are posted.
  struct TRecBuf {
    TRow Row;
    TBookmarkFlag Flag = TBookmarkFlag::bfCurrent;
    // Calculated fields, each a null byte followed by its data, found by the field's own Offset()
    // and not through the layout table.
    std::vector<uint8_t> Calc;
  };
  enum class Kind { Fixed, Variant, Blob };
  struct TLayout {
    Kind K = Kind::Fixed;
    std::size_t Offset = 0;  // of the null byte in Data; index for the others
    // Bytes of native data without the null byte; it stays 0 for variants and blobs.
    std::size_t Size = 0;
  };

  // Valid only for pointers that began as a TRecBuf, from AllocRecordBuffer or from one of the
  // probes.
  static TRecBuf* Rec(TRecordBuffer b) { return reinterpret_cast<TRecBuf*>(b); }

  // Zeroed bytes mean a null byte of 0 for every fixed field, so the row reads as all null. The
  // sizes come from InternalOpen, so a row made earlier would have no room for the fields.
  TRow EmptyRow() const {
    TRow r;
    r.Data.assign(FDataSize, 0);
    r.Variants.resize(FVariantCount);
    r.Blobs.resize(FBlobCount);
    return r;
  }

  // ---- buffers ----
  TRecordBuffer AllocRecordBuffer() override {
    // The buffer holds vectors and Variants, so it has to be created with new and deleted as a
    // TRecBuf; plain memory would skip their constructors and destructors.
    auto* b = new TRecBuf;
    b->Row = EmptyRow();
    b->Calc.assign(static_cast<std::size_t>(CalcFieldsSize()), 0);
    ++LiveBuffers;
    return reinterpret_cast<TRecordBuffer>(b);
  }
  void FreeRecordBuffer(TRecordBuffer& Buffer) override {
    delete Rec(Buffer);
    Buffer = nullptr;
    --LiveBuffers;
  }
  int GetRecordSize() const override { return static_cast<int>(FDataSize); }
  // Replaces the row, its id included, but leaves the bookmark flag and the calculated fields as
  // they are.
  void InternalInitRecord(TRecordBuffer Buffer) override { Rec(Buffer)->Row = EmptyRow(); }
  void ClearCalcFields(TRecordBuffer Buffer) override {
    std::fill(Rec(Buffer)->Calc.begin(), Rec(Buffer)->Calc.end(), uint8_t{0});
  }

  // ---- cursor ----
  bool Accepts(std::size_t i) {
    // Without a filter, or without a handler for it, every row passes.
    if (!Filtered() || !OnFilterRecord()) return true;
    // The handler reads fields of a row that is not the active one, so the row is copied into a
    // temporary buffer. Its calculated fields are zeroed and not computed, so they read as null in
    // the handler.
    TRecBuf probe;
    probe.Row = FRows[i];
    probe.Calc.assign(static_cast<std::size_t>(CalcFieldsSize()), 0);
    // The buffer and the state belong together: in dsFilter, field reads go to FFilterBuffer, so
    // it must be set before the handler runs.
    FFilterBuffer = reinterpret_cast<TRecordBuffer>(&probe);
    const TDataSetState save = SetTempState(TDataSetState::dsFilter);
    bool accept = true;
    try {
      OnFilterRecord()(this, accept);
    } catch (...) {
      // The state is put back before the exception travels on; otherwise the data set would stay
      // in dsFilter.
      RestoreState(save);
      throw;
    }
    RestoreState(save);
    return accept;
  }

  // Moves the cursor first and reads afterwards, skipping rows that the filter refuses. On success
  // the buffer gets a copy of the row, and its calculated fields are computed last because they
  // are derived from that row.
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override {
    const int n = RowCount();
    switch (GetMode) {
      case TGetMode::gmNext:
        do ++FCursor;
        while (FCursor < n && !Accepts(static_cast<std::size_t>(FCursor)));
        if (FCursor >= n) {
          // Parks the cursor just past the rows, so that a following gmPrior finds the last one.
          // With three rows, gmNext from row 2 sets it to 3 and returns grEOF, and gmPrior then
          // gives row 2 again.
          FCursor = n;
          return TGetResult::grEOF;
        }
        break;
      case TGetMode::gmPrior:
        do --FCursor;
        while (FCursor >= 0 && !Accepts(static_cast<std::size_t>(FCursor)));
        if (FCursor < 0) {
          FCursor = -1;
          return TGetResult::grBOF;
        }
        break;
      case TGetMode::gmCurrent:
        // Here the cursor does not move: a row that is gone or refused by the filter is an error,
        // raised as an exception only when DoCheck asks for it.
        if (FCursor < 0 || FCursor >= n || !Accepts(static_cast<std::size_t>(FCursor))) {
          if (DoCheck) DatabaseError(Msg::SRecordNotFound, Name());
          return TGetResult::grError;
        }
        break;
    }
    TRecBuf* b = Rec(Buffer);
    b->Row = FRows[static_cast<std::size_t>(FCursor)];
    b->Flag = TBookmarkFlag::bfCurrent;
    GetCalcFields(Buffer);
    return TGetResult::grOK;
  }

  // Stands before the first row and not on it, because the next gmNext steps forward before it
  // reads. InternalLast mirrors this for gmPrior.
  void InternalFirst() override { FCursor = -1; }
  void InternalLast() override { FCursor = RowCount(); }

  // Searches from the start, since inserts and deletes shift positions while ids stay; gives -1
  // for an id that is not stored.
  int IndexOfId(int64_t id) const {
    for (std::size_t i = 0; i < FRows.size(); ++i)
      if (FRows[i].Id == id) return static_cast<int>(i);
    return -1;
  }
  void InternalGotoBookmark(const TBookmark& Bookmark) override {
    SYS_ASSERT_MSG(Bookmark.size() == sizeof(int64_t), u"Bookmark of another data set");
    int64_t id;
    // The id is copied out because a bookmark's bytes need not be aligned for an int64_t.
    std::memcpy(&id, Bookmark.Data(), sizeof id);
    const int i = IndexOfId(id);
    SYS_ASSERT_MSG(i >= 0, u"Bookmark to a deleted record");
    FCursor = i;
  }
  // Goes by the id in the buffer and not by a remembered position, so it still finds the row after
  // others were inserted or deleted. A buffer whose id is not stored fails the assertion.
  void InternalSetToRecord(TRecordBuffer Buffer) override {
    TBookmark b(sizeof(int64_t));
    GetBookmarkData(Buffer, b);
    InternalGotoBookmark(b);
  }
  // Data must already have room for 8 bytes; it is filled here but not resized.
  void GetBookmarkData(TRecordBuffer Buffer, TBookmark& Data) override {
    std::memcpy(Data.Data(), &Rec(Buffer)->Row.Id, sizeof(int64_t));
  }
  void SetBookmarkData(TRecordBuffer Buffer, const TBookmark& Data) override {
    // Writes the id into the buffer's row. On an insert this lets InternalPost know next to which
    // row the new one goes; a bookmark of another size is ignored.
    if (Data.size() == sizeof(int64_t)) std::memcpy(&Rec(Buffer)->Row.Id, Data.Data(), sizeof(int64_t));
  }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override { return Rec(Buffer)->Flag; }
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override { Rec(Buffer)->Flag = Value; }

 public:
  // Answers for a deleted row with false, where InternalGotoBookmark would fail an assertion.
  bool BookmarkValid(const TBookmark& Bookmark) override {
    if (Bookmark.size() != sizeof(int64_t)) return false;
    int64_t id;
    std::memcpy(&id, Bookmark.Data(), sizeof id);
    return IndexOfId(id) >= 0;
  }
  int CompareBookmarks(const TBookmark& A, const TBookmark& B) override {
    // Two empty bookmarks are equal, and an empty one sorts after one that is not: 1 - 0 is
    // positive.
    if (A.IsEmpty() || B.IsEmpty()) return A.IsEmpty() - B.IsEmpty();
    int64_t a, b;
    std::memcpy(&a, A.Data(), sizeof a);
    std::memcpy(&b, B.Data(), sizeof b);
    return IndexOfId(a) - IndexOfId(b);
  }

 protected:
  // ---- open, close ----
  void InternalOpen() override {
    // The steps build on each other: the definitions first, then the default fields made from
    // them, then the binding, and the layout last because it reads each field's number and data
    // size.
    InitFieldDefsFromFields();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    FLayout.assign(static_cast<std::size_t>(FieldDefs()->Count()), TLayout{});
    FDataSize = 0;
    FVariantCount = 0;
    FBlobCount = 0;
    for (TField* f : *Fields()) {
      // Fields without a positive number have no place in the row; their values live in the Calc
      // bytes.
      if (f->FieldNo() <= 0) continue;
      TLayout& l = FLayout[static_cast<std::size_t>(f->FieldNo() - 1)];
      if (f->IsBlob()) {
        l.K = Kind::Blob;
        l.Offset = FBlobCount++;
      } else if (f->DataType() == TFieldType::ftVariant) {
        l.K = Kind::Variant;
        l.Offset = FVariantCount++;
      } else {
        // Each field takes its null byte plus its data. With data sizes 4, 11 and 21 the offsets
        // are 0, 5 and 17, and the total is 39.
        l.Offset = FDataSize;
        l.Size = static_cast<std::size_t>(f->DataSize());
        FDataSize += 1 + l.Size;
      }
    }
    // Rows outlive a close, so they are fitted to the new sizes. Existing bytes stay where they
    // are and are not moved to other offsets, so old values are found again only if their fields
    // keep their places.
    for (TRow& r : FRows) {
      r.Data.resize(FDataSize);
      r.Variants.resize(FVariantCount);
      r.Blobs.resize(FBlobCount);
    }
    SetBookmarkSize(sizeof(int64_t));
    FCursor = -1;
    FOpen = true;
  }
  // Leaves the rows and the id counter alone, so reopening shows the same rows and gives no id
  // twice.
  void InternalClose() override {
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    FOpen = false;
  }
  bool IsCursorOpen() const override { return FOpen; }

  // ---- editing ----
  bool GetCanModify() const override { return !ReadOnlyData; }
  bool GetCanInsert() const override { return !NoInserts && TDataSet::GetCanInsert(); }
  void CheckCanInsert() override {
    if (NoInserts) DatabaseError(u"no inserts", Name());
  }
  void InternalEdit() override {
    // Keeps the row as it was before the edit; reads in dsOldValue take it until the record is
    // posted or cancelled.
    FOld = Rec(ActiveBuffer())->Row;
    FHasOld = true;
  }
  void InternalInsert() override {
    // A new record has no earlier values, so its old values all read as null.
    FOld = EmptyRow();
    FHasOld = true;
  }
  // The cursor must stand on the row to delete. It keeps its number, which afterwards means the
  // following row, or the end if the last row went.
  void InternalDelete() override { FRows.erase(FRows.begin() + FCursor); }
  void InternalPost() override {
    // Runs first, so that an exception from the base's own work leaves the stored rows untouched.
    TDataSet::InternalPost();
    FHasOld = false;
    TRecBuf* b = Rec(ActiveBuffer());
    if (State() == TDataSetState::dsEdit) {
      // The buffer's row still carries its id, so bookmarks to an edited record stay valid.
      FRows[static_cast<std::size_t>(FCursor)] = b->Row;
      return;
    }
    TRow row = b->Row;
    row.Id = ++FNextId;
    // A new row goes to the end unless the flag says otherwise. The id in the buffer names the row
    // to insert before: with ids 1, 2, 3 and the buffer at 2, the new row 4 lands at index 1 and
    // the order becomes 1, 4, 2, 3.
    int at = RowCount();
    if (b->Flag == TBookmarkFlag::bfBOF)
      at = 0;
    else if (b->Flag == TBookmarkFlag::bfInserted && IndexOfId(b->Row.Id) >= 0)
      at = IndexOfId(b->Row.Id);
    FRows.insert(FRows.begin() + at, std::move(row));
    // Insertion shifts the rows behind it, so the cursor is set to the new row explicitly.
    FCursor = at;
  }
  void InternalCancel() override { FHasOld = false; }
  void InternalRefresh() override {}
  int GetRecordCount() const override { return RowCount(); }
  int GetRecNo() const override {
    TRecordBuffer b = ActiveBuffer();
    if (!b || IsEmpty()) return 0;
    // Counted from 1 over all rows, filtered out or not; an id that is not stored gives -1 + 1 =
    // 0.
    return IndexOfId(Rec(b)->Row.Id) + 1;
  }

  bool FindRecord(bool Restart, bool GoForward) override {
    CheckBrowseMode();
    DoBeforeScroll();
    SetFound(false);
    // The cursor may be away from the active record after the base filled its buffers, so it is
    // brought back before the search steps on from there.
    UpdateCursorPos();
    CursorPosChanged();
    if (GoForward) {
      if (Restart) InternalFirst();
    } else if (Restart) {
      InternalLast();
    }
    // The search reads into a buffer of its own, so the active record is not overwritten while the
    // outcome is open.
    TRecBuf probe;
    probe.Row = EmptyRow();
    probe.Calc.assign(static_cast<std::size_t>(CalcFieldsSize()), 0);
    const TGetResult r =
        GetRecord(reinterpret_cast<TRecordBuffer>(&probe), GoForward ? TGetMode::gmNext : TGetMode::gmPrior, false);
    if (r == TGetResult::grOK) {
      // The buffers are read again around the found row. When nothing is found this is skipped,
      // and the active record stays as it was.
      Resync(TResyncMode{TResyncModeItem::rmExact, TResyncModeItem::rmCenter});
      SetFound(true);
      DoAfterScroll();
    }
    return Found();
  }

  // ---- field data ----
  TRecordBuffer StateBuffer() const {
    // Returns null when the data set has no record, which callers treat as a null field.
    switch (State()) {
      case TDataSetState::dsCalcFields:
      case TDataSetState::dsInternalCalc: return CalcBuffer();
      case TDataSetState::dsFilter: return FFilterBuffer;
      default: return IsEmpty() ? nullptr : ActiveBuffer();
    }
  }
  const TRow* StateRow() const {
    // Only stored fields have old values; calculated ones are read through StateBuffer even in
    // this state.
    if (State() == TDataSetState::dsOldValue && FHasOld) return &FOld;
    TRecordBuffer b = StateBuffer();
    return b ? &Rec(b)->Row : nullptr;
  }

 public:
  // Returns false for a null field. An empty Buffer asks only whether there is a value; otherwise
  // it must have room for the field's DataSize.
  bool GetFieldData(TField* Field, TValueBuffer& Buffer) override {
    if (Field->FieldNo() <= 0) {
      TRecordBuffer b = StateBuffer();
      if (!b) return false;
      const std::vector<uint8_t>& calc = Rec(b)->Calc;
      const std::size_t off = static_cast<std::size_t>(Field->Offset());
      if (!calc[off]) return false;
      if (!Buffer.IsEmpty())
        std::memcpy(Buffer.Data(), calc.data() + off + 1, static_cast<std::size_t>(Field->DataSize()));
      return true;
    }
    const TRow* row = StateRow();
    if (!row) return false;
    const TLayout& l = FLayout[static_cast<std::size_t>(Field->FieldNo() - 1)];
    switch (l.K) {
      // Tells only whether the blob has bytes; the content is read through CreateBlobStream.
      case Kind::Blob: return !row->Blobs[l.Offset].IsEmpty();
      case Kind::Variant: {
        const Sys::Variant& v = row->Variants[l.Offset];
        if (v.IsEmpty() || v.IsNull()) return false;
        // The buffer is raw memory with no Variant in it yet, so one is constructed in place and
        // not assigned.
        if (!Buffer.IsEmpty()) new (Buffer.Data()) Sys::Variant(v);
        return true;
      }
      case Kind::Fixed:
        if (!row->Data[l.Offset]) return false;
        if (!Buffer.IsEmpty()) std::memcpy(Buffer.Data(), row->Data.data() + l.Offset + 1, l.Size);
        return true;
    }
    return false;
  }
  using TDataSet::GetFieldData;

  void SetFieldData(TField* Field, TValueBuffer& Buffer) override {
    const TDataSetState s = State();
    if (s != TDataSetState::dsEdit && s != TDataSetState::dsInsert && s != TDataSetState::dsSetKey &&
        s != TDataSetState::dsCalcFields && s != TDataSetState::dsFilter && s != TDataSetState::dsNewValue &&
        s != TDataSetState::dsInternalCalc)
      DatabaseError(Msg::SNotEditing, Name());
    // While fields are being calculated, the record concerned is the one in CalcBuffer, which need
    // not be the active one.
    TRecordBuffer b = s == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (Field->FieldNo() <= 0) {
      std::vector<uint8_t>& calc = Rec(b)->Calc;
      const std::size_t off = static_cast<std::size_t>(Field->Offset());
      // An empty Buffer clears the field: the null byte becomes 0 and the old data bytes stay
      // behind it unread.
      calc[off] = Buffer.IsEmpty() ? 0 : 1;
      if (!Buffer.IsEmpty()) std::memcpy(calc.data() + off + 1, Buffer.Data(), static_cast<std::size_t>(Field->DataSize()));
    } else {
      if (Field->ReadOnly() && s != TDataSetState::dsSetKey && s != TDataSetState::dsFilter)
        DatabaseErrorFmt(Msg::SFieldReadOnly, Name(), Field->DisplayName());
      // Runs before the row is touched, so a handler that raises leaves the old value in place.
      Field->Validate(Buffer);
      TRow& row = Rec(b)->Row;
      const TLayout& l = FLayout[static_cast<std::size_t>(Field->FieldNo() - 1)];
      switch (l.K) {
        // A write through here can only clear a blob; its new content comes through a blob stream.
        case Kind::Blob: row.Blobs[l.Offset] = Sys::TBytes(); break;
        case Kind::Variant:
          row.Variants[l.Offset] =
              Buffer.IsEmpty() ? Sys::Variant() : *reinterpret_cast<const Sys::Variant*>(Buffer.Data());
          break;
        case Kind::Fixed:
          row.Data[l.Offset] = Buffer.IsEmpty() ? 0 : 1;
          if (!Buffer.IsEmpty()) std::memcpy(row.Data.data() + l.Offset + 1, Buffer.Data(), l.Size);
          break;
      }
    }
    // Reports the change after the value is stored, but not while calculating, filtering or
    // setting a new value.
    if (s != TDataSetState::dsCalcFields && s != TDataSetState::dsFilter && s != TDataSetState::dsNewValue)
      DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(Field));
  }
  using TDataSet::SetFieldData;

  // A stream over the blob of the active record: reads the stored bytes;
  // writes replace them when the stream is freed.
  class TBlobStream : public Sys::TBytesStream {
   public:
    // Works on a copy of the stored bytes, or on nothing for bmWrite, so the record keeps its old
    // blob until the stream is freed.
    TBlobStream(TTestDataSet* ds, TField* field, TBlobStreamMode mode, Sys::TBytes* slot)
        : Sys::TBytesStream(mode == TBlobStreamMode::bmWrite || !slot ? Sys::TBytes() : slot->Copy()),
          FDataSet(ds),
          FField(field),
          FSlot(slot),
          FWrites(mode != TBlobStreamMode::bmRead) {}
    // Writes the whole content back. The event comes last, so that listeners already read the new
    // bytes.
    ~TBlobStream() override {
      if (!FWrites || !FSlot) return;
      const int64_t n = Size();
      *FSlot = n > 0 ? Sys::TBytes(Bytes().Data(), static_cast<std::size_t>(n)) : Sys::TBytes();
      FDataSet->DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(FField));
    }

   private:
    TTestDataSet* FDataSet;
    TField* FField;
    // Points into the row of a record buffer, so the stream must be freed before that buffer is
    // freed or gets another row.
    Sys::TBytes* FSlot;
    bool FWrites;
  };

  // Writing needs a field that is not read-only and a record in edit or insert state; reading
  // works in any state. Without a record the slot stays null, and the stream is then empty and
  // stores nothing. The field must be a blob, since its layout offset is used as an index into
  // Blobs.
  Sys::TStream* CreateBlobStream(TField* Field, TBlobStreamMode Mode) override {
    Sys::TBytes* slot = nullptr;
    if (Mode != TBlobStreamMode::bmRead) {
      if (Field->ReadOnly()) DatabaseErrorFmt(Msg::SFieldReadOnly, Name(), Field->DisplayName());
      if (State() != TDataSetState::dsEdit && State() != TDataSetState::dsInsert)
        DatabaseError(Msg::SNotEditing, Name());
    }
    if (TRecordBuffer b = StateBuffer(); b && Field->FieldNo() > 0)
      slot = &Rec(b)->Row.Blobs[FLayout[static_cast<std::size_t>(Field->FieldNo() - 1)].Offset];
    return new TBlobStream(this, Field, Mode, slot);
  }

 private:
  std::vector<TRow> FRows;
  std::vector<TLayout> FLayout;
  // Meaningful only while FHasOld is set.
  TRow FOld;
  TRecordBuffer FFilterBuffer = nullptr;
  std::size_t FDataSize = 0;
  std::size_t FVariantCount = 0;
  std::size_t FBlobCount = 0;
  // Ranges from -1, before the first row, to RowCount(), after the last.
  int FCursor = -1;
  // Only grows, so the id of a deleted row is not given to a new one and an old bookmark cannot
  // match a different record.
  int64_t FNextId = 0;
  bool FOpen = false;
  bool FHasOld = false;
};

// A data link that writes what it is told into a log.
class TLogLink : public TDataLink {
  SYS_CLASS(TLogLink, TDataLink)
 public:
  // The log is borrowed and must outlive the link; with null only the counters work.
  explicit TLogLink(std::vector<std::string>* log) : FLog(log) {}
  int Changed = 0, Scrolled = 0, Records = 0, EditingChanges = 0, ActiveChanges = 0, Layout = 0, Updates = 0;
  int LastScroll = 0;

 protected:
  void ActiveChanged() override {
    ++ActiveChanges;
    Put("link.Active");
  }
  void DataSetChanged() override {
    ++Changed;
    Put("link.Changed");
  }
  void DataSetScrolled(int Distance) override {
    ++Scrolled;
    LastScroll = Distance;
    Put("link.Scrolled");
  }
  void EditingChanged() override {
    ++EditingChanges;
    Put("link.Editing");
  }
  void LayoutChanged() override {
    ++Layout;
    Put("link.Layout");
  }
  void RecordChanged(TField* Field) override {
    ++Records;
    // A null field is logged without a name, which sets it apart from a change to one field.
    Put(Field ? "link.Record(" + Field->FieldName().ToUtf8() + ")" : "link.Record");
  }
  // Counted but not logged, so it leaves no trace in a log that a test compares.
  void UpdateData() override { ++Updates; }

 private:
  void Put(const std::string& s) {
    if (FLog) FLog->push_back(s);
  }
  std::vector<std::string>* FLog;
};

// Eight employees, as the grid and edit tests type into them: EmpNo 7000 to
// 7007, EName (10 characters) ALLEN to KING, an empty Job (20); open, on the
// first.
inline const char16_t* const kEmployeeNames[] = {u"ALLEN", u"WARD",  u"JONES", u"MARTIN",
                                                 u"BLAKE", u"CLARK", u"SCOTT", u"KING"};
// The caller owns the data set and frees it. AppendRecord posts each row, so the ids run from 1 to
// 8.
inline TTestDataSet* MakeEmployees() {
  auto* rows = Sys::Make<TTestDataSet>(u"Emp");
  rows->FieldDefs()->Add(u"EmpNo", Data::TFieldType::ftInteger);
  rows->FieldDefs()->Add(u"EName", Data::TFieldType::ftString, 10);
  rows->FieldDefs()->Add(u"Job", Data::TFieldType::ftString, 20);
  rows->Open();
  // The bound must match the number of names in kEmployeeNames.
  for (int i = 0; i < 8; ++i)
    rows->AppendRecord(
        {Sys::Variant(int32_t{7000 + i}), Sys::Variant(Sys::String(kEmployeeNames[i])), Sys::Variant(Sys::String())});
  // Appending leaves the last row active, so the cursor is moved back to ALLEN.
  rows->First();
  return rows;
}

}  // namespace TestDb
