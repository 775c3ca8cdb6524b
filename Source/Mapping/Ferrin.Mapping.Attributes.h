// Mapping by attributes: the attribute classes that application classes and
// their members carry in their RTTI registration ([Table], [Model], [Key],
// [Column], [Generator], [Reference], [Collection], [Association],
// [Inheritance]), and the small mapping records that the model builder of
// Ferrin.MetaEntity keeps for every mapped member. The caches, the mapped
// entities and the object loader move values between objects and entities
// through these records.
//
// An attribute object is made by the RTTI registry when a member's
// attributes are first read, so a constructor that refuses its arguments
// ([Generator] with a type that does not fit) raises at the reader, that is
// in the builder, whose start-up wraps it.
#pragma once

#include <cstdint>

#include "Ferrin.MetaData.h"
#include "Sys.Rtti.h"

namespace Sys {
class TRttiMember;
}

namespace Ferrin {

class TMetaEntity;

namespace MappingMsg {
inline constexpr const char16_t* SInvalidGeneratorType = u"Invalid generator type in the [Generator] attribute";
inline constexpr const char16_t* SSequenceNameRequired =
    u"A sequence name has to be specified for a generator of type gtSequence or gtSequenceHiLo";
inline constexpr const char16_t* SDiscriminatorNotSpecified =
    u"Discriminator member for a TablePerHierarchy inheritance is not specified";
}  // namespace MappingMsg

enum class TColumnAttributeOption : uint8_t { CanBeNull, ReadOnly };
using TColumnAttributeOptions = Sys::TSet<TColumnAttributeOption>;
enum class TAssociationLoadType : uint8_t { ltImmediate, ltDeferred };
enum class TEntityMappingType : uint8_t { mtLayout, mtAuto };

// ------------------------------------------------------------ attributes

// Base of the mapping attributes; the builder considers only these.
class TCustomMetaEntityAttribute : public Sys::TCustomAttribute {
  SYS_CLASS(TCustomMetaEntityAttribute, Sys::TCustomAttribute)
};

// Class level: the mapped table; an empty name lets the builder derive it.
class TableAttribute : public TCustomMetaEntityAttribute {
  SYS_CLASS(TableAttribute, TCustomMetaEntityAttribute)
 public:
  static constexpr uint8_t AttributeTargets = Sys::atType;
  TableAttribute() = default;
  explicit TableAttribute(const Sys::String& TableName) : FTableName(TableName) {}
  const Sys::String& Name() const noexcept { return FTableName; }
  void SetName(const Sys::String& Value) { FTableName = Value; }

 private:
  Sys::String FTableName;
};

// Class level: the model the class belongs to.
class ModelAttribute : public TCustomMetaEntityAttribute {
  SYS_CLASS(ModelAttribute, TCustomMetaEntityAttribute)
 public:
  static constexpr uint8_t AttributeTargets = Sys::atType;
  ModelAttribute() = default;
  explicit ModelAttribute(const Sys::String& ModelName) : FModelName(ModelName) {}
  const Sys::String& Name() const noexcept { return FModelName; }

 private:
  Sys::String FModelName;
};

// Class level: the key members' field names, separated by "," or ";".
class KeyAttribute : public TCustomMetaEntityAttribute {
  SYS_CLASS(KeyAttribute, TCustomMetaEntityAttribute)
 public:
  static constexpr uint8_t AttributeTargets = Sys::atType;
  explicit KeyAttribute(const Sys::String& MemberNames) : FMemberNames(MemberNames) {}
  const Sys::String& MemberNames() const noexcept { return FMemberNames; }

