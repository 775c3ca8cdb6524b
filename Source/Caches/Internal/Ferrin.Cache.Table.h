// The item table of an identity cache: the cache's items in filing order
// and two open-addressing hash tables over them with linear probing, one
// by the hash of each item's key and one by its entity's address (for the
// items whose entity does not link back to them). The table knows nothing
// of keys: its caller hands it the hash and, where keys must be compared,
// a test that tells whether a filed item of that hash is the entry sought.
//
// Filing has one checked entry (Add), which refuses a duplicate, and one
// fast entry (AddAbsent) for a caller that knows there is none. The caller
// holds the cache's lock around every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace Ferrin {

class TCachedItem;

// The hash under which a key's values are filed, in 0..2^31-1, from the
// hash of the values (KeyValuesHash in Ferrin.Keys.h): a slot is empty by
// its item's address, not its hash, so 0 is a hash like any other.
constexpr int32_t FoldKeyHash(uint32_t Hash) noexcept {
  return static_cast<int32_t>(((Hash & 0x7FFFFFFFu) + 1) & 0x7FFFFFFFu);
}

// The hash of an entity's address, in 0..2^31-1.
int32_t GetPtrHashCode(const void* Ptr) noexcept;

// Tells whether a filed item of the probed hash is the entry sought. A
// view of the caller's function object, which must outlive the call.
class TItemMatch {
 public:
  // Matches nothing: a probe that only looks for a free slot.
  constexpr TItemMatch() noexcept = default;
  static constexpr TItemMatch None() noexcept { return {}; }
  template <class F>
    requires(!std::is_same_v<F, TItemMatch> && std::is_invocable_r_v<bool, const F&, TCachedItem*>)
  TItemMatch(const F& Match) noexcept  // NOLINT: made from any callable
      : FCall([](const void* M, TCachedItem* Filed) -> bool { return (*static_cast<const F*>(M))(Filed); }),
        FMatch(&Match) {}
  bool operator()(TCachedItem* Filed) const { return FCall && FCall(FMatch, Filed); }

 private:
  bool (*FCall)(const void*, TCachedItem*) = nullptr;
  const void* FMatch = nullptr;
};

class TItemTable {
 public:
  // Items: the cache's list of its items, which the table appends to and
  // takes from; it outlives the table.
  explicit TItemTable(std::vector<TCachedItem*>& Items) noexcept : FItems(Items) {}
  TItemTable(const TItemTable&) = delete;
  TItemTable& operator=(const TItemTable&) = delete;

  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  // The table size (a power of two, 0 while empty) and the count at which
  // it grows.
  int Size() const noexcept { return static_cast<int>(FKeys.size()); }
  int GrowThreshold() const noexcept { return FGrowThreshold; }

  // A probe of the key table for Hash: the filed item that Match answers
  // true for, else the free slot where an item of Hash would go. Grows the
  // table first when it is full, so that the slot stays good for AddAbsent.
  struct TProbe {
    TCachedItem* Found;
    int32_t Slot;
  };
  TProbe Probe(int32_t Hash, TItemMatch Match);
  // The checked filing. Files Item (filed nowhere yet) under Hash, unless
  // a filed item of Hash is the same entry, which raises EListError "List
  // does not allow duplicates" and files nothing: an item of Item's
  // entity, or one that Same answers true for (a live item holding Item's
  // key). Grows the table first when it is full.
  void Add(TCachedItem* Item, int32_t Hash, TItemMatch Same);
  // Add that answers the filed item that is the same entry instead of
  // raising (and files nothing then); nil once Item is filed.
  TCachedItem* TryAdd(TCachedItem* Item, int32_t Hash, TItemMatch Same);
  // The fast filing: files Item under Hash at the free slot of Probe, which
  // found nothing. It assumes that the probe was of Hash and of Item's key,
  // under the same hold of the cache's lock, and that nothing was filed,
  // taken out or grown since; nothing is compared.
  void AddAbsent(TCachedItem* Item, int32_t Hash, const TProbe& Probe);
  // Files a filed Item again under Hash, in the key table only; answers
  // false when a filed item of Hash is the same entry by Same (Item is
  // filed all the same, so that it stays findable).
  bool Rekey(TCachedItem* Item, int32_t Hash, TItemMatch Same);

  // The filed item of Hash that Match answers true for, or nil.
  TCachedItem* Find(int32_t Hash, TItemMatch Match) const;
  // The item filed for the entity at Entity's address in the pointer
  // table, or nil.
  TCachedItem* FindByEntity(const void* Entity) const;
  // Whether Item is filed in the key table.
  bool Filed(const TCachedItem* Item) const noexcept;

