// Text between the runtime's strings and Qt's: both are UTF-16, so a
// conversion is one copy of the code units.
#pragma once

#include <QString>

#include "Sys.Strings.h"

namespace Gui {

inline QString ToQString(const Sys::String& S) {
  const std::u16string_view v = S.View();
  return QString::fromUtf16(v.data(), static_cast<qsizetype>(v.size()));
}

inline Sys::String ToString(const QString& S) {
  return Sys::String(std::u16string_view(reinterpret_cast<const char16_t*>(S.utf16()), static_cast<std::size_t>(S.size())));
}

}  // namespace Gui
