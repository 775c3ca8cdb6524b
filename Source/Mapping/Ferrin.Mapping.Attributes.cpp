// The mapping attribute classes and the member mapping records: their
// constructors, defaults and checks.
#include "Ferrin.Mapping.Attributes.h"

#include "Ferrin.Errors.h"

namespace Ferrin::Detail::MappingAttributes {

// The member slot as T; EInvalidCast when it holds another kind of object.
template <class T>
T* Checked(TMetaData* Member) {
  // dynamic_cast yields nil for a nil Member as well as for an object of another class, so a nil
  // passed here would end in the same error. The callers therefore test their slot first and
  // return nil for an empty one.
  auto* r = dynamic_cast<T*>(Member);
  if (!r) Sys::RaiseInvalidCast();
  return r;
}

}  // namespace Ferrin::Detail::MappingAttributes

namespace Ferrin {

// ------------------------------------------------------------ ColumnAttribute

void ColumnAttribute::SetOptions(TColumnAttributeOptions Options) noexcept {
  // Both flags are overwritten from the set, so an option left out becomes false, not unchanged: a
  // set holding just ReadOnly gives FCanBeNull false and FReadOnly true. The column constructors
  // call this in their bodies, which keeps the mapping from set to flags in one place.
  FCanBeNull = Options.Contains(TColumnAttributeOption::CanBeNull);
  FReadOnly = Options.Contains(TColumnAttributeOption::ReadOnly);
}

// Leaves the column name empty; the length, precision and scale keep the NotGiven of their
// declarations, so a reader can tell "not stated" from a stated number.
ColumnAttribute::ColumnAttribute(TColumnAttributeOptions Options) { SetOptions(Options); }

// Fields missing from the initializer list keep the defaults of their declarations: here an empty
// default value of type etScalar, and NotGiven for the three sizes.
ColumnAttribute::ColumnAttribute(const Sys::String& ColumnName, TColumnAttributeOptions Options, TAutoSync AutoSync)
    : FColumnName(ColumnName), FAutoSync(AutoSync) {
  SetOptions(Options);
}

// Shares its argument count with the precision and scale form; the type of the second argument, a
// string here and a number there, selects the overload. The sizes stay NotGiven.
ColumnAttribute::ColumnAttribute(const Sys::String& ColumnName, const Sys::String& DefaultValue,
                                 TDefaultExpressionType DefaultValueType, TColumnAttributeOptions Options,
                                 TAutoSync AutoSync)
    : FColumnName(ColumnName), FDefaultValue(DefaultValue), FDefaultValueType(DefaultValueType), FAutoSync(AutoSync) {
  SetOptions(Options);
}

// A single number after the name is a length, while two numbers are a precision and a scale. With
// 50 as the number, FLength is 50 and FPrecision and FScale stay NotGiven.
ColumnAttribute::ColumnAttribute(const Sys::String& ColumnName, int32_t Length, TColumnAttributeOptions Options,
                                 TAutoSync AutoSync)
    : FColumnName(ColumnName), FLength(Length), FAutoSync(AutoSync) {
  SetOptions(Options);
}

// The length form with a default value added. DefaultValue is stored as text together with its
// type and is not checked against Length.
ColumnAttribute::ColumnAttribute(const Sys::String& ColumnName, int32_t Length, const Sys::String& DefaultValue,
                                 TDefaultExpressionType DefaultValueType, TColumnAttributeOptions Options,
                                 TAutoSync AutoSync)
    : FColumnName(ColumnName),
      FDefaultValue(DefaultValue),
      FDefaultValueType(DefaultValueType),
      FLength(Length),
      FAutoSync(AutoSync) {
  SetOptions(Options);
}

// With the numbers 10 and 2, FPrecision becomes 10, FScale 2 and FLength stays NotGiven. Both are
// int32_t, so the compiler does not notice when a caller swaps them.
ColumnAttribute::ColumnAttribute(const Sys::String& ColumnName, int32_t Precision, int32_t Scale,
                                 TColumnAttributeOptions Options, TAutoSync AutoSync)
    : FColumnName(ColumnName), FPrecision(Precision), FScale(Scale), FAutoSync(AutoSync) {
  SetOptions(Options);
}

// The initializers follow the order in which the header declares the fields, which is the order
// C++ runs them in whatever is written here; keep the two in step when a field is added.
ColumnAttribute::ColumnAttribute(const Sys::String& ColumnName, int32_t Precision, int32_t Scale,
                                 const Sys::String& DefaultValue, TDefaultExpressionType DefaultValueType,
                                 TColumnAttributeOptions Options, TAutoSync AutoSync)
    : FColumnName(ColumnName),
      FDefaultValue(DefaultValue),
      FDefaultValueType(DefaultValueType),
      FPrecision(Precision),
      FScale(Scale),
      FAutoSync(AutoSync) {
  SetOptions(Options);
}

// ------------------------------------------------------------ GeneratorAttribute

GeneratorAttribute::GeneratorAttribute(TGeneratorType GeneratorType, TGeneratorFires GeneratorFires, bool Accepted)
    : FGeneratorType(GeneratorType), FGeneratorFires(GeneratorFires) {
  // The public constructors all end up here, directly or through another one, with Accepted worked
  // out from the type they were given. The throw happens inside the delegated constructor, so the
  // body of the calling constructor does not run and no name is stored for a refused type.
  if (!Accepted) throw EMetaEntityException(nullptr, MappingMsg::SInvalidGeneratorType);
}

// Passes true because the type is fixed here and needs no test.
GeneratorAttribute::GeneratorAttribute(TGeneratorFires GeneratorFires)
    : GeneratorAttribute(TGeneratorType::gtCustom, GeneratorFires, true) {}

// Accepts the types that can do without further arguments. gtSequence, gtSequenceHiLo and
// gtTableHiLo are refused, since this form has no place for their names; they have constructors of
// their own below. A new generator type is refused here until it is added to this test.
GeneratorAttribute::GeneratorAttribute(TGeneratorType GeneratorType, TGeneratorFires GeneratorFires)
    : GeneratorAttribute(GeneratorType, GeneratorFires,
                         GeneratorType == TGeneratorType::gtIdentity || GeneratorType == TGeneratorType::gtTable ||
                             GeneratorType == TGeneratorType::gtGuid || GeneratorType == TGeneratorType::gtCustom) {}

// Supplies the type itself, so the type test in the constructor it delegates to holds. An empty
// SequenceName is not refused at this point; TGeneratorProperties raises for it when the record is
// made.
GeneratorAttribute::GeneratorAttribute(const Sys::String& SequenceName, TGeneratorFires GeneratorFires)
    : GeneratorAttribute(TGeneratorType::gtSequence, SequenceName, GeneratorFires) {}

GeneratorAttribute::GeneratorAttribute(const Sys::String& SequenceName, int64_t MaxLo, TGeneratorFires GeneratorFires)
    : GeneratorAttribute(TGeneratorType::gtSequenceHiLo, SequenceName, MaxLo, GeneratorFires) {}

// Four strings in a row: table, column, key field, key field value. The order matters, because
// swapped arguments still compile.
GeneratorAttribute::GeneratorAttribute(const Sys::String& Table, const Sys::String& Column,
                                       const Sys::String& KeyField, const Sys::String& KeyFieldValue, int64_t MaxLo,
                                       TGeneratorFires GeneratorFires)
    : GeneratorAttribute(TGeneratorType::gtTableHiLo, Table, Column, KeyField, KeyFieldValue, MaxLo, GeneratorFires) {}

// FMaxLo keeps its 0 in this form. The type is tested in the delegated constructor, before the
// name is assigned.
GeneratorAttribute::GeneratorAttribute(TGeneratorType GeneratorType, const Sys::String& SequenceName,
                                       TGeneratorFires GeneratorFires)
    : GeneratorAttribute(GeneratorType, GeneratorFires, GeneratorType == TGeneratorType::gtSequence) {
  // Assigned in the body because a constructor that delegates may not initialize members in its
  // list; the other generator and association constructors that delegate do the same.
  FSequenceName = SequenceName;
}

// Differs from the plain sequence form by MaxLo, and the accepted type differs with it: gtSequence
// together with a MaxLo raises, as does gtSequenceHiLo without one.
GeneratorAttribute::GeneratorAttribute(TGeneratorType GeneratorType, const Sys::String& SequenceName, int64_t MaxLo,
                                       TGeneratorFires GeneratorFires)
    : GeneratorAttribute(GeneratorType, GeneratorFires, GeneratorType == TGeneratorType::gtSequenceHiLo) {
  FSequenceName = SequenceName;
  FMaxLo = MaxLo;
}

// Checks the type alone; the names and MaxLo are stored as given, empty or zero included.
// FSequenceName stays empty.
GeneratorAttribute::GeneratorAttribute(TGeneratorType GeneratorType, const Sys::String& Table,
                                       const Sys::String& Column, const Sys::String& KeyField,
                                       const Sys::String& KeyFieldValue, int64_t MaxLo,
                                       TGeneratorFires GeneratorFires)
    : GeneratorAttribute(GeneratorType, GeneratorFires, GeneratorType == TGeneratorType::gtTableHiLo) {
  FTable = Table;
  FColumn = Column;
  FKeyField = KeyField;
  FKeyFieldValue = KeyFieldValue;
  FMaxLo = MaxLo;
}

// ------------------------------------------------------------ associations

AssociationAttribute::AssociationAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName,
                                           const Sys::String& KeyMemberNames,
                                           const Sys::String& OppositeKeyMemberNames)
    : FOppositeClassName(OppositeClassName),
      FOppositeMemberName(OppositeMemberName),
      FKeyMemberNames(KeyMemberNames),
      FOppositeKeyMemberNames(OppositeKeyMemberNames) {}

