// The ADO-like components over ODBC: TADOConnection, TParameter and
// TParameters, TADOQuery and TADOStoredProc.
//
// The connection string goes unchanged to the ODBC driver manager
// (SQLDriverConnectW, no prompt); the driver is the one it names, as
// registered in the driver manager's odbcinst.ini. Queries turn ":name"
// markers into "?" and bind their Parameters by position, values never
// entering the text; stored procedures run as "{? = call name(?, ...)}"
// (the "? =" only with a return-value parameter). Results are read whole,
// the last result set of a command being its answer. Opening a command that
// returns no rows fails ("CommandText does not return a result set"); one
// that returns rows and found none opens empty, without fields where the
// driver could not describe them (TOdbcConnection::Execute).
#pragma once

#include <vector>

#include "Data.DriverDataSet.h"
#include "Sys.Classes.h"
#include "Sys.Variants.h"

namespace Ado {

class TOdbcConnection;
class TCustomADODataSet;

namespace Msg {
inline constexpr const char16_t* SParameterNotFound = u"Parameter '%s' not found";
inline constexpr const char16_t* SMissingConnection = u"Missing Connection or ConnectionString";
inline constexpr const char16_t* SNoCommandText = u"CommandText does not return a result set";
inline constexpr const char16_t* SMissingCommandText = u"No command text";
inline constexpr const char16_t* SNoTransaction = u"No transaction is active";
inline constexpr const char16_t* SConnectionClosed = u"Connection is closed";
}  // namespace Msg

enum class TParameterDirection : uint8_t { pdUnknown, pdInput, pdOutput, pdInputOutput, pdReturnValue };

class TParameters;

// One command parameter; its value is a Variant.
class TParameter : public Sys::TPersistent {
  SYS_CLASS(TParameter, Sys::TPersistent)
 public:
  explicit TParameter(TParameters* AParameters = nullptr);
  ~TParameter() override;

  const Sys::String& Name() const noexcept { return FName; }
  void SetName(const Sys::String& Value) { FName = Value; }
  Data::TFieldType DataType() const noexcept { return FDataType; }
  void SetDataType(Data::TFieldType Value) noexcept { FDataType = Value; }
  TParameterDirection Direction() const noexcept { return FDirection; }
  void SetDirection(TParameterDirection Value) noexcept { FDirection = Value; }
  int Size() const noexcept { return FSize; }
  void SetSize(int Value) noexcept { FSize = Value; }
  int Precision() const noexcept { return FPrecision; }
  void SetPrecision(int Value) noexcept { FPrecision = Value; }
  int NumericScale() const noexcept { return FNumericScale; }
  void SetNumericScale(int Value) noexcept { FNumericScale = Value; }
  const Sys::Variant& Value() const noexcept { return FValue; }
  // Setting a value on a parameter of unknown type takes the type the
  // Variant implies.
  void SetValue(const Sys::Variant& Value);

 private:
  friend class TParameters;
  friend class TCustomADODataSet;
  TParameters* FParameters = nullptr;
  Sys::String FName;
  Data::TFieldType FDataType = Data::TFieldType::ftUnknown;
  TParameterDirection FDirection = TParameterDirection::pdInput;
  int FSize = 0;
  int FPrecision = 0;
  int FNumericScale = 0;
  Sys::Variant FValue;
};

// The owning list of a command's parameters, searched without regard to
// ASCII case.
class TParameters : public Sys::TPersistent {
  SYS_CLASS(TParameters, Sys::TPersistent)
 public:
  TParameters() = default;
  ~TParameters() override;
  TParameters(const TParameters&) = delete;
  TParameters& operator=(const TParameters&) = delete;

  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  TParameter* Items(int Index) const;
  TParameter* operator[](int Index) const { return Items(Index); }
  TParameter* AddParameter();
  TParameter* CreateParameter(const Sys::String& Name, Data::TFieldType DataType, TParameterDirection Direction,
                              int Size, const Sys::Variant& Value);
  void Clear();
  TParameter* FindParam(const Sys::String& Value) const;
  // Raises EDatabaseError "Parameter '%s' not found".
  TParameter* ParamByName(const Sys::String& Value) const;
  // One input parameter per distinct ":name" of SQL (keeping parameters
  // whose names remain) when DoCreate; answers the text with "?" markers.
  Sys::String ParseSQL(const Sys::String& SQL, bool DoCreate);

