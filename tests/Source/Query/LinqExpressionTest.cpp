// The expression record and the meta expressions: literal conversions and
// their data types, operator nodes, the alias rule, shared operand lists
// against deep clones, the error texts of operand access, and the paths and
// aggregates that meta expressions convert into.
#include <gtest/gtest.h>

#include "ExpressionTestSupport.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Expression.h"
#include "SchemaModel.h"
#include "Sys.DateUtils.h"
#include "Sys.Guid.h"
#include "Sys.Numbers.h"
#include "TestSupport.h"

using namespace Ferrin;
using ExpressionTestSupport::Dump;
using Sys::String;
using TestSupport::MessageOf;
using ET = TExpressionType;

namespace {

// An expression is a value that builds nodes, never a truth value.
static_assert(!std::is_convertible_v<TExpression, bool>);
// Non-constructibility also rules out an explicit conversion, which the check above would let
// through, so an expression cannot stand as the condition of an if statement by mistake.
static_assert(!std::is_constructible_v<bool, TExpression>);
// Both comparison forms must yield a node, with the literal on either side. This is why the tests
// below compare trees through Dump: == on two expressions builds a third one.
static_assert(std::is_same_v<decltype(std::declval<TExpression>() != 1), TExpression>);
static_assert(std::is_same_v<decltype(1 == std::declval<TExpression>()), TExpression>);

// The pattern of an application's typed expression classes: an interface
// over IMetaType with member functions, and a class over
// TMetaTypeExpression implementing it.
class IEmpExpression : public virtual IMetaType {
 public:
  virtual TExpression Sal() = 0;
  virtual Sys::Ref<IEmpExpression> UniqueEmp() = 0;
};

// The virtual inheritance lets the base class's implementations of IMetaType serve IEmpExpression
// as well, so only the two typed members need a body here.
class TEmpExpression : public TMetaTypeExpression, public virtual IEmpExpression {
  SYS_CLASS(TEmpExpression, TMetaTypeExpression)
 public:
  using TMetaTypeExpression::TMetaTypeExpression;
  TExpression Sal() override {
    // Each call makes a new attribute expression with this object as its parent. The parent link
    // is what keeps the object reachable from a tree once the caller's own reference is gone.
    return Sys::Ref<IMetaExpression>(
        Sys::Make<TMetaExpression>(Sys::Ref<IMetaExpression>(this), Model()->MetaType(u"Emp")->MetaAttributes()->Get(u"Sal")));
  }
  // Unique() marks and returns this same object, so As only recovers the typed interface and the
  // caller does not get a second employee.
  Sys::Ref<IEmpExpression> UniqueEmp() override { return Unique().As<IEmpExpression>(); }
};

// The fixture owns the model through a plain pointer. The locals of a test body are destroyed
// before the fixture's destructor runs, so expressions that point into the model are gone when it
// is freed.
class LinqExpressionTest : public ::testing::Test {
 protected:
  SchemaModel::TSchemaModel* M = Sys::Make<SchemaModel::TSchemaModel>(SchemaModel::pDemo, std::vector<DataTypeCode>{},
                                                                     u"ExpressionModel");
  ~LinqExpressionTest() override { Sys::Free(M); }

  // Every call makes a separate object, even for the same meta type. The test of Unique() relies
  // on this to get an unmarked second root.
  Sys::Ref<IMetaType> Root(TMappedMetaType* T) { return Sys::Make<TMetaTypeExpression>(M, T); }
};

}  // namespace

