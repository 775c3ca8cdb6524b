// The fluent query builder: how a chain folds into one expression tree
// (left-deep, the root's nil under the first From), text arguments kept
// unparsed, the aggregate argument behind Take and Skip, Distinct and the
// set operators, aliases, the context check, and the demonstration's
// queries built once with the builder and once by hand with the record's
// operators and class functions, which must give equal trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ExpressionTestSupport.h"
#include "Ferrin.Context.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Parser.h"
#include "Ferrin.Linq.h"
#include "SchemaModel.h"
#include "TestSupport.h"

using namespace Ferrin;
using ExpressionTestSupport::Dump;
using Sys::String;
using TestSupport::MessageOf;
using ET = TExpressionType;

namespace {

// A step of a hand-built chain: (kind, argument).
struct TStep {
  ET Kind;
  TExpression Argument;
};

// The left-deep fold a builder chain gives: the root's empty record under
// the first step.
TExpression Chain(std::initializer_list<TStep> Steps) {
  // The default-made record is nil, which is also what the root of a builder chain folds to, so
  // hand-made and built chains end in the same leaf.
  TExpression r;
  // Each step becomes the new top of the tree, with everything so far as its left operand and its
  // argument as its right. The steps {From, E}, {Select, star} therefore give nil, then From(nil,
  // E), then Select(From(nil, E), star). An empty list would give nil back.
  for (const TStep& s : Steps) r = TExpression::CreateOperation(s.Kind, {r, s.Argument});
  return r;
}

// GoogleTest makes a new fixture for each test, so no test sees changes another one made to the
// model. The model is freed in the destructor, after the locals of the test body are gone, among
// them the expressions that Root made over it.
class LinqTest : public ::testing::Test {
 protected:
  SchemaModel::TSchemaModel* M =
      Sys::Make<SchemaModel::TSchemaModel>(SchemaModel::pDemo, std::vector<DataTypeCode>{}, u"LinqModel");
  ~LinqTest() override { Sys::Free(M); }

  // Each call makes a new expression object, so two calls for one entity give two separate range
  // variables, which the self join below needs. A test that means the same variable twice must
  // keep the result and reuse it, as the tests do with emp.
  Sys::Ref<IMetaType> Root(TMappedMetaType* T) { return Sys::Make<TMetaTypeExpression>(M, T); }
};

// Shares nothing but TObject with a data context, so the constructor has to look at the class of
// the object it is given, not just whether there is one.
class TNotAContext : public Sys::TObject {
  SYS_CLASS(TNotAContext, Sys::TObject)
};

// The smallest data context: no model, no connection, no cache.
class TBareDataContext : public TDataContext {
  SYS_CLASS(TBareDataContext, TDataContext)
 public:
  using inherited::inherited;
  // The overrides can answer nil because the test only builds chains on this context and compares
  // its address; it compiles and runs no query.
  TMetaType* GetEntityMetaType(Sys::TObject*) override { return nullptr; }
  TMetaType* GetClassMetaType(Sys::TClass) override { return nullptr; }
  TCachedItem* ToCachedItem(Sys::TObject*) override { return nullptr; }
  void KeyToEntity(TPrimaryKey*, Sys::TObject*) override {}

 protected:
  TCacheManager* CreateCacheManager() override { return nullptr; }
};

}  // namespace

TEST_F(LinqTest, ChainFoldsLeftDeepAndUsesMetaInstances) {
  const auto emp = Root(M->Emp);
  // Select without an argument selects everything, which the fold shows as the "*" marker in the
  // select's right operand.
  const ILinqQueryable q = Linq().From(emp).Select();
  const TExpression fold = q.Expression();
  // Trees are compared by their dumps, so a mismatch shows both trees in the failure message. The
  // hand-made side uses the same emp object as the builder side.
  EXPECT_EQ(Dump(fold), Dump(Chain({{ET::etQueryFrom, emp}, {ET::etQuerySelect, TExpression::AllMarker()}})));
  EXPECT_TRUE(fold.Right().IsAllMarker());
  // Left of the select is the From, and left of the From is what the root folded to.
  EXPECT_EQ(fold.Left().Left().NodeType(), ET::etNil);
  // The select takes its meta type from its argument (none for "*"), the
  // From from the entity.
  EXPECT_EQ(fold.Left().DataType().MetaType(), M->Emp);

  // The flag is set over the whole tree.
  std::function<void(const TExpression&)> allUse = [&](const TExpression& e) {
    // Written into the failure message is the subtree that lacks the flag, since the walk reaches
    // the same check at every level.
    EXPECT_TRUE(TExpressionUtil::GetUseMetaInstance(e)) << Dump(e);
    // The walk goes through both operands, so it covers the arguments as well as the chain of
    // steps. A leaf has no operands and ends the recursion.
    for (int i = 0; i < e.OperandCount(); ++i) allUse(e.Operands()->GetOperand(i));
  };
  allUse(fold);

  // The parent of the first step is the root, which has none.
  const ILinqBase from = q.Parent();
  // The rest of this block dereferences the node, so a missing parent must stop the test here
  // instead of only being recorded.
  ASSERT_TRUE(from);
  EXPECT_EQ(from.Node()->ExpressionType(), ET::etQueryFrom);
  // Parents run from the last step down: select, From, root. The root is a real node and tests as
  // true, while its own parent is empty.
  EXPECT_TRUE(from.Parent());
  EXPECT_FALSE(from.Parent().Parent());

  // Each fold is a new tree.
  TExpression again = q.Expression();
  // Overwrites the select's argument in one folded tree. The next fold must still show "*", which
  // proves that callers may edit their tree without changing the chain it came from. ParseTexts
  // below depends on that freedom.
  again.SetRight(1);
  EXPECT_TRUE(q.Expression().Right().IsAllMarker());
}

