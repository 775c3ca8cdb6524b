// The object context: the data context of plain objects, instances of
// ordinary classes (no TEntity descendants) mapped by their class
// attributes. A plain object holds its values in its own members and knows
// nothing of the library, so the context keeps the connection itself: the
// meta type comes from the class (through the global object meta-entity
// manager, not the context's model), the cached item is found by the
// object's address in the context's object caches, and a change is found
// by comparing the members with the shared row that the database context
// holds.
//
// The public families take the meta type in three interchangeable forms (a
// mapped meta type, a meta type expression, or a class) and answer plain
// objects as TObject; the generic forms name the class as a template
// argument. Everything else (caching, submit, reject, SQL, options, events)
// is the data context's.
#pragma once

#include <span>

#include "Ferrin.Context.h"
#include "Sys.Exceptions.h"
#include "Sys.Object.h"

namespace Ferrin {

class ILinqBase;
class ILinqQueryable;
class IMetaType;
class TCustomKey;
class TEntityKey;
class TMappedMetaType;
class TPrimaryKey;
struct TExpression;

namespace ObjectContextMsg {
// Follows the class name; the spelling is the system's own.
inline constexpr const char16_t* SNoEntityAttributes = u": the class does not have an entity attrributes";
}  // namespace ObjectContextMsg

class TCustomObjectContext : public TDataContext {
  SYS_CLASS(TCustomObjectContext, TDataContext)
 public:
  using inherited::inherited;
  // The untyped forms (with their Reload arguments) stay reachable.
  using TDataContext::CreateAttachedEntity;
  using TDataContext::CreateEntity;
  using TDataContext::GetEntities;
  using TDataContext::GetEntity;

  // New detached objects (not in the context until attached or saved);
  // with a key value or values in the key members.
  Sys::TObject* CreateEntity(TMappedMetaType* MetaType);
  Sys::TObject* CreateEntity(const Sys::Ref<IMetaType>& MetaExpr);
  Sys::TObject* CreateEntity(Sys::TClass EntityClass);
  Sys::TObject* CreateEntity(TMappedMetaType* MetaType, const Sys::Variant& KeyValue);
  Sys::TObject* CreateEntity(const Sys::Ref<IMetaType>& MetaExpr, const Sys::Variant& KeyValue);
  Sys::TObject* CreateEntity(Sys::TClass EntityClass, const Sys::Variant& KeyValue);
  Sys::TObject* CreateEntity(TMappedMetaType* MetaType, std::span<const Sys::Variant> KeyValues);
  Sys::TObject* CreateEntity(const Sys::Ref<IMetaType>& MetaExpr, std::span<const Sys::Variant> KeyValues);
  Sys::TObject* CreateEntity(Sys::TClass EntityClass, std::span<const Sys::Variant> KeyValues);
  Sys::TObject* CreateEntity(TPrimaryKey* Key);
  // The same, attached to this context at once (freed when that fails).
  Sys::TObject* CreateAttachedEntity(TMappedMetaType* MetaType);
  Sys::TObject* CreateAttachedEntity(const Sys::Ref<IMetaType>& MetaExpr);
  Sys::TObject* CreateAttachedEntity(Sys::TClass EntityClass);
  Sys::TObject* CreateAttachedEntity(TMappedMetaType* MetaType, const Sys::Variant& KeyValue);
  Sys::TObject* CreateAttachedEntity(const Sys::Ref<IMetaType>& MetaExpr, const Sys::Variant& KeyValue);
  Sys::TObject* CreateAttachedEntity(Sys::TClass EntityClass, const Sys::Variant& KeyValue);
  Sys::TObject* CreateAttachedEntity(TMappedMetaType* MetaType, std::span<const Sys::Variant> KeyValues);
  Sys::TObject* CreateAttachedEntity(const Sys::Ref<IMetaType>& MetaExpr, std::span<const Sys::Variant> KeyValues);
  Sys::TObject* CreateAttachedEntity(Sys::TClass EntityClass, std::span<const Sys::Variant> KeyValues);
  Sys::TObject* CreateAttachedEntity(TPrimaryKey* Key);

