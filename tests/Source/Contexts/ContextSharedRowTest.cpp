// The row item that every context of a connection shares takes what a
// stored change wrote, and nothing else, in each mapping style, on SQLite,
// PostgreSQL, MariaDB and Firebird. Contexts A and B of one connection read
// employee 7302; B (or another program, whose change B reads again) moves
// the row on; A, which has not read that, stores a change of its own. Then
// the row holds both changes, as the database does (NULL apart from ''),
// under the key the database holds: a fresh context of the connection reads
// them from the shared row, finds nothing under a key the row no longer
// has, and A's next change of the employee is stored.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Ferrin.Cache.h"
#include "Ferrin.Context.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.MetaData.h"
#include "SaveRulesSupport.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace SaveRulesSupport;
using Sys::String;
using TestSupport::MessageOf;

namespace {

using DbRoads::TOwned;

// Road and mapping style, on the save rules' fixture.
class ContextSharedRowTest : public TRoadFixture {
 public:
  // Another program sets a column of employee 7302 (Value as SQL: a
  // quoted text, a number or null).
  void SetColumn(const char16_t* Column, const char16_t* Value) {
    Db->Second()->ExecuteSQL(u"update " + Db->Q(u"EMP") + u" set " + Db->Q(Column) + u" = " + Value + u" where " +
                                 Db->Q(u"EMPNO") + u" = 7302",
                             nullptr);
  }
  // The employee's job is read back on every update of it, while the case
  // runs.
  struct TJobReadBack {
    explicit TJobReadBack(TStyle& AStyle) : Job(AStyle.TypeOf(TKind::Emp)->MetaAttributes()->Get(u"Job")) {
      SetAutoSync(Job, TAutoSync::asOnUpdate);
    }
    ~TJobReadBack() { SetAutoSync(Job, TAutoSync::asNever); }
    TJobReadBack(const TJobReadBack&) = delete;
    TJobReadBack& operator=(const TJobReadBack&) = delete;
    TMetaAttribute* Job;
  };
};

// How the row moves on after A read it, and how A stores its change.
struct TSharedRowRoad {
  const char* Name;
  // Whether the road reads the job back (engines that read columns back
  // on update: not SQLite).
  bool ReadBack;
  // Before A and B read the row.
  std::function<void(ContextSharedRowTest&)> Before;
  // The change A has not read, made through B.
  std::function<void(ContextSharedRowTest&, TDataContext* B)> Other;
  // Whether A saves its change through the department's save cascade
  // (it read the department and its employees first), else by a submit.
  bool Cascade;
  // The key of the row afterwards, the name, and the employee's columns
  // the database holds after A's change and after A's next one.
  int Key;
  const char16_t* Ename;
  const char* Stored;
  const char* StoredNext;
};

void Rename(ContextSharedRowTest& T, TDataContext* B) {
  T.Style->SetName(TKind::Emp, T.Get(B, TKind::Emp, 7302), u"WARDEN");
  B->SubmitChanges();
}

const TSharedRowRoad kRoads[] = {
    {"another context's rename", false, nullptr, Rename, false, 7302, u"WARDEN", "'WARDEN' - 1600 -",
     "'WARDEN' - 1700 -"},
    {"another context's change of the key", false, nullptr,
     [](ContextSharedRowTest& T, TDataContext* B) {
       T.Style->SetKey(TKind::Emp, T.Get(B, TKind::Emp, 7302), 7309);
       B->SubmitChanges();
     },
     false, 7309, u"WARD", "'WARD' - 1600 -", "'WARD' - 1700 -"},
    {"another program's rename, read again by another context", false, nullptr,
     [](ContextSharedRowTest& T, TDataContext* B) {
       T.SetColumn(u"ENAME", u"'OTHER'");
       EXPECT_EQ(T.Style->Name(TKind::Emp, T.Get(B, TKind::Emp, 7302, true)), u"OTHER");
     },
     false, 7302, u"OTHER", "'OTHER' - 1600 -", "'OTHER' - 1700 -"},
    // (A plain object keeps the row as it read it over both re-reads.)
    {"another program's renames, each read again by another context", false, nullptr,
     [](ContextSharedRowTest& T, TDataContext* B) {
       for (const char16_t* name : {u"'OTHER'", u"'OTHER2'"}) {
         T.SetColumn(u"ENAME", name);
         T.Get(B, TKind::Emp, 7302, true);
       }
     },
     false, 7302, u"OTHER2", "'OTHER2' - 1600 -", "'OTHER2' - 1700 -"},
    // The job read back is NULL, which a plain object holds as ''.
    {"another context's rename, a NULL job read back", true,
     [](ContextSharedRowTest& T) { T.SetColumn(u"JOB", u"'SALESMAN'"); },
     [](ContextSharedRowTest& T, TDataContext* B) {
       T.SetColumn(u"JOB", u"null");
       Rename(T, B);
     },
     false, 7302, u"WARDEN", "'WARDEN' - 1600 -", "'WARDEN' - 1700 -"},
    // The job read back is the one A read, no longer the row's.
    {"another context's rename, the job A read read back", true,
     [](ContextSharedRowTest& T) { T.SetColumn(u"JOB", u"'SALESMAN'"); },
     [](ContextSharedRowTest& T, TDataContext* B) {
       T.SetColumn(u"JOB", u"'CLERK'");
       Rename(T, B);
       T.SetColumn(u"JOB", u"'SALESMAN'");
     },
     false, 7302, u"WARDEN", "'WARDEN' 'SALESMAN' 1600 -", "'WARDEN' 'SALESMAN' 1700 -"},
    {"another context's rename, stored by a save cascade", false, nullptr, Rename, true, 7302, u"WARDEN",
     "'WARDEN' - 1600 -", "'WARDEN' - 1700 -"},
};

}  // namespace

