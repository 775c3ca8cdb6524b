// The data-context pages' test fixture: the fresh run folder, opening
// pages from the tree and pressing, expected texts and screenshots.
#include "PagesTest.h"

#include <QCoreApplication>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "DemoBase.h"
#include "Ferrin.EntityConnection.h"
#include "Gui.ComCtrls.h"
#include "Gui.Grids.h"
#include "GuiTestSupport.h"
#include "Sys.Classes.h"

namespace PagesTest {

namespace {

// This is the folder of the running binary and not the working directory. It is a function because
// applicationDirPath needs the application object, which does not exist yet during static
// initialisation.
std::filesystem::path BinaryFolder() { return QCoreApplication::applicationDirPath().toStdString(); }

}  // namespace

void TPagesTest::SetUp() {
  TTourAppTest::SetUp();
  // A press whose handler fails reaches the application's exception
  // display; here it is recorded.
  RecordErrors();
  LayOutRunFolder();
  // The pages' sources and forms, as the build lays them out beside the
  // program.
  for (const char* folder : {"DataContext", "EntityDataSet"})
    if (std::filesystem::exists(BinaryFolder() / folder))
      std::filesystem::copy(BinaryFolder() / folder, Temp.Path() / folder, std::filesystem::copy_options::recursive);
  // The window starts after the folder is filled, so it finds the database and the page files in
  // place.
  Start();
  Control<QToolButton>("sbConnect")->click();
  // A fatal failure in SetUp makes the test framework skip the test body, so no test runs without
  // a connection.
  ASSERT_TRUE(Connection()->Connected());
}

const TPage& TPagesTest::PageOf(const char* Unit) const {
  // The names are compared as std::string, because comparing the char pointers would compare
  // addresses. An unknown unit throws, which fails the test with the name in the message.
  const auto page =
      std::find_if(Pages().begin(), Pages().end(), [&](const TPage& P) { return std::string(P.Unit) == Unit; });
  if (page == Pages().end()) throw std::invalid_argument(std::string("no page ") + Unit);
  return *page;
}

Demo::TDataContextFrame* TPagesTest::OpenPage(const TPage& Page) {
  Gui::TTreeNodes* nodes = Control<Gui::TTreeView>("TreeView")->Items();
  for (int i = 0; i < nodes->Count(); ++i) {
    Gui::TTreeNode* node = nodes->Item(i);
    // Name and category must both match, since one name stands under several categories. Root
    // nodes have no parent and are passed over before its text is read.
    if (node->Text() == Page.Name && node->Parent() && node->Parent()->Text() == Page.Category) {
      Control<Gui::TTreeView>("TreeView")->SetSelected(node);
      Form->OpenSelectedNode();
      // Pending events are delivered before the frame is read.
      QCoreApplication::processEvents();
      return dynamic_cast<Demo::TDataContextFrame*>(Form->Demos()->SelectedDemo()->Frame());
    }
  }
  return nullptr;
}

std::vector<std::string> TPagesTest::Press(QAbstractButton* Button) {
  // The count taken before the click marks where this press's errors begin. With two recorded and
  // one added, the result holds one and Errors keeps all three.
  const size_t before = Errors.size();
  Button->click();
  QCoreApplication::processEvents();
  return std::vector<std::string>(Errors.begin() + static_cast<std::ptrdiff_t>(before), Errors.end());
}

void TPagesTest::Execute(const char16_t* SQL) { Connection()->ExecuteSQL(SQL, nullptr); }

void TPagesTest::ExpectPageText(const char* Unit, const std::string& Actual) {
  const std::filesystem::path expected =
      std::filesystem::path(FERRIN_TEST_PAGES_DIR) / "Expected" / (std::string(Unit) + ".txt");
  const std::string text = TourApp::ReadFile(expected);
  EXPECT_EQ(Actual, text) << "expected in " << expected;
  // The expectation above does not stop the test, so the differing text still gets written. Binary
  // mode keeps its line ends unchanged.
  if (Actual != text) {
    const std::filesystem::path shown = BinaryFolder() / "shown";
    std::filesystem::create_directories(shown);
    std::ofstream(shown / (std::string(Unit) + ".txt"), std::ios::binary) << Actual;
  }
}

void TPagesTest::ExpectScreenshot(const char* Unit) {
  // The folder in the picture's name keeps equally named units of different folders apart.
  const QImage picture = GuiTest::Grab(Form, std::string(PageOf(Unit).Folder) + "_" + Unit);
  EXPECT_EQ(picture.size(), Form->size());
  EXPECT_GT(GuiTest::ColourCount(picture), 2);
}

}  // namespace PagesTest
