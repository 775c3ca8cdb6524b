// The data-aware grid, edit and navigator together on one data set: a table
// of navigation and editing steps, each checked against the platform's
// states, the navigator's buttons, the grid's selected row and the edit's
// text, with painting in between that must not move the current record;
// the edit's face in the window colour only while a key can change its
// field; and a table of the ways off a record whose cell was typed into,
// each with a text the field takes and with one it refuses, and the keys
// that leave the grid for another control; clicks on the grid and on a tree
// beside it while the edit keeps a value its field refused. Qt prints no
// warning on the way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Gui.ComCtrls.h"
#include "Gui.DBCtrls.h"
#include "Gui.DBGrids.h"
#include "Gui.Graphics.h"
#include "GuiTestSupport.h"
#include "Platform/Db/TestDataSet.h"
#include "Sys.Exceptions.h"

using Data::TDataSetState;
using Gui::TNavigateBtn;
using Sys::String;

namespace {

class DBControlsTest : public ::testing::Test {
 public:
  void SetUp() override {
    Warnings = std::make_unique<GuiTest::TQtWarnings>();
    Rows = TestDb::MakeEmployees();
    Source = Sys::Make<Data::TDataSource>(nullptr);
    Source->SetDataSet(Rows);

    Window.resize(420, 300);
    Grid = new Gui::TDBGrid(&Window);
    Grid->verticalHeader()->setDefaultSectionSize(20);
    Grid->SetDataSource(Source);
    Edit = new Gui::TDBEdit(&Window);
    Edit->setGeometry(0, 200, 200, 24);
    Edit->SetDataSource(Source);
    Edit->SetDataField(u"EName");
    Navigator = new Gui::TDBNavigator(&Window);
    Navigator->setGeometry(0, 230, 240, 25);
    Navigator->SetDataSource(Source);
    Window.show();
    // Room for three rows, so that the window of records must scroll.
    Grid->resize(400, 100);
    QApplication::processEvents();
    Grid->resize(400, Grid->height() - Grid->viewport()->height() + 3 * 20 + 5);
  }
  void TearDown() override {
    Source->Free();
    Rows->Free();
    EXPECT_EQ(Warnings->Messages(), std::vector<std::string>{});
    Warnings.reset();
  }

  // "F P N L I D E O C R" in button order, "." for a disabled button.
  std::string Buttons() const {
    std::string s;
    const char* letters = "FPNLIDEOCR";
    for (int i = 0; i < 10; ++i) s += Navigator->Buttons(static_cast<TNavigateBtn>(i))->isEnabled() ? letters[i] : '.';
    return s;
  }
  void Click(TNavigateBtn Button) { QTest::mouseClick(Navigator->Buttons(Button), Qt::LeftButton); }
  void ClickRow(int Row) {
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Grid->visualRect(Grid->model()->index(Row, 0)).center());
  }
  QString Cell(int Row, int Column) const { return Grid->model()->index(Row, Column).data().toString(); }

  std::unique_ptr<GuiTest::TQtWarnings> Warnings;
  QWidget Window;
  TestDb::TTestDataSet* Rows = nullptr;
  Data::TDataSource* Source = nullptr;
  Gui::TDBGrid* Grid = nullptr;
  Gui::TDBEdit* Edit = nullptr;
  Gui::TDBNavigator* Navigator = nullptr;
};

