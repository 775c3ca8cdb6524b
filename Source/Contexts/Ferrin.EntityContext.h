// Mapped entities: the base class of application entity classes whose own
// fields are the storages of their meta attributes, with typed reference
// and collection properties. Every reference and collection has a link
// updater that knows the other end of its association, loads it lazily and
// keeps both ends and the foreign-key attributes in step.
//
// The two records TReferenceData and TCollectionData are the backing fields
// of the typed properties (the model builder recognises them by type).
// References and collections are made on first use. A collection's link
// updater keeps the members known to it (linked by their references) in
// key order; loading a collection from the context comes with the
// collection objects.
#pragma once

#include <span>
#include <vector>

#include "Ferrin.Collections.h"
#include "Ferrin.Context.Collections.h"
#include "Ferrin.Context.h"
#include "Ferrin.Entity.h"
#include "Sys.Exceptions.h"
#include "Sys.Object.h"
#include "Sys.TypeInfo.h"

namespace Ferrin {

class ILinqBase;
class ILinqQueryable;
class IMetaType;
class TCustomKey;
class TPrimaryKey;
struct TExpression;
class TLinkKey;
class TMappedEntity;
class TMappedMetaType;
class TMappedReference;
class TMappedCollectionCore;
template <class T>
class TMappedCollection;
class TMetaCollection;
class TMetaLink;
class TMetaReference;
class TEntityReferenceUpdater;
class TEntityCollectionUpdater;

namespace EntityContextMsg {
inline constexpr const char16_t* SInvalidLinkClass = u"Invalid link class type: %s";
inline constexpr const char16_t* SReferencedNotExists = u"Referenced entity does not exists";
inline constexpr const char16_t* SDuplicatedPrimaryKey = u"Duplicated primary key value";
inline constexpr const char16_t* SInvalidCollectionIndex = u"Invalid collection index: %d";
inline constexpr const char16_t* SAddNil = u"TEntityCollection: can not add nil to the collection";
inline constexpr const char16_t* SInvalidMetaType = u"TEntityCollection: invalid metatype";
inline constexpr const char16_t* SMemberNotAttached = u"TEntityCollection: the entity is not attached to a data context";
inline constexpr const char16_t* SInvalidInsertIndex = u"TEntityCollection.Insert: invalid index";
inline constexpr const char16_t* SAddCollection = u"TEntityCollection: can not add a collection to the collection";
inline constexpr const char16_t* SDuplicatesNotAllowed = u"TEntityCollection: duplicates not allowed";
}  // namespace EntityContextMsg

// ------------------------------------------------------------ the records

// The backing field of a typed reference property. Owns nothing.
struct TReferenceData {
  SYS_RECORD(TReferenceData)
  TMappedEntity* FOwner = nullptr;
  TMetaReference* FMetaReference = nullptr;
  TMappedReference* FReference = nullptr;

  // The reference object is looked up once and kept.
  TMappedEntity* GetValue();
  void SetValue(TMappedEntity* Value);

 private:
  TMappedReference* Reference();
};

// The class reference of the mapped collections: the owner's collections
// make the collection of a member with the class its record names.
using TMappedCollectionMeta = Sys::TMetaclass<TMappedCollectionCore, TMappedEntity*, TMetaCollection*>;

// The backing field of a typed collection property. Owns nothing.
struct TCollectionData {
  SYS_RECORD(TCollectionData)
  TMappedEntity* FOwner = nullptr;
  TMetaCollection* FMetaCollection = nullptr;
  // Nil: a collection of TEntity.
  const TMappedCollectionMeta* FCollectionClass = nullptr;
  TMappedCollectionCore* FCollection = nullptr;

  // The owner's collection at the meta collection's index, kept once
  // taken.
  TMappedCollectionCore* GetCollection();
  // The same as a collection of T (the invalid-cast error when the record
  // was bound to another collection class).
  template <class T>
  TMappedCollection<T>* GetCollection();
};

// ------------------------------------------------------------ the entity

class TMappedReferences;
class TMappedCollections;

// The base of entity classes mapped in code or by attributes. A class binds
// its scalar fields with BindAttributeStorage and its reference and
// collection records with InitReferenceData / InitCollectionData in
// BindMembers; typed setters go through BeginSetAttribute and
// EndSetAttribute (SetMember does both).
class TMappedEntity : public TEntity {
  SYS_CLASS_META(TMappedEntity, TEntity, TEntityMeta)
 public:
  // AMetaType must be a mapped meta type.
  explicit TMappedEntity(TMetaType* AMetaType);
  // Binds the members, then applies the constant defaults: after the
  // constructors, when the entity class's fields exist.
  void AfterConstruction() override;

  TMappedReferences* References();
  TMappedCollections* Collections();
  TMappedMetaType* MetaType() const;

