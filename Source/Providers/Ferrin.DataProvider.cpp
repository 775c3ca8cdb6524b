// The provider framework: the class functions of the provider classes, the
// connection object with its lock, dialect resolution and shared role
// objects, and the locked run of transactions, queries, stored procedures
// and scripts.
#include "Ferrin.DataProvider.h"

#include "Ferrin.Errors.h"
#include "Ferrin.Params.h"
#include "Ferrin.SQLDialect.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace {
// Runs database work through a connection object whose lock serializes transactions, queries,
// stored procedures and scripts. A provider class names the concrete class for each role; the
// connection creates those objects, checks their base class and keeps shared default ones.
// Connecting resolves the SQL dialect first, through the replaceable lookup held here. Running a
// command sets its text, writes the parameters, executes and reads the parameters back under one
// hold of the lock. Public methods call each other while holding that lock, so it must be
// re-entrant.
const ISQLDialectLookup* GDialectLookup = nullptr;

// AssertFailed must not return, because the class functions that end in this call have no return
// statement. The reported source position is this helper's own, so Operation is what tells which
// function was left out.
[[noreturn]] void MustBeOverriden(const char16_t* Operation) {
  Sys::AssertFailed(Sys::Format(ProviderMsg::SMustBeOverriden, Sys::String(u"TDataProvider"), Sys::String(Operation)),
                    Sys::SourceBaseName(__FILE__), __LINE__);
}
}  // namespace

void SetSQLDialectLookup(const ISQLDialectLookup* Value) noexcept {
  GDialectLookup = Value;
  // Announced after the new pointer is stored. Entity connections keep a dialect until the dialect
  // manager changes, so replacing the lookup has to count as such a change or they would go on
  // using answers from the old one.
  TSQLDialectManager::Changed();
}
const ISQLDialectLookup* SQLDialectLookup() noexcept { return GDialectLookup; }

namespace {
// Holds no state and asks for the dialect manager on each call, so the one constant instance works
// whether the manager is created later or has already gone.
class TManagerDialectLookup final : public ISQLDialectLookup {
 public:
  TSQLDialect* FindSQLDialectByClass(TSQLDialectClass DialectClass) const override {
    const TSQLDialectManager* manager = SQLDialectManager();
    if (!manager || !DialectClass) return nullptr;
    // The exact class wins; otherwise a dialect registered under the same database name stands in
    // for it. Without a manager or a class the answer is null, which lets the connection go on to
    // its lookup by name.
    if (TSQLDialect* exact = manager->FindSQLDialectByClass(DialectClass)) return exact;
    return manager->FindSQLDialectByName(DialectClass->DBName());
  }
  TSQLDialect* GetSQLDialectByName(const Sys::String& Name) const override {
    const TSQLDialectManager* manager = SQLDialectManager();
    // A missing manager is reported as an invalid dialect, so the caller gets an exception here
    // and not a null pointer.
    if (!manager) throw CreateFmt<EEntityComponentException>(nullptr, ProviderMsg::SInvalidSQLDialect, Name);
    return manager->GetSQLDialectByName(Name);
  }
};
const TManagerDialectLookup GManagerDialectLookup;
}  // namespace

// The address is the same on each call, which lets FinalDataProviderUnit recognize its own lookup
// by comparing pointers.
const ISQLDialectLookup* DialectManagerLookup() noexcept { return &GManagerDialectLookup; }

// ---------------------------------------------------------------- provider

TDataProvider* TDataProviderMeta::Create(Sys::TComponent* AOwner) const {
  return static_cast<TDataProvider*>(Sys::TComponentMeta::Create(AOwner));
}

