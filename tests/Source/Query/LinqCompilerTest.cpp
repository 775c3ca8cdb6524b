// Tests of the query compiler: the dialect hooks, the query cache and the
// binding of each run's constants, the refusals before compiling, the
// order of the passes, the release of unreached nodes and the expression
// compiler's checks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "CompilerTestSupport.h"
#include "ExpressionTestSupport.h"
#include "FakeDataProvider.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.Linq.Trees.h"
#include "Ferrin.Linq.h"
#include "Ferrin.Params.h"
#include "Ferrin.Types.h"
#include "Ferrin.Values.h"
#include "Platform/DbRoads.h"
#include "SchemaModel.h"
#include "SqlTreeTestSupport.h"
#include "TestSupport.h"

namespace Ferrin {
namespace {

using ExpressionTestSupport::Dump;
using TestSupport::MessageOf;

TEST(LinqCompilerHooksTest, NeutralAnswersWithoutADialect) {
  TQueryCompiler compiler(nullptr);  // no context: every hook is neutral
  EXPECT_FALSE(compiler.ProviderConvertBooleanExpressions());
  EXPECT_TRUE(compiler.ProviderTypeCanBeParameter(DataTypes::Boolean));
  EXPECT_EQ(compiler.ProviderSQLLimitBehaviour(), TLimitBehaviour::lbCommon);
  EXPECT_EQ(compiler.ProviderSQLTrueConstant(), u"'TRUE'");
  EXPECT_EQ(compiler.ProviderGetSQLType(nullptr), u"_UNKNOWN_");
  EXPECT_EQ(compiler.ProviderGetSQLParamName(u"p0", DataTypes::Integer, 0, 0, TSqlParameterPlacement::ppWhere),
            u":p0");
  DataTypeCode result = DataTypes::Integer;
  EXPECT_FALSE(compiler.ProviderCheckBinaryOperands(TSqlNodeType::ntAdd, DataTypes::Integer, DataTypes::Integer,
                                                    result));
  EXPECT_EQ(result, DataTypes::Unknown);
  int32_t length = 0, scale = 0;
  compiler.GetProviderTypeDefaultMeasures(DataTypes::BCD, length, scale);
  EXPECT_EQ(length, 18);
  EXPECT_EQ(scale, 4);
  compiler.GetProviderTypeDefaultMeasures(DataTypes::Integer, length, scale);
  EXPECT_EQ(length, -2147483647);
}

TEST(LinqCompilerHooksTest, DialectAnswers) {
  CompilerTestSupport::TDialectCompiler sqlServer(u"SQL Server");
  EXPECT_EQ(sqlServer.ProviderSQLLimitBehaviour(), TLimitBehaviour::lbSqlServer);
  CompilerTestSupport::TDialectCompiler oracle(u"Oracle");
  EXPECT_EQ(oracle.ProviderSQLLimitBehaviour(), TLimitBehaviour::lbOracle);
  CompilerTestSupport::TDialectCompiler sqlite(u"SQLite");
  EXPECT_EQ(sqlite.ProviderGetSQLParamName(u"p0", DataTypes::Integer, 0, 0, TSqlParameterPlacement::ppWhere),
            u":p0");
  DataTypeCode result = DataTypes::Unknown;
  EXPECT_TRUE(sqlite.ProviderCheckBinaryOperands(TSqlNodeType::ntAdd, DataTypes::Integer, DataTypes::Integer,
                                                 result));
}

}  // namespace

// ------------------------------------------------------ compiling queries

namespace {

using Sys::String;
using TX = TExpression;

// The lifted constants of a query in visit order, with the key numbers the
// hasher gave them.
class TConstantCollector : public TExpressionVisitor {
 public:
  std::vector<TExpression> Constants;

 protected:
  TExpression VisitConstant(const TExpression& Expression) override {
    if (Expression.KeyIndex() >= 0) Constants.push_back(Expression);
    return Expression;
  }
};

// A compiler whose compilation is recorded instead of converting: each
// compiled statement has a parameter of the compiler's own (value 99)
// first, then one parameter per lifted constant in reverse order, as a
// compiler that orders parameters by clause would. It can also fail.
class TRecordingCompiler : public CompilerTestSupport::TDialectCompiler {
 public:
  using TDialectCompiler::TDialectCompiler;
  int Compiled = 0;
  bool Fail = false;

