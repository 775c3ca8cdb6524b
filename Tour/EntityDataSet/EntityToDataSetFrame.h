// "Single Entity to DataSet": department 20 as the one record of an entity
// data set, in a grid, three data-aware edits and a navigator.
#pragma once

#include "DataSetFrame.h"
#include "ui_EntityToDataSetFrame.h"

namespace Data {
class TDataSource;
}
namespace Ferrin {
class TEntityDataSet;
}

namespace Demo {

class TEntityToDataSetFrame : public TDataSetFrame {
  SYS_CLASS(TEntityToDataSetFrame, TDataSetFrame)
 public:
  explicit TEntityToDataSetFrame(Sys::TComponent* AOwner);

  void btEntityToDataSetClick(QObject* Sender);

  Ui::EntityToDataSetFrame Form;
  Ferrin::TEntityDataSet* EntityDataSet1 = nullptr;
  Data::TDataSource* DataSource1 = nullptr;
};

}  // namespace Demo
