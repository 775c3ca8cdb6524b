// The ADO-like connection, parameters, query and stored procedure over the
// ODBC layer.
#include "Ado.ADODB.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "Ado.Odbc.h"
#include "Data.Params.h"
#include "Data.SqlMarkers.h"
#include "Sys.FmtBcd.h"
#include "Sys.Format.h"

namespace Ado {

namespace {

// The ODBC SQL type a parameter is declared with.
int SqlTypeOf(Data::TFieldType type) {
  using enum Data::TFieldType;
  // Types without a case, strings and ftUnknown among them, go as SQL_WVARCHAR. Unsigned types
  // move up to a signed type that holds their whole range: ftByte (up to 255) goes as
  // SQL_SMALLINT, ftWord (up to 65535) as SQL_INTEGER and ftLongWord as SQL_BIGINT.
  switch (type) {
    case ftMemo: case ftWideMemo: case ftFmtMemo: case ftOraClob: return SQL_WLONGVARCHAR;
    case ftSmallint: case ftShortint: case ftByte: return SQL_SMALLINT;
    case ftInteger: case ftWord: case ftAutoInc: return SQL_INTEGER;
    case ftLongWord: case ftLargeint: return SQL_BIGINT;
    case ftBoolean: return SQL_BIT;
    case ftFloat: case ftExtended: return SQL_DOUBLE;
    case ftSingle: return SQL_REAL;
    case ftCurrency: case ftBCD: case ftFMTBcd: return SQL_DECIMAL;
    case ftDate: return SQL_TYPE_DATE;
    case ftTime: return SQL_TYPE_TIME;
    case ftDateTime: case ftTimeStamp: case ftOraTimeStamp: return SQL_TYPE_TIMESTAMP;
    case ftBytes: case ftVarBytes: return SQL_VARBINARY;
    case ftBlob: case ftGraphic: case ftTypedBinary: case ftOraBlob: return SQL_LONGVARBINARY;
    default: return SQL_WVARCHAR;
  }
}

// The field type of a result column from its ODBC SQL type.
Data::TFieldType FieldTypeOf(const Data::TDriverColumn& col) {
  using enum Data::TFieldType;
  // Not an exact inverse of SqlTypeOf: ftCurrency is sent as SQL_DECIMAL, but a decimal column
  // comes back as ftFMTBcd. Unsigned matters only for the three smaller integer types; SQL_BIGINT
  // gives ftLargeint either way.
  switch (col.SqlType) {
    case SQL_BIT: return ftBoolean;
    case SQL_TINYINT: return col.Unsigned ? ftByte : ftShortint;
    case SQL_SMALLINT: return col.Unsigned ? ftWord : ftSmallint;
    case SQL_INTEGER: return col.Unsigned ? ftLongWord : ftInteger;
    case SQL_BIGINT: return ftLargeint;
    case SQL_REAL: return ftSingle;
    case SQL_FLOAT: case SQL_DOUBLE: return ftFloat;
    case SQL_DECIMAL: case SQL_NUMERIC: return ftFMTBcd;
    case SQL_TYPE_DATE: case SQL_DATE: return ftDate;
    case SQL_TYPE_TIME: case SQL_TIME: return ftTime;
    case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP: return ftTimeStamp;
    case SQL_LONGVARCHAR: case SQL_WLONGVARCHAR: return ftWideMemo;
    case SQL_BINARY: case SQL_VARBINARY: return ftVarBytes;
    case SQL_LONGVARBINARY: return ftBlob;
    case SQL_GUID: return ftGuid;
    default: return ftWideString;
  }
}

// pdUnknown falls to the default and is sent as input. Run relies on the same reading when it
// skips pdInput and pdUnknown while copying values back.
TOdbcDirection DirectionOf(TParameterDirection d) {
  switch (d) {
    case TParameterDirection::pdOutput: return TOdbcDirection::odOutput;
    case TParameterDirection::pdInputOutput: return TOdbcDirection::odInputOutput;
    case TParameterDirection::pdReturnValue: return TOdbcDirection::odReturnValue;
    default: return TOdbcDirection::odInput;
  }
}

TParameterDirection DirectionOfColumn(int columnType) {
  switch (columnType) {
    case SQL_PARAM_OUTPUT: return TParameterDirection::pdOutput;
    case SQL_PARAM_INPUT_OUTPUT: return TParameterDirection::pdInputOutput;
    case SQL_RETURN_VALUE: return TParameterDirection::pdReturnValue;
    default: return TParameterDirection::pdInput;
  }
}

// TwosComplement: the database keeps signed integers only (see
// TOdbcConnection::UnsignedAsTwosComplement).
TOdbcParam OdbcParamOf(const TParameter& p, bool TwosComplement) {
  TOdbcParam o;
  Data::TFieldType type = p.DataType();
  // Without a declared type the current value decides, so the SQL type can differ from one run to
  // the next.
  if (type == Data::TFieldType::ftUnknown || type == Data::TFieldType::ftVariant)
    type = Data::VarTypeToDataType(p.Value());
  o.SqlType = SqlTypeOf(type);
  o.Direction = DirectionOf(p.Direction());
  o.Value = p.Value();
  // An unsigned value beyond the signed 64-bit range goes as an exact
  // number, which a wider column (unsigned or decimal) takes whole; to a
  // database of signed integers as its two's complement, since the exact
  // number would become a rounded float there.
  if (o.SqlType == SQL_BIGINT && o.Value.VType() == Sys::varUInt64 &&
      o.Value.AsUInt64() > static_cast<uint64_t>(INT64_MAX)) {
    // For example 18446744073709551615 becomes -1 here. In the other branch it turns into
    // SQL_DECIMAL and so also passes through the exact-number block below.
    if (TwosComplement)
      o.Value = Sys::Variant(static_cast<int64_t>(o.Value.AsUInt64()));
    else
      o.SqlType = SQL_DECIMAL;
  }
  // A precision of 0 counts as not set, and the size stands in for it. Parameters made by
  // RefreshParameters depend on this, since only their size and scale are filled in.
  o.Precision = p.Precision() ? p.Precision() : p.Size();
  o.Scale = p.NumericScale();
  // A null has no digits to measure, so it keeps the declared precision and scale.
  if (o.SqlType == SQL_DECIMAL && !o.Value.IsNull() && !o.Value.IsEmpty()) {
    // An exact number is declared with its own digits, so no driver rounds it.
    const Sys::TBcd bcd = Sys::VarToBcd(o.Value);
    o.Value = Sys::VarFMTBcdCreate(bcd);
    o.Scale = std::max(o.Scale, Sys::BcdScale(bcd));
    // Declared figures are only ever raised. Scale + 1 leaves room for a digit before the decimal
    // point: 0.05 with nothing declared has scale 2 and so gets a precision of at least 3.
    o.Precision = std::max({o.Precision, Sys::BcdPrecision(bcd), o.Scale + 1});
  }
  return o;
}

}  // namespace

// --------------------------------------------------------------- TParameter

TParameter::TParameter(TParameters* AParameters) : FValue(Sys::Null()) {
  // Joining a list hands over ownership, because the list's Clear deletes its items. A parameter
  // made without a list belongs to whoever created it.
  if (AParameters) {
    AParameters->FItems.push_back(this);
    FParameters = AParameters;
  }
}

TParameter::~TParameter() {
  if (FParameters) {
    // Leaving the list here lets a parameter be deleted on its own without the list keeping a
    // dangling pointer.
    auto& items = FParameters->FItems;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
  }
}

void TParameter::SetValue(const Sys::Variant& Value) {
  // The first value that yields a known type fixes it, and later values leave it alone: after an
  // integer, assigning a string still sends the parameter as ftInteger.
  if (FDataType == Data::TFieldType::ftUnknown) FDataType = Data::VarTypeToDataType(Value);
  FValue = Value.IsEmpty() ? Sys::Null() : Value;
}

// -------------------------------------------------------------- TParameters

TParameters::~TParameters() { Clear(); }

TParameter* TParameters::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw Sys::EListError(Sys::Format(Sys::Msg::SListIndexError, Index));
  return FItems[Index];
}

