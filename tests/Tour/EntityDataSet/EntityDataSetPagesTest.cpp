// The entity data set pages and "Data Validation" as a user meets them, over
// a fresh copy of the default database. Each page's buttons are pressed in
// order and what the page shows is compared with its expected text
// (Expected/<unit>.txt): per press the errors that reached the display, the
// records of its data sets and the source piece shown. Further tests cover
// what the presses in order do not reach: a custom filter that does not
// compile, the three master/detail links alike and the detail following
// the master through the timer port, adding and clearing an expression
// twice, the two places that stop a too-long name, one error box for one bad
// value posted, the focus kept in an edit whose value is refused (and the
// grid's double-clicks, drags, header and wheel meanwhile), the
// navigator's move buttons at the first and last records, missing data, a
// grid cell typed into and left every way a user leaves it, one typed into
// while the window is resized, the cell editor opened on the employee
// chosen after a row above him went (a blank new row dropped, an edit
// posted out of the filter), the focus given back after the source view,
// Create, Drop, the provider box and the keyboard's presses posting first,
// and every button of a page with a data-aware grid (found by walking the
// page) pressed with a typed cell.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QHeaderView>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "Data.DB.h"
#include "DataSetFrame.h"
#include "DataValidationFrameE.h"
#include "DataValidationFrameG.h"
#include "DataValidationFrameM.h"
#include "EdtityDataSetMDFrame.h"
#include "EntitiesToDataSetFrame.h"
#include "EntityDataSetExpressionFrame.h"
#include "EntityDataSetFilterFrame.h"
#include "EntityToDataSetFrame.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.EntityDataSet.h"
#include "Gui.DBCtrls.h"
#include "Gui.ComCtrls.h"
#include "Gui.DBGrids.h"
#include "Gui.Forms.h"
#include "Gui.StdCtrls.h"
#include "Gui.Strings.h"
#include "GuiTestSupport.h"
#include "PagesTest.h"
#include "QtTimerPort.h"
#include "Sys.Timer.h"

namespace {

using namespace PagesTest;

constexpr const char16_t* EntityDataSets = u"Working with EntityDataSet";

const std::vector<TPage>& EntityDataSetPages() {
  static const std::vector<TPage> pages = {
      {"EntityToDataSetFrame", u"Single Entity to DataSet", u"Single Entity to DataSet", EntityDataSets,
       Demo::TEntityToDataSetFrame::StaticMeta(), "EntityDataSet"},
      {"EntitiesToDataSetFrame", u"Entity Collection to DataSet", u"Entity Collection to DataSet", EntityDataSets,
       Demo::TEntitiesToDataSetFrame::StaticMeta(), "EntityDataSet"},
      {"EntityDataSetFilterFrame", u"Apply Filter to EntityDatSet", u"Apply Filter to EntityDatSet", EntityDataSets,
       Demo::TEntityDataSetFilterFrame::StaticMeta(), "EntityDataSet"},
      {"EdtityDataSetMDFrame", u"Master-Detail in EntityDataSet", u"Master-Detail in EntityDataSet", EntityDataSets,
       Demo::TEdtityDataSetMDFrame::StaticMeta(), "EntityDataSet"},
      {"EntityDataSetExpressionFrame", u"Expressions in EntityDataSet", u"Expressions in EntityDataSet",
       EntityDataSets, Demo::TEntityDataSetExpressionFrame::StaticMeta(), "EntityDataSet"},
      {"DataValidationFrameM", u"Data Validation", u"Data Validation", CodeMapped,
       Demo::TDataValidationFrameM::StaticMeta()},
      {"DataValidationFrameG", u"Data Validation", u"Data Validation as Generic", Generics,
       Demo::TDataValidationFrameG::StaticMeta()},
      {"DataValidationFrameE", u"Data Validation", u"Data Validation", AttributeEntities,
       Demo::TDataValidationFrameE::StaticMeta()},
  };
  return pages;
}

using TourApp::Records;

class EntityDataSetPagesTest : public TPagesTest {
 protected:
  const std::vector<TPage>& Pages() const override { return EntityDataSetPages(); }
};

class EveryEntityDataSetPageTest : public EntityDataSetPagesTest,
                                   public ::testing::WithParamInterface<const char*> {};

// ------------------------------------------------------------- the pages

TEST_P(EveryEntityDataSetPageTest, ShowsWhatItsButtonsDoAndTheirSource) {
  const char* unit = GetParam();
  Demo::TDataContextFrame* page = Open(unit);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->ClassType()->UnitName().ToUtf8(), unit);
  EXPECT_EQ(page->UnitFolder().ToUtf8(), PageOf(unit).Folder);

  ExpectPageText(unit, TourApp::PressAllDataSet(page, Errors));
  ExpectScreenshot(unit);
}

std::vector<const char*> Units() {
  std::vector<const char*> units;
  for (const TPage& page : EntityDataSetPages()) units.push_back(page.Unit);
  return units;
}

INSTANTIATE_TEST_SUITE_P(Pages, EveryEntityDataSetPageTest, ::testing::ValuesIn(Units()),
                         [](const ::testing::TestParamInfo<const char*>& Info) { return std::string(Info.param); });

// ---------------------------------------------------------- edge cases

TEST_F(EntityDataSetPagesTest, ACustomFilterThatDoesNotCompileShowsItsErrorAndLeavesTheRecords) {
  auto* page = Open<Demo::TEntityDataSetFilterFrame>("EntityDataSetFilterFrame");
  ASSERT_NE(page, nullptr);
  Press(page->Form.btApplySimpleFilter);
  const TLines james = Records(page->EntityDataSet1);
  ASSERT_EQ(james.size(), 2u);
  const TLines source = LinesOf(page->Form.mmSource->Lines());
  // No employee has a member Salary.
  page->Form.edCustomFilter->setText("Salary > 1000");
  const std::vector<std::string> errors = Press(page->Form.btApplyCustomFilter);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Salary"), std::string::npos) << errors[0];
  EXPECT_EQ(Records(page->EntityDataSet1), james);
  EXPECT_EQ(LinesOf(page->Form.mmSource->Lines()), source);

  page->Form.edCustomFilter->setText("Job = 'CLERK'");
  EXPECT_EQ(Press(page->Form.btApplyCustomFilter), std::vector<std::string>{});
  EXPECT_EQ(Records(page->EntityDataSet1).size(), 6u);  // the header and five clerks
}

TEST_F(EntityDataSetPagesTest, TheThreeMasterDetailLinksShowTheSameEmployeesAndFollowTheMaster) {
  auto* page = Open<Demo::TEdtityDataSetMDFrame>("EdtityDataSetMDFrame");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Form.grdMaster->width(), 300);
  std::vector<TLines> details;
  for (QAbstractButton* button : {static_cast<QAbstractButton*>(page->Form.btMDbyFields),
                                  static_cast<QAbstractButton*>(page->Form.btMDbyExpression),
                                  static_cast<QAbstractButton*>(page->Form.btMDbyReference)}) {
    SCOPED_TRACE(button->objectName().toStdString());
    EXPECT_EQ(Press(button), std::vector<std::string>{});
    std::vector<TLines> shown;
    // The first department, then the second.
    for (int move = 0; move < 2; ++move) {
      if (move) page->MasterDataSet->Next();
      QCoreApplication::processEvents();
      shown.push_back(Records(page->DetailDataSet));
    }
    EXPECT_NE(shown[0], shown[1]);
    if (details.empty()) details = shown;
    EXPECT_EQ(shown, details);
  }
}

// Department 20 deleted with the navigator (OK to "Delete record?"), on the
// single entity page and as the master of the master/detail page: the
// database refuses (its employees), one error box says so, and the
// department stays as stored: shown, editable, refused the same way again,
// and shown when the page is set up anew.
TEST_F(EntityDataSetPagesTest, ADeleteTheDatabaseRefusesLeavesTheDepartmentShownAndEditable) {
  const struct {
    const char* Unit;
    const char* Button;
    const char* DataSet;  // the data set the navigator moves
  } pages[] = {
      {"EntityToDataSetFrame", "btEntityToDataSet", "EntityDataSet1"},
      {"EdtityDataSetMDFrame", "btMDbyFields", "MasterDataSet"},
  };
  const Sys::String loc = u"select LOC from DEPT where DEPTNO = 20";
  for (const auto& p : pages) {
    SCOPED_TRACE(p.Unit);
    Demo::TDataContextFrame* page = Open(p.Unit);
    ASSERT_NE(page, nullptr);
    auto* button = Child<QAbstractButton>(page, p.Button);
    auto* navigator = Child<Gui::TDBNavigator>(page, "DBNavigator1");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(navigator, nullptr);
    EXPECT_EQ(Press(button), std::vector<std::string>{});
    Data::TDataSet* dataSet = navigator->DataSource()->DataSet();
    ASSERT_TRUE(dataSet->Locate(u"DeptNo", Sys::Variant(20), {}));
    const auto deleteRefused = [&] {
      const TLines shown = Records(dataSet);
      Errors.clear();
      QString asked;
      GuiTest::CloseNextDialog(&asked, "OK");
      QTest::mouseClick(navigator->Buttons(Gui::TNavigateBtn::nbDelete), Qt::LeftButton);
      QCoreApplication::processEvents();
      EXPECT_EQ(asked, QStringLiteral("Delete record?"));
      ASSERT_EQ(Errors.size(), 1u);
      EXPECT_NE(Errors[0].find("FOREIGN KEY constraint failed"), std::string::npos) << Errors[0];
      Errors.clear();
      EXPECT_EQ(dataSet->State(), Data::TDataSetState::dsBrowse);
      EXPECT_EQ(dataSet->FieldByName(u"DeptNo")->AsInteger(), 20);
      EXPECT_EQ(Records(dataSet), shown);
      EXPECT_EQ(Column(u"select DNAME from DEPT where DEPTNO = 20"), std::vector<std::string>{"RESEARCH"});
    };
    deleteRefused();
    dataSet->Edit();
    dataSet->FieldByName(u"Loc")->SetAsString(u"AUSTIN");
    dataSet->Post();
    EXPECT_EQ(Column(loc), std::vector<std::string>{"AUSTIN"});
    deleteRefused();
    // Set up anew, the page shows the department again.
    EXPECT_EQ(Press(button), std::vector<std::string>{});
    EXPECT_TRUE(dataSet->Locate(u"DeptNo", Sys::Variant(20), {}));
    EXPECT_EQ(dataSet->FieldByName(u"Loc")->AsString(), u"AUSTIN");
  }
}

