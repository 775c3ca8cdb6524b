// The ADO data provider, registered as "ADO": the library's SQL, parameters,
// transactions and stored procedures run through the ADO-like components
// (Platform/Ado): one TADOConnection per provider connection, one TADOQuery
// per query object, one TADOStoredProc per stored-procedure object.
//
// The provider connection string goes to the platform connection unchanged;
// the dialect always comes from the dialect name (the provider never infers
// it). Parameter values cross as Variants through the value box, because
// ADO parameters are the platform's TParameter objects, not the database
// layer's TParam. Scripts are refused.
#pragma once

#include "Ferrin.DataProvider.h"

namespace Ado {
class TADOConnection;
class TADOQuery;
class TADOStoredProc;
}  // namespace Ado

namespace Ferrin {

class TADOConnectionProvider : public TConnectionProvider {
  SYS_CLASS(TADOConnectionProvider, TConnectionProvider)
 public:
  explicit TADOConnectionProvider(TDataProvider* ADataProvider);
  // Frees the platform connection first; the role objects the base frees
  // afterwards are detached from it by then.
  ~TADOConnectionProvider() override;
  Ado::TADOConnection* ADOConnection() const noexcept { return FADOConnection; }

 protected:
  void SetPlatformConnectionString(const Sys::String& Value) override;
  void SetPlatformLoginPrompt(bool Value) override;
  // The dialect by name (a name no dialect bears fails before anything is
  // opened), then the platform connection is opened.
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() override;

 private:
  Ado::TADOConnection* FADOConnection;
};

// The open transaction is the platform connection's own state: destroying
// this object leaves a transaction that is still open alone.
class TADOTransactionProvider : public TTransactionProvider {
  SYS_CLASS(TADOTransactionProvider, TTransactionProvider)
 public:
  using TTransactionProvider::TTransactionProvider;

 protected:
  void DoStart() override;
  void DoCommit() override;
  void DoRollback() override;
  bool GetInTransaction() override;

 private:
  Ado::TADOConnection* Platform() const;
};

// Every value crosses as a Variant, converted by the value box; the base's
// per-type conversions are not used. TimeStamp parameters are declared as
// ftDateTime and Single ones as ftFloat.
class TADOParameterProvider : public TParameterProvider {
  SYS_CLASS(TADOParameterProvider, TParameterProvider)
 public:
  using TParameterProvider::TParameterProvider;
  Data::TFieldType GetFieldType(TFRParam* Param) override;
  void SetParamDataType(Sys::TObject* Param, Data::TFieldType Value) override;
  void SetParamType(Sys::TObject* Param, Data::TParamType Value) override;
  void SetParamNull(Sys::TObject* Param) override;
  void ReadValue(Sys::TObject* Param, TFRValue* Value) override;
  void WriteValue(TFRValue* Value, Sys::TObject* Param) override;
  // True when the value is Null or unassigned.
  bool GetParamIsNull(Sys::TObject* Param) override;

 protected:
  Sys::String GetParamName(Sys::TObject* Param) override;
  // None: every step is this class's own.
  TFieldTypeStep DirectFieldType() override { return nullptr; }
};

class TADOQueryProvider : public TQueryProvider {
  SYS_CLASS(TADOQueryProvider, TQueryProvider)
 public:
  explicit TADOQueryProvider(TConnectionProvider* AConnection);
  ~TADOQueryProvider() override;
  Sys::TObject* FindParam(TFRParam* Param) override;
  // Never fails: a text the platform refuses fails when it is run.
  void SetSQL(const Sys::String& SQL) override;
  // The query's ExecSQL: the rows it affected.
  int DoExecute() override;
  void DoOpen() override;
  Data::TDataSet* GetDataSet() override;

 private:
  Ado::TADOQuery* FADOQuery;
};

class TADOStoredProcProvider : public TStoredProcProvider {
  SYS_CLASS(TADOStoredProcProvider, TStoredProcProvider)
 public:
  explicit TADOStoredProcProvider(TConnectionProvider* AConnection);
  ~TADOStoredProcProvider() override;
  // The procedure's parameter of that name, as the server describes the
  // procedure when no parameter has been declared yet.
  Sys::TObject* FindParam(TFRParam* Param) override;
  void SetName(const Sys::String& Value) override;
  void DoExecute() override;

 private:
  Ado::TADOStoredProc* FADOStoredProc;
};

class TADOScriptProvider : public TUnsupportedScriptProvider {
  SYS_CLASS(TADOScriptProvider, TUnsupportedScriptProvider)
 public:
  using TUnsupportedScriptProvider::TUnsupportedScriptProvider;
};

class TADODataProvider : public TDataProvider {
  SYS_CLASS(TADODataProvider, TDataProvider)
 public:
  using inherited::inherited;
  static TConnectionProviderClass GetConnectionProviderClass();
  static TTransactionProviderClass GetTransactionProviderClass();
  static TParameterProviderClass GetParameterProviderClass();
  static TQueryProviderClass GetQueryProviderClass();
  static TStoredProcProviderClass GetStoredProcProviderClass();
  static TScriptProviderClass GetScriptProviderClass();
  static Sys::String ProviderName();
  static bool MultiDialect();
};

// Start-up: registers TADODataProvider with the provider manager; the
// shut-down unregisters it. Each runs once however often it is called.
void InitADODataProviderUnit();
void FinalADODataProviderUnit();

}  // namespace Ferrin
