// The read-only data set over a driver's buffered answer.
#include "Data.DriverDataSet.h"

#include <algorithm>
#include <cstring>

#include "Data.DB.Fields.h"
#include "Sys.DateUtils.h"
#include "Sys.FmtBcd.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Streams.h"

namespace Data {

namespace {

// Serves a driver's answer as a read-only TDataSet in two modes. Normally the whole answer stays
// in FResult.Rows and a record buffer holds just a row number into it, with FCursor as the
// position. Forward only, FResult.Rows is a queue read from FHead, each row moves into the buffer
// that asked for it, FTaken counts the rows handed out and FLastBuffer points at the buffer
// holding the latest. InternalOpen runs the command and then derives the fields from its columns,
// GetRecord fills buffers, and the field getters find their cell through StateCell and BufferRow.
struct TRecBuf {
  // Zero-based row number, also used as the bookmark. -1 means no row was read yet, and BufferRow
  // then gives no cells.
  int Row = -1;
  TBookmarkFlag Flag = TBookmarkFlag::bfCurrent;
  // Calculated fields only: at each field's offset a flag byte, zero for null, followed by the
  // value.
  std::vector<uint8_t> Calc;
  // Unidirectional: the row's cells.
  TDriverRow Cells;
};

// Valid only for buffers made by AllocRecordBuffer, since the handle is simply the TRecBuf pointer
// under another type.
TRecBuf* Rec(TRecordBuffer b) { return reinterpret_cast<TRecBuf*>(b); }

bool IsCharacterType(TFieldType t) {
  return t == TFieldType::ftString || t == TFieldType::ftWideString || t == TFieldType::ftFixedChar ||
         t == TFieldType::ftFixedWideChar;
}

// The longest values fixed-size fields take; ftVarBytes counts in 16 bits.
constexpr std::size_t kMaxFixedBytes = 65533;
constexpr std::size_t kMaxFixedChars = 32767;

// Copies the raw bytes of v without checking the room, so b must hold at least sizeof(T) bytes.
template <class T>
void Put(TValueBuffer& b, T v) {
  std::memcpy(b.Data(), &v, sizeof v);
}

}  // namespace

TDriverDataSet::TDriverDataSet(TComponent* AOwner) : TDataSet(AOwner) {}
TDriverDataSet::~TDriverDataSet() = default;

TRecordBuffer TDriverDataSet::AllocRecordBuffer() {
  auto* b = new TRecBuf;
  // The area is sized once, from CalcFieldsSize at this moment; GetFieldData checks a field's
  // offset against this length.
  b->Calc.assign(static_cast<std::size_t>(CalcFieldsSize()), 0);
  return reinterpret_cast<TRecordBuffer>(b);
}

void TDriverDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  // GetRecord and InternalFirst read through FLastBuffer, so it must not outlive the buffer it
  // points to.
  if (FLastBuffer == Buffer) FLastBuffer = nullptr;
  delete Rec(Buffer);
  Buffer = nullptr;
}

void TDriverDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  // Zeroed flag bytes make each calculated field read as null until a value is stored, so nothing
  // is left over from the buffer's previous record.
  std::fill(Rec(Buffer)->Calc.begin(), Rec(Buffer)->Calc.end(), uint8_t{0});
}

void TDriverDataSet::SetUniDirectional(bool Value) {
  // The mode decides whether cells live in the buffer or in FResult.Rows, so it can't change while
  // buffers are in use.
  CheckInactive();
  TDataSet::SetUniDirectional(Value);
}

// The base has no rows beyond the buffered answer, so TakeRow reports the end once the queue is
// empty.
bool TDriverDataSet::FetchRow(TDriverRow&) { return false; }

// Inline: GetRecord takes every forward-only row through here.
inline bool TDriverDataSet::TakeRow(TDriverRow& Row) {
  if (FHead < FResult.Rows.size()) {
    // Swapping avoids copying the cells. The buffer's old cells land in a slot that FHead then
    // steps over, and the slots are released together once the queue is used up.
    Row.swap(FResult.Rows[FHead]);
    if (++FHead == FResult.Rows.size()) {
      FResult.Rows.clear();
      FHead = 0;
    }
    return true;
  }
  return FetchRow(Row);
}

