// The data-aware grid: the visible fields of its data source's data set as
// columns (one header row with the display names) and the records of the data
// link's buffer window as rows.
//
// As on the platform, the grid shows only what the data set holds in its buffer
// window: the link asks for as many records as the view has room for, and
// painting reads each row by switching the link's active record, which never
// moves the data set's current record or its cursor. The selected row and the
// current record follow each other: choosing a row moves the data set, and
// moving the data set (a navigator, code) selects its row. A click that could
// not take the focus (the cell editor or a data-aware edit kept it for a value
// its field refused) moves nothing and opens no editor, up to its release
// (TClickRule): the move would post that value again, a second error box. A
// double-click's second press is a press, refused as the first one. Up, Down,
// PageUp and PageDown move the data set, Ctrl+Home and Ctrl+End go to its
// first and last record, and Escape cancels an edit.
// Out of a record in edit or a new one, a click or a key goes to the record
// chosen as the rows stood (Gui::MoveByRows). That move may move the rows
// under the pointer (an empty new row dropped above the record chosen), so
// the cell selected is the current record's, and whatever opens a cell
// editor (a double-click, whose first press chose the record; a typed key;
// F2) opens it in the row of the record made current, as the rows stand
// after the move: the editor shows the current record and stands over it.
// Ctrl+Tab and Ctrl+Shift+Tab leave the grid, also from its cell editor,
// for the next or the previous control, a typed text written first as
// leaving the cell writes it.
// A new number of rows (the grid resized) or any other reload of the rows
// that keeps the columns and the current record keeps the open cell editor
// with its text on that record's row: only a new set of columns resets the
// view. One reload of the rows runs at a time: a resize during one (Qt's
// relayout) waits for it. Whatever makes the view let the editor go while
// its data set is editing (a reset, its row removed, a new set of columns)
// keeps it: it opens again on its field's cell of the current record with
// its text, or, where its field is no longer shown, writes its text into
// the field first, as leaving the cell does. A data set read again or a new
// layout of its fields writes the editor's text into the field first; a
// text the field refuses stays in the editor, for Post to refuse.
//
// A cell is edited in a data-aware edit (TDBEdit) bound to the current record's
// field, so the grid's text goes the data-aware edit's way: the first key that
// changes it puts the data set into edit state (Edit, through the data source's
// AutoEdit), the text reaches the field when the data set posts or leaves the
// record (its UpdateRecord: every move, Insert, Refresh, Post; of the
// navigator's buttons only Cancel, which drops it, and Delete, which deletes
// the record, write nothing) or the focus leaves the cell for another control,
// and a text the field refuses keeps the editor open on its row, selected, with
// one error box, the move or the leaving not made. Text cells take at most the
// string field's size. A read-only field or data set opens no editor. In the
// editor, the grid's move keys move the data set (which posts), Escape cancels
// the edit and closes the editor, and Tab, Enter and Return write the text and
// leave the cell (the data set stays in edit state). The editor closes when the
// data set ends its edit (Post, Cancel) or closes.
#pragma once

#include <QAbstractItemDelegate>
#include <QTableView>
#include <memory>

#include "Data.DB.h"
#include "Gui.Controls.h"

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
  // Qt's slot that opens the editor on a cell.
  using QTableView::edit;

 protected:
  // The cell selected is the current one (the current record's).
  void setSelection(const QRect& Rect, QItemSelectionModel::SelectionFlags Command) override;
  void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;
  void closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) override;
  // An editor opened from a click goes by the click's rule: none from a
  // refused one.
  bool edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  class TGridModel;
  class TGridDelegate;
  class TGridDataLink;
  class TGridEditor;
  friend class TGridDataLink;

  // The view follows the link: columns and rows (Layout: the columns may
  // have changed; Stayed: the data set's current record is the one it was,
  // only the window around it changed), values and the selected row. A
  // reload asked for while one runs (Qt's relayout inside a change of the
  // rows resizes the grid) waits for it and runs on the state it left.
  void Refresh(bool Layout, bool Stayed = false);
  void SelectActiveRow();
  // The link takes as many records as the view has room for; while the
  // rows reload, this waits for the reload to end.
  void UpdateBufferCount();
  // After a reload: the cell editor the view let go while its data set was
  // editing opens again on its field's cell of the current record, its
  // text, caret and selection as they were; where the grid no longer shows
  // that field, its text is written into the field (as leaving the cell
  // does) and it goes.
  void TakeBackEditor();
  // The grid's own keys (moves, Escape), in the grid or in its cell editor:
  // whether Event is one (it has been acted on).
  bool MoveKey(const QKeyEvent* Event);
  // A key in the cell editor before the editor's own handling: the grid's
  // keys, Tab, Enter and Return leaving the cell, Ctrl+Tab and
  // Ctrl+Shift+Tab leaving the grid; whether it was one.
  bool EditorKey(TGridEditor* Editor, const QKeyEvent* Event);
  // Ctrl+Tab (1) and Ctrl+Shift+Tab (-1), which leave the grid for the
  // next or the previous control of the window's focus chain, as an item
  // view's convention has it; 0 for other keys.
  static int LeavingKey(const QKeyEvent* Event);
  void LeaveGrid(bool Next);
  // Closes the open cell editor, if Editor is still it.
  void CloseCellEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint);

  std::unique_ptr<TGridDataLink> FDataLink;
  std::unique_ptr<TGridModel> FModel;
  TGridDelegate* FDelegate;
  // The place of the cell the last press chose its record in (none after a
  // press refused because a field kept the focus): a double-click's second
  // press there opens the editor on that record.
  QRect FPressedCell;
  // Every mouse event goes through it first.
  TClickRule FClicks;
  bool FSyncing = false;
  bool FReloading = false;
  bool FDestroying = false;
  // What waited for the running reload: a new number of rows, a reload
  // (with its Layout and Stayed merged).
  bool FRowCountWaits = false;
  bool FRefreshWaits = false;
  bool FWaitingLayout = false;
  bool FWaitingStayed = true;
};

}  // namespace Gui
