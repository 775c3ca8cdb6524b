// The linked record store: TVexMemData keeps the records of a memory data
// set in items of a TBlockManager, chained in a doubly linked list whose
// order is the order the data set shows. On top of the list it keeps the
// visibility decision of every item for each view of the records (the store
// and each clone bound to it), record numbers that survive filtering,
// bookmarks that survive re-sorting, an optional sort order given as index
// field names with a restorable natural order, and the log of cached
// updates.
//
// An item is one allocation of the block manager: the 44-byte TItemHeader,
// the record (RecordSize bytes, the layout of TData) and a trailer of
// ItemTrailerSize bytes the store reserves: the item's serial (8 bytes,
// stamped at allocation from a process-wide counter, copied into bookmarks)
// and its link into the position index (8 bytes). Records never move in
// memory: sorting and repositioning relink items.
//
// Record numbers come from the position index (Ferrin.Common.VexMemData.
// ItemIndex.h), not from renumbering the list: each view counts the items it
// shows in a layer of its own there, and the store's record-number offset
// stays 0 (an item's Order is not used). The sources: navigation, records and bookmarks in
// Ferrin.Common.VexMemData.Linked.cpp; index field names, comparison and
// sorting in .LinkedSort.cpp. Part of Ferrin.Common.VexMemData; include that
// header.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Ferrin.Common.Types.h"
#include "Ferrin.Common.VexMemData.Data.h"
#include "Ferrin.Common.VexMemData.Heap.h"
#include "Ferrin.Common.VexMemData.ItemIndex.h"
#include "Ferrin.Common.VexMemData.LinkedKeys.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Ferrin {

// One pending cached update: the changed item and, once the update was
// applied, a copy of its rollback record (Restore). Entries form a singly
// linked list in the order the records were first changed.
struct TCacheItem {
  TItemHeader* Item = nullptr;
  TItemHeader* Restore = nullptr;
  TCacheItem* Next = nullptr;
  // The apply run that last handled the entry (0: none).
  uint64_t ApplyRun = 0;
};

// The record-number cache: the visible items in list order.
using TRecordNoCache = std::vector<TItemHeader*>;

// How ReorderItems brings record numbers and counts up to date.
enum class TReorderMode : uint8_t { rmInserted, rmRemoved, rmFull };

class TVexMemData : public TData {
  SYS_CLASS(TVexMemData, TData)
 public:
  // Bytes behind each item's record: the serial, then the index link.
  static constexpr int32_t ItemTrailerSize = 16;

  TVexMemData() = default;
  ~TVexMemData() override;
  // The TData construction, then InitData.
  void AfterConstruction() override;

  // ---- life cycle ----
  void Reopen() override;
  // Shares Source's items, block manager, position index, cache list,
  // index columns and names, natural-order state and refresh iteration;
  // active, before its first record. Its layer of the index (what it
  // shows: what Source shows, narrowed by its own filters), record-number
  // cache and calculated work buffers are its own.
  void BindData(TData* Source) override;
  void UnbindData() override;
  // The TData initialisation, the block manager's record size (RecordSize
  // + ItemTrailerSize), then the index field names parsed.
  void InitFields() override;
  void ClearFields() override;

  // ---- records (the cursor record) ----
  // Nothing at Bof or Eof; a hidden or missing cursor item reads as
  // GetNextRecord.
  void GetRecord(void* RecBuf) override;
  // The cursor item's record, shown or not (GetRecord without a cursor item).
  void GetCursorRecord(void* RecBuf) override;
  // Moves to the next (prior) visible item and copies it out when RecBuf is
  // given; past the end (start) Eof (Bof) is set.
  void GetNextRecord(void* RecBuf) override;
  void GetPriorRecord(void* RecBuf) override;
  // Overwrites the cursor record; resets its visibility decision.
  void PutRecord(void* RecBuf) override;
  // SetToEnd, then InsertRecord.
  void AppendRecord(void* RecBuf) override;
  // A new record in front of the cursor item (or at its sort position),
  // which becomes the cursor; under cached updates it is logged.
  void InsertRecord(void* RecBuf) override;
  // Writes the cursor record; under cached updates it is logged with a
  // rollback copy; with index columns it moves to its sort position.
  void UpdateRecord(void* RecBuf) override;
  // Deletes the cursor record; under cached updates it stays in the list
  // as isDeleted (an unapplied appended one goes; one already deleted stays
  // as it is). The cursor goes on to the record that followed the deleted
  // one in the order shown before the delete, or to the one before it when
  // it was the last shown; it stays only on a record that was the one shown
  // and still is (shown as deleted). A delete the updater refuses moves
  // nothing.
  void DeleteRecord() override;
  // The TData post with the filter function detached; then the record stops
  // counting when the filter function hides it.
  void PostRecord(void* RecBuf) override;
  // A new record without the write-through events (DoAppend) and without
  // logging: the cursor becomes the new item, at its sort position. It is
  // unmodified also under cached updates (only InsertRecord logs).
  void AddRecord(void* RecBuf);
  // Removes the cursor record for good (reverting its cached update first).
  void RemoveRecord();
  // Overwrites the cursor record with values fresh from the source: its
  // cache entry goes, it becomes isUnmodified.
  void RefreshRecord(void* RecBuf);
  // Runs OnGetCachedBuffer over the records from FItem to LItem (nil: first,
  // last) when it is assigned and the store has no calculated area.
  void UpdateCachedBuffer(TItemHeader* FItem, TItemHeader* LItem);

