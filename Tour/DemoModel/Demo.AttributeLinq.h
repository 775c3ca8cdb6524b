// The typed expressions of the model "DemoEntity" (Demo.AttributeContext's Dept and
// Emp): meta types, attributes and links looked up by name in the
// expression's model.
#pragma once

#include "Demo.LinqFamily.h"

namespace Demo::AttributeLinq {

struct TAttributeStyle : LinqFamily::TNamedStyle {};

using IDeptExpression = LinqFamily::IDeptExpression<TAttributeStyle>;
using IEmpExpression = LinqFamily::IEmpExpression<TAttributeStyle>;
using IDeptEmpsExpression = LinqFamily::IDeptEmpsExpression<TAttributeStyle>;
using TDeptExpression = LinqFamily::TDeptExpression<TAttributeStyle>;
using TEmpExpression = LinqFamily::TEmpExpression<TAttributeStyle>;
using TDeptEmpsExpression = LinqFamily::TDeptEmpsExpression<TAttributeStyle>;

}  // namespace Demo::AttributeLinq

namespace Demo::LinqFamily {
extern template class TDeptExpression<AttributeLinq::TAttributeStyle>;
extern template class TEmpExpression<AttributeLinq::TAttributeStyle>;
extern template class TDeptEmpsExpression<AttributeLinq::TAttributeStyle>;
}  // namespace Demo::LinqFamily