TEST_F(EntityDataSetPagesTest, QtTimerPortsCallTheirHandlerOnTheEventLoopUntilStopped) {
  const Sys::TTimerFactory previous = Demo::InstallQtTimerPort();
  int calls = 0;
  std::unique_ptr<Sys::TTimerPort> timer = Sys::MakeTimer([&] {
    if (++calls == 2) throw Sys::Exception(u"second call");
  });
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->Start(5));
  EXPECT_EQ(calls, 0);
  // Waits for the calls rather than for a fixed time: on a busy machine the
  // process may get no turn for longer than many intervals.
  EXPECT_TRUE(QTest::qWaitFor([&] { return calls > 2; }, 5000));
  timer->Stop();
  const int called = calls;
  // The error of a call goes to the application's display; the calls go on.
  EXPECT_GT(called, 2);
  EXPECT_EQ(Errors, std::vector<std::string>{"second call"});
  QTest::qWait(30);
  EXPECT_EQ(calls, called);
  Sys::SetTimerFactory(previous);
}

TEST_F(EntityDataSetPagesTest, ADelayedDetailRefreshRunsOnTheTimerPort) {
  const Sys::TTimerFactory previous = Demo::InstallQtTimerPort();
  auto* page = Open<Demo::TEdtityDataSetMDFrame>("EdtityDataSetMDFrame");
  ASSERT_NE(page, nullptr);
  Press(page->Form.btMDbyFields);
  page->DetailDataSet->SetDetailDelay(20);
  page->MasterDataSet->Next();
  // The detail shows department 20's employees at once; the refresh that
  // goes back to its first record waits for the timer.
  page->DetailDataSet->Next();
  EXPECT_EQ(page->DetailDataSet->RecNo(), 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return page->DetailDataSet->RecNo() == 1; }, 5000));
  EXPECT_EQ(page->DetailDataSet->FieldByName(u"Deptno")->AsString(), u"20");
  EXPECT_EQ(Errors, std::vector<std::string>{});
  Open("DataValidationFrameM");
  Sys::SetTimerFactory(previous);
}

TEST_F(EntityDataSetPagesTest, AddingAnExpressionTwiceGivesOneFieldAndClearingRemovesIt) {
  auto* page = Open<Demo::TEntityDataSetExpressionFrame>("EntityDataSetExpressionFrame");
  ASSERT_NE(page, nullptr);
  const int attributes = page->EntityDataSet1->FieldCount();
  for (int press = 0; press < 2; ++press) EXPECT_EQ(Press(page->Form.btAddMathExpression), std::vector<std::string>{});
  EXPECT_EQ(page->EntityDataSet1->FieldCount(), attributes + 1);
  ASSERT_NE(page->EntityDataSet1->FindField(u"MathExpr"), nullptr);
  EXPECT_EQ(page->Form.edExpr1->DataField(), u"MathExpr");
  // The first employee, HARPER, earns 5000.
  EXPECT_EQ(page->Form.edExpr1->text().toStdString(), "5321");
  for (int press = 0; press < 2; ++press) EXPECT_EQ(Press(page->Form.btClearMathExpression), std::vector<std::string>{});
  EXPECT_EQ(page->EntityDataSet1->FieldCount(), attributes);
  EXPECT_EQ(page->EntityDataSet1->FindField(u"MathExpr"), nullptr);
  EXPECT_EQ(page->Form.edExpr1->DataField(), u"");
}

TEST_F(EntityDataSetPagesTest, ATooLongNameIsRefusedOnAssignmentAndCutByTheDataAwareEdit) {
  for (const char* unit : {"DataValidationFrameM", "DataValidationFrameG", "DataValidationFrameE"}) {
    SCOPED_TRACE(unit);
    auto* page = Open<Demo::TDataValidationFrame>(unit);
    ASSERT_NE(page, nullptr);
    const TLines before = Records(page->EntityDataSet1);
    const std::vector<std::string> errors = Press(page->Form.btSetLongString);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].ends_with("Value is too long")) << errors[0];
    EXPECT_EQ(Column(u"select ENAME from EMP where EMPNO = 7101"), std::vector<std::string>{"HARPER"});
    EXPECT_EQ(Records(page->EntityDataSet1), before);

    page->Form.edEName->setText("TenLetters");
    EXPECT_EQ(Press(page->Form.btSetLongString), std::vector<std::string>{});
    EXPECT_EQ(Column(u"select ENAME from EMP where EMPNO = 7101"), std::vector<std::string>{"TenLetters"});
    Execute(u"update EMP set ENAME = 'HARPER' where EMPNO = 7101");

    // The data-aware edit takes the field's size of what is typed.
    page->Form.dbEName->setFocus();
    page->Form.dbEName->selectAll();
    QTest::keyClicks(page->Form.dbEName, "FifteenLetters!");
    EXPECT_EQ(page->Form.dbEName->text().toStdString(), "FifteenLet");
    page->EntityDataSet1->Cancel();
  }
}

using GuiTest::TBoxCloser;

std::string NameOf(const QWidget* Widget) { return Widget ? Widget->objectName().toStdString() : "(none)"; }

// Keys as a user's keyboard sends them: to the window that has the focus,
// which hands them to its focused control.
void Type(const char* Keys) { QTest::keyClicks(static_cast<QWidget*>(nullptr), QString::fromLatin1(Keys)); }
using GuiTest::PressKey;

TEST_F(EntityDataSetPagesTest, OneBadValuePostedGivesOneErrorBox) {
  auto* page = Open<Demo::TEntitiesToDataSetFrame>("EntitiesToDataSetFrame");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Press(page->Form.btLinqCollectionToDataSet), std::vector<std::string>{});
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
  Gui::TDBEdit* empNo = page->Form.edEmpNo;
  empNo->setFocus();
  empNo->selectAll();
  QTest::keyClicks(empNo, "abc");
  ASSERT_EQ(page->EntityDataSet1->State(), Data::TDataSetState::dsEdit);
  const std::vector<std::string> boxes = BoxesShownBy([page] {
    QTest::mouseClick(page->Form.DBNavigator1->Buttons(Gui::TNavigateBtn::nbPost), Qt::LeftButton);
  });
  EXPECT_EQ(boxes, std::vector<std::string>{"'abc' is not a valid integer value for field 'Empno'"});
  EXPECT_EQ(empNo->text().toStdString(), "abc");  // nothing lost
  page->EntityDataSet1->Cancel();
  ExpectScreenshot("EntitiesToDataSetFrame");
}

// A value the field refuses keeps the focus in its edit, on a collection and
// on a single entity alike: Tab gives one error box, and after its OK the
// keys go on into the refused value, selected to be typed over; a click into
// the grid gives one box more and moves nothing.
TEST_F(EntityDataSetPagesTest, ARefusedValueKeepsTheFocusInItsEditAfterItsOneErrorBox) {
  struct TCase {
    const char* Unit;
    const char* Button;
    const char* Edit;
    const char* NextEdit;
    const char16_t* Field;
    const char* Error;
  };
  const TCase cases[] = {
      {"EntitiesToDataSetFrame", "btLinqCollectionToDataSet", "edEmpNo", "edDeptNo", u"EmpNo",
       "'zz' is not a valid integer value for field 'Empno'"},
      {"EntityToDataSetFrame", "btEntityToDataSet", "edDeptNo", "edDName", u"DeptNo",
       "'zz' is not a valid integer value for field 'Deptno'"},
  };
  // The application's own display, as a user meets it.
  const Sys::TApplicationExceptionHandler recording = Sys::SetApplicationExceptionHandler(
      [](Sys::TObject*, const std::exception& E) { Gui::ShowException(E); });
  const auto check = [&](const TCase& c) {
    Demo::TDataContextFrame* page = Open(c.Unit);
    ASSERT_NE(page, nullptr);
    Child<QAbstractButton>(page, c.Button)->click();
    QCoreApplication::processEvents();
    auto* edit = Child<Gui::TDBEdit>(page, c.Edit);
    auto* nextEdit = Child<Gui::TDBEdit>(page, c.NextEdit);
    ASSERT_TRUE(edit && nextEdit);
    Data::TDataSet* dataSet = edit->DataSource()->DataSet();
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
    const std::string nextText = nextEdit->text().toStdString();

    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_EQ(NameOf(QApplication::focusWidget()), c.Edit);
    PressKey(Qt::Key_A, Qt::ControlModifier);
    Type("zz");
    ASSERT_EQ(dataSet->State(), Data::TDataSetState::dsEdit);
    {
      // Also while the window takes the focus back: no second box.
      TBoxCloser closer;
      PressKey(Qt::Key_Tab);
      QCoreApplication::processEvents();
      // The window gets the focus back from the closed box (a desktop's
      // window manager does that; the offscreen platform leaves it to us)
      // and hands it to its focused control.
      EXPECT_EQ(NameOf(Form->focusWidget()), c.Edit);
      Form->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
      ASSERT_EQ(NameOf(QApplication::focusWidget()), c.Edit);
      QCoreApplication::processEvents();
      EXPECT_EQ(closer.Texts, std::vector<std::string>{c.Error});
      EXPECT_EQ(closer.Titles, std::vector<std::string>{"Error"});
    }
    // A click into the grid is one more try to leave: one more box, and the
    // grid, which did not get the focus, leaves the record where it is.
    {
      TBoxCloser closer;
      auto* grid = Child<Gui::TDBGrid>(page, "grdResult");
      const int recNo = dataSet->RecNo();
      const int row = std::min(2, grid->model()->rowCount() - 1);
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(row, 1)).center());
      QCoreApplication::processEvents();
      Form->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
      ASSERT_EQ(NameOf(QApplication::focusWidget()), c.Edit);
      EXPECT_EQ(closer.Texts, std::vector<std::string>{c.Error});
      EXPECT_EQ(dataSet->RecNo(), recNo);
    }
    Type("77");
    EXPECT_EQ(edit->text().toStdString(), "77");
    EXPECT_EQ(nextEdit->text().toStdString(), nextText);
    // A value the field takes lets the focus go on.
    {
      TBoxCloser closer;
      PressKey(Qt::Key_Tab);
      QCoreApplication::processEvents();
      EXPECT_EQ(closer.Texts, std::vector<std::string>{});
    }
    EXPECT_EQ(NameOf(QApplication::focusWidget()), c.NextEdit);
    EXPECT_EQ(dataSet->FieldByName(c.Field)->AsInteger(), 77);
    dataSet->Cancel();
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Unit);
    check(c);
  }
  Sys::SetApplicationExceptionHandler(recording);
}

// First and Prior are off at the first record, Next and Last at the last,
// whatever brought the data set there: opening, moving, the Cancel of an
// edit, a field expression added (the data set reopens and goes back to its
// record). Shown as "FPNL", a dash for a button that is off.
std::string MoveButtons(const Gui::TDBNavigator* Navigator) {
  std::string shown;
  const std::pair<Gui::TNavigateBtn, char> buttons[] = {{Gui::TNavigateBtn::nbFirst, 'F'},
                                                        {Gui::TNavigateBtn::nbPrior, 'P'},
                                                        {Gui::TNavigateBtn::nbNext, 'N'},
                                                        {Gui::TNavigateBtn::nbLast, 'L'}};
  for (const auto& [button, letter] : buttons) shown += Navigator->Buttons(button)->isEnabled() ? letter : '-';
  return shown;
}

