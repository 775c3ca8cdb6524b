// "Apply Filter to EntityDatSet": every employee in an entity data set, and
// four filters over them: a simple condition, a calculated one, one through
// the employee's department reference and one the user types. A Clear
// button switches filtering off and keeps the filter text.
#pragma once

#include "DataSetFrame.h"
#include "ui_EntityDataSetFilterFrame.h"

namespace Data {
class TDataSource;
}
namespace Ferrin {
class TEntityDataSet;
}

namespace Demo {

class TEntityDataSetFilterFrame : public TDataSetFrame {
  SYS_CLASS(TEntityDataSetFilterFrame, TDataSetFrame)
 public:
  explicit TEntityDataSetFilterFrame(Sys::TComponent* AOwner);

  // Shows every code-mapped employee.
  void LoadData() override;

  void btApplySimpleFilterClick(QObject* Sender);
  void btClearSimpleFilterClick(QObject* Sender);
  void btApplyCalculatedFilterClick(QObject* Sender);
  void btClearCalculatedFilterClick(QObject* Sender);
  void btApplyFilterByReferenceClick(QObject* Sender);
  void btClearFilterByReferenceClick(QObject* Sender);
  void btApplyCustomFilterClick(QObject* Sender);
  void btClearCustomFilterClick(QObject* Sender);

  Ui::EntityDataSetFilterFrame Form;
  Ferrin::TEntityDataSet* EntityDataSet1 = nullptr;
  Data::TDataSource* DataSource1 = nullptr;
};

}  // namespace Demo
