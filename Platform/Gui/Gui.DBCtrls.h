// Data-aware controls: the field data link, the data-aware edit and the
// navigator.
//
// TFieldDataLink ties one control to one field of its data source's data
// set, found by name (FieldByName) whenever the data set opens, its layout
// changes or the name changes; a field the data set frees is forgotten the
// moment it goes (also while the controls are disabled), so that no control
// reads it in between. It tells the control when to show the field's value
// (OnDataChange), when editing starts or ends (OnEditingChange) and when to
// write its pending value into the field (OnUpdateData: the data set asks
// before posting, and the control asks when the user leaves it). A data set
// read again or a new layout drops the control's change, as on the
// platform, unless the link keeps changes (the grid's cell editor): then
// it is written first, and a refused one stays.
//
// TDBEdit shows the field's text and edits it: a key that changes the text
// first puts the data set into edit state (through the data source's
// AutoEdit); without that the key is refused. A string field's size limits
// the text. Escape restores the field's value. The value reaches the field
// when the data set posts or leaves the record (its UpdateRecord) or the
// focus moves to another control of the window (not when a dialog or popup
// takes it: a refused value's error box would otherwise refuse it once
// more). A value the field refuses keeps the focus in the edit, its text
// selected; its error goes on to what asked (on leaving, to the
// application's display). Its face is the panel colour while no key can
// change the field (TEdit): without a field or an open data set, on a field
// or link that is read-only or a data set that cannot be modified, and
// while browsing a data source without AutoEdit. The data-aware grid's cell
// editor is one (Gui.DBGrids.h).
//
// MoveByRows is the move of the grid's clicks, keys and wheel and of the
// navigator's Prior and Next: out of a record in edit or a new one, it
// goes to the record the user chose as the rows stood, not by a distance
// counted after the edit ended (an empty new record dropped takes a row
// away, a post may put the record elsewhere).
//
// TDBNavigator moves and edits its data source's data set with the
// platform's ten buttons, each enabled by the data set's state: First and
// Prior off at the first record, Next and Last off at the last (by the
// record number and count of a data set that numbers its records, else by
// Bof and Eof), Delete off on an empty data set, Insert and Refresh on when
// the data set can be modified, Edit only while browsing, Post and Cancel
// only while editing; all off without an open data set or data source.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "Data.DB.h"
#include "Gui.StdCtrls.h"

class QToolButton;

namespace Gui {

class TFieldDataLink : public Data::TDataLink {
  SYS_CLASS(TFieldDataLink, Data::TDataLink)
 public:
  Data::TField* Field() const noexcept { return FField; }
  const Sys::String& FieldName() const noexcept { return FFieldName; }
  // Binds the field of that name now when the data set is open;
  // EDatabaseError "Field '%s' not found" when it has none.
  void SetFieldName(const Sys::String& Value);
  // The link may change the field: not read-only, and the field can modify.
  bool CanModify() const;
  // Starts editing when it can; answers whether the link is editing.
  bool Edit();
  // The control's text changed: UpdateData will write it.
  void Modified() noexcept { FModified = true; }
  // Shows the field's value again and forgets the control's change.
  void Reset();
  // Whether a notification that reads the record or the layout again
  // (DataSetChanged, a LayoutChanged that keeps the field) while the data
  // set edits keeps the control's change: it is written into the field
  // first, and one the field refuses stays in the control, unwritten, for
  // the data set's next UpdateRecord. Off by default: the change is
  // dropped and the control shows the field's value.
  bool KeepsChanges() const noexcept { return FKeepsChanges; }
  void SetKeepsChanges(bool Value) noexcept { FKeepsChanges = Value; }

  std::function<void()> OnDataChange;
  std::function<void()> OnEditingChange;
  std::function<void()> OnUpdateData;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override;
  // The link's field is going: it is forgotten at once (the control then
  // finds no field to read or write) until the layout change or the
  // activation that follows binds the field of the name anew.
  void FieldRemoved(Data::TField* AField) override;
  void DataSetChanged() override;
  void RecordChanged(Data::TField* AField) override;
  void UpdateData() override;

