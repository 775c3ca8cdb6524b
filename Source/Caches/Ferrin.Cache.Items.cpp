// Cached items: the entity and update states of one tracked entity, its
// links across the two cache levels, and the life-cycle operations (attach,
// insert, edit, delete, save, cancel, reload) with their cascades.
#include "Ferrin.Cache.h"

#include <unordered_set>

#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.Dictionary.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.ObjectLoader.h"
#include "Ferrin.Values.h"
#include "Ferrin.RttiUtils.h"
#include "Sys.Format.h"

namespace Ferrin {

// Two items a loaded row: the settle count shares the word of the states
// and flags (see "Where the speed lives" in docs/performance.md).
static_assert(sizeof(void*) != 8 || sizeof(TCachedItem) == 48, "a cached item is 48 bytes");

namespace {

using Detail::TItemLock;

// The collection object of an entity at a meta collection's index, as a
// members port; nil when the object does not exist.
ICollectionMembersPort* CollectionMembers(TEntity* AEntity, int Index) {
  TEntityEnumerables* collections = AEntity->Collections();
  if (!collections || Index >= collections->Count()) return nullptr;
  return dynamic_cast<ICollectionMembersPort*>(collections->Items(Index));
}

TEntityReference* ReferenceAt(TEntity* AEntity, int Index) {
  TEntityReferences* references = AEntity->References();
  if (!references || Index >= references->Count()) return nullptr;
  return references->Items(Index);
}

// A plain object's reference and collection member records, reached by
// method name. The records are the Reference<T> and Collection<T> fields
// that the meta-entity manager mapped; each stands for one link of the
// object's meta type.
class TObjectMembers {
 public:
  TObjectMembers(Sys::TObject* AObject, TMetaType* AMetaType) : FObject(AObject) {
    auto* mapped = Sys::ClassAs<TMappedMetaType>(AMetaType);
    FType = mapped;
    FEntity = mapped ? mapped->MetaEntity() : nullptr;
  }
  bool Mapped() const noexcept { return FEntity != nullptr; }

  // Calls F (record, link) for each reference (or collection) record.
  template <class F>
  void ForEach(bool Collections, F f) const {
    TStrKeyDictionary* records = Collections ? FEntity->Collections() : FEntity->References();
    for (int i = 0; i < records->Count(); ++i) {
      auto* record = static_cast<TAssociationProperties*>(records->GetValue(i));
      if (TMetaLink* link = TCustomMetaEntityManager::FindRecordLink(FType, record)) f(record, link);
    }
  }
  Sys::TValue Invoke(TAssociationProperties* Record, std::initializer_list<Sys::TValue> Args,
                     const char16_t* Method) const {
    return TRttiUtils::InvokeInstancePropertyMethod(FObject, Record->RttiMember(), Args, Method);
  }
  Sys::TObject* Value(TAssociationProperties* Record) const {
    return Invoke(Record, {}, u"GetValue").AsType<Sys::TObject*>();
  }
  // The references whose far member follows this object's membership: the
  // far member is a collection, or this is a one-to-one parent link.
  void NotifyFarMembers(int32_t Operation) const {
    ForEach(false, [&](TAssociationProperties* record, TMetaLink* link) {
      TAssociationProperties* opposite = record->OppositeAssociation();
      const bool selected = (opposite && opposite->IsCollection()) ||
                            (link->MetaAssociation()->AssociationKind() == TAssociationKind::akOneToOne &&
                             link->ToParent());
      if (!selected || !opposite) return;
      if (Sys::TObject* target = Value(record))
        TRttiUtils::InvokeInstancePropertyMethod(target, opposite->RttiMember(),
                                                 {Sys::TValue(FObject), Sys::TValue(Operation)}, u"Notify");
    });
  }
  void CallManyToMany(const char16_t* Method) const {
    ForEach(true, [&](TAssociationProperties* record, TMetaLink* link) {
      if (link->MetaAssociation()->AssociationKind() == TAssociationKind::akManyToMany) Invoke(record, {}, Method);
    });
  }

