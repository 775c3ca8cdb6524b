// Tests of the query converter: each operator family of the builder's
// queries gives the expected (simple, redundant) SQL node tree, printed
// through SqlTreeTestSupport; the converter's refusals carry their texts
// with the failing expression named once; nodes made before a failure all
// belong to the statement's node list, which frees them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CompilerTestSupport.h"
#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Converter.h"
#include "Ferrin.Linq.ExpressionVisitor.h"
#include "Ferrin.Linq.h"
#include "SchemaModel.h"
#include "SqlTreeTestSupport.h"
#include "TestSupport.h"

namespace Ferrin {
namespace {

using ET = TExpressionType;
using TX = TExpression;
using CompilerTestSupport::TDialectCompiler;
using SqlTreeTestSupport::Print;

// Holds what one conversion needs: a schema model, a compiler over it, and a node list owned by a
// statement. Members initialize in declaration order, so M has to stay above Compiler, E and D,
// whose initializers read it.
class LinqConverterTest : public ::testing::Test {
 protected:
  // The statement and the compiler's factory share one node list. Nodes the factory makes thus end
  // up in the list that the statement frees, whether or not they ever get into a finished tree.
  LinqConverterTest() {
    Statement->SetNodeList(Nodes);
    Compiler->SqlFactory()->SetNodeList(Nodes);
  }
  // The order matters: the compiler and the nodes were made over the model, so the model goes
  // last. Statement is cleared by hand because members are otherwise destroyed only after this
  // body, when M would already be gone.
  ~LinqConverterTest() override {
    Sys::Free(Compiler);
    Statement = nullptr;
    Sys::Free(M);
  }

  // Each call makes a new root expression over the type, so two calls for the same type give two
  // distinct sources, as the self join needs.
  Sys::Ref<IMetaType> Root(TMappedMetaType* T) { return Sys::Make<TMetaTypeExpression>(M, T); }
  // Runs the two steps in the order the converter needs: variables are reduced first, then the
  // reduced expression is converted. The returned tree belongs to Nodes, so a caller must not free
  // it, and it stays usable for as long as Statement lives.
  TSqlNode* Convert(const TExpression& Query) {
    TIDictionary variables;
    return TQueryConverter::ConvertExpression(TExpressionVariableReducer::Reduce(Query, &variables), Nodes, Compiler);
  }

