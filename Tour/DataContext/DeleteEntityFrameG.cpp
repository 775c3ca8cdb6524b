// "Delete Entity" through generics: the last employee deleted, the
// deletion saved or cancelled, through the generic operations of the code-
// mapped context.
#include "DeleteEntityFrameG.h"

#include "Demo.Context.h"
#include "variant_DeleteEntityFrameG.h"

namespace Demo {

TDeleteEntityFrameG::TDeleteEntityFrameG(Sys::TComponent* AOwner) : TDeleteEntityFrame(AOwner) {
  Ui::DeleteEntityFrameGVariant().setupVariant(this);
}

void TDeleteEntityFrameG::RefreshGrid() {
  ShowEntitiesGrid<TEmp>(DemoContext()->GetEntities<TEmp>(), Form.grdResult);
}

void TDeleteEntityFrameG::btDeleteEntityClick(QObject* Sender) {
  TEmp* emp = DemoContext()->GetEntities<TEmp>()->Last();
  emp->Delete();
  emp->Save(false);
  RefreshGrid();

  inherited::btDeleteEntityClick(Sender);
}

void TDeleteEntityFrameG::btCancelDeleteClick(QObject* Sender) {
  TEmp* emp = DemoContext()->GetEntities<TEmp>()->Last();
  emp->Delete();
  emp->Cancel(false);
  RefreshGrid();

  inherited::btCancelDeleteClick(Sender);
}

void TDeleteEntityFrameG::btDeleteAndSaveClick(QObject* Sender) {
  DemoContext()->GetEntities<TEmp>()->Last()->DeleteAndSave(false);
  RefreshGrid();

  inherited::btDeleteAndSaveClick(Sender);
}

}  // namespace Demo
