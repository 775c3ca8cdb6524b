// First pass of the meta-entity managers: one class's attributes and
// members become a TMetaEntity with its model, table, mapped meta type,
// attributes, key and generators.
//
// The steps run in this order, so that every rule can apply and every
// message can be raised: class attributes; base entity (only with an
// [Inheritance]); table name; model check; table; meta type; an inherited
// key (with a base entity), or "Can not find RTTI information for %s base
// class" when the [Inheritance] names a parent that is not mapped; the
// members (where an automatic mapping may make "FID" the key); the missing
// key check ("does not contain a [Key] attribute"); the key members'
// columns and the key; the generators; the layout.
#include <memory>
#include <vector>

#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.NullableTypes.h"
#include "Ferrin.RttiUtils.h"
#include "Ferrin.Utils.TypeMap.h"
#include "Sys.Format.h"

namespace Ferrin::Detail::MetaEntityBuilder {

// The model builder's access to the facts a mapped type sets after it has
// made an attribute.
struct TTypeFacts : TMappedMetaType {
  using TMappedMetaType::SetAttributeAutoSync;
  using TMappedMetaType::SetAttributeDefaultExpressionType;
};

// Looks the type up by its handle, so only the listed types match. A missing type is not nullable.
bool IsNullableType(const Sys::TRttiType* Type) { return Type && NullableDataTypes()->ContainsKey(Type->Handle()); }

// A missing type is not known either; MapColumn treats that case as scalar on its own.
bool IsKnownType(const Sys::TRttiType* Type) { return Type && TypeInfoDataTypes()->ContainsKey(Type->Handle()); }

}  // namespace Ferrin::Detail::MetaEntityBuilder

namespace Ferrin {

namespace DB = Detail::MetaEntityBuilder;

// Builds the entity for one class and hands it to the caller. Opposite classes are not looked up
// here, so associations may name classes that have not been built yet; ResolveAssociations links
// them in the second pass.
TMetaEntity* TCustomMetaEntityManager::BuildMetaEntity(const Sys::TRttiType* RttiType) {
  const Sys::TClass cls = RttiType->MetaclassType();
  const Sys::String className = cls->ClassName();
  // Until the release at the end, any throw below frees the half-built entity through Free.
  auto entity = std::unique_ptr<TMetaEntity, void (*)(TMetaEntity*)>(new TMetaEntity(this, RttiType),
                                                                    [](TMetaEntity* e) { e->Free(); });
  // FModel is shared by the steps of a build. Clearing it keeps the model of the class built
  // before from being taken for this one.
  FModel = nullptr;

  Sys::String tableName;
  for (Sys::TCustomAttribute* a : RttiType->GetAttributes()) {
    if (auto* model = dynamic_cast<ModelAttribute*>(a)) {
      // The first [Model] always selects, because FModel was just cleared. A repeat of the same
      // name changes nothing, and a different later name wins.
      if (!FModel || ModelName() != model->Name()) SetModelName(model->Name());
    } else if (auto* table = dynamic_cast<TableAttribute*>(a)) {
      tableName = table->Name();
    } else if (auto* key = dynamic_cast<KeyAttribute*>(a)) {
      // Only the names are noted here. MapColumn binds them to attributes once the members are
      // mapped.
      AddKeyMembers(entity.get(), key);
    } else if (auto* inheritance = dynamic_cast<InheritanceAttribute*>(a)) {
      if (entity->FInheritance)
        throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SDuplicateInheritance, className);
      // Table per hierarchy always takes the discriminator form, and so does a table per type that
      // gives a discriminator. Otherwise the record holds the link member that joins to the base.
      entity->FInheritance =
          inheritance->Kind() == TInheritanceKind::ikTablePerHierarchy || inheritance->HasDiscriminator()
              ? new TInheritanceProperties(inheritance->Kind(), inheritance->DiscriminatorMemberName(),
                                           inheritance->DiscriminatorValue())
              : new TInheritanceProperties(inheritance->Kind(), inheritance->LinkMemberName());
    }
  }

  const Sys::TClass parent = cls->ClassParent();
  // The base has to be known before the table name is chosen and before the keys are inherited. A
  // null result leaves this class as a root, subject to the parent check below.
  if (entity->FInheritance) entity->FBaseEntity = parent ? GetMetaEntity(parent) : nullptr;

