// Tests of the node factory and the translator: the types of binary and
// unary nodes and their refusals, and the default query of each kind of
// meta type: plain with links, table-per-type with its joins and
// table-per-hierarchy with its discriminator condition.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Trees.h"
#include "Ferrin.Linq.Utils.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "SchemaModel.h"

namespace Ferrin {
namespace {

using SchemaModel::TAttr;
using SchemaModel::TRowType;
using SchemaModel::TSchemaModel;
using SchemaModel::TypeOf;
using enum TSqlNodeType;

// The compiler as the factory sees it: the base dialect's operand check,
// counting how often it is asked.
class TTestCompiler : public ILinqCompilerHooks {
 public:
  // The node list has to be set before a test makes its first node, so it is done here and not
  // left to the fixture. Nodes is declared above Factory and already exists at this point.
  TTestCompiler() { Factory.SetNodeList(Nodes); }
  TSqlFactory* SqlFactory() override { return &Factory; }
  Sys::String ProviderGetSQLType(TMetaAttribute* MetaAttribute) override { return Dialect->GetSQLType(MetaAttribute); }
  // Forwards to the dialect and counts the call. A test can then prove that the factory settled a
  // type by itself, because the count stays where it was.
  bool ProviderCheckBinaryOperands(TSqlNodeType BinaryType, DataTypeCode LeftType, DataTypeCode RightType,
                                   DataTypeCode& ResultType) override {
    ++Checks;
    return Dialect->CheckBinaryOperands(BinaryType, LeftType, RightType, ResultType);
  }

  // The statement frees every node made for it.
  Sys::Ref<ICompiledLinqStatement> Statement{Sys::Make<TCompiledLinqStatement>()};
  // A raw pointer that this class does not delete. Attach hands it to Statement, which is declared
  // first and therefore destroyed last, after Translator, Factory and Dialect.
  TDictionary* Nodes = new TDictionary();
  // Members are built in declaration order, so Factory and Translator receive this while Dialect
  // and Checks do not exist yet. Their constructors may keep the pointer but must not call the
  // Provider methods.
  TSqlFactory Factory{this};
  TSqlTranslator Translator{this};
  std::unique_ptr<TSQLDialect> Dialect{Sys::Make<TSQLDialect>()};
  int Checks = 0;

  void Attach() { Statement->SetNodeList(Nodes); }
};

// GoogleTest builds a new fixture for each test, so Checks starts at 0 and nodes are not shared
// between tests. A model held by a test body is gone before C is destroyed, so freeing the nodes
// must not need the meta data.
class LinqUtilsTest : public ::testing::Test {
 protected:
  LinqUtilsTest() { C.Attach(); }

  // The attribute names bound by a new-object selection, in order.
  static std::vector<std::u16string> Bound(const TSqlSelect* Select) {
    // The cast below is unchecked: the selection must be a TSqlNew, as in a default query. The
    // select of a projection, whose selection is a column reference, must not be passed here.
    std::vector<std::u16string> names;
    for (const TSqlMemberAssign* m : static_cast<TSqlNew*>(Select->FSelection)->FMembers)
      names.emplace_back(m->FMetaDataMember->Name().View());
    return names;
  }
  // Takes the common base of tables and selects, so the columns a select exposes can be compared
  // directly with those of the table it reads. FName holds the column name, such as EMPNO, not the
  // attribute name.
  static std::vector<std::u16string> Columns(const TSqlAlias* Alias) {
    std::vector<std::u16string> names;
    for (const TSqlColumn* c : Alias->FRow->FColumns.List()) names.emplace_back(c->FName.View());
    return names;
  }
  // Makes a new table node on every call, so two members of the same type come from two different
  // aliases. That is enough for checks on types, which do not look at the row source.
  TSqlMember* MemberOf(TMetaAttribute* A) {
    auto* table = C.Factory.Table(A->MetaType()->MetaTable(), A->MetaType());
    return C.Factory.Member(table->GetAliasRef(), A, nullptr);
  }
  // Catches E and what derives from it; another exception leaves the helper and fails the test. If
  // nothing is thrown, the marker text comes back and shows up in the failed comparison. The
  // message is copied because the exception dies with its handler.
  template <class E>
  static std::u16string MessageOf(const std::function<void()>& F) {
    try {
      F();
    } catch (const E& e) {
      return std::u16string(e.Message().View());
    }
    return u"<no exception>";
  }