TEST_F(DBControlsTest, StepsThroughGridEditAndNavigatorGiveThePlatformsStates) {
  ASSERT_EQ(Grid->VisibleRowCount(), 3);
  struct Step {
    const char* Name;
    std::function<void()> Do;
    TDataSetState State;
    int RecNo;
    int Row;  // the grid's selected row in the window
    const char* EditText;
    const char* Buttons;
  };
  const Step steps[] = {
      {"opened on the first record", [] {}, TDataSetState::dsBrowse, 1, 0, "ALLEN", "..NLIDE..R"},
      {"grid: third row clicked", [&] { ClickRow(2); }, TDataSetState::dsBrowse, 3, 2, "JONES", "FPNLIDE..R"},
      {"navigator: Next scrolls the window", [&] { Click(TNavigateBtn::nbNext); }, TDataSetState::dsBrowse, 4, 2,
       "MARTIN", "FPNLIDE..R"},
      {"grid: Up", [&] { QTest::keyClick(Grid, Qt::Key_Up); }, TDataSetState::dsBrowse, 3, 1, "JONES", "FPNLIDE..R"},
      {"edit: 15 characters typed over the selected text",
       [&] {
         Edit->selectAll();
         QTest::keyClicks(Edit, QStringLiteral("ABCDEFGHIJKLMNO"));
       },
       TDataSetState::dsEdit, 3, 1, "ABCDEFGHIJ", "FPNLID.OCR"},
      {"navigator: Post", [&] { Click(TNavigateBtn::nbPost); }, TDataSetState::dsBrowse, 3, 1, "ABCDEFGHIJ",
       "FPNLIDE..R"},
      {"grid: a cell typed into",
       [&] {
         const QModelIndex job = Grid->model()->index(1, 2);
         Grid->setCurrentIndex(job);
         Grid->edit(job);
         QLineEdit* editor = Grid->viewport()->findChild<QLineEdit*>();
         ASSERT_NE(editor, nullptr);
         QTest::keyClicks(editor, QStringLiteral("CLERK"));
         QTest::keyClick(editor, Qt::Key_Return);
         QApplication::processEvents();  // the delegate commits after the editor's own key handling
       },
       TDataSetState::dsEdit, 3, 1, "ABCDEFGHIJ", "FPNLID.OCR"},
      {"navigator: Next posts the edit", [&] { Click(TNavigateBtn::nbNext); }, TDataSetState::dsBrowse, 4, 2, "MARTIN",
       "FPNLIDE..R"},
      {"navigator: Insert", [&] { Click(TNavigateBtn::nbInsert); }, TDataSetState::dsInsert, 4, 2, "",
       "FPNLID.OCR"},
      {"grid: Escape cancels the insert", [&] { QTest::keyClick(Grid, Qt::Key_Escape); }, TDataSetState::dsBrowse, 4,
       2, "MARTIN", "FPNLIDE..R"},
      {"navigator: Last", [&] { Click(TNavigateBtn::nbLast); }, TDataSetState::dsBrowse, 8, 2, "KING", "FP..IDE..R"},
      {"navigator: Delete, confirmed",
       [&] {
         QString asked;
         GuiTest::CloseNextDialog(&asked, "OK");
         Click(TNavigateBtn::nbDelete);
         EXPECT_EQ(asked, QStringLiteral("Delete record?"));
       },
       TDataSetState::dsBrowse, 7, 2, "SCOTT", "FP..IDE..R"},  // the new last record
      {"edit: bound to another field at run time", [&] { Edit->SetDataField(u"Job"); }, TDataSetState::dsBrowse, 7, 2,
       "", "FP..IDE..R"},
      {"grid: Ctrl+Home", [&] { QTest::keyClick(Grid, Qt::Key_Home, Qt::ControlModifier); }, TDataSetState::dsBrowse,
       1, 0, "", "..NLIDE..R"},
      {"navigator: without a data source", [&] { Navigator->SetDataSource(nullptr); }, TDataSetState::dsBrowse, 1, 0,
       "", ".........."},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Name);
    s.Do();
    GuiTest::Grab(&Window, "DBControls");  // painting reads every row
    EXPECT_EQ(Rows->State(), s.State);
    EXPECT_EQ(Rows->RecNo(), s.RecNo);
    EXPECT_EQ(Grid->currentIndex().row(), s.Row);
    EXPECT_EQ(Edit->text(), QString::fromUtf8(s.EditText));
    EXPECT_EQ(Buttons(), s.Buttons);
  }
  // What the steps wrote, seen through the grid and the data set.
  EXPECT_EQ(Cell(0, 1), QStringLiteral("ALLEN"));
  Rows->MoveBy(2);
  EXPECT_EQ(Rows->FieldByName(u"EName")->AsString(), u"ABCDEFGHIJ");
  EXPECT_EQ(Rows->FieldByName(u"Job")->AsString(), u"CLERK");
  EXPECT_EQ(Rows->RecordCount(), 7);
}

// A data set that cannot insert (one over a single source element) greys
// the navigator's Insert alone, while browsing and while editing; its
// click is no insert.
TEST_F(DBControlsTest, TheNavigatorGreysInsertForADataSetThatCannotInsert) {
  Rows->NoInserts = true;
  Rows->Close();  // the navigator sets its buttons as the data set opens
  Rows->Open();
  EXPECT_EQ(Buttons(), "..NL.DE..R");
  Click(TNavigateBtn::nbInsert);
  EXPECT_EQ(Rows->State(), TDataSetState::dsBrowse);
  Rows->Edit();
  EXPECT_EQ(Buttons(), "..NL.D.OCR");
  Rows->Cancel();
  Rows->NoInserts = false;
  Rows->Close();
  Rows->Open();
  EXPECT_EQ(Buttons(), "..NLIDE..R");
}

