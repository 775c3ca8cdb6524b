// Identity caches: the items of one meta table in one context, filed in
// their item table (Ferrin.Cache.Table.h) by primary key or by the object's
// address, the row allocation from cursors, and the item lists, plain or
// kept sorted by a key.
#include "Ferrin.Cache.h"

#include <climits>

#include "Ferrin.Cache.Rows.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Dictionary.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.ObjectLoader.h"
#include "Ferrin.RttiUtils.h"
#include "Ferrin.Values.h"
#include "Sys.Format.h"

namespace Ferrin {

// ------------------------------------------------------------------ hashes

int32_t GetKeyHashCode(TCustomKey* Key) { return FoldKeyHash(static_cast<uint32_t>(Key->GetHashCode())); }

// -------------------------------------------------------------- item lists

TCustomCachedItemList::~TCustomCachedItemList() { Sys::Free(FSortKey); }

void TCustomCachedItemList::RaiseIndexOutOfRange() {
  throw Sys::EListError(Sys::String(Sys::Msg::SIndexOutOfRange));
}

void TCustomCachedItemList::Put(int Index, TCachedItem* Item) {
  if (Index < 0 || Index >= Count()) RaiseIndexOutOfRange();
  FItems[static_cast<std::size_t>(Index)] = Item;
}

int TCustomCachedItemList::IndexOf(const TCachedItem* Item) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i] == Item) return static_cast<int>(i);
  return -1;
}

void TCustomCachedItemList::AddSorted(TCachedItem* CachedItem) {
  WriteItemKey(CachedItem, FSortKey);
  bool found = false;
  const int index = FindIndex(FSortKey, found);
  FItems.insert(FItems.begin() + index, CachedItem);
}

void TCustomCachedItemList::Remove(TCachedItem* CachedItem) {
  if (!FSortKey) {
    if (const int i = IndexOf(CachedItem); i >= 0) FItems.erase(FItems.begin() + i);
    return;
  }
  WriteItemKey(CachedItem, FSortKey);
  // Binary search for one equal entry, then the run around it.
  int lo = 0, hi = Count() - 1, at = -1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int32_t c = CompareItemWithKey(FItems[static_cast<std::size_t>(mid)], FSortKey);
    if (c == 0) {
      at = mid;
      break;
    }
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  if (at < 0) return;
  int first = at, last = at;
  while (first > 0 && CompareItemWithKey(FItems[static_cast<std::size_t>(first - 1)], FSortKey) == 0) --first;
  while (last + 1 < Count() && CompareItemWithKey(FItems[static_cast<std::size_t>(last + 1)], FSortKey) == 0) ++last;
  for (int i = first; i <= last; ++i)
    if (FItems[static_cast<std::size_t>(i)] == CachedItem) {
      FItems.erase(FItems.begin() + i);
      return;
    }
}

int TCustomCachedItemList::FindIndex(TCustomKey* Key, bool& Found) {
  Found = false;
  const int n = Count();
  if (n == 0) return 0;
  auto cmp = [&](int i) { return CompareItemWithKey(FItems[static_cast<std::size_t>(i)], Key); };
  int32_t c = cmp(n - 1);
  if (c == 0) {
    Found = true;
    return n - 1;
  }
  if (c < 0) return n;
  if (n == 1) return 0;
  c = cmp(0);
  if (c == 0) {
    Found = true;
    return 0;
  }
  if (c > 0) return 0;
  int lo = 0, hi = n - 1, mid = 0;
  do {
    mid = (lo + hi) / 2;
    c = cmp(mid);
    if (c == 0) break;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  } while (hi >= lo);
  if (lo > mid) return mid + 1;
  if (hi < mid) return mid;
  Found = true;
  return mid;
}

int32_t TCustomCachedItemList::CompareItems(TCachedItem* A, TCachedItem* B) {
  WriteItemKey(B, FSortKey);
  return CompareItemWithKey(A, FSortKey);
}

void TCustomCachedItemList::Sort(TCustomKey* ASortKey) {
  Sys::Free(FSortKey);
  FSortKey = nullptr;
  if (!ASortKey) return;
  FSortKey = Sys::Make<TCustomKey>();
  FSortKey->Assign(ASortKey);
  if (Count() > 1) {
    // Quicksort with the middle element as pivot and a two-index partition.
    auto quick = [&](auto& self, int L, int R) -> void {
      while (L < R) {
        int i = L, j = R;
        TCachedItem* pivot = FItems[static_cast<std::size_t>((L + R) / 2)];
        while (i <= j) {
          while (CompareItems(FItems[static_cast<std::size_t>(i)], pivot) < 0) ++i;
          while (CompareItems(FItems[static_cast<std::size_t>(j)], pivot) > 0) --j;
          if (i <= j) {
            std::swap(FItems[static_cast<std::size_t>(i)], FItems[static_cast<std::size_t>(j)]);
            ++i;
            --j;
          }
        }
        if (L < j) self(self, L, j);
        L = i;
      }
    };
    quick(quick, 0, Count() - 1);
  }
  FSortKey->ClearValues();
}

void TCachedItemList::WriteItemKey(TCachedItem* Item, TCustomKey* Key) { Item->AsEntity()->ToKey(Key); }

