// The code-built model's data context.
#include "Demo.Context.h"

namespace Demo::Context {

Ferrin::TMetaModel* UnitModel() { return GlobalDemoModel; }

Ferrin::TMetaModel* TDemoContext::GetModel() { return GlobalDemoModel; }

}  // namespace Demo::Context
