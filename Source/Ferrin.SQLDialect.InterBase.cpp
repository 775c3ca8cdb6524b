// The InterBase and Firebird dialects' answers, parameter casts, type names
// and registration.
#include "Ferrin.SQLDialect.InterBase.h"

#include "Ferrin.SQLDialect.Shared.h"
#include "Sys.Classes.h"

namespace Ferrin {

namespace Detail::SQLDialectInterBase {

// Supplies the SQL text in which InterBase and Firebird differ from the base dialect: column type
// names, constants, parameter casts, rounding and the one-row source for constant selects. Both
// registered dialects inherit these answers from one shared class and differ only in the name they
// report. The type table is built at compile time and read through GetSQLTypeName. The global
// dialect manager must exist before the unit registers its dialects.
constexpr SQLDialects::TTypeNames TypeNames = [] {
  using SQLDialects::Unsupported;
  // Value-initialised, so a code without a line below keeps an empty entry, which is distinct from
  // one marked Unsupported.
  SQLDialects::TTypeNames t{};
  t[DataTypes::Boolean] = u"SMALLINT";
  t[DataTypes::Byte] = u"SMALLINT";
  t[DataTypes::Word] = u"SMALLINT";
  t[DataTypes::LongWord] = u"INTEGER";
  t[DataTypes::UInt64] = u"INT64";
  t[DataTypes::ShortInt] = u"SMALLINT";
  t[DataTypes::Single] = u"DOUBLE PRECISION";
  t[DataTypes::Double] = u"DOUBLE PRECISION";
  t[DataTypes::Extended] = u"DOUBLE PRECISION";
  t[DataTypes::Currency] = u"DOUBLE PRECISION";
  t[DataTypes::BCD] = u"NUMERIC";
  t[DataTypes::DateTime] = u"TIMESTAMP";
  t[DataTypes::Memo] = u"BLOB";
  t[DataTypes::AnsiMemo] = u"BLOB";
  t[DataTypes::WideMemo] = u"BLOB";
  t[DataTypes::Bytes] = Unsupported;
  t[DataTypes::Guid] = u"GUID";
  t[DataTypes::Xml] = Unsupported;
  t[DataTypes::Object] = Unsupported;
  t[DataTypes::Interface] = Unsupported;
  return t;
}();

}  // namespace Detail::SQLDialectInterBase

namespace Shared = Detail::SQLDialects;

// Neither derived dialect declares a constructor, so both get their quoted names from here, before
// they can be asked for any SQL.
TCustomInterBaseDialect::TCustomInterBaseDialect() {
  Detail::SQLDialects::AddAlwaysQuotedNames(QuotedNames());
}

TSQLSchemaBuilderClass TCustomInterBaseDialect::GetSQLSchemaBuilderClass() const {
  return TInterBaseSQLSchemaBuilder::StaticMeta();
}
// Choosing this builder is what keeps INTO out of the statements, because its tail step is empty.
TSQLBuilderClass TCustomInterBaseDialect::GetSQLBuilderClass() const { return TInterBaseSQLBuilder::StaticMeta(); }
Sys::String TCustomInterBaseDialect::GetSQLTrueConstant() const { return u"1"; }
Sys::String TCustomInterBaseDialect::GetSQLFalseConstant() const { return u"0"; }

// Scale and placement are ignored. The final false leaves a zero length out of the cast, where
// PostgreSQL passes true and gets 1.
Sys::String TCustomInterBaseDialect::GetSQLParamName(const Sys::String& Name, DataTypeCode DataType, int32_t Length,
                                                     int32_t, TSqlParameterPlacement) const {
  return Shared::CastParamName(*this, Name, DataType, Length, false);
}

Sys::String TCustomInterBaseDialect::GetSQLFunction(TSqlFunction Function) const {
  if (Function == TSqlFunction::sfRound) return u"CAST({0} AS NUMERIC(18, 0))";
  // Any function other than sfRound gets the truncating form. For 2.7 the cast gives 3, which is
  // past the value, so 1 is taken off and 2 remains; for -2.7 it gives -3, and subtracting -1
  // leaves -2; for 2.3 the cast is already 2 and the CASE yields 0. The operand is repeated in the
  // text, so it should be an expression that gives the same result each time.
  return u"(CAST({0} AS NUMERIC(18, 0)) - CASE WHEN {0} > 0 AND CAST({0} AS NUMERIC(18, 0)) > {0} THEN 1"
         u" WHEN {0} < 0 AND CAST({0} AS NUMERIC(18, 0)) < {0} THEN -1 ELSE 0 END)";
}

Sys::String TCustomInterBaseDialect::GetSQLDefaultValue(const Sys::String& Value) const {
  return u"SELECT " + Value + u" FROM RDB$DATABASE";
}

Sys::Ref<ISQLStatement> TCustomInterBaseDialect::GetSQLSequenceValue(const Sys::String& SequenceName) const {
  return Sys::Ref<ISQLStatement>(
      Sys::Make<TSQLStatement>(u"SELECT NEXT VALUE FOR " + SequenceName + u" FROM RDB$DATABASE"));
}

// The leading space lets the clause be appended directly to a select list.
Sys::String TCustomInterBaseDialect::GetSQLEmptyFrom() const { return u" FROM RDB$DATABASE"; }

Sys::String TCustomInterBaseDialect::GetSQLBinaryOperator(TSqlNodeType BinaryType) const {
  return Detail::SQLDialects::ConcatOperator(BinaryType, u"||");
}

Sys::String TCustomInterBaseDialect::GetSQLTypeName(DataTypeCode DataType) const {
  return Shared::TypeName(*this, Detail::SQLDialectInterBase::TypeNames, DataType);
}

Sys::String TInterBaseDialect::DBName() { return u"InterBase"; }
Sys::String TFirebirdDialect::DBName() { return u"Firebird"; }

void InitSQLDialectInterBaseUnit() {
  SQLDialectManager()->RegisterSQLDialect(TInterBaseDialect::StaticMeta());
  SQLDialectManager()->RegisterSQLDialect(TFirebirdDialect::StaticMeta());
}

void FinalizeSQLDialectInterBaseUnit() {
  // The manager may already be gone at shut-down, and then there is nothing to unregister.
  // Otherwise the dialects leave in the reverse of their registration order.
  if (!SQLDialectManager()) return;
  SQLDialectManager()->UnRegisterSQLDialect(TFirebirdDialect::StaticMeta());
  SQLDialectManager()->UnRegisterSQLDialect(TInterBaseDialect::StaticMeta());
}

}  // namespace Ferrin
