// Cached items: the table of (state, operation) → (state, effect) including
// the refusals, the delete rules, the cascades of a deleted parent, and a
// reload's outcomes and locks. An edit on another thread during a save is
// CacheItemsConcurrencyTest's.
#include <gtest/gtest.h>

#include <thread>

#include "CacheTestSupport.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace CacheTest;
using Sys::String;
using TestSupport::MessageOf;

namespace {

// DB has no context below it, and Ctx is built on top of DB, so an item saved in Ctx gets a row
// item as its parent. The model is declared first because both contexts take it, and Ctx follows
// DB because it takes DB's address; destruction runs the other way round.
class CachedItemTest : public ::testing::Test {
 protected:
  TDeptEmpModel M;
  TFakeContext DB{M.Model, nullptr};
  TFakeContext Ctx{M.Model, &DB};

  TCachedItem* ItemOf(TEntity* E) { return static_cast<TCachedItem*>(E->CachedItem()); }
};

// Dead and CancelledNew both show as esDeleted with usNone, but are reached differently: Dead was
// stored, deleted and saved, while CancelledNew was cancelled before any save. Deleted still has
// its delete to save, so it shows usModified.
enum class Start { New, Stored, Edited, Deleted, Dead, CancelledNew };
enum class Op { Edit, Delete, Save, Cancel, Insert };

// Indexed by the numeric value of the enum, so both name tables must keep the order of Start and
// Op. A new enumerator needs a name at the same position, or the trace names the wrong case.
const char16_t* const Names[] = {u"New", u"Stored", u"Edited", u"Deleted", u"Dead", u"CancelledNew"};
const char16_t* const OpNames[] = {u"Edit", u"Delete", u"Save", u"Cancel", u"Insert"};

// The two texts must be empty strings, not null, where nothing is expected: the checks read their
// first character and build strings from them.
struct TCase {
  Start From;
  Op Operation;
  TEntityState State;
  TUpdateState Update;
  const char16_t* Statement;  // the row statement it runs, or empty
  const char16_t* Error;      // the refusal's text, or empty
};

}  // namespace

// Each case drives a fresh entity into its start state through ordinary calls, runs one operation,
// then compares the refusal, both states and the statement log. A refused operation must leave the
// states as they were: editing a deleted entity still ends at esDeleted with usModified.
TEST_F(CachedItemTest, StateMachine) {
  using ES = TEntityState;
  using US = TUpdateState;
  const TCase cases[] = {
      {Start::New, Op::Edit, ES::esNew, US::usModified, u"", u""},
      {Start::New, Op::Delete, ES::esDeleted, US::usModified, u"", u""},
      {Start::New, Op::Save, ES::esNormal, US::usNone, u"INSERT Dept 1", u""},
      {Start::New, Op::Cancel, ES::esDeleted, US::usNone, u"", u""},
      {Start::Stored, Op::Edit, ES::esNormal, US::usModified, u"", u""},
      {Start::Stored, Op::Save, ES::esNormal, US::usNone, u"", u""},
      {Start::Stored, Op::Delete, ES::esDeleted, US::usModified, u"", u""},
      {Start::Stored, Op::Insert, ES::esNew, US::usModified, u"", u""},
      {Start::Edited, Op::Save, ES::esNormal, US::usNone, u"UPDATE Dept 1", u""},
      {Start::Edited, Op::Cancel, ES::esNormal, US::usNone, u"", u""},
      {Start::Deleted, Op::Save, ES::esDeleted, US::usNone, u"DELETE Dept 1", u""},
      {Start::Deleted, Op::Cancel, ES::esNormal, US::usNone, u"", u""},
      {Start::Deleted, Op::Edit, ES::esDeleted, US::usModified, u"", u"The deleted entity can't be modified"},
      {Start::Deleted, Op::Delete, ES::esDeleted, US::usModified, u"", u"The entity is always deleted"},
      {Start::Dead, Op::Save, ES::esDeleted, US::usNone, u"", u"The entity is always deleted"},
      {Start::Dead, Op::Cancel, ES::esDeleted, US::usNone, u"", u"The entity is always deleted"},
      {Start::CancelledNew, Op::Save, ES::esDeleted, US::usNone, u"", u"The entity is always deleted"},
  };
  int id = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(String(Names[static_cast<int>(c.From)]) + u" " + OpNames[static_cast<int>(c.Operation)]);
    ++id;
    TEntity* e = Ctx.Attach(M.Dept, 1);
    e->Attributes()->Items(1)->SetAsString(u"Sales");
    TCachedItem* item = ItemOf(e);
    // The save gives the item its row, which the edited, deleted and dead starts build on. The two
    // new starts must skip it to remain without one.
    if (c.From != Start::New && c.From != Start::CancelledNew) item->Save(false);
    if (c.From == Start::Edited) e->Attributes()->Items(1)->SetAsString(u"Changed");
    if (c.From == Start::Deleted || c.From == Start::Dead) item->Delete();
    if (c.From == Start::Dead) item->Save(false);
    if (c.From == Start::CancelledNew) item->Cancel(false);
    // Drops the INSERT and DELETE logged by the preparation, so the log holds only what the tested
    // operation runs.
    DB.Log.clear();

    String error;
    try {
      switch (c.Operation) {
        case Op::Edit: item->Edit(); break;
        case Op::Delete: item->Delete(); break;
        case Op::Save: item->Save(false); break;
        case Op::Cancel: item->Cancel(false); break;
        case Op::Insert: item->Insert(); break;
      }
    } catch (const EEntityException& ex) {
      error = ex.Message();
    }
    // A refusal's message carries the item's class name in brackets and a blank line before the
    // text. Without a refusal the caught text stays empty, which is what the other branch expects.
    EXPECT_EQ(error, *c.Error ? String(u"[") + item->ClassName() + u"]\r\n\r\n" + c.Error : String());
    EXPECT_EQ(item->EntityState(), c.State);
    EXPECT_EQ(item->UpdateState(), c.Update);
    // The front entry is the expected statement, and the size check below rules out a second one
    // that the front alone would hide.
    EXPECT_EQ(DB.Log.empty() ? String() : DB.Log.front(), String(c.Statement));
    EXPECT_LE(DB.Log.size(), 1u);
    // A saved or cancelled edit holds the row's values; a stored item has
    // its row item as parent, which holds the stored values too.
    if (c.From == Start::Edited && c.Operation == Op::Cancel) {
      EXPECT_EQ(e->Attributes()->Items(1)->AsString(), u"Sales");
    }
    if (c.Operation == Op::Save && c.Error[0] == 0 && c.State == ES::esNormal) {
      ASSERT_NE(item->Parent(), nullptr);
      EXPECT_EQ(item->Parent()->AsEntity()->Attributes()->Items(1)->AsString(), e->Attributes()->Items(1)->AsString());
    }
    // A saved deletion does not detach the row item: it stays as the parent, itself marked deleted
    // and with nothing left to save.
    if (c.From == Start::Deleted && c.Operation == Op::Save) {
      ASSERT_NE(item->Parent(), nullptr);
      EXPECT_EQ(item->Parent()->EntityState(), ES::esDeleted);
      EXPECT_EQ(item->Parent()->UpdateState(), US::usNone);
    }
    // Every case attaches department 1 again, so both contexts are emptied in between. Ctx goes
    // first because its items have their parents in DB.
    Ctx.Manager->FreeCaches();
    DB.Manager->FreeCaches();
  }
}

