// The demonstration browser: the six-step history and its menus, what
// opens a node and what only selects it, a press that opens nothing, a page
// that failed to be made, Connect posting the page's edits first and the
// page reading its data again, the pages made anew or kept, the source view
// (also from the pages' files beside the test binary), the demonstration
// folder, and the registry's errors.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QTest>
#include <QToolButton>
#include <utility>

#include "CategoryFrame.h"
#include "Data.DB.h"
#include "Demo.Context.h"
#include "DemoFrame.h"
#include "Gui.ComCtrls.h"
#include "Gui.Forms.h"
#include "Gui.HtmlView.h"
#include "Gui.Menus.h"
#include "Gui.StdCtrls.h"
#include "GuiTestSupport.h"
#include "Platform/Db/TestDataSet.h"
#include "SamplePage.h"
#include "Sys.Exceptions.h"
#include "TestTour.h"

namespace {

using TestTour::ErrorOf;
using TestTour::TTourTest;

std::vector<std::string> Captions(const Gui::TPopupMenu* Menu) {
  std::vector<std::string> out;
  for (int i = 0; i < Menu->Count(); ++i)
    out.push_back(Menu->Items(i)->text().toStdString() + " " + std::to_string(Gui::TPopupMenu::Tag(Menu->Items(i))));
  return out;
}

using TDemoBrowserTest = TTourTest;

TEST_F(TDemoBrowserTest, StartShowsTheRootAsTheFirstHistoryEntry) {
  EXPECT_EQ(Form->ActivePosition(), 0);
  EXPECT_EQ(Form->CurrentHistoryIndex(), 0);
  EXPECT_EQ(Form->Caption(), u"Test Tour - Test Tour");
  // The product title captions the message boxes; Qt would append an
  // application display name to the window's caption.
  EXPECT_EQ(Gui::Application()->Title(), u"Test Tour");
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
  EXPECT_FALSE(Form->Control<QToolButton>("tbBrowseBack")->isEnabled());
  EXPECT_FALSE(Form->Control<QWidget>("pnShowSource")->isVisibleTo(Form));
}

TEST_F(TDemoBrowserTest, SevenVisitsLeaveSixEntriesAndFiveStepsBack) {
  for (int position : {2, 3, 4, 6, 7, 10}) Open(position);
  EXPECT_EQ(Form->HistoryEntries(), (std::vector<int>{2, 3, 4, 6, 7, 10}));
  EXPECT_EQ(Form->CurrentHistoryIndex(), 5);
  auto* back = Form->Control<QToolButton>("tbBrowseBack");
  auto* forward = Form->Control<QToolButton>("tbBrowseForward");
  for (int step = 0; step < 5; ++step) {
    ASSERT_TRUE(back->isEnabled()) << step;
    back->click();
  }
  EXPECT_EQ(Form->ActivePosition(), 2);  // the root's visit is gone
  EXPECT_FALSE(back->isEnabled());
  EXPECT_TRUE(forward->isEnabled());
  EXPECT_EQ(ErrorOf([&] { Form->MoveInHistory(-1); }), "Wrong history index");
  EXPECT_EQ(ErrorOf([&] { Form->MoveInHistory(6); }), "Wrong history index");
  forward->click();
  EXPECT_EQ(Form->ActivePosition(), 3);
  EXPECT_EQ(Form->HistoryEntries(), (std::vector<int>{2, 3, 4, 6, 7, 10}));
}

TEST_F(TDemoBrowserTest, MenusListTheEntriesAndANewVisitDropsTheForwardOnes) {
  for (int position : {2, 3, 4}) Open(position);
  Form->MoveInHistory(-2);
  EXPECT_EQ(Form->ActivePosition(), 2);
  auto* backMenu = static_cast<Gui::TPopupMenu*>(Form->Control<QToolButton>("tbBrowseBack")->menu());
  auto* forwardMenu = static_cast<Gui::TPopupMenu*>(Form->Control<QToolButton>("tbBrowseForward")->menu());
  Form->FillHistoryMenu(true);
  EXPECT_EQ(Captions(backMenu), (std::vector<std::string>{"Test Tour -1"}));
  Form->FillHistoryMenu(false);
  EXPECT_EQ(Captions(forwardMenu), (std::vector<std::string>{"Take & <Skip> 1", "Third 2"}));
  forwardMenu->Items(1)->trigger();
  EXPECT_EQ(Form->ActivePosition(), 4);
  Form->MoveInHistory(-2);

  Open(6);
  EXPECT_EQ(Form->CurrentHistoryIndex(), 2);
  EXPECT_EQ(Form->LastHistoryIndex(), 2);
  EXPECT_FALSE(Form->Control<QToolButton>("tbBrowseForward")->isEnabled());
  Form->FillHistoryMenu(false);
  EXPECT_EQ(forwardMenu->Count(), 0);
  Form->FillHistoryMenu(true);
  EXPECT_EQ(Captions(backMenu), (std::vector<std::string>{"Take -1", "Test Tour -2"}));
}

TEST_F(TDemoBrowserTest, ClickingTheShownNodeReloadsNothingAndArrowsOnlyShowTheHint) {
  Gui::TTreeView* tree = Form->Tree();
  const auto click = [&](int Position) {
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(Form->Node(Position)).center());
  };
  click(2);
  ASSERT_EQ(Form->ActivePosition(), 2);
  const int serial = Page<Sample::TSamplePage>()->Serial;
  click(2);
  EXPECT_EQ(Page<Sample::TSamplePage>()->Serial, serial);
  EXPECT_EQ(Form->CurrentHistoryIndex(), 1);

