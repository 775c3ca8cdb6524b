// Cache managers: caches made on first use, the submit list's dependency
// order (deletions first, references both ways, re-keyed parents) with its
// refusals, and an object context's plain objects. Caches asked for by
// several threads at once and the library's lock order under two threads
// are CacheManagerConcurrencyTest's.
#include <gtest/gtest.h>

#include <memory>

#include "CacheTestSupport.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaEntity.h"
#include "Sys.Rtti.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace CacheTest;
using Sys::String;
using TestSupport::MessageOf;

namespace {

struct TListFree {
  void operator()(TCachedItemList* L) const { Sys::Free(L); }
};
using TListHolder = std::unique_ptr<TCachedItemList, TListFree>;

class SubmitListTest : public ::testing::Test {
 protected:
  TDeptEmpModel M;
  TFakeContext DB{M.Model, nullptr};
  TFakeContext Ctx{M.Model, &DB};

  // A stored entity: attached, saved, unchanged.
  TEntity* Stored(TMetaType* Type, int Id) {
    TEntity* e = Ctx.Attach(Type, Id);
    e->Save(false);
    return e;
  }
  std::vector<String> Order() {
    TListHolder list(Ctx.Manager->GetSubmitList());
    std::vector<String> names;
    for (int i = 0; i < list->Count(); ++i) {
      TCachedItem* item = list->Items(i);
      names.push_back(Sys::Format(u"%s%d", item->MetaType()->Name(), IntOf(item->AsEntity(), 0)));
    }
    return names;
  }
};

}  // namespace

TEST_F(SubmitListTest, CachesAreMadeOnFirstUse) {
  EXPECT_EQ(Ctx.Manager->CacheCount(), M.Model->MetaTables()->Count());
  TCustomCache* emp = Ctx.Manager->LockCache(M.Emp);
  EXPECT_EQ(emp->MetaTable(), M.Emp->MetaTable());
  EXPECT_EQ(Ctx.Manager->GetNotifier(M.Emp), emp->Notifier());
  emp->Unlock();
  EXPECT_EQ(emp->ParentCache(), DB.Cache(M.Emp));
  EXPECT_EQ(DB.Cache(M.Emp)->ParentCache(), nullptr);
  EXPECT_STREQ(DB.Cache(M.Emp)->ClassName().ToUtf8().c_str(), "TDBCache");
  EXPECT_STREQ(emp->ClassName().ToUtf8().c_str(), "TEntityCache");
}

TEST_F(SubmitListTest, OrdersDeletionsReferencesBothWaysAndReKeyedParents) {
  // Departments: 1 new; 2 deleted with two deleted employees in its
  // collection; 3 re-keyed (to 30); 4 renamed only.
  TEntity* d1 = Ctx.Attach(M.Dept, 1);
  TEntity* d2 = Stored(M.Dept, 2);
  TEntity* d3 = Stored(M.Dept, 3);
  TEntity* d4 = Stored(M.Dept, 4);
  // Employees, in filing order: 10 new in department 1; 11 re-pointed to
  // department 3; 12 new, whose new boss 13 is filed after it; 14 re-pointed
  // to its boss 15, re-keyed and filed after it; 16 re-pointed to 17,
  // whose name only changed; 20 and 21 deleted members of department 2.
  TEntity* e10 = Ctx.Attach(M.Emp, 10);
  TEntity* e11 = Stored(M.Emp, 11);
  TEntity* e12 = Ctx.Attach(M.Emp, 12);
  TEntity* e13 = Ctx.Attach(M.Emp, 13);
  TEntity* e14 = Stored(M.Emp, 14);
  TEntity* e15 = Stored(M.Emp, 15);
  TEntity* e16 = Stored(M.Emp, 16);
  TEntity* e17 = Stored(M.Emp, 17);
  TEntity* e20 = Stored(M.Emp, 20);
  TEntity* e21 = Stored(M.Emp, 21);
  TEntity* e22 = Stored(M.Emp, 22);

  ReferTo(e10, d1);
  ReferTo(e11, d3);
  ReferTo(e12, e13, true, u"Emp.Boss");
  ReferTo(e14, e15, true, u"Emp.Boss");
  ReferTo(e16, e17, true, u"Emp.Boss");
  ReferTo(e22, d4, false);
  e11->Attributes()->Items(2)->SetAsString(u"moved");
  e14->Attributes()->Items(2)->SetAsString(u"moved");
  e16->Attributes()->Items(2)->SetAsString(u"moved");
  e22->Attributes()->Items(2)->SetAsString(u"renamed");
  d3->Attributes()->Items(0)->SetAsInteger(30);
  e15->Attributes()->Items(0)->SetAsInteger(150);
  d4->Attributes()->Items(1)->SetAsString(u"renamed");
  e17->Attributes()->Items(2)->SetAsString(u"renamed");
  TFakeCollection* members = CollectionOf(d2);
  for (TEntity* e : {e20, e21}) {
    e->Delete();
    members->Deleted.push_back(e);
  }
  d2->Delete();

  EXPECT_EQ(Order(), (std::vector<String>{u"Emp21", u"Emp20", u"Dept2", u"Dept1", u"Dept30", u"Dept4", u"Emp10",
                                          u"Emp11", u"Emp13", u"Emp12", u"Emp150", u"Emp14", u"Emp16", u"Emp17",
                                          u"Emp22"}));
  // The list changed no state.
  EXPECT_EQ(d1->EntityState(), TEntityState::esNew);
  EXPECT_EQ(d2->UpdateState(), TUpdateState::usModified);
}

