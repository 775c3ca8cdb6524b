// The attribute-mapped entities variant of TDeleteEntityFrame: the
// attribute-mapped entity context (EntityContext) and the entities of
// Demo.AttributeClasses, with meta types and members looked up by name.
// Its form is the family's with the changes of
// DeleteEntityFrameE.variant.ui.
#pragma once

#include "DeleteEntityFrame.h"
#include "Demo.AttributeClasses.h"

namespace Demo {

class TDeleteEntityFrameE : public TDeleteEntityFrame {
  SYS_CLASS(TDeleteEntityFrameE, TDeleteEntityFrame)
 public:
  using TDept = AttributeClasses::TDept;
  using TEmp = AttributeClasses::TEmp;

  explicit TDeleteEntityFrameE(Sys::TComponent* AOwner);

  void btDeleteEntityClick(QObject* Sender) override;
  void btCancelDeleteClick(QObject* Sender) override;
  void btDeleteAndSaveClick(QObject* Sender) override;

 protected:
  void RefreshGrid() override;
};

}  // namespace Demo
