// The family page "Modify Entity": its form, the grids filled when it
// is shown, and the handlers that show their source piece.
#include "ModifyEntityFrame.h"

namespace Demo {

TModifyEntityFrame::TModifyEntityFrame(Sys::TComponent* AOwner) : TDataContextFrame(AOwner) {
  Form.setupUi(this);
  BindClick(Form.btModifyEntity, &TModifyEntityFrame::btModifyEntityClick);
  BindClick(Form.btCancelModify, &TModifyEntityFrame::btCancelModifyClick);
  SetUpForm();
}

void TModifyEntityFrame::LoadData() {
  inherited::LoadData();
  RefreshGrid();
}

void TModifyEntityFrame::btModifyEntityClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TModifyEntityFrame::btCancelModifyClick(QObject* Sender) { ShowButtonPiece(Sender); }

}  // namespace Demo
