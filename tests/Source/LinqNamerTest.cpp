// Tests of the finishing passes: alias names t1, t2 ... across joins and
// sub-selects, column names unique within their row, and constants lifted
// into parameters p0, p1 ... with the statement's parameter list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ferrin.Dictionary.h"
#include "Ferrin.Linq.ExpressionVisitor.h"
#include "Ferrin.Linq.Namer.h"
#include "Ferrin.Params.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "Sys.Variants.h"

namespace Ferrin {
namespace {

using enum TSqlNodeType;

// A dialect that takes every type but Boolean as a parameter.
class TNoBooleanParams : public IQueryParameterTypes {
 public:
  bool ProviderTypeCanBeParameter(DataTypeCode DBType) override { return DBType != DataTypes::Boolean; }
};

class LinqNamerTest : public ::testing::Test {
 protected:
  LinqNamerTest() { Statement->SetNodeList(Nodes); }

  // The table gets no alias name here, so a name found later in the scope was given by the namer.
  TSqlTable* Table(const char16_t* Name) {
    auto* t = NewNode<TSqlTable>(Nodes, nullptr, nullptr);
    t->SetName(Name);
    AddColumn(t, u"A");
    return t;
  }
  // The column is declared Integer whatever Expr is. The result description test depends on this:
  // its text column is an Integer column over a string constant, yet WideString is expected, so
  // the type has to come from the expression.
  TSqlColumn* AddColumn(TSqlAlias* Alias, const char16_t* Name, TSqlExpression* Expr = nullptr) {
    auto* c = NewNode<TSqlColumn>(Nodes, TNodeDataType::IntegerType(), Sys::String(Name), nullptr, Expr);
    c->SetAlias(Alias);
    Alias->Row()->Columns().Add(c);
    return c;
  }
  TSqlColumnRef* Ref(TSqlAlias* Alias) { return NewNode<TSqlColumnRef>(Nodes, Alias->Row()->Columns().Items(0)); }
  TSqlConstant* Const(const TNodeDataType& Type, const Sys::Variant& V) {
    return NewNode<TSqlConstant>(Nodes, Type, V, false);
  }
  Sys::String NameOf(TSqlScope* Scope, TSqlAlias* Alias) {
    return Scope->FAliasNames->ContainsKey(Alias) ? Scope->FAliasNames->Items(Alias) : Sys::String(u"<none>");
  }

