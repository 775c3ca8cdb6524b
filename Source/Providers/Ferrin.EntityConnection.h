// The entity connection: the component through which every context reaches
// a database. It names a data provider and an SQL dialect, holds the
// connection string, and owns the provider connection, made from the
// registered provider on first use. It connects and disconnects with before
// and after events, tells the contexts registered with its notifier about
// connection and model changes, runs SQL, cursors, stored procedures and
// scripts, runs transactions, and creates or drops the schema of a meta
// model statement by statement.
//
// Every public operation, property reads and writes included, runs under the
// connection's re-entrant lock for its whole length, provider calls and
// notifications included.
//
// Its connection string holds three keys of its own, "Data Provider",
// "SQL Dialect" and "Login Prompt" (or "DataProvider", "SQLDialect",
// "LoginPrompt"); every other pair is the provider part, handed to the
// provider connection as it stands.
#pragma once

#include <atomic>
#include <cstdint>

#include "Ferrin.Common.ConnectionString.h"
#include "Ferrin.Types.h"
#include "Ferrin.Utils.h"
#include "Sys.Classes.h"

namespace Ferrin {

class IFRCursor;
class ISQLStatement;
class TConnectionProvider;
class TDataProvider;
class TEntityConnection;
class TFRParams;
class TMetaModel;
class TSQLDialect;

namespace EntityConnectionMsg {
inline constexpr const char16_t* SProviderNotSpecified = u"Data provider is not specified";
inline constexpr const char16_t* SNotConnected = u"Connection is not connected";
inline constexpr const char16_t* SNoActiveTransaction = u"No active transactions found";
inline constexpr const char16_t* SInvalidModelName = u"Invalid meta model name\r\n%s";
inline constexpr const char16_t* SModelNotSpecified = u"Meta model is not specified";
inline constexpr const char16_t* SActiveTransaction = u"Cannot perform the operation on an active transaction";
inline constexpr const char16_t* SErrorExecutingSQL = u"Error executing SQL statement\r\n\r\n%s\r\n\r\n%s";
inline constexpr const char16_t* SCannotAssign = u"Can not assign %s to %s";
inline constexpr const char16_t* SParamUnknown = u"Connection parameter is unknown";
}  // namespace EntityConnectionMsg

enum class TDatabaseModifyOption : uint8_t { moCommitEachStatement, moIgnoreErrors };
using TDatabaseModifyOptions = Sys::TSet<TDatabaseModifyOption, 2>;

// ---------------------------------------------------------- notifications

// A recipient of connection events: the connection as sender and one of
// ceConnected, ceDisconnected, ceModelChanged.
using TConnectionEventProc = Sys::TMethod<void(Sys::TObject* Sender, TConnectionEvent Event)>;

// The contexts registered with a connection. Unregistering finds the
// recipient by its object.
class TConnectionNotifier : public TCustomThreadNotifier {
  SYS_CLASS(TConnectionNotifier, TCustomThreadNotifier)
 public:
  void Register(const TConnectionEventProc& Recipient);
  void UnRegister(const TConnectionEventProc& Recipient);
  void Notify(Sys::TObject* Sender, TConnectionEvent Event);
};

// ---------------------------------------------------------------- port

// What a connection being freed asks of the context layer: free the shared
// database contexts made for it. The layer installs itself while its
// manager exists; without it there is nothing to free.
class IConnectionContextPort {
 public:
  virtual void FreeDBContexts(TEntityConnection* Connection) = 0;

 protected:
  ~IConnectionContextPort() = default;
};
void SetConnectionContextPort(IConnectionContextPort* Port) noexcept;
IConnectionContextPort* ConnectionContextPort() noexcept;

// ------------------------------------------------------ connection string

// The keys of the entity connection and their property codes. Pairs no key
// claims are collected, each rewritten as name, "=" and the quoted value,
// into the provider part (code -10003).
class TEntityConnectionStringBuilder : public TConnectionStringBuilder {
  SYS_CLASS(TEntityConnectionStringBuilder, TConnectionStringBuilder)
 public:
  static constexpr int32_t CodeProviderName = -10001;
  static constexpr int32_t CodeDialectName = -10002;
  static constexpr int32_t CodeProviderPart = -10003;
  static constexpr int32_t CodeLoginPrompt = -10004;

  using inherited::inherited;