TEST_F(DBControlsTest, LeavingForAnotherControlWritesTheValueAndADialogTakingTheFocusDoesNot) {
  std::vector<std::string> errors;
  const Sys::TApplicationExceptionHandler previous = Sys::SetApplicationExceptionHandler(
      [&](Sys::TObject*, const std::exception& E) { errors.push_back(Sys::ExceptionMessage(E).ToUtf8()); });
  Edit->SetDataField(u"EmpNo");
  Edit->selectAll();
  QTest::keyClicks(Edit, QStringLiteral("abc"));
  ASSERT_EQ(Rows->State(), TDataSetState::dsEdit);
  struct Case {
    Qt::FocusReason Reason;
    std::size_t Errors;
  };
  // The error box of the refused value (a window of its own) and a popup
  // take the focus and give it back; a tab or a click moves on.
  for (const Case& c : {Case{Qt::ActiveWindowFocusReason, 0}, Case{Qt::PopupFocusReason, 0},
                        Case{Qt::TabFocusReason, 1}, Case{Qt::MouseFocusReason, 2}}) {
    SCOPED_TRACE(c.Reason);
    QFocusEvent out(QEvent::FocusOut, c.Reason);
    QApplication::sendEvent(Edit, &out);
    EXPECT_EQ(errors.size(), c.Errors);
  }
  EXPECT_EQ(errors.back(), "'abc' is not a valid integer value for field 'EmpNo'");
  Rows->Cancel();
  Sys::SetApplicationExceptionHandler(previous);
}

TEST_F(DBControlsTest, TheEditTakesAtMostTheFieldsSize) {
  struct Case {
    const char16_t* Field;
    int MaxLength;
  };
  for (const Case& c : {Case{u"EName", 10}, Case{u"Job", 20}, Case{u"EmpNo", 32767}, Case{u"", 32767}}) {
    SCOPED_TRACE(String(c.Field).ToUtf8());
    Edit->SetDataField(c.Field);
    EXPECT_EQ(Edit->maxLength(), c.MaxLength);
  }
  // Escape puts the field's value back; a read-only data set refuses keys.
  Edit->SetDataField(u"EName");
  QTest::keyClicks(Edit, QStringLiteral("XY"));
  EXPECT_EQ(Edit->text(), QStringLiteral("ALLENXY"));
  QTest::keyClick(Edit, Qt::Key_Escape);
  EXPECT_EQ(Edit->text(), QStringLiteral("ALLEN"));
  Rows->Cancel();
  Rows->ReadOnlyData = true;
  QTest::keyClicks(Edit, QStringLiteral("Z"));
  EXPECT_EQ(Edit->text(), QStringLiteral("ALLEN"));
  EXPECT_EQ(Rows->State(), TDataSetState::dsBrowse);
}

// ------------------------------------------------- a cell typed into, left

using GuiTest::PressKey;
using GuiTest::TEnd;

class TypedCellTest : public DBControlsTest {
 public:
  void Delete() {
    QString asked;
    GuiTest::CloseNextDialog(&asked, "OK");
    Click(TNavigateBtn::nbDelete);
    EXPECT_EQ(asked, QStringLiteral("Delete record?"));
  }
  // MARTIN's cell of the column clicked, and Text typed into it; the
  // editor it opened.
  QLineEdit* TypeIntoMartin(int Column, const char* Text) {
    Window.activateWindow();
    if (!QTest::qWaitForWindowActive(&Window)) return nullptr;
    Rows->MoveBy(3);
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {},
                      Grid->visualRect(Grid->model()->index(Grid->currentIndex().row(), Column)).center());
    QTest::keyClicks(static_cast<QWidget*>(nullptr), QString::fromLatin1(Text));
    return qobject_cast<QLineEdit*>(QApplication::focusWidget());
  }
  // MARTIN's name as the data set holds it; none without his record.
  std::optional<std::string> Stored() {
    for (Rows->First(); !Rows->Eof(); Rows->Next())
      if (Rows->FieldByName(u"EmpNo")->AsInteger() == 7003) return Rows->FieldByName(u"EName")->AsString().ToUtf8();
    return std::nullopt;
  }
};

