// Value transfer between plain objects, keys and untyped entities.
#include "Ferrin.ObjectLoader.h"

#include <memory>

#include "Ferrin.Dictionary.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Keys.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.RttiUtils.h"
#include "Ferrin.ValueUpdater.h"
#include "Ferrin.Values.h"
#include "Sys.Format.h"

namespace Ferrin::Detail::ObjectLoader {

// Moves member values between an application object and a key or an untyped entity, one meta
// attribute at a time. The methods resolve a TMetaEntity, use it to find the TColumnProperties of
// an attribute, and pass that column's RTTI member and nullable flag to TRttiUtils for the actual
// read or write. Overloads that take no meta-entity look it up and forward to those that do.
// Attributes and values are paired by position, so an attribute list and its value list must keep
// the same order. Loading from a cursor and creating an entity from a meta type end in a failed
// assertion.
constexpr const char* SAssertSource = "Ferrin.ObjectLoader";
constexpr const char16_t* SNoColumnForKey = u"Can not find corresponding column for %s.%s";
constexpr const char16_t* SNotSupported = u"TObjectLoader.%s is not supported";
constexpr const char16_t* SFieldName = u"FValue";

// The nullable flag matters for properties alone: a nullable field is read as its whole record,
// while a nullable property raises ENotSupportedException.
Sys::TValue MemberValue(Sys::TObject* Obj, const TColumnProperties* Column) {
  return TRttiUtils::GetInstanceMemberValue(Obj, Column->RttiMember(), Column->IsNullable(), SFieldName);
}

void SetMemberValue(Sys::TObject* Obj, const TColumnProperties* Column, TFRValue* Value) {
  Sys::TValue v;
  // The value is first converted for the member's declared type, because the RTTI write below
  // takes a TValue and does no conversion of its own here.
  Value->WriteToProperty(v, Column->PropertyTypeInfo());
  TRttiUtils::SetInstanceMemberValue(Obj, Column->RttiMember(), v, Column->IsNullable(), SFieldName);
}

// The key attribute's record; "The [Key] attribute ... does not have a
// corresponding Column attribute" when there is none.
TColumnProperties* KeyColumn(TMetaEntity* Entity, Sys::TObject* Obj, TMetaAttribute* Attribute, bool ByName) {
  // The name lookup is given an upper-cased name, so an attribute called Id is searched for as ID.
  TColumnProperties* c = ByName ? Entity->FindColumn(Sys::UpperCase(Attribute->Name())) : Entity->FindColumn(Attribute);
  if (!c)
    throw CreateFmt<EMetaEntityException>(TObjectLoader::StaticClass(), MetaEntityMsg::SKeyWithoutColumn,
                                          Obj->ClassName(), Attribute->Name());
  return c;
}

}  // namespace Ferrin::Detail::ObjectLoader

