// A user's move out of a new record, or out of an edit whose post takes the
// record away, in a data-aware grid over an entity data set on SQLite: the
// record made current is the one the user chose as the rows stood when the
// user chose it (a click picks the record shown in the row; a key, the
// wheel and the navigator's Prior and Next move by the rows shown, the new
// record's blank row counted; Ctrl+Home and Ctrl+End go to the first and
// the last record), an empty new record is dropped and a typed one posted,
// and the text typed next is stored on the chosen record and on no other.
// The new record stands at the first record, in the middle of the window,
// on its last or its top row with records beyond, or at the end. The cell
// editor then opened (the first key typed, F2, or a double-click whose
// first press chose the record) stands over the chosen record in the row
// that shows it as the rows stand after the move, and shows it; the cell
// selected is that one; a move inside the window keeps the window's rows.
// The database is read back. Qt prints no warning on the way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "DataContextSupport.h"
#include "Data.DB.Fields.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.EntityDataSet.h"
#include "Ferrin.Linq.h"
#include "Gui.Controls.h"
#include "Gui.DBCtrls.h"
#include "Gui.DBGrids.h"
#include "Gui.Strings.h"
#include "GuiTestSupport.h"
#include "SchemaModel.h"

using Data::TDataSetState;
using Gui::TNavigateBtn;
using GuiTest::PressKey;
using Sys::String;

namespace {

// Twelve employees in the order the data set shows them (by key): the
// demonstration database's three and nine more.
struct TEmployee {
  int EmpNo;
  const char* Name;
};
const TEmployee kEmployees[] = {{7369, "SMITH"}, {7499, "ALLEN"}, {7521, "WARD"},   {7600, "JONES"},
                                {7601, "MARTIN"}, {7602, "BLAKE"}, {7603, "CLARK"}, {7604, "SCOTT"},
                                {7605, "KING"},   {7606, "TURNER"}, {7607, "ADAMS"}, {7608, "JAMES"}};
constexpr int kEmployeeCount = static_cast<int>(std::size(kEmployees));
constexpr int kRows = 5;  // the rows the grid has room for
constexpr int kRowHeight = 20;

// How the user leaves the record: a click on a row (by the row's place), a
// move by rows, or a move to the first or the last record.
enum class TPick { RowAbove, RowBelow, LastRow, ByRows, First, Last };
// How the cell editor then opens on the record chosen: the first key typed
// into the grid, F2 after the way, or the way's own double-click.
enum class TOpen { Key, F2, DoubleClick };

class GridMoveTest;

struct TWay {
  const char* Name;
  TPick Pick;
  int Rows;  // ByRows: from the edited row, down
  std::function<void(GridMoveTest&)> Do;
  // The navigator's button it presses, if any.
  std::optional<Gui::TNavigateBtn> Button = std::nullopt;
  TOpen Open = TOpen::Key;
};

void PrintTo(const TWay& Way, std::ostream* Out) { *Out << Way.Name; }

// A window over a copy of the suite's database: the grid, with room for
// five rows, and a navigator beneath it.
class GridMoveTest : public ::testing::Test {
 public:
  // The database is made once; each test works on a copy of the file.
  static void SetUpTestSuite() {
    Template = new TestSupport::TTempFolder;
    Model = new SchemaModel::TSchemaModel(SchemaModel::pDemo, {}, u"GridMove");
    DataContextSupport::TDemoDatabase db("SQLite", *Model, *Template, "grid");
    for (int i = 3; i < kEmployeeCount; ++i)
      db.Run(u"insert into EMP (EMPNO, ENAME, SAL, DEPTNO) values (" + Sys::IntToStr(int64_t{kEmployees[i].EmpNo}) +
             u", '" + String::FromUtf8(kEmployees[i].Name) + u"', 1000, 20)");
  }
  static void TearDownTestSuite() {
    delete Model;
    delete Template;
  }

