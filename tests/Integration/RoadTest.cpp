// The library's main road as an application meets it, one scenario on five
// connections: SQLite through the dbExpress provider (as the demonstration's
// default connection), Firebird (its engine embedded in the process) through
// the dbExpress provider, and SQLite, PostgreSQL and MariaDB through the ADO
// provider. Each test connects with a connection string, creates the
// departments and employees from the model and fills them through an entity
// context; then it queries them through the fluent builder, operator-built
// expressions and condition texts, or changes them through a data context
// of untyped entities or an entity context of mapped classes (submit,
// reject, reload), and the schema is dropped again. Where the databases
// answer differently, the test states what each one answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Data.DB.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.Linq.h"
#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.ObjectContext.Members.h"
#include "Ferrin.ObjectContext.h"
#include "Ferrin.SQLDialect.h"
#include "Platform/DbRoads.h"
#include "RoadModel.h"
#include "Source/DataContextSupport.h"
#include "Sys.DateUtils.h"
#include "Sys.Rtti.h"
#include "Sys.Variants.h"
#include "TestSupport.h"

namespace {

using namespace Ferrin;
using namespace RoadModel;
using Sys::String;
using Sys::Variant;
using TX = TExpression;
using TNames = std::vector<std::string>;

// ------------------------------------------------------------ the fill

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
constexpr double NoComm = NAN;
const TDeptRow Depts[] = {
    {10, "ACCOUNTING", "NEW YORK"}, {20, "RESEARCH", "DALLAS"}, {30, "SALES", "CHICAGO"}, {40, "OPERATIONS", "BOSTON"}};
const TEmpRow Emps[] = {
    {7369, "SMITH", "CLERK", 7902, 1980, 12, 17, 800, NoComm, 20},
    {7499, "ALLEN", "SALESMAN", 7698, 1981, 2, 20, 1600, 300, 30},
    {7521, "WARD", "SALESMAN", 7698, 1981, 2, 22, 1250, 500, 30},
    {7566, "JONES", "MANAGER", 7839, 1981, 4, 2, 2975, NoComm, 20},
    {7654, "MARTIN", "SALESMAN", 7698, 1981, 9, 28, 1250, 1400, 30},
    {7698, "BLAKE", "MANAGER", 7839, 1981, 5, 1, 2850, NoComm, 30},
    {7782, "CLARK", "MANAGER", 7839, 1981, 6, 9, 2450, NoComm, 10},
    {7839, "KING", "PRESIDENT", 0, 1981, 11, 17, 5000, NoComm, 10},
    {7844, "TURNER", "SALESMAN", 7698, 1981, 9, 8, 1500, 0, 30},
    {7900, "JAMES", "CLERK", 7698, 1981, 12, 3, 950, NoComm, 30},
    {7902, "FORD", "ANALYST", 7566, 1981, 12, 3, 3000, NoComm, 20},
    {7934, "MILLER", "CLERK", 7782, 1982, 1, 23, 1300, NoComm, 10},
};
// MILLER was hired at a time of day, to the millisecond.
const Sys::TDateTime MillerHired = Sys::EncodeDate(1982, 1, 23) + Sys::EncodeTime(9, 30, 15, 250);

// ------------------------------------------------------------ the roads

enum class TRoad { DbxSqlite, DbxFirebird, AdoSqlite, AdoPostgres, AdoMariaDb };

TRoad RoadOf(const std::string& Name) {
  return Name == "dbExpress_SQLite"     ? TRoad::DbxSqlite
         : Name == "dbExpress_Firebird" ? TRoad::DbxFirebird
         : Name == "ADO_SQLite"         ? TRoad::AdoSqlite
         : Name == "ADO_PostgreSQL" ? TRoad::AdoPostgres
                                    : TRoad::AdoMariaDb;
}

class RoadTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    Road = RoadOf(GetParam());
    Model = Sys::Make<TRoadModel>(u"Road");
    Conn = Sys::Make<TEntityConnection>(nullptr);
    Connect();
    if (HasFatalFailure() || IsSkipped()) return;
    Conn->CreateDatabase(Model, {});
    Fill();
  }
  void TearDown() override {
    if (Conn) {
      DBContextManager()->FreeDBContexts(Conn);
      if (!DropArea.IsEmpty()) Run(DropArea);
      Sys::Free(Conn);
    }
    Sys::Free(Model);
  }

  // Connects the road by its connection string; a server road works in a
  // schema (PostgreSQL) or database (MariaDB) of this process's own, the
  // Firebird road in a new database file.
  void Connect() {
    const String file = Folder.File("road.db3");
    const String area = u"road_" + Sys::IntToStr(int64_t{::getpid()});
    switch (Road) {
      case TRoad::DbxSqlite:
        // The demonstration's default connection: the driver name chooses
        // the dialect.
        Conn->Connect(u"Data Provider=dbExpress;DriverName=Sqlite;Database=" + file + u";LoginPrompt=False");
        return;
      case TRoad::DbxFirebird: {
        // The driver name chooses the InterBase dialect.
        FERRIN_REQUIRE_ENV("FERRIN_FIREBIRD_DBX", fb);
        Conn->Connect(u"Data Provider=dbExpress;" + DbRoads::FirebirdDatabase(Folder.File("road.fdb")));
        return;
      }
      case TRoad::AdoSqlite: {
        FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIni);
        Conn->Connect(u"Data Provider=ADO;SQL Dialect=SQLite;Driver={SQLite3};Database=" + file);
        return;
      }
      case TRoad::AdoPostgres: {
        FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIni);
        FERRIN_REQUIRE_ENV("FERRIN_PG_ODBC", pg);
        Conn->Connect(u"Data Provider=ADO;SQL Dialect=PostgreSQL;" + TestSupport::S(pg));
        Run(u"drop schema if exists " + area + u" cascade; create schema " + area + u"; set search_path to " + area);
        DropArea = u"drop schema " + area + u" cascade";
        return;
      }
      case TRoad::AdoMariaDb: {
        FERRIN_REQUIRE_ENV("ODBCSYSINI", sysIni);
        FERRIN_REQUIRE_ENV("FERRIN_MARIADB_ODBC", my);
        Conn->Connect(u"Data Provider=ADO;SQL Dialect=MySQL;" + TestSupport::S(my));
        Run(u"drop database if exists " + area);
        Run(u"create database " + area);
        Run(u"use " + area);
        DropArea = u"drop database " + area;
        return;
      }
    }
  }

  // The fill, through an entity context: keys given, so the generators
  // stay quiet; one submit stores departments before their employees.
  void Fill() {
    TSession ctx(Model, Conn);
    for (const TDeptRow& d : Depts) {
      auto* dept = static_cast<TDept*>(ctx->CreateAttachedEntity(TDept::StaticClass(), Variant(d.Deptno)));
      dept->SetDname(TestSupport::S(d.Dname));
      dept->SetLoc(TestSupport::S(d.Loc));
    }
    for (const TEmpRow& r : Emps) {
      auto* emp = static_cast<TEmp*>(ctx->CreateAttachedEntity(TEmp::StaticClass(), Variant(r.Empno)));
      emp->SetEname(TestSupport::S(r.Ename));
      emp->SetJob(TestSupport::S(r.Job));
      if (r.Mgr) emp->SetMgr(r.Mgr);
      emp->SetHiredate(r.Empno == 7934 ? MillerHired : Sys::EncodeDate(r.Year, r.Month, r.Day));
      emp->SetSal(r.Sal);
      if (!std::isnan(r.Comm)) emp->SetComm(r.Comm);
      emp->SetDeptno(r.Deptno);
    }
    ctx->SubmitChanges();
  }

  // An entity context freed at the end of the scope.
  class TSession {
   public:
    TSession(TMetaModel* M, TEntityConnection* C) : FCtx(Sys::Make<TCustomEntityContext>(M, C)) {}
    ~TSession() { Sys::Free(FCtx); }
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;
    TCustomEntityContext* operator->() const { return FCtx; }

   private:
    TCustomEntityContext* FCtx;
  };

  void Run(const String& SQL) { Conn->ExecuteSQL(SQL, nullptr); }
  String Q(const String& Name) { return Conn->Dialect()->GetSQLQuotedName(Name); }
  // The rows of a query as the database holds them now, each "a|b|...".
  TNames Rows(const String& SQL) {
    TNames rows;
    const Sys::Ref<IFRCursor> c = Conn->ExecuteCursor(SQL, nullptr);
    for (; !c->Eof(); c->Next()) rows.push_back(Row(c.Get()));
    return rows;
  }
  // One cursor row, "a|b|...": null as "null", numbers in at most six
  // significant digits.
  static std::string Row(IFRCursor* C) {
    std::string row;
    for (int i = 0; i < C->Fields()->Count(); ++i) {
      Data::TField* f = C->Fields()->Fields(i);
      std::string cell;
      if (f->IsNull()) {
        cell = "null";
      } else if (Sys::VarIsStr(f->AsVariant())) {
        cell = f->AsString().ToUtf8();
      } else {
        char text[32];
        std::snprintf(text, sizeof text, "%.6g", f->AsFloat());
        cell = text;
      }
      row += (i ? "|" : "") + cell;
    }
    return row;
  }
  // One employee's stored row: name, department, salary.
  std::string StoredEmp(int Empno) {
    const TNames rows = Rows(u"select " + Q(u"ENAME") + u", " + Q(u"DEPTNO") + u", " + Q(u"SAL") + u" from " +
                             Q(u"EMP") + u" where " + Q(u"EMPNO") + u" = " + Sys::IntToStr(int64_t{Empno}));
    return rows.empty() ? "gone" : rows.front();
  }
  // The names of a sequence of employees, sorted unless Ordered.
  static TNames Names(const Sys::Ref<IObjectEnumerable<Sys::TObject>>& Seq, bool Ordered = false) {
    TNames names;
    for (Sys::TObject* o : Seq->ToList()) names.push_back(static_cast<TEmp*>(o)->Ename().ToUtf8());
    if (!Ordered) std::sort(names.begin(), names.end());
    return names;
  }

  bool OnSqlite() const { return Road == TRoad::DbxSqlite || Road == TRoad::AdoSqlite; }

  TRoad Road = TRoad::DbxSqlite;
  TestSupport::TTempFolder Folder;
  TRoadModel* Model = nullptr;
  TEntityConnection* Conn = nullptr;
  String DropArea;
};