  // The keys' defaults, then an empty provider part.
  void ResetParams() override;
  // Every remaining pair becomes the provider part.
  void ReadUnknownParams(TStrValueStringList* ParamStrList) override;
  // Appends the provider part.
  void WriteUnknownParams(Sys::String& ConnectionString) override;

 protected:
  void InitParams() override;
};

// ------------------------------------------------------- the connection

class TEntityConnection : public Sys::TComponent {
  SYS_CLASS(TEntityConnection, Sys::TComponent)
 public:
  explicit TEntityConnection(Sys::TComponent* AOwner = nullptr);
  ~TEntityConnection() override;
  // Disconnects and frees the shared database contexts of this connection
  // before the component's own teardown.
  void BeforeDestruction() override;

  // ---- connecting ----

  // Nothing when connected. Otherwise BeforeConnect, the provider resolved
  // (raising "Data provider is not specified" without one), the provider
  // connection made when missing, its login prompt set, connected with the
  // provider part, ceConnected sent, AfterConnect.
  void Connect();
  void Connect(const Sys::String& AConnectionString);
  void Connect(const Sys::String& AProviderName, const Sys::String& AConnectionString);
  void Connect(const Sys::String& AProviderName, const Sys::String& ADialectName,
               const Sys::String& AConnectionString);
  // Nothing when not connected. Otherwise BeforeDisconnect, the provider
  // connection closed, ceDisconnected sent, AfterDisconnect.
  void Disconnect();

  // A provider connection exists and reports connected.
  bool Connected();
  // While loading, only remembered (applied by Loaded); otherwise connects
  // or disconnects when it differs from the state.
  void SetConnected(bool Value);

  // ---- properties ----

  // The connection's own keys as far as they differ from their defaults,
  // then the provider part.
  Sys::String ConnectionString();
  // A different text disconnects and is parsed; an empty or missing
  // provider or dialect name keeps the current one, a missing Login Prompt
  // makes it true again. A failed set restores the previous text.
  void SetConnectionString(const Sys::String& Value);
  Sys::String ProviderName();
  // A different name disconnects, frees the provider connection and forgets
  // the resolved provider.
  void SetProviderName(const Sys::String& Value);
  // The provider: the one set, else the one registered under ProviderName
  // (raising when none is; nil at design time); nil without a name.
  TDataProvider* Provider();
  // A different provider disconnects and frees the provider connection; the
  // name stays as it is.
  void SetProvider(TDataProvider* Value);
  // With a provider, the provider connection's dialect name (the provider
  // connection is made when missing); else the name set here.
  Sys::String DialectName();
  void SetDialectName(const Sys::String& Value);
  // With a provider, the provider connection's dialect; else nil. The
  // answer is remembered until a setter, connecting or disconnecting, or a
  // change of the registered dialects.
  TSQLDialect* Dialect();
  void SetDialect(TSQLDialect* Value);
  Sys::String DefaultModelName();
  // A different name disconnects and sends ceModelChanged.
  void SetDefaultModelName(const Sys::String& Value);
  // Nil for an empty name; the model of that name in the global list, or
  // "Invalid meta model name".
  TMetaModel* DefaultModel();
  void SetDefaultModel(TMetaModel* Value);
  bool LoginPrompt();
  void SetLoginPrompt(bool Value);

  const Sys::TNotifyEvent& BeforeConnect() const noexcept { return FBeforeConnect; }
  void SetBeforeConnect(Sys::TNotifyEvent Value) { FBeforeConnect = std::move(Value); }
  const Sys::TNotifyEvent& AfterConnect() const noexcept { return FAfterConnect; }
  void SetAfterConnect(Sys::TNotifyEvent Value) { FAfterConnect = std::move(Value); }
  const Sys::TNotifyEvent& BeforeDisconnect() const noexcept { return FBeforeDisconnect; }
  void SetBeforeDisconnect(Sys::TNotifyEvent Value) { FBeforeDisconnect = std::move(Value); }
  const Sys::TNotifyEvent& AfterDisconnect() const noexcept { return FAfterDisconnect; }
  void SetAfterDisconnect(Sys::TNotifyEvent Value) { FAfterDisconnect = std::move(Value); }

  // The recipients of ceConnected, ceDisconnected and ceModelChanged.
  TConnectionNotifier* Notifier() const noexcept { return FNotifier; }

  // ---- transactions ----