  void SetUp() override {
    Warnings = std::make_unique<GuiTest::TQtWarnings>();
    std::filesystem::copy_file(Template->Path() / "grid.db3", Folder.Path() / "grid.db3");
    Conn = Sys::Make<Ferrin::TEntityConnection>(nullptr);
    Conn->Connect(u"Data Provider=dbExpress;SQL Dialect=SQLite;DriverName=Sqlite;Database=" +
                  Folder.File("grid.db3"));
    Session = Sys::Make<DataContextSupport::TEntityDataContext>(Model, Conn);
    Entities = Sys::Make<Ferrin::TEntityDataSet>(nullptr);
    Entities->SetSourceCollection(Session->GetEntities(Model->Emp, Ferrin::TExpression()));
    Entities->Open();
    Source = Sys::Make<Data::TDataSource>(nullptr);
    Source->SetDataSet(Entities);

    auto* column = new QVBoxLayout(&Window);
    column->setContentsMargins(0, 0, 0, 0);
    Grid = new Gui::TDBGrid(&Window);
    Grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    Grid->SetDataSource(Source);
    column->addWidget(Grid, 1);
    Navigator = new Gui::TDBNavigator(&Window);
    Navigator->SetDataSource(Source);
    column->addWidget(Navigator);
    Window.resize(500, 300);
    Window.show();
    Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    const int rest = Window.height() - Grid->viewport()->height();
    Window.resize(Window.width(), rest + kRows * kRowHeight + 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Grid->VisibleRowCount() == kRows; }));
  }
  void TearDown() override {
    Window.hide();
    Source->Free();
    Sys::Free(Entities);
    Sys::Free(Session);
    Ferrin::DBContextManager()->FreeDBContexts(Conn);
    Sys::Free(Conn);
    EXPECT_EQ(Warnings->Messages(), std::vector<std::string>{});
    Warnings.reset();
  }

  int Column(const char16_t* Field) const {
    for (int c = 0; c < Grid->model()->columnCount(); ++c)
      if (Grid->model()->headerData(c, Qt::Horizontal) == QString::fromUtf16(Field)) return c;
    return -1;
  }
  QString Cell(int Row, const char16_t* Field) const {
    return Grid->model()->index(Row, Column(Field)).data().toString();
  }
  // A user's click on the cell of Field in Row.
  void ClickCell(int Row, const char16_t* Field) { GuiTest::ClickCell(Grid, Row, Column(Field)); }
  void Click(TNavigateBtn Button) { QTest::mouseClick(Navigator->Buttons(Button), Qt::LeftButton); }
  static void Type(const char* Text) { QTest::keyClicks(static_cast<QWidget*>(nullptr), QString::fromLatin1(Text)); }

  // The records as the rows stood: every employee in order, a new record
  // (0) at Inserted (none when -1); Top is the place of the record in the
  // grid's first row.
  struct TStood {
    std::vector<int> Records;
    int Top = 0;
  };
  TStood Stood(int Inserted, int EditedRow) const {
    TStood stood;
    for (const TEmployee& e : kEmployees) stood.Records.push_back(e.EmpNo);
    if (Inserted >= 0) stood.Records.insert(stood.Records.begin() + Inserted, 0);
    const int edited = Inserted >= 0 ? Inserted
                                     : static_cast<int>(std::find(stood.Records.begin(), stood.Records.end(),
                                                                  Cell(EditedRow, u"Empno").toInt()) -
                                                        stood.Records.begin());
    stood.Top = edited - EditedRow;
    return stood;
  }
  // The place the way chooses among the records as they stood, the
  // edited record's at Edited (an empty new one is no first or last
  // record).
  static int Chosen(const TWay& Way, const TStood& Stood, int Edited, int EditedRow, bool Empty = false) {
    const int last = static_cast<int>(Stood.Records.size()) - 1;
    switch (Way.Pick) {
      case TPick::RowAbove: return Stood.Top + EditedRow - 1;
      case TPick::RowBelow: return Stood.Top + EditedRow + 1;
      case TPick::LastRow: return Stood.Top + kRows - 1;
      case TPick::ByRows: return std::clamp(Edited + Way.Rows, 0, last);
      case TPick::First: return Empty && Edited == 0 ? 1 : 0;
      case TPick::Last: return Empty && Edited == last ? last - 1 : last;
    }
    return -1;
  }
  static std::string NameOf(int EmpNo) {
    for (const TEmployee& e : kEmployees)
      if (e.EmpNo == EmpNo) return e.Name;
    return "";
  }
  // Every stored employee as "EMPNO:ENAME" (a new one's number as "new"),
  // read from the database.
  std::vector<std::string> Stored() const {
    Sys::Ref<Ferrin::IFRCursor> c = Conn->ExecuteCursor(u"select EMPNO, ENAME from EMP order by 1", nullptr);
    std::vector<std::string> rows;
    for (; !c->Eof(); c->Next()) {
      const int empNo = c->Fields()->Fields(0)->AsInteger();
      rows.push_back((NameOf(empNo).empty() ? std::string("new") : std::to_string(empNo)) + ":" +
                     c->Fields()->Fields(1)->AsString().ToUtf8());
    }
    return rows;
  }
  std::string StoredSal(int EmpNo) const {
    Sys::Ref<Ferrin::IFRCursor> c =
        Conn->ExecuteCursor(u"select SAL from EMP where EMPNO = " + Sys::IntToStr(int64_t{EmpNo}), nullptr);
    return c->Eof() ? std::string() : c->Fields()->Fields(0)->AsString().ToUtf8();
  }

  // The row a way leads to from the edited row as the rows stand (the row
  // clicked); -1 where it leads out of the rows or to the first or last
  // record.
  static int LedRow(const TWay& Way, int EditedRow) {
    switch (Way.Pick) {
      case TPick::RowAbove: return EditedRow - 1;
      case TPick::RowBelow: return EditedRow + 1;
      case TPick::LastRow: return kRows - 1;
      case TPick::ByRows:
        return EditedRow + Way.Rows >= 0 && EditedRow + Way.Rows < kRows ? EditedRow + Way.Rows : -1;
      default: return -1;
    }
  }
  // The employee numbers the rows show.
  std::vector<int> Shown() const {
    std::vector<int> shown;
    for (int r = 0; r < Grid->model()->rowCount(); ++r) shown.push_back(Cell(r, u"Empno").toInt());
    return shown;
  }
  // After a move inside the window: the rows show the records as they
  // stood, those below the record at Gone (none: -1) a row up, the
  // window's first record kept where records remain to fill its rows; a new
  // record that stays shows its number Posted. The current row shows EmpNo
  // (0: the new record).
  void ExpectRowsKept(const TStood& Stood, int Gone, int Posted, int EmpNo) const {
    std::vector<int> records = Stood.Records;
    int top = Stood.Top;
    if (Gone >= 0) {
      records.erase(records.begin() + Gone);
      if (top > Gone) --top;
    }
    std::replace(records.begin(), records.end(), 0, Posted);
    top = std::clamp(top, 0, std::max(static_cast<int>(records.size()) - kRows, 0));
    const std::vector<int> rows(records.begin() + top,
                                records.begin() + std::min(top + kRows, static_cast<int>(records.size())));
    EXPECT_EQ(Shown(), rows);
    const auto at = std::find(rows.begin(), rows.end(), EmpNo ? EmpNo : Posted);
    EXPECT_EQ(Grid->currentIndex().row(), at - rows.begin());
  }
  // The way taken from the edited row, F2 pressed after it where the way
  // opens the editor so; no error box shows.
  void Take(const TWay& Way, int EditedRow) {
    GuiTest::TBoxCloser closer;
    if (Way.Pick == TPick::RowAbove || Way.Pick == TPick::RowBelow || Way.Pick == TPick::LastRow) {
      GuiTest::ClickCell(Grid, LedRow(Way, EditedRow), Column(u"Ename"), Way.Open == TOpen::DoubleClick);
    } else {
      Way.Do(*this);
    }
    if (Way.Open == TOpen::F2) PressKey(Qt::Key_F2);
    QApplication::processEvents();
    EXPECT_EQ(Grid->selectionModel()->selectedIndexes(), QModelIndexList{Grid->currentIndex()});
    EXPECT_EQ(closer.Texts, std::vector<std::string>{});
  }
  // "ZTYPED" typed into the current record's name (Name), as the user goes
  // on: into the editor the way opened, which stands over the name in the
  // row that shows it and shows the name selected, or else as the first
  // keys into the grid (a click on the name first where the focus or the
  // column is elsewhere); posted with the navigator.
  void TypeOnAndPost(const std::string& Name, TOpen Open = TOpen::Key) {
    const QString name = QString::fromStdString(Name);
    if (Open != TOpen::Key)
      GuiTest::ExpectEditorOnCurrentCell(Grid, Column(u"Ename"), name, name, true);
    else if (QApplication::focusWidget() != Grid || Grid->currentIndex().column() != Column(u"Ename"))
      ClickCell(Grid->currentIndex().row(), u"Ename");
    Type("ZTYPED");
    EXPECT_EQ(Entities->State(), TDataSetState::dsEdit);
    GuiTest::ExpectEditorOnCurrentCell(Grid, Column(u"Ename"), name, QStringLiteral("ZTYPED"));
    GuiTest::TBoxCloser closer;
    Click(TNavigateBtn::nbPost);
    EXPECT_EQ(closer.Texts, std::vector<std::string>{});
    EXPECT_EQ(Entities->State(), TDataSetState::dsBrowse);
  }

  static TestSupport::TTempFolder* Template;
  static SchemaModel::TSchemaModel* Model;

  std::unique_ptr<GuiTest::TQtWarnings> Warnings;
  TestSupport::TTempFolder Folder;
  Ferrin::TEntityConnection* Conn = nullptr;
  DataContextSupport::TEntityDataContext* Session = nullptr;
  Ferrin::TEntityDataSet* Entities = nullptr;
  Data::TDataSource* Source = nullptr;
  QWidget Window;
  Gui::TDBGrid* Grid = nullptr;
  Gui::TDBNavigator* Navigator = nullptr;
};

