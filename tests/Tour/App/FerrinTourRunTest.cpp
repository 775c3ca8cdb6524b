// FerrinTour as it runs: the run folder laid out as the build makes it, the
// main window and the about box made as the program makes them, connected
// to the default SQLite database, with screenshots of both windows; the
// about box's links under the mouse, clicked and not opened; and the same
// connection flow (choose ADO and a dialect, type the connection string,
// connect, create, drop) on the private PostgreSQL and MariaDB servers,
// where a failing script leaves nothing behind too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <string>

#include "CategoryFrame.h"
#include "DemoBase.h"
#include "Ferrin.EntityConnection.h"
#include "FerrinAbout.h"
#include "Gui.ComCtrls.h"
#include "Gui.Graphics.h"
#include "Gui.Shell.h"
#include "Gui.StdCtrls.h"
#include "GuiTestSupport.h"
#include "TourAppTest.h"

namespace {

using TourApp::TTourAppTest;

// The about box with a shell that records what it is asked to open and
// answers whether it could (as a desktop with or without the program).
class TRecordingShell : public Sys::TInterfacedObject, public Gui::IShell {
  SYS_CLASS(TRecordingShell, Sys::TInterfacedObject)
 public:
  TRecordingShell(std::vector<std::string>* Opened, bool Opens) : FOpened(Opened), FOpens(Opens) {}
  bool Open(const Sys::String& Target) override {
    FOpened->push_back(Target.ToUtf8());
    return FOpens;
  }

