// The data context of the model "DemoEntity".
#include "Demo.AttributeContext.h"

namespace Demo::AttributeContext {

Ferrin::TMetaModel* UnitModel() { return Ferrin::GetMetaModelList()->Get(u"DemoEntity"); }

Sys::Ref<AttributeLinq::IDeptExpression> TDemoContext::Dept() {
  return LinqFamily::NewDept<AttributeLinq::TAttributeStyle>(GetModel());
}
Sys::Ref<AttributeLinq::IEmpExpression> TDemoContext::Emp() {
  return LinqFamily::NewEmp<AttributeLinq::TAttributeStyle>(GetModel());
}

}  // namespace Demo::AttributeContext
