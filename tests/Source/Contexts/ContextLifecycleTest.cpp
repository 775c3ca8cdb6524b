// A session through a data context over the demonstration's departments and
// employees on SQLite and PostgreSQL: creating, changing and deleting
// entities and submitting them in dependency order, rejecting every change,
// a submit stopped by a row the server refuses and continued later,
// collections kept current while the context stores entities (and let go
// of a new entity whose deletion ends, whichever way), and ad-hoc SQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CacheTestSupport.h"
#include "Ferrin.Cache.h"
#include "Ferrin.Context.Collections.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.Linq.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Params.h"
#include "Ferrin.SQLDialect.h"
#include "Platform/DbRoads.h"
#include "DataContextSupport.h"
#include "SchemaModel.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using TestSupport::MessageOf;

namespace {

using TEntities = Sys::Ref<IObjectEnumerable<Sys::TObject>>;

using TSessionContext = DataContextSupport::TEntityDataContext;

TEntityAttribute* A(Sys::TObject* Entity, const char16_t* Name) {
  return static_cast<TEntity*>(Entity)->AttributeByName(Name);
}

TCachedItem* ItemOf(Sys::TObject* Entity) {
  return dynamic_cast<TCachedItem*>(static_cast<TEntity*>(Entity)->CachedItem());
}

// "Empno/Ename" of the members, in order.
std::string Members(const TEntities& List) {
  std::string text;
  for (int i = 0; i < List->Count(); ++i)
    text += std::to_string(A(List->GetItem(i), u"Empno")->AsInteger()) + "/" +
            A(List->GetItem(i), u"Ename")->AsString().ToUtf8() + " ";
  return text;
}

class ContextLifecycleTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    Db = std::make_unique<DataContextSupport::TDemoDatabase>(GetParam(), Model, Folder, "ctxl");
    Conn = Db->Conn;
    if (Conn) Session = Sys::Make<TSessionContext>(&Model, Conn);
  }
  void TearDown() override {
    Sys::Free(Session);
    Db.reset();
  }
  void Run(const String& SQL) { Db->Run(SQL); }
  String Q(const String& Name) { return Db->Q(Name); }
  // "key:name" of every row of a table, in key order.
  std::string Rows(const char16_t* Table, const char16_t* Key, const char16_t* Name) {
    Sys::Ref<IFRCursor> c = Conn->ExecuteCursor(
        u"select " + Q(Key) + u", " + Q(Name) + u" from " + Q(Table) + u" order by 1", nullptr);
    std::string text;
    for (; !c->Eof(); c->Next())
      text += std::to_string(c->Fields()->Fields(0)->AsInteger()) + ":" + c->Fields()->Fields(1)->AsString().ToUtf8() +
              " ";
    return text;
  }
  std::string Depts() { return Rows(u"DEPT", u"DEPTNO", u"DNAME"); }
  std::string Emps() { return Rows(u"EMP", u"EMPNO", u"ENAME"); }
  // The pending items' keys in submit order.
  std::vector<int> SubmitOrder() {
    TCachedItemList* list = Session->GetCacheManager()->GetSubmitList();
    std::vector<int> keys;
    for (int i = 0; i < list->Count(); ++i) keys.push_back(list->Items(i)->AsEntity()->Attributes()->Items(0)->AsInteger());
    Sys::Free(list);
    return keys;
  }

  TestSupport::TTempFolder Folder;
  SchemaModel::TSchemaModel Model{SchemaModel::pDemo, {}, u"LifecycleDemo"};
  std::unique_ptr<DataContextSupport::TDemoDatabase> Db;
  TEntityConnection* Conn = nullptr;
  TSessionContext* Session = nullptr;
};

