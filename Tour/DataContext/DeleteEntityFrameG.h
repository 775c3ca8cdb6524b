// The generic variant of TDeleteEntityFrame: the code-mapped context
// (DemoContext) and the entities of Demo.Classes, through the generic
// operations. Its form is the family's with the changes of
// DeleteEntityFrameG.variant.ui.
#pragma once

#include "DeleteEntityFrame.h"
#include "Demo.Classes.h"

namespace Demo {

class TDeleteEntityFrameG : public TDeleteEntityFrame {
  SYS_CLASS(TDeleteEntityFrameG, TDeleteEntityFrame)
 public:
  using TDept = Classes::TDept;
  using TEmp = Classes::TEmp;

  explicit TDeleteEntityFrameG(Sys::TComponent* AOwner);

  void btDeleteEntityClick(QObject* Sender) override;
  void btCancelDeleteClick(QObject* Sender) override;
  void btDeleteAndSaveClick(QObject* Sender) override;

 protected:
  void RefreshGrid() override;
};

}  // namespace Demo
