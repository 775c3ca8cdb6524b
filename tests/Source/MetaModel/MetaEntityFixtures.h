// Fixture classes of the attribute-driven model builder's tests: a small
// department/employee model as plain object classes, with the member
// records that plain objects use for their references and collections.
// Each test registers the classes with the attributes it needs, inside its
// own registration scope.
#pragma once

#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.NullableTypes.h"
#include "Sys.Rtti.h"

namespace MetaEntityFixtures {

// The four fields the builder wires in a plain object's member records,
// and the referenced object that a reference answers by its GetValue.
struct TLinkRecord {
  Sys::TObject* FOwner = nullptr;
  Ferrin::TAssociationProperties* FAssociation = nullptr;
  Sys::TObject* FContext = nullptr;
  Ferrin::TMetaLink* FMetaLink = nullptr;
  Sys::TObject* FValue = nullptr;
  Sys::TObject* GetValue() { return FValue; }
};

template <class T>
struct Reference : TLinkRecord {
  using RttiSelf = Reference;
  static Sys::String RttiName() { return u"Reference<" + T::StaticClass()->ClassName() + u">"; }
};

template <class T>
struct Collection : TLinkRecord {
  using RttiSelf = Collection;
  static Sys::String RttiName() { return u"Collection<" + T::StaticClass()->ClassName() + u">"; }
};

// Registers the record's fields (inside the caller's scope).
template <class R>
void RegisterLinkRecord() {
  Sys::Rtti::Register<R>()
      .Field(u"FOwner", &R::FOwner)
      .Field(u"FAssociation", &R::FAssociation)
      .Field(u"FContext", &R::FContext)
      .Field(u"FMetaLink", &R::FMetaLink)
      .Method(u"GetValue", &R::GetValue);
}

class TEmp;

class TDept : public Sys::TObject {
  SYS_CLASS_FACTORY(TDept, Sys::TObject)
 public:
  int32_t FDeptno = 0;
  Sys::String FDname;
  Ferrin::StringNullable FLoc;
  int32_t FCode = 0;
  Collection<TEmp> FEmps;
  Reference<TDept> FParent;
};

class TEmp : public Sys::TObject {
  SYS_CLASS_FACTORY(TEmp, Sys::TObject)
 public:
  int32_t FEmpno = 0;
  Sys::String FEname;
  Ferrin::IntegerNullable FDeptno;
  double FSal = 0;
  Reference<TDept> FDept;
  Reference<TDept> FHome;
};

}  // namespace MetaEntityFixtures