TEST_F(EntityDataSetPagesTest, TheNavigatorsMoveButtonsFollowTheCurrentRecord) {
  // A user's edit through the page: a key in the edit, then the
  // navigator's Cancel.
  const auto editAndCancel = [this](Gui::TDBEdit* Edit, Gui::TDBNavigator* Navigator) {
    QTest::mouseClick(Edit, Qt::LeftButton);
    Type("x");
    ASSERT_EQ(Edit->DataSource()->State(), Data::TDataSetState::dsEdit);
    QTest::mouseClick(Navigator->Buttons(Gui::TNavigateBtn::nbCancel), Qt::LeftButton);
    ASSERT_EQ(Edit->DataSource()->State(), Data::TDataSetState::dsBrowse);
    EXPECT_EQ(Errors, std::vector<std::string>{});
  };
  const auto click = [](Gui::TDBNavigator* Navigator, Gui::TNavigateBtn Button) {
    QTest::mouseClick(Navigator->Buttons(Button), Qt::LeftButton);
  };
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
  {
    SCOPED_TRACE("a single entity");
    auto* page = Open<Demo::TEntityToDataSetFrame>("EntityToDataSetFrame");
    ASSERT_NE(page, nullptr);
    Gui::TDBNavigator* navigator = page->Form.DBNavigator1;
    Press(page->Form.btEntityToDataSet);
    EXPECT_EQ(MoveButtons(navigator), "----");
    editAndCancel(page->Form.edDName, navigator);
    EXPECT_EQ(MoveButtons(navigator), "----");
    page->EntityDataSet1->AddFieldExpression(Sys::String(u"Shown"), Sys::String(u"DName + '!'"), false);
    EXPECT_EQ(MoveButtons(navigator), "----");
  }
  {
    SCOPED_TRACE("a collection");
    auto* page = Open<Demo::TEntitiesToDataSetFrame>("EntitiesToDataSetFrame");
    ASSERT_NE(page, nullptr);
    Gui::TDBNavigator* navigator = page->Form.DBNavigator1;
    Press(page->Form.btLinqCollectionToDataSet);
    EXPECT_EQ(MoveButtons(navigator), "--NL");
    editAndCancel(page->Form.edEName, navigator);
    EXPECT_EQ(MoveButtons(navigator), "--NL");
    click(navigator, Gui::TNavigateBtn::nbNext);
    EXPECT_EQ(MoveButtons(navigator), "FPNL");
    while (page->EntityDataSet1->RecNo() < page->EntityDataSet1->RecordCount() - 1)
      click(navigator, Gui::TNavigateBtn::nbNext);
    click(navigator, Gui::TNavigateBtn::nbNext);  // onto the last record
    EXPECT_EQ(MoveButtons(navigator), "FP--");
    editAndCancel(page->Form.edEName, navigator);
    EXPECT_EQ(MoveButtons(navigator), "FP--");
    click(navigator, Gui::TNavigateBtn::nbPrior);
    click(navigator, Gui::TNavigateBtn::nbPrior);
    click(navigator, Gui::TNavigateBtn::nbFirst);
    EXPECT_EQ(MoveButtons(navigator), "--NL");
  }
  {
    SCOPED_TRACE("field expressions on a collection");
    auto* page = Open<Demo::TEntityDataSetExpressionFrame>("EntityDataSetExpressionFrame");
    ASSERT_NE(page, nullptr);
    Gui::TDBNavigator* navigator = page->Form.DBNavigator1;
    EXPECT_EQ(MoveButtons(navigator), "--NL");
    EXPECT_EQ(Press(page->Form.btAddMathExpression), std::vector<std::string>{});
    EXPECT_EQ(MoveButtons(navigator), "--NL");
    click(navigator, Gui::TNavigateBtn::nbLast);
    EXPECT_EQ(MoveButtons(navigator), "FP--");
    EXPECT_EQ(Press(page->Form.btAddStrExpression), std::vector<std::string>{});
    EXPECT_EQ(MoveButtons(navigator), "FP--");
    editAndCancel(page->Form.edEName, navigator);
    EXPECT_EQ(MoveButtons(navigator), "FP--");
  }
  {
    SCOPED_TRACE("a filtered collection");
    auto* page = Open<Demo::TEntityDataSetFilterFrame>("EntityDataSetFilterFrame");
    ASSERT_NE(page, nullptr);
    Gui::TDBNavigator* navigator = page->Form.DBNavigator1;
    click(navigator, Gui::TNavigateBtn::nbNext);
    EXPECT_EQ(Press(page->Form.btApplyCalculatedFilter), std::vector<std::string>{});
    EXPECT_EQ(MoveButtons(navigator), "--NL");
    click(navigator, Gui::TNavigateBtn::nbLast);
    EXPECT_EQ(MoveButtons(navigator), "FP--");
    click(navigator, Gui::TNavigateBtn::nbPrior);
    EXPECT_EQ(MoveButtons(navigator), "FPNL");
    EXPECT_EQ(Press(page->Form.btApplySimpleFilter), std::vector<std::string>{});  // JAMES alone
    EXPECT_EQ(MoveButtons(navigator), "----");
  }
}

TEST_F(EntityDataSetPagesTest, WithoutEmployeesOrDepartmentTwentyThePagesSayWhatIsMissing) {
  Execute(u"delete from EMP");
  for (const char* unit : {"DataValidationFrameM", "DataValidationFrameG", "DataValidationFrameE"}) {
    SCOPED_TRACE(unit);
    auto* page = Open<Demo::TDataValidationFrame>(unit);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Press(page->Form.btSetLongString),
              std::vector<std::string>{"There is no current employee to change"});
  }
  Execute(u"delete from DEPT where DEPTNO = 20");
  auto* page = Open<Demo::TEntityToDataSetFrame>("EntityToDataSetFrame");
  ASSERT_NE(page, nullptr);
  const std::vector<std::string> errors = Press(page->Form.btEntityToDataSet);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].ends_with("None of source collection, source entity or source object is specified"))
      << errors[0];
  EXPECT_FALSE(page->EntityDataSet1->Active());
}

// ------------------------------------------------ a grid cell typed into

// A page with a grid of employees: its unit, the button that fills it (none:
// it is filled when it opens), its grid, a data-aware edit beside it and the
// employee whose name is typed over.
struct TGridPage {
  const char* Unit;
  const char* Button;
  const char* Grid;
  const char* Edit;
  const char16_t* Employee;
};

const TGridPage kGridPages[] = {
    {"EntitiesToDataSetFrame", "btCollectionToDataSet", "grdResult", "edEName", u"FISHER"},
    {"DataValidationFrameG", nullptr, "DBGrid1", "dbEName", u"OWEN"},
};

using GuiTest::TEnd;

class TypedGridCellTest : public EntityDataSetPagesTest {
 public:
  void SetUp() override {
    EntityDataSetPagesTest::SetUp();
    Warnings = std::make_unique<GuiTest::TQtWarnings>();
  }
  void TearDown() override {
    EXPECT_EQ(Warnings->Messages(), std::vector<std::string>{});
    Warnings.reset();
    EntityDataSetPagesTest::TearDown();
  }

  // Opens the page of Unit and fills it with Button (none: it is filled
  // when it opens), Grid, Navigator and DataSet set: those of the grid of
  // that name; the page, nil when it could not.
  Demo::TDataContextFrame* OpenGrid(const char* Unit, const char* Button, const char* GridName) {
    Demo::TDataContextFrame* page = Open(Unit);
    if (!page) return nullptr;
    if (Button) {
      EXPECT_EQ(Press(Child<QAbstractButton>(page, Button)), std::vector<std::string>{});
    }
    Grid = Child<Gui::TDBGrid>(page, GridName);
    Navigator = Child<Gui::TDBNavigator>(page, "DBNavigator1");
    if (!Grid || !Navigator) return nullptr;
    DataSet = Grid->DataSource()->DataSet();
    return page;
  }
  // Opens the page, fills it and makes the employee the current record
  // (Grid, Edit, Navigator, DataSet and EmpNo set); false when it could
  // not.
  bool OpenOnEmployee(const TGridPage& Page) {
    Demo::TDataContextFrame* page = OpenGrid(Page.Unit, Page.Button, Page.Grid);
    if (!page) return false;
    Edit = Child<Gui::TDBEdit>(page, Page.Edit);
    if (!Edit) return false;
    if (!DataSet->Locate(u"EName", Sys::Variant(Sys::String(Page.Employee)), {})) return false;
    EmpNo = DataSet->FieldByName(u"EmpNo")->AsInteger();
    return true;
  }
  // Opens the page, fills it, clicks the employee's cell in the column of
  // Field and types Text into it; the cell's editor.
  QLineEdit* TypeIntoCell(const TGridPage& Page, const char16_t* Field, const char* Text) {
    if (!OpenOnEmployee(Page)) return nullptr;
    return TypeIntoGrid(Grid, Grid->currentIndex().row(), Field, Text);
  }
  // Opens the page on the employee, clicks the data-aware edit of that
  // name and types Text over what it shows; the edit.
  Gui::TDBEdit* TypeIntoEdit(const TGridPage& Page, const char* Name, const char* Text) {
    if (!OpenOnEmployee(Page)) return nullptr;
    auto* edit = Child<Gui::TDBEdit>(Form->Demos()->SelectedDemo()->Frame(), Name);
    if (!edit) return nullptr;
    Form->activateWindow();
    if (!QTest::qWaitForWindowActive(Form)) return nullptr;
    QTest::mouseClick(edit, Qt::LeftButton);
    PressKey(Qt::Key_A, Qt::ControlModifier);
    Type(Text);
    return edit;
  }
  // The grid's column that shows Field; the column count when none does.
  static int ColumnOf(const Gui::TDBGrid* Grid, const Sys::String& Field) {
    int column = 0;
    const QString header = Gui::ToQString(Grid->DataSource()->DataSet()->FieldByName(Field)->DisplayName());
    while (column < Grid->model()->columnCount() &&
           Grid->model()->headerData(column, Qt::Horizontal).toString() != header)
      ++column;
    return column;
  }
  // The grid's row that shows the employee of that name; -1 when none.
  int RowOf(const char16_t* Name) const {
    const int column = ColumnOf(Grid, u"EName");
    for (int row = 0; row < Grid->model()->rowCount(); ++row)
      if (Grid->model()->index(row, column).data().toString() == QString::fromUtf16(Name)) return row;
    return -1;
  }
  // A user's click on the grid's cell of Field in Row, then Text typed; the
  // cell's editor.
  QLineEdit* TypeIntoGrid(Gui::TDBGrid* Grid, int Row, const Sys::String& Field, const char* Text) {
    Form->activateWindow();
    if (!QTest::qWaitForWindowActive(Form)) return nullptr;
    GuiTest::ClickCell(Grid, Row, ColumnOf(Grid, Field));
    Type(Text);
    return GuiTest::CellEditor(Grid);
  }
  // The employee's name in the database; none without his row.
  std::vector<std::string> StoredName() const {
    return Column(u"select ENAME from EMP where EMPNO = " + Sys::IntToStr(EmpNo));
  }

