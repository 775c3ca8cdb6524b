// The query compiler: the query cache, the road of a query from its
// expression to a statement (cache key, conversion, passes, parameters,
// SQL text), the expression compiler for evaluation in memory, and the
// dialect hooks: neutral answers in the base, the connection dialect's
// answers in the query compiler.
#include "Ferrin.Linq.Compiler.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Booleanizer.h"
#include "Ferrin.Linq.Columnizer.h"
#include "Ferrin.Linq.Converter.h"
#include "Ferrin.Linq.Eliminators.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.Linq.Formatter.h"
#include "Ferrin.Linq.MemberResolver.h"
#include "Ferrin.Linq.MethodCallConverter.h"
#include "Ferrin.Linq.Parser.h"
#include "Ferrin.Linq.Trees.h"
#include "Ferrin.Linq.Visitor.h"
#include "Ferrin.Linq.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Params.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Types.h"
#include "Ferrin.Values.h"
#include "Sys.Exceptions.h"

namespace Ferrin {

// ------------------------------------------------------------ the cache

TQueryCache::TQueryCache(int Capacity, TDictionaryOptions Options) : TIDictionary(Capacity, Options) {
  FKeyHasher = static_cast<TDictionaryHasher>(&TQueryCache::HashKey);
  FKeyComparer = static_cast<TDictionaryComparer>(&TQueryCache::SameKey);
}

namespace {
TQueryCacheItem* CacheKeyOf(const Sys::Variant& Key) {
  return static_cast<TQueryCacheItem*>(DictionaryTraits::TObjectKind::FromVariant(Key));
}
}  // namespace

int32_t TQueryCache::HashKey(const Sys::Variant& Key) const { return CacheKeyOf(Key)->HashCode(); }

bool TQueryCache::SameKey(const Sys::Variant& Left, const Sys::Variant& Right) const {
  // Exact equality of the two texts, compared as bytes (a key text runs to
  // hundreds of characters and every hit compares one).
  const Sys::String& a = CacheKeyOf(Left)->TreeHash();
  const Sys::String& b = CacheKeyOf(Right)->TreeHash();
  return a.Length() == b.Length() && std::memcmp(a.c_str(), b.c_str(), a.size() * sizeof(char16_t)) == 0;
}

void TQueryCache::Add(TQueryCacheItem* Key, const Sys::Ref<ICompiledLinqStatement>& Value) {
  TIDictionary::Add(Key, static_cast<Sys::IInterface*>(Value.Get()));
}

bool TQueryCache::TryGetValue(TQueryCacheItem* Key, Sys::Ref<ICompiledLinqStatement>& Value) const {
  Sys::Ref<Sys::IInterface> found;
  if (!TIDictionary::TryGetValue(Key, found)) {
    Value = nullptr;
    return false;
  }
  if (found.Get() != FLastFound) {
    FLastStatement = found.Query<ICompiledLinqStatement>();
    FLastFound = found.Get();
  }
  Value = FLastStatement;
  return true;
}

// ------------------------------------------------------------- the base

TCustomLinqCompiler::TCustomLinqCompiler(IQueryContextPort* Context, TQueryVisitors Visitors)
    : FContext(Context), FTranslator(nullptr), FSqlFactory(nullptr), FVisitors(Visitors) {
  FSqlFactory = new TSqlFactory(this);
  FTranslator = new TSqlTranslator(this);
  FFormatter = Sys::Make<TSqlFormatter>(this);
  FHasher = Sys::Make<TExpressionHasher>(&FParameterTypes);
  FQueryCache = new TQueryCache();
}

TCustomLinqCompiler::~TCustomLinqCompiler() {
  FLastQuery = nullptr;
  delete FQueryCache;
  Sys::Free(FFormatter);
  Sys::Free(FHasher);
  delete FTranslator;
  delete FSqlFactory;
}

TMetaModel* TCustomLinqCompiler::Model() const { return FContext ? FContext->QueryModel() : FModel; }

TSQLDialect* TCustomLinqCompiler::Dialect() { return nullptr; }

Sys::Ref<IMetaType> TCustomLinqCompiler::GetIMetaType(const Sys::String& Name) {
  TMetaModel* model = Model();
  return Sys::Make<TMetaTypeExpression>(model, model->GetMetaType(Name));
}

void TCustomLinqCompiler::CheckConnection() {
  if (!FContext) throw EEntityComponentException(ClassType(), CompilerMsg::SConnectionNotDefined);
  FContext->CheckQueryConnection();
}

void TCustomLinqCompiler::CheckCacheOwner() {
  // Statements compiled for another dialect, or over another model's meta
  // types, must not be found again.
  const void* connection = FContext ? FContext->QueryConnectionIdentity() : nullptr;
  TSQLDialect* dialect = PrepareDialect();
  TMetaModel* model = Model();
  if (connection == FCacheConnection && dialect == FCacheDialect && model == FCacheModel) return;
  FQueryCache->Clear();
  FParameterTypes.Clear();
  FCacheConnection = connection;
  FCacheDialect = dialect;
  FCacheModel = model;
}

bool TCustomLinqCompiler::TParameterTypeAnswers::ProviderTypeCanBeParameter(DataTypeCode DBType) {
  if (DBType >= FAnswers.size()) return FOwner->ProviderTypeCanBeParameter(DBType);
  uint8_t& answer = FAnswers[DBType];
  if (answer == 0) answer = FOwner->ProviderTypeCanBeParameter(DBType) ? 2 : 1;
  return answer == 2;
}

Sys::Ref<ISQLStatement> TCustomLinqCompiler::Prepare(const TExpression& Query) {
  CheckConnection();
  // The dialect is resolved once for the whole prepare; a nested one
  // (none today) would resolve its own and give this one's back.
  struct TDialectScope {
    TCustomLinqCompiler* Self;
    TSQLDialect* Dialect;
    bool Preparing;
    ~TDialectScope() {
      Self->FPrepareDialect = Dialect;
      Self->FPreparing = Preparing;
    }
  } const scope{this, FPrepareDialect, FPreparing};
  FPrepareDialect = Dialect();
  FPreparing = true;
  CheckCacheOwner();
  TSQLStatement* statement = Sys::Make<TSQLStatement>();
  Sys::Ref<ISQLStatement> result{statement};
  // A query without text arguments is its own parsed form, and the cache
  // is probed with its key as the hasher walks it, copying no node; a
  // query with texts is parsed first. The probe belongs to the hasher; a
  // tree the probe leaves alone gets a key of its own.
  TExpression parsed;
  const TExpression* expression = &Query;
  // The probe leaves the key's parameters unfilled: a hit binds the
  // statement's parameters from the constants where they lie in the tree.
  TQueryCacheItem* probe = FHasher->ProbeShape(Query);
  if (!probe) {
    IStringExpressionContext* texts = FContext ? FContext->StringExpressions() : nullptr;
    parsed = TStringExpressionVisitor::Process(Query, texts ? texts : this);
    expression = &parsed;
    probe = FHasher->ProbeShape(parsed);
  }
  std::unique_ptr<TQueryCacheItem, void (*)(TQueryCacheItem*)> key(nullptr, [](TQueryCacheItem* p) { Sys::Free(p); });
  if (!probe) {
    key.reset(FHasher->ComputeKey(*expression));
    probe = key.get();
  }
  Sys::Ref<ICompiledLinqStatement> cached;
  if (FQueryCache->TryGetValue(probe, cached)) {
    statement->SetCompiledStatement(cached);
    if (key)
      BindParams(result.Get(), cached.Get(), key.get());
    else
      BindLifted(result.Get(), cached.Get(), probe);
    // Set once bound: a value that fails to convert fails the Prepare as
    // it failed the key's making before.
    FLastQuery = std::move(cached);
    return result;
  }
  // Only a compilation needs the tree whose constants carry their key
  // numbers; hashing leaves the caller's expression as it is.
  TExpression numbered;
  key.reset(FHasher->ComputeKey(*expression, numbered));
  FLastQuery = InternalPrepare(numbered);
  statement->SetCompiledStatement(FLastQuery);
  BindParams(result.Get(), FLastQuery.Get(), key.get());
  // A value folded from the query's constants (a limit computed from Take
  // and Skip) is right only for this run's constants: such a statement is
  // compiled for every run.
  const std::vector<int32_t>& numbers = FLastQuery->GetParamKeyIndexes();
  if (std::find(numbers.begin(), numbers.end(), TSqlConstant::DerivedKeyIndex) != numbers.end()) return result;
  key->Params()->Clear();
  FQueryCache->Add(key.get(), FLastQuery);
  key.release();
  return result;
}

namespace {

// Each compiled parameter into Result's: one whose constant's number is below
// Count takes the value ValueOf(param, compiled parameter, number) sets, any
// other a copy of the compiled one. The compiler's own constants
// (discriminators, shared or copied constants) and the clause order of the
// parameters never shift a value onto another parameter.
template <class F>
inline void BindNumberedParams(ISQLStatement* Result, ICompiledLinqStatement* Compiled, std::size_t Count,
                               F&& ValueOf) {
  TFRParams* params = Result->Params();
  params->Clear();
  TFRParams* own = Compiled->Params();
  const std::vector<int32_t>& numbers = Compiled->GetParamKeyIndexes();
  for (int i = 0; i < own->Count(); ++i) {
    TFRParam* param = params->Add();
    TFRParam* source = own->Items(i);
    const int32_t number = static_cast<std::size_t>(i) < numbers.size() ? numbers[static_cast<std::size_t>(i)] : -1;
    if (number < 0 || static_cast<std::size_t>(number) >= Count) {
      param->Assign(source);
      continue;
    }
    // Assign without the compiled value, which the number's would overwrite.
    param->SetDataType(source->DataType());
    param->SetParamType(source->ParamType());
    param->SetName(source->Name());
    ValueOf(param, source, number);
  }
}

}  // namespace

void TCustomLinqCompiler::BindParams(ISQLStatement* Result, ICompiledLinqStatement* Compiled, TQueryCacheItem* Key) {
  // Each numbered parameter takes the key's value of its constant.
  TFRParams* values = Key->Params();
  BindNumberedParams(Result, Compiled, static_cast<std::size_t>(values->Count()),
                     [values](TFRParam* Param, TFRParam*, int32_t Number) {
                       Param->SetValue(values->Items(Number)->Value());
                     });
}

void TCustomLinqCompiler::BindLifted(ISQLStatement* Result, ICompiledLinqStatement* Compiled, TQueryCacheItem* Probe) {
  // BindParams over the probe's constants in the tree: a value goes
  // straight into the statement's parameter when that has the constant's
  // data type (what the key's parameter would hold, copied unchanged);
  // else through the key's parameter as before, the probe's parameters
  // filled for it.
  const std::span<const TExpressionHasher::TLiftedValue> lifted = FHasher->LiftedValues();
  bool filled = false;
  BindNumberedParams(Result, Compiled, lifted.size(), [&](TFRParam* Param, TFRParam* Source, int32_t Number) {
    const TExpressionHasher::TLiftedValue& value = lifted[static_cast<std::size_t>(Number)];
    if (value.DataType == Source->DataType()) {
      Param->Value()->SetAsVariant(*value.Value);
      return;
    }
    if (!filled) {
      FHasher->FillParams();
      filled = true;
    }
    Param->SetValue(Probe->Params()->Items(Number)->Value());
  });
}

TExpression TCustomLinqCompiler::ReduceVariables(const TExpression& Expression, TIDictionary* Variables) {
  return TExpressionVariableReducer::Reduce(Expression, Variables);
}

bool TCustomLinqCompiler::DetectNodeMeasures(TSqlNode* Node, TMetaAttributeDesc& MetaAttributeDesc) {
  return TSqlNodeMeasuresDetector::Detect(Node, MetaAttributeDesc);
}

bool TCustomLinqCompiler::DetectResultMetaType(TSqlNode* Node, TMetaType*& MetaType) {
  TMetaAttributeDescs descs;
  return DetectResultMetaType(Node, MetaType, descs);
}

bool TCustomLinqCompiler::DetectResultMetaType(TSqlNode* Node, TMetaType*& MetaType, TMetaAttributeDescs& Descs) {
  MetaType = nullptr;
  Descs.clear();
  TSqlMetaDataDetector::Process(Node, this, Descs);
  TMetaModel* model = Model();
  if (!model) return false;
  MetaType = model->UnmappedMetaTypes()->Get(Descs);
  return MetaType != nullptr;
}

void TCustomLinqCompiler::ReleaseUnusedNodes(TSqlNode* Node) {
  TDictionary* list = Node ? Node->TreeNodeList() : nullptr;
  if (!list) return;
  // Marks left by an earlier walk would keep nodes that are gone from the
  // tree; every entry starts unmarked.
  for (int i = 0; i < list->Count(); ++i) list->AddOrReplace(list->GetKey(i), nullptr);
  // The marker follows every node pointer a reached node holds, so no node
  // that a kept node still points to stays unmarked.
  TSqlNodeMarker::Mark(Node, this);
  for (int i = list->Count() - 1; i >= 0; --i) {
    if (list->GetValue(i)) continue;
    Sys::TObject* node = list->GetKey(i);
    list->Delete(i);
    Sys::Free(node);
  }
}

void TCustomLinqCompiler::DropNodeList(ICompiledLinqStatement* Statement) {
  FSqlFactory->SetNodeList(nullptr);
  Statement->SetResultQuery(nullptr);
  Statement->SetNodeList(nullptr);  // frees every node of the list, then the list
}

TSqlNode* TCustomLinqCompiler::ConvertExpression(const TExpression& Expression, TDictionary* NodeList) {
  return TQueryConverter::ConvertExpression(Expression, NodeList, this);
}

Sys::String TCustomLinqCompiler::FormatNode(TSqlNode* Node) {
  TQueryCommandType commandType = TQueryCommandType::ctText;
  return FFormatter->Format(Node, commandType);
}

TSqlNode* TCustomLinqCompiler::ProcessVisitors(TSqlNode* Node) {
  TQueryContentState state{};
  bool whereChanged = false;
  bool orderChanged = false;
  bool unused = false;
  using V = TQueryVisitor;
  for (V pass : {V::qvColumnizer, V::qvMemberResolver, V::qvMethodCallConverter}) {
    if (FVisitors.Contains(pass)) Node = RunPass(pass, Node, state, unused);
  }
  if (FVisitors.Contains(V::qvBooleanizer) && ProviderConvertBooleanExpressions())
    Node = RunPass(V::qvBooleanizer, Node, state, unused);
  for (V pass : {V::qvColumnsEliminator, V::qvSelectEliminator}) {
    if (FVisitors.Contains(pass)) Node = RunPass(pass, Node, state, unused);
  }
  if (FVisitors.Contains(V::qvWhereLifter)) Node = RunPass(V::qvWhereLifter, Node, state, whereChanged);
  if (FVisitors.Contains(V::qvOrderByLifter)) Node = RunPass(V::qvOrderByLifter, Node, state, orderChanged);
  // A lifted clause can leave a select that only wraps another.
  if ((whereChanged || orderChanged) && FVisitors.Contains(V::qvSelectEliminator))
    Node = RunPass(V::qvSelectEliminator, Node, state, unused);
  return TSqlNamer::Process(Node, this);
}

TSqlNode* TCustomLinqCompiler::RunPass(TQueryVisitor Pass, TSqlNode* Node, TQueryContentState& State, bool& Changed) {
  switch (Pass) {
    case TQueryVisitor::qvColumnizer: {
      // The columnizer and the member resolver get a copy of the content
      // state; the method-call converter updates the compiler's.
      TQueryContentState copy = State;
      return TSqlColumnizer::Process(Node, this, copy);
    }
    case TQueryVisitor::qvMemberResolver: {
      TQueryContentState copy = State;
      return TSqlMemberResolver::Process(Node, this, copy);
    }
    case TQueryVisitor::qvMethodCallConverter:
      return TSqlDbMethodCallConverter::Process(Node, this, State);
    case TQueryVisitor::qvBooleanizer:
      return TSqlBooleanizer::Rationalize(Node, this);
    case TQueryVisitor::qvColumnsEliminator:
      return TSqlColumnsEliminator::Process(Node, this);
    case TQueryVisitor::qvSelectEliminator:
      return TSqlSelectEliminator::Process(Node, this);
    case TQueryVisitor::qvWhereLifter:
      return TSqlWhereLifter::Process(Node, this, Changed);
    case TQueryVisitor::qvOrderByLifter:
      return TSqlOrderByLifter::Process(Node, this, Changed);
  }
  return Node;
}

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
  const Sys::String quote = ProviderSQLStringQuote();
  return quote.IsEmpty() ? Value : Sys::StringReplace(Value, quote, quote + quote);
}
Sys::String TCustomLinqCompiler::ProviderSQLTrueConstant() { return u"'TRUE'"; }
Sys::String TCustomLinqCompiler::ProviderSQLFalseConstant() { return u"'FALSE'"; }
bool TCustomLinqCompiler::ProviderSQLBinaryIsFunction(TSqlNodeType) { return false; }
Sys::String TCustomLinqCompiler::ProviderGetSQLBinaryFunction(TSqlNodeType) { return {}; }
Sys::String TCustomLinqCompiler::ProviderGetSQLBinaryOperator(TSqlNodeType) { return {}; }
Sys::String TCustomLinqCompiler::ProviderGetSQLFunction(TSqlFunction Function) {
  return TSQLDialect::NeutralSQLFunction(Function);
}
Sys::String TCustomLinqCompiler::ProviderGetSQLType(TMetaAttribute*) { return u"_UNKNOWN_"; }

