// The attribute-mapped objects variant of TCreateEntityFrame: the object
// context (ObjectContext) and the plain objects of Demo.Objects, through
// its generic operations. Its form is the family's with the changes of
// CreateEntityFrameO.variant.ui.
#pragma once

#include "CreateEntityFrame.h"
#include "Demo.Objects.h"

namespace Demo {

class TCreateEntityFrameO : public TCreateEntityFrame {
  SYS_CLASS(TCreateEntityFrameO, TCreateEntityFrame)
 public:
  using TDept = Objects::TDept;
  using TEmp = Objects::TEmp;

  explicit TCreateEntityFrameO(Sys::TComponent* AOwner);

  void btCreateEntityClick(QObject* Sender) override;
  void btCreateEntityWithAutoIDClick(QObject* Sender) override;
  void btCreateAttachedEntityClick(QObject* Sender) override;

 protected:
  void RefreshGrid() override;
};

}  // namespace Demo