TEST_F(CachedItemTest, EventsReachSubscribersWithTheEntity) {
  std::vector<std::pair<Sys::TObject*, TEntityEvent>> events;
  int owner = 0;
  Ctx.Manager->GetNotifier(M.Dept)->Register(
      TEntityEventProc([&](Sys::TObject* s, TEntityEvent ev) { events.emplace_back(s, ev); }, &owner));
  TEntity* e = Ctx.Attach(M.Dept, 1);
  ItemOf(e)->Save(false);
  e->Attributes()->Items(1)->SetAsString(u"x");
  ItemOf(e)->Save(false);
  ItemOf(e)->Delete();
  ItemOf(e)->Save(false);
  // A change and its save yield a single event together, and so do a delete and its save. That is
  // why six calls on the entity give four events.
  const std::vector<std::pair<Sys::TObject*, TEntityEvent>> expected = {
      {e, TEntityEvent::eeAttached}, {e, TEntityEvent::eeAdded}, {e, TEntityEvent::eeModified},
      {e, TEntityEvent::eeDeleted}};
  EXPECT_EQ(events, expected);
  // Freeing the caches raises the fifth event, eeDestroyed. It is done here because the subscriber
  // writes to a local vector, while the fixture's context outlives the test body.
  Ctx.Manager->FreeCaches();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events.back().second, TEntityEvent::eeDestroyed);
}