  // An explicit [Table] name wins. A derived class in a table per hierarchy otherwise shares its
  // base's table, while a root or a table-per-type class gets a default name of its own.
  if (tableName.IsEmpty()) {
    if (entity->FBaseEntity && entity->FInheritance->InheritanceKind() == TInheritanceKind::ikTablePerHierarchy)
      tableName = entity->FBaseEntity->MetaType()->MetaTable()->Name();
    else
      tableName = GetDefaultTableName(cls);
  }

  // Must come before the first use of FModel below.
  if (!FModel) throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SNoModel, className);

  // An existing table is reused, which is how the classes of one hierarchy come to share it.
  TMetaTable* table = FModel->MetaTables()->Find(tableName);
  if (!table) table = Sys::Make<TMetaTable>(FModel, tableName);

  // A type the model already holds for this class is reused. Its attributes and key are then found
  // again further down instead of being made twice.
  TMappedMetaType* type = FModel->MetaTypes()->Find(cls);
  if (!type) type = Sys::Make<TMappedMetaType>(FModel, table, GetTypeName(cls), cls);
  entity->FMetaType = type;
  type->SetMetaEntity(entity.get());

  // A class in an inheritance whose parent is not mapped (yet): the root
  // of a hierarchy is the class whose parent carries no [Table].
  if (entity->FInheritance && !entity->FBaseEntity && parent && parent != Sys::TObject::StaticClass()) {
    const Sys::TRttiType* parentType = FRttiContext.GetType(parent);
    if (parentType && parentType->HasAttribute<TableAttribute>())
      throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SNoBaseClass, className, parent->ClassName());
  }
  // Key members named on the class itself are dropped in favour of the base's. Only the names are
  // taken over: the new records are empty, because they must point at this type's attributes and
  // not at the base's.
  if (entity->FBaseEntity) {
    entity->FKeyMembers->Clear();
    const TStrKeyDictionary* baseKeys = entity->FBaseEntity->KeyMembers();
    for (int i = 0; i < baseKeys->Count(); ++i) entity->FKeyMembers->Add(baseKeys->GetKey(i), new TKeyProperties());
  }

  // The lists hold the class's own members first, then each parent's: a
  // member of a parent that one of the class (or of a nearer parent) hides
  // by its name is not the class's member. A derived class may so map a
  // member of its base's name to a column of its own.
  std::vector<Sys::String> seen;
  auto mapVisible = [&](const Sys::TRttiMember* Member) {
    const Sys::String name = Member->Name();
    for (const Sys::String& s : seen)
      if (s == name) return;
    seen.push_back(name);
    MapMember(entity.get(), Member);
  };
  for (const Sys::TRttiField* f : RttiType->GetFields()) mapVisible(f);
  // Fields hide only fields and properties only properties, so the names start afresh here.
  seen.clear();
  for (const Sys::TRttiProperty* p : RttiType->GetProperties()) mapVisible(p);

  if (entity->FKeyMembers->Count() == 0)
    throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SNoKey, className);

  // A key member is still unbound when its name matches no mapped column, or when the member is a
  // reference or a collection, whose column has no attribute. Either case throws before a key is
  // made. The name in the message is the upper-case form that AddKeyMember stored.
  TMetaAttributeArray keyAttributes;
  for (int i = 0; i < entity->FKeyMembers->Count(); ++i) {
    auto* key = static_cast<TKeyProperties*>(entity->FKeyMembers->GetValue(i));
    if (!key->MetaAttribute())
      throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SKeyWithoutColumn, className,
                                            entity->FKeyMembers->GetKey(i));
    keyAttributes.push_back(key->MetaAttribute());
  }
  // A reused type keeps the key it has.
  if (!type->MetaKey()) Sys::Make<TMetaKey>(type, GetKeyName(type), keyAttributes);

  // Comes after the members, since each generator needs the attribute of its member's column.
  CreateGenerators(entity.get());
  type->ComputeLayout();
  return entity.release();
}

void TCustomMetaEntityManager::AddKeyMembers(TMetaEntity* Entity, const KeyAttribute* Attribute) {
  for (const Sys::String& name : Detail::MetaEntity::SplitMemberNames(Attribute->MemberNames())) AddKeyMember(Entity, name);
}

// Names are stored in upper case, so "FId" and "FID" count as the same member and the second
// throws, even when they come from two [Key] attributes. The new record stays empty until
// MapColumn meets the member.
void TCustomMetaEntityManager::AddKeyMember(TMetaEntity* Entity, const Sys::String& Name) {
  const Sys::String upper = Sys::UpperCase(Name);
  if (Entity->FKeyMembers->ContainsKey(upper)) {
    const Sys::String className = Entity->EntityClass()->ClassName();
    throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SDuplicateKeyMember, className, Name, className);
  }
  Entity->FKeyMembers->Add(upper, new TKeyProperties());
}

