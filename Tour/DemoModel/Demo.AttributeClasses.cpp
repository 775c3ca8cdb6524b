// The attribute-mapped department and employee: construction over the meta
// type that maps their class, lookups by name, and their registration.
#include "Demo.AttributeClasses.h"

#include "Demo.Mapping.h"
#include "Ferrin.Utils.TypeMap.h"

namespace Demo::AttributeClasses {

using namespace Ferrin;

TDept::TDept() : TDept(GetMetaModelList()->GetMetaType(StaticClass())) {}

TMappedCollection<TEmp>* TDept::Emps() { return FEmps.GetCollection<TEmp>(); }
TMetaAttribute* TDept::MemberAttribute(TDeptMember Member) {
  return TEntity::MetaType()->MetaAttributes()->Get(MemberName(Member));
}
TMetaCollection* TDept::EmpsCollection() { return TEntity::MetaType()->MetaCollections()->Get(EmpsMember); }
const TMappedCollectionMeta* TDept::EmpsClass() { return TMappedCollection<TEmp>::StaticMeta(); }

TEmp::TEmp() : TEmp(GetMetaModelList()->GetMetaType(StaticClass())) {}

TMetaAttribute* TEmp::MemberAttribute(TEmpMember Member) {
  return TEntity::MetaType()->MetaAttributes()->Get(MemberName(Member));
}
TMetaReference* TEmp::DeptReference() { return TEntity::MetaType()->MetaReferences()->Get(DeptMember); }

void RegisterAttributeClasses() {
  TDemoMapping<TDept, TEmp>::Register(u"DemoEntity");
  // Keeps the classes visibly in use by the application.
  ReferenceClass(TDept::StaticClass());
  ReferenceClass(TEmp::StaticClass());
}

}  // namespace Demo::AttributeClasses
