// The database context: reading rows by key or statement into the shared
// row cache, the row writes (through its TRowWriter, Ferrin.Context.Writes),
// the one-transaction submit and the key generators' last values; and the
// manager that hands out one database context per model and connection.
#include <algorithm>
#include <memory>
#include <vector>

#include "Ferrin.Cache.Rows.h"
#include "Ferrin.Context.h"
#include "Ferrin.Context.Writes.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.Dictionary.h"
#include "Ferrin.Entity.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Keys.h"
#include "Ferrin.ObjectLoader.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"

namespace Ferrin {

namespace {

// The generators' view of a database context: its dialect and connection.
class TGeneratorRunner : public IKeyGeneratorContext {
 public:
  explicit TGeneratorRunner(TCustomContext* AContext) : FContext(AContext) {}
  const TSQLDialect* GetDialect() override { return FContext->GetDialect(); }
  Sys::Ref<IFRCursor> ExecuteCursor(const Sys::Ref<ISQLStatement>& Statement) override {
    return FContext->GetConnection()->ExecuteCursor(Statement.Get());
  }
  void ExecuteSQL(const Sys::String& SQL) override { FContext->GetConnection()->ExecuteSQL(SQL, nullptr); }
  uint64_t OpenTransaction() override { return FContext->GetConnection()->TransactionNumber(); }
  // The generators' own transactions draw counters, in a snapshot where
  // the dialect asks for one.
  void StartTransaction() override {
    if (FContext->GetDialect()->DrawsCountersInSnapshots())
      FContext->GetConnection()->StartSnapshotTransaction();
    else
      FContext->GetConnection()->StartTransaction();
  }
  void CommitTransaction() override { FContext->GetConnection()->CommitTransaction(); }
  void RollbackTransaction() override { FContext->GetConnection()->RollbackTransaction(); }

