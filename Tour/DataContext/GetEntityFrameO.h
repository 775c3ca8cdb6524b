// The attribute-mapped objects variant of TGetEntityFrame: the object
// context (ObjectContext) and the plain objects of Demo.Objects, through its
// generic operations. Its form is the family's with the changes of
// GetEntityFrameO.variant.ui.
#pragma once

#include "Demo.Objects.h"
#include "GetEntityFrame.h"

namespace Demo {

class TGetEntityFrameO : public TGetEntityFrame {
  SYS_CLASS(TGetEntityFrameO, TGetEntityFrame)
 public:
  using TDept = Objects::TDept;
  using TEmp = Objects::TEmp;

  explicit TGetEntityFrameO(Sys::TComponent* AOwner);

  void btGetGEntityByIDClick(QObject* Sender) override;
  void btGetGEntityByConditionClick(QObject* Sender) override;
  void btGetGEntityByExpressionClick(QObject* Sender) override;
  void btGetGEntityByPKClick(QObject* Sender) override;
  void btGetGEntityByLinqClick(QObject* Sender) override;
};

}  // namespace Demo
