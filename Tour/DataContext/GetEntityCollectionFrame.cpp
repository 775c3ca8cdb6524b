// The family page "Get Entities By Collection": its form and the handlers
// that show their source piece.
#include "GetEntityCollectionFrame.h"

namespace Demo {

TGetEntityCollectionFrame::TGetEntityCollectionFrame(Sys::TComponent* AOwner) : TDataContextFrame(AOwner) {
  Form.setupUi(this);
  BindClick(Form.btGetEntitiesByCollection, &TGetEntityCollectionFrame::btGetEntitiesByCollectionClick);
  BindClick(Form.btGetProperiesByCollection, &TGetEntityCollectionFrame::btGetProperiesByCollectionClick);
  SetUpForm();
}

void TGetEntityCollectionFrame::btGetEntitiesByCollectionClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TGetEntityCollectionFrame::btGetProperiesByCollectionClick(QObject* Sender) { ShowButtonPiece(Sender); }

}  // namespace Demo
