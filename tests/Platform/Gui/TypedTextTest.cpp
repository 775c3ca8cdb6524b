// What a user types stays what is shown and what is stored: a grid cell
// typed into keeps its editor, its text and its record while the window is
// resized (the grid reads a new number of rows under the open editor),
// through every step that would make the view let the editor go while its
// data set edits (it comes back, or its text is written first), the grid's
// current row follows the data set through the other reloads of its rows,
// and a text with line breaks pasted into a one-line edit is stored as the
// edit shows it. Qt prints no warning on the way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "Gui.Controls.h"
#include "Gui.DBCtrls.h"
#include "Gui.DBGrids.h"
#include "Gui.StdCtrls.h"
#include "Gui.Strings.h"
#include "GuiTestSupport.h"
#include "Platform/Db/TestDataSet.h"

using Data::TDataSetState;
using GuiTest::PressKey;
using Sys::String;

namespace {

// A window holding a data-aware grid over eight records, the grid filling
// the window, and a data-aware edit beside it.
class TypedTextTest : public ::testing::Test {
 public:
  void SetUp() override {
    Warnings = std::make_unique<GuiTest::TQtWarnings>();
    Rows = TestDb::MakeEmployees();
    Source = Sys::Make<Data::TDataSource>(nullptr);
    Source->SetDataSet(Rows);

    auto* column = new QVBoxLayout(&Window);
    column->setContentsMargins(0, 0, 0, 0);
    Grid = new Gui::TDBGrid(&Window);
    Grid->verticalHeader()->setDefaultSectionSize(20);
    Grid->SetDataSource(Source);
    column->addWidget(Grid, 1);
    Edit = new Gui::TDBEdit(&Window);
    Edit->SetDataSource(Source);
    Edit->SetDataField(u"EName");
    column->addWidget(Edit);
    Window.resize(420, 200);
    Window.show();
    Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
  }
  void TearDown() override {
    Window.hide();
    Source->Free();
    Rows->Free();
    EXPECT_EQ(Warnings->Messages(), std::vector<std::string>{});
    Warnings.reset();
  }

  // The window resized as a user drags its edge, until the grid has room
  // for Count rows; whether it came to that.
  bool ResizeForRows(int Count) {
    const int rest = Window.height() - Grid->viewport()->height();
    Window.resize(Window.width(), rest + Count * 20 + 5);
    return QTest::qWaitFor(
        [&] { return Grid->VisibleRowCount() == Count && Grid->viewport()->height() / 20 == Count; });
  }
  // The window dragged to Width pixels and a height that leaves the grid
  // room for Count rows without a horizontal scroll bar (a narrow window
  // shows one, which takes room from the rows); whether the grid has taken
  // the new size:
  // the scroll bar shown as the columns need, as many rows as the view has
  // room for.
  bool Fit(int Width, int Count) {
    const QScrollBar* bar = Grid->horizontalScrollBar();
    const int chrome = Window.height() - Grid->viewport()->height() - (bar->isVisible() ? bar->height() : 0);
    const QSize size(Width, chrome + Count * 20 + 5);
    Window.resize(size);
    return QTest::qWaitFor([&] {
      const int rows = std::max(1, Grid->viewport()->height() / 20);
      return Window.size() == size && bar->isVisible() == (bar->maximum() > 0) && Grid->VisibleRowCount() == rows &&
             Grid->model()->rowCount() == std::min(rows, Rows->RecordCount());
    });
  }
  QString Cell(int Row, int Column) const { return Grid->model()->index(Row, Column).data().toString(); }
  // The grid's column of the field of that name; -1 without one.
  int Column(const char16_t* Name) const {
    for (int c = 0; c < Grid->model()->columnCount(); ++c)
      if (Grid->model()->headerData(c, Qt::Horizontal) == Gui::ToQString(Rows->FieldByName(Name)->DisplayName()))
        return c;
    return -1;
  }
  // The current record's cell of the column clicked and Text typed into it;
  // the editor it opened.
  QLineEdit* TypeIntoCurrent(int Column, const QString& Text) {
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {},
                      Grid->visualRect(Grid->model()->index(Grid->currentIndex().row(), Column)).center());
    QTest::keyClicks(static_cast<QWidget*>(nullptr), Text);
    return qobject_cast<QLineEdit*>(QApplication::focusWidget());
  }
  // The Job of every record that has one, as "NAME=JOB".
  std::vector<std::string> Jobs() {
    std::vector<std::string> jobs;
    for (Rows->First(); !Rows->Eof(); Rows->Next())
      if (!Rows->FieldByName(u"Job")->AsString().IsEmpty())
        jobs.push_back(
            (Rows->FieldByName(u"EName")->AsString() + u"=" + Rows->FieldByName(u"Job")->AsString()).ToUtf8());
    return jobs;
  }

