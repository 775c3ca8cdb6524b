// Meta types (mapped, unmapped, complex) and their lists, the key of a
// mapped type, the base of the key generators, and the inheritance record
// that places a mapped type in a hierarchy.
#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.ValueUpdater.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"

#include <vector>

namespace Ferrin {

namespace {

// The select of a table-per-hierarchy family carries a column once, and
// every attribute of the family that maps it reads it there: they must
// agree in data type. Type's own attributes (not inherited from its base)
// are checked against the own attributes of the other types of Root's
// family; the first clash is refused, naming the other type's attribute
// first.
void CheckSharedColumns(TMappedMetaType* Type, TMappedMetaType* Root) {
  // The family is the root and the types listed under it. When the check runs, Type may be in that
  // list itself, which is why it is skipped below.
  std::vector<TMappedMetaType*> family{Root};
  if (TMetaTypeInheritance* inheritance = Root->Inheritance())
    for (int i = 0; i < inheritance->AllDerivedMetaTypes()->Count(); ++i)
      family.push_back(inheritance->AllDerivedMetaTypes()->Items(i));
  // Gives null for an attribute that is not mapped, takes its column from the base, or has no
  // column yet. An inherited column is covered by the attribute of the base that owns it.
  auto ownMapped = [](TMetaAttribute* Attribute) {
    auto* a = Sys::ClassAs<TMappedAttribute>(Attribute);
    return a && !a->InheritsColumn() && a->MetaColumn() ? a : nullptr;
  };
  // A code beyond the table of names is shown as a number, so that building the message does not
  // read past the table's end.
  auto typeName = [](DataTypeCode Code) {
    return Code < DataTypes::Count ? Sys::String(DataTypeNames[Code]) : Sys::IntToStr(int64_t{Code});
  };
  TMetaAttributeList* own = Type->MetaAttributes();
  for (int i = 0; i < own->Count(); ++i) {
    TMappedAttribute* a = ownMapped(own->Items(i));
    if (!a) continue;
    for (TMappedMetaType* t : family) {
      if (t == Type) continue;
      for (int j = 0; j < t->MetaAttributes()->Count(); ++j) {
        TMappedAttribute* b = ownMapped(t->MetaAttributes()->Items(j));
        // Sharing a column is fine as long as the data types agree. If Dog.Size is an integer and
        // Cat.Size a string, both on the same column, making Dog after Cat raises here, with
        // Cat.Size named first and Dog.Size second.
        if (!b || b->MetaColumn() != a->MetaColumn() || b->DataType() == a->DataType()) continue;
        TMetaColumn* column = a->MetaColumn();
        throw EMetaDataException(
            nullptr, Sys::Format(MetaDataMsg::SSharedColumnTypesDiffer, column->MetaTable()->Name(), column->Name(),
                                 t->Name(), b->Name(), typeName(b->DataType()), Type->Name(), a->Name(),
                                 typeName(a->DataType())));
      }
    }
  }
}

// An attribute of Type with the name of one of Base's on another column of
// their shared table reads and writes a column of its own. That cannot hold
// for a key attribute (rows of the hierarchy are found and filed by the
// base's key columns) nor for the discriminator (the rows' type is read
// from the base's column): those are refused, naming both columns.
void CheckOwnColumns(TMappedMetaType* Type, TMappedMetaType* Base) {
  // Null when the base's record is of another kind; the discriminator is then known by the
  // attribute's own flag alone.
  auto* tph = Sys::ClassAs<TMetaTypeInheritanceTPH>(Base->Inheritance());
  TMetaAttributeList* own = Type->MetaAttributes();
  for (int i = 0; i < own->Count(); ++i) {
    auto* a = Sys::ClassAs<TMappedAttribute>(own->Items(i));
    // Attributes are matched by name with the direct base. A name the base does not have is a new
    // attribute and passes.
    auto* b = a ? Sys::ClassAs<TMappedAttribute>(Base->MetaAttributes()->Find(a->Name())) : nullptr;
    // Attributes whose column is not resolved yet are passed over without an error. The check is
    // called from two places, when the inheritance is attached and when the type is initialized,
    // so it can still meet them later.
    if (!b || !a->MetaColumn() || !b->MetaColumn() || a->MetaColumn() == b->MetaColumn()) continue;
    const char16_t* reason = nullptr;
    if (b->IsPrimaryKey())
      reason = MetaDataMsg::SOwnColumnOfKey;
    else if (b->IsDiscriminator() || (tph && tph->Discriminator() == b))
      reason = MetaDataMsg::SOwnColumnOfDiscriminator;
    // A column of its own is allowed for an attribute that is neither key nor discriminator.
    if (!reason) continue;
    auto columnName = [](const TMetaColumn* Column) { return Column->MetaTable()->Name() + u"." + Column->Name(); };
    throw EMetaDataException(nullptr, Sys::Format(MetaDataMsg::SOwnColumnRefused, Type->Name(), a->Name(),
                                                  columnName(a->MetaColumn()), columnName(b->MetaColumn()),
                                                  Sys::String(reason)));
  }
}

}  // namespace

// ------------------------------------------------------------------ TMetaType

TMetaType::TMetaType(TMetaModel* AMetaModel, TMetaTable* AMetaTable, const Sys::String& AName,
                     DataTypeCode ADataType)
    : TMetaData(AName), FMetaModel(AMetaModel), FMetaTable(AMetaTable), FDataType(ADataType) {
  // The true makes this an owning list: the attributes live and die with the type. Links and keys
  // refer to them through non-owning lists.
  FMetaAttributes = new TMetaAttributeList(true);
  FComplexMetaAttributes = new TComplexMetaAttributeList(true);
}

// Kept out of the constructor because the two factory methods are virtual: a mapped type makes
// lists with sublists, and its override would not be reached from the base constructor. The null
// tests make a repeated call harmless.
void TMetaType::CreateLinkLists() {
  if (!FMetaReferences) FMetaReferences = CreateMetaReferenceList();
  if (!FMetaCollections) FMetaCollections = CreateMetaCollectionList();
}

void TMetaType::AfterConstruction() {
  CreateLinkLists();
  TMetaData::AfterConstruction();
}

TMetaType::~TMetaType() {
  // The table may hold this type as its root, so it has to let go of the pointer before the object
  // is gone.
  if (FMetaTable) FMetaTable->ForgetRootMetaType(this);
  Sys::FreeAndNil(FMetaAttributes);
  Sys::FreeAndNil(FComplexMetaAttributes);
  Sys::FreeAndNil(FMetaReferences);
  Sys::FreeAndNil(FMetaCollections);
  // Frees the layouts that were ever set, not just the current one. They are released as raw
  // memory, without a destructor, so a block must come from operator new and hold nothing that
  // needs destroying.
  for (void* block : FEntityLayouts) ::operator delete(block);
}

void TMetaType::Initialize() {
  inherited::Initialize();
  ComputeLayout();
}

// Lays the attributes end to end in list order, without padding. Data sizes of 4, 8 and 2 give
// offsets 0, 4 and 12 and a total of 14; a type without attributes has size 0. A change to the
// list or to a size calls for a new pass.
void TMetaType::ComputeLayout() noexcept {
  int32_t offset = 0;
  for (int i = 0; i < FMetaAttributes->Count(); ++i) {
    TMetaAttribute* a = FMetaAttributes->Items(i);
    a->FDataOffset = offset;
    offset += a->DataSize();
  }
  FDataSize = offset;
  // A layout made before was based on the old offsets, so it is withdrawn. Its block stays in
  // FEntityLayouts, so a thread that still holds the pointer does not read freed memory.
  FEntityLayout.store(nullptr, std::memory_order_release);
}

// Takes ownership of Block. It is recorded before it is published, so if the vector cannot grow,
// no thread has seen the block. The release store lets a reader that loads the pointer with
// acquire see the finished contents. Earlier blocks are kept until the type dies.
void TMetaType::SetEntityLayout(void* Block) {
  Sys::TLockGuard lock(FEntityLayoutLock);
  FEntityLayouts.push_back(Block);
  FEntityLayout.store(Block, std::memory_order_release);
}

// Starts as a non-owning list; TMetaAssociation::Initialize switches ownership on when it files a
// link that the list is to keep.
TMetaReferenceList* TMetaType::CreateMetaReferenceList() { return new TMetaReferenceList(this, false); }
TMetaCollectionList* TMetaType::CreateMetaCollectionList() { return new TMetaCollectionList(this, false); }

// Deals with null here, so the overrides of InternalEqualTo may use their argument without a test.
bool TMetaType::EqualTo(const TMetaType* MetaType) const { return MetaType && InternalEqualTo(MetaType); }

// Compares position by position, so the order of the attributes counts as part of the shape. Names
// of the types themselves play no part.
bool TMetaType::InternalEqualTo(const TMetaType* MetaType) const {
  const TMetaAttributeList* mine = FMetaAttributes;
  const TMetaAttributeList* theirs = MetaType->MetaAttributes();
  if (mine->Count() != theirs->Count()) return false;
  for (int i = 0; i < mine->Count(); ++i)
    if (!mine->Items(i)->EqualTo(theirs->Items(i))) return false;
  return true;
}

// ------------------------------------------------------------ TMappedMetaType

TMappedMetaType::TMappedMetaType(TMetaModel* AModel, TMetaTable* ATable, const Sys::String& AName,
                                 Sys::TClass AEntityClass)
    : TMetaType(AModel, ATable, AName, DataTypes::Object), FOriginalEntityClass(AEntityClass) {
  FMetaKeyGenerators = new TMetaKeyGeneratorList(true);
}

// The order matters: the link lists and the entity class are in place before the attributes are
// made, and the key comes after the attributes it is built from. TMetaType's own step is bypassed,
// since its one addition, the link lists, has already been done here.
void TMappedMetaType::AfterConstruction() {
  CreateLinkLists();
  RegisterEntityClass(FOriginalEntityClass);
  CreateMetaAttributes();
  CreateMetaKey();
  AfterCreate();
  TMetaData::AfterConstruction();
}

TMappedMetaType::~TMappedMetaType() {
  if (TMappedMetaTypeList* types = FMetaModel ? FMetaModel->MetaTypes() : nullptr) {
    // Under the registry's lock: the global list's class lookup reads the
    // type lists of every model.
    Sys::TLockGuard lock(Detail::ModelRegistryLock());
    // Positions of the other types shift when this one leaves, so they are withdrawn first, if
    // they were given out at all.
    if (FIndex != -1) Detail::TMetaIndex::Reset<TMappedMetaType>(*types);
    types->Remove(this);
  }
  // Freed here and not in the base destructor: the destructors of the inheritance record and of
  // the key look back at this type's pointers to them, so the type must still be whole.
  Sys::FreeAndNil(FInheritance);
  Sys::FreeAndNil(FMetaKeyGenerators);
  Sys::FreeAndNil(FMetaKey);
}

// Prepares the type completely and files it last, so a lookup through the model's list does not
// meet a type with unresolved columns or one that the checks refuse.
void TMappedMetaType::Initialize() {
  TMetaType::Initialize();
  try {
    TMappedMetaType* base = FInheritance ? FInheritance->BaseMetaType() : nullptr;
    if (FInheritance) {
      for (int i = 0; i < FMetaAttributes->Count(); ++i) {
        TMetaAttribute* a = FMetaAttributes->Items(i);
        // Ties an attribute to the one of the same name in the direct base; it stays null for a
        // root and for attributes the base lacks. With Animal.Name and Dog.Name, Dog's attribute
        // points to Animal's.
        a->FBaseAttribute = base ? base->MetaAttributes()->Find(a->Name()) : nullptr;
      }
      TMetaKeyGeneratorList::ShapeChanged();
    }
    // A separate loop, so that columns are resolved once the base attributes of the whole type are
    // known.
    for (int i = 0; i < FMetaAttributes->Count(); ++i)
      if (auto* mapped = dynamic_cast<TMappedAttribute*>(FMetaAttributes->Items(i))) mapped->ResolveMetaColumn();
    // The checks concern types that share a table with their base. A root has no base to clash
    // with, and other kinds of inheritance are not checked.
    if (base && FInheritance->Kind() == TInheritanceKind::ikTablePerHierarchy) {
      CheckOwnColumns(this, base);
      CheckSharedColumns(this, FInheritance->RootMetaType());
    }
    Sys::TLockGuard lock(Detail::ModelRegistryLock());
    FMetaModel->MetaTypes()->Add(this);
  } catch (...) {
    // The inheritance was attached while the type was made (a model built
    // in code attaches it there): the hierarchy forgets the type again.
    if (FInheritance) FInheritance->LeaveHierarchy();
    throw;
  }
}

TMetaReferenceList* TMappedMetaType::CreateMetaReferenceList() { return new TMappedMetaReferenceList(this, false); }
TMetaCollectionList* TMappedMetaType::CreateMetaCollectionList() {
  return new TMappedMetaCollectionList(this, false);
}

int TMappedMetaType::Index() { return Detail::TMetaIndex::Of(this, *FMetaModel->MetaTypes()); }

// Sets the class that stands for this type's entities. Null is ignored. The class must be the
// original one or descend from it; anything else raises before the type has changed.
void TMappedMetaType::RegisterEntityClass(Sys::TClass AEntityClass) {
  if (!AEntityClass) return;
  if (!AEntityClass->InheritsFrom(FOriginalEntityClass)) {
    const Sys::String original = FOriginalEntityClass ? FOriginalEntityClass->ClassName() : Sys::String();
    throw EMetaDataException(ClassType(), AEntityClass->ClassName() + MetaDataMsg::SNotInherited + original +
                                              u"\r" + MetaDataMsg::SCannotRegisterEntityClass + Name() +
                                              MetaDataMsg::SMetaTypeSuffix);
  }
  IEntityClassPort* port = EntityClassPort();
  // The first registration, made while the type is built, finds FEntityClass empty and skips the
  // port. Replacing Customer by a descendant later goes through the port, and if that refuses, the
  // exception leaves the earlier class in place.
  if (port && !port->IsEntityClass(AEntityClass) && FEntityClass) {
    if (!port->ReplaceMetaEntity(FOriginalEntityClass, AEntityClass))
      throw CreateFmt<ELINQException>(ClassType(), MetaDataMsg::SNoMetaEntity, AEntityClass->ClassName());
  }
  // The global list's class lookup reads it under the same lock.
  Sys::TLockGuard lock(Detail::ModelRegistryLock());
  FEntityClass = AEntityClass;
}

// A type counts as derived from itself. The search in the root's list goes by name, and the
// comparison with this then rejects another type that happens to have the same name. A root
// outside a hierarchy has no derived types.
bool TMappedMetaType::DerivedFrom(const TMappedMetaType* ARootType) const {
  if (ARootType == this) return true;
  if (!ARootType || !ARootType->Inheritance()) return false;
  return ARootType->Inheritance()->AllDerivedMetaTypes()->Find(Name()) == this;
}

// With inheritance the other type may have more attributes, and the extra ones at its end are
// ignored: 3 here against 5 there compares the first 3, while 3 against 2 fails. Without
// inheritance the counts must agree. The test is therefore not symmetric: swapping the two types
// can change the answer.
bool TMappedMetaType::InternalEqualTo(const TMetaType* MetaType) const {
  const TMetaAttributeList* mine = FMetaAttributes;
  const TMetaAttributeList* theirs = MetaType->MetaAttributes();
  if (FInheritance ? theirs->Count() < mine->Count() : theirs->Count() != mine->Count()) return false;
  for (int i = 0; i < mine->Count(); ++i)
    if (!mine->Items(i)->EqualTo(theirs->Items(i))) return false;
  return true;
}

// Goes through the type so that the key generators are told of the change; writing the field
// directly would skip that call.
void TMappedMetaType::SetAttributeAutoSync(TMetaAttribute* Attribute, TAutoSync Value) {
  Attribute->FAutoSync = Value;
  TMetaKeyGeneratorList::ShapeChanged();
}

// Reports the change as SetAttributeAutoSync does.
void TMappedMetaType::SetAttributeDefaultExpressionType(TMetaAttribute* Attribute, TDefaultExpressionType Value) {
  Attribute->FDefaultExpressionType = Value;
  TMetaKeyGeneratorList::ShapeChanged();
}

// ---------------------------------------------------------- TUnmappedMetaType

TUnmappedMetaType::TUnmappedMetaType(TMetaModel* AModel, const Sys::String& AName, DataTypeCode ADataType)
    : TMetaType(AModel, AModel->MetaTables()->Unmapped(), AName, ADataType) {}

// Builds one nullable attribute per descriptor, named by the alias and mapped to the name, in the
// descriptors' order. The descriptors are kept, as DataTypes answers from them.
TUnmappedMetaType::TUnmappedMetaType(TMetaModel* AModel, const Sys::String& AName,
                                     const TMetaAttributeDescs& AMetaAttributeDescs)
    : TMetaType(AModel, AModel->MetaTables()->Unmapped(), AName, DataTypes::Unknown),
      FMetaAttributeDescs(AMetaAttributeDescs) {
  // A failure half way leaves the attributes made so far in the list, which
  // the base destructor frees.
  for (const TMetaAttributeDesc& d : FMetaAttributeDescs)
    Sys::Make<TUnMappedAttribute>(this, d.AliasName, d.DataType,
                                  TMetaAttributeArgs{.MappedName = d.Name, .CanBeNull = true, .Length = d.Lenght,
                                                     .Scale = d.Scale});
}

TUnmappedMetaType::~TUnmappedMetaType() {
  if (TUnmappedMetaTypeList* types = FMetaModel ? FMetaModel->UnmappedMetaTypes() : nullptr) {
    // The same lock that the list's lookups take, so none of them runs while the entry is being
    // removed.
    Sys::TLockGuard lock(types->FLock);
    types->Remove(this);
  }
}

void TUnmappedMetaType::Initialize() {
  inherited::Initialize();
  TUnmappedMetaTypeList* types = FMetaModel->UnmappedMetaTypes();
  // This lock is already held when the type is made by the list's Get, so it has to be one that
  // the same thread may take again.
  Sys::TLockGuard lock(types->FLock);
  types->Add(this);
  FMetaTable->SetRootMetaType(this);
}

DataTypeCode TUnmappedMetaType::DataTypes(int Index) const {
  // Valid positions run from 0 to the count less one; both ends are tested because the index is
  // signed.
  if (Index < 0 || Index >= DataTypeCount()) throw Sys::EListError(Sys::Format(Sys::Msg::SListIndexError, Index));
  return FMetaAttributeDescs[Index].DataType;
}

// ------------------------------------------------------------ type lists

TMappedMetaType* TMappedMetaTypeList::Find(DataTypeCode DataType) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->DataType() == DataType) return Items(i);
  return nullptr;
}

