// The query compiler end to end, over the demonstration departments and
// employees: one table of fluent queries, one or more per operator family,
// compiled for every dialect and compared with the expected SQL texts in
// LinqGolden/; the same queries run through an entity connection on SQLite,
// PostgreSQL, MariaDB and Firebird against a small fixed fill; each query compiled
// once more with other constants (a cache hit) returns the rows of those
// constants; and the in-memory calculator answers every condition of the
// table as the server does.
//
// FERRIN_UPDATE_GOLDEN=<folder> rewrites the expected files there from the
// current compiler, for example from the source root
//   FERRIN_UPDATE_GOLDEN=tests/Source/LinqGolden build/asan/tests/test_source
//     --gtest_filter='LinqGoldenTest.*'
// then a rebuild compiles them in (review the difference before
// committing it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CacheTestSupport.h"
#include "CompilerTestSupport.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.Linq.ExpressionVisitor.h"
#include "Ferrin.Linq.h"
#include "Ferrin.Params.h"
#include "Ferrin.Values.h"
#include "Platform/DbRoads.h"
#include "SchemaModel.h"
#include "TestSupport.h"

namespace Ferrin {
namespace {

using Sys::String;
using Sys::Variant;
using TX = TExpression;
using TRows = std::vector<std::string>;

// ------------------------------------------------------------ the fill

struct TDeptRow {
  int Deptno;
  const char* Dname;
  const char* Loc;
};
// The sentinels stand in for Null because the fields are plain C++ values. Both users of the fill,
// the SQL inserts in SetUp and the entities of the calculator test, must translate NaN and 0
// themselves; a new user that forgets it would compare other data than the server holds.
struct TEmpRow {
  int Empno;
  const char* Ename;
  double Sal;  // NaN: no salary
  int Deptno;  // 0: no department
};
// Must be recognised with std::isnan: a NaN compares unequal to everything, itself included, so
// Sal == NoSal is false even for SCOTT.
constexpr double NoSal = NAN;
// OPERATIONS has no employee on purpose of the cases below: it gives the outer joins an unmatched
// department and the quantifiers an empty collection. The calculator test finds a department's
// entity by its index in this array, so both must keep the same order.
const TDeptRow Depts[] = {
    {10, "ACCOUNTING", "NEW YORK"}, {20, "RESEARCH", "DALLAS"}, {30, "SALES", "CHICAGO"}, {40, "OPERATIONS", "BOSTON"}};
// SCOTT has no salary, ADAMS no department; MARTIN and WARD earn the same.
const TEmpRow Emps[] = {{7369, "SMITH", 800, 20},  {7499, "ALLEN", 1600, 30},  {7521, "WARD", 1250, 30},
                        {7566, "JONES", 2975, 20}, {7654, "MARTIN", 1250, 30}, {7698, "BLAKE", 2850, 30},
                        {7782, "CLARK", 2450, 10}, {7788, "SCOTT", NoSal, 20}, {7839, "KING", 5000, 10},
                        {7876, "ADAMS", 1100, 0},  {7902, "FORD", 3000, 20}};

// ------------------------------------------------------------ the table

// One query of the table. Query(V) builds it with the constants of run V
// (0 or 1; equal text lengths, so run 1 hits the cache entry of run 0);
// Rows[V] are its rows, each "a|b|..." (Null as "null", numbers without
// trailing zeros), in order when Ordered. Rows[1] empty: as Rows[0].
struct TQuery {
  // Printed as the "=== name" heading in the golden files and as the trace of a failure. Renaming
  // a query therefore changes the expected text of all dialects.
  const char* Name;
  std::function<TX(int)> Query;
  // When false, the rows read and the rows expected are both sorted as text before they are
  // compared, so the table may list them in whatever order reads best.
  bool Ordered;
  // Because an empty second set means "as the first", a query with rows in run 0 and none in run 1
  // cannot be written here. An empty first set is taken literally, as in "except".
  TRows Rows[2];
  // The servers that cannot run it (a letter each: "M" MariaDB, "F"
  // Firebird).
  const char* NotOn = "";
};

// Holds the demonstration model and the metatypes the queries are built from. It opens no
// database, so the golden and key tests run on it alone; the server tests derive from it and add a
// connection.
class LinqGoldenTest : public ::testing::Test {
 protected:
  // Makes a new metatype on every call, so two calls with the same row type give two separate
  // operands, as E and E2 need for the self join.
  Sys::Ref<IMetaType> Root(SchemaModel::TRowType* T) { return Sys::Make<TMetaTypeExpression>(&M, T); }
  static TX A(const Sys::Ref<IMetaType>& T, const char16_t* Name) { return T->AttributeByName(Name); }

