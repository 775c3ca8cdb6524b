// "Get Entity By Reference" with attribute-mapped plain objects: the
// department of the first employee, read through its Dept reference, from
// the generic operations of the object context.
#include "GetEntityReferenceFrameO.h"

#include "Demo.ObjectContext.h"
#include "Sys.Variants.h"
#include "variant_GetEntityReferenceFrameO.h"

namespace Demo {

TGetEntityReferenceFrameO::TGetEntityReferenceFrameO(Sys::TComponent* AOwner) : TGetEntityReferenceFrame(AOwner) {
  Ui::GetEntityReferenceFrameOVariant().setupVariant(this);
}

void TGetEntityReferenceFrameO::btGetEntityByReferenceClick(QObject* Sender) {
  TEmp* emp = ObjectContext()->GetEntities<TEmp>()->First();
  ShowObject(emp->Dept(), Form.mmResult);

  inherited::btGetEntityByReferenceClick(Sender);
}

void TGetEntityReferenceFrameO::btGetProperiesByReferenceClick(QObject* Sender) {
  TEmp* emp = ObjectContext()->GetEntities<TEmp>()->First();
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