  std::unique_ptr<GuiTest::TQtWarnings> Warnings;
  QWidget Window;
  TestDb::TTestDataSet* Rows = nullptr;
  Data::TDataSource* Source = nullptr;
  Gui::TDBGrid* Grid = nullptr;
  Gui::TDBEdit* Edit = nullptr;
};

// ------------------------------------------------ a typed cell, resized

// A resize from rows From to To and back, with the record typed into
// reached by Place (it stands at the top or the bottom of the window, or
// at the data set's end, so that the data set reads records into the front
// of its window, drops them there, or at its end).
struct TResize {
  const char* Name;
  int From;
  int To;
  std::function<void(TestDb::TTestDataSet*)> Place;
};

void PrintTo(const TResize& Resize, std::ostream* Out) { *Out << Resize.Name; }

const TResize kResizes[] = {
    {"BiggerWithTheRecordAtTheBottom", 3, 6, [](TestDb::TTestDataSet* R) { R->MoveBy(3); }},
    {"BiggerAtTheEnd", 3, 6, [](TestDb::TTestDataSet* R) { R->Last(); }},
    {"BiggerThanTheDataSet", 3, 10, [](TestDb::TTestDataSet* R) { R->Last(); }},
    {"SmallerWithTheRecordAtTheBottom", 6, 3, [](TestDb::TTestDataSet* R) { R->MoveBy(5); }},
    {"SmallerWithTheRecordAtTheTop", 6, 3,
     [](TestDb::TTestDataSet* R) {
       R->Last();
       R->MoveBy(-5);
     }},
    {"SmallerThanTheDataSetFromMoreRowsThanRecords", 10, 3, [](TestDb::TTestDataSet* R) { R->MoveBy(6); }},
    {"AnInsertedRecord", 3, 6,
     [](TestDb::TTestDataSet* R) {
       R->MoveBy(4);
       R->Insert();
       R->FieldByName(u"EName")->SetAsString(u"NEW");
     }},
};

class ResizedCellTest : public TypedTextTest, public ::testing::WithParamInterface<TResize> {};

// The editor stays open on its record with the typed text, the data set
// stays in its edit on the same record with nothing written, and the view's
// current row is the current record's; the text then posts where it was
// typed.
TEST_P(ResizedCellTest, KeepsTheEditorItsTextAndTheRecord) {
  const TResize& resize = GetParam();
  ASSERT_TRUE(ResizeForRows(resize.From));
  resize.Place(Rows);
  const String name = Rows->FieldByName(u"EName")->AsString();
  const TDataSetState state =
      Rows->State() == TDataSetState::dsInsert ? TDataSetState::dsInsert : TDataSetState::dsEdit;
  const int recNo = Rows->RecNo();
  const QPointer<QLineEdit> editor = TypeIntoCurrent(2, "TYPED");
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(Rows->State(), state);
  for (const int count : {resize.To, resize.From}) {
    SCOPED_TRACE(count);
    ASSERT_TRUE(ResizeForRows(count));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), QStringLiteral("TYPED"));
    EXPECT_EQ(Rows->State(), state);
    EXPECT_EQ(Rows->RecNo(), recNo);
    EXPECT_EQ(Rows->FieldByName(u"EName")->AsString(), name);
    EXPECT_EQ(Rows->FieldByName(u"Job")->AsString(), u"");
    // The editor stands (once the view has laid out its rows) in the
    // current cell, whose row shows the current record.
    const int row = Grid->currentIndex().row();
    EXPECT_EQ(Grid->currentIndex().column(), 2);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return editor && Grid->indexAt(editor->geometry().center()) == Grid->currentIndex(); }));
    EXPECT_EQ(Cell(row, 1), Gui::ToQString(name));
    EXPECT_EQ(Grid->model()->rowCount(), std::min(count, Rows->RecordCount()));
    EXPECT_EQ(Grid->rowAt(0), 0);  // every row shown from the top
  }
  // A move posts the text into the record it was typed on; the view goes
  // with the data set.
  PressKey(Qt::Key_Up);
  EXPECT_EQ(Rows->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Cell(Grid->currentIndex().row(), 1).toStdString(), Rows->FieldByName(u"EName")->AsString().ToUtf8());
  EXPECT_EQ(Jobs(), std::vector<std::string>{name.ToUtf8() + "=TYPED"});
}

