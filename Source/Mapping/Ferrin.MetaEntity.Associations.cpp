// Second pass of the meta-entity managers: the inheritance of each mapped
// class, then every pair of opposite [Reference] and [Collection] members
// becomes one association of the model. Whichever member of a pair comes
// first creates the association and the other member's mapping record
// (when it carries no attribute of its own); the other finds it set.
#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "Ferrin.MetaEntity.h"
#include "Sys.Format.h"

namespace Ferrin::Detail::MetaEntityAssociations {

// Returns the attributes in key order, and an empty array when the type has no meta key.
// ResolveInheritance uses it for the base side of a table-per-type join.
TMetaAttributeArray KeyAttributesOf(const TMappedMetaType* Type) {
  TMetaAttributeArray r;
  if (TMetaKey* key = Type->MetaKey())
    for (int i = 0; i < key->MetaAttributes()->Count(); ++i) r.push_back(key->MetaAttributes()->Items(i));
  return r;
}

}  // namespace Ferrin::Detail::MetaEntityAssociations

namespace Ferrin {

namespace DA = Detail::MetaEntityAssociations;

// Runs when the entities it links already exist, because each association looks up its opposite
// class by name. The walk order decides which member of a pair is resolved first, and so which
// class becomes the parent of a one to one and whose save and delete rules the association takes.
void TCustomMetaEntityManager::ResolveAssociations() {
  for (const auto& [cls, entity] : FMetaEntities) {
    ResolveInheritance(entity);
    // A self-association adds the opposite record to this entity's lists
    // while they are walked: index over the live count.
    for (int i = 0; i < entity->References()->Count(); ++i)
      ResolveAssociation(entity, static_cast<TAssociationProperties*>(entity->References()->GetValue(i)));
    // Collections are walked after references, so a collection record that a reference of the same
    // entity has just added is visited here too. ResolveAssociation returns at once for it, since
    // its association is already set.
    for (int i = 0; i < entity->Collections()->Count(); ++i)
      ResolveAssociation(entity, static_cast<TAssociationProperties*>(entity->Collections()->GetValue(i)));
  }
}

// Turns a list of member names into the attributes of their columns, in the order listed. A name
// without a column record throws with the class and the name, so the result is never silently
// shorter than the list.
TMetaAttributeArray TCustomMetaEntityManager::CollectJoinAttributes(TMetaEntity* Entity,
                                                                    const Sys::String& MemberNames) const {
  TMetaAttributeArray r;
  for (const Sys::String& name : Detail::MetaEntity::SplitMemberNames(MemberNames)) {
    TColumnProperties* column = Entity->FindColumnByMember(name);
    if (!column)
      throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SJoinFieldNotFound,
                                            Entity->EntityClass()->ClassName(), name);
    r.push_back(column->MetaAttribute());
  }
  return r;
}

// Blank names, including a string of spaces, mean the entity's whole key. The builder refuses a
// key member without an attribute, so the records read here are already bound to one.
TMetaAttributeArray TCustomMetaEntityManager::JoinAttributes(TMetaEntity* Entity,
                                                             const Sys::String& MemberNames) const {
  if (!Sys::Trim(MemberNames).IsEmpty()) return CollectJoinAttributes(Entity, MemberNames);
  TMetaAttributeArray r;
  for (int i = 0; i < Entity->KeyMembers()->Count(); ++i)
    r.push_back(static_cast<TKeyProperties*>(Entity->KeyMembers()->GetValue(i))->MetaAttribute());
  return r;
}

