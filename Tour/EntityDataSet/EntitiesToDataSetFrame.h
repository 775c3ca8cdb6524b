// "Entity Collection to DataSet": the employees of a condition query or of
// a LINQ query as the records of an entity data set, in a grid, data-aware
// edits and a navigator.
#pragma once

#include "DataSetFrame.h"
#include "ui_EntitiesToDataSetFrame.h"

namespace Data {
class TDataSource;
}
namespace Ferrin {
class TEntityDataSet;
}

namespace Demo {

class TEntitiesToDataSetFrame : public TDataSetFrame {
  SYS_CLASS(TEntitiesToDataSetFrame, TDataSetFrame)
 public:
  explicit TEntitiesToDataSetFrame(Sys::TComponent* AOwner);

  void btCollectionToDataSetClick(QObject* Sender);
  void btLinqCollectionToDataSetClick(QObject* Sender);

  Ui::EntitiesToDataSetFrame Form;
  Ferrin::TEntityDataSet* EntityDataSet1 = nullptr;
  Data::TDataSource* DataSource1 = nullptr;
};

}  // namespace Demo