  // ---- navigation ----
  void SetToBegin() override;
  void SetToEnd() override;
  TItemHeader* GetFirstItem() const noexcept { return FirstItem; }
  TItemHeader* GetLastItem() const noexcept { return LastItem; }
  TItemHeader* GetCurrentItem() const noexcept { return CurrentItem; }
  // Makes Item the cursor (Bof and Eof cleared) when it is an item of this
  // store's list; False otherwise. A pointer to a freed item is safe to
  // pass: it is checked against the block manager before it is read.
  bool SetToItem(TItemHeader* Item);
  // The record data of an item (RecordSize bytes).
  void* ItemRecord(TItemHeader* Item) const noexcept { return BlockMan->GetRecordPtr(Item); }
  // The next (prior) item in the list, visible or not; nil at the end.
  static TItemHeader* NextItem(const TItemHeader* Item) noexcept { return Item->Next; }
  static TItemHeader* PriorItem(const TItemHeader* Item) noexcept { return Item->Prev; }
  // The serial stamped into Item at allocation.
  uint64_t ItemSerial(const TItemHeader* Item) const noexcept;
  // Item is still the item of this store's list that carried Serial (it was
  // not freed, and its memory holds no other record now).
  bool IsLiveItem(const TItemHeader* Item, uint64_t Serial) const noexcept;
  // The record number of an item, 0 when it is hidden.
  int32_t ItemRecordNo(const TItemHeader* Item) const;

  // ---- visibility ----
  // Each view of the records (this store and every clone bound to it)
  // decides for itself: it shows a record when its source shows it (a store
  // that is no clone: always) and its own settings keep it. Its own settings
  // are its filter function, master/detail function and range function,
  // the filter condition on the owner (a clone shares its owner's), and
  // under cached updates FilterItemTypes; nothing a view sets changes what
  // its source or another view shows. The decisions
  // are each view's flags in the position index, made again for every view
  // when a record is written (each source before its clones) and for a view
  // and the views bound to it when its settings change (FilterUpdated).
  //
  // True when this view hides the item: nil, hidden by the source, or left
  // out by its own settings. A record written but not decided yet
  // (ClearItemsOmittedStatus), and every record while a record search
  // runs, is decided afresh and the decision not kept.
  bool OmitRecord(TItemHeader* Item);
  // Every item's decision waits again (FilterResult fsNotChecked).
  void ClearItemsOmittedStatus();
  // This view and the views bound to it decide every item again and
  // renumber; Eof exactly when this view shows nothing. The views bound to
  // it are told (OnRecordsChanged); its sources and the other views, whose
  // records and visibility stay, are not.
  void FilterUpdated() override;
  // Re-filters when active and changed.
  void SetFilterItemTypes(TItemTypes Value) override;

  // ---- record numbers ----
  // Fills the record-number cache when it is empty; Count gets its length.
  // Any write, renumbering or Reopen empties it.
  void PrepareRecNoCache(int32_t& Count);
  // RecordNo writes through the filled cache without a virtual call (the
  // binary search of locate sets many), one range check for a number the
  // cache holds; otherwise as TData's.
  void SetRecordNo(int32_t Value) {
    const auto at = static_cast<std::size_t>(Value) - 1;  // 0 and below wrap past the end
    if (at < FRecordNoCache.size() && FirstItem)
      CurrentItem = FRecordNoCache[at];
    else
      SetRecordNoImpl(Value);
  }
  // The cached item of a record number (from 1); nil outside the cache.
  TItemHeader* GetCachedItem(int32_t RecNo) const noexcept {
    if (RecNo < 1 || static_cast<std::size_t>(RecNo) > FRecordNoCache.size()) return nullptr;
    return FRecordNoCache[static_cast<std::size_t>(RecNo - 1)];
  }

