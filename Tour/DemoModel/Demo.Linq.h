// The typed expressions of the code-built model "Demo" (Demo.Context's
// Dept and Emp). Their meta data comes from the typed fields of
// TDemoModel; an expression over any other model raises the platform's
// invalid-cast error on its first member access.
#pragma once

#include "Demo.LinqFamily.h"

namespace Demo::Linq {

struct TCodeStyle {
  // The expression's model as the code-built model (the invalid-cast error
  // for any other).
  static TDemoModel* ModelOf(Ferrin::TMetaModel* Model);
  static Ferrin::TMetaData* Dept(Ferrin::TMetaModel* Model);
  static Ferrin::TMetaData* Emp(Ferrin::TMetaModel* Model);
  static Ferrin::TMetaData* Attribute(Ferrin::TMetaModel* Model, TDeptMember Member);
  static Ferrin::TMetaData* Attribute(Ferrin::TMetaModel* Model, TEmpMember Member);
  static Ferrin::TMetaData* Emps(Ferrin::TMetaModel* Model);
  static Ferrin::TMetaData* Reference(Ferrin::TMetaModel* Model);
};

using IDeptExpression = LinqFamily::IDeptExpression<TCodeStyle>;
using IEmpExpression = LinqFamily::IEmpExpression<TCodeStyle>;
using IDeptEmpsExpression = LinqFamily::IDeptEmpsExpression<TCodeStyle>;
using TDeptExpression = LinqFamily::TDeptExpression<TCodeStyle>;
using TEmpExpression = LinqFamily::TEmpExpression<TCodeStyle>;
using TDeptEmpsExpression = LinqFamily::TDeptEmpsExpression<TCodeStyle>;

}  // namespace Demo::Linq

namespace Demo::LinqFamily {
extern template class TDeptExpression<Linq::TCodeStyle>;
extern template class TEmpExpression<Linq::TCodeStyle>;
extern template class TDeptEmpsExpression<Linq::TCodeStyle>;
}  // namespace Demo::LinqFamily