TEST(ExpressionRecordTest, LiteralsBecomeConstantsOfTheirDataType) {
  const Sys::TGUID guid = Sys::StringToGUID(u"{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}");
  struct TCase {
    const char* Name;
    TExpression E;
    DataTypeCode Type;
    Sys::TVarType VarType;
  };
  // Aggregate initialization copy-initializes E, so each row passes through an implicit
  // conversion. A constructor turned explicit would stop this table from compiling.
  const TCase cases[] = {
      {"char16_t text", u"abc", DataTypes::WideString, Sys::varUString},
      // A narrow literal is text too, never a Boolean.
      {"char text", "abc", DataTypes::WideString, Sys::varUString},
      {"String", String(u"x"), DataTypes::WideString, Sys::varUString},
      {"int", 5, DataTypes::Integer, Sys::varInteger},
      {"int64", int64_t{5}, DataTypes::Int64, Sys::varInt64},
      {"double", 1.5, DataTypes::Double, Sys::varDouble},
      {"bool", true, DataTypes::Boolean, Sys::varBoolean},
      {"Currency", Sys::Currency(2), DataTypes::Currency, Sys::varCurrency},
      {"TDateTime", Sys::TDateTime(45000.5), DataTypes::DateTime, Sys::varDate},
      {"Null", Sys::Null(), DataTypes::Unknown, Sys::varNull},
      {"GUID", guid, DataTypes::Guid, Sys::varUString},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.E.NodeType(), ET::etConstant);
    // The data type of the node and the type of the stored variant are checked apart because they
    // can differ: a GUID has its own data type but is held as text, and Null is Unknown although
    // its variant type is varNull.
    EXPECT_EQ(c.E.DataType().DataType(), c.Type);
    EXPECT_EQ(c.E.Value().VType(), c.VarType);
    EXPECT_FALSE(c.E.IsObject());
    EXPECT_FALSE(c.E.IsInterface());
    EXPECT_FALSE(c.E.IsAllMarker());
  }
  // The GUID was parsed from lower-case text and comes back in upper case with its braces, so the
  // text is formatted from the value.
  EXPECT_EQ(TExpression(guid).Value().AsString(), u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
  // Narrow text is read as UTF-8: the six bytes d, C3 A9, j, C3 A0 become four characters.
  EXPECT_EQ(TExpression("d\xC3\xA9j\xC3\xA0").Value().AsString(), u"d\u00E9j\u00E0");
}

TEST(ExpressionRecordTest, NilExpressionAndNilMetaDataAreDifferent) {
  EXPECT_EQ(TExpression().NodeType(), ET::etNil);
  // The static type of the null decides the result. A bare nullptr and an empty interface
  // reference give a nil node without operands.
  const TExpression nil = nullptr;
  EXPECT_EQ(nil.NodeType(), ET::etNil);
  EXPECT_EQ(nil.OperandCount(), 0);
  EXPECT_EQ(TExpression(Sys::Ref<IMetaExpression>()).NodeType(), ET::etNil);

  // The cast is essential, since a bare nullptr would give a nil node. A typed null pointer is
  // still a value: a constant of object type whose object is null.
  const TExpression noMeta = static_cast<TMetaData*>(nullptr);
  EXPECT_EQ(noMeta.NodeType(), ET::etConstant);
  EXPECT_TRUE(noMeta.IsObject());
  EXPECT_EQ(noMeta.ToObject(), nullptr);
  EXPECT_EQ(noMeta.DataType().DataType(), DataTypes::Object);
}

