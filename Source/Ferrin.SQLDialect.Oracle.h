// The Oracle dialect: selects of constants read FROM DUAL, sequences give
// their next value through nextval, row limits take Oracle's form, and
// identity and returned columns come back through RETURNING ... INTO
// output parameters. Its own column types are the VARCHAR2 and LOB family
// and DATE for times. The unit registers the dialect with the global
// dialect manager at start-up.
#pragma once

#include "Ferrin.SQLDialect.Schema.h"
#include "Ferrin.SQLDialect.h"

namespace Ferrin {

// The Oracle create and drop scripts: the base builder's.
class TOracleSQLSchemaBuilder : public TSQLSchemaBuilder {
  SYS_CLASS(TOracleSQLSchemaBuilder, TSQLSchemaBuilder)
 public:
  using inherited::inherited;
};

// The base statements, but an insert with no column to write names one
// column and gives it DEFAULT: the server has no DEFAULT VALUES.
class TOracleSQLBuilder : public TSQLBuilder {
  SYS_CLASS(TOracleSQLBuilder, TSQLBuilder)
 public:
  using inherited::inherited;

 protected:
  // "insert into " the table, " (", the column, ")" and "values (default)",
  // for the first returned column (the identity, which the context reads
  // back as a returned column), else the meta type's first column.
  void BuildSQLDefaultInsert() override;
};

class TOracleDialect : public TSQLDialect {
  SYS_CLASS(TOracleDialect, TSQLDialect)
 public:
  TOracleDialect();
  static Sys::String DBName();

  TSQLBuilderClass GetSQLBuilderClass() const override;
  TSQLSchemaBuilderClass GetSQLSchemaBuilderClass() const override;
  bool GetSQLAsInAliasesNeeded() const override { return false; }
  TLimitBehaviour GetSQLLimitBehaviour() const override { return TLimitBehaviour::lbOracle; }
  Sys::String GetSQLEmptyFrom() const override;
  // "SELECT ", Value, " FROM DUAL".
  Sys::String GetSQLDefaultValue(const Sys::String& Value) const override;
  // "SELECT ", the sequence, ".nextval FROM dual".
  Sys::Ref<ISQLStatement> GetSQLSequenceValue(const Sys::String& SequenceName) const override;
  TIdentitySupport GetIdentitySupport() const override { return TIdentitySupport::isReturning; }
  TReturningSupport GetReturningSupport() const override { return TReturningSupport::rsParameters; }
  // "||" for concatenation.
  Sys::String GetSQLBinaryOperator(TSqlNodeType BinaryType) const override;
  Sys::String GetSQLTypeName(DataTypeCode DataType) const override;
};

void InitSQLDialectOracleUnit();
void FinalizeSQLDialectOracleUnit();

}  // namespace Ferrin