// The class functions that call MustBeOverriden have no usable default, so a concrete provider
// must supply them. Parameters, fields and the params class fall back to the general classes.
TConnectionProviderClass TDataProvider::GetConnectionProviderClass() { MustBeOverriden(u"GetConnectionProviderClass"); }
TTransactionProviderClass TDataProvider::GetTransactionProviderClass() {
  MustBeOverriden(u"GetTransactionProviderClass");
}
TParameterProviderClass TDataProvider::GetParameterProviderClass() { return TParameterProvider::StaticMeta(); }
TFieldProviderClass TDataProvider::GetFieldProviderClass() { return TFieldProvider::StaticMeta(); }
TQueryProviderClass TDataProvider::GetQueryProviderClass() { MustBeOverriden(u"GetQueryProviderClass"); }
TStoredProcProviderClass TDataProvider::GetStoredProcProviderClass() { MustBeOverriden(u"GetStoredProcProviderClass"); }
TScriptProviderClass TDataProvider::GetScriptProviderClass() { MustBeOverriden(u"GetScriptProviderClass"); }
Sys::TClass TDataProvider::GetParamsClass() { return TFRParams::StaticClass(); }
Sys::String TDataProvider::ProviderName() { MustBeOverriden(u"ProviderName"); }
bool TDataProvider::MultiDialect() { MustBeOverriden(u"MultiDialect"); }

TConnectionProvider* TDataProvider::CreateConnection() {
  // ProviderClass() answers the actual class of this object, so a descendant's choice of
  // connection class is used.
  return ProviderClass()->GetConnectionProviderClass()->Create(this);
}

// -------------------------------------------------------------- connection

TConnectionProvider::TConnectionProvider(TDataProvider* ADataProvider) : FDataProvider(ADataProvider) {}

// The role objects are made here and not in the constructor because they receive this connection,
// which by now is fully built with its descendant's overrides in force.
void TConnectionProvider::AfterConstruction() {
  inherited::AfterConstruction();
  const TDataProviderMeta* meta = FDataProvider->ProviderClass();
  FParameterProvider =
      static_cast<TParameterProvider*>(CreateRole(meta->GetParameterProviderClass(), TParameterProvider::StaticClass()));
  FFieldProvider =
      static_cast<TFieldProvider*>(CreateRole(meta->GetFieldProviderClass(), TFieldProvider::StaticClass()));
}

TConnectionProvider::~TConnectionProvider() {
  // The default objects go first, while the parameter provider that queries and stored procedures
  // reach through the connection still exists.
  FreeDefaultObjects();
  Sys::FreeAndNil(FParameterProvider);
  Sys::FreeAndNil(FFieldProvider);
}

// The pointers are left null, so a later request for a default object creates a new one and a
// repeated call finds nothing to free.
void TConnectionProvider::FreeDefaultObjects() {
  Sys::FreeAndNil(FDefaultStoredProc);
  Sys::FreeAndNil(FDefaultQuery);
  Sys::FreeAndNil(FDefaultTransaction);
  Sys::FreeAndNil(FDefaultScript);
  Sys::FreeAndNil(FMetaQuery);
}

TCustomProvider* TConnectionProvider::CreateRole(TCustomProviderClass Class, Sys::TClass Base) {
  // Rejects both a missing class and one from the wrong role. The callers cast the result with
  // static_cast, which checks nothing itself.
  SYS_ASSERT_MSG(Class && Class->InheritsFrom(Base), u"The provider answered a class of another role");
  return Class->Create(this);
}

Sys::String TConnectionProvider::ConnectionString() {
  Sys::TLockGuard lock(FCriticalSection);
  return FConnectionString;
}

void TConnectionProvider::SetConnectionString(const Sys::String& Value) {
  Sys::TLockGuard lock(FCriticalSection);
  // Setting the same text again leaves an open connection alone. A different text disconnects
  // first, so even when the platform refuses it and the old text returns, the connection has
  // already been closed.
  if (Value == FConnectionString) return;
  Disconnect();
  FDialect = nullptr;
  const Sys::String previous = FConnectionString;
  FConnectionString = Value;
  try {
    SetPlatformConnectionString(Value);
  } catch (...) {
    // A text the platform refused is not kept, or setting it again would
    // pass silently.
    FConnectionString = previous;
    throw;
  }
}

bool TConnectionProvider::Connected() {
  const TLockHold lock(this);
  return Connected(lock.Held());
}

// Null means the driver implies no dialect, so Dialect() goes by the dialect name alone.
TSQLDialectClass TConnectionProvider::GetDialectClass() { return nullptr; }

