// The family page of the tests: its form and handlers that show their own
// source piece.
#include "SamplePage.h"

#include "Gui.Controls.h"
#include "Sys.Exceptions.h"

namespace Sample {

TSamplePage::TSamplePage(Sys::TComponent* AOwner) : TDemoFrame(AOwner), Serial(++Made) {
  if (MakingFails) throw Sys::Exception(u"The sample page could not be made");
  Form.setupUi(this);
  Gui::DockChildren(this);
  connect(Form.btTake, &QPushButton::clicked, this, Gui::Guarded([this] { btTakeClick(); }));
  connect(Form.btTakeSkip, &QPushButton::clicked, this, Gui::Guarded([this] { btTakeSkipClick(); }));
}

void TSamplePage::Finalize() {
  ++Finalized;
  inherited::Finalize();
}

void TSamplePage::btTakeClick() { ShowDemoPiece(Form.btTake, Form.mmSource); }

void TSamplePage::btTakeSkipClick() { ShowDemoPiece(Form.btTakeSkip, Form.mmSource); }

}  // namespace Sample
