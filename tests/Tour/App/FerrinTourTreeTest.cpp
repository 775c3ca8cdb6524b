// FerrinTour's demonstration tree: the registration table's shape (17
// categories, then 86 demonstrations, variants in their categories, query
// selectors counted per category), the tree built from it node for node in
// depth-first order, the root page's tables, a category page's rows and the
// status bar's hint; and the tree and the history stay on the page that is
// open when a value its field refuses keeps a click on the tree or on Back
// from changing the page, as a button of the page does nothing then.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "DemoBase.h"
#include "DemoFrame.h"
#include "Gui.ComCtrls.h"
#include "Gui.DBCtrls.h"
#include "Gui.Forms.h"
#include "Gui.StdCtrls.h"
#include "GuiTestSupport.h"
#include "TourAppTest.h"

namespace {

using Demo::TDemoRegistration;
using Demo::TDemoType;
using TourApp::TTourAppTest;

std::span<const TDemoRegistration> Table() { return Demo::TFerrinTourForm::DemoRegistrations(); }

// The rows in the tree's depth-first order: each category is
// followed by its children in registration order (categories registered
// without a parent go below the root).
std::vector<const TDemoRegistration*> TreeOrder() {
  std::map<std::u16string, std::vector<const TDemoRegistration*>> children;
  const TDemoRegistration* root = &Table().front();
  for (const TDemoRegistration& r : Table()) {
    if (&r == root) continue;
    children[r.Category ? r.Category : root->Name].push_back(&r);
  }
  std::vector<const TDemoRegistration*> order;
  const auto walk = [&](const auto& Self, const TDemoRegistration* Row) -> void {
    order.push_back(Row);
    if (Row->Type == TDemoType::dtCategory)
      for (const TDemoRegistration* child : children[Row->Name]) Self(Self, child);
  };
  walk(walk, root);
  return order;
}

// The demonstrations of a category, in order.
std::vector<const TDemoRegistration*> RegisteredIn(const char16_t* Category) {
  std::vector<const TDemoRegistration*> rows;
  for (const TDemoRegistration& r : Table())
    if (r.Type == TDemoType::dtDemo && std::u16string_view(r.Category) == Category) rows.push_back(&r);
  return rows;
}

int CountOf(const std::string& Text, const std::string& Part) {
  int n = 0;
  for (auto at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1)) ++n;
  return n;
}

class FerrinTourTreeTest : public TTourAppTest {
 protected:
  void SetUp() override {
    TTourAppTest::SetUp();
    LayOutRunFolder();
    Start();
  }
  Gui::TTreeView* Tree() const { return Control<Gui::TTreeView>("TreeView"); }
  std::string PageOf(Gui::TTreeNode* Node) const {
    std::unique_ptr<Sys::TStringList> page(Form->Demos()->BuildCategoryPage(Demo::DemoOf(Node)));
    return page->Text().ToUtf8();
  }
};

TEST_F(FerrinTourTreeTest, TheTableHoldsSeventeenCategoriesThenEightySixDemonstrations) {
  ASSERT_EQ(Table().size(), 103u);
  std::map<std::u16string, int> perCategory;
  std::map<std::u16string, int> nextSelector;
  for (std::size_t i = 0; i < Table().size(); ++i) {
    const TDemoRegistration& r = Table()[i];
    SCOPED_TRACE(Sys::String(r.Name).ToUtf8());
    EXPECT_EQ(r.Type, i < 17 ? TDemoType::dtCategory : TDemoType::dtDemo);
    if (r.Type == TDemoType::dtCategory) {
      EXPECT_EQ(std::u16string_view(r.Hint), r.Name);
      EXPECT_EQ(r.PageClass, nullptr);
      continue;
    }
    ++perCategory[r.Category];
    const std::u16string_view folder = r.Folder;
    if (folder == u"LINQ") {
      // A query page's selector is its place in its category.
      EXPECT_EQ(r.Selector, nextSelector[r.Category]++);
      EXPECT_EQ(std::u16string_view(r.Hint), r.Name);
    } else {
      EXPECT_EQ(r.Selector, 0);
      EXPECT_TRUE(folder == u"DataContext" || folder == u"EntityDataSet");
    }
    // The generic variant's hint says so; the others' is the family's.
    const bool generic = std::u16string_view(r.Category) == u"Working with generics";
    EXPECT_EQ(std::u16string_view(r.Hint).ends_with(u" as Generic"), generic);
  }
  EXPECT_EQ(perCategory[u"Working with Code-Mapped Entities"], 12);
  EXPECT_EQ(perCategory[u"Working with generics"], 12);
  EXPECT_EQ(perCategory[u"Working with Attribute-Mapped Entities"], 12);
  EXPECT_EQ(perCategory[u"Working with Attribute-Mapped Objects"], 7);
  EXPECT_EQ(perCategory[u"Working with EntityDataSet"], 5);
  int queries = 0;
  for (const char16_t* c : {u"Projection Operators", u"Restriction Operators", u"Ordering Operators",
                            u"Grouping Operators", u"Join Operators", u"Set Operators", u"Partitioning Operators",
                            u"Aggregate Operators", u"Quantifiers"})
    queries += perCategory[c];
  EXPECT_EQ(queries, 38);
  // Names as the tree shows them, odd spellings included.
  EXPECT_EQ(std::u16string_view(Table()[17 + 43 + 2].Name), u"Apply Filter to EntityDatSet");
  EXPECT_EQ(std::u16string_view(Table()[17 + 43 + 5 + 25].Name), u"Partitioning - Take & Skip");
}