TEST_F(LinqTest, TextArgumentsStayUnparsed) {
  const auto emp = Root(M->Emp);
  const String text = u"Emp.Sal > 1000";
  // The same condition arrives as a String, as a UTF-16 literal and as a narrow literal. All three
  // overloads must end in one string expression and not, for example, in a string constant used as
  // the condition.
  const ILinqOrderBy byText[] = {Linq().From(emp).Where(text), Linq().From(emp).Where(u"Emp.Sal > 1000"),
                                 Linq().From(emp).Where("Emp.Sal > 1000")};
  for (const ILinqOrderBy& q : byText) {
    const TExpression where = q.Expression();
    EXPECT_EQ(where.NodeType(), ET::etQueryWhere);
    EXPECT_EQ(where.Right().NodeType(), ET::etStringExpression);
    EXPECT_EQ(where.Right().Value().AsString(), text);
  }
  // From accepts text too and keeps it as a string expression. No model is at hand at this point,
  // so the name Emp is not looked up.
  const TExpression from = Linq().From(u"Emp").Expression();
  EXPECT_EQ(Dump(from), Dump(Chain({{ET::etQueryFrom, TExpression::StringExpression(u"Emp")}})));
  // An alias cannot name a text argument.
  EXPECT_EQ(Linq().From(emp).Select(u"Emp.Ename").As(u"N").Expression().AliasName(), u"");
}

TEST_F(LinqTest, PartitionsAggregatesAndSetOperators) {
  const auto emp = Root(M->Emp);
  const TExpression sal = emp->AttributeByName(u"Sal");
  const ILinqQueryable q = Linq().From(emp).Select(sal);
  const TExpression base = q.Expression();

  // First has no step kind of its own: it is Take(1), and the two dumps must match.
  EXPECT_EQ(Dump(q.First().Expression()), Dump(q.Take(1).Expression()));
  // ElementAt counts from zero. ElementAt(3) skips three rows and takes one, which gives the
  // fourth row, with the skip below the take.
  EXPECT_EQ(Dump(q.ElementAt(3).Expression()),
            Dump(TExpression::CreateOperation(
                ET::etQueryTake, {TExpression::CreateOperation(ET::etQuerySkip, {base, 3}), 1})));

  // An aggregate after partitioning aggregates the Select's argument and
  // stands on the partitioning step.
  const ILinqQueryable take = q.Take(5);
  // The take's own argument is the number 5, so Max cannot use the argument of the step right
  // below it. It has to look further down to the select and use Sal, while the take stays its left
  // operand so that only five rows are aggregated.
  const ILinqQueryable max = take.Max();
  EXPECT_EQ(Dump(max.Expression()), Dump(TExpression::CreateOperation(ET::etMax, {take.Expression(), sal})));
  EXPECT_EQ(max.Parent().Node(), take.Node());
  // Two partitioning steps lie between the sum and the select here, so the search for the argument
  // must pass more than one of them.
  EXPECT_EQ(Dump(q.Skip(1).Take(2).Sum().Expression().Right()), Dump(sal));
  // Count differs from Max and Sum: it counts rows and takes "*" even though the select names Sal.
  EXPECT_EQ(Dump(q.Count().Expression().Right()), Dump(TExpression::AllMarker()));

  // Distinct holds the query below it twice, as left and as right operand. Code that walks such a
  // tree meets the same steps on both sides.
  EXPECT_EQ(Dump(q.Distinct().Expression()), Dump(TExpression::CreateOperation(ET::etQueryDistinct, {base, base})));

  // The two queries select different things, Sal on one side and "*" on the other. The builder
  // does not compare them, so this is enough to test the shape of the tree.
  const ILinqQueryable other = Linq().From(Root(M->Dept)).Select();
  struct TCase {
    const char* Name;
    ILinqQueryable Q;
    ET Kind;
  };
  // Concat is the one method whose name differs from its step: it gives etQueryUnionAll, which
  // keeps duplicates, while Union gives etQueryUnion.
  const TCase sets[] = {{"Union", q.Union(other), ET::etQueryUnion},
                        {"Concat", q.Concat(other), ET::etQueryUnionAll},
                        {"Except", q.Except(other), ET::etQueryExcept},
                        {"Intersect", q.Intersect(other), ET::etQueryIntersect}};
  for (const TCase& c : sets) {
    SCOPED_TRACE(c.Name);
    // A set operator has the whole folded tree of the other query as its right operand, where
    // other steps have an argument such as a condition or a number.
    EXPECT_EQ(Dump(c.Q.Expression()), Dump(TExpression::CreateOperation(c.Kind, {base, other.Expression()})));
  }
}

