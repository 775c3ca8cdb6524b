// The family page "Delete Entity": deleting the last employee and saving
// or cancelling the deletion. It owns the form (DeleteEntityFrame.ui) and
// one click handler per button, which only shows the handler's source
// piece; each variant (M, G, E, O) overrides the handlers to delete the
// last employee, save or cancel, and show all employees in grdResult, then
// calls this class's handler.
#pragma once

#include "DataContextFrame.h"
#include "ui_DeleteEntityFrame.h"

namespace Demo {

class TDeleteEntityFrame : public TDataContextFrame {
  SYS_CLASS(TDeleteEntityFrame, TDataContextFrame)
 public:
  explicit TDeleteEntityFrame(Sys::TComponent* AOwner);

  // The grid filled (RefreshGrid).
  void LoadData() override;

  virtual void btDeleteEntityClick(QObject* Sender);
  virtual void btCancelDeleteClick(QObject* Sender);
  virtual void btDeleteAndSaveClick(QObject* Sender);

  Ui::DeleteEntityFrame Form;

 protected:
  // Reads all employees into grdResult again from the variant's context;
  // every handler ends with it. Nothing here.
  virtual void RefreshGrid() {}
};

}  // namespace Demo
