// The two-level identity cache of the contexts.
//
// A cached item (TCachedItem) tracks one entity in one identity cache and
// carries its entity and update states through the life cycle: attach,
// insert, edit, delete, save, cancel and reload. An identity cache
// (TCustomCache) holds the items of one meta table in one context and files
// them in two open-addressing hash tables, by primary key and by the
// entity's address. A cache manager (TCacheManager) holds one cache per
// table of a context's model and orders the modified items into the submit
// list.
//
// Two levels. The shared database context of a model and connection keeps
// the raw rows (TDBCache, TCachedDBEntity); every data context keeps its
// own caches whose items have the row item as their parent, and the row
// item lists the items of every context as its children.
//
// The contexts lie above this unit: a cache reaches its context through the
// port ICacheContextPort (Ferrin.Cache.Ports.h), which the contexts
// implement. A collection object of an entity answers its members through
// ICollectionMembersPort (Ferrin.Entity.h).
//
// Ownership. A cached item owns its entity; a cache owns its items; a
// manager owns its caches. Item lists (TCachedItemList, the submit list)
// borrow the items. Lock order: see "Locks" in docs/architecture.md; every
// life-cycle operation takes the context's connection lock (when there is
// one) before its cache lock, and a child cache's lock before the parent
// (database) context's cache lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <forward_list>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Ferrin.Cache.Ports.h"
#include "Ferrin.Cache.Table.h"
#include "Ferrin.Entity.h"
#include "Ferrin.Types.h"
#include "Ferrin.Utils.h"
#include "Sys.Object.h"
#include "Sys.SmallBlocks.h"

namespace Ferrin {

class IFRCursor;
class TCacheHeld;
class TCacheManager;
class TConnectionHeld;
class TCustomCache;
class TCachedItem;
class TColumnProperties;
class TEntityAttributes;
class TFRRowReader;
class TFRValue;
class TMappedMetaType;
class TMetaModel;
class TMetaTable;
class TPrimaryKey;

namespace CacheMsg {
inline constexpr const char16_t* SNotMappedMetaType = EntityMsg::SNotMappedMetaType;
inline constexpr const char16_t* SNotUnmappedMetaType = u"The %s metatype is not a TUnmappedMetaType descendant";
inline constexpr const char16_t* SDeletedCantBeModified = u"The deleted entity can't be modified";
inline constexpr const char16_t* SAlwaysDeleted = u"The entity is always deleted";
inline constexpr const char16_t* SCannotBeDeleted = u"The entity cannot be deleted";
inline constexpr const char16_t* SUnsupportedState = u"Unsupported entity state\r\nState: %d";
inline constexpr const char16_t* SCircularDependencies = u"Circular dependencies detected";
inline constexpr const char16_t* SItemNotFound = u"Cached item not found";
inline constexpr const char16_t* SDuplicatedKey = u"Duplicated primary key value";
inline constexpr const char16_t* SNoEntityClass = u"No entity class defined for the %s metatype";
inline constexpr const char16_t* SInvalidDefaultValue = u"Invalid default value %s for the %s.%s attribute";
inline constexpr const char16_t* SInvalidDiscriminator = u"Invalid discriminator value";
inline constexpr const char16_t* SInvalidInheritance = u"Invalid inheritance type: %s";
inline constexpr const char16_t* SGetCacheClass = u"The method TCacheManager.GetCacheClass must be overriden";
// A save inside a save's run failed without saying how.
inline constexpr const char16_t* SSaveFailed = u"A save of the cascade failed";
inline constexpr const char16_t* SForeignMetaType =
    u"The %s metatype belongs to the %s model, not to the context's %s model";
}  // namespace CacheMsg

// ------------------------------------------------------------ cached items

// What the row statements of an item stored (TRowWriter fills it): each
// column an update wrote, with the value written, and each column an
// insert or an update read back, with the value read (a NULL as NULL,
// whatever a plain object's member made of it), in the order written. A
// stored change gives the row item that every context of the connection
// shares these values and no other (TCachedItem::CompleteStore): any other
// value the element holds may be one it holds only because it has not
// read another context's change. A new row's item is made from the element
// itself (the insert wrote what it holds) and then takes what was read
// back. Each value names the attribute of the item's own meta type that
// holds it. An insert records beside what it reads back the texts it wrote
// as '' into a column whose storage keeps an empty text and null alike,
// which its values alone cannot tell from NULL.
class TWrittenRow {
 public:
  TWrittenRow() = default;
  ~TWrittenRow();
  TWrittenRow(TWrittenRow&& Other) noexcept : FValues(std::move(Other.FValues)) {}
  TWrittenRow& operator=(TWrittenRow&& Other) noexcept;
  TWrittenRow(const TWrittenRow&) = delete;
  TWrittenRow& operator=(const TWrittenRow&) = delete;

  // A copy of Value for Attribute; a later value of the same attribute (a
  // column read back after its write) replaces it.
  void Add(TMetaAttribute* Attribute, const TFRValue* Value);
  bool IsEmpty() const noexcept { return FValues.empty(); }
  // Each value into the storage of its attribute in Row, an entity's
  // attributes of the item's meta type (a row item's, or a plain object's
  // copy of the row it read), as a read of the row writes it.
  void WriteTo(TEntityAttributes* Row) const;
  // Texts, the columns of a row that held '' (see
  // TCustomCache::EmptyTexts), once the values are written there: each
  // column written whose storage keeps an empty text and null alike holds
  // '' when its value is an empty text, not a NULL.
  uint64_t EmptyTexts(uint64_t Texts) const;

 private:
  void Clear() noexcept;
  std::vector<std::pair<TMetaAttribute*, TFRValue*>> FValues;
};

// The cache and meta type of cached items: a cache keeps one for each meta
// type among its items (nearly always only its table's root type), so an
// item, made twice for each loaded row, holds one word for both.
struct TCachedItemKind {
  TCustomCache* Cache;
  TMetaType* MetaType;
  // The meta type's attributes whose '' a row item tells from NULL
  // (TCustomCache::EmptyTextBit of each, or-ed), found once for its items.
  uint64_t EmptyTextBits = 0;
};

class TCachedItem : public ICachedItemPort {
  SYS_CLASS(TCachedItem, Sys::TObject)
 public:
  // With AParent the item joins its children. Inline, as a load makes two
  // items a row; the kind's form serves a caller that asked for it once.
  TCachedItem(TCustomCache* ACache, TMetaType* AMetaType, TCachedItem* AParent);
  TCachedItem(const TCachedItemKind* AKind, TCachedItem* AParent) : FKind(AKind) {
    if (AParent) AParent->AddChild(this);
  }
  // esDestroyed first; frees the entity, leaves the parent; children left
  // behind lose their parent.
  ~TCachedItem() override;
  TCachedItem(const TCachedItem&) = delete;
  TCachedItem& operator=(const TCachedItem&) = delete;
  // Items come from the small-block pool: a cache makes them by the
  // hundred thousand and frees them all at once.
  static void* operator new(std::size_t Size) { return Sys::PoolAllocate(Size); }
  static void operator delete(void* P) noexcept { Sys::PoolRelease(P); }

