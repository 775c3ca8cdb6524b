// Identity caches: table growth and capacity, probing after removals and
// re-keying, rows allocated from cursors, the sorted item list, and the two
// cache levels shared by two contexts over one database context.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "CacheTestSupport.h"
#include "Ferrin.Keys.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace CacheTest;
using Sys::String;
using TestSupport::MessageOf;

namespace {

class IdentityCacheTest : public ::testing::Test {
 protected:
  TDeptEmpModel M;
  TFakeContext DB{M.Model, nullptr};
  TFakeContext Ctx{M.Model, &DB};

  TCachedItem* Find(TCustomCache* Cache, TMetaType* Type, int Id) {
    TPrimaryKey key(static_cast<TMappedMetaType*>(Type));
    key.LoadFrom(Sys::Variant(Id));
    return Cache->FindByPrimaryKey(&key);
  }
};

struct TKeyFree {
  void operator()(TCustomKey* K) const { Sys::Free(K); }
};

}  // namespace

TEST_F(IdentityCacheTest, TablesGrowAtFourFifths) {
  TCustomCache* cache = Ctx.Cache(M.Dept);
  EXPECT_EQ(cache->TableSize(), 0);
  for (int i = 1; i <= 12; ++i) Ctx.Attach(M.Dept, i);
  EXPECT_EQ(cache->TableSize(), 16);
  EXPECT_EQ(cache->GrowThreshold(), 12);
  Ctx.Attach(M.Dept, 13);
  EXPECT_EQ(cache->TableSize(), 32);
  EXPECT_EQ(cache->GrowThreshold(), 25);
  for (int i = 1; i <= 13; ++i) EXPECT_NE(Find(cache, M.Dept, i), nullptr) << i;
}

TEST_F(IdentityCacheTest, ReserveGrowsOnceToTheSizeGrowthWouldReach) {
  TCustomCache* cache = Ctx.Cache(M.Dept);
  cache->Reserve(13);
  EXPECT_EQ(cache->TableSize(), 32);
  cache->Reserve(5);  // never shrinks
  EXPECT_EQ(cache->TableSize(), 32);
  for (int i = 1; i <= 24; ++i) Ctx.Attach(M.Dept, i);
  EXPECT_EQ(cache->TableSize(), 32);
  cache->Reserve(103);
  EXPECT_EQ(cache->TableSize(), 256);
  for (int i = 1; i <= 24; ++i) EXPECT_NE(Find(cache, M.Dept, i), nullptr) << i;
}

TEST_F(IdentityCacheTest, EveryItemIsFoundAfterRemovalsAndReKeying) {
  // Keys 16 apart share their home slot in small tables, so removals and
  // re-keying must re-file the runs behind them.
  TCustomCache* cache = Ctx.Cache(M.Dept);
  std::vector<TEntity*> entities;
  for (int i = 0; i < 300; ++i) entities.push_back(Ctx.Attach(M.Dept, (i % 20) * 16 + i / 20));
  std::vector<bool> present(entities.size(), true);
  for (std::size_t i = 0; i < entities.size(); i += 3) {
    entities[i]->Detach();  // the entity is ours again
    present[i] = false;
  }
  for (std::size_t i = 1; i < entities.size(); i += 7)
    if (present[i]) entities[i]->Attributes()->Items(0)->SetAsInteger(100000 + static_cast<int>(i));
  for (std::size_t i = 0; i < entities.size(); ++i) {
    if (!present[i]) continue;
    const int id = IntOf(entities[i], 0);
    SCOPED_TRACE(id);
    TCachedItem* byKey = Find(cache, M.Dept, id);
    ASSERT_NE(byKey, nullptr);
    EXPECT_EQ(byKey->Entity(), entities[i]);
    EXPECT_EQ(cache->FindByPtr(entities[i]), byKey);
  }
  EXPECT_EQ(Find(cache, M.Dept, 0), nullptr);  // detached
  for (std::size_t i = 0; i < entities.size(); ++i)
    if (!present[i]) Sys::Free(entities[i]);
}

