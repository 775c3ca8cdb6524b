// The generic variant of TSubmitChangesFrame: the code-mapped context
// (DemoContext) and the entities of Demo.Classes, through the generic
// operations. Its form is the family's with the changes of
// SubmitChangesFrameG.variant.ui.
#pragma once

#include "Demo.Classes.h"
#include "SubmitChangesFrame.h"

namespace Demo {

class TSubmitChangesFrameG : public TSubmitChangesFrame {
  SYS_CLASS(TSubmitChangesFrameG, TSubmitChangesFrame)
 public:
  using TDept = Classes::TDept;
  using TEmp = Classes::TEmp;

  explicit TSubmitChangesFrameG(Sys::TComponent* AOwner);

  void btSubmitChangesClick(QObject* Sender) override;
  void btRejectChangesClick(QObject* Sender) override;

 protected:
  void RefreshGrids() override;
};

}  // namespace Demo