  TTestCompiler C;
};

TEST_F(LinqUtilsTest, BinaryTypesAndRefusals) {
  std::unique_ptr<TSchemaModel> owned{Sys::Make<TSchemaModel>(SchemaModel::pDemo)};
  TSchemaModel& model = *owned;
  TSqlFactory& f = C.Factory;
  auto* text = f.ValueFromObject(Sys::Variant(Sys::String(u"x")));
  auto* one = f.ValueFromObject(Sys::Variant(1));

  // Two text operands make a concatenation without asking the dialect.
  TSqlBinary* concat = f.Binary(ntAdd, MemberOf(model.Dept->A(u"Dname")), text);
  // The caller asked for ntAdd; the factory replaced the node type after seeing text on both
  // sides.
  EXPECT_EQ(concat->FNodeType, ntConcat);
  // Dname is String and the constant is WideString, and the wider of the two becomes the type of
  // the result.
  EXPECT_EQ(concat->GetNodeDataType(), DataTypes::WideString);
  // A member compared with an untyped null: Boolean, unchecked.
  auto* null = f.Value(TNodeDataType::UnknownType(), Sys::Variant::Null(), false);
  EXPECT_EQ(f.Binary(ntEQ, MemberOf(model.Emp->A(u"Sal")), null)->GetNodeDataType(), DataTypes::Boolean);
  // Covers both the concatenation and the null comparison above, so it must stay ahead of the
  // first operation that reaches the dialect.
  EXPECT_EQ(C.Checks, 0);
  // Otherwise the dialect decides the type.
  EXPECT_EQ(f.Binary(ntAdd, MemberOf(model.Emp->A(u"Empno")), one)->GetNodeDataType(), DataTypes::Integer);
  EXPECT_EQ(C.Checks, 1);
  // AND accumulates only when both sides are given.
  TSqlBinary* eq = f.Binary(ntEQ, one, one);
  EXPECT_EQ(f.AndAccumulate(nullptr, eq), eq);
  EXPECT_EQ(f.AndAccumulate(eq, nullptr), eq);
  // The same node serves as both operands, which is enough here because just the type of the new
  // node is examined.
  EXPECT_EQ(f.AndAccumulate(eq, eq)->FNodeType, ntAnd);

  // One text operand is not enough for a concatenation. Integer with WideString is refused, and
  // the message names the types from left to right.
  EXPECT_EQ(MessageOf<ELINQException>([&] { f.Binary(ntAdd, MemberOf(model.Emp->A(u"Empno")), text); }),
            u"[TSqlFactory]\r\n\r\nIncompatible argument types for the operation\r\n[Integer] and [WideString]");
  // Both operands are valid integers, so it is the node type that is refused. The message shows
  // its number, so renumbering TSqlNodeType changes this text and the ones expected for ntAdd in
  // the next test.
  EXPECT_EQ(MessageOf<ELINQException>([&] { f.Binary(ntLike, one, one); }),
            u"[TSqlFactory]\r\n\r\nInvalid node type\r\n{ 46 }");
}

TEST_F(LinqUtilsTest, UnaryDefaultAndValueTypes) {
  std::unique_ptr<TSchemaModel> owned{Sys::Make<TSchemaModel>(SchemaModel::pDemo)};
  TSchemaModel& model = *owned;
  TSqlFactory& f = C.Factory;
  auto* real = f.ValueFromObject(Sys::Variant(1.5));
  struct Case {
    TSqlNodeType Kind;
    // Serves to tell Boolean from the rest: ntNot and ntIsNull must be predicates, while ntNegate
    // with Double and ntLength with Integer must not.
    DataTypeCode Type;
  };
  for (const Case& c : {Case{ntNot, DataTypes::Boolean}, Case{ntIsNull, DataTypes::Boolean},
                        Case{ntNegate, DataTypes::Double}, Case{ntLength, DataTypes::Integer}}) {
    SCOPED_TRACE(static_cast<int>(c.Kind));
    EXPECT_EQ(TSqlNodeTypeOperators::IsPredicateBinaryOperator(c.Kind), c.Type == DataTypes::Boolean);
  }
  // A count without operand keeps the type chosen here.
  EXPECT_EQ(f.Unary(ntLongCount, nullptr)->GetNodeDataType(), DataTypes::Int64);
  // A kind outside the supported set throws instead of returning false, so callers cannot use this
  // function as a general test on arbitrary nodes.
  EXPECT_EQ(MessageOf<ELINQException>([&] { TSqlNodeTypeOperators::IsPredicateBinaryOperator(ntAdd); }),
            u"[TSqlNodeTypeOperators]\r\n\r\nInvalid node type\r\n{ 0 }");
  // The operand is a valid Double. The text carries the name of TSqlNodeTypeOperators and not of
  // the factory, which shows where Unary has its node type checked.
  EXPECT_EQ(MessageOf<ELINQException>([&] { f.Unary(ntAdd, real); }),
            u"[TSqlNodeTypeOperators]\r\n\r\nInvalid node type\r\n{ 0 }");

  // An attribute's type carries its server type; a link is an object of its target.
  TNodeDataType name = f.Default(model.Dept->A(u"Dname"));
  EXPECT_EQ(name, DataTypes::String);
  // The factory knows no server types itself; it gets this one through ProviderGetSQLType, which
  // the test compiler answers from the same dialect.
  EXPECT_EQ(name.FProviderType, C.Dialect->GetSQLType(model.Dept->A(u"Dname")));
  EXPECT_EQ(f.Default(model.Emp->MetaReferences()->GetItem(0)).FMetaType, model.Dept);
  EXPECT_EQ(MessageOf<ELINQException>([&] { f.Default(nullptr); }), u"[TSqlFactory]\r\n\r\nMember is nill");
  // The value 1 is fine; the Unknown type asked for is what gets refused. Value, in contrast,
  // accepts that type for the untyped null of the previous test.
  EXPECT_EQ(MessageOf<ELINQException>([&] { f.ValueFromObject(Sys::Variant(1), TNodeDataType::UnknownType(), false); }),
            u"[TSqlFactory]\r\n\r\nCannot retrieve value from a node of the Unknown type");
  EXPECT_EQ(f.TypedLiteralNull(TNodeDataType::IntegerType())->GetNodeDataType(), DataTypes::Integer);
  EXPECT_TRUE(TSqlNodeTypeOperators::IsClientAidedExpression(f.New(model.Dept, {}, {})));
  EXPECT_FALSE(TSqlNodeTypeOperators::IsClientAidedExpression(real));
}

// A plain type: one column per attribute, a binding for each, and each link
// bound with the selection's key expressions.
TEST_F(LinqUtilsTest, DefaultQueryOfAPlainTypeBindsAttributesAndLinks) {
  std::unique_ptr<TSchemaModel> owned{Sys::Make<TSchemaModel>(SchemaModel::pDemo)};
  TSchemaModel& model = *owned;
  TSqlSelect* emp = C.Translator.BuildDefaultQuery(model.Emp, nullptr);
  auto* table = static_cast<TSqlTable*>(emp->FFrom);
  EXPECT_EQ(table->MetaTable(), model.Emp->MetaTable());
  EXPECT_EQ(Columns(table), (std::vector<std::u16string>{u"EMPNO", u"ENAME", u"SAL", u"DEPTNO"}));
  // The select repeats the columns of its table under the same names but as separate objects. The
  // two checks after this one show that each column points back to its own alias.
  EXPECT_EQ(Columns(emp), Columns(table));
  EXPECT_EQ(table->FRow->FColumns.Get(0)->FAlias, table);
  EXPECT_EQ(emp->FRow->FColumns.Get(0)->FAlias, emp);
  EXPECT_EQ(table->FRow->FColumns.Get(1)->AliasName(), u"Ename");
  EXPECT_EQ(Bound(emp), (std::vector<std::u16string>{u"Empno", u"Ename", u"Sal", u"Deptno", u"Emp.Dept"}));
  EXPECT_EQ(emp->FNodeDataType.FMetaType, model.Emp);
  EXPECT_EQ(emp->FWhere, nullptr);

  // Relies on links being bound after the attributes, as the list above shows, so the last member
  // is Emp.Dept. The casts are unchecked.
  auto* link = static_cast<TSqlLink*>(static_cast<TSqlNew*>(emp->FSelection)->FMembers.back()->FExpression);
  EXPECT_EQ(link->FRowType, model.Dept);
  ASSERT_EQ(link->FKeyExpressions.size(), 1u);
  // Column 3 is DEPTNO. The key refers to the row of the select itself, not to the table beneath
  // it, so the link can be followed from the result of the query.
  EXPECT_EQ(static_cast<TSqlColumnRef*>(link->FKeyExpressions[0])->FColumn, emp->FRow->FColumns.Get(3));
  EXPECT_EQ(link->FOtherKey->Items(0), model.Dept->A(u"Deptno"));

  // The collection on the other side is keyed by the department's number.
  TSqlSelect* dept = C.Translator.BuildDefaultQuery(model.Dept, nullptr);
  EXPECT_EQ(Bound(dept).back(), u"Dept.Emps");
  auto* emps = static_cast<TSqlLink*>(static_cast<TSqlNew*>(dept->FSelection)->FMembers.back()->FExpression);
  EXPECT_EQ(emps->FOtherKey->Items(0), model.Emp->A(u"Deptno"));

  // A projection of chosen attributes selects a reference to the last one.
  TSqlTable* table2 = C.Factory.Table(model.Emp->MetaTable(), model.Emp);
  TSqlSelect* names = C.Translator.BuildProjection(table2, {model.Emp->A(u"Ename"), model.Emp->A(u"Sal")}, nullptr);
  // The table started without columns of its own choosing by the caller; the projection leaves it
  // with the two requested ones, in the order they were given.
  EXPECT_EQ(Columns(table2), (std::vector<std::u16string>{u"ENAME", u"SAL"}));
  ASSERT_EQ(names->FSelection->FNodeType, ntColumnRef);
  EXPECT_EQ(static_cast<TSqlColumnRef*>(names->FSelection)->FColumn, names->FRow->FColumns.Get(1));
  EXPECT_EQ(names->FRow->FColumns.Get(1)->FAlias, names);
}

TEST_F(LinqUtilsTest, TwoAttributesOnOneColumnGiveOneColumnAndOneBinding) {
  TMetaModel* model = Sys::Make<TMetaModel>(u"Twice");
  TypeOf(model, u"T", u"T",
         {{u"Id", u"ID"}, {u"Same", u"ID", DataTypes::Integer, true, NotGiven, NotGiven, {}, false}});
  TSqlSelect* select = C.Translator.BuildDefaultQuery(model->MetaTypes()->Get(u"T"), nullptr);
  EXPECT_EQ(Columns(select), std::vector<std::u16string>{u"ID"});
  // The attribute listed first wins the shared column; Same gets no binding of its own.
  EXPECT_EQ(Bound(select), std::vector<std::u16string>{u"Id"});
  // A failed EXPECT does not leave the body, so this line is still reached. An ASSERT added above
  // would return early and skip it.
  delete model;
}

// Table per type: Person <- Student <- Graduate, each keyed by its own
// attribute name.
class LinqUtilsTPTTest : public LinqUtilsTest {
 protected:
  // The order matters: each derived type reads the attributes of its base, so the base must be
  // finished first. Person has neither base nor join and is the root. The three keys share the
  // column name ID but differ in attribute name, as table per type requires.
  LinqUtilsTPTTest() {
    Person = TypeOf(Model, u"PERSON", u"Person", {{u"Id", u"ID"}, {u"Name", u"NAME", DataTypes::String}}, 1,
                    [](TRowType* t) { Sys::Make<TMetaTypeInheritanceTPT>(t, nullptr, nullptr); });
    Student = Derived(Person, u"STUDENT", u"Student", u"StudentId", u"School");
    Graduate = Derived(Student, u"GRADUATE", u"Graduate", u"GraduateId", u"Thesis");
  }
  // Runs before the base fixture destroys C, so the model disappears while the query nodes still
  // exist.
  ~LinqUtilsTPTTest() override { delete Model; }

