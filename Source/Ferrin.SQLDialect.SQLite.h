// The SQLite dialect: Boolean constants are 1 and 0, tables are created
// only when missing, and an INSERT selects the new row id with
// last_insert_rowid(). It cannot return columns from a statement: an
// UPDATE is written without RETURNING and the dialect answers a select that
// reads the returned columns back by key afterwards. Sequences do not
// exist. The unit registers the dialect with the global dialect manager at
// start-up.
#pragma once

#include "Ferrin.SQLDialect.h"

namespace Ferrin {

class TSQLiteDialect : public TSQLDialect {
  SYS_CLASS(TSQLiteDialect, TSQLDialect)
 public:
  TSQLiteDialect();
  static Sys::String DBName();

  Sys::String GetSQLTrueConstant() const override;
  Sys::String GetSQLFalseConstant() const override;
  bool GetAllowIfExists() const override { return true; }
  // SQLite has no ALTER TABLE ... ADD or DROP CONSTRAINT: the schema
  // builder keeps every foreign key inside CREATE TABLE.
  bool GetAllowChangeConstraints() const override { return false; }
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
};

void InitSQLDialectSQLiteUnit();
void FinalizeSQLDialectSQLiteUnit();

}  // namespace Ferrin
