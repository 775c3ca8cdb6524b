// The linked record store: its life cycle and clones, the item list and the
// cursor, visibility, record numbers, bookmarks, and writing, refreshing and
// deleting records with the cached-update log. Index field names, record
// comparison and sorting are in Ferrin.Common.VexMemData.LinkedSort.cpp.
#include "Ferrin.Common.VexMemData.Linked.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.Common.VexMemData.Blob.h"
#include "Ferrin.Common.VexMemData.Condition.h"
#include "Ferrin.Common.VexMemData.Private.h"
#include "Ferrin.Common.VexMemData.h"
#include "Sys.Exceptions.h"
#include "Sys.Variants.h"

namespace Ferrin {

using Detail::VexMemData::Check;
using Detail::VexMemData::TItemIndex;

namespace {

// The generations of items of every store of the process: the first store
// takes 2. Atomic, as stores of different data sets may live on different
// threads.
std::atomic<int32_t> GRefreshIteration{1};
// Serials stamped into items at allocation, unique in the process, so that
// a bookmark never takes an item that reused another item's memory.
std::atomic<uint64_t> GItemSerial{0};

// A filter value as a decision: Null and Empty keep nothing.
bool Truth(const Sys::Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty()) return false;
  return Value.AsBoolean();
}

}  // namespace

template <class F>
void TVexMemData::ForEachInTree(TVexMemData* Root, F&& Fn) {
  Fn(Root);
  if (Sys::TList* clones = Root->FClonedDataList)
    for (int i = 0; i < clones->Count(); ++i)
      if (auto* clone = dynamic_cast<TVexMemData*>(static_cast<TData*>(clones->Get(i)))) ForEachInTree(clone, Fn);
}

// ------------------------------------------------------------- life cycle

TVexMemData::~TVexMemData() {
  // Reached with structures still held only when construction failed.
  if (!Cloned()) FreeOwn();
}

void TVexMemData::FreeOwn() noexcept {
  FreeCalcBuffers();
  delete FIndexFields;
  delete FIndex;
  delete BlockMan;
  ForgetShared();
}

void TVexMemData::AfterConstruction() {
  inherited::AfterConstruction();
  InitData();
}

void TVexMemData::CreateStructures() {
  inherited::CreateStructures();
  FIndexFields = new TKSObjectList;
  FIndex = new TItemIndex;
  FLayer = FIndex->AddLayer();
  BlockMan = new TBlockManager;
  BlockMan->RecordSize = FRecordSize + ItemTrailerSize;
  FIndex->SetLinkOffset(static_cast<int32_t>(sizeof(TItemHeader)) + FRecordSize + 8);
  // Fresh structures hold no items (also when the old ones went to another
  // store through MoveData).
  FirstItem = LastItem = CurrentItem = nullptr;
  Cache = LastCacheItem = nullptr;
  FCalcRecBuf = FCalcRecBuf2 = nullptr;
}

void TVexMemData::FreeStructures() {
  if (Cloned()) {
    FreeCalcBuffers();
    ForgetShared();
  } else {
    FreeOwn();
  }
  inherited::FreeStructures();
}

void TVexMemData::ForgetShared() noexcept {
  FIndexFields = nullptr;
  FIndex = nullptr;
  FLayer = TItemIndex::NoLayer;
  BlockMan = nullptr;
  FRecordNoCache.clear();
  FCalcRecBuf = FCalcRecBuf2 = nullptr;
  FirstItem = LastItem = CurrentItem = nullptr;
  Cache = LastCacheItem = nullptr;
}

void TVexMemData::InitData() {
  inherited::InitData();
  FirstItem = LastItem = CurrentItem = nullptr;
  Cache = LastCacheItem = nullptr;
  FRowsFetched = 0;
  FOrderSaved = false;
  if (!Cloned()) {
    FRefreshIteration = ++GRefreshIteration;
    ClearRecNoCache();
    if (FIndex) FIndex->Clear();
  }
}

void TVexMemData::FreeData() {
  if (!Cloned() && BlockMan) {
    // Heap strings and heap bytes go with the heap's Clear, unless some were
    // too large for its blocks; other complex values go one by one.
    bool heap = false, other = false;
    for (int i = 0; i < FFields->Count(); ++i) {
      const TFieldDesc* f = FFields->Items(i);
      if (!f->IsComplex() || f->FieldDescKind() == TFieldDescKind::fdkCalculated) continue;
      (Detail::VexMemData::IsHeapCode(f->DataType()) ? heap : other) = true;
    }
    if (other || (heap && FStringHeap->SysGetMem()))
      for (TItemHeader* item = FirstItem; item; item = item->Next) ReleaseItemValues(item);
    while (Cache) {
      TCacheItem* entry = Cache;
      Cache = entry->Next;
      FreeCacheItem(entry);
    }
    LastCacheItem = nullptr;
    FStringHeap->Clear();
    FIndex->Clear();
    BlockMan->FreeAllBlocks();
  }
  InitData();
}

void TVexMemData::ReleaseItemValues(TItemHeader* Item) {
  FreeComplexFields(ItemRecord(Item), true);
  if (TItemHeader* rollback = Item->Rollback) FreeComplexFields(ItemRecord(rollback), true);
}

