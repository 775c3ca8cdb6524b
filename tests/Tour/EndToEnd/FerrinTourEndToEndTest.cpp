// FerrinTour end to end, as a person uses it: the real main window, run
// three times, on the default SQLite database (provider "dbExpress"), and
// through provider "ADO" on the private PostgreSQL and MariaDB servers
// (dialects "PostgreSQL" and "MySQL", a database of this process made with
// the Create button), and once more on SQLite with every page disconnected
// and connected again (the window's buttons) once it is open, before it is
// read: a page then shows what it shows on a fresh connection. Every
// demonstration of the tree, on fresh data (a new copy of demo.db3; the
// drop and create scripts on a server), is clicked in the tree, its buttons
// pressed in order, and what it shows compared
// with the expected texts of the page tests (tests/Tour/DataContext/Expected,
// tests/Tour/EntityDataSet/Expected, tests/Tour/LINQ/Expected); the window,
// at 1280x800, is then saved as screenshots/<database>/<tree
// position>-<name>.png beside the test binary and checked not to be blank.
// Where the demonstration ended in an error box, the last box is drawn over
// the window in the picture, and the texts of all its boxes are in
// <tree position>-<name>.txt beside it. Where a database answers otherwise,
// its table of differences (Differences/<database>.txt) says what the page
// shows there instead.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DataContextFrame.h"
#include "DataSetFrame.h"
#include "DataValidationFrame.h"
#include "DemoBase.h"
#include "GetEntitiesFrame.h"
#include "GetEntityCollectionFrame.h"
#include "GetEntityFrame.h"
#include "GetEntityReferenceFrame.h"
#include "Ferrin.EntityConnection.h"
#include "Gui.ComCtrls.h"
#include "Gui.Controls.h"
#include "Gui.Forms.h"
#include "Gui.StdCtrls.h"
#include "Gui.Strings.h"
#include "GuiTestSupport.h"
#include "LINQFrame.h"
#include "Sys.Random.h"
#include "TourAppTest.h"
#include "TourPages.h"

namespace {

namespace fs = std::filesystem;

// A page's text as compared. A query without an ordering leaves the order
// of its rows to the database (the servers' differ from SQLite's and from
// run to run), so a query page's grid rows (below the header row) are then
// compared sorted.
std::string Comparable(const std::string& Text) {
  if (TourApp::SQLPart(Text).find("ORDER BY") != std::string::npos) return Text;
  const std::size_t grid = Text.find("[grdResult]\n");
  const std::size_t sql = Text.find("[mmSQL]\n");
  if (grid == std::string::npos || sql == std::string::npos) return Text;
  const std::size_t rows = Text.find('\n', Text.find('\n', grid) + 1) + 1;
  if (rows > sql) return Text;
  std::vector<std::string> lines;
  std::istringstream in(Text.substr(rows, sql - rows));
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  std::sort(lines.begin(), lines.end());
  std::string out = Text.substr(0, rows);
  for (const std::string& line : lines) out += line;
  return out + Text.substr(sql);
}

// A run of the tour: the screenshots' folder, the provider and dialect
// chosen in the boxes, the variable holding the server's ODBC connection
// string (none: the default connection), and whether each page, once open,
// is disconnected and connected again with the window's buttons before it
// is read (it then shows what it shows on a fresh connection).
struct TDatabase {
  const char* Name;
  const char16_t* Provider;
  const char* Dialect;
  const char* Variable;
  bool Reconnect = false;
};
[[maybe_unused]] void PrintTo(const TDatabase& Database, std::ostream* Out) { *Out << Database.Name; }

// Where a database answers a page otherwise than its expected text (made
// on SQLite), the tables Differences/<database>.txt say what it shows
// there. An entry begins with "@@ <page>" (the name of the page's expected
// text); a line "!! <error>" gives a part of the message of the error the
// database raises there. A query page then shows neither source nor rows,
// and the entry's other lines are the SQL text the page shows (in place of
// the expected one, also without an error). A data-context page shows the
// database's message wherever its expected text shows SQLite's.
struct TDifference {
  std::string SQL;
  std::string Error;
};

std::map<std::string, TDifference> DifferencesOf(const TDatabase& Database) {
  std::map<std::string, TDifference> differences;
  std::istringstream text(
      TourApp::ReadFile(fs::path(FERRIN_TEST_ENDTOEND_DIR) / "Differences" / (std::string(Database.Name) + ".txt")));
  TDifference* entry = nullptr;
  for (std::string line; std::getline(text, line);) {
    if (line.starts_with("@@ "))
      entry = &differences[line.substr(3)];
    else if (!entry)
      continue;  // the heading
    else if (line.starts_with("!! "))
      entry->Error = line.substr(3);
    else
      entry->SQL += line + "\n";
  }
  return differences;
}

bool IsQueryPage(const std::string& Text) { return Text.find("[mmSQL]\n") != std::string::npos; }

// Text with each error it shows (a line "!! <message>" and the message's
// further lines, up to the next line that begins with "!! ", "== " or
// "-- ") written "!! <Error>": every one when Always, else those whose
// message holds Error.
std::string WithErrorsAs(const std::string& Text, const std::string& Error, bool Always) {
  std::istringstream in(Text);
  std::string out, message;
  bool inError = false;
  const auto endError = [&] {
    if (inError) out += Always || message.find(Error) != std::string::npos ? "!! " + Error + "\n" : message;
    inError = false;
    message.clear();
  };
  for (std::string line; std::getline(in, line);) {
    const bool heading = line.starts_with("!! ") || line.starts_with("== ") || line.starts_with("-- ");
    if (heading) endError();
    if (line.starts_with("!! ")) inError = true;
    (inError ? message : out) += line + "\n";
  }
  endError();
  return out;
}

// What a page whose expected text is Base shows on a database with the
// difference Difference (none: Base). A query page shows the table's SQL
// text in place of Base's, or after a failed query no source, an empty
// grid (one row of no cells) and the table's SQL text; another page the
// table's error in place of each of Base's.
std::string ExpectedText(const std::string& Base, const TDifference* Difference) {
  if (!Difference) return Base;
  if (!IsQueryPage(Base)) return WithErrorsAs(Base, Difference->Error, true);
  if (!Difference->Error.empty()) return "[mmQueryDescription]\n[grdResult]\n\n[mmSQL]\n" + Difference->SQL;
  return Base.substr(0, Base.size() - TourApp::SQLPart(Base).size()) + Difference->SQL;
}

// Picture with the error box that shows Text drawn in its middle, framed.
QImage WithErrorBox(QImage Picture, const QString& Text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), Text, QMessageBox::Ok);
  // Laid out as when it is shown, without taking the window's place.
  box.setAttribute(Qt::WA_DontShowOnScreen);
  box.show();
  const QImage drawn = box.grab().toImage();
  box.hide();
  QPainter painter(&Picture);
  const QRect at(QPoint((Picture.width() - drawn.width()) / 2, (Picture.height() - drawn.height()) / 2), drawn.size());
  painter.drawImage(at.topLeft(), drawn);
  painter.setPen(Qt::black);
  painter.drawRect(at.adjusted(-1, -1, 0, 0));
  return Picture;
}

