// The platform's fixed-point Currency and the 80-bit Extended float, with the
// checked conversions that stand in for the processor's floating-point
// exceptions (C++ raises nothing by itself when a float does not fit).
//
// Currency is a signed 64-bit integer holding the value times 10,000. Every
// result that leaves its range raises EInvalidOp, as the platform does.
#pragma once

#include <compare>
#include <cstdint>
#include <limits>

#include "Sys.Strings.h"

namespace Sys {

struct TFormatSettings;

// ------------------------------------------------------------------ Extended

// The x87 80-bit format: the storage of the Extended data type.
using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64, "Extended needs the x87 format (64-bit significand)");
static_assert(std::numeric_limits<Extended>::max_exponent == 16384, "Extended needs a 15-bit exponent");

// Bytes an Extended takes in a buffer: significand then sign and exponent.
inline constexpr int ExtendedSize = 10;

// The 10 significant bytes, little-endian, to and from unaligned memory.
void ExtendedToBytes(Extended v, void* dest) noexcept;
Extended ExtendedFromBytes(const void* src) noexcept;

// Narrowing that raises EOverflow when a finite value does not fit the
// target (tiny values round to zero silently, as the platform masks
// underflow). NaN and infinities pass unchanged.
double ExtendedToDouble(Extended v);
float ExtendedToSingle(Extended v);

// Rounding (ties to even) and truncation to a 64-bit integer; NaN and values
// outside the Int64 range raise EInvalidOp.
int64_t RoundToInt64(Extended v);
int64_t TruncToInt64(Extended v);
// True and the rounded value when it fits.
bool TryRoundToInt64(Extended v, int64_t& result) noexcept;

// ------------------------------------------------------------------ Currency

class Currency {
 public:
  static constexpr int64_t Scale = 10000;
  // The largest whole amount: 922,337,203,685,477.
  static constexpr int64_t MaxWhole = std::numeric_limits<int64_t>::max() / Scale;

  constexpr Currency() noexcept = default;
  // Whole amounts of up to 32 bits always fit.
  constexpr Currency(int32_t whole) noexcept : FRaw(int64_t{whole} * Scale) {}

  // The value whose scaled integer is raw (raw / 10,000).
  static constexpr Currency FromRaw(int64_t raw) noexcept {
    Currency c;
    c.FRaw = raw;
    return c;
  }
  // Whole amounts; beyond +-MaxWhole: EInvalidOp.
  static Currency FromInt64(int64_t whole);
  static Currency FromUInt64(uint64_t whole);
  // Value times 10,000 rounded to the nearest, ties to even; NaN or out of
  // range: EInvalidOp.
  static Currency FromExtended(Extended v);
  static bool TryFromExtended(Extended v, Currency& result) noexcept;

  constexpr int64_t Raw() const noexcept { return FRaw; }
  // raw / 10,000 computed in extended precision.
  Extended ToExtended() const noexcept { return static_cast<Extended>(FRaw) / Scale; }
  double ToDouble() const noexcept { return static_cast<double>(ToExtended()); }
  // The whole part, truncated toward zero.
  constexpr int64_t Trunc() const noexcept { return FRaw / Scale; }
  // Rounded to a whole amount, ties to even.
  int64_t Round() const noexcept;

  Currency operator-() const;
  Currency& operator+=(Currency o);
  Currency& operator-=(Currency o);
  Currency& operator*=(Currency o);
  Currency& operator/=(Currency o);
  friend Currency operator+(Currency a, Currency b) { return a += b; }
  friend Currency operator-(Currency a, Currency b) { return a -= b; }
  // Products and quotients are exact before one rounding to four decimals
  // (ties to even). Division by zero raises EZeroDivide.
  friend Currency operator*(Currency a, Currency b) { return a *= b; }
  friend Currency operator/(Currency a, Currency b) { return a /= b; }

  friend constexpr bool operator==(Currency a, Currency b) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(Currency a, Currency b) noexcept { return a.FRaw <=> b.FRaw; }

 private:
  int64_t FRaw = 0;
};
static_assert(sizeof(Currency) == 8);

// The exact text: the whole digits, then, when the fraction is not zero, the
// decimal separator and one to four digits without trailing zeros
// ("1.5", "-0.25", "0.0001", "12").
String CurrToStr(Currency c);
String CurrToStr(Currency c, const TFormatSettings& fs);
// Decimal text (sign, digits, decimal separator, optional exponent, blanks
// around) to Currency, rounding surplus decimals half to even. Text that is
// no number or lies out of range fails; StrToCurr raises EConvertError
// "'%s' is not a valid floating point value".
bool TryStrToCurr(const String& s, Currency& value);
bool TryStrToCurr(const String& s, Currency& value, const TFormatSettings& fs);
Currency StrToCurr(const String& s);
Currency StrToCurr(const String& s, const TFormatSettings& fs);

}  // namespace Sys
