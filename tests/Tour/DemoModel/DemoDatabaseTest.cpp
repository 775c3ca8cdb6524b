// The demonstration's scripts and database on SQLite (through the
// dbExpress provider, the application's default road), PostgreSQL and
// MariaDB (through ADO): the run folder's create and drop scripts run
// through the script splitter in one transaction each, and the three
// contexts read the same departments and employees, follow references, and
// compile one typed query to the same text. Deleting a department that
// still has employees without cascade is refused by every database. The
// database the build made from the SQLite script holds the same rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Data.DB.h"
#include "Demo.AttributeClasses.h"
#include "Demo.AttributeContext.h"
#include "Demo.Classes.h"
#include "Demo.Context.h"
#include "Demo.ObjectContext.h"
#include "Demo.Objects.h"
#include "Demo.Scripts.h"
#include "Ferrin.Cache.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Linq.h"
#include "Ferrin.SQLDialect.h"
#include "Platform/DbRoads.h"
#include "Sys.Classes.h"
#include "Sys.DateUtils.h"
#include "Sys.Variants.h"
#include "TestSupport.h"

namespace {

using namespace Ferrin;
using Sys::String;
using TTexts = std::vector<std::string>;

// The tests only read from here: scripts are loaded from it, and the built database is copied out
// before it is opened.
const std::filesystem::path RunFolder = FERRIN_TOUR_RUN_DIR;

// ------------------------------------------------------------ the rows

struct TDeptRow {
  int Deptno;
  const char* Dname;
  const char* Loc;
};
struct TEmpRow {
  int Empno;
  const char* Ename;
  const char* Job;
  int Mgr;  // 0: none
  int Year, Month, Day;
  double Sal;
  double Comm;  // NaN: none
  int Deptno;
};
// A separate mark is needed because 0 is a real commission, as TATE's row shows. NaN is not equal
// even to itself, so it has to be tested with std::isnan and not with ==.
constexpr double None = NAN;
// Both tables stand in ascending key order. Read sorts by key and the lists are compared element
// by element, so a new row belongs at its key's place.
const TDeptRow Depts[] = {
    {10, "ACCOUNTING", "SEATTLE"}, {20, "RESEARCH", "AUSTIN"}, {30, "SALES", "CHICAGO"}, {40, "OPERATIONS", "BOSTON"}};
// A row added here also changes the counts the tests spell out: 14 employees in all, three in
// department 10 and five in department 30. Amounts such as 1300.1 and 333.33 have no exact binary
// form, so they reveal a loss of precision that whole numbers would hide.
const TEmpRow Emps[] = {
    {7101, "HARPER", "PRESIDENT", 0, 1981, 11, 17, 5000, None, 10},
    {7102, "MORGAN", "MANAGER", 7101, 1981, 6, 9, 2450.75, None, 10},
    {7103, "WELLS", "CLERK", 7102, 1982, 1, 23, 1300.1, None, 10},
    {7201, "OWEN", "MANAGER", 7101, 1981, 4, 2, 2975, None, 20},
    {7202, "FISHER", "ANALYST", 7201, 1981, 12, 3, 3000, None, 20},
    {7203, "BAKER", "ANALYST", 7201, 1982, 12, 9, 3000, None, 20},
    {7204, "COLLINS", "CLERK", 7202, 1980, 12, 17, 800, None, 20},
    {7205, "DUNN", "CLERK", 7203, 1983, 1, 12, 1100.2, None, 20},
    {7301, "PARKER", "MANAGER", 7101, 1981, 5, 1, 2850, None, 30},
    {7302, "ROSS", "SALESMAN", 7301, 1981, 2, 20, 1600, 300, 30},
    {7303, "HALE", "SALESMAN", 7301, 1981, 2, 22, 1250.5, 333.33, 30},
    {7304, "TATE", "SALESMAN", 7301, 1981, 9, 28, 1250, 0, 30},
    {7305, "JAMES", "CLERK", 7301, 1981, 12, 3, 950, None, 30},
    {7401, "GRANT", "CLERK", 7101, 1984, 3, 15, 1050, None, 40},
};

// Every digit of a Double, so that a value that went through a 4-byte
// column shows.
std::string Number(double V) {
  // Seventeen significant digits tell any two doubles apart. 333.33 prints as 333.32999999999998,
  // while the same amount out of a 4-byte column would begin 333.329986, and 300 stays "300". The
  // longest such text has 24 characters, so 40 bytes are enough.
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", V);
  return text;
}
template <class N>
std::string Nullable(const N& V) {
  // Integers, amounts and dates all go through double, so they share one text form. The expected
  // rows must use Number for the same columns, or equal values would differ as text.
  return V.HasValue() ? Number(static_cast<double>(V.GetValue())) : "null";
}

TTexts ExpectedDepts() {
  TTexts rows;
  // Joining the columns with a bar turns a row into one string, so a single comparison covers all
  // columns and a failure prints the whole row.
  for (const TDeptRow& d : Depts) rows.push_back(std::to_string(d.Deptno) + "|" + d.Dname + "|" + d.Loc);
  return rows;
}
// An employee with its department's name, read through the reference.
TTexts ExpectedEmps() {
  TTexts rows;
  for (const TEmpRow& e : Emps) {
    // A department number missing from Depts would leave this empty, which matches neither a
    // department's name nor the "none" that Read writes for an absent reference.
    const char* dname = "";
    for (const TDeptRow& d : Depts)
      if (d.Deptno == e.Deptno) dname = d.Dname;
    // The manager's 0 and the commission's NaN both become "null", the word Nullable writes.
    // MORGAN's manager reads 7101, HARPER's reads null.
    rows.push_back(std::to_string(e.Empno) + "|" + e.Ename + "|" + e.Job + "|" +
                   (e.Mgr ? Number(e.Mgr) : "null") + "|" +
                   Number(Sys::EncodeDate(e.Year, e.Month, e.Day)) + "|" + Number(e.Sal) + "|" +
                   (std::isnan(e.Comm) ? "null" : Number(e.Comm)) + "|" + Number(e.Deptno) + "|" + dname);
  }
  return rows;
}

// What a context of any style reads: departments and employees in key
// order, each employee with its department's name.
template <class TDept, class TEmp, class Context>
std::pair<TTexts, TTexts> Read(Context* Ctx) {
  std::vector<TDept*> depts = Ctx->template GetEntities<TDept>()->ToList();
  std::vector<TEmp*> emps = Ctx->template GetEntities<TEmp>()->ToList();
  // The entities are fetched without an order, and a database promises none in that case. Sorting
  // here makes the three databases comparable with the same lists.
  std::sort(depts.begin(), depts.end(), [](TDept* a, TDept* b) { return a->Deptno() < b->Deptno(); });
  std::sort(emps.begin(), emps.end(), [](TEmp* a, TEmp* b) { return a->Empno() < b->Empno(); });
  TTexts d, e;
  // The values are taken through the class's own accessors and not from a cursor, so the mapping
  // of every column is tested along with the data.
  for (TDept* x : depts) d.push_back(std::to_string(x->Deptno()) + "|" + x->Dname().ToUtf8() + "|" + x->Loc().ToUtf8());
  for (TEmp* x : emps)
    e.push_back(std::to_string(x->Empno()) + "|" + x->Ename().ToUtf8() + "|" + x->Job().ToUtf8() + "|" +
                Nullable(x->Mgr()) + "|" + Nullable(x->Hiredate()) + "|" + Nullable(x->Sal()) + "|" +
                Nullable(x->Comm()) + "|" + Nullable(x->Deptno()) + "|" +
                (x->Dept() ? x->Dept()->Dname().ToUtf8() : "none"));
  return {d, e};
}

// A context freed at the end of the scope.
template <class C>
class TOwned {
 public:
  explicit TOwned(TEntityConnection* Conn) : FCtx(Sys::Make<C>(Conn)) {}
  // The context is freed on any way out of the scope, including the early return of a failed
  // ASSERT. As a local of the test body it is gone before TearDown frees the connection it was
  // made on.
  ~TOwned() { Sys::Free(FCtx); }
  // Both copies would free the same context, so copying is ruled out.
  TOwned(const TOwned&) = delete;
  TOwned& operator=(const TOwned&) = delete;
  C* operator->() const { return FCtx; }
  // The helper templates deduce the context's class from a plain pointer, which the wrapper itself
  // would not give them.
  C* Get() const { return FCtx; }

