// "Delete Entity" with code-mapped entities: the last employee deleted,
// the deletion saved or cancelled, through the non-generic operations of
// the code-mapped context.
#include "DeleteEntityFrameM.h"

#include "Demo.Context.h"
#include "variant_DeleteEntityFrameM.h"

namespace Demo {

TDeleteEntityFrameM::TDeleteEntityFrameM(Sys::TComponent* AOwner) : TDeleteEntityFrame(AOwner) {
  Ui::DeleteEntityFrameMVariant().setupVariant(this);
}

void TDeleteEntityFrameM::RefreshGrid() {
  ShowEntitiesGrid(DemoContext()->GetEntities(TEmp::StaticClass()), Form.grdResult);
}

void TDeleteEntityFrameM::btDeleteEntityClick(QObject* Sender) {
  TEmp* emp = As<TEmp>(DemoContext()->GetEntities(TEmp::StaticClass())->Last());
  emp->Delete();
  emp->Save(false);
  RefreshGrid();

  inherited::btDeleteEntityClick(Sender);
}

void TDeleteEntityFrameM::btCancelDeleteClick(QObject* Sender) {
  TEmp* emp = As<TEmp>(DemoContext()->GetEntities(TEmp::StaticClass())->Last());
  emp->Delete();
  emp->Cancel(false);
  RefreshGrid();

  inherited::btCancelDeleteClick(Sender);
}

void TDeleteEntityFrameM::btDeleteAndSaveClick(QObject* Sender) {
  As<TEmp>(DemoContext()->GetEntities(TEmp::StaticClass())->Last())->DeleteAndSave(false);
  RefreshGrid();

  inherited::btDeleteAndSaveClick(Sender);
}

}  // namespace Demo