void TVexMemData::InitFields() {
  inherited::InitFields();
  FHasCalcFields = false;
  for (int i = 0; i < FFields->Count() && !FHasCalcFields; ++i)
    FHasCalcFields = FFields->Items(i)->FieldDescKind() == TFieldDescKind::fdkCalculated ||
                     FFields->Items(i)->FieldDescKind() == TFieldDescKind::fdkInternalCalc;
  if (!Cloned()) {
    BlockMan->RecordSize = FRecordSize + ItemTrailerSize;
    FIndex->SetLinkOffset(static_cast<int32_t>(sizeof(TItemHeader)) + FRecordSize + 8);
  }
  ParseIndexFieldNames();
}

void TVexMemData::ClearFields() {
  ClearIndexFields();
  inherited::ClearFields();
}

void TVexMemData::Reopen() {
  inherited::Reopen();
  ClearRecNoCache();
  if (!FilterText().IsEmpty()) FilterUpdated();
  if (IndexFieldCount() > 0) SortItems();
}

void TVexMemData::BindData(TData* Source) {
  inherited::BindData(Source);
  if (!Source) return;
  auto* source = static_cast<TVexMemData*>(Source);
  BlockMan = source->BlockMan;
  FIndex = source->FIndex;
  FirstItem = source->FirstItem;
  LastItem = source->LastItem;
  CurrentItem = nullptr;
  Cache = source->Cache;
  LastCacheItem = source->LastCacheItem;
  FIndexFields = source->FIndexFields;
  FIndexFieldNames = source->FIndexFieldNames;
  FOrderSaved = source->FOrderSaved;
  FRefreshIteration = source->FRefreshIteration;
  // The calculated work buffers are each store's own: a source that
  // changes its index frees its buffers, and a store allocates them on
  // first need.
  FCalcRecBuf = FCalcRecBuf2 = nullptr;
  FHasCalcFields = source->FHasCalcFields;
  FRowsFetched = source->FRowsFetched;
  // A layer of its own in the shared index, showing what its source shows
  // (it has no settings of its own yet); it opens before its first record.
  try {
    FLayer = FIndex->AddLayer();
  } catch (...) {
    UnbindData();
    throw;
  }
  FRecordNoCache.clear();
  DecideLayer(true);
  UpdateRecordCount();
  FBOF = true;
  FEOF = FRecordCount == 0;
  FActive = true;
}

void TVexMemData::UnbindData() {
  if (!Cloned()) return;
  FActive = false;
  FreeCalcBuffers();
  if (FIndex) FIndex->RemoveLayer(FLayer);
  ForgetShared();
  inherited::UnbindData();
  InitData();
}

void TVexMemData::SyncFromSource() {
  auto* source = static_cast<TVexMemData*>(FSourceData);
  TakeSharedList(*source);
  // The source's index columns may have changed: a key range of this view
  // was set on the old ones and ends (its store function goes; the data set
  // notices), and what the view shows is decided again.
  if (FIndexFieldNames != source->FIndexFieldNames) {
    FIndexFieldNames = source->FIndexFieldNames;
    if (FilterRangeFunc) {
      FilterRangeFunc = nullptr;
      DecideTree(true);
    }
  }
  FSortKeys.reset();
  // The count is this view's own; Bof and Eof go with its own cursor.
  UpdateRecordCount();
  SettleCursor();
  UpdateClonedData();
}

void TVexMemData::SyncFromClone(TData* Clone) {
  TakeSharedList(*static_cast<TVexMemData*>(Clone));
  UpdateRecordCount();
  SettleCursor();
}

void TVexMemData::TakeSharedList(const TVexMemData& Other) noexcept {
  FOrderSaved = Other.FOrderSaved;
  FirstItem = Other.FirstItem;
  LastItem = Other.LastItem;
  Cache = Other.Cache;
  LastCacheItem = Other.LastCacheItem;
}

void TVexMemData::SettleCursor() noexcept {
  if (CurrentItem) return;
  // Without a cursor item: a view showing nothing is at both ends, a view
  // no longer empty starts before its first record.
  if (FRecordCount == 0) {
    FBOF = FEOF = true;
  } else if (FBOF && FEOF) {
    FEOF = false;
  }
}

// ------------------------------------------------------------------ items

void TVexMemData::InitItem(TItemHeader* Item) {
  Item->Rollback = nullptr;
  Item->Status = TItemStatus::isUnmodified;
  Item->UpdateResult = TUpdateRecAction::urNone;
  Item->FilterResult = TItemFilterState::fsNotChecked;
  Item->Order = 0;
  Item->SavedOrder = 0;
}

TItemHeader* TVexMemData::NewItem() {
  TItemHeader* item = BlockMan->AllocItem();
  item->Prev = nullptr;
  item->Next = nullptr;
  InitItem(item);
  const uint64_t serial = ++GItemSerial;
  std::memcpy(static_cast<uint8_t*>(ItemRecord(item)) + FRecordSize, &serial, sizeof serial);
  FIndex->ResetLink(item);
  return item;
}

uint64_t TVexMemData::ItemSerial(const TItemHeader* Item) const noexcept {
  uint64_t serial;
  std::memcpy(&serial, reinterpret_cast<const uint8_t*>(Item) + sizeof(TItemHeader) + FRecordSize, sizeof serial);
  return serial;
}