  // The pre-change step and length check of a typed setter; true when the
  // setter may store Value (a block in the attribute's storage form).
  bool BeginSetAttribute(TMetaAttribute* Attribute, const void* Value);
  // The post-change step after the setter stored the value.
  void EndSetAttribute(TMetaAttribute* Attribute);
  // A typed setter's whole body: the two steps around storing Value into
  // Field, the entity's field bound to the attribute named Name.
  template <class T>
  void SetMember(const char16_t* Name, T& Field, const T& Value) {
    TMetaAttribute* attribute = AttributeNamed(Name);
    if (BeginSetAttribute(attribute, &Value)) {
      Field = Value;
      EndSetAttribute(attribute);
    }
  }

  // Duplicate-key check of a changing primary-key attribute.
  void AttributeChanging(TEntityAttribute* AAttribute, const void* AValue, TValueUpdaterClass AValueUpdater) override;
  // Follows a changed foreign key with the references, pushes a changed
  // referenced key into the collections' members, re-files a changed key.
  void AttributeChanged(TEntityAttribute* AAttribute) override;
  // 1 deleted: references drop their links (the parent side of a
  // one-to-one keeps its link); 3 cancelled: references follow the
  // restored attributes; 4 reloaded: loaded references follow the foreign
  // keys read again, writing and marking nothing; 5 a pending deletion
  // taken back: references follow the attributes, which kept their values
  // (a cancel's junction changes are not dropped). Following values put
  // back (3, 5, and 1 for a cancelled new entity or a row found gone)
  // marks no end modified: the links go back to what the rows hold.
  void StateChanged(uint8_t Kind) override;
  // Every reference and collection end made so far counts as unchanged.
  void LinksSettled() noexcept override;

  void Save(bool Cascade = false) { TEntity::Save(Cascade); }
  void Cancel(bool Cascade = false) { TEntity::Cancel(Cascade); }
  // Cascade changes nothing here: cascading applies when the deletion is
  // saved.
  void Delete(bool Cascade = false) {
    (void)Cascade;
    TEntity::Delete();
  }
  void DeleteAndSave(bool Cascade = false) { TEntity::DeleteAndSave(Cascade); }

 protected:
  virtual void BindMembers() = 0;
  // The attribute of the entity's meta type named Name.
  TMetaAttribute* AttributeNamed(const char16_t* Name) const;
  TEntityReferences* CreateReferences() override;
  TEntityEnumerables* CreateCollections() override;
};

// ------------------------------------------------------- link updaters

class TEntityLinkUpdater : public Sys::TInterfacedObject {
  SYS_CLASS(TEntityLinkUpdater, Sys::TInterfacedObject)
 public:
  TEntityLinkUpdater(Sys::TObject* AOwner, TMappedEntity* AEntity, TMetaLink* AMetaLink);
  TEntityLinkUpdater(const TEntityLinkUpdater&) = delete;
  TEntityLinkUpdater& operator=(const TEntityLinkUpdater&) = delete;

  Sys::TObject* Owner() const noexcept { return FOwner; }
  TMappedEntity* Entity() const noexcept { return FEntity; }
  TMetaLink* MetaLink() const noexcept { return FMetaLink; }
  TLoadState LoadState() const noexcept { return FLoadState; }
  void SetLoadState(TLoadState Value) noexcept { FLoadState = Value; }
  TUpdateState UpdateState() const noexcept { return FUpdateState; }
  void SetUpdateState(TUpdateState Value) noexcept { FUpdateState = Value; }
  bool IsModified() const noexcept { return FUpdateState == TUpdateState::usModified; }

  // For the life of a scope, the link changes Updater makes follow values
  // put back (an undo, a row found gone): neither Updater's end nor the
  // far ends it links or unlinks are marked modified by them, as a reload
  // marks none. Nil changes nothing.
  class TFollowing {
   public:
    explicit TFollowing(TEntityLinkUpdater* Updater) noexcept
        : FUpdater(Updater), FWas(Updater && Updater->FFollowing) {
      if (FUpdater) FUpdater->FFollowing = true;
    }
    ~TFollowing() {
      if (FUpdater) FUpdater->FFollowing = FWas;
    }
    TFollowing(const TFollowing&) = delete;
    TFollowing& operator=(const TFollowing&) = delete;

   private:
    TEntityLinkUpdater* FUpdater;
    bool FWas;
  };

  virtual void Link(TEntityLinkUpdater* Opposite) = 0;
  virtual void Unlink(TEntityLinkUpdater* Opposite) = 0;
  virtual void LinkModified(TEntityLinkUpdater* Opposite) = 0;
  virtual void UnlinkModified(TEntityLinkUpdater* Opposite) = 0;
  // The meta type at the far end.
  virtual TMetaType* GetMetaType();
  virtual void Save() {}

