// The attribute-mapped entities variant of TGetEntityCollectionFrame: the
// attribute-mapped entity context (EntityContext) and the entities of
// Demo.AttributeClasses, with meta types and members looked up by name. Its
// form is the family's with the changes of
// GetEntityCollectionFrameE.variant.ui.
#pragma once

#include "Demo.AttributeClasses.h"
#include "GetEntityCollectionFrame.h"

namespace Demo {

class TGetEntityCollectionFrameE : public TGetEntityCollectionFrame {
  SYS_CLASS(TGetEntityCollectionFrameE, TGetEntityCollectionFrame)
 public:
  using TDept = AttributeClasses::TDept;
  using TEmp = AttributeClasses::TEmp;

  explicit TGetEntityCollectionFrameE(Sys::TComponent* AOwner);

  void btGetEntitiesByCollectionClick(QObject* Sender) override;
  void btGetProperiesByCollectionClick(QObject* Sender) override;
};

}  // namespace Demo
