// The family page "Create New Entity": creating departments, with a key
// given, generated or on attaching. It owns the form
// (CreateEntityFrame.ui) and one click handler per button, which only
// shows the handler's source piece; each variant (M, G, E, O) overrides
// the handlers to create and save a department and show all departments in
// grdResult, then calls this class's handler.
#pragma once

#include "DataContextFrame.h"
#include "ui_CreateEntityFrame.h"

namespace Demo {

class TCreateEntityFrame : public TDataContextFrame {
  SYS_CLASS(TCreateEntityFrame, TDataContextFrame)
 public:
  explicit TCreateEntityFrame(Sys::TComponent* AOwner);

  // The grid filled (RefreshGrid).
  void LoadData() override;

  virtual void btCreateEntityClick(QObject* Sender);
  virtual void btCreateEntityWithAutoIDClick(QObject* Sender);
  virtual void btCreateAttachedEntityClick(QObject* Sender);

  Ui::CreateEntityFrame Form;

 protected:
  // Reads all departments into grdResult again from the variant's context;
  // every handler ends with it. Nothing here.
  virtual void RefreshGrid() {}
};

}  // namespace Demo