  // An attached link owner's end becomes modified (unless it follows values
  // put back); answers whether it is attached.
  bool SetModified();
  // The link owner's context; nil when it is detached.
  TDataContext* GetContext() const;

 protected:
  // Whether the owner's context and the far-end meta type allow caching.
  bool CachingApplies();
  // This end becomes modified by a link change with By (the far end, or
  // nil), unless either end follows values put back (TFollowing).
  void MarkModified(const TEntityLinkUpdater* By) noexcept {
    if (!FFollowing && !(By && By->FFollowing)) FUpdateState = TUpdateState::usModified;
  }

  Sys::TObject* FOwner;
  TMappedEntity* FEntity;
  TMetaLink* FMetaLink;
  TLoadState FLoadState = TLoadState::lsNone;
  TUpdateState FUpdateState = TUpdateState::usNone;
  bool FFollowing = false;
};

enum class TReferenceUpdateMode : uint8_t { rumByReference, rumByAttribute };

class TEntityReferenceUpdater : public TEntityLinkUpdater {
  SYS_CLASS(TEntityReferenceUpdater, TEntityLinkUpdater)
 public:
  using inherited::inherited;

  TMappedReference* Owner() const noexcept;
  TMetaReference* MetaReference() const noexcept;
  TEntityLinkUpdater* OppositeUpdater() const noexcept { return FOppositeUpdater; }
  bool InUpdate() const noexcept { return FInUpdate; }
  TReferenceUpdateMode UpdateMode() const noexcept { return FUpdateMode; }
  void SetUpdateMode(TReferenceUpdateMode Value) noexcept { FUpdateMode = Value; }

  void Link(TEntityLinkUpdater* Opposite) override;
  void Unlink(TEntityLinkUpdater* Opposite) override;
  void LinkModified(TEntityLinkUpdater* Opposite) override;
  void UnlinkModified(TEntityLinkUpdater* Opposite) override;
  virtual void SetOppositeUpdater(TEntityLinkUpdater* Updater) = 0;

  TMappedEntity* GetValue();
  void SetValue(TMappedEntity* Value);
  // Drops the link; the opposite end is marked modified.
  void Clear();
  // Drops the link without marking anything modified.
  void Unload();
  // Lazy loading of the far end.
  void Resolve();
  // Follows this entity's changed foreign-key attributes to a cached
  // entity, never reading the database.
  void UpdateFromAttributes();
  // The entity's values were read again from its row: a loaded link that
  // the foreign key no longer names lets go of its far end, and a loaded
  // collection of the entity the key names now takes this end in. Nothing
  // is written or marked modified; an end left unlinked resolves on its
  // next read.
  void UpdateFromReload();
  TMappedEntity* GetOppositeEntity() const noexcept;
  // The far entity among those the context holds, never reading the
  // database nor linking anything: the linked one, else the cached entity
  // that the foreign key names; nil when none (also for a key that names
  // no row anywhere).
  TMappedEntity* GetHeldEntity();

  // The updater at Entity's end of this link's association (made on
  // demand); nil for nil.
  TEntityLinkUpdater* FindOppositeUpdater(TMappedEntity* Entity);

 protected:
  // A key on the far-end attributes holding this end's values; the caller
  // frees it.
  TLinkKey* NewFarKey();
  // Clear (MarkOpposite) and Unload.
  void DropLink(bool MarkOpposite);
  // The cached far-end entity of a primary key, never reading the
  // database; nil when it is not cached.
  TMappedEntity* FindCachedTarget(TLinkKey* Key);

  TEntityLinkUpdater* FOppositeUpdater = nullptr;
  bool FInUpdate = false;
  TReferenceUpdateMode FUpdateMode = TReferenceUpdateMode::rumByReference;
};

// A reference to the parent of its association; its entity holds the
// foreign key.
class TEntityParentReferenceUpdater : public TEntityReferenceUpdater {
  SYS_CLASS(TEntityParentReferenceUpdater, TEntityReferenceUpdater)
 public:
  using inherited::inherited;
  void LinkModified(TEntityLinkUpdater* Opposite) override;
  void UnlinkModified(TEntityLinkUpdater* Opposite) override;
  void SetOppositeUpdater(TEntityLinkUpdater* Updater) override;