TSQLDialect* TConnectionProvider::Dialect() {
  Sys::TLockGuard lock(FCriticalSection);
  // Looked up on every call, by class or by name, never kept from an
  // earlier one: a dialect class unregistered meanwhile has freed its
  // instance. The entity connection keeps the answer until the dialect
  // manager changes.
  const TSQLDialectClass implied = GetDialectClass();
  // An implied class that resolves takes precedence over a dialect name set on the connection.
  FDialect = implied && GDialectLookup ? GDialectLookup->FindSQLDialectByClass(implied) : nullptr;
  if (!FDialect) {
    // Without a name of its own the connection asks for the dialect its
    // driver implies: the error names that one.
    const Sys::String name = FDialectName.IsEmpty() && implied ? implied->Name() : FDialectName;
    // Without a lookup nothing can be resolved, so the error carries the name that would have been
    // asked for: the connection's own if set, else the implied class's, else an empty one.
    if (!GDialectLookup) throw CreateFmt<EEntityComponentException>(ClassType(), ProviderMsg::SInvalidSQLDialect, name);
    FDialect = GDialectLookup->GetSQLDialectByName(name);
  }
  return FDialect;
}

Sys::String TConnectionProvider::GetDialectName() {
  Sys::TLockGuard lock(FCriticalSection);
  return FDialectName;
}

void TConnectionProvider::DoSetDialectName(const Sys::String& Value) {
  Sys::TLockGuard lock(FCriticalSection);
  if (Value == FDialectName) return;
  // A changed name closes the connection and drops the resolved dialect, since both belong to the
  // old name.
  Disconnect();
  FDialect = nullptr;
  FDialectName = Sys::Trim(Value);
}

void TConnectionProvider::DoConnect() {
  // Called for its exception, not its result: a dialect that cannot be resolved stops the connect
  // before the platform is touched.
  Dialect();
  Sys::TLockGuard lock(FCriticalSection);
  SetPlatformLoginPrompt(FLoginPrompt);
}

void TConnectionProvider::Connect() {
  Sys::TLockGuard lock(FCriticalSection);
  // An open connection returns before the text is checked, so connecting twice does no harm.
  if (GetConnected()) return;
  if (FConnectionString.IsEmpty())
    throw CreateFmt<EProviderException>(ClassType(), ProviderMsg::SConnectionStringNotSpecified);
  DoConnect();
}

void TConnectionProvider::Connect(const Sys::String& AConnectionString) {
  Sys::TLockGuard lock(FCriticalSection);
  const Sys::String remembered = DialectName();
  // Cleared so that a name present after SetConnectionString can only have been set while the new
  // text was applied.
  SetDialectName(Sys::String());
  SetConnectionString(AConnectionString);
  // If the text brought no dialect, the earlier name returns. This must precede DoConnect, which
  // resolves the dialect, and it also precedes the empty-text error, so that failure does not lose
  // the name.
  if (DialectName().IsEmpty()) SetDialectName(remembered);
  // An empty text connects nowhere, as the form without a text says.
  if (FConnectionString.IsEmpty())
    throw CreateFmt<EProviderException>(ClassType(), ProviderMsg::SConnectionStringNotSpecified);
  DoConnect();
}

void TConnectionProvider::Disconnect() {
  Sys::TLockGuard lock(FCriticalSection);
  // SetConnectionString and DoSetDialectName come here already holding the lock.
  DoDisconnect();
}

TTransactionProvider* TConnectionProvider::CreateTransaction() {
  Sys::TLockGuard lock(FCriticalSection);
  return static_cast<TTransactionProvider*>(CreateRole(FDataProvider->ProviderClass()->GetTransactionProviderClass(),
                                                       TTransactionProvider::StaticClass()));
}

TQueryProvider* TConnectionProvider::CreateQuery() {
  Sys::TLockGuard lock(FCriticalSection);
  return static_cast<TQueryProvider*>(
      CreateRole(FDataProvider->ProviderClass()->GetQueryProviderClass(), TQueryProvider::StaticClass()));
}