bool TVexMemData::IsLiveItem(const TItemHeader* Item, uint64_t Serial) const noexcept {
  // The block check comes first: nothing of Item is read unless its memory
  // still belongs to this store's block manager.
  return Item && BlockMan && BlockMan->IsItemAddress(Item) && Item->Flag == ItemUsedFlag && FIndex->Contains(Item) &&
         ItemSerial(Item) == Serial;
}

int32_t TVexMemData::ItemRecordNo(const TItemHeader* Item) const { return Item ? FIndex->RecordNo(Item, FLayer) : 0; }

void TVexMemData::LinkBefore(TItemHeader* Item, TItemHeader* Before) noexcept {
  if (Before) {
    TItemHeader* prev = Before->Prev;
    Item->Prev = prev;
    Item->Next = Before;
    if (prev)
      prev->Next = Item;
    else
      FirstItem = Item;
    Before->Prev = Item;
  } else {
    Item->Prev = LastItem;
    Item->Next = nullptr;
    if (LastItem)
      LastItem->Next = Item;
    else
      FirstItem = Item;
    LastItem = Item;
  }
}

void TVexMemData::Unlink(TItemHeader* Item) noexcept {
  TItemHeader* prev = Item->Prev;
  TItemHeader* next = Item->Next;
  if (prev)
    prev->Next = next;
  else
    FirstItem = next;
  if (next)
    next->Prev = prev;
  else
    LastItem = prev;
  Item->Prev = nullptr;
  Item->Next = nullptr;
}

TItemHeader* TVexMemData::AppendItem() {
  TItemHeader* item = NewItem();
  try {
    FIndex->Insert(item, nullptr);
  } catch (...) {
    BlockMan->FreeItem(item);
    throw;
  }
  LinkBefore(item, nullptr);
  return item;
}

TItemHeader* TVexMemData::InsertItem() {
  if (GetEof()) return AppendItem();
  if (GetBof()) CurrentItem = FirstItem;
  TItemHeader* before = CurrentItem;
  TItemHeader* item = NewItem();
  try {
    FIndex->Insert(item, before);
  } catch (...) {
    BlockMan->FreeItem(item);
    throw;
  }
  LinkBefore(item, before);
  return item;
}

void TVexMemData::DeleteItem(TItemHeader* Item) {
  if (!Item) return;
  TItemHeader* next = Item->Next;
  TItemHeader* prev = Item->Prev;
  FIndex->Remove(Item);
  Unlink(Item);
  if (CurrentItem == Item) CurrentItem = next ? next : prev;
  // The other stores of the group leave the item as this one does.
  if (Cloned() || (FClonedDataList && FClonedDataList->Count() > 0)) {
    std::vector<TData*> group;
    CollectGroup(group);
    for (TData* store : group)
      if (auto* other = dynamic_cast<TVexMemData*>(store); other && other != this && other->CurrentItem == Item)
        other->CurrentItem = next ? next : prev;
  }
  if (!FirstItem) {
    CurrentItem = nullptr;
    FBOF = true;
    FEOF = true;
  }
  UpdateRecordCount();
  ReleaseItemValues(Item);
  if (TItemHeader* rollback = Item->Rollback) BlockMan->FreeItem(rollback);
  BlockMan->FreeItem(Item);
}

void TVexMemData::MoveBefore(TItemHeader* Item, TItemHeader* Before) {
  FIndex->Move(Item, Before);
  Unlink(Item);
  LinkBefore(Item, Before);
}

void TVexMemData::Recount(TItemHeader* Item) {
  // Every view of the group decides the record, each source before its
  // clones: a view shows it when its source does and its own settings keep
  // it. The other views take their counts when the change is published. A
  // store alone decides by its own settings, when it has any.
  bool counted = false;
  if (!Grouped()) {
    counted = !OwnSettings() || Keeps(Item, nullptr);
    FIndex->SetCounted(Item, FLayer, counted);
  } else {
    ForEachInTree(Owner(), [&](TVexMemData* store) {
      TVexMemData* source = store->SourceStore();
      const bool shown = (!source || FIndex->IsCounted(Item, source->FLayer)) && store->Keeps(Item, nullptr);
      FIndex->SetCounted(Item, store->FLayer, shown);
      if (store == this) counted = shown;
    });
  }
  Item->FilterResult = counted ? TItemFilterState::fsNotOmitted : TItemFilterState::fsOmitted;
  UpdateRecordCount();
}

void TVexMemData::UpdateRecordCount() noexcept {
  const bool wasEmpty = FRecordCount == 0;
  FRecordCount = FIndex->CountedCount(FLayer);
  if (wasEmpty && FRecordCount > 0 && !CurrentItem) {
    FBOF = true;
    FEOF = false;
  }
}

void TVexMemData::SetCursor(TItemHeader* Item) noexcept {
  CurrentItem = Item;
  if (Item) {
    FBOF = false;
    FEOF = false;
  }
}

std::vector<TItemHeader*> TVexMemData::ListItems() const {
  std::vector<TItemHeader*> items;
  items.reserve(static_cast<std::size_t>(FIndex->Count()));
  for (TItemHeader* item = FirstItem; item; item = item->Next) items.push_back(item);
  return items;
}

void TVexMemData::ReorderItems(TItemHeader* /*Item*/, TReorderMode Mode) {
  ClearRecNoCache();
  if (Mode == TReorderMode::rmFull) DecideTree(false);
  UpdateRecordCount();
  UpdateClonedData();
}

