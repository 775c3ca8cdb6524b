// The attribute-mapped entities variant of TGetEntityFrame: the
// attribute-mapped entity context (EntityContext) and the entities of
// Demo.AttributeClasses, with meta types and members looked up by name. Its
// form is the family's with the changes of GetEntityFrameE.variant.ui.
#pragma once

#include "Demo.AttributeClasses.h"
#include "GetEntityFrame.h"

namespace Demo {

class TGetEntityFrameE : public TGetEntityFrame {
  SYS_CLASS(TGetEntityFrameE, TGetEntityFrame)
 public:
  using TDept = AttributeClasses::TDept;
  using TEmp = AttributeClasses::TEmp;

  explicit TGetEntityFrameE(Sys::TComponent* AOwner);

  void btGetEntityByIDClick(QObject* Sender) override;
  void btGetEntityByConditionClick(QObject* Sender) override;
  void btGetEntityByExpressionClick(QObject* Sender) override;
  void btGetEntityByPKClick(QObject* Sender) override;
  void btGetEntityByLinqClick(QObject* Sender) override;
};

}  // namespace Demo
