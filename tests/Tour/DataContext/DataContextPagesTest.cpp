// The data-context reading pages as a user meets them: FerrinTour's main
// window opens each of the sixteen pages (four families in four variants)
// from its tree over a fresh copy of the default database; every visible button
// is pressed in order, and the result memo's new lines and the source piece
// after each press are compared with the page's expected text
// (Expected/<unit>.txt). The display operations of the page base are
// checked directly where no page reaches them: grids, projections and
// collections without a mapping.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <algorithm>
#include <string>
#include <vector>

#include "Demo.Context.h"
#include "Demo.ObjectContext.h"
#include "Demo.Objects.h"
#include "Ferrin.Linq.h"
#include "GetEntitiesFrameE.h"
#include "GetEntitiesFrameG.h"
#include "GetEntitiesFrameM.h"
#include "GetEntitiesFrameO.h"
#include "GetEntityCollectionFrameE.h"
#include "GetEntityCollectionFrameG.h"
#include "GetEntityCollectionFrameM.h"
#include "GetEntityCollectionFrameO.h"
#include "GetEntityFrameE.h"
#include "GetEntityFrameG.h"
#include "GetEntityFrameM.h"
#include "GetEntityFrameO.h"
#include "GetEntityReferenceFrameE.h"
#include "GetEntityReferenceFrameG.h"
#include "GetEntityReferenceFrameM.h"
#include "GetEntityReferenceFrameO.h"
#include "Gui.Grids.h"
#include "Gui.StdCtrls.h"
#include "PagesTest.h"
#include "TourPages.h"

