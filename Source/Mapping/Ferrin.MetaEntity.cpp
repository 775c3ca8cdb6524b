// The meta-entity records and managers: lookups, naming rules, plain object
// creation, the two manager kinds and the unit's start-up. The builder's
// passes are in Ferrin.MetaEntity.Builder.cpp and .Associations.cpp.
#include "Ferrin.MetaEntity.h"

#include <atomic>
#include <memory>
#include <string_view>

#include "Ferrin.Dictionary.h"
#include "Ferrin.Entity.h"
#include "Ferrin.Errors.h"
#include "Ferrin.NullableTypes.h"
#include "Ferrin.RttiUtils.h"
#include "Ferrin.Utils.TypeMap.h"
#include "Ferrin.Values.h"
#include "Sys.Format.h"

namespace Ferrin::Detail::MetaEntity {

// Both pointers are set by StartManager during InitMetaEntityUnit and nulled by
// FinalizeMetaEntityUnit. GEntityManager also serves as the mark that the unit has started.
TEntityMetaEntityManager* GEntityManager = nullptr;
TObjectMetaEntityManager* GObjectManager = nullptr;

// Without a leading capital Lead when the name is longer than one character.
Sys::String WithoutLead(const Sys::String& Name, char16_t Lead) {
  // The index operator counts from 0 and Copy from 1, so this tests the first character and copies
  // from the second: "FName" with lead "F" gives "Name", while "F" alone stays "F". The test is
  // case-sensitive, so "fName" is returned whole.
  if (Name.Length() > 1 && Name[0] == Lead) return Sys::Copy(Name, 2, Name.Length() - 1);
  return Name;
}

// Compares without regard to case, so "Collection<TOrder>" matches the prefix "COLLECTION<". The
// length test comes first, so a name shorter than the prefix is refused without a copy.
bool StartsWithText(const Sys::String& Name, std::u16string_view Prefix) {
  return Name.Length() >= static_cast<int>(Prefix.size()) &&
         Sys::SameText(Sys::Copy(Name, 1, static_cast<int>(Prefix.size())), Sys::String(Prefix));
}

// Blanks and control characters are dropped wherever they stand, also inside a name: "Id; Order
// No,,Line" gives "Id", "OrderNo" and "Line".
std::vector<Sys::String> SplitMemberNames(const Sys::String& Names) {
  std::vector<Sys::String> parts;
  std::u16string current;
  const auto flush = [&] {
    if (!current.empty()) parts.emplace_back(std::u16string_view(current));
    current.clear();
  };
  for (char16_t c : Names.View()) {
    if (c == u',' || c == u';')
      flush();
    else if (c > u' ')
      current.push_back(c);
  }
  // The last part has no separator after it, so it is stored here. For an empty list this adds
  // nothing.
  flush();
  return parts;
}

// The cast is unchecked: T must be the class of the values that this dictionary holds. A missing
// key gives null.
template <class T>
T* ValueOf(const TStrKeyDictionary* Dictionary, const Sys::String& Key) {
  Sys::TObject* value = nullptr;
  if (!Dictionary->TryGetValue(Key, value)) return nullptr;
  return static_cast<T*>(value);
}

// The root of the entity classes.
Sys::TClass EntityBaseClass() noexcept { return TEntity::StaticClass(); }

// The answers a mapped type asks of the layer that knows entity classes.
class TEntityClassPort final : public IEntityClassPort {
 public:
  bool IsEntityClass(Sys::TClass AClass) const override { return AClass && AClass->InheritsFrom(EntityBaseClass()); }
  // Only the object manager is asked, so an entity class's registration is not moved through this
  // port. The answer is false while that manager does not exist.
  bool ReplaceMetaEntity(Sys::TClass FromClass, Sys::TClass ToClass) override {
    return GObjectManager && GObjectManager->ReplaceMetaEntity(FromClass, ToClass);
  }
};

TEntityClassPort GEntityClassPort;

// The entity context's member records (SetEntityMemberRecords).
std::atomic<Sys::PTypeInfo> GCollectionRecord{nullptr};
std::atomic<Sys::PTypeInfo> GReferenceRecord{nullptr};

// Types are compared by identity, not by name. The null test makes every type fail until
// SetEntityMemberRecords has run, and the acquire load pairs with its release store.
bool IsRecordOf(const Sys::TRttiType* RttiType, const std::atomic<Sys::PTypeInfo>& Record) {
  const Sys::PTypeInfo info = Record.load(std::memory_order_acquire);
  return info && RttiType->Handle() == info;
}

}  // namespace Ferrin::Detail::MetaEntity

