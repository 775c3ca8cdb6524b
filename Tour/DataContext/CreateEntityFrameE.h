// The attribute-mapped entities variant of TCreateEntityFrame: the
// attribute-mapped entity context (EntityContext) and the entities of
// Demo.AttributeClasses, with meta types and members looked up by name.
// Its form is the family's with the changes of
// CreateEntityFrameE.variant.ui.
#pragma once

#include "CreateEntityFrame.h"
#include "Demo.AttributeClasses.h"

namespace Demo {

class TCreateEntityFrameE : public TCreateEntityFrame {
  SYS_CLASS(TCreateEntityFrameE, TCreateEntityFrame)
 public:
  using TDept = AttributeClasses::TDept;
  using TEmp = AttributeClasses::TEmp;

  explicit TCreateEntityFrameE(Sys::TComponent* AOwner);

  void btCreateEntityClick(QObject* Sender) override;
  void btCreateEntityWithAutoIDClick(QObject* Sender) override;
  void btCreateAttachedEntityClick(QObject* Sender) override;

 protected:
  void RefreshGrid() override;
};

}  // namespace Demo
