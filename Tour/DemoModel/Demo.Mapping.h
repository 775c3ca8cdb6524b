// The mapping attributes of DEPT and EMP as the attribute-mapped entities
// (model "DemoEntity") and the plain objects (model "DemoObject") carry
// them: one registration with the RTTI registry for a department class and
// an employee class, in the order the meta-entity scan reads them. The
// application's start-up runs it before that scan (Demo.Units); both
// classes name this template their friend, so it reaches their fields.
#pragma once

#include "Ferrin.Mapping.Attributes.h"
#include "Sys.Rtti.h"

namespace Demo {

template <class TDeptClass, class TEmpClass>
struct TDemoMapping {
  static void Register(const char16_t* ModelName) {
    using namespace Ferrin;
    using enum TColumnAttributeOption;
    using Sys::operator""_S;
    const TColumnAttributeOptions none{}, nullable{CanBeNull};
    const auto never = TAutoSync::asNever;
    Sys::Rtti::Register<TDeptClass>()
        .template Attr<TableAttribute>(u"DEPT")
        .template Attr<ModelAttribute>(ModelName)
        .template Attr<KeyAttribute>(u"FDeptno")
        .Field(u"FDeptno", &TDeptClass::FDeptno)
        .template Attr<ColumnAttribute>(u"DEPTNO"_S, none, never)
        .template Attr<GeneratorAttribute>(TGeneratorType::gtTable, TGeneratorFires::gfOnCreate)
        .Field(u"FDname", &TDeptClass::FDname)
        .template Attr<ColumnAttribute>(u"DNAME"_S, 14, nullable, never)
        .Field(u"FLoc", &TDeptClass::FLoc)
        .template Attr<ColumnAttribute>(u"LOC"_S, 13, nullable, never)
        .Field(u"FEmps", &TDeptClass::FEmps)
        .template Attr<ColumnAttribute>(none)
        .template Attr<CollectionAttribute>(u"TEmp"_S, u"FDept"_S, u"FDeptno"_S, u"FDeptno"_S, TSaveRule::srCascade,
                                            TDeleteRule::drCascade);
    Sys::Rtti::Register<TEmpClass>()
        .template Attr<TableAttribute>(u"EMP")
        .template Attr<ModelAttribute>(ModelName)
        .template Attr<KeyAttribute>(u"FEmpno")
        .Field(u"FEmpno", &TEmpClass::FEmpno)
        .template Attr<ColumnAttribute>(u"EMPNO"_S, none, never)
        .template Attr<GeneratorAttribute>(TGeneratorType::gtTable, TGeneratorFires::gfOnCreate)
        .Field(u"FEname", &TEmpClass::FEname)
        .template Attr<ColumnAttribute>(u"ENAME"_S, 10, nullable, never)
        .Field(u"FJob", &TEmpClass::FJob)
        .template Attr<ColumnAttribute>(u"JOB"_S, 9, nullable, never)
        .Field(u"FMgr", &TEmpClass::FMgr)
        .template Attr<ColumnAttribute>(u"MGR"_S, nullable, never)
        .Field(u"FHiredate", &TEmpClass::FHiredate)
        .template Attr<ColumnAttribute>(u"HIREDATE"_S, nullable, never)
        .Field(u"FSal", &TEmpClass::FSal)
        .template Attr<ColumnAttribute>(u"SAL"_S, nullable, never)
        .Field(u"FComm", &TEmpClass::FComm)
        .template Attr<ColumnAttribute>(u"COMM"_S, nullable, never)
        .Field(u"FDeptno", &TEmpClass::FDeptno)
        .template Attr<ColumnAttribute>(u"DEPTNO"_S, nullable, never)
        .Field(u"FDept", &TEmpClass::FDept)
        .template Attr<ColumnAttribute>(none)
        .template Attr<ReferenceAttribute>(u"TDept"_S, u"FEmps"_S, u"FDeptno"_S, u"FDeptno"_S, TSaveRule::srCascade,
                                           TDeleteRule::drCascade);
  }
};

}  // namespace Demo
