// The attribute-mapped side of the metadata model. At start-up two
// meta-entity managers scan every class registered with the RTTI registry:
// one takes the entity classes (descendants of TEntity), the other the plain
// object classes. For each class that carries a [Table] attribute a manager
// builds one TMetaEntity: the model, table, mapped meta type, attributes,
// key and generators, with a mapping record (Ferrin.Mapping.Attributes) for
// every mapped member (first pass, Ferrin.MetaEntity.Builder.cpp). A second
// pass pairs the [Reference] and [Collection] members of the classes and
// creates the associations (Ferrin.MetaEntity.Associations.cpp).
//
// Application classes register their RTTI in the application phase of the
// start-up, before the "Ferrin.MetaEntity" unit runs the scan.
#pragma once

#include <utility>
#include <vector>

#include "Ferrin.Mapping.Attributes.h"
#include "Sys.Rtti.h"

namespace Ferrin {

class TStrKeyDictionary;
class TDictionary;
class TCustomMetaEntityManager;

namespace MetaEntityMsg {
inline constexpr const char16_t* SIndexOutOfRange = u"Index is out of range: %d";
inline constexpr const char16_t* SInitializationError = u"Initialization error\r\n\r\n%s";
inline constexpr const char16_t* SNoModel = u"The %s class declaration does not contain a [Model] attribute";
inline constexpr const char16_t* SNoBaseClass = u"Can not find RTTI information for %s base class: %s";
inline constexpr const char16_t* SKeyWithoutColumn =
    u"The [Key] attribute for %s.%s does not have a corresponding Column attribute";
inline constexpr const char16_t* SGeneratorWithoutColumn =
    u"The [Generator] attribute for %s.%s does not have a corresponding [Column] attribute";
inline constexpr const char16_t* SGeneratorNotAllowed = u"%s.%s can not contain a [Generator] attribute";
inline constexpr const char16_t* SUnknownGeneratorType = u"Unknown generator type for %s.%s";
inline constexpr const char16_t* SNoKey = u"The %s class declaration does not contain a [Key] attribute";
inline constexpr const char16_t* SDuplicateKeyMember = u"Duplicate %s.%s field in the %s [Key] attribute";
inline constexpr const char16_t* SDuplicateGenerator = u"Duplicate [Generator] attribute for the %s.%s field";
inline constexpr const char16_t* SReferenceOnlyOnReference =
    u"The [Reference] attribute in the %s class declaration can be defined only for a field of type Reference<T>";
inline constexpr const char16_t* SCollectionOnlyOnCollection =
    u"The [Collection] attribute in the %s class declaration can be defined only for a field of type "
    u"Collection<T>";
inline constexpr const char16_t* SLinkClassAfterCollection =
    u"The [LinkClass] attribute in the %s class declaration can be defined only after a [Collection] attribute";
inline constexpr const char16_t* SDuplicateAssociation = u"Duplicate association attribute for the %s.%s field";
inline constexpr const char16_t* SDuplicateColumn = u"Duplicate column name \"%s\" in %s [Column] attributes";
inline constexpr const char16_t* SDuplicateInheritance = u"Duplicate [Inheritance] attribute in the %s class declaration";
// Association resolution.
inline constexpr const char16_t* SJoinFieldNotFound = u"Can not find the %s.%s field for the reference";
inline constexpr const char16_t* SOppositeClassNotFound = u"The %s class for the %s - %s reference is not found";
inline constexpr const char16_t* SNoLeftMembers = u"No left side member names defined in the %s - %s reference";
inline constexpr const char16_t* SNoRightMembers = u"No right side member names defined in the %s - %s reference";
inline constexpr const char16_t* SMemberCountDiffers = u"Different opposite members number in the %s - %s reference";
inline constexpr const char16_t* SOppositeFieldNotFound = u"Can not find the %s.%s field for the %s - %s reference";
inline constexpr const char16_t* SScalarOpposite =
    u"The %s - %s association cannot be created using the %s.%s scalar field";
inline constexpr const char16_t* SCollectionToCollection =
    u"The %s - %s association cannot be created between two collections";
}  // namespace MetaEntityMsg

// What a manager built for one mapped class.
class TMetaEntity : public Sys::TObject {
  SYS_CLASS(TMetaEntity, Sys::TObject)
  friend class TCustomMetaEntityManager;

 public:
  TMetaEntity(TCustomMetaEntityManager* AManager, const Sys::TRttiType* ARttiType);
  // Frees the mapping records and the inheritance record.
  ~TMetaEntity() override;

