// Tests of the Boolean rewrite: conditions in value position become CASE
// expressions, values in condition position become comparisons with True,
// and node kinds the rewrite does not know are refused with their ordinal.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Booleanizer.h"
#include "Ferrin.Linq.Utils.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"

namespace Ferrin {
namespace {

using enum TSqlNodeType;

// The compiler as the pass sees it: only the node factory is used.
class TBoolCompiler : public ILinqCompilerHooks {
 public:
  // The dictionary made in the member initializer goes to both the statement and the factory, so
  // nodes the test builds and nodes the pass adds through SqlFactory() end up in the same list.
  TBoolCompiler() {
    Statement->SetNodeList(Nodes);
    Factory.SetNodeList(Nodes);
  }
  TSqlFactory* SqlFactory() override { return &Factory; }
  Sys::String ProviderGetSQLType(TMetaAttribute*) override { return {}; }
  // Answers true and leaves the out parameter unset, so a test cannot rely on a result type from
  // here.
  bool ProviderCheckBinaryOperands(TSqlNodeType, DataTypeCode, DataTypeCode, DataTypeCode&) override {
    return true;
  }
  // Members are destroyed in reverse order, so Factory goes before Statement, which was handed the
  // node dictionary. Keep Statement declared first.
  Sys::Ref<ICompiledLinqStatement> Statement{Sys::Make<TCompiledLinqStatement>()};
  TDictionary* Nodes = new TDictionary();
  TSqlFactory Factory{this};
};

// select from 'T' (columns Price: integer, Flag: Boolean)
class LinqBooleanizerTest : public ::testing::Test {
 protected:
  // The select returns a reference to Price and reads from Table. It is made the root of the tree
  // by giving it the node list, which the first test expects to find on it again after the
  // rewrite.
  LinqBooleanizerTest() {
    Table = NewNode<TSqlTable>(Nodes(), nullptr, nullptr);
    Table->SetName(u"T");
    Price = AddColumn(Table, u"Price", TNodeDataType::IntegerType());
    Flag = AddColumn(Table, u"Flag", TNodeDataType::BooleanType());
    Select = NewNode<TSqlSelect>(Nodes(), Ref(Price), Table);
    Select->SetTreeNodeList(Nodes());
  }
  TDictionary* Nodes() { return C.Nodes; }
  // Takes the alias base type, so the same helper adds source columns to Table and result columns
  // to Select. The caller sets an expression afterwards where one is needed.
  TSqlColumn* AddColumn(TSqlAlias* Alias, const char16_t* Name, const TNodeDataType& Type) {
    auto* c = NewNode<TSqlColumn>(Nodes(), Type, Sys::String(Name), nullptr, nullptr);
    c->SetAlias(Alias);
    Alias->Row()->Columns().Add(c);
    return c;
  }
  TSqlColumnRef* Ref(TSqlColumn* c) { return NewNode<TSqlColumnRef>(Nodes(), c); }
  TSqlExpression* Bin(TSqlNodeType k, TSqlExpression* l, TSqlExpression* r) {
    return NewNode<TSqlBinary>(Nodes(), k, TNodeDataType::BooleanType(), l, r);
  }
  TSqlExpression* Not(TSqlExpression* e) {
    return NewNode<TSqlUnary>(Nodes(), ntNot, TNodeDataType::BooleanType(), e);
  }
  TSqlConstant* Int(int v) { return NewNode<TSqlConstant>(Nodes(), TNodeDataType::IntegerType(), Sys::Variant(v), false); }
  // The pass changes the tree in place, so a test may set another condition on Select and run
  // again.
  TSqlNode* Run() { return TSqlBooleanizer::Rationalize(Select, &C); }

  // Flag = True, the form a bare Boolean value takes as a condition.
  static void ExpectFlagIsTrue(const TSqlExpression* e, const TSqlColumn* Flag) {
    // The ASSERT macros leave only this helper, not the calling test. They come before each
    // static_cast, so that a wrong node kind is reported instead of being read as the wrong type.
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->FNodeType, ntEQ);
    auto* b = static_cast<const TSqlBinary*>(e);
    ASSERT_EQ(b->Left()->FNodeType, ntColumnRef);
    EXPECT_EQ(static_cast<const TSqlColumnRef*>(b->Left())->FColumn, Flag);
    ASSERT_EQ(b->Right()->FNodeType, ntConstant);
    auto* k = static_cast<const TSqlConstant*>(b->Right());
    EXPECT_EQ(k->FNodeDataType, DataTypes::Boolean);
    EXPECT_TRUE(k->Value()->AsVariant().AsBoolean());
  }

