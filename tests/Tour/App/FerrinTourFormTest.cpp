// The main window on its own folder: the settings file (first run, a file
// missing a value, the history's limits, a file that claims too many
// entries, an empty connection string, the owner-only mode), the provider
// and dialect boxes (a
// single-dialect provider, names that match no entry), the create and drop
// scripts on SQLite (a missing script, a refused confirmation, Create while
// disconnected, a failing statement, a connection that drops under a
// failing statement, the open page's rows after Drop and Create) and
// closing with a page open.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QLocale>
#include <QMessageBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>

#include "Data.DB.h"
#include "DemoFrame.h"
#include "Demo.Context.h"
#include "Ferrin.DataProvider.DBX.h"
#include "Ferrin.DataProvider.Registry.h"
#include "Ferrin.EntityConnection.h"
#include "GuiTestSupport.h"
#include "Gui.ComCtrls.h"
#include "Gui.Grids.h"
#include "Gui.StdCtrls.h"
#include "TourAppTest.h"

namespace {

using TourApp::ErrorOf;
using TourApp::TTourAppTest;

// A dbExpress connection that always works in the SQLite dialect.
class TSingleDialectConnection : public Ferrin::TDBXConnectionProvider {
  SYS_CLASS(TSingleDialectConnection, Ferrin::TDBXConnectionProvider)
 public:
  using inherited::inherited;

 protected:
  Sys::String GetDialectName() override { return u"SQLite"; }
};

// A query whose connection drops when a statement fails.
class TDroppingQuery : public Ferrin::TDBXQueryProvider {
  SYS_CLASS(TDroppingQuery, Ferrin::TDBXQueryProvider)
 public:
  using inherited::inherited;
  int DoExecute() override {
    try {
      return inherited::DoExecute();
    } catch (...) {
      Connection()->Disconnect();
      throw;
    }
  }
};

// A provider of one dialect over the dbExpress SQLite driver, whose
// connection drops under a failing statement.
class TSingleDialectProvider : public Ferrin::TDBXDataProvider {
  SYS_CLASS(TSingleDialectProvider, Ferrin::TDBXDataProvider)
 public:
  using inherited::inherited;
  static Ferrin::TConnectionProviderClass GetConnectionProviderClass() { return TSingleDialectConnection::StaticMeta(); }
  static Ferrin::TQueryProviderClass GetQueryProviderClass() { return TDroppingQuery::StaticMeta(); }
  static Sys::String ProviderName() { return u"Single"; }
  static bool MultiDialect() { return false; }
};

// Registered with the provider manager for a test's length.
struct TRegisteredSingleDialect {
  TRegisteredSingleDialect() { Ferrin::DataProviderManager()->RegisterDataProvider(TSingleDialectProvider::StaticMeta()); }
  ~TRegisteredSingleDialect() {
    Ferrin::DataProviderManager()->UnRegisterDataProvider(TSingleDialectProvider::StaticMeta());
  }
};

std::string DefaultString() { return Demo::TFerrinTourForm::DefaultConnectionString().ToUtf8(); }

class TFerrinTourFormTest : public TTourAppTest {
 protected:
  // Selects the provider entry of that text as a user does.
  void ChooseProvider(const char16_t* Name) {
    Box("cbProvider")->SetItemIndex(Box("cbProvider")->Items()->IndexOf(Name));
    Form->cbProviderChange();
  }
  // Types a connection string and connects through the Connect button.
  void ConnectWith(const Sys::String& Text) {
    Box("edConnectionString")->SetText(Text);
    Form->Connect(Form->GetConnection());
  }
  // Clicks Create or Drop and answers the question (kept in Question) with
  // Answer; the message shown after the script, when one is expected, is
  // kept in Shown.
  void ClickScript(const char* Button, const char* Answer, QString* Shown) {
    Question.clear();
    GuiTest::CloseNextDialog(&Question, Answer);
    if (Shown) GuiTest::CloseNextDialog(Shown, "OK");
    Control<QToolButton>(Button)->click();
    QCoreApplication::processEvents();
  }
  // The SQLite create script of the folder (the statements given).
  void WriteCreateScript(const std::string& Text) { Write("Scripts/SQLite/create.sql", Text); }
  void MakeDatabaseFolder() { std::filesystem::create_directories(Temp.Path() / "DB" / "SQLite"); }
  bool TableExists(const char* Name) {
    return Column(u"select count(*) from sqlite_master where name = '" + Sys::Utf8ToString(Name) + u"'") ==
           std::vector<std::string>{"1"};
  }