  // ---- bookmarks ----
  // {refresh iteration, cursor item, record number or -1, item serial}.
  void GetBookmark(TRecBookmark* Bookmark) override;
  // To the bookmark's item when it is still the same item of this
  // generation; otherwise to its record number.
  void SetToBookmark(TRecBookmark* Bookmark) override;
  bool BookmarkValid(const TRecBookmark* Bookmark) override;
  int CompareBookmarks(const TRecBookmark* Bookmark1, const TRecBookmark* Bookmark2) override;
  // The generation of the items: a new value from a process-wide counter
  // (2 for the first store) at each emptying of a store that is no clone.
  int32_t GetRefreshIteration() const noexcept { return FRefreshIteration; }

  // ---- index field names and sorting (.LinkedSort.cpp) ----
  // "Name DESC CIS; [Order Date] BIN": entries separated by ";" or ",",
  // each a field name (identifier, number, quoted string or bracketed text)
  // with at most one of ASC/DESC and one of CIS/CS/BIN. A bad text raises
  // "Invalid IndexFieldNames format!" or "Field %s not found" and leaves the
  // previous index in force. An active store sorts at once and ends its
  // range function (set on the old columns); a clone keeps its source's
  // index (the text does nothing there).
  virtual void SetIndexFieldNames(const Sys::String& Value);
  const Sys::String& IndexFieldNames() const noexcept { return FIndexFieldNames; }
  int32_t IndexFieldCount() const noexcept;
  TSortColumn* GetIndexField(int32_t Index) const;
  // Sorts by the index columns (a stable merge that relinks the items), or
  // without columns restores the natural order saved before the first sort.
  // Nothing on a clone: its order is its source's.
  virtual void SortItems();
  // By the index columns: negative, 0 or positive. A calculated or
  // internally calculated column compares the values OnGetCachedBuffer
  // computes for the two records.
  int CompareRecords(void* Buf1, void* Buf2);
  int CompareItems(TItemHeader* Item1, TItemHeader* Item2);

  // ---- cached updates ----
  TItemStatus GetUpdateStatus() override;
  TUpdateRecAction GetUpdateResult() override;
  bool HasUpdatedOrDeletedRecords() override;
  // An apply asked for while one runs (from a handler) is refused with
  // "Cached updates are being applied".
  void ApplyUpdates(TUpdateRecKinds UpdateRecKinds) override;
  // Asked for while an apply runs (from a handler), the commit waits and
  // follows that apply when it succeeds: each record is applied once, and
  // the running apply keeps its cache processing.
  void CommitUpdates() override;
  void CancelUpdates() override;
  void RestoreUpdates() override;
  void RevertRecord() override;
  // The cursor's rollback record, or the record itself, into RecBuf.
  void GetOldRecord(void* RecBuf) override;
  // Nil points expressions at the cursor record.
  void SetExpressionRecBuf(void* RecBuf) override;
  TCacheItem* GetCacheHead() const noexcept { return Cache; }

  int32_t RowsFetched() const noexcept { return FRowsFetched; }
  TBlockManager* BlockManager() const noexcept { return BlockMan; }

  // ---- added virtual operations ----
  // A fresh item's store fields: no rollback, isUnmodified, urNone, not
  // checked, Order and SavedOrder 0.
  virtual void InitItem(TItemHeader* Item);
  // Unlinks Item (a cursor on it moves to its successor, else its
  // predecessor), releases its values with blobs and its rollback record,
  // and frees it. Nil does nothing.
  virtual void DeleteItem(TItemHeader* Item);
  // Called before the index field names are parsed.
  virtual void PrepareIndexFields() {}
  // DescendingOrder False, stCaseSensitive.
  virtual void InitSortColumn(TSortColumn* Column);
  // Every record is in memory: False.
  virtual bool Fetch(bool /*FetchBack*/) { return false; }
  // Whether the bulk passes (deciding every item's visibility, sorting,
  // placing a written record, a data set's key scan) may read plain
  // numeric fields straight from the records instead of through
  // GetMappedFieldAsVariant, GetNull and CompareValues. A descendant that
  // maps or compares field values its own way returns False.
  virtual bool DirectFieldReads() const { return true; }