int32_t TCachedItemList::CompareItemWithKey(TCachedItem* Item, TCustomKey* Key) {
  return Item->AsEntity()->Compare(Key);
}

// -------------------------------------------------------------- the cache

TCustomCache::TCustomCache(TCacheManager* ACacheManager, TMetaTable* AMetaTable)
    : FCacheManager(ACacheManager),
      FMetaTable(AMetaTable),
      FRootKind{this, AMetaTable->RootMetaType(), EmptyTextBits(AMetaTable->RootMetaType())},
      FCachedEntities(Sys::Make<TCachedItemList>(AMetaTable->RootMetaType())),
      FTable(FCachedEntities->List()) {
  FRootMapped = dynamic_cast<TMappedMetaType*>(AMetaTable->RootMetaType());
  if (FRootMapped && FRootMapped->MetaKey()) FCachedPrimaryKey = Sys::Make<TPrimaryKey>(FRootMapped);
  FNotifier = Sys::Make<TEntityNotifier>();
}

void TCustomCache::BeforeDestruction() {
  Clear();
  inherited::BeforeDestruction();
}

TCustomCache::~TCustomCache() {
  FreeAllItems();
  Sys::Free(FNotifier);
  Sys::Free(FCachedEntities);
  Sys::Free(FCachedPrimaryKey);
}

const TCachedItemKind* TCustomCache::OtherItemKind(TMetaType* AMetaType) {
  Sys::TLockGuard lock(FKindsLock);
  for (const TCachedItemKind& kind : FOtherKinds)
    if (kind.MetaType == AMetaType) return &kind;
  return &FOtherKinds.emplace_front(TCachedItemKind{this, AMetaType, EmptyTextBits(AMetaType)});
}

bool TCustomCache::IsMapped(TMetaType* AMetaType) const { return FCachedPrimaryKey && AsMapped(AMetaType); }

TMappedMetaType* TCustomCache::AsMapped(TMetaType* AMetaType) const {
  if (AMetaType && AMetaType == FRootMapped) return FRootMapped;
  return Sys::ClassAs<TMappedMetaType>(AMetaType);
}

TCustomCache* TCustomCache::GetParentCache() {
  // Every stored row asks (and its lookup takes two locks).
  if (TCustomCache* kept = FParentCache.load(std::memory_order_acquire)) return kept;
  ICacheContextPort* ctx = FCacheManager->Context();
  ICacheContextPort* parent = ctx ? ctx->GetParentContext() : nullptr;
  if (!parent) return nullptr;
  TCustomCache* found = parent->GetCacheManager()->GetCacheByIndex(FMetaTable->Index());
  FParentCache.store(found, std::memory_order_release);
  return found;
}

void TCustomCache::WriteKey(TCachedItem* Item) { Item->AsEntity()->ToKey(FCachedPrimaryKey); }

int32_t TCustomCache::CompareWithKey(TCachedItem* Item, TCustomKey* Key) {
  // Values in key order, without the meta-type check: derived types of the
  // table compare with the table's key. The storages are compared in place
  // (by the entity's own attribute's updater, as its wrapper would): a
  // lookup makes no wrappers and follows no more pointers than it must.
  TEntity* e = Item->AsEntity();
  TMetaAttributeList* own = e->MetaType()->MetaAttributes();
  TMetaAttributeList* attributes = Key->MetaAttributes();
  TFRValues* values = Key->Values();
  for (int i = 0; i < attributes->Count(); ++i) {
    const int index = attributes->Items(i)->Index();
    const TFRValue* value = values->GetValue(i);
    const int32_t c = own->Items(index)->ValueUpdater()->Compare(e->Attributes()->Storage(index), value->Storage(),
                                                                 value->Updater());
    if (c != 0) return c;
  }
  return 0;
}

bool TCustomCache::ExactKey(TCustomKey* Key, int32_t* Hash) const noexcept {
  TFRValues* values = Key->Values();
  if (values->Count() != 1 || !FCachedPrimaryKey ||
      Key->MetaAttributes()->Items(0) != FCachedPrimaryKey->MetaAttributes()->Items(0))
    return false;
  const TFRValue* value = values->GetValue(0);
  if (value->DataType() != DataTypes::Integer || !value->HasValue()) return false;
  const int32_t v = value->GetHashCode();  // the value itself
  if (v < 0 || v == INT32_MAX) return false;
  if (Hash) *Hash = FoldKeyHash(static_cast<uint32_t>(v));  // GetKeyHashCode's, the key's one value
  return true;
}

bool TCustomCache::HoldsKey(TCachedItem* Item, TCustomKey* Key) {
  if (!Item->IsLive()) return false;
  // An exact key matches an item marked exact under the same hash without
  // its entity being read: such a hit reads the slot and the item only.
  if (Item->KeyExact() && ExactKey(Key)) {
#ifndef NDEBUG
    SYS_ASSERT_MSG(CompareWithKey(Item, Key) == 0, u"An exactly filed item holds another key");
#endif
    return true;
  }
  if (CompareWithKey(Item, Key) != 0) return false;
  // The entity was just read and holds Key: when Key is exact, so is the
  // item's hash until it is filed anew or its key rewritten (which clear
  // the mark). Plain objects, whose members change unseen, are never
  // marked.
  if (Item->AsEntity()) Item->SetKeyExact(ExactKey(Key));
  return true;
}

