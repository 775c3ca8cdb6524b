// The code-mapped variant of TDeleteCascadeFrame: the code-mapped context
// (DemoContext) and the entities of Demo.Classes, through the non-generic
// operations. Its form is the family's with the changes of
// DeleteCascadeFrameM.variant.ui.
#pragma once

#include "DeleteCascadeFrame.h"
#include "Demo.Classes.h"

namespace Demo {

class TDeleteCascadeFrameM : public TDeleteCascadeFrame {
  SYS_CLASS(TDeleteCascadeFrameM, TDeleteCascadeFrame)
 public:
  using TDept = Classes::TDept;
  using TEmp = Classes::TEmp;

  explicit TDeleteCascadeFrameM(Sys::TComponent* AOwner);

  void btDeleteCascadeClick(QObject* Sender) override;
  void btCancelDeleteCascadeClick(QObject* Sender) override;
  void btDeleteAndSaveCascadeClick(QObject* Sender) override;
  // Only the variants have this button: deleting the last department
  // without the cascade, which the database refuses while it has
  // employees. A refused deletion is cancelled before the error goes on;
  // no source piece is shown.
  void btDeleteDeptClick(QObject* Sender);

 protected:
  void RefreshGrids() override;
};

}  // namespace Demo
