// The family page "Submit All Changes": three pending changes of a context
// (a department renamed, an employee deleted, another renamed) written
// together in one transaction or all rejected. It owns the form
// (SubmitChangesFrame.ui) and one click handler per button, which only
// shows the handler's source piece; each variant (M, G, E) overrides the
// handlers to make the three changes, submit or reject them, and show all
// departments in grdMaster and all employees in grdDetail, then calls this
// class's handler.
#pragma once

#include "DataContextFrame.h"
#include "ui_SubmitChangesFrame.h"

namespace Demo {

class TSubmitChangesFrame : public TDataContextFrame {
  SYS_CLASS(TSubmitChangesFrame, TDataContextFrame)
 public:
  explicit TSubmitChangesFrame(Sys::TComponent* AOwner);

  // The master grid 300 pixels wide.
  void Initialize() override;
  // The grids filled (RefreshGrids).
  void LoadData() override;

  virtual void btSubmitChangesClick(QObject* Sender);
  virtual void btRejectChangesClick(QObject* Sender);

  Ui::SubmitChangesFrame Form;

 protected:
  // Reads all departments into grdMaster and all employees into grdDetail
  // again from the variant's context; every handler ends with it. Nothing
  // here.
  virtual void RefreshGrids() {}
};

}  // namespace Demo