bool TCustomLinqCompiler::ProviderCheckBinaryOperands(TSqlNodeType, DataTypeCode, DataTypeCode,
                                                      DataTypeCode& ResultType) {
  ResultType = DataTypes::Unknown;
  return false;
}

Sys::String TCustomLinqCompiler::ProviderGetSQLQuotedName(const Sys::String& Name) { return Name; }

Sys::String TCustomLinqCompiler::ProviderGetSQLParamName(const Sys::String& Name, DataTypeCode, int32_t, int32_t,
                                                         TSqlParameterPlacement) {
  return u":" + Name;
}

void TCustomLinqCompiler::GetProviderTypeDefaultMeasures(DataTypeCode DataType, int32_t& Length, int32_t& Scale) {
  constexpr int32_t Unknown = -2147483647;
  Length = Unknown;
  Scale = Unknown;
  switch (DataType) {
    case DataTypes::BCD:
      Length = 18;
      Scale = 4;
      break;
    case DataTypes::String:
    case DataTypes::AnsiString:
    case DataTypes::WideString:
      Length = 20;
      break;
    case DataTypes::Guid:
      Length = 36;
      break;
    default:
      break;
  }
}

// ------------------------------------------------------ query compiler

TQueryCompiler::TQueryCompiler(IQueryContextPort* Context, TQueryVisitors Visitors)
    : TCustomLinqCompiler(Context, Visitors) {}

