// The query compiler: turns a query expression into SQL text for the
// connection's dialect (or into a tree evaluated in memory), running the
// conversion and the rewriting passes in a fixed order, and answering the
// passes' questions about the dialect through its hooks.
#pragma once

#include <cstdint>

#include "Ferrin.Linq.Enums.h"
#include "Ferrin.Linq.ExpressionVisitor.h"
#include "Ferrin.Linq.Namer.h"
#include "Ferrin.Linq.Trees.DataType.h"
#include "Ferrin.Linq.Utils.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Ferrin {

class TCustomContext;
class TMetaModel;
class TMetaAttribute;
class TSQLDialect;
class TSqlNode;

// One flag per rewriting pass, in pipeline order.
enum class TQueryVisitor : uint8_t {
  qvColumnizer,
  qvMemberResolver,
  qvMethodCallConverter,
  qvBooleanizer,
  qvColumnsEliminator,
  qvSelectEliminator,
  qvWhereLifter,
  qvOrderByLifter
};

// A set of passes stored as one byte: bit i is TQueryVisitor value i.
struct TQueryVisitors {
  uint8_t Bits = 0;
  constexpr TQueryVisitors() noexcept = default;
  constexpr explicit TQueryVisitors(uint8_t Value) noexcept : Bits(Value) {}
  constexpr bool Contains(TQueryVisitor Visitor) const noexcept {
    return (Bits & (1u << static_cast<unsigned>(Visitor))) != 0;
  }
  constexpr TQueryVisitors With(TQueryVisitor Visitor) const noexcept {
    return TQueryVisitors(static_cast<uint8_t>(Bits | (1u << static_cast<unsigned>(Visitor))));
  }
  constexpr TQueryVisitors Without(TQueryVisitor Visitor) const noexcept {
    return TQueryVisitors(static_cast<uint8_t>(Bits & ~(1u << static_cast<unsigned>(Visitor))));
  }
};

inline constexpr TQueryVisitors AllQueryVisitors{255};
// Expressions evaluated in memory skip the member resolver.
inline constexpr TQueryVisitors ExpressionQueryVisitors{253};

// The pipeline and the dialect hooks with neutral answers. A hook is asked
// by the passes and the formatter; a query compiler answers it from the
// dialect of its context's connection.
class TCustomLinqCompiler : public Sys::TObject,
                            public ILinqCompilerHooks,
                            public IQueryParameterTypes,
                            public ILinqMeasureHooks {
  SYS_CLASS(TCustomLinqCompiler, Sys::TObject)
 public:
  TCustomLinqCompiler(TCustomContext* Context, TQueryVisitors Visitors);
  ~TCustomLinqCompiler() override;
  TCustomLinqCompiler(const TCustomLinqCompiler&) = delete;
  TCustomLinqCompiler& operator=(const TCustomLinqCompiler&) = delete;

  TCustomContext* Context() const noexcept { return FContext; }
  // The context's model when a context is set, else the compiler's own.
  TMetaModel* Model() const;
  void SetModel(TMetaModel* Value) noexcept { FModel = Value; }
  TSqlTranslator* Translator() const noexcept { return FTranslator; }
  TQueryVisitors Visitors() const noexcept { return FVisitors; }
  // Whether the context's options let an empty text stand for null (the
  // converter then writes a typed null for an empty text constant); no
  // context, no such option.
  virtual bool AllowNullableString() { return false; }

  // ILinqCompilerHooks
  TSqlFactory* SqlFactory() override { return FSqlFactory; }

  // The dialect hooks, neutral answers.
  virtual bool ProviderConvertBooleanExpressions();
  bool ProviderTypeCanBeParameter(DataTypeCode DBType) override;
  virtual TLimitBehaviour ProviderSQLLimitBehaviour();
  virtual bool ProviderSQLAsInAliasesNeeded();
  virtual bool ProviderSQLUnionsWithBrackets();
  virtual bool ProviderSQLUseWhereConditionForLimit();
  virtual bool ProviderSQLLimitAfterSelect();
  virtual Sys::String ProviderSQLEmptyFrom();
  virtual Sys::String ProviderSQLStringQuote();
  virtual Sys::String ProviderSQLEscapeString(const Sys::String& Value);
  virtual Sys::String ProviderSQLTrueConstant();
  virtual Sys::String ProviderSQLFalseConstant();
  virtual bool ProviderSQLBinaryIsFunction(TSqlNodeType BinaryType);
  virtual Sys::String ProviderGetSQLBinaryFunction(TSqlNodeType BinaryType);
  virtual Sys::String ProviderGetSQLBinaryOperator(TSqlNodeType BinaryType);
  Sys::String ProviderGetSQLType(TMetaAttribute* MetaAttribute) override;
  bool ProviderCheckBinaryOperands(TSqlNodeType BinaryType, DataTypeCode LeftType, DataTypeCode RightType,
                                   DataTypeCode& ResultType) override;
  virtual Sys::String ProviderGetSQLQuotedName(const Sys::String& Name);
  virtual Sys::String ProviderGetSQLParamName(const Sys::String& Name, DataTypeCode DataType, int32_t Length,
                                              int32_t Scale, TSqlParameterPlacement ParameterPlacement);

  // ILinqMeasureHooks: the length and scale of a type whose node gives
  // none (the unknown marker otherwise).
  void GetProviderTypeDefaultMeasures(DataTypeCode DataType, int32_t& Length, int32_t& Scale) override;

 protected:
  TCustomContext* FContext;
  TMetaModel* FModel = nullptr;
  TSqlTranslator* FTranslator;
  TSqlFactory* FSqlFactory;
  TQueryVisitors FVisitors;
};

