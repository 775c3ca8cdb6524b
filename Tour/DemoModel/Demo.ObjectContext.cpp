// The data context of the model "DemoObject".
#include "Demo.ObjectContext.h"

Ferrin::TMetaModel* Demo::ObjectContext::UnitModel() { return Ferrin::GetMetaModelList()->Get(u"DemoObject"); }