 private:
  void UpdateField();
  // KeepsChanges' work: whether the control's change stays (refused).
  bool KeepChange();

  Data::TField* FField = nullptr;
  Sys::String FFieldName;
  bool FModified = false;
  bool FKeepsChanges = false;
};

// The characters a control may take for Field: the size of a text field; 0
// (no limit of the field's) for other fields and for none.
int EditLimit(const Data::TField* Field);

class TDBEdit : public TEdit {
 public:
  explicit TDBEdit(QWidget* Parent = nullptr);
  ~TDBEdit() override;

  Data::TDataSource* DataSource() const noexcept { return FDataLink->DataSource(); }
  void SetDataSource(Data::TDataSource* Value) { FDataLink->SetDataSource(Value); }
  Sys::String DataField() const { return FDataLink->FieldName(); }
  // Settable at any time; an empty name unbinds the edit.
  void SetDataField(const Sys::String& Value) { FDataLink->SetFieldName(Value); }
  Data::TField* Field() const noexcept { return FDataLink->Field(); }
  // A key can change the field: the link can modify it, and the data set
  // is editing or its source's AutoEdit starts an edit.
  bool TakesTyping() const override;

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  // Writes the typed text into the field now (nothing when no key changed
  // it). A text the field refuses keeps the focus here, its text selected,
  // and its error goes to the application's display. Answers whether the
  // text was written.
  bool UpdateRecord();
  // What the focus going does: to another control of the window, the text
  // is written (UpdateRecord); to a dialog or a popup, which gives it back,
  // nothing. Answers whether the focus has left for another control with the
  // text written.
  bool Leave(const QFocusEvent* Event);
  TFieldDataLink* DataLink() const noexcept { return FDataLink.get(); }

 private:
  void DataChange();

  std::unique_ptr<TFieldDataLink> FDataLink;
};

// Moves the data set of Source Rows rows (negative: up) from its current
// record, as a user's move does: by the rows as they stand when the user
// chooses. While browsing that is MoveBy. While the data set edits or
// inserts, the record is chosen first, as the rows show it (a new record's
// row counted: the row right below it is the record it was inserted
// before, the row right above it the record before that one); then the
// edit ends (a typed record posted, an empty new one dropped; a refusal
// raises and moves nothing) and that record is made current. A move past
// the first or the last record stops at it; one that finds no record beyond
// the edited row stays on that row's record: the posted one, or after an
// empty new record the one that takes its place. Where the data set's
// window (as the source's links hold it) still holds the chosen record
// afterwards, the move keeps the window's rows; else the window is laid
// out anew with the record in the row it stood in. A data set without
// bookmarks moves by MoveBy after the edit ends.
void MoveByRows(Data::TDataSource* Source, int Rows);

enum class TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };

namespace Msg {
inline constexpr const char16_t* SDeleteRecordQuestion = u"Delete record?";
}

class TDBNavigator : public QWidget {
 public:
  explicit TDBNavigator(QWidget* Parent = nullptr);
  ~TDBNavigator() override;

  Data::TDataSource* DataSource() const noexcept;
  void SetDataSource(Data::TDataSource* Value);
  QToolButton* Buttons(TNavigateBtn Index) const { return FButtons[static_cast<std::size_t>(Index)]; }
  // Delete asks "Delete record?" first (OK, Cancel); on by default.
  bool ConfirmDelete() const noexcept { return FConfirmDelete; }
  void SetConfirmDelete(bool Value) noexcept { FConfirmDelete = Value; }
  void SetFlat(bool Value);
  // What a click on the button does.
  void BtnClick(TNavigateBtn Index);

 private:
  class TNavDataLink;
  void ActiveChanged();
  void DataChanged();
  void EditingChanged();
  void Enable(TNavigateBtn Index, bool Value);

  std::unique_ptr<TNavDataLink> FDataLink;
  std::array<QToolButton*, 10> FButtons{};
  bool FConfirmDelete = true;
};

}  // namespace Gui