// The other reloads of the rows move the data set or change its records:
// after each, the view's current row is the current record's and the grid
// has a row for every record the window holds, in a grid with room to
// spare and in one the records overfill.
TEST_F(TypedTextTest, TheCurrentRowFollowsTheDataSetThroughEveryReload) {
  struct Step {
    const char* Name;
    std::function<void()> Do;
  };
  const Step steps[] = {
      {"Insert", [&] { Rows->Insert(); }},
      {"Cancel", [&] { Rows->Cancel(); }},
      {"Append at the last record",
       [&] {
         Rows->Last();
         Rows->Append();
       }},
      {"the appended record typed into and posted with Up",
       [&] {
         ASSERT_NE(TypeIntoCurrent(1, "NEW"), nullptr);
         PressKey(Qt::Key_Up);
       }},
      {"Delete", [&] { Rows->Delete(); }},
      {"Ctrl+Home", [&] { PressKey(Qt::Key_Home, Qt::ControlModifier); }},
      {"the wheel", [&] { GuiTest::TurnWheel(Grid->viewport(), 3); }},
      {"a row clicked",
       [&] {
         QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {},
                           Grid->visualRect(Grid->model()->index(Grid->model()->rowCount() - 1, 2)).center());
       }},
      {"Insert at the last row", [&] { Rows->Insert(); }},
      {"Cancel at the last row", [&] { Rows->Cancel(); }},
      {"Ctrl+End", [&] { PressKey(Qt::Key_End, Qt::ControlModifier); }},
      {"Append at the end", [&] { Rows->Append(); }},
      {"Cancel at the end", [&] { Rows->Cancel(); }},
  };
  for (const int count : {10, 3}) {
    ASSERT_TRUE(ResizeForRows(count));
    Rows->First();
    for (const Step& s : steps) {
      SCOPED_TRACE(std::string(s.Name) + " in " + std::to_string(count) + " rows");
      s.Do();
      QApplication::processEvents();
      const int row = Grid->currentIndex().row();
      EXPECT_EQ(Cell(row, 1), Gui::ToQString(Rows->FieldByName(u"EName")->AsString()));
      const int records = Rows->RecordCount() + (Rows->State() == TDataSetState::dsInsert ? 1 : 0);
      EXPECT_EQ(Grid->model()->rowCount(), std::min(count, records));
      EXPECT_EQ(Grid->rowAt(0), 0);
    }
  }
}

std::string ResizeName(const ::testing::TestParamInfo<TResize>& Info) { return Info.param.Name; }
INSTANTIATE_TEST_SUITE_P(Resizes, ResizedCellTest, ::testing::ValuesIn(kResizes), ResizeName);

// ------------------------------------- a typed cell the view would let go

// A step that would make the view let the open cell editor go while its
// data set edits (Qt drops an editor with its row and with every reset of
// the rows), as a row of a table: where the record typed on stands, the
// step (given the name of the field typed into), whether the data set tells
// its controls (which writes the text first) and whether the grid still
// shows that field afterwards.
struct TLetGo {
  const char* Name;
  std::function<void(TypedTextTest&)> Place;
  std::function<void(TypedTextTest&, const char16_t* Field)> Step;
  bool Told;
  bool Shown;
};

void PrintTo(const TLetGo& LetGo, std::ostream* Out) { *Out << LetGo.Name; }

