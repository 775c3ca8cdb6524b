// The family page "Modify Entity Cascade": its form, the grids filled when it
// is shown, and the handlers that show their source piece.
#include "ModifyCascadeFrame.h"

namespace Demo {

TModifyCascadeFrame::TModifyCascadeFrame(Sys::TComponent* AOwner) : TDataContextFrame(AOwner) {
  Form.setupUi(this);
  BindClick(Form.btModifyCascade, &TModifyCascadeFrame::btModifyCascadeClick);
  BindClick(Form.btCanceCascade, &TModifyCascadeFrame::btCanceCascadeClick);
  SetUpForm();
}

void TModifyCascadeFrame::Initialize() {
  inherited::Initialize();
  Form.grdMaster->resize(300, Form.grdMaster->height());
}

void TModifyCascadeFrame::LoadData() {
  inherited::LoadData();
  RefreshGrids();
}

void TModifyCascadeFrame::btModifyCascadeClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TModifyCascadeFrame::btCanceCascadeClick(QObject* Sender) { ShowButtonPiece(Sender); }

}  // namespace Demo