  tree->setFocus();
  QTest::keyClick(tree, Qt::Key_Down);
  EXPECT_EQ(tree->Selected(), Form->Node(3));
  EXPECT_EQ(Form->Status()->PanelText(0), u"Take & <Skip>");  // no hint: the node's text
  EXPECT_EQ(Form->ActivePosition(), 2);
  EXPECT_EQ(Page<Sample::TSamplePage>()->Serial, serial);
  QTest::keyClick(tree, Qt::Key_Down);
  EXPECT_EQ(Form->Status()->PanelText(0), u"The third");
  QTest::keyClick(tree, Qt::Key_Return);
  EXPECT_EQ(Form->ActivePosition(), 4);
  EXPECT_EQ(Form->CurrentHistoryIndex(), 2);
}

// A press on a node selects it; the page opens with its click. A press
// released off its node, or a click of the right button, opens nothing: the
// selection and the status bar go back to the page that is open.
TEST_F(TDemoBrowserTest, APressThatOpensNothingLeavesTheTreeOnTheOpenPage) {
  Open(2);
  Gui::TTreeView* tree = Form->Tree();
  const auto at = [&](int Position) { return tree->visualItemRect(Form->Node(Position)).center(); };
  tree->setFocus();
  QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, at(6));
  EXPECT_EQ(tree->Selected(), Form->Node(6));
  EXPECT_EQ(Form->Status()->PanelText(0), u"The fourth");
  QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at(7));
  EXPECT_EQ(Form->ActivePosition(), 2);
  EXPECT_EQ(tree->Selected(), Form->Node(2));
  EXPECT_EQ(Form->Status()->PanelText(0), u"Takes rows");
  EXPECT_EQ(Form->Caption(), u"Test Tour - Take");

  QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, at(7));
  EXPECT_EQ(Form->ActivePosition(), 2);
  EXPECT_EQ(tree->Selected(), Form->Node(2));
  EXPECT_EQ(Form->Status()->PanelText(0), u"Takes rows");

  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at(7));
  EXPECT_EQ(Form->ActivePosition(), 7);
  EXPECT_EQ(tree->Selected(), Form->Node(7));
  EXPECT_EQ(Form->Status()->PanelText(0), u"The fifth");
  EXPECT_EQ(Form->Caption(), u"Test Tour - Fifth");
}

