// The member records of plain objects: Reference<T> holds one associated
// object, Collection<T> the objects of a one-to-many or many-to-many
// association. A plain object class declares them as fields and maps them
// with [Reference] and [Collection]; the meta-entity manager wires each one
// ("FOwner", "FAssociation", "FContext", "FMetaLink") when the object is
// created by, attached to or loaded into an object context. From then on a
// record loads its target lazily from the context, keeps the owner's
// foreign-key members equal to the referenced object's key, and tells the
// member at the far end of every change, so both ends of an association
// agree.
//
// Each record is a thin template over a non-template core that holds all
// state and behaviour: the cache and the context call the core's methods
// by name through the RTTI registry ("GetValue", "SetValue", "Notify",
// "FieldChanged", "Reloaded", "SaveCascade", "SaveManyToMany",
// "CancelManyToMany", "Release"), and the
// registry finds them on the core whatever the element class.
//
// TManyToManyCollectionUpdater is the collection updater behind a
// many-to-many collection: its list holds junction objects and it presents
// the objects at their far end.
#pragma once

#include <cstdint>

#include "Ferrin.Context.Collections.h"
#include "Ferrin.Collections.h"
#include "Ferrin.Types.h"
#include "Sys.Object.h"
#include "Sys.TypeInfo.h"

namespace Ferrin {

class TAssociationProperties;
class TCustomKey;
class TDataContext;
class TLinkKey;
class TMetaCollection;
class TMetaEntity;
class TMetaLink;

namespace ObjectMembersMsg {
inline constexpr const char16_t* SDuplicatesNotAllowed = u"Duplicates are not allowed";
inline constexpr const char16_t* SIndexOutOfRange = u"Index is out of range";
inline constexpr const char16_t* SReferenceOwner = u"Reference<T>.GetValue: the reference owner is not initialized";
inline constexpr const char16_t* SNoCollection =
    u"The collection has no members to change: its owner is not in an object context or its owner's key is not set";
inline constexpr const char* SAssertSource = "Ferrin.ObjectContext";
}  // namespace ObjectMembersMsg

// The life marker of a record: any use makes it live; the object cache
// releases it before it lets go of the owner.
inline constexpr uint32_t MemberLive = 0xAAAAAAAAu;
inline constexpr uint32_t MemberReleased = 0x55555555u;

// What both records start with, filled by the meta-entity manager. (Not a
// registered record of its own: each core registers these fields, so the
// core lies at the start of every typed record.)
struct TObjectMemberRecord {
  TObjectMemberRecord() = default;
  TObjectMemberRecord(const TObjectMemberRecord&) = default;
  TObjectMemberRecord& operator=(const TObjectMemberRecord&) = default;
  virtual ~TObjectMemberRecord() = default;

  Sys::TObject* FOwner = nullptr;
  TAssociationProperties* FAssociation = nullptr;
  Sys::TObject* FContext = nullptr;
  TMetaLink* FMetaLink = nullptr;

  // Whether the manager wired the record to an owner in a context.
  bool Wired() const noexcept;
  TDataContext* Context() const;
  bool IsManyToMany() const;
  // A link key over the opposite link of the record's meta link, filled
  // from the owner's members (the caller frees it).
  TLinkKey* NewOwnerKey() const;
  // Invokes "Notify" (Value, Operation) on Target's member at the far end
  // of this record's association.
  void NotifyFarMember(Sys::TObject* Target, Sys::TObject* Value, int32_t Operation) const;
};

// The core of Reference<T>.
struct TReferenceRecord : TObjectMemberRecord {
  SYS_RECORD(TReferenceRecord)

  // Loads the target when not loaded. The owner must be set.
  Sys::TObject* GetValue();
  // Loads, then points at Value: the foreign-key members follow and the
  // far members of the old and the new target hear of it. Before the
  // record is wired it only stores Value.
  void SetValue(Sys::TObject* Value);
  // From the far end: 0 drops the target, 1 points at Value. Ignored once
  // released.
  void Notify(Sys::TObject* Value, int32_t Operation);
  // The owner's members changed: with LinkFieldChanged a loaded reference
  // looks its target up again from the foreign-key members. The owner's
  // cached item becomes modified.
  void FieldChanged(bool LinkFieldChanged);
  // The owner's members were read again from its row: a loaded reference
  // whose foreign-key members name another target moves to it, and the far
  // members of the old and the new target hear of it. Nothing is written or
  // marked modified; a target that no longer exists leaves the reference
  // unloaded, to be looked up on its next read.
  void Reloaded();
  // Points at nothing and forgets that it was loaded.
  void Clear();
  // The owner is going: the record drops its target without telling the
  // far end (which may be going too) and ignores notifications from then
  // on.
  void Release();

  TLoadState FLoadState = TLoadState::lsNone;
  Sys::TObject* FValue = nullptr;
  bool FInSetValue = false;
  uint32_t FFlag = 0;

 protected:
  // The class of the referenced objects (nil: not checked).
  virtual Sys::TClass TargetClass() const { return nullptr; }

 private:
  void Load();
  // The target of the owner's current foreign-key members, nil for none.
  Sys::TObject* LookUp();
  void Assign(Sys::TObject* Value, bool NotifyTarget);
  // Writes the key's values into the object's members when they differ,
  // and marks the object's cached item modified.
  void WriteKey(TCustomKey* Key, TMetaEntity* Entity, Sys::TObject* Object);
};

// The core of Collection<T>.
struct TCollectionRecord : TObjectMemberRecord {
  SYS_RECORD(TCollectionRecord)