TEST_P(ContextLifecycleTest, ASessionSubmitsDeletionsFirstAndNewRowsBeforeTheirReferrers) {
  if (!Conn) return;
  // The employee comes first and refers to a department made after it.
  TEntity* clerk = Session->New(Model.Emp, 8000);
  A(clerk, u"Ename")->SetAsString(u"CLERK");
  A(clerk, u"Deptno")->SetAsInteger(50);
  TEntity* ops = Session->New(Model.Dept, 50);
  A(ops, u"Dname")->SetAsString(u"OPERATIONS");
  CacheTest::ReferTo(clerk, ops);
  A(Session->Get(Model.Emp, 7369), u"Ename")->SetAsString(u"SMYTHE");
  TEntity* ward = Session->Get(Model.Emp, 7521);
  Session->Delete(ward);
  Session->Delete(Session->Get(Model.Dept, 10));
  EXPECT_EQ(ItemOf(ward)->EntityState(), TEntityState::esDeleted);
  EXPECT_EQ(Emps(), "7369:SMITH 7499:ALLEN 7521:WARD ");  // nothing written yet

  const std::vector<int> order = SubmitOrder();
  ASSERT_EQ(order.size(), 5u);
  std::vector<int> deleted(order.begin(), order.begin() + 2);
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (std::vector<int>{10, 7521}));
  EXPECT_LT(std::find(order.begin(), order.end(), 50), std::find(order.begin(), order.end(), 8000));

  Session->SubmitChanges();
  EXPECT_EQ(Depts(), "20:RESEARCH 30:SALES 50:OPERATIONS ");
  EXPECT_EQ(Emps(), "7369:SMYTHE 7499:ALLEN 8000:CLERK ");
  EXPECT_TRUE(SubmitOrder().empty());
  EXPECT_EQ(ItemOf(clerk)->EntityState(), TEntityState::esNormal);
  EXPECT_EQ(ItemOf(ward)->UpdateState(), TUpdateState::usNone);

  // Another context of the connection reads the stored rows.
  std::unique_ptr<TSessionContext, void (*)(TSessionContext*)> other(Sys::Make<TSessionContext>(&Model, Conn),
                                                                      [](TSessionContext* C) { Sys::Free(C); });
  EXPECT_EQ(A(other->Get(Model.Dept, 50), u"Dname")->AsString(), u"OPERATIONS");
  EXPECT_EQ(other->Get(Model.Emp, 7521), nullptr);
}

TEST_P(ContextLifecycleTest, RejectRestoresEveryItemAndLeavesTheDatabase) {
  if (!Conn) return;
  TEntity* research = Session->Get(Model.Dept, 20);
  A(research, u"Dname")->SetAsString(u"MARKETING");
  TEntity* allen = Session->Get(Model.Emp, 7499);
  Session->Delete(allen);
  TEntity* fresh = Session->New(Model.Dept, 60);
  EXPECT_EQ(A(fresh, u"Deptno")->AsInteger(), 60);
  EXPECT_EQ(ItemOf(fresh)->EntityState(), TEntityState::esNew);

  Session->RejectChanges();
  EXPECT_TRUE(SubmitOrder().empty());
  EXPECT_EQ(A(research, u"Dname")->AsString(), u"RESEARCH");
  EXPECT_EQ(ItemOf(allen)->EntityState(), TEntityState::esNormal);
  EXPECT_EQ(ItemOf(fresh)->EntityState(), TEntityState::esDeleted);
  for (TEntity* e : {research, allen, fresh}) EXPECT_EQ(ItemOf(e)->UpdateState(), TUpdateState::usNone);
  Session->SubmitChanges();
  EXPECT_EQ(Depts(), "10:ACCOUNTING 20:RESEARCH 30:SALES ");
  EXPECT_EQ(Emps(), "7369:SMITH 7499:ALLEN 7521:WARD ");
}

TEST_P(ContextLifecycleTest, ARefusedRowStopsTheSubmitAndALaterSubmitSavesTheRest) {
  if (!Conn) return;
  // A row this session has not read takes the third item's key.
  Run(u"insert into " + Q(u"DEPT") + u" (" + Q(u"DEPTNO") + u", " + Q(u"DNAME") + u") values (70, 'TAKEN')");
  std::vector<TEntity*> made;
  for (int no : {50, 60, 70, 80, 90}) {
    made.push_back(Session->New(Model.Dept, no));
    A(made.back(), u"Dname")->SetAsString(u"D" + Sys::IntToStr(no));
  }
  ASSERT_EQ(SubmitOrder(), (std::vector<int>{50, 60, 70, 80, 90}));

  EXPECT_THROW(Session->SubmitChanges(), Sys::Exception);
  EXPECT_FALSE(Conn->InTransaction());
  EXPECT_EQ(Depts(), "10:ACCOUNTING 20:RESEARCH 30:SALES 50:D50 60:D60 70:TAKEN ");
  for (size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(i);
    const bool saved = i < 2;
    EXPECT_EQ(ItemOf(made[i])->UpdateState(), saved ? TUpdateState::usNone : TUpdateState::usModified);
    EXPECT_EQ(ItemOf(made[i])->EntityState(), saved ? TEntityState::esNormal : TEntityState::esNew);
  }
  EXPECT_EQ(SubmitOrder(), (std::vector<int>{70, 80, 90}));

  A(made[2], u"Deptno")->SetAsInteger(75);
  Session->SubmitChanges();
  EXPECT_EQ(Depts(), "10:ACCOUNTING 20:RESEARCH 30:SALES 50:D50 60:D60 70:TAKEN 75:D70 80:D80 90:D90 ");
  EXPECT_TRUE(SubmitOrder().empty());
}

