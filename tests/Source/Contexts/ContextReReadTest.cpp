// What a context holds after it reads a row again or undoes a change, in
// each mapping style, on SQLite, PostgreSQL, MariaDB and Firebird, read back
// past every context:
//  - a look-up with Reload over a plain object whose foreign-key member was
//    written directly puts the object back in the collection it belonged to;
//  - a re-read that finds the row gone (a look-up with Reload, the context's
//    Reload) settles the element as gone and leaves the pending changes of
//    the elements it cascades to for the next submit (what the element
//    itself holds then is the save rules' table of re-reads);
//  - a stored change of a key is what another context of the same
//    connection reads from the shared row cache;
//  - an update reads back its synchronized columns, whatever it changed, so
//    the element holds what another program wrote there (a NULL read back
//    into a plain object's member that cannot hold null gives it its empty
//    value, and the save stands).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Ferrin.Cache.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.EntityConnection.h"
#include "SaveRulesSupport.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace SaveRulesSupport;
using Sys::String;

namespace {

using DbRoads::TOwned;

// Road and mapping style, on the save rules' fixture.
class ContextReReadTest : public TRoadFixture {
 public:
  // Column of the row of Key in Kind's table as the database holds it,
  // read through the second connection: "-" for NULL.
  std::string Column(TKind Kind, int Key, const char16_t* Name) {
    const TKindNames& names = NamesOf(Kind);
    Sys::Ref<IFRCursor> c =
        Db->Second()->ExecuteCursor(u"select " + Db->Q(Name) + u" from " + Db->Q(names.Table) + u" where " +
                                        Db->Q(names.KeyColumn) + u" = " + Sys::IntToStr(int64_t{Key}),
                                    nullptr);
    if (c->Eof()) return "(no row)";
    const Sys::Variant v = c->Fields()->Fields(0)->AsVariant();
    return v.IsNull() ? "-" : v.AsString().ToUtf8();
  }
  // Another program runs SQL, its names quoted by Q.
  void Other(const std::function<String(const std::function<String(const char16_t*)>&)>& SQL) {
    Db->Second()->ExecuteSQL(SQL([this](const char16_t* Name) { return Db->Q(Name); }), nullptr);
  }
};

// A re-read of one element's row that another program took away: a
// look-up by its key with Reload (which finds nothing), or the context's
// Reload of the element.
struct TGoneReRead {
  const char* Name;
  std::function<void(ContextReReadTest&, TDataContext*, TKind, int, Sys::TObject*)> ReRead;
};

const TGoneReRead kGoneReReads[] = {
    {"a look-up with Reload",
     [](ContextReReadTest& T, TDataContext* C, TKind Kind, int Key, Sys::TObject*) {
       EXPECT_EQ(T.Get(C, Kind, Key, true), nullptr);
     }},
    {"the context's Reload",
     [](ContextReReadTest&, TDataContext* C, TKind, int, Sys::TObject* E) { C->Reload(E); }},
};

}  // namespace

// Department 30 is renamed and so is its employee 7302; another program
// moves the employees to department 10 and deletes department 30. The
// re-read settles the department as gone and leaves the employee's rename
// pending (the department's cascade reaches its employees): the next
// submit stores it.
TEST_P(ContextReReadTest, AnElementFoundGoneLeavesThePendingChangesItCascadesTo) {
  if (!Conn) return;
  for (const TGoneReRead& reread : kGoneReReads) {
    SCOPED_TRACE(reread.Name);
    Db->Reset();
    TOwned<TDataContext> context = NewContext(Conn);
    Sys::TObject* sales = Get(context.get(), TKind::Dept, 30);
    Sys::TObject* ward = Get(context.get(), TKind::Emp, 7302);
    ASSERT_EQ(Style->Members(TKind::Dept, sales), (std::vector<int>{7301, 7302, 7303}));
    Style->SetName(TKind::Dept, sales, u"SALES2");
    Style->SetName(TKind::Emp, ward, u"WARDEN");
    // (A look-up finds a plain object's change.)
    EXPECT_EQ(Get(context.get(), TKind::Dept, 30), sales);
    EXPECT_EQ(Get(context.get(), TKind::Emp, 7302), ward);
    ASSERT_EQ(Update(context.get(), sales), TUpdateState::usModified);
    ASSERT_EQ(Update(context.get(), ward), TUpdateState::usModified);
    Other([](auto Q) {
      return u"update " + Q(u"EMP") + u" set " + Q(u"DEPTNO") + u" = 10 where " + Q(u"DEPTNO") + u" = 30";
    });
    Db->DeleteRow(TKind::Dept, 30);

    reread.ReRead(*this, context.get(), TKind::Dept, 30, sales);
    EXPECT_EQ(State(context.get(), sales), TEntityState::esDeleted);
    EXPECT_EQ(Update(context.get(), sales), TUpdateState::usNone);
    EXPECT_EQ(Style->Name(TKind::Dept, sales), u"SALES");
    EXPECT_EQ(Style->Name(TKind::Emp, ward), u"WARDEN");
    EXPECT_EQ(State(context.get(), ward), TEntityState::esNormal);
    EXPECT_EQ(Update(context.get(), ward), TUpdateState::usModified);
    context->SubmitChanges();
    EXPECT_EQ(Update(context.get(), ward), TUpdateState::usNone);
    EXPECT_EQ(Db->Rows(TKind::Dept), "10:ACCOUNTING ");
    EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KING 7301:ALLEN 7302:WARDEN 7303:MARTIN ");
    EXPECT_EQ(Column(TKind::Emp, 7302, u"DEPTNO"), "10");
  }
}