namespace Ferrin {

namespace DM = Detail::MetaEntity;

// ------------------------------------------------------------ TMetaEntity

TMetaEntity::TMetaEntity(TCustomMetaEntityManager* AManager, const Sys::TRttiType* ARttiType)
    : FManager(AManager), FRttiType(ARttiType) {
  // With this option a dictionary frees its values. FColumnsByMember is created without it because
  // it holds the same column records as FColumnsByName, and a second owner would free them twice.
  const TDictionaryOptions owning{TDictionaryOption::doDestroyValues};
  FKeyMembers = new TStrKeyDictionary(owning);
  FGenerators = new TStrKeyDictionary(owning);
  FColumnsByName = new TStrKeyDictionary(owning);
  FColumnsByMember = new TStrKeyDictionary();
  FReferences = new TStrKeyDictionary(owning);
  FCollections = new TStrKeyDictionary(owning);
  // Another index over the column records, keyed by the meta attribute's pointer. It owns neither
  // keys nor values.
  FColumnsByAttribute = new TDictionary();
}

TMetaEntity::~TMetaEntity() {
  // The meta type outlives its builder's records (the model owns it).
  if (FMetaType && FMetaType->MetaEntity() == this) FMetaType->SetMetaEntity(nullptr);
  // The two column indexes that own nothing go before FColumnsByName, which frees the records they
  // point to.
  Sys::FreeAndNil(FColumnsByAttribute);
  Sys::FreeAndNil(FColumnsByMember);
  Sys::FreeAndNil(FColumnsByName);
  Sys::FreeAndNil(FKeyMembers);
  Sys::FreeAndNil(FGenerators);
  Sys::FreeAndNil(FReferences);
  Sys::FreeAndNil(FCollections);
  // The inheritance record is held by a plain pointer rather than a dictionary, so it is freed on
  // its own.
  Sys::FreeAndNil(FInheritance);
}

// Taken from the RTTI type, so it stays the scanned class even after ReplaceMetaEntity has
// registered this entity under another one.
Sys::TClass TMetaEntity::EntityClass() const noexcept { return FRttiType->MetaclassType(); }

TColumnProperties* TMetaEntity::FindColumn(const Sys::String& ColumnName) const {
  return DM::ValueOf<TColumnProperties>(FColumnsByName, ColumnName);
}
TColumnProperties* TMetaEntity::FindColumnByMember(const Sys::String& MemberName) const {
  return DM::ValueOf<TColumnProperties>(FColumnsByMember, MemberName);
}
TColumnProperties* TMetaEntity::FindColumn(const TMetaAttribute* Attribute) const {
  Sys::TObject* value = nullptr;
  // The dictionary takes a non-const key. The attribute serves only as a key here, so casting
  // const away changes nothing in it.
  if (!FColumnsByAttribute->TryGetValue(const_cast<TMetaAttribute*>(Attribute), value)) return nullptr;
  return static_cast<TColumnProperties*>(value);
}
TReferenceProperties* TMetaEntity::FindReference(const Sys::String& MemberName) const {
  return DM::ValueOf<TReferenceProperties>(FReferences, MemberName);
}
TCollectionProperties* TMetaEntity::FindCollection(const Sys::String& MemberName) const {
  return DM::ValueOf<TCollectionProperties>(FCollections, MemberName);
}
// The name is passed on as it is; the caller must upper-case it first.
TKeyProperties* TMetaEntity::FindKeyMember(const Sys::String& UpperName) const {
  return DM::ValueOf<TKeyProperties>(FKeyMembers, UpperName);
}

// ------------------------------------------------------------ the manager

TCustomMetaEntityManager::TCustomMetaEntityManager(TEntityMappingType AEntityMappingType)
    : FStrMetaEntities(new TStrKeyDictionary()),
      FRttiContext(Sys::TRttiContext::Create()),
      FEntityMappingType(AEntityMappingType) {}

// Clear still needs the name list, so it runs first. The RTTI context goes last because the
// entities hold type pointers obtained through it.
TCustomMetaEntityManager::~TCustomMetaEntityManager() {
  Clear();
  Sys::FreeAndNil(FStrMetaEntities);
  FRttiContext.Free();
}

void TCustomMetaEntityManager::Clear() noexcept {
  // The records leave the lists under the lock and are freed outside it.
  std::vector<std::pair<Sys::TClass, TMetaEntity*>> gone;
  {
    // Both lists are emptied under one lock, so a reader cannot find an entity by name that has
    // already left the class list.
    Sys::TLockGuard lock(FLock);
    FStrMetaEntities->Clear();
    gone.swap(FMetaEntities);
  }
  // Each destructor calls into its meta type, and the manager's lock is a leaf that must not be
  // held across such a call.
  for (auto& [cls, entity] : gone) entity->Free();
}

void TCustomMetaEntityManager::Init() {
  Clear();
  for (const Sys::TRttiType* type : FRttiContext.GetTypes()) {
    // A class needs a [Table] attribute and the manager's consent. The cheaper and more general
    // tests come before the virtual AcceptsClass.
    if (!type->IsInstance() || !type->HasAttribute<TableAttribute>() || !AcceptsClass(type)) continue;
    TMetaEntity* entity = BuildMetaEntity(type);
    // The lock covers only the registration; BuildMetaEntity has already run without it.
    Sys::TLockGuard lock(FLock);
    FMetaEntities.emplace_back(type->MetaclassType(), entity);
    // Where two classes share a name, the later one wins the name lookup, while both stay
    // reachable by class and index.
    FStrMetaEntities->AddOrReplace(type->MetaclassType()->ClassName(), entity);
  }
  // Runs only after the whole scan, because a member may refer to a class that was registered
  // after its own.
  ResolveAssociations();
}

int TCustomMetaEntityManager::MetaEntitiesCount() const {
  Sys::TLockGuard lock(FLock);
  return static_cast<int>(FMetaEntities.size());
}

TMetaEntity* TCustomMetaEntityManager::GetMetaEntity(int Index) const {
  Sys::TLockGuard lock(FLock);
  // The range is checked under the same lock as the read, so the list cannot shrink between the
  // two. The guard also releases the lock when this throws.
  if (Index < 0 || Index >= static_cast<int>(FMetaEntities.size()))
    throw CreateFmt<EMetaEntityException>(ClassType(), MetaEntityMsg::SIndexOutOfRange, Index);
  return FMetaEntities[static_cast<std::size_t>(Index)].second;
}

TMetaEntity* TCustomMetaEntityManager::GetMetaEntity(Sys::TClass MetaEntityClass) const {
  Sys::TLockGuard lock(FLock);
  for (const auto& [cls, entity] : FMetaEntities)
    if (cls == MetaEntityClass) return entity;
  return nullptr;
}

TMetaEntity* TCustomMetaEntityManager::FindMetaEntity(const Sys::String& ClassName) const {
  Sys::TLockGuard lock(FLock);
  return DM::ValueOf<TMetaEntity>(FStrMetaEntities, ClassName);
}

bool TCustomMetaEntityManager::ReplaceMetaEntity(Sys::TClass FromClass, Sys::TClass ToClass) {
  Sys::TLockGuard lock(FLock);
  for (auto& entry : FMetaEntities)
    if (entry.first == FromClass) {
      // Only the class in the entry changes, so the entity keeps its index and its name entry:
      // after replacing A by B, FindMetaEntity still answers to A's name.
      entry.first = ToClass;
      return true;
    }
  return false;
}

Sys::String TCustomMetaEntityManager::ModelName() const { return FModel ? FModel->Name() : Sys::String(); }

void TCustomMetaEntityManager::SetModelName(const Sys::String& Value) {
  TMetaModel* model = GetMetaModelList()->Find(Value);
  // An unknown name creates a model. An empty name that finds none leaves the pointer null, and
  // ModelName then returns an empty string.
  if (!model && !Value.IsEmpty()) model = Sys::Make<TMetaModel>(Value);
  FModel = model;
}

// Goes through the virtual overload for strings, so a manager that overrides that one changes
// both.
Sys::String TCustomMetaEntityManager::GetMemberName(const Sys::TRttiMember* RttiMember) const {
  return GetMemberName(RttiMember->Name());
}

Sys::String TCustomMetaEntityManager::GetMemberName(const Sys::String& AName) const {
  return DM::WithoutLead(AName, u'F');
}

// The caller owns the result. Until InitObject has finished the smart pointer holds it, so an
// exception there does not leak the object.
Sys::TObject* TCustomMetaEntityManager::CreateObject(TMappedMetaType* AMetaType, Sys::TObject* AContext) {
  std::unique_ptr<Sys::TObject> obj(AMetaType->EntityClass()->CreateInstance());
  InitObject(obj.get(), AMetaType, AContext);
  return obj.release();
}

// Works in two steps: constant defaults are written to the column members, then each reference and
// collection record in the object is tied to its link. A meta type without a meta entity raises an
// exception before anything is written.
void TCustomMetaEntityManager::InitObject(Sys::TObject* Obj, TMappedMetaType* AMetaType, Sys::TObject* AContext) {
  TMetaEntity* entity = AMetaType->MetaEntity();
  if (!entity) throw CreateFmt<EMetaEntityException>(StaticClass(), MetaDataMsg::SNoMetaEntity, Obj->ClassName());
  // The entity's own meta type is used from here on, so the attributes, columns and links looked
  // up below belong together.
  TMappedMetaType* type = entity->MetaType();
  for (int i = 0; i < type->MetaAttributes()->Count(); ++i) {
    TMetaAttribute* a = type->MetaAttributes()->Items(i);
    // Only scalar constants can be applied here; an attribute with an empty default or another
    // kind of expression keeps what the constructor gave it.
    if (a->DefaultExpression().IsEmpty() || a->DefaultExpressionType() != TDefaultExpressionType::etScalar) continue;
    TColumnProperties* column = entity->FindColumn(a);
    // An attribute with no column record, or a column with no member behind it, has nowhere to
    // store the value.
    if (!column || !column->RttiMember()) continue;
    // The default is text, so it passes through a string value that converts itself to the
    // member's type: "5" on an integer member arrives as the number 5.
    std::unique_ptr<TFRValue> text(TFRValue::CreateValue(DataTypes::String));
    text->SetAsString(a->DefaultExpression());
    Sys::TValue value;
    text->WriteToProperty(value, column->PropertyTypeInfo());
    TRttiUtils::SetInstanceMemberValue(Obj, column->RttiMember(), value, column->IsNullable(), u"FValue");
  }
  // The four fields are addressed by name inside the member's record. Renaming one in the record
  // type needs the same change here, and the compiler will not point it out.
  const auto wire = [&](TAssociationProperties* record, TMetaLink* link) {
    const Sys::TRttiMember* member = record->RttiMember();
    TRttiUtils::SetRecordFieldValue(Obj, member, Sys::TValue::From<Sys::TObject>(Obj), u"FOwner");
    TRttiUtils::SetRecordFieldValue(Obj, member, Sys::TValue::From<TAssociationProperties>(record), u"FAssociation");
    TRttiUtils::SetRecordFieldValue(Obj, member, Sys::TValue::From<Sys::TObject>(AContext), u"FContext");
    TRttiUtils::SetRecordFieldValue(Obj, member, Sys::TValue::From<TMetaLink>(link), u"FMetaLink");
  };
  // A record's link is the one of its association among the type's links.
  // (The two lists need not be in one order: a record made for an opposite
  // member is added when the other class is resolved.)
  const auto pair = [&](TStrKeyDictionary* records) {
    for (int i = 0; i < records->Count(); ++i) {
      auto* record = static_cast<TAssociationProperties*>(records->GetValue(i));
      // A record whose association has no link on this type is left unwired.
      if (TMetaLink* link = FindRecordLink(type, record)) wire(record, link);
    }
  };
  pair(entity->References());
  pair(entity->Collections());
}

// ------------------------------------------------------------ the two kinds

bool TEntityMetaEntityManager::AcceptsClass(const Sys::TRttiType* RttiType) const {
  // TObjectMetaEntityManager negates this same test, so a scanned class belongs to exactly one of
  // the two managers.
  return DM::GEntityClassPort.IsEntityClass(RttiType->MetaclassType());
}
TMetaLink* TCustomMetaEntityManager::FindRecordLink(TMappedMetaType* AMetaType, const TAssociationProperties* Record) {
  TMetaList* links = Record->IsCollection() ? static_cast<TMetaList*>(AMetaType->MetaCollections())
                                            : static_cast<TMetaList*>(AMetaType->MetaReferences());
  // This function is static, so the lead is stripped directly and an override of GetMemberName has
  // no effect here.
  const Sys::String member = DM::WithoutLead(Record->RttiMember()->Name(), u'F');
  TMetaLink* first = nullptr;
  for (int j = 0; j < links->Count(); ++j) {
    auto* link = static_cast<TMetaLink*>(links->GetItem(j));
    if (link->MetaAssociation() != Record->MetaAssociation()) continue;
    const Sys::String name = link->Name();
    const std::u16string_view view(name);
    const Sys::String suffix = u"." + member;
    // Accepts a link name qualified by a prefix. For member "FBuyer" the suffix is ".Buyer":
    // "Order.Buyer" matches, while "Order.OldBuyer" does not because the dot is part of the
    // comparison. The strict length test requires text before the dot and keeps the subtraction
    // from wrapping.
    const bool qualified = view.size() > static_cast<std::size_t>(suffix.Length()) &&
                           Sys::SameText(Sys::String(view.substr(view.size() - suffix.Length())), suffix);
    if (Sys::SameText(name, member) || qualified) return link;
    // Remembers the first link of the association, returned when no name matches, so a link named
    // differently from its member is still found.
    if (!first) first = link;
  }
  return first;
}

// The reverse of FindRecordLink, and built on it so that the two agree. Two records may share one
// association, as in a junction, so each candidate must lead back to this very link.
TAssociationProperties* TCustomMetaEntityManager::FindLinkRecord(TMetaEntity* AEntity, const TMetaLink* Link) {
  TMappedMetaType* type = AEntity->MetaType();
  for (TStrKeyDictionary* records : {AEntity->References(), AEntity->Collections()})
    for (int i = 0; i < records->Count(); ++i) {
      auto* record = static_cast<TAssociationProperties*>(records->GetValue(i));
      if (record->MetaAssociation() == Link->MetaAssociation() && FindRecordLink(type, record) == Link) return record;
    }
  return nullptr;
}

bool TEntityMetaEntityManager::IsCollectionType(const Sys::TRttiType* RttiType) const {
  return DM::IsRecordOf(RttiType, DM::GCollectionRecord);
}
bool TEntityMetaEntityManager::IsReferenceType(const Sys::TRttiType* RttiType) const {
  return DM::IsRecordOf(RttiType, DM::GReferenceRecord);
}

bool TObjectMetaEntityManager::AcceptsClass(const Sys::TRttiType* RttiType) const {
  return !DM::GEntityClassPort.IsEntityClass(RttiType->MetaclassType());
}
// Plain objects have no single record type to compare with, so the type name decides. IsRecord
// keeps out a class that happens to have such a name.
bool TObjectMetaEntityManager::IsCollectionType(const Sys::TRttiType* RttiType) const {
  return RttiType->IsRecord() && DM::StartsWithText(RttiType->Name(), u"COLLECTION<");
}
bool TObjectMetaEntityManager::IsReferenceType(const Sys::TRttiType* RttiType) const {
  return RttiType->IsRecord() && DM::StartsWithText(RttiType->Name(), u"REFERENCE<");
}

// ------------------------------------------------------------ naming rules

Sys::String GetTypeName(Sys::TClass AClass) { return DM::WithoutLead(AClass->ClassName(), u'T'); }

// Upper-casing comes before the lead is removed, so a lower-case "t" goes as well: "TOrder" and
// "tOrder" both give "ORDER".
Sys::String GetDefaultTableName(Sys::TClass AClass) {
  return DM::WithoutLead(Sys::UpperCase(AClass->ClassName()), u'T');
}

// The same order as for tables: "FOrderId" becomes "ORDERID". GetMemberName, by contrast, removes
// only a capital "F".
Sys::String GetDefaultColumnName(const Sys::String& MemberName) {
  return DM::WithoutLead(Sys::UpperCase(MemberName), u'F');
}

Sys::String GetKeyName(const TMetaType* MetaType) { return MetaType->Name() + u"Key"; }

Sys::String GetGeneratorName(const TMetaAttribute* MetaAttribute) { return MetaAttribute->Name() + u"Gen"; }

// ------------------------------------------------------------ start-up

void SetEntityMemberRecords(Sys::PTypeInfo Collection, Sys::PTypeInfo Reference) noexcept {
  // The two stores are separate, so a reader running at the same moment could see one new value
  // and one old. Setting them before the scan avoids that.
  DM::GCollectionRecord.store(Collection, std::memory_order_release);
  DM::GReferenceRecord.store(Reference, std::memory_order_release);
}

TEntityMetaEntityManager* EntityMetaEntityManager() noexcept { return DM::GEntityManager; }
TObjectMetaEntityManager* ObjectMetaEntityManager() noexcept { return DM::GObjectManager; }

namespace Detail::MetaEntity {

// The pointer is assigned before Init runs, so the accessor functions already work during the
// scan, and after a failure FinalizeMetaEntityUnit can find and free the manager.
template <class M>
void StartManager(M*& Manager) {
  Manager = new M(TEntityMappingType::mtLayout);
  try {
    Manager->Init();
  } catch (const Sys::Exception& e) {
    throw CreateFmt<EMetaEntityException>(M::StaticClass(), MetaEntityMsg::SInitializationError, e.Message());
  }
}

}  // namespace Detail::MetaEntity

void InitMetaEntityUnit() {
  // Also true while the first call is still scanning, so a nested call returns at once.
  if (DM::GEntityManager) return;
  InitTypeInfoDataTypeMap();
  InitNullableDataTypeMap();
  // Installed before the scans, so that mapped types can already ask about entity classes while
  // they are being built.
  SetEntityClassPort(&DM::GEntityClassPort);
  try {
    DM::StartManager(DM::GEntityManager);
    DM::StartManager(DM::GObjectManager);
  } catch (...) {
    // Undoes a partial start and nulls both pointers; otherwise the test at the top would take a
    // failed start for a finished one and block another attempt.
    FinalizeMetaEntityUnit();
    throw;
  }
}

void FinalizeMetaEntityUnit() noexcept {
  // The managers go first, then the table.
  Sys::FreeAndNil(DM::GObjectManager);
  Sys::FreeAndNil(DM::GEntityManager);
  // Removes the port only if it is still this unit's own, leaving one that was installed later in
  // place.
  if (EntityClassPort() == &DM::GEntityClassPort) SetEntityClassPort(nullptr);
  FinalTypeInfoDataTypeMap();
}

}  // namespace Ferrin