namespace {

using namespace PagesTest;
using Sys::String;

// The table is a static local, built on the first call, so the StaticMeta() calls run when a test
// asks for the pages and not during static initialisation. Unit is the key: PageOf searches by it,
// and it names the expected text and the picture. Name alone does not identify a page, since "Get
// Single Entity" stands under four categories. Hint is compared exactly and can differ from Name,
// as in the generic pages. Folder is left out here, so it takes its default, "DataContext".
const std::vector<TPage>& ReadingPages() {
  static const std::vector<TPage> pages = {
      {"GetEntityFrameM", u"Get Single Entity", u"Get Single Entity", CodeMapped, Demo::TGetEntityFrameM::StaticMeta()},
      {"GetEntityFrameG", u"Get Single Entity", u"Get Single Entity as Generic", Generics,
       Demo::TGetEntityFrameG::StaticMeta()},
      {"GetEntityFrameO", u"Get Single Entity", u"Get Single Entity", AttributeObjects,
       Demo::TGetEntityFrameO::StaticMeta()},
      {"GetEntityFrameE", u"Get Single Entity", u"Get Single Entity", AttributeEntities,
       Demo::TGetEntityFrameE::StaticMeta()},
      {"GetEntitiesFrameM", u"Get Entity Collection", u"Get Entity Collection", CodeMapped,
       Demo::TGetEntitiesFrameM::StaticMeta()},
      {"GetEntitiesFrameG", u"Get Entity Collection", u"Get Entity Collection as Generic", Generics,
       Demo::TGetEntitiesFrameG::StaticMeta()},
      {"GetEntitiesFrameO", u"Get Entity Collection", u"Get Entity Collection", AttributeObjects,
       Demo::TGetEntitiesFrameO::StaticMeta()},
      {"GetEntitiesFrameE", u"Get Entity Collection", u"Get Entity Collection", AttributeEntities,
       Demo::TGetEntitiesFrameE::StaticMeta()},
      {"GetEntityReferenceFrameM", u"Get Entity By Reference", u"Get Entity By Reference", CodeMapped,
       Demo::TGetEntityReferenceFrameM::StaticMeta()},
      {"GetEntityReferenceFrameG", u"Get Entity By Reference", u"Get Entity By Reference as Generic", Generics,
       Demo::TGetEntityReferenceFrameG::StaticMeta()},
      {"GetEntityReferenceFrameO", u"Get Entity By Reference", u"Get Entity By Reference", AttributeObjects,
       Demo::TGetEntityReferenceFrameO::StaticMeta()},
      {"GetEntityReferenceFrameE", u"Get Entity By Reference", u"Get Entity By Reference", AttributeEntities,
       Demo::TGetEntityReferenceFrameE::StaticMeta()},
      {"GetEntityCollectionFrameM", u"Get Entities By Collection", u"Get Entity By Collection", CodeMapped,
       Demo::TGetEntityCollectionFrameM::StaticMeta()},
      {"GetEntityCollectionFrameG", u"Get Entities By Collection", u"Get Entity By Collection as Generic", Generics,
       Demo::TGetEntityCollectionFrameG::StaticMeta()},
      {"GetEntityCollectionFrameO", u"Get Entities By Collection", u"Get Entity By Collection", AttributeObjects,
       Demo::TGetEntityCollectionFrameO::StaticMeta()},
      {"GetEntityCollectionFrameE", u"Get Entities By Collection", u"Get Entity By Collection", AttributeEntities,
       Demo::TGetEntityCollectionFrameE::StaticMeta()},
  };
  return pages;
}

class DataContextPagesTest : public TPagesTest {
 protected:
  // Returning a reference to the one static vector matters: PageOf takes begin and end from
  // separate Pages() calls and hands out a reference into the vector, which a returned copy would
  // leave dangling.
  const std::vector<TPage>& Pages() const override { return ReadingPages(); }
};

// ------------------------------------------------------------- the pages

TEST_F(DataContextPagesTest, EveryPageShowsWhatItsButtonsReadAndTheirSource) {
  // SetUp has run once for the whole loop, so the sixteen pages share one window, one connection
  // and one database.
  for (const TPage& page : Pages()) {
    SCOPED_TRACE(page.Unit);
    Demo::TDataContextFrame* frame = OpenPage(page);
    // OpenPage gives null both for a node missing from the tree and for a frame of another class.
    // The frame is dereferenced right below, so the test stops here, and the trace names the unit.
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->ClassType()->UnitName().ToUtf8(), page.Unit);
    EXPECT_EQ(frame->UnitFolder(), u"DataContext");
    // The hint is read from the demonstration the tree selected, which shows that the right node
    // was opened and not just a frame of the right class.
    EXPECT_EQ(Form->Demos()->SelectedDemo()->Hint(), page.Hint);
    const std::string actual = TourApp::PressAllButtons(frame);
    EXPECT_EQ(Errors, std::vector<std::string>{});
    // Errors gathers over the whole test. Clearing it keeps one page's failure from being reported
    // again under the pages that follow.
    Errors.clear();

    // Text and picture are checked with non-fatal expectations, so a page that differs does not
    // keep the later pages from being compared.
    ExpectPageText(page.Unit, actual);
    ExpectScreenshot(page.Unit);
  }
}

