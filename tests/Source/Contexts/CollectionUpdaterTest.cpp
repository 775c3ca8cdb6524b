// Collection updaters on SQLite over the demonstration's departments and
// employees: members loaded once by statement, condition, key and deletion
// state; filtered in memory; kept current while entities are attached,
// stored, re-keyed and deleted elsewhere in the same context; closed by a
// disconnect and refused once their context is gone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DataContextSupport.h"
#include "Ferrin.Cache.h"
#include "Ferrin.Context.Collections.h"
#include "Ferrin.Context.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.Linq.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.SQLDialect.h"
#include "SchemaModel.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using TestSupport::MessageOf;

namespace {

using DataContextSupport::TEntityDataContext;

// The names of a collection's members in order.
std::string Names(ICollectionUpdater* U) {
  std::string names;
  for (int i = 0; i < U->GetCount(); ++i) {
    if (!names.empty()) names += ",";
    names += static_cast<TEntity*>(U->GetItem(i))->AttributeByName(u"Ename")->AsString().ToUtf8();
  }
  return names;
}

class CollectionUpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Conn = Sys::Make<TEntityConnection>(nullptr);
    Conn->Connect(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" + Folder.File("u.db3"));
    Conn->CreateDatabase(&Model, {});
    for (const char16_t* row : {u"10, 'ACCOUNTING'", u"20, 'RESEARCH'", u"30, 'SALES'"})
      Run(u"insert into DEPT (DEPTNO, DNAME) values (" + String(row) + u")");
    for (const char16_t* row : {u"7369, 'SMITH', 800, 20", u"7499, 'ALLEN', 1600, 30", u"7521, 'WARD', 1250, 30"})
      Run(u"insert into EMP (EMPNO, ENAME, SAL, DEPTNO) values (" + String(row) + u")");
    Context = Sys::Make<TEntityDataContext>(&Model, Conn);
  }
  void TearDown() override {
    Sys::Free(Context);
    DBContextManager()->FreeDBContexts(Conn);
    Sys::Free(Conn);
  }
  void Run(const String& SQL) { Conn->ExecuteSQL(SQL, nullptr); }

  Sys::Ref<ICollectionUpdater> Condition(const char16_t* Text,
                                         const Sys::Ref<ICompiledExpressionStatement>& Filter = nullptr) {
    return Sys::Ref<ICollectionUpdater>(Sys::Make<TExpressionCollectionUpdater>(
        Context->ParseCondition(Model.Emp, Text), Context, Model.Emp, true, Filter));
  }
  // An employee key over Deptno.
  TCustomKey* DeptKey(int Deptno) {
    auto* key = Sys::Make<TCustomKey>(Model.Emp, TMetaAttributeArray{Model.Emp->A(u"Deptno")});
    key->LoadFrom(Sys::Variant(Deptno));
    return key;
  }
  TEntity* Emp(int Empno) { return static_cast<TEntity*>(Context->GetEntity(Model.Emp, Sys::Variant(Empno))); }
  TCachedItem* Item(TEntity* E) { return Context->ToCachedItem(E); }
  // A new employee attached to the context with its values set first.
  TEntity* AttachNew(int Empno, const char16_t* Name, int Sal, int Deptno) {
    TCustomCache* cache = Context->GetCacheManager()->GetCache(Model.Emp);
    TCachedItem* item = cache->CreateCachedItem(Model.Emp, nullptr);
    item->SetEntity(cache->CreateNewEntity(Model.Emp));
    TEntity* e = item->AsEntity();
    e->AttributeByName(u"Empno")->SetAsInteger(Empno);
    e->AttributeByName(u"Ename")->SetAsString(Name);
    e->AttributeByName(u"Sal")->SetAsInteger(Sal);
    e->AttributeByName(u"Deptno")->SetAsInteger(Deptno);
    item->Attach();
    return e;
  }
  void SetAndSave(TEntity* E, const char16_t* Attribute, int Value) {
    Item(E)->Edit();
    E->AttributeByName(Attribute)->SetAsInteger(Value);
    E->Save(false);
  }
  // The members of a view of those earning over 1000 follow the context: an
  // attached entity joins only when it belongs (KING, not JAMES), a stored
  // change moves a member out and back in at the end, a stored delete takes
  // it out.
  void ExpectRichMembersFollowTheContext(ICollectionUpdater* Rich) {
    EXPECT_EQ(Names(Rich), "ALLEN,WARD");
    TEntity* king = AttachNew(7839, u"KING", 5000, 10);
    AttachNew(7900, u"JAMES", 950, 30);
    EXPECT_EQ(Names(Rich), "ALLEN,WARD,KING");
    king->Save(false);  // stored (eeAdded): listed once
    EXPECT_EQ(Names(Rich), "ALLEN,WARD,KING");
    TEntity* allen = Emp(7499);
    SetAndSave(allen, u"Sal", 500);
    EXPECT_EQ(Names(Rich), "WARD,KING");
    SetAndSave(allen, u"Sal", 1700);
    EXPECT_EQ(Names(Rich), "WARD,KING,ALLEN");
    TEntity* ward = Emp(7521);
    Item(ward)->Delete();
    ward->Save(false);
    EXPECT_EQ(Names(Rich), "KING,ALLEN");
  }

