// The attribute-mapped entities variant of TModifyEntityFrame: the
// attribute-mapped entity context (EntityContext) and the entities of
// Demo.AttributeClasses, with meta types and members looked up by name.
// Its form is the family's with the changes of
// ModifyEntityFrameE.variant.ui.
#pragma once

#include "Demo.AttributeClasses.h"
#include "ModifyEntityFrame.h"

namespace Demo {

class TModifyEntityFrameE : public TModifyEntityFrame {
  SYS_CLASS(TModifyEntityFrameE, TModifyEntityFrame)
 public:
  using TDept = AttributeClasses::TDept;
  using TEmp = AttributeClasses::TEmp;

  explicit TModifyEntityFrameE(Sys::TComponent* AOwner);

  void btModifyEntityClick(QObject* Sender) override;
  void btCancelModifyClick(QObject* Sender) override;

 protected:
  void RefreshGrid() override;
};

}  // namespace Demo
