// The data context of the plain objects (model "DemoObject", looked up by
// name), with its cache manager and query compiler public and the typed
// root expressions Dept and Emp of its model.
#pragma once

#include "Demo.ObjectLinq.h"
#include "Demo.ContextFamily.h"
#include "Ferrin.ObjectContext.h"

namespace Demo::ObjectContext {

// The model "DemoObject" from the global model list.
Ferrin::TMetaModel* UnitModel();
using TDemoContextBase = TDemoContextOf<Ferrin::TCustomObjectContext, &UnitModel>;

class TDemoContext : public TDemoContextBase {
  SYS_CLASS(TDemoContext, TDemoContextBase)
 public:
  using inherited::inherited;

  Ferrin::TCacheManager* CacheManager() { return GetCacheManager(); }
  Ferrin::TQueryCompiler* QueryCompiler() { return GetQueryCompiler(); }
  // New root expressions over the model's meta types Dept and Emp.
  Sys::Ref<ObjectLinq::IDeptExpression> Dept();
  Sys::Ref<ObjectLinq::IEmpExpression> Emp();
};

}  // namespace Demo::ObjectContext
