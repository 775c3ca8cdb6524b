// The PostgreSQL dialect: identity and returned columns come back from
// RETURNING (as the statement's result row, so no INTO is written), a
// parameter in a select list is cast to its type, sequences give their next
// value through nextval, and lengths are written only after the types that
// take one. The unit registers the dialect with the global dialect manager
// at start-up.
#pragma once

#include "Ferrin.SQLDialect.Schema.h"
#include "Ferrin.SQLDialect.h"

namespace Ferrin {

// The PostgreSQL create and drop scripts. Names are quoted exactly as the statement builders quote them
// (the dialect's NameNeedsQuote), so a script creates the very tables and
// columns that queries name; the base's steps serve unchanged.
class TPostgreSQLSchemaBuilder : public TSQLSchemaBuilder {
  SYS_CLASS(TPostgreSQLSchemaBuilder, TSQLSchemaBuilder)
 public:
  using inherited::inherited;
};

// Writes RETURNING without INTO.
class TPostgreSQLBuilder : public TSQLBuilder {
  SYS_CLASS(TPostgreSQLBuilder, TSQLBuilder)
 public:
  using inherited::inherited;

 protected:
  void BuildSQLTail() override {}
};

class TPostgreSQLDialect : public TSQLDialect {
  SYS_CLASS(TPostgreSQLDialect, TSQLDialect)
 public:
  TPostgreSQLDialect();
  static Sys::String DBName();

  TSQLBuilderClass GetSQLBuilderClass() const override;
  TSQLSchemaBuilderClass GetSQLSchemaBuilderClass() const override;
  bool GetConvertBooleanExpressions() const override { return true; }
  // ROUND of a double takes a half to the even number: a half away from
  // zero is added, then cut off.
  Sys::String GetSQLFunction(TSqlFunction Function) const override {
    return Function == TSqlFunction::sfTrunc ? u"TRUNC({0})" : u"TRUNC({0} + SIGN({0}) * 0.5)";
  }
  // In a select list: "cast (", the marker and Name, " as ", the type and,
  // for strings, the length (0 written as 1), ")"; elsewhere the marker and
  // Name.
  Sys::String GetSQLParamName(const Sys::String& Name, DataTypeCode DataType, int32_t Length, int32_t Scale,
                              TSqlParameterPlacement ParameterPlacement) const override;
  // "SELECT nextval('", the sequence, "')".
  Sys::Ref<ISQLStatement> GetSQLSequenceValue(const Sys::String& SequenceName) const override;
  TIdentitySupport GetIdentitySupport() const override { return TIdentitySupport::isReturning; }
  TReturningSupport GetReturningSupport() const override { return TReturningSupport::rsParameters; }
  // "||" for concatenation.
  Sys::String GetSQLBinaryOperator(TSqlNodeType BinaryType) const override;
  Sys::String GetSQLTypeName(DataTypeCode DataType) const override;
  // A length only after VARCHAR and NUMERIC (BYTEA, TEXT, UUID, MONEY and
  // the number types take none).
  Sys::String GetSQLType(TMetaAttribute* MetaAttribute) const override;

  using TSQLDialect::GetSQLParamName;
};

void InitSQLDialectPostgreSQLUnit();
void FinalizeSQLDialectPostgreSQLUnit();

}  // namespace Ferrin
