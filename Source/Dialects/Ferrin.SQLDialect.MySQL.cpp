// The MySQL dialect's insert without columns, answers, read-back selects,
// type names and registration.
#include "Ferrin.SQLDialect.MySQL.h"

#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Params.h"
#include "Ferrin.SQLDialect.Shared.h"
#include "Ferrin.Values.h"
#include "Sys.Classes.h"

namespace Ferrin {

namespace Detail::SQLDialectMySQL {

// Gives the MySQL forms of the SQL that the dialect-neutral code asks for: column types, quoting,
// concatenation, an insert without columns. Most answers hand a constant or the table below to the
// helpers that the dialects share. Values the server filled in are fetched by a second select,
// which finds an inserted row by its identity value or else by its whole key. Registration makes
// the dialect known to the manager until finalization withdraws it.
constexpr SQLDialects::TTypeNames TypeNames = [] {
  using SQLDialects::Unsupported;
  // Entries not assigned below, Double among them, keep this value-initialized state;
  // Shared::TypeName decides how they are answered.
  SQLDialects::TTypeNames t{};
  t[DataTypes::Boolean] = u"TINYINT";
  // The unsigned types take the unsigned columns, which hold their range.
  t[DataTypes::Byte] = u"TINYINT UNSIGNED";
  t[DataTypes::Word] = u"SMALLINT UNSIGNED";
  t[DataTypes::LongWord] = u"INTEGER UNSIGNED";
  t[DataTypes::UInt64] = u"BIGINT UNSIGNED";
  t[DataTypes::ShortInt] = u"SMALLINT";
  t[DataTypes::Int64] = u"BIGINT";
  // A DOUBLE represents every Single value exactly, so the wider column loses nothing.
  t[DataTypes::Single] = u"DOUBLE";
  t[DataTypes::Extended] = u"DOUBLE";
  t[DataTypes::Currency] = u"DOUBLE";
  t[DataTypes::BCD] = u"NUMERIC";
  t[DataTypes::Bytes] = u"VARBINARY";
  t[DataTypes::Guid] = Unsupported;
  t[DataTypes::Xml] = Unsupported;
  t[DataTypes::Object] = Unsupported;
  t[DataTypes::Interface] = Unsupported;
  return t;
}();

// The length of a VARCHAR or VARBINARY column declared without one.
constexpr int32_t DefaultVarLength = 255;

}  // namespace Detail::SQLDialectMySQL

namespace MySQL = Detail::SQLDialectMySQL;
namespace Shared = Detail::SQLDialects;

// MySQL takes an empty column list with an empty value list and fills the row from the column
// defaults: insert into `T` () values ().
void TMySQLBuilder::BuildSQLDefaultInsert() {
  FSQLHeader->Append(u"insert into " + QuotedTable() + u" ()");
  FSQLBody->Append(Sys::String(u"values ()"));
}

TMySQLDialect::TMySQLDialect() {
  Detail::SQLDialects::AddAlwaysQuotedNames(QuotedNames());
}

Sys::String TMySQLDialect::DBName() { return u"MySQL"; }

TSQLBuilderClass TMySQLDialect::GetSQLBuilderClass() const { return TMySQLBuilder::StaticMeta(); }
Sys::String TMySQLDialect::GetSQLTrueConstant() const { return u"1"; }
Sys::String TMySQLDialect::GetSQLFalseConstant() const { return u"0"; }
// Backticks quote a name in any SQL mode, while double quotes mark a string unless ANSI_QUOTES is
// set.
Sys::String TMySQLDialect::GetSQLNameQuote() const { return u"`"; }

// In MySQL's default mode a backslash starts an escape inside a literal, so a\b has to be written
// a\\b. Doubling comes before the inherited escaping, so nothing that step adds is doubled in
// turn.
Sys::String TMySQLDialect::GetSQLEscapeString(const Sys::String& Value) const {
  return TSQLDialect::GetSQLEscapeString(Sys::StringReplace(Value, u"\\", u"\\\\"));
}

// MySQL reports a deadlock with SQLSTATE 40001. A lock wait timeout carries another state and is
// not counted here.
bool TMySQLDialect::IsDeadlock(const Sys::Exception& Error) const {
  return Shared::HasSqlState(Error, u"40001");
}

// Needs no return, because the helper raises; the name is ignored.
Sys::Ref<ISQLStatement> TMySQLDialect::GetSQLSequenceValue(const Sys::String&) const {
  Detail::SQLDialects::RaiseSequencesNotSupported(*this);
}

Sys::Ref<ISQLStatement> TMySQLDialect::GetInsertReadBackStatement(TMappedMetaType* MetaType,
                                                                  const TMetaAttributeList* Attributes,
                                                                  const TFRValues* Values,
                                                                  const TMetaAttributeList* ReturnAttributes,
                                                                  const TMetaAttributeList* IdentityAttributes) const {
  Shared::TReadBackSelect select(*this, MetaType);
  select.AddColumns(IdentityAttributes);
  select.AddColumns(ReturnAttributes);
  // With nothing to read back, a null reference tells the caller that no select is needed.
  if (!select.HasColumns()) return nullptr;
  if (IdentityAttributes && IdentityAttributes->Count() > 0) {
    // The first identity is enough, since a MySQL table can have only one AUTO_INCREMENT column.
    TMetaAttribute* identity = IdentityAttributes->Items(0);
    // A NULL written into an AUTO_INCREMENT column generates a value too.
    const int written = Shared::IndexOfMappedName(Attributes, identity);
    // A value written explicitly does not change LAST_INSERT_ID(), so the row is then found by
    // that value: writing 7 compares the column with a parameter holding 7. Otherwise the
    // generated number is used, which MySQL keeps per connection, so the select must run on the
    // connection that did the insert.
    if (written >= 0 && Values->GetValue(written)->HasValue())
      select.AddEquals(Attributes->Items(written), Values->GetValue(written), TParamKind::pkParam);
    else
      select.AddCondition(GetSQLQuotedName(identity->MappedName()) + u" = LAST_INSERT_ID()");
  } else if (TMetaKey* key = MetaType->MetaKey()) {
    TMetaAttributeList* keys = key->MetaAttributes();
    // Only the whole key finds one row.
    for (int i = 0; i < keys->Count(); ++i) {
      const int written = Shared::IndexOfMappedName(Attributes, keys->Items(i));
      if (written < 0) return nullptr;
      // Attributes and Values run in parallel, so one index picks both the column and its value.
      select.AddEquals(Attributes->Items(written), Values->GetValue(written), TParamKind::pkParam);
    }
  }
  return select.Statement();
}

Sys::Ref<ISQLStatement> TMySQLDialect::GetUpdateReadBackStatement(TMappedMetaType* MetaType,
                                                                  const TMetaAttributeList* Attributes,
                                                                  const TFRValues* Values,
                                                                  const TMetaAttributeList* KeyAttributes,
                                                                  const TFRValues* KeyValues,
                                                                  const TMetaAttributeList* ReturnAttributes) const {
  return Shared::UpdateReadBack(*this, MetaType, Attributes, Values, KeyAttributes, KeyValues, ReturnAttributes);
}

// By default MySQL reads || as a logical OR, so concatenation has to be a call;
// GetSQLBinaryFunction supplies its name.
bool TMySQLDialect::GetSQLBinaryIsFunction(TSqlNodeType BinaryType) const {
  return BinaryType == TSqlNodeType::ntConcat;
}

Sys::String TMySQLDialect::GetSQLBinaryFunction(TSqlNodeType BinaryType) const {
  return Detail::SQLDialects::ConcatOperator(BinaryType, u"concat");
}

Sys::String TMySQLDialect::GetSQLTypeName(DataTypeCode DataType) const {
  return Shared::TypeName(*this, MySQL::TypeNames, DataType);
}

// The default length goes along because MySQL refuses a VARCHAR or VARBINARY column without one.
Sys::String TMySQLDialect::GetSQLType(TMetaAttribute* MetaAttribute) const {
  return Shared::SizedType(*this, MetaAttribute, MySQL::DefaultVarLength);
}

Sys::String TMySQLDialect::GetSQLIdentityType(TMetaAttribute* MetaAttribute) const {
  return Detail::SQLDialects::IdentityType(*this, MetaAttribute, u"AUTO_INCREMENT");
}

// The manager must already exist here, whereas finalization tolerates one that is gone.
void InitSQLDialectMySQLUnit() { SQLDialectManager()->RegisterSQLDialect(TMySQLDialect::StaticMeta()); }

void FinalizeSQLDialectMySQLUnit() {
  if (SQLDialectManager()) SQLDialectManager()->UnRegisterSQLDialect(TMySQLDialect::StaticMeta());
}

}  // namespace Ferrin
