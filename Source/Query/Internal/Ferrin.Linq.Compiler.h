// The query compiler: turns a query expression into SQL text for the
// connection's dialect (or into a tree evaluated in memory), running the
// conversion and the rewriting passes in a fixed order, and answering the
// passes' questions about the dialect through its hooks.
#pragma once

#include <array>
#include <cstdint>

#include "Ferrin.Dictionary.h"
#include "Ferrin.Linq.Enums.h"
#include "Ferrin.Linq.ExpressionVisitor.h"
#include "Ferrin.Linq.Namer.h"
#include "Ferrin.Linq.Ports.h"
#include "Ferrin.Linq.Trees.DataType.h"
#include "Ferrin.Linq.Utils.h"
#include "Ferrin.MetaData.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Ferrin {

class TMetaModel;
class TMetaAttribute;
class TMetaType;
class TSQLDialect;
class TSqlNode;
class TSqlFormatter;
class ISQLStatement;
class ICompiledLinqStatement;
class ICompiledExpressionStatement;
class IMetaType;

// The first three are what a context's CheckQueryConnection raises.
namespace CompilerMsg {
inline constexpr const char16_t* SConnectionNotDefined = u"Connection is not defined";
inline constexpr const char16_t* SProviderNotSpecified = u"Data provider is not specified";
inline constexpr const char16_t* SDialectNotDefined = u"SQL Dialect is not defined for this context";
inline constexpr const char16_t* SCompilationError = u"Expression compilation error.";
inline constexpr const char16_t* SInvalidVariableCount =
    u"TExpressionCompiler.Prepare: invalid number of variables in the expression";
inline constexpr const char16_t* SInvalidConditionVariableCount =
    u"CreateExpressionFromCondition: invalid number of variables in the condition";
inline constexpr const char16_t* SIncompatibleMetaTypes =
    u"CreateExpressionFromCondition: incompatible meta types in the expression and condition parameters";
}  // namespace CompilerMsg

// The compiled statements of one compiler, found by the shape of their
// query: the key's hash code first, then its whole tree text (exact,
// case-sensitive). It owns its keys; the statements are interface
// references.
class TQueryCache : public TIDictionary {
  SYS_CLASS(TQueryCache, TCustomDictionary)
 public:
  explicit TQueryCache(int Capacity = 0, TDictionaryOptions Options = {TDictionaryOption::doDestroyKeys});
  // The cache takes Key over.
  void Add(TQueryCacheItem* Key, const Sys::Ref<ICompiledLinqStatement>& Value);
  bool TryGetValue(TQueryCacheItem* Key, Sys::Ref<ICompiledLinqStatement>& Value) const;