  // The conditions of the table over an employee, for the queries and the
  // calculator alike.
  struct TCondition {
    // Condition() finds an entry by this exact text, and Table() repeats it as the name of the
    // query that uses the condition.
    const char* Name;
    std::function<TX(int)> Build;
  };
  // The lambdas capture the fixture and read its metatypes only when they are called, so they must
  // not outlive it. A condition added here is checked by the calculator test at once, but reaches
  // the golden files only through a query in Table().
  std::vector<TCondition> EmpConditions() {
    return {
        {"comparison over a reference", [this](int V) { return A(ED, u"Deptno") == (V ? 20 : 30); }},
        {"and, null test",
         [this](int V) { return (A(ED, u"Deptno") == (V ? 30 : 20)) && (A(E, u"Sal") != Sys::Null()); }},
        {"or, strings",
         [this](int V) {
           // The bounds are single letters, so a longer name with the same initial lies above
           // them: run 1 gets ADAMS, ALLEN and BLAKE from <= "C", and CLARK only through the
           // equality. The constants keep their lengths (5 and 1) in both runs.
           return (A(E, u"Ename") == TX(String(V ? u"CLARK" : u"SMITH"))) ||
                  (A(E, u"Ename") <= TX(String(V ? u"C" : u"B")));
         }},
        {"arithmetic", [this](int V) { return A(E, u"Sal") * 2 + 100 > (V ? 6000 : 5000); }},
        {"string function", [this](int V) { return A(E, u"Ename").Contains(String(V ? u"%IN%" : u"%AR%")); }},
        {"IN", [this](int V) { return A(E, u"Deptno").Contains({V ? 30 : 10, 40}); }},
        {"is null", [this](int) { return A(E, u"Sal") == Sys::Null(); }},
        // Round takes a half away from zero (12.5 is 13, 24.5 is 25), Trunc
        // cuts toward zero (-29.75 is -29), on every server.
        {"trunc and round",
         [this](int V) {
           // Run 0: CLARK's 2450 gives 24.5, rounded to 25, and JONES's -29.75 is cut to -29. Run
           // 1: WARD and MARTIN give 12.5, rounded to 13, and BLAKE's -28.5 is cut to -28.
           // Rounding halves to even would give 24 and 12 and lose CLARK, WARD and MARTIN.
           return (TX::Round(A(E, u"Sal") / 100) == (V ? 13 : 25)) ||
                  (TX::Trunc(-A(E, u"Sal") / 100) == (V ? -28 : -29));
         }},
    };
  }
  // Looks a condition up by name and returns a copy of its builder. An unknown name is reported as
  // a test failure and yields an empty function, which throws std::bad_function_call when a query
  // calls it.
  std::function<TX(int)> Condition(const char* Name) {
    // The vector is a temporary that lives as long as the loop, so the builder has to be returned
    // by value and not by reference.
    for (const TCondition& c : EmpConditions())
      if (std::string(c.Name) == Name) return c.Build;
    ADD_FAILURE() << Name;
    return {};
  }

