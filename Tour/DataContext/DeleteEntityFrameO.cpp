// "Delete Entity" with attribute-mapped plain objects: the last employee
// deleted, the deletion saved or cancelled, through the object context.
#include "DeleteEntityFrameO.h"

#include "Demo.ObjectContext.h"
#include "variant_DeleteEntityFrameO.h"

namespace Demo {

// The base constructor has already built the form and bound the buttons to virtual handlers, so
// only the form changes are applied here and no click is bound again.
TDeleteEntityFrameO::TDeleteEntityFrameO(Sys::TComponent* AOwner) : TDeleteEntityFrame(AOwner) {
  Ui::DeleteEntityFrameOVariant().setupVariant(this);
}

void TDeleteEntityFrameO::RefreshGrid() {
  ShowObjectsGrid<TEmp>(ObjectContext()->GetEntities<TEmp>(), Form.grdResult);
}

void TDeleteEntityFrameO::btDeleteEntityClick(QObject* Sender) {
  auto* context = ObjectContext();
  TEmp* emp = context->GetEntities<TEmp>()->Last();
  // The employee is a plain object, so deleting and saving go through the context, with the object
  // passed as an argument.
  context->Delete(emp, false);
  context->Save(emp, false);
  RefreshGrid();

  inherited::btDeleteEntityClick(Sender);
}

void TDeleteEntityFrameO::btCancelDeleteClick(QObject* Sender) {
  auto* context = ObjectContext();
  TEmp* emp = context->GetEntities<TEmp>()->Last();
  context->Delete(emp, false);
  // Cancelling comes before the refresh, so the grid is read again after the pending deletion has
  // been dropped.
  context->Cancel(emp, false);
  RefreshGrid();

  inherited::btCancelDeleteClick(Sender);
}

void TDeleteEntityFrameO::btDeleteAndSaveClick(QObject* Sender) {
  auto* context = ObjectContext();
  context->DeleteAndSave(context->GetEntities<TEmp>()->Last(), false);
  RefreshGrid();

  inherited::btDeleteAndSaveClick(Sender);
}

}  // namespace Demo
