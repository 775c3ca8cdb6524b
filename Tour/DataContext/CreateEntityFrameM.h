// The code-mapped variant of TCreateEntityFrame: the code-mapped context
// (DemoContext) and the entities of Demo.Classes, through the non-generic
// operations. Its form is the family's with the changes of
// CreateEntityFrameM.variant.ui.
#pragma once

#include "CreateEntityFrame.h"
#include "Demo.Classes.h"

namespace Demo {

class TCreateEntityFrameM : public TCreateEntityFrame {
  SYS_CLASS(TCreateEntityFrameM, TCreateEntityFrame)
 public:
  using TDept = Classes::TDept;
  using TEmp = Classes::TEmp;

  explicit TCreateEntityFrameM(Sys::TComponent* AOwner);

  void btCreateEntityClick(QObject* Sender) override;
  void btCreateEntityWithAutoIDClick(QObject* Sender) override;
  void btCreateAttachedEntityClick(QObject* Sender) override;

 protected:
  void RefreshGrid() override;
};

}  // namespace Demo
