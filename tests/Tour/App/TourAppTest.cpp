// The main window's test fixture: the folder, the settings file, the run
// folder and queries on the form's connection.
#include "TourAppTest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <sstream>

#include "Data.DB.h"
#include "Ferrin.DataProvider.Cursor.h"
#include "Ferrin.EntityConnection.h"
#include "Gui.ComCtrls.h"
#include "Gui.Forms.h"
#include "Gui.StdCtrls.h"
#include "GuiTestSupport.h"
#include "Sys.Format.h"
#include "Sys.IniFiles.h"

namespace TourApp {

// Runs the main form in a temporary folder for one test and undoes it afterwards. SetUp redirects
// Sys::Paths before anything else, so a form made later finds its settings, scripts and database
// below Temp. The helpers then drive the form through its named controls, while the settings
// readers go to the file on disk and not to the form. Column asks the form's connection and Stored
// a separate one, so a test can tell what the form sees from what is stored. TearDown goes in a
// fixed order: form, server database, paths, exception handler.
std::vector<std::string> TTourAppTest::BoxesShownBy(const std::function<void()>& Step) {
  const Sys::TApplicationExceptionHandler recording = Sys::SetApplicationExceptionHandler(
      [](Sys::TObject*, const std::exception& E) { Gui::ShowException(E); });
  std::vector<std::string> boxes;
  {
    GuiTest::TBoxCloser closer(Form);
    Step();
    // Events run here and again after the activation, while the closer still lives, so that a box
    // queued by Step is closed and recorded too.
    QCoreApplication::processEvents();
    Form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(Form));
    QCoreApplication::processEvents();
    // Copied inside the block because the closer, and its list with it, ends at the brace.
    boxes = closer.Texts;
  }
  Sys::SetApplicationExceptionHandler(recording);
  return boxes;
}

void TTourAppTest::SetUp() { Paths = std::make_unique<Sys::TPathsOverride>(Sys::Utf8ToString(Temp.Path().string())); }

void TTourAppTest::TearDown() {
  Stop();  // the form's connection goes first
  if (FAdmin) {
    // Empty unless PrivateDatabase got past its create statement; after an earlier failure there
    // is only the connection to free.
    if (!FDropDatabase.IsEmpty()) FAdmin->ExecuteSQL(FDropDatabase, nullptr);
    Sys::Free(FAdmin);
  }
  Paths.reset();
  // Set only if RecordErrors ran. The recorder captures this fixture, so it must not stay
  // installed after the test.
  if (FPreviousHandler) Sys::SetApplicationExceptionHandler(*FPreviousHandler);
}

void TTourAppTest::RecordErrors() {
  FPreviousHandler = Sys::SetApplicationExceptionHandler(
      [this](Sys::TObject*, const std::exception& E) { Errors.push_back(Sys::ExceptionMessage(E).ToUtf8()); });
}

void TTourAppTest::Shown() {
  // The window's own layout at a size a user's screen has; maximized it
  // would take the offscreen screen's, narrower than the window's minimum.
  Form->setWindowState(Qt::WindowNoState);
  Form->resize(1280, 800);
  Form->show();
  QCoreApplication::processEvents();
}

void TTourAppTest::Stop() {
  if (Form) Form->Free();
  // A test may call Stop itself; with Form null, the call in TearDown then does nothing.
  Form = nullptr;
}

Gui::TComboBox* TTourAppTest::Box(const char* Name) const { return Control<Gui::TComboBox>(Name); }

std::string TTourAppTest::Entries(const char* Name) const {
  std::string out;
  const Sys::TStrings* items = Box(Name)->Items();
  for (int i = 0; i < items->Count(); ++i) out += items->Strings(i).ToUtf8() + "\n";
  return out;
}

std::filesystem::path TTourAppTest::SettingsFile() const { return Sys::Paths().SettingsFile().ToUtf8(); }

std::string TTourAppTest::Setting(const char16_t* Section, const char16_t* Key) const {
  const Sys::TIniFile ini(Sys::Paths().SettingsFile());
  // A missing key reads as "(none)", which differs from a key stored with an empty value.
  return ini.ReadString(Section, Key, u"(none)").ToUtf8();
}