TEST_F(CachedItemTest, DeleteRulesOfAOneToManyCollection) {
  struct TRuleCase {
    TDeleteRule Rule;
    bool WithMember;
    bool Refused;
  };
  // drRestrict refuses only when the collection has a member; with an empty one the delete goes
  // through. drNone refuses a member too, whereas drCascade and drSetNull let the delete pass.
  const TRuleCase cases[] = {
      {TDeleteRule::drRestrict, false, false}, {TDeleteRule::drRestrict, true, true},
      {TDeleteRule::drNone, true, true},       {TDeleteRule::drCascade, true, false},
      {TDeleteRule::drSetNull, true, false},
  };
  for (const TRuleCase& c : cases) {
    // The last digit of the trace is 1 when the collection has a member, and the digits before it
    // are the rule's value.
    SCOPED_TRACE(static_cast<int>(c.Rule) * 10 + c.WithMember);
    TDeptEmpModel m(TSaveRule::srNone, c.Rule);
    TFakeContext db(m.Model, nullptr);
    TFakeContext ctx(m.Model, &db);
    TEntity* dept = ctx.Attach(m.Dept, 1);
    TFakeCollection* emps = CollectionOf(dept);
    if (c.WithMember) emps->Members.push_back(ctx.Attach(m.Emp, 10));
    const String error = MessageOf<EEntityException>([&] { dept->Delete(); });
    EXPECT_EQ(error, c.Refused ? String(u"[TCachedEntity]\r\n\r\nThe entity cannot be deleted") : String(u"(no error)"));
    // The department was never saved, so a refused delete must leave it esNew.
    EXPECT_EQ(dept->EntityState(), c.Refused ? TEntityState::esNew : TEntityState::esDeleted);
  }
}

TEST_F(CachedItemTest, SavingADeletedDepartmentWithCascade) {
  for (TDeleteRule rule : {TDeleteRule::drCascade, TDeleteRule::drSetNull}) {
    SCOPED_TRACE(static_cast<int>(rule));
    TDeptEmpModel m(TSaveRule::srNone, rule);
    TFakeContext db(m.Model, nullptr);
    TFakeContext ctx(m.Model, &db);
    TEntity* dept = ctx.Attach(m.Dept, 1);
    TEntity* emps[] = {ctx.Attach(m.Emp, 10), ctx.Attach(m.Emp, 11)};
    TFakeCollection* collection = CollectionOf(dept);
    for (TEntity* emp : emps) {
      emp->Attributes()->Items(1)->SetAsInteger(1);
      ReferTo(emp, dept, false);
      collection->Members.push_back(emp);
    }
    // All three are stored first, so the later save has existing rows to update or delete; these
    // inserts are then cleared from the log.
    for (TEntity* e : {dept, emps[0], emps[1]}) e->Save(false);
    db.Log.clear();

    dept->Delete();
    // Passing true takes the employees along, although the model's save rule is srNone. They are
    // written before the department they refer to, last member first: 11, then 10, then Dept 1.
    dept->Save(true);
    if (rule == TDeleteRule::drCascade) {
      EXPECT_EQ(db.Log, (std::vector<String>{u"DELETE Emp 11", u"DELETE Emp 10", u"DELETE Dept 1"}));
      for (TEntity* emp : emps) EXPECT_EQ(emp->EntityState(), TEntityState::esDeleted);
    } else {
      EXPECT_EQ(db.Log, (std::vector<String>{u"UPDATE Emp 11", u"UPDATE Emp 10", u"DELETE Dept 1"}));
      for (TEntity* emp : emps) {
        // Under drSetNull the employees survive with their reference emptied, which is why they
        // get an UPDATE rather than a DELETE.
        EXPECT_EQ(emp->References()->Items(0)->Value(), nullptr);
        EXPECT_EQ(emp->EntityState(), TEntityState::esNormal);
      }
    }
  }
}

TEST_F(CachedItemTest, CancelCascadesOnlyWhenAsked) {
  TDeptEmpModel m(TSaveRule::srCascade, TDeleteRule::drCascade);
  TFakeContext db(m.Model, nullptr);
  TFakeContext ctx(m.Model, &db);
  TEntity* dept = ctx.Attach(m.Dept, 1);
  TEntity* emp = ctx.Attach(m.Emp, 10);
  CollectionOf(dept)->Members.push_back(emp);
  dept->Save(false);
  emp->Save(false);
  dept->Attributes()->Items(1)->SetAsString(u"d");
  emp->Attributes()->Items(2)->SetAsString(u"e");

  // Both entities are modified at this point. Without the cascade only the department goes back,
  // even though the model's rules are both cascading.
  dept->Cancel(false);
  EXPECT_EQ(emp->UpdateState(), TUpdateState::usModified);
  // The first cancel took the department back to its row, so it is changed again to give the
  // second one something to cancel.
  dept->Attributes()->Items(1)->SetAsString(u"d");
  dept->Cancel(true);
  EXPECT_EQ(emp->UpdateState(), TUpdateState::usNone);
  // The employee was saved before this attribute was set, so its row holds null and the cancel
  // restores that.
  EXPECT_TRUE(emp->Attributes()->Items(2)->IsNull());
}

namespace {

// A database context whose refresh of a row can find it gone.
class TRowsGoneContext : public TFakeContext {
 public:
  using TFakeContext::TFakeContext;
  void RefreshItem(TCachedItem* Item) override {
    // The base refresh runs first, so the REFRESH is logged even when the row then turns out to be
    // gone.
    TFakeContext::RefreshItem(Item);
    if (Gone) Item->Delete();
  }
  bool Gone = false;
};

}  // namespace

