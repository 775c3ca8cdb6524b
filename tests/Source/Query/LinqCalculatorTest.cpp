// Tests of the in-memory expression calculator: conditions and values over
// entities and attribute-mapped plain objects, members reached through
// references and collections, SQL's unknown for comparisons with Null,
// LIKE, cases, parameters, the failure texts, and the expression
// statements that evaluate through it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "CacheTestSupport.h"
#include "CompilerTestSupport.h"
#include "Ferrin.Dictionary.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Calculator.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.Linq.h"
#include "Ferrin.Linq.Trees.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.Params.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "MetaEntityFixtures.h"
#include "SchemaModel.h"
#include "Sys.DateUtils.h"
#include "TestSupport.h"

namespace Ferrin {
namespace {

using enum TSqlNodeType;
using Sys::Variant;
using TestSupport::MessageOf;

// Builds the complete message, since the tests compare failure texts for equality: the
// calculator's name in brackets, an empty line, then the text.
Sys::String Raised(const Sys::String& Text) { return u"[TSqlExpressionCalculator]\r\n\r\n" + Text; }

// Nodes over the demonstration model (departments, employees, teams and
// players, and a type with Boolean, date-time and WideString attributes),
// owned by a compiled statement as the expression compiler's would be.
class LinqCalculatorTest : public ::testing::Test {
 protected:
  // Hands the dictionary to the statement; the destructor therefore drops the statement and never
  // deletes Nodes itself.
  LinqCalculatorTest() { Statement->SetNodeList(Nodes); }
  // The order matters: nodes and entities refer to meta types of M, so the statement with its
  // nodes and then the entities must go before the model is freed.
  ~LinqCalculatorTest() override {
    Statement = nullptr;
    for (TEntity* e : Entities) e->Free();
    Sys::Free(M);
  }

  // ---- entities ----
  TEntity* Entity(TMetaType* Type, std::initializer_list<std::pair<const char16_t*, Variant>> Values) {
    // The entity is recorded in Entities before its values are set, so the destructor frees it
    // even if setting one throws. Attributes that are not listed are left unset.
    TEntity* e = Sys::Make<TDesignTimeEntity>(Type);
    Entities.push_back(e);
    for (const auto& [name, value] : Values) e->AttributeByName(name)->SetAsVariant(value);
    return e;
  }
  // Name, salary and department are Variants so that a test can pass Null for them; the key is a
  // plain int.
  TEntity* Emp(int Empno, Variant Ename, Variant Sal, Variant Deptno) {
    return Entity(M->Emp, {{u"Empno", Empno}, {u"Ename", Ename}, {u"Sal", Sal}, {u"Deptno", Deptno}});
  }

  // ---- nodes ----
  TSqlMember* Member(TMetaType* Type, const char16_t* Name, TSqlExpression* Through = nullptr) {
    // Attributes are searched first and references second, so one helper makes both value members
    // and links. Through is the expression that leads to the member's owner; without it the
    // calculator has to find the way from the instance itself.
    TMetaData* data = Type->MetaAttributes()->Find(Name);
    if (!data) data = Type->MetaReferences()->Find(Name);
    return NewNode<TSqlMember>(Nodes, TNodeDataType::GetMetaTypeDataType(data), Through, data, nullptr);
  }
  TSqlMember* EmpMember(const char16_t* Name) { return Member(M->Emp, Name); }
  // Dept.<Name> reached from an employee through its reference.
  TSqlMember* DeptOfEmp(const char16_t* Name) { return Member(M->Dept, Name, EmpMember(u"Emp.Dept")); }
  // The node's type follows from the Variant, so Const(1500) and Const(1.5) get different types.
  // Use Typed where the type has to be chosen.
  TSqlConstant* Const(const Variant& V) {
    return NewNode<TSqlConstant>(Nodes, TNodeDataType::GetVariantDataType(V), V, false);
  }
  // Fixes the type regardless of the Variant. An empty text needs this, because a missing
  // WideString equals '' while a missing String stays unknown against it.
  TSqlConstant* Typed(DataTypeCode Code, const Variant& V) {
    return NewNode<TSqlConstant>(Nodes, TNodeDataType::Create(Code), V, false);
  }
  // The node is typed Boolean even when Kind is arithmetic, as in Sal * 2 - 100. The cases built
  // this way still expect the numeric result, so the operands decide the value and not the
  // declared type.
  TSqlExpression* Bin(TSqlNodeType Kind, TSqlExpression* L, TSqlExpression* R) {
    return NewNode<TSqlBinary>(Nodes, Kind, TNodeDataType::BooleanType(), L, R);
  }
  TSqlExpression* Un(TSqlNodeType Kind, TSqlExpression* E) {
    return NewNode<TSqlUnary>(Nodes, Kind, TNodeDataType::BooleanType(), E);
  }
  // A null Escape pointer leaves the node without an escape expression. That differs from passing
  // a constant Null, which the LIKE test covers separately.
  TSqlExpression* Like(TSqlExpression* E, const char16_t* Pattern, TSqlExpression* Escape = nullptr) {
    return NewNode<TSqlLike>(Nodes, TNodeDataType::BooleanType(), E, Const(Sys::String(Pattern)), Escape);
  }
  TSqlExpression* In(TSqlExpression* E, std::vector<TSqlExpression*> Values) {
    return NewNode<TSqlIn>(Nodes, TNodeDataType::BooleanType(), E, std::move(Values));
  }
  // Sets may hold further sets, which lets a test build the nested list that the IN case needs.
  TSqlExpression* Set(std::vector<TSqlExpression*> Items) {
    return NewNode<TSqlExprSet>(Nodes, TNodeDataType::UnknownType(), std::move(Items));
  }
  // The booleanizer's form: CASE WHEN Condition THEN True ELSE False END.
  TSqlExpression* BoolCase(TSqlExpression* Condition) {
    // The second branch has no condition and so is the else. An unknown condition does not match
    // the first branch and falls through to it, which turns Null into False.
    auto* yes = NewNode<TSqlWhen>(Nodes, Condition, Const(true));
    auto* no = NewNode<TSqlWhen>(Nodes, nullptr, Const(false));
    return NewNode<TSqlCase>(Nodes, ntSimpleCase, nullptr, std::vector<TSqlWhen*>{yes, no});
  }
  // The tree the expression compiler answers: a select of one column.
  TSqlNode* Query(TSqlExpression* E) {
    // The select has no source, and its single column carries E. The root gets the node list
    // because Calculate refuses a tree without one.
    auto* column = NewNode<TSqlColumn>(Nodes, u"C", E);
    auto* select = NewNode<TSqlSelect>(Nodes, NewNode<TSqlColumnRef>(Nodes, column), nullptr);
    select->SetTreeNodeList(Nodes);
    return select;
  }

