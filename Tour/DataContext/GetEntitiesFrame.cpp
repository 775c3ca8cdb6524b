// The family page "Get Entity Collection": its form and the handlers that
// show their source piece.
#include "GetEntitiesFrame.h"

namespace Demo {

// setupUi has to run first, because it creates the buttons that the bindings use. The handlers are
// bound as pointers to virtual members, so a click reaches the override of the variant that was
// constructed, and a variant need not bind these buttons itself.
TGetEntitiesFrame::TGetEntitiesFrame(Sys::TComponent* AOwner) : TDataContextFrame(AOwner) {
  Form.setupUi(this);
  BindClick(Form.btGetCollectionByCondition, &TGetEntitiesFrame::btGetCollectionByConditionClick);
  BindClick(Form.btGetCollectionByExpression, &TGetEntitiesFrame::btGetCollectionByExpressionClick);
  BindClick(Form.btGetCollectionByKey, &TGetEntitiesFrame::btGetCollectionByKeyClick);
  BindClick(Form.btGetGCollectionByCondition, &TGetEntitiesFrame::btGetGCollectionByConditionClick);
  BindClick(Form.btGetGCollectionByExpression, &TGetEntitiesFrame::btGetGCollectionByExpressionClick);
  BindClick(Form.btGetGCollectionByKey, &TGetEntitiesFrame::btGetGCollectionByKeyClick);
  BindClick(Form.btGetCollectionByLinq, &TGetEntitiesFrame::btGetCollectionByLinqClick);
  SetUpForm();
}

// An override reaches this through its inherited call, after its own reads. A variant that leaves
// a handler alone gets this body directly. Sender is passed on unchanged, as it is what
// ShowButtonPiece works from.
void TGetEntitiesFrame::btGetCollectionByConditionClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TGetEntitiesFrame::btGetCollectionByExpressionClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TGetEntitiesFrame::btGetCollectionByKeyClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TGetEntitiesFrame::btGetGCollectionByConditionClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TGetEntitiesFrame::btGetGCollectionByExpressionClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TGetEntitiesFrame::btGetGCollectionByKeyClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TGetEntitiesFrame::btGetCollectionByLinqClick(QObject* Sender) { ShowButtonPiece(Sender); }

}  // namespace Demo