 protected:
  Sys::Ref<ICompiledLinqStatement> InternalPrepare(const TExpression& Expression) override {
    if (Fail) throw ELINQException(nullptr, u"cannot convert");
    ++Compiled;
    Sys::Ref<ICompiledLinqStatement> statement{Sys::Make<TCompiledLinqStatement>()};
    statement->SetSQL(u"compiled " + Sys::IntToStr(Compiled));
    TConstantCollector collector;
    collector.Visit(Expression);
    std::vector<int32_t> numbers{-1};
    TFRParam* own = statement->Params()->Add();
    own->SetName(u"p0");
    own->SetDataType(DataTypes::Integer);
    own->Value()->SetAsVariant(Sys::Variant(99));
    for (auto c = collector.Constants.rbegin(); c != collector.Constants.rend(); ++c) {
      TFRParam* p = statement->Params()->Add();
      p->SetName(u"p" + Sys::IntToStr(statement->Params()->Count() - 1));
      p->SetDataType(c->DataType().DataType());
      p->Value()->SetAsVariant(c->Value());
      numbers.push_back(c->KeyIndex());
    }
    statement->SetParamKeyIndexes(numbers);
    return statement;
  }
};

std::vector<String> ValuesOf(ISQLStatement* Statement) {
  std::vector<String> result;
  for (int i = 0; i < Statement->Params()->Count(); ++i)
    result.push_back(Statement->Params()->Items(i)->Value()->ToString());
  return result;
}

class LinqCompilerTest : public ::testing::Test {
 protected:
  Sys::Ref<IMetaType> Root(SchemaModel::TRowType* T) { return Sys::Make<TMetaTypeExpression>(&M, T); }
  TX Paged(int Take, int Skip) {
    return Linq().From(Root(M.Emp)).Select().Take(Take).Skip(Skip).Expression();
  }
  TX Filtered(int Sal, const char16_t* Name) {
    const auto emp = Root(M.Emp);
    return Linq()
        .From(emp)
        .Where(emp->AttributeByName(u"Sal") > Sal && emp->AttributeByName(u"Ename") == TX(String(Name)))
        .Select()
        .Expression();
  }

