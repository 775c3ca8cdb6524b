// Values that depend on an item's surroundings: the default values and the
// keys generated on creation that a new entity receives, and the derived
// meta type of a row of a hierarchy that the row cache chooses before it
// creates the row's item.
#include <memory>

#include "Data.DB.h"
#include "Ferrin.Cache.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.RttiUtils.h"
#include "Ferrin.Values.h"
#include "Sys.Variants.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace {

// The text of an attribute's default, or false when none was obtained.
bool ComputeDefault(TCachedItem* Item, TMetaAttribute* Attribute, Sys::String& Value) {
  ICacheContextPort* ctx = Item->Context();
  const Sys::String& expression = Attribute->DefaultExpression();
  switch (Attribute->DefaultExpressionType()) {
    case TDefaultExpressionType::etExpression:
    case TDefaultExpressionType::etQuery: {
      const Sys::String sql = Attribute->DefaultExpressionType() == TDefaultExpressionType::etExpression
                                  ? ctx->GetDefaultValueSQL(expression)
                                  : expression;
      Sys::Ref<IFRCursor> cursor = ctx->ExecuteCursor(sql);
      if (cursor->Fields()->Count() != 1)
        throw CreateFmt<EMetaDataException>(Item->ClassType(), CacheMsg::SInvalidDefaultValue, expression,
                                            Item->MetaType()->Name(), Attribute->Name());
      if (cursor->IsEmpty()) return false;
      cursor->First();
      Value = cursor->Fields()->Fields(0)->AsString();
      return true;
    }
    case TDefaultExpressionType::etCustom: {
      Value = expression;
      bool success = true;
      if (!ctx->GetCustomDefaultValue(Item->Entity(), Attribute, Value, success)) return false;
      return success;
    }
    case TDefaultExpressionType::etScalar:
      break;
  }
  return false;
}

}  // namespace

namespace {

constexpr const char16_t* SNullableValueField = u"FValue";

// A plain object's member mapped to an attribute; nil without a mapping.
const TColumnProperties* MemberOf(TMappedMetaType* Type, TMetaAttribute* Attribute) {
  return Type->MetaEntity() ? Type->MetaEntity()->FindColumn(Attribute) : nullptr;
}


bool HasDefault(TMetaAttribute* Attribute) {
  return !Attribute->DefaultExpression().IsEmpty() &&
         Attribute->DefaultExpressionType() != TDefaultExpressionType::etScalar;
}

// The discriminator of a table-per-hierarchy type, which a new entity of
// the type must carry; nil for any other type.
TMetaAttribute* DiscriminatorOf(TMetaType* Type) {
  auto* mapped = Sys::ClassAs<TMappedMetaType>(Type);
  auto* tph = mapped ? dynamic_cast<TMetaTypeInheritanceTPH*>(mapped->Inheritance()) : nullptr;
  return tph ? tph->Discriminator() : nullptr;
}

}  // namespace

void AssignDefaultValues(TCachedItem* Item) {
  auto* mapped = Sys::ClassAs<TMappedMetaType>(Item->MetaType());
  if (!mapped) return;
  if (TEntity* e = Item->AsEntity()) {
    // Asked of the meta attributes (the wrapper at an index wraps the
    // type's attribute there): a wrapper is made only for an attribute
    // that receives a value.
    TEntityAttributes* attributes = e->Attributes();
    TMetaAttributeList* metaAttributes = e->MetaType()->MetaAttributes();
    for (int i = 0; i < attributes->Count(); ++i) {
      TMetaAttribute* meta = metaAttributes->Items(i);
      if (!HasDefault(meta)) continue;
      Sys::String text;
      if (!ComputeDefault(Item, meta, text)) continue;
      TValueHolder value(TFRValue::CreateValue(DataTypes::String, false));
      value->SetAsString(text);
      attributes->Items(i)->FromValue(value.get());
    }
    // A type of a shared table is told by its discriminator: a new entity
    // takes its type's value unless it was given one. (A mapped entity
    // class takes it at construction, as every constant default; a
    // code-built type's entity only here.)
    if (TMetaAttribute* discriminator = DiscriminatorOf(e->MetaType())) {
      TEntityAttribute* attribute = attributes->GetAttribute(discriminator->Index());
      if (!attribute->IsModified() && !discriminator->DefaultExpression().IsEmpty())
        attribute->SetAsVariant(discriminator->DefaultValue());
    }
    return;
  }
  TMetaAttributeList* attributes = mapped->MetaAttributes();
  for (int i = 0; i < attributes->Count(); ++i) {
    TMetaAttribute* a = attributes->Items(i);
    const TColumnProperties* column = MemberOf(mapped, a);
    if (!HasDefault(a) || !column) continue;
    Sys::String text;
    if (!ComputeDefault(Item, a, text)) continue;
    TValueHolder value(TFRValue::CreateValue(DataTypes::String, false));
    value->SetAsString(text);
    WriteMappedMember(Item->Entity(), column, a, value.get());
  }
}