  // Takes Item out of both tables and the list; Index: its place in the
  // list, or -1 to find it there.
  void Remove(TCachedItem* Item, int Index = -1);
  // Takes every item out that Keep answers false for and answers them in
  // list order; the table is then resized to fit the rest.
  std::vector<TCachedItem*> RemoveUnless(TItemMatch Keep);
  // Forgets every item (the caller frees them) and answers them.
  std::vector<TCachedItem*> TakeAll() noexcept;

  void Grow();
  // Files every item the tables hold into new tables of Size slots.
  void Resize(int Size);
  // Grows to hold Capacity items (the size repeated growth would reach);
  // never shrinks.
  void Reserve(int Capacity);
  // The size for Capacity items, doubled until they fit below the
  // threshold.
  static int SizeFor(int Capacity) noexcept;

  // The count at which tables of Size slots grow: four fifths full (always
  // short of full). A probe compares the hash bits in the slots and reads
  // only the items whose bits match, so a fuller table costs little time,
  // and the two tables are the largest part of a loaded row's memory
  // outside its items and entities.
  static constexpr int ThresholdOf(int Size) noexcept { return static_cast<int>(int64_t{Size} * 4 / 5); }

 private:
  // A table slot is one word: the item's address with the low HashBits bits
  // of its hash in the bits an address leaves clear (the top 16, unused by
  // user-space addresses on the 64-bit platforms we build for, and the low
  // 3 of an 8-byte aligned item). Probing compares those bits before it
  // reads an item, and a table of up to 2^HashBits slots files its slots
  // again from them alone; a larger one reads each item's full hash.
  struct THashSlot {
    static constexpr int HashBits = 19;
    static constexpr uint64_t AddressMask = 0x0000FFFFFFFFFFF8u;
    uint64_t Bits = 0;
    // The hash bits of a slot filed under Hash, placed as in Bits.
    static constexpr uint64_t Tag(int32_t Hash) noexcept {
      const uint64_t h = static_cast<uint32_t>(Hash);
      return (((h >> 3) & 0xFFFFu) << 48) | (h & 7u);
    }
    static THashSlot Make(TCachedItem* Item, int32_t Hash);
    TCachedItem* Item() const noexcept {
      return reinterpret_cast<TCachedItem*>(static_cast<uintptr_t>(Bits & AddressMask));
    }
    bool HasTag(uint64_t ATag) const noexcept { return (Bits & ~AddressMask) == ATag; }
    // The low HashBits bits of the hash it was filed under.
    uint32_t LowHash() const noexcept { return static_cast<uint32_t>(((Bits >> 48) << 3) | (Bits & 7u)); }
  };
  using TSlots = std::vector<THashSlot>;

  // The slot of the item of Hash that Match answers true for, else ~the
  // first free slot, or INT32_MIN for empty tables.
  int32_t KeySlot(int32_t Hash, const void* Entity, TItemMatch Match) const;
  int32_t PtrSlot(const void* Ptr, int32_t Hash) const;
  // Files Item into the list, the key table at the free slot ~KeySlot and,
  // when its entity does not link back to it, the pointer table.
  void File(TCachedItem* Item, int32_t Hash, int32_t KeySlot);
  // The slot of Item, probed from its hash, or -1.
  static int32_t ItemSlot(const TSlots& Table, const TCachedItem* Item, int32_t Hash) noexcept;
  // The home slot of a filed slot in a table of Mask + 1 slots; ByPtr for
  // the pointer table, whose hashes the items do not keep.
  static std::size_t Home(THashSlot Slot, std::size_t Mask, bool ByPtr) noexcept;
  // Files every slot of Old into the empty Table.
  static void Refile(TSlots& Table, const TSlots& Old, bool ByPtr) noexcept;
  // Empties Slot and re-files the run of occupied slots after it.
  static void TakeOut(TSlots& Table, int32_t Slot, bool ByPtr) noexcept;
  void TakeOutOfTables(TCachedItem* Item);
  // Whether the item is found through its entity's link rather than the
  // pointer table: an entity that links to this very item.
  static bool LinkedToEntity(const TCachedItem* Item) noexcept;

  std::vector<TCachedItem*>& FItems;
  TSlots FKeys;
  // Only items whose entity does not link back to them (plain objects) are
  // filed here; the table stays empty until the first such item, and then
  // has the key table's size.
  TSlots FPtrs;
  int FGrowThreshold = 0;
};

}  // namespace Ferrin
