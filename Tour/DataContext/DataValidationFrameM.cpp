// "Data Validation" with code-mapped entities: the employees in the grid, and
// the current one's name set from edEName and saved.
#include "DataValidationFrameM.h"

#include "Demo.Context.h"
#include "Ferrin.EntityDataSet.h"
#include "Gui.DBCtrls.h"
#include "variant_DataValidationFrameM.h"

namespace Demo {

TDataValidationFrameM::TDataValidationFrameM(Sys::TComponent* AOwner) : TDataValidationFrame(AOwner) {
  Ui::DataValidationFrameMVariant variant;
  variant.setupVariant(this);
  variant.DBNavigator1->SetDataSource(DataSource1);
}

void TDataValidationFrameM::LoadData() {
  inherited::LoadData();
  EntityDataSet1->SetSourceCollection(DemoContext()->GetEntities(TEmp::StaticClass()));
  EntityDataSet1->Open();
}

void TDataValidationFrameM::btSetLongStringClick(QObject* Sender) {
  TEmp* emp = As<TEmp>(EntityDataSet1->CurrentEntity());
  CheckCurrent(emp);
  emp->SetEname(LongString());
  emp->Save(false);

  inherited::btSetLongStringClick(Sender);
}

}  // namespace Demo
