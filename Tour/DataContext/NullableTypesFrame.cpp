// The family page "Nullable Types": its form and the handlers that show
// their source piece.
#include "NullableTypesFrame.h"

namespace Demo {

TNullableTypesFrame::TNullableTypesFrame(Sys::TComponent* AOwner) : TDataContextFrame(AOwner) {
  Form.setupUi(this);
  BindClick(Form.btSetNumeric, &TNullableTypesFrame::btSetNumericClick);
  BindClick(Form.btSetNull, &TNullableTypesFrame::btSetNullClick);
  BindClick(Form.btGetNullable, &TNullableTypesFrame::btGetNullableClick);
  SetUpForm();
}

void TNullableTypesFrame::btSetNumericClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TNullableTypesFrame::btSetNullClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TNullableTypesFrame::btGetNullableClick(QObject* Sender) { ShowButtonPiece(Sender); }

}  // namespace Demo
