// The demonstration model "Demo" built in code: the tables DEPT and EMP,
// the meta types Dept and Emp with their attributes, key generators and
// keys, and the one-to-many association from a department to its
// employees. The application's start-up makes the one instance,
// GlobalDemoModel, and its shut-down frees it (Demo.Units).
//
// The member tables below (DeptMembers, EmpMembers) are the model's
// attribute names in creation order. The other two mapping styles and the
// typed expressions look members up by these names; the code-mapped
// classes and expressions take them from the typed fields instead.
#pragma once

#include <cstdint>

#include "Ferrin.MetaData.h"

namespace Demo {

class TDemoModel;

// The members of Dept and Emp, in the order the model creates them.
enum class TDeptMember : uint8_t { Deptno, Dname, Loc };
enum class TEmpMember : uint8_t { Empno, Ename, Job, Mgr, Hiredate, Sal, Comm, Deptno };
inline constexpr const char16_t* DeptMembers[] = {u"Deptno", u"Dname", u"Loc"};
inline constexpr const char16_t* EmpMembers[] = {u"Empno", u"Ename", u"Job", u"Mgr",
                                                 u"Hiredate", u"Sal", u"Comm", u"Deptno"};
inline const char16_t* MemberName(TDeptMember M) noexcept { return DeptMembers[static_cast<int>(M)]; }
inline const char16_t* MemberName(TEmpMember M) noexcept { return EmpMembers[static_cast<int>(M)]; }
// The names of the link members and of the model's meta types.
inline constexpr const char16_t* EmpsMember = u"Emps";
inline constexpr const char16_t* DeptMember = u"Dept";
inline constexpr const char16_t* DeptTypeName = u"Dept";
inline constexpr const char16_t* EmpTypeName = u"Emp";

// The model made at start-up; nil before and after.
extern TDemoModel* GlobalDemoModel;

// The table DEPT with the columns DEPTNO, DNAME, LOC (names only).
class TDeptTable : public Ferrin::TMetaTable {
  SYS_CLASS(TDeptTable, Ferrin::TMetaTable)
 public:
  explicit TDeptTable(Ferrin::TMetaModel* AModel) : TDeptTable(AModel, u"DEPT") {}
  // Through the tables' class reference: DEPT's columns under another name.
  TDeptTable(Ferrin::TMetaModel* AModel, const Sys::String& AName);
};

// The table EMP with the columns EMPNO, ENAME, JOB, MGR, HIREDATE, SAL,
// COMM, DEPTNO (names only).
class TEmpTable : public Ferrin::TMetaTable {
  SYS_CLASS(TEmpTable, Ferrin::TMetaTable)
 public:
  explicit TEmpTable(Ferrin::TMetaModel* AModel) : TEmpTable(AModel, u"EMP") {}
  TEmpTable(Ferrin::TMetaModel* AModel, const Sys::String& AName);
};

// Dept over DEPT, entity class Demo::Classes::TDept: Deptno (the key, with
// a table generator that fires on create), Dname, Loc, and the collection
// Emps.
class TDeptMetaType : public Ferrin::TMappedMetaType {
  SYS_CLASS(TDeptMetaType, Ferrin::TMappedMetaType)
  friend class TDemoModel;

 public:
  explicit TDeptMetaType(TDemoModel* AModel);

  Ferrin::TMappedAttribute* Deptno() const noexcept { return FDeptno; }
  Ferrin::TMappedAttribute* Dname() const noexcept { return FDname; }
  Ferrin::TMappedAttribute* Loc() const noexcept { return FLoc; }
  Ferrin::TMetaCollection* Emps() const noexcept { return FEmps; }
  // The attribute of a member, from the fields above.
  Ferrin::TMappedAttribute* Attribute(TDeptMember Member) const noexcept;

 protected:
  void CreateMetaAttributes() override;
  void CreateMetaKey() override;

 private:
  Ferrin::TMappedAttribute* FDeptno = nullptr;
  Ferrin::TMappedAttribute* FDname = nullptr;
  Ferrin::TMappedAttribute* FLoc = nullptr;
  Ferrin::TMetaCollection* FEmps = nullptr;
};

// Emp over EMP, entity class Demo::Classes::TEmp: Empno (the key, with a
// table generator that fires on create), Ename, Job, Mgr, Hiredate, Sal,
// Comm, Deptno, and the reference Dept.
class TEmpMetaType : public Ferrin::TMappedMetaType {
  SYS_CLASS(TEmpMetaType, Ferrin::TMappedMetaType)
  friend class TDemoModel;

 public:
  explicit TEmpMetaType(TDemoModel* AModel);

  Ferrin::TMappedAttribute* Empno() const noexcept { return FEmpno; }
  Ferrin::TMappedAttribute* Ename() const noexcept { return FEname; }
  Ferrin::TMappedAttribute* Job() const noexcept { return FJob; }
  Ferrin::TMappedAttribute* Mgr() const noexcept { return FMgr; }
  Ferrin::TMappedAttribute* Hiredate() const noexcept { return FHiredate; }
  Ferrin::TMappedAttribute* Sal() const noexcept { return FSal; }
  Ferrin::TMappedAttribute* Comm() const noexcept { return FComm; }
  Ferrin::TMappedAttribute* Deptno() const noexcept { return FDeptno; }
  Ferrin::TMetaReference* Dept() const noexcept { return FDept; }
  Ferrin::TMappedAttribute* Attribute(TEmpMember Member) const noexcept;

 protected:
  void CreateMetaAttributes() override;
  void CreateMetaKey() override;

 private:
  Ferrin::TMappedAttribute* FEmpno = nullptr;
  Ferrin::TMappedAttribute* FEname = nullptr;
  Ferrin::TMappedAttribute* FJob = nullptr;
  Ferrin::TMappedAttribute* FMgr = nullptr;
  Ferrin::TMappedAttribute* FHiredate = nullptr;
  Ferrin::TMappedAttribute* FSal = nullptr;
  Ferrin::TMappedAttribute* FComm = nullptr;
  Ferrin::TMappedAttribute* FDeptno = nullptr;
  Ferrin::TMetaReference* FDept = nullptr;
};

// "Emp.Dept" (Dept over Deptno) to "Dept.Emps" (Emp over Deptno), saves
// and deletes cascading.
class TDeptEmpsAssociation : public Ferrin::TMetaAssociationOneToMany {
  SYS_CLASS(TDeptEmpsAssociation, Ferrin::TMetaAssociationOneToMany)
 public:
  explicit TDeptEmpsAssociation(TDemoModel* AModel);
};

// The model: its own lists own the tables, types and association; the
// fields are the owner's typed references to them.
class TDemoModel : public Ferrin::TMetaModel {
  SYS_CLASS(TDemoModel, Ferrin::TMetaModel)
 public:
  explicit TDemoModel(const Sys::String& AName);

  TDeptMetaType* Dept() const noexcept { return FDept; }
  TEmpMetaType* Emp() const noexcept { return FEmp; }
  TDeptTable* DBDept() const noexcept { return FDBDept; }
  TEmpTable* DBEmp() const noexcept { return FDBEmp; }

 private:
  TDeptTable* FDBDept;
  TEmpTable* FDBEmp;
  TDeptMetaType* FDept;
  TEmpMetaType* FEmp;
};

// The start-up and shut-down of the unit: the model "Demo" in
// GlobalDemoModel.
void InitDemoMetaDataUnit();
void FinalizeDemoMetaDataUnit() noexcept;

}  // namespace Demo
