// The data context of the attribute-mapped entities: the model "DemoEntity", looked up
// by name in the global model list (the metadata error when it is missing).
#pragma once

#include "Demo.AttributeLinq.h"
#include "Demo.ContextFamily.h"
#include "Ferrin.EntityContext.h"

namespace Demo::AttributeContext {

Ferrin::TMetaModel* UnitModel();
using TDemoContextBase = TDemoContextOf<Ferrin::TCustomEntityContext, &UnitModel, AttributeLinq::TAttributeStyle>;

class TDemoContext : public TDemoContextBase {
  SYS_CLASS(TDemoContext, TDemoContextBase)
 public:
  using inherited::inherited;
};

}  // namespace Demo::AttributeContext
