// The object context: how plain objects, their classes and their meta types
// relate, how an object's cached item is found by its address, the change
// detection of saving and cancelling, and the public families over the
// data context's protected operations.
#include "Ferrin.ObjectContext.h"

#include "Ferrin.Cache.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.Enumerable.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Linq.Expression.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.ObjectLoader.h"
#include "Sys.Exceptions.h"
#include "Sys.Variants.h"

namespace Ferrin {

// ------------------------------------------------- the overridden protocol

TCacheManager* TCustomObjectContext::CreateCacheManager() { return Sys::Make<TObjectCacheManager>(this); }

// An unmapped entity carries its own meta type, because one class serves for many types; for other
// objects the class alone decides. A missing type throws in the unmapped case. For a mapped object
// the checks are those of GetClassMetaType.
TMetaType* TCustomObjectContext::GetEntityMetaType(Sys::TObject* Entity) {
  if (Entity->InheritsFrom(TUnmappedEntity::StaticClass())) {
    TMetaType* type = static_cast<TEntity*>(Entity)->MetaType();
    if (!type)
      throw CreateFmt<EDataContextException>(ClassType(), MetaDataMsg::SNotFoundByClass, u"TUnmappedMetaType",
                                             Entity->ClassName());
    return type;
  }
  return GetClassMetaType(Entity->ClassType());
}

// Goes from the class to its meta entity and from there to the meta type. nullptr comes back only
// for no class at all and for the two base classes, which stand for no single type. A class
// without a meta entity throws, so a caller has to handle nullptr just for those cases.
TMetaType* TCustomObjectContext::GetClassMetaType(Sys::TClass EntityClass) {
  if (!EntityClass || EntityClass == TEntity::StaticClass() || EntityClass == TUnmappedEntity::StaticClass())
    return nullptr;
  // Must come before the manager is asked, as the lookup below relies on the model being ready.
  CheckModel();
  TObjectMetaEntityManager* manager = ObjectMetaEntityManager();
  TMetaEntity* entity = manager ? manager->GetMetaEntity(EntityClass) : nullptr;
  // Having no manager and having no meta entity for the class are reported alike: in both cases
  // the class is not known as an entity.
  if (!entity) throw EEntityException(ClassType(), EntityClass->ClassName() + ObjectContextMsg::SNoEntityAttributes);
  if (!entity->MetaType())
    throw CreateFmt<EDataContextException>(ClassType(), MetaDataMsg::SNotFoundByClass, u"TMappedMetaType",
                                           EntityClass->ClassName());
  return entity->MetaType();
}

// Plain objects do not carry their cached item, so it is found by the object's address in the
// cache of its meta type. nullptr means that there is no object or that this cache does not hold
// it; callers such as the member records test for that. An object of an unknown class throws
// before a cache is locked.
TCachedItem* TCustomObjectContext::ToCachedItem(Sys::TObject* Entity) {
  if (!Entity) return nullptr;
  TCustomCache* cache = GetCacheManager()->LockCache(GetEntityMetaType(Entity));
  // Unlocks the cache when the method returns, also if the search throws. The lock covers the
  // search alone and not what the caller does with the item.
  TCacheUnlocker unlock(cache);
  return cache->FindByPtr(Entity);
}

void TCustomObjectContext::KeyToEntity(TPrimaryKey* Key, Sys::TObject* Entity) {
  // Hands the work to the loader, which writes the key's values into the members of the plain
  // object.
  TObjectLoader::KeyToEntity(Key, Entity);
}

void TCustomObjectContext::Attach(Sys::TObject* Entity) {
  // An object attached already keeps its members: wiring it again would
  // write the constant defaults over the values it holds.
  if (!TDataContext::Attach(Entity)) return;
  // Comes after the base class has taken the object, so members are wired only for an object that
  // really was attached. An unmapped entity fails the cast and is left as it is, having no mapped
  // members to wire.
  if (auto* mapped = dynamic_cast<TMappedMetaType*>(GetEntityMetaType(Entity)))
    TCustomMetaEntityManager::InitObject(Entity, mapped, this);
}

// ------------------------------------------------------------ meta types

TMappedMetaType* TCustomObjectContext::MetaTypeOf(const Sys::Ref<IMetaType>& MetaExpr) {
  // Both an empty expression and one whose meta data is not a mapped type raise an invalid cast.
  // The overloads that take an expression thus never pass a null meta type on.
  if (!MetaExpr) Sys::RaiseInvalidCast();
  auto* type = dynamic_cast<TMappedMetaType*>(MetaExpr->MetaData());
  if (!type) Sys::RaiseInvalidCast();
  return type;
}

// The way by which the class overloads below reach their meta type. GetClassMetaType throws for an
// unknown class by itself; this method adds the error for its nullptr results.
TMappedMetaType* TCustomObjectContext::MetaTypeOf(Sys::TClass EntityClass) {
  // Nil only for the classes that have no meta type of their own (TEntity,
  // TUnmappedEntity): an orderly error instead of a lookup without a type.
  auto* type = static_cast<TMappedMetaType*>(GetClassMetaType(EntityClass));
  if (!type)
    throw CreateFmt<EDataContextException>(ClassType(), MetaDataMsg::SNotFoundByClass, u"TMappedMetaType",
                                           EntityClass ? EntityClass->ClassName() : Sys::String(u"nil"));
  return type;
}

Sys::TObject* TCustomObjectContext::GetEntityOfClass(Sys::TClass EntityClass, TCustomKey* Key) {
  // A class without a meta type of its own differs from every key's type;
  // its name in the message is empty.
  TMetaType* type = GetClassMetaType(EntityClass);
  // The key decides which row is fetched, the class what the caller expects to get. Comparing them
  // first keeps a key of one entity from returning an object that the caller would treat as
  // another.
  if (Key->MetaType() != type)
    throw CreateFmt<EDataContextException>(ClassType(), EntityContextMsg::SInconsistentMetaTypes,
                                           EntityClass->ClassName(), type ? type->Name() : Sys::String(),
                                           Key->MetaType() ? Key->MetaType()->Name() : Sys::String());
  // Without reload, so the call leaves it to the data context to answer from what it already
  // holds.
  return TDataContext::GetEntity(Key, false);
}

// ------------------------------------------------------------- creating

Sys::TObject* TCustomObjectContext::CreateEntity(TMappedMetaType* MetaType) {
  // Each family below has the same shape. The overloads for an expression or a class resolve it
  // with MetaTypeOf and call the one for a mapped type, which passes on to the data context. A
  // change in behaviour therefore belongs in the mapped-type overload, where all three ways meet.
  return TDataContext::CreateEntity(static_cast<TMetaType*>(MetaType));
}
Sys::TObject* TCustomObjectContext::CreateEntity(const Sys::Ref<IMetaType>& MetaExpr) {
  return CreateEntity(MetaTypeOf(MetaExpr));
}
Sys::TObject* TCustomObjectContext::CreateEntity(Sys::TClass EntityClass) {
  // Passing TEntity or TUnmappedEntity ends in an exception from MetaTypeOf, as neither says which
  // type to create.
  return CreateEntity(MetaTypeOf(EntityClass));
}
Sys::TObject* TCustomObjectContext::CreateEntity(TMappedMetaType* MetaType, const Sys::Variant& KeyValue) {
  // One value serves for an entity whose key is a single member; the span overloads take the
  // values of a key made of several.
  return TDataContext::CreateEntity(static_cast<TMetaType*>(MetaType), KeyValue);
}
Sys::TObject* TCustomObjectContext::CreateEntity(const Sys::Ref<IMetaType>& MetaExpr, const Sys::Variant& KeyValue) {
  return CreateEntity(MetaTypeOf(MetaExpr), KeyValue);
}
Sys::TObject* TCustomObjectContext::CreateEntity(Sys::TClass EntityClass, const Sys::Variant& KeyValue) {
  return CreateEntity(MetaTypeOf(EntityClass), KeyValue);
}
Sys::TObject* TCustomObjectContext::CreateEntity(TMappedMetaType* MetaType, std::span<const Sys::Variant> KeyValues) {
  return TDataContext::CreateEntity(static_cast<TMetaType*>(MetaType), KeyValues);
}
Sys::TObject* TCustomObjectContext::CreateEntity(const Sys::Ref<IMetaType>& MetaExpr,
                                                 std::span<const Sys::Variant> KeyValues) {
  return CreateEntity(MetaTypeOf(MetaExpr), KeyValues);
}
Sys::TObject* TCustomObjectContext::CreateEntity(Sys::TClass EntityClass, std::span<const Sys::Variant> KeyValues) {
  return CreateEntity(MetaTypeOf(EntityClass), KeyValues);
}
// The key names its own meta type, so no type is passed and MetaTypeOf is not involved.
Sys::TObject* TCustomObjectContext::CreateEntity(TPrimaryKey* Key) { return TDataContext::CreateEntity(Key); }

Sys::TObject* TCustomObjectContext::CreateAttachedEntity(TMappedMetaType* MetaType) {
  // The attached family mirrors CreateEntity, overload for overload, but ends in the data
  // context's CreateAttachedEntity. What CreateEntity returns is still to be attached by the
  // caller.
  return TDataContext::CreateAttachedEntity(static_cast<TMetaType*>(MetaType));
}
Sys::TObject* TCustomObjectContext::CreateAttachedEntity(const Sys::Ref<IMetaType>& MetaExpr) {
  return CreateAttachedEntity(MetaTypeOf(MetaExpr));
}
Sys::TObject* TCustomObjectContext::CreateAttachedEntity(Sys::TClass EntityClass) {
  return CreateAttachedEntity(MetaTypeOf(EntityClass));
}
Sys::TObject* TCustomObjectContext::CreateAttachedEntity(TMappedMetaType* MetaType, const Sys::Variant& KeyValue) {
  return TDataContext::CreateAttachedEntity(static_cast<TMetaType*>(MetaType), KeyValue);
}
Sys::TObject* TCustomObjectContext::CreateAttachedEntity(const Sys::Ref<IMetaType>& MetaExpr,
                                                         const Sys::Variant& KeyValue) {
  return CreateAttachedEntity(MetaTypeOf(MetaExpr), KeyValue);
}
Sys::TObject* TCustomObjectContext::CreateAttachedEntity(Sys::TClass EntityClass, const Sys::Variant& KeyValue) {
  return CreateAttachedEntity(MetaTypeOf(EntityClass), KeyValue);
}
Sys::TObject* TCustomObjectContext::CreateAttachedEntity(TMappedMetaType* MetaType,
                                                         std::span<const Sys::Variant> KeyValues) {
  return TDataContext::CreateAttachedEntity(static_cast<TMetaType*>(MetaType), KeyValues);
}
Sys::TObject* TCustomObjectContext::CreateAttachedEntity(const Sys::Ref<IMetaType>& MetaExpr,
                                                         std::span<const Sys::Variant> KeyValues) {
  return CreateAttachedEntity(MetaTypeOf(MetaExpr), KeyValues);
}
Sys::TObject* TCustomObjectContext::CreateAttachedEntity(Sys::TClass EntityClass,
                                                         std::span<const Sys::Variant> KeyValues) {
  return CreateAttachedEntity(MetaTypeOf(EntityClass), KeyValues);
}
Sys::TObject* TCustomObjectContext::CreateAttachedEntity(TPrimaryKey* Key) {
  return TDataContext::CreateAttachedEntity(Key);
}

// --------------------------------------------------------------- lookups

Sys::TObject* TCustomObjectContext::GetEntity(TCustomKey* Key, bool Reload) {
  // The only lookup here that lets the caller choose Reload; the others pass false.
  return TDataContext::GetEntity(Key, Reload);
}
Sys::TObject* TCustomObjectContext::GetEntity(TMappedMetaType* MetaType, const Sys::Variant& KeyValue) {
  // The base class's lookup is protected, and this public overload narrows it to mapped types. The
  // cast names the parameter type of the data context's overload that is meant.
  return TDataContext::GetEntity(static_cast<TMetaType*>(MetaType), KeyValue, false);
}
Sys::TObject* TCustomObjectContext::GetEntity(const Sys::Ref<IMetaType>& MetaExpr, const Sys::Variant& KeyValue) {
  return GetEntity(MetaTypeOf(MetaExpr), KeyValue);
}
Sys::TObject* TCustomObjectContext::GetEntity(Sys::TClass EntityClass, const Sys::Variant& KeyValue) {
  return GetEntity(MetaTypeOf(EntityClass), KeyValue);
}
Sys::TObject* TCustomObjectContext::GetEntity(TMappedMetaType* MetaType, std::span<const Sys::Variant> KeyValues) {
  return TDataContext::GetEntity(static_cast<TMetaType*>(MetaType), KeyValues, false);
}
Sys::TObject* TCustomObjectContext::GetEntity(const Sys::Ref<IMetaType>& MetaExpr,
                                              std::span<const Sys::Variant> KeyValues) {
  return GetEntity(MetaTypeOf(MetaExpr), KeyValues);
}
Sys::TObject* TCustomObjectContext::GetEntity(Sys::TClass EntityClass, std::span<const Sys::Variant> KeyValues) {
  return GetEntity(MetaTypeOf(EntityClass), KeyValues);
}
Sys::TObject* TCustomObjectContext::GetEntity(TMappedMetaType* MetaType, const TExpression& Condition) {
  // Finds an entity by a condition instead of a key. The text overloads end here as well, once
  // their condition has been parsed.
  return TDataContext::GetEntity(static_cast<TMetaType*>(MetaType), Condition, false);
}
Sys::TObject* TCustomObjectContext::GetEntity(const Sys::Ref<IMetaType>& MetaExpr, const TExpression& Condition) {
  return GetEntity(MetaTypeOf(MetaExpr), Condition);
}
Sys::TObject* TCustomObjectContext::GetEntity(Sys::TClass EntityClass, const TExpression& Condition) {
  return GetEntity(MetaTypeOf(EntityClass), Condition);
}
Sys::TObject* TCustomObjectContext::GetEntity(TMappedMetaType* MetaType, const Sys::String& Condition) {
  // The text is parsed against the meta type, so the names in it are understood as members of that
  // entity. Note the overloads: an argument of type Sys::String is taken for a condition, so a key
  // value that is a string has to be passed as a Sys::Variant.
  return GetEntity(MetaType, ParseCondition(MetaType, Condition));
}
Sys::TObject* TCustomObjectContext::GetEntity(const Sys::Ref<IMetaType>& MetaExpr, const Sys::String& Condition) {
  return GetEntity(MetaTypeOf(MetaExpr), Condition);
}
Sys::TObject* TCustomObjectContext::GetEntity(Sys::TClass EntityClass, const Sys::String& Condition) {
  // The class is resolved before the text is parsed, so an unknown class is reported first,
  // whatever the condition says.
  return GetEntity(MetaTypeOf(EntityClass), Condition);
}
Sys::TObject* TCustomObjectContext::GetEntity(const ILinqBase& LinqExpression) {
  // Passes no meta type, because a query expression brings its own source. MetaTypeOf and its
  // checks are not used on this path.
  return TDataContext::GetEntity(nullptr, LinqExpression, false);
}

// ----------------------------------------------------------- collections

Sys::Ref<IObjectEnumerable<Sys::TObject>> TCustomObjectContext::GetEntities(TMappedMetaType* MetaType) {
  // An empty expression stands for no condition, so all entities of the type are asked for.
  return TDataContext::GetEntities(static_cast<TMetaType*>(MetaType), TExpression());
}
Sys::Ref<IObjectEnumerable<Sys::TObject>> TCustomObjectContext::GetEntities(const Sys::Ref<IMetaType>& MetaExpr) {
  return GetEntities(MetaTypeOf(MetaExpr));
}
Sys::Ref<IObjectEnumerable<Sys::TObject>> TCustomObjectContext::GetEntities(Sys::TClass EntityClass) {
  return GetEntities(MetaTypeOf(EntityClass));
}
Sys::Ref<IObjectEnumerable<Sys::TObject>> TCustomObjectContext::GetEntities(TMappedMetaType* MetaType,
                                                                           const TExpression& Condition) {
  // The result is typed as a sequence of Sys::TObject for each entity type; a caller that wants
  // the concrete class has to cast the items.
  return TDataContext::GetEntities(static_cast<TMetaType*>(MetaType), Condition);
}
Sys::Ref<IObjectEnumerable<Sys::TObject>> TCustomObjectContext::GetEntities(const Sys::Ref<IMetaType>& MetaExpr,
                                                                           const TExpression& Condition) {
  return GetEntities(MetaTypeOf(MetaExpr), Condition);
}
Sys::Ref<IObjectEnumerable<Sys::TObject>> TCustomObjectContext::GetEntities(Sys::TClass EntityClass,
                                                                           const TExpression& Condition) {
  return GetEntities(MetaTypeOf(EntityClass), Condition);
}
Sys::Ref<IObjectEnumerable<Sys::TObject>> TCustomObjectContext::GetEntities(TMappedMetaType* MetaType,
                                                                           const Sys::String& Condition) {
  // Parses the text and goes on to the expression overload, so a condition given as text and the
  // same one built in code take one path.
  return GetEntities(MetaType, ParseCondition(MetaType, Condition));
}
Sys::Ref<IObjectEnumerable<Sys::TObject>> TCustomObjectContext::GetEntities(const Sys::Ref<IMetaType>& MetaExpr,
                                                                           const Sys::String& Condition) {
  return GetEntities(MetaTypeOf(MetaExpr), Condition);
}
Sys::Ref<IObjectEnumerable<Sys::TObject>> TCustomObjectContext::GetEntities(Sys::TClass EntityClass,
                                                                           const Sys::String& Condition) {
  return GetEntities(MetaTypeOf(EntityClass), Condition);
}
Sys::Ref<IObjectEnumerable<Sys::TObject>> TCustomObjectContext::GetEntities(const ILinqQueryable& Queryable) {
  // As with the single lookup, the query itself says what is selected, and the meta type stays
  // empty.
  return TDataContext::GetEntities(nullptr, Queryable);
}

}  // namespace Ferrin
