// The generic variant of TModifyEntityFrame: the code-mapped context
// (DemoContext) and the entities of Demo.Classes, through the generic
// operations. Its form is the family's with the changes of
// ModifyEntityFrameG.variant.ui.
#pragma once

#include "Demo.Classes.h"
#include "ModifyEntityFrame.h"

namespace Demo {

class TModifyEntityFrameG : public TModifyEntityFrame {
  SYS_CLASS(TModifyEntityFrameG, TModifyEntityFrame)
 public:
  using TDept = Classes::TDept;
  using TEmp = Classes::TEmp;

  explicit TModifyEntityFrameG(Sys::TComponent* AOwner);

  void btModifyEntityClick(QObject* Sender) override;
  void btCancelModifyClick(QObject* Sender) override;

 protected:
  void RefreshGrid() override;
};

}  // namespace Demo
