// "Modify Entity Cascade" through generics: the first department and each
// of its employees renamed, the changes saved or cancelled with the
// cascade, through the generic operations of the code-mapped context.
#include "ModifyCascadeFrameG.h"

#include "Demo.Context.h"
#include "variant_ModifyCascadeFrameG.h"

namespace Demo {

TModifyCascadeFrameG::TModifyCascadeFrameG(Sys::TComponent* AOwner) : TModifyCascadeFrame(AOwner) {
  Ui::ModifyCascadeFrameGVariant().setupVariant(this);
}

void TModifyCascadeFrameG::RefreshGrids() {
  ShowEntitiesGrid<TDept>(DemoContext()->GetEntities<TDept>(), Form.grdMaster);
  ShowEntitiesGrid<TEmp>(DemoContext()->GetEntities<TEmp>(), Form.grdDetail);
}

void TModifyCascadeFrameG::btModifyCascadeClick(QObject* Sender) {
  TDept* dept = DemoContext()->GetEntities<TDept>()->First();
  dept->SetDname(u"DName " + Rnd());
  for (int i = 0; i < dept->Emps()->Count(); ++i) dept->Emps()->GetItem(i)->SetEname(u"EName " + Rnd());
  dept->Save(true);
  RefreshGrids();

  inherited::btModifyCascadeClick(Sender);
}

void TModifyCascadeFrameG::btCanceCascadeClick(QObject* Sender) {
  TDept* dept = DemoContext()->GetEntities<TDept>()->First();
  dept->SetDname(u"DName " + Rnd());
  for (int i = 0; i < dept->Emps()->Count(); ++i) dept->Emps()->GetItem(i)->SetEname(u"EName " + Rnd());
  dept->Cancel(true);
  RefreshGrids();

  inherited::btCanceCascadeClick(Sender);
}

}  // namespace Demo
