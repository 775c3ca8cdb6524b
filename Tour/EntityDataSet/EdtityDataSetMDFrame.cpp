// "Master-Detail in EntityDataSet": each button gets the code-mapped
// departments and employees afresh, opens the departments as the master and
// links the employees to it before opening them.
#include "EdtityDataSetMDFrame.h"

#include <tuple>

#include "Data.DB.h"
#include "Demo.Classes.h"
#include "Demo.Context.h"
#include "Demo.MetaData.h"
#include "Ferrin.EntityDataSet.h"
#include "Gui.Controls.h"
#include "Gui.DBCtrls.h"

namespace Demo {

// Pairs two entity data sets, master and detail, and shows three ways to link them. The
// constructor makes both with their data sources, ties each to its grid and puts the navigator on
// the master. Each click handler then runs one sequence: fetch both collections, open the master,
// give the detail its collection and MasterDataSource, set the link, open the detail. Only the
// link step differs between the handlers.
TEdtityDataSetMDFrame::TEdtityDataSetMDFrame(Sys::TComponent* AOwner) : TDataSetFrame(AOwner) {
  Form.setupUi(this);
  std::tie(MasterDataSet, MasterDataSource) = MakeDataSet();
  std::tie(DetailDataSet, DetailDataSource) = MakeDataSet();
  Form.grdMaster->SetDataSource(MasterDataSource);
  Form.gdrDetail->SetDataSource(DetailDataSource);
  Form.DBNavigator1->SetDataSource(MasterDataSource);
  BindClick(Form.btMDbyFields, &TEdtityDataSetMDFrame::btMDbyFieldsClick);
  BindClick(Form.btMDbyExpression, &TEdtityDataSetMDFrame::btMDbyExpressionClick);
  BindClick(Form.btMDbyReference, &TEdtityDataSetMDFrame::btMDbyReferenceClick);
  SetUpForm();
}

void TEdtityDataSetMDFrame::Initialize() {
  inherited::Initialize();
  // The current height is passed back, so only the width changes, and this happens before the
  // children are docked.
  Form.grdMaster->resize(300, Form.grdMaster->height());
  Gui::DockChildren(this);
}

void TEdtityDataSetMDFrame::btMDbyFieldsClick(QObject* Sender) {
  auto depts = DemoContext()->GetEntities(Classes::TDept::StaticClass());
  auto emps = DemoContext()->GetEntities(Classes::TEmp::StaticClass());
  MasterDataSet->SetSourceCollection(depts);
  MasterDataSet->Open();
  DetailDataSet->SetSourceCollection(emps);
  DetailDataSet->SetMasterSource(MasterDataSource);
  // Both sides name the same key: with department 20 current in the master, the detail keeps the
  // employees whose Deptno is 20.
  DetailDataSet->SetMasterFields(u"Deptno");
  DetailDataSet->SetDetailFields(u"Deptno");
  DetailDataSet->Open();

  ShowButtonPiece(Sender);
}

void TEdtityDataSetMDFrame::btMDbyExpressionClick(QObject* Sender) {
  auto depts = DemoContext()->GetEntities(Classes::TDept::StaticClass());
  auto emps = DemoContext()->GetEntities(Classes::TEmp::StaticClass());
  MasterDataSet->SetSourceCollection(depts);
  MasterDataSet->Open();
  DetailDataSet->SetSourceCollection(emps);
  DetailDataSet->SetMasterSource(MasterDataSource);
  TDemoModel* model = DemoContext()->Model();
  // Takes the names from the model's attributes, so a mistyped attribute fails to compile instead
  // of passing as a wrong text.
  DetailDataSet->SetMasterFields(model->Dept()->Deptno()->Name());
  DetailDataSet->SetDetailFields(model->Emp()->Deptno()->Name());
  DetailDataSet->Open();

  ShowButtonPiece(Sender);
}

void TEdtityDataSetMDFrame::btMDbyReferenceClick(QObject* Sender) {
  auto depts = DemoContext()->GetEntities(Classes::TDept::StaticClass());
  auto emps = DemoContext()->GetEntities(Classes::TEmp::StaticClass());
  MasterDataSet->SetSourceCollection(depts);
  MasterDataSet->Open();
  DetailDataSet->SetSourceCollection(emps);
  DetailDataSet->SetMasterSource(MasterDataSource);
  // One reference stands in for the pair of field names.
  DetailDataSet->SetMasterReference(DemoContext()->Emp()->Dept());
  DetailDataSet->Open();

  ShowButtonPiece(Sender);
}

}  // namespace Demo
