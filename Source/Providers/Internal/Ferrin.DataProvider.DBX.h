// The dbExpress data provider, registered as "dbExpress": the library's SQL,
// parameters, transactions and stored procedures run through the
// dbExpress-like components (Platform/Dbx): one TSQLConnection per provider
// connection, one TSQLQuery per query object, one TSQLStoredProc per
// stored-procedure object.
//
// The provider connection string is read by TDBXConnectionStringBuilder:
// its six keys set the platform connection's driver properties ("Connection
// Driver" names a connection of the connections file), every other pair
// goes into the connection's Params. VendorLib, LibraryName and
// GetDriverFunc are stored and passed on only; the platform runs built-in
// drivers alone, so they never make the program load code.
//
// The dialect follows the driver name, else the dialect name (GetDialectClass).
// For the driver named exactly "Sqlite" every field value is read under the
// date, time and decimal formats of SQLite's text (TDBXFieldProvider).
// Scripts are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Ferrin.Common.ConnectionString.h"
#include "Ferrin.DataProvider.h"

namespace Dbx {
class TSQLConnection;
class TDBXTransaction;
class TSQLQuery;
class TSQLStoredProc;
enum class TDBXIsolation : uint8_t;
}  // namespace Dbx

namespace Ferrin {

namespace ProviderMsg {
inline constexpr const char16_t* SConnectionParamUnknown = u"Connection parameter is unknown";
}

// The codes under which the connection string's values reach the
// connection provider.
namespace DBXParamCode {
inline constexpr int32_t ConnectionDriver = -11001;
inline constexpr int32_t ConnectionName = -11002;
inline constexpr int32_t DriverName = -11003;
inline constexpr int32_t VendorLib = -11004;
inline constexpr int32_t LibraryName = -11005;
inline constexpr int32_t GetDriverFunc = -11006;
// Any other pair, as the text Name=Value.
inline constexpr int32_t Other = -11007;
}  // namespace DBXParamCode

// The dbExpress connection string's keys. It reads nothing back from the
// platform connection, so the text it composes is always empty, and it
// accepts every pair that is not a key.
class TDBXConnectionStringBuilder : public TConnectionStringBuilder {
  SYS_CLASS(TDBXConnectionStringBuilder, TConnectionStringBuilder)
 public:
  using inherited::inherited;

 protected:
  void InitParams() override;
  // Always Null.
  Sys::Variant GetParamValue(TConnectionStringParam* Param) override;
  // Hands "Name=Value" to the owner under DBXParamCode::Other; True.
  bool ReadUnknownParam(const Sys::String& Name, const Sys::String& Value) override;
};

class TDBXConnectionProvider : public TConnectionProvider {
  SYS_CLASS(TDBXConnectionProvider, TConnectionProvider)
 public:
  explicit TDBXConnectionProvider(TDataProvider* ADataProvider);
  // The shared role objects go first, while the platform connection they
  // use still exists; then the platform connection and the builder.
  ~TDBXConnectionProvider() override;
  Dbx::TSQLConnection* DBXConnection() const noexcept { return FDBXConnection; }

 protected:
  // The dialect the driver name implies, else the one the dialect name
  // names (see the .cpp for both tables); nil when neither tells.
  TSQLDialectClass GetDialectClass() override;
  // The text goes through the builder, which applies every pair, onto a
  // platform connection cleared of the parts the text before set: a new
  // text replaces every part of the old one. A text the builder refuses
  // leaves the one before in force.
  void SetPlatformConnectionString(const Sys::String& Value) override;
  void SetPlatformLoginPrompt(bool Value) override;
  // The dialect is resolved first (a connection without one fails before
  // anything is opened); the format swap is chosen from the driver name in
  // force now; then the platform connection is opened.
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() override;

 private:
  // Applies one value of the connection string to the platform connection.
  void SetConnectionParam(int32_t Code, const Sys::Variant& Value);
  // Nothing is read back: always Null.
  Sys::Variant GetConnectionParam(int32_t Code);
  // The platform connection without driver, library or any parameter.
  void ClearPlatformConnection();
  // Clears the platform connection and applies Text.
  void ApplyPlatformConnectionString(const Sys::String& Text);

  Dbx::TSQLConnection* FDBXConnection = nullptr;
  TDBXConnectionStringBuilder* FConnectionStringBuilder = nullptr;
  // The text applied last.
  Sys::String FAppliedText;
  // The names GetDialectClass matched last and its answer: every query
  // asks for the dialect, and the names seldom change.
  Sys::String FMatchedDriverName;
  Sys::String FMatchedDialectName;
  TSQLDialectClass FMatchedDialectClass = nullptr;
  bool FMatched = false;
};

// Keeps the platform transaction it started until it is committed or rolled
// back. Destroyed while that transaction is open, it rolls it back: an
// unfinished unit of work is never made permanent by a clean-up.
class TDBXTransactionProvider : public TTransactionProvider {
  SYS_CLASS(TDBXTransactionProvider, TTransactionProvider)
 public:
  using TTransactionProvider::TTransactionProvider;
  ~TDBXTransactionProvider() override;

 protected:
  void DoStart() override;
  void DoStartSnapshot() override;
  void DoCommit() override;
  void DoRollback() override;
  bool GetInTransaction() override;

