// Tests of the method-call converter: CONTAINS as IN or LIKE, null
// comparisons as IS NULL and IS NOT NULL, and Take and Skip in the limit
// form of each dialect (left for the formatter, ROWNUM over wrapping
// selects, TOP or ROW_NUMBER() OVER), with the counts computed here and
// readers outside a wrapping pointed at the wrapper.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CompilerTestSupport.h"
#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.MethodCallConverter.h"
#include "Ferrin.SQLDialect.h"
#include "SchemaModel.h"
#include "SqlTreeTestSupport.h"

namespace Ferrin {
namespace {

using enum TSqlNodeType;
using CompilerTestSupport::TDialectCompiler;
using SqlTreeTestSupport::SqlText;

// The department query as the translator builds it: a select over DEPT
// whose row reads the table's three columns.
constexpr const char* DeptRow = "DEPT.DEPTNO AS DEPTNO, DEPT.DNAME AS DNAME, DEPT.LOC AS LOC";

std::string Row(const char* Label) {
  const std::string l = Label;
  return l + ".DEPTNO AS DEPTNO, " + l + ".DNAME AS DNAME, " + l + ".LOC AS LOC";
}

class LinqMethodCallConverterTest : public ::testing::Test {
 protected:
  LinqMethodCallConverterTest() { Statement->SetNodeList(Nodes); }

  TDialectCompiler& Compiler(const char16_t* Dialect) {
    Compilers.push_back(std::make_unique<TDialectCompiler>(Dialect, &Model));
    Compilers.back()->SqlFactory()->SetNodeList(Nodes);
    return *Compilers.back();
  }
  TSqlSelect* Dept(TDialectCompiler& C) { return C.Translator()->BuildDefaultQuery(Model.Dept, nullptr); }
  TSqlConstant* Int(int V) { return NewNode<TSqlConstant>(Nodes, TNodeDataType::IntegerType(), Sys::Variant(V), false); }
  TSqlConstant* Str(const char16_t* V) {
    return NewNode<TSqlConstant>(Nodes, TNodeDataType::StringType(), Sys::Variant(Sys::String(V)), false);
  }
  TSqlConstant* Null() { return NewNode<TSqlConstant>(Nodes, TNodeDataType::UnknownType(), Sys::Null(), false); }
  // A new reference to what the select's row column Index reads.
  TSqlColumnRef* Source(TSqlSelect* S, int Index) {
    auto* read = static_cast<TSqlColumnRef*>(S->Row()->Columns().Items(Index)->FExpression);
    return NewNode<TSqlColumnRef>(Nodes, read->FColumn);
  }
  TSqlColumnRef* Ref(TSqlSelect* S, int Index) { return NewNode<TSqlColumnRef>(Nodes, S->Row()->Columns().Items(Index)); }
  void OrderBy(TSqlSelect* S, int Index, TSqlOrderType Type = TSqlOrderType::otAscending) {
    S->FOrderBy.push_back(NewNode<TSqlOrderExpression>(Nodes, Type, Source(S, Index)));
  }
  // A select over Source reading the given columns of its row.
  TSqlSelect* Over(TSqlSelect* Src, std::vector<int> Columns) {
    auto* s = NewNode<TSqlSelect>(Nodes, Ref(Src, Columns.front()), Src);
    for (int i : Columns) {
      auto* c = NewNode<TSqlColumn>(Nodes, Src->Row()->Columns().Items(i)->FName, Ref(Src, i));
      c->SetAlias(s);
      s->Row()->Columns().Add(c);
    }
    return s;
  }
  TSqlNode* Run(TSqlNode* Top, TDialectCompiler& C) {
    Top->SetTreeNodeList(Nodes);
    return TSqlDbMethodCallConverter::Process(Top, &C, State);
  }

