// The built-in SQLite driver: statements, bound values and whole results.
#include "Dbx.Sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <string>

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

// Narrows a plain-ASCII text into Out (its buffer reused); false for any
// other text.
bool NarrowAscii(const char16_t* Text, std::size_t Length, std::string& Out) {
  Out.resize(Length);
  for (std::size_t i = 0; i < Length; ++i) {
    if (Text[i] >= 0x80) return false;
    Out[i] = static_cast<char>(Text[i]);
  }
  return true;
}

// Binds a value of the common plain types from its payload, without the
// Variant's conversions; answers false for any other value. Held: the
// caller keeps v alive and unchanged until the statement's bindings are
// cleared, so a text is bound where it lies instead of being copied:
// narrowed into Scratch (kept as long) when it is plain ASCII, which is
// what SQLite would have converted it to, else as the Variant holds it.
bool BindPlainValue(sqlite3* db, sqlite3_stmt* stmt, int index, const Sys::Variant& v, bool Held,
                    std::string* Scratch) {
  const Sys::TVarData& d = v.Data();
  int rc;
  switch (v.VType()) {
    case Sys::varInteger: rc = sqlite3_bind_int64(stmt, index, d.VInteger); break;
    case Sys::varInt64: rc = sqlite3_bind_int64(stmt, index, d.VInt64); break;
    case Sys::varSmallint: rc = sqlite3_bind_int64(stmt, index, d.VSmallInt); break;
    case Sys::varDouble: rc = sqlite3_bind_double(stmt, index, d.VDouble); break;
    case Sys::varUString: {
      if (!Held || !d.VUString) return false;
      const auto* text = static_cast<const char16_t*>(d.VUString);
      const auto length = static_cast<std::size_t>(Sys::Detail::HeaderOf(d.VUString)->Length);
      if (Scratch && NarrowAscii(text, length, *Scratch))
        rc = sqlite3_bind_text(stmt, index, Scratch->data(), static_cast<int>(length), SQLITE_STATIC);
      else
        rc = sqlite3_bind_text16(stmt, index, text, static_cast<int>(length * sizeof(char16_t)), SQLITE_STATIC);
      break;
    }
    default: return false;
  }
  if (rc != SQLITE_OK) RaiseSqlite(db, rc);
  return true;
}