TEST_F(IdentityCacheTest, KeysWhoseHashesShareTheSlotBitsStayApart) {
  // Integer keys hash to themselves, so keys 2^19 apart share the hash bits
  // a table slot keeps (and their home slot in small tables): only the
  // items' full hashes tell them apart, and a table of more than 2^19 slots
  // reads those to file its slots again.
  TCustomCache* cache = Ctx.Cache(M.Dept);
  constexpr int kApart = 1 << 19;
  std::vector<TEntity*> entities;
  for (int k = 0; k < 4; ++k)
    for (int i = 1; i <= 5; ++i) entities.push_back(Ctx.Attach(M.Dept, i + k * kApart));
  std::vector<bool> present(entities.size(), true);
  auto detach = [&](std::size_t Index) {
    entities[Index]->Detach();
    present[Index] = false;
  };
  auto expectFound = [&](const char* Stage) {
    SCOPED_TRACE(Stage);
    for (std::size_t i = 0; i < entities.size(); ++i) {
      const int id = static_cast<int>(i % 5) + 1 + static_cast<int>(i / 5) * kApart;
      SCOPED_TRACE(id);
      TCachedItem* item = Find(cache, M.Dept, id);
      EXPECT_EQ(item ? item->Entity() : nullptr, present[i] ? entities[i] : nullptr);
      if (present[i]) {
        EXPECT_EQ(cache->FindByPtr(entities[i]), item);
      }
    }
  };
  expectFound("filed");
  detach(5);  // key 1 + 2^19, inside the run of key 1's equal slots
  expectFound("taken out of a run");
  cache->SetCapacity(700000);
  EXPECT_EQ(cache->TableSize(), 1 << 20);
  expectFound("grown past 2^19 slots");
  detach(10);  // key 1 + 2^20, sharing key 1's home slot
  cache->Reserve(900000);
  EXPECT_EQ(cache->TableSize(), 1 << 21);
  expectFound("taken out and grown again");
  for (std::size_t i = 0; i < entities.size(); ++i)
    if (!present[i]) Sys::Free(entities[i]);
}

TEST_F(IdentityCacheTest, CapacityAndKeyChecks) {
  TCustomCache* cache = Ctx.Cache(M.Dept);
  const std::pair<int, int> sizes[] = {{103, 256}, {102, 128}, {12, 16}, {13, 32}};
  for (const auto& [capacity, size] : sizes) {
    SCOPED_TRACE(capacity);
    cache->SetCapacity(capacity);
    EXPECT_EQ(cache->TableSize(), size);
  }
  for (int i = 1; i <= 5; ++i) Ctx.Attach(M.Dept, i);
  EXPECT_EQ(MessageOf<Sys::EListError>([&] { cache->SetCapacity(4); }), u"List capacity out of bounds");
  for (int i = 1; i <= 5; ++i) EXPECT_NE(Find(cache, M.Dept, i), nullptr);
  // A second live item with a filed key is refused.
  TCachedItem* dup = cache->CreateCachedItem(M.Dept, nullptr);
  dup->SetEntity(cache->CreateNewEntity(M.Dept));
  dup->AsEntity()->Attributes()->Items(0)->SetAsInteger(3);
  EXPECT_EQ(MessageOf<Sys::EListError>([&] { dup->Attach(); }), u"List does not allow duplicates");
  EXPECT_EQ(cache->Count(), 5);
  Sys::Free(dup);

  std::unique_ptr<TCustomKey, TKeyFree> nameKey(Sys::Make<TEntityKey>(ToMetaAttributeArray(M.Dept->A(u"Name"))));
  EXPECT_THAT(MessageOf<Sys::EAssertionFailed>([&] { cache->FindByPrimaryKey(nameKey.get()); }).ToUtf8(),
              ::testing::StartsWith("Key is not primary ("));
  TPrimaryKey missing(M.Dept);
  missing.LoadFrom(Sys::Variant(99));
  EXPECT_EQ(MessageOf<EDataContextException>([&] { cache->GetByPrimaryKey(&missing); }),
            u"[TEntityCache]\r\n\r\nCached item not found");
}

TEST_F(IdentityCacheTest, PointerHashFoldsTheHighHalf) {
  // Two addresses that differ only above bit 31 must not always collide.
  int differing = 0;
  for (uintptr_t low = 0x1000; low < 0x1000 + 64 * 16; low += 16) {
    const auto* a = reinterpret_cast<const void*>(low);
    const auto* b = reinterpret_cast<const void*>(low + (uintptr_t{0x5A5A} << 32));
    if (GetPtrHashCode(a) != GetPtrHashCode(b)) ++differing;
    EXPECT_GE(GetPtrHashCode(a), 0);
  }
  EXPECT_EQ(differing, 64);
}