TEST_F(SubmitListTest, Refusals) {
  TEntity* a = Ctx.Attach(M.Emp, 1);
  TEntity* b = Ctx.Attach(M.Emp, 2);
  ReferTo(a, b, true, u"Emp.Boss");
  ReferTo(b, a, true, u"Emp.Boss");
  EXPECT_EQ(MessageOf<EDataContextException>([&] { Order(); }),
            u"[TEntityCacheManager]\r\n\r\nCircular dependencies detected");

  TFakeContext other(M.Model, &DB);
  TEntity* dept = other.Attach(M.Dept, 1);
  dept->Save(false);
  dept->Delete();
  ReferTo(other.Attach(M.Emp, 5), dept);
  EXPECT_EQ(MessageOf<EDataContextException>([&] { TListHolder(other.Manager->GetSubmitList()); }),
            u"[TEntityCacheManager]\r\n\r\nThe entity cannot be deleted");
}

// ---------------------------------------------------------- plain objects

namespace {

class TPlainDept : public Sys::TObject {
  SYS_CLASS_FACTORY(TPlainDept, Sys::TObject)
 public:
  int32_t FId = 0;
  Sys::String FName;
};

struct TObjectFree {
  void operator()(Sys::TObject* o) const { o->Free(); }
};

}  // namespace

// An object context's items: filed by the key members, saved through a row
// item, found in the submit list when a member was changed directly (not
// when the members equal the row), and cancelled back to the row's values.
TEST(ObjectCacheTest, PlainObjectsAreTrackedThroughTheirMembers) {
  using Sys::operator""_S;
  Sys::Rtti::TRegistrationScope scope;
  Sys::Rtti::Register<TPlainDept>()
      .Attr<TableAttribute>(u"PLAIN_DEPT")
      .Attr<ModelAttribute>(u"PlainCacheModel")
      .Attr<KeyAttribute>(u"FId")
      .Field(u"FId", &TPlainDept::FId)
      .Attr<ColumnAttribute>(u"ID"_S, TColumnAttributeOptions{}, TAutoSync::asNever)
      .Field(u"FName", &TPlainDept::FName)
      .Attr<ColumnAttribute>(u"NAME"_S, 20, TColumnAttributeOptions{}, TAutoSync::asNever);
  std::unique_ptr<TObjectMetaEntityManager, TObjectFree> manager(
      new TObjectMetaEntityManager(TEntityMappingType::mtLayout));
  manager->Init();
  TMappedMetaType* type = manager->FindMetaEntity(u"TPlainDept")->MetaType();
  TMetaModel* model = type->Model();
  {
    TFakeContext db(model, nullptr);
    TFakeContext ctx(model, &db, nullptr, true);
    TCustomCache* cache = ctx.Cache(type);
    EXPECT_STREQ(cache->ClassName().ToUtf8().c_str(), "TObjectCache");

    auto* dept = static_cast<TPlainDept*>(cache->CreateNewEntity(type));
    dept->FId = 4;
    dept->FName = u"Sales";
    TCachedItem* item = cache->CreateCachedItem(type, nullptr);
    item->SetEntity(dept);
    item->Attach();
    EXPECT_EQ(cache->FindByPtr(dept), item);
    TPrimaryKey key(type);
    key.LoadFrom(Sys::Variant(4));
    EXPECT_EQ(cache->FindByPrimaryKey(&key), item);
    EXPECT_EQ(cache->GetCachedItem(dept), item);

    item->Save(false);
    EXPECT_EQ(db.Log, std::vector<String>{u"INSERT " + type->Name()});
    ASSERT_NE(item->Parent(), nullptr);
    EXPECT_EQ(item->Parent()->AsEntity()->Attributes()->Items(1)->AsString(), u"Sales");
    EXPECT_EQ(TListHolder(ctx.Manager->GetSubmitList())->Count(), 0);

    dept->FName = u"Research";  // changed without the context
    TListHolder list(ctx.Manager->GetSubmitList());
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(list->Items(0), item);

    item->Edit();
    item->Cancel(false);
    EXPECT_EQ(dept->FName, u"Sales");
    EXPECT_EQ(item->UpdateState(), TUpdateState::usNone);
  }
  manager.reset();  // before the model it made
  Sys::Free(model);
}