TestSupport::TTempFolder* GridMoveTest::Template = nullptr;
SchemaModel::TSchemaModel* GridMoveTest::Model = nullptr;

const TWay kWays[] = {
    {"ClickOnTheRowAbove", TPick::RowAbove, 0, {}},
    {"ClickOnTheRowBelow", TPick::RowBelow, 0, {}},
    {"ClickOnTheLastRow", TPick::LastRow, 0, {}},
    {"DoubleClickOnTheRowAbove", TPick::RowAbove, 0, {}, std::nullopt, TOpen::DoubleClick},
    {"DoubleClickOnTheRowBelow", TPick::RowBelow, 0, {}, std::nullopt, TOpen::DoubleClick},
    {"DoubleClickOnTheLastRow", TPick::LastRow, 0, {}, std::nullopt, TOpen::DoubleClick},
    {"ClickOnTheRowAboveThenF2", TPick::RowAbove, 0, {}, std::nullopt, TOpen::F2},
    {"ClickOnTheRowBelowThenF2", TPick::RowBelow, 0, {}, std::nullopt, TOpen::F2},
    {"ClickOnTheLastRowThenF2", TPick::LastRow, 0, {}, std::nullopt, TOpen::F2},
    {"Up", TPick::ByRows, -1, [](GridMoveTest&) { PressKey(Qt::Key_Up); }},
    {"Down", TPick::ByRows, 1, [](GridMoveTest&) { PressKey(Qt::Key_Down); }},
    {"PageUp", TPick::ByRows, -kRows, [](GridMoveTest&) { PressKey(Qt::Key_PageUp); }},
    {"PageDown", TPick::ByRows, kRows, [](GridMoveTest&) { PressKey(Qt::Key_PageDown); }},
    {"CtrlHome", TPick::First, 0, [](GridMoveTest&) { PressKey(Qt::Key_Home, Qt::ControlModifier); }},
    {"CtrlEnd", TPick::Last, 0, [](GridMoveTest&) { PressKey(Qt::Key_End, Qt::ControlModifier); }},
    {"WheelTowardsTheUser", TPick::ByRows, 1, [](GridMoveTest& T) { GuiTest::TurnWheel(T.Grid->viewport(), 1); }},
    {"NavigatorPrior", TPick::ByRows, -1, [](GridMoveTest& T) { T.Click(TNavigateBtn::nbPrior); },
     TNavigateBtn::nbPrior},
    {"NavigatorNext", TPick::ByRows, 1, [](GridMoveTest& T) { T.Click(TNavigateBtn::nbNext); }, TNavigateBtn::nbNext},
};

