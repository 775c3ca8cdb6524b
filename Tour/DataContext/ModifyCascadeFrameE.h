// The attribute-mapped entities variant of TModifyCascadeFrame: the
// attribute-mapped entity context (EntityContext) and the entities of
// Demo.AttributeClasses, with meta types and members looked up by name.
// Its form is the family's with the changes of
// ModifyCascadeFrameE.variant.ui.
#pragma once

#include "Demo.AttributeClasses.h"
#include "ModifyCascadeFrame.h"

namespace Demo {

class TModifyCascadeFrameE : public TModifyCascadeFrame {
  SYS_CLASS(TModifyCascadeFrameE, TModifyCascadeFrame)
 public:
  using TDept = AttributeClasses::TDept;
  using TEmp = AttributeClasses::TEmp;

  explicit TModifyCascadeFrameE(Sys::TComponent* AOwner);

  void btModifyCascadeClick(QObject* Sender) override;
  void btCanceCascadeClick(QObject* Sender) override;

 protected:
  void RefreshGrids() override;
};

}  // namespace Demo