TEST_F(IdentityCacheTest, SortedListKeepsKeyOrder) {
  std::vector<TEntity*> entities;
  for (int id : {5, 1, 3}) entities.push_back(Ctx.Attach(M.Dept, id));
  TCachedItemList list(M.Dept);
  TPrimaryKey key(M.Dept);
  list.Sort(&key);
  for (TEntity* e : entities) list.Add(static_cast<TCachedItem*>(e->CachedItem()));
  std::vector<int> ids;
  for (int i = 0; i < list.Count(); ++i) ids.push_back(IntOf(list.Items(i)->AsEntity(), 0));
  EXPECT_EQ(ids, (std::vector<int>{1, 3, 5}));
  list.Remove(static_cast<TCachedItem*>(entities[2]->CachedItem()));
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(IntOf(list.Items(1)->AsEntity(), 0), 5);

  // Sorting a filled unsorted list.
  TCachedItemList unsorted(M.Dept);
  for (TEntity* e : entities) unsorted.Add(static_cast<TCachedItem*>(e->CachedItem()));
  unsorted.Sort(&key);
  ids.clear();
  for (int i = 0; i < unsorted.Count(); ++i) ids.push_back(IntOf(unsorted.Items(i)->AsEntity(), 0));
  EXPECT_EQ(ids, (std::vector<int>{1, 3, 5}));
}

// ------------------------------------------------------------- row cursors

namespace {

class RowCacheTest : public IdentityCacheTest {
 protected:
  // A cursor over rows of (Id, Name).
  Sys::Ref<IFRCursor> Rows(std::vector<std::pair<int, const char16_t*>> Data) {
    std::vector<std::vector<Sys::Variant>> rows;
    for (const auto& [id, name] : Data) rows.push_back({Sys::Variant(id), Sys::Variant(String(name))});
    return Source.Open({{u"Id", Data::TFieldType::ftInteger}, {u"Name", Data::TFieldType::ftWideString}}, rows);
  }

  TRowSource Source;
};

}  // namespace

TEST_F(RowCacheTest, OneItemPerKeyReloadAndDeadRows) {
  auto* cache = static_cast<TDBCache*>(DB.Cache(M.Dept));
  auto c = Rows({{1, u"Sales"}, {2, u"Research"}});
  TCachedItem* r1 = cache->AllocCachedItemFromCursor(M.Dept, c.Get(), false);
  c->Next();
  TCachedItem* r2 = cache->AllocCachedItemFromCursor(M.Dept, c.Get(), false);
  EXPECT_NE(r1, r2);
  EXPECT_EQ(r1->AsEntity()->Attributes()->Items(1)->AsString(), u"Sales");
  EXPECT_EQ(r1->EntityState(), TEntityState::esNormal);

  // The same key again: the same item, its values read again only on
  // reload.
  auto again = Rows({{1, u"Marketing"}});
  EXPECT_EQ(cache->AllocCachedItemFromCursor(M.Dept, again.Get(), false), r1);
  EXPECT_EQ(r1->AsEntity()->Attributes()->Items(1)->AsString(), u"Sales");
  EXPECT_EQ(cache->AllocCachedItemFromCursor(M.Dept, again.Get(), true), r1);
  EXPECT_EQ(r1->AsEntity()->Attributes()->Items(1)->AsString(), u"Marketing");

  // A deleted and stored row is not found; loading its key makes a new item.
  r2->Delete();
  EXPECT_EQ(r2->UpdateState(), TUpdateState::usNone);
  EXPECT_EQ(Find(cache, M.Dept, 2), nullptr);
  auto back = Rows({{2, u"Research"}});
  TCachedItem* r2b = cache->AllocCachedItemFromCursor(M.Dept, back.Get(), false);
  EXPECT_NE(r2b, r2);
  EXPECT_EQ(Find(cache, M.Dept, 2), r2b);

  // A row whose key belongs to a new, unsaved item.
  r1->SetEntityState(TEntityState::esNew);
  EXPECT_EQ(MessageOf<EDataContextException>([&] { cache->AllocCachedItemFromCursor(M.Dept, again.Get(), false); }),
            u"Duplicated primary key value");
}

