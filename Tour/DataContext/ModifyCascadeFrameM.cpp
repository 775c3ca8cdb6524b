// "Modify Entity Cascade" with code-mapped entities: the first department
// and each of its employees renamed, the changes saved or cancelled with
// the cascade, through the non-generic operations of the code-mapped
// context.
#include "ModifyCascadeFrameM.h"

#include "Demo.Context.h"
#include "variant_ModifyCascadeFrameM.h"

namespace Demo {

TModifyCascadeFrameM::TModifyCascadeFrameM(Sys::TComponent* AOwner) : TModifyCascadeFrame(AOwner) {
  Ui::ModifyCascadeFrameMVariant().setupVariant(this);
}

void TModifyCascadeFrameM::RefreshGrids() {
  ShowEntitiesGrid(DemoContext()->GetEntities(TDept::StaticClass()), Form.grdMaster);
  ShowEntitiesGrid(DemoContext()->GetEntities(TEmp::StaticClass()), Form.grdDetail);
}

void TModifyCascadeFrameM::btModifyCascadeClick(QObject* Sender) {
  TDept* dept = As<TDept>(DemoContext()->GetEntities(TDept::StaticClass())->First());
  dept->SetDname(u"DName " + Rnd());
  for (int i = 0; i < dept->Emps()->Count(); ++i) dept->Emps()->GetItem(i)->SetEname(u"EName " + Rnd());
  dept->Save(true);
  RefreshGrids();

  inherited::btModifyCascadeClick(Sender);
}

void TModifyCascadeFrameM::btCanceCascadeClick(QObject* Sender) {
  TDept* dept = As<TDept>(DemoContext()->GetEntities(TDept::StaticClass())->First());
  dept->SetDname(u"DName " + Rnd());
  for (int i = 0; i < dept->Emps()->Count(); ++i) dept->Emps()->GetItem(i)->SetEname(u"EName " + Rnd());
  dept->Cancel(true);
  RefreshGrids();

  inherited::btCanceCascadeClick(Sender);
}

}  // namespace Demo