using TWay = GuiTest::TWayOff<TypedCellTest&>;

const TWay kWays[] = {
    {"Up", [](TypedCellTest&) { PressKey(Qt::Key_Up); }, TEnd::Posted},
    {"Down", [](TypedCellTest&) { PressKey(Qt::Key_Down); }, TEnd::Posted},
    {"PageUp", [](TypedCellTest&) { PressKey(Qt::Key_PageUp); }, TEnd::Posted},
    {"PageDown", [](TypedCellTest&) { PressKey(Qt::Key_PageDown); }, TEnd::Posted},
    {"CtrlHome", [](TypedCellTest&) { PressKey(Qt::Key_Home, Qt::ControlModifier); }, TEnd::Posted},
    {"CtrlEnd", [](TypedCellTest&) { PressKey(Qt::Key_End, Qt::ControlModifier); }, TEnd::Posted},
    {"Wheel", [](TypedCellTest& T) { GuiTest::TurnWheel(T.Grid->viewport(), 1); }, TEnd::Posted},
    {"ClickOnAnotherRow", [](TypedCellTest& T) { T.ClickRow(T.Grid->currentIndex().row() - 1); }, TEnd::Posted},
    {"First", [](TypedCellTest& T) { T.Click(TNavigateBtn::nbFirst); }, TEnd::Posted},
    {"Prior", [](TypedCellTest& T) { T.Click(TNavigateBtn::nbPrior); }, TEnd::Posted},
    {"Next", [](TypedCellTest& T) { T.Click(TNavigateBtn::nbNext); }, TEnd::Posted},
    {"Last", [](TypedCellTest& T) { T.Click(TNavigateBtn::nbLast); }, TEnd::Posted},
    {"Insert", [](TypedCellTest& T) { T.Click(TNavigateBtn::nbInsert); }, TEnd::Posted},
    {"Post", [](TypedCellTest& T) { T.Click(TNavigateBtn::nbPost); }, TEnd::Posted},
    {"Refresh", [](TypedCellTest& T) { T.Click(TNavigateBtn::nbRefresh); }, TEnd::Posted},
    {"FocusToAnotherControl", [](TypedCellTest& T) { QTest::mouseClick(T.Edit, Qt::LeftButton); }, TEnd::Kept},
    {"Tab", [](TypedCellTest&) { PressKey(Qt::Key_Tab); }, TEnd::Kept},
    {"CtrlTab", [](TypedCellTest&) { PressKey(Qt::Key_Tab, Qt::ControlModifier); }, TEnd::Kept},
    {"CtrlShiftTab", [](TypedCellTest&) { PressKey(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier); },
     TEnd::Kept},
    {"Return", [](TypedCellTest&) { PressKey(Qt::Key_Return); }, TEnd::Kept},
    {"Cancel", [](TypedCellTest& T) { T.Click(TNavigateBtn::nbCancel); }, TEnd::Dropped},
    {"Escape", [](TypedCellTest&) { PressKey(Qt::Key_Escape); }, TEnd::Dropped},
    {"Delete", [](TypedCellTest& T) { T.Delete(); }, TEnd::Deleted},
};

class TypedCellLeftTest : public TypedCellTest, public ::testing::WithParamInterface<TWay> {};
class RefusedCellTextTest : public TypedCellLeftTest {};

