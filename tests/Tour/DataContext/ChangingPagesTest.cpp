// The data-changing and nullable-type pages as a user meets them. Each page
// opens over a fresh copy of the default database with a fixed random
// seed; every visible button is pressed in order, and what the page shows
// is compared with its expected text (Expected/<unit>.txt): the grids when
// opened, then per press the errors that reached the display, the grid
// rows that went ("- ") and came ("+ ") or the memo's new lines, and the
// source piece shown. Further tests cover what a press in order does not
// reach: an empty department table, empty tables, and the null commission
// read by a page opened again.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "CreateEntityFrameE.h"
#include "CreateEntityFrameG.h"
#include "CreateEntityFrameM.h"
#include "CreateEntityFrameO.h"
#include "DeleteCascadeFrameE.h"
#include "DeleteCascadeFrameG.h"
#include "DeleteCascadeFrameM.h"
#include "DeleteEntityFrameE.h"
#include "DeleteEntityFrameG.h"
#include "DeleteEntityFrameM.h"
#include "DeleteEntityFrameO.h"
#include "Gui.Grids.h"
#include "Gui.StdCtrls.h"
#include "ModifyCascadeFrameE.h"
#include "ModifyCascadeFrameG.h"
#include "ModifyCascadeFrameM.h"
#include "ModifyEntityFrameE.h"
#include "ModifyEntityFrameG.h"
#include "ModifyEntityFrameM.h"
#include "ModifyEntityFrameO.h"
#include "NullableTypesFrameE.h"
#include "NullableTypesFrameG.h"
#include "NullableTypesFrameM.h"
#include "PagesTest.h"
#include "SubmitChangesFrameE.h"
#include "SubmitChangesFrameG.h"
#include "SubmitChangesFrameM.h"
#include "Sys.Random.h"

