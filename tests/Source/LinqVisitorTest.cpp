// Tests of the SQL visitor base: dispatch and alias names, error texts that
// grow once, node texts, and the shared gatherer, replacers, copier and
// marker over a small query tree (a select from a table, with a where).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Visitor.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"

namespace Ferrin {
namespace {

class LinqVisitorTest : public ::testing::Test {
 protected:
  LinqVisitorTest() {
    Statement->SetNodeList(Nodes);
    Table = NewNode<TSqlTable>(Nodes, nullptr, nullptr);
    Table->SetName(u"T");
    A = AddColumn(Table, u"A");
    B = AddColumn(Table, u"B");
    // select ... from 'T' where 'A' = 1, selecting column S over 'B'
    Select = NewNode<TSqlSelect>(Nodes, Ref(B), Table);
    Where = NewNode<TSqlBinary>(Nodes, TSqlNodeType::ntEQ, TNodeDataType::BooleanType(), Ref(A), Int(1));
    Select->SetWhere(Where);
    S = NewNode<TSqlColumn>(Nodes, Sys::String(u"S"), Ref(B));
    S->SetAlias(Select);
    Select->Row()->Columns().Add(S);
  }

  TSqlColumn* AddColumn(TSqlAlias* Alias, const char16_t* Name) {
    auto* c = NewNode<TSqlColumn>(Nodes, TNodeDataType::IntegerType(), Sys::String(Name), nullptr, nullptr);
    c->SetAlias(Alias);
    Alias->Row()->Columns().Add(c);
    return c;
  }
  TSqlColumnRef* Ref(TSqlColumn* c) { return NewNode<TSqlColumnRef>(Nodes, c); }
  TSqlConstant* Int(int v) { return NewNode<TSqlConstant>(Nodes, TNodeDataType::IntegerType(), Sys::Variant(v), false); }

