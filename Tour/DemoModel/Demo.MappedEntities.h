// What the code-mapped (Demo.Classes) and the attribute-mapped
// (Demo.AttributeClasses) department and employee classes share: their
// fields, which are the storages of the meta attributes, the virtual
// accessors of the values, and the binding of fields and link records.
// The two styles differ only in where a member's meta data comes from (the
// typed fields of GlobalDemoModel, or a lookup by name in the entity's own
// meta type on every call), which each class answers through the hooks
// below, and in their typed Dept and Emps members.
//
// A setter passes the meta attribute and the new value to
// BeginSetAttribute (the length check refuses a text longer than the
// attribute's length, "Value is too long", and leaves the field as it was);
// only then does it store the value and call EndSetAttribute.
#pragma once

#include <cstdint>

#include "Demo.MetaData.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.NullableTypes.h"

namespace Demo {

template <class TDeptClass, class TEmpClass>
struct TDemoMapping;

class TDeptEntity : public Ferrin::TMappedEntity {
  SYS_CLASS(TDeptEntity, Ferrin::TMappedEntity)
  template <class, class>
  friend struct TDemoMapping;

 public:
  using inherited::inherited;

  int32_t Deptno() { return GetDeptno(); }
  Sys::String Dname() { return GetDname(); }
  Sys::String Loc() { return GetLoc(); }

  virtual int32_t GetDeptno();
  virtual void SetDeptno(int32_t Value);
  virtual Sys::String GetDname();
  virtual void SetDname(const Sys::String& Value);
  virtual Sys::String GetLoc();
  virtual void SetLoc(const Sys::String& Value);

 protected:
  virtual Ferrin::TMetaAttribute* MemberAttribute(TDeptMember Member) = 0;
  virtual Ferrin::TMetaCollection* EmpsCollection() = 0;
  // The collection class of Emps: TMappedCollection of the style's TEmp.
  virtual const Ferrin::TMappedCollectionMeta* EmpsClass() = 0;
  void BindMembers() override;

  int32_t FDeptno = 0;
  Sys::String FDname;
  Sys::String FLoc;
  Ferrin::TCollectionData FEmps;
};

class TEmpEntity : public Ferrin::TMappedEntity {
  SYS_CLASS(TEmpEntity, Ferrin::TMappedEntity)
  template <class, class>
  friend struct TDemoMapping;

 public:
  using inherited::inherited;

  int32_t Empno() { return GetEmpno(); }
  Sys::String Ename() { return GetEname(); }
  Sys::String Job() { return GetJob(); }
  Ferrin::IntegerNullable Mgr() { return GetMgr(); }
  Ferrin::TDateTimeNullable Hiredate() { return GetHiredate(); }
  Ferrin::DoubleNullable Sal() { return GetSal(); }
  Ferrin::DoubleNullable Comm() { return GetComm(); }
  Ferrin::IntegerNullable Deptno() { return GetDeptno(); }

  virtual int32_t GetEmpno();
  virtual void SetEmpno(int32_t Value);
  virtual Sys::String GetEname();
  virtual void SetEname(const Sys::String& Value);
  virtual Sys::String GetJob();
  virtual void SetJob(const Sys::String& Value);
  virtual Ferrin::IntegerNullable GetMgr();
  virtual void SetMgr(const Ferrin::IntegerNullable& Value);
  virtual Ferrin::TDateTimeNullable GetHiredate();
  virtual void SetHiredate(const Ferrin::TDateTimeNullable& Value);
  virtual Ferrin::DoubleNullable GetSal();
  virtual void SetSal(const Ferrin::DoubleNullable& Value);
  virtual Ferrin::DoubleNullable GetComm();
  virtual void SetComm(const Ferrin::DoubleNullable& Value);
  virtual Ferrin::IntegerNullable GetDeptno();
  virtual void SetDeptno(const Ferrin::IntegerNullable& Value);

 protected:
  virtual Ferrin::TMetaAttribute* MemberAttribute(TEmpMember Member) = 0;
  virtual Ferrin::TMetaReference* DeptReference() = 0;
  void BindMembers() override;
  // The referenced department as TDeptClass; the platform's invalid-cast
  // error when it is of another class.
  template <class TDeptClass>
  TDeptClass* DeptAs() {
    Ferrin::TMappedEntity* value = FDept.GetValue();
    if (value && !dynamic_cast<TDeptClass*>(value)) RaiseDeptCast();
    return static_cast<TDeptClass*>(value);
  }

  int32_t FEmpno = 0;
  Sys::String FEname;
  Sys::String FJob;
  Ferrin::IntegerNullable FMgr;
  Ferrin::TDateTimeNullable FHiredate;
  Ferrin::DoubleNullable FSal;
  Ferrin::DoubleNullable FComm;
  Ferrin::IntegerNullable FDeptno;
  Ferrin::TReferenceData FDept;

 private:
  [[noreturn]] static void RaiseDeptCast();
};

}  // namespace Demo
