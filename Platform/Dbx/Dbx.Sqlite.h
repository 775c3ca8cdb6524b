// The built-in "Sqlite" driver: a thin layer on the SQLite C library that
// runs SQL text with bound values and reads the whole answer into a
// Data::TDriverResult.
//
// One TSqliteDatabase is one open database file. Execute takes text already
// rewritten by the marker scanner in its numbered style ("?1", "?2", one
// number per distinct name) and the values in name order, runs every
// statement of the text in order and keeps the last result set. Foreign keys
// are switched on for every connection: SQLite leaves them off by default,
// which would let a delete orphan child rows that the schema forbids.
//
// A text of one statement keeps its prepared statement for the next run of
// the same text (reset after every run), so that a row
// written many times is parsed and planned once; SQLite prepares it again
// by itself when the schema has changed meanwhile.
//
// Open runs a text of one statement that answers rows without reading them:
// its TSqliteRows steps the statement as its reader asks for rows. Before
// anything else runs on the database (another statement, a transaction's
// start or end), the rows still unread of every open answer are read into
// it, so an answer is what its statement saw when it was opened, as if it
// had been read whole, and no write or commit meets a statement in progress.
#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Data.DriverResult.h"
#include "Data.DB.Types.h"
#include "Dbx.Driver.h"
#include "Dbx.ReadAhead.h"

struct sqlite3;
struct sqlite3_stmt;

namespace Dbx {

// Errors of the driver: the SQLite message as it reports it.
class ESqliteError : public Data::EDatabaseError {
  SYS_CLASS(ESqliteError, Data::EDatabaseError)
 public:
  using EDatabaseError::EDatabaseError;
};

class TSqliteRows;

class TSqliteDatabase {
 public:
  // Opens (creating when missing) the database file; ":memory:" gives a
  // private in-memory database. Raises ESqliteError when it cannot.
  explicit TSqliteDatabase(const Sys::String& FileName);
  ~TSqliteDatabase();
  TSqliteDatabase(const TSqliteDatabase&) = delete;
  TSqliteDatabase& operator=(const TSqliteDatabase&) = delete;

  // The values of a run, one pointer each; they stay alive and unchanged
  // for the run.
  using TValues = std::span<const Sys::Variant* const>;

  // Runs SQL with Values bound to "?N" (*Values[N-1]); a Null or Empty value
  // binds NULL, integers and Booleans bind as integers, floats as reals,
  // byte arrays as blobs and everything else as its text. Raises
  // ESqliteError with SQLite's message; statements before the failing one
  // keep their effect.
  void Execute(const Sys::String& SQL, TValues Values, Data::TDriverResult& Result);

  // Runs SQL as Execute does, except that a text of one statement answering
  // rows hands back its rows to be read one by one: Result gets the columns
  // and the first row (when there is one), the answer the rest. Any other
  // text runs whole through Execute, and the answer is nil.
  std::unique_ptr<TSqliteRows> Open(const Sys::String& SQL, TValues Values, Data::TDriverResult& Result);

  // Transactions: BEGIN, COMMIT, ROLLBACK.
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const;

 private:
  // A prepared statement with, for each of its parameters, the index of
  // its value in Values (-1 for a slot without a name).
  struct TPrepared {
    sqlite3_stmt* Handle = nullptr;
    std::vector<int> Slots;
    // Running: a nested run of the same text prepares its own statement,
    // and the statement is not finalized under its run.
    bool Busy = false;
  };
  struct TTextHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view Text) const noexcept;
  };

  void Exec(const char* SQL);
  // SQLite's busy handler: waits for another connection's lock, trying
  // again every millisecond, for at most five seconds in all.
  static int BusyWait(void* Database, int Count) noexcept;
  // The value indexes of the statement's parameters (-1 for a marker not
  // of the form "?N").
  static std::vector<int> ParameterSlots(sqlite3_stmt* Statement);
  // Runs one prepared statement with Values and reads its rows.
  void Run(const TPrepared& Statement, TValues Values, Data::TDriverResult& Result);
  void FinalizeStatements() noexcept;
  // Binds Values to the statement's parameters. Held: Values stay alive and
  // unchanged until the statement is reset (texts are not copied then);
  // Scratch, one text per parameter kept as long, takes ASCII texts
  // narrowed to UTF-8.
  void Bind(const TPrepared& Statement, TValues Values, bool Held = false, std::string* Scratch = nullptr);
  // The statement kept for SQL (the one run last first), or nil.
  TPrepared* FindKept(const Sys::String& SQL);
  // Keeps the statement of a single-statement text for its next run (or
  // finalizes it when the text has one kept already).
  void KeepStatement(const Sys::String& SQL, TPrepared&& Statement) noexcept;
  // Reads the unread rows of every open answer into it.
  void DrainRows() noexcept;

  friend class TSqliteRows;
  sqlite3* FDb = nullptr;
  // When the current wait for a lock began.
  std::chrono::steady_clock::time_point FBusySince;
  // The prepared statements of single-statement texts, by text, and the
  // one run last with its text (the same text is usually run many times in
  // a row, so it is found without hashing).
  std::unordered_map<std::u16string, TPrepared, TTextHash, std::equal_to<>> FStatements;
  Sys::String FLastText;
  TPrepared* FLast = nullptr;
  // The answers of Open whose statement is still stepping.
  std::vector<TSqliteRows*> FOpenRows;
  // The narrowed texts bound to the statement Run is running (one per
  // parameter, their buffers reused; only short texts are narrowed).
  std::vector<std::string> FBoundTexts;
};

// The rows of a statement run by TSqliteDatabase::Open after the first one,
// read as they are asked for. Freed, or at its last row, it gives the
// statement back to the database for the text's next run.
class TSqliteRows : public TReadAheadRows {
 public:
  ~TSqliteRows() override;
  TSqliteRows(const TSqliteRows&) = delete;
  TSqliteRows& operator=(const TSqliteRows&) = delete;

  // The next row into Row (its cells reused); False after the last one.
  // Raises ESqliteError when SQLite fails to give the row.
  bool Next(Data::TDriverRow& Row) override;

 private:
  friend class TSqliteDatabase;
  // Runs a kept statement (marked busy meanwhile), or one of its own that
  // is kept under Text at the end (an empty Text: finalized).
  TSqliteRows(TSqliteDatabase* Database, TSqliteDatabase::TPrepared* Kept);
  TSqliteRows(TSqliteDatabase* Database, TSqliteDatabase::TPrepared&& Own, const Sys::String& Text);
  const TSqliteDatabase::TPrepared& Prepared() const noexcept { return FKept ? *FKept : FOwn; }
  void ReadRow(Data::TDriverRow& Row);
  // Ends the statement: kept for the text when Keep, else finalized (a
  // kept one stays kept, idle again).
  void Finish(bool Keep) noexcept;
  // Reads the rows not read yet ahead; a failure is raised by Next after
  // them.
  void Drain() noexcept;

  TSqliteDatabase* FDatabase;
  TSqliteDatabase::TPrepared* FKept = nullptr;
  TSqliteDatabase::TPrepared FOwn;
  Sys::String FText;
  sqlite3_stmt* FStatement;
  // Per column, whether it is declared UINT64 (bytes, not bits: read per cell).
  std::vector<uint8_t> FUnsigned;
};

}  // namespace Dbx
