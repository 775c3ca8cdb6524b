// The dbExpress data provider: the connection string's keys, dialect
// selection from the driver name, the SQLite format swap, transactions,
// query, stored procedure, the refused script, and the provider's
// registration at start-up.
#include "Ferrin.DataProvider.DBX.h"

#include <memory>
#include <typeinfo>
#include <utility>

#include "Data.Params.h"
#include "Dbx.ConnectionFactory.h"
#include "Dbx.SqlExpr.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.Params.h"
#include "Ferrin.SQLDialect.InterBase.h"
#include "Ferrin.SQLDialect.MySQL.h"
#include "Ferrin.SQLDialect.Oracle.h"
#include "Ferrin.SQLDialect.PostgreSQL.h"
#include "Ferrin.SQLDialect.SQLServer.h"
#include "Ferrin.SQLDialect.SQLite.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace {

Dbx::TSQLConnection* DbxConnectionOf(TConnectionProvider* Connection) {
  return static_cast<TDBXConnectionProvider*>(Connection)->DBXConnection();
}

}  // namespace

// ------------------------------------------------------ connection string

void TDBXConnectionStringBuilder::InitParams() {
  using P = TConnectionStringParamPriotity;
  const Sys::Variant empty{Sys::String()};
  AddParam(P::ppHighest, u"Connection Driver", {u"ConnectionDriver"}, DBXParamCode::ConnectionDriver,
           ConnectionParamString, empty);
  AddParam(P::ppNormal, u"ConnectionName", {}, DBXParamCode::ConnectionName, ConnectionParamString, empty);
  AddParam(P::ppNormal, u"DriverName", {}, DBXParamCode::DriverName, ConnectionParamString, empty);
  AddParam(P::ppNormal, u"VendorLib", {}, DBXParamCode::VendorLib, ConnectionParamString, empty);
  AddParam(P::ppNormal, u"LibraryName", {}, DBXParamCode::LibraryName, ConnectionParamString, empty);
  AddParam(P::ppNormal, u"GetDriverFunc", {}, DBXParamCode::GetDriverFunc, ConnectionParamString, empty);
}

Sys::Variant TDBXConnectionStringBuilder::GetParamValue(TConnectionStringParam*) { return Sys::Null(); }

bool TDBXConnectionStringBuilder::ReadUnknownParam(const Sys::String& Name, const Sys::String& Value) {
  SetPropMethod()(DBXParamCode::Other, Sys::Variant(Name + u"=" + Value));
  return true;
}

// -------------------------------------------------------------- connection

TDBXConnectionProvider::TDBXConnectionProvider(TDataProvider* ADataProvider) : TConnectionProvider(ADataProvider) {
  FDBXConnection = new Dbx::TSQLConnection();
  try {
    FConnectionStringBuilder = Sys::Make<TDBXConnectionStringBuilder>(
        TGetConnectionStringParamMethod(this, &TDBXConnectionProvider::GetConnectionParam),
        TSetConnectionStringParamMethod(this, &TDBXConnectionProvider::SetConnectionParam));
  } catch (...) {
    delete FDBXConnection;
    throw;
  }
}

TDBXConnectionProvider::~TDBXConnectionProvider() {
  FreeDefaultObjects();
  delete FDBXConnection;
  if (FConnectionStringBuilder) FConnectionStringBuilder->Free();
}

Sys::Variant TDBXConnectionProvider::GetConnectionParam(int32_t) { return Sys::Null(); }

void TDBXConnectionProvider::SetConnectionParam(int32_t Code, const Sys::Variant& Value) {
  switch (Code) {
    case DBXParamCode::ConnectionDriver: {
      const Sys::String name = Sys::VarToStr(Value);
      if (name.IsEmpty()) return;
      // A name the connections file does not hold is the factory's error.
      const std::unique_ptr<Dbx::TDBXProperties> driver(
          Dbx::TDBXConnectionFactory::GetConnectionFactory()->GetConnectionDriver(name));
      if (!driver) return;
      FDBXConnection->SetConnectionName(name);
      FDBXConnection->SetDriverName(driver->GetValue(u"DriverName"));
      FDBXConnection->SetVendorLib(driver->GetValue(u"VendorLib"));
      FDBXConnection->SetLibraryName(driver->GetValue(u"LibraryName"));
      FDBXConnection->SetGetDriverFunc(driver->GetValue(u"GetDriverFunc"));
      FDBXConnection->LoadParamsFromIniFile(Sys::String());
      return;
    }
    case DBXParamCode::ConnectionName: FDBXConnection->SetConnectionName(Sys::VarToStr(Value)); return;
    case DBXParamCode::DriverName: FDBXConnection->SetDriverName(Sys::VarToStr(Value)); return;
    case DBXParamCode::VendorLib: FDBXConnection->SetVendorLib(Sys::VarToStr(Value)); return;
    case DBXParamCode::LibraryName: FDBXConnection->SetLibraryName(Sys::VarToStr(Value)); return;
    case DBXParamCode::GetDriverFunc: FDBXConnection->SetGetDriverFunc(Sys::VarToStr(Value)); return;
    case DBXParamCode::Other: {
      Sys::String name, value;
      SplitNameValue(Sys::VarToStr(Value), name, value);
      if (!name.IsEmpty() && !value.IsEmpty()) FDBXConnection->Params()->SetValues(name, value);
      return;
    }
    default: throw Sys::Exception(ProviderMsg::SConnectionParamUnknown);
  }
}

