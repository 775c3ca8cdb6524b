// The generic variant of TGetEntityReferenceFrame: the code-mapped context
// (DemoContext) and the entities of Demo.Classes, through the generic
// operations. Its form is the family's with the changes of
// GetEntityReferenceFrameG.variant.ui.
#pragma once

#include "Demo.Classes.h"
#include "GetEntityReferenceFrame.h"

namespace Demo {

class TGetEntityReferenceFrameG : public TGetEntityReferenceFrame {
  SYS_CLASS(TGetEntityReferenceFrameG, TGetEntityReferenceFrame)
 public:
  using TDept = Classes::TDept;
  using TEmp = Classes::TEmp;

  explicit TGetEntityReferenceFrameG(Sys::TComponent* AOwner);

  void btGetEntityByReferenceClick(QObject* Sender) override;
  void btGetProperiesByReferenceClick(QObject* Sender) override;
};

}  // namespace Demo
