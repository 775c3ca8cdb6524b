// The demonstration's departments and employees as the integration suite
// maps them: a model built in code (tables DEPT and EMP, table key
// generators that fire on create, one-to-many from a department to its
// employees that cascades saves and deletes) with code-mapped entity
// classes whose own fields hold the values.
#pragma once

#include <vector>

#include "Ferrin.EntityContext.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.NullableTypes.h"
#include "Sys.DateUtils.h"

namespace RoadModel {

using namespace Ferrin;
using Sys::String;

// One entry feeds both sides of the mapping: MakeTable takes the column and type,
// CreateMetaAttributes takes everything. Length stays NotGiven for types without one, as for the
// numbers and dates below.
struct TField {
  String Name;
  String Column;
  DataTypeCode Type;
  bool Null;
  int32_t Length = NotGiven;
};

// A code-mapped type over Fields; the first is the key, with a table
// generator firing on create.
class TCodeType : public TMappedMetaType {
  SYS_CLASS(TCodeType, TMappedMetaType)
 public:
  // The base is initialized before FFields, so MakeTable reads the argument before it is moved
  // from. The overrides below need FFields, which does not exist while the base constructor runs.
  TCodeType(TMetaModel* M, const String& Table, const String& Name, Sys::TClass EntityClass,
            std::vector<TField> Fields)
      : TMappedMetaType(M, MakeTable(M, Table, Fields), Name, EntityClass), FFields(std::move(Fields)) {}
  // Looks up by attribute name, such as "Deptno", not by the column name "DEPTNO".
  TMetaAttribute* A(const String& Name) const { return MetaAttributes()->Get(Name); }

 protected:
  void CreateMetaAttributes() override {
    // Each attribute is made with this type as its parent and found again through
    // MetaAttributes(). A nullable Int such as Mgr gets a nullable record, while a nullable text
    // such as Ename stays a plain String.
    for (const TField& f : FFields)
      Sys::Make<TMappedAttribute>(this, f.Name, f.Type,
                                  TMetaAttributeArgs{.MappedName = f.Column,
                                                     .CanBeNull = f.Null,
                                                     .Length = f.Length,
                                                     // Nullable numbers and dates live in nullable records.
                                                     .NullableType = f.Null && f.Type != DataTypes::String});
    // Must follow the loop, since Items(0) is the attribute made from the first field. The field
    // list therefore cannot be empty, and its order decides which attribute is the key.
    Sys::Make<TTableMetaKeyGenerator>(Model(), u"", MetaAttributes()->Items(0), TGeneratorFires::gfOnCreate);
  }
  void CreateMetaKey() override { Sys::Make<TMetaKey>(this, u"", ToMetaAttributeArray(MetaAttributes()->Items(0))); }

 private:
  // Static because it runs while the base class is being initialized, before this object's own
  // members exist.
  static TMetaTable* MakeTable(TMetaModel* M, const String& Name, const std::vector<TField>& Fields) {
    TMetaTable* t = Sys::Make<TMetaTable>(M, Name);
    // The column gets only its type and name here; nullability and length are given to the mapped
    // attribute instead.
    for (const TField& f : Fields) Sys::Make<TMetaColumn>(t, f.Type, f.Column);
    return t;
  }
  std::vector<TField> FFields;
};

// TDept names TEmp in its collection type before TEmp is defined. That is also why Emps() is only
// declared in the class and defined further down.
class TEmp;

class TDept : public TMappedEntity {
  SYS_CLASS(TDept, TMappedEntity)
 public:
  using inherited::inherited;
  // The cache makes entities with the parameterless constructor.
  TDept() : TMappedEntity(GetMetaModelList()->GetMetaType(StaticClass())) {}
  int32_t Deptno() const { return FDeptno; }
  // The text must be the attribute's name in the model, the same one BindMembers looks up, and the
  // field must be the one bound to it. The other setters follow the same pattern.
  void SetDeptno(int32_t Value) { SetMember(u"Deptno", FDeptno, Value); }
  const String& Dname() const { return FDname; }
  void SetDname(const String& Value) { SetMember(u"Dname", FDname, Value); }
  const String& Loc() const { return FLoc; }
  void SetLoc(const String& Value) { SetMember(u"Loc", FLoc, Value); }
  TMappedCollection<TEmp>* Emps();

 protected:
  // Ties every attribute to the address of the field that holds its value. A new column needs an
  // entry in TRoadModel's field list, a field here and a line in this method.
  void BindMembers() override {
    TMetaType* t = TEntity::MetaType();
    BindAttributeStorage(&FDeptno, t->MetaAttributes()->Get(u"Deptno"));
    BindAttributeStorage(&FDname, t->MetaAttributes()->Get(u"Dname"));
    BindAttributeStorage(&FLoc, t->MetaAttributes()->Get(u"Loc"));
    // "Emps" is this side of the association that TRoadModel makes under the name "Dept.Emps".
    Collections()->InitCollectionData(FEmps, t->MetaCollections()->Get(u"Emps"), TMappedCollection<TEmp>::StaticMeta());
  }