 protected:
  void InitData() override;
  void FreeData() override;
  void CreateStructures() override;
  void FreeStructures() override;
  // Both take the list's ends, the cache list and the natural-order state
  // (a clone also the index field names: a key range of its own, set on
  // the old index columns, ends), and count what this view shows; the
  // store's own Bof and Eof stay, settled to its view (SettleCursor).
  void SyncFromSource() override;
  void SyncFromClone(TData* Clone) override;
  bool GetEof() override;
  bool GetBof() override;
  int32_t GetRecordNo() override;
  void SetRecordNoImpl(int32_t Value) override;
  bool GetUpdatesPending() override;

  // ---- the change log (.LinkedCache.cpp) ----
  // Gives Item its values from before its first change back, from its
  // rollback record, moving it to its sort position.
  virtual void RestoreFromRollback(TItemHeader* Item);
  // Undoes Item's logged change by its status and recounts it.
  void RevertItem(TItemHeader* Item);
  // Takes Item's entry out of the cache list (nil when it has none).
  TCacheItem* UnlinkCacheItem(TItemHeader* Item);
  // A new cache entry for Item at the tail of the list.
  TCacheItem* AddCacheItem(TItemHeader* Item);
  // Unlinks and frees the entry of Item, when there is one.
  void RemoveCacheItem(TItemHeader* Item);
  // Frees an entry (not linked any more) with its Restore copy.
  void FreeCacheItem(TCacheItem* Entry);

  // ---- the list ----
  // A new item at the end of the list (and of the index).
  TItemHeader* AppendItem();
  // A new item in front of the cursor (appended at Eof; at Bof in front of
  // the first item).
  TItemHeader* InsertItem();
  // After a write with index columns: moves the cursor item to the place
  // that swapping it with its neighbours one by one would give in a sorted
  // list (towards the front for Direction < 0, stopping behind an equal
  // item; towards the end for Direction > 0, stopping in front of one),
  // found by a binary search over the index.
  void MoveItemToSortPosition(int Direction);
  // Empties the record-number caches; rmFull also decides the visibility
  // of every item waiting for it again and recounts; then the clones are
  // told.
  void ReorderItems(TItemHeader* Item, TReorderMode Mode);
  // Natural order: positive saved orders ascending, then the others.
  static int CompareSavedOrder(const TItemHeader* Item1, const TItemHeader* Item2) noexcept;
  void ClearIndexFields();
  void ParseIndexFieldNames();

  TCacheItem* Cache = nullptr;
  TCacheItem* LastCacheItem = nullptr;
  // Grows whenever an entry leaves the cache list: an apply trusts the
  // entries it noted across a handler only while it stands still.
  uint64_t FCacheUnlinks = 0;
  // A handler asked for a commit while an apply ran: it follows the apply.
  bool FCommitAfterApply = false;
  // A commit is applying what is pending: a commit asked for meanwhile is
  // this one.
  bool FCommitting = false;
  int32_t FRefreshIteration = 0;
  TKSObjectList* FIndexFields = nullptr;
  void* FCalcRecBuf = nullptr;
  void* FCalcRecBuf2 = nullptr;
  // Some field is calculated or internally calculated: the filters read a
  // record through OnGetCachedBuffer, which computes both kinds (the
  // internally calculated ones lie in the record, but only as last read).
  bool FHasCalcFields = false;
  // This view's record-number cache; a write empties every view's.
  TRecordNoCache FRecordNoCache;
  Sys::String FIndexFieldNames;
  int32_t FRowsFetched = 0;
  bool FOrderSaved = false;
  TItemHeader* FirstItem = nullptr;
  TItemHeader* LastItem = nullptr;
  TItemHeader* CurrentItem = nullptr;
  TBlockManager* BlockMan = nullptr;
  Detail::VexMemData::TItemIndex* FIndex = nullptr;
  // This view's layer in the position index.
  int32_t FLayer = Detail::VexMemData::TItemIndex::NoLayer;
  // The index columns as direct sort keys, made on first need after the
  // columns changed.
  std::optional<Detail::VexMemData::TSortKeys> FSortKeys;