// A page the registry turned to but could not make is the open one all the
// same: the tree stays on its node, the caption names it and the history
// has its visit, so that Back returns to the page before it.
TEST_F(TDemoBrowserTest, APageThatFailedToBeMadeIsStillTheOpenOne) {
  Open(4);
  Sample::TSamplePage::MakingFails = true;
  EXPECT_EQ(ErrorOf([&] { Open(2); }), "The sample page could not be made");
  Sample::TSamplePage::MakingFails = false;
  EXPECT_EQ(Form->ActivePosition(), 2);
  EXPECT_EQ(Form->Tree()->Selected(), Form->Node(2));
  EXPECT_EQ(Form->Caption(), u"Test Tour - Take");
  EXPECT_EQ(Form->CurrentHistoryIndex(), 2);
  EXPECT_EQ(Form->HistoryEntries()[2], 2);
  EXPECT_TRUE(Form->Control<QToolButton>("tbBrowseBack")->isEnabled());
  Form->Control<QToolButton>("tbBrowseBack")->click();
  EXPECT_EQ(Form->ActivePosition(), 4);
  EXPECT_EQ(Form->Tree()->Selected(), Form->Node(4));
  EXPECT_EQ(Form->Caption(), u"Test Tour - Third");
  EXPECT_EQ(Form->CurrentHistoryIndex(), 1);
}

// The window's Connect brings the database back under the page: what was
// typed on the page is posted first (a post refused connects nothing and
// reads nothing), and the page then reads its data again, as it did when
// it was made, after its Initialize.
TEST_F(TDemoBrowserTest, ConnectPostsThePageFirstAndThePageReadsItsDataAgain) {
  Open(2);
  auto* page = Page<Sample::TSamplePage>();
  EXPECT_EQ(page->Steps, (std::vector<std::string>{"Initialize", "LoadData"}));
  TestDb::TTestDataSet* rows = TestDb::MakeEmployees();
  page->InsertComponent(rows);
  std::vector<std::string> errors;
  const Sys::TApplicationExceptionHandler previous = Sys::SetApplicationExceptionHandler(
      [&](Sys::TObject*, const std::exception& E) { errors.push_back(Sys::ExceptionMessage(E).ToUtf8()); });
  auto* connect = Form->Control<QToolButton>("sbConnect");
  ASSERT_TRUE(connect->isEnabled());

  rows->Edit();
  rows->FieldByName(u"Job")->SetAsString(u"TYPED");
  QTest::mouseClick(connect, Qt::LeftButton);
  EXPECT_EQ(errors, std::vector<std::string>{});
  EXPECT_EQ(rows->State(), Data::TDataSetState::dsBrowse);
  EXPECT_EQ(rows->FieldByName(u"Job")->AsString(), u"TYPED");
  EXPECT_EQ(Form->Connects, 1);
  EXPECT_EQ(page->Steps, (std::vector<std::string>{"Initialize", "LoadData", "LoadData"}));

  rows->SetBeforePost(Data::TDataSetNotifyEvent([](Data::TDataSet*) { throw Sys::Exception(u"Refused"); }));
  rows->Edit();
  rows->FieldByName(u"Job")->SetAsString(u"AGAIN");
  QTest::mouseClick(connect, Qt::LeftButton);
  EXPECT_EQ(errors, std::vector<std::string>{"Refused"});
  EXPECT_EQ(rows->State(), Data::TDataSetState::dsEdit);
  EXPECT_EQ(Form->Connects, 1);
  EXPECT_EQ(page->Steps, (std::vector<std::string>{"Initialize", "LoadData", "LoadData"}));
  rows->Cancel();
  Sys::SetApplicationExceptionHandler(previous);
}

TEST_F(TDemoBrowserTest, ADemonstrationPageIsMadeAnewAndACategoryPageKept) {
  Open(1);
  Demo::TDemoFrame* category = Form->Demos()->SelectedDemo()->Frame();
  const QString categoryText = static_cast<Demo::TCategoryFrame*>(category)->DemosDescription()->toHtml();
  Open(2);
  auto* first = Page<Sample::TSamplePage>();
  Demo::Context::TDemoContext* context = first->DemoContext();
  EXPECT_EQ(first->DemoContext(), context);
  EXPECT_EQ(context->GetConnection(), Form->GetConnection());
  const int serial = first->Serial;

  Open(1);
  EXPECT_EQ(Sample::TSamplePage::Finalized, 1);
  EXPECT_EQ(Form->Demos()->SelectedDemo()->Frame(), category);
  EXPECT_EQ(static_cast<Demo::TCategoryFrame*>(category)->DemosDescription()->toHtml(), categoryText);
  EXPECT_TRUE(category->isVisible());
  Open(2);
  EXPECT_FALSE(category->isVisible());
  EXPECT_EQ(Page<Sample::TSamplePage>()->Serial, serial + 1);
  EXPECT_EQ(Sample::TSamplePage::Made, serial + 1);
}