 private:
  int32_t HashKey(const Sys::Variant& Key) const;
  bool SameKey(const Sys::Variant& Left, const Sys::Variant& Right) const;
  // The statement found last and the interface the dictionary holds it
  // by: a query run again skips the interface query. The reference keeps
  // the statement, and so the address compared, alive.
  mutable Sys::IInterface* FLastFound = nullptr;
  mutable Sys::Ref<ICompiledLinqStatement> FLastStatement;
};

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
// dialect of its context's connection. The context is known by its port
// (nil: none).
class TCustomLinqCompiler : public Sys::TObject,
                            public ILinqCompilerHooks,
                            public IQueryParameterTypes,
                            public ILinqMeasureHooks,
                            public IStringExpressionContext {
  SYS_CLASS(TCustomLinqCompiler, Sys::TObject)
 public:
  TCustomLinqCompiler(IQueryContextPort* Context, TQueryVisitors Visitors);
  ~TCustomLinqCompiler() override;
  TCustomLinqCompiler(const TCustomLinqCompiler&) = delete;
  TCustomLinqCompiler& operator=(const TCustomLinqCompiler&) = delete;

  IQueryContextPort* Context() const noexcept { return FContext; }
  // The context's model when a context is set, else the compiler's own.
  TMetaModel* Model() const;
  void SetModel(TMetaModel* Value) noexcept { FModel = Value; }
  TSqlTranslator* Translator() const noexcept { return FTranslator; }
  TQueryVisitors Visitors() const noexcept { return FVisitors; }
  TQueryCache* QueryCache() const noexcept { return FQueryCache; }
  // The statement compiled or found last.
  const Sys::Ref<ICompiledLinqStatement>& LastQuery() const noexcept { return FLastQuery; }

  // A statement for Query: its compiled form from the query cache when a
  // query of the same shape was compiled before, else compiled now and
  // cached; its parameters carry Query's constants. The cache is emptied
  // first when the connection, its dialect or the model differ from those
  // it was filled for.
  Sys::Ref<ISQLStatement> Prepare(const TExpression& Query);

  // The expression with its variables merged per meta data; Variables
  // receives the meta expressions used as variables.
  static TExpression ReduceVariables(const TExpression& Expression, TIDictionary* Variables);
  bool DetectNodeMeasures(TSqlNode* Node, TMetaAttributeDesc& MetaAttributeDesc);
  // The result columns of the tree described, and the model's unmapped
  // meta type of that shape (made when new); False without a model.
  bool DetectResultMetaType(TSqlNode* Node, TMetaType*& MetaType);
  bool DetectResultMetaType(TSqlNode* Node, TMetaType*& MetaType, TMetaAttributeDescs& Descs);
  // Frees the nodes of Node's list that the tree no longer reaches. Nodes
  // a reached node still points to are kept.
  void ReleaseUnusedNodes(TSqlNode* Node);

  // IStringExpressionContext: the model and its meta types by name, for
  // the text arguments of a query.
  TMetaModel* GetModel() override { return Model(); }
  Sys::Ref<IMetaType> GetIMetaType(const Sys::String& Name) override;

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
  // The form of an SQL function over its argument, "{0}" standing for it:
  // "TRUNC({0})" and "ROUND({0})" without a dialect.
  virtual Sys::String ProviderGetSQLFunction(TSqlFunction Function);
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
  // Compiles one expression into a new statement.
  virtual Sys::Ref<ICompiledLinqStatement> InternalPrepare(const TExpression& Expression) = 0;
  // Runs the flagged passes in their fixed order, then the namer; answers
  // the new top node.
  virtual TSqlNode* ProcessVisitors(TSqlNode* Node);
  // One pass of ProcessVisitors. Changed receives a lifter's report.
  virtual TSqlNode* RunPass(TQueryVisitor Pass, TSqlNode* Node, TQueryContentState& State, bool& Changed);
  // Refuses to compile without a connection, its provider or its dialect.
  virtual void CheckConnection();
  // The dialect every hook asks; none in the base.
  virtual TSQLDialect* Dialect();
  // The dialect of the running Prepare, resolved once at its start (a cold
  // compile asks its hooks dozens of times); outside one, Dialect().
  TSQLDialect* PrepareDialect() { return FPreparing ? FPrepareDialect : Dialect(); }
  // The conversion of an expression into a node tree in NodeList and the
  // SQL text of a finished tree.
  TSqlNode* ConvertExpression(const TExpression& Expression, TDictionary* NodeList);
  Sys::String FormatNode(TSqlNode* Node);
  // Frees every node of the statement's list and detaches the list from
  // the factory and the statement (a compilation that failed).
  void DropNodeList(ICompiledLinqStatement* Statement);

  IQueryContextPort* FContext;
  TMetaModel* FModel = nullptr;
  TSqlTranslator* FTranslator;
  TSqlFactory* FSqlFactory;
  TSqlFormatter* FFormatter = nullptr;
  TExpressionHasher* FHasher = nullptr;
  TQueryCache* FQueryCache = nullptr;
  TQueryVisitors FVisitors;
  Sys::Ref<ICompiledLinqStatement> FLastQuery;

 private:
  // Empties the cache when what it was filled for changed.
  void CheckCacheOwner();
  // The statement's parameters from the compiled ones, each bound to its
  // key value by number.
  static void BindParams(ISQLStatement* Result, ICompiledLinqStatement* Compiled, TQueryCacheItem* Key);
  // The same from the constants of the hasher's last ProbeShape, which
  // gave Probe.
  void BindLifted(ISQLStatement* Result, ICompiledLinqStatement* Compiled, TQueryCacheItem* Probe);

  const void* FCacheConnection = nullptr;
  TSQLDialect* FCacheDialect = nullptr;
  // PrepareDialect's answer while FPreparing.
  TSQLDialect* FPrepareDialect = nullptr;
  bool FPreparing = false;
  TMetaModel* FCacheModel = nullptr;

  // The hasher's port: ProviderTypeCanBeParameter asked once per data type
  // while the cache belongs to one dialect, since the hasher asks it for
  // every constant of every query and the hook looks the dialect up.
  class TParameterTypeAnswers final : public IQueryParameterTypes {
   public:
    explicit TParameterTypeAnswers(TCustomLinqCompiler* Owner) noexcept : FOwner(Owner) {}
    bool ProviderTypeCanBeParameter(DataTypeCode DBType) override;
    void Clear() noexcept { FAnswers.fill(0); }

   private:
    TCustomLinqCompiler* FOwner;
    std::array<uint8_t, 64> FAnswers{};  // by code: 0 not asked yet, 1 no, 2 yes
  };
  TParameterTypeAnswers FParameterTypes{this};
};

