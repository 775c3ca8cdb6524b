// The typed query expressions of the demonstration model as one family of
// templates, instantiated once per mapping style by Demo.Linq ("Demo"),
// Demo.AttributeLinq ("DemoEntity") and Demo.ObjectLinq ("DemoObject").
// Each style is a tag class, so the three units' interfaces and classes are
// distinct types, as the pages expect; the style says where an expression
// finds its meta data (Style::Dept, Style::Emp, Style::Attribute,
// Style::Emps, Style::Reference, each given the expression's model).
//
// DeptExpression.Emps.RowTypeEmp.Sal is an attribute step under the row
// type Emp, under the collection Emps, under the root Dept; the conversion
// to an expression record (TExpression::FromMetaExpression) walks that
// chain. Every member call makes a new expression object, except
// UniqueDept / UniqueEmp, which mark this one unique and answer it.
#pragma once

#include "Demo.MetaData.h"
#include "Ferrin.Linq.Expression.h"

namespace Demo::LinqFamily {

template <class Style>
class IEmpExpression;
template <class Style>
class IDeptEmpsExpression;

template <class Style>
class IDeptExpression : public virtual Ferrin::IMetaType {
 public:
  virtual Ferrin::TExpression Deptno() = 0;
  virtual Ferrin::TExpression Dname() = 0;
  virtual Ferrin::TExpression Loc() = 0;
  virtual Sys::Ref<IDeptEmpsExpression<Style>> Emps() = 0;
  virtual Sys::Ref<IDeptExpression> UniqueDept() = 0;
};

template <class Style>
class IEmpExpression : public virtual Ferrin::IMetaType {
 public:
  virtual Ferrin::TExpression Empno() = 0;
  virtual Ferrin::TExpression Ename() = 0;
  virtual Ferrin::TExpression Job() = 0;
  virtual Ferrin::TExpression Mgr() = 0;
  virtual Ferrin::TExpression Hiredate() = 0;
  virtual Ferrin::TExpression Sal() = 0;
  virtual Ferrin::TExpression Comm() = 0;
  virtual Ferrin::TExpression Deptno() = 0;
  virtual Sys::Ref<IDeptExpression<Style>> Dept() = 0;
  virtual Sys::Ref<IEmpExpression> UniqueEmp() = 0;
};

template <class Style>
class IDeptEmpsExpression : public virtual Ferrin::IMetaCollection {
 public:
  virtual Sys::Ref<IEmpExpression<Style>> RowTypeEmp() = 0;
};

namespace Detail {
// The step of an attribute under Parent, as an expression record.
Ferrin::TExpression AttributeStep(Ferrin::TMetaExpression* Parent, Ferrin::TMetaData* Attribute);
}  // namespace Detail

template <class Style>
class TDeptExpression : public Ferrin::TMetaTypeExpression, public virtual IDeptExpression<Style> {
  SYS_CLASS(TDeptExpression, Ferrin::TMetaTypeExpression)
 public:
  using TMetaTypeExpression::TMetaTypeExpression;

  Ferrin::TExpression Deptno() override { return Member(TDeptMember::Deptno); }
  Ferrin::TExpression Dname() override { return Member(TDeptMember::Dname); }
  Ferrin::TExpression Loc() override { return Member(TDeptMember::Loc); }
  Sys::Ref<IDeptEmpsExpression<Style>> Emps() override;
  Sys::Ref<IDeptExpression<Style>> UniqueDept() override {
    Unique();
    return Sys::Ref<IDeptExpression<Style>>(this);
  }

 private:
  Ferrin::TExpression Member(TDeptMember M) {
    return Detail::AttributeStep(this, Style::Attribute(Model(), M));
  }
};

template <class Style>
class TEmpExpression : public Ferrin::TMetaTypeExpression, public virtual IEmpExpression<Style> {
  SYS_CLASS(TEmpExpression, Ferrin::TMetaTypeExpression)
 public:
  using TMetaTypeExpression::TMetaTypeExpression;

