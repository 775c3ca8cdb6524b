// The family page "Submit All Changes": its form, the grids filled when it
// is shown, and the handlers that show their source piece.
#include "SubmitChangesFrame.h"

namespace Demo {

TSubmitChangesFrame::TSubmitChangesFrame(Sys::TComponent* AOwner) : TDataContextFrame(AOwner) {
  Form.setupUi(this);
  BindClick(Form.btSubmitChanges, &TSubmitChangesFrame::btSubmitChangesClick);
  BindClick(Form.btRejectChanges, &TSubmitChangesFrame::btRejectChangesClick);
  SetUpForm();
}

void TSubmitChangesFrame::Initialize() {
  inherited::Initialize();
  Form.grdMaster->resize(300, Form.grdMaster->height());
}

void TSubmitChangesFrame::LoadData() {
  inherited::LoadData();
  RefreshGrids();
}

void TSubmitChangesFrame::btSubmitChangesClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TSubmitChangesFrame::btRejectChangesClick(QObject* Sender) { ShowButtonPiece(Sender); }

}  // namespace Demo