namespace {

// "Expression compilation error.", the expression's text and the message,
// each apart by an empty line.
Sys::String CompilationMessage(const Sys::String& ExpressionText, const Sys::String& Message) {
  return Sys::String(CompilerMsg::SCompilationError) + u"\r\n\r\n" + ExpressionText + u"\r\n\r\n" + Message;
}

// The meta type of the From source whose rows a query answers whole: a
// Select without arguments (the select-all marker) over steps that keep
// the source's rows as they are. Nil for any other query (a projection, a
// join, a grouping, a set operation, an aggregate).
TMetaType* WholeRowsSourceType(const TExpression& Query) {
  using ET = TExpressionType;
  bool selectsAll = false;
  for (TExpression e = Query;; e = e.Left()) {
    switch (e.NodeType()) {
      case ET::etQuerySelect:
        if (!e.Right().IsAllMarker()) return nullptr;
        selectsAll = true;
        break;
      case ET::etQueryWhere:
      case ET::etQueryOrderBy:
      case ET::etQueryOrderByDesc:
      case ET::etQueryThenBy:
      case ET::etQueryThenByDesc:
      case ET::etQueryTake:
      case ET::etQuerySkip:
      case ET::etQueryDistinct: break;
      case ET::etQueryFrom:
        return selectsAll && e.Left().NodeType() == ET::etNil ? e.Right().DataType().MetaType() : nullptr;
      default: return nullptr;
    }
  }
}

}  // namespace