  // "Connection is not connected" when not connected.
  bool InTransaction();
  // The number of the open transaction, 0 when none is open or the
  // connection is not connected. Numbers count transactions process-wide,
  // so no two share one.
  uint64_t TransactionNumber();
  // Connects when needed.
  void StartTransaction();
  // The same, as a snapshot (TTransactionProvider::StartSnapshot).
  void StartSnapshotTransaction();
  // "Connection is not connected", "No active transactions found".
  void CommitTransaction();
  void RollbackTransaction();

  // ---- running SQL (each connects when needed) ----

  // Answer the number of rows the statement affected, as the provider's
  // command counts them (TQueryProvider::DoExecute): the rows an UPDATE
  // matched, whether or not it changed their values.
  int ExecuteSQL(const Sys::String& SQL, TFRParams* Params);
  int ExecuteSQL(ISQLStatement* SQLStatement);
  // A cursor over a new query of the provider connection, which it owns.
  Sys::Ref<IFRCursor> ExecuteCursor(const Sys::String& SQL, TFRParams* Params);
  Sys::Ref<IFRCursor> ExecuteCursor(ISQLStatement* SQLStatement);
  void ExecuteStoredProc(const Sys::String& Name, TFRParams* Params);
  // Params are not used.
  void ExecuteScript(const Sys::String& SQL, TFRParams* Params);

  // ---- schema ----

  // Runs the dialect's create or drop script of Model (nil: the default
  // model) statement by statement: in one transaction, or with
  // moCommitEachStatement one transaction per statement; with
  // moIgnoreErrors a failing statement is skipped. In one transaction, any
  // error rolls back everything. Drop needs a connected connection; create
  // connects itself.
  void CreateDatabase(TMetaModel* Model, TDatabaseModifyOptions Options);
  void DropDatabase(TMetaModel* Model, TDatabaseModifyOptions Options);

  // Copies provider name, dialect name, default model name, connection
  // string, login prompt and connected state from another entity
  // connection, under the source's lock and then this one's.
  void Assign(Sys::TPersistent* Source) override;

  // The lock every public operation holds.
  Sys::TCriticalSection& Lock() noexcept { return FCriticalSection; }

 protected:
  // Applies the Connected value remembered while loading.
  void Loaded() override;

  // The builder's property callbacks.
  Sys::Variant GetConnectionStringParam(int32_t PropCode);
  void SetConnectionStringParam(int32_t PropCode, const Sys::Variant& Value);

 private:
  // The provider connection, made when missing (needs a provider).
  TConnectionProvider* InternalConnection();
  void FreeInternalConnection();
  // Forgets the remembered dialect (under the lock, after a change that may
  // move it).
  void ForgetDialect() noexcept;
  void StartTransactionAs(bool Snapshot);
  void CheckConnected();
  bool Loading() const noexcept;
  bool Designing() const noexcept;
  void ModifyDatabase(TMetaModel* Model, TDatabaseModifyOptions Options, bool Drop);
  // Disconnecting and freeing the database contexts, once.
  void Teardown();

  // One holder of the provider connection; cursors are the others.
  Sys::Ref<TConnectionProvider> FInternalConnection;
  Sys::String FConnectionString;
  TDataProvider* FProvider = nullptr;
  Sys::String FProviderName;
  Sys::String FDialectName;
  Sys::String FDefaultModelName;
  bool FConnected = false;
  bool FLoginPrompt = true;
  TDatabaseModifyOptions FDatabaseModifyOptions;
  bool FDatabaseModifyError = false;
  TConnectionNotifier* FNotifier = nullptr;
  // Dialect's last answer and the dialect manager's version it holds for
  // (0: none). Read without the lock: a submit asks for every row.
  std::atomic<TSQLDialect*> FDialectAnswer{nullptr};
  std::atomic<uint64_t> FDialectAnswerVersion{0};
  Sys::TNotifyEvent FBeforeConnect;
  Sys::TNotifyEvent FAfterConnect;
  Sys::TNotifyEvent FBeforeDisconnect;
  Sys::TNotifyEvent FAfterDisconnect;
  TEntityConnectionStringBuilder* FConnectionStringBuilder = nullptr;
  Sys::TCriticalSection FCriticalSection;
  uint64_t FTransactionNumber = 0;
  bool FTornDown = false;
};

}  // namespace Ferrin