  // Adds a type with a key and one attribute of its own, joined one to one to Base. The key must
  // be the first attribute, since the next level down finds it by position: for Graduate, baseKey
  // is StudentId.
  TRowType* Derived(TRowType* Base, const Sys::String& Table, const Sys::String& Name, const Sys::String& Key,
                    const Sys::String& Own) {
    const Sys::String baseKey = Base->MetaAttributes()->Items(0)->Name();
    return TypeOf(Model, Table, Name, {{Key, u"ID"}, {Own, Sys::UpperCase(Own), DataTypes::String}}, 1,
                  [=, this](TRowType* t) {
                    // The association has to exist before the inheritance, which takes it as the
                    // join. Its first name, such as Student.Base, turns up again among the
                    // bindings the tests expect.
                    auto* join = Sys::Make<TMetaAssociationOneToOne>(
                        Model, Name + u".Base", Base, ToMetaAttributeArray(Base->A(baseKey)), Base->Name() + u".Sub",
                        t, ToMetaAttributeArray(t->A(Key)), TSaveRule::srCascade, TDeleteRule::drCascade);
                    Sys::Make<TMetaTypeInheritanceTPT>(t, Base, join);
                  });
  }
  // The two key columns a join condition compares.
  static std::pair<TSqlColumn*, TSqlColumn*> JoinKeys(const TSqlJoin* Join) {
    auto* eq = static_cast<TSqlBinary*>(Join->FCondition);
    // An ASSERT cannot be used in a function that returns a value, so a wrong node type is
    // reported here but the casts below still run.
    EXPECT_EQ(eq->FNodeType, ntEQ);
    return {static_cast<TSqlColumnRef*>(eq->Left())->FColumn, static_cast<TSqlColumnRef*>(eq->Right())->FColumn};
  }

