// The code-built model's style of the typed expressions, and the family's
// classes for it.
#include "Demo.Linq.h"

#include "Sys.Exceptions.h"

namespace Demo::Linq {

using namespace Ferrin;

// Each lookup below passes through this checked downcast, so a null model or one of another class
// raises the invalid-cast error before a typed field is read.
TDemoModel* TCodeStyle::ModelOf(TMetaModel* Model) {
  auto* demo = dynamic_cast<TDemoModel*>(Model);
  if (!demo) Sys::RaiseInvalidCast();
  return demo;
}

TMetaData* TCodeStyle::Dept(TMetaModel* Model) { return ModelOf(Model)->Dept(); }
TMetaData* TCodeStyle::Emp(TMetaModel* Model) { return ModelOf(Model)->Emp(); }
// The member's enum type picks the overload, and with it the meta type that is asked.
TMetaData* TCodeStyle::Attribute(TMetaModel* Model, TDeptMember Member) {
  return ModelOf(Model)->Dept()->Attribute(Member);
}
TMetaData* TCodeStyle::Attribute(TMetaModel* Model, TEmpMember Member) {
  return ModelOf(Model)->Emp()->Attribute(Member);
}
TMetaData* TCodeStyle::Emps(TMetaModel* Model) { return ModelOf(Model)->Dept()->Emps(); }
TMetaData* TCodeStyle::Reference(TMetaModel* Model) { return ModelOf(Model)->Emp()->Dept(); }

}  // namespace Demo::Linq

namespace Demo::LinqFamily {
// These definitions match the header's extern template declarations; dropping one can leave units
// that use that class with unresolved symbols at link time.
template class TDeptExpression<Linq::TCodeStyle>;
template class TEmpExpression<Linq::TCodeStyle>;
template class TDeptEmpsExpression<Linq::TCodeStyle>;
}  // namespace Demo::LinqFamily
