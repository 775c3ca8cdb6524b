// The data-aware grid on QTableView: a table model over the data link's
// buffer window, a delegate whose cell editor is a data-aware edit of the
// current record's field, and the link that keeps the view in step with the
// data set.
#include "Gui.DBGrids.h"

#include <algorithm>
#include <utility>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStyledItemDelegate>
#include <vector>

#include "Data.DB.Fields.h"
#include "Gui.Controls.h"
#include "Gui.DBCtrls.h"
#include "Gui.Strings.h"

namespace Gui {

// ------------------------------------------------------------------ the link

class TDBGrid::TGridDataLink : public Data::TDataLink {
  SYS_CLASS(TGridDataLink, Data::TDataLink)
 public:
  explicit TGridDataLink(TDBGrid* Grid) : FGrid(Grid) {}

 protected:
  void ActiveChanged() override {
    FGrid->Refresh(true);
    FGrid->UpdateBufferCount();
  }
  void DataSetChanged() override { FGrid->Refresh(false); }
  void LayoutChanged() override { FGrid->Refresh(true); }
  void RecordChanged(Data::TField* Field) override;
  void EditingChanged() override;
  void FieldRemoved(Data::TField* Field) override;

 private:
  TDBGrid* FGrid;
};

// ----------------------------------------------------------------- the model

class TDBGrid::TGridModel : public QAbstractTableModel {
 public:
  explicit TGridModel(TDBGrid* Grid) : FGrid(Grid) {}

  int rowCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : FRows; }
  int columnCount(const QModelIndex& Parent) const override {
    return Parent.isValid() ? 0 : static_cast<int>(FColumns.size());
  }
  Data::TField* Column(int Index) const {
    return Index >= 0 && Index < static_cast<int>(FColumns.size()) ? FColumns[static_cast<std::size_t>(Index)] : nullptr;
  }
  // The column of Field; -1 without one.
  int ColumnOf(const Data::TField* Field) const {
    const auto at = std::find(FColumns.begin(), FColumns.end(), Field);
    return Field && at != FColumns.end() ? static_cast<int>(at - FColumns.begin()) : -1;
  }

  // Painting reads a row with the link's active record switched to it; the
  // data set's current record and cursor stay where they are.
  QVariant data(const QModelIndex& Index, int Role) const override {
    Data::TField* field = Column(Index.column());
    TGridDataLink* link = FGrid->FDataLink.get();
    if (Role != Qt::DisplayRole || !field || !link->Active() || Index.row() >= link->RecordCount())
      return QVariant();
    const int current = link->ActiveRecord();
    link->SetActiveRecord(Index.row());
    QVariant text;
    try {
      text = ToQString(field->DisplayText());
    } catch (...) {
      // A value that cannot be shown stays blank; painting must not raise.
    }
    link->SetActiveRecord(current);
    return text;
  }

  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override {
    const Data::TField* field = Column(Section);
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || !field) return QVariant();
    return ToQString(field->DisplayName());
  }

  Qt::ItemFlags flags(const QModelIndex& Index) const override {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const Data::TField* field = Column(Index.column());
    if (field && field->CanModify() && !FGrid->FDataLink->ReadOnly()) f |= Qt::ItemIsEditable;
    return f;
  }

  // Takes the link's rows and the data set's visible fields. A new set of
  // columns (a layout change) resets the view, which drops the cell editor.
  // Otherwise the rows are mapped and every cell is repainted. The link's
  // window is a run of records around the active one, so where the data
  // set's current record stayed the same record (Stayed: a new number of
  // rows; or while editing, when every move has ended the edit first) the
  // rows are aligned on it: the rows before it change by the move of its
  // row (the data set read records into the front of its window or dropped
  // them there), the rest at the end, and an open editor and the current
  // index stay on it. A browsing data set may have moved: its rows keep
  // their numbers while their count stays (a scroll), else they are aligned
  // on the new current record.
  void Reload(bool Layout, bool Stayed) {
    TGridDataLink* link = FGrid->FDataLink.get();
    std::vector<Data::TField*> columns;
    int rows = 0;
    int active = 0;
    if (link->Active()) {
      for (Data::TField* f : *link->DataSet()->Fields())
        if (f->Visible()) columns.push_back(f);
      rows = link->RecordCount();
      active = std::clamp(link->ActiveRecord(), 0, std::max(rows - 1, 0));
    }
    if (Layout || columns != FColumns || columns.empty() || FRows == 0 || rows == 0) {
      beginResetModel();
      FColumns = std::move(columns);
      FRows = rows;
      FActive = active;
      endResetModel();
      return;
    }
    const bool align = Stayed || link->Editing() || rows != FRows;
    const int front = align ? std::max(active - FActive, -FRows) : 0;
    if (front > 0)
      InsertRows(0, front);
    else
      RemoveRows(0, -front);
    FActive = active;
    if (rows > FRows)
      InsertRows(FRows, rows - FRows);
    else
      RemoveRows(rows, FRows - rows);
    emit dataChanged(index(0, 0), index(FRows - 1, columnCount(QModelIndex()) - 1));
  }

  // A column whose field is going shows nothing until the layout change
  // that follows takes the new fields: nothing reads the freed field.
  void FieldRemoved(Data::TField* Field) {
    std::replace(FColumns.begin(), FColumns.end(), Field, static_cast<Data::TField*>(nullptr));
  }

  void RowChanged(int Row) {
    if (Row >= 0 && Row < FRows && !FColumns.empty())
      emit dataChanged(index(Row, 0), index(Row, columnCount(QModelIndex()) - 1));
  }

 private:
  void InsertRows(int First, int Count) {
    if (Count <= 0) return;
    beginInsertRows(QModelIndex(), First, First + Count - 1);
    FRows += Count;
    endInsertRows();
  }
  void RemoveRows(int First, int Count) {
    if (Count <= 0) return;
    beginRemoveRows(QModelIndex(), First, First + Count - 1);
    FRows -= Count;
    endRemoveRows();
  }

  TDBGrid* FGrid;
  std::vector<Data::TField*> FColumns;
  int FRows = 0;
  int FActive = 0;  // the link's active record at the last reload
};

