// Fixtures of the entity tests: a mapped meta type built from a list of
// attribute shapes, and a cached item that records what an entity asks of
// it (the cache layer is not built here).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.Errors.h"
#include "Ferrin.MetaData.h"
#include "Sys.Format.h"

namespace EntityTest {

using Ferrin::DataTypeCode;

// The entity class of the fixture types. Like a typed entity class it binds
// storages of its own (here one block for all attributes); it counts its
// destructions.
class TTestEntity : public Ferrin::TEntity {
  SYS_CLASS(TTestEntity, Ferrin::TEntity)
 public:
  explicit TTestEntity(Ferrin::TMetaType* AMetaType) : TEntity(AMetaType) { Attributes()->AllocateValues(FFields); }
  ~TTestEntity() override {
    Attributes()->FinalizeValues(FFields);
    ++Destroyed;
  }
  static inline int Destroyed = 0;

 private:
  Sys::TBytes FFields;
};

struct TAttributeShape {
  DataTypeCode Code;
  bool CanBeNull = true;
  int32_t Length = Ferrin::NotGiven;
};

// Attributes A0, A1, ... of the given shapes; the first KeyCount form the
// key.
class TShapedType : public Ferrin::TMappedMetaType {
 public:
  TShapedType(Ferrin::TMetaModel* M, Ferrin::TMetaTable* T, const Sys::String& Name,
              std::vector<TAttributeShape> Shapes, int KeyCount)
      : TMappedMetaType(M, T, Name, TTestEntity::StaticClass()), FShapes(std::move(Shapes)), FKeyCount(KeyCount) {}
  Ferrin::TMetaAttribute* A(int i) const { return MetaAttributes()->Items(i); }

 protected:
  void CreateMetaAttributes() override {
    for (std::size_t i = 0; i < FShapes.size(); ++i)
      Sys::Make<Ferrin::TUnMappedAttribute>(
          this, Sys::Format(u"A%d", static_cast<int>(i)), FShapes[i].Code,
          Ferrin::TMetaAttributeArgs{.CanBeNull = FShapes[i].CanBeNull, .Length = FShapes[i].Length});
  }
  void CreateMetaKey() override {
    if (FKeyCount == 0) return;
    Ferrin::TMetaAttributeArray key;
    for (int i = 0; i < FKeyCount; ++i) key.push_back(A(i));
    Sys::Make<Ferrin::TMetaKey>(this, u"", key);
  }

 private:
  std::vector<TAttributeShape> FShapes;
  int FKeyCount;
};

// A model with one table; types made in it are freed with it.
struct TModelFixture {
  Ferrin::TMetaModel* Model = Sys::Make<Ferrin::TMetaModel>(u"EntityTest");
  Ferrin::TMetaTable* Table = Sys::Make<Ferrin::TMetaTable>(Model, u"T");
  int Types = 0;
  ~TModelFixture() { Sys::Free(Model); }
  TModelFixture() = default;
  TModelFixture(const TModelFixture&) = delete;
  TModelFixture& operator=(const TModelFixture&) = delete;

  TShapedType* Type(std::vector<TAttributeShape> Shapes, int KeyCount = 0) {
    return Sys::Make<TShapedType>(Model, Table, Sys::Format(u"T%d", Types++), std::move(Shapes), KeyCount);
  }
};

// Records the calls an entity makes, in order, and answers the states it is
// given. Deatach unlinks the entity as the real item does (the item itself
// belongs to the test). Edit refuses a deleted entity with the real text.
class TFakeCachedItem : public Ferrin::ICachedItemPort {
 public:
  explicit TFakeCachedItem(Ferrin::TEntity* AEntity) : Entity(AEntity) { Entity->SetCachedItem(this); }

  Ferrin::TEntityState EntityState() const override { return State; }
  Ferrin::TUpdateState UpdateState() const override { return Update; }
  int32_t PrimaryKeyHashCode() const override { return HashCode; }
  void Edit() override {
    Calls.push_back(u"Edit");
    if (State == Ferrin::TEntityState::esDeleted)
      throw Ferrin::EEntityException(nullptr, u"The deleted entity can't be modified");
    Update = Ferrin::TUpdateState::usModified;
  }
  void Rehash() override { Calls.push_back(u"Rehash"); }
  void Deatach() override {
    Calls.push_back(u"Deatach");
    Entity->SetCachedItem(nullptr);
  }
  void Save(bool Cascade) override { Calls.push_back(Cascade ? u"Save(true)" : u"Save(false)"); }
  void Cancel(bool Cascade) override { Calls.push_back(Cascade ? u"Cancel(true)" : u"Cancel(false)"); }
  void Delete() override { Calls.push_back(u"Delete"); }
  void Reload() override { Calls.push_back(u"Reload"); }
  Ferrin::TEntity* ParentEntity() const override { return Parent; }
  Ferrin::TEntity* FindEntity(Ferrin::TCustomKey*) override { return nullptr; }

  Ferrin::TEntity* Entity;
  Ferrin::TEntity* Parent = nullptr;
  Ferrin::TEntityState State = Ferrin::TEntityState::esNormal;
  Ferrin::TUpdateState Update = Ferrin::TUpdateState::usNone;
  int32_t HashCode = -1;
  std::vector<Sys::String> Calls;
};

}  // namespace EntityTest
