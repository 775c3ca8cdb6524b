// The attribute-mapped objects variant of TGetEntityReferenceFrame: the
// object context (ObjectContext) and the plain objects of Demo.Objects,
// through its generic operations. Its form is the family's with the changes
// of GetEntityReferenceFrameO.variant.ui.
#pragma once

#include "Demo.Objects.h"
#include "GetEntityReferenceFrame.h"

namespace Demo {

class TGetEntityReferenceFrameO : public TGetEntityReferenceFrame {
  SYS_CLASS(TGetEntityReferenceFrameO, TGetEntityReferenceFrame)
 public:
  using TDept = Objects::TDept;
  using TEmp = Objects::TEmp;

  explicit TGetEntityReferenceFrameO(Sys::TComponent* AOwner);

  void btGetEntityByReferenceClick(QObject* Sender) override;
  void btGetProperiesByReferenceClick(QObject* Sender) override;
};

}  // namespace Demo
