// Tests of the columnizer: computed selection parts become columns of the
// select's row (constants only in the outermost select), "*" over a source
// selects its row, the query state records apply joins and orderings, and
// a union whose left side is no select is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Columnizer.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "Sys.Variants.h"

namespace Ferrin {
namespace {

using enum TSqlNodeType;

// Every node is made through NewNode with the Nodes dictionary, which the constructor hands to the
// statement. Tests therefore pass raw node pointers around and never delete them.
class LinqColumnizerTest : public ::testing::Test {
 protected:
  // The body runs after all member initializers, so Nodes already exists here although it is
  // declared below Statement.
  LinqColumnizerTest() { Statement->SetNodeList(Nodes); }

  // Makes a table whose row has exactly one Integer column, A. The column needs both steps: its
  // alias points back to the table, and the row lists it so that Ref can find it.
  TSqlTable* Table(const char16_t* Name) {
    auto* t = NewNode<TSqlTable>(Nodes, nullptr, nullptr);
    t->SetName(Name);
    auto* c = NewNode<TSqlColumn>(Nodes, TNodeDataType::IntegerType(), Sys::String(u"A"), nullptr, nullptr);
    c->SetAlias(t);
    t->Row()->Columns().Add(c);
    return t;
  }
  // Reads the first column of the alias's row, so the alias must already have one. A select that
  // has not been columnized may have an empty row.
  TSqlColumnRef* Ref(TSqlAlias* Alias) { return NewNode<TSqlColumnRef>(Nodes, Alias->Row()->Columns().Items(0)); }
  TSqlConstant* Int(int V) { return NewNode<TSqlConstant>(Nodes, TNodeDataType::IntegerType(), Sys::Variant(V), false); }
  TSqlNew* New(std::vector<TSqlExpression*> Args) {
    return NewNode<TSqlNew>(Nodes, nullptr, TNodeDataType::ObjectType(), std::move(Args),
                            std::vector<TSqlMemberAssign*>{});
  }
  // The whole tree gets its node list before processing starts. State is a member and is not reset
  // between calls, so flags recorded by one run are still there in the next run of the same test.
  TSqlNode* Run(TSqlNode* Top) {
    Top->SetTreeNodeList(Nodes);
    return TSqlColumnizer::Process(Top, nullptr, State);
  }

