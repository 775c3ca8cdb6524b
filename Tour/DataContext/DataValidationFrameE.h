// The attribute-mapped variant of TDataValidationFrame: the attribute-mapped context (EntityContext) and the entities of Demo.AttributeClasses. Its form is the
// family's with the changes of DataValidationFrameE.variant.ui.
#pragma once

#include "Demo.AttributeClasses.h"
#include "DataValidationFrame.h"

namespace Demo {

class TDataValidationFrameE : public TDataValidationFrame {
  SYS_CLASS(TDataValidationFrameE, TDataValidationFrame)
 public:
  using TEmp = AttributeClasses::TEmp;

  explicit TDataValidationFrameE(Sys::TComponent* AOwner);

  // Shows every employee.
  void LoadData() override;
  // The current employee's name becomes edEName's text and is saved.
  void btSetLongStringClick(QObject* Sender) override;
};

}  // namespace Demo