// The save and delete rules keep srNone and drNone.
AssociationAttribute::AssociationAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName,
                                           const Sys::String& KeyMemberNames,
                                           const Sys::String& OppositeKeyMemberNames, TAssociationLoadType LoadType)
    : AssociationAttribute(OppositeClassName, OppositeMemberName, KeyMemberNames, OppositeKeyMemberNames) {
  FLoadType = LoadType;
}

// The load type keeps ltDeferred, so an association that gives just its rules is still loaded
// deferred.
AssociationAttribute::AssociationAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName,
                                           const Sys::String& KeyMemberNames,
                                           const Sys::String& OppositeKeyMemberNames, TSaveRule SaveRule,
                                           TDeleteRule DeleteRule)
    : AssociationAttribute(OppositeClassName, OppositeMemberName, KeyMemberNames, OppositeKeyMemberNames) {
  FSaveRule = SaveRule;
  FDeleteRule = DeleteRule;
}

// Delegates in two steps: the form with the rules, which in turn calls the one with the four
// names, and then the load type replaces the ltDeferred set by default.
AssociationAttribute::AssociationAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName,
                                           const Sys::String& KeyMemberNames,
                                           const Sys::String& OppositeKeyMemberNames, TSaveRule SaveRule,
                                           TDeleteRule DeleteRule, TAssociationLoadType LoadType)
    : AssociationAttribute(OppositeClassName, OppositeMemberName, KeyMemberNames, OppositeKeyMemberNames, SaveRule,
                           DeleteRule) {
  FLoadType = LoadType;
}