// Appends the rows the driver still has behind those already queued, so the order is kept. All of
// them then sit in memory until they are taken.
void TDriverDataSet::ReadAhead() {
  TDriverRow row;
  while (FetchRow(row)) FResult.Rows.push_back(std::move(row));
}

TGetResult TDriverDataSet::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  if (IsUniDirectional()) {
    TRecBuf* b = Rec(Buffer);
    switch (GetMode) {
      case TGetMode::gmNext:
        if (!TakeRow(b->Cells)) return TGetResult::grEOF;
        // FTaken before the increment is the zero-based number of this row: the first row taken
        // gets 0 and leaves FTaken at 1.
        FCursor = FTaken++;
        break;
      case TGetMode::gmPrior:
        // Nothing lies before the first row; a row passed is gone.
        if (FTaken == 0) return TGetResult::grBOF;
        CheckBiDirectional();
        return TGetResult::grError;
      case TGetMode::gmCurrent: {
        TRecBuf* last = FLastBuffer ? Rec(FLastBuffer) : nullptr;
        // Only the latest row can be read again, and only while its buffer still carries that
        // row's number.
        if (!last || FTaken == 0 || last->Row != FTaken - 1) {
          if (DoCheck) DatabaseError(Msg::SRecordNotFound, Name());
          return TGetResult::grError;
        }
        // The cells are copied rather than swapped, because the other buffer may still be showing
        // the row.
        if (last != b) b->Cells = last->Cells;
        FCursor = FTaken - 1;
        break;
      }
    }
    b->Row = FCursor;
    b->Flag = TBookmarkFlag::bfCurrent;
    FLastBuffer = Buffer;
    // Without calculated fields the calculation area is empty: nothing to
    // clear or compute.
    if (HasCalcFields()) {
      ClearCalcFields(Buffer);
      GetCalcFields(Buffer);
    }
    return TGetResult::grOK;
  }
  const int n = static_cast<int>(FResult.Rows.size());
  switch (GetMode) {
    case TGetMode::gmNext:
      // The cursor stops one past the end instead of running on. With 3 rows, gmNext from 2 gives
      // 3 and grEOF, and a following gmPrior returns to row 2. gmPrior stops at -1 in the same
      // way.
      if (++FCursor >= n) {
        FCursor = n;
        return TGetResult::grEOF;
      }
      break;
    case TGetMode::gmPrior:
      if (--FCursor < 0) {
        FCursor = -1;
        return TGetResult::grBOF;
      }
      break;
    case TGetMode::gmCurrent:
      if (FCursor < 0 || FCursor >= n) {
        if (DoCheck) DatabaseError(Msg::SRecordNotFound, Name());
        return TGetResult::grError;
      }
      break;
  }
  TRecBuf* b = Rec(Buffer);
  b->Row = FCursor;
  b->Flag = TBookmarkFlag::bfCurrent;
  ClearCalcFields(Buffer);
  GetCalcFields(Buffer);
  return TGetResult::grOK;
}

void TDriverDataSet::GetBookmarkData(TRecordBuffer Buffer, TBookmark& Data) {
  std::memcpy(Data.Data(), &Rec(Buffer)->Row, sizeof(int));
}

void TDriverDataSet::SetBookmarkData(TRecordBuffer Buffer, const TBookmark& Data) {
  // A bookmark of another size is ignored and the buffer keeps its row number.
  if (Data.size() == sizeof(int)) std::memcpy(&Rec(Buffer)->Row, Data.Data(), sizeof(int));
}

TBookmarkFlag TDriverDataSet::GetBookmarkFlag(TRecordBuffer Buffer) { return Rec(Buffer)->Flag; }
void TDriverDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) { Rec(Buffer)->Flag = Value; }

