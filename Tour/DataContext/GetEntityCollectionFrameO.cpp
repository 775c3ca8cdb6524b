// "Get Entities By Collection" with attribute-mapped plain objects: the
// employees of the first department, read through its Emps collection, from
// the generic operations of the object context.
#include "GetEntityCollectionFrameO.h"

#include "Demo.ObjectContext.h"
#include "Sys.Variants.h"
#include "variant_GetEntityCollectionFrameO.h"

namespace Demo {

TGetEntityCollectionFrameO::TGetEntityCollectionFrameO(Sys::TComponent* AOwner) : TGetEntityCollectionFrame(AOwner) {
  Ui::GetEntityCollectionFrameOVariant().setupVariant(this);
}

void TGetEntityCollectionFrameO::btGetEntitiesByCollectionClick(QObject* Sender) {
  TDept* dept = ObjectContext()->GetEntities<TDept>()->First();
  for (int i = 0; i < dept->Emps().Count(); ++i) ShowObject(dept->Emps().GetItem(i), Form.mmResult);

  inherited::btGetEntitiesByCollectionClick(Sender);
}

void TGetEntityCollectionFrameO::btGetProperiesByCollectionClick(QObject* Sender) {
  TDept* dept = ObjectContext()->GetEntities<TDept>()->First();
  Sys::TStrings* lines = Form.mmResult->Lines();
  for (int i = 0; i < dept->Emps().Count(); ++i) {
    TEmp* emp = dept->Emps().GetItem(i);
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
