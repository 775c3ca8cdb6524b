// Colour conversion, palette roles of the system colours, and fonts with the
// DejaVu fallback.
#include "Gui.Graphics.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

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
  QPalette p = Control->palette();
  p.setColor(QPalette::Window, ToQColor(Color));
  p.setColor(QPalette::Base, ToQColor(Color));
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
  bool fixed = false;
  for (const char16_t* f : kFixedPitch) fixed = fixed || Sys::SameText(Name, f);
  QFont font;
  font.setFamilies({ToQString(Name), fixed ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans")});
  font.setStyleHint(fixed ? QFont::Monospace : QFont::SansSerif);
  font.setPixelSize(Height);
  font.setBold(Style.Contains(TFontStyle::fsBold));
  font.setItalic(Style.Contains(TFontStyle::fsItalic));
  font.setUnderline(Style.Contains(TFontStyle::fsUnderline));
  font.setStrikeOut(Style.Contains(TFontStyle::fsStrikeOut));
  return font;
}

}  // namespace Gui
