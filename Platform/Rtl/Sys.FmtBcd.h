// The platform's packed decimal TBcd (up to 64 digits) with its text,
// comparison, double and Currency conversions, and the FMTBcd custom Variant
// type that carries it.
//
// Layout: Precision (number of digits), SignSpecialPlaces (bit 7 sign, bit 6
// special, bits 0-5 scale = digits after the point), Fraction (two digits per
// byte, high nibble first). A TBcd whose precision exceeds 64, whose scale
// exceeds its precision, or whose digit nibbles are not decimal comes from
// outside and is invalid: every routine refuses it with the BCD overflow
// error and never reads past the 32 digit bytes.
#pragma once

#include <cstdint>

#include "Sys.Exceptions.h"
#include "Sys.Numbers.h"
#include "Sys.Strings.h"

namespace Sys {

struct TFormatSettings;
class Variant;
using TVarType = uint16_t;

struct TBcd {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34, "TBcd is 34 bytes");

inline constexpr int MaxFMTBcdFractionSize = 64;
inline constexpr int MaxFMTBcdDigits = 64;

SYS_EXCEPTION(EBcdException, Exception)
SYS_EXCEPTION(EBcdOverflowException, EBcdException)

namespace Msg {
inline constexpr const char16_t* SBcdOverflow = u"BCD overflow";
inline constexpr const char16_t* SInvalidBcdValue = u"%s is not a valid BCD value";
}  // namespace Msg

// The scale (bits 0-5 of SignSpecialPlaces) and the sign bit.
inline int BcdScale(const TBcd& b) noexcept { return b.SignSpecialPlaces & 0x3F; }
inline bool IsBcdNegative(const TBcd& b) noexcept { return (b.SignSpecialPlaces & 0x80) != 0; }
inline int BcdPrecision(const TBcd& b) noexcept { return b.Precision; }
// Precision at most 64, scale at most the precision, every digit 0..9.
bool IsValidBcd(const TBcd& b) noexcept;
// True when every digit is 0.
bool BcdIsZero(const TBcd& b);
// Digit i (0-based) of a valid TBcd.
inline int BcdDigit(const TBcd& b, int i) noexcept {
  const uint8_t byte = b.Fraction[i / 2];
  return (i % 2 == 0) ? byte >> 4 : byte & 0x0F;
}
// Sets digit i (0-based, digit 0..9), leaving the other nibble of its byte.
inline void SetBcdDigit(TBcd& b, int i, int digit) noexcept {
  uint8_t& byte = b.Fraction[i / 2];
  byte = (i % 2 == 0) ? static_cast<uint8_t>((byte & 0x0F) | (digit << 4))
                      : static_cast<uint8_t>((byte & 0xF0) | digit);
}

// Decimal text: blanks around, sign, digits with the decimal separator,
// optional exponent. Leading zeros are dropped; the scale is the number of
// digits written after the separator (so "1.500" has scale 3). More than 64
// significant digits fail (StrToBcd: EBcdException "%s is not a valid BCD
// value").
bool TryStrToBcd(const String& s, TBcd& bcd);
bool TryStrToBcd(const String& s, TBcd& bcd, const TFormatSettings& fs);
TBcd StrToBcd(const String& s);
TBcd StrToBcd(const String& s, const TFormatSettings& fs);
// Leading zeros and trailing zero fraction digits dropped, "0" before a bare
// fraction, "-" for a negative non-zero value; precision 0 gives "0".
String BcdToStr(const TBcd& b);
String BcdToStr(const TBcd& b, const TFormatSettings& fs);

// -1, 0 or 1 by the sign of a - b (scales may differ).
int BcdCompare(const TBcd& a, const TBcd& b);
// The nearest double.
double BcdToDouble(const TBcd& b);
// The double's 15 significant digits; NaN and infinities raise BCD overflow.
TBcd DoubleToBcd(double v);
// The exact value: its digits with four fraction digits.
TBcd CurrToBcd(Currency c);
// Rounded to four decimals, ties to even; False when out of the Currency
// range.
bool BcdToCurr(const TBcd& b, Currency& c);
// Integer part, truncated toward zero; False when beyond Int64.
bool BcdToInt64(const TBcd& b, int64_t& v);

// Re-lays a value to exactly the given precision and scale: digits keep
// their decimal position, surplus fraction digits are cut (toward zero),
// missing positions become 0. False when a non-zero digit was lost or the
// precision/scale are out of range (Out is then the cut value, or untouched
// for a bad precision or scale).
bool NormalizeBcd(const TBcd& in, TBcd& out, int precision, int scale);

// ---------------------------------------------------------- FMTBcd Variant

// The type code of FMTBcd Variants (registered on first use).
TVarType VarFMTBcd();
Variant VarFMTBcdCreate(const TBcd& b);
// Parsed from text with the process settings.
Variant VarFMTBcdCreate(const String& s);
bool VarIsFMTBcd(const Variant& v) noexcept;
// An FMTBcd Variant gives its TBcd; any other Variant is converted through
// its text (numbers) or parsed (text); Null and Empty raise the cast error.
TBcd VarToBcd(const Variant& v);

}  // namespace Sys