 private:
  Sys::String FMemberNames;
};

// Member level: maps a field or property to a column. Arguments not given
// are unset (NotGiven) or empty, etScalar and asNever.
class ColumnAttribute : public TCustomMetaEntityAttribute {
  SYS_CLASS(ColumnAttribute, TCustomMetaEntityAttribute)
 public:
  static constexpr uint8_t AttributeTargets = Sys::atField | Sys::atProperty;
  explicit ColumnAttribute(TColumnAttributeOptions Options);
  ColumnAttribute(const Sys::String& ColumnName, TColumnAttributeOptions Options, TAutoSync AutoSync);
  ColumnAttribute(const Sys::String& ColumnName, const Sys::String& DefaultValue,
                  TDefaultExpressionType DefaultValueType, TColumnAttributeOptions Options, TAutoSync AutoSync);
  ColumnAttribute(const Sys::String& ColumnName, int32_t Length, TColumnAttributeOptions Options, TAutoSync AutoSync);
  ColumnAttribute(const Sys::String& ColumnName, int32_t Length, const Sys::String& DefaultValue,
                  TDefaultExpressionType DefaultValueType, TColumnAttributeOptions Options, TAutoSync AutoSync);
  ColumnAttribute(const Sys::String& ColumnName, int32_t Precision, int32_t Scale, TColumnAttributeOptions Options,
                  TAutoSync AutoSync);
  ColumnAttribute(const Sys::String& ColumnName, int32_t Precision, int32_t Scale, const Sys::String& DefaultValue,
                  TDefaultExpressionType DefaultValueType, TColumnAttributeOptions Options, TAutoSync AutoSync);

  const Sys::String& ColumnName() const noexcept { return FColumnName; }
  void SetColumnName(const Sys::String& Value) { FColumnName = Value; }
  const Sys::String& DefaultValue() const noexcept { return FDefaultValue; }
  TDefaultExpressionType DefaultValueType() const noexcept { return FDefaultValueType; }
  bool CanBeNull() const noexcept { return FCanBeNull; }
  bool ReadOnly() const noexcept { return FReadOnly; }
  int32_t Length() const noexcept { return FLength; }
  int32_t Precision() const noexcept { return FPrecision; }
  int32_t Scale() const noexcept { return FScale; }
  TAutoSync AutoSync() const noexcept { return FAutoSync; }

 private:
  void SetOptions(TColumnAttributeOptions Options) noexcept;

  Sys::String FColumnName;
  Sys::String FDefaultValue;
  TDefaultExpressionType FDefaultValueType = TDefaultExpressionType::etScalar;
  bool FCanBeNull = false;
  bool FReadOnly = false;
  int32_t FLength = NotGiven;
  int32_t FPrecision = NotGiven;
  int32_t FScale = NotGiven;
  TAutoSync FAutoSync = TAutoSync::asNever;
};

// Member level: a key generator for the member's column. A type that does
// not fit the constructor raises "Invalid generator type in the [Generator]
// attribute".
class GeneratorAttribute : public TCustomMetaEntityAttribute {
  SYS_CLASS(GeneratorAttribute, TCustomMetaEntityAttribute)
 public:
  static constexpr uint8_t AttributeTargets = Sys::atField | Sys::atProperty;
  // A custom generator.
  explicit GeneratorAttribute(TGeneratorFires GeneratorFires);
  // gtIdentity, gtTable, gtGuid or gtCustom only.
  GeneratorAttribute(TGeneratorType GeneratorType, TGeneratorFires GeneratorFires);
  GeneratorAttribute(const Sys::String& SequenceName, TGeneratorFires GeneratorFires);
  GeneratorAttribute(const Sys::String& SequenceName, int64_t MaxLo, TGeneratorFires GeneratorFires);
  GeneratorAttribute(const Sys::String& Table, const Sys::String& Column, const Sys::String& KeyField,
                     const Sys::String& KeyFieldValue, int64_t MaxLo, TGeneratorFires GeneratorFires);
  // gtSequence only.
  GeneratorAttribute(TGeneratorType GeneratorType, const Sys::String& SequenceName, TGeneratorFires GeneratorFires);
  // gtSequenceHiLo only.
  GeneratorAttribute(TGeneratorType GeneratorType, const Sys::String& SequenceName, int64_t MaxLo,
                     TGeneratorFires GeneratorFires);
  // gtTableHiLo only.
  GeneratorAttribute(TGeneratorType GeneratorType, const Sys::String& Table, const Sys::String& Column,
                     const Sys::String& KeyField, const Sys::String& KeyFieldValue, int64_t MaxLo,
                     TGeneratorFires GeneratorFires);

  TGeneratorType GeneratorType() const noexcept { return FGeneratorType; }
  const Sys::String& SequenceName() const noexcept { return FSequenceName; }
  const Sys::String& Table() const noexcept { return FTable; }
  const Sys::String& Column() const noexcept { return FColumn; }
  const Sys::String& KeyField() const noexcept { return FKeyField; }
  const Sys::String& KeyFieldValue() const noexcept { return FKeyFieldValue; }
  int64_t MaxLo() const noexcept { return FMaxLo; }
  TGeneratorFires GeneratorFires() const noexcept { return FGeneratorFires; }