  TestSupport::TTempFolder Folder;
  SchemaModel::TSchemaModel Model{SchemaModel::pDemo, {}, u"CollectionUpdaterDemo"};
  TEntityConnection* Conn = nullptr;
  TEntityDataContext* Context = nullptr;
};

// Records the collection events of an updater.
struct TEventLog : Sys::TObject {
  std::vector<TCollectionEvent> Events;
  void Handle(Sys::TObject*, TCollectionEvent Event) { Events.push_back(Event); }
  TCollectionEventProc Proc() { return TCollectionEventProc(this, &TEventLog::Handle); }
};

TEST_F(CollectionUpdaterTest, StatementMembersLoadOnFirstAccessOnceUntilReset) {
  Sys::Ref<ISQLStatement> all(Sys::Make<TSQLStatement>(u"select * from EMP order by EMPNO"));
  Sys::Ref<ICollectionUpdater> u(Sys::Make<TSQLCollectionUpdater>(all, Context, Model.Emp, nullptr));
  TEventLog log;
  dynamic_cast<INotifiableCollection*>(u.Get())->Notifier()->Register(log.Proc());
  EXPECT_FALSE(u->IsLoaded());
  EXPECT_EQ(u->GetCount(), 3);
  EXPECT_TRUE(u->IsLoaded());
  Run(u"insert into EMP (EMPNO, ENAME, SAL, DEPTNO) values (7566, 'JONES', 2975, 20)");
  EXPECT_EQ(u->GetCount(), 3);  // not read again
  u->Reset();
  EXPECT_EQ(Names(u.Get()), "SMITH,ALLEN,WARD,JONES");
  EXPECT_EQ(log.Events, (std::vector<TCollectionEvent>{TCollectionEvent::ceLoaded, TCollectionEvent::ceReset,
                                                       TCollectionEvent::ceLoaded}));
  EXPECT_EQ(u->GetMetaType(), Model.Emp);

  // Plain SQL cannot tell which entities belong: every attached one joins.
  AttachNew(9001, u"NEW", 100, 10);
  EXPECT_EQ(Names(u.Get()), "SMITH,ALLEN,WARD,JONES,NEW");
  dynamic_cast<INotifiableCollection*>(u.Get())->Notifier()->UnRegister(log.Proc());
}

TEST_F(CollectionUpdaterTest, ConditionMembersFollowAttachSaveAndDelete) {
  ExpectRichMembersFollowTheContext(Condition(u"Sal > 1000").Get());

  // A fresh updater of the condition also sees the context's new entity
  // that satisfies it.
  AttachNew(7902, u"FORD", 3000, 20);
  EXPECT_EQ(Names(Condition(u"Sal > 2000").Get()), "KING,FORD");
}

TEST_F(CollectionUpdaterTest, KeyMembersFollowReKeyingElsewhereInTheContext) {
  Sys::Ref<ICollectionUpdater> sales(Sys::Make<TKeyCollectionUpdater>(DeptKey(30), Context, nullptr));
  Sys::Ref<ICollectionUpdater> research(Sys::Make<TKeyCollectionUpdater>(DeptKey(20), Context, nullptr));
  EXPECT_EQ(Names(sales.Get()), "ALLEN,WARD");
  EXPECT_EQ(Names(research.Get()), "SMITH");

  SetAndSave(Emp(7521), u"Deptno", 20);
  EXPECT_EQ(Names(sales.Get()), "ALLEN");
  EXPECT_EQ(Names(research.Get()), "SMITH,WARD");

  // The filtered copy owns its own key: either may go first.
  Sys::Ref<ICollectionUpdater> rich = sales->GetFiltered(TExpressionCompiler::Compile(u"Sal > 1000", Model.Emp));
  sales = nullptr;
  EXPECT_EQ(Names(rich.Get()), "ALLEN");
}