void TDBGrid::TGridDataLink::RecordChanged(Data::TField* Field) {
  (void)Field;
  FGrid->FModel->RowChanged(ActiveRecord());
}

void TDBGrid::TGridDataLink::FieldRemoved(Data::TField* Field) { FGrid->FModel->FieldRemoved(Field); }

// ---------------------------------------------------------------- the editor

// A data-aware edit of the current record's field in the cell: it starts
// the edit, writes its text when the data set asks and keeps a refused text
// (TDBEdit). Leaving it for another control closes it once the text is
// written.
class TDBGrid::TGridEditor : public TDBEdit {
 public:
  TGridEditor(QWidget* Parent, TDBGrid* Grid, const Data::TField* Field) : TDBEdit(Parent), FGrid(Grid) {
    setFrame(style()->styleHint(QStyle::SH_ItemView_DrawDelegateFrame, nullptr, this));
    // A reload of its record or of the layout while the data set edits
    // writes the typed text first, or keeps a refused one.
    DataLink()->SetKeepsChanges(true);
    SetDataSource(Grid->DataSource());
    SetDataField(Field->FieldName());
  }

  using TDBEdit::UpdateRecord;
  // Its data set is editing: a text typed here has not been posted.
  bool Editing() const {
    const Data::TDataSource* source = DataSource();
    return source &&
           (source->State() == Data::TDataSetState::dsEdit || source->State() == Data::TDataSetState::dsInsert);
  }

 protected:
  void focusOutEvent(QFocusEvent* Event) override;

 private:
  TDBGrid* FGrid;
};

// -------------------------------------------------------------- the delegate

class TDBGrid::TGridDelegate : public QStyledItemDelegate {
 public:
  explicit TGridDelegate(TDBGrid* Grid) : QStyledItemDelegate(Grid), FGrid(Grid) {}

  QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    (void)Option;
    const Data::TField* field = FGrid->FModel->Column(Index.column());
    if (!field) return nullptr;
    // The editor a reload let go comes back as it was.
    if (FKept && FKept->Field() == field && FKept->parentWidget() == Parent) {
      FEditor = FKept;
      FKept = nullptr;
      return FEditor;
    }
    FEditor = new TGridEditor(Parent, FGrid, field);
    return FEditor;
  }
  // The editor shows and writes its field itself.
  void setEditorData(QWidget* Editor, const QModelIndex& Index) const override {
    (void)Editor;
    (void)Index;
  }
  void setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const override {
    (void)Editor;
    (void)Model;
    (void)Index;
  }

  // The open editor; nil once the view lets it go (closed, or dropped with
  // its row or by a reset of the rows).
  TGridEditor* Editor() const { return FEditor; }
  void Closed(const QWidget* Editor) const {
    if (Editor == FEditor) FEditor = nullptr;
  }
  // The editor a reload of the rows let go while its data set was editing,
  // hidden, its text unwritten; nil when none.
  TGridEditor* Kept() const { return FKept; }
  TGridEditor* TakeKept() const {
    TGridEditor* kept = FKept;
    FKept = nullptr;
    return kept;
  }
  // Every way the view lets an editor go ends here. A reload's (a reset,
  // the editor's row removed) keeps an editor whose data set is editing
  // for the grid to take back once the rows are in place; the view has
  // hidden it, and its focus going wrote nothing.
  void destroyEditor(QWidget* Editor, const QModelIndex& Index) const override {
    if (Editor == FEditor && FGrid->FReloading && !FGrid->FDestroying && FEditor->Editing()) {
      FKept = FEditor;
      FEditor = nullptr;
      return;
    }
    Closed(Editor);
    QStyledItemDelegate::destroyEditor(Editor, Index);
  }

 protected:
  // The editor's keys go to the grid first; its focus going is its own
  // (it writes the text, or keeps a refused one).
  bool eventFilter(QObject* Object, QEvent* Event) override {
    if (Object == FEditor) {
      if (Event->type() == QEvent::KeyPress) return FGrid->EditorKey(FEditor, static_cast<QKeyEvent*>(Event));
      if (Event->type() == QEvent::FocusOut) return false;
    }
    return QStyledItemDelegate::eventFilter(Object, Event);
  }

 private:
  TDBGrid* FGrid;
  mutable QPointer<TGridEditor> FEditor;
  mutable QPointer<TGridEditor> FKept;
};

void TDBGrid::TGridEditor::focusOutEvent(QFocusEvent* Event) {
  QLineEdit::focusOutEvent(Event);
  // An editor the view is letting go has had its text dealt with: written
  // before a move or the leaving, posted, dropped by Cancel or Escape, or
  // gone with its record (hidden by a reset of the rows); one a reload
  // lets go is kept with its text.
  if (!isVisible() || FGrid->FDelegate->Editor() != this || FGrid->FReloading) return;
  if (Leave(Event)) FGrid->CloseCellEditor(this, QAbstractItemDelegate::NoHint);
}

void TDBGrid::TGridDataLink::EditingChanged() {
  // The edit has ended (posted or cancelled): the cell shows the stored
  // value again.
  if (!Editing())
    if (TGridEditor* editor = FGrid->FDelegate->Editor())
      FGrid->CloseCellEditor(editor, QAbstractItemDelegate::NoHint);
  FGrid->viewport()->update();
}

// ------------------------------------------------------------------ the grid

TDBGrid::TDBGrid(QWidget* Parent)
    : QTableView(Parent), FDataLink(new TGridDataLink(this)), FModel(new TGridModel(this)),
      FDelegate(new TGridDelegate(this)) {
  setModel(FModel.get());
  setItemDelegate(FDelegate);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
}

TDBGrid::~TDBGrid() {
  // A grid going away writes nothing: its editor goes with it.
  FDestroying = true;
  FDataLink->SetDataSource(nullptr);
  setModel(nullptr);
}

Data::TDataSource* TDBGrid::DataSource() const { return FDataLink->DataSource(); }

void TDBGrid::SetDataSource(Data::TDataSource* Value) {
  FDataLink->SetDataSource(Value);
  Refresh(true);
  UpdateBufferCount();
}

Data::TField* TDBGrid::SelectedField() const { return FModel->Column(currentIndex().column()); }
int TDBGrid::VisibleRowCount() const { return FDataLink->BufferCount(); }

void TDBGrid::Refresh(bool Layout, bool Stayed) {
  if (FReloading) {
    // Started from inside the running reload (Qt's relayout, a notification
    // of the data set): it would work on rows half changed. It runs once
    // this one is done.
    FWaitingLayout = FRefreshWaits ? FWaitingLayout || Layout : Layout;
    FWaitingStayed = FRefreshWaits ? FWaitingStayed && Stayed : Stayed;
    FRefreshWaits = true;
    return;
  }
  {
    // What the view does to its current index while the rows change (a
    // reset clears it, the focus coming back from a dropped editor sets it)
    // does not move the data set: the view follows the data set here.
    const QScopedValueRollback<bool> reloading(FReloading, true);
    const QScopedValueRollback<bool> syncing(FSyncing, true);
    FModel->Reload(Layout, Stayed);
    SelectActiveRow();
  }
  TakeBackEditor();
  if (std::exchange(FRowCountWaits, false)) UpdateBufferCount();
  if (std::exchange(FRefreshWaits, false)) Refresh(FWaitingLayout, FWaitingStayed);
}