void TDBXConnectionProvider::ClearPlatformConnection() {
  FDBXConnection->SetConnectionName({});
  FDBXConnection->SetDriverName({});
  FDBXConnection->SetVendorLib({});
  FDBXConnection->SetLibraryName({});
  FDBXConnection->SetGetDriverFunc({});
  FDBXConnection->Params()->Clear();
}

void TDBXConnectionProvider::ApplyPlatformConnectionString(const Sys::String& Text) {
  // The builder composes no text of its own (nothing is read back), so it
  // neither compares with the text before nor clears the pairs that are
  // not its keys: the platform connection is cleared here.
  ClearPlatformConnection();
  FConnectionStringBuilder->SetConnectionString(Text);
}

void TDBXConnectionProvider::SetPlatformConnectionString(const Sys::String& Value) {
  try {
    ApplyPlatformConnectionString(Value);
  } catch (...) {
    try {
      ApplyPlatformConnectionString(FAppliedText);
    } catch (...) {
      // The first error is the one to report.
    }
    throw;
  }
  FAppliedText = Value;
}

void TDBXConnectionProvider::SetPlatformLoginPrompt(bool Value) { FDBXConnection->SetLoginPrompt(Value); }

namespace {

// Driver names that decide the dialect, upper-cased, and the dialect names
// a connection may carry instead. The "FIREBIRD" and "IBLITE/TOGO" drivers
// take the InterBase dialect; the names starting with "FERRIN" are our own
// drivers' names, one per database family, and only
// "FERRINPOSTGRESQL" chooses PostgreSQL.
struct TDbxDialectChoice {
  const char16_t* Upper;
  TSQLDialectClass (*Class)();
};
template <class D>
TSQLDialectClass DbxDialectOf() {
  return D::StaticMeta();
}
constexpr TDbxDialectChoice kDbxDriverDialects[] = {
    {u"MYSQL", DbxDialectOf<TMySQLDialect>},
    {u"ORACLE", DbxDialectOf<TOracleDialect>},
    {u"SQLITE", DbxDialectOf<TSQLiteDialect>},
    {u"MSSQL", DbxDialectOf<TSQLServerDialect>},
    {u"INTERBASE SERVER", DbxDialectOf<TInterBaseDialect>},
    {u"FIREBIRD", DbxDialectOf<TInterBaseDialect>},
    {u"IBLITE/TOGO", DbxDialectOf<TInterBaseDialect>},
    {u"FERRINMYSQL", DbxDialectOf<TMySQLDialect>},
    {u"FERRINORACLE", DbxDialectOf<TOracleDialect>},
    {u"FERRINPOSTGRESQL", DbxDialectOf<TPostgreSQLDialect>},
    {u"FERRINSQLITE", DbxDialectOf<TSQLiteDialect>},
    {u"FERRINSQLSERVER", DbxDialectOf<TSQLServerDialect>},
    {u"FERRININTERBASE", DbxDialectOf<TInterBaseDialect>},
};
constexpr TDbxDialectChoice kDbxNamedDialects[] = {
    {u"MYSQL", DbxDialectOf<TMySQLDialect>},          {u"ORACLE", DbxDialectOf<TOracleDialect>},
    {u"POSTGRESQL", DbxDialectOf<TPostgreSQLDialect>}, {u"SQLITE", DbxDialectOf<TSQLiteDialect>},
    {u"SQL SERVER", DbxDialectOf<TSQLServerDialect>},  {u"INTERBASE", DbxDialectOf<TInterBaseDialect>},
    {u"FIREBIRD", DbxDialectOf<TFirebirdDialect>},
};

template <std::size_t N>
TSQLDialectClass FindDbxDialectClass(const TDbxDialectChoice (&Table)[N], const Sys::String& Name) {
  const Sys::String upper = Sys::UpperCase(Name);
  for (const TDbxDialectChoice& c : Table)
    if (upper == c.Upper) return c.Class();
  return nullptr;
}

}  // namespace