// ------------------------------------------------------------ the tests

TEST_P(RoadTest, ConnectsCreatesFillsAndDropsTheSchema) {
  const bool dbx = Road == TRoad::DbxSqlite || Road == TRoad::DbxFirebird;
  EXPECT_EQ(Conn->ProviderName(), dbx ? u"dbExpress" : u"ADO");
  const char16_t* dialect = OnSqlite()                    ? u"SQLite"
                            : Road == TRoad::AdoPostgres  ? u"PostgreSQL"
                            : Road == TRoad::DbxFirebird ? u"InterBase"
                                                          : u"MySQL";
  EXPECT_EQ(Conn->Dialect()->Name(), dialect);

  EXPECT_EQ(Rows(u"select count(*) from " + Q(u"DEPT")), TNames{"4"});
  EXPECT_EQ(Rows(u"select count(*) from " + Q(u"EMP")), TNames{"12"});

  // A fresh context reads the values back, nulls included.
  TSession ctx(Model, Conn);
  TEmp* king = ctx->GetEntity<TEmp>(Variant(7839));
  ASSERT_NE(king, nullptr);
  EXPECT_EQ(king->Ename(), u"KING");
  EXPECT_EQ(king->Job(), u"PRESIDENT");
  EXPECT_FALSE(king->Mgr().HasValue());
  EXPECT_EQ(king->Hiredate().GetValue(), Sys::EncodeDate(1981, 11, 17));
  EXPECT_EQ(king->Sal().GetValue(), 5000);
  EXPECT_FALSE(king->Comm().HasValue());
  EXPECT_EQ(king->Deptno().GetValue(), 10);
  ASSERT_NE(king->Dept(), nullptr);
  EXPECT_EQ(king->Dept()->Dname(), u"ACCOUNTING");
  TEmp* turner = ctx->GetEntity<TEmp>(Variant(7844));
  ASSERT_NE(turner, nullptr);
  EXPECT_EQ(turner->Comm().GetValue(), 0);  // zero is not null
  EXPECT_EQ(turner->Mgr().GetValue(), 7698);

  // A time of day to the millisecond: MariaDB's DATETIME column keeps
  // whole seconds, the others keep the milliseconds.
  TEmp* miller = ctx->GetEntity<TEmp>(Variant(7934));
  ASSERT_NE(miller, nullptr);
  const Sys::TDateTime stored = miller->Hiredate().GetValue();
  if (Road == TRoad::AdoMariaDb) {
    EXPECT_EQ(stored, Sys::EncodeDate(1982, 1, 23) + Sys::EncodeTime(9, 30, 15, 0));
  } else {
    EXPECT_NEAR(stored, MillerHired, 1e-9);
  }

  // Dropping the schema drops both tables.
  Conn->DropDatabase(Model, {});
  for (const char16_t* table : {u"EMP", u"DEPT"}) {
    SCOPED_TRACE(String(table).ToUtf8());
    EXPECT_THROW(Rows(u"select count(*) from " + Q(table)), Sys::Exception);
  }
}

