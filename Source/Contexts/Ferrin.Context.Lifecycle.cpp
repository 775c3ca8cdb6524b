// The data context's life cycle of entities: creating (detached or
// attached), attaching, saving, cancelling, deleting and reloading single
// entities, submitting and rejecting all pending changes, the collections
// by condition, query, statement and key, ad-hoc SQL, and the typed access
// to meta types and entity notifiers.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Ferrin.Cache.h"
#include "Ferrin.Collections.h"
#include "Ferrin.Context.Collections.h"
#include "Ferrin.Context.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.Linq.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.Params.h"
#include "Ferrin.SQLDialect.h"

namespace Ferrin {

namespace {

struct TSubmitListFree {
  void operator()(TCachedItemList* List) const { Sys::Free(List); }
};
using TSubmitListHolder = std::unique_ptr<TCachedItemList, TSubmitListFree>;

// Runs Step on an entity made by the caller's call; when the step fails the
// entity is freed before the failure passes on.
template <class F>
Sys::TObject* FreeOnFailure(Sys::TObject* Entity, F&& Step) {
  try {
    Step(Entity);
  } catch (...) {
    Sys::Free(Entity);
    throw;
  }
  return Entity;
}

// Counts a settle of Item under its cache's lock, where the item's own
// operations count theirs.
void NoteSettledLocked(TCachedItem* Item) {
  Sys::TLockGuard lock(Item->Cache()->CriticalSection());
  Item->NoteSettled();
}

// A statement of SQL text with its parameters copied from Params.
Sys::Ref<ISQLStatement> TextStatement(const Sys::String& SQL, TFRParams* Params) {
  Sys::Ref<ISQLStatement> statement(Sys::Make<TSQLStatement>(SQL));
  if (Params) statement->Params()->Assign(Params);
  return statement;
}

}  // namespace

// ------------------------------------------------------------ collections

Sys::Ref<IObjectEnumerable<Sys::TObject>> TCustomContext::CreateCollection(const Sys::Ref<ICollectionUpdater>& Updater) {
  return Sys::Ref<IObjectEnumerable<Sys::TObject>>(Sys::Make<TObjectCollection<Sys::TObject>>(Updater));
}

// -------------------------------------------------------- creating entities

Sys::TObject* TDataContext::CreateEntity(TMetaType* MetaType) {
  // Without the cache's lock: making an entity reads only the meta type and
  // touches nothing of the cache, and a made cache lives as long as its
  // manager (an entity class's constructor then runs under no lock of ours).
  return TCustomContext::GetCacheManager()->GetCache(MetaType)->CreateNewEntity(MetaType);
}

Sys::TObject* TDataContext::CreateEntity(TMetaType* MetaType, const Sys::Variant& KeyValue) {
  return CreateEntity(MetaType, std::span<const Sys::Variant>(&KeyValue, 1));
}

Sys::TObject* TDataContext::CreateEntity(TMetaType* MetaType, std::span<const Sys::Variant> KeyValues) {
  TPrimaryKeyHolder key(TakePrimaryKey(MetaType, KeyValues));
  Sys::TObject* entity = CreateEntity(key.get());
  KeepSpareKey(key.release());
  return entity;
}

Sys::TObject* TDataContext::CreateEntity(TPrimaryKey* Key) {
  return FreeOnFailure(CreateEntity(Key->MetaType()), [&](Sys::TObject* E) { KeyToEntity(Key, E); });
}

Sys::TObject* TDataContext::CreateAttachedEntity(TMetaType* MetaType) {
  return FreeOnFailure(CreateEntity(MetaType), [&](Sys::TObject* E) { Attach(E); });
}

Sys::TObject* TDataContext::CreateAttachedEntity(TMetaType* MetaType, const Sys::Variant& KeyValue) {
  return FreeOnFailure(CreateEntity(MetaType, KeyValue), [&](Sys::TObject* E) { Attach(E); });
}

Sys::TObject* TDataContext::CreateAttachedEntity(TMetaType* MetaType, std::span<const Sys::Variant> KeyValues) {
  return FreeOnFailure(CreateEntity(MetaType, KeyValues), [&](Sys::TObject* E) { Attach(E); });
}

Sys::TObject* TDataContext::CreateAttachedEntity(TPrimaryKey* Key) {
  return FreeOnFailure(CreateEntity(Key), [&](Sys::TObject* E) { Attach(E); });
}

// ----------------------------------------------- attaching, single entities

TCachedItem* TDataContext::Attach(Sys::TObject* Entity) {
  TMetaType* metaType = GetEntityMetaType(Entity);
  TConnectionLockGuard connectionLock(GetConnectionLock());
  TCustomCache* cache = TCustomContext::GetCacheManager()->LockCache(metaType);
  TCachedItem* item = AttachToCache(connectionLock.Held(), cache, metaType, Entity);
  // An element of a row gone from under the new entity's key gave way.
  cache->SettleGaveWay();
  return item;
}

TCachedItem* TDataContext::AttachToCache(const TConnectionHeld& Connection, TCustomCache* Cache, TMetaType* MetaType,
                                         Sys::TObject* Entity) {
  TCustomCache* cache = Cache;
  TMetaType* metaType = MetaType;
  TCacheUnlocker unlock(cache);
  if (cache->IsAttached(Entity)) return nullptr;
  // A plain object that another context's item holds would have two
  // owners (an entity knows its one item and counts as attached above).
  if (TCachedObject::IsHeld(Entity))
    throw CreateFmt<EDataContextException>(ClassType(), ContextMsg::SOfAnotherContext, Entity->ClassName());
  TCachedItem* item = cache->CreateCachedItem(metaType, nullptr);
  try {
    item->SetEntity(Entity);
    // Both locks are held here, in their order.
    item->Attach(Connection, unlock.Held());
  } catch (...) {
    // The entity stays the caller's: it leaves the cache and the item.
    if (cache->FindByPtr(Entity) == item) cache->Remove(Entity);
    item->SetEntity(nullptr);
    item->Discard();
    throw;
  }
  return item;
}

bool TDataContext::IsAttached(Sys::TObject* Entity) {
  TCustomCache* cache = TCustomContext::GetCacheManager()->LockCache(GetEntityMetaType(Entity));
  TCacheUnlocker unlock(cache);
  return cache->IsAttached(Entity);
}

ICachedItemPort* TDataContext::AttachEntity(TEntity* AEntity) { return Attach(AEntity); }

void TDataContext::SaveEntity(Sys::TObject* Entity, bool Cascade) {
  TCachedItem* item = OwnItemOrDetached(Entity);
  if (!item) item = Attach(Entity);
  const bool pending = DetectChange(item);
  item->Save(Cascade);
  // Nothing to store, yet settled all the same: the row holds the item's
  // values (a plain object changed back to them included).
  if (!pending) NoteSettledLocked(item);
}

TCachedItem* TDataContext::OwnItemOrDetached(Sys::TObject* Entity) {
  TCachedItem* item = ToCachedItem(Entity);
  // An entity knows its item, whichever context holds it; a plain object
  // is found only in this context's cache.
  if (item ? item->Context() != static_cast<ICacheContextPort*>(this) : TCachedObject::IsHeld(Entity))
    throw CreateFmt<EDataContextException>(ClassType(), ContextMsg::SOfAnotherContext, Entity->ClassName());
  return item;
}

void TDataContext::CancelEntity(Sys::TObject* Entity, bool Cascade) {
  TCachedItem* item = OwnItemOrDetached(Entity);
  if (!item) {
    Sys::Free(Entity);
    return;
  }
  const bool pending = DetectChange(item);
  item->Cancel(Cascade);
  // Nothing to undo, yet settled all the same: the item holds its row's
  // values, as the cancel leaves it.
  if (!pending) NoteSettledLocked(item);
}

void TDataContext::Delete(Sys::TObject* Entity) {
  if (TCachedItem* item = OwnItemOrDetached(Entity))
    item->Delete();
  else
    Sys::Free(Entity);
}

void TDataContext::DeleteAndSave(Sys::TObject* Entity, bool Cascade) {
  if (TCachedItem* item = OwnItemOrDetached(Entity)) {
    item->Delete();
    item->Save(Cascade);
  } else {
    Sys::Free(Entity);
  }
}

void TDataContext::DeleteAndSaveOrUndo(Sys::TObject* Entity) {
  TCachedItem* item = OwnItemOrDetached(Entity);
  if (!item) {
    Sys::Free(Entity);
    return;
  }
  const TEntityState state = item->EntityState();
  const TUpdateState update = item->UpdateState();
  item->Delete();
  try {
    item->Save(false);
  } catch (...) {
    // Only a deletion still pending is taken back: one whose completion
    // failed after the commit is what the database holds.
    if (item->EntityState() == TEntityState::esDeleted && item->UpdateState() == TUpdateState::usModified)
      item->UndoDelete(state, update);
    throw;
  }
}

void TDataContext::Reload(Sys::TObject* Entity) {
  if (TCachedItem* item = ToCachedItem(Entity)) item->Reload();
}

// ---------------------------------------------------- a save's transaction

bool TDataContext::StartSaveTransaction() {
  TEntityConnection* connection = GetConnection();
  if (!connection || (connection->Connected() && connection->InTransaction())) return false;
  connection->StartTransaction();
  return true;
}

void TDataContext::CommitSaveTransaction() { GetConnection()->CommitTransaction(); }

void TDataContext::RollbackSaveTransaction() { GetConnection()->RollbackTransaction(); }

// ------------------------------------------------------ all pending changes

void TDataContext::SubmitChanges() {
  TSubmitListHolder list(TCustomContext::GetCacheManager()->GetSubmitList());
  TCustomContext::GetCacheManager()->NoteSettledOutside(list.get());
  SubmitItems(list.get());
}

bool TDataContext::DetectChange(TCachedItem* Item) { return Item->FindChange(); }

void TDataContext::SubmitItems(TCachedItemList* List) {
  ReserveRowsOfNewItems(List);
  for (int i = 0; i < List->Count(); ++i) {
    TCachedItem* item = List->Items(i);
    // A cascade of an earlier save may have stored it already.
    if (!DetectChange(item)) continue;
    item->Save(false);
  }
}

void TDataContext::RejectChanges() {
  // Undoing must not need the changes to be storable: an entity whose
  // reference names a missing or deleted entity goes back as stored.
  TSubmitListHolder list(TCustomContext::GetCacheManager()->GetRejectList());
  TCustomContext::GetCacheManager()->NoteSettledOutside(list.get());
  for (int i = list->Count() - 1; i >= 0; --i) {
    TCachedItem* item = list->Items(i);
    if (!DetectChange(item)) continue;
    item->Cancel(false);
  }
}

// -------------------------------------------------------------- collections

Sys::Ref<ICollectionUpdater> TDataContext::NewConditionUpdater(TMetaType* MetaType, const TExpression& Condition) {
  const bool keyOrder = FOptions->CollectionOptions().Contains(TCollectionOption::coKeyOrdered);
  return Sys::Ref<ICollectionUpdater>(
      Sys::Make<TExpressionCollectionUpdater>(Condition, this, MetaType, keyOrder, nullptr));
}

Sys::Ref<IObjectEnumerable<Sys::TObject>> TDataContext::GetEntities(TMetaType* MetaType, const TExpression& Condition) {
  return CreateCollection(NewConditionUpdater(MetaType, Condition));
}

Sys::Ref<IObjectEnumerable<Sys::TObject>> TDataContext::GetEntities(TMetaType* MetaType, const ILinqQueryable& Query) {
  Sys::Ref<ISQLStatement> statement = CompileQuery(Query.Expression());
  if (!MetaType) MetaType = statement->MetaType();
  return GetEntities(MetaType, statement);
}

Sys::Ref<IObjectEnumerable<Sys::TObject>> TDataContext::GetEntities(TMetaType* MetaType,
                                                                    const Sys::Ref<ISQLStatement>& Statement) {
  return CreateCollection(
      Sys::Ref<ICollectionUpdater>(Sys::Make<TSQLCollectionUpdater>(Statement, this, MetaType, nullptr)));
}

Sys::Ref<IObjectEnumerable<Sys::TObject>> TDataContext::GetEntities(TEntityKey* Key) {
  return CreateCollection(NewKeyUpdater(Key));
}

Sys::Ref<ICollectionUpdater> TDataContext::NewKeyUpdater(TEntityKey* Key) {
  // The members are matched by their key attributes, so that an entity of
  // another key stored in this context does not join them (a plain key
  // statement would take every entity of the type). The updater owns its
  // copy of the key.
  auto* copy = Sys::Make<TCustomKey>();
  Sys::Ref<ICollectionUpdater> updater;
  try {
    copy->Assign(Key);
    updater = Sys::Make<TKeyCollectionUpdater>(copy, this, nullptr);
  } catch (...) {
    if (!updater) Sys::Free(copy);
    throw;
  }
  return updater;
}

// ------------------------------------------------------------------ ad hoc

void TDataContext::ExecuteSQL(ISQLStatement* SQLStatement) { GetConnection()->ExecuteSQL(SQLStatement); }

void TDataContext::ExecuteSQL(const Sys::String& SQL, TFRParams* Params) {
  ExecuteSQL(TextStatement(SQL, Params).Get());
}

Sys::Ref<IObjectEnumerable<Sys::TObject>> TDataContext::ExecuteQuery(TMappedMetaType* MetaType,
                                                                     const Sys::Ref<ISQLStatement>& SQLStatement) {
  return GetEntities(MetaType, SQLStatement);
}

Sys::Ref<IObjectEnumerable<Sys::TObject>> TDataContext::ExecuteQuery(TMappedMetaType* MetaType, const Sys::String& SQL,
                                                                     TFRParams* Params) {
  return ExecuteQuery(MetaType, TextStatement(SQL, Params));
}

Sys::Ref<IObjectEnumerable<Sys::TObject>> TDataContext::ExecuteQuery(const Sys::Ref<ISQLStatement>& SQLStatement) {
  return ExecuteQuery(static_cast<TMappedMetaType*>(nullptr), SQLStatement);
}

Sys::Ref<IObjectEnumerable<Sys::TObject>> TDataContext::ExecuteQuery(const Sys::String& SQL, TFRParams* Params) {
  return ExecuteQuery(static_cast<TMappedMetaType*>(nullptr), TextStatement(SQL, Params));
}

Sys::Ref<IObjectEnumerable<Sys::TObject>> TDataContext::ExecuteQuery(Sys::TClass EntityClass,
                                                                     const Sys::Ref<ISQLStatement>& SQLStatement) {
  CheckModel();
  return ExecuteQuery(GetModel()->MetaTypes()->Find(EntityClass), SQLStatement);
}

Sys::Ref<IObjectEnumerable<Sys::TObject>> TDataContext::ExecuteQuery(Sys::TClass EntityClass, const Sys::String& SQL,
                                                                     TFRParams* Params) {
  return ExecuteQuery(EntityClass, TextStatement(SQL, Params));
}

void TDataContext::ExecuteStoredProc(const Sys::String&, TFRParams*) {}

// ---------------------------------------------------- meta types, notifiers

Sys::Ref<IMetaType> TDataContext::GetIMetaType(const Sys::String& Name) {
  CheckModel();
  TMetaModel* model = GetModel();
  TMappedMetaType* metaType = model->MetaTypes()->Get(Name);
  return Sys::Ref<IMetaType>(Sys::Make<TMetaTypeExpression>(model, metaType));
}

Sys::Ref<IMetaType> TDataContext::Types(const Sys::String& Name) { return GetIMetaType(Name); }

TEntityNotifier* TDataContext::GetEntityNotifier(TMetaType* MetaType) {
  return TCustomContext::GetCacheManager()->GetNotifier(MetaType);
}

}  // namespace Ferrin
