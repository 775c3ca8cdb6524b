// The code-mapped variant of the tests' page family. Its unit source is
// what the tests cut pieces out of: keep the layout of SamplePageM.cpp in
// step with the pieces DemoPieceTest expects. Its form is the family's with
// the changes of SamplePageM.variant.ui: a caption, a moved button, a
// framed button panel, a read-only result memo, and a label and a note
// memo of its own.
#pragma once

#include "SamplePage.h"
#include "variant_SamplePageM.h"

namespace Sample {

class TSamplePageM : public TSamplePage {
  SYS_CLASS(TSamplePageM, TSamplePage)
 public:
  explicit TSamplePageM(Sys::TComponent* AOwner);

  void btTakeClick() override;
  void btTakeSkipClick() override;
  // Two routines whose names begin alike.
  void TakeSkip();
  void Take();

  Ui::SamplePageMVariant Variant;
};

}  // namespace Sample
