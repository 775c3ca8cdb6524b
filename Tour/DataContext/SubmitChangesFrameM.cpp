// "Submit All Changes" with code-mapped entities: the last department
// renamed, the first one's first employee deleted and its second renamed,
// then all three changes submitted in one transaction or all rejected,
// through the non-generic operations of the code-mapped context.
#include "SubmitChangesFrameM.h"

#include "Demo.Context.h"
#include "variant_SubmitChangesFrameM.h"

namespace Demo {

TSubmitChangesFrameM::TSubmitChangesFrameM(Sys::TComponent* AOwner) : TSubmitChangesFrame(AOwner) {
  Ui::SubmitChangesFrameMVariant().setupVariant(this);
}

void TSubmitChangesFrameM::RefreshGrids() {
  ShowEntitiesGrid(DemoContext()->GetEntities(TDept::StaticClass()), Form.grdMaster);
  ShowEntitiesGrid(DemoContext()->GetEntities(TEmp::StaticClass()), Form.grdDetail);
}

void TSubmitChangesFrameM::btSubmitChangesClick(QObject* Sender) {
  auto* context = DemoContext();
  As<TDept>(context->GetEntities(TDept::StaticClass())->Last())->SetDname(u"DName " + Rnd());
  TDept* dept = As<TDept>(context->GetEntities(TDept::StaticClass())->First());
  if (dept->Emps()->Count() > 0) dept->Emps()->GetItem(0)->Delete();
  if (dept->Emps()->Count() > 1) dept->Emps()->GetItem(1)->SetEname(u"EName " + Rnd());
  context->SubmitChanges();
  RefreshGrids();

  inherited::btSubmitChangesClick(Sender);
}

void TSubmitChangesFrameM::btRejectChangesClick(QObject* Sender) {
  auto* context = DemoContext();
  As<TDept>(context->GetEntities(TDept::StaticClass())->Last())->SetDname(u"DName " + Rnd());
  TDept* dept = As<TDept>(context->GetEntities(TDept::StaticClass())->First());
  if (dept->Emps()->Count() > 0) dept->Emps()->GetItem(0)->Delete();
  if (dept->Emps()->Count() > 1) dept->Emps()->GetItem(1)->SetEname(u"EName " + Rnd());
  context->RejectChanges();
  RefreshGrids();

  inherited::btRejectChangesClick(Sender);
}

}  // namespace Demo