// Where a click on a row can go from the edited one in a window of kRows.
bool Clickable(const TWay& Way, int EditedRow) {
  switch (Way.Pick) {
    case TPick::RowAbove: return EditedRow > 0;
    case TPick::RowBelow: return EditedRow < kRows - 1;
    case TPick::LastRow: return EditedRow != kRows - 1;
    default: return true;
  }
}

// ------------------------------------------------------ out of a new record

// Where the new record comes: the record made current first (it stands in
// Row of the grid) and how the record is added (the navigator's Insert,
// or Append in code: no control appends).
struct TAdd {
  const char* Name;
  int Row;
  int Inserted;  // the new record's place among the records
  std::function<void(GridMoveTest&)> Add;
};

void PrintTo(const TAdd& Add, std::ostream* Out) { *Out << Add.Name; }

const TAdd kAdds[] = {
    {"InsertAtTheFirstRecord", 0, 0,
     [](GridMoveTest& T) {
       T.Entities->First();
       T.Click(TNavigateBtn::nbInsert);
     }},
    // The sixth record in the middle of the window, records beyond it on
    // both sides.
    {"InsertAtAMiddleRecord", 2, 5,
     [](GridMoveTest& T) {
       T.Entities->First();
       T.Entities->MoveBy(7);
       T.Entities->MoveBy(-2);
       T.Click(TNavigateBtn::nbInsert);
     }},
    // The new row on the window's last row, records beyond it below.
    {"InsertAtTheWindowsLastRow", kRows - 1, kRows - 1,
     [](GridMoveTest& T) {
       T.Entities->First();
       T.Entities->MoveBy(kRows - 1);
       T.Click(TNavigateBtn::nbInsert);
     }},
    // The new row on the window's top row, records beyond it above.
    {"InsertAtTheWindowsTopRow", 0, kEmployeeCount - kRows,
     [](GridMoveTest& T) {
       T.Entities->Last();
       T.Entities->MoveBy(-(kRows - 1));
       T.Click(TNavigateBtn::nbInsert);
     }},
    {"AppendAtTheEnd", kRows - 1, kEmployeeCount,
     [](GridMoveTest& T) {
       T.Entities->Last();
       T.Entities->Append();
     }},
};

