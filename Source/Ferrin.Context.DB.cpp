// The database context: reading rows by key or statement into the shared
// row cache; and the manager that hands out one database context per model
// and connection.
#include <algorithm>
#include <memory>

#include "Ferrin.Context.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Keys.h"
#include "Ferrin.SQLDialect.h"

namespace Ferrin {

namespace {

// Holds a cache's lock for a scope.
class TCacheLock {
 public:
  explicit TCacheLock(TCustomCache* ACache) : FCache(ACache) {}
  ~TCacheLock() {
    if (FCache) FCache->Unlock();
  }
  TCacheLock(const TCacheLock&) = delete;
  TCacheLock& operator=(const TCacheLock&) = delete;

 private:
  TCustomCache* FCache;
};

// Holds the connection's lock (when there is one) for a scope: a lookup
// takes it before any cache lock, as the lock order requires.
class TConnectionLock {
 public:
  explicit TConnectionLock(Sys::TCriticalSection* ALock) : FLock(ALock) {
    if (FLock) FLock->Enter();
  }
  ~TConnectionLock() {
    if (FLock) FLock->Leave();
  }
  TConnectionLock(const TConnectionLock&) = delete;
  TConnectionLock& operator=(const TConnectionLock&) = delete;

 private:
  Sys::TCriticalSection* FLock;
};

}  // namespace

// ------------------------------------------------------------ TDBContext

TDBContext::~TDBContext() {
  if (TDBContextManager* manager = DBContextManager()) manager->RemoveDBContext(this);
  // The row cache goes while this context can still answer its port.
  ClearCache();
}

TCacheManager* TDBContext::CreateCacheManager() { return new TDBCacheManager(this); }

Sys::TCriticalSection* TDBContext::GetConnectionLock() {
  TEntityConnection* connection = GetConnection();
  return connection ? &connection->Lock() : nullptr;
}

TCachedItem* TDBContext::GetCachedItemByKey(TCustomKey* Key, bool Reload) {
  TConnectionLock connectionLock(GetConnectionLock());
  TCustomCache* cache = TCustomContext::GetCacheManager()->LockCache(Key->MetaType());
  TCacheLock unlock(cache);
  auto* primary = dynamic_cast<TPrimaryKey*>(Key);
  if (!Reload && primary) {
    if (TCachedItem* hit = cache->FindByPrimaryKey(Key)) return hit;
  }
  CheckDialect();
  Sys::Ref<ISQLStatement> statement =
      GetDialect()->GetConditionStatement(Key->MetaType(), Key->MetaAttributes(), Key->Values(), false);
  Sys::Ref<IFRCursor> cursor = OpenSingle(statement.Get());
  if (!cursor->Eof()) {
    return primary ? cache->AllocCachedItemFromCursor(Key->MetaType(), primary, cursor.Get(), Reload)
                   : cache->AllocCachedItemFromCursor(Key->MetaType(), cursor.Get(), Reload);
  }
  // The row is gone: a reloaded item of it is deleted.
  if (Reload && primary) {
    if (TCachedItem* gone = cache->FindByPrimaryKey(Key)) gone->Delete();
  }
  return nullptr;
}

TCachedItem* TDBContext::GetCachedItemByStatement(TMetaType* MetaType, ISQLStatement* Statement, bool Reload) {
  TConnectionLock connectionLock(GetConnectionLock());
  Sys::Ref<IFRCursor> cursor = OpenSingle(Statement);
  if (cursor->Eof()) return nullptr;
  TCustomCache* cache = TCustomContext::GetCacheManager()->LockCache(MetaType);
  TCacheLock unlock(cache);
  return cache->AllocCachedItemFromCursor(MetaType, cursor.Get(), Reload);
}

TCachedItemList* TDBContext::GetCachedItemsByKey(TCustomKey* Key, bool KeyOrder, bool Reload) {
  Sys::Ref<ISQLStatement> statement = GetKeyStatement(Key, KeyOrder);
  return GetCachedItemsByStatement(Key->MetaType(), statement.Get(), Reload);
}

TCachedItemList* TDBContext::GetCachedItemsByStatement(TMetaType* MetaType, ISQLStatement* Statement, bool Reload) {
  SYS_ASSERT(Statement != nullptr);
  TConnectionLock connectionLock(GetConnectionLock());
  auto list = std::make_unique<TCachedItemList>(MetaType);
  Sys::Ref<IFRCursor> cursor = OpenCursor(Statement);
  if (cursor->IsEmpty()) return list.release();
  TCustomCache* cache = TCustomContext::GetCacheManager()->LockCache(MetaType);
  TCacheLock unlock(cache);
  std::vector<TCachedItem*>& items = list->List();
  if (cursor->IsRecordCountSupported()) {
    const int expected = cursor->RecordCount();
    if (cache->Count() < expected) cache->SetCapacity(expected);
    items.reserve(static_cast<size_t>(expected));
  }
  const bool mapped = dynamic_cast<TMappedMetaType*>(MetaType) != nullptr;
  if (!mapped && !dynamic_cast<TUnmappedMetaType*>(MetaType)) return list.release();
  for (; !cursor->Eof(); cursor->Next()) items.push_back(cache->AllocCachedItemFromCursor(MetaType, cursor.Get(), Reload));
  if (mapped && items.size() >= 2) {
    // Two rows with one primary key land on one cached item.
    std::vector<TCachedItem*> sorted(items);
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
      throw EDataContextException(nullptr, CacheMsg::SDuplicatedKey);
  }
  return list.release();
}

// The row writes, the custom default values and the generators come with
// the rest of the database context.
void TDBContext::InsertItem(TCachedItem*) { Sys::RaiseAbstractError(); }
void TDBContext::UpdateItem(TCachedItem*) { Sys::RaiseAbstractError(); }
void TDBContext::DeleteItem(TCachedItem*) { Sys::RaiseAbstractError(); }
void TDBContext::RefreshItem(TCachedItem*) { Sys::RaiseAbstractError(); }
bool TDBContext::GetCustomDefaultValue(Sys::TObject*, TMetaAttribute*, Sys::String&, bool&) { return false; }
bool TDBContext::NextGeneratorValue(TMetaAttribute*, TFRValue*) { Sys::RaiseAbstractError(); }

Sys::String TDBContext::GetDefaultValueSQL(const Sys::String& Expression) {
  CheckDialect();
  return GetDialect()->GetSQLDefaultValue(Expression);
}

Sys::Ref<IFRCursor> TDBContext::ExecuteCursor(const Sys::String& SQL) {
  CheckDialect();
  return GetConnection()->ExecuteCursor(SQL, nullptr);
}

Sys::String TDBContext::QuoteName(const Sys::String& Name) {
  CheckDialect();
  return GetDialect()->GetSQLQuotedName(Name);
}

// ----------------------------------------------------- TDBContextManager

TDBContextManager::~TDBContextManager() {
  while (!FDBContexts.empty()) {
    TDBContext* c = FDBContexts.front();
    FDBContexts.erase(FDBContexts.begin());
    delete c;
  }
}

TDBContext* TDBContextManager::AllocDBContext(TMetaModel* AModel, TEntityConnection* AConnection) {
  Sys::TLockGuard lock(FLock);
  for (TDBContext* c : FDBContexts)
    if (c->GetConnection() == AConnection && c->GetModel() == AModel) return c;
  auto* context = new TDBContext(AModel, AConnection);
  FDBContexts.push_back(context);
  return context;
}

TDBContext* TDBContextManager::AllocDBContext(const Sys::String& AModelName, TEntityConnection* AConnection) {
  Sys::TLockGuard lock(FLock);
  for (TDBContext* c : FDBContexts) {
    if (c->GetConnection() != AConnection) continue;
    TMetaModel* model = c->GetModel();
    if (model && Sys::SameText(model->Name(), AModelName)) return c;
  }
  return AllocDBContext(GetMetaModelList()->Get(AModelName), AConnection);
}

void TDBContextManager::FreeDBContexts(TMetaModel* AModel) {
  Sys::TLockGuard lock(FLock);
  for (size_t i = FDBContexts.size(); i-- > 0;) {
    if (i >= FDBContexts.size()) continue;
    TDBContext* c = FDBContexts[i];
    if (c->GetModel() != AModel) continue;
    c->ContextNotifier()->Notify(c, TContextEvent::ceModelDestroyed);
    FDBContexts.erase(FDBContexts.begin() + static_cast<std::ptrdiff_t>(i));
    delete c;
  }
}

void TDBContextManager::FreeDBContexts(TEntityConnection* AConnection) {
  Sys::TLockGuard lock(FLock);
  for (size_t i = FDBContexts.size(); i-- > 0;) {
    if (i >= FDBContexts.size()) continue;
    TDBContext* c = FDBContexts[i];
    if (c->GetConnection() != AConnection) continue;
    FDBContexts.erase(FDBContexts.begin() + static_cast<std::ptrdiff_t>(i));
    delete c;
  }
}

int TDBContextManager::Count() {
  Sys::TLockGuard lock(FLock);
  return static_cast<int>(FDBContexts.size());
}

void TDBContextManager::RemoveDBContext(TDBContext* Context) {
  Sys::TLockGuard lock(FLock);
  auto it = std::find(FDBContexts.begin(), FDBContexts.end(), Context);
  if (it != FDBContexts.end()) FDBContexts.erase(it);
}

}  // namespace Ferrin