 private:
  TCustomContext* FContext;
};

}  // namespace

// ------------------------------------------------------------ TDBContext

TDBContext::TDBContext(Sys::TComponent* AOwner) : TCustomContext(AOwner), FWriter(std::make_unique<TRowWriter>(this)) {
  FGeneratorValues = Sys::Make<TStrKeyDictionary>(TDictionaryOptions{TDictionaryOption::doDestroyValues});
}

TDBContext::TDBContext(TMetaModel* AModel, TEntityConnection* AConnection)
    : TCustomContext(AModel, AConnection), FWriter(std::make_unique<TRowWriter>(this)) {
  FGeneratorValues = Sys::Make<TStrKeyDictionary>(TDictionaryOptions{TDictionaryOption::doDestroyValues});
}

TDBContext::~TDBContext() {
  if (TDBContextManager* manager = DBContextManager()) manager->RemoveDBContext(this);
  // The row cache goes while this context can still answer its port.
  ClearCache();
  Sys::Free(FGeneratorValues);
}

TCacheManager* TDBContext::CreateCacheManager() { return new TDBCacheManager(this); }

Sys::TCriticalSection* TDBContext::GetConnectionLock() {
  TEntityConnection* connection = GetConnection();
  return connection ? &connection->Lock() : nullptr;
}

TCachedItem* TDBContext::GetCachedItemByKey(TCustomKey* Key, bool Reload) {
  TConnectionLockGuard connectionLock(GetConnectionLock());
  TCustomCache* cache = TCustomContext::GetCacheManager()->LockCache(Key->MetaType());
  TCacheUnlocker unlock(cache);
  auto* primary = dynamic_cast<TPrimaryKey*>(Key);
  if (!Reload && primary) {
    if (TCachedItem* hit = cache->FindByPrimaryKey(Key)) return hit;
  }
  Sys::Ref<IFRCursor> cursor = OpenKeyRow(Key);
  if (!cursor->Eof()) {
    return primary ? cache->AllocCachedItemFromCursor(Key->MetaType(), primary, cursor.Get(), Reload)
                   : cache->AllocCachedItemFromCursor(Key->MetaType(), cursor.Get(), Reload);
  }
  if (Reload && primary) NoteRowGone(cache, primary);
  return nullptr;
}

void TDBContext::ReadRowsAgain(std::span<TCachedItem* const> Rows) {
  if (Rows.empty()) return;
  CheckDialect();
  TConnectionLockGuard connectionLock(GetConnectionLock());
  // The rows of one type are read together; a hierarchy's types each by
  // a statement of their own (the type's discriminator condition).
  std::vector<TCachedItem*> rows(Rows.begin(), Rows.end());
  std::stable_sort(rows.begin(), rows.end(),
                   [](TCachedItem* A, TCachedItem* B) { return A->MetaType() < B->MetaType(); });
  struct TKeyFree {
    void operator()(TPrimaryKey* Key) const { Sys::Free(Key); }
  };
  std::vector<std::unique_ptr<TPrimaryKey, TKeyFree>> keys;
  std::vector<const TFRValues*> values;
  std::vector<TCachedItem*> read;
  for (size_t first = 0; first < rows.size();) {
    auto* type = Sys::ClassAs<TMappedMetaType>(rows[first]->MetaType());
    SYS_ASSERT(type && type->MetaKey());
    TMetaAttributeList* keyAttributes = type->MetaKey()->MetaAttributes();
    const size_t most = static_cast<size_t>(GetDialect()->GetSQLMaxKeysPerStatement(keyAttributes->Count()));
    size_t end = first;
    while (end < rows.size() && end - first < most && rows[end]->MetaType() == type) ++end;
    TCustomCache* cache = TCustomContext::GetCacheManager()->LockCache(type);
    TCacheUnlocker unlock(cache);
    keys.clear();
    values.clear();
    for (size_t i = first; i < end; ++i) {
      keys.emplace_back(Sys::Make<TPrimaryKey>(type));
      rows[i]->AsEntity()->ToKey(keys.back().get());
      values.push_back(keys.back()->Values());
    }
    Sys::Ref<ISQLStatement> statement = GetDialect()->GetKeysStatement(type, keyAttributes, values);
    Sys::Ref<IFRCursor> cursor = OpenCursor(statement.Get());
    read.clear();
    LoadRows(cache, type, cursor.Get(), true, read, nullptr);
    std::sort(read.begin(), read.end());
    for (size_t i = first; i < end; ++i)
      if (!std::binary_search(read.begin(), read.end(), rows[i])) NoteRowGone(cache, keys[i - first].get());
    first = end;
  }
}

Sys::Ref<IFRCursor> TDBContext::OpenKeyRow(TCustomKey* Key) {
  CheckDialect();
  Sys::Ref<ISQLStatement> statement =
      GetDialect()->GetConditionStatement(Key->MetaType(), Key->MetaAttributes(), Key->Values(), false);
  return OpenSingle(statement.Get());
}

void TDBContext::NoteRowGone(TCustomCache* Cache, TPrimaryKey* Key) {
  // Once: a later re-read finds the item deleted already.
  if (TCachedItem* gone = Cache->FindByPrimaryKey(Key)) gone->NoteRowGone();
}

TCachedItem* TDBContext::GetCachedItemByStatement(TMetaType* MetaType, ISQLStatement* Statement, bool Reload) {
  TConnectionLockGuard connectionLock(GetConnectionLock());
  Sys::Ref<IFRCursor> cursor = OpenSingle(Statement);
  if (cursor->Eof()) return nullptr;
  TCustomCache* cache = TCustomContext::GetCacheManager()->LockCache(MetaType);
  TCacheUnlocker unlock(cache);
  return cache->AllocCachedItemFromCursor(MetaType, cursor.Get(), Reload);
}

TCachedItemList* TDBContext::GetCachedItemsByKey(TCustomKey* Key, bool KeyOrder, bool Reload) {
  Sys::Ref<ISQLStatement> statement = GetKeyStatement(Key, KeyOrder);
  return GetCachedItemsByStatement(Key->MetaType(), statement.Get(), Reload);
}

TCachedItemList* TDBContext::GetCachedItemsByStatement(TMetaType* MetaType, ISQLStatement* Statement, bool Reload) {
  SYS_ASSERT(Statement != nullptr);
  TConnectionLockGuard connectionLock(GetConnectionLock());
  auto list = std::make_unique<TCachedItemList>(MetaType);
  Sys::Ref<IFRCursor> cursor = OpenCursor(Statement);
  if (cursor->IsEmpty()) return list.release();
  TCustomCache* cache = TCustomContext::GetCacheManager()->LockCache(MetaType);
  TCacheUnlocker unlock(cache);
  std::vector<TCachedItem*>& items = list->List();
  if (cursor->IsRecordCountSupported()) {
    const int expected = cursor->RecordCount();
    cache->Reserve(cache->Count() + expected);
    items.reserve(static_cast<size_t>(expected));
  }
  const bool mapped = dynamic_cast<TMappedMetaType*>(MetaType) != nullptr;
  if (!mapped && !dynamic_cast<TUnmappedMetaType*>(MetaType)) return list.release();
  // Two rows with one primary key land on one cached item. A row that made
  // a new item cannot repeat an earlier one, so only the rows that found an
  // item already filed are checked: among themselves and against the
  // items made in this pass.
  std::vector<TCachedItem*> found;
  LoadRows(cache, MetaType, cursor.Get(), Reload, items, mapped ? &found : nullptr);
  if (!found.empty() && items.size() >= 2) {
    std::sort(found.begin(), found.end());
    // A found item listed more often than it was found was also made here.
    bool repeated = std::adjacent_find(found.begin(), found.end()) != found.end();
    if (!repeated && found.size() < items.size()) {
      const auto listed = std::count_if(items.begin(), items.end(), [&](TCachedItem* Item) {
        return std::binary_search(found.begin(), found.end(), Item);
      });
      repeated = static_cast<std::size_t>(listed) > found.size();
    }
    if (repeated) throw EDataContextException(nullptr, CacheMsg::SDuplicatedKey);
  }
  return list.release();
}

// ------------------------------------------------------------ row writes

TMappedMetaType* TDBContext::CheckMapped(TCachedItem* Item) {
  auto* mapped = Sys::ClassAs<TMappedMetaType>(Item->MetaType());
  if (!mapped)
    throw CreateFmt<EEntityException>(ClassType(), EntityMsg::SNotMappedMetaType, Item->MetaType()->ClassName());
  return mapped;
}

void TDBContext::InsertItem(TCachedItem* Item, TWrittenRow& Written) {
  FWriter->Insert(Item, CheckMapped(Item), Written);
}
void TDBContext::UpdateItem(TCachedItem* Item, TWrittenRow& Written) {
  FWriter->Update(Item, CheckMapped(Item), Written);
}
void TDBContext::DeleteItem(TCachedItem* Item) { FWriter->Delete(Item, CheckMapped(Item)); }
void TDBContext::RefreshItem(TCachedItem* Item) { InternalRefresh(Item, CheckMapped(Item)); }

void TDBContext::ClearStatements() { FWriter->Clear(); }

void TDBContext::InternalRefresh(TCachedItem* Item, TMappedMetaType* MetaType) {
  TConnectionLockGuard connectionLock(GetConnectionLock());
  Sys::TLockGuard cacheLock(Item->Cache()->CriticalSection());
  TPrimaryKey key(MetaType);
  if (TEntity* entity = Item->AsEntity())
    entity->ToKey(&key);
  else
    TObjectLoader::EntityToKey(MetaEntityOfItem(Item), Item->Entity(), &key);
  GetCachedItemByKey(&key, true);
}

// ------------------------------------------------------------ generators

bool TDBContext::GetCustomDefaultValue(Sys::TObject*, TMetaAttribute*, Sys::String&, bool&) { return false; }

bool TDBContext::NextGeneratorValue(TMetaAttribute* Attribute, TFRValue* Value) {
  return NextGeneratorValue(Attribute, Value, nullptr);
}

bool TDBContext::NextGeneratorValue(TMetaAttribute* Attribute, TFRValue* Value,
                                    const TGetGeneratorValueProc& GetGeneratorValue) {
  TMetaKeyGenerator* generator = Attribute->KeyGenerator();
  if (!generator)
    throw CreateFmt<EMetaDataException>(ClassType(), ContextMsg::SKeyGeneratorNotFound, Attribute->MetaType()->Name(),
                                        Attribute->Name());
  // Generators run SQL: the connection lock goes before the generator lock.
  TConnectionLockGuard connectionLock(GetConnectionLock());
  Sys::TLockGuard lock(FGeneratorLock);
  TMetaAttribute* owner = generator->MetaAttribute() ? generator->MetaAttribute() : Attribute;
  const Sys::String key = owner->MetaType()->Name() + u"." + owner->Name();
  Sys::TObject* stored = nullptr;
  auto* last = FGeneratorValues->TryGetValue(key, stored) ? static_cast<TFRValue*>(stored) : nullptr;

  TValueHolder fresh(Value->Clone());
  bool success = false;
  if (dynamic_cast<TCustomMetaKeyGenerator*>(generator) && GetGeneratorValue) {
    GetGeneratorValue(Attribute, fresh.get(), success);
  } else {
    TGeneratorRunner runner(this);
    TFRValue* produced = fresh.get();
    success = generator->Generate(&runner, produced);
    if (produced != fresh.get()) fresh.reset(produced);
  }
  if (!success) return false;

  if (!last) {
    Value->Assign(fresh.get());
    FGeneratorValues->Add(key, fresh.release());
    return true;
  }
  if (generator->GeneratorType() == TGeneratorType::gtGuid) {
    last->Assign(fresh.get());
  } else {
    // The stored entry is updated in place: the dictionary keeps owning it.
    last->SetAsVariant(last->AsVariant() + Sys::Variant(1));
    if (last->Compare(fresh.get()) <= 0) last->Assign(fresh.get());
  }
  Value->Assign(last);
  return true;
}

// -------------------------------------------------------------- submit

namespace {

// The distinct cache locks of a list's items, held while it lives. An edit
// takes only its item's cache lock, so holding them across a submit's
// write, commit and completion makes an edit on another thread wait for
// the item to be stored, rather than land between its row being written
// and the item being marked unchanged (the edit would be lost).
class TItemCachesLock {
 public:
  explicit TItemCachesLock(TCachedItemList* List) {
    // Gathered first, then entered: entering cannot fail, so none is left
    // held if gathering does.
    for (TCachedItem* item : List->List()) {
      Sys::TCriticalSection* lock = &item->Cache()->CriticalSection();
      if (std::find(FHeld.begin(), FHeld.end(), lock) == FHeld.end()) FHeld.push_back(lock);
    }
    for (Sys::TCriticalSection* lock : FHeld) lock->Enter();
  }
  ~TItemCachesLock() {
    for (auto it = FHeld.rbegin(); it != FHeld.rend(); ++it) (*it)->Leave();
  }
  TItemCachesLock(const TItemCachesLock&) = delete;
  TItemCachesLock& operator=(const TItemCachesLock&) = delete;

 private:
  std::vector<Sys::TCriticalSection*> FHeld;
};

}  // namespace

void TDBContext::SubmitItems(TCachedItemList* List) {
  TConnectionLockGuard connectionLock(GetConnectionLock());
  Sys::TLockGuard lock(Lock());
  TItemCachesLock itemCaches(List);
  TEntityConnection* connection = GetConnection();
  // What each item's row statement stored, for its row item once committed.
  std::vector<TWrittenRow> rows(static_cast<std::size_t>(List->Count()));
  connection->StartTransaction();
  int written = 0;
  try {
    for (; written < List->Count(); ++written) List->Items(written)->WriteRow(rows[static_cast<std::size_t>(written)]);
    connection->CommitTransaction();
  } catch (...) {
    // Nothing of the list reached the database: every item stays pending.
    try {
      connection->RollbackTransaction();
    } catch (...) {
      // The first failure is the one to report.
    }
    for (int i = 0; i < written; ++i) List->Items(i)->RevertStore();
    throw;
  }
  ReserveRowsOfNewItems(List);
  for (int i = 0; i < List->Count(); ++i) List->Items(i)->CompleteStore(rows[static_cast<std::size_t>(i)]);
}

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
