// The dbExpress-like connection, transactions, query and stored procedure
// over the built-in drivers, and the SQLite driver's value and column
// forms.
#include "Dbx.SqlExpr.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "Dbx.ConnectionFactory.h"
#include "Dbx.Firebird.h"
#include "Dbx.Sqlite.h"
#include "Sys.DateUtils.h"
#include "Sys.Format.h"

namespace Dbx {

namespace {

Sys::String StampText(const Sys::TSQLTimeStamp& ts, bool date, bool time) {
  char buf[64];
  int n = 0;
  if (date) n += std::snprintf(buf + n, sizeof buf - n, "%04d-%02u-%02u", ts.Year, ts.Month, ts.Day);
  if (date && time) buf[n++] = ' ';
  if (time) n += std::snprintf(buf + n, sizeof buf - n, "%02u:%02u:%02u.%03u", ts.Hour, ts.Minute, ts.Second,
                               static_cast<unsigned>(ts.Fractions));
  return Sys::Utf8ToString(std::string_view(buf, n));
}

// The value a parameter hands to SQLite: dates and times as ISO text,
// exact numbers as text with "." (SQLite keeps them exact where it can),
// everything else as it is. A converted value is added to Converted, whose
// room the caller reserved, so that the values before it stay in place.
const Sys::Variant* SqliteValueOf(const Data::TParam& p, std::vector<Sys::Variant>& Converted) {
  using enum Data::TFieldType;
  // Null or Empty: the driver binds either as NULL.
  if (p.IsNull()) return &p.Value();
  switch (p.DataType()) {
    case ftDate:
      return &Converted.emplace_back(StampText(Sys::DateTimeToSQLTimeStamp(p.AsDateTime()), true, false));
    case ftTime:
      return &Converted.emplace_back(StampText(Sys::DateTimeToSQLTimeStamp(p.AsDateTime()), false, true));
    case ftDateTime:
      return &Converted.emplace_back(StampText(Sys::DateTimeToSQLTimeStamp(p.AsDateTime()), true, true));
    case ftTimeStamp:
    case ftOraTimeStamp: return &Converted.emplace_back(StampText(p.AsSQLTimeStamp(), true, true));
    case ftCurrency:
    case ftBCD:
      return &Converted.emplace_back(Sys::BcdToStr(Sys::CurrToBcd(p.AsCurrency()), Sys::TFormatSettings::Defaults()));
    case ftFMTBcd: return &Converted.emplace_back(Sys::BcdToStr(p.AsFMTBCD(), Sys::TFormatSettings::Defaults()));
    case ftExtended: return &Converted.emplace_back(static_cast<double>(p.AsExtended()));
    default: return &p.Value();
  }
}

// "(p,s)" or "(n)" after a declared type name.
void ReadTypeSize(std::u16string_view decl, Data::TDriverColumn& col) {
  const auto open = decl.find(u'(');
  if (open == std::u16string_view::npos) return;
  int numbers[2] = {0, 0}, count = 0;
  for (std::size_t i = open + 1; i < decl.size() && decl[i] != u')' && count < 2; ++i) {
    if (decl[i] >= u'0' && decl[i] <= u'9')
      numbers[count] = std::min(numbers[count] * 10 + (decl[i] - u'0'), 1 << 20);
    else if (decl[i] == u',')
      ++count;
  }
  col.Size = col.Precision = numbers[0];
  col.Scale = numbers[1];
}

// The field type of a column from its declared type; a column without one
// (an expression) takes the type of its first non-null value. Rows still
// to come from the driver (a unidirectional answer) are read ahead into
// the result as far as that takes.
Data::TFieldType SqliteFieldType(Data::TDriverColumn& col, Data::TDriverResult& result, std::size_t index,
                                 TDriverRows* more) {
  using enum Data::TFieldType;
  const Sys::String upper = Sys::UpperCase(col.TypeName);
  const std::u16string_view d = upper.View();
  auto has = [d](std::u16string_view w) { return d.find(w) != std::u16string_view::npos; };
  ReadTypeSize(d, col);
  auto byValues = [&] {
    for (std::size_t r = 0;; ++r) {
      if (r == result.Rows.size()) {
        Data::TDriverRow next;
        if (!more || !more->Next(next)) break;
        result.Rows.push_back(std::move(next));
      }
      const Sys::Variant& v = result.Rows[r][index];
      if (v.IsNull()) continue;
      if (Sys::VarIsArray(v)) return ftBlob;
      if (Sys::VarIsOrdinal(v)) return ftLargeint;
      if (Sys::VarIsFloat(v)) return ftFloat;
      return ftWideString;
    }
    return ftWideString;
  };
  if (d.empty()) return byValues();
  if (has(u"BOOL")) return ftBoolean;
  if (col.Unsigned) return ftFMTBcd;  // UINT64: beyond the signed 64-bit range
  if (has(u"BIGINT") || has(u"INT8") || has(u"INT64") || d == u"INTEGER") return ftLargeint;
  if (has(u"SMALLINT") || has(u"INT2")) return ftSmallint;
  if (has(u"TINYINT")) return ftShortint;
  if (has(u"INT")) return ftInteger;
  if (has(u"DEC") || has(u"NUMERIC") || has(u"MONEY") || has(u"CURRENCY")) return ftFMTBcd;
  if (has(u"REAL") || has(u"FLOA") || has(u"DOUB")) return ftFloat;
  if (has(u"TIMESTAMP")) return ftTimeStamp;
  if (has(u"DATETIME")) return ftDateTime;
  if (has(u"DATE")) return ftDate;
  if (has(u"TIME")) return ftTime;
  if (has(u"GUID") || has(u"UUID")) return ftGuid;
  if (has(u"BLOB") || has(u"BINARY") || has(u"BYTEA")) return ftBlob;
  if (has(u"CHAR") && col.Size > 0) return ftWideString;
  if (has(u"TEXT") || has(u"CLOB") || has(u"MEMO") || has(u"CHAR")) return ftWideMemo;
  // Any other name (BYTE, WORD, SINGLE, BCD, XML ...) gives the column
  // numeric affinity in SQLite, which stores what each value is: type the
  // column by its values, as an expression.
  return byValues();
}

// Reads "YYYY-MM-DD", "HH:MM[:SS[.fff]]" or both, separated by a blank or
// "T"; false for anything else.
bool ParseIsoStamp(std::u16string_view s, Sys::TSQLTimeStamp& ts) {
  std::size_t i = 0;
  auto number = [&](int digits, int& out) {
    out = 0;
    for (int k = 0; k < digits; ++k, ++i) {
      if (i >= s.size() || s[i] < u'0' || s[i] > u'9') return false;
      out = out * 10 + (s[i] - u'0');
    }
    return true;
  };
  auto expect = [&](char16_t c) { return i < s.size() && s[i++] == c; };
  ts = Sys::TSQLTimeStamp();
  int a = 0, b = 0, c = 0;
  const bool hasDate = s.size() >= 10 && s[4] == u'-';
  if (hasDate) {
    if (!number(4, a) || !expect(u'-') || !number(2, b) || !expect(u'-') || !number(2, c)) return false;
    ts.Year = static_cast<int16_t>(a);
    ts.Month = static_cast<uint16_t>(b);
    ts.Day = static_cast<uint16_t>(c);
    if (i == s.size()) return true;
    if (s[i] != u' ' && s[i] != u'T') return false;
    ++i;
  }
  if (!number(2, a) || !expect(u':') || !number(2, b)) return false;
  ts.Hour = static_cast<uint16_t>(a);
  ts.Minute = static_cast<uint16_t>(b);
  if (i < s.size() && s[i] == u':') {
    ++i;
    if (!number(2, c)) return false;
    ts.Second = static_cast<uint16_t>(c);
    if (i < s.size() && s[i] == u'.') {
      ++i;
      int ms = 0, digits = 0;
      while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
        if (digits++ < 3) ms = ms * 10 + (s[i] - u'0');
        ++i;
      }
      while (digits > 0 && digits < 3) ms *= 10, ++digits;
      ts.Fractions = static_cast<uint32_t>(ms);
    }
  }
  return i == s.size() && Sys::IsValidSQLTimeStamp(ts);
}

// A cell in the form of its column's field type. SQLite keeps dates as ISO
// text and exact numbers as integers, reals or text; a value that does not
// fit its column's type is left as SQLite gave it.
void NormalizeCell(Data::TFieldType type, Sys::Variant& v) {
  using enum Data::TFieldType;
  if (v.IsNull()) return;
  switch (type) {
    case ftBoolean:
      if (Sys::VarIsOrdinal(v)) v = Sys::Variant(v.AsInt64() != 0);
      break;
    case ftFMTBcd: {
      Sys::TBcd bcd;
      if (Sys::VarIsFloat(v))
        v = Sys::VarFMTBcdCreate(Sys::DoubleToBcd(v.AsDouble()));
      else if (Sys::TryStrToBcd(Sys::VarToStr(v), bcd, Sys::TFormatSettings::Defaults()))
        v = Sys::VarFMTBcdCreate(bcd);
      break;
    }
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp: {
      Sys::TSQLTimeStamp ts;
      if (!Sys::VarIsStr(v) || !ParseIsoStamp(Sys::VarToStr(v).View(), ts)) break;
      if (type == ftTimeStamp) {
        v = Sys::VarSQLTimeStampCreate(ts);
      } else {
        Sys::TDateTime t = Sys::TDateTime(0.0);
        if (ts.Year != 0) t = Sys::EncodeDate(ts.Year, ts.Month, ts.Day);
        const double time = Sys::EncodeTime(ts.Hour, ts.Minute, ts.Second, ts.Fractions);
        v = Sys::Variant(Sys::TDateTime(t >= 0 ? double(t) + time : double(t) - time));
      }
      break;
    }
    default:
      break;
  }
}

// Whether NormalizeCell changes any cell of the type: the others need no
// pass over the rows.
bool NeedsNormalizing(Data::TFieldType type) {
  using enum Data::TFieldType;
  return type == ftBoolean || type == ftFMTBcd || type == ftDate || type == ftTime || type == ftDateTime ||
         type == ftTimeStamp;
}

// A row's cells in the forms of their columns' field types.
void NormalizeSqliteRow(const std::vector<Data::TDriverColumn>& columns, Data::TDriverRow& row) {
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (NeedsNormalizing(columns[c].FieldType)) NormalizeCell(columns[c].FieldType, row[c]);
}

// Types every column, then brings the rows read so far to those types.
// True when some column's cells need it (NeedsNormalizing).
bool TypeSqliteResult(Data::TDriverResult& result, TDriverRows* more) {
  bool normalize = false;
  for (std::size_t c = 0; c < result.Columns.size(); ++c) {
    Data::TDriverColumn& col = result.Columns[c];
    col.FieldType = SqliteFieldType(col, result, c, more);
    normalize = normalize || NeedsNormalizing(col.FieldType);
  }
  if (!normalize) return false;  // the cells stay as SQLite gave them
  for (Data::TDriverRow& row : result.Rows) NormalizeSqliteRow(result.Columns, row);
  return true;
}

// The "Sqlite" driver as the components reach it: "?N" markers, values in
// the forms SQLite keeps, columns typed from their declared types.
class TSqliteDriver final : public TDriverConnection {
 public:
  explicit TSqliteDriver(const Sys::String& FileName) : FDatabase(FileName) {}
  Data::TMarkerStyle MarkerStyle() const noexcept override { return Data::TMarkerStyle::msNumbered; }
  const Sys::Variant* ValueOf(const Data::TParam& Param, std::vector<Sys::Variant>& Converted) const override {
    return SqliteValueOf(Param, Converted);
  }
  bool TakesPlainValues() const noexcept override { return true; }
  void Execute(const Data::TParsedSql& SQL, TValues Values, Data::TDriverResult& Result) override {
    FDatabase.Execute(SQL.Text, Values, Result);
  }
  std::unique_ptr<TDriverRows> Open(const Data::TParsedSql& SQL, TValues Values,
                                    Data::TDriverResult& Result) override {
    return FDatabase.Open(SQL.Text, Values, Result);
  }
  bool TypeResult(Data::TDriverResult& Result, TDriverRows* More) override { return TypeSqliteResult(Result, More); }
  void NormalizeRow(const std::vector<Data::TDriverColumn>& Columns, Data::TDriverRow& Row) const override {
    NormalizeSqliteRow(Columns, Row);
  }
  // SQLite's transactions are serializable whatever is asked.
  void StartTransaction(TDBXIsolation) override { FDatabase.StartTransaction(); }
  void Commit() override { FDatabase.Commit(); }
  void Rollback() override { FDatabase.Rollback(); }
  bool InTransaction() const override { return FDatabase.InTransaction(); }

