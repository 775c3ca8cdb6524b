// "Get Entities By Collection" with code-mapped entities: the employees of
// the first department, read through its Emps collection, from the
// non-generic operations of the code-mapped context.
#include "GetEntityCollectionFrameM.h"

#include "Demo.Context.h"
#include "Sys.Variants.h"
#include "variant_GetEntityCollectionFrameM.h"

namespace Demo {

// Reads the first department through the untyped GetEntities, then follows its Emps collection to
// the employees and prints them into mmResult. The class reference tells the context what to load,
// and the base handler is called last to show the source piece.
TGetEntityCollectionFrameM::TGetEntityCollectionFrameM(Sys::TComponent* AOwner) : TGetEntityCollectionFrame(AOwner) {
  Ui::GetEntityCollectionFrameMVariant().setupVariant(this);
}

void TGetEntityCollectionFrameM::btGetEntitiesByCollectionClick(QObject* Sender) {
  // First() is narrowed with As<TDept> because the untyped operation does not give a TDept, and
  // Emps() is needed below.
  TDept* dept = As<TDept>(DemoContext()->GetEntities(TDept::StaticClass())->First());
  for (int i = 0; i < dept->Emps()->Count(); ++i) ShowEntity(dept->Emps()->GetItem(i), Form.mmResult);

  inherited::btGetEntitiesByCollectionClick(Sender);
}

void TGetEntityCollectionFrameM::btGetProperiesByCollectionClick(QObject* Sender) {
  TDept* dept = As<TDept>(DemoContext()->GetEntities(TDept::StaticClass())->First());
  Sys::TStrings* lines = Form.mmResult->Lines();
  // A department without employees prints nothing, since its number and name are written only
  // inside the loop.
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