Sys::Ref<ICompiledLinqStatement> TQueryCompiler::InternalPrepare(const TExpression& Expression) {
  Sys::Ref<ICompiledLinqStatement> statement{Sys::Make<TCompiledLinqStatement>()};
  auto* list = new TDictionary();
  statement->SetNodeList(list);
  std::unique_ptr<TIDictionary> variables(new TIDictionary());
  Sys::String text;
  try {
    FSqlFactory->SetNodeList(list);
    const TExpression reduced = ReduceVariables(Expression, variables.get());
    text = TExpressionToString::GetValue(reduced);
    TSqlNode* node = ConvertExpression(reduced, list);
    TMetaType* convertedType = node->NodeDataType().MetaType();
    node->SetTreeNodeList(list);
    node = ProcessVisitors(node);
    TMetaType* resultType = reduced.DataType().MetaType();
    if (!resultType) resultType = WholeRowsSourceType(reduced);
    if (!resultType) {
      TMetaType* unmapped = nullptr;
      DetectResultMetaType(node, unmapped);
      resultType = convertedType && convertedType->EqualTo(unmapped) ? convertedType : unmapped;
    }
    std::vector<int32_t> numbers;
    node = TSqlParameterizer::Parameterize(node, this, statement->Params(), &numbers);
    statement->SetParamKeyIndexes(std::move(numbers));
    statement->SetSQL(FormatNode(node));
    ReleaseUnusedNodes(node);
    statement->SetResultQuery(node);
    statement->SetMetaType(resultType);
  } catch (EBaseEntityException& e) {
    DropNodeList(statement.Get());
    e.ReplaceMessage(CompilationMessage(text, e.Message()));
    throw;
  } catch (...) {
    DropNodeList(statement.Get());
    throw;
  }
  return statement;
}