TEST_F(CollectionUpdaterTest, DeletedMembersAreTheUnsavedDeletionsOfTheKey) {
  Sys::Ref<ICollectionUpdater> deleted(Sys::Make<TDeleteCollectionUpdater>(DeptKey(30), Context, nullptr));
  EXPECT_EQ(deleted->GetCount(), 0);
  TEntity* ward = Emp(7521);
  Item(ward)->Delete();
  Item(Emp(7369))->Delete();  // another department
  deleted->Reset();           // not subscribed: a reset loads afresh
  EXPECT_EQ(Names(deleted.Get()), "WARD");
  ward->Save(false);
  deleted->Reset();
  EXPECT_EQ(deleted->GetCount(), 0);
  EXPECT_EQ(deleted->GetDeleted(), nullptr);
}

TEST_F(CollectionUpdaterTest, FilterKeepsMatchingMembersAndReportsItsFailure) {
  Sys::Ref<ISQLStatement> all(Sys::Make<TSQLStatement>(u"select * from EMP order by EMPNO"));
  Sys::Ref<ICollectionUpdater> u(Sys::Make<TSQLCollectionUpdater>(all, Context, Model.Emp, nullptr));
  Sys::Ref<ICollectionUpdater> cheap = u->GetFiltered(TExpressionCompiler::Compile(u"Sal < 1300", Model.Emp));
  EXPECT_EQ(Names(cheap.Get()), "SMITH,WARD");
  EXPECT_EQ(Names(u.Get()), "SMITH,ALLEN,WARD");

  // A filter that fails for one member: the error names the cause, and the
  // collection stays unloaded rather than showing unfiltered members.
  Sys::Ref<ICollectionUpdater> failing =
      u->GetFiltered(TExpressionCompiler::Compile(u"Sal / (Sal - 800) > 1", Model.Emp));
  const String message = MessageOf<EEntityException>([&] { failing->GetCount(); });
  EXPECT_EQ(message.ToUtf8().rfind("[TSQLCollectionUpdater]\r\n\r\nInvalid filter\r\n\r\n", 0), 0u) << message.ToUtf8();
  EXPECT_FALSE(failing->IsLoaded());
}

TEST_F(CollectionUpdaterTest, AFilteredViewTakesInOnlyWhatItsFilterKeeps) {
  // Every employee satisfies the condition; the filter keeps the rich.
  ExpectRichMembersFollowTheContext(
      Condition(u"Sal > 0")->GetFiltered(TExpressionCompiler::Compile(u"Sal > 1000", Model.Emp)).Get());

  // A filter that cannot judge a changed entity (a division by zero) unloads
  // the view, whose next read reports the filter's error instead of failing
  // the change.
  // The view is of its collection's class: it lists the local changes too
  // (JAMES, new and unsaved).
  Sys::Ref<ICollectionUpdater> failing =
      Condition(u"Sal > 0")->GetFiltered(TExpressionCompiler::Compile(u"Sal / (Sal - 777) > 1", Model.Emp));
  EXPECT_EQ(Names(failing.Get()), "SMITH,ALLEN,KING,JAMES");
  EXPECT_NO_THROW(SetAndSave(Emp(7499), u"Sal", 777));
  EXPECT_FALSE(failing->IsLoaded());
  const String message = MessageOf<EEntityException>([&] { failing->GetCount(); });
  EXPECT_EQ(message.ToUtf8().rfind("[TExpressionCollectionUpdater]\r\n\r\nInvalid filter\r\n\r\n", 0), 0u) << message.ToUtf8();
}