TEST_F(FerrinTourTreeTest, TheTreeIsTheTableInDepthFirstOrderWithTheRootAtZero) {
  const std::vector<const TDemoRegistration*> order = TreeOrder();
  Gui::TTreeNodes* nodes = Tree()->Items();
  ASSERT_EQ(order.size(), 103u);
  ASSERT_EQ(nodes->Count(), 103);
  for (int i = 0; i < nodes->Count(); ++i) {
    const TDemoRegistration& r = *order[static_cast<std::size_t>(i)];
    Gui::TTreeNode* node = nodes->Item(i);
    const Demo::TDemo* demo = Demo::DemoOf(node);
    SCOPED_TRACE(std::to_string(i) + " " + node->Text().ToUtf8());
    EXPECT_EQ(node->AbsoluteIndex(), i);
    EXPECT_EQ(node->Text(), r.Name);
    EXPECT_EQ(demo->Hint(), r.Hint);
    EXPECT_EQ(demo->DemoType(), r.Type);
    EXPECT_EQ(Form->Demos()->GetDemoIndex(demo->Identity()), i);
    if (r.Type == TDemoType::dtDemo) {
      EXPECT_EQ(demo->FrameClass(), r.PageClass);
      EXPECT_EQ(demo->Selector(), r.Selector);
      EXPECT_EQ(node->Parent()->Text(), r.Category);
      EXPECT_EQ(node->ImageIndex(), 1);
    } else {
      EXPECT_EQ(node->ImageIndex(), 0);
    }
  }
  // The root, three categories below it, four and nine below those.
  Gui::TTreeNode* root = nodes->Item(0);
  EXPECT_EQ(root->Text(), u"Ferrin Demo");
  EXPECT_EQ(root->Parent(), nullptr);
  ASSERT_EQ(root->Count(), 3);
  EXPECT_EQ(root->Item(0)->Count(), 4);
  EXPECT_EQ(root->Item(1)->Text(), u"Working with EntityDataSet");
  EXPECT_EQ(root->Item(2)->Count(), 9);
}

TEST_F(FerrinTourTreeTest, TheRootPageHoldsATableForEveryCategoryOfDemonstrationsAndNothingAfterTheNote) {
  // With every page built: the four variant categories, the entity data
  // set category and the nine query categories.
  std::vector<std::string> tables;
  for (const TDemoRegistration* r : TreeOrder())
    if (r->Type == TDemoType::dtCategory && !RegisteredIn(r->Name).empty())
      tables.push_back(Sys::String(r->Name).ToUtf8());
  const std::string page = PageOf(Tree()->Items()->Item(0));
  ASSERT_EQ(tables.size(), 14u);
  EXPECT_EQ(CountOf(page, "<table class=\"xmldoctable\""), 14);
  std::size_t at = page.find("Main Demo Projects");
  for (const std::string& name : tables) {
    SCOPED_TRACE(name);
    const std::size_t next = page.find(">" + name + "</div>");
    EXPECT_NE(next, std::string::npos);
    EXPECT_LT(at, next);
    at = next;
  }
  const std::size_t supplementary = page.find("Supplementary Demo Projects");
  EXPECT_LT(at, supplementary);
  const std::string note = "This project contains only their descriptions and links to their folders.";
  const std::size_t noteAt = page.find(note);
  ASSERT_NE(noteAt, std::string::npos);
  EXPECT_LT(supplementary, noteAt);
  // The note's paragraph ends, then the footer.
  EXPECT_EQ(page.substr(page.find('\n', noteAt) + 1), "</body>\r\n</html>\r\n");
}