TCachedItem* TCustomCache::FindKey(TCustomKey* Key, int32_t Hash) {
  return FTable.Find(Hash, [this, Key](TCachedItem* Filed) { return HoldsKey(Filed, Key); });
}

TItemTable::TProbe TCustomCache::ProbeKey(TCustomKey* Key, int32_t Hash) {
  return FTable.Probe(Hash, [this, Key](TCachedItem* Filed) { return HoldsKey(Filed, Key); });
}

void TCustomCache::AddByKey(TCachedItem* Item) {
  const int32_t h = GetKeyHashCode(FCachedPrimaryKey);
  const auto holds = [this](TCachedItem* Filed) { return HoldsKey(Filed, FCachedPrimaryKey); };
  TCachedItem* holder = FTable.TryAdd(Item, h, holds);
  if (!holder) return;
  if (holder == Item || holder->Entity() == Item->Entity() || !GiveWay(holder, Item, true))
    throw Sys::EListError(Sys::String(Sys::Msg::SDuplicateItem));
  FTable.Add(Item, h, holds);
}

// ------------------------------------------------------------ a key's row

bool TCustomCache::GiveWay(TCachedItem* Holder, TCachedItem* Item, bool AsRow) {
  // An element of a row: it gives way when its row is gone (its row item
  // is deleted: deleted by any context, found gone, or replaced), or when
  // Item holds the key as its own live row does (a copy of a row read or
  // stored, not a key written in memory), for the database holds that
  // row under the key now: the element's row lies under another key since
  // another context changed it. A new element, or an element of a row
  // the context still takes to be there, is a real duplicate.
  TCachedItem* row = Holder->Parent();
  if (!row || Holder->EntityState() == TEntityState::esNew) return false;
  const bool gone = row->EntityState() == TEntityState::esDeleted;
  if (!gone) {
    TCachedItem* itemRow = Item->Parent();
    if (!AsRow || !itemRow || itemRow == row || itemRow->EntityState() == TEntityState::esDeleted ||
        Item->EntityState() == TEntityState::esNew)
      return false;
  }
  // Off the key, filed by its entity's address as a new item awaiting its
  // key is: a look-up by the key finds Item only. A later read of its own
  // row files it under that row's key again (RefileRewritten).
  FTable.Rekey(Holder, GetPtrHashCode(Holder->Entity()), TItemMatch::None());
  Holder->SetKeyExact(false);
  if (gone) FGaveWay.push_back(Holder);
  return true;
}

bool TDBCache::GiveWay(TCachedItem* Holder, TCachedItem*, bool) {
  // A row item is filed by key only for a row the database holds: a row
  // just read (found by its key first, never filed twice) or a row whose
  // store the database took, an insert or a change of its key. The
  // database's uniqueness says the key names that row: the row of the
  // item that held the key is gone, and so is each context's element of
  // it (settled once the caller lets go of the locks, SettleGaveWay).
  Holder->NoteRowGone();
  FGaveWay.push_back(Holder);
  return true;
}

bool TCustomCache::SettleGaveWay() {
  std::vector<TCachedItem*> items;
  {
    Sys::TLockGuard lock(FLock);
    if (FGaveWay.empty()) return false;
    items.swap(FGaveWay);
  }
  for (TCachedItem* item : items) {
    if (Sys::ClassAs<TDBCache>(this)) {
      // The elements of the gone row in every context of the connection.
      std::vector<TCachedItem*> children;
      {
        Sys::TLockGuard lock(FLock);
        for (int i = 0, n = item->GetChildCount(); i < n; ++i) children.push_back(item->GetChild(i));
      }
      for (TCachedItem* child : children) child->SettleGone();
    } else {
      item->SettleGone();
    }
  }
  return true;
}

void TCustomCache::ForgetItem(const TCachedItem* Item) noexcept {
  if (!FGaveWay.empty()) std::erase(FGaveWay, Item);
  if (!FEmptyTexts.empty()) FEmptyTexts.erase(Item);
}

// ------------------------------------------------------- '' is not NULL

uint64_t TCustomCache::EmptyTextBit(TMetaAttribute* Attribute) {
  const int index = Attribute->Index();
  if (index < 0 || index >= 64) return 0;
  // The empty-as-null class of its data type: a text or byte array kept as
  // the bare value, which the nullable class is not.
  const DataTypeCode code = Attribute->DataType();
  const TValueUpdaterClass emptyAsNull = TValueUpdater::GetUpdater(code, true, false);
  if (Attribute->ValueUpdater() != emptyAsNull || emptyAsNull == TValueUpdater::GetUpdater(code, true, true)) return 0;
  return uint64_t{1} << index;
}

uint64_t TCustomCache::EmptyTextBits(TMetaType* AMetaType) {
  uint64_t bits = 0;
  if (TMetaAttributeList* attributes = AMetaType ? AMetaType->MetaAttributes() : nullptr)
    for (int i = 0; i < attributes->Count(); ++i) bits |= EmptyTextBit(attributes->Items(i));
  return bits;
}