  void Click(Gui::TNavigateBtn Button) { QTest::mouseClick(Navigator->Buttons(Button), Qt::LeftButton); }
  void ClickEdit() { QTest::mouseClick(Edit, Qt::LeftButton); }
  void CloseWindow() { Form->close(); }
  void ClickAnotherRow() {
    const int row = Grid->currentIndex().row();
    GuiTest::ClickCell(Grid, row > 0 ? row - 1 : row + 1, Grid->currentIndex().column());
  }
  void Delete() {
    QString asked;
    GuiTest::CloseNextDialog(&asked, "OK");
    Click(Gui::TNavigateBtn::nbDelete);
    EXPECT_EQ(asked, QStringLiteral("Delete record?"));
  }
  // A user's click on another page's node of the tree. Refused tells that
  // the click's press will meet an error box: the release then goes to the
  // box, not to the tree.
  void ClickTreeNode(bool Refused) {
    auto* tree = Control<Gui::TTreeView>("TreeView");
    Gui::TTreeNode* node = TreeNode(u"Single Entity to DataSet");
    ASSERT_NE(node, nullptr);
    tree->scrollToItem(node);
    const QPoint at = tree->visualItemRect(node).center();
    if (Refused)
      QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, at);
    else
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
  }

  std::unique_ptr<GuiTest::TQtWarnings> Warnings;
  Gui::TDBGrid* Grid = nullptr;
  Gui::TDBEdit* Edit = nullptr;
  Gui::TDBNavigator* Navigator = nullptr;
  Data::TDataSet* DataSet = nullptr;
  int EmpNo = 0;
};

// The steps take whether the text will be refused.
using TWay = GuiTest::TWayOff<TypedGridCellTest&, bool>;

using Gui::TNavigateBtn;
const TWay kWays[] = {
    {"Up", [](TypedGridCellTest&, bool) { PressKey(Qt::Key_Up); }, TEnd::Posted},
    {"Down", [](TypedGridCellTest&, bool) { PressKey(Qt::Key_Down); }, TEnd::Posted},
    {"PageUp", [](TypedGridCellTest&, bool) { PressKey(Qt::Key_PageUp); }, TEnd::Posted},
    {"PageDown", [](TypedGridCellTest&, bool) { PressKey(Qt::Key_PageDown); }, TEnd::Posted},
    {"CtrlHome", [](TypedGridCellTest&, bool) { PressKey(Qt::Key_Home, Qt::ControlModifier); }, TEnd::Posted},
    {"CtrlEnd", [](TypedGridCellTest&, bool) { PressKey(Qt::Key_End, Qt::ControlModifier); }, TEnd::Posted},
    {"Wheel", [](TypedGridCellTest& T, bool) { GuiTest::TurnWheel(T.Grid->viewport(), 1); }, TEnd::Posted},
    {"ClickOnAnotherRow", [](TypedGridCellTest& T, bool) { T.ClickAnotherRow(); }, TEnd::Posted},
    {"First", [](TypedGridCellTest& T, bool) { T.Click(TNavigateBtn::nbFirst); }, TEnd::Posted},
    {"Prior", [](TypedGridCellTest& T, bool) { T.Click(TNavigateBtn::nbPrior); }, TEnd::Posted},
    {"Next", [](TypedGridCellTest& T, bool) { T.Click(TNavigateBtn::nbNext); }, TEnd::Posted},
    {"Last", [](TypedGridCellTest& T, bool) { T.Click(TNavigateBtn::nbLast); }, TEnd::Posted},
    {"Insert", [](TypedGridCellTest& T, bool) { T.Click(TNavigateBtn::nbInsert); }, TEnd::Posted},
    {"Post", [](TypedGridCellTest& T, bool) { T.Click(TNavigateBtn::nbPost); }, TEnd::Posted},
    {"Refresh", [](TypedGridCellTest& T, bool) { T.Click(TNavigateBtn::nbRefresh); }, TEnd::Posted},
    {"AnotherPageFromTheTree", [](TypedGridCellTest& T, bool Refused) { T.ClickTreeNode(Refused); }, TEnd::Posted},
    {"WindowClosing", [](TypedGridCellTest& T, bool) { T.CloseWindow(); }, TEnd::Posted},
    {"FocusToAnotherControl", [](TypedGridCellTest& T, bool) { T.ClickEdit(); }, TEnd::Kept},
    {"Tab", [](TypedGridCellTest&, bool) { PressKey(Qt::Key_Tab); }, TEnd::Kept},
    {"Return", [](TypedGridCellTest&, bool) { PressKey(Qt::Key_Return); }, TEnd::Kept},
    {"Cancel", [](TypedGridCellTest& T, bool) { T.Click(TNavigateBtn::nbCancel); }, TEnd::Dropped},
    {"Escape", [](TypedGridCellTest&, bool) { PressKey(Qt::Key_Escape); }, TEnd::Dropped},
    {"Delete", [](TypedGridCellTest& T, bool) { T.Delete(); }, TEnd::Deleted},
};

void PrintTo(const TGridPage& Page, std::ostream* Out) { *Out << Page.Unit; }

class TypedGridCellLeftTest : public TypedGridCellTest,
                              public ::testing::WithParamInterface<std::tuple<TGridPage, TWay>> {};
class RefusedGridCellTextTest : public TypedGridCellLeftTest {};

// The first key starts the edit (the navigator's Post and Cancel light up);
// every way off the record writes the typed text first, and the database
// then holds it, unless the way drops it or deletes the record.
TEST_P(TypedGridCellLeftTest, StoresTheTypedTextUnlessDroppedOrDeleted) {
  const auto& [page, way] = GetParam();
  ASSERT_NE(TypeIntoCell(page, u"EName", "TYPED"), nullptr);
  ASSERT_EQ(DataSet->State(), Data::TDataSetState::dsEdit);
  EXPECT_TRUE(Navigator->Buttons(TNavigateBtn::nbPost)->isEnabled());
  EXPECT_TRUE(Navigator->Buttons(TNavigateBtn::nbCancel)->isEnabled());
  const std::string before = StoredName().at(0);
  way.Leave(*this, false);
  QCoreApplication::processEvents();
  EXPECT_EQ(Errors, std::vector<std::string>{});
  if (!Form->isVisible()) {
    // The window closed with its connection: a new start reads the database.
    Stop();
    Start();
    Control<QToolButton>("sbConnect")->click();
  }
  switch (way.End) {
    case TEnd::Kept:
      ASSERT_EQ(DataSet->State(), Data::TDataSetState::dsEdit);
      EXPECT_EQ(DataSet->FieldByName(u"EName")->AsString(), u"TYPED");
      EXPECT_EQ(StoredName(), std::vector<std::string>{before});
      Click(TNavigateBtn::nbPost);
      EXPECT_EQ(StoredName(), std::vector<std::string>{"TYPED"});
      break;
    case TEnd::Posted: EXPECT_EQ(StoredName(), std::vector<std::string>{"TYPED"}); break;
    case TEnd::Dropped:
      // The cell shows the stored value again, without its editor.
      EXPECT_EQ(Grid->currentIndex().data().toString().toStdString(), before);
      EXPECT_EQ(QApplication::focusWidget(), Grid);
      EXPECT_EQ(StoredName(), std::vector<std::string>{before});
      break;
    case TEnd::Deleted: EXPECT_EQ(StoredName(), std::vector<std::string>{}); break;
  }
}

// A text the field refuses: one error box, and the editor stays open on the
// same record with its text selected; the way off is not taken (the page
// and the window stay too).
TEST_P(RefusedGridCellTextTest, KeepsTheEditorOnItsRecordAfterOneErrorBox) {
  const auto& [page, way] = GetParam();
  QLineEdit* editor = TypeIntoCell(page, u"EmpNo", "zz");
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(DataSet->State(), Data::TDataSetState::dsEdit);
  const int recNo = DataSet->RecNo();
  const int row = Grid->currentIndex().row();
  QWidget* shown = Form->Demos()->SelectedDemo()->Frame();
  const std::vector<std::string> boxes = BoxesShownBy([&] { way.Leave(*this, true); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].starts_with("'zz' is not a valid integer value for field")) << boxes[0];
  EXPECT_TRUE(Form->isVisible());
  EXPECT_EQ(Form->Demos()->SelectedDemo()->Frame(), shown);
  EXPECT_EQ(QApplication::focusWidget(), editor);
  EXPECT_EQ(editor->selectedText(), QStringLiteral("zz"));
  EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsEdit);
  EXPECT_EQ(DataSet->RecNo(), recNo);
  EXPECT_EQ(Grid->currentIndex().row(), row);
  PressKey(Qt::Key_Escape);
  EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsBrowse);
  EXPECT_EQ(DataSet->FieldByName(u"EmpNo")->AsInteger(), EmpNo);
}

// A data-aware edit beside the grid keeps a value its field refused:
// letters in the salary, or a number past the range of the employee
// number. Every press on the grid that could not take the focus from the
// edit gives that value's one error box and does nothing else: no cell
// editor opens, BAKER stays the current employee in his row, the focus and
// the text stay in the edit, which goes on editing; after Escape and
// Cancel every employee is as he was.
struct TKeptValue {
  const char* Name;
  const char* Edit;
  const char* Text;
  const char* Error;
};

const TKeptValue kKeptValues[] = {
    {"LettersInTheSalary", "edSalary", "abc", "'abc' is not a valid floating point value for field 'Sal'"},
    {"NumberPastTheRangeOfEmpNo", "edEmpNo", "9999999999",
     "9999999999 is not a valid value for field 'Empno'. The allowed range is -2147483648 to 2147483647."},
};

void PrintTo(const TKeptValue& Value, std::ostream* Out) { *Out << Value.Name; }