TEST_F(LinqTest, AliasesNameTheQuery) {
  const auto emp = Root(M->Emp);
  const TExpression sal = emp->AttributeByName(u"Sal");
  // The alias is given to the argument and not to the query, yet the folded query reports it: a
  // select is named by what it selects.
  EXPECT_EQ(Linq().From(emp).Select(sal.As(u"X")).Expression().AliasName(), u"X");
  const ILinqQueryable count = Linq().From(emp).Select().Count();
  // As returns a chain on the same node, not on a copy. That is why count itself carries the alias
  // in the next check, although the result of As was not kept.
  EXPECT_EQ(count.As(u"Total").Node(), count.Node());
  EXPECT_EQ(count.Expression().AliasName(), u"Total");
  // As changes the shared node: every chain over it sees the alias.
  EXPECT_EQ(count.Take(1).Expression().Left().AliasName(), u"Total");
}

TEST(LinqContextTest, ContextMustBeADataContext) {
  // Any other object is refused, a database context too.
  TNotAContext other;
  // Nil is enough as the argument, because the object is only tested for its class and no database
  // is opened.
  TDBContext database(nullptr);
  const TExpression nil;
  // The casts give both pointers the common type TObject*, without which the braced list has no
  // single element type to deduce.
  for (Sys::TObject* refused : {static_cast<Sys::TObject*>(&other), static_cast<Sys::TObject*>(&database)}) {
    SCOPED_TRACE(refused->ClassName().ToUtf8());
    // The node is made inside the lambda so that MessageOf can catch the assertion and hand back
    // its text. The constructor throws, so n is not set.
    const String message = MessageOf<Sys::EAssertionFailed>(
        [&] { Sys::Ref<TLinqBase> n = Sys::Make<TLinqBase>(refused, nullptr, ET::etNil, nil, true); });
    // Searching backwards from position 0 can only match at the start, so this is a test for a
    // prefix. The expected text stops after the word "line" because the number that follows
    // changes whenever the source file is edited.
    EXPECT_EQ(message.ToUtf8().rfind(
                  "TLinqBase.Create: the DataContext parameter must be a TDataContext descendant (Ferrin.Linq, line", 0),
              0u);
  }

  // Declared before the chain so that it is destroyed after it; the nodes are given the plain
  // address of this local object.
  TBareDataContext context;
  const ILinq root(Sys::Make<TLinqBase>(&context, nullptr, ET::etNil, nil, true));
  const ILinqFrom from = root.From(u"Emp");
  // Only the root was given the context. Each later step must take it over from the step before,
  // here through From and then Where.
  EXPECT_EQ(from.Node()->Context(), &context);
  EXPECT_EQ(from.Where(u"x").Node()->Context(), &context);
}