class FerrinTourEndToEndTest : public TourApp::TTourAppTest, public ::testing::WithParamInterface<TDatabase> {
 protected:
  void SetUp() override {
    TTourAppTest::SetUp();
    RecordErrors();
    // Each error a user would see in a box, also kept for the pictures.
    Sys::SetApplicationExceptionHandler([this](Sys::TObject*, const std::exception& E) {
      Errors.push_back(Sys::ExceptionMessage(E).ToUtf8());
      Boxes.push_back(Gui::ToQString(Gui::ExceptionDisplayText(E)));
    });
    LayOutRunFolder();
    // The pages' sources and forms, from the program's run folder.
    std::set<std::string> folders;
    for (const Demo::TDemoRegistration& r : Demo::TFerrinTourForm::DemoRegistrations())
      if (r.PageClass) folders.insert(Sys::String(r.Folder).ToUtf8());
    for (const std::string& folder : folders)
      fs::copy(fs::path(FERRIN_TOUR_RUN_DIR) / folder, Temp.Path() / folder, fs::copy_options::recursive);
  }

  // The demonstration's data as the scripts make it: a new copy of the
  // built demo.db3 (disconnected meanwhile), or on a server the drop and
  // create scripts over the connection.
  void FreshData() {
    Control<QToolButton>("sbDisconnect")->click();
    if (!GetParam().Variable) {
      fs::copy_file(fs::path(FERRIN_TOUR_RUN_DIR) / "DB" / "SQLite" / "demo.db3",
                    Temp.Path() / "DB" / "SQLite" / "demo.db3", fs::copy_options::overwrite_existing);
    }
    Control<QToolButton>("sbConnect")->click();
    if (GetParam().Variable) {
      const Sys::String dialect = Sys::Utf8ToString(GetParam().Dialect);
      Form->ExecScript(Demo::TFerrinTourForm::ScriptFileName(dialect, u"drop.sql"));
      Form->ExecScript(Demo::TFerrinTourForm::ScriptFileName(dialect, u"create.sql"));
    }
    // Connect had the page still open read the database again: what it
    // met there (a query the database refuses) is that page's, shown on it.
    Errors.clear();
    Boxes.clear();
  }