TEST_F(FerrinTourTreeTest, TheAttributeMappedObjectsPageHoldsOneRowPerDemonstration) {
  Gui::TTreeNode* objects = Tree()->Items()->Item(0)->Item(0)->Item(3);
  ASSERT_EQ(objects->Text(), u"Working with Attribute-Mapped Objects");
  const std::string page = PageOf(objects);
  EXPECT_EQ(CountOf(page, "<table"), 1);
  const auto rows = RegisteredIn(u"Working with Attribute-Mapped Objects");
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(CountOf(page, "<tr height=\"23\">"), 7);
  EXPECT_EQ(objects->Count(), 7);
}

TEST_F(FerrinTourTreeTest, TheStatusBarShowsTheGenericHintWhileTheNodeShowsTheName) {
  Gui::TTreeNode* generics = Tree()->Items()->Item(0)->Item(0)->Item(1);
  ASSERT_EQ(generics->Text(), u"Working with generics");
  Gui::TTreeNode* node = nullptr;
  for (int i = 0; i < generics->Count() && !node; ++i)
    if (generics->Item(i)->Text() == u"Get Single Entity") node = generics->Item(i);
  ASSERT_NE(node, nullptr);
  Tree()->SetSelected(node);
  QCoreApplication::processEvents();
  EXPECT_EQ(Control<Gui::TStatusBar>("StatusBar")->PanelText(0), u"Get Single Entity as Generic");
  EXPECT_EQ(node->Text(), u"Get Single Entity");
}

class FerrinTourBrowsingTest : public TTourAppTest {
 public:
  using TTourAppTest::TreeNode;
  void SetUp() override {
    TTourAppTest::SetUp();
    StartConnected();
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
  }
  Gui::TTreeView* Tree() const { return Control<Gui::TTreeView>("TreeView"); }
  // A user's click on the node's label.
  void ClickNode(Gui::TTreeNode* Node) {
    Tree()->scrollToItem(Node);
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, Tree()->visualItemRect(Node).center());
  }
  // A user's click on Back (not on its menu's arrow).
  void ClickBack() {
    auto* back = Control<QToolButton>("tbBrowseBack");
    QTest::mouseClick(back, Qt::LeftButton, {}, QPoint(back->height() / 2, back->height() / 2));
  }
  // What the window shows of where it is: the tree's selected node, the
  // status bar's first panel, the caption and the page's demonstration.
  std::string Shown() const {
    const Gui::TTreeNode* selected = Tree()->Selected();
    return (selected ? selected->Text().ToUtf8() : std::string("(none)")) + " | " +
           Control<Gui::TStatusBar>("StatusBar")->PanelText(0).ToUtf8() + " | " + Form->Caption().ToUtf8() + " | " +
           Form->Demos()->SelectedDemo()->Name().ToUtf8();
  }
};

std::string NameOf(const QWidget* Widget) { return Widget ? Widget->objectName().toStdString() : "(none)"; }

// A way a user goes from the open page to "Single Entity to DataSet", the
// page visited before it: its name, the steps, the step it makes in the
// history once it opens the page, and the control that has the focus then
// (nil: the page's own control that had it went with the page).
struct TPageChange {
  const char* Name;
  std::function<void(FerrinTourBrowsingTest&)> Go;
  int HistoryStep;
  const char* FocusAfter;
};

void PrintTo(const TPageChange& Change, std::ostream* Out) { *Out << Change.Name; }

const TPageChange kPageChanges[] = {
    {"ClickOnItsNode", [](FerrinTourBrowsingTest& T) { T.ClickNode(T.TreeNode(u"Single Entity to DataSet")); }, 1,
     "TreeView"},
    {"Back", [](FerrinTourBrowsingTest& T) { T.ClickBack(); }, -1, nullptr},
};

class FerrinTourRefusedValueTest : public FerrinTourBrowsingTest, public ::testing::WithParamInterface<TPageChange> {};