TEST(ExpressionRecordTest, OperatorsAndClassFunctionsBuildTheSameNodes) {
  // The operands are a number and a text on purpose. Building a node does not check that they fit
  // together, and the node's type follows from the operator alone, so a + b is Unknown and a < b
  // is Boolean.
  const TExpression a = 1, b = u"b";
  struct TCase {
    const char* Name;
    TExpression Built;
    TExpression ByFunction;
    ET Kind;
    DataTypeCode Type;
  };
  // IntDivide has no operator, so its row calls the function twice and really tests only kind,
  // type and operands. The overloaded || and && do not short-circuit: both sides are evaluated and
  // become operands.
  const TCase binary[] = {
      {"+", a + b, TExpression::Add(a, b), ET::etAdd, DataTypes::Unknown},
      {"-", a - b, TExpression::Subtract(a, b), ET::etSubtract, DataTypes::Unknown},
      {"*", a * b, TExpression::Multiply(a, b), ET::etMultiply, DataTypes::Unknown},
      {"/", a / b, TExpression::Divide(a, b), ET::etDivide, DataTypes::Unknown},
      {"%", a % b, TExpression::Modulo(a, b), ET::etModulo, DataTypes::Unknown},
      {"div", TExpression::IntDivide(a, b), TExpression::IntDivide(a, b), ET::etIntDivide, DataTypes::Unknown},
      {"==", a == b, TExpression::Equal(a, b), ET::etEqual, DataTypes::Boolean},
      {"!=", a != b, TExpression::NotEqual(a, b), ET::etNotEqual, DataTypes::Boolean},
      {">", a > b, TExpression::GreaterThan(a, b), ET::etGreaterThan, DataTypes::Boolean},
      {">=", a >= b, TExpression::GreaterThanOrEqual(a, b), ET::etGreaterThanOrEqual, DataTypes::Boolean},
      {"<", a < b, TExpression::LessThan(a, b), ET::etLessThan, DataTypes::Boolean},
      {"<=", a <= b, TExpression::LessThanOrEqual(a, b), ET::etLessThanOrEqual, DataTypes::Boolean},
      {"||", a || b, TExpression::LogicalOr(a, b), ET::etOr, DataTypes::Boolean},
      {"&&", a && b, TExpression::LogicalAnd(a, b), ET::etAnd, DataTypes::Boolean},
      {"^", a ^ b, TExpression::LogicalXor(a, b), ET::etExclusiveOr, DataTypes::Boolean},
      {"<<", a << b, TExpression::LeftShift(a, b), ET::etLeftShift, DataTypes::Unknown},
      {">>", a >> b, TExpression::RightShift(a, b), ET::etRightShift, DataTypes::Unknown},
  };
  for (const TCase& c : binary) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Built.NodeType(), c.Kind);
    EXPECT_EQ(c.Built.DataType().DataType(), c.Type);
    EXPECT_EQ(Dump(c.Built), Dump(c.ByFunction));
    // This has to stop the test on failure, because Left() and Right() throw when the list is too
    // short.
    ASSERT_EQ(c.Built.OperandCount(), 2);
    EXPECT_EQ(Dump(c.Built.Left()), Dump(a));
    EXPECT_EQ(Dump(c.Built.Right()), Dump(b));
  }
  // Trunc fixes its result type as Integer, whereas Round leaves it Unknown. Both lack an
  // operator, so their two columns hold the same call.
  const TCase unary[] = {
      {"-", -a, TExpression::Negate(a), ET::etNegate, DataTypes::Unknown},
      {"!", !a, TExpression::LogicalNot(a), ET::etNot, DataTypes::Boolean},
      {"Trunc", TExpression::Trunc(a), TExpression::Trunc(a), ET::etTrunc, DataTypes::Integer},
      {"Round", TExpression::Round(a), TExpression::Round(a), ET::etRound, DataTypes::Unknown},
  };
  for (const TCase& c : unary) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Built.NodeType(), c.Kind);
    EXPECT_EQ(c.Built.DataType().DataType(), c.Type);
    EXPECT_EQ(Dump(c.Built), Dump(c.ByFunction));
    ASSERT_EQ(c.Built.OperandCount(), 1);
    EXPECT_EQ(Dump(c.Built.Operand()), Dump(a));
  }
  // A literal on the left converts as well.
  EXPECT_EQ(Dump(5 < a), Dump(TExpression::LessThan(5, a)));
}

TEST(ExpressionRecordTest, ArraysAndContains) {
  const TExpression arr = TExpression::ArrayAccess({1, 2, 3});
  EXPECT_EQ(arr.NodeType(), ET::etArray);
  // The length is itself a constant expression. An array node gives its operand count as an
  // Integer, here 3, while a node of another kind gives zero as a Byte.
  EXPECT_EQ(arr.ArrayLength().Value().VType(), Sys::varInteger);
  EXPECT_EQ(arr.ArrayLength().Value().AsInteger(), 3);
  EXPECT_EQ(TExpression(7).ArrayLength().Value().VType(), Sys::varByte);
  EXPECT_EQ(TExpression(7).ArrayLength().Value().AsInteger(), 0);

  const TExpression x = u"x";
  // A braced list is wrapped in an array node and becomes the right operand. A single value, as in
  // Contains(3) below, becomes the right operand directly.
  const TExpression in = x.Contains({1, 2});
  EXPECT_EQ(in.NodeType(), ET::etContains);
  EXPECT_EQ(in.DataType().DataType(), DataTypes::Boolean);
  EXPECT_EQ(Dump(in.Right()), Dump(TExpression::ArrayAccess({1, 2})));
  EXPECT_EQ(Dump(x.Contains(3)), Dump(TExpression::CreateOperation(ET::etContains, {x, 3})));
  // Variable() places the same expression in both operands, the shape that a converted meta
  // expression also has at its root.
  EXPECT_EQ(Dump(TExpression::Variable(x)), Dump(TExpression::CreateOperation(ET::etVariable, {x, x})));
}

