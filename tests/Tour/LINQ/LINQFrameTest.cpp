// The query pages opened through FerrinTour's main window, as a user opens
// them from the tree, over a fresh copy of the default SQLite database: the
// source piece, the grid and the SQL text of each of the 38 queries against
// the expected texts in Expected/<piece name>.txt, with a screenshot of each
// page; the SQL text of a query that fails on the server, kept after a
// compilation error and read again on a query-cache hit; and the error of a
// selector without a query.
//
// FERRIN_UPDATE_EXPECTED=<folder> writes the current page texts there
// instead of comparing, for example from the source root
//   FERRIN_UPDATE_EXPECTED=tests/Tour/LINQ/Expected build/asan/tests/test_linq
// (review the difference before committing it).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Demo.Context.h"
#include "Demo.MetaData.h"
#include "DemoBase.h"
#include "Ferrin.EntityConnection.h"
#include "Ferrin.EntityContext.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Linq.Compiler.h"
#include "Ferrin.Linq.h"
#include "Ferrin.MetaData.h"
#include "Gui.ComCtrls.h"
#include "Gui.Controls.h"
#include "Gui.Grids.h"
#include "Gui.StdCtrls.h"
#include "GuiTestSupport.h"
#include "LINQFrameAgg.h"
#include "LINQFrameGroup.h"
#include "LINQFrameJoin.h"
#include "LINQFrameOrder.h"
#include "LINQFramePart.h"
#include "LINQFrameQuant.h"
#include "LINQFrameSelect.h"
#include "LINQFrameSet.h"
#include "LINQFrameWhere.h"
#include "TourAppTest.h"
#include "TourPages.h"

namespace {

using TourApp::TTourAppTest;

// A query page of the tests: selector 0 fails to compile (Take of no
// rows), selector 1 selects every department.
class TFailingQueryPage : public Demo::TFrameLINQ {
  SYS_CLASS(TFailingQueryPage, Demo::TFrameLINQ)
 public:
  using inherited::inherited;
  void ExecuteQuery(int Selector, Sys::String& PieceName, Demo::TQueryResult& Result) override {
    Demo::Context::TDemoContext* context = DemoContext();
    const auto D = context->Dept();
    PieceName = u"Departments";
    if (Selector == 0)
      Result = context->GetEntities(Ferrin::Linq().From(D).Select().Take(0));
    else
      Result = context->GetEntities(Ferrin::Linq().From(D).Select());
  }
};

// The tour's tree with two demonstrations of the tests' own: a selector no
// page class handles and the failing page.
class TQueryTourForm : public Demo::TFerrinTourForm {
  SYS_CLASS(TQueryTourForm, Demo::TFerrinTourForm)
 public:
  using inherited::inherited;
  void RegisterDemos() override {
    inherited::RegisterDemos();
    Demos()->RegisterDemo(u"GroupBy - None", u"", u"", u"Grouping Operators", Demo::TFrameLINQGroup::StaticMeta(), 7,
                          1, u"", u"LINQ");
    Demos()->RegisterDemo(u"Failing", u"", u"", u"Partitioning Operators", TFailingQueryPage::StaticMeta(), 0, 1, u"",
                          u"LINQ");
  }
};

class LINQFrameTest : public TTourAppTest {
 protected:
  void SetUp() override {
    TTourAppTest::SetUp();
    LayOutRunFolder();
    // The pages' unit sources, as the build puts them beside the program.
    const std::filesystem::path built = QCoreApplication::applicationDirPath().toStdString() + "/LINQ";
    ASSERT_TRUE(std::filesystem::exists(built / "LINQFrameSelect.cpp")) << built;
    std::filesystem::copy(built, Temp.Path() / "LINQ", std::filesystem::copy_options::recursive);
    Start<TQueryTourForm>();
    Form->Connect(Connection());
  }

  // Selects the demonstration's node and clicks it, as a user does.
  void Open(const Sys::String& Name) {
    Gui::TTreeView* tree = Control<Gui::TTreeView>("TreeView");
    for (int i = 0; i < tree->Items()->Count(); ++i) {
      if (tree->Items()->Item(i)->Text() != Name) continue;
      tree->SetSelected(tree->Items()->Item(i));
      Form->TreeViewClick();
      return;
    }
    FAIL() << Name.ToUtf8() << " is not in the tree";
  }
  // The same through the handler's guard: an error goes to the exception
  // display, whose dialog text is answered.
  std::string OpenShowingError(const Sys::String& Name) {
    QString shown;
    GuiTest::CloseNextDialog(&shown, "OK");
    Gui::RunGuarded([&] { Open(Name); });
    return shown.toStdString();
  }