 private:
  GeneratorAttribute(TGeneratorType GeneratorType, TGeneratorFires GeneratorFires, bool Accepted);

  TGeneratorType FGeneratorType;
  Sys::String FSequenceName;
  Sys::String FTable;
  Sys::String FColumn;
  Sys::String FKeyField;
  Sys::String FKeyFieldValue;
  int64_t FMaxLo = 0;
  TGeneratorFires FGeneratorFires;
};

// Member level: one end of an association with the class and member of the
// other end. Key member lists are separated by "," or ";"; an empty list
// stands for the class's key members. The member's type (reference or
// collection record) decides which end it is.
class AssociationAttribute : public TCustomMetaEntityAttribute {
  SYS_CLASS(AssociationAttribute, TCustomMetaEntityAttribute)
 public:
  static constexpr uint8_t AttributeTargets = Sys::atField;
  AssociationAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName,
                       const Sys::String& KeyMemberNames, const Sys::String& OppositeKeyMemberNames);
  AssociationAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName,
                       const Sys::String& KeyMemberNames, const Sys::String& OppositeKeyMemberNames,
                       TAssociationLoadType LoadType);
  AssociationAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName,
                       const Sys::String& KeyMemberNames, const Sys::String& OppositeKeyMemberNames,
                       TSaveRule SaveRule, TDeleteRule DeleteRule);
  AssociationAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName,
                       const Sys::String& KeyMemberNames, const Sys::String& OppositeKeyMemberNames,
                       TSaveRule SaveRule, TDeleteRule DeleteRule, TAssociationLoadType LoadType);

  const Sys::String& OppositeClassName() const noexcept { return FOppositeClassName; }
  const Sys::String& OppositeMemberName() const noexcept { return FOppositeMemberName; }
  const Sys::String& KeyMemberNames() const noexcept { return FKeyMemberNames; }
  const Sys::String& OppositeKeyMemberNames() const noexcept { return FOppositeKeyMemberNames; }
  TSaveRule SaveRule() const noexcept { return FSaveRule; }
  TDeleteRule DeleteRule() const noexcept { return FDeleteRule; }
  TAssociationLoadType LoadType() const noexcept { return FLoadType; }

 protected:
  Sys::String FOppositeClassName;
  Sys::String FOppositeMemberName;
  Sys::String FKeyMemberNames;
  Sys::String FOppositeKeyMemberNames;
  TSaveRule FSaveRule = TSaveRule::srNone;
  TDeleteRule FDeleteRule = TDeleteRule::drNone;
  TAssociationLoadType FLoadType = TAssociationLoadType::ltDeferred;
};

// On a field of a reference record type.
class ReferenceAttribute : public AssociationAttribute {
  SYS_CLASS(ReferenceAttribute, AssociationAttribute)
 public:
  using AssociationAttribute::AssociationAttribute;
};

// On a field of a collection record type. Its own constructors leave this
// side's key member names empty (the class's key).
class CollectionAttribute : public AssociationAttribute {
  SYS_CLASS(CollectionAttribute, AssociationAttribute)
 public:
  using AssociationAttribute::AssociationAttribute;
  CollectionAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName);
  CollectionAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName,
                      TAssociationLoadType LoadType);
  CollectionAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName,
                      TSaveRule SaveRule, TDeleteRule DeleteRule);
  CollectionAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName,
                      TSaveRule SaveRule, TDeleteRule DeleteRule, TAssociationLoadType LoadType);
  CollectionAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName,
                      const Sys::String& OppositeKeyMemberNames);
  CollectionAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName,
                      const Sys::String& OppositeKeyMemberNames, TAssociationLoadType LoadType);
  CollectionAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName,
                      const Sys::String& OppositeKeyMemberNames, TSaveRule SaveRule, TDeleteRule DeleteRule);
  CollectionAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName,
                      const Sys::String& OppositeKeyMemberNames, TSaveRule SaveRule, TDeleteRule DeleteRule,
                      TAssociationLoadType LoadType);
};

