// The position index of the linked record store (TVexMemData): its items in
// list order, so that the record number of an item, the item of a record
// number, the position of an item and the item at a position each cost
// O(log n) plus a scan of one chunk, and an insert or a removal anywhere
// costs the same, where renumbering the list would cost O(n).
//
// The items are cut into chunks of at most MaxChunk item references. Every
// view of the items (a store and each clone bound to it) counts the items it
// shows in a layer of its own: one flag per item and layer, counted when the
// item has a record number in that view. Fenwick trees over the chunks sum
// their items and each layer's counted items; they are rebuilt lazily after
// a chunk is split, merged or dropped. Every item finds its chunk through a
// link the store keeps behind the item's record, LinkOffset bytes from the
// item's start; an item outside the index has a nil link. Part of
// Ferrin.Common.VexMemData; include Ferrin.Common.VexMemData.Linked.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Ferrin.Common.VexMemData.Heap.h"

namespace Ferrin::Detail::VexMemData {

class TItemIndex {
 public:
  static constexpr int32_t MaxChunk = 256;

  TItemIndex() = default;
  ~TItemIndex();
  TItemIndex(const TItemIndex&) = delete;
  TItemIndex& operator=(const TItemIndex&) = delete;

  // Where an item keeps its chunk link, from the item's start.
  void SetLinkOffset(int32_t Offset) noexcept { FLinkOffset = Offset; }
  // An item that is not in the index yet (its link nil).
  void ResetLink(TItemHeader* Item) const noexcept { SetLink(Item, nullptr); }
  bool Contains(const TItemHeader* Item) const noexcept { return Link(Item) != nullptr; }

  // A new layer, counting no item yet; its number stays its own until it is
  // removed (then it may be handed out again).
  int32_t AddLayer();
  void RemoveLayer(int32_t Layer) noexcept;

  // Forgets every item (their links are not touched: rebuild or free them);
  // the layers stay, counting none.
  void Clear() noexcept;
  // Inserts Item in front of Before (at the end when Before is nil),
  // counted in no layer.
  void Insert(TItemHeader* Item, TItemHeader* Before);
  // Moves Item in front of Before (to the end when nil), keeping its flags.
  void Move(TItemHeader* Item, TItemHeader* Before);
  void Remove(TItemHeader* Item);
  // Puts the items into the order of Items, which holds each item of the
  // index once; every item keeps its flags.
  void Reorder(const std::vector<TItemHeader*>& Items);

  bool IsCounted(const TItemHeader* Item, int32_t Layer) const noexcept;
  void SetCounted(TItemHeader* Item, int32_t Layer, bool Counted);

  int32_t Count() const noexcept { return FCount; }
  int32_t CountedCount(int32_t Layer) const noexcept { return FCounted[static_cast<std::size_t>(Layer)]; }
  // 1 for the first item the layer counts; 0 for an item it does not count.
  int32_t RecordNo(const TItemHeader* Item, int32_t Layer) const;
  // Nil outside 1..CountedCount(Layer).
  TItemHeader* ItemByRecordNo(int32_t RecNo, int32_t Layer) const;
  // From 0, counted or not.
  int32_t Position(const TItemHeader* Item) const;
  // Nil outside 0..Count - 1.
  TItemHeader* ItemAt(int32_t Position) const;

  // Calls F(Item) for every item the layer counts, in list order.
  template <class F>
  void ForEachCounted(int32_t Layer, F&& Fn) const {
    for (const TChunk* c : FChunks) {
      const uint8_t* flags = c->LayerFlags(Layer);
      for (int32_t i = 0; i < c->Size; ++i)
        if (flags[i]) Fn(c->Items[i]);
    }
  }
  // Calls F(Item) for every item in list order.
  template <class F>
  void ForEach(F&& Fn) const {
    for (const TChunk* c : FChunks)
      for (int32_t i = 0; i < c->Size; ++i) Fn(c->Items[i]);
  }
  // Counts each item in Layer as Counted(Item, ParentCounted, Counted)
  // says, in list order: ParentCounted is the item's flag in Parent (True
  // when Parent is NoLayer), Counted its flag in Layer now. True when some
  // flag changed. The counts stay right for the items done when Counted
  // raises.
  static constexpr int32_t NoLayer = -1;
  template <class F>
  bool UpdateCounted(int32_t Layer, int32_t Parent, F&& Counted) {
    bool changed = false;
    for (TChunk* c : FChunks) {
      uint8_t* flags = c->LayerFlags(Layer);
      const uint8_t* parents = Parent == NoLayer ? nullptr : c->LayerFlags(Parent);
      for (int32_t i = 0; i < c->Size; ++i) {
        const uint8_t flag = Counted(c->Items[i], !parents || parents[i] != 0, flags[i] != 0) ? 1 : 0;
        if (flag == flags[i]) continue;
        flags[i] = flag;
        CountedChanged(c, Layer, flag ? 1 : -1);
        changed = true;
      }
    }
    return changed;
  }
  // The first position in [Lo, Hi) whose item fails Pred, given that Pred
  // holds for a prefix of the range: a binary search over the chunks' first
  // items, then within one chunk, so that it touches few chunks.
  template <class P>
  int32_t PartitionPoint(int32_t Lo, int32_t Hi, P&& Pred) const {
    if (Lo >= Hi) return Lo;
    EnsureTrees();
    int32_t beforeLo, beforeHi;
    const int32_t cLo = FindChunk(FItemTree, Lo + 1, beforeLo);
    const int32_t cHi = FindChunk(FItemTree, Hi, beforeHi);
    int32_t a = cLo + 1, b = cHi + 1;
    while (a < b) {
      const int32_t m = a + (b - a) / 2;
      if (Pred(FChunks[static_cast<std::size_t>(m)]->Items[0]))
        a = m + 1;
      else
        b = m;
    }
    const int32_t c = a - 1;
    const TChunk* chunk = FChunks[static_cast<std::size_t>(c)];
    const int32_t start = c == cLo ? beforeLo : (c == cHi ? beforeHi : Prefix(FItemTree, c));
    int32_t s = c == cLo ? Lo - beforeLo : 0;
    int32_t e = c == cHi ? Hi - beforeHi : chunk->Size;
    while (s < e) {
      const int32_t m = s + (e - s) / 2;
      if (Pred(chunk->Items[m]))
        s = m + 1;
      else
        e = m;
    }
    return start + s;
  }

