// The data context of the plain objects: the model "DemoObject", looked up
// by name in the global model list (the metadata error when it is missing).
#pragma once

#include "Demo.ObjectLinq.h"
#include "Demo.ContextFamily.h"
#include "Ferrin.ObjectContext.h"

namespace Demo::ObjectContext {

Ferrin::TMetaModel* UnitModel();
using TDemoContextBase = TDemoContextOf<Ferrin::TCustomObjectContext, &UnitModel, ObjectLinq::TObjectStyle>;

class TDemoContext : public TDemoContextBase {
  SYS_CLASS(TDemoContext, TDemoContextBase)
 public:
  using inherited::inherited;
};

}  // namespace Demo::ObjectContext
