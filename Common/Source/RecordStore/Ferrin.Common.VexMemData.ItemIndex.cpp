// The position index of the linked record store: chunked item references
// with a counted flag per item and layer, and lazily rebuilt Fenwick trees
// over the chunks.
#include "Ferrin.Common.VexMemData.ItemIndex.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "Ferrin.Common.VexMemData.Private.h"

namespace Ferrin::Detail::VexMemData {

// Keeps an ordered list of items cut into chunks, and turns positions and record numbers into
// items and back. Insert, Move, Remove and Reorder edit through Place and RemoveAt, which shift a
// chunk's slots and report to ItemsChanged and CountedChanged; these keep the totals and, while
// they are valid, the trees. A change to the chunk list only marks the trees stale, and
// EnsureTrees rebuilds them when a lookup next needs sums. Lookups take those sums through Prefix
// or FindChunk and finish inside one chunk. Const calls may also write the slot hint and the
// trees, so calls on one index must not overlap on several threads.
TItemIndex::TChunk::TChunk(int32_t Stride) {
  Flags = new uint8_t[static_cast<std::size_t>(MaxChunk) * static_cast<std::size_t>(Stride)]();
  // The destructor does not run when the constructor throws, so Flags has to be freed here.
  try {
    Counted = new int32_t[static_cast<std::size_t>(Stride)]();
  } catch (...) {
    delete[] Flags;
    throw;
  }
}

TItemIndex::TChunk::~TChunk() {
  delete[] Flags;
  delete[] Counted;
}

TItemIndex::~TItemIndex() { Clear(); }

void TItemIndex::Clear() noexcept {
  for (TChunk* c : FChunks) delete c;
  FChunks.clear();
  FItemTree.clear();
  for (auto& tree : FCountedTrees) tree.clear();
  // Empty trees are right for an empty chunk list; the first NewChunk marks them stale before
  // anything is added to them.
  FTreesValid = true;
  FCount = 0;
  std::fill(FCounted.begin(), FCounted.end(), 0);
}

// ------------------------------------------------------------------ layers

int32_t TItemIndex::AddLayer() {
  // A freed slot is reused as it is, because RemoveLayer has already zeroed its flags and counts.
  const auto free = std::find(FLayerUsed.begin(), FLayerUsed.end(), uint8_t{0});
  if (free != FLayerUsed.end()) {
    *free = 1;
    return static_cast<int32_t>(free - FLayerUsed.begin());
  }
  // Every slot is taken: each chunk's flags get one more slot per item.
  const int32_t stride = FStride + 1;
  const auto s = static_cast<std::size_t>(FStride), t = static_cast<std::size_t>(stride);
  // All new arrays are made before any chunk is touched, so a failed allocation leaves the index
  // as it was.
  std::vector<std::pair<uint8_t*, int32_t*>> grown;
  grown.reserve(FChunks.size());
  try {
    for (std::size_t k = 0; k < FChunks.size(); ++k) {
      // The empty pair goes in first, so that the handler finds the flags array even when the
      // allocation of the counts throws. The reserve above keeps this call from allocating.
      grown.emplace_back(nullptr, nullptr);
      grown.back().first = new uint8_t[static_cast<std::size_t>(MaxChunk) * t]();
      grown.back().second = new int32_t[t]();
    }
    FLayerUsed.push_back(1);
    FCounted.push_back(0);
    FCountedTrees.emplace_back();
  } catch (...) {
    for (auto& [flags, counted] : grown) {
      delete[] flags;
      delete[] counted;
    }
    FLayerUsed.resize(s);
    FCounted.resize(s);
    FCountedTrees.resize(s);
    throw;
  }
  // From here on nothing throws, so all chunks change to the new stride together.
  for (std::size_t k = 0; k < FChunks.size(); ++k) {
    TChunk* c = FChunks[k];
    // The layers in use keep their places; the new one follows them.
    std::memcpy(grown[k].first, c->Flags, static_cast<std::size_t>(MaxChunk) * s);
    std::memcpy(grown[k].second, c->Counted, s * sizeof(int32_t));
    delete[] c->Flags;
    delete[] c->Counted;
    c->Flags = grown[k].first;
    c->Counted = grown[k].second;
  }
  FStride = stride;
  // The new layer's tree is still an empty vector; marked stale, it is not indexed before
  // EnsureTrees has sized it.
  FTreesValid = false;
  return stride - 1;
}

void TItemIndex::RemoveLayer(int32_t Layer) noexcept {
  const auto l = static_cast<std::size_t>(Layer);
  // A negative number such as NoLayer becomes a huge unsigned value and is turned away by the
  // range test too.
  if (l >= FLayerUsed.size() || !FLayerUsed[l]) return;
  // Handed out again, the slot counts nothing.
  for (TChunk* c : FChunks) {
    std::memset(c->LayerFlags(Layer), 0, MaxChunk);
    c->Counted[l] = 0;
  }
  FCounted[l] = 0;
  FLayerUsed[l] = 0;
  FTreesValid = false;
}

// ------------------------------------------------------------------ chunks

int32_t TItemIndex::Slot(const TChunk* C, const TItemHeader* Item) const noexcept {
  // The hint is only a guess, tested against the chunk, so a stale one costs no more than the scan
  // below. Slot 0 serves a forward walk that has just crossed into the next chunk.
  for (const int32_t at : {FHintSlot, FHintSlot + 1, FHintSlot - 1, 0})
    if (at >= 0 && at < C->Size && C->Items[at] == Item) {
      Hint(Item, at);
      return at;
    }
  const auto* end = C->Items + C->Size;
  const auto* at = std::find(C->Items, end, Item);
  Check(at != end);
  const auto slot = static_cast<int32_t>(at - C->Items);
  Hint(Item, slot);
  return slot;
}

TItemIndex::TChunk* TItemIndex::NewChunk(int32_t Index) {
  auto* c = new TChunk(FStride);
  try {
    FChunks.insert(FChunks.begin() + Index, c);
  } catch (...) {
    delete c;
    throw;
  }
  // The chunks behind the new one have moved up by one, and the tree updates and neighbour lookups
  // rely on Index matching the place in FChunks.
  Renumber(Index);
  FTreesValid = false;
  return c;
}

void TItemIndex::DropChunk(TChunk* C) noexcept {
  // Read before the delete; afterwards it is the place of the chunk that moved down.
  const int32_t index = C->Index;
  FChunks.erase(FChunks.begin() + index);
  delete C;
  Renumber(index);
  FTreesValid = false;
}

void TItemIndex::Renumber(int32_t From) noexcept {
  for (std::size_t i = static_cast<std::size_t>(From); i < FChunks.size(); ++i)
    FChunks[i]->Index = static_cast<int32_t>(i);
}

void TItemIndex::ItemsChanged(const TChunk* C, int32_t Delta) noexcept {
  FCount += Delta;
  if (!FTreesValid) return;
  const auto m = static_cast<int32_t>(FChunks.size());
  // Trees count chunks from 1, hence Index + 1. Each step adds the lowest set bit to reach the
  // next node covering this chunk: with Index 2 and 8 chunks, nodes 3, 4 and 8 are changed.
  for (int32_t i = C->Index + 1; i <= m; i += i & -i) FItemTree[static_cast<std::size_t>(i)] += Delta;
}

// Adjusts the sums only; the caller writes the flag itself. The chunk's and the layer's totals are
// kept even while the trees are stale, since a rebuild reads the chunk's.
void TItemIndex::CountedChanged(TChunk* C, int32_t Layer, int32_t Delta) noexcept {
  const auto l = static_cast<std::size_t>(Layer);
  C->Counted[l] += Delta;
  FCounted[l] += Delta;
  if (!FTreesValid) return;
  std::vector<int32_t>& tree = FCountedTrees[l];
  const auto m = static_cast<int32_t>(FChunks.size());
  for (int32_t i = C->Index + 1; i <= m; i += i & -i) tree[static_cast<std::size_t>(i)] += Delta;
}

void TItemIndex::EnsureTrees() const {
  if (FTreesValid) return;
  const std::size_t m = FChunks.size();
  auto build = [&](std::vector<int32_t>& Tree, auto&& Units) {
    Tree.assign(m + 1, 0);
    for (std::size_t i = 1; i <= m; ++i) {
      Tree[i] += Units(FChunks[i - 1]);
      // Each node passes its finished sum to its parent, so a build takes one pass. The parent is
      // i plus its lowest set bit: 6 passes its sum to 8.
      const std::size_t j = i + (i & (~i + 1));
      if (j <= m) Tree[j] += Tree[i];
    }
  };
  build(FItemTree, [](const TChunk* c) { return c->Size; });
  for (std::size_t l = 0; l < FCountedTrees.size(); ++l)
    build(FCountedTrees[l], [l](const TChunk* c) { return c->Counted[l]; });
  // Set last: if an allocation above throws, the trees stay stale and the next lookup builds them
  // again.
  FTreesValid = true;
}

int32_t TItemIndex::Prefix(const std::vector<int32_t>& Tree, int32_t Chunks) noexcept {
  int32_t sum = 0;
  // Dropping the lowest set bit walks disjoint ranges: for 6 chunks it adds node 6 (chunks 5 and
  // 6) and node 4 (chunks 1 to 4).
  for (int32_t i = Chunks; i > 0; i -= i & -i) sum += Tree[static_cast<std::size_t>(i)];
  return sum;
}

// Walks down from the largest power of two, skipping every range whose sum is below what is left
// of K. With chunk sums 3, 5, 2 and K = 8 it skips the first chunk only, giving Before = 3 and
// index 1, where the unit is the fifth. The strict comparison also passes over chunks that sum to
// 0. K must lie in 1..total, or the result may be no valid chunk index.
int32_t TItemIndex::FindChunk(const std::vector<int32_t>& Tree, int32_t K, int32_t& Before) const noexcept {
  const auto m = static_cast<int32_t>(FChunks.size());
  int32_t step = 1;
  while (step * 2 <= m) step *= 2;
  int32_t pos = 0, rest = K;
  for (; step > 0; step /= 2)
    if (pos + step <= m && Tree[static_cast<std::size_t>(pos + step)] < rest) {
      pos += step;
      rest -= Tree[static_cast<std::size_t>(pos)];
    }
  Before = K - rest;
  return pos;
}

// C must have room for Count more items. The totals of the whole index stay as they are, since the
// items only change chunks; the trees are left to the caller, which adds or drops a chunk and so
// marks them stale.
void TItemIndex::TakeItems(TChunk* C, const TChunk* From, int32_t At, int32_t Count) const noexcept {
  const auto n = static_cast<std::size_t>(Count);
  std::memcpy(C->Items + C->Size, From->Items + At, sizeof(TItemHeader*) * n);
  for (int32_t i = 0; i < Count; ++i) SetLink(From->Items[At + i], C);
  for (int32_t l = 0; l < FStride; ++l) {
    const uint8_t* from = From->LayerFlags(l) + At;
    std::memcpy(C->LayerFlags(l) + C->Size, from, n);
    for (std::size_t i = 0; i < n; ++i) C->Counted[l] += from[i];
  }
  // Raised last, because the old Size is where the copies above begin.
  C->Size += Count;
}

void TItemIndex::Split(TChunk* C) {
  // The only step that can throw comes first, while C is still whole.
  TChunk* next = NewChunk(C->Index + 1);
  const int32_t keep = C->Size / 2;
  TakeItems(next, C, keep, C->Size - keep);
  C->Size = keep;
  // The new chunk started from zero, so its counts are exactly what C gave away.
  for (int32_t l = 0; l < FStride; ++l) C->Counted[l] -= next->Counted[l];
}

// Only a chunk of at most 64 items is folded, and only when the result holds at most 128: 60 and
// 68 merge, 60 and 69 do not. The result is at most half full, so the next inserts do not split it
// again. C itself may be deleted here, so callers must not use it afterwards.
void TItemIndex::MergeSmall(TChunk* C) noexcept {
  // Keeps the chunk count near Count / MaxChunk after many removals.
  if (C->Size > MaxChunk / 4) return;
  if (C->Index + 1 < static_cast<int32_t>(FChunks.size()) &&
      FChunks[static_cast<std::size_t>(C->Index + 1)]->Size + C->Size <= MaxChunk / 2) {
    // C takes its successor's items at its end.
    TChunk* next = FChunks[static_cast<std::size_t>(C->Index + 1)];
    TakeItems(C, next, 0, next->Size);
    DropChunk(next);
    return;
  }
  if (C->Index > 0 && FChunks[static_cast<std::size_t>(C->Index - 1)]->Size + C->Size <= MaxChunk / 2) {
    TakeItems(FChunks[static_cast<std::size_t>(C->Index - 1)], C, 0, C->Size);
    DropChunk(C);
  }
}

// ------------------------------------------------------------------- items

void TItemIndex::Place(TItemHeader* Item, TItemHeader* Before, const uint8_t* Flags) {
  TChunk* c;
  int32_t slot;
  if (!Before) {
    // A full last chunk is left full and a new one started, not split, so that a run of appends
    // fills its chunks completely.
    c = FChunks.empty() || FChunks.back()->Size == MaxChunk ? NewChunk(static_cast<int32_t>(FChunks.size()))
                                                            : FChunks.back();
    slot = c->Size;
  } else {
    // Before must be in the index, as its link is followed without a test.
    c = Link(Before);
    slot = Slot(c, Before);
    if (c->Size == MaxChunk) {
      Split(c);
      // Before may have gone to the new chunk. A full chunk of 256 keeps 128, so slot 200 becomes
      // slot 72 of the next chunk.
      if (slot >= c->Size) {
        slot -= c->Size;
        c = FChunks[static_cast<std::size_t>(c->Index + 1)];
      }
    }
  }
  // Placed behind the chunk's last item (an append), nothing moves up.
  const auto tail = static_cast<std::size_t>(c->Size - slot);
  if (tail > 0) std::memmove(c->Items + slot + 1, c->Items + slot, sizeof(TItemHeader*) * tail);
  c->Items[slot] = Item;
  // Every layer slot is shifted, even one not in use, so that the flags stay in line with Items.
  for (int32_t l = 0; l < FStride; ++l) {
    uint8_t* flags = c->LayerFlags(l) + slot;
    if (tail > 0) std::memmove(flags + 1, flags, tail);
    *flags = Flags ? Flags[l] : 0;
  }
  Hint(Item, slot);
  ++c->Size;
  SetLink(Item, c);
  ItemsChanged(c, 1);
  if (Flags)
    for (int32_t l = 0; l < FStride; ++l)
      if (Flags[l]) CountedChanged(c, l, 1);
}

void TItemIndex::Insert(TItemHeader* Item, TItemHeader* Before) { Place(Item, Before, nullptr); }

// Before must not be Item itself, whose link is already nil when Place looks for it.
void TItemIndex::Move(TItemHeader* Item, TItemHeader* Before) {
  TChunk* c = Link(Item);
  Check(c != nullptr);
  const int32_t slot = Slot(c, Item);
  // A sorted append moves every record it adds: the flags wait in a buffer
  // the index keeps, not in one made per move.
  FMovedFlags.resize(static_cast<std::size_t>(FStride));
  for (int32_t l = 0; l < FStride; ++l) FMovedFlags[static_cast<std::size_t>(l)] = c->LayerFlags(l)[slot];
  // This may merge or drop chunks, c among them. The flags are therefore saved first, and Place
  // finds the chunk of Before anew.
  RemoveAt(c, slot);
  Place(Item, Before, FMovedFlags.data());
}

void TItemIndex::Remove(TItemHeader* Item) {
  TChunk* c = Link(Item);
  Check(c != nullptr);
  RemoveAt(c, Slot(c, Item));
}

void TItemIndex::RemoveAt(TChunk* C, int32_t At) {
  // Kept because the shift below overwrites its slot, while its link still has to be cleared.
  TItemHeader* item = C->Items[At];
  // The chunk's last item (one a sorted append placed) leaves nothing to
  // move down.
  const auto tail = static_cast<std::size_t>(C->Size - At - 1);
  for (int32_t l = 0; l < FStride; ++l) {
    uint8_t* flags = C->LayerFlags(l) + At;
    // Counted off before the shift overwrites the flag.
    if (*flags) CountedChanged(C, l, -1);
    if (tail > 0) std::memmove(flags, flags + 1, tail);
  }
  if (tail > 0) std::memmove(C->Items + At, C->Items + At + 1, sizeof(TItemHeader*) * tail);
  --C->Size;
  SetLink(item, nullptr);
  // Must come before the chunk can be dropped, as it needs C and its Index.
  ItemsChanged(C, -1);
  if (C->Size == 0)
    DropChunk(C);
  else
    MergeSmall(C);
}

void TItemIndex::Reorder(const std::vector<TItemHeader*>& Items) {
  // Compares the number of items only; that each item occurs once is up to the caller.
  Check(static_cast<int32_t>(Items.size()) == FCount);
  const auto s = static_cast<std::size_t>(FStride);
  // Every item's flags in the old order; meanwhile its link holds its old
  // position instead of its chunk.
  std::vector<uint8_t> flags(Items.size() * s);
  std::size_t at = 0;
  for (const TChunk* c : FChunks)
    for (int32_t i = 0; i < c->Size; ++i, ++at) {
      // Laid out item by item, unlike in a chunk, because Place wants one item's flags side by
      // side.
      for (std::size_t l = 0; l < s; ++l) flags[at * s + l] = c->LayerFlags(static_cast<int32_t>(l))[i];
      std::memcpy(reinterpret_cast<uint8_t*>(c->Items[i]) + FLinkOffset, &at, sizeof at);
    }
  // The stride survives this, so the saved flags still fit. The counts start from zero and are
  // built up again by Place.
  Clear();
  for (TItemHeader* item : Items) {
    std::size_t from;
    std::memcpy(&from, reinterpret_cast<const uint8_t*>(item) + FLinkOffset, sizeof from);
    // With 2 layer slots, the flags of the item once at position 5 begin at byte 10. Appending
    // follows no other item's link, which matters while some still hold positions.
    Place(item, nullptr, flags.data() + from * s);
  }
}

bool TItemIndex::IsCounted(const TItemHeader* Item, int32_t Layer) const noexcept {
  const TChunk* c = Link(Item);
  return c && c->LayerFlags(Layer)[Slot(c, Item)] != 0;
}

void TItemIndex::SetCounted(TItemHeader* Item, int32_t Layer, bool Counted) {
  TChunk* c = Link(Item);
  Check(c != nullptr);
  uint8_t& flag = c->LayerFlags(Layer)[Slot(c, Item)];
  // Flags are exactly 0 or 1, since RecordNo and TakeItems add them up as numbers.
  const uint8_t value = Counted ? 1 : 0;
  // Without this, setting the same value twice would count the item twice.
  if (flag == value) return;
  flag = value;
  CountedChanged(c, Layer, Counted ? 1 : -1);
}

int32_t TItemIndex::RecordNo(const TItemHeader* Item, int32_t Layer) const {
  const TChunk* c = Link(Item);
  if (!c) return 0;
  const auto l = static_cast<std::size_t>(Layer);
  const int32_t slot = Slot(c, Item);
  const uint8_t* flags = c->LayerFlags(Layer);
  if (!flags[slot]) return 0;
  EnsureTrees();
  // The counted items in the chunks in front, plus one for the item itself. With 8 in front and an
  // item in slot 2 behind flags 1, 0 the result is 8 + 1 + 1 = 10.
  int32_t no = Prefix(FCountedTrees[l], c->Index) + 1;
  // A chunk whose items all count (no filter left any out) needs no scan.
  if (c->Counted[l] == c->Size) return no + slot;
  for (int32_t i = 0; i < slot; ++i) no += flags[i];
  return no;
}

TItemHeader* TItemIndex::ItemByRecordNo(int32_t RecNo, int32_t Layer) const {
  const auto l = static_cast<std::size_t>(Layer);
  // Also keeps the number within the range FindChunk needs.
  if (RecNo < 1 || RecNo > FCounted[l]) return nullptr;
  EnsureTrees();
  int32_t before;
  const TChunk* c = FChunks[static_cast<std::size_t>(FindChunk(FCountedTrees[l], RecNo, before))];
  int32_t rest = RecNo - before;
  // With every item counted, the rest-th counted item is simply the rest-th item.
  if (c->Counted[l] == c->Size) return c->Items[rest - 1];
  const uint8_t* flags = c->LayerFlags(Layer);
  for (int32_t i = 0; i < c->Size; ++i)
    if (flags[i] && --rest == 0) return c->Items[i];
  // Reached only if the chunk's count disagrees with its flags.
  Check(false);
  return nullptr;
}

int32_t TItemIndex::Position(const TItemHeader* Item) const {
  const TChunk* c = Link(Item);
  Check(c != nullptr);
  EnsureTrees();
  return Prefix(FItemTree, c->Index) + Slot(c, Item);
}

TItemHeader* TItemIndex::ItemAt(int32_t Position) const {
  if (Position < 0 || Position >= FCount) return nullptr;
  EnsureTrees();
  int32_t before;
  // FindChunk counts from 1, positions from 0. With chunk sizes 3 and 5, position 3 asks for unit
  // 4 and gets the second chunk with before = 3, so slot 0.
  const TChunk* c = FChunks[static_cast<std::size_t>(FindChunk(FItemTree, Position + 1, before))];
  return c->Items[Position - before];
}

}  // namespace Ferrin::Detail::VexMemData