// "Entity Collection to DataSet": a value Emp No refuses keeps the focus
// there, and a click on another page's node or on Back is one more try to
// leave it: one error box, and the tree, the status bar, the caption, the
// page and the history stay on the page that is open; so is a click on a
// button of the page, which does nothing. Once the value is given up, the
// same way opens the page.
TEST_P(FerrinTourRefusedValueTest, LeavesTheTreeAndTheHistoryOnThePageThatIsOpen) {
  const TPageChange& change = GetParam();
  const std::string collection =
      "Entity Collection to DataSet | Entity collection to DataSet | Ferrin Demo - Entity Collection to DataSet | "
      "Entity Collection to DataSet";
  const std::string single =
      "Single Entity to DataSet | Single entity to DataSet | Ferrin Demo - Single Entity to DataSet | "
      "Single Entity to DataSet";
  Gui::TTreeNode* collectionNode = TreeNode(u"Entity Collection to DataSet");
  Gui::TTreeNode* singleNode = TreeNode(u"Single Entity to DataSet");
  ASSERT_TRUE(collectionNode && singleNode);
  ClickNode(singleNode);
  ASSERT_EQ(Shown(), single);
  ClickNode(collectionNode);
  ASSERT_EQ(Shown(), collection);
  const int visit = Form->CurrentHistoryIndex();
  // A page that goes would take these with it.
  const QPointer<Demo::TDemoFrame> page = Form->Demos()->SelectedDemo()->Frame();
  QTest::mouseClick(Control<QPushButton>("btLinqCollectionToDataSet"), Qt::LeftButton);
  const QPointer<Gui::TDBEdit> empNo = Control<Gui::TDBEdit>("edEmpNo");
  ASSERT_NE(empNo, nullptr);
  QTest::mouseClick(empNo, Qt::LeftButton);
  ASSERT_EQ(NameOf(QApplication::focusWidget()), "edEmpNo");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("zz"));
  ASSERT_EQ(empNo->text().toStdString(), "zz");

  std::vector<std::string> boxes = BoxesShownBy([&] { change.Go(*this); });
  EXPECT_EQ(boxes, std::vector<std::string>{"'zz' is not a valid integer value for field 'Empno'"});
  EXPECT_EQ(NameOf(QApplication::focusWidget()), "edEmpNo");
  EXPECT_EQ(Shown(), collection);
  EXPECT_EQ(Tree()->currentItem(), collectionNode);
  EXPECT_EQ(Form->CurrentHistoryIndex(), visit);
  ASSERT_FALSE(page.isNull());
  EXPECT_EQ(Form->Demos()->SelectedDemo()->Frame(), page.data());
  EXPECT_TRUE(page->isVisible());
  ASSERT_FALSE(empNo.isNull());
  EXPECT_EQ(empNo->text().toStdString(), "zz");

  // A click on a button of the page is one more try: one box more, and the
  // button does nothing (the source it would show is not shown).
  auto* source = Control<Gui::TMemo>("mmSource");
  const std::string shownSource = source->toPlainText().toStdString();
  boxes = BoxesShownBy(
      [this] { QTest::mouseClick(Control<QPushButton>("btCollectionToDataSet"), Qt::LeftButton); });
  EXPECT_EQ(boxes, std::vector<std::string>{"'zz' is not a valid integer value for field 'Empno'"});
  EXPECT_EQ(NameOf(QApplication::focusWidget()), "edEmpNo");
  EXPECT_EQ(source->toPlainText().toStdString(), shownSource);
  EXPECT_EQ(empNo->text().toStdString(), "zz");

  // Escape gives the value up: the same way leaves the field and opens the
  // page.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  change.Go(*this);
  QCoreApplication::processEvents();
  EXPECT_EQ(Shown(), single);
  EXPECT_EQ(Form->CurrentHistoryIndex(), visit + change.HistoryStep);
  if (change.FocusAfter) {
    EXPECT_EQ(NameOf(QApplication::focusWidget()), change.FocusAfter);
  }
  EXPECT_EQ(Errors, std::vector<std::string>{});
}

std::string ChangeName(const ::testing::TestParamInfo<TPageChange>& Info) { return Info.param.Name; }
INSTANTIATE_TEST_SUITE_P(Ways, FerrinTourRefusedValueTest, ::testing::ValuesIn(kPageChanges), ChangeName);

}  // namespace