 private:
  // This entity's foreign-key attributes become null.
  void ClearForeignKey();
};

// The parent side of a one-to-one association: the child holds the foreign
// key, so a change goes through the child's parent reference.
class TEntityChildReferenceUpdater : public TEntityReferenceUpdater {
  SYS_CLASS(TEntityChildReferenceUpdater, TEntityReferenceUpdater)
 public:
  using inherited::inherited;
  void SetOppositeUpdater(TEntityLinkUpdater* Updater) override;
};

// The collection end of an association: the reference updaters of its
// members, in the members' key order, loaded lazily from the owner's
// context. Members join and leave through the link protocol that their
// references run.
class TEntityCollectionUpdater : public TEntityLinkUpdater,
                                 public virtual INotifiableCollection,
                                 public virtual ICollectionUpdater {
  SYS_CLASS(TEntityCollectionUpdater, TEntityLinkUpdater)
 public:
  using inherited::inherited;
  ~TEntityCollectionUpdater() override;

  TMetaCollection* MetaCollection() const noexcept;
  bool IsInitialized() const noexcept { return FInitialized; }

  void Link(TEntityLinkUpdater* Item) override;
  void Unlink(TEntityLinkUpdater* Item) override;
  void LinkModified(TEntityLinkUpdater* Item) override;
  void UnlinkModified(TEntityLinkUpdater* Item) override;

  // The list exists and the state is lsInit (ceLoaded).
  void Init();
  // Every member unlinks; the list goes and the state is lsNone (ceReset).
  void Reset() override;
  // ceClosed, then Reset.
  void Close();
  // Fills the list from the context: the members stored for the owner's
  // key plus the locally changed ones that match it; the ends that the
  // application moved stay where it put them. Reload is not used: a reload
  // is a Reset followed by Load.
  void Load(bool Reload = false) override;
  bool IsLoaded() override { return FLoadState == TLoadState::lsLoaded; }
  // Membership is written by the members' own saves.
  void Save() override {}
  // Load first when the list is not loaded or caching does not apply (a
  // detached owner's loaded list is used as it is).
  int GetCount() override;
  // The member entity at Index (a many-to-many collection answers the
  // entity at the junction's far end).
  TMappedEntity* GetItem(int Index) override;
  // The entity that item Index links in: the member, or the junction
  // entity of a many-to-many collection.
  TMappedEntity* GetLinkEntity(int Index);
  int IndexOf(TEntityLinkUpdater* Item) const;
  // Pushes the owner's key into every known member's foreign key.
  void Update();
  // A member end whose stored row now names this owner joins the list in
  // key order, or one whose row names another owner (or is gone) leaves
  // it, both ends linked or unlinked as they are: nothing is written or
  // marked modified (ceModified).
  void TakeIn(TEntityReferenceUpdater* Item);
  void LetGo(TEntityReferenceUpdater* Item);
  // Value joins the members through its reference: it leaves its previous
  // collection and its foreign key takes the owner's key. Add answers its
  // index in key order; Insert puts it at Index. A member already present
  // (for many-to-many: an entity at the far end of a listed junction) is
  // refused with nothing changed.
  int Add(Sys::TObject* Value) override;
  void Insert(int Index, Sys::TObject* Value) override;
  // The member's reference becomes nil (its foreign key null); a value
  // that is not a member changes nothing.
  void Remove(Sys::TObject* Value) override;
  void Delete(int Index) override;
  // The members of the owner's key that satisfy Filter, queried through
  // the owner's context ("The entity is not attached to a data context"
  // for a detached owner).
  Sys::Ref<ICollectionUpdater> GetFiltered(const Sys::Ref<ICompiledExpressionStatement>& Filter) override;
  // The deleted, unsaved members as a collection; nil for a detached
  // owner.
  Sys::Ref<Sys::IEnumerable<Sys::TObject>> GetDeleted() override;
  TMetaType* GetMetaType() override { return TEntityLinkUpdater::GetMetaType(); }
  TDataContext* GetContext() override { return TEntityLinkUpdater::GetContext(); }
  TCollectionNotifier* GetNotifier() override;
  // The context's deleted, unsaved entities of the owner's key; nil for a
  // detached owner (no context to ask).
  Sys::Ref<ICollectionUpdater> GetDeletedUpdater();
  // Many-to-many: after the owner was saved, the junctions whose ends are
  // both stored are inserted and the deleted ones removed; after its
  // changes were cancelled, the same junctions are cancelled.
  void SaveJunctions();
  void CancelJunctions();

 protected:
  bool IsManyToMany() const;

 private:
  void StoreJunctions(bool Save);
  void NotifyCollection(TCollectionEvent Event);
  // Registered with the entity context's notifier while the list exists:
  // a disconnect, the context's end or a model change closes the
  // collection.
  void ContextEvent(Sys::TObject* Sender, TContextEvent Event);
  // Registered with the entity notifier of the member type while the list
  // exists (not for many-to-many): a member whose stored insert or update
  // gives it the owner's key joins, one whose key moved away or that was
  // deleted leaves.
  void EntityEvent(Sys::TObject* Sender, TEntityEvent Event);
  void AddSorted(TEntityReferenceUpdater* Item);
  void RemoveItem(TEntityLinkUpdater* Item);
  void LoadIfNeeded();
  int AddAt(TMappedEntity* Value, int Position);
  // Many-to-many: the deleted, unsaved junction of the owner's key whose
  // far end is Value; nil when there is none.
  TMappedEntity* DeletedJunctionTo(TMappedEntity* Value);
  // The reference end of the members (the opposite link), which must be a
  // reference.
  TMetaReference* MemberReference() const;
  // The members' foreign-key attributes with the owner's key values; the
  // caller frees it.
  TLinkKey* NewMembersKey();

  std::vector<TEntityReferenceUpdater*> FItems;
  bool FInitialized = false;
  TCollectionNotifier* FNotifier = nullptr;
  TDataContext* FSubscribed = nullptr;
  TEntityEventSubscription FEntityEvents{TEntityEventProc(this, &TEntityCollectionUpdater::EntityEvent)};
};

// A many-to-many collection: its items are junction entities, which it
// presents by the entities at their far end. Adding a member makes a
// junction entity; deleting one deletes the junction.
class TEntityManyToManyCollectionUpdater : public TEntityCollectionUpdater {
  SYS_CLASS(TEntityManyToManyCollectionUpdater, TEntityCollectionUpdater)
 public:
  using inherited::inherited;
  // The entities at the far end.
  TMetaType* GetMetaType() override;
  TMappedEntity* GetItem(int Index) override;
};

namespace EntityContextMsg {
inline constexpr const char16_t* SInvalidReference = u"Invalid reference";
}  // namespace EntityContextMsg

// ---------------------------------------------- references, collections

class TMappedReference : public TEntityReference {
  SYS_CLASS(TMappedReference, TEntityReference)
 public:
  TMappedReference(TMappedEntity* AOwner, TMetaReference* AMetaReference);
  ~TMappedReference() override;

