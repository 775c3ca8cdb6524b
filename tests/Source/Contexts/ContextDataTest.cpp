// Data contexts over the demonstration's departments and employees on
// SQLite, PostgreSQL and MariaDB: two contexts of one connection share the rows of
// their database context and keep their own entities and edits; lookups by
// primary key, by another key and by statement, free-form rows, a disabled
// cache, the context's own connection, and the generator handler; in a
// table shared by a hierarchy, lists and re-reads keep to the type asked
// and the types below it. Contexts
// used from several threads are ContextDataConcurrencyTest's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Data.DB.Fields.h"
#include "FakeDataProvider.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.SQLDialect.SQLite.h"
#include "Ferrin.Cache.h"
#include "Ferrin.Collections.h"
#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.Linq.h"
#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"
#include "Platform/DbRoads.h"
#include "DataContextSupport.h"
#include "SchemaModel.h"
#include "Sys.Rtti.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;
using TestSupport::MessageOf;

namespace {

using DataContextSupport::TEntityDataContext;
using DataContextSupport::Text;

// Model builders set an attribute's synchronization and default kind.
struct TAttributeFacts : TMappedMetaType {
  using TMappedMetaType::SetAttributeAutoSync;
  using TMappedMetaType::SetAttributeDefaultExpressionType;
};

int Number(Sys::TObject* Entity, const char16_t* Attribute) {
  return static_cast<TEntity*>(Entity)->AttributeByName(Attribute)->AsInteger();
}

class DataContextTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    Db = std::make_unique<DataContextSupport::TDemoDatabase>(GetParam(), Model, Folder, "ctxd");
    Conn = Db->Conn;
  }
  void TearDown() override { Db.reset(); }
  void Run(const String& SQL) { Db->Run(SQL); }
  String Q(const String& Name) { return Db->Q(Name); }
  TEntityDataContext* NewContext() { return Sys::Make<TEntityDataContext>(&Model, Conn); }

  TestSupport::TTempFolder Folder;
  SchemaModel::TSchemaModel Model{SchemaModel::pDemo | SchemaModel::pHierarchies, {}, u"DataContextDemo"};
  std::unique_ptr<DataContextSupport::TDemoDatabase> Db;
  TEntityConnection* Conn = nullptr;
};

struct TContextFree {
  void operator()(TDataContext* C) const { Sys::Free(C); }
};
using TContextHolder = std::unique_ptr<TEntityDataContext, TContextFree>;

TEST_P(DataContextTest, TwoContextsShareRowItemsAndKeepTheirOwnEdits) {
  if (!Conn) return;
  TContextHolder a(NewContext()), b(NewContext());
  TEntity* mine = a->Get(Model.Dept, 20);
  TEntity* theirs = b->Get(Model.Dept, 20);
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(theirs, nullptr);
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(a->Get(Model.Dept, 20), mine);  // answered by the own cache
  EXPECT_EQ(a->GetDBContext(), b->GetDBContext());
  EXPECT_EQ(a->GetDBContext(), DBContextManager()->AllocDBContext(&Model, Conn));
  TCachedItem* row = a->Item(mine)->Parent();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(b->Item(theirs)->Parent(), row);
  EXPECT_EQ(row->ChildCount(), 2);

  // An edit stays in its context, also when the other one reloads.
  a->Item(mine)->Edit();
  mine->AttributeByName(u"Dname")->SetAsString(u"LAB");
  EXPECT_EQ(Text(b->Get(Model.Dept, 20, true), u"Dname"), u"RESEARCH");
  EXPECT_EQ(Text(a->Get(Model.Dept, 20), u"Dname"), u"LAB");
  EXPECT_EQ(Text(row->AsEntity(), u"Dname"), u"RESEARCH");

  // By statement: every row, the edited entity among them as it is here.
  TMetaType* dept = Model.Dept;
  Sys::Ref<ISQLStatement> all = a->GetMetaTypeStatement(dept, true);
  std::vector<Sys::TObject*> depts = a->GetEntityList(dept, all.Get());
  ASSERT_EQ(depts.size(), 3u);
  EXPECT_EQ(depts[1], mine);
  EXPECT_EQ(Text(depts[1], u"Dname"), u"LAB");
  EXPECT_EQ(b->GetEntityList(dept, all.Get())[1], theirs);
  Sys::Ref<ISQLStatement> sales = Sys::Make<TSQLStatement>(a->GetMetaTypeStatement(dept, false)->GetSQL() +
                                                           u" where " + Q(u"DEPTNO") + u" = 30");
  Sys::TObject* salesDept = a->GetEntityByStatement(dept, sales.Get());
  EXPECT_EQ(salesDept, depts[2]);
  EXPECT_EQ(MessageOf<EDataContextException>([&] { a->GetEntityByStatement(dept, all.Get()); }),
            u"[TDBContext]\r\n\r\nThe statement returns more than one entity\r\n\r\n" + all->GetSQL());

  // Freeing a context takes its items off the shared rows.
  b.reset();
  EXPECT_EQ(row->ChildCount(), 1);
}

// An untyped entity's class makes no reference objects: its reference
// reads the entity that its foreign key names through the context (the one
// the identity cache holds) and follows every change of that key; setting
// it writes the key.
TEST_P(DataContextTest, AnUntypedEntitysReferenceReadsTheEntityItsKeyNames) {
  if (!Conn) return;
  TContextHolder a(NewContext());
  TEntity* smith = a->Get(Model.Emp, 7369);
  TEntityReference* dept = smith->References()->Find(u"Emp.Dept");
  ASSERT_NE(dept, nullptr);
  TEntity* research = dept->Value();
  ASSERT_NE(research, nullptr);
  EXPECT_EQ(Text(research, u"Dname"), u"RESEARCH");
  EXPECT_EQ(research, a->Get(Model.Dept, 20));
  TEntityAttribute* deptno = smith->AttributeByName(u"Deptno");
  deptno->SetAsInteger(30);
  ASSERT_NE(dept->Value(), nullptr);
  EXPECT_EQ(Text(dept->Value(), u"Dname"), u"SALES");
  EXPECT_EQ(dept->Value(), a->Get(Model.Dept, 30));
  deptno->Clear();
  EXPECT_EQ(dept->Value(), nullptr);
  deptno->SetAsInteger(99);
  EXPECT_EQ(dept->Value(), nullptr);

  dept->SetValue(a->Get(Model.Dept, 10));
  EXPECT_EQ(Number(smith, u"Deptno"), 10);
  dept->SetValue(nullptr);
  EXPECT_TRUE(deptno->IsNull());
  // A detached entity has no context to look in.
  auto* loose = static_cast<TEntity*>(a->CreateEntity(Model.Emp, Sys::Variant(1)));
  EXPECT_EQ(loose->References()->Find(u"Emp.Dept"), nullptr);
  loose->Free();
}

// The key reference of the parent side of a one-to-one association: the
// child holds the key, so reading looks the child up by it, and setting
// gives the new child the key and takes it from the old one.
TEST(DataContextSetupTest, AKeyReferenceToAOneToOneChildMovesTheChildsKey) {
  SchemaModel::TSchemaModel model(0, {}, u"KeyReferenceOneToOne");
  constexpr DataTypeCode Int = DataTypes::Integer;
  SchemaModel::TRowType* person = SchemaModel::TypeOf(
      &model, u"PERSON", u"Person", {{u"Id", u"ID", Int, false}, {u"Name", u"NAME", DataTypes::String, true, 10}});
  SchemaModel::TRowType* badge =
      SchemaModel::TypeOf(&model, u"BADGE", u"Badge", {{u"Id", u"ID", Int, false}, {u"PersonId", u"PERSONID", Int}});
  Sys::Make<TMetaAssociationOneToOne>(&model, u"Badge.Person", person, ToMetaAttributeArray(person->A(u"Id")),
                                      u"Person.Badge", badge, ToMetaAttributeArray(badge->A(u"PersonId")),
                                      TSaveRule::srNone, TDeleteRule::drNone);
  TestSupport::TTempFolder folder;
  DataContextSupport::TDemoDatabase db("SQLite", model, folder, "keyref", u"dbExpress", false);
  db.Run(u"insert into PERSON (ID, NAME) values (1, 'ANN'), (2, 'BOB')");
  db.Run(u"insert into BADGE (ID, PERSONID) values (10, 1)");
  TContextHolder context(Sys::Make<TEntityDataContext>(&model, db.Conn));
  TEntity* ann = context->Get(person, 1);
  TEntity* bob = context->Get(person, 2);
  TEntity* card = context->Get(badge, 10);
  TEntityReference* annBadge = ann->References()->Find(u"Person.Badge");
  TEntityReference* bobBadge = bob->References()->Find(u"Person.Badge");
  EXPECT_EQ(annBadge->Value(), card);
  EXPECT_EQ(bobBadge->Value(), nullptr);
  EXPECT_EQ(card->References()->Find(u"Badge.Person")->Value(), ann);

  bobBadge->SetValue(card);
  EXPECT_EQ(Number(card, u"PersonId"), 2);
  EXPECT_EQ(card->References()->Find(u"Badge.Person")->Value(), bob);
  bobBadge->SetValue(nullptr);
  EXPECT_TRUE(card->AttributeByName(u"PersonId")->IsNull());
}

