// "Expressions in EntityDataSet": every employee in an entity data set, and
// three computed read-only fields added to it or taken away again: a
// mathematical one ("MathExpr"), a string one ("StrExpr") and one through
// the department reference ("DName"), each shown in its data-aware edit.
#pragma once

#include "DataSetFrame.h"
#include "ui_EntityDataSetExpressionFrame.h"

namespace Data {
class TDataSource;
}
namespace Ferrin {
class TEntityDataSet;
}

namespace Demo {

class TEntityDataSetExpressionFrame : public TDataSetFrame {
  SYS_CLASS(TEntityDataSetExpressionFrame, TDataSetFrame)
 public:
  explicit TEntityDataSetExpressionFrame(Sys::TComponent* AOwner);

  // Shows every code-mapped employee.
  void LoadData() override;

  // An Add adds its field once, however often it is pressed; a Clear of a
  // field that is not there changes nothing.
  void btAddMathExpressionClick(QObject* Sender);
  void btClearMathExpressionClick(QObject* Sender);
  void btAddStrExpressionClick(QObject* Sender);
  void btClearStrExpressionClick(QObject* Sender);
  void btAddRefExpressionClick(QObject* Sender);
  void btClearRefExpressionClick(QObject* Sender);

  Ui::EntityDataSetExpressionFrame Form;
  Ferrin::TEntityDataSet* EntityDataSet1 = nullptr;
  Data::TDataSource* DataSource1 = nullptr;
};

}  // namespace Demo