void TCustomMetaEntityManager::ResolveAssociation(TMetaEntity* E, TAssociationProperties* P) {
  // The pair was handled from its other member, or this is a junction record made by
  // ResolveManyToMany. Going on would build a second association for the same pair.
  if (P->MetaAssociation()) return;
  const Sys::String className = E->EntityClass()->ClassName();
  const Sys::String oppositeClassName = P->OppositeClassName();

  TMetaEntity* E2 = FindMetaEntity(oppositeClassName);
  if (!E2)
    throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SOppositeClassNotFound, oppositeClassName,
                                          className, oppositeClassName);

  // Each side falls back to its own key when it names no members, so a two-member key against a
  // single opposite member gives 2 and 1 attributes and fails the count check below.
  const TMetaAttributeArray L1 = JoinAttributes(E, P->KeyMemberNames());
  const TMetaAttributeArray L2 = JoinAttributes(E2, P->OppositeKeyMemberNames());
  // An unknown name has already thrown in CollectJoinAttributes. An empty list here means either
  // no names and no key members, or a names string that split into nothing.
  if (L1.empty())
    throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SNoLeftMembers, className, oppositeClassName);
  if (L2.empty())
    throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SNoRightMembers, className, oppositeClassName);
  if (L1.size() != L2.size())
    throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SMemberCountDiffers, className,
                                          oppositeClassName);

  const Sys::String oppositeMember = P->OppositeMemberName();
  // The opposite member needs a column record even though it holds an object or a list. MapColumn
  // makes one for such members only under a [Column], because the automatic mapping passes them
  // by.
  TColumnProperties* OM = E2->FindColumnByMember(oppositeMember);
  if (!OM)
    throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SOppositeFieldNotFound, oppositeClassName,
                                          oppositeMember, className, oppositeClassName);
  if (!OM->IsReference() && !OM->IsCollection())
    throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SScalarOpposite, className, oppositeClassName,
                                          oppositeClassName, oppositeMember);

  // Null when the opposite member has a column but no association attribute of its own. The
  // branches below then make the missing record, and the link set here is set again at the end.
  TAssociationProperties* opposite = E2->FindReference(oppositeMember);
  if (!opposite) opposite = E2->FindCollection(oppositeMember);
  P->SetOppositeAssociation(opposite);

  const Sys::String memberName = GetMemberName(P->RttiMember());
  // Model names have the form type.member. In the calls below, the name in front of each type is
  // that of the member pointing at it: with Album.Artist and Artist.Albums, "Album.Artist" stands
  // before Artist and "Artist.Albums" before Album.
  const Sys::String thisName = E->MetaType()->Name() + u"." + memberName;
  const Sys::String oppositeName = E2->MetaType()->Name() + u"." + GetMemberName(oppositeMember);
  TMappedMetaType* T1 = E->MetaType();
  TMappedMetaType* T2 = E2->MetaType();
  TMetaModel* model = T1->Model();

  // The record of the opposite member when it carries no attribute.
  const auto makeOpposite = [&](bool asReference) -> TAssociationProperties* {
    // The record mirrors P: the two lists of key member names change places, while the save rule,
    // delete rule and load type are copied. It has no association yet; the common end of the
    // method sets it, which also makes the later visit to this record return early.
    TAssociationProperties* made;
    if (asReference) {
      made = new TReferenceProperties(OM->RttiMember(), E2, className, P->RttiMember()->Name(),
                                      P->OppositeKeyMemberNames(), P->KeyMemberNames(), P->SaveRule(),
                                      P->DeleteRule(), P->LoadType());
      E2->References()->Add(oppositeMember, made);
    } else {
      made = new TCollectionProperties(OM->RttiMember(), E2, className, P->RttiMember()->Name(),
                                       P->OppositeKeyMemberNames(), P->KeyMemberNames(), P->SaveRule(),
                                       P->DeleteRule(), P->LoadType());
      E2->Collections()->Add(oppositeMember, made);
    }
    return made;
  };

  // A link of this name already in the model is reused with its association, so a mapped type that
  // the model held before does not get a duplicate. The other two branches do the same.
  if (P->IsReference() && OM->IsCollection()) {
    // One to many; this class is the child.
    if (auto* existing = static_cast<TMetaLink*>(T1->MetaReferences()->Find(memberName)))
      P->SetMetaAssociation(existing->MetaAssociation());
    else
      P->SetMetaAssociation(Sys::Make<TMetaAssociationOneToMany>(model, thisName, T2, L2, oppositeName, T1, L1,
                                                                 P->SaveRule(), P->DeleteRule()));
    if (!opposite) opposite = makeOpposite(false);
  } else if (P->IsReference() && OM->IsReference()) {
    // One to one; this class is the parent.
    if (auto* existing = static_cast<TMetaLink*>(T1->MetaReferences()->Find(memberName)))
      P->SetMetaAssociation(existing->MetaAssociation());
    else
      P->SetMetaAssociation(Sys::Make<TMetaAssociationOneToOne>(model, oppositeName, T1, L1, thisName, T2, L2,
                                                                P->SaveRule(), P->DeleteRule()));
    // The opposite of a one to one is again a reference, so it goes into the references of the
    // other entity.
    if (!opposite) opposite = makeOpposite(true);
  } else if (P->IsCollection() && OM->IsReference()) {
    // One to many; this class is the parent.
    if (auto* existing = static_cast<TMetaLink*>(T1->MetaCollections()->Find(memberName)))
      P->SetMetaAssociation(existing->MetaAssociation());
    else
      P->SetMetaAssociation(Sys::Make<TMetaAssociationOneToMany>(model, oppositeName, T1, L1, thisName, T2, L2,
                                                                 P->SaveRule(), P->DeleteRule()));
    // Here the opposite record belongs to the child and is a reference, the reverse of the first
    // branch.
    if (!opposite) opposite = makeOpposite(true);
  } else if (!P->LinkClassName().IsEmpty() && opposite && !opposite->LinkClassName().IsEmpty()) {
    // Both records must exist and name a link class, so nothing is made for the opposite here.
    // ResolveManyToMany sets both sides itself, hence the return.
    ResolveManyToMany(E, P, E2, opposite, L1, L2);
    return;
  } else {
    // Two collections need a junction class, named by [LinkClass] on both.
    throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SCollectionToCollection, className,
                                          oppositeClassName);
  }

  // Both records now face each other and share one association. The early return at the top relies
  // on this being set on both.
  opposite->SetOppositeAssociation(P);
  opposite->SetMetaAssociation(P->MetaAssociation());
  P->SetOppositeAssociation(opposite);
}