namespace {

// The initial-value facts of a meta type: whether any attribute has a
// default to compute, whether any has a generator that fires on creation.
// Without either, marking an entity new walks no attribute.
constexpr uint64_t FactDefaults = 1;
constexpr uint64_t FactCreateKeys = 2;
constexpr int FactBits = 2;

bool FiresOnCreate(TMetaAttribute* Attribute) { return KeyGeneratorFires(Attribute, TGeneratorFires::gfOnCreate); }

// Asked once per meta type and generator shape version (which also grows
// with the attributes and their defaults): a new entity of a type without
// defaults or creation keys, the common case, walks nothing.
uint64_t InitialValueFacts(TMetaType* Type) {
  // The version is read before the walk: a change meanwhile leaves the
  // facts marked older, so they are asked again.
  const uint64_t shape = TMetaKeyGeneratorList::ShapeVersion();
  const uint64_t known = Type->InitialValueFacts();
  if (known >> FactBits == shape) return known;
  uint64_t facts = 0;
  TMetaAttributeList* attributes = Type->MetaAttributes();
  for (int i = 0; i < attributes->Count(); ++i) {
    TMetaAttribute* a = attributes->Items(i);
    if (HasDefault(a)) facts |= FactDefaults;
    if (FiresOnCreate(a)) facts |= FactCreateKeys;
  }
  if (DiscriminatorOf(Type)) facts |= FactDefaults;
  Type->SetInitialValueFacts(shape << FactBits | facts);
  return facts;
}

}  // namespace

void AssignInitialValues(TCachedItem* Item) {
  TEntity* e = Item->AsEntity();
  // Both steps read the item's meta type, an entity's its own: one that
  // differs is asked the long way.
  if (e && e->MetaType() != Item->MetaType()) {
    AssignDefaultValues(Item);
    AssignCreateKeyValues(Item);
    return;
  }
  const uint64_t facts = InitialValueFacts(Item->MetaType());
  if (facts & FactDefaults) AssignDefaultValues(Item);
  if (facts & FactCreateKeys) AssignCreateKeyValues(Item);
}

void AssignCreateKeyValues(TCachedItem* Item) {
  auto* mapped = Sys::ClassAs<TMappedMetaType>(Item->MetaType());
  if (!mapped) return;
  if (TEntity* e = Item->AsEntity()) {
    // A wrapper is read only for an attribute whose generator fires.
    TEntityAttributes* attributes = e->Attributes();
    TMetaAttributeList* metaAttributes = e->MetaType()->MetaAttributes();
    for (int i = 0; i < attributes->Count(); ++i) {
      TMetaAttribute* meta = metaAttributes->Items(i);
      if (!FiresOnCreate(meta)) continue;
      TEntityAttribute* attribute = attributes->Items(i);
      if (attribute->IsModified()) continue;
      TValueHolder value(TFRValue::CreateValue(meta->DataType()));
      if (Item->Context()->NextGeneratorValue(meta, value.get())) attribute->FromValue(value.get());
    }
    return;
  }
  TMetaAttributeList* attributes = mapped->MetaAttributes();
  for (int i = 0; i < attributes->Count(); ++i) {
    TMetaAttribute* a = attributes->Items(i);
    const TColumnProperties* column = MemberOf(mapped, a);
    if (!FiresOnCreate(a) || !column) continue;
    if (a->IsPrimaryKey()) {
      // A key member is generated only while it still holds its default.
      TValueHolder current(ReadMappedMember(Item->Entity(), column, a));
      if (!(current->AsVariant() == a->DefaultValue())) continue;
    }
    TValueHolder value(TFRValue::CreateValue(a->DataType()));
    if (Item->Context()->NextGeneratorValue(a, value.get())) WriteMappedMember(Item->Entity(), column, a, value.get());
  }
}

TFRValue* ReadMappedMember(Sys::TObject* Object, const TColumnProperties* Column, TMetaAttribute* Attribute) {
  TValueHolder value(TFRValue::CreateValue(Attribute->DataType()));
  value->ReadFromProperty(
      TRttiUtils::GetInstanceMemberValue(Object, Column->RttiMember(), Column->IsNullable(), SNullableValueField));
  return value.release();
}

