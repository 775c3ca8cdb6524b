// The edit on QLineEdit with its face for typing, the memo on QPlainTextEdit
// and the combo box on QComboBox, with the TStrings views of their lines and
// entries.
#include "Gui.StdCtrls.h"

#include <algorithm>
#include <QEvent>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QValidator>

#include "Gui.Controls.h"
#include "Gui.Graphics.h"
#include "Gui.Strings.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"

namespace Gui {

namespace {

// Line feed and carriage return fall under the control characters below 0x20; tab is left out and
// stays in the text.
bool ShownAsSpace(QChar C) {
  return (C.unicode() < 0x20 && C != u'\t') || C == QChar::LineSeparator || C == QChar::ParagraphSeparator ||
         C == QChar::ObjectReplacementCharacter;
}

// Keeps a one-line edit's text as it is shown (OneLineText). Qt asks it
// after every change of the text, the user's and the program's, and takes
// the text it gives back.
class TOneLineValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& Input, int& Pos) const override {
    (void)Pos;  // the length stays
    // Each character is replaced by exactly one space, so the cursor position Pos stays valid. The
    // scan first leaves ordinary text untouched, and the result is Acceptable in either case, so
    // no input is refused.
    if (std::any_of(Input.cbegin(), Input.cend(), ShownAsSpace)) Input = OneLineText(Input);
    return Acceptable;
  }
};

// -------------------------------------------------------------- memo lines

class TMemoStrings : public Sys::TStrings {
  SYS_CLASS(TMemoStrings, Sys::TStrings)
 public:
  explicit TMemoStrings(QPlainTextEdit* Memo) : FMemo(Memo) {}

  // An Index at or past the count appends; a negative one takes the first branch and is rejected
  // by Block.
  void Insert(int Index, const Sys::String& S) override {
    QTextCursor c(FMemo->document());
    if (Index < GetCount()) {
      c.setPosition(Block(Index).position());
      c.insertText(ToQString(S) + u'\n');
      return;
    }
    c.movePosition(QTextCursor::End);
    const QTextBlock last = FMemo->document()->lastBlock();
    // A block's length includes its separator, so above 1 means the last line has text and must be
    // ended first. Adding "c" to "a\nb" or to "a\nb\n" gives "a\nb\nc\n" both times.
    c.insertText((last.length() > 1 ? QStringLiteral("\n") : QString()) + ToQString(S) + u'\n');
  }

  void Delete(int Index) override {
    QTextCursor c(FMemo->document());
    const QTextBlock b = Block(Index);
    c.setPosition(b.position());
    c.setPosition(b.position() + b.length(), QTextCursor::KeepAnchor);
    if (!c.hasSelection() || c.selectionEnd() > FMemo->document()->characterCount() - 1) {
      c.setPosition(std::max(0, b.position() - 1));
      c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
    }
    c.removeSelectedText();
  }

  void Clear() override { FMemo->clear(); }

  void SetText(const Sys::String& Value) override {
    QString text = ToQString(Value);
    // The pairs go first; replacing single carriage returns before them would turn each "\r\n"
    // into two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    FMemo->setPlainText(text);
  }

 protected:
  Sys::String Get(int Index) const override { return ToString(Block(Index).text()); }

  int GetCount() const override {
    const QTextDocument* d = FMemo->document();
    const int blocks = d->blockCount();
    // An empty last block is what follows a closing line break, not a line: "a\nb" and "a\nb\n"
    // both count 2, and an empty memo counts 0.
    return d->lastBlock().length() <= 1 ? blocks - 1 : blocks;
  }

  void Put(int Index, const Sys::String& S) override {
    QTextCursor c(FMemo->document());
    const QTextBlock b = Block(Index);
    c.setPosition(b.position());
    // One less than the block's length leaves its separator outside the selection, so the next
    // line is not joined to this one.
    c.setPosition(b.position() + b.length() - 1, QTextCursor::KeepAnchor);
    c.insertText(ToQString(S));
  }

  void SetUpdateState(bool Updating) override { FMemo->setUpdatesEnabled(!Updating); }

 private:
  QTextBlock Block(int Index) const {
    if (Index < 0 || Index >= GetCount()) throw Sys::EStringListError(Sys::Format(Sys::Msg::SListIndexError, Index));
    return FMemo->document()->findBlockByNumber(Index);
  }

  QPlainTextEdit* FMemo;
};

// ---------------------------------------------------------- combo box items

class TComboBoxStrings : public Sys::TStrings {
  SYS_CLASS(TComboBoxStrings, Sys::TStrings)
 public:
  explicit TComboBoxStrings(QComboBox* Box) : FBox(Box) {}

  void Insert(int Index, const Sys::String& S) override { InsertObject(Index, S, nullptr); }

  void InsertObject(int Index, const Sys::String& S, Sys::TObject* AObject) override {
    // Index may equal the count, which appends; the other methods stop at the count less one.
    CheckIndex(Index, GetCount());
    // The object's address is kept as a plain number in the entry's data, so removing the entry
    // does not free the object.
    Keeping([&] { FBox->insertItem(Index, ToQString(S), QVariant::fromValue(reinterpret_cast<quintptr>(AObject))); });
  }

  void Delete(int Index) override {
    CheckIndex(Index, GetCount() - 1);
    Keeping([&] { FBox->removeItem(Index); });
  }

  void Clear() override {
    Keeping([&] { FBox->clear(); });
  }

