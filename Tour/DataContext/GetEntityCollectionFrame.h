// The family page "Get Entities By Collection": reading the employees of a
// department's collection. It owns the form (GetEntityCollectionFrame.ui)
// and one click handler per button, which only shows the handler's source
// piece; each variant (M, G, E, O) shows its buttons, overrides their
// handlers to run its calls and show the result in mmResult, then calls this
// class's handler.
#pragma once

#include "DataContextFrame.h"
#include "ui_GetEntityCollectionFrame.h"

namespace Demo {

class TGetEntityCollectionFrame : public TDataContextFrame {
  SYS_CLASS(TGetEntityCollectionFrame, TDataContextFrame)
 public:
  explicit TGetEntityCollectionFrame(Sys::TComponent* AOwner);

  virtual void btGetEntitiesByCollectionClick(QObject* Sender);
  virtual void btGetProperiesByCollectionClick(QObject* Sender);

  Ui::GetEntityCollectionFrame Form;
};

}  // namespace Demo
