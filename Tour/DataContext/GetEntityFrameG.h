// The generic variant of TGetEntityFrame: the code-mapped context
// (DemoContext) and the entities of Demo.Classes, through the generic
// operations. Its form is the family's with the changes of
// GetEntityFrameG.variant.ui.
#pragma once

#include "Demo.Classes.h"
#include "GetEntityFrame.h"

namespace Demo {

class TGetEntityFrameG : public TGetEntityFrame {
  SYS_CLASS(TGetEntityFrameG, TGetEntityFrame)
 public:
  using TDept = Classes::TDept;
  using TEmp = Classes::TEmp;

  explicit TGetEntityFrameG(Sys::TComponent* AOwner);

  void btGetGEntityByIDClick(QObject* Sender) override;
  void btGetGEntityByConditionClick(QObject* Sender) override;
  void btGetGEntityByExpressionClick(QObject* Sender) override;
  void btGetGEntityByPKClick(QObject* Sender) override;
  void btGetGEntityByLinqClick(QObject* Sender) override;
};

}  // namespace Demo
