// "Entity Collection to DataSet": the code-mapped employees of department
// 20 (a condition text), or of the departments above 20 (a LINQ query),
// become the data set's source collection.
#include "EntitiesToDataSetFrame.h"

#include <tuple>

#include "Data.DB.h"
#include "Demo.Classes.h"
#include "Demo.Context.h"
#include "Ferrin.EntityDataSet.h"
#include "Ferrin.Linq.h"

namespace Demo {

// Shows employees chosen by either of two queries through one data set. The constructor makes the
// data set and its source, then hangs the grid, the navigator and the edits on that source, so
// they share one current record. Each click handler replaces the source collection and opens the
// data set; the class itself queries nothing before a click.
TEntitiesToDataSetFrame::TEntitiesToDataSetFrame(Sys::TComponent* AOwner) : TDataSetFrame(AOwner) {
  Form.setupUi(this);
  std::tie(EntityDataSet1, DataSource1) = MakeDataSet();
  Form.grdResult->SetDataSource(DataSource1);
  Form.DBNavigator1->SetDataSource(DataSource1);
  BindDBEdits(DataSource1, {{Form.edEmpNo, u"EmpNo"},
                            {Form.edDeptNo, u"DeptNo"},
                            {Form.edEName, u"EName"},
                            {Form.edJob, u"Job"},
                            {Form.edHireDate, u"HireDate"},
                            {Form.edSalary, u"Sal"},
                            {Form.edComm, u"Comm"}});
  BindClick(Form.btCollectionToDataSet, &TEntitiesToDataSetFrame::btCollectionToDataSetClick);
  BindClick(Form.btLinqCollectionToDataSet, &TEntitiesToDataSetFrame::btLinqCollectionToDataSetClick);
  SetUpForm();
}

void TEntitiesToDataSetFrame::btCollectionToDataSetClick(QObject* Sender) {
  EntityDataSet1->SetSourceCollection(
      DemoContext()->GetEntities(Classes::TEmp::StaticClass(), Sys::String(u"DeptNo = 20")));
  EntityDataSet1->Open();

  ShowButtonPiece(Sender);
}

void TEntitiesToDataSetFrame::btLinqCollectionToDataSetClick(QObject* Sender) {
  auto* context = DemoContext();
  // The same emp serves From and Where, which ties the condition to the employees being queried.
  auto emp = context->Emp();
  // The bound is exclusive: department 20 is left out, 30 comes in.
  EntityDataSet1->SetSourceCollection(context->GetEntities(Ferrin::Linq().From(emp).Where(emp->Deptno() > 20).Select()));
  EntityDataSet1->Open();

  ShowButtonPiece(Sender);
}

}  // namespace Demo