namespace {

using namespace PagesTest;

// The generic variants' hint is the name with " as Generic".
#define FERRIN_PAGE_VARIANTS(Family, Name)                                                         \
  TPage{#Family "M", Name, Name, CodeMapped, Demo::T##Family##M::StaticMeta()},                   \
      TPage{#Family "G", Name, Name " as Generic", Generics, Demo::T##Family##G::StaticMeta()},   \
      TPage{#Family "E", Name, Name, AttributeEntities, Demo::T##Family##E::StaticMeta()}

const std::vector<TPage>& ChangingPages() {
  static const std::vector<TPage> pages = {
      FERRIN_PAGE_VARIANTS(CreateEntityFrame, u"Create New Entity"),
      {"CreateEntityFrameO", u"Create New Entity", u"Create New Entity", AttributeObjects,
       Demo::TCreateEntityFrameO::StaticMeta()},
      FERRIN_PAGE_VARIANTS(ModifyEntityFrame, u"Modify Entity"),
      {"ModifyEntityFrameO", u"Modify Entity", u"Modify Entity", AttributeObjects,
       Demo::TModifyEntityFrameO::StaticMeta()},
      FERRIN_PAGE_VARIANTS(DeleteEntityFrame, u"Delete Entity"),
      {"DeleteEntityFrameO", u"Delete Entity", u"Delete Entity", AttributeObjects,
       Demo::TDeleteEntityFrameO::StaticMeta()},
      FERRIN_PAGE_VARIANTS(ModifyCascadeFrame, u"Modify Entity Cascade"),
      FERRIN_PAGE_VARIANTS(DeleteCascadeFrame, u"Delete Entity Cascade"),
      FERRIN_PAGE_VARIANTS(SubmitChangesFrame, u"Submit All Changes"),
      FERRIN_PAGE_VARIANTS(NullableTypesFrame, u"Nullable Types"),
  };
  return pages;
}

#undef FERRIN_PAGE_VARIANTS

class ChangingPagesTest : public TPagesTest {
 protected:
  const std::vector<TPage>& Pages() const override { return ChangingPages(); }
  void SetUp() override {
    TPagesTest::SetUp();
    Sys::SetRandSeed(TourApp::ChangingPagesSeed);
  }
};

class EveryChangingPageTest : public ChangingPagesTest, public ::testing::WithParamInterface<const char*> {};

// ------------------------------------------------------------- the pages

TEST_P(EveryChangingPageTest, ShowsWhatItsButtonsChangeAndTheirSource) {
  const char* unit = GetParam();
  Demo::TDataContextFrame* page = Open(unit);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->ClassType()->UnitName().ToUtf8(), unit);
  EXPECT_EQ(page->UnitFolder(), u"DataContext");

  const std::string text = TourApp::PressAllChanging(page, unit, Errors);
  EXPECT_EQ(Errors, std::vector<std::string>{});
  ExpectPageText(unit, text);
  ExpectScreenshot(unit);
}

std::vector<const char*> Units() {
  std::vector<const char*> units;
  for (const TPage& page : ChangingPages()) units.push_back(page.Unit);
  return units;
}

INSTANTIATE_TEST_SUITE_P(Pages, EveryChangingPageTest, ::testing::ValuesIn(Units()),
                         [](const ::testing::TestParamInfo<const char*>& Info) { return std::string(Info.param); });

// ---------------------------------------------------------- edge cases

TEST_F(ChangingPagesTest, WithoutDepartmentsCreatingNumbersFromOne) {
  for (const char* unit : {"CreateEntityFrameM", "CreateEntityFrameG", "CreateEntityFrameE", "CreateEntityFrameO"}) {
    SCOPED_TRACE(unit);
    Execute(u"delete from EMP");
    Execute(u"delete from DEPT");
    auto* page = Open<Demo::TCreateEntityFrame>(unit);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Form.grdResult->RowCount(), 1);
    for (int press = 0; press < 2; ++press) EXPECT_EQ(Press(page->Form.btCreateEntity), std::vector<std::string>{});
    EXPECT_EQ(GridLines(page->Form.grdResult),
              (TLines{"Deptno | Dname | Loc", "1 | New Dept 1 | New LOC", "2 | New Dept 2 | New LOC"}));
  }
}

TEST_F(ChangingPagesTest, OnEmptyTablesOnlyCreatingSucceedsAndNothingElseIsShown) {
  Execute(u"delete from EMP");
  Execute(u"delete from DEPT");
  for (const TPage& page : ChangingPages()) {
    if (std::string(page.Unit).starts_with("CreateEntity")) continue;
    SCOPED_TRACE(page.Unit);
    Demo::TDataContextFrame* frame = OpenPage(page);
    ASSERT_NE(frame, nullptr);
    for (QAbstractButton* button : VisibleButtons(frame)) {
      SCOPED_TRACE(button->text().toStdString());
      // The collection's own error, its class in the headline.
      const std::vector<std::string> errors = Press(button);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_TRUE(errors[0].ends_with("]\r\n\r\nEnumeration is empty")) << errors[0];
      for (Gui::TStringGrid* grid : TourApp::Grids(frame)) EXPECT_EQ(grid->RowCount(), 1);
      if (auto* result = Child<Gui::TMemo>(frame, "mmResult")) {
        EXPECT_EQ(result->Lines()->Count(), 0);
      }
      EXPECT_EQ(Child<Gui::TMemo>(frame, "mmSource")->Lines()->Count(), 0);
    }
  }
}

TEST_F(ChangingPagesTest, TheSavedCommissionIsWhatAPageOpenedAgainReads) {
  for (const char* unit : {"NullableTypesFrameM", "NullableTypesFrameG", "NullableTypesFrameE"}) {
    SCOPED_TRACE(unit);
    // Opening another page first frees the page and its contexts, so the
    // new one reads the employee afresh.
    const auto reopened = [&] {
      EXPECT_NE(Open("CreateEntityFrameM"), nullptr);
      return Open<Demo::TNullableTypesFrame>(unit);
    };
    for (const auto& [button, comm, shown] :
         {std::tuple("btSetNumeric", "501", "Emp.Comm = 501"), std::tuple("btSetNull", "", "Emp.Comm is NULL")}) {
      SCOPED_TRACE(button);
      Press(Child<QAbstractButton>(reopened(), button));
      // The last employee is GRANT.
      EXPECT_EQ(Column(u"select COMM from EMP where EMPNO = 7401"), std::vector<std::string>{comm});
      auto* page = reopened();
      ASSERT_NE(page, nullptr);
      Press(page->Form.btGetNullable);
      EXPECT_EQ(LinesOf(page->Form.mmResult->Lines()), (TLines{"---", shown, "---"}));
    }
  }
  EXPECT_EQ(Errors, std::vector<std::string>{});
}

}  // namespace