// On a collection field, after its [Collection]: the junction class of a
// many-to-many association with a collection at the other end too. The
// names are the junction class, its reference member that points at this
// side, its members that hold this side's key and those that hold the
// other side's key.
class LinkClassAttribute : public AssociationAttribute {
  SYS_CLASS(LinkClassAttribute, AssociationAttribute)
 public:
  LinkClassAttribute(const Sys::String& LinkClassName, const Sys::String& LinkMemberName,
                     const Sys::String& LinkKeyMemberNames, const Sys::String& OppositeLinkKeyMemberNames)
      : AssociationAttribute(LinkClassName, LinkMemberName, LinkKeyMemberNames, OppositeLinkKeyMemberNames) {}
};

// Class level: the class's place in an inheritance. Table per type names
// the member that links the class's table to its base's; table per
// hierarchy names the discriminator member and this class's value.
class InheritanceAttribute : public TCustomMetaEntityAttribute {
  SYS_CLASS(InheritanceAttribute, TCustomMetaEntityAttribute)
 public:
  static constexpr uint8_t AttributeTargets = Sys::atType;
  InheritanceAttribute(TInheritanceKind Kind, const Sys::String& LinkMemberName)
      : FKind(Kind), FLinkMemberName(LinkMemberName) {}
  InheritanceAttribute(TInheritanceKind Kind, const Sys::String& DiscriminatorMemberName,
                       const Sys::String& DiscriminatorValue)
      : FKind(Kind), FDiscriminatorMemberName(DiscriminatorMemberName), FDiscriminatorValue(DiscriminatorValue),
        FHasDiscriminator(true) {}

  TInheritanceKind Kind() const noexcept { return FKind; }
  const Sys::String& LinkMemberName() const noexcept { return FLinkMemberName; }
  const Sys::String& DiscriminatorMemberName() const noexcept { return FDiscriminatorMemberName; }
  const Sys::String& DiscriminatorValue() const noexcept { return FDiscriminatorValue; }
  bool HasDiscriminator() const noexcept { return FHasDiscriminator; }

 private:
  TInheritanceKind FKind;
  Sys::String FLinkMemberName;
  Sys::String FDiscriminatorMemberName;
  Sys::String FDiscriminatorValue;
  bool FHasDiscriminator = false;
};

// ------------------------------------------------------------ mapping records

// What the builder keeps for one mapped member: the meta object made for it
// and its RTTI member.
class TCustomMetaEntityAttributeProperties : public Sys::TObject {
  SYS_CLASS(TCustomMetaEntityAttributeProperties, Sys::TObject)
 public:
  const Sys::TRttiMember* RttiMember() const noexcept { return FRttiMember; }
  void SetRttiMember(const Sys::TRttiMember* Value) noexcept { FRttiMember = Value; }

 protected:
  // The attribute of a key or column member, the association of a
  // reference or collection member.
  TMetaData* FMetaDataMember = nullptr;
  const Sys::TRttiMember* FRttiMember = nullptr;
};

// One per key member; filled when the member's column is mapped.
class TKeyProperties : public TCustomMetaEntityAttributeProperties {
  SYS_CLASS(TKeyProperties, TCustomMetaEntityAttributeProperties)
 public:
  TMetaAttribute* MetaAttribute() const;
  void SetMetaAttribute(TMetaAttribute* Value) noexcept { FMetaDataMember = Value; }
};

class TColumnProperties : public TCustomMetaEntityAttributeProperties {
  SYS_CLASS(TColumnProperties, TCustomMetaEntityAttributeProperties)
  friend class TCustomMetaEntityManager;

 public:
  TColumnProperties(TMetaAttribute* MetaAttribute, const Sys::TRttiMember* RttiMember, bool IsScalar, bool IsNullable,
                    bool IsCollection, bool IsReference, bool CanBeNull, bool ReadOnly, int32_t Length,
                    int32_t Precision, int32_t Scale, const Sys::String& DefaultValue, TAutoSync AutoSync);

