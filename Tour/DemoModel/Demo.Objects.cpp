// The plain department and employee: their accessors and registration.
#include "Demo.Objects.h"

#include "Demo.Mapping.h"
#include "Ferrin.Utils.TypeMap.h"

namespace Demo::Objects {

using namespace Ferrin;
using Sys::String;

// Keeps the data of departments and employees in plain fields that the accessors read and write.
// An employee holds its department twice, as the nullable number in FDeptno and as the FDept
// record; SetDeptno and SetDept each change one side and call FieldChanged on the record, with
// true after the number and false after the reference. RegisterObjects enters both classes under
// one model name.
int32_t TDept::GetDeptno() { return FDeptno; }
void TDept::SetDeptno(int32_t Value) { FDeptno = Value; }
String TDept::GetDname() { return FDname; }
void TDept::SetDname(const String& Value) { FDname = Value; }
String TDept::GetLoc() { return FLoc; }
void TDept::SetLoc(const String& Value) { FLoc = Value; }

TDept* TEmp::Dept() { return FDept.GetValue(); }

void TEmp::SetDept(TDept* Value) {
  if (Dept() == Value) return;
  FDept.SetValue(Value);
  // Reported after SetValue, so the record already holds the new department.
  FDept.FieldChanged(false);
}

int32_t TEmp::GetEmpno() { return FEmpno; }
void TEmp::SetEmpno(int32_t Value) { FEmpno = Value; }
String TEmp::GetEname() { return FEname; }
void TEmp::SetEname(const String& Value) { FEname = Value; }
String TEmp::GetJob() { return FJob; }
void TEmp::SetJob(const String& Value) { FJob = Value; }
IntegerNullable TEmp::GetMgr() { return FMgr; }
void TEmp::SetMgr(const IntegerNullable& Value) { FMgr = Value; }
TDateTimeNullable TEmp::GetHiredate() { return FHiredate; }
void TEmp::SetHiredate(const TDateTimeNullable& Value) { FHiredate = Value; }
DoubleNullable TEmp::GetSal() { return FSal; }
void TEmp::SetSal(const DoubleNullable& Value) { FSal = Value; }
DoubleNullable TEmp::GetComm() { return FComm; }
void TEmp::SetComm(const DoubleNullable& Value) { FComm = Value; }
IntegerNullable TEmp::GetDeptno() { return FDeptno; }

// No comparison comes first, unlike SetDept: storing 20 over 20 still reports a change.
void TEmp::SetDeptno(const IntegerNullable& Value) {
  FDeptno = Value;
  FDept.FieldChanged(true);
}

void RegisterObjects() {
  TDemoMapping<TDept, TEmp>::Register(u"DemoObject");
  ReferenceClass(TDept::StaticClass());
  ReferenceClass(TEmp::StaticClass());
}

}  // namespace Demo::Objects
