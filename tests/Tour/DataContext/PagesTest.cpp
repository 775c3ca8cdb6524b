// The data-context pages' test fixture: the window registering the pages,
// the fresh run folder, opening and pressing, expected texts and
// screenshots.
#include "PagesTest.h"

#include <QCoreApplication>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DemoBase.h"
#include "Ferrin.EntityConnection.h"
#include "Gui.ComCtrls.h"
#include "Gui.Grids.h"
#include "GuiTestSupport.h"
#include "Sys.Classes.h"

namespace PagesTest {

namespace {

// The pages of the running test; the window's tree registers them.
const std::vector<TPage>* RegisteredPages = nullptr;

// FerrinTour's main window whose tree holds the pages under test in their
// variants' categories.
class TPagesTourForm : public Demo::TFerrinTourForm {
  SYS_CLASS(TPagesTourForm, Demo::TFerrinTourForm)
 public:
  using inherited::inherited;
  void RegisterDemos() override {
    inherited::RegisterDemos();
    for (const TPage& p : *RegisteredPages)
      Demos()->RegisterDemo(p.Name, p.Hint, {}, p.Category, p.Class, 0, 1, {}, Sys::String::FromUtf8(p.Folder));
  }
};

std::string ReadFile(const std::filesystem::path& File) {
  std::ifstream in(File, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::filesystem::path BinaryFolder() { return QCoreApplication::applicationDirPath().toStdString(); }

}  // namespace

TLines LinesOf(const Sys::TStrings* Strings, int From) {
  TLines lines;
  for (int i = From; i < Strings->Count(); ++i) lines.push_back(Strings->Strings(i).ToUtf8());
  return lines;
}

std::string Joined(const TLines& Lines) {
  std::string text;
  for (const std::string& line : Lines) text += line + "\n";
  return text;
}

std::string RowText(const Gui::TStringGrid* Grid, int Row) {
  std::string text;
  for (int col = 0; col < Grid->ColCount(); ++col) text += (col ? " | " : "") + Grid->Cells(col, Row).ToUtf8();
  return text;
}

TLines GridLines(const Gui::TStringGrid* Grid) {
  TLines lines;
  for (int row = 0; row < Grid->RowCount(); ++row) lines.push_back(RowText(Grid, row));
  return lines;
}

void TPagesTest::SetUp() {
  TTourAppTest::SetUp();
  // A press whose handler fails reaches the application's exception
  // display; here it is recorded.
  FPreviousHandler = Sys::SetApplicationExceptionHandler(
      [this](Sys::TObject*, const std::exception& E) { Errors.push_back(Sys::ExceptionMessage(E).ToUtf8()); });
  LayOutRunFolder();
  // The pages' sources and forms, as the build lays them out beside the
  // program.
  for (const char* folder : {"DataContext", "EntityDataSet"})
    if (std::filesystem::exists(BinaryFolder() / folder))
      std::filesystem::copy(BinaryFolder() / folder, Temp.Path() / folder, std::filesystem::copy_options::recursive);
  RegisteredPages = &Pages();
  Start<TPagesTourForm>();
  Control<QToolButton>("sbConnect")->click();
  ASSERT_TRUE(Connection()->Connected());
}

void TPagesTest::TearDown() {
  TTourAppTest::TearDown();
  Sys::SetApplicationExceptionHandler(FPreviousHandler);
  RegisteredPages = nullptr;
}

const TPage& TPagesTest::PageOf(const char* Unit) const {
  const auto page =
      std::find_if(Pages().begin(), Pages().end(), [&](const TPage& P) { return std::string(P.Unit) == Unit; });
  if (page == Pages().end()) throw std::invalid_argument(std::string("no page ") + Unit);
  return *page;
}

Demo::TDataContextFrame* TPagesTest::OpenPage(const TPage& Page) {
  Gui::TTreeNodes* nodes = Control<Gui::TTreeView>("TreeView")->Items();
  for (int i = 0; i < nodes->Count(); ++i) {
    Gui::TTreeNode* node = nodes->Item(i);
    if (node->Text() == Page.Name && node->Parent() && node->Parent()->Text() == Page.Category) {
      Control<Gui::TTreeView>("TreeView")->SetSelected(node);
      Form->OpenSelectedNode();
      QCoreApplication::processEvents();
      return dynamic_cast<Demo::TDataContextFrame*>(Form->Demos()->SelectedDemo()->Frame());
    }
  }
  return nullptr;
}

std::vector<QAbstractButton*> TPagesTest::VisibleButtons(QWidget* Page) {
  std::vector<QAbstractButton*> buttons;
  // A navigator's buttons lie deeper.
  for (QAbstractButton* b :
       Child<QWidget>(Page, "pnButtons")->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
    if (b->isVisibleTo(Page)) buttons.push_back(b);
  std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
  return buttons;
}

std::vector<std::string> TPagesTest::Press(QAbstractButton* Button) {
  const size_t before = Errors.size();
  Button->click();
  QCoreApplication::processEvents();
  return std::vector<std::string>(Errors.begin() + static_cast<std::ptrdiff_t>(before), Errors.end());
}

void TPagesTest::Execute(const char16_t* SQL) { Connection()->ExecuteSQL(SQL, nullptr); }

void TPagesTest::ExpectPageText(const char* Unit, const std::string& Actual) {
  const std::filesystem::path expected =
      std::filesystem::path(FERRIN_TEST_PAGES_DIR) / "Expected" / (std::string(Unit) + ".txt");
  const std::string text = ReadFile(expected);
  EXPECT_EQ(Actual, text) << "expected in " << expected;
  if (Actual != text) {
    const std::filesystem::path shown = BinaryFolder() / "shown";
    std::filesystem::create_directories(shown);
    std::ofstream(shown / (std::string(Unit) + ".txt"), std::ios::binary) << Actual;
  }
}

void TPagesTest::ExpectScreenshot(const char* Unit) {
  const QImage picture = GuiTest::Grab(Form, std::string(PageOf(Unit).Folder) + "_" + Unit);
  EXPECT_EQ(picture.size(), Form->size());
  EXPECT_GT(GuiTest::ColourCount(picture), 2);
}

}  // namespace PagesTest
