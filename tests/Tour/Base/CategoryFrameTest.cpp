// Category pages: the HTML of the root and of a category, names shown as
// text, tables as wide as the style sheet says, links that open demonstrations or folders, the temporary page of a
// view without a document, and screenshots of a category page and of the
// source view.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QToolButton>
#include <filesystem>

#include "CategoryFrame.h"
#include "Gui.ComCtrls.h"
#include "Gui.HtmlView.h"
#include "GuiTestSupport.h"
#include "Sys.Format.h"
#include "TestTour.h"

namespace {

using TCategoryFrameTest = TestTour::TTourTest;

// Checks the tour's category pages twice over: as the HTML that BuildCategoryPage returns,
// searched for fragments and their order, and as the form's view draws it, with tables, links and
// pixels. Tests address pages by position in the fixture's tree, where 0 is the root and 1 a
// category with its demonstrations after it, so the positions and counts expected here change with
// that tree. Link handling is tried both with a real mouse click and by calling the page's
// handler. A page class that refuses its document leads to the temporary file.
int CountOf(const std::string& Text, const std::string& Part) {
  int n = 0;
  // Advances by one character, so overlapping matches count too: "aa" occurs twice in "aaa".
  for (auto at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1)) ++n;
  return n;
}

std::string PageOf(Demo::TDemos* Demos, Gui::TTreeNode* Node) {
  // The caller owns the returned list; its text is copied out before the list is freed.
  std::unique_ptr<Sys::TStringList> page(Demos->BuildCategoryPage(Demo::DemoOf(Node)));
  return page->Text().ToUtf8();
}

TEST_F(TCategoryFrameTest, TheRootPageHasATableForEveryCategoryOfDemonstrations) {
  const std::string page = PageOf(Form->Demos(), Form->Node(0));
  EXPECT_EQ(CountOf(page, "<table class=\"xmldoctable\""), 4);  // Family A, Family B, Inner; Extras
  const auto at = [&](const char* Part) { return page.find(Part); };
  // A part that is not found gives npos, the largest value, so it fails as soon as it stands on
  // the left of a comparison.
  EXPECT_LT(at("Main Demo Projects"), at(">Family A<"));
  EXPECT_LT(at(">Family A<"), at(">Family B<"));
  EXPECT_LT(at(">Family B<"), at(">Inner<"));
  EXPECT_EQ(at(">Nested<"), std::string::npos);
  EXPECT_LT(at(">Inner<"), at("Supplementary Demo Projects"));
  EXPECT_LT(at("Supplementary Demo Projects"), at("Note, the demo projects"));
  EXPECT_LT(at("Note, the demo projects"), at(">Extras<"));
  EXPECT_NE(page.find("<a href=\"x:\\..\\Extras\\Outside\">Outside</a>"), std::string::npos);
  // 18 is 7 for "</body>", 7 for "</html>" and 2 for each of the two line ends.
  EXPECT_EQ(page.substr(page.size() - 18), "</body>\r\n</html>\r\n");
}

TEST_F(TCategoryFrameTest, ACategoryPageHasOneRowPerDemonstrationWithNamesAsText) {
  const std::string page = PageOf(Form->Demos(), Form->Node(1));
  EXPECT_EQ(CountOf(page, "<table"), 1);
  EXPECT_EQ(CountOf(page, "<tr height=\"23\">"), 3);
  // The link carries the demonstration's identity, not its tree position, so the expected text is
  // put together at run time.
  const std::string id = Sys::IntToStr(Demo::DemoOf(Form->Node(2))->Identity()).ToUtf8();
  EXPECT_NE(page.find("<tr height=\"23\"><td><b><a href=\"x:\\" + id +
                      "\">Take</a></b></td><td class=\"xmldoctable\">Takes the first rows</td></tr>\r\n"),
            std::string::npos);
  EXPECT_NE(page.find(">Take &amp; &lt;Skip&gt;</a>"), std::string::npos);
  EXPECT_NE(page.find(">Skips &lt;some&gt; &amp; takes<"), std::string::npos);

  Open(1);
  // The other half of the escaping: the view must turn the entities back into the plain
  // characters, not take "<Skip>" for a tag.
  const QString shown = Page<Demo::TCategoryFrame>()->DemosDescription()->toPlainText();
  EXPECT_TRUE(shown.contains(QStringLiteral("Take & <Skip>")));
  EXPECT_TRUE(shown.contains(QStringLiteral("Skips <some> & takes")));
}