TEST_F(TDemoBrowserTest, TheSourceViewFollowsTheSelection) {
  Open(2);
  Form->Control<QToolButton>("sbSource")->click();
  EXPECT_FALSE(Form->Control<QWidget>("pnDemo")->isVisible());
  EXPECT_EQ(Form->SourceBrowser()->toPlainText().toStdString(), TestTour::SourceFile("Sample/SamplePageM.cpp"));
  Open(4);  // a page without source files
  EXPECT_TRUE(Form->SourceBrowser()->toPlainText().isEmpty());
  Open(3);
  EXPECT_EQ(Form->SourceBrowser()->toPlainText().toStdString(), TestTour::SourceFile("Sample/SamplePageM.cpp"));
  Form->Control<QToolButton>("sbFormText")->click();
  EXPECT_EQ(Form->SourceBrowser()->toPlainText().toStdString(), TestTour::BuiltFile("Sample/SamplePageM.ui"));
  Open(1);  // a category shows its page, without the source buttons
  EXPECT_TRUE(Form->Control<QWidget>("pnDemo")->isVisible());
  EXPECT_FALSE(Form->Control<QWidget>("pnShowSource")->isVisible());
  Form->Control<QToolButton>("sbDemo")->click();
  Open(2);
  EXPECT_TRUE(Form->Control<QWidget>("pnDemo")->isVisible());
  EXPECT_TRUE(Form->Control<QWidget>("pnShowSource")->isVisible());
}

TEST_F(TDemoBrowserTest, OpenDemoFolderOpensTheFolderBelowTheExecutable) {
  Open(1);
  Form->OpenDemoFolder();  // nothing for a category
  Open(2);
  Form->Control<QToolButton>("sbOpenDemoDir")->click();
  Open(3);
  Form->OpenDemoFolder();
  EXPECT_EQ(Form->Opened, (std::vector<Sys::String>{Temp.Folder() + u"/Sample", Temp.Folder() + u"/Take & <Skip>"}));
}

TEST_F(TDemoBrowserTest, AFolderTheDesktopCouldNotOpenIsNamedInABox) {
  Open(2);
  Form->ShellOpens = false;
  QString shown;
  GuiTest::CloseNextDialog(&shown, "OK");
  Form->Control<QToolButton>("sbOpenDemoDir")->click();
  EXPECT_EQ(shown.toStdString(), "The demo folder " + Temp.Path() + "/Sample could not be opened.");
  EXPECT_EQ(Form->Opened, (std::vector<Sys::String>{Temp.Folder() + u"/Sample"}));
}

// Each of the window's buttons says in its hint what it does, spelled as
// meant.
TEST_F(TDemoBrowserTest, TheWindowsButtonsSayWhatTheyDoInTheirHints) {
  const std::pair<const char*, const char*> hints[] = {
      {"sbConnect", "Connect to database"},
      {"sbDisconnect", "Disconnect from database"},
      {"btCreate", "Create database objects"},
      {"btDrop", "Drop database objects"},
      {"cbDebug", "Set Debug property for connection and query components"},
      {"sbDemo", "Show demo"},
      {"sbSource", "Show demo source code"},
      {"sbFormText", "Show demo form as text"},
      {"sbOpenDemoDir", "Open folder containing the demo source files"},
      {"tbBrowseBack", "Back"},
      {"tbBrowseForward", "Forward"},
  };
  for (const auto& [name, hint] : hints) {
    const auto* control = Form->Control<QWidget>(name);
    ASSERT_NE(control, nullptr) << name;
    EXPECT_EQ(control->toolTip().toStdString(), hint) << name;
  }
}