 private:
  int32_t FDeptno = 0;
  String FDname, FLoc;
  TCollectionData FEmps;
};

class TEmp : public TMappedEntity {
  SYS_CLASS(TEmp, TMappedEntity)
 public:
  using inherited::inherited;
  // The cache makes entities with the parameterless constructor.
  TEmp() : TMappedEntity(GetMetaModelList()->GetMetaType(StaticClass())) {}
  int32_t Empno() const { return FEmpno; }
  void SetEmpno(int32_t Value) { SetMember(u"Empno", FEmpno, Value); }
  const String& Ename() const { return FEname; }
  void SetEname(const String& Value) { SetMember(u"Ename", FEname, Value); }
  const String& Job() const { return FJob; }
  void SetJob(const String& Value) { SetMember(u"Job", FJob, Value); }
  // Only a number: the model has no association for the manager, so no entity can be reached
  // through it.
  IntegerNullable Mgr() const { return FMgr; }
  void SetMgr(const IntegerNullable& Value) { SetMember(u"Mgr", FMgr, Value); }
  TDateTimeNullable Hiredate() const { return FHiredate; }
  void SetHiredate(const TDateTimeNullable& Value) { SetMember(u"Hiredate", FHiredate, Value); }
  DoubleNullable Sal() const { return FSal; }
  void SetSal(const DoubleNullable& Value) { SetMember(u"Sal", FSal, Value); }
  DoubleNullable Comm() const { return FComm; }
  void SetComm(const DoubleNullable& Value) { SetMember(u"Comm", FComm, Value); }
  IntegerNullable Deptno() const { return FDeptno; }
  void SetDeptno(const IntegerNullable& Value) { SetMember(u"Deptno", FDeptno, Value); }
  // The cast is unchecked and relies on the association leading to the Dept type, whose entity
  // class is TDept. An employee without a department gives null.
  TDept* Dept() { return static_cast<TDept*>(FDept.GetValue()); }
  // Goes through the reference record, not SetMember. The foreign key follows: setting department
  // 20 makes Deptno() return 20, and both departments' collections change.
  void SetDept(TDept* Value) { FDept.SetValue(Value); }

 protected:
  void BindMembers() override {
    TMetaType* t = TEntity::MetaType();
    BindAttributeStorage(&FEmpno, t->MetaAttributes()->Get(u"Empno"));
    BindAttributeStorage(&FEname, t->MetaAttributes()->Get(u"Ename"));
    BindAttributeStorage(&FJob, t->MetaAttributes()->Get(u"Job"));
    BindAttributeStorage(&FMgr, t->MetaAttributes()->Get(u"Mgr"));
    BindAttributeStorage(&FHiredate, t->MetaAttributes()->Get(u"Hiredate"));
    BindAttributeStorage(&FSal, t->MetaAttributes()->Get(u"Sal"));
    BindAttributeStorage(&FComm, t->MetaAttributes()->Get(u"Comm"));
    BindAttributeStorage(&FDeptno, t->MetaAttributes()->Get(u"Deptno"));
    // The reference is bound apart from the Deptno attribute above, although both describe the
    // same link: one holds the key value, the other leads to the entity.
    References()->InitReferenceData(FDept, t->MetaReferences()->Get(u"Dept"));
  }

 private:
  int32_t FEmpno = 0;
  String FEname, FJob;
  // The nullable records keep "no value" apart from zero, so a commission of 0 is not the same as
  // none.
  IntegerNullable FMgr;
  TDateTimeNullable FHiredate;
  DoubleNullable FSal, FComm;
  IntegerNullable FDeptno;
  TReferenceData FDept;
};

// Defined here because TEmp is complete only now, and inline because several source files may
// include this header.
inline TMappedCollection<TEmp>* TDept::Emps() { return FEmps.GetCollection<TEmp>(); }

class TRoadModel : public TMetaModel {
  SYS_CLASS(TRoadModel, TMetaModel)
 public:
  explicit TRoadModel(const String& Name) : TMetaModel(Name) {
    constexpr DataTypeCode Int = DataTypes::Integer, Str = DataTypes::String;
    // The key comes first in each list, as TCodeType requires. The numbers 14 and 13 are the text
    // lengths of the two columns.
    Dept = Sys::Make<TCodeType>(this, u"DEPT", u"Dept", TDept::StaticClass(),
                                std::vector<TField>{{u"Deptno", u"DEPTNO", Int, false},
                                                    {u"Dname", u"DNAME", Str, true, 14},
                                                    {u"Loc", u"LOC", Str, true, 13}});
    Emp = Sys::Make<TCodeType>(this, u"EMP", u"Emp", TEmp::StaticClass(),
                               std::vector<TField>{{u"Empno", u"EMPNO", Int, false},
                                                   {u"Ename", u"ENAME", Str, true, 10},
                                                   {u"Job", u"JOB", Str, true, 9},
                                                   {u"Mgr", u"MGR", Int, true},
                                                   {u"Hiredate", u"HIREDATE", DataTypes::DateTime, true},
                                                   {u"Sal", u"SAL", DataTypes::Double, true},
                                                   {u"Comm", u"COMM", DataTypes::Double, true},
                                                   {u"Deptno", u"DEPTNO", Int, true}});
    // Needs both types, so it comes last. Dept's key is the one side and Emp's nullable Deptno the
    // many side; with the cascade, deleting department 30 takes the employees whose Deptno is 30
    // with it.
    Sys::Make<TMetaAssociationOneToMany>(this, u"Emp.Dept", Dept, ToMetaAttributeArray(Dept->A(u"Deptno")),
                                         u"Dept.Emps", Emp, ToMetaAttributeArray(Emp->A(u"Deptno")),
                                         TSaveRule::srCascade, TDeleteRule::drCascade);
  }
  TCodeType *Dept, *Emp;
};

}  // namespace RoadModel
