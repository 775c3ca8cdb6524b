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
// A text of one statement stays prepared after its run (the few most
// recently run ones are kept), so that a text run again, such as the insert
// of every new row of one submit, is compiled once and only bound anew.
#pragma once

#include <vector>

#include "Data.DriverResult.h"
#include "Data.DB.Types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace Dbx {

// Errors of the driver: the SQLite message as it reports it.
class ESqliteError : public Data::EDatabaseError {
  SYS_CLASS(ESqliteError, Data::EDatabaseError)
 public:
  using EDatabaseError::EDatabaseError;
};

class TSqliteDatabase {
 public:
  // Opens (creating when missing) the database file; ":memory:" gives a
  // private in-memory database. Raises ESqliteError when it cannot.
  explicit TSqliteDatabase(const Sys::String& FileName);
  ~TSqliteDatabase();
  TSqliteDatabase(const TSqliteDatabase&) = delete;
  TSqliteDatabase& operator=(const TSqliteDatabase&) = delete;

  // Runs SQL with Values bound to "?N" (Values[N-1]); a Null or Empty value
  // binds NULL, integers and Booleans bind as integers, floats as reals,
  // byte arrays as blobs and everything else as its text. Raises
  // ESqliteError with SQLite's message; statements before the failing one
  // keep their effect. A text of one statement is kept prepared for its
  // next run.
  void Execute(const Sys::String& SQL, const std::vector<Sys::Variant>& Values, Data::TDriverResult& Result);

  // Transactions: BEGIN, COMMIT, ROLLBACK.
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const;

 private:
  // A prepared statement kept for its text, with the value each of its
  // parameters takes (an index into Values; -1 for a slot left unbound).
  struct TPrepared {
    Sys::String SQL;
    sqlite3_stmt* Handle = nullptr;
    std::vector<int> Slots;
  };
  // How many prepared texts are kept.
  static constexpr std::size_t PreparedCapacity = 16;

  void Exec(const char* SQL);
  TPrepared* FindPrepared(const Sys::String& SQL);
  void Keep(TPrepared Prepared);
  void FinalizePrepared();
  sqlite3* FDb = nullptr;
  // Most recently run first.
  std::vector<TPrepared> FPrepared;
};

}  // namespace Dbx