// A write, a cancel or a reread that puts another key into an entity
// already filed in its context's cache files it under that key: the cache
// finds it by its present key and never by the one it held.
TEST_P(DataContextTest, CopiedKeysRefileTheEntity) {
  if (!Conn) return;
  Run(u"insert into " + Q(u"DEPT") + u" (" + Q(u"DEPTNO") + u", " + Q(u"DNAME") + u", " + Q(u"LOC") +
      u") values (40, 'OPERATIONS', 'BOSTON')");
  TContextHolder a(NewContext()), b(NewContext());
  TEntity* mine = a->Get(Model.Dept, 40);
  ASSERT_NE(mine, nullptr);
  TCustomCache* cache = a->Item(mine)->Cache();
  // By the general road, or by the planned road of exact keys, which
  // answers only an item that a lookup of the general road marked.
  auto lookup = [&](int No, bool Exact) -> Sys::TObject* {
    TPrimaryKey key(Model.Dept);
    key.Values()->GetValue(0)->SetAsInteger(No);
    TCachedItem* item = Exact ? cache->FindExact(&key) : cache->FindByPrimaryKey(&key);
    return item ? item->Entity() : nullptr;
  };
  auto found = [&](int No) { return lookup(No, false); };
  auto expectFiledUnder = [&](int Present, int Former) {
    EXPECT_EQ(Number(mine, u"Deptno"), Present);
    EXPECT_EQ(found(Present), mine);
    EXPECT_EQ(lookup(Present, true), mine);
    EXPECT_EQ(found(Former), nullptr);
    EXPECT_EQ(lookup(Former, true), nullptr);
  };
  // Each lookup below that finds the entity lets the next one by the same
  // key trust the key's hash; each rewrite must end that.
  EXPECT_EQ(found(40), mine);
  {
    SCOPED_TRACE("a write through the key's attribute, then a cancel of it");
    mine->AttributeByName(u"Deptno")->SetAsInteger(41);
    expectFiledUnder(41, 40);
    mine->Cancel(false);
    expectFiledUnder(40, 41);
  }
  TEntity* theirs = b->Get(Model.Dept, 40);
  ASSERT_NE(theirs, nullptr);
  {
    SCOPED_TRACE("a reload after another context stored a new key");
    theirs->AttributeByName(u"Deptno")->SetAsInteger(42);
    b->SubmitChanges();
    mine->Reload();
    expectFiledUnder(42, 40);
  }
  {
    SCOPED_TRACE("a lookup that rereads the row after another context stored a new key");
    theirs->AttributeByName(u"Deptno")->SetAsInteger(43);
    b->SubmitChanges();
    EXPECT_EQ(a->Get(Model.Dept, 43, true), mine);
    expectFiledUnder(43, 42);
  }
  {
    // A key's hash keeps its low 31 bits: only keys from 0 up are told by
    // their hash alone, others by their values.
    SCOPED_TRACE("new entities whose keys share a hash");
    auto* low = static_cast<TEntity*>(a->CreateAttachedEntity(Model.Dept, Sys::Variant(INT32_MIN + 5)));
    auto* five = static_cast<TEntity*>(a->CreateAttachedEntity(Model.Dept, Sys::Variant(5)));
    EXPECT_EQ(found(INT32_MIN + 5), low);
    EXPECT_EQ(lookup(INT32_MIN + 5, true), nullptr);  // not an exact key
    EXPECT_EQ(found(5), five);
    // The first live item of the hash is low, whose key is not exact: the
    // planned road leaves even five, marked, to the general road.
    EXPECT_EQ(lookup(5, true), nullptr);
    five->AttributeByName(u"Deptno")->SetAsInteger(6);
    EXPECT_EQ(lookup(6, true), nullptr);  // filed anew, not marked yet
    EXPECT_EQ(found(5), nullptr);
    EXPECT_EQ(found(6), five);
    EXPECT_EQ(lookup(6, true), five);
    low->AttributeByName(u"Deptno")->SetAsInteger(5);
    EXPECT_EQ(lookup(5, true), nullptr);  // filed anew, not marked yet
    EXPECT_EQ(found(5), low);
    EXPECT_EQ(lookup(5, true), low);
    EXPECT_EQ(a->Get(Model.Dept, 5), low);
    EXPECT_EQ(found(INT32_MIN + 5), nullptr);
  }
}