 protected:
  Sys::String Get(int Index) const override {
    CheckIndex(Index, GetCount() - 1);
    return ToString(FBox->itemText(Index));
  }
  int GetCount() const override { return FBox->count(); }
  void Put(int Index, const Sys::String& S) override {
    CheckIndex(Index, GetCount() - 1);
    FBox->setItemText(Index, ToQString(S));
  }
  Sys::TObject* GetObject(int Index) const override {
    CheckIndex(Index, GetCount() - 1);
    return reinterpret_cast<Sys::TObject*>(FBox->itemData(Index).value<quintptr>());
  }
  void PutObject(int Index, Sys::TObject* AObject) override {
    CheckIndex(Index, GetCount() - 1);
    FBox->setItemData(Index, QVariant::fromValue(reinterpret_cast<quintptr>(AObject)));
  }

 private:
  // Max is inclusive. For an empty box the callers that pass the count less one give -1, so every
  // index throws.
  static void CheckIndex(int Index, int Max) {
    if (Index < 0 || Index > Max) throw Sys::EStringListError(Sys::Format(Sys::Msg::SListIndexError, Index));
  }
  // Qt selects the first entry of a box that was empty and rewrites the edit
  // text with the selection; the platform does neither.
  template <class F>
  void Keeping(F&& Change) {
    // Both are read before Change, which may alter them.
    const bool unselected = FBox->currentIndex() < 0;
    const QString text = FBox->isEditable() ? FBox->currentText() : QString();
    const QSignalBlocker quiet(FBox);
    Change();
    // This has to precede setEditText, because setting the index to -1 also empties the edit. With
    // "ab" typed and nothing selected, inserting a first entry ends with index -1 and "ab" still
    // shown.
    if (unselected) FBox->setCurrentIndex(-1);
    if (FBox->isEditable()) FBox->setEditText(text);
  }

  QComboBox* FBox;
};

}  // namespace

// ---------------------------------------------------------------------- TEdit

QString OneLineText(const QString& Text) {
  // The length is kept: "a\r\nb" becomes "a", two spaces and "b".
  QString shown = Text;
  for (QChar& c : shown)
    if (ShownAsSpace(c)) c = u' ';
  return shown;
}

TEdit::TEdit(QWidget* Parent) : QLineEdit(Parent) { setValidator(new TOneLineValidator(this)); }

void TEdit::changeEvent(QEvent* Event) {
  QLineEdit::changeEvent(Event);
  if (Event->type() == QEvent::ReadOnlyChange) UpdateFace();
}

void TEdit::UpdateFace() {
  const bool panel = !TakesTyping();
  // Without this return a second call in the panel face would save the panel palette over the
  // edit's own one in FPalette.
  if (panel == FPanelFace) return;
  FPanelFace = panel;
  if (panel) {
    // Read before setPalette below, which sets this attribute itself.
    FOwnPalette = testAttribute(Qt::WA_SetPalette);
    FPalette = palette();
    QPalette p = palette();
    p.setColor(QPalette::Base, ToQColor(clBtnFace));
    setPalette(p);
  } else {
    // A palette without roles of its own gives the edit its parent's again.
    setPalette(FOwnPalette ? FPalette : QPalette());
  }
}

// ---------------------------------------------------------------------- TMemo

TMemo::TMemo(QWidget* Parent) : QPlainTextEdit(Parent), FLines(new TMemoStrings(this)) {}
TMemo::~TMemo() = default;

int TMemo::SelStart() const { return textCursor().selectionStart(); }
int TMemo::SelLength() const { return textCursor().selectionEnd() - textCursor().selectionStart(); }

void TMemo::SetSelStart(int Value) {
  QTextCursor c = textCursor();
  // characterCount includes the closing separator, so the last cursor position is one less: in
  // "abc" a Value of 10 gives 3. Any selection is dropped.
  c.setPosition(std::clamp(Value, 0, document()->characterCount() - 1));
  setTextCursor(c);
}

void TMemo::SetSelLength(int Value) {
  QTextCursor c = textCursor();
  const int start = c.selectionStart();
  c.setPosition(start);
  // The anchor stays at the start and the cursor moves to the end. In "abc" with start 1, a Value
  // of 10 is cut to position 3 and selects "bc". Set SelStart first, since it drops the selection.
  c.setPosition(std::clamp(start + Value, 0, document()->characterCount() - 1), QTextCursor::KeepAnchor);
  setTextCursor(c);
}

// ------------------------------------------------------------------ TComboBox

TComboBox::TComboBox(QWidget* Parent) : QComboBox(Parent), FItems(new TComboBoxStrings(this)) {
  // activated comes from the user's choice only; setting the index from the program does not run
  // the handler.
  connect(this, &QComboBox::activated, this, Guarded([this] { Changed(); }));
}

void TComboBox::Changed() {
  if (FOnChange) FOnChange();
}

TComboBox::~TComboBox() = default;

void TComboBox::SetStyle(TComboBoxStyle Value) {
  if ((Value == TComboBoxStyle::csDropDown) == isEditable()) return;
  // Turning editing on makes a new line edit and turning it off deletes it, so the validator and
  // the connection below are set up again on each change to csDropDown.
  setEditable(Value == TComboBoxStyle::csDropDown);
  if (!isEditable()) return;
  // Enter would otherwise add the typed text to the entries.
  setInsertPolicy(QComboBox::NoInsert);
  setValidator(new TOneLineValidator(this));
  // Typing only: textEdited is silent for the program's own changes.
  connect(lineEdit(), &QLineEdit::textEdited, this, Guarded([this] { Changed(); }));
}

Sys::String TComboBox::Text() const { return ToString(currentText()); }

void TComboBox::SetText(const Sys::String& Value) {
  // An editable box takes any text. A fixed list selects the matching entry, ignoring case, and a
  // text it lacks gives -1, which clears the selection.
  if (isEditable())
    setEditText(ToQString(Value));
  else
    setCurrentIndex(findText(ToQString(Value), Qt::MatchFixedString));
}

}  // namespace Gui
