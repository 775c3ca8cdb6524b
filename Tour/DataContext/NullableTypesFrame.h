// The family page "Nullable Types": the last employee's nullable
// commission (Comm) read, set to a number and set to null, and saved. It
// owns the form (NullableTypesFrame.ui) and one click handler per button,
// which only shows the handler's source piece; each variant (M, G, E)
// overrides the handlers to set or read the commission and write the
// employee or the value into mmResult, then calls this class's handler.
#pragma once

#include "DataContextFrame.h"
#include "ui_NullableTypesFrame.h"

namespace Demo {

class TNullableTypesFrame : public TDataContextFrame {
  SYS_CLASS(TNullableTypesFrame, TDataContextFrame)
 public:
  explicit TNullableTypesFrame(Sys::TComponent* AOwner);

  virtual void btSetNumericClick(QObject* Sender);
  virtual void btSetNullClick(QObject* Sender);
  virtual void btGetNullableClick(QObject* Sender);

  Ui::NullableTypesFrame Form;
};

}  // namespace Demo
