// The SQLite dialect: Boolean constants are 1 and 0, tables are created
// only when missing, and an INSERT selects the new row id with
// last_insert_rowid(). It cannot return columns from a statement: an
// UPDATE is written without RETURNING and the dialect answers a select that
// reads the returned columns back by key afterwards. Sequences do not
// exist. The unit registers the dialect with the global dialect manager at
// start-up.
#pragma once

#include "Ferrin.SQLDialect.Schema.h"
#include "Ferrin.SQLDialect.h"

namespace Ferrin {

// The SQLite create and drop scripts. SQLite cannot add or drop a
// constraint after CREATE TABLE: the foreign keys of a cycle stay inside
// CREATE TABLE (a reference may name a table created later), so there is
// never a constraint to drop.
class TLiteSQLSchemaBuilder : public TSQLSchemaBuilder {
  SYS_CLASS(TLiteSQLSchemaBuilder, TSQLSchemaBuilder)
 public:
  using inherited::inherited;

 protected:
  // Writes nothing, which the script skips.
  void WriteDropConstraint(TMetaTable* Table, TMetaLink* Member, int Index) override;
  // True: "INTEGER PRIMARY KEY".
  bool IdentityHoldsPrimaryKey() const override { return true; }
};

class TSQLiteDialect : public TSQLDialect {
  SYS_CLASS(TSQLiteDialect, TSQLDialect)
 public:
  TSQLiteDialect();
  static Sys::String DBName();

  TSQLSchemaBuilderClass GetSQLSchemaBuilderClass() const override;
  // False: the server has no ALTER TABLE ... ADD or DROP CONSTRAINT.
  bool GetAllowChangeConstraints() const override { return false; }
  Sys::String GetSQLTrueConstant() const override;
  Sys::String GetSQLFalseConstant() const override;
  // Without the math functions there is no TRUNC: the cast to INTEGER cuts
  // toward zero. ROUND takes a half away from zero.
  Sys::String GetSQLFunction(TSqlFunction Function) const override {
    return Function == TSqlFunction::sfTrunc ? u"CAST({0} AS INTEGER)" : u"ROUND({0})";
  }
  bool GetAllowIfExists() const override { return true; }
  // Raises EProviderException "Sequences are not supported".
  Sys::Ref<ISQLStatement> GetSQLSequenceValue(const Sys::String& SequenceName) const override;
  TIdentitySupport GetIdentitySupport() const override { return TIdentitySupport::isSQL; }
  TReturningSupport GetReturningSupport() const override { return TReturningSupport::rsNotSupported; }
  // The base insert, followed by "; select last_insert_rowid()" when there
  // are identity attributes.
  Sys::Ref<ISQLStatement> GetInsertStatement(TMappedMetaType* MetaType, const TMetaAttributeList* Attributes,
                                             const TFRValues* Values, const TMetaAttributeList* ReturnAttributes,
                                             TMetaAttributeList* IdentityAttributes) const override;
  // ReturnAttributes of the row found by its (possibly new) key.
  Sys::Ref<ISQLStatement> GetUpdateReadBackStatement(TMappedMetaType* MetaType, const TMetaAttributeList* Attributes,
                                                     const TFRValues* Values, const TMetaAttributeList* KeyAttributes,
                                                     const TFRValues* KeyValues,
                                                     const TMetaAttributeList* ReturnAttributes) const override;
  // "||" for concatenation.
  Sys::String GetSQLBinaryOperator(TSqlNodeType BinaryType) const override;
  // "INTEGER PRIMARY KEY", whatever the attribute's type: only that column
  // becomes the row id, which the database generates.
  Sys::String GetSQLIdentityType(TMetaAttribute* MetaAttribute) const override;
};

void InitSQLDialectSQLiteUnit();
void FinalizeSQLDialectSQLiteUnit();

}  // namespace Ferrin
