// "Data Validation" with generic entities: the employees in the grid, and
// the current one's name set from edEName and saved.
#include "DataValidationFrameG.h"

#include "Demo.Context.h"
#include "Ferrin.EntityDataSet.h"
#include "Gui.DBCtrls.h"
#include "variant_DataValidationFrameG.h"

namespace Demo {

TDataValidationFrameG::TDataValidationFrameG(Sys::TComponent* AOwner) : TDataValidationFrame(AOwner) {
  Ui::DataValidationFrameGVariant variant;
  variant.setupVariant(this);
  variant.DBNavigator1->SetDataSource(DataSource1);
}

void TDataValidationFrameG::LoadData() {
  inherited::LoadData();
  EntityDataSet1->SetSourceCollection(DemoContext()->GetEntities<TEmp>());
  EntityDataSet1->Open();
}

void TDataValidationFrameG::btSetLongStringClick(QObject* Sender) {
  TEmp* emp = EntityDataSet1->CurrentObjectAs<TEmp>();
  CheckCurrent(emp);
  emp->SetEname(LongString());
  emp->Save(false);

  inherited::btSetLongStringClick(Sender);
}

}  // namespace Demo