TEST(ExpressionRecordTest, AliasNamesTheNodeOnlyThroughASecondOfTwoOperands) {
  const TExpression sum = (TExpression(1) + 2).As(u"Total");
  EXPECT_EQ(sum.AliasName(), u"Total");
  // With exactly two operands the new node takes over the alias of the second. The next three
  // cases show that one operand, or three with the named one in the middle or at the end, give no
  // alias.
  EXPECT_EQ(TExpression::CreateOperation(ET::etQuerySelect, {TExpression(), sum}).AliasName(), u"Total");
  EXPECT_EQ(TExpression::CreateOperation(ET::etNegate, {sum}).AliasName(), u"");
  EXPECT_EQ(TExpression::CreateOperation(ET::etArray, {1, sum, 2}).AliasName(), u"");
  EXPECT_EQ(TExpression::CreateOperation(ET::etArray, {1, 2, sum}).AliasName(), u"");
  // A clone keeps every alias, of a leaf and of a node alike.
  EXPECT_EQ(TExpression(5).As(u"Five").Clone().AliasName(), u"Five");
  // The node first takes "Total" from its second operand and is then renamed. Cloning has to copy
  // the stored alias, because deriving it again from the operands would bring back "Total".
  const TExpression select = TExpression::CreateOperation(ET::etQuerySelect, {1, sum}).As(u"Renamed");
  EXPECT_EQ(select.Clone().AliasName(), u"Renamed");
  EXPECT_EQ(select.Clone().Right().AliasName(), u"Total");
}

TEST(ExpressionRecordTest, CopiesShareOperandsAndClonesDoNot) {
  const TExpression original = TExpression(1) + 2;
  TExpression copy = original;
  TExpression clone = original.Clone();
  // The write goes through the shared operand list, so it shows in original too, although that
  // variable is const. The clone was taken earlier and still holds 2.
  copy.SetRight(u"changed");
  EXPECT_EQ(Dump(original.Right()), Dump(TExpression(u"changed")));
  EXPECT_EQ(Dump(clone.Right()), Dump(TExpression(2)));
  clone.SetLeft(9);
  EXPECT_EQ(Dump(original.Left()), Dump(TExpression(1)));

  // Deep: a nested list is not shared either; the library's "*" stays
  // marked, a user's "*" is only text.
  const TExpression nested = TExpression::CreateOperation(ET::etCount, {original, TExpression::AllMarker()});
  TExpression deep = nested.Clone();
  // inner is a copy of the record, but it shares its operand list with deep, so the write of 42
  // reaches deep and leaves original at 1. The final dump confirms both: 42 from this write,
  // "changed" from the earlier one.
  TExpression inner = deep.Left();
  inner.SetLeft(42);
  EXPECT_EQ(Dump(original.Left()), Dump(TExpression(1)));
  EXPECT_TRUE(deep.Right().IsAllMarker());
  EXPECT_FALSE(TExpression(u"*").IsAllMarker());
  EXPECT_EQ(Dump(deep),
            Dump(TExpression::CreateOperation(ET::etCount, {TExpression(42) + u"changed", TExpression::AllMarker()})));
}

// A list holds two records in place and more in an array of its own; it
// grows, shrinks and takes the records of a list that only its own old
// records keep alive, and every copy sharing it sees the new records.
TEST(ExpressionRecordTest, OperandListsGrowShrinkAndTakeRecordsTheyHeld) {
  TExpression node = TExpression(1) + 2;
  const TExpression copy = node;
  const TExpression four[] = {TExpression(10), TExpression(11), TExpression(12), TExpression(13)};
  // Going from two records to four crosses the in-place limit. The node's kind stays etAdd, as it
  // does not depend on the number of operands.
  node.Operands()->Assign(four);
  EXPECT_EQ(Dump(copy), Dump(TExpression::CreateOperation(ET::etAdd, four)));
  // The list shrinks to the single record 10, and the copy sees a count of 1 because both
  // variables use one list.
  node.Operands()->Assign(std::span<const TExpression>(four, 1));
  EXPECT_EQ(copy.OperandCount(), 1);
  EXPECT_EQ(Dump(copy.Left()), Dump(TExpression(10)));
  {
    // The inner sum is held only by the list being assigned.
    const TExpression inner = TExpression(7) * 8;
    // When this block ends, the product's own variable is gone and its operand list lives only
    // through the record just stored in node.
    node.Operands()->Assign({&inner, 1});
  }
  // A raw pointer adds no reference. The next call replaces the very record that keeps this list
  // alive, so Assign must secure the source records 7 and 8 before it releases the old ones.
  IExpresisonOperands* held = node.Left().Operands();  // alive through node's record only
  node.Operands()->Assign(held);
  EXPECT_EQ(Dump(copy), Dump(TExpression::CreateOperation(ET::etAdd, {TExpression(7), TExpression(8)})));
  // The copy shares node's list, so source and target are the same object. Clearing the target
  // first would lose the records; the Clone call below has the same overlap.
  node.Operands()->Assign(copy.Operands());  // itself
  EXPECT_EQ(Dump(copy.Right()), Dump(TExpression(8)));
  node.Operands()->Clone(copy.Operands());
  EXPECT_EQ(Dump(copy), Dump(TExpression::CreateOperation(ET::etAdd, {TExpression(7), TExpression(8)})));
}

