// The untyped entity: an object that knows its meta type, holds one storage
// per meta attribute through its attribute table (Ferrin.EntityAttributes),
// reaches its references and collections through two lists made on first
// use, and takes its entity and update states from the cached item that
// tracks it in a context.
//
// Entity classes mapped in code or by attributes derive from TEntity (through
// the mapped entity of the entity context) and bind their own fields as the
// storages. Three descendants own a record buffer instead: TUnmappedEntity
// (ad-hoc result shapes), TDBEntity (the rows of the shared database
// context) and TDesignTimeEntity (meta types without an entity class).
//
// The cache and the contexts lie above this unit. They reach it through the
// ports declared here: a cached item implements ICachedItemPort, a context
// IEntityContextPort, an entity's collection object ICollectionMembersPort.
//
// Ownership. An entity is made on the heap (Sys::Make, or the virtual
// constructors of its class reference) and ended with Free. A detached
// entity belongs to whoever made it. Attaching hands it to its cached item,
// which frees it with the item; freeing an attached entity takes its item
// out of the cache and frees the item. Cancel, Delete and DeleteAndSave of
// a detached entity free it: the caller hands its ownership to the call and
// must not use the pointer afterwards.
#pragma once

#include <concepts>

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "Ferrin.Types.h"
#include "Sys.Object.h"
#include "Sys.TypeInfo.h"

namespace Sys {
class Variant;
}  // namespace Sys

namespace Ferrin {

class TCachedItem;
class TCustomKey;
class TDataContext;
class TEntity;
class TEntityAttribute;
class TEntityAttributes;
class TEntityEnumerables;
class TEntityReferences;
class TFRValues;
class TMetaAttribute;
class TMetaReference;
class TMetaType;
class TUnmappedMetaType;
class TValueUpdater;
using TValueUpdaterClass = const TValueUpdater*;

namespace EntityMsg {
inline constexpr const char16_t* SNotAttached = u"The entity is not attached to a data context";
inline constexpr const char16_t* SNotMappedMetaType = u"The %s metatype is not a TMappedMetaType descendant";
inline constexpr const char16_t* SMustBeOverriden = u"The method %s.%s must be overriden";
inline constexpr const char16_t* SNoMetaType = u"An entity needs a meta type";
}  // namespace EntityMsg

// ------------------------------------------------------------------- ports

// What an entity asks of the cached item that tracks it. The cache layer's
// item implements it; it links and unlinks the entity with SetCachedItem.
// It is the item's object root too (not a second base beside TObject), so
// that an item, made once per row in each cache, carries one vtable
// pointer.
class ICachedItemPort : public Sys::TObject {
 public:
  virtual TEntityState EntityState() const = 0;
  virtual TUpdateState UpdateState() const = 0;
  // The hash under which the item is filed by key; -1 until filed.
  virtual int32_t PrimaryKeyHashCode() const = 0;
  // The item enters edit state; a deleted entity raises "The deleted entity
  // can't be modified".
  virtual void Edit() = 0;
  // Files the item again under the entity's current key.
  virtual void Rehash() = 0;
  // Takes the item out of its cache, unlinks the entity and frees the item.
  virtual void Deatach() = 0;
  virtual void Save(bool Cascade) = 0;
  virtual void Cancel(bool Cascade) = 0;
  virtual void Delete() = 0;
  virtual void Reload() = 0;
  // The entity of the parent (row) item; nil without a parent.
  virtual TEntity* ParentEntity() const = 0;
  // The entity of Key in the item's context, as a lookup by that key in the
  // context answers it (its identity cache, else the row read); nil when
  // there is none or the context makes no such lookups.
  virtual TEntity* FindEntity(TCustomKey* Key) = 0;
  // The data context that tracks the entity; nil in a database context. An
  // opaque pointer here: the contexts, which know the class, use it.
  virtual TDataContext* DataContext() const { return nullptr; }
  // The cache's own item behind this port (the cache answers itself), for
  // the contexts, which work with the cache's items; nil for an item of
  // another kind.
  virtual TCachedItem* Item() noexcept { return nullptr; }
};

// What the cache and the query calculator ask of an entity's collection
// object: its current members and those removed by deletion and not yet
// stored. The entity context's collection objects implement it.
class ICollectionMembersPort {
 public:
  virtual int MemberCount() = 0;
  virtual TEntity* Member(int Index) = 0;
  virtual int DeletedCount() = 0;
  virtual TEntity* DeletedMember(int Index) = 0;

