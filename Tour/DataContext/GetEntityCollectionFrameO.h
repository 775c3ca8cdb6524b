// The attribute-mapped objects variant of TGetEntityCollectionFrame: the
// object context (ObjectContext) and the plain objects of Demo.Objects,
// through its generic operations. Its form is the family's with the changes
// of GetEntityCollectionFrameO.variant.ui.
#pragma once

#include "Demo.Objects.h"
#include "GetEntityCollectionFrame.h"

namespace Demo {

class TGetEntityCollectionFrameO : public TGetEntityCollectionFrame {
  SYS_CLASS(TGetEntityCollectionFrameO, TGetEntityCollectionFrame)
 public:
  using TDept = Objects::TDept;
  using TEmp = Objects::TEmp;

  explicit TGetEntityCollectionFrameO(Sys::TComponent* AOwner);

  void btGetEntitiesByCollectionClick(QObject* Sender) override;
  void btGetProperiesByCollectionClick(QObject* Sender) override;
};

}  // namespace Demo
