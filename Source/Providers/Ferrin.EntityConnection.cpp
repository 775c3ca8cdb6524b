// The entity connection: provider resolution, connecting and disconnecting
// with their events and notifications, the connection string with its own
// three keys, transactions, running SQL, and creating and dropping a model's
// schema through the dialect's schema builder.
#include "Ferrin.EntityConnection.h"

#include <atomic>

#include "Ferrin.Common.Types.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.DataProvider.h"
#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.SQLDialect.Schema.h"
#include "Ferrin.SQLDialect.h"

namespace Ferrin {

namespace Detail::EntityConnection {

namespace Msg = EntityConnectionMsg;
using TBuilder = TEntityConnectionStringBuilder;

// Null until a port is installed, and borrowed: nothing here frees it. Teardown tests it, so
// connections can also be destroyed without a context layer.
IConnectionContextPort* ContextPort = nullptr;

}  // namespace Detail::EntityConnection

namespace EC = Detail::EntityConnection;

void SetConnectionContextPort(IConnectionContextPort* Port) noexcept { EC::ContextPort = Port; }
IConnectionContextPort* ConnectionContextPort() noexcept { return EC::ContextPort; }

// ---------------------------------------------------------- TConnectionNotifier

void TConnectionNotifier::Register(const TConnectionEventProc& Recipient) {
  // The notifier passes plain integer arguments, so the lambda reverses the casts made in Notify.
  // Recipient is captured by value and stays usable after the caller's copy is gone;
  // Recipient.Data is the key UnRegister looks it up by.
  InternalRegister(TNotifyRecipient(
      [Recipient](TNotifyArg Sender, TNotifyArg Event) {
        Recipient(reinterpret_cast<Sys::TObject*>(Sender), static_cast<TConnectionEvent>(Event));
      },
      Recipient.Data));
}

void TConnectionNotifier::UnRegister(const TConnectionEventProc& Recipient) {
  // The empty lambda is a placeholder that fills the constructor. What has to match is
  // Recipient.Data, the same value Register passed.
  InternalUnRegister(TNotifyRecipient([](TNotifyArg, TNotifyArg) {}, Recipient.Data));
}

void TConnectionNotifier::Notify(Sys::TObject* Sender, TConnectionEvent Event) {
  InternalNotify(reinterpret_cast<TNotifyArg>(Sender), static_cast<TNotifyArg>(Event));
}

// ------------------------------------------------ TEntityConnectionStringBuilder

void TEntityConnectionStringBuilder::InitParams() {
  using P = TConnectionStringParamPriotity;
  // The property codes tie these keys to the cases in GetConnectionStringParam and
  // SetConnectionStringParam. A key added here needs a case in both, or they raise SParamUnknown.
  AddParam(P::ppHighest, u"Data Provider", {u"DataProvider"}, CodeProviderName, ConnectionParamString,
           Sys::Variant(u""));
  AddParam(P::ppHigh, u"SQL Dialect", {u"SQLDialect"}, CodeDialectName, ConnectionParamString, Sys::Variant(u""));
  AddParam(P::ppNormal, u"Login Prompt", {u"LoginPrompt"}, CodeLoginPrompt, ConnectionParamBoolean,
           Sys::Variant(true));
}

void TEntityConnectionStringBuilder::ResetParams() {
  inherited::ResetParams();
  // The provider part is not a key added by InitParams, so it is reset separately. The setter
  // callback receives the empty text and clears FConnectionString.
  SetPropMethod()(CodeProviderPart, Sys::Variant(u""));
}

void TEntityConnectionStringBuilder::ReadUnknownParams(TStrValueStringList* ParamStrList) {
  Sys::String part;
  // The pairs are rebuilt in list order with their values quoted afresh, so the provider part can
  // be spelled differently from the text that was set.
  for (int i = 0; i < ParamStrList->Count(); ++i)
    AppendPair(part, ParamStrList->Keys(i) + u"=" + QuoteValue(ParamStrList->Values(i)));
  SetPropMethod()(CodeProviderPart, Sys::Variant(part));
  ParamStrList->Clear();
}

void TEntityConnectionStringBuilder::WriteUnknownParams(Sys::String& ConnectionString) {
  // The part goes in as one piece, because ReadUnknownParams has already joined its pairs and
  // quoted the values. Quoting it again would turn several pairs into one value.
  AppendPair(ConnectionString, Sys::VarToStr(GetPropMethod()(CodeProviderPart)));
}

// ------------------------------------------------------------ TEntityConnection

TEntityConnection::TEntityConnection(Sys::TComponent* AOwner) : TComponent(AOwner) {
  FNotifier = new TConnectionNotifier;
  // The builder works on this object's own state through the two callbacks, so setting a text
  // through it runs this class's setters, with their disconnecting and freeing.
  FConnectionStringBuilder = Sys::Make<TEntityConnectionStringBuilder>(
      TGetConnectionStringParamMethod(this, &TEntityConnection::GetConnectionStringParam),
      TSetConnectionStringParamMethod(this, &TEntityConnection::SetConnectionStringParam));
}

TEntityConnection::~TEntityConnection() {
  try {
    // Does nothing when BeforeDestruction has already run it. It does the work for an object
    // destroyed without that call.
    Teardown();
  } catch (...) {
    // A destructor cannot pass the error on; Free reports it from
    // BeforeDestruction.
  }
  // Teardown may disconnect, which sends ceDisconnected through FNotifier, so the notifier can be
  // freed only after it.
  Sys::FreeAndNil(FNotifier);
  FreeInternalConnection();
  Sys::FreeAndNil(FConnectionStringBuilder);
}

void TEntityConnection::BeforeDestruction() {
  Destroying();
  // Runs while the object is still whole, so event handlers and notified contexts can use the
  // connection. An error raised here reaches the caller, unlike one in the destructor.
  Teardown();
  inherited::BeforeDestruction();
}

void TEntityConnection::Teardown() {
  Sys::TLockGuard lock(FCriticalSection);
  if (FTornDown) return;
  // Set before the work, so a second call does nothing, whether it comes from the destructor or
  // from an event handler that Disconnect runs on this thread.
  FTornDown = true;
  Disconnect();
  // Comes after Disconnect, so contexts registered with the notifier receive ceDisconnected while
  // they still exist.
  if (EC::ContextPort) EC::ContextPort->FreeDBContexts(this);
}

bool TEntityConnection::Loading() const noexcept {
  return ComponentState().Contains(Sys::TComponentStateItem::csLoading);
}

bool TEntityConnection::Designing() const noexcept {
  return ComponentState().Contains(Sys::TComponentStateItem::csDesigning);
}

// ---- provider ----

TDataProvider* TEntityConnection::Provider() {
  Sys::TLockGuard lock(FCriticalSection);
  // A provider already set or resolved wins over the name. With neither, this returns null without
  // raising, and the callers decide whether that is an error.
  if (FProvider || FProviderName.IsEmpty()) return FProvider;
  TDataProviderManager* manager = DataProviderManager();
  FProvider = manager ? manager->FindDataProviderByName(FProviderName) : nullptr;
  // A failed lookup is not remembered, so a provider registered later is found by the next call.
  // At design time the result is null instead of an exception.
  if (!FProvider && !Designing()) {
    // A name with a description but no registered provider gets the message that tells which unit
    // and component supply it. A name without a description is reported as invalid.
    if (TDataProviderDesc* desc = manager ? manager->FindProviderDesc(FProviderName) : nullptr)
      throw CreateFmt<EProviderException>(ClassType(), ProviderMsg::SProviderNotRegistered, desc->Name(),
                                          desc->ProviderUnitName(), desc->ComponentName());
    throw CreateFmt<EProviderException>(ClassType(), ProviderMsg::SInvalidProviderName, FProviderName);
  }
  return FProvider;
}

void TEntityConnection::SetProvider(TDataProvider* Value) {
  Sys::TLockGuard lock(FCriticalSection);
  // Compares with the resolved pointer and does no lookup by name. Setting null makes the next
  // Provider call resolve FProviderName again.
  if (Value == FProvider) return;
  // Must come before the provider connection is let go: afterwards Connected answers false, and
  // Disconnect would skip the events and ceDisconnected.
  Disconnect();
  FreeInternalConnection();
  FProvider = Value;
}

Sys::String TEntityConnection::ProviderName() {
  Sys::TLockGuard lock(FCriticalSection);
  return FProviderName;
}

void TEntityConnection::SetProviderName(const Sys::String& Value) {
  Sys::TLockGuard lock(FCriticalSection);
  if (Value == FProviderName) return;
  Disconnect();
  FreeInternalConnection();
  FProviderName = Value;
  // Also drops a provider given through SetProvider. The new name is looked up on the next
  // Provider call, so an unregistered name raises there and not here.
  FProvider = nullptr;
}

TConnectionProvider* TEntityConnection::InternalConnection() {
  if (FInternalConnection) return FInternalConnection.Get();
  TDataProvider* provider = Provider();
  if (!provider) throw CreateFmt<EEntityConnectionException>(ClassType(), EC::Msg::SProviderNotSpecified);
  Sys::Ref<TConnectionProvider> connection(provider->CreateConnection());
  connection->SetDialectName(FDialectName);
  // A provider connection made after the text was set learns it at once, as
  // one that existed then did, so it can tell its dialect before it
  // connects.
  connection->SetConnectionString(FConnectionString);
  // Stored only once the dialect name and text have been accepted. If either call raises, the
  // local reference releases the new object and the next call starts afresh.
  FInternalConnection = connection;
  ForgetDialect();
  return connection.Get();
}

// The connection goes once the cursors opened on it are released too.
void TEntityConnection::FreeInternalConnection() {
  FInternalConnection = nullptr;
  ForgetDialect();
}

void TEntityConnection::ForgetDialect() noexcept {
  // Dialect tests the version first and then the pointer. A reader that still sees the old version
  // but already the null pointer falls through to the locked path.
  FDialectAnswerVersion.store(0, std::memory_order_release);
  FDialectAnswer.store(nullptr, std::memory_order_release);
}

// ---- connecting ----

bool TEntityConnection::Connected() {
  Sys::TLockGuard lock(FCriticalSection);
  return FInternalConnection && FInternalConnection->Connected();
}

void TEntityConnection::SetConnected(bool Value) {
  Sys::TLockGuard lock(FCriticalSection);
  if (Loading()) {
    // Properties may be loaded in an order that puts Connected before the provider or the text, so
    // connecting waits for Loaded. FConnected serves just this purpose; the live state comes from
    // Connected.
    FConnected = Value;
    return;
  }
  if (Value == Connected()) return;
  if (Value)
    Connect();
  else
    Disconnect();
}

void TEntityConnection::Connect() {
  Sys::TLockGuard lock(FCriticalSection);
  if (Connected()) return;
  // Runs before the provider is resolved and the text is read, so a handler can still change the
  // provider, dialect or connection string for this connect.
  if (FBeforeConnect) FBeforeConnect(this);
  TConnectionProvider* connection = InternalConnection();
  // SetLoginPrompt only stores its value, so it is handed over here at each connect.
  connection->SetLoginPrompt(FLoginPrompt);
  // If this raises, neither ceConnected nor AfterConnect follows, so recipients do not hear of a
  // connection that failed to open.
  connection->Connect(FConnectionString);
  ForgetDialect();
  FNotifier->Notify(this, TContextEvent::ceConnected);
  if (FAfterConnect) FAfterConnect(this);
}

void TEntityConnection::Connect(const Sys::String& AConnectionString) {
  Sys::TLockGuard lock(FCriticalSection);
  // The same text leaves an open connection open, and Connect then does nothing. A different text
  // disconnects first, so Connect opens it again.
  SetConnectionString(AConnectionString);
  Connect();
}

void TEntityConnection::Connect(const Sys::String& AProviderName, const Sys::String& AConnectionString) {
  Sys::TLockGuard lock(FCriticalSection);
  // The text is applied after the name, so a provider named in a newly parsed text wins: with
  // AProviderName "A" and a text containing Data Provider=B, the connection uses B.
  SetProviderName(AProviderName);
  Connect(AConnectionString);
}

void TEntityConnection::Connect(const Sys::String& AProviderName, const Sys::String& ADialectName,
                                const Sys::String& AConnectionString) {
  Sys::TLockGuard lock(FCriticalSection);
  SetProviderName(AProviderName);
  SetDialectName(ADialectName);
  Connect(AConnectionString);
}

void TEntityConnection::Disconnect() {
  Sys::TLockGuard lock(FCriticalSection);
  if (!Connected()) return;
  if (FBeforeDisconnect) FBeforeDisconnect(this);
  // The provider connection is closed but kept, so a later Connect reuses it unless a provider
  // change frees it.
  FInternalConnection->Disconnect();
  ForgetDialect();
  FNotifier->Notify(this, TContextEvent::ceDisconnected);
  if (FAfterDisconnect) FAfterDisconnect(this);
}

void TEntityConnection::Loaded() {
  inherited::Loaded();
  Sys::TLockGuard lock(FCriticalSection);
  // The second branch covers a connection opened during loading by some other route, such as
  // Connect or ExecuteSQL, while the remembered value is false.
  if (FConnected)
    Connect();
  else if (Connected())
    Disconnect();
}

void TEntityConnection::CheckConnected() {
  // Callers hold the lock, so the answer still stands when they go on to use FInternalConnection,
  // which is not null once this returns.
  if (!Connected()) throw CreateFmt<EEntityComponentException>(ClassType(), EC::Msg::SNotConnected);
}

// ---- properties ----

Sys::String TEntityConnection::ConnectionString() {
  Sys::TLockGuard lock(FCriticalSection);
  // The text is put together from the current properties. When the builder asks for the dialect
  // name, DialectName may create the provider connection, or raise if the provider name is not
  // registered.
  return FConnectionStringBuilder->ConnectionString();
}

void TEntityConnection::SetConnectionString(const Sys::String& Value) {
  Sys::TLockGuard lock(FCriticalSection);
  // Compares the whole text, own keys included, not just the provider part in FConnectionString.
  // The same pairs written differently count as a change and disconnect.
  if (Value == FConnectionStringBuilder->ConnectionString()) return;
  Disconnect();
  FConnectionStringBuilder->SetConnectionString(Value);
  // Tested after parsing, because a new provider name in the text frees the provider connection.
  // One made later receives FConnectionString in InternalConnection.
  if (FInternalConnection) FInternalConnection->SetConnectionString(FConnectionString);
  ForgetDialect();
}

Sys::String TEntityConnection::DialectName() {
  Sys::TLockGuard lock(FCriticalSection);
  // FDialectName is the name asked for; the provider connection's own answer takes precedence and
  // may differ from it.
  if (Provider()) return InternalConnection()->DialectName();
  return FDialectName;
}

void TEntityConnection::SetDialectName(const Sys::String& Value) {
  Sys::TLockGuard lock(FCriticalSection);
  if (Value == FDialectName) return;
  Disconnect();
  // A provider connection made later gets the stored name when it is made.
  if (!Loading() && FInternalConnection) FInternalConnection->SetDialectName(Value);
  // Stored after an existing provider connection has accepted the name, so a name it refuses with
  // an exception leaves the old one in place.
  FDialectName = Value;
  ForgetDialect();
}

TSQLDialect* TEntityConnection::Dialect() {
  // The version is read first: a dialect made or freed meanwhile leaves the
  // answer marked older. A setter clears the answer under the lock after
  // its change, so a reader without the lock sees the answer from before
  // the change or none.
  const uint64_t version = TSQLDialectManager::Version();
  // The path without the lock. The acquire loads pair with the release stores below: a reader that
  // sees a stored version also sees the answer stored before it, or a later one.
  if (FDialectAnswerVersion.load(std::memory_order_acquire) == version)
    if (TSQLDialect* known = FDialectAnswer.load(std::memory_order_acquire)) return known;
  Sys::TLockGuard lock(FCriticalSection);
  if (!Provider()) return nullptr;
  TSQLDialect* dialect = InternalConnection()->Dialect();
  // A null answer is not remembered, so the next call asks the provider connection again.
  if (dialect) {
    FDialectAnswer.store(dialect, std::memory_order_release);
    FDialectAnswerVersion.store(version, std::memory_order_release);
  }
  return dialect;
}

void TEntityConnection::SetDialect(TSQLDialect* Value) { SetDialectName(Value ? Value->Name() : Sys::String()); }

Sys::String TEntityConnection::DefaultModelName() {
  Sys::TLockGuard lock(FCriticalSection);
  return FDefaultModelName;
}

void TEntityConnection::SetDefaultModelName(const Sys::String& Value) {
  Sys::TLockGuard lock(FCriticalSection);
  if (Value == FDefaultModelName) return;
  Disconnect();
  FDefaultModelName = Value;
  // Sent after the name is stored, so a recipient that reads DefaultModelName or DefaultModel gets
  // the new one.
  FNotifier->Notify(this, TContextEvent::ceModelChanged);
}

TMetaModel* TEntityConnection::DefaultModel() {
  Sys::TLockGuard lock(FCriticalSection);
  if (FDefaultModelName.IsEmpty()) return nullptr;
  // Looked up on each call and not kept, so the answer follows changes to the global model list.
  TMetaModel* model = GetMetaModelList()->Find(FDefaultModelName);
  if (!model) throw CreateFmt<EEntityComponentException>(ClassType(), EC::Msg::SInvalidModelName, FDefaultModelName);
  return model;
}

void TEntityConnection::SetDefaultModel(TMetaModel* Value) {
  SetDefaultModelName(Value ? Value->Name() : Sys::String());
}

bool TEntityConnection::LoginPrompt() {
  Sys::TLockGuard lock(FCriticalSection);
  return FLoginPrompt;
}

void TEntityConnection::SetLoginPrompt(bool Value) {
  Sys::TLockGuard lock(FCriticalSection);
  // Does not disconnect, unlike the provider, dialect and text setters. The value reaches the
  // provider at the next Connect.
  FLoginPrompt = Value;
}

// ConnectionString and SetConnectionString hold the lock while the builder calls this, so the
// fields can be read directly.
Sys::Variant TEntityConnection::GetConnectionStringParam(int32_t PropCode) {
  switch (PropCode) {
    case EC::TBuilder::CodeLoginPrompt:
      return Sys::Variant(FLoginPrompt);
    case EC::TBuilder::CodeProviderPart:
      return Sys::Variant(FConnectionString);
    case EC::TBuilder::CodeDialectName:
      return Sys::Variant(DialectName());
    case EC::TBuilder::CodeProviderName:
      return Sys::Variant(ProviderName());
    default:
      throw Sys::Exception(EC::Msg::SParamUnknown);
  }
}

// Names go through the public setters, so a changed provider or dialect has its full effect even
// when it comes from the text. The provider part is stored directly, since SetConnectionString has
// already disconnected and passes the text on afterwards.
void TEntityConnection::SetConnectionStringParam(int32_t PropCode, const Sys::Variant& Value) {
  switch (PropCode) {
    case EC::TBuilder::CodeLoginPrompt:
      SetLoginPrompt(Value.AsBoolean());
      break;
    case EC::TBuilder::CodeProviderPart:
      FConnectionString = Sys::VarToStr(Value);
      ForgetDialect();
      break;
    // An empty name in the text, or the empty default, keeps the current one.
    case EC::TBuilder::CodeDialectName:
      if (const Sys::String name = Sys::VarToStr(Value); !name.IsEmpty()) SetDialectName(name);
      break;
    case EC::TBuilder::CodeProviderName:
      if (const Sys::String name = Sys::VarToStr(Value); !name.IsEmpty()) SetProviderName(name);
      break;
    default:
      throw Sys::Exception(EC::Msg::SParamUnknown);
  }
}

// ---- transactions ----

bool TEntityConnection::InTransaction() {
  Sys::TLockGuard lock(FCriticalSection);
  CheckConnected();
  return FInternalConnection->DefaultTransaction()->Active();
}

namespace {

uint64_t NextTransactionNumber() noexcept {
  // One counter for the whole process. fetch_add returns the old value, so the first call gives 0
  // + 1 = 1 and the second 2, which leaves 0 free to mean no transaction. Relaxed order is enough
  // because only uniqueness matters.
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

uint64_t TEntityConnection::TransactionNumber() {
  Sys::TLockGuard lock(FCriticalSection);
  // Unlike InTransaction, this answers 0 instead of raising when the connection is not connected.
  if (!Connected() || !FInternalConnection->DefaultTransaction()->Active()) return 0;
  // A transaction started on the provider connection itself gets its
  // number when first asked.
  if (FTransactionNumber == 0) FTransactionNumber = NextTransactionNumber();
  return FTransactionNumber;
}

void TEntityConnection::StartTransaction() { StartTransactionAs(false); }
void TEntityConnection::StartSnapshotTransaction() { StartTransactionAs(true); }

void TEntityConnection::StartTransactionAs(bool Snapshot) {
  Sys::TLockGuard lock(FCriticalSection);
  Connect();
  TTransactionProvider* transaction = FInternalConnection->DefaultTransaction();
  if (Snapshot)
    transaction->StartSnapshot();
  else
    transaction->Start();
  // Taken after the start succeeded, so a start that raises uses up no number.
  FTransactionNumber = NextTransactionNumber();
}

void TEntityConnection::CommitTransaction() {
  Sys::TLockGuard lock(FCriticalSection);
  // InTransaction itself raises SNotConnected on a closed connection, so SNoActiveTransaction
  // means connected but without a transaction.
  if (!InTransaction()) throw CreateFmt<EEntityComponentException>(ClassType(), EC::Msg::SNoActiveTransaction);
  FInternalConnection->DefaultTransaction()->Commit();
  // Cleared so that a transaction later started on the provider connection itself gets a fresh
  // number from TransactionNumber. A commit that raises leaves the number as it was.
  FTransactionNumber = 0;
}

void TEntityConnection::RollbackTransaction() {
  Sys::TLockGuard lock(FCriticalSection);
  if (!InTransaction()) throw CreateFmt<EEntityComponentException>(ClassType(), EC::Msg::SNoActiveTransaction);
  FInternalConnection->DefaultTransaction()->Rollback();
  FTransactionNumber = 0;
}

// ---- running SQL ----

namespace {

// Runs Run on a connected provider's default command under one hold of the
// provider's lock: the connected test and the default command are asked
// under it without entering it again, and the run's own entry only counts
// (a submit runs a statement per row). False when there is no connected provider:
// connecting runs the user's events, which may replace the provider, so that
// path must hold nothing of it beforehand.
template <class F>
bool RunConnected(TConnectionProvider* Connection, const F& Run) {
  if (!Connection) return false;
  const TConnectionProvider::TLockHold held(Connection);
  // False is returned only before Run is called, and an error in Run passes through, so the
  // caller's second path cannot execute a statement twice.
  if (!Connection->Connected(held.Held())) return false;
  Run(Connection->DefaultCommand(held.Held()));
  return true;
}

}  // namespace

int TEntityConnection::ExecuteSQL(const Sys::String& SQL, TFRParams* Params) {
  Sys::TLockGuard lock(FCriticalSection);
  int rows = 0;
  const auto run = [&](auto* Command) { rows = Command->Execute(SQL, Params); };
  if (RunConnected(FInternalConnection.Get(), run)) return rows;
  Connect();
  // FInternalConnection is read again here, because Connect may have just created it or a
  // BeforeConnect handler may have replaced it.
  run(FInternalConnection->DefaultCommand());
  return rows;
}

int TEntityConnection::ExecuteSQL(ISQLStatement* SQLStatement) {
  Sys::TLockGuard lock(FCriticalSection);
  int rows = 0;
  const auto run = [&](auto* Command) { rows = Command->Execute(SQLStatement); };
  if (RunConnected(FInternalConnection.Get(), run)) return rows;
  Connect();
  run(FInternalConnection->DefaultCommand());
  return rows;
}

namespace Detail::EntityConnection {

// Opens a new query of Connection with Open and wraps it in a cursor that
// owns it; the query is freed when either step fails.
template <class F>
Sys::Ref<IFRCursor> OpenCursor(TConnectionProvider* Connection, F&& Open) {
  // A new query is used, not the default command, because the cursor goes on reading from it after
  // this call returns.
  TQueryProvider* query = Connection->CreateQuery();
  try {
    Open(query);
    return Sys::Ref<IFRCursor>(Sys::Make<TFRCursor>(query));
  } catch (...) {
    query->Free();
    throw;
  }
}

}  // namespace Detail::EntityConnection

Sys::Ref<IFRCursor> TEntityConnection::ExecuteCursor(const Sys::String& SQL, TFRParams* Params) {
  Sys::TLockGuard lock(FCriticalSection);
  Connect();
  // Capturing by reference is fine, since Open runs before OpenCursor returns. ExecuteCursor
  // passes null as the third argument of Open.
  return EC::OpenCursor(FInternalConnection.Get(), [&](TQueryProvider* Query) { Query->Open(SQL, Params, nullptr); });
}

Sys::Ref<IFRCursor> TEntityConnection::ExecuteCursor(ISQLStatement* SQLStatement) {
  Sys::TLockGuard lock(FCriticalSection);
  Connect();
  return EC::OpenCursor(FInternalConnection.Get(), [&](TQueryProvider* Query) { Query->Open(SQLStatement); });
}

void TEntityConnection::ExecuteStoredProc(const Sys::String& Name, TFRParams* Params) {
  Sys::TLockGuard lock(FCriticalSection);
  Connect();
  FInternalConnection->DefaultStoredProc()->Execute(Name, Params);
}

void TEntityConnection::ExecuteScript(const Sys::String& SQL, TFRParams*) {
  Sys::TLockGuard lock(FCriticalSection);
  Connect();
  FInternalConnection->DefaultScript()->Execute(SQL);
}

// ---- schema ----

void TEntityConnection::CreateDatabase(TMetaModel* Model, TDatabaseModifyOptions Options) {
  ModifyDatabase(Model, Options, false);
}

void TEntityConnection::DropDatabase(TMetaModel* Model, TDatabaseModifyOptions Options) {
  ModifyDatabase(Model, Options, true);
}

void TEntityConnection::ModifyDatabase(TMetaModel* Model, TDatabaseModifyOptions Options, bool Drop) {
  Sys::TLockGuard lock(FCriticalSection);
  // DefaultModel returns null for an empty name, which raises on the next line, but raises by
  // itself for a name that is not in the list.
  if (!Model) Model = DefaultModel();
  if (!Model) throw CreateFmt<EEntityComponentException>(ClassType(), EC::Msg::SModelNotSpecified);
  if (Drop) CheckConnected();
  // A connection that is not connected has no transaction open.
  if (Connected() && FInternalConnection->DefaultTransaction()->Active())
    throw CreateFmt<EEntityComponentException>(ClassType(), EC::Msg::SActiveTransaction);
  TSQLDialect* dialect = Provider() ? Dialect() : nullptr;
  if (!dialect) throw CreateFmt<EEntityConnectionException>(ClassType(), EC::Msg::SProviderNotSpecified);

  const bool eachStatement = Options.Contains(TDatabaseModifyOption::moCommitEachStatement);
  const bool ignoreErrors = Options.Contains(TDatabaseModifyOption::moIgnoreErrors);
  // Tests for an active transaction first, because the failure may have come from starting one,
  // which leaves nothing to roll back.
  auto rollbackQuietly = [this] {
    try {
      if (Connected() && FInternalConnection->DefaultTransaction()->Active()) RollbackTransaction();
    } catch (const Sys::Exception&) {
      // The error that made us roll back is the one to report.
    }
  };

  TSQLSchemaBuilder* builder = dialect->GetSQLSchemaBuilderClass()->Create(Model, dialect);
  // The lambda uses this method's locals by reference, so the builder must not outlive the call;
  // both exits below free it.
  builder->SetOnStatement([&](Sys::TObject*, const Sys::String& Statement, TSQLSchemaBuilderStatementAction&) {
    try {
      // With moCommitEachStatement and three statements of which the second fails, the first stays
      // committed and the second is rolled back. The third runs only with moIgnoreErrors;
      // otherwise the error ends the script.
      if (eachStatement) StartTransaction();
      ExecuteSQL(Statement, nullptr);
      if (eachStatement) CommitTransaction();
    } catch (const Sys::Exception& e) {
      if (eachStatement) rollbackQuietly();
      // Returning normally lets the builder go on to the next statement. Without
      // moCommitEachStatement the shared transaction is not rolled back here, so the script
      // continues in it.
      if (ignoreErrors) return;
      FDatabaseModifyError = true;
      throw CreateFmt<EEntityComponentException>(ClassType(), EC::Msg::SErrorExecutingSQL, Statement, e.Message());
    }
  });
  FDatabaseModifyOptions = Options;
  FDatabaseModifyError = false;
  try {
    // This also connects when creating on a closed connection. With moCommitEachStatement, the
    // first statement's StartTransaction does that instead.
    if (!eachStatement) StartTransaction();
    if (Drop)
      builder->GenerateDropScript();
    else
      builder->GenerateCreateScript();
    // Every error that leaves the script undoes the whole transaction, the
    // schema builder's own included.
    if (!eachStatement) CommitTransaction();
  } catch (...) {
    // With moCommitEachStatement the statement handler has already rolled back its own
    // transaction, so nothing is done here.
    if (!eachStatement) rollbackQuietly();
    builder->Free();
    throw;
  }
  builder->Free();
}

// ---- assigning ----

void TEntityConnection::Assign(Sys::TPersistent* Source) {
  // A null Source also gives null here and is reported as "nil" in the message.
  auto* source = dynamic_cast<TEntityConnection*>(Source);
  if (!source)
    throw CreateFmt<EEntityComponentException>(ClassType(), EC::Msg::SCannotAssign,
                                               Source ? Source->ClassName() : Sys::String(u"nil"), ClassName());
  // Both locks are held for the whole copy, so the source's values belong together and cannot
  // change between the reads.
  Sys::TLockGuard sourceLock(source->FCriticalSection);
  Sys::TLockGuard lock(FCriticalSection);
  // The provider goes over by name, and this connection resolves it for itself.
  SetProviderName(source->ProviderName());
  SetDialectName(source->DialectName());
  SetDefaultModelName(source->DefaultModelName());
  // Follows the provider and dialect names, so the text is parsed with them in place. Parsing can
  // also set the login prompt, which the next line then copies explicitly.
  SetConnectionString(source->ConnectionString());
  SetLoginPrompt(source->LoginPrompt());
  // Must be last: the setters above may disconnect, and connecting needs all the copied values.
  SetConnected(source->Connected());
}

}  // namespace Ferrin
