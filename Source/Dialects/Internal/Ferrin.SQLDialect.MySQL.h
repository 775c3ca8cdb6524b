// The MySQL dialect (MySQL and MariaDB): names are quoted with the
// backquote, Boolean columns are TINYINT with the constants 1 and 0, and
// concatenation is the concat function. The server has no RETURNING, so
// INSERT and UPDATE are written without one and the dialect answers a
// separate select that reads identity and returned columns back, by name,
// right after the statement in the same connection (LAST_INSERT_ID() is
// per connection). The unit registers the dialect with the global dialect
// manager at start-up.
#pragma once

#include "Ferrin.SQLDialect.h"

namespace Ferrin {

// Writes neither RETURNING nor INTO.
class TMySQLBuilder : public TSQLBuilder {
  SYS_CLASS(TMySQLBuilder, TSQLBuilder)
 public:
  using inherited::inherited;

 protected:
  void BuildSQLFooter() override {}
  void BuildSQLTail() override {}
  // The server has no DEFAULT VALUES: "insert into " the table, " ()" and
  // "values ()".
  void BuildSQLDefaultInsert() override;
};

class TMySQLDialect : public TSQLDialect {
  SYS_CLASS(TMySQLDialect, TSQLDialect)
 public:
  TMySQLDialect();
  static Sys::String DBName();

  TSQLBuilderClass GetSQLBuilderClass() const override;
  Sys::String GetSQLTrueConstant() const override;
  Sys::String GetSQLFalseConstant() const override;
  bool GetSQLAsInAliasesNeeded() const override { return false; }
  bool GetConvertBooleanExpressions() const override { return true; }
  // The backquote.
  Sys::String GetSQLNameQuote() const override;
  // The server reads a backslash in a string literal as an escape, so it is
  // doubled as well as the quote.
  Sys::String GetSQLEscapeString(const Sys::String& Value) const override;
  // Raises EProviderException "Sequences are not supported".
  Sys::Ref<ISQLStatement> GetSQLSequenceValue(const Sys::String& SequenceName) const override;
  // Both come back as the row of the read-back select.
  TIdentitySupport GetIdentitySupport() const override { return TIdentitySupport::isSQL; }
  TReturningSupport GetReturningSupport() const override { return TReturningSupport::rsSQL; }
  // The protocol counts parameters in 16 bits.
  int GetSQLMaxParameters() const override { return 65535; }
  // SQLSTATE 40001, which the server gives for error 1213 only: InnoDB rolls
  // the deadlock's victim back whole.
  bool IsDeadlock(const Sys::Exception& Error) const override;
  // The identity attributes and ReturnAttributes of the new row: found by
  // the identity value the statement wrote, else by LAST_INSERT_ID(); with
  // no identity attributes, by the key columns the statement wrote. Nil
  // when there is nothing to read or the statement does not write the
  // whole key.
  Sys::Ref<ISQLStatement> GetInsertReadBackStatement(TMappedMetaType* MetaType, const TMetaAttributeList* Attributes,
                                                     const TFRValues* Values,
                                                     const TMetaAttributeList* ReturnAttributes,
                                                     const TMetaAttributeList* IdentityAttributes) const override;
  // ReturnAttributes of the row found by its (possibly new) key.
  Sys::Ref<ISQLStatement> GetUpdateReadBackStatement(TMappedMetaType* MetaType, const TMetaAttributeList* Attributes,
                                                     const TFRValues* Values, const TMetaAttributeList* KeyAttributes,
                                                     const TFRValues* KeyValues,
                                                     const TMetaAttributeList* ReturnAttributes) const override;
  // Concatenation is the function concat.
  bool GetSQLBinaryIsFunction(TSqlNodeType BinaryType) const override;
  Sys::String GetSQLBinaryFunction(TSqlNodeType BinaryType) const override;
  // TRUNCATE with 0 places; ROUND of a double takes a half to the even
  // number, so a half away from zero is added and cut off.
  Sys::String GetSQLFunction(TSqlFunction Function) const override {
    return Function == TSqlFunction::sfTrunc ? u"TRUNCATE({0}, 0)" : u"TRUNCATE({0} + SIGN({0}) * 0.5, 0)";
  }
  Sys::String GetSQLTypeName(DataTypeCode DataType) const override;
  // A length only after VARCHAR, VARBINARY and NUMERIC; a VARCHAR or
  // VARBINARY without one is 255 long (the server requires a length).
  Sys::String GetSQLType(TMetaAttribute* MetaAttribute) const override;
  // The column type followed by " AUTO_INCREMENT".
  Sys::String GetSQLIdentityType(TMetaAttribute* MetaAttribute) const override;
};

void InitSQLDialectMySQLUnit();
void FinalizeSQLDialectMySQLUnit();

}  // namespace Ferrin
