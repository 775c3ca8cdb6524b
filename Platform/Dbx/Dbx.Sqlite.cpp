// The built-in SQLite driver: statements, bound values and whole results.
#include "Dbx.Sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <string>
#include <thread>

#include "Sys.Format.h"

namespace Dbx {

namespace {

[[noreturn]] void RaiseSqlite(sqlite3* db, int rc) {
  const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw ESqliteError(Sys::Utf8ToString(text ? text : "SQLite error"));
}

// Frees a prepared statement however its scope ends.
struct TStatement {
  sqlite3_stmt* Handle = nullptr;
  ~TStatement() { sqlite3_finalize(Handle); }
};

// Texts up to this length are narrowed into a parameter's scratch buffer;
// longer ones are bound as UTF-16 where they lie, so that one long text does
// not keep a large buffer for the connection's life.
constexpr std::size_t MaxNarrowedText = 4096;

// Narrows a plain-ASCII text of at most MaxNarrowedText units into Out (its
// buffer reused); false for any other text, whose narrowed units Out then
// holds in vain. One pass copies and tests: most texts bound are ASCII.
bool NarrowAscii(const char16_t* Text, std::size_t Length, std::string& Out) {
  if (Length > MaxNarrowedText) return false;
  Out.resize(Length);
  char* out = Out.data();
  char16_t any = 0;
  for (std::size_t i = 0; i < Length; ++i) {
    any |= Text[i];
    out[i] = static_cast<char>(Text[i]);
  }
  return any < 0x80;
}

// Binds v to the parameter. Held: the caller keeps v alive and unchanged
// until the statement is reset (and binds anew before it steps again), so a
// text is bound where it lies instead of being copied: narrowed into Scratch
// (kept as long) when it is short plain ASCII, which is what SQLite would
// have converted it to, else as the Variant holds it.
void BindValue(sqlite3* db, sqlite3_stmt* stmt, int index, const Sys::Variant& v, bool Held, std::string* Scratch) {
  const Sys::TVarData& d = v.Data();
  const Sys::TVarType t = v.VType();
  int rc;
  switch (t) {
    case Sys::varEmpty:
    case Sys::varNull: rc = sqlite3_bind_null(stmt, index); break;
    case Sys::varInteger: rc = sqlite3_bind_int64(stmt, index, d.VInteger); break;
    case Sys::varInt64: rc = sqlite3_bind_int64(stmt, index, d.VInt64); break;
    case Sys::varSmallint: rc = sqlite3_bind_int64(stmt, index, d.VSmallInt); break;
    case Sys::varDouble: rc = sqlite3_bind_double(stmt, index, d.VDouble); break;
    case Sys::varSingle: rc = sqlite3_bind_double(stmt, index, d.VSingle); break;
    case Sys::varUInt64:
      // SQLite's integers are signed: an unsigned value above their range is
      // kept exactly as its two's complement, which a UINT64 column reads
      // back unsigned (a double would round it).
      rc = sqlite3_bind_int64(stmt, index, static_cast<int64_t>(d.VUInt64));
      break;
    case Sys::varUString:
      if (Held && d.VUString) {
        const auto* text = static_cast<const char16_t*>(d.VUString);
        const auto length = static_cast<std::size_t>(Sys::Detail::HeaderOf(d.VUString)->Length);
        if (Scratch && NarrowAscii(text, length, *Scratch))
          rc = sqlite3_bind_text(stmt, index, Scratch->data(), static_cast<int>(length), SQLITE_STATIC);
        else
          rc = sqlite3_bind_text16(stmt, index, text, static_cast<int>(length * sizeof(char16_t)), SQLITE_STATIC);
        break;
      }
      [[fallthrough]];
    default:
      if (t == (Sys::varArray | Sys::varByte)) {
        const Sys::TBytes bytes = Sys::VarArrayToBytes(v);
        rc = sqlite3_bind_blob64(stmt, index, bytes.Data() ? bytes.Data() : reinterpret_cast<const uint8_t*>(""),
                                 bytes.size(), SQLITE_TRANSIENT);
      } else if (Sys::VarIsOrdinal(v)) {
        rc = sqlite3_bind_int64(stmt, index, t == Sys::varBoolean ? (v.AsBoolean() ? 1 : 0) : v.AsInt64());
      } else {
        const Sys::String s = Sys::VarToStr(v);
        rc = sqlite3_bind_text16(stmt, index, s.c_str(), static_cast<int>(s.size() * sizeof(char16_t)),
                                 SQLITE_TRANSIENT);
      }
  }
  if (rc != SQLITE_OK) RaiseSqlite(db, rc);
}

// Whether the column is declared UINT64: its integers are unsigned, those
// above the signed range stored as their two's complement.
bool IsUnsignedColumn(sqlite3_stmt* stmt, int col) {
  const char* decl = sqlite3_column_decltype(stmt, col);
  return decl && sqlite3_stricmp(decl, "UINT64") == 0;
}

// Eight bytes at a time: the high bit of every byte is tested at once. The
// tail is one more word that overlaps the last one read (a text shorter than
// a word takes two overlapping half words, or its bytes), so no byte is
// read outside the text and none is tested one at a time past the third.
bool IsAscii(const unsigned char* p, int n) {
  uint64_t any = 0;
  if (n >= 8) {
    uint64_t w;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
      std::memcpy(&w, p + i, sizeof w);
      any |= w;
    }
    if (i < n) {
      std::memcpy(&w, p + n - 8, sizeof w);
      any |= w;
    }
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, p, sizeof a);
    std::memcpy(&b, p + n - 4, sizeof b);
    any = a | b;
  } else {
    for (int i = 0; i < n; ++i) any |= p[i];
  }
  return (any & 0x8080808080808080u) == 0;
}

