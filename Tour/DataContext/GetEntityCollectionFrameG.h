// The generic variant of TGetEntityCollectionFrame: the code-mapped context
// (DemoContext) and the entities of Demo.Classes, through the generic
// operations. Its form is the family's with the changes of
// GetEntityCollectionFrameG.variant.ui.
#pragma once

#include "Demo.Classes.h"
#include "GetEntityCollectionFrame.h"

namespace Demo {

class TGetEntityCollectionFrameG : public TGetEntityCollectionFrame {
  SYS_CLASS(TGetEntityCollectionFrameG, TGetEntityCollectionFrame)
 public:
  using TDept = Classes::TDept;
  using TEmp = Classes::TEmp;

  explicit TGetEntityCollectionFrameG(Sys::TComponent* AOwner);

  void btGetEntitiesByCollectionClick(QObject* Sender) override;
  void btGetProperiesByCollectionClick(QObject* Sender) override;
};

}  // namespace Demo
