// The InterBase and Firebird dialects, which write the same SQL: every
// parameter is cast to its type, Boolean columns are SMALLINT with the
// constants 1 and 0, selects of constants read FROM RDB$DATABASE, the row
// limit follows SELECT, and identity and returned columns come back from
// RETURNING as the statement's result row (no INTO). The unit registers
// both dialects with the global dialect manager at start-up, InterBase
// first.
#pragma once

#include "Ferrin.SQLDialect.Schema.h"
#include "Ferrin.SQLDialect.h"

namespace Ferrin {

// The InterBase and Firebird create and drop scripts. Names are quoted exactly as the statement builders quote them
// (the dialect's NameNeedsQuote), so a script creates the very tables and
// columns that queries name; the base's steps serve unchanged.
class TInterBaseSQLSchemaBuilder : public TSQLSchemaBuilder {
  SYS_CLASS(TInterBaseSQLSchemaBuilder, TSQLSchemaBuilder)
 public:
  using inherited::inherited;
};

// Writes RETURNING without INTO.
class TInterBaseSQLBuilder : public TSQLBuilder {
  SYS_CLASS(TInterBaseSQLBuilder, TSQLBuilder)
 public:
  using inherited::inherited;

 protected:
  void BuildSQLTail() override {}
};

// What the two dialects share; it has no name of its own and is never
// registered.
class TCustomInterBaseDialect : public TSQLDialect {
  SYS_CLASS(TCustomInterBaseDialect, TSQLDialect)
 public:
  TCustomInterBaseDialect();

  TSQLBuilderClass GetSQLBuilderClass() const override;
  TSQLSchemaBuilderClass GetSQLSchemaBuilderClass() const override;
  Sys::String GetSQLTrueConstant() const override;
  Sys::String GetSQLFalseConstant() const override;
  bool GetSQLAsInAliasesNeeded() const override { return false; }
  TLimitBehaviour GetSQLLimitBehaviour() const override { return TLimitBehaviour::lbCommon; }
  bool GetConvertBooleanExpressions() const override { return true; }
  // "cast (", the marker and Name, " as ", the type and, for strings with a
  // length, the length, ")", wherever the parameter stands.
  Sys::String GetSQLParamName(const Sys::String& Name, DataTypeCode DataType, int32_t Length, int32_t Scale,
                              TSqlParameterPlacement ParameterPlacement) const override;
  // "SELECT ", Value, " FROM RDB$DATABASE".
  Sys::String GetSQLDefaultValue(const Sys::String& Value) const override;
  // "SELECT NEXT VALUE FOR ", the sequence, " FROM RDB$DATABASE".
  Sys::Ref<ISQLStatement> GetSQLSequenceValue(const Sys::String& SequenceName) const override;
  TIdentitySupport GetIdentitySupport() const override { return TIdentitySupport::isReturning; }
  TReturningSupport GetReturningSupport() const override { return TReturningSupport::rsParameters; }
  Sys::String GetSQLEmptyFrom() const override;
  bool GetSQLLimitAfterSelect() const override { return true; }
  // "||" for concatenation.
  Sys::String GetSQLBinaryOperator(TSqlNodeType BinaryType) const override;
  Sys::String GetSQLTypeName(DataTypeCode DataType) const override;
  // InterBase has no built-in TRUNC and ROUND (they come from a function
  // library a database may lack), so both dialects write forms of CAST:
  // a cast to a whole number takes a half away from zero, and Trunc takes
  // one step back toward zero where that cast went past the value.
  Sys::String GetSQLFunction(TSqlFunction Function) const override;

  using TSQLDialect::GetSQLParamName;
};

class TInterBaseDialect : public TCustomInterBaseDialect {
  SYS_CLASS(TInterBaseDialect, TCustomInterBaseDialect)
 public:
  static Sys::String DBName();
};

class TFirebirdDialect : public TCustomInterBaseDialect {
  SYS_CLASS(TFirebirdDialect, TCustomInterBaseDialect)
 public:
  static Sys::String DBName();
};

void InitSQLDialectInterBaseUnit();
void FinalizeSQLDialectInterBaseUnit();

}  // namespace Ferrin