 private:
  // Whether this view's own settings keep Item (its source not asked),
  // with the filter condition run by Program when given.
  bool Keeps(TItemHeader* Item, const Detail::VexMemData::TFilterProgram* Program);
  // Whether this view has settings of its own that may hide a record.
  bool OwnSettings() const noexcept;
  // The filter condition this view decides by itself: the store's; none on
  // a clone, whose condition is its source's.
  TExpressionNode* OwnFilterExpression() const noexcept;
  // Decides every item of this view's layer again in place in the index (afresh, or only those waiting for a decision),
  // from its source's layer and its own settings. True when some item's
  // decision changed.
  bool DecideLayer(bool Afresh);
  // DecideLayer for this view, then afresh for every view bound to it,
  // directly or not, each after its source; the views whose decisions
  // changed go into Changed when it is given.
  void DecideTree(bool Afresh, std::vector<TVexMemData*>* Changed = nullptr);
  // The store this clone is bound to (nil for none), and the group's owner.
  TVexMemData* SourceStore() const noexcept;
  TVexMemData* Owner() noexcept;
  // Calls Fn(Store) for Root and every store bound to it, directly or
  // through another clone, each source before its clones (defined in
  // Ferrin.Common.VexMemData.Linked.cpp, its only user).
  template <class F>
  static void ForEachInTree(TVexMemData* Root, F&& Fn);
  // Empties this view's record-number cache and those of the views bound
  // to it.
  void ClearTreeRecNoCaches() noexcept;
  // Fires OnRecordsChanged of every store bound to this one, directly or
  // not, or only of those in Only when it is given (not within a shared
  // change, whose end tells the whole group).
  void TellTree(const std::vector<TVexMemData*>* Only);
  // The index columns as direct sort keys; nil when they may not be used.
  const Detail::VexMemData::TSortKeys* SortKeys();
  // Whether Field's values are computed by OnGetCachedBuffer rather than
  // read from the record: a calculated field, and an internally calculated
  // one while the event is there (the record holds only what its last read
  // computed).
  bool ComputedColumn(const TFieldDesc* Field) const noexcept;
  // Whether some index column is computed.
  bool ComputedOrder() const;
  TItemHeader* NewItem();
  void LinkBefore(TItemHeader* Item, TItemHeader* Before) noexcept;
  void Unlink(TItemHeader* Item) noexcept;
  // Moves Item in front of Before (to the end when nil), list and index.
  void MoveBefore(TItemHeader* Item, TItemHeader* Before);
  // Every view of the group decides Item afresh and counts it or not (each
  // source before its clones); this view's record count follows, the
  // others' when the change is published.
  void Recount(TItemHeader* Item);
  // The record count from the index. A view that gets records again
  // leaves the cursor state of the empty one (no item, and Bof, Eof or both
  // as the empty view was last read): without an item the cursor stands
  // before the first record, so that reading on finds them.
  void UpdateRecordCount() noexcept;
  void SetCursor(TItemHeader* Item) noexcept;
  // The nearest item after (before) Item that is shown; nil when none.
  TItemHeader* ShownNeighbour(TItemHeader* Item, bool Forward);
  // Empties the record-number cache of every view of the group: every
  // view's numbers may have changed with the shared records.
  void ClearRecNoCache() noexcept {
    if (Grouped())
      Owner()->ClearTreeRecNoCaches();
    else
      FRecordNoCache.clear();
  }
  std::vector<TItemHeader*> ListItems() const;
  void* CalcBuffer(void*& Buf);
  void FreeCalcBuffers() noexcept;
  void ReleaseItemValues(TItemHeader* Item);
  // Forgets the structures shared with the source (a clone leaving it).
  void ForgetShared() noexcept;
  // Without a cursor item, Bof and Eof fit the view: both when it shows
  // nothing, not both when it shows records.
  void SettleCursor() noexcept;
  // The shared list's ends, order and cache list, as Other holds them.
  void TakeSharedList(const TVexMemData& Other) noexcept;
  bool InCacheList(const TCacheItem* Entry) const noexcept;
  void SettleEntry(TCacheItem* Entry, TUpdateRecAction Action);
  void WithCursorOn(TItemHeader* Item, int Direction);
  // Frees the structures this store owns, then forgets them.
  void FreeOwn() noexcept;
  // GetNextRecord (Forward) or GetPriorRecord.
  void Step(void* RecBuf, bool Forward);
  // AddRecord; a Logged record is isAppended (its log entry is the
  // caller's).
  void AddItemRecord(void* RecBuf, bool Logged);
};

}  // namespace Ferrin