  TMappedEntity* Value() { return static_cast<TMappedEntity*>(GetValue()); }
  void SetValue(TMappedEntity* Value) { FUpdater->SetValue(Value); }
  TEntityReferenceUpdater* Updater() const noexcept { return FUpdater.Get(); }

  TEntity* GetValue() override;
  void SetValue(TEntity* Value) override;
  // The end's mark; a reference to a parent, whose change is stored through
  // its owner's foreign key alone, only while one of those attributes is
  // changed as well (an entity data set's cancel of an edit puts their
  // values and marks back, and the element may keep other changes).
  bool GetIsModified() override;
  TMetaReference* GetMetaReference() override;
  TEntity* GetHeldValue() override;

 private:
  Sys::Ref<TEntityReferenceUpdater> FUpdater;
};

class TMappedReferences : public TEntityReferences {
  SYS_CLASS(TMappedReferences, TEntityReferences)
 public:
  using inherited::inherited;

  TMappedReference* GetMappedReference(int Index);
  TMappedReference* Items(int Index) { return GetMappedReference(Index); }
  // The first reference whose meta reference's name is exactly Name.
  TMappedReference* Find(const Sys::String& Name);
  void InitReferenceData(TReferenceData& Data, TMetaReference* MetaReference);
  // Every reference made so far counts as unchanged (none is made here).
  void Settle() noexcept;

 protected:
  TEntityReference* InternalGetReference(int Index) override;
};

// What the collection object of one meta collection of an entity is,
// whatever its element class: it holds the collection's link updater (the
// association updater, made with the collection), and it is what the
// cache asks of a collection when the delete rules and cascades of its
// owner run: the members (loaded first) and the deleted, unsaved members of
// the owner's key.
class TMappedCollectionCore : public ICollectionMembersPort {
 public:
  TMappedCollectionCore(const TMappedCollectionCore&) = delete;
  TMappedCollectionCore& operator=(const TMappedCollectionCore&) = delete;

  TEntityCollectionUpdater* Updater() const noexcept { return FAssociation.Get(); }
  TMetaCollection* MetaCollection() const noexcept;

  // ICollectionMembersPort. DeletedCount lists the deleted members afresh;
  // DeletedMember reads that list.
  int MemberCount() override;
  TEntity* Member(int Index) override;
  int DeletedCount() override;
  TEntity* DeletedMember(int Index) override;

 protected:
  // Registers Self (the collection object) in the owner's collections at
  // the meta collection's index.
  TMappedCollectionCore(Sys::TInterfacedObject* Self, const Sys::Ref<TEntityCollectionUpdater>& AUpdater);
  virtual ~TMappedCollectionCore();
  // The association updater of a member of AOwner (which must have a meta
  // type): a many-to-many one or a one-to-many one.
  static Sys::Ref<TEntityCollectionUpdater> NewUpdater(TMappedEntity* AOwner, TMetaCollection* AMetaCollection);

