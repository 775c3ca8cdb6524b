// "Get Entities By Collection" with attribute-mapped entities: the employees
// of the first department, read through its Emps collection, from the
// generic operations of the attribute-mapped entity context.
#include "GetEntityCollectionFrameE.h"

#include "Demo.AttributeContext.h"
#include "Sys.Variants.h"
#include "variant_GetEntityCollectionFrameE.h"

namespace Demo {

TGetEntityCollectionFrameE::TGetEntityCollectionFrameE(Sys::TComponent* AOwner) : TGetEntityCollectionFrame(AOwner) {
  Ui::GetEntityCollectionFrameEVariant().setupVariant(this);
}

void TGetEntityCollectionFrameE::btGetEntitiesByCollectionClick(QObject* Sender) {
  TDept* dept = EntityContext()->GetEntities<TDept>()->First();
  for (int i = 0; i < dept->Emps()->Count(); ++i) ShowEntity(dept->Emps()->GetItem(i), Form.mmResult);

  inherited::btGetEntitiesByCollectionClick(Sender);
}

void TGetEntityCollectionFrameE::btGetProperiesByCollectionClick(QObject* Sender) {
  TDept* dept = EntityContext()->GetEntities<TDept>()->First();
  Sys::TStrings* lines = Form.mmResult->Lines();
  for (int i = 0; i < dept->Emps()->Count(); ++i) {
    TEmp* emp = dept->Emps()->GetItem(i);
    lines->Add(u"---");
    lines->Add(u"Dept No = " + Sys::VarToStr(Sys::Variant(dept->Deptno())));
    lines->Add(u"Dept Name: " + Sys::VarToStr(Sys::Variant(dept->Dname())));
    lines->Add(u"Emp No = " + Sys::VarToStr(Sys::Variant(emp->Empno())));
    lines->Add(u"Emp Name: " + Sys::VarToStr(Sys::Variant(emp->Ename())));
    lines->Add(u"---");
  }

  inherited::btGetProperiesByCollectionClick(Sender);
}

}  // namespace Demo