// The two empty strings are this side's and the other side's key member names, so both ends fall
// back to the key members of their classes.
CollectionAttribute::CollectionAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName)
    : AssociationAttribute(OppositeClassName, OppositeMemberName, Sys::String(), Sys::String()) {}

CollectionAttribute::CollectionAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName,
                                         TAssociationLoadType LoadType)
    : AssociationAttribute(OppositeClassName, OppositeMemberName, Sys::String(), Sys::String(), LoadType) {}

CollectionAttribute::CollectionAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName,
                                         TSaveRule SaveRule, TDeleteRule DeleteRule)
    : AssociationAttribute(OppositeClassName, OppositeMemberName, Sys::String(), Sys::String(), SaveRule, DeleteRule) {}

CollectionAttribute::CollectionAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName,
                                         TSaveRule SaveRule, TDeleteRule DeleteRule, TAssociationLoadType LoadType)
    : AssociationAttribute(OppositeClassName, OppositeMemberName, Sys::String(), Sys::String(), SaveRule, DeleteRule,
                           LoadType) {}

// The third string names the key members of the other side, whereas in the inherited four-string
// form the third names this side's and the fourth the other's. For example ("Order", "Customer",
// "CustomerId") stores "CustomerId" in FOppositeKeyMemberNames and leaves FKeyMemberNames empty.
CollectionAttribute::CollectionAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName,
                                         const Sys::String& OppositeKeyMemberNames)
    : AssociationAttribute(OppositeClassName, OppositeMemberName, Sys::String(), OppositeKeyMemberNames) {}

