// The dbExpress-like components: TSQLConnection, its transaction objects,
// TSQLQuery and TSQLStoredProc.
//
// A connection names its driver by DriverName (or a named connection of the
// connections file by ConnectionName) and passes Params to it. The built-in
// drivers are "Sqlite" (Dbx.Sqlite.h), which reads the "Database" parameter
// as the database file, and "Firebird" (Dbx.Firebird.h), which reads
// "Database" (a file or "host:path"), "User_Name", "Password" and
// "RoleName". VendorLib, LibraryName and GetDriverFunc are stored and
// reported only: nothing is ever loaded from them, and a driver name
// without a built-in driver is an error at Open.
//
// Side effects on Params, as the platform has them: a new DriverName clears
// Params (the parameters of one driver mean nothing to another); a new,
// non-empty ConnectionName loads the named connection's DriverName and
// parameters from the connections file.
//
// Queries hand their SQL text, with ":name" markers, to the driver
// together with the values of their Params; values never enter the text. A
// text of several statements runs them in order and the last result set is
// the answer, read whole. A unidirectional query of one statement reads its
// rows from the driver as it moves instead.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "Data.DriverDataSet.h"
#include "Data.Params.h"
#include "Data.SqlMarkers.h"
#include "Dbx.Driver.h"
#include "Sys.Classes.h"

namespace Dbx {

class TSQLConnection;
class TCustomSQLDataSet;

namespace Msg {
inline constexpr const char16_t* SMissingDriverName = u"Missing DriverName property";
inline constexpr const char16_t* SUnknownDriver = u"Unknown driver: %s. The built-in drivers are Sqlite and Firebird";
inline constexpr const char16_t* SMissingDatabase = u"Missing Database parameter";
inline constexpr const char16_t* SMissingSQLConnection = u"SQLConnection property not set";
inline constexpr const char16_t* SNoSQLStatement = u"No SQL statement available";
inline constexpr const char16_t* STransactionActive = u"A transaction is already active";
inline constexpr const char16_t* SNoTransaction = u"No transaction is active";
inline constexpr const char16_t* SNoStoredProcedures = u"The %s driver has no stored procedures";
inline constexpr const char16_t* SNoResultSet = u"Cursor not returned from Query";
}  // namespace Msg

// The names of the built-in drivers.
inline constexpr const char16_t* SqliteDriverName = u"Sqlite";
inline constexpr const char16_t* FirebirdDriverName = u"Firebird";

// One transaction of a connection, from BeginTransaction until it is
// committed or rolled back through the connection. Freed while still open,
// it rolls its transaction back.
class TDBXTransaction : public Sys::TObject {
  SYS_CLASS(TDBXTransaction, Sys::TObject)
 public:
  ~TDBXTransaction() override;
  TSQLConnection* Connection() const noexcept { return FConnection; }
  bool Active() const noexcept { return FActive; }

 private:
  friend class TSQLConnection;
  explicit TDBXTransaction(TSQLConnection* AConnection) : FConnection(AConnection) {}
  TSQLConnection* FConnection;
  bool FActive = true;
};

class TSQLConnection : public Sys::TComponent {
  SYS_CLASS(TSQLConnection, Sys::TComponent)
 public:
  explicit TSQLConnection(Sys::TComponent* AOwner = nullptr);
  ~TSQLConnection() override;
  TSQLConnection(const TSQLConnection&) = delete;
  TSQLConnection& operator=(const TSQLConnection&) = delete;

  const Sys::String& DriverName() const noexcept { return FDriverName; }
  void SetDriverName(const Sys::String& Value);
  const Sys::String& ConnectionName() const noexcept { return FConnectionName; }
  void SetConnectionName(const Sys::String& Value);
  Sys::TStrings* Params() const noexcept { return FParams; }
  bool LoginPrompt() const noexcept { return FLoginPrompt; }
  void SetLoginPrompt(bool Value) noexcept { FLoginPrompt = Value; }
  const Sys::String& VendorLib() const noexcept { return FVendorLib; }
  void SetVendorLib(const Sys::String& Value) { FVendorLib = Value; }
  const Sys::String& LibraryName() const noexcept { return FLibraryName; }
  void SetLibraryName(const Sys::String& Value) { FLibraryName = Value; }
  const Sys::String& GetDriverFunc() const noexcept { return FGetDriverFunc; }
  void SetGetDriverFunc(const Sys::String& Value) { FGetDriverFunc = Value; }

  // Replaces Params by the parameters of the connection named
  // ConnectionName in FileName (empty: the factory's connections file).
  void LoadParamsFromIniFile(const Sys::String& FileName = Sys::String());

  bool Connected() const noexcept { return FDriver != nullptr; }
  void SetConnected(bool Value);
  void Open();
  // Closes the data sets using the connection, rolls back an open
  // transaction and closes the database.
  void Close();

  // Runs SQL without parameters; answers the rows affected.
  int ExecuteDirect(const Sys::String& SQL);

  // Starts a transaction (one at a time) and answers its object, which the
  // caller ends with CommitFreeAndNil or RollbackFreeAndNil. An end that
  // fails while the database keeps the transaction open raises and leaves
  // the object open and in the caller's hands. The Sqlite driver's
  // transactions are always serializable.
  TDBXTransaction* BeginTransaction(TDBXIsolation Isolation = TDBXIsolation::ReadCommitted);
  void CommitFreeAndNil(TDBXTransaction*& Transaction);
  void RollbackFreeAndNil(TDBXTransaction*& Transaction);
  bool InTransaction() const;

  // The driver's open database, for the data sets; opens it when closed.
  TDriverConnection* Driver();

