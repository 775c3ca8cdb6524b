// What a re-read of a list costs in statements, counted on SQLite in each
// mapping style: a re-read sends its own statement, and asks for the rows
// it missed together, many keys a statement, only where something may have
// changed. The cases are those of bench/ReReadBench.cpp, on fewer rows:
//  - a Reload with nothing changed;
//  - a Reload after another program deleted rows (each element settled as
//    gone), and a Reload after it;
//  - employees whose NULL text a plain object shows as '', under a
//    condition "<>" that SQL answers no for NULL, reloaded twice;
//  - rows another program moved out of a condition: the elements take what
//    the database holds, and the next Reload asks for nothing;
//  - with the cache off, a first read of a condition after reading all;
//  - an element whose own pending change brings it into the selection:
//    asked for on every re-read, its change kept;
//  - texts the database holds as '' (not NULL), which an element shows as
//    it shows a NULL, under conditions on NULL and on '';
//  - and a list with the local changes judges a changed element by the same
//    rules for NULL, also over a row another context inserted.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Ferrin.Cache.h"
#include "Ferrin.Collections.h"
#include "Ferrin.Context.h"
#include "CountingProvider.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.SQLDialect.h"
#include "SaveRulesSupport.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace SaveRulesSupport;
using Sys::String;

namespace {

using DbRoads::TOwned;

using CountingProvider::OpenedQueries;
using CountingProvider::TCountingProvider;

// Rows 10001.. of the employees, beside the fixture's four: ENAME 'E' and
// the number, DEPTNO 30, JOB, SAL and HIREDATE NULL.
constexpr int Extra = 1200;

class ContextReReadCostTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    DataProviderManager()->RegisterDataProvider(TCountingProvider::StaticMeta());
    CodeModel = Sys::Make<TCodeModel>(u"SaveRulesCode");
    Style = MakeStyle(GetParam(), CodeModel);
    Db = std::make_unique<TDatabase>("SQLite", *CodeModel, Folder, TCountingProvider::ProviderName());
    Db->Run(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
            Sys::IntToStr(int64_t{Extra}) + u") insert into " + Db->Q(u"EMP") + u" (" + Db->Q(u"EMPNO") + u", " +
            Db->Q(u"ENAME") + u", " + Db->Q(u"DEPTNO") + u") select 10000 + i, 'E' || i, 30 from n");
    Context = TOwned<TDataContext>(Style->NewContext(Db->Conn));
  }
  void TearDown() override {
    Context.reset();
    Db.reset();
    Style.reset();
    Sys::Free(CodeModel);
    DataProviderManager()->UnRegisterDataProvider(TCountingProvider::StaticMeta());
  }

  TMetaType* Emp() { return Style->TypeOf(TKind::Emp); }
  bool Plain() const { return std::string(GetParam()) == "Plain"; }
  Sys::Ref<IObjectEnumerable<Sys::TObject>> Collection(const char16_t* Condition) {
    return Context->GetEntities(Emp(), Condition ? Context->ParseCondition(Emp(), Condition) : TExpression());
  }
  // The statements a step sends.
  int Statements(const std::function<void()>& Step) {
    const int before = OpenedQueries;
    Step();
    return OpenedQueries - before;
  }
  static void Reload(const Sys::Ref<IObjectEnumerable<Sys::TObject>>& Collection) {
    dynamic_cast<ICustomCollection<Sys::TObject>*>(Collection.Get())->Reload();
  }
  int Reloads(const Sys::Ref<IObjectEnumerable<Sys::TObject>>& Collection) {
    return Statements([&] { Reload(Collection); });
  }
  // Another program's SQL on the employees of keys 10001 to 10000 + Count.
  void Other(const String& Set, int Count) {
    const String range = Db->Q(u"EMPNO") + u" between 10001 and " + Sys::IntToStr(int64_t{10000 + Count});
    Db->Second()->ExecuteSQL(Set.IsEmpty() ? u"delete from " + Db->Q(u"EMP") + u" where " + range
                                           : u"update " + Db->Q(u"EMP") + u" set " + Set + u" where " + range,
                             nullptr);
  }
  // The statements of a re-read that asks for Missed rows: its own, and
  // the asks, many keys each.
  int WithAsks(int Missed) {
    const int keys = Db->Conn->Dialect()->GetSQLMaxKeysPerStatement(1);
    EXPECT_GE(keys, 100);
    return 1 + (Missed + keys - 1) / keys;
  }
  TEntityState State(Sys::TObject* Object) { return Context->ToCachedItem(Object)->EntityState(); }

  TestSupport::TTempFolder Folder;
  TCodeModel* CodeModel = nullptr;
  std::unique_ptr<TStyle> Style;
  std::unique_ptr<TDatabase> Db;
  TOwned<TDataContext> Context;
};

}  // namespace