// The first key starts the edit (Post and Cancel light up); leaving writes
// the text first and then does what the data set does with an edited
// record. Every way off closes the editor typed into (one that keeps the
// edit going may open the next cell's).
TEST_P(TypedCellLeftTest, KeepsTheTypedTextOrDropsItOnCancel) {
  const TWay& way = GetParam();
  const QPointer<QLineEdit> editor = TypeIntoMartin(1, "TYPED");
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(Rows->State(), TDataSetState::dsEdit);
  EXPECT_EQ(Buttons(), "FPNLID.OCR");
  way.Leave(*this);
  QApplication::processEvents();
  EXPECT_TRUE(editor.isNull() || !editor->isVisible());
  switch (way.End) {
    case TEnd::Kept:
      ASSERT_EQ(Rows->State(), TDataSetState::dsEdit);
      ASSERT_EQ(Rows->RecNo(), 4);
      EXPECT_EQ(Rows->FieldByName(u"EName")->AsString(), u"TYPED");
      Rows->Post();
      break;
    case TEnd::Dropped:
      // The cell shows the stored value again, without its editor.
      EXPECT_EQ(Cell(Grid->currentIndex().row(), 1), QStringLiteral("MARTIN"));
      EXPECT_EQ(QApplication::focusWidget(), Grid);
      [[fallthrough]];
    case TEnd::Posted:
      if (Rows->State() == TDataSetState::dsInsert) Rows->Cancel();  // the new record
      [[fallthrough]];
    case TEnd::Deleted: EXPECT_EQ(Rows->State(), TDataSetState::dsBrowse); break;
  }
  const std::optional<std::string> stored = Stored();
  switch (way.End) {
    case TEnd::Posted:
    case TEnd::Kept: EXPECT_EQ(stored, "TYPED"); break;
    case TEnd::Dropped: EXPECT_EQ(stored, "MARTIN"); break;
    case TEnd::Deleted: EXPECT_EQ(stored, std::nullopt); break;
  }
}

// A text the field refuses: one error box, and the editor stays open on the
// same record with its text selected; the way off is not taken.
TEST_P(RefusedCellTextTest, KeepsTheEditorOnItsRecordAfterOneErrorBox) {
  const TWay& way = GetParam();
  QLineEdit* editor = TypeIntoMartin(0, "abc");
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(Rows->State(), TDataSetState::dsEdit);
  const int row = Grid->currentIndex().row();
  {
    GuiTest::TBoxCloser closer;
    way.Leave(*this);
    QApplication::processEvents();
    // The window gets the focus back from the closed box (a desktop's
    // window manager does that; the offscreen platform leaves it to us).
    Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    EXPECT_EQ(closer.Texts, std::vector<std::string>{"'abc' is not a valid integer value for field 'EmpNo'"});
  }
  EXPECT_EQ(QApplication::focusWidget(), editor);
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(editor->selectedText(), QStringLiteral("abc"));
  EXPECT_EQ(Rows->State(), TDataSetState::dsEdit);
  EXPECT_EQ(Rows->RecNo(), 4);
  EXPECT_EQ(Grid->currentIndex().row(), row);
  // The keys go on into the refused text, typing over it; Escape drops it.
  QTest::keyClicks(static_cast<QWidget*>(nullptr), QStringLiteral("77"));
  EXPECT_EQ(editor->text(), QStringLiteral("77"));
  PressKey(Qt::Key_Escape);
  EXPECT_EQ(Rows->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Cell(row, 0), QStringLiteral("7003"));
}

std::string WayName(const ::testing::TestParamInfo<TWay>& Info) { return Info.param.Name; }
INSTANTIATE_TEST_SUITE_P(Ways, TypedCellLeftTest, ::testing::ValuesIn(kWays), WayName);
INSTANTIATE_TEST_SUITE_P(Ways, RefusedCellTextTest, ::testing::ValuesIn(GuiTest::WritingWays(kWays)), WayName);

// Ctrl+Tab and Ctrl+Shift+Tab leave the grid, from the grid and from its
// cell editor, for the next and the previous control of the window's focus
// chain (the edit below it, the navigator's last button), as an item
// view's convention has it; the typed text is written into its field
// first and the data set goes on editing. Tab in the editor stays in the
// grid, on the next cell.
TEST_F(TypedCellTest, CtrlTabLeavesTheGridForTheNextOrThePreviousControl) {
  struct Case {
    const char* Name;
    bool Typed;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    QWidget* Focus;
  };
  QWidget* previous = Navigator->Buttons(TNavigateBtn::nbRefresh);
  const Qt::KeyboardModifiers shifted = Qt::ControlModifier | Qt::ShiftModifier;
  for (const Case& c : {Case{"CtrlTabInTheGrid", false, Qt::Key_Tab, Qt::ControlModifier, Edit},
                        Case{"CtrlShiftTabInTheGrid", false, Qt::Key_Backtab, shifted, previous},
                        Case{"CtrlTabInTheEditor", true, Qt::Key_Tab, Qt::ControlModifier, Edit},
                        Case{"CtrlShiftTabInTheEditor", true, Qt::Key_Backtab, shifted, previous},
                        Case{"CtrlShiftTabAsShiftedTabInTheEditor", true, Qt::Key_Tab, shifted, previous},
                        Case{"TabInTheEditor", true, Qt::Key_Tab, Qt::NoModifier, nullptr}}) {
    SCOPED_TRACE(c.Name);
    Rows->First();
    const QLineEdit* editor = TypeIntoMartin(1, c.Typed ? "TYPED" : "");
    ASSERT_EQ(c.Typed, editor != nullptr);
    ASSERT_TRUE(c.Typed || QApplication::focusWidget() == Grid);
    PressKey(c.Key, c.Modifiers);
    if (c.Focus) {
      EXPECT_EQ(QApplication::focusWidget(), c.Focus);
    } else {
      // The next cell's editor, in the grid.
      EXPECT_TRUE(Grid->isAncestorOf(QApplication::focusWidget()));
      EXPECT_EQ(Grid->currentIndex().column(), 2);
    }
    if (c.Typed) {
      EXPECT_EQ(Rows->State(), TDataSetState::dsEdit);
      EXPECT_EQ(Rows->FieldByName(u"EName")->AsString(), u"TYPED");
      Rows->Cancel();
    }
    EXPECT_EQ(Rows->RecNo(), 4);
  }
}

