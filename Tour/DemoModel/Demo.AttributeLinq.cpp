// The family's classes for the model "DemoEntity".
#include "Demo.AttributeLinq.h"

namespace Demo::LinqFamily {
template class TDeptExpression<AttributeLinq::TAttributeStyle>;
template class TEmpExpression<AttributeLinq::TAttributeStyle>;
template class TDeptEmpsExpression<AttributeLinq::TAttributeStyle>;
}  // namespace Demo::LinqFamily
