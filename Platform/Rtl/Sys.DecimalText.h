// Private to the runtime layer: the one scanner of decimal number text that
// the Currency and TBcd parsers share, so both accept the same grammar.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Sys::Detail {

// value = (-1 if Negative) * Digits * 10^Exponent. Digits holds ASCII digits
// without leading zeros (empty for zero); trailing zeros stay as written, so
// "1.500" keeps three decimals.
struct TDecimalText {
  bool Negative = false;
  std::string Digits;
  int32_t Exponent = 0;
};

// Grammar: blanks and control characters around, an optional sign, digits
// with at most one decimal separator (at least one digit in all), then an
// optional exponent (e or E, optional sign, digits). Exponents beyond
// +-100,000 are refused.
bool ScanDecimalText(std::u16string_view text, char16_t decimalSeparator, TDecimalText& out);

// Rounds value * 10^shift to an integer, ties to even, into an Int64; false
// when it does not fit.
bool DecimalToScaledInt64(const TDecimalText& d, int32_t shift, int64_t& result) noexcept;

}  // namespace Sys::Detail