  TCustomCache* Cache() const noexcept { return FKind->Cache; }
  const TCachedItemKind* Kind() const noexcept { return FKind; }
  int32_t PrimaryKeyHashCode() const override { return FPrimaryKeyHashCode; }
  // Filing the item anew forgets whether its hash came from its own row.
  void SetPrimaryKeyHashCode(int32_t Value) noexcept {
    FPrimaryKeyHashCode = Value;
    FKeyHashOfRow = false;
    FKeyExact = false;
  }
  // Whether the item's hash tells its entity's key exactly (see
  // TCustomCache::ExactKey), so that a lookup by an exact key of the same
  // hash may answer it without reading the entity. Set under the cache's
  // lock by a lookup whose exact key the entity was just found to hold;
  // cleared by any re-filing and by every path that rewrites the key's
  // storages without re-filing.
  bool KeyExact() const noexcept { return FKeyExact; }
  void SetKeyExact(bool Value) noexcept { FKeyExact = Value; }
  // Whether the item's hash is that of its entity's key values as they were
  // read from its row, untouched since and never given to another child.
  bool KeyHashOfRow() const noexcept { return FKeyHashOfRow; }
  void SetKeyHashOfRow(bool Value) noexcept { FKeyHashOfRow = Value; }
  ICacheContextPort* Context() const;
  TCacheManager* CacheManager() const;
  TMetaType* MetaType() const noexcept { return FKind->MetaType; }
  Sys::TObject* Entity() const noexcept { return FEntity; }
  // The entity as a TEntity; nil for a plain object.
  TEntity* AsEntity() const noexcept;
  TEntityState EntityState() const override { return FEntityState; }
  void SetEntityState(TEntityState Value) noexcept { FEntityState = Value; }
  TUpdateState UpdateState() const override { return FUpdateState; }
  void SetUpdateState(TUpdateState Value);
  TCachedItem* Parent() const noexcept { return FParent; }
  void SetParent(TCachedItem* Value) noexcept { FParent = Value; }
  TEntity* ParentEntity() const override;
  TEntity* FindEntity(TCustomKey* Key) override;
  // The context's answer (ICacheContextPort::GetDataContext).
  TDataContext* DataContext() const override;
  TCachedItem* Item() noexcept override { return this; }
  // Live unless deleted and stored.
  bool IsLive() const noexcept {
    return !(FEntityState == TEntityState::esDeleted && FUpdateState == TUpdateState::usNone);
  }
  // How often the context has settled the item: its pending change stored
  // or undone (a save, a cancel, a reject, a cascade), its values read
  // again from its row (a reload, a lookup with Reload, a read with the
  // cache off), or nothing pending found by the context's save, cancel,
  // submit or reject (the item holds its row's values all the same).
  // Counted modulo 256: one that watches the item over a span compares the
  // count at its end with the count at its start, and the item is settled
  // between them unless it was settled a multiple of 256 times there.
  uint8_t SettleCount() const noexcept { return FSettleCount; }
  // Counts a settle: for a caller that rewrote the item's values from its
  // row itself (LoadFromParent); the item's own operations count theirs.
  // Every settle passes here, so here an entity's links stop counting as
  // changed (TEntity::LinksSettled): an undo, of whatever kind, leaves no
  // link that a later submit would act on.
  void NoteSettled() noexcept {
    ++FSettleCount;
    if (FIsEntity) static_cast<TEntity*>(FEntity)->LinksSettled();
  }

  virtual void SetEntity(Sys::TObject* Value);
  // SetEntity for an item that holds none yet and a value known to be an
  // entity: the data context's item of a loaded row, made by the
  // hundred thousand, skips the class walk and the unlinking.
  void LinkNewEntity(TEntity* Value) noexcept {
    FEntity = Value;
    FIsEntity = true;
    Value->SetCachedItem(this);
  }

  // Children, under this item's cache lock.
  void AddChild(TCachedItem* CachedItem);
  void RemoveChild(TCachedItem* CachedItem);
  TCachedItem* GetChildByContext(ICacheContextPort* ChildContext);
  // A row item about to take values its plain-object children have not
  // read (a re-read, another child's store): each of them but Except keeps
  // the row as it read it (TCachedObject::KeepReadRow). Under this item's
  // cache lock.
  void KeepChildrenReadRows(TCachedItem* Except);
  // The same two for a caller that already holds this item's cache lock (a
  // load holds it over all its rows).
  void AddChild(TCachedItem* CachedItem, const TCacheHeld& Held);
  TCachedItem* GetChildByContext(ICacheContextPort* ChildContext, const TCacheHeld& Held) const;
  TCachedItem* GetChild(int Index);
  int GetChildCount();
  int ChildCount() { return GetChildCount(); }
  TCachedItem* Children(int Index) { return GetChild(Index); }

  // Life cycle; each holds the connection lock and the item's cache lock.
  void Alloc();
  void Attach();
  // Attach for a caller that holds the connection lock and the item's
  // cache lock already (a data context attaching an entity).
  void Attach(const TConnectionHeld& Connection, const TCacheHeld& Held);
  // Frees an item whose attach failed. Nobody heard of it, so nobody hears
  // of its end: an end told would make every collection of the type read
  // its rows again and forget the elements the application added.
  void Discard();
  // Takes the item out of its cache, unlinks the entity and frees the item.
  void Deatach() override;
  void Insert();
  void Edit() override;
  void Delete() override;
  void Delete(bool Cascade);
  // Takes back a deletion not stored yet (the item deleted, its deletion
  // pending): the item gets back the entity and update states Delete found
  // (State, Update), so its unsaved changes stay pending and nothing is
  // read again, and its links take it back (an entity hears StateChanged
  // 5: its references follow its foreign key again; a plain object's far
  // collections take it in again). A cancel would read its row instead.
  void UndoDelete(TEntityState State, TUpdateState Update);
  // Stores the item's pending change (and, with Cascade, what its links'
  // rules reach) as one TCacheManager::TSaveRun: all of it or nothing.
  void Save(bool Cascade) override;
  void Cancel(bool Cascade) override;
  void Reload() override;
  void Rehash() override;

  // A save split in two for a transaction: WriteRow runs the row statement
  // of a modified item by its entity state (the item becomes usStored),
  // and Written receives what it stored; CompleteStore, after the commit,
  // brings the row item and this item to their saved states, the row item
  // taking what Written holds and nothing else of the element's values;
  // RevertStore, after a rollback, makes a written item pending again.
  // "Unsupported entity state" for another state.
  void WriteRow(TWrittenRow& Written);
  void CompleteStore(const TWrittenRow& Written);
  void RevertStore();