TEST_F(RowCacheTest, StoredNewRowsAreFiledByTheirKeysAndLinkedToTheirItems) {
  TFakeContext other(M.Model, &DB);
  TCustomCache* rows = DB.Cache(M.Dept);
  // 5 and -2^31+5 share a hash: the second is told from the first by its key.
  const int keys[] = {5, INT32_MIN + 5, 9};
  std::vector<TCachedItem*> stored;
  for (const int id : keys) {
    SCOPED_TRACE(id);
    TEntity* e = Ctx.Attach(M.Dept, id);
    e->Attributes()->Items(1)->SetAsString(Sys::Format(u"Dept %d", id));
    auto* item = static_cast<TCachedItem*>(e->CachedItem());
    item->Save(false);
    TCachedItem* row = item->Parent();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetChildByContext(&Ctx), item);
    EXPECT_EQ(other.Load(row)->Attributes()->Items(1)->AsString(), Sys::Format(u"Dept %d", id));
    stored.push_back(row);
  }
  for (std::size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(Find(rows, M.Dept, keys[i]), stored[i]) << keys[i];

  // A key a row item still holds names a row that is gone once the
  // database stored another under it: that row item is marked deleted and
  // the key names the stored row.
  auto c = Rows({{12, u"Loaded"}});
  TCachedItem* loaded = rows->AllocCachedItemFromCursor(M.Dept, c.Get(), false);
  TEntity* twin = Ctx.Attach(M.Dept, 12);
  EXPECT_EQ(MessageOf<Sys::EListError>([&] { twin->Save(false); }), u"(no error)");
  EXPECT_EQ(rows->Count(), 5);
  TCachedItem* stored12 = static_cast<TCachedItem*>(twin->CachedItem())->Parent();
  EXPECT_EQ(Find(rows, M.Dept, 12), stored12);
  EXPECT_NE(stored12, loaded);
  EXPECT_EQ(loaded->EntityState(), TEntityState::esDeleted);
  EXPECT_EQ(loaded->UpdateState(), TUpdateState::usNone);
}

TEST_F(RowCacheTest, TwoContextsShareRowItemsAndAClearReleasesOnlyChildlessRows) {
  TFakeContext other(M.Model, &DB);
  auto* rows = static_cast<TDBCache*>(DB.Cache(M.Dept));
  auto c = Rows({{1, u"Sales"}, {2, u"Research"}, {3, u"Operations"}});
  std::vector<TCachedItem*> r;
  for (; !c->Eof(); c->Next()) r.push_back(rows->AllocCachedItemFromCursor(M.Dept, c.Get(), false));

  TEntity* a1 = Ctx.Load(r[0]);
  TEntity* a2 = Ctx.Load(r[1]);
  TEntity* b1 = other.Load(r[0]);
  EXPECT_NE(a1, b1);
  EXPECT_EQ(Ctx.Load(r[0]), a1);
  EXPECT_EQ(a1->Attributes()->Items(1)->AsString(), u"Sales");
  EXPECT_EQ(r[0]->ChildCount(), 2);
  EXPECT_EQ(r[0]->GetChildByContext(&other)->Entity(), b1);
  EXPECT_EQ(static_cast<TCachedItem*>(a2->CachedItem())->Parent(), r[1]);

  // A saved change of one context reaches the shared row; the other
  // context sees it when it reloads.
  a1->Attributes()->Items(1)->SetAsString(u"Sales EU");
  a1->Save(false);
  EXPECT_EQ(r[0]->AsEntity()->Attributes()->Items(1)->AsString(), u"Sales EU");
  EXPECT_EQ(b1->Attributes()->Items(1)->AsString(), u"Sales");
  b1->Reload();
  EXPECT_EQ(b1->Attributes()->Items(1)->AsString(), u"Sales EU");
  EXPECT_EQ(DB.Log, (std::vector<String>{u"UPDATE Dept 1", u"REFRESH Dept 1"}));

  // Clearing the first context keeps row 1 (the other context's child) and
  // frees rows 2 and 3.
  Ctx.Cache(M.Dept)->Clear();
  EXPECT_EQ(Ctx.Cache(M.Dept)->Count(), 0);
  ASSERT_EQ(rows->Count(), 1);
  EXPECT_EQ(rows->Items(0), r[0]);
  EXPECT_EQ(Find(rows, M.Dept, 1), r[0]);
  EXPECT_EQ(Find(rows, M.Dept, 2), nullptr);
  EXPECT_EQ(r[0]->ChildCount(), 1);
  EXPECT_EQ(r[0]->GetChild(0)->Entity(), b1);
  EXPECT_EQ(r[0]->GetChildByContext(&other)->Entity(), b1);
  EXPECT_EQ(r[0]->GetChildByContext(&Ctx), nullptr);
  EXPECT_EQ(rows->TableSize(), 16);
  // A row cache cleared before its contexts leaves their items without a
  // parent, never with a freed one.
  rows->Clear();
  EXPECT_EQ(b1->CachedItem()->ParentEntity(), nullptr);
  b1->Attributes()->Items(1)->SetAsString(u"changed");
  b1->Cancel(false);
  EXPECT_EQ(b1->Attributes()->Items(1)->AsString(), u"changed");
  other.Cache(M.Dept)->Clear();
  EXPECT_EQ(rows->Count(), 0);
}

