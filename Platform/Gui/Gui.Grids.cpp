// The string grid on QTableWidget: the header row is the horizontal header.
#include "Gui.Grids.h"

#include <algorithm>
#include <QHeaderView>

#include "Gui.Strings.h"
#include "Sys.Exceptions.h"

namespace Gui {

TStringGrid::TStringGrid(QWidget* Parent) : QTableWidget(Parent) {
  verticalHeader()->hide();
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
}

void TStringGrid::SetColCount(int Value) { setColumnCount(std::max(0, Value)); }
// Value counts the header row: 5 gives four body rows, while 0 and 1 both leave just the header,
// so RowCount() is then 1.
void TStringGrid::SetRowCount(int Value) { setRowCount(std::max(0, Value - 1)); }

void TStringGrid::CheckCell(int ACol, int ARow) const {
  // Checked up front because Qt answers a null item outside the table, which Cells would pass off
  // as an empty text.
  if (ACol < 0 || ACol >= ColCount() || ARow < 0 || ARow >= RowCount()) throw Sys::EListError(Sys::Msg::SIndexOutOfRange);
}

Sys::String TStringGrid::Cells(int ACol, int ARow) const {
  CheckCell(ACol, ARow);
  const QTableWidgetItem* cell = ARow == 0 ? horizontalHeaderItem(ACol) : item(ARow - 1, ACol);
  return cell ? ToString(cell->text()) : Sys::String();
}

void TStringGrid::SetCells(int ACol, int ARow, const Sys::String& Value) {
  CheckCell(ACol, ARow);
  // The table owns the new item and deletes the one it replaces. Body row 1 is table row 0.
  if (ARow == 0)
    setHorizontalHeaderItem(ACol, new QTableWidgetItem(ToQString(Value)));
  else
    setItem(ARow - 1, ACol, new QTableWidgetItem(ToQString(Value)));
}

}  // namespace Gui