TSQLDialectClass TDBXConnectionProvider::GetDialectClass() {
  if (!FDBXConnection) return nullptr;
  const Sys::String& driver = FDBXConnection->DriverName();
  const Sys::String dialect = DialectName();
  if (FMatched && driver == FMatchedDriverName && dialect == FMatchedDialectName) return FMatchedDialectClass;
  // The driver name wins over the dialect name.
  TSQLDialectClass c = FindDbxDialectClass(kDbxDriverDialects, driver);
  if (!c) c = FindDbxDialectClass(kDbxNamedDialects, dialect);
  FMatchedDriverName = driver;
  FMatchedDialectName = dialect;
  FMatchedDialectClass = c;
  FMatched = true;
  return c;
}

void TDBXConnectionProvider::DoConnect() {
  TConnectionProvider::DoConnect();
  // Only the driver named exactly so keeps its dates, times and numbers as
  // ISO text.
  if (auto* fields = dynamic_cast<TDBXFieldProvider*>(FieldProvider()))
    fields->FNeedChangeFormatSettings = FDBXConnection->DriverName() == Dbx::SqliteDriverName;
  FDBXConnection->Open();
}

void TDBXConnectionProvider::DoDisconnect() { FDBXConnection->Close(); }

bool TDBXConnectionProvider::GetConnected() { return FDBXConnection->Connected(); }

// ------------------------------------------------------------- transaction

Dbx::TSQLConnection* TDBXTransactionProvider::Platform() const { return DbxConnectionOf(Connection()); }

TDBXTransactionProvider::~TDBXTransactionProvider() {
  if (FDBXTransaction && FDBXTransaction->Active()) {
    try {
      Platform()->RollbackFreeAndNil(FDBXTransaction);
    } catch (const Sys::Exception&) {
      // Ending it failed; the database drops what is unfinished when the
      // connection closes.
    }
  }
  Sys::FreeAndNil(FDBXTransaction);
}

void TDBXTransactionProvider::DoStart() { Begin(Dbx::TDBXIsolation::ReadCommitted); }
void TDBXTransactionProvider::DoStartSnapshot() { Begin(Dbx::TDBXIsolation::SnapShot); }

void TDBXTransactionProvider::Begin(Dbx::TDBXIsolation Isolation) {
  // A transaction the connection ended when it closed is only an object now.
  if (FDBXTransaction && !FDBXTransaction->Active()) Sys::FreeAndNil(FDBXTransaction);
  FDBXTransaction = Platform()->BeginTransaction(Isolation);
}

void TDBXTransactionProvider::DoCommit() { Platform()->CommitFreeAndNil(FDBXTransaction); }
void TDBXTransactionProvider::DoRollback() { Platform()->RollbackFreeAndNil(FDBXTransaction); }
bool TDBXTransactionProvider::GetInTransaction() { return Platform()->InTransaction(); }

// -------------------------------------------------------------- parameters

namespace {
Data::TFieldType DbxFieldType(TFRParam* Param) {
  const Data::TFieldType t = FieldTypeOfParam(Param);
  return t == Data::TFieldType::ftWord ? Data::TFieldType::ftInteger : t;
}
}  // namespace

Data::TFieldType TDBXParameterProvider::GetFieldType(TFRParam* Param) { return DbxFieldType(Param); }

TParameterProvider::TFieldTypeStep TDBXParameterProvider::DirectFieldType() {
  return &DbxFieldType;
}

// ------------------------------------------------------------------ fields

