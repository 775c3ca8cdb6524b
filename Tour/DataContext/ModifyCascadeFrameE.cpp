// "Modify Entity Cascade" with attribute-mapped entities: the first
// department and each of its employees renamed, the changes saved or
// cancelled with the cascade, through the non-generic operations of the
// attribute-mapped entity context.
#include "ModifyCascadeFrameE.h"

#include "Demo.AttributeContext.h"
#include "variant_ModifyCascadeFrameE.h"

namespace Demo {

TModifyCascadeFrameE::TModifyCascadeFrameE(Sys::TComponent* AOwner) : TModifyCascadeFrame(AOwner) {
  Ui::ModifyCascadeFrameEVariant().setupVariant(this);
}

void TModifyCascadeFrameE::RefreshGrids() {
  ShowEntitiesGrid(EntityContext()->GetEntities(TDept::StaticClass()), Form.grdMaster);
  ShowEntitiesGrid(EntityContext()->GetEntities(TEmp::StaticClass()), Form.grdDetail);
}

void TModifyCascadeFrameE::btModifyCascadeClick(QObject* Sender) {
  TDept* dept = As<TDept>(EntityContext()->GetEntities(TDept::StaticClass())->First());
  dept->SetDname(u"DName " + Rnd());
  for (int i = 0; i < dept->Emps()->Count(); ++i) dept->Emps()->GetItem(i)->SetEname(u"EName " + Rnd());
  dept->Save(true);
  RefreshGrids();

  inherited::btModifyCascadeClick(Sender);
}

void TModifyCascadeFrameE::btCanceCascadeClick(QObject* Sender) {
  TDept* dept = As<TDept>(EntityContext()->GetEntities(TDept::StaticClass())->First());
  dept->SetDname(u"DName " + Rnd());
  for (int i = 0; i < dept->Emps()->Count(); ++i) dept->Emps()->GetItem(i)->SetEname(u"EName " + Rnd());
  dept->Cancel(true);
  RefreshGrids();

  inherited::btCanceCascadeClick(Sender);
}

}  // namespace Demo
