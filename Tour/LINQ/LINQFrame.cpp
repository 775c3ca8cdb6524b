// The query page base: its form, the run of the selected query, the grid of
// the result and the SQL text of the last compiled statement.
#include "LINQFrame.h"

#include <QHeaderView>

#include "Demo.Context.h"
#include "Ferrin.Entity.h"
#include "Ferrin.EntityAttributes.h"
#include "Ferrin.MetaData.h"
#include "Ferrin.SQLDialect.h"
#include "Gui.Controls.h"
#include "Gui.Graphics.h"
#include "Gui.Grids.h"
#include "Gui.StdCtrls.h"
#include "Sys.Exceptions.h"
#include "ui_LINQFrame.h"

namespace Demo {

TFrameLINQ::TFrameLINQ(Sys::TComponent* AOwner) : TDemoFrame(AOwner), Ui(new Ui::LINQFrame) {
  Ui->setupUi(this);
  Gui::DockChildren(this);
  Gui::SetColor(Ui->mmQueryDescription, Gui::clInfoBk);
  Ui->mmQueryDescription->setFont(Gui::MakeFont(u"Courier", 12));
  Gui::SetColor(Ui->mmSQL, Gui::clBtnFace);
  Ui->mmSQL->setFont(Gui::MakeFont(u"Courier", 11));
  Ui->grdResult->horizontalHeader()->setDefaultSectionSize(100);
}

TFrameLINQ::~TFrameLINQ() { delete Ui; }

Sys::String TFrameLINQ::GetUnitFolder() const { return u"LINQ"; }

void TFrameLINQ::LoadData() {
  inherited::LoadData();
  RunQuery(Selector());
}

void TFrameLINQ::Finalize() { inherited::Finalize(); }

void TFrameLINQ::ExecuteQuery(int, Sys::String&, TQueryResult&) {}

void TFrameLINQ::RunQuery(int Selector) {
  try {
    Sys::String pieceName;
    TQueryResult result;
    ExecuteQuery(Selector, pieceName, result);
    // Without a query there is no result to show: say which page and
    // selector lack one rather than read a nil result.
    if (!result) throw Sys::Exception::CreateFmt(LINQFrameMsg::NoQueryForSelector, ClassName(), Selector);
    FillGrid(result);
    ShowDemoPiece(pieceName, Ui->mmQueryDescription->Lines());
  } catch (...) {
    ShowLastSQL();
    throw;
  }
  ShowLastSQL();
}

void TFrameLINQ::ShowLastSQL() {
  const Sys::String sql = DemoContext()->LastQueryText();
  if (!sql.IsEmpty()) Ui->mmSQL->Lines()->SetText(sql);
}

void TFrameLINQ::FillGrid(const TQueryResult& Result) {
  Gui::TStringGrid* grid = Ui->grdResult;
  Ferrin::TMetaAttributeList* attributes = Result->MetaType()->MetaAttributes();
  const int columns = attributes->Count();
  const int rows = Result->Count();
  grid->SetColCount(columns);
  grid->SetRowCount(rows + 1);
  for (int j = 0; j < columns; ++j) grid->SetCells(j, 0, attributes->Items(j)->Name());
  for (int i = 0; i < rows; ++i) {
    auto* entity = static_cast<Ferrin::TEntity*>(Result->GetItem(i));
    for (int j = 0; j < columns; ++j) {
      Ferrin::TEntityAttribute* attribute = entity->Attributes()->Items(j);
      grid->SetCells(j, i + 1, attribute->HasValue() ? attribute->AsString() : Sys::String());
    }
  }
}

}  // namespace Demo