TEST_P(RoadTest, TheThreeQueryFormsAgree) {
  TSession ctx(Model, Conn);
  const Sys::Ref<IMetaType> E = ctx->Types(u"Emp");
  const Sys::Ref<IMetaType> ED = E->ReferenceByName(u"Dept");
  const auto A = [](const Sys::Ref<IMetaType>& T, const char16_t* Name) { return T->AttributeByName(Name); };
  struct TCase {
    const char* Name;
    TX Condition;       // an operator-built expression
    const char16_t* Text;  // the same condition as text
    TNames Expected;    // sorted
  };
  const TCase cases[] = {
      {"comparisons", A(E, u"Deptno") == 30 && A(E, u"Sal") > 1300, u"Deptno = 30 AND Sal > 1300",
       {"ALLEN", "BLAKE", "TURNER"}},
      {"over a reference", A(ED, u"Loc") == TX(String(u"DALLAS")), u"Dept.Loc = 'DALLAS'", {"FORD", "JONES", "SMITH"}},
      {"null test, or",
       A(E, u"Comm") == Sys::Null() && (A(E, u"Job") == TX(String(u"CLERK")) || A(E, u"Sal") >= 3000),
       u"Comm = NULL AND (Job = 'CLERK' OR Sal >= 3000)", {"FORD", "JAMES", "KING", "MILLER", "SMITH"}},
      {"arithmetic", A(E, u"Sal") + A(E, u"Comm") > 1800, u"Sal + Comm > 1800", {"ALLEN", "MARTIN"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      // The fluent builder, ordered by name.
      const auto fluent =
          ctx->GetEntities(Linq().From(E).Where(c.Condition).OrderBy(A(E, u"Ename")).Select(E));
      EXPECT_EQ(Names(fluent, true), c.Expected);
      // The expression and the text straight to the context.
      const auto byExpression = ctx->GetEntities(Model->Emp, c.Condition);
      EXPECT_EQ(Names(byExpression), c.Expected);
      const auto byText = ctx->GetEntities(Model->Emp, String(c.Text));
      EXPECT_EQ(Names(byText), c.Expected);
      // One identity: every form answers the same entity objects.
      for (Sys::TObject* o : byText->ToList()) EXPECT_TRUE(fluent->Contains(o));
    } catch (const Sys::Exception& e) {
      ADD_FAILURE() << e.Message().ToUtf8();
    }
  }

  // A projection and an aggregate, compiled and read as rows.
  const auto rows = [&](const TX& Query) {
    TNames result;
    const Sys::Ref<ISQLStatement> s = ctx->CompileQuery(Query);
    for (const Sys::Ref<IFRCursor> c = ctx->OpenCursor(s.Get()); !c->Eof(); c->Next()) result.push_back(Row(c.Get()));
    return result;
  };
  EXPECT_EQ(rows(Linq().From(E).Where(A(ED, u"Dname") == TX(String(u"ACCOUNTING"))).Select(A(E, u"Sal")).Sum()
                     .As(u"Total").Expression()),
            TNames{"8750"});
  EXPECT_EQ(rows(Linq()
                     .From(E)
                     .Where(A(E, u"Hiredate") < Sys::EncodeDate(1981, 3, 1))
                     .OrderBy(A(E, u"Hiredate"))
                     .Select({A(E, u"Ename"), A(ED, u"Dname")})
                     .Expression()),
            (TNames{"SMITH|RESEARCH", "ALLEN|SALES", "WARD|SALES"}));
  // The first rows of that order: the limit picks them after the ordering.
  EXPECT_EQ(rows(Linq()
                     .From(E)
                     .OrderBy(A(E, u"Sal"))
                     .ThenBy(A(E, u"Ename"))
                     .Select({A(E, u"Ename"), A(ED, u"Dname")})
                     .Take(3)
                     .Expression()),
            (TNames{"SMITH|RESEARCH", "JAMES|SALES", "MARTIN|SALES"}));

  // Where the databases differ.
  // Text equality: MariaDB's default collation ignores case.
  const size_t lowerSmith = ctx->GetEntities(Model->Emp, A(E, u"Ename") == TX(String(u"smith")))->Count();
  EXPECT_EQ(lowerSmith, Road == TRoad::AdoMariaDb ? 1u : 0u);
  // LIKE: SQLite and MariaDB ignore the case of ASCII letters, PostgreSQL
  // and Firebird do not.
  const TNames like = Names(ctx->GetEntities(Model->Emp, A(E, u"Ename").Contains(String(u"%ar%"))));
  const bool caseSensitiveLike = Road == TRoad::AdoPostgres || Road == TRoad::DbxFirebird;
  EXPECT_EQ(like, caseSensitiveLike ? TNames{} : (TNames{"CLARK", "MARTIN", "WARD"}));
  // Ordering by a column with nulls: PostgreSQL puts them last, SQLite,
  // MariaDB and Firebird first.
  const TNames byComm = Names(
      ctx->GetEntities(Linq().From(E).OrderBy({A(E, u"Comm"), A(E, u"Ename")}).Select(E)), true);
  ASSERT_EQ(byComm.size(), 12u);
  EXPECT_EQ(byComm.front(), Road == TRoad::AdoPostgres ? "TURNER" : "BLAKE");
  // A full join: MariaDB has none and refuses the statement.
  const Sys::Ref<IMetaType> D = ctx->Types(u"Dept");
  const TX fullJoin = Linq()
                          .From(E)
                          .FullJoin(D)
                          .On(A(D, u"Deptno") == A(E, u"Deptno"))
                          .Select({A(E, u"Ename"), A(D, u"Dname")})
                          .Expression();
  if (Road == TRoad::AdoMariaDb) {
    EXPECT_THROW(rows(fullJoin), Sys::Exception);
  } else {
    const TNames joined = rows(fullJoin);
    EXPECT_EQ(joined.size(), 13u);  // twelve employees and the empty department
    EXPECT_NE(std::find(joined.begin(), joined.end(), "null|OPERATIONS"), joined.end());
  }
}

TEST_P(RoadTest, ADataContextChangesSubmitsRejectsAndReloads) {
  using DataContextSupport::TEntityDataContext;
  std::unique_ptr<TEntityDataContext, void (*)(TEntityDataContext*)> ctx(
      Sys::Make<TEntityDataContext>(Model, Conn), [](TEntityDataContext* C) { Sys::Free(C); });
  const auto attr = [](TEntity* E, const char16_t* Name) { return E->AttributeByName(Name); };

  // Change, create (keys from the table generators) and delete; one submit.
  TEntity* allen = ctx->Get(Model->Emp, 7499);
  ASSERT_NE(allen, nullptr);
  attr(allen, u"Sal")->SetAsVariant(1700.5);
  auto* dept = static_cast<TEntity*>(ctx->CreateAttachedEntity(Model->Dept));
  EXPECT_EQ(attr(dept, u"Deptno")->AsVariant(), Variant(41));
  attr(dept, u"Dname")->SetAsVariant(String(u"LOGISTICS"));
  attr(dept, u"Loc")->SetAsVariant(String(u"DENVER"));
  auto* hire = static_cast<TEntity*>(ctx->CreateAttachedEntity(Model->Emp));
  EXPECT_EQ(attr(hire, u"Empno")->AsVariant(), Variant(7935));
  attr(hire, u"Ename")->SetAsVariant(String(u"NEWMAN"));
  attr(hire, u"Deptno")->SetAsVariant(41);
  TEntity* smith = ctx->Get(Model->Emp, 7369);
  ASSERT_NE(smith, nullptr);
  ctx->Delete(smith);
  ctx->SubmitChanges();
  EXPECT_EQ(StoredEmp(7499), "ALLEN|30|1700.5");
  EXPECT_EQ(StoredEmp(7935), "NEWMAN|41|null");
  EXPECT_EQ(StoredEmp(7369), "gone");
  EXPECT_EQ(Rows(u"select " + Q(u"DNAME") + u" from " + Q(u"DEPT") + u" where " + Q(u"DEPTNO") + u" = 41"),
            TNames{"LOGISTICS"});

  // Rejected changes leave the entities as stored and the rows alone.
  TEntity* king = ctx->Get(Model->Emp, 7839);
  TEntity* accounting = ctx->Get(Model->Dept, 10);
  ASSERT_TRUE(king && accounting);
  attr(king, u"Sal")->SetAsVariant(1);
  attr(accounting, u"Dname")->SetAsVariant(String(u"AUDIT"));
  auto* stray = static_cast<TEntity*>(ctx->CreateAttachedEntity(Model->Emp));
  attr(stray, u"Ename")->SetAsVariant(String(u"STRAY"));
  ctx->RejectChanges();
  EXPECT_EQ(attr(king, u"Sal")->AsVariant(), Variant(5000.0));
  EXPECT_EQ(attr(accounting, u"Dname")->AsString(), u"ACCOUNTING");
  ctx->SubmitChanges();
  EXPECT_EQ(StoredEmp(7839), "KING|10|5000");
  EXPECT_EQ(Rows(u"select count(*) from " + Q(u"EMP")), TNames{"12"});

  // A row changed behind the context's back shows once reloaded.
  Run(u"update " + Q(u"EMP") + u" set " + Q(u"SAL") + u" = 5100 where " + Q(u"EMPNO") + u" = 7839");
  EXPECT_EQ(ctx->Get(Model->Emp, 7839), king);
  EXPECT_EQ(attr(king, u"Sal")->AsVariant(), Variant(5000.0));
  ctx->Reload(king);
  EXPECT_EQ(attr(king, u"Sal")->AsVariant(), Variant(5100.0));
}

TEST_P(RoadTest, AnEntityContextKeepsReferencesAndCollectionsInStep) {
  TSession ctx(Model, Conn);
  TEmp* allen = ctx->GetEntity<TEmp>(Variant(7499));
  ASSERT_NE(allen, nullptr);
  TDept* sales = allen->Dept();
  ASSERT_NE(sales, nullptr);
  EXPECT_EQ(sales->Dname(), u"SALES");
  EXPECT_EQ(sales->Emps()->Count(), 6);
  TDept* research = ctx->GetEntity<TDept>(Variant(20));
  ASSERT_NE(research, nullptr);
  EXPECT_EQ(research->Emps()->Count(), 3);

  // Moving an employee rewrites its foreign key and both collections; a new
  // employee takes the next key and joins its department.
  allen->SetDept(research);
  EXPECT_EQ(allen->Deptno().GetValue(), 20);
  EXPECT_EQ(sales->Emps()->Count(), 5);
  EXPECT_EQ(research->Emps()->Count(), 4);
  TEmp* hire = ctx->CreateAttachedEntity<TEmp>();
  EXPECT_EQ(hire->Empno(), 7935);
  hire->SetEname(u"HOPPER");
  hire->SetHiredate(Sys::EncodeDate(1982, 3, 1));
  hire->SetDept(research);
  EXPECT_EQ(hire->Deptno().GetValue(), 20);
  EXPECT_EQ(research->Emps()->Count(), 5);
  ctx->SubmitChanges();
  EXPECT_EQ(StoredEmp(7499), "ALLEN|20|1600");
  EXPECT_EQ(StoredEmp(7935), "HOPPER|20|null");

  // Rejecting takes a move back with both ends.
  allen->SetDept(sales);
  hire->SetSal(1.0);
  ctx->RejectChanges();
  EXPECT_EQ(allen->Dept(), research);
  EXPECT_EQ(allen->Deptno().GetValue(), 20);
  EXPECT_FALSE(hire->Sal().HasValue());
  EXPECT_EQ(research->Emps()->Count(), 5);
  EXPECT_EQ(StoredEmp(7499), "ALLEN|20|1600");

  // A reload reads what another writer stored.
  Run(u"update " + Q(u"EMP") + u" set " + Q(u"ENAME") + u" = 'GRACE' where " + Q(u"EMPNO") + u" = 7935");
  EXPECT_EQ(hire->Ename(), u"HOPPER");
  ctx->Reload(hire);
  EXPECT_EQ(hire->Ename(), u"GRACE");

  // Deleting a department with its cascade deletes its employees' rows.
  ctx->DeleteAndSave(sales, true);
  EXPECT_EQ(Rows(u"select count(*) from " + Q(u"EMP") + u" where " + Q(u"DEPTNO") + u" = 30"), TNames{"0"});
  EXPECT_EQ(Rows(u"select count(*) from " + Q(u"DEPT")), TNames{"3"});
  EXPECT_EQ(StoredEmp(7499), "ALLEN|20|1600");

  // A fresh context sees the same employees.
  TSession fresh(Model, Conn);
  EXPECT_EQ(fresh->GetEntities(TEmp::StaticClass())->Count(), 8);
  EXPECT_EQ(Names(fresh->GetEntities(TEmp::StaticClass(), String(u"Deptno = 20"))),
            (TNames{"ALLEN", "FORD", "GRACE", "JONES", "SMITH"}));
}

// A text holding the character U+0000 is stored and read back whole. Where
// it cannot arrive whole (PostgreSQL refuses it in text; the SQLite ODBC
// driver keeps texts as C strings), the save fails and the row keeps its
// value, instead of storing the text cut short.
TEST_P(RoadTest, ATextWithAZeroCharacterComesBackWhole) {
  const String job(std::u16string_view(u"BO\0SS", 5));
  {
    TSession ctx(Model, Conn);
    TEmp* king = ctx->GetEntity<TEmp>(Variant(7839));
    ASSERT_NE(king, nullptr);
    king->SetJob(job);
    if (Road == TRoad::AdoPostgres || Road == TRoad::AdoSqlite) {
      EXPECT_EQ(TestSupport::MessageOf<Sys::Exception>([&] { ctx->SubmitChanges(); }),
                String(u"A text holding the character U+0000 cannot be sent to ") +
                    (Road == TRoad::AdoPostgres ? u"PostgreSQL" : u"SQLite") + u" through ODBC");
      EXPECT_EQ(Rows(u"select " + Q(u"JOB") + u" from " + Q(u"EMP") + u" where " + Q(u"EMPNO") + u" = 7839"),
                TNames{"PRESIDENT"});
      return;
    }
    ctx->SubmitChanges();
  }
  DBContextManager()->FreeDBContexts(Conn);
  TSession fresh(Model, Conn);
  TEmp* king = fresh->GetEntity<TEmp>(Variant(7839));
  ASSERT_NE(king, nullptr);
  EXPECT_EQ(king->Job().Length(), 5);
  EXPECT_EQ(king->Job(), job);
}

// A row whose only column is its identity gives the insert nothing to
// write: the database makes the whole row, and the context reads the key it
// made back. The table comes from the model: its key, which has an identity
// generator, is the database's identity column (on SQLite too, where only
// an INTEGER key is one, and this key is an Int64).
TEST_P(RoadTest, AnEntityWhoseOnlyColumnIsAnIdentityIsSavedAndGetsItsKey) {
  // The InterBase dialect, which the Firebird driver implies, writes no
  // identity column (the Firebird dialect's is proven by the schema tests).
  if (Road == TRoad::DbxFirebird) return;
  SchemaModel::TSchemaModel model(0, {}, u"Tickets");
  SchemaModel::TRowType* ticket =
      SchemaModel::TypeOf(&model, u"TICKET", u"Ticket", {{u"Id", u"ID", DataTypes::Int64, false}});
  Sys::Make<TIdentityMetaKeyGenerator>(&model, u"TicketIdentity", ticket->A(u"Id"));
  Conn->CreateDatabase(&model, {});
  {
    DataContextSupport::TEntityDataContext ctx(&model, Conn);
    // The SQLite dialect reads the row id back by a second statement in
    // the insert's text, which the SQLite ODBC driver (one statement per
    // text) gets as a statement of its own.
    auto* first = static_cast<TEntity*>(ctx.CreateAttachedEntity(ticket));
    ctx.SubmitChanges();
    auto* second = static_cast<TEntity*>(ctx.CreateAttachedEntity(ticket));
    ctx.SubmitChanges();
    const int id = first->AttributeByName(u"Id")->AsInteger();
    EXPECT_GT(id, 0);
    EXPECT_EQ(second->AttributeByName(u"Id")->AsInteger(), id + 1);
    EXPECT_EQ(Rows(u"select " + Q(u"ID") + u" from " + Q(u"TICKET") + u" order by 1"),
              (TNames{std::to_string(id), std::to_string(id + 1)}));
    // Found again by the key the database made.
    EXPECT_EQ(ctx.Get(ticket, id + 1), second);
  }
  DBContextManager()->FreeDBContexts(Conn);
}

// ------------------------------------------------------ plain objects

class TOEmp;

// The same tables as plain objects mapped by attributes: a department with
// its employees, an employee with its department.
class TODept : public Sys::TObject {
  SYS_CLASS_FACTORY(TODept, Sys::TObject)
 public:
  int32_t FDeptno = 0;
  String FDname;
  String FLoc;
  Collection<TOEmp> FEmps;
};

class TOEmp : public Sys::TObject {
  SYS_CLASS_FACTORY(TOEmp, Sys::TObject)
 public:
  TODept* Dept() { return FDept.GetValue(); }
  // The reference, then the record hears that its owner changed.
  void SetDept(TODept* Value) {
    FDept.SetValue(Value);
    FDept.FieldChanged(false);
  }
  int32_t FEmpno = 0;
  String FEname;
  TDateTimeNullable FHiredate;
  DoubleNullable FSal;
  IntegerNullable FDeptno;
  Reference<TODept> FDept;
};

// The plain classes registered as an application registers them at
// start-up: the process-wide meta-entity managers are rebuilt over them,
// and over the test units' own registrations again at the end.
class TPlainClasses {
 public:
  TPlainClasses() {
    using enum TColumnAttributeOption;
    using Sys::operator""_S;
    FinalizeMetaEntityUnit();
    Sys::Rtti::Register<TODept>()
        .Attr<TableAttribute>(u"DEPT")
        .Attr<ModelAttribute>(ModelName)
        .Attr<KeyAttribute>(u"FDeptno")
        .Field(u"FDeptno", &TODept::FDeptno)
        .Attr<ColumnAttribute>(u"DEPTNO"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
        .Attr<GeneratorAttribute>(TGeneratorType::gtTable, TGeneratorFires::gfOnCreate)
        .Field(u"FDname", &TODept::FDname)
        .Attr<ColumnAttribute>(u"DNAME"_S, 14, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
        .Field(u"FLoc", &TODept::FLoc)
        .Attr<ColumnAttribute>(u"LOC"_S, 13, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
        .Field(u"FEmps", &TODept::FEmps)
        .Attr<ColumnAttribute>(TColumnAttributeOptions{})
        .Attr<CollectionAttribute>(u"TOEmp"_S, u"FDept"_S, u"FDeptno"_S, TSaveRule::srCascade,
                                   TDeleteRule::drCascade);
    Sys::Rtti::Register<TOEmp>()
        .Attr<TableAttribute>(u"EMP")
        .Attr<ModelAttribute>(ModelName)
        .Attr<KeyAttribute>(u"FEmpno")
        .Field(u"FEmpno", &TOEmp::FEmpno)
        .Attr<ColumnAttribute>(u"EMPNO"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
        .Attr<GeneratorAttribute>(TGeneratorType::gtTable, TGeneratorFires::gfOnCreate)
        .Field(u"FEname", &TOEmp::FEname)
        .Attr<ColumnAttribute>(u"ENAME"_S, 10, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
        .Field(u"FHiredate", &TOEmp::FHiredate)
        .Attr<ColumnAttribute>(u"HIREDATE"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
        .Field(u"FSal", &TOEmp::FSal)
        .Attr<ColumnAttribute>(u"SAL"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
        .Field(u"FDeptno", &TOEmp::FDeptno)
        .Attr<ColumnAttribute>(u"DEPTNO"_S, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
        .Field(u"FDept", &TOEmp::FDept)
        .Attr<ColumnAttribute>(TColumnAttributeOptions{});
    InitMetaEntityUnit();
    Model = GetMetaModelList()->Get(ModelName);
  }
  ~TPlainClasses() {
    FinalizeMetaEntityUnit();
    Sys::Free(Model);
  }
  TPlainClasses(const TPlainClasses&) = delete;
  TPlainClasses& operator=(const TPlainClasses&) = delete;

  static constexpr const char16_t* ModelName = u"RoadObjects";
  TMetaModel* Model = nullptr;

 private:
  struct TRestore {
    ~TRestore() { InitMetaEntityUnit(); }
  } FRestore;
  Sys::Rtti::TRegistrationScope FScope;
};

TEST_P(RoadTest, AnObjectContextKeepsPlainObjectsAndTheirMembersInStep) {
  TPlainClasses plain;
  std::unique_ptr<TCustomObjectContext, void (*)(TCustomObjectContext*)> ctx(
      Sys::Make<TCustomObjectContext>(plain.Model, Conn), [](TCustomObjectContext* C) { Sys::Free(C); });
  TOEmp* allen = ctx->GetEntity<TOEmp>(Variant(7499));
  ASSERT_NE(allen, nullptr);
  EXPECT_EQ(allen->FEname, u"ALLEN");
  EXPECT_EQ(allen->FSal.GetValue(), 1600);
  EXPECT_EQ(allen->FHiredate.GetValue(), Sys::EncodeDate(1981, 2, 20));
  TODept* sales = allen->Dept();
  ASSERT_NE(sales, nullptr);
  EXPECT_EQ(sales->FDname, u"SALES");
  EXPECT_EQ(sales->FEmps.Count(), 6);
  TODept* research = ctx->GetEntity<TODept>(Variant(20));
  ASSERT_NE(research, nullptr);
  EXPECT_EQ(research->FEmps.Count(), 3);
  TNames rich;
  for (TOEmp* e : ctx->GetEntities<TOEmp>(u"Sal >= 3000")->ToList()) rich.push_back(e->FEname.ToUtf8());
  std::sort(rich.begin(), rich.end());
  EXPECT_EQ(rich, (TNames{"FORD", "KING"}));

  // A move through the reference and a member changed directly; a new
  // object takes the next key.
  allen->SetDept(research);
  EXPECT_EQ(allen->FDeptno.GetValue(), 20);
  EXPECT_EQ(sales->FEmps.Count(), 5);
  EXPECT_EQ(research->FEmps.Count(), 4);
  allen->FSal = 1650.0;
  TOEmp* hire = ctx->CreateAttachedEntity<TOEmp>();
  ASSERT_NE(hire, nullptr);
  EXPECT_EQ(hire->FEmpno, 7935);
  hire->FEname = u"LOVELACE";
  hire->SetDept(research);
  EXPECT_EQ(research->FEmps.Count(), 5);
  ctx->SubmitChanges();
  EXPECT_EQ(StoredEmp(7499), "ALLEN|20|1650");
  EXPECT_EQ(StoredEmp(7935), "LOVELACE|20|null");

  // Rejecting undoes direct changes; a reload reads another writer's.
  allen->FSal = 1.0;
  research->FDname = u"LAB";
  ctx->RejectChanges();
  EXPECT_EQ(allen->FSal.GetValue(), 1650);
  EXPECT_EQ(research->FDname, u"RESEARCH");
  Run(u"update " + Q(u"EMP") + u" set " + Q(u"ENAME") + u" = 'ADA' where " + Q(u"EMPNO") + u" = 7935");
  ctx->Reload(hire);
  EXPECT_EQ(hire->FEname, u"ADA");

  // Deleting a department with its cascade deletes its employees' rows.
  ctx->DeleteAndSave(sales, true);
  EXPECT_EQ(Rows(u"select count(*) from " + Q(u"EMP") + u" where " + Q(u"DEPTNO") + u" = 30"), TNames{"0"});
  EXPECT_EQ(Rows(u"select count(*) from " + Q(u"DEPT")), TNames{"3"});
  EXPECT_EQ(StoredEmp(7499), "ALLEN|20|1650");
}

INSTANTIATE_TEST_SUITE_P(Roads, RoadTest,
                         ::testing::Values("dbExpress_SQLite", "dbExpress_Firebird", "ADO_SQLite", "ADO_PostgreSQL",
                                           "ADO_MariaDB"),
                         [](const ::testing::TestParamInfo<const char*>& Info) { return std::string(Info.param); });

}  // namespace