TEST_P(ContextLifecycleTest, CollectionsStayCurrentWhileTheContextStoresEntities) {
  if (!Conn) return;
  Sys::Ref<IMetaType> emp = Session->Types(u"Emp");
  TEntities sales = Session->GetEntities(Model.Emp, emp->AttributeByName(u"Deptno") == 30);
  TEntityKey key(ToMetaAttributeArray(Model.Emp->A(u"Deptno")));
  key.LoadFrom(Sys::Variant(30));
  TEntities byKey = Session->GetEntities(&key);
  // Nothing is read before first use: a row inserted now is listed.
  Run(u"insert into " + Q(u"EMP") + u" (" + Q(u"EMPNO") + u", " + Q(u"ENAME") + u", " + Q(u"DEPTNO") +
      u") values (7654, 'MARTIN', 30)");
  EXPECT_EQ(Members(sales), "7499/ALLEN 7521/WARD 7654/MARTIN ");
  EXPECT_EQ(Members(byKey), "7499/ALLEN 7521/WARD 7654/MARTIN ");

  TEntity* added = Session->New(Model.Emp, 7900);
  A(added, u"Ename")->SetAsString(u"JAMES");
  A(added, u"Deptno")->SetAsInteger(30);
  Session->SaveEntity(added, false);
  TEntity* elsewhere = Session->New(Model.Emp, 7902);
  A(elsewhere, u"Ename")->SetAsString(u"FORD");
  A(elsewhere, u"Deptno")->SetAsInteger(20);
  Session->SaveEntity(elsewhere, false);
  Session->DeleteAndSave(Session->Get(Model.Emp, 7499), false);
  TEntity* ward = Session->Get(Model.Emp, 7521);
  A(ward, u"Empno")->SetAsInteger(7522);  // re-keyed
  Session->SaveEntity(ward, false);
  TEntity* smith = Session->Get(Model.Emp, 7369);
  A(smith, u"Deptno")->SetAsInteger(30);  // moved in
  Session->SaveEntity(smith, false);
  TEntity* martin = Session->Get(Model.Emp, 7654);
  A(martin, u"Deptno")->SetAsInteger(20);  // moved out
  Session->SaveEntity(martin, false);

  for (const TEntities& list : {sales, byKey}) {
    EXPECT_EQ(Members(list), "7522/WARD 7900/JAMES 7369/SMITH ");
    EXPECT_TRUE(list->Contains(ward));
  }
  EXPECT_EQ(Emps(), "7369:SMITH 7522:WARD 7654:MARTIN 7900:JAMES 7902:FORD ");
  // Read afresh, the rows agree with the kept lists.
  TEntities again = Session->GetEntities(Model.Emp, emp->AttributeByName(u"Deptno") == 30);
  EXPECT_EQ(again->Count(), 3);
  for (int i = 0; i < again->Count(); ++i) EXPECT_TRUE(sales->Contains(again->GetItem(i)));
}