TEST(ExpressionRecordTest, OperandAccessErrorsNameIndexAndCount) {
  // Builds the expected text from the index asked for and the number of operands present, in that
  // order.
  const auto indexError = [](int index, int count) {
    return Sys::Format(u"Expression conversion error\r\nInvalid operand index: %d\r\nOperands count: %d", index, count);
  };
  // The three expressions have two, one and no operands, which gives each accessor a list that is
  // too short for it.
  const TExpression sum = TExpression(1) + 2, neg = -TExpression(1), leaf = 1;
  EXPECT_EQ(MessageOf<EExpressionException>([&] { sum.Operands()->GetOperand(2); }), indexError(2, 2));
  EXPECT_EQ(MessageOf<EExpressionException>([&] { sum.Operands()->GetOperand(-1); }), indexError(-1, 2));
  // SetOperand replaces an existing operand and does not extend the list, so an index equal to the
  // count is refused just as it is when reading.
  EXPECT_EQ(MessageOf<EExpressionException>([&] { sum.Operands()->SetOperand(2, 0); }), indexError(2, 2));
  EXPECT_NO_THROW(sum.Operands()->GetOperand(1));
  // Left() and Operand() both ask for index 0, and Right() asks for index 1. The message therefore
  // reads 0 of 0 for a leaf and 1 of 1 for a negation.
  EXPECT_EQ(MessageOf<EExpressionException>([&] { leaf.Left(); }), indexError(0, 0));
  EXPECT_EQ(MessageOf<EExpressionException>([&] { leaf.Operand(); }), indexError(0, 0));
  EXPECT_EQ(MessageOf<EExpressionException>([&] { neg.Right(); }), indexError(1, 1));
  // The setters need an expression that is not const. A leaf has no operand list to fill, so
  // setting its right side fails with index 1 and count 0.
  TExpression writable = 1;
  EXPECT_EQ(MessageOf<EExpressionException>([&] { writable.SetRight(2); }), indexError(1, 0));

  EXPECT_EQ(MessageOf<EExpressionException>([&] { sum.Member(); }),
            u"Expression conversion error\r\nThe expression is not of the Entity type");
  // An entity node takes its meta type from operand 1, so a one-operand
  // entity node cannot even be made.
  EXPECT_EQ(MessageOf<EExpressionException>([&] { TExpression::CreateOperation(ET::etEntity, {1}); }),
            indexError(1, 1));
  // Finding the text at position 0 makes this a test of the beginning only, since the line number
  // that follows changes with the source.
  EXPECT_EQ(MessageOf<Sys::EAssertionFailed>([&] { leaf.ToObject(); }).ToUtf8().rfind(
                "TExpression.ToObject: the expression is not of object type (Ferrin.Linq.Expression, line", 0),
            0u);
  // Unlike ToObject(), which asserts, ToInterface() answers null for a constant that holds no
  // interface.
  EXPECT_EQ(leaf.ToInterface(), nullptr);
}

