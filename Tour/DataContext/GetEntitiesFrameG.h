// The generic variant of TGetEntitiesFrame: the code-mapped context
// (DemoContext) and the entities of Demo.Classes, through the generic
// operations. Its form is the family's with the changes of
// GetEntitiesFrameG.variant.ui.
#pragma once

#include "Demo.Classes.h"
#include "GetEntitiesFrame.h"

namespace Demo {

class TGetEntitiesFrameG : public TGetEntitiesFrame {
  SYS_CLASS(TGetEntitiesFrameG, TGetEntitiesFrame)
 public:
  using TDept = Classes::TDept;
  using TEmp = Classes::TEmp;

  explicit TGetEntitiesFrameG(Sys::TComponent* AOwner);

  void btGetGCollectionByConditionClick(QObject* Sender) override;
  void btGetGCollectionByExpressionClick(QObject* Sender) override;
  void btGetGCollectionByKeyClick(QObject* Sender) override;
};

}  // namespace Demo
