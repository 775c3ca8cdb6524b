// The compilers' working objects and their dialect hooks: neutral answers
// in the base, the connection dialect's answers in the query compiler.
#include "Ferrin.Linq.Compiler.h"

#include "Ferrin.Context.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Types.h"

namespace Ferrin {

// ------------------------------------------------------------- the base

TCustomLinqCompiler::TCustomLinqCompiler(TCustomContext* Context, TQueryVisitors Visitors)
    : FContext(Context), FTranslator(nullptr), FSqlFactory(nullptr), FVisitors(Visitors) {
  // Both objects receive a compiler still under construction: a hook called from their
  // constructors would get the base answer, not that of a derived class. The factory comes first,
  // so SqlFactory() already returns it while the translator is built.
  FSqlFactory = new TSqlFactory(this);
  FTranslator = new TSqlTranslator(this);
}

TCustomLinqCompiler::~TCustomLinqCompiler() {
  // Released in the reverse order of creation.
  delete FTranslator;
  delete FSqlFactory;
}

// With a context set, a model given through SetModel has no effect, even if the context returns
// null. Without one the result is null until SetModel is called.
TMetaModel* TCustomLinqCompiler::Model() const { return FContext ? FContext->GetModel() : FModel; }

// These neutral answers also serve TQueryCompiler whenever it has no dialect, so a change here
// shows in both classes.
bool TCustomLinqCompiler::ProviderConvertBooleanExpressions() { return false; }
bool TCustomLinqCompiler::ProviderTypeCanBeParameter(DataTypeCode) { return true; }
TLimitBehaviour TCustomLinqCompiler::ProviderSQLLimitBehaviour() { return TLimitBehaviour::lbCommon; }
bool TCustomLinqCompiler::ProviderSQLAsInAliasesNeeded() { return true; }
bool TCustomLinqCompiler::ProviderSQLUnionsWithBrackets() { return false; }
bool TCustomLinqCompiler::ProviderSQLUseWhereConditionForLimit() { return false; }
bool TCustomLinqCompiler::ProviderSQLLimitAfterSelect() { return false; }
Sys::String TCustomLinqCompiler::ProviderSQLEmptyFrom() { return {}; }
Sys::String TCustomLinqCompiler::ProviderSQLStringQuote() { return u"'"; }
// The quote doubled, as a dialect does.
Sys::String TCustomLinqCompiler::ProviderSQLEscapeString(const Sys::String& Value) {
  // The quote is asked through the virtual hook, so an override also changes what is doubled. With
  // the neutral quote, it's becomes it''s; the surrounding quotes are not added. An empty quote
  // leaves the value as it is, since there is nothing to double.
  const Sys::String quote = ProviderSQLStringQuote();
  return quote.IsEmpty() ? Value : Sys::StringReplace(Value, quote, quote + quote);
}
// The quotes are part of the answer and do not follow ProviderSQLStringQuote.
Sys::String TCustomLinqCompiler::ProviderSQLTrueConstant() { return u"'TRUE'"; }
Sys::String TCustomLinqCompiler::ProviderSQLFalseConstant() { return u"'FALSE'"; }
bool TCustomLinqCompiler::ProviderSQLBinaryIsFunction(TSqlNodeType) { return false; }
Sys::String TCustomLinqCompiler::ProviderGetSQLBinaryFunction(TSqlNodeType) { return {}; }
Sys::String TCustomLinqCompiler::ProviderGetSQLBinaryOperator(TSqlNodeType) { return {}; }
// The attribute is not looked at, so null does no harm in this version.
Sys::String TCustomLinqCompiler::ProviderGetSQLType(TMetaAttribute*) { return u"_UNKNOWN_"; }

bool TCustomLinqCompiler::ProviderCheckBinaryOperands(TSqlNodeType, DataTypeCode, DataTypeCode,
                                                      DataTypeCode& ResultType) {
  // The result type is set even though the answer is false, so the caller's variable never keeps
  // an old value.
  ResultType = DataTypes::Unknown;
  return false;
}

Sys::String TCustomLinqCompiler::ProviderGetSQLQuotedName(const Sys::String& Name) { return Name; }

Sys::String TCustomLinqCompiler::ProviderGetSQLParamName(const Sys::String& Name, DataTypeCode, int32_t, int32_t,
                                                         TSqlParameterPlacement) {
  // Only the name counts here: ID becomes :ID, whatever the type, measures or placement.
  return u":" + Name;
}

void TCustomLinqCompiler::GetProviderTypeDefaultMeasures(DataTypeCode DataType, int32_t& Length, int32_t& Scale) {
  constexpr int32_t Unknown = -2147483647;
  // Both outputs are set before the switch, so each case writes only what it knows and the
  // caller's earlier values are always replaced.
  Length = Unknown;
  Scale = Unknown;
  switch (DataType) {
    // The only type with a default for both: length 18 and scale 4.
    case DataTypes::BCD:
      Length = 18;
      Scale = 4;
      break;
    case DataTypes::String:
    case DataTypes::AnsiString:
    case DataTypes::WideString:
      // The scale of a text stays at the unknown marker.
      Length = 20;
      break;
    case DataTypes::Guid:
      // The length of a GUID written as text: 32 hexadecimal digits and 4 hyphens.
      Length = 36;
      break;
    default:
      break;
  }
}

// ------------------------------------------------------ query compiler

TQueryCompiler::TQueryCompiler(TCustomContext* Context, TQueryVisitors Visitors)
    : TCustomLinqCompiler(Context, Visitors) {}

// Null means either no context or a context without a dialect. The answer is not cached, so a
// dialect that appears later is used from the next hook call on.
TSQLDialect* TQueryCompiler::Dialect() { return FContext ? FContext->GetDialect() : nullptr; }

// Without a dialect (no connection yet) a hook gives the neutral answer;
// compiling itself refuses a context without one.
#define FERRIN_DIALECT_HOOK(Call, Neutral) \
  if (TSQLDialect* dialect = Dialect()) return dialect->Call; \
  return Neutral

bool TQueryCompiler::ProviderConvertBooleanExpressions() {
  // The macro expands to two statements and serves as a whole function body. The neutral call must
  // name the base class: unqualified, it would dispatch back to this override and never end. It is
  // evaluated only when there is no dialect.
  FERRIN_DIALECT_HOOK(ConvertBooleanExpressions(), TCustomLinqCompiler::ProviderConvertBooleanExpressions());
}
bool TQueryCompiler::ProviderTypeCanBeParameter(DataTypeCode DBType) {
  FERRIN_DIALECT_HOOK(GetTypeCanBeParameter(DBType), TCustomLinqCompiler::ProviderTypeCanBeParameter(DBType));
}
TLimitBehaviour TQueryCompiler::ProviderSQLLimitBehaviour() {
  // This hook and the two limit hooks below ask the dialect separately; nothing here checks that
  // their answers fit together.
  FERRIN_DIALECT_HOOK(SQLLimitBehaviour(), TCustomLinqCompiler::ProviderSQLLimitBehaviour());
}
bool TQueryCompiler::ProviderSQLAsInAliasesNeeded() {
  FERRIN_DIALECT_HOOK(SQLAsInAliasesNeeded(), TCustomLinqCompiler::ProviderSQLAsInAliasesNeeded());
}
bool TQueryCompiler::ProviderSQLUnionsWithBrackets() {
  FERRIN_DIALECT_HOOK(GetSQLUnionsWithBrackets(), TCustomLinqCompiler::ProviderSQLUnionsWithBrackets());
}
bool TQueryCompiler::ProviderSQLUseWhereConditionForLimit() {
  FERRIN_DIALECT_HOOK(GetSQLUseWhereConditionForLimit(), TCustomLinqCompiler::ProviderSQLUseWhereConditionForLimit());
}
bool TQueryCompiler::ProviderSQLLimitAfterSelect() {
  FERRIN_DIALECT_HOOK(GetSQLLimitAfterSelect(), TCustomLinqCompiler::ProviderSQLLimitAfterSelect());
}
Sys::String TQueryCompiler::ProviderSQLEmptyFrom() {
  FERRIN_DIALECT_HOOK(GetSQLEmptyFrom(), TCustomLinqCompiler::ProviderSQLEmptyFrom());
}
Sys::String TQueryCompiler::ProviderSQLStringQuote() {
  FERRIN_DIALECT_HOOK(SQLStringQuote(), TCustomLinqCompiler::ProviderSQLStringQuote());
}
Sys::String TQueryCompiler::ProviderSQLEscapeString(const Sys::String& Value) {
  // With a dialect, the escaping is entirely the dialect's work. Without one, the base method asks
  // ProviderSQLStringQuote, which comes back to this class and falls to the neutral quote as well.
  FERRIN_DIALECT_HOOK(GetSQLEscapeString(Value), TCustomLinqCompiler::ProviderSQLEscapeString(Value));
}
Sys::String TQueryCompiler::ProviderSQLTrueConstant() {
  // True and false fall back under the same condition, so without a dialect the pair is 'TRUE' and
  // 'FALSE'.
  FERRIN_DIALECT_HOOK(SQLTrueConstant(), TCustomLinqCompiler::ProviderSQLTrueConstant());
}
Sys::String TQueryCompiler::ProviderSQLFalseConstant() {
  FERRIN_DIALECT_HOOK(SQLFalseConstant(), TCustomLinqCompiler::ProviderSQLFalseConstant());
}
bool TQueryCompiler::ProviderSQLBinaryIsFunction(TSqlNodeType BinaryType) {
  FERRIN_DIALECT_HOOK(GetSQLBinaryIsFunction(BinaryType), TCustomLinqCompiler::ProviderSQLBinaryIsFunction(BinaryType));
}
Sys::String TQueryCompiler::ProviderGetSQLBinaryFunction(TSqlNodeType BinaryType) {
  FERRIN_DIALECT_HOOK(GetSQLBinaryFunction(BinaryType), TCustomLinqCompiler::ProviderGetSQLBinaryFunction(BinaryType));
}
Sys::String TQueryCompiler::ProviderGetSQLBinaryOperator(TSqlNodeType BinaryType) {
  FERRIN_DIALECT_HOOK(GetSQLBinaryOperator(BinaryType), TCustomLinqCompiler::ProviderGetSQLBinaryOperator(BinaryType));
}
Sys::String TQueryCompiler::ProviderGetSQLType(TMetaAttribute* MetaAttribute) {
  // The attribute is handed on unchecked; whether null is acceptable is up to the dialect.
  FERRIN_DIALECT_HOOK(GetSQLType(MetaAttribute), TCustomLinqCompiler::ProviderGetSQLType(MetaAttribute));
}
bool TQueryCompiler::ProviderCheckBinaryOperands(TSqlNodeType BinaryType, DataTypeCode LeftType,
                                                 DataTypeCode RightType, DataTypeCode& ResultType) {
  // ResultType is passed on by reference, so whichever side answers writes the caller's variable.
  // The commas stay inside the parentheses of each call, which keeps them from splitting the
  // macro's two arguments.
  FERRIN_DIALECT_HOOK(CheckBinaryOperands(BinaryType, LeftType, RightType, ResultType),
                      TCustomLinqCompiler::ProviderCheckBinaryOperands(BinaryType, LeftType, RightType, ResultType));
}
Sys::String TQueryCompiler::ProviderGetSQLQuotedName(const Sys::String& Name) {
  FERRIN_DIALECT_HOOK(GetSQLQuotedName(Name), TCustomLinqCompiler::ProviderGetSQLQuotedName(Name));
}
Sys::String TQueryCompiler::ProviderGetSQLParamName(const Sys::String& Name, DataTypeCode DataType, int32_t Length,
                                                    int32_t Scale, TSqlParameterPlacement ParameterPlacement) {
  // The dialect receives all five values, while the neutral answer uses the name alone.
  FERRIN_DIALECT_HOOK(GetSQLParamName(Name, DataType, Length, Scale, ParameterPlacement),
                      TCustomLinqCompiler::ProviderGetSQLParamName(Name, DataType, Length, Scale, ParameterPlacement));
}

#undef FERRIN_DIALECT_HOOK

}  // namespace Ferrin
