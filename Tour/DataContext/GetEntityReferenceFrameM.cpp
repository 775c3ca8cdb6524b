// "Get Entity By Reference" with code-mapped entities: the department of the
// first employee, read through its Dept reference, from the non-generic
// operations of the code-mapped context.
#include "GetEntityReferenceFrameM.h"

#include "Demo.Context.h"
#include "Sys.Variants.h"
#include "variant_GetEntityReferenceFrameM.h"

namespace Demo {

TGetEntityReferenceFrameM::TGetEntityReferenceFrameM(Sys::TComponent* AOwner) : TGetEntityReferenceFrame(AOwner) {
  Ui::GetEntityReferenceFrameMVariant().setupVariant(this);
}

void TGetEntityReferenceFrameM::btGetEntityByReferenceClick(QObject* Sender) {
  TEmp* emp = As<TEmp>(DemoContext()->GetEntities(TEmp::StaticClass())->First());
  ShowEntity(emp->Dept(), Form.mmResult);

  inherited::btGetEntityByReferenceClick(Sender);
}

void TGetEntityReferenceFrameM::btGetProperiesByReferenceClick(QObject* Sender) {
  TEmp* emp = As<TEmp>(DemoContext()->GetEntities(TEmp::StaticClass())->First());
  Sys::TStrings* lines = Form.mmResult->Lines();
  lines->Add(u"---");
  lines->Add(u"Emp No = " + Sys::VarToStr(Sys::Variant(emp->Empno())));
  lines->Add(u"Emp Name: " + Sys::VarToStr(Sys::Variant(emp->Ename())));
  TDept* dept = CheckDepartment(emp->Dept(), emp->Empno());
  lines->Add(u"Dept No = " + Sys::VarToStr(Sys::Variant(dept->Deptno())));
  lines->Add(u"Dept Name: " + Sys::VarToStr(Sys::Variant(dept->Dname())));
  lines->Add(u"---");

  inherited::btGetProperiesByReferenceClick(Sender);
}

}  // namespace Demo
