// The position index of the linked record store: chunked item references
// with counted flags and two lazily rebuilt Fenwick trees over the chunks.
#include "Ferrin.Common.VexMemData.ItemIndex.h"

#include <algorithm>

#include "Ferrin.Common.VexMemData.Private.h"

namespace Ferrin::Detail::VexMemData {

TItemIndex::~TItemIndex() { Clear(); }

void TItemIndex::Clear() noexcept {
  for (TChunk* c : FChunks) delete c;
  FChunks.clear();
  FItemTree.clear();
  FCountedTree.clear();
  FTreesValid = true;
  FCount = 0;
  FCounted = 0;
}

int32_t TItemIndex::Slot(const TChunk* C, const TItemHeader* Item) const noexcept {
  if (Item == FHintItem && FHintSlot < C->Size && C->Items[FHintSlot] == Item) return FHintSlot;
  const auto* end = C->Items + C->Size;
  const auto* at = std::find(C->Items, end, Item);
  Check(at != end);
  const auto slot = static_cast<int32_t>(at - C->Items);
  Hint(Item, slot);
  return slot;
}

TItemIndex::TChunk* TItemIndex::NewChunk(int32_t Index) {
  auto* c = new TChunk;
  try {
    FChunks.insert(FChunks.begin() + Index, c);
  } catch (...) {
    delete c;
    throw;
  }
  Renumber(Index);
  FTreesValid = false;
  return c;
}

void TItemIndex::DropChunk(TChunk* C) noexcept {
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

void TItemIndex::Changed(const TChunk* C, int32_t Items, int32_t Counted) noexcept {
  FCount += Items;
  FCounted += Counted;
  if (!FTreesValid) return;
  const auto m = static_cast<int32_t>(FChunks.size());
  for (int32_t i = C->Index + 1; i <= m; i += i & -i) {
    FItemTree[static_cast<std::size_t>(i)] += Items;
    FCountedTree[static_cast<std::size_t>(i)] += Counted;
  }
}

void TItemIndex::EnsureTrees() const {
  if (FTreesValid) return;
  const std::size_t m = FChunks.size();
  FItemTree.assign(m + 1, 0);
  FCountedTree.assign(m + 1, 0);
  for (std::size_t i = 1; i <= m; ++i) {
    FItemTree[i] += FChunks[i - 1]->Size;
    FCountedTree[i] += FChunks[i - 1]->Counted;
    const std::size_t j = i + (i & (~i + 1));
    if (j <= m) {
      FItemTree[j] += FItemTree[i];
      FCountedTree[j] += FCountedTree[i];
    }
  }
  FTreesValid = true;
}

int32_t TItemIndex::Prefix(const std::vector<int32_t>& Tree, int32_t Chunks) noexcept {
  int32_t sum = 0;
  for (int32_t i = Chunks; i > 0; i -= i & -i) sum += Tree[static_cast<std::size_t>(i)];
  return sum;
}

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

void TItemIndex::PushBack(TItemHeader* Item, bool Counted) {
  TChunk* c = FChunks.empty() || FChunks.back()->Size == MaxChunk
                  ? NewChunk(static_cast<int32_t>(FChunks.size()))
                  : FChunks.back();
  c->Items[c->Size] = Item;
  c->Flags[c->Size] = Counted ? 1 : 0;
  Hint(Item, c->Size);
  ++c->Size;
  c->Counted += Counted ? 1 : 0;
  SetLink(Item, c);
  Changed(c, 1, Counted ? 1 : 0);
}

void TItemIndex::Split(TChunk* C) {
  TChunk* next = NewChunk(C->Index + 1);
  const int32_t keep = C->Size / 2;
  next->Size = C->Size - keep;
  std::memcpy(next->Items, C->Items + keep, sizeof(TItemHeader*) * static_cast<std::size_t>(next->Size));
  std::memcpy(next->Flags, C->Flags + keep, static_cast<std::size_t>(next->Size));
  for (int32_t i = 0; i < next->Size; ++i) {
    next->Counted += next->Flags[i];
    SetLink(next->Items[i], next);
  }
  C->Size = keep;
  C->Counted -= next->Counted;
}

void TItemIndex::Insert(TItemHeader* Item, TItemHeader* Before, bool Counted) {
  if (!Before) {
    PushBack(Item, Counted);
    return;
  }
  TChunk* c = Link(Before);
  int32_t slot = Slot(c, Before);
  if (c->Size == MaxChunk) {
    Split(c);
    if (slot >= c->Size) {
      slot -= c->Size;
      c = FChunks[static_cast<std::size_t>(c->Index + 1)];
    }
  }
  const auto tail = static_cast<std::size_t>(c->Size - slot);
  std::memmove(c->Items + slot + 1, c->Items + slot, sizeof(TItemHeader*) * tail);
  std::memmove(c->Flags + slot + 1, c->Flags + slot, tail);
  c->Items[slot] = Item;
  c->Flags[slot] = Counted ? 1 : 0;
  Hint(Item, slot);
  ++c->Size;
  c->Counted += Counted ? 1 : 0;
  SetLink(Item, c);
  Changed(c, 1, Counted ? 1 : 0);
}

void TItemIndex::Remove(TItemHeader* Item) {
  TChunk* c = Link(Item);
  Check(c != nullptr);
  const int32_t slot = Slot(c, Item);
  const int32_t counted = c->Flags[slot];
  const auto tail = static_cast<std::size_t>(c->Size - slot - 1);
  std::memmove(c->Items + slot, c->Items + slot + 1, sizeof(TItemHeader*) * tail);
  std::memmove(c->Flags + slot, c->Flags + slot + 1, tail);
  --c->Size;
  c->Counted -= counted;
  SetLink(Item, nullptr);
  Changed(c, -1, -counted);
  if (c->Size == 0)
    DropChunk(c);
  else
    MergeSmall(c);
}

void TItemIndex::MergeSmall(TChunk* C) noexcept {
  // Keeps the chunk count near Count / MaxChunk after many removals.
  if (C->Size > MaxChunk / 4) return;
  TChunk* into = nullptr;
  if (C->Index + 1 < static_cast<int32_t>(FChunks.size()) &&
      FChunks[static_cast<std::size_t>(C->Index + 1)]->Size + C->Size <= MaxChunk / 2) {
    // C takes its successor's items at its end.
    TChunk* next = FChunks[static_cast<std::size_t>(C->Index + 1)];
    std::memcpy(C->Items + C->Size, next->Items, sizeof(TItemHeader*) * static_cast<std::size_t>(next->Size));
    std::memcpy(C->Flags + C->Size, next->Flags, static_cast<std::size_t>(next->Size));
    for (int32_t i = 0; i < next->Size; ++i) SetLink(next->Items[i], C);
    C->Size += next->Size;
    C->Counted += next->Counted;
    DropChunk(next);
    return;
  }
  if (C->Index > 0 && FChunks[static_cast<std::size_t>(C->Index - 1)]->Size + C->Size <= MaxChunk / 2)
    into = FChunks[static_cast<std::size_t>(C->Index - 1)];
  if (!into) return;
  std::memcpy(into->Items + into->Size, C->Items, sizeof(TItemHeader*) * static_cast<std::size_t>(C->Size));
  std::memcpy(into->Flags + into->Size, C->Flags, static_cast<std::size_t>(C->Size));
  for (int32_t i = 0; i < C->Size; ++i) SetLink(C->Items[i], into);
  into->Size += C->Size;
  into->Counted += C->Counted;
  DropChunk(C);
}

bool TItemIndex::IsCounted(const TItemHeader* Item) const noexcept {
  const TChunk* c = Link(Item);
  return c && c->Flags[Slot(c, Item)] != 0;
}

void TItemIndex::SetCounted(TItemHeader* Item, bool Counted) {
  TChunk* c = Link(Item);
  Check(c != nullptr);
  const int32_t slot = Slot(c, Item);
  const uint8_t flag = Counted ? 1 : 0;
  if (c->Flags[slot] == flag) return;
  c->Flags[slot] = flag;
  const int32_t delta = Counted ? 1 : -1;
  c->Counted += delta;
  Changed(c, 0, delta);
}

int32_t TItemIndex::RecordNo(const TItemHeader* Item) const {
  const TChunk* c = Link(Item);
  if (!c) return 0;
  const int32_t slot = Slot(c, Item);
  if (!c->Flags[slot]) return 0;
  EnsureTrees();
  int32_t no = Prefix(FCountedTree, c->Index) + 1;
  // A chunk whose items all count (no filter left any out) needs no scan.
  if (c->Counted == c->Size) return no + slot;
  for (int32_t i = 0; i < slot; ++i) no += c->Flags[i];
  return no;
}

TItemHeader* TItemIndex::ItemByRecordNo(int32_t RecNo) const {
  if (RecNo < 1 || RecNo > FCounted) return nullptr;
  EnsureTrees();
  int32_t before;
  const TChunk* c = FChunks[static_cast<std::size_t>(FindChunk(FCountedTree, RecNo, before))];
  int32_t rest = RecNo - before;
  if (c->Counted == c->Size) return c->Items[rest - 1];
  for (int32_t i = 0; i < c->Size; ++i)
    if (c->Flags[i] && --rest == 0) return c->Items[i];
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
  const TChunk* c = FChunks[static_cast<std::size_t>(FindChunk(FItemTree, Position + 1, before))];
  return c->Items[Position - before];
}

}  // namespace Ferrin::Detail::VexMemData