void TDriverDataSet::InternalFirst() {
  // Tested before the general case so that a First right after opening doesn't run the command
  // twice.
  if (IsUniDirectional() && FTaken == 1 && FLastBuffer && Rec(FLastBuffer)->Row == 0) {
    // Still on the first row (First right after the open): it is read again
    // from its buffer.
    FResult.Rows.insert(FResult.Rows.begin() + static_cast<std::ptrdiff_t>(FHead),
                        Rec(FLastBuffer)->Cells);
    // The copy went in at FHead, ahead of the unread rows, so the next gmNext takes it and numbers
    // it 0 again.
    FTaken = 0;
  } else if (IsUniDirectional() && FTaken > 0) {
    // The rows passed are gone: the command runs again from its first row.
    FResult.Clear();
    // The queue position, the count and the last buffer all describe the old answer, so they are
    // reset before the command refills FResult.
    FHead = 0;
    FTaken = 0;
    FLastBuffer = nullptr;
    InternalExecute();
  }
  FCursor = -1;
}

void TDriverDataSet::InternalLast() {
  CheckBiDirectional();
  // One past the last row, so that the next gmPrior lands on the last one; InternalFirst uses -1
  // for the same reason with gmNext.
  FCursor = static_cast<int>(FResult.Rows.size());
}
void TDriverDataSet::InternalSetToRecord(TRecordBuffer Buffer) { FCursor = Rec(Buffer)->Row; }

void TDriverDataSet::InternalGotoBookmark(const TBookmark& Bookmark) {
  SYS_ASSERT_MSG(BookmarkValid(Bookmark), u"Bookmark of another data set");
  std::memcpy(&FCursor, Bookmark.Data(), sizeof(int));
}

bool TDriverDataSet::BookmarkValid(const TBookmark& Bookmark) {
  if (Bookmark.size() != sizeof(int)) return false;
  int row;
  std::memcpy(&row, Bookmark.Data(), sizeof row);
  // Forward only, the current row is the one still at hand.
  if (IsUniDirectional()) return FTaken > 0 && row == FTaken - 1;
  return row >= 0 && row < static_cast<int>(FResult.Rows.size());
}

int TDriverDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  // An empty bookmark sorts after a filled one, and two empty ones are equal. Filled bookmarks
  // must hold an int, and compare by row number.
  if (Bookmark1.IsEmpty() || Bookmark2.IsEmpty()) return Bookmark1.IsEmpty() - Bookmark2.IsEmpty();
  int a, b;
  std::memcpy(&a, Bookmark1.Data(), sizeof a);
  std::memcpy(&b, Bookmark2.Data(), sizeof b);
  return (a > b) - (a < b);
}