 private:
  TSqliteDatabase FDatabase;
};

}  // namespace

// --------------------------------------------------------- TDBXTransaction

TDBXTransaction::~TDBXTransaction() {
  if (FActive && FConnection) {
    try {
      FConnection->EndTransaction(this, false);
    } catch (const Sys::Exception&) {
      // The connection is going away with it; nothing is left to roll back.
    }
  }
}

// ----------------------------------------------------------- TSQLConnection

TSQLConnection::TSQLConnection(Sys::TComponent* AOwner) : Sys::TComponent(AOwner), FParams(new Sys::TStringList()) {}

TSQLConnection::~TSQLConnection() {
  Close();
  for (TCustomSQLDataSet* d : FDataSets) d->FSQLConnection = nullptr;
  delete FParams;
}

void TSQLConnection::SetDriverName(const Sys::String& Value) {
  if (Value == FDriverName) return;
  Close();
  FDriverName = Value;
  FParams->Clear();
}

void TSQLConnection::SetConnectionName(const Sys::String& Value) {
  if (Value == FConnectionName) return;
  Close();
  FConnectionName = Value;
  if (Value.Length()) LoadParamsFromIniFile();
}

void TSQLConnection::LoadParamsFromIniFile(const Sys::String& FileName) {
  const std::unique_ptr<TDBXProperties> props(
      TDBXConnectionFactory::GetConnectionFactory()->GetConnectionProperties(FConnectionName, FileName));
  const Sys::String driver = props->GetValue(u"DriverName");
  if (driver.Length()) SetDriverName(driver);
  FParams->Assign(props->Properties());
}