  SchemaModel::TSchemaModel M{SchemaModel::pDemo, {}, u"CompilerTest"};
};

}  // namespace

TEST_F(LinqCompilerTest, QueryCacheFindsAKeyByItsTreeText) {
  TQueryCache cache;
  auto* key = new TQueryCacheItem(7, u"A|B");
  Sys::Ref<ICompiledLinqStatement> statement{Sys::Make<TCompiledLinqStatement>()};
  cache.Add(key, statement);
  Sys::Ref<ICompiledLinqStatement> found;
  TQueryCacheItem same(7, u"A|B"), otherText(7, u"A|C"), otherHash(8, u"A|B");
  EXPECT_TRUE(cache.TryGetValue(&same, found));
  EXPECT_EQ(found.Get(), statement.Get());
  EXPECT_FALSE(cache.TryGetValue(&otherText, found));
  EXPECT_FALSE(found);
  // The hash code picks the slot: a key whose text matches but whose hash
  // does not is another key.
  EXPECT_FALSE(cache.TryGetValue(&otherHash, found));
  // The cache owns its keys: freeing it frees them (checked by the
  // sanitizer build).
}

TEST_F(LinqCompilerTest, SameShapeCompilesOnceAndEachRunBindsItsOwnConstants) {
  TRecordingCompiler compiler(u"SQLite", &M);
  const Sys::Ref<ISQLStatement> first = compiler.Prepare(Filtered(1000, u"KING"));
  const Sys::Ref<ICompiledLinqStatement> compiled = compiler.LastQuery();
  // The compiler's own parameter keeps its value; the others are bound by
  // their constant's number, whatever their position.
  EXPECT_EQ(ValuesOf(first.Get()), (std::vector<String>{u"99", u"KING", u"1000"}));
  EXPECT_EQ(first->CompiledStatement().Get(), compiled.Get());
  EXPECT_EQ(first->SQL(), u"compiled 1");

  const Sys::Ref<ISQLStatement> second = compiler.Prepare(Filtered(2000, u"FORD"));
  EXPECT_EQ(compiler.Compiled, 1);
  EXPECT_EQ(compiler.LastQuery().Get(), compiled.Get());
  EXPECT_EQ(ValuesOf(second.Get()), (std::vector<String>{u"99", u"FORD", u"2000"}));
  // The first statement keeps its own values.
  EXPECT_EQ(ValuesOf(first.Get()), (std::vector<String>{u"99", u"KING", u"1000"}));
  EXPECT_EQ(compiler.QueryCache()->Count(), 1);

  // Another value length is another shape.
  compiler.Prepare(Filtered(20000, u"FORD"));
  EXPECT_EQ(compiler.Compiled, 2);
}

TEST_F(LinqCompilerTest, PagingOnACacheHitTakesTheNewPage) {
  TRecordingCompiler compiler(u"SQLite", &M);
  compiler.Prepare(Paged(10, 20));
  const Sys::Ref<ISQLStatement> next = compiler.Prepare(Paged(10, 30));
  EXPECT_EQ(compiler.Compiled, 1);
  // Take's constant is lifted first, Skip's second; the fake's parameters
  // stand in reverse order.
  EXPECT_EQ(ValuesOf(next.Get()), (std::vector<String>{u"99", u"30", u"10"}));
}

TEST_F(LinqCompilerTest, AFailedCompilationLeavesNoCacheEntry) {
  TRecordingCompiler compiler(u"SQLite", &M);
  compiler.Fail = true;
  EXPECT_THROW(compiler.Prepare(Paged(10, 20)), ELINQException);
  EXPECT_EQ(compiler.QueryCache()->Count(), 0);
  EXPECT_FALSE(compiler.LastQuery());
  compiler.Fail = false;
  compiler.Prepare(Paged(10, 20));
  EXPECT_EQ(compiler.Compiled, 1);
  EXPECT_EQ(compiler.QueryCache()->Count(), 1);
}

// The last query is the statement of the last Prepare, also when the cache
// served it (what a page shows as its SQL text); a compilation that fails
// leaves it as it was.
TEST_F(LinqCompilerTest, TheLastQueryIsTheLastPreparesAlsoOnACacheHit) {
  TRecordingCompiler compiler(u"SQLite", &M);
  compiler.Prepare(Filtered(1000, u"KING"));
  compiler.Prepare(Paged(10, 20));
  EXPECT_EQ(compiler.LastQuery()->SQL(), u"compiled 2");
  compiler.Prepare(Filtered(2000, u"FORD"));
  EXPECT_EQ(compiler.Compiled, 2);
  EXPECT_EQ(compiler.LastQuery()->SQL(), u"compiled 1");
  compiler.Fail = true;
  EXPECT_THROW(compiler.Prepare(Filtered(20000, u"FORD")), ELINQException);
  EXPECT_EQ(compiler.LastQuery()->SQL(), u"compiled 1");
}

TEST_F(LinqCompilerTest, ADialectChangeEmptiesTheCache) {
  TRecordingCompiler compiler(u"SQLite", &M);
  compiler.Prepare(Paged(10, 20));
  compiler.SetDialect(u"SQL Server");
  compiler.Prepare(Paged(10, 20));
  EXPECT_EQ(compiler.Compiled, 2);
  EXPECT_EQ(compiler.QueryCache()->Count(), 1);
  compiler.Prepare(Paged(10, 20));
  EXPECT_EQ(compiler.Compiled, 2);
}

TEST_F(LinqCompilerTest, PrepareRefusesAContextWithoutConnectionOrProvider) {
  DataProviderManager()->RegisterDataProvider(FakeProvider::TFakeProvider::StaticMeta());
  TEntityConnection* conn = Sys::Make<TEntityConnection>(nullptr);
  {
    TDBContext context(&M, nullptr);
    TQueryCompiler compiler(&context);
    EXPECT_EQ(MessageOf<EEntityComponentException>([&] { compiler.Prepare(Paged(1, 2)); }),
              u"[TDBContext]\r\n\r\nConnection is not defined");
    context.SetConnection(conn);
    EXPECT_EQ(MessageOf<EEntityComponentException>([&] { compiler.Prepare(Paged(1, 2)); }),
              u"[TEntityConnection]\r\n\r\nData provider is not specified");
    // (A connection with a provider and no dialect name refuses to answer
    // a dialect itself, so the third refusal is the connection's.)
  }
  Sys::Free(conn);
  DataProviderManager()->UnRegisterDataProvider(FakeProvider::TFakeProvider::StaticMeta());
}

namespace {

// Records the passes instead of running them; the where lifter reports a
// change when asked to.
class TPassRecorder : public CompilerTestSupport::TDialectCompiler {
 public:
  using TDialectCompiler::TDialectCompiler;
  using TDialectCompiler::ProcessVisitors;
  std::vector<TQueryVisitor> Ran;
  bool LifterChanges = false;