TMappedMetaType* TMappedMetaTypeList::Get(DataTypeCode DataType) const {
  TMappedMetaType* t = Find(DataType);
  if (!t)
    throw EMetaDataException(nullptr, Sys::Format(MetaDataMsg::SNotFoundByDataType,
                                                  Sys::String(MetaClassNames::MappedMetaType),
                                                  DataTypeDisplayName(DataType)));
  return t;
}

// Looks for the exact class: a descendant of a registered class is not found through its ancestor.
// It takes no lock itself, while RegisterEntityClass writes the class under the registry's lock,
// so a caller that may run beside a registration has to hold that lock.
TMappedMetaType* TMappedMetaTypeList::Find(Sys::TClass EntityClass) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->EntityClass() == EntityClass) return Items(i);
  return nullptr;
}

// A null class is allowed in the message and shows as an empty name.
TMappedMetaType* TMappedMetaTypeList::Get(Sys::TClass EntityClass) const {
  TMappedMetaType* t = Find(EntityClass);
  if (!t)
    throw EMetaDataException(nullptr, Sys::Format(MetaDataMsg::SNotFoundByClass,
                                                  Sys::String(MetaClassNames::MappedMetaType),
                                                  EntityClass ? EntityClass->ClassName() : Sys::String()));
  return t;
}

