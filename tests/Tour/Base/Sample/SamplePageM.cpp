// The code-mapped variant of the tests' page family.
#include "SamplePageM.h"

#include "Demo.Context.h"
#include "Gui.StdCtrls.h"

namespace Sample {

// The inherited constructor has already run setupUi, so the family's controls exist by the time
// the variant's changes are applied to them.
TSamplePageM::TSamplePageM(Sys::TComponent* AOwner) : TSamplePage(AOwner) { Variant.setupVariant(this); }

void TSamplePageM::btTakeSkipClick() {
  auto* context = DemoContext();
  Form.mmResult->Lines()->Add(context->ClassName());

  inherited::btTakeSkipClick();
}

void TSamplePageM::btTakeClick() {
  Form.mmResult->Lines()->Add(u"take");


  // The work comes first; the inherited handler then shows the source piece of btTake in mmSource.
  inherited::btTakeClick();

}

void TSamplePageM::TakeSkip() {
  Form.mmResult->Lines()->Add(u"take, then skip");
}

void TSamplePageM::Take() {
  Form.mmResult->Lines()->Add(u"take only");
}

}  // namespace Sample
