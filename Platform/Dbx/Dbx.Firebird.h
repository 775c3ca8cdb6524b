// The built-in "Firebird" driver: a thin layer on the Firebird client
// library (its C API) that runs SQL text with bound values and reads the
// answer into a Data::TDriverResult.
//
// One TFirebirdDatabase is one attachment: a database file (served by the
// engine the client library loads in-process) or "host:path" (a server),
// with the user, password and role given, always in the character set
// UTF8. Texts come with "?" markers, one value per marker; a text of
// several statements is split at the semicolons that end them and each
// statement takes its own markers' values (a text that opens a body of
// statements, EXECUTE BLOCK or CREATE PROCEDURE, TRIGGER or FUNCTION, runs
// whole). Statements outside an explicit transaction run each in a
// transaction of their own, committed when it ends (rolled back when it
// fails); within one, a failing statement is undone alone and the
// transaction stays usable.
//
// Values bind in the type the statement asks for where the value's own
// type is another: texts to any type the server reads them as, integers,
// floats and exact numbers as numbers, dates and time stamps as time
// stamps, texts and bytes to a blob parameter as a blob. Columns read back
// as the platform types them: SMALLINT, INTEGER and BIGINT as integers,
// NUMERIC and DECIMAL as exact numbers, FLOAT and DOUBLE PRECISION as
// floats, DATE, TIME and TIMESTAMP, BOOLEAN, CHAR and VARCHAR as text (in
// the character set OCTETS as bytes), text blobs as memos and other blobs as
// bytes.
//
// Open runs a select and hands its rows over as they are fetched. Before
// anything else runs on the attachment, the rows still unread of an open
// answer are read into it, as the "Sqlite" driver does.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Data.DB.Types.h"
#include "Dbx.Driver.h"

namespace Dbx {

// Errors of the driver: the server's message lines, its error code (the
// engine's status code, isc_...) and its SQLCODE.
class EFirebirdError : public Data::EDatabaseError {
  SYS_CLASS(EFirebirdError, Data::EDatabaseError)
 public:
  EFirebirdError(const Sys::String& Message, int64_t AErrorCode, int ASqlCode)
      : EDatabaseError(Message), FErrorCode(AErrorCode), FSqlCode(ASqlCode) {}
  int64_t ErrorCode() const noexcept { return FErrorCode; }
  int SqlCode() const noexcept { return FSqlCode; }

 private:
  int64_t FErrorCode;
  int FSqlCode;
};

class TFirebirdRows;

class TFirebirdDatabase : public TDriverConnection {
 public:
  // Attaches to Database (a file path or "host:path"). An empty User and
  // Password send none (the embedded engine then trusts the process).
  // Raises EFirebirdError when it cannot.
  TFirebirdDatabase(const Sys::String& Database, const Sys::String& User, const Sys::String& Password,
                    const Sys::String& Role);
  ~TFirebirdDatabase() override;
  TFirebirdDatabase(const TFirebirdDatabase&) = delete;
  TFirebirdDatabase& operator=(const TFirebirdDatabase&) = delete;

  Data::TMarkerStyle MarkerStyle() const noexcept override { return Data::TMarkerStyle::msQuestion; }
  const Sys::Variant* ValueOf(const Data::TParam& Param, std::vector<Sys::Variant>& Converted) const override;
  void Execute(const Data::TParsedSql& SQL, TValues Values, Data::TDriverResult& Result) override;
  std::unique_ptr<TDriverRows> Open(const Data::TParsedSql& SQL, TValues Values,
                                    Data::TDriverResult& Result) override;
  bool TypeResult(Data::TDriverResult& Result, TDriverRows* More) override;
  void NormalizeRow(const std::vector<Data::TDriverColumn>&, Data::TDriverRow&) const override {}

  void StartTransaction(TDBXIsolation Isolation) override;
  void Commit() override;
  void Rollback() override;
  bool InTransaction() const override { return FTransaction != 0; }

  // Procedures: described from the system tables; run as EXECUTE
  // PROCEDURE with the inputs in order, the outputs read from its row.
  bool HasStoredProcedures() const noexcept override { return true; }
  void DescribeProcedure(const Sys::String& Name, Data::TParams& Params) override;
  void ExecuteProcedure(const Sys::String& Name, Data::TParams& Params) override;

 private:
  friend class TFirebirdRows;
  class TStatement;
  using THandle = unsigned int;

  // The transaction a statement runs in: the explicit one, else a new one
  // of its own (Auto set) that the caller ends.
  THandle* StatementTransaction(bool& Auto);
  void EndAuto(bool Commit) noexcept;
  void DrainRows() noexcept;
  // Runs one statement of a text with its share of the values.
  void RunStatement(const Sys::String& Text, const std::vector<const Sys::Variant*>& Values,
                    Data::TDriverResult& Result, std::unique_ptr<TFirebirdRows>* Stream);

  THandle FDb = 0;
  THandle FTransaction = 0;  // the explicit transaction
  THandle FAuto = 0;         // a statement's own transaction while its rows are read
  TFirebirdRows* FOpenRows = nullptr;
};

}  // namespace Dbx
