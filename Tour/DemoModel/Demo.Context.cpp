// The code-built model's data context.
#include "Demo.Context.h"

namespace Demo::Context {

Ferrin::TMetaModel* UnitModel() { return GlobalDemoModel; }

Ferrin::TMetaModel* TDemoContext::GetModel() { return GlobalDemoModel; }

Sys::Ref<Linq::IDeptExpression> TDemoContext::Dept() { return LinqFamily::NewDept<Linq::TCodeStyle>(GetModel()); }
Sys::Ref<Linq::IEmpExpression> TDemoContext::Emp() { return LinqFamily::NewEmp<Linq::TCodeStyle>(GetModel()); }

}  // namespace Demo::Context
