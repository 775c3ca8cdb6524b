// "Submit All Changes" with attribute-mapped entities: the last department
// renamed, the first one's first employee deleted and its second renamed,
// then all three changes submitted in one transaction or all rejected,
// through the non-generic operations of the attribute-mapped entity
// context.
#include "SubmitChangesFrameE.h"

#include "Demo.AttributeContext.h"
#include "variant_SubmitChangesFrameE.h"

namespace Demo {

TSubmitChangesFrameE::TSubmitChangesFrameE(Sys::TComponent* AOwner) : TSubmitChangesFrame(AOwner) {
  Ui::SubmitChangesFrameEVariant().setupVariant(this);
}

void TSubmitChangesFrameE::RefreshGrids() {
  ShowEntitiesGrid(EntityContext()->GetEntities(TDept::StaticClass()), Form.grdMaster);
  ShowEntitiesGrid(EntityContext()->GetEntities(TEmp::StaticClass()), Form.grdDetail);
}

void TSubmitChangesFrameE::btSubmitChangesClick(QObject* Sender) {
  auto* context = EntityContext();
  As<TDept>(context->GetEntities(TDept::StaticClass())->Last())->SetDname(u"DName " + Rnd());
  TDept* dept = As<TDept>(context->GetEntities(TDept::StaticClass())->First());
  if (dept->Emps()->Count() > 0) dept->Emps()->GetItem(0)->Delete();
  if (dept->Emps()->Count() > 1) dept->Emps()->GetItem(1)->SetEname(u"EName " + Rnd());
  context->SubmitChanges();
  RefreshGrids();

  inherited::btSubmitChangesClick(Sender);
}

void TSubmitChangesFrameE::btRejectChangesClick(QObject* Sender) {
  auto* context = EntityContext();
  As<TDept>(context->GetEntities(TDept::StaticClass())->Last())->SetDname(u"DName " + Rnd());
  TDept* dept = As<TDept>(context->GetEntities(TDept::StaticClass())->First());
  if (dept->Emps()->Count() > 0) dept->Emps()->GetItem(0)->Delete();
  if (dept->Emps()->Count() > 1) dept->Emps()->GetItem(1)->SetEname(u"EName " + Rnd());
  context->RejectChanges();
  RefreshGrids();

  inherited::btRejectChangesClick(Sender);
}

}  // namespace Demo