 private:
  C* FCtx;
};
using TCodeContext = TOwned<Demo::Context::TDemoContext>;
using TEntityContext = TOwned<Demo::AttributeContext::TDemoContext>;
using TObjectContext = TOwned<Demo::ObjectContext::TDemoContext>;

// The first column of every row of a query, as text.
TTexts Column(TEntityConnection* Conn, const String& SQL) {
  // A query without rows gives an empty list, while a failing statement throws straight through.
  // The test of the dropped tables relies on that difference.
  TTexts values;
  for (const Sys::Ref<IFRCursor> c = Conn->ExecuteCursor(SQL, nullptr); !c->Eof(); c->Next())
    values.push_back(c->Fields()->Fields(0)->AsString().ToUtf8());
  return values;
}

// ------------------------------------------------------------ the roads

class DemoDatabaseTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string dialect = GetParam();
    // This stands before the connection is made. If it ends SetUp here, Conn is still null, and
    // TearDown, which runs all the same, has nothing to undo.
    FERRIN_REQUIRE_ROAD(dialect);
    Conn = Sys::Make<TEntityConnection>(nullptr);
    // The process id keeps test processes that run at the same time on one server apart: process
    // 4321 works in demo_4321.
    const String area = u"demo_" + Sys::IntToStr(int64_t{::getpid()});
    if (dialect == "SQLite") {
      // SQLite gets a new file in the temporary folder, so nothing has to be dropped afterwards
      // and DropArea stays empty.
      Conn->Connect(u"Data Provider=dbExpress;DriverName=Sqlite;Database=" + Folder.File("demo.db3"));
    } else if (dialect == "PostgreSQL") {
      Conn->Connect(u"Data Provider=ADO;SQL Dialect=PostgreSQL;" + TestSupport::S(std::getenv("FERRIN_PG_ODBC")));
      // Process ids come round again, so an area left by a run that ended before its TearDown is
      // removed first. Otherwise the create below would fail.
      Conn->ExecuteSQL(u"drop schema if exists " + area + u" cascade", nullptr);
      Conn->ExecuteSQL(u"create schema " + area, nullptr);
      // The search path belongs to the session. It sends the unqualified names EMP and DEPT into
      // this schema, so scripts and queries have to use this same connection.
      Conn->ExecuteSQL(u"set search_path to " + area, nullptr);
      // This is set after the schema exists and has been selected, so TearDown attempts a drop
      // just for an area that was really set up.
      DropArea = u"drop schema " + area + u" cascade";
    } else {
      // Any parameter other than the two names above ends up in this branch.
      Conn->Connect(u"Data Provider=ADO;SQL Dialect=MySQL;" + TestSupport::S(std::getenv("FERRIN_MARIADB_ODBC")));
      Conn->ExecuteSQL(u"drop database if exists " + area, nullptr);
      Conn->ExecuteSQL(u"create database " + area, nullptr);
      Conn->ExecuteSQL(u"use " + area, nullptr);
      DropArea = u"drop database " + area;
    }
  }
  void TearDown() override {
    if (!Conn) return;
    // The order matters: the contexts go while their connection still lives, the drop needs the
    // connection open, and the connection itself is freed last.
    DBContextManager()->FreeDBContexts(Conn);
    if (!DropArea.IsEmpty()) Conn->ExecuteSQL(DropArea, nullptr);
    Sys::Free(Conn);
  }

  // The run folder's script of the connection's dialect, as the main form
  // runs it.
  void RunScript(const char* File) {
    Sys::TStringList lines;
    // The folder is named after the connection's own dialect, so a SQLite connection reads
    // Scripts/SQLite/create.sql. The connection must therefore be open before a script is run.
    lines.LoadFromFile(
        Sys::Utf8ToString((RunFolder / "Scripts" / Conn->Dialect()->Name().ToUtf8() / File).string()));
    Demo::RunScript(Conn, lines);
  }

  TestSupport::TTempFolder Folder;
  TEntityConnection* Conn = nullptr;
  // Empty means that there is nothing to drop.
  String DropArea;
};