TEST_F(CollectionUpdaterTest, DisconnectClosesAndADestroyedContextIsRefused) {
  Sys::Ref<ICollectionUpdater> rich = Condition(u"Sal > 1000");
  TEventLog log;
  dynamic_cast<INotifiableCollection*>(rich.Get())->Notifier()->Register(log.Proc());
  EXPECT_EQ(rich->GetCount(), 2);
  Conn->Disconnect();
  EXPECT_FALSE(rich->IsLoaded());
  // The data context hears the disconnect itself and again through its
  // database context; only the first close has a list to drop.
  EXPECT_EQ(log.Events, (std::vector<TCollectionEvent>{TCollectionEvent::ceLoaded, TCollectionEvent::ceClosed,
                                                       TCollectionEvent::ceReset, TCollectionEvent::ceClosed}));

  Conn->Connect();
  EXPECT_EQ(rich->GetCount(), 2);
  Sys::FreeAndNil(Context);
  EXPECT_EQ(rich->GetContext(), nullptr);
  EXPECT_EQ(MessageOf<EEntityException>([&] { rich->GetCount(); }),
            u"[TExpressionCollectionUpdater]\r\n\r\nThe context of the collection has been destroyed");
  dynamic_cast<INotifiableCollection*>(rich.Get())->Notifier()->UnRegister(log.Proc());
}

// Holds the only reference to an updater and drops it when the updater
// drops its list.
struct TDropOnReset : Sys::TObject {
  Sys::Ref<ICollectionUpdater> Updater;
  void Handle(Sys::TObject*, TCollectionEvent Event) {
    if (Event == TCollectionEvent::ceReset) Updater = nullptr;
  }
};

TEST_F(CollectionUpdaterTest, AnUpdaterDroppedByItsSubscriberDuringAnEntityEventEndsCleanly) {
  TDropOnReset holder;
  holder.Updater = Condition(u"Sal > 1000");
  dynamic_cast<INotifiableCollection*>(holder.Updater.Get())
      ->Notifier()
      ->Register(TCollectionEventProc(&holder, &TDropOnReset::Handle));
  EXPECT_EQ(holder.Updater->GetCount(), 2);
  Context->ClearCache();  // the members' items go: eeDestroyed resets the updater
  EXPECT_FALSE(holder.Updater);
}

// The least sequence over an updater: its items, count and meta type, and
// a filtered copy over the updater's filtered one.
template <class T>
class TUpdaterSequence : public TObjectEnumerable<T> {
  SYS_CLASS(TUpdaterSequence, TObjectEnumerable<T>)
 public:
  explicit TUpdaterSequence(const Sys::Ref<ICollectionUpdater>& AUpdater) : FUpdater(AUpdater) {}
  Sys::TObject* DoGetItem(int Index) override { return FUpdater->GetItem(Index); }
  int Count() override { return FUpdater->GetCount(); }
  TMetaType* MetaType() override { return FUpdater->GetMetaType(); }

 protected:
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetFiltered(const Sys::Ref<ICompiledExpressionStatement>& Filter) override {
    return Sys::Ref<IObjectEnumerable<Sys::TObject>>(Sys::Make<TUpdaterSequence<T>>(FUpdater->GetFiltered(Filter)));
  }

 private:
  Sys::Ref<ICollectionUpdater> FUpdater;
};

TEST_F(CollectionUpdaterTest, WhereByTextOrExpressionFiltersTheLoadedMembers) {
  Sys::Ref<IObjectEnumerable<TEntity>> all(Sys::Make<TUpdaterSequence<TEntity>>(Condition(u"Sal > 0")));
  Sys::Ref<IMetaType> emp = Sys::Make<TMetaTypeExpression>(&Model, Model.Emp);
  struct TCase {
    const char* Name;
    Sys::Ref<IObjectEnumerable<TEntity>> Filtered;
  } cases[] = {
      {"text", all->Where(u"Sal > 1000 and Deptno = 30")},
      {"expression", all->Where((emp->AttributeByName(u"Sal") > 1000) && (emp->AttributeByName(u"Deptno") == 30))},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(c.Filtered);
    std::vector<TEntity*> items = c.Filtered->ToList();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], Emp(7499));
    EXPECT_EQ(items[1], Emp(7521));
  }
  EXPECT_EQ(all->Count(), 3);  // the sequence filtered from is unchanged
  EXPECT_THROW(all->Where(u"Nothing > 1"), EBaseEntityException);
}

}  // namespace