TEST_P(ContextReReadCostTest, AReloadWithNothingChangedSendsItsOwnStatement) {
  Sys::Ref<IObjectEnumerable<Sys::TObject>> all = Collection(nullptr);
  EXPECT_EQ(Statements([&] { EXPECT_EQ(all->Count(), Extra + 4); }), 1);
  EXPECT_EQ(Reloads(all), 1);
  EXPECT_EQ(Reloads(all), 1);
}

// 1,000 rows deleted: the rows missed are asked for together, and each
// element is settled as gone; the next Reload asks for nothing.
TEST_P(ContextReReadCostTest, RowsAReloadMissedAreAskedForTogether) {
  constexpr int Deleted = 1000;
  Sys::Ref<IObjectEnumerable<Sys::TObject>> all = Collection(nullptr);
  ASSERT_EQ(all->Count(), Extra + 4);
  Sys::TObject* first = Context->GetEntity(Emp(), Sys::Variant(10001));
  Sys::TObject* kept = Context->GetEntity(Emp(), Sys::Variant(10000 + Deleted + 1));
  Other({}, Deleted);
  // A plain object's deletion tells the collection of its department,
  // which this context reads once to know it (entities are told through
  // their references, which read nothing).
  EXPECT_EQ(Reloads(all), WithAsks(Deleted) + (Plain() ? 1 : 0));
  EXPECT_EQ(Reloads(all), 1);
  EXPECT_EQ(all->Count(), Extra + 4 - Deleted);
  EXPECT_EQ(State(first), TEntityState::esDeleted);
  EXPECT_EQ(State(kept), TEntityState::esNormal);
  EXPECT_EQ(Context->GetEntity(Emp(), Sys::Variant(10001)), nullptr);
}

// JOB is NULL in every row: SQL selects none of them for "Job <> 'a'",
// whatever a plain object's member shows for the NULL (''), so no Reload
// asks for any of them.
TEST_P(ContextReReadCostTest, ANullColumnMeetsNoComparison) {
  Sys::Ref<IObjectEnumerable<Sys::TObject>> all = Collection(nullptr);
  ASSERT_EQ(all->Count(), Extra + 4);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> notA = Collection(u"Job <> 'a'");
  EXPECT_EQ(Statements([&] { EXPECT_EQ(notA->Count(), 0); }), 1);
  EXPECT_EQ(Reloads(notA), 1);
  EXPECT_EQ(Reloads(notA), 1);
  EXPECT_EQ(notA->Count(), 0);
}

// Another program moves 1,000 rows out of the condition: the first Reload
// asks for them together and the elements take the names the database
// holds, so the second asks for nothing.
TEST_P(ContextReReadCostTest, ElementsWhoseRowsLeftTheConditionTakeTheirRows) {
  constexpr int Moved = 1000;
  Sys::Ref<IObjectEnumerable<Sys::TObject>> named = Collection(u"Ename <> 'MOVED'");
  ASSERT_EQ(named->Count(), Extra + 4);
  Sys::TObject* first = Context->GetEntity(Emp(), Sys::Variant(10001));
  Other(Db->Q(u"ENAME") + u" = 'MOVED'", Moved);
  EXPECT_EQ(Reloads(named), WithAsks(Moved));
  EXPECT_EQ(named->Count(), Extra + 4 - Moved);
  EXPECT_EQ(Style->Name(TKind::Emp, first), u"MOVED");
  EXPECT_EQ(State(first), TEntityState::esNormal);
  EXPECT_EQ(Context->ToCachedItem(first)->UpdateState(), TUpdateState::usNone);
  EXPECT_EQ(Reloads(named), 1);
  EXPECT_EQ(named->Count(), Extra + 4 - Moved);
}