TEST_P(DemoDatabaseTest, CreateDropCreateLeavesTheRowsThatEveryContextReads) {
  RunScript("create.sql");
  // The count is checked before the drop, so the test cannot pass on a create script that made
  // empty tables.
  EXPECT_EQ(Column(Conn, u"select count(*) from EMP"), TTexts{"14"});
  RunScript("drop.sql");
  // With the table gone, even counting its rows has to fail. A drop script that merely emptied the
  // tables would return 0 here and be caught.
  for (const char16_t* table : {u"EMP", u"DEPT"}) {
    SCOPED_TRACE(String(table).ToUtf8());
    EXPECT_THROW(Column(Conn, String(u"select count(*) from ") + table), Sys::Exception);
  }
  // The second create starts from what the drop left behind, and the rows compared below come from
  // this run.
  RunScript("create.sql");

  const TTexts depts = ExpectedDepts(), emps = ExpectedEmps();
  {
    SCOPED_TRACE("code-mapped");
    // Each style has a block of its own, so its context is freed before the next one is made and
    // reads the rows for itself.
    TCodeContext ctx(Conn);
    const auto [d, e] = Read<Demo::Classes::TDept, Demo::Classes::TEmp>(ctx.Get());
    EXPECT_EQ(d, depts);
    EXPECT_EQ(e, emps);
  }
  {
    SCOPED_TRACE("attribute-mapped");
    TEntityContext ctx(Conn);
    const auto [d, e] = Read<Demo::AttributeClasses::TDept, Demo::AttributeClasses::TEmp>(ctx.Get());
    EXPECT_EQ(d, depts);
    EXPECT_EQ(e, emps);
  }
  {
    SCOPED_TRACE("plain objects");
    TObjectContext ctx(Conn);
    const auto [d, e] = Read<Demo::Objects::TDept, Demo::Objects::TEmp>(ctx.Get());
    EXPECT_EQ(d, depts);
    EXPECT_EQ(e, emps);
  }
}