namespace Ferrin {

namespace DOL = Detail::ObjectLoader;

TMetaEntity* TObjectLoader::MetaEntityOf(Sys::TObject* AEntity) {
  TObjectMetaEntityManager* manager = ObjectMetaEntityManager();
  // A missing manager and an unregistered class both leave null here and end in the same
  // exception. AEntity must not be null, as its class is read on either path.
  TMetaEntity* entity = manager ? manager->GetMetaEntity(AEntity->ClassType()) : nullptr;
  if (!entity)
    throw CreateFmt<EMetaEntityException>(StaticClass(), MetaDataMsg::SNoMetaEntity, AEntity->ClassName());
  return entity;
}

void TObjectLoader::EntityToKey(Sys::TObject* AEntity, TCustomKey* AKey) {
  EntityToKey(MetaEntityOf(AEntity), AEntity, AKey);
}

void TObjectLoader::EntityToKey(TMetaEntity* AMetaEntity, Sys::TObject* AEntity, TCustomKey* AKey) {
  // Decided once for the whole key: a meta type with an ancestor has its key columns matched by
  // name, one without by the attribute object itself.
  const bool byName = AMetaEntity->MetaType()->Inheritance() != nullptr;
  TMetaAttributeList* attributes = AKey->MetaAttributes();
  for (int i = 0; i < attributes->Count(); ++i) {
    TColumnProperties* c = DOL::KeyColumn(AMetaEntity, AEntity, attributes->Items(i), byName);
    // The key is filled in place. If the second attribute has no column, the exception leaves the
    // first value already overwritten.
    AKey->Values()->GetValue(i)->ReadFromProperty(DOL::MemberValue(AEntity, c));
  }
}

void TObjectLoader::KeyToEntity(TCustomKey* AKey, Sys::TObject* AEntity) {
  KeyToEntity(AKey, MetaEntityOf(AEntity), AEntity);
}

void TObjectLoader::KeyToEntity(TCustomKey* AKey, TMetaEntity* AMetaEntity, Sys::TObject* AEntity) {
  TMetaAttributeList* attributes = AKey->MetaAttributes();
  for (int i = 0; i < attributes->Count(); ++i) {
    TColumnProperties* c = DOL::KeyColumn(AMetaEntity, AEntity, attributes->Items(i), false);
    // Members are written as the loop advances, so a failure at a later attribute does not undo
    // the earlier writes.
    DOL::SetMemberValue(AEntity, c, AKey->Values()->GetValue(i));
  }
}

int32_t TObjectLoader::Compare(Sys::TObject* AEntity, TCustomKey* AKey) {
  return Compare(MetaEntityOf(AEntity), AEntity, AKey);
}

// Compares in key order and stops at the first difference: results 0, then -1, return -1 without
// reading a third member. Zero means that all key values matched, which also holds for a key
// without attributes.
int32_t TObjectLoader::Compare(TMetaEntity* AMetaEntity, Sys::TObject* AEntity, TCustomKey* AKey) {
  TMetaAttributeList* attributes = AKey->MetaAttributes();
  for (int i = 0; i < attributes->Count(); ++i) {
    TMetaAttribute* a = attributes->Items(i);
    TColumnProperties* c = AMetaEntity->FindColumn(a);
    // The name is tried only after the attribute object finds nothing, so an exact match takes
    // precedence.
    if (!c) c = AMetaEntity->FindColumn(Sys::UpperCase(a->Name()));
    if (!c)
      throw CreateFmt<EDataContextException>(StaticClass(), DOL::SNoColumnForKey, AEntity->ClassName(), a->Name());
    // The key value is the receiver and the member its argument, so the sign is the key's relative
    // to the object; swapping them would reverse the order.
    const int32_t r = AKey->Values()->GetValue(i)->CompareWithProperty(DOL::MemberValue(AEntity, c));
    if (r != 0) return r;
  }
  return 0;
}

TMetaEntity* TObjectLoader::MetaEntityOf(TEntity* AEntity) {
  auto* type = dynamic_cast<TMappedMetaType*>(AEntity->MetaType());
  if (!type)
    throw CreateFmt<EMetaEntityException>(StaticClass(), EntityMsg::SNotMappedMetaType,
                                          AEntity->MetaType()->ClassName());
  // A mapped meta type may still have no meta-entity attached, which is reported separately from a
  // type of the wrong class.
  if (!type->MetaEntity())
    throw CreateFmt<EMetaEntityException>(StaticClass(), MetaDataMsg::SNoMetaEntity, AEntity->ClassName());
  return type->MetaEntity();
}

void TObjectLoader::EntityFromParent(Sys::TObject* AEntity, TEntity* AParent) {
  TMetaEntity* entity = MetaEntityOf(AParent);
  TMetaAttributeList* attributes = AParent->MetaType()->MetaAttributes();
  for (int i = 0; i < AParent->Attributes()->Count(); ++i) {
    TMetaAttribute* a = attributes->Items(i);
    // The map must hold a TColumnProperties for the attribute: the static cast makes no check and
    // the result is used at once.
    auto* c = static_cast<TColumnProperties*>(entity->ColumnsByMetaAttribute()->GetItem(a));
    Sys::TValue v;
    // A NULL column gives a member that cannot hold null its empty value,
    // which stays NULL in the row until the object changes it (see
    // MappedMemberChanged).
    a->ValueUpdater()->LoadToProperty(AParent->Attributes()->Storage(i), v, c->PropertyTypeInfo());
    TRttiUtils::SetInstanceMemberValue(AEntity, c->RttiMember(), v, c->IsNullable(), DOL::SFieldName);
  }
}

void TObjectLoader::EntityFromChild(Sys::TObject* AEntity, Sys::TObject* AChild) {
  // The target is declared as a plain object but must be a TEntity; null or any other class raises
  // an invalid cast before anything is copied.
  auto* target = dynamic_cast<TEntity*>(AEntity);
  if (!target) Sys::RaiseInvalidCast();
  // The columns come from the target's metadata while the members are read from AChild, so AChild
  // must be an instance of the class those RTTI members belong to.
  TMetaEntity* entity = MetaEntityOf(target);
  TMetaAttributeList* attributes = entity->MetaType()->MetaAttributes();
  for (int i = 0; i < attributes->Count(); ++i) {
    TMetaAttribute* a = attributes->Items(i);
    auto* c = static_cast<TColumnProperties*>(entity->ColumnsByMetaAttribute()->GetItem(a));
    // A temporary of the attribute's data type carries the value across. The deleter calls Free,
    // and it also runs when the read or the assignment below throws.
    const std::unique_ptr<TFRValue, void (*)(TFRValue*)> value(TFRValue::CreateValue(a->DataType()),
                                                               [](TFRValue* v) { v->Free(); });
    value->ReadFromProperty(DOL::MemberValue(AChild, c));
    target->Attributes()->Items(i)->FromValue(value.get());
  }
}

void TObjectLoader::EntityFromCursor(Sys::TObject* AEntity, IFRCursor* ACursor) {
  (void)AEntity;
  (void)ACursor;
  SYS_ASSERT_UNIT(DOL::SAssertSource, false, Sys::Format(DOL::SNotSupported, u"EntityFromCursor"));
}

TEntity* TObjectLoader::EntityFromMetaType(TMetaType* MetaType) {
  (void)MetaType;
  SYS_ASSERT_UNIT(DOL::SAssertSource, false, Sys::Format(DOL::SNotSupported, u"EntityFromMetaType"));
  return nullptr;
}

}  // namespace Ferrin