// Answers every hook from a dialect: the one of the context's connection.
class TQueryCompiler : public TCustomLinqCompiler {
  SYS_CLASS(TQueryCompiler, TCustomLinqCompiler)
 public:
  TQueryCompiler(IQueryContextPort* Context, TQueryVisitors Visitors = AllQueryVisitors);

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
  Sys::String ProviderGetSQLFunction(TSqlFunction Function) override;
  Sys::String ProviderGetSQLType(TMetaAttribute* MetaAttribute) override;
  bool ProviderCheckBinaryOperands(TSqlNodeType BinaryType, DataTypeCode LeftType, DataTypeCode RightType,
                                   DataTypeCode& ResultType) override;
  Sys::String ProviderGetSQLQuotedName(const Sys::String& Name) override;
  Sys::String ProviderGetSQLParamName(const Sys::String& Name, DataTypeCode DataType, int32_t Length, int32_t Scale,
                                      TSqlParameterPlacement ParameterPlacement) override;

 protected:
  Sys::Ref<ICompiledLinqStatement> InternalPrepare(const TExpression& Expression) override;
  // The dialect every hook asks: the context's connection's. Tests
  // override it to compile for a dialect without a connection.
  TSQLDialect* Dialect() override;
};

// Compiles expressions over one meta type for evaluation in memory: no
// context, the neutral hooks, all passes but the member resolver.
class TExpressionCompiler : public TCustomLinqCompiler {
  SYS_CLASS(TExpressionCompiler, TCustomLinqCompiler)
 public:
  explicit TExpressionCompiler(TQueryVisitors Visitors = ExpressionQueryVisitors);
  ~TExpressionCompiler() override;

  // An expression with at most one variable (a meta expression), as the
  // selection of a query over that variable.
  Sys::Ref<ICompiledExpressionStatement> Prepare(const TExpression& Expression);
  // A text over MetaType (its members need no range variable).
  Sys::Ref<ICompiledExpressionStatement> Prepare(const Sys::String& Expression, TMetaType* MetaType);
  // As the previous, the result named FieldName.
  Sys::Ref<ICompiledExpressionStatement> Prepare(const Sys::String& FieldName, const Sys::String& Expression,
                                                 TMetaType* MetaType);

  // A temporary compiler for one Prepare.
  static Sys::Ref<ICompiledExpressionStatement> Compile(const TExpression& Expression);
  static Sys::Ref<ICompiledExpressionStatement> Compile(const Sys::String& Expression, TMetaType* MetaType);
  static Sys::Ref<ICompiledExpressionStatement> Compile(const Sys::String& FieldName, const Sys::String& Expression,
                                                        TMetaType* MetaType);

  // The parsed condition text over MetaType; nothing is compiled.
  static TExpression CreateCondition(const Sys::String& Condition, TMetaType* MetaType);
  // The query that selects the condition's one variable where the
  // condition holds. MetaType, when given, must be the variable's.
  static TExpression CreateExpressionFromCondition(const TExpression& Condition, TMetaType* MetaType);
  // As the previous over a parsed text; the meta types must agree.
  static TExpression CreateExpressionFromCondition(const Sys::String& Condition, TMetaType* MetaType);

  bool ProviderCheckBinaryOperands(TSqlNodeType BinaryType, DataTypeCode LeftType, DataTypeCode RightType,
                                   DataTypeCode& ResultType) override;

 protected:
  Sys::Ref<ICompiledLinqStatement> InternalPrepare(const TExpression& Expression) override;

 private:
  static TExpression ParseText(const Sys::String& Text, TMetaType* MetaType);
  static TExpression QueryFromCondition(const TExpression& Condition, TMetaType* MetaType, bool CheckMetaType);

  // The base dialect that answers the operand check, made on first use.
  TSQLDialect* FBaseDialect = nullptr;
};

}  // namespace Ferrin
