// The plain controls under the platform's names: tree nodes and their
// order, their labels shown whole with their images, a click the focus did
// not follow, the edit's face for typing, memo lines and combo box entries
// as TStrings, the string grid's cells, menus, the status bar,
// links of the HTML view and its tables' widths from the style sheet, and
// the shell's addresses.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>
#include <vector>

#include "Gui.ComCtrls.h"
#include "Gui.Graphics.h"
#include "Gui.Grids.h"
#include "Gui.HtmlView.h"
#include "Gui.Menus.h"
#include "Gui.Shell.h"
#include "Gui.StdCtrls.h"
#include "Gui.Strings.h"
#include "GuiTestSupport.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "Sys.Paths.h"
#include "TestSupport.h"

using Sys::String;
using TestSupport::MessageOf;

namespace {

// Most of these tests act on a control through one interface and check the result through another:
// a call under the platform's name is read back through Qt, and simulated keys and clicks are read
// back through the platform's getters and handlers. Handlers append to local vectors or counters,
// so an assertion fixes how often and in what order events arrive, and also that a silent step
// stays silent. The tests share no objects. The link and focus tests wait for their window to be
// exposed or active before sending input.
TEST(TreeViewTest, NodesInDepthFirstOrder) {
  Gui::TTreeView tree;
  Gui::TImageList images;
  images.Add(QIcon());
  Gui::TTreeNodes* nodes = tree.Items();
  // Only the addresses of these elements matter: each is a distinct pointer to find again through
  // Data().
  int data[3] = {};
  // root
  //   a (a1, a2)
  //   b
  Gui::TTreeNode* root = nodes->AddChildObject(nullptr, u"root", &data[0]);
  Gui::TTreeNode* a = nodes->AddChild(root, u"a");
  Gui::TTreeNode* a1 = nodes->AddChildObject(a, u"a1", &data[1]);
  Gui::TTreeNode* a2 = nodes->AddChild(a, u"a2");
  Gui::TTreeNode* b = nodes->AddChildObject(root, u"b", &data[2]);
  a1->SetImageIndex(0);
  tree.SetImages(&images);

  // A node's whole subtree comes before its next sibling, so b has index 4, after a1 and a2,
  // although it is a direct child of root.
  const std::vector<Gui::TTreeNode*> order = {root, a, a1, a2, b};
  EXPECT_EQ(nodes->Count(), 5);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(order[i]->AbsoluteIndex(), i);
    EXPECT_EQ(nodes->Item(i), order[i]);
  }
  // An index equal to the count gives null here, whereas the memo's list throws for the same
  // mistake.
  EXPECT_EQ(nodes->Item(5), nullptr);
  EXPECT_EQ(nodes->GetFirstNode(), root);
  EXPECT_EQ(root->getFirstChild(), a);
  EXPECT_EQ(a->getNextSibling(), b);
  EXPECT_EQ(b->getNextSibling(), nullptr);
  EXPECT_EQ(a2->getFirstChild(), nullptr);
  EXPECT_EQ(root->getNextSibling(), nullptr);
  EXPECT_EQ(a1->Parent(), a);
  EXPECT_EQ(b->Data(), &data[2]);
  EXPECT_EQ(a1->Text(), u"a1");
  EXPECT_EQ(a1->ImageIndex(), 0);

  // A change reported without a node would be recorded as "nil" and so break the comparison below.
  std::vector<String> changes;
  tree.SetOnChange([&](Gui::TTreeNode* Node) { changes.push_back(Node ? Node->Text() : u"nil"); });
  int enters = 0;
  // Qt::Key_Return has a value other than 13, so the count rises only if the tree translates the
  // key before calling the handler.
  tree.SetOnKeyDown([&](int& Key) { enters += Key == 13; });
  // Expanding with true opens a as well, which puts a1 and a2 among the visible rows the Up key
  // walks through.
  root->Expand(true);
  EXPECT_TRUE(a->isExpanded());
  // Selecting from code also calls the change handler; this is the "b" at the head of the list.
  b->SetSelected(true);
  EXPECT_EQ(tree.Selected(), b);
  EXPECT_TRUE(b->Selected());
  tree.show();
  // Up goes to the visible row above b, which is a2, and not to b's sibling a.
  QTest::keyClick(&tree, Qt::Key_Up);
  QTest::keyClick(&tree, Qt::Key_Return);
  EXPECT_EQ(changes, (std::vector<String>{u"b", u"a2"}));
  EXPECT_EQ(enters, 1);
  nodes->Clear();
  EXPECT_EQ(nodes->Count(), 0);
}