uint64_t TCustomCache::EmptyTexts(const TCachedItem* Row) const {
  if (FEmptyTexts.empty()) return 0;
  const auto found = FEmptyTexts.find(Row);
  return found == FEmptyTexts.end() ? 0 : found->second;
}

void TCustomCache::SetEmptyTexts(const TCachedItem* Row, uint64_t Texts) {
  // Most rows hold no '' in such a column: they cost nothing here.
  if (Texts)
    FEmptyTexts[Row] = Texts;
  else if (!FEmptyTexts.empty())
    FEmptyTexts.erase(Row);
}

bool TCustomCache::AwaitsKeyOnInsert(TCachedItem* Item) const {
  if (!FCachedPrimaryKey || Item->EntityState() != TEntityState::esNew) return false;
  // The key's attributes are the cache's for its life, and their generators
  // change only with the shape: the shape is read before the search, so a
  // change meanwhile leaves the answer marked older and it is found again.
  const uint64_t shape = TMetaKeyGeneratorList::ShapeVersion();
  const uint64_t kept = FKeyAwaitsShape.load(std::memory_order_relaxed);
  if ((kept >> 1) == shape) return (kept & 1) != 0;
  bool awaits = false;
  TMetaAttributeList* keys = FCachedPrimaryKey->MetaAttributes();
  for (int i = 0; i < keys->Count() && !awaits; ++i)
    if (KeyGeneratorFires(keys->Items(i), TGeneratorFires::gfOnInsert))
      awaits = true;
  FKeyAwaitsShape.store((shape << 1) | (awaits ? 1u : 0u), std::memory_order_relaxed);
  return awaits;
}

void TCustomCache::Add(TCachedItem* CachedItem) {
  // Mapped items are filed by key; one that awaits its key from the insert
  // is filed by its entity's address instead, as an unmapped one is, so
  // that several can wait for one submit: reading its key back re-files it
  // by that key (Rehash), which is where a duplicate is refused.
  if (IsMapped(CachedItem->MetaType()) && !AwaitsKeyOnInsert(CachedItem)) {
    WriteKey(CachedItem);
    AddByKey(CachedItem);
  } else {
    FTable.Add(CachedItem, GetPtrHashCode(CachedItem->Entity()), TItemMatch::None());
  }
}

namespace {

bool SameAttributes(TMetaAttributeList* A, TMetaAttributeList* B) {
  if (A == B) return true;
  const int n = A->Count();
  if (n != B->Count()) return false;
  for (int i = 0; i < n; ++i)
    if (A->Items(i) != B->Items(i)) return false;
  return true;
}

}  // namespace

void TCustomCache::AddFromParent(TCachedItem* CachedItem) {
  // The parent's hash serves only while it is the hash of the values the
  // child holds: the row item was filed under the key read from its row,
  // its entity was read from the same cells and not written since, this
  // is its first child, and both caches key the type by the same
  // attributes (the hash depends on nothing else). Anything else hashes.
  TCachedItem* parent = CachedItem->Parent();
  TPrimaryKey* parentKey = parent ? parent->Cache()->FCachedPrimaryKey : nullptr;
  if (!parent || !parent->KeyHashOfRow() || !FCachedPrimaryKey || !parentKey ||
      parent->MetaType() != CachedItem->MetaType() || !IsMapped(CachedItem->MetaType()) ||
      AwaitsKeyOnInsert(CachedItem) ||
      !SameAttributes(FCachedPrimaryKey->MetaAttributes(), parentKey->MetaAttributes())) {
    Add(CachedItem);
    return;
  }
  // Only an item of the same hash can hold the same key: the child's key
  // is written and compared, as Add does, only when there is one.
  bool written = false;
  const auto holds = [&](TCachedItem* Filed) {
    if (!written) WriteKey(CachedItem);
    written = true;
    return HoldsKey(Filed, FCachedPrimaryKey);
  };
  TCachedItem* holder = FTable.TryAdd(CachedItem, parent->PrimaryKeyHashCode(), holds);
  if (!holder) return;
  if (holder->Entity() == CachedItem->Entity() || !GiveWay(holder, CachedItem, true))
    throw Sys::EListError(Sys::String(Sys::Msg::SDuplicateItem));
  FTable.Add(CachedItem, parent->PrimaryKeyHashCode(), holds);
}

void TCustomCache::Delete(int Index) {
  if (Index < 0 || Index >= Count()) throw Sys::EListError(Sys::String(Sys::Msg::SIndexOutOfRange));
  ForgetItem(FCachedEntities->Get(Index));
  FTable.Remove(FCachedEntities->Get(Index), Index);
}

void TCustomCache::Remove(const Sys::TObject* Ptr) {
  TCachedItem* item = FindByPtr(Ptr);
  if (!item) throw Sys::EListError(Sys::String(Sys::Msg::SIndexOutOfRange));
  ForgetItem(item);
  FTable.Remove(item);
}