 protected:
  ~ICollectionMembersPort() = default;
};

// What an entity asks of a context: attach it and answer the new cached
// item (nil when it was attached already).
class IEntityContextPort {
 public:
  virtual ICachedItemPort* AttachEntity(TEntity* AEntity) = 0;

 protected:
  ~IEntityContextPort() = default;
};

// ---------------------------------------------------------------- TEntity

// The class reference of entity classes. Create(AMetaType) is the virtual
// constructor of the caches; Create() the parameterless one of typed entity
// classes (a class without a parameterless constructor, TEntity itself
// included, fails the assertion "The method %s.Create must be overriden");
// the key forms run the parameterless constructor, then assign the primary
// key loaded from the value(s) (FromKey), and free the new entity when that
// fails.
class TEntityMeta : public Sys::TMetaclass<TEntity, TMetaType*> {
 public:
  using TMetaclass::Create;
  TEntity* Create() const { return FCreateDefault(this); }
  TEntity* Create(const Sys::Variant& KeyValue) const;
  TEntity* Create(std::span<const Sys::Variant> KeyValues) const;
  TEntity* Create(const TFRValues* KeyValues) const;

  // Whether the class makes its entities in one block with its attribute
  // table, their record zero when made (MakeInBlock), and as a copy of a
  // record of the same layout (CopyInBlock), which the caches' planned
  // roads use. A class declares it by static functions of those names of
  // its own, answering Self* (a descendant that does not declare them
  // again has none).
  bool MakesInBlock() const noexcept { return FMakeInBlock != nullptr; }
  TEntity* MakeInBlock(TMetaType* AMetaType) const { return FMakeInBlock(AMetaType); }
  TEntity* CopyInBlock(TMetaType* AMetaType, const TEntityAttributes* ValuesOf) const {
    return FCopyInBlock(AMetaType, ValuesOf);
  }

  template <class Self>
  static constexpr TEntityMeta Describe(const Sys::TClassDecl& Decl) noexcept {
    Sys::TClassDecl d = Decl;
    if constexpr (std::is_constructible_v<Self> && !std::is_abstract_v<Self>)
      d.Factory = [] { return static_cast<Sys::TObject*>(Sys::Make<Self>()); };
    TEntityMeta meta(TMetaclass::Describe<Self>(d), &ConstructDefault<Self>);
    if constexpr (requires(TMetaType* T, const TEntityAttributes* V) {
                    { Self::MakeInBlock(T) } -> std::same_as<Self*>;
                    { Self::CopyInBlock(T, V) } -> std::same_as<Self*>;
                  }) {
      meta.FMakeInBlock = [](TMetaType* T) -> TEntity* { return Self::MakeInBlock(T); };
      meta.FCopyInBlock = [](TMetaType* T, const TEntityAttributes* V) -> TEntity* { return Self::CopyInBlock(T, V); };
    }
    return meta;
  }

 private:
  using DefaultFn = TEntity* (*)(const TEntityMeta*);
  constexpr TEntityMeta(const TMetaclass& Base, DefaultFn CreateDefault) noexcept
      : TMetaclass(Base), FCreateDefault(CreateDefault) {}
  TEntity* (*FMakeInBlock)(TMetaType*) = nullptr;
  TEntity* (*FCopyInBlock)(TMetaType*, const TEntityAttributes*) = nullptr;
  template <class Self>
  static TEntity* ConstructDefault(const TEntityMeta* Meta) {
    if constexpr (std::is_constructible_v<Self> && !std::is_abstract_v<Self>)
      return Sys::Make<Self>();
    else
      RaiseNoDefaultConstructor(Meta);
  }
  [[noreturn]] static void RaiseNoDefaultConstructor(const TEntityMeta* Meta);

  DefaultFn FCreateDefault;
};
using TEntityClass = const TEntityMeta*;

class TEntity : public Sys::TObject {
  SYS_CLASS_META(TEntity, Sys::TObject, TEntityMeta)
  friend class TEntityReference;