class RefusedValueBesideTheGridTest : public TypedGridCellTest {
 public:
  // "Entity Collection to DataSet" on department 20: a click on OWEN's
  // name, the last cell the grid takes a press on, then Down twice to
  // BAKER, and Kept's text typed over his value in its edit (Edit).
  void KeepRefused(const TKeptValue& Kept) {
    Demo::TDataContextFrame* page = OpenGrid("EntitiesToDataSetFrame", "btCollectionToDataSet", "grdResult");
    ASSERT_NE(page, nullptr);
    Edit = Child<Gui::TDBEdit>(page, Kept.Edit);
    ASSERT_NE(Edit, nullptr);
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
    GuiTest::ClickCell(Grid, RowOf(u"OWEN"), ColumnOf(Grid, u"EName"));
    PressKey(Qt::Key_Down);
    PressKey(Qt::Key_Down);
    ASSERT_EQ(DataSet->FieldByName(u"EName")->AsString(), u"BAKER");
    Before = Records(DataSet);
    Current = Grid->currentIndex().row();
    QTest::mouseClick(Edit, Qt::LeftButton);
    PressKey(Qt::Key_A, Qt::ControlModifier);
    Type(Kept.Text);
    ASSERT_EQ(DataSet->State(), Data::TDataSetState::dsEdit);
  }
  // Whether the grid shows a cell editor, with the focus or without.
  bool EditorShown() const {
    const QList<QLineEdit*> editors = Grid->viewport()->findChildren<QLineEdit*>();
    return std::any_of(editors.begin(), editors.end(), [](const QLineEdit* E) { return E->isVisible(); });
  }
  void ExpectNothingDone(const TKeptValue& Kept) {
    EXPECT_FALSE(EditorShown());
    EXPECT_EQ(NameOf(QApplication::focusWidget()), Kept.Edit);
    EXPECT_EQ(Edit->text().toStdString(), Kept.Text);
    EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsEdit);
    EXPECT_EQ(DataSet->FieldByName(u"EName")->AsString(), u"BAKER");
    EXPECT_EQ(Grid->currentIndex().row(), Current);
    PressKey(Qt::Key_Escape);
    Click(TNavigateBtn::nbCancel);
    EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsBrowse);
    EXPECT_EQ(Records(DataSet), Before);
    EXPECT_EQ(Errors, std::vector<std::string>{});
  }
  // The centre of the grid's cell of the employee's name.
  QPoint NameCentre(const char16_t* Employee) const {
    return GuiTest::CellCentre(Grid, RowOf(Employee), ColumnOf(Grid, u"EName"));
  }

  TLines Before;
  int Current = -1;
};

// A double-click (press, release, then the second press, which Qt hands
// over as a double-click) is two presses, each refused with its box,
// wherever they land: on OWEN's name, the cell the grid last took a press
// on (Qt's view would open its editor there, over OWEN, showing BAKER), on
// FISHER's, another employee's (Qt's view would press there once more, a
// third box), or on BAKER's, the current employee's.
struct TDoubleClicked {
  const char* Name;
  const char16_t* Employee;
};

const TDoubleClicked kDoubleClicked[] = {
    {"OnTheCellLastPressed", u"OWEN"},
    {"OnAnotherEmployee", u"FISHER"},
    {"OnTheCurrentEmployee", u"BAKER"},
};

void PrintTo(const TDoubleClicked& Clicked, std::ostream* Out) { *Out << Clicked.Name; }

class RefusedDoubleClickTest : public RefusedValueBesideTheGridTest,
                               public ::testing::WithParamInterface<std::tuple<TKeptValue, TDoubleClicked>> {};

TEST_P(RefusedDoubleClickTest, GivesABoxForEachPressAndDoesNothingElse) {
  const auto& [kept, clicked] = GetParam();
  KeepRefused(kept);
  if (HasFatalFailure()) return;
  ASSERT_GE(RowOf(clicked.Employee), 0);
  EXPECT_EQ(BoxesShownBy([&] { GuiTest::DoubleClick(Grid->viewport(), NameCentre(clicked.Employee)); }),
            (std::vector<std::string>{kept.Error, kept.Error}));
  ExpectNothingDone(kept);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedDoubleClickTest,
                         ::testing::Combine(::testing::ValuesIn(kKeptValues), ::testing::ValuesIn(kDoubleClicked)),
                         [](const ::testing::TestParamInfo<std::tuple<TKeptValue, TDoubleClicked>>& Info) {
                           return std::string(std::get<0>(Info.param).Name) + "_" + std::get<1>(Info.param).Name;
                         });

// A double-click whose first press is refused and whose second is taken
// (the box closed and the value corrected in between) is one press on
// OWEN: it posts BAKER's salary and makes OWEN current, and opens no
// editor. Qt's view, which saw no press since the one on OWEN before the
// edit, would take that one for this click's first and open its editor
// over OWEN, showing BAKER.
TEST_F(RefusedValueBesideTheGridTest, ADoubleClickWhoseSecondPressIsTakenIsOnePress) {
  KeepRefused(kKeptValues[0]);
  if (HasFatalFailure()) return;
  const Sys::TApplicationExceptionHandler recording = Sys::SetApplicationExceptionHandler(
      [](Sys::TObject*, const std::exception& E) { Gui::ShowException(E); });
  QString error;
  GuiTest::AnswerNextDialog([&](QMessageBox* Box) {
    error = Box->text();
    Box->button(QMessageBox::Ok)->click();
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
    Type("5");
  });
  GuiTest::DoubleClick(Grid->viewport(), NameCentre(u"OWEN"));
  Sys::SetApplicationExceptionHandler(recording);
  EXPECT_EQ(error.toStdString(), kKeptValues[0].Error);
  EXPECT_FALSE(EditorShown());
  EXPECT_EQ(NameOf(QApplication::focusWidget()), "grdResult");
  EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsBrowse);
  EXPECT_EQ(DataSet->FieldByName(u"EName")->AsString(), u"OWEN");
  EXPECT_EQ(Stored(u"select SAL from EMP where EMPNO = 7203"), std::vector<std::string>{"5"});
  EXPECT_EQ(Errors, std::vector<std::string>{});
}

// The rest of a refused click and the grid's other ways in: the press
// dragged onto FISHER's name and let go there, a click on the names'
// header (the grid, behind it, is what would take the focus), and the
// wheel, which takes no focus and moves the data set, so posting the value
// first. Each gives one box, the refusal's.
struct TWayIn {
  const char* Name;
  std::function<void(RefusedValueBesideTheGridTest&)> Go;
};

const TWayIn kWaysIn[] = {
    {"DragOntoAnotherEmployee",
     [](RefusedValueBesideTheGridTest& T) {
       QTest::mousePress(T.Grid->viewport(), Qt::LeftButton, {}, T.NameCentre(u"OWEN"));
       QTest::mouseMove(T.Grid->viewport(), T.NameCentre(u"FISHER"));
       QTest::mouseRelease(T.Grid->viewport(), Qt::LeftButton, {}, T.NameCentre(u"FISHER"));
     }},
    {"ClickOnAHeader",
     [](RefusedValueBesideTheGridTest& T) {
       QHeaderView* header = T.Grid->horizontalHeader();
       const int column = T.ColumnOf(T.Grid, u"EName");
       const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
       QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
     }},
    {"Wheel", [](RefusedValueBesideTheGridTest& T) { GuiTest::TurnWheel(T.Grid->viewport(), -1); }},
};

void PrintTo(const TWayIn& Way, std::ostream* Out) { *Out << Way.Name; }

class RefusedWayIntoTheGridTest : public RefusedValueBesideTheGridTest,
                                  public ::testing::WithParamInterface<TWayIn> {};

TEST_P(RefusedWayIntoTheGridTest, GivesOneBoxAndDoesNothingElse) {
  const TKeptValue& kept = kKeptValues[0];
  KeepRefused(kept);
  if (HasFatalFailure()) return;
  EXPECT_EQ(BoxesShownBy([&] { GetParam().Go(*this); }), std::vector<std::string>{kept.Error});
  ExpectNothingDone(kept);
}

INSTANTIATE_TEST_SUITE_P(Ways, RefusedWayIntoTheGridTest, ::testing::ValuesIn(kWaysIn),
                         [](const ::testing::TestParamInfo<TWayIn>& Info) { return std::string(Info.param.Name); });

// The window made smaller and then larger again while a cell holds typed
// text: the grid reads a new number of rows under its editor, which stays
// open on its record with the text, the data set still editing that record
// with nothing stored; the post then stores the text in that employee's
// row alone.
class ResizedGridCellTest : public TypedGridCellTest, public ::testing::WithParamInterface<TGridPage> {};

TEST_P(ResizedGridCellTest, KeepsTheTypedTextOnItsRecord) {
  const QPointer<QLineEdit> editor = TypeIntoCell(GetParam(), u"EName", "TYPED");
  ASSERT_NE(editor, nullptr);
  const std::vector<std::string> before = StoredName();
  for (const int height : {500, 800}) {
    SCOPED_TRACE(height);
    const int rows = Grid->VisibleRowCount();
    Form->resize(Form->width(), height);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Grid->VisibleRowCount() != rows; }));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(editor->text(), QStringLiteral("TYPED"));
    EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsEdit);
    EXPECT_EQ(DataSet->FieldByName(u"EmpNo")->AsInteger(), EmpNo);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return editor && Grid->indexAt(editor->geometry().center()) == Grid->currentIndex(); }));
    EXPECT_EQ(StoredName(), before);
  }
  Click(TNavigateBtn::nbPost);
  EXPECT_EQ(Errors, std::vector<std::string>{});
  EXPECT_EQ(StoredName(), std::vector<std::string>{"TYPED"});
  EXPECT_EQ(Column(u"select EMPNO from EMP where ENAME = 'TYPED'"), std::vector<std::string>{std::to_string(EmpNo)});
}

INSTANTIATE_TEST_SUITE_P(Pages, ResizedGridCellTest, ::testing::ValuesIn(kGridPages),
                         [](const ::testing::TestParamInfo<TGridPage>& Info) { return std::string(Info.param.Unit); });

// A row goes from above the employee the user chooses as he chooses him,
// and the rows below it move up: the navigator's Insert leaves a blank row
// that the move drops, or a salary typed takes its employee out of the
// page's filter when the move posts it. The user opens a cell editor on
// the employee chosen: a double-click on his name (its first press
// chooses him), a click and then a key typed, or a click and then F2.
// The editor stands over his name in the row that shows him now, shows
// his name, and the name typed and posted is stored on him alone: no
// other employee changes (but the salary typed) and none is added.
class EditorAfterAGoneRowTest;

struct TGoingRow {
  const char* Name;
  const char* Unit;
  const char* Button;  // fills the grid; none: it is filled when it opens
  const char* Grid;
  // From the page just opened: what leaves the row that goes.
  std::function<void(EditorAfterAGoneRowTest&)> Prepare;
  const char16_t* Chosen;
  // The employee whose salary Prepare typed ("1"); 0 for none.
  int SalaryTypedOn = 0;
};

// How the user opens the editor on the employee chosen.
enum class TOpening { DoubleClick, ClickThenKey, ClickThenF2 };
struct TOpenWay {
  const char* Name;
  TOpening Opening;
};

void PrintTo(const TGoingRow& Row, std::ostream* Out) { *Out << Row.Name; }
void PrintTo(const TOpenWay& Way, std::ostream* Out) { *Out << Way.Name; }

class EditorAfterAGoneRowTest : public TypedGridCellTest,
                                public ::testing::WithParamInterface<std::tuple<TGoingRow, TOpenWay>> {
 public:
  // A user's click on the employee's cell of Field.
  void ClickCell(const char16_t* Name, const Sys::String& Field) {
    const int row = RowOf(Name);
    ASSERT_GE(row, 0);
    GuiTest::ClickCell(Grid, row, ColumnOf(Grid, Field));
  }
  // The blank row of the navigator's Insert at the employee of that name.
  void InsertAt(const char16_t* Name) {
    ClickCell(Name, u"EName");
    if (HasFatalFailure()) return;
    Click(TNavigateBtn::nbInsert);
    ASSERT_EQ(DataSet->State(), Data::TDataSetState::dsInsert);
  }
};

