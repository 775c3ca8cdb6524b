// The code-mapped variant of TDataValidationFrame: the code-mapped context (DemoContext) and the entities of Demo.Classes, through the non-generic operations. Its form is the
// family's with the changes of DataValidationFrameM.variant.ui.
#pragma once

#include "Demo.Classes.h"
#include "DataValidationFrame.h"

namespace Demo {

class TDataValidationFrameM : public TDataValidationFrame {
  SYS_CLASS(TDataValidationFrameM, TDataValidationFrame)
 public:
  using TEmp = Classes::TEmp;

  explicit TDataValidationFrameM(Sys::TComponent* AOwner);

  // Shows every employee.
  void LoadData() override;
  // The current employee's name becomes edEName's text and is saved.
  void btSetLongStringClick(QObject* Sender) override;
};

}  // namespace Demo