// Builds one field definition per column. Byte columns, and character columns unless forward only
// with a declared size, are measured over the rows: declared 20 with a longest text of 35 gives
// 35.
void TDriverDataSet::InternalInitFieldDefs() {
  FieldDefs()->Clear();
  for (std::size_t c = 0; c < FResult.Columns.size(); ++c) {
    TDriverColumn& col = FResult.Columns[c];
    // A value longer than a fixed-size field can hold makes the column a
    // blob or memo, so nothing is cut. Only character and byte columns are
    // sized by their values, in one pass over the rows.
    const bool bytesType = col.FieldType == TFieldType::ftBytes || col.FieldType == TFieldType::ftVarBytes;
    const bool charType = IsCharacterType(col.FieldType);
    std::size_t longestText = 0, longestBytes = 0;
    // Forward only, a character column's declared size stands (the text
    // getters read the cells whole, see FieldCell); a byte column, or
    // a character column without a declared size, needs every row to size
    // it, read ahead here.
    const bool byValues = bytesType || (charType && !(IsUniDirectional() && col.Size > 0));
    if (IsUniDirectional() && byValues) ReadAhead();
    if (byValues) {
      for (const TDriverRow& row : FResult.Rows) {
        // The cell is indexed without a bounds check, so each row must have a cell for each
        // column.
        if (Sys::VarIsArray(row[c]))
          longestBytes = std::max<std::size_t>(longestBytes, Sys::VarArrayToBytes(row[c]).size());
        else if (Sys::VarIsStr(row[c]))
          longestText = std::max<std::size_t>(longestText, Sys::VarToStr(row[c]).size());
      }
    }
    const std::size_t longest =
        std::max({longestText, longestBytes, static_cast<std::size_t>(std::max(col.Size, 0))});
    // The type changes before the size is chosen below, so a column turned into a blob or memo
    // gets size 0. A text of 32768 characters is the first to become ftWideMemo.
    if (bytesType && longest > kMaxFixedBytes) col.FieldType = TFieldType::ftBlob;
    if (charType && longest > kMaxFixedChars) col.FieldType = TFieldType::ftWideMemo;
    int size = 0;
    if (IsCharacterType(col.FieldType)) {
      size = std::max({col.Size, static_cast<int>(longestText), 1});
    } else if (col.FieldType == TFieldType::ftFMTBcd || col.FieldType == TFieldType::ftBCD) {
      size = col.Scale;
    } else if (col.FieldType == TFieldType::ftBytes || col.FieldType == TFieldType::ftVarBytes) {
      size = std::max({col.Size, static_cast<int>(longestBytes), 1});
    } else if (col.FieldType == TFieldType::ftGuid) {
      size = 38;
    }
    // Columns without a name are numbered from 1, so a nameless third column becomes COLUMN3.
    Sys::String name = col.Name.Length() ? col.Name : Sys::String(u"COLUMN") + Sys::IntToStr(int64_t(c + 1));
    FieldDefs()->Add(name, col.FieldType, size, false);
    if (col.FieldType == TFieldType::ftFMTBcd || col.FieldType == TFieldType::ftBCD)
      FieldDefs()->Items(static_cast<int>(c))->SetPrecision(col.Precision > 0 ? col.Precision : 64);
  }
}

void TDriverDataSet::InternalOpen() {
  // The order matters: the definitions come from the columns and rows of the answer, the default
  // fields from the definitions, and binding needs the fields to exist.
  InternalExecute();
  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  SetBookmarkSize(sizeof(int));
  FCursor = -1;
  FOpen = true;
}

void TDriverDataSet::InternalClose() {
  // Fields are unbound before the default ones are destroyed, the reverse of InternalOpen.
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FOpen = false;
  FCursor = -1;
  FResult.Clear();
  FHead = 0;
  FTaken = 0;
  FLastBuffer = nullptr;
}

int TDriverDataSet::GetRecordCount() const {
  if (!IsUniDirectional()) return static_cast<int>(FResult.Rows.size());
  // The rows taken and those still to come, read ahead for the count.
  auto* self = const_cast<TDriverDataSet*>(this);
  if (FOpen) self->ReadAhead();
  // Slots before FHead are already counted in FTaken. With 5 rows and 2 taken, 2 + (5 - 2) gives
  // 5.
  return FTaken + static_cast<int>(FResult.Rows.size() - FHead);
}

int TDriverDataSet::GetRecNo() const {
  TRecordBuffer b = ActiveBuffer();
  if (!b || IsEmpty()) return 0;
  return Rec(b)->Row + 1;
}

void TDriverDataSet::SetRecNo(int Value) {
  CheckBrowseMode();
  if (IsUniDirectional()) {
    // Forward only, setting the current number is accepted as no move; any other number is left to
    // CheckBiDirectional.
    if (Value != GetRecNo()) CheckBiDirectional();
    return;
  }
  // Numbers outside 1 to the row count are ignored silently, as is the current one, so no scroll
  // events fire.
  if (Value < 1 || Value > static_cast<int>(FResult.Rows.size()) || Value == GetRecNo()) return;
  DoBeforeScroll();
  // The cursor has to be in place before Resync, which refills the buffers around it.
  FCursor = Value - 1;
  Resync(TResyncMode{});
  DoAfterScroll();
}

