// The code-mapped variant of TModifyEntityFrame: the code-mapped context
// (DemoContext) and the entities of Demo.Classes, through the non-generic
// operations. Its form is the family's with the changes of
// ModifyEntityFrameM.variant.ui.
#pragma once

#include "Demo.Classes.h"
#include "ModifyEntityFrame.h"

namespace Demo {

class TModifyEntityFrameM : public TModifyEntityFrame {
  SYS_CLASS(TModifyEntityFrameM, TModifyEntityFrame)
 public:
  using TDept = Classes::TDept;
  using TEmp = Classes::TEmp;

  explicit TModifyEntityFrameM(Sys::TComponent* AOwner);

  void btModifyEntityClick(QObject* Sender) override;
  void btCancelModifyClick(QObject* Sender) override;

 protected:
  void RefreshGrid() override;
};

}  // namespace Demo
