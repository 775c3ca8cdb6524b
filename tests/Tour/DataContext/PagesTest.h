// What the tests of the data-context pages share: the pages as the tree
// registers them, and a fixture that makes FerrinTour's main window over a
// fresh run folder (the default database and the pages' sources and
// forms), connects, opens pages from its tree as a click on their node
// does, records the errors that reach the application's display, and
// compares a page's text with its expected file (Expected/<unit>.txt).
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QString>
#include <string>
#include <vector>

#include "DataContextFrame.h"
#include "Sys.Exceptions.h"
#include "TourAppTest.h"
#include "TourPages.h"

namespace Sys {
class TStrings;
}
namespace Gui {
class TStringGrid;
}

namespace PagesTest {

using TourApp::TLines;

inline constexpr const char16_t* CodeMapped = u"Working with Code-Mapped Entities";
inline constexpr const char16_t* Generics = u"Working with generics";
inline constexpr const char16_t* AttributeEntities = u"Working with Attribute-Mapped Entities";
inline constexpr const char16_t* AttributeObjects = u"Working with Attribute-Mapped Objects";

// A page as the tree registers it: its unit, its demonstration's name and
// hint, its category and class, and the folder of its unit.
struct TPage {
  const char* Unit;
  const char16_t* Name;
  const char16_t* Hint;
  const char16_t* Category;
  Sys::TComponentClass Class;
  const char* Folder = "DataContext";
};

using TourApp::GridLines;
using TourApp::Joined;
using TourApp::LinesOf;
using TourApp::RowText;

class TPagesTest : public TourApp::TTourAppTest {
 protected:
  // The pages the window's tree registers (in their categories and
  // folders).
  virtual const std::vector<TPage>& Pages() const = 0;

  void SetUp() override;

  const TPage& PageOf(const char* Unit) const;
  // Opens the page as a click on its node does; nil when the tree lacks it
  // or it is no T.
  Demo::TDataContextFrame* OpenPage(const TPage& Page);
  template <class T = Demo::TDataContextFrame>
  T* Open(const char* Unit) {
    return dynamic_cast<T*>(OpenPage(PageOf(Unit)));
  }

  static std::vector<QAbstractButton*> VisibleButtons(QWidget* Page) { return TourApp::VisibleButtons(Page); }
  template <class T>
  static T* Child(QWidget* Page, const char* Name) {
    return Page->findChild<T*>(QString::fromLatin1(Name));
  }
  // Presses the button and lets the page finish; the errors it raised.
  std::vector<std::string> Press(QAbstractButton* Button);

  // Runs SQL on the form's connection (the page's database).
  void Execute(const char16_t* SQL);

  // Actual equals the text of Expected/<Unit>.txt in the test area's
  // folder (FERRIN_TEST_PAGES_DIR); a differing text is
  // written to "shown/<Unit>.txt" beside the test binary, to compare.
  static void ExpectPageText(const char* Unit, const std::string& Actual);
  // The window's picture with the page, "<Folder>_<Unit>.png", is not
  // blank.
  void ExpectScreenshot(const char* Unit);
};

}  // namespace PagesTest
