// The data context of the code-built model "Demo": whatever model it was
// given, it reports GlobalDemoModel; its typed expressions take their meta
// data from that model's typed fields (Demo.Linq).
#pragma once

#include "Demo.ContextFamily.h"
#include "Demo.Linq.h"
#include "Ferrin.EntityContext.h"

namespace Demo::Context {

Ferrin::TMetaModel* UnitModel();
using TDemoContextBase = TDemoContextOf<Ferrin::TCustomEntityContext, &UnitModel, Linq::TCodeStyle>;

class TDemoContext : public TDemoContextBase {
  SYS_CLASS(TDemoContext, TDemoContextBase)
 public:
  using inherited::inherited;

  Ferrin::TMetaModel* GetModel() override;
  TDemoModel* Model() const noexcept { return GlobalDemoModel; }
};

}  // namespace Demo::Context
