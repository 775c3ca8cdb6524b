// The collection updaters: loading the members of a collection by
// statement, condition, key or deletion state, filtering them in memory,
// and keeping a loaded list current with the entity events of its meta
// type and the events of its context.
#include "Ferrin.Context.Collections.h"

#include <algorithm>
#include <memory>

#include "Ferrin.Cache.h"
#include "Ferrin.Context.h"
#include "Ferrin.Entity.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Linq.Calculator.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.Linq.Trees.h"
#include "Ferrin.ObjectLoader.h"
#include "Ferrin.SQLDialect.h"
#include "Ferrin.Values.h"

namespace Ferrin {

namespace {

[[noreturn]] void RaiseIndexError(int Index) { throw Sys::EListError(Sys::Format(Sys::Msg::SListIndexError, Index)); }

// Lets a unique_ptr release a cache scan result through Sys::Free, also when an exception leaves
// the scope.
struct TDeletedListFree {
  void operator()(TCachedItemList* List) const { Sys::Free(List); }
};

}  // namespace

// ------------------------------------------------------------ conditions

namespace {

// The top-level select of a compiled query, inside the scopes that name
// its aliases; nil for another query.
TSqlSelect* TopSelect(ICompiledLinqStatement* Compiled) {
  // Scopes may be nested, so the loop peels them one by one. A null query or a scope without a
  // child ends it with nil, because dynamic_cast passes null through.
  TSqlNode* top = Compiled->ResultQuery();
  while (auto* scope = dynamic_cast<TSqlScope*>(top)) top = scope->FChild;
  return dynamic_cast<TSqlSelect*>(top);
}

}  // namespace

// True when the statement's result holds each entity that meets its condition. A select with a
// start or count limit does not qualify: limited to 10 rows, it would leave out an eleventh match.
// A compiled query without a top-level select answers false, and a statement with no compiled form
// answers by its own flag.
bool StatementReadsEveryMatch(ISQLStatement* Statement) {
  Sys::Ref<ICompiledLinqStatement> compiled = Statement->CompiledStatement();
  if (!compiled) return Statement->GetReadsWholeType();
  TSqlSelect* select = TopSelect(compiled.Get());
  return select && !select->LimitStart() && !select->LimitCount();
}

// Judges one entity in memory against the statement's where clause, without running the query.
// With no compiled form, no top-level select or no where clause there is nothing to fail, so the
// answer is true.
bool StatementConditionMatches(ISQLStatement* Statement, Sys::TObject* Entity, const TStoredColumnJudge* Stored) {
  Sys::Ref<ICompiledLinqStatement> compiled = Statement->CompiledStatement();
  if (!compiled) return true;
  TSqlSelect* select = TopSelect(compiled.Get());
  TSqlExpression* where = select ? select->Where() : nullptr;
  if (!where) return true;
  TValueHolder value(TFRValue::CreateValue(DataTypes::Boolean));
  // The condition is evaluated over the nodes of its statement, lent for
  // the call.
  where->SetTreeNodeList(compiled->NodeList());
  // Both ways out of the calculation must take the node list back, or the where expression would
  // go on pointing at nodes it was only lent.
  try {
    TSqlExpressionCalculator::Calculate(where, Entity, Statement->Params(), value.get(), false, Stored);
  } catch (...) {
    where->SetTreeNodeList(nullptr);
    throw;
  }
  where->SetTreeNodeList(nullptr);
  // A null result counts as no match, as it does in an SQL where clause.
  return !value->IsNull() && value->AsBoolean();
}

// ---------------------------------------------------------------- the base

TObjectCollectionUpdater::TObjectCollectionUpdater(TDataContext* AContext, TMetaType* AMetaType,
                                                   const Sys::Ref<ICompiledExpressionStatement>& AFilter)
    : FContext(AContext), FMetaType(AMetaType), FFilter(AFilter) {
  // The context's events reach the updater for its whole life, so that it
  // learns of the context's end also while its list is not loaded.
  if (FContext) {
    // BeforeDestruction undoes this registration; FContextSubscribed records that it is still
    // owed.
    FContext->ContextNotifier()->Register(TContextEventProc(this, &TObjectCollectionUpdater::HandleContextEvent));
    FContextSubscribed = true;
  }
}

TObjectCollectionUpdater::~TObjectCollectionUpdater() { Sys::Free(FNotifier); }

// Closing happens here and not in the destructor because ceClosed and ceReset still need
// FNotifier, which the destructor frees.
void TObjectCollectionUpdater::BeforeDestruction() {
  Close();
  // After the context's end HandleContextEvent has cleared both the flag and the pointer, so a
  // context that is gone is not called.
  if (FContextSubscribed && FContext)
    FContext->ContextNotifier()->UnRegister(TContextEventProc(this, &TObjectCollectionUpdater::HandleContextEvent));
  FContextSubscribed = false;
  inherited::BeforeDestruction();
}

// Gate for the loads: FContext is null once the context has announced its end, and loading then
// raises instead of using a dead pointer.
TDataContext* TObjectCollectionUpdater::CheckContext() {
  if (!FContext) throw EEntityException(ClassType(), CollectionMsg::SContextDestroyed);
  return FContext;
}

// Gives the live list, loading it on first use. Add, Insert, Remove and Delete go through here
// too, so changing an unloaded collection loads it first.
std::vector<Sys::TObject*>& TObjectCollectionUpdater::GetObjectList() {
  if (!FLoaded) Load(false);
  return FObjectList;
}

Sys::TObject* TObjectCollectionUpdater::GetItem(int Index) {
  std::vector<Sys::TObject*>& list = GetObjectList();
  if (Index < 0 || static_cast<size_t>(Index) >= list.size()) RaiseIndexError(Index);
  return list[static_cast<size_t>(Index)];
}

int TObjectCollectionUpdater::GetCount() { return static_cast<int>(GetObjectList().size()); }

TCollectionNotifier* TObjectCollectionUpdater::GetNotifier() {
  // Made on first request and owned by the updater. Until somebody asks for it, NotifyCollection
  // has nobody to tell and does nothing.
  if (!FNotifier) FNotifier = Sys::Make<TCollectionNotifier>();
  return FNotifier;
}

void TObjectCollectionUpdater::NotifyCollection(TCollectionEvent Event) {
  if (FNotifier) FNotifier->Notify(this, Event);
}

// Marks the list as loaded, even an empty one, without telling subscribers; announcing it is left
// to the caller.
void TObjectCollectionUpdater::SetList(std::vector<Sys::TObject*> Items) {
  FObjectList = std::move(Items);
  FLoaded = true;
}

void TObjectCollectionUpdater::SetFilteredList(std::vector<Sys::TObject*> Items) {
  SetList(std::move(Items));
  try {
    ApplyFilter();
  } catch (...) {
    // The list still holds unfiltered members when the filter fails. Dropping it and clearing the
    // flag makes the next access load again instead of showing them.
    FObjectList.clear();
    FLoaded = false;
    throw;
  }
}

// The closing step of a descendant's Load, called once the list is set. A subscriber that reads
// the collection while handling ceLoaded then finds it loaded and does not start another load.
void TObjectCollectionUpdater::Load(bool) {
  Subscribe();
  NotifyCollection(TCollectionEvent::ceLoaded);
}

// The list is emptied and the flag cleared before ceReset goes out, so handlers see the unloaded
// state. On an unloaded updater this does nothing and sends nothing.
void TObjectCollectionUpdater::Reset() {
  if (!FLoaded) return;
  FObjectList.clear();
  FLoaded = false;
  NotifyCollection(TCollectionEvent::ceReset);
  Unsubscribe();
}

void TObjectCollectionUpdater::Close() {
  // Sent while the members are still in place, and also when nothing is loaded; ceReset follows
  // only for a loaded list.
  NotifyCollection(TCollectionEvent::ceClosed);
  Reset();
}

int TObjectCollectionUpdater::Add(Sys::TObject* Entity) {
  std::vector<Sys::TObject*>& list = GetObjectList();
  list.push_back(Entity);
  NotifyCollection(TCollectionEvent::ceModified);
  // The new member is last: added to a list of 3, it gets index 3.
  return static_cast<int>(list.size()) - 1;
}

void TObjectCollectionUpdater::Insert(int Index, Sys::TObject* Entity) {
  std::vector<Sys::TObject*>& list = GetObjectList();
  // Unlike GetItem and Delete, an index equal to the size is valid and appends: with 3 members 0
  // to 3 are accepted, and 4 raises.
  if (Index < 0 || static_cast<size_t>(Index) > list.size()) RaiseIndexError(Index);
  list.insert(list.begin() + Index, Entity);
  NotifyCollection(TCollectionEvent::ceModified);
}

// Takes out the first occurrence only. ceModified is sent even when the entity was not in the
// list.
void TObjectCollectionUpdater::Remove(Sys::TObject* Entity) {
  std::vector<Sys::TObject*>& list = GetObjectList();
  auto it = std::find(list.begin(), list.end(), Entity);
  if (it != list.end()) list.erase(it);
  NotifyCollection(TCollectionEvent::ceModified);
}

void TObjectCollectionUpdater::Delete(int Index) {
  std::vector<Sys::TObject*>& list = GetObjectList();
  if (Index < 0 || static_cast<size_t>(Index) >= list.size()) RaiseIndexError(Index);
  list.erase(list.begin() + Index);
  NotifyCollection(TCollectionEvent::ceModified);
}

// The return value says whether the updater can judge the entity at all, and Matches carries the
// verdict. This base cannot judge, so attached, added and modified events leave its list alone
// unless a descendant overrides it.
bool TObjectCollectionUpdater::MatchEntity(Sys::TObject*, bool& Matches) {
  Matches = false;
  return false;
}

bool TObjectCollectionUpdater::PassesFilter(Sys::TObject* Entity) {
  if (!FFilter) return true;
  // Recalculated: the statement keeps its last entity's value, and the
  // entity may have changed since.
  TFRValue* value = FFilter->GetValue(Entity, true, false);
  // A missing or null value keeps the entity out, the same as false.
  return value && !value->IsNull() && value->AsBoolean();
}

// Survivors are gathered in a separate list that replaces FObjectList only at the end, so the loop
// never walks a list it is changing. A filter error is raised again as an EEntityException
// carrying the original text.
void TObjectCollectionUpdater::ApplyFilter() {
  if (!FFilter) return;
  std::vector<Sys::TObject*> kept;
  try {
    for (Sys::TObject* item : FObjectList)
      if (PassesFilter(item)) kept.push_back(item);
  } catch (const Sys::Exception& E) {
    throw CreateFmt<EEntityException>(ClassType(), CollectionMsg::SInvalidFilter, E.Message());
  }
  FObjectList = std::move(kept);
}

// Combines the descendant's condition with the in-memory filter. The filter runs only for an
// entity that already meets the condition; a false return means there is no verdict and the caller
// must not act on Matches.
bool TObjectCollectionUpdater::MatchesView(Sys::TObject* Entity, bool& Matches) {
  if (!MatchEntity(Entity, Matches)) return false;
  if (!Matches || !FFilter) return true;
  try {
    Matches = PassesFilter(Entity);
  } catch (const Sys::Exception&) {
    // The filter cannot judge this entity: the view unloads, so that its
    // next read filters afresh and reports the filter's error there, as a
    // load does, instead of failing the change that raised the event.
    Reset();
    return false;
  }
  return true;
}

void TEntityEventSubscription::Subscribe(TDataContext* Context, TMetaType* MetaType) {
  // FNotifier doubles as the subscribed flag, so loading again without a reset does not register
  // the handler twice. Without a context or meta type there is nothing to subscribe to.
  if (FNotifier || !Context || !MetaType) return;
  FNotifier = Context->GetCacheManager()->GetNotifier(MetaType);
  FNotifier->Register(FHandler);
}

void TEntityEventSubscription::Unsubscribe(TDataContext* Context, TMetaType* MetaType) {
  if (!FNotifier) return;
  // FNotifier itself is not called here; it only tells that a subscription exists. The handler is
  // removed from FNotifying if that is set, else from the notifier the cache manager gives now for
  // the meta type. If neither is at hand, the subscription is just forgotten.
  TEntityNotifier* live = FNotifying;
  if (!live && Context && MetaType) live = Context->GetCacheManager()->GetNotifier(MetaType);
  if (live) live->UnRegister(FHandler);
  FNotifier = nullptr;
}

void TObjectCollectionUpdater::Subscribe() { FEntityEvents.Subscribe(FContext, FMetaType); }

void TObjectCollectionUpdater::Unsubscribe() { FEntityEvents.Unsubscribe(FContext, FMetaType); }

// Keeps the loaded list in step with one entity's change. Add and Delete send ceModified
// themselves, so each branch notifies at most once.
void TObjectCollectionUpdater::HandleEntityEvent(Sys::TObject* Sender, TEntityEvent Event) {
  if (!FLoaded) {
    if (Event != TEntityEvent::eeAttached) return;
  }
  // A subscriber of the collection events may drop the last reference to
  // this updater while it handles the event.
  Sys::Ref<ICollectionUpdater> keep;
  if (RefCount() > 0) keep = this;
  TEntityEventSubscription::TNotifying notifying(FEntityEvents);

  const auto found = std::find(FObjectList.begin(), FObjectList.end(), Sender);
  const bool listed = FLoaded && found != FObjectList.end();
  // The position is kept as an index and not as an iterator, since judging the entity may reset
  // the list. When that happens MatchesView returns false and the index is not used.
  const int index = listed ? static_cast<int>(found - FObjectList.begin()) : -1;
  bool matches = false;
  switch (Event) {
    case TEntityEvent::eeAttached:
    case TEntityEvent::eeAdded:
      if (Sender && !listed && MatchesView(Sender, matches) && matches) Add(Sender);
      break;
    case TEntityEvent::eeModified:
      // Membership before and after the change decides. For a condition such as Age above 30, an
      // edit from 25 to 35 adds the entity, 35 to 40 only sends ceModified, 35 to 25 takes it out,
      // and 20 to 25 does nothing.
      if (Sender && MatchesView(Sender, matches)) {
        if (!listed && matches)
          Add(Sender);
        else if (listed && matches)
          NotifyCollection(TCollectionEvent::ceModified);
        else if (listed)
          Delete(index);
      }
      break;
    case TEntityEvent::eeDeleted:
      // No condition is evaluated for a deleted entity; being listed is enough to take it out.
      if (listed) Delete(index);
      break;
    case TEntityEvent::eeDestroyed:
      // The whole list goes, not just the sender, and the next access loads it again.
      Reset();
      break;
    case TEntityEvent::eeLoaded:
    case TEntityEvent::eCanceled:
      break;
  }
}

void TObjectCollectionUpdater::HandleContextEvent(Sys::TObject*, TContextEvent Event) {
  // A subscriber may drop the last reference to this updater while it
  // handles the event.
  Sys::Ref<ICollectionUpdater> keep;
  if (RefCount() > 0) keep = this;
  switch (Event) {
    case TContextEvent::ceDisconnected:
      // The context and meta type are kept, so a later access can load again.
      Close();
      break;
    case TContextEvent::ceDestroyed:
      // A data context frees its caches before its end is announced, so
      // the entity notifier subscribed to is gone already.
      FEntityEvents.Forget();
      // With the entity subscription forgotten, the reset inside Close does not look for a
      // notifier. The pointers are cleared only afterwards, and clearing the flag keeps
      // BeforeDestruction from unregistering.
      Close();
      FMetaType = nullptr;
      FContext = nullptr;
      FContextSubscribed = false;
      break;
    case TContextEvent::ceModelChanged:
      // Close must come before the meta type is cleared, because unsubscribing needs it to find
      // the entity notifier.
      Close();
      FMetaType = nullptr;
      break;
    case TContextEvent::ceConnected:
    case TContextEvent::ceModelDestroyed:
      break;
  }
}

// ------------------------------------------------------------ statements

TSQLCollectionUpdater::TSQLCollectionUpdater(const Sys::Ref<ISQLStatement>& ASQLStatement, TDataContext* AContext,
                                             TMetaType* AMetaType,
                                             const Sys::Ref<ICompiledExpressionStatement>& AFilter)
    : TObjectCollectionUpdater(AContext, AMetaType, AFilter), FSQLStatement(ASQLStatement) {}

TSQLCollectionUpdater::~TSQLCollectionUpdater() = default;

TMetaType* TSQLCollectionUpdater::GetMetaType() {
  // Asked of the statement when none was given, and again after a model change has cleared it.
  if (!FMetaType && FSQLStatement) FMetaType = FSQLStatement->MetaType();
  return FMetaType;
}

// Covers the statement's own condition only; MatchesView adds the filter.
bool TSQLCollectionUpdater::MatchEntity(Sys::TObject* Entity, bool& Matches) {
  SYS_ASSERT(Entity != nullptr);
  Matches = StatementConditionMatches(FSQLStatement.Get(), Entity);
  return true;
}

void TSQLCollectionUpdater::FetchObjects(bool Reload) {
  TMetaType* metaType = GetMetaType();
  // Fetched into a local first, so an error in the fetch leaves the current list as it was.
  std::vector<Sys::TObject*> items = CheckContext()->GetEntityList(metaType, FSQLStatement.Get(), Reload);
  if (!FMetaType) FMetaType = metaType;
  SetFilteredList(std::move(items));
}

// FetchObjects is the step a descendant replaces; the order around it stays. The inherited call
// comes last, so on a first load the entity subscription starts only when the list is in place.
void TSQLCollectionUpdater::Load(bool Reload) {
  FetchObjects(Reload);
  TObjectCollectionUpdater::Load(Reload);
}

// The copy shares the statement but not the members: it starts unloaded and fetches its own on
// first access.
Sys::Ref<ICollectionUpdater> TSQLCollectionUpdater::GetFiltered(const Sys::Ref<ICompiledExpressionStatement>& Filter) {
  return Sys::Ref<ICollectionUpdater>(Sys::Make<TSQLCollectionUpdater>(FSQLStatement, FContext, FMetaType, Filter));
}

// ------------------------------------------------------------ conditions

TExpressionCollectionUpdater::TExpressionCollectionUpdater(const TExpression& AExpression, TDataContext* AContext,
                                                           TMetaType* AMetaType, bool AKeyOrder,
                                                           const Sys::Ref<ICompiledExpressionStatement>& AFilter)
    : TSQLCollectionUpdater(MakeStatement(AExpression, AContext, AMetaType, AKeyOrder), AContext, AMetaType, AFilter) {}

// Takes a ready statement, so that GetFiltered can make its copy without compiling the condition
// again.
TExpressionCollectionUpdater::TExpressionCollectionUpdater(const Sys::Ref<ISQLStatement>& AStatement,
                                                           TDataContext* AContext, TMetaType* AMetaType,
                                                           const Sys::Ref<ICompiledExpressionStatement>& AFilter)
    : TSQLCollectionUpdater(AStatement, AContext, AMetaType, AFilter) {}

Sys::Ref<ICollectionUpdater> TExpressionCollectionUpdater::GetFiltered(
    const Sys::Ref<ICompiledExpressionStatement>& Filter) {
  return Sys::Ref<ICollectionUpdater>(Sys::Make<TExpressionCollectionUpdater>(FSQLStatement, FContext, FMetaType, Filter));
}

// Runs while the base class is still waiting for its constructor argument, so it works from its
// parameters alone and must not touch members.
Sys::Ref<ISQLStatement> TExpressionCollectionUpdater::MakeStatement(const TExpression& AExpression,
                                                                    TDataContext* AContext, TMetaType* AMetaType,
                                                                    bool AKeyOrder) {
  // An etNil expression stands for no condition and selects the whole type. AKeyOrder matters only
  // in that case.
  if (AExpression.NodeType() != TExpressionType::etNil)
    return AContext->CompileQuery(TExpressionCompiler::CreateExpressionFromCondition(AExpression, AMetaType));
  return AContext->GetMetaTypeStatement(AMetaType, AKeyOrder);
}

void TExpressionCollectionUpdater::FetchObjects(bool Reload) {
  TMetaType* metaType = GetMetaType();
  std::vector<Sys::TObject*> items = CheckContext()->GetEntityListWithLocal(metaType, FSQLStatement.Get(), Reload);
  if (!FMetaType) FMetaType = metaType;
  SetFilteredList(std::move(items));
}

// ------------------------------------------------------------------- keys

TKeyCollectionUpdater::TKeyCollectionUpdater(TCustomKey* AKey, TDataContext* AContext,
                                             const Sys::Ref<ICompiledExpressionStatement>& AFilter)
    : TObjectCollectionUpdater(AContext, AKey->MetaType(), AFilter), FKey(AKey) {}

// The updater owns the key it was given, so no two updaters may share one.
TKeyCollectionUpdater::~TKeyCollectionUpdater() { Sys::Free(FKey); }

// The caller owns the copy. If Assign fails, the half-made key is freed before the error goes on.
TCustomKey* TKeyCollectionUpdater::CopyKey() const {
  auto* copy = Sys::Make<TCustomKey>();
  try {
    copy->Assign(FKey);
  } catch (...) {
    Sys::Free(copy);
    throw;
  }
  return copy;
}

// Comparing to 0 means equal. A TEntity compares itself; another object is compared through the
// meta entity of the key's type, or without one when the key has none.
bool EntityMatchesKey(TCustomKey* Key, Sys::TObject* Entity) {
  if (auto* entity = dynamic_cast<TEntity*>(Entity)) return entity->Compare(Key) == 0;
  if (TMetaEntity* meta = Key->MetaType() ? Key->MetaType()->MetaEntity() : nullptr)
    // The key's own type maps the members (whichever manager built it).
    return TObjectLoader::Compare(meta, Entity, Key) == 0;
  return TObjectLoader::Compare(Entity, Key) == 0;
}

bool TKeyCollectionUpdater::MatchEntity(Sys::TObject* Entity, bool& Matches) {
  Matches = EntityMatchesKey(FKey, Entity);
  return true;
}

void TKeyCollectionUpdater::Load(bool Reload) {
  // The filter is applied before the inherited call announces the load, so subscribers do not see
  // members it rejects.
  SetFilteredList(CheckContext()->GetEntityList(FKey, Reload));
  TObjectCollectionUpdater::Load(Reload);
}

Sys::Ref<ICollectionUpdater> TKeyCollectionUpdater::GetFiltered(const Sys::Ref<ICompiledExpressionStatement>& Filter) {
  // The new updater will free its key, so it gets a copy and not FKey itself.
  TCustomKey* copy = CopyKey();
  return Sys::Ref<ICollectionUpdater>(Sys::Make<TKeyCollectionUpdater>(copy, FContext, Filter));
}

// -------------------------------------------------------- deleted members

void TDeleteCollectionUpdater::Load(bool) {
  TDataContext* context = CheckContext();
  std::vector<Sys::TObject*> items;
  try {
    // The connection lock is taken before the cache lock. The guards unwind in reverse order, also
    // on an error: first the scan result is freed, then the cache is unlocked, and the connection
    // lock goes last.
    TConnectionLockGuard connectionLock(context->GetConnectionLock());
    TCustomCache* cache = context->TCustomContext::GetCacheManager()->LockCache(FMetaType);
    TCacheUnlocker unlock(cache);
    // The members come from the cache and not from a query: entries under the key whose entity
    // state is esDeleted and whose update state is usModified.
    std::unique_ptr<TCachedItemList, TDeletedListFree> deleted(
        cache->FullScanByKey(FKey, {TEntityState::esDeleted}, {TUpdateState::usModified}));
    // Only the entity pointers are copied out, so the scan result can be freed at the end of the
    // block.
    for (int i = 0; i < deleted->Count(); ++i) items.push_back(deleted->Items(i)->Entity());
  } catch (...) {
    SetList({});
    throw;
  }
  SetList(std::move(items));
}

Sys::Ref<ICollectionUpdater> TDeleteCollectionUpdater::GetFiltered(
    const Sys::Ref<ICompiledExpressionStatement>& Filter) {
  // As in the base class, the copy needs a key of its own because each updater frees the one it
  // holds.
  TCustomKey* copy = CopyKey();
  return Sys::Ref<ICollectionUpdater>(Sys::Make<TDeleteCollectionUpdater>(copy, FContext, Filter));
}

}  // namespace Ferrin