// Types of a table-per-hierarchy family share one table, and the first in list order is returned.
// Finding none raises, so the result is not null.
TMappedMetaType* TMappedMetaTypeList::GetByTable(const TMetaTable* MetaTable) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->MetaTable() == MetaTable) return Items(i);
  throw EMetaDataException(nullptr, Sys::Format(MetaDataMsg::SMetaTypeNotFoundByTable,
                                                MetaTable ? MetaTable->ClassName() : Sys::String()));
}

// The lock covers this one call. Between Count and Items another thread may add or remove a type,
// so a loop over both can see the list change.
int TUnmappedMetaTypeList::Count() const {
  Sys::TLockGuard lock(FLock);
  return TMetaList::Count();
}

// The lock guards the lookup and not the type: the pointer is used after the lock is gone, so the
// caller must know that the type stays alive.
TUnmappedMetaType* TUnmappedMetaTypeList::Items(int Index) const {
  Sys::TLockGuard lock(FLock);
  return static_cast<TUnmappedMetaType*>(GetItem(Index));
}

TUnmappedMetaType* TUnmappedMetaTypeList::Find(const Sys::String& Name) const {
  Sys::TLockGuard lock(FLock);
  return static_cast<TUnmappedMetaType*>(TMetaList::Find(Name));
}

