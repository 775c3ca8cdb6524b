// The field data link, the data-aware edit and the navigator.
#include "Gui.DBCtrls.h"

#include <algorithm>
#include <vector>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QToolButton>

#include "Data.DB.Fields.h"
#include "Gui.Controls.h"
#include "Gui.Dialogs.h"
#include "Gui.Strings.h"

namespace Gui {

// ------------------------------------------------------------- TFieldDataLink

void TFieldDataLink::SetFieldName(const Sys::String& Value) {
  if (FFieldName == Value) return;
  FFieldName = Value;
  UpdateField();
}

bool TFieldDataLink::CanModify() const { return !ReadOnly() && FField && FField->CanModify(); }

bool TFieldDataLink::Edit() {
  if (CanModify()) inherited::Edit();
  return Editing();
}

void TFieldDataLink::Reset() { RecordChanged(nullptr); }

void TFieldDataLink::UpdateField() {
  FField = Active() && !FFieldName.IsEmpty() ? DataSet()->FieldByName(FFieldName) : nullptr;
  EditingChanged();
  RecordChanged(nullptr);
}

void TFieldDataLink::ActiveChanged() { UpdateField(); }

void TFieldDataLink::LayoutChanged() {
  const bool same = FField && Active() && !FFieldName.IsEmpty() && DataSet()->FindField(FFieldName) == FField;
  if (same && KeepChange()) return;
  UpdateField();
}

void TFieldDataLink::DataSetChanged() {
  if (KeepChange()) return;
  inherited::DataSetChanged();
}

bool TFieldDataLink::KeepChange() {
  if (!FKeepsChanges || !FModified || !FField || !Editing()) return false;
  try {
    UpdateRecord();
  } catch (...) {
    // Refused: the control keeps the text (selected) and the change.
    return true;
  }
  return false;
}

void TFieldDataLink::FieldRemoved(Data::TField* AField) {
  if (AField == FField) FField = nullptr;
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::RecordChanged(Data::TField* AField) {
  if (AField && AField != FField) return;
  if (OnDataChange) OnDataChange();
  FModified = false;
}

void TFieldDataLink::UpdateData() {
  if (!FModified) return;
  if (FField && OnUpdateData) OnUpdateData();
  FModified = false;
}

// -------------------------------------------------------------------- TDBEdit

int EditLimit(const Data::TField* Field) {
  if (!Field) return 0;
  using Data::TFieldType;
  const TFieldType t = Field->DataType();
  const bool text = t == TFieldType::ftString || t == TFieldType::ftWideString || t == TFieldType::ftFixedChar ||
                    t == TFieldType::ftFixedWideChar;
  return text ? std::max(Field->Size(), 0) : 0;
}

namespace {
constexpr int kQtMaxLength = 32767;  // QLineEdit's own limit
}  // namespace

TDBEdit::TDBEdit(QWidget* Parent) : TEdit(Parent), FDataLink(new TFieldDataLink()) {
  FDataLink->OnDataChange = [this] { DataChange(); };
  FDataLink->OnEditingChange = [this] {
    setReadOnly(!FDataLink->Editing());
    UpdateFace();
  };
  FDataLink->OnUpdateData = [this] {
    try {
      FDataLink->Field()->SetText(ToString(text()));
    } catch (...) {
      // The user corrects the value where it was refused: the focus comes
      // back, the text selected, before the error box takes it. The box's
      // own focus change writes nothing, so it is the only box.
      if (isVisible() && isEnabled()) {
        selectAll();
        setFocus(Qt::OtherFocusReason);
      }
      throw;
    }
  };
  connect(this, &QLineEdit::textEdited, this, [this] { FDataLink->Modified(); });
  setReadOnly(true);
}

TDBEdit::~TDBEdit() = default;

bool TDBEdit::TakesTyping() const {
  if (!FDataLink->CanModify()) return false;
  const Data::TDataSource* source = FDataLink->DataSource();
  return FDataLink->Editing() || (source && source->AutoEdit());
}

void TDBEdit::DataChange() {
  const Data::TField* field = FDataLink->Field();
  // Setting the limit sets the text again, which would drop the selection.
  const int limit = EditLimit(field) > 0 ? EditLimit(field) : kQtMaxLength;
  if (limit != maxLength()) setMaxLength(limit);
  const QString shown =
      !field ? QString() : ToQString(hasFocus() && FDataLink->CanModify() ? field->Text() : field->DisplayText());
  // An unchanged text keeps the caret and the selection: entering edit
  // state announces the record again before the first key is typed. The
  // edit holds the text as it shows it (a line break as a space).
  if (OneLineText(shown) != text()) setText(shown);
  UpdateFace();
}

void TDBEdit::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape) {
    RunGuarded([this] { FDataLink->Reset(); });
    selectAll();
    return;
  }
  const bool changesText = !Event->text().isEmpty() && Event->text().front().isPrint();
  const bool erases = Event->key() == Qt::Key_Backspace || Event->key() == Qt::Key_Delete ||
                      Event->matches(QKeySequence::Paste) || Event->matches(QKeySequence::Cut);
  if (changesText || erases) {
    bool editing = false;
    RunGuarded([&] { editing = FDataLink->Edit(); });
    if (!editing) return;
  }
  QLineEdit::keyPressEvent(Event);
}

