// "Master-Detail in EntityDataSet": departments in the master grid and, in
// the detail grid, the employees of the master's current department, linked
// by field names, by the model's attribute names or by the employee's
// department reference. The detail follows the master as it moves.
#pragma once

#include "DataSetFrame.h"
#include "ui_EdtityDataSetMDFrame.h"

namespace Data {
class TDataSource;
}
namespace Ferrin {
class TEntityDataSet;
}

namespace Demo {

class TEdtityDataSetMDFrame : public TDataSetFrame {
  SYS_CLASS(TEdtityDataSetMDFrame, TDataSetFrame)
 public:
  explicit TEdtityDataSetMDFrame(Sys::TComponent* AOwner);

  // The master grid is made 300 pixels wide.
  void Initialize() override;

  void btMDbyFieldsClick(QObject* Sender);
  void btMDbyExpressionClick(QObject* Sender);
  void btMDbyReferenceClick(QObject* Sender);

  Ui::EdtityDataSetMDFrame Form;
  Ferrin::TEntityDataSet* MasterDataSet = nullptr;
  Data::TDataSource* MasterDataSource = nullptr;
  Ferrin::TEntityDataSet* DetailDataSet = nullptr;
  Data::TDataSource* DetailDataSource = nullptr;
};

}  // namespace Demo
