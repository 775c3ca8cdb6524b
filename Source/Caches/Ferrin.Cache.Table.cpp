// The item table of an identity cache: filing, probing, growing and taking
// out, over the key table and the pointer table.
#include "Ferrin.Cache.Table.h"

#include <algorithm>
#include <climits>

#include "Ferrin.Cache.h"
#include "Sys.Exceptions.h"
#include "Sys.Object.h"

namespace Ferrin {

// The address is folded to 32 bits first, so that the high half of a 64-bit
// address counts too. Entities come from the allocator at a few fixed
// strides, so the shift-xor mix alone leaves the low bits (the ones the
// table mask keeps) poorly spread and linear probing builds long runs; a
// multiplicative finalizer spreads every address bit over the low bits.
int32_t GetPtrHashCode(const void* Ptr) noexcept {
  const uint64_t a64 = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Ptr));
  uint32_t p = static_cast<uint32_t>(a64 ^ (a64 >> 32));
  p ^= p >> 5;
  p ^= p << 5;
  p ^= p >> 16;
  p *= 0x85EBCA6Bu;
  p ^= p >> 13;
  p *= 0xC2B2AE35u;
  p ^= p >> 16;
  return static_cast<int32_t>(((p & 0x7FFFFFFFu) + 1) & 0x7FFFFFFFu);
}

static_assert(sizeof(uintptr_t) == 8, "a table slot packs hash bits into a 64-bit address");
static_assert(alignof(TCachedItem) >= 8, "a table slot keeps hash bits in an item address's low 3 bits");

// Inline: filing a row is on every load's path.
inline TItemTable::THashSlot TItemTable::THashSlot::Make(TCachedItem* Item, int32_t Hash) {
  const uint64_t address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Item));
  SYS_ASSERT_MSG((address & ~AddressMask) == 0, u"Cached item address does not fit a table slot");
  return THashSlot{address | Tag(Hash)};
}

bool TItemTable::LinkedToEntity(const TCachedItem* Item) noexcept {
  const TEntity* e = Item->AsEntity();
  return e && e->CachedItem() == static_cast<const ICachedItemPort*>(Item);
}

// ------------------------------------------------------------------ probing

// Inline here: filing and probing are on every row's path.
inline int32_t TItemTable::KeySlot(int32_t Hash, const void* Entity, TItemMatch Match) const {
  const std::size_t size = FKeys.size();
  if (size == 0) return INT32_MIN;
  const uint64_t tag = THashSlot::Tag(Hash);
  std::size_t i = static_cast<std::size_t>(Hash) & (size - 1);
  for (;;) {
    const THashSlot s = FKeys[i];
    if (!s.Bits) return ~static_cast<int32_t>(i);
    // Items whose hashes share the slot's bits are told apart by the full
    // hash before anything of theirs is compared.
    if (s.HasTag(tag)) {
      TCachedItem* item = s.Item();
      if (item->PrimaryKeyHashCode() == Hash && ((Entity && item->Entity() == Entity) || Match(item)))
        return static_cast<int32_t>(i);
    }
    i = (i + 1) & (size - 1);
  }
}

int32_t TItemTable::PtrSlot(const void* Ptr, int32_t Hash) const {
  const std::size_t size = FPtrs.size();
  if (size == 0) return INT32_MIN;
  const uint64_t tag = THashSlot::Tag(Hash);
  std::size_t i = static_cast<std::size_t>(Hash) & (size - 1);
  for (;;) {
    const THashSlot s = FPtrs[i];
    if (!s.Bits) return ~static_cast<int32_t>(i);
    if (s.HasTag(tag) && s.Item()->Entity() == Ptr) return static_cast<int32_t>(i);
    i = (i + 1) & (size - 1);
  }
}

int32_t TItemTable::ItemSlot(const TSlots& Table, const TCachedItem* Item, int32_t Hash) noexcept {
  const std::size_t size = Table.size();
  if (size == 0) return -1;
  std::size_t i = static_cast<std::size_t>(Hash) & (size - 1);
  for (;;) {
    const THashSlot s = Table[i];
    if (!s.Bits) return -1;
    if (s.Item() == Item) return static_cast<int32_t>(i);
    i = (i + 1) & (size - 1);
  }
}

TCachedItem* TItemTable::Find(int32_t Hash, TItemMatch Match) const {
  const int32_t slot = KeySlot(Hash, nullptr, Match);
  return slot >= 0 ? FKeys[static_cast<std::size_t>(slot)].Item() : nullptr;
}

