// The attribute-mapped entities variant of TGetEntitiesFrame: the
// attribute-mapped entity context (EntityContext) and the entities of
// Demo.AttributeClasses, with meta types and members looked up by name. Its
// form is the family's with the changes of GetEntitiesFrameE.variant.ui.
#pragma once

#include "Demo.AttributeClasses.h"
#include "GetEntitiesFrame.h"

namespace Demo {

class TGetEntitiesFrameE : public TGetEntitiesFrame {
  SYS_CLASS(TGetEntitiesFrameE, TGetEntitiesFrame)
 public:
  using TDept = AttributeClasses::TDept;
  using TEmp = AttributeClasses::TEmp;

  explicit TGetEntitiesFrameE(Sys::TComponent* AOwner);

  void btGetCollectionByConditionClick(QObject* Sender) override;
  void btGetCollectionByExpressionClick(QObject* Sender) override;
  void btGetCollectionByKeyClick(QObject* Sender) override;
  void btGetCollectionByLinqClick(QObject* Sender) override;
};

}  // namespace Demo