bool TCustomCache::RekeyByKey(TCachedItem* CachedItem, bool AsRow) {
  WriteKey(CachedItem);
  const int32_t h = GetKeyHashCode(FCachedPrimaryKey);
  if (FTable.Rekey(CachedItem, h, [this](TCachedItem* Filed) { return HoldsKey(Filed, FCachedPrimaryKey); }))
    return true;
  // Filed under the key all the same; the other item holding it may give
  // way by the key's rule.
  TCachedItem* holder = FTable.Find(
      h, [&](TCachedItem* Filed) { return Filed != CachedItem && HoldsKey(Filed, FCachedPrimaryKey); });
  return !holder || GiveWay(holder, CachedItem, AsRow);
}

void TCustomCache::Rehash(TCachedItem* CachedItem, bool AsRow) {
  bool unique;
  if (IsMapped(CachedItem->MetaType()) && !AwaitsKeyOnInsert(CachedItem)) {
    unique = RekeyByKey(CachedItem, AsRow);
  } else {
    unique = FTable.Rekey(CachedItem, GetPtrHashCode(CachedItem->Entity()), TItemMatch::None());
  }
  if (!unique) throw Sys::EListError(Sys::String(Sys::Msg::SDuplicateItem));
}

void TCustomCache::RefileRewritten(TCachedItem* CachedItem) {
  // Its key was rewritten: a hit compares it again until it is found anew.
  CachedItem->SetKeyExact(false);
  // An item not yet filed (a new child copying its parent before Add) or
  // filed by its entity's address has nothing to move.
  if (CachedItem->PrimaryKeyHashCode() == -1 || !IsMapped(CachedItem->MetaType()) || AwaitsKeyOnInsert(CachedItem))
    return;
  Sys::TLockGuard lock(FLock);
  WriteKey(CachedItem);
  const int32_t h = GetKeyHashCode(FCachedPrimaryKey);
  // The same hash may come from another key (a negative one, a null).
  // Another item holding the key may give way by the key's rule; if it
  // does not, both stay filed under it.
  if (h != CachedItem->PrimaryKeyHashCode()) RekeyByKey(CachedItem, true);
}

void TCustomCache::FreeAllItems() noexcept {
  // Children go before parents only across caches; within one cache no
  // item is another's parent.
  FGaveWay.clear();
  FEmptyTexts.clear();
  for (TCachedItem* item : FTable.TakeAll()) Sys::Free(item);
}

void TCustomCache::Clear() {
  {
    Sys::TLockGuard lock(FLock);
    FreeAllItems();
  }
  if (TCustomCache* parent = GetParentCache()) parent->Release();
}

void TCustomCache::Release() {
  Sys::TLockGuard lock(FLock);
  for (TCachedItem* item : FTable.RemoveUnless([](TCachedItem* Item) { return Item->GetChildCount() > 0; })) {
    ForgetItem(item);
    Sys::Free(item);
  }
}

void TCustomCache::SetCapacity(int Capacity) {
  if (Capacity == TableSize()) return;
  if (Capacity < Count()) throw Sys::EListError(Sys::String(Sys::Msg::SListCapacityError));
  if (Capacity == 0) {
    Clear();
    return;
  }
  FTable.Resize(TItemTable::SizeFor(Capacity));
}

void TCustomCache::Reserve(int Capacity) { FTable.Reserve(Capacity); }

void ReserveRowsOfNewItems(TCachedItemList* List) {
  std::vector<std::pair<TCustomCache*, int>> added;  // a data context's cache, its new items
  // A submit lists a table's items together, so the cache is most often
  // the one before: only a change of cache searches the few gathered.
  TCustomCache* last = nullptr;
  std::size_t at = 0;
  for (TCachedItem* item : List->List()) {
    if (item->EntityState() != TEntityState::esNew) continue;
    if (TCustomCache* cache = item->Cache(); cache != last) {
      last = cache;
      at = 0;
      while (at < added.size() && added[at].first != cache) ++at;
      if (at == added.size()) added.emplace_back(cache, 0);
    }
    ++added[at].second;
  }
  for (const auto& [cache, count] : added)
    if (TCustomCache* rows = cache->ParentCache()) {
      Sys::TLockGuard lock(rows->CriticalSection());
      rows->Reserve(rows->Count() + count);
    }
}

TCachedItem* TCustomCache::FindByPrimaryKey(TCustomKey* PrimaryKey) {
  SYS_ASSERT_MSG(PrimaryKey->IsPrimary(), u"Key is not primary");
  return FindKey(PrimaryKey, GetKeyHashCode(PrimaryKey));
}

TCachedItem* TCustomCache::FindExact(TCustomKey* PrimaryKey) {
  int32_t hash;
  if (!ExactKey(PrimaryKey, &hash)) return nullptr;
  // The first live item of the key's hash: a marked one holds the key, as
  // its filed hash tells it. Any other (unmarked, or an inexact key of the
  // same hash ahead of it) is left to the general road, which compares;
  // matching the mark in the probe instead would walk past an unmarked
  // holder to the end of its run.
  TCachedItem* found = FTable.Find(hash, [](TCachedItem* Filed) { return Filed->IsLive(); });
  if (!found || !found->KeyExact()) return nullptr;
#ifndef NDEBUG
  SYS_ASSERT_MSG(CompareWithKey(found, PrimaryKey) == 0, u"An exactly filed item holds another key");
#endif
  return found;
}