void TVexMemData::DecideTree(bool Afresh, std::vector<TVexMemData*>* Changed) {
  // This view first, then the views bound to it, each after its source; a
  // clone's own settings did not change, but what its source shows may have.
  ForEachInTree(this, [&](TVexMemData* store) {
    if (store->DecideLayer(Afresh || store != this) && Changed) Changed->push_back(store);
  });
}

bool TVexMemData::DecideLayer(bool Afresh) {
  // The order stands; every item is decided again in place, in one pass:
  // hidden where the source hides it, else by this view's own settings.
  // Without Afresh an item that waits for no decision keeps its flag. The
  // owner's pass, the first of a decision of the whole group, marks each
  // record decided.
  TVexMemData* source = SourceStore();
  const int32_t parent = source ? source->FLayer : TItemIndex::NoLayer;
  Detail::VexMemData::TFilterProgram program;
  const bool compiled = DirectFieldReads() && program.Compile(this, OwnFilterExpression());
  const bool own = OwnSettings();
  const bool programOnly = compiled && !FilterFunc && !FilterMDFunc && !FilterRangeFunc && !FRecordSearch;
  auto decide = [&](TItemHeader* item, bool shownBySource) {
    if (!shownBySource) return false;
    if (!own) return true;
    if (programOnly)
      return !(FCachedUpdates && !FFilterItemTypes.Contains(item->Status)) &&
             program.Test(static_cast<const uint8_t*>(ItemRecord(item)));
    return Keeps(item, compiled ? &program : nullptr);
  };
  return FIndex->UpdateCounted(FLayer, parent, [&](TItemHeader* item, bool shownBySource, bool counted) {
    if (!Afresh && item->FilterResult != TItemFilterState::fsNotChecked) return counted;
    const bool shown = decide(item, shownBySource);
    if (!source) item->FilterResult = shown ? TItemFilterState::fsNotOmitted : TItemFilterState::fsOmitted;
    return shown;
  });
}

// ------------------------------------------------------------- navigation

bool TVexMemData::GetEof() { return !CurrentItem && FEOF; }

bool TVexMemData::GetBof() { return !CurrentItem && FBOF; }

void TVexMemData::SetToBegin() {
  CurrentItem = nullptr;
  FBOF = true;
  if (FirstItem) FEOF = false;
}

void TVexMemData::SetToEnd() {
  CurrentItem = nullptr;
  FEOF = true;
  if (FirstItem) FBOF = false;
}

void TVexMemData::Step(void* RecBuf, bool Forward) {
  // Forward from Bof (or back from Eof) the walk starts at the list's end.
  bool& fromEnd = Forward ? FBOF : FEOF;
  if (Forward ? GetEof() : GetBof()) return;
  TItemHeader* item;
  if (!CurrentItem && fromEnd) {
    fromEnd = false;
    item = Forward ? FirstItem : LastItem;
  } else if (CurrentItem) {
    item = Forward ? CurrentItem->Next : CurrentItem->Prev;
  } else {
    item = Forward ? FirstItem : LastItem;
  }
  while (item && OmitRecord(item)) item = Forward ? item->Next : item->Prev;
  CurrentItem = item;
  if (!item) {
    (Forward ? FEOF : FBOF) = true;
    return;
  }
  if (RecBuf) std::memcpy(RecBuf, ItemRecord(item), static_cast<std::size_t>(FRecordSize));
}

void TVexMemData::GetNextRecord(void* RecBuf) { Step(RecBuf, true); }

void TVexMemData::GetPriorRecord(void* RecBuf) { Step(RecBuf, false); }

void TVexMemData::GetRecord(void* RecBuf) {
  if (GetBof() || GetEof()) return;
  if (!CurrentItem || OmitRecord(CurrentItem)) {
    GetNextRecord(RecBuf);
    return;
  }
  std::memcpy(RecBuf, ItemRecord(CurrentItem), static_cast<std::size_t>(FRecordSize));
}

void TVexMemData::GetCursorRecord(void* RecBuf) {
  if (!CurrentItem) {
    GetRecord(RecBuf);
    return;
  }
  std::memcpy(RecBuf, ItemRecord(CurrentItem), static_cast<std::size_t>(FRecordSize));
}

bool TVexMemData::SetToItem(TItemHeader* Item) {
  if (!Item || !BlockMan->IsItemAddress(Item) || Item->Flag != ItemUsedFlag || !FIndex->Contains(Item)) return false;
  SetCursor(Item);
  return true;
}

// ------------------------------------------------------------- visibility

bool TVexMemData::OmitRecord(TItemHeader* Item) {
  if (!Item) return true;
  // A decided record: this view's flag. A record waiting for its decision,
  // and every record while a search runs, is decided afresh (and the
  // decision not kept): hidden where the source hides it, else by this
  // view's own settings.
  if (!FRecordSearch && Item->FilterResult != TItemFilterState::fsNotChecked) return !FIndex->IsCounted(Item, FLayer);
  if (TVexMemData* source = SourceStore(); source && source->OmitRecord(Item)) return true;
  return !Keeps(Item, nullptr);
}

bool TVexMemData::OwnSettings() const noexcept {
  return FCachedUpdates || FilterFunc || FilterMDFunc || FilterRangeFunc || OwnFilterExpression();
}