  TMetaModel* Model = Sys::Make<TMetaModel>(u"People");
  TRowType *Person, *Student, *Graduate;
};

TEST_F(LinqUtilsTPTTest, DerivedTypeJoinsItsBaseInnerAndItsDerivedLeftOuter) {
  TSqlSelect* select = C.Translator.BuildDefaultQuery(Student, nullptr);
  EXPECT_EQ(select->FNodeDataType.FMetaType, Student);
  // ((Person INNER JOIN Student) LEFT OUTER JOIN Graduate)
  auto* outer = static_cast<TSqlJoin*>(select->FFrom);
  ASSERT_EQ(outer->FNodeType, ntJoin);
  // A student need not be a graduate, so the outer join keeps students without a GRADUATE row. The
  // join to Person is inner because each student is expected to have its base row.
  EXPECT_EQ(outer->FJoinType, jtLeftOuter);
  auto* left = static_cast<TSqlSelect*>(outer->FLeft);
  auto* inner = static_cast<TSqlJoin*>(left->FFrom);
  EXPECT_EQ(inner->FJoinType, jtInner);
  auto* person = static_cast<TSqlSelect*>(inner->FLeft);
  auto* student = static_cast<TSqlSelect*>(inner->FRight);
  auto* graduate = static_cast<TSqlSelect*>(outer->FRight);
  EXPECT_EQ(static_cast<TSqlTable*>(person->FFrom)->MetaTable(), Person->MetaTable());
  EXPECT_EQ(static_cast<TSqlTable*>(student->FFrom)->MetaTable(), Student->MetaTable());
  EXPECT_EQ(static_cast<TSqlTable*>(graduate->FFrom)->MetaTable(), Graduate->MetaTable());

  // Each condition compares the base's key with the derived type's key.
  auto [personId, studentId] = JoinKeys(inner);
  EXPECT_EQ(personId, person->FRow->FColumns.Get(0));
  EXPECT_EQ(personId->FAlias, person);
  EXPECT_EQ(studentId, student->FRow->FColumns.Get(0));
  auto [studentKey, graduateId] = JoinKeys(outer);
  // The outer condition uses the very column object of the student select, inside the left
  // operand, and not the copy that the left select exposes.
  EXPECT_EQ(studentKey, studentId);
  EXPECT_EQ(graduateId, graduate->FRow->FColumns.Get(0));

  // The base's bindings come first; each derived type binds its base link.
  EXPECT_EQ(Bound(select), (std::vector<std::u16string>{u"Id", u"Name", u"StudentId", u"School", u"Student.Base",
                                                         u"GraduateId", u"Thesis", u"Student.Graduate.Base"}));
  // The selection carries the most derived type it can build, Graduate, while the select as a
  // whole is still typed as Student, the type asked for.
  EXPECT_EQ(static_cast<TSqlNew*>(select->FSelection)->FMetaType, Graduate);
  EXPECT_FALSE(student->InheritanceRoot());
  EXPECT_TRUE(person->InheritanceRoot());
  EXPECT_TRUE(select->InheritanceRoot());
}

TEST_F(LinqUtilsTPTTest, RootLeftJoinsEveryLevelBelow) {
  TSqlSelect* select = C.Translator.BuildDefaultQuery(Person, nullptr);
  auto* join = static_cast<TSqlJoin*>(select->FFrom);
  EXPECT_EQ(join->FJoinType, jtLeftOuter);
  EXPECT_EQ(static_cast<TSqlTable*>(static_cast<TSqlSelect*>(join->FLeft)->FFrom)->MetaTable(), Person->MetaTable());
  // Student's own query already holds Graduate.
  auto* below = static_cast<TSqlJoin*>(static_cast<TSqlSelect*>(join->FRight)->FFrom);
  // The nesting differs from the query for Student: here it is Person LEFT JOIN (Student LEFT JOIN
  // Graduate), with the levels below grouped on the right.
  EXPECT_EQ(below->FJoinType, jtLeftOuter);
  // Two attributes of Person, then two attributes and a base link for each of Student and
  // Graduate: 2 + 3 + 3 = 8.
  EXPECT_EQ(Bound(select).size(), 8u);
  EXPECT_EQ(select->FNodeDataType.FMetaType, Person);
  // Without parents and children only the type's own table is read.
  TSqlSelect* alone = C.Translator.BuildDefaultQuery(Student, nullptr, false, false);
  EXPECT_EQ(alone->FFrom->FNodeType, ntTable);
}

// The derived type's key must have its own name.
TEST_F(LinqUtilsTest, TablePerTypeKeysOfTheSameNameAreRefused) {
  std::unique_ptr<TSchemaModel> owned{Sys::Make<TSchemaModel>(SchemaModel::pHierarchies)};
  TSchemaModel& model = *owned;
  // The model itself is created without complaint; the clash is reported when the query is built,
  // and as a meta data error instead of a LINQ error.
  EXPECT_EQ(MessageOf<EMetaDataException>([&] { C.Translator.BuildDefaultQuery(model.Student, nullptr); }),
            u"[TSqlTranslator]\r\n\r\nBase and derived classes can not use the same attribute name: \"Id\" for the "
            u"TablePerType inheritance");
}

// Table per hierarchy: the shape family of the schema model, with an
// integer discriminator.
TEST_F(LinqUtilsTest, HierarchyQueryCarriesAllColumnsAndRestrictsByDiscriminator) {
  std::unique_ptr<TSchemaModel> owned{Sys::Make<TSchemaModel>(SchemaModel::pHierarchies)};
  TSchemaModel& model = *owned;
  struct Case {
    TRowType* Type;
    std::vector<std::u16string> Bound;
    std::vector<int> Kinds;
  };
  // The root accepts its own kind and those of its derived types, 0, 1 and 2, and binds the
  // attributes of the whole family. Circle accepts just kind 1 and leaves out Side, which belongs
  // to its sibling.
  const std::vector<Case> cases = {
      {model.Shape, {u"Id", u"Kind", u"Radius", u"Side"}, {0, 1, 2}},
      {model.Circle, {u"Id", u"Kind", u"Radius"}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Type->Name().ToUtf8());
    TSqlSelect* select = C.Translator.BuildDefaultQuery(c.Type, nullptr);
    EXPECT_EQ(Bound(select), c.Bound);
    EXPECT_EQ(select->FFrom->FNodeType, ntTable);
    ASSERT_NE(select->FWhere, nullptr);
    ASSERT_EQ(select->FWhere->FNodeType, ntIn);
    auto* in = static_cast<TSqlIn*>(select->FWhere);
    // The tested value is the table's discriminator column.
    auto* kind = static_cast<TSqlColumnRef*>(in->FExpr);
    ASSERT_EQ(kind->FNodeType, ntColumnRef);
    EXPECT_EQ(kind->FColumn->FName, u"KIND");
    // The condition refers to the table's column, not to the select's copy, because it filters
    // rows before the select exposes them.
    EXPECT_EQ(kind->FColumn->FAlias, select->FFrom);
    // Checked with ASSERT since the loop indexes both lists. The values are expected in the order
    // of Kinds.
    ASSERT_EQ(in->FValues.size(), c.Kinds.size());
    for (size_t i = 0; i < c.Kinds.size(); ++i) {
      // Integer discriminators compare integer with integer.
      auto* k = static_cast<TSqlConstant*>(in->FValues[i]);
      EXPECT_EQ(k->GetNodeDataType(), DataTypes::Integer);
      EXPECT_EQ(k->Value()->AsVariant().AsInt64(), c.Kinds[i]);
    }
  }
}

TEST_F(LinqUtilsTest, LinkConditionIsALeftDeepAndOfEqualities) {
  TSqlFactory& f = C.Factory;
  EXPECT_EQ(C.Translator.BuildLinkCondition({}, {}), nullptr);
  std::vector<TSqlExpression*> left{f.ValueFromObject(Sys::Variant(1)), f.ValueFromObject(Sys::Variant(2)),
                                    f.ValueFromObject(Sys::Variant(3))};
  std::vector<TSqlExpression*> right{f.ValueFromObject(Sys::Variant(4)), f.ValueFromObject(Sys::Variant(5)),
                                     f.ValueFromObject(Sys::Variant(6))};
  // The three pairs become ((1 = 4 AND 2 = 5) AND 3 = 6), so the last pair is the right operand at
  // the top and the first pair lies deepest on the left. Swapping the order of the keys would
  // change the shape of the tree.
  auto* top = static_cast<TSqlBinary*>(C.Translator.BuildLinkCondition(left, right));
  ASSERT_EQ(top->FNodeType, ntAnd);
  EXPECT_EQ(top->Right()->FNodeType, ntEQ);
  EXPECT_EQ(static_cast<TSqlBinary*>(top->Right())->Right(), right[2]);
  auto* first = static_cast<TSqlBinary*>(top->Left());
  ASSERT_EQ(first->FNodeType, ntAnd);
  EXPECT_EQ(static_cast<TSqlBinary*>(first->Left())->Left(), left[0]);
  EXPECT_EQ(first->GetNodeDataType(), DataTypes::Boolean);
}

}  // namespace
}  // namespace Ferrin