std::string TTourAppTest::SettingsText() const {
  std::ifstream in(SettingsFile(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

unsigned TTourAppTest::SettingsMode() const {
  struct stat info {};
  if (::stat(SettingsFile().c_str(), &info) != 0) return 0;
  // Drops the file type and keeps the permission bits: st_mode 0100600 gives 0600. The 0 above
  // means that stat failed.
  return info.st_mode & 07777;
}

void TTourAppTest::Write(const std::string& Name, const std::string& Text) const {
  const std::filesystem::path file = Temp.Path() / Name;
  std::filesystem::create_directories(file.parent_path());
  // The unnamed stream is closed at the end of the statement, so the file is complete when Write
  // returns.
  std::ofstream(file, std::ios::binary) << Text;
}

void TTourAppTest::LayOutRunFolder() const {
  const std::filesystem::path run = FERRIN_TOUR_RUN_DIR;
  // Neither copy may overwrite, so this fails when the files are already there: call it once per
  // test.
  std::filesystem::copy(run / "Scripts", Temp.Path() / "Scripts", std::filesystem::copy_options::recursive);
  std::filesystem::create_directories(Temp.Path() / "DB" / "SQLite");
  std::filesystem::copy_file(run / "DB" / "SQLite" / "demo.db3", Temp.Path() / "DB" / "SQLite" / "demo.db3");
}

Sys::String TTourAppTest::PrivateDatabase(const char* Dialect, const char* Odbc) {
  const Sys::String odbc = Sys::Utf8ToString(Odbc);
  // The process id keeps test processes running side by side apart: process 4711 uses
  // ferrin_app_4711.
  const Sys::String name = u"ferrin_app_" + Sys::IntToStr(int64_t{::getpid()});
  FAdmin = Sys::Make<Ferrin::TEntityConnection>(nullptr);
  FAdmin->Connect(u"Data Provider=ADO;SQL Dialect=" + Sys::Utf8ToString(Dialect) + u";" + odbc);
  // Process ids come round again, and a database left by an aborted run would make the create
  // statement fail.
  FAdmin->ExecuteSQL(u"drop database if exists " + name, nullptr);
  FAdmin->ExecuteSQL(u"create database " + name, nullptr);
  FDropDatabase = u"drop database " + name;
  return Sys::StringReplace(odbc, u"Database=ferrin;", u"Database=" + name + u";");
}

void TTourAppTest::ChooseConnection(const Sys::String& Provider, const Sys::String& Dialect,
                                    const Sys::String& ConnectionString) {
  Box("cbProvider")->SetItemIndex(Box("cbProvider")->Items()->IndexOf(Provider));
  // The dialect is looked up only after this handler has run, in the list as it then stands. The
  // connection string comes last, so neither handler can replace it.
  Form->cbProviderChange();
  Box("cbDialect")->SetItemIndex(Box("cbDialect")->Items()->IndexOf(Dialect));
  Form->cbDialectChange();
  Box("edConnectionString")->SetText(ConnectionString);
}

void TTourAppTest::ClickScript(const char* Button, const char* Done) {
  QString question, shown;
  // Both answers are prepared before the click, since the question and the message come and go
  // before click() returns.
  GuiTest::CloseNextDialog(&question, "Yes");
  GuiTest::CloseNextDialog(&shown, "OK");
  Control<QToolButton>(Button)->click();
  EXPECT_EQ(shown.toStdString(), Done);
}

void TTourAppTest::StartConnected() {
  // Recording starts before the form is made, so errors raised while it starts are caught as well.
  RecordErrors();
  LayOutRunFolder();
  Start();
  Control<QToolButton>("sbConnect")->click();
}

Gui::TTreeNode* TTourAppTest::TreeNode(const char16_t* Text) const {
  Gui::TTreeNodes* nodes = Control<Gui::TTreeView>("TreeView")->Items();
  for (int i = 0; i < nodes->Count(); ++i)
    if (nodes->Item(i)->Text() == Text) return nodes->Item(i);
  return nullptr;
}

std::vector<std::string> TTourAppTest::Column(const Sys::String& SQL) const {
  std::vector<std::string> values;
  for (const Sys::Ref<Ferrin::IFRCursor> c = Connection()->ExecuteCursor(SQL, nullptr); !c->Eof(); c->Next())
    values.push_back(c->Fields()->Fields(0)->AsString().ToUtf8());
  return values;
}

std::vector<std::string> TTourAppTest::Stored(const Sys::String& SQL) const {
  auto* connection = Sys::Make<Ferrin::TEntityConnection>(nullptr);
  std::vector<std::string> values;
  try {
    connection->Connect(u"dbExpress", Demo::TFerrinTourForm::DefaultConnectionString());
    // The cursor belongs to the loop and is released before the connection is freed, also when a
    // row throws.
    for (const Sys::Ref<Ferrin::IFRCursor> c = connection->ExecuteCursor(SQL, nullptr); !c->Eof(); c->Next())
      values.push_back(c->Fields()->Fields(0)->AsString().ToUtf8());
  } catch (...) {
    connection->Free();
    throw;
  }
  connection->Free();
  return values;
}

}  // namespace TourApp