void TSQLConnection::SetConnected(bool Value) {
  if (Value)
    Open();
  else
    Close();
}

void TSQLConnection::Open() {
  if (FDriver) return;
  if (FDriverName.Length() == 0) Data::DatabaseError(Msg::SMissingDriverName);
  const bool sqlite = Sys::SameText(FDriverName, SqliteDriverName);
  if (!sqlite && !Sys::SameText(FDriverName, FirebirdDriverName))
    Data::DatabaseErrorFmt(Msg::SUnknownDriver, Sys::String(), FDriverName);
  Sys::String database = FParams->Values(u"Database");
  if (Sys::Trim(database).Length() == 0) Data::DatabaseError(Msg::SMissingDatabase);
  if (!sqlite) {
    FDriver = new TFirebirdDatabase(database, FParams->Values(u"User_Name"), FParams->Values(u"Password"),
                                    FParams->Values(u"RoleName"));
    return;
  }
  // Stored paths may use the Windows separator.
  std::u16string path(database.View());
  std::replace(path.begin(), path.end(), u'\\', u'/');
  FDriver = new TSqliteDriver(Sys::String(std::u16string_view(path)));
}

void TSQLConnection::Close() {
  if (!FDriver) return;
  for (TCustomSQLDataSet* d : FDataSets) d->Close();
  if (FTransaction) {
    FTransaction->FActive = false;
    FTransaction->FConnection = nullptr;
    FTransaction = nullptr;
  }
  delete FDriver;  // closing rolls back what is still open
  FDriver = nullptr;
}