  SchemaModel::TSchemaModel* M =
      Sys::Make<SchemaModel::TSchemaModel>(SchemaModel::pDemo, std::vector<DataTypeCode>{}, u"ConverterModel");
  TDialectCompiler* Compiler = Sys::Make<TDialectCompiler>(u"SQLite", M);
  Sys::Ref<ICompiledLinqStatement> Statement{Sys::Make<TCompiledLinqStatement>()};
  TDictionary* Nodes = new TDictionary();
  const Sys::Ref<IMetaType> E = Root(M->Emp), D = Root(M->Dept);
  // The path of the result depends on T, which may be a root or a reference reached from one. A(E,
  // u"Deptno") is the employee's own number, while A(ED, u"Deptno") goes through Emp.Dept to the
  // department's.
  TExpression A(const Sys::Ref<IMetaType>& T, const char16_t* Name) { return T->AttributeByName(Name); }
};

// Compares whole printed trees. Sources are numbered in the order they are printed, so "ref #3"
// names the third select, table or union from the top, and the expected text needs no addresses.
// Because the complete text must match, one extra or missing select layer shifts the numbers and
// fails the case. The layers are meant to be redundant at this stage, so a select that only passes
// on its source's row is correct here.
TEST_F(LinqConverterTest, EachOperatorFamilyGivesItsTree) {
  // The lambdas capture this expression by reference and many cases share it, so converting one
  // query must not change it for the next.
  const TExpression sal = A(E, u"Sal");
  // Goes from an employee to its one department. Attributes read through it print an extra "member
  // Emp.Dept" level.
  const auto ED = E->ReferenceByName(u"Dept");
  // The opposite direction: the employees of one department. Used inside a query on D, it becomes
  // a sub-select tied to the current department by Deptno.
  const auto DE = D->CollectionByName(u"Emps");
  const auto E2 = Root(M->Emp);
  // E and E2 are roots over the same type, so E2 is made unique to keep them apart in one query.
  // In the left join case E2's Empno reads ref #6 and E's Deptno reads ref #4; mixed up, the
  // condition would compare a row with itself.
  E2->Unique();
  struct TCase {
    const char* Name;
    // A function rather than a finished expression, so each query is built only when its own case
    // runs.
    std::function<TExpression()> Query;
    // The exact output of Print, including the line break at the end.
    const char* Tree;
  };
  // Some short cases need arithmetic or a second look. Skip(1).Take(3) gives start 1 and count 3,
  // but Take(5).Skip(2) must leave 5 - 2 = 3 rows, kept as a Sub node and not folded. Group by
  // converts its source twice: once for the key, and once as the group, where EQ2V ties the copy's
  // Deptno (#8) to the key's (#4). Any and All over a whole query have no row source of their own,
  // so their top select has "from: nil".
  const TCase cases[] = {
      {"where after where nests two selects",
       [&] {
         // The second Where is put around a finished query by hand. The first condition already
         // occupies select #2, so the new one gets select #1 over it. The same root E resolves to
         // a different source at each level: Sal reads ref #3 and Deptno reads ref #2.
         return TX::CreateOperation(ET::etQueryWhere,
                                    {Linq().From(E).Where(sal > 1000).Expression(), A(E, u"Deptno") == 10});
       },
       R"(select #1 Unknown
  from: select #2 Unknown
    from: select #3 Unknown
      from: table #4 EMP
      selection: new Emp Object<Emp>
    selection: ref #3
    where: GT Boolean
      member Sal Double<Emp>
        member Emp Object<Emp>
          ref #3
      const 1000 Integer
  selection: ref #2
  where: EQ Boolean
    member Deptno Integer<Emp>
      member Emp Object<Emp>
        ref #2
    const 10 Integer
)"},
      {"trunc and round are function calls of 64-bit whole numbers",
       [&] { return Linq().From(E).Where(TX::Trunc(sal) == 1).Select(TX::Round(-sal)).Expression(); },
       R"(select #1 Unknown
  from: select #2 Unknown
    from: select #3 Unknown
      from: table #4 EMP
      selection: new Emp Object<Emp>
    selection: ref #3
    where: EQ Boolean
      trunc Int64
        member Sal Double<Emp>
          member Emp Object<Emp>
            ref #3
      const 1 Integer
  selection: round Int64
    Negate Double<Emp>
      member Sal Double<Emp>
        member Emp Object<Emp>
          ref #2
)"},
      {"order by and then by extend one list",
       [&] {
         // All three orderings land in the one list of select #2, in the order given, because
         // ThenBy continues the list where a second OrderBy would start a new select. The last key
         // goes through a reference, yet no join is made here: it stays a member path over ref #3.
         return Linq()
             .From(E)
             .OrderBy({sal, A(E, u"Ename")})
             .ThenByDescending(A(ED, u"Dname"))
             .Select(A(E, u"Ename"))
             .Expression();
       },
       R"(select #1 Unknown
  from: select #2 Unknown
    from: select #3 Unknown
      from: table #4 EMP
      selection: new Emp Object<Emp>
    selection: ref #3
    order by: asc
      member Sal Double<Emp>
        member Emp Object<Emp>
          ref #3
    order by: asc
      member Ename String<Emp>
        member Emp Object<Emp>
          ref #3
    order by: desc
      member Dname String<Dept>
        member Emp.Dept Object<Dept>
          member Emp Object<Emp>
            ref #3
  selection: member Ename String<Emp>
    member Emp Object<Emp>
      ref #2
)"},
      {"order by after order by wraps",
       [&] {
         // A new OrderBy over an ordered query does not add to the existing list. The ascending
         // Sal stays in #2, and the descending Ename goes to a new select #1 that reads #2.
         return TX::CreateOperation(ET::etQueryOrderByDesc, {Linq().From(E).OrderBy(sal).Expression(), A(E, u"Ename")});
       },
       R"(select #1 Unknown
  from: select #2 Unknown
    from: select #3 Unknown
      from: table #4 EMP
      selection: new Emp Object<Emp>
    selection: ref #3
    order by: asc
      member Sal Double<Emp>
        member Emp Object<Emp>
          ref #3
  selection: ref #2
  order by: desc
    member Ename String<Emp>
      member Emp Object<Emp>
        ref #2
)"},
      {"group by",
       [&] { return Linq().From(E).GroupBy(A(E, u"Deptno")).Select(TX::ArrayAccess({A(E, u"Deptno")})).Expression(); },
       R"(select #1 Unknown
  from: select #2 Unknown
    from: select #3 Unknown
      from: select #4 Unknown
        from: select #5 Unknown
          from: table #6 EMP
          selection: new Emp Object<Emp>
        selection: ref #5
      selection: ref #4
    selection: grouping Integer<Emp> of #2
      key: member Deptno Integer<Emp>
        member Emp Object<Emp>
          ref #4
      group: Multiset Unknown
        select #7 Unknown
          from: select #8 Unknown
            from: select #9 Unknown
              from: table #10 EMP
              selection: new Emp Object<Emp>
            selection: ref #9
          selection: ref #8
          where: EQ2V Boolean
            member Deptno Integer<Emp>
              member Emp Object<Emp>
                ref #4
            member Deptno Integer<Emp>
              member Emp Object<Emp>
                ref #8
  selection: new Emp Object<Emp>
    member Deptno Integer<Emp>
      member Emp Object<Emp>
        ref #2
)"},
      {"one selected reference is a new of its holder",
       [&] { return Linq().From(E).Select(TX::ArrayAccess({TX(ED)})).Expression(); },
       R"(select #1 Unknown
  from: select #2 Unknown
    from: table #3 EMP
    selection: new Emp Object<Emp>
  selection: new Emp Object<Emp>
    member Emp.Dept Object<Dept>
      member Emp Object<Emp>
        ref #2
)"},
      {"inner join",
       [&] {
         // The condition is read beside the join and so refers to its sides directly: D is ref #5
         // and E is ref #3, in the order written. The final selection sits one level higher and
         // reaches both through ref #2, the select that packs the two sides into one row.
         return Linq()
             .From(E)
             .Join(D)
             .On(A(D, u"Deptno") == A(E, u"Deptno"))
             .Select({A(E, u"Ename"), A(D, u"Dname")})
             .Expression();
       },
       R"(select #1 Unknown
  from: select #2 Unknown
    from: join inner
      left: select #3 Unknown
        from: table #4 EMP
        selection: new Emp Object<Emp>
      right: select #5 Unknown
        from: table #6 DEPT
        selection: new Dept Object<Dept>
      on: EQ Boolean
        member Deptno Integer<Dept>
          member Dept Object<Dept>
            ref #5
        member Deptno Integer<Emp>
          member Emp Object<Emp>
            ref #3
    selection: new Unknown
      ref #3
      ref #5
  selection: new Unknown
    member Ename String<Emp>
      member Emp Object<Emp>
        ref #2
    member Dname String<Dept>
      member Dept Object<Dept>
        ref #2
)"},
      {"left join of a unique self, cross join",
       [&] { return Linq().From(E).LeftJoin(E2).On(A(E2, u"Empno") == A(E, u"Deptno")).Join(D).Select().Expression(); },
       R"(select #1 Unknown
  from: select #2 Unknown
    from: join cross
      left: select #3 Unknown
        from: join left
          left: select #4 Unknown
            from: table #5 EMP
            selection: new Emp Object<Emp>
          right: select #6 Unknown
            from: table #7 EMP
            selection: new Emp Object<Emp>
          on: EQ Boolean
            member Empno Integer<Emp>
              member Emp Object<Emp>
                ref #6
            member Deptno Integer<Emp>
              member Emp Object<Emp>
                ref #4
        selection: new Unknown
          ref #4
          ref #6
      right: select #8 Unknown
        from: table #9 DEPT
        selection: new Dept Object<Dept>
    selection: new Unknown
      ref #3
      ref #8
  selection: const * WideString
)"},
      {"from after from", [&] { return Linq().From(E).From(D).Select().Expression(); },
       R"(select #1 Unknown
  from: select #2 Unknown
    from: join cross
      left: select #3 Unknown
        from: table #4 EMP
        selection: new Emp Object<Emp>
      right: select #5 Unknown
        from: table #6 DEPT
        selection: new Dept Object<Dept>
    selection: new Unknown
      ref #3
      ref #5
  selection: const * WideString
)"},
      {"union",
       [&] { return Linq().From(E).Select(A(E, u"Empno")).Union(Linq().From(D).Select(A(D, u"Deptno"))).Expression(); },
       R"(select #1 Integer<Emp> order:blocked
  from: union #2
    left: select #3 Unknown
      from: select #4 Unknown
        from: table #5 EMP
        selection: new Emp Object<Emp>
      selection: member Empno Integer<Emp>
        member Emp Object<Emp>
          ref #4
    right: select #6 Unknown
      from: select #7 Unknown
        from: table #8 DEPT
        selection: new Dept Object<Dept>
      selection: member Deptno Integer<Dept>
        member Dept Object<Dept>
          ref #7
  selection: ref #2
)"},
      {"union all", [&] { return Linq().From(E).Select().Concat(Linq().From(E).Select()).Expression(); },
       R"(select #1 Unknown order:blocked
  from: union #2 all
    left: select #3 Unknown
      from: select #4 Unknown
        from: table #5 EMP
        selection: new Emp Object<Emp>
      selection: const * WideString
    right: select #6 Unknown
      from: select #7 Unknown
        from: table #8 EMP
        selection: new Emp Object<Emp>
      selection: const * WideString
  selection: ref #2
)"},
      {"except",
       [&] {
         // Except has no node of its own. It becomes a distinct select over the left query that
         // keeps a row when no row of the right query equals it: Not over Exists, with EQ2V
         // comparing the whole rows #2 and #7 and not single members.
         return Linq().From(E).Select(A(E, u"Empno")).Except(Linq().From(D).Select(A(D, u"Deptno"))).Expression();
       },
       R"(select #1 Unknown distinct order:blocked
  from: select #2 Unknown
    from: select #3 Unknown
      from: select #4 Unknown
        from: table #5 EMP
        selection: new Emp Object<Emp>
      selection: member Empno Integer<Emp>
        member Emp Object<Emp>
          ref #4
    selection: ref #3
  selection: ref #2
  where: Not Boolean
    Exists Boolean
      select #6 Unknown order:never
        from: select #7 Unknown
          from: select #8 Unknown
            from: table #9 DEPT
            selection: new Dept Object<Dept>
          selection: member Deptno Integer<Dept>
            member Dept Object<Dept>
              ref #8
        selection: ref #7
        where: EQ2V Unknown
          ref #2
          ref #7
)"},
      {"intersect",
       [&] {
         // The same shape as Except without the Not: a left row stays when the right query has an
         // equal one. Both use a distinct outer select, so duplicates on the left come out once.
         return Linq().From(E).Select(A(E, u"Empno")).Intersect(Linq().From(D).Select(A(D, u"Deptno"))).Expression();
       },
       R"(select #1 Unknown distinct order:blocked
  from: select #2 Unknown
    from: select #3 Unknown
      from: select #4 Unknown
        from: table #5 EMP
        selection: new Emp Object<Emp>
      selection: member Empno Integer<Emp>
        member Emp Object<Emp>
          ref #4
    selection: ref #3
  selection: ref #2
  where: Exists Boolean
    select #6 Unknown order:never
      from: select #7 Unknown
        from: select #8 Unknown
          from: table #9 DEPT
          selection: new Dept Object<Dept>
        selection: member Deptno Integer<Dept>
          member Dept Object<Dept>
            ref #8
      selection: ref #7
      where: EQ2V Unknown
        ref #2
        ref #7
)"},
      {"skip then take replaces the count", [&] { return Linq().From(E).Select().Skip(1).Take(3).Expression(); },
       R"(select #1 Unknown
  from: select #2 Unknown
    from: table #3 EMP
    selection: new Emp Object<Emp>
  selection: const * WideString
  limit start: const 1 Integer
  limit count: const 3 Integer
)"},
      {"take then skip subtracts", [&] { return Linq().From(E).Select().Take(5).Skip(2).Expression(); },
       R"(select #1 Unknown
  from: select #2 Unknown
    from: table #3 EMP
    selection: new Emp Object<Emp>
  selection: const * WideString
  limit start: const 2 Integer
  limit count: Sub Integer
    const 5 Integer
    const 2 Integer
)"},
      {"a limit is wrapped before a condition",
       [&] {
         // The condition must stay outside the limit. The query takes two rows and then tests Sal
         // > 1 on them; with both in one select, the test would run first and two matching rows
         // would be taken instead. So the count stays in #2 and the condition goes to #1.
         return TX::CreateOperation(
             ET::etQueryWhere,
             {TX::CreateOperation(ET::etQueryTake,
                                  {TX::CreateOperation(ET::etQuerySelect, {Linq().From(E).Expression(),
                                                                           TX::Variable(TX::Constant(E.Get()))}),
                                   2}),
              sal > 1});
       },
       R"(select #1 Unknown
  from: select #2 Unknown
    from: select #3 Unknown
      from: table #4 EMP
      selection: new Emp Object<Emp>
    selection: ref #3
    limit count: const 2 Integer
  selection: ref #2
  where: GT Boolean
    member Sal Double<Emp>
      member Emp Object<Emp>
        ref #2
    const 1 Integer
)"},
      {"distinct", [&] { return Linq().From(E).Select(A(E, u"Deptno")).Distinct().Expression(); },
       R"(select #1 Unknown distinct order:blocked
  from: select #2 Unknown
    from: select #3 Unknown
      from: table #4 EMP
      selection: new Emp Object<Emp>
    selection: member Deptno Integer<Emp>
      member Emp Object<Emp>
        ref #3
  selection: ref #2
)"},
      {"any and all over a collection",
       [&] {
         // Any turns into Exists with the condition inside. All turns into Not Exists of a row
         // that fails the condition, written with Not2V. The "!" in the query adds its own Not in
         // front, which is why two stand in a row. Both sub-selects read ref #3, the outer
         // department, to pick its employees, and each converts the collection anew.
         return Linq()
             .From(D)
             .Where(DE->Any(A(DE->RowType(), u"Sal") > 5000) && !DE->All(A(DE->RowType(), u"Sal") >= 0))
             .Select()
             .Expression();
       },
       R"(select #1 Unknown
  from: select #2 Unknown
    from: select #3 Unknown
      from: table #4 DEPT
      selection: new Dept Object<Dept>
    selection: ref #3
    where: And Boolean
      Exists Boolean
        select #5 Unknown order:never
          from: select #6 Unknown
            from: select #7 Unknown
              from: table #8 EMP
              selection: new Emp Object<Emp>
            selection: ref #7
            where: EQ Boolean
              member Deptno Integer<Dept>
                member Dept Object<Dept>
                  ref #3
              member Deptno Integer<Emp>
                ref #7
          selection: ref #6
          where: GT Boolean
            member Sal Double<Emp>
              ref #6
            const 5000 Integer
      Not Boolean
        Not Boolean
          Exists Boolean
            select #9 Unknown
              from: select #10 Unknown
                from: select #11 Unknown
                  from: table #12 EMP
                  selection: new Emp Object<Emp>
                selection: ref #11
                where: EQ Boolean
                  member Deptno Integer<Dept>
                    member Dept Object<Dept>
                      ref #3
                  member Deptno Integer<Emp>
                    ref #11
              selection: ref #10
              where: Not2V Boolean
                GE Boolean
                  member Sal Double<Emp>
                    ref #10
                  const 0 Integer
  selection: const * WideString
)"},
      {"a reference as a query joins its holder's key to its target's",
       [&] {
         // The nil operand means Any without a condition, so #5 has no where. The where in #6
         // comes from the reference itself: the employee's Deptno in the outer row #3 must equal
         // the department's Deptno in #7.
         return Linq()
             .From(E)
             .Where(TX::CreateOperation(ET::etQueryAny, {TX(ED), TX::Create(ET::etNil)}))
             .Select()
             .Expression();
       },
       R"(select #1 Unknown
  from: select #2 Unknown
    from: select #3 Unknown
      from: table #4 EMP
      selection: new Emp Object<Emp>
    selection: ref #3
    where: Exists Boolean
      select #5 Unknown order:never
        from: select #6 Unknown
          from: select #7 Unknown
            from: table #8 DEPT
            selection: new Dept Object<Dept>
          selection: ref #7
          where: EQ Boolean
            member Deptno Integer<Emp>
              member Emp Object<Emp>
                ref #3
            member Deptno Integer<Dept>
              ref #7
        selection: ref #6
  selection: const * WideString
)"},
      {"any of a query", [&] { return Linq().From(D).Select().Any().Expression(); },
       R"(select #1 Unknown
  from: nil
  selection: Exists Boolean
    select #2 Unknown order:never
      from: select #3 Unknown
        from: select #4 Unknown
          from: table #5 DEPT
          selection: new Dept Object<Dept>
        selection: const * WideString
      selection: ref #3
)"},
      {"all of a query", [&] { return Linq().From(D).Select().All(A(D, u"Deptno") < 100).Expression(); },
       R"(select #1 Unknown
  from: nil
  selection: Not Boolean
    Exists Boolean
      select #2 Unknown
        from: select #3 Unknown
          from: select #4 Unknown
            from: table #5 DEPT
            selection: new Dept Object<Dept>
          selection: const * WideString
        selection: ref #3
        where: Not2V Boolean
          LT Boolean
            member Deptno Integer<Dept>
              ref #3
            const 100 Integer
)"},
      {"count of results is the top node",
       [&] { return Linq().From(D).Select(A(D, u"Dname")).Count().As(u"DeptCount").Expression(); },
       R"(aggregation Count Integer as DeptCount
  source: select #1 Unknown
    from: select #2 Unknown
      from: table #3 DEPT
      selection: new Dept Object<Dept>
    selection: member Dname String<Dept>
      member Dept Object<Dept>
        ref #2
  value: const * WideString as DeptCount
)"},
      {"sum of results", [&] { return Linq().From(D).Select(A(D, u"Deptno")).Sum().Expression(); },
       R"(aggregation Sum Integer<Dept>
  source: select #1 Unknown
    from: select #2 Unknown
      from: table #3 DEPT
      selection: new Dept Object<Dept>
    selection: member Deptno Integer<Dept>
      member Dept Object<Dept>
        ref #2
  value: member Deptno Integer<Dept>
    ref #1
)"},
      {"collection count", [&] { return Linq().From(D).Where(DE->Count() > 2).Select().Expression(); },
       R"(select #1 Unknown
  from: select #2 Unknown
    from: select #3 Unknown
      from: table #4 DEPT
      selection: new Dept Object<Dept>
    selection: ref #3
    where: GT Boolean
      aggregation Count Integer
        source: select #5 Unknown
          from: select #6 Unknown
            from: table #7 EMP
            selection: new Emp Object<Emp>
          selection: ref #6
          where: EQ Boolean
            member Deptno Integer<Dept>
              member Dept Object<Dept>
                ref #3
            member Deptno Integer<Emp>
              ref #6
        value: const * WideString
      const 2 Integer
  selection: const * WideString
)"},
      {"collection sum",
       [&] {
         // The sum is computed for each department by a sub-select tied to ref #2, so Dname can
         // stand beside it without any grouping. The label SalSum shows up on the aggregation and
         // also on the outer select.
         return Linq().From(D).Select({A(D, u"Dname"), DE->Sum(A(DE->RowType(), u"Sal")).As(u"SalSum")}).Expression();
       },
       R"(select #1 Unknown as SalSum
  from: select #2 Unknown
    from: table #3 DEPT
    selection: new Dept Object<Dept>
  selection: new Unknown
    member Dname String<Dept>
      member Dept Object<Dept>
        ref #2
    aggregation Sum Double<Emp> as SalSum
      source: select #4 Unknown
        from: select #5 Unknown
          from: table #6 EMP
          selection: new Emp Object<Emp>
        selection: ref #5
        where: EQ Boolean
          member Deptno Integer<Dept>
            member Dept Object<Dept>
              ref #2
          member Deptno Integer<Emp>
            ref #5
      value: member Sal Double<Emp>
        ref #4
)"},
      {"contains and in",
       [&] {
         // Both uses of Contains give the same CONTAINS call and differ only in the argument: a
         // text constant for the substring test, a set of constants for the list. Code that
         // handles the call has to look at the argument to tell them apart.
         return Linq()
             .From(E)
             .Where(A(E, u"Ename").Contains(u"AR") || A(E, u"Deptno").Contains({10, 20}))
             .Select()
             .Expression();
       },
       R"(select #1 Unknown
  from: select #2 Unknown
    from: select #3 Unknown
      from: table #4 EMP
      selection: new Emp Object<Emp>
    selection: ref #3
    where: Or Boolean
      call CONTAINS Boolean
        object: member Ename String<Emp>
          member Emp Object<Emp>
            ref #3
        arg: const AR WideString
      call CONTAINS Boolean
        object: member Deptno Integer<Emp>
          member Emp Object<Emp>
            ref #3
        arg: set Integer
          const 10 Integer
          const 20 Integer
  selection: const * WideString
)"},
      {"arithmetic",
       [&] { return Linq().From(E).Where(-sal * 2 + 100 > 5000).Select((sal - A(E, u"Deptno")) / 3 % 2).Expression(); },
       R"(select #1 Unknown
  from: select #2 Unknown
    from: select #3 Unknown
      from: table #4 EMP
      selection: new Emp Object<Emp>
    selection: ref #3
    where: GT Boolean
      Add Double
        Mul Double
          Negate Double<Emp>
            member Sal Double<Emp>
              member Emp Object<Emp>
                ref #3
          const 2 Integer
        const 100 Integer
      const 5000 Integer
  selection: Mod Double
    Div Double
      Sub Double
        member Sal Double<Emp>
          member Emp Object<Emp>
            ref #2
        member Deptno Integer<Emp>
          member Emp Object<Emp>
            ref #2
      const 3 Integer
    const 2 Integer
)"},
      {"reference path, null test",
       [&] {
         // Reading Dname through the reference adds no join at this stage; the only table is still
         // EMP. The test against null stays an ordinary NE with a null constant and is not given a
         // node of its own.
         return Linq()
             .From(E)
             .Where(A(ED, u"Deptno") == 30 && sal != Sys::Null())
             .Select({A(E, u"Empno"), A(ED, u"Dname")})
             .Expression();
       },
       R"(select #1 Unknown
  from: select #2 Unknown
    from: select #3 Unknown
      from: table #4 EMP
      selection: new Emp Object<Emp>
    selection: ref #3
    where: And Boolean
      EQ Boolean
        member Deptno Integer<Dept>
          member Emp.Dept Object<Dept>
            member Emp Object<Emp>
              ref #3
        const 30 Integer
      NE Boolean
        member Sal Double<Emp>
          member Emp Object<Emp>
            ref #3
        const null Unknown
  selection: new Unknown
    member Empno Integer<Emp>
      member Emp Object<Emp>
        ref #2
    member Dname String<Dept>
      member Emp.Dept Object<Dept>
        member Emp Object<Emp>
          ref #2
)"},
      {"a lone value is the selection of a select without From", [&] { return TX(1); },
       R"(select #1 Unknown
  from: nil
  selection: const 1 Integer
)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Print takes whatever top node comes back. Most cases give a select, but Count and Sum over a
    // whole query give an aggregation with the select as its source.
    EXPECT_EQ(Print(Convert(c.Query())), c.Tree);
  }
}

// The four steps are run over the same sources and the same condition, so the join kind is the
// only thing that can differ between their trees.
TEST_F(LinqConverterTest, JoinKindFollowsTheStepAndAJoinWithoutOnIsCross) {
  const TExpression on = A(D, u"Deptno") == A(E, u"Deptno");
  struct TCase {
    const char* Kind;
    // Kept as the join step and not as a finished query; the loop adds the same Select() to each.
    ILinqJoin Query;
  };
  const TCase cases[] = {{"inner", Linq().From(E).Join(D).On(on)},
                         {"left", Linq().From(E).LeftJoin(D).On(on)},
                         {"right", Linq().From(E).RightJoin(D).On(on)},
                         {"full", Linq().From(E).FullJoin(D).On(on)}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Kind);
    const std::string tree = Print(Convert(c.Query.Select().Expression()));
    // The four spaces place the join directly in the second select, and the line break after the
    // kind makes the match cover the whole word. The tree is printed when the search fails.
    EXPECT_NE(tree.find(std::string("    from: join ") + c.Kind + "\n"), std::string::npos) << tree;
    EXPECT_NE(tree.find("      on: EQ Boolean\n"), std::string::npos) << tree;
  }
  // Without On the requested kind is lost: a right join becomes a cross join, and the tree has no
  // "on:" part at all.
  const std::string cross = Print(Convert(Linq().From(E).RightJoin(D).Select().Expression()));
  EXPECT_NE(cross.find("    from: join cross\n"), std::string::npos) << cross;
  EXPECT_EQ(cross.find(" on: "), std::string::npos) << cross;
}

// A refusal names the innermost failing expression once, in front of the
// converter's own message; the nodes made before it belong to the node
// list, which the statement frees (the sanitizer build reports any other).
TEST_F(LinqConverterTest, RefusalsNameTheInnermostExpressionOnce) {
  const TExpression sal = A(E, u"Sal");
  // A complete query, used as the operand of First and Take, so that in those cases only the outer
  // operation can be at fault.
  const TExpression all = Linq().From(E).Select().Expression();
  const auto E2 = Root(M->Emp);
  // Makes E2 a source distinct from E. Its variable is used below in a join that never includes
  // it.
  E2->Unique();
  struct TCase {
    const char* Name;
    // The whole query handed to Convert, usually larger than the part that is refused.
    TExpression Query;
    TExpression Failing;  // the innermost expression that fails
    // Only the converter's own text. The expression and the class header in front of it are added
    // by the comparison in the loop.
    const char16_t* Message;
  };
  // Each operation has a name so that the same expression can be placed in a query and listed as
  // the one that fails. For "div" the query holds Emp.Sal div 2 == 1, and the message must name
  // the division and not the comparison around it.
  const TExpression intDiv = TX::IntDivide(sal, 2), shl = sal << 1, shr = sal >> 1,
                    in = TX::CreateOperation(ET::etIn, {sal, TX::ArrayAccess({1, 2})}),
                    first = TX::CreateOperation(ET::etFirst, {all, TX::AllMarker()}),
                    text = TX::StringExpression(u"Emp.Sal > 1"), take0 = TX::CreateOperation(ET::etQueryTake, {all, 0}),
                    takeNeg = TX::CreateOperation(ET::etQueryTake, {all, -1}),
                    notQuery = TX::CreateOperation(ET::etQueryWhere, {TX(1) + 2, sal > 1}),
                    metaVariable = TX::Variable(TX(static_cast<const TMetaData*>(M->Emp)));
  // Steps down the left operands from the attribute Empno to the variable beneath it, since the
  // message is expected to name the variable and not the attribute.
  const TExpression otherVariable = A(E2, u"Empno").Left().Left();  // E2's variable, joined nowhere
  // The refused part is not always the deepest one. In "no query" the operand 1 + 2 converts
  // without trouble to a TSqlBinary; the Where then cannot use that node as its source, so the
  // Where is the expression named. Both Take cases are the whole query themselves, with a count of
  // 0 or -1 below the least allowed value of 1.
  const TCase cases[] = {
      {"div", Linq().From(E).Where(intDiv == 1).Select().Expression(), intDiv, u"Invalid node type\r\n{ 46 }"},
      {"shl", Linq().From(E).Where(shl == 1).Select().Expression(), shl, u"Invalid node type\r\n{ 59 }"},
      {"shr", Linq().From(E).Where(shr == 1).Select().Expression(), shr, u"Invalid node type\r\n{ 60 }"},
      {"in", Linq().From(E).Where(in).Select().Expression(), in, u"Invalid node type\r\n{ 54 }"},
      {"first", first, first, u"Invalid node type\r\n{ 7 }"},
      {"unparsed text", Linq().From(E).Where(text).Select().Expression(), text, u"Invalid node type\r\n{ 1 }"},
      {"take 0", take0, take0, u"The Take argument must be greater than zero"},
      {"take -1", takeNeg, takeNeg, u"The Take argument must be greater than zero"},
      {"no query", notQuery, notQuery, u"Invalid node type\r\nTSqlBinary"},
      {"variable over meta data", Linq().From(E).Join(D).On(metaVariable == 1).Select().Expression(), metaVariable,
       u"The variable cannot be used in the expression"},
      {"variable of no join", Linq().From(E).Join(D).On(A(E2, u"Empno") == 1).Select().Expression(), otherVariable,
       u"Invalid variable expression"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The list grows from case to case, since nodes of failed conversions stay in it until the
    // statement goes. The count is therefore taken anew before each conversion.
    const int before = Nodes->Count();
    const Sys::String message = TestSupport::MessageOf<EExpressionException>([&] { Convert(c.Query); });
    // The parts come in a fixed order: the failing expression, the class header, the message. An
    // exact comparison also shows that outer expressions do not add their own text while the error
    // passes through them.
    EXPECT_EQ(message, c.Failing.ToString() + u"\r\n[TQueryConverter]\r\n\r\n" + c.Message);
    // First is left out because no new nodes are required for it. Take is also refused at the top
    // of its query, but there nodes are expected, so its source has to be converted before its
    // count is checked.
    if (c.Query.NodeType() != ET::etFirst) {
      EXPECT_GT(Nodes->Count(), before) << "the partial tree is in the node list";
    }
  }
  // The readable text of an expression in front, as users see it.
  EXPECT_EQ(TestSupport::MessageOf<EExpressionException>([&] { Convert(cases[0].Query); }),
            u"Emp.Sal div 2\r\n[TQueryConverter]\r\n\r\nInvalid node type\r\n{ 46 }");
}

// An error raised by a node while the tree is being built is not an error of the converter. It
// must arrive without the expression text and without the [TQueryConverter] header.
TEST_F(LinqConverterTest, NodeErrorsPassUnchanged) {
  // A negative Skip gets as far as the select node, whose AddExpressions refuses it, whereas a bad
  // Take count is refused by the converter with its own message.
  const TExpression skip = Linq().From(E).Select().Skip(-1).Expression();
  EXPECT_EQ(TestSupport::MessageOf<Sys::Exception>([&] { Convert(skip); }), u"TSqlSelect.AddExpressions: Count < 0");
}

// A compiler whose context lets an empty text stand for null.
class TNullableStringCompiler : public TDialectCompiler {
 public:
  using TDialectCompiler::TDialectCompiler;
  // The one difference from the fixture's compiler, so any change in the tree below comes from
  // this answer.
  bool AllowNullableString() override { return true; }
};

TEST_F(LinqConverterTest, EmptyTextIsNullWhereTheContextAllowsIt) {
  const TExpression empty = TX(u"");
  // The two spaces after "const" are right: the empty text is printed between them. By default an
  // empty text stays a text and does not become null.
  EXPECT_EQ(Print(Convert(empty)), "select #1 Unknown\n  from: nil\n  selection: const  WideString\n");
  auto* nullable = Sys::Make<TNullableStringCompiler>(u"SQLite", M);
  // This compiler has a factory of its own, which must be given the same list, or the nodes it
  // makes would not belong to the statement.
  nullable->SqlFactory()->SetNodeList(Nodes);
  // Called directly because Convert uses the fixture's compiler. The reducing step can be left out
  // here: the expression is a lone constant without variables.
  TSqlNode* top = TQueryConverter::ConvertExpression(empty, Nodes, nullable);
  // The compiler is freed before the tree is printed, so the tree must not depend on it; the nodes
  // live on in the node list.
  Sys::Free(nullable);
  // The value becomes null but the type remains WideString, unlike a null written by the user,
  // which has the type Unknown in the next check.
  EXPECT_EQ(Print(top), "select #1 Unknown\n  from: nil\n  selection: const null WideString\n");
  EXPECT_EQ(Print(Convert(TX(Sys::Null()))), "select #1 Unknown\n  from: nil\n  selection: const null Unknown\n");
}

}  // namespace
}  // namespace Ferrin