  virtual void LoadFromCursor(IFRCursor* ACursor);
  virtual void LoadFromParent(TCachedItem* AParent);
  virtual void LoadFromChild(TCachedItem* AChild);
  // The entity's values were read again from its row: its loaded
  // references follow them (an entity hears StateChanged 4, a plain
  // object's reference records "Reloaded"), writing and marking nothing.
  // Called without the row cache's lock.
  void ValuesReloaded();
  // A lookup with Reload read the row again for this item, which has
  // unsaved changes: the row's values replace them and the item is no
  // longer pending (one marked deleted is live again), as a cancel leaves
  // it. Own holds this item's cache lock, Row that of its row's cache.
  void RevertToParent(const TCacheHeld& Own, const TCacheHeld& Row);
  // After RevertToParent, once the caller has let go of the caches'
  // locks: the links follow the restored values as after a cancel (an
  // entity hears StateChanged 3; a plain object's records follow its
  // members and its many-to-many changes are dropped).
  void ChangesReverted();
  // A re-read found the item's row gone (its row item is deleted): the
  // item is settled as gone, whatever it had pending. A pending change
  // (found or not: see FindChange) is cancelled first (its values back as
  // last read, its links following them); then it is deleted with nothing
  // pending, so no list reads it and no submit or reject reaches it. The
  // rules that may refuse a deletion are not asked: the row is gone.
  // Nothing for an item settled so already, or one never stored.
  void SettleGone();
  // A row item whose row is gone (a re-read found none, or the database
  // stored another row under its key): marked deleted with nothing
  // pending, once. Its elements are settled by SettleGone. Under this
  // item's cache lock.
  void NoteRowGone();
  // Whether the item has a change to store or cancel: one marked, or, on a
  // live item with nothing marked, one its cache manager finds by
  // comparison with the row (a plain object whose members were written
  // directly), which is marked here. Every road that judges an item's
  // change asks this; a plain object is compared with the row as it read
  // it (ComparedRow), whatever the row item holds now.
  bool FindChange();

 protected:
  virtual void DoReload() = 0;
  // Stores the entity without linking it.
  void StoreEntity(Sys::TObject* Value) noexcept {
    FEntity = Value;
    // Asked of the class information: a dynamic_cast compares type names
    // as strings, once per filed item.
    FIsEntity = Sys::IsA(Value, TEntity::StaticClass());
  }
  void NotifyEvent(TEntityEvent Event);
  // The steps shared by the operations.
  void CheckMapped() const;
  void MarkNew();
  void DeleteChecks();
  void MarkDeleted();
  void SaveChecks() const;
  void StoreByState();
  void CancelItself();
  [[noreturn]] void RaiseUnsupportedState() const;

 private:
  void SaveCascadeDeleted(TEntity* AEntity);
  void SaveCascadeOther(TEntity* AEntity);
  // The cascades of a plain object, through its member records.
  void SaveObjectCascadeDeleted();
  void SaveObjectCascadeOther();
  void CancelCascade(TEntity* AEntity);
  void CascadeTo(TEntity* AEntity, void (TEntity::*Step)(bool));

  // Kept by the cache, which outlives its items.
  const TCachedItemKind* FKind;
  Sys::TObject* FEntity = nullptr;
  TEntityState FEntityState = TEntityState::esNormal;
  TUpdateState FUpdateState = TUpdateState::usNone;
  // See SettleCount. Together with the flags below it fills the word
  // before the key hash, so an item stays 48 bytes.
  uint8_t FSettleCount = 0;
  // Whether FEntity is an entity (not a plain object), found when it is
  // set: lookups ask AsEntity for every compared item.
  bool FIsEntity : 1 = false;
  // Whether a child was ever added (removing from an item that never had
  // one is a fault).
  bool FHadChildren : 1 = false;
  // A row item filed under the hash of the key just read from its row,
  // which its first child (the data context's copy of the row) may take
  // instead of hashing the same values again; cleared by any re-filing, a
  // reread or a second child.
  bool FKeyHashOfRow : 1 = false;
  bool FKeyExact : 1 = false;
  // The hash the item is filed under in its cache's key table (-1 before
  // it is filed); the cache finds the item's slot by it.
  int32_t FPrimaryKeyHashCode = -1;
  TCachedItem* FParent = nullptr;
  // A row item has one child per data context that holds the row, most
  // often exactly one, which is kept in place, so the common case allocates
  // nothing: nil, the only child, or (low bit set) a list of them all in
  // the order they were added.
  uintptr_t FChildren = 0;
  using TChildList = std::vector<TCachedItem*>;
  TChildList* ChildList() const noexcept {
    return (FChildren & 1) ? reinterpret_cast<TChildList*>(FChildren & ~uintptr_t{1}) : nullptr;
  }
  TCachedItem* OnlyChild() const noexcept {
    return (FChildren & 1) ? nullptr : reinterpret_cast<TCachedItem*>(FChildren);
  }
};

// A row of the database context.
class TCachedDBEntity : public TCachedItem {
  SYS_CLASS(TCachedDBEntity, TCachedItem)
 public:
  using inherited::inherited;
  void LoadFromCursor(IFRCursor* ACursor) override;
  // The cursor's row into the entity's storages. With Key, which was just
  // read from the same row (the row cache's probe), the key attributes
  // take its values instead, so a key column is read once; a key value is
  // taken only when it is not null and of the attribute's data type, so
  // that it is what a second read would store, and anything else is read
  // from the cursor.
  void LoadRow(IFRCursor* ACursor, TCustomKey* Key);
  // The values of a stored new child, of which this row item is made.
  void LoadFromChild(TCachedItem* AChild) override;

 protected:
  void DoReload() override;
};

// The base of the items of data contexts: reloads from the parent, sends
// eeDestroyed when it goes.
class TCachedDataItem : public TCachedItem {
  SYS_CLASS(TCachedDataItem, TCachedItem)
 public:
  using inherited::inherited;
  ~TCachedDataItem() override;