// Answers every hook from a dialect: the one of the context's connection.
class TQueryCompiler : public TCustomLinqCompiler {
  SYS_CLASS(TQueryCompiler, TCustomLinqCompiler)
 public:
  TQueryCompiler(TCustomContext* Context, TQueryVisitors Visitors = AllQueryVisitors);

  bool ProviderConvertBooleanExpressions() override;
  bool ProviderTypeCanBeParameter(DataTypeCode DBType) override;
  TLimitBehaviour ProviderSQLLimitBehaviour() override;
  bool ProviderSQLAsInAliasesNeeded() override;
  bool ProviderSQLUnionsWithBrackets() override;
  bool ProviderSQLUseWhereConditionForLimit() override;
  bool ProviderSQLLimitAfterSelect() override;
  Sys::String ProviderSQLEmptyFrom() override;
  Sys::String ProviderSQLStringQuote() override;
  Sys::String ProviderSQLEscapeString(const Sys::String& Value) override;
  Sys::String ProviderSQLTrueConstant() override;
  Sys::String ProviderSQLFalseConstant() override;
  bool ProviderSQLBinaryIsFunction(TSqlNodeType BinaryType) override;
  Sys::String ProviderGetSQLBinaryFunction(TSqlNodeType BinaryType) override;
  Sys::String ProviderGetSQLBinaryOperator(TSqlNodeType BinaryType) override;
  Sys::String ProviderGetSQLType(TMetaAttribute* MetaAttribute) override;
  bool ProviderCheckBinaryOperands(TSqlNodeType BinaryType, DataTypeCode LeftType, DataTypeCode RightType,
                                   DataTypeCode& ResultType) override;
  Sys::String ProviderGetSQLQuotedName(const Sys::String& Name) override;
  Sys::String ProviderGetSQLParamName(const Sys::String& Name, DataTypeCode DataType, int32_t Length, int32_t Scale,
                                      TSqlParameterPlacement ParameterPlacement) override;

 protected:
  // The dialect every hook asks: the context's connection's. Tests
  // override it to compile for a dialect without a connection.
  virtual TSQLDialect* Dialect();
};

}  // namespace Ferrin