  Sys::Ref<ICompiledLinqStatement> Statement{Sys::Make<TCompiledLinqStatement>()};
  TDictionary* Nodes = new TDictionary();
};

// Numbers run on into the sub-select instead of starting again: the join gives t1 and t2 from left
// to right, and the table under exists becomes t3.
TEST_F(LinqNamerTest, AliasesAreNumberedAcrossJoinsAndSubSelects) {
  // select from T1 join T2 where exists (select from T3)
  TSqlTable *t1 = Table(u"T1"), *t2 = Table(u"T2"), *t3 = Table(u"T3");
  auto* join = NewNode<TSqlJoin>(Nodes, jtInner, t1, t2,
                                 NewNode<TSqlBinary>(Nodes, ntEQ, TNodeDataType::BooleanType(), Ref(t1), Ref(t2)));
  auto* inner = NewNode<TSqlSelect>(Nodes, Ref(t3), t3);
  auto* outer = NewNode<TSqlSelect>(Nodes, Ref(t1), join);
  outer->SetWhere(NewNode<TSqlSubSelect>(Nodes, ntExists, TNodeDataType::BooleanType(), inner));
  outer->SetTreeNodeList(Nodes);

  // Process returns a new root, a scope with the select as its child. The names are kept in the
  // scope's own map, keyed by alias.
  auto* scope = dynamic_cast<TSqlScope*>(TSqlNamer::Process(outer, nullptr));
  ASSERT_NE(scope, nullptr);
  EXPECT_EQ(scope->FChild, outer);
  EXPECT_EQ(scope->TreeNodeList(), Nodes);
  // Neither this select nor the one under exists is named, and neither uses up a number, which is
  // why T3 can be t3.
  EXPECT_EQ(NameOf(scope, outer), u"<none>");
  EXPECT_EQ(NameOf(scope, t1), u"t1");
  EXPECT_EQ(NameOf(scope, t2), u"t2");
  EXPECT_EQ(NameOf(scope, inner), u"<none>");
  EXPECT_EQ(NameOf(scope, t3), u"t3");
}

TEST_F(LinqNamerTest, ColumnNamesAreUniqueWithinTheirRow) {
  TSqlTable* t = Table(u"T");
  auto* inner = NewNode<TSqlSelect>(Nodes, Ref(t), t);
  // The sub-select as source puts the inner select one level below the result row, so both naming
  // rules can be checked in one run.
  auto* outer = NewNode<TSqlSelect>(Nodes, Ref(t), NewNode<TSqlSubSelect>(Nodes, ntScalarSubSelect,
                                                                            TNodeDataType::IntegerType(), inner));
  outer->SetTreeNodeList(Nodes);
  const std::vector<const char16_t*> given = {u"Name", u"Name", u"", u"name", u"DUMMY"};
  std::vector<TSqlColumn*> top, low;
  for (const char16_t* n : given) {
    top.push_back(AddColumn(outer, n, Ref(t)));
    low.push_back(AddColumn(inner, n, Ref(t)));
  }
  // Sets an alias name beforehand, so that the check for empty alias names below sees one being
  // removed and not just a default.
  low[0]->SetAliasName(u"Gone");
  TSqlNamer::Process(outer, nullptr);

  // "name" meets Name and Name1 before it: case does not count.
  // The result row names through alias names; an inner row renames its
  // columns and drops their alias names. "DUMMY" takes the name given out.
  const std::vector<const char16_t*> topAlias = {u"Name", u"Name1", u"C1", u"name2", u"C2"};
  // The empty name and "DUMMY" draw on the same counter: the third column becomes C1 and the fifth
  // C2. The lower row gets the same names as the top row, since uniqueness is counted for each row
  // on its own.
  const std::vector<const char16_t*> lowName = {u"Name", u"Name1", u"C1", u"name2", u"C2"};
  for (size_t i = 0; i < given.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(top[i]->FAliasName, topAlias[i]);
    EXPECT_EQ(top[i]->FOrdinal, static_cast<int32_t>(i));
    EXPECT_EQ(low[i]->FName, lowName[i]);
    EXPECT_TRUE(low[i]->FAliasName.IsEmpty());
    EXPECT_EQ(low[i]->FOrdinal, static_cast<int32_t>(i));
  }
  // A result column keeps its given name in FName beside the unique alias name. "DUMMY" is the
  // exception, replaced by C2 in both.
  EXPECT_EQ(top[0]->FName, u"Name");
  EXPECT_EQ(top[4]->FName, u"C2");
}

// The dialect's default measures: length 10, scale 2.
class TDefaultMeasures : public ILinqMeasureHooks {
 public:
  // Answers 10 and 2 for any type, so these numbers in a description show that the dialect was
  // asked.
  void GetProviderTypeDefaultMeasures(DataTypeCode, int32_t& Length, int32_t& Scale) override {
    Length = 10;
    Scale = 2;
  }
};

TEST_F(LinqNamerTest, ResultColumnsAreDescribedInResultOrder) {
  TSqlTable* t = Table(u"T");
  auto* select = NewNode<TSqlSelect>(Nodes, Ref(t), t);
  select->SetTreeNodeList(Nodes);
  auto str = [&](const char16_t* v) { return Const(TNodeDataType::StringType(), Sys::Variant(v)); };
  auto bin = [&](TSqlNodeType k, const TNodeDataType& type, TSqlExpression* l, TSqlExpression* r) {
    return NewNode<TSqlBinary>(Nodes, k, type, l, r);
  };
  // The row holds them last first; the selection reads them in order.
  TSqlColumn* arith = AddColumn(select, u"", bin(ntAdd, TNodeDataType::IntegerType(), Ref(t), Ref(t)));
  TSqlColumn* concat = AddColumn(select, u"S", bin(ntConcat, TNodeDataType::StringType(), str(u"ab"),
                                                   Const(TNodeDataType::IntegerType(), Sys::Variant(5))));
  TSqlColumn* cmp = AddColumn(select, u"Name", bin(ntGT, TNodeDataType::BooleanType(), str(u"x"), str(u"yz")));
  // Added last but selected first. It therefore keeps "Name", and the comparison, which precedes
  // it in the row, becomes "Name1": names are made unique in result order.
  TSqlColumn* text = AddColumn(select, u"Name", str(u"abc"));
  std::vector<TSqlExpression*> refs;
  for (TSqlColumn* c : {text, cmp, concat, arith}) refs.push_back(NewNode<TSqlColumnRef>(Nodes, c));
  // The columns have to exist before this set can refer to them. The order of the references is
  // the order of the result.
  select->SetSelection(NewNode<TSqlExprSet>(Nodes, TNodeDataType::ObjectType(), refs));

  TDefaultMeasures defaults;
  TMetaAttributeDescs descs;
  // Fills the descriptions and also changes the select: its row is brought into result order and
  // renumbered, as the loop below checks.
  TSqlMetaDataDetector::Process(select, &defaults, descs);

  struct Expected {
    // RealName is the name before it was made unique: "Name" where Name is "Name1", and empty
    // where the column had no name and was given "C1".
    const char16_t *Name, *RealName;
    DataTypeCode Type;
    int32_t Length, Scale;
  };
  const std::vector<Expected> expected = {
      {u"Name", u"Name", DataTypes::WideString, 3, NotGiven},  // the constant's length
      {u"Name1", u"Name", DataTypes::Boolean, NotGiven, NotGiven},
      {u"S", u"S", DataTypes::WideString, NotGiven, NotGiven},  // one length unknown: the sum too
      {u"C1", u"", DataTypes::Integer, 10, 2},                  // arithmetic: the dialect's defaults
  };
  // Stops here on a wrong count, before the loop indexes past the end of the descriptions.
  ASSERT_EQ(descs.size(), expected.size());
  const std::vector<TSqlColumn*> order = {text, cmp, concat, arith};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(descs[i].Name, expected[i].Name);
    EXPECT_EQ(descs[i].AliasName, expected[i].Name);
    EXPECT_EQ(descs[i].RealName, expected[i].RealName);
    EXPECT_EQ(descs[i].DataType, expected[i].Type);
    EXPECT_EQ(descs[i].Lenght, expected[i].Length);
    EXPECT_EQ(descs[i].Scale, expected[i].Scale);
    // Row order follows result order; the table's column A stays behind.
    EXPECT_EQ(select->Row()->Columns().Items(static_cast<int>(i)), order[i]);
    EXPECT_EQ(order[i]->FOrdinal, static_cast<int32_t>(i));
  }
}

TEST_F(LinqNamerTest, ConstantsBecomeNumberedParameters) {
  TSqlTable* t = Table(u"T");
  auto* select = NewNode<TSqlSelect>(Nodes, Ref(t), t);
  select->SetTreeNodeList(Nodes);
  TSqlConstant* five = Const(TNodeDataType::IntegerType(), Sys::Variant(5));
  // The where is visited before the row's columns, so 5 becomes p0, while "abc" and the user's "*"
  // follow as p1 and p2.
  select->SetWhere(NewNode<TSqlBinary>(Nodes, ntEQ, TNodeDataType::BooleanType(), Ref(t), five));
  struct Kept {
    const char* What;
    TSqlConstant* Constant;
  };
  TSqlConstant* marker = Const(TNodeDataType::StringType(), Sys::Variant(u"*"));
  // This flag is all that tells the marker from the user's text "*" added below: the marker stays
  // a constant and the text becomes a parameter.
  marker->FAllMarker = true;
  const std::vector<Kept> kept = {
      {"select-all marker", marker},
      {"null", Const(TNodeDataType::IntegerType(), Sys::Variant())},
      {"refused type", Const(TNodeDataType::BooleanType(), Sys::Variant(true))},
  };
  std::vector<TSqlColumn*> keptColumns;
  for (const Kept& k : kept) keptColumns.push_back(AddColumn(select, u"K", k.Constant));
  TSqlColumn* text = AddColumn(select, u"S", Const(TNodeDataType::StringType(), Sys::Variant(u"abc")));
  // A user's text "*" is a value like any other.
  TSqlColumn* star = AddColumn(select, u"S", Const(TNodeDataType::StringType(), Sys::Variant(u"*")));

  TNoBooleanParams types;
  TFRParams params;
  // The same select comes back, because constants are replaced in place under their parents and
  // the root is not rebuilt.
  EXPECT_EQ(TSqlParameterizer::Parameterize(select, &types, &params), select);

  for (size_t i = 0; i < kept.size(); ++i) {
    SCOPED_TRACE(kept[i].What);
    // Compares pointers: the very constant has to remain, not an equal copy of it.
    EXPECT_EQ(keptColumns[i]->FExpression, kept[i].Constant);
  }
  // The cast gives null if the constant was not replaced, so the assertion below fails cleanly
  // instead of reading a node of the wrong kind.
  auto* p0 = dynamic_cast<TSqlParameterNode*>(static_cast<TSqlBinary*>(select->FWhere)->Right());
  auto* p1 = dynamic_cast<TSqlParameterNode*>(text->FExpression);
  ASSERT_TRUE(p0 && p1);
  EXPECT_EQ(p0->FName, u"p0");
  EXPECT_EQ(p0->FNodeDataType, DataTypes::Integer);
  EXPECT_EQ(p1->FName, u"p1");
  // The length is that of the value: "abc" has three characters.
  EXPECT_EQ(p1->FLength, 3);
  auto* p2 = dynamic_cast<TSqlParameterNode*>(star->FExpression);
  ASSERT_TRUE(p2);
  EXPECT_EQ(p2->FName, u"p2");
  // Three parameters for six constants: the marker, the null and the refused Boolean neither enter
  // the list nor use up a number.
  ASSERT_EQ(params.Count(), 3);
  EXPECT_EQ(params.Items(0)->Name(), u"p0");
  EXPECT_EQ(params.Items(0)->ParamType(), Data::TParamType::ptInput);
  EXPECT_EQ(params.Items(0)->DataType(), DataTypes::Integer);
  EXPECT_EQ(params.Items(0)->Value()->ToString(), u"5");
  EXPECT_EQ(params.Items(1)->Name(), u"p1");
  EXPECT_EQ(params.Items(1)->Value()->ToString(), u"abc");
  EXPECT_EQ(params.Items(2)->Value()->ToString(), u"*");
}

}  // namespace
}  // namespace Ferrin