TEST_P(DemoDatabaseTest, ADepartmentWithEmployeesIsNotDeletedWithoutCascade) {
  RunScript("create.sql");
  TCodeContext ctx(Conn);
  Demo::Classes::TDept* accounting = ctx->GetEntity<Demo::Classes::TDept>(Sys::Variant(10));
  ASSERT_NE(accounting, nullptr);
  EXPECT_EQ(accounting->Emps()->Count(), 3);
  // Delete by itself does not reach the database. The statement is sent by Save, so that is where
  // the refusal is expected, and false asks it not to cascade.
  accounting->Delete();
  EXPECT_THROW(accounting->Save(false), Sys::Exception);
  // Plain SQL shows what is really stored, whatever state the refused entity has in its context.
  // The department and its three employees must all still be there.
  EXPECT_EQ(Column(Conn, u"select DNAME from DEPT where DEPTNO = 10"), TTexts{"ACCOUNTING"});
  EXPECT_EQ(Column(Conn, u"select count(*) from EMP where DEPTNO = 10"), TTexts{"3"});
}

// The rows and the SQL text of one typed query in a context of any style.
template <class Context>
std::pair<String, TTexts> SalesWithCommission(Context* Ctx) {
  const auto e = Ctx->Emp();
  // The condition and the selection both go through the employee's department reference, so the
  // query has to bring in the second table. Comparing with Null tests for a missing commission:
  // TATE's 0 stays in, while PARKER and JAMES, who have none, drop out.
  const TExpression query = Linq()
                                .From(e)
                                .Where(e->Dept()->Dname() == TExpression(String(u"SALES")) &&
                                       e->Comm() != TExpression(Sys::Null()))
                                .OrderBy(e->Ename())
                                .Select(TExpressionArray{e->Ename(), e->Dept()->Dname(), e->Comm()})
                                .Expression();
  // The query is compiled once and the cursor is opened from that statement, so the text returned
  // is the very one that produced the rows.
  const Sys::Ref<ISQLStatement> statement = Ctx->CompileQuery(query);
  TTexts rows;
  for (const Sys::Ref<IFRCursor> c = Ctx->OpenCursor(statement.Get()); !c->Eof(); c->Next())
    rows.push_back(c->Fields()->Fields(0)->AsString().ToUtf8() + "|" + c->Fields()->Fields(1)->AsString().ToUtf8() +
                   "|" + Number(c->Fields()->Fields(2)->AsFloat()));
  return {statement->SQL(), rows};
}

