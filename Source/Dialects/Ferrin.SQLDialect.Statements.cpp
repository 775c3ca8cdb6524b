// The statement classes of Ferrin.SQLDialect: plain SQL statements, compiled
// statements that own their SQL nodes, and expression statements evaluated
// in memory through the calculator port.
#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Params.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "Sys.XmlDoc.h"
#include "Sys.Exceptions.h"

namespace Ferrin {

// ------------------------------------------------------------ TCustomStatement

TCustomStatement::~TCustomStatement() { Sys::FreeAndNil(FParams); }

// Created on first use and kept until the destructor frees it.
TFRParams* TCustomStatement::GetParams() {
  if (!FParams) FParams = Sys::Make<TFRParams>();
  return FParams;
}

// --------------------------------------------------------------- TSQLStatement

Sys::String TSQLStatement::GetSQL() const { return FCompiledLinqStatement ? FCompiledLinqStatement->GetSQL() : FSQL; }

// Once a compiled statement is attached, SQL and meta type are read from and written to it, and
// this object's own fields are bypassed. New text also clears FReadsWholeType, since that flag
// described the previous SQL.
void TSQLStatement::SetSQL(const Sys::String& Value) {
  FReadsWholeType = false;
  if (FCompiledLinqStatement)
    FCompiledLinqStatement->SetSQL(Value);
  else
    FSQL = Value;
}

TMetaType* TSQLStatement::GetMetaType() const {
  return FCompiledLinqStatement ? FCompiledLinqStatement->GetMetaType() : FMetaType;
}

void TSQLStatement::SetMetaType(TMetaType* Value) {
  if (FCompiledLinqStatement)
    FCompiledLinqStatement->SetMetaType(Value);
  else
    FMetaType = Value;
}

void TSQLStatement::SetCompiledStatement(const Sys::Ref<Sys::IInterface>& Value) {
  FCompiledLinqStatement = Value.Query<ICompiledLinqStatement>();
}

// ------------------------------------------------------ TCompiledLinqStatement

TCompiledLinqStatement::~TCompiledLinqStatement() {
  // The result query is released while the nodes still exist, in case it refers to them.
  FResultQuery = nullptr;
  FreeNodeList(FNodeList);
  FNodeList = nullptr;
}

void TCompiledLinqStatement::FreeNodeList(TDictionary* List) {
  if (!List) return;
  // Nodes never free each other: each key is freed exactly once here.
  List->Clear(true);
  List->Free();
}

void TCompiledLinqStatement::SetNodeList(TDictionary* Value) {
  // Without this test, assigning the current list again would free the list that was just stored.
  if (Value == FNodeList) return;
  TDictionary* old = FNodeList;
  FNodeList = Value;
  FreeNodeList(old);
}

// ------------------------------------------------ calculator port and GetValue

namespace Detail::SQLDialectStatements {
// Held without ownership: replacing the port frees nothing, so the installer must keep it alive
// while statements use it.
IExpressionCalculatorPort* GCalculatorPort = nullptr;
}

void SetExpressionCalculatorPort(IExpressionCalculatorPort* Port) noexcept {
  Detail::SQLDialectStatements::GCalculatorPort = Port;
}
IExpressionCalculatorPort* ExpressionCalculatorPort() noexcept { return Detail::SQLDialectStatements::GCalculatorPort; }

TCompiledExpressionStatement::~TCompiledExpressionStatement() { Sys::FreeAndNil(FValue); }

// Returns a value the statement owns and reuses: a later call for another entity overwrites it,
// and the destructor frees it. Callers must not free it or keep it across calls.
TFRValue* TCompiledExpressionStatement::GetValue(Sys::TObject* Entity, bool ForceRecalculate, bool StrictReferences) {
  IExpressionCalculatorPort* port = ExpressionCalculatorPort();
  // An entity freed and another made at its address must not inherit the
  // cached value: the serial tells them apart.
  const uint64_t serial = Entity && port ? port->EntitySerial(Entity) : 0;
  // The cache is keyed on address and serial together. It is updated before the null check below,
  // so a call with null throws but still forces a recalculation for the next entity.
  if (Entity != FEntity || serial != FEntitySerial) {
    FEntity = Entity;
    FEntitySerial = serial;
    FNeedRecalculate = true;
  }
  if (!Entity) throw EExpressionException(ClassType(), SQLDialectMsg::SCanNotGetValueFromNil);
  SYS_ASSERT_MSG(port != nullptr, SQLDialectMsg::SCalculatorNotInstalled);

  // The meta type is looked up only while none is set, so the first entity whose model is found
  // settles it.
  if (!GetMetaType())
    if (TMetaModel* model = port->EntityModel(Entity))
      SetMetaType(model->UnmappedMetaTypes()->Get(FMetaAttributeDescs));

  // The value's data type is fixed here, from the first attribute of the meta type, or Unknown
  // when there is none. Later entities reuse the same object.
  if (!FValue) {
    TMetaType* metaType = GetMetaType();
    const DataTypeCode dataType = metaType && metaType->MetaAttributes()->Count() > 0
                                      ? metaType->MetaAttributes()->Items(0)->DataType()
                                      : DataTypes::Unknown;
    FValue = TFRValue::CreateValue(dataType, true);
    FNeedRecalculate = true;
  }

  if (ForceRecalculate || FNeedRecalculate) {
    port->Calculate(GetResultQuery(), Entity, FParams, FValue, StrictReferences);
    // Cleared only after Calculate returns, so if a pending calculation throws, the next call
    // tries again.
    FNeedRecalculate = false;
  }
  return FValue;
}

}  // namespace Ferrin
