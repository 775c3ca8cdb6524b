// The data context of the model "DemoEntity".
#include "Demo.AttributeContext.h"

Ferrin::TMetaModel* Demo::AttributeContext::UnitModel() { return Ferrin::GetMetaModelList()->Get(u"DemoEntity"); }