  // A mouse click on the node, as a person opens a demonstration.
  void Click(Gui::TTreeNode* Node) {
    Gui::TTreeView* tree = Control<Gui::TTreeView>("TreeView");
    tree->scrollToItem(Node);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(Node).center());
    QCoreApplication::processEvents();
  }

  // What the page shows after its buttons were pressed, read as its page
  // test reads it, and the file of its expected text; empty when the page
  // is of no kind read here.
  std::string Shown(Demo::TDemoFrame* Page, const Sys::String& Name, fs::path* Expected) {
    if (dynamic_cast<Demo::TFrameLINQ*>(Page)) {
      *Expected = fs::path(FERRIN_TEST_LINQ_DIR) / "Expected" / (TourApp::QueryPiece(Name) + ".txt");
      return TourApp::QueryPageText(Page);
    }
    auto* dataContext = dynamic_cast<Demo::TDataContextFrame*>(Page);
    const std::string unit = Page->ClassType()->UnitName().ToUtf8();
    if (dynamic_cast<Demo::TDataSetFrame*>(Page) || dynamic_cast<Demo::TDataValidationFrame*>(Page)) {
      *Expected = fs::path(FERRIN_TEST_ENTITYDATASET_DIR) / "Expected" / (unit + ".txt");
      return TourApp::PressAllDataSet(dataContext, Errors);
    }
    if (dataContext) {
      *Expected = fs::path(FERRIN_TEST_DATACONTEXT_DIR) / "Expected" / (unit + ".txt");
      const bool reading = dynamic_cast<Demo::TGetEntityFrame*>(Page) || dynamic_cast<Demo::TGetEntitiesFrame*>(Page) ||
                           dynamic_cast<Demo::TGetEntityReferenceFrame*>(Page) ||
                           dynamic_cast<Demo::TGetEntityCollectionFrame*>(Page);
      return reading ? TourApp::PressAllButtons(Page) : TourApp::PressAllChanging(Page, unit, Errors);
    }
    ADD_FAILURE() << Page->ClassName().ToUtf8() << " is a page of no kind this suite reads";
    return {};
  }

  // The window as the user sees it at the end of the demonstration, saved
  // as Name: with the last error box over it, and the boxes' texts in
  // Name.txt.
  QImage Picture(const std::string& Name) {
    QImage picture = GuiTest::Grab(Form, Name);
    const QString file = GuiTest::ScreenshotFile(Name);
    if (!Boxes.empty()) {
      picture = WithErrorBox(picture, Boxes.back());
      picture.save(file + QStringLiteral(".png"));
      std::ofstream text(fs::path((file + QStringLiteral(".txt")).toStdString()), std::ios::binary);
      for (const QString& box : Boxes) text << box.toStdString() << "\n\n";
    }
    Boxes.clear();
    return picture;
  }

  // The texts of the error boxes the demonstration shown gave.
  std::vector<QString> Boxes;
};