TEST_F(TCategoryFrameTest, TheTablesAreDrawnAsWideAsTheStyleSheetSays) {
  // No page is opened first; the form starts on the root page.
  Gui::THtmlView* view = Page<Demo::TCategoryFrame>()->DemosDescription();
  QCoreApplication::processEvents();
  int tables = 0;
  for (QTextFrame* frame : view->document()->rootFrame()->childFrames()) {
    // Gives null for a frame that is not a table; such frames are passed over.
    auto* table = qobject_cast<QTextTable*>(frame);
    if (!table) continue;
    SCOPED_TRACE(tables);
    ++tables;
    EXPECT_EQ(table->format().width(), QTextLength(QTextLength::PercentageLength, 95));
    // 95% of the page, less the body's margins.
    const qreal drawn = view->document()->documentLayout()->frameBoundingRect(table).width();
    // The bound leaves room for the margins: in a viewport 1000 wide with 20 of margins, 95% of
    // 980 is 931, above the 900 asked for.
    EXPECT_GT(drawn, 0.9 * view->viewport()->width());
  }
  // The checks in the loop would also pass on a page without tables; the count makes sure that the
  // four of the root page were measured.
  EXPECT_EQ(tables, 4);
  TestTour::GrabScreenshot(Form, "RootPage");
}

// The point of the view where the link captioned Caption is drawn.
QPoint LinkPoint(Gui::THtmlView* View, const QString& Caption) {
  for (QTextBlock block = View->document()->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      // The fragment's text must equal the caption in full, so a caption split over two formats
      // would not be found.
      if (fragment.charFormat().isAnchor() && fragment.text() == Caption) {
        QTextCursor cursor(View->document());
        // One character into the link, so that the point lies on its text and not on its left
        // edge.
        cursor.setPosition(fragment.position() + 1);
        return View->cursorRect(cursor).center();
      }
    }
  }
  return {-1, -1};
}

TEST_F(TCategoryFrameTest, ClickingALinkOpensItsDemonstrationWithAHistoryEntry) {
  Open(5);
  Gui::THtmlView* view = Page<Demo::TCategoryFrame>()->DemosDescription();
  const QPoint link = LinkPoint(view, QStringLiteral("Fifth"));
  // LinkPoint answers -1 when there is no such link; stopping here avoids a click at a meaningless
  // point.
  ASSERT_GE(link.x(), 0);
  // cursorRect gives viewport coordinates, so the click goes to the viewport and not to the view.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, link);
  EXPECT_EQ(Form->ActivePosition(), 7);
  // The start page and Open(5) take entries 0 and 1, so the link's page becomes entry 2 and the
  // current one.
  EXPECT_EQ(Form->HistoryEntries()[2], 7);
  EXPECT_EQ(Form->CurrentHistoryIndex(), 2);
  EXPECT_TRUE(Form->Control<QToolButton>("tbBrowseBack")->isEnabled());
}

TEST_F(TCategoryFrameTest, OtherLinksOpenAFolderAndTheStartPageGoesAhead) {
  auto* page = Page<Demo::TCategoryFrame>();
  struct Case {
    const char16_t* Url;
    bool Cancel;
    const char16_t* Opened;  // below the executable's folder; nullptr: nothing
  };
  // The start page is let through; a path after "x:\" is cancelled and opened as a folder; an
  // identity that no demonstration has is cancelled and opens nothing.
  for (const Case& c : {Case{u"about:blank", false, nullptr}, Case{u"x:\\..\\Extras\\Outside", true, u"..\\Extras\\Outside"},
                        Case{u"x:\\999999", true, nullptr}}) {
    SCOPED_TRACE(Sys::String(c.Url).ToUtf8());
    // The form serves all the cases, so what an earlier one opened is cleared first.
    Form->Opened.clear();
    bool cancel = false;
    page->DemosDescriptionBeforeNavigate2(c.Url, cancel);
    EXPECT_EQ(cancel, c.Cancel);
    EXPECT_EQ(Form->Opened.size(), c.Opened ? 1u : 0u);
    // The size check above does not stop the test, so an empty list is ruled out before its first
    // entry is read.
    if (c.Opened && !Form->Opened.empty()) {
      EXPECT_EQ(Form->Opened[0], Temp.Folder() + u"/" + c.Opened);
    }
    EXPECT_EQ(Form->ActivePosition(), 0);
  }
}

