// What a user types stays what is shown and what is stored: a grid cell
// typed into keeps its editor, its text and its record while the window is
// resized (the grid reads a new number of rows under the open editor), the
// grid's current row follows the data set through the other reloads of its
// rows, and a text with line breaks pasted into a one-line edit is stored
// as the edit shows it. Qt prints no warning on the way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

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
  QString Cell(int Row, int Column) const { return Grid->model()->index(Row, Column).data().toString(); }
  // The current record's cell of the column clicked and Text typed into it;
  // the editor it opened.
  QLineEdit* TypeIntoCurrent(int Column, const char* Text) {
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {},
                      Grid->visualRect(Grid->model()->index(Grid->currentIndex().row(), Column)).center());
    QTest::keyClicks(static_cast<QWidget*>(nullptr), QString::fromLatin1(Text));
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