// Cell becomes the column's value. A row's cells are reused from row to
// row: numbers overwrite the old value in place and a text hands its buffer
// over, without making a Variant to move in. The column's value is fetched
// once and read through the value functions (each column function looks
// the column up again). SQLite allows those on a column's value from one
// thread at a time, which holds: the database is opened without SQLite's
// mutex, so its column functions already ask the same of their callers.
void ReadCell(sqlite3_stmt* stmt, int col, bool Unsigned, Sys::Variant& Cell) {
  sqlite3_value* value = sqlite3_column_value(stmt, col);
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: {
      const int64_t x = sqlite3_value_int64(value);
      if (Unsigned) {
        Cell = Sys::Variant(static_cast<uint64_t>(x));
        return;
      }
      Cell.Clear();
      Sys::TVarData& d = Cell.RawData();
      d.VType = Sys::varInt64;
      d.VInt64 = x;
      return;
    }
    case SQLITE_FLOAT: {
      const double x = sqlite3_value_double(value);
      Cell.Clear();
      Sys::TVarData& d = Cell.RawData();
      d.VType = Sys::varDouble;
      d.VDouble = x;
      return;
    }
    case SQLITE_TEXT: {
      // Plain ASCII (most keys and names) is widened here in one step;
      // asking SQLite for UTF-16 would convert into a buffer of its own
      // first, which the String then copies.
      const auto* u = sqlite3_value_text(value);
      const int n = sqlite3_value_bytes(value);
      Sys::String text;
      if (u && IsAscii(u, n)) {
        text = Sys::AsciiToString(std::string_view(reinterpret_cast<const char*>(u), static_cast<std::size_t>(n)));
      } else {
        const void* p = sqlite3_value_text16(value);
        const int bytes = sqlite3_value_bytes16(value);
        text = Sys::String(std::u16string_view(static_cast<const char16_t*>(p), bytes / 2));
      }
      Cell.Clear();
      Sys::TVarData& d = Cell.RawData();
      d.VType = Sys::varUString;
      d.VUString = text.DetachHandle();
      return;
    }
    case SQLITE_BLOB: {
      const void* p = sqlite3_value_blob(value);
      const int bytes = sqlite3_value_bytes(value);
      Cell = Sys::VarByteArrayOf(Sys::TBytes(static_cast<const uint8_t*>(p), static_cast<std::size_t>(bytes)));
      return;
    }
    default:
      Cell.Clear();
      Cell.RawData().VType = Sys::varNull;
      return;
  }
}