  TCustomMetaEntityManager* MetaEntityManager() const noexcept { return FManager; }
  const Sys::TRttiType* RttiType() const noexcept { return FRttiType; }
  Sys::TClass EntityClass() const noexcept;
  TMappedMetaType* MetaType() const noexcept { return FMetaType; }
  // Upper-cased key field name -> TKeyProperties, in key order.
  TStrKeyDictionary* KeyMembers() const noexcept { return FKeyMembers; }
  // Field name -> TGeneratorProperties.
  TStrKeyDictionary* Generators() const noexcept { return FGenerators; }
  // Column name -> TColumnProperties.
  TStrKeyDictionary* Columns() const noexcept { return FColumnsByName; }
  // Member name -> the same TColumnProperties.
  TStrKeyDictionary* ColumnsByMember() const noexcept { return FColumnsByMember; }
  // Member name -> TReferenceProperties / TCollectionProperties.
  TStrKeyDictionary* References() const noexcept { return FReferences; }
  TStrKeyDictionary* Collections() const noexcept { return FCollections; }
  // Meta attribute -> TColumnProperties.
  TDictionary* ColumnsByMetaAttribute() const noexcept { return FColumnsByAttribute; }
  TInheritanceProperties* Inheritance() const noexcept { return FInheritance; }
  TMetaEntity* BaseEntity() const noexcept { return FBaseEntity; }

  // Typed lookups; nil when absent.
  TColumnProperties* FindColumn(const Sys::String& ColumnName) const;
  TColumnProperties* FindColumnByMember(const Sys::String& MemberName) const;
  TColumnProperties* FindColumn(const TMetaAttribute* Attribute) const;
  TReferenceProperties* FindReference(const Sys::String& MemberName) const;
  TCollectionProperties* FindCollection(const Sys::String& MemberName) const;
  TKeyProperties* FindKeyMember(const Sys::String& UpperName) const;

 private:
  TCustomMetaEntityManager* FManager;
  const Sys::TRttiType* FRttiType;
  TMappedMetaType* FMetaType = nullptr;
  TStrKeyDictionary* FKeyMembers;
  TStrKeyDictionary* FGenerators;
  TStrKeyDictionary* FColumnsByName;
  TStrKeyDictionary* FColumnsByMember;
  TStrKeyDictionary* FReferences;
  TStrKeyDictionary* FCollections;
  TDictionary* FColumnsByAttribute;
  TInheritanceProperties* FInheritance = nullptr;
  TMetaEntity* FBaseEntity = nullptr;
};

// The common part of the two managers: the scan, the builder and the
// association resolution.
class TCustomMetaEntityManager : public Sys::TObject {
  SYS_CLASS(TCustomMetaEntityManager, Sys::TObject)
 public:
  explicit TCustomMetaEntityManager(TEntityMappingType AEntityMappingType);
  ~TCustomMetaEntityManager() override;

  // Forgets what was built, scans the registered classes (first pass), then
  // pairs the associations (second pass).
  void Init();
  // The lookups and ReplaceMetaEntity hold the manager's lock, a leaf: a
  // running application reads the records from any thread while a mapped
  // type may move one. The records stay until Init runs again or the unit
  // shuts down.
  int MetaEntitiesCount() const;
  // In registration order; "Index is out of range: %d" outside.
  TMetaEntity* GetMetaEntity(int Index) const;
  TMetaEntity* MetaEntity(int Index) const { return GetMetaEntity(Index); }
  // Registered for exactly that class; nil when none.
  TMetaEntity* GetMetaEntity(Sys::TClass MetaEntityClass) const;
  // Registered under that class name (case-sensitive); nil when none.
  TMetaEntity* FindMetaEntity(const Sys::String& ClassName) const;
  // Re-registers FromClass's meta entity under ToClass; the name lookup is
  // left as it is. False when FromClass has none.
  bool ReplaceMetaEntity(Sys::TClass FromClass, Sys::TClass ToClass);

  // The current model while a class is built; setting a name finds the
  // model or creates it (nil for an empty name).
  Sys::String ModelName() const;
  void SetModelName(const Sys::String& Value);
  const Sys::TRttiContext& RttiContext() const noexcept { return FRttiContext; }
  TEntityMappingType EntityMappingType() const noexcept { return FEntityMappingType; }

  virtual bool AcceptsClass(const Sys::TRttiType* RttiType) const = 0;
  virtual bool IsCollectionType(const Sys::TRttiType* RttiType) const = 0;
  virtual bool IsReferenceType(const Sys::TRttiType* RttiType) const = 0;
  // The name without a leading capital "F" when longer than one character.
  virtual Sys::String GetMemberName(const Sys::TRttiMember* RttiMember) const;
  virtual Sys::String GetMemberName(const Sys::String& AName) const;

  // A new object of the meta type's class made by its parameterless
  // constructor, then InitObject.
  static Sys::TObject* CreateObject(TMappedMetaType* AMetaType, Sys::TObject* AContext);
  // Applies constant defaults and wires the reference and collection
  // records of a plain object to the object, its mapping record, the
  // context and the meta link.
  static void InitObject(Sys::TObject* Obj, TMappedMetaType* AMetaType, Sys::TObject* AContext);
  // The link of AMetaType that a member's mapping record stands for: the
  // link of its association among the type's references or collections;
  // where several are (the two references of a junction), the one named
  // after the member. Nil when none.
  static TMetaLink* FindRecordLink(TMappedMetaType* AMetaType, const TAssociationProperties* Record);
  // The mapping record of AEntity's member for Link; nil when none.
  static TAssociationProperties* FindLinkRecord(TMetaEntity* AEntity, const TMetaLink* Link);

