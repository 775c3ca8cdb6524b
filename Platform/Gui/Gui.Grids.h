// The string grid: a table of texts addressed as Cells(Col, Row), whose row
// 0 is one fixed header row (shown as the column headers) and whose rows 1
// to RowCount - 1 are the body. It is read-only for the user.
#pragma once

#include <QTableWidget>

#include "Sys.Strings.h"

namespace Gui {

class TStringGrid : public QTableWidget {
 public:
  explicit TStringGrid(QWidget* Parent = nullptr);

  int ColCount() const { return columnCount(); }
  void SetColCount(int Value);
  // The rows with the header row: at least 1.
  int RowCount() const { return rowCount() + 1; }
  void SetRowCount(int Value);
  // Empty for a cell never written; EListError "Index out of range" outside
  // the grid.
  Sys::String Cells(int ACol, int ARow) const;
  void SetCells(int ACol, int ARow, const Sys::String& Value);

 private:
  void CheckCell(int ACol, int ARow) const;
};

}  // namespace Gui
