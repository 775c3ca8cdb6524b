// The collection views of a data context on SQLite: the typed builders give
// the members of their untyped forms, the class follows the element class
// (object collections for plain classes and TObject, entity collections for
// entities), the core interfaces find a collection whatever its element
// class, Refresh forgets while Reload reads the rows again, and a view that
// goes resets its updater.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "DataContextSupport.h"
#include "Ferrin.Collections.h"
#include "Ferrin.Context.Collections.h"
#include "Ferrin.Context.h"
#include "Ferrin.Entity.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Linq.Expression.h"
#include "SchemaModel.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;

namespace {

// The untyped data context of the tests with its typed builders in reach.
class TTypedContext : public DataContextSupport::TEntityDataContext {
  SYS_CLASS(TTypedContext, DataContextSupport::TEntityDataContext)
 public:
  using inherited::inherited;
  using TDataContext::CreateCollection;
  using TDataContext::GetEntities;
};

// A class that is no entity class.
class TPlain : public Sys::TObject {
  SYS_CLASS(TPlain, Sys::TObject)
};

using TUntyped = Sys::Ref<IObjectEnumerable<Sys::TObject>>;

// The Deptno of each member, in order.
template <class L>
std::vector<int> Keys(const L& List) {
  std::vector<int> keys;
  for (int i = 0; i < List->Count(); ++i)
    keys.push_back(static_cast<TEntity*>(static_cast<Sys::TObject*>(List->GetItem(i)))->Attributes()->Items(0)->AsInteger());
  return keys;
}

Sys::Ref<ICollectionUpdater> UpdaterOf(Sys::IInterface* Collection) {
  return dynamic_cast<TCustomCollectionCore&>(*Collection).Updater();
}

class CollectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Db = std::make_unique<DataContextSupport::TDemoDatabase>("SQLite", Model, Folder, "coll");
    Ctx = Sys::Make<TTypedContext>(&Model, Db->Conn);
  }
  void TearDown() override {
    Sys::Free(Ctx);
    Db.reset();
  }
  String Dname(Sys::TObject* Dept) { return static_cast<TEntity*>(Dept)->AttributeByName(u"Dname")->AsString(); }

  TestSupport::TTempFolder Folder;
  SchemaModel::TSchemaModel Model{SchemaModel::pDemo, {}, u"CollectionsDemo"};
  std::unique_ptr<DataContextSupport::TDemoDatabase> Db;
  TTypedContext* Ctx = nullptr;
};