 private:
  Sys::Ref<TEntityCollectionUpdater> FAssociation;
  Sys::Ref<ICollectionUpdater> FDeleted;
};

// The collection member of a mapped entity: an entity collection of T
// over the member's association updater. Adding, inserting, removing and
// deleting members keep both ends and the foreign keys (or the junction
// rows) consistent; Where gives the members of the owner's key that satisfy
// the filter, found anew through the owner's context.
template <class T>
class TMappedCollection : public TEntityCollection<T>, public TMappedCollectionCore {
  SYS_CLASS_META(TMappedCollection, TEntityCollection<T>, TMappedCollectionMeta)
 public:
  TMappedCollection(TMappedEntity* AOwner, TMetaCollection* AMetaCollection)
      : TMappedCollection(NewUpdater(AOwner, AMetaCollection)) {}

  using TMappedCollectionCore::Updater;

 private:
  explicit TMappedCollection(const Sys::Ref<TEntityCollectionUpdater>& AUpdater)
      : TEntityCollection<T>(Sys::Ref<ICollectionUpdater>(AUpdater)), TMappedCollectionCore(this, AUpdater) {}
};

template <class T>
TMappedCollection<T>* TCollectionData::GetCollection() {
  auto* typed = dynamic_cast<TMappedCollection<T>*>(GetCollection());
  if (!typed) Sys::RaiseInvalidCast();
  return typed;
}

extern template class TEntityCollection<TEntity>;
extern template class TMappedCollection<TEntity>;

class TMappedCollections : public TEntityEnumerables {
  SYS_CLASS(TMappedCollections, TEntityEnumerables)
 public:
  explicit TMappedCollections(TEntity* AOwner);

  // The collection at Index, made on first use with the class its record
  // names (a collection of TEntity without one).
  TMappedCollectionCore* GetMappedCollection(int Index);
  TMappedCollectionCore* Items(int Index) { return GetMappedCollection(Index); }
  // Binds a collection record; CollectionClass is the class of its
  // collection (TMappedCollection<T>::StaticMeta()).
  Sys::TClass InitCollectionData(TCollectionData& Data, TMetaCollection* MetaCollection,
                                 const TMappedCollectionMeta* CollectionClass);
  // Every collection made so far counts as unchanged (none is made here).
  void Settle() noexcept;

 protected:
  Sys::TInterfacedObject* InternalGetEnumerable(int Index) override;

 private:
  std::vector<TCollectionData*> FStorages;
};

// ------------------------------------------------------ entity context

namespace EntityContextMsg {
inline constexpr const char16_t* SNoMetaTypeForClass = u"TEntityContext.CreateEntity: can not find metatype for ";
inline constexpr const char16_t* SInconsistentMetaTypes =
    u"Inconsistent metatypes\r\n\r\n%s metatype:\r\n%s\r\nKey metatype:\r\n%s";
}  // namespace EntityContextMsg

// The data context of mapped entity classes: entity caches, meta types
// taken from the entities and their classes, and typed forms of the entity
// operations where the meta type is given as a mapped meta type, a meta
// type expression or an entity class. Every entity answered is checked to
// be a TMappedEntity (the invalid-cast error otherwise).
class TCustomEntityContext : public TDataContext {
  SYS_CLASS(TCustomEntityContext, TDataContext)
 public:
  using inherited::inherited;
  // The untyped forms (with their Reload arguments) stay reachable.
  using TDataContext::CreateAttachedEntity;
  using TDataContext::CreateEntity;
  using TDataContext::GetEntities;
  using TDataContext::GetEntity;

  // New entities, detached; with a key value or values in the key
  // attributes.
  TMappedEntity* CreateEntity(TMappedMetaType* MetaType);
  TMappedEntity* CreateEntity(const Sys::Ref<IMetaType>& MetaExpr);
  TMappedEntity* CreateEntity(Sys::TClass EntityClass);
  TMappedEntity* CreateEntity(TMappedMetaType* MetaType, const Sys::Variant& KeyValue);
  TMappedEntity* CreateEntity(const Sys::Ref<IMetaType>& MetaExpr, const Sys::Variant& KeyValue);
  TMappedEntity* CreateEntity(Sys::TClass EntityClass, const Sys::Variant& KeyValue);
  TMappedEntity* CreateEntity(TMappedMetaType* MetaType, std::span<const Sys::Variant> KeyValues);
  TMappedEntity* CreateEntity(const Sys::Ref<IMetaType>& MetaExpr, std::span<const Sys::Variant> KeyValues);
  TMappedEntity* CreateEntity(Sys::TClass EntityClass, std::span<const Sys::Variant> KeyValues);
  TMappedEntity* CreateEntity(TPrimaryKey* Key);
  // The same, attached to this context.
  TMappedEntity* CreateAttachedEntity(TMappedMetaType* MetaType);
  TMappedEntity* CreateAttachedEntity(const Sys::Ref<IMetaType>& MetaExpr);
  TMappedEntity* CreateAttachedEntity(Sys::TClass EntityClass);
  TMappedEntity* CreateAttachedEntity(TMappedMetaType* MetaType, const Sys::Variant& KeyValue);
  TMappedEntity* CreateAttachedEntity(const Sys::Ref<IMetaType>& MetaExpr, const Sys::Variant& KeyValue);
  TMappedEntity* CreateAttachedEntity(Sys::TClass EntityClass, const Sys::Variant& KeyValue);
  TMappedEntity* CreateAttachedEntity(TMappedMetaType* MetaType, std::span<const Sys::Variant> KeyValues);
  TMappedEntity* CreateAttachedEntity(const Sys::Ref<IMetaType>& MetaExpr, std::span<const Sys::Variant> KeyValues);
  TMappedEntity* CreateAttachedEntity(Sys::TClass EntityClass, std::span<const Sys::Variant> KeyValues);
  TMappedEntity* CreateAttachedEntity(TPrimaryKey* Key);