 private:
  friend class TCustomSQLDataSet;
  friend class TDBXTransaction;
  void EndTransaction(TDBXTransaction* Transaction, bool Commit);
  void EndFreeAndNil(TDBXTransaction*& Transaction, bool Commit);
  void RegisterDataSet(TCustomSQLDataSet* DataSet);
  void UnregisterDataSet(TCustomSQLDataSet* DataSet);

  Sys::String FDriverName;
  Sys::String FConnectionName;
  Sys::TStringList* FParams;
  bool FLoginPrompt = true;
  Sys::String FVendorLib;
  Sys::String FLibraryName;
  Sys::String FGetDriverFunc;
  TDriverConnection* FDriver = nullptr;
  TDBXTransaction* FTransaction = nullptr;
  std::vector<TCustomSQLDataSet*> FDataSets;
};

// The command part shared by the query and the stored procedure: the
// connection and the parameters; the data set reads the buffered answer.
// Make them with Sys::Make and end them with Free().
class TCustomSQLDataSet : public Data::TDriverDataSet {
  SYS_CLASS(TCustomSQLDataSet, Data::TDriverDataSet)
 public:
  explicit TCustomSQLDataSet(Data::TComponent* AOwner = nullptr);
  ~TCustomSQLDataSet() override;
  TCustomSQLDataSet(const TCustomSQLDataSet&) = delete;
  TCustomSQLDataSet& operator=(const TCustomSQLDataSet&) = delete;

  TSQLConnection* SQLConnection() const noexcept { return FSQLConnection; }
  void SetSQLConnection(TSQLConnection* Value);
  Data::TParams* Params() const noexcept { return FParams; }
  Data::TParam* ParamByName(const Sys::String& Value) const { return FParams->ParamByName(Value); }

 protected:
  // The text to run, with ":name" markers.
  virtual Sys::String CommandText() = 0;
  // Runs the command into the answer; answers the rows affected. Stream:
  // a unidirectional open, whose rows the driver hands over as they are
  // fetched.
  int Run(bool Stream = false);
  // Opening: runs the command, which must give a result set.
  void InternalExecute() override;
  bool FetchRow(Data::TDriverRow& Row) override;
  void InternalClose() override;

 private:
  friend class TSQLConnection;
  TSQLConnection* FSQLConnection = nullptr;
  Data::TParams* FParams;
  // The command text last run and its markers, scanned again only when the
  // text changes.
  Sys::String FParsedFrom;
  Data::TParsedSql FParsed;
  bool FParsedValid = false;
  // The values of a run, in the order of the markers' names: a parameter's
  // own value where the driver takes it as it is, else its converted value,
  // kept in FConverted for the run.
  std::vector<const Sys::Variant*> FValues;
  std::vector<Sys::Variant> FConverted;
  // The parameters the markers' names found, and the change stamp of the
  // parameter list they were found in: a list with the same stamp finds
  // the same parameters without a search by name (0, which no list has:
  // not found since the text was parsed).
  std::vector<Data::TParam*> FFound;
  uint64_t FFoundStamp = 0;
  // The marker style of the driver the text was parsed for.
  Data::TMarkerStyle FParsedStyle = Data::TMarkerStyle::msNumbered;
  // Unidirectional: the rows the driver has not handed over yet.
  std::unique_ptr<TDriverRows> FRows;
  // Whether the rows fetched need NormalizeRow (a column of dates, times,
  // Booleans or exact numbers).
  bool FNormalizeRows = false;
};

class TSQLQuery : public TCustomSQLDataSet {
  SYS_CLASS(TSQLQuery, TCustomSQLDataSet)
 public:
  // Its scroll hooks are TDataSet's: Next may step quietly (TDataSetMeta).
  using QuietStepsClass = TSQLQuery;
  explicit TSQLQuery(Data::TComponent* AOwner = nullptr);
  ~TSQLQuery() override;
  // The text; changing it rebuilds Params from its markers when ParamCheck
  // is set (the default), keeping parameters whose names remain.
  Sys::TStrings* SQL() const noexcept { return FSQL; }
  bool ParamCheck() const noexcept { return FParamCheck; }
  void SetParamCheck(bool Value) noexcept { FParamCheck = Value; }
  // Runs the text; answers the rows affected by its last change.
  // ExecDirect is accepted for compatibility: values are always bound.
  int ExecSQL(bool ExecDirect = false);

 protected:
  Sys::String CommandText() override;

 private:
  void SQLChanged();
  Sys::TStringList* FSQL;
  bool FParamCheck = true;
  // SQL's text, joined again only after a change.
  Sys::String FCommandText;
  bool FCommandTextValid = false;
};

// Stored procedures. ExecProc runs the procedure with the input parameters
// and sets the output ones from its answer; a procedure without
// parameters set takes them from the database's description first
// (RefreshParams). The Sqlite driver has none, so ExecProc raises.
class TSQLStoredProc : public TCustomSQLDataSet {
  SYS_CLASS(TSQLStoredProc, TCustomSQLDataSet)
 public:
  using TCustomSQLDataSet::TCustomSQLDataSet;
  const Sys::String& StoredProcName() const noexcept { return FStoredProcName; }
  // Another procedure has other parameters: a new name empties Params.
  void SetStoredProcName(const Sys::String& Value) {
    if (Value != FStoredProcName) Params()->Clear();
    FStoredProcName = Value;
  }
  // Replaces Params by the procedure's parameters as the database describes
  // them (connecting first); a driver without procedures leaves them.
  void RefreshParams();
  int ExecProc();

 protected:
  Sys::String CommandText() override;

 private:
  Sys::String FStoredProcName;
};

}  // namespace Dbx