TEST_F(DataContextPagesTest, AMissingDepartmentIsNotFoundAndTheSourceFollows) {
  // The employees go first, because a department that still has employees cannot be deleted. Both
  // deletes run before the loop opens its pages, so those pages look for a row that is already
  // gone.
  Execute(u"delete from EMP where DEPTNO = 10");
  Execute(u"delete from DEPT where DEPTNO = 10");
  const TLines notFound = {"---", "NOT FOUND", "---"};
  // Department 50 never exists; 10 is gone now.
  for (const auto& [unit, button] : {std::pair("GetEntityFrameM", "btGetEntityByPK"),
                                     std::pair("GetEntityFrameE", "btGetEntityByPK"),
                                     std::pair("GetEntityFrameG", "btGetGEntityByID"),
                                     std::pair("GetEntityFrameO", "btGetGEntityByID")}) {
    // The four units share the base TGetEntityFrame but not the button: M and E look up through
    // btGetEntityByPK, G and O through btGetGEntityByID. Both ways must end in the same three
    // lines.
    SCOPED_TRACE(unit);
    auto* page = Open<Demo::TGetEntityFrame>(unit);
    ASSERT_NE(page, nullptr);
    page->findChild<QAbstractButton*>(QString::fromLatin1(button))->click();
    EXPECT_EQ(LinesOf(page->Form.mmResult->Lines()), notFound);
    const TLines source = LinesOf(page->Form.mmSource->Lines());
    // A lookup that finds nothing still counts as a completed handler, so the source memo has to
    // be filled, unlike after the failing handler in the next test. The fatal check separates an
    // empty memo from one with the wrong source.
    ASSERT_FALSE(source.empty());
    EXPECT_NE(Joined(source).find("GetEntity"), std::string::npos) << Joined(source);
  }
  // Not finding a row is an ordinary result, so after all four presses no error may have reached
  // the display.
  EXPECT_EQ(Errors, std::vector<std::string>{});
}

TEST_F(DataContextPagesTest, AnEmployeeWithoutDepartmentIsAClearErrorAndItsLinesStay) {
  // Employee 7101 is HARPER of department 10. With DEPTNO null the row stays readable while its
  // reference leads nowhere, which is the case both buttons below have to handle.
  Execute(u"update EMP set DEPTNO = null where EMPNO = 7101");
  for (const char* unit : {"GetEntityReferenceFrameM", "GetEntityReferenceFrameG", "GetEntityReferenceFrameO",
                           "GetEntityReferenceFrameE"}) {
    SCOPED_TRACE(unit);
    auto* page = Open<Demo::TGetEntityReferenceFrame>(unit);
    ASSERT_NE(page, nullptr);
    page->Form.btGetProperiesByReference->click();
    // Comparing the whole vector also proves that the press raised exactly one error.
    EXPECT_EQ(Errors, std::vector<std::string>{"The employee 7101 has no department"});
    // The employee's lines are written before the missing department is met, and the failure does
    // not take them back.
    EXPECT_EQ(LinesOf(page->Form.mmResult->Lines()), (TLines{"---", "Emp No = 7101", "Emp Name: HARPER"}));
    // The failing handler did not get to show its source.
    EXPECT_EQ(LinesOf(page->Form.mmSource->Lines()), TLines{});
    // Without this the check after the second press would still find the first press's error.
    Errors.clear();

    // The reference itself is nil: not found.
    page->Form.btGetEntityByReference->click();
    EXPECT_EQ(LinesOf(page->Form.mmResult->Lines(), 3), (TLines{"---", "NOT FOUND", "---"}));
    EXPECT_EQ(Errors, std::vector<std::string>{});
  }
}

TEST_F(DataContextPagesTest, TheFirstDepartmentsThreeEmployeesGiveEighteenLines) {
  for (const char* unit : {"GetEntityCollectionFrameM", "GetEntityCollectionFrameO"}) {
    SCOPED_TRACE(unit);
    auto* page = Open<Demo::TGetEntityCollectionFrame>(unit);
    ASSERT_NE(page, nullptr);
    // Every employee gets a complete block of six lines with its own opening and closing rule, so
    // three employees give 3 * 6 = 18. If neighbouring blocks shared a rule there would be 3 * 5 +
    // 1 = 16.
    page->Form.btGetProperiesByCollection->click();
    const TLines lines = LinesOf(page->Form.mmResult->Lines());
    // This has to be fatal: the next check forms begin() + 6, which is undefined on a shorter
    // list.
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(TLines(lines.begin(), lines.begin() + 6),
              (TLines{"---", "Dept No = 10", "Dept Name: ACCOUNTING", "Emp No = 7101", "Emp Name: HARPER", "---"}));
  }
  EXPECT_EQ(Errors, std::vector<std::string>{});
}

