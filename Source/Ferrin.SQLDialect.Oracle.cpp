// The Oracle dialect's insert without columns, answers, type names and
// registration.
#include "Ferrin.SQLDialect.Oracle.h"

#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.SQLDialect.Shared.h"
#include "Sys.Classes.h"

namespace Ferrin {

namespace Detail::SQLDialectOracle {

// Supplies Oracle's type names, its DUAL and nextval selects, and a replacement for the insert
// that has no columns to write. The type table is fixed at compile time and consulted by
// GetSQLTypeName, while the dialect hands out the builder class that holds the insert override.
// Registration needs the global dialect manager to exist already.
constexpr SQLDialects::TTypeNames TypeNames = [] {
  SQLDialects::TTypeNames t{};
  t[DataTypes::Time] = u"DATE";
  // Oracle's DATE carries a time of day, but only to whole seconds; TIMESTAMP below keeps
  // fractions.
  t[DataTypes::DateTime] = u"DATE";
  t[DataTypes::TimeStamp] = u"TIMESTAMP";
  t[DataTypes::String] = u"VARCHAR2";
  t[DataTypes::AnsiString] = u"VARCHAR2";
  t[DataTypes::WideString] = u"NVARCHAR2";
  t[DataTypes::Memo] = u"CLOB";
  t[DataTypes::AnsiMemo] = u"CLOB";
  t[DataTypes::WideMemo] = u"NCLOB";
  return t;
}();

}  // namespace Detail::SQLDialectOracle

void TOracleSQLBuilder::BuildSQLDefaultInsert() {
  TMetaAttributeList* all = FMetaType->MetaAttributes();
  // FReturnAttributes may be null or empty, so both are tested before its first item is read; the
  // meta type's own list is guarded by its count in the same way.
  TMetaAttribute* column = FReturnAttributes && FReturnAttributes->Count() > 0 ? FReturnAttributes->Items(0)
                           : all->Count() > 0                                  ? all->Items(0)
                                                                               : nullptr;
  // With no attribute at all there is no column to name, so the base form is written instead.
  if (!column) {
    TSQLBuilder::BuildSQLDefaultInsert();
    return;
  }
  // The statement is split between header and body, giving for a table T and column ID: insert
  // into T (ID) and values (default). Naming a column with DEFAULT stores the same row as leaving
  // that column out.
  FSQLHeader->Append(u"insert into " + QuotedTable() + u" (" + QuotedColumn(column) + u")");
  FSQLBody->Append(Sys::String(u"values (default)"));
}

TOracleDialect::TOracleDialect() {
  Detail::SQLDialects::AddAlwaysQuotedNames(QuotedNames());
}

Sys::String TOracleDialect::DBName() { return u"Oracle"; }

TSQLBuilderClass TOracleDialect::GetSQLBuilderClass() const { return TOracleSQLBuilder::StaticMeta(); }

TSQLSchemaBuilderClass TOracleDialect::GetSQLSchemaBuilderClass() const { return TOracleSQLSchemaBuilder::StaticMeta(); }

Sys::String TOracleDialect::GetSQLEmptyFrom() const { return u" FROM DUAL"; }

Sys::String TOracleDialect::GetSQLDefaultValue(const Sys::String& Value) const {
  return u"SELECT " + Value + u" FROM DUAL";
}

// Running this statement advances the sequence, and a rollback does not give the number back.
Sys::Ref<ISQLStatement> TOracleDialect::GetSQLSequenceValue(const Sys::String& SequenceName) const {
  return Sys::Ref<ISQLStatement>(Sys::Make<TSQLStatement>(u"SELECT " + SequenceName + u".nextval FROM dual"));
}

Sys::String TOracleDialect::GetSQLBinaryOperator(TSqlNodeType BinaryType) const {
  return Detail::SQLDialects::ConcatOperator(BinaryType, u"||");
}

Sys::String TOracleDialect::GetSQLTypeName(DataTypeCode DataType) const {
  return Detail::SQLDialects::TypeName(*this, Detail::SQLDialectOracle::TypeNames, DataType);
}

void InitSQLDialectOracleUnit() { SQLDialectManager()->RegisterSQLDialect(TOracleDialect::StaticMeta()); }

void FinalizeSQLDialectOracleUnit() {
  // Skips the call when the manager has already been released at shut-down.
  if (SQLDialectManager()) SQLDialectManager()->UnRegisterSQLDialect(TOracleDialect::StaticMeta());
}

}  // namespace Ferrin