TEST_P(EditorAfterAGoneRowTest, OpensOnTheEmployeeChosenWhoTakesTheNameTyped) {
  const auto& [going, way] = GetParam();
  ASSERT_NE(OpenGrid(going.Unit, going.Button, going.Grid), nullptr);
  const std::vector<std::string> numbers = Stored(u"select EMPNO from EMP order by EMPNO");
  const std::vector<std::string> names = Stored(u"select ENAME from EMP order by EMPNO");
  const std::vector<std::string> salaries = Stored(u"select SAL from EMP order by EMPNO");
  ASSERT_EQ(names.size(), 14u);
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form));

  going.Prepare(*this);
  if (HasFatalFailure()) return;
  const int row = RowOf(going.Chosen);
  ASSERT_GT(row, 0);
  const int name = ColumnOf(Grid, u"EName");
  const QString chosen = QString::fromUtf16(going.Chosen);
  GuiTest::ClickCell(Grid, row, name, way.Opening == TOpening::DoubleClick);
  EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsBrowse);
  EXPECT_EQ(DataSet->FieldByName(u"EName")->AsString(), Sys::String(going.Chosen));
  // The row went from above him: he now shows a row higher up.
  EXPECT_EQ(Grid->currentIndex().row(), row - 1);
  EXPECT_EQ(Grid->selectionModel()->selectedIndexes(), QModelIndexList{Grid->currentIndex()});
  if (way.Opening == TOpening::ClickThenF2) PressKey(Qt::Key_F2);
  if (way.Opening != TOpening::ClickThenKey) {
    GuiTest::ExpectEditorOnCurrentCell(Grid, name, chosen, chosen, true);
    const QImage shot = GuiTest::Grab(Form, std::string("EditorAfterAGoneRow/") + going.Name + "_" + way.Name);
    EXPECT_EQ(shot.size(), Form->size());
    EXPECT_GT(GuiTest::ColourCount(shot), 2);
  }
  Type("ZOPEN");
  GuiTest::ExpectEditorOnCurrentCell(Grid, name, chosen, QStringLiteral("ZOPEN"));
  Click(TNavigateBtn::nbPost);
  EXPECT_EQ(Errors, std::vector<std::string>{});

  std::vector<std::string> expected = names;
  const std::vector<std::string> typedOn = Stored(u"select EMPNO from EMP where ENAME = 'ZOPEN'");
  ASSERT_EQ(typedOn.size(), 1u);
  const auto place = static_cast<std::size_t>(std::find(numbers.begin(), numbers.end(), typedOn[0]) - numbers.begin());
  ASSERT_LT(place, numbers.size());
  EXPECT_EQ(names[place], Sys::String(going.Chosen).ToUtf8());
  expected[place] = "ZOPEN";
  EXPECT_EQ(Stored(u"select ENAME from EMP order by EMPNO"), expected);
  EXPECT_EQ(Stored(u"select EMPNO from EMP order by EMPNO"), numbers);
  std::vector<std::string> paid = Stored(u"select SAL from EMP order by EMPNO");
  if (going.SalaryTypedOn) {
    const auto typed = static_cast<std::size_t>(
        std::find(numbers.begin(), numbers.end(), std::to_string(going.SalaryTypedOn)) - numbers.begin());
    ASSERT_LT(typed, numbers.size());
    EXPECT_EQ(paid[typed], "1");
    paid[typed] = salaries[typed];
  }
  EXPECT_EQ(paid, salaries);
}

// The blank row of the navigator's Insert at the first employee shown,
// dropped by the move to the one below it or further down (on
// "Expressions in EntityDataSet" and "Data Validation" OWEN (7201), whose
// row FISHER (7202) then takes), or at the last of a grid that has room
// for more, dropped by the move to the one below it, whose row then goes;
// and an edit that leaves the filter with its post.
std::function<void(EditorAfterAGoneRowTest&)> InsertAt(const char16_t* Name) {
  return [Name](EditorAfterAGoneRowTest& T) { T.InsertAt(Name); };
}

const TGoingRow kGoingRows[] = {
    {"InsertOnExpressions", "EntityDataSetExpressionFrame", nullptr, "grdResult", InsertAt(u"HARPER"), u"OWEN"},
    {"InsertOnDataValidation", "DataValidationFrameM", nullptr, "DBGrid1", InsertAt(u"HARPER"), u"OWEN"},
    // Department 20's five employees.
    {"InsertAtTheFirstOfACollection", "EntitiesToDataSetFrame", "btCollectionToDataSet", "grdResult",
     InsertAt(u"OWEN"), u"OWEN"},
    {"InsertAtTheLastOfACollection", "EntitiesToDataSetFrame", "btCollectionToDataSet", "grdResult",
     InsertAt(u"DUNN"), u"DUNN"},
    // Salary + 100 >= 1500: FISHER's salary of 1 takes him out when the
    // move to BAKER, below him, posts it; PARKER then shows in BAKER's row.
    {"PostLeavesTheFilter", "EntityDataSetFilterFrame", "btApplyCalculatedFilter", "grdResult",
     [](EditorAfterAGoneRowTest& T) {
       T.ClickCell(u"FISHER", u"Sal");
       if (T.HasFatalFailure()) return;
       Type("1");
       ASSERT_EQ(T.DataSet->State(), Data::TDataSetState::dsEdit);
     },
     u"BAKER", 7202},
};

const TOpenWay kOpenWays[] = {
    {"DoubleClick", TOpening::DoubleClick},
    {"ClickThenKey", TOpening::ClickThenKey},
    {"ClickThenF2", TOpening::ClickThenF2},
};

INSTANTIATE_TEST_SUITE_P(Ways, EditorAfterAGoneRowTest,
                         ::testing::Combine(::testing::ValuesIn(kGoingRows), ::testing::ValuesIn(kOpenWays)),
                         [](const ::testing::TestParamInfo<std::tuple<TGoingRow, TOpenWay>>& Info) {
                           return std::string(std::get<0>(Info.param).Name) + "_" + std::get<1>(Info.param).Name;
                         });

std::string PageAndWay(const ::testing::TestParamInfo<std::tuple<TGridPage, TWay>>& Info) {
  return std::string(std::get<0>(Info.param).Unit) + "_" + std::get<1>(Info.param).Name;
}
INSTANTIATE_TEST_SUITE_P(Ways, TypedGridCellLeftTest,
                         ::testing::Combine(::testing::ValuesIn(kGridPages), ::testing::ValuesIn(kWays)), PageAndWay);
INSTANTIATE_TEST_SUITE_P(Ways, RefusedGridCellTextTest,
                         ::testing::Combine(::testing::ValuesIn(kGridPages), ::testing::ValuesIn(GuiTest::WritingWays(kWays))),
                         PageAndWay);

// The source view only hides the page: a text typed into a control of the
// page (a grid's cell or a data-aware edit), taken by its field or not,
// is neither written nor refused there (no box), and comes back with the
// page and the focus, the keys going on into it, after "Demo source",
// "Form as text" or one and then the other; leaving the record then
// writes it, or refuses it with one box, as it does on a page never
// hidden.
struct TTypedControl {
  const char* Name;
  TGridPage Page;
  // The data-aware edit typed into; nil: the grid's cell of Field.
  const char* Edit;
  const char16_t* Field;
  const char* Text;
  bool Refused;
};

const TGridPage kExpressionsPage{"EntityDataSetExpressionFrame", nullptr, "grdResult", "edEmpNo", u"FISHER"};

const TTypedControl kTypedControls[] = {
    {"CellTaken", kGridPages[1], nullptr, u"EName", "TYPED", false},
    {"CellRefused", kGridPages[1], nullptr, u"EmpNo", "zz", true},
    {"EditTaken", kGridPages[0], "edEName", u"EName", "TYPED", false},
    {"HireDateRefused", kGridPages[0], "edHireDate", u"HireDate", "99/99/9999", true},
    {"SalaryRefused", kGridPages[0], "edSalary", u"Sal", "xyz", true},
    {"ExpressionsEmpNoRefused", kExpressionsPage, "edEmpNo", u"EmpNo", "qq", true},
};

struct TSourceViews {
  const char* Name;
  std::vector<const char*> Buttons;
};

const TSourceViews kSourceViews[] = {
    {"Source", {"sbSource"}},
    {"FormText", {"sbFormText"}},
    {"SourceThenFormText", {"sbSource", "sbFormText"}},
};

void PrintTo(const TTypedControl& Control, std::ostream* Out) { *Out << Control.Name; }
void PrintTo(const TSourceViews& Views, std::ostream* Out) { *Out << Views.Name; }

class SourceViewTest : public TypedGridCellTest,
                       public ::testing::WithParamInterface<std::tuple<TTypedControl, TSourceViews>> {};

TEST_P(SourceViewTest, KeepsTheTypedTextUnwrittenAndGivesTheFocusBack) {
  const auto& [typed, views] = GetParam();
  QLineEdit* control = typed.Edit ? TypeIntoEdit(typed.Page, typed.Edit, typed.Text)
                                  : TypeIntoCell(typed.Page, typed.Field, typed.Text);
  ASSERT_NE(control, nullptr);
  ASSERT_EQ(QApplication::focusWidget(), control);
  ASSERT_EQ(DataSet->State(), Data::TDataSetState::dsEdit);
  const Sys::String stored = u"select " + Sys::String(typed.Field) + u" from EMP where EMPNO = " + Sys::IntToStr(EmpNo);
  const std::vector<std::string> before = Stored(stored);
  const Sys::String shown = DataSet->FieldByName(typed.Field)->AsString();

  EXPECT_EQ(BoxesShownBy([&] {
              for (const char* view : views.Buttons) QTest::mouseClick(Control<QToolButton>(view), Qt::LeftButton);
            }),
            std::vector<std::string>{});
  EXPECT_FALSE(control->isVisible());
  EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsEdit);
  EXPECT_EQ(DataSet->FieldByName(typed.Field)->AsString(), shown);

  QTest::mouseClick(Control<QToolButton>("sbDemo"), Qt::LeftButton);
  EXPECT_EQ(QApplication::focusWidget(), control);
  EXPECT_EQ(control->text().toStdString(), typed.Text);
  EXPECT_EQ(DataSet->FieldByName(typed.Field)->AsString(), shown);
  EXPECT_EQ(Stored(stored), before);
  // The keys go on into it.
  Type("Q");
  EXPECT_EQ(control->text().toStdString(), std::string(typed.Text) + "Q");
  PressKey(Qt::Key_Backspace);
  EXPECT_EQ(control->text().toStdString(), typed.Text);

  const std::vector<std::string> boxes = BoxesShownBy([&] { Click(TNavigateBtn::nbNext); });
  if (typed.Refused) {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].starts_with("'" + std::string(typed.Text) + "' is not a valid")) << boxes[0];
    EXPECT_EQ(QApplication::focusWidget(), control);
    EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsEdit);
    EXPECT_EQ(DataSet->FieldByName(u"EmpNo")->AsInteger(), EmpNo);
    EXPECT_EQ(Stored(stored), before);
  } else {
    EXPECT_EQ(boxes, std::vector<std::string>{});
    EXPECT_EQ(Stored(stored), std::vector<std::string>{typed.Text});
  }
  EXPECT_EQ(Errors, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Views, SourceViewTest,
                         ::testing::Combine(::testing::ValuesIn(kTypedControls), ::testing::ValuesIn(kSourceViews)),
                         [](const ::testing::TestParamInfo<std::tuple<TTypedControl, TSourceViews>>& Info) {
                           return std::string(std::get<0>(Info.param).Name) + "_" + std::get<1>(Info.param).Name;
                         });

