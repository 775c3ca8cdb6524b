// The code-mapped variant of TModifyCascadeFrame: the code-mapped context
// (DemoContext) and the entities of Demo.Classes, through the non-generic
// operations. Its form is the family's with the changes of
// ModifyCascadeFrameM.variant.ui.
#pragma once

#include "Demo.Classes.h"
#include "ModifyCascadeFrame.h"

namespace Demo {

class TModifyCascadeFrameM : public TModifyCascadeFrame {
  SYS_CLASS(TModifyCascadeFrameM, TModifyCascadeFrame)
 public:
  using TDept = Classes::TDept;
  using TEmp = Classes::TEmp;

  explicit TModifyCascadeFrameM(Sys::TComponent* AOwner);

  void btModifyCascadeClick(QObject* Sender) override;
  void btCanceCascadeClick(QObject* Sender) override;

 protected:
  void RefreshGrids() override;
};

}  // namespace Demo