void TDBEdit::focusOutEvent(QFocusEvent* Event) {
  QLineEdit::focusOutEvent(Event);
  // The focus that goes because the edit was hidden (its page put away)
  // is no user leaving it: the text stays unwritten, and is written when
  // the record is left.
  if (isVisible()) Leave(Event);
}

bool TDBEdit::UpdateRecord() {
  if (!FDataLink->Active()) return true;
  bool written = false;
  RunGuarded([&] {
    FDataLink->UpdateRecord();
    written = true;
  });
  return written;
}

bool TDBEdit::Leave(const QFocusEvent* Event) {
  // Only leaving for another control of the window writes the text: the
  // focus that goes to a dialog or a popup (the error box of this very
  // value among them) comes back, and the value would be refused again.
  const Qt::FocusReason reason = Event->reason();
  if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return false;
  return UpdateRecord();
}

// ----------------------------------------------------------- moving by rows

namespace {

// A link of its own over the data set's window as its data source's links
// hold it (as many records as the largest of them), at least two records:
// a window of one record grows by one while the link lives, so that a
// record beside the current one is seen.
class TWindowLink : public Data::TDataLink {
  SYS_CLASS(TWindowLink, Data::TDataLink)
 public:
  explicit TWindowLink(Data::TDataSource* Source) {
    int count = 2;
    for (int i = 0; i < Source->DataLinkCount(); ++i) count = std::max(count, Source->DataLinks(i)->BufferCount());
    SetBufferCount(count);
    SetDataSource(Source);
  }
  ~TWindowLink() override { SetDataSource(nullptr); }
  TWindowLink(const TWindowLink&) = delete;
  TWindowLink& operator=(const TWindowLink&) = delete;

  // The place in the data set's window of the link's row 0.
  int First() const { return FirstRecord(); }
  // The bookmark of the record in Row; empty for a new record's row and
  // where the data set keeps none. The current record stays.
  Data::TBookmark RowBookmark(int Row) {
    struct TBack {
      TWindowLink* Link;
      int Active;
      ~TBack() { Link->SetActiveRecord(Active); }
    } back{this, ActiveRecord()};
    SetActiveRecord(Row);
    return DataSet()->GetBookmark();
  }
};

// Makes the record of Bookmark current. Where the window holds it, the
// move stays inside the window, which keeps its rows. A bookmark taken
// before an edit ended may no longer match its record's bytes: a bookmark
// may hold the record's number, and a post that took a record out of a
// filter or moved it in the order moved the records after it. So the data
// set goes to the bookmark, which finds the record and centres it, and its
// window is read again around it with the record at the place it has in
// the window as the window stood (its rows kept), or where the window no
// longer holds it at Place (as far as there are records before it): where
// the record stood when the user chose it.
void GoToRecord(Data::TDataSource* Source, const Data::TBookmark& Bookmark, int Place) {
  Data::TDataSet* ds = Source->DataSet();
  TWindowLink rows(Source);
  std::vector<Data::TBookmark> shown;
  for (int r = 0; r < rows.RecordCount(); ++r) {
    shown.push_back(rows.RowBookmark(r));
    if (shown.back() == Bookmark) {
      if (r != rows.ActiveRecord()) ds->MoveBy(r - rows.ActiveRecord());
      return;
    }
  }
  const int first = rows.First();
  ds->GotoBookmark(Bookmark);
  if (const auto now = std::find(shown.begin(), shown.end(), ds->GetBookmark()); now != shown.end())
    Place = first + static_cast<int>(now - shown.begin());
  ds->UpdateCursorPos();
  rows.SetActiveRecord(std::clamp(Place - rows.First(), 0, std::max(rows.RecordCount() - 1, 0)));
  ds->Resync(Data::TResyncMode{Data::TResyncModeItem::rmExact});
}

}  // namespace

