// The code-mapped entity classes of the model "Demo": TDept and TEmp,
// whose meta types, attributes, collection and reference are the typed
// fields of GlobalDemoModel.
#pragma once

#include "Demo.MappedEntities.h"

namespace Demo::Classes {

class TEmp;

class TDept : public TDeptEntity {
  SYS_CLASS(TDept, TDeptEntity)
 public:
  // Of GlobalDemoModel's Dept.
  TDept();
  explicit TDept(Ferrin::TMetaType* AMetaType) : TDeptEntity(AMetaType) {}

  Ferrin::TMappedCollection<TEmp>* Emps();
  TDeptMetaType* MetaType() const;

 protected:
  Ferrin::TMetaAttribute* MemberAttribute(TDeptMember Member) override;
  Ferrin::TMetaCollection* EmpsCollection() override;
  const Ferrin::TMappedCollectionMeta* EmpsClass() override;
};

class TEmp : public TEmpEntity {
  SYS_CLASS(TEmp, TEmpEntity)
 public:
  // Of GlobalDemoModel's Emp.
  TEmp();
  explicit TEmp(Ferrin::TMetaType* AMetaType) : TEmpEntity(AMetaType) {}

  // The invalid-cast error when the referenced entity is no TDept of this
  // unit.
  TDept* Dept() { return DeptAs<TDept>(); }
  void SetDept(TDept* Value) { FDept.SetValue(Value); }
  TEmpMetaType* MetaType() const;

 protected:
  Ferrin::TMetaAttribute* MemberAttribute(TEmpMember Member) override;
  Ferrin::TMetaReference* DeptReference() override;
};

}  // namespace Demo::Classes