TEST_F(IdentityCacheTest, ACancelledRowOfAnUnsavedEntityIsNotFound) {
  TEntity* e = Ctx.Attach(M.Dept, 7);
  e->Cancel(false);
  EXPECT_EQ(e->EntityState(), TEntityState::esDeleted);
  EXPECT_EQ(Find(Ctx.Cache(M.Dept), M.Dept, 7), nullptr);
  EXPECT_NE(Ctx.Attach(M.Dept, 7), nullptr);
}

TEST_F(IdentityCacheTest, AKeyAwaitedFromTheInsertFollowsTheGenerators) {
  TCustomCache* cache = Ctx.Cache(M.Dept);
  auto* item = static_cast<TCachedItem*>(Ctx.Attach(M.Dept, 1)->CachedItem());
  EXPECT_FALSE(cache->AwaitsKeyOnInsert(item));
  auto* onInsert = Sys::Make<TTableMetaKeyGenerator>(M.Model, u"DeptGen", M.Dept->A(u"Id"), TGeneratorFires::gfOnInsert);
  EXPECT_TRUE(cache->AwaitsKeyOnInsert(item));
  Sys::Free(onInsert);
  EXPECT_FALSE(cache->AwaitsKeyOnInsert(item));
  Sys::Make<TTableMetaKeyGenerator>(M.Model, u"DeptGen", M.Dept->A(u"Id"), TGeneratorFires::gfOnCreate);
  EXPECT_FALSE(cache->AwaitsKeyOnInsert(item));
}

TEST_F(IdentityCacheTest, AnEntityIsFiledOnceAndFoundByItsLinkOnlyWhileFiled) {
  TCustomCache* cache = Ctx.Cache(M.Dept);
  TEntity* live = Ctx.Attach(M.Dept, 1);
  TEntity* gone = Ctx.Attach(M.Dept, 2);
  gone->Cancel(false);  // deleted and stored: no longer live, still filed
  for (TEntity* e : {live, gone}) {
    SCOPED_TRACE(IntOf(e, 0));
    auto* filed = static_cast<TCachedItem*>(e->CachedItem());
    EXPECT_EQ(cache->FindByPtr(e), filed);
    EXPECT_EQ(MessageOf<Sys::EListError>([&] { cache->Add(filed); }), u"List does not allow duplicates");
    // A second item taking over the entity's link is refused too.
    TCachedItem* other = cache->CreateCachedItem(M.Dept, nullptr);
    other->SetEntity(e);
    EXPECT_EQ(cache->FindByPtr(e), nullptr);  // linked, not filed
    EXPECT_EQ(MessageOf<Sys::EListError>([&] { cache->Add(other); }), u"List does not allow duplicates");
    other->SetEntity(nullptr);
    Sys::Free(other);
    filed->SetEntity(e);
    EXPECT_EQ(cache->FindByPtr(e), filed);
  }
  EXPECT_EQ(cache->Count(), 2);
  live->Detach();
  EXPECT_EQ(cache->FindByPtr(live), nullptr);
  EXPECT_EQ(MessageOf<Sys::EListError>([&] { cache->Remove(live); }), u"Index out of range");
  Sys::Free(live);
}