// Narrow, the grid shows a horizontal scroll bar, which takes the room of a
// row; a record at the bottom of the window then drops records at the
// front, and growing the window reads them back into the front while the
// scroll bar goes: two resizes of the grid in one.
void NarrowAndWiden(TypedTextTest& T) {
  ASSERT_TRUE(T.Fit(250, 3));
  ASSERT_TRUE(T.Grid->horizontalScrollBar()->isVisible());
  const QString top = T.Cell(0, 1);
  ASSERT_TRUE(T.Fit(420, 6));
  ASSERT_FALSE(T.Grid->horizontalScrollBar()->isVisible());
  ASSERT_NE(T.Cell(0, 1), top);  // rows came back at the front
}

// The window squeezed to its smallest, narrow and low, where the grid has
// room for one row beside its scroll bar (the link holds only the current
// record), then grown past the records: rows come back before and after the
// record typed on.
void SqueezeAndGrow(TypedTextTest& T) {
  T.Window.resize(0, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return T.Window.size() == T.Window.minimumSize() && T.Grid->horizontalScrollBar()->isVisible() &&
           T.Grid->VisibleRowCount() == 1 && T.Grid->model()->rowCount() == 1;
  }));
  ASSERT_TRUE(T.Fit(420, 10));
  ASSERT_EQ(T.Grid->model()->rowCount(), 8);
}

// A field's look changed as code on the platform does it: the data set
// tells its controls that its layout changed.
void ChangeLayout(TypedTextTest& T, const std::function<void(Data::TField*)>& Change, const char16_t* Field) {
  Change(T.Rows->FieldByName(Field));
  T.Rows->DataEvent(Data::TDataEvent::deLayoutChange, 0);
}

const TLetGo kLetGos[] = {
    {"NarrowedAndWidenedWithRowsBackAtTheFront", [](TypedTextTest& T) { T.Rows->MoveBy(5); },
     [](TypedTextTest& T, const char16_t*) { NarrowAndWiden(T); }, false, true},
    {"SqueezedToNoRowAndGrownWithTheFirstRecord", [](TypedTextTest& T) { T.Rows->First(); },
     [](TypedTextTest& T, const char16_t*) { SqueezeAndGrow(T); }, false, true},
    {"SqueezedToNoRowAndGrownWithAMiddleRecord", [](TypedTextTest& T) { T.Rows->MoveBy(4); },
     [](TypedTextTest& T, const char16_t*) { SqueezeAndGrow(T); }, false, true},
    {"SqueezedToNoRowAndGrownWithTheLastRecord", [](TypedTextTest& T) { T.Rows->Last(); },
     [](TypedTextTest& T, const char16_t*) { SqueezeAndGrow(T); }, false, true},
    {"ReadAgainWithRowsRemovedAtTheFront", [](TypedTextTest& T) { T.Rows->MoveBy(5); },
     [](TypedTextTest& T, const char16_t*) {
       const QString top = T.Cell(0, 1);
       T.Rows->Resync(Data::TResyncMode{Data::TResyncModeItem::rmCenter});
       ASSERT_NE(T.Cell(0, 1), top);
     },
     true, true},
    {"ReadAgainUnderDisableControls", [](TypedTextTest& T) { T.Rows->MoveBy(2); },
     [](TypedTextTest& T, const char16_t*) {
       T.Rows->DisableControls();
       T.Rows->EnableControls();
     },
     true, true},
    {"AResetOfTheRows", [](TypedTextTest& T) { T.Rows->MoveBy(2); },
     [](TypedTextTest& T, const char16_t*) {
       ChangeLayout(T, [](Data::TField* F) { F->SetDisplayLabel(u"Name"); }, u"EName");
     },
     true, true},
    {"AnotherColumnHidden", [](TypedTextTest& T) { T.Rows->MoveBy(2); },
     [](TypedTextTest& T, const char16_t* Field) {
       ChangeLayout(T, [](Data::TField* F) { F->SetVisible(false); },
                    std::u16string_view(Field) == u"Job" ? u"EmpNo" : u"Job");
     },
     true, true},
    {"ItsColumnHidden", [](TypedTextTest& T) { T.Rows->MoveBy(2); },
     [](TypedTextTest& T, const char16_t* Field) {
       ChangeLayout(T, [](Data::TField* F) { F->SetVisible(false); }, Field);
     },
     true, false},
    {"TheGridLeavingItsDataSource", [](TypedTextTest& T) { T.Rows->MoveBy(2); },
     [](TypedTextTest& T, const char16_t*) {
       T.Grid->SetDataSource(nullptr);
       T.Grid->SetDataSource(T.Source);
     },
     false, false},
};

