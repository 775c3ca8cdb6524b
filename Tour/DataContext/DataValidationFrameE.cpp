// "Data Validation" with attribute-mapped entities: the employees in the grid, and
// the current one's name set from edEName and saved.
#include "DataValidationFrameE.h"

#include "Demo.AttributeContext.h"
#include "Ferrin.EntityDataSet.h"
#include "Gui.DBCtrls.h"
#include "variant_DataValidationFrameE.h"

namespace Demo {

TDataValidationFrameE::TDataValidationFrameE(Sys::TComponent* AOwner) : TDataValidationFrame(AOwner) {
  Ui::DataValidationFrameEVariant variant;
  variant.setupVariant(this);
  variant.DBNavigator1->SetDataSource(DataSource1);
}

void TDataValidationFrameE::LoadData() {
  inherited::LoadData();
  EntityDataSet1->SetSourceCollection(EntityContext()->GetEntities(TEmp::StaticClass()));
  EntityDataSet1->Open();
}

void TDataValidationFrameE::btSetLongStringClick(QObject* Sender) {
  TEmp* emp = As<TEmp>(EntityDataSet1->CurrentEntity());
  CheckCurrent(emp);
  emp->SetEname(LongString());
  emp->Save(false);

  inherited::btSetLongStringClick(Sender);
}

}  // namespace Demo