  TBoolCompiler C;
  TSqlTable* Table;
  TSqlColumn *Price, *Flag;
  TSqlSelect* Select;
};

TEST_F(LinqBooleanizerTest, ConditionInARowColumnBecomesACase) {
  auto* gt = Bin(ntGT, Ref(Price), Int(10));
  auto* col = AddColumn(Select, u"C", TNodeDataType::BooleanType());
  col->SetExpression(gt);
  // A plain value in the row stays as it is.
  auto* plain = AddColumn(Select, u"P", TNodeDataType::IntegerType());
  // The pointer is kept to check by identity that the pass neither replaced nor wrapped the value.
  TSqlExpression* price = Ref(Price);
  plain->SetExpression(price);

  EXPECT_EQ(Run(), Select);
  EXPECT_EQ(Select->TreeNodeList(), Nodes());
  EXPECT_EQ(plain->FExpression, price);
  ASSERT_EQ(col->FExpression->FNodeType, ntSimpleCase);
  auto* cs = static_cast<TSqlCase*>(col->FExpression);
  // The case has no expression to match against, so each branch carries a condition of its own.
  // The first branch holds the original comparison node and gives True; the second has no
  // condition, which makes it the else branch, and gives False.
  EXPECT_EQ(cs->FExpression, nullptr);
  ASSERT_EQ(cs->FWhens.size(), 2u);
  EXPECT_EQ(cs->FWhens[0]->FMatchExpression, gt);
  EXPECT_TRUE(static_cast<TSqlConstant*>(cs->FWhens[0]->FValueExpression)->Value()->AsVariant().AsBoolean());
  EXPECT_EQ(cs->FWhens[1]->FMatchExpression, nullptr);
  EXPECT_FALSE(static_cast<TSqlConstant*>(cs->FWhens[1]->FValueExpression)->Value()->AsVariant().AsBoolean());
}

TEST_F(LinqBooleanizerTest, ValuesInConditionPositionCompareWithTrue) {
  // where Flag
  Select->SetWhere(Ref(Flag));
  Run();
  ExpectFlagIsTrue(Select->FWhere, Flag);

  // where Price > 1 AND Flag: only the bare value changes.
  auto* gt = Bin(ntGT, Ref(Price), Int(1));
  // The comparison is a condition already and must keep its identity, while the bare Flag next to
  // it is wrapped. The pass therefore has to go into both operands of AND.
  auto* and_ = Bin(ntAnd, gt, Ref(Flag));
  Select->SetWhere(and_);
  Run();
  ASSERT_EQ(Select->FWhere, and_);
  EXPECT_EQ(static_cast<TSqlBinary*>(and_)->Left(), gt);
  ExpectFlagIsTrue(static_cast<TSqlBinary*>(and_)->Right(), Flag);

  // where NOT Flag
  auto* n = Not(Ref(Flag));
  Select->SetWhere(n);
  Run();
  ASSERT_EQ(Select->FWhere, n);
  ExpectFlagIsTrue(static_cast<TSqlUnary*>(n)->Operand(), Flag);

  // a join condition, and no where at all
  auto* other = NewNode<TSqlTable>(Nodes(), nullptr, nullptr);
  // The join's condition is a bare Flag again. With the where cleared, the pass must still reach
  // the condition through the from clause and must not invent a where.
  auto* join = NewNode<TSqlJoin>(Nodes(), jtInner, Table, other, Ref(Flag));
  Select->SetFrom(join);
  Select->SetWhere(nullptr);
  Run();
  EXPECT_EQ(Select->FWhere, nullptr);
  ExpectFlagIsTrue(join->FCondition, Flag);
}

TEST_F(LinqBooleanizerTest, UnknownKindIsRefusedWithItsOrdinal) {
  // The unknown node sits under a result column, so the pass has to walk down the row to meet it.
  auto* treat = NewNode<TSqlUnary>(Nodes(), ntTreat, TNodeDataType::IntegerType(), Ref(Price));
  auto* col = AddColumn(Select, u"C", TNodeDataType::IntegerType());
  col->SetExpression(treat);
  try {
    Run();
    FAIL() << "no error";
  } catch (const ELINQException& e) {
    const std::u16string m(e.Message().View());
    // The number is written out, so this text must change when the ordinal of ntTreat does.
    const std::u16string tail = u"Invalid node type\r\n{ 91 }";
    // Without this check a shorter message would make the unsigned subtraction below wrap around,
    // and substr would throw.
    ASSERT_GE(m.size(), tail.size());
    EXPECT_EQ(m.substr(m.size() - tail.size()), tail) << Sys::String(m).ToUtf8();
    // The first and last places found are the same only if the text occurs once, so the error is
    // not wrapped again on its way up the tree.
    EXPECT_EQ(m.find(u"Invalid node type"), m.rfind(u"Invalid node type"));
  }
}

}  // namespace
}  // namespace Ferrin