TEST(ExpressionRecordTest, UtilityReachesHiddenFields) {
  TExpression tree = TExpression(1) + (TExpression(2) * 3);
  EXPECT_TRUE(TExpressionUtil::GetUseMetaInstance(tree));
  // The flag is set for the whole tree and not just its root: the leaf 3, two levels down, reads
  // false afterwards.
  TExpressionUtil::SetUseMetaInstance(tree, false);
  EXPECT_FALSE(TExpressionUtil::GetUseMetaInstance(tree));
  EXPECT_FALSE(TExpressionUtil::GetUseMetaInstance(tree.Right().Right()));

  TExpressionUtil::SetAliasName(tree, u"A");
  EXPECT_EQ(TExpressionUtil::GetAliasName(tree), u"A");
  TExpressionUtil::SetDataType(tree, TNodeDataType::FloatType());
  EXPECT_EQ(tree.DataType().DataType(), DataTypes::Extended);
  // Null is accepted and reads back as null, and so is a meta type. An attribute is refused with a
  // cast error.
  TExpressionUtil::SetMember(tree, nullptr);
  EXPECT_EQ(TExpressionUtil::GetMember(tree), nullptr);
  SchemaModel::TSchemaModel m(SchemaModel::pDemo, {}, u"UtilModel");
  TExpressionUtil::SetMember(tree, m.Emp);
  EXPECT_EQ(TExpressionUtil::GetMember(tree), m.Emp);
  EXPECT_THROW(TExpressionUtil::SetMember(tree, m.Emp->A(u"Sal")), Sys::EInvalidCast);
}

TEST(ExpressionRecordTest, NodeDataTypeNamesAndVariantTypes) {
  // A code without a name gives this fixed text instead of an exception. The spelling is part of
  // the expected value.
  EXPECT_EQ(TNodeDataType::Create(34).Name(), u"ERRORNEOUS TYPE");
  EXPECT_EQ(TNodeDataType::Create(21).Name(), u"WideString");
  EXPECT_TRUE(TNodeDataType::Create(8) == TNodeDataType::IntegerType());
  EXPECT_TRUE(TNodeDataType::Create(8) == DataTypeCode{8});
  struct TCase {
    Sys::Variant V;
    DataTypeCode Type;
  };
  // Small integers keep their own codes and are not widened: int8_t gives 6 and int16_t gives 7,
  // whereas Integer is 8. A null pointer still counts as a pointer with 32, and only the empty
  // variant gives 0.
  const TCase cases[] = {{Sys::Variant(int16_t{1}), 7}, {Sys::Variant(int8_t{1}), 6}, {Sys::Variant(uint8_t{1}), 2},
                         {Sys::Variant(uint16_t{1}), 3}, {Sys::Variant(uint32_t{1}), 4}, {Sys::Variant(uint64_t{1}), 5},
                         {Sys::Variant(1.0f), 10}, {Sys::Variant(Sys::AnsiString("a")), 19},
                         {Sys::Variant::FromPointer(nullptr), 32}, {Sys::Variant(), 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.V.VType());
    EXPECT_EQ(TNodeDataType::GetVariantDataType(c.V).DataType(), c.Type);
  }
}

// ------------------------------------------------------------- meta expressions

TEST_F(LinqExpressionTest, PathsConvertIntoEntityNodesOverAVariable) {
  const auto emp = Root(M->Emp);
  const TExpression dname = emp->ReferenceByName(u"Dept")->AttributeByName(u"Dname");
  // Entity(Entity(Entity(Variable(Emp), Emp), Dept), Dname)
  ASSERT_EQ(dname.NodeType(), ET::etEntity);
  EXPECT_EQ(dname.Member(), M->Dept->A(u"Dname"));
  // Expression() steps one level inwards, from the attribute to the reference, then to the root
  // entity and finally to the variable.
  const TExpression dept = dname.Expression();
  // The member of a reference step is the reference itself, not the meta type it leads to.
  EXPECT_EQ(dept.Member(), M->Emp->MetaReferences()->Get(u"Dept"));
  const TExpression root = dept.Expression();
  EXPECT_EQ(root.Member(), M->Emp);
  EXPECT_EQ(root.DataType().MetaType(), M->Emp);
  EXPECT_EQ(root.DataType().DataType(), DataTypes::Object);
  const TExpression variable = root.Expression();
  ASSERT_EQ(variable.NodeType(), ET::etVariable);
  EXPECT_EQ(variable.DataType().DataType(), DataTypes::Object);
  EXPECT_TRUE(variable.Left().IsInterface());
  // Both sides are brought to IInterface before comparing, since pointers to different interfaces
  // of one object need not be equal. The two operands must hold the same object that was
  // converted.
  EXPECT_EQ(variable.Left().ToInterface().Get(), static_cast<Sys::IInterface*>(emp.Get()));
  EXPECT_EQ(variable.Right().ToInterface().Get(), static_cast<Sys::IInterface*>(emp.Get()));

  // The root converts the same way, and its member constant carries the
  // meta type.
  const TExpression whole = emp;
  EXPECT_EQ(whole.Member(), M->Emp);
  EXPECT_EQ(Dump(whole.Right()), Dump(TExpression(static_cast<TMetaData*>(M->Emp))));

  // Operators apply to converted paths.
  const TExpression condition = emp->AttributeByName(u"Sal") > 1000;
  EXPECT_EQ(condition.NodeType(), ET::etGreaterThan);
  EXPECT_EQ(condition.Left().Member(), M->Emp->A(u"Sal"));
}