// ------------------------------------------------ the display operations

// A sequence of objects the test holds, of a meta type it chooses.
class TFixedSequence : public Ferrin::TObjectEnumerable<Sys::TObject> {
  SYS_CLASS(TFixedSequence, Ferrin::TObjectEnumerable<Sys::TObject>)
 public:
  // Objects and meta type are passed separately, so a test can pair real objects with a meta type
  // that does not describe their class.
  TFixedSequence(std::vector<Sys::TObject*> AItems, Ferrin::TMetaType* AMetaType)
      : FItems(std::move(AItems)), FMetaType(AMetaType) {}
  // A negative index turns into a huge size_t, so at() throws std::out_of_range for it just as for
  // one past the end.
  Sys::TObject* DoGetItem(int Index) override { return FItems.at(static_cast<size_t>(Index)); }
  int Count() override { return static_cast<int>(FItems.size()); }
  Ferrin::TMetaType* MetaType() override { return FMetaType; }

 protected:
  // The condition is ignored and the same sequence comes back, which is enough for a test that
  // shows the sequence whole. A test that filters would get all items.
  Sys::Ref<Ferrin::IObjectEnumerable<Sys::TObject>> GetFiltered(
      const Sys::Ref<Ferrin::ICompiledExpressionStatement>&) override {
    return Sys::Ref<Ferrin::IObjectEnumerable<Sys::TObject>>(this);
  }

 private:
  // These are borrowed pointers, as is the meta type below. Whatever supplied them, here the
  // object context and the projection's result, has to stay alive while the sequence is in use.
  std::vector<Sys::TObject*> FItems;
  Ferrin::TMetaType* FMetaType;
};

// Cells takes the column first and then the row. Row 0 is the header, so data starts at row 1, and
// an empty cell comes back as "" and still keeps its place in the list.
TLines Row(const Gui::TStringGrid* Grid, int Row) {
  TLines cells;
  for (int col = 0; col < Grid->ColCount(); ++col) cells.push_back(Grid->Cells(col, Row).ToUtf8());
  return cells;
}

TEST_F(DataContextPagesTest, GridsLeaveANullCellEmptyWhereMemosWriteNullOrNothing) {
  // Any page would serve here. The test uses just the display operations of the base class, and
  // the page supplies the contexts they read from.
  auto* page = Open<Demo::TDataContextFrame>("GetEntitiesFrameM");
  ASSERT_NE(page, nullptr);
  auto* grid = new Gui::TStringGrid(page);
  auto* memo = new Gui::TMemo(page);

  // HARPER, the first employee, has no manager and no commission.
  page->ShowEntitiesGrid<Demo::Classes::TEmp>(page->DemoContext()->GetEntities<Demo::Classes::TEmp>(u"DeptNo = 10"),
                                              grid);
  // The column positions used below come from this header: Mgr is column 3 and Comm is column 6.
  EXPECT_EQ(Row(grid, 0), (TLines{"Empno", "Ename", "Job", "Mgr", "Hiredate", "Sal", "Comm", "Deptno"}));
  // Department 10 has three employees, and the header makes the fourth row.
  EXPECT_EQ(grid->RowCount(), 4);
  EXPECT_EQ(Row(grid, 1)[3], "");
  EXPECT_EQ(Row(grid, 1)[6], "");
  EXPECT_EQ(Row(grid, 1)[1], "HARPER");
  page->ShowEntity(page->DemoContext()->GetEntity<Demo::Classes::TEmp>(Sys::Variant(7101)), memo);
  EXPECT_EQ(LinesOf(memo->Lines())[8], "Comm = NULL");

  Demo::ObjectContext::TDemoContext* objects = page->ObjectContext();
  page->ShowObjectsGrid<Demo::Objects::TEmp>(objects->GetEntities<Demo::Objects::TEmp>(u"DeptNo = 10"), grid);
  EXPECT_EQ(grid->RowCount(), 4);
  EXPECT_EQ(Row(grid, 1)[1], "HARPER");
  EXPECT_EQ(Row(grid, 1)[3], "");
  EXPECT_EQ(Row(grid, 1)[6], "");
  memo->Lines()->Clear();
  page->ShowObject(objects->GetEntity<Demo::Objects::TEmp>(Sys::Variant(7101)), memo);
  // A plain object's null is written as nothing after the equals sign, where the entity's was
  // written as NULL.
  EXPECT_EQ(LinesOf(memo->Lines())[8], "Comm = ");

  // An empty collection leaves the header row only.
  page->ShowEntitiesGrid<Demo::Classes::TEmp>(page->DemoContext()->GetEntities<Demo::Classes::TEmp>(u"DeptNo = 50"),
                                              grid);
  // The grid held four rows before, so the old data rows must be removed. The eight columns
  // remain, because they come from the meta type and not from the rows.
  EXPECT_EQ(grid->RowCount(), 1);
  EXPECT_EQ(grid->ColCount(), 8);
}