// A read-only field or data set opens no editor: the keys start no edit.
TEST_F(TypedCellTest, AReadOnlyFieldOrDataSetOpensNoEditor) {
  for (const bool readOnlyField : {true, false}) {
    SCOPED_TRACE(readOnlyField ? "a read-only field" : "a read-only data set");
    Rows->FieldByName(u"EName")->SetReadOnly(readOnlyField);
    Rows->ReadOnlyData = !readOnlyField;
    Rows->First();
    EXPECT_EQ(TypeIntoMartin(1, "X"), nullptr);
    EXPECT_EQ(Rows->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Cell(Grid->currentIndex().row(), 1), QStringLiteral("MARTIN"));
  }
}

// ------------------------------- clicks while the edit keeps a refused value

// The edit, on EmpNo, keeps letters its field refuses: it takes the focus
// back from every click, so a click on the grid or on a tree beside it is
// refused, press and release, and a double-click is two refused presses.
// Each press gives the value's one box and nothing else: no signal of the
// view, the current cell or node and the record as they were, the tree's
// root still unfolded, the focus and the text in the edit. The click lands
// where the last accepted click pressed (the current cell or node moved on
// by Down since): Qt's view takes a release there for the end of that
// click (clicked) and a double-click there for its second press
// (doubleClicked, and the node folded).
struct TRefusedClick {
  const char* Name;
  bool OnTree;
  bool Double;
};

const TRefusedClick kRefusedClicks[] = {
    {"GridClick", false, false},
    {"GridDoubleClick", false, true},
    {"TreeClick", true, false},
    {"TreeDoubleClick", true, true},
};

void PrintTo(const TRefusedClick& Click, std::ostream* Out) { *Out << Click.Name; }

class RefusedClickTest : public DBControlsTest, public ::testing::WithParamInterface<TRefusedClick> {
 public:
  void SetUp() override {
    DBControlsTest::SetUp();
    Tree = new Gui::TTreeView(&Window);
    Tree->setGeometry(250, 195, 160, 100);
    Root = Tree->Items()->AddChild(nullptr, u"root");
    Tree->Items()->AddChild(Root, u"a");
    Tree->Items()->AddChild(Root, u"b");
    Root->Expand(true);
    Tree->show();
    Edit->SetDataField(u"EmpNo");
  }

  Gui::TTreeView* Tree = nullptr;
  Gui::TTreeNode* Root = nullptr;
};

