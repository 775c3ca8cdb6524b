// The test tree, its fake shell and the fixture's folder.
#include "TestTour.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CategoryFrame.h"
#include "DemoFrame.h"
#include "Ferrin.EntityConnection.h"
#include "Gui.ComCtrls.h"
#include "Gui.Shell.h"
#include "SamplePageM.h"

namespace TestTour {

namespace {

// Each call of Shell() makes a new one of these, yet the records gather in one list, because
// FOpened points at the form's own vector; the form must therefore outlive the shell. FOpens is a
// copy, so a change of ShellOpens reaches only shells made afterwards.
class TRecordingShell : public Sys::TInterfacedObject, public Gui::IShell {
  SYS_CLASS(TRecordingShell, Sys::TInterfacedObject)
 public:
  TRecordingShell(std::vector<Sys::String>* Opened, bool Opens) : FOpened(Opened), FOpens(Opens) {}
  bool Open(const Sys::String& Target) override {
    FOpened->push_back(Target);
    return FOpens;
  }

 private:
  std::vector<Sys::String>* FOpened;
  bool FOpens;
};

}  // namespace

// The order of these calls gives the nodes the positions that the tests pass to Node() and Open().
// A demo inserted after "Take" (2) would move "Third" from 4 to 5 and shift what follows it.
void TTestDemoForm::RegisterDemos() {
  Demo::TDemos* demos = Demos();
  const Sys::TComponentClass sample = Sample::TSamplePageM::StaticMeta();
  const Sys::TComponentClass plain = Demo::TDemoFrame::StaticMeta();
  demos->RegisterCategory(u"Test Tour", u"All demos");
  demos->RegisterCategory(u"Family A", u"The first family");
  demos->RegisterDemo(u"Take", u"Takes rows", u"Takes the first rows", u"Family A", sample, 0, -1, {}, u"Sample");
  demos->RegisterDemo(u"Take & <Skip>", u"", u"Skips <some> & takes", u"Family A", sample, 1);
  demos->RegisterDemo(u"Third", u"The third", u"A page without sources", u"Family A", plain, 0);
  demos->RegisterCategory(u"Family B", u"The second family");
  demos->RegisterDemo(u"Fourth", u"The fourth", u"Four", u"Family B", plain, 0);
  demos->RegisterDemo(u"Fifth", u"The fifth", u"Five", u"Family B", plain, 0);
  demos->RegisterCategory(u"Nested", u"A category of categories");
  demos->RegisterCategory(u"Inner", u"Inside Nested", u"Nested");
  demos->RegisterDemo(u"Sixth", u"The sixth", u"Six", u"Inner", plain, 0);
  demos->RegisterCategory(u"Extras", u"", -1, true);
  demos->RegisterDemo(u"Outside", u"", u"A separate project", u"Extras", nullptr, 0, -1, {}, {}, true);
  demos->RegisterCategory(u"", u"", -1, true);
}

Ferrin::TEntityConnection* TTestDemoForm::GetConnection() {
  // Made on the first request and kept, so later calls return the same connection.
  if (!FConnection) FConnection = Sys::Make<Ferrin::TEntityConnection>(nullptr);
  return FConnection;
}

Sys::Ref<Gui::IShell> TTestDemoForm::Shell() { return Sys::Ref<Gui::IShell>(Sys::Make<TRecordingShell>(&Opened, ShellOpens)); }

Gui::TTreeView* TTestDemoForm::Tree() const { return Control<Gui::TTreeView>("TreeView"); }
Gui::TStatusBar* TTestDemoForm::Status() const { return Control<Gui::TStatusBar>("StatusBar"); }
Gui::TTreeNode* TTestDemoForm::Node(int Position) const { return Tree()->Items()->Item(Position); }
int TTestDemoForm::ActivePosition() const { return ActiveNode ? ActiveNode->AbsoluteIndex() : -1; }

TTempFolder::TTempFolder() {
  // mkdtemp replaces the X's in place, so it needs a writable buffer, and afterwards pattern holds
  // the real folder name. On failure FPath stays empty, which SetUp checks for.
  std::string pattern = (std::filesystem::temp_directory_path() / "ferrin_base_XXXXXX").string();
  FPath = ::mkdtemp(pattern.data()) ? pattern : std::string();
}

TTempFolder::~TTempFolder() {
  std::error_code error;
  // With the error_code overload, a file that can't be removed is reported in error and not thrown
  // out of the destructor.
  if (!FPath.empty()) std::filesystem::remove_all(FPath, error);
}

void TTempFolder::Write(const std::string& Name, const std::string& Text) const {
  const std::filesystem::path file = std::filesystem::path(FPath) / Name;
  // Name may contain folders: "Sample/SamplePageM.cpp" needs "Sample" to exist before the stream
  // can create the file.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << Text;
}

std::string TTempFolder::Read(const std::string& Name) const {
  std::ifstream in(std::filesystem::path(FPath) / Name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

// A file that can't be opened gives an empty text, which is how SetUp notices a missing one.
// Binary mode keeps the line endings as they are stored.
std::string FileText(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string SourceFile(const std::string& Name) { return FileText(std::string(FERRIN_TEST_BASE_DIR) + "/" + Name); }

std::string BuiltFile(const std::string& Name) {
  return FileText(QCoreApplication::applicationDirPath().toStdString() + "/" + Name);
}

void TTourTest::SetUp() {
  // A failed ASSERT leaves SetUp at once with Form still null, hence the check in TearDown.
  ASSERT_FALSE(Temp.Path().empty());
  if (InOwnFolder) {
    for (const char* name : {"Sample/SamplePageM.cpp", "Sample/SamplePageM.ui"}) {
      const std::string text = BuiltFile(name);
      ASSERT_FALSE(text.empty()) << name << " is not beside the test binary";
      Temp.Write(name, text);
    }
    // Set before the form is made, so that the form already starts with the temporary folder's
    // paths.
    Paths = std::make_unique<Sys::TPathsOverride>(Temp.Folder());
  }
  // These statics outlast a single test. Starting Made at 0 gives the first page of each test the
  // Serial 1.
  Sample::TSamplePage::Made = 0;
  Sample::TSamplePage::Finalized = 0;
  Sample::TSamplePage::MakingFails = false;
  Form = Sys::Make<TTestDemoForm>(nullptr);
  Form->resize(1100, 600);
  Form->show();
  QCoreApplication::processEvents();
}

void TTourTest::TearDown() {
  // The form goes before the paths are restored, so its teardown still runs under the override;
  // Temp is removed later, with the fixture itself.
  if (Form) Form->Free();
  Paths.reset();
}

void TTourTest::Open(int Position) {
  // OpenSelectedNode takes no position, so the selection has to be made first.
  Form->Tree()->SetSelected(Form->Node(Position));
  Form->OpenSelectedNode();
}

QImage GrabScreenshot(QWidget* Widget, const std::string& Name) {
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
  QDir().mkpath(folder);
  const QImage image = Widget->grab().toImage();
  image.save(folder + u'/' + QString::fromStdString(Name) + QStringLiteral(".png"));
  return image;
}

}  // namespace TestTour