// A key that another entity of the context's cache holds is refused, for
// stored and new entities alike: the entity keeps its own key, value and
// modified state (a stored entity's key is not modified, a new one's is),
// the cache finds each entity by its own key, and a submit stores nothing
// of the refused change.
TEST_P(DataContextTest, AKeyAnotherCachedEntityHoldsIsRefused) {
  if (!Conn) return;
  TContextHolder a(NewContext());
  TEntity* accounting = a->Get(Model.Dept, 10);
  TEntity* research = a->Get(Model.Dept, 20);
  TEntity* fifty = a->New(Model.Dept, 50);
  TEntity* sixty = a->New(Model.Dept, 60);
  TCustomCache* cache = a->Item(accounting)->Cache();
  auto found = [&](int No) -> Sys::TObject* {
    TPrimaryKey key(Model.Dept);
    key.Values()->GetValue(0)->SetAsInteger(No);
    TCachedItem* item = cache->FindByPrimaryKey(&key);
    return item ? item->Entity() : nullptr;
  };
  const struct {
    const char* Name;
    TEntity* Moved;
    int Own;
    int Taken;
    TEntity* Holder;
    bool Modified;  // the moved key's state, before and after
  } cases[] = {
      {"a stored entity to a stored one's key", accounting, 10, 20, research, false},
      {"a stored entity to a new one's key", research, 20, 50, fifty, false},
      {"a new entity to a stored one's key", sixty, 60, 10, accounting, true},
      {"a new entity to a new one's key", fifty, 50, 60, sixty, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TEntityAttribute* key = c.Moved->AttributeByName(u"Deptno");
    EXPECT_EQ(key->IsModified(), c.Modified);
    EXPECT_EQ(MessageOf<Sys::EListError>([&] { key->SetAsInteger(c.Taken); }), u"List does not allow duplicates");
    EXPECT_EQ(Number(c.Moved, u"Deptno"), c.Own);
    EXPECT_EQ(key->IsModified(), c.Modified);
    EXPECT_EQ(found(c.Own), c.Moved);
    EXPECT_EQ(found(c.Taken), c.Holder);
  }
  a->SubmitChanges();
  Sys::Ref<IFRCursor> stored =
      Conn->ExecuteCursor(u"select " + Q(u"DEPTNO") + u" from " + Q(u"DEPT") + u" order by 1", nullptr);
  std::vector<int> keys;
  for (; !stored->Eof(); stored->Next()) keys.push_back(stored->Fields()->Fields(0)->AsInteger());
  EXPECT_EQ(keys, (std::vector<int>{10, 20, 30, 50, 60}));
}

TEST_P(DataContextTest, AnotherKeyListsStoredRowsAndLocalChanges) {
  if (!Conn) return;
  TContextHolder a(NewContext()), b(NewContext());
  TCustomKey inDept(Model.Emp, TMetaAttributeArray{Model.Emp->A(u"Deptno")});
  inDept.Values()->GetValue(0)->SetAsInteger(30);
  auto names = [&](TEntityDataContext* C) {
    std::vector<std::string> result;
    for (Sys::TObject* e : C->GetEntityList(&inDept)) result.push_back(Text(e, u"Ename").ToUtf8());
    return result;
  };
  EXPECT_EQ(names(a.get()), (std::vector<std::string>{"ALLEN", "WARD"}));
  EXPECT_EQ(MessageOf<EDataContextException>([&] { a->GetEntity(&inDept); }),
            u"[TEntityDataContext]\r\n\r\nThe statement returns more than one entity");

  // SMITH moves to 30 and WARD leaves it in context a only.
  TEntity* smith = a->Get(Model.Emp, 7369);
  a->Item(smith)->Edit();
  smith->AttributeByName(u"Deptno")->SetAsInteger(30);
  TEntity* ward = a->Get(Model.Emp, 7521);
  a->Item(ward)->Edit();
  ward->AttributeByName(u"Deptno")->SetAsInteger(20);
  EXPECT_EQ(names(a.get()), (std::vector<std::string>{"ALLEN", "SMITH"}));
  EXPECT_EQ(names(b.get()), (std::vector<std::string>{"ALLEN", "WARD"}));
  inDept.Values()->GetValue(0)->SetAsInteger(20);
  EXPECT_EQ(static_cast<TEntity*>(b->GetEntity(&inDept)), b->Get(Model.Emp, 7369));
}

TEST_P(DataContextTest, FreeFormRowsDisabledCacheAndVanishedRows) {
  if (!Conn) return;
  TContextHolder a(NewContext()), b(NewContext());
  TEntity* accounting = a->Get(Model.Dept, 10);
  // Rows without a meta type get the shape of their columns, in this
  // context only.
  TMetaType* shape = nullptr;
  Sys::Ref<ISQLStatement> names =
      Sys::Make<TSQLStatement>(u"select " + Q(u"DNAME") + u" from " + Q(u"DEPT") + u" order by 1");
  std::vector<Sys::TObject*> rows = a->GetEntityList(shape, names.Get());
  ASSERT_NE(dynamic_cast<TUnmappedMetaType*>(shape), nullptr);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(static_cast<TEntity*>(rows[2])->Attributes()->Items(0)->AsString(), u"SALES");
  EXPECT_EQ(a->GetEntityList(shape, names.Get()).size(), 3u);

  // With the cache off, every lookup reads the row again; an entity
  // without pending changes takes the fresh values.
  TEntity* research = b->Get(Model.Dept, 20);
  b->Options()->Cache()->SetEnabled(false);
  Run(u"update " + Q(u"DEPT") + u" set " + Q(u"LOC") + u" = 'BOSTON'");
  EXPECT_EQ(b->Get(Model.Dept, 20), research);
  EXPECT_EQ(Text(research, u"Loc"), u"BOSTON");
  EXPECT_EQ(Text(a->Get(Model.Dept, 10), u"Loc"), u"NEW YORK");
  b->Item(research)->Edit();
  research->AttributeByName(u"Dname")->SetAsString(u"LAB");
  EXPECT_EQ(Text(b->Get(Model.Dept, 20), u"Dname"), u"LAB");
  EXPECT_EQ(Text(a->Get(Model.Dept, 10, true), u"Loc"), u"BOSTON");
  EXPECT_EQ(Text(accounting, u"Loc"), u"BOSTON");

  // A reloaded key whose row is gone answers nil.
  EXPECT_NE(a->Get(Model.Emp, 7369), nullptr);
  Run(u"delete from " + Q(u"EMP") + u" where " + Q(u"EMPNO") + u" = 7369");
  EXPECT_EQ(a->Get(Model.Emp, 7369, true), nullptr);
}

// Conditions and queries are compiled for the connection's dialect; a
// condition that no row satisfies finds an own entity with pending
// changes, and a list with local changes drops edited entities that no
// longer satisfy it and adds new ones that do.
TEST_P(DataContextTest, ConditionsAndQueriesFindRowsAndLocalChanges) {
  if (!Conn) return;
  TContextHolder a(NewContext());
  Sys::Ref<IMetaType> dept = Sys::Make<TMetaTypeExpression>(&Model, Model.Dept);
  TEntity* sales = static_cast<TEntity*>(a->GetEntity(Model.Dept, dept->AttributeByName(u"Dname") == u"SALES"));
  ASSERT_NE(sales, nullptr);
  EXPECT_EQ(sales, a->Get(Model.Dept, 30));
  auto* bySelect = static_cast<TEntity*>(
      a->GetEntity(nullptr, Linq().From(dept).Where(dept->AttributeByName(u"Deptno") == 30).Select(dept)));
  ASSERT_NE(bySelect, nullptr);
  EXPECT_EQ(bySelect, sales);
  // Selecting everything of the source is selecting the source.
  EXPECT_EQ(a->GetEntity(nullptr, Linq().From(dept).Where(dept->AttributeByName(u"Deptno") == 30).Select()), sales);
  // Selecting columns gives a free-form row, kept in this context.
  auto* row = static_cast<TEntity*>(a->GetEntity(
      nullptr, Linq()
                   .From(dept)
                   .Where(dept->AttributeByName(u"Deptno") == 30)
                   .Select({dept->AttributeByName(u"Deptno"), dept->AttributeByName(u"Dname")})));
  ASSERT_NE(row, nullptr);
  EXPECT_NE(dynamic_cast<TUnmappedMetaType*>(row->MetaType()), nullptr);
  EXPECT_EQ(Text(row, u"Dname"), u"SALES");
  EXPECT_EQ(a->GetEntity(Model.Dept, a->ParseCondition(Model.Dept, u"Dname = 'SALES'")), sales);

  TEntity* research = a->Get(Model.Dept, 20);
  a->Item(research)->Edit();
  research->AttributeByName(u"Dname")->SetAsString(u"MARKETING");
  research->AttributeByName(u"Loc")->SetAsString(u"BOSTON");
  EXPECT_EQ(a->GetEntity(Model.Dept, dept->AttributeByName(u"Dname") == u"MARKETING"), research);
  EXPECT_EQ(a->GetEntity(Model.Dept, dept->AttributeByName(u"Dname") == u"NONE"), nullptr);

  TCustomCache* cache = a->GetCacheManager()->GetCache(Model.Dept);
  auto attachNew = [&](int No, const char16_t* Loc) {
    TCachedItem* item = cache->CreateCachedItem(Model.Dept, nullptr);
    item->SetEntity(cache->CreateNewEntity(Model.Dept));
    item->Attach();
    item->AsEntity()->AttributeByName(u"Deptno")->SetAsInteger(No);
    item->AsEntity()->AttributeByName(u"Loc")->SetAsString(Loc);
    return item->AsEntity();
  };
  TEntity* fresh = attachNew(50, u"DALLAS");
  attachNew(60, u"MIAMI");
  Sys::Ref<ISQLStatement> dallas = a->CompileQuery(
      TExpressionCompiler::CreateExpressionFromCondition(dept->AttributeByName(u"Loc") == u"DALLAS", Model.Dept));
  TMetaType* type = Model.Dept;
  EXPECT_EQ(a->GetEntityList(type, dallas.Get()), std::vector<Sys::TObject*>{research});
  EXPECT_EQ(a->GetEntityListWithLocal(type, dallas.Get()), std::vector<Sys::TObject*>{fresh});
  // Every row, one of them new to this context, then each new entity once.
  Sys::Ref<ISQLStatement> all = a->GetMetaTypeStatement(type, true);
  std::vector<Sys::TObject*> withLocal = a->GetEntityListWithLocal(type, all.Get());
  ASSERT_EQ(withLocal.size(), 5u);
  EXPECT_EQ(Text(withLocal[0], u"Dname"), u"ACCOUNTING");
  EXPECT_EQ(withLocal[1], research);
  EXPECT_EQ(withLocal[2], sales);
  EXPECT_EQ(withLocal[3], fresh);
  EXPECT_EQ(Number(withLocal[4], u"Deptno"), 60);
  // The row's copy made by the list has values of its own.
  auto* accounting = static_cast<TEntity*>(withLocal[0]);
  a->Item(accounting)->Edit();
  accounting->AttributeByName(u"Dname")->SetAsString(u"AUDIT");
  EXPECT_EQ(Text(a->Item(accounting)->Parent()->AsEntity(), u"Dname"), u"ACCOUNTING");
  EXPECT_EQ(Text(accounting, u"Dname"), u"AUDIT");

  // A disconnect forgets every compiled statement: the connection may come
  // back with another dialect.
  EXPECT_GT(a->GetQueryCompiler()->QueryCache()->Count(), 0);
  Conn->Disconnect();
  EXPECT_EQ(a->GetQueryCompiler()->QueryCache()->Count(), 0);
}

// A table shared by a hierarchy: a list or lookup with local changes takes
// the new entities of the type asked for and of the types below it, as its
// stored rows are chosen by their discriminator; a sibling's new entity
// stays out.
TEST_P(DataContextTest, LocalChangesInASharedTableKeepToTheTypeAsked) {
  if (!Conn) return;
  Run(u"insert into " + Q(u"SHAPE") + u" (" + Q(u"ID") + u", " + Q(u"KIND") + u", " + Q(u"RADIUS") +
      u") values (1, 1, 2)");
  Run(u"insert into " + Q(u"SHAPE") + u" (" + Q(u"ID") + u", " + Q(u"KIND") + u", " + Q(u"SIDE") +
      u") values (2, 2, 3)");
  TContextHolder a(NewContext());
  // Each new shape carries its type's discriminator (given here by hand as
  // well as by the model).
  a->New(Model.Square, 20)->AttributeByName(u"Kind")->SetAsInteger(2);
  a->New(Model.Circle, 10)->AttributeByName(u"Kind")->SetAsInteger(1);
  auto ids = [&](TMetaType* Type, ISQLStatement* Statement) {
    std::vector<int> result;
    for (Sys::TObject* e : a->GetEntityListWithLocal(Type, Statement)) result.push_back(Number(e, u"Id"));
    std::sort(result.begin(), result.end());
    return result;
  };
  auto condition = [&](TMetaType* Type, const char16_t* Text) {
    return a->CompileQuery(TExpressionCompiler::CreateExpressionFromCondition(a->ParseCondition(Type, Text), Type));
  };
  const struct {
    const char* Name;
    TMetaType* Type;
    Sys::Ref<ISQLStatement> Statement;
    std::vector<int> Ids;
  } lists[] = {
      {"every circle", Model.Circle, a->GetMetaTypeStatement(Model.Circle, true), {1, 10}},
      {"circles by a condition", Model.Circle, condition(Model.Circle, u"Id > 0"), {1, 10}},
      {"every square", Model.Square, a->GetMetaTypeStatement(Model.Square, true), {2, 20}},
      {"every shape", Model.Shape, a->GetMetaTypeStatement(Model.Shape, true), {1, 2, 10, 20}},
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list.Name);
    EXPECT_EQ(ids(list.Type, list.Statement.Get()), list.Ids);
  }
  // By another key, with the key of the new square.
  TCustomKey byId(Model.Circle, TMetaAttributeArray{Model.Circle->A(u"Id")});
  byId.Values()->GetValue(0)->SetAsInteger(20);
  EXPECT_TRUE(a->GetEntityList(&byId).empty());
  // A single lookup that finds no stored row matches the new entities by
  // its compiled condition, which holds the discriminator's test.
  EXPECT_EQ(a->GetEntity(Model.Circle, a->ParseCondition(Model.Circle, u"Id = 20")), nullptr);
  EXPECT_NE(a->GetEntity(Model.Shape, a->ParseCondition(Model.Shape, u"Id = 20")), nullptr);
}

