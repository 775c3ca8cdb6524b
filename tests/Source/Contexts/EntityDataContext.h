// The data context of untyped entities that the tests and the road
// benchmark share: entities carry their meta type and cached item, and a
// key loads into an entity through the entity itself. Kept free of the
// test framework so the benchmark can use it.
#pragma once

#include "Ferrin.Cache.h"
#include "Ferrin.Context.h"
#include "Ferrin.Entity.h"
#include "Ferrin.Keys.h"

namespace DataContextSupport {

using namespace Ferrin;

class TEntityDataContext : public TDataContext {
  SYS_CLASS(TEntityDataContext, TDataContext)
 public:
  using inherited::inherited;
  TMetaType* GetEntityMetaType(Sys::TObject* Entity) override { return static_cast<TEntity*>(Entity)->MetaType(); }
  TMetaType* GetClassMetaType(Sys::TClass) override { return nullptr; }
  TCachedItem* ToCachedItem(Sys::TObject* Entity) override {
    return dynamic_cast<TCachedItem*>(static_cast<TEntity*>(Entity)->CachedItem());
  }
  void KeyToEntity(TPrimaryKey* Key, Sys::TObject* Entity) override { static_cast<TEntity*>(Entity)->FromKey(Key); }

  TEntity* Get(TMetaType* Type, int Key, bool Reload = false) {
    return static_cast<TEntity*>(GetEntity(Type, Sys::Variant(Key), Reload));
  }
  // A new entity of that key, attached.
  TEntity* New(TMetaType* Type, int Key) {
    return static_cast<TEntity*>(CreateAttachedEntity(Type, Sys::Variant(Key)));
  }
  TCachedItem* Item(Sys::TObject* Entity) { return ToCachedItem(Entity); }

 protected:
  TCacheManager* CreateCacheManager() override { return Sys::Make<TEntityCacheManager>(this); }
};

}  // namespace DataContextSupport