TUnmappedMetaType* TUnmappedMetaTypeList::Get(const Sys::String& Name) const {
  Sys::TLockGuard lock(FLock);
  return static_cast<TUnmappedMetaType*>(GetNamed(Name, MetaClassNames::UnmappedMetaType));
}

// Takes the lock for FindShape, which does not lock by itself and has to be called with it held.
TUnmappedMetaType* TUnmappedMetaTypeList::Find(const TMetaAttributeDescs& MetaAttributeDescs) const {
  Sys::TLockGuard lock(FLock);
  return FindShape(MetaAttributeDescs);
}

TUnmappedMetaType* TUnmappedMetaTypeList::FindShape(const TMetaAttributeDescs& MetaAttributeDescs) const {
  // A type names its attributes by the descriptors' aliases and maps them
  // to the names, so the comparison does the same: one shape, one type.
  for (const auto& entry : FItems) {
    auto* t = static_cast<TUnmappedMetaType*>(entry.second);
    const TMetaAttributeList* attrs = t->MetaAttributes();
    // The count is compared first, which also keeps the index k below within the descriptors.
    if (attrs->Count() != static_cast<int>(MetaAttributeDescs.size())) continue;
    bool same = true;
    // Descriptors are matched by position: the same columns in another order make another shape.
    // Nullability is not compared, because a type built from descriptors makes all its attributes
    // nullable.
    for (int k = 0; same && k < attrs->Count(); ++k) {
      const TMetaAttribute* a = attrs->Items(k);
      const TMetaAttributeDesc& d = MetaAttributeDescs[k];
      same = a->DataType() == d.DataType && a->Name() == d.AliasName && a->MappedName() == d.Name &&
             a->Lenght() == d.Lenght && a->Scale() == d.Scale;
    }
    if (same) return t;
  }
  return nullptr;
}