TExpressionNode* TVexMemData::OwnFilterExpression() const noexcept {
  // A clone's filter condition is its source's, whose decisions it takes.
  return Cloned() ? nullptr : FilterExpression();
}

bool TVexMemData::Keeps(TItemHeader* Item, const Detail::VexMemData::TFilterProgram* Program) {
  bool omit = false;
  if (FCachedUpdates && !FFilterItemTypes.Contains(Item->Status)) {
    omit = true;
  } else {
    void* record = ItemRecord(Item);
    FExpressionRecBuf = record;
    TExpressionNode* expression = OwnFilterExpression();
    // A range compares the index columns: a computed one is read as the
    // sort reads it, from the values the event computes.
    if (FHasCalcFields && (FilterFunc || FilterMDFunc || (expression && expression->UseCalculatedFields) ||
                           (FilterRangeFunc && ComputedOrder()))) {
      CalcBuffer(FCalcRecBuf);
      if (OnGetCachedBuffer)
        OnGetCachedBuffer(FCalcRecBuf, record);
      else
        std::memcpy(FCalcRecBuf, record, static_cast<std::size_t>(FRecordSize));
      FExpressionRecBuf = FCalcRecBuf;
    }
    void* buf = FExpressionRecBuf;
    if (FilterFunc && !FilterFunc(buf))
      omit = true;
    else if (FilterMDFunc && !FilterMDFunc(buf))
      omit = true;
    else if (expression && !(Program ? Program->Test(static_cast<const uint8_t*>(buf)) : Truth(Eval(expression))))
      omit = true;
    if (!omit && FilterRangeFunc && !FilterRangeFunc(buf)) omit = true;
  }
  return !omit;
}

void TVexMemData::ClearItemsOmittedStatus() {
  FIndex->ForEach([](TItemHeader* item) { item->FilterResult = TItemFilterState::fsNotChecked; });
}

void TVexMemData::FilterUpdated() {
  // This view and the views bound to it decide every record again, in one
  // pass each. The records stay as they are, and so does what the sources
  // and the other views show. Of the views bound to this one only those
  // whose records the decisions changed are told (every one of them when a
  // decision fails part-way): deciding again what nothing changed (a
  // filtered Lookup) is a read, which leaves every other view's record, Bof
  // and Eof.
  ClearRecNoCache();
  auto settle = [&] {
    UpdateRecordCount();
    UpdateClonedData();
    FEOF = FRecordCount == 0;
  };
  std::vector<TVexMemData*> changed;
  try {
    DecideTree(true, &changed);
  } catch (...) {
    settle();
    try {
      TellTree(nullptr);
    } catch (...) {
    }
    throw;
  }
  settle();
  TellTree(&changed);
}

void TVexMemData::TellTree(const std::vector<TVexMemData*>* Only) {
  if (FChangeDepth > 0 || !FClonedDataList || FClonedDataList->Count() == 0) return;
  auto among = [](const std::vector<TVexMemData*>& stores, const TVexMemData* store) {
    return std::find(stores.begin(), stores.end(), store) != stores.end();
  };
  // A handler may close its data set (and so leave the tree): the tree is
  // taken again after each one, and each store is told once.
  std::vector<TVexMemData*> told{this};
  for (;;) {
    TVexMemData* next = nullptr;
    ForEachInTree(this, [&](TVexMemData* store) {
      if (!next && !among(told, store) && (!Only || among(*Only, store))) next = store;
    });
    if (!next) break;
    told.push_back(next);
    if (next->OnRecordsChanged) next->OnRecordsChanged();
  }
}

void TVexMemData::SetFilterItemTypes(TItemTypes Value) {
  const bool changed = !(Value == FFilterItemTypes);
  inherited::SetFilterItemTypes(Value);
  if (changed && FActive) FilterUpdated();
}

void* TVexMemData::CalcBuffer(void*& Buf) {
  if (!Buf) {
    const auto size = static_cast<std::size_t>(FRecordSize + FCalcRecordSize);
    Buf = Marshal::AllocHGlobal(size);
    std::memset(Buf, 0, size);
  }
  return Buf;
}

void TVexMemData::FreeCalcBuffers() noexcept {
  if (FCalcRecBuf) Marshal::FreeHGlobal(FCalcRecBuf);
  if (FCalcRecBuf2) Marshal::FreeHGlobal(FCalcRecBuf2);
  FCalcRecBuf = FCalcRecBuf2 = nullptr;
}

// ---------------------------------------------------------- record numbers

void TVexMemData::ClearTreeRecNoCaches() noexcept {
  FRecordNoCache.clear();
  if (FClonedDataList)
    for (int i = 0; i < FClonedDataList->Count(); ++i)
      if (auto* clone = dynamic_cast<TVexMemData*>(static_cast<TData*>(FClonedDataList->Get(i))))
        clone->ClearTreeRecNoCaches();
}

TVexMemData* TVexMemData::SourceStore() const noexcept { return dynamic_cast<TVexMemData*>(FSourceData); }

TVexMemData* TVexMemData::Owner() noexcept {
  TVexMemData* owner = this;
  while (TVexMemData* source = owner->SourceStore()) owner = source;
  return owner;
}

