// The data-aware grid: the visible fields of its data source's data set as
// columns (one header row with the display names) and the records of the
// data link's buffer window as rows.
//
// As on the platform, the grid shows only what the data set holds in its
// buffer window: the link asks for as many records as the view has room
// for, and painting reads each row by switching the link's active record,
// which never moves the data set's current record or its cursor. The
// selected row and the current record follow each other: choosing a row
// moves the data set, and moving the data set (a navigator, code) selects
// its row. A click that could not take the focus (a data-aware edit kept it
// for a value its field refused) moves nothing: the move would post that
// value again, a second error box. Up, Down, PageUp and PageDown move the
// data set, Ctrl+Home and Ctrl+End go to its first and last record, and
// Escape cancels an edit. A
// cell edit puts the data set into edit state (Edit, through the data
// source's AutoEdit) and writes the cell's text into the field; the record
// is posted when the data set moves or posts (Post). Text cells take at most
// the string field's size.
#pragma once

#include <QTableView>
#include <memory>

#include "Data.DB.h"

namespace Gui {

class TDBGrid : public QTableView {
 public:
  explicit TDBGrid(QWidget* Parent = nullptr);
  ~TDBGrid() override;

  Data::TDataSource* DataSource() const;
  void SetDataSource(Data::TDataSource* Value);
  // The field of the current column; nil without one.
  Data::TField* SelectedField() const;
  // The records the window holds for the view (the link's BufferCount).
  int VisibleRowCount() const;

 protected:
  void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  class TGridModel;
  class TGridDelegate;
  class TGridDataLink;
  friend class TGridDataLink;

  // The view follows the link: rows, values and the selected row.
  void Refresh(bool Layout);
  void SelectActiveRow();
  void UpdateBufferCount();
  // Writes an open cell editor's text into its field.
  void CommitEditor();

  std::unique_ptr<TGridDataLink> FDataLink;
  std::unique_ptr<TGridModel> FModel;
  TGridDelegate* FDelegate;
  bool FSyncing = false;
};

}  // namespace Gui
