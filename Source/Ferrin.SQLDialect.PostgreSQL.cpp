// The PostgreSQL dialect's answers, parameter casts, type names and
// registration.
#include "Ferrin.SQLDialect.PostgreSQL.h"

#include "Ferrin.SQLDialect.Shared.h"
#include "Sys.Classes.h"

namespace Ferrin {

namespace Detail::SQLDialectPostgreSQL {

// Supplies the PostgreSQL answers that depart from the base dialect: type names, casts for
// parameters in select lists, sequence reads and sized column types. GetSQLParamName casts through
// the shared helper only for select-list placement and otherwise defers to the base. The
// compile-time type table serves GetSQLTypeName. The unit's registration relies on the global
// dialect manager being there first.
constexpr SQLDialects::TTypeNames TypeNames = [] {
  using SQLDialects::Unsupported;
  SQLDialects::TTypeNames t{};
  // No unsigned integers here: each unsigned type takes the smallest signed
  // column that holds its range, UInt64 a 20-digit exact number.
  t[DataTypes::Byte] = u"SMALLINT";
  // Word reaches 65535, past SMALLINT's 32767, so it needs INTEGER.
  t[DataTypes::Word] = u"INTEGER";
  // LongWord reaches 4294967295, past INTEGER's 2147483647.
  t[DataTypes::LongWord] = u"BIGINT";
  // The largest UInt64, 18446744073709551615, has 20 digits and does not fit BIGINT. The precision
  // is part of the name here.
  t[DataTypes::UInt64] = u"NUMERIC(20)";
  t[DataTypes::ShortInt] = u"SMALLINT";
  t[DataTypes::Int64] = u"BIGINT";
  t[DataTypes::Single] = u"REAL";
  t[DataTypes::Double] = u"DOUBLE PRECISION";
  t[DataTypes::Extended] = u"DOUBLE PRECISION";
  t[DataTypes::Currency] = u"MONEY";
  t[DataTypes::BCD] = u"NUMERIC";
  t[DataTypes::DateTime] = u"TIMESTAMP";
  t[DataTypes::Bytes] = u"BYTEA";
  t[DataTypes::Blob] = u"BYTEA";
  t[DataTypes::Guid] = u"UUID";
  t[DataTypes::Object] = Unsupported;
  t[DataTypes::Interface] = Unsupported;
  return t;
}();

}  // namespace Detail::SQLDialectPostgreSQL

namespace Shared = Detail::SQLDialects;

TPostgreSQLDialect::TPostgreSQLDialect() {
  Detail::SQLDialects::AddAlwaysQuotedNames(QuotedNames());
}

Sys::String TPostgreSQLDialect::DBName() { return u"PostgreSQL"; }

TSQLSchemaBuilderClass TPostgreSQLDialect::GetSQLSchemaBuilderClass() const { return TPostgreSQLSchemaBuilder::StaticMeta(); }

// The builder returned here has an empty tail step; with the base builder, INTO would follow
// RETURNING.
TSQLBuilderClass TPostgreSQLDialect::GetSQLBuilderClass() const { return TPostgreSQLBuilder::StaticMeta(); }

Sys::String TPostgreSQLDialect::GetSQLParamName(const Sys::String& Name, DataTypeCode DataType, int32_t Length,
                                                int32_t Scale, TSqlParameterPlacement ParameterPlacement) const {
  // The server cannot infer the type of a bare parameter in a select list.
  if (ParameterPlacement != TSqlParameterPlacement::ppSelect)
    return TSQLDialect::GetSQLParamName(Name, DataType, Length, Scale, ParameterPlacement);
  // The final true writes a string length of 0 as 1, since the server rejects VARCHAR(0) and an
  // empty string would otherwise make the cast fail. Scale is not used in the cast.
  return Shared::CastParamName(*this, Name, DataType, Length, true);
}

Sys::Ref<ISQLStatement> TPostgreSQLDialect::GetSQLSequenceValue(const Sys::String& SequenceName) const {
  // The name stands inside a string literal, where the server folds it to lower case unless it
  // carries its own double quotes: MySeq is looked up as myseq.
  return Sys::Ref<ISQLStatement>(Sys::Make<TSQLStatement>(u"SELECT nextval('" + SequenceName + u"')"));
}

Sys::String TPostgreSQLDialect::GetSQLBinaryOperator(TSqlNodeType BinaryType) const {
  return Detail::SQLDialects::ConcatOperator(BinaryType, u"||");
}

Sys::String TPostgreSQLDialect::GetSQLTypeName(DataTypeCode DataType) const {
  return Shared::TypeName(*this, Detail::SQLDialectPostgreSQL::TypeNames, DataType);
}

Sys::String TPostgreSQLDialect::GetSQLType(TMetaAttribute* MetaAttribute) const {
  return Shared::SizedType(*this, MetaAttribute, NotGiven);
}

void InitSQLDialectPostgreSQLUnit() { SQLDialectManager()->RegisterSQLDialect(TPostgreSQLDialect::StaticMeta()); }

void FinalizeSQLDialectPostgreSQLUnit() {
  // The manager can be null by shut-down, unlike in the registration above, which uses it
  // unchecked.
  if (SQLDialectManager()) SQLDialectManager()->UnRegisterSQLDialect(TPostgreSQLDialect::StaticMeta());
}

}  // namespace Ferrin