namespace {

// Parses the text arguments of a folded query as the query compiler does
// before it converts a query: the argument of each condition, selection,
// ordering and grouping step given as text goes through the expression
// parser with the query's range variables; the steps below are done first.
// The parsed argument is written into the step, which keeps the alias it
// had (none: a text names no step), so the table's selections end in an
// item without alias.
void ParseTexts(TExpression& Q, TMetaModel* Model, TLexemDictionary* Variables) {
  // Lists the steps whose argument may be text in the expression syntax. From, the joins and the
  // set operators are not among them: the loop below goes down into their operands and leaves a
  // string expression found there as it is.
  static constexpr ET parsed[] = {ET::etQueryWhere,      ET::etQuerySelect,    ET::etQueryOn,
                                  ET::etQueryOrderBy,    ET::etQueryOrderByDesc, ET::etQueryThenBy,
                                  ET::etQueryThenByDesc, ET::etQueryGroupBy,   ET::etQueryAny,
                                  ET::etQueryAll};
  // Operand 0 is the chain below and operand 1 the step's own argument. For Select(From(nil, E),
  // "Emp.Ename") the first pass goes down into the From and finds no text, and the second parses
  // "Emp.Ename" and puts the attribute in its place.
  for (int i = 0; i < Q.OperandCount(); ++i) {
    TExpression operand = Q.Operands()->GetOperand(i);
    // The position, the node type and the step kind must all fit before anything is parsed. Any
    // other operand is searched in turn, which is how texts inside the right query of a set
    // operator are reached.
    if (i == 1 && operand.NodeType() == ET::etStringExpression &&
        std::find(std::begin(parsed), std::end(parsed), Q.NodeType()) != std::end(parsed))
      operand = TExpressionParser::ParseExpression(operand.Value().AsString(), Model, Variables, nullptr);
    else
      ParseTexts(operand, Model, Variables);
    // The work was done on a local record, so it has to be stored back, both when the operand was
    // parsed and when only something below it changed.
    Q.Operands()->SetOperand(i, operand);
  }
}

}  // namespace

