// The family page "Modify Entity Cascade": changing the first department
// and its employees together and saving or cancelling them with the
// cascade. It owns the form (ModifyCascadeFrame.ui) and one click handler
// per button, which only shows the handler's source piece; each variant
// (M, G, E) overrides the handlers to change the first department and its
// employees, save or cancel with the cascade, and show all departments in
// grdMaster and all employees in grdDetail, then calls this class's
// handler.
#pragma once

#include "DataContextFrame.h"
#include "ui_ModifyCascadeFrame.h"

namespace Demo {

class TModifyCascadeFrame : public TDataContextFrame {
  SYS_CLASS(TModifyCascadeFrame, TDataContextFrame)
 public:
  explicit TModifyCascadeFrame(Sys::TComponent* AOwner);

  // The master grid 300 pixels wide.
  void Initialize() override;
  // The grids filled (RefreshGrids).
  void LoadData() override;

  virtual void btModifyCascadeClick(QObject* Sender);
  virtual void btCanceCascadeClick(QObject* Sender);

  Ui::ModifyCascadeFrame Form;

 protected:
  // Reads all departments into grdMaster and all employees into grdDetail
  // again from the variant's context; every handler ends with it. Nothing
  // here.
  virtual void RefreshGrids() {}
};

}  // namespace Demo