// Context A changes the key of employee 7302 to 7309 and submits; context
// B of the same connection shares its row cache: it finds the employee by
// the new key, with its row's values, and nothing by the old one.
TEST_P(ContextReReadTest, AStoredKeyChangeIsWhatAnotherContextOfTheConnectionReads) {
  if (!Conn) return;
  Db->Reset();
  TOwned<TDataContext> a = NewContext(Conn);
  Sys::TObject* ward = Get(a.get(), TKind::Emp, 7302);
  ASSERT_NE(ward, nullptr);
  Style->SetKey(TKind::Emp, ward, 7309);
  a->SubmitChanges();
  EXPECT_EQ(Update(a.get(), ward), TUpdateState::usNone);
  EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KING 7301:ALLEN 7303:MARTIN 7309:WARD ");
  EXPECT_EQ(Column(TKind::Emp, 7309, u"DEPTNO"), "30");

  TOwned<TDataContext> b = NewContext(Conn);
  Sys::TObject* renamed = Get(b.get(), TKind::Emp, 7309);
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(Style->Key(TKind::Emp, renamed), 7309);
  EXPECT_EQ(Style->Name(TKind::Emp, renamed), u"WARD");
  EXPECT_EQ(Get(b.get(), TKind::Emp, 7302), nullptr);
  // A's own cache files it under the new key too.
  EXPECT_EQ(Get(a.get(), TKind::Emp, 7309), ward);
  EXPECT_EQ(Get(a.get(), TKind::Emp, 7302), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Roads, ContextReReadTest,
                         ::testing::Combine(::testing::Values("SQLite", "PostgreSQL", "MySQL", "Firebird"),
                                            ::testing::ValuesIn(EntityDataSetSupport::MappingStyles())),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param)) + "_" + std::get<1>(Info.param);
                         });

// ------------------------------------------------------ plain objects only

namespace {

class ContextReReadPlainTest : public ContextReReadTest {};

}  // namespace

// A plain object's foreign-key member is written directly (its reference
// never loaded), so a list read of its owner's collection leaves it out;
// a look-up with Reload reads its row again over the change, and the
// object is back in the collection it belonged to, with its reference.
TEST_P(ContextReReadPlainTest, ALookUpWithReloadGivesAnObjectBackToItsCollection) {
  if (!Conn) return;
  const struct {
    const char* Name;
    TKind Kind, OwnerKind;
    int Key, Owner, Elsewhere;
    std::vector<int> Members;  // of Owner, as stored
  } cases[] = {
      {"an employee's department key", TKind::Emp, TKind::Dept, 7302, 30, 10, {7301, 7302, 7303}},
      {"a task's employee key", TKind::Task, TKind::Emp, 2, 7303, 7101, {2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Db->Reset();
    const std::string before = Db->AllRows();
    TOwned<TDataContext> context = NewContext(Conn);
    Sys::TObject* object = Get(context.get(), c.Kind, c.Key);
    ASSERT_NE(object, nullptr);
    if (c.Kind == TKind::Emp)
      static_cast<TPlainEmp*>(object)->FDeptno = c.Elsewhere;
    else
      static_cast<TPlainTask*>(object)->FEmpno = c.Elsewhere;
    Sys::TObject* owner = Get(context.get(), c.OwnerKind, c.Owner);
    std::vector<int> without = c.Members;
    std::erase(without, c.Key);
    ASSERT_EQ(Sorted(Style->Members(c.OwnerKind, owner)), without);

    EXPECT_EQ(Get(context.get(), c.Kind, c.Key, true), object);
    EXPECT_EQ(Update(context.get(), object), TUpdateState::usNone);
    EXPECT_EQ(Sorted(Style->Members(c.OwnerKind, owner)), c.Members);
    EXPECT_EQ(Style->Owner(c.Kind, object), c.Owner);
    context->SubmitChanges();
    EXPECT_EQ(Db->AllRows(), before);
    EXPECT_EQ(Column(c.Kind, c.Key, c.Kind == TKind::Emp ? u"DEPTNO" : u"EMPNO"), std::to_string(c.Owner));
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, ContextReReadPlainTest,
                         ::testing::Combine(::testing::Values("SQLite", "PostgreSQL", "MySQL", "Firebird"),
                                            ::testing::Values("Plain")),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param)) + "_" + std::get<1>(Info.param);
                         });