namespace {

// The five format settings SQLite's text needs, swapped in for one read.
// The two formats are exchanged with strings the caller holds, which hold
// the process's own formats meanwhile.
class TSqliteFormats {
 public:
  TSqliteFormats(Sys::String& ShortDate, Sys::String& ShortTime) : FShortDate(ShortDate), FShortTime(ShortTime) {
    Sys::TFormatSettings& fs = Sys::FormatSettings();
    FDate = fs.DateSeparator;
    FTime = fs.TimeSeparator;
    FDecimal = fs.DecimalSeparator;
    fs.DateSeparator = u'-';
    fs.TimeSeparator = u':';
    fs.DecimalSeparator = u'.';
    std::swap(fs.ShortDateFormat, FShortDate);
    std::swap(fs.ShortTimeFormat, FShortTime);
  }
  ~TSqliteFormats() {
    Sys::TFormatSettings& fs = Sys::FormatSettings();
    fs.DateSeparator = FDate;
    fs.TimeSeparator = FTime;
    fs.DecimalSeparator = FDecimal;
    std::swap(fs.ShortDateFormat, FShortDate);
    std::swap(fs.ShortTimeFormat, FShortTime);
  }
  TSqliteFormats(const TSqliteFormats&) = delete;
  TSqliteFormats& operator=(const TSqliteFormats&) = delete;

 private:
  char16_t FDate, FTime, FDecimal;
  Sys::String& FShortDate;
  Sys::String& FShortTime;
};

}  // namespace

void TDBXFieldProvider::ReadFromField(Data::TField* AField, void* AValue, Sys::TBytes& ATempBuffer,
                                      TValueUpdaterClass AValueUpdater) {
  if (!FNeedChangeFormatSettings) return TFieldProvider::ReadFromField(AField, AValue, ATempBuffer, AValueUpdater);
  // Nulls and integers convert to any storage without a format setting,
  // texts into texts and Doubles into Doubles too: they need no swap. Other
  // texts and floats may become dates, numbers or text.
  if (ReadCommonField(AField, AValue, AValueUpdater, true)) return;
  const TSqliteFormats swap(FIsoShortDate, FIsoShortTime);
  TFieldProvider::ReadFromField(AField, AValue, ATempBuffer, AValueUpdater);
}

// ------------------------------------------------------------------- query

TDBXQueryProvider::TDBXQueryProvider(TConnectionProvider* AConnection)
    : TQueryProvider(AConnection), FDBXQuery(Sys::Make<Dbx::TSQLQuery>()) {
  FDBXQuery->SetSQLConnection(DbxConnectionOf(AConnection));
  // The library reads its answers forward: the driver steps the statement
  // as the cursor moves instead of reading the whole answer first.
  FDBXQuery->SetUniDirectional(true);
}

TDBXQueryProvider::~TDBXQueryProvider() { FDBXQuery->Free(); }

// For one text and parameter list, kept while the text's buffer, the
// list's stamp and the driver hold: the text's markers and, for each
// distinct name, its parameter's index and field type; Serves false where
// the general road alone serves them. Then a run's values and the driver's
// answer, their room reused.
struct TDBXQueryProvider::TValuesRun {
  Sys::String Text;
  uint64_t ListStamp = 0;
  Dbx::TDriverConnection* Driver = nullptr;
  Data::TParsedSql Parsed;
  std::vector<std::pair<int, Data::TFieldType>> Params;
  bool Serves = false;

  // The last run's values by marker, kept as the query's parameters would
  // keep them: Owed while the query has not been given them (Settle).
  std::vector<Sys::Variant> Values, Spare;
  bool Owed = false;
  std::vector<const Sys::Variant*> Pointers;
  Data::TDriverResult Result;

  void Plan(const Sys::String& AText, TFRParams* AParams, Dbx::TDriverConnection* ADriver, TParameterProvider* Writer);
  // The value the general road's writer would bind for Param, by its field
  // type (TParameterProvider::WriteParamValue).
  static Sys::Variant PlainValue(TFRValue* Value, Data::TFieldType Type);
};

void TDBXQueryProvider::TValuesRun::Plan(const Sys::String& AText, TFRParams* AParams,
                                         Dbx::TDriverConnection* ADriver, TParameterProvider* Writer) {
  Text = AText;
  ListStamp = AParams->ChangeStamp();
  Driver = ADriver;
  Params.clear();
  Serves = false;
  if (!ADriver->TakesPlainValues() || Sys::Trim(AText).Length() == 0) return;
  for (int i = 0; i < AParams->Count(); ++i)
    if (AParams->Items(i)->ParamType() != Data::TParamType::ptInput) return;
  Parsed = Data::ParseSqlMarkers(AText, ADriver->MarkerStyle());
  // Each name takes the one parameter of that name, as the query's own
  // parameter of it would; none or two of it is the general road's case.
  for (const Sys::String& name : Parsed.Names) {
    int found = -1;
    for (int i = 0; i < AParams->Count(); ++i)
      if (Sys::SameText(AParams->Items(i)->Name(), name)) {
        if (found >= 0) return;
        found = i;
      }
    if (found < 0) return;
    using enum Data::TFieldType;
    const Data::TFieldType t = Writer->PlainFieldType(AParams->Items(found));
    if (t != ftInteger && t != ftFloat && t != ftString && t != ftWideString) return;
    Params.emplace_back(found, t);
  }
  Serves = true;
}