// Each step with a text the field takes (Job) and with one it refuses
// (EmpNo).
class LetGoCellTest : public TypedTextTest, public ::testing::WithParamInterface<std::tuple<TLetGo, bool>> {};

// Where the grid still shows the field, the editor stays (or comes back)
// on its cell of the current record with its text (written into the field
// first where the data set told its controls; a refused one kept
// unwritten); else its text is written into the field (a refused one
// shows its error and is dropped). The data set stays in its edit on the
// same record throughout, and Post stores the text, once a refused one is
// corrected.
TEST_P(LetGoCellTest, KeepsTheEditorOrWritesItsTextFirst) {
  const auto& [letGo, refused] = GetParam();
  const char16_t* field = refused ? u"EmpNo" : u"Job";
  const QString typed = refused ? QStringLiteral("abc") : QStringLiteral("TYPED");
  const std::string refusal = "'abc' is not a valid integer value for field 'EmpNo'";
  ASSERT_TRUE(Fit(420, 6));
  letGo.Place(*this);
  const String name = Rows->FieldByName(u"EName")->AsString();
  const String before = Rows->FieldByName(field)->AsString();
  const int recNo = Rows->RecNo();
  const QPointer<QLineEdit> editor = TypeIntoCurrent(Column(field), typed);
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(Rows->State(), TDataSetState::dsEdit);
  // The step, started as a shortcut would, with the boxes it shows.
  std::vector<std::string> boxes;
  {
    GuiTest::TBoxCloser closer;
    Gui::RunGuarded([&] { letGo.Step(*this, field); });
    QApplication::processEvents();
    boxes = closer.Texts;
  }
  Window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Rows->State(), TDataSetState::dsEdit);
  EXPECT_EQ(Rows->RecNo(), recNo);
  EXPECT_EQ(Rows->FieldByName(u"EName")->AsString(), name);
  if (letGo.Shown) {
    EXPECT_EQ(boxes, std::vector<std::string>{});
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(editor->text(), typed);
    EXPECT_EQ(Rows->FieldByName(field)->AsString(), letGo.Told && !refused ? String(u"TYPED") : before);
    // On its field's cell of the current record's row.
    EXPECT_EQ(Grid->currentIndex().column(), Column(field));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return editor && Grid->indexAt(editor->geometry().center()) == Grid->currentIndex(); }));
    EXPECT_EQ(Cell(Grid->currentIndex().row(), Column(u"EName")), Gui::ToQString(name));
  } else {
    EXPECT_TRUE(editor.isNull() || !editor->isVisible());
    EXPECT_EQ(boxes, refused ? std::vector<std::string>{refusal} : std::vector<std::string>{});
    EXPECT_EQ(Rows->FieldByName(field)->AsString(), refused ? before : String(u"TYPED"));
  }
  if (refused && letGo.Shown) {
    // Post refuses the text as leaving the cell does: one box, the editor
    // kept with its text selected; the text corrected posts.
    {
      GuiTest::TBoxCloser closer;
      Gui::RunGuarded([&] { Rows->Post(); });
      QApplication::processEvents();
      EXPECT_EQ(closer.Texts, std::vector<std::string>{refusal});
    }
    Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(editor->selectedText(), typed);
    EXPECT_EQ(Rows->State(), TDataSetState::dsEdit);
    QTest::keyClicks(static_cast<QWidget*>(nullptr), QStringLiteral("77"));
  }
  Rows->Post();
  EXPECT_EQ(Rows->State(), TDataSetState::dsBrowse);
  // Read back from the stored records.
  ASSERT_TRUE(Rows->Locate(u"EName", Sys::Variant(name), {}));
  const String stored = Rows->FieldByName(field)->AsString();
  if (!refused)
    EXPECT_EQ(stored, u"TYPED");
  else
    EXPECT_EQ(stored, letGo.Shown ? String(u"77") : before);
}

std::string LetGoName(const ::testing::TestParamInfo<std::tuple<TLetGo, bool>>& Info) {
  return std::string(std::get<0>(Info.param).Name) + (std::get<1>(Info.param) ? "_Refused" : "_Taken");
}
INSTANTIATE_TEST_SUITE_P(Steps, LetGoCellTest, ::testing::Combine(::testing::ValuesIn(kLetGos), ::testing::Bool()),
                         LetGoName);

