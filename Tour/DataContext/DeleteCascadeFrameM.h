// The code-mapped variant of TDeleteCascadeFrame: the code-mapped context
// (DemoContext) and the entities of Demo.Classes, through the non-generic
// operations. Its form is the family's with the changes of
// DeleteCascadeFrameM.variant.ui.
#pragma once

#include "Demo.Classes.h"
#include "DeleteCascadeFrame.h"

namespace Demo {

class TDeleteCascadeFrameM : public TDeleteCascadeFrame {
  SYS_CLASS(TDeleteCascadeFrameM, TDeleteCascadeFrame)
 public:
  using TDept = Classes::TDept;
  using TEmp = Classes::TEmp;

  explicit TDeleteCascadeFrameM(Sys::TComponent* AOwner);

  // Shows all departments in grdMaster and all employees in grdDetail.
  void Initialize() override;

  void btDeleteCascadeClick(QObject* Sender) override;
  void btCancelDeleteCascadeClick(QObject* Sender) override;
  void btDeleteAndSaveCascadeClick(QObject* Sender) override;
  // Only the variants have this button: deleting the last department
  // without the cascade, which the database refuses while it has
  // employees. A refused deletion is cancelled before the error goes on;
  // no source piece is shown.
  void btDeleteDeptClick(QObject* Sender);

 private:
  // Reads and shows all departments in grdMaster and all employees in
  // grdDetail again.
  void RefreshGrids();
};

}  // namespace Demo
