// The out-of-line steps shared by the converters from numeric sources:
// narrowing to Single and Float without an overflow, whole numbers as TBcd
// values, and the capacity check of rendered numbers.
#include "Ferrin.Common.DataTypeMap.Numeric.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "Sys.Format.h"

namespace Ferrin {

namespace Detail::DataTypeMap::Numeric {

// The window of Single targets: 3.4E38 itself, a little below the largest
// Single, so that every accepted value rounds to a finite Single.
constexpr Sys::Extended SingleWindow = 3.4E38L;
// The largest double plus half of its last unit: every finite value from
// here on would round to an infinity.
constexpr Sys::Extended DoubleOverflow = 0x1.fffffffffffff8p1023L;

}  // namespace Detail::DataTypeMap::Numeric

TConvertStatus TNumericConverters::StoreSingle(TConvertInfo& ci, Sys::Extended x) noexcept {
  using Detail::DataTypeMap::Numeric::SingleWindow;
  if (x >= -SingleWindow && x <= SingleWindow) {
    TKindStorage<TDataKind::Single>::Write(ci.Dest, static_cast<float>(x));
    return TConvertStatus::csSuccess;
  }
  if (ci.IgnoreConvertErrors)
    TKindStorage<TDataKind::Single>::Write(ci.Dest, static_cast<float>(x < 0 ? -SingleWindow : SingleWindow));
  return TConvertStatus::csValueOutOfRange;
}

bool TNumericConverters::ExtendedToDoubleChecked(Sys::Extended x, double& d) noexcept {
  if (std::isfinite(x) && std::fabs(x) >= Detail::DataTypeMap::Numeric::DoubleOverflow) {
    d = x < 0 ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
    return false;
  }
  d = static_cast<double>(x);
  return true;
}

TConvertStatus TNumericConverters::StoreFloat(TConvertInfo& ci, Sys::Extended x) noexcept {
  double d;
  const bool fits = ExtendedToDoubleChecked(x, d);
  if (fits || ci.IgnoreConvertErrors) TKindStorage<TDataKind::Float>::Write(ci.Dest, d);
  return fits ? TConvertStatus::csSuccess : TConvertStatus::csValueOutOfRange;
}

Sys::TBcd TNumericConverters::WholeNumberBcd(bool negative, uint64_t magnitude) noexcept {
  uint8_t digits[20];  // least significant first; 2^64 has 20 digits
  int count = 0;
  do {
    digits[count++] = static_cast<uint8_t>(magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  Sys::TBcd bcd;
  bcd.Precision = static_cast<uint8_t>(count);
  bcd.SignSpecialPlaces = negative ? 0x80 : 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t d = digits[count - 1 - i];
    bcd.Fraction[i / 2] |= i % 2 == 0 ? static_cast<uint8_t>(d << 4) : d;
  }
  return bcd;
}

TConvertStatus TNumericConverters::DecimalTextFit(const Sys::String& text, int32_t destLen) noexcept {
  if (destLen >= text.Length()) return TConvertStatus::csSuccess;
  // The characters in front of the separator are the sign and the whole
  // digits; losing any of them changes the value's magnitude.
  const std::size_t separator = text.View().find(Sys::FormatSettings().DecimalSeparator);
  if (separator == std::u16string_view::npos || destLen < static_cast<int64_t>(separator))
    return TConvertStatus::csValueOverflow;
  return TConvertStatus::csFractionTruncated;
}

}  // namespace Ferrin