 private:
  // A chunk's flags lie layer by layer, MaxChunk bytes for each layer slot
  // (FStride of them), so that a store without clones moves and reads one
  // run of bytes, as a layer alone would; Counted holds a count per layer
  // slot.
  struct TChunk {
    int32_t Index = 0;  // in FChunks
    int32_t Size = 0;   // items held
    TItemHeader* Items[MaxChunk];
    uint8_t* Flags = nullptr;
    int32_t* Counted = nullptr;
    uint8_t* LayerFlags(int32_t Layer) const noexcept { return Flags + static_cast<std::size_t>(Layer) * MaxChunk; }
    explicit TChunk(int32_t Stride);
    ~TChunk();
    TChunk(const TChunk&) = delete;
    TChunk& operator=(const TChunk&) = delete;
  };

  TChunk* Link(const TItemHeader* Item) const noexcept {
    TChunk* c;
    std::memcpy(&c, reinterpret_cast<const uint8_t*>(Item) + FLinkOffset, sizeof c);
    return c;
  }
  void SetLink(TItemHeader* Item, TChunk* C) const noexcept {
    std::memcpy(reinterpret_cast<uint8_t*>(Item) + FLinkOffset, &C, sizeof C);
  }
  // The slot of Item in its chunk C: the hint or a slot next to it when it
  // holds Item (stepping through the list asks for neighbours), else a scan
  // of the chunk.
  int32_t Slot(const TChunk* C, const TItemHeader* Item) const noexcept;
  void Hint(const TItemHeader* Item, int32_t Slot) const noexcept {
    FHintItem = Item;
    FHintSlot = Slot;
  }
  // A new empty chunk at Index of FChunks.
  TChunk* NewChunk(int32_t Index);
  void DropChunk(TChunk* C) noexcept;
  void Renumber(int32_t From) noexcept;
  // Moves the second half of C into a new chunk after it.
  void Split(TChunk* C);
  // Folds a small chunk into a small neighbour.
  void MergeSmall(TChunk* C) noexcept;
  // Removes the item in slot At of C.
  void RemoveAt(TChunk* C, int32_t At);
  // Appends Count items of From, from its slot At, with their flags at the
  // end of C, taking their links (From keeps them until it drops them).
  void TakeItems(TChunk* C, const TChunk* From, int32_t At, int32_t Count) const noexcept;
  // Item in front of Before (at the end when nil) with the flags at Flags,
  // one per layer slot (nil: counted in none).
  void Place(TItemHeader* Item, TItemHeader* Before, const uint8_t* Flags);
  void ItemsChanged(const TChunk* C, int32_t Delta) noexcept;
  void CountedChanged(TChunk* C, int32_t Layer, int32_t Delta) noexcept;
  void EnsureTrees() const;
  // The chunk holding the K-th unit (from 1) of Tree; Before gets the units
  // of the chunks in front of it.
  int32_t FindChunk(const std::vector<int32_t>& Tree, int32_t K, int32_t& Before) const noexcept;
  static int32_t Prefix(const std::vector<int32_t>& Tree, int32_t Chunks) noexcept;

  std::vector<TChunk*> FChunks;
  // Layer slots: the flags' layers in each chunk; which slots are in use.
  int32_t FStride = 1;
  std::vector<uint8_t> FLayerUsed = std::vector<uint8_t>(1, 0);
  // Fenwick trees over the chunks (from 1): items, and each layer slot's
  // counted items.
  mutable std::vector<int32_t> FItemTree;
  mutable std::vector<std::vector<int32_t>> FCountedTrees = std::vector<std::vector<int32_t>>(1);
  mutable bool FTreesValid = true;
  // The last item whose slot was found or set, and that slot: a write asks
  // for one item's slot several times in a row (placing, moving and
  // counting an appended record). Checked against the chunk before use, so
  // nothing that moves items needs to forget it.
  mutable const TItemHeader* FHintItem = nullptr;
  mutable int32_t FHintSlot = 0;
  int32_t FCount = 0;
  // The flags of the item Move carries, one per layer slot.
  std::vector<uint8_t> FMovedFlags;
  // Counted items of each layer slot.
  std::vector<int32_t> FCounted = std::vector<int32_t>(1, 0);
  int32_t FLinkOffset = 0;
};

}  // namespace Ferrin::Detail::VexMemData