bool MappedMemberChanged(Sys::TObject* Object, const TColumnProperties* Column, TMetaAttribute* Attribute,
                         const void* Stored) {
  TValueUpdaterClass updater = Attribute->ValueUpdater();
  const Sys::TValue member =
      TRttiUtils::GetInstanceMemberValue(Object, Column->RttiMember(), Column->IsNullable(), SNullableValueField);
  if (updater->CompareWithProperty(Stored, member) == 0) return false;
  if (updater->GetHasValue(Stored) || Column->IsNullable()) return true;
  // A null column and a member that cannot be null: unchanged while it
  // holds what reading the row gave it (LoadToProperty).
  Sys::TValue loaded;
  updater->LoadToProperty(Stored, loaded, Column->PropertyTypeInfo());
  TValueHolder read(TFRValue::CreateValue(Attribute->DataType(), false));
  read->ReadFromProperty(loaded);
  return read->CompareWithProperty(member) != 0;
}

void WriteMappedMember(Sys::TObject* Object, const TColumnProperties* Column, TMetaAttribute* Attribute,
                       const TFRValue* Value) {
  TValueHolder typed(TFRValue::CreateValue(Attribute->DataType()));
  typed->Assign(Value);
  Sys::TValue v;
  // As a read of the row writes it: a NULL (a column read back) gives a
  // member that cannot hold null its type's empty value.
  typed->Updater()->LoadToProperty(typed->Storage(), v, Column->PropertyTypeInfo());
  TRttiUtils::SetInstanceMemberValue(Object, Column->RttiMember(), v, Column->IsNullable(), SNullableValueField);
}

// ------------------------------------------------------ derived row types

namespace {

// The text a row's discriminator holds for the type of Discriminator: its
// value as the statements write it (the default text converted by the
// attribute's type, so "03" of an integer reads "3"); empty without one.
Sys::String DiscriminatorText(TMetaAttribute* Discriminator) {
  if (Discriminator->DefaultExpression().IsEmpty()) return {};
  return Sys::VarToStr(Discriminator->DefaultValue());
}

TMetaType* DerivedTPT(TMappedMetaType* AMetaType, IFRCursor* ACursor, ICacheContextPort* Ctx) {
  TMappedMetaTypeList* derived = AMetaType->Inheritance()->DerivedMetaTypes();
  for (int i = 0; i < derived->Count(); ++i) {
    TMappedMetaType* type = derived->Items(i);
    auto* inheritance = dynamic_cast<TMetaTypeInheritanceTPT*>(type->Inheritance());
    if (!inheritance) continue;
    TMetaAttributeList* linkAttributes = inheritance->ChildLink()->MetaAttributes();
    for (int a = 0; a < linkAttributes->Count(); ++a) {
      TMetaAttribute* attribute = linkAttributes->Items(a);
      Data::TField* field = ACursor->Fields()->FindField(Ctx->QuoteName(u"link__" + attribute->Alias()));
      if (!field) field = ACursor->Fields()->FindField(Ctx->QuoteName(attribute->MappedName()));
      if (field && !field->IsNull()) return DerivedTPT(type, ACursor, Ctx);
    }
  }
  return AMetaType;
}

}  // namespace

TMetaType* TDBCache::GetDerivedMetaType(TMetaType* AMetaType, IFRCursor* ACursor) {
  auto* mapped = dynamic_cast<TMappedMetaType*>(AMetaType);
  TMetaTypeInheritance* inheritance = mapped ? mapped->Inheritance() : nullptr;
  if (!inheritance) return AMetaType;
  if (auto* tph = dynamic_cast<TMetaTypeInheritanceTPH*>(inheritance)) {
    const Sys::String text = ACursor->FieldByAttribute(tph->Discriminator())->AsString();
    if (text == DiscriminatorText(tph->Discriminator())) return AMetaType;
    TMappedMetaTypeList* all = inheritance->AllDerivedMetaTypes();
    for (int i = 0; i < all->Count(); ++i) {
      auto* own = dynamic_cast<TMetaTypeInheritanceTPH*>(all->Items(i)->Inheritance());
      if (own && DiscriminatorText(own->Discriminator()) == text) return all->Items(i);
    }
    throw EMetaDataException(ClassType(), CacheMsg::SInvalidDiscriminator);
  }
  if (dynamic_cast<TMetaTypeInheritanceTPT*>(inheritance))
    return DerivedTPT(mapped, ACursor, CacheManager()->Context());
  throw CreateFmt<EMetaDataException>(ClassType(), CacheMsg::SInvalidInheritance, inheritance->ClassName());
}

}  // namespace Ferrin