  // From the far end, only while live: 0 removes Value, 1 adds it when
  // missing.
  void Notify(Sys::TObject* Value, int32_t Operation);
  // Saves the members after a save of the owner with cascade: the delete
  // rule of MetaCollection's association for a deleted owner, otherwise
  // each deleted member, then every member.
  void SaveCascade(TMetaCollection* MetaCollection);
  // Stores the junction changes of a many-to-many collection.
  void SaveManyToMany();
  void CancelManyToMany() {}
  // Deletes every member, last first.
  void DeleteCascade();
  // Drops the loaded members; the next use loads again.
  void Clear();
  void Release();

  int GetCount();
  int Count() { return GetCount(); }
  // "Index is out of range" above the last member. A one-to-many member
  // read here points back at the owner.
  Sys::TObject* GetItem(int Index);
  bool Contains(Sys::TObject* Value);
  // "Duplicates are not allowed" for a member already present.
  void Add(Sys::TObject* Value);
  void Insert(int Index, Sys::TObject* Value);
  void Remove(Sys::TObject* Value);
  void Delete(int Index);

  TLoadState FLoadState = TLoadState::lsNone;
  // The loaded collection and its updater; nil before loading and while the
  // owner's link key is null.
  Sys::Ref<IObjectCollection<Sys::TObject>> FValue;
  Sys::Ref<ICollectionUpdater> FUpdater;
  uint32_t FFlag = 0;

 private:
  void Load(bool Force);
  int IndexOf(Sys::TObject* Value);
  // The members as they are now (loaded first).
  std::vector<Sys::TObject*> Snapshot();
  // The collection to change; "no members to change" without one.
  ICollectionUpdater* CheckUpdater();
  void AddOrInsert(int Index, Sys::TObject* Value);
};

template <class T>
struct Reference : TReferenceRecord {
  using RttiSelf = Reference;
  using RttiBase = TReferenceRecord;
  static Sys::String RttiName() { return u"Reference<" + T::StaticClass()->ClassName() + u">"; }

  T* GetValue() { return static_cast<T*>(TReferenceRecord::GetValue()); }
  void SetValue(T* Value) { TReferenceRecord::SetValue(Value); }

 protected:
  Sys::TClass TargetClass() const override { return T::StaticClass(); }
};

template <class T>
struct Collection : TCollectionRecord {
  using RttiSelf = Collection;
  using RttiBase = TCollectionRecord;
  static Sys::String RttiName() { return u"Collection<" + T::StaticClass()->ClassName() + u">"; }

  T* GetItem(int Index) { return static_cast<T*>(TCollectionRecord::GetItem(Index)); }
  T* Items(int Index) { return GetItem(Index); }
  bool Contains(T* Value) { return TCollectionRecord::Contains(Value); }
  void Add(T* Value) { TCollectionRecord::Add(Value); }
  void Insert(int Index, T* Value) { TCollectionRecord::Insert(Index, Value); }
  void Remove(T* Value) { TCollectionRecord::Remove(Value); }
};

// The updater of a many-to-many collection member. Its list holds the
// junction objects whose link to the owner equals its key; each item read
// is the junction's far-end object. Adding makes a new junction in the
// context; saving stores the junctions whose ends are stored and deletes
// those whose far end was deleted.
class TManyToManyCollectionUpdater : public TKeyCollectionUpdater {
  SYS_CLASS(TManyToManyCollectionUpdater, TKeyCollectionUpdater)
 public:
  // The updater owns AKey from then on.
  TManyToManyCollectionUpdater(Sys::TObject* AOwner, TMetaLink* AMetaLink, TDataContext* AContext, TCustomKey* AKey);

  // The far-end object of the junction at Index.
  Sys::TObject* GetItem(int Index) override;
  // The type of the far-end objects.
  TMetaType* GetMetaType() override;
  TMetaCollection* GetMetaCollection() const;
  void Save() override;
  // A far-end object gets a new junction, or the deleted, unsaved junction
  // to it comes back (a new one would have the deleted one's key); a
  // junction (as the context's events hand them in) joins the list as it
  // is.
  int Add(Sys::TObject* Entity) override;
  void Insert(int Index, Sys::TObject* Entity) override;

  // The junction at Index of the list, and the index of the junction whose
  // far end is Value (-1 for none).
  Sys::TObject* Junction(int Index);
  int IndexOfJunction(Sys::TObject* Junction);
  int IndexOfFarEnd(Sys::TObject* Value);

 private:
  bool IsJunction(Sys::TObject* Entity) const;
  // A new junction pointing at the owner and at Entity, not attached yet.
  Sys::TObject* NewJunction(Sys::TObject* Entity);
  // Attaches a listed new junction and shows it to Entity's collection.
  void AttachJunction(Sys::TObject* Junction, Sys::TObject* Entity);
  // The deleted, unsaved junction of the owner's key whose far end is
  // Entity; nil when there is none.
  Sys::TObject* DeletedJunctionTo(Sys::TObject* Entity);
  // Cancels the deletion of Junction, which joins the list; answers its
  // index there.
  int Revive(Sys::TObject* Junction);

  Sys::TObject* FOwner;
  TMetaLink* FMetaLink;
};

// Registers the records' cores with the RTTI registry (unit start-up).
void InitObjectContextMembersUnit();

}  // namespace Ferrin
