// The attribute-mapped entity classes of the model "DemoEntity": TDept and
// TEmp with the fields and accessors of the code-mapped ones, mapped by the
// attributes of their RTTI registration (Demo.Mapping), from which the
// meta-entity start-up builds the model. Their meta type is the first
// mapped meta type of any model whose entity class is the object's class;
// members are looked up by name in the entity's own meta type.
#pragma once

#include "Demo.MappedEntities.h"

namespace Demo::AttributeClasses {

class TEmp;

class TDept : public TDeptEntity {
  SYS_CLASS(TDept, TDeptEntity)
 public:
  // "Meta data is not found ... Entity class: TDept" when no model maps
  // the class.
  TDept();
  explicit TDept(Ferrin::TMetaType* AMetaType) : TDeptEntity(AMetaType) {}

  Ferrin::TMappedCollection<TEmp>* Emps();

 protected:
  Ferrin::TMetaAttribute* MemberAttribute(TDeptMember Member) override;
  Ferrin::TMetaCollection* EmpsCollection() override;
  const Ferrin::TMappedCollectionMeta* EmpsClass() override;
};

class TEmp : public TEmpEntity {
  SYS_CLASS(TEmp, TEmpEntity)
 public:
  TEmp();
  explicit TEmp(Ferrin::TMetaType* AMetaType) : TEmpEntity(AMetaType) {}

  TDept* Dept() { return DeptAs<TDept>(); }
  void SetDept(TDept* Value) { FDept.SetValue(Value); }

 protected:
  Ferrin::TMetaAttribute* MemberAttribute(TEmpMember Member) override;
  Ferrin::TMetaReference* DeptReference() override;
};

// Registers both classes with their mapping attributes (application
// start-up, before the meta-entity scan).
void RegisterAttributeClasses();

}  // namespace Demo::AttributeClasses
