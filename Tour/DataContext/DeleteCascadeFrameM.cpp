// "Delete Entity Cascade" with code-mapped entities: the last department
// deleted with its employees, the deletion saved or cancelled with the
// cascade, and saved without it, which the database refuses while the
// department has employees, through the non-generic operations of the
// code-mapped context.
#include "DeleteCascadeFrameM.h"

#include "Demo.Context.h"
#include "variant_DeleteCascadeFrameM.h"

namespace Demo {

TDeleteCascadeFrameM::TDeleteCascadeFrameM(Sys::TComponent* AOwner) : TDeleteCascadeFrame(AOwner) {
  Ui::DeleteCascadeFrameMVariant variant;
  variant.setupVariant(this);
  BindClick(variant.btDeleteDept, &TDeleteCascadeFrameM::btDeleteDeptClick);
  SetInfoBackground(variant.Memo1);
}

void TDeleteCascadeFrameM::RefreshGrids() {
  ShowEntitiesGrid(DemoContext()->GetEntities(TDept::StaticClass()), Form.grdMaster);
  ShowEntitiesGrid(DemoContext()->GetEntities(TEmp::StaticClass()), Form.grdDetail);
}

void TDeleteCascadeFrameM::btDeleteCascadeClick(QObject* Sender) {
  TDept* dept = As<TDept>(DemoContext()->GetEntities(TDept::StaticClass())->Last());
  dept->Delete();
  dept->Save(true);
  RefreshGrids();

  inherited::btDeleteCascadeClick(Sender);
}

void TDeleteCascadeFrameM::btCancelDeleteCascadeClick(QObject* Sender) {
  TDept* dept = As<TDept>(DemoContext()->GetEntities(TDept::StaticClass())->Last());
  dept->Delete();
  dept->Cancel(true);
  RefreshGrids();

  inherited::btCancelDeleteCascadeClick(Sender);
}

void TDeleteCascadeFrameM::btDeleteAndSaveCascadeClick(QObject* Sender) {
  As<TDept>(DemoContext()->GetEntities(TDept::StaticClass())->Last())->DeleteAndSave(true);
  RefreshGrids();

  inherited::btDeleteAndSaveCascadeClick(Sender);
}

void TDeleteCascadeFrameM::btDeleteDeptClick(QObject*) {
  TDept* dept = As<TDept>(DemoContext()->GetEntities(TDept::StaticClass())->Last());
  dept->Delete();
  try {
    dept->Save(false);
  } catch (...) {
    // Refused (the department still has employees): it stays in the
    // database, so it stays undeleted in the context too, and the other
    // buttons find it as it is.
    dept->Cancel(false);
    throw;
  }
  RefreshGrids();
}

}  // namespace Demo