// The demonstration's query pages, one row per operator family, written
// three ways: the builder with expressions, the same tree made by hand with
// the record's operators and class functions, and (where the text syntax
// can say it) the builder with text arguments, parsed. All must give equal
// trees, which print as the readable text of error messages.
TEST_F(LinqTest, OperatorsBuilderAndTextGiveEqualTrees) {
  const auto E = Root(M->Emp), D = Root(M->Dept);
  // A second range variable over the same entity for the self join. Texts reach it by the name E2,
  // since the name Emp already belongs to E.
  const auto E2 = Root(M->Emp);
  E2->Unique();
  // The step from an employee to its department. Attributes taken from it, such as Deptno, print
  // as Emp.Dept.Deptno, unlike those of D, which print as Dept.Deptno.
  const auto ED = E->ReferenceByName(u"Dept");
  // A reference step has no links by name; the typed expression classes of
  // an application make the collection step under it directly.
  const Sys::Ref<IMetaCollection> EDE =
      Sys::Make<TMetaCollectionExpression>(Sys::Ref<IMetaExpression>(ED), M->Dept->MetaCollections()->Get(u"Emps"));
  const auto DE = D->CollectionByName(u"Emps");
  // Shortens the table rows: a(E, u"Sal") is the attribute Sal of the range variable E.
  const auto a = [](const Sys::Ref<IMetaType>& T, const char16_t* Name) { return T->AttributeByName(Name); };
  const TExpression star = TExpression::AllMarker();
  using TX = TExpression;
  const auto arr = [](std::initializer_list<TExpression> Items) { return TX::ArrayAccess(Items); };
  // Gives the parser the very objects that the builder and hand-made trees use, so a name in a
  // text leads to the same range variable. The dictionary gets plain pointers; E, D and E2 are
  // declared earlier and so outlive it.
  TLexemDictionary variables;
  variables.Add(u"Emp", E.Get());
  variables.Add(u"Dept", D.Get());
  variables.Add(u"E2", E2.Get());

  struct TCase {
    const char* Name;
    // The readable text of error messages; a Distinct step prints nothing.
    const char16_t* Readable;
    // Built at once with the table, while the two functions below run later, inside the loop,
    // where a failure is reported under the name of its row.
    TExpression ByHand;
    std::function<ILinqBase()> Builder;
    std::function<ILinqBase()> Text;  // empty: the text syntax cannot say it
  };
  // The lambdas capture the locals above by reference, which is fine as long as they are called
  // within this test. A new row needs the same steps in the same order in each of its forms.
  const TCase cases[] = {
      {"select all",
       u"From(Dept).Select('*')", Chain({{ET::etQueryFrom, D}, {ET::etQuerySelect, star}}),
       [&] { return Linq().From(D).Select(); }, {}},
      {"comparison over a reference",
       u"From(Emp).Where(Emp.Dept.Deptno = 30).Select([Emp.Empno, Emp.Dept.Dname])",
       Chain({{ET::etQueryFrom, E},
              {ET::etQueryWhere, TX::Equal(a(ED, u"Deptno"), 30)},
              {ET::etQuerySelect, arr({a(E, u"Empno"), a(ED, u"Dname")})}}),
       [&] { return Linq().From(E).Where(a(ED, u"Deptno") == 30).Select({a(E, u"Empno"), a(ED, u"Dname")}); },
       [&] { return Linq().From(E).Where(u"Emp.Dept.Deptno = 30").Select(u"[Emp.Empno, Emp.Dept.Dname]"); }},
      {"and, null test",
       u"From(Emp).Where((Emp.Dept.Deptno = 30) and (Emp.Sal <> null)).Select('*')",
       Chain({{ET::etQueryFrom, E},
              {ET::etQueryWhere,
               TX::LogicalAnd(TX::Equal(a(ED, u"Deptno"), 30), TX::NotEqual(a(E, u"Sal"), Sys::Null()))},
              {ET::etQuerySelect, star}}),
       [&] { return Linq().From(E).Where((a(ED, u"Deptno") == 30) && (a(E, u"Sal") != Sys::Null())).Select(); },
       [&] { return Linq().From(E).Where(u"Emp.Dept.Deptno = 30 AND Emp.Sal <> NULL").Select(); }},
      {"or, strings",
       u"From(Emp).Where((Emp.Ename = 'SMITH') or (Emp.Ename <= 'B')).Select('*')",
       Chain({{ET::etQueryFrom, E},
              {ET::etQueryWhere, TX::LogicalOr(TX::Equal(a(E, u"Ename"), u"SMITH"), TX::LessThanOrEqual(a(E, u"Ename"), u"B"))},
              {ET::etQuerySelect, star}}),
       [&] { return Linq().From(E).Where((a(E, u"Ename") == u"SMITH") || (a(E, u"Ename") <= "B")).Select(); },
       [&] { return Linq().From(E).Where(u"Emp.Ename = 'SMITH' OR Emp.Ename <= 'B'").Select(); }},
      {"arithmetic",
       u"From(Emp).Where(((Emp.Sal*2) + (100)) > (5000)).Select((Emp.Sal - Emp.Deptno)/(3))",
       Chain({{ET::etQueryFrom, E},
              {ET::etQueryWhere, TX::GreaterThan(TX::Add(TX::Multiply(a(E, u"Sal"), 2), 100), 5000)},
              {ET::etQuerySelect, TX::Divide(TX::Subtract(a(E, u"Sal"), a(E, u"Deptno")), 3)}}),
       [&] { return Linq().From(E).Where(a(E, u"Sal") * 2 + 100 > 5000).Select((a(E, u"Sal") - a(E, u"Deptno")) / 3); },
       [&] { return Linq().From(E).Where(u"(Emp.Sal * 2 + 100) > 5000").Select(u"(Emp.Sal - Emp.Deptno) / 3"); }},
      {"string function",
       u"From(Emp).Where(Emp.Ename.Contains('AR')).Select('*')",
       Chain({{ET::etQueryFrom, E},
              {ET::etQueryWhere, TX::CreateOperation(ET::etContains, {a(E, u"Ename"), u"AR"})},
              {ET::etQuerySelect, star}}),
       [&] { return Linq().From(E).Where(a(E, u"Ename").Contains(u"AR")).Select(); },
       [&] { return Linq().From(E).Where(u"Emp.Ename.Contains('AR')").Select(); }},
      {"IN",
       u"From(Emp).Where(Emp.Deptno.Contains([10, 20])).Select('*')",
       Chain({{ET::etQueryFrom, E},
              {ET::etQueryWhere, TX::CreateOperation(ET::etContains, {a(E, u"Deptno"), arr({10, 20})})},
              {ET::etQuerySelect, star}}),
       [&] { return Linq().From(E).Where(a(E, u"Deptno").Contains({10, 20})).Select(); }, {}},
      {"ordering",
       u"From(Emp).OrderBy([Emp.Sal, Emp.Ename]).ThenBy(Emp.Empno).ThenByDescending(Emp.Dept.Dname).Select(Emp.Ename)",
       Chain({{ET::etQueryFrom, E},
              {ET::etQueryOrderBy, arr({a(E, u"Sal"), a(E, u"Ename")})},
              {ET::etQueryThenBy, a(E, u"Empno")},
              {ET::etQueryThenByDesc, a(ED, u"Dname")},
              {ET::etQuerySelect, a(E, u"Ename")}}),
       [&] {
         // The braces make one argument holding two sort keys, Sal and then Ename. ThenBy and
         // ThenByDescending instead add a step each, so the two ways of giving several keys lead
         // to different trees.
         return Linq().From(E).OrderBy({a(E, u"Sal"), a(E, u"Ename")}).ThenBy(a(E, u"Empno")).ThenByDescending(
             a(ED, u"Dname")).Select(a(E, u"Ename"));
       },
       [&] {
         return Linq().From(E).OrderBy(u"[Emp.Sal, Emp.Ename]").ThenBy(u"Emp.Empno").ThenByDescending(
             u"Emp.Dept.Dname").Select(u"Emp.Ename");
       }},
      {"descending",
       u"From(Emp).OrderByDescending(Emp.Ename).Select('*')",
       Chain({{ET::etQueryFrom, E}, {ET::etQueryOrderByDesc, a(E, u"Ename")}, {ET::etQuerySelect, star}}),
       [&] { return Linq().From(E).OrderByDescending(a(E, u"Ename")).Select(); },
       [&] { return Linq().From(E).OrderByDescending(u"Emp.Ename").Select(); }},
      {"grouping with a collection count",
       u"From(Emp).GroupBy([Emp.Dept.Deptno, Emp.Dept.Dname]).Select([Emp.Dept.Dname, Emp.Dept.Emps.Count, Emp.Dept.Deptno])",
       Chain({{ET::etQueryFrom, E},
              {ET::etQueryGroupBy, arr({a(ED, u"Deptno"), a(ED, u"Dname")})},
              {ET::etQuerySelect,
               arr({a(ED, u"Dname"), TX::CreateOperation(ET::etCount, {TX(EDE), star}).As(u"EmpsCount"),
                    a(ED, u"Deptno")})}}),
       [&] {
         // The count is named with As, as in the hand-made tree. The readable text of this row
         // leaves the name out, so a lost alias would not show there.
         return Linq().From(E).GroupBy({a(ED, u"Deptno"), a(ED, u"Dname")}).Select(
             {a(ED, u"Dname"), EDE->Count().As(u"EmpsCount"), a(ED, u"Deptno")});
       },
       [&] {
         // Inside a text list, "EmpsCount = ..." names the item and does the work of As in the
         // builder form; it is not a comparison.
         return Linq().From(E).GroupBy(u"[Emp.Dept.Deptno, Emp.Dept.Dname]").Select(
             u"[Emp.Dept.Dname, EmpsCount = Emp.Dept.Emps.Count, Emp.Dept.Deptno]");
       }},
      {"inner join",
       u"From(Emp).Join(Dept).On(Dept.Deptno = Emp.Deptno).Select([Emp.Ename, Dept.Dname])",
       Chain({{ET::etQueryFrom, E},
              {ET::etQueryJoin, D},
              {ET::etQueryOn, TX::Equal(a(D, u"Deptno"), a(E, u"Deptno"))},
              {ET::etQuerySelect, arr({a(E, u"Ename"), a(D, u"Dname")})}}),
       [&] { return Linq().From(E).Join(D).On(a(D, u"Deptno") == a(E, u"Deptno")).Select({a(E, u"Ename"), a(D, u"Dname")}); },
       [&] { return Linq().From(E).Join(D).On(u"Dept.Deptno = Emp.Deptno").Select(u"[Emp.Ename, Dept.Dname]"); }},
      {"self join, left, right, full, cross",
       u"From(Emp).LeftJoin(Emp).On(Emp.Empno = Emp.Deptno).RightJoin(Dept).On(Dept.Deptno = Emp.Deptno).FullJoin(Dept).On(Dept.Deptno = 10).Join(Dept).OrderBy(Emp.Ename).Select('*')",
       Chain({{ET::etQueryFrom, E},
              {ET::etQueryLeftJoin, E2},
              {ET::etQueryOn, TX::Equal(a(E2, u"Empno"), a(E, u"Deptno"))},
              {ET::etQueryRightJoin, D},
              {ET::etQueryOn, TX::Equal(a(D, u"Deptno"), a(E, u"Deptno"))},
              {ET::etQueryFullJoin, D},
              {ET::etQueryOn, TX::Equal(a(D, u"Deptno"), 10)},
              {ET::etQueryJoin, D},
              {ET::etQueryOrderBy, a(E, u"Ename")},
              {ET::etQuerySelect, star}}),
       [&] {
         // E and E2 both print as Emp in the readable text, so that text cannot tell the sides of
         // the self join apart. D stands for Dept in all three later joins. The last Join has no
         // On and goes straight to OrderBy, which makes it the cross join of the row's name.
         return Linq().From(E).LeftJoin(E2).On(a(E2, u"Empno") == a(E, u"Deptno")).RightJoin(D).On(
             a(D, u"Deptno") == a(E, u"Deptno")).FullJoin(D).On(a(D, u"Deptno") == 10).Join(D).OrderBy(
             a(E, u"Ename")).Select();
       },
       [&] {
         // The joined sources stay expressions, because ParseTexts does not parse the argument of
         // a join; only the conditions and the ordering are given as text.
         return Linq().From(E).LeftJoin(E2).On(u"E2.Empno = Emp.Deptno").RightJoin(D).On(
             u"Dept.Deptno = Emp.Deptno").FullJoin(D).On(u"Dept.Deptno = 10").Join(D).OrderBy(u"Emp.Ename").Select();
       }},
      {"set operators",
       u"From(Emp).Select(Emp.Empno).Union(From(Dept).Select(Dept.Deptno)).UnionAll(From(Dept).Select(Dept.Deptno)).Except(From(Dept).Select(Dept.Deptno)).Intersect(From(Dept).Select(Dept.Deptno))",
       [&] {
         // The department query is the right operand of all four set operators, and q2 starts as
         // the employee query on the left.
         const TX q1 = Chain({{ET::etQueryFrom, D}, {ET::etQuerySelect, a(D, u"Deptno")}});
         TX q2 = Chain({{ET::etQueryFrom, E}, {ET::etQuerySelect, a(E, u"Empno")}});
         // Each round puts the result so far on the left, giving
         // Intersect(Except(UnionAll(Union(q2, q1), q1), q1), q1). The kinds must stand in the
         // order in which the builder calls its methods, with UnionAll for Concat.
         for (ET k : {ET::etQueryUnion, ET::etQueryUnionAll, ET::etQueryExcept, ET::etQueryIntersect})
           q2 = TX::CreateOperation(k, {q2, q1});
         return q2;
       }(),
       [&] {
         // One chain can serve as the argument of several steps, as using it does not change it.
         const auto q1 = Linq().From(D).Select(a(D, u"Deptno"));
         return Linq().From(E).Select(a(E, u"Empno")).Union(q1).Concat(q1).Except(q1).Intersect(q1);
       },
       [&] {
         // This text sits inside the right operand of each set operator, so the row also checks
         // that ParseTexts searches that side and not only the left one.
         const auto q1 = Linq().From(D).Select(u"Dept.Deptno");
         return Linq().From(E).Select(u"Emp.Empno").Union(q1).Concat(q1).Except(q1).Intersect(q1);
       }},
      {"distinct",
       u"",
       [&] {
         // The same query goes in as both operands, as the builder does it. The readable text of
         // the whole query is empty, so only the dumps compare this row in detail.
         const TX q = Chain({{ET::etQueryFrom, E}, {ET::etQuerySelect, a(E, u"Deptno")}});
         return TX::CreateOperation(ET::etQueryDistinct, {q, q});
       }(),
       [&] { return Linq().From(E).Select(a(E, u"Deptno")).Distinct(); },
       [&] { return Linq().From(E).Select(u"Emp.Deptno").Distinct(); }},
      {"take, skip, first, element at",
       u"From(Emp).OrderBy(Emp.Empno).Select('*').Skip(1).Take(3).Take(1).Skip(5).Take(1)",
       Chain({{ET::etQueryFrom, E},
              {ET::etQueryOrderBy, a(E, u"Empno")},
              {ET::etQuerySelect, star},
              {ET::etQuerySkip, 1},
              {ET::etQueryTake, 3},
              {ET::etQueryTake, 1},
              {ET::etQuerySkip, 5},
              {ET::etQueryTake, 1}}),
       [&] { return Linq().From(E).OrderBy(a(E, u"Empno")).Select().Skip(1).Take(3).First().ElementAt(5); },
       [&] { return Linq().From(E).OrderBy(u"Emp.Empno").Select().Skip(1).Take(3).First().ElementAt(5); }},
      {"count of results",
       u"From(Dept).Select(Dept.Dname).Count",
       Chain({{ET::etQueryFrom, D}, {ET::etQuerySelect, a(D, u"Dname")}, {ET::etCount, star.As(u"DeptCount")}}),
       [&] { return Linq().From(D).Select(a(D, u"Dname")).Count().As(u"DeptCount"); },
       [&] { return Linq().From(D).Select(u"Dept.Dname").Count().As(u"DeptCount"); }},
      {"collection aggregates",
       u"From(Dept).Where(Dept.Emps.Count > 2).Select([Dept.Dname, Dept.Emps.Sum(Dept.Emps.Sal), Dept.Loc])",
       Chain({{ET::etQueryFrom, D},
              {ET::etQueryWhere, TX::GreaterThan(TX::CreateOperation(ET::etCount, {TX(DE), star}), 2)},
              {ET::etQuerySelect,
               arr({a(D, u"Dname"),
                    TX::CreateOperation(ET::etSum, {TX(DE), a(DE->RowType(), u"Sal")}).As(u"SalSum"),
                    a(D, u"Loc")})}}),
       [&] {
         // Sal is taken from the collection's row type, because it belongs to the employees in the
         // collection and not to the department. Comparing DE->Count() with 2 builds a tree node
         // and does not compare numbers.
         return Linq().From(D).Where(DE->Count() > 2).Select(
             {a(D, u"Dname"), DE->Sum(a(DE->RowType(), u"Sal")).As(u"SalSum"), a(D, u"Loc")});
       },
       [&] {
         // In text the summed attribute is written with its full path, Dept.Emps.Sal, and must
         // lead to the attribute of the collection's row type.
         return Linq().From(D).Where(u"Dept.Emps.Count > 2").Select(
             u"[Dept.Dname, SalSum = Dept.Emps.Sum(Dept.Emps.Sal), Dept.Loc]");
       }},
      // A text Select followed by Sum would hand Sum the unparsed text: the
      // aggregate takes its argument from the Select's node.
      {"sum of results",
       u"From(Dept).Where(Dept.Deptno = 10).Select(Dept.Emps.Sal).Sum(Dept.Emps.Sal)",
       Chain({{ET::etQueryFrom, D},
              {ET::etQueryWhere, TX::Equal(a(D, u"Deptno"), 10)},
              {ET::etQuerySelect, a(DE->RowType(), u"Sal")},
              {ET::etSum, a(DE->RowType(), u"Sal").As(u"SalSum")}}),
       [&] { return Linq().From(D).Where(a(D, u"Deptno") == 10).Select(a(DE->RowType(), u"Sal")).Sum().As(u"SalSum"); },
       [&] {
         return Linq().From(D).Where(u"Dept.Deptno = 10").Select(a(DE->RowType(), u"Sal")).Sum().As(u"SalSum");
       }},
      // The text syntax has no Any or All.
      {"quantifiers",
       u"From(Dept).Where(((Dept.Emps.Any(Dept.Emps.Sal > 5000)) and (Dept.Emps.All(Dept.Emps.Sal >= 0))) and (NOT (Dept.Emps.Any()))).Select('*').Any().All(Dept.Deptno < 100)",
       Chain({{ET::etQueryFrom, D},
              {ET::etQueryWhere,
               TX::LogicalAnd(
                   TX::LogicalAnd(TX::CreateOperation(ET::etQueryAny, {TX(DE), a(DE->RowType(), u"Sal") > 5000}),
                                  TX::CreateOperation(ET::etQueryAll, {TX(DE), a(DE->RowType(), u"Sal") >= 0})),
                   TX::LogicalNot(TX::CreateOperation(ET::etQueryAny, {TX(DE), TX::Create(ET::etNil)})))},
              {ET::etQuerySelect, star},
              {ET::etQueryAny, TX::Create(ET::etNil)},
              {ET::etQueryAll, TX::LessThan(a(D, u"Deptno"), 100)}}),
       [&] {
         // The operators only build nodes, so both sides of each && are evaluated. && groups from
         // the left, which gives the nested LogicalAnd of the hand-made tree, and ! applies to
         // DE->Any() alone. Any without a condition has nil as its right operand.
         return Linq().From(D).Where(DE->Any(a(DE->RowType(), u"Sal") > 5000) && DE->All(a(DE->RowType(), u"Sal") >= 0) &&
                                     !DE->Any()).Select().Any().All(a(D, u"Deptno") < 100);
       },
       {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Dump(c.Builder().Expression()), Dump(c.ByHand)) << "builder";
    // Only the hand-made tree is printed as readable text. The other forms are tied to it by their
    // dumps, so one check per row is enough.
    EXPECT_EQ(c.ByHand.ToString(), String(c.Readable));
    // An empty std::function tests as false; calling it would throw std::bad_function_call.
    if (!c.Text) continue;
    // Not const, since ParseTexts writes the parsed arguments into this tree. The comparison has
    // to come after that, as the fold still holds plain strings.
    TExpression text = c.Text().Expression();
    ParseTexts(text, M, &variables);
    EXPECT_EQ(Dump(text), Dump(c.ByHand)) << "text";
  }
}
