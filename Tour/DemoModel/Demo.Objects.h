// The attribute-mapped plain objects of the model "DemoObject": TDept and
// TEmp derive from the platform's base object, hold their references and
// collections in the object context's member records, and carry the same
// mapping attributes as the attribute-mapped entities (Demo.Mapping).
//
// Setters only store, except for the employee's link: setting Deptno tells
// the Dept record that its foreign key changed (it follows to the
// department of the new number), and setting Dept to another department
// points the record at it and marks the employee changed.
#pragma once

#include <cstdint>

#include "Ferrin.NullableTypes.h"
#include "Ferrin.ObjectContext.Members.h"

namespace Demo {
template <class TDeptClass, class TEmpClass>
struct TDemoMapping;
}

namespace Demo::Objects {

class TEmp;

class TDept : public Sys::TObject {
  SYS_CLASS_FACTORY(TDept, Sys::TObject)
  template <class, class>
  friend struct Demo::TDemoMapping;

 public:
  int32_t Deptno() { return GetDeptno(); }
  Sys::String Dname() { return GetDname(); }
  Sys::String Loc() { return GetLoc(); }
  // The field itself: loads its members on first use.
  Ferrin::Collection<TEmp>& Emps() noexcept { return FEmps; }

  virtual int32_t GetDeptno();
  virtual void SetDeptno(int32_t Value);
  virtual Sys::String GetDname();
  virtual void SetDname(const Sys::String& Value);
  virtual Sys::String GetLoc();
  virtual void SetLoc(const Sys::String& Value);

 private:
  int32_t FDeptno = 0;
  Sys::String FDname;
  Sys::String FLoc;
  Ferrin::Collection<TEmp> FEmps;
};

class TEmp : public Sys::TObject {
  SYS_CLASS_FACTORY(TEmp, Sys::TObject)
  template <class, class>
  friend struct Demo::TDemoMapping;

 public:
  int32_t Empno() { return GetEmpno(); }
  Sys::String Ename() { return GetEname(); }
  Sys::String Job() { return GetJob(); }
  Ferrin::IntegerNullable Mgr() { return GetMgr(); }
  Ferrin::TDateTimeNullable Hiredate() { return GetHiredate(); }
  Ferrin::DoubleNullable Sal() { return GetSal(); }
  Ferrin::DoubleNullable Comm() { return GetComm(); }
  Ferrin::IntegerNullable Deptno() { return GetDeptno(); }
  // The referenced department, loaded once.
  TDept* Dept();
  // Nothing happens when Value is the current department.
  void SetDept(TDept* Value);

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
  // Stores the value, then the Dept record hears of the changed key.
  virtual void SetDeptno(const Ferrin::IntegerNullable& Value);

 private:
  int32_t FEmpno = 0;
  Sys::String FEname;
  Sys::String FJob;
  Ferrin::IntegerNullable FMgr;
  Ferrin::TDateTimeNullable FHiredate;
  Ferrin::DoubleNullable FSal;
  Ferrin::DoubleNullable FComm;
  Ferrin::IntegerNullable FDeptno;
  Ferrin::Reference<TDept> FDept;
};

// Registers both classes with their mapping attributes (application
// start-up, before the meta-entity scan).
void RegisterObjects();

}  // namespace Demo::Objects