// What a collection lists when it reads its rows (a new query, a query or
// key list, the filtered view of either) and what a refused attach leaves:
// an entity whose delete is pending is listed by none, a new one that holds
// by each that takes local changes, and an entity whose attach failed
// leaves every loaded collection as it was, elements the application added
// included.
TEST_P(ContextLifecycleTest, CollectionReadsLeaveOutPendingDeletesAndARefusedAttachResetsNothing) {
  if (!Conn) return;
  Sys::Ref<IMetaType> emp = Session->Types(u"Emp");
  TEntityKey key(ToMetaAttributeArray(Model.Emp->A(u"Deptno")));
  key.LoadFrom(Sys::Variant(30));
  const struct {
    const char* Name;
    std::function<TEntities()> Read;
    std::string Expected;
  } reads[] = {
      {"condition", [&] { return Session->GetEntities(Model.Emp, emp->AttributeByName(u"Deptno") == 30); },
       "7521/WARD 7369/SMITH 7654/MARTIN "},
      {"condition's view",
       [&] { return Session->GetEntities(Model.Emp, emp->AttributeByName(u"Deptno") == 30)->Where(u"Empno > 7000"); },
       "7521/WARD 7369/SMITH 7654/MARTIN "},
      {"statement", [&] { return Session->GetEntities(Model.Emp, Linq().From(emp).Where(emp->AttributeByName(u"Deptno") == 30).Select()); },
       "7521/WARD "},
      {"statement's view",
       [&] { return Session->GetEntities(Model.Emp, Linq().From(emp).Where(emp->AttributeByName(u"Deptno") == 30).Select())->Where(u"Empno > 7000"); },
       "7521/WARD "},
      {"key", [&] { return Session->GetEntities(&key); }, "7521/WARD 7369/SMITH 7654/MARTIN "},
      {"key's view", [&] { return Session->GetEntities(&key)->Where(u"Empno > 7000"); },
       "7521/WARD 7369/SMITH 7654/MARTIN "},
  };
  TEntities all = Session->GetEntities(Model.Emp, TExpression());
  ASSERT_EQ(all->Count(), 3);
  Session->Delete(Session->Get(Model.Emp, 7499));
  A(Session->Get(Model.Emp, 7369), u"Deptno")->SetAsInteger(30);  // moved in, not stored
  TEntity* martin = Session->New(Model.Emp, 7654);
  A(martin, u"Ename")->SetAsString(u"MARTIN");
  A(martin, u"Deptno")->SetAsInteger(30);
  for (const auto& r : reads) {
    SCOPED_TRACE(r.Name);
    EXPECT_EQ(Members(r.Read()), r.Expected);
  }

  // A loaded collection keeps what the application added through a refused
  // attach of a duplicate key.
  TEntities sales = reads[0].Read();
  TEntity* blake = Session->New(Model.Emp, 7698);
  A(blake, u"Ename")->SetAsString(u"BLAKE");
  A(blake, u"Deptno")->SetAsInteger(20);
  auto* members = dynamic_cast<ICustomCollection<Sys::TObject>*>(sales.Get());
  ASSERT_NE(members, nullptr);
  members->Add(blake);
  const std::string kept = "7521/WARD 7369/SMITH 7654/MARTIN 7698/BLAKE ";
  EXPECT_EQ(Members(sales), kept);
  for (const char* road : {"attach", "create attached"}) {
    SCOPED_TRACE(road);
    if (std::string(road) == "attach") {
      Sys::TObject* twin = Session->CreateEntity(Model.Emp, Sys::Variant(7521));
      EXPECT_ANY_THROW(Session->Attach(twin));
      Sys::Free(twin);
    } else {
      EXPECT_ANY_THROW(Session->CreateAttachedEntity(Model.Emp, Sys::Variant(7369)));
    }
    EXPECT_EQ(Members(sales), kept);
  }
}

// A new employee of department 30, listed by two collections as it is
// attached, then deleted before it was ever stored: the collections keep it
// while the deletion is pending, and let it go however the deletion ends
// (stored, rejected, or the entity's cancel), with nothing written.
TEST_P(ContextLifecycleTest, ANewEntityDeletedBeforeItsSaveLeavesEveryCollectionWhenTheDeletionEnds) {
  if (!Conn) return;
  Sys::Ref<IMetaType> emp = Session->Types(u"Emp");
  TEntityKey key(ToMetaAttributeArray(Model.Emp->A(u"Deptno")));
  key.LoadFrom(Sys::Variant(30));
  TEntities sales = Session->GetEntities(Model.Emp, emp->AttributeByName(u"Deptno") == 30);
  TEntities byKey = Session->GetEntities(&key);
  const struct {
    const char* Name;
    std::function<void(Sys::TObject* Clerk)> End;
  } ends[] = {
      {"submitted", [&](Sys::TObject*) { Session->SubmitChanges(); }},
      {"rejected", [&](Sys::TObject*) { Session->RejectChanges(); }},
      {"the entity cancelled", [&](Sys::TObject* Clerk) { Session->CancelEntity(Clerk, false); }},
  };
  int empno = 7900;
  for (const auto& end : ends) {
    SCOPED_TRACE(end.Name);
    Sys::TObject* clerk = Session->CreateEntity(Model.Emp, Sys::Variant(++empno));
    A(clerk, u"Ename")->SetAsString(u"CLERK");
    A(clerk, u"Deptno")->SetAsInteger(30);
    Session->Attach(clerk);
    const std::string listed = "7499/ALLEN 7521/WARD " + std::to_string(empno) + "/CLERK ";
    ASSERT_EQ(Members(sales), listed);
    ASSERT_EQ(Members(byKey), listed);
    Session->Delete(clerk);
    EXPECT_EQ(Members(sales), listed);
    end.End(clerk);
    EXPECT_EQ(Members(sales), "7499/ALLEN 7521/WARD ");
    EXPECT_EQ(Members(byKey), "7499/ALLEN 7521/WARD ");
    EXPECT_EQ(ItemOf(clerk)->EntityState(), TEntityState::esDeleted);
    EXPECT_EQ(ItemOf(clerk)->UpdateState(), TUpdateState::usNone);
    EXPECT_TRUE(SubmitOrder().empty());
    EXPECT_EQ(Emps(), "7369:SMITH 7499:ALLEN 7521:WARD ");
  }
}

