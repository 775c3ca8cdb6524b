// The non-template parts of the typed expression family: the attribute
// step and the by-name style of the attribute-mapped models.
#include "Demo.LinqFamily.h"

namespace Demo::LinqFamily {

using namespace Ferrin;

// Builds the attribute steps of the typed expressions and finds meta data for the attribute-mapped
// models. The style functions search the given model by name on every call and keep nothing
// between calls. What they return becomes the meta data of a new step, which takes the asking
// expression as its parent.
Ferrin::TExpression Detail::AttributeStep(TMetaExpression* Parent, TMetaData* Attribute) {
  const Sys::Ref<IMetaExpression> step(Sys::Make<TMetaExpression>(Sys::Ref<IMetaExpression>(Parent), Attribute));
  // The local reference holds the new step until the record has been made from it.
  return TExpression::FromMetaExpression(step.Get());
}

TMetaData* TNamedStyle::Dept(TMetaModel* Model) { return Model->GetMetaType(DeptTypeName); }
TMetaData* TNamedStyle::Emp(TMetaModel* Model) { return Model->GetMetaType(EmpTypeName); }

TMetaData* TNamedStyle::Attribute(TMetaModel* Model, TDeptMember Member) {
  return Model->GetMetaType(DeptTypeName)->MetaAttributes()->Get(MemberName(Member));
}

TMetaData* TNamedStyle::Attribute(TMetaModel* Model, TEmpMember Member) {
  return Model->GetMetaType(EmpTypeName)->MetaAttributes()->Get(MemberName(Member));
}

TMetaData* TNamedStyle::Emps(TMetaModel* Model) {
  return Model->GetMetaType(DeptTypeName)->MetaCollections()->Get(EmpsMember);
}

TMetaData* TNamedStyle::Reference(TMetaModel* Model) {
  return Model->GetMetaType(EmpTypeName)->MetaReferences()->Get(DeptMember);
}

}  // namespace Demo::LinqFamily
