// The family page "Modify Entity": changing the last employee's name and
// saving or cancelling the change. It owns the form (ModifyEntityFrame.ui)
// and one click handler per button, which only shows the handler's source
// piece; each variant (M, G, E, O) overrides the handlers to change the
// last employee, save or cancel, and show all employees in grdResult, then
// calls this class's handler.
#pragma once

#include "DataContextFrame.h"
#include "ui_ModifyEntityFrame.h"

namespace Demo {

class TModifyEntityFrame : public TDataContextFrame {
  SYS_CLASS(TModifyEntityFrame, TDataContextFrame)
 public:
  explicit TModifyEntityFrame(Sys::TComponent* AOwner);

  // The grid filled (RefreshGrid).
  void LoadData() override;

  virtual void btModifyEntityClick(QObject* Sender);
  virtual void btCancelModifyClick(QObject* Sender);

  Ui::ModifyEntityFrame Form;

 protected:
  // Reads all employees into grdResult again from the variant's context;
  // every handler ends with it. Nothing here.
  virtual void RefreshGrid() {}
};

}  // namespace Demo
