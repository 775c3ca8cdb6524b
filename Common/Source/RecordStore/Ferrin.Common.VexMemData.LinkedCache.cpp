// The linked record store's change log: restoring a record from its rollback
// copy, reverting, applying (with suspended runs and retries), committing,
// cancelling and restoring the cached updates.
#include <atomic>
#include <cstring>
#include <exception>

#include "Ferrin.Common.VexMemData.Blob.h"
#include "Ferrin.Common.VexMemData.Linked.h"
#include "Ferrin.Common.VexMemData.Private.h"

namespace Ferrin {

using Detail::VexMemData::Check;

namespace {
// Numbers the apply runs of every store of the process, so that an entry
// remembers whether the current run has handled it.
std::atomic<uint64_t> GApplyRun{0};
}  // namespace

void TVexMemData::WithCursorOn(TItemHeader* Item, int Direction) {
  TItemHeader* cursor = CurrentItem;
  CurrentItem = Item;
  MoveItemToSortPosition(Direction);
  CurrentItem = cursor;
}

void TVexMemData::RestoreFromRollback(TItemHeader* Item) {
  auto* rollback = Item->Rollback;
  if (!rollback) return;
  void* saved = ItemRecord(rollback);
  void* record = ItemRecord(Item);
  // The item keeps its blob objects (others may hold them); they take the
  // old content back.
  if (FHasBlobFields)
    for (int i = 0; i < FFields->Count(); ++i) {
      TFieldDesc* f = FFields->Items(i);
      if (!f->IsBlob() || f->FieldDescKind() == TFieldDescKind::fdkCalculated) continue;
      auto* own = static_cast<TBlob*>(ObjectAt(static_cast<uint8_t*>(record) + f->DataOffset()));
      auto* old = static_cast<TBlob*>(ObjectAt(static_cast<uint8_t*>(saved) + f->DataOffset()));
      if (!own || !old || own == old) continue;
      own->AddRef();
      own->Assign(old);
      SetBlob(f, saved, own);
      old->Release();
    }
  const int direction = IndexFieldCount() > 0 ? CompareRecords(saved, record) : 0;
  FreeComplexFields(record, true);
  std::memcpy(record, saved, static_cast<std::size_t>(FRecordSize));
  // The restored values are the stored ones: no blob keeps a rollback copy
  // (Assign took one of the value being cancelled), so that no later
  // cancel, revert or change brings that value back.
  if (FHasBlobFields)
    for (int i = 0; i < FFields->Count(); ++i) {
      TFieldDesc* f = FFields->Items(i);
      if (!f->IsBlob() || f->FieldDescKind() == TFieldDescKind::fdkCalculated) continue;
      if (auto* blob = static_cast<TBlob*>(ObjectAt(static_cast<uint8_t*>(record) + f->DataOffset()))) blob->Commit();
    }
  BlockMan->FreeItem(rollback);
  Item->Rollback = nullptr;
  Item->FilterResult = TItemFilterState::fsNotChecked;
  if (direction != 0) WithCursorOn(Item, direction);
}

void TVexMemData::RevertItem(TItemHeader* Item) {
  switch (Item->Status) {
    case TItemStatus::isAppended:
      DeleteItem(Item);
      ClearRecNoCache();
      DoCacheChanged();
      return;
    case TItemStatus::isUpdated: RestoreFromRollback(Item); break;
    case TItemStatus::isUnmodified:
    case TItemStatus::isDeleted: break;
  }
  // A reverted record is as stored, without old values: a deleted one may
  // still hold those RestoreUpdates gave back, which a later cancel would
  // otherwise restore.
  if (TItemHeader* rollback = Item->Rollback) {
    FreeComplexFields(ItemRecord(rollback), true);
    BlockMan->FreeItem(rollback);
    Item->Rollback = nullptr;
  }
  Item->Status = TItemStatus::isUnmodified;
  Item->UpdateResult = TUpdateRecAction::urNone;
  Item->FilterResult = TItemFilterState::fsNotChecked;
  // It counts by what it shows now, whatever it showed before.
  Recount(Item);
  ClearRecNoCache();
  DoCacheChanged();
}

void TVexMemData::RevertRecord() {
  TItemHeader* item = CurrentItem;
  if (!item) return;
  TCacheItem* entry = UnlinkCacheItem(item);
  if (!entry) return;
  try {
    RevertItem(item);
  } catch (...) {
    FreeCacheItem(entry);
    throw;
  }
  FreeCacheItem(entry);
  ReorderItems(nullptr, TReorderMode::rmFull);
}

void TVexMemData::CancelUpdates() {
  if (!Cache) return;
  DoCacheCanceled();
  while (Cache) {
    TCacheItem* entry = Cache;
    Cache = entry->Next;
    if (!Cache) LastCacheItem = nullptr;
    ++FCacheUnlinks;
    try {
      RevertItem(entry->Item);
    } catch (...) {
      FreeCacheItem(entry);
      throw;
    }
    FreeCacheItem(entry);
  }
  LastCacheItem = nullptr;
  ReorderItems(nullptr, TReorderMode::rmFull);
}

void TVexMemData::RestoreUpdates() {
  if (!FCachedUpdates) return;
  for (TCacheItem* entry = Cache; entry; entry = entry->Next) {
    TItemHeader* item = entry->Item;
    if (TItemHeader* restore = entry->Restore) {
      if (auto* rollback = item->Rollback) {
        FreeComplexFields(ItemRecord(rollback), true);
        std::memcpy(ItemRecord(rollback), ItemRecord(restore), static_cast<std::size_t>(FRecordSize));
        BlockMan->FreeItem(restore);
      } else {
        item->Rollback = restore;
      }
      entry->Restore = nullptr;
    }
    item->UpdateResult = TUpdateRecAction::urNone;
  }
}

bool TVexMemData::GetUpdatesPending() {
  for (TCacheItem* entry = Cache; entry; entry = entry->Next)
    if (entry->Item->UpdateResult != TUpdateRecAction::urApplied) return true;
  return false;
}

bool TVexMemData::InCacheList(const TCacheItem* Entry) const noexcept {
  for (const TCacheItem* entry = Cache; entry; entry = entry->Next)
    if (entry == Entry) return true;
  return false;
}

void TVexMemData::SettleEntry(TCacheItem* Entry, TUpdateRecAction Action) {
  TItemHeader* item = Entry->Item;
  item->UpdateResult = Action;
  // The old values become the applied ones only once the record is settled
  // as applied: a retry, a failure or a failed run keeps the originals for
  // the next apply and for CancelUpdates.
  auto* rollback = item->Rollback;
  if (Action != TUpdateRecAction::urApplied || item->Status != TItemStatus::isUpdated || !rollback) return;
  void* saved = ItemRecord(rollback);
  if (!Entry->Restore) {
    TItemHeader* restore = NewItem();
    std::memcpy(ItemRecord(restore), saved, static_cast<std::size_t>(FRecordSize));
    AddRefComplexFields(ItemRecord(restore), false);
    Entry->Restore = restore;
  }
  FreeComplexFields(saved, true);
  std::memcpy(saved, ItemRecord(item), static_cast<std::size_t>(FRecordSize));
  AddRefComplexFields(saved, false);
}

void TVexMemData::ApplyUpdates(TUpdateRecKinds UpdateRecKinds) {
  if (!FCachedUpdates) return;
  // A nested walk would apply the running one's records again and end its
  // cache processing.
  if (FApplyingUpdates) throw Sys::Exception(Detail::VexMemData::SApplyRunning);
  Check(FNewCacheRecBuf != nullptr && FOldCacheRecBuf != nullptr);
  struct TApplying {
    TVexMemData* Store;
    explicit TApplying(TVexMemData* S) : Store(S) { Store->FApplyingUpdates = true; }
    ~TApplying() { Store->FApplyingUpdates = false; }
    TApplying(const TApplying&) = delete;
    TApplying& operator=(const TApplying&) = delete;
  } applying(this);
  FCommitAfterApply = false;
  TItemHeader* cursor = CurrentItem;
  const uint64_t cursorSerial = cursor ? ItemSerial(cursor) : 0;
  const uint64_t run = ++GApplyRun;
  const auto size = static_cast<std::size_t>(FRecordSize);
  bool reorder = false;
  FInCacheProcessing = true;

  // The last entry of each status (for LastItem), found again whenever the
  // list changed under a handler.
  TCacheItem* lastOf[4] = {};
  uint64_t lastUnlinks = ~uint64_t{0};
  TCacheItem* lastTail = nullptr;
  auto isLast = [&](TCacheItem* entry) {
    if (lastUnlinks != FCacheUnlinks || lastTail != LastCacheItem) {
      for (auto& e : lastOf) e = nullptr;
      for (TCacheItem* e = Cache; e; e = e->Next) lastOf[static_cast<int>(e->Item->Status)] = e;
      lastUnlinks = FCacheUnlinks;
      lastTail = LastCacheItem;
    }
    return lastOf[static_cast<int>(entry->Item->Status)] == entry;
  };
  // Where the walk goes on when the entry it noted left the list.
  auto firstUnhandled = [&]() -> TCacheItem* {
    for (TCacheItem* e = Cache; e; e = e->Next)
      if (e->ApplyRun != run && e->Item->UpdateResult != TUpdateRecAction::urApplied) return e;
    return nullptr;
  };
  // Writes the handler's new values back into the item.
  auto writeBack = [&](TItemHeader* item) {
    void* record = ItemRecord(item);
    const int direction = IndexFieldCount() > 0 ? CompareRecords(FNewCacheRecBuf, record) : 0;
    std::memcpy(record, FNewCacheRecBuf, size);
    item->FilterResult = TItemFilterState::fsNotChecked;
    if (direction != 0) {
      WithCursorOn(item, direction);
      reorder = true;
    }
    Recount(item);
  };

  TCacheItem* entry = Cache;
  TCacheItem* runStart = nullptr;
  std::exception_ptr error;
  while (entry) {
    TItemHeader* item = entry->Item;
    if (item->UpdateResult == TUpdateRecAction::urApplied) {
      entry = entry->Next;
      continue;
    }
    TCacheItem* next = entry->Next;
    const uint64_t unlinks = FCacheUnlinks;
    entry->ApplyRun = run;
    TUpdateRecAction action = TUpdateRecAction::urFail;
    auto apply = [&](TUpdateRecKind kind, bool newValues) {
      std::memcpy(FNewCacheRecBuf, ItemRecord(item), size);
      auto* rollback = item->Rollback;
      std::memcpy(FOldCacheRecBuf, ItemRecord(kind == TUpdateRecKind::ukUpdate && rollback ? rollback : item), size);
      ApplyRecord(kind, action, isLast(entry));
      // A handler may have closed the store or dropped this record.
      if (!FActive || (FCacheUnlinks != unlinks && !InCacheList(entry))) return;
      if (newValues && action != TUpdateRecAction::urSkip) writeBack(item);
    };
    try {
      CurrentItem = item;
      switch (item->Status) {
        case TItemStatus::isUpdated:
          if (UpdateRecKinds.Contains(TUpdateRecKind::ukUpdate)) apply(TUpdateRecKind::ukUpdate, true);
          break;
        case TItemStatus::isAppended:
          if (UpdateRecKinds.Contains(TUpdateRecKind::ukInsert)) apply(TUpdateRecKind::ukInsert, true);
          break;
        case TItemStatus::isDeleted:
          if (UpdateRecKinds.Contains(TUpdateRecKind::ukDelete)) apply(TUpdateRecKind::ukDelete, false);
          break;
        case TItemStatus::isUnmodified: Check(false); break;
      }
    } catch (...) {
      error = std::current_exception();
    }
    // Closed by a handler: the entries are gone.
    if (!FActive) break;
    const bool changed = FCacheUnlinks != unlinks;
    if (changed && !InCacheList(entry)) {
      entry = InCacheList(next) ? next : firstUnhandled();
      if (runStart && !InCacheList(runStart)) runStart = nullptr;
      if (error) break;
      continue;
    }
    if (changed && runStart && !InCacheList(runStart)) runStart = nullptr;
    if (action != TUpdateRecAction::urSuspended)
      for (TCacheItem* e = runStart; e && e != entry; e = e->Next) SettleEntry(e, action);
    SettleEntry(entry, action);
    if (action == TUpdateRecAction::urRetry) {
      if (runStart) entry = runStart;
      runStart = nullptr;
    } else {
      if (action == TUpdateRecAction::urSuspended) {
        if (!runStart) runStart = entry;
      } else {
        runStart = nullptr;
      }
      entry = !changed || InCacheList(next) ? next : firstUnhandled();
    }
    if (error) break;
  }

  if (error) {
    // The cursor rests on the record the walk stood on next.
    TItemHeader* back = cursor;
    uint64_t backSerial = cursorSerial;
    if (FActive && entry && Cache) {
      back = entry->Item;
      backSerial = ItemSerial(back);
    }
    FInCacheProcessing = false;
    FCommitAfterApply = false;
    if (FActive) {
      if (!back || IsLiveItem(back, backSerial)) CurrentItem = back;
      if (reorder) ReorderItems(nullptr, TReorderMode::rmFull);
      ClearRecNoCache();
    }
    std::rethrow_exception(error);
  }
  if (FActive) DoAfterApplyUpdates();
  FInCacheProcessing = false;
  if (!FActive) {
    FCommitAfterApply = false;
    return;
  }
  if (!cursor || IsLiveItem(cursor, cursorSerial)) CurrentItem = cursor;
  if (reorder) ReorderItems(nullptr, TReorderMode::rmFull);
  ClearRecNoCache();
  DoCacheApplied();
  if (!FCommitAfterApply || !FActive) return;
  FCommitAfterApply = false;
  FApplyingUpdates = false;
  CommitUpdates();
}

void TVexMemData::CommitUpdates() {
  if (FApplyingUpdates) {
    // The commit's own apply is running when FCommitting is set: it
    // commits anyway.
    if (!FCommitting) FCommitAfterApply = true;
    return;
  }
  if (GetUpdatesPending()) {
    struct TCommitting {
      TVexMemData* Store;
      explicit TCommitting(TVexMemData* S) : Store(S) { Store->FCommitting = true; }
      ~TCommitting() { Store->FCommitting = false; }
      TCommitting(const TCommitting&) = delete;
      TCommitting& operator=(const TCommitting&) = delete;
    } committing(this);
    TUpdateRecKinds all;
    all.Include(TUpdateRecKind::ukUpdate);
    all.Include(TUpdateRecKind::ukInsert);
    all.Include(TUpdateRecKind::ukDelete);
    ApplyUpdates(all);
  }
  FInCacheProcessing = true;
  try {
    TCacheItem* kept = nullptr;
    TCacheItem* entry = Cache;
    while (entry) {
      TCacheItem* next = entry->Next;
      TItemHeader* item = entry->Item;
      if (item->UpdateResult != TUpdateRecAction::urApplied) {
        kept = entry;
        entry = next;
        continue;
      }
      if (kept)
        kept->Next = next;
      else
        Cache = next;
      ++FCacheUnlinks;
      if (auto* rollback = item->Rollback) {
        FreeComplexFields(ItemRecord(rollback), true);
        BlockMan->FreeItem(rollback);
        item->Rollback = nullptr;
      }
      if (item->Status == TItemStatus::isDeleted) {
        DeleteItem(item);
      } else {
        item->Status = TItemStatus::isUnmodified;
        item->UpdateResult = TUpdateRecAction::urNone;
        item->FilterResult = TItemFilterState::fsNotChecked;
        Recount(item);
      }
      FreeCacheItem(entry);
      entry = next;
    }
    LastCacheItem = kept;
  } catch (...) {
    FInCacheProcessing = false;
    throw;
  }
  FInCacheProcessing = false;
  ReorderItems(nullptr, TReorderMode::rmFull);
}

}  // namespace Ferrin