 private:
  std::vector<std::string>* FOpened;
  bool FOpens;
};

class TTestAboutForm : public Demo::TFerrinAboutForm {
  SYS_CLASS(TTestAboutForm, Demo::TFerrinAboutForm)
 public:
  using inherited::inherited;
  Sys::Ref<Gui::IShell> Shell() override {
    return Sys::Ref<Gui::IShell>(Sys::Make<TRecordingShell>(&Opened, ShellOpens));
  }
  std::vector<std::string> Opened;
  bool ShellOpens = true;
  QLabel* Link(const char* Name) const { return findChild<QLabel*>(QString::fromLatin1(Name)); }
};

class TFerrinTourRunTest : public TTourAppTest {
 protected:
  void TearDown() override {
    if (About) About->Free();
    TTourAppTest::TearDown();
  }
  TTestAboutForm* About = nullptr;
};

// Checks a screenshot: the widget's size and more than one colour.
void ExpectPicture(QWidget* Widget, const std::string& Name) {
  const QImage image = GuiTest::Grab(Widget, Name);
  EXPECT_EQ(image.size(), Widget->size()) << Name;
  EXPECT_GT(GuiTest::ColourCount(image), 1) << Name;
}

TEST_F(TFerrinTourRunTest, TheProgramStartsInItsRunFolderConnectsAndShowsTheRootPage) {
  LayOutRunFolder();
  Start();
  About = Sys::Make<TTestAboutForm>(nullptr);
  EXPECT_EQ(Demo::FerrinAboutForm(), About);
  EXPECT_GT(Control<Gui::TTreeView>("TreeView")->Items()->Count(), 17);  // categories and demonstrations
  EXPECT_EQ(Form->Demos()->SelectedDemo()->Name(), u"Ferrin Demo");
  EXPECT_NE(dynamic_cast<Demo::TCategoryFrame*>(Form->Demos()->SelectedDemo()->Frame()), nullptr);

  Control<QToolButton>("sbConnect")->click();
  ASSERT_TRUE(Connection()->Connected());
  EXPECT_EQ(Column(u"select count(*) from EMP"), std::vector<std::string>{"14"});
  EXPECT_EQ(Column(u"select DNAME from DEPT where DEPTNO = 40"), std::vector<std::string>{"OPERATIONS"});
  EXPECT_FALSE(Control<QToolButton>("sbConnect")->isEnabled());
  QCoreApplication::processEvents();
  ExpectPicture(Form, "FerrinTour");

  About->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(About->size(), QSize(386, 276));
  EXPECT_EQ(About->Caption(), u"About Ferrin");
  ExpectPicture(About, "FerrinAbout");
  About->hide();
}

TEST_F(TFerrinTourRunTest, TheAboutLabelShowsTheAboutBoxModallyAndItsLinksOpenThroughTheShell) {
  Start();
  About = Sys::Make<TTestAboutForm>(nullptr);
  bool shown = false;
  QTimer::singleShot(0, [&] {
    shown = About->isVisible() && About->isModal();
    About->findChild<QPushButton*>(QStringLiteral("btOK"))->click();
  });
  Form->lbAboutClick(Form);
  EXPECT_TRUE(shown);
  EXPECT_FALSE(About->isVisible());
  EXPECT_EQ(About->ModalResult(), Gui::TModalResult::mrOk);

  QLabel* mail = About->Link("lbMail");
  About->LinkMouseMove(mail);
  for (const char* link : {"lbWeb", "lbMail", "lbForum"}) About->LinkClick(About->Link(link));
  EXPECT_EQ(About->Opened, (std::vector<std::string>{"https://ferrin.example.org", "mailto:tour@ferrin.example.org",
                                                     "https://ferrin.example.org/forum"}));
  EXPECT_EQ(mail->palette().color(QPalette::WindowText), Gui::ToQColor(Gui::clBlue));
}

// The mouse moved as a user moves it: over each link, which lights up while
// the others are blue, then over the dialog's free area, where all three
// are blue again.
TEST_F(TFerrinTourRunTest, ALinkLightsUpUnderTheMouseAndTheFreeAreaTurnsAllBlue) {
  About = Sys::Make<TTestAboutForm>(nullptr);
  About->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(About));
  const char* links[] = {"lbWeb", "lbMail", "lbForum"};
  // Per link "b" for blue, "H" for the hot colour.
  const auto colours = [&] {
    std::string shown;
    for (const char* link : links) {
      const QColor c = About->Link(link)->palette().color(QPalette::WindowText);
      const bool hot = c == Gui::ToQColor(Demo::TFerrinAboutForm::HotLinkColor);
      shown += c == Gui::ToQColor(Gui::clBlue) ? 'b' : hot ? 'H' : '?';
    }
    return shown;
  };
  EXPECT_EQ(colours(), "bbb");
  const std::string lit[] = {"Hbb", "bHb", "bbH"};
  for (int i = 0; i < 3; ++i) {
    QLabel* link = About->Link(links[i]);
    QTest::mouseMove(link, link->rect().center());
    EXPECT_EQ(colours(), lit[i]) << links[i];
    QTest::mouseMove(link, link->rect().center() + QPoint(3, 1));  // moving on over the same link
    EXPECT_EQ(colours(), lit[i]) << links[i];
  }
  const QPoint free(300, 215);
  ASSERT_EQ(About->ClientArea()->childAt(free), nullptr);
  QTest::mouseMove(About->ClientArea(), free);
  EXPECT_EQ(colours(), "bbb");
  About->hide();
}

// On a desktop without a web browser or mail program, a clicked link is
// named in an error box.
TEST_F(TFerrinTourRunTest, ALinkTheDesktopCouldNotOpenIsNamedInABox) {
  About = Sys::Make<TTestAboutForm>(nullptr);
  About->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(About));
  About->ShellOpens = false;
  QString shown;
  GuiTest::CloseNextDialog(&shown, "OK");
  QTest::mouseClick(About->Link("lbMail"), Qt::LeftButton);
  EXPECT_EQ(shown.toStdString(), "The address mailto:tour@ferrin.example.org could not be opened.");
  EXPECT_EQ(About->Opened, std::vector<std::string>{"mailto:tour@ferrin.example.org"});
  EXPECT_EQ(About->Link("lbMail")->palette().color(QPalette::WindowText), Gui::ToQColor(Gui::clBlue));
  About->hide();
}

// ------------------------------------------------- the servers through ADO