  bool IsScalar() const noexcept { return FIsScalar; }
  bool IsNullable() const noexcept { return FIsNullable; }
  bool IsCollection() const noexcept { return FIsCollection; }
  bool IsReference() const noexcept { return FIsReference; }
  bool CanBeNull() const noexcept { return FCanBeNull; }
  bool ReadOnly() const noexcept { return FReadOnly; }
  int32_t Length() const noexcept { return FLength; }
  int32_t Precision() const noexcept { return FPrecision; }
  int32_t Scale() const noexcept { return FScale; }
  const Sys::String& DefaultValue() const noexcept { return FDefaultValue; }
  TAutoSync AutoSync() const noexcept { return FAutoSync; }
  Sys::PTypeInfo PropertyTypeInfo() const noexcept { return FTypeInfo; }
  void SetPropertyTypeInfo(Sys::PTypeInfo Value) noexcept { FTypeInfo = Value; }
  // Nil for a [Column] on a reference or collection member.
  TMetaAttribute* MetaAttribute() const;
  int32_t InheritanceDepth() const noexcept { return FInheritanceDepth; }

 private:
  bool FIsScalar;
  bool FIsNullable;
  bool FIsCollection;
  bool FIsReference;
  bool FCanBeNull;
  bool FReadOnly;
  int32_t FLength;
  int32_t FPrecision;
  int32_t FScale;
  Sys::String FDefaultValue;
  Sys::PTypeInfo FTypeInfo = nullptr;
  TAutoSync FAutoSync;

 protected:
  int32_t FInheritanceDepth = 0;
};

class TGeneratorProperties : public TCustomMetaEntityAttributeProperties {
  SYS_CLASS(TGeneratorProperties, TCustomMetaEntityAttributeProperties)
 public:
  // A sequence generator without a sequence name raises "A sequence name has
  // to be specified ...".
  TGeneratorProperties(TGeneratorType GeneratorType, const Sys::String& SequenceName, const Sys::String& Table,
                       const Sys::String& Column, const Sys::String& KeyField, const Sys::String& KeyFieldValue,
                       int64_t MaxLo, TGeneratorFires GeneratorFires);

  TGeneratorType GeneratorType() const noexcept { return FGeneratorType; }
  TGeneratorFires GeneratorFires() const noexcept { return FGeneratorFires; }
  int64_t MaxLo() const noexcept { return FMaxLo; }
  const Sys::String& SequenceName() const noexcept { return FSequenceName; }
  const Sys::String& Table() const noexcept { return FTable; }
  const Sys::String& Column() const noexcept { return FColumn; }
  const Sys::String& KeyFieldName() const noexcept { return FKeyFieldName; }
  const Sys::String& KeyFieldValue() const noexcept { return FKeyFieldValue; }

 private:
  TGeneratorType FGeneratorType;
  TGeneratorFires FGeneratorFires;
  int64_t FMaxLo;
  Sys::String FSequenceName;
  Sys::String FTable;
  Sys::String FColumn;
  Sys::String FKeyFieldName;
  Sys::String FKeyFieldValue;
};

// One end of an association as the builder pairs it (Ferrin.MetaEntity).
class TAssociationProperties : public TCustomMetaEntityAttributeProperties {
  SYS_CLASS(TAssociationProperties, TCustomMetaEntityAttributeProperties)
  friend class TCustomMetaEntityManager;

 public:
  TAssociationProperties(const Sys::TRttiMember* Member, TMetaEntity* MetaEntity, bool IsReference, bool IsCollection,
                         const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName,
                         const Sys::String& KeyMemberNames, const Sys::String& OppositeKeyMemberNames,
                         TSaveRule SaveRule, TDeleteRule DeleteRule, TAssociationLoadType LoadType);

  TMetaEntity* MetaEntity() const noexcept { return FMetaEntity; }
  const Sys::String& OppositeClassName() const noexcept { return FOppositeClassName; }
  const Sys::String& OppositeMemberName() const noexcept { return FOppositeMemberName; }
  const Sys::String& KeyMemberNames() const noexcept { return FKeyMemberNames; }
  const Sys::String& OppositeKeyMemberNames() const noexcept { return FOppositeKeyMemberNames; }
  const Sys::String& LinkClassName() const noexcept { return FLinkClassName; }
  const Sys::String& LinkMemberName() const noexcept { return FLinkMemberName; }
  const Sys::String& LinkKeyMemberNames() const noexcept { return FLinkKeyMemberNames; }
  const Sys::String& OppositeLinkKeyMemberNames() const noexcept { return FOppositeLinkKeyMemberNames; }
  TSaveRule SaveRule() const noexcept { return FSaveRule; }
  TDeleteRule DeleteRule() const noexcept { return FDeleteRule; }
  TAssociationLoadType LoadType() const noexcept { return FLoadType; }
  bool IsCollection() const noexcept { return FIsCollection; }
  bool IsReference() const noexcept { return FIsReference; }
  TAssociationProperties* OppositeAssociation() const noexcept { return FOppositeAssociation; }
  void SetOppositeAssociation(TAssociationProperties* Value) noexcept { FOppositeAssociation = Value; }
  TMetaEntity* LinkMetaEntity() const noexcept { return FLinkMetaEntity; }
  bool Initialized() const noexcept { return FInitialized; }
  TMetaAssociation* MetaAssociation() const;
  void SetMetaAssociation(TMetaAssociation* Value) noexcept { FMetaDataMember = Value; }