// A table shared by a hierarchy: circle 1 and squares 2 and 3 are read,
// and the circle's radius changed; another program deletes the circle and
// square 3. A re-read of the squares (a list or a collection of every
// square, with Reload or with the cache off) leaves square 3 out (settled
// as gone, but with the cache off, which asks nothing for an element with
// nothing pending); the
// circle is no row of the squares' statement, and keeps its change, until
// a re-read of its own type or of a type above it (every shape) finds its
// row gone.
TEST_P(DataContextTest, AReReadOfOneTypeInASharedTableSettlesNoSiblingsElement) {
  if (!Conn) return;
  const auto ids = [](const std::vector<Sys::TObject*>& Entities) {
    std::vector<int> result;
    for (Sys::TObject* e : Entities) result.push_back(Number(e, u"Id"));
    std::sort(result.begin(), result.end());
    return result;
  };
  const auto every = [](TEntityDataContext* C, TMetaType* Type) {
    return C->GetEntityList(Type, C->GetMetaTypeStatement(Type, true).Get(), true);
  };
  const struct {
    const char* Name;
    std::function<std::vector<Sys::TObject*>(TEntityDataContext*)> ReRead;
    bool CircleSettled;
    // A read with the cache off asks nothing for an element with nothing
    // pending: it only leaves it out.
    bool SquareSettled = true;
  } rereads[] = {
      {"a list of every square run with Reload",
       [&](TEntityDataContext* C) { return every(C, Model.Square); }, false},
      {"the Reload of a collection of every square",
       [&](TEntityDataContext* C) {
         Sys::Ref<IObjectEnumerable<Sys::TObject>> squares = C->GetEntities(Model.Square, TExpression());
         squares->Count();
         dynamic_cast<ICustomCollection<Sys::TObject>*>(squares.Get())->Reload();
         std::vector<Sys::TObject*> items;
         for (int i = 0; i < squares->Count(); ++i) items.push_back(squares->GetItem(i));
         return items;
       },
       false},
      {"a list of every square with the cache off",
       [&](TEntityDataContext* C) {
         C->Options()->Cache()->SetEnabled(false);
         TMetaType* square = Model.Square;
         std::vector<Sys::TObject*> items = C->GetEntityList(square, C->GetMetaTypeStatement(square, true).Get());
         C->Options()->Cache()->SetEnabled(true);
         return items;
       },
       false, false},
      {"a list of every shape run with Reload",
       [&](TEntityDataContext* C) { return every(C, Model.Shape); }, true},
  };
  const String insert = u"insert into " + Q(u"SHAPE") + u" (" + Q(u"ID") + u", " + Q(u"KIND") + u", " + Q(u"RADIUS") +
                        u", " + Q(u"SIDE") + u") values ";
  for (const auto& reread : rereads) {
    SCOPED_TRACE(reread.Name);
    DBContextManager()->FreeDBContexts(Conn);
    Run(u"delete from " + Q(u"SHAPE"));
    Run(insert + u"(1, 1, 2.5, null)");
    Run(insert + u"(2, 2, null, 3.5)");
    Run(insert + u"(3, 2, null, 4.5)");
    TContextHolder a(NewContext());
    TEntity* circle = a->Get(Model.Circle, 1);
    TEntity* square = a->Get(Model.Square, 3);
    ASSERT_NE(circle, nullptr);
    ASSERT_NE(square, nullptr);
    ASSERT_NE(a->Get(Model.Square, 2), nullptr);
    a->Item(circle)->Edit();
    circle->AttributeByName(u"Radius")->SetAsDouble(9.5);
    Run(u"delete from " + Q(u"SHAPE") + u" where " + Q(u"ID") + u" <> 2");

    EXPECT_EQ(ids(reread.ReRead(a.get())), std::vector<int>{2});
    EXPECT_EQ(a->Item(square)->EntityState(),
              reread.SquareSettled ? TEntityState::esDeleted : TEntityState::esNormal);
    if (reread.CircleSettled) {
      EXPECT_EQ(a->Item(circle)->EntityState(), TEntityState::esDeleted);
      EXPECT_EQ(a->Item(circle)->UpdateState(), TUpdateState::usNone);
      EXPECT_EQ(circle->AttributeByName(u"Radius")->AsDouble(), 2.5);
      continue;
    }
    EXPECT_EQ(a->Item(circle)->EntityState(), TEntityState::esNormal);
    EXPECT_EQ(a->Item(circle)->UpdateState(), TUpdateState::usModified);
    EXPECT_EQ(circle->AttributeByName(u"Radius")->AsDouble(), 9.5);
    // The circle's own re-read finds its row gone.
    EXPECT_TRUE(every(a.get(), Model.Circle).empty());
    EXPECT_EQ(a->Item(circle)->EntityState(), TEntityState::esDeleted);
    EXPECT_EQ(a->Item(circle)->UpdateState(), TUpdateState::usNone);
  }
}

// Rows of a hierarchy, asked for as the root type, come back through every
// lookup and query road each as an entity of its own derived type with its
// own values: by the discriminator in a table shared by the hierarchy, by
// the derived table's row in a table per type (whose link attribute, as the
// queries require, is named apart from the base's key). Each road reads the
// rows itself (a fresh context over freed database contexts). More shapes:
// a disc and a ring share the circle's column, the disc under the circle's
// attribute name, the ring under a name of its own (the select carries the
// column once and each type reads it); a coin and a tile map a column each
// under the ring's attribute name (the select names the columns apart, and
// each of the three reads its own). The ring and the coin lie below a round
// shape, which is asked for too: its select carries a column of each.
TEST_P(DataContextTest, HierarchyRowsLoadAsTheirOwnDerivedTypesOnEveryRoad) {
  if (!Conn) return;
  using SchemaModel::TAttr;
  constexpr DataTypeCode Int = DataTypes::Integer, Str = DataTypes::String, Dbl = DataTypes::Double;
  for (const char16_t* column : {u"DIAMETER", u"EDGE"}) {
    Sys::Make<TMetaColumn>(Model.Shape->MetaTable(), Dbl, column);
    Run(u"alter table " + Q(u"SHAPE") + u" add " + Q(column) + u" double precision");
  }
  auto shape = [&](const char16_t* Name, const char16_t* Kind, std::vector<TAttr> Own, TMappedMetaType* Base) {
    std::vector<TAttr> attrs{{u"Id", u"ID", Int, false}, {u"Kind", u"KIND", Int, false, NotGiven, NotGiven, Kind}};
    attrs.insert(attrs.end(), Own.begin(), Own.end());
    return Sys::Make<SchemaModel::TRowType>(
        &Model, Model.Shape->MetaTable(), Name, attrs, 1,
        [Base](SchemaModel::TRowType* t) { Sys::Make<TMetaTypeInheritanceTPH>(t, Base, t->A(u"Kind")); });
  };
  shape(u"Disc", u"3", {{u"Radius", u"RADIUS", Dbl}}, Model.Shape);
  SchemaModel::TRowType* round = shape(u"Round", u"7", {}, Model.Shape);
  shape(u"Ring", u"4", {{u"Width", u"RADIUS", Dbl}}, round);
  shape(u"Coin", u"5", {{u"Width", u"DIAMETER", Dbl}}, round);
  shape(u"Tile", u"6", {{u"Width", u"EDGE", Dbl}}, Model.Shape);
  SchemaModel::TRowType* member = SchemaModel::TypeOf(
      &Model, u"MEMBERS", u"Member", {{u"Id", u"ID", Int, false}, {u"Name", u"NAME", Str, true, 20}}, 1,
      [](SchemaModel::TRowType* t) { Sys::Make<TMetaTypeInheritanceTPT>(t, nullptr, nullptr); });
  SchemaModel::TypeOf(&Model, u"PUPILS", u"Pupil",
                      {{u"Id", u"ID", Int, false, NotGiven, NotGiven, {}, false},
                       {u"Name", u"NAME", Str, true, 20, NotGiven, {}, false},
                       {u"MemberId", u"MEMBER_ID", Int, false},
                       {u"School", u"SCHOOL", Str, true, 20}},
                      1, [&](SchemaModel::TRowType* t) {
                        auto* join = Sys::Make<TMetaAssociationOneToOne>(
                            &Model, u"Pupil.Member", member, ToMetaAttributeArray(member->A(u"Id")), u"Member.Pupil",
                            t, ToMetaAttributeArray(t->A(u"MemberId")), TSaveRule::srCascade, TDeleteRule::drCascade);
                        Sys::Make<TMetaTypeInheritanceTPT>(t, member, join);
                      });
  Run(u"create table " + Q(u"MEMBERS") + u" (" + Q(u"ID") + u" integer not null primary key, " + Q(u"NAME") +
      u" varchar(20))");
  Run(u"create table " + Q(u"PUPILS") + u" (" + Q(u"MEMBER_ID") + u" integer not null primary key, " + Q(u"SCHOOL") +
      u" varchar(20))");
  auto insert = [&](const char16_t* Table, std::initializer_list<const char16_t*> Columns, const char16_t* Values) {
    String columns;
    for (const char16_t* c : Columns) columns += (columns.IsEmpty() ? String() : String(u", ")) + Q(c);
    Run(u"insert into " + Q(Table) + u" (" + columns + u") values (" + Values + u")");
  };
  insert(u"SHAPE", {u"ID", u"KIND", u"RADIUS"}, u"1, 1, 2.5");
  insert(u"SHAPE", {u"ID", u"KIND", u"SIDE"}, u"2, 2, 3.5");
  insert(u"SHAPE", {u"ID", u"KIND"}, u"3, 0");
  insert(u"SHAPE", {u"ID", u"KIND", u"RADIUS"}, u"4, 3, 4.5");
  insert(u"SHAPE", {u"ID", u"KIND", u"RADIUS"}, u"5, 4, 5.5");
  insert(u"SHAPE", {u"ID", u"KIND", u"DIAMETER"}, u"6, 5, 6.5");
  insert(u"SHAPE", {u"ID", u"KIND", u"EDGE"}, u"7, 6, 7.5");
  insert(u"SHAPE", {u"ID", u"KIND"}, u"8, 7");
  insert(u"MEMBERS", {u"ID", u"NAME"}, u"1, 'ANN'");
  insert(u"PUPILS", {u"MEMBER_ID", u"SCHOOL"}, u"1, 'MIT'");
  insert(u"MEMBERS", {u"ID", u"NAME"}, u"2, 'BOB'");
  // Each entity as its key, its meta type and the values of its own type.
  auto describe = [&](std::vector<Sys::TObject*> Entities) {
    std::sort(Entities.begin(), Entities.end(),
              [](Sys::TObject* A, Sys::TObject* B) { return Number(A, u"Id") < Number(B, u"Id"); });
    std::string text;
    for (Sys::TObject* object : Entities) {
      auto* e = static_cast<TEntity*>(object);
      text += std::to_string(Number(e, u"Id")) + ":" + e->MetaType()->Name().ToUtf8();
      for (const char16_t* name : {u"Radius", u"Side", u"Width", u"Name", u"School"})
        if (e->MetaType()->MetaAttributes()->Find(name)) {
          TEntityAttribute* value = e->AttributeByName(name);
          text += value->IsNull() ? std::string(":null") : String(u":" + value->AsString()).ToUtf8();
        }
      text += " ";
    }
    return text;
  };
  const struct {
    TMetaType* Root;
    std::vector<int> Ids;
    std::string Expected;
  } hierarchies[] = {
      {Model.Shape, {1, 2, 3, 4, 5, 6, 7, 8},
       "1:Circle:2.5 2:Square:3.5 3:Shape 4:Disc:4.5 5:Ring:5.5 6:Coin:6.5 7:Tile:7.5 8:Round "},
      {round, {5, 6, 8}, "5:Ring:5.5 6:Coin:6.5 8:Round "},
      {member, {1, 2}, "1:Pupil:ANN:MIT 2:Member:BOB "},
  };
  using TRoad = std::function<std::vector<Sys::TObject*>(TEntityDataContext*, TMetaType*, const std::vector<int>&)>;
  auto each = [](const std::function<Sys::TObject*(int)>& One, const std::vector<int>& Ids) {
    std::vector<Sys::TObject*> found;
    for (int id : Ids) found.push_back(One(id));
    return found;
  };
  auto idIs = [&](TMetaType* Root, int Id) {
    Sys::Ref<IMetaType> meta = Sys::Make<TMetaTypeExpression>(&Model, Root);
    return TExpression(meta->AttributeByName(u"Id") == Id);
  };
  const struct {
    const char* Name;
    TRoad Load;
  } roads[] = {
      {"lookup by key",
       [&](TEntityDataContext* C, TMetaType* Root, const std::vector<int>& Ids) {
         return each([&](int Id) { return C->Get(Root, Id); }, Ids);
       }},
      {"lookup by condition",
       [&](TEntityDataContext* C, TMetaType* Root, const std::vector<int>& Ids) {
         return each([&](int Id) { return C->GetEntity(Root, idIs(Root, Id)); }, Ids);
       }},
      {"lookup by query",
       [&](TEntityDataContext* C, TMetaType* Root, const std::vector<int>& Ids) {
         return each(
             [&](int Id) {
               Sys::Ref<IMetaType> meta = Sys::Make<TMetaTypeExpression>(&Model, Root);
               return C->GetEntity(nullptr, Linq().From(meta).Where(meta->AttributeByName(u"Id") == Id).Select(meta));
             },
             Ids);
       }},
      {"list of the type",
       [&](TEntityDataContext* C, TMetaType* Root, const std::vector<int>&) {
         return C->GetEntityList(Root, C->GetMetaTypeStatement(Root, true).Get());
       }},
      {"list by a compiled condition",
       [&](TEntityDataContext* C, TMetaType* Root, const std::vector<int>&) {
         Sys::Ref<ISQLStatement> statement = C->CompileQuery(
             TExpressionCompiler::CreateExpressionFromCondition(C->ParseCondition(Root, u"Id > 0"), Root));
         return C->GetEntityList(Root, statement.Get());
       }},
      {"collection by condition",
       [&](TEntityDataContext* C, TMetaType* Root, const std::vector<int>&) {
         return C->GetEntities(Root, C->ParseCondition(Root, u"Id > 0"))->ToList();
       }},
  };
  for (const auto& road : roads)
    for (const auto& h : hierarchies) {
      SCOPED_TRACE(std::string(road.Name) + ", " + h.Root->Name().ToUtf8());
      {
        TContextHolder a(NewContext());
        std::vector<Sys::TObject*> loaded = road.Load(a.get(), h.Root, h.Ids);
        ASSERT_EQ(std::count(loaded.begin(), loaded.end(), nullptr), 0);
        EXPECT_EQ(describe(loaded), h.Expected);
      }
      DBContextManager()->FreeDBContexts(Conn);
    }
}