// Inline: every cell read comes through here.
inline const TDriverRow* TDriverDataSet::BufferRow(TRecordBuffer B) const noexcept {
  // The pointer returned refers into the buffer or FResult.Rows, so it holds only until that
  // buffer is refilled or the rows change.
  const int row = Rec(B)->Row;
  if (row < 0) return nullptr;
  if (IsUniDirectional()) return &Rec(B)->Cells;
  if (row >= static_cast<int>(FResult.Rows.size())) return nullptr;
  return &FResult.Rows[static_cast<std::size_t>(row)];
}

// Inline: every field read of the providers comes through here.
inline const Sys::Variant* TDriverDataSet::StateCell(const TField* Field) const {
  const TDataSetState state = State();
  // While calculated fields are being computed, the record in question is in CalcBuffer and need
  // not be the active one.
  TRecordBuffer b = state == TDataSetState::dsCalcFields || state == TDataSetState::dsInternalCalc
                        ? CalcBuffer()
                        : (IsEmpty() ? nullptr : ActiveBuffer());
  const int fieldNo = Field->FieldNo();
  if (!b || fieldNo <= 0) return nullptr;
  const TDriverRow* cells = BufferRow(b);
  // Field numbers start at 1 and cells at 0. A row with fewer cells than the field expects gives
  // nullptr, which reads as null.
  const auto c = static_cast<std::size_t>(fieldNo - 1);
  return cells && c < cells->size() ? &(*cells)[c] : nullptr;
}

// Hands out the whole current row at once, in browse state only. In every other case the result is
// nullptr and Count is 0.
inline const Sys::Variant* TDriverDataSet::BrowseCells(std::size_t& Count) const noexcept {
  Count = 0;
  if (State() != TDataSetState::dsBrowse || IsEmpty()) return nullptr;
  TRecordBuffer b = ActiveBuffer();
  if (!b) return nullptr;
  const TDriverRow* cells = BufferRow(b);
  if (!cells) return nullptr;
  Count = cells->size();
  return cells->data();
}

const Sys::Variant* TRowCells::BrowseCells(std::size_t& Count) const noexcept { return FOwner->BrowseCells(Count); }

// Data fields read their row's cell; calculated fields keep GetFieldData.
const Sys::Variant* TDriverDataSet::FieldCell(const TField* Field) const {
  return Field->FieldNo() > 0 ? StateCell(Field) : nullptr;
}

