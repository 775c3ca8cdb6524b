// The demonstration model as attribute-mapped plain objects: departments
// with a collection of employees, employees with a reference to their
// department, and projects linked to employees through junction objects.
// A test registers the classes in its own registration scope, with the
// delete rule it needs, and builds the model with its own meta-entity
// manager; the object context of the tests finds the classes' meta types
// through that manager.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "CompilerTestSupport.h"
#include "Ferrin.Cache.h"
#include "Ferrin.Context.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.Keys.h"
#include "Ferrin.Mapping.Attributes.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.MetaEntity.h"
#include "Ferrin.NullableTypes.h"
#include "Ferrin.ObjectContext.h"
#include "Ferrin.ObjectLoader.h"
#include "Sys.Rtti.h"
#include "Sys.Variants.h"

namespace ObjectContextSupport {

using namespace Ferrin;
using Sys::String;

inline constexpr const char16_t* ObjModel = u"ObjDemo";

class TEmp;
class TProj;

class TDept : public Sys::TObject {
  SYS_CLASS_FACTORY(TDept, Sys::TObject)
 public:
  int32_t FDeptno = 0;
  String FDname;
  String FLoc;
  Collection<TEmp> FEmps;
};

class TEmp : public Sys::TObject {
  SYS_CLASS_FACTORY(TEmp, Sys::TObject)
 public:
  TDept* Dept() { return FDept.GetValue(); }
  // As the demonstration's setters: the reference, then the record hears
  // that its owner changed.
  void SetDept(TDept* Value) {
    FDept.SetValue(Value);
    FDept.FieldChanged(false);
  }
  void SetDeptno(IntegerNullable Value) {
    FDeptno = Value;
    FDept.FieldChanged(true);
  }

