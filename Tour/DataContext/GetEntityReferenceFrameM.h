// The code-mapped variant of TGetEntityReferenceFrame: the code-mapped
// context (DemoContext) and the entities of Demo.Classes, through the
// non-generic operations. Its form is the family's with the changes of
// GetEntityReferenceFrameM.variant.ui.
#pragma once

#include "Demo.Classes.h"
#include "GetEntityReferenceFrame.h"

namespace Demo {

class TGetEntityReferenceFrameM : public TGetEntityReferenceFrame {
  SYS_CLASS(TGetEntityReferenceFrameM, TGetEntityReferenceFrame)
 public:
  using TDept = Classes::TDept;
  using TEmp = Classes::TEmp;

  explicit TGetEntityReferenceFrameM(Sys::TComponent* AOwner);

  void btGetEntityByReferenceClick(QObject* Sender) override;
  void btGetProperiesByReferenceClick(QObject* Sender) override;
};

}  // namespace Demo