void MoveByRows(Data::TDataSource* Source, int Rows) {
  Data::TDataSet* ds = Source ? Source->DataSet() : nullptr;
  if (!ds || Rows == 0) return;
  const Data::TDataSetState state = ds->State();
  if (state != Data::TDataSetState::dsEdit && state != Data::TDataSetState::dsInsert) {
    ds->MoveBy(Rows);
    return;
  }
  // The rows as they stand. The chosen record is an anchor in the window
  // (the target's own row, or the window's last row towards it) and a
  // number of records beyond it; the edited row is no record to pass: a
  // new one stands between two records, and an edited one may move with
  // its post. Places are the data set's window's.
  int anchorPlace = -1;
  int editedPlace = 0;
  int steps = 0;
  bool across = false;
  Data::TBookmark anchor;
  {
    TWindowLink rows(Source);
    const int active = rows.ActiveRecord();
    const int count = rows.RecordCount();
    const int target = active + Rows;
    int anchorRow = target;
    if (target >= count)
      anchorRow = count - 1 != active ? count - 1 : active - 1;
    else if (target < 0)
      anchorRow = active != 0 ? 0 : active + 1;
    if (anchorRow >= 0 && anchorRow < count) {
      anchor = rows.RowBookmark(anchorRow);
      across = (anchorRow < active) != (target < active);
      steps = target - anchorRow - (across ? (target > anchorRow ? 1 : -1) : 0);
      anchorPlace = anchorRow + rows.First();
      editedPlace = active + rows.First();
    }
  }
  if (anchorPlace < 0) {
    // No other record: ending the edit is all.
    ds->CheckBrowseMode();
    return;
  }
  if (anchor.IsEmpty()) {
    ds->MoveBy(Rows);
    return;
  }
  // The edited record is current after the edit ends, unless it left the
  // records: a new one with nothing typed is dropped, and a post may take
  // a record out of a filter (the count tells).
  ds->UpdateRecord();
  const bool posts = state == Data::TDataSetState::dsEdit || ds->Modified();
  const int records = ds->RecordCount();
  ds->CheckBrowseMode();
  const bool stays = posts && (records < 0 || ds->RecordCount() ==
                                                  records + (state == Data::TDataSetState::dsInsert ? 1 : 0));
  const Data::TBookmark own = stays ? ds->GetBookmark() : Data::TBookmark();
  GoToRecord(Source, anchor, anchorPlace);
  const int direction = steps > 0 ? 1 : -1;
  int taken = 0;
  bool end = false;
  while (taken < std::abs(steps)) {
    if (ds->MoveBy(direction) == 0) {
      end = true;
      break;
    }
    if (own.IsEmpty() || ds->GetBookmark() != own) ++taken;
  }
  if (!end || own.IsEmpty()) return;
  if (across && taken == 0)
    // Beyond the edited row there was no record: the user stays on it.
    GoToRecord(Source, own, editedPlace);
  else if (ds->GetBookmark() == own)
    // The post put the edited record past the last record there was: the
    // move ends on the one before it.
    ds->MoveBy(-direction);
}

// --------------------------------------------------------------- TDBNavigator

class TDBNavigator::TNavDataLink : public Data::TDataLink {
  SYS_CLASS(TNavDataLink, Data::TDataLink)
 public:
  explicit TNavDataLink(TDBNavigator* Navigator) : FNavigator(Navigator) {}

 protected:
  void ActiveChanged() override { FNavigator->ActiveChanged(); }
  void DataSetChanged() override { FNavigator->DataChanged(); }
  void EditingChanged() override { FNavigator->EditingChanged(); }

 private:
  TDBNavigator* FNavigator;
};

namespace {
struct TButtonLook {
  const char16_t* Caption;
  const char* Hint;
};
constexpr TButtonLook kButtonLooks[] = {
    {u"|◀", "First record"}, {u"◀", "Prior record"},  {u"▶", "Next record"},   {u"▶|", "Last record"},
    {u"+", "Insert record"}, {u"−", "Delete record"}, {u"▲", "Edit record"},   {u"✓", "Post edit"},
    {u"✕", "Cancel edit"},   {u"↻", "Refresh data"},
};
}  // namespace