Sys::Variant TDBXQueryProvider::TValuesRun::PlainValue(TFRValue* Value, Data::TFieldType Type) {
  if (!Value->HasValue()) return Sys::Null();
  switch (Type) {
    case Data::TFieldType::ftInteger: return Sys::Variant(Value->AsInteger());
    case Data::TFieldType::ftFloat: return Sys::Variant(Value->AsDouble());
    case Data::TFieldType::ftWideString: return Sys::Variant(Value->AsWideString().ToString());
    default: return Sys::Variant(Value->AsString());
  }
}

std::optional<int> TDBXQueryProvider::ExecuteValues(const Sys::String& Text, TFRParams* Params) {
  if (!Params) return std::nullopt;
  Dbx::TSQLConnection* platform = FDBXQuery->SQLConnection();
  if (!platform) return std::nullopt;
  Dbx::TDriverConnection* driver = platform->Driver();
  if (!FValuesRun) FValuesRun = std::make_unique<TValuesRun>();
  TValuesRun& run = *FValuesRun;
  if (run.Text.Data() != Text.Data() || run.ListStamp != Params->ChangeStamp() || run.Driver != driver) {
    Settle();  // the values owed are of the plan replaced
    run.Plan(Text, Params, driver, Connection()->ParameterProvider());
  }
  if (!run.Serves) return std::nullopt;
  std::vector<Sys::Variant>& values = run.Spare;
  values.clear();
  try {
    for (const auto& [index, type] : run.Params) values.push_back(TValuesRun::PlainValue(Params->Items(index)->Value(), type));
  } catch (const Sys::Exception&) {
    return std::nullopt;  // the general road raises it, in its words
  }
  // Owed from here, as the general road writes the parameters before the
  // run and they keep their values whatever the run does.
  run.Values.swap(values);
  run.Owed = true;
  run.Pointers.clear();
  for (const Sys::Variant& value : run.Values) run.Pointers.push_back(&value);
  // What a run of another text does to the answer of the last (SetSQL).
  FDBXQuery->Close();
  driver->Execute(run.Parsed, run.Pointers, run.Result);
  const int rows = static_cast<int>(run.Result.RowsAffected);
  run.Result.Clear();  // as ExecSQL leaves its own
  return rows;
}

void TDBXQueryProvider::Settle() {
  if (!FValuesRun || !FValuesRun->Owed) return;
  TValuesRun& run = *FValuesRun;
  run.Owed = false;
  SetText(run.Text);
  // As TParameterProvider::WriteDirect writes them.
  Data::TParams* params = FDBXQuery->Params();
  for (std::size_t k = 0; k < run.Params.size(); ++k) {
    const int place = params->IndexOfParam(run.Parsed.Names[k], static_cast<int>(k));
    if (place < 0) continue;
    Data::TParam* p = params->Items(place);
    const Data::TFieldType type = run.Params[k].second;
    p->SetParamType(Data::TParamType::ptInput);
    if (p->DataType() != type) p->SetDataType(type);
    const Sys::Variant& value = run.Values[k];
    if (value.IsNull())
      p->Clear();
    else if (type == Data::TFieldType::ftInteger)
      p->SetAsInteger(value.AsInteger());
    else if (type == Data::TFieldType::ftFloat)
      p->SetAsFloat(value.AsDouble());
    else if (type == Data::TFieldType::ftWideString)
      p->SetAsWideString(value.AsString());
    else
      p->SetAsString(value.AsString());
  }
}