using TInsertCase = std::tuple<TAdd, bool, TWay>;

class NewRecordLeftTest : public GridMoveTest, public ::testing::WithParamInterface<TInsertCase> {};

// The new record empty or typed into ("ZINS"), each way off it: the record
// chosen as the rows stood (where the way leads to the new row itself, as
// at an end of the records, the typed record, or after an empty one the
// record that takes its row) is current, and "ZTYPED" typed next is stored
// on it alone; a typed new record is stored once, an empty one never.
TEST_P(NewRecordLeftTest, TheRecordChosenAsTheRowsStoodTakesTheTextTypedNext) {
  const auto& [add, typed, way] = GetParam();
  add.Add(*this);
  ASSERT_EQ(Entities->State(), TDataSetState::dsInsert);
  ASSERT_EQ(Grid->currentIndex().row(), add.Row);
  // A typed record gets its number and name (Tab leads from one to the
  // other).
  ClickCell(add.Row, typed ? u"Empno" : u"Ename");
  if (typed) {
    Type("7700");
    PressKey(Qt::Key_Tab);
    Type("ZINS");
  }
  ASSERT_EQ(Entities->State(), TDataSetState::dsInsert);
  const TStood stood = Stood(add.Inserted, add.Row);
  ASSERT_EQ(Cell(0, u"Empno").toInt(), stood.Top == add.Inserted
                                           ? (typed ? 7700 : 0)
                                           : stood.Records[static_cast<std::size_t>(stood.Top)]);

  const int chosen = Chosen(way, stood, add.Inserted, add.Row, !typed);
  int empNo = stood.Records[static_cast<std::size_t>(chosen)];
  if (!empNo && !typed)
    empNo = stood.Records[static_cast<std::size_t>(add.Inserted + (add.Inserted < kEmployeeCount ? 1 : -1))];
  const std::string name = empNo ? NameOf(empNo) : "ZINS";
  if (way.Button && !Navigator->Buttons(*way.Button)->isEnabled()) {
    // Off where no record lies that way from the new row.
    EXPECT_EQ(stood.Records[static_cast<std::size_t>(chosen)], 0);
    return;
  }

  Take(way, add.Row);
  EXPECT_EQ(Entities->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Cell(Grid->currentIndex().row(), u"Ename").toStdString(), name);
  // A move inside the window keeps its rows: every record in the row it
  // stood in, the typed record posted in its own, or where the empty one
  // went, the records below it a row up.
  if (LedRow(way, add.Row) >= 0) ExpectRowsKept(stood, typed ? -1 : add.Inserted, typed ? 7700 : 0, empNo);
  EXPECT_EQ(Entities->FieldByName(u"Ename")->AsString().ToUtf8(), name);
  if (way.Pick == TPick::RowBelow) {
    const QImage shot =
        GuiTest::Grab(&Window, std::string("GridMove/") + add.Name + (typed ? "Typed" : "Empty") + "_" + way.Name);
    EXPECT_GT(GuiTest::ColourCount(shot), 2);
  }
  TypeOnAndPost(name, way.Open);

  std::vector<std::string> expected;
  for (const TEmployee& e : kEmployees)
    expected.push_back(std::to_string(e.EmpNo) + ":" + (e.EmpNo == empNo ? "ZTYPED" : e.Name));
  if (typed) expected.push_back(std::string("new:") + (empNo ? "ZINS" : "ZTYPED"));
  EXPECT_EQ(Stored(), expected);
}

