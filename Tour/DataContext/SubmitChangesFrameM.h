// The code-mapped variant of TSubmitChangesFrame: the code-mapped context
// (DemoContext) and the entities of Demo.Classes, through the non-generic
// operations. Its form is the family's with the changes of
// SubmitChangesFrameM.variant.ui.
#pragma once

#include "Demo.Classes.h"
#include "SubmitChangesFrame.h"

namespace Demo {

class TSubmitChangesFrameM : public TSubmitChangesFrame {
  SYS_CLASS(TSubmitChangesFrameM, TSubmitChangesFrame)
 public:
  using TDept = Classes::TDept;
  using TEmp = Classes::TEmp;

  explicit TSubmitChangesFrameM(Sys::TComponent* AOwner);

  void btSubmitChangesClick(QObject* Sender) override;
  void btRejectChangesClick(QObject* Sender) override;

 protected:
  void RefreshGrids() override;
};

}  // namespace Demo
