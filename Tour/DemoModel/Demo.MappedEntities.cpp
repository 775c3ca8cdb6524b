// The shared fields, accessors and bindings of the mapped department and
// employee classes.
#include "Demo.MappedEntities.h"

#include "Sys.Exceptions.h"

namespace Demo {

using namespace Ferrin;
using Sys::String;

namespace {
// A typed setter's body: the pre-change step with its length check, then
// the value and the post-change step.
template <class T>
void Store(TMappedEntity* Entity, TMetaAttribute* Attribute, T& Field, const T& Value) {
  // T is deduced from both the field and the value, so the two must have exactly the same type.
  // When this step answers false, the field keeps its old value and the post-change step does not
  // run.
  if (Entity->BeginSetAttribute(Attribute, &Value)) {
    Field = Value;
    // Runs after the assignment, so the post-change step finds the new value already in the field.
    Entity->EndSetAttribute(Attribute);
  }
}
}  // namespace

// ------------------------------------------------------------ TDeptEntity

int32_t TDeptEntity::GetDeptno() { return FDeptno; }
// The key takes the same path as the other members; nothing in this setter treats it specially.
void TDeptEntity::SetDeptno(int32_t Value) { Store(this, MemberAttribute(TDeptMember::Deptno), FDeptno, Value); }
String TDeptEntity::GetDname() { return FDname; }
void TDeptEntity::SetDname(const String& Value) { Store(this, MemberAttribute(TDeptMember::Dname), FDname, Value); }
String TDeptEntity::GetLoc() { return FLoc; }
void TDeptEntity::SetLoc(const String& Value) { Store(this, MemberAttribute(TDeptMember::Loc), FLoc, Value); }

// Each field is paired here with the same meta attribute that its setter passes to Store. A new
// member needs both, and the two must name the same enum value.
void TDeptEntity::BindMembers() {
  BindAttributeStorage(&FDeptno, MemberAttribute(TDeptMember::Deptno));
  BindAttributeStorage(&FDname, MemberAttribute(TDeptMember::Dname));
  BindAttributeStorage(&FLoc, MemberAttribute(TDeptMember::Loc));
  // The hook supplies the collection class, so this shared code can set up Emps without knowing
  // the employee class of the mapping style.
  Collections()->InitCollectionData(FEmps, EmpsCollection(), EmpsClass());
}

// ------------------------------------------------------------- TEmpEntity

int32_t TEmpEntity::GetEmpno() { return FEmpno; }
void TEmpEntity::SetEmpno(int32_t Value) { Store(this, MemberAttribute(TEmpMember::Empno), FEmpno, Value); }
String TEmpEntity::GetEname() { return FEname; }
void TEmpEntity::SetEname(const String& Value) { Store(this, MemberAttribute(TEmpMember::Ename), FEname, Value); }
String TEmpEntity::GetJob() { return FJob; }
void TEmpEntity::SetJob(const String& Value) { Store(this, MemberAttribute(TEmpMember::Job), FJob, Value); }
IntegerNullable TEmpEntity::GetMgr() { return FMgr; }
void TEmpEntity::SetMgr(const IntegerNullable& Value) { Store(this, MemberAttribute(TEmpMember::Mgr), FMgr, Value); }
TDateTimeNullable TEmpEntity::GetHiredate() { return FHiredate; }
void TEmpEntity::SetHiredate(const TDateTimeNullable& Value) {
  Store(this, MemberAttribute(TEmpMember::Hiredate), FHiredate, Value);
}
DoubleNullable TEmpEntity::GetSal() { return FSal; }
void TEmpEntity::SetSal(const DoubleNullable& Value) { Store(this, MemberAttribute(TEmpMember::Sal), FSal, Value); }
DoubleNullable TEmpEntity::GetComm() { return FComm; }
void TEmpEntity::SetComm(const DoubleNullable& Value) { Store(this, MemberAttribute(TEmpMember::Comm), FComm, Value); }
IntegerNullable TEmpEntity::GetDeptno() { return FDeptno; }
// Assigns the foreign key value only; FDept is a separate link record that this body does not
// touch itself.
void TEmpEntity::SetDeptno(const IntegerNullable& Value) {
  Store(this, MemberAttribute(TEmpMember::Deptno), FDeptno, Value);
}

void TEmpEntity::BindMembers() {
  BindAttributeStorage(&FEmpno, MemberAttribute(TEmpMember::Empno));
  BindAttributeStorage(&FEname, MemberAttribute(TEmpMember::Ename));
  BindAttributeStorage(&FJob, MemberAttribute(TEmpMember::Job));
  BindAttributeStorage(&FMgr, MemberAttribute(TEmpMember::Mgr));
  BindAttributeStorage(&FHiredate, MemberAttribute(TEmpMember::Hiredate));
  BindAttributeStorage(&FSal, MemberAttribute(TEmpMember::Sal));
  BindAttributeStorage(&FComm, MemberAttribute(TEmpMember::Comm));
  BindAttributeStorage(&FDeptno, MemberAttribute(TEmpMember::Deptno));
  // The link is set up from a meta reference, not a meta attribute, while the key value behind it,
  // FDeptno, is bound above like an ordinary field.
  References()->InitReferenceData(FDept, DeptReference());
}

// DeptAs calls this only for a department that is present but of another class; a null reference
// passes its test and comes back as null. It must not return, since the static_cast that follows
// relies on the class having been checked.
void TEmpEntity::RaiseDeptCast() { Sys::RaiseInvalidCast(); }

}  // namespace Demo
