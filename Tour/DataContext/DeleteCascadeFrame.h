// The family page "Delete Entity Cascade": deleting the last department
// together with its employees, and the refusal without the cascade. It
// owns the form (DeleteCascadeFrame.ui) and one click handler per button,
// which only shows the handler's source piece; each variant (M, G, E)
// overrides the handlers to delete the last department, save or cancel
// with the cascade, and show all departments in grdMaster and all
// employees in grdDetail, then calls this class's handler.
#pragma once

#include "DataContextFrame.h"
#include "ui_DeleteCascadeFrame.h"

namespace Demo {

class TDeleteCascadeFrame : public TDataContextFrame {
  SYS_CLASS(TDeleteCascadeFrame, TDataContextFrame)
 public:
  explicit TDeleteCascadeFrame(Sys::TComponent* AOwner);

  // The master grid 300 pixels wide.
  void Initialize() override;
  // The grids filled (RefreshGrids).
  void LoadData() override;

  virtual void btDeleteCascadeClick(QObject* Sender);
  virtual void btCancelDeleteCascadeClick(QObject* Sender);
  virtual void btDeleteAndSaveCascadeClick(QObject* Sender);

  Ui::DeleteCascadeFrame Form;

 protected:
  // Reads all departments into grdMaster and all employees into grdDetail
  // again from the variant's context; every handler ends with it. Nothing
  // here.
  virtual void RefreshGrids() {}
};

}  // namespace Demo