TEST_F(LinqExpressionTest, CollectionAggregatesAndRowTypes) {
  const auto dept = Root(M->Dept);
  const auto emps = dept->CollectionByName(u"Emps");
  // Converted once and kept as the expected left operand of the aggregates below.
  const TExpression empsEntity = emps;

  const TExpression count = emps->Count();
  ASSERT_EQ(count.NodeType(), ET::etCount);
  EXPECT_EQ(count.DataType().DataType(), DataTypes::Integer);
  EXPECT_EQ(Dump(count.Left()), Dump(empsEntity));
  EXPECT_TRUE(count.Right().IsAllMarker());
  // The marker has the same text as a user's "*", so only IsAllMarker() tells them apart.
  EXPECT_EQ(count.Right().Value().AsString(), u"*");

  const TExpression any = emps->Any();
  EXPECT_EQ(any.NodeType(), ET::etQueryAny);
  // Without a condition the right operand is present but nil, so Right() can be called without an
  // index error.
  EXPECT_EQ(any.Right().NodeType(), ET::etNil);

  // The row type step is skipped: Emps.RowType.Sal hangs under Emps.
  const auto row = emps->RowType();
  // RowType() makes a new object on each call, so callers cannot rely on its identity. Its
  // metadata is the element type of the collection.
  EXPECT_NE(row.Get(), emps->RowType().Get());
  EXPECT_EQ(row->MetaData(), M->Emp);
  const TExpression sal = row->AttributeByName(u"Sal");
  EXPECT_EQ(Dump(sal.Expression()), Dump(empsEntity));

  struct TCase {
    const char* Name;
    TExpression E;
    ET Kind;
  };
  const TCase cases[] = {{"Max", emps->Max(sal), ET::etMax},          {"Min", emps->Min(sal), ET::etMin},
                         {"Sum", emps->Sum(sal), ET::etSum},          {"Average", emps->Average(sal), ET::etAverage},
                         {"Any", emps->Any(sal > 1), ET::etQueryAny}, {"All", emps->All(sal > 1), ET::etQueryAll}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.E.NodeType(), c.Kind);
    EXPECT_EQ(Dump(c.E.Left()), Dump(empsEntity));
    // One check fits both groups of cases. For Max(sal) the right operand is the path and its left
    // is the Emps entity; for Any(sal > 1) the right operand is the comparison and its left is the
    // Sal entity.
    EXPECT_EQ(c.E.Right().Left().NodeType(), ET::etEntity);
  }
}

TEST_F(LinqExpressionTest, UniqueMarksTheSameObjectAndItsConstants) {
  const auto emp = Root(M->Emp);
  EXPECT_FALSE(emp->IsUnique());
  // Unique() changes the object it is called on and returns it, so the existing references see the
  // mark too. The second call below shows that it does not toggle.
  EXPECT_EQ(emp->Unique().Get(), static_cast<IMetaExpression*>(emp.Get()));
  EXPECT_TRUE(emp->IsUnique());
  emp->Unique();
  EXPECT_TRUE(emp->IsUnique());
  const TExpression e = emp;
  // The path leads from the root entity to its variable and on to the interface constant, which
  // carries the mark of the object it was made from.
  EXPECT_TRUE(e.Expression().Left().IsUnique());
  // A new root over the same meta type is unmarked, so the mark belongs to the expression object
  // and not to the model.
  EXPECT_FALSE(TExpression(Root(M->Emp)).Expression().Left().IsUnique());
}

