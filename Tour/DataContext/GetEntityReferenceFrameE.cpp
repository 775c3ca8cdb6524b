// "Get Entity By Reference" with attribute-mapped entities: the department
// of the first employee, read through its Dept reference, from the
// non-generic operations of the attribute-mapped entity context.
#include "GetEntityReferenceFrameE.h"

#include "Demo.AttributeContext.h"
#include "Sys.Variants.h"
#include "variant_GetEntityReferenceFrameE.h"

namespace Demo {

TGetEntityReferenceFrameE::TGetEntityReferenceFrameE(Sys::TComponent* AOwner) : TGetEntityReferenceFrame(AOwner) {
  Ui::GetEntityReferenceFrameEVariant().setupVariant(this);
}

void TGetEntityReferenceFrameE::btGetEntityByReferenceClick(QObject* Sender) {
  TEmp* emp = As<TEmp>(EntityContext()->GetEntities(TEmp::StaticClass())->First());
  ShowEntity(emp->Dept(), Form.mmResult);

  inherited::btGetEntityByReferenceClick(Sender);
}

void TGetEntityReferenceFrameE::btGetProperiesByReferenceClick(QObject* Sender) {
  TEmp* emp = As<TEmp>(EntityContext()->GetEntities(TEmp::StaticClass())->First());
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