// The constructor adds the new object to FItems, so pushing it here as well would list it twice
// and Clear would delete it twice.
TParameter* TParameters::AddParameter() { return new TParameter(this); }

TParameter* TParameters::CreateParameter(const Sys::String& Name, Data::TFieldType DataType,
                                         TParameterDirection Direction, int Size, const Sys::Variant& Value) {
  TParameter* p = AddParameter();
  p->FName = Name;
  p->FDataType = DataType;
  p->FDirection = Direction;
  p->FSize = Size;
  // Must follow the FDataType assignment: SetValue picks a type from the value only while the type
  // is ftUnknown.
  p->SetValue(Value);
  return p;
}

void TParameters::Clear() {
  std::vector<TParameter*> items;
  // The list is emptied and each item detached before deletion, so the destructors do not erase
  // from the vector being walked.
  items.swap(FItems);
  for (TParameter* p : items) {
    p->FParameters = nullptr;
    delete p;
  }
}

// Names compare without regard to case, and with duplicates the first in list order wins.
TParameter* TParameters::FindParam(const Sys::String& Value) const {
  for (TParameter* p : FItems)
    if (Sys::SameText(p->FName, Value)) return p;
  return nullptr;
}

TParameter* TParameters::ParamByName(const Sys::String& Value) const {
  TParameter* p = FindParam(Value);
  if (!p) Data::DatabaseErrorFmt(Msg::SParameterNotFound, Sys::String(), Value);
  return p;
}

