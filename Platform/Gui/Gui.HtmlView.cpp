// The HTML view on QTextBrowser with its own link following.
#include "Gui.HtmlView.h"

#include <QHash>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTextCursor>

#include "Gui.Controls.h"
#include "Gui.Strings.h"

namespace Gui {

THtmlView::THtmlView(QWidget* Parent) : QTextBrowser(Parent) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this, [this] { LinkActivated(); });
}

namespace {

// The widths the document's style sheet gives the tables of a class
// ("table.x, table.y { width: 95% }"), by class name.
QHash<QString, QString> StyleSheetTableWidths(const QString& Html) {
  QHash<QString, QString> widths;
  const QRegularExpression style(QStringLiteral("<style[^>]*>(.*?)</style>"),
                                 QRegularExpression::CaseInsensitiveOption |
                                     QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpression rule(QStringLiteral("([^{}]+)\\{([^}]*)\\}"));
  const QRegularExpression width(QStringLiteral("(?:^|;)\\s*width\\s*:\\s*([0-9.]+)\\s*(%|px)?\\s*(?:;|$)"),
                                 QRegularExpression::CaseInsensitiveOption);
  const QRegularExpression tableClass(QStringLiteral("^table\\.([A-Za-z0-9_-]+)$"),
                                      QRegularExpression::CaseInsensitiveOption);
  for (auto sheets = style.globalMatch(Html); sheets.hasNext();) {
    const QString sheet = sheets.next().captured(1);
    for (auto rules = rule.globalMatch(sheet); rules.hasNext();) {
      const QRegularExpressionMatch r = rules.next();
      const QRegularExpressionMatch w = width.match(r.captured(2));
      if (!w.hasMatch()) continue;
      // A length in pixels is the attribute's plain number.
      const QString value = w.captured(1) + (w.captured(2) == QLatin1String("%") ? QStringLiteral("%") : QString());
      for (const QString& selector : r.captured(1).split(u','))
        if (const QRegularExpressionMatch t = tableClass.match(selector.trimmed()); t.hasMatch())
          widths.insert(t.captured(1), value);
    }
  }
  return widths;
}

// Qt's rich text takes a table's width from its width attribute only, not
// from the style sheet: a table of a class the style sheet gives a width
// gets that width as its attribute, unless it has one.
QString WithTableWidths(const QString& Html) {
  const QHash<QString, QString> widths = StyleSheetTableWidths(Html);
  if (widths.isEmpty()) return Html;
  const QRegularExpression table(QStringLiteral("<table\\b([^>]*)>"), QRegularExpression::CaseInsensitiveOption);
  const QRegularExpression hasWidth(QStringLiteral("\\bwidth\\s*="), QRegularExpression::CaseInsensitiveOption);
  const QRegularExpression classes(QStringLiteral("\\bclass\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
                                   QRegularExpression::CaseInsensitiveOption);
  QString out;
  qsizetype done = 0;
  for (auto tags = table.globalMatch(Html); tags.hasNext();) {
    const QRegularExpressionMatch tag = tags.next();
    const QString attributes = tag.captured(1);
    const QRegularExpressionMatch c = classes.match(attributes);
    if (hasWidth.match(attributes).hasMatch() || !c.hasMatch()) continue;
    const QString names = c.captured(1) + c.captured(2) + c.captured(3);
    for (const QString& name : names.split(u' ', Qt::SkipEmptyParts)) {
      if (!widths.contains(name)) continue;
      out += Html.mid(done, tag.capturedEnd(1) - done) + QStringLiteral(" width=\"") + widths.value(name) + u'"';
      done = tag.capturedEnd(1);
      break;
    }
  }
  return out + Html.mid(done);
}

}  // namespace

void THtmlView::SetHtml(const Sys::String& Html) { setHtml(WithTableWidths(ToQString(Html))); }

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
