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

  // Shows all departments in grdMaster and all employees in grdDetail.
  void Initialize() override;

  void btModifyCascadeClick(QObject* Sender) override;
  void btCanceCascadeClick(QObject* Sender) override;

 private:
  // Reads and shows all departments in grdMaster and all employees in
  // grdDetail again.
  void RefreshGrids();
};

}  // namespace Demo
