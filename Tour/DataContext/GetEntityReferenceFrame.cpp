// The family page "Get Entity By Reference": its form and the handlers that
// show their source piece.
#include "GetEntityReferenceFrame.h"

namespace Demo {

TGetEntityReferenceFrame::TGetEntityReferenceFrame(Sys::TComponent* AOwner) : TDataContextFrame(AOwner) {
  Form.setupUi(this);
  BindClick(Form.btGetEntityByReference, &TGetEntityReferenceFrame::btGetEntityByReferenceClick);
  BindClick(Form.btGetProperiesByReference, &TGetEntityReferenceFrame::btGetProperiesByReferenceClick);
  SetUpForm();
}

void TGetEntityReferenceFrame::btGetEntityByReferenceClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TGetEntityReferenceFrame::btGetProperiesByReferenceClick(QObject* Sender) { ShowButtonPiece(Sender); }

}  // namespace Demo