TEST_P(FerrinTourEndToEndTest, EveryDemonstrationShowsWhatItsPageExpects) {
  const TDatabase& database = GetParam();
  Start();
  if (database.Variable) {
    const char* odbc = std::getenv(database.Variable);
    if (!odbc || !*odbc) {
      if (std::getenv("CI")) FAIL() << "the environment variable " << database.Variable << " is missing";
      GTEST_SKIP() << "the environment variable " << database.Variable << " is not set (scripts/servers.sh)";
    }
    ChooseConnection(database.Provider, Sys::Utf8ToString(database.Dialect), PrivateDatabase(database.Dialect, odbc));
  } else {
    // The first run applies the default connection.
    EXPECT_EQ(Box("cbProvider")->Text(), database.Provider);
    EXPECT_EQ(Box("cbDialect")->Text().ToUtf8(), database.Dialect);
    EXPECT_EQ(Box("edConnectionString")->Text(), Demo::TFerrinTourForm::DefaultConnectionString());
  }
  Control<QToolButton>("sbConnect")->click();
  ASSERT_TRUE(Connection()->Connected());
  if (database.Variable) ClickScript("btCreate", "Database created");
  ASSERT_EQ(Errors, std::vector<std::string>{});

  const fs::path binary = QCoreApplication::applicationDirPath().toStdString();
  // Only this run's pictures: a tree that changed leaves none at old
  // positions.
  fs::remove_all(binary / "screenshots" / database.Name);
  const std::map<std::string, TDifference> differences = DifferencesOf(database);
  // FERRIN_UPDATE_DIFFERENCES=<folder> writes the table of what this run
  // showed otherwise than the expected texts there instead of comparing
  // (review it before committing it).
  const char* updateFolder = std::getenv("FERRIN_UPDATE_DIFFERENCES");
  std::string updated = std::string("# Where ") + database.Name + " answers otherwise than the expected texts.\n";
  Gui::TTreeNodes* nodes = Control<Gui::TTreeView>("TreeView")->Items();
  int shown = 0;
  int boxed = 0;  // pictures of a demonstration that ended in an error box
  for (int position = 0; position < nodes->Count(); ++position) {
    Gui::TTreeNode* node = nodes->Item(position);
    const Demo::TDemo* demo = Demo::DemoOf(node);
    if (demo->DemoType() != Demo::TDemoType::dtDemo) continue;
    const std::string name = std::to_string(position) + "-" + demo->Name().ToUtf8();
    SCOPED_TRACE(name);
    FreshData();
    ASSERT_TRUE(Connection()->Connected());
    // The changing pages' texts were made with this seed.
    Sys::SetRandSeed(TourApp::ChangingPagesSeed);
    Boxes.clear();

    Click(node);
    ASSERT_EQ(Form->Demos()->SelectedDemo(), demo);
    ASSERT_NE(demo->Frame(), nullptr);
    if (database.Reconnect) {
      QTest::mouseClick(Control<QToolButton>("sbDisconnect"), Qt::LeftButton);
      ASSERT_FALSE(Connection()->Connected());
      QTest::mouseClick(Control<QToolButton>("sbConnect"), Qt::LeftButton);
      ASSERT_TRUE(Connection()->Connected());
    }
    fs::path expectedFile;
    const std::string actual = Shown(demo->Frame(), demo->Name(), &expectedFile);
    const std::string base = TourApp::ReadFile(expectedFile);
    ASSERT_FALSE(base.empty()) << expectedFile;
    const std::string page = expectedFile.stem().string();
    const auto found = differences.find(page);
    const TDifference* difference = found == differences.end() ? nullptr : &found->second;
    const std::string expected = ExpectedText(base, difference);
    // A data-context page's errors that hold the table's error are
    // written as that part.
    const std::string seen =
        difference && !IsQueryPage(base) ? WithErrorsAs(actual, difference->Error, false) : actual;

    if (updateFolder) {
      if (Comparable(actual) != Comparable(base) || !Errors.empty()) {
        updated += "@@ " + page + "\n";
        if (IsQueryPage(actual)) {
          for (const std::string& error : Errors) updated += "!! " + error + "\n";
          updated += TourApp::SQLPart(actual);
        } else {
          // The first line of its first error, to be cut to the part that
          // names what went wrong.
          const std::size_t error = actual.find("\n!! ");
          if (error != std::string::npos) updated += actual.substr(error + 1, actual.find('\n', error + 1) - error);
        }
      }
    } else {
      EXPECT_EQ(Comparable(seen), Comparable(expected)) << "expected: " << expectedFile;
      if (difference && !difference->Error.empty() && IsQueryPage(base)) {
        ASSERT_EQ(Errors.size(), 1u);
        EXPECT_NE(Errors.front().find(difference->Error), std::string::npos) << Errors.front();
      } else {
        EXPECT_EQ(Errors, std::vector<std::string>{});
      }
    }
    if (Comparable(seen) != Comparable(expected)) {
      const fs::path differing = binary / "shown" / database.Name;
      fs::create_directories(differing);
      std::ofstream(differing / (name + ".txt"), std::ios::binary) << actual;
    }
    Errors.clear();

    const bool endedInBoxes = !Boxes.empty();
    const QImage picture = Picture(std::string(database.Name) + "/" + name);
    EXPECT_EQ(picture.size(), QSize(1280, 800));
    EXPECT_GT(GuiTest::ColourCount(picture), 4);
    if (endedInBoxes) {
      ++boxed;
      EXPECT_TRUE(fs::exists(binary / "screenshots" / database.Name / (name + ".txt")));
    }
    ++shown;
  }
  EXPECT_EQ(shown, 86);
  // The deletions of a department with employees end in the database's
  // refusal everywhere.
  EXPECT_GT(boxed, 0);
  if (updateFolder)
    std::ofstream(fs::path(updateFolder) / (std::string(database.Name) + ".txt"), std::ios::binary) << updated;
}

INSTANTIATE_TEST_SUITE_P(Databases, FerrinTourEndToEndTest,
                         ::testing::Values(TDatabase{"SQLite", u"dbExpress", "SQLite", nullptr},
                                           TDatabase{"PostgreSQL", u"ADO", "PostgreSQL", "FERRIN_PG_ODBC"},
                                           TDatabase{"MariaDB", u"ADO", "MySQL", "FERRIN_MARIADB_ODBC"},
                                           TDatabase{"SQLiteReconnected", u"dbExpress", "SQLite", nullptr, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
