// The attribute-mapped objects variant of TGetEntitiesFrame: the object
// context (ObjectContext) and the plain objects of Demo.Objects, through its
// generic operations. Its form is the family's with the changes of
// GetEntitiesFrameO.variant.ui.
#pragma once

#include "Demo.Objects.h"
#include "GetEntitiesFrame.h"

namespace Demo {

class TGetEntitiesFrameO : public TGetEntitiesFrame {
  SYS_CLASS(TGetEntitiesFrameO, TGetEntitiesFrame)
 public:
  using TDept = Objects::TDept;
  using TEmp = Objects::TEmp;

  explicit TGetEntitiesFrameO(Sys::TComponent* AOwner);

  void btGetGCollectionByConditionClick(QObject* Sender) override;
  void btGetGCollectionByExpressionClick(QObject* Sender) override;
  void btGetGCollectionByKeyClick(QObject* Sender) override;
  void btGetCollectionByLinqClick(QObject* Sender) override;
};

}  // namespace Demo