// A badge derives from a plate and maps its Label to a column of its own:
// every road reads the badge's Label from that column (as the root type
// and as its own), inserts and updates write it there and leave the
// plate's column as it was, and a fresh context reads the written values
// back. A query over the plate filters on the plate's column, whichever
// type its rows turn out to be.
TEST_P(DataContextTest, ADerivedAttributeOfItsBasesNameKeepsToItsOwnColumn) {
  if (!Conn) return;
  using SchemaModel::TAttr;
  constexpr DataTypeCode Int = DataTypes::Integer, Str = DataTypes::String;
  auto attrs = [&](const char16_t* Kind, const char16_t* Column) {
    return std::vector<TAttr>{{u"Id", u"ID", Int, false},
                              {u"Kind", u"KIND", Int, false, NotGiven, NotGiven, Kind},
                              {u"Label", Column, Str, true, 20}};
  };
  SchemaModel::TRowType* plate = SchemaModel::TypeOf(&Model, u"PLATE", u"Plate", attrs(u"0", u"LABEL"), 1, [](auto* t) {
    Sys::Make<TMetaTypeInheritanceTPH>(t, nullptr, t->A(u"Kind"));
  });
  Sys::Make<TMetaColumn>(plate->MetaTable(), Str, u"BADGE_LABEL");
  SchemaModel::TRowType* badge = Sys::Make<SchemaModel::TRowType>(
      &Model, plate->MetaTable(), u"Badge", attrs(u"1", u"BADGE_LABEL"), 1,
      [plate](auto* t) { Sys::Make<TMetaTypeInheritanceTPH>(t, plate, t->A(u"Kind")); });
  Run(u"create table " + Q(u"PLATE") + u" (" + Q(u"ID") + u" integer not null primary key, " + Q(u"KIND") +
      u" integer not null, " + Q(u"LABEL") + u" varchar(20), " + Q(u"BADGE_LABEL") + u" varchar(20))");
  const String insert = u"insert into " + Q(u"PLATE") + u" (" + Q(u"ID") + u", " + Q(u"KIND") + u", " + Q(u"LABEL") +
                        u", " + Q(u"BADGE_LABEL") + u") values ";
  Run(insert + u"(1, 0, 'plain', null)");
  Run(insert + u"(2, 1, 'under', 'own')");
  auto describe = [](std::vector<Sys::TObject*> Entities) {
    if (std::count(Entities.begin(), Entities.end(), nullptr)) return std::string("a lookup found none");
    std::sort(Entities.begin(), Entities.end(),
              [](Sys::TObject* A, Sys::TObject* B) { return Number(A, u"Id") < Number(B, u"Id"); });
    std::string text;
    for (Sys::TObject* object : Entities) {
      auto* e = static_cast<TEntity*>(object);
      TEntityAttribute* label = e->AttributeByName(u"Label");
      text += std::to_string(Number(e, u"Id")) + ":" + e->MetaType()->Name().ToUtf8() + ":" +
              (label->IsNull() ? std::string("null") : label->AsString().ToUtf8()) + " ";
    }
    return text;
  };
  auto byQuery = [&](TEntityDataContext* C, TMetaType* Type, int Id) {
    Sys::Ref<IMetaType> meta = Sys::Make<TMetaTypeExpression>(&Model, Type);
    return C->GetEntity(nullptr, Linq().From(meta).Where(meta->AttributeByName(u"Id") == Id).Select(meta));
  };
  auto byCondition = [](TEntityDataContext* C, TMetaType* Type, const char16_t* Condition) {
    Sys::Ref<ISQLStatement> statement = C->CompileQuery(
        TExpressionCompiler::CreateExpressionFromCondition(C->ParseCondition(Type, Condition), Type));
    return C->GetEntityList(Type, statement.Get());
  };
  auto listOf = [](TEntityDataContext* C, TMetaType* Type) {
    return C->GetEntityList(Type, C->GetMetaTypeStatement(Type, true).Get());
  };
  using TRoad = std::function<std::vector<Sys::TObject*>(TEntityDataContext*)>;
  // Plain: the plate; Two: the badge of key 2; Badged: every badge.
  auto reads = [&](const std::string& Plain, const std::string& Two, const std::string& Badged) {
    const struct {
      const char* Name;
      TRoad Load;
      std::string Expected;
    } roads[] = {
        {"the plate's list",
         [&](TEntityDataContext* C) { return listOf(C, plate); },
         Plain + Badged},
        {"the badge's list",
         [&](TEntityDataContext* C) { return listOf(C, badge); },
         Badged},
        {"lookups by key as the plate",
         [&](TEntityDataContext* C) { return std::vector<Sys::TObject*>{C->Get(plate, 1), C->Get(plate, 2)}; },
         Plain + Two},
        {"lookup by key as the badge",
         [&](TEntityDataContext* C) { return std::vector<Sys::TObject*>{C->Get(badge, 2)}; }, Two},
        {"queries of the plate",
         [&](TEntityDataContext* C) { return std::vector<Sys::TObject*>{byQuery(C, plate, 1), byQuery(C, plate, 2)}; },
         Plain + Two},
        {"query of the badge",
         [&](TEntityDataContext* C) { return std::vector<Sys::TObject*>{byQuery(C, badge, 2)}; }, Two},
        {"the plate by a compiled condition", [&](TEntityDataContext* C) { return byCondition(C, plate, u"Id > 0"); },
         Plain + Badged},
        {"the badge by a compiled condition on its label",
         [&](TEntityDataContext* C) { return byCondition(C, badge, u"Label > 'a'"); }, Badged},
        {"the plate by a condition on its label",
         [&](TEntityDataContext* C) { return byCondition(C, plate, u"Label = 'under'"); }, Two},
    };
    for (const auto& road : roads) {
      SCOPED_TRACE(road.Name);
      {
        TContextHolder a(NewContext());
        EXPECT_EQ(describe(road.Load(a.get())), road.Expected);
      }
      DBContextManager()->FreeDBContexts(Conn);
    }
  };
  reads("1:Plate:plain ", "2:Badge:own ", "2:Badge:own ");

  {
    TContextHolder a(NewContext());
    a->New(badge, 3)->AttributeByName(u"Label")->SetAsString(u"new");
    TEntity* own = a->Get(badge, 2);
    ASSERT_NE(own, nullptr);
    a->Item(own)->Edit();
    own->AttributeByName(u"Label")->SetAsString(u"changed");
    a->SubmitChanges();
  }
  DBContextManager()->FreeDBContexts(Conn);
  {
    Sys::Ref<IFRCursor> rows = Conn->ExecuteCursor(u"select " + Q(u"ID") + u", " + Q(u"LABEL") + u", " +
                                                       Q(u"BADGE_LABEL") + u" from " + Q(u"PLATE") + u" order by 1",
                                                   nullptr);
    std::string stored;
    for (; !rows->Eof(); rows->Next()) {
      stored += std::to_string(rows->Fields()->Fields(0)->AsInteger());
      for (int i : {1, 2})
        stored += rows->Fields()->Fields(i)->IsNull() ? std::string(":null")
                                                       : ":" + rows->Fields()->Fields(i)->AsString().ToUtf8();
      stored += " ";
    }
    EXPECT_EQ(stored, "1:plain:null 2:under:changed 3:null:new ");
  }
  // The plate's condition on its own column still finds the badge over it.
  reads("1:Plate:plain ", "2:Badge:changed ", "2:Badge:changed 3:Badge:new ");
}