 protected:
  void DoReload() override;
};

class TCachedEntity final : public TCachedDataItem {
  SYS_CLASS(TCachedEntity, TCachedDataItem)
 public:
  using inherited::inherited;
  void LoadFromParent(TCachedItem* AParent) override;
  // Alloc of an item whose entity was just made: the parent's values go
  // into storages that hold nothing yet, so nothing is released first.
  void AllocFromParent();
  // AllocFromParent for a caller that holds the connection lock and the
  // cache lock it takes; Fresh: the entity's record is still zero.
  void AllocFromParent(const TConnectionHeld& Connection, const TCacheHeld& Held, bool Fresh);
};

// An ad-hoc result row; never has a parent.
class TCachedUnmappedEntity : public TCachedDataItem {
  SYS_CLASS(TCachedUnmappedEntity, TCachedDataItem)
 public:
  TCachedUnmappedEntity(TCustomCache* ACache, TMetaType* AMetaType, TCachedItem* AParent);
  void LoadFromCursor(IFRCursor* ACursor) override;
};

// A plain object of an object context; the object does not know its item.
// Every object an item holds is noted process-wide (IsHeld), so that a
// context can tell another context's object from a detached one.
//
// A plain object's change is found by comparing its members with its row
// as it read them. The row item is shared by the contexts of a connection
// and takes new values from another context's re-read or store; before it
// does (KeepChildrenReadRows), each plain object that has not read them
// keeps a copy of the row it read (KeepReadRow), which its comparisons use
// (ComparedRow) until it reads the row item again (LoadFromParent: a
// reload, a cancel, a revert). Its own store gives both what it wrote
// (TWrittenRow).
class TCachedObject : public TCachedDataItem {
  SYS_CLASS(TCachedObject, TCachedDataItem)
 public:
  using inherited::inherited;
  ~TCachedObject() override;
  void SetEntity(Sys::TObject* Value) override;
  void LoadFromParent(TCachedItem* AParent) override;
  // Whether an item of some context holds Object.
  static bool IsHeld(const Sys::TObject* Object);
  // Under the row cache's lock.
  void KeepReadRow();
  TEntity* ReadRow() const noexcept { return FReadRow; }
  // The columns of the kept row that hold '' (see
  // TCustomCache::EmptyTexts), while there is one.
  uint64_t ReadRowEmptyTexts() const noexcept { return FReadRowEmptyTexts; }
  void SetReadRowEmptyTexts(uint64_t Value) noexcept { FReadRowEmptyTexts = Value; }

 private:
  void ForgetReadRow() noexcept;
  // The row as this object read or wrote it, while the row item holds
  // other values; nil while they are the row item's own.
  TEntity* FReadRow = nullptr;
  uint64_t FReadRowEmptyTexts = 0;
  // Set as the item goes, under the row cache's lock: no copy is kept then.
  bool FGoing = false;
};

// ------------------------------------------------------------- item lists

// A list of borrowed items, optionally kept sorted by a key.
class TCustomCachedItemList : public Sys::TObject {
  SYS_CLASS(TCustomCachedItemList, Sys::TObject)
 public:
  explicit TCustomCachedItemList(TMetaType* AMetaType) : FMetaType(AMetaType) {}
  ~TCustomCachedItemList() override;
  TCustomCachedItemList(const TCustomCachedItemList&) = delete;
  TCustomCachedItemList& operator=(const TCustomCachedItemList&) = delete;

  TMetaType* MetaType() const noexcept { return FMetaType; }
  TCustomKey* SortKey() const noexcept { return FSortKey; }
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  // Inline: a load reads its answer's lists item by item.
  TCachedItem* Get(int Index) const {
    if (static_cast<unsigned>(Index) >= FItems.size()) RaiseIndexOutOfRange();
    return FItems[static_cast<std::size_t>(Index)];
  }
  void Put(int Index, TCachedItem* Item);
  TCachedItem* Items(int Index) const { return Get(Index); }
  int IndexOf(const TCachedItem* Item) const;
  void Clear() noexcept { FItems.clear(); }
  std::vector<TCachedItem*>& List() noexcept { return FItems; }

  // Appends, or inserts at its sorted place. Inline for the unsorted
  // lists a load fills by the hundred thousand.
  void Add(TCachedItem* CachedItem) {
    if (!FSortKey)
      FItems.push_back(CachedItem);
    else
      AddSorted(CachedItem);
  }
  void Remove(TCachedItem* CachedItem);
  // A copy of SortKey becomes the sort key (nil: unsorted).
  void Sort(TCustomKey* ASortKey);

  virtual void WriteItemKey(TCachedItem* Item, TCustomKey* Key) = 0;
  virtual int32_t CompareItemWithKey(TCachedItem* Item, TCustomKey* Key) = 0;

 protected:
  void AddSorted(TCachedItem* CachedItem);
  [[noreturn]] static void RaiseIndexOutOfRange();
  // Insertion index; Found tells whether an equal item sits there.
  int FindIndex(TCustomKey* Key, bool& Found);
  // Ascending order of CompareItemWithKey.
  int32_t CompareItems(TCachedItem* A, TCachedItem* B);

  TMetaType* FMetaType;
  TCustomKey* FSortKey = nullptr;
  std::vector<TCachedItem*> FItems;
};

class TCachedItemList : public TCustomCachedItemList {
  SYS_CLASS(TCachedItemList, TCustomCachedItemList)
 public:
  using inherited::inherited;
  void WriteItemKey(TCachedItem* Item, TCustomKey* Key) override;
  int32_t CompareItemWithKey(TCachedItem* Item, TCustomKey* Key) override;
};

// --------------------------------------------------------------- notifier

using TEntityEventProc = Sys::TMethod<void(Sys::TObject* Sender, TEntityEvent Event)>;

class TEntityNotifier : public TCustomNotifier {
  SYS_CLASS(TEntityNotifier, TCustomNotifier)
 public:
  void Register(const TEntityEventProc& Recipient);
  void UnRegister(const TEntityEventProc& Recipient);
  // Sender is a cached item (or nil); the recipients get its entity.
  virtual void Notify(TCachedItem* Sender, TEntityEvent Event);
};

// ----------------------------------------------------------------- caches

// The hash a key's values are filed under (FoldKeyHash of KeyValuesHash);
// in 0..2147483647, as GetPtrHashCode's.
int32_t GetKeyHashCode(TCustomKey* Key);

// The planned roads of a cache, each serving many items with what it looked
// up once (see Ferrin.Cache.Rows.h).
enum class TCachePlan : uint8_t {
  cpRowReads,     // an answer's rows read whole into row items (TRowPlan)
  cpRowCopies,    // a load's rows copied into a data context's items (TRowCopier)
  cpChildCopies,  // a stored new child's record copied into its row item
};
using TCachePlans = Sys::TSet<TCachePlan>;

using TCustomCacheMeta = Sys::TMetaclass<TCustomCache, TCacheManager*, TMetaTable*>;
using TCustomCacheClass = const TCustomCacheMeta*;

class TCustomCache : public Sys::TObject {
  SYS_CLASS_META(TCustomCache, Sys::TObject, TCustomCacheMeta)
 public:
  TCustomCache(TCacheManager* ACacheManager, TMetaTable* AMetaTable);
  ~TCustomCache() override;
  void BeforeDestruction() override;
  TCustomCache(const TCustomCache&) = delete;
  TCustomCache& operator=(const TCustomCache&) = delete;

  void Lock() { FLock.Enter(); }
  void Unlock() { FLock.Leave(); }
  Sys::TCriticalSection& CriticalSection() noexcept { return FLock; }
  // The kind of this cache's items of AMetaType (see TCachedItemKind),
  // made on the first request; it lives as long as the cache.
  const TCachedItemKind* ItemKind(TMetaType* AMetaType) {
    return AMetaType == FRootKind.MetaType ? &FRootKind : OtherItemKind(AMetaType);
  }

