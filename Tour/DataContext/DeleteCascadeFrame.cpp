// The family page "Delete Entity Cascade": its form, the grids filled when it
// is shown, and the handlers that show their source piece.
#include "DeleteCascadeFrame.h"

namespace Demo {

TDeleteCascadeFrame::TDeleteCascadeFrame(Sys::TComponent* AOwner) : TDataContextFrame(AOwner) {
  Form.setupUi(this);
  BindClick(Form.btDeleteCascade, &TDeleteCascadeFrame::btDeleteCascadeClick);
  BindClick(Form.btCancelDeleteCascade, &TDeleteCascadeFrame::btCancelDeleteCascadeClick);
  BindClick(Form.btDeleteAndSaveCascade, &TDeleteCascadeFrame::btDeleteAndSaveCascadeClick);
  SetUpForm();
}

void TDeleteCascadeFrame::Initialize() {
  inherited::Initialize();
  Form.grdMaster->resize(300, Form.grdMaster->height());
}

void TDeleteCascadeFrame::LoadData() {
  inherited::LoadData();
  RefreshGrids();
}

void TDeleteCascadeFrame::btDeleteCascadeClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TDeleteCascadeFrame::btCancelDeleteCascadeClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TDeleteCascadeFrame::btDeleteAndSaveCascadeClick(QObject* Sender) { ShowButtonPiece(Sender); }

}  // namespace Demo
