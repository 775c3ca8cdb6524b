// "Delete Entity Cascade" with attribute-mapped entities: the last
// department deleted with its employees, the deletion saved or cancelled
// with the cascade, and saved without it, which the database refuses while
// the department has employees, through the non-generic operations of the
// attribute-mapped entity context.
#include "DeleteCascadeFrameE.h"

#include "Demo.AttributeContext.h"
#include "variant_DeleteCascadeFrameE.h"

namespace Demo {

TDeleteCascadeFrameE::TDeleteCascadeFrameE(Sys::TComponent* AOwner) : TDeleteCascadeFrame(AOwner) {
  Ui::DeleteCascadeFrameEVariant variant;
  variant.setupVariant(this);
  BindClick(variant.btDeleteDept, &TDeleteCascadeFrameE::btDeleteDeptClick);
  SetInfoBackground(variant.Memo1);
}

void TDeleteCascadeFrameE::RefreshGrids() {
  ShowEntitiesGrid(EntityContext()->GetEntities(TDept::StaticClass()), Form.grdMaster);
  ShowEntitiesGrid(EntityContext()->GetEntities(TEmp::StaticClass()), Form.grdDetail);
}

void TDeleteCascadeFrameE::btDeleteCascadeClick(QObject* Sender) {
  TDept* dept = As<TDept>(EntityContext()->GetEntities(TDept::StaticClass())->Last());
  dept->Delete();
  dept->Save(true);
  RefreshGrids();

  inherited::btDeleteCascadeClick(Sender);
}

void TDeleteCascadeFrameE::btCancelDeleteCascadeClick(QObject* Sender) {
  TDept* dept = As<TDept>(EntityContext()->GetEntities(TDept::StaticClass())->Last());
  dept->Delete();
  dept->Cancel(true);
  RefreshGrids();

  inherited::btCancelDeleteCascadeClick(Sender);
}

void TDeleteCascadeFrameE::btDeleteAndSaveCascadeClick(QObject* Sender) {
  As<TDept>(EntityContext()->GetEntities(TDept::StaticClass())->Last())->DeleteAndSave(true);
  RefreshGrids();

  inherited::btDeleteAndSaveCascadeClick(Sender);
}

void TDeleteCascadeFrameE::btDeleteDeptClick(QObject*) {
  TDept* dept = As<TDept>(EntityContext()->GetEntities(TDept::StaticClass())->Last());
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