TCachedItem* TItemTable::FindByEntity(const void* Entity) const {
  if (FPtrs.empty()) return nullptr;
  const int32_t slot = PtrSlot(Entity, GetPtrHashCode(Entity));
  return slot >= 0 ? FPtrs[static_cast<std::size_t>(slot)].Item() : nullptr;
}

bool TItemTable::Filed(const TCachedItem* Item) const noexcept {
  return ItemSlot(FKeys, Item, Item->PrimaryKeyHashCode()) >= 0;
}

// ------------------------------------------------------------------- filing

inline void TItemTable::File(TCachedItem* Item, int32_t Hash, int32_t KeySlot) {
  // An entity that links to its item finds it without a table; filing it
  // twice is refused by the key probe (same hash, same entity).
  const bool byPtr = !LinkedToEntity(Item);
  int32_t ptrHash = 0, p = -1;
  if (byPtr) {
    if (FPtrs.empty()) FPtrs.resize(FKeys.size());
    ptrHash = GetPtrHashCode(Item->Entity());
    p = PtrSlot(Item->Entity(), ptrHash);
    if (p >= 0) throw Sys::EListError(Sys::String(Sys::Msg::SDuplicateItem));
  }
  Item->SetPrimaryKeyHashCode(Hash);
  FItems.push_back(Item);
  FKeys[static_cast<std::size_t>(~KeySlot)] = THashSlot::Make(Item, Hash);
  if (byPtr) FPtrs[static_cast<std::size_t>(~p)] = THashSlot::Make(Item, ptrHash);
}

void TItemTable::Add(TCachedItem* Item, int32_t Hash, TItemMatch Same) {
  if (TryAdd(Item, Hash, Same)) throw Sys::EListError(Sys::String(Sys::Msg::SDuplicateItem));
}

TCachedItem* TItemTable::TryAdd(TCachedItem* Item, int32_t Hash, TItemMatch Same) {
  if (Count() >= FGrowThreshold) Grow();
  const int32_t slot = KeySlot(Hash, Item->Entity(), Same);
  if (slot >= 0) return FKeys[static_cast<std::size_t>(slot)].Item();
  File(Item, Hash, slot);
  return nullptr;
}

TItemTable::TProbe TItemTable::Probe(int32_t Hash, TItemMatch Match) {
  if (Count() >= FGrowThreshold) Grow();
  const int32_t slot = KeySlot(Hash, nullptr, Match);
  return {slot >= 0 ? FKeys[static_cast<std::size_t>(slot)].Item() : nullptr, slot};
}

void TItemTable::AddAbsent(TCachedItem* Item, int32_t Hash, const TProbe& Probe) {
#ifndef NDEBUG
  SYS_ASSERT_MSG(!Probe.Found && Probe.Slot < 0 && !FKeys[static_cast<std::size_t>(~Probe.Slot)].Bits,
                 u"A fast filing without a free probed slot");
#endif
  File(Item, Hash, Probe.Slot);
}

bool TItemTable::Rekey(TCachedItem* Item, int32_t Hash, TItemMatch Same) {
  const int32_t old = ItemSlot(FKeys, Item, Item->PrimaryKeyHashCode());
  if (old < 0) return true;  // not filed here
  TakeOut(FKeys, old, false);
  Item->SetPrimaryKeyHashCode(Hash);
  const int32_t slot = KeySlot(Hash, nullptr, Same);
  // Kept findable under its new hash even when another holds its key.
  const int32_t free = slot >= 0 ? KeySlot(Hash, nullptr, TItemMatch::None()) : slot;
  FKeys[static_cast<std::size_t>(~free)] = THashSlot::Make(Item, Hash);
  return slot < 0;
}

// ------------------------------------------------------------- taking out

void TItemTable::TakeOut(TSlots& Table, int32_t Slot, bool ByPtr) noexcept {
  const std::size_t mask = Table.size() - 1;
  Table[static_cast<std::size_t>(Slot)] = THashSlot();
  std::size_t i = (static_cast<std::size_t>(Slot) + 1) & mask;
  while (Table[i].Bits) {
    const THashSlot moved = Table[i];
    Table[i] = THashSlot();
    std::size_t j = Home(moved, mask, ByPtr);
    while (Table[j].Bits) j = (j + 1) & mask;
    Table[j] = moved;
    i = (i + 1) & mask;
  }
}