// "Data Validation"'s button changes and saves the current employee past
// the data set: a cell typed into first is posted, so the row then shows
// what is stored, and a later Cancel or Post gives no old value back.
TEST_F(TypedGridCellTest, TheNameSetByDataValidationsButtonIsShownStoredAndKept) {
  for (const char* unit : {"DataValidationFrameM", "DataValidationFrameG", "DataValidationFrameE"}) {
    SCOPED_TRACE(unit);
    const TGridPage page{unit, nullptr, "DBGrid1", "dbEName", u"OWEN"};
    ASSERT_NE(TypeIntoCell(page, u"Job", "TYPED"), nullptr);
    auto* name = Control<Gui::TEdit>("edEName");
    name->setText("TenLetters");
    QTest::mouseClick(Control<QPushButton>("btSetLongString"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(Errors, std::vector<std::string>{});
    const auto storedRow = [this] {
      return Column(u"select ENAME || '|' || JOB from EMP where EMPNO = " + Sys::IntToStr(EmpNo));
    };
    EXPECT_EQ(storedRow(), std::vector<std::string>{"TenLetters|TYPED"});
    EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsBrowse);
    const int row = Grid->currentIndex().row();
    EXPECT_EQ(Grid->model()->index(row, ColumnOf(Grid, u"EName")).data().toString().toStdString(), "TenLetters");
    // The navigator's Cancel and Post have nothing to give back.
    Click(TNavigateBtn::nbEdit);
    Click(TNavigateBtn::nbCancel);
    Click(TNavigateBtn::nbEdit);
    Click(TNavigateBtn::nbPost);
    EXPECT_EQ(storedRow(), std::vector<std::string>{"TenLetters|TYPED"});
    EXPECT_EQ(Grid->model()->index(row, ColumnOf(Grid, u"EName")).data().toString().toStdString(), "TenLetters");
    Connection()->ExecuteSQL(u"update EMP set ENAME = 'OWEN', JOB = 'MANAGER' where EMPNO = " + Sys::IntToStr(EmpNo),
                             nullptr);
  }
}

// Create and Drop change the tables under the page: what was typed is
// posted before the question, a refused value asks nothing, and after
// Create the page shows the rows the script made.
TEST_F(TypedGridCellTest, CreateAndDropPostTheTypedCellFirstAndCreateShowsTheNewRows) {
  ASSERT_NE(TypeIntoCell(kGridPages[1], u"Job", "W7X"), nullptr);
  const std::string job = Stored(u"select JOB from EMP where EMPNO = " + Sys::IntToStr(EmpNo)).at(0);
  QString question;
  GuiTest::CloseNextDialog(&question, "No");
  QTest::mouseClick(Control<QToolButton>("btDrop"), Qt::LeftButton);
  EXPECT_EQ(question.toStdString(), "Objects required for the demo will be removed from database. Continue?");
  EXPECT_EQ(Stored(u"select JOB from EMP where EMPNO = " + Sys::IntToStr(EmpNo)), std::vector<std::string>{"W7X"});
  EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsBrowse);

  ASSERT_NE(TypeIntoCell(kGridPages[1], u"Job", "Q1"), nullptr);
  ClickScript("btDrop", "Database dropped");
  ClickScript("btCreate", "Database created");
  EXPECT_EQ(Errors, std::vector<std::string>{});
  ASSERT_TRUE(DataSet->Active());
  ASSERT_TRUE(DataSet->Locate(u"EmpNo", Sys::Variant(EmpNo), {}));
  EXPECT_EQ(DataSet->FieldByName(u"Job")->AsString().ToUtf8(), job);
  EXPECT_EQ(Stored(u"select JOB from EMP where EMPNO = " + Sys::IntToStr(EmpNo)), std::vector<std::string>{job});

  // Last: an unanswered question would be left for what follows.
  ASSERT_NE(TypeIntoCell(kGridPages[1], u"EmpNo", "zz"), nullptr);
  question.clear();
  GuiTest::CloseNextDialog(&question, "No", false);
  QTest::mouseClick(Control<QToolButton>("btCreate"), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(question.toStdString(), "");
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_TRUE(Errors[0].starts_with("'zz' is not a valid integer value for field")) << Errors[0];
  PressKey(Qt::Key_Escape);
  Errors.clear();
}

// A choice in the provider box disconnects: what was typed is posted
// first; a post the database refuses (a department that does not exist)
// keeps the connection, and the box shows it again.
TEST_F(TypedGridCellTest, AChoiceInTheProviderBoxPostsTheTypedCellFirst) {
  for (const bool refused : {true, false}) {
    SCOPED_TRACE(refused ? "refused" : "taken");
    Open("DataValidationFrameG");  // the page made anew
    ASSERT_NE(TypeIntoCell(kGridPages[0], refused ? u"DeptNo" : u"Job", refused ? "99" : "W7X"), nullptr);
    Gui::TComboBox* box = Box("cbProvider");
    const Sys::String provider = box->Text();
    box->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), box);
    PressKey(box->currentIndex() + 1 < box->count() ? Qt::Key_Down : Qt::Key_Up);
    QCoreApplication::processEvents();
    const std::vector<std::string> job = Stored(u"select JOB from EMP where EMPNO = " + Sys::IntToStr(EmpNo));
    if (refused) {
      ASSERT_EQ(Errors.size(), 1u);
      EXPECT_NE(Errors[0].find("FOREIGN KEY"), std::string::npos) << Errors[0];
      Errors.clear();
      EXPECT_EQ(box->Text(), provider);
      EXPECT_TRUE(Connection()->Connected());
      EXPECT_EQ(DataSet->State(), Data::TDataSetState::dsEdit);
      DataSet->Cancel();
    } else {
      EXPECT_EQ(Errors, std::vector<std::string>{});
      EXPECT_NE(box->Text(), provider);
      EXPECT_FALSE(Connection()->Connected());
      EXPECT_EQ(job, std::vector<std::string>{"W7X"});
    }
  }
}

// A user's press of a page's button: by the mouse, by Space, Return or the
// keypad's Enter on the focused button, or by its Alt+letter shortcut
// with the focus left in the edit typed into. It posts the page's edits
// first and then acts; a post the database refuses (a department that
// does not exist) gives one error, the button does nothing and is not
// left drawn down. A press released off the button is none: it posts
// nothing.
struct TPressWay {
  const char* Name;
  std::function<void(QPushButton* Button)> Press;
  bool Acts;
};

void FocusAndPress(QPushButton* Button, Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
  // Tab would reach the button in the end; the edit gives its text to its
  // field as it does then.
  Button->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), Button);
  PressKey(Key, Modifiers);
}

const TPressWay kPressWays[] = {
    {"Mouse", [](QPushButton* B) { QTest::mouseClick(B, Qt::LeftButton); }, true},
    {"Space", [](QPushButton* B) { FocusAndPress(B, Qt::Key_Space); }, true},
    {"Return", [](QPushButton* B) { FocusAndPress(B, Qt::Key_Return); }, true},
    {"KeypadEnter", [](QPushButton* B) { FocusAndPress(B, Qt::Key_Enter, Qt::KeypadModifier); }, true},
    {"AltShortcut", [](QPushButton*) { PressKey(Qt::Key_L, Qt::AltModifier); }, true},
    {"ReleasedOffTheButton",
     [](QPushButton* B) {
       QTest::mousePress(B, Qt::LeftButton);
       QTest::mouseRelease(B, Qt::LeftButton, {}, B->rect().bottomRight() + QPoint(20, 20));
     },
     false},
};

void PrintTo(const TPressWay& Way, std::ostream* Out) { *Out << Way.Name; }

class PagePressTest : public EntityDataSetPagesTest,
                      public ::testing::WithParamInterface<std::tuple<TPressWay, bool>> {};

TEST_P(PagePressTest, PostsTheEditsFirstAndDoesNothingWhenThePostIsRefused) {
  const auto& [way, refused] = GetParam();
  auto* page = Open<Demo::TEntitiesToDataSetFrame>("EntitiesToDataSetFrame");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Press(page->Form.btCollectionToDataSet), std::vector<std::string>{});
  QPushButton* button = page->Form.btLinqCollectionToDataSet;
  button->setText("&LINQ collection to DataSet");  // a page's button with a shortcut
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
  const Sys::String deptNo =
      u"select DEPTNO from EMP where EMPNO = " + Sys::IntToStr(page->EntityDataSet1->FieldByName(u"EmpNo")->AsInteger());
  QTest::mouseClick(page->Form.edDeptNo, Qt::LeftButton);
  PressKey(Qt::Key_A, Qt::ControlModifier);
  Type(refused ? "99" : "30");
  const TLines source = LinesOf(page->Form.mmSource->Lines());

  way.Press(button);
  QCoreApplication::processEvents();
  if (way.Acts && !refused) {
    // A shortcut's click comes once the button was shown down a moment.
    EXPECT_TRUE(QTest::qWaitFor([&] { return LinesOf(page->Form.mmSource->Lines()) != source; }));
    EXPECT_EQ(Errors, std::vector<std::string>{});
    EXPECT_EQ(Column(deptNo), std::vector<std::string>{"30"});
    return;
  }
  if (way.Acts) {
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_NE(Errors[0].find("FOREIGN KEY"), std::string::npos) << Errors[0];
  } else {
    EXPECT_EQ(Errors, std::vector<std::string>{});
  }
  EXPECT_FALSE(button->isDown());
  EXPECT_EQ(LinesOf(page->Form.mmSource->Lines()), source);
  EXPECT_EQ(page->EntityDataSet1->State(), Data::TDataSetState::dsEdit);
  EXPECT_EQ(Column(deptNo), std::vector<std::string>{"20"});
}

INSTANTIATE_TEST_SUITE_P(Ways, PagePressTest, ::testing::Combine(::testing::ValuesIn(kPressWays), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<TPressWay, bool>>& Info) {
                           return std::string(std::get<0>(Info.param).Name) +
                                  (std::get<1>(Info.param) ? "_Refused" : "_Taken");
                         });

// ------------------------------------------- every button of a grid's page

