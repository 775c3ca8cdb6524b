// The family page "Data Validation": the two places where a too-long name
// is stopped. The data-aware edit dbEName takes no more characters than the
// employee's name field holds; assigning edEName's text to the current
// employee's name raises "Value is too long" when it does not fit. The
// family owns the form (DataValidationFrame.ui), the entity data set with
// its data source under the grid and the edit, and a click handler that
// only shows its source piece; each variant (M, E, G) fills the data set
// with the employees of its mapping style when the page loads its data and
// overrides the handler to set and save the current employee's name. The
// button changes and saves the employee past the data set, so a press on it
// posts the page's edits first, as every page button does: an edit left
// pending would show the name it held before the save and give it back to
// the employee when posted or cancelled.
#pragma once

#include "DataContextFrame.h"
#include "ui_DataValidationFrame.h"

namespace Data {
class TDataSource;
}
namespace Ferrin {
class TEntityDataSet;
}

namespace Demo {

namespace DataValidationMsg {
// The button pressed while the data set shows no employee.
inline constexpr const char16_t* SNoCurrentEmployee = u"There is no current employee to change";
}  // namespace DataValidationMsg

class TDataValidationFrame : public TDataContextFrame {
  SYS_CLASS(TDataValidationFrame, TDataContextFrame)
 public:
  explicit TDataValidationFrame(Sys::TComponent* AOwner);
  ~TDataValidationFrame() override;

  // The data set lets its employees go before the contexts are freed.
  void Finalize() override;

  virtual void btSetLongStringClick(QObject* Sender);

  Ui::DataValidationFrame Form;
  Ferrin::TEntityDataSet* EntityDataSet1 = nullptr;
  Data::TDataSource* DataSource1 = nullptr;

 protected:
  // The text to assign: edEName's.
  Sys::String LongString() const;
  // Raises SNoCurrentEmployee for nil.
  static void CheckCurrent(const Sys::TObject* Employee);
};

}  // namespace Demo