TEST_P(RefusedClickTest, GivesABoxForEachPressAndDoesNothingElse) {
  const TRefusedClick& click = GetParam();
  QAbstractItemView* view = click.OnTree ? static_cast<QAbstractItemView*>(Tree) : Grid;
  // The tree's root, or ALLEN's name.
  const QModelIndex pressed = view->model()->index(0, click.OnTree ? 0 : 1);
  const QPoint at = view->visualRect(pressed).center();
  Window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  ASSERT_EQ(QApplication::focusWidget(), view);
  ASSERT_EQ(view->currentIndex(), pressed);
  PressKey(Qt::Key_Down);
  ASSERT_NE(view->currentIndex(), pressed);
  QTest::mouseClick(Edit, Qt::LeftButton);
  ASSERT_EQ(QApplication::focusWidget(), Edit);
  Edit->selectAll();
  QTest::keyClicks(Edit, QStringLiteral("abc"));
  ASSERT_EQ(Rows->State(), TDataSetState::dsEdit);
  const int recNo = Rows->RecNo();
  const QModelIndex gridCurrent = Grid->currentIndex();
  const QModelIndex treeCurrent = Tree->currentIndex();

  const std::pair<const char*, void (QAbstractItemView::*)(const QModelIndex&)> signalsOf[] = {
      {"pressed", &QAbstractItemView::pressed},
      {"clicked", &QAbstractItemView::clicked},
      {"doubleClicked", &QAbstractItemView::doubleClicked},
      {"activated", &QAbstractItemView::activated}};
  std::vector<std::unique_ptr<QSignalSpy>> spies;
  for (const auto& [name, signal] : signalsOf) spies.push_back(std::make_unique<QSignalSpy>(view, signal));
  {
    GuiTest::TBoxCloser closer(&Window);
    if (click.Double)
      GuiTest::DoubleClick(view->viewport(), at);
    else
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(closer.Texts, std::vector<std::string>(click.Double ? 2 : 1,
                                                     "'abc' is not a valid integer value for field 'EmpNo'"));
  }
  for (std::size_t i = 0; i < spies.size(); ++i) EXPECT_EQ(spies[i]->count(), 0) << signalsOf[i].first;
  EXPECT_EQ(QApplication::focusWidget(), Edit);
  EXPECT_EQ(Edit->text(), QStringLiteral("abc"));
  EXPECT_EQ(Rows->State(), TDataSetState::dsEdit);
  EXPECT_EQ(Rows->RecNo(), recNo);
  EXPECT_EQ(Grid->currentIndex(), gridCurrent);
  EXPECT_EQ(Tree->currentIndex(), treeCurrent);
  EXPECT_TRUE(Root->isExpanded());
  Rows->Cancel();
}

INSTANTIATE_TEST_SUITE_P(Clicks, RefusedClickTest, ::testing::ValuesIn(kRefusedClicks),
                         [](const ::testing::TestParamInfo<TRefusedClick>& Info) { return std::string(Info.param.Name); });

// White marks the fields that take typing: the data-aware edit is drawn in
// the panel colour whenever no key can change its field.
TEST_F(DBControlsTest, TheEditIsInThePanelColourWhileNoKeyCanChangeItsField) {
  const QColor window = QApplication::palette().color(QPalette::Base);
  const QColor face = Gui::ToQColor(Gui::clBtnFace);
  ASSERT_NE(window, face);
  const auto shown = [&](const char* Name) {
    EXPECT_EQ(Edit->palette().color(QPalette::Base), Edit->TakesTyping() ? window : face) << Name;
    const QImage picture = GuiTest::Grab(&Window, std::string("DBEditFace") + Name);
    return picture.pixelColor(Edit->geometry().bottomRight() - QPoint(5, 5)) == window ? "window" : "panel";
  };
  EXPECT_STREQ(shown("Browsing"), "window");
  Edit->SetDataField(u"");
  EXPECT_STREQ(shown("NoField"), "panel");
  Edit->SetDataField(u"Job");
  EXPECT_STREQ(shown("Job"), "window");
  // A read-only field, from the next record on.
  Rows->FieldByName(u"Job")->SetReadOnly(true);
  Rows->Next();
  EXPECT_STREQ(shown("ReadOnlyField"), "panel");
  Rows->FieldByName(u"Job")->SetReadOnly(false);
  Rows->Next();
  EXPECT_STREQ(shown("WritableField"), "window");
  // Without AutoEdit a key starts no edit: only the data set's own edit
  // state lets the keys in.
  Source->SetAutoEdit(false);
  Rows->Next();
  EXPECT_STREQ(shown("NoAutoEdit"), "panel");
  Rows->Edit();
  EXPECT_STREQ(shown("NoAutoEditEditing"), "window");
  Rows->Cancel();
  EXPECT_STREQ(shown("NoAutoEditCancelled"), "panel");
  Source->SetAutoEdit(true);
  Rows->Next();
  EXPECT_STREQ(shown("AutoEdit"), "window");
  // A closed data set.
  Rows->Close();
  EXPECT_STREQ(shown("Closed"), "panel");
  Rows->Open();
  EXPECT_STREQ(shown("Reopened"), "window");
}

}  // namespace
