// The generic variant of TNullableTypesFrame: the code-mapped context
// (DemoContext) and the entities of Demo.Classes, through the generic
// operations. Its form is the family's with the changes of
// NullableTypesFrameG.variant.ui.
#pragma once

#include "Demo.Classes.h"
#include "NullableTypesFrame.h"

namespace Demo {

class TNullableTypesFrameG : public TNullableTypesFrame {
  SYS_CLASS(TNullableTypesFrameG, TNullableTypesFrame)
 public:
  using TDept = Classes::TDept;
  using TEmp = Classes::TEmp;

  explicit TNullableTypesFrameG(Sys::TComponent* AOwner);

  void btSetNumericClick(QObject* Sender) override;
  void btSetNullClick(QObject* Sender) override;
  // Writes the commission or "Emp.Comm is NULL" between separators; the
  // source memo keeps what it showed.
  void btGetNullableClick(QObject* Sender) override;
};

}  // namespace Demo