std::vector<TInsertCase> InsertCases() {
  std::vector<TInsertCase> cases;
  for (const TAdd& add : kAdds)
    for (const bool typed : {false, true})
      for (const TWay& way : kWays)
        if (Clickable(way, add.Row)) cases.emplace_back(add, typed, way);
  return cases;
}

std::string InsertCaseName(const ::testing::TestParamInfo<TInsertCase>& Info) {
  return std::string(std::get<0>(Info.param).Name) + (std::get<1>(Info.param) ? "Typed" : "Empty") + "_" +
         std::get<2>(Info.param).Name;
}
INSTANTIATE_TEST_SUITE_P(Ways, NewRecordLeftTest, ::testing::ValuesIn(InsertCases()), InsertCaseName);

// ------------------------------------- out of an edit its post takes away

class FilteredEditLeftTest : public GridMoveTest, public ::testing::WithParamInterface<TWay> {};

// The data set shows the salaries over 500; a salary of 1 typed over the
// sixth record's, in the middle of the window, takes the record away with
// its post, and the records after it a place up (their bookmarks' record
// numbers change). Each way off it makes current the record the user chose
// as the rows stood (the edited row a record among them), which takes the
// text typed next; a move inside the window keeps the window's rows (its
// top row, the rows below the edited one a row up); the salary is stored.
TEST_P(FilteredEditLeftTest, TheRecordChosenAsTheRowsStoodTakesTheTextTypedNext) {
  const TWay& way = GetParam();
  Entities->SetFilter(u"Sal > 500");
  Entities->SetFiltered(true);
  Entities->First();
  Entities->MoveBy(7);
  Entities->MoveBy(-2);
  const int row = 2;
  ASSERT_EQ(Grid->currentIndex().row(), row);
  const int edited = 5;
  ASSERT_EQ(Cell(row, u"Empno").toInt(), kEmployees[edited].EmpNo);
  ClickCell(row, u"Sal");
  Type("1");
  ASSERT_EQ(Entities->State(), TDataSetState::dsEdit);
  const TStood stood = Stood(-1, row);
  const int empNo = stood.Records[static_cast<std::size_t>(Chosen(way, stood, edited, row))];

  Take(way, row);
  EXPECT_EQ(Entities->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Entities->FieldByName(u"Ename")->AsString().ToUtf8(), NameOf(empNo));
  EXPECT_EQ(Cell(Grid->currentIndex().row(), u"Ename").toStdString(), NameOf(empNo));
  // Every record in the row it stood in, those below the edited one a row
  // up, the next record read into the last row.
  if (LedRow(way, row) >= 0) ExpectRowsKept(stood, edited, 0, empNo);
  TypeOnAndPost(NameOf(empNo), way.Open);

  EXPECT_EQ(StoredSal(kEmployees[edited].EmpNo), "1");
  std::vector<std::string> expected;
  for (const TEmployee& e : kEmployees)
    expected.push_back(std::to_string(e.EmpNo) + ":" + (e.EmpNo == empNo ? "ZTYPED" : e.Name));
  EXPECT_EQ(Stored(), expected);
}

std::vector<TWay> EditWays() {
  std::vector<TWay> ways;
  for (const TWay& way : kWays)
    if (way.Pick != TPick::First && way.Pick != TPick::Last) ways.push_back(way);
  return ways;
}

INSTANTIATE_TEST_SUITE_P(Ways, FilteredEditLeftTest, ::testing::ValuesIn(EditWays()),
                         [](const ::testing::TestParamInfo<TWay>& Info) { return std::string(Info.param.Name); });

}  // namespace