TEST(TreeViewTest, LabelsAreShownWholeWithTheirImagesAndANarrowTreeScrollsSideways) {
  Gui::TTreeView tree;
  // 120 pixels are too few for the long labels, so the tree has to scroll rather than shorten
  // them.
  tree.resize(120, 200);
  Gui::TImageList images;
  // Each image is one solid colour, so a single pixel from its middle tells which image a node
  // got.
  QPixmap folder(16, 16);
  folder.fill(Qt::yellow);
  QPixmap page(16, 16);
  page.fill(Qt::blue);
  images.Add(QIcon(folder));
  images.Add(QIcon(page));
  tree.SetImages(&images);
  Gui::TTreeNode* root = tree.Items()->AddChild(nullptr, u"Ferrin Demo");
  root->SetImageIndex(0);
  // Labels that differ only at their ends.
  for (const char16_t* label : {u"Working with Attribute-Mapped Entities", u"Working with Attribute-Mapped Objects"})
    tree.Items()->AddChild(root, label)->SetImageIndex(1);
  root->Expand(true);
  tree.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
  EXPECT_EQ(tree.textElideMode(), Qt::ElideNone);
  for (int i = 0; i < tree.Items()->Count(); ++i) {
    Gui::TTreeNode* node = tree.Items()->Item(i);
    SCOPED_TRACE(node->Text().ToUtf8());
    const QRect item = tree.visualItemRect(node);
    // The item's rectangle must have room for the 16 pixel image and the full text; a label cut
    // short could fit in less.
    EXPECT_GE(item.width(), 16 + tree.fontMetrics().horizontalAdvance(node->text(0)));
    EXPECT_FALSE(node->icon(0).isNull());
  }
  EXPECT_EQ(root->icon(0).pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::yellow));
  EXPECT_EQ(tree.Items()->Item(1)->icon(0).pixmap(16).toImage().pixelColor(8, 8), QColor(Qt::blue));
  // A maximum above zero means that the contents are wider than the viewport.
  EXPECT_GT(tree.horizontalScrollBar()->maximum(), 0);
  EXPECT_TRUE(tree.horizontalScrollBar()->isVisible());
  GuiTest::Grab(&tree, "TreeViewNarrow");
}

// An edit that keeps the focus when a click tries to take it, as a
// data-aware edit does with a value its field refuses.
class TKeepingEdit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  bool Keeps = true;
  int Refusals = 0;

 protected:
  void focusOutEvent(QFocusEvent* Event) override {
    QLineEdit::focusOutEvent(Event);
    // Only a loss caused by the mouse is refused and counted. Focus moved by the keyboard, by code
    // or by a change of window goes through.
    if (!Keeps || Event->reason() != Qt::MouseFocusReason) return;
    ++Refusals;
    // Qt has already made the clicked widget the focus widget when this event arrives, so the edit
    // takes the focus back while the press is still being handled. The press itself still reaches
    // the tree, which has to notice that it did not get the focus.
    setFocus(Qt::OtherFocusReason);
  }
};