void TCustomMetaEntityManager::ResolveManyToMany(TMetaEntity* E, TAssociationProperties* P, TMetaEntity* E2,
                                                 TAssociationProperties* Opposite, const TMetaAttributeArray& L1,
                                                 const TMetaAttributeArray& L2) {
  const Sys::String className = E->EntityClass()->ClassName();
  // The junction must itself be a mapped class, since its columns supply both joins.
  TMetaEntity* J = FindMetaEntity(P->LinkClassName());
  if (!J)
    throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SOppositeClassNotFound, P->LinkClassName(),
                                          className, E2->EntityClass()->ClassName());
  // Both collections get the same junction entity, so it can be reached from either side.
  P->FLinkMetaEntity = J;
  Opposite->FLinkMetaEntity = J;
  TMappedMetaType* T1 = E->MetaType();
  TMappedMetaType* T2 = E2->MetaType();
  TMappedMetaType* TJ = J->MetaType();
  const Sys::String memberName = GetMemberName(P->RttiMember());
  const Sys::String oppositeMember = GetMemberName(Opposite->RttiMember());
  // The junction's reference to each side is named after its member.
  const Sys::String parentRef = TJ->Name() + u"." + GetMemberName(P->LinkMemberName());
  // With Student.Courses and Course.Students joined by Enrolment, link members Student and Course
  // give "Enrolment.Student" and "Enrolment.Course".
  const Sys::String childRef = TJ->Name() + u"." + GetMemberName(Opposite->LinkMemberName());
  // The junction's columns come from CollectJoinAttributes, not JoinAttributes, so blank names do
  // not fall back to the junction's own key. The arguments are evaluated first, so an unknown name
  // throws before the association is made.
  auto* association = Sys::Make<TMetaAssociationManyToMany>(
      T1->Model(), T2->Name() + u"." + oppositeMember, T1, L1, T1->Name() + u"." + memberName, T2, L2, TJ, parentRef,
      CollectJoinAttributes(J, P->LinkKeyMemberNames()), childRef,
      CollectJoinAttributes(J, Opposite->LinkKeyMemberNames()));
  P->SetMetaAssociation(association);
  P->SetOppositeAssociation(Opposite);
  Opposite->SetMetaAssociation(association);
  Opposite->SetOppositeAssociation(P);
  // The junction's reference records, each facing its side's collection.
  const auto junctionRecord = [&](TMetaEntity* Side, TAssociationProperties* SideRecord) {
    // A link member that already has a reference record in the junction is left as it is.
    // Otherwise it must be a field of the junction class, or the call throws.
    const Sys::String member = SideRecord->LinkMemberName();
    if (J->FindReference(member)) return;
    const Sys::TRttiMember* rtti = J->RttiType()->GetField(member);
    if (!rtti)
      throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SJoinFieldNotFound,
                                            J->EntityClass()->ClassName(), member);
    // The record carries neither a save nor a delete rule. Its association is set straight away,
    // so ResolveAssociation skips it when the junction's references are walked.
    auto* made = new TReferenceProperties(rtti, J, Side->EntityClass()->ClassName(), SideRecord->RttiMember()->Name(),
                                          SideRecord->LinkKeyMemberNames(), Sys::String(), TSaveRule::srNone,
                                          TDeleteRule::drNone, SideRecord->LoadType());
    J->References()->Add(member, made);
    made->SetMetaAssociation(association);
    made->SetOppositeAssociation(SideRecord);
  };
  junctionRecord(E, P);
  junctionRecord(E2, Opposite);
}