  // Builds the whole table anew for each caller. The order of the entries is the order of the
  // sections in the golden files, so inserting or moving a query changes those files for every
  // dialect.
  std::vector<TQuery> Table() {
    const auto where = [this](const char* Name) { return Condition(Name); };
    // The Emps collection of the department that an employee refers to, built over ED. DE is the
    // same collection seen from the root D; a query from E has no D in it to count over.
    const auto EDE = Sys::Ref<IMetaCollection>(Sys::Make<TMetaCollectionExpression>(
        Sys::Ref<IMetaExpression>(ED), M.Dept->MetaCollections()->Get(u"Emps")));
    // The row type of a member of DE. Conditions and sums inside the collection operators take
    // their attributes from it, not from the root E.
    const auto DEs = DE->RowType();
    return {
        {"select all", [this](int) { return Linq().From(D).Select().Expression(); }, false,
         {{"10|ACCOUNTING|NEW YORK", "20|RESEARCH|DALLAS", "30|SALES|CHICAGO", "40|OPERATIONS|BOSTON"}}},
        {"comparison over a reference",
         [this, c = where("comparison over a reference")](int V) {
           // ADAMS has no department, so the comparison is Null for that row and neither run
           // returns it. SCOTT does appear in run 1, as the missing salary plays no part here.
           return Linq().From(E).Where(c(V)).Select({A(E, u"Empno"), A(ED, u"Dname")}).Expression();
         },
         false,
         {{"7499|SALES", "7521|SALES", "7654|SALES", "7698|SALES"},
          {"7369|RESEARCH", "7566|RESEARCH", "7788|RESEARCH", "7902|RESEARCH"}}},
        {"and, null test",
         [this, c = where("and, null test")](int V) { return Linq().From(E).Where(c(V)).Select().Expression(); }, false,
         {{"7369|SMITH|800|20", "7566|JONES|2975|20", "7902|FORD|3000|20"},
          {"7499|ALLEN|1600|30", "7521|WARD|1250|30", "7654|MARTIN|1250|30", "7698|BLAKE|2850|30"}}},
        {"or, strings",
         [this, c = where("or, strings")](int V) {
           return Linq().From(E).Where(c(V)).Select(A(E, u"Ename")).Expression();
         },
         false, {{"SMITH", "ALLEN", "ADAMS"}, {"ALLEN", "BLAKE", "CLARK", "ADAMS"}}},
        {"arithmetic",
         [this, c = where("arithmetic")](int V) {
           // Run 0 needs a salary above 2450, so CLARK, with exactly 2450 * 2 + 100 = 5000, stays
           // out. The quotient checks that the division is not an integer one: KING gives (5000 -
           // 10) / 3, written as 1663.33.
           return Linq()
               .From(E)
               .Where(c(V))
               .Select({A(E, u"Ename"), ((A(E, u"Sal") - A(E, u"Deptno")) / 3).As(u"Third")})
               .Expression();
         },
         false,
         {{"JONES|985", "BLAKE|940", "KING|1663.33", "FORD|993.333"}, {"JONES|985", "KING|1663.33", "FORD|993.333"}}},
        {"string function",
         [this, c = where("string function")](int V) {
           return Linq().From(E).Where(c(V)).Select(A(E, u"Ename")).Expression();
         },
         false, {{"WARD", "MARTIN", "CLARK"}, {"MARTIN", "KING"}}},
        {"IN",
         [this, c = where("IN")](int V) { return Linq().From(E).Where(c(V)).Select(A(E, u"Empno")).Expression(); },
         false, {{"7782", "7839"}, {"7499", "7521", "7654", "7698"}}},
        {"is null",
         [this, c = where("is null")](int) { return Linq().From(E).Where(c(0)).Select(A(E, u"Ename")).Expression(); },
         false, {{"SCOTT"}}},
        {"trunc and round",
         [this, c = where("trunc and round")](int V) {
           return Linq().From(E).Where(c(V)).Select(A(E, u"Empno")).Expression();
         },
         false, {{"7566", "7782"}, {"7521", "7654", "7698"}}},
        // Halves both ways, and a Null.
        {"trunc and round of a column",
         [this](int V) {
           // The same quotient is taken with both signs, so that cutting toward zero differs
           // visibly from rounding down: 12.5 gives 12 and 13, -12.5 gives -12 and -13. In run 1
           // the halves come from ADAMS, 1100 / 200 = 5.5. SCOTT's Null must pass through all four
           // columns.
           const TX x = A(E, u"Sal") / (V ? 200 : 100), negative = -A(E, u"Sal") / (V ? 200 : 100);
           return Linq()
               .From(E)
               .Select({A(E, u"Ename"), TX::Trunc(x).As(u"T"), TX::Round(x).As(u"R"), TX::Trunc(negative).As(u"NT"),
                        TX::Round(negative).As(u"NR")})
               .Expression();
         },
         false,
         {{"SMITH|8|8|-8|-8", "ALLEN|16|16|-16|-16", "WARD|12|13|-12|-13", "JONES|29|30|-29|-30",
           "MARTIN|12|13|-12|-13", "BLAKE|28|29|-28|-29", "CLARK|24|25|-24|-25", "SCOTT|null|null|null|null",
           "KING|50|50|-50|-50", "ADAMS|11|11|-11|-11", "FORD|30|30|-30|-30"},
          {"SMITH|4|4|-4|-4", "ALLEN|8|8|-8|-8", "WARD|6|6|-6|-6", "JONES|14|15|-14|-15", "MARTIN|6|6|-6|-6",
           "BLAKE|14|14|-14|-14", "CLARK|12|12|-12|-12", "SCOTT|null|null|null|null", "KING|25|25|-25|-25",
           "ADAMS|5|6|-5|-6", "FORD|15|15|-15|-15"}}},
        {"ordering",
         [this](int V) {
           // MARTIN and WARD both earn 1250 and are separated by name. Names are unique in the
           // fill, so the number and department keys never decide a row; they matter for the SQL
           // text. SCOTT fails the salary condition, which keeps the result free of the servers'
           // different places for Null in an ordering.
           return Linq()
               .From(E)
               .Where(A(E, u"Sal") > (V ? 2000 : 1000))
               .OrderBy({A(E, u"Sal"), A(E, u"Ename")})
               .ThenBy(A(E, u"Empno"))
               .ThenByDescending(A(ED, u"Dname"))
               .Select(A(E, u"Ename"))
               .Expression();
         },
         true,
         {{"ADAMS", "MARTIN", "WARD", "ALLEN", "CLARK", "BLAKE", "JONES", "FORD", "KING"},
          {"CLARK", "BLAKE", "JONES", "FORD", "KING"}}},
        {"descending",
         [this](int V) {
           return Linq()
               .From(E)
               .Where(A(E, u"Deptno") == (V ? 10 : 30))
               .OrderByDescending(A(E, u"Ename"))
               .Select()
               .Expression();
         },
         true,
         {{"7521|WARD|1250|30", "7654|MARTIN|1250|30", "7698|BLAKE|2850|30", "7499|ALLEN|1600|30"},
          {"7839|KING|5000|10", "7782|CLARK|2450|10"}}},
        {"grouping with a collection count",
         [this, EDE](int) {
           // The count belongs to the department's collection and not to the group. ADAMS forms a
           // group of one row with a Null department, yet the count is 0, because no department
           // means no members.
           return Linq()
               .From(E)
               .GroupBy({A(ED, u"Deptno"), A(ED, u"Dname")})
               .Select({A(ED, u"Dname"), EDE->Count().As(u"EmpsCount"), A(ED, u"Deptno")})
               .Expression();
         },
         false, {{"ACCOUNTING|2|10", "RESEARCH|4|20", "SALES|4|30", "null|0|null"}}},
        {"inner join",
         [this](int V) {
           // Here the join is written out, with its own root D, while "comparison over a
           // reference" reaches the department through ED.
           return Linq()
               .From(E)
               .Join(D)
               .On(A(D, u"Deptno") == A(E, u"Deptno"))
               .Where(A(E, u"Sal") > (V ? 2000 : 2900))
               .Select({A(E, u"Ename"), A(D, u"Dname")})
               .Expression();
         },
         false,
         {{"JONES|RESEARCH", "KING|ACCOUNTING", "FORD|RESEARCH"},
          {"JONES|RESEARCH", "BLAKE|SALES", "CLARK|ACCOUNTING", "KING|ACCOUNTING", "FORD|RESEARCH"}}},
        {"self join",
         [this](int V) {
           // The inequality keeps an employee from being paired with himself. KING's only
           // colleague in department 10 is CLARK, hence the single row of run 1.
           return Linq()
               .From(E)
               .Join(E2)
               .On((A(E2, u"Deptno") == A(E, u"Deptno")) && (A(E2, u"Empno") != A(E, u"Empno")))
               .Where(A(E, u"Sal") > (V ? 4000 : 2900))
               .Select({A(E, u"Ename"), A(E2, u"Ename").As(u"Other")})
               .Expression();
         },
         false,
         {{"JONES|SMITH", "JONES|SCOTT", "JONES|FORD", "KING|CLARK", "FORD|SMITH", "FORD|JONES", "FORD|SCOTT"},
          {"KING|CLARK"}}},
        {"left join",
         [this](int V) {
           // The salary test stands in On and not in Where, which is what keeps SALES in run 0:
           // nobody there earns more than 2900, so the department comes out once with a Null name.
           // In Where the same test would drop that row.
           return Linq()
               .From(D)
               .LeftJoin(E)
               .On((A(E, u"Deptno") == A(D, u"Deptno")) && (A(E, u"Sal") > (V ? 1000 : 2900)))
               .Select({A(D, u"Dname"), A(E, u"Ename")})
               .Expression();
         },
         false,
         {{"ACCOUNTING|KING", "RESEARCH|JONES", "RESEARCH|FORD", "SALES|null", "OPERATIONS|null"},
          {"ACCOUNTING|CLARK", "ACCOUNTING|KING", "RESEARCH|JONES", "RESEARCH|FORD", "SALES|ALLEN", "SALES|WARD",
           "SALES|MARTIN", "SALES|BLAKE", "OPERATIONS|null"}}},
        {"right join",
         [this](int V) {
           return Linq()
               .From(E)
               .RightJoin(D)
               .On((A(D, u"Deptno") == A(E, u"Deptno")) && (A(E, u"Sal") > (V ? 4000 : 2900)))
               .Select({A(E, u"Ename"), A(D, u"Dname")})
               .Expression();
         },
         false,
         {{"KING|ACCOUNTING", "JONES|RESEARCH", "FORD|RESEARCH", "null|SALES", "null|OPERATIONS"},
          {"KING|ACCOUNTING", "null|RESEARCH", "null|SALES", "null|OPERATIONS"}}},
        {"full join",
         [this](int V) {
           // Run 0 pairs only departments above 30, and 40 has no employee, so nothing matches and
           // both sides come out padded with Null. Where then keeps the rows without an employee
           // and those of department 30. In run 1 department 30 is paired, so SALES appears with
           // its employees and no longer with a Null.
           return Linq()
               .From(E)
               .FullJoin(D)
               .On((A(D, u"Deptno") == A(E, u"Deptno")) && (A(D, u"Deptno") > (V ? 20 : 30)))
               .Where(A(E, u"Empno") == Sys::Null() || A(E, u"Deptno") == 30)
               .Select({A(E, u"Ename"), A(D, u"Dname")})
               .Expression();
         },
         false,
         {{"ALLEN|null", "WARD|null", "MARTIN|null", "BLAKE|null", "null|ACCOUNTING", "null|RESEARCH", "null|SALES",
           "null|OPERATIONS"},
          {"ALLEN|SALES", "WARD|SALES", "MARTIN|SALES", "BLAKE|SALES", "null|ACCOUNTING", "null|RESEARCH",
           "null|OPERATIONS"}},
         "M"},
        {"cross join",
         [this](int V) {
           // A Join without On pairs every department with every employee, and Where then narrows
           // it: one department times three employees in run 0, two times three in run 1.
           return Linq()
               .From(D)
               .Join(E)
               .Where((A(D, u"Deptno") > (V ? 20 : 30)) && (A(E, u"Sal") > 2900))
               .Select({A(D, u"Dname"), A(E, u"Ename")})
               .Expression();
         },
         false,
         {{"OPERATIONS|JONES", "OPERATIONS|KING", "OPERATIONS|FORD"},
          {"SALES|JONES", "SALES|KING", "SALES|FORD", "OPERATIONS|JONES", "OPERATIONS|KING", "OPERATIONS|FORD"}}},
        {"union",
         [this](int V) {
           // The second query yields 20, 10 and 20 for JONES, KING and FORD. Union drops the
           // repeated 20; "union all" below has the same operands and keeps it.
           return Linq()
               .From(D)
               .Where(A(D, u"Deptno") > (V ? 20 : 30))
               .Select(A(D, u"Deptno"))
               .Union(Linq().From(E).Where(A(E, u"Sal") > 2900).Select(A(E, u"Deptno")))
               .Expression();
         },
         false, {{"10", "20", "40"}, {"10", "20", "30", "40"}}},
        {"union all",
         [this](int V) {
           return Linq()
               .From(D)
               .Where(A(D, u"Deptno") > (V ? 20 : 30))
               .Select(A(D, u"Deptno"))
               .Concat(Linq().From(E).Where(A(E, u"Sal") > 2900).Select(A(E, u"Deptno")))
               .Expression();
         },
         false, {{"40", "20", "10", "20"}, {"30", "40", "20", "10", "20"}}},
        {"except",
         [this](int V) {
           // In run 0 every department number found exists in the department table, so nothing is
           // left. Run 1 also lets in ADAMS with a Null department, which no row on the right side
           // removes.
           return Linq()
               .From(E)
               .Where(A(E, u"Sal") > (V ? 1000 : 2900))
               .Select(A(E, u"Deptno"))
               .Except(Linq().From(D).Select(A(D, u"Deptno")))
               .Expression();
         },
         false, {{}, {"null"}}},
        {"intersect",
         [this](int V) {
           return Linq()
               .From(E)
               .Where(A(E, u"Sal") > (V ? 2000 : 2900))
               .Select(A(E, u"Deptno"))
               .Intersect(Linq().From(D).Select(A(D, u"Deptno")))
               .Expression();
         },
         false, {{"10", "20"}, {"10", "20", "30"}}},
        {"except, where on both sides",
         [this](int V) {
           // With constants on both sides, the parameters of the two queries have to stay apart
           // and in order. Run 1 has 10, 20, 30 and Null on the left and removes 10 and 20.
           return Linq()
               .From(E)
               .Where(A(E, u"Sal") > (V ? 1000 : 2000))
               .Select(A(E, u"Deptno"))
               .Except(Linq().From(D).Where(A(D, u"Deptno") < (V ? 30 : 20)).Select(A(D, u"Deptno")))
               .Expression();
         },
         false, {{"20", "30"}, {"30", "null"}}},
        {"intersect, where on both sides",
         [this](int V) {
           return Linq()
               .From(E)
               .Where(A(E, u"Sal") > (V ? 1000 : 2000))
               .Select(A(E, u"Deptno"))
               .Intersect(Linq().From(D).Where(A(D, u"Deptno") < (V ? 30 : 20)).Select(A(D, u"Deptno")))
               .Expression();
         },
         false, {{"10"}, {"10", "20"}}},
        {"distinct",
         [this](int V) {
           // Null counts as one value of its own. Run 1 starts above 7700, which leaves out BLAKE,
           // the last employee of department 30.
           return Linq()
               .From(E)
               .Where(A(E, u"Empno") > (V ? 7700 : 7000))
               .Select(A(E, u"Deptno"))
               .Distinct()
               .Expression();
         },
         false, {{"10", "20", "30", "null"}, {"10", "20", "null"}}},
        {"take, skip",
         [this](int V) {
           // Skip applies before Take: run 1 passes over five rows and returns the sixth and
           // seventh by number, BLAKE and CLARK.
           return Linq().From(E).OrderBy(A(E, u"Empno")).Select().Skip(V ? 5 : 1).Take(V ? 2 : 3).Expression();
         },
         true,
         {{"7499|ALLEN|1600|30", "7521|WARD|1250|30", "7566|JONES|2975|20"},
          {"7698|BLAKE|2850|30", "7782|CLARK|2450|10"}}},
        {"take, skip, take",
         [this](int V) {
           // Each step works on the result of the one before. Run 0 takes 10 rows, skips 3 and has
           // 7 left, so the final Take(20) must not widen the result back beyond the first limit.
           return Linq()
               .From(E)
               .OrderBy(A(E, u"Empno"))
               .Select(A(E, u"Empno"))
               .Take(V ? 11 : 10)
               .Skip(V ? 4 : 3)
               .Take(V ? 12 : 20)
               .Expression();
         },
         true,
         {{"7566", "7654", "7698", "7782", "7788", "7839", "7876"},
          {"7654", "7698", "7782", "7788", "7839", "7876", "7902"}}},
        {"first",
         [this](int V) {
           return Linq()
               .From(E)
               .Where(A(E, u"Deptno") == (V ? 30 : 10))
               .OrderByDescending(A(E, u"Sal"))
               .Select(A(E, u"Ename"))
               .First()
               .Expression();
         },
         true, {{"KING"}, {"BLAKE"}}},
        {"element at",
         [this](int V) {
           // The index counts from zero: 2 is the third employee by number, WARD, and 7 is the
           // eighth, SCOTT.
           return Linq().From(E).OrderBy(A(E, u"Empno")).Select(A(E, u"Ename")).ElementAt(V ? 7 : 2).Expression();
         },
         true, {{"WARD"}, {"SCOTT"}}},
        {"count of results",
         [this](int V) {
           return Linq()
               .From(D)
               .Where(A(D, u"Deptno") > (V ? 20 : 10))
               .Select(A(D, u"Dname"))
               .Count()
               .As(u"DeptCount")
               .Expression();
         },
         false, {{"3"}, {"2"}}},
        {"collection aggregates",
         [this, DEs](int V) {
           // RESEARCH and SALES have four employees each, so "more than 2" and "more than 3" give
           // the same rows and the second set is left out. The sum passes over SCOTT's Null: 800 +
           // 2975 + 3000 = 6775.
           return Linq()
               .From(D)
               .Where(DE->Count() > (V ? 3 : 2))
               .Select({A(D, u"Dname"), DE->Sum(A(DEs, u"Sal")).As(u"SalSum"), A(D, u"Loc")})
               .Expression();
         },
         false, {{"RESEARCH|6775|DALLAS", "SALES|6950|CHICAGO"}}},
        {"sum of results",
         [this, DEs](int V) {
           // Sum is applied to the selected rows here and not to a collection inside a condition,
           // so one row comes out for the query: 2450 + 5000 = 7450.
           return Linq()
               .From(D)
               .Where(A(D, u"Deptno") == (V ? 30 : 10))
               .Select(A(DEs, u"Sal"))
               .Sum()
               .As(u"SalSum")
               .Expression();
         },
         false, {{"7450"}, {"6950"}}},
        {"quantifiers",
         [this, DEs](int V) {
           // Any is needed beside All: for OPERATIONS, without employees, All holds trivially and
           // only Any rejects it. RESEARCH fails All because of SMITH's 800.
           return Linq()
               .From(D)
               .Where(DE->Any(A(DEs, u"Sal") > (V ? 2000 : 2900)) && DE->All(A(DEs, u"Sal") >= 1000))
               .Select(A(D, u"Dname"))
               .Expression();
         },
         false, {{"ACCOUNTING"}, {"ACCOUNTING", "SALES"}}},
        {"no member",
         [this](int V) {
           // OPERATIONS passes in both runs through the negated Any; the second half adds the one
           // department named by the constant.
           return Linq()
               .From(D)
               .Where(!DE->Any() || (A(D, u"Deptno") == (V ? 20 : 10)))
               .Select(A(D, u"Dname"))
               .Expression();
         },
         false, {{"ACCOUNTING", "OPERATIONS"}, {"OPERATIONS", "RESEARCH"}}},
        {"any of results",
         [this](int V) { return Linq().From(D).Where(A(D, u"Deptno") > (V ? 50 : 30)).Select().Any().Expression(); },
         false, {{"1"}, {"0"}}},
        {"all of results",
         [this](int V) { return Linq().From(D).Select().All(A(D, u"Deptno") < (V ? 50 : 40)).Expression(); }, false,
         {{"0"}, {"1"}}},
    };
  }