// Works through a member's attributes in the order they are declared, which matters for
// [LinkClass]. The member's type decides whether it counts as a reference or a collection; without
// a type it is neither, and any association attribute on it throws.
void TCustomMetaEntityManager::MapMember(TMetaEntity* Entity, const Sys::TRttiMember* RttiMember) {
  const Sys::String name = RttiMember->Name();
  const Sys::String className = Entity->EntityClass()->ClassName();
  const Sys::TRttiType* memberType = TRttiUtils::GetMemberType(RttiMember);
  const bool isCollection = memberType && IsCollectionType(memberType);
  const bool isReference = memberType && IsReferenceType(memberType);
  bool columnMapped = false;

  for (Sys::TCustomAttribute* a : RttiMember->GetAttributes()) {
    // Keeps the settings only. The generator itself is made in CreateGenerators, when the column
    // is sure to have been handled.
    if (auto* generator = dynamic_cast<GeneratorAttribute*>(a)) {
      if (Entity->FGenerators->ContainsKey(name))
        throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SDuplicateGenerator, className, name);
      auto* record = new TGeneratorProperties(generator->GeneratorType(), generator->SequenceName(),
                                              generator->Table(), generator->Column(), generator->KeyField(),
                                              generator->KeyFieldValue(), generator->MaxLo(),
                                              generator->GeneratorFires());
      record->SetRttiMember(RttiMember);
      Entity->FGenerators->Add(name, record);
    } else if (auto* link = dynamic_cast<LinkClassAttribute*>(a)) {
      // The collection record must already exist, so [LinkClass] has to follow the [Collection] on
      // the same member.
      TCollectionProperties* collection = Entity->FindCollection(name);
      if (!collection)
        throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SLinkClassAfterCollection, className);
      // ResolveManyToMany later reads the class, member and key names from here to join through
      // the junction.
      collection->FLinkClassName = link->OppositeClassName();
      collection->FLinkMemberName = link->OppositeMemberName();
      collection->FLinkKeyMemberNames = link->KeyMemberNames();
      collection->FOppositeLinkKeyMemberNames = link->OppositeKeyMemberNames();
    } else if (auto* association = dynamic_cast<AssociationAttribute*>(a)) {
      // An explicit [Collection] or [Reference] decides. A plain association follows the member's
      // type: a collection type that is not also a reference type gives a collection, anything
      // else a reference. The two checks below then require the type to agree.
      const bool asCollection = dynamic_cast<CollectionAttribute*>(a) ||
                                (!dynamic_cast<ReferenceAttribute*>(a) && isCollection && !isReference);
      if (asCollection && !isCollection)
        throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SCollectionOnlyOnCollection, className);
      if (!asCollection && !isReference)
        throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SReferenceOnlyOnReference, className);
      // Both lists are searched, so a member can carry one association in all, not one of each
      // kind.
      if (Entity->FReferences->ContainsKey(name) || Entity->FCollections->ContainsKey(name))
        throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SDuplicateAssociation, className, name);
      if (asCollection)
        Entity->FCollections->Add(
            name, new TCollectionProperties(RttiMember, Entity, association->OppositeClassName(),
                                            association->OppositeMemberName(), association->KeyMemberNames(),
                                            association->OppositeKeyMemberNames(), association->SaveRule(),
                                            association->DeleteRule(), association->LoadType()));
      else
        Entity->FReferences->Add(
            name, new TReferenceProperties(RttiMember, Entity, association->OppositeClassName(),
                                           association->OppositeMemberName(), association->KeyMemberNames(),
                                           association->OppositeKeyMemberNames(), association->SaveRule(),
                                           association->DeleteRule(), association->LoadType()));
    } else if (auto* column = dynamic_cast<ColumnAttribute*>(a)) {
      MapColumn(Entity, RttiMember, memberType, isReference, isCollection, column, Sys::Trim(column->ColumnName()));
      // Keeps the automatic mapping below from mapping the member a second time.
      columnMapped = true;
    }
  }

  // The automatic mapping takes fields only, so a property does not get a second column beside the
  // field behind it. The null attribute makes MapColumn use its defaults.
  if (FEntityMappingType == TEntityMappingType::mtAuto && !columnMapped &&
      dynamic_cast<const Sys::TRttiField*>(RttiMember) && !isReference && !isCollection)
    MapColumn(Entity, RttiMember, memberType, false, false, nullptr, Sys::String());
}