  // One entity or nil, from the cache first, then the database (never
  // reloading).
  TMappedEntity* GetEntity(TCustomKey* Key, bool Reload = false);
  TMappedEntity* GetEntity(TMappedMetaType* MetaType, const Sys::Variant& KeyValue);
  TMappedEntity* GetEntity(const Sys::Ref<IMetaType>& MetaExpr, const Sys::Variant& KeyValue);
  TMappedEntity* GetEntity(Sys::TClass EntityClass, const Sys::Variant& KeyValue);
  TMappedEntity* GetEntity(TMappedMetaType* MetaType, std::span<const Sys::Variant> KeyValues);
  TMappedEntity* GetEntity(const Sys::Ref<IMetaType>& MetaExpr, std::span<const Sys::Variant> KeyValues);
  TMappedEntity* GetEntity(Sys::TClass EntityClass, std::span<const Sys::Variant> KeyValues);
  TMappedEntity* GetEntity(TMappedMetaType* MetaType, const TExpression& Condition);
  TMappedEntity* GetEntity(const Sys::Ref<IMetaType>& MetaExpr, const TExpression& Condition);
  TMappedEntity* GetEntity(Sys::TClass EntityClass, const TExpression& Condition);
  // The condition text is parsed against the meta type.
  TMappedEntity* GetEntity(TMappedMetaType* MetaType, const Sys::String& Condition);
  TMappedEntity* GetEntity(const Sys::Ref<IMetaType>& MetaExpr, const Sys::String& Condition);
  TMappedEntity* GetEntity(Sys::TClass EntityClass, const Sys::String& Condition);
  // The query's result meta type; the answer is only checked to be an
  // entity.
  TEntity* GetEntity(const ILinqBase& LinqExpression);

  // Lazily loaded collections.
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(TMappedMetaType* MetaType);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(const Sys::Ref<IMetaType>& MetaExpr);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(Sys::TClass EntityClass);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(TMappedMetaType* MetaType, const TExpression& Condition);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(const Sys::Ref<IMetaType>& MetaExpr,
                                                        const TExpression& Condition);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(Sys::TClass EntityClass, const TExpression& Condition);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(TMappedMetaType* MetaType, const Sys::String& Condition);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(const Sys::Ref<IMetaType>& MetaExpr,
                                                        const Sys::String& Condition);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(Sys::TClass EntityClass, const Sys::String& Condition);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(const ILinqQueryable& Query);

  // Per entity. Delete only marks the entity deleted: Cascade applies
  // when the deletion is saved (DeleteAndSave, Save).
  bool IsAttached(TMappedEntity* Entity) { return TDataContext::IsAttached(Entity); }
  void Attach(TMappedEntity* Entity) { TDataContext::Attach(Entity); }
  void Save(TMappedEntity* Entity, bool Cascade = false) { SaveEntity(Entity, Cascade); }
  void Cancel(TMappedEntity* Entity, bool Cascade = false) { CancelEntity(Entity, Cascade); }
  void Delete(TMappedEntity* Entity, bool Cascade = false) {
    (void)Cascade;
    TDataContext::Delete(Entity);
  }
  void DeleteAndSave(TMappedEntity* Entity, bool Cascade = false) { TDataContext::DeleteAndSave(Entity, Cascade); }
  void Reload(TMappedEntity* Entity) { TDataContext::Reload(Entity); }

