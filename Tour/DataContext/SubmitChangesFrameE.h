// The attribute-mapped entities variant of TSubmitChangesFrame: the
// attribute-mapped entity context (EntityContext) and the entities of
// Demo.AttributeClasses, with meta types and members looked up by name.
// Its form is the family's with the changes of
// SubmitChangesFrameE.variant.ui.
#pragma once

#include "Demo.AttributeClasses.h"
#include "SubmitChangesFrame.h"

namespace Demo {

class TSubmitChangesFrameE : public TSubmitChangesFrame {
  SYS_CLASS(TSubmitChangesFrameE, TSubmitChangesFrame)
 public:
  using TDept = AttributeClasses::TDept;
  using TEmp = AttributeClasses::TEmp;

  explicit TSubmitChangesFrameE(Sys::TComponent* AOwner);

  void btSubmitChangesClick(QObject* Sender) override;
  void btRejectChangesClick(QObject* Sender) override;

 protected:
  void RefreshGrids() override;
};

}  // namespace Demo