TEST_P(DemoDatabaseTest, OneTypedQueryCompilesToTheSameTextInEveryStyle) {
  RunScript("create.sql");
  TCodeContext code(Conn);
  TEntityContext entities(Conn);
  TObjectContext objects(Conn);
  // The code-mapped context sets the text the other two are measured against. The text is compared
  // within one dialect, since each dialect is a test run of its own.
  const auto [sql, rows] = SalesWithCommission(code.Get());
  // The order is that of the names and comes from the query itself. The rows are not sorted
  // afterwards, so a lost OrderBy could show here.
  EXPECT_EQ(rows, (TTexts{"HALE|SALES|333.32999999999998", "ROSS|SALES|300", "TATE|SALES|0"}));
  for (const auto& [name, other] : {std::pair("attribute-mapped", SalesWithCommission(entities.Get())),
                                    std::pair("plain objects", SalesWithCommission(objects.Get()))}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(other.first, sql);
    EXPECT_EQ(other.second, rows);
  }
}

// The parameter selects the branch in SetUp and also ends the test's name, so a new value may
// contain only characters the test framework accepts there: letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Dialects, DemoDatabaseTest, ::testing::Values("SQLite", "PostgreSQL", "MySQL"),
                         [](const ::testing::TestParamInfo<const char*>& Info) { return std::string(Info.param); });

// ------------------------------------------------- the built database

// A copy of the run folder's DB/SQLite/demo.db3 through the application's
// default connection.
class BuiltDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path built = RunFolder / "DB" / "SQLite" / "demo.db3";
    // If the file is missing, SetUp ends before the connection is made and TearDown finds Conn
    // null.
    ASSERT_TRUE(std::filesystem::exists(built)) << built;
    // The tests open a copy, so the run folder's own database is left as the build made it.
    std::filesystem::copy_file(built, Folder.Path() / "demo.db3");
    Conn = Sys::Make<TEntityConnection>(nullptr);
    Conn->Connect(u"Data Provider=dbExpress;DriverName=Sqlite;Database=" + Folder.File("demo.db3") +
                  u";LoginPrompt=False");
  }
  void TearDown() override {
    if (!Conn) return;
    DBContextManager()->FreeDBContexts(Conn);
    Sys::Free(Conn);
  }

  TestSupport::TTempFolder Folder;
  TEntityConnection* Conn = nullptr;
};

TEST_F(BuiltDatabaseTest, HoldsTheScriptsRows) {
  TCodeContext ctx(Conn);
  const auto [d, e] = Read<Demo::Classes::TDept, Demo::Classes::TEmp>(ctx.Get());
  // These are the same lists the script tests use, so the built file and a freshly run script are
  // held to one standard.
  EXPECT_EQ(d, ExpectedDepts());
  EXPECT_EQ(e, ExpectedEmps());
}

TEST_F(BuiltDatabaseTest, APlainEmployeesDeptnoMovesItsDeptAndTheSameDeptChangesNothing) {
  TObjectContext ctx(Conn);
  Demo::Objects::TEmp* ross = ctx->GetEntity<Demo::Objects::TEmp>(Sys::Variant(7302));
  ASSERT_NE(ross, nullptr);
  Demo::Objects::TDept* sales = ross->Dept();
  ASSERT_NE(sales, nullptr);
  EXPECT_EQ(sales->Dname(), u"SALES");
  // The plain object is tracked by the context's cached item, and that is where its update state
  // is read.
  TCachedItem* item = ctx->ToCachedItem(ross);
  ASSERT_NE(item, nullptr);

  // Assigning the department ross already has must not count as a change, or a later save would
  // write a row that did not differ.
  ross->SetDept(sales);
  EXPECT_EQ(item->UpdateState(), TUpdateState::usNone);

  // Setting the number alone has to move the reference to RESEARCH and take ross out of the old
  // department's collection. Department 30 goes from five employees to four in memory, with
  // nothing saved.
  ross->SetDeptno(20);
  ASSERT_NE(ross->Dept(), nullptr);
  EXPECT_EQ(ross->Dept()->Dname(), u"RESEARCH");
  EXPECT_EQ(item->UpdateState(), TUpdateState::usModified);
  EXPECT_EQ(sales->Emps().Count(), 4);

  // This is the opposite direction: assigning the reference sets the number back to 30, and the
  // collection counts five again.
  ross->SetDept(sales);
  EXPECT_EQ(ross->Deptno().GetValue(), 30);
  EXPECT_EQ(sales->Emps().Count(), 5);
}

}  // namespace