// With the cache off a read is its own statement: the elements read
// before, with nothing pending, are asked for nothing.
TEST_P(ContextReReadCostTest, AReadWithTheCacheOffAsksNothingForCleanElements) {
  ASSERT_EQ(Collection(nullptr)->Count(), Extra + 4);
  Other(Db->Q(u"ENAME") + u" = 'MOVED'", 10);
  Context->Options()->Cache()->SetEnabled(false);
  EXPECT_EQ(Statements([&] { EXPECT_EQ(Collection(u"Ename <> 'MOVED'")->Count(), Extra + 4 - 10); }), 1);
  Context->Options()->Cache()->SetEnabled(true);
}

// An element renamed into the condition (its row is not) is asked for on
// every Reload, together with the others, and keeps its change; a submit
// stores it, and the Reload then reads it as its own row.
TEST_P(ContextReReadCostTest, AnElementItsOwnChangeBringsInIsAskedForOnEveryReload) {
  Sys::Ref<IObjectEnumerable<Sys::TObject>> in = Collection(u"Ename = 'IN'");
  EXPECT_EQ(in->Count(), 0);
  Sys::TObject* ward = Context->GetEntity(Emp(), Sys::Variant(7302));
  Sys::TObject* king = Context->GetEntity(Emp(), Sys::Variant(7101));
  Style->SetName(TKind::Emp, ward, u"IN");
  Style->SetName(TKind::Emp, king, u"IN");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Reloads(in), 2);
    EXPECT_EQ(Style->Name(TKind::Emp, ward), u"IN");
    EXPECT_EQ(State(ward), TEntityState::esNormal);
    EXPECT_EQ(Context->ToCachedItem(ward)->UpdateState(), TUpdateState::usModified);
  }
  Context->SubmitChanges();
  EXPECT_EQ(Reloads(in), 1);
  EXPECT_EQ(in->Count(), 2);
  EXPECT_EQ(Db->Rows(TKind::Emp).substr(0, 36), "7101:IN 7301:ALLEN 7302:IN 7303:MART");
}

// '' is not NULL. JOB is '' in the extra rows, NULL in the fixture's
// four: whatever an element shows for either (an entity's text and a plain
// object's member show both alike), each condition's Reload with nothing
// changed sends its own statement alone, and lists what SQL selects.
TEST_P(ContextReReadCostTest, ATextTheDatabaseHoldsAsEmptyIsNotNull) {
  Other(Db->Q(u"JOB") + u" = ''", Extra);
  ASSERT_EQ(Collection(nullptr)->Count(), Extra + 4);
  const struct {
    const char16_t* Condition;
    int Listed;
  } cases[] = {{u"Job = null", 4}, {u"Job <> null", Extra}, {u"Job = ''", Extra}, {u"Job <> 'a'", Extra}};
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.Condition).ToUtf8());
    Sys::Ref<IObjectEnumerable<Sys::TObject>> listed = Collection(c.Condition);
    EXPECT_EQ(Statements([&] { EXPECT_EQ(listed->Count(), c.Listed); }), 1);
    EXPECT_EQ(Reloads(listed), 1);
    EXPECT_EQ(Reloads(listed), 1);
    EXPECT_EQ(listed->Count(), c.Listed);
  }
  // A changed element whose row holds '' is listed with the local changes
  // as its stored row is, and one whose row holds NULL is not.
  Sys::TObject* empty = Context->GetEntity(Emp(), Sys::Variant(10001));
  Sys::TObject* null = Context->GetEntity(Emp(), Sys::Variant(7302));
  Style->SetName(TKind::Emp, empty, u"RENAMED");
  Style->SetName(TKind::Emp, null, u"RENAMED2");
  Sys::Ref<IObjectEnumerable<Sys::TObject>> notClerk = Collection(u"Job <> 'CLERK'");
  EXPECT_EQ(notClerk->Count(), Extra);
  std::vector<Sys::TObject*> items;
  for (int i = 0; i < notClerk->Count(); ++i) items.push_back(notClerk->GetItem(i));
  EXPECT_NE(std::find(items.begin(), items.end(), empty), items.end());
  EXPECT_EQ(std::find(items.begin(), items.end(), null), items.end());
  Context->RejectChanges();

  // Clean elements whose '' another program changed, moving their rows out
  // of the condition, are read again together and take what it holds.
  constexpr int Moved = 100;
  Sys::Ref<IObjectEnumerable<Sys::TObject>> notClerk2 = Collection(u"Job <> 'CLERK'");
  ASSERT_EQ(notClerk2->Count(), Extra);
  Other(Db->Q(u"JOB") + u" = 'CLERK'", Moved);
  EXPECT_EQ(Reloads(notClerk2), WithAsks(Moved));
  EXPECT_EQ(notClerk2->Count(), Extra - Moved);
  EXPECT_EQ(Reloads(notClerk2), 1);
  Sys::TObject* moved = Context->GetEntity(Emp(), Sys::Variant(10001));
  const Sys::Variant job = Plain() ? Sys::Variant(static_cast<TPlainEmp*>(moved)->FJob)
                                   : static_cast<TEntity*>(moved)->AttributeByName(u"Job")->AsVariant();
  EXPECT_EQ(job.AsString(), u"CLERK");
}