TEST(TreeViewTest, AClickTheFocusDidNotFollowSelectsNothing) {
  QWidget window;
  auto* row = new QHBoxLayout(&window);
  auto* edit = new TKeepingEdit(&window);
  auto* tree = new Gui::TTreeView(&window);
  row->addWidget(edit);
  row->addWidget(tree);
  Gui::TTreeNode* root = tree->Items()->AddChild(nullptr, u"root");
  Gui::TTreeNode* a = tree->Items()->AddChild(root, u"a");
  Gui::TTreeNode* b = tree->Items()->AddChild(root, u"b");
  root->Expand(true);
  // Selected before the handlers are attached, so this change is not among the recorded events.
  tree->SetSelected(a);
  std::vector<String> events;
  tree->SetOnChange([&](Gui::TTreeNode* Node) { events.push_back(u"change " + (Node ? Node->Text() : u"nil")); });
  tree->SetOnClick([&](Gui::TTreeNode* Node) { events.push_back(u"click " + (Node ? Node->Text() : u"nil")); });
  tree->SetOnMouseUp([&] { events.push_back(u"up"); });
  window.resize(400, 200);
  window.show();
  window.activateWindow();
  // The edit can become the application's focus widget only in an active window, so the wait comes
  // before setFocus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  edit->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), edit);

  const QPoint onB = tree->visualItemRect(b).center();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, onB);
  // One click makes one attempt on the focus, at the press; the release adds none, yet still
  // reports "up".
  EXPECT_EQ(edit->Refusals, 1);
  EXPECT_EQ(QApplication::focusWidget(), edit);
  EXPECT_EQ(tree->Selected(), a);
  EXPECT_EQ(events, std::vector<String>{u"up"});
  // A double click is two more tries.
  events.clear();
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, onB);
  EXPECT_EQ(tree->Selected(), a);
  // Checks what kind of events came and not how many: neither a change nor a click may be among
  // them.
  for (const String& e : events) EXPECT_EQ(e, u"up");

  // Once the edit lets the focus go, the same click selects and clicks.
  edit->Keeps = false;
  events.clear();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, onB);
  EXPECT_EQ(QApplication::focusWidget(), tree);
  EXPECT_EQ(tree->Selected(), b);
  // The order is part of the check: the selection has changed by the time the click is reported,
  // and the mouse-up comes last.
  EXPECT_EQ(events, (std::vector<String>{u"change b", u"click b", u"up"}));

  // The edit keeps the focus again. A refused click on the node the last
  // accepted click was on clicks nothing; a refused press dragged onto
  // another node with the button held selects nothing.
  edit->Keeps = true;
  edit->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), edit);
  // The count so far is kept as a base. The click and the dragged press below add one refusal
  // each, which gives the plus 2 at the end; moving and releasing add none.
  const int refusals = edit->Refusals;
  events.clear();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, onB);
  EXPECT_EQ(events, std::vector<String>{u"up"});
  events.clear();
  const QPoint onA = tree->visualItemRect(a).center();
  QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, onB);
  QTest::mouseMove(tree->viewport(), onA);
  QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, onA);
  EXPECT_EQ(tree->Selected(), b);
  EXPECT_EQ(events, std::vector<String>{u"up"});
  EXPECT_EQ(QApplication::focusWidget(), edit);
  EXPECT_EQ(edit->Refusals, refusals + 2);
}

TEST(EditTest, AnEditThatTakesNoTypingHasThePanelsColour) {
  QWidget panel;
  panel.resize(300, 100);
  auto* edit = new Gui::TEdit(&panel);
  edit->setGeometry(10, 10, 200, 24);
  const QColor window = QApplication::palette().color(QPalette::Base);
  const QColor face = Gui::ToQColor(Gui::clBtnFace);
  // If the style gave both colours the same value, the comparisons below could not tell the two
  // states apart.
  ASSERT_NE(window, face);
  panel.show();
  // Renders the panel and reads one pixel inside the edit, away from its frame. With the geometry
  // above the bottom right corner is (209, 33), so the pixel is (204, 28).
  const auto drawn = [&](const char* Name) {
    const QImage picture = GuiTest::Grab(&panel, Name);
    return picture.pixelColor(edit->geometry().bottomRight() - QPoint(5, 5));
  };
  EXPECT_TRUE(edit->TakesTyping());
  EXPECT_EQ(edit->palette().color(QPalette::Base), window);
  EXPECT_EQ(drawn("EditTyping"), window);
  edit->setReadOnly(true);
  EXPECT_FALSE(edit->TakesTyping());
  EXPECT_EQ(edit->palette().color(QPalette::Base), face);
  EXPECT_EQ(drawn("EditReadOnly"), face);
  edit->setReadOnly(false);
  EXPECT_EQ(edit->palette().color(QPalette::Base), window);
  // Qt sets this attribute on a widget given a palette of its own. It must be clear again, or the
  // edit would not go back to simply following the application's palette.
  EXPECT_FALSE(edit->testAttribute(Qt::WA_SetPalette));
  // An edit of a colour of its own gets it back.
  Gui::SetColor(edit, Gui::clInfoBk);
  // The panel's colour covers the edit's own one only while it is read-only, so the own colour has
  // to be remembered meanwhile.
  edit->setReadOnly(true);
  EXPECT_EQ(edit->palette().color(QPalette::Base), face);
  edit->setReadOnly(false);
  EXPECT_EQ(edit->palette().color(QPalette::Base), Gui::ToQColor(Gui::clInfoBk));
}