TEST_F(DataContextPagesTest, AProjectionIsLinqCustomAndUnmappedObjectsGiveNoValues) {
  auto* page = Open<Demo::TDataContextFrame>("GetEntitiesFrameM");
  ASSERT_NE(page, nullptr);
  auto* memo = new Gui::TMemo(page);
  auto* grid = new Gui::TStringGrid(page);
  auto dept = page->DemoContext()->Dept();
  // Selecting the single column Dname gives rows that match no mapped class, so the result carries
  // a meta type of its own. The condition keeps departments 10 and 20 and leaves out 30 and 40.
  const Sys::Ref<Ferrin::IObjectEnumerable<Sys::TObject>> names = page->DemoContext()->GetEntities(
      Ferrin::Linq().From(dept).Where(dept->Deptno() < 30).Select(Ferrin::TExpressionArray{dept->Dname()}));
  page->ShowEntities(names, memo);
  EXPECT_EQ(LinesOf(memo->Lines()),
            (TLines{"---", "MetaType: LINQ custom", "---", "Dname = ACCOUNTING", "Dname = RESEARCH", "---"}));

  // Plain objects under a meta type without a mapping.
  const std::vector<Demo::Objects::TDept*> depts = page->ObjectContext()->GetEntities<Demo::Objects::TDept>()->ToList();
  // The first two departments are real objects, but they are given the projection's meta type,
  // which knows one column, Dname, and no mapping to their class. Adding 2 to begin() relies on
  // the default database holding at least two departments.
  const Sys::Ref<Ferrin::IObjectEnumerable<Sys::TObject>> unmapped(
      Sys::Make<TFixedSequence>(std::vector<Sys::TObject*>(depts.begin(), depts.begin() + 2), names->MetaType()));
  memo->Lines()->Clear();
  page->ShowObjects(unmapped, memo);
  // Neither object is null. The nil comes from the missing mapping, and each object contributes
  // that line and a blank one between the two rules.
  EXPECT_EQ(LinesOf(memo->Lines()), (TLines{"---", "The entity = nil", "", "The entity = nil", "", "---"}));
  page->ShowObjectsGrid(unmapped, grid);
  // The meta type still supplies the header and the sequence still supplies the count, so there
  // are 1 + 2 = 3 rows. The cells stay empty, since no value can be read without a mapping.
  EXPECT_EQ(grid->RowCount(), 3);
  EXPECT_EQ(Row(grid, 0), TLines{"Dname"});
  EXPECT_EQ(Row(grid, 1), TLines{""});
  EXPECT_EQ(Row(grid, 2), TLines{""});

  // The piece of anything but a button is refused.
  EXPECT_EQ(TourApp::ErrorOf([&] { page->ShowButtonPiece(static_cast<QObject*>(memo)); }), "Invalid class typecast");
}

}  // namespace