  // The generic forms: the meta type of the entity class T (as the class
  // forms find it), then the untyped operation. Single entities come back
  // as T, collections as entity collections of T.
  template <class T>
  T* CreateEntity() {
    return Checked<T>(CreateEntity(T::StaticClass()));
  }
  template <class T>
  T* CreateAttachedEntity() {
    return Checked<T>(CreateAttachedEntity(T::StaticClass()));
  }
  // The key must be built for T's very meta type (not a base or derived
  // one): "Inconsistent metatypes" otherwise, with an empty name when T has
  // no meta type; nothing is read then.
  template <class T>
  T* GetEntity(TCustomKey* Key) {
    return Checked<T>(GetEntityOfClass(T::StaticClass(), Key));
  }
  template <class T>
  T* GetEntity(const Sys::Variant& KeyValue) {
    return Checked<T>(GetEntity(T::StaticClass(), KeyValue));
  }
  template <class T>
  T* GetEntity(const TExpression& Condition) {
    return Checked<T>(GetEntity(T::StaticClass(), Condition));
  }
  template <class T>
  T* GetEntity(const Sys::String& Condition) {
    return Checked<T>(GetEntity(T::StaticClass(), Condition));
  }
  template <class T>
  T* GetEntity(const char16_t* Condition) {
    return GetEntity<T>(Sys::String(Condition));
  }
  template <class T>
  T* GetEntity(const ILinqBase& Query) {
    return Checked<T>(GetEntityOfClass(T::StaticClass(), Query));
  }
  // Every entity of T's meta type.
  template <class T>
  Sys::Ref<IEntityEnumerable<T>> GetEntities() {
    return GetEntities<T>(TExpression());
  }
  template <class T>
  Sys::Ref<IEntityEnumerable<T>> GetEntities(const TExpression& Condition) {
    return AsEntities<T>(TDataContext::GetEntities<T>(MetaTypeOf(T::StaticClass()), Condition));
  }
  template <class T>
  Sys::Ref<IEntityEnumerable<T>> GetEntities(const Sys::String& Condition) {
    TMappedMetaType* type = MetaTypeOf(T::StaticClass());
    return AsEntities<T>(TDataContext::GetEntities<T>(type, ParseCondition(type, Condition)));
  }
  template <class T>
  Sys::Ref<IEntityEnumerable<T>> GetEntities(const char16_t* Condition) {
    return GetEntities<T>(Sys::String(Condition));
  }
  // The entities of the key's own meta type whose key attributes equal the
  // key's values.
  template <class T>
  Sys::Ref<IEntityEnumerable<T>> GetEntities(TEntityKey* Key) {
    return AsEntities<T>(TDataContext::GetEntities<T>(Key));
  }

  // An entity collection over the updater (TEntityCollection<TEntity>).
  Sys::Ref<IObjectEnumerable<Sys::TObject>> CreateCollection(const Sys::Ref<ICollectionUpdater>& Updater) override;

  TMetaType* GetEntityMetaType(Sys::TObject* Entity) override;
  TMetaType* GetClassMetaType(Sys::TClass EntityClass) override;
  TCachedItem* ToCachedItem(Sys::TObject* Entity) override;
  void KeyToEntity(TPrimaryKey* Key, Sys::TObject* Entity) override;

 protected:
  TCacheManager* CreateCacheManager() override;
  // The typed collection builders stay reachable beside the override.
  using TDataContext::CreateCollection;

 private:
  // The meta type behind an expression or a class (a mapped one).
  TMappedMetaType* MetaTypeOf(const Sys::Ref<IMetaType>& MetaExpr);
  TMappedMetaType* MetaTypeOf(Sys::TClass EntityClass);
  // Nil stays nil; another class than TMappedEntity fails the cast.
  static TMappedEntity* AsMapped(Sys::TObject* Entity);
  template <class T>
  static T* Checked(TMappedEntity* Entity) {
    if (Entity && !Entity->InheritsFrom(T::StaticClass())) Sys::RaiseInvalidCast();
    return static_cast<T*>(Entity);
  }
  // The key's meta type must be EntityClass's.
  TMappedEntity* GetEntityOfClass(Sys::TClass EntityClass, TCustomKey* Key);
  // The single entity of the query, as EntityClass's meta type.
  TMappedEntity* GetEntityOfClass(Sys::TClass EntityClass, const ILinqBase& Query);
  // The entity view of a typed collection (the interface-cast error for a
  // collection of a class that is no entity class).
  template <class T>
  static Sys::Ref<IEntityEnumerable<T>> AsEntities(const Sys::Ref<IObjectEnumerable<T>>& Collection) {
    return Collection.template As<IEntityEnumerable<T>>();
  }
};

// The unit's start-up hands the meta-entity manager the type identities of
// TCollectionData and TReferenceData, by which it knows the member records
// of entity classes; its shut-down takes them back.
void InitEntityContextUnit();
void FinalEntityContextUnit() noexcept;

}  // namespace Ferrin
