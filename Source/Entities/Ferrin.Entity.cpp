// The untyped entity: construction (also from key values), teardown and
// detaching, the key helpers, the calls into the tracking cached item, the
// buffer-owning descendants, and the reference and collection lists.
#include "Ferrin.Entity.h"

#include <algorithm>
#include <atomic>
#include <typeinfo>

#include "Ferrin.EntityAttributes.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Keys.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.ValueUpdater.h"
#include "Ferrin.Values.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "Sys.SmallBlocks.h"
#include "Sys.Variants.h"

namespace Ferrin {

namespace Detail::Entity {

[[noreturn]] void RaiseIndex(int Index) { throw Sys::EListError(Sys::Format(Sys::Msg::SListIndexError, Index)); }

// Runs the parameterless constructor of Meta's class, then loads a primary
// key of the entity's meta type with Load and assigns it; the entity is
// freed when any step after its construction fails.
template <class F>
TEntity* CreateWithKey(const TEntityMeta* Meta, F&& Load) {
  TEntity* entity = Meta->Create();
  try {
    auto* type = dynamic_cast<TMappedMetaType*>(entity->MetaType());
    if (!type)
      throw CreateFmt<EEntityException>(entity->ClassType(), EntityMsg::SNotMappedMetaType,
                                        entity->MetaType()->ClassName());
    TPrimaryKey key(type);
    Load(key);
    entity->FromKey(&key);
  } catch (...) {
    entity->Free();
    throw;
  }
  return entity;
}

std::atomic<uint64_t> GEntitySerial{0};

// A reference of an entity whose class makes no reference objects of its
// own (an untyped entity that a data context loaded): its value is the
// entity that the owner's link attributes name, looked up through the
// owner's context on every read, so it follows each change of them.
class TKeyReference final : public TEntityReference {
  SYS_CLASS(TKeyReference, TEntityReference)
 public:
  using inherited::inherited;

  TEntity* GetValue() override {
    ICachedItemPort* item = FOwner->CachedItem();
    if (!item) return nullptr;
    TLinkKey key(FMetaReference->OppositeLink());
    FOwner->ToKey(&key);
    key.Invert();
    return key.IsNull() ? nullptr : item->FindEntity(&key);
  }
  // The side that holds the foreign key takes the other side's key: the
  // owner for a reference to its parent; else the new target, and the old
  // one lets go.
  void SetValue(TEntity* Value) override {
    if (!FMetaReference->ToChild()) {
      TLinkKey key(FMetaReference);
      if (Value) Value->ToKey(&key);
      key.Invert();
      FOwner->FromKey(&key);
      return;
    }
    TEntity* old = GetValue();
    if (old == Value) return;
    if (old) {
      TLinkKey none(FMetaReference);
      old->FromKey(&none);
    }
    if (Value) {
      TLinkKey key(FMetaReference->OppositeLink());
      FOwner->ToKey(&key);
      key.Invert();
      Value->FromKey(&key);
    }
  }
  // The link attributes carry every change; the reference has none.
  bool GetIsModified() override { return false; }
  TMetaReference* GetMetaReference() override { return FMetaReference; }
};

// The references of such an entity: an attached owner's empty slot gets a
// key reference when asked; a detached owner has no context to look in.
class TKeyReferences final : public TEntityReferences {
  SYS_CLASS(TKeyReferences, TEntityReferences)
 public:
  using inherited::inherited;

