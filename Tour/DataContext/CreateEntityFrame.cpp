// The family page "Create New Entity": its form, the grids filled when it
// is shown, and the handlers that show their source piece.
#include "CreateEntityFrame.h"

namespace Demo {

TCreateEntityFrame::TCreateEntityFrame(Sys::TComponent* AOwner) : TDataContextFrame(AOwner) {
  Form.setupUi(this);
  BindClick(Form.btCreateEntity, &TCreateEntityFrame::btCreateEntityClick);
  BindClick(Form.btCreateEntityWithAutoID, &TCreateEntityFrame::btCreateEntityWithAutoIDClick);
  BindClick(Form.btCreateAttachedEntity, &TCreateEntityFrame::btCreateAttachedEntityClick);
  SetUpForm();
}

void TCreateEntityFrame::LoadData() {
  inherited::LoadData();
  RefreshGrid();
}

void TCreateEntityFrame::btCreateEntityClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TCreateEntityFrame::btCreateEntityWithAutoIDClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TCreateEntityFrame::btCreateAttachedEntityClick(QObject* Sender) { ShowButtonPiece(Sender); }

}  // namespace Demo
