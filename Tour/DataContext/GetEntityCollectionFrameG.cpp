// "Get Entities By Collection" through generics: the employees of the first
// department, read through its Emps collection, from the generic operations
// of the code-mapped context.
#include "GetEntityCollectionFrameG.h"

#include "Demo.Context.h"
#include "Sys.Variants.h"
#include "variant_GetEntityCollectionFrameG.h"

namespace Demo {

// Takes the first department and walks its Emps collection, printing either whole employees or
// chosen properties into mmResult. Both handlers fetch the department anew on each click and
// finish in the base handler, which shows the source piece.
TGetEntityCollectionFrameG::TGetEntityCollectionFrameG(Sys::TComponent* AOwner) : TGetEntityCollectionFrame(AOwner) {
  Ui::GetEntityCollectionFrameGVariant().setupVariant(this);
}

void TGetEntityCollectionFrameG::btGetEntitiesByCollectionClick(QObject* Sender) {
  // No condition or order is passed, so the code does not choose which department comes first.
  TDept* dept = DemoContext()->GetEntities<TDept>()->First();
  for (int i = 0; i < dept->Emps()->Count(); ++i) ShowEntity(dept->Emps()->GetItem(i), Form.mmResult);

  inherited::btGetEntitiesByCollectionClick(Sender);
}

void TGetEntityCollectionFrameG::btGetProperiesByCollectionClick(QObject* Sender) {
  TDept* dept = DemoContext()->GetEntities<TDept>()->First();
  Sys::TStrings* lines = Form.mmResult->Lines();
  // Each employee adds six lines, with the department's number and name repeated in every block.
  // Two employees give twelve lines, with two rules together between the blocks.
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
