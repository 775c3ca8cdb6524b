// The code-mapped department and employee: construction over
// GlobalDemoModel and the typed meta data of their members.
#include "Demo.Classes.h"

namespace Demo::Classes {

using namespace Ferrin;

TDept::TDept() : TDept(GlobalDemoModel->Dept()) {}

TMappedCollection<TEmp>* TDept::Emps() { return FEmps.GetCollection<TEmp>(); }
TDeptMetaType* TDept::MetaType() const { return GlobalDemoModel->Dept(); }
TMetaAttribute* TDept::MemberAttribute(TDeptMember Member) { return MetaType()->Attribute(Member); }
TMetaCollection* TDept::EmpsCollection() { return MetaType()->Emps(); }
const TMappedCollectionMeta* TDept::EmpsClass() { return TMappedCollection<TEmp>::StaticMeta(); }

TEmp::TEmp() : TEmp(GlobalDemoModel->Emp()) {}

TEmpMetaType* TEmp::MetaType() const { return GlobalDemoModel->Emp(); }
TMetaAttribute* TEmp::MemberAttribute(TEmpMember Member) { return MetaType()->Attribute(Member); }
TMetaReference* TEmp::DeptReference() { return MetaType()->Dept(); }

}  // namespace Demo::Classes
