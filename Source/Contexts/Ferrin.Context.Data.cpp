// The data context: its construction, its own or assigned connection, the
// database context it is a child of, and every lookup of entities by key or
// statement, answered from its own identity cache or through the shared
// rows of the database context.
#include <algorithm>
#include <memory>
#include <unordered_set>
#include <vector>

#include "Ferrin.Cache.Rows.h"
#include "Ferrin.Context.h"
#include "Ferrin.Context.Collections.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.Linq.h"
#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"

namespace Ferrin {

namespace {

struct TItemListFree {
  void operator()(TCachedItemList* List) const { Sys::Free(List); }
};
using TItemListHolder = std::unique_ptr<TCachedItemList, TItemListFree>;

// Whether the item is of MetaType or, in a hierarchy, of a type below it:
// the rows a statement of MetaType reads. A cache holds a whole table, so
// in a table shared by a hierarchy it also holds the siblings' entities.
bool IsOfType(TCachedItem* Item, TMetaType* MetaType) {
  if (Item->MetaType() == MetaType) return true;
  auto* own = Sys::ClassAs<TMappedMetaType>(Item->MetaType());
  auto* asked = Sys::ClassAs<TMappedMetaType>(MetaType);
  return own && asked && own->DerivedFrom(asked);
}

// The judge of what the columns of an element's row hold where its own
// members cannot show it (nil for an element with no row, whose insert
// writes what it shows). Only the element's own members are judged; one
// reached through a reference is read as it shows.
//  - A plain object's member that cannot hold null shows a NULL column as
//    its type's empty value: while it still holds what the read gave it
//    (MappedMemberChanged against the row as the object read it), its
//    update would leave the column as it is, NULL, or '' where the row
//    holds '' (TCustomCache::EmptyTexts).
//  - An attribute whose storage keeps an empty text and null alike shows
//    both as null: an entity's unchanged empty text is '' where its row
//    holds '' (a changed one is written as NULL).
TStoredColumnJudge StoredColumnsOf(TCachedItem* Item) {
  if (!Item->Parent() || Item->EntityState() == TEntityState::esNew) return {};
  if (!Sys::ClassAs<TMappedMetaType>(Item->MetaType())) return {};
  // The judges hold the item alone (no allocation); each answer finds the
  // item's own attribute of the statement's (a base type's, in a
  // hierarchy), by name only when it is not the item's type's own.
  const auto ownOf = [](TCachedItem* I, TMetaAttribute* Attribute) {
    return Attribute->MetaType() == I->MetaType()
               ? Attribute
               : static_cast<TMappedMetaType*>(I->MetaType())->MetaAttributes()->Find(Attribute->Name());
  };
  if (Item->AsEntity()) {
    // Only a type with such a text has anything to judge.
    if (!Item->Kind()->EmptyTextBits) return {};
    return [Item, ownOf](Sys::TObject* Instance, TMetaAttribute* Attribute) {
      TEntity* entity = Item->AsEntity();
      if (Instance != entity) return TStoredColumn::scAsShown;
      TMetaAttribute* own = ownOf(Item, Attribute);
      const int index = own ? own->Index() : -1;
      if (index < 0 || index >= 64 || !(Item->Kind()->EmptyTextBits & (uint64_t{1} << index)) ||
          own->ValueUpdater()->GetHasValue(entity->Attributes()->Storage(index)))
        return TStoredColumn::scAsShown;
      if (Item->UpdateState() != TUpdateState::usNone && entity->Attributes()->Items(index)->IsModified())
        return TStoredColumn::scAsShown;
      // The row item may take another context's values meanwhile; what it
      // holds tells only while it holds the empty text too.
      TCachedItem* row = Item->Parent();
      Sys::TLockGuard lock(row->Cache()->CriticalSection());
      if (own->ValueUpdater()->GetHasValue(row->AsEntity()->Attributes()->Storage(index)))
        return TStoredColumn::scAsShown;
      return (row->Cache()->EmptyTexts(row) & (uint64_t{1} << index)) ? TStoredColumn::scEmptyText
                                                                       : TStoredColumn::scAsShown;
    };
  }
  if (!static_cast<TMappedMetaType*>(Item->MetaType())->MetaEntity()) return {};
  return [Item, ownOf](Sys::TObject* Object, TMetaAttribute* Attribute) {
    if (Object != Item->Entity()) return TStoredColumn::scAsShown;
    // The object's own attribute, read from the row's storage without its
    // wrapper.
    TMetaAttribute* own = ownOf(Item, Attribute);
    const TColumnProperties* column =
        own ? static_cast<TMappedMetaType*>(Item->MetaType())->MetaEntity()->FindColumn(own) : nullptr;
    if (!column) return TStoredColumn::scAsShown;
    // The row item may take another context's values meanwhile.
    Sys::TLockGuard lock(Item->Parent()->Cache()->CriticalSection());
    const void* stored = ComparedRow(Item)->Storage(own->Index());
    if (own->ValueUpdater()->GetHasValue(stored) || MappedMemberChanged(Object, column, own, stored))
      return TStoredColumn::scAsShown;
    return (ComparedEmptyTexts(Item) & TCustomCache::EmptyTextBit(own)) ? TStoredColumn::scEmptyText
                                                                          : TStoredColumn::scNull;
  };
}

// Whether the statement would select the item's row as the item holds it:
// its condition evaluated in memory by SQL's rules for NULL (a column the
// row holds as NULL meets no comparison, whatever a plain member shows for
// it). The one judgement of the lists with the local changes and of the
// re-reads' missed rows.
bool StatementSelects(ISQLStatement* Statement, TCachedItem* Item) {
  const TStoredColumnJudge stored = StoredColumnsOf(Item);
  return StatementConditionMatches(Statement, Item->Entity(), &stored);
}

// StatementSelects for a re-read's missed rows: an evaluation that fails
// (a condition the element cannot answer in memory) tells nothing.
bool ElementMeets(ISQLStatement* Statement, TCachedItem* Item) {
  try {
    return StatementSelects(Statement, Item);
  } catch (const Sys::Exception&) {
    return false;
  }
}

// The references of entities whose values a lookup read again from their
// rows follow those values, once the lookup has let go of the caches'
// locks.
void FollowValuesReadAgain(TCachedItem* Item) {
  if (Item) Item->ValuesReloaded();
}
void FollowValuesReadAgain(TCachedItemList* List) {
  for (int i = 0; i < List->Count(); ++i) List->Items(i)->ValuesReloaded();
}

}  // namespace

// ------------------------------------------------------------ construction

TDataContext::TDataContext(Sys::TComponent* AOwner) : TDataContext(AOwner, static_cast<TMetaModel*>(nullptr), nullptr) {}

TDataContext::TDataContext(TMetaModel* AModel, TEntityConnection* AConnection)
    : TDataContext(nullptr, AModel, AConnection) {}

TDataContext::TDataContext(Sys::TComponent* AOwner, TMetaModel* AModel, TEntityConnection* AConnection)
    : TCustomContext(AOwner, AModel, AConnection), FOptions(new TContextOptions(this)) {}

TDataContext::TDataContext(const Sys::String& AModelName, TEntityConnection* AConnection)
    : TDataContext(nullptr, AModelName, AConnection) {}

TDataContext::TDataContext(Sys::TComponent* AOwner, const Sys::String& AModelName, TEntityConnection* AConnection)
    : TDataContext(AOwner, GetMetaModelList()->Get(AModelName), AConnection) {}

TDataContext::~TDataContext() {
  // The own items go while this context can still answer their calls.
  if (Parent()) SetParent(nullptr);
  ClearCache();
  KeepSpareKey(nullptr);
  Sys::Free(FOptions);
}

void TDataContext::ClearStatements() {
  KeepSpareKey(nullptr);
  TCustomContext::ClearStatements();
}

// ------------------------------------------------- connection and database

TEntityConnection* TDataContext::GetConnection() {
  if (TEntityConnection* assigned = TCustomContext::GetConnection()) return assigned;
  if (!FDefaultConnection) {
    FDefaultConnection = Sys::Make<TEntityConnection>(nullptr);
    FDefaultConnection->Notifier()->Register(ConnectionHandler());
  }
  return FDefaultConnection;
}

void TDataContext::SetConnection(TEntityConnection* Value) {
  if (Value && Value != FDefaultConnection) {
    if (Value == TCustomContext::GetConnection()) return;
    if (FDefaultConnection) FDefaultConnection->Disconnect();
  } else if (!TCustomContext::GetConnection()) {
    return;
  } else {
    Value = nullptr;
  }
  if (Parent()) SetParent(nullptr);
  TCustomContext::SetConnection(Value);
}

TDBContext* TDataContext::GetDBContext() {
  CheckModel();
  // Item operations ask for it holding cache locks, which rank below the
  // context locks: the parent, once set, is read without a lock.
  // A data context's parent is a database context, which answers itself.
  if (TCustomContext* parent = Parent()) return parent->GetDBContext();
  // The manager before any context lock, and a database context's lock
  // before its data contexts' (the library's lock order).
  TDBContext* db = DBContextManager()->AllocDBContext(GetModel(), GetConnection());
  Sys::TLockGuard dbLock(db->Lock());
  Sys::TLockGuard lock(Lock());
  if (!Parent()) SetParent(db);
  return Parent()->GetDBContext();
}

bool TDataContext::IsCacheDisabled(TMetaType* MetaType) {
  return !(FOptions->Cache()->Enabled() && MetaType->AllowCaching());
}

bool TDataContext::NextGeneratorValue(TMetaAttribute* Attribute, TFRValue* Value,
                                      const TGetGeneratorValueProc& GetGeneratorValue) {
  return GetDBContext()->NextGeneratorValue(Attribute, Value, GetGeneratorValue);
}

void TDataContext::InsertItem(TCachedItem*, TWrittenRow&) { throw Sys::Exception(ContextMsg::SNowNotSupported); }
void TDataContext::UpdateItem(TCachedItem*, TWrittenRow&) { throw Sys::Exception(ContextMsg::SNowNotSupported); }
void TDataContext::DeleteItem(TCachedItem*) { throw Sys::Exception(ContextMsg::SNowNotSupported); }
void TDataContext::RefreshItem(TCachedItem*) { throw Sys::Exception(ContextMsg::SNowNotSupported); }

// ------------------------------------------------------- the cache's port

Sys::TCriticalSection* TDataContext::GetConnectionLock() { return &GetConnection()->Lock(); }

Sys::String TDataContext::GetDefaultValueSQL(const Sys::String& Expression) {
  return GetDBContext()->GetDefaultValueSQL(Expression);
}

Sys::Ref<IFRCursor> TDataContext::ExecuteCursor(const Sys::String& SQL) { return GetDBContext()->ExecuteCursor(SQL); }

bool TDataContext::GetCustomDefaultValue(Sys::TObject* Entity, TMetaAttribute* Attribute, Sys::String& Value,
                                         bool& Success) {
  if (!OnGetDefaultValue()) return false;
  TValueHolder box(TFRValue::CreateValue(DataTypes::String));
  box->SetAsString(Value);
  Success = true;
  OnGetDefaultValue()(Entity, Attribute, box.get(), Success);
  if (Success) Value = box->AsString();
  return true;
}

bool TDataContext::NextGeneratorValue(TMetaAttribute* Attribute, TFRValue* Value) {
  return NextGeneratorValue(Attribute, Value, OnGetGeneratorValue());
}

Sys::String TDataContext::QuoteName(const Sys::String& Name) { return GetDBContext()->QuoteName(Name); }

// ------------------------------------------------------------ own items

TCachedItem* TDataContext::GetChildCachedItem(const TCacheHeld& Own, const TCacheHeld& Rows,
                                              TCachedItem* ParentItem, bool Reload, TRevertedItems& Reverted) {
  TCachedItem* child = ParentItem->GetChildByContext(this);
  if (!child) return Own.Cache()->CreateCachedItemFromParent(ParentItem);
  // A plain object's change nothing has found yet is found against the row
  // it read (the row item kept for it what a re-read replaced).
  const bool readAgain = Reload || IsCacheDisabled(ParentItem->MetaType());
  const bool changed = readAgain && child->FindChange();
  if (Reload && changed) {
    // The row read again replaces the unsaved changes; left marked
    // modified, the next submit would write the stored values back.
    child->RevertToParent(Own, Rows);
    Reverted.push_back(child);
  } else if (readAgain && (Reload || !changed)) {
    child->LoadFromParent(ParentItem);
    child->NoteSettled();
  }
  return child;
}

void TDataContext::FollowReverted(const TRevertedItems& Reverted) {
  for (TCachedItem* item : Reverted) item->ChangesReverted();
}

// ------------------------------------------------ rows a re-read missed

void TDataContext::CollectUnread(TCustomCache* Cache, int Held, TMetaType* MetaType,
                                 const std::vector<TCachedItem*>& Read, bool Clean,
                                 const std::function<bool(TCachedItem* Item)>& Selects, TUnreadItems& Unread) {
  std::unordered_set<const TCachedItem*> read;
  for (int i = 0, n = std::min(Held, Cache->Count()); i < n; ++i) {
    TCachedItem* item = Cache->Items(i);
    TCachedItem* row = item->Parent();
    if (!row || !item->IsLive() || item->EntityState() == TEntityState::esNew || !IsOfType(item, MetaType)) continue;
    if (read.empty() && !Read.empty()) read.insert(Read.begin(), Read.end());
    if (read.count(row) || !Selects(item)) continue;
    // A change nothing has found yet is found here: an item with nothing
    // pending takes its row's values once it is read again.
    if (item->FindChange() || Clean) Unread.push_back(item);
  }
}

void TDataContext::SettleUnread(TCustomCache* Cache, const TUnreadItems& Unread, TCachedItemList* Result) {
  // The elements of gone rows that the rows now under their keys made
  // give way (TCustomCache::GiveWay) are settled as gone with the rest.
  if (Cache->SettleGaveWay() && Result) {
    std::vector<TCachedItem*>& items = Result->List();
    items.erase(std::remove_if(items.begin(), items.end(), [](TCachedItem* I) { return !I->IsLive(); }), items.end());
  }
  if (Unread.empty()) return;
  TDBContext* db = GetDBContext();
  std::vector<TCachedItem*> gone;
  std::vector<TCachedItem*> readAgain;
  {
    TConnectionLockGuard connectionLock(GetConnectionLock());
    // The items are of one table: the own cache and the row cache of it.
    TCustomCache* cache = TCustomContext::GetCacheManager()->LockCache(Unread.front()->MetaType());
    TCacheUnlocker unlock(cache);
    TCustomCache* shared = db->TCustomContext::GetCacheManager()->LockCache(Unread.front()->MetaType());
    TCacheUnlocker unlockShared(shared);
    // A row another re-read found gone already is not asked for again.
    std::vector<TCachedItem*> rows;
    rows.reserve(Unread.size());
    for (TCachedItem* item : Unread) {
      TCachedItem* row = item->Parent();
      if (row && item->IsLive() && row->EntityState() != TEntityState::esDeleted) rows.push_back(row);
    }
    db->ReadRowsAgain(rows);
    for (TCachedItem* item : Unread) {
      TCachedItem* row = item->Parent();
      if (!row || !item->IsLive()) continue;
      if (row->EntityState() == TEntityState::esDeleted) {
        gone.push_back(item);
      } else if (item->UpdateState() == TUpdateState::usNone) {
        // The row is there and the item has nothing pending: it takes what
        // the database holds, as a look-up with Reload gives it, so it no
        // longer meets a condition its row left. A pending change stays.
        item->LoadFromParent(row);
        item->NoteSettled();
        readAgain.push_back(item);
      }
    }
  }
  for (TCachedItem* item : gone) item->SettleGone();
  for (TCachedItem* item : readAgain) item->ValuesReloaded();
  if (!Result || gone.empty()) return;
  const std::unordered_set<const TCachedItem*> settled(gone.begin(), gone.end());
  std::vector<TCachedItem*>& items = Result->List();
  items.erase(std::remove_if(items.begin(), items.end(),
                             [&](TCachedItem* I) { return settled.count(I) > 0 && !I->IsLive(); }),
              items.end());
}

Sys::TObject* TDataContext::CachedItemToEntity(TCachedItem* Item) noexcept { return Item ? Item->Entity() : nullptr; }

std::vector<Sys::TObject*> TDataContext::CachedItemsToEntities(TCachedItemList* List) {
  std::vector<Sys::TObject*> entities;
  entities.reserve(static_cast<size_t>(List->Count()));
  for (TCachedItem* item : List->List()) entities.push_back(item->Entity());
  return entities;
}

// ------------------------------------------------------- lookups by key

TCachedItem* TDataContext::GetCachedItemByKey(TCustomKey* Key, bool Reload) {
  if (!Key->IsPrimary()) {
    TItemListHolder list(GetCachedItemsByKey(Key, false, Reload));
    if (list->Count() > 1) throw CreateFmt<EDataContextException>(ClassType(), ContextMsg::SMoreThanOneEntityByKey);
    return list->Count() == 1 ? list->Items(0) : nullptr;
  }
  if (!Reload && !IsCacheDisabled(Key->MetaType()))
    if (TCachedItem* hit = FindExactHit(Key)) return hit;
  TDBContext* db = GetDBContext();
  TConnectionLockGuard connectionLock(GetConnectionLock());
  TRevertedItems reverted;
  TCachedItem* item;
  TCachedItem* gone = nullptr;
  TCustomCache* own;
  {
    own = TCustomContext::GetCacheManager()->LockCache(Key->MetaType());
    TCacheUnlocker unlock(own);
    item = FindOrLoadPrimary(unlock.Held(), db, Key, Reload, reverted, gone);
  }
  FollowReverted(reverted);
  // The row read again is gone: what this context held of it is settled
  // as gone, or its refused change would block every later submit.
  if (gone) gone->SettleGone();
  // So is an element of a gone row that the row now under its key made
  // give way.
  own->SettleGaveWay();
  return item;
}

TCachedItem* TDataContext::FindExactHit(TCustomKey* Key) {
  TCustomCache* cache = TCustomContext::GetCacheManager()->LockCache(Key->MetaType());
  TCacheUnlocker unlock(cache);
  return cache->FindExact(Key);
}

TCachedItem* TDataContext::FindOrLoadPrimary(const TCacheHeld& Own, TDBContext* DB, TCustomKey* Key, bool Reload,
                                             TRevertedItems& Reverted, TCachedItem*& Gone) {
  TCustomCache* Cache = Own.Cache();
  TCachedItem* found = Cache->FindByPrimaryKey(Key);
  // Plain objects may have been changed directly through their members:
  // found against the row as it was read, before it is read again.
  if (found) found->FindChange();
  const bool disabled = IsCacheDisabled(Key->MetaType());
  if (found && !Reload && !disabled) return found;
  TCustomCache* shared = DB->TCustomContext::GetCacheManager()->LockCache(Key->MetaType());
  TCacheUnlocker unlockShared(shared);
  TCachedItem* row = DB->GetCachedItemByKey(Key, Reload || disabled);
  if (!row && found && found->Parent() && found->Parent()->EntityState() == TEntityState::esDeleted) Gone = found;
  return row ? GetChildCachedItem(Own, unlockShared.Held(), row, Reload, Reverted) : nullptr;
}

TCachedItemList* TDataContext::GetCachedItemsByKey(TCustomKey* Key, bool KeyOrder, bool Reload) {
  TDBContext* db = GetDBContext();
  TItemListHolder result(Sys::Make<TCachedItemList>(Key->MetaType()));
  TConnectionLockGuard connectionLock(GetConnectionLock());
  TRevertedItems reverted;
  TUnreadItems unread;
  const bool readsAgain = ReadsAgain(Key->MetaType(), Reload);
  TCustomCache* cache = TCustomContext::GetCacheManager()->LockCache(Key->MetaType());
  {
    TCacheUnlocker unlock(cache);
    const int held = cache->Count();
    {
      TCustomCache* shared = db->TCustomContext::GetCacheManager()->LockCache(Key->MetaType());
      TCacheUnlocker unlockShared(shared);
      TItemListHolder rows(db->GetCachedItemsByKey(Key, KeyOrder, readsAgain));
      for (int i = 0; i < rows->Count(); ++i) {
        TCachedItem* own = GetChildCachedItem(unlock.Held(), unlockShared.Held(), rows->Items(i), Reload, reverted);
        if (!DetectChange(own)) result->Add(own);
      }
      if (readsAgain)
        CollectUnread(cache, held, Key->MetaType(), rows->List(), Reload,
                      [Key](TCachedItem* Item) { return EntityMatchesKey(Key, Item->Entity()); }, unread);
    }
    // Entities changed here are listed by their own values, not the rows':
    // a plain object changed through its members is found by comparison.
    for (int i = 0; i < cache->Count(); ++i) DetectChange(cache->Items(i));
    TItemListHolder local(cache->FullScanByKey(
        Key, Sys::TSet<TEntityState>{TEntityState::esNormal, TEntityState::esLoaded, TEntityState::esNew},
        Sys::TSet<TUpdateState>{TUpdateState::usModified}));
    for (int i = 0; i < local->Count(); ++i)
      if (IsOfType(local->Items(i), Key->MetaType())) result->Add(local->Items(i));
  }
  FollowReverted(reverted);
  SettleUnread(cache, unread, result.get());
  return result.release();
}

// ------------------------------------------------- lookups by statement

TCachedItem* TDataContext::GetCachedItemByStatement(TMetaType* MetaType, ISQLStatement* Statement, bool Reload) {
  // A free-form row has no shared row item: it lives in this context only,
  // as the free-form rows of a list do.
  if (!MetaType || dynamic_cast<TUnmappedMetaType*>(MetaType)) {
    TConnectionLockGuard connectionLock(GetConnectionLock());
    Sys::Ref<IFRCursor> cursor = OpenSingle(Statement);
    if (cursor->Eof()) return nullptr;
    if (!MetaType) MetaType = GetUnmappedMetaType(cursor.Get());
    TCustomCache* cache = TCustomContext::GetCacheManager()->LockCache(MetaType);
    TCacheUnlocker unlock(cache);
    return cache->AllocCachedItemFromCursor(MetaType, cursor.Get(), Reload);
  }
  return StatementRowOrLocalMatch(MetaType, Statement, Reload, false);
}

TCachedItem* TDataContext::StatementRowOrLocalMatch(TMetaType* MetaType, ISQLStatement* Statement, bool Reload,
                                                    bool WithLocal) {
  TDBContext* db = GetDBContext();
  TConnectionLockGuard connectionLock(GetConnectionLock());
  TRevertedItems reverted;
  TUnreadItems unread;
  const bool readsAgain = ReadsAgain(MetaType, Reload);
  TCachedItem* item;
  TCustomCache* own = TCustomContext::GetCacheManager()->LockCache(MetaType);
  {
    TCustomCache* cache = own;
    TCacheUnlocker unlock(cache);
    const int held = cache->Count();
    item = ChildOfStatementRow(unlock.Held(), db, MetaType, Statement, Reload, reverted);
    // A statement that found no row missed every row it selects (one row
    // found tells nothing of the others it would select).
    if (!item && readsAgain && StatementReadsEveryMatch(Statement)) {
      TCustomCache* shared = db->TCustomContext::GetCacheManager()->LockCache(MetaType);
      TCacheUnlocker unlockShared(shared);
      CollectUnread(cache, held, MetaType, {}, Reload,
                    [Statement](TCachedItem* Item) { return ElementMeets(Statement, Item); }, unread);
    }
  }
  FollowReverted(reverted);
  SettleUnread(own, unread, nullptr);
  // The shared cache is released before the own items are scanned.
  if (!item && WithLocal) {
    TCustomCache* cache = TCustomContext::GetCacheManager()->LockCache(MetaType);
    TCacheUnlocker unlock(cache);
    item = LocalMatch(cache, Statement);
  }
  return item;
}

TCachedItem* TDataContext::ChildOfStatementRow(const TCacheHeld& Own, TDBContext* DB, TMetaType* MetaType,
                                               ISQLStatement* Statement, bool Reload, TRevertedItems& Reverted) {
  TCustomCache* shared = DB->TCustomContext::GetCacheManager()->LockCache(MetaType);
  TCacheUnlocker unlockShared(shared);
  TCachedItem* row = DB->GetCachedItemByStatement(MetaType, Statement, Reload || IsCacheDisabled(MetaType));
  return row ? GetChildCachedItem(Own, unlockShared.Held(), row, Reload, Reverted) : nullptr;
}

TCachedItem* TDataContext::GetCachedItemOrLocalMatch(TMetaType* MetaType, ISQLStatement* Statement, bool Reload) {
  return StatementRowOrLocalMatch(MetaType, Statement, Reload, true);
}

TCachedItem* TDataContext::LocalMatch(TCustomCache* Cache, ISQLStatement* Statement) {
  if (!Statement->CompiledStatement()) return nullptr;
  for (int i = 0; i < Cache->Count(); ++i) {
    TCachedItem* item = Cache->Items(i);
    if (DetectChange(item) && MatchesCondition(item, Statement)) return item;
  }
  return nullptr;
}

bool TDataContext::MatchesCondition(TCachedItem* Item, ISQLStatement* Statement) {
  return StatementSelects(Statement, Item);
}

TCachedItemList* TDataContext::GetCachedItemsByStatement(TMetaType* MetaType, ISQLStatement* Statement, bool Reload) {
  SYS_ASSERT(Statement != nullptr);
  if (!MetaType || dynamic_cast<TUnmappedMetaType*>(MetaType)) return GetFreeFormItems(MetaType, Statement);
  return GetMappedItems(MetaType, Statement, Reload, false);
}

TCachedItemList* TDataContext::GetCachedItemsWithLocal(TMetaType* MetaType, ISQLStatement* Statement, bool Reload) {
  SYS_ASSERT(Statement != nullptr);
  if (!MetaType || dynamic_cast<TUnmappedMetaType*>(MetaType)) return GetFreeFormItems(MetaType, Statement);
  return GetMappedItems(MetaType, Statement, Reload, true);
}

TCachedItemList* TDataContext::GetFreeFormItems(TMetaType* MetaType, ISQLStatement* Statement) {
  TConnectionLockGuard connectionLock(GetConnectionLock());
  Sys::Ref<IFRCursor> cursor = OpenCursor(Statement);
  if (!MetaType) MetaType = GetUnmappedMetaType(cursor.Get());
  TItemListHolder result(Sys::Make<TCachedItemList>(MetaType));
  TCustomCache* cache = TCustomContext::GetCacheManager()->LockCache(MetaType);
  TCacheUnlocker unlock(cache);
  std::vector<TCachedItem*>& items = result->List();
  if (cursor->IsRecordCountSupported()) {
    const int expected = cursor->RecordCount();
    // Grown once for rows that may all be new to the cache; never shrunk.
    cache->Reserve(cache->Count() + expected);
    items.reserve(static_cast<size_t>(expected));
  }
  for (; !cursor->Eof(); cursor->Next()) items.push_back(cache->AllocCachedItemFromCursor(MetaType, cursor.Get(), false));
  return result.release();
}

TCachedItemList* TDataContext::GetMappedItems(TMetaType* MetaType, ISQLStatement* Statement, bool Reload,
                                              bool WithLocal) {
  if (!dynamic_cast<TMappedMetaType*>(MetaType))
    throw CreateFmt<EEntityException>(ClassType(), ContextMsg::SInvalidMetaType,
                                      MetaType->Name() + u" (" + MetaType->ClassName() + u")");
  TDBContext* db = GetDBContext();
  TItemListHolder result(Sys::Make<TCachedItemList>(MetaType));
  TConnectionLockGuard connectionLock(GetConnectionLock());
  TRevertedItems reverted;
  TUnreadItems unread;
  TCustomCache* cache = TCustomContext::GetCacheManager()->LockCache(MetaType);
  {
    TCacheUnlocker unlock(cache);
    FillMappedItems(connectionLock.Held(), unlock.Held(), db, MetaType, Statement, Reload, WithLocal, result.get(),
                    reverted, unread);
  }
  FollowReverted(reverted);
  SettleUnread(cache, unread, result.get());
  return result.release();
}

void TDataContext::FillMappedItems(const TConnectionHeld& Connection, const TCacheHeld& CacheHeld, TDBContext* DB,
                                   TMetaType* MetaType, ISQLStatement* Statement, bool Reload, bool WithLocal,
                                   TCachedItemList* Result, TRevertedItems& Reverted, TUnreadItems& Unread) {
  TCustomCache* Cache = CacheHeld.Cache();
  const bool readsAgain = ReadsAgain(MetaType, Reload);
  // The rows' copies made below go after the items the cache held (its
  // list only grows at the end), and none of them is new: the new
  // entities are among the first ones.
  const int held = Cache->Count();
  {
    TCustomCache* shared = DB->TCustomContext::GetCacheManager()->LockCache(MetaType);
    TCacheUnlocker unlockShared(shared);
    TItemListHolder rows(DB->GetCachedItemsByStatement(MetaType, Statement, readsAgain));
    if (rows->Count() > 0) {
      // Grown once for rows that may all be new to this context; never shrunk.
      Cache->Reserve(Cache->Count() + rows->Count());
      Result->List().reserve(static_cast<size_t>(rows->Count()));
    }
    // A row of the load's type new to this context is copied under the
    // locks taken above, which the general road would take again for each
    // row; the entity class is looked up once.
    TRowCopier copier(Cache, shared, MetaType, Connection, CacheHeld, unlockShared.Held());
    for (TCachedItem* row : rows->List()) {
      TCachedItem* own = copier.Copy(row);
      if (!own) own = GetChildCachedItem(CacheHeld, unlockShared.Held(), row, Reload, Reverted);
      // An entity deleted here is no row of the list any more, as in a
      // list by key: listed, a grid would show it again (a new query, a
      // filter) and let the user edit what is gone.
      if (own->EntityState() == TEntityState::esDeleted) continue;
      // A changed entity counts by its own values: it must still satisfy
      // the condition. A plain object changed through its members is found
      // by comparison, as a look-up by key finds it.
      if (WithLocal && DetectChange(own) && !MatchesCondition(own, Statement)) continue;
      Result->Add(own);
    }
    if (readsAgain && StatementReadsEveryMatch(Statement))
      CollectUnread(Cache, held, MetaType, rows->List(), Reload,
                    [Statement](TCachedItem* Item) { return ElementMeets(Statement, Item); }, Unread);
  }
  if (WithLocal) {
    // The local changes that satisfy the condition: the new entities, and
    // the changed ones whose stored row the statement did not read (a
    // change that moved them into the condition), as a list by key has
    // them.
    std::vector<TCachedItem*> local;
    bool changed = false;
    for (int i = 0, n = std::min(held, Cache->Count()); i < n; ++i) {
      TCachedItem* item = Cache->Items(i);
      const TEntityState state = item->EntityState();
      if (state == TEntityState::esDeleted || !IsOfType(item, MetaType) || !DetectChange(item) ||
          !MatchesCondition(item, Statement))
        continue;
      changed = changed || state != TEntityState::esNew;
      local.push_back(item);
    }
    // A new entity has no row; a changed one may have been read already.
    std::unordered_set<TCachedItem*> listed;
    if (changed) listed.insert(Result->List().begin(), Result->List().end());
    for (TCachedItem* item : local)
      if (!listed.count(item)) Result->Add(item);
  }
}

// ------------------------------------------------------- entity answers

bool TDataContext::ReadsAgain(TMetaType* MetaType, bool Reload) {
  return Reload || (MetaType && IsCacheDisabled(MetaType));
}

Sys::TObject* TDataContext::GetEntity(TCustomKey* Key, bool Reload) {
  TCachedItem* item = GetCachedItemByKey(Key, Reload);
  if (ReadsAgain(Key->MetaType(), Reload)) FollowValuesReadAgain(item);
  return CachedItemToEntity(item);
}

Sys::TObject* TDataContext::GetEntity(TMetaType* MetaType, const Sys::Variant& KeyValue, bool Reload) {
  return GetEntity(MetaType, std::span<const Sys::Variant>(&KeyValue, 1), Reload);
}

Sys::TObject* TDataContext::GetEntity(TMetaType* MetaType, std::span<const Sys::Variant> KeyValues, bool Reload) {
  TPrimaryKeyHolder key(TakePrimaryKey(MetaType, KeyValues));
  Sys::TObject* entity = GetEntity(key.get(), Reload);
  KeepSpareKey(key.release());
  return entity;
}

void TDataContext::TPrimaryKeyFree::operator()(TPrimaryKey* Key) const { Sys::Free(Key); }

namespace {

// One value loads as itself (a key of one attribute takes it directly);
// several, in key order.
void LoadKey(TPrimaryKey* Key, std::span<const Sys::Variant> KeyValues) {
  if (KeyValues.size() == 1)
    Key->LoadFrom(KeyValues[0]);
  else
    Key->LoadFrom(KeyValues);
}

}  // namespace

TPrimaryKey* TDataContext::TakePrimaryKey(TMetaType* MetaType, std::span<const Sys::Variant> KeyValues) {
  TPrimaryKeyHolder spare(FSpareKey.exchange(nullptr));
  if (!spare || spare->MetaType() != MetaType) return NewPrimaryKey(MetaType, KeyValues);
  LoadKey(spare.get(), KeyValues);
  return spare.release();
}

void TDataContext::KeepSpareKey(TPrimaryKey* Key) noexcept { Sys::Free(FSpareKey.exchange(Key)); }

TPrimaryKey* TDataContext::NewPrimaryKey(TMetaType* MetaType, std::span<const Sys::Variant> KeyValues) {
  auto* mapped = Sys::ClassAs<TMappedMetaType>(MetaType);
  if (!mapped) throw CreateFmt<EEntityException>(ClassType(), EntityMsg::SNotMappedMetaType, MetaType->ClassName());
  TPrimaryKeyHolder key(Sys::Make<TPrimaryKey>(mapped));
  LoadKey(key.get(), KeyValues);
  return key.release();
}

Sys::TObject* TDataContext::GetEntityByStatement(TMetaType* MetaType, ISQLStatement* Statement, bool Reload) {
  TCachedItem* item = GetCachedItemByStatement(MetaType, Statement, Reload);
  if (ReadsAgain(MetaType, Reload)) FollowValuesReadAgain(item);
  return CachedItemToEntity(item);
}

Sys::TObject* TDataContext::GetEntityOrLocalMatch(TMetaType* MetaType, ISQLStatement* Statement, bool Reload) {
  TCachedItem* item = GetCachedItemOrLocalMatch(MetaType, Statement, Reload);
  if (ReadsAgain(MetaType, Reload)) FollowValuesReadAgain(item);
  return CachedItemToEntity(item);
}

Sys::TObject* TDataContext::GetEntity(TMetaType* MetaType, const TExpression& Condition, bool Reload) {
  Sys::Ref<ISQLStatement> statement =
      Condition.NodeType() != TExpressionType::etNil
          ? CompileQuery(TExpressionCompiler::CreateExpressionFromCondition(Condition, MetaType))
          : GetMetaTypeStatement(MetaType, FOptions->CollectionOptions().Contains(TCollectionOption::coKeyOrdered));
  return GetEntityOrLocalMatch(MetaType, statement.Get(), Reload);
}

Sys::TObject* TDataContext::GetEntity(TMetaType* MetaType, const ILinqBase& Query, bool Reload) {
  Sys::Ref<ISQLStatement> statement = CompileQuery(Query.Expression());
  if (!MetaType) MetaType = statement->MetaType();
  return GetEntityByStatement(MetaType, statement.Get(), Reload);
}

TExpression TDataContext::ParseCondition(TMetaType* MetaType, const Sys::String& Text) {
  return TExpressionCompiler::CreateCondition(Text, MetaType);
}

std::vector<Sys::TObject*> TDataContext::GetEntityList(TCustomKey* Key, bool Reload) {
  const bool keyOrder = FOptions->CollectionOptions().Contains(TCollectionOption::coKeyOrdered);
  TItemListHolder list(GetCachedItemsByKey(Key, keyOrder, Reload));
  if (ReadsAgain(Key->MetaType(), Reload)) FollowValuesReadAgain(list.get());
  return CachedItemsToEntities(list.get());
}

std::vector<Sys::TObject*> TDataContext::GetEntityList(TMetaType*& MetaType, ISQLStatement* Statement, bool Reload) {
  TItemListHolder list(GetCachedItemsByStatement(MetaType, Statement, Reload));
  if (!MetaType) MetaType = list->MetaType();
  if (ReadsAgain(MetaType, Reload)) FollowValuesReadAgain(list.get());
  return CachedItemsToEntities(list.get());
}

std::vector<Sys::TObject*> TDataContext::GetEntityListWithLocal(TMetaType*& MetaType, ISQLStatement* Statement,
                                                                bool Reload) {
  TItemListHolder list(GetCachedItemsWithLocal(MetaType, Statement, Reload));
  if (!MetaType) MetaType = list->MetaType();
  if (ReadsAgain(MetaType, Reload)) FollowValuesReadAgain(list.get());
  return CachedItemsToEntities(list.get());
}

}  // namespace Ferrin