  Sys::Ref<ICompiledLinqStatement> Statement{Sys::Make<TCompiledLinqStatement>()};
  TDictionary* Nodes = new TDictionary();
  TQueryContentState State;
};

TEST_F(LinqColumnizerTest, ComputedPartsBecomeColumnsConstantsOnlyAtTheTop) {
  // select new(5, T.A + 1) from T where exists (select new(7) from U)
  TSqlTable *t = Table(u"T"), *u = Table(u"U");
  TSqlConstant* five = Int(5);
  // The sum is not a plain column, so it has to be computed somewhere; the column the test expects
  // for it holds this very node as its expression.
  auto* sum = NewNode<TSqlBinary>(Nodes, ntAdd, TNodeDataType::IntegerType(), Ref(t), Int(1));
  TSqlConstant* seven = Int(7);
  TSqlNew* innerNew = New({seven});
  auto* inner = NewNode<TSqlSelect>(Nodes, innerNew, u);
  TSqlNew* outerNew = New({five, sum});
  auto* outer = NewNode<TSqlSelect>(Nodes, outerNew, t);
  outer->SetWhere(NewNode<TSqlSubSelect>(Nodes, ntExists, TNodeDataType::BooleanType(), inner));

  // Processing works in place: the same select comes back with the same New as its selection, and
  // only the arguments of that New are exchanged.
  EXPECT_EQ(Run(outer), outer);
  EXPECT_EQ(outer->FSelection, outerNew);
  const auto& cols = outer->Row()->Columns().List();
  ASSERT_EQ(cols.size(), 2u);
  // The expected expressions in argument order: column 0 holds the constant 5 and column 1 holds
  // T.A + 1.
  const std::vector<TSqlExpression*> over = {five, sum};
  for (size_t i = 0; i < over.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cols[i]->FExpression, over[i]);
    // Both columns carry the same name at this point, so only their position and expression tell
    // them apart.
    EXPECT_EQ(cols[i]->FName, u"DUMMY");
    EXPECT_EQ(cols[i]->FAlias, outer);
    // The argument no longer holds the value itself but a reference to the column that does. The
    // node type is asserted first because the cast in the next check is unchecked.
    ASSERT_EQ(outerNew->FArgs[i]->FNodeType, ntColumnRef);
    EXPECT_EQ(static_cast<TSqlColumnRef*>(outerNew->FArgs[i])->FColumn, cols[i]);
  }
  // Inside the sub-select the constant stays inline.
  EXPECT_EQ(innerNew->FArgs[0], seven);
  // The constant 7 made no column either, so the inner select's row stays empty.
  EXPECT_TRUE(inner->Row()->Columns().List().empty());
  EXPECT_FALSE(State.HasOrderBy);
}

TEST_F(LinqColumnizerTest, StarSelectsTheSourceRowAndStateIsRecorded) {
  TSqlTable *t = Table(u"T"), *u = Table(u"U");
  // The cross apply and the ordering sit in the inner select, so the state can only record them if
  // the pass goes down into the sources.
  auto* source = NewNode<TSqlSelect>(Nodes, Ref(t),
                                     NewNode<TSqlJoin>(Nodes, jtCrossApply, t, u, nullptr));
  source->FOrderBy.push_back(NewNode<TSqlOrderExpression>(Nodes, TSqlOrderType::otAscending, Ref(t)));
  auto* marker = NewNode<TSqlConstant>(Nodes, TNodeDataType::StringType(), Sys::Variant(u"*"), false);
  // This flag, not the text "*", marks the node as standing for all of the source.
  marker->FAllMarker = true;
  auto* star = NewNode<TSqlSelect>(Nodes, marker, source);
  Run(star);
  ASSERT_EQ(star->FSelection->FNodeType, ntAliasRef);
  // The marker is replaced by a reference to the source select as a whole, not by one reference
  // for each column.
  EXPECT_EQ(static_cast<TSqlAliasRef*>(star->FSelection)->FAlias, source);
  EXPECT_TRUE(State.HasCrossApply);
  EXPECT_FALSE(State.HasOuterApply);
  EXPECT_TRUE(State.HasOrderBy);

  // A user's text "*" is a value to select, not the source's row.
  TSqlTable* v = Table(u"V");
  // The same text and type as the marker above, but without the flag.
  auto* text = NewNode<TSqlConstant>(Nodes, TNodeDataType::StringType(), Sys::Variant(u"*"), false);
  auto* selectText = NewNode<TSqlSelect>(Nodes, text, NewNode<TSqlSelect>(Nodes, Ref(v), v));
  Run(selectText);
  EXPECT_NE(selectText->FSelection->FNodeType, ntAliasRef);
}

TEST_F(LinqColumnizerTest, GroupingKeyGetsAColumnInTheSourceAndInTheGroupingSelect) {
  // select group(T.A + 1 by ...) from (select T.A from T) order by T.A + 1
  TSqlTable* t = Table(u"T");
  auto* source = NewNode<TSqlSelect>(Nodes, Ref(t), t);
  // One node serves as both the grouping key and the order expression, which lets the test check
  // that each use of it is redirected.
  auto* key = NewNode<TSqlBinary>(Nodes, ntAdd, TNodeDataType::IntegerType(), Ref(t), Int(1));
  auto* grouping = NewNode<TSqlGrouping>(Nodes, TNodeDataType::ObjectType(), key, Ref(t));
  auto* select = NewNode<TSqlSelect>(Nodes, grouping, source);
  // The grouping refers to the select that selects it. That select can only be made from a
  // finished grouping, so the link is set afterwards.
  grouping->SetAlias(select);
  auto* order = NewNode<TSqlOrderExpression>(Nodes, TSqlOrderType::otAscending, key);
  select->FOrderBy.push_back(order);

  // The expected chain runs from the source outwards: T.A + 1 becomes column inner[0] of the
  // source, outer[0] of the grouping select refers to inner[0], and the key, the group-by list and
  // the ordering all read outer[0].
  Run(select);
  const auto& inner = source->Row()->Columns().List();
  const auto& outer = select->Row()->Columns().List();
  ASSERT_EQ(inner.size(), 1u);
  ASSERT_EQ(outer.size(), 1u);
  EXPECT_EQ(inner[0]->FExpression, key);
  EXPECT_EQ(inner[0]->FAlias, source);
  ASSERT_EQ(outer[0]->FExpression->FNodeType, ntColumnRef);
  EXPECT_EQ(static_cast<TSqlColumnRef*>(outer[0]->FExpression)->FColumn, inner[0]);
  EXPECT_EQ(outer[0]->FAlias, select);
  // The key, the group-by list and every other use read the outer column.
  ASSERT_EQ(grouping->FKey->FNodeType, ntColumnRef);
  EXPECT_EQ(static_cast<TSqlColumnRef*>(grouping->FKey)->FColumn, outer[0]);
  // The group-by list was empty before the run and gains the column itself, not a reference node
  // to it.
  ASSERT_EQ(select->FGroupBy.size(), 1u);
  EXPECT_EQ(select->FGroupBy[0], outer[0]);
  ASSERT_EQ(order->FExpression->FNodeType, ntColumnRef);
  EXPECT_EQ(static_cast<TSqlColumnRef*>(order->FExpression)->FColumn, outer[0]);
}

TEST_F(LinqColumnizerTest, UnionWhoseLeftSideIsNoSelectIsRefused) {
  auto sel = [&](const char16_t* n) {
    TSqlTable* t = Table(n);
    return NewNode<TSqlSelect>(Nodes, Ref(t), t);
  };
  // This union is valid by itself, since both its sides are selects. It becomes the illegal left
  // side of the outer one.
  auto* inner = NewNode<TSqlUnion>(Nodes, sel(u"A"), sel(u"B"), false);
  auto* outer = NewNode<TSqlUnion>(Nodes, inner, sel(u"C"), false);
  try {
    Run(outer);
    FAIL() << "no error";
  } catch (const ELINQException& e) {
    // Only the end of the message is compared, because other text may stand in front of it.
    const std::u16string m(e.Message().View());
    const std::u16string text = u"Illegal Union expression arguments";
    ASSERT_GE(m.size(), text.size());
    EXPECT_EQ(m.substr(m.size() - text.size()), text);
    // The first and the last occurrence coincide, so the text appears exactly once even if the
    // error passes through several levels on its way out.
    EXPECT_EQ(m.find(text), m.rfind(text));
  }
}

}  // namespace
}  // namespace Ferrin
