// Cache managers: one identity cache per table of a context's model, made on
// first use, the entity notifier of each cache, and the submit list that
// orders the modified items for saving (deleted items first, each item after
// the new or re-keyed items it references).
#include "Ferrin.Cache.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Ferrin.EntityAttributes.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.RttiUtils.h"
#include "Ferrin.ValueUpdater.h"
#include "Sys.Format.h"

namespace Ferrin {

// --------------------------------------------------------------- notifier

void TEntityNotifier::Register(const TEntityEventProc& Recipient) {
  InternalRegister(TNotifyRecipient(
      [Recipient](TNotifyArg Sender, TNotifyArg Event) {
        Recipient(reinterpret_cast<Sys::TObject*>(Sender), static_cast<TEntityEvent>(Event));
      },
      Recipient.Data));
}

void TEntityNotifier::UnRegister(const TEntityEventProc& Recipient) {
  InternalUnRegister(TNotifyRecipient([](TNotifyArg, TNotifyArg) {}, Recipient.Data));
}

void TEntityNotifier::Notify(TCachedItem* Sender, TEntityEvent Event) {
  Sys::TObject* entity = Sender ? Sender->Entity() : nullptr;
  InternalNotify(reinterpret_cast<TNotifyArg>(entity), static_cast<TNotifyArg>(Event));
}

// ---------------------------------------------------------------- manager

TCacheManager::TCacheManager(ICacheContextPort* AContext) : FContext(AContext) {}

TCacheManager::~TCacheManager() { FreeCaches(); }

TMetaModel* TCacheManager::Model() const { return FContext ? FContext->GetModel() : nullptr; }

// ---------------------------------------------------------------- save runs

TCacheManager::TSaveRun::TSaveRun(TCacheManager* AManager) : FManager(AManager), FOuter(AManager->FSaveRun.Depth == 0) {
  TSaveRunState& run = FManager->FSaveRun;
  if (FOuter) {
    run.Written.clear();
    run.Failure = nullptr;
    run.Started = false;
    run.OwnsTransaction = false;
  }
  ++run.Depth;
}

TCacheManager::TSaveRun::~TSaveRun() {
  if (!FDone) Fail(nullptr);
}

void TCacheManager::TSaveRun::Finish() {
  TSaveRunState& run = FManager->FSaveRun;
  if (!FOuter) {
    FDone = true;
    --run.Depth;
    return;
  }
  // A save of the run failed and a caller went on: what the run wrote is
  // not whole, so none of it is kept.
  if (run.Failure) std::rethrow_exception(run.Failure);
  if (run.OwnsTransaction) FManager->FContext->CommitSaveTransaction();
  FDone = true;
  // Taken out of the run first: a completion tells its subscribers, which
  // may start runs of their own. A run of one row (a single save) keeps
  // the list's room for the next.
  std::vector<TSaveRunState::TWrite> written;
  std::optional<TSaveRunState::TWrite> only;
  if (run.Written.size() == 1) {
    only.emplace(std::move(run.Written.front()));
    run.Written.clear();
  } else {
    written.swap(run.Written);
  }
  run.Started = false;
  run.OwnsTransaction = false;
  --run.Depth;
  if (only) {
    only->Item->CompleteStore(only->Row);
    return;
  }
  // Stored: the items complete in the order written. A completion that
  // fails does not keep the others from completing.
  std::exception_ptr first;
  for (const TSaveRunState::TWrite& write : written) {
    try {
      write.Item->CompleteStore(write.Row);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

void TCacheManager::TSaveRun::Fail(std::exception_ptr Error) noexcept {
  if (FDone) return;
  FDone = true;
  TSaveRunState& run = FManager->FSaveRun;
  if (!FOuter) {
    // (Error is nil only for a save whose failure passed its Fail by.)
    if (!run.Failure)
      run.Failure = Error ? Error : std::make_exception_ptr(EEntityException(nullptr, CacheMsg::SSaveFailed));
    --run.Depth;
    return;
  }
  FManager->AbandonSaveRun();
  --run.Depth;
}

void TCacheManager::BeforeRowStatement() {
  if (FSaveRun.Depth == 0 || FSaveRun.Started) return;
  FSaveRun.Started = true;
  FSaveRun.OwnsTransaction = FContext && FContext->StartSaveTransaction();
}

void TCacheManager::AbandonSaveRun() noexcept {
  FSaveRun.Started = false;
  if (FSaveRun.OwnsTransaction) {
    FSaveRun.OwnsTransaction = false;
    try {
      FContext->RollbackSaveTransaction();
    } catch (...) {
      // The save's own failure is the one to report.
    }
  }
  // Nothing of the run is stored: every item it wrote is pending again.
  for (const TSaveRunState::TWrite& write : FSaveRun.Written) write.Item->RevertStore();
  FSaveRun.Written.clear();
  FSaveRun.Failure = nullptr;
}

void TCacheManager::Written(TCachedItem* Item, TWrittenRow&& Row) {
  if (FSaveRun.Depth > 0)
    FSaveRun.Written.push_back({Item, std::move(Row)});
  else
    Item->CompleteStore(Row);
}

TCustomCacheClass TCacheManager::GetCacheClass() const {
  SYS_ASSERT_MSG(false, CacheMsg::SGetCacheClass);
  return TCustomCache::StaticMeta();
}

TCustomCacheClass TDBCacheManager::GetCacheClass() const { return TDBCache::StaticMeta(); }
TCustomCacheClass TEntityCacheManager::GetCacheClass() const { return TEntityCache::StaticMeta(); }

bool TCacheManager::CheckModified(TCachedItem* CachedItem) {
  return CachedItem->UpdateState() == TUpdateState::usModified;
}

TCustomCacheClass TObjectCacheManager::GetCacheClass() const { return TObjectCache::StaticMeta(); }

bool TObjectCacheManager::CheckModified(TCachedItem* CachedItem) {
  if (CachedItem->UpdateState() == TUpdateState::usModified) return true;
  auto* mapped = dynamic_cast<TMappedMetaType*>(CachedItem->MetaType());
  TCachedItem* parent = CachedItem->Parent();
  if (!mapped || !parent || !mapped->MetaEntity()) return false;
  Sys::TLockGuard lock(parent->Cache()->CriticalSection());
  TEntityAttributes* row = ComparedRow(CachedItem);
  TMetaAttributeList* attributes = mapped->MetaAttributes();
  for (int i = 0; i < attributes->Count(); ++i) {
    TMetaAttribute* a = attributes->Items(i);
    const TColumnProperties* column = mapped->MetaEntity()->FindColumn(a);
    if (!column) continue;
    if (MappedMemberChanged(CachedItem->Entity(), column, a, row->Storage(a->Index()))) return true;
  }
  return false;
}

struct TCacheManager::TCacheSlots {
  TCacheSlots(TMetaModel* AModel, std::size_t Count) : Model(AModel), Caches(Count) {}
  // The model whose tables the slots stand for.
  TMetaModel* Model;
  std::vector<std::atomic<TCustomCache*>> Caches;
};

void TCacheManager::PrepareCaches() {
  TMetaModel* model = Model();
  const std::size_t wanted = model ? static_cast<std::size_t>(model->MetaTables()->Count()) : 0;
  Sys::TLockGuard lock(FLock);
  const TCacheSlots* slots = FSlots.load(std::memory_order_relaxed);
  if (wanted == (slots ? slots->Caches.size() : 0)) return;
  FreeCaches();
  if (wanted > 0) FSlots.store(new TCacheSlots(model, wanted), std::memory_order_release);
}

void TCacheManager::FreeCaches() {
  Sys::TLockGuard lock(FLock);
  TCacheSlots* slots = FSlots.load(std::memory_order_relaxed);
  if (!slots) return;
  // Every item goes before any cache does, while each cache and its entity
  // notifier can still be found: an entity may own a collection that
  // unregisters from the notifier of another cache as it goes.
  for (const auto& slot : slots->Caches)
    if (TCustomCache* cache = slot.load(std::memory_order_relaxed)) cache->ReleaseMembers();
  for (const auto& slot : slots->Caches)
    if (TCustomCache* cache = slot.load(std::memory_order_relaxed)) cache->FreeAllItems();
  FSlots.store(nullptr, std::memory_order_release);
  std::unique_ptr<TCacheSlots> freed(slots);
  for (const auto& slot : freed->Caches) Sys::Free(slot.load(std::memory_order_relaxed));
}

int TCacheManager::CacheCount() {
  Sys::TLockGuard lock(FLock);
  if (!FSlots.load(std::memory_order_relaxed)) PrepareCaches();
  const TCacheSlots* slots = FSlots.load(std::memory_order_relaxed);
  return slots ? static_cast<int>(slots->Caches.size()) : 0;
}

TCustomCache* TCacheManager::GetCacheByIndex(int Index) {
  // A made cache is answered without the manager's lock.
  if (const TCacheSlots* slots = FSlots.load(std::memory_order_acquire);
      slots && Index >= 0 && static_cast<std::size_t>(Index) < slots->Caches.size())
    if (TCustomCache* made = slots->Caches[static_cast<std::size_t>(Index)].load(std::memory_order_acquire))
      return made;
  Sys::TLockGuard lock(FLock);
  if (!FSlots.load(std::memory_order_relaxed)) PrepareCaches();
  TCacheSlots* slots = FSlots.load(std::memory_order_relaxed);
  if (!slots || Index < 0 || static_cast<std::size_t>(Index) >= slots->Caches.size())
    throw Sys::EListError(Sys::String(Sys::Msg::SIndexOutOfRange));
  std::atomic<TCustomCache*>& slot = slots->Caches[static_cast<std::size_t>(Index)];
  TCustomCache* cache = slot.load(std::memory_order_relaxed);
  if (!cache) {
    TMetaTable* table = Model()->MetaTables()->Items(Index);
    if (dynamic_cast<TUnmappedMetaTable*>(table))
      cache = Sys::Make<TUnmappedEntityCache>(this, table);
    else
      cache = GetCacheClass()->Create(this, table);
    slot.store(cache, std::memory_order_release);
  }
  return cache;
}

namespace {
// The table whose cache holds a type's items: a table-per-type hierarchy
// keeps every type's items in its root table's cache, where a row read
// through any type of it is filed once, under the root's key.
TMetaTable* CacheTableOf(TMetaType* MetaType) {
  auto* mapped = Sys::ClassAs<TMappedMetaType>(MetaType);
  TMetaTypeInheritance* inheritance = mapped ? mapped->Inheritance() : nullptr;
  if (inheritance && inheritance->Kind() == TInheritanceKind::ikTablePerType && inheritance->RootMetaType())
    return inheritance->RootMetaType()->MetaTable();
  return MetaType->MetaTable();
}
}  // namespace

TCustomCache* TCacheManager::GetCache(TMetaType* MetaType) {
  TMetaTable* table = CacheTableOf(MetaType);
  // Tables are numbered per model: a table of another model would index a
  // cache of another type here. The slots' model answers without asking
  // the context.
  const TCacheSlots* slots = FSlots.load(std::memory_order_acquire);
  if (slots && slots->Model == table->Model()) {
    // A made cache, answered from the slots just read (every lookup by key
    // passes here).
    if (const auto index = static_cast<std::size_t>(table->Index()); index < slots->Caches.size())
      if (TCustomCache* made = slots->Caches[index].load(std::memory_order_acquire)) return made;
  } else {
    TMetaModel* model = Model();
    if (model && table->Model() != model) {
      Sys::TObject* context = FContext ? FContext->ContextObject() : nullptr;
      throw CreateFmt<EDataContextException>(context ? context->ClassType() : ClassType(), CacheMsg::SForeignMetaType,
                                             MetaType->Name(), table->Model() ? table->Model()->Name() : Sys::String(),
                                             model->Name());
    }
  }
  return GetCacheByIndex(table->Index());
}

TCustomCache* TCacheManager::LockCache(TMetaType* MetaType) {
  TCustomCache* cache = GetCache(MetaType);
  cache->Lock();
  return cache;
}

TEntityNotifier* TCacheManager::GetNotifier(TMetaType* MetaType) { return GetCache(MetaType)->Notifier(); }

// ------------------------------------------------------------ submit list

namespace {

// One placing run over the candidates: marks 0 not placed, 1 being placed,
// 2 placed. For a reject (Undo) the order only follows what can be
// followed: a reference gives the entity the context holds for it, and
// nothing that a submit would refuse stops the list.
class TSubmitOrder {
 public:
  TSubmitOrder(TCacheManager* Manager, std::vector<TCachedItem*>& Candidates, TCachedItemList* Result, bool Undo)
      : FManager(Manager), FCandidates(Candidates), FMarks(Candidates.size(), 0), FResult(Result), FUndo(Undo) {}

  void Run() {
    for (std::size_t j = 0; j < FCandidates.size(); ++j)
      if (FMarks[j] == 0 && FCandidates[j]->EntityState() == TEntityState::esDeleted) Place(j);
    for (std::size_t j = 0; j < FCandidates.size(); ++j)
      if (FMarks[j] == 0) Place(j);
  }

 private:
  [[noreturn]] void RaiseState(const TCachedItem* Item) const {
    throw CreateFmt<EDataContextException>(FManager->ClassType(), CacheMsg::SUnsupportedState,
                                           static_cast<int>(Item->EntityState()));
  }

  // The candidate index of an entity's item, or -1.
  std::ptrdiff_t IndexOf(TEntity* AEntity) {
    TCachedItem* item = FManager->GetCache(AEntity->MetaType())->GetCachedItem(AEntity);
    for (std::size_t j = 0; j < FCandidates.size(); ++j)
      if (FCandidates[j] == item) return static_cast<std::ptrdiff_t>(j);
    return -1;
  }

  void PlaceEntity(TEntity* AEntity) {
    if (const std::ptrdiff_t j = IndexOf(AEntity); j >= 0) Place(static_cast<std::size_t>(j));
  }

  void Place(std::size_t j) {
    if (FMarks[j] == 1) {
      // Undone, the items of a cycle keep the order they came in.
      if (FUndo) return;
      throw EDataContextException(FManager->ClassType(), CacheMsg::SCircularDependencies);
    }
    if (FMarks[j] == 2) return;
    FMarks[j] = 1;
    TCachedItem* item = FCandidates[j];
    switch (item->EntityState()) {
      case TEntityState::esNormal:
      case TEntityState::esNew:
        PlaceReferencedParents(item);
        break;
      case TEntityState::esDeleted:
        PlaceDeletedChildren(item);
        break;
      default:
        RaiseState(item);
    }
    FResult->Add(item);
    FMarks[j] = 2;
  }

  void PlaceReferencedParents(TCachedItem* Item) {
    TEntity* e = Item->AsEntity();
    // An entity that never made its reference list has none changed.
    TEntityReferences* references = e ? e->ReferenceList() : nullptr;
    if (!references) return;
    for (int i = 0; i < references->Count(); ++i) {
      TEntityReference* ref = references->Items(i);
      if (!ref || !ref->IsModified()) continue;
      // Only an entity the context holds can have a change to order by;
      // a submit resolves the reference, which refuses a missing target.
      TEntity* target = FUndo ? ref->HeldValue() : ref->Value();
      if (!target || target->UpdateState() != TUpdateState::usModified) continue;
      switch (target->EntityState()) {
        case TEntityState::esNew:
          PlaceEntity(target);
          break;
        case TEntityState::esNormal: {
          TMetaAttributeList* linkAttributes = ref->MetaReference()->MetaAttributes();
          for (int a = 0; a < linkAttributes->Count(); ++a)
            if (target->Attributes()->Items(linkAttributes->Items(a)->Index())->IsModified()) {
              PlaceEntity(target);
              break;
            }
          break;
        }
        case TEntityState::esDeleted:
          // Undone, both go back as stored.
          if (FUndo) break;
          throw EDataContextException(FManager->ClassType(), CacheMsg::SCannotBeDeleted);
        default:
          throw CreateFmt<EDataContextException>(FManager->ClassType(), CacheMsg::SUnsupportedState,
                                                 static_cast<int>(target->EntityState()));
      }
    }
  }

  void PlaceDeletedChildren(TCachedItem* Item) {
    SYS_ASSERT(Item->EntityState() == TEntityState::esDeleted);
    TEntity* e = Item->AsEntity();
    if (!e) return;
    TEntityEnumerables* collections = e->Collections();
    for (int i = 0; i < collections->Count(); ++i) {
      auto* members = dynamic_cast<ICollectionMembersPort*>(collections->Items(i));
      if (!members) continue;
      for (int m = members->DeletedCount() - 1; m >= 0; --m) PlaceEntity(members->DeletedMember(m));
    }
  }

  TCacheManager* FManager;
  std::vector<TCachedItem*>& FCandidates;
  std::vector<uint8_t> FMarks;
  TCachedItemList* FResult;
  bool FUndo;
};

}  // namespace

TCachedItemList* TCacheManager::GetSubmitList() { return OrderedItems(false); }

TCachedItemList* TCacheManager::GetRejectList() { return OrderedItems(true); }

void TCacheManager::NoteSettledOutside(const TCachedItemList* List) {
  std::vector<const TCachedItem*> listed;
  listed.reserve(static_cast<std::size_t>(List->Count()));
  for (int i = 0; i < List->Count(); ++i) listed.push_back(List->Items(i));
  std::sort(listed.begin(), listed.end(), std::less<>());
  for (int i = 0, count = CacheCount(); i < count; ++i) {
    TCustomCache* cache = GetCacheByIndex(i);
    Sys::TLockGuard lock(cache->CriticalSection());
    for (int k = 0, n = cache->Count(); k < n; ++k)
      if (TCachedItem* item = cache->Items(k); !std::binary_search(listed.begin(), listed.end(), item, std::less<>()))
        item->NoteSettled();
  }
}

TCachedItemList* TCacheManager::OrderedItems(bool Undo) {
  std::vector<TCachedItem*> candidates;
  const int count = CacheCount();
  for (int i = 0; i < count; ++i) {
    TCustomCache* cache = GetCacheByIndex(i);
    for (int k = 0, n = cache->Count(); k < n; ++k)
      if (TCachedItem* item = cache->Items(k); CheckModified(item)) candidates.push_back(item);
  }
  std::unique_ptr<TCachedItemList, void (*)(TCachedItemList*)> result(Sys::Make<TCachedItemList>(nullptr),
                                                                        [](TCachedItemList* l) { Sys::Free(l); });
  result->List().reserve(candidates.size());
  TSubmitOrder(this, candidates, result.get(), Undo).Run();
  SYS_ASSERT(result->Count() == static_cast<int>(candidates.size()));
  return result.release();
}

}  // namespace Ferrin
