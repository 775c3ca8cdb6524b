// The data context of the code-built model "Demo": whatever model it was
// given, it reports GlobalDemoModel, and it hands out the typed root
// expressions Dept and Emp of that model.
#pragma once

#include "Demo.ContextFamily.h"
#include "Demo.Linq.h"
#include "Ferrin.EntityContext.h"

namespace Demo::Context {

Ferrin::TMetaModel* UnitModel();
using TDemoContextBase = TDemoContextOf<Ferrin::TCustomEntityContext, &UnitModel>;

class TDemoContext : public TDemoContextBase {
  SYS_CLASS(TDemoContext, TDemoContextBase)
 public:
  using inherited::inherited;

  Ferrin::TMetaModel* GetModel() override;
  TDemoModel* Model() const noexcept { return GlobalDemoModel; }
  // New root expressions over the model's typed meta types.
  Sys::Ref<Linq::IDeptExpression> Dept();
  Sys::Ref<Linq::IEmpExpression> Emp();
};

}  // namespace Demo::Context