// A hierarchy built in code gives its discriminator values as the
// attributes' default values only. A new entity takes its type's value,
// the row is stored with it and read back as that type; a value whose text
// is not the value's own ("03" of an integer) serves the query and the
// reading alike.
TEST_P(DataContextTest, ADiscriminatorGivenAsADefaultValueMarksNewRowsWithTheirType) {
  if (!Conn) return;
  auto* oval = Sys::Make<SchemaModel::TRowType>(
      &Model, Model.Shape->MetaTable(), u"Oval",
      std::vector<SchemaModel::TAttr>{{u"Id", u"ID", DataTypes::Integer, false},
                                      {u"Kind", u"KIND", DataTypes::Integer, false, NotGiven, NotGiven, u"03"}},
      1, [&](SchemaModel::TRowType* t) { Sys::Make<TMetaTypeInheritanceTPH>(t, Model.Shape, t->A(u"Kind")); });
  {
    TContextHolder a(NewContext());
    a->New(Model.Circle, 10)->AttributeByName(u"Radius")->SetAsDouble(1.5);
    a->New(Model.Square, 20)->AttributeByName(u"Side")->SetAsDouble(2.5);
    a->New(oval, 30);
    a->New(Model.Shape, 40);
    a->SubmitChanges();
  }
  Sys::Ref<IFRCursor> kinds = Conn->ExecuteCursor(
      u"select " + Q(u"ID") + u", " + Q(u"KIND") + u" from " + Q(u"SHAPE") + u" order by 1", nullptr);
  std::string stored;
  for (; !kinds->Eof(); kinds->Next())
    stored += std::to_string(kinds->Fields()->Fields(0)->AsInteger()) + ":" +
              kinds->Fields()->Fields(1)->AsString().ToUtf8() + " ";
  EXPECT_EQ(stored, "10:1 20:2 30:3 40:0 ");
  DBContextManager()->FreeDBContexts(Conn);
  TContextHolder b(NewContext());
  const struct {
    TMetaType* Type;
    int Id;
  } rows[] = {{Model.Circle, 10}, {Model.Square, 20}, {oval, 30}, {Model.Shape, 40}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Id);
    TEntity* byRoot = b->Get(Model.Shape, row.Id);
    ASSERT_NE(byRoot, nullptr);
    EXPECT_EQ(byRoot->MetaType(), row.Type);
    if (row.Type == Model.Shape) continue;  // the root's list holds every shape
    TMetaType* type = row.Type;
    std::vector<Sys::TObject*> ofType = b->GetEntityList(type, b->GetMetaTypeStatement(type, true).Get());
    EXPECT_EQ(ofType, std::vector<Sys::TObject*>{byRoot});
  }
}

// A meta type of another model is refused before it reaches a cache: its
// table's number there names another table here (Shape's table comes first
// in its model as the departments' do in this one).
TEST_P(DataContextTest, AMetaTypeOfAnotherModelIsRefused) {
  if (!Conn) return;
  SchemaModel::TSchemaModel other{SchemaModel::pHierarchies, {}, u"OtherShapes"};
  ASSERT_EQ(other.Shape->MetaTable()->Index(), Model.Dept->MetaTable()->Index());
  Run(u"insert into " + Q(u"SHAPE") + u" (" + Q(u"ID") + u", " + Q(u"KIND") + u") values (10, 0)");
  TContextHolder a(NewContext());
  const String refused =
      u"[TEntityDataContext]\r\n\r\nThe Shape metatype belongs to the OtherShapes model, not to the context's "
      u"DataContextDemo model";
  EXPECT_EQ(MessageOf<EDataContextException>([&] { a->Get(other.Shape, 10); }), refused);
  EXPECT_EQ(MessageOf<EDataContextException>([&] { a->New(other.Shape, 11); }), refused);
  // The department of the same key is still the one this model maps.
  TEntity* accounting = a->Get(Model.Dept, 10);
  ASSERT_NE(accounting, nullptr);
  EXPECT_EQ(accounting->MetaType(), Model.Dept);
  EXPECT_EQ(Text(accounting, u"Dname"), u"ACCOUNTING");
}

// A lookup with Reload reads an entity's row again over its unsaved
// changes: the entity shows the stored values and is unmodified, so a
// later submit writes nothing for it; one marked deleted is live again.
TEST_P(DataContextTest, ALookupWithReloadDropsUnsavedChanges) {
  if (!Conn) return;
  TMetaType* dept = Model.Dept;
  Sys::Ref<IMetaType> meta = Sys::Make<TMetaTypeExpression>(&Model, Model.Dept);
  TCustomKey inDallas(Model.Dept, TMetaAttributeArray{Model.Dept->A(u"Loc")});
  inDallas.Values()->GetValue(0)->SetAsString(u"DALLAS");
  const struct {
    const char* Name;
    std::function<void(TEntityDataContext*)> Lookup;
  } lookups[] = {
      {"by its key", [&](TEntityDataContext* C) { C->Get(dept, 20, true); }},
      {"by a statement",
       [&](TEntityDataContext* C) {
         Sys::Ref<ISQLStatement> one = Sys::Make<TSQLStatement>(C->GetMetaTypeStatement(dept, false)->GetSQL() +
                                                                u" where " + Q(u"DEPTNO") + u" = 20");
         C->GetEntityByStatement(dept, one.Get(), true);
       }},
      {"by a condition",
       [&](TEntityDataContext* C) { C->GetEntity(dept, meta->AttributeByName(u"Loc") == u"DALLAS", true); }},
      {"in a list", [&](TEntityDataContext* C) { C->GetEntityList(dept, C->GetMetaTypeStatement(dept, true).Get(), true); }},
      {"in a list with local changes",
       [&](TEntityDataContext* C) {
         C->GetEntityListWithLocal(dept, C->GetMetaTypeStatement(dept, true).Get(), true);
       }},
      {"in a list by another key", [&](TEntityDataContext* C) { C->GetEntityList(&inDallas, true); }},
  };
  auto storedName = [&] {
    Sys::Ref<IFRCursor> c = Conn->ExecuteCursor(
        u"select " + Q(u"DNAME") + u" from " + Q(u"DEPT") + u" where " + Q(u"DEPTNO") + u" = 20", nullptr);
    return c->Eof() ? String(u"gone") : c->Fields()->Fields(0)->AsString();
  };
  for (bool deleted : {false, true})
    for (const auto& lookup : lookups) {
      SCOPED_TRACE(std::string(lookup.Name) + (deleted ? ", marked deleted" : ", edited"));
      Run(u"update " + Q(u"DEPT") + u" set " + Q(u"DNAME") + u" = 'RESEARCH' where " + Q(u"DEPTNO") + u" = 20");
      TContextHolder a(NewContext());
      TEntity* research = a->Get(dept, 20);
      if (deleted)
        a->Item(research)->Delete();
      else
        research->AttributeByName(u"Dname")->SetAsString(u"LAB");
      lookup.Lookup(a.get());
      EXPECT_EQ(Text(research, u"Dname"), u"RESEARCH");
      EXPECT_EQ(research->EntityState(), TEntityState::esNormal);
      EXPECT_EQ(research->UpdateState(), TUpdateState::usNone);
      // Another application renames it; the submit leaves its row alone.
      Run(u"update " + Q(u"DEPT") + u" set " + Q(u"DNAME") + u" = 'OTHER' where " + Q(u"DEPTNO") + u" = 20");
      a->SubmitChanges();
      EXPECT_EQ(storedName(), u"OTHER");
    }
}

// Table per type: a student's row in PERSON is written before the one in
// STUDENT, which takes its key; updates touch each table's changed
// columns; a refresh reads both back; the delete goes derived row first.
TEST_P(DataContextTest, TablePerTypeRowsAreWrittenBaseFirstAndDeletedDerivedFirst) {
  if (!Conn) return;
  TContextHolder a(NewContext());
  TMetaType* student = Model.Student;
  TCustomCache* cache = a->GetCacheManager()->GetCache(student);
  TCachedItem* item = cache->CreateCachedItem(student, nullptr);
  item->SetEntity(cache->CreateNewEntity(student));
  item->Attach();
  TEntity* ann = item->AsEntity();
  ann->AttributeByName(u"Id")->SetAsInteger(1);
  ann->AttributeByName(u"Name")->SetAsString(u"ANN");
  ann->AttributeByName(u"School")->SetAsString(u"MIT");
  ann->Save(false);
  auto rows = [&] {
    Sys::Ref<IFRCursor> c = Conn->ExecuteCursor(
        u"select p." + Q(u"ID") + u", p." + Q(u"NAME") + u", s." + Q(u"SCHOOL") + u" from " + Q(u"PERSON") +
            u" p left join " + Q(u"STUDENT") + u" s on s." + Q(u"ID") + u" = p." + Q(u"ID") + u" order by 1",
        nullptr);
    std::string text;
    for (; !c->Eof(); c->Next())
      text += std::to_string(c->Fields()->Fields(0)->AsInteger()) + ":" + c->Fields()->Fields(1)->AsString().ToUtf8() +
              ":" + c->Fields()->Fields(2)->AsString().ToUtf8() + " ";
    return text;
  };
  EXPECT_EQ(rows(), "1:ANN:MIT ");

  item->Edit();
  ann->AttributeByName(u"School")->SetAsString(u"ETH");
  ann->Save(false);
  EXPECT_EQ(rows(), "1:ANN:ETH ");

  Run(u"update " + Q(u"PERSON") + u" set " + Q(u"NAME") + u" = 'ANNE'");
  Run(u"update " + Q(u"STUDENT") + u" set " + Q(u"SCHOOL") + u" = 'EPFL'");
  a->GetDBContext()->RefreshItem(item->Parent());
  TEntity* row = item->Parent()->AsEntity();
  EXPECT_EQ(Text(row, u"Name"), u"ANNE");
  EXPECT_EQ(Text(row, u"School"), u"EPFL");

  item->Delete();
  ann->Save(false);
  EXPECT_EQ(rows(), "");
}

