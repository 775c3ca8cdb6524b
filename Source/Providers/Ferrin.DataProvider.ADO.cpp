// The ADO data provider: connection, transactions, Variant parameters,
// query, stored procedure and the refused script over the ADO-like
// components, and the provider's registration at start-up.
#include "Ferrin.DataProvider.ADO.h"

#include "Ado.ADODB.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.Params.h"
#include "Ferrin.Values.h"
#include "Sys.Exceptions.h"

namespace Ferrin {

namespace {

// Carries the library's provider steps onto ADO components. The connection provider owns one ADO
// connection; transactions reach it on each call, while queries and stored procedures each own a
// component bound to it when they are constructed. Parameter values cross as Variants, so the base
// class's conversion by field type is replaced by plain Variant copies. The base parameter
// provider drives the order: FindParam picks the target, then direction, data type and finally
// null or value are set. The data provider at the end names these classes, and registration makes
// it known at start-up.
Ado::TParameter* AdoParam(Sys::TObject* Param) {
  auto* p = dynamic_cast<Ado::TParameter*>(Param);
  if (!p) throw Sys::EInvalidCast(Sys::Msg::SInvalidCast);
  return p;
}

Ado::TADOConnection* AdoConnectionOf(TConnectionProvider* Connection) {
  // The cast is unchecked, so the connection passed in must really be a TADOConnectionProvider;
  // another class would give undefined behaviour, not an exception.
  return static_cast<TADOConnectionProvider*>(Connection)->ADOConnection();
}

}  // namespace

// -------------------------------------------------------------- connection

TADOConnectionProvider::TADOConnectionProvider(TDataProvider* ADataProvider)
    : TConnectionProvider(ADataProvider), FADOConnection(new Ado::TADOConnection()) {}

// The connection made in the constructor is owned here; commands and transactions only borrow its
// pointer.
TADOConnectionProvider::~TADOConnectionProvider() { delete FADOConnection; }

void TADOConnectionProvider::SetPlatformConnectionString(const Sys::String& Value) {
  FADOConnection->SetConnectionString(Value);
}

void TADOConnectionProvider::SetPlatformLoginPrompt(bool Value) { FADOConnection->SetLoginPrompt(Value); }

void TADOConnectionProvider::DoConnect() {
  TConnectionProvider::DoConnect();
  FADOConnection->Open();
}

void TADOConnectionProvider::DoDisconnect() { FADOConnection->Close(); }

bool TADOConnectionProvider::GetConnected() { return FADOConnection->Connected(); }

// ------------------------------------------------------------- transaction

Ado::TADOConnection* TADOTransactionProvider::Platform() const { return AdoConnectionOf(Connection()); }

void TADOTransactionProvider::DoStart() { Platform()->BeginTrans(); }
void TADOTransactionProvider::DoCommit() { Platform()->CommitTrans(); }
void TADOTransactionProvider::DoRollback() { Platform()->RollbackTrans(); }
// No flag is kept on this side: the answer comes from the connection itself, as it does for
// GetConnected.
bool TADOTransactionProvider::GetInTransaction() { return Platform()->InTransaction(); }

// -------------------------------------------------------------- parameters

Data::TFieldType TADOParameterProvider::GetFieldType(TFRParam* Param) {
  // Starts from the base map and narrows two results: a parameter mapped to ftSingle is declared
  // as ftFloat, one mapped to ftTimeStamp as ftDateTime. WriteToParam hands the result to
  // SetParamDataType before any value is written.
  const Data::TFieldType t = TParameterProvider::GetFieldType(Param);
  switch (t) {
    case Data::TFieldType::ftTimeStamp: return Data::TFieldType::ftDateTime;
    case Data::TFieldType::ftSingle: return Data::TFieldType::ftFloat;
    default: return t;
  }
}

void TADOParameterProvider::SetParamDataType(Sys::TObject* Param, Data::TFieldType Value) {
  AdoParam(Param)->SetDataType(Value);
}

void TADOParameterProvider::SetParamType(Sys::TObject* Param, Data::TParamType Value) {
  using Ado::TParameterDirection;
  // Starting at pdUnknown keeps the direction defined even for a value that matches no case below.
  TParameterDirection d = TParameterDirection::pdUnknown;
  switch (Value) {
    case Data::TParamType::ptUnknown: d = TParameterDirection::pdUnknown; break;
    case Data::TParamType::ptInput: d = TParameterDirection::pdInput; break;
    case Data::TParamType::ptOutput: d = TParameterDirection::pdOutput; break;
    case Data::TParamType::ptInputOutput: d = TParameterDirection::pdInputOutput; break;
    case Data::TParamType::ptResult: d = TParameterDirection::pdReturnValue; break;
  }
  AdoParam(Param)->SetDirection(d);
}

// WriteToParam comes here for a parameter without a value, but not for a pure output, which it
// leaves after setting the types.
void TADOParameterProvider::SetParamNull(Sys::TObject* Param) { AdoParam(Param)->SetValue(Sys::Null()); }

void TADOParameterProvider::ReadValue(Sys::TObject* Param, TFRValue* Value) {
  // ReadFromParam calls this only once GetParamIsNull has said no, and wraps a failure in an error
  // that names the parameter.
  Value->SetAsVariant(AdoParam(Param)->Value());
}

void TADOParameterProvider::WriteValue(TFRValue* Value, Sys::TObject* Param) {
  AdoParam(Param)->SetValue(Value->AsVariant());
}

bool TADOParameterProvider::GetParamIsNull(Sys::TObject* Param) {
  const Sys::Variant& v = AdoParam(Param)->Value();
  // Null and Empty Variants both count as null, and ReadFromParam then clears the library's value;
  // a Variant holding 0 is still a value.
  return v.IsNull() || v.IsEmpty();
}

Sys::String TADOParameterProvider::GetParamName(Sys::TObject* Param) { return AdoParam(Param)->Name(); }

// ------------------------------------------------------------------- query

TADOQueryProvider::TADOQueryProvider(TConnectionProvider* AConnection)
    : TQueryProvider(AConnection), FADOQuery(Sys::Make<Ado::TADOQuery>()) {
  // The component is bound once, here, so AConnection must already be an ADO connection provider.
  FADOQuery->SetConnection(AdoConnectionOf(AConnection));
}

TADOQueryProvider::~TADOQueryProvider() { FADOQuery->Free(); }

Sys::TObject* TADOQueryProvider::FindParam(TFRParam* Param) {
  // The match is by name. On a null result WriteToCommand skips the parameter, and ReadFromCommand
  // may fill an output from the first result row instead.
  return FADOQuery->Parameters()->FindParam(Param->Name());
}

void TADOQueryProvider::SetSQL(const Sys::String& SQL) {
  // Only Sys::Exception is held back, so a caller gets no sign from SetSQL itself that the text
  // was refused.
  try {
    FADOQuery->SQL()->SetText(SQL);
  } catch (const Sys::Exception&) {
    // A text the platform cannot take fails when it is run.
  }
}

int TADOQueryProvider::DoExecute() { return FADOQuery->ExecSQL(); }
void TADOQueryProvider::DoOpen() { FADOQuery->Open(); }
// The query component is itself the data set; it stays owned by this provider and is gone after
// the destructor.
Data::TDataSet* TADOQueryProvider::GetDataSet() { return FADOQuery; }

// -------------------------------------------------------- stored procedure

TADOStoredProcProvider::TADOStoredProcProvider(TConnectionProvider* AConnection)
    : TStoredProcProvider(AConnection), FADOStoredProc(Sys::Make<Ado::TADOStoredProc>()) {
  FADOStoredProc->SetConnection(AdoConnectionOf(AConnection));
}

TADOStoredProcProvider::~TADOStoredProcProvider() { FADOStoredProc->Free(); }

Sys::TObject* TADOStoredProcProvider::FindParam(TFRParam* Param) {
  // The values must reach the procedure's own parameters, so they are read
  // from the server before the first one is written.
  Ado::TParameters* params = FADOStoredProc->Parameters();
  // An empty list is the signal to refresh. With three parameters, the first lookup finds 0 and
  // refreshes, and the next two find 3 and go straight to the name.
  if (params->Count() == 0) FADOStoredProc->RefreshParameters();
  return params->FindParam(Param->Name());
}

void TADOStoredProcProvider::SetName(const Sys::String& Value) {
  TStoredProcProvider::SetName(Value);
  // The component needs the name before the first FindParam, because the refresh there asks for
  // the parameters of the procedure named here.
  FADOStoredProc->SetCommandText(Value);
}

void TADOStoredProcProvider::DoExecute() { FADOStoredProc->ExecProc(); }

// ---------------------------------------------------------------- provider

TConnectionProviderClass TADODataProvider::GetConnectionProviderClass() {
  return TADOConnectionProvider::StaticMeta();
}
TTransactionProviderClass TADODataProvider::GetTransactionProviderClass() {
  return TADOTransactionProvider::StaticMeta();
}
TParameterProviderClass TADODataProvider::GetParameterProviderClass() { return TADOParameterProvider::StaticMeta(); }
TQueryProviderClass TADODataProvider::GetQueryProviderClass() { return TADOQueryProvider::StaticMeta(); }
TStoredProcProviderClass TADODataProvider::GetStoredProcProviderClass() {
  return TADOStoredProcProvider::StaticMeta();
}
TScriptProviderClass TADODataProvider::GetScriptProviderClass() { return TADOScriptProvider::StaticMeta(); }
Sys::String TADODataProvider::ProviderName() { return u"ADO"; }
bool TADODataProvider::MultiDialect() { return true; }

// ----------------------------------------------------------------- start-up

namespace {
// Registering and unregistering share this one flag, so both calls must keep passing the same
// variable and the same class.
bool GADORegistered = false;
}

void InitADODataProviderUnit() { RegisterUnitProvider(TADODataProvider::StaticMeta(), GADORegistered); }
void FinalADODataProviderUnit() { UnRegisterUnitProvider(TADODataProvider::StaticMeta(), GADORegistered); }

}  // namespace Ferrin
