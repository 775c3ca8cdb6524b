// The attribute-mapped objects variant of TDeleteEntityFrame: the object
// context (ObjectContext) and the plain objects of Demo.Objects, through
// its generic operations. Its form is the family's with the changes of
// DeleteEntityFrameO.variant.ui.
#pragma once

#include "DeleteEntityFrame.h"
#include "Demo.Objects.h"

namespace Demo {

class TDeleteEntityFrameO : public TDeleteEntityFrame {
  SYS_CLASS(TDeleteEntityFrameO, TDeleteEntityFrame)
 public:
  using TDept = Objects::TDept;
  using TEmp = Objects::TEmp;

  explicit TDeleteEntityFrameO(Sys::TComponent* AOwner);

  void btDeleteEntityClick(QObject* Sender) override;
  void btCancelDeleteClick(QObject* Sender) override;
  void btDeleteAndSaveClick(QObject* Sender) override;

 protected:
  void RefreshGrid() override;
};

}  // namespace Demo