// Creates the column's model objects where needed, then a record for it, and binds the record to a
// key member of the same name. Attribute is null for an automatic mapping.
void TCustomMetaEntityManager::MapColumn(TMetaEntity* Entity, const Sys::TRttiMember* RttiMember,
                                         const Sys::TRttiType* MemberType, bool IsReference, bool IsCollection,
                                         const ColumnAttribute* Attribute, Sys::String ColumnName) {
  const Sys::String memberName = RttiMember->Name();
  if (ColumnName.IsEmpty()) ColumnName = GetDefaultColumnName(memberName);
  // Checked before anything is added to the model. The test is on the final name, so a default
  // name can clash with an explicit one.
  if (Entity->FColumnsByName->ContainsKey(ColumnName))
    throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SDuplicateColumn, ColumnName,
                                          Entity->EntityClass()->ClassName());

  const bool nullable = DB::IsNullableType(MemberType);
  // A member without type information is taken as scalar.
  const bool scalar = !MemberType || DB::IsKnownType(MemberType) || nullable;
  // A type that is neither known nor an association is left out without an error. If a key or a
  // generator names such a member, the missing column is reported later, by BuildMetaEntity or
  // CreateGenerators.
  if (!scalar && !nullable && !IsReference && !IsCollection) return;

  const int32_t length = Attribute ? Attribute->Length() : NotGiven;
  const int32_t precision = Attribute ? Attribute->Precision() : NotGiven;
  const int32_t scale = Attribute ? Attribute->Scale() : NotGiven;
  // Without a [Column], the column may be null, is writable, has no default value and is never
  // synchronised.
  const bool canBeNull = Attribute ? Attribute->CanBeNull() : true;
  const bool readOnly = Attribute ? Attribute->ReadOnly() : false;
  const Sys::String defaultValue = Attribute ? Attribute->DefaultValue() : Sys::String();
  const TDefaultExpressionType defaultType =
      Attribute ? Attribute->DefaultValueType() : TDefaultExpressionType::etScalar;
  const TAutoSync autoSync = Attribute ? Attribute->AutoSync() : TAutoSync::asNever;

  TMappedMetaType* type = Entity->FMetaType;
  TMetaAttribute* attribute = nullptr;
  TMetaAttribute* baseAttribute = nullptr;
  // References and collections get no attribute, only the record made further down.
  if ((scalar || nullable) && !IsReference && !IsCollection) {
    attribute = type->MetaAttributes()->Find(ColumnName);
    if (!attribute) {
      // An inherited column is recognised by its mapped name in the base type, not by its member
      // name.
      if (Entity->FBaseEntity) baseAttribute = Entity->FBaseEntity->MetaType()->MetaAttributes()->FindByMappedName(ColumnName);
      const bool perType = Entity->FInheritance &&
                           Entity->FInheritance->InheritanceKind() == TInheritanceKind::ikTablePerType;
      TMetaTable* table = type->MetaTable();
      // In a table per type, an inherited column stays in the base's table and is not repeated in
      // this one. In the other cases the column is added unless the table has it, as it does when
      // a derived class shares its base's table.
      if (!(baseAttribute && perType) && !table->MetaColumns()->Find(ColumnName))
        Sys::Make<TMetaColumn>(table, ColumnName);
      TMetaAttributeArgs args{.MappedName = ColumnName,
                              .CanBeNull = canBeNull,
                              .ReadOnly = readOnly,
                              .DefaultValue = defaultValue,
                              .NullableType = nullable};
      // A length takes precedence over a precision. Length 50 with precision 10 gives Length 50
      // and no scale; precision 10 with scale 2 alone gives Length 10 and Scale 2; a scale by
      // itself is not passed on. The record below still keeps all three values.
      if (length != NotGiven) {
        args.Length = length;
      } else if (precision != NotGiven) {
        args.Length = precision;
        args.Scale = scale;
      }
      auto* mapped = Sys::Make<TMappedAttribute>(type, baseAttribute, GetMemberName(RttiMember),
                                                 GetRttiDataType(MemberType), args);
      attribute = mapped;
      // TTypeFacts makes these two static setters of TMappedMetaType callable from here.
      DB::TTypeFacts::SetAttributeDefaultExpressionType(attribute, defaultType);
      DB::TTypeFacts::SetAttributeAutoSync(attribute, autoSync);
      // Runs once the table column has been made above, so that there is a column to find.
      mapped->ResolveMetaColumn();
    }
  }

  // Made even when the attribute is null: ResolveAssociation finds the opposite member of a pair
  // through this record.
  auto* record = new TColumnProperties(attribute, RttiMember, scalar, nullable, IsCollection, IsReference, canBeNull,
                                       readOnly, length, precision, scale, defaultValue, autoSync);
  record->SetPropertyTypeInfo(MemberType ? MemberType->Handle() : nullptr);
  Entity->FColumnsByName->Add(ColumnName, record);
  Entity->FColumnsByMember->Add(memberName, record);
  // Lets ResolveInheritance get from an attribute back to its record when it sorts by depth. A
  // null attribute has no place in this index.
  if (attribute) Entity->FColumnsByAttribute->Add(attribute, record);
  // Only inherited columns are counted. The attribute must already be on the type, since the count
  // begins with the entity itself.
  if (baseAttribute) CountInheritanceDepth(Entity, record);

  // Under the automatic mapping, a member named "FID" in any case becomes the key, but only while
  // no key member is known; a [Key] on the class or an inherited key rules it out. It must come
  // before the lookup below, which binds the new record at once.
  if (FEntityMappingType == TEntityMappingType::mtAuto && Entity->FKeyMembers->Count() == 0 &&
      Sys::SameText(memberName, u"FID"))
    AddKeyMember(Entity, memberName);
  // Upper case matches the form in which AddKeyMember stores the names. For a reference or
  // collection the attribute bound here is null, which BuildMetaEntity reports.
  if (TKeyProperties* key = Entity->FindKeyMember(Sys::UpperCase(memberName))) {
    key->SetMetaAttribute(attribute);
    key->SetRttiMember(RttiMember);
  }
}