TEST(MemoTest, LinesAreTheTextsLines) {
  Gui::TMemo memo;
  Sys::TStrings* lines = memo.Lines();
  EXPECT_EQ(lines->Count(), 0);
  lines->Add(u"first");
  lines->Add(u"second");
  // Every added line ends with a break, which leaves an empty last block in the document; Count
  // does not take that block for a line.
  EXPECT_EQ(memo.toPlainText(), QStringLiteral("first\nsecond\n"));
  EXPECT_EQ(lines->Count(), 2);
  lines->Insert(0, u"zero");
  // Index 3 equals the count at this point, so the insert appends. Delete(2) below then removes
  // "second" and leaves zero, FIRST, last.
  lines->Insert(3, u"last");
  lines->SetStrings(1, u"FIRST");
  lines->Delete(2);
  EXPECT_EQ(lines->Text(), u"zero\r\nFIRST\r\nlast\r\n");
  lines->Delete(2);
  EXPECT_EQ(lines->Text(), u"zero\r\nFIRST\r\n");

  // Text set whole, with any line break and no break at the end.
  lines->SetText(u"a\r\nb\rc\n\nd");
  // A CR LF pair is one break, while a lone CR or LF is one each, so the lines are a, b, c, an
  // empty one and d.
  EXPECT_EQ(lines->Count(), 5);
  EXPECT_EQ(lines->Strings(3), u"");
  EXPECT_EQ(lines->Strings(4), u"d");
  EXPECT_EQ(MessageOf<Sys::EStringListError>([&] { lines->Strings(5); }), u"List index out of bounds (5)");
  // Positions count a line break as one character: a is 0, its break 1, b is 2, the next break 3,
  // c is 4. Start 2 and length 3 therefore cover b, break, c, and Qt gives the break in a
  // selection as U+2029.
  memo.SetSelStart(2);
  memo.SetSelLength(3);
  EXPECT_EQ(memo.textCursor().selectedText(), QStringLiteral("b\u2029c"));
  memo.SetSelStart(0);
  memo.SetSelLength(0);
  EXPECT_EQ(memo.SelStart(), 0);
  EXPECT_EQ(memo.SelLength(), 0);
  lines->Clear();
  EXPECT_EQ(lines->Count(), 0);
}

