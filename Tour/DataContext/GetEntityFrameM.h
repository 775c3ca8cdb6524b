// The code-mapped variant of TGetEntityFrame: the code-mapped context
// (DemoContext) and the entities of Demo.Classes, through the non-generic
// operations. Its form is the family's with the changes of
// GetEntityFrameM.variant.ui.
#pragma once

#include "Demo.Classes.h"
#include "GetEntityFrame.h"

namespace Demo {

class TGetEntityFrameM : public TGetEntityFrame {
  SYS_CLASS(TGetEntityFrameM, TGetEntityFrame)
 public:
  using TDept = Classes::TDept;
  using TEmp = Classes::TEmp;

  explicit TGetEntityFrameM(Sys::TComponent* AOwner);

  void btGetEntityByIDClick(QObject* Sender) override;
  void btGetEntityByConditionClick(QObject* Sender) override;
  void btGetEntityByExpressionClick(QObject* Sender) override;
  void btGetEntityByPKClick(QObject* Sender) override;
  void btGetEntityByLinqClick(QObject* Sender) override;
};

}  // namespace Demo