TDriverConnection* TSQLConnection::Driver() {
  Open();
  return FDriver;
}

int TSQLConnection::ExecuteDirect(const Sys::String& SQL) {
  Data::TDriverResult result;
  Data::TParsedSql text;
  text.Text = SQL;
  Driver()->Execute(text, {}, result);
  return static_cast<int>(result.RowsAffected);
}

TDBXTransaction* TSQLConnection::BeginTransaction(TDBXIsolation Isolation) {
  if (FTransaction) Data::DatabaseError(Msg::STransactionActive);
  Driver()->StartTransaction(Isolation);
  FTransaction = new TDBXTransaction(this);
  return FTransaction;
}

void TSQLConnection::EndTransaction(TDBXTransaction* Transaction, bool Commit) {
  if (!Transaction || !Transaction->FActive || Transaction != FTransaction) Data::DatabaseError(Msg::SNoTransaction);
  try {
    if (Commit)
      FDriver->Commit();
    else
      FDriver->Rollback();
  } catch (...) {
    // A commit SQLite refused without ending the transaction (another
    // connection's lock outlasted the wait, a deferred constraint failed)
    // leaves it open: it stays this object's, to be rolled back, rather
    // than a transaction nobody can end whose writes the next statements
    // would join.
    if (FDriver->InTransaction()) throw;
    Transaction->FActive = false;
    FTransaction = nullptr;
    throw;
  }
  Transaction->FActive = false;
  FTransaction = nullptr;
}