TCachedItem* TCustomCache::GetByPrimaryKey(TCustomKey* PrimaryKey) {
  TCachedItem* item = FindByPrimaryKey(PrimaryKey);
  if (!item) throw EDataContextException(ClassType(), CacheMsg::SItemNotFound);
  return item;
}

TCachedItem* TCustomCache::FindByPtr(const Sys::TObject* Ptr) {
  // An entity knows its item; it counts only while filed in this cache.
  if (Sys::IsA(Ptr, TEntity::StaticClass())) {
    // The cache's own item behind the port, without a virtual call per lookup.
    auto* item = static_cast<TCachedItem*>(static_cast<const TEntity*>(Ptr)->CachedItem());
    if (item && item->Cache() == this && item->Entity() == Ptr && FTable.Filed(item)) return item;
  }
  return FTable.FindByEntity(Ptr);
}

TCachedItem* TCustomCache::GetByPtr(const Sys::TObject* Ptr) {
  TCachedItem* item = FindByPtr(Ptr);
  if (!item) throw EDataContextException(ClassType(), CacheMsg::SItemNotFound);
  return item;
}

TCachedItemList* TCustomCache::FullScanByKey(TCustomKey* Key, Sys::TSet<TEntityState> EntityStates,
                                             Sys::TSet<TUpdateState> UpdateStates) {
  auto* list = Sys::Make<TCachedItemList>(Key->MetaType());
  for (TCachedItem* item : FCachedEntities->List())
    if (EntityStates.Contains(item->EntityState()) && UpdateStates.Contains(item->UpdateState()) &&
        CompareWithKey(item, Key) == 0)
      list->Add(item);
  return list;
}

bool TCustomCache::IsAttached(Sys::TObject* AEntity) {
  if (auto* e = Sys::ClassAs<TEntity>(AEntity)) return e->CachedItem() != nullptr;
  return FindByPtr(AEntity) != nullptr;
}

TCachedItem* TCustomCache::GetCachedItem(Sys::TObject* AEntity) {
  auto* e = Sys::ClassAs<TEntity>(AEntity);
  if (!e) return FindByPtr(AEntity);
  ICachedItemPort* port = e->CachedItem();
  return port ? port->Item() : nullptr;
}

TCachedItem* TCustomCache::AllocCachedItemFromCursor(TMetaType*, IFRCursor*, bool) {
  throw Sys::EAbstractError(Sys::String(u"Abstract error"));
}

TCachedItem* TCustomCache::AllocCachedItemFromCursor(TMetaType*, TPrimaryKey*, IFRCursor*, bool) {
  throw Sys::EAbstractError(Sys::String(u"Abstract error"));
}

TCachedItem* TCustomCache::CreateCachedItemFromParent(TCachedItem* AParent) {
  TCachedItem* item = CreateCachedItem(AParent->MetaType(), AParent);
  try {
    item->SetEntity(CreateEntity(AParent->MetaType()));
    item->Alloc();
  } catch (...) {
    Sys::Free(item);
    throw;
  }
  return item;
}

namespace {

// The entity a row cache of the library's own makes for a stored row, made
// with the row's child's record copied in, as a load copies a row into a
// data context's entity: a child whose table has its type's layout of
// plain values (a design-time entity most often). Nil for any other child,
// which is loaded into an entity made empty.
TEntity* CopyOfChildEntity(TCustomCache* Cache, TCachedItem* AChild) {
  if (!Cache->Plans().Contains(TCachePlan::cpChildCopies)) return nullptr;
  TEntity* child = AChild->AsEntity();
  if (!child || child->MetaType() != AChild->MetaType()) return nullptr;
  const void* layout = TEntityAttributes::CopyLayout(AChild->MetaType());
  if (!layout || !child->Attributes()->HasLayout(layout)) return nullptr;
  return TBufferedEntity::MakeCopy<TDBEntity>(AChild->MetaType(), child->Attributes());
}

}  // namespace

TCachedItem* TCustomCache::CreateCachedItemFromChild(TCachedItem* AChild) {
  const Detail::TItemLock lock(this);
  return CreateCachedItemFromChild(AChild, lock.Connection(), lock.Cache());
}

TCachedItem* TCustomCache::CreateCachedItemFromChild(TCachedItem* AChild, const TConnectionHeld&,
                                                     const TCacheHeld& Held) {
  TCachedItem* item = CreateCachedItem(AChild->MetaType(), nullptr);
  bool held = false;
  try {
    if (TEntity* copy = CopyOfChildEntity(this, AChild)) {
      // This cache's own class made the item: it is this cache's, its
      // entity links back to it, and the locks held are the ones its
      // filing and linking would take again.
      item->LinkNewEntity(copy);
      item->SetEntityState(TEntityState::esNormal);
      AddCopiedRow(item);
      held = true;
    } else {
      item->SetEntity(CreateEntity(AChild->MetaType()));
      item->LoadFromChild(AChild);
      item->SetEntityState(TEntityState::esNormal);
      item->Alloc();
    }
  } catch (...) {
    Sys::Free(item);
    throw;
  }
  if (held)
    item->AddChild(AChild, Held);
  else
    item->AddChild(AChild);
  return item;
}

