// The code-mapped variant of the tests' page family. Its unit source is
// what the tests cut pieces out of: keep the layout of SamplePageM.cpp in
// step with the pieces SamplePieceTest expects.
#pragma once

#include "SamplePage.h"

namespace Sample {

class TSamplePageM : public TSamplePage {
  SYS_CLASS(TSamplePageM, TSamplePage)
 public:
  using inherited::inherited;

  void btTakeClick() override;
  void btTakeSkipClick() override;
  // Two routines whose names begin alike.
  void TakeSkip();
  void Take();
};

}  // namespace Sample