void TSQLConnection::EndFreeAndNil(TDBXTransaction*& Transaction, bool Commit) {
  TDBXTransaction* t = Transaction;
  try {
    EndTransaction(t, Commit);
  } catch (...) {
    // Still open: the caller keeps it.
    if (t && t->FActive && t == FTransaction) throw;
    Transaction = nullptr;
    delete t;
    throw;
  }
  Transaction = nullptr;
  delete t;
}

void TSQLConnection::CommitFreeAndNil(TDBXTransaction*& Transaction) { EndFreeAndNil(Transaction, true); }

void TSQLConnection::RollbackFreeAndNil(TDBXTransaction*& Transaction) { EndFreeAndNil(Transaction, false); }

bool TSQLConnection::InTransaction() const { return FDriver && FDriver->InTransaction(); }

void TSQLConnection::RegisterDataSet(TCustomSQLDataSet* DataSet) { FDataSets.push_back(DataSet); }

void TSQLConnection::UnregisterDataSet(TCustomSQLDataSet* DataSet) {
  FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), DataSet), FDataSets.end());
}

// -------------------------------------------------------- TCustomSQLDataSet

TCustomSQLDataSet::TCustomSQLDataSet(Data::TComponent* AOwner)
    : Data::TDriverDataSet(AOwner), FParams(new Data::TParams()) {}

TCustomSQLDataSet::~TCustomSQLDataSet() {
  if (FSQLConnection) FSQLConnection->UnregisterDataSet(this);
  delete FParams;
}

void TCustomSQLDataSet::SetSQLConnection(TSQLConnection* Value) {
  if (Value == FSQLConnection) return;
  Close();
  if (FSQLConnection) FSQLConnection->UnregisterDataSet(this);
  FSQLConnection = Value;
  if (Value) Value->RegisterDataSet(this);
}