void TCustomCache::AddCopiedRow(TCachedItem* Item) {
  // Add's filing by key (the item is not new, so it awaits no key), with
  // the key's values copied straight from the storages, as WriteKey would
  // write them for an entity of the key's own type.
  TEntity* e = Item->AsEntity();
  if (!IsMapped(Item->MetaType()) || e->MetaType() != FCachedPrimaryKey->MetaType()) {
    Add(Item);
    return;
  }
  TMetaAttributeList* attributes = FCachedPrimaryKey->MetaAttributes();
  TFRValues* values = FCachedPrimaryKey->Values();
  TEntityAttributes* storages = e->Attributes();
  for (int i = 0, n = attributes->Count(); i < n; ++i) {
    TMetaAttribute* attribute = attributes->Items(i);
    TFRValue* value = values->GetValue(i);
    attribute->ValueUpdater()->Write(storages->Storage(attribute->Index()), value->Storage(), value->Updater());
  }
  AddByKey(Item);
}

void TCustomCache::NotifyEntityEvent(TCachedItem* Item, TEntityEvent Event) {
  // Every data context's item tells of its end; most caches have no
  // subscriber to tell.
  if (FNotifier->RecipientCount() > 0) FNotifier->Notify(Item, Event);
}

// ----------------------------------------------------------------- TDBCache

Sys::TObject* TDBCache::CreateNewEntity(TMetaType*) {
  SYS_ASSERT_MSG(false, u"A row cache makes no new entities");
  return nullptr;
}

TCachedItem* TDBCache::AllocCachedItemFromCursor(TMetaType* AMetaType, IFRCursor* ACursor, bool Reload) {
  FCachedPrimaryKey->LoadFrom(ACursor);
  return AllocItem(AMetaType, FCachedPrimaryKey, ACursor, Reload, true);
}

TCachedItem* TDBCache::AllocCachedItemFromCursor(TMetaType* AMetaType, TPrimaryKey* APrimaryKey, IFRCursor* ACursor,
                                                 bool Reload) {
  // The caller's key found the row by comparison in SQL, which may match
  // a value written otherwise (case, trailing blanks): the row is read whole.
  return AllocItem(AMetaType, APrimaryKey, ACursor, Reload, false);
}

TCachedItem* TDBCache::AllocItem(TMetaType* AMetaType, TPrimaryKey* APrimaryKey, IFRCursor* ACursor, bool Reload,
                                 bool KeyFromRow) {
  auto* mapped = Sys::ClassAs<TMappedMetaType>(AMetaType);
  if (!mapped) throw Sys::EInvalidCast(Sys::String(u"Invalid class typecast"));
  const int32_t h = GetKeyHashCode(APrimaryKey);
  const TItemTable::TProbe probe = ProbeKey(APrimaryKey, h);
  if (probe.Found) return FoundItem(probe.Found, ACursor, Reload);
  TMetaType* type = mapped->Inheritance() ? GetDerivedMetaType(mapped, ACursor) : mapped;
  TCachedItem* item = CreateCachedItem(type, nullptr);
  try {
    item->SetEntity(CreateEntity(type));
    // The items of this cache are row items, which read the cursor's row
    // into their entity's storages.
    static_cast<TCachedDBEntity*>(item)->LoadRow(ACursor, KeyFromRow ? APrimaryKey : nullptr);
    FTable.AddAbsent(item, h, probe);
  } catch (...) {
    Sys::Free(item);
    throw;
  }
  return item;
}

TCachedItem* TDBCache::FoundItem(TCachedItem* Item, IFRCursor* ACursor, bool Reload) {
  if (Item->EntityState() == TEntityState::esNew) throw EDataContextException(nullptr, CacheMsg::SDuplicatedKey);
  if (Reload) Item->LoadFromCursor(ACursor);
  return Item;
}

TCachePlans TDBCache::Plans() const { return {TCachePlan::cpRowReads, TCachePlan::cpChildCopies}; }

// ------------------------------------------------------------- TEntityCache

Sys::TObject* TEntityCache::CreateEntity(TMetaType* AMetaType) { return MakeEntity(AMetaType); }

TCachePlans TEntityCache::Plans() const { return {TCachePlan::cpRowCopies}; }

TEntity* TEntityCache::MakeEntity(TMetaType* AMetaType) {
  TEntityPlan plan;
  if (TEntityPlan::Make(this, AMetaType, plan)) return plan.NewEntity();
  if (!AsMapped(AMetaType))
    throw CreateFmt<EDataContextException>(ClassType(), CacheMsg::SNotMappedMetaType, AMetaType->ClassName());
  throw CreateFmt<EMetaDataException>(ClassType(), CacheMsg::SNoEntityClass, AMetaType->Name());
}

Sys::TObject* TEntityCache::CreateNewEntity(TMetaType* AMetaType) { return CreateEntity(AMetaType); }

TCachedItem* TEntityCache::CreateCachedItem(TMetaType* AMetaType, TCachedItem* AParent) {
  return Sys::Make<TCachedEntity>(this, AMetaType, AParent);
}

TCachedItem* TEntityCache::CreateCachedItemFromParent(TCachedItem* AParent) {
  TMetaType* type = AParent->MetaType();
  auto* item = Sys::Make<TCachedEntity>(this, type, AParent);
  try {
    item->LinkNewEntity(MakeEntity(type));
    item->AllocFromParent();
  } catch (...) {
    Sys::Free(item);
    throw;
  }
  return item;
}

