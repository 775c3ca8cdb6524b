// The mapped entity, its reference and collection objects, the records
// behind typed properties, and the entity context's mapping between
// entities, classes and meta types. The link updaters are in
// Ferrin.EntityContext.References.cpp.
#include "Ferrin.EntityContext.h"

#include <cassert>

#include "Ferrin.Cache.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.Values.h"
#include "Sys.Exceptions.h"
#include "Sys.Variants.h"

namespace Ferrin {

// ------------------------------------------------------------ the records

TMappedReference* TReferenceData::Reference() {
  // The record must have been filled by InitReferenceData before this runs. The reference object
  // is looked up by its meta index on first use and then kept in FReference, so later calls skip
  // the lookup.
  assert(FOwner && FMetaReference);
  if (!FReference) FReference = FOwner->References()->GetMappedReference(FMetaReference->Index());
  return FReference;
}

TMappedEntity* TReferenceData::GetValue() { return Reference()->Value(); }

// Writes take the same route as reads, through the reference object, so the link updater sees each
// change made through a typed property.
void TReferenceData::SetValue(TMappedEntity* Value) { Reference()->SetValue(Value); }

// Works like Reference(), with one addition: if the collection does not exist yet,
// GetMappedCollection builds it with the class InitCollectionData noted, so the record must be
// initialised first.
TMappedCollectionCore* TCollectionData::GetCollection() {
  assert(FOwner && FMetaCollection);
  if (!FCollection) FCollection = FOwner->Collections()->GetMappedCollection(FMetaCollection->Index());
  return FCollection;
}

// ------------------------------------------------------------ the entity

TMappedEntity::TMappedEntity(TMetaType* AMetaType) : TEntity(AMetaType) {
  // MetaType() downcasts without a check, so every later use rests on this condition. The assert
  // tests it in debug builds only.
  assert(dynamic_cast<TMappedMetaType*>(AMetaType) != nullptr);
}

// Members are bound before defaults are written. Only defaults whose expression type is etScalar
// are applied here; an attribute with an empty default or another expression type keeps the value
// it was constructed with.
void TMappedEntity::AfterConstruction() {
  TEntity::AfterConstruction();
  BindMembers();
  TMetaAttributeList* list = TEntity::MetaType()->MetaAttributes();
  for (int i = 0; i < list->Count(); ++i) {
    TMetaAttribute* meta = list->Items(i);
    if (!meta->DefaultExpression().IsEmpty() && meta->DefaultExpressionType() == TDefaultExpressionType::etScalar)
      Attributes()->GetAttribute(meta->Index())->SetAsVariant(meta->DefaultValue());
  }
}

// The unchecked cast holds because CreateReferences makes a TMappedReferences; Collections()
// relies on CreateCollections in the same way. If either factory changes its class, the accessor
// must change with it.
TMappedReferences* TMappedEntity::References() { return static_cast<TMappedReferences*>(GetReferences()); }

TMappedCollections* TMappedEntity::Collections() { return static_cast<TMappedCollections*>(GetCollections()); }

TMappedMetaType* TMappedEntity::MetaType() const { return static_cast<TMappedMetaType*>(TEntity::MetaType()); }

TMetaAttribute* TMappedEntity::AttributeNamed(const char16_t* Name) const {
  return TEntity::MetaType()->MetaAttributes()->Get(Name);
}

TEntityReferences* TMappedEntity::CreateReferences() { return Sys::Make<TMappedReferences>(this); }

TEntityEnumerables* TMappedEntity::CreateCollections() { return Sys::Make<TMappedCollections>(this); }

// First half of a pair: the caller stores the value between this call and EndSetAttribute. Value
// is an untyped pointer that is read through the attribute's own value updater, so it must point
// to data of that kind. An exception raised while changing leaves here before anything is stored.
bool TMappedEntity::BeginSetAttribute(TMetaAttribute* Attribute, const void* Value) {
  Attributes()->AttributeChanging(Attribute, Value, Attribute->ValueUpdater());
  return true;
}

void TMappedEntity::EndSetAttribute(TMetaAttribute* Attribute) { Attributes()->AttributeChanged(Attribute); }

// Runs while the attribute still holds its old value. After the base class has had its turn, it
// loads the collections that depend on the attribute and then refuses a primary key that another
// cached item already has. Both steps apply to attached entities only.
void TMappedEntity::AttributeChanging(TEntityAttribute* AAttribute, const void* AValue,
                                      TValueUpdaterClass AValueUpdater) {
  TEntity::AttributeChanging(AAttribute, AValue, AValueUpdater);
  TMetaAttribute* meta = AAttribute->MetaAttribute();
  if (meta->IsCollection() && IsAttached()) {
    // The members are found by the key that is about to change: load them
    // now, so that the new key reaches every one of them afterwards.
    TMetaCollectionList* colls = MetaType()->MetaCollections();
    for (int i = 0; i < colls->Count(); ++i) {
      TMetaCollection* coll = colls->Items(i);
      // Many-to-many collections are left out, because their links are kept in junctions and not
      // in a key of the members. The opposite link's attributes are this entity's side of the
      // association, so the test finds the collections keyed by the changing attribute.
      // CompareValue keeps a write of the same value from loading anything, and GetCount is called
      // for its loading alone; the count is dropped.
      if (coll->MetaAssociation()->AssociationKind() != TAssociationKind::akManyToMany &&
          coll->OppositeLink()->MetaAttributes()->IndexOfObject(meta) >= 0 &&
          AAttribute->CompareValue(AValue, AValueUpdater) != 0)
        Collections()->GetMappedCollection(i)->Updater()->GetCount();
    }
  }
  if (!meta->IsPrimaryKey() || !IsAttached()) return;
  // Writing the current value again cannot create a duplicate, so the cache search is skipped.
  if (AAttribute->CompareValue(AValue, AValueUpdater) == 0) return;
  TCachedItem* item = CachedItem()->Item();
  if (!item) return;
  // The search key starts as a copy of the entity's present key, and then only the changing part
  // is replaced. With a key of (5, 2) whose second part is set to 3, ToKey gives (5, 2), the loop
  // writes 3 at index 1, and the cache is searched for (5, 3).
  TPrimaryKey key(MetaType());
  ToKey(&key);
  TMetaAttributeList* keyAttributes = key.MetaAttributes();
  for (int i = 0; i < keyAttributes->Count(); ++i)
    if (keyAttributes->Items(i) == meta) {
      // The key's box takes the new value in its own kind.
      AValueUpdater->Write(AValue, key.Values()->GetValue(i));
    }
  TCustomCache* cache = item->Cache();
  // The cache stays locked until the unlocker leaves scope, which also covers the exception below.
  cache->Lock();
  TCacheUnlocker unlock(cache);
  TCachedItem* other = cache->FindByPrimaryKey(&key);
  // Finding the entity's own item is no conflict; only a different item under the new key is a
  // duplicate.
  if (other && other != item) throw EValueException(ClassType(), EntityContextMsg::SDuplicatedPrimaryKey);
}

// Runs after the value is stored, in a fixed order: the cached item is marked modified, references
// built on the attribute follow it, the base class re-files the entity, and the collections pass
// the new key to their members. AttributeChanging must have loaded those members beforehand, since
// the old key is no longer at hand here.
void TMappedEntity::AttributeChanged(TEntityAttribute* AAttribute) {
  if (ICachedItemPort* port = CachedItem())
    if (TCachedItem* item = port->Item()) item->SetUpdateState(TUpdateState::usModified);
  TMetaAttribute* meta = AAttribute->MetaAttribute();
  TMappedMetaType* type = MetaType();
  if (meta->IsReference()) {
    TMetaReferenceList* refs = type->MetaReferences();
    for (int i = 0; i < refs->Count(); ++i) {
      // For a reference, the opposite link's attributes are the ones on this entity. An attribute
      // can take part in several references, so the loop goes through them all and does not stop
      // at the first match.
      TMetaLink* opposite = refs->Items(i)->OppositeLink();
      if (opposite->MetaAttributes()->IndexOfObject(meta) >= 0)
        References()->GetMappedReference(i)->Updater()->UpdateFromAttributes();
    }
  }
  // The entity is re-filed under a changed key before its members take the
  // key, so that their references find it in the cache by the new key
  // instead of dropping it (and leaving the collection).
  TEntity::AttributeChanged(AAttribute);
  if (meta->IsCollection()) {
    TMetaCollectionList* colls = type->MetaCollections();
    for (int i = 0; i < colls->Count(); ++i) {
      TMetaCollection* coll = colls->Items(i);
      // Junctions carry these links, so the members hold no key to update.
      if (coll->MetaAssociation()->AssociationKind() == TAssociationKind::akManyToMany) continue;
      if (coll->OppositeLink()->MetaAttributes()->IndexOfObject(meta) >= 0)
        Collections()->GetMappedCollection(i)->Updater()->Update();
    }
  }
}

namespace {

// Whether the entity's row is known gone: its row item is deleted (a
// re-read found no row, or another context stored its deletion).
bool RowGone(TEntity* Entity) {
  // Any gap in the chain from entity to port, item and parent row answers false: without a row
  // item, nothing is known about the row.
  ICachedItemPort* port = Entity->CachedItem();
  TCachedItem* item = port ? port->Item() : nullptr;
  TCachedItem* row = item ? item->Parent() : nullptr;
  return row && row->EntityState() == TEntityState::esDeleted;
}

}  // namespace

// Brings the entity's links in line after a change of its state; Kind picks the branch, and a
// value with no branch leaves the links alone. The flag `following` is worked out before Kind may
// be rewritten from 3 to 1, and that order matters: a cancelled new entity then clears its links
// in the branch for 1, but still without marking the ends as modified.
void TMappedEntity::StateChanged(uint8_t Kind) {
  TMetaReferenceList* refs = MetaType()->MetaReferences();
  // Values put back, or a row that is gone, change no link of the
  // application's: what the ends do to follow marks none of them.
  bool following = Kind == 3 || Kind == 5;
  // A new entity whose changes were cancelled is gone (deleted, nothing
  // pending): it lets go of its links like a deleted one, so that no
  // collection keeps it.
  if (Kind == 3 && EntityState() == TEntityState::esDeleted && UpdateState() != TUpdateState::usModified) Kind = 1;
  // Asked only when the call came in with 1, because a Kind rewritten from 3 already has the flag
  // set. A plain deletion whose row still exists keeps it false, so clearing its links counts as a
  // change by the application.
  if (Kind == 1 && !following) following = RowGone(this);
  // Going through GetMappedReference means that a reference nobody has read yet is also brought up
  // to date, being created if necessary.
  const auto updater = [&](int Index) { return References()->GetMappedReference(Index)->Updater(); };
  if (Kind == 4) {
    // Only the ends whose foreign key this row holds follow it; the other
    // links are kept by the far rows' keys, which were not read again.
    for (int i = 0; i < refs->Count(); ++i)
      if (refs->Items(i)->ToParent()) updater(i)->UpdateFromReload();
  } else if (Kind == 1) {
    // Every reference is cleared except a one-to-one reference that does not point to the parent;
    // that link is left as it stands.
    for (int i = 0; i < refs->Count(); ++i) {
      TMetaReference* ref = refs->Items(i);
      if (ref->MetaAssociation()->AssociationKind() != TAssociationKind::akOneToOne || ref->ToParent()) {
        // The scope object lasts until the end of this iteration, so it covers the Clear below it.
        // Given nil, it is tied to no updater, and the clearing is treated as an ordinary change.
        TEntityLinkUpdater::TFollowing scope(following ? updater(i) : nullptr);
        updater(i)->Clear();
      }
    }
  } else if (Kind == 5) {
    // The references are worked out again from the attribute values, each inside its own following
    // scope so that the ends are not marked.
    for (int i = 0; i < refs->Count(); ++i) {
      TEntityLinkUpdater::TFollowing scope(updater(i));
      updater(i)->UpdateFromAttributes();
    }
  } else if (Kind == 2 || Kind == 3) {
    // On a cancel, the references are first derived again from the attributes, and the junctions
    // are dropped afterwards. A Kind of 2 skips this loop and goes straight to saving junctions.
    if (Kind == 3)
      for (int i = 0; i < refs->Count(); ++i) {
        TEntityLinkUpdater::TFollowing scope(updater(i));
        updater(i)->UpdateFromAttributes();
      }
    TMetaCollectionList* colls = MetaType()->MetaCollections();
    for (int i = 0; i < colls->Count(); ++i) {
      // Only many-to-many collections have junctions to save or cancel.
      if (colls->Items(i)->MetaAssociation()->AssociationKind() != TAssociationKind::akManyToMany) continue;
      // This local hides the lambda of the same name declared above.
      TEntityCollectionUpdater* updater = Collections()->GetMappedCollection(i)->Updater();
      if (Kind == 2)
        updater->SaveJunctions();
      else
        updater->CancelJunctions();
    }
  }
}

// Clears the pending state of all links at once. It asks for the lists through ReferenceList and
// CollectionList and accepts nil from either, so an entity whose links were never used has nothing
// to settle.
void TMappedEntity::LinksSettled() noexcept {
  if (TEntityReferences* references = ReferenceList()) static_cast<TMappedReferences*>(references)->Settle();
  if (TEntityEnumerables* collections = CollectionList()) static_cast<TMappedCollections*>(collections)->Settle();
}

// ---------------------------------------------------------- references

TMappedReference::TMappedReference(TMappedEntity* AOwner, TMetaReference* AMetaReference)
    : TEntityReference(AOwner, AMetaReference) {
  // The direction of the link decides the updater for the whole life of the reference: one kind
  // for links to a child, the other for all the rest. Everything the reference does afterwards is
  // passed on to it.
  if (AMetaReference->ToChild())
    FUpdater = Sys::Make<TEntityChildReferenceUpdater>(this, AOwner, AMetaReference);
  else
    FUpdater = Sys::Make<TEntityParentReferenceUpdater>(this, AOwner, AMetaReference);
}

// The updater was created with a pointer to this reference, so it is told to unload while the
// reference still exists, and is released only after that.
TMappedReference::~TMappedReference() {
  if (FUpdater) FUpdater->Unload();
  FUpdater = nullptr;
}

TEntity* TMappedReference::GetValue() { return FUpdater->GetValue(); }

// Nil is passed on and empties the reference. An entity that is not a mapped one raises an invalid
// cast before the updater is touched, so the old value stays in place.
void TMappedReference::SetValue(TEntity* Value) {
  TMappedEntity* mapped = nullptr;
  if (Value) {
    mapped = dynamic_cast<TMappedEntity*>(Value);
    if (!mapped) Sys::RaiseInvalidCast();
  }
  FUpdater->SetValue(mapped);
}

// A link to a parent is stored in this entity's foreign key, so a modified updater is not enough:
// at least one foreign key attribute must be modified as well. With a two-part key, one changed
// part gives true, and two unchanged parts give false even though the updater reports a change.
// Links that do not point to a parent go by the updater alone.
bool TMappedReference::GetIsModified() {
  if (!FUpdater->IsModified()) return false;
  TMetaReference* meta = FUpdater->MetaReference();
  if (!meta->ToParent()) return true;
  TMetaAttributeList* foreignKey = meta->OppositeLink()->MetaAttributes();
  TEntityAttributes* attributes = FOwner->Attributes();
  for (int i = 0; i < foreignKey->Count(); ++i)
    if (attributes->GetAttribute(foreignKey->Items(i)->Index())->IsModified()) return true;
  return false;
}

TMetaReference* TMappedReference::GetMetaReference() { return FUpdater->MetaReference(); }

TEntity* TMappedReference::GetHeldValue() { return FUpdater->GetHeldEntity(); }

// Sends access through the base class to the same place, so that it also receives a
// TMappedReference.
TEntityReference* TMappedReferences::InternalGetReference(int Index) { return GetMappedReference(Index); }

TMappedReference* TMappedReferences::GetMappedReference(int Index) {
  // The call is qualified with the base class on purpose. Unqualified, it would reach the override
  // above, which calls back into this method without end.
  if (TEntityReference* existing = TEntityReferences::InternalGetReference(Index))
    return static_cast<TMappedReference*>(existing);
  auto* owner = static_cast<TMappedEntity*>(FOwner);
  TMetaReference* meta = static_cast<TMetaReference*>(owner->MetaType()->MetaReferences()->Items(Index));
  return Sys::Make<TMappedReference>(owner, meta);
}

// Compares names exactly and answers nil if none fits. Each reference passed on the way is created
// if it did not exist, so a search is not free of side effects.
TMappedReference* TMappedReferences::Find(const Sys::String& Name) {
  for (int i = 0; i < Count(); ++i) {
    TMappedReference* ref = GetMappedReference(i);
    if (ref->GetMetaReference()->Name() == Name) return ref;
  }
  return nullptr;
}

// Walks the raw slots and not GetMappedReference, so that settling creates no references; empty
// slots are skipped.
void TMappedReferences::Settle() noexcept {
  for (TEntityReference* reference : FItems)
    if (reference) static_cast<TMappedReference*>(reference)->Updater()->SetUpdateState(TUpdateState::usNone);
}

// Stores only what Reference() needs later. The reference object itself is not created until the
// property is first used.
void TMappedReferences::InitReferenceData(TReferenceData& Data, TMetaReference* MetaReference) {
  Data.FOwner = static_cast<TMappedEntity*>(FOwner);
  Data.FMetaReference = MetaReference;
}

// ---------------------------------------------------------- collections

Sys::Ref<TEntityCollectionUpdater> TMappedCollectionCore::NewUpdater(TMappedEntity* AOwner,
                                                                    TMetaCollection* AMetaCollection) {
  // Chooses the updater from the kind of association: many-to-many links need one that handles
  // junctions, and all other kinds share the plain one.
  assert(AOwner && AOwner->MetaType());
  // The updater has no owner object: the collection reaches its updater,
  // never the other way.
  if (AMetaCollection->MetaAssociation()->AssociationKind() == TAssociationKind::akManyToMany)
    return Sys::Ref<TEntityCollectionUpdater>(
        Sys::Make<TEntityManyToManyCollectionUpdater>(nullptr, AOwner, AMetaCollection));
  return Sys::Ref<TEntityCollectionUpdater>(Sys::Make<TEntityCollectionUpdater>(nullptr, AOwner, AMetaCollection));
}

TMappedCollectionCore::TMappedCollectionCore(Sys::TInterfacedObject* Self,
                                             const Sys::Ref<TEntityCollectionUpdater>& AUpdater)
    : FAssociation(AUpdater) {
  // Self is passed separately because the slot holds a TInterfacedObject, which this core class is
  // not itself. Registering here means that a collection can be found in its owner's slot as soon
  // as it is constructed.
  AUpdater->Entity()->Collections()->SetEnumerable(AUpdater->MetaCollection()->Index(), Self);
}

TMappedCollectionCore::~TMappedCollectionCore() = default;

TMetaCollection* TMappedCollectionCore::MetaCollection() const noexcept { return FAssociation->MetaCollection(); }

// Counting can load the members, as AttributeChanging makes use of, so this is not necessarily a
// cheap call.
int TMappedCollectionCore::MemberCount() { return FAssociation->GetCount(); }

TEntity* TMappedCollectionCore::Member(int Index) { return FAssociation->GetItem(Index); }

// Fetches the deleted list afresh on each call and keeps it for DeletedMember. No list counts as
// zero deleted members.
int TMappedCollectionCore::DeletedCount() {
  FDeleted = FAssociation->GetDeletedUpdater();
  return FDeleted ? FDeleted->GetCount() : 0;
}

// Index refers to the list fetched by the latest DeletedCount call, so a loop should take the
// count first and then read the members.
TEntity* TMappedCollectionCore::DeletedMember(int Index) {
  assert(FDeleted && "DeletedCount lists the deleted members first");
  return static_cast<TEntity*>(FDeleted->GetItem(Index));
}

TMappedCollections::TMappedCollections(TEntity* AOwner) : TEntityEnumerables(AOwner) {
  // One slot for each collection of the meta type, nil until a typed property registers its record
  // under the same index.
  FStorages.assign(static_cast<size_t>(Count()), nullptr);
}

// The first call makes sure that the collection exists and has put itself in its slot; the second
// reads the slot. Its return value is not needed here.
Sys::TInterfacedObject* TMappedCollections::InternalGetEnumerable(int Index) {
  GetMappedCollection(Index);
  return TEntityEnumerables::InternalGetEnumerable(Index);
}

TMappedCollectionCore* TMappedCollections::GetMappedCollection(int Index) {
  // The qualified call reads the slot without coming back through the override. The slot's type is
  // unrelated to the core class, so only a dynamic cast can get from one to the other.
  if (Sys::TInterfacedObject* existing = TEntityEnumerables::InternalGetEnumerable(Index))
    return dynamic_cast<TMappedCollectionCore*>(existing);
  auto* owner = static_cast<TMappedEntity*>(FOwner);
  auto* meta = static_cast<TMetaCollection*>(owner->MetaType()->MetaCollections()->Items(Index));
  // The object registers itself (a counted reference in the slot).
  const TCollectionData* data = FStorages.at(static_cast<size_t>(Index));
  // A collection bound to a typed property is created by its recorded class. One without a record,
  // or whose record names no class, falls back to a collection of plain TEntity.
  if (data && data->FCollectionClass) return data->FCollectionClass->Create(owner, meta);
  return Sys::Make<TMappedCollection<TEntity>>(owner, meta);
}

// Keeps the address of Data, not a copy, so the record must stay where it is for as long as this
// object may still build the collection. The index is range-checked by at(), which throws if the
// meta collection does not belong to this entity's list.
Sys::TClass TMappedCollections::InitCollectionData(TCollectionData& Data, TMetaCollection* MetaCollection,
                                                   const TMappedCollectionMeta* CollectionClass) {
  FStorages.at(static_cast<size_t>(MetaCollection->Index())) = &Data;
  Data.FOwner = static_cast<TMappedEntity*>(FOwner);
  Data.FMetaCollection = MetaCollection;
  Data.FCollectionClass = CollectionClass;
  return CollectionClass;
}

void TMappedCollections::Settle() noexcept {
  // Goes through the slots directly, so that collections not yet created stay that way. The
  // dynamic cast passes over empty slots as well as objects that are not mapped collections.
  for (const Sys::Ref<Sys::TInterfacedObject>& slot : FItems)
    if (auto* collection = dynamic_cast<TMappedCollectionCore*>(slot.Get()))
      collection->Updater()->SetUpdateState(TUpdateState::usNone);
}

template class TEntityCollection<TEntity>;
template class TMappedCollection<TEntity>;

// Makes the two record types known to the entity layer. FinalEntityContextUnit takes them back by
// setting both to nil.
void InitEntityContextUnit() {
  SetEntityMemberRecords(Sys::TypeInfo<TCollectionData>(), Sys::TypeInfo<TReferenceData>());
}

void FinalEntityContextUnit() noexcept { SetEntityMemberRecords(nullptr, nullptr); }

// ------------------------------------------------------ entity context

TMetaType* TCustomEntityContext::GetEntityMetaType(Sys::TObject* Entity) {
  // The cast is unchecked, here and in ToCachedItem and KeyToEntity: callers must pass a TEntity
  // and never nil.
  return static_cast<TEntity*>(Entity)->MetaType();
}

// Has three outcomes. Nil, TEntity itself and classes outside the entity hierarchy answer nil; an
// entity class found in the model answers its meta type; an entity class missing from the model
// raises. The model is checked first, even when the class is nil.
TMetaType* TCustomEntityContext::GetClassMetaType(Sys::TClass EntityClass) {
  CheckModel();
  if (!EntityClass || EntityClass == TEntity::StaticClass() || !EntityClass->InheritsFrom(TEntity::StaticClass()))
    return nullptr;
  TMetaType* type = GetModel()->MetaTypes()->Find(EntityClass);
  if (!type)
    throw EDataContextException(nullptr, Sys::String(EntityContextMsg::SNoMetaTypeForClass) + EntityClass->ClassName());
  return type;
}

// Answers nil both for an entity without a port and for a port without an item.
TCachedItem* TCustomEntityContext::ToCachedItem(Sys::TObject* Entity) {
  ICachedItemPort* port = static_cast<TEntity*>(Entity)->CachedItem();
  return port ? port->Item() : nullptr;
}

void TCustomEntityContext::KeyToEntity(TPrimaryKey* Key, Sys::TObject* Entity) {
  static_cast<TEntity*>(Entity)->FromKey(Key);
}

TCacheManager* TCustomEntityContext::CreateCacheManager() { return Sys::Make<TEntityCacheManager>(this); }

// ------------------------------------------------ typed entity operations

TMappedEntity* TCustomEntityContext::AsMapped(Sys::TObject* Entity) {
  // Nil is let through, so a lookup that found nothing stays nil and does not become an error.
  // Only an object of the wrong class raises.
  if (!Entity) return nullptr;
  auto* mapped = dynamic_cast<TMappedEntity*>(Entity);
  if (!mapped) Sys::RaiseInvalidCast();
  return mapped;
}

// A missing expression and one whose meta data is not a mapped type are both reported as an
// invalid cast, so callers never receive nil.
TMappedMetaType* TCustomEntityContext::MetaTypeOf(const Sys::Ref<IMetaType>& MetaExpr) {
  if (!MetaExpr) Sys::RaiseInvalidCast();
  auto* type = dynamic_cast<TMappedMetaType*>(MetaExpr->MetaData());
  if (!type) Sys::RaiseInvalidCast();
  return type;
}

TMappedMetaType* TCustomEntityContext::MetaTypeOf(Sys::TClass EntityClass) {
  // GetClassMetaType answers a mapped type or raises for a class the model
  // does not map; nil only for classes that are no entity classes at all.
  TMetaType* type = GetClassMetaType(EntityClass);
  // Turns the nil answer of GetClassMetaType into an exception, which lets the overloads below use
  // the result without a test. A nil class has no name to report, so the text uses "nil".
  if (!type)
    throw EDataContextException(nullptr, Sys::String(EntityContextMsg::SNoMetaTypeForClass) +
                                             (EntityClass ? EntityClass->ClassName() : Sys::String(u"nil")));
  return static_cast<TMappedMetaType*>(type);
}

TMappedEntity* TCustomEntityContext::GetEntityOfClass(Sys::TClass EntityClass, TCustomKey* Key) {
  // A class without a meta type here (TEntity itself, a class that is no
  // entity class) differs from every key's.
  TMetaType* type = GetClassMetaType(EntityClass);
  // The meta types are compared by identity, so a key made for an ancestor class is refused even
  // though the classes are related. Names are read only where a meta type exists, and are
  // otherwise left empty in the message.
  if (Key->MetaType() != type)
    throw CreateFmt<EDataContextException>(ClassType(), EntityContextMsg::SInconsistentMetaTypes,
                                           EntityClass->ClassName(), type ? type->Name() : Sys::String(),
                                           Key->MetaType() ? Key->MetaType()->Name() : Sys::String());
  return GetEntity(Key);
}

TMappedEntity* TCustomEntityContext::GetEntityOfClass(Sys::TClass EntityClass, const ILinqBase& Query) {
  return AsMapped(TDataContext::GetEntity(MetaTypeOf(EntityClass), Query, false));
}

Sys::Ref<IObjectEnumerable<Sys::TObject>> TCustomEntityContext::CreateCollection(
    const Sys::Ref<ICollectionUpdater>& Updater) {
  // The elements are typed as TEntity whatever the updater delivers, since no more specific class
  // is known at this point.
  return Sys::Ref<IObjectEnumerable<Sys::TObject>>(Sys::Make<TEntityCollection<TEntity>>(Updater));
}

// The overloads from here on follow one pattern: a meta expression or a class is first resolved by
// MetaTypeOf, then the overload taking a TMappedMetaType calls the base context and checks the
// result with AsMapped. The cast to TMetaType* selects the base overload. A rule meant for all
// three forms therefore belongs in the meta type form.
TMappedEntity* TCustomEntityContext::CreateEntity(TMappedMetaType* MetaType) {
  return AsMapped(TDataContext::CreateEntity(static_cast<TMetaType*>(MetaType)));
}
TMappedEntity* TCustomEntityContext::CreateEntity(const Sys::Ref<IMetaType>& MetaExpr) {
  return CreateEntity(MetaTypeOf(MetaExpr));
}
// An unmapped class raises in MetaTypeOf, before any entity is created.
TMappedEntity* TCustomEntityContext::CreateEntity(Sys::TClass EntityClass) {
  return CreateEntity(MetaTypeOf(EntityClass));
}
TMappedEntity* TCustomEntityContext::CreateEntity(TMappedMetaType* MetaType, const Sys::Variant& KeyValue) {
  return AsMapped(TDataContext::CreateEntity(static_cast<TMetaType*>(MetaType), KeyValue));
}
TMappedEntity* TCustomEntityContext::CreateEntity(const Sys::Ref<IMetaType>& MetaExpr, const Sys::Variant& KeyValue) {
  return CreateEntity(MetaTypeOf(MetaExpr), KeyValue);
}
TMappedEntity* TCustomEntityContext::CreateEntity(Sys::TClass EntityClass, const Sys::Variant& KeyValue) {
  return CreateEntity(MetaTypeOf(EntityClass), KeyValue);
}
// Takes one value for each part of a composite key; a two-part key such as (5, 2) is passed as two
// variants.
TMappedEntity* TCustomEntityContext::CreateEntity(TMappedMetaType* MetaType, std::span<const Sys::Variant> KeyValues) {
  return AsMapped(TDataContext::CreateEntity(static_cast<TMetaType*>(MetaType), KeyValues));
}
TMappedEntity* TCustomEntityContext::CreateEntity(const Sys::Ref<IMetaType>& MetaExpr,
                                                  std::span<const Sys::Variant> KeyValues) {
  return CreateEntity(MetaTypeOf(MetaExpr), KeyValues);
}
TMappedEntity* TCustomEntityContext::CreateEntity(Sys::TClass EntityClass, std::span<const Sys::Variant> KeyValues) {
  return CreateEntity(MetaTypeOf(EntityClass), KeyValues);
}
// No meta type is needed, because the key carries its own.
TMappedEntity* TCustomEntityContext::CreateEntity(TPrimaryKey* Key) { return AsMapped(TDataContext::CreateEntity(Key)); }

// Follows the same pattern as CreateEntity, with the base context's CreateAttachedEntity at the
// end.
TMappedEntity* TCustomEntityContext::CreateAttachedEntity(TMappedMetaType* MetaType) {
  return AsMapped(TDataContext::CreateAttachedEntity(static_cast<TMetaType*>(MetaType)));
}
TMappedEntity* TCustomEntityContext::CreateAttachedEntity(const Sys::Ref<IMetaType>& MetaExpr) {
  return CreateAttachedEntity(MetaTypeOf(MetaExpr));
}
TMappedEntity* TCustomEntityContext::CreateAttachedEntity(Sys::TClass EntityClass) {
  return CreateAttachedEntity(MetaTypeOf(EntityClass));
}
TMappedEntity* TCustomEntityContext::CreateAttachedEntity(TMappedMetaType* MetaType, const Sys::Variant& KeyValue) {
  return AsMapped(TDataContext::CreateAttachedEntity(static_cast<TMetaType*>(MetaType), KeyValue));
}
TMappedEntity* TCustomEntityContext::CreateAttachedEntity(const Sys::Ref<IMetaType>& MetaExpr,
                                                          const Sys::Variant& KeyValue) {
  return CreateAttachedEntity(MetaTypeOf(MetaExpr), KeyValue);
}
TMappedEntity* TCustomEntityContext::CreateAttachedEntity(Sys::TClass EntityClass, const Sys::Variant& KeyValue) {
  return CreateAttachedEntity(MetaTypeOf(EntityClass), KeyValue);
}
TMappedEntity* TCustomEntityContext::CreateAttachedEntity(TMappedMetaType* MetaType,
                                                          std::span<const Sys::Variant> KeyValues) {
  return AsMapped(TDataContext::CreateAttachedEntity(static_cast<TMetaType*>(MetaType), KeyValues));
}
TMappedEntity* TCustomEntityContext::CreateAttachedEntity(const Sys::Ref<IMetaType>& MetaExpr,
                                                          std::span<const Sys::Variant> KeyValues) {
  return CreateAttachedEntity(MetaTypeOf(MetaExpr), KeyValues);
}
TMappedEntity* TCustomEntityContext::CreateAttachedEntity(Sys::TClass EntityClass,
                                                          std::span<const Sys::Variant> KeyValues) {
  return CreateAttachedEntity(MetaTypeOf(EntityClass), KeyValues);
}
TMappedEntity* TCustomEntityContext::CreateAttachedEntity(TPrimaryKey* Key) {
  return AsMapped(TDataContext::CreateAttachedEntity(Key));
}

// The one overload of GetEntity that leaves the choice of reloading to the caller; those that take
// key values or conditions pass a fixed false to the base context.
TMappedEntity* TCustomEntityContext::GetEntity(TCustomKey* Key, bool Reload) {
  return AsMapped(TDataContext::GetEntity(Key, Reload));
}
TMappedEntity* TCustomEntityContext::GetEntity(TMappedMetaType* MetaType, const Sys::Variant& KeyValue) {
  return AsMapped(TDataContext::GetEntity(static_cast<TMetaType*>(MetaType), KeyValue, false));
}
TMappedEntity* TCustomEntityContext::GetEntity(const Sys::Ref<IMetaType>& MetaExpr, const Sys::Variant& KeyValue) {
  return GetEntity(MetaTypeOf(MetaExpr), KeyValue);
}
TMappedEntity* TCustomEntityContext::GetEntity(Sys::TClass EntityClass, const Sys::Variant& KeyValue) {
  return GetEntity(MetaTypeOf(EntityClass), KeyValue);
}
TMappedEntity* TCustomEntityContext::GetEntity(TMappedMetaType* MetaType, std::span<const Sys::Variant> KeyValues) {
  return AsMapped(TDataContext::GetEntity(static_cast<TMetaType*>(MetaType), KeyValues, false));
}
TMappedEntity* TCustomEntityContext::GetEntity(const Sys::Ref<IMetaType>& MetaExpr,
                                               std::span<const Sys::Variant> KeyValues) {
  return GetEntity(MetaTypeOf(MetaExpr), KeyValues);
}
TMappedEntity* TCustomEntityContext::GetEntity(Sys::TClass EntityClass, std::span<const Sys::Variant> KeyValues) {
  return GetEntity(MetaTypeOf(EntityClass), KeyValues);
}
TMappedEntity* TCustomEntityContext::GetEntity(TMappedMetaType* MetaType, const TExpression& Condition) {
  return AsMapped(TDataContext::GetEntity(static_cast<TMetaType*>(MetaType), Condition, false));
}
TMappedEntity* TCustomEntityContext::GetEntity(const Sys::Ref<IMetaType>& MetaExpr, const TExpression& Condition) {
  return GetEntity(MetaTypeOf(MetaExpr), Condition);
}
TMappedEntity* TCustomEntityContext::GetEntity(Sys::TClass EntityClass, const TExpression& Condition) {
  return GetEntity(MetaTypeOf(EntityClass), Condition);
}
// The text is parsed against the meta type and then handled by the expression overload, so both
// kinds of condition share one path. The class and expression forms below resolve their type
// first, which means that an unmapped class is reported before the text is parsed.
TMappedEntity* TCustomEntityContext::GetEntity(TMappedMetaType* MetaType, const Sys::String& Condition) {
  return GetEntity(MetaType, ParseCondition(MetaType, Condition));
}
TMappedEntity* TCustomEntityContext::GetEntity(const Sys::Ref<IMetaType>& MetaExpr, const Sys::String& Condition) {
  return GetEntity(MetaTypeOf(MetaExpr), Condition);
}
TMappedEntity* TCustomEntityContext::GetEntity(Sys::TClass EntityClass, const Sys::String& Condition) {
  return GetEntity(MetaTypeOf(EntityClass), Condition);
}
// A query brings no meta type, so nil is passed for it. The result is checked only for being a
// TEntity, which is why this overload returns the wider type and does not use AsMapped.
TEntity* TCustomEntityContext::GetEntity(const ILinqBase& LinqExpression) {
  Sys::TObject* found = TDataContext::GetEntity(nullptr, LinqExpression, false);
  if (!found) return nullptr;
  auto* entity = dynamic_cast<TEntity*>(found);
  if (!entity) Sys::RaiseInvalidCast();
  return entity;
}

Sys::Ref<IObjectEnumerable<Sys::TObject>> TCustomEntityContext::GetEntities(TMappedMetaType* MetaType) {
  // An empty expression stands for having no condition.
  return TDataContext::GetEntities(static_cast<TMetaType*>(MetaType), TExpression());
}
Sys::Ref<IObjectEnumerable<Sys::TObject>> TCustomEntityContext::GetEntities(const Sys::Ref<IMetaType>& MetaExpr) {
  return GetEntities(MetaTypeOf(MetaExpr));
}
Sys::Ref<IObjectEnumerable<Sys::TObject>> TCustomEntityContext::GetEntities(Sys::TClass EntityClass) {
  return GetEntities(MetaTypeOf(EntityClass));
}
Sys::Ref<IObjectEnumerable<Sys::TObject>> TCustomEntityContext::GetEntities(TMappedMetaType* MetaType,
                                                                           const TExpression& Condition) {
  return TDataContext::GetEntities(static_cast<TMetaType*>(MetaType), Condition);
}
Sys::Ref<IObjectEnumerable<Sys::TObject>> TCustomEntityContext::GetEntities(const Sys::Ref<IMetaType>& MetaExpr,
                                                                           const TExpression& Condition) {
  return GetEntities(MetaTypeOf(MetaExpr), Condition);
}
Sys::Ref<IObjectEnumerable<Sys::TObject>> TCustomEntityContext::GetEntities(Sys::TClass EntityClass,
                                                                           const TExpression& Condition) {
  return GetEntities(MetaTypeOf(EntityClass), Condition);
}
Sys::Ref<IObjectEnumerable<Sys::TObject>> TCustomEntityContext::GetEntities(TMappedMetaType* MetaType,
                                                                           const Sys::String& Condition) {
  // Parsing happens in this call and not when the result is enumerated.
  return GetEntities(MetaType, ParseCondition(MetaType, Condition));
}
Sys::Ref<IObjectEnumerable<Sys::TObject>> TCustomEntityContext::GetEntities(const Sys::Ref<IMetaType>& MetaExpr,
                                                                           const Sys::String& Condition) {
  return GetEntities(MetaTypeOf(MetaExpr), Condition);
}
Sys::Ref<IObjectEnumerable<Sys::TObject>> TCustomEntityContext::GetEntities(Sys::TClass EntityClass,
                                                                           const Sys::String& Condition) {
  return GetEntities(MetaTypeOf(EntityClass), Condition);
}
Sys::Ref<IObjectEnumerable<Sys::TObject>> TCustomEntityContext::GetEntities(const ILinqQueryable& Query) {
  // As in the query form of GetEntity, no meta type is given. The elements are not checked here,
  // so a caller that needs entities must test each one.
  return TDataContext::GetEntities(nullptr, Query);
}

}  // namespace Ferrin