// A category page whose view offers no document.
class TNoDocumentPage : public Demo::TCategoryFrame {
  SYS_CLASS(TNoDocumentPage, Demo::TCategoryFrame)
 public:
  using inherited::inherited;

 protected:
  // Reporting failure here is what sends SetDemoDescriptions to the temporary file.
  bool WriteDocument(const Sys::String&) override { return false; }
};

TEST_F(TCategoryFrameTest, AViewWithoutDocumentGetsTheTemporaryPageOnlyAsOurOwnFile) {
  const std::string file = Temp.Path() + "/VEX_Demo_tmp.html";
  const std::string other = Temp.Path() + "/other.html";
  struct Case {
    const char* Name;
    std::function<void()> Prepare;
    bool Written;
  };
  const Case cases[] = {
      {"no file yet", [] {}, true},
      {"our own file from before", [&] { Temp.Write("VEX_Demo_tmp.html", "old"); }, true},
      {"a link in the way",
       [&] {
         Temp.Write("other.html", "keep");
         // Writing through the link would change other.html, so its "keep" shows whether the link
         // was followed.
         std::filesystem::create_symlink(other, file);
       },
       false},
      {"another user's file",
       [&] {
         Temp.Write("VEX_Demo_tmp.html", "keep");
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
         }
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Without root the file would stay our own and be overwritten, as in the second case.
    if (std::string(c.Name) == "another user's file" && ::geteuid() != 0) continue;  // only root can make one
    // The cases share these two names. Removing a symbolic link leaves its target, so the target
    // is removed separately.
    std::filesystem::remove(file);
    std::filesystem::remove(other);
    c.Prepare();
    auto* page = Sys::Make<TNoDocumentPage>(nullptr);
    std::unique_ptr<Sys::TStringList> lines(Form->Demos()->BuildCategoryPage(Demo::DemoOf(Form->Node(1))));
    page->SetDemoDescriptions(lines.get());
    EXPECT_EQ(page->TempFileName(), Temp.Folder() + u"\\VEX_Demo_tmp.html");
    const QString shown = page->DemosDescription()->toPlainText();
    if (c.Written) {
      EXPECT_EQ(Temp.Read("VEX_Demo_tmp.html"), lines->Text().ToUtf8());
      EXPECT_TRUE(shown.contains(QStringLiteral("Take & <Skip>")));
    } else {
      // If the link is still in place, its target must be untouched; otherwise the file itself
      // must be.
      EXPECT_EQ(Temp.Read(std::filesystem::is_symlink(file) ? "other.html" : "VEX_Demo_tmp.html"), "keep");
      EXPECT_TRUE(shown.isEmpty());
    }
    // Made without an owner, so each case frees its own page.
    page->Free();
  }
}

TEST_F(TCategoryFrameTest, ScreenshotsOfACategoryPageAndOfTheSourceView) {
  struct Case {
    const char* Name;
    std::function<void()> Show;
  };
  const Case cases[] = {
      {"CategoryPage", [&] { Open(1); }},
      {"SourceView",
       [&] {
         Open(2);
         Form->Control<QToolButton>("sbSource")->click();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Show();
    QCoreApplication::processEvents();
    const QImage image = TestTour::GrabScreenshot(Form, c.Name);
    // The picture must cover the whole form, not just the page inside it.
    EXPECT_EQ(image.size(), Form->size());
    // An empty or barely painted window would show only a few colours.
    EXPECT_GT(GuiTest::ColourCount(image), 4);
  }
}

}  // namespace
