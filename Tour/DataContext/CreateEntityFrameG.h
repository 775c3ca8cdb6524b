// The generic variant of TCreateEntityFrame: the code-mapped context
// (DemoContext) and the entities of Demo.Classes, through the generic
// operations. Its form is the family's with the changes of
// CreateEntityFrameG.variant.ui.
#pragma once

#include "CreateEntityFrame.h"
#include "Demo.Classes.h"

namespace Demo {

class TCreateEntityFrameG : public TCreateEntityFrame {
  SYS_CLASS(TCreateEntityFrameG, TCreateEntityFrame)
 public:
  using TDept = Classes::TDept;
  using TEmp = Classes::TEmp;

  explicit TCreateEntityFrameG(Sys::TComponent* AOwner);

  void btCreateEntityClick(QObject* Sender) override;
  void btCreateEntityWithAutoIDClick(QObject* Sender) override;
  void btCreateAttachedEntityClick(QObject* Sender) override;

 protected:
  void RefreshGrid() override;
};

}  // namespace Demo