 protected:
  // First pass (Ferrin.MetaEntity.Builder.cpp).
  TMetaEntity* BuildMetaEntity(const Sys::TRttiType* RttiType);
  void AddKeyMembers(TMetaEntity* Entity, const KeyAttribute* Attribute);
  void AddKeyMember(TMetaEntity* Entity, const Sys::String& Name);
  void MapMember(TMetaEntity* Entity, const Sys::TRttiMember* RttiMember);
  void MapColumn(TMetaEntity* Entity, const Sys::TRttiMember* RttiMember, const Sys::TRttiType* MemberType,
                 bool IsReference, bool IsCollection, const ColumnAttribute* Attribute, Sys::String ColumnName);
  void CreateGenerators(TMetaEntity* Entity);

  // Second pass (Ferrin.MetaEntity.Associations.cpp).
  void ResolveAssociations();
  void ResolveInheritance(TMetaEntity* Entity);
  void ResolveAssociation(TMetaEntity* E, TAssociationProperties* P);
  // A collection facing a collection through a junction class (both
  // records carry [LinkClass]).
  void ResolveManyToMany(TMetaEntity* E, TAssociationProperties* P, TMetaEntity* E2, TAssociationProperties* Opposite,
                         const TMetaAttributeArray& L1, const TMetaAttributeArray& L2);
  TMetaAttributeArray CollectJoinAttributes(TMetaEntity* Entity, const Sys::String& MemberNames) const;
  TMetaAttributeArray JoinAttributes(TMetaEntity* Entity, const Sys::String& MemberNames) const;
  void CountInheritanceDepth(TMetaEntity* Entity, TColumnProperties* Column) const;

 private:
  void Clear() noexcept;

  TMetaModel* FModel = nullptr;
  // Class -> meta entity (owned), in registration order.
  std::vector<std::pair<Sys::TClass, TMetaEntity*>> FMetaEntities;
  TStrKeyDictionary* FStrMetaEntities;
  mutable Sys::TCriticalSection FLock;
  Sys::TRttiContext FRttiContext;
  TEntityMappingType FEntityMappingType;
};

// Entity classes: descendants of TEntity with TReferenceData and
// TCollectionData member records (the entity context's, whose type
// identities SetEntityMemberRecords gives).
class TEntityMetaEntityManager : public TCustomMetaEntityManager {
  SYS_CLASS(TEntityMetaEntityManager, TCustomMetaEntityManager)
 public:
  using TCustomMetaEntityManager::TCustomMetaEntityManager;
  bool AcceptsClass(const Sys::TRttiType* RttiType) const override;
  bool IsCollectionType(const Sys::TRttiType* RttiType) const override;
  bool IsReferenceType(const Sys::TRttiType* RttiType) const override;
};

// Plain object classes: any other class, with member records named
// "Reference<...>" and "Collection<...>".
class TObjectMetaEntityManager : public TCustomMetaEntityManager {
  SYS_CLASS(TObjectMetaEntityManager, TCustomMetaEntityManager)
 public:
  using TCustomMetaEntityManager::TCustomMetaEntityManager;
  bool AcceptsClass(const Sys::TRttiType* RttiType) const override;
  bool IsCollectionType(const Sys::TRttiType* RttiType) const override;
  bool IsReferenceType(const Sys::TRttiType* RttiType) const override;
};

namespace Detail::MetaEntity {
// The parts of a member list separated by "," or ";", blanks removed, empty
// parts dropped.
std::vector<Sys::String> SplitMemberNames(const Sys::String& Names);
}  // namespace Detail::MetaEntity

// Naming rules.
// The class name without a leading capital "T".
Sys::String GetTypeName(Sys::TClass AClass);
// The class name upper-cased, without a leading "T" when longer than one
// character.
Sys::String GetDefaultTableName(Sys::TClass AClass);
// The member name upper-cased, without a leading "F" when longer than one
// character.
Sys::String GetDefaultColumnName(const Sys::String& MemberName);
Sys::String GetKeyName(const TMetaType* MetaType);
Sys::String GetGeneratorName(const TMetaAttribute* MetaAttribute);

// The type identities of the entity classes' collection and reference
// member records, which the entity context defines above this unit: set by
// that unit's start-up (before the scan of the registered classes), nil
// again at its shut-down. Until set, no member is taken for a record.
void SetEntityMemberRecords(Sys::PTypeInfo Collection, Sys::PTypeInfo Reference) noexcept;

// The process-wide managers; nil outside start-up and shut-down.
TEntityMetaEntityManager* EntityMetaEntityManager() noexcept;
TObjectMetaEntityManager* ObjectMetaEntityManager() noexcept;

// Unit start-up: builds the type-identity table and the nullable type map,
// then creates both managers and runs their Init; a failure there raises
// "Initialization error" with the cause. A second call does nothing more.
void InitMetaEntityUnit();
// Unit shut-down: frees the managers, then the type-identity table.
void FinalizeMetaEntityUnit() noexcept;

}  // namespace Ferrin