// The UINT64 flags of described columns, one byte each, as ReadCells
// takes them.
std::vector<uint8_t> UnsignedFlags(const std::vector<Data::TDriverColumn>& Columns) {
  std::vector<uint8_t> flags;
  flags.reserve(Columns.size());
  for (const Data::TDriverColumn& col : Columns) flags.push_back(col.Unsigned);
  return flags;
}

// The statement's current row into Row (its cells reused); Unsigned flags
// the UINT64 columns. ReadCell's only caller, so that it is inlined into
// the loop over the cells.
void ReadCells(sqlite3_stmt* stmt, const std::vector<uint8_t>& Unsigned, Data::TDriverRow& Row) {
  const std::size_t n = Unsigned.size();
  Row.resize(n);
  for (std::size_t c = 0; c < n; ++c) ReadCell(stmt, static_cast<int>(c), Unsigned[c] != 0, Row[c]);
}

void DescribeColumns(sqlite3_stmt* stmt, Data::TDriverResult& result) {
  const int n = sqlite3_column_count(stmt);
  result.Columns.resize(n);
  for (int c = 0; c < n; ++c) {
    Data::TDriverColumn& col = result.Columns[c];
    const void* name = sqlite3_column_name16(stmt, c);
    col.Name = name ? Sys::String(static_cast<const char16_t*>(name)) : Sys::String();
    const void* decl = sqlite3_column_decltype16(stmt, c);
    col.TypeName = decl ? Sys::String(static_cast<const char16_t*>(decl)) : Sys::String();
    col.Unsigned = IsUnsignedColumn(stmt, c);
  }
}

}  // namespace

TSqliteDatabase::TSqliteDatabase(const Sys::String& FileName) {
  const int rc = sqlite3_open_v2(FileName.ToUtf8().c_str(), &FDb,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const Sys::String message = Sys::Utf8ToString(FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(rc));
    sqlite3_close(FDb);
    FDb = nullptr;
    throw ESqliteError(message);
  }
  sqlite3_busy_handler(FDb, &TSqliteDatabase::BusyWait, this);
  try {
    Exec("PRAGMA foreign_keys = ON");
  } catch (...) {
    sqlite3_close(FDb);
    throw;
  }
}

namespace {

// How long a statement waits for another connection's lock before it
// fails with "database is locked", and how often it tries again meanwhile.
constexpr std::chrono::milliseconds BusyTimeout{5000};
constexpr std::chrono::milliseconds BusyRetry{1};

}  // namespace

int TSqliteDatabase::BusyWait(void* Database, int Count) noexcept {
  // SQLite's own timed wait sleeps longer and longer (up to 100 ms a try):
  // against a connection that commits over and over it keeps missing the
  // short gaps between two of its transactions, and fails although the
  // lock was free many times. Trying again at a short steady pace catches
  // them.
  auto* self = static_cast<TSqliteDatabase*>(Database);
  const auto now = std::chrono::steady_clock::now();
  if (Count == 0)
    self->FBusySince = now;
  else if (now - self->FBusySince >= BusyTimeout)
    return 0;
  std::this_thread::sleep_for(BusyRetry);
  return 1;
}

TSqliteDatabase::~TSqliteDatabase() {
  // An answer still open outlives its statement: it reads as ended.
  for (TSqliteRows* rows : FOpenRows) {
    if (rows->FKept)
      rows->FKept->Busy = false;
    else
      sqlite3_finalize(rows->FOwn.Handle);
    rows->FStatement = nullptr;
    rows->FDatabase = nullptr;
  }
  FOpenRows.clear();
  FinalizeStatements();
  sqlite3_close_v2(FDb);
}

std::size_t TSqliteDatabase::TTextHash::operator()(std::u16string_view Text) const noexcept {
  return std::hash<std::u16string_view>()(Text);
}

void TSqliteDatabase::FinalizeStatements() noexcept {
  // A statement still running (an outer run of its text) stays kept.
  for (auto it = FStatements.begin(); it != FStatements.end();) {
    if (it->second.Busy) {
      ++it;
      continue;
    }
    sqlite3_finalize(it->second.Handle);
    if (&it->second == FLast) FLast = nullptr;
    it = FStatements.erase(it);
  }
}