TStoredProcProvider* TConnectionProvider::CreateStoredProc() {
  Sys::TLockGuard lock(FCriticalSection);
  return static_cast<TStoredProcProvider*>(CreateRole(FDataProvider->ProviderClass()->GetStoredProcProviderClass(),
                                                      TStoredProcProvider::StaticClass()));
}

TScriptProvider* TConnectionProvider::CreateScript() {
  Sys::TLockGuard lock(FCriticalSection);
  return static_cast<TScriptProvider*>(
      CreateRole(FDataProvider->ProviderClass()->GetScriptProviderClass(), TScriptProvider::StaticClass()));
}

TTransactionProvider* TConnectionProvider::DefaultTransaction() {
  Sys::TLockGuard lock(FCriticalSection);
  // Created on first use and then shared. The lock covers both the test and the creation, so two
  // threads cannot each make one; CreateTransaction, by contrast, gives a new object on each call.
  if (!FDefaultTransaction) FDefaultTransaction = CreateTransaction();
  return FDefaultTransaction;
}

TQueryProvider* TConnectionProvider::DefaultCommand() {
  const TLockHold lock(this);
  return DefaultCommand(lock.Held());
}

TStoredProcProvider* TConnectionProvider::DefaultStoredProc() {
  Sys::TLockGuard lock(FCriticalSection);
  if (!FDefaultStoredProc) FDefaultStoredProc = CreateStoredProc();
  return FDefaultStoredProc;
}

TScriptProvider* TConnectionProvider::DefaultScript() {
  Sys::TLockGuard lock(FCriticalSection);
  if (!FDefaultScript) FDefaultScript = CreateScript();
  return FDefaultScript;
}

// ------------------------------------------------------------ role objects

void TTransactionProvider::Start() {
  // The lock is the connection's, not the transaction's, so starting or ending a transaction waits
  // for a query or script running on the same connection.
  Sys::TLockGuard lock(Connection()->Lock());
  DoStart();
}

void TTransactionProvider::StartSnapshot() {
  Sys::TLockGuard lock(Connection()->Lock());
  DoStartSnapshot();
}

void TTransactionProvider::Commit() {
  Sys::TLockGuard lock(Connection()->Lock());
  DoCommit();
}

void TTransactionProvider::Rollback() {
  Sys::TLockGuard lock(Connection()->Lock());
  DoRollback();
}

bool TTransactionProvider::Active() {
  Sys::TLockGuard lock(Connection()->Lock());
  return GetInTransaction();
}

int TQueryProvider::Run(const Sys::String& SQL, TFRParams* Params, bool Open) {
  // Held for the whole run: another thread using this command in between could replace its text or
  // parameters before the results are read back.
  Sys::TLockGuard lock(Connection()->Lock());
  // A statement run again hands the same text: its blanks are made once.
  // An equal text in another buffer (a statement made again) is kept, so
  // that the next run compares the buffers, not every character.
  if (!(SQL == FRunSQL))
    FRunText = ReplaceLineBreaks(SQL);
  // Updated after FRunText, so if the conversion throws, the remembered source and its converted
  // text still belong together.
  if (SQL.Data() != FRunSQL.Data()) FRunSQL = SQL;
  // ExecuteValues may take the whole run over when no result set is opened. An empty optional
  // means it declined and the general path follows; zero rows is a valid answer and ends the run.
  if (!Open && BindsValues())
    if (const std::optional<int> rows = ExecuteValues(FRunText, Params)) return *rows;
  SetSQL(FRunText);
  TParameterProvider* params = Connection()->ParameterProvider();
  params->WriteToCommand(Params, this);
  int rows = 0;
  if (Open)
    DoOpen();
  else
    rows = DoExecute();
  // Reached only when execution succeeds, so a failed run copies nothing back into Params. Opening
  // returns 0 rows because only DoExecute supplies a count.
  params->ReadFromCommand(this, Params);
  return rows;
}

int TQueryProvider::Execute(const Sys::String& SQL, TFRParams* Params) { return Run(SQL, Params, false); }

// The base declines, which sends Run down the general path.
std::optional<int> TQueryProvider::ExecuteValues(const Sys::String&, TFRParams*) { return std::nullopt; }