TSQLDialect* TQueryCompiler::Dialect() { return FContext ? FContext->QueryDialect() : nullptr; }

// Without a dialect (no connection yet) a hook gives the neutral answer;
// compiling itself refuses a context without one.
#define FERRIN_DIALECT_HOOK(Call, Neutral) \
  if (TSQLDialect* dialect = PrepareDialect()) return dialect->Call; \
  return Neutral

bool TQueryCompiler::ProviderConvertBooleanExpressions() {
  FERRIN_DIALECT_HOOK(ConvertBooleanExpressions(), TCustomLinqCompiler::ProviderConvertBooleanExpressions());
}
bool TQueryCompiler::ProviderTypeCanBeParameter(DataTypeCode DBType) {
  FERRIN_DIALECT_HOOK(GetTypeCanBeParameter(DBType), TCustomLinqCompiler::ProviderTypeCanBeParameter(DBType));
}
TLimitBehaviour TQueryCompiler::ProviderSQLLimitBehaviour() {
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
  FERRIN_DIALECT_HOOK(GetSQLEscapeString(Value), TCustomLinqCompiler::ProviderSQLEscapeString(Value));
}
Sys::String TQueryCompiler::ProviderSQLTrueConstant() {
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
Sys::String TQueryCompiler::ProviderGetSQLFunction(TSqlFunction Function) {
  FERRIN_DIALECT_HOOK(GetSQLFunction(Function), TCustomLinqCompiler::ProviderGetSQLFunction(Function));
}
Sys::String TQueryCompiler::ProviderGetSQLBinaryOperator(TSqlNodeType BinaryType) {
  FERRIN_DIALECT_HOOK(GetSQLBinaryOperator(BinaryType), TCustomLinqCompiler::ProviderGetSQLBinaryOperator(BinaryType));
}
Sys::String TQueryCompiler::ProviderGetSQLType(TMetaAttribute* MetaAttribute) {
  FERRIN_DIALECT_HOOK(GetSQLType(MetaAttribute), TCustomLinqCompiler::ProviderGetSQLType(MetaAttribute));
}
bool TQueryCompiler::ProviderCheckBinaryOperands(TSqlNodeType BinaryType, DataTypeCode LeftType,
                                                 DataTypeCode RightType, DataTypeCode& ResultType) {
  FERRIN_DIALECT_HOOK(CheckBinaryOperands(BinaryType, LeftType, RightType, ResultType),
                      TCustomLinqCompiler::ProviderCheckBinaryOperands(BinaryType, LeftType, RightType, ResultType));
}
Sys::String TQueryCompiler::ProviderGetSQLQuotedName(const Sys::String& Name) {
  FERRIN_DIALECT_HOOK(GetSQLQuotedName(Name), TCustomLinqCompiler::ProviderGetSQLQuotedName(Name));
}
Sys::String TQueryCompiler::ProviderGetSQLParamName(const Sys::String& Name, DataTypeCode DataType, int32_t Length,
                                                    int32_t Scale, TSqlParameterPlacement ParameterPlacement) {
  FERRIN_DIALECT_HOOK(GetSQLParamName(Name, DataType, Length, Scale, ParameterPlacement),
                      TCustomLinqCompiler::ProviderGetSQLParamName(Name, DataType, Length, Scale, ParameterPlacement));
}

#undef FERRIN_DIALECT_HOOK

// ------------------------------------------------- expression compiler

TExpressionCompiler::TExpressionCompiler(TQueryVisitors Visitors) : TCustomLinqCompiler(nullptr, Visitors) {}

TExpressionCompiler::~TExpressionCompiler() { Sys::Free(FBaseDialect); }

bool TExpressionCompiler::ProviderCheckBinaryOperands(TSqlNodeType BinaryType, DataTypeCode LeftType,
                                                      DataTypeCode RightType, DataTypeCode& ResultType) {
  // Evaluated in memory, so no server's rules: the base dialect's.
  if (!FBaseDialect) FBaseDialect = Sys::Make<TSQLDialect>();
  return FBaseDialect->CheckBinaryOperands(BinaryType, LeftType, RightType, ResultType);
}

Sys::Ref<ICompiledExpressionStatement> TExpressionCompiler::Prepare(const TExpression& Expression) {
  std::unique_ptr<TIDictionary> variables(new TIDictionary());
  const TExpression reduced = ReduceVariables(Expression, variables.get());
  if (variables->Count() > 1) throw EDataContextException(nullptr, CompilerMsg::SInvalidVariableCount);
  TExpression source;
  if (variables->Count() == 1) {
    const Sys::Ref<IMetaExpression> variable = variables->GetValue(0).Query<IMetaExpression>();
    if (!FModel && variable) FModel = variable->Model();
    source = TExpression(variable);
  }
  const TExpression query = Linq().From(source).Select(reduced).Expression();
  FLastQuery = InternalPrepare(query);
  return FLastQuery.Query<ICompiledExpressionStatement>();
}

Sys::Ref<ICompiledExpressionStatement> TExpressionCompiler::Prepare(const Sys::String& Expression, TMetaType* MetaType) {
  FModel = MetaType ? MetaType->Model() : nullptr;
  return Prepare(ParseText(Expression, MetaType));
}

Sys::Ref<ICompiledExpressionStatement> TExpressionCompiler::Prepare(const Sys::String& FieldName,
                                                                    const Sys::String& Expression,
                                                                    TMetaType* MetaType) {
  FModel = MetaType ? MetaType->Model() : nullptr;
  return Prepare(ParseText(Expression, MetaType).As(FieldName));
}

Sys::Ref<ICompiledExpressionStatement> TExpressionCompiler::Compile(const TExpression& Expression) {
  std::unique_ptr<TExpressionCompiler> compiler(new TExpressionCompiler(ExpressionQueryVisitors));
  return compiler->Prepare(Expression);
}

Sys::Ref<ICompiledExpressionStatement> TExpressionCompiler::Compile(const Sys::String& Expression, TMetaType* MetaType) {
  std::unique_ptr<TExpressionCompiler> compiler(new TExpressionCompiler(ExpressionQueryVisitors));
  return compiler->Prepare(Expression, MetaType);
}

Sys::Ref<ICompiledExpressionStatement> TExpressionCompiler::Compile(const Sys::String& FieldName,
                                                                    const Sys::String& Expression,
                                                                    TMetaType* MetaType) {
  std::unique_ptr<TExpressionCompiler> compiler(new TExpressionCompiler(ExpressionQueryVisitors));
  return compiler->Prepare(FieldName, Expression, MetaType);
}

TExpression TExpressionCompiler::ParseText(const Sys::String& Text, TMetaType* MetaType) {
  TMetaModel* model = MetaType ? MetaType->Model() : nullptr;
  std::unique_ptr<TLexemDictionary> lexems(new TLexemDictionary());
  const Sys::Ref<IMetaExpression> implicit{Sys::Make<TMetaTypeExpression>(model, MetaType)};
  return TExpressionParser::ParseExpression(Text, model, lexems.get(), implicit);
}

TExpression TExpressionCompiler::CreateCondition(const Sys::String& Condition, TMetaType* MetaType) {
  return ParseText(Condition, MetaType);
}

TExpression TExpressionCompiler::CreateExpressionFromCondition(const TExpression& Condition, TMetaType* MetaType) {
  return QueryFromCondition(Condition, MetaType, MetaType != nullptr);
}

TExpression TExpressionCompiler::CreateExpressionFromCondition(const Sys::String& Condition, TMetaType* MetaType) {
  return QueryFromCondition(ParseText(Condition, MetaType), MetaType, true);
}

TExpression TExpressionCompiler::QueryFromCondition(const TExpression& Condition, TMetaType* MetaType,
                                                    bool CheckMetaType) {
  std::unique_ptr<TIDictionary> variables(new TIDictionary());
  const TExpression reduced = ReduceVariables(Condition, variables.get());
  if (variables->Count() != 1) throw EDataContextException(nullptr, CompilerMsg::SInvalidConditionVariableCount);
  const Sys::Ref<IMetaExpression> variable = variables->GetValue(0).Query<IMetaExpression>();
  if (CheckMetaType && (!variable || variable->MetaData() != MetaType))
    throw EDataContextException(nullptr, CompilerMsg::SIncompatibleMetaTypes);
  const TExpression source(variable);
  return Linq().From(source).Where(reduced).Select(source).Expression();
}

Sys::Ref<ICompiledLinqStatement> TExpressionCompiler::InternalPrepare(const TExpression& Expression) {
  Sys::Ref<ICompiledLinqStatement> statement{Sys::Make<TCompiledExpressionStatement>()};
  auto* list = new TDictionary();
  statement->SetNodeList(list);
  try {
    FSqlFactory->SetNodeList(list);
    TSqlNode* node = ConvertExpression(Expression, list);
    node->SetTreeNodeList(list);
    statement->SetResultQuery(node);
    node = ProcessVisitors(node);
    statement->SetResultQuery(node);
    TMetaType* metaType = nullptr;
    TMetaAttributeDescs descs;
    DetectResultMetaType(node, metaType, descs);
    statement.Query<ICompiledExpressionStatement>()->SetMetaAttributeDescs(descs);
    statement->SetSQL(FormatNode(node));
    statement->SetMetaType(metaType);
  } catch (...) {
    DropNodeList(statement.Get());
    throw;
  }
  return statement;
}

}  // namespace Ferrin
