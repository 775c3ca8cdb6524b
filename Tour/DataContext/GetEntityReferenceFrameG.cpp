// "Get Entity By Reference" through generics: the department of the first
// employee, read through its Dept reference, from the generic operations of
// the code-mapped context.
#include "GetEntityReferenceFrameG.h"

#include "Demo.Context.h"
#include "Sys.Variants.h"
#include "variant_GetEntityReferenceFrameG.h"

namespace Demo {

TGetEntityReferenceFrameG::TGetEntityReferenceFrameG(Sys::TComponent* AOwner) : TGetEntityReferenceFrame(AOwner) {
  Ui::GetEntityReferenceFrameGVariant().setupVariant(this);
}

void TGetEntityReferenceFrameG::btGetEntityByReferenceClick(QObject* Sender) {
  TEmp* emp = DemoContext()->GetEntities<TEmp>()->First();
  ShowEntity(emp->Dept(), Form.mmResult);

  inherited::btGetEntityByReferenceClick(Sender);
}

void TGetEntityReferenceFrameG::btGetProperiesByReferenceClick(QObject* Sender) {
  TEmp* emp = DemoContext()->GetEntities<TEmp>()->First();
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