TEST(ComboBoxTest, EntriesCarryObjectsAndOnlyTheUserChanges) {
  Gui::TComboBox box;
  box.SetStyle(Gui::TComboBoxStyle::csDropDown);
  int changes = 0;
  box.SetOnChange([&] { ++changes; });
  box.SetText(u"typed");
  Sys::TObject provider;
  box.Items()->AddObject(u"dbExpress", &provider);
  box.Items()->Add(u"ADO");
  // The program's changes keep the edit text and the empty selection.
  EXPECT_EQ(box.ItemIndex(), -1);
  EXPECT_EQ(box.Text(), u"typed");
  // An insert at the top moves dbExpress from index 0 to 1, and its object must move along with
  // it.
  box.Items()->Insert(0, u"Top");
  EXPECT_EQ(box.Text(), u"typed");
  EXPECT_EQ(box.Items()->IndexOf(u"DBEXPRESS"), 1);  // the list's own search ignores case
  EXPECT_EQ(box.Items()->Objects(1), &provider);
  box.SetItemIndex(2);
  EXPECT_EQ(box.Text(), u"ADO");
  EXPECT_EQ(changes, 0);

  box.show();
  // Clearing the line edit from code is not counted: the total of 2 below comes from the two typed
  // keys alone.
  box.lineEdit()->clear();
  QTest::keyClicks(box.lineEdit(), QStringLiteral("ab"));
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(box.Text(), u"ab");

  Gui::TComboBox list;
  list.Items()->Add(u"SQLite");
  list.Items()->Add(u"Oracle");
  // A plain Qt combo box that is not editable selects the first entry added to it; this one must
  // stay without a selection.
  EXPECT_EQ(list.ItemIndex(), -1);
  list.SetText(u"oracle");
  // Setting the text looks for a matching entry without regard to case, selects it and then shows
  // the entry's own spelling.
  EXPECT_EQ(list.ItemIndex(), 1);
  EXPECT_EQ(list.Text(), u"Oracle");
}

TEST(StringGridTest, RowZeroIsTheHeader) {
  Gui::TStringGrid grid;
  grid.SetColCount(2);
  grid.SetRowCount(3);
  EXPECT_EQ(grid.RowCount(), 3);
  // The platform's count includes the header row and Qt's does not, so 3 rows here are 2 there.
  EXPECT_EQ(grid.rowCount(), 2);
  grid.SetCells(0, 0, u"EmpNo");
  grid.SetCells(1, 2, u"SMITH");
  EXPECT_EQ(grid.horizontalHeaderItem(0)->text(), QStringLiteral("EmpNo"));
  // Cells takes column then row, Qt's item takes row then column, and the header shifts rows by
  // one: Cells(1, 2) is item(1, 1).
  EXPECT_EQ(grid.item(1, 1)->text(), QStringLiteral("SMITH"));
  EXPECT_EQ(grid.Cells(1, 2), u"SMITH");
  // A cell that was never set reads as empty text instead of failing.
  EXPECT_EQ(grid.Cells(0, 1), u"");
  EXPECT_EQ(MessageOf<Sys::EListError>([&] { grid.SetCells(2, 0, u"x"); }), u"Index out of range");
}

TEST(MenuAndStatusBarTest, ItemsCarryTagsAndPanelsTheirTexts) {
  Gui::TPopupMenu menu;
  std::vector<int> clicked;
  int popups = 0;
  menu.SetOnPopup([&] {
    ++popups;
    // The handler rebuilds the menu on each popup, so the old items must go first or they would
    // pile up.
    menu.clear();
    for (int tag : {-1, -2}) menu.Add(u"Back " + Sys::IntToStr(int64_t{-tag}), tag, [&](QAction* Sender) {
        clicked.push_back(Gui::TPopupMenu::Tag(Sender));
      });
  });
  // Emitting the signal runs the popup handler without putting a menu on the screen.
  emit menu.aboutToShow();
  ASSERT_EQ(menu.Count(), 2);
  EXPECT_EQ(menu.Items(1)->text(), QStringLiteral("Back 2"));
  menu.Items(1)->trigger();
  EXPECT_EQ(clicked, std::vector<int>{-2});
  EXPECT_EQ(popups, 1);

  Gui::TStatusBar bar;
  for (int width : {220, 100, 480, 50}) bar.AddPanel(width);
  bar.SetPanelText(0, u"Hint");
  EXPECT_EQ(bar.PanelCount(), 4);
  EXPECT_EQ(bar.PanelText(0), u"Hint");
  EXPECT_EQ(bar.PanelText(3), u"");
}