// ----------------------------------------------------- TUnmappedEntityCache

Sys::TObject* TUnmappedEntityCache::CreateEntity(TMetaType* AMetaType) {
  if (!dynamic_cast<TUnmappedMetaType*>(AMetaType))
    throw CreateFmt<EDataContextException>(ClassType(), CacheMsg::SNotUnmappedMetaType, AMetaType->ClassName());
  return TBufferedEntity::Make<TUnmappedEntity>(AMetaType);
}

Sys::TObject* TUnmappedEntityCache::CreateNewEntity(TMetaType* AMetaType) { return CreateEntity(AMetaType); }

TCachedItem* TUnmappedEntityCache::CreateCachedItem(TMetaType* AMetaType, TCachedItem* AParent) {
  return Sys::Make<TCachedUnmappedEntity>(this, AMetaType, AParent);
}

TCachedItem* TUnmappedEntityCache::AllocCachedItemFromCursor(TMetaType* AMetaType, IFRCursor* ACursor, bool) {
  TCachedItem* item = CreateCachedItem(AMetaType, nullptr);
  try {
    item->SetEntity(CreateEntity(AMetaType));
    item->LoadFromCursor(ACursor);
    FTable.Add(item, GetPtrHashCode(item->Entity()), TItemMatch::None());
  } catch (...) {
    Sys::Free(item);
    throw;
  }
  return item;
}

// ------------------------------------------------------------- TObjectCache

namespace {

TMetaEntity* ObjectMetaEntity(TCustomCache* Cache, TCachedItem* Item) {
  auto* mapped = dynamic_cast<TMappedMetaType*>(Item->MetaType());
  if (!mapped)
    throw CreateFmt<EDataContextException>(Cache->ClassType(), CacheMsg::SNotMappedMetaType,
                                           Item->MetaType()->ClassName());
  if (!mapped->MetaEntity())
    throw CreateFmt<EDataContextException>(Cache->ClassType(), MetaDataMsg::SNoMetaEntity, Item->Entity()->ClassName());
  return mapped->MetaEntity();
}

}  // namespace

int32_t TObjectCache::CompareWithKey(TCachedItem* Item, TCustomKey* Key) {
  return TObjectLoader::Compare(ObjectMetaEntity(this, Item), Item->Entity(), Key);
}

void TObjectCache::WriteKey(TCachedItem* Item) {
  TObjectLoader::EntityToKey(ObjectMetaEntity(this, Item), Item->Entity(), FCachedPrimaryKey);
}

Sys::TObject* TObjectCache::CreateEntity(TMetaType* AMetaType) {
  auto* mapped = dynamic_cast<TMappedMetaType*>(AMetaType);
  if (!mapped)
    throw CreateFmt<EDataContextException>(ClassType(), CacheMsg::SNotMappedMetaType, AMetaType->ClassName());
  if (!mapped->MetaEntity())
    throw CreateFmt<EDataContextException>(ClassType(), MetaDataMsg::SNoMetaEntity,
                                           mapped->EntityClass() ? mapped->EntityClass()->ClassName() : AMetaType->Name());
  ICacheContextPort* context = FCacheManager->Context();
  return TCustomMetaEntityManager::CreateObject(mapped, context ? context->ContextObject() : nullptr);
}

Sys::TObject* TObjectCache::CreateNewEntity(TMetaType* AMetaType) { return CreateEntity(AMetaType); }

void TObjectCache::ReleaseMembers() {
  Sys::TLockGuard lock(CriticalSection());
  for (TCachedItem* item : FCachedEntities->List()) {
    auto* mapped = dynamic_cast<TMappedMetaType*>(item->MetaType());
    SYS_ASSERT_MSG(mapped, Sys::Format(CacheMsg::SNotMappedMetaType, item->MetaType()->ClassName()));
    TMetaEntity* entity = mapped->MetaEntity();
    Sys::TObject* object = item->Entity();
    if (!entity || !object) continue;
    for (TStrKeyDictionary* records : {entity->Collections(), entity->References()})
      for (int i = 0; i < records->Count(); ++i)
        TRttiUtils::InvokeInstancePropertyMethod(
            object, static_cast<TAssociationProperties*>(records->GetValue(i))->RttiMember(), {}, u"Release");
  }
}

void TObjectCache::Clear() {
  ReleaseMembers();
  TCustomCache::Clear();
}

TCachedItem* TObjectCache::CreateCachedItem(TMetaType* AMetaType, TCachedItem* AParent) {
  auto* mapped = dynamic_cast<TMappedMetaType*>(AMetaType);
  TMetaTypeInheritance* inheritance = mapped ? mapped->Inheritance() : nullptr;
  SYS_ASSERT_MSG(AMetaType->MetaTable() == FMetaTable ||
                     (inheritance && inheritance->RootMetaType()->MetaTable() == FMetaTable),
                 u"The meta type does not belong to the cache's table");
  return Sys::Make<TCachedObject>(this, AMetaType, AParent);
}

}  // namespace Ferrin