int32_t TVexMemData::GetRecordNo() { return CurrentItem ? FIndex->RecordNo(CurrentItem, FLayer) : 0; }

void TVexMemData::SetRecordNoImpl(int32_t Value) {
  if (!FirstItem || Value <= 0) return;
  if (!FRecordNoCache.empty()) {
    CurrentItem = GetCachedItem(Value);
    return;
  }
  // Without the cache the cursor stays where it is when no record has the
  // number.
  if (TItemHeader* item = FIndex->ItemByRecordNo(Value, FLayer)) SetCursor(item);
}

void TVexMemData::PrepareRecNoCache(int32_t& Count) {
  if (FRecordNoCache.empty()) {
    FRecordNoCache.reserve(static_cast<std::size_t>(FIndex->CountedCount(FLayer)));
    FIndex->ForEachCounted(FLayer, [this](TItemHeader* item) { FRecordNoCache.push_back(item); });
  }
  Count = static_cast<int32_t>(FRecordNoCache.size());
}


// -------------------------------------------------------------- bookmarks

void TVexMemData::GetBookmark(TRecBookmark* Bookmark) {
  Bookmark->RefreshIteration = FRefreshIteration;
  Bookmark->Item = CurrentItem;
  Bookmark->Order = CurrentItem ? FIndex->RecordNo(CurrentItem, FLayer) : -1;
  Bookmark->Serial = CurrentItem ? ItemSerial(CurrentItem) : 0;
}

void TVexMemData::SetToBookmark(TRecBookmark* Bookmark) {
  if (Bookmark && Bookmark->RefreshIteration == FRefreshIteration &&
      IsLiveItem(Bookmark->Item, Bookmark->Serial) && SetToItem(Bookmark->Item))
    return;
  // A deleted record's number names the record that moved up into its place;
  // the last record's names none, and the cursor goes to the record before
  // it, as a cursor standing on the deleted record moves. A data set whose
  // window left its store's cursor elsewhere comes back here when another
  // view deletes its active record.
  if (Bookmark && Bookmark->Item && Bookmark->Order > 0 && FirstItem && FRecordNoCache.empty() &&
      !FIndex->ItemByRecordNo(Bookmark->Order, FLayer)) {
    SetToEnd();
    Step(nullptr, false);
    return;
  }
  inherited::SetToBookmark(Bookmark);
}

bool TVexMemData::BookmarkValid(const TRecBookmark* Bookmark) {
  if (!Bookmark) return false;
  // Valid exactly when going to it finds the record: whatever hides it (a
  // filter, a master, a key range, its update status) makes it invalid.
  if (Bookmark->RefreshIteration == FRefreshIteration && IsLiveItem(Bookmark->Item, Bookmark->Serial))
    return !OmitRecord(Bookmark->Item);
  return Bookmark->Order != -1 && Bookmark->Order <= FRecordCount;
}