  Demo::TFrameLINQ* Page() const {
    return dynamic_cast<Demo::TFrameLINQ*>(Form->Demos()->SelectedDemo()->Frame());
  }
  template <class T>
  T* PageControl(const char* Name) const {
    return Page()->findChild<T*>(QString::fromLatin1(Name));
  }
  Gui::TStringGrid* Grid() const { return PageControl<Gui::TStringGrid>("grdResult"); }
  std::string SQL() const { return TourApp::LinesText(PageControl<Gui::TMemo>("mmSQL")->Lines()); }
  std::string Source() const { return TourApp::LinesText(PageControl<Gui::TMemo>("mmQueryDescription")->Lines()); }
  std::string Cells() const { return TourApp::GridText(Grid()); }
  static std::filesystem::path ExpectedFile(const std::string& Piece) {
    return std::filesystem::path(FERRIN_TEST_LINQ_DIR) / "Expected" / (Piece + ".txt");
  }
  // The SQL text part of a page's expected text.
  static std::string ExpectedSQL(const std::string& Piece) {
    return TourApp::SQLPart(TourApp::ReadFile(ExpectedFile(Piece)));
  }
};

TEST_F(LINQFrameTest, EveryQueryPageShowsItsPieceRowsAndSQL) {
  const char* update = std::getenv("FERRIN_UPDATE_EXPECTED");
  for (const TourApp::TQueryDemo& d : TourApp::QueryDemos()) {
    SCOPED_TRACE(d.Piece);
    Open(d.Name);
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Page()->ClassType(), d.PageClass);
    EXPECT_EQ(Form->Demos()->SelectedDemo()->Node()->Parent()->Text(), d.Category);
    const std::string text = TourApp::QueryPageText(Page());
    if (update) {
      std::ofstream(std::filesystem::path(update) / (std::string(d.Piece) + ".txt"), std::ios::binary) << text;
    } else {
      EXPECT_EQ(text, TourApp::ReadFile(ExpectedFile(d.Piece)));
    }
    const QImage shot = GuiTest::Grab(Form, std::string("linq_") + d.Piece);
    EXPECT_GT(GuiTest::ColourCount(shot), 4);
  }
}

// The points the expected texts hold that matter most, said outright.
TEST_F(LINQFrameTest, ProjectionsOneRowResultsAndPiecesNamedByTheQuery) {
  Open(u"Select - Simple");
  Ferrin::TMetaAttributeList* dept = Demo::GlobalDemoModel->Dept()->MetaAttributes();
  ASSERT_EQ(Grid()->ColCount(), dept->Count());
  for (int j = 0; j < dept->Count(); ++j) EXPECT_EQ(Grid()->Cells(j, 0), dept->Items(j)->Name());
  EXPECT_EQ(Grid()->RowCount(), 5);  // the header and four departments

  struct TCase {
    const char16_t* Name;
    int Rows;  // with the header row
  };
  for (const TCase& c : {TCase{u"Partitioning - First", 2}, TCase{u"Count - Results", 2}, TCase{u"Sum - Results", 2},
                         TCase{u"Count - Select", 5}, TCase{u"Sum - Select", 5}}) {
    SCOPED_TRACE(Sys::String(c.Name).ToUtf8());
    Open(c.Name);
    EXPECT_EQ(Grid()->RowCount(), c.Rows);
  }

  // The source is the query's own method, not a handler, and "Take" is
  // not "TakeSkip".
  Open(u"OrderBy - Multiple");
  EXPECT_NE(Source().find(".OrderBy({E->Job(), E->Ename()})"), std::string::npos) << Source();
  Open(u"Partitioning - Take");
  EXPECT_NE(Source().find(".Take(5)"), std::string::npos) << Source();
  EXPECT_EQ(Source().find("Skip"), std::string::npos) << Source();
}

TEST_F(LINQFrameTest, AnEmptyResultLeavesTheHeaderRowOnly) {
  // No employee number is a department number.
  Open(u"Set - Intersect");
  EXPECT_EQ(Cells(), "EMPNO\n");
  EXPECT_EQ(Grid()->RowCount(), 1);
}

TEST_F(LINQFrameTest, AQueryFailingOnTheServerShowsItsSQLAndTheError) {
  Connection()->ExecuteSQL(u"DROP TABLE EMP", nullptr);
  const std::string error = OpenShowingError(u"Select - Complex");
  EXPECT_NE(error.find("no such table: EMP"), std::string::npos) << error;
  // The page stays, with the failing query's SQL; grid and source as they
  // were.
  ASSERT_NE(Page(), nullptr);
  EXPECT_TRUE(Page()->isVisible());
  EXPECT_EQ(SQL(), ExpectedSQL("SelectComplex"));
  EXPECT_EQ(Grid()->ColCount(), 0);
  EXPECT_EQ(Source(), "");
}

TEST_F(LINQFrameTest, ACompilationErrorKeepsTheSQLTextItFound) {
  const std::string error = OpenShowingError(u"Failing");
  EXPECT_NE(error.find("The Take argument must be greater than zero"), std::string::npos) << error;
  EXPECT_EQ(SQL(), "Result SQL\n");

  // After a compiled query, the failing one leaves that query's text.
  Page()->RunQuery(1);
  const std::string departments = SQL();
  EXPECT_NE(departments.find("DEPT"), std::string::npos) << departments;
  EXPECT_THROW(Page()->RunQuery(0), Ferrin::EExpressionException);
  EXPECT_EQ(SQL(), departments);
}

TEST_F(LINQFrameTest, AQueryCacheHitShowsTheSQLOfTheQueryRunAgain) {
  Open(u"Select - Simple");
  const std::string simple = SQL();
  Page()->RunQuery(1);
  EXPECT_EQ(SQL(), ExpectedSQL("SelectComplex"));
  Page()->RunQuery(0);
  EXPECT_EQ(SQL(), simple);
  EXPECT_EQ(Page()->DemoContext()->QueryCompiler()->QueryCache()->Count(), 2);
}

TEST_F(LINQFrameTest, ASelectorWithoutAQueryNamesThePageClassAndTheSelector) {
  EXPECT_EQ(OpenShowingError(u"GroupBy - None"), "TFrameLINQGroup has no query for selector 7.");
  EXPECT_EQ(SQL(), "Result SQL\n");
  EXPECT_EQ(Grid()->ColCount(), 0);
}

}  // namespace
