// A thin layer on the ODBC driver manager (unixODBC): one connection opened
// from a connection string with SQLDriverConnectW and no prompt, statements
// with positional parameters ("?", as the marker scanner writes them), and
// the whole last result set read into a Data::TDriverResult.
//
// The driver is the one the connection string names ("Driver={...}"),
// registered in the driver manager's odbcinst.ini; a "Driver" value that
// names no registered driver is refused before the driver manager sees it
// (it would load such a value as a library path).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "Data.DriverResult.h"
#include "Data.DB.Types.h"

namespace Ado {

// Errors reported by the driver manager or the driver: "[SQLSTATE] text"
// for each diagnostic record, joined by line breaks.
class EOdbcError : public Data::EDatabaseError {
  SYS_CLASS(EOdbcError, Data::EDatabaseError)
 public:
  using EDatabaseError::EDatabaseError;
};

enum class TOdbcDirection : uint8_t { odInput, odOutput, odInputOutput, odReturnValue };

// One positional parameter. SqlType is the ODBC SQL type to declare
// (SQL_INTEGER, SQL_WVARCHAR, SQL_TYPE_TIMESTAMP, ...); the value's C form
// follows from it. Output values come back in Value after Execute.
struct TOdbcParam {
  Sys::Variant Value;
  int SqlType = 0;
  TOdbcDirection Direction = TOdbcDirection::odInput;
  int Precision = 0;  // numeric precision or character size; 0 for the default
  int Scale = 0;
};

// One parameter of a stored procedure as the server describes it.
struct TOdbcProcedureColumn {
  Sys::String Name;
  int ColumnType = 0;  // SQL_PARAM_INPUT, ..._OUTPUT, ..._INPUT_OUTPUT, SQL_RETURN_VALUE, SQL_RESULT_COL
  int SqlType = 0;
  int Size = 0;
  int Scale = 0;
};

class TOdbcConnection {
 public:
  TOdbcConnection() = default;
  ~TOdbcConnection();
  TOdbcConnection(const TOdbcConnection&) = delete;
  TOdbcConnection& operator=(const TOdbcConnection&) = delete;

  // Connects with no prompt. A connection to MariaDB or MySQL counts the
  // rows a change found, not those it changed: one whose string does not
  // ask for that ("OPTION" bit 2) is opened again with the bit added.
  void Open(const Sys::String& ConnectionString);
  void Close() noexcept;
  bool Connected() const noexcept { return FDbc != nullptr; }
  // The server's name for itself ("PostgreSQL", "MariaDB", "SQLite").
  Sys::String DbmsName() const;
  // The database keeps only signed 64-bit integers (SQLite): an unsigned
  // one above their range is sent as its two's complement, as the built-in
  // SQLite driver stores it, and a column declared UINT64 reads such values
  // back unsigned.
  bool UnsignedAsTwosComplement() const noexcept { return FUnsignedAsTwosComplement; }

  // Runs SQL with Params bound in order; keeps the last result set the
  // statement produces and the count of rows the last change affected. A
  // statement that returns rows and found none, which the driver may answer
  // as "no data" (PostgreSQL's, for an UPDATE ... RETURNING), leaves an
  // empty result set without columns: nothing may describe that answer. A
  // text of several statements goes whole to a driver that takes batches;
  // a driver that runs one statement per text (SQL_BATCH_SUPPORT answers
  // neither explicit selects nor row counts) gets them one after another,
  // each with its own parameters, in the connection's transaction mode: a
  // statement that fails ends the run.
  void Execute(const Sys::String& SQL, std::vector<TOdbcParam>& Params, Data::TDriverResult& Result);

  // The parameters of a procedure, in order (SQLProcedureColumns).
  std::vector<TOdbcProcedureColumn> ProcedureColumns(const Sys::String& Procedure);

  // Manual commit mode from StartTransaction until Commit or Rollback.
  void StartTransaction();
  void Commit();
  void Rollback();
  bool InTransaction() const noexcept { return FInTransaction; }

 private:
  void EndTransaction(bool Commit);
  void Run(std::u16string_view SQL, TOdbcParam* Params, std::size_t Count, Data::TDriverResult& Result);
  // Open's connection with the string as it stands.
  void Connect(const Sys::String& ConnectionString);
  // What the connection learns of its server once it is open.
  void LearnServer();
  void* FEnv = nullptr;
  void* FDbc = nullptr;
  bool FInTransaction = false;
  bool FOneStatementPerText = false;
  Sys::String FZeroEndsText;  // the database a text holding U+0000 cannot reach whole
  bool FUtf8Text = false;     // character columns read as UTF-8 bytes
  bool FUnsignedAsTwosComplement = false;
};

}  // namespace Ado
