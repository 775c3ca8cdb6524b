// The SQLite dialect's answers, insert statement, read-back select and
// registration.
#include "Ferrin.SQLDialect.SQLite.h"

#include "Ferrin.Errors.h"
#include "Ferrin.SQLDialect.Shared.h"
#include "Sys.Classes.h"

namespace Ferrin {

// Supplies what SQLite needs beyond the shared dialect code: literals, an insert that also fetches
// the generated row id, a select that reads back updated columns, and a schema builder. The
// constraint drop leaves the builder's buffer empty, and Emit passes over an empty statement, so
// nothing reaches the script. The dialect's class must be registered with the dialect manager by
// the init function, and the finalize function withdraws it.
void TLiteSQLSchemaBuilder::WriteDropConstraint(TMetaTable*, TMetaLink*, int) {}

TSQLiteDialect::TSQLiteDialect() {
  Detail::SQLDialects::AddAlwaysQuotedNames(QuotedNames());
}

Sys::String TSQLiteDialect::DBName() { return u"SQLite"; }

TSQLSchemaBuilderClass TSQLiteDialect::GetSQLSchemaBuilderClass() const { return TLiteSQLSchemaBuilder::StaticMeta(); }

Sys::String TSQLiteDialect::GetSQLTrueConstant() const { return u"1"; }
Sys::String TSQLiteDialect::GetSQLFalseConstant() const { return u"0"; }

// No return is needed, since the helper always throws.
Sys::Ref<ISQLStatement> TSQLiteDialect::GetSQLSequenceValue(const Sys::String&) const {
  Detail::SQLDialects::RaiseSequencesNotSupported(*this);
}

Sys::Ref<ISQLStatement> TSQLiteDialect::GetInsertStatement(TMappedMetaType* MetaType,
                                                           const TMetaAttributeList* Attributes,
                                                           const TFRValues* Values,
                                                           const TMetaAttributeList* ReturnAttributes,
                                                           TMetaAttributeList* IdentityAttributes) const {
  Sys::Ref<ISQLStatement> statement =
      TSQLDialect::GetInsertStatement(MetaType, Attributes, Values, ReturnAttributes, IdentityAttributes);
  // Tested after the base call, which receives the same list and may change it.
  // last_insert_rowid() is kept per connection, so the select travels in the same text as its
  // insert.
  if (IdentityAttributes && IdentityAttributes->Count() > 0)
    statement->SetSQL(statement->SQL() + u"; select last_insert_rowid()");
  return statement;
}

Sys::Ref<ISQLStatement> TSQLiteDialect::GetUpdateReadBackStatement(TMappedMetaType* MetaType,
                                                                   const TMetaAttributeList* Attributes,
                                                                   const TFRValues* Values,
                                                                   const TMetaAttributeList* KeyAttributes,
                                                                   const TFRValues* KeyValues,
                                                                   const TMetaAttributeList* ReturnAttributes) const {
  return Detail::SQLDialects::UpdateReadBack(*this, MetaType, Attributes, Values, KeyAttributes, KeyValues,
                                             ReturnAttributes);
}

Sys::String TSQLiteDialect::GetSQLBinaryOperator(TSqlNodeType BinaryType) const {
  return Detail::SQLDialects::ConcatOperator(BinaryType, u"||");
}

// This text already declares the key, and SQLite refuses a second PRIMARY KEY on a table. The
// schema builder omits its own PK constraint only when IdentityHoldsPrimaryKey() is true.
Sys::String TSQLiteDialect::GetSQLIdentityType(TMetaAttribute*) const { return u"INTEGER PRIMARY KEY"; }

void InitSQLDialectSQLiteUnit() { SQLDialectManager()->RegisterSQLDialect(TSQLiteDialect::StaticMeta()); }

void FinalizeSQLDialectSQLiteUnit() {
  if (SQLDialectManager()) SQLDialectManager()->UnRegisterSQLDialect(TSQLiteDialect::StaticMeta());
}

}  // namespace Ferrin
