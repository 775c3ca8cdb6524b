// The family page "Delete Entity": its form, the grids filled when it
// is shown, and the handlers that show their source piece.
#include "DeleteEntityFrame.h"

namespace Demo {

TDeleteEntityFrame::TDeleteEntityFrame(Sys::TComponent* AOwner) : TDataContextFrame(AOwner) {
  Form.setupUi(this);
  BindClick(Form.btDeleteEntity, &TDeleteEntityFrame::btDeleteEntityClick);
  BindClick(Form.btCancelDelete, &TDeleteEntityFrame::btCancelDeleteClick);
  BindClick(Form.btDeleteAndSave, &TDeleteEntityFrame::btDeleteAndSaveClick);
  SetUpForm();
}

void TDeleteEntityFrame::LoadData() {
  inherited::LoadData();
  RefreshGrid();
}

void TDeleteEntityFrame::btDeleteEntityClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TDeleteEntityFrame::btCancelDeleteClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TDeleteEntityFrame::btDeleteAndSaveClick(QObject* Sender) { ShowButtonPiece(Sender); }

}  // namespace Demo
