// The generic variant of TDataValidationFrame: the code-mapped context (DemoContext) and the entities of Demo.Classes, through the generic operations. Its form is the
// family's with the changes of DataValidationFrameG.variant.ui.
#pragma once

#include "Demo.Classes.h"
#include "DataValidationFrame.h"

namespace Demo {

class TDataValidationFrameG : public TDataValidationFrame {
  SYS_CLASS(TDataValidationFrameG, TDataValidationFrame)
 public:
  using TEmp = Classes::TEmp;

  explicit TDataValidationFrameG(Sys::TComponent* AOwner);

  // Shows every employee.
  void LoadData() override;
  // The current employee's name becomes edEName's text and is saved.
  void btSetLongStringClick(QObject* Sender) override;
};

}  // namespace Demo