// Does nothing for a class without an [Inheritance]. The root of a hierarchy has no base type, yet
// it still gets its inheritance object, with a null base.
void TCustomMetaEntityManager::ResolveInheritance(TMetaEntity* Entity) {
  TInheritanceProperties* inheritance = Entity->Inheritance();
  if (!inheritance) return;
  TMappedMetaType* type = Entity->MetaType();
  TMetaEntity* baseEntity = Entity->BaseEntity();
  TMappedMetaType* baseType = baseEntity ? baseEntity->MetaType() : nullptr;
  if (inheritance->InheritanceKind() == TInheritanceKind::ikTablePerType) {
    TMetaAssociationOneToOne* association = nullptr;
    if (baseType) {
      // A base that is itself derived is joined by its own link column, a root base by its key.
      // With A(ID), B(A_ID) and C(B_ID), B joins on A.ID = B.A_ID and C on B.A_ID = C.B_ID.
      TMetaAttributeArray baseAttributes;
      if (baseEntity->BaseEntity() && baseEntity->Inheritance())
        baseAttributes.push_back(baseType->MetaAttributes()->GetByMappedName(baseEntity->Inheritance()->LinkMemberName()));
      else
        baseAttributes = DA::KeyAttributesOf(baseType);
      // The link member is matched against mapped names, which MapColumn sets to the column name.
      const TMetaAttributeArray derived{type->MetaAttributes()->GetByMappedName(inheritance->LinkMemberName())};
      association = Sys::Make<TMetaAssociationOneToOne>(type->Model(), baseType->Name(), baseType, baseAttributes,
                                                        type->Name(), type, derived, TSaveRule::srCascade,
                                                        TDeleteRule::drCascade);
    }
    Sys::Make<TMetaTypeInheritanceTPT>(type, baseType, association);
  } else {
    // Each class of the hierarchy, the root included, marks the discriminator on its own type and
    // gives it its own value as the default.
    TMetaAttribute* discriminator = type->MetaAttributes()->GetByMappedName(inheritance->DiscriminatorMember());
    discriminator->SetIsDiscriminator(true);
    discriminator->SetDefaultExpression(inheritance->DiscriminatorValue());
    Sys::Make<TMetaTypeInheritanceTPH>(type, baseType, discriminator);
  }
  // Attributes of the upper levels of the hierarchy come first.
  TMetaAttributeList* attributes = type->MetaAttributes();
  // An attribute without a column record counts as depth 0 and sorts to the end.
  const auto depth = [&](int i) {
    TColumnProperties* c = Entity->FindColumn(attributes->Items(i));
    return c ? c->InheritanceDepth() : 0;
  };
  // Sorts by falling depth, reading the depths afresh after each exchange. Depths 0, 2, 3 become
  // 2, 0, 3, then 3, 0, 2, then 3, 2, 0.
  for (int i = 0; i < attributes->Count(); ++i)
    for (int j = i + 1; j < attributes->Count(); ++j)
      if (depth(i) < depth(j)) attributes->Exchange(i, j);
  // The builder computed the layout before this reordering, so it has to be computed again.
  type->ComputeLayout();
}

// Counts the entity itself and each base whose type has the mapped name. With C derived from B and
// B from A, a column of A counts 3 in C and one that starts in B counts 2. It adds to the stored
// value, so it must run once per record.
void TCustomMetaEntityManager::CountInheritanceDepth(TMetaEntity* Entity, TColumnProperties* Column) const {
  const Sys::String mappedName = Column->MetaAttribute()->MappedName();
  for (TMetaEntity* e = Entity; e; e = e->BaseEntity())
    if (e->MetaType()->MetaAttributes()->FindByMappedName(mappedName)) ++Column->FInheritanceDepth;
}

}  // namespace Ferrin
