// The SQL Server dialect: an INSERT selects the new identity value with
// SCOPE_IDENTITY(), and returned columns come back as the rows of a table
// variable that the statement fills through its OUTPUT clause. An insert
// that writes an identity column itself switches IDENTITY_INSERT on around
// it. Row limits take SQL Server's form and "+" concatenates. The unit
// registers the dialect with the global dialect manager at start-up.
#pragma once

#include "Ferrin.SQLDialect.h"

namespace Ferrin {

// Writes INSERT and UPDATE with return attributes as: the declaration of
// the table variable @tempVar, the statement's column list or assignments,
// the OUTPUT ... INTO @tempVar clause, the VALUES list or WHERE clause,
// and, for an update, the select of the table variable.
class TSQLServerSQLBuilder : public TSQLBuilder {
  SYS_CLASS(TSQLServerSQLBuilder, TSQLBuilder)
 public:
  using inherited::inherited;

 protected:
  void BuildSQLHeader() override;
  void BuildSQLFooter() override;
  void BuildSQLTail() override;
  Sys::String GetSQLText() override;
};

class TSQLServerDialect : public TSQLDialect {
  SYS_CLASS(TSQLServerDialect, TSQLDialect)
 public:
  TSQLServerDialect();
  static Sys::String DBName();

  TSQLBuilderClass GetSQLBuilderClass() const override;
  bool GetSQLAsInAliasesNeeded() const override { return false; }
  TLimitBehaviour GetSQLLimitBehaviour() const override { return TLimitBehaviour::lbSqlServer; }
  bool GetConvertBooleanExpressions() const override { return true; }
  // No TRUNC: ROUND with a third argument other than 0 cuts instead.
  Sys::String GetSQLFunction(TSqlFunction Function) const override {
    return Function == TSqlFunction::sfTrunc ? u"ROUND({0}, 0, 1)" : u"ROUND({0}, 0)";
  }
  // "SELECT NEXT VALUE FOR " and the sequence.
  Sys::Ref<ISQLStatement> GetSQLSequenceValue(const Sys::String& SequenceName) const override;
  TIdentitySupport GetIdentitySupport() const override { return TIdentitySupport::isSQL; }
  TReturningSupport GetReturningSupport() const override { return TReturningSupport::rsSQL; }
  // The server refuses a request of more than 2100 parameters.
  int GetSQLMaxParameters() const override { return 2100; }
  // The builder's insert, ended by ";", then the select of the identity
  // value and of the table variable where needed. Attributes whose server
  // data type is an identity type join IdentityAttributes; writing an
  // identity column (or a table-per-type derived row) switches
  // IDENTITY_INSERT on for the statement.
  Sys::Ref<ISQLStatement> GetInsertStatement(TMappedMetaType* MetaType, const TMetaAttributeList* Attributes,
                                             const TFRValues* Values, const TMetaAttributeList* ReturnAttributes,
                                             TMetaAttributeList* IdentityAttributes) const override;
  // "+" for concatenation.
  Sys::String GetSQLBinaryOperator(TSqlNodeType BinaryType) const override;
  Sys::String GetSQLTypeName(DataTypeCode DataType) const override;
  // The column type followed by " IDENTITY(1,1)".
  Sys::String GetSQLIdentityType(TMetaAttribute* MetaAttribute) const override;
};

void InitSQLDialectSQLServerUnit();
void FinalizeSQLDialectSQLServerUnit();

}  // namespace Ferrin