TEST(HtmlViewTest, AFollowedLinkArrivesAsItsRawHref) {
  Gui::THtmlView view;
  view.resize(400, 200);
  std::vector<String> followed;
  view.SetOnLinkClicked([&](const String& Href) { followed.push_back(Href); });
  view.SetHtml(u"<html><body><p><a href=\"x:\\12\">Get entity</a></p>"
               u"<p><a href=\"..\\Demos\\Other\">Other</a></p></body></html>");
  view.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
  for (int i = 0; i < 2; ++i) {
    const QTextBlock block = view.document()->findBlockByNumber(i);
    QTextCursor c(block);
    // One character in, the cursor's rectangle lies within the link's text, so the click hits the
    // link and not the paragraph's edge.
    c.movePosition(QTextCursor::NextCharacter);
    const QPoint at = view.cursorRect(c).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
  // The keyboard: Tab to the first link, Enter follows it.
  view.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
  view.setFocus();
  // The clicks left the text cursor elsewhere; from the start of the document Tab reaches the
  // first link, which is the third entry expected below.
  view.moveCursor(QTextCursor::Start);
  QTest::keyClick(&view, Qt::Key_Tab);
  QTest::keyClick(&view, Qt::Key_Return);
  EXPECT_EQ(followed, (std::vector<String>{u"x:\\12", u"..\\Demos\\Other", u"x:\\12"}));
  EXPECT_EQ(QUrl(QStringLiteral("x:\\12")).toString(), QStringLiteral("x:%5C12"));  // why the view reads the href
}

TEST(HtmlViewTest, ATableOfAClassTakesTheWidthTheStyleSheetGivesIt) {
  Gui::THtmlView view;
  view.resize(600, 300);
  view.SetHtml(u"<html><head><style type=\"text/css\">"
               u"table.wide, table.other { border-width: 1px; width: 95%; }\n"
               u"table.wide td { width: 10%; }\ntable.fixed { width:300px }</style></head><body>"
               u"<table class=\"wide\" cellspacing=\"0\"><tr><td>Demo</td></tr></table>"
               u"<table class='other wide' width=\"50%\"><tr><td>Own width</td></tr></table>"
               u"<table class=fixed><tr><td>Pixels</td></tr></table>"
               u"<table class=\"plain\"><tr><td>Narrow</td></tr></table></body></html>");
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  std::vector<QTextLength> widths;
  // The tables are child frames of the root frame, so the widths come in the order of the tables
  // in the source.
  for (QTextFrame* frame : view.document()->rootFrame()->childFrames())
    if (auto* table = qobject_cast<QTextTable*>(frame)) widths.push_back(table->format().width());
  ASSERT_EQ(widths.size(), 4u);
  // The rule's selector is one of a group of two, and the 10% given to the cells must not end up
  // on the table.
  EXPECT_EQ(widths[0], QTextLength(QTextLength::PercentageLength, 95));
  // Both classes ask for 95%, but the table's own width attribute wins.
  EXPECT_EQ(widths[1], QTextLength(QTextLength::PercentageLength, 50));
  // The class has no quotes in the markup, and the rule has neither a space after the colon nor a
  // closing semicolon.
  EXPECT_EQ(widths[2], QTextLength(QTextLength::FixedLength, 300));
  EXPECT_EQ(widths[3].type(), QTextLength::VariableLength);
  GuiTest::Grab(&view, "HtmlViewTables");
}

TEST(ShellTest, AddressesStayAndFilesBecomeFileUrls) {
  TestSupport::TTempFolder folder;
  // While this override lives, relative targets resolve against the temporary folder, so the
  // expected addresses can be built from its path.
  Sys::TPathsOverride in(String::FromUtf8(folder.Path().string()));
  const QString base = QString::fromStdString(folder.Path().string());
  struct Case {
    const char16_t* Target;
    QString Url;
  };
  const Case cases[] = {
      {u"https://example.org/forum", QStringLiteral("https://example.org/forum")},
      {u"mailto:someone@example.org", QStringLiteral("mailto:someone@example.org")},
      {u"EntityDataSet", QStringLiteral("file://") + base + QStringLiteral("/EntityDataSet")},
      {u"..\\Demos\\Other", QStringLiteral("file://") + QFileInfo(base).path() + QStringLiteral("/Demos/Other")},
      {u"C:\\Demos", QStringLiteral("file://") + base + QStringLiteral("/C:/Demos")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.Target).ToUtf8());
    EXPECT_EQ(Gui::ShellUrl(c.Target).toString(), c.Url);
  }
}

}  // namespace
