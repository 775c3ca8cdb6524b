// "Apply Filter to EntityDatSet": the data set's Filter set and Filtered
// switched on, or off again; the filter texts are fixed here, the edits
// only show them, but for the custom one.
#include "EntityDataSetFilterFrame.h"

#include <tuple>

#include "Data.DB.h"
#include "Demo.Classes.h"
#include "Demo.Context.h"
#include "Ferrin.EntityDataSet.h"
#include "Gui.DBCtrls.h"
#include "Gui.Strings.h"

namespace Demo {

// Filters one data set of employees by four conditions, of which only the last applied is in
// force. The constructor ties the grid and the navigator to the data set's source and binds an
// Apply and a Clear button for each condition; LoadData fetches the employees and opens the data
// set. The Apply handlers all write the same filter text and switch filtering on, so a new
// condition replaces the earlier one instead of narrowing it further.
TEntityDataSetFilterFrame::TEntityDataSetFilterFrame(Sys::TComponent* AOwner) : TDataSetFrame(AOwner) {
  Form.setupUi(this);
  std::tie(EntityDataSet1, DataSource1) = MakeDataSet();
  Form.grdResult->SetDataSource(DataSource1);
  Form.DBNavigator1->SetDataSource(DataSource1);
  SetInfoBackground(Form.mmNote);
  BindClick(Form.btApplySimpleFilter, &TEntityDataSetFilterFrame::btApplySimpleFilterClick);
  BindClick(Form.btClearSimpleFilter, &TEntityDataSetFilterFrame::btClearSimpleFilterClick);
  BindClick(Form.btApplyCalculatedFilter, &TEntityDataSetFilterFrame::btApplyCalculatedFilterClick);
  BindClick(Form.btClearCalculatedFilter, &TEntityDataSetFilterFrame::btClearCalculatedFilterClick);
  BindClick(Form.btApplyFilterByReference, &TEntityDataSetFilterFrame::btApplyFilterByReferenceClick);
  BindClick(Form.btClearFilterByReference, &TEntityDataSetFilterFrame::btClearFilterByReferenceClick);
  BindClick(Form.btApplyCustomFilter, &TEntityDataSetFilterFrame::btApplyCustomFilterClick);
  BindClick(Form.btClearCustomFilter, &TEntityDataSetFilterFrame::btClearCustomFilterClick);
  SetUpForm();
}

void TEntityDataSetFilterFrame::LoadData() {
  inherited::LoadData();
  EntityDataSet1->SetSourceCollection(DemoContext()->GetEntities(Classes::TEmp::StaticClass()));
  EntityDataSet1->Open();
}

void TEntityDataSetFilterFrame::btApplySimpleFilterClick(QObject* Sender) {
  // The text goes in before the switch, otherwise filtering would start with whatever text the
  // previous button left.
  EntityDataSet1->SetFilterText(u"EName = 'JAMES'");
  EntityDataSet1->SetFiltered(true);

  ShowButtonPiece(Sender);
}

// Ends whichever filter is on, not just the simple one: the four Clear handlers do the same thing.
void TEntityDataSetFilterFrame::btClearSimpleFilterClick(QObject* Sender) {
  EntityDataSet1->SetFiltered(false);

  ShowButtonPiece(Sender);
}

void TEntityDataSetFilterFrame::btApplyCalculatedFilterClick(QObject* Sender) {
  // The sum is compared, so a Sal of 1400 passes (1500 >= 1500) and 1399 does not.
  EntityDataSet1->SetFilterText(u"Sal + 100 >= 1500");
  EntityDataSet1->SetFiltered(true);

  ShowButtonPiece(Sender);
}

void TEntityDataSetFilterFrame::btClearCalculatedFilterClick(QObject* Sender) {
  EntityDataSet1->SetFiltered(false);

  ShowButtonPiece(Sender);
}

void TEntityDataSetFilterFrame::btApplyFilterByReferenceClick(QObject* Sender) {
  EntityDataSet1->SetFilterText(u"Dept.DName = 'SALES'");
  EntityDataSet1->SetFiltered(true);

  ShowButtonPiece(Sender);
}

void TEntityDataSetFilterFrame::btClearFilterByReferenceClick(QObject* Sender) {
  EntityDataSet1->SetFiltered(false);

  ShowButtonPiece(Sender);
}

void TEntityDataSetFilterFrame::btApplyCustomFilterClick(QObject* Sender) {
  // Read at the moment of the click, so later typing takes effect only with the next Apply.
  EntityDataSet1->SetFilterText(Gui::ToString(Form.edCustomFilter->text()));
  EntityDataSet1->SetFiltered(true);

  ShowButtonPiece(Sender);
}

void TEntityDataSetFilterFrame::btClearCustomFilterClick(QObject* Sender) {
  // The edit keeps its text, ready to be applied again.
  EntityDataSet1->SetFiltered(false);

  ShowButtonPiece(Sender);
}

}  // namespace Demo
