// The attribute-mapped entities variant of TNullableTypesFrame: the
// attribute-mapped entity context (EntityContext) and the entities of
// Demo.AttributeClasses, with meta types and members looked up by name.
// Its form is the family's with the changes of
// NullableTypesFrameE.variant.ui.
#pragma once

#include "Demo.AttributeClasses.h"
#include "NullableTypesFrame.h"

namespace Demo {

class TNullableTypesFrameE : public TNullableTypesFrame {
  SYS_CLASS(TNullableTypesFrameE, TNullableTypesFrame)
 public:
  using TDept = AttributeClasses::TDept;
  using TEmp = AttributeClasses::TEmp;

  explicit TNullableTypesFrameE(Sys::TComponent* AOwner);

  void btSetNumericClick(QObject* Sender) override;
  void btSetNullClick(QObject* Sender) override;
  // Writes the commission or "Emp.Comm is NULL" between separators; the
  // source memo keeps what it showed.
  void btGetNullableClick(QObject* Sender) override;
};

}  // namespace Demo
