// The generic variant of TModifyCascadeFrame: the code-mapped context
// (DemoContext) and the entities of Demo.Classes, through the generic
// operations. Its form is the family's with the changes of
// ModifyCascadeFrameG.variant.ui.
#pragma once

#include "Demo.Classes.h"
#include "ModifyCascadeFrame.h"

namespace Demo {

class TModifyCascadeFrameG : public TModifyCascadeFrame {
  SYS_CLASS(TModifyCascadeFrameG, TModifyCascadeFrame)
 public:
  using TDept = Classes::TDept;
  using TEmp = Classes::TEmp;

  explicit TModifyCascadeFrameG(Sys::TComponent* AOwner);

  void btModifyCascadeClick(QObject* Sender) override;
  void btCanceCascadeClick(QObject* Sender) override;

 protected:
  void RefreshGrids() override;
};

}  // namespace Demo
