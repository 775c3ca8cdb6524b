// The entity data set pages and "Data Validation" as a user meets them, over
// a fresh copy of the default database. Each page's buttons are pressed in
// order and what the page shows is compared with its expected text
// (Expected/<unit>.txt): per press the errors that reached the display, the
// records of its data sets and the source piece shown. Further tests cover
// what the presses in order do not reach: a custom filter that does not
// compile, the three master/detail links alike and the detail following
// the master through the timer port, adding and clearing an expression
// twice, the two places that stop a too-long name, one error box for one bad
// value posted, and missing data.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>
#include <string>
#include <vector>

#include "Data.DB.h"
#include "DataValidationFrameE.h"
#include "DataValidationFrameG.h"
#include "DataValidationFrameM.h"
#include "EdtityDataSetMDFrame.h"
#include "EntitiesToDataSetFrame.h"
#include "EntityDataSetExpressionFrame.h"
#include "EntityDataSetFilterFrame.h"
#include "EntityToDataSetFrame.h"
#include "Ferrin.EntityDataSet.h"
#include "Gui.DBCtrls.h"
#include "Gui.Forms.h"
#include "Gui.StdCtrls.h"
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

// The texts of the message boxes shown until Stop is set; each is closed
// once it is the active window (it has taken the focus, as a user's box
// does). A box that never becomes active is closed after two seconds, as a
// failure.
class TBoxCloser {
 public:
  TBoxCloser() { Poll(); }
  ~TBoxCloser() { *FStopped = true; }
  std::vector<std::string> Texts;

 private:
  void Poll() {
    QTimer::singleShot(10, [this, stopped = FStopped] {
      if (*stopped) return;
      QMessageBox* shown = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) shown = box;
      FWaited = shown ? FWaited + 1 : 0;
      if (shown && (QApplication::activeWindow() == shown || FWaited > 200)) {
        if (QApplication::activeWindow() != shown) ADD_FAILURE() << "the box never took the focus";
        Texts.push_back(shown->text().toStdString());
        FWaited = 0;
        shown->button(QMessageBox::Ok)->click();
      }
      Poll();
    });
  }
  std::shared_ptr<bool> FStopped = std::make_shared<bool>(false);
  int FWaited = 0;
};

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
  // The application's own display, as a user meets it.
  const Sys::TApplicationExceptionHandler recording = Sys::SetApplicationExceptionHandler(
      [](Sys::TObject*, const std::exception& E) { Gui::ShowException(E); });
  std::vector<std::string> boxes;
  {
    TBoxCloser closer;
    QTest::mouseClick(page->Form.DBNavigator1->Buttons(Gui::TNavigateBtn::nbPost), Qt::LeftButton);
    QCoreApplication::processEvents();
    boxes = closer.Texts;
  }
  Sys::SetApplicationExceptionHandler(recording);
  EXPECT_EQ(boxes, std::vector<std::string>{"'abc' is not a valid integer value for field 'Empno'"});
  EXPECT_EQ(empNo->text().toStdString(), "abc");  // nothing lost
  page->EntityDataSet1->Cancel();
  ExpectScreenshot("EntitiesToDataSetFrame");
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

}  // namespace