  // Has to stay declared ahead of the metatypes, since members are initialised in order of
  // declaration and these read M.Emp and M.Dept.
  SchemaModel::TSchemaModel M{SchemaModel::pDemo, {}, u"GoldenModel"};
  // E2 is a second operand over the same table as E, so that the self join can speak of two
  // employees at once.
  Sys::Ref<IMetaType> E = Root(M.Emp), D = Root(M.Dept), E2 = [this] {
    auto t = Root(M.Emp);
    t->Unique();
    return t;
  }();
  // The department as reached from an employee, for use in queries that start from E. It is
  // derived from E, so it must be declared after it; the same holds for DE and D.
  Sys::Ref<IMetaType> ED = E->ReferenceByName(u"Dept");
  Sys::Ref<IMetaCollection> DE = D->CollectionByName(u"Emps");
};

// A run's expected rows: Rows[1] empty stands for Rows[0].
const TRows& Expected(const TQuery& Q, int V) { return V == 1 && Q.Rows[1].empty() ? Q.Rows[0] : Q.Rows[V]; }

// ------------------------------------------------------------ golden SQL

// The SQL text of one query ("\n" for line breaks) and its parameters.
std::string SqlOf(ISQLStatement* S) {
  // Line breaks are reduced to "\n" so that the text matches the golden files, which are written
  // in binary with "\n". The marker line is there even for a statement without parameters.
  std::string text = Sys::StringReplace(S->SQL(), u"\r\n", u"\n").ToUtf8() + "\n-- params";
  // The parameters are listed in statement order with their values, so a golden file also pins
  // their names and sequence, not just the SQL.
  for (int i = 0; i < S->Params()->Count(); ++i) {
    TFRParam* p = S->Params()->Items(i);
    text += " " + p->Name().ToUtf8() + "=" + p->Value()->ToString().ToUtf8();
  }
  return text + "\n";
}

TEST_F(LinqGoldenTest, EveryQueryInEveryDialect) {
  struct TDialectGolden {
    const char* Dialect;
    // The base name of the golden file, used only when writing it. It is separate from the
    // dialect's name because that may hold a space, as "SQL Server" does.
    const char* File;
    // The text as compiled into the test: each included file is a raw string literal that lands
    // here as the third member of its entry.
    const char* Golden;
  };
  const TDialectGolden dialects[] = {
      {"Oracle", "Oracle",
#include "LinqGolden/Oracle.inc"
      },
      {"SQL Server", "SQLServer",
#include "LinqGolden/SQLServer.inc"
      },
      {"MySQL", "MySQL",
#include "LinqGolden/MySQL.inc"
      },
      {"PostgreSQL", "PostgreSQL",
#include "LinqGolden/PostgreSQL.inc"
      },
      {"InterBase", "InterBase",
#include "LinqGolden/InterBase.inc"
      },
      {"Firebird", "Firebird",
#include "LinqGolden/Firebird.inc"
      },
      {"SQLite", "SQLite",
#include "LinqGolden/SQLite.inc"
      },
  };
  const char* update = std::getenv("FERRIN_UPDATE_GOLDEN");
  for (const TDialectGolden& d : dialects) {
    SCOPED_TRACE(d.Dialect);
    std::string all;
    for (const TQuery& q : Table()) {
      // Every query gets a new compiler, so its section does not depend on the queries before it.
      // NotOn is not consulted: a dialect compiles or refuses the whole table here, whatever its
      // server can run.
      CompilerTestSupport::TDialectCompiler compiler(TestSupport::S(d.Dialect), &M);
      all += std::string("=== ") + q.Name + "\n";
      // A refusal is an expected result like any other. Its message goes into the text in place of
      // the SQL, so a dialect that starts or stops supporting an operator, or words the refusal
      // differently, shows up as a difference.
      try {
        // Only the constants of run 0 are recorded. The statement is a temporary, which lives
        // until SqlOf has returned.
        all += SqlOf(compiler.Prepare(q.Query(0)).Get());
      } catch (const Sys::Exception& e) {
        all += "-- refused: " + Sys::StringReplace(e.Message(), u"\r\n", u"\n").ToUtf8() + "\n";
      }
    }
    // In update mode the comparison is skipped, as the texts compiled into this binary are still
    // the old ones.
    if (update) {
      std::ofstream out(std::string(update) + "/" + d.File + ".inc", std::ios::binary);
      // Writes a file that can be included as it stands: two comment lines and a raw string. The
      // "golden" delimiter lets the SQL contain quotes and parentheses freely; only the sequence
      // )golden" would end the literal early.
      out << "// The query table of LinqGoldenTest compiled for the " << d.Dialect
          << " dialect: the SQL text\n// (line breaks \"\\n\" here) and the parameter values of each query.\n"
          << "R\"golden(" << all << ")golden\"\n";
      // The stream does not create the folder, so a wrong path is reported here rather than
      // passing as a successful update.
      EXPECT_TRUE(out.good()) << "cannot write into " << update;
      continue;
    }
    EXPECT_EQ(all, d.Golden);
  }
}

// The key a cache lookup probes with, written as the hasher walks the tree
// without copying it, is the key a compilation stores: text, hash and every
// lifted value, for every query of the table with both sets of constants.
// One hasher serves them all, so its reused probe meets queries of more and
// then fewer parameters.
TEST_F(LinqGoldenTest, TheProbedKeyOfEveryQueryIsItsComputedKey) {
  auto* hasher = Sys::Make<TExpressionHasher>();
  for (const TQuery& q : Table())
    for (int v = 0; v < 2; ++v) {
      SCOPED_TRACE(std::string(q.Name) + " run " + std::to_string(v));
      const TX query = q.Query(v);
      // The computed key belongs to the test and is released through Sys::Free, not delete, when
      // the iteration ends. The probed key below is not released here, because it is the hasher's
      // own and is reused by the next probe.
      std::unique_ptr<TQueryCacheItem, void (*)(TQueryCacheItem*)> computed(hasher->ComputeKey(query),
                                                                          [](TQueryCacheItem* k) { Sys::Free(k); });
      const TQueryCacheItem* probed = hasher->ProbeShape(query);
      ASSERT_NE(probed, nullptr);
      // Has to run before the parameters of the probe are compared, and while the query it walked
      // is still alive.
      hasher->FillParams();
      EXPECT_EQ(probed->TreeHash(), computed->TreeHash());
      EXPECT_EQ(probed->HashCode(), computed->HashCode());
      // Stops the test on a difference, because the loop uses one index for both lists.
      ASSERT_EQ(probed->Params()->Count(), computed->Params()->Count());
      for (int i = 0; i < computed->Params()->Count(); ++i) {
        TFRParam* a = probed->Params()->Items(i);
        TFRParam* b = computed->Params()->Items(i);
        EXPECT_EQ(a->Name(), b->Name());
        EXPECT_EQ(a->DataType(), b->DataType());
        EXPECT_EQ(a->ParamType(), b->ParamType());
        // Values are compared as text, which alone would take a number and a string of the same
        // digits for equal; the type check above rules that out.
        EXPECT_EQ(a->Value()->ToString(), b->Value()->ToString());
      }
    }
  Sys::Free(hasher);
}

// ------------------------------------------------------------ on servers

// One database of the kind, in an area of this process's own, through an
// entity connection, with the demonstration tables made from the model and
// the fixed fill.
class LinqGoldenServerTest : public LinqGoldenTest,
                             public ::testing::WithParamInterface<const char*>,
                             public CompilerTestSupport::TServerConnection {
 protected:
  // If Open leaves no connection, nothing is created and Context stays null, which TearDown copes
  // with.
  void SetUp() override {
    Open(GetParam(), "lgold");
    if (!Conn) return;
    Conn->CreateDatabase(&M, {});
    const auto q = [this](const char16_t* Name) { return Q(Name); };
    // Departments go in first, so that the one an employee refers to is already there. The tables
    // must exist by now, hence CreateDatabase before both loops.
    for (const TDeptRow& d : Depts)
      Conn->ExecuteSQL(Sys::Format(u"insert into %s (%s, %s, %s) values (%d, '%s', '%s')", q(u"DEPT"), q(u"DEPTNO"),
                                   q(u"DNAME"), q(u"LOC"), d.Deptno, TestSupport::S(d.Dname), TestSupport::S(d.Loc)),
                       nullptr);
    for (const TEmpRow& e : Emps) {
      // NaN is tested before the cast, because converting it to an integer is undefined. The cast
      // drops decimals, so salaries in the fill have to be whole numbers.
      const String sal = std::isnan(e.Sal) ? String(u"NULL") : Sys::IntToStr(int64_t(e.Sal));
      const String dept = e.Deptno ? Sys::IntToStr(int64_t{e.Deptno}) : String(u"NULL");
      // Salary and department are inserted without quotes, so that the text NULL arrives as the
      // keyword and not as a string.
      Conn->ExecuteSQL(Sys::Format(u"insert into %s (%s, %s, %s, %s) values (%d, '%s', %s, %s)", q(u"EMP"), q(u"EMPNO"),
                                   q(u"ENAME"), q(u"SAL"), q(u"DEPTNO"), e.Empno, TestSupport::S(e.Ename), sal, dept),
                       nullptr);
    }
    Context = new TDBContext(&M, Conn);
  }
  // The context was made over the connection, so it goes before Close.
  void TearDown() override {
    delete Context;
    Context = nullptr;
    Close();
  }
  // Only MariaDB and Firebird have a letter, so SQLite and PostgreSQL run the whole table. "full
  // join" carries "M" and is passed over on MariaDB alone.
  bool Runs(const TQuery& Q) const {
    const std::string server = GetParam();
    const char letter = server == "MariaDB" ? 'M' : server == "Firebird" ? 'F' : '\0';
    return !letter || std::string(Q.NotOn).find(letter) == std::string::npos;
  }

  // The rows of a statement, each "a|b|..."; sorted unless Ordered.
  TRows RowsOf(ISQLStatement* Statement, bool Ordered) {
    TRows rows;
    const Sys::Ref<IFRCursor> c = Context->OpenCursor(Statement);
    for (; !c->Eof(); c->Next()) {
      std::string row;
      // The separator is put before every field but the first, so a row of one column is just its
      // value.
      for (int i = 0; i < c->Fields()->Count(); ++i) row += (i ? "|" : "") + Cell(c->Fields()->Fields(i));
      rows.push_back(row);
    }
    // This is an order of texts, not of numbers. It only has to agree with the one Sorted() gives
    // the expected rows.
    if (!Ordered) std::sort(rows.begin(), rows.end());
    return rows;
  }
  // A field as the expected rows write it: text as it is, Booleans as 1
  // and 0 (also the texts 'TRUE' and 'FALSE', the Boolean constants of
  // some dialects), numbers in at most six significant digits.
  static std::string Cell(Data::TField* F) {
    // Null is settled first, so that the conversions below see real values only.
    if (F->IsNull()) return "null";
    const Variant v = F->AsVariant();
    if (Sys::VarIsStr(v)) {
      const std::string text = F->AsString().ToUtf8();
      // Together with the Boolean case below, this lets one expected "1" serve for servers that
      // answer "any of results" with a number, a Boolean or a text.
      return text == "TRUE" ? "1" : text == "FALSE" ? "0" : text;
    }
    if (Sys::VarIsType(v, Sys::varBoolean)) return v.AsBoolean() ? "1" : "0";
    char text[32];
    // Hides differences in scale between servers: 985.000 becomes 985 and 1663.3333 becomes
    // 1663.33. From 1000000 on, the format turns to an exponent (1e+06), so expected numbers
    // should stay below that.
    std::snprintf(text, sizeof text, "%.6g", F->AsFloat());
    return text;
  }
  // Takes the rows by value, so sorting does not disturb the table's own order.
  static TRows Sorted(TRows Rows, bool Ordered) {
    if (!Ordered) std::sort(Rows.begin(), Rows.end());
    return Rows;
  }

  TDBContext* Context = nullptr;
};

// Every query of the table returns its rows; compiled once more with the
// constants of the second run, it is found in the cache and returns the
// second run's rows.
TEST_P(LinqGoldenServerTest, EveryQueryReturnsItsRowsAlsoOnACacheHit) {
  // One compiler, and with it one cache, serves the whole table, so a query is also looked up
  // among the entries of all those before it.
  TQueryCompiler compiler(Context);
  for (const TQuery& q : Table()) {
    if (!Runs(q)) continue;
    SCOPED_TRACE(q.Name);
    for (int v = 0; v < 2; ++v) {
      SCOPED_TRACE(v);
      // Taken before Prepare, so in the second run it includes the entry stored by the first.
      const int cached = compiler.QueryCache()->Count();
      try {
        const Sys::Ref<ISQLStatement> s = compiler.Prepare(q.Query(v));
        // The second run compiles nothing new.
        if (v == 1) {
          // An unchanged count shows the hit; the rows compared next show that the cached
          // statement received the new constants and not those of the first run.
          EXPECT_EQ(compiler.QueryCache()->Count(), cached);
        }
        // The expected rows are sorted by the same rule as those read. The SQL and its parameters
        // are added to the message of a failure.
        EXPECT_EQ(RowsOf(s.Get(), q.Ordered), Sorted(Expected(q, v), q.Ordered)) << SqlOf(s.Get());
      } catch (const Sys::Exception& e) {
        // Caught inside the loop over the runs, so that one failing query is reported and the rest
        // of the table still runs.
        ADD_FAILURE() << e.Message().ToUtf8();
      }
    }
  }
}

// A user's text "*" is a value like any other (only the library's own
// select-all marker is written bare): it travels as a parameter, shares
// the key of any one-character name, and finds the employee of that name.
TEST_P(LinqGoldenServerTest, AUsersStarIsANameLikeAnyOther) {
  // Salary and department are not given, so the new row has Null in both.
  Conn->ExecuteSQL(Sys::Format(u"insert into %s (%s, %s) values (9999, '*')", Q(u"EMP"), Q(u"EMPNO"), Q(u"ENAME")),
                   nullptr);
  TQueryCompiler compiler(Context);
  const auto named = [this](const char16_t* Name) {
    return Linq().From(E).Where(A(E, u"Ename") == TX(String(Name))).Select(A(E, u"Empno")).Expression();
  };
  try {
    const Sys::Ref<ISQLStatement> star = compiler.Prepare(named(u"*"));
    EXPECT_EQ(RowsOf(star.Get(), false), TRows{"9999"}) << SqlOf(star.Get());
    // The same shape with another one-character name: no employee is called X, so rows here would
    // mean that the star's value had stayed in the cached statement.
    EXPECT_EQ(RowsOf(compiler.Prepare(named(u"X")).Get(), false), TRows{});
    // One entry for two queries shows that the key holds the length of the text and not the text
    // itself.
    EXPECT_EQ(compiler.QueryCache()->Count(), 1);
  } catch (const Sys::Exception& e) {
    ADD_FAILURE() << e.Message().ToUtf8();
  }
}

// ------------------------------------------------------------ calculator

// Every condition of the table, compiled by the expression compiler and
// evaluated by the calculator for each employee (entities made from the
// fill, linked to their departments), matches the employees the server
// returns for it.
TEST_P(LinqGoldenServerTest, TheCalculatorMatchesWhatTheServerReturns) {
  std::vector<TEntity*> depts, emps;
  // Frees the entities on every way out of the test, an exception included. Employees go before
  // the departments they refer to. It holds references to the two vectors, so it must be declared
  // after them.
  struct TFree {
    std::vector<TEntity*>& Depts;
    std::vector<TEntity*>& Emps;
    ~TFree() {
      for (TEntity* e : Emps) e->Free();
      for (TEntity* e : Depts) e->Free();
    }
  } owner{depts, emps};
  for (const TDeptRow& d : Depts) {
    TEntity* e = Sys::Make<TDesignTimeEntity>(M.Dept);
    e->AttributeByName(u"Deptno")->SetAsVariant(d.Deptno);
    e->AttributeByName(u"Dname")->SetAsVariant(TestSupport::S(d.Dname));
    e->AttributeByName(u"Loc")->SetAsVariant(TestSupport::S(d.Loc));
    depts.push_back(e);
  }
  for (const TEmpRow& r : Emps) {
    TEntity* e = Sys::Make<TDesignTimeEntity>(M.Emp);
    e->AttributeByName(u"Empno")->SetAsVariant(r.Empno);
    e->AttributeByName(u"Ename")->SetAsVariant(TestSupport::S(r.Ename));
    e->AttributeByName(u"Sal")->SetAsVariant(std::isnan(r.Sal) ? Variant::Null() : Variant(r.Sal));
    e->AttributeByName(u"Deptno")->SetAsVariant(r.Deptno ? Variant(r.Deptno) : Variant::Null());
    // Stays null for ADAMS, whose 0 matches no department. The conditions over ED then have to
    // cope with a missing reference.
    TEntity* dept = nullptr;
    // depts was filled in the order of Depts, so the same index names the same department in both.
    for (std::size_t i = 0; i < std::size(Depts); ++i)
      if (Depts[i].Deptno == r.Deptno) dept = depts[i];
    // Setting Deptno alone does not supply the object behind the reference, and the first two
    // conditions read the department's number through ED, so the link is made explicitly.
    CacheTest::ReferTo(e, dept, false);
    emps.push_back(e);
  }
  TQueryCompiler compiler(Context);
  for (const TCondition& c : EmpConditions()) {
    SCOPED_TRACE(c.Name);
    const auto& condition = c.Build;
    for (int v = 0; v < 2; ++v) {
      SCOPED_TRACE(v);
      try {
        // One condition object for both compilers: compiling leaves it as
        // it was built.
        const TX built = condition(v);
        // Only the employee number is selected: it is unique in the fill and identifies which
        // employees the server accepted.
        const Sys::Ref<ISQLStatement> s =
            compiler.Prepare(Linq().From(E).Where(built).Select(A(E, u"Empno")).Expression());
        const TRows server = RowsOf(s.Get(), false);
        const Sys::Ref<ICompiledExpressionStatement> inMemory = TExpressionCompiler::Compile(built);
        TRows matched;
        // emps runs parallel to Emps, so the number can be taken from the fill by the same index.
        for (std::size_t i = 0; i < emps.size(); ++i) {
          TFRValue* value = inMemory->GetValue(emps[i], true, false);
          // A condition that comes out Null counts as no match, as Where treats it on the server.
          // For SCOTT, Null * 2 + 100 > 5000 is Null, so it must be tested before the value is
          // read as a Boolean.
          if (!value->IsNull() && value->AsVariant().AsBoolean()) matched.push_back(std::to_string(Emps[i].Empno));
        }
        // Sorted as text, because RowsOf returned the server's rows in that order.
        std::sort(matched.begin(), matched.end());
        EXPECT_EQ(matched, server);
      } catch (const Sys::Exception& e) {
        ADD_FAILURE() << e.Message().ToUtf8();
      }
    }
  }
}

// The names select the server in Open, are compared literally in Runs(), and become the suffix of
// the test names, where GoogleTest allows only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Servers, LinqGoldenServerTest, ::testing::Values("SQLite", "PostgreSQL", "MariaDB", "Firebird"),
                         [](const auto& Info) { return std::string(Info.param); });

}  // namespace
}  // namespace Ferrin