Sys::String TParameters::ParseSQL(const Sys::String& SQL, bool DoCreate) {
  Data::TParsedSql parsed = Data::ParseSqlMarkers(SQL);
  if (DoCreate) {
    std::vector<TParameter*> old;
    // Parameters whose names are still in the text keep their object, with its type and value, and
    // take the new order. Going from names A, B to B, C moves B to the front, creates C and
    // deletes A. Pointers to dropped parameters become invalid.
    old.swap(FItems);
    for (const Sys::String& name : parsed.Names) {
      auto it = std::find_if(old.begin(), old.end(), [&](TParameter* p) { return Sys::SameText(p->FName, name); });
      if (it != old.end()) {
        FItems.push_back(*it);
        // Taken out of old so that the loop below does not delete a parameter that was kept.
        old.erase(it);
      } else {
        AddParameter()->FName = name;
      }
    }
    for (TParameter* p : old) {
      p->FParameters = nullptr;
      delete p;
    }
  }
  return parsed.Text;
}

// ----------------------------------------------------------- TADOConnection

TADOConnection::TADOConnection(Sys::TComponent* AOwner) : Sys::TComponent(AOwner), FOdbc(new TOdbcConnection()) {}

TADOConnection::~TADOConnection() {
  Close();
  // The data sets are not owned here and may live on; without this their destructors would reach
  // into a deleted connection.
  for (TCustomADODataSet* d : FDataSets) d->FConnection = nullptr;
  delete FOdbc;
}

void TADOConnection::SetConnectionString(const Sys::String& Value) {
  if (Value == FConnectionString) return;
  // The connection is not reopened; the new string takes effect at the next Open.
  Close();
  FConnectionString = Value;
}

bool TADOConnection::Connected() const noexcept { return FOdbc->Connected(); }

void TADOConnection::SetConnected(bool Value) {
  if (Value)
    Open();
  else
    Close();
}

void TADOConnection::Open() {
  if (FOdbc->Connected()) return;
  if (Sys::Trim(FConnectionString).Length() == 0) Data::DatabaseError(Msg::SMissingConnection);
  FOdbc->Open(FConnectionString);
}

void TADOConnection::Close() {
  if (!FOdbc->Connected()) return;
  // Data sets close while the ODBC connection beneath them is still open.
  for (TCustomADODataSet* d : FDataSets) d->Close();
  FOdbc->Close();
}

