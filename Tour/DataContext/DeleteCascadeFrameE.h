// The attribute-mapped entities variant of TDeleteCascadeFrame: the
// attribute-mapped entity context (EntityContext) and the entities of
// Demo.AttributeClasses, with meta types and members looked up by name.
// Its form is the family's with the changes of
// DeleteCascadeFrameE.variant.ui.
#pragma once

#include "DeleteCascadeFrame.h"
#include "Demo.AttributeClasses.h"

namespace Demo {

class TDeleteCascadeFrameE : public TDeleteCascadeFrame {
  SYS_CLASS(TDeleteCascadeFrameE, TDeleteCascadeFrame)
 public:
  using TDept = AttributeClasses::TDept;
  using TEmp = AttributeClasses::TEmp;

  explicit TDeleteCascadeFrameE(Sys::TComponent* AOwner);

  void btDeleteCascadeClick(QObject* Sender) override;
  void btCancelDeleteCascadeClick(QObject* Sender) override;
  void btDeleteAndSaveCascadeClick(QObject* Sender) override;
  // Only the variants have this button: deleting the last department
  // without the cascade, which the database refuses while it has
  // employees. A refused deletion is cancelled before the error goes on;
  // no source piece is shown.
  void btDeleteDeptClick(QObject* Sender);

 protected:
  void RefreshGrids() override;
};

}  // namespace Demo
