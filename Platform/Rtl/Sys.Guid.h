// The platform's GUID record and its text form.
//
// The text form is the braced, upper-case registry form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; parsing accepts exactly that
// shape (hex digits of either case) and nothing else.
#pragma once

#include <cstdint>
#include <type_traits>

#include "Sys.Strings.h"

namespace Sys {

struct TGUID {
  uint32_t D1;
  uint16_t D2;
  uint16_t D3;
  uint8_t D4[8];

  // The all-zero GUID.
  static constexpr TGUID Empty() noexcept { return TGUID{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}; }
  constexpr bool IsEmpty() const noexcept { return *this == Empty(); }

  friend constexpr bool operator==(const TGUID& a, const TGUID& b) noexcept {
    if (a.D1 != b.D1 || a.D2 != b.D2 || a.D3 != b.D3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.D4[i] != b.D4[i]) return false;
    return true;
  }
};

static_assert(sizeof(TGUID) == 16);
static_assert(std::is_trivially_copyable_v<TGUID> && std::is_standard_layout_v<TGUID>);

inline bool IsEqualGUID(const TGUID& a, const TGUID& b) noexcept { return a == b; }

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
String GUIDToString(const TGUID& g);
// Raises EConvertError "'%s' is not a valid GUID value".
TGUID StringToGUID(const String& s);
bool TryStringToGUID(const String& s, TGUID& g);
// A random (version 4, RFC 4122 variant) GUID.
TGUID CreateGUID();

}  // namespace Sys