// The demonstrations whose pages own data-aware grids (the entity data set
// pages and "Data Validation"), as the window's table registers them: a
// page of these families registered later is covered too.
std::vector<const Demo::TDemoRegistration*> GridPageRows() {
  std::vector<const Demo::TDemoRegistration*> rows;
  for (const Demo::TDemoRegistration& r : Demo::TFerrinTourForm::DemoRegistrations())
    if (r.PageClass && (r.PageClass->InheritsFrom(Demo::TDataSetFrame::StaticClass()) ||
                        r.PageClass->InheritsFrom(Demo::TDataValidationFrame::StaticClass())))
      rows.push_back(&r);
  return rows;
}

// What a grid's data set shows: employees or departments, with the key and
// the text field typed into.
struct TTable {
  const char16_t* Name;
  const char16_t* Key;
  const char16_t* Text;
};

TTable TableOf(Data::TDataSet* DataSet) {
  return DataSet->FindField(u"EmpNo") ? TTable{u"EMP", u"EmpNo", u"Job"} : TTable{u"DEPT", u"DeptNo", u"Loc"};
}

// A button's name: its object name, or a navigator's button's hint.
std::string Label(const QAbstractButton* Button) {
  return Button->objectName().isEmpty() ? Button->parentWidget()->objectName().toStdString() + " " +
                                              Button->toolTip().toStdString()
                                        : Button->objectName().toStdString();
}

// Every button a user can press on a page with a data-aware grid, found by
// walking the page's widgets, and the window's Disconnect: a cell of each
// grid is typed into and the button pressed with the mouse, on a page made
// anew for each press.
class PageButtonTest : public TypedGridCellTest,
                       public ::testing::WithParamInterface<const Demo::TDemoRegistration*> {
 protected:
  // The demonstration's page made anew (its category opened first), on a
  // connected window, and filled: its visible buttons pressed top to
  // bottom until every grid shows an open data set.
  Demo::TDataContextFrame* OpenFilled() {
    if (Demo::TDemoFrame* old = Form->Demos()->SelectedDemo()->Frame())
      for (int i = 0; i < old->ComponentCount(); ++i)
        if (auto* dataSet = dynamic_cast<Data::TDataSet*>(old->Components(i)); dataSet && dataSet->Active())
          dataSet->Cancel();
    if (!Connection()->Connected()) Control<QToolButton>("sbConnect")->click();
    const Demo::TDemoRegistration& row = *GetParam();
    Gui::TTreeView* tree = Control<Gui::TTreeView>("TreeView");
    Gui::TTreeNode* node = nullptr;
    for (int i = 0; i < tree->Items()->Count() && !node; ++i) {
      Gui::TTreeNode* n = tree->Items()->Item(i);
      if (n->Text() == row.Name && n->Parent() && n->Parent()->Text() == row.Category) node = n;
    }
    if (!node) return nullptr;
    for (Gui::TTreeNode* opened : {node->Parent(), node}) {
      tree->SetSelected(opened);
      Form->OpenSelectedNode();
    }
    QCoreApplication::processEvents();
    auto* page = dynamic_cast<Demo::TDataContextFrame*>(Form->Demos()->SelectedDemo()->Frame());
    if (!page) return nullptr;
    const auto filled = [page] {
      for (Gui::TDBGrid* grid : page->findChildren<Gui::TDBGrid*>())
        if (!grid->DataSource()->DataSet()->Active()) return false;
      return true;
    };
    for (QAbstractButton* button : TourApp::VisibleButtons(page))
      if (!filled()) Press(button);
    EXPECT_TRUE(filled());
    EXPECT_EQ(Errors, std::vector<std::string>{});
    return page;
  }

  // Every row the grids show is stored so, but a record still being
  // edited (in edit or insert, its Post and Cancel lit).
  void ExpectShownStored(QWidget* Page) {
    for (Gui::TDBGrid* grid : Page->findChildren<Gui::TDBGrid*>()) {
      Data::TDataSet* dataSet = grid->DataSource()->DataSet();
      if (!dataSet->Active()) continue;
      const TTable table = TableOf(dataSet);
      std::map<std::string, std::string> stored;
      for (const std::string& row : Stored(Sys::String(u"select ") + table.Key + u" || '|' || coalesce(" +
                                           table.Text + u", '') from " + table.Name)) {
        const std::size_t bar = row.find('|');
        stored[row.substr(0, bar)] = row.substr(bar + 1);
      }
      const bool editing = dataSet->State() == Data::TDataSetState::dsEdit ||
                           dataSet->State() == Data::TDataSetState::dsInsert;
      const int keyColumn = ColumnOf(grid, table.Key);
      const int textColumn = ColumnOf(grid, table.Text);
      for (int row = 0; row < grid->model()->rowCount(); ++row) {
        if (editing && row == grid->currentIndex().row()) continue;
        const std::string key = grid->model()->index(row, keyColumn).data().toString().toStdString();
        const auto found = stored.find(key);
        ASSERT_NE(found, stored.end()) << grid->objectName().toStdString() << " shows " << key;
        EXPECT_EQ(grid->model()->index(row, textColumn).data().toString().toStdString(), found->second)
            << grid->objectName().toStdString() << " row " << row << " " << key;
      }
    }
  }

  // One press: the page, the grid typed into, the button, the grid's table,
  // the key of the record typed on, the text typed, the source shown before and the texts
  // of the boxes the press gave.
  struct TPressed {
    Demo::TDataContextFrame* Page;
    Gui::TDBGrid* Grid;
    QAbstractButton* Button;
    TTable Table;
    int Key;
    std::string Typed;
    TLines Source;
    std::vector<std::string> Boxes;
  };

  // For each grid and button (Disconnect last): the page made anew, a cell
  // of the grid's second row typed into (a valid text into the text column,
  // or "abc" into the integer key when Refused), the button clicked, then
  // Check(pressed); a button that is off or hidden then is not pressed.
  // Refused presses only the buttons that post the page's edits first.
  template <class F>
  void PressEach(bool Refused, F Check) {
    Demo::TDataContextFrame* page = OpenFilled();
    ASSERT_NE(page, nullptr);
    const std::size_t grids = page->findChildren<Gui::TDBGrid*>().size();
    const std::size_t buttons = page->findChildren<QAbstractButton*>().size();
    ASSERT_GT(grids, 0u);
    int typed = 0;
    for (std::size_t g = 0; g < grids; ++g)
      for (std::size_t b = 0; b <= buttons; ++b) {
        page = OpenFilled();
        ASSERT_NE(page, nullptr);
        Gui::TDBGrid* grid = page->findChildren<Gui::TDBGrid*>().at(g);
        QAbstractButton* button = b < buttons ? page->findChildren<QAbstractButton*>().at(b)
                                              : Control<QAbstractButton>("sbDisconnect");
        if (Refused && b < buttons && !page->PostsBeforePress(button)) continue;
        Data::TDataSet* dataSet = grid->DataSource()->DataSet();
        const TTable table = TableOf(dataSet);
        SCOPED_TRACE(grid->objectName().toStdString() + " typed into, " + Label(button) + " pressed");
        const std::string text = Refused ? "abc" : "T" + std::to_string(++typed);
        QLineEdit* editor =
            TypeIntoGrid(grid, std::min(1, grid->model()->rowCount() - 1), Refused ? table.Key : table.Text,
                         text.c_str());
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(dataSet->State(), Data::TDataSetState::dsEdit);
        if (!button->isVisible() || !button->isEnabled()) continue;
        TPressed pressed{page, grid, button, table, dataSet->FieldByName(table.Key)->AsInteger(), text,
                         LinesOf(Child<Gui::TMemo>(page, "mmSource")->Lines()), {}};
        pressed.Boxes = BoxesShownBy([button] { QTest::mouseClick(button, Qt::LeftButton); });
        Check(pressed);
        if (HasFatalFailure()) return;
      }
  }

  // The text stored in the typed field of the table's record Key; none
  // without the record.
  std::vector<std::string> StoredText(const TTable& Table, int Key) const {
    return Stored(Sys::String(u"select ") + Table.Text + u" from " + Table.Name + u" where " + Table.Key + u" = " +
                  Sys::IntToStr(Key));
  }
};

// The press posts what was typed first, unless the button acts on the edit
// itself (a navigator's, or one marked so): what the grids then show is
// what is stored, or still visibly edited, and the text went to no other
// record.
TEST_P(PageButtonTest, APressWithATypedCellLeavesShownWhatIsStored) {
  PressEach(false, [this](const TPressed& P) {
    const TTable& table = P.Table;
    if (!P.Page->isAncestorOf(P.Button) || P.Page->PostsBeforePress(P.Button)) {
      EXPECT_EQ(StoredText(table, P.Key), std::vector<std::string>{P.Typed});
      // "Data Validation"'s button shows its own refusal of the too-long
      // name it sets; no other press shows a box.
      if (P.Button->objectName() == "btSetLongString") {
        ASSERT_EQ(P.Boxes.size(), 1u);
        EXPECT_NE(P.Boxes[0].find("Value is too long"), std::string::npos) << P.Boxes[0];
      } else {
        EXPECT_EQ(P.Boxes, std::vector<std::string>{});
      }
    }
    ExpectShownStored(P.Page);
    EXPECT_EQ(Stored(Sys::String(u"select count(*) from ") + table.Name + u" where " + table.Text + u" = '" +
                     Sys::Utf8ToString(P.Typed) + u"' and " + table.Key + u" <> " + Sys::IntToStr(P.Key)),
              std::vector<std::string>{"0"});
  });
}

// A text its field refuses: one error box for the press, and the button's
// action does not run (the source it shows stays, the window stays
// connected); the editor keeps the text on its record, and nothing is
// stored.
TEST_P(PageButtonTest, APressWithARefusedCellGivesOneBoxAndDoesNothing) {
  PressEach(true, [this](const TPressed& P) {
    Data::TDataSet* dataSet = P.Grid->DataSource()->DataSet();
    ASSERT_EQ(P.Boxes.size(), 1u);
    EXPECT_TRUE(P.Boxes[0].starts_with("'abc' is not a valid integer value for field")) << P.Boxes[0];
    EXPECT_EQ(LinesOf(Child<Gui::TMemo>(P.Page, "mmSource")->Lines()), P.Source);
    EXPECT_TRUE(Connection()->Connected());
    EXPECT_EQ(dataSet->State(), Data::TDataSetState::dsEdit);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(P.Grid->isAncestorOf(editor));
    EXPECT_EQ(editor->text().toStdString(), "abc");
    EXPECT_EQ(dataSet->FieldByName(P.Table.Key)->AsInteger(), P.Key);
    EXPECT_EQ(StoredText(P.Table, P.Key).size(), 1u);
  });
}

std::string RowName(const ::testing::TestParamInfo<const Demo::TDemoRegistration*>& Info) {
  return Info.param->PageClass->ClassName().ToUtf8();
}
INSTANTIATE_TEST_SUITE_P(Pages, PageButtonTest, ::testing::ValuesIn(GridPageRows()), RowName);

}  // namespace
