// A resize or a reload of the data set that arrives while the data-aware
// grid reloads its rows (the grid resized, or the data set read again, from
// inside the model's change of its rows, as Qt's relayout does when a
// scroll bar comes or goes): it waits for the running reload and runs once
// the rows are whole. Afterwards the grid's rows and VisibleRowCount match
// its viewport, its rows show a run of the data set's records with the
// current record's row current, an open cell editor is still on its
// record with its text, and no reload began on the half-changed rows of
// another. Qt prints no warning on the way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Gui.DBGrids.h"
#include "Gui.Strings.h"
#include "GuiTestSupport.h"
#include "Platform/Db/TestDataSet.h"

using Data::TDataSetState;

namespace {

constexpr int kRowHeight = 20;

// A window holding the grid over eight employees at a place of its own (no
// layout: a resize of the grid stays as it was made).
class GridReloadTest : public ::testing::Test {
 public:
  void SetUp() override {
    Warnings = std::make_unique<GuiTest::TQtWarnings>();
    Rows = TestDb::MakeEmployees();
    Source = Sys::Make<Data::TDataSource>(nullptr);
    Source->SetDataSet(Rows);
    Window.resize(420, 400);
    Grid = new Gui::TDBGrid(&Window);
    Grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    Grid->SetDataSource(Source);
    Window.show();
    Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    // Every reload that changes the rows begins with one of these; one that
    // begins while the step inside a reload runs works on rows half
    // changed.
    for (const auto begins : {&QAbstractItemModel::rowsAboutToBeInserted, &QAbstractItemModel::rowsAboutToBeRemoved})
      QObject::connect(Grid->model(), begins, &Window, [this] { CountNested(); });
    QObject::connect(Grid->model(), &QAbstractItemModel::modelAboutToBeReset, &Window, [this] { CountNested(); });
    // The step runs from inside the first change of the rows after it is
    // set: their count changed, Qt not yet done with it.
    for (const auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
      QObject::connect(Grid->model(), changed, &Window, [this] { RunInside(); });
  }
  void TearDown() override {
    Window.hide();
    Source->Free();
    Rows->Free();
    EXPECT_EQ(Warnings->Messages(), std::vector<std::string>{});
    Warnings.reset();
  }

  // The grid given room for Count rows.
  void SizeFor(int Count) {
    const int chrome = Grid->height() - Grid->viewport()->height();
    Grid->setGeometry(0, 0, 400, chrome + Count * kRowHeight + 5);
  }
  int ViewportRows() const { return std::max(1, Grid->viewport()->height() / kRowHeight); }
  QString Cell(int Row, int Column) const { return Grid->model()->index(Row, Column).data().toString(); }
  void CountNested() {
    if (FInside) ++Nested;
  }
  void RunInside() {
    if (!Inside || FInside) return;
    FInside = true;
    const std::function<void()> step = std::exchange(Inside, {});
    step();
    FInside = false;
    ++Ran;
  }
  // Whether the grid shows what its viewport has room for and the data set
  // holds: as many rows as fit (no more than the records), each the record
  // after the one above it (a record added goes last), the current
  // record's row current.
  bool Settled() const {
    const int rows = ViewportRows();
    if (Grid->VisibleRowCount() != rows || Grid->model()->rowCount() != std::min(rows, Rows->RecordCount()))
      return false;
    std::vector<QString> names;
    for (const char16_t* name : TestDb::kEmployeeNames) names.push_back(QString::fromUtf16(name));
    names.push_back(QStringLiteral("ADDED"));
    const auto first = std::find(names.begin(), names.end(), Cell(0, 1));
    for (int r = 0; r < Grid->model()->rowCount(); ++r)
      if (first + r >= names.end() || Cell(r, 1) != first[r]) return false;
    return Cell(Grid->currentIndex().row(), 1) == Gui::ToQString(Rows->FieldByName(u"EName")->AsString());
  }

  std::unique_ptr<GuiTest::TQtWarnings> Warnings;
  QWidget Window;
  TestDb::TTestDataSet* Rows = nullptr;
  Data::TDataSource* Source = nullptr;
  Gui::TDBGrid* Grid = nullptr;
  // The step to run inside the next change of the rows, how often one ran
  // and the reloads that began while it ran.
  std::function<void()> Inside;
  int Ran = 0;
  int Nested = 0;

 private:
  bool FInside = false;
};

// A reload of the rows (Outer), where the current record stands (Place, in
// a grid with room for From rows), and what arrives while it runs (Inner).
// A data set read again changes the rows' count only while it edits (a
// browsing one keeps its rows' numbers): such a case runs typed only; one
// that adds a record runs browsing only (an edit would be posted first).
enum class TRuns { Both, Typed, Browsing };

struct TNestedReload {
  const char* Name;
  int From;
  std::function<void(GridReloadTest&)> Place;
  std::function<void(GridReloadTest&)> Outer;
  std::function<void(GridReloadTest&)> Inner;
  TRuns Runs = TRuns::Both;
};

void PrintTo(const TNestedReload& Case, std::ostream* Out) { *Out << Case.Name; }

// The data set's window read again around its current record, centred
// (as a jump to a bookmark lays it out).
void ReadAgainCentred(GridReloadTest& T) {
  T.Rows->UpdateCursorPos();
  T.Rows->Resync(Data::TResyncMode{Data::TResyncModeItem::rmCenter});
}

// A record added at the end; the current record stays.
void AddRecord(GridReloadTest& T) {
  const Data::TBookmark current = T.Rows->GetBookmark();
  T.Rows->DisableControls();
  T.Rows->AppendRecord({Sys::Variant(int32_t{7100}), Sys::Variant(Sys::String(u"ADDED")), Sys::Variant()});
  T.Rows->GotoBookmark(current);
  T.Rows->EnableControls();
}

const TNestedReload kNestedReloads[] = {
    // The record at the bottom: a taller grid reads records into its
    // front, and a resize arrives while they go in.
    {"TallerThenShorterInside", 3, [](GridReloadTest& T) { T.Rows->MoveBy(4); },
     [](GridReloadTest& T) { T.SizeFor(6); }, [](GridReloadTest& T) { T.SizeFor(4); }},
    {"TallerThenTallerStillInside", 3, [](GridReloadTest& T) { T.Rows->MoveBy(4); },
     [](GridReloadTest& T) { T.SizeFor(5); }, [](GridReloadTest& T) { T.SizeFor(7); }},
    // The record at the bottom of a tall grid: a shorter one drops records
    // at its front.
    {"ShorterThenTallerInside", 6, [](GridReloadTest& T) { T.Rows->MoveBy(6); },
     [](GridReloadTest& T) { T.SizeFor(3); }, [](GridReloadTest& T) { T.SizeFor(5); }},
    // The data set tells its controls to read it again while a resize
    // reloads the rows; it lays its window out anew while a resize reads
    // records at the end (the record at the top), which moves the
    // current record's row; a resize arrives while the data set's reload
    // runs.
    {"ToldToReadAgainInsideAResize", 3, [](GridReloadTest& T) { T.Rows->MoveBy(4); },
     [](GridReloadTest& T) { T.SizeFor(6); },
     [](GridReloadTest& T) {
       T.Rows->DisableControls();
       T.Rows->EnableControls();
     }},
    {"ReadAgainInsideAResize", 3,
     [](GridReloadTest& T) {
       T.Rows->MoveBy(5);
       T.Rows->MoveBy(-2);
     },
     [](GridReloadTest& T) { T.SizeFor(5); }, ReadAgainCentred},
    {"ResizeInsideAReadingAgain", 6, [](GridReloadTest& T) { T.Rows->MoveBy(6); }, ReadAgainCentred,
     [](GridReloadTest& T) { T.SizeFor(3); }, TRuns::Typed},
    // A record added at the end, the current one kept, while a resize
    // gives the grid room for more rows than there are records: the grid
    // then shows the new one too; and a resize while the added record's
    // row goes in.
    {"RecordAddedInsideAResize", 6, [](GridReloadTest& T) { T.Rows->MoveBy(5); },
     [](GridReloadTest& T) { T.SizeFor(10); }, AddRecord, TRuns::Browsing},
    {"ResizeInsideARecordAdded", 10, [](GridReloadTest& T) { T.Rows->MoveBy(5); }, AddRecord,
     [](GridReloadTest& T) { T.SizeFor(4); }, TRuns::Browsing},
};

// Whether a cell is typed into first (the data set then edits).
class NestedReloadTest : public GridReloadTest,
                         public ::testing::WithParamInterface<std::tuple<TNestedReload, bool>> {};

TEST_P(NestedReloadTest, WaitsForTheRunningReloadAndLeavesTheRowsWhole) {
  const auto& [reload, typed] = GetParam();
  SizeFor(reload.From);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Settled() && Grid->VisibleRowCount() == reload.From; }));
  reload.Place(*this);
  const int recNo = Rows->RecNo();
  QPointer<QLineEdit> editor;
  if (typed) {
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {},
                      Grid->visualRect(Grid->model()->index(Grid->currentIndex().row(), 2)).center());
    QTest::keyClicks(static_cast<QWidget*>(nullptr), QStringLiteral("TYPED"));
    editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(Rows->State(), TDataSetState::dsEdit);
  }
  Inside = [&] { reload.Inner(*this); };
  reload.Outer(*this);
  EXPECT_EQ(Ran, 1);
  EXPECT_EQ(Nested, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Settled(); }));
  EXPECT_EQ(Rows->RecNo(), recNo);
  const QImage shot = GuiTest::Grab(&Window, std::string("GridReload/") + reload.Name + (typed ? "_Typed" : ""));
  EXPECT_GT(GuiTest::ColourCount(shot), 2);
  if (typed) {
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), QStringLiteral("TYPED"));
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return editor && Grid->indexAt(editor->geometry().center()) == Grid->currentIndex(); }));
    EXPECT_EQ(Rows->State(), TDataSetState::dsEdit);
    // The text posts on the record it was typed on.
    Rows->Post();
    EXPECT_EQ(Rows->RecNo(), recNo);
    EXPECT_EQ(Rows->FieldByName(u"Job")->AsString(), u"TYPED");
  }
}

std::string NestedReloadName(const ::testing::TestParamInfo<std::tuple<TNestedReload, bool>>& Info) {
  return std::string(std::get<0>(Info.param).Name) + (std::get<1>(Info.param) ? "_Typed" : "_Browsing");
}
std::vector<std::tuple<TNestedReload, bool>> NestedReloads() {
  std::vector<std::tuple<TNestedReload, bool>> cases;
  for (const TNestedReload& reload : kNestedReloads)
    for (const bool typed : {false, true})
      if (reload.Runs == TRuns::Both || (reload.Runs == TRuns::Typed) == typed) cases.emplace_back(reload, typed);
  return cases;
}
INSTANTIATE_TEST_SUITE_P(Reloads, NestedReloadTest, ::testing::ValuesIn(NestedReloads()), NestedReloadName);

}  // namespace
