// The HTML view on QTextBrowser with its own link following.
#include "Gui.HtmlView.h"

#include <QMouseEvent>
#include <QTextCursor>

#include "Gui.Controls.h"
#include "Gui.Strings.h"

namespace Gui {

THtmlView::THtmlView(QWidget* Parent) : QTextBrowser(Parent) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this, [this] { LinkActivated(); });
}

void THtmlView::SetHtml(const Sys::String& Html) { setHtml(ToQString(Html)); }

void THtmlView::mouseReleaseEvent(QMouseEvent* Event) {
  // anchorClicked comes from inside the base's handler.
  FClickedHref = anchorAt(Event->position().toPoint());
  QTextBrowser::mouseReleaseEvent(Event);
  FClickedHref.clear();
}

void THtmlView::LinkActivated() {
  QString href = FClickedHref;
  if (href.isEmpty()) {
    // Chosen with the keyboard: the anchor is the selection.
    const QTextCursor selection = textCursor();
    QTextCursor first(document());
    first.setPosition(selection.selectionStart() + 1);
    href = first.charFormat().anchorHref();
  }
  const Sys::String raw = ToString(href);
  RunGuarded([&] {
    if (FOnLinkClicked) FOnLinkClicked(raw);
  });
}

}  // namespace Gui