 private:
  Sys::TObject* FObject;
  TMappedMetaType* FType = nullptr;
  TMetaEntity* FEntity = nullptr;
};

// A plain object's members were restored from its row: its references
// follow the restored foreign-key members (a loaded reference would keep
// the target the dropped change gave it), then take the object back at
// their far end. A reference record that follows its key marks its owner,
// as a change of that member does; the restored values are the row's, so
// the item keeps the update state the restore left.
void FollowRestoredMembers(TCachedItem* Item, const TObjectMembers& Members) {
  const TUpdateState restored = Item->UpdateState();
  Members.ForEach(false, [&](TAssociationProperties* record, TMetaLink*) {
    Members.Invoke(record, {Sys::TValue(true)}, u"FieldChanged");
  });
  Item->SetUpdateState(restored);
  Members.NotifyFarMembers(1);
}

}  // namespace

// ------------------------------------------------------------ construction

TCachedItem::~TCachedItem() {
  FEntityState = TEntityState::esDestroyed;
  // Children that outlive their row item (a row cache cleared before its
  // contexts) lose their parent rather than keep a dangling one; an
  // assertion here would fire inside a destructor and end the process.
  if (TCachedItem* only = OnlyChild()) only->FParent = nullptr;
  if (TChildList* list = ChildList()) {
    for (TCachedItem* child : *list) child->FParent = nullptr;
    delete list;
  }
  FChildren = 0;
  if (FEntity) {
    Sys::TObject* entity = FEntity;
    FEntity = nullptr;
    FIsEntity = false;
    // The entity sees esDestroyed and leaves the link alone.
    Sys::Free(entity);
  }
  if (FParent) FParent->RemoveChild(this);
}

ICacheContextPort* TCachedItem::Context() const { return Cache()->CacheManager()->Context(); }

TDataContext* TCachedItem::DataContext() const {
  ICacheContextPort* context = Context();
  return context ? context->GetDataContext() : nullptr;
}

TCacheManager* TCachedItem::CacheManager() const { return Cache()->CacheManager(); }

TEntity* TCachedItem::AsEntity() const noexcept { return FIsEntity ? static_cast<TEntity*>(FEntity) : nullptr; }

TEntity* TCachedItem::ParentEntity() const { return FParent ? FParent->AsEntity() : nullptr; }

TEntity* TCachedItem::FindEntity(TCustomKey* Key) {
  ICacheContextPort* context = Context();
  TCachedItem* item = context ? context->FindItemByKey(Key) : nullptr;
  return item ? item->AsEntity() : nullptr;
}

void TCachedItem::SetEntity(Sys::TObject* Value) {
  if (TEntity* old = AsEntity()) old->SetCachedItem(nullptr);
  FEntity = Value;
  FIsEntity = Sys::IsA(Value, TEntity::StaticClass());
  if (TEntity* e = AsEntity()) e->SetCachedItem(this);
}

void TCachedItem::SetUpdateState(TUpdateState Value) {
  if (Value == FUpdateState) return;
  FUpdateState = Value;
  if (Value != TUpdateState::usNone) return;
  if (TEntity* e = AsEntity()) e->Attributes()->ResetStates();
}

// ---------------------------------------------------------------- children

void TCachedItem::AddChild(TCachedItem* CachedItem) {
  const TCacheGuard lock(Cache());
  AddChild(CachedItem, lock.Held());
}

void TCachedItem::AddChild(TCachedItem* CachedItem, const TCacheHeld&) {
  if (!FChildren) {
    FChildren = reinterpret_cast<uintptr_t>(CachedItem);
  } else {
    TChildList* list = ChildList();
    if (!list) {
      list = new TChildList{OnlyChild()};
      FChildren = reinterpret_cast<uintptr_t>(list) | 1;
    }
    list->push_back(CachedItem);
  }
  // The hash of the row's own key serves its first child only.
  if (FHadChildren) FKeyHashOfRow = false;
  FHadChildren = true;
  CachedItem->FParent = this;
}

void TCachedItem::RemoveChild(TCachedItem* CachedItem) {
  SYS_ASSERT_MSG(FHadChildren, u"The cached item has no children");
  Sys::TLockGuard lock(Cache()->CriticalSection());
  if (TChildList* list = ChildList())
    std::erase(*list, CachedItem);
  else if (OnlyChild() == CachedItem)
    FChildren = 0;
  CachedItem->FParent = nullptr;
}

TCachedItem* TCachedItem::GetChildByContext(ICacheContextPort* ChildContext) {
  const TCacheGuard lock(Cache());
  return GetChildByContext(ChildContext, lock.Held());
}

TCachedItem* TCachedItem::GetChildByContext(ICacheContextPort* ChildContext, const TCacheHeld&) const {
  if (!FChildren) return nullptr;
  if (TCachedItem* only = OnlyChild()) return only->Context() == ChildContext ? only : nullptr;
  if (TChildList* list = ChildList())
    for (TCachedItem* child : *list)
      if (child->Context() == ChildContext) return child;
  return nullptr;
}

TCachedItem* TCachedItem::GetChild(int Index) {
  Sys::TLockGuard lock(Cache()->CriticalSection());
  if (Index < 0 || Index >= GetChildCount()) throw Sys::EListError(Sys::String(Sys::Msg::SIndexOutOfRange));
  if (TChildList* list = ChildList()) return (*list)[static_cast<std::size_t>(Index)];
  return OnlyChild();
}

int TCachedItem::GetChildCount() {
  Sys::TLockGuard lock(Cache()->CriticalSection());
  if (TChildList* list = ChildList()) return static_cast<int>(list->size());
  return FChildren ? 1 : 0;
}

// ------------------------------------------------------------------ loaders

void TCachedItem::LoadFromCursor(IFRCursor*) { SYS_ASSERT_MSG(false, u"LoadFromCursor is not supported"); }
void TCachedItem::LoadFromParent(TCachedItem*) { SYS_ASSERT_MSG(false, u"LoadFromParent is not supported"); }
void TCachedItem::LoadFromChild(TCachedItem*) { SYS_ASSERT_MSG(false, u"LoadFromChild is not supported"); }

namespace {
// The cursor's row into the item's storages, the key attributes from Key
// when given (see TCachedDBEntity::LoadRow); answers the columns read
// that hold '' (see TCustomCache::EmptyTexts).
uint64_t ReadRow(TCachedItem* Item, IFRCursor* ACursor, TCustomKey* Key = nullptr) {
  TEntityAttributes* storages = Item->AsEntity()->Attributes();
  TMetaAttributeList* attributes = Item->MetaType()->MetaAttributes();
  TMetaAttributeList* keyAttributes = Key ? Key->MetaAttributes() : nullptr;
  TFRValues* keyValues = Key ? Key->Values() : nullptr;
  const int keyCount = Key ? keyAttributes->Count() : 0;
  const int count = attributes->Count();
  // The columns of the type whose '' is told from NULL, found once.
  const uint64_t told = Item->Kind()->EmptyTextBits;
  uint64_t texts = 0;
  for (int i = 0; i < count; ++i) {
    TMetaAttribute* a = attributes->Items(i);
    void* storage = storages->Storage(a->Index());
    TFRValue* taken = nullptr;
    for (int k = 0; k < keyCount && !taken; ++k)
      if (keyAttributes->Items(k) == a) taken = keyValues->GetValue(k);
    if (taken && taken->HasValue() && taken->DataType() == a->DataType()) {
      a->ValueUpdater()->Read(storage, taken->Storage(), taken->Updater());
      continue;
    }
    ACursor->ToValue(a, storage, a->ValueUpdater());
    // A text read as empty into a storage that keeps '' and NULL alike:
    // the cell tells which.
    if (!told) continue;
    const int index = a->Index();
    if (index < 0 || index >= 64 || !(told & (uint64_t{1} << index))) continue;
    if (!a->ValueUpdater()->GetHasValue(storage) && ACursor->HoldsValue(a)) texts |= uint64_t{1} << index;
  }
  return texts;
}
}  // namespace

void TCachedDBEntity::LoadFromCursor(IFRCursor* ACursor) {
  KeepChildrenReadRows(nullptr);
  // A reread may bring a key that only compares equal in SQL.
  SetKeyHashOfRow(false);
  Cache()->SetEmptyTexts(this, ReadRow(this, ACursor));
  Cache()->RefileRewritten(this);
}

void TCachedDBEntity::LoadRow(IFRCursor* ACursor, TCustomKey* Key) {
  // (A new item: it has no texts kept yet.)
  if (const uint64_t texts = ReadRow(this, ACursor, Key)) Cache()->SetEmptyTexts(this, texts);
}

// ------------------------------------------------------------ written rows

TWrittenRow::~TWrittenRow() { Clear(); }

TWrittenRow& TWrittenRow::operator=(TWrittenRow&& Other) noexcept {
  if (this != &Other) {
    Clear();
    FValues = std::move(Other.FValues);
    Other.FValues.clear();
  }
  return *this;
}

void TWrittenRow::Clear() noexcept {
  for (auto& [attribute, value] : FValues) Sys::Free(value);
  FValues.clear();
}

void TWrittenRow::Add(TMetaAttribute* Attribute, const TFRValue* Value) {
  TValueHolder copy(Value->Clone());
  for (auto& [attribute, value] : FValues)
    if (attribute == Attribute) {
      Sys::Free(value);
      value = copy.release();
      return;
    }
  FValues.emplace_back(Attribute, nullptr);
  FValues.back().second = copy.release();
}

void TWrittenRow::WriteTo(TEntityAttributes* Row) const {
  for (const auto& [attribute, value] : FValues) Row->ReadValue(attribute, value->Storage(), value->Updater());
}

uint64_t TWrittenRow::EmptyTexts(uint64_t Texts) const {
  for (const auto& [attribute, value] : FValues) {
    if (const uint64_t bit = TCustomCache::EmptyTextBit(attribute)) {
      // Only a value that is not null and reads as an empty text is ''.
      const bool empty = !value->IsNull() && value->AsString().IsEmpty();
      Texts = empty ? Texts | bit : Texts & ~bit;
    }
  }
  return Texts;
}

namespace {
// A stored change of Child into its row item Row: what the change wrote
// (Written), and nothing else. A plain object that keeps the row as it
// read it (another context moved the row item on) keeps what it wrote
// there too: its members hold it now.
void GiveWritten(TCachedItem* Row, TCachedItem* Child, const TWrittenRow& Written) {
  Row->SetKeyHashOfRow(false);
  Written.WriteTo(Row->AsEntity()->Attributes());
  TCustomCache* rows = Row->Cache();
  rows->SetEmptyTexts(Row, Written.EmptyTexts(rows->EmptyTexts(Row)));
  if (auto* object = Sys::ClassAs<TCachedObject>(Child); object && object->ReadRow()) {
    Written.WriteTo(object->ReadRow()->Attributes());
    object->SetReadRowEmptyTexts(Written.EmptyTexts(object->ReadRowEmptyTexts()));
  }
}
}  // namespace

void TCachedDBEntity::LoadFromChild(TCachedItem* AChild) {
  SetKeyHashOfRow(false);
  if (TEntity* child = AChild->AsEntity())
    child->Attributes()->WriteToEntity(AsEntity());
  else
    TObjectLoader::EntityFromChild(AsEntity(), AChild->Entity());
}

void TCachedDBEntity::DoReload() { Context()->RefreshItem(this); }

void TCachedEntity::LoadFromParent(TCachedItem* AParent) {
  SYS_ASSERT(AParent == Parent());
  AsEntity()->Attributes()->ReadFromParentEntity();
  // The parent's key may differ from the one this item is filed under: a
  // cancelled change of the key, or a row whose key another context changed.
  Cache()->RefileRewritten(this);
}

void TCachedEntity::AllocFromParent() {
  const TItemLock lock(Cache());
  // An entity made in one block has its record zero when made; an entity
  // class of the user's may have put values in its own.
  AllocFromParent(lock.Connection(), lock.Cache(),
                  static_cast<TEntityClass>(AsEntity()->ClassType())->MakesInBlock());
}

void TCachedEntity::AllocFromParent(const TConnectionHeld&, const TCacheHeld&, bool Fresh) {
  AsEntity()->Attributes()->ReadFromParentEntity(Fresh);
  Cache()->AddFromParent(this);
}

namespace {

// The plain objects that items hold, process-wide. Its lock is taken last
// and around nothing else, so any thread may take it whatever it holds.
struct THeldObjects {
  Sys::TCriticalSection Lock;
  std::unordered_set<const Sys::TObject*> Objects;
};
THeldObjects* GHeldObjects = nullptr;

void NoteHeld(const Sys::TObject* Object, bool Held) {
  if (!Object || !GHeldObjects) return;
  Sys::TLockGuard lock(GHeldObjects->Lock);
  if (Held)
    GHeldObjects->Objects.insert(Object);
  else
    GHeldObjects->Objects.erase(Object);
}

}  // namespace

void InitCacheUnit() {
  if (!GHeldObjects) GHeldObjects = new THeldObjects();
}

void FinalCacheUnit() {
  delete GHeldObjects;
  GHeldObjects = nullptr;
}

TCachedObject::~TCachedObject() {
  if (TCachedItem* row = Parent()) {
    // The row item lists this item until the base destructor: another
    // context's re-read of the row must keep no copy for it meanwhile.
    Sys::TLockGuard lock(row->Cache()->CriticalSection());
    FGoing = true;
    ForgetReadRow();
  } else {
    ForgetReadRow();
  }
  NoteHeld(Entity(), false);
}

void TCachedObject::KeepReadRow() {
  TCachedItem* row = Parent();
  if (FReadRow || FGoing || !row || !row->AsEntity()) return;
  FReadRow = TBufferedEntity::MakeCopy<TDBEntity>(row->MetaType(), row->AsEntity()->Attributes());
  FReadRowEmptyTexts = row->Cache()->EmptyTexts(row);
}

void TCachedObject::ForgetReadRow() noexcept {
  Sys::Free(FReadRow);
  FReadRow = nullptr;
  FReadRowEmptyTexts = 0;
}

TEntityAttributes* ComparedRow(TCachedItem* Item) {
  if (auto* object = Sys::ClassAs<TCachedObject>(Item); object && object->ReadRow())
    return object->ReadRow()->Attributes();
  return Item->Parent()->AsEntity()->Attributes();
}

uint64_t ComparedEmptyTexts(TCachedItem* Item) {
  if (auto* object = Sys::ClassAs<TCachedObject>(Item); object && object->ReadRow()) return object->ReadRowEmptyTexts();
  return Item->Parent()->Cache()->EmptyTexts(Item->Parent());
}

void TCachedItem::KeepChildrenReadRows(TCachedItem* Except) {
  const auto keep = [Except](TCachedItem* Child) {
    if (Child == Except) return;
    if (auto* object = Sys::ClassAs<TCachedObject>(Child)) object->KeepReadRow();
  };
  if (TCachedItem* only = OnlyChild()) keep(only);
  if (TChildList* list = ChildList())
    for (TCachedItem* child : *list) keep(child);
}

void TCachedObject::SetEntity(Sys::TObject* Value) {
  NoteHeld(Entity(), false);
  StoreEntity(Value);
  NoteHeld(Value, true);
}

bool TCachedObject::IsHeld(const Sys::TObject* Object) {
  if (!Object || !GHeldObjects) return false;
  Sys::TLockGuard lock(GHeldObjects->Lock);
  return GHeldObjects->Objects.contains(Object);
}

void TCachedObject::LoadFromParent(TCachedItem* AParent) {
  ForgetReadRow();
  TObjectLoader::EntityFromParent(Entity(), AParent->AsEntity());
  Cache()->RefileRewritten(this);
}

TCachedUnmappedEntity::TCachedUnmappedEntity(TCustomCache* ACache, TMetaType* AMetaType, TCachedItem* AParent)
    : TCachedDataItem(ACache, AMetaType, nullptr) {
  SYS_ASSERT_MSG(!AParent, u"An unmapped entity has no parent");
}

void TCachedUnmappedEntity::LoadFromCursor(IFRCursor* ACursor) { (void)ReadRow(this, ACursor); }

TCachedDataItem::~TCachedDataItem() {
  // Subscribers hear of the item while its entity still exists (an item
  // whose entity detached itself told them then).
  if (EntityState() == TEntityState::esDestroyed) return;
  try {
    NotifyEvent(TEntityEvent::eeDestroyed);
  } catch (...) {
  }
}

void TCachedDataItem::DoReload() {
  TCachedItem* parent = Parent();
  if (!parent) return;
  // A plain object's change nothing has found yet is found against the
  // row as it was read, before the row takes what the database holds now.
  const bool modified = FindChange();
  bool deleted;
  {
    // The row cache's lock guards only the row and the copy of its values:
    // what follows may reach this context's caches (collections counted,
    // far ends told, subscribers), whose locks come before the row
    // cache's.
    Sys::TLockGuard lock(parent->Cache()->CriticalSection());
    parent->Reload();
    deleted = parent->EntityState() == TEntityState::esDeleted;
    if (!modified && !deleted) LoadFromParent(parent);
  }
  if (deleted) {
    SettleGone();
    return;
  }
  if (modified) {
    Cancel(false);
    return;
  }
  NoteSettled();
  ValuesReloaded();
}

void TCachedItem::SettleGone() {
  TItemLock lock(Cache());
  if (!FParent || (FEntityState == TEntityState::esDeleted && FUpdateState == TUpdateState::usNone)) return;
  if (FindChange())
    Cancel(false);
  else
    NoteSettled();
  // The row is gone already: the rules that may refuse a deletion (members
  // that a restricting link would keep) have nothing left to refuse, and
  // asking them would read every collection of the element.
  CheckMapped();
  MarkDeleted();
  SetUpdateState(TUpdateState::usNone);
  NotifyEvent(TEntityEvent::eeDeleted);
}

void TCachedItem::NoteRowGone() {
  SYS_ASSERT_MSG(!FParent, u"Only a row item notes its row gone");
  if (FEntityState == TEntityState::esDeleted) return;
  // No rule that may refuse a deletion is asked: the row is gone already.
  MarkDeleted();
  SetUpdateState(TUpdateState::usNone);
}

bool TCachedItem::FindChange() {
  if (FUpdateState != TUpdateState::usNone || FEntityState == TEntityState::esDeleted)
    return FUpdateState == TUpdateState::usModified;
  if (!CacheManager()->CheckModified(this)) return false;
  SetUpdateState(TUpdateState::usModified);
  return true;
}

void TCachedItem::ValuesReloaded() {
  if (TEntity* e = AsEntity()) {
    e->StateChanged(4);
  } else if (TObjectMembers members(FEntity, MetaType()); FEntity && members.Mapped()) {
    members.ForEach(false, [&](TAssociationProperties* record, TMetaLink*) { members.Invoke(record, {}, u"Reloaded"); });
  }
}

// --------------------------------------------------------------- life cycle

void TCachedItem::NotifyEvent(TEntityEvent Event) { Cache()->NotifyEntityEvent(this, Event); }

void TCachedItem::CheckMapped() const {
  if (!Sys::ClassAs<TMappedMetaType>(MetaType()))
    throw CreateFmt<EEntityException>(ClassType(), CacheMsg::SNotMappedMetaType, MetaType()->ClassName());
}

void TCachedItem::RaiseUnsupportedState() const {
  throw CreateFmt<EEntityException>(ClassType(), CacheMsg::SUnsupportedState, static_cast<int>(FEntityState));
}

void TCachedItem::MarkNew() {
  FEntityState = TEntityState::esNew;
  SetUpdateState(TUpdateState::usModified);
  AssignInitialValues(this);
}

void TCachedItem::Alloc() {
  TItemLock lock(Cache());
  if (FParent) LoadFromParent(FParent);
  Cache()->Add(this);
}

void TCachedItem::Attach() {
  const TItemLock lock(Cache());
  Attach(lock.Connection(), lock.Cache());
}

void TCachedItem::Attach(const TConnectionHeld&, const TCacheHeld&) {
  MarkNew();
  Cache()->Add(this);
  NotifyEvent(TEntityEvent::eeAttached);
}

void TCachedItem::Discard() {
  FEntityState = TEntityState::esDestroyed;
  Sys::Free(this);
}

void TCachedItem::Deatach() {
  {
    TItemLock lock(Cache());
    Cache()->Remove(FEntity);
  }
  // The entity's owner is freeing it: subscribers hear of the end while the
  // item still names the entity (only its address counts now), so that one
  // watching that entity knows it; the item's own end tells nothing more.
  try {
    NotifyEvent(TEntityEvent::eeDestroyed);
  } catch (...) {
  }
  {
    TItemLock lock(Cache());
    SetEntity(nullptr);
  }
  FEntityState = TEntityState::esDestroyed;
  Sys::Free(this);
}

void TCachedItem::Insert() {
  TItemLock lock(Cache());
  CheckMapped();
  MarkNew();
}

namespace {
[[noreturn, gnu::noinline, gnu::cold]] void RaiseDeletedCantBeModified(Sys::TClass AClass) {
  throw EEntityException(AClass, CacheMsg::SDeletedCantBeModified);
}
[[noreturn, gnu::noinline, gnu::cold]] void EditStoredFailed() {
  Sys::AssertFailed(Sys::String(u"A stored item cannot be edited"), Sys::SourceBaseName(__FILE__), __LINE__);
}
}  // namespace

void TCachedItem::Edit() {
  // The cache's lock alone: an edit runs no SQL and takes no other lock
  // under it, and a save holds this lock for its whole write, so an edit
  // made meanwhile still waits for the save and leaves the item modified.
  // The connection's lock is not taken: it guards nothing an edit does.
  Sys::TLockGuard lock(Cache()->CriticalSection());
  // Every write through an attribute passes here: the failures are calls
  // of their own, so the common path builds no message frame.
  if (FEntityState == TEntityState::esDeleted) [[unlikely]]
    RaiseDeletedCantBeModified(ClassType());
  if (FUpdateState == TUpdateState::usStored) [[unlikely]]
    EditStoredFailed();
  SetUpdateState(TUpdateState::usModified);
}

void TCachedItem::Rehash() {
  {
    TItemLock lock(Cache());
    Cache()->Rehash(this);
  }
  // An element of a row gone from under the key gave way.
  Cache()->SettleGaveWay();
}

void TCachedItem::Delete() { Delete(false); }

void TCachedItem::Delete(bool) {
  TItemLock lock(Cache());
  DeleteChecks();
  MarkDeleted();
}

void TCachedItem::DeleteChecks() {
  CheckMapped();
  if (FEntityState == TEntityState::esDeleted) throw EEntityException(ClassType(), CacheMsg::SAlwaysDeleted);
  TEntity* e = AsEntity();
  auto check = [&](TMetaLink* link, bool hasMembers) {
    TMetaAssociation* association = link->MetaAssociation();
    if (!dynamic_cast<TMetaReference*>(link->OppositeLink())) return;
    switch (association->DeleteRule()) {
      case TDeleteRule::drCascade:
      case TDeleteRule::drSetDefault:
        return;
      case TDeleteRule::drSetNull:
        if (!link->CanBeNull()) throw EEntityException(ClassType(), CacheMsg::SCannotBeDeleted);
        return;
      case TDeleteRule::drNone:
      case TDeleteRule::drRestrict:
      case TDeleteRule::drNoAction:
        if (e && hasMembers) throw EEntityException(ClassType(), CacheMsg::SCannotBeDeleted);
        return;
    }
    SYS_ASSERT_MSG(false, u"Invalid delete rule");
  };
  TMetaCollectionList* collections = MetaType()->MetaCollections();
  for (int i = 0; i < collections->Count(); ++i) {
    TMetaCollection* c = collections->Items(i);
    if (c->MetaAssociation()->AssociationKind() != TAssociationKind::akOneToMany) continue;
    ICollectionMembersPort* members = e ? CollectionMembers(e, c->Index()) : nullptr;
    check(c, members && members->MemberCount() > 0);
  }
  TMetaReferenceList* references = MetaType()->MetaReferences();
  for (int i = 0; i < references->Count(); ++i) {
    TMetaReference* r = references->Items(i);
    if (r->MetaAssociation()->AssociationKind() != TAssociationKind::akOneToOne || !r->ToChild()) continue;
    TEntityReference* ref = e ? ReferenceAt(e, r->Index()) : nullptr;
    check(r, ref && ref->Value());
  }
}

void TCachedItem::MarkDeleted() {
  FEntityState = TEntityState::esDeleted;
  if (TEntity* e = AsEntity()) {
    e->StateChanged(1);
  } else if (TObjectMembers members(FEntity, MetaType()); FEntity && members.Mapped()) {
    members.NotifyFarMembers(0);
  }
  SetUpdateState(dynamic_cast<TDBCache*>(Cache()) ? TUpdateState::usNone : TUpdateState::usModified);
}

void TCachedItem::UndoDelete(TEntityState State, TUpdateState Update) {
  TItemLock lock(Cache());
  SYS_ASSERT_MSG(FEntityState == TEntityState::esDeleted && FUpdateState == TUpdateState::usModified,
                 u"Only a pending deletion is taken back");
  FEntityState = State;
  SetUpdateState(Update);
  if (TEntity* e = AsEntity()) {
    e->StateChanged(5);
  } else if (TObjectMembers members(FEntity, MetaType()); FEntity && members.Mapped()) {
    members.NotifyFarMembers(1);
  }
}

void TCachedItem::SaveChecks() const {
  CheckMapped();
  if (FEntityState == TEntityState::esDeleted && FUpdateState == TUpdateState::usNone)
    throw EEntityException(ClassType(), CacheMsg::SAlwaysDeleted);
}

void TCachedItem::StoreByState() {
  if (FUpdateState != TUpdateState::usModified) return;
  TWrittenRow written;
  WriteRow(written);
  // Completed when the save's run is stored whole.
  CacheManager()->Written(this, std::move(written));
}

void TCachedItem::WriteRow(TWrittenRow& Written) {
  switch (FEntityState) {
    case TEntityState::esNormal:
      SYS_ASSERT_MSG(FParent, u"A stored entity has a row item");
      FParent->Context()->UpdateItem(this, Written);
      break;
    case TEntityState::esNew: {
      ICacheContextPort* db = Context()->GetParentContext();
      SYS_ASSERT_MSG(db, u"A data context has a database context");
      db->InsertItem(this, Written);
      break;
    }
    case TEntityState::esDeleted:
      // A row known gone runs no statement: the key may name another row
      // now, which the deletion must not reach.
      if (FParent && FParent->EntityState() != TEntityState::esDeleted) FParent->Context()->DeleteItem(this);
      break;
    default:
      RaiseUnsupportedState();
  }
  SetUpdateState(TUpdateState::usStored);
}

void TCachedItem::CompleteStore(const TWrittenRow& Written) {
  switch (FEntityState) {
    case TEntityState::esNormal: {
      {
        Sys::TLockGuard lock(FParent->Cache()->CriticalSection());
        FParent->KeepChildrenReadRows(this);
        // The values the element did not write may be ones it holds only
        // because it has not read another context's change (a stale name,
        // or a key the row no longer has): the row takes what the update
        // wrote and read back, as the database holds it.
        GiveWritten(FParent, this, Written);
        // A stored change of the key moves the row item to its new key, so
        // that the next read of the row finds it; a row item still filed
        // there names a row that is gone (the key's rule).
        if (FParent->PrimaryKeyHashCode() != -1) FParent->Cache()->Rehash(FParent, true);
        FParent->SetUpdateState(TUpdateState::usNone);
      }
      SetUpdateState(TUpdateState::usNone);
      NoteSettled();
      FParent->Cache()->SettleGaveWay();
      NotifyEvent(TEntityEvent::eeModified);
      return;
    }
    case TEntityState::esNew: {
      TCustomCache* parentCache = Cache()->ParentCache();
      {
        // Filed and linked to this item under one hold of the row cache.
        const TItemLock lock(parentCache);
        TCachedItem* row = parentCache->CreateCachedItemFromChild(this, lock.Connection(), lock.Cache());
        // The columns read back as the database holds them (a NULL that a
        // plain object's member holds as its empty value stays NULL).
        if (!Written.IsEmpty()) GiveWritten(row, this, Written);
      }
      const bool keyRead = Cache()->AwaitsKeyOnInsert(this);
      FEntityState = TEntityState::esNormal;
      // Filed by its address while it awaited its key: now by the key read
      // back, which the database gave its row (an element of a row gone
      // from under that key gives way, the key's rule).
      if (keyRead) {
        const TItemLock lock(Cache());
        Cache()->Rehash(this, true);
      }
      SetUpdateState(TUpdateState::usNone);
      NoteSettled();
      // The elements, in every context, of the row the new row replaced.
      parentCache->SettleGaveWay();
      Cache()->SettleGaveWay();
      NotifyEvent(TEntityEvent::eeAdded);
      return;
    }
    case TEntityState::esDeleted:
      // The row item is marked deleted only once the row is surely gone; one
      // another context found gone, or deleted, already is left as it is.
      if (FParent && FParent->EntityState() != TEntityState::esDeleted) FParent->Delete();
      SetUpdateState(TUpdateState::usNone);
      NoteSettled();
      NotifyEvent(TEntityEvent::eeDeleted);
      return;
    default:
      RaiseUnsupportedState();
  }
}

void TCachedItem::RevertStore() {
  if (FUpdateState == TUpdateState::usStored) SetUpdateState(TUpdateState::usModified);
}

void TCachedItem::Save(bool Cascade) {
  TItemLock lock(Cache());
  SaveChecks();
  // The save and everything its cascades save are stored all or nothing
  // (see TCacheManager::TSaveRun): a row the database refuses partway
  // leaves every row as it was and every item of the run pending.
  TCacheManager::TSaveRun run(CacheManager());
  try {
    TEntity* e = AsEntity();
    // Only a plain object has members to cascade to: an entity's type is
    // not looked into.
    TObjectMembers members(FEntity, e ? nullptr : MetaType());
    const bool plain = !e && FEntity && members.Mapped();
    if (!Cascade) {
      StoreByState();
    } else if (FEntityState == TEntityState::esDeleted) {
      if (e) SaveCascadeDeleted(e);
      if (plain) SaveObjectCascadeDeleted();
      StoreByState();
    } else {
      StoreByState();
      if (e) SaveCascadeOther(e);
      if (plain) SaveObjectCascadeOther();
    }
    if (e) e->StateChanged(2);
    if (plain) members.CallManyToMany(u"SaveManyToMany");
  } catch (...) {
    run.Fail(std::current_exception());
    throw;
  }
  run.Finish();
}

void TCachedItem::SaveObjectCascadeDeleted() {
  TObjectMembers members(FEntity, MetaType());
  // Only a data context runs the one-to-one members' cascades.
  ICacheContextPort* context = DataContext() ? Context() : nullptr;
  members.ForEach(true, [&](TAssociationProperties* record, TMetaLink* link) {
    const TDeleteRule rule = link->MetaAssociation()->DeleteRule();
    if (rule == TDeleteRule::drCascade || rule == TDeleteRule::drSetNull)
      members.Invoke(record, {Sys::TValue(static_cast<TMetaCollection*>(link))}, u"SaveCascade");
  });
  members.ForEach(false, [&](TAssociationProperties* record, TMetaLink* link) {
    TMetaAssociation* association = link->MetaAssociation();
    if (association->AssociationKind() != TAssociationKind::akOneToOne || !context) return;
    const TDeleteRule rule = association->DeleteRule();
    if (rule != TDeleteRule::drCascade && rule != TDeleteRule::drSetNull) return;
    Sys::TObject* target = members.Value(record);
    if (!target) return;
    if (rule == TDeleteRule::drSetNull) {
      members.Invoke(record, {Sys::TValue(static_cast<Sys::TObject*>(nullptr))}, u"SetValue");
      context->SaveMember(target, true);
    } else if (association->ChildLink() == link) {
      context->DeleteAndSaveMember(target, true);
    }
  });
}

void TCachedItem::SaveObjectCascadeOther() {
  TObjectMembers members(FEntity, MetaType());
  // Only a data context runs the one-to-one members' cascades.
  ICacheContextPort* context = DataContext() ? Context() : nullptr;
  members.ForEach(true, [&](TAssociationProperties* record, TMetaLink* link) {
    if (link->MetaAssociation()->SaveRule() == TSaveRule::srCascade)
      members.Invoke(record, {Sys::TValue(static_cast<TMetaCollection*>(nullptr))}, u"SaveCascade");
  });
  members.ForEach(false, [&](TAssociationProperties* record, TMetaLink* link) {
    TMetaAssociation* association = link->MetaAssociation();
    if (association->AssociationKind() != TAssociationKind::akOneToOne ||
        association->SaveRule() != TSaveRule::srCascade || association->ChildLink() != link || !context)
      return;
    if (Sys::TObject* target = members.Value(record)) context->SaveMember(target, true);
  });
}

void TCachedItem::SaveCascadeDeleted(TEntity* AEntity) {
  TMetaCollectionList* collections = MetaType()->MetaCollections();
  for (int i = 0; i < collections->Count(); ++i) {
    TMetaCollection* c = collections->Items(i);
    const TDeleteRule rule = c->MetaAssociation()->DeleteRule();
    if (rule != TDeleteRule::drCascade && rule != TDeleteRule::drSetNull) continue;
    ICollectionMembersPort* members = CollectionMembers(AEntity, c->Index());
    if (!members) continue;
    for (int m = members->MemberCount() - 1; m >= 0; --m) {
      TEntity* member = members->Member(m);
      if (rule == TDeleteRule::drSetNull) {
        if (TEntityReference* back = ReferenceAt(member, c->OppositeLink()->Index())) back->SetValue(nullptr);
        member->Save(false);
      } else {
        member->DeleteAndSave(true);
      }
    }
  }
  TMetaReferenceList* references = MetaType()->MetaReferences();
  for (int i = 0; i < references->Count(); ++i) {
    TMetaReference* r = references->Items(i);
    TMetaAssociation* association = r->MetaAssociation();
    if (association->AssociationKind() != TAssociationKind::akOneToOne) continue;
    const TDeleteRule rule = association->DeleteRule();
    if (rule != TDeleteRule::drCascade && rule != TDeleteRule::drSetNull) continue;
    TEntityReference* ref = ReferenceAt(AEntity, r->Index());
    TEntity* target = ref ? ref->Value() : nullptr;
    if (!target) continue;
    if (rule == TDeleteRule::drSetNull) {
      if (TEntityReference* back = ReferenceAt(target, r->OppositeLink()->Index())) back->SetValue(nullptr);
      target->Save(false);
    } else if (association->ChildLink() == r) {
      target->DeleteAndSave(true);
    }
  }
}

void TCachedItem::SaveCascadeOther(TEntity* AEntity) { CascadeTo(AEntity, &TEntity::Save); }

// Runs Step (save or cancel, cascading) on what a cascade reaches: the
// deleted then the present members of every cascading collection, and the
// modified target of every cascading one-to-one reference.
void TCachedItem::CascadeTo(TEntity* AEntity, void (TEntity::*Step)(bool)) {
  TMetaCollectionList* collections = MetaType()->MetaCollections();
  for (int i = 0; i < collections->Count(); ++i) {
    TMetaCollection* c = collections->Items(i);
    if (c->MetaAssociation()->SaveRule() != TSaveRule::srCascade) continue;
    ICollectionMembersPort* members = CollectionMembers(AEntity, c->Index());
    if (!members) continue;
    for (int m = members->DeletedCount() - 1; m >= 0; --m) {
      TEntity* member = members->DeletedMember(m);
      if (member->EntityState() == TEntityState::esDeleted) (member->*Step)(true);
    }
    for (int m = 0; m < members->MemberCount(); ++m) {
      TEntity* member = members->Member(m);
      if (member->EntityState() != TEntityState::esDeleted) (member->*Step)(true);
    }
  }
  TMetaReferenceList* references = MetaType()->MetaReferences();
  for (int i = 0; i < references->Count(); ++i) {
    TMetaReference* r = references->Items(i);
    TMetaAssociation* association = r->MetaAssociation();
    if (association->AssociationKind() != TAssociationKind::akOneToOne ||
        association->SaveRule() != TSaveRule::srCascade)
      continue;
    TEntityReference* ref = ReferenceAt(AEntity, r->Index());
    // A cancel reaches only an entity the context holds (no other has a
    // change to undo) and never needs the reference to resolve: a new
    // entity cancelled keeps a foreign key that may name no row.
    TEntity* target = !ref ? nullptr : Step == &TEntity::Cancel ? ref->HeldValue() : ref->Value();
    if (target && target->UpdateState() == TUpdateState::usModified) (target->*Step)(true);
  }
}

void TCachedItem::CancelItself() {
  if (FUpdateState != TUpdateState::usModified) return;
  TObjectMembers members(FEntity, MetaType());
  const bool plain = FEntity && !AsEntity() && members.Mapped();
  if (FParent) {
    {
      Sys::TLockGuard lock(FParent->Cache()->CriticalSection());
      LoadFromParent(FParent);
    }
    if (plain) FollowRestoredMembers(this, members);
  } else if (plain && FEntityState == TEntityState::esNew) {
    // A cancelled new object is deleted with nothing pending: no
    // collection may keep it.
    members.NotifyFarMembers(0);
  } else if (TEntity* e = AsEntity(); e && FEntityState == TEntityState::esDeleted) {
    e->Attributes()->ClearNullableValues();
    // A nullable key cleared in place: the item stays filed where it was,
    // and only a comparison may tell its key from now on.
    SetKeyExact(false);
  }
  switch (FEntityState) {
    case TEntityState::esNormal:
      break;
    case TEntityState::esNew:
      FEntityState = TEntityState::esDeleted;
      break;
    case TEntityState::esDeleted:
      if (FParent) FEntityState = TEntityState::esNormal;
      break;
    default:
      RaiseUnsupportedState();
  }
  SetUpdateState(TUpdateState::usNone);
  NoteSettled();
}

void TCachedItem::Cancel(bool Cascade) {
  TItemLock lock(Cache());
  SaveChecks();
  // A new item cancelled is deleted with nothing pending, and so is one
  // never stored whose deletion was pending: its subscribers hear of it as
  // of a deletion (at the end), as a submit of that deletion tells them.
  const bool wasNew = FUpdateState == TUpdateState::usModified &&
                      (FEntityState == TEntityState::esNew || (FEntityState == TEntityState::esDeleted && !FParent));
  CancelItself();
  TEntity* e = AsEntity();
  if (Cascade && e) CancelCascade(e);
  if (e) e->StateChanged(3);
  if (TObjectMembers members(FEntity, MetaType()); !e && FEntity && members.Mapped()) {
    // Only a data context runs the one-to-one members' cascades.
    ICacheContextPort* context = DataContext() ? Context() : nullptr;
    if (Cascade && context)
      members.ForEach(false, [&](TAssociationProperties* record, TMetaLink* link) {
        TMetaAssociation* association = link->MetaAssociation();
        if (association->AssociationKind() != TAssociationKind::akOneToOne ||
            association->SaveRule() != TSaveRule::srCascade || association->ChildLink() != link)
          return;
        if (Sys::TObject* target = members.Value(record)) context->CancelMember(target, true);
      });
    members.CallManyToMany(u"CancelManyToMany");
  }
  if (wasNew && FEntityState == TEntityState::esDeleted) NotifyEvent(TEntityEvent::eeDeleted);
}

void TCachedItem::CancelCascade(TEntity* AEntity) { CascadeTo(AEntity, &TEntity::Cancel); }

void TCachedItem::RevertToParent(const TCacheHeld& Own, const TCacheHeld& Row) {
  SYS_ASSERT(FParent && FUpdateState == TUpdateState::usModified);
  SYS_ASSERT(Own.Cache() == Cache() && Row.Cache() == FParent->Cache());
  LoadFromParent(FParent);
  // A stored entity marked deleted is live again, as after a cancel.
  if (FEntityState == TEntityState::esDeleted) FEntityState = TEntityState::esNormal;
  SetUpdateState(TUpdateState::usNone);
  NoteSettled();
}

void TCachedItem::ChangesReverted() {
  if (TEntity* e = AsEntity()) {
    e->StateChanged(3);
  } else if (TObjectMembers members(FEntity, MetaType()); FEntity && members.Mapped()) {
    FollowRestoredMembers(this, members);
    members.CallManyToMany(u"CancelManyToMany");
  }
}

void TCachedItem::Reload() {
  TItemLock lock(Cache());
  DoReload();
}

}  // namespace Ferrin