// A gives employee 7302 a salary of 1600 over a row that moved on.
TEST_P(ContextSharedRowTest, AStoredChangeGivesTheSharedRowWhatItWrote) {
  if (!Conn) return;
  for (const TSharedRowRoad& road : kRoads) {
    if (road.ReadBack && Db->Is("SQLite")) continue;
    SCOPED_TRACE(road.Name);
    Db->Reset();
    std::unique_ptr<ContextSharedRowTest::TJobReadBack> readBack;
    if (road.ReadBack) readBack = std::make_unique<ContextSharedRowTest::TJobReadBack>(*Style);
    if (road.Before) road.Before(*this);
    TOwned<TDataContext> a = NewContext(Conn);
    TOwned<TDataContext> b = NewContext(Conn);
    Sys::TObject* sales = road.Cascade ? Get(a.get(), TKind::Dept, 30) : nullptr;
    if (sales) {
      ASSERT_EQ(Sorted(Style->Members(TKind::Dept, sales)), (std::vector<int>{7301, 7302, 7303}));
    }
    Sys::TObject* ward = Get(a.get(), TKind::Emp, 7302);
    ASSERT_NE(ward, nullptr);
    road.Other(*this, b.get());

    Style->SetEmpValue(ward, u"Sal", Sys::Variant(1600.0));
    if (sales) {
      Style->SetName(TKind::Dept, sales, u"SALES2");
      a->SaveEntity(sales, true);
      EXPECT_EQ(Db->Rows(TKind::Dept), "10:ACCOUNTING 30:SALES2 ");
    } else {
      a->SubmitChanges();
    }
    EXPECT_EQ(Update(a.get(), ward), TUpdateState::usNone);
    EXPECT_EQ(Columns(road.Key), road.Stored);
    // A's row item is the one every context of the connection reads.
    EXPECT_EQ(RowColumns(a.get(), ward), road.Stored);
    {
      TOwned<TDataContext> c = NewContext(Conn);
      Sys::TObject* read = Get(c.get(), TKind::Emp, road.Key);
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(Style->Key(TKind::Emp, read), road.Key);
      EXPECT_EQ(Style->Name(TKind::Emp, read), road.Ename);
      EXPECT_EQ(Salary(read), "1600");
      if (road.Key != 7302) {
        EXPECT_EQ(Get(c.get(), TKind::Emp, 7302), nullptr);
      }
    }

    Style->SetEmpValue(ward, u"Sal", Sys::Variant(1700.0));
    EXPECT_EQ(MessageOf<Sys::Exception>([&] { a->SubmitChanges(); }), u"(no error)");
    EXPECT_EQ(Update(a.get(), ward), TUpdateState::usNone);
    EXPECT_EQ(Columns(road.Key), road.StoredNext);
    EXPECT_EQ(RowColumns(a.get(), ward), road.StoredNext);
    {
      TOwned<TDataContext> c = NewContext(Conn);
      Sys::TObject* read = Get(c.get(), TKind::Emp, road.Key);
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(Salary(read), "1700");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, ContextSharedRowTest,
                         ::testing::Combine(::testing::Values("SQLite", "PostgreSQL", "MySQL", "Firebird"),
                                            ::testing::ValuesIn(EntityDataSetSupport::MappingStyles())),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param)) + "_" + std::get<1>(Info.param);
                         });