  SchemaModel::TSchemaModel Model{SchemaModel::pDemo, {}, u"MethodCallSchema"};
  Sys::Ref<ICompiledLinqStatement> Statement{Sys::Make<TCompiledLinqStatement>()};
  TDictionary* Nodes = new TDictionary();
  std::vector<std::unique_ptr<TDialectCompiler>> Compilers;
  TQueryContentState State;
};

// Take (n) is SetLimitCount (n), Skip (m) is SetLimitStart (m), in query
// order; the ordering is by DNAME.
struct TLimitCase {
  const char16_t* Dialect;
  std::vector<std::pair<char, int>> Steps;  // 'T'ake or 'S'kip
  bool Ordered;
  std::string Expected;
};

TEST_F(LinqMethodCallConverterTest, LimitsTakeTheDialectsForm) {
  const std::string row = DeptRow;
  const std::string order = " ORDER BY DEPT.DNAME";
  // Oracle: the wrappers pass the columns through, the numbering select
  // carries rnum and the ROWNUM bound, the outermost the lower bound.
  const std::string oraOnce = "(SELECT " + Row("#2") + " FROM (SELECT " + row + ", ROWNUM AS rnum FROM DEPT";
  const std::string oraTwice = "(SELECT " + Row("#2") + " FROM (SELECT " + Row("#3") +
                               ", ROWNUM AS rnum FROM (SELECT " + row + " FROM DEPT" + order + ") #3";
  // SQL Server: the middle select numbers the rows, the outer one pages.
  const auto mssql = [&](const std::string& over, const std::string& where) {
    return "(SELECT " + Row("#2") + " FROM (SELECT " + Row("#3") + ", ROW_NUMBER() OVER (ORDER BY " + over +
           ") AS rnum FROM (SELECT " + row + " FROM DEPT) #3) #2 WHERE " + where + " ORDER BY #2.rnum) #1";
  };
  const std::vector<TLimitCase> cases = {
      {u"SQLite", {{'T', 5}}, false, "(SELECT " + row + " FROM DEPT LIMIT 5 OFFSET nil) #1"},
      {u"SQLite", {{'S', 20}}, true, "(SELECT " + row + " FROM DEPT" + order + " LIMIT nil OFFSET 20) #1"},
      {u"SQLite", {{'T', 10}, {'S', 3}}, false, "(SELECT " + row + " FROM DEPT LIMIT 7 OFFSET 3) #1"},
      {u"PostgreSQL", {{'T', 3}, {'S', 10}}, true, "(SELECT " + row + " FROM DEPT" + order + " LIMIT 0 OFFSET 10) #1"},
      {u"PostgreSQL", {{'S', 20}, {'T', 10}}, false, "(SELECT " + row + " FROM DEPT LIMIT 10 OFFSET 20) #1"},
      {u"MySQL", {{'S', 2}, {'S', 3}, {'T', 4}}, false, "(SELECT " + row + " FROM DEPT LIMIT 4 OFFSET 5) #1"},
      {u"Oracle", {{'T', 5}}, false, "(SELECT " + row + " FROM DEPT WHERE (ROWNUM <= 5)) #1"},
      {u"Oracle", {{'T', 5}}, true, oraTwice + " WHERE (ROWNUM <= 5)) #2) #1"},
      {u"Oracle", {{'S', 20}}, false, oraOnce + ") #2 WHERE (#2.rnum > 20)) #1"},
      {u"Oracle", {{'S', 20}, {'T', 10}}, true, oraTwice + " WHERE (ROWNUM <= (20 + 10))) #2 WHERE (#2.rnum > 20)) #1"},
      {u"Oracle", {{'T', 3}, {'S', 10}}, false, oraOnce + " WHERE (ROWNUM <= (10 + 0))) #2 WHERE (#2.rnum > 10)) #1"},
      {u"SQL Server", {{'T', 5}}, false, "(SELECT TOP(5) " + row + " FROM DEPT) #1"},
      {u"SQL Server", {{'T', 5}}, true, "(SELECT TOP(5) " + row + " FROM DEPT" + order + ") #1"},
      {u"SQL Server", {{'S', 20}}, false, mssql("#3.DEPTNO, #3.DNAME, #3.LOC", "(#2.rnum > 20)")},
      {u"SQL Server", {{'S', 20}, {'T', 10}}, true, mssql("#3.DNAME", "((#2.rnum > 20) AND (#2.rnum <= (20 + 10)))")},
      {u"SQL Server", {{'T', 10}, {'S', 3}}, false,
       mssql("#3.DEPTNO, #3.DNAME, #3.LOC", "((#2.rnum > 3) AND (#2.rnum <= (3 + 7)))")},
      {u"SQL Server", {{'T', 3}, {'S', 10}}, true, mssql("#3.DNAME", "((#2.rnum > 10) AND (#2.rnum <= (10 + 0)))")},
  };
  for (const TLimitCase& c : cases) {
    std::string steps;
    for (auto [kind, n] : c.Steps) steps += std::string(1, kind) + std::to_string(n) + " ";
    SCOPED_TRACE(Sys::String(c.Dialect).ToUtf8() + " " + steps + (c.Ordered ? "ordered" : ""));
    TDialectCompiler& compiler = Compiler(c.Dialect);
    TSqlSelect* s = Dept(compiler);
    if (c.Ordered) OrderBy(s, 1);
    for (auto [kind, n] : c.Steps) kind == 'T' ? s->SetLimitCount(Int(n)) : s->SetLimitStart(Int(n));
    State = {};
    TSqlNode* top = Run(s, compiler);
    EXPECT_EQ(SqlText(top), c.Expected);
    EXPECT_EQ(top->TreeNodeList(), Nodes);
    auto* result = static_cast<TSqlSelect*>(top);
    // What is left on a select for the formatter is marked as used; the
    // SQL Server paging orders its result.
    if (c.Dialect != std::u16string(u"SQL Server") && result != s) {
      EXPECT_TRUE(result->FLimitIsUsed);
    }
    EXPECT_EQ(State.HasOrderBy, c.Dialect == std::u16string(u"SQL Server") && result != s);
    // The wrappers' selection reads the outermost select's own columns.
    std::vector<TSqlNode*> refs;
    TSqlGather::Gather(Nodes, &compiler, refs, [](TSqlNode* n) { return n->FNodeType == ntColumnRef; },
                       result->FSelection);
    ASSERT_FALSE(refs.empty());
    for (TSqlNode* r : refs) EXPECT_EQ(static_cast<TSqlColumnRef*>(r)->FColumn->FAlias, result);
  }
}

TEST_F(LinqMethodCallConverterTest, CommonLimitStaysOnTheSelectMarkedUsed) {
  TDialectCompiler& c = Compiler(u"SQLite");
  TSqlSelect* s = Dept(c);
  TSqlConstant* five = Int(5);
  s->SetLimitCount(five);
  ASSERT_FALSE(s->FLimitIsUsed);
  EXPECT_EQ(Run(s, c), s);
  EXPECT_EQ(s->FLimitCount, five);
  EXPECT_TRUE(s->FLimitIsUsed);
}

TEST_F(LinqMethodCallConverterTest, SqlServerNumbersByTheNearestOrderingDownTheSources) {
  // OrderBy (DNAME) then Where then Skip (5): the numbering follows the
  // source's ordering, passed up as a column; the source's ORDER BY goes.
  TDialectCompiler& c = Compiler(u"SQL Server");
  TSqlSelect* ordered = Dept(c);
  OrderBy(ordered, 1, TSqlOrderType::otDescending);
  TSqlSelect* s = Over(ordered, {0, 2});
  s->SetWhere(NewNode<TSqlBinary>(Nodes, ntGT, TNodeDataType::BooleanType(), Ref(ordered, 0), Int(1)));
  s->SetLimitStart(Int(5));
  TSqlNode* top = Run(s, c);
  EXPECT_EQ(SqlText(top),
            "(SELECT #2.DEPTNO AS DEPTNO, #2.LOC AS LOC FROM (SELECT #3.DEPTNO AS DEPTNO, #3.LOC AS LOC, "
            "ROW_NUMBER() OVER (ORDER BY #3.DNAME DESC) AS rnum FROM (SELECT #4.DEPTNO AS DEPTNO, #4.LOC AS LOC, "
            "#4.DNAME AS DNAME FROM (SELECT " + std::string(DeptRow) + " FROM DEPT) #4 WHERE (#4.DEPTNO > 1)) #3) #2 "
            "WHERE (#2.rnum > 5) ORDER BY #2.rnum) #1");

  // Oracle numbers the rows as they come from the ordered source.
  TDialectCompiler& o = Compiler(u"Oracle");
  ordered = Dept(o);
  OrderBy(ordered, 1);
  s = Over(ordered, {0});
  s->SetWhere(NewNode<TSqlBinary>(Nodes, ntGT, TNodeDataType::BooleanType(), Ref(ordered, 0), Int(1)));
  s->SetLimitStart(Int(5));
  EXPECT_EQ(SqlText(Run(s, o)),
            "(SELECT #2.DEPTNO AS DEPTNO FROM (SELECT #3.DEPTNO AS DEPTNO, ROWNUM AS rnum FROM (SELECT " +
                std::string(DeptRow) + " FROM DEPT ORDER BY DEPT.DNAME) #3 WHERE (#3.DEPTNO > 1)) #2 "
                "WHERE (#2.rnum > 5)) #1");
}

TEST_F(LinqMethodCallConverterTest, OracleWrapsDistinctAndGroupedSelectsBeforeCounting) {
  // ROWNUM in the select itself would count rows before DISTINCT drops any.
  TDialectCompiler& c = Compiler(u"Oracle");
  TSqlSelect* s = Dept(c);
  s->FIsDistinct = true;
  s->SetLimitCount(Int(3));
  EXPECT_EQ(SqlText(Run(s, c)),
            "(SELECT " + Row("#2") + " FROM (SELECT " + Row("#3") + ", ROWNUM AS rnum FROM (SELECT DISTINCT " +
                DeptRow + " FROM DEPT) #3 WHERE (ROWNUM <= 3)) #2) #1");
}

TEST_F(LinqMethodCallConverterTest, TakeOfAPassThroughSelectMovesIntoItsSource) {
  struct TCase {
    std::vector<std::pair<char, int>> Inner, Outer;
    std::string Limit;
  };
  const std::vector<TCase> cases = {
      {{}, {{'T', 3}}, "LIMIT 3 OFFSET nil"},
      // The smaller count wins: Take (10) then Take (20) is 10 rows.
      {{{'T', 10}}, {{'T', 20}}, "LIMIT 10 OFFSET nil"},
      {{{'T', 10}}, {{'S', 2}, {'T', 5}}, "LIMIT 5 OFFSET 2"},
      {{{'T', 10}}, {{'S', 8}, {'T', 5}}, "LIMIT 2 OFFSET 8"},
      {{{'S', 4}}, {{'S', 1}}, "LIMIT nil OFFSET 5"},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Limit);
    TDialectCompiler& c = Compiler(u"SQLite");
    TSqlSelect* inner = Dept(c);
    for (auto [kind, n] : k.Inner) kind == 'T' ? inner->SetLimitCount(Int(n)) : inner->SetLimitStart(Int(n));
    TSqlSelect* outer = Over(inner, {1});
    for (auto [kind, n] : k.Outer) kind == 'T' ? outer->SetLimitCount(Int(n)) : outer->SetLimitStart(Int(n));
    outer->FLimitIsUsed = true;
    EXPECT_EQ(SqlText(Run(outer, c)),
              "(SELECT #2.DNAME AS DNAME FROM (SELECT " + std::string(DeptRow) + " FROM DEPT " + k.Limit + ") #2) #1");
    EXPECT_FALSE(outer->FLimitIsUsed);
  }
  // A select that filters keeps its own limit.
  TDialectCompiler& c = Compiler(u"SQLite");
  TSqlSelect* inner = Dept(c);
  TSqlSelect* outer = Over(inner, {1});
  outer->SetWhere(NewNode<TSqlBinary>(Nodes, ntGT, TNodeDataType::BooleanType(), Ref(inner, 0), Int(1)));
  outer->SetLimitCount(Int(3));
  EXPECT_EQ(SqlText(Run(outer, c)), "(SELECT #2.DNAME AS DNAME FROM (SELECT " + std::string(DeptRow) +
                                                    " FROM DEPT) #2 WHERE (#2.DEPTNO > 1) LIMIT 3 OFFSET nil) #1");
}

TEST_F(LinqMethodCallConverterTest, ReadersOfAWrappedSelectReadTheWrapper) {
  // A select with a condition over a paged department query: its columns
  // and condition must name the wrapper, the only select its FROM shows.
  TDialectCompiler& c = Compiler(u"Oracle");
  TSqlSelect* paged = Dept(c);
  paged->SetLimitStart(Int(5));
  TSqlSelect* outer = Over(paged, {1});
  outer->SetWhere(NewNode<TSqlBinary>(Nodes, ntGT, TNodeDataType::BooleanType(), Ref(paged, 0), Int(1)));
  EXPECT_EQ(SqlText(Run(outer, c)),
            "(SELECT #2.DNAME AS DNAME FROM (SELECT " + Row("#3") + " FROM (SELECT " + std::string(DeptRow) +
                ", ROWNUM AS rnum FROM DEPT) #3 WHERE (#3.rnum > 5)) #2 WHERE (#2.DEPTNO > 1)) #1");
}

TEST_F(LinqMethodCallConverterTest, ContainsBecomesInOrLike) {
  TDialectCompiler& c = Compiler(u"SQLite");
  TSqlSelect* s = Dept(c);
  const auto where = [&](TSqlExpression* Arg, const char16_t* Method = u"CONTAINS") {
    s->SetWhere(NewNode<TSqlMethodCall>(Nodes, Method, Source(s, 1), std::vector<TSqlExpression*>{Arg}));
    Run(s, c);
    return SqlText(s->FWhere);
  };
  auto* list = NewNode<TSqlExprSet>(Nodes, TNodeDataType::StringType(), std::vector<TSqlExpression*>{Str(u"A"), Str(u"B")});
  EXPECT_EQ(where(list), "DEPT.DNAME IN (A, B)");
  EXPECT_EQ(where(Str(u"A%"), u"contains"), "DEPT.DNAME LIKE A%");
  TSqlSelect* names = Dept(c);
  auto* multiset = NewNode<TSqlSubSelect>(Nodes, ntMultiset, TNodeDataType::StringType(), names);
  EXPECT_EQ(where(multiset), "DEPT.DNAME IN (MULTISET(SELECT " + std::string(DeptRow) + " FROM DEPT) #1)");
  EXPECT_EQ(where(Str(u"A"), u"StartsWith"), "DEPT.DNAME.StartsWith(A)");

  s->SetWhere(NewNode<TSqlMethodCall>(Nodes, u"Contains", Source(s, 1), std::vector<TSqlExpression*>{}));
  try {
    Run(s, c);
    FAIL() << "no error";
  } catch (const Sys::EAssertionFailed& e) {
    EXPECT_EQ(e.Message().ToUtf8().rfind(
                  "TSqlDbMethodCallConverter.VisitCommonMethodCalls: count of Arguments has to be greater than zero", 0),
              0u)
        << e.Message().ToUtf8();
  }
}

TEST_F(LinqMethodCallConverterTest, NullComparisonsBecomeIsNull) {
  TDialectCompiler& c = Compiler(u"SQLite");
  TSqlSelect* s = Dept(c);
  struct TCase {
    TSqlNodeType Kind;
    bool NullLeft;
    const char* Expected;
  };
  const std::vector<TCase> cases = {
      {ntEQ, false, "DEPT.LOC IS NULL"},     {ntEQ2V, false, "DEPT.LOC IS NULL"},
      {ntNE, false, "DEPT.LOC IS NOT NULL"}, {ntNE2V, false, "DEPT.LOC IS NOT NULL"},
      {ntEQ, true, "DEPT.LOC IS NULL"},      {ntNE, true, "DEPT.LOC IS NOT NULL"},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Expected);
    TSqlExpression* loc = Source(s, 2);
    s->SetWhere(NewNode<TSqlBinary>(Nodes, k.Kind, TNodeDataType::BooleanType(), k.NullLeft ? Null() : loc,
                                    k.NullLeft ? loc : Null()));
    Run(s, c);
    EXPECT_EQ(SqlText(s->FWhere), k.Expected);
  }
  // Two constants and a comparison with a value stay as they are.
  for (TSqlExpression* left : std::vector<TSqlExpression*>{Int(1), Source(s, 0)}) {
    auto* cmp = NewNode<TSqlBinary>(Nodes, ntEQ, TNodeDataType::BooleanType(), left,
                                    left->FNodeType == ntConstant ? static_cast<TSqlExpression*>(Null()) : Int(1));
    s->SetWhere(cmp);
    Run(s, c);
    EXPECT_EQ(s->FWhere, cmp);
  }
}

TEST_F(LinqMethodCallConverterTest, ProcessNeedsTheNodeList) {
  TDialectCompiler& c = Compiler(u"SQLite");
  TSqlSelect* s = Dept(c);
  s->SetTreeNodeList(nullptr);
  try {
    TSqlDbMethodCallConverter::Process(s, &c, State);
    FAIL() << "no error";
  } catch (const Sys::EAssertionFailed& e) {
    EXPECT_EQ(e.Message().ToUtf8().rfind("TSqlDbMethodCallConverter.Process: the node does not have a TreeNodeList", 0),
              0u);
  }
}

}  // namespace
}  // namespace Ferrin
