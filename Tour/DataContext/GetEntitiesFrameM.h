// The code-mapped variant of TGetEntitiesFrame: the code-mapped context
// (DemoContext) and the entities of Demo.Classes, through the non-generic
// operations. Its form is the family's with the changes of
// GetEntitiesFrameM.variant.ui.
#pragma once

#include "Demo.Classes.h"
#include "GetEntitiesFrame.h"

namespace Demo {

class TGetEntitiesFrameM : public TGetEntitiesFrame {
  SYS_CLASS(TGetEntitiesFrameM, TGetEntitiesFrame)
 public:
  using TDept = Classes::TDept;
  using TEmp = Classes::TEmp;

  explicit TGetEntitiesFrameM(Sys::TComponent* AOwner);

  void btGetCollectionByConditionClick(QObject* Sender) override;
  void btGetCollectionByExpressionClick(QObject* Sender) override;
  void btGetCollectionByKeyClick(QObject* Sender) override;
  void btGetCollectionByLinqClick(QObject* Sender) override;
};

}  // namespace Demo