TEST_F(CollectionsTest, TypedBuildersGiveTheMembersOfTheUntypedForms) {
  TEntityKey ofSales(ToMetaAttributeArray(Model.Emp->A(u"Deptno")));
  ofSales.LoadFrom(Sys::Variant(30));
  const TExpression sales = Ctx->ParseCondition(Model.Dept, u"Dname = 'SALES'");
  const struct {
    const char* Name;
    std::function<Sys::Ref<IObjectEnumerable<Sys::TObject>>()> Typed;
    std::function<TUntyped()> Untyped;
    std::vector<int> Expected;
  } cases[] = {
      {"every row", [&] { return Ctx->GetEntities<Sys::TObject>(Model.Dept, TExpression()); },
       [&] { return Ctx->GetEntities(Model.Dept, TExpression()); }, {10, 20, 30}},
      {"condition", [&] { return Ctx->GetEntities<Sys::TObject>(Model.Dept, sales); },
       [&] { return Ctx->GetEntities(Model.Dept, sales); }, {30}},
      {"key", [&] { return Ctx->GetEntities<Sys::TObject>(&ofSales); }, [&] { return Ctx->GetEntities(&ofSales); },
       {7499, 7521}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto typed = c.Typed();
    TUntyped untyped = c.Untyped();
    EXPECT_EQ(Keys(typed), c.Expected);
    EXPECT_EQ(Keys(untyped), c.Expected);
    // Both are the untyped object collection.
    for (const TUntyped& list : {typed, untyped}) {
      EXPECT_TRUE(list.Query<IObjectCollection<Sys::TObject>>());
      EXPECT_FALSE(list.Query<IEntityCollection<Sys::TObject>>());
      EXPECT_EQ(list.As<ICustomCollection<Sys::TObject>>()->GetDeleted(), nullptr);
      EXPECT_EQ(list.As<ICustomCollection<Sys::TObject>>()->Context(), Ctx);
    }
  }
}

TEST_F(CollectionsTest, TheClassFollowsTheElementClass) {
  auto updater = [&] { return Sys::Ref<ICollectionUpdater>(UpdaterOf(Ctx->GetEntities(Model.Dept, TExpression()).Get())); };
  Sys::Ref<IObjectEnumerable<TPlain>> plain = Ctx->CreateCollection<TPlain>(updater());
  Sys::Ref<IObjectEnumerable<TEntity>> entities = Ctx->CreateCollection<TEntity>(updater());

  EXPECT_TRUE(plain.Query<IObjectCollection<TPlain>>());
  EXPECT_FALSE(plain.Query<IEntityEnumerable<TPlain>>());
  EXPECT_FALSE(plain.Query<IEntityCollection<TPlain>>());
  EXPECT_TRUE(entities.Query<IEntityEnumerable<TEntity>>());
  EXPECT_TRUE(entities.Query<IEntityCollection<TEntity>>());
  EXPECT_FALSE(entities.Query<IObjectCollection<TEntity>>());
  // The core interfaces find both whatever their element class; the typed
  // ones only the collection of their own class.
  for (Sys::IInterface* list : {static_cast<Sys::IInterface*>(plain.Get()), static_cast<Sys::IInterface*>(entities.Get())}) {
    EXPECT_NE(dynamic_cast<IObjectEnumerable<Sys::TObject>*>(list), nullptr);
    EXPECT_NE(dynamic_cast<ICustomCollection<Sys::TObject>*>(list), nullptr);
    EXPECT_NE(dynamic_cast<INotifiableCollection*>(list), nullptr);
  }
  EXPECT_FALSE(plain.Query<IObjectEnumerable<TEntity>>());

  // Filtering keeps an object collection; an entity collection's filtered
  // view is a plain collection.
  Sys::Ref<IObjectEnumerable<TPlain>> plainSales = plain->Where(u"Deptno = 30");
  EXPECT_EQ(plainSales->Count(), 1);
  EXPECT_TRUE(plainSales.Query<IObjectCollection<TPlain>>());
  Sys::Ref<IObjectEnumerable<TEntity>> entitySales = entities->Where(u"Deptno = 30");
  EXPECT_EQ(Dname(entitySales->Single()), u"SALES");
  EXPECT_TRUE(entitySales.Query<ICustomCollection<TEntity>>());
  EXPECT_FALSE(entitySales.Query<IEntityEnumerable<TEntity>>());
  EXPECT_EQ(Keys(entities), (std::vector<int>{10, 20, 30}));
}

TEST_F(CollectionsTest, RefreshForgetsTheMembersAndReloadReadsTheRowsAgain) {
  auto depts = Ctx->GetEntities<Sys::TObject>(Model.Dept, TExpression()).As<ICustomCollection<Sys::TObject>>();
  Sys::Ref<ICollectionUpdater> updater = UpdaterOf(depts.Get());
  depts->Refresh();  // never read: nothing happens
  EXPECT_FALSE(updater->IsLoaded());
  ASSERT_EQ(depts->Count(), 3);
  EXPECT_TRUE(updater->IsLoaded());

  // Someone else renames a department: a refresh runs the query again but
  // keeps the cached values; a reload reads them.
  Db->Run(u"update " + Db->Q(u"DEPT") + u" set " + Db->Q(u"DNAME") + u" = 'LAB' where " + Db->Q(u"DEPTNO") + u" = 20");
  depts->Refresh();
  EXPECT_FALSE(updater->IsLoaded());
  ASSERT_EQ(depts->Count(), 3);
  EXPECT_EQ(Dname(depts->GetItem(1)), u"RESEARCH");
  depts->Reload();
  EXPECT_TRUE(updater->IsLoaded());
  EXPECT_EQ(Dname(depts->GetItem(1)), u"LAB");

  // The view that goes drops its updater's members, even while the updater
  // is still held.
  depts = nullptr;
  EXPECT_FALSE(updater->IsLoaded());
}

}  // namespace