// ------------------------------------------- a line break pasted into a line

// A pasted text holds what a one-line edit shows of it: each character Qt
// draws as a space is one, in a plain edit, an editable combo box, a
// data-aware edit and a grid cell, and that is what the field stores and
// the grid draws.
TEST_F(TypedTextTest, APastedLineBreakIsStoredAsTheSpaceShown) {
  auto* plain = new Gui::TEdit(&Window);
  auto* box = new Gui::TComboBox(&Window);
  box->SetStyle(Gui::TComboBoxStyle::csDropDown);
  Window.layout()->addWidget(plain);
  Window.layout()->addWidget(box);
  Edit->SetDataField(u"Job");
  ASSERT_TRUE(ResizeForRows(3));
  // Qt's own picture of a text in a line edit.
  const auto picture = [](const QString& Text) {
    QLineEdit line;
    line.resize(200, 24);
    line.setText(Text);
    line.setCursorPosition(0);
    return line.grab().toImage();
  };
  const auto paste = [](QWidget* Into, const QString& Text) {
    QGuiApplication::clipboard()->setText(Text);
    QTest::mouseClick(Into, Qt::LeftButton);
    PressKey(Qt::Key_A, Qt::ControlModifier);
    PressKey(Qt::Key_V, Qt::ControlModifier);
  };
  struct Case {
    const char* Name;
    const char16_t* Pasted;
    const char16_t* Stored;
  };
  for (const Case& c :
       {Case{"LF", u"ANALYST\nLEAD", u"ANALYST LEAD"}, Case{"CRLF", u"ANALYST\r\nLEAD", u"ANALYST  LEAD"},
        Case{"CR and a last LF", u"ANALYST\rLEAD\n", u"ANALYST LEAD "},
        Case{"separators and ESC", u"A\u2028B\u2029C\x1b", u"A B C "},
        Case{"a tab, kept", u"ANALYST\tLEAD", u"ANALYST\tLEAD"}}) {
    SCOPED_TRACE(c.Name);
    const QString pasted = QString::fromUtf16(c.Pasted);
    const std::string stored = QString::fromUtf16(c.Stored).toStdString();
    // What Qt shows of the pasted text is the text kept.
    EXPECT_EQ(picture(pasted), picture(QString::fromStdString(stored)));

    paste(plain, pasted);
    EXPECT_EQ(plain->text().toStdString(), stored);
    plain->setText(pasted);
    EXPECT_EQ(plain->text().toStdString(), stored);
    paste(box->lineEdit(), pasted);
    EXPECT_EQ(box->Text().ToUtf8(), stored);

    Rows->First();
    paste(Edit, pasted);
    EXPECT_EQ(Edit->text().toStdString(), stored);
    Rows->Post();
    EXPECT_EQ(Rows->FieldByName(u"Job")->AsString().ToUtf8(), stored);

    Rows->Next();
    const int row = Grid->currentIndex().row();
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Grid->visualRect(Grid->model()->index(row, 2)).center());
    PressKey(Qt::Key_F2);
    PressKey(Qt::Key_V, Qt::ControlModifier);
    PressKey(Qt::Key_Return);
    Rows->Post();
    EXPECT_EQ(Rows->FieldByName(u"Job")->AsString().ToUtf8(), stored);
    EXPECT_EQ(Cell(row, 2).toStdString(), stored);
  }
  // A line break the field holds already is shown as a space; a key typed
  // into the edit goes where the caret is, and the text is stored as shown.
  Rows->Last();
  Rows->Edit();
  Rows->FieldByName(u"Job")->SetAsString(u"A\nB");
  Rows->Post();
  QTest::mouseClick(Edit, Qt::LeftButton);
  PressKey(Qt::Key_Home);
  PressKey(Qt::Key_Right);
  QTest::keyClicks(static_cast<QWidget*>(nullptr), QStringLiteral("X"));
  EXPECT_EQ(Edit->text().toStdString(), "AX B");
  Rows->Post();
  EXPECT_EQ(Rows->FieldByName(u"Job")->AsString().ToUtf8(), "AX B");
}

}  // namespace