CollectionAttribute::CollectionAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName,
                                         const Sys::String& OppositeKeyMemberNames, TAssociationLoadType LoadType)
    : AssociationAttribute(OppositeClassName, OppositeMemberName, Sys::String(), OppositeKeyMemberNames, LoadType) {}

CollectionAttribute::CollectionAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName,
                                         const Sys::String& OppositeKeyMemberNames, TSaveRule SaveRule,
                                         TDeleteRule DeleteRule)
    : AssociationAttribute(OppositeClassName, OppositeMemberName, Sys::String(), OppositeKeyMemberNames, SaveRule,
                           DeleteRule) {}

// To name this side's key members too, a collection uses the inherited constructor with four
// strings; this one has no argument for them.
CollectionAttribute::CollectionAttribute(const Sys::String& OppositeClassName, const Sys::String& OppositeMemberName,
                                         const Sys::String& OppositeKeyMemberNames, TSaveRule SaveRule,
                                         TDeleteRule DeleteRule, TAssociationLoadType LoadType)
    : AssociationAttribute(OppositeClassName, OppositeMemberName, Sys::String(), OppositeKeyMemberNames, SaveRule,
                           DeleteRule, LoadType) {}

// ------------------------------------------------------------ mapping records

TMetaAttribute* TKeyProperties::MetaAttribute() const {
  // A key record can exist before its column is mapped, so an empty slot is a normal answer and
  // callers must be ready for nil.
  if (!FMetaDataMember) return nullptr;
  // The base class keeps the slot as TMetaData because association records use it too, hence the
  // checked cast back to an attribute.
  return Detail::MappingAttributes::Checked<TMetaAttribute>(FMetaDataMember);
}

// FTypeInfo starts nil until SetPropertyTypeInfo is called, and FInheritanceDepth starts at 0.
// Four bools and then two more stand side by side here, so check their order at the call.
TColumnProperties::TColumnProperties(TMetaAttribute* MetaAttribute, const Sys::TRttiMember* RttiMember, bool IsScalar,
                                     bool IsNullable, bool IsCollection, bool IsReference, bool CanBeNull,
                                     bool ReadOnly, int32_t Length, int32_t Precision, int32_t Scale,
                                     const Sys::String& DefaultValue, TAutoSync AutoSync)
    : FIsScalar(IsScalar),
      FIsNullable(IsNullable),
      FIsCollection(IsCollection),
      FIsReference(IsReference),
      FCanBeNull(CanBeNull),
      FReadOnly(ReadOnly),
      FLength(Length),
      FPrecision(Precision),
      FScale(Scale),
      FDefaultValue(DefaultValue),
      FAutoSync(AutoSync) {
  // These two fields belong to the base class, and a constructor's initializer list can name just
  // its own class's members, so they are set in the body.
  FMetaDataMember = MetaAttribute;
  FRttiMember = RttiMember;
}