 public:
  // Detached, lsNone, a new attribute table; no references or collections
  // yet.
  explicit TEntity(TMetaType* AMetaType);
  // Tears down whatever BeforeDestruction has not (an entity deleted
  // without Free), then frees the attribute table.
  ~TEntity() override;
  // The storages' addresses are bound into the attribute table.
  TEntity(const TEntity&) = delete;
  TEntity& operator=(const TEntity&) = delete;

  // Releases the collection objects, frees the references and the
  // attribute wrappers, then detaches, while the object is whole. The
  // attribute table itself lives until the destructor, so that a
  // buffer-owning descendant can still release its values there.
  void BeforeDestruction() override;

  TLoadState LoadState() const noexcept {
    return LinksRecord() ? static_cast<TLoadState>(LinksRecord()->LoadState) : TLoadState::lsNone;
  }
  TEntityState EntityState() const { return GetEntityState(); }
  TUpdateState UpdateState() const { return GetUpdateState(); }
  TMetaType* MetaType() const noexcept { return FMetaType; }
  TEntityAttributes* Attributes() const noexcept;
  TEntityReferences* References() { return GetReferences(); }
  // The reference list if one was made, else nil (References makes it):
  // an entity without one has no reference set or changed.
  TEntityReferences* ReferenceList() const noexcept { return LinksRecord() ? LinksRecord()->References : nullptr; }
  TEntityEnumerables* Collections() { return GetCollections(); }
  // The collection list if one was made, else nil (Collections makes it).
  TEntityEnumerables* CollectionList() const noexcept { return LinksRecord() ? LinksRecord()->Collections : nullptr; }
  ICachedItemPort* CachedItem() const noexcept { return FCachedItem; }
  // Unique in the process: tells an entity from an earlier one that
  // occupied the same address (values cached per entity use it). Given on
  // the first request (in the side record), so that the entities of
  // loaded rows, which are seldom asked, neither carry nor count one.
  uint64_t Serial() const;

  // The cached item's states; a detached entity is esNew and usModified.
  TEntityState GetEntityState() const;
  TUpdateState GetUpdateState() const;
  // The lists, made through CreateReferences / CreateCollections on first
  // use.
  TEntityReferences* GetReferences();
  TEntityEnumerables* GetCollections();

  // The entity class's member *AMember becomes the storage of
  // AMetaAttribute; answers the attribute's index. The member's type tells
  // what it holds, and a member that cannot hold the attribute's storage is
  // refused before anything is written (EEntityException,
  // EntityAttributesMsg::SMemberCannotHoldStorage): it must be the data
  // type's own type (int32_t for Integer, Sys::String for String,
  // Sys::TObject* for Object, the value record for a large object) where
  // the storage is the bare value (never null, or a text whose empty value
  // is null), and that type's nullable record (IntegerNullable ...) where
  // the storage keeps a has-value flag after the value (a record over a
  // bare value is refused: its flag would never be set). A member of a type
  // without a type identity is refused the same way.
  // There is no untyped form: an address alone tells nothing to check.
  template <class T>
    requires(!std::is_void_v<T> && !std::is_const_v<T>)
  int BindAttributeStorage(T* AMember, TMetaAttribute* AMetaAttribute) {
    // An object held by value would take the identity of its class, which
    // stands for a reference to one.
    if constexpr (Sys::HasTypeIdentity<T> && !std::is_base_of_v<Sys::TObject, T>)
      return BindMemberStorage(AMember, Sys::TypeInfo<T>(), sizeof(T), AMetaAttribute);
    else
      return BindMemberStorage(AMember, nullptr, sizeof(T), AMetaAttribute);
  }
  // AMetaAttribute's storage becomes unbound; answers its index.
  int BindAttributeStorage(std::nullptr_t, TMetaAttribute* AMetaAttribute);
  bool IsAttached() const noexcept { return FCachedItem != nullptr; }