TEST_F(TDemoBrowserTest, TheSplitterIsDrawnInTheBandColour) {
  auto* splitter = Form->Control<QWidget>("TVSplitter");
  const QColor band(0, 101, 149);  // the colour value 9790720
  EXPECT_EQ(splitter->palette().color(QPalette::Window), band);
  const QImage picture = TestTour::GrabScreenshot(Form, "Splitter");
  EXPECT_EQ(picture.pixelColor(splitter->mapTo(Form, splitter->rect().center())), band);
}

TEST_F(TDemoBrowserTest, ClearedNodesHoldNoDemonstration) {
  Open(2);
  Form->Demos()->Clear();
  for (int i = 0; i < Form->Tree()->Items()->Count(); ++i) EXPECT_EQ(Demo::DemoOf(Form->Node(i)), nullptr) << i;
  EXPECT_EQ(ErrorOf([&] { Form->Demos()->SelectedDemo(); }), "No selected demo");
  Form->Tree()->SetSelected(Form->Node(6));  // a tree event reads the node's data
  EXPECT_EQ(Form->Status()->PanelText(0), u"Fourth");
}

TEST_F(TDemoBrowserTest, RegistryErrorsSayWhatIsWrong) {
  EXPECT_EQ(ErrorOf([] { Demo::TDemos demos(nullptr); }), "TreeNodes should be set");
  EXPECT_EQ(ErrorOf([&] {
              Form->Demos()->RegisterDemo(u"Lost", u"", u"", u"No such family", Demo::TDemoFrame::StaticMeta(), 0);
            }),
            "DemoCategory is wrong");
  Gui::TTreeView tree;
  Demo::TDemos empty(tree.Items());
  EXPECT_EQ(ErrorOf([&] { empty.SelectedDemo(); }), "No selected demo");
  EXPECT_EQ(empty.GetItems(12345), nullptr);
  EXPECT_EQ(empty.SelectDemo(12345), nullptr);
}

TEST_F(TDemoBrowserTest, CheckPropertyMatchesWithoutCaseAndRefusesAnEmptyPattern) {
  Open(2);
  Demo::TDemoFrame* page = Page<Demo::TDemoFrame>();
  struct Case {
    const char16_t* Pattern;
    const char16_t* Name;
    bool Expected;
  };
  for (const Case& c : {Case{u"Name", u"", true}, Case{u"Name", u"NAME", true}, Case{u"Name", u"Names", false}}) {
    SCOPED_TRACE(Sys::String(c.Name).ToUtf8());
    EXPECT_EQ(page->CheckProperty(c.Pattern, c.Name), c.Expected);
  }
  EXPECT_EQ(ErrorOf([&] { page->CheckProperty(u"", u"Name"); }), "PatternName can not be empty");
}

// The form in the test binary's own folder, where the build copied the
// sample pages' files as it does the application's.
class TBuildFolderTest : public TestTour::TTourTest {
 protected:
  TBuildFolderTest() { InOwnFolder = false; }
};

TEST_F(TBuildFolderTest, TheSourceViewFindsThePagesFilesBesideTheExecutable) {
  Open(2);
  Form->Control<QToolButton>("sbSource")->click();
  EXPECT_EQ(Form->SourceBrowser()->toPlainText().toStdString(), TestTour::SourceFile("Sample/SamplePageM.cpp"));
  Form->Control<QToolButton>("sbFormText")->click();
  const std::string form = Form->SourceBrowser()->toPlainText().toStdString();
  EXPECT_EQ(form, TestTour::BuiltFile("Sample/SamplePageM.ui"));
  // The whole variant form: the family's widgets and the variant's own.
  for (const char* part : {"<class>SamplePageM</class>", "name=\"mmSource\"", "name=\"lbMapping\""}) {
    SCOPED_TRACE(part);
    EXPECT_NE(form.find(part), std::string::npos);
  }
  // The family's files go as they are; the variant's changes stay in the
  // source tree.
  EXPECT_EQ(TestTour::BuiltFile("Sample/SamplePage.ui"), TestTour::SourceFile("Sample/SamplePage.ui"));
  EXPECT_EQ(TestTour::BuiltFile("Sample/SamplePage.cpp"), TestTour::SourceFile("Sample/SamplePage.cpp"));
  EXPECT_EQ(TestTour::BuiltFile("Sample/SamplePageM.variant.ui"), "");
}

}  // namespace