  Ferrin::TExpression Empno() override { return Member(TEmpMember::Empno); }
  Ferrin::TExpression Ename() override { return Member(TEmpMember::Ename); }
  Ferrin::TExpression Job() override { return Member(TEmpMember::Job); }
  Ferrin::TExpression Mgr() override { return Member(TEmpMember::Mgr); }
  Ferrin::TExpression Hiredate() override { return Member(TEmpMember::Hiredate); }
  Ferrin::TExpression Sal() override { return Member(TEmpMember::Sal); }
  Ferrin::TExpression Comm() override { return Member(TEmpMember::Comm); }
  Ferrin::TExpression Deptno() override { return Member(TEmpMember::Deptno); }
  // The referenced department: its members are that department's.
  Sys::Ref<IDeptExpression<Style>> Dept() override {
    return Sys::Ref<IDeptExpression<Style>>(Sys::Make<TDeptExpression<Style>>(
        Sys::Ref<Ferrin::IMetaExpression>(this), Style::Reference(Model())));
  }
  Sys::Ref<IEmpExpression<Style>> UniqueEmp() override {
    Unique();
    return Sys::Ref<IEmpExpression<Style>>(this);
  }

 private:
  Ferrin::TExpression Member(TEmpMember M) {
    return Detail::AttributeStep(this, Style::Attribute(Model(), M));
  }
};

template <class Style>
class TDeptEmpsExpression : public Ferrin::TMetaCollectionExpression, public virtual IDeptEmpsExpression<Style> {
  SYS_CLASS(TDeptEmpsExpression, Ferrin::TMetaCollectionExpression)
 public:
  using TMetaCollectionExpression::TMetaCollectionExpression;

  // The element of the collection, for conditions such as Any and All.
  Sys::Ref<IEmpExpression<Style>> RowTypeEmp() override {
    return Sys::Ref<IEmpExpression<Style>>(
        Sys::Make<TEmpExpression<Style>>(Sys::Ref<Ferrin::IMetaExpression>(this), Style::Emp(Model())));
  }
};

template <class Style>
Sys::Ref<IDeptEmpsExpression<Style>> TDeptExpression<Style>::Emps() {
  return Sys::Ref<IDeptEmpsExpression<Style>>(
      Sys::Make<TDeptEmpsExpression<Style>>(Sys::Ref<Ferrin::IMetaExpression>(this), Style::Emps(Model())));
}

// Root expressions over Model (no parent, not unique), as the contexts hand
// them out.
template <class Style>
Sys::Ref<IDeptExpression<Style>> NewDept(Ferrin::TMetaModel* Model) {
  return Sys::Ref<IDeptExpression<Style>>(Sys::Make<TDeptExpression<Style>>(Model, Style::Dept(Model)));
}
template <class Style>
Sys::Ref<IEmpExpression<Style>> NewEmp(Ferrin::TMetaModel* Model) {
  return Sys::Ref<IEmpExpression<Style>>(Sys::Make<TEmpExpression<Style>>(Model, Style::Emp(Model)));
}

// The style of the attribute-mapped models: meta types, attributes and
// links looked up by name (the metadata error of the lists for a missing
// name).
struct TNamedStyle {
  static Ferrin::TMetaData* Dept(Ferrin::TMetaModel* Model);
  static Ferrin::TMetaData* Emp(Ferrin::TMetaModel* Model);
  static Ferrin::TMetaData* Attribute(Ferrin::TMetaModel* Model, TDeptMember Member);
  static Ferrin::TMetaData* Attribute(Ferrin::TMetaModel* Model, TEmpMember Member);
  static Ferrin::TMetaData* Emps(Ferrin::TMetaModel* Model);
  static Ferrin::TMetaData* Reference(Ferrin::TMetaModel* Model);
};

}  // namespace Demo::LinqFamily
