// Colours and fonts the platform's way.
//
// A TColor holds blue, green and red in its low three bytes, red lowest:
// 9790720 (0x956500) is red 0, green 101, blue 149. A value whose high byte
// is 0xFF names a system colour by its index; it is drawn in the matching
// role of the application's palette (clBtnFace is QPalette::Button,
// clInfoBk QPalette::ToolTipBase, clHotLight QPalette::Link, ...), so it
// follows the style.
//
// Fonts are chosen by family name and height in pixels. Families the
// machine lacks (the platform's Tahoma, Verdana, Courier New) fall back to
// DejaVu Sans, DejaVu Sans Condensed for the narrow ones (Tahoma, Arial, MS
// Sans Serif: captions laid out for them are cut in the wider face), or
// DejaVu Sans Mono for the fixed-pitch ones (fonts-dejavu-core and
// fonts-dejavu-extra, which scripts/deps.sh installs).
#pragma once

#include <QColor>
#include <QFont>
#include <cstdint>

#include "Sys.Object.h"
#include "Sys.Strings.h"

class QWidget;

namespace Gui {

using TColor = int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clInfoBk = clSystemColor | 24;
inline constexpr TColor clHotLight = clSystemColor | 26;

// The colour to draw: the RGB value, or the palette role of a system
// colour (black for an index the palette has no role for).
QColor ToQColor(TColor Color);
// The control's own background (filled): the Base role of a control that
// draws its face in it (edits, memos, grids), else Window. Children keep
// their faces: a panel's edits and grids stay in the window colour.
void SetColor(QWidget* Control, TColor Color);
// The control's text colour.
void SetFontColor(QWidget* Control, TColor Color);

enum class TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = Sys::TSet<TFontStyle, 4>;

// A font of Name at Height pixels with Style, a DejaVu face behind it.
QFont MakeFont(const Sys::String& Name, int Height, TFontStyles Style = {});

}  // namespace Gui