  QString Question;
};

// With the single-dialect provider registered for the fixture's length:
// the form and its connection go before the provider.
class TSingleDialectTest : public TFerrinTourFormTest {
 protected:
  TRegisteredSingleDialect Single;
};

TEST_F(TFerrinTourFormTest, FirstRunAppliesAndWritesTheSQLiteDefaultOwnerOnly) {
  Start();
  EXPECT_EQ(Box("cbProvider")->Text(), u"dbExpress");
  EXPECT_EQ(Box("cbDialect")->Text(), u"SQLite");
  EXPECT_TRUE(Box("cbDialect")->isEnabled());
  EXPECT_EQ(Box("edConnectionString")->Text().ToUtf8(), DefaultString());
  EXPECT_EQ(DefaultString(), "DriverName=Sqlite;Database=" + Temp.Path().string() + "/DB/SQLite/demo.db3;LoginPrompt=False");
  EXPECT_EQ(Setting(u"Connection", u"ProviderName"), "dbExpress");
  EXPECT_EQ(Setting(u"Connection", u"DialectName"), "SQLite");
  EXPECT_EQ(Setting(u"Connection", u"ConnectionString"), DefaultString());
  EXPECT_EQ(Setting(u"History", u"Count"), "1");
  EXPECT_EQ(Setting(u"History", u"Item1"), DefaultString());
  EXPECT_EQ(SettingsMode(), 0600u);
  EXPECT_FALSE(Connection()->Connected());
  EXPECT_EQ(Form->Caption(), u"Ferrin Demo - Ferrin Demo");
}

TEST_F(TFerrinTourFormTest, AFileWithoutConnectionStringKeepsItsHistoryUnderTheDefault) {
  Write("test_app.ini",
        "[Connection]\nProviderName=ADO\nDialectName=PostgreSQL\nConnectionString=\n"
        "[History]\nCount=2\nItem1=Driver=one\nItem2=Driver=two\n");
  Start();
  EXPECT_EQ(Box("cbProvider")->Text(), u"dbExpress");
  EXPECT_EQ(Box("cbDialect")->Text(), u"SQLite");
  EXPECT_EQ(Entries("edConnectionString"), DefaultString() + "\nDriver=one\nDriver=two\n");
  EXPECT_EQ(Setting(u"Connection", u"ConnectionString"), DefaultString());
  EXPECT_EQ(Setting(u"History", u"Count"), "3");
  EXPECT_EQ(Setting(u"History", u"Item1"), DefaultString());
  EXPECT_EQ(Setting(u"History", u"Item3"), "Driver=two");
}

TEST_F(TFerrinTourFormTest, AWholeFileIsUsedAndAClaimedCountIsKeptToTen) {
  std::string file = "[Connection]\nProviderName=ADO\nDialectName=MySQL\nConnectionString=Driver=mine\n[History]\n";
  for (int k = 1; k <= 12; ++k) file += "Item" + std::to_string(k) + "=Driver=" + std::to_string(k) + "\n";
  const struct {
    const char* Count;
    int Entries;
  } cases[] = {{"1000", 10}, {"3", 3}, {"-5", 0}, {"none", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Count);
    Write("test_app.ini", file + "Count=" + c.Count + "\n");
    Start();
    EXPECT_EQ(Box("cbProvider")->Text(), u"ADO");
    EXPECT_EQ(Box("cbDialect")->Text(), u"MySQL");
    EXPECT_EQ(Connection()->DialectName(), u"MySQL");
    EXPECT_EQ(Box("edConnectionString")->Text(), u"Driver=mine");
    EXPECT_EQ(Box("edConnectionString")->Items()->Count(), c.Entries);
    Stop();
  }
}

TEST_F(TFerrinTourFormTest, NamesThatMatchNoEntryLeaveTheBoxesWithoutSelection) {
  Write("test_app.ini", "[Connection]\nProviderName=Nowhere\nDialectName=Nothing\nConnectionString=Driver=x\n");
  Start();
  EXPECT_EQ(Box("cbProvider")->ItemIndex(), -1);
  EXPECT_EQ(Box("cbDialect")->ItemIndex(), -1);
  EXPECT_FALSE(Box("cbDialect")->isEnabled());
  EXPECT_EQ(Form->SelectedProvider(), nullptr);
  EXPECT_EQ(ErrorOf([&] { Form->Connect(Connection()); }), "[TEntityConnection]\r\n\r\nData provider is not specified");
}

TEST_F(TFerrinTourFormTest, TheHistoryHoldsEachStringOnceAndWritesTheNewestTen) {
  Start();
  MakeDatabaseFolder();
  const Sys::String base = u"DriverName=Sqlite;Database=" + Sys::Utf8ToString((Temp.Path() / "h").string());
  ConnectWith(base + u"1.db3");
  Form->Disconnect();
  ConnectWith(base + u"1.db3");
  EXPECT_EQ(Setting(u"History", u"Count"), "2");  // the default and this one
  Form->Disconnect();
  // The list's search ignores letter case: the entry moves up as it is,
  // the box keeps the text as typed.
  const Sys::String typed = u"DRIVERNAME" + Sys::Copy(Sys::Utf8ToString(DefaultString()), 11, 1000);
  Box("edConnectionString")->SetText(typed);
  Form->SaveSettings();
  EXPECT_EQ(Setting(u"History", u"Count"), "2");
  EXPECT_EQ(Setting(u"History", u"Item1"), DefaultString());
  EXPECT_EQ(Setting(u"Connection", u"ConnectionString"), typed.ToUtf8());
  for (int k = 1; k <= 12; ++k) {
    ConnectWith(base + Sys::IntToStr(k) + u".db3");
    Form->Disconnect();
  }
  EXPECT_EQ(Setting(u"History", u"Count"), "10");
  EXPECT_EQ(Setting(u"History", u"Item1"), (base + u"12.db3").ToUtf8());
  EXPECT_EQ(Setting(u"History", u"Item10"), (base + u"3.db3").ToUtf8());
  EXPECT_EQ(Setting(u"Connection", u"ConnectionString"), (base + u"12.db3").ToUtf8());
  EXPECT_EQ(Box("edConnectionString")->Items()->Count(), 13);  // the list itself is not cut
  EXPECT_EQ(SettingsMode(), 0600u);
}

// An empty connection string in the connect box connects nowhere and says
// so (the database connected before stays closed), and the history never
// takes it, not when the settings are saved at close either.
TEST_F(TFerrinTourFormTest, AnEmptyConnectionStringConnectsNowhereAndStaysOutOfTheHistory) {
  Start();
  MakeDatabaseFolder();
  const Sys::String used = u"DriverName=Sqlite;Database=" + Sys::Utf8ToString((Temp.Path() / "e.db3").string());
  ConnectWith(used);
  Form->Disconnect();
  EXPECT_EQ(ErrorOf([&] { ConnectWith(u""); }),
            "[TDBXConnectionProvider]\r\n\r\nThe connection string is not specified");
  EXPECT_FALSE(Form->GetConnection()->Connected());
  EXPECT_TRUE(Control<QToolButton>("sbConnect")->isEnabled());
  Form->SaveSettings();
  EXPECT_EQ(Setting(u"History", u"Count"), "2");
  EXPECT_EQ(Setting(u"History", u"Item1"), used.ToUtf8());
  EXPECT_EQ(Setting(u"History", u"Item2"), DefaultString());
  EXPECT_EQ(Box("edConnectionString")->Items()->IndexOf(u""), -1);
}

TEST(MaskPasswordsTest, HidesEveryPasswordValueAndKeepsTheRest) {
  const struct {
    const char16_t* Text;
    const char16_t* Shown;
  } cases[] = {
      {u"DriverName=Sqlite;Database=a.db3", u"DriverName=Sqlite;Database=a.db3"},
      {u"Driver={X};Uid=me;Pwd=secret;Port=1", u"Driver={X};Uid=me;Pwd=*****;Port=1"},
      {u"User_Name=me;password = s3;", u"User_Name=me;password =*****;"},
      {u"PWD={a;b}c;Database=d", u"PWD=*****;Database=d"},
      {u"Password=\"x;y\";Server=s", u"Password=*****;Server=s"},
      {u"Pwd=", u"Pwd=*****"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Sys::String(c.Text).ToUtf8());
    EXPECT_EQ(Demo::MaskPasswords(c.Text), c.Shown);
  }
}

TEST_F(TFerrinTourFormTest, TheHistoryListShowsPasswordsMaskedAndGivesTheWholeStringWhenChosen) {
  Write("test_app.ini",
        "[Connection]\nProviderName=ADO\nDialectName=MySQL\nConnectionString=Driver=x\n"
        "[History]\nCount=2\nItem1=Driver=x\nItem2=Driver=y;Pwd=secret\n");
  Start();
  Gui::TComboBox* box = Box("edConnectionString");
  auto* delegate = qobject_cast<QStyledItemDelegate*>(box->itemDelegate());
  ASSERT_NE(delegate, nullptr);
  EXPECT_EQ(delegate->displayText(box->itemText(1), QLocale()).toStdString(), "Driver=y;Pwd=*****");
  box->setCurrentIndex(1);
  EXPECT_EQ(box->Text(), u"Driver=y;Pwd=secret");
}

TEST_F(TFerrinTourFormTest, EverySaveLeavesTheFileOwnerOnly) {
  Write("test_app.ini", "[Connection]\nProviderName=dbExpress\nDialectName=SQLite\nConnectionString=" +
                            DefaultString() + "\n");
  ::chmod(SettingsFile().c_str(), 0644);
  Start();
  EXPECT_EQ(SettingsMode(), 0644u);  // read only
  MakeDatabaseFolder();
  ConnectWith(Sys::Utf8ToString(DefaultString()));
  EXPECT_EQ(SettingsMode(), 0600u);
  ::chmod(SettingsFile().c_str(), 0664);
  Form->close();
  EXPECT_EQ(SettingsMode(), 0600u);
  EXPECT_EQ(Form->GetConnection()->Connected(), false);
}

TEST_F(TSingleDialectTest, ASingleDialectProviderShowsItsDialectInADisabledBox) {
  Start();
  EXPECT_NE(Box("cbProvider")->Items()->IndexOf(u"Single"), -1);
  ChooseProvider(u"Single");
  EXPECT_FALSE(Box("cbDialect")->isEnabled());
  EXPECT_EQ(Box("cbDialect")->Text(), u"SQLite");
  // A change of the disabled box changes nothing.
  Box("cbDialect")->SetItemIndex(Box("cbDialect")->Items()->IndexOf(u"Oracle"));
  Form->cbDialectChange();
  EXPECT_EQ(Connection()->DialectName(), u"SQLite");
  ChooseProvider(u"dbExpress");
  EXPECT_TRUE(Box("cbDialect")->isEnabled());
}

TEST_F(TFerrinTourFormTest, AMissingScriptRunsNothing) {
  Start();
  EXPECT_EQ(ErrorOf([&] { Form->ExecScript(Demo::TFerrinTourForm::ScriptFileName(u"SQLite", u"none.sql")); }),
            "The script does not exist");
  EXPECT_FALSE(Connection()->Connected());
}

TEST_F(TFerrinTourFormTest, CreateWhileDisconnectedConnectsRunsTheScriptAndKeepsTheSettings) {
  LayOutRunFolder();
  std::filesystem::remove(Temp.Path() / "DB" / "SQLite" / "demo.db3");
  Start();
  const std::string settings = SettingsText();
  QString shown;
  ClickScript("btCreate", "No", nullptr);
  EXPECT_EQ(Question.toStdString(), "Objects required for the demo will be created in database. Continue?");
  EXPECT_FALSE(Connection()->Connected());

  ClickScript("btCreate", "Yes", &shown);
  EXPECT_EQ(shown.toStdString(), "Database created");
  EXPECT_TRUE(Connection()->Connected());
  EXPECT_FALSE(Control<QToolButton>("sbConnect")->isEnabled());
  EXPECT_TRUE(Control<QToolButton>("sbDisconnect")->isEnabled());
  EXPECT_EQ(Column(u"select count(*) from EMP"), std::vector<std::string>{"14"});
  EXPECT_EQ(SettingsText(), settings);

  ClickScript("btDrop", "Yes", &shown);
  EXPECT_EQ(Question.toStdString(), "Objects required for the demo will be removed from database. Continue?");
  EXPECT_EQ(shown.toStdString(), "Database dropped");
  EXPECT_FALSE(TableExists("EMP"));
  Control<QToolButton>("sbDisconnect")->click();
  EXPECT_FALSE(Connection()->Connected());
  EXPECT_TRUE(Control<QToolButton>("sbConnect")->isEnabled());
}

// Whether the page shows rows of the database: a string grid's below its
// header, an open data set's records.
bool ShowsRows(Demo::TDemoFrame* Page) {
  for (QTableWidget* table : Page->findChildren<QTableWidget*>())
    if (auto* grid = dynamic_cast<Gui::TStringGrid*>(table); grid && grid->RowCount() > 1) return true;
  for (int i = 0; i < Page->ComponentCount(); ++i)
    if (auto* dataSet = dynamic_cast<Data::TDataSet*>(Page->Components(i));
        dataSet && dataSet->Active() && dataSet->RecordCount() > 0)
      return true;
  return false;
}

// Drop takes the tables from under the open page: a page that showed their
// rows (a changing page's grid, a query page's, "Data Validation"'s data
// set) shows none, without an error; Create then brings it the new rows.
TEST_F(TFerrinTourFormTest, AfterDropTheOpenPageShowsNoRowsAndAfterCreateTheNewOnes) {
  StartConnected();
  for (const char16_t* name : {u"Delete Entity", u"Select - Simple", u"Data Validation"}) {
    SCOPED_TRACE(Sys::String(name).ToUtf8());
    Gui::TTreeNode* node = TreeNode(name);
    ASSERT_NE(node, nullptr);
    Control<Gui::TTreeView>("TreeView")->SetSelected(node);
    Form->OpenSelectedNode();
    Demo::TDemoFrame* page = Form->Demos()->SelectedDemo()->Frame();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(ShowsRows(page));
    QString shown;
    ClickScript("btDrop", "Yes", &shown);
    EXPECT_EQ(shown.toStdString(), "Database dropped");
    EXPECT_FALSE(ShowsRows(page));
    ClickScript("btCreate", "Yes", &shown);
    EXPECT_EQ(shown.toStdString(), "Database created");
    EXPECT_TRUE(ShowsRows(page));
    EXPECT_EQ(Errors, std::vector<std::string>{});
  }
}

TEST_F(TFerrinTourFormTest, AFailingStatementLeavesNothingBehind) {
  MakeDatabaseFolder();
  WriteCreateScript("create table KEPT (A integer)\n\ninsert into KEPT values (1)\n\ninsert into MISSING values (2)\n");
  Start();
  Connection()->Connect();
  const std::string error = ErrorOf([&] { Form->ExecCreateScript(); });
  EXPECT_NE(error.find("no such table: MISSING"), std::string::npos) << error;
  EXPECT_TRUE(Connection()->Connected());
  EXPECT_FALSE(Connection()->InTransaction());
  EXPECT_FALSE(TableExists("KEPT"));
}

TEST_F(TSingleDialectTest, ADroppedConnectionReportsTheStatementsOwnError) {
  MakeDatabaseFolder();
  WriteCreateScript("create table KEPT (A integer)\n\nselect * from NOWHERE\n");
  Start();
  ChooseProvider(u"Single");
  Connection()->Connect();
  const std::string error = ErrorOf([&] { Form->ExecCreateScript(); });
  EXPECT_NE(error.find("no such table: NOWHERE"), std::string::npos) << error;
  EXPECT_EQ(error.find("not connected"), std::string::npos) << error;
  EXPECT_FALSE(Connection()->Connected());
  Connection()->Connect();
  EXPECT_FALSE(TableExists("KEPT"));
}

// The tour's tree with one page over the demonstration model's context.
class TFormWithPage : public Demo::TFerrinTourForm {
  SYS_CLASS(TFormWithPage, Demo::TFerrinTourForm)
 public:
  using inherited::inherited;
  void RegisterDemos() override {
    inherited::RegisterDemos();
    Demos()->RegisterDemo(u"Page", u"", u"", u"Working with generics", Demo::TDemoFrame::StaticMeta(), 0);
  }
};

TEST_F(TFerrinTourFormTest, ClosingWithAPageAndItsContextOpenFreesThePageFirst) {
  LayOutRunFolder();
  TFormWithPage* form = Start<TFormWithPage>();
  form->Connect(Connection());
  // The page is the last child of "Working with generics".
  Gui::TTreeView* tree = Control<Gui::TTreeView>("TreeView");
  Gui::TTreeNode* generics = tree->Items()->Item(0)->Item(0)->Item(1);
  ASSERT_EQ(generics->Text(), u"Working with generics");
  Gui::TTreeNode* node = generics->Item(generics->Count() - 1);
  ASSERT_EQ(node->Text(), u"Page");
  tree->SetSelected(node);
  form->OpenSelectedNode();
  Demo::TDemo* page = form->Demos()->SelectedDemo();
  ASSERT_NE(page->Frame(), nullptr);
  EXPECT_EQ(page->Frame()->DemoContext()->GetConnection(), Connection());
  form->close();
  EXPECT_EQ(page->Frame(), nullptr);
  EXPECT_EQ(Setting(u"Connection", u"ConnectionString"), DefaultString());
}

}  // namespace