void TSqliteDatabase::DrainRows() noexcept {
  // Draining ends a statement, which leaves the list.
  while (!FOpenRows.empty()) FOpenRows.back()->Drain();
}

void TSqliteDatabase::Exec(const char* SQL) {
  DrainRows();
  const int rc = sqlite3_exec(FDb, SQL, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) RaiseSqlite(FDb, rc);
}

namespace {

// Kept statements at most; beyond, the kept ones are dropped and the cache
// starts again (an application runs few distinct texts many times).
constexpr std::size_t MaxKeptStatements = 64;

bool IsBlank(const char16_t* From, const char16_t* To) {
  for (; From < To; ++From)
    if (*From != u' ' && *From != u'\t' && *From != u'\r' && *From != u'\n' && *From != u';') return false;
  return true;
}

}  // namespace

std::vector<int> TSqliteDatabase::ParameterSlots(sqlite3_stmt* Statement) {
  const int params = sqlite3_bind_parameter_count(Statement);
  std::vector<int> slots(static_cast<std::size_t>(params), -1);
  for (int p = 1; p <= params; ++p) {
    const char* name = sqlite3_bind_parameter_name(Statement, p);
    // Markers come from the scanner as "?N"; a statement of several sees
    // only some numbers, and the slots it skips have no name.
    if (!name) continue;
    const long index = name[0] == '?' ? std::strtol(name + 1, nullptr, 10) : 0;
    slots[static_cast<std::size_t>(p - 1)] = index >= 1 && index <= INT_MAX ? static_cast<int>(index - 1) : INT_MAX;
  }
  return slots;
}

TSqliteDatabase::TPrepared* TSqliteDatabase::FindKept(const Sys::String& SQL) {
  if (FLast && SQL == FLastText) return FLast;
  const auto found = FStatements.find(SQL.View());
  return found != FStatements.end() ? &found->second : nullptr;
}

void TSqliteDatabase::KeepStatement(const Sys::String& SQL, TPrepared&& Statement) noexcept {
  sqlite3_stmt* handle = Statement.Handle;
  if (FStatements.size() >= MaxKeptStatements) FinalizeStatements();
  auto [at, added] = FStatements.emplace(std::u16string(SQL.View()), std::move(Statement));
  if (!added) {
    sqlite3_finalize(handle);  // a nested run of the text kept its own meanwhile
    return;
  }
  FLast = &at->second;
  FLastText = SQL;
}

std::unique_ptr<TSqliteRows> TSqliteDatabase::Open(const Sys::String& SQL, TValues Values,
                                                   Data::TDriverResult& Result) {
  DrainRows();
  Result.Clear();
  TPrepared* kept = FindKept(SQL);
  std::unique_ptr<TSqliteRows> rows;
  if (kept && !kept->Busy) {
    FLast = kept;
    FLastText = SQL;
    rows.reset(new TSqliteRows(this, kept));
  } else {
    const char16_t* text = SQL.c_str();
    const char16_t* end = text + SQL.size();
    TStatement stmt;
    const void* next = nullptr;
    const int rc = sqlite3_prepare16_v2(FDb, text, static_cast<int>((end - text) * sizeof(char16_t)), &stmt.Handle,
                                        &next);
    if (rc != SQLITE_OK) RaiseSqlite(FDb, rc);
    // Several statements (or none) run whole.
    if (!stmt.Handle || !IsBlank(next ? static_cast<const char16_t*>(next) : end, end)) {
      sqlite3_finalize(stmt.Handle);
      stmt.Handle = nullptr;
      Execute(SQL, Values, Result);
      return nullptr;
    }
    // A nested run of a text that is running keeps nothing.
    TPrepared own{stmt.Handle, ParameterSlots(stmt.Handle)};
    stmt.Handle = nullptr;
    rows.reset(new TSqliteRows(this, std::move(own), kept ? Sys::String() : SQL));
  }
  try {
    Bind(rows->Prepared(), Values);
    // Described after the first step, as Run does.
    const int rc = sqlite3_step(rows->FStatement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) RaiseSqlite(FDb, rc);
    if (sqlite3_column_count(rows->FStatement) > 0) {
      Result.HasResultSet = true;
      DescribeColumns(rows->FStatement, Result);
      rows->FUnsigned = UnsignedFlags(Result.Columns);
    }
    if (rc == SQLITE_ROW && Result.HasResultSet) {
      rows->ReadRow(Result.Rows.emplace_back());
      return rows;
    }
    if (rc == SQLITE_ROW) {  // a statement without columns stepping on: run it out
      Data::TDriverRow none;
      while (rows->Next(none)) {
      }
    }
    if (!Result.HasResultSet) Result.RowsAffected = sqlite3_changes64(FDb);
    rows->Finish(true);
    return nullptr;
  } catch (...) {
    rows->Finish(false);  // a failed statement of its own is not kept
    throw;
  }
}

