// "Single Entity to DataSet": the code-mapped department 20 got by its key
// becomes the data set's source entity.
#include "EntityToDataSetFrame.h"

#include <tuple>

#include "Data.DB.h"
#include "Demo.Classes.h"
#include "Demo.Context.h"
#include "Ferrin.EntityDataSet.h"

namespace Demo {

TEntityToDataSetFrame::TEntityToDataSetFrame(Sys::TComponent* AOwner) : TDataSetFrame(AOwner) {
  Form.setupUi(this);
  std::tie(EntityDataSet1, DataSource1) = MakeDataSet();
  Form.grdResult->SetDataSource(DataSource1);
  Form.DBNavigator1->SetDataSource(DataSource1);
  BindDBEdits(DataSource1, {{Form.edDeptNo, u"DeptNo"}, {Form.edDName, u"DName"}, {Form.edLoc, u"Loc"}});
  BindClick(Form.btEntityToDataSet, &TEntityToDataSetFrame::btEntityToDataSetClick);
  SetUpForm();
}

void TEntityToDataSetFrame::btEntityToDataSetClick(QObject* Sender) {
  auto* dept = As<Classes::TDept>(DemoContext()->GetEntity(Classes::TDept::StaticClass(), Sys::Variant(20)));
  EntityDataSet1->SetSourceEntity(dept);
  EntityDataSet1->Open();

  ShowButtonPiece(Sender);
}

}  // namespace Demo