  TCachedItem* Items(int Index) const { return GetItem(Index); }
  TCachedItem* GetItem(int Index) const { return FCachedEntities->Get(Index); }
  int Count() const noexcept { return FCachedEntities->Count(); }
  int GetCount() const noexcept { return Count(); }
  TCacheManager* CacheManager() const noexcept { return FCacheManager; }
  TCustomCache* ParentCache() { return GetParentCache(); }
  TCustomCache* GetParentCache();
  TMetaTable* MetaTable() const noexcept { return FMetaTable; }
  TPrimaryKey* CachedPrimaryKey() const noexcept { return FCachedPrimaryKey; }
  TEntityNotifier* Notifier() const noexcept { return FNotifier; }
  // The table size (a power of two, 0 while empty) and growth threshold.
  int TableSize() const noexcept { return FTable.Size(); }
  int GrowThreshold() const noexcept { return FTable.GrowThreshold(); }

  void Add(TCachedItem* CachedItem);
  // As Add, for a new child that has just copied its parent's values: it
  // takes the parent's hash when that is the hash of those same values.
  void AddFromParent(TCachedItem* CachedItem);
  void Delete(int Index);
  void Remove(const Sys::TObject* Ptr);
  // Files a filed item under the key its entity holds now, refusing a
  // duplicate by the key's rule (GiveWay). AsRow: the item holds the key
  // as its row does (a new row's key read back), not a key written in
  // memory.
  void Rehash(TCachedItem* CachedItem, bool AsRow = false);
  // Files a filed item again under the hash of the key its entity holds now,
  // after a copy from its row, its parent or a cursor rewrote the key's
  // storages in place (a cancel, a reload, a reread of a row whose key
  // another context changed): a lookup by the present key must find it, one
  // by the key it held must not. Unlike Rehash it refuses nothing: the copy
  // is already made and the operation that made it must finish.
  void RefileRewritten(TCachedItem* CachedItem);
  // Whether a new item's key is made by the database when its row is
  // inserted (an identity, or a generator that fires on insert): until it
  // is stored, every such item holds the same unset key, so it is filed by
  // its entity's address, and by its key once stored.
  // The answer for the cache's key is kept with the generators' shape it
  // was found under (see TMetaAttribute::KeyGenerator): every attach and
  // every stored new row asks.
  bool AwaitsKeyOnInsert(TCachedItem* Item) const;
  // A key names the row the database holds under it. Every filing of an
  // item under a key (Add, AddFromParent, Rehash, RefileRewritten; in a
  // row cache: an insert's row item, a stored change of a key, a row read
  // again) that meets a live item holding the key asks the holder to give
  // way (GiveWay). A holder that gave way because its row is gone waits
  // here, under the cache's lock, to be settled as gone: SettleGaveWay,
  // which the operation that filed calls once it has let go of the
  // caches' locks (settling reaches links, subscribers and other
  // contexts, whose locks come before this one). Answers whether any
  // waited.
  bool SettleGaveWay();
  virtual void Clear();
  // Tells the member records of the cached objects that their owners are
  // going (plain objects only); nothing in the base.
  virtual void ReleaseMembers() {}
  void Release();
  void SetCapacity(int Capacity);
  // Grows the tables and the item list at once to hold Capacity items (the
  // size repeated growth would reach); never shrinks them.
  void Reserve(int Capacity);

  TCachedItem* FindByPrimaryKey(TCustomKey* PrimaryKey);
  // The planned road of a lookup by primary key: for an exact key (see
  // ExactKey), the live item marked as holding it (TCachedItem::KeyExact),
  // found by its filed hash alone without its entity being read; nil for
  // any other key or item, and FindByPrimaryKey answers. Under the lock.
  TCachedItem* FindExact(TCustomKey* PrimaryKey);
  TCachedItem* GetByPrimaryKey(TCustomKey* PrimaryKey);
  TCachedItem* FindByPtr(const Sys::TObject* Ptr);
  TCachedItem* GetByPtr(const Sys::TObject* Ptr);
  // The caller owns the list (not its items).
  TCachedItemList* FullScanByKey(TCustomKey* Key, Sys::TSet<TEntityState> EntityStates,
                                 Sys::TSet<TUpdateState> UpdateStates);
  bool IsAttached(Sys::TObject* AEntity);

  virtual int32_t CompareWithKey(TCachedItem* Item, TCustomKey* Key);
  virtual Sys::TObject* CreateEntity(TMetaType* AMetaType) = 0;
  // A data context asks for a new entity under no lock of its own (making
  // one reads only the meta type): an override must keep to that.
  virtual Sys::TObject* CreateNewEntity(TMetaType* AMetaType) = 0;
  virtual TCachedItem* CreateCachedItem(TMetaType* AMetaType, TCachedItem* AParent) = 0;
  virtual TCachedItem* AllocCachedItemFromCursor(TMetaType* AMetaType, IFRCursor* ACursor, bool Reload);
  virtual TCachedItem* AllocCachedItemFromCursor(TMetaType* AMetaType, TPrimaryKey* APrimaryKey, IFRCursor* ACursor,
                                                 bool Reload);
  virtual TCachedItem* CreateCachedItemFromParent(TCachedItem* AParent);
  // The row item of a stored new child, made with the child's values, filed
  // and linked to the child under this cache's lock and its context's
  // connection lock.
  TCachedItem* CreateCachedItemFromChild(TCachedItem* AChild);
  // The same for a caller that holds those two locks (CompleteStore).
  TCachedItem* CreateCachedItemFromChild(TCachedItem* AChild, const TConnectionHeld& Connection,
                                         const TCacheHeld& Held);
  // '' is not NULL. A storage that keeps an empty text and null alike (a
  // nullable text of a model that does not allow nullable strings) holds
  // both as empty; a row item keeps beside it which of its columns hold ''
  // in the database: bit I for the attribute of index I, for I below 64
  // (a column past them holding '' is taken for NULL). Set by every road
  // that gives a row item what the database holds (a read of its row, an
  // insert's values, a stored change's written values); only row items
  // holding such a '' are kept, in a row cache. Under the cache's lock.
  uint64_t EmptyTexts(const TCachedItem* Row) const;
  void SetEmptyTexts(const TCachedItem* Row, uint64_t Texts);
  // The bit of Attribute in EmptyTexts, 0 for one whose storage tells ''
  // from NULL itself or that lies past the bits.
  static uint64_t EmptyTextBit(TMetaAttribute* Attribute);
  // Those of every attribute of AMetaType, or-ed (0 for nil).
  static uint64_t EmptyTextBits(TMetaType* AMetaType);
  virtual TCachedItem* GetCachedItem(Sys::TObject* AEntity);
  void NotifyEntityEvent(TCachedItem* Item, TEntityEvent Event);
  // The planned roads this cache serves (none here). A descendant that
  // makes, reads or files its items otherwise than its base answers less,
  // and the general road serves it.
  virtual TCachePlans Plans() const { return {}; }