void TSqliteDatabase::Execute(const Sys::String& SQL, TValues Values, Data::TDriverResult& Result) {
  DrainRows();
  Result.Clear();
  const char16_t* tail = SQL.c_str();
  const char16_t* end = tail + SQL.size();
  TPrepared* kept = FindKept(SQL);
  if (kept && !kept->Busy) {
    FLast = kept;
    FLastText = SQL;
    kept->Busy = true;
    // Idle again however the run ends.
    struct TIdle {
      TPrepared* Kept;
      ~TIdle() { Kept->Busy = false; }
    } idle{kept};
    Run(*kept, Values, Result);
    return;
  }
  // A text met first, or a nested run of a text that is running.
  const bool keep = !kept;
  bool first = true;
  while (tail < end) {
    TStatement stmt;
    const void* next = nullptr;
    const int rc = sqlite3_prepare16_v2(FDb, tail, static_cast<int>((end - tail) * sizeof(char16_t)), &stmt.Handle,
                                        &next);
    if (rc != SQLITE_OK) RaiseSqlite(FDb, rc);
    tail = next ? static_cast<const char16_t*>(next) : end;
    if (!stmt.Handle) continue;  // blanks or a comment
    TPrepared prepared{stmt.Handle, ParameterSlots(stmt.Handle)};
    Run(prepared, Values, Result);
    // A text of this one statement keeps it for its next run.
    if (keep && first && IsBlank(tail, end)) {
      stmt.Handle = nullptr;  // the kept statement owns it now
      KeepStatement(SQL, std::move(prepared));
      return;
    }
    first = false;
  }
}

void TSqliteDatabase::Run(const TPrepared& Prepared, TValues Values, Data::TDriverResult& Result) {
  sqlite3_stmt* Statement = Prepared.Handle;
  // Reset however the run ends: a statement left active would hold its
  // locks and could not be run again. Texts are bound where they lie, short
  // ASCII ones narrowed into the database's scratch texts; no run nests
  // inside this one (SQLite calls nothing of ours back), so they are free
  // here. The bindings are not cleared: once reset, the statement reads
  // them only when it steps again, and every run binds each of its marked
  // parameters before it steps (a value missing raises before the step), so
  // a value gone since is never read. Releasing a text bound in place frees
  // nothing of ours.
  struct TReset {
    sqlite3_stmt* Handle;
    ~TReset() { sqlite3_reset(Handle); }
  } reset{Statement};
  // Sized before binding: a text bound from it must not move.
  if (FBoundTexts.size() < Prepared.Slots.size()) FBoundTexts.resize(Prepared.Slots.size());
  Bind(Prepared, Values, true, FBoundTexts.data());
  // The columns are described after the first step: a kept statement whose
  // tables changed since is prepared again by that step, and only then
  // tells the new columns and their declared types.
  int rc = sqlite3_step(Statement);
  const bool rows = sqlite3_column_count(Statement) > 0;
  std::vector<uint8_t> unsignedColumns;
  if (rows) {
    Result.Clear();
    Result.HasResultSet = true;
    DescribeColumns(Statement, Result);
    unsignedColumns = UnsignedFlags(Result.Columns);
  }
  for (; rc == SQLITE_ROW; rc = sqlite3_step(Statement))
    if (rows) ReadCells(Statement, unsignedColumns, Result.Rows.emplace_back());
  if (rc != SQLITE_DONE) RaiseSqlite(FDb, rc);
  if (!rows && !Result.HasResultSet) Result.RowsAffected = sqlite3_changes64(FDb);
}

