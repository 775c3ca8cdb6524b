// The attribute-mapped entities variant of TGetEntityReferenceFrame: the
// attribute-mapped entity context (EntityContext) and the entities of
// Demo.AttributeClasses, with meta types and members looked up by name. Its
// form is the family's with the changes of
// GetEntityReferenceFrameE.variant.ui.
#pragma once

#include "Demo.AttributeClasses.h"
#include "GetEntityReferenceFrame.h"

namespace Demo {

class TGetEntityReferenceFrameE : public TGetEntityReferenceFrame {
  SYS_CLASS(TGetEntityReferenceFrameE, TGetEntityReferenceFrame)
 public:
  using TDept = AttributeClasses::TDept;
  using TEmp = AttributeClasses::TEmp;

  explicit TGetEntityReferenceFrameE(Sys::TComponent* AOwner);

  void btGetEntityByReferenceClick(QObject* Sender) override;
  void btGetProperiesByReferenceClick(QObject* Sender) override;
};

}  // namespace Demo
