// The typed expressions of the model "DemoObject" (Demo.ObjectContext's Dept and
// Emp): meta types, attributes and links looked up by name in the
// expression's model.
#pragma once

#include "Demo.LinqFamily.h"

namespace Demo::ObjectLinq {

struct TObjectStyle : LinqFamily::TNamedStyle {};

using IDeptExpression = LinqFamily::IDeptExpression<TObjectStyle>;
using IEmpExpression = LinqFamily::IEmpExpression<TObjectStyle>;
using IDeptEmpsExpression = LinqFamily::IDeptEmpsExpression<TObjectStyle>;
using TDeptExpression = LinqFamily::TDeptExpression<TObjectStyle>;
using TEmpExpression = LinqFamily::TEmpExpression<TObjectStyle>;
using TDeptEmpsExpression = LinqFamily::TDeptEmpsExpression<TObjectStyle>;

}  // namespace Demo::ObjectLinq

namespace Demo::LinqFamily {
extern template class TDeptExpression<ObjectLinq::TObjectStyle>;
extern template class TEmpExpression<ObjectLinq::TObjectStyle>;
extern template class TDeptEmpsExpression<ObjectLinq::TObjectStyle>;
}  // namespace Demo::LinqFamily
