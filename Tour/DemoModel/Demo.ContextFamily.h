// What the three demonstration contexts share (Demo.Context,
// Demo.AttributeContext, Demo.ObjectContext), over the context class of
// their mapping style, the model of their unit and the style of their
// typed expressions: the six constructors, the typed root expressions Dept
// and Emp over the context's model, and the cache manager and query
// compiler as properties.
//
// The first two and the fourth constructor stand for the unit's model;
// every path ends in one of the two that take a model, which build the
// library's context and then switch AllowNullableString and
// AllowNullableBytes off. UnitModel answers the unit's model; a model
// looked up by name raises the metadata error of the model list when it
// is missing.
#pragma once

#include "Demo.LinqFamily.h"
#include "Ferrin.Context.h"

namespace Ferrin {
class TEntityConnection;
}

namespace Demo {

template <class Base, Ferrin::TMetaModel* (*UnitModel)(), class Style>
class TDemoContextOf : public Base {
 public:
  // The component constructor: the unit's model, no connection.
  explicit TDemoContextOf(Sys::TComponent* AOwner) : TDemoContextOf(AOwner, UnitModel(), nullptr) {}
  TDemoContextOf(Sys::TComponent* AOwner, Ferrin::TEntityConnection* AConnection)
      : TDemoContextOf(AOwner, UnitModel(), AConnection) {}
  TDemoContextOf(Sys::TComponent* AOwner, Ferrin::TMetaModel* AModel, Ferrin::TEntityConnection* AConnection)
      : Base(AOwner, AModel, AConnection) {
    ClearNullableOptions();
  }
  TDemoContextOf() : TDemoContextOf(UnitModel(), nullptr) {}
  explicit TDemoContextOf(Ferrin::TEntityConnection* AConnection) : TDemoContextOf(UnitModel(), AConnection) {}
  TDemoContextOf(Ferrin::TMetaModel* AModel, Ferrin::TEntityConnection* AConnection) : Base(AModel, AConnection) {
    ClearNullableOptions();
  }

  Ferrin::TCacheManager* CacheManager() { return this->GetCacheManager(); }
  Ferrin::TQueryCompiler* QueryCompiler() { return this->GetQueryCompiler(); }
  // New root expressions (no parent, not unique) over the model's Dept and
  // Emp.
  Sys::Ref<LinqFamily::IDeptExpression<Style>> Dept() { return LinqFamily::NewDept<Style>(this->GetModel()); }
  Sys::Ref<LinqFamily::IEmpExpression<Style>> Emp() { return LinqFamily::NewEmp<Style>(this->GetModel()); }

 private:
  void ClearNullableOptions() {
    this->Options()->SetAllowNullableString(false);
    this->Options()->SetAllowNullableBytes(false);
  }
};

}  // namespace Demo
