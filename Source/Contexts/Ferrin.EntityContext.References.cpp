// Link updaters: the two ends of an association of mapped entities. A
// reference end holds the updater at the other end (a reference or a
// collection); the parent reference writes its entity's foreign key; the
// collection end keeps the reference updaters of its known members in key
// order. Both ends are linked and unlinked together.
#include <algorithm>
#include <cassert>
#include <memory>

#include "Ferrin.Cache.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Keys.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.SQLDialect.h"

namespace Ferrin {

// ------------------------------------------------------ TEntityLinkUpdater

TEntityLinkUpdater::TEntityLinkUpdater(Sys::TObject* AOwner, TMappedEntity* AEntity, TMetaLink* AMetaLink)
    : FOwner(AOwner), FEntity(AEntity), FMetaLink(AMetaLink) {}

TMetaType* TEntityLinkUpdater::GetMetaType() { return FMetaLink->MetaType(); }

bool TEntityLinkUpdater::SetModified() {
  if (!FEntity->IsAttached()) return false;
  MarkModified(nullptr);
  return true;
}

TDataContext* TEntityLinkUpdater::GetContext() const { return DataContextOf(FEntity); }

bool TEntityLinkUpdater::CachingApplies() {
  TDataContext* context = GetContext();
  if (!context) return true;
  return context->Options()->Cache()->Enabled() && GetMetaType()->AllowCaching();
}

// ------------------------------------------------- TEntityReferenceUpdater

TMappedReference* TEntityReferenceUpdater::Owner() const noexcept { return static_cast<TMappedReference*>(FOwner); }

TMetaReference* TEntityReferenceUpdater::MetaReference() const noexcept {
  return static_cast<TMetaReference*>(FMetaLink);
}

void TEntityReferenceUpdater::Link(TEntityLinkUpdater* Opposite) {
  assert(FOppositeUpdater == nullptr && "the reference end holds an opposite already");
  FOppositeUpdater = Opposite;
  FLoadState = TLoadState::lsLoaded;
}

void TEntityReferenceUpdater::Unlink(TEntityLinkUpdater* Opposite) {
  assert(FOppositeUpdater == Opposite && "unlinking an end that is not the held one");
  (void)Opposite;
  FOppositeUpdater = nullptr;
  FLoadState = TLoadState::lsNone;
}

void TEntityReferenceUpdater::LinkModified(TEntityLinkUpdater* Opposite) {
  Link(Opposite);
  MarkModified(Opposite);
}

void TEntityReferenceUpdater::UnlinkModified(TEntityLinkUpdater* Opposite) {
  Unlink(Opposite);
  MarkModified(Opposite);
}

TMappedEntity* TEntityReferenceUpdater::GetOppositeEntity() const noexcept {
  return FOppositeUpdater ? FOppositeUpdater->Entity() : nullptr;
}

TEntityLinkUpdater* TEntityReferenceUpdater::FindOppositeUpdater(TMappedEntity* Entity) {
  if (!Entity) return nullptr;
  TMetaLink* opposite = FMetaLink->OppositeLink();
  if (auto* ref = dynamic_cast<TMetaReference*>(opposite))
    return Entity->References()->GetMappedReference(ref->Index())->Updater();
  if (auto* coll = dynamic_cast<TMetaCollection*>(opposite))
    return Entity->Collections()->GetMappedCollection(coll->Index())->Updater();
  throw EEntityException(ClassType(), Sys::Format(EntityContextMsg::SInvalidLinkClass, opposite->ClassName()));
}

void TEntityReferenceUpdater::DropLink(bool MarkOpposite) {
  if (FLoadState != TLoadState::lsLoaded) return;
  if (TEntityLinkUpdater* opposite = FOppositeUpdater) {
    if (MarkOpposite)
      opposite->UnlinkModified(this);
    else
      opposite->Unlink(this);
    Unlink(opposite);
  }
  FLoadState = TLoadState::lsNone;
}

void TEntityReferenceUpdater::Clear() { DropLink(true); }

void TEntityReferenceUpdater::Unload() { DropLink(false); }

TLinkKey* TEntityReferenceUpdater::NewFarKey() {
  auto key = std::make_unique<TLinkKey>(FMetaLink->OppositeLink());
  FEntity->ToKey(key.get());
  key->Invert();
  return key.release();
}

void TEntityReferenceUpdater::Resolve() {
  if (!CachingApplies() && FOppositeUpdater) {
    TMappedEntity* other = FOppositeUpdater->Entity();
    if (other->IsAttached() && other->EntityState() != TEntityState::esNew && !FOppositeUpdater->IsModified()) {
      TEntityLinkUpdater* opposite = FOppositeUpdater;
      opposite->Unlink(this);
      Unlink(opposite);
    }
  }
  if (FOppositeUpdater) return;  // a new or modified end stays
  std::unique_ptr<TLinkKey> key(NewFarKey());
  TDataContext* context = GetContext();
  if (key->IsNull() || !context) return;
  if (!context->Options()->CollectionOptions().Contains(TCollectionOption::coLoadForNewEntities) &&
      FEntity->EntityState() == TEntityState::esNew)
    return;
  auto* target = static_cast<TMappedEntity*>(context->GetEntity(key.get()));
  if (!target) {
    if (FMetaLink->ToParent()) throw EEntityException(ClassType(), EntityContextMsg::SReferencedNotExists);
    if (FLoadState != TLoadState::lsLoaded) Link(nullptr);
    return;
  }
  TEntityLinkUpdater* opposite = FindOppositeUpdater(target);
  if (auto* ref = dynamic_cast<TEntityReferenceUpdater*>(opposite)) {
    // The far end of a one-to-one lets go of what it held before.
    if (ref->OppositeUpdater() != nullptr) ref->Unload();
    ref->SetLoadState(TLoadState::lsNone);
  } else if (opposite->LoadState() == TLoadState::lsLoaded) {
    opposite->Unlink(this);  // a loaded collection resets
  }
  if (FLoadState == TLoadState::lsLoaded) FLoadState = TLoadState::lsNone;  // resolved to nothing before
  opposite->Link(this);
  Link(opposite);
}

TMappedEntity* TEntityReferenceUpdater::GetValue() {
  TDataContext* context = GetContext();
  if (!context) return GetOppositeEntity();
  if (FLoadState != TLoadState::lsLoaded || !CachingApplies()) Resolve();
  return GetOppositeEntity();
}

TMappedEntity* TEntityReferenceUpdater::GetHeldEntity() {
  if (FOppositeUpdater) return FOppositeUpdater->Entity();
  if (!GetContext() || !FEntity->IsAttached()) return nullptr;
  std::unique_ptr<TLinkKey> key(NewFarKey());
  // The parent side of a one-to-one whose child's foreign key is not the
  // child's primary key cannot be searched in the cache.
  if (key->IsNull() || !key->IsPrimary()) return nullptr;
  return FindCachedTarget(key.get());
}

void TEntityReferenceUpdater::SetValue(TMappedEntity* Value) {
  if (FInUpdate) return;
  if (FLoadState == TLoadState::lsLoaded && GetOppositeEntity() == Value) return;
  SetOppositeUpdater(FindOppositeUpdater(Value));
  SetModified();
}

void TEntityReferenceUpdater::UpdateFromAttributes() {
  if (FInUpdate || !FEntity->IsAttached()) return;
  TDataContext* context = GetContext();
  if (!context) return;
  struct TModeRestore {
    TEntityReferenceUpdater* U;
    ~TModeRestore() { U->FUpdateMode = TReferenceUpdateMode::rumByReference; }
  } restore{this};
  FUpdateMode = TReferenceUpdateMode::rumByAttribute;
  std::unique_ptr<TLinkKey> key(NewFarKey());
  if (key->IsNull()) {
    SetOppositeUpdater(nullptr);
    return;
  }
  if (!key->IsPrimary()) {
    // The parent side of a one-to-one whose child's foreign key is not the
    // child's primary key: the cache cannot be searched by it. A linked
    // child that still matches stays; otherwise the link goes and the next
    // read resolves it.
    TMappedEntity* linked = GetOppositeEntity();
    if (!linked || linked->Compare(key.get()) != 0) Clear();
    return;
  }
  TMappedEntity* found = FindCachedTarget(key.get());
  if (found) {
    if (GetOppositeEntity() != found || FLoadState != TLoadState::lsLoaded) SetOppositeUpdater(FindOppositeUpdater(found));
  } else {
    Clear();
  }
}

TMappedEntity* TEntityReferenceUpdater::FindCachedTarget(TLinkKey* Key) {
  TDataContext* context = GetContext();
  TConnectionLockGuard connection(context->GetConnectionLock());
  TCustomCache* cache = context->GetCacheManager()->LockCache(GetMetaType());
  TCacheUnlocker unlock(cache);
  TCachedItem* item = cache->FindByPrimaryKey(Key);
  return item ? dynamic_cast<TMappedEntity*>(item->AsEntity()) : nullptr;
}

void TEntityReferenceUpdater::UpdateFromReload() {
  if (FLoadState != TLoadState::lsLoaded || !GetContext()) return;
  std::unique_ptr<TLinkKey> key(NewFarKey());
  TMappedEntity* linked = GetOppositeEntity();
  if (key->IsNull() ? linked == nullptr : linked && linked->Compare(key.get()) == 0) return;
  if (TEntityLinkUpdater* old = FOppositeUpdater) {
    // Only the link goes: the foreign key holds what the row holds.
    if (auto* members = dynamic_cast<TEntityCollectionUpdater*>(old)) {
      members->LetGo(this);
    } else {
      old->Unlink(this);
      Unlink(old);
    }
  }
  FLoadState = TLoadState::lsNone;
  // The parent side of a one-to-one with a non-primary foreign key cannot
  // be searched in the cache; it resolves on its next read.
  if (key->IsNull() || !key->IsPrimary()) return;
  TMappedEntity* found = FindCachedTarget(key.get());
  if (!found) return;
  TEntityLinkUpdater* opposite = FindOppositeUpdater(found);
  if (auto* members = dynamic_cast<TEntityCollectionUpdater*>(opposite)) {
    // A loaded list would not read its members again: it takes this end
    // in. Any other list finds it when it loads.
    if (members->IsLoaded()) members->TakeIn(this);
  } else if (opposite->LoadState() == TLoadState::lsLoaded) {
    // The new parent of a one-to-one forgets the child it knew; both
    // resolve on their next read.
    static_cast<TEntityReferenceUpdater*>(opposite)->Unload();
    opposite->SetLoadState(TLoadState::lsNone);
  }
}

// ------------------------------------------- TEntityParentReferenceUpdater

namespace {
// Sets a flag for the life of a scope.
class TFlagScope {
 public:
  explicit TFlagScope(bool& AFlag) noexcept : FFlag(AFlag) { FFlag = true; }
  ~TFlagScope() { FFlag = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
};
}  // namespace

void TEntityParentReferenceUpdater::ClearForeignKey() {
  TMetaAttributeList* fk = FMetaLink->OppositeLink()->MetaAttributes();
  for (int i = 0; i < fk->Count(); ++i) FEntity->Attributes()->GetAttribute(fk->Items(i)->Index())->Clear();
}

void TEntityParentReferenceUpdater::LinkModified(TEntityLinkUpdater* Opposite) {
  TFlagScope inUpdate(FInUpdate);
  if (FUpdateMode == TReferenceUpdateMode::rumByReference) {
    if (Opposite) {
      // The far entity's key, named by this entity's foreign-key attributes.
      TLinkKey key(FMetaLink);
      Opposite->Entity()->ToKey(&key);
      key.Invert();
      FEntity->FromKey(&key);
    } else {
      ClearForeignKey();
    }
  }
  TEntityReferenceUpdater::LinkModified(Opposite);
}

void TEntityParentReferenceUpdater::UnlinkModified(TEntityLinkUpdater* Opposite) {
  TFlagScope inUpdate(FInUpdate);
  if (FUpdateMode == TReferenceUpdateMode::rumByReference) ClearForeignKey();
  TEntityReferenceUpdater::UnlinkModified(Opposite);
}

void TEntityParentReferenceUpdater::SetOppositeUpdater(TEntityLinkUpdater* Updater) {
  if (TEntityLinkUpdater* old = FOppositeUpdater) {
    if (Updater)
      Unlink(old);
    else
      UnlinkModified(old);
    old->UnlinkModified(this);
  } else if (FLoadState == TLoadState::lsLoaded) {
    FLoadState = TLoadState::lsNone;  // resolved to nothing: no end to drop
  }
  LinkModified(Updater);
  if (Updater) Updater->LinkModified(this);
}

// -------------------------------------------- TEntityChildReferenceUpdater

void TEntityChildReferenceUpdater::SetOppositeUpdater(TEntityLinkUpdater* Updater) {
  // The children's references follow as this end does.
  if (TEntityLinkUpdater* old = FOppositeUpdater) {
    TFollowing following(FFollowing ? old : nullptr);
    static_cast<TEntityReferenceUpdater*>(old)->SetValue(nullptr);
  }
  if (Updater) {
    TFollowing following(FFollowing ? Updater : nullptr);
    static_cast<TEntityReferenceUpdater*>(Updater)->SetValue(FEntity);
  }
  // The child's parent reference linked or unlinked this end; an end
  // without a child counts as resolved to nothing.
  if (!FOppositeUpdater) FLoadState = TLoadState::lsLoaded;
}

// ------------------------------------------------ TEntityCollectionUpdater

TEntityCollectionUpdater::~TEntityCollectionUpdater() {
  Reset();
  Sys::Free(FNotifier);
}

TCollectionNotifier* TEntityCollectionUpdater::GetNotifier() {
  if (!FNotifier) FNotifier = Sys::Make<TCollectionNotifier>();
  return FNotifier;
}

void TEntityCollectionUpdater::NotifyCollection(TCollectionEvent Event) {
  if (FNotifier) FNotifier->Notify(this, Event);
}

void TEntityCollectionUpdater::Close() {
  NotifyCollection(TCollectionEvent::ceClosed);
  Reset();
}

TMetaCollection* TEntityCollectionUpdater::MetaCollection() const noexcept {
  return static_cast<TMetaCollection*>(FMetaLink);
}

void TEntityCollectionUpdater::Init() {
  if (FInitialized) return;
  assert(FLoadState == TLoadState::lsNone);
  FInitialized = true;
  if (auto* context = dynamic_cast<TCustomEntityContext*>(GetContext())) {
    context->ContextNotifier()->Register(TContextEventProc(this, &TEntityCollectionUpdater::ContextEvent));
    FSubscribed = context;
    if (!IsManyToMany()) FEntityEvents.Subscribe(context, GetMetaType());
  }
  NotifyCollection(TCollectionEvent::ceLoaded);
  FLoadState = TLoadState::lsInit;
}

void TEntityCollectionUpdater::Reset() {
  if (!FInitialized) return;
  while (!FItems.empty()) {
    TEntityReferenceUpdater* item = FItems.back();
    FItems.pop_back();
    item->Unlink(this);
  }
  FInitialized = false;
  FLoadState = TLoadState::lsNone;
  NotifyCollection(TCollectionEvent::ceReset);
  if (FSubscribed) {
    FEntityEvents.Unsubscribe(FSubscribed, GetMetaType());
    FSubscribed->ContextNotifier()->UnRegister(TContextEventProc(this, &TEntityCollectionUpdater::ContextEvent));
    FSubscribed = nullptr;
  }
}

void TEntityCollectionUpdater::ContextEvent(Sys::TObject*, TContextEvent Event) {
  // A subscriber of the collection events may drop the last reference to
  // this updater while it handles the event.
  Sys::Ref<ICollectionUpdater> keep;
  if (RefCount() > 0) keep = this;
  // A data context frees its caches before its end is announced, so the
  // entity notifier subscribed to is gone already.
  if (Event == TContextEvent::ceDestroyed) FEntityEvents.Forget();
  if (Event == TContextEvent::ceDisconnected || Event == TContextEvent::ceDestroyed ||
      Event == TContextEvent::ceModelChanged)
    Close();
}

void TEntityCollectionUpdater::EntityEvent(Sys::TObject* Sender, TEntityEvent Event) {
  if (!FInitialized) return;
  Sys::Ref<ICollectionUpdater> keep;
  if (RefCount() > 0) keep = this;
  TEntityEventSubscription::TNotifying notifying(FEntityEvents);
  if (Event == TEntityEvent::eeDestroyed) {
    Reset();
    return;
  }
  // Only a loaded list can miss a member: an unloaded one reads the stored
  // members on its first use.
  if (FLoadState != TLoadState::lsLoaded) return;
  if (Event != TEntityEvent::eeAdded && Event != TEntityEvent::eeModified && Event != TEntityEvent::eeDeleted) return;
  auto* member = dynamic_cast<TMappedEntity*>(Sender);
  if (!member || !FEntity->IsAttached()) return;
  TEntityReferenceUpdater* end =
      member->References()->GetMappedReference(MemberReference()->Index())->Updater();
  const int index = IndexOf(end);
  std::unique_ptr<TLinkKey> key(NewMembersKey());
  const bool belongs = Event != TEntityEvent::eeDeleted && !key->IsNull() && member->Compare(key.get()) == 0;
  if (index < 0) {
    // A stored member of the owner's key joins as it is (its foreign key
    // already holds the key), unless the application linked its end
    // elsewhere.
    if (belongs && end->OppositeUpdater() == nullptr) TakeIn(end);
  } else if (!belongs) {
    // It leaves as it is: its stored foreign key names another owner (or
    // it is deleted), which clearing its reference would overwrite.
    LetGo(end);
  } else {
    NotifyCollection(TCollectionEvent::ceModified);
  }
}

void TEntityCollectionUpdater::TakeIn(TEntityReferenceUpdater* Item) {
  Item->Link(this);
  AddSorted(Item);
  NotifyCollection(TCollectionEvent::ceModified);
}

void TEntityCollectionUpdater::LetGo(TEntityReferenceUpdater* Item) {
  RemoveItem(Item);
  Item->Unlink(this);
  NotifyCollection(TCollectionEvent::ceModified);
}

int TEntityCollectionUpdater::IndexOf(TEntityLinkUpdater* Item) const {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TEntityCollectionUpdater::AddSorted(TEntityReferenceUpdater* Item) {
  TMappedMetaType* type = Item->Entity()->MetaType();
  TPrimaryKey key(type);
  Item->Entity()->ToKey(&key);
  // After the members whose key is not greater, so equal keys (new
  // entities without one) keep their order of arrival.
  auto at = std::upper_bound(FItems.begin(), FItems.end(), &key, [](TPrimaryKey* k, TEntityReferenceUpdater* member) {
    return member->Entity()->Compare(k) > 0;
  });
  FItems.insert(at, Item);
}

void TEntityCollectionUpdater::RemoveItem(TEntityLinkUpdater* Item) {
  int index = IndexOf(Item);
  if (index >= 0) FItems.erase(FItems.begin() + index);
}

void TEntityCollectionUpdater::Link(TEntityLinkUpdater* Item) {
  assert(FLoadState != TLoadState::lsLoaded && "a loaded collection links only with modification");
  Init();
  AddSorted(static_cast<TEntityReferenceUpdater*>(Item));
}

void TEntityCollectionUpdater::Unlink(TEntityLinkUpdater* Item) {
  assert(FInitialized);
  if (FLoadState == TLoadState::lsLoaded) {
    RemoveItem(Item);
    Reset();
  } else {
    RemoveItem(Item);
  }
}

void TEntityCollectionUpdater::LinkModified(TEntityLinkUpdater* Item) {
  Init();
  AddSorted(static_cast<TEntityReferenceUpdater*>(Item));
  MarkModified(Item);
}

void TEntityCollectionUpdater::UnlinkModified(TEntityLinkUpdater* Item) {
  assert(FInitialized && "unlinking from a collection that knows no members");
  RemoveItem(Item);
  MarkModified(Item);
}

TLinkKey* TEntityCollectionUpdater::NewMembersKey() {
  auto key = std::make_unique<TLinkKey>(FMetaLink->OppositeLink());
  FEntity->ToKey(key.get());
  key->Invert();
  return key.release();
}

void TEntityCollectionUpdater::Load(bool) {
  if (FLoadState == TLoadState::lsLoaded && CachingApplies()) return;
  if (FInitialized) {
    // Members that the application left alone are read again; new,
    // modified or detached ones stay.
    for (size_t i = FItems.size(); i-- > 0;) {
      TEntityReferenceUpdater* item = FItems[i];
      TMappedEntity* member = item->Entity();
      if (member->IsAttached() && member->EntityState() != TEntityState::esNew && !item->IsModified()) {
        FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
        item->Unlink(this);
      }
    }
    FLoadState = TLoadState::lsInit;
  } else {
    Init();
  }
  TDataContext* context = GetContext();
  if (context && (context->Options()->CollectionOptions().Contains(TCollectionOption::coLoadForNewEntities) ||
                  FEntity->EntityState() != TEntityState::esNew)) {
    std::unique_ptr<TLinkKey> key(NewMembersKey());
    if (!key->IsNull()) {
      TMetaReference* opposite = static_cast<TMetaReference*>(FMetaLink->OppositeLink());
      for (Sys::TObject* object : context->GetEntityList(key.get())) {
        auto* member = static_cast<TMappedEntity*>(object);
        TEntityReferenceUpdater* end = member->References()->GetMappedReference(opposite->Index())->Updater();
        // An end linked elsewhere is where the application put it. A
        // modified end that no collection holds (this one was reset) and
        // whose foreign key matches belongs here: leaving it out would hide
        // a member the application added.
        if (end->OppositeUpdater() != nullptr) continue;
        end->SetLoadState(TLoadState::lsNone);
        end->Link(this);
        Link(end);
      }
    }
  }
  FLoadState = TLoadState::lsLoaded;
}

void TEntityCollectionUpdater::LoadIfNeeded() {
  if (FLoadState != TLoadState::lsLoaded || (GetContext() && !CachingApplies())) Load();
}

int TEntityCollectionUpdater::GetCount() {
  LoadIfNeeded();
  return static_cast<int>(FItems.size());
}

TMappedEntity* TEntityCollectionUpdater::GetItem(int Index) { return GetLinkEntity(Index); }

TMappedEntity* TEntityCollectionUpdater::GetLinkEntity(int Index) {
  LoadIfNeeded();
  if (Index < 0 || Index >= static_cast<int>(FItems.size()))
    throw EEntityException(ClassType(), Sys::Format(EntityContextMsg::SInvalidCollectionIndex, Index));
  return FItems[static_cast<size_t>(Index)]->Entity();
}

void TEntityCollectionUpdater::Update() {
  if (!FEntity->IsAttached()) return;
  std::unique_ptr<TLinkKey> key(NewMembersKey());
  // A copy: a member's foreign-key change may re-sort the list. The list
  // was loaded under the old key (TMappedEntity::AttributeChanging).
  std::vector<TEntityReferenceUpdater*> members = FItems;
  for (TEntityReferenceUpdater* member : members) member->Entity()->FromKey(key.get());
}

TMetaReference* TEntityCollectionUpdater::MemberReference() const {
  auto* ref = dynamic_cast<TMetaReference*>(FMetaLink->OppositeLink());
  if (!ref) throw EEntityException(nullptr, EntityContextMsg::SAddCollection);
  return ref;
}

bool TEntityCollectionUpdater::IsManyToMany() const {
  return FMetaLink->MetaAssociation()->AssociationKind() == TAssociationKind::akManyToMany;
}

int TEntityCollectionUpdater::AddAt(TMappedEntity* Value, int Position) {
  if (!Value) throw EEntityException(nullptr, EntityContextMsg::SAddNil);
  if (Value->TEntity::MetaType() != GetMetaType()) throw EEntityException(nullptr, EntityContextMsg::SInvalidMetaType);
  if (!Value->IsAttached()) throw EEntityException(nullptr, EntityContextMsg::SMemberNotAttached);
  Init();
  if (Position < -1 || Position > static_cast<int>(FItems.size()))
    throw EEntityException(nullptr, EntityContextMsg::SInvalidInsertIndex);
  TMappedEntity* linked = Value;
  TMappedEntity* removed = nullptr;
  if (IsManyToMany()) {
    // A second junction to the same far end would have the first one's
    // key: refused here, not by the database at the submit.
    for (int i = 0; i < GetCount(); ++i)
      if (GetItem(i) == Value) throw EEntityException(nullptr, EntityContextMsg::SDuplicatesNotAllowed);
    // A far end removed since the junctions were last stored comes back
    // through its own junction, whose deletion is dropped: a new junction
    // would have the deleted one's key.
    removed = DeletedJunctionTo(Value);
    if (removed) {
      linked = removed;
    } else {
      // The membership is a junction entity of Value's context.
      TDataContext* context = DataContextOf(Value);
      if (!context) throw EEntityException(nullptr, EntityContextMsg::SMemberNotAttached);
      linked = static_cast<TMappedEntity*>(context->CreateAttachedEntity(FMetaLink->MetaType()));
    }
  }
  TEntityReferenceUpdater* item = linked->References()->GetMappedReference(MemberReference()->Index())->Updater();
  if (removed) {
    // Live again with its stored key, its references find both ends.
    removed->Cancel(false);
    if (IndexOf(item) < 0) item->SetValue(FEntity);
  } else {
    if (IndexOf(item) >= 0) throw EEntityException(nullptr, EntityContextMsg::SDuplicatesNotAllowed);
    if (linked != Value) {
      // The junction takes its far end first, so that its key is whole when
      // it joins this list in key order.
      auto* far = static_cast<TMetaReference*>(FMetaLink->JunctionLink());
      linked->References()->GetMappedReference(far->Index())->Updater()->SetValue(Value);
    }
    item->SetValue(FEntity);
  }
  int index = IndexOf(item);
  if (Position >= 0 && index >= 0 && index != Position) {
    FItems.erase(FItems.begin() + index);
    FItems.insert(FItems.begin() + Position, item);
    index = Position;
  }
  return index;
}

TMappedEntity* TEntityCollectionUpdater::DeletedJunctionTo(TMappedEntity* Value) {
  Sys::Ref<ICollectionUpdater> deleted = GetDeletedUpdater();
  if (!deleted) return nullptr;
  auto* far = static_cast<TMetaReference*>(FMetaLink->JunctionLink());
  for (int i = 0; i < deleted->GetCount(); ++i) {
    auto* junction = static_cast<TMappedEntity*>(deleted->GetItem(i));
    // The junction's far-end key, compared without reading the far end.
    TLinkKey key(far->OppositeLink());
    junction->ToKey(&key);
    key.Invert();
    if (Value->Compare(&key) == 0) return junction;
  }
  return nullptr;
}

namespace {

// A member must be a mapped entity; another object is of no member type.
TMappedEntity* AsMember(Sys::TObject* Value) {
  if (!Value) return nullptr;
  auto* mapped = dynamic_cast<TMappedEntity*>(Value);
  if (!mapped) throw EEntityException(nullptr, EntityContextMsg::SInvalidMetaType);
  return mapped;
}

}  // namespace

int TEntityCollectionUpdater::Add(Sys::TObject* Value) {
  const int index = AddAt(AsMember(Value), -1);
  NotifyCollection(TCollectionEvent::ceModified);
  return index;
}

void TEntityCollectionUpdater::Insert(int Index, Sys::TObject* Value) {
  if (Index < 0) throw EEntityException(nullptr, EntityContextMsg::SInvalidInsertIndex);
  AddAt(AsMember(Value), Index);
  NotifyCollection(TCollectionEvent::ceModified);
}

Sys::Ref<ICollectionUpdater> TEntityCollectionUpdater::GetFiltered(
    const Sys::Ref<ICompiledExpressionStatement>& Filter) {
  TDataContext* context = GetContext();
  if (!context) throw EEntityException(ClassType(), EntityMsg::SNotAttached);
  std::unique_ptr<TLinkKey> key(NewMembersKey());
  Sys::Ref<ICollectionUpdater> filtered(Sys::Make<TKeyCollectionUpdater>(key.get(), context, Filter));
  key.release();
  return filtered;
}

Sys::Ref<Sys::IEnumerable<Sys::TObject>> TEntityCollectionUpdater::GetDeleted() {
  Sys::Ref<ICollectionUpdater> deleted = GetDeletedUpdater();
  if (!deleted) return nullptr;
  return Sys::Ref<Sys::IEnumerable<Sys::TObject>>(GetContext()->CreateCollection(deleted));
}

void TEntityCollectionUpdater::Remove(Sys::TObject* ARemoved) {
  TMappedEntity* Value = AsMember(ARemoved);
  if (Value && Value->TEntity::MetaType() != GetMetaType())
    throw EEntityException(nullptr, EntityContextMsg::SInvalidMetaType);
  for (int i = 0; i < GetCount(); ++i)
    if (GetItem(i) == Value) {
      Delete(i);
      return;
    }
}

void TEntityCollectionUpdater::Delete(int Index) {
  MemberReference();
  // Loaded first, so that Index counts the members a reader sees.
  GetItem(Index);
  TMappedEntity* linked = GetLinkEntity(Index);
  if (IsManyToMany()) {
    // The deleted junction drops its references and so leaves this list;
    // its row goes when the owner is saved.
    linked->Delete();
  } else {
    linked->References()->GetMappedReference(MemberReference()->Index())->Updater()->SetValue(nullptr);
  }
  NotifyCollection(TCollectionEvent::ceModified);
}

Sys::Ref<ICollectionUpdater> TEntityCollectionUpdater::GetDeletedUpdater() {
  TDataContext* context = GetContext();
  if (!context) return nullptr;
  std::unique_ptr<TLinkKey> key(NewMembersKey());
  // The updater owns the key from here on.
  Sys::Ref<ICollectionUpdater> deleted(Sys::Make<TDeleteCollectionUpdater>(key.get(), context, nullptr));
  key.release();
  return deleted;
}

void TEntityCollectionUpdater::SaveJunctions() { StoreJunctions(true); }

void TEntityCollectionUpdater::CancelJunctions() { StoreJunctions(false); }

void TEntityCollectionUpdater::StoreJunctions(bool Save) {
  if (FLoadState == TLoadState::lsNone) return;
  if (FLoadState == TLoadState::lsInit) Load();
  auto* association = static_cast<TMetaAssociationManyToMany*>(FMetaLink->MetaAssociation());
  // A new end whose row the save under way has written counts as stored:
  // its junction joins the same save.
  auto isStored = [](TMappedEntity* End) {
    return End && (End->EntityState() != TEntityState::esNew || End->UpdateState() == TUpdateState::usStored);
  };
  auto store = [&](TMappedEntity* Junction) {
    const TEntityState state = Junction->EntityState();
    bool due = state == TEntityState::esDeleted;
    if (state == TEntityState::esNew) {
      auto* parent = Junction->References()->GetMappedReference(association->JunctionParentReference()->Index());
      auto* child = Junction->References()->GetMappedReference(association->JunctionChildReference()->Index());
      due = isStored(parent->Value()) && isStored(child->Value());
    }
    if (!due) return;
    if (Save)
      Junction->Save(false);
    else
      Junction->Cancel(false);
  };
  if (Sys::Ref<ICollectionUpdater> deleted = GetDeletedUpdater()) {
    std::vector<TMappedEntity*> gone;
    for (int i = 0; i < deleted->GetCount(); ++i) gone.push_back(static_cast<TMappedEntity*>(deleted->GetItem(i)));
    for (TMappedEntity* junction : gone) store(junction);
  }
  // A copy: a cancelled junction may leave the list.
  std::vector<TMappedEntity*> junctions;
  for (TEntityReferenceUpdater* item : FItems) junctions.push_back(item->Entity());
  for (TMappedEntity* junction : junctions) store(junction);
}

// -------------------------------------- TEntityManyToManyCollectionUpdater

TMetaType* TEntityManyToManyCollectionUpdater::GetMetaType() { return FMetaLink->JunctionLink()->MetaType(); }

TMappedEntity* TEntityManyToManyCollectionUpdater::GetItem(int Index) {
  TMappedEntity* junction = GetLinkEntity(Index);
  auto* association = static_cast<TMetaAssociationManyToMany*>(FMetaLink->MetaAssociation());
  TMetaReference* end = nullptr;
  if (FMetaLink == association->ParentCollection())
    end = association->JunctionParentReference();
  else if (FMetaLink == association->ChildCollection())
    end = association->JunctionChildReference();
  else
    throw EEntityException(ClassType(), EntityContextMsg::SInvalidReference);
  return junction->References()->GetMappedReference(end->Index())->Value();
}

}  // namespace Ferrin