Sys::TObject* TDBXQueryProvider::FindParam(TFRParam* Param) {
  Settle();
  const Sys::String& name = Param->Name();
  // Names equal as written find what the query's own lookup found for the
  // same text: only SetSQL changes the query's parameters. A run asks them
  // in the order it asked them before, so the search starts after the last
  // one found.
  const std::size_t count = FFoundParams.size();
  for (std::size_t k = 0, i = FNextFound; k < count; ++k, ++i) {
    if (i >= count) i = 0;
    if (FFoundParams[i].Name == name) {
      if (FFoundParams[i].Name.Data() != name.Data()) FFoundParams[i].Name = name;  // compared by buffer next
      FNextFound = i + 1;
      FLastPlace = FFoundParams[i].Place;
      return FFoundParams[i].Param;
    }
  }
  // A text's parameters are one per name, in the order their markers
  // stand, which is the order a statement asks them in: the one after the
  // last found is looked for first (IndexOfParam takes it only when it is
  // the one a search by name finds).
  Data::TParams* params = FDBXQuery->Params();
  const int place = params->IndexOfParam(name, FLastPlace + 1);
  Sys::TObject* found = place >= 0 ? params->Items(place) : nullptr;
  if (found) FLastPlace = place;
  // The names asked for one text are its parameters' names; a caller asking
  // many others only loses the shortcut.
  if (FFoundParams.size() < 64) FFoundParams.push_back({name, found, place});
  return found;
}

uint64_t TDBXQueryProvider::ParamListStamp() {
  return FDBXQuery->Params()->ChangeStamp();
}

void TDBXQueryProvider::SetSQL(const Sys::String& SQL) {
  Settle();
  SetText(SQL);
}

void TDBXQueryProvider::SetText(const Sys::String& SQL) {
  if (SQL == FSQLText && FSQLText.Length() > 0) {
    // What a new text would do to the answer of the last run.
    FDBXQuery->Close();
    return;
  }
  FFoundParams.clear();
  FNextFound = 0;
  FLastPlace = -1;
  FDBXQuery->SQL()->SetText(SQL);
  FSQLText = SQL;
}

int TDBXQueryProvider::DoExecute() { return FDBXQuery->ExecSQL(false); }
void TDBXQueryProvider::DoOpen() { FDBXQuery->Open(); }
Data::TDataSet* TDBXQueryProvider::GetDataSet() {
  Settle();
  return FDBXQuery;
}

// -------------------------------------------------------- stored procedure

TDBXStoredProcProvider::TDBXStoredProcProvider(TConnectionProvider* AConnection)
    : TStoredProcProvider(AConnection), FDBXStoredProc(Sys::Make<Dbx::TSQLStoredProc>()) {
  FDBXStoredProc->SetSQLConnection(DbxConnectionOf(AConnection));
}

TDBXStoredProcProvider::~TDBXStoredProcProvider() { FDBXStoredProc->Free(); }

Sys::TObject* TDBXStoredProcProvider::FindParam(TFRParam* Param) {
  // The procedure's own parameters, as the database describes them, take
  // the values (a driver without procedures describes none).
  Data::TParams* params = FDBXStoredProc->Params();
  if (params->Count() == 0) FDBXStoredProc->RefreshParams();
  return params->FindParam(Param->Name());
}

void TDBXStoredProcProvider::SetName(const Sys::String& Value) {
  TStoredProcProvider::SetName(Value);
  FDBXStoredProc->SetStoredProcName(Value);
}

void TDBXStoredProcProvider::DoExecute() { FDBXStoredProc->ExecProc(); }

// ---------------------------------------------------------------- provider

TConnectionProviderClass TDBXDataProvider::GetConnectionProviderClass() {
  return TDBXConnectionProvider::StaticMeta();
}
TTransactionProviderClass TDBXDataProvider::GetTransactionProviderClass() {
  return TDBXTransactionProvider::StaticMeta();
}
TParameterProviderClass TDBXDataProvider::GetParameterProviderClass() { return TDBXParameterProvider::StaticMeta(); }
TFieldProviderClass TDBXDataProvider::GetFieldProviderClass() { return TDBXFieldProvider::StaticMeta(); }
TQueryProviderClass TDBXDataProvider::GetQueryProviderClass() { return TDBXQueryProvider::StaticMeta(); }
TStoredProcProviderClass TDBXDataProvider::GetStoredProcProviderClass() {
  return TDBXStoredProcProvider::StaticMeta();
}
TScriptProviderClass TDBXDataProvider::GetScriptProviderClass() { return TDBXScriptProvider::StaticMeta(); }
Sys::String TDBXDataProvider::ProviderName() { return u"dbExpress"; }
bool TDBXDataProvider::MultiDialect() { return true; }

// ----------------------------------------------------------------- start-up

namespace {
bool GDBXRegistered = false;
}

void InitDBXDataProviderUnit() { RegisterUnitProvider(TDBXDataProvider::StaticMeta(), GDBXRegistered); }
void FinalDBXDataProviderUnit() { UnRegisterUnitProvider(TDBXDataProvider::StaticMeta(), GDBXRegistered); }

}  // namespace Ferrin