TEST_P(ContextLifecycleTest, AdHocSqlAndQueries) {
  if (!Conn) return;
  TFRParams params;
  TFRParam* name = params.Add();
  name->SetName(u"name");
  name->SetDataType(DataTypes::String);
  name->Value()->SetAsString(u"BOSTON");
  Session->ExecuteSQL(u"update " + Q(u"DEPT") + u" set " + Q(u"DNAME") + u" = :name where " + Q(u"DEPTNO") + u" = 10",
                      &params);
  EXPECT_EQ(Depts(), "10:BOSTON 20:RESEARCH 30:SALES ");

  // Without a meta type the rows are unmapped entities of the result's
  // columns; with one they are the context's entities.
  TEntities free = Session->ExecuteQuery(u"select " + Q(u"ENAME") + u", " + Q(u"SAL") + u" from " + Q(u"EMP") +
                                             u" where " + Q(u"DEPTNO") + u" = 30 order by 1",
                                         nullptr);
  ASSERT_EQ(free->Count(), 2);
  auto* row = static_cast<TEntity*>(free->First());
  EXPECT_NE(dynamic_cast<TUnmappedMetaType*>(row->MetaType()), nullptr);
  EXPECT_EQ(row->Attributes()->Count(), 2);
  EXPECT_EQ(A(row, u"Ename")->AsString(), u"ALLEN");
  TEntities mapped =
      Session->ExecuteQuery(Model.Emp, u"select * from " + Q(u"EMP") + u" order by " + Q(u"EMPNO"), nullptr);
  EXPECT_EQ(mapped->First(), Session->Get(Model.Emp, 7369));

  Session->ExecuteStoredProc(u"NO_SUCH_PROCEDURE", nullptr);

  Sys::Ref<IMetaType> dept = Session->Types(u"Dept");
  TEntities byQuery = Session->GetEntities(
      nullptr, Linq().From(dept).Where(dept->AttributeByName(u"Deptno") > 15).OrderBy(dept->AttributeByName(u"Deptno")).Select(dept));
  ASSERT_EQ(byQuery->Count(), 2);
  EXPECT_EQ(byQuery->Last(), Session->Get(Model.Dept, 30));
  EXPECT_EQ(byQuery->MetaType(), Model.Dept);
}

INSTANTIATE_TEST_SUITE_P(Servers, ContextLifecycleTest, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& Info) { return std::string(Info.param); });

