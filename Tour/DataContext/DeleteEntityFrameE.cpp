// "Delete Entity" with attribute-mapped entities: the last employee
// deleted, the deletion saved or cancelled, through the non-generic
// operations of the attribute-mapped entity context.
#include "DeleteEntityFrameE.h"

#include "Demo.AttributeContext.h"
#include "variant_DeleteEntityFrameE.h"

namespace Demo {

TDeleteEntityFrameE::TDeleteEntityFrameE(Sys::TComponent* AOwner) : TDeleteEntityFrame(AOwner) {
  Ui::DeleteEntityFrameEVariant().setupVariant(this);
}

void TDeleteEntityFrameE::RefreshGrid() {
  ShowEntitiesGrid(EntityContext()->GetEntities(TEmp::StaticClass()), Form.grdResult);
}

void TDeleteEntityFrameE::btDeleteEntityClick(QObject* Sender) {
  TEmp* emp = As<TEmp>(EntityContext()->GetEntities(TEmp::StaticClass())->Last());
  emp->Delete();
  emp->Save(false);
  RefreshGrid();

  inherited::btDeleteEntityClick(Sender);
}

void TDeleteEntityFrameE::btCancelDeleteClick(QObject* Sender) {
  TEmp* emp = As<TEmp>(EntityContext()->GetEntities(TEmp::StaticClass())->Last());
  emp->Delete();
  emp->Cancel(false);
  RefreshGrid();

  inherited::btCancelDeleteClick(Sender);
}

void TDeleteEntityFrameE::btDeleteAndSaveClick(QObject* Sender) {
  As<TEmp>(EntityContext()->GetEntities(TEmp::StaticClass())->Last())->DeleteAndSave(false);
  RefreshGrid();

  inherited::btDeleteAndSaveClick(Sender);
}

}  // namespace Demo