TOdbcConnection* TADOConnection::Odbc() {
  // Unlike Run, this does not open the connection, so Execute and BeginTrans need one that is
  // already open.
  if (!FOdbc->Connected()) Data::DatabaseError(Msg::SConnectionClosed);
  return FOdbc;
}

int TADOConnection::Execute(const Sys::String& CommandText) {
  Data::TDriverResult result;
  std::vector<TOdbcParam> none;
  // The text goes out as it stands: no markers are parsed and no parameters are bound.
  Odbc()->Execute(CommandText, none, result);
  return static_cast<int>(result.RowsAffected);
}

int TADOConnection::BeginTrans() {
  Odbc()->StartTransaction();
  // A constant, not a nesting level.
  return 1;
}

void TADOConnection::CommitTrans() {
  // InTransaction is also false on a closed connection, so that case raises the same error and
  // FOdbc is used directly afterwards.
  if (!InTransaction()) Data::DatabaseError(Msg::SNoTransaction);
  FOdbc->Commit();
}

void TADOConnection::RollbackTrans() {
  if (!InTransaction()) Data::DatabaseError(Msg::SNoTransaction);
  FOdbc->Rollback();
}

bool TADOConnection::InTransaction() const noexcept { return FOdbc->Connected() && FOdbc->InTransaction(); }

// -------------------------------------------------------- TCustomADODataSet

TCustomADODataSet::TCustomADODataSet(Data::TComponent* AOwner)
    : Data::TDriverDataSet(AOwner), FParameters(new TParameters()) {}

TCustomADODataSet::~TCustomADODataSet() {
  if (FConnection) {
    // Otherwise the connection's Close and destructor would later call into a deleted data set.
    auto& sets = FConnection->FDataSets;
    sets.erase(std::remove(sets.begin(), sets.end(), this), sets.end());
  }
  delete FParameters;
}

void TCustomADODataSet::SetConnection(TADOConnection* Value) {
  if (Value == FConnection) return;
  // Runs while the old connection is still assigned, so an open result is not carried over to the
  // new one.
  Close();
  if (FConnection) {
    auto& sets = FConnection->FDataSets;
    sets.erase(std::remove(sets.begin(), sets.end(), this), sets.end());
  }
  FConnection = Value;
  if (Value) Value->FDataSets.push_back(this);
}

int TCustomADODataSet::Run() {
  if (!FConnection) Data::DatabaseError(Msg::SMissingConnection, Name());
  FConnection->Open();
  std::vector<TParameter*> bound;
  // bound receives one entry per marker, in marker order, and params is built parallel to it. A
  // parameter used twice appears twice.
  const Sys::String text = PrepareCommand(bound);
  std::vector<TOdbcParam> params;
  params.reserve(bound.size());
  TOdbcConnection* odbc = FConnection->Odbc();
  for (TParameter* p : bound) params.push_back(OdbcParamOf(*p, odbc->UnsignedAsTwosComplement()));
  odbc->Execute(text, params, FResult);
  // Input parameters are skipped because OdbcParamOf may have converted their values, for instance
  // to an exact number, and the caller's value should stay. FValue is set directly, so the
  // declared type is untouched.
  for (std::size_t i = 0; i < bound.size(); ++i)
    if (bound[i]->Direction() != TParameterDirection::pdInput && bound[i]->Direction() != TParameterDirection::pdUnknown)
      bound[i]->FValue = params[i].Value;
  for (Data::TDriverColumn& col : FResult.Columns) col.FieldType = FieldTypeOf(col);
  return static_cast<int>(FResult.RowsAffected);
}

void TCustomADODataSet::InternalExecute() {
  Run();
  // Opening needs rows. A command that returns none, such as an UPDATE, has already run by the
  // time this error is raised.
  if (!FResult.HasResultSet) {
    FResult.Clear();
    Data::DatabaseError(Msg::SNoCommandText, Name());
  }
}