// A new employee saved without a job: a plain object's insert writes '',
// an entity's NULL. Another context of the connection lists "Job <> 'a'"
// with the local changes as SQL selects the row, before and after it
// renames the employee.
TEST_P(ContextReReadCostTest, AnInsertedRowHoldsWhatTheInsertWrote) {
  Sys::TObject* added = Context->CreateAttachedEntity(Emp(), Sys::Variant(9001));
  Style->SetName(TKind::Emp, added, u"NEWMAN");
  Context->SubmitChanges();
  Sys::Ref<IFRCursor> c = Db->Second()->ExecuteCursor(u"select count(*) from " + Db->Q(u"EMP") + u" where " +
                                                           Db->Q(u"EMPNO") + u" = 9001 and " + Db->Q(u"JOB") +
                                                           u" <> 'a'",
                                                       nullptr);
  const bool selected = c->Fields()->Fields(0)->AsInteger() == 1;
  EXPECT_EQ(selected, Plain());
  TOwned<TDataContext> other(Style->NewContext(Db->Conn));
  const auto listsIt = [&] {
    Sys::Ref<IObjectEnumerable<Sys::TObject>> notA = other->GetEntities(Emp(), other->ParseCondition(Emp(), u"Job <> 'a'"));
    for (int i = 0; i < notA->Count(); ++i)
      if (Style->Key(TKind::Emp, notA->GetItem(i)) == 9001) return true;
    return false;
  };
  EXPECT_EQ(listsIt(), selected);
  Sys::TObject* theirs = other->GetEntity(Emp(), Sys::Variant(9001));
  ASSERT_NE(theirs, nullptr);
  Style->SetName(TKind::Emp, theirs, u"RENAMED");
  EXPECT_EQ(listsIt(), selected);
}

INSTANTIATE_TEST_SUITE_P(Styles, ContextReReadCostTest, ::testing::ValuesIn(EntityDataSetSupport::MappingStyles()),
                         [](const auto& Info) { return std::string(Info.param); });

// The lists with the local changes judge a changed element as the re-reads
// do, by SQL's rules for NULL: a renamed employee whose JOB is NULL (a
// plain object shows ''), is not listed under "Job <> 'a'", as its stored
// row would not be; given a job of its own it is, before and after the
// submit.
TEST_P(ContextReReadCostTest, ALocalListJudgesAChangedElementAsItsRowWouldBe) {
  Sys::TObject* first = Context->GetEntity(Emp(), Sys::Variant(10001));
  Style->SetName(TKind::Emp, first, u"RENAMED");
  Sys::Ref<IObjectEnumerable<Sys::TObject>> notA = Collection(u"Job <> 'a'");
  EXPECT_EQ(notA->Count(), 0);
  Style->SetEmpValue(first, u"Job", Sys::Variant(String(u"b")));
  Reload(notA);
  ASSERT_EQ(notA->Count(), 1);
  EXPECT_EQ(notA->GetItem(0), first);
  Context->SubmitChanges();
  EXPECT_EQ(Reloads(notA), 1);
  EXPECT_EQ(notA->Count(), 1);
}