  // One object or nil, from the identity caches first, then the database
  // (never reloading).
  Sys::TObject* GetEntity(TCustomKey* Key, bool Reload = false);
  Sys::TObject* GetEntity(TMappedMetaType* MetaType, const Sys::Variant& KeyValue);
  Sys::TObject* GetEntity(const Sys::Ref<IMetaType>& MetaExpr, const Sys::Variant& KeyValue);
  Sys::TObject* GetEntity(Sys::TClass EntityClass, const Sys::Variant& KeyValue);
  Sys::TObject* GetEntity(TMappedMetaType* MetaType, std::span<const Sys::Variant> KeyValues);
  Sys::TObject* GetEntity(const Sys::Ref<IMetaType>& MetaExpr, std::span<const Sys::Variant> KeyValues);
  Sys::TObject* GetEntity(Sys::TClass EntityClass, std::span<const Sys::Variant> KeyValues);
  // An empty condition selects from the whole type.
  Sys::TObject* GetEntity(TMappedMetaType* MetaType, const TExpression& Condition);
  Sys::TObject* GetEntity(const Sys::Ref<IMetaType>& MetaExpr, const TExpression& Condition);
  Sys::TObject* GetEntity(Sys::TClass EntityClass, const TExpression& Condition);
  // The condition text is parsed against the meta type.
  Sys::TObject* GetEntity(TMappedMetaType* MetaType, const Sys::String& Condition);
  Sys::TObject* GetEntity(const Sys::Ref<IMetaType>& MetaExpr, const Sys::String& Condition);
  Sys::TObject* GetEntity(Sys::TClass EntityClass, const Sys::String& Condition);
  // The compiled query's own meta type decides what comes back.
  Sys::TObject* GetEntity(const ILinqBase& LinqExpression);

  // Lazily loaded collections.
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(TMappedMetaType* MetaType);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(const Sys::Ref<IMetaType>& MetaExpr);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(Sys::TClass EntityClass);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(TMappedMetaType* MetaType, const TExpression& Condition);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(const Sys::Ref<IMetaType>& MetaExpr,
                                                        const TExpression& Condition);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(Sys::TClass EntityClass, const TExpression& Condition);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(TMappedMetaType* MetaType, const Sys::String& Condition);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(const Sys::Ref<IMetaType>& MetaExpr,
                                                        const Sys::String& Condition);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(Sys::TClass EntityClass, const Sys::String& Condition);
  Sys::Ref<IObjectEnumerable<Sys::TObject>> GetEntities(const ILinqQueryable& Queryable);

  // Per object.
  bool IsAttached(Sys::TObject* Entity) { return TDataContext::IsAttached(Entity); }
  // A new cached item takes the object, which is then wired to this
  // context (its reference and collection member records learn their
  // owner, association, context and meta link). An object attached already
  // is left as it is.
  void Attach(Sys::TObject* Entity);
  void Save(Sys::TObject* Entity, bool Cascade = false) { SaveEntity(Entity, Cascade); }
  void Cancel(Sys::TObject* Entity, bool Cascade = false) { CancelEntity(Entity, Cascade); }
  // Only marks the object deleted (an object not in the context is freed):
  // Cascade changes nothing here, the delete rules apply when the deletion
  // is saved with its cascade (Save, DeleteAndSave).
  void Delete(Sys::TObject* Entity, bool Cascade = false) {
    (void)Cascade;
    TDataContext::Delete(Entity);
  }
  void DeleteAndSave(Sys::TObject* Entity, bool Cascade = false) { TDataContext::DeleteAndSave(Entity, Cascade); }
  void Reload(Sys::TObject* Entity) { TDataContext::Reload(Entity); }