  int32_t FEmpno = 0;
  String FEname;
  IntegerNullable FDeptno;
  Reference<TDept> FDept;
  Collection<TProj> FProjs;
};

class TProj : public Sys::TObject {
  SYS_CLASS_FACTORY(TProj, Sys::TObject)
 public:
  int32_t FProjno = 0;
  String FPname;
  Collection<TEmp> FEmps;
};

// One row per link of an employee and a project.
class TEmpProj : public Sys::TObject {
  SYS_CLASS_FACTORY(TEmpProj, Sys::TObject)
 public:
  int32_t FEmpno = 0;
  int32_t FProjno = 0;
  Reference<TEmp> FEmp;
  Reference<TProj> FProj;
};

// Registers the four classes (inside the caller's scope); Rule is the
// department's delete rule for its employees.
inline void RegisterClasses(TDeleteRule Rule) {
  using enum TColumnAttributeOption;
  using Sys::operator""_S;
  Sys::Rtti::Register<TDept>()
      .Attr<TableAttribute>(u"DEPT")
      .Attr<ModelAttribute>(ObjModel)
      .Attr<KeyAttribute>(u"FDeptno")
      .Field(u"FDeptno", &TDept::FDeptno)
      .Attr<ColumnAttribute>(u"DEPTNO", TColumnAttributeOptions{}, TAutoSync::asNever)
      .Field(u"FDname", &TDept::FDname)
      .Attr<ColumnAttribute>(u"DNAME"_S, 14, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FLoc", &TDept::FLoc)
      .Attr<ColumnAttribute>(u"LOC"_S, 13, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FEmps", &TDept::FEmps)
      .Attr<ColumnAttribute>(TColumnAttributeOptions{})
      .Attr<CollectionAttribute>(u"TEmp"_S, u"FDept"_S, u"FDeptno"_S, TSaveRule::srCascade, Rule);
  Sys::Rtti::Register<TEmp>()
      .Attr<TableAttribute>(u"EMP")
      .Attr<ModelAttribute>(ObjModel)
      .Attr<KeyAttribute>(u"FEmpno")
      .Field(u"FEmpno", &TEmp::FEmpno)
      .Attr<ColumnAttribute>(u"EMPNO", TColumnAttributeOptions{}, TAutoSync::asNever)
      .Field(u"FEname", &TEmp::FEname)
      .Attr<ColumnAttribute>(u"ENAME"_S, 10, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FDeptno", &TEmp::FDeptno)
      .Attr<ColumnAttribute>(u"DEPTNO", TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FDept", &TEmp::FDept)
      .Attr<ColumnAttribute>(TColumnAttributeOptions{})
      .Field(u"FProjs", &TEmp::FProjs)
      .Attr<ColumnAttribute>(TColumnAttributeOptions{})
      .Attr<CollectionAttribute>(u"TProj"_S, u"FEmps"_S)
      .Attr<LinkClassAttribute>(u"TEmpProj"_S, u"FEmp"_S, u"FEmpno"_S, u"FProjno"_S);
  Sys::Rtti::Register<TProj>()
      .Attr<TableAttribute>(u"PROJ")
      .Attr<ModelAttribute>(ObjModel)
      .Attr<KeyAttribute>(u"FProjno")
      .Field(u"FProjno", &TProj::FProjno)
      .Attr<ColumnAttribute>(u"PROJNO", TColumnAttributeOptions{}, TAutoSync::asNever)
      .Field(u"FPname", &TProj::FPname)
      .Attr<ColumnAttribute>(u"PNAME"_S, 20, TColumnAttributeOptions{CanBeNull}, TAutoSync::asNever)
      .Field(u"FEmps", &TProj::FEmps)
      .Attr<ColumnAttribute>(TColumnAttributeOptions{})
      .Attr<CollectionAttribute>(u"TEmp"_S, u"FProjs"_S)
      .Attr<LinkClassAttribute>(u"TEmpProj"_S, u"FProj"_S, u"FProjno"_S, u"FEmpno"_S);
  Sys::Rtti::Register<TEmpProj>()
      .Attr<TableAttribute>(u"EMPPROJ")
      .Attr<ModelAttribute>(ObjModel)
      .Attr<KeyAttribute>(u"FEmpno, FProjno")
      .Field(u"FEmpno", &TEmpProj::FEmpno)
      .Attr<ColumnAttribute>(u"EMPNO", TColumnAttributeOptions{}, TAutoSync::asNever)
      .Field(u"FProjno", &TEmpProj::FProjno)
      .Attr<ColumnAttribute>(u"PROJNO", TColumnAttributeOptions{}, TAutoSync::asNever)
      .Field(u"FEmp", &TEmpProj::FEmp)
      .Field(u"FProj", &TEmpProj::FProj);
  // The employee's reference is the other side of the department's
  // collection: declared there.
}

// The object context of the tests: the classes' meta types come from the
// test's own manager instead of the process-wide one.
class TTestObjectContext : public TCustomObjectContext {
  SYS_CLASS(TTestObjectContext, TCustomObjectContext)
 public:
  using inherited::inherited;
  TTestObjectContext(TMetaModel* AModel, TEntityConnection* AConnection, TCustomMetaEntityManager* AManager)
      : TCustomObjectContext(AModel, AConnection), FManager(AManager) {}

  TMetaType* GetClassMetaType(Sys::TClass EntityClass) override {
    TMetaEntity* entity = FManager->GetMetaEntity(EntityClass);
    return entity ? entity->MetaType() : nullptr;
  }
  void KeyToEntity(TPrimaryKey* Key, Sys::TObject* Entity) override {
    TObjectLoader::KeyToEntity(Key, FManager->GetMetaEntity(Entity->ClassType()), Entity);
  }

  template <class T>
  T* Get(const Sys::Variant& Key) {
    return static_cast<T*>(TDataContext::GetEntity(GetClassMetaType(T::StaticClass()), Key));
  }
  template <class T>
  T* New(const Sys::Variant& Key) {
    return static_cast<T*>(TDataContext::CreateAttachedEntity(GetClassMetaType(T::StaticClass()), Key));
  }
  TEntityState State(Sys::TObject* Entity) { return ToCachedItem(Entity)->EntityState(); }

 private:
  TCustomMetaEntityManager* FManager = nullptr;
};

// Plain classes registered as an application registers them at start-up:
// the process-wide meta-entity managers are rebuilt over the classes that
// Register registers (in the scope of this object), and over the test
// units' own registrations again at the end. Model is the model of that
// name the managers built.
class TProcessPlainClasses {
 public:
  TProcessPlainClasses(const std::function<void()>& Register, const String& ModelName) {
    FinalizeMetaEntityUnit();
    Register();
    InitMetaEntityUnit();
    Model = GetMetaModelList()->Get(ModelName);
  }
  ~TProcessPlainClasses() {
    FinalizeMetaEntityUnit();
    Sys::Free(Model);
  }
  TProcessPlainClasses(const TProcessPlainClasses&) = delete;
  TProcessPlainClasses& operator=(const TProcessPlainClasses&) = delete;

  TMetaModel* Model = nullptr;

 private:
  struct TRestore {
    ~TRestore() { InitMetaEntityUnit(); }
  } FRestore;
  Sys::Rtti::TRegistrationScope FScope;
};

// The four tables on the road's database, with departments 10, 20 and 30,
// employees 7369 (of 20), 7499 and 7521 (of 30), projects 1 and 2, and
// employee 7499 on project 1.
inline void CreateTables(CompilerTestSupport::TServerConnection& Server) {
  const auto q = [&](const char16_t* Name) { return Server.Q(Name); };
  const auto run = [&](const String& SQL) { Server.Conn->ExecuteSQL(SQL, nullptr); };
  run(u"create table " + q(u"DEPT") + u" (" + q(u"DEPTNO") + u" integer primary key, " + q(u"DNAME") +
      u" varchar(14), " + q(u"LOC") + u" varchar(13))");
  run(u"create table " + q(u"EMP") + u" (" + q(u"EMPNO") + u" integer primary key, " + q(u"ENAME") +
      u" varchar(10), " + q(u"DEPTNO") + u" integer)");
  run(u"create table " + q(u"PROJ") + u" (" + q(u"PROJNO") + u" integer primary key, " + q(u"PNAME") +
      u" varchar(20))");
  run(u"create table " + q(u"EMPPROJ") + u" (" + q(u"EMPNO") + u" integer not null, " + q(u"PROJNO") +
      u" integer not null, primary key (" + q(u"EMPNO") + u", " + q(u"PROJNO") + u"))");
  for (const char16_t* row : {u"10, 'ACCOUNTING', 'NEW YORK'", u"20, 'RESEARCH', 'DALLAS'", u"30, 'SALES', 'CHICAGO'"})
    run(u"insert into " + q(u"DEPT") + u" values (" + row + u")");
  for (const char16_t* row : {u"7369, 'SMITH', 20", u"7499, 'ALLEN', 30", u"7521, 'WARD', 30"})
    run(u"insert into " + q(u"EMP") + u" values (" + row + u")");
  for (const char16_t* row : {u"1, 'ALPHA'", u"2, 'BETA'"}) run(u"insert into " + q(u"PROJ") + u" values (" + row + u")");
  run(u"insert into " + q(u"EMPPROJ") + u" values (7499, 1)");
}

}  // namespace ObjectContextSupport
