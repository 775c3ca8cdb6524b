// Tests of the member resolver: pass-through columns for references into
// inner aliases (RebindColumnRefs).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.MemberResolver.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "Sys.Variants.h"

namespace Ferrin {
namespace {

using enum TSqlNodeType;

// The end of an error text, and that it appears once.
void ExpectEndsWithOnce(const Sys::String& Message, const std::u16string& Text) {
  const std::u16string m(Message.View());
  // Stops the helper when the message is shorter than Text. The unsigned subtraction below would
  // otherwise wrap around and substr would throw out_of_range.
  ASSERT_GE(m.size(), Text.size()) << Message.ToUtf8();
  EXPECT_EQ(m.substr(m.size() - Text.size()), Text) << Message.ToUtf8();
  // The first and the last occurrence coincide only when the text is there once, so a text
  // appended again on the way up through nested calls fails here.
  EXPECT_EQ(m.find(Text), m.rfind(Text)) << Message.ToUtf8();
}

class LinqMemberResolverTest : public ::testing::Test {
 protected:
  // Both members are initialized before this body runs. Once the statement holds the list it also
  // frees the nodes, so the tests delete none of them.
  LinqMemberResolverTest() { Statement->SetNodeList(Nodes); }

  // A column is tied to its table twice: SetAlias gives it the owner that Chain prints, and the
  // row entry is what Ref looks up by index. The columns have no expression, which ends a chain at
  // the table.
  TSqlTable* Table(const char16_t* Name) {
    auto* t = NewNode<TSqlTable>(Nodes, nullptr, nullptr);
    t->SetName(Name);
    t->SetAliasName(Name);
    for (const char16_t* c : {u"A", u"B"}) {
      auto* col = NewNode<TSqlColumn>(Nodes, TNodeDataType::IntegerType(), Sys::String(c), nullptr, nullptr);
      col->SetAlias(t);
      t->Row()->Columns().Add(col);
    }
    return t;
  }
  // The row of a new select starts empty. The column counts in the tests rely on that: what is in
  // the row later was added by the test or by the resolver.
  TSqlSelect* Select(const char16_t* Name, TSqlExpression* Selection, TSqlNode* From) {
    auto* s = NewNode<TSqlSelect>(Nodes, Selection, From);
    s->SetAliasName(Name);
    return s;
  }
  // Index counts the alias's row, so for a table 0 is A and 1 is B. A select needs a column added
  // before it can be referred to.
  TSqlColumnRef* Ref(TSqlAlias* Alias, int Index = 0) {
    return NewNode<TSqlColumnRef>(Nodes, Alias->Row()->Columns().Items(Index));
  }
  TSqlConstant* Int(int V) { return NewNode<TSqlConstant>(Nodes, TNodeDataType::IntegerType(), Sys::Variant(V), false); }

  // The aliases a column reference reads through, outermost first:
  // "S2<S1<T" for a reference to a column of S2 over one of S1 over T.A.
  static std::u16string Chain(TSqlExpression* E) {
    std::u16string text;
    // The walk goes from a column to the expression that defines it. It ends at an expression of
    // another kind or at a table column, whose expression is null.
    while (E && E->FNodeType == ntColumnRef) {
      TSqlColumn* c = static_cast<TSqlColumnRef*>(E)->FColumn;
      if (!text.empty()) text += u"<";
      text += std::u16string(c->FAlias->FAliasName.View());
      E = c->FExpression;
    }
    return text;
  }

