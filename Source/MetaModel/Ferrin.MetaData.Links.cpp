// Links (references and collections), their lists, the three kinds of
// association, the key roles of attributes that follow from links, and the
// two inheritance kinds.
#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "Sys.Exceptions.h"

namespace Ferrin {

// ------------------------------------------------------------- link lists

void TOwnedMetaList::UpdateIndexes() {
  // Numbers the links by their place in the list, from 0. The release store pairs with the acquire
  // load in the links' GetIndex: a thread that sees a number also sees what was done before it was
  // written, such as the sublists a mapped list makes first.
  for (int i = 0; i < Count(); ++i) static_cast<TMetaLink*>(GetItem(i))->FIndex.store(i, std::memory_order_release);
}

// The value -1 stands for "not numbered". GetIndex takes it as the sign to number the holder's
// list again, so a reset costs no more than one new pass at the next query.
void TOwnedMetaList::ResetIndexes() {
  for (int i = 0; i < Count(); ++i) static_cast<TMetaLink*>(GetItem(i))->FIndex.store(-1, std::memory_order_release);
}

// Tries the name as given, then with the owner's name and a dot in front. In a list owned by Dog,
// a search for Keeper looks for Keeper and then for Dog.Keeper. A list without an owner stops
// after the first try; null means that no try matched.
TMetaLink* TOwnedMetaList::FindLink(const Sys::String& Name) const {
  if (TMetaData* d = TMetaList::Find(Name)) return static_cast<TMetaLink*>(d);
  if (!FOwner) return nullptr;
  return static_cast<TMetaLink*>(TMetaList::Find(FOwner->Name() + u"." + Name));
}

TMetaReference* TMetaReferenceList::Items(int Index) const { return static_cast<TMetaReference*>(GetItem(Index)); }
// The cast is unchecked, so nothing but references may be filed in a reference list. The
// associations keep to this by making a TMetaReference for it.
TMetaReference* TMetaReferenceList::Find(const Sys::String& Name) const {
  return static_cast<TMetaReference*>(FindLink(Name));
}
// Turns Find's null into an exception that names the missing link, so a caller can use the result
// without a test.
TMetaReference* TMetaReferenceList::Get(const Sys::String& Name) const {
  TMetaReference* r = Find(Name);
  if (!r)
    throw EMetaDataException(nullptr, Sys::Format(MetaDataMsg::SNotFoundByName,
                                                  Sys::String(MetaClassNames::MetaReference), Name));
  return r;
}

TMetaCollection* TMetaCollectionList::Items(int Index) const { return static_cast<TMetaCollection*>(GetItem(Index)); }
// As with references, the unchecked cast relies on the list holding collections alone.
TMetaCollection* TMetaCollectionList::Find(const Sys::String& Name) const {
  return static_cast<TMetaCollection*>(FindLink(Name));
}
TMetaCollection* TMetaCollectionList::Get(const Sys::String& Name) const {
  TMetaCollection* c = Find(Name);
  if (!c)
    throw EMetaDataException(nullptr, Sys::Format(MetaDataMsg::SNotFoundByName,
                                                  Sys::String(MetaClassNames::MetaCollection), Name));
  return c;
}

namespace {

// Rebuilds the two sublists of a mapped link list: the links of All whose
// association is of KindFirst or KindSecond, in list order.
template <class L>
void SortByKind(const TOwnedMetaList& All, L*& First, TAssociationKind KindFirst, L*& Second,
                TAssociationKind KindSecond) {
  // The old sublists are freed before the new ones are made, so a sublist pointer kept by a caller
  // is dead after this call. The links themselves survive: they belong to another owner.
  Sys::FreeAndNil(First);
  Sys::FreeAndNil(Second);
  // The false makes the sublist a non-owning one. Its links are the same objects as those in All,
  // and freeing them from both places would free them twice.
  First = new L(All.Owner(), false);
  Second = new L(All.Owner(), false);
  for (int i = 0; i < All.Count(); ++i) {
    auto* link = static_cast<TMetaLink*>(All.GetItem(i));
    // Reads the kind through the link's association, which must therefore still be alive when the
    // list is numbered. A link of a third kind goes into neither sublist: a junction reference of
    // a many-to-many association is in the reference list, but is neither one-to-many nor
    // one-to-one.
    const TAssociationKind kind = link->MetaAssociation()->AssociationKind();
    if (kind == KindFirst)
      First->Add(link);
    else if (kind == KindSecond)
      Second->Add(link);
  }
}

}  // namespace

// Frees the two sublists and leaves their links alone, as neither sublist owns what it holds.
TMappedMetaReferenceList::~TMappedMetaReferenceList() {
  Sys::FreeAndNil(FOneToManyReferences);
  Sys::FreeAndNil(FOneToOneReferences);
}

// The sublists first: a thread that reads a link's position without the
// lock finds them made.
void TMappedMetaReferenceList::UpdateIndexes() {
  SortByKind(*this, FOneToManyReferences, TAssociationKind::akOneToMany, FOneToOneReferences,
             TAssociationKind::akOneToOne);
  TMetaReferenceList::UpdateIndexes();
}

// The reverse of UpdateIndexes: the positions are withdrawn before the sublists go, so that a
// position other than -1 goes with sublists that exist. Both pointers are null afterwards, until
// the next numbering makes the lists again.
void TMappedMetaReferenceList::ResetIndexes() {
  TMetaReferenceList::ResetIndexes();
  Sys::FreeAndNil(FOneToManyReferences);
  Sys::FreeAndNil(FOneToOneReferences);
}

// Here too the sublists go without their links.
TMappedMetaCollectionList::~TMappedMetaCollectionList() {
  Sys::FreeAndNil(FOneToManyCollections);
  Sys::FreeAndNil(FManyToManyCollections);
}

// Collections come from one-to-many and many-to-many associations; a one-to-one association files
// a reference at both ends. Hence the different pair of kinds. The sublists are made before the
// positions are stored, as in the reference list.
void TMappedMetaCollectionList::UpdateIndexes() {
  SortByKind(*this, FOneToManyCollections, TAssociationKind::akOneToMany, FManyToManyCollections,
             TAssociationKind::akManyToMany);
  TMetaCollectionList::UpdateIndexes();
}

// Positions first, sublists second, for the same reason as in the reference list.
void TMappedMetaCollectionList::ResetIndexes() {
  TMetaCollectionList::ResetIndexes();
  Sys::FreeAndNil(FOneToManyCollections);
  Sys::FreeAndNil(FManyToManyCollections);
}

// -------------------------------------------------------------------- links

TMetaLink::TMetaLink(TMetaAssociation* AMetaAssociation, const Sys::String& AName, TMetaType* AMetaType,
                     const TMetaAttributeArray& AMetaAttributeArray, TMemberKind AMemberKind)
    : TMetaDataMember(AMetaType, AName, AMemberKind),
      FMetaAssociation(AMetaAssociation),
      FMetaAttributes(new TMetaAttributeList(false)),
      FPendingAttributes(AMetaAttributeArray) {
  // The member kind must fit a link, since the lists later cast by it without a check.
  SYS_ASSERT(AMemberKind == TMemberKind::mkReference || AMemberKind == TMemberKind::mkCollection);
  // Keeps the part after the last dot as the simple name: Dog.Keeper gives Keeper. This undoes the
  // prefix that TMetaAssociation::QualifiedName puts in front. A name without a dot leaves
  // FSimpleName as it was.
  const std::u16string_view name = AName.View();
  const std::size_t dot = name.rfind(u'.');
  if (dot != std::u16string_view::npos) FSimpleName = Sys::String(name.substr(dot + 1));
}

// Moves the attributes handed to the constructor into the list before the base step runs, so that
// step finds the link with its attributes in place.
void TMetaLink::AfterConstruction() {
  for (TMetaAttribute* a : FPendingAttributes) FMetaAttributes->Add(a);
  FPendingAttributes.clear();
  TMetaData::AfterConstruction();
}

// The attribute list was made as a non-owning one, so this frees the list and not the attributes,
// which belong to their type.
TMetaLink::~TMetaLink() { Sys::FreeAndNil(FMetaAttributes); }

// The answer is worked out on the first call and kept, so a later change of an attribute's
// nullability does not show here. One nullable attribute is enough: of (Id not null, Region
// nullable) the link can be null. A link without attributes answers false.
bool TMetaLink::CanBeNull() {
  if (!FCanBeNull) {
    bool any = false;
    for (int i = 0; i < FMetaAttributes->Count() && !any; ++i) any = FMetaAttributes->Items(i)->CanBeNull();
    FCanBeNull = any;
  }
  return *FCanBeNull;
}

// Compares identities, not names or types. The junction references of a many-to-many association
// are neither its parent nor its child link, so they answer false both here and in ToChild.
bool TMetaLink::ToParent() const noexcept { return FMetaAssociation->ParentLink() == this; }
bool TMetaLink::ToChild() const noexcept { return FMetaAssociation->ChildLink() == this; }

namespace {

// Marked noreturn so that OppositeLink and JunctionLink may end with this call instead of a
// return.
[[noreturn]] void RaiseAssociationInvalid(const TMetaAssociation* a) {
  throw EMetaDataException(nullptr, Sys::Format(MetaDataMsg::SAssociationInvalid, a->ClassName(), a->Name()));
}

}  // namespace

// Gives the link that leads back. Its MetaType is the type that holds this link, which GetIndex
// and the key roles rely on. For one-to-many and one-to-one it is the association's other end. A
// link that is none of its association's ends raises.
TMetaLink* TMetaLink::OppositeLink() const {
  const TMetaAssociation* a = FMetaAssociation;
  if (a->AssociationKind() == TAssociationKind::akManyToMany) {
    // The kind decides the cast: TMetaAssociationManyToMany is the class that passes akManyToMany
    // to the base constructor.
    const auto* m = static_cast<const TMetaAssociationManyToMany*>(a);
    // In a many-to-many association the way back starts at the junction type. With parent Student,
    // child Course and junction Enrolment, the child link is Student's collection of Enrolment
    // rows, and its opposite is Enrolment's reference to Student, not Course's collection.
    if (this == a->ChildLink()) return m->JunctionParentReference();
    if (this == a->ParentLink()) return m->JunctionChildReference();
    if (this == m->JunctionParentReference()) return a->ChildLink();
    if (this == m->JunctionChildReference()) return a->ParentLink();
  } else {
    if (this == a->ChildLink()) return a->ParentLink();
    if (this == a->ParentLink()) return a->ChildLink();
  }
  RaiseAssociationInvalid(a);
}

// Pairs the links that lead towards the same end of a many-to-many association. With Student and
// Course joined by Enrolment, Student's collection gives Enrolment's reference to Course, and that
// reference gives Student's collection again. In the other kinds there is no junction, and a link
// stands for itself.
TMetaLink* TMetaLink::JunctionLink() const {
  const TMetaAssociation* a = FMetaAssociation;
  if (a->AssociationKind() != TAssociationKind::akManyToMany) return const_cast<TMetaLink*>(this);
  const auto* m = static_cast<const TMetaAssociationManyToMany*>(a);
  if (this == a->ChildLink()) return m->JunctionChildReference();
  if (this == a->ParentLink()) return m->JunctionParentReference();
  if (this == m->JunctionParentReference()) return a->ParentLink();
  if (this == m->JunctionChildReference()) return a->ChildLink();
  RaiseAssociationInvalid(a);
}

// Numbered under the model registry's lock, as the other positions are
// (Detail::TMetaIndex): the mapped lists rebuild their sublists as they
// number.
int TMetaReference::GetIndex() {
  // The common case takes no lock. The acquire load makes the sublists visible together with the
  // position.
  if (const int index = FIndex.load(std::memory_order_acquire); index != -1) return index;
  // The opposite link leads to the type that holds this one, and that type's list does the
  // numbering.
  if (TMetaType* holder = OppositeLink()->MetaType()) {
    Sys::TLockGuard lock(Detail::ModelRegistryLock());
    // Tested again under the lock, because another thread may have numbered the list while this
    // one waited. A second pass would free and remake sublists that the other thread may already
    // be reading.
    if (FIndex.load(std::memory_order_relaxed) == -1) holder->MetaReferences()->UpdateIndexes();
  }
  // Still -1 when there is no holder, or when the link is not in the holder's list, since
  // UpdateIndexes numbers just what it finds there.
  return FIndex.load(std::memory_order_relaxed);
}

// The same double check as for references, on the holder's collection list. It works for
// many-to-many too: the opposite of Student's collection is the junction reference, whose type is
// Student.
int TMetaCollection::GetIndex() {
  if (const int index = FIndex.load(std::memory_order_acquire); index != -1) return index;
  if (TMetaType* holder = OppositeLink()->MetaType()) {
    Sys::TLockGuard lock(Detail::ModelRegistryLock());
    if (FIndex.load(std::memory_order_relaxed) == -1) holder->MetaCollections()->UpdateIndexes();
  }
  return FIndex.load(std::memory_order_relaxed);
}

// -------------------------------------------------------- key roles by link

namespace {

// Is Attribute among the opposite link's attributes of one of Links?
bool InOppositeLinks(const TMetaAttribute* Attribute, const TOwnedMetaList* Links) {
  // A link carries the attributes of the type it leads to, so the attributes on the holder's own
  // side are found on the opposite link. That is why the opposite is searched and not the link
  // itself.
  for (int i = 0; i < Links->Count(); ++i) {
    const TMetaLink* opposite = static_cast<const TMetaLink*>(Links->GetItem(i))->OppositeLink();
    if (opposite && opposite->MetaAttributes()->IndexOfObject(Attribute) >= 0) return true;
  }
  return false;
}

}  // namespace

// True for an attribute through which its type refers to another. Order's reference to Customer
// has the collection of orders as its opposite, which carries Order.CustomerId, so CustomerId
// qualifies. In a one-to-one association the parent's key attribute qualifies as well, as both
// ends are references. Attributes of types that are not mapped answer false.
bool TMetaAttribute::IsReference() {
  return FIsReferenceKey.Get([this] {
    const auto* t = dynamic_cast<const TMappedMetaType*>(FMetaType);
    return t && InOppositeLinks(this, t->MetaReferences());
  });
}

bool TMetaAttribute::IsCollection() {
  return FIsCollectionKey.Get([this] {
    const auto* t = dynamic_cast<const TMappedMetaType*>(FMetaType);
    return t && InOppositeLinks(this, t->MetaCollections());
  });
}

// ------------------------------------------------------------- associations

TMetaAssociation* TMetaAssociationList::Items(int Index) const {
  return static_cast<TMetaAssociation*>(GetItem(Index));
}

void TMetaAssociationList::Add(TMetaAssociation* Item) {
  CheckDuplicate(Item);
  AddUnchecked(Item);
}

// Two associations clash when both end types and both link names agree. Order may refer to Address
// twice, as BillTo and as ShipTo, since the names differ. Both links of Item must exist, so
// CreateLinks has to come before this check.
void TMetaAssociationList::CheckDuplicate(const TMetaAssociation* Item) const {
  for (int i = 0; i < Count(); ++i) {
    const TMetaAssociation* a = Items(i);
    if (a->ParentLink()->MetaType() == Item->ParentLink()->MetaType() &&
        a->ChildLink()->MetaType() == Item->ChildLink()->MetaType() &&
        a->ParentLink()->Name() == Item->ParentLink()->Name() && a->ChildLink()->Name() == Item->ChildLink()->Name())
      throw EMetaDataException(nullptr,
                               Sys::Format(MetaDataMsg::SMetaDataDuplicated, Item->ClassName(), Item->Name()));
  }
}

TMetaAssociation::TMetaAssociation(TMetaModel* AModel, TAssociationKind AAssociationKind, TSaveRule ASaveRule,
                                   TDeleteRule ADeleteRule)
    : TMetaData(Sys::String()),
      FMetaModel(AModel),
      FAssociationKind(AAssociationKind),
      FSaveRule(ASaveRule),
      FDeleteRule(ADeleteRule) {}

// The links are made here and not in the constructor, because CreateLinks is overridden by the
// kinds of association, and a virtual call from a base constructor would not reach the override.
void TMetaAssociation::AfterConstruction() {
  CreateLinks();
  TMetaData::AfterConstruction();
}

// Files the association in one piece: either its links and the association itself are in their
// lists at the end, or none of them is and the exception goes on to the caller.
void TMetaAssociation::Initialize() {
  inherited::Initialize();
  TMetaAssociationList* list = FMetaModel->MetaAssociations();
  // Refused before any link is filed.
  list->CheckDuplicate(this);
  // Counts the links that are in, and is raised after Add has returned. If the third Add throws,
  // filed is 2 and the links at 1 and 0 are taken out again. If filing the association itself
  // fails, the count equals the size and the whole set is undone.
  std::size_t filed = 0;
  try {
    for (; filed < FPending.size(); ++filed) FPending[filed].List->Add(FPending[filed].Link);
    list->Add(this);
  } catch (...) {
    while (filed > 0) {
      --filed;
      FPending[filed].List->Remove(FPending[filed].Link);
    }
    // FPending is still full and FFiled still false at this point, which is how the destructor
    // knows that the links are its own to free.
    throw;
  }
  // Ownership passes to the holders' lists after the last step that may be refused. Doing it
  // earlier would give a link two owners on failure: the list and FPending. Junction references
  // carry OwnList false and stay with their association.
  for (const TPendingLink& p : FPending)
    if (p.OwnList) p.List->SetNeedFreeItems(true);
  FPending.clear();
  FFiled = true;
}

TMetaAssociation::~TMetaAssociation() {
  // Once filed, the links are left to their holders; just the positions are withdrawn, so that
  // they are worked out afresh.
  if (FFiled) {
    ResetHolderIndexes(FParentLink, FParentLinkList);
    ResetHolderIndexes(FChildLink, FChildLinkList);
  } else {
    // Never filed: the links made for it are its own.
    for (const TPendingLink& p : FPending) Sys::Free(p.Link);
  }
  if (TMetaAssociationList* list = FMetaModel ? FMetaModel->MetaAssociations() : nullptr) list->Remove(this);
}

// A position of -1 means there is nothing to withdraw. This lets the many-to-many destructor and
// then the base destructor call it for the same link: the second call finds -1 and does no work.
void TMetaAssociation::ResetHolderIndexes(TMetaLink* Link, TOwnedMetaList* List) {
  if (Link && List && Link->FIndex != -1) List->ResetIndexes();
}

// Prefixes the name when the type has a base: Keeper on Dog, derived from Animal, becomes
// Dog.Keeper, while on Animal itself it stays Keeper.
Sys::String TMetaAssociation::QualifiedName(const TMappedMetaType* AType, const Sys::String& AName) {
  if (AType->Inheritance() && AType->Inheritance()->BaseMetaType()) return AType->Name() + u"." + AName;
  return AName;
}

// Both sides need the same number of attributes. A key of two attributes against a single foreign
// key attribute raises, and the message gives both names with their counts, 2 and 1.
void TMetaAssociation::CheckAttributeCounts(const Sys::String& AName1, const TMetaAttributeArray& A1,
                                            const Sys::String& AName2, const TMetaAttributeArray& A2) {
  if (A1.size() != A2.size())
    throw EMetaDataException(nullptr, Sys::Format(MetaDataMsg::SAttributeCountDiffers, AName1,
                                                  Sys::IntToStr(static_cast<int>(A1.size())), AName2,
                                                  Sys::IntToStr(static_cast<int>(A2.size()))));
}

TDirectMetaAssociation::TDirectMetaAssociation(TAssociationKind AKind, TMetaModel* AMetaModel,
                                               const Sys::String& AParentName, TMappedMetaType* AParentMetaType,
                                               const TMetaAttributeArray& AParentMetaAttributeArray,
                                               const Sys::String& AChildName, TMappedMetaType* AChildMetaType,
                                               const TMetaAttributeArray& AChildMetaAttributeArray,
                                               TSaveRule ASaveRule, TDeleteRule ADeleteRule)
    : TMetaAssociation(AMetaModel, AKind, ASaveRule, ADeleteRule),
      FParentName(AParentName),
      FChildName(AChildName),
      FParentType(AParentMetaType),
      FChildType(AChildMetaType),
      FParentAttributes(AParentMetaAttributeArray),
      FChildAttributes(AChildMetaAttributeArray) {
  // Checked in the constructor, before CreateLinks has made a link that would have to be freed.
  CheckAttributeCounts(AParentMetaType->Name(), AParentMetaAttributeArray, AChildMetaType->Name(),
                       AChildMetaAttributeArray);
}

// The link to the parent is held by the child type, leads to the parent type and carries the
// parent's attributes: Order gets a reference to Customer with Customer.Id. The true lets the list
// take over the link once it is filed.
void TDirectMetaAssociation::CreateParentLink() {
  FParentLinkList = FChildType->MetaReferences();
  FParentLink = NewLink<TMetaReference>(FParentLinkList, true, QualifiedName(FParentType, FParentName), FParentType,
                                        FParentAttributes);
}

TMetaReference* TDirectMetaAssociation::ParentReference() const { return static_cast<TMetaReference*>(FParentLink); }

TMetaAssociationOneToMany::TMetaAssociationOneToMany(
    TMetaModel* AMetaModel, const Sys::String& AParentName, TMappedMetaType* AParentMetaType,
    const TMetaAttributeArray& AParentMetaAttributeArray, const Sys::String& AChildName,
    TMappedMetaType* AChildMetaType, const TMetaAttributeArray& AChildMetaAttributeArray, TSaveRule ASaveRule,
    TDeleteRule ADeleteRule)
    : TDirectMetaAssociation(TAssociationKind::akOneToMany, AMetaModel, AParentName, AParentMetaType,
                             AParentMetaAttributeArray, AChildName, AChildMetaType, AChildMetaAttributeArray,
                             ASaveRule, ADeleteRule) {}

// The other end is a collection on the parent type that leads to the child and carries its foreign
// key attributes: Customer gets the collection of orders with Order.CustomerId.
void TMetaAssociationOneToMany::CreateLinks() {
  CreateParentLink();
  FChildLinkList = FParentType->MetaCollections();
  FChildLink = NewLink<TMetaCollection>(FChildLinkList, true, QualifiedName(FChildType, FChildName), FChildType,
                                        FChildAttributes);
}

TMetaCollection* TMetaAssociationOneToMany::ChildCollection() const {
  return static_cast<TMetaCollection*>(FChildLink);
}

TMetaAssociationOneToOne::TMetaAssociationOneToOne(
    TMetaModel* AMetaModel, const Sys::String& AParentName, TMappedMetaType* AParentMetaType,
    const TMetaAttributeArray& AParentMetaAttributeArray, const Sys::String& AChildName,
    TMappedMetaType* AChildMetaType, const TMetaAttributeArray& AChildMetaAttributeArray, TSaveRule ASaveRule,
    TDeleteRule ADeleteRule)
    : TDirectMetaAssociation(TAssociationKind::akOneToOne, AMetaModel, AParentName, AParentMetaType,
                             AParentMetaAttributeArray, AChildName, AChildMetaType, AChildMetaAttributeArray,
                             ASaveRule, ADeleteRule) {}

// Differs from one-to-many in the child link alone: the parent has at most one child, so it holds
// a reference in place of a collection.
void TMetaAssociationOneToOne::CreateLinks() {
  CreateParentLink();
  FChildLinkList = FParentType->MetaReferences();
  FChildLink = NewLink<TMetaReference>(FChildLinkList, true, QualifiedName(FChildType, FChildName), FChildType,
                                       FChildAttributes);
}

TMetaReference* TMetaAssociationOneToOne::ChildReference() const { return static_cast<TMetaReference*>(FChildLink); }

TMetaAssociationManyToMany::TMetaAssociationManyToMany(
    TMetaModel* AMetaModel, const Sys::String& AParentName, TMappedMetaType* AParentMetaType,
    const TMetaAttributeArray& AParentMetaAttributeArray, const Sys::String& AChildName,
    TMappedMetaType* AChildMetaType, const TMetaAttributeArray& AChildMetaAttributeArray,
    TMappedMetaType* AJunctionMetaType, const Sys::String& AJunctionParentName,
    const TMetaAttributeArray& AJunctionParentMetaAttributeArray, const Sys::String& AJunctionChildName,
    const TMetaAttributeArray& AJunctionChildMetaAttributeArray)
    : TMetaAssociation(AMetaModel, TAssociationKind::akManyToMany, TSaveRule::srNone, TDeleteRule::drNone),
      FParentName(AParentName),
      FChildName(AChildName),
      FJunctionParentName(AJunctionParentName),
      FJunctionChildName(AJunctionChildName),
      FParentType(AParentMetaType),
      FChildType(AChildMetaType),
      FParentAttributes(AParentMetaAttributeArray),
      FChildAttributes(AChildMetaAttributeArray),
      FJunctionParentAttributes(AJunctionParentMetaAttributeArray),
      FJunctionChildAttributes(AJunctionChildMetaAttributeArray),
      FJunctionMetaType(AJunctionMetaType) {
  // Each end is checked against the junction attributes that point at it, so the two ends may
  // differ in key size: 1 against 1 for the parent and 2 against 2 for the child is accepted.
  CheckAttributeCounts(AParentMetaType->Name(), AParentMetaAttributeArray, AJunctionParentName,
                       AJunctionParentMetaAttributeArray);
  CheckAttributeCounts(AChildMetaType->Name(), AChildMetaAttributeArray, AJunctionChildName,
                       AJunctionChildMetaAttributeArray);
}

// Makes up to four links: two references on the junction type, and a collection on both end types
// that leads to the junction type. The names are used as given, without QualifiedName's prefix.
void TMetaAssociationManyToMany::CreateLinks() {
  TMetaReferenceList* junctionRefs = FJunctionMetaType->MetaReferences();
  // A reference of that name already on the junction type is shared instead of made twice. The
  // owned flag is set just for one made here, and the destructor goes by it.
  FJunctionParentReference = junctionRefs->Find(FJunctionParentName);
  if (!FJunctionParentReference) {
    FJunctionParentReference =
        NewLink<TMetaReference>(junctionRefs, false, FJunctionParentName, FParentType, FParentAttributes);
    FJunctionParentReferenceOwned = true;
  }
  FParentLinkList = FChildType->MetaCollections();
  // Likewise, a collection that the child type already has under this name is taken as the parent
  // link. It does not enter this association's pending links, so a failed filing leaves it alone.
  FParentLink = FChildType->MetaCollections()->Find(FParentName);
  if (!FParentLink)
    FParentLink = NewLink<TMetaCollection>(FParentLinkList, true, FParentName, FJunctionMetaType,
                                           FJunctionChildAttributes);
  FJunctionChildReference =
      NewLink<TMetaReference>(junctionRefs, false, FJunctionChildName, FChildType, FChildAttributes);
  FChildLinkList = FParentType->MetaCollections();
  FChildLink = NewLink<TMetaCollection>(FChildLinkList, true, FChildName, FJunctionMetaType,
                                        FJunctionParentAttributes);
}

TMetaAssociationManyToMany::~TMetaAssociationManyToMany() {
  // Freeing them here as well would free them twice.
  if (!Filed()) return;  // the base frees the links that were never filed
  ResetHolderIndexes(FParentLink, FParentLinkList);
  ResetHolderIndexes(FChildLink, FChildLinkList);
  TMetaReferenceList* junctionRefs = FJunctionMetaType->MetaReferences();
  // Taking a link out moves up those behind it: with four references, removing the one at 1 turns
  // positions 2 and 3 into 1 and 2. So the numbers are withdrawn before the removal.
  if ((FJunctionParentReference && FJunctionParentReference->FIndex != -1) ||
      (FJunctionChildReference && FJunctionChildReference->FIndex != -1))
    junctionRefs->ResetIndexes();
  // A reference that was found and not made here is left in place, since it serves its own
  // association too. The one to the child was made by this association in every case and needs no
  // flag.
  if (FJunctionParentReferenceOwned) {
    junctionRefs->Remove(FJunctionParentReference);
    Sys::FreeAndNil(FJunctionParentReference);
  }
  // Out of the list first, then freed, so that the list does not keep a pointer to a dead link.
  junctionRefs->Remove(FJunctionChildReference);
  Sys::FreeAndNil(FJunctionChildReference);
}

TMetaCollection* TMetaAssociationManyToMany::ParentCollection() const {
  return static_cast<TMetaCollection*>(FParentLink);
}
TMetaCollection* TMetaAssociationManyToMany::ChildCollection() const {
  return static_cast<TMetaCollection*>(FChildLink);
}

// ------------------------------------------------------- inheritance kinds

TMetaTypeInheritanceTPH::TMetaTypeInheritanceTPH(TMappedMetaType* AMetaType, TMappedMetaType* ABaseType,
                                                 TMetaAttribute* ADiscriminator)
    : TMetaTypeInheritance(AMetaType, ABaseType, TInheritanceKind::ikTablePerHierarchy),
      FDiscriminator(ADiscriminator) {
  // The rows of the hierarchy share a table and are told apart by the discriminator, so the record
  // is not made without one.
  SYS_ASSERT_MSG(ADiscriminator, MetaDataMsg::SDiscriminatorNotDefined);
}

TMetaTypeInheritanceTPT::TMetaTypeInheritanceTPT(TMappedMetaType* AMetaType, TMappedMetaType* ABaseMetaType,
                                                 TMetaAssociationOneToOne* AMetaAssociation)
    : TMetaTypeInheritance(AMetaType, ABaseMetaType, TInheritanceKind::ikTablePerType),
      FMetaAssociation(AMetaAssociation) {}

// The base step goes first because it may refuse the type; the links are then still in their
// lists. Afterwards the parent link is taken from the derived type and the child link from the
// base, which needs an association with the base as parent, filed before this record is made.
void TMetaTypeInheritanceTPT::AfterConstruction() {
  TMetaTypeInheritance::AfterConstruction();
  if (!FMetaAssociation) return;
  // The join of a type to its base is no link an entity shows.
  FParentLink = FMetaAssociation->ParentLink();
  FChildLink = FMetaAssociation->ChildLink();
  MetaType()->MetaReferences()->Remove(FParentLink);
  if (BaseMetaType()) BaseMetaType()->MetaReferences()->Remove(FChildLink);
}

// Out of their lists the two links have no other owner, so this record frees them.
TMetaTypeInheritanceTPT::~TMetaTypeInheritanceTPT() {
  Sys::FreeAndNil(FParentLink);
  Sys::FreeAndNil(FChildLink);
}

}  // namespace Ferrin