void TItemTable::TakeOutOfTables(TCachedItem* Item) {
  if (const int32_t k = ItemSlot(FKeys, Item, Item->PrimaryKeyHashCode()); k >= 0) TakeOut(FKeys, k, false);
  if (FPtrs.empty()) return;
  if (const int32_t p = ItemSlot(FPtrs, Item, GetPtrHashCode(Item->Entity())); p >= 0) TakeOut(FPtrs, p, true);
}

void TItemTable::Remove(TCachedItem* Item, int Index) {
  TakeOutOfTables(Item);
  auto at = Index >= 0 ? FItems.begin() + Index : std::find(FItems.begin(), FItems.end(), Item);
  if (at != FItems.end()) FItems.erase(at);
}

std::vector<TCachedItem*> TItemTable::RemoveUnless(TItemMatch Keep) {
  std::vector<TCachedItem*> kept, freed;
  for (TCachedItem* item : FItems) (Keep(item) ? kept : freed).push_back(item);
  if (freed.empty()) return freed;
  FItems = kept;
  // The resize files again whatever the tables still hold, so emptying the
  // freed items' slots is enough: the runs they break are rebuilt. The
  // slots are all found before any is emptied, which would cut the probes.
  std::vector<int32_t> keySlots, ptrSlots;
  keySlots.reserve(freed.size());
  for (TCachedItem* item : freed) {
    keySlots.push_back(ItemSlot(FKeys, item, item->PrimaryKeyHashCode()));
    if (!FPtrs.empty()) ptrSlots.push_back(ItemSlot(FPtrs, item, GetPtrHashCode(item->Entity())));
  }
  for (const int32_t k : keySlots)
    if (k >= 0) FKeys[static_cast<std::size_t>(k)] = THashSlot();
  for (const int32_t p : ptrSlots)
    if (p >= 0) FPtrs[static_cast<std::size_t>(p)] = THashSlot();
  int size = 16;
  while (size <= static_cast<int>(kept.size())) size *= 4;
  Resize(size);
  return freed;
}

std::vector<TCachedItem*> TItemTable::TakeAll() noexcept {
  std::vector<TCachedItem*> items;
  items.swap(FItems);
  FKeys.clear();
  FPtrs.clear();
  FGrowThreshold = 0;
  return items;
}

// ---------------------------------------------------------------- growing

std::size_t TItemTable::Home(THashSlot Slot, std::size_t Mask, bool ByPtr) noexcept {
  if (Mask < (std::size_t{1} << THashSlot::HashBits)) return Slot.LowHash() & Mask;
  const TCachedItem* item = Slot.Item();
  const int32_t hash = ByPtr ? GetPtrHashCode(item->Entity()) : item->PrimaryKeyHashCode();
  return static_cast<std::size_t>(hash) & Mask;
}

void TItemTable::Refile(TSlots& Table, const TSlots& Old, bool ByPtr) noexcept {
  const std::size_t mask = Table.size() - 1;
  for (const THashSlot s : Old) {
    if (!s.Bits) continue;
    std::size_t j = Home(s, mask, ByPtr);
    while (Table[j].Bits) j = (j + 1) & mask;
    Table[j] = s;
  }
}

void TItemTable::Grow() {
  Resize(FKeys.empty() ? 16 : 2 * Size());
  // The list takes room for as many items as the tables now hold before
  // they grow again: grown by doubling on its own it ran up to twice the
  // count, a quarter more than the tables allow.
  FItems.reserve(static_cast<std::size_t>(FGrowThreshold));
}

void TItemTable::Resize(int Size) {
  // The slots move over from the old tables as they are: up to
  // 2^HashBits slots the items are neither read nor written.
  TSlots keys(static_cast<std::size_t>(Size));
  keys.swap(FKeys);
  Refile(FKeys, keys, false);
  if (!FPtrs.empty()) {
    TSlots ptrs(static_cast<std::size_t>(Size));
    ptrs.swap(FPtrs);
    Refile(FPtrs, ptrs, true);
  }
  FGrowThreshold = ThresholdOf(Size);
}

int TItemTable::SizeFor(int Capacity) noexcept {
  int s = 4;
  while (s < Capacity) s *= 2;
  if (Capacity > ThresholdOf(s)) s *= 2;
  return s;
}

void TItemTable::Reserve(int Capacity) {
  if (Capacity <= FGrowThreshold) return;
  int s = FKeys.empty() ? 16 : Size();
  while (ThresholdOf(s) < Capacity) s *= 2;
  Resize(s);
  FItems.reserve(static_cast<std::size_t>(Capacity));
}

}  // namespace Ferrin
