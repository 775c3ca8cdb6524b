// The code-mapped variant of TGetEntityCollectionFrame: the code-mapped
// context (DemoContext) and the entities of Demo.Classes, through the
// non-generic operations. Its form is the family's with the changes of
// GetEntityCollectionFrameM.variant.ui.
#pragma once

#include "Demo.Classes.h"
#include "GetEntityCollectionFrame.h"

namespace Demo {

class TGetEntityCollectionFrameM : public TGetEntityCollectionFrame {
  SYS_CLASS(TGetEntityCollectionFrameM, TGetEntityCollectionFrame)
 public:
  using TDept = Classes::TDept;
  using TEmp = Classes::TEmp;

  explicit TGetEntityCollectionFrameM(Sys::TComponent* AOwner);

  void btGetEntitiesByCollectionClick(QObject* Sender) override;
  void btGetProperiesByCollectionClick(QObject* Sender) override;
};

}  // namespace Demo