int TVexMemData::CompareBookmarks(const TRecBookmark* Bookmark1, const TRecBookmark* Bookmark2) {
  if (!Bookmark1 || !Bookmark2) return inherited::CompareBookmarks(Bookmark1, Bookmark2);
  if (Bookmark1->RefreshIteration == FRefreshIteration && Bookmark2->RefreshIteration == FRefreshIteration &&
      IsLiveItem(Bookmark1->Item, Bookmark1->Serial) && IsLiveItem(Bookmark2->Item, Bookmark2->Serial)) {
    if (Bookmark1->Item == Bookmark2->Item) return 0;
    const int32_t a = FIndex->RecordNo(Bookmark1->Item, FLayer), b = FIndex->RecordNo(Bookmark2->Item, FLayer);
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  return inherited::CompareBookmarks(Bookmark1, Bookmark2);
}

// ---------------------------------------------------------------- writing

void TVexMemData::PutRecord(void* RecBuf) {
  Check(CurrentItem != nullptr);
  ClearRecNoCache();
  CurrentItem->FilterResult = TItemFilterState::fsNotChecked;
  std::memcpy(ItemRecord(CurrentItem), RecBuf, static_cast<std::size_t>(FRecordSize));
}

void TVexMemData::AddRecord(void* RecBuf) {
  TSharedChange change(this);
  AddItemRecord(RecBuf, false);
}

void TVexMemData::AddItemRecord(void* RecBuf, bool Logged) {
  TItemHeader* item = InsertItem();
  SetCursor(item);
  PutRecord(RecBuf);
  if (FHasBlobFields)
    for (int i = 0; i < FFields->Count(); ++i) {
      TFieldDesc* f = FFields->Items(i);
      if (f->IsBlob() && f->FieldDescKind() != TFieldDescKind::fdkCalculated) GetBlob(f, RecBuf)->Commit();
    }
  if (IndexFieldCount() > 0) {
    // Compared with the item it went in front of; appended at the end it
    // only moves towards the front.
    TItemHeader* next = item->Next;
    MoveItemToSortPosition(next ? CompareRecords(RecBuf, ItemRecord(next)) : -1);
  }
  // The appended status and its log entry go together (InsertRecord): a
  // record added without logging stays unmodified, as a loaded one is.
  if (Logged) {
    item->Status = TItemStatus::isAppended;
    item->UpdateResult = TUpdateRecAction::urNone;
  }
  Recount(item);
  ReorderItems(item, TReorderMode::rmInserted);
}

void TVexMemData::InsertRecord(void* RecBuf) {
  TSharedChange change(this);
  if (!FCachedUpdates) DoAppend();
  const bool logged = FCachedUpdates && !FLocalUpdate;
  AddItemRecord(RecBuf, logged);
  if (logged) AddCacheItem(CurrentItem);
}

void TVexMemData::AppendRecord(void* RecBuf) {
  SetToEnd();
  InsertRecord(RecBuf);
}

void TVexMemData::UpdateRecord(void* RecBuf) {
  TSharedChange change(this);
  TItemHeader* item = CurrentItem;
  Check(item != nullptr);
  if (!FCachedUpdates) {
    DoUpdate();
  } else if (!FLocalUpdate) {
    if (item->Status == TItemStatus::isUnmodified) AddCacheItem(item);
    if (!(item->Status == TItemStatus::isAppended && item->UpdateResult != TUpdateRecAction::urApplied)) {
      item->Status = TItemStatus::isUpdated;
      void* record = ItemRecord(item);
      if (!item->Rollback) {
        TItemHeader* rollback = NewItem();
        void* saved = ItemRecord(rollback);
        std::memcpy(saved, record, static_cast<std::size_t>(FRecordSize));
        AddRefComplexFields(saved, false);
        item->Rollback = rollback;
      }
      // A blob the two records share and that holds the old content as its
      // rollback copy splits: the rollback record gets a blob of its own
      // with the old content, the item's blob drops its copy. They share
      // blobs after the rollback copy is taken and after an apply made the
      // applied values the old ones.
      if (FHasBlobFields) {
        void* saved = ItemRecord(item->Rollback);
        void* restore = nullptr;
        bool restoreSought = false;
        for (int i = 0; i < FFields->Count(); ++i) {
          TFieldDesc* f = FFields->Items(i);
          if (!f->IsBlob() || f->FieldDescKind() == TFieldDescKind::fdkCalculated) continue;
          auto* shared = static_cast<TBlob*>(ObjectAt(static_cast<uint8_t*>(saved) + f->DataOffset()));
          if (!shared || shared != ObjectAt(static_cast<uint8_t*>(record) + f->DataOffset()) ||
              !shared->CanRollback())
            continue;
          TBlob* old = shared->Clone(true);
          SetBlob(f, saved, old);
          // The old values from before an apply (the entry's Restore copy)
          // may share the blob too and take the split-off one as well. The
          // record and its rollback hold one reference each: only a blob
          // held more widely sends the search through the cache list.
          if (!restoreSought && shared->RefCount() > 2) {
            restoreSought = true;
            for (TCacheItem* entry = Cache; entry; entry = entry->Next)
              if (entry->Item == item) {
                if (entry->Restore) restore = ItemRecord(entry->Restore);
                break;
              }
          }
          if (restore && ObjectAt(static_cast<uint8_t*>(restore) + f->DataOffset()) == shared) {
            old->AddRef();
            SetBlob(f, restore, old);
            shared->Release();
          }
          shared->Commit();
          shared->Release();
        }
      }
    }
    item->UpdateResult = TUpdateRecAction::urNone;
  }
  FFilterUseRollBack = false;
  const int direction = IndexFieldCount() > 0 ? CompareRecords(RecBuf, ItemRecord(item)) : 0;
  PutRecord(RecBuf);
  if (direction != 0) MoveItemToSortPosition(direction);
  Recount(item);
  ReorderItems(item, TReorderMode::rmInserted);
}

void TVexMemData::PostRecord(void* RecBuf) {
  TSharedChange change(this);
  TFilterFunc filter = std::move(FilterFunc);
  FilterFunc = nullptr;
  try {
    inherited::PostRecord(RecBuf);
  } catch (...) {
    FilterFunc = std::move(filter);
    throw;
  }
  FilterFunc = std::move(filter);
  if (FilterFunc && CurrentItem) {
    CurrentItem->FilterResult = TItemFilterState::fsNotChecked;
    Recount(CurrentItem);
    ClearRecNoCache();
  }
}

void TVexMemData::RefreshRecord(void* RecBuf) {
  TSharedChange change(this);
  TItemHeader* item = CurrentItem;
  Check(item != nullptr);
  RemoveCacheItem(item);
  item->Status = TItemStatus::isUnmodified;
  item->UpdateResult = TUpdateRecAction::urNone;
  PutRecord(RecBuf);
  // Its status may have hidden it: it counts by what it shows now.
  Recount(item);
}

TItemHeader* TVexMemData::ShownNeighbour(TItemHeader* Item, bool Forward) {
  TItemHeader* item = Forward ? Item->Next : Item->Prev;
  while (item && OmitRecord(item)) item = Forward ? item->Next : item->Prev;
  return item;
}

void TVexMemData::DeleteRecord() {
  TSharedChange change(this);
  TItemHeader* item = CurrentItem;
  Check(item != nullptr);
  if (item == LastItem) Fetch(false);
  // The cursor goes on from the record's place in the order shown: to the
  // record that followed it there, else the one before it. Taken before the
  // delete, which may move the item (a cached delete gives an updated record
  // its old values back, and so its old place) or leave it shown as deleted.
  TItemHeader* next = ShownNeighbour(item, true);
  TItemHeader* goOn = next ? next : ShownNeighbour(item, false);
  auto goOnFrom = [&] {
    if (goOn) SetCursor(goOn);
  };
  if (!FCachedUpdates) {
    PrepareRecordChange(ItemRecord(item), false);
    DoDelete();
    RemoveRecord();
    goOnFrom();
    return;
  }
  if (FLocalUpdate) {
    RemoveRecord();
    goOnFrom();
    return;
  }
  switch (item->Status) {
    case TItemStatus::isDeleted:
      // Already deleted (shown by its status): no record changes.
      goOnFrom();
      return;
    case TItemStatus::isUnmodified: AddCacheItem(item); break;
    case TItemStatus::isUpdated: RestoreFromRollback(item); break;
    case TItemStatus::isAppended:
      if (item->UpdateResult == TUpdateRecAction::urApplied) break;
      RemoveCacheItem(item);
      DeleteItem(item);
      item = nullptr;
      break;
  }
  if (item) {
    item->Status = TItemStatus::isDeleted;
    item->UpdateResult = TUpdateRecAction::urNone;
    item->FilterResult = TItemFilterState::fsNotChecked;
    // Shown as deleted it still counts.
    Recount(item);
    // With no other record shown the cursor stays on it (shown as deleted,
    // or hidden with nothing left to show).
    CurrentItem = item;
  }
  goOnFrom();
  ReorderItems(CurrentItem, TReorderMode::rmRemoved);
}

void TVexMemData::RemoveRecord() {
  TSharedChange change(this);
  TItemHeader* item = CurrentItem;
  Check(item != nullptr);
  if (FCachedUpdates) {
    const bool appended = item->Status == TItemStatus::isAppended;
    // The change log reverts the record; an appended one goes with it.
    RevertRecord();
    if (appended) {
      ReorderItems(CurrentItem, TReorderMode::rmRemoved);
      return;
    }
    // No entry may outlive its item.
    RemoveCacheItem(item);
  }
  DeleteItem(item);
  ReorderItems(CurrentItem, TReorderMode::rmRemoved);
}

void TVexMemData::UpdateCachedBuffer(TItemHeader* FItem, TItemHeader* LItem) {
  if (!OnGetCachedBuffer || FCalcRecordSize > 0) return;
  for (TItemHeader* item = FItem ? FItem : FirstItem; item; item = item->Next) {
    void* record = ItemRecord(item);
    OnGetCachedBuffer(record, nullptr);
    if (item == LItem) break;
  }
}

// --------------------------------------------------------- cached updates

TCacheItem* TVexMemData::AddCacheItem(TItemHeader* Item) {
  auto* entry = new TCacheItem{Item, nullptr, nullptr};
  if (LastCacheItem)
    LastCacheItem->Next = entry;
  else
    Cache = entry;
  LastCacheItem = entry;
  return entry;
}

TCacheItem* TVexMemData::UnlinkCacheItem(TItemHeader* Item) {
  TCacheItem* prev = nullptr;
  for (TCacheItem* entry = Cache; entry; prev = entry, entry = entry->Next) {
    if (entry->Item != Item) continue;
    if (prev)
      prev->Next = entry->Next;
    else
      Cache = entry->Next;
    if (LastCacheItem == entry) LastCacheItem = prev;
    ++FCacheUnlinks;
    return entry;
  }
  return nullptr;
}

void TVexMemData::RemoveCacheItem(TItemHeader* Item) {
  if (TCacheItem* entry = UnlinkCacheItem(Item)) FreeCacheItem(entry);
}

void TVexMemData::FreeCacheItem(TCacheItem* Entry) {
  if (TItemHeader* restore = Entry->Restore) {
    FreeComplexFields(ItemRecord(restore), true);
    BlockMan->FreeItem(restore);
  }
  delete Entry;
}

TItemStatus TVexMemData::GetUpdateStatus() {
  return CurrentItem ? static_cast<TItemStatus>(CurrentItem->Status) : TItemStatus::isUnmodified;
}

TUpdateRecAction TVexMemData::GetUpdateResult() {
  return CurrentItem ? static_cast<TUpdateRecAction>(CurrentItem->UpdateResult) : TUpdateRecAction::urNone;
}

bool TVexMemData::HasUpdatedOrDeletedRecords() {
  for (TCacheItem* entry = Cache; entry; entry = entry->Next) {
    const TItemStatus status = entry->Item->Status;
    if ((status == TItemStatus::isUpdated || status == TItemStatus::isDeleted) &&
        entry->Item->UpdateResult != TUpdateRecAction::urApplied)
      return true;
  }
  return false;
}

void TVexMemData::GetOldRecord(void* RecBuf) {
  if (GetBof() || GetEof() || !CurrentItem) return;
  if (OmitRecord(CurrentItem)) {
    GetNextRecord(RecBuf);
    if (!CurrentItem) return;
  }
  TItemHeader* source = CurrentItem->Rollback ? static_cast<TItemHeader*>(CurrentItem->Rollback) : CurrentItem;
  std::memcpy(RecBuf, ItemRecord(source), static_cast<std::size_t>(FRecordSize));
}

void TVexMemData::SetExpressionRecBuf(void* RecBuf) {
  FExpressionRecBuf = RecBuf ? RecBuf : (CurrentItem ? ItemRecord(CurrentItem) : nullptr);
}

}  // namespace Ferrin