void BindValue(sqlite3* db, sqlite3_stmt* stmt, int index, const Sys::Variant& v, bool Held, std::string* Scratch) {
  if (BindPlainValue(db, stmt, index, v, Held, Scratch)) return;
  int rc;
  const Sys::TVarType t = v.VType();
  if (v.IsNull() || v.IsEmpty()) {
    rc = sqlite3_bind_null(stmt, index);
  } else if (t == (Sys::varArray | Sys::varByte)) {
    const Sys::TBytes bytes = Sys::VarArrayToBytes(v);
    rc = sqlite3_bind_blob64(stmt, index, bytes.Data() ? bytes.Data() : reinterpret_cast<const uint8_t*>(""),
                             bytes.size(), SQLITE_TRANSIENT);
  } else if (t == Sys::varUInt64) {
    // SQLite's integers are signed: an unsigned value above their range is
    // kept exactly as its two's complement, which a UINT64 column reads back
    // unsigned (a double would round it).
    rc = sqlite3_bind_int64(stmt, index, static_cast<int64_t>(v.AsUInt64()));
  } else if (Sys::VarIsOrdinal(v)) {
    rc = sqlite3_bind_int64(stmt, index, t == Sys::varBoolean ? (v.AsBoolean() ? 1 : 0) : v.AsInt64());
  } else if (t == Sys::varSingle || t == Sys::varDouble) {
    rc = sqlite3_bind_double(stmt, index, v.AsDouble());
  } else {
    const Sys::String s = Sys::VarToStr(v);
    rc = sqlite3_bind_text16(stmt, index, s.c_str(), static_cast<int>(s.size() * sizeof(char16_t)),
                             SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) RaiseSqlite(db, rc);
}

// Whether the column is declared UINT64: its integers are unsigned, those
// above the signed range stored as their two's complement.
bool IsUnsignedColumn(sqlite3_stmt* stmt, int col) {
  const char* decl = sqlite3_column_decltype(stmt, col);
  return decl && sqlite3_stricmp(decl, "UINT64") == 0;
}

bool IsAscii(const unsigned char* p, int n) {
  unsigned char any = 0;
  for (int i = 0; i < n; ++i) any |= p[i];
  return any < 0x80;
}

Sys::String WidenAscii(const unsigned char* p, int n) {
  char16_t small[128];
  if (n <= static_cast<int>(std::size(small))) {
    for (int i = 0; i < n; ++i) small[i] = p[i];
    return Sys::String(small, static_cast<std::size_t>(n));
  }
  Sys::String s(static_cast<std::size_t>(n), u'\0');
  char16_t* d = s.UniqueData();
  for (int i = 0; i < n; ++i) d[i] = p[i];
  return s;
}

Sys::Variant ReadCell(sqlite3_stmt* stmt, int col, bool Unsigned) {
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER: {
      const int64_t x = sqlite3_column_int64(stmt, col);
      if (Unsigned) return Sys::Variant(static_cast<uint64_t>(x));
      return Sys::Variant(x);
    }
    case SQLITE_FLOAT:
      return Sys::Variant(sqlite3_column_double(stmt, col));
    case SQLITE_TEXT: {
      // Plain ASCII (most keys and names) is widened here in one step;
      // asking SQLite for UTF-16 would convert into a buffer of its own
      // first, which the String then copies.
      const auto* u = sqlite3_column_text(stmt, col);
      const int n = sqlite3_column_bytes(stmt, col);
      if (u && IsAscii(u, n)) return Sys::Variant(WidenAscii(u, n));
      const void* p = sqlite3_column_text16(stmt, col);
      const int bytes = sqlite3_column_bytes16(stmt, col);
      return Sys::Variant(Sys::String(std::u16string_view(static_cast<const char16_t*>(p), bytes / 2)));
    }
    case SQLITE_BLOB: {
      const void* p = sqlite3_column_blob(stmt, col);
      const int bytes = sqlite3_column_bytes(stmt, col);
      return Sys::VarByteArrayOf(Sys::TBytes(static_cast<const uint8_t*>(p), static_cast<std::size_t>(bytes)));
    }
    default:
      return Sys::Null();
  }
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
  sqlite3_busy_timeout(FDb, 5000);
  try {
    Exec("PRAGMA foreign_keys = ON");
  } catch (...) {
    sqlite3_close(FDb);
    throw;
  }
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

std::unique_ptr<TSqliteRows> TSqliteDatabase::Open(const Sys::String& SQL, const std::vector<Sys::Variant>& Values,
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
      for (const Data::TDriverColumn& col : Result.Columns) rows->FUnsigned.push_back(col.Unsigned);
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

void TSqliteDatabase::Execute(const Sys::String& SQL, const std::vector<Sys::Variant>& Values,
                              Data::TDriverResult& Result) {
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

void TSqliteDatabase::Run(const TPrepared& Prepared, const std::vector<Sys::Variant>& Values,
                          Data::TDriverResult& Result) {
  sqlite3_stmt* Statement = Prepared.Handle;
  // Reset however the run ends: a statement left active would hold its
  // locks and could not be run again. The bindings are cleared with it,
  // before Values can change: texts are bound where they lie, ASCII ones
  // narrowed into the database's scratch texts (unless a run under this
  // one holds them).
  const bool scratch = !FBoundTextsBusy;
  struct TReset {
    sqlite3_stmt* Handle;
    bool* Busy;
    ~TReset() {
      sqlite3_reset(Handle);
      sqlite3_clear_bindings(Handle);
      if (Busy) *Busy = false;
    }
  } reset{Statement, scratch ? &FBoundTextsBusy : nullptr};
  if (scratch) {
    FBoundTextsBusy = true;
    // Sized before binding: a text bound from it must not move.
    if (FBoundTexts.size() < Prepared.Slots.size()) FBoundTexts.resize(Prepared.Slots.size());
  }
  Bind(Prepared, Values, true, scratch ? FBoundTexts.data() : nullptr);
  // The columns are described after the first step: a kept statement whose
  // tables changed since is prepared again by that step, and only then
  // tells the new columns and their declared types.
  int rc = sqlite3_step(Statement);
  const bool rows = sqlite3_column_count(Statement) > 0;
  if (rows) {
    Result.Clear();
    Result.HasResultSet = true;
    DescribeColumns(Statement, Result);
  }
  for (; rc == SQLITE_ROW; rc = sqlite3_step(Statement)) {
    if (!rows) continue;
    const int n = static_cast<int>(Result.Columns.size());
    Data::TDriverRow& row = Result.Rows.emplace_back();
    row.reserve(n);
    for (int c = 0; c < n; ++c) row.push_back(ReadCell(Statement, c, Result.Columns[c].Unsigned));
  }
  if (rc != SQLITE_DONE) RaiseSqlite(FDb, rc);
  if (!rows && !Result.HasResultSet) Result.RowsAffected = sqlite3_changes64(FDb);
}

void TSqliteDatabase::Bind(const TPrepared& Prepared, const std::vector<Sys::Variant>& Values, bool Held,
                           std::string* Scratch) {
  for (std::size_t p = 0; p < Prepared.Slots.size(); ++p) {
    const int index = Prepared.Slots[p];
    if (index < 0) continue;
    if (static_cast<std::size_t>(index) < Values.size())
      BindValue(FDb, Prepared.Handle, static_cast<int>(p + 1), Values[static_cast<std::size_t>(index)], Held,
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

void TSqliteRows::ReadRow(Data::TDriverRow& Row) {
  const int n = static_cast<int>(FUnsigned.size());
  Row.resize(static_cast<std::size_t>(n));
  for (int c = 0; c < n; ++c) Row[static_cast<std::size_t>(c)] = ReadCell(FStatement, c, FUnsigned[c]);
}

bool TSqliteRows::Next(Data::TDriverRow& Row) {
  if (!FRead.empty()) {
    Row.swap(FRead.front());
    FRead.pop_front();
    return true;
  }
  if (FFailed) {
    FFailed = false;
    throw ESqliteError(FError);
  }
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
        ReadRow(FRead.emplace_back());
        continue;
      }
      if (rc != SQLITE_DONE) {
        FError = Sys::Utf8ToString(sqlite3_errmsg(FDatabase->FDb));
        FFailed = true;
      }
      break;
    }
  } catch (...) {
    // Out of memory reading a cell: the answer ends in an error.
    FError = Sys::String(u"Out of memory");
    FFailed = true;
  }
  Finish(!FFailed);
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