 protected:
  // The live item of the table holding Key filed under Hash, or nil. Marks
  // the item found as holding an exact key when Key is one.
  TCachedItem* FindKey(TCustomKey* Key, int32_t Hash);
  // The probe of the table for the live item holding Key under Hash (see
  // TItemTable::Probe), which AddAbsent may take.
  TItemTable::TProbe ProbeKey(TCustomKey* Key, int32_t Hash);
  // Whether a filed Item of Key's hash is live and holds Key.
  bool HoldsKey(TCachedItem* Item, TCustomKey* Key);
  // Whether Key is the cache's key of one 32-bit integer attribute holding
  // a value in 0..2^31-2: its hash (GetKeyHashCode) is then the value plus
  // one, so two such keys of equal hashes hold equal values. (A null value
  // hashes as 0 does, and a negative one as its low 31 bits do.) Hash,
  // when given, receives that hash of an exact key.
  bool ExactKey(TCustomKey* Key, int32_t* Hash = nullptr) const noexcept;
  // Files the item by its entity's key as the scratch key now holds it
  // (WriteKey, or a copy that wrote it), refusing a duplicate.
  void AddByKey(TCachedItem* Item);
  // Whether Holder, a live item filed under the key Item is being filed
  // under, gives way to Item; if so it leaves the key (an element is filed
  // by its entity's address, a row item is marked deleted) and, when its
  // row is gone, waits to be settled (SettleGaveWay). Otherwise the filing
  // is a duplicate. AsRow: Item holds the key as its row does (a copy of
  // a row read or stored), not a key written in memory. Under the lock.
  virtual bool GiveWay(TCachedItem* Holder, TCachedItem* Item, bool AsRow);
  // Rekeys a filed item by its entity's key; false when another live item
  // holds the key and does not give way (both stay filed under it).
  bool RekeyByKey(TCachedItem* CachedItem, bool AsRow);
  // An item leaves the cache: nothing kept beside it outlives it.
  void ForgetItem(const TCachedItem* Item) noexcept;
  // Writes the item's key into the scratch key.
  virtual void WriteKey(TCachedItem* Item);
  bool IsMapped(TMetaType* AMetaType) const;
  // AMetaType as a mapped meta type, or nil; the table's root type, which
  // nearly every item has, is answered without walking its class chain.
  TMappedMetaType* AsMapped(TMetaType* AMetaType) const;
  // The cache manager frees every cache's items before it frees a cache.
  friend class TCacheManager;
  void FreeAllItems() noexcept;
  // Add of a row item whose linked entity was just made as a copy of a
  // stored child's, in a row cache of the library's own class.
  void AddCopiedRow(TCachedItem* Item);

  TCacheManager* FCacheManager;
  TMetaTable* FMetaTable;
  TPrimaryKey* FCachedPrimaryKey = nullptr;
  // The table's root meta type when it is a mapped one, else nil.
  TMappedMetaType* FRootMapped = nullptr;
  TEntityNotifier* FNotifier = nullptr;
  // The item kinds: the root type's, and those of other types (a
  // hierarchy's, or an item made for a type outside the table), made under
  // their own lock (a leaf: an item may be made under any other) and never
  // moved.
  TCachedItemKind FRootKind;
  std::forward_list<TCachedItemKind> FOtherKinds;
  Sys::TCriticalSection FKindsLock;
  const TCachedItemKind* OtherItemKind(TMetaType* AMetaType);
  TCachedItemList* FCachedEntities;
  // Files the items of FCachedEntities.
  TItemTable FTable;
  // The parent context's cache of this table once found: a context clears
  // its children's caches before its own, so it outlives this cache.
  std::atomic<TCustomCache*> FParentCache{nullptr};
  // The items that gave way to another under their key, their row gone,
  // not settled yet (see SettleGaveWay); under FLock.
  std::vector<TCachedItem*> FGaveWay;
  // See EmptyTexts; under FLock.
  std::unordered_map<const TCachedItem*, uint64_t> FEmptyTexts;
  // AwaitsKeyOnInsert's answer for an item in esNew (low bit) and the
  // generators' shape it was found under (the bits above); 0 until asked.
  mutable std::atomic<uint64_t> FKeyAwaitsShape{0};
  Sys::TCriticalSection FLock;
};

inline TCachedItem::TCachedItem(TCustomCache* ACache, TMetaType* AMetaType, TCachedItem* AParent)
    : TCachedItem(ACache->ItemKind(AMetaType), AParent) {}

class TDBCache : public TCustomCache {
  SYS_CLASS(TDBCache, TCustomCache)
 public:
  using inherited::inherited;
  // Inline, as the row plan makes one of each per row.
  Sys::TObject* CreateEntity(TMetaType* AMetaType) override { return TBufferedEntity::Make<TDBEntity>(AMetaType); }
  Sys::TObject* CreateNewEntity(TMetaType* AMetaType) override;
  TCachedItem* CreateCachedItem(TMetaType* AMetaType, TCachedItem* AParent) override {
    return Sys::Make<TCachedDBEntity>(this, AMetaType, AParent);
  }
  TCachedItem* AllocCachedItemFromCursor(TMetaType* AMetaType, IFRCursor* ACursor, bool Reload) override;
  TCachedItem* AllocCachedItemFromCursor(TMetaType* AMetaType, TPrimaryKey* APrimaryKey, IFRCursor* ACursor,
                                         bool Reload) override;
  // The meta type of the cursor's current row within AMetaType's hierarchy.
  TMetaType* GetDerivedMetaType(TMetaType* AMetaType, IFRCursor* ACursor);

  // Reads of whole rows and copies of stored children's records.
  TCachePlans Plans() const override;

 protected:
  bool GiveWay(TCachedItem* Holder, TCachedItem* Item, bool AsRow) override;

 private:
  // The row plan reads an answer's rows whole: it probes and files in the
  // key table itself and answers a filed row by FoundItem, without the
  // general road's virtual calls per row (Ferrin.Cache.Rows.h).
  friend class TRowPlan;
  // KeyFromRow: APrimaryKey holds the current row's own key values, which
  // a new item takes instead of reading those columns again.
  TCachedItem* AllocItem(TMetaType* AMetaType, TPrimaryKey* APrimaryKey, IFRCursor* ACursor, bool Reload,
                         bool KeyFromRow);
  // The filed item of a row's key, for that row.
  TCachedItem* FoundItem(TCachedItem* Item, IFRCursor* ACursor, bool Reload);
};

class TEntityCache final : public TCustomCache {
  SYS_CLASS(TEntityCache, TCustomCache)
 public:
  using inherited::inherited;
  Sys::TObject* CreateEntity(TMetaType* AMetaType) override;
  Sys::TObject* CreateNewEntity(TMetaType* AMetaType) override;
  TCachedItem* CreateCachedItem(TMetaType* AMetaType, TCachedItem* AParent) override;
  // The steps of the base, called directly on the known classes: a load
  // makes one such item per row.
  TCachedItem* CreateCachedItemFromParent(TCachedItem* AParent) override;

