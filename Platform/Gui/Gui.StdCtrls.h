// The edit, the memo and the combo box, the memo's lines and the box's items
// as the runtime's TStrings.
//
// TEdit's face tells whether it takes typing: the window colour (clWindow,
// white) while a key can change its text, the panel colour (clBtnFace)
// while none can, so a field the user cannot type into never looks like one
// that takes typing. A plain edit takes typing unless it is read-only; a
// subclass whose typing depends on more (the data-aware edit's field and
// data set) overrides TakesTyping and calls UpdateFace when that changes.
//
// The one-line edits (TEdit, and so the data-aware edit and the grid's cell
// editor, and the edit of an editable TComboBox) hold what they show:
// QLineEdit draws every control character but the tab, and the line and
// paragraph separators and the object replacement character, as a space,
// so each of them becomes a space as it comes in (typed, pasted, dropped or
// set by the program), one for one: a pasted CR LF is two spaces, as it was
// shown. text() is then the text on the screen, and that is what a field
// stores.
//
// TMemo::Lines reads and writes the text of the QPlainTextEdit directly: a
// line is a text block, and a final empty block after a line break is no
// line (a memo holding "a" + line break has one line, as on the platform).
//
// TComboBox::Items are the box's entries, each with an object. As on the
// platform, changing the entries keeps the edit text of an editable box
// and keeps a box without selection without one; OnChange fires only for
// the user's choices and typing, never for the program's.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <functional>
#include <memory>

#include "Sys.Classes.h"

namespace Gui {

// Text as a one-line edit shows it: each character QLineEdit draws as a
// space replaced by one (the same length, so a caret keeps its place).
QString OneLineText(const QString& Text);

class TEdit : public QLineEdit {
 public:
  explicit TEdit(QWidget* Parent = nullptr);

  // Whether a key typed into the edit can change its text: while it is not
  // read-only.
  virtual bool TakesTyping() const { return !isReadOnly(); }

 protected:
  void changeEvent(QEvent* Event) override;
  // Draws the face TakesTyping asks for: the panel colour when it takes no
  // typing; the palette the edit had before (its own colour, or none) when
  // it takes typing again.
  void UpdateFace();

 private:
  bool FPanelFace = false;
  bool FOwnPalette = false;
  QPalette FPalette;
};

class TMemo : public QPlainTextEdit {
 public:
  explicit TMemo(QWidget* Parent = nullptr);
  ~TMemo() override;

  Sys::TStrings* Lines() const noexcept { return FLines.get(); }
  // The caret and the selection, in characters from the start.
  int SelStart() const;
  void SetSelStart(int Value);
  int SelLength() const;
  void SetSelLength(int Value);

 private:
  std::unique_ptr<Sys::TStrings> FLines;
};

enum class TComboBoxStyle { csDropDown, csDropDownList };

class TComboBox : public QComboBox {
 public:
  explicit TComboBox(QWidget* Parent = nullptr);
  ~TComboBox() override;

  Sys::TStrings* Items() const noexcept { return FItems.get(); }
  // csDropDown: an editable text with a list; csDropDownList: the list only.
  TComboBoxStyle Style() const { return isEditable() ? TComboBoxStyle::csDropDown : TComboBoxStyle::csDropDownList; }
  void SetStyle(TComboBoxStyle Value);
  // The selected entry; -1 for none.
  int ItemIndex() const { return currentIndex(); }
  void SetItemIndex(int Value) { setCurrentIndex(Value); }
  // The edit text of an editable box, else the selected entry's text.
  Sys::String Text() const;
  void SetText(const Sys::String& Value);

  void SetOnChange(std::function<void()> Handler) { FOnChange = std::move(Handler); }

 private:
  void Changed();

  std::unique_ptr<Sys::TStrings> FItems;
  std::function<void()> FOnChange;
};

}  // namespace Gui