bool TDriverDataSet::GetFieldData(TField* Field, TValueBuffer& Buffer) {
  using enum TFieldType;
  if (Field->FieldNo() <= 0) {
    TRecordBuffer b = State() == TDataSetState::dsCalcFields ? CalcBuffer() : (IsEmpty() ? nullptr : ActiveBuffer());
    if (!b) return false;
    const std::vector<uint8_t>& calc = Rec(b)->Calc;
    const std::size_t off = static_cast<std::size_t>(Field->Offset());
    // A zero flag byte means null; otherwise the value starts one byte further. For offset 10 the
    // flag is at 10 and the value from 11.
    if (off >= calc.size() || !calc[off]) return false;
    if (!Buffer.IsEmpty())
      std::memcpy(Buffer.Data(), calc.data() + off + 1, static_cast<std::size_t>(Field->DataSize()));
    return true;
  }
  const Sys::Variant* cell = StateCell(Field);
  if (!cell || cell->IsNull() || cell->IsEmpty()) return false;
  // An empty buffer only asks whether the field has a value, so no conversion is done.
  if (Buffer.IsEmpty()) return true;
  const Sys::Variant& v = *cell;
  // Clearing first supplies the terminator after text and zeros behind values shorter than the
  // buffer.
  std::memset(Buffer.Data(), 0, Buffer.size());
  switch (Field->DataType()) {
    case ftSmallint: Put(Buffer, v.AsSmallInt()); break;
    case ftShortint: Put(Buffer, v.AsShortInt()); break;
    case ftByte: Put(Buffer, v.AsByte()); break;
    case ftWord: Put(Buffer, v.AsWord()); break;
    case ftInteger: case ftAutoInc: Put(Buffer, v.AsInteger()); break;
    case ftLongWord: Put(Buffer, v.AsLongWord()); break;
    case ftLargeint: Put(Buffer, v.AsInt64()); break;
    case ftBoolean: Put(Buffer, static_cast<int16_t>(v.AsBoolean() ? -1 : 0)); break;  // WordBool
    case ftFloat: case ftCurrency: Put(Buffer, v.AsDouble()); break;
    case ftSingle: Put(Buffer, v.AsSingle()); break;
    case ftExtended: {
      const Sys::Extended x = v.AsExtended();
      // Extended can take more than ten bytes in memory because of padding, so the copy is limited
      // to ten and to the buffer.
      std::memcpy(Buffer.Data(), &x, std::min<std::size_t>(10, Buffer.size()));
      break;
    }
    case ftBCD: case ftFMTBcd: Put(Buffer, Sys::VarToBcd(v)); break;
    case ftTimeStamp: case ftOraTimeStamp: Put(Buffer, Sys::VarToSQLTimeStamp(v)); break;
    case ftDate: case ftTime: case ftDateTime: {
      const double dt = Sys::VarIsSQLTimeStamp(v) ? double(Sys::SQLTimeStampToDateTime(Sys::VarToSQLTimeStamp(v)))
                                                  : double(v.AsDateTime());
      // The date is passed as a double through DataConvert, which turns it into the form the
      // field's type stores.
      TValueBuffer value(sizeof(double));
      Put(value, dt);
      DataConvert(Field, value, Buffer, true);
      break;
    }
    case ftWideString: case ftFixedWideChar: {
      const Sys::String s = Sys::VarToStr(v);
      // One character is kept free for the terminator: a 42-byte buffer takes at most 42 / 2 - 1 =
      // 20 characters, and longer text is cut.
      const std::size_t n = std::min<std::size_t>(s.size(), Buffer.size() / 2 - 1);
      std::memcpy(Buffer.Data(), s.c_str(), n * sizeof(char16_t));
      break;
    }
    case ftBytes: case ftVarBytes: {
      const Sys::TBytes bytes = Sys::VarArrayToBytes(v);
      // ftVarBytes puts a 16-bit length before the data: 5 bytes store the count 5 and then the
      // data from offset 2. ftBytes has no length.
      const std::size_t head = Field->DataType() == ftVarBytes ? 2 : 0;
      const uint16_t n = static_cast<uint16_t>(std::min<std::size_t>(bytes.size(), Buffer.size() - head));
      if (head) Put(Buffer, n);
      if (n) std::memcpy(Buffer.Data() + head, bytes.Data(), n);
      break;
    }
    default: {  // ANSI text: ftString, ftFixedChar, ftGuid
      const Sys::AnsiString s = v.AsAnsiString();
      const std::size_t n = std::min<std::size_t>(s.size(), Buffer.size() - 1);
      std::memcpy(Buffer.Data(), s.c_str(), n);
      break;
    }
  }
  return true;
}

// Returns a new stream over the cell's bytes, which the caller must free. A null or absent cell
// gives an empty stream, not nullptr.
Sys::TStream* TDriverDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  if (Mode != TBlobStreamMode::bmRead) DatabaseError(Msg::SDataSetReadOnly, Name());
  const Sys::Variant* cell = StateCell(Field);
  Sys::TBytes bytes;
  if (cell && !cell->IsNull() && !cell->IsEmpty()) {
    // Arrays are tested first, so binary data passes through without text conversion whatever the
    // field type.
    if (Sys::VarIsArray(*cell)) {
      bytes = Sys::VarArrayToBytes(*cell);
    } else if (Field->DataType() == TFieldType::ftWideMemo) {
      const Sys::String s = Sys::VarToStr(*cell);
      // The length is in bytes and leaves out the terminator, so "abc" gives 6 bytes.
      bytes = Sys::TBytes(reinterpret_cast<const uint8_t*>(s.c_str()), s.size() * sizeof(char16_t));
    } else {
      const Sys::AnsiString s = cell->AsAnsiString();
      bytes = Sys::TBytes(reinterpret_cast<const uint8_t*>(s.c_str()), s.size());
    }
  }
  return new Sys::TBytesStream(bytes);
}

}  // namespace Data
