// A view of an HTML text whose links the program follows itself.
//
// The view never navigates: SetHtml writes the document, and a followed
// link (clicked, or chosen with the keyboard) is handed to OnLinkClicked as
// the raw text of its href, read from the document (QTextEdit::anchorAt).
// The URL Qt would build mangles hrefs that are no URL: "x:\12" would arrive
// as "x:%5C12".
//
// Qt's rich text reads a table's width from its width attribute only; a
// browser reads it from the style sheet too. So that a page looks as its
// style sheet says, SetHtml gives a table of a class the document's style
// sheet sets a width for ("table.x { width: 95% }") that width as its
// attribute, unless the table has one.
#pragma once

#include <QTextBrowser>
#include <functional>

#include "Sys.Strings.h"

namespace Gui {

class THtmlView : public QTextBrowser {
 public:
  using TLinkEvent = std::function<void(const Sys::String& Href)>;

  explicit THtmlView(QWidget* Parent = nullptr);

  // Writes the document (with the style sheet's table widths).
  void SetHtml(const Sys::String& Html);
  // Runs guarded for every followed link.
  void SetOnLinkClicked(TLinkEvent Handler) { FOnLinkClicked = std::move(Handler); }

 protected:
  void mouseReleaseEvent(QMouseEvent* Event) override;

 private:
  void LinkActivated();

  TLinkEvent FOnLinkClicked;
  QString FClickedHref;  // the href under the mouse while a click is handled
};

}  // namespace Gui
