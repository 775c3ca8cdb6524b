// The family page "Data Validation": its form, data set and data source,
// and the handler that shows its source piece.
#include "DataValidationFrame.h"

#include <tuple>

#include "Data.DB.h"
#include "Ferrin.EntityDataSet.h"
#include "Gui.Strings.h"

namespace Demo {

TDataValidationFrame::TDataValidationFrame(Sys::TComponent* AOwner) : TDataContextFrame(AOwner) {
  // Comes first, as the steps below use the controls it creates.
  Form.setupUi(this);
  // Fills both members from the returned pair, before the grid and the edit are bound to the data
  // source.
  std::tie(EntityDataSet1, DataSource1) = MakeDataSet();
  Form.DBGrid1->SetDataSource(DataSource1);
  BindDBEdits(DataSource1, {{Form.dbEName, u"EName"}});
  SetInfoBackground(Form.mmDBControlsInfo);
  SetInfoBackground(Form.mmAssignInfo);
  BindClick(Form.btSetLongString, &TDataValidationFrame::btSetLongStringClick);
  SetUpForm();
}

// Covers a page destroyed without Finalize. The body runs before the base destructors, while the
// page's components can still be walked.
TDataValidationFrame::~TDataValidationFrame() { ReleaseEntityDataSets(); }

void TDataValidationFrame::Finalize() {
  // Has to precede the inherited call, after which the contexts may be gone.
  ReleaseEntityDataSets();
  inherited::Finalize();
}

void TDataValidationFrame::btSetLongStringClick(QObject* Sender) { ShowButtonPiece(Sender); }

Sys::String TDataValidationFrame::LongString() const { return Gui::ToString(Form.edEName->text()); }

void TDataValidationFrame::CheckCurrent(const Sys::TObject* Employee) {
  if (!Employee) throw Sys::Exception(DataValidationMsg::SNoCurrentEmployee);
}

}  // namespace Demo