  // Key helpers; a key of another meta type raises "Incompatible metatypes:
  // %s and %s" (entity's type, key's type). FromKey assigns the key's values
  // to the key attributes through the full assignment path; ToKey writes
  // the entity's values into the key's values; Compare compares them in key
  // order (the first non-zero result, else 0).
  void FromKey(TCustomKey* Key);
  void ToKey(TCustomKey* Key);
  int32_t Compare(TCustomKey* Key);

  // The first attribute whose name equals Name without regard to case; nil
  // when none.
  TEntityAttribute* AttributeByName(const Sys::String& Name);

  // Operations on the tracking cached item. Attach answers the new item (nil
  // when attached already). Save and Reload of a detached entity raise "The
  // entity is not attached to a data context". Cancel, Delete and
  // DeleteAndSave of a detached entity free it (see Ownership above).
  ICachedItemPort* Attach(IEntityContextPort* AContext);
  void Detach();
  void Save(bool Cascade);
  void Cancel(bool Cascade);
  void Delete();
  void DeleteAndSave(bool Cascade);
  void Reload();
  // Only the cached item links and unlinks itself.
  void SetCachedItem(ICachedItemPort* Value) noexcept { FCachedItem = Value; }

  // The pre-change step of every assignment: an attached entity's item
  // enters edit state, then the wrapper checks the value's length.
  virtual void AttributeChanging(TEntityAttribute* AAttribute, const void* AValue, TValueUpdaterClass AValueUpdater);
  // The post-change step: a changed key attribute of an attached entity
  // filed by key is re-filed.
  virtual void AttributeChanged(TEntityAttribute* AAttribute);
  // Called by the cached item: 1 marked deleted, 2 end of a save, 3 end of
  // a cancel, 4 values read again from the row, 5 a pending deletion taken
  // back. Nothing here.
  virtual void StateChanged(uint8_t Kind);
  // Called by the cached item at each settle (TCachedItem::NoteSettled: a
  // stored change, an undo of any kind, values read again from the row):
  // the entity holds what its row holds, so no link of its own counts as
  // changed any more. Nothing here: the attributes' marks go with the
  // item's update state, and the key references keep none.
  virtual void LinksSettled() noexcept;
  // The length check of AValue, a block in the attribute's own storage
  // form; nothing for a nil attribute.
  virtual void CheckAttributeValue(TEntityAttribute* AAttribute, const void* AValue);

 protected:
  // With OwnValues the attribute table's block also holds the record buffer
  // of the meta type (TBufferedEntity). With AttributesPlace the table is
  // built there, in memory the entity's own allocation provides
  // (TEntityAttributes::BlockSize bytes), instead of in a block of its own.
  TEntity(TMetaType* AMetaType, bool OwnValues, void* AttributesPlace = nullptr);
  // A buffer-owning entity whose table, built at AttributesPlace, starts with
  // a copy of ValuesOf's record (see TEntityAttributes::CopyIn).
  TEntity(TMetaType* AMetaType, void* AttributesPlace, const TEntityAttributes* ValuesOf);
  virtual TEntityReferences* CreateReferences();
  virtual TEntityEnumerables* CreateCollections();

 private:
  // The untyped road of the typed BindAttributeStorage: AMemberType is the
  // member's type identity (nil without one), AMemberSize its size.
  int BindMemberStorage(void* AMember, Sys::PTypeInfo AMemberType, std::size_t AMemberSize,
                        TMetaAttribute* AMetaAttribute);
  void CheckKeyMetaType(const TCustomKey* Key) const;
  // The slot of this entity's attribute holding a key attribute (of this
  // type or of a base type of its hierarchy).
  int KeyStorageIndex(const TCustomKey* Key, TMetaAttribute* KeyAttribute) const;
  void ReleaseMembers() noexcept;
  // Whether ReleaseMembers has anything to do: a links record (lists,
  // wrappers) or an item to leave. An entity is torn down in two steps
  // (BeforeDestruction, then the destructor), most often with neither.
  bool HoldsMembers() const noexcept { return LinksRecord() || FCachedItem; }
  [[noreturn]] void RaiseNotAttached() const;