 private:
  TMetaEntity* FMetaEntity;
  Sys::String FOppositeClassName;
  Sys::String FOppositeMemberName;
  Sys::String FKeyMemberNames;
  Sys::String FOppositeKeyMemberNames;
  Sys::String FLinkClassName;
  Sys::String FLinkMemberName;
  Sys::String FLinkKeyMemberNames;
  Sys::String FOppositeLinkKeyMemberNames;
  TSaveRule FSaveRule;
  TDeleteRule FDeleteRule;
  TAssociationLoadType FLoadType;
  bool FIsCollection;
  bool FIsReference;
  TAssociationProperties* FOppositeAssociation = nullptr;
  TMetaEntity* FLinkMetaEntity = nullptr;
  bool FInitialized = false;
};

class TReferenceProperties : public TAssociationProperties {
  SYS_CLASS(TReferenceProperties, TAssociationProperties)
 public:
  TReferenceProperties(const Sys::TRttiMember* Member, TMetaEntity* MetaEntity, const Sys::String& OppositeClassName,
                       const Sys::String& OppositeMemberName, const Sys::String& KeyMemberNames,
                       const Sys::String& OppositeKeyMemberNames, TSaveRule SaveRule, TDeleteRule DeleteRule,
                       TAssociationLoadType LoadType)
      : TAssociationProperties(Member, MetaEntity, true, false, OppositeClassName, OppositeMemberName, KeyMemberNames,
                               OppositeKeyMemberNames, SaveRule, DeleteRule, LoadType) {}
};

class TCollectionProperties : public TAssociationProperties {
  SYS_CLASS(TCollectionProperties, TAssociationProperties)
 public:
  TCollectionProperties(const Sys::TRttiMember* Member, TMetaEntity* MetaEntity, const Sys::String& OppositeClassName,
                        const Sys::String& OppositeMemberName, const Sys::String& KeyMemberNames,
                        const Sys::String& OppositeKeyMemberNames, TSaveRule SaveRule, TDeleteRule DeleteRule,
                        TAssociationLoadType LoadType)
      : TAssociationProperties(Member, MetaEntity, false, true, OppositeClassName, OppositeMemberName, KeyMemberNames,
                               OppositeKeyMemberNames, SaveRule, DeleteRule, LoadType) {}
};

class TInheritanceProperties : public Sys::TObject {
  SYS_CLASS(TInheritanceProperties, Sys::TObject)
 public:
  // Table per hierarchy requires the discriminator member ("Discriminator
  // member for a TablePerHierarchy inheritance is not specified").
  TInheritanceProperties(TInheritanceKind AInheritanceKind, const Sys::String& ADiscriminatorMemberName,
                         const Sys::String& ADiscriminatorValue);
  TInheritanceProperties(TInheritanceKind AInheritanceKind, const Sys::String& ALinkMemberName);

  TInheritanceKind InheritanceKind() const noexcept { return FInheritanceKind; }
  const Sys::String& DiscriminatorMember() const noexcept { return FDiscriminatorMemberName; }
  const Sys::String& DiscriminatorValue() const noexcept { return FDiscriminatorValue; }
  const Sys::String& BaseMemberName() const noexcept { return FBaseMemberName; }
  const Sys::String& LinkMemberName() const noexcept { return FLinkMemberName; }

  TInheritanceKind FInheritanceKind;
  Sys::String FDiscriminatorMemberName;
  Sys::String FLinkMemberName;
  Sys::String FBaseMemberName;
  Sys::String FDiscriminatorValue;
};

}  // namespace Ferrin