int TCustomSQLDataSet::Run(bool Stream) {
  FRows.reset();  // the rows of an earlier run are not wanted any more
  if (!FSQLConnection) Data::DatabaseError(Msg::SMissingSQLConnection, Name());
  const Sys::String text = CommandText();
  TDriverConnection* driver = FSQLConnection->Driver();
  const Data::TMarkerStyle style = driver->MarkerStyle();
  if (!FParsedValid || text != FParsedFrom || style != FParsedStyle) {
    FParsedValid = false;
    if (Sys::Trim(text).Length() == 0) Data::DatabaseError(Msg::SNoSQLStatement, Name());
    FParsed = Data::ParseSqlMarkers(text, style);
    FParsedFrom = text;
    FParsedStyle = style;
    FParsedValid = true;
    FFoundStamp = 0;
  }
  const Data::TParsedSql& parsed = FParsed;
  if (FFoundStamp != FParams->ChangeStamp()) {
    FFoundStamp = 0;
    FFound.clear();
    // A marker binds the parameter a search by its name finds. The
    // parameters made from the text stand in the order of its names, so
    // each is looked for at its own place first (IndexOfParam takes it
    // there only when it is the one the search would find).
    for (std::size_t k = 0; k < parsed.Names.size(); ++k) {
      const Sys::String& name = parsed.Names[k];
      const int place = FParams->IndexOfParam(name, static_cast<int>(k));
      FFound.push_back(place >= 0 ? FParams->Items(place) : FParams->ParamByName(name));
    }
    FFoundStamp = FParams->ChangeStamp();
  }
  // Emptied however the run ends, so no value outlives it. The parameters'
  // own values are bound where they lie: nothing changes them during the run.
  struct TEmpty {
    std::vector<const Sys::Variant*>& Values;
    std::vector<Sys::Variant>& Converted;
    ~TEmpty() {
      Values.clear();
      Converted.clear();
    }
  } empty{FValues, FConverted};
  FConverted.reserve(FFound.size());
  for (Data::TParam* param : FFound) FValues.push_back(driver->ValueOf(*param, FConverted));
  if (Stream)
    FRows = driver->Open(parsed, FValues, FResult);
  else
    driver->Execute(parsed, FValues, FResult);
  FNormalizeRows = driver->TypeResult(FResult, FRows.get());
  return static_cast<int>(FResult.RowsAffected);
}

bool TCustomSQLDataSet::FetchRow(Data::TDriverRow& Row) {
  if (!FRows) return false;
  if (!FRows->Next(Row)) {
    FRows.reset();
    return false;
  }
  if (FNormalizeRows) FSQLConnection->Driver()->NormalizeRow(FResult.Columns, Row);
  return true;
}

void TCustomSQLDataSet::InternalClose() {
  FRows.reset();
  Data::TDriverDataSet::InternalClose();
}

void TCustomSQLDataSet::InternalExecute() {
  Run(IsUniDirectional());
  if (!FResult.HasResultSet) {
    FResult.Clear();
    Data::DatabaseError(Msg::SNoResultSet, Name());
  }
}

// ----------------------------------------------------------------- TSQLQuery

TSQLQuery::TSQLQuery(Data::TComponent* AOwner) : TCustomSQLDataSet(AOwner), FSQL(new Sys::TStringList()) {
  FSQL->SetOnChange(Sys::TNotifyEvent([this](Sys::TObject*) { SQLChanged(); }, this));
}

TSQLQuery::~TSQLQuery() { delete FSQL; }

void TSQLQuery::SQLChanged() {
  FCommandTextValid = false;
  Close();
  if (FParamCheck) Params()->ParseSQL(FSQL->Text(), true);
}

Sys::String TSQLQuery::CommandText() {
  // Inside BeginUpdate/EndUpdate a change is reported only at the end.
  if (FSQL->UpdateCount() > 0) return FSQL->Text();
  if (!FCommandTextValid) {
    FCommandText = FSQL->Text();
    FCommandTextValid = true;
  }
  return FCommandText;
}

int TSQLQuery::ExecSQL(bool) {
  Close();
  const int rows = Run();
  FResult.Clear();
  return rows;
}

// ------------------------------------------------------------ TSQLStoredProc

Sys::String TSQLStoredProc::CommandText() { return FStoredProcName; }

void TSQLStoredProc::RefreshParams() {
  if (!SQLConnection()) Data::DatabaseError(Msg::SMissingSQLConnection, Name());
  TDriverConnection* driver = SQLConnection()->Driver();
  if (driver->HasStoredProcedures()) driver->DescribeProcedure(FStoredProcName, *Params());
}

int TSQLStoredProc::ExecProc() {
  Close();
  if (!SQLConnection()) Data::DatabaseError(Msg::SMissingSQLConnection, Name());
  TDriverConnection* driver = SQLConnection()->Driver();
  if (!driver->HasStoredProcedures())
    Data::DatabaseErrorFmt(Msg::SNoStoredProcedures, Name(), SQLConnection()->DriverName());
  if (Sys::Trim(FStoredProcName).Length() == 0) Data::DatabaseError(Msg::SNoSQLStatement, Name());
  driver->ExecuteProcedure(FStoredProcName, *Params());
  return 0;
}

}  // namespace Dbx