 protected:
  TEntityReference* InternalGetReference(int Index) override {
    TEntityReference* reference = inherited::InternalGetReference(Index);
    if (reference || !FOwner->IsAttached()) return reference;
    return Sys::Make<TKeyReference>(FOwner, FOwner->MetaType()->MetaReferences()->Items(Index));
  }
};

}  // namespace Detail::Entity

// ------------------------------------------------------------- TEntityMeta

TEntity* TEntityMeta::Create(const Sys::Variant& KeyValue) const {
  return Detail::Entity::CreateWithKey(this, [&](TPrimaryKey& key) { key.LoadFrom(KeyValue); });
}

TEntity* TEntityMeta::Create(std::span<const Sys::Variant> KeyValues) const {
  return Detail::Entity::CreateWithKey(this, [&](TPrimaryKey& key) { key.LoadFrom(KeyValues); });
}

TEntity* TEntityMeta::Create(const TFRValues* KeyValues) const {
  return Detail::Entity::CreateWithKey(this, [&](TPrimaryKey& key) { key.LoadFrom(KeyValues); });
}

void TEntityMeta::RaiseNoDefaultConstructor(const TEntityMeta* Meta) {
  Sys::AssertFailed(Sys::Format(EntityMsg::SMustBeOverriden, Meta->ClassName(), Sys::String(u"Create")),
                    "Ferrin.Entity", __LINE__);
}

// ----------------------------------------------------------------- TEntity

static_assert((sizeof(TEntity) + alignof(void*) - 1) / alignof(void*) * alignof(void*) ==
                  TEntityAttributes::OwnerDistance,
              "a table in its entity's block finds the entity at a fixed distance");

TEntity::TEntity(TMetaType* AMetaType) : TEntity(AMetaType, false) {}

TEntity::TEntity(TMetaType* AMetaType, bool OwnValues, void* AttributesPlace) : FMetaType(AMetaType) {
  SYS_ASSERT_MSG(AMetaType, EntityMsg::SNoMetaType);
  if (AttributesPlace) {
    TEntityAttributes::CreateIn(AttributesPlace, this, OwnValues);
    FLinks = InBlockBit;
  } else {
    FLinks = reinterpret_cast<uintptr_t>(TEntityAttributes::Create(this, OwnValues));
  }
  AMetaType->EntityMade();
}

TEntity::TEntity(TMetaType* AMetaType, void* AttributesPlace, const TEntityAttributes* ValuesOf)
    : FMetaType(AMetaType) {
  TEntityAttributes::CopyIn(AttributesPlace, this, ValuesOf);
  FLinks = InBlockBit;
  AMetaType->EntityMade();
}

TEntity::~TEntity() {
  if (HoldsMembers()) ReleaseMembers();
  // The table frees the wrappers, whose slots are in the links record;
  // the record's address is taken first, as a table of its own keeps it.
  TLinks* links = LinksRecord();
  if (AttributesInBlock())
    Attributes()->~TEntityAttributes();
  else
    delete Attributes();
  if (links) Sys::PoolRelease(links);
  FMetaType->EntityGone();
}

TEntity::TLinks* TEntity::MakeLinks() {
  const auto slots = static_cast<std::size_t>(Attributes()->Count());
  void* block = Sys::PoolAllocate(sizeof(TLinks) + slots * sizeof(TEntityAttribute*));
  auto* links = new (block) TLinks;
  std::fill_n(links->Wrappers(), slots, nullptr);
  if (AttributesInBlock())
    FLinks = reinterpret_cast<uintptr_t>(links) | InBlockBit;
  else
    *OutOfBlockLinks() = links;
  return links;
}

// The first call makes the links record, as the first wrapper does: not
// to be raced by another thread on the same entity.
uint64_t TEntity::Serial() const {
  TLinks* links = const_cast<TEntity*>(this)->Links();
  if (links->Serial == 0) links->Serial = ++Detail::Entity::GEntitySerial & 0xFF'FFFF'FFFF'FFFFu;
  return links->Serial;
}

void TEntity::BeforeDestruction() {
  if (HoldsMembers()) ReleaseMembers();
  inherited::BeforeDestruction();
}

void TEntity::ReleaseMembers() noexcept {
  if (TLinks* links = LinksRecord()) {
    if (links->Collections) {
      links->Collections->ClearEnumerables();
      Sys::FreeAndNil(links->Collections);
    }
    Sys::FreeAndNil(links->References);
    // The wrappers lie in the links record: none without one.
    Attributes()->FreeAttributes();
  }
  Detach();
}

TEntityState TEntity::GetEntityState() const {
  return FCachedItem ? FCachedItem->EntityState() : TEntityState::esNew;
}

TUpdateState TEntity::GetUpdateState() const {
  return FCachedItem ? FCachedItem->UpdateState() : TUpdateState::usModified;
}

TEntityReferences* TEntity::GetReferences() {
  TLinks* links = Links();
  if (!links->References) links->References = CreateReferences();
  return links->References;
}

TEntityEnumerables* TEntity::GetCollections() {
  TLinks* links = Links();
  if (!links->Collections) links->Collections = CreateCollections();
  return links->Collections;
}

TEntityReferences* TEntity::CreateReferences() { return Sys::Make<Detail::Entity::TKeyReferences>(this); }

TEntityEnumerables* TEntity::CreateCollections() { return Sys::Make<TEntityEnumerables>(this); }

int TEntity::BindMemberStorage(void* AMember, Sys::PTypeInfo AMemberType, std::size_t AMemberSize,
                               TMetaAttribute* AMetaAttribute) {
  return Attributes()->BindStorage(AMember, AMemberType, AMemberSize, AMetaAttribute);
}

int TEntity::BindAttributeStorage(std::nullptr_t, TMetaAttribute* AMetaAttribute) {
  return Attributes()->UnbindStorage(AMetaAttribute);
}

namespace {

// Whether Base is Type or one of its ancestors in an inheritance.
bool IsTypeOrBase(TMetaType* Type, TMetaType* Base) {
  if (Type == Base) return true;
  for (auto* t = Sys::ClassAs<TMappedMetaType>(Type); t; t = t->Inheritance() ? t->Inheritance()->BaseMetaType() : nullptr)
    if (t == Base) return true;
  return false;
}

}  // namespace

void TEntity::CheckKeyMetaType(const TCustomKey* Key) const {
  // A key of a base type serves the derived types of its hierarchy, whose
  // rows the caches of the shared table file under the base's key.
  if (!Key->MetaType() || !IsTypeOrBase(FMetaType, Key->MetaType()))
    throw CreateFmt<EEntityException>(ClassType(), KeysMsg::SIncompatibleMetaTypes, FMetaType->Name(),
                                      Key->MetaType() ? Key->MetaType()->Name() : Sys::String());
}

int TEntity::KeyStorageIndex(const TCustomKey* Key, TMetaAttribute* KeyAttribute) const {
  if (Key->MetaType() == FMetaType) return KeyAttribute->Index();
  // This type's attribute that stands for the base's key attribute.
  TMetaAttributeList* own = FMetaType->MetaAttributes();
  for (int i = 0; i < own->Count(); ++i)
    for (TMetaAttribute* a = own->Items(i); a; a = a->BaseAttribute())
      if (a == KeyAttribute) return own->Items(i)->Index();
  throw CreateFmt<EEntityException>(ClassType(), KeysMsg::SIncompatibleMetaTypes, FMetaType->Name(),
                                    Key->MetaType()->Name());
}

void TEntity::FromKey(TCustomKey* Key) {
  // A key of the entity's own type (every new attached entity is given
  // one) needs neither the check nor the search through the base types.
  const bool own = FMetaType && Key->MetaType() == FMetaType;
  if (!own) CheckKeyMetaType(Key);
  TFRValues* values = Key->Values();
  TMetaAttributeList* attributes = Key->MetaAttributes();
  for (int i = 0, n = attributes->Count(); i < n; ++i) {
    const TFRValue* value = values->GetValue(i);
    TMetaAttribute* attribute = attributes->Items(i);
    // The wrapper at the index wraps the type's attribute there: asked
    // once for the whole assignment path.
    TEntityAttribute* wrapper =
        Attributes()->GetAttribute(own ? attribute->Index() : KeyStorageIndex(Key, attribute));
    wrapper->AssignValue(value->Storage(), value->Updater());
  }
}

void TEntity::ToKey(TCustomKey* Key) {
  // A key of the entity's own type (a cache writes one per filed item)
  // needs neither the check nor the search through the base types.
  const bool own = Key->MetaType() == FMetaType;
  if (!own) CheckKeyMetaType(Key);
  TFRValues* values = Key->Values();
  TMetaAttributeList* attributes = Key->MetaAttributes();
  for (int i = 0, n = attributes->Count(); i < n; ++i) {
    TMetaAttribute* attribute = attributes->Items(i);
    TFRValue* value = values->GetValue(i);
    const int index = own ? attribute->Index() : KeyStorageIndex(Key, attribute);
    attribute->ValueUpdater()->Write(Attributes()->Storage(index), value->Storage(), value->Updater());
  }
}

int32_t TEntity::Compare(TCustomKey* Key) {
  CheckKeyMetaType(Key);
  TFRValues* values = Key->Values();
  for (int i = 0; i < Key->MetaAttributes()->Count(); ++i) {
    TMetaAttribute* attribute = Key->MetaAttributes()->Items(i);
    const TFRValue* value = values->GetValue(i);
    const int32_t result = attribute->ValueUpdater()->Compare(Attributes()->Storage(KeyStorageIndex(Key, attribute)),
                                                              value->Storage(), value->Updater());
    if (result != 0) return result;
  }
  return 0;
}

TEntityAttribute* TEntity::AttributeByName(const Sys::String& Name) {
  for (int i = 0; i < Attributes()->Count(); ++i) {
    TEntityAttribute* attribute = Attributes()->GetAttribute(i);
    if (Sys::SameText(attribute->Name(), Name)) return attribute;
  }
  return nullptr;
}

ICachedItemPort* TEntity::Attach(IEntityContextPort* AContext) { return AContext->AttachEntity(this); }

void TEntity::Detach() {
  if (!FCachedItem) return;
  if (FCachedItem->EntityState() == TEntityState::esDestroyed) {
    // The item is being freed and frees this entity: leave it alone.
    FCachedItem = nullptr;
    return;
  }
  FCachedItem->Deatach();  // unlinks this entity through SetCachedItem
  FCachedItem = nullptr;
}

void TEntity::RaiseNotAttached() const { throw EEntityException(ClassType(), EntityMsg::SNotAttached); }

void TEntity::Save(bool Cascade) {
  if (!FCachedItem) RaiseNotAttached();
  FCachedItem->Save(Cascade);
}

void TEntity::Cancel(bool Cascade) {
  if (FCachedItem)
    FCachedItem->Cancel(Cascade);
  else
    Free();
}

void TEntity::Delete() {
  if (FCachedItem)
    FCachedItem->Delete();
  else
    Free();
}

void TEntity::DeleteAndSave(bool Cascade) {
  if (FCachedItem) {
    FCachedItem->Delete();
    FCachedItem->Save(Cascade);
  } else {
    Free();
  }
}

void TEntity::Reload() {
  if (!FCachedItem) RaiseNotAttached();
  FCachedItem->Reload();
}

void TEntity::AttributeChanging(TEntityAttribute* AAttribute, const void* AValue, TValueUpdaterClass AValueUpdater) {
  if (FCachedItem) FCachedItem->Edit();
  // An attribute without a length has nothing to check, unless its wrapper
  // checks more.
  if (AAttribute->MetaAttribute()->Lenght() == NotGiven && AAttribute->ChecksLengthOnly()) return;
  AAttribute->CheckValueLength(AValue, AValueUpdater);
}

void TEntity::AttributeChanged(TEntityAttribute* AAttribute) {
  if (AAttribute->MetaAttribute()->IsPrimaryKey() && FCachedItem && FCachedItem->PrimaryKeyHashCode() != -1)
    FCachedItem->Rehash();
}

void TEntity::StateChanged(uint8_t) {}

void TEntity::LinksSettled() noexcept {}

void TEntity::CheckAttributeValue(TEntityAttribute* AAttribute, const void* AValue) {
  if (AAttribute) AAttribute->CheckValueLength(AValue, AAttribute->MetaAttribute()->ValueUpdater());
}

// -------------------------------------------------- buffer-owning entities

TBufferedEntity::TBufferedEntity(TMetaType* AMetaType) : TEntity(AMetaType, true) {}

TBufferedEntity::TBufferedEntity(TMetaType* AMetaType, TPlace Place) : TEntity(AMetaType, true, Place.FPointer) {}

TBufferedEntity::TBufferedEntity(TMetaType* AMetaType, TCopyPlace Place)
    : TEntity(AMetaType, Place.FPointer, Place.FValuesOf) {}

TBufferedEntity::~TBufferedEntity() { Attributes()->FinalizeValues(); }

void* TBufferedEntity::AllocateBlock(TMetaType* AMetaType, std::size_t Head) {
  SYS_ASSERT_MSG(AMetaType, EntityMsg::SNoMetaType);
  return Sys::PoolAllocate(Aligned(Head + TEntityAttributes::BlockSize(AMetaType, true)));
}

void* TBufferedEntity::operator new(std::size_t Size) { return Sys::PoolAllocate(Size); }

void TBufferedEntity::operator delete(void* P) noexcept { Sys::PoolRelease(P); }

TDesignTimeEntity::TDesignTimeEntity(TMetaType* AMetaType) : TBufferedEntity(AMetaType) {}

TDesignTimeEntity::TDesignTimeEntity(TMetaType* AMetaType, TPlace Place) : TBufferedEntity(AMetaType, Place) {}

TDesignTimeEntity::TDesignTimeEntity(TMetaType* AMetaType, TCopyPlace Place) : TBufferedEntity(AMetaType, Place) {}

// -------------------------------------------------------- TEntityReference

TEntityReference::TEntityReference(TEntity* AOwner, TMetaReference* AMetaReference)
    : FOwner(AOwner), FMetaReference(AMetaReference) {
  TEntityReferences* list = AOwner->GetReferences();
  const int index = AMetaReference->Index();
  if (index < 0 || index >= static_cast<int>(list->FItems.size())) Detail::Entity::RaiseIndex(index);
  list->FItems[static_cast<std::size_t>(index)] = this;
}

TEntityReference::~TEntityReference() {
  // The owner's list may be going away itself (it frees its references).
  if (TEntityReferences* list = FOwner->ReferenceList()) {
    const auto index = static_cast<std::size_t>(FMetaReference->Index());
    if (index < list->FItems.size() && list->FItems[index] == this) list->FItems[index] = nullptr;
  }
}

TMetaType* TEntityReference::MetaType() const { return FMetaReference->MetaType(); }

// ------------------------------------------------------- TEntityReferences

TEntityReferences::TEntityReferences(TEntity* AOwner) : FOwner(AOwner) {
  FItems.assign(static_cast<std::size_t>(AOwner->MetaType()->MetaReferences()->Count()), nullptr);
}

TEntityReferences::~TEntityReferences() { FreeReferences(); }

int TEntityReferences::Count() const { return FOwner->MetaType()->MetaReferences()->Count(); }

TEntityReference* TEntityReferences::InternalGetReference(int Index) {
  if (Index < 0 || Index >= static_cast<int>(FItems.size())) Detail::Entity::RaiseIndex(Index);
  return FItems[static_cast<std::size_t>(Index)];
}

TEntityReference* TEntityReferences::Find(const Sys::String& Name) {
  const TMetaReferenceList* references = FOwner->MetaType()->MetaReferences();
  for (int i = 0; i < references->Count(); ++i)
    if (references->Items(i)->Name() == Name) return GetReference(i);
  return nullptr;
}

void TEntityReferences::FreeReferences() noexcept {
  for (TEntityReference*& reference : FItems) {
    TEntityReference* dying = reference;
    reference = nullptr;
    Sys::Free(dying);
  }
}

// ------------------------------------------------------ TEntityEnumerables

TEntityEnumerables::TEntityEnumerables(TEntity* AOwner) : FOwner(AOwner) {
  FItems.resize(static_cast<std::size_t>(AOwner->MetaType()->MetaCollections()->Count()));
}

TEntityEnumerables::~TEntityEnumerables() { ClearEnumerables(); }

Sys::TInterfacedObject* TEntityEnumerables::InternalGetEnumerable(int Index) {
  if (Index < 0 || Index >= Count()) Detail::Entity::RaiseIndex(Index);
  return FItems[static_cast<std::size_t>(Index)].Get();
}

void TEntityEnumerables::SetEnumerable(int Index, Sys::TInterfacedObject* Item) {
  if (Index < 0 || Index >= Count()) Detail::Entity::RaiseIndex(Index);
  FItems[static_cast<std::size_t>(Index)] = Item;
}

void TEntityEnumerables::ClearEnumerable(int Index) {
  if (Index < 0 || Index >= Count()) Detail::Entity::RaiseIndex(Index);
  // Taken out first: releasing may free the object, which may look here.
  Sys::Ref<Sys::TInterfacedObject> dying = std::move(FItems[static_cast<std::size_t>(Index)]);
}

void TEntityEnumerables::ClearEnumerables() noexcept {
  for (auto& item : FItems) {
    Sys::Ref<Sys::TInterfacedObject> dying = std::move(item);
  }
}

}  // namespace Ferrin