  // Copies of a load's rows (TRowCopier).
  TCachePlans Plans() const override;

 private:
  // The entity plan looks up once per load what CreateEntity looks up per
  // entity (AsMapped), for the row copier's entities (Ferrin.Cache.Rows.h).
  friend struct TEntityPlan;
  // What CreateEntity makes, which is always an entity here.
  TEntity* MakeEntity(TMetaType* AMetaType);
};

class TUnmappedEntityCache : public TCustomCache {
  SYS_CLASS(TUnmappedEntityCache, TCustomCache)
 public:
  using inherited::inherited;
  Sys::TObject* CreateEntity(TMetaType* AMetaType) override;
  Sys::TObject* CreateNewEntity(TMetaType* AMetaType) override;
  TCachedItem* CreateCachedItem(TMetaType* AMetaType, TCachedItem* AParent) override;
  TCachedItem* AllocCachedItemFromCursor(TMetaType* AMetaType, IFRCursor* ACursor, bool Reload) override;
};

// Plain objects of an object context, keyed through their mapped members.
class TObjectCache : public TCustomCache {
  SYS_CLASS(TObjectCache, TCustomCache)
 public:
  using inherited::inherited;
  // Releases the member records of every object, then clears.
  void Clear() override;
  void ReleaseMembers() override;
  int32_t CompareWithKey(TCachedItem* Item, TCustomKey* Key) override;
  Sys::TObject* CreateEntity(TMetaType* AMetaType) override;
  Sys::TObject* CreateNewEntity(TMetaType* AMetaType) override;
  TCachedItem* CreateCachedItem(TMetaType* AMetaType, TCachedItem* AParent) override;

 protected:
  void WriteKey(TCachedItem* Item) override;
};

// Storing new items files their rows into the row caches one by one: this
// grows each row cache once for all the new items of List instead.
void ReserveRowsOfNewItems(TCachedItemList* List);

// ---------------------------------------------------------------- managers

class TCacheManager : public Sys::TObject {
  SYS_CLASS(TCacheManager, Sys::TObject)
 public:
  explicit TCacheManager(ICacheContextPort* AContext);
  ~TCacheManager() override;
  TCacheManager(const TCacheManager&) = delete;
  TCacheManager& operator=(const TCacheManager&) = delete;

  ICacheContextPort* Context() const noexcept { return FContext; }
  TMetaModel* Model() const;
  TCustomCache* Items(int Index) { return GetCacheByIndex(Index); }
  TCustomCache* GetCacheByIndex(int Index);
  // The cache of the meta type's table with its lock entered; the caller
  // calls its Unlock.
  TCustomCache* LockCache(TMetaType* MetaType);
  // The cache of the meta type's table. A meta type of another model than
  // the context's (its table's index would name another table here)
  // raises "The %s metatype belongs to the %s model, not to the context's
  // %s model".
  TCustomCache* GetCache(TMetaType* MetaType);
  TEntityNotifier* GetNotifier(TMetaType* MetaType);
  // The modified items in dependency order; the caller owns the list.
  TCachedItemList* GetSubmitList();
  // The same items in the same order, for undoing them: a reference
  // counts only through the entity the context holds for it (nothing is
  // loaded), and what a submit could not store (a reference to a missing
  // or deleted entity, a cycle of new entities) is refused nowhere, since
  // every item goes back to its stored values whatever its references
  // name. The caller owns the list.
  TCachedItemList* GetRejectList();
  // Counts a settle of every item that List (a submit or reject list)
  // leaves out: each has nothing pending, so the submit or the reject
  // leaves it as its row holds it, whatever it held before (a plain object
  // whose members were changed back to its row's values included).
  void NoteSettledOutside(const TCachedItemList* List);
  int CacheCount();
  void PrepareCaches();
  void FreeCaches();

  virtual TCustomCacheClass GetCacheClass() const;
  virtual bool CheckModified(TCachedItem* CachedItem);

  // One save of an item with everything its cascades save (the members it
  // deletes, sets null or saves, its many-to-many junctions), stored all or
  // nothing. The outermost save of the context opens the run; its first
  // row statement starts a transaction on the context's connection when
  // none is open there (BeforeRowStatement, through
  // ICacheContextPort::StartSaveTransaction), so a save refused by its own
  // checks or writing nothing touches no connection; every row a save of
  // the run writes joins it (Written). Finish of the outermost save commits and
  // then completes the written items in the order they were written, so
  // nothing of the run shows as stored before the database holds all of
  // it. Fail of the outermost save (any save of the run failed, even one
  // whose failure a caller caught) rolls the transaction back and makes
  // every written item pending again, as it was before its write. Inside a
  // transaction the caller opened, the run neither commits nor rolls back:
  // its items complete at its end, or go back to pending when it fails,
  // and the caller's commit or rollback decides what the database keeps.
  // Saves run under the context's connection lock, which guards the run.
  class TSaveRun {
   public:
    explicit TSaveRun(TCacheManager* AManager);
    // A run neither finished nor failed (a failure of Finish itself, or a
    // failure the saving code let pass without Fail) fails here.
    ~TSaveRun();
    TSaveRun(const TSaveRun&) = delete;
    TSaveRun& operator=(const TSaveRun&) = delete;
    void Finish();
    void Fail(std::exception_ptr Error) noexcept;

   private:
    TCacheManager* FManager;
    bool FOuter;
    bool FDone = false;
  };
  // Called by the row writer before each row statement of an item of this
  // context: the open run's first one starts its transaction.
  void BeforeRowStatement();
  // The item's row was written (it is usStored) and Row holds what it
  // stored: completed or reverted with the run; completed at once when no
  // run is open.
  void Written(TCachedItem* Item, TWrittenRow&& Row);

