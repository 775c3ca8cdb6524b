// The family page "Get Single Entity": its form and the handlers that show
// their source piece.
#include "GetEntityFrame.h"

namespace Demo {

// Connects ten buttons to ten virtual handlers, whose own work is only to show the source piece. A
// variant's override is what a click reaches, since a call through a pointer to a virtual member
// picks the override; it runs its lookup and then calls the handler here.
TGetEntityFrame::TGetEntityFrame(Sys::TComponent* AOwner) : TDataContextFrame(AOwner) {
  // This creates the buttons, so it has to come before the BindClick calls that use them.
  Form.setupUi(this);
  BindClick(Form.btGetEntityByID, &TGetEntityFrame::btGetEntityByIDClick);
  BindClick(Form.btGetEntityByCondition, &TGetEntityFrame::btGetEntityByConditionClick);
  BindClick(Form.btGetEntityByExpression, &TGetEntityFrame::btGetEntityByExpressionClick);
  BindClick(Form.btGetEntityByPK, &TGetEntityFrame::btGetEntityByPKClick);
  BindClick(Form.btGetEntityByLinq, &TGetEntityFrame::btGetEntityByLinqClick);
  BindClick(Form.btGetGEntityByID, &TGetEntityFrame::btGetGEntityByIDClick);
  BindClick(Form.btGetGEntityByCondition, &TGetEntityFrame::btGetGEntityByConditionClick);
  BindClick(Form.btGetGEntityByExpression, &TGetEntityFrame::btGetGEntityByExpressionClick);
  BindClick(Form.btGetGEntityByPK, &TGetEntityFrame::btGetGEntityByPKClick);
  BindClick(Form.btGetGEntityByLinq, &TGetEntityFrame::btGetGEntityByLinqClick);
  // Runs before the body of a variant's constructor, so setupVariant is applied after this set-up.
  SetUpForm();
}

// These bodies differ only in the Sender they receive, so an override must pass on its own Sender
// unchanged.
void TGetEntityFrame::btGetEntityByIDClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TGetEntityFrame::btGetEntityByConditionClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TGetEntityFrame::btGetEntityByExpressionClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TGetEntityFrame::btGetEntityByPKClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TGetEntityFrame::btGetEntityByLinqClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TGetEntityFrame::btGetGEntityByIDClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TGetEntityFrame::btGetGEntityByConditionClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TGetEntityFrame::btGetGEntityByExpressionClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TGetEntityFrame::btGetGEntityByPKClick(QObject* Sender) { ShowButtonPiece(Sender); }
void TGetEntityFrame::btGetGEntityByLinqClick(QObject* Sender) { ShowButtonPiece(Sender); }

}  // namespace Demo
