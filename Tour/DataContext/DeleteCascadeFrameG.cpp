// "Delete Entity Cascade" through generics: the last department deleted
// with its employees, the deletion saved or cancelled with the cascade,
// and saved without it, which the database refuses while the department
// has employees, through the generic operations of the code-mapped
// context.
#include "DeleteCascadeFrameG.h"

#include "Demo.Context.h"
#include "variant_DeleteCascadeFrameG.h"

namespace Demo {

TDeleteCascadeFrameG::TDeleteCascadeFrameG(Sys::TComponent* AOwner) : TDeleteCascadeFrame(AOwner) {
  Ui::DeleteCascadeFrameGVariant variant;
  variant.setupVariant(this);
  BindClick(variant.btDeleteDept, &TDeleteCascadeFrameG::btDeleteDeptClick);
  SetInfoBackground(variant.Memo1);
}

void TDeleteCascadeFrameG::RefreshGrids() {
  ShowEntitiesGrid<TDept>(DemoContext()->GetEntities<TDept>(), Form.grdMaster);
  ShowEntitiesGrid<TEmp>(DemoContext()->GetEntities<TEmp>(), Form.grdDetail);
}

void TDeleteCascadeFrameG::btDeleteCascadeClick(QObject* Sender) {
  TDept* dept = DemoContext()->GetEntities<TDept>()->Last();
  dept->Delete();
  dept->Save(true);
  RefreshGrids();

  inherited::btDeleteCascadeClick(Sender);
}

void TDeleteCascadeFrameG::btCancelDeleteCascadeClick(QObject* Sender) {
  TDept* dept = DemoContext()->GetEntities<TDept>()->Last();
  dept->Delete();
  dept->Cancel(true);
  RefreshGrids();

  inherited::btCancelDeleteCascadeClick(Sender);
}

void TDeleteCascadeFrameG::btDeleteAndSaveCascadeClick(QObject* Sender) {
  DemoContext()->GetEntities<TDept>()->Last()->DeleteAndSave(true);
  RefreshGrids();

  inherited::btDeleteAndSaveCascadeClick(Sender);
}

void TDeleteCascadeFrameG::btDeleteDeptClick(QObject*) {
  TDept* dept = DemoContext()->GetEntities<TDept>()->Last();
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