  Sys::Ref<ICompiledLinqStatement> Statement{Sys::Make<TCompiledLinqStatement>()};
  TDictionary* Nodes = new TDictionary();
  TSqlTable* Table;
  TSqlColumn *A, *B, *S;
  TSqlSelect* Select;
  TSqlBinary* Where;
};

// Swaps every constant for a new one and may fail on one.
class ConstantSwapper : public TSqlVisitor {
  SYS_CLASS(ConstantSwapper, TSqlVisitor)
 public:
  using TSqlVisitor::TSqlVisitor;
  TSqlNode* VisitConstant(TSqlConstant*) override {
    if (Fail) throw ELINQException(ClassType(), u"boom");
    if (PlainFail) throw Sys::Exception(u"plain");
    return NewNode<TSqlConstant>(FNodeList, TNodeDataType::IntegerType(), Sys::Variant(7), false);
  }
  bool Fail = false;
  bool PlainFail = false;
};

TEST_F(LinqVisitorTest, ReplacementKeepsTheReplacedNodesAliasName) {
  ConstantSwapper v(Nodes, nullptr);
  EXPECT_EQ(v.Visit(nullptr), nullptr);
  auto* old = static_cast<TSqlConstant*>(Where->Right());
  old->SetAliasName(u"K");
  EXPECT_EQ(v.Visit(Select), Select);
  auto* now = Where->Right();
  ASSERT_NE(now, old);
  EXPECT_EQ(now->NodeType(), TSqlNodeType::ntConstant);
  EXPECT_EQ(now->AliasName(), u"K");
  EXPECT_EQ(now->Parent(), Where);
  // An empty name is handed on too, clearing the new node's own.
  auto* c = NewNode<TSqlConstant>(Nodes, TNodeDataType::IntegerType(), Sys::Variant(1), false);
  auto* named = v.Visit(c);
  EXPECT_TRUE(named->AliasName().IsEmpty());
}

TEST_F(LinqVisitorTest, LibraryErrorShowsTheInnermostNodeOnce) {
  ConstantSwapper v(Nodes, nullptr);
  v.Fail = true;
  try {
    v.Visit(Select);  // select > binary > constant
    FAIL();
  } catch (const ELINQException& e) {
    EXPECT_EQ(e.Message().View(), u"1\r\n[ConstantSwapper]\r\n\r\nboom");
    EXPECT_EQ(e.SourceClass(), nullptr);
  }
  v.Fail = false;
  v.PlainFail = true;
  try {
    v.Visit(Select);
    FAIL();
  } catch (const Sys::Exception& e) {
    EXPECT_EQ(e.Message().View(), u"plain");
  }
  // An unknown kind is refused by the visitor's class.
  auto* odd = NewNode<TSqlExpression>(Nodes, TSqlNodeType::ntVariable, TNodeDataType::UnknownType());
  try {
    TSqlVisitor(Nodes, nullptr).Visit(odd);
    FAIL();
  } catch (const ELINQException& e) {
    EXPECT_EQ(e.Message().View(), u"TSqlExpression\r\n[TSqlVisitor]\r\n\r\nInvalid node type\r\nTSqlExpression");
  }
}

TEST_F(LinqVisitorTest, NodeTextsReadAsTheQuery) {
  auto* t2 = NewNode<TSqlTable>(Nodes, nullptr, nullptr);
  t2->SetName(u"U");
  auto* joined = NewNode<TSqlSelect>(Nodes, Ref(A), NewNode<TSqlJoin>(Nodes, jtInner, Table, t2, nullptr));
  joined->SetWhere(Where);
  auto* bare = NewNode<TSqlSelect>(Nodes, Ref(A), nullptr);
  auto bin = [&](TSqlNodeType k, TSqlExpression* l, TSqlExpression* r) {
    return NewNode<TSqlBinary>(Nodes, k, TNodeDataType::IntegerType(), l, r);
  };
  auto un = [&](TSqlNodeType k, TSqlExpression* e) {
    return NewNode<TSqlUnary>(Nodes, k, TNodeDataType::IntegerType(), e);
  };
  const struct {
    TSqlNode* node;
    std::u16string text;
  } cases[] = {
      {nullptr, u""},
      {joined, u"From('T' join 'U').Where('A' = 1)"},
      {Select, u"'T'.Where('A' = 1)"},
      {bare, u"TSqlSelect"},
      {NewNode<TSqlSelect>(Nodes, Ref(A), Select), u"'T'.Where('A' = 1)"},
      {NewNode<TSqlUnion>(Nodes, Select, bare, false), u"'T'.Where('A' = 1) union TSqlSelect"},
      {bin(TSqlNodeType::ntAnd, bin(TSqlNodeType::ntLE, Ref(A), Int(2)), bin(TSqlNodeType::ntNE2V, Ref(B), Int(3))),
       u"'A' <= 2 and 'B' <> 3"},
      {bin(TSqlNodeType::ntSub, Int(1), bin(TSqlNodeType::ntMul, Int(2), Int(3))), u"1 - 2 * 3"},
      {un(TSqlNodeType::ntCount, Ref(A)), u"count('A')"},
      {un(TSqlNodeType::ntNot2V, un(TSqlNodeType::ntNegate, Int(4))), u"not -4"},
      {NewNode<TSqlFunctionCall>(Nodes, TSqlFunction::sfRound, TNodeDataType::Int64Type(), Ref(A)), u"round('A')"},
      {S, u"'S'"},
      {NewNode<TSqlNopNode>(Nodes, TNodeDataType::UnknownType()), u"TSqlNopNode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(Sys::String(c.text.c_str()).ToUtf8()));
    EXPECT_EQ(TSqlVisitor::NodeToString(c.node).View(), c.text);
  }
  EXPECT_TRUE(TSqlVisitor::IsSimpleColumnExpressions(Select));
  auto* computed = NewNode<TSqlColumn>(Nodes, Sys::String(u"X"), Int(1));
  bare->Row()->Columns().Add(computed);
  EXPECT_FALSE(TSqlVisitor::IsSimpleColumnExpressions(bare));
}

TEST_F(LinqVisitorTest, GatherCollectsInVisitingOrderOnce) {
  Select->FGroupBy.push_back(Where->Left());  // met twice
  std::vector<TSqlNode*> found;
  TSqlGather::Gather(Nodes, nullptr, found,
                     [](TSqlNode* n) { return n->NodeType() == TSqlNodeType::ntColumnRef; }, Select);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], Where->Left());  // where before group by, row, selection
  EXPECT_EQ(found[1], S->Expression());
  EXPECT_EQ(found[2], Select->Selection());
}

// outer: select from (Select) where exists(select from 'U' where 'V' = 'A'),
// the sub-select reading its own table and the outer table T.
TEST_F(LinqVisitorTest, GatherersFindColumnsAliasesAndPaths) {
  auto* u = NewNode<TSqlTable>(Nodes, nullptr, nullptr);
  TSqlColumn* v = AddColumn(u, u"V");
  auto* inner = NewNode<TSqlSelect>(Nodes, Ref(v), u);
  inner->SetWhere(NewNode<TSqlBinary>(Nodes, TSqlNodeType::ntEQ, TNodeDataType::BooleanType(), Ref(v), Ref(A)));
  auto* exists = NewNode<TSqlSubSelect>(Nodes, TSqlNodeType::ntExists, TNodeDataType::BooleanType(), inner);
  auto* outer = NewNode<TSqlSelect>(Nodes, Ref(S), Select);
  outer->SetWhere(exists);

  std::vector<TSqlNode*> list;
  TGatherExternalColumnRefAliases::Gather(Nodes, nullptr, list, inner);
  EXPECT_EQ(list, std::vector<TSqlNode*>{Table});

  list.clear();
  TGatherColumnRefByAlias::Gather(Nodes, nullptr, list, u, outer);
  ASSERT_EQ(list.size(), 2u);  // the inner selection and the left of its where
  for (TSqlNode* n : list) EXPECT_EQ(static_cast<TSqlColumnRef*>(n)->Column(), v);

  list.clear();
  std::vector<TSqlAlias*> aliases;
  TGetPathToTopAlias::Gather(Nodes, nullptr, list, aliases, Table, outer);
  EXPECT_EQ(list, (std::vector<TSqlNode*>{outer, Select, Table}));
  EXPECT_EQ(aliases, std::vector<TSqlAlias*>{Table});

  // From the outer select: the way to T passes Select, the way to U passes
  // the where; they share the outer select, which goes.
  TGetPathToAlias::Gather(Nodes, nullptr, list, Select, Table, outer);
  EXPECT_EQ(list, std::vector<TSqlNode*>{Select});
  TGetPathToAlias::Gather(Nodes, nullptr, list, u, Table, outer);
  EXPECT_EQ(list, std::vector<TSqlNode*>{Select});

  // Every column of a table counts; an inner select's selection is no
  // longer read and becomes a nop of its type.
  TSqlExpression* innerSelection = Select->Selection();
  list.clear();
  TSqlAccessibleColumnGather::Gather(Nodes, nullptr, list, outer);
  for (TSqlNode* c : std::vector<TSqlNode*>{A, B, S, v}) {
    SCOPED_TRACE(std::string(static_cast<TSqlColumn*>(c)->Name().ToUtf8()));
    EXPECT_NE(std::find(list.begin(), list.end(), c), list.end());
  }
  EXPECT_EQ(Select->Selection()->NodeType(), TSqlNodeType::ntNop);
  EXPECT_EQ(Select->Selection()->NodeDataType(), innerSelection->NodeDataType());
  EXPECT_EQ(outer->Selection()->NodeType(), TSqlNodeType::ntColumnRef);
}

TEST_F(LinqVisitorTest, CopyMakesNewNodesAndLeavesTheOriginalAlone) {
  // A column reference alone is shared.
  EXPECT_EQ(TSqlDuplicator::Copy(Nodes, nullptr, Where->Left()), Where->Left());

  // An outer select whose where reads a column outside the copied select.
  auto* outerCol = NewNode<TSqlColumn>(Nodes, TNodeDataType::IntegerType(), Sys::String(u"O"), nullptr, nullptr);
  auto* external = Ref(outerCol);
  auto* count = NewNode<TSqlUnary>(Nodes, TSqlNodeType::ntCount, TNodeDataType::IntegerType(), external);
  auto* truncated = NewNode<TSqlFunctionCall>(Nodes, TSqlFunction::sfTrunc, TNodeDataType::Int64Type(), Ref(A));
  auto* in =
      NewNode<TSqlIn>(Nodes, TNodeDataType::BooleanType(), Ref(A), std::vector<TSqlExpression*>{count, truncated});
  Select->SetWhere(NewNode<TSqlBinary>(Nodes, TSqlNodeType::ntAnd, TNodeDataType::BooleanType(), Where, in));
  TSqlExpression* originalWhere = Select->Where();

  auto* copy = static_cast<TSqlSelect*>(TSqlDuplicator::Copy(Nodes, nullptr, Select));
  ASSERT_NE(copy, Select);
  ASSERT_EQ(copy->NodeType(), TSqlNodeType::ntSelect);
  auto* table = static_cast<TSqlTable*>(copy->From());
  ASSERT_NE(table, Table);
  EXPECT_EQ(table->Name(), u"T");
  ASSERT_EQ(table->Row()->Columns().Count(), 2);
  TSqlColumn* a2 = table->Row()->Columns().Items(0);
  EXPECT_NE(a2, A);
  EXPECT_EQ(a2->Alias(), table);

  auto* and2 = static_cast<TSqlBinary*>(copy->Where());
  ASSERT_NE(and2, originalWhere);
  auto* eq2 = static_cast<TSqlBinary*>(and2->Left());
  EXPECT_NE(eq2, Where);
  EXPECT_EQ(static_cast<TSqlColumnRef*>(eq2->Left())->Column(), a2);
  EXPECT_EQ(eq2->Right(), Where->Right());  // constants are shared
  // The kinds that have no children of their own to share are copied too.
  auto* in2 = static_cast<TSqlIn*>(and2->Right());
  ASSERT_NE(in2, in);
  EXPECT_EQ(static_cast<TSqlColumnRef*>(in2->FExpr)->Column(), a2);
  auto* count2 = static_cast<TSqlUnary*>(in2->FValues[0]);
  EXPECT_NE(count2, count);
  EXPECT_EQ(count2->Operand(), external);  // outside the copied tree
  auto* truncated2 = dynamic_cast<TSqlFunctionCall*>(in2->FValues[1]);
  ASSERT_TRUE(truncated2);
  EXPECT_NE(truncated2, truncated);
  EXPECT_EQ(truncated2->FFunction, TSqlFunction::sfTrunc);
  EXPECT_EQ(static_cast<TSqlColumnRef*>(truncated2->Argument())->Column(), a2);
  EXPECT_EQ(copy->Row()->Columns().Items(0)->Alias(), copy);
  EXPECT_EQ(static_cast<TSqlColumnRef*>(copy->Selection())->Column(), table->Row()->Columns().Items(1));

  // Replacing in the copy leaves the original as it was.
  TSqlNodeMap map{{count2, Int(9)}};
  TSqlReplacer::Replace(Nodes, nullptr, map, TSqlNodeType::ntAny, copy);
  EXPECT_NE(in2->FValues[0], count2);
  EXPECT_EQ(in->FValues[0], count);
  EXPECT_EQ(count->Operand(), external);
  EXPECT_EQ(Select->Where(), originalWhere);
  EXPECT_EQ(Where->Left()->NodeType(), TSqlNodeType::ntColumnRef);
  EXPECT_EQ(static_cast<TSqlColumnRef*>(Where->Left())->Column(), A);
}

TEST_F(LinqVisitorTest, ReplacersSwapByKindAndSpareTheColumnsOwnExpression) {
  auto* refB = S->Expression();
  auto* nine = Int(9);
  TSqlNodeMap map{{refB, nine}, {Select->Selection(), nine}};
  // A replacer for another kind leaves everything.
  TSqlReplacer::Replace(Nodes, nullptr, map, TSqlNodeType::ntConstant, Select);
  EXPECT_EQ(S->Expression(), refB);
  // The column-reference replacer keeps the expression that defines S,
  // and swaps the selection.
  TSqlColumnRefReplacer::Replace(Nodes, nullptr, map, Select);
  EXPECT_EQ(S->Expression(), refB);
  EXPECT_EQ(Select->Selection(), nine);
  // An alias swap puts the new source in place without visiting it.
  auto* other = NewNode<TSqlTable>(Nodes, nullptr, nullptr);
  TSqlReplaceAlias::Replace(Nodes, nullptr, TSqlNodeMap{{Table, other}}, Select);
  EXPECT_EQ(Select->From(), other);
}

TEST_F(LinqVisitorTest, MarkerReachesEveryNodeStillHeld) {
  auto* unused = Int(5);
  TSqlNodeMarker::Mark(Select, nullptr);
  auto marked = [&](TSqlNode* n) { return Nodes->GetItem(n) != nullptr; };
  // The table's columns: the default traversal never visits them.
  for (TSqlNode* n : std::vector<TSqlNode*>{Select, Table, Table->Row(), A, B, Where, Where->Right(), S,
                                            Select->Row(), Select->Selection()}) {
    SCOPED_TRACE(std::string(n->ClassName().ToUtf8()));
    EXPECT_TRUE(marked(n));
  }
  EXPECT_FALSE(marked(unused));
  TSqlNode* loose = new TSqlNopNode(nullptr, TNodeDataType::UnknownType());
  EXPECT_THROW(TSqlNodeMarker::Mark(loose, nullptr), Sys::EAssertionFailed);
  delete loose;
}

// A copy that fails half way leaves its new nodes to the statement, which
// frees them all (the sanitizer build checks that nothing leaks).
TEST_F(LinqVisitorTest, CopyFailingHalfWayLeavesItsNodesToTheStatement) {
  auto* odd = NewNode<TSqlExpression>(Nodes, TSqlNodeType::ntVariable, TNodeDataType::UnknownType());
  Select->SetWhere(NewNode<TSqlBinary>(Nodes, TSqlNodeType::ntEQ, TNodeDataType::BooleanType(), Ref(A), odd));
  const int before = Nodes->Count();
  try {
    TSqlDuplicator::Copy(Nodes, nullptr, Select);
    FAIL();
  } catch (const ELINQException& e) {
    EXPECT_EQ(e.Message().View(), u"TSqlExpression\r\n[TSqlDuplicator]\r\n\r\nInvalid node type\r\nTSqlExpression");
  }
  EXPECT_GT(Nodes->Count(), before);  // the table copy was made already
}

}  // namespace
}  // namespace Ferrin
