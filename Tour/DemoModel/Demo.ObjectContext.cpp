// The data context of the model "DemoObject".
#include "Demo.ObjectContext.h"

namespace Demo::ObjectContext {

Ferrin::TMetaModel* UnitModel() { return Ferrin::GetMetaModelList()->Get(u"DemoObject"); }

Sys::Ref<ObjectLinq::IDeptExpression> TDemoContext::Dept() {
  return LinqFamily::NewDept<ObjectLinq::TObjectStyle>(GetModel());
}
Sys::Ref<ObjectLinq::IEmpExpression> TDemoContext::Emp() {
  return LinqFamily::NewEmp<ObjectLinq::TObjectStyle>(GetModel());
}

}  // namespace Demo::ObjectContext