void TDBGrid::TakeBackEditor() {
  TGridEditor* kept = FDelegate->Kept();
  if (!kept) return;
  const int column = FModel->ColumnOf(kept->Field());
  if (column >= 0 && !FDelegate->Editor() && FDataLink->Active() && FDataLink->Editing() &&
      FModel->rowCount(QModelIndex()) > 0) {
    const QModelIndex cell = FModel->index(FDataLink->ActiveRecord(), column);
    {
      const QScopedValueRollback<bool> syncing(FSyncing, true);
      setCurrentIndex(cell);
    }
    // The view may still count itself editing when it dropped the editor
    // with its row.
    if (state() == EditingState) setState(NoState);
    edit(cell);
  }
  if (FDelegate->Kept() != kept) return;
  // Not shown again: the text goes into its field (a refused one shows its
  // error) and the editor goes.
  FDelegate->TakeKept();
  kept->UpdateRecord();
  kept->deleteLater();
}

void TDBGrid::SelectActiveRow() {
  if (!FDataLink->Active() || FModel->rowCount(QModelIndex()) == 0) return;
  const int column = std::max(currentIndex().column(), 0);
  const QScopedValueRollback<bool> syncing(FSyncing, true);
  setCurrentIndex(FModel->index(FDataLink->ActiveRecord(), column));
}

void TDBGrid::UpdateBufferCount() {
  if (FReloading) {
    FRowCountWaits = true;
    return;
  }
  const int rows = std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()));
  if (FDataLink->BufferCount() == rows) return;
  FDataLink->SetBufferCount(rows);
  Refresh(false, true);
}

void TDBGrid::CloseCellEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) {
  if (Editor && Editor == FDelegate->Editor()) closeEditor(Editor, Hint);
}

void TDBGrid::closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) {
  // During a reload the view closes the editor when the current row moves
  // under it (the data set's window laid out anew meanwhile): the delegate
  // keeps it as it keeps one whose row goes, for the grid to take back.
  if (!FReloading) FDelegate->Closed(Editor);
  QTableView::closeEditor(Editor, Hint);
}

void TDBGrid::setSelection(const QRect& Rect, QItemSelectionModel::SelectionFlags Command) {
  // A press or a drag selects where the pointer is, after the move to the
  // record shown there, which may have moved the rows: the current cell,
  // the record's, is the one selected.
  const QModelIndex current = currentIndex();
  if (current.isValid())
    selectionModel()->select(current, Command);
  else
    QTableView::setSelection(Rect, Command);
}

void TDBGrid::currentChanged(const QModelIndex& Current, const QModelIndex& Previous) {
  QTableView::currentChanged(Current, Previous);
  if (FSyncing || !Current.isValid() || !FDataLink->Active()) return;
  // The record shown in the row chosen, also out of an edit or a new
  // record, whose end may take a row away or move the edited record.
  const int distance = Current.row() - FDataLink->ActiveRecord();
  if (distance != 0) RunGuarded([&] { MoveByRows(DataSource(), distance); });
  // A move the data set refused (a post that failed) puts the row back.
  SelectActiveRow();
}

bool TDBGrid::MoveKey(const QKeyEvent* Event) {
  Data::TDataSet* ds = FDataLink->Active() ? FDataLink->DataSet() : nullptr;
  if (!ds) return false;
  const bool ctrl = Event->modifiers() & Qt::ControlModifier;
  std::function<void()> move;
  // Up, Down and the page keys move by the rows shown (a new record's row
  // counted), also out of an edit.
  const auto by = [this](int Rows) { MoveByRows(DataSource(), Rows); };
  switch (Event->key()) {
    case Qt::Key_Up: move = [by] { by(-1); }; break;
    case Qt::Key_Down: move = [by] { by(1); }; break;
    case Qt::Key_PageUp: move = [this, by] { by(-VisibleRowCount()); }; break;
    case Qt::Key_PageDown: move = [this, by] { by(VisibleRowCount()); }; break;
    case Qt::Key_Home:
      if (ctrl) move = [ds] { ds->First(); };
      break;
    case Qt::Key_End:
      if (ctrl) move = [ds] { ds->Last(); };
      break;
    case Qt::Key_Escape:
      move = [this, ds] {
        ds->Cancel();
        CloseCellEditor(FDelegate->Editor(), QAbstractItemDelegate::RevertModelCache);
      };
      break;
    default: break;
  }
  if (!move) return false;
  RunGuarded(move);
  return true;
}

int TDBGrid::LeavingKey(const QKeyEvent* Event) {
  if (!(Event->modifiers() & Qt::ControlModifier)) return 0;
  if (Event->key() == Qt::Key_Backtab || (Event->key() == Qt::Key_Tab && (Event->modifiers() & Qt::ShiftModifier)))
    return -1;
  return Event->key() == Qt::Key_Tab ? 1 : 0;
}