  // The generic forms: the meta type of the class T, then the untyped
  // operation; an answer that is not a T raises the invalid-cast error.
  // The key must be of T's very meta type ("Inconsistent metatypes").
  template <class T>
  T* GetEntity(TCustomKey* Key) {
    return As<T>(GetEntityOfClass(T::StaticClass(), Key));
  }
  template <class T>
  T* GetEntity(const Sys::Variant& KeyValue) {
    return As<T>(GetEntity(MetaTypeOf(T::StaticClass()), KeyValue));
  }
  template <class T>
  T* GetEntity(const TExpression& Condition) {
    return As<T>(GetEntity(MetaTypeOf(T::StaticClass()), Condition));
  }
  template <class T>
  T* GetEntity(const Sys::String& Condition) {
    return As<T>(GetEntity(MetaTypeOf(T::StaticClass()), Condition));
  }
  // The query is compiled with T's meta type (none for a class without
  // one: the statement's own).
  template <class T>
  T* GetEntity(const ILinqBase& Query) {
    return As<T>(TDataContext::GetEntity(GetClassMetaType(T::StaticClass()), Query, false));
  }
  template <class T>
  T* GetEntity(const char16_t* Condition) {
    return GetEntity<T>(Sys::String(Condition));
  }
  template <class T>
  T* CreateEntity() {
    return As<T>(CreateEntity(MetaTypeOf(T::StaticClass())));
  }
  template <class T>
  T* CreateAttachedEntity() {
    return As<T>(CreateAttachedEntity(MetaTypeOf(T::StaticClass())));
  }
  // Collections of T (an object collection, or an entity collection for an
  // entity class) as their IObjectEnumerable<T> view: every object of T's
  // meta type, or those satisfying a condition.
  template <class T>
  Sys::Ref<IObjectEnumerable<T>> GetEntities() {
    return GetEntities<T>(TExpression());
  }
  template <class T>
  Sys::Ref<IObjectEnumerable<T>> GetEntities(const TExpression& Condition) {
    return TDataContext::GetEntities<T>(MetaTypeOf(T::StaticClass()), Condition);
  }
  template <class T>
  Sys::Ref<IObjectEnumerable<T>> GetEntities(const Sys::String& Condition) {
    TMappedMetaType* type = MetaTypeOf(T::StaticClass());
    return TDataContext::GetEntities<T>(type, ParseCondition(type, Condition));
  }
  template <class T>
  Sys::Ref<IObjectEnumerable<T>> GetEntities(const char16_t* Condition) {
    return GetEntities<T>(Sys::String(Condition));
  }
  // The objects of the key's own meta type (not compared with T's) whose
  // key attributes equal the key's values.
  template <class T>
  Sys::Ref<IObjectEnumerable<T>> GetEntities(TEntityKey* Key) {
    return TDataContext::GetEntities<T>(Key);
  }

  // An unmapped entity's own meta type ("Meta data is not found" when it
  // has none); for any other object, its class's.
  TMetaType* GetEntityMetaType(Sys::TObject* Entity) override;
  // Nil for TEntity and TUnmappedEntity themselves (and nil); otherwise the
  // meta type that the global object meta-entity manager built for the
  // class. "Meta Model is not defined for this context" without a model,
  // "<class>: the class does not have an entity attrributes" for a class
  // without mapping, "Meta data is not found" for a mapping without a type.
  TMetaType* GetClassMetaType(Sys::TClass EntityClass) override;
  // Found by the object's address in its meta type's cache; nil for nil and
  // for an object that is not in this context.
  TCachedItem* ToCachedItem(Sys::TObject* Entity) override;
  void KeyToEntity(TPrimaryKey* Key, Sys::TObject* Entity) override;

 protected:
  TCacheManager* CreateCacheManager() override;

 private:
  // The mapped meta type behind an expression (the invalid-cast error for
  // other meta data) or a class ("Meta data is not found" when the class
  // has none).
  TMappedMetaType* MetaTypeOf(const Sys::Ref<IMetaType>& MetaExpr);
  TMappedMetaType* MetaTypeOf(Sys::TClass EntityClass);
  // The key's meta type must be EntityClass's; then the lookup by key.
  Sys::TObject* GetEntityOfClass(Sys::TClass EntityClass, TCustomKey* Key);
  template <class T>
  static T* As(Sys::TObject* Entity) {
    if (Entity && !Entity->InheritsFrom(T::StaticClass())) Sys::RaiseInvalidCast();
    return static_cast<T*>(Entity);
  }
};

}  // namespace Ferrin

// The member records of plain objects belong to this unit too.
#include "Ferrin.ObjectContext.Members.h"