TUnmappedMetaType* TUnmappedMetaTypeList::Get(const TMetaAttributeDescs& MetaAttributeDescs) const {
  // The new type files itself (re-entering the lock) before the lock goes,
  // so a second thread with the same shape finds it.
  Sys::TLockGuard lock(FLock);
  // The search and the making share one hold of the lock. With the lock released in between, two
  // threads asking for the same shape could both miss it and make two types.
  if (TUnmappedMetaType* t = FindShape(MetaAttributeDescs)) return t;
  // The shape is what identifies the type here, so its name is a fresh GUID that does not collide
  // with the others in the list.
  return Sys::Make<TUnmappedMetaType>(FMetaModel, NewGUIDString(), MetaAttributeDescs);
}

// -------------------------------------------------------------------- TMetaKey

TMetaKey::TMetaKey(TMappedMetaType* AMetaType, const Sys::String& AName,
                   const TMetaAttributeArray& AMetaAttributeArray)
    : TMetaData(AName), FMetaType(AMetaType), FMetaAttributes(new TMetaAttributeList(false)) {
  // The attributes wait here until Initialize, where the key is filed; until then the type's
  // current key stays in force.
  FPendingAttributes = AMetaAttributeArray;
}

void TMetaKey::Initialize() {
  inherited::Initialize();
  // The list does not own the attributes. They stay with the type, and the key refers to them in
  // the order given.
  for (TMetaAttribute* a : FPendingAttributes) FMetaAttributes->Add(a);
  FPendingAttributes.clear();
  // A key made again for the same type replaces the old one.
  if (FMetaType->FMetaKey && FMetaType->FMetaKey != this) Sys::Free(FMetaType->FMetaKey);
  // Set after the old key has been freed, because that key's destructor clears this same pointer.
  // Pointers to the old key kept elsewhere are dead from here on.
  FMetaType->FMetaKey = this;
}

