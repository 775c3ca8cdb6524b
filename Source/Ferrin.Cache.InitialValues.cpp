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
#include "Ferrin.MetaData.h"
#include "Ferrin.Values.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace {

// Default values and create-time keys are put into an entity by walking its attribute table by
// index and handing each value to FromValue, so each passes the full assignment path and leaves
// its attribute modified. That state links the two passes: a key attribute that already received a
// default is skipped by AssignCreateKeyValues if it runs later. The derived type is chosen apart
// from this, from the cursor's current row alone, either by a discriminator's text or by
// descending through link columns.
struct TValueFree {
  void operator()(TFRValue* V) const { Sys::Free(V); }
};
using TValueHolder = std::unique_ptr<TFRValue, TValueFree>;

// The text of an attribute's default, or false when none was obtained.
bool ComputeDefault(TCachedItem* Item, TMetaAttribute* Attribute, Sys::String& Value) {
  ICacheContextPort* ctx = Item->Context();
  const Sys::String& expression = Attribute->DefaultExpression();
  switch (Attribute->DefaultExpressionType()) {
    case TDefaultExpressionType::etExpression:
    case TDefaultExpressionType::etQuery: {
      // An expression is first turned into a select by the context, while a query is run just as
      // it is written.
      const Sys::String sql = Attribute->DefaultExpressionType() == TDefaultExpressionType::etExpression
                                  ? ctx->GetDefaultValueSQL(expression)
                                  : expression;
      Sys::Ref<IFRCursor> cursor = ctx->ExecuteCursor(sql);
      // The column count is tested before the rows, so a query of two columns raises even when it
      // answers no row.
      if (cursor->Fields()->Count() != 1)
        throw CreateFmt<EMetaDataException>(Item->ClassType(), CacheMsg::SInvalidDefaultValue, expression,
                                            Item->MetaType()->Name(), Attribute->Name());
      if (cursor->IsEmpty()) return false;
      cursor->First();
      Value = cursor->Fields()->Fields(0)->AsString();
      return true;
    }
    case TDefaultExpressionType::etCustom: {
      // The expression and true are set beforehand, so a handler that changes neither yields the
      // expression itself. Both its result and the success flag must be true for a default to
      // count.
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

void AssignDefaultValues(TCachedItem* Item) {
  if (!dynamic_cast<TMappedMetaType*>(Item->MetaType())) return;
  TEntity* e = Item->AsEntity();
  SYS_ASSERT_MSG(e, u"Plain-object defaults need the object loader");
  TEntityAttributes* attributes = e->Attributes();
  for (int i = 0; i < attributes->Count(); ++i) {
    TEntityAttribute* attribute = attributes->Items(i);
    TMetaAttribute* meta = attribute->MetaAttribute();
    if (meta->DefaultExpression().IsEmpty() || meta->DefaultExpressionType() == TDefaultExpressionType::etScalar)
      continue;
    Sys::String text;
    // Without a default the attribute is not assigned at all, so it stays unmodified.
    if (!ComputeDefault(Item, meta, text)) continue;
    TValueHolder value(TFRValue::CreateValue(DataTypes::String, false));
    value->SetAsString(text);
    // The updater converts the text to the attribute's type, such as "42" for an integer; a failed
    // conversion or a text that is too long raises and ends the pass.
    attribute->FromValue(value.get());
  }
}

void AssignCreateKeyValues(TCachedItem* Item) {
  if (!dynamic_cast<TMappedMetaType*>(Item->MetaType())) return;
  TEntity* e = Item->AsEntity();
  SYS_ASSERT_MSG(e, u"Plain-object keys need the object loader");
  TEntityAttributes* attributes = e->Attributes();
  for (int i = 0; i < attributes->Count(); ++i) {
    TEntityAttribute* attribute = attributes->Items(i);
    TMetaAttribute* meta = attribute->MetaAttribute();
    TMetaKeyGenerator* generator = meta->KeyGenerator();
    // Generators that fire on insert are left to the row's insert, and a value already assigned is
    // kept.
    if (!generator || generator->GeneratorFires() != TGeneratorFires::gfOnCreate || attribute->IsModified()) continue;
    TValueHolder value(TFRValue::CreateValue(meta->DataType()));
    // The database context never steps back behind its last number: with 7 stored, a fresh 5 gives
    // 8 and a fresh 12 gives 12.
    if (Item->Context()->NextGeneratorValue(meta, value.get())) attribute->FromValue(value.get());
  }
}

// ------------------------------------------------------ derived row types

namespace {

// Descends as long as a derived type's link is filled. With B derived from A and C from B, a row
// with both links gives C, one with B's alone gives B, and one with neither gives A.
TMetaType* DerivedTPT(TMappedMetaType* AMetaType, IFRCursor* ACursor, ICacheContextPort* Ctx) {
  TMappedMetaTypeList* derived = AMetaType->Inheritance()->DerivedMetaTypes();
  for (int i = 0; i < derived->Count(); ++i) {
    TMappedMetaType* type = derived->Items(i);
    auto* inheritance = dynamic_cast<TMetaTypeInheritanceTPT*>(type->Inheritance());
    if (!inheritance) continue;
    TMetaAttributeList* linkAttributes = inheritance->ChildLink()->MetaAttributes();
    for (int a = 0; a < linkAttributes->Count(); ++a) {
      TMetaAttribute* attribute = linkAttributes->Items(a);
      // The prefixed alias is tried before the mapped name; for the alias Id that is link__Id,
      // quoted by the dialect.
      Data::TField* field = ACursor->Fields()->FindField(Ctx->QuoteName(u"link__" + attribute->Alias()));
      if (!field) field = ACursor->Fields()->FindField(Ctx->QuoteName(attribute->MappedName()));
      // One filled link column is enough, and a missing column counts as null. The first match is
      // final: later siblings are not tried.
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
    // The type's own discriminator value is compared first, so its rows need no search.
    if (text == tph->Discriminator()->DefaultExpression()) return AMetaType;
    TMappedMetaTypeList* all = inheritance->AllDerivedMetaTypes();
    for (int i = 0; i < all->Count(); ++i) {
      auto* own = dynamic_cast<TMetaTypeInheritanceTPH*>(all->Items(i)->Inheritance());
      if (own && own->Discriminator()->DefaultExpression() == text) return all->Items(i);
    }
    // A text that belongs to no type of the hierarchy raises instead of falling back to AMetaType.
    throw EMetaDataException(ClassType(), CacheMsg::SInvalidDiscriminator);
  }
  if (dynamic_cast<TMetaTypeInheritanceTPT*>(inheritance))
    return DerivedTPT(mapped, ACursor, CacheManager()->Context());
  throw CreateFmt<EMetaDataException>(ClassType(), CacheMsg::SInvalidInheritance, inheritance->ClassName());
}

}  // namespace Ferrin