TDBNavigator::TDBNavigator(QWidget* Parent) : QWidget(Parent), FDataLink(new TNavDataLink(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  for (std::size_t i = 0; i < FButtons.size(); ++i) {
    auto* b = new QToolButton(this);
    b->setText(QString::fromUtf16(kButtonLooks[i].Caption));
    b->setToolTip(QString::fromLatin1(kButtonLooks[i].Hint));
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    const auto index = static_cast<TNavigateBtn>(i);
    connect(b, &QToolButton::clicked, this, Guarded([this, index] { BtnClick(index); }));
    row->addWidget(b);
    FButtons[i] = b;
  }
  ActiveChanged();
}

TDBNavigator::~TDBNavigator() = default;

Data::TDataSource* TDBNavigator::DataSource() const noexcept { return FDataLink->DataSource(); }

void TDBNavigator::SetDataSource(Data::TDataSource* Value) {
  FDataLink->SetDataSource(Value);
  ActiveChanged();
}

void TDBNavigator::SetFlat(bool Value) {
  for (QToolButton* b : FButtons) b->setAutoRaise(Value);
}

void TDBNavigator::Enable(TNavigateBtn Index, bool Value) { Buttons(Index)->setEnabled(Value); }

void TDBNavigator::ActiveChanged() {
  if (!FDataLink->Active()) {
    for (QToolButton* b : FButtons) b->setEnabled(false);
    return;
  }
  DataChanged();
  EditingChanged();
}

namespace {

// Whether the current record is the data set's first and whether it is its
// last. Bof and Eof say so only after a move ran into an end (First, Last, a
// step that found nothing more): a data set that reads its window again
// (after Cancel, Post, Refresh, a jump to a record number) clears them, and
// a step onto the last record leaves Eof clear. A data set that numbers its
// records knows the place itself; a new record has no number yet.
struct TRecordPlace {
  bool First;
  bool Last;
};

TRecordPlace PlaceOf(const Data::TDataSet* DataSet) {
  TRecordPlace place{DataSet->Bof(), DataSet->Eof()};
  const Data::TDataSetState state = DataSet->State();
  if (DataSet->IsUniDirectional() || (state != Data::TDataSetState::dsBrowse && state != Data::TDataSetState::dsEdit))
    return place;
  const int recNo = DataSet->RecNo();
  if (recNo < 1) return place;
  const int count = DataSet->RecordCount();
  if (count < recNo) return place;
  place.First = place.First || recNo == 1;
  place.Last = place.Last || recNo == count;
  return place;
}

}  // namespace

void TDBNavigator::DataChanged() {
  if (!FDataLink->Active()) return;
  const Data::TDataSet* ds = FDataLink->DataSet();
  const TRecordPlace place = PlaceOf(ds);
  Enable(TNavigateBtn::nbFirst, !place.First);
  Enable(TNavigateBtn::nbPrior, !place.First);
  Enable(TNavigateBtn::nbNext, !place.Last);
  Enable(TNavigateBtn::nbLast, !place.Last);
  Enable(TNavigateBtn::nbDelete, ds->CanModify() && !(ds->Bof() && ds->Eof()));
}

void TDBNavigator::EditingChanged() {
  if (!FDataLink->Active()) return;
  const bool canModify = FDataLink->DataSet()->CanModify();
  const bool editing = FDataLink->Editing();
  Enable(TNavigateBtn::nbInsert, FDataLink->DataSet()->CanInsert());
  Enable(TNavigateBtn::nbEdit, canModify && !editing);
  Enable(TNavigateBtn::nbPost, canModify && editing);
  Enable(TNavigateBtn::nbCancel, canModify && editing);
  Enable(TNavigateBtn::nbRefresh, canModify);
}

void TDBNavigator::BtnClick(TNavigateBtn Index) {
  Data::TDataSource* source = DataSource();
  if (!source || source->State() == Data::TDataSetState::dsInactive) return;
  Data::TDataSet* ds = source->DataSet();
  switch (Index) {
    case TNavigateBtn::nbFirst: ds->First(); break;
    // Out of an edit or a new record too, the record before or after its
    // row.
    case TNavigateBtn::nbPrior: MoveByRows(source, -1); break;
    case TNavigateBtn::nbNext: MoveByRows(source, 1); break;
    case TNavigateBtn::nbLast: ds->Last(); break;
    case TNavigateBtn::nbInsert: ds->Insert(); break;
    case TNavigateBtn::nbEdit: ds->Edit(); break;
    case TNavigateBtn::nbPost: ds->Post(); break;
    case TNavigateBtn::nbCancel: ds->Cancel(); break;
    case TNavigateBtn::nbRefresh: ds->Refresh(); break;
    case TNavigateBtn::nbDelete:
      if (!FConfirmDelete || Dialogs()->MessageDlg(Msg::SDeleteRecordQuestion, TMsgDlgType::mtConfirmation,
                                                   {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}) != TModalResult::mrCancel)
        ds->Delete();
      break;
  }
}

}  // namespace Gui