// A reload gives up the row cache's lock before it reaches this context
// again (its subscribers, collections and far ends, which take this
// context's cache locks): the library's order takes those first. A changed
// entity is cancelled to its row's values; one whose row is gone is
// deleted, with nothing left to save.
TEST(CachedItemReloadTest, AReloadCancelsOrDeletesWithTheRowCacheLeftFree) {
  TDeptEmpModel m;
  TRowsGoneContext db(m.Model, nullptr);
  TFakeContext ctx(m.Model, &db);
  TEntity* dept = ctx.Attach(m.Dept, 1);
  dept->Attributes()->Items(1)->SetAsString(u"Sales");
  dept->Save(false);
  CollectionOf(dept);
  auto* item = static_cast<TCachedItem*>(dept->CachedItem());
  // The row item exists only once the department has been saved, so its cache's lock can't be
  // fetched earlier.
  Sys::TCriticalSection& rows = item->Parent()->Cache()->CriticalSection();
  // Whether another thread could take the row cache's lock now.
  const auto rowsFree = [&] {
    bool free = false;
    // Tried from a separate thread, since a try by the calling thread would not show whether
    // others are shut out. That thread also leaves the lock it entered, and the join makes the
    // result ready before it is read.
    std::thread([&] {
      if (rows.TryEnter()) {
        free = true;
        rows.Leave();
      }
    }).join();
    return free;
  };
  std::vector<std::pair<TEntityEvent, bool>> events;
  int owner = 0;
  // Registered after the first save, so attaching and inserting are not recorded. Each event is
  // stored with whether the row lock was free at the moment it was raised.
  ctx.Manager->GetNotifier(m.Dept)->Register(
      TEntityEventProc([&](Sys::TObject*, TEntityEvent ev) { events.emplace_back(ev, rowsFree()); }, &owner));

  dept->Attributes()->Items(1)->SetAsString(u"Changed");
  dept->Reload();
  EXPECT_EQ(dept->Attributes()->Items(1)->AsString(), u"Sales");
  EXPECT_EQ(dept->UpdateState(), TUpdateState::usNone);
  EXPECT_EQ(dept->EntityState(), TEntityState::esNormal);

  db.Gone = true;
  dept->Reload();
  EXPECT_EQ(dept->EntityState(), TEntityState::esDeleted);
  EXPECT_EQ(dept->UpdateState(), TUpdateState::usNone);
  // Neither reload writes anything: the log has the first INSERT and two refreshes, with no UPDATE
  // for the cancelled edit and no DELETE for the row that is gone.
  EXPECT_EQ(db.Log, (std::vector<String>{u"INSERT Dept 1", u"REFRESH Dept 1", u"REFRESH Dept 1"}));
  // Only the second reload raises an event; cancelling the edit in the first one raises none.
  EXPECT_EQ(events, (std::vector<std::pair<TEntityEvent, bool>>{{TEntityEvent::eeDeleted, true}}));
  ctx.Manager->FreeCaches();  // while the subscriber's vector lives
}

// An item keeps its cache and meta type through a kind its cache keeps per
// meta type: an item of a type other than the table's root type has its
// own, shared by the items of that type.
TEST_F(CachedItemTest, ItemsOfAnotherTypeKeepTheirOwnTypeInTheCache) {
  TCustomCache* cache = Ctx.Manager->GetCache(M.Dept);
  std::unique_ptr<TCachedItem, void (*)(TCachedItem*)> dept(cache->CreateCachedItem(M.Dept, nullptr),
                                                            [](TCachedItem* I) { Sys::Free(I); });
  std::unique_ptr<TCachedItem, void (*)(TCachedItem*)> emp1(cache->CreateCachedItem(M.Emp, nullptr),
                                                            [](TCachedItem* I) { Sys::Free(I); });
  // This item has the department's item as parent, and is declared after it so that it is freed
  // before it.
  std::unique_ptr<TCachedItem, void (*)(TCachedItem*)> emp2(cache->CreateCachedItem(M.Emp, dept.get()),
                                                            [](TCachedItem* I) { Sys::Free(I); });
  EXPECT_EQ(dept->MetaType(), M.Dept);
  EXPECT_EQ(emp1->MetaType(), M.Emp);
  EXPECT_EQ(emp2->MetaType(), M.Emp);
  for (TCachedItem* item : {dept.get(), emp1.get(), emp2.get()}) EXPECT_EQ(item->Cache(), cache);
  EXPECT_EQ(emp1->Kind(), emp2->Kind());
  EXPECT_NE(dept->Kind(), emp1->Kind());
  EXPECT_EQ(emp2->Parent(), dept.get());
  // Only emp2 was created with this parent; emp1 was given none and does not count.
  EXPECT_EQ(dept->ChildCount(), 1);
}
