// Colour conversion, palette roles of the system colours, and fonts with the
// DejaVu fallbacks.
#include "Gui.Graphics.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QWidget>
#include <span>

#include "Gui.Strings.h"

namespace Gui {

namespace {

struct TSystemRole {
  int Index;
  QPalette::ColorRole Role;
};
constexpr TSystemRole kSystemRoles[] = {
    {5, QPalette::Base},          {8, QPalette::Text},        {13, QPalette::Highlight},
    {14, QPalette::HighlightedText}, {15, QPalette::Button},  {18, QPalette::ButtonText},
    {24, QPalette::ToolTipBase},   {26, QPalette::Link},
};

// Families the platform draws with fixed pitch.
constexpr const char16_t* kFixedPitch[] = {u"Courier New", u"Courier", u"Lucida Console", u"Consolas"};
// Families the platform draws narrower than DejaVu Sans: captions laid out
// for them fit only in the condensed face.
constexpr const char16_t* kNarrow[] = {u"Tahoma", u"Arial", u"MS Sans Serif"};

bool IsOneOf(const Sys::String& Name, std::span<const char16_t* const> Families) {
  for (const char16_t* f : Families)
    if (Sys::SameText(Name, f)) return true;
  return false;
}

// Controls whose face is drawn in the Base role: what the user types or
// reads in (edits, memos, grids, lists, the tree).
bool DrawsOnBase(const QWidget* Control) {
  return qobject_cast<const QLineEdit*>(Control) || qobject_cast<const QAbstractScrollArea*>(Control) ||
         qobject_cast<const QAbstractSpinBox*>(Control) ||
         (qobject_cast<const QComboBox*>(Control) && static_cast<const QComboBox*>(Control)->isEditable());
}

}  // namespace

QColor ToQColor(TColor Color) {
  if ((Color & clSystemColor) == clSystemColor) {
    for (const TSystemRole& r : kSystemRoles)
      if (r.Index == (Color & 0xFF)) return QApplication::palette().color(r.Role);
    return QColor(Qt::black);
  }
  return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
}

void SetColor(QWidget* Control, TColor Color) {
  // Qt hands a palette's roles down to the children: only the role of the
  // control's own face is set, so a panel's edits and grids keep theirs.
  QPalette p = Control->palette();
  p.setColor(DrawsOnBase(Control) ? QPalette::Base : QPalette::Window, ToQColor(Color));
  Control->setPalette(p);
  Control->setAutoFillBackground(true);
}

void SetFontColor(QWidget* Control, TColor Color) {
  QPalette p = Control->palette();
  p.setColor(QPalette::WindowText, ToQColor(Color));
  p.setColor(QPalette::Text, ToQColor(Color));
  p.setColor(QPalette::ButtonText, ToQColor(Color));
  Control->setPalette(p);
}

QFont MakeFont(const Sys::String& Name, int Height, TFontStyles Style) {
  const bool fixed = IsOneOf(Name, kFixedPitch);
  const bool narrow = IsOneOf(Name, kNarrow);
  QFont font;
  if (fixed)
    font.setFamilies({ToQString(Name), QStringLiteral("DejaVu Sans Mono")});
  else if (narrow)
    font.setFamilies({ToQString(Name), QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
  else
    font.setFamilies({ToQString(Name), QStringLiteral("DejaVu Sans")});
  font.setStyleHint(fixed ? QFont::Monospace : QFont::SansSerif);
  font.setPixelSize(Height);
  font.setBold(Style.Contains(TFontStyle::fsBold));
  font.setItalic(Style.Contains(TFontStyle::fsItalic));
  font.setUnderline(Style.Contains(TFontStyle::fsUnderline));
  font.setStrikeOut(Style.Contains(TFontStyle::fsStrikeOut));
  return font;
}

}  // namespace Gui