 private:
  Dbx::TSQLConnection* Platform() const;
  void Begin(Dbx::TDBXIsolation Isolation);
  Dbx::TDBXTransaction* FDBXTransaction = nullptr;
};

// The base's conversions, with Word parameters declared as ftInteger.
class TDBXParameterProvider : public TParameterProvider {
  SYS_CLASS(TDBXParameterProvider, TParameterProvider)
 public:
  using TParameterProvider::TParameterProvider;
  Data::TFieldType GetFieldType(TFRParam* Param) override;

 protected:
  TFieldTypeStep DirectFieldType() override;
};

// The base read; for the "Sqlite" driver each read runs under the date
// separator "-", time separator ":", decimal separator ".", short date
// "yyyy-mm-dd" and short time "hh:nn:ss", restored afterwards (also when
// the read fails).
class TDBXFieldProvider : public TFieldProvider {
  SYS_CLASS(TDBXFieldProvider, TFieldProvider)
 public:
  using TFieldProvider::TFieldProvider;
  void ReadFromField(Data::TField* AField, void* AValue, Sys::TBytes& ATempBuffer,
                     TValueUpdaterClass AValueUpdater) override;
  bool NeedChangeFormatSettings() const noexcept { return FNeedChangeFormatSettings; }

 private:
  friend class TDBXConnectionProvider;
  bool FNeedChangeFormatSettings = false;
  // The date and time formats SQLite's text needs, made once: a read swaps
  // them with the process's settings and back, so it neither allocates nor
  // counts references.
  Sys::String FIsoShortDate = u"yyyy-mm-dd";
  Sys::String FIsoShortTime = u"hh:nn:ss";
};

class TDBXQueryProvider : public TQueryProvider {
  SYS_CLASS(TDBXQueryProvider, TQueryProvider)
 public:
  explicit TDBXQueryProvider(TConnectionProvider* AConnection);
  ~TDBXQueryProvider() override;
  Sys::TObject* FindParam(TFRParam* Param) override;
  // The query's parameter list's stamp.
  uint64_t ParamListStamp() override;
  void SetSQL(const Sys::String& SQL) override;
  // The query's ExecSQL (not direct): the rows it affected.
  int DoExecute() override;
  void DoOpen() override;
  Data::TDataSet* GetDataSet() override;
  // The cursor finds out whether there is more than one row by stepping.
  bool IsRecordCountSupported() override { return false; }

 protected:
  // The planned road of Execute where the driver takes plain values
  // (Dbx::TDriverConnection::TakesPlainValues): the values of integer,
  // Double and text input parameters straight to the driver's run of the
  // text, which keeps its prepared statement. The query's own parameters
  // are given the values when next used (Settle).
  bool BindsValues() const override { return true; }
  std::optional<int> ExecuteValues(const Sys::String& Text, TFRParams* Params) override;

 private:
  // The planned road's plan and room, made on its first run.
  struct TValuesRun;
  // Gives the query the text and parameter values of the planned road's
  // last run, which the general road would have left in it: before the
  // query's text, parameters or answer are next used.
  void Settle();
  // SetSQL's work on the query.
  void SetText(const Sys::String& SQL);

  Dbx::TSQLQuery* FDBXQuery;
  std::unique_ptr<TValuesRun> FValuesRun;
  // The text last handed to the query, which only this provider sets: a
  // repeated text leaves the query's parameters and scanned markers as
  // they are.
  Sys::String FSQLText;
  // The parameters found for that text, by the name asked (a kept statement
  // asks the same names on every run).
  struct TFoundParam {
    Sys::String Name;
    Sys::TObject* Param;
    // Its place in the query's parameters.
    int Place;
  };
  std::vector<TFoundParam> FFoundParams;
  std::size_t FNextFound = 0;
  // The place of the parameter found last.
  int FLastPlace = -1;
};

class TDBXStoredProcProvider : public TStoredProcProvider {
  SYS_CLASS(TDBXStoredProcProvider, TStoredProcProvider)
 public:
  explicit TDBXStoredProcProvider(TConnectionProvider* AConnection);
  ~TDBXStoredProcProvider() override;
  Sys::TObject* FindParam(TFRParam* Param) override;
  void SetName(const Sys::String& Value) override;
  void DoExecute() override;

 private:
  Dbx::TSQLStoredProc* FDBXStoredProc;
};

class TDBXScriptProvider : public TUnsupportedScriptProvider {
  SYS_CLASS(TDBXScriptProvider, TUnsupportedScriptProvider)
 public:
  using TUnsupportedScriptProvider::TUnsupportedScriptProvider;
};

class TDBXDataProvider : public TDataProvider {
  SYS_CLASS(TDBXDataProvider, TDataProvider)
 public:
  using inherited::inherited;
  static TConnectionProviderClass GetConnectionProviderClass();
  static TTransactionProviderClass GetTransactionProviderClass();
  static TParameterProviderClass GetParameterProviderClass();
  static TFieldProviderClass GetFieldProviderClass();
  static TQueryProviderClass GetQueryProviderClass();
  static TStoredProcProviderClass GetStoredProcProviderClass();
  static TScriptProviderClass GetScriptProviderClass();
  static Sys::String ProviderName();
  static bool MultiDialect();
};

// Start-up: registers TDBXDataProvider with the provider manager; the
// shut-down unregisters it. Each runs once however often it is called.
void InitDBXDataProviderUnit();
void FinalDBXDataProviderUnit();

}  // namespace Ferrin