 private:
  // The run's rollback and reverting of its written items (outermost).
  void AbandonSaveRun() noexcept;
  struct TSaveRunState {
    int Depth = 0;
    // Whether the run's first row statement came (and asked for a
    // transaction), and whether the run started the transaction it runs in.
    bool Started = false;
    bool OwnsTransaction = false;
    // The first failure of a save inside the run.
    std::exception_ptr Failure;
    // The items written, in order, each with what it stored.
    struct TWrite {
      TCachedItem* Item;
      TWrittenRow Row;
    };
    std::vector<TWrite> Written;
  } FSaveRun;
  // GetSubmitList, or GetRejectList for Undo.
  TCachedItemList* OrderedItems(bool Undo);
  // The caches by table index. Slots are made and filled under FLock and
  // read without it: every lookup asks for its cache, and a made cache
  // stays in its slot until FreeCaches.
  struct TCacheSlots;
  ICacheContextPort* FContext;
  std::atomic<TCacheSlots*> FSlots{nullptr};
  Sys::TCriticalSection FLock;
};

class TDBCacheManager : public TCacheManager {
  SYS_CLASS(TDBCacheManager, TCacheManager)
 public:
  using inherited::inherited;
  TCustomCacheClass GetCacheClass() const override;
};

class TEntityCacheManager : public TCacheManager {
  SYS_CLASS(TEntityCacheManager, TCacheManager)
 public:
  using inherited::inherited;
  TCustomCacheClass GetCacheClass() const override;
};

// Also finds plain objects whose members were changed directly: a member
// that differs from the row item's value makes the item modified.
class TObjectCacheManager : public TCacheManager {
  SYS_CLASS(TObjectCacheManager, TCacheManager)
 public:
  using inherited::inherited;
  TCustomCacheClass GetCacheClass() const override;
  bool CheckModified(TCachedItem* CachedItem) override;
};

// ------------------------------------------------------------- held locks
//
// A function whose caller must already hold a lock takes that lock's
// token, and only the guard that entered the lock makes one: the compiler
// checks the precondition. Lock order: see "Locks" in docs/architecture.md.

// That the caller holds the context's connection lock, when it has one.
class TConnectionHeld {
 public:
  TConnectionHeld(const TConnectionHeld&) = delete;
  TConnectionHeld& operator=(const TConnectionHeld&) = delete;

 private:
  friend class TConnectionLockGuard;
  TConnectionHeld() noexcept = default;
};

// That the caller holds the lock of Cache().
class TCacheHeld {
 public:
  TCustomCache* Cache() const noexcept { return FCache; }
  TCacheHeld(const TCacheHeld&) = delete;
  TCacheHeld& operator=(const TCacheHeld&) = delete;

 private:
  friend class TCacheGuard;
  friend class TCacheUnlocker;
  explicit TCacheHeld(TCustomCache* ACache) noexcept : FCache(ACache) {}
  TCustomCache* FCache;
};

// Holds the connection's lock (when there is one) for a scope: a lookup or
// a write takes it before any cache lock, as the lock order requires.
class TConnectionLockGuard {
 public:
  explicit TConnectionLockGuard(Sys::TCriticalSection* ALock) : FLock(ALock) {
    if (FLock) FLock->Enter();
  }
  ~TConnectionLockGuard() {
    if (FLock) FLock->Leave();
  }
  TConnectionLockGuard(const TConnectionLockGuard&) = delete;
  TConnectionLockGuard& operator=(const TConnectionLockGuard&) = delete;
  const TConnectionHeld& Held() const noexcept { return FHeld; }

 private:
  Sys::TCriticalSection* FLock;
  TConnectionHeld FHeld;
};

// Holds a cache's lock for a scope.
class TCacheGuard {
 public:
  explicit TCacheGuard(TCustomCache* ACache) : FHeld(ACache) { ACache->Lock(); }
  ~TCacheGuard() { FHeld.Cache()->Unlock(); }
  TCacheGuard(const TCacheGuard&) = delete;
  TCacheGuard& operator=(const TCacheGuard&) = delete;
  const TCacheHeld& Held() const noexcept { return FHeld; }

 private:
  TCacheHeld FHeld;
};

// Leaves, at the end of a scope, the cache lock that
// TCacheManager::LockCache entered.
class TCacheUnlocker {
 public:
  explicit TCacheUnlocker(TCustomCache* ACache) noexcept : FHeld(ACache) {}
  ~TCacheUnlocker() {
    if (FHeld.Cache()) FHeld.Cache()->Unlock();
  }
  TCacheUnlocker(const TCacheUnlocker&) = delete;
  TCacheUnlocker& operator=(const TCacheUnlocker&) = delete;
  const TCacheHeld& Held() const noexcept { return FHeld; }

 private:
  TCacheHeld FHeld;
};

namespace Detail {

// Holds the context's connection lock (when there is one) and then a
// cache's lock, in the library's lock order, for one operation.
class TItemLock {
 public:
  explicit TItemLock(TCustomCache* Cache) : FConnection(ConnectionLockOf(Cache)), FCache(Cache) {}
  const TConnectionHeld& Connection() const noexcept { return FConnection.Held(); }
  const TCacheHeld& Cache() const noexcept { return FCache.Held(); }

 private:
  static Sys::TCriticalSection* ConnectionLockOf(TCustomCache* Cache) {
    ICacheContextPort* ctx = Cache->CacheManager()->Context();
    return ctx ? ctx->GetConnectionLock() : nullptr;
  }
  TConnectionLockGuard FConnection;
  TCacheGuard FCache;
};

}  // namespace Detail

// ------------------------------------------------------- initial values

// The mark-new step's values: defaults, then keys generated on creation.
void AssignDefaultValues(TCachedItem* Item);
void AssignCreateKeyValues(TCachedItem* Item);
// Both, each only when the item's meta type has an attribute it serves.
void AssignInitialValues(TCachedItem* Item);

// The unit's start-up and shut-down: the process-wide note of the plain
// objects that items hold.
void InitCacheUnit();
void FinalCacheUnit();

// A plain object's mapped member, read into a new box of the attribute's
// type (the caller frees it; a nullable record as its value), or written
// from a box converted to the attribute's type and then to the member's
// as a read of the row writes it (a NULL into a member that cannot hold
// null: its type's empty value).
TFRValue* ReadMappedMember(Sys::TObject* Object, const TColumnProperties* Column, TMetaAttribute* Attribute);
void WriteMappedMember(Sys::TObject* Object, const TColumnProperties* Column, TMetaAttribute* Attribute,
                       const TFRValue* Value);
// Whether a plain object's mapped member holds another value than the
// row's block Stored (of the attribute's updater) gave it: the one rule
// that finds a plain object's change and picks the members its update
// writes. A member that cannot hold null read an empty value (an empty
// text, a zero) from a null column; it is unchanged while it holds that,
// so a NULL the object never gave a value of its own stays NULL.
bool MappedMemberChanged(Sys::TObject* Object, const TColumnProperties* Column, TMetaAttribute* Attribute,
                         const void* Stored);
// The row a stored plain object's members are compared with: the one it
// read (TCachedObject::ReadRow) while the row item holds values it has not
// read, else the row item's. Under the row cache's lock.
TEntityAttributes* ComparedRow(TCachedItem* Item);
// The columns of that row that hold '' in the database (see
// TCustomCache::EmptyTexts). Under the row cache's lock.
uint64_t ComparedEmptyTexts(TCachedItem* Item);

}  // namespace Ferrin