// Sets `out` to the server's ODBC connection string from the environment
// variable, or ends the test: a failure when CI is set, a skip otherwise.
#define REQUIRE_SERVER(out)                                                                   \
  const char* out = std::getenv(Server.Variable);                                             \
  if (!out || !*out) {                                                                        \
    if (std::getenv("CI")) FAIL() << "the environment variable " << Server.Variable << " is missing"; \
    GTEST_SKIP() << "the environment variable " << Server.Variable << " is not set (scripts/servers.sh)"; \
  }

struct TServer {
  const char* Dialect;
  const char* Variable;
};
[[maybe_unused]] void PrintTo(const TServer& Server, std::ostream* Out) { *Out << Server.Dialect; }

class TFerrinTourServerTest : public TTourAppTest {
 protected:
  Sys::String PrivateDatabase(const char* Odbc) { return TTourAppTest::PrivateDatabase(Server.Dialect, Odbc); }
  void ChooseServer(const Sys::String& ConnectionString) {
    ChooseConnection(u"ADO", Sys::Utf8ToString(Server.Dialect), ConnectionString);
  }

  TServer Server{"PostgreSQL", "FERRIN_PG_ODBC"};
};

class TFerrinTourServerFlowTest : public TFerrinTourServerTest, public ::testing::WithParamInterface<TServer> {
 protected:
  void SetUp() override {
    Server = GetParam();
    TFerrinTourServerTest::SetUp();
  }
};

TEST_P(TFerrinTourServerFlowTest, ConnectCreateAndDropThroughADO) {
  REQUIRE_SERVER(odbc);
  const Sys::String connectionString = PrivateDatabase(odbc);
  LayOutRunFolder();
  Start();
  ChooseServer(connectionString);
  Control<QToolButton>("sbConnect")->click();
  ASSERT_TRUE(Connection()->Connected());
  EXPECT_EQ(Setting(u"Connection", u"ProviderName"), "ADO");
  EXPECT_EQ(Setting(u"Connection", u"DialectName"), Server.Dialect);
  EXPECT_EQ(Setting(u"History", u"Item1"), connectionString.ToUtf8());
  EXPECT_EQ(SettingsMode(), 0600u);

  ClickScript("btCreate", "Database created");
  EXPECT_EQ(Column(u"select count(*) from EMP"), std::vector<std::string>{"14"});
  ClickScript("btDrop", "Database dropped");
  EXPECT_THROW(Column(u"select count(*) from EMP"), Sys::Exception);
  Control<QToolButton>("sbDisconnect")->click();
  EXPECT_FALSE(Connection()->Connected());
}

INSTANTIATE_TEST_SUITE_P(Servers, TFerrinTourServerFlowTest,
                         ::testing::Values(TServer{"PostgreSQL", "FERRIN_PG_ODBC"},
                                           TServer{"MySQL", "FERRIN_MARIADB_ODBC"}),
                         [](const auto& Info) { return std::string(Info.param.Dialect); });

// PostgreSQL undoes the tables a failed script made; MySQL commits each one.
TEST_F(TFerrinTourServerTest, AFailingStatementLeavesNothingBehindOnPostgreSQL) {
  REQUIRE_SERVER(odbc);
  const Sys::String connectionString = PrivateDatabase(odbc);
  Write("Scripts/PostgreSQL/create.sql",
        "create table KEPT (A integer)\n\ninsert into KEPT values (1)\n\ninsert into MISSING values (2)\n");
  Start();
  ChooseServer(connectionString);
  Form->Connect(Connection());
  const std::string error = TourApp::ErrorOf([&] { Form->ExecCreateScript(); });
  EXPECT_NE(error.find("relation \"missing\" does not exist"), std::string::npos) << error;
  EXPECT_TRUE(Connection()->Connected());
  EXPECT_EQ(Column(u"select count(*) from information_schema.tables where table_name = 'kept'"),
            std::vector<std::string>{"0"});
}

}  // namespace
