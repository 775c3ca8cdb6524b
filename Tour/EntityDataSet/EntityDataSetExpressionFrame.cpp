// "Expressions in EntityDataSet": field expressions added to the open data
// set by name and text, shown in an edit, and deleted by name.
#include "EntityDataSetExpressionFrame.h"

#include <tuple>

#include "Data.DB.h"
#include "Demo.Classes.h"
#include "Demo.Context.h"
#include "Ferrin.EntityDataSet.h"
#include "Gui.DBCtrls.h"

namespace Demo {

// Adds computed fields to an open data set of employees and removes them again. The constructor
// binds two edits to stored fields and gives the three expression edits only a data source;
// LoadData supplies the collection and opens the data set. Each Add handler creates its field if
// FindField does not find it and points an edit at it, while the matching Clear handler undoes
// both in reverse. The field name links the two handlers, so both must spell it alike.
TEntityDataSetExpressionFrame::TEntityDataSetExpressionFrame(Sys::TComponent* AOwner) : TDataSetFrame(AOwner) {
  Form.setupUi(this);
  std::tie(EntityDataSet1, DataSource1) = MakeDataSet();
  Form.grdResult->SetDataSource(DataSource1);
  Form.DBNavigator1->SetDataSource(DataSource1);
  BindDBEdits(DataSource1, {{Form.edEmpNo, u"EmpNo"}, {Form.edEName, u"EName"}});
  // No field name is set yet, since the computed fields exist only after an Add.
  for (Gui::TDBEdit* edit : {Form.edExpr1, Form.edExpr2, Form.edDName}) edit->SetDataSource(DataSource1);
  BindClick(Form.btAddMathExpression, &TEntityDataSetExpressionFrame::btAddMathExpressionClick);
  BindClick(Form.btClearMathExpression, &TEntityDataSetExpressionFrame::btClearMathExpressionClick);
  BindClick(Form.btAddStrExpression, &TEntityDataSetExpressionFrame::btAddStrExpressionClick);
  BindClick(Form.btClearStrExpression, &TEntityDataSetExpressionFrame::btClearStrExpressionClick);
  BindClick(Form.btAddRefExpression, &TEntityDataSetExpressionFrame::btAddRefExpressionClick);
  BindClick(Form.btClearRefExpression, &TEntityDataSetExpressionFrame::btClearRefExpressionClick);
  SetUpForm();
}

void TEntityDataSetExpressionFrame::LoadData() {
  inherited::LoadData();
  EntityDataSet1->SetSourceCollection(DemoContext()->GetEntities(Classes::TEmp::StaticClass()));
  EntityDataSet1->Open();
}

void TEntityDataSetExpressionFrame::btAddMathExpressionClick(QObject* Sender) {
  // With a Sal of 800 the field shows 1121.
  if (!EntityDataSet1->FindField(u"MathExpr")) EntityDataSet1->AddFieldExpression(u"MathExpr", Sys::String(u"SAL + 321"), false);
  // Stands outside the check, so the edit is bound even when the field was already there.
  Form.edExpr1->SetDataField(u"MathExpr");

  ShowButtonPiece(Sender);
}

void TEntityDataSetExpressionFrame::btClearMathExpressionClick(QObject* Sender) {
  // The edit lets go of the name first, so that it does not point at a deleted field.
  Form.edExpr1->SetDataField(Sys::String());
  EntityDataSet1->DeleteFieldExpression(Sys::String(u"MathExpr"));

  ShowButtonPiece(Sender);
}

void TEntityDataSetExpressionFrame::btAddStrExpressionClick(QObject* Sender) {
  // The literal begins with a blank: JAMES becomes JAMES AddedExpr.
  if (!EntityDataSet1->FindField(u"StrExpr"))
    EntityDataSet1->AddFieldExpression(u"StrExpr", Sys::String(u"EName + ' AddedExpr'"), false);
  Form.edExpr2->SetDataField(u"StrExpr");

  ShowButtonPiece(Sender);
}

void TEntityDataSetExpressionFrame::btClearStrExpressionClick(QObject* Sender) {
  Form.edExpr2->SetDataField(Sys::String());
  EntityDataSet1->DeleteFieldExpression(Sys::String(u"StrExpr"));

  ShowButtonPiece(Sender);
}

void TEntityDataSetExpressionFrame::btAddRefExpressionClick(QObject* Sender) {
  // An employee of the SALES department gets SALES here, read along the Dept reference.
  if (!EntityDataSet1->FindField(u"DName")) EntityDataSet1->AddFieldExpression(u"DName", Sys::String(u"Dept.DName"), false);
  Form.edDName->SetDataField(u"DName");

  ShowButtonPiece(Sender);
}

void TEntityDataSetExpressionFrame::btClearRefExpressionClick(QObject* Sender) {
  Form.edDName->SetDataField(Sys::String());
  EntityDataSet1->DeleteFieldExpression(Sys::String(u"DName"));

  ShowButtonPiece(Sender);
}

}  // namespace Demo