 protected:
  TSqlNode* RunPass(TQueryVisitor Pass, TSqlNode* Node, TQueryContentState&, bool& Changed) override {
    Ran.push_back(Pass);
    if (Pass == TQueryVisitor::qvWhereLifter) Changed = LifterChanges;
    return Node;
  }
};

}  // namespace

TEST_F(LinqCompilerTest, PassesRunInTheirOrderAsFlagged) {
  using V = TQueryVisitor;
  struct TCase {
    const char16_t* Dialect;
    TQueryVisitors Visitors;
    bool LifterChanges;
    std::vector<V> Expected;
  };
  const std::vector<TCase> cases{
      // SQLite converts Boolean expressions, so the booleanizer runs; the
      // select eliminator runs again after a lifter changed the tree.
      {u"SQLite", AllQueryVisitors, true,
       {V::qvColumnizer, V::qvMemberResolver, V::qvMethodCallConverter, V::qvBooleanizer, V::qvColumnsEliminator,
        V::qvSelectEliminator, V::qvWhereLifter, V::qvOrderByLifter, V::qvSelectEliminator}},
      {u"SQLite", AllQueryVisitors, false,
       {V::qvColumnizer, V::qvMemberResolver, V::qvMethodCallConverter, V::qvBooleanizer, V::qvColumnsEliminator,
        V::qvSelectEliminator, V::qvWhereLifter, V::qvOrderByLifter}},
      // Without the select eliminator it never runs, not even after a
      // change.
      {u"SQLite", AllQueryVisitors.Without(V::qvSelectEliminator), true,
       {V::qvColumnizer, V::qvMemberResolver, V::qvMethodCallConverter, V::qvBooleanizer, V::qvColumnsEliminator,
        V::qvWhereLifter, V::qvOrderByLifter}},
      {u"SQLite", ExpressionQueryVisitors.Without(V::qvOrderByLifter).Without(V::qvColumnizer), false,
       {V::qvMethodCallConverter, V::qvBooleanizer, V::qvColumnsEliminator, V::qvSelectEliminator,
        V::qvWhereLifter}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(String(c.Dialect).ToUtf8() + " " + std::to_string(c.Visitors.Bits) + " " +
                 std::to_string(c.LifterChanges));
    TPassRecorder compiler(c.Dialect, &M, c.Visitors);
    compiler.LifterChanges = c.LifterChanges;
    Sys::Ref<ICompiledLinqStatement> statement{Sys::Make<TCompiledLinqStatement>()};
    auto* nodes = new TDictionary();
    statement->SetNodeList(nodes);
    auto* table = NewNode<TSqlTable>(nodes, nullptr, nullptr);
    table->SetTreeNodeList(nodes);
    // The namer always runs last and wraps the tree in a scope.
    TSqlNode* named = compiler.ProcessVisitors(table);
    EXPECT_EQ(named->FNodeType, TSqlNodeType::ntIncludeScope);
    EXPECT_EQ(compiler.Ran, c.Expected);
  }
}

TEST_F(LinqCompilerTest, UnreachedNodesAreReleasedButNotWhatAKeptNodePointsTo) {
  CompilerTestSupport::TDialectCompiler compiler(u"SQLite", &M);
  Sys::Ref<ICompiledLinqStatement> statement{Sys::Make<TCompiledLinqStatement>()};
  auto* nodes = new TDictionary();
  statement->SetNodeList(nodes);
  auto* table = NewNode<TSqlTable>(nodes, nullptr, nullptr);
  auto* column = NewNode<TSqlColumn>(nodes, TNodeDataType::IntegerType(), String(u"A"), nullptr, nullptr);
  column->SetAlias(table);
  table->Row()->Columns().Add(column);
  auto* orphan = NewNode<TSqlConstant>(nodes, TNodeDataType::IntegerType(), Sys::Variant(1), false);
  auto* orphanUser = NewNode<TSqlUnary>(nodes, TSqlNodeType::ntNegate, TNodeDataType::IntegerType(), orphan);
  (void)orphanUser;
  table->SetTreeNodeList(nodes);
  const int before = nodes->Count();
  compiler.ReleaseUnusedNodes(table);
  // The table's row and column (outside the default traversal) stay; the
  // constant and the node over it go.
  EXPECT_EQ(nodes->Count(), before - 2);
  EXPECT_TRUE(nodes->ContainsKey(table));
  EXPECT_TRUE(nodes->ContainsKey(table->Row()));
  EXPECT_TRUE(nodes->ContainsKey(column));
  EXPECT_EQ(table->Row()->Columns().Items(0), column);
}

TEST_F(LinqCompilerTest, ExpressionCompilerRefusesVariablesOfTwoMetaTypes) {
  const auto emp = Root(M.Emp);
  const auto dept = Root(M.Dept);
  const TX twoTypes = emp->AttributeByName(u"Deptno") == dept->AttributeByName(u"Deptno");
  TExpressionCompiler compiler;
  EXPECT_EQ(MessageOf<EDataContextException>([&] { compiler.Prepare(twoTypes); }),
            u"TExpressionCompiler.Prepare: invalid number of variables in the expression");
  EXPECT_EQ(MessageOf<EDataContextException>([&] { TExpressionCompiler::CreateExpressionFromCondition(twoTypes, nullptr); }),
            u"CreateExpressionFromCondition: invalid number of variables in the condition");
  EXPECT_EQ(MessageOf<EDataContextException>([&] {
              TExpressionCompiler::CreateExpressionFromCondition(emp->AttributeByName(u"Sal") > 1, M.Dept);
            }),
            u"CreateExpressionFromCondition: incompatible meta types in the expression and condition parameters");
}

TEST_F(LinqCompilerTest, ConditionsBecomeQueriesOverTheirVariable) {
  const auto emp = Root(M.Emp);
  const TX query = TExpressionCompiler::CreateExpressionFromCondition(emp->AttributeByName(u"Sal") > 1000, M.Emp);
  EXPECT_EQ(query.ToString(), Linq().From(emp).Where(emp->AttributeByName(u"Sal") > 1000).Select(emp).Expression().ToString());
  const TX parsed = TExpressionCompiler::CreateExpressionFromCondition(String(u"Sal > 1000"), M.Emp);
  EXPECT_EQ(parsed.ToString(), query.ToString());
}

// Compiling reads the expression it is given and never rewrites it: one
// query or condition compiles any number of times, by one compiler (a cache
// hit), by another one, and by the expression compiler, always alike.
TEST_F(LinqCompilerTest, OneExpressionCompilesAgainAndAgainUnchanged) {
  const auto emp = Root(M.Emp);
  const auto dept = emp->ReferenceByName(u"Dept");
  const TX condition = emp->AttributeByName(u"Sal") > 1000 && dept->AttributeByName(u"Dname") != TX(String(u"SALES"));
  const TX query = Linq().From(emp).Where(condition).Select({emp->AttributeByName(u"Ename"), dept}).Take(3).Expression();
  const std::string before = Dump(query);

  CompilerTestSupport::TDialectCompiler first(u"SQLite", &M), second(u"SQLite", &M);
  const Sys::Ref<ISQLStatement> fresh = first.Prepare(query);
  const Sys::Ref<ISQLStatement> hit = first.Prepare(query);
  EXPECT_EQ(first.LastQuery().Get(), hit->CompiledStatement().Get());
  const Sys::Ref<ISQLStatement> other = second.Prepare(query);
  for (ISQLStatement* s : {hit.Get(), other.Get()}) {
    EXPECT_EQ(s->SQL(), fresh->SQL());
    EXPECT_EQ(ValuesOf(s), ValuesOf(fresh.Get()));
  }
  EXPECT_EQ(ValuesOf(fresh.Get()), (std::vector<String>{u"1000", u"SALES", u"3"}));

  const String inMemory = TExpressionCompiler::Compile(condition)->SQL();
  EXPECT_EQ(TExpressionCompiler::Compile(condition)->SQL(), inMemory);
  EXPECT_EQ(second.Prepare(Linq().From(emp).Where(condition).Select().Expression())->Params()->Count(), 2);
  EXPECT_EQ(TExpressionCompiler::Compile(condition)->SQL(), inMemory);
  EXPECT_EQ(Dump(query), before);
}

// ------------------------------------------------ the whole road, SQLite

namespace {

struct TRun {
  TX Query;
  std::vector<String> Values;
};

}  // namespace

TEST_F(LinqCompilerTest, EveryRunOfACompiledQueryGetsItsOwnConstants) {
  const auto emp = Root(M.Emp);
  const auto selectTake = [&](int Add, int Count) {
    return Linq()
        .From(emp)
        .Select({emp->AttributeByName(u"Ename"), emp->AttributeByName(u"Sal") + Add})
        .Take(Count)
        .Expression();
  };
  const auto skipTake = [&](int Skip, int Take) {
    return Linq().From(emp).Select().Skip(Skip).Take(Take).Expression();
  };
  struct TCase {
    const char* Name;
    TRun First, Second;
    int Compilations;
  };
  const std::vector<TCase> cases{
      {"where", {Filtered(1000, u"KING"), {u"1000", u"KING"}}, {Filtered(2000, u"FORD"), {u"2000", u"FORD"}}, 1},
      // The limit comes first in the parameters, the addition second,
      // although the addition's constant comes first in the query.
      {"select and take", {selectTake(100, 3), {u"3", u"100"}}, {selectTake(200, 5), {u"5", u"200"}}, 1},
      {"skip then take", {skipTake(20, 10), {u"20", u"10"}}, {skipTake(30, 10), {u"30", u"10"}}, 1},
      // Take then Skip folds the count from both constants: compiled for
      // each run, so the second run gets its own page.
      {"take then skip", {Paged(40, 20), {u"20", u"20"}}, {Paged(40, 30), {u"30", u"10"}}, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    CompilerTestSupport::TDialectCompiler compiler(u"SQLite", &M);
    const Sys::Ref<ISQLStatement> first = compiler.Prepare(c.First.Query);
    const Sys::Ref<ICompiledLinqStatement> compiled = compiler.LastQuery();
    EXPECT_EQ(ValuesOf(first.Get()), c.First.Values);
    const Sys::Ref<ISQLStatement> second = compiler.Prepare(c.Second.Query);
    EXPECT_EQ(ValuesOf(second.Get()), c.Second.Values);
    EXPECT_EQ(ValuesOf(first.Get()), c.First.Values);
    EXPECT_EQ(compiler.LastQuery().Get() == compiled.Get(), c.Compilations == 1);
    EXPECT_EQ(second->SQL(), first->SQL());
  }
}

TEST_F(LinqCompilerTest, ACompilationErrorNamesTheExpressionOnceAndLeavesNothingBehind) {
  CompilerTestSupport::TDialectCompiler compiler(u"SQLite", &M);
  const TX query = Linq().From(Root(M.Emp)).Select().Take(0).Expression();
  const String message = MessageOf<EExpressionException>([&] { compiler.Prepare(query); });
  const String text = query.ToString();
  EXPECT_EQ(message, u"Expression compilation error.\r\n\r\n" + text + u"\r\n\r\n" + text +
                         u"\r\n[TQueryConverter]\r\n\r\nThe Take argument must be greater than zero");
  EXPECT_EQ(compiler.QueryCache()->Count(), 0);
  EXPECT_FALSE(compiler.LastQuery());
  // The nodes made for it are freed (the sanitizer build reports leaks).
}


// ------------------------------------------- the whole chain per family

namespace {

const char* PassName(TQueryVisitor Pass) {
  static const char* const names[] = {"columnizer",        "member resolver", "method-call converter",
                                      "booleanizer",       "columns eliminator", "select eliminator",
                                      "where lifter",      "order-by lifter"};
  return names[static_cast<int>(Pass)];
}

// Runs the passes as the query compiler does and writes the tree as the
// converter left it, then after each pass that changed it, then the SQL
// text and the parameter values.
class TTracingCompiler : public CompilerTestSupport::TDialectCompiler {
 public:
  using TDialectCompiler::TDialectCompiler;
  std::string Trace;

  std::string Run(const TExpression& Query) {
    Trace.clear();
    FLast.clear();
    const Sys::Ref<ISQLStatement> statement = Prepare(Query);
    // Every parameter of these queries comes from a constant of the query,
    // so each must be bound to a value of the cache key.
    for (int32_t number : LastQuery()->GetParamKeyIndexes()) EXPECT_GE(number, 0);
    Trace += "-- sql\n" + Sys::StringReplace(statement->SQL(), u"\r\n", u"\n").ToUtf8() + "\n-- params";
    for (int i = 0; i < statement->Params()->Count(); ++i) {
      TFRParam* p = statement->Params()->Items(i);
      Trace += " " + p->Name().ToUtf8() + "=" + p->Value()->ToString().ToUtf8();
    }
    return Trace + "\n";
  }

 protected:
  TSqlNode* RunPass(TQueryVisitor Pass, TSqlNode* Node, TQueryContentState& State, bool& Changed) override {
    if (FLast.empty()) Add("converted", Node);
    TSqlNode* result = TDialectCompiler::RunPass(Pass, Node, State, Changed);
    Add(PassName(Pass), result);
    return result;
  }

 private:
  void Add(const char* Step, TSqlNode* Node) {
    const std::string tree = SqlTreeTestSupport::Print(Node);
    if (tree == FLast) return;
    Trace += std::string("-- ") + Step + "\n" + tree;
    if (!tree.empty() && tree.back() != '\n') Trace += "\n";
    FLast = tree;
  }
  std::string FLast;
};

}  // namespace

// One query of each operator family of the builder, compiled for SQLite
// and SQL Server: the tree after every pass that changes it, the SQL text
// and the parameters, against the expected files.
TEST_F(LinqCompilerTest, EachOperatorFamilyThroughEveryPass) {
  const auto E = Root(M.Emp), D = Root(M.Dept);
  const auto ED = E->ReferenceByName(u"Dept");
  const auto DE = D->CollectionByName(u"Emps");
  const auto a = [](const Sys::Ref<IMetaType>& T, const char16_t* Name) { return T->AttributeByName(Name); };
  const std::vector<std::pair<const char*, TX>> families{
      {"select all", Linq().From(D).Select().Expression()},
      {"comparison over a reference",
       Linq().From(E).Where(a(ED, u"Deptno") == 30).Select({a(E, u"Empno"), a(ED, u"Dname")}).Expression()},
      {"and, null test",
       Linq().From(E).Where((a(ED, u"Deptno") == 30) && (a(E, u"Sal") != Sys::Null())).Select().Expression()},
      {"or, strings",
       Linq().From(E).Where((a(E, u"Ename") == u"SMITH") || (a(E, u"Ename") <= "B")).Select().Expression()},
      {"arithmetic",
       Linq().From(E).Where(a(E, u"Sal") * 2 + 100 > 5000).Select((a(E, u"Sal") - a(E, u"Deptno")) / 3).Expression()},
      {"string function", Linq().From(E).Where(a(E, u"Ename").Contains(u"AR")).Select().Expression()},
      {"IN", Linq().From(E).Where(a(E, u"Deptno").Contains({10, 20})).Select().Expression()},
      {"ordering", Linq()
                       .From(E)
                       .OrderBy({a(E, u"Sal"), a(E, u"Ename")})
                       .ThenByDescending(a(ED, u"Dname"))
                       .Select(a(E, u"Ename"))
                       .Expression()},
      {"grouping", Linq()
                       .From(E)
                       .GroupBy({a(ED, u"Deptno"), a(ED, u"Dname")})
                       .Select({a(ED, u"Dname"), a(ED, u"Deptno")})
                       .Expression()},
      {"inner join", Linq()
                         .From(E)
                         .Join(D)
                         .On(a(D, u"Deptno") == a(E, u"Deptno"))
                         .Select({a(E, u"Ename"), a(D, u"Dname")})
                         .Expression()},
      {"set operators",
       Linq().From(E).Select(a(E, u"Empno")).Union(Linq().From(D).Select(a(D, u"Deptno"))).Expression()},
      {"distinct", Linq().From(E).Select(a(E, u"Deptno")).Distinct().Expression()},
      {"take, skip", Linq().From(E).OrderBy(a(E, u"Empno")).Select().Skip(1).Take(3).Expression()},
      {"count of results", Linq().From(D).Select(a(D, u"Dname")).Count().As(u"DeptCount").Expression()},
      {"collection aggregates",
       Linq()
           .From(D)
           .Where(DE->Count() > 2)
           .Select({a(D, u"Dname"), DE->Sum(a(DE->RowType(), u"Sal")).As(u"SalSum")})
           .Expression()},
      {"quantifiers", Linq().From(D).Where(DE->Any(a(DE->RowType(), u"Sal") > 5000)).Select().Expression()},
  };
  const std::pair<const char16_t*, const char*> dialects[] = {
      {u"SQLite",
#include "CompilerGolden/SQLite.inc"
      },
      {u"SQL Server",
#include "CompilerGolden/SQLServer.inc"
      },
  };
  for (const auto& [dialect, golden] : dialects) {
    SCOPED_TRACE(String(dialect).ToUtf8());
    std::string all;
    for (const auto& [name, query] : families) {
      TTracingCompiler compiler(dialect, &M);
      all += std::string("=== ") + name + "\n" + compiler.Run(query);
    }
    if (const char* out = std::getenv("FERRIN_WRITE_GOLDEN")) {
      std::ofstream(std::string(out) + "/" + String(dialect).ToUtf8() + ".txt", std::ios::binary) << all;
    }
    EXPECT_EQ(all, golden);
  }
}

// A select without arguments answers rows of its From source's meta type,
// whatever filters and orderings stand between them, so a context makes
// entities of that type from them.
TEST_F(LinqCompilerTest, ASelectOfEverythingAnswersItsSourcesMetaType) {
  const auto D = Root(M.Dept), E = Root(M.Emp);
  const auto deptno = D->AttributeByName(u"Deptno");
  const struct {
    const char* Name;
    TX Query;
    TMetaType* Expected;
  } cases[] = {
      {"from", Linq().From(D).Select().Expression(), M.Dept},
      {"where", Linq().From(D).Where(deptno == 20).Select().Expression(), M.Dept},
      {"ordered", Linq().From(E).Where(E->AttributeByName(u"Sal") > 100).OrderBy(E->AttributeByName(u"Ename"))
                      .ThenByDescending(E->AttributeByName(u"Empno")).Select().Expression(), M.Emp},
      {"paged", Linq().From(D).OrderBy(deptno).Select().Skip(1).Take(2).Expression(), M.Dept},
      {"first", Linq().From(D).Where(deptno > 10).Select().First().Expression(), M.Dept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    CompilerTestSupport::TDialectCompiler compiler(u"SQLite", &M);
    EXPECT_EQ(compiler.Prepare(c.Query)->MetaType(), c.Expected);
  }
}

TEST_F(LinqCompilerTest, ExpressionCompilerDescribesItsResult) {
  const Sys::Ref<ICompiledExpressionStatement> condition =
      TExpressionCompiler::Compile(String(u"Sal > 1000"), M.Emp);
  ASSERT_TRUE(condition);
  ASSERT_EQ(condition->MetaAttributeDescs().size(), 1u);
  EXPECT_EQ(condition->MetaAttributeDescs()[0].DataType, DataTypes::Boolean);
  EXPECT_NE(condition->MetaType(), nullptr);
  EXPECT_NE(condition->ResultQuery(), nullptr);
  // No parameters: the constant stays in the text.
  EXPECT_EQ(condition->Params()->Count(), 0);
  EXPECT_NE(Sys::Pos(u"1000", condition->SQL()), 0);

  const Sys::Ref<ICompiledExpressionStatement> named =
      TExpressionCompiler::Compile(String(u"Total"), String(u"Sal * 2"), M.Emp);
  ASSERT_EQ(named->MetaAttributeDescs().size(), 1u);
  EXPECT_EQ(named->MetaAttributeDescs()[0].AliasName, u"Total");
}

// ------------------------------------------------- on the real servers

namespace {

// The rows of a statement: the values of Column, in order.
std::vector<String> Rows(TCustomContext& Context, ISQLStatement* Statement, const char16_t* Column) {
  std::vector<String> result;
  const Sys::Ref<IFRCursor> cursor = Context.OpenCursor(Statement);
  for (; !cursor->Eof(); cursor->Next()) result.push_back(cursor->FieldByName(Column)->AsString());
  return result;
}

class CompilerServerTest : public ::testing::TestWithParam<const char*>, public CompilerTestSupport::TServerConnection {
 protected:
  void SetUp() override {
    Open(GetParam(), "comp");
    if (!Conn) return;
    Conn->CreateDatabase(&M, {});
    for (int i = 1; i <= 9; ++i)
      Conn->ExecuteSQL(Sys::Format(u"insert into %s (%s, %s, %s) values (%d, 'E%d', %d)", Q(u"EMP"), Q(u"EMPNO"),
                                   Q(u"ENAME"), Q(u"SAL"), i, i, i * 1000),
                       nullptr);
  }
  void TearDown() override { Close(); }
  Sys::Ref<IMetaType> Root(SchemaModel::TRowType* T) { return Sys::Make<TMetaTypeExpression>(&M, T); }

  SchemaModel::TSchemaModel M{SchemaModel::pDemo, {}, u"CompilerServer"};
};

}  // namespace

// The compiler of a database context: each cached query run a second time
// with other constants returns the second run's rows.
TEST_P(CompilerServerTest, CachedQueriesReturnTheRowsOfTheirOwnConstants) {
  if (!Conn) return;
  TDBContext context(&M, Conn);
  TQueryCompiler compiler(&context);
  const auto emp = Root(M.Emp);
  const auto page = [&](int Skip, int Take) {
    return Linq().From(emp).OrderBy(emp->AttributeByName(u"Empno")).Select().Skip(Skip).Take(Take).Expression();
  };
  const auto richest = [&](int Add, int Count) {
    return Linq()
        .From(emp)
        .OrderByDescending(emp->AttributeByName(u"Sal"))
        .Select({emp->AttributeByName(u"Ename"), (emp->AttributeByName(u"Sal") + Add).As(u"Raised")})
        .Take(Count)
        .Expression();
  };
  const auto named = [&](const char16_t* From, const char16_t* To) {
    return Linq()
        .From(emp)
        .Where(emp->AttributeByName(u"Ename") >= String(From) && emp->AttributeByName(u"Ename") <= String(To))
        .OrderBy(emp->AttributeByName(u"Empno"))
        .Select()
        .Expression();
  };
  const Sys::Ref<ISQLStatement> p1 = compiler.Prepare(page(2, 3));
  EXPECT_EQ(Rows(context, p1.Get(), u"Ename"), (std::vector<String>{u"E3", u"E4", u"E5"}));
  const Sys::Ref<ISQLStatement> p2 = compiler.Prepare(page(5, 2));
  EXPECT_EQ(Rows(context, p2.Get(), u"Ename"), (std::vector<String>{u"E6", u"E7"}));

  const Sys::Ref<ISQLStatement> r1 = compiler.Prepare(richest(100, 2));
  EXPECT_EQ(Rows(context, r1.Get(), u"Raised"), (std::vector<String>{u"9100", u"8100"}));
  const Sys::Ref<ISQLStatement> r2 = compiler.Prepare(richest(500, 3));
  EXPECT_EQ(Rows(context, r2.Get(), u"Raised"), (std::vector<String>{u"9500", u"8500", u"7500"}));

  const Sys::Ref<ISQLStatement> n1 = compiler.Prepare(named(u"E2", u"E4"));
  EXPECT_EQ(Rows(context, n1.Get(), u"Ename"), (std::vector<String>{u"E2", u"E3", u"E4"}));
  const Sys::Ref<ISQLStatement> n2 = compiler.Prepare(named(u"E7", u"E8"));
  EXPECT_EQ(Rows(context, n2.Get(), u"Ename"), (std::vector<String>{u"E7", u"E8"}));
  EXPECT_EQ(compiler.QueryCache()->Count(), 3);
}

INSTANTIATE_TEST_SUITE_P(Servers, CompilerServerTest, ::testing::Values("SQLite", "PostgreSQL", "MariaDB"),
                         [](const auto& Info) { return std::string(Info.param); });

}  // namespace Ferrin