// Every road that files an item (a load read by a plan or by the cursor,
// a row by key, a child copied from its row, an attached entity, a stored
// new row, a free-form row) files it where a lookup by the shared key hash
// finds it: under GetKeyHashCode of its entity's key, which is the key's
// own GetHashCode folded, or by its entity's address.
TEST_P(DataContextTest, EveryFilingRoadFilesUnderTheSharedKeyHash) {
  if (!Conn) return;
  TContextHolder a(NewContext());
  TMetaType* dept = Model.Dept;
  Sys::Ref<ISQLStatement> all = a->GetMetaTypeStatement(dept, true);
  EXPECT_EQ(a->GetEntityList(dept, all.Get()).size(), 3u);
  ASSERT_NE(a->Get(Model.Emp, 7369), nullptr);
  Sys::Ref<ISQLStatement> one = Sys::Make<TSQLStatement>(a->GetMetaTypeStatement(Model.Emp, false)->GetSQL() +
                                                         u" where " + Q(u"EMPNO") + u" = 7499");
  ASSERT_NE(a->GetEntityByStatement(Model.Emp, one.Get()), nullptr);
  auto* added = static_cast<TEntity*>(a->CreateAttachedEntity(dept, Sys::Variant(40)));
  added->AttributeByName(u"Dname")->SetAsString(u"OPERATIONS");
  a->SubmitChanges();
  TMetaType* free = nullptr;
  Sys::Ref<ISQLStatement> freeForm =
      Sys::Make<TSQLStatement>(u"select " + Q(u"DNAME") + u" as D from " + Q(u"DEPT"));
  EXPECT_EQ(a->GetEntityList(free, freeForm.Get()).size(), 4u);

  int keyed = 0, byAddress = 0;
  for (TCacheManager* manager : {a->GetCacheManager(), a->GetDBContext()->GetCacheManager()}) {
    for (int c = 0; c < manager->CacheCount(); ++c) {
      TCustomCache* cache = manager->Items(c);
      if (!cache) continue;
      for (int i = 0; i < cache->Count(); ++i) {
        TCachedItem* item = cache->Items(i);
        SCOPED_TRACE(std::string(item->MetaType()->Name().ToUtf8()) + " item " + std::to_string(i));
        auto* mapped = dynamic_cast<TMappedMetaType*>(item->MetaType());
        if (!mapped) {
          EXPECT_EQ(item->PrimaryKeyHashCode(), GetPtrHashCode(item->Entity()));
          EXPECT_EQ(cache->FindByPtr(item->Entity()), item);
          ++byAddress;
          continue;
        }
        TPrimaryKey key(mapped);
        item->AsEntity()->ToKey(&key);
        EXPECT_EQ(GetKeyHashCode(&key), FoldKeyHash(static_cast<uint32_t>(key.GetHashCode())));
        EXPECT_EQ(item->PrimaryKeyHashCode(), GetKeyHashCode(&key));
        EXPECT_EQ(cache->FindByPrimaryKey(&key), item);
        ++keyed;
      }
    }
  }
  // Four departments and two employees, in the context and in the rows.
  EXPECT_EQ(keyed, 12);
  EXPECT_EQ(byAddress, 4);
}

INSTANTIATE_TEST_SUITE_P(Servers, DataContextTest, ::testing::Values("SQLite", "PostgreSQL", "MySQL"),
                         [](const auto& Info) { return std::string(Info.param); });