TMetaKey::~TMetaKey() {
  // Clears the pointer just when it still means this key, so that destroying a key that was not
  // filed does not take away the current one.
  if (FMetaType && FMetaType->FMetaKey == this) FMetaType->FMetaKey = nullptr;
  Sys::FreeAndNil(FMetaAttributes);
}

// -------------------------------------------------------------- inheritance

TMetaTypeInheritance::TMetaTypeInheritance(TMappedMetaType* AMetaType, TMappedMetaType* ABaseMetaType,
                                           TInheritanceKind AKind)
    : FMetaType(AMetaType), FBaseMetaType(ABaseMetaType), FRootMetaType(AMetaType), FKind(AKind) {
  // Neither list owns its types; they belong to the model. The first is for the direct children,
  // the second for the descendants at any depth. The root starts as the type itself, which is
  // right for a type without a base.
  FDerivedMetaTypes = new TMappedMetaTypeList(false);
  FAllDerivedMetaTypes = new TMappedMetaTypeList(false);
}

void TMetaTypeInheritance::AfterConstruction() {
  inherited::AfterConstruction();
  if (FBaseMetaType) {
    // The base must have a record of its own, since its lists are what the new type joins.
    // Hierarchies are therefore built from the root down.
    SYS_ASSERT_MSG(FBaseMetaType->Inheritance(), MetaDataMsg::SBaseWithoutInheritance);
    // On a clash (the type already derives from one of these) the lists
    // joined so far are left again, so nothing points at this type.
    std::vector<TMappedMetaTypeList*> joined;
    try {
      FBaseMetaType->Inheritance()->DerivedMetaTypes()->Add(FMetaType);
      joined.push_back(FBaseMetaType->Inheritance()->DerivedMetaTypes());
      // Walks up to the root and joins the list of descendants at each step. For Puppy under Dog
      // under Animal, Dog gets it as a direct child, Dog and Animal both get it as a descendant,
      // and the last type reached, Animal, becomes the root.
      for (TMappedMetaType* t = FBaseMetaType; t; t = t->Inheritance() ? t->Inheritance()->BaseMetaType() : nullptr) {
        FRootMetaType = t;
        if (!t->Inheritance()) break;
        t->Inheritance()->AllDerivedMetaTypes()->Add(FMetaType);
        joined.push_back(t->Inheritance()->AllDerivedMetaTypes());
      }
      // Columns a model builder resolved before it attached the hierarchy.
      if (FKind == TInheritanceKind::ikTablePerHierarchy) {
        CheckOwnColumns(FMetaType, FBaseMetaType);
        CheckSharedColumns(FMetaType, FRootMetaType);
      }
    } catch (...) {
      // A list is noted in joined after its Add has returned, so the one that refused the type is
      // not touched: there the entry of that name is not ours.
      for (TMappedMetaTypeList* l : joined) l->Remove(FMetaType);
      throw;
    }
  }
  if (FMetaType->FInheritance && FMetaType->FInheritance != this) Sys::Free(FMetaType->FInheritance);
  // The type receives its record at the end, after the checks, so a refusal leaves it with what it
  // had before.
  FMetaType->FInheritance = this;
  TMetaKeyGeneratorList::ShapeChanged();
}

// Undoes the joining for a type that fails later, in TMappedMetaType::Initialize. It is noexcept
// because it runs inside a catch block that still has to pass on the first error.
void TMetaTypeInheritance::LeaveHierarchy() noexcept {
  for (TMappedMetaType* t = FBaseMetaType; t && t->Inheritance(); t = t->Inheritance()->BaseMetaType()) {
    // The direct base alone lists the type as a child; further up it is listed just among the
    // descendants. Puppy leaves both lists of Dog, and one of Animal.
    if (t == FBaseMetaType) t->Inheritance()->DerivedMetaTypes()->Remove(FMetaType);
    t->Inheritance()->AllDerivedMetaTypes()->Remove(FMetaType);
  }
}

TMetaTypeInheritance::~TMetaTypeInheritance() {
  // Clears the type's pointer if it still means this record; a record that was refused before it
  // was attached leaves the type's present one alone.
  if (FMetaType && FMetaType->FInheritance == this) FMetaType->FInheritance = nullptr;
  TMetaKeyGeneratorList::ShapeChanged();
  Sys::FreeAndNil(FDerivedMetaTypes);
  Sys::FreeAndNil(FAllDerivedMetaTypes);
}

}  // namespace Ferrin
