// The InterBase and Firebird dialects' answers, parameter casts, type names,
// the update conflict they report, and registration.
#include "Ferrin.SQLDialect.InterBase.h"

#include <string_view>

#include "Ferrin.SQLDialect.Shared.h"
#include "Sys.Classes.h"
#include "Sys.Exceptions.h"

namespace Ferrin {

namespace Detail::SQLDialectInterBase {

constexpr SQLDialects::TTypeNames TypeNames = [] {
  using SQLDialects::Unsupported;
  SQLDialects::TTypeNames t{};
  t[DataTypes::Boolean] = u"SMALLINT";
  t[DataTypes::Byte] = u"SMALLINT";
  // The unsigned types take a column that holds their range; Firebird's
  // widest integer is BIGINT, so a UInt64 above the signed range is
  // refused by the server, not cut.
  t[DataTypes::Word] = u"INTEGER";
  t[DataTypes::LongWord] = u"BIGINT";
  t[DataTypes::UInt64] = u"BIGINT";
  t[DataTypes::ShortInt] = u"SMALLINT";
  t[DataTypes::Int64] = u"BIGINT";
  t[DataTypes::Single] = u"DOUBLE PRECISION";
  t[DataTypes::Double] = u"DOUBLE PRECISION";
  t[DataTypes::Extended] = u"DOUBLE PRECISION";
  t[DataTypes::Currency] = u"DOUBLE PRECISION";
  t[DataTypes::BCD] = u"NUMERIC";
  t[DataTypes::DateTime] = u"TIMESTAMP";
  // A plain BLOB holds bytes; a memo is a text blob, read back as text.
  t[DataTypes::Memo] = u"BLOB SUB_TYPE TEXT";
  t[DataTypes::AnsiMemo] = u"BLOB SUB_TYPE TEXT";
  t[DataTypes::WideMemo] = u"BLOB SUB_TYPE TEXT";
  t[DataTypes::Bytes] = Unsupported;
  // No GUID type: a GUID is kept as its 38-character text.
  t[DataTypes::Guid] = u"CHAR(38)";
  t[DataTypes::Xml] = Unsupported;
  t[DataTypes::Object] = Unsupported;
  t[DataTypes::Interface] = Unsupported;
  return t;
}();

// The longest VARCHAR parameter in UTF8 (32,765 bytes of up to four each),
// cast for a text whose length is not known: the server refuses a VARCHAR
// without a length.
constexpr int32_t LongestText = 8191;
// A NUMERIC without a precision keeps no decimals: an exact parameter
// keeps the scale given, else four places, in the widest precision.
constexpr int32_t ExactPrecision = 18;
constexpr int32_t DefaultScale = 4;
// The line of the server's message that tells an update conflict.
constexpr const char16_t* SUpdateConflict = u"update conflicts with concurrent update";

}  // namespace Detail::SQLDialectInterBase

namespace Shared = Detail::SQLDialects;

TCustomInterBaseDialect::TCustomInterBaseDialect() {
  Detail::SQLDialects::AddAlwaysQuotedNames(QuotedNames());
}

bool TCustomInterBaseDialect::IsUpdateConflict(const Sys::Exception& Error) const {
  return Error.Message().View().find(Detail::SQLDialectInterBase::SUpdateConflict) != std::u16string_view::npos;
}

TSQLSchemaBuilderClass TCustomInterBaseDialect::GetSQLSchemaBuilderClass() const {
  return TInterBaseSQLSchemaBuilder::StaticMeta();
}
TSQLBuilderClass TCustomInterBaseDialect::GetSQLBuilderClass() const { return TInterBaseSQLBuilder::StaticMeta(); }
Sys::String TCustomInterBaseDialect::GetSQLTrueConstant() const { return u"1"; }
Sys::String TCustomInterBaseDialect::GetSQLFalseConstant() const { return u"0"; }

Sys::String TCustomInterBaseDialect::GetSQLParamName(const Sys::String& Name, DataTypeCode DataType, int32_t Length,
                                                     int32_t Scale, TSqlParameterPlacement) const {
  using namespace Detail::SQLDialectInterBase;
  if (DataType == DataTypes::BCD) {
    const int32_t scale = Scale >= 0 && Scale <= ExactPrecision ? Scale : DefaultScale;
    return u"cast (" + GetSQLParameterMarker() + Name + u" as NUMERIC(" + Sys::IntToStr(int64_t{ExactPrecision}) +
           u", " + Sys::IntToStr(int64_t{scale}) + u"))";
  }
  const bool text = DataType >= DataTypes::String && DataType <= DataTypes::WideString;
  // A zero length is written as 1: the server refuses VARCHAR(0).
  return Shared::CastParamName(*this, Name, DataType, text && Length == NotGiven ? LongestText : Length, true);
}

Sys::String TCustomInterBaseDialect::GetSQLFunction(TSqlFunction Function) const {
  if (Function == TSqlFunction::sfRound) return u"CAST({0} AS NUMERIC(18, 0))";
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

Sys::String TCustomInterBaseDialect::GetSQLEmptyFrom() const { return u" FROM RDB$DATABASE"; }

Sys::String TCustomInterBaseDialect::GetSQLBinaryOperator(TSqlNodeType BinaryType) const {
  return Detail::SQLDialects::ConcatOperator(BinaryType, u"||");
}

Sys::String TCustomInterBaseDialect::GetSQLTypeName(DataTypeCode DataType) const {
  return Shared::TypeName(*this, Detail::SQLDialectInterBase::TypeNames, DataType);
}

Sys::String TInterBaseDialect::DBName() { return u"InterBase"; }
Sys::String TFirebirdDialect::DBName() { return u"Firebird"; }

Sys::String TFirebirdDialect::GetSQLIdentityType(TMetaAttribute* MetaAttribute) const {
  return Detail::SQLDialects::IdentityType(*this, MetaAttribute, u"GENERATED BY DEFAULT AS IDENTITY");
}

Sys::String TFirebirdDialect::GetSQLDrawnFieldValue(const Sys::String& Table, const Sys::String& Column,
                                                    const Sys::String& KeyField,
                                                    const Sys::String& KeyFieldValue) const {
  Sys::String text = u"select case when min(case when RDB$RECORD_VERSION = CURRENT_TRANSACTION then 1 else 0 end)"
                     u" = 1 then max(" +
                     GetSQLQuotedName(Column) + u") end from " + GetSQLQuotedName(Table);
  if (KeyField.Length() > 0) text += u" where " + GetSQLQuotedName(KeyField) + u" = " + KeyFieldValue;
  return text;
}

void InitSQLDialectInterBaseUnit() {
  SQLDialectManager()->RegisterSQLDialect(TInterBaseDialect::StaticMeta());
  SQLDialectManager()->RegisterSQLDialect(TFirebirdDialect::StaticMeta());
}

void FinalizeSQLDialectInterBaseUnit() {
  if (!SQLDialectManager()) return;
  SQLDialectManager()->UnRegisterSQLDialect(TFirebirdDialect::StaticMeta());
  SQLDialectManager()->UnRegisterSQLDialect(TInterBaseDialect::StaticMeta());
}

}  // namespace Ferrin