// Construction, the context's own connection and the refused operations.
TEST(DataContextSetupTest, ModelConnectionAndRefusedWrites) {
  // Registered in the global list, which finds it by name.
  std::unique_ptr<SchemaModel::TSchemaModel, void (*)(SchemaModel::TSchemaModel*)> listed(
      Sys::Make<SchemaModel::TSchemaModel>(SchemaModel::pDemo, std::vector<DataTypeCode>{}, u"DataContextSetup"),
      [](SchemaModel::TSchemaModel* M) { Sys::Free(M); });
  SchemaModel::TSchemaModel& model = *listed;
  EXPECT_EQ(MessageOf<EMetaDataException>([&] { TEntityDataContext c(u"NoSuchModel", nullptr); }),
            u"Meta data is not found\r\nMeta data: TMetaModel\r\nName: NoSuchModel");
  TEntityDataContext byName(u"datacontextsetup", nullptr);
  EXPECT_EQ(byName.GetModel(), &model);

  TEntityDataContext context;
  EXPECT_EQ(MessageOf<EDataContextException>([&] { context.GetDBContext(); }),
            u"[TEntityDataContext]\r\n\r\nMeta Model is not defined for this context");
  // Without an assigned connection the context makes its own, once.
  TEntityConnection* own = context.GetConnection();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(context.GetConnection(), own);
  TestSupport::TTempFolder folder;
  TEntityConnection* conn = Sys::Make<TEntityConnection>(nullptr);
  conn->Connect(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" + folder.File("s.db3"));
  conn->CreateDatabase(&model, {});
  context.SetModel(&model);
  context.SetConnection(conn);
  EXPECT_EQ(context.GetConnection(), conn);
  TDBContext* db = context.GetDBContext();
  EXPECT_EQ(context.Parent(), db);
  // Going back to the own connection detaches from the database context.
  context.SetConnection(nullptr);
  EXPECT_EQ(context.Parent(), nullptr);
  EXPECT_EQ(context.GetConnection(), own);
  context.SetConnection(conn);

  conn->ExecuteSQL(u"insert into DEPT (DEPTNO, DNAME) values (10, 'ACCOUNTING')", nullptr);
  TCachedItem* item = context.Item(context.Get(model.Dept, 10));
  const char* operations[] = {"insert", "update", "delete", "refresh"};
  for (const char* operation : operations) {
    SCOPED_TRACE(operation);
    EXPECT_EQ(MessageOf<Sys::Exception>([&] {
                const std::string o = operation;
                TWrittenRow written;
                if (o == "insert") context.InsertItem(item, written);
                if (o == "update") context.UpdateItem(item, written);
                if (o == "delete") context.DeleteItem(item);
                if (o == "refresh") context.RefreshItem(item);
              }),
              u"Now is not supported");
  }
  // A disconnect empties the context's cache along with the shared one.
  EXPECT_EQ(context.GetCacheManager()->GetCache(model.Dept)->Count(), 1);
  conn->Disconnect();
  EXPECT_EQ(context.GetCacheManager()->GetCache(model.Dept)->Count(), 0);
  context.SetConnection(nullptr);
  DBContextManager()->FreeDBContexts(conn);
  Sys::Free(conn);
}

// A custom key generator and a custom default ask the data context's
// handlers when a new entity of the context is made, and the entity is
// then inserted through the database context.
TEST(DataContextSetupTest, TheHandlersServeNewEntities) {
  SchemaModel::TSchemaModel model{SchemaModel::pDemo, {}, u"DataContextGenerator"};
  Sys::Make<TCustomMetaKeyGenerator>(&model, u"DeptCustom", model.Dept->A(u"Deptno"), TGeneratorFires::gfOnCreate);
  TMetaAttribute* loc = model.Dept->A(u"Loc");
  TAttributeFacts::SetAttributeDefaultExpressionType(loc, TDefaultExpressionType::etCustom);
  loc->SetDefaultExpression(u"HQ");
  TestSupport::TTempFolder folder;
  TEntityConnection* conn = Sys::Make<TEntityConnection>(nullptr);
  conn->Connect(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" + folder.File("g.db3"));
  conn->CreateDatabase(&model, {});
  {
    TEntityDataContext context(&model, conn);
    std::vector<String> asked;
    context.SetOnGetGeneratorValue([&](TMetaAttribute* Attribute, TFRValue* Value, bool& Success) {
      asked.push_back(Attribute->Name());
      Value->SetAsInteger(50);
      Success = true;
    });
    context.SetOnGetDefaultValue([&](Sys::TObject* Entity, TMetaAttribute* Attribute, TFRValue* Value, bool& Success) {
      EXPECT_EQ(static_cast<TEntity*>(Entity)->MetaType(), model.Dept);
      asked.push_back(Attribute->Name());
      Value->SetAsString(Value->AsString() + u" BUILDING");
      Success = true;
    });
    TCustomCache* cache = context.GetCacheManager()->GetCache(model.Dept);
    TCachedItem* item = cache->CreateCachedItem(model.Dept, nullptr);
    item->SetEntity(cache->CreateNewEntity(model.Dept));
    item->Attach();
    TEntity* entity = item->AsEntity();
    EXPECT_EQ(asked, (std::vector<String>{u"Loc", u"Deptno"}));
    EXPECT_EQ(Number(entity, u"Deptno"), 50);
    EXPECT_EQ(Text(entity, u"Loc"), u"HQ BUILDING");
    entity->AttributeByName(u"Dname")->SetAsString(u"NEW");
    entity->Save(false);
    EXPECT_EQ(item->EntityState(), TEntityState::esNormal);
    EXPECT_EQ(Text(context.Get(model.Dept, 50), u"Dname"), u"NEW");
    Sys::Ref<IFRCursor> c = conn->ExecuteCursor(u"select DNAME from DEPT where DEPTNO = 50", nullptr);
    EXPECT_EQ(c->Fields()->Fields(0)->AsString(), u"NEW");
  }
  DBContextManager()->FreeDBContexts(conn);
  Sys::Free(conn);
}

// A data context that outlives its database context files what it stores
// afterwards in the row cache of the database context it takes next (its
// caches went with the old one's).
TEST(DataContextSetupTest, StoredRowsJoinTheRowCacheOfTheCurrentDatabaseContext) {
  SchemaModel::TSchemaModel model{SchemaModel::pDemo, {}, u"DataContextRowCache"};
  TestSupport::TTempFolder folder;
  TEntityConnection* conn = Sys::Make<TEntityConnection>(nullptr);
  conn->Connect(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" + folder.File("r.db3"));
  conn->CreateDatabase(&model, {});
  {
    TEntityDataContext context(&model, conn);
    auto store = [&](int Deptno) {
      auto* dept = static_cast<TEntity*>(context.CreateAttachedEntity(model.Dept, Sys::Variant(Deptno)));
      dept->AttributeByName(u"Dname")->SetAsString(u"D");
      context.SubmitChanges();
      return context.Item(dept);
    };
    store(10);
    ASSERT_NE(context.Parent(), nullptr);
    EXPECT_EQ(context.Parent()->GetCacheManager()->GetCache(model.Dept)->Count(), 1);
    DBContextManager()->FreeDBContexts(conn);
    EXPECT_EQ(context.Parent(), nullptr);
    TCachedItem* item = store(20);
    ASSERT_NE(context.Parent(), nullptr);
    TCustomCache* rows = context.Parent()->GetCacheManager()->GetCache(model.Dept);
    ASSERT_EQ(rows->Count(), 1);
    EXPECT_EQ(item->Parent(), rows->Items(0));
    // The stored row's item holds the values written, apart from the
    // context's entity they were copied from.
    TEntity* stored = rows->Items(0)->AsEntity();
    EXPECT_EQ(Number(stored, u"Deptno"), 20);
    EXPECT_EQ(Text(stored, u"Dname"), u"D");
    item->Edit();
    item->AsEntity()->AttributeByName(u"Dname")->SetAsString(u"E");
    EXPECT_EQ(Text(stored, u"Dname"), u"D");
  }
  DBContextManager()->FreeDBContexts(conn);
  Sys::Free(conn);
}

// A dialect that has no identity columns (and, as SQLite, no returning).
class TNoIdentityDialect : public TSQLiteDialect {
  SYS_CLASS(TNoIdentityDialect, TSQLiteDialect)
 public:
  static Sys::String DBName() { return u"NoIdentity"; }
  TIdentitySupport GetIdentitySupport() const override { return TIdentitySupport::isNotSupported; }
};

// Inserts the dialect cannot read back are refused before any statement
// runs, and the entity stays pending; GUID generators issue fresh values.
TEST(DataContextSetupTest, RefusedReadBacksAndGuidGenerators) {
  using namespace FakeProvider;
  DataProviderManager()->RegisterDataProvider(TFakeProvider::StaticMeta());
  SQLDialectManager()->RegisterSQLDialect(TNoIdentityDialect::StaticMeta());
  TEntityConnection* conn = Sys::Make<TEntityConnection>(nullptr);
  conn->SetProviderName(u"Fake");
  conn->SetDialectName(u"NoIdentity");
  struct TCase {
    const char* Name;
    std::function<void(SchemaModel::TSchemaModel&)> Prepare;
    const char16_t* Error;
  };
  const TCase cases[] = {
      {"identity",
       [](SchemaModel::TSchemaModel& M) {
         Sys::Make<TIdentityMetaKeyGenerator>(&M, u"DeptIdentity", M.Dept->A(u"Deptno"));
       },
       u"[TDBContext]\r\n\r\nIdentity generator is not supported in NoIdentity"},
      {"auto sync",
       [](SchemaModel::TSchemaModel& M) { TAttributeFacts::SetAttributeAutoSync(M.Dept->A(u"Loc"), TAutoSync::asOnInsert); },
       u"[TDBContext]\r\n\r\nAutoSync is not supported in NoIdentity"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SchemaModel::TSchemaModel model{SchemaModel::pDemo, {}, u"DataContextReadBack"};
    c.Prepare(model);
    {
      TEntityDataContext context(&model, conn);
      TCustomCache* cache = context.GetCacheManager()->GetCache(model.Dept);
      TCachedItem* item = cache->CreateCachedItem(model.Dept, nullptr);
      item->SetEntity(cache->CreateNewEntity(model.Dept));
      item->Attach();
      item->AsEntity()->AttributeByName(u"Dname")->SetAsString(u"NEW");
      EXPECT_EQ(MessageOf<EEntityException>([&] { item->Save(false); }), c.Error);
      EXPECT_EQ(item->EntityState(), TEntityState::esNew);
      EXPECT_EQ(item->UpdateState(), TUpdateState::usModified);
    }
    DBContextManager()->FreeDBContexts(conn);
  }

  SchemaModel::TSchemaModel model{0, {}, u"DataContextGuid"};
  SchemaModel::TRowType* token = SchemaModel::TypeOf(&model, u"TOKEN", u"Token", {{u"Id", u"ID", DataTypes::Guid, false}});
  Sys::Make<TGuidMetaKeyGenerator>(&model, u"TokenGuid", token->A(u"Id"), u"", TGeneratorFires::gfOnCreate);
  {
    TEntityDataContext context(&model, conn);
    TValueHolder first(TFRValue::CreateValue(DataTypes::Guid)), second(TFRValue::CreateValue(DataTypes::Guid));
    ASSERT_TRUE(context.NextGeneratorValue(token->A(u"Id"), first.get()));
    ASSERT_TRUE(context.NextGeneratorValue(token->A(u"Id"), second.get()));
    EXPECT_FALSE(first->IsNull());
    EXPECT_NE(first->AsString(), second->AsString());
  }
  DBContextManager()->FreeDBContexts(conn);
  Sys::Free(conn);
  SQLDialectManager()->UnRegisterSQLDialect(TNoIdentityDialect::StaticMeta());
  DataProviderManager()->UnRegisterDataProvider(TFakeProvider::StaticMeta());
}

// ------------------------------------------------------------ plain objects

class TPlainDept : public Sys::TObject {
  SYS_CLASS_FACTORY(TPlainDept, Sys::TObject)
 public:
  int32_t FId = 0;
  Sys::String FName;
  Sys::String FLoc;
};

// A data context of plain objects, as the object context will be.
class TObjectDataContext : public TEntityDataContext {
  SYS_CLASS(TObjectDataContext, TEntityDataContext)
 public:
  using inherited::inherited;
  TCachedItem* ToCachedItem(Sys::TObject* Entity) override {
    return GetCacheManager()->GetCache(Type)->GetCachedItem(Entity);
  }
  TMetaType* Type = nullptr;

 protected:
  TCacheManager* CreateCacheManager() override { return Sys::Make<TObjectCacheManager>(this); }
};

// Plain objects' rows: inserted with every mapped member and a key
// generated while the key member holds its default, updated with the
// members that differ from the row, refreshed and deleted.
TEST(DataContextObjectTest, PlainObjectRowsAreWrittenFromTheirMembers) {
  using Sys::operator""_S;
  Sys::Rtti::TRegistrationScope scope;
  Sys::Rtti::Register<TPlainDept>()
      .Attr<TableAttribute>(u"PLAIN_DEPT")
      .Attr<ModelAttribute>(u"PlainContextModel")
      .Attr<KeyAttribute>(u"FId")
      .Field(u"FId", &TPlainDept::FId)
      .Attr<ColumnAttribute>(u"ID"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
      .Field(u"FName", &TPlainDept::FName)
      .Attr<ColumnAttribute>(u"NAME"_S, 20, TColumnAttributeOptions{}, TAutoSync::asNever)
      .Field(u"FLoc", &TPlainDept::FLoc)
      .Attr<ColumnAttribute>(u"LOC"_S, 20, TColumnAttributeOptions{}, TAutoSync::asNever);
  struct TManagerFree {
    void operator()(TObjectMetaEntityManager* M) const { M->Free(); }
  };
  std::unique_ptr<TObjectMetaEntityManager, TManagerFree> manager(
      new TObjectMetaEntityManager(TEntityMappingType::mtLayout));
  manager->Init();
  TMappedMetaType* type = manager->FindMetaEntity(u"TPlainDept")->MetaType();
  TMetaModel* model = type->Model();
  Sys::Make<TCustomMetaKeyGenerator>(model, u"PlainKey", type->MetaAttributes()->Items(0), TGeneratorFires::gfOnInsert);
  TestSupport::TTempFolder folder;
  TEntityConnection* conn = Sys::Make<TEntityConnection>(nullptr);
  conn->Connect(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" + folder.File("p.db3"));
  conn->CreateDatabase(model, {});
  auto rows = [&] {
    Sys::Ref<IFRCursor> c = conn->ExecuteCursor(u"select ID, NAME, LOC from PLAIN_DEPT order by 1", nullptr);
    std::string text;
    for (; !c->Eof(); c->Next())
      text += std::to_string(c->Fields()->Fields(0)->AsInteger()) + ":" + c->Fields()->Fields(1)->AsString().ToUtf8() +
              ":" + c->Fields()->Fields(2)->AsString().ToUtf8() + " ";
    return text;
  };
  {
    TObjectDataContext context(model, conn);
    context.Type = type;
    int next = 7;
    context.SetOnGetGeneratorValue([&](TMetaAttribute*, TFRValue* Value, bool& Success) {
      Value->SetAsInteger(next++);
      Success = true;
    });
    TCustomCache* cache = context.GetCacheManager()->GetCache(type);
    auto attach = [&](int Id, const char16_t* Name) {
      auto* dept = static_cast<TPlainDept*>(cache->CreateNewEntity(type));
      dept->FId = Id;
      dept->FName = Name;
      TCachedItem* item = cache->CreateCachedItem(type, nullptr);
      item->SetEntity(dept);
      item->Attach();
      return dept;
    };
    TPlainDept* generated = attach(0, u"SALES");
    TPlainDept* given = attach(40, u"LAB");
    context.ToCachedItem(generated)->Save(false);
    context.ToCachedItem(given)->Save(false);
    EXPECT_EQ(generated->FId, 7);
    EXPECT_EQ(rows(), "7:SALES: 40:LAB: ");

    // Only the member changed is written: a change made meanwhile in the
    // database to another column stays.
    conn->ExecuteSQL(u"update PLAIN_DEPT set LOC = 'DALLAS'", nullptr);
    context.ToCachedItem(generated)->Edit();
    generated->FName = u"MARKETING";
    context.ToCachedItem(generated)->Save(false);
    EXPECT_EQ(rows(), "7:MARKETING:DALLAS 40:LAB:DALLAS ");

    // A refresh reads the row again into the shared row item.
    TCachedItem* row = context.ToCachedItem(given)->Parent();
    ASSERT_NE(row, nullptr);
    context.GetDBContext()->RefreshItem(context.ToCachedItem(given));
    EXPECT_EQ(row->AsEntity()->Attributes()->Items(2)->AsString(), u"DALLAS");

    context.ToCachedItem(given)->Delete();
    context.ToCachedItem(given)->Save(false);
    EXPECT_EQ(rows(), "7:MARKETING:DALLAS ");
  }
  DBContextManager()->FreeDBContexts(conn);
  Sys::Free(conn);
  manager.reset();  // before the model it made
  Sys::Free(model);
}

}  // namespace