  // What most loaded rows never make: the reference and collection lists,
  // the attribute wrappers (one slot per attribute after the record), the
  // serial and the load state, in one record made from the small-block
  // pool with the first of them.
  friend class TEntityAttributes;
  friend class TEntityAttribute;
  struct TLinks {
    TEntityReferences* References = nullptr;
    TEntityEnumerables* Collections = nullptr;
    // 0 until asked; 56 bits are more entities than a process makes.
    uint64_t Serial : 56 = 0;
    uint64_t LoadState : 8 = static_cast<uint64_t>(TLoadState::lsNone);
    TEntityAttribute** Wrappers() noexcept { return reinterpret_cast<TEntityAttribute**>(this + 1); }
  };
  // The links record, made on first request (inline: every wrapper
  // request passes here).
  TLinks* Links() {
    TLinks* links = LinksRecord();
    return links ? links : MakeLinks();
  }
  TLinks* MakeLinks();
  TLinks* LinksRecord() const noexcept {
    if (FLinks & InBlockBit) return reinterpret_cast<TLinks*>(FLinks & ~InBlockBit);
    return FLinks ? *OutOfBlockLinks() : nullptr;
  }
  TEntityAttribute** WrapperSlots() const noexcept { return LinksRecord() ? LinksRecord()->Wrappers() : nullptr; }
  // Whether the attribute table lies in this entity's allocation (ended by
  // its destructor, not freed), right after the entity.
  bool AttributesInBlock() const noexcept { return (FLinks & InBlockBit) != 0; }
  // Where a table in the entity's allocation lies: right after the entity
  // (a buffer-owning entity made by Make adds no fields).
  void* InBlockPlace() const noexcept;
  // A table in a block of its own keeps the word before it for its owner:
  // the links record's address (nil until made).
  TLinks** OutOfBlockLinks() const noexcept { return reinterpret_cast<TLinks**>(FLinks) - 1; }

  ICachedItemPort* FCachedItem = nullptr;
  TMetaType* FMetaType;
  // Either the links record's address (8-byte aligned from the pool, nil
  // until made) with InBlockBit in its low bit, when the attribute table
  // lies in the entity's allocation, or the table's address (a table of
  // its own, whose block keeps the links record's address): an entity,
  // made twice per loaded row, keeps no pointer to a table at a known
  // place.
  static constexpr uintptr_t InBlockBit = 1;
  uintptr_t FLinks = 0;
};

inline void* TEntity::InBlockPlace() const noexcept {
  constexpr std::size_t align = alignof(void*);
  constexpr std::size_t offset = (sizeof(TEntity) + align - 1) / align * align;
  return const_cast<char*>(reinterpret_cast<const char*>(this)) + offset;
}

inline TEntityAttributes* TEntity::Attributes() const noexcept {
  return AttributesInBlock() ? static_cast<TEntityAttributes*>(InBlockPlace())
                             : reinterpret_cast<TEntityAttributes*>(FLinks);
}

// ------------------------------------------------ buffer-owning entities

// The record buffer of the three entities that own their values: DataSize
// bytes of the meta type, each attribute's block at its DataOffset, zero
// when new; what the blocks hold is released when the entity goes. The
// buffer lies in the attribute table's block (one allocation for both), and
// an entity made by Make<T> carries that block in its own allocation: a
// loaded row makes two such entities, each one allocation. Their memory
// comes from the small-block pool (Sys.SmallBlocks.h).
class TBufferedEntity : public TEntity {
  SYS_CLASS(TBufferedEntity, TEntity)
 public:
  // Where Make builds the attribute table; only Make hands one out, so an
  // entity made otherwise (Sys::Make, new) allocates its table itself.
  class TPlace {
    friend class TBufferedEntity;
    explicit TPlace(void* P) noexcept : FPointer(P) {}
    void* FPointer;
  };
  // The same, for a table that starts as a copy of another's record.
  class TCopyPlace {
    friend class TBufferedEntity;
    TCopyPlace(void* P, const TEntityAttributes* V) noexcept : FPointer(P), FValuesOf(V) {}
    void* FPointer;
    const TEntityAttributes* FValuesOf;
  };

  explicit TBufferedEntity(TMetaType* AMetaType);
  TBufferedEntity(TMetaType* AMetaType, TPlace Place);
  TBufferedEntity(TMetaType* AMetaType, TCopyPlace Place);
  ~TBufferedEntity() override;