int TQueryProvider::Execute(ISQLStatement* SQLStatement) {
  return Execute(SQLStatement->SQL(), SQLStatement->Params());
}

void TQueryProvider::Open(ISQLStatement* SQLStatement) {
  Open(SQLStatement->SQL(), SQLStatement->Params(), SQLStatement->MetaType());
}

void TQueryProvider::Open(const Sys::String& SQL, TFRParams* Params, TMetaType* MetaType) {
  (void)MetaType;
  Run(SQL, Params, true);
}

void TStoredProcProvider::Execute(TFRParams* Params) {
  Sys::TLockGuard lock(Connection()->Lock());
  TParameterProvider* params = Connection()->ParameterProvider();
  params->WriteToCommand(Params, this);
  // Parameters go in before the call and come back after it, so values the procedure returns end
  // up in Params.
  DoExecute();
  params->ReadFromCommand(this, Params);
}

void TStoredProcProvider::Execute(const Sys::String& AName, TFRParams* Params) {
  Sys::TLockGuard lock(Connection()->Lock());
  // Name and execution share one hold of the lock, so another thread cannot switch the procedure
  // between them.
  SetName(AName);
  Execute(Params);
}

void TScriptProvider::Execute(const Sys::String& SQL) {
  Sys::TLockGuard lock(Connection()->Lock());
  SetSQL(SQL);
  DoExecute();
}

Sys::TObject* TUnsupportedScriptProvider::FindParam(TFRParam*) { return nullptr; }

// Accepts any text silently because the shared Execute sets the text first; the refusal then comes
// from DoExecute.
void TUnsupportedScriptProvider::SetSQL(const Sys::String&) {}

void TUnsupportedScriptProvider::DoExecute() {
  throw CreateFmt<EProviderException>(ClassType(), ProviderMsg::SScriptNotSupported);
}

// ----------------------------------------------------------------- helpers

void SplitNameValue(const Sys::String& Text, Sys::String& Name, Sys::String& Value) {
  // Pos counts from 1 and answers 0 when there is no equals sign, in which case both results are
  // empty. Only the first sign splits: "Server = a=b" has p = 8, so the name is cut from the first
  // 7 characters and the value from " a=b", giving "Server" and "a=b" after trimming.
  const int p = Sys::Pos(u'=', Text);
  if (p == 0) {
    Name = Sys::String();
    Value = Sys::String();
    return;
  }
  const std::u16string_view t = Text;
  Name = Sys::Trim(Sys::String(t.substr(0, static_cast<std::size_t>(p - 1))));
  Value = Sys::Trim(Sys::String(t.substr(static_cast<std::size_t>(p))));
}

Sys::String ReplaceLineBreaks(const Sys::String& SQL) {
  const std::u16string_view s = SQL;
  // A text without such a pair is returned as it is. Otherwise each pair outside literals, quoted
  // names and line comments becomes one space: "SELECT 1\r\nFROM t" gives "SELECT 1 FROM t". A
  // lone carriage return or line feed is kept.
  if (s.find(u"\r\n") == std::u16string_view::npos) return SQL;
  std::u16string out;
  out.reserve(s.size());
  char16_t quote = 0;          // the quote of the literal or name we are in
  bool lineComment = false;    // inside "-- ..." up to the end of the line
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    // Tested before anything else, so dashes and line breaks inside a literal are copied
    // untouched. In 'a--b' the dashes do not start a comment.
    if (quote) {
      if (c == quote) quote = 0;  // a doubled quote closes and reopens
      out += c;
      continue;
    }
    if (lineComment) {
      // The break that ends a line comment must stay a break, or the rest of
      // the statement would join the comment.
      if (c == u'\n' || c == u'\r') lineComment = false;
      out += c;
      continue;
    }
    if (c == u'\'' || c == u'"' || c == u'`') {
      quote = c;
    } else if (c == u'-' && i + 1 < s.size() && s[i + 1] == u'-') {
      lineComment = true;
    } else if (c == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') {
      out += u' ';
      // Steps over the line feed; the loop's own increment passes only the carriage return.
      ++i;
      continue;
    }
    out += c;
  }
  return Sys::String(out);
}

}  // namespace Ferrin
