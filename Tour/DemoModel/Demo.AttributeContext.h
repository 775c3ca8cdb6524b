// The data context of the attribute-mapped entities (model "DemoEntity", looked up by
// name), with its cache manager and query compiler public and the typed
// root expressions Dept and Emp of its model.
#pragma once

#include "Demo.AttributeLinq.h"
#include "Demo.ContextFamily.h"
#include "Ferrin.EntityContext.h"

namespace Demo::AttributeContext {

// The model "DemoEntity" from the global model list.
Ferrin::TMetaModel* UnitModel();
using TDemoContextBase = TDemoContextOf<Ferrin::TCustomEntityContext, &UnitModel>;

class TDemoContext : public TDemoContextBase {
  SYS_CLASS(TDemoContext, TDemoContextBase)
 public:
  using inherited::inherited;

  Ferrin::TCacheManager* CacheManager() { return GetCacheManager(); }
  Ferrin::TQueryCompiler* QueryCompiler() { return GetQueryCompiler(); }
  // New root expressions over the model's meta types Dept and Emp.
  Sys::Ref<AttributeLinq::IDeptExpression> Dept();
  Sys::Ref<AttributeLinq::IEmpExpression> Emp();
};

}  // namespace Demo::AttributeContext