TEST_F(LinqExpressionTest, MetaExpressionErrors) {
  const auto emp = Root(M->Emp);
  // The message names the class that did the lookup and then the full path, the type name followed
  // by the missing attribute.
  EXPECT_EQ(MessageOf<EExpressionException>([&] { emp->AttributeByName(u"Nope"); }),
            u"[TMetaTypeExpression]\r\n\r\nInvalid attribute name\r\nEmp.Nope");
  // A reference step finds its target's attributes but not its links.
  const auto dept = emp->ReferenceByName(u"Dept");
  EXPECT_EQ(dept->AttributeByName(u"Loc").Member(), M->Dept->A(u"Loc"));
  EXPECT_THROW(dept->CollectionByName(u"Emps"), Sys::EInvalidCast);
  // Unknown collections and references raise a different exception class from unknown attributes,
  // so a handler for one does not stand in for the other here.
  EXPECT_THROW(emp->CollectionByName(u"Nope"), EBaseEntityException);
  EXPECT_THROW(emp->ReferenceByName(u"Nope"), EBaseEntityException);

  const auto emps = Root(M->Dept)->CollectionByName(u"Emps");
  Sys::Ref<IMetaExpression> self = emps.Query<IMetaExpression>();
  // An unknown method name is accepted when the object is made. It is rejected only on conversion
  // to an expression below, where the message shows the name in upper case.
  Sys::Ref<IMetaMethod> method = Sys::Make<TMetaMethodExpression>(self, String(u"Median"), self);
  EXPECT_EQ(MessageOf<EExpressionException>([&] { method->MetaData(); }), u"The MetaData property is not supported");
  EXPECT_EQ(MessageOf<EExpressionException>([&] { TExpression e = method; }),
            u"Expression conversion error\r\nInvalid method name\r\nMEDIAN");

  // An operand list is a valid interface object but not a meta expression, so it reaches the check
  // for IMetaExpression during conversion.
  Sys::Ref<Sys::IInterface> plain = Sys::Make<TExpresisonOperands>();
  EXPECT_EQ(MessageOf<EExpressionException>([&] { TExpression e = plain; }),
            u"Expression conversion error\r\nInterface IMetaExpression is not supported");
  EXPECT_EQ(MessageOf<Sys::EAssertionFailed>([] { Sys::Make<TMetaExpression>(static_cast<TMetaModel*>(nullptr), nullptr); })
                .ToUtf8()
                .rfind("Assertion failure (Ferrin.Linq.Expression, line", 0),
            0u);
}

TEST_F(LinqExpressionTest, TreesOutliveTheirSourcesAndClonesOutliveOriginals) {
  // Declared outside the block so that both trees survive the employee object's reference and the
  // condition they were taken from.
  TExpression clone, copy;
  {
    Sys::Ref<IEmpExpression> emp = Sys::Make<TEmpExpression>(M, M->Emp);
    // Besides checking identity, this call marks the employee as unique before any tree is built
    // from it. The loop below depends on that mark.
    EXPECT_EQ(emp->UniqueEmp().Get(), emp.Get());
    const TExpression condition = (emp->Sal() > 1000) && (emp->AttributeByName(u"Ename") != Sys::Null());
    copy = condition;
    clone = condition.Clone();
  }
  // The meta expressions live on in the interface constants of the trees.
  for (const TExpression* e : {&copy, &clone}) {
    // From the && node the path goes to the > node, its Sal entity, the Emp entity beneath it and
    // then the variable.
    const TExpression variable = e->Left().Left().Expression().Expression();
    ASSERT_EQ(variable.NodeType(), ET::etVariable);
    auto meta = variable.Left().ToInterface().Query<IMetaExpression>();
    // The pointer is used right after this, so a failed query must end the test here.
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->MetaData(), M->Emp);
    EXPECT_TRUE(meta->IsUnique());
    // A clone keeps the constants' unique flag as a copy does.
    EXPECT_TRUE(variable.Left().IsUnique());
  }
  // Dropping the last tree that shares the original operands leaves the clone as the only holder
  // of its own. The model still belongs to the fixture, so the member pointer stays valid.
  copy = TExpression();
  EXPECT_EQ(clone.Left().Left().Member(), M->Emp->A(u"Sal"));
}