 private:
  friend class TParameter;
  std::vector<TParameter*> FItems;
};

class TADOConnection : public Sys::TComponent {
  SYS_CLASS(TADOConnection, Sys::TComponent)
 public:
  explicit TADOConnection(Sys::TComponent* AOwner = nullptr);
  ~TADOConnection() override;
  TADOConnection(const TADOConnection&) = delete;
  TADOConnection& operator=(const TADOConnection&) = delete;

  const Sys::String& ConnectionString() const noexcept { return FConnectionString; }
  // Closes an open connection first.
  void SetConnectionString(const Sys::String& Value);
  // Stored only: the connection never prompts.
  bool LoginPrompt() const noexcept { return FLoginPrompt; }
  void SetLoginPrompt(bool Value) noexcept { FLoginPrompt = Value; }

  bool Connected() const noexcept;
  void SetConnected(bool Value);
  void Open();
  // Closes the data sets using the connection; an open transaction is
  // rolled back.
  void Close();

  // Runs a command without parameters; answers the rows affected.
  int Execute(const Sys::String& CommandText);

  // Transactions of the connection: BeginTrans answers the nesting level
  // (always 1: one transaction at a time).
  int BeginTrans();
  void CommitTrans();
  void RollbackTrans();
  bool InTransaction() const noexcept;

  // The open ODBC connection, for the data sets; raises when closed.
  TOdbcConnection* Odbc();

 private:
  friend class TCustomADODataSet;
  Sys::String FConnectionString;
  bool FLoginPrompt = true;
  TOdbcConnection* FOdbc;
  std::vector<TCustomADODataSet*> FDataSets;
};

// The command part shared by the query and the stored procedure; the data
// set reads the buffered answer. Make them with Sys::Make and end them with
// Free().
class TCustomADODataSet : public Data::TDriverDataSet {
  SYS_CLASS(TCustomADODataSet, Data::TDriverDataSet)
 public:
  explicit TCustomADODataSet(Data::TComponent* AOwner = nullptr);
  ~TCustomADODataSet() override;
  TCustomADODataSet(const TCustomADODataSet&) = delete;
  TCustomADODataSet& operator=(const TCustomADODataSet&) = delete;

  TADOConnection* Connection() const noexcept { return FConnection; }
  void SetConnection(TADOConnection* Value);
  TParameters* Parameters() const noexcept { return FParameters; }

 protected:
  // The command in ODBC form and its parameters in marker order.
  virtual Sys::String PrepareCommand(std::vector<TParameter*>& Bound) = 0;
  // Runs the command into the answer; answers the rows affected.
  int Run();
  void InternalExecute() override;

 private:
  friend class TADOConnection;
  TADOConnection* FConnection = nullptr;
  TParameters* FParameters;
};

class TADOQuery : public TCustomADODataSet {
  SYS_CLASS(TADOQuery, TCustomADODataSet)
 public:
  explicit TADOQuery(Data::TComponent* AOwner = nullptr);
  ~TADOQuery() override;
  // Changing the text rebuilds Parameters from its markers when ParamCheck
  // is set (the default).
  Sys::TStrings* SQL() const noexcept { return FSQL; }
  bool ParamCheck() const noexcept { return FParamCheck; }
  void SetParamCheck(bool Value) noexcept { FParamCheck = Value; }
  int ExecSQL();

 protected:
  Sys::String PrepareCommand(std::vector<TParameter*>& Bound) override;

 private:
  Sys::TStringList* FSQL;
  bool FParamCheck = true;
};

// A stored procedure: its Parameters in the procedure's order, a
// return-value parameter first when the procedure has one. When the list is
// empty at ExecProc, it is read from the server's description of the
// procedure.
class TADOStoredProc : public TCustomADODataSet {
  SYS_CLASS(TADOStoredProc, TCustomADODataSet)
 public:
  using TCustomADODataSet::TCustomADODataSet;
  const Sys::String& ProcedureName() const noexcept { return FProcedureName; }
  void SetProcedureName(const Sys::String& Value);
  const Sys::String& CommandText() const noexcept { return FProcedureName; }
  void SetCommandText(const Sys::String& Value) { SetProcedureName(Value); }
  int ExecProc();
  // Replaces Parameters by the server's description of the procedure
  // (opening the connection when needed).
  void RefreshParameters();

 protected:
  Sys::String PrepareCommand(std::vector<TParameter*>& Bound) override;

 private:
  Sys::String FProcedureName;
};

}  // namespace Ado