// ----------------------------------------------------------------- TADOQuery

TADOQuery::TADOQuery(Data::TComponent* AOwner) : TCustomADODataSet(AOwner), FSQL(new Sys::TStringList()) {
  FSQL->SetOnChange(Sys::TNotifyEvent(
      [this](Sys::TObject*) {
        Close();
        // Reparsing keeps the values of parameters whose names survive the edit. With FParamCheck
        // off the caller must create them, or PrepareCommand raises on the first name it cannot
        // find.
        if (FParamCheck) Parameters()->ParseSQL(FSQL->Text(), true);
      },
      this));
}

TADOQuery::~TADOQuery() { delete FSQL; }

Sys::String TADOQuery::PrepareCommand(std::vector<TParameter*>& Bound) {
  const Sys::String text = FSQL->Text();
  if (Sys::Trim(text).Length() == 0) Data::DatabaseError(Msg::SMissingCommandText);
  Data::TParsedSql parsed = Data::ParseSqlMarkers(text);
  // Lookup is by name for each marker, so one parameter can fill several places and the order of
  // the parameter list does not matter.
  for (const Data::TSqlMarker& m : parsed.Markers) Bound.push_back(Parameters()->ParamByName(m.Name));
  return parsed.Text;
}

int TADOQuery::ExecSQL() {
  Close();
  const int rows = Run();
  // Output values were already copied into the parameters by Run, so only the result itself is
  // dropped.
  FResult.Clear();
  return rows;
}

// ----------------------------------------------------------- TADOStoredProc

void TADOStoredProc::SetProcedureName(const Sys::String& Value) {
  if (Value == FProcedureName) return;
  Close();
  FProcedureName = Value;
  // An empty list makes the next PrepareCommand fetch the parameters of the new procedure.
  Parameters()->Clear();
}

Sys::String TADOStoredProc::PrepareCommand(std::vector<TParameter*>& Bound) {
  if (Sys::Trim(FProcedureName).Length() == 0) Data::DatabaseError(Msg::SMissingCommandText);
  TParameters* params = Parameters();
  // A procedure that has no parameters is looked up again on each run, since its list stays empty.
  if (params->Count() == 0) RefreshParameters();
  Sys::String text = u"{";
  int first = 0;
  // Binding is by position and names are not sent, so list order must match the procedure and a
  // return value must come first. A return value and two arguments give {? = call Name(?, ?)}; no
  // parameters give {call Name()}.
  if (params->Count() > 0 && params->Items(0)->Direction() == TParameterDirection::pdReturnValue) {
    text += u"? = ";
    Bound.push_back(params->Items(0));
    first = 1;
  }
  text += u"call " + FProcedureName + u"(";
  for (int i = first; i < params->Count(); ++i) {
    text += i > first ? u", ?" : u"?";
    Bound.push_back(params->Items(i));
  }
  return text + u")}";
}

void TADOStoredProc::RefreshParameters() {
  if (!Connection()) Data::DatabaseError(Msg::SMissingConnection, Name());
  if (Sys::Trim(FProcedureName).Length() == 0) Data::DatabaseError(Msg::SMissingCommandText);
  Connection()->Open();
  TParameters* params = Parameters();
  // Values set earlier are lost; the new parameters start as Null.
  params->Clear();
  for (const TOdbcProcedureColumn& col : Connection()->Odbc()->ProcedureColumns(FProcedureName)) {
    TParameter* p = params->AddParameter();
    p->SetName(col.Name);
    p->SetDirection(DirectionOfColumn(col.ColumnType));
    // A column with just its SQL type filled in, so that FieldTypeOf can be reused for parameters.
    Data::TDriverColumn described;
    described.SqlType = col.SqlType;
    p->SetDataType(FieldTypeOf(described));
    p->SetSize(col.Size);
    p->SetNumericScale(col.Scale);
  }
}

int TADOStoredProc::ExecProc() {
  Close();
  const int rows = Run();
  FResult.Clear();
  return rows;
}

}  // namespace Ado
