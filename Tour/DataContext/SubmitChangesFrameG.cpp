// "Submit All Changes" through generics: the last department renamed, the
// first one's first employee deleted and its second renamed, then all
// three changes submitted in one transaction or all rejected, through the
// generic operations of the code-mapped context.
#include "SubmitChangesFrameG.h"

#include "Demo.Context.h"
#include "variant_SubmitChangesFrameG.h"

namespace Demo {

TSubmitChangesFrameG::TSubmitChangesFrameG(Sys::TComponent* AOwner) : TSubmitChangesFrame(AOwner) {
  Ui::SubmitChangesFrameGVariant().setupVariant(this);
}

void TSubmitChangesFrameG::RefreshGrids() {
  ShowEntitiesGrid<TDept>(DemoContext()->GetEntities<TDept>(), Form.grdMaster);
  ShowEntitiesGrid<TEmp>(DemoContext()->GetEntities<TEmp>(), Form.grdDetail);
}

void TSubmitChangesFrameG::btSubmitChangesClick(QObject* Sender) {
  auto* context = DemoContext();
  context->GetEntities<TDept>()->Last()->SetDname(u"DName " + Rnd());
  TDept* dept = context->GetEntities<TDept>()->First();
  if (dept->Emps()->Count() > 0) dept->Emps()->GetItem(0)->Delete();
  if (dept->Emps()->Count() > 1) dept->Emps()->GetItem(1)->SetEname(u"EName " + Rnd());
  context->SubmitChanges();
  RefreshGrids();

  inherited::btSubmitChangesClick(Sender);
}

void TSubmitChangesFrameG::btRejectChangesClick(QObject* Sender) {
  auto* context = DemoContext();
  context->GetEntities<TDept>()->Last()->SetDname(u"DName " + Rnd());
  TDept* dept = context->GetEntities<TDept>()->First();
  if (dept->Emps()->Count() > 0) dept->Emps()->GetItem(0)->Delete();
  if (dept->Emps()->Count() > 1) dept->Emps()->GetItem(1)->SetEname(u"EName " + Rnd());
  context->RejectChanges();
  RefreshGrids();

  inherited::btRejectChangesClick(Sender);
}

}  // namespace Demo