TMetaAttribute* TColumnProperties::MetaAttribute() const {
  if (!FMetaDataMember) return nullptr;
  return Detail::MappingAttributes::Checked<TMetaAttribute>(FMetaDataMember);
}

TGeneratorProperties::TGeneratorProperties(TGeneratorType GeneratorType, const Sys::String& SequenceName,
                                           const Sys::String& Table, const Sys::String& Column,
                                           const Sys::String& KeyField, const Sys::String& KeyFieldValue,
                                           int64_t MaxLo, TGeneratorFires GeneratorFires)
    : FGeneratorType(GeneratorType),
      FGeneratorFires(GeneratorFires),
      FMaxLo(MaxLo),
      FSequenceName(SequenceName),
      FTable(Table),
      FColumn(Column),
      FKeyFieldName(KeyField),
      FKeyFieldValue(KeyFieldValue) {
  // The hi/lo variant needs the name as much as the plain one. Other types pass with an empty
  // name: gtTableHiLo with no SequenceName is accepted, and its table names are not tested here.
  if ((GeneratorType == TGeneratorType::gtSequence || GeneratorType == TGeneratorType::gtSequenceHiLo) &&
      SequenceName.IsEmpty())
    throw EMetaEntityException(StaticClass(), MappingMsg::SSequenceNameRequired);
}

// The link names start empty, the opposite end and link entity nil, and FInitialized false. The
// link fields and FInitialized have no setter, so they are filled by the friend class
// TCustomMetaEntityManager. TReferenceProperties passes true, false for the two flags and
// TCollectionProperties false, true.
TAssociationProperties::TAssociationProperties(const Sys::TRttiMember* Member, TMetaEntity* MetaEntity,
                                               bool IsReference, bool IsCollection,
                                               const Sys::String& OppositeClassName,
                                               const Sys::String& OppositeMemberName,
                                               const Sys::String& KeyMemberNames,
                                               const Sys::String& OppositeKeyMemberNames, TSaveRule SaveRule,
                                               TDeleteRule DeleteRule, TAssociationLoadType LoadType)
    : FMetaEntity(MetaEntity),
      FOppositeClassName(OppositeClassName),
      FOppositeMemberName(OppositeMemberName),
      FKeyMemberNames(KeyMemberNames),
      FOppositeKeyMemberNames(OppositeKeyMemberNames),
      FSaveRule(SaveRule),
      FDeleteRule(DeleteRule),
      FLoadType(LoadType),
      FIsCollection(IsCollection),
      FIsReference(IsReference) {
  FRttiMember = Member;
}

TMetaAssociation* TAssociationProperties::MetaAssociation() const {
  // Nil until SetMetaAssociation has stored the association, so a record can be asked before that
  // without an error.
  if (!FMetaDataMember) return nullptr;
  return Detail::MappingAttributes::Checked<TMetaAssociation>(FMetaDataMember);
}

TInheritanceProperties::TInheritanceProperties(TInheritanceKind AInheritanceKind,
                                               const Sys::String& ADiscriminatorMemberName,
                                               const Sys::String& ADiscriminatorValue)
    : FInheritanceKind(AInheritanceKind),
      FDiscriminatorMemberName(ADiscriminatorMemberName),
      FDiscriminatorValue(ADiscriminatorValue) {
  // The discriminator value is not tested, so an empty one is accepted. For other inheritance
  // kinds an empty member name passes as well.
  if (AInheritanceKind == TInheritanceKind::ikTablePerHierarchy && ADiscriminatorMemberName.IsEmpty())
    throw EMetaEntityException(StaticClass(), MappingMsg::SDiscriminatorNotSpecified);
}

// One name after the kind is the link member, two are the discriminator member and its value. The
// discriminator fields stay empty here, and FBaseMemberName is set by neither constructor.
TInheritanceProperties::TInheritanceProperties(TInheritanceKind AInheritanceKind, const Sys::String& ALinkMemberName)
    : FInheritanceKind(AInheritanceKind), FLinkMemberName(ALinkMemberName) {}

}  // namespace Ferrin
