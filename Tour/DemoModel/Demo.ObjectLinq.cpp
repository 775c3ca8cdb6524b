// The family's classes for the model "DemoObject".
#include "Demo.ObjectLinq.h"

namespace Demo::LinqFamily {
template class TDeptExpression<ObjectLinq::TObjectStyle>;
template class TEmpExpression<ObjectLinq::TObjectStyle>;
template class TDeptEmpsExpression<ObjectLinq::TObjectStyle>;
}  // namespace Demo::LinqFamily