// Turns the generator records gathered by MapMember into generators of the current model. It
// relies on FModel being set and on the columns being mapped.
void TCustomMetaEntityManager::CreateGenerators(TMetaEntity* Entity) {
  const Sys::String className = Entity->EntityClass()->ClassName();
  for (int i = 0; i < Entity->FGenerators->Count(); ++i) {
    const Sys::String member = Entity->FGenerators->GetKey(i);
    auto* record = static_cast<TGeneratorProperties*>(Entity->FGenerators->GetValue(i));
    TColumnProperties* column = Entity->FindColumnByMember(member);
    // The member carries a generator but was not mapped to a column.
    if (!column)
      throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SGeneratorWithoutColumn, className, member);
    TMetaAttribute* attribute = column->MetaAttribute();
    // The column belongs to a reference or a collection, which has no value to generate.
    if (!attribute)
      throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SGeneratorNotAllowed, className, member);
    const Sys::String name = GetGeneratorName(attribute);
    const TGeneratorFires fires = record->GeneratorFires();
    switch (record->GeneratorType()) {
      // Identity is the one kind that is not told when to fire.
      case TGeneratorType::gtIdentity:
        Sys::Make<TIdentityMetaKeyGenerator>(FModel, name, attribute);
        break;
      case TGeneratorType::gtTable:
        // Table, column, key field and MaxLo settings are not passed for this kind; only the hi-lo
        // form below uses them.
        Sys::Make<TTableMetaKeyGenerator>(FModel, name, attribute, fires);
        break;
      case TGeneratorType::gtTableHiLo:
        Sys::Make<TTableHiLoMetaKeyGenerator>(FModel, name, record->Table(), record->Column(), record->KeyFieldName(),
                                              record->KeyFieldValue(), record->MaxLo(), attribute, fires);
        break;
      case TGeneratorType::gtSequence:
        // A plain sequence takes just its name, while the hi-lo form below also takes MaxLo.
        Sys::Make<TSequenceMetaKeyGenerator>(FModel, name, record->SequenceName(), attribute, fires);
        break;
      case TGeneratorType::gtSequenceHiLo:
        Sys::Make<TSequenceHiLoMetaKeyGenerator>(FModel, name, record->SequenceName(), record->MaxLo(), attribute,
                                                 fires);
        break;
      case TGeneratorType::gtGuid:
        Sys::Make<TGuidMetaKeyGenerator>(FModel, name, attribute, Sys::String(), fires);
        break;
      case TGeneratorType::gtCustom:
        Sys::Make<TCustomMetaKeyGenerator>(FModel, name, attribute, fires);
        break;
      default:
        // A generator type without a case stops the build, so no member is left without the
        // generator it asks for.
        throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SUnknownGeneratorType, className, member);
    }
  }
}

}  // namespace Ferrin