// Attaching, detached entities and the refusals, without a server.
TEST(ContextLifecycleEntityTest, AttachOnceFreeDetachedAndRefuseBadInput) {
  TestSupport::TTempFolder folder;
  SchemaModel::TSchemaModel model{SchemaModel::pDemo, {}, u"LifecycleAttach"};
  TEntityConnection* conn = Sys::Make<TEntityConnection>(nullptr);
  conn->Connect(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" + folder.File("a.db3"));
  auto* context = Sys::Make<TSessionContext>(&model, conn);

  auto* entity = static_cast<TEntity*>(context->CreateEntity(model.Dept, Sys::Variant(40)));
  EXPECT_FALSE(context->IsAttached(entity));
  EXPECT_EQ(A(entity, u"Deptno")->AsInteger(), 40);
  TCachedItem* item = context->Attach(entity);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->EntityState(), TEntityState::esNew);
  EXPECT_EQ(context->Attach(entity), nullptr);
  EXPECT_EQ(context->GetCacheManager()->GetCache(model.Dept)->Count(), 1);
  EXPECT_TRUE(context->IsAttached(entity));
  // An entity attaches itself through its context.
  auto* other = static_cast<TEntity*>(context->CreateEntity(model.Dept, Sys::Variant(41)));
  ICachedItemPort* attached = other->Attach(context);
  EXPECT_EQ(attached, ItemOf(other));
  EXPECT_NE(attached, nullptr);
  EXPECT_EQ(context->GetCacheManager()->GetCache(model.Dept)->Count(), 2);

  // Detached entities are freed by cancel and delete (the sanitizer sees
  // any leak); a reload leaves one as it is.
  auto* loose = static_cast<TEntity*>(context->CreateEntity(model.Dept));
  context->Reload(loose);
  context->CancelEntity(loose, false);
  context->Delete(context->CreateEntity(model.Emp));
  context->DeleteAndSave(context->CreateEntity(model.Emp), true);

  EXPECT_EQ(MessageOf<Sys::Exception>([&] { context->CreateAttachedEntity(model.Dept, std::vector<Sys::Variant>{1, 2}); }),
            u"[TPrimaryKey]\r\n\r\nInvalid attributes count: 1\r\nExpected: 2");
  // Keys made one after the other (the context reuses one), after a
  // refused one and of alternating types, each give their own values.
  auto* emp = static_cast<TEntity*>(context->CreateAttachedEntity(model.Emp, Sys::Variant(7)));
  auto* dept = static_cast<TEntity*>(context->CreateAttachedEntity(model.Dept, Sys::Variant(42)));
  auto* next = static_cast<TEntity*>(context->CreateAttachedEntity(model.Dept, Sys::Variant(43)));
  EXPECT_EQ(A(emp, u"Empno")->AsInteger(), 7);
  EXPECT_EQ(A(dept, u"Deptno")->AsInteger(), 42);
  EXPECT_EQ(A(next, u"Deptno")->AsInteger(), 43);
  EXPECT_EQ(MessageOf<Sys::Exception>([&] { context->GetIMetaType(u"Nothing"); }),
            u"Meta data is not found\r\nMeta data: TMappedMetaType\r\nName: Nothing");
  EXPECT_EQ(context->GetEntityNotifier(model.Dept), context->GetCacheManager()->GetCache(model.Dept)->Notifier());

  Sys::Free(context);
  DBContextManager()->FreeDBContexts(conn);
  Sys::Free(conn);
}

// The data context of an entity is its item's answer: the context that
// holds it, nil for a detached entity and for the stored row of the
// database context.
TEST(ContextLifecycleEntityTest, AnEntitysDataContextIsTheOneThatHoldsIt) {
  TestSupport::TTempFolder folder;
  SchemaModel::TSchemaModel model{SchemaModel::pDemo, {}, u"LifecycleDataContext"};
  TEntityConnection* conn = Sys::Make<TEntityConnection>(nullptr);
  conn->Connect(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" + folder.File("a.db3"));
  conn->CreateDatabase(&model, {});
  auto* context = Sys::Make<TSessionContext>(&model, conn);
  auto* second = Sys::Make<TSessionContext>(&model, conn);

  std::unique_ptr<TEntity, void (*)(TEntity*)> loose(static_cast<TEntity*>(context->CreateEntity(model.Dept)),
                                                     [](TEntity* E) { Sys::Free(E); });
  EXPECT_EQ(DataContextOf(loose.get()), nullptr);
  EXPECT_EQ(DataContextOf(nullptr), nullptr);
  auto* dept = static_cast<TEntity*>(context->CreateAttachedEntity(model.Dept, Sys::Variant(10)));
  EXPECT_EQ(DataContextOf(dept), context);
  context->SaveEntity(dept, false);
  TEntity* row = dept->CachedItem()->ParentEntity();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(DataContextOf(row), nullptr);
  auto* same = static_cast<TEntity*>(second->GetEntity(model.Dept, Sys::Variant(10)));
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(DataContextOf(same), second);

  Sys::Free(second);
  Sys::Free(context);
  DBContextManager()->FreeDBContexts(conn);
  Sys::Free(conn);
}

}  // namespace