void TSqliteDatabase::Bind(const TPrepared& Prepared, TValues Values, bool Held, std::string* Scratch) {
  for (std::size_t p = 0; p < Prepared.Slots.size(); ++p) {
    const int index = Prepared.Slots[p];
    if (index < 0) continue;
    if (static_cast<std::size_t>(index) < Values.size())
      BindValue(FDb, Prepared.Handle, static_cast<int>(p + 1), *Values[static_cast<std::size_t>(index)], Held,
                Scratch ? Scratch + p : nullptr);
    else
      throw ESqliteError(Sys::Format(u"No value for the parameter %d of the statement", static_cast<int>(p + 1)));
  }
}

void TSqliteDatabase::StartTransaction() { Exec("BEGIN"); }
void TSqliteDatabase::Commit() { Exec("COMMIT"); }
void TSqliteDatabase::Rollback() { Exec("ROLLBACK"); }
bool TSqliteDatabase::InTransaction() const { return sqlite3_get_autocommit(FDb) == 0; }

// ------------------------------------------------------------ TSqliteRows

TSqliteRows::TSqliteRows(TSqliteDatabase* Database, TSqliteDatabase::TPrepared* Kept)
    : FDatabase(Database), FKept(Kept), FStatement(Kept->Handle) {
  FKept->Busy = true;
  FDatabase->FOpenRows.push_back(this);
}

TSqliteRows::TSqliteRows(TSqliteDatabase* Database, TSqliteDatabase::TPrepared&& Own, const Sys::String& Text)
    : FDatabase(Database), FOwn(std::move(Own)), FText(Text), FStatement(FOwn.Handle) {
  FDatabase->FOpenRows.push_back(this);
}

TSqliteRows::~TSqliteRows() { Finish(true); }

void TSqliteRows::ReadRow(Data::TDriverRow& Row) { ReadCells(FStatement, FUnsigned, Row); }

bool TSqliteRows::Next(Data::TDriverRow& Row) {
  if (TakeAhead(Row)) return true;
  if (!FStatement) return false;
  const int rc = sqlite3_step(FStatement);
  if (rc == SQLITE_ROW) {
    ReadRow(Row);
    return true;
  }
  if (rc == SQLITE_DONE) {
    Finish(true);
    return false;
  }
  const Sys::String message = Sys::Utf8ToString(sqlite3_errmsg(FDatabase->FDb));
  Finish(false);
  throw ESqliteError(message);
}

void TSqliteRows::Drain() noexcept {
  try {
    for (;;) {
      const int rc = sqlite3_step(FStatement);
      if (rc == SQLITE_ROW) {
        ReadRow(AddAhead());
        continue;
      }
      if (rc != SQLITE_DONE)
        Fail(std::make_exception_ptr(ESqliteError(Sys::Utf8ToString(sqlite3_errmsg(FDatabase->FDb)))));
      break;
    }
  } catch (...) {
    // Out of memory reading a cell: the answer ends in an error.
    Fail(std::make_exception_ptr(ESqliteError(Sys::String(u"Out of memory"))));
  }
  Finish(!Failed());
}

void TSqliteRows::Finish(bool Keep) noexcept {
  if (!FStatement || !FDatabase) return;
  sqlite3_reset(FStatement);
  sqlite3_clear_bindings(FStatement);
  std::vector<TSqliteRows*>& open = FDatabase->FOpenRows;
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
  if (FKept)
    FKept->Busy = false;
  else if (Keep && FText.Length() > 0)
    FDatabase->KeepStatement(FText, std::move(FOwn));
  else
    sqlite3_finalize(FOwn.Handle);
  FStatement = nullptr;
  FKept = nullptr;
}

}  // namespace Dbx