  // Makes an entity of class T (this class or a descendant constructible
  // from (TMetaType*, TPlace) that adds no fields) with its attribute
  // table and record buffer
  // after it in one allocation, then runs AfterConstruction, as Sys::Make
  // does; ended with Free like any entity.
  template <class T>
  static T* Make(TMetaType* AMetaType);
  // Make, the record a copy of ValuesOf's, a table of AMetaType's that
  // TEntityAttributes::CopyLayout allows (T constructible from
  // (TMetaType*, TCopyPlace)).
  template <class T>
  static T* MakeCopy(TMetaType* AMetaType, const TEntityAttributes* ValuesOf);

  // An entity made with new allocates the object alone; delete frees
  // either kind of allocation (the block of Make, or the object alone).
  static void* operator new(std::size_t Size);
  static void operator delete(void* P) noexcept;

 private:
  // Size rounded up to 8, the alignment the table and the values after it
  // need (and all the small-block pool gives a block).
  static constexpr std::size_t Aligned(std::size_t Size) noexcept {
    constexpr std::size_t align = alignof(void*);
    return (Size + align - 1) / align * align;
  }
  // A block of Head bytes followed by the attribute table and record buffer
  // of AMetaType.
  static void* AllocateBlock(TMetaType* AMetaType, std::size_t Head);
  // The entity built in a block of its own: Make and MakeCopy.
  template <class T, class P, class... A>
  static T* Build(TMetaType* AMetaType, A... Args);
};

class TUnmappedEntity : public TBufferedEntity {
  SYS_CLASS(TUnmappedEntity, TBufferedEntity)
 public:
  using inherited::inherited;
};

class TDBEntity : public TBufferedEntity {
  SYS_CLASS(TDBEntity, TBufferedEntity)
 public:
  using inherited::inherited;
};

// The entity of a meta type without an entity class of its own. Its
// attribute wrappers are made on first request, as every entity's are: a
// wrapper holds no value and starts in the normal state, so one made later
// is the one that would have been made up front, and a row that is only
// read never pays for them.
class TDesignTimeEntity : public TBufferedEntity {
  SYS_CLASS(TDesignTimeEntity, TBufferedEntity)
 public:
  explicit TDesignTimeEntity(TMetaType* AMetaType);
  TDesignTimeEntity(TMetaType* AMetaType, TPlace Place);
  TDesignTimeEntity(TMetaType* AMetaType, TCopyPlace Place);
  // Made in one block (see TEntityMeta::MakesInBlock).
  static TDesignTimeEntity* MakeInBlock(TMetaType* AMetaType);
  static TDesignTimeEntity* CopyInBlock(TMetaType* AMetaType, const TEntityAttributes* ValuesOf);
};

template <class T>
T* TBufferedEntity::Make(TMetaType* AMetaType) {
  return Build<T, TPlace>(AMetaType);
}

template <class T>
T* TBufferedEntity::MakeCopy(TMetaType* AMetaType, const TEntityAttributes* ValuesOf) {
  return Build<T, TCopyPlace>(AMetaType, ValuesOf);
}

inline TDesignTimeEntity* TDesignTimeEntity::MakeInBlock(TMetaType* AMetaType) {
  return Make<TDesignTimeEntity>(AMetaType);
}

inline TDesignTimeEntity* TDesignTimeEntity::CopyInBlock(TMetaType* AMetaType, const TEntityAttributes* ValuesOf) {
  return MakeCopy<TDesignTimeEntity>(AMetaType, ValuesOf);
}

template <class T, class P, class... A>
T* TBufferedEntity::Build(TMetaType* AMetaType, A... Args) {
  static_assert(std::is_base_of_v<TBufferedEntity, T>, "Make builds buffer-owning entities only");
  static_assert(Aligned(sizeof(T)) == Aligned(sizeof(TEntity)),
                "the entity finds a table in its block right after the entity's own fields");
  const std::size_t head = Aligned(sizeof(T));
  void* block = AllocateBlock(AMetaType, head);
  T* entity;
  try {
    entity = ::new (block) T(AMetaType, P(static_cast<char*>(block) + head, Args...));
  } catch (...) {
    operator delete(block);
    throw;
  }
  try {
    entity->AfterConstruction();
  } catch (...) {
    delete entity;
    throw;
  }
  return entity;
}

// ------------------------------------------------- references, collections

// One reference of an entity to another; the entity context's mapped
// reference implements the accessors. It registers in its owner's list at
// the meta reference's index and leaves it when freed.
class TEntityReference : public Sys::TObject {
  SYS_CLASS(TEntityReference, Sys::TObject)
 public:
  TEntityReference(TEntity* AOwner, TMetaReference* AMetaReference);
  ~TEntityReference() override;
  TEntityReference(const TEntityReference&) = delete;
  TEntityReference& operator=(const TEntityReference&) = delete;