  Sys::Ref<ICompiledLinqStatement> Statement{Sys::Make<TCompiledLinqStatement>()};
  TDictionary* Nodes = new TDictionary();
};

// S2 reads from S1, which reads from T, and a reference to T.A is lifted towards S2. Without the
// target, S1 gains one column over T.A and the result refers to it. With the target, S2 gains one
// over that column as well, hence "S2<S1<T".
TEST_F(LinqMemberResolverTest, RebindPassesReferencesUpThroughEachSelect) {
  struct Case {
    bool IncludeTarget;
    bool InheritanceRoot;
    std::u16string Chain;
    size_t S1Columns, S2Columns;
  };
  const Case cases[] = {
      {false, false, u"S1<T", 1, 0},
      {true, false, u"S2<S1<T", 1, 1},
      // Below an inheritance root only the outermost alias takes a column.
      {true, true, u"S2<T", 0, 1},
      {false, true, u"T", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.IncludeTarget ? "include" : "exclude") + (c.InheritanceRoot ? " root" : ""));
    // Rebinding adds columns to the selects it passes, so each case builds its own nodes; reused
    // selects would carry counts over from the case before.
    TSqlTable* t = Table(u"T");
    // S1 selects T.B, so the column named A that is checked at the end stems from the rebound
    // reference and not from the selection.
    TSqlSelect* s1 = Select(u"S1", Ref(t, 1), t);
    s1->FInheritanceRoot = c.InheritanceRoot;
    TSqlSelect* s2 = Select(u"S2", Int(0), s1);
    TSqlColumnRef* ref = Ref(t);
    TSqlExpression* result = TSqlMemberResolver::RebindColumnRefs(Nodes, nullptr, c.IncludeTarget, ref, s2, s2);
    EXPECT_EQ(Chain(result), c.Chain);
    EXPECT_EQ(s1->Row()->Columns().Count(), static_cast<int>(c.S1Columns));
    EXPECT_EQ(s2->Row()->Columns().Count(), static_cast<int>(c.S2Columns));
    if (c.S1Columns) {
      EXPECT_EQ(s1->Row()->Columns().Items(0)->FName, u"A");
    }
  }
}

TEST_F(LinqMemberResolverTest, RebindReusesExposingColumnsAndCopiesCompoundNodes) {
  TSqlTable* t = Table(u"T");
  TSqlSelect* s1 = Select(u"S1", Ref(t), t);
  // S1 already exposes T.A twice, the second time inside an expression set.
  auto* plain = NewNode<TSqlColumn>(Nodes, Sys::String(u"X"), Ref(t));
  auto* set = NewNode<TSqlColumn>(Nodes, Sys::String(u"Y"),
                                  NewNode<TSqlExprSet>(Nodes, TNodeDataType::IntegerType(),
                                                       std::vector<TSqlExpression*>{Ref(t, 1), Ref(t)}));
  for (TSqlColumn* c : {plain, set}) {
    c->SetAlias(s1);
    s1->Row()->Columns().Add(c);
  }
  // Both X and Y expose T.A, and the later one is expected, although the reference is the second
  // item of its set.
  EXPECT_EQ(TSqlMemberResolver::FindAliasColumn(s1, Ref(t)), set);
  // This reference goes to X itself. No column of S1 is defined by X, so the lookup finds nothing.
  EXPECT_EQ(TSqlMemberResolver::FindAliasColumn(s1, Ref(s1)), nullptr);

  TSqlSelect* s2 = Select(u"S2", Int(0), s1);
  TSqlColumnRef* inner = Ref(t);
  auto* sum = NewNode<TSqlBinary>(Nodes, ntAdd, TNodeDataType::IntegerType(), inner, Int(1));
  auto* result = TSqlMemberResolver::RebindColumnRefs(Nodes, nullptr, false, sum, s2, s2);
  ASSERT_NE(result, sum);
  ASSERT_EQ(result->FNodeType, ntAdd);
  auto* left = static_cast<TSqlBinary*>(result)->Left();
  ASSERT_EQ(left->FNodeType, ntColumnRef);
  EXPECT_EQ(static_cast<TSqlColumnRef*>(left)->FColumn, set);
  // Still just X and Y: the rebound reference uses Y and no third column is added.
  EXPECT_EQ(s1->Row()->Columns().Count(), 2);
  // The original still reads T.A.
  EXPECT_EQ(sum->Left(), inner);

  // Nothing outside the target: the node itself.
  TSqlColumnRef* own = Ref(s1);
  EXPECT_EQ(TSqlMemberResolver::RebindColumnRefs(Nodes, nullptr, false, own, s1, s2), own);
}

// T lies in the left branch, so the way from O down to T.A leads through the union. The resolver
// is expected to raise an error there instead of adding a column.
TEST_F(LinqMemberResolverTest, RebindThroughAUnionIsRefused) {
  TSqlTable *t = Table(u"T"), *u = Table(u"U");
  TSqlSelect* left = Select(u"L", Ref(t), t);
  auto* both = NewNode<TSqlUnion>(Nodes, left, Select(u"R", Ref(u), u), false);
  TSqlSelect* outer = Select(u"O", Int(0), both);
  try {
    TSqlMemberResolver::RebindColumnRefs(Nodes, nullptr, false, Ref(t), outer, outer);
    // FAIL records the failure and returns without throwing, so the handler below sees exceptions
    // of the resolver alone.
    FAIL() << "no error";
  } catch (const ELINQException& e) {
    ExpectEndsWithOnce(e.Message(), u"CurIndexSelect is a Union");
  }
}

}  // namespace
}  // namespace Ferrin