void TDBGrid::LeaveGrid(bool Next) {
  // The view's own step would go to the next cell: the window's focus
  // chain goes on from the grid.
  QWidget::focusNextPrevChild(Next);
}

bool TDBGrid::EditorKey(TGridEditor* Editor, const QKeyEvent* Event) {
  if (const int leaving = LeavingKey(Event)) {
    // The text is written as leaving the cell writes it (a refused one
    // keeps the focus in the editor), then the focus goes on.
    if (Editor->UpdateRecord()) {
      CloseCellEditor(Editor, QAbstractItemDelegate::NoHint);
      LeaveGrid(leaving > 0);
    }
    return true;
  }
  if (MoveKey(Event)) return true;
  QAbstractItemDelegate::EndEditHint hint = QAbstractItemDelegate::NoHint;
  switch (Event->key()) {
    case Qt::Key_Tab: hint = QAbstractItemDelegate::EditNextItem; break;
    case Qt::Key_Backtab: hint = QAbstractItemDelegate::EditPreviousItem; break;
    case Qt::Key_Enter:
    case Qt::Key_Return: hint = QAbstractItemDelegate::SubmitModelCache; break;
    default: return false;
  }
  if (Editor->UpdateRecord()) CloseCellEditor(Editor, hint);
  return true;
}

void TDBGrid::keyPressEvent(QKeyEvent* Event) {
  if (const int leaving = LeavingKey(Event))
    LeaveGrid(leaving > 0);
  else if (!MoveKey(Event))
    QTableView::keyPressEvent(Event);
}

bool TDBGrid::edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event) {
  if (Event && Event->isPointerEvent() && FClicks.Refused()) return false;
  return QTableView::edit(Index, Trigger, Event);
}

void TDBGrid::mousePressEvent(QMouseEvent* Event) {
  FPressedCell = QRect();
  if (FClicks.Refuses(this, Event)) return;
  // Its place, taken before the move the press makes.
  const QRect cell = visualRect(indexAt(Event->position().toPoint()));
  QTableView::mousePressEvent(Event);
  FPressedCell = cell;
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* Event) {
  // Qt hands over a double-click's second press as this event: a press,
  // refused as the first one when the focus is still kept elsewhere. Its
  // first press chose the record, now current, and its move may have moved
  // the rows under the pointer: the editor opens on that record. Qt's view
  // would open it on the row now under the pointer (another record's row,
  // the editor showing the current record) or, where that row is not the
  // one its index of the press follows, press again on whatever it shows.
  const QRect pressed = std::exchange(FPressedCell, QRect());
  if (FClicks.Refuses(this, Event)) return;
  if (pressed.isNull()) {
    // The first press chose nothing (it was refused, or found no cell):
    // this is a press of its own. Qt's view would take its index of an
    // earlier press, which a refused press leaves as it was, for this
    // click's, and open the editor on that cell.
    QMouseEvent press(QEvent::MouseButtonPress, Event->position(), Event->scenePosition(), Event->globalPosition(),
                      Event->button(), Event->buttons(), Event->modifiers(), Event->pointingDevice());
    return mousePressEvent(&press);
  }
  const QPersistentModelIndex current = currentIndex();
  if (Event->button() != Qt::LeftButton || !pressed.contains(Event->position().toPoint()) || !current.isValid())
    return QTableView::mouseDoubleClickEvent(Event);
  emit doubleClicked(current);
  if (!edit(current, DoubleClicked, Event) &&
      !style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, this))
    emit activated(current);
}

void TDBGrid::mouseMoveEvent(QMouseEvent* Event) {
  // A drag would make the cell under the pointer current, a move.
  if (!FClicks.Refuses(this, Event)) QTableView::mouseMoveEvent(Event);
}

void TDBGrid::mouseReleaseEvent(QMouseEvent* Event) {
  if (!FClicks.Refuses(this, Event)) QTableView::mouseReleaseEvent(Event);
}

void TDBGrid::wheelEvent(QWheelEvent* Event) {
  const int steps = -Event->angleDelta().y() / 120;
  if (!FDataLink->Active() || steps == 0) return QTableView::wheelEvent(Event);
  RunGuarded([&] { MoveByRows(DataSource(), steps); });
}

void TDBGrid::resizeEvent(QResizeEvent* Event) {
  QTableView::resizeEvent(Event);
  UpdateBufferCount();
}

}  // namespace Gui