  TEntity* Owner() const noexcept { return FOwner; }
  TEntity* Value() { return GetValue(); }
  // The entity that the reference names among those its context holds,
  // loading nothing and refusing nothing: what undoing changes may reach,
  // since an entity the context does not hold has no change to undo. Nil
  // when the context holds none.
  TEntity* HeldValue() { return GetHeldValue(); }
  bool IsModified() { return GetIsModified(); }
  TMetaReference* MetaReference() { return GetMetaReference(); }
  // The meta type at the far end.
  TMetaType* MetaType() const;

  virtual TEntity* GetValue() = 0;
  virtual void SetValue(TEntity* Value) = 0;
  virtual bool GetIsModified() = 0;
  virtual TMetaReference* GetMetaReference() = 0;
  // A reference that loads nothing on a read answers its value.
  virtual TEntity* GetHeldValue() { return GetValue(); }

 protected:
  TEntity* FOwner;
  TMetaReference* FMetaReference;
};

// The references of an entity, one slot per meta reference of its meta
// type (nil until a reference registers); the references are owned.
class TEntityReferences : public Sys::TObject {
  SYS_CLASS(TEntityReferences, Sys::TObject)
  friend class TEntityReference;

 public:
  explicit TEntityReferences(TEntity* AOwner);
  ~TEntityReferences() override;
  TEntityReferences(const TEntityReferences&) = delete;
  TEntityReferences& operator=(const TEntityReferences&) = delete;

  TEntity* Owner() const noexcept { return FOwner; }
  // The owner meta type's number of meta references.
  int Count() const;
  TEntityReference* Items(int Index) { return GetReference(Index); }
  TEntityReference* GetReference(int Index) { return InternalGetReference(Index); }
  // The reference of the first meta reference whose name is exactly Name
  // (letter case counts); nil when none.
  TEntityReference* Find(const Sys::String& Name);
  void FreeReferences() noexcept;

 protected:
  // The stored reference or nil; an index outside the slots raises the list
  // index error.
  virtual TEntityReference* InternalGetReference(int Index);

  TEntity* FOwner;
  std::vector<TEntityReference*> FItems;
};

// The collection objects of an entity, one slot per meta collection (nil
// until set). The objects are reference-counted: a slot holds one counted
// reference.
class TEntityEnumerables : public Sys::TObject {
  SYS_CLASS(TEntityEnumerables, Sys::TObject)
 public:
  explicit TEntityEnumerables(TEntity* AOwner);
  ~TEntityEnumerables() override;
  TEntityEnumerables(const TEntityEnumerables&) = delete;
  TEntityEnumerables& operator=(const TEntityEnumerables&) = delete;

  TEntity* Owner() const noexcept { return FOwner; }
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  Sys::TInterfacedObject* Items(int Index) { return GetEnumerable(Index); }
  Sys::TInterfacedObject* GetEnumerable(int Index) { return InternalGetEnumerable(Index); }
  // Stores Item with a counted reference, releasing what the slot held.
  void SetEnumerable(int Index, Sys::TInterfacedObject* Item);
  // Releases the slot's object; the slot becomes nil.
  void ClearEnumerable(int Index);
  void ClearEnumerables() noexcept;

 protected:
  // The stored object or nil; an index outside the slots raises the list
  // index error.
  virtual Sys::TInterfacedObject* InternalGetEnumerable(int Index);

  TEntity* FOwner;
  std::vector<Sys::Ref<Sys::TInterfacedObject>> FItems;
};

}  // namespace Ferrin
