// The attribute-mapped objects variant of TModifyEntityFrame: the object
// context (ObjectContext) and the plain objects of Demo.Objects, through
// its generic operations. Its form is the family's with the changes of
// ModifyEntityFrameO.variant.ui.
#pragma once

#include "Demo.Objects.h"
#include "ModifyEntityFrame.h"

namespace Demo {

class TModifyEntityFrameO : public TModifyEntityFrame {
  SYS_CLASS(TModifyEntityFrameO, TModifyEntityFrame)
 public:
  using TDept = Objects::TDept;
  using TEmp = Objects::TEmp;

  explicit TModifyEntityFrameO(Sys::TComponent* AOwner);

  void btModifyEntityClick(QObject* Sender) override;
  void btCancelModifyClick(QObject* Sender) override;

 protected:
  void RefreshGrid() override;
};

}  // namespace Demo