  Variant Eval(TSqlNode* Node, Sys::TObject* Instance, bool Strict = false, TFRParams* Params = nullptr) {
    // A new calculator is made for each evaluation, with the parameters and the object whose
    // members are read. The owner frees it even when Evaluate throws, which the failure tests
    // depend on.
    auto* c = Sys::Make<TSqlExpressionCalculator>(Params, Instance);
    const std::unique_ptr<TSqlExpressionCalculator, void (*)(TSqlExpressionCalculator*)> owner(
        c, [](TSqlExpressionCalculator* x) { x->Free(); });
    c->FStrictReferences = Strict;
    return c->Evaluate(Node);
  }
  // Takes the same arguments as Eval and answers the message of the ELINQException that the
  // evaluation raises.
  Sys::String EvalError(TSqlNode* Node, Sys::TObject* Instance, bool Strict = false, TFRParams* Params = nullptr) {
    return MessageOf<ELINQException>([&] { Eval(Node, Instance, Strict, Params); });
  }

  SchemaModel::TSchemaModel* M = Sys::Make<SchemaModel::TSchemaModel>(
      SchemaModel::pDemo | SchemaModel::pCycle,
      std::vector<DataTypeCode>{DataTypes::Boolean, DataTypes::DateTime, DataTypes::WideString}, u"CalculatorModel");
  // Kept as a raw pointer for the NewNode calls. It is initialized before the constructor body
  // passes it to Statement.
  TDictionary* Nodes = new TDictionary();
  Sys::Ref<ICompiledLinqStatement> Statement{Sys::Make<TCompiledLinqStatement>()};
  std::vector<TEntity*> Entities;
};

// Null, or the same kind and value.
void ExpectVariant(const Variant& Actual, const Variant& Expected) {
  // Null is handled first, because it is an expected answer of its own (unknown) and has no kind
  // or value to compare.
  if (Sys::VarIsNull(Expected)) {
    EXPECT_TRUE(Sys::VarIsNull(Actual)) << Sys::VarToStr(Actual).ToUtf8();
    return;
  }
  // Empty is refused as well as Null: the calculator gives Empty where there is no result at all,
  // as for a case without a matching branch.
  ASSERT_FALSE(Sys::VarIsNull(Actual) || Sys::VarIsEmpty(Actual)) << "no value";
  // Texts may come as either string kind.
  if (Sys::VarIsStr(Expected)) {
    EXPECT_EQ(Sys::VarToStr(Actual), Sys::VarToStr(Expected));
    return;
  }
  // The kind is compared before the value, so an integer 1 does not pass for a Boolean True, nor
  // an integer for a Double.
  EXPECT_EQ(Actual.VType(), Expected.VType()) << Sys::VarToStr(Actual).ToUtf8();
  EXPECT_TRUE(Sys::VarSameValue(Actual, Expected)) << Sys::VarToStr(Actual).ToUtf8();
}

// The value of a condition text compiled by the expression compiler for
// Instance: Null when the box holds none.
Variant ValueOfText(const Sys::String& Text, TMetaType* Type, Sys::TObject* Instance, bool Strict = false) {
  // The statement is held in s until the box has been read into the returned Variant. GetValue
  // gets a plain pointer, which is not freed here.
  Sys::Ref<ICompiledExpressionStatement> s = TExpressionCompiler::Compile(Text, Type);
  TFRValue* v = s->GetValue(Instance, true, Strict);
  return v->IsNull() ? Variant::Null() : v->AsVariant();
}

// One condition text with its answer for each instance of a test.
struct TTextCase {
  const char16_t* Text;
  // Matched to the instances by position, so there must be at least one answer for each instance;
  // ExpectTexts does not check the length.
  std::vector<Variant> Answers;
};

void ExpectVariant(const Variant& Actual, const Variant& Expected);

// Each text compiled over Type answers Answers[i] for Instances[i].
void ExpectTexts(const std::vector<TTextCase>& Cases, TMetaType* Type, const std::vector<Sys::TObject*>& Instances) {
  // The two traces name the condition text and the index of the instance, as one failing line
  // serves the whole table. The text is compiled anew for each instance.
  for (const TTextCase& c : Cases) {
    SCOPED_TRACE(Sys::String(c.Text).ToUtf8());
    for (std::size_t i = 0; i < Instances.size(); ++i) {
      SCOPED_TRACE(i);
      ExpectVariant(ValueOfText(c.Text, Type, Instances[i]), c.Answers[i]);
    }
  }
}

TEST_F(LinqCalculatorTest, ConditionsOnEmployeesAnswerAsTheDatabaseWould) {
  TEntity* king = Emp(7839, Sys::String(u"KING"), 5000.0, 10);
  TEntity* smith = Emp(7369, Sys::String(u"SMITH"), 800.0, 20);
  TEntity* nobody = Emp(1, Variant::Null(), Variant::Null(), 10);  // no name, no salary
  const Variant T(true), F(false), N = Variant::Null();
  struct TCase {
    const char* Text;
    // The tree is built only when the loop reaches the case, under that case's trace, so a failure
    // while building it is reported with the right text.
    std::function<TSqlExpression*()> Build;
    Variant King, Smith, Nobody;
  };
  // Each row lists the answers for KING, SMITH and the employee without name and salary.
  // Comparisons with a missing value answer N, while the tests for null always answer True or
  // False.
  const std::vector<TCase> cases{
      {"Sal > 1500", [&] { return Bin(ntGT, EmpMember(u"Sal"), Const(1500)); }, T, F, N},
      {"Ename = 'KING'", [&] { return Bin(ntEQ, EmpMember(u"Ename"), Const(Sys::String(u"KING"))); }, T, F, N},
      {"Sal is null", [&] { return Un(ntIsNull, EmpMember(u"Sal")); }, F, F, T},
      {"Sal is not null", [&] { return Un(ntIsNotNull, EmpMember(u"Sal")); }, T, T, F},
      {"Sal < 1000", [&] { return Bin(ntLT, EmpMember(u"Sal"), Const(1000)); }, F, T, N},
      {"Sal >= 800 and Deptno = 20",
       [&] {
         // KING fails on the department. The last employee's salary test is unknown, but Deptno 10
         // is not 20, and unknown AND False is False.
         return Bin(ntAnd, Bin(ntGE, EmpMember(u"Sal"), Const(800)), Bin(ntEQ, EmpMember(u"Deptno"), Const(20)));
       },
       F, T, F},
      {"Sal > 1000 or Deptno = 10",
       [&] {
         // For the employee without a salary this is unknown OR True, which is True because the
         // salary cannot change the outcome. SMITH fails both sides: 800 is not above 1000 and 20
         // is not 10.
         return Bin(ntOr, Bin(ntGT, EmpMember(u"Sal"), Const(1000)), Bin(ntEQ, EmpMember(u"Deptno"), Const(10)));
       },
       T, F, T},
      {"Sal > 1000 or Deptno = 20",
       [&] {
         // Differs from the case above only in the department: unknown OR False leaves the answer
         // open, so it stays Null.
         return Bin(ntOr, Bin(ntGT, EmpMember(u"Sal"), Const(1000)), Bin(ntEQ, EmpMember(u"Deptno"), Const(20)));
       },
       T, T, N},
      {"not (Sal > 1000)", [&] { return Un(ntNot, Bin(ntGT, EmpMember(u"Sal"), Const(1000))); }, F, T, N},
      {"Sal * 2 - 100 = 1500",
       [&] { return Bin(ntEQ, Bin(ntSub, Bin(ntMul, EmpMember(u"Sal"), Const(2)), Const(100)), Const(1500)); }, F, T,
       N},
      {"Sal / 4 = 200", [&] { return Bin(ntEQ, Bin(ntDiv, EmpMember(u"Sal"), Const(4)), Const(200)); }, F, T, N},
      {"Empno mod 2 = 1", [&] { return Bin(ntEQ, Bin(ntMod, EmpMember(u"Empno"), Const(2)), Const(1)); }, T, T, T},
      {"Ename + '!' = 'KING!'",
       [&] {
         // The missing name keeps the concatenation Null here, so the comparison is unknown. The
         // compiled text of the same condition in the next test answers False instead.
         return Bin(ntEQ, Bin(ntConcat, EmpMember(u"Ename"), Const(Sys::String(u"!"))), Const(Sys::String(u"KING!")));
       },
       T, F, N},
      {"Deptno in (10, 30)", [&] { return In(EmpMember(u"Deptno"), {Const(10), Const(30)}); }, T, F, T},
      {"Sal in (800, null)", [&] { return In(EmpMember(u"Sal"), {Const(800), Const(Variant::Null())}); }, N, T, N},
      // A list compiled from an array comes as one expression set.
      {"Deptno in (20, (30, null)) as sets",
       [&] {
         // The nested sets count as the flat list 20, 30, null. SMITH's 20 is found and gives
         // True; Deptno 10 is not found, and the Null in the list makes the answer unknown rather
         // than False.
         return In(EmpMember(u"Deptno"), {Set({Const(20), Set({Const(30), Const(Variant::Null())})})});
       },
       N, T, N},
      {"Ename like 'K%'", [&] { return Like(EmpMember(u"Ename"), u"K%"); }, T, F, N},
      {"not (Ename like '_MITH')", [&] { return Un(ntNot, Like(EmpMember(u"Ename"), u"_MITH")); }, T, F, N},
      {"Sal <> 800", [&] { return Bin(ntNE, EmpMember(u"Sal"), Const(800)); }, T, F, N},
      // The two-valued forms keep Null = Null.
      {"Sal == null (two-valued)", [&] { return Bin(ntEQ2V, EmpMember(u"Sal"), Const(Variant::Null())); }, F, F, T},
      {"case when Sal > 1000 then True else False", [&] { return BoolCase(Bin(ntGT, EmpMember(u"Sal"), Const(1000))); },
       T, F, F},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // One tree is evaluated for three entities in turn, so an evaluation that altered the tree or
    // kept a value from the previous entity would show up here.
    TSqlNode* q = Query(c.Build());
    ExpectVariant(Eval(q, king), c.King);
    ExpectVariant(Eval(q, smith), c.Smith);
    ExpectVariant(Eval(q, nobody), c.Nobody);
  }
}

TEST_F(LinqCalculatorTest, CompiledConditionTextsAnswerForEntities) {
  TEntity* accounting = Entity(M->Dept, {{u"Deptno", 10}, {u"Dname", u"ACCOUNTING"}});
  TEntity* king = Emp(7839, Sys::String(u"KING"), 5000.0, 10);
  TEntity* smith = Emp(7369, Sys::String(u"SMITH"), 800.0, 20);
  TEntity* nobody = Emp(1, Variant::Null(), Variant::Null(), 10);
  // Only KING is linked to a department. The other two get an explicitly empty reference, so
  // Dept.Dname is unknown for them although their Deptno is set.
  CacheTest::ReferTo(king, accounting, false);
  CacheTest::ReferTo(smith, nullptr, false);
  CacheTest::ReferTo(nobody, nullptr, false);
  const Variant T(true), F(false), N = Variant::Null();
  // Answers are for KING, SMITH and the employee without values. A worked row: SMITH's 800 / 4 +
  // 20 is 220, while KING's 5000 / 4 + 10 is 1260. A comparison with the literal null is
  // two-valued, so it never answers N. Contains('MIT') has no wildcards and so would have to equal
  // the whole name, which SMITH does not.
  const std::vector<TTextCase> cases{
      {u"Sal > 1500", {T, F, N}},
      {u"Sal > 1.5", {T, T, N}},
      {u"Ename = 'KING'", {T, F, N}},
      {u"Ename = null", {F, F, T}},
      {u"Sal <> 800", {T, F, N}},
      {u"Sal > 1000 AND Deptno = 10", {T, F, N}},
      {u"Sal > 1000 OR Deptno = 10", {T, F, T}},
      {u"NOT (Sal > 1000)", {F, T, N}},
      {u"(Sal * 2 - 100) = 1500", {F, T, N}},
      {u"(Sal / 4 + Deptno) = 220", {F, T, N}},
      // The concatenation is a WideString, so its Null counts as ''.
      {u"(Ename + '!') = 'KING!'", {T, F, F}},
      // Contains is LIKE with the caller's pattern.
      {u"Ename.Contains('%MIT%')", {F, T, N}},
      {u"Ename.Contains('MIT')", {F, F, N}},
      {u"Dept.Dname = 'ACCOUNTING'", {T, N, N}},
  };
  // The instances must stand in the same order as the answers in the table.
  ExpectTexts(cases, M->Emp, {king, smith, nobody});
  // Values, not only conditions.
  EXPECT_EQ(ValueOfText(u"Sal + 100", M->Emp, king).AsDouble(), 5100.0);
  // One value is built from the employee's own attribute and one reached through the reference.
  EXPECT_EQ(ValueOfText(u"Ename + ' of ' + Dept.Dname", M->Emp, king).AsString(), u"KING of ACCOUNTING");
  // With strict references SMITH's empty link is an error, where the table above expects Null for
  // the same path.
  EXPECT_EQ(MessageOf<ELINQException>([&] { ValueOfText(u"Dept.Dname", M->Emp, smith, true); }),
            Raised(u"Reference is null"));

  TMetaType* t = M->AllTypesType;
  // CDateTime is set on neither entity, which is why the null test below answers True for both.
  // CWideString is set only here.
  TEntity* on = Entity(t, {{u"Id", 1}, {u"CBoolean", true}, {u"CWideString", u"abc"}});
  TEntity* off = Entity(t, {{u"Id", 2}, {u"CBoolean", false}});
  // The missing CWideString of the second entity equals the empty text, so that row answers True
  // and not N.
  const std::vector<TTextCase> typed{
      {u"CBoolean", {T, F}},
      {u"NOT CBoolean", {F, T}},
      {u"CBoolean AND (Id = 1)", {T, F}},
      {u"CWideString = ''", {F, T}},
      {u"CDateTime = null", {T, T}},
  };
  ExpectTexts(typed, t, {on, off});
}

// The lookups test cached entities against the WHERE of a compiled query,
// with the statement's parameters: a second run with other constants reuses
// the compiled statement and its new values decide.
TEST_F(LinqCalculatorTest, AQuerysWhereMatchesEntitiesWithTheStatementsParameters) {
  TEntity* king = Emp(7839, Sys::String(u"KING"), 5000.0, 10);
  TEntity* ford = Emp(7902, Sys::String(u"FORD"), 3000.0, 20);
  TEntity* nobody = Emp(1, Variant::Null(), Variant::Null(), 10);
  Sys::Ref<IMetaType> emp = Sys::Make<TMetaTypeExpression>(M, M->Emp);
  // Builds a query of the same shape each time; only the two constants differ. That lets the
  // second Prepare find the first compiled statement.
  const auto query = [&](int Sal, const char16_t* Name) {
    return Linq()
        .From(emp)
        .Where(emp->AttributeByName(u"Sal") > Sal && emp->AttributeByName(u"Ename") == TExpression(Sys::String(Name)))
        .Select()
        .Expression();
  };
  CompilerTestSupport::TDialectCompiler compiler(u"SQLite", M);
  const auto matches = [&](const Sys::Ref<ISQLStatement>& S, TEntity* E) {
    // The compiled root may be wrapped in include scopes, which are peeled off until the select
    // that holds the where is reached.
    TSqlNode* root = S->CompiledStatement()->ResultQuery();
    while (root->NodeType() == ntIncludeScope) root = static_cast<TSqlScope*>(root)->FChild;
    TSqlExpression* where = static_cast<TSqlSelect*>(root)->FWhere;
    // The box is created as not nullable, so an unknown condition is read back as False: an entity
    // without name and salary is no match instead of an undecided one.
    std::unique_ptr<TFRValue, void (*)(TFRValue*)> match(TFRValue::CreateValue(DataTypes::Boolean, false),
                                                         [](TFRValue* v) { v->Free(); });
    // The constants are taken from the parameters of the statement passed in. Two statements that
    // share one compiled tree can therefore give different answers.
    TSqlExpressionCalculator::Calculate(where, E, S->Params(), match.get(), false);
    return match->AsVariant().AsBoolean();
  };
  const Sys::Ref<ISQLStatement> first = compiler.Prepare(query(1000, u"KING"));
  EXPECT_TRUE(matches(first, king));
  EXPECT_FALSE(matches(first, ford));
  EXPECT_FALSE(matches(first, nobody));
  const Sys::Ref<ISQLStatement> second = compiler.Prepare(query(2000, u"FORD"));
  // Proves that the tree is shared. Without this the checks below would also pass if the second
  // query had been compiled afresh with its own constants.
  ASSERT_EQ(second->CompiledStatement().Get(), first->CompiledStatement().Get());
  // KING's 5000 is above the new limit of 2000, so only the new name parameter can reject him.
  EXPECT_FALSE(matches(second, king));
  EXPECT_TRUE(matches(second, ford));
}

TEST_F(LinqCalculatorTest, BooleanDateAndWideStringMembers) {
  TMetaType* t = M->AllTypesType;
  // The date has no time part, so adding one day to it gives exactly 2026-12-15 in the case below.
  const Sys::TDateTime day = Sys::EncodeDate(2026, 12, 14);
  TEntity* on = Entity(t, {{u"Id", 1}, {u"CBoolean", true}, {u"CDateTime", Variant(day)}, {u"CWideString", u"abc"}});
  // Leaves CDateTime and CWideString unset, which is what the second column of answers is about.
  TEntity* off = Entity(t, {{u"Id", 2}, {u"CBoolean", false}});
  struct TCase {
    const char* Text;
    std::function<TSqlExpression*()> Build;
    Variant On, Off;
  };
  // The first row is a bare Boolean member, used as the value itself without a comparison.
  const std::vector<TCase> cases{
      {"CBoolean", [&] { return Member(t, u"CBoolean"); }, true, false},
      {"CBoolean = True", [&] { return Bin(ntEQ, Member(t, u"CBoolean"), Const(true)); }, true, false},
      {"not CBoolean", [&] { return Un(ntNot, Member(t, u"CBoolean")); }, false, true},
      {"CDateTime > 2026-12-01",
       [&] { return Bin(ntGT, Member(t, u"CDateTime"), Const(Variant(Sys::EncodeDate(2026, 12, 1)))); }, true,
       Variant::Null()},
      {"CDateTime + 1 = 2026-12-15",
       [&] {
         // The integer added to a date counts as days: 14 December plus 1 equals 15 December. For
         // the entity without a date the sum is Null and the comparison unknown.
         return Bin(ntEQ, Bin(ntAdd, Member(t, u"CDateTime"), Const(1)), Const(Variant(Sys::EncodeDate(2026, 12, 15))));
       },
       true, Variant::Null()},
      // A missing WideString is the empty text: equal to '', and nothing
      // in a concatenation.
      {"CWideString = ''",
       [&] { return Bin(ntEQ, Member(t, u"CWideString"), Typed(DataTypes::WideString, Sys::String())); }, false,
       true},
      {"CWideString + 'x'",
       [&] {
         // Built directly because Bin would type the node Boolean. The missing member adds
         // nothing, so 'x' alone remains instead of Null.
         return NewNode<TSqlBinary>(Nodes, ntConcat, TNodeDataType::StringType(), Member(t, u"CWideString"),
                                    Typed(DataTypes::WideString, Sys::String(u"x")));
       },
       Variant(Sys::String(u"abcx")), Variant(Sys::String(u"x"))},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TSqlNode* q = Query(c.Build());
    ExpectVariant(Eval(q, on), c.On);
    ExpectVariant(Eval(q, off), c.Off);
  }
  // A missing String (not WideString) stays Null: unknown against ''.
  TEntity* unnamed = Emp(2, Variant::Null(), 1.0, 10);
  // The constant is typed String to match the attribute. With WideString on both sides the answer
  // would be True, as in the case above.
  ExpectVariant(Eval(Query(Bin(ntEQ, EmpMember(u"Ename"), Typed(DataTypes::String, Sys::String()))), unnamed),
                Variant::Null());
}

TEST_F(LinqCalculatorTest, CalculateStoresIntoTheValueBox) {
  TEntity* king = Emp(7839, Sys::String(u"KING"), 5000.0, 10);
  TEntity* nobody = Emp(1, Variant::Null(), Variant::Null(), 10);
  // Typed as a float to fit the Double box: 5000 + 100 gives 5100.
  TSqlNode* raise = Query(NewNode<TSqlBinary>(Nodes, ntAdd, TNodeDataType::FloatType(), EmpMember(u"Sal"), Const(100)));
  // Created as nullable, in contrast to the Boolean box further down, so a missing result can be
  // told from zero.
  std::unique_ptr<TFRValue, void (*)(TFRValue*)> value(TFRValue::CreateValue(DataTypes::Double, true),
                                                       [](TFRValue* v) { v->Free(); });
  TSqlExpressionCalculator::Calculate(raise, king, nullptr, value.get(), false);
  EXPECT_EQ(value->AsVariant().AsDouble(), 5100.0);
  // The box still holds 5100 from the run before, so Calculate has to set Null actively and not
  // just skip the store.
  TSqlExpressionCalculator::Calculate(raise, nobody, nullptr, value.get(), false);
  EXPECT_TRUE(value->IsNull());

  // An unknown condition stored into a Boolean box is no match.
  std::unique_ptr<TFRValue, void (*)(TFRValue*)> match(TFRValue::CreateValue(DataTypes::Boolean, false),
                                                       [](TFRValue* v) { v->Free(); });
  // Compares the salary with 1500: KING matches, and the entity without a salary gives unknown.
  TSqlNode* rich = Query(Bin(ntGT, EmpMember(u"Sal"), Const(1500)));
  TSqlExpressionCalculator::Calculate(rich, king, nullptr, match.get(), false);
  EXPECT_TRUE(match->AsVariant().AsBoolean());
  // The box holds True from KING. The unknown result must overwrite it, or the previous entity's
  // match would carry over.
  TSqlExpressionCalculator::Calculate(rich, nobody, nullptr, match.get(), false);
  EXPECT_FALSE(match->AsVariant().AsBoolean());

  // Only a tree with its node list, and only into a box.
  auto* loose = NewNode<TSqlConstant>(Nodes, TNodeDataType::IntegerType(), Variant(1), false);
  // The node list is removed on purpose to break the precondition. The message is searched and not
  // compared whole, so other text around it does not matter.
  loose->SetTreeNodeList(nullptr);
  EXPECT_NE(MessageOf<Sys::EAssertionFailed>(
                [&] { TSqlExpressionCalculator::Calculate(loose, king, nullptr, value.get(), false); })
                .ToUtf8()
                .find("TSqlExpressionCalculator.Calculate: the node does not have a TreeNodeList"),
            std::string::npos);
  // The tree is valid here, so the missing box is the only reason left for the assertion.
  const auto noBox = [&] { TSqlExpressionCalculator::Calculate(rich, king, nullptr, nullptr, false); };
  EXPECT_NE(MessageOf<Sys::EAssertionFailed>(noBox).ToUtf8().find("TSqlExpressionCalculator.Calculate: Value = nil"),
            std::string::npos);
}

TEST_F(LinqCalculatorTest, LikeMatchesCaseSensitivelyWithWildcardsAndEscape) {
  struct TCase {
    const char16_t *Text, *Pattern;
    bool Matches;
  };
  // The pattern has to cover the whole text, so 'ab' does not match 'abc'. A star works like a
  // percent sign. '\_' stands for a plain underscore, while a backslash before an ordinary letter
  // stands for itself. In '%ab%ab' on 'abab' the second percent sign matches nothing.
  const TCase cases[] = {
      {u"abc", u"a%", true},     {u"abc", u"a*", true},     {u"abc", u"_bc", true},   {u"abc", u"%c", true},
      {u"abc", u"%b%", true},    {u"abc", u"%", true},      {u"", u"%", true},        {u"", u"", true},
      {u"abc", u"ab", false},    {u"ab", u"abc", false},    {u"ABC", u"abc", false},  {u"abc", u"a%d", false},
      {u"a_c", u"a\\_c", true},  {u"abc", u"a\\_c", false}, {u"a\\c", u"a\\c", true}, {u"aXbXc", u"%X%c", true},
      {u"abab", u"%ab%ab", true}, {u"abab", u"%abb", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Sys::String(c.Text).ToUtf8() + " like " + Sys::String(c.Pattern).ToUtf8());
    // Calls the matcher directly, with the escape character passed in and no tree or entity
    // involved.
    EXPECT_EQ(TSqlExpressionCalculator::MatchLike(c.Text, c.Pattern, u'\\'), c.Matches);
  }
  // An escape of the node's own; Null gives the backslash.
  TEntity* e = Emp(1, Sys::String(u"A_B"), 1.0, 10);
  // '!_' means a plain underscore under this escape, so the pattern equals the name A_B exactly.
  EXPECT_TRUE(Eval(Query(Like(EmpMember(u"Ename"), u"A!_B", Const(Sys::String(u"!")))), e).AsBoolean());
  EXPECT_TRUE(Eval(Query(Like(EmpMember(u"Ename"), u"A\\_B", Const(Variant::Null()))), e).AsBoolean());
  // With the backslash as escape the exclamation mark is an ordinary character. It would have to
  // stand where the name has its underscore, so there is no match.
  EXPECT_FALSE(Eval(Query(Like(EmpMember(u"Ename"), u"A!_B", Const(Variant::Null()))), e).AsBoolean());
}

TEST_F(LinqCalculatorTest, CasesParametersAndCountsEvaluate) {
  TEntity* king = Emp(7839, Sys::String(u"KING"), 5000.0, 10);
  // A case without else and without a matching when gives nothing.
  auto* when = NewNode<TSqlWhen>(Nodes, Bin(ntLT, EmpMember(u"Sal"), Const(10)), Const(1));
  // The salary 5000 is not below 10 and there is no else branch, so the result is Empty, which is
  // not the same as Null.
  auto* noElse = NewNode<TSqlCase>(Nodes, ntSimpleCase, nullptr, std::vector<TSqlWhen*>{when});
  EXPECT_TRUE(Sys::VarIsEmpty(Eval(Query(noElse), king)));

  TFRParams params;
  TFRParam* p0 = params.Add();
  p0->SetName(u"p0");
  p0->SetDataType(DataTypes::Integer);
  p0->Value()->SetAsVariant(4000);
  // The node carries only the name and the type; the value is looked up by that name in the
  // parameters given to the calculator.
  auto* param = NewNode<TSqlParameterNode>(Nodes, u"p0", TNodeDataType::IntegerType(), 0, 0);
  TSqlNode* q = Query(Bin(ntGT, EmpMember(u"Sal"), param));
  EXPECT_TRUE(Eval(q, king, false, &params).AsBoolean());
  // Changes the value without touching the tree. 5000 > 4000 was True and 5000 > 6000 is False, so
  // the value is read at each evaluation and not stored in the node.
  p0->Value()->SetAsVariant(6000);
  EXPECT_FALSE(Eval(q, king, false, &params).AsBoolean());

  // Differs from the existing p0 only in case and is still not found, so the lookup of names is
  // case-sensitive.
  auto* unknown = NewNode<TSqlParameterNode>(Nodes, u"P0", TNodeDataType::IntegerType(), 0, 0);
  EXPECT_EQ(EvalError(Query(unknown), king, false, &params), Raised(u"Parameter \"P0\" is not found"));
  // A missing parameter list has a message of its own, separate from the one for a name that the
  // list does not hold.
  EXPECT_EQ(EvalError(q, king), Raised(u"No parameters defined for the expression"));

  // Counts evaluate their source; other aggregates give nothing.
  auto* count = NewNode<TSqlAggregation>(Nodes, TNodeDataType::IntegerType(), ntCount, Const(3), nullptr, false);
  // The same constant 3 is the source of both aggregates: the count passes it through, while the
  // sum, having no rows to add up, gives Empty.
  auto* sum = NewNode<TSqlAggregation>(Nodes, TNodeDataType::IntegerType(), ntSum, Const(3), nullptr, false);
  EXPECT_EQ(Eval(Query(count), king).AsInteger(), 3);
  EXPECT_TRUE(Sys::VarIsEmpty(Eval(Query(sum), king)));
}

TEST_F(LinqCalculatorTest, FailuresNameTheirCause) {
  TEntity* king = Emp(7839, Sys::String(u"KING"), 5000.0, 10);
  // The three cases reach the same message by different roads: arithmetic on a text, an order
  // comparison of a text with a Boolean, and the negation of a text.
  EXPECT_EQ(EvalError(Query(Bin(ntSub, EmpMember(u"Ename"), Const(1))), king),
            Raised(u"Incompatible argument types for the operation"));
  EXPECT_EQ(EvalError(Query(Bin(ntLT, EmpMember(u"Ename"), Const(true))), king),
            Raised(u"Incompatible argument types for the operation"));
  EXPECT_EQ(EvalError(Query(Un(ntNegate, EmpMember(u"Ename"))), king),
            Raised(u"Incompatible argument types for the operation"));

  // A node kind with no value, used as an operand. The expected number is taken from the enum, so
  // the test keeps up with changes to its order.
  auto* nop = NewNode<TSqlNopNode>(Nodes, TNodeDataType::IntegerType());
  EXPECT_EQ(EvalError(Query(Bin(ntEQ, nop, Const(1))), king),
            Raised(Sys::Format(u"Invalid node type\r\n{ %d }", static_cast<int>(ntNop))));
  // The reference made by Query points to a real column; it is this inner one that points to none.
  auto* dangling = NewNode<TSqlColumnRef>(Nodes, nullptr);
  EXPECT_EQ(EvalError(Query(dangling), king), Raised(u"ColumnRef or Column is nil"));
  // A link is no value.
  EXPECT_EQ(EvalError(Query(EmpMember(u"Emp.Dept")), king),
            Raised(u"Cannot calculate value for the metadata member\r\nDept.Emp.Dept"));
}

TEST_F(LinqCalculatorTest, MembersOfLinkedEntitiesAreReachedThroughReferencesAndCollections) {
  TEntity* accounting = Entity(M->Dept, {{u"Deptno", 10}, {u"Dname", u"ACCOUNTING"}});
  TEntity* king = Emp(7839, Sys::String(u"KING"), 5000.0, 10);
  TEntity* clark = Emp(7782, Sys::String(u"CLARK"), 2450.0, 10);
  TEntity* loner = Emp(1, Sys::String(u"LONER"), 1.0, Variant::Null());
  CacheTest::ReferTo(king, accounting, false);
  CacheTest::ReferTo(clark, accounting, false);
  CacheTest::ReferTo(loner, nullptr, false);
  // CLARK is put first on purpose: reading an employee's member from the department gives the
  // first member, and KING in that place would hide a wrong choice.
  CacheTest::CollectionOf(accounting)->Members = {clark, king};

  // Used for both employees and both modes, so only the link and the strict flag make the
  // difference.
  TSqlNode* dname = Query(Bin(ntEQ, DeptOfEmp(u"Dname"), Const(Sys::String(u"ACCOUNTING"))));
  EXPECT_TRUE(Eval(dname, king).AsBoolean());
  // An empty reference: unknown, or an error when references are strict.
  EXPECT_TRUE(Sys::VarIsNull(Eval(dname, loner)));
  // The tree and the entity are those of the check above; only the strict flag turns the unknown
  // answer into an error.
  EXPECT_EQ(EvalError(dname, loner, true), Raised(u"Reference is null"));
  // An employee's member read for a department: its first employee's.
  EXPECT_EQ(Eval(Query(EmpMember(u"Ename")), accounting).AsString(), u"CLARK");

  // A member that carries the path the member resolver found walks it: a
  // team's captain, not the first of its players that the search finds.
  TEntity* team = Entity(M->Team, {{u"Id", 1}, {u"Name", u"Blue"}});
  TEntity* first = Entity(M->Player, {{u"Id", 1}, {u"Name", u"Ann"}});
  TEntity* captain = Entity(M->Player, {{u"Id", 2}, {u"Name", u"Bob"}});
  // The captain is the second player, so a search through the collection and a walk along the
  // reference give different names.
  CacheTest::CollectionOf(team)->Members = {first, captain};
  CacheTest::ReferTo(team, captain, false, u"Team.CaptainOf");
  // The member is built with its path through the captain reference, but its FMetaList is still
  // empty. The first evaluation therefore falls back on the search and finds Ann.
  TSqlMember* playerName = Member(M->Player, u"Name", Member(M->Team, u"Team.CaptainOf"));
  TSqlNode* byPath = Query(playerName);
  EXPECT_EQ(Eval(byPath, team).AsString(), u"Ann");
  // The list runs backwards from the value: first the attribute to read, then the reference that
  // leads to its owner. Once it is filled, the same tree answers Bob.
  playerName->FMetaList = {M->Player->A(u"Name"), M->Team->MetaReferences()->Get(u"Team.CaptainOf")};
  EXPECT_EQ(Eval(byPath, team).AsString(), u"Bob");

  // A member no link reaches is Null, also where the links lead round in
  // circles (employee, department, its employees).
  TSqlNode* teamName = Query(Member(M->Team, u"Name"));
  // KING leads to the department, which leads back to KING and CLARK. The search has to notice
  // what it has visited, or it would not end.
  EXPECT_TRUE(Sys::VarIsNull(Eval(teamName, king)));
}

// The same conditions over attribute-mapped plain objects; the classes are
// registered for the test and the process-wide managers rebuilt over them.
class LinqCalculatorObjectTest : public LinqCalculatorTest {
 protected:
  // The steps have to keep this order: the managers are torn down, the two classes registered, and
  // the managers built again. Only then can the model and its types be looked up.
  LinqCalculatorObjectTest() {
    using namespace MetaEntityFixtures;
    using enum TColumnAttributeOption;
    using Sys::operator""_S;
    FinalizeMetaEntityUnit();
    RegisterLinkRecord<Reference<TDept>>();
    RegisterLinkRecord<Collection<TEmp>>();
    // The collection and the reference of TEmp describe one link from both ends: each names the
    // other's field, and both join on FDeptno. A change on one side needs the matching change on
    // the other.
    Sys::Rtti::Register<TDept>()
        .Attr<TableAttribute>(u"DEPT")
        .Attr<ModelAttribute>(Model)
        .Attr<KeyAttribute>(u"FDeptno")
        .Field(u"FDeptno", &TDept::FDeptno)
        .Attr<ColumnAttribute>(u"DEPTNO"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
        .Field(u"FDname", &TDept::FDname)
        .Attr<ColumnAttribute>(u"DNAME"_S, 14, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
        .Field(u"FEmps", &TDept::FEmps)
        .Attr<ColumnAttribute>(TColumnAttributeOptions{})
        .Attr<CollectionAttribute>(u"TEmp"_S, u"FDept"_S, u"FDeptno"_S, u"FDeptno"_S, TSaveRule::srCascade,
                                   TDeleteRule::drNone);
    // Name, department and salary are all declared nullable, but the tests below expect a missing
    // salary to read as 0 and only the missing department as Null.
    Sys::Rtti::Register<TEmp>()
        .Attr<TableAttribute>(u"EMP")
        .Attr<ModelAttribute>(Model)
        .Attr<KeyAttribute>(u"FEmpno")
        .Field(u"FEmpno", &TEmp::FEmpno)
        .Attr<ColumnAttribute>(u"EMPNO"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
        .Field(u"FEname", &TEmp::FEname)
        .Attr<ColumnAttribute>(u"ENAME"_S, 10, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
        .Field(u"FDeptno", &TEmp::FDeptno)
        .Attr<ColumnAttribute>(u"DEPTNO"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
        .Field(u"FSal", &TEmp::FSal)
        .Attr<ColumnAttribute>(u"SAL"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
        .Field(u"FDept", &TEmp::FDept)
        .Attr<ColumnAttribute>(TColumnAttributeOptions{})
        .Attr<ReferenceAttribute>(u"TDept"_S, u"FEmps"_S, u"FDeptno"_S, u"FDeptno"_S, TSaveRule::srCascade,
                                  TDeleteRule::drNone);
    InitMetaEntityUnit();
    // The model is found by the name that both classes were registered with, and the types by
    // their classes.
    ObjectModel = GetMetaModelList()->Get(Model);
    ObjDept = ObjectModel->MetaTypes()->Get(MetaEntityFixtures::TDept::StaticClass());
    ObjEmp = ObjectModel->MetaTypes()->Get(MetaEntityFixtures::TEmp::StaticClass());
    Accounting.FDeptno = 10;
    Accounting.FDname = u"ACCOUNTING";
    King.FEmpno = 7839;
    King.FEname = u"KING";
    King.FSal = 5000;
    King.FDeptno = 10;
    // The reference holds the address of Accounting. That object is declared before King, so it is
    // destroyed after it and the link does not dangle.
    King.FDept.FValue = &Accounting;
  }
  // Runs before the members are destroyed, so the managers are finalized while the test's
  // registrations are still in place. The model is then freed here.
  ~LinqCalculatorObjectTest() override {
    FinalizeMetaEntityUnit();
    Sys::Free(ObjectModel);
  }
  // After the scope ends, the managers come back over the test units' own
  // registrations.
  struct TRestore {
    ~TRestore() { InitMetaEntityUnit(); }
  } Restore;
  // Declared after Restore and therefore destroyed before it: the test's registrations are gone by
  // the time ~TRestore builds the managers again. Swapping the two would rebuild them over the
  // test classes.
  Sys::Rtti::TRegistrationScope Scope;
  static constexpr const char16_t* Model = u"CalculatorObjects";
  TMetaModel* ObjectModel;
  TMetaType *ObjDept, *ObjEmp;
  // A department and its employee KING, who refers to it.
  MetaEntityFixtures::TDept Accounting;
  MetaEntityFixtures::TEmp King;
};

TEST_F(LinqCalculatorObjectTest, ConditionsOnPlainObjects) {
  MetaEntityFixtures::TEmp& king = King;
  // Only the key is set below. The name and the salary then read as '' and 0, because they are
  // plain fields, while the department number is Null.
  MetaEntityFixtures::TEmp nobody;
  nobody.FEmpno = 1;
  const auto emp = [&](const char16_t* Name) { return Member(ObjEmp, Name); };
  const Variant T(true), F(false), N = Variant::Null();
  struct TCase {
    const char* Text;
    std::function<TSqlExpression*()> Build;
    Variant King, Nobody;
  };
  // Compared with the entity tests, a missing salary or name answers F here and not N. Only the
  // department number and the empty reference still give an unknown. In 'Deptno = 10 or Sal > 1'
  // that makes unknown OR False, which is N.
  const std::vector<TCase> cases{
      {"Sal > 1500", [&] { return Bin(ntGT, emp(u"Sal"), Const(1500)); }, T, F},
      {"Ename = 'KING'", [&] { return Bin(ntEQ, emp(u"Ename"), Const(Sys::String(u"KING"))); }, T, F},
      {"Deptno is null", [&] { return Un(ntIsNull, emp(u"Deptno")); }, F, T},
      {"Deptno = 10 or Sal > 1",
       [&] { return Bin(ntOr, Bin(ntEQ, emp(u"Deptno"), Const(10)), Bin(ntGT, emp(u"Sal"), Const(1))); }, T, N},
      {"Ename like 'K_NG'", [&] { return Like(emp(u"Ename"), u"K_NG"); }, T, F},
      {"Sal * 2 + 1",
       [&] {
         // Typed as a float, and the answers are Doubles because the kind is compared too: 5000 *
         // 2 + 1 is 10001, and the unset salary gives 0 * 2 + 1, which is 1.
         return NewNode<TSqlBinary>(Nodes, ntAdd, TNodeDataType::FloatType(), Bin(ntMul, emp(u"Sal"), Const(2)),
                                    Const(1));
       },
       Variant(10001.0), Variant(1.0)},
      {"Dept.Dname = 'ACCOUNTING'",
       [&] { return Bin(ntEQ, Member(ObjDept, u"Dname", emp(u"Emp.Dept")), Const(Sys::String(u"ACCOUNTING"))); }, T,
       N},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TSqlNode* q = Query(c.Build());
    ExpectVariant(Eval(q, &king), c.King);
    ExpectVariant(Eval(q, &nobody), c.Nobody);
  }
  // Plain objects follow the same strict rule as entities: the empty reference raises instead of
  // answering Null.
  TSqlNode* dname = Query(Member(ObjDept, u"Dname", emp(u"Emp.Dept")));
  EXPECT_EQ(EvalError(dname, &nobody, true), Raised(u"Reference is null"));
  // An object of a class without a mapping.
  Sys::TObject stranger;
  // Fails even without strict references, so a class the managers do not know is an error and not
  // a member that cannot be reached.
  EXPECT_EQ(EvalError(dname, &stranger), Raised(u"Can not find meta entity information for the TObject class"));
}

TEST_F(LinqCalculatorObjectTest, CompiledConditionTextsAnswerForPlainObjects) {
  MetaEntityFixtures::TEmp& king = King;
  // Neither the department number nor the reference is set, so conditions on them are what
  // separates this object from KING.
  MetaEntityFixtures::TEmp smith;
  smith.FEmpno = 7369;
  smith.FEname = u"SMITH";
  smith.FSal = 800;
  const Variant T(true), F(false), N = Variant::Null();
  // For SMITH, 'Sal > 1000 AND Deptno = 10' is False AND unknown, which is False, while the OR of
  // the same two is unknown. His 800 * 2 - 100 gives the 1500 of the arithmetic row.
  const std::vector<TTextCase> cases{
      {u"Sal > 1500", {T, F}},
      {u"Sal > 1.5", {T, T}},
      {u"Ename = 'KING'", {T, F}},
      {u"Deptno = null", {F, T}},
      {u"Sal > 1000 AND Deptno = 10", {T, F}},
      {u"Sal > 1000 OR Deptno = 10", {T, N}},
      {u"NOT (Sal > 1000)", {F, T}},
      {u"(Sal * 2 - 100) = 1500", {F, T}},
      {u"(Ename + '!') = 'KING!'", {T, F}},
      {u"Ename.Contains('%MIT%')", {F, T}},
      {u"Dept.Dname = 'ACCOUNTING'", {T, N}},
  };
  // Compiled over the object type, with the addresses of the objects in the order of the answers.
  ExpectTexts(cases, ObjEmp, {&king, &smith});
}

// Expression statements evaluate through the calculator that the unit
// start-up installed, with their own parameters.
TEST_F(LinqCalculatorTest, ExpressionStatementsEvaluateThroughTheCalculator) {
  // Statements reach the calculator through this port. Checked first, so that a missing
  // installation stops the test here and not inside GetValue.
  ASSERT_NE(ExpressionCalculatorPort(), nullptr);
  TEntity* king = Emp(7839, Sys::String(u"KING"), 5000.0, 10);
  TEntity* smith = Emp(7369, Sys::String(u"SMITH"), 800.0, 20);
  // The statement is put together by hand without the compiler, so the test has to supply the
  // result description, the nodes, the root and the parameters.
  Sys::Ref<ICompiledExpressionStatement> s(Sys::Make<TCompiledExpressionStatement>());
  s->SetMetaAttributeDescs({TMetaAttributeDesc{.Name = u"C", .AliasName = u"C", .DataType = DataTypes::Boolean}});
  auto* nodes = new TDictionary();
  // The statement gets a dictionary of its own, apart from the fixture's, and every node below
  // must be made in it.
  s->SetNodeList(nodes);
  auto* param = NewNode<TSqlParameterNode>(nodes, u"p0", TNodeDataType::Create(DataTypes::Double), 0, 0);
  auto* member = NewNode<TSqlMember>(nodes, TNodeDataType::GetMetaTypeDataType(M->Emp->A(u"Sal")), nullptr,
                                     M->Emp->A(u"Sal"), nullptr);
  // The root is the bare comparison, without the select that the other tests wrap around it. It
  // needs the node list set, since Calculate asserts on a root without one.
  auto* root = NewNode<TSqlBinary>(nodes, ntGT, TNodeDataType::BooleanType(), member, param);
  root->SetTreeNodeList(nodes);
  s->SetResultQuery(root);
  // The value goes into the statement's own parameters; GetValue receives only the instance and
  // two flags.
  TFRParam* p0 = s->Params()->Add();
  p0->SetName(u"p0");
  p0->SetDataType(DataTypes::Double);
  p0->Value()->SetAsVariant(1000.0);
  // 5000 is above the parameter's 1000 and 800 is not, so the two calls also show that an answer
  // is not kept for the next instance.
  EXPECT_TRUE(s->GetValue(king, false, false)->AsVariant().AsBoolean());
  EXPECT_FALSE(s->GetValue(smith, false, false)->AsVariant().AsBoolean());
  // The statement's meta type is the one that the model's unmapped types hold for the same
  // attribute descriptions, so the two share one object.
  EXPECT_EQ(s->MetaType(), M->UnmappedMetaTypes()->Find(s->MetaAttributeDescs()));
  // The nodes refer to meta data of M, so the statement has to be gone before the fixture frees
  // the model.
  s = nullptr;
}

}  // namespace
}  // namespace Ferrin