// ------------------------------------------------------------ read-backs

namespace {

// A model builder's synchronization of an attribute.
struct TSyncFacts : TMappedMetaType {
  using TMappedMetaType::SetAttributeAutoSync;
};

// The roads whose dialects read a column back on update (PostgreSQL and
// Firebird through RETURNING, MariaDB through a select after the update).
class ContextReadBackTest : public ContextReReadTest {};

}  // namespace

// Employee 7302's salary is read back on every update of it. Another
// program writes the salary after this context read the row; this context
// renames the employee and saves: the element, and the row every context
// of the connection reads, hold the salary the database holds (a plain
// object holds a NULL as its member's empty value).
TEST_P(ContextReadBackTest, AnUpdateReadsBackItsSynchronizedColumnsWhateverItChanged) {
  if (!Conn) return;
  TSyncFacts::SetAttributeAutoSync(Style->TypeOf(TKind::Emp)->MetaAttributes()->Get(u"Sal"), TAutoSync::asOnUpdate);
  const struct {
    const char* Name;
    const char16_t* Read;     // the salary when this context reads the row
    const char16_t* Written;  // the salary another program writes then
    std::string Stored, Held, HeldPlain;
  } cases[] = {
      {"a salary given", u"null", u"1500", "1500", "1500", "1500"},
      {"a salary changed", u"800", u"1500", "1500", "1500", "1500"},
      // (The plain object's member cannot hold null: it takes its empty
      // value, as a read of the row gives it.)
      {"a salary taken away", u"800", u"null", "-", "-", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Db->Reset();
    const auto setSalary = [&](const char16_t* Value) {
      Other([&](auto Q) {
        return u"update " + Q(u"EMP") + u" set " + Q(u"SAL") + u" = " + Value + u" where " + Q(u"EMPNO") + u" = 7302";
      });
    };
    setSalary(c.Read);
    TOwned<TDataContext> context = NewContext(Conn);
    Sys::TObject* ward = Get(context.get(), TKind::Emp, 7302);
    ASSERT_NE(ward, nullptr);
    setSalary(c.Written);
    Style->SetName(TKind::Emp, ward, u"WARDEN");
    context->SaveEntity(ward, false);
    EXPECT_EQ(Update(context.get(), ward), TUpdateState::usNone);
    EXPECT_EQ(Db->Rows(TKind::Emp), "7101:KING 7301:ALLEN 7302:WARDEN 7303:MARTIN ");
    EXPECT_EQ(Column(TKind::Emp, 7302, u"SAL"), c.Stored);
    const std::string held = Plain() ? c.HeldPlain : c.Held;
    EXPECT_EQ(Salary(ward), held);
    // Another context of the connection reads the same from the shared row
    // cache.
    {
      TOwned<TDataContext> other = NewContext(Conn);
      Sys::TObject* read = Get(other.get(), TKind::Emp, 7302);
      ASSERT_NE(read, nullptr);
      EXPECT_EQ(Salary(read), held);
    }
    // Nothing is left to store: a submit leaves the row as it is.
    context->SubmitChanges();
    EXPECT_EQ(Column(TKind::Emp, 7302, u"SAL"), c.Stored);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, ContextReadBackTest,
                         ::testing::Combine(::testing::Values("PostgreSQL", "MySQL", "Firebird"),
                                            ::testing::ValuesIn(EntityDataSetSupport::MappingStyles())),
                         [](const auto& Info) {
                           return std::string(std::get<0>(Info.param)) + "_" + std::get<1>(Info.param);
                         });
