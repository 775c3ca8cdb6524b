// Currency arithmetic and text, Extended storage and the checked float
// narrowings that replace the processor's floating-point exceptions.
#include "Sys.Numbers.h"

#include <cfenv>
#include <cmath>
#include <cstring>

#include "Sys.DecimalText.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"

namespace Sys {

namespace Detail::Numbers {

// 2^63 exactly: the first magnitude outside the Int64 range (the negative
// bound -2^63 itself fits).
constexpr Extended TwoPow63 = 9223372036854775808.0L;

// Rounds a 128-bit quotient num / den to the nearest, ties to even.
__int128 DivRoundHalfEven(__int128 num, __int128 den) noexcept {
  // Makes the divisor positive so that the comparison with twice the remainder holds; the quotient
  // is unchanged.
  if (den < 0) {
    num = -num;
    den = -den;
  }
  __int128 q = num / den;
  __int128 r = num % den;  // sign of num
  const __int128 twice = (r < 0 ? -r : r) * 2;
  // 25000 / 10000 is a tie with the even quotient 2 and stays 2; 35000 / 10000 goes from 3 to 4.
  // The direction comes from num, not q, because q may be 0: -6000 / 10000 has to become -1.
  if (twice > den || (twice == den && (q % 2 != 0))) q += (num < 0) ? -1 : 1;
  return q;
}

bool FitsRaw(__int128 v) noexcept {
  return v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max();
}

// The single gate through which the arithmetic operators store a result. It raises before the
// assignment to FRaw, so a failed operation leaves the left operand unchanged.
int64_t CheckedRaw(__int128 v) {
  if (!FitsRaw(v)) RaiseInvalidOp();
  return static_cast<int64_t>(v);
}

}  // namespace Detail::Numbers

// ------------------------------------------------------------------ Extended

void ExtendedToBytes(Extended v, void* dest) noexcept {
  // The in-memory long double starts with the 10 significant bytes; the rest
  // is padding with unspecified content, which is never written out.
  std::memcpy(dest, &v, ExtendedSize);
}

Extended ExtendedFromBytes(const void* src) noexcept {
  Extended v = 0;  // clears the padding
  std::memcpy(&v, src, ExtendedSize);
  return v;
}

double ExtendedToDouble(Extended v) {
  const double d = static_cast<double>(v);
  // An infinite result from a finite input means overflow, as with 1E400; an infinity that was
  // passed in is let through.
  if (std::isinf(d) && std::isfinite(v)) RaiseOverflow();
  return d;
}

float ExtendedToSingle(Extended v) {
  const float f = static_cast<float>(v);
  if (std::isinf(f) && std::isfinite(v)) RaiseOverflow();
  return f;
}

bool TryRoundToInt64(Extended v, int64_t& result) noexcept {
  if (std::isnan(v)) return false;
  const Extended r = std::nearbyint(v);  // default rounding mode: ties to even
  // The rounded value is tested, not v: 9223372036854775807.5 is representable in Extended, lies
  // below 2^63 and rounds up to it. Infinities are refused here as well.
  if (r >= Detail::Numbers::TwoPow63 || r < -Detail::Numbers::TwoPow63) return false;
  result = static_cast<int64_t>(r);
  return true;
}

int64_t RoundToInt64(Extended v) {
  int64_t r;
  if (!TryRoundToInt64(v, r)) RaiseInvalidOp();
  return r;
}

int64_t TruncToInt64(Extended v) {
  if (std::isnan(v)) RaiseInvalidOp();
  const Extended t = std::trunc(v);
  // Tested after truncation; the cast below would be undefined for a value outside the range.
  if (t >= Detail::Numbers::TwoPow63 || t < -Detail::Numbers::TwoPow63) RaiseInvalidOp();
  return static_cast<int64_t>(t);
}

// ------------------------------------------------------------------ Currency

Currency Currency::FromInt64(int64_t whole) {
  // Tested before the multiplication, which could otherwise overflow a signed integer.
  if (whole > MaxWhole || whole < -MaxWhole) RaiseInvalidOp();
  return FromRaw(whole * Scale);
}

Currency Currency::FromUInt64(uint64_t whole) {
  // Compared as unsigned, so that a huge amount cannot turn negative in the cast below.
  if (whole > static_cast<uint64_t>(MaxWhole)) RaiseInvalidOp();
  return FromRaw(static_cast<int64_t>(whole) * Scale);
}

bool Currency::TryFromExtended(Extended v, Currency& result) noexcept {
  int64_t raw;
  // Scaling before rounding absorbs the binary error of decimal fractions: 0.1 times 10,000
  // becomes exactly 1000. On failure result is not touched.
  if (!TryRoundToInt64(v * Scale, raw)) return false;
  result = FromRaw(raw);
  return true;
}

Currency Currency::FromExtended(Extended v) {
  Currency c;
  if (!TryFromExtended(v, c)) RaiseInvalidOp();
  return c;
}

int64_t Currency::Round() const noexcept {
  // Needs no range check, because dividing by 10,000 only makes the value smaller. 2.5 gives 2 and
  // 3.5 gives 4.
  return static_cast<int64_t>(Detail::Numbers::DivRoundHalfEven(FRaw, Scale));
}

// Widened first, since the smallest raw value has no positive counterpart in 64 bits; that is the
// one value that raises here.
Currency Currency::operator-() const { return FromRaw(Detail::Numbers::CheckedRaw(-static_cast<__int128>(FRaw))); }

Currency& Currency::operator+=(Currency o) {
  FRaw = Detail::Numbers::CheckedRaw(static_cast<__int128>(FRaw) + o.FRaw);
  return *this;
}

Currency& Currency::operator-=(Currency o) {
  FRaw = Detail::Numbers::CheckedRaw(static_cast<__int128>(FRaw) - o.FRaw);
  return *this;
}

Currency& Currency::operator*=(Currency o) {
  // The raw product carries the scale twice, so one factor is divided out: 1.5 * 2.25 is 15000 *
  // 22500 / 10000 = 33750, or 3.375. The product of two 64-bit values always fits 128 bits.
  FRaw = Detail::Numbers::CheckedRaw(
      Detail::Numbers::DivRoundHalfEven(static_cast<__int128>(FRaw) * o.FRaw, Scale));
  return *this;
}

Currency& Currency::operator/=(Currency o) {
  if (o.FRaw == 0) RaiseZeroDivide();
  // The dividend is scaled up first, or the quotient would lose its decimals: 1 / 3 is 10000 *
  // 10000 / 30000, rounded to 3333, or 0.3333.
  FRaw = Detail::Numbers::CheckedRaw(Detail::Numbers::DivRoundHalfEven(static_cast<__int128>(FRaw) * Scale, o.FRaw));
  return *this;
}

String CurrToStr(Currency c) { return CurrToStr(c, FormatSettings()); }

String CurrToStr(Currency c, const TFormatSettings& fs) {
  // Work on the magnitude as unsigned so the smallest value keeps one sign.
  const int64_t raw = c.Raw();
  // Unsigned negation is defined for the smallest value too and gives 9223372036854775808.
  const uint64_t mag = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  std::u16string out;
  // The sign is written separately because the whole part may be 0: raw -2500 gives "-", "0" and
  // then ".25".
  if (raw < 0) out += u'-';
  const String whole = UIntToStr(mag / Currency::Scale);
  out += whole.View();
  uint64_t frac = mag % Currency::Scale;
  if (frac != 0) {
    out += fs.DecimalSeparator;
    char16_t digits[4];
    // Filled from the right so that leading zeros survive: a fraction of 1 gives "0001".
    for (int i = 3; i >= 0; --i) {
      digits[i] = static_cast<char16_t>(u'0' + frac % 10);
      frac /= 10;
    }
    // The trimming loop stops by itself, because a fraction other than zero has at least one digit
    // that is not 0.
    int n = 4;
    while (digits[n - 1] == u'0') --n;
    out.append(digits, static_cast<std::size_t>(n));
  }
  return String(std::u16string_view(out));
}

bool TryStrToCurr(const String& s, Currency& value) { return TryStrToCurr(s, value, FormatSettings()); }

bool TryStrToCurr(const String& s, Currency& value, const TFormatSettings& fs) {
  Detail::TDecimalText d;
  if (!Detail::ScanDecimalText(s.View(), fs.DecimalSeparator, d)) return false;
  int64_t raw;
  // The shift of 4 matches Scale: "1.5" scans to digits 15 with exponent -1 and becomes 15 * 10^3
  // = 15000. No float is involved, so the decimals stay exact.
  if (!Detail::DecimalToScaledInt64(d, 4, raw)) return false;
  value = Currency::FromRaw(raw);
  return true;
}

Currency StrToCurr(const String& s) { return StrToCurr(s, FormatSettings()); }

Currency StrToCurr(const String& s, const TFormatSettings& fs) {
  Currency c;
  if (!TryStrToCurr(s, c, fs)) throw EConvertError(Format(Msg::SInvalidFloat, s));
  return c;
}

// ------------------------------------------------------------- decimal text

namespace Detail {

// Splits the text into digits and a power of ten: "-12.50e1" gives Digits "1250", Exponent 1 - 2 =
// -1 and Negative, which is -125. The output may be half filled after a failure, so use it only
// when the result is true.
bool ScanDecimalText(std::u16string_view t, char16_t decimalSeparator, TDecimalText& out) {
  std::size_t i = 0, n = t.size();
  while (i < n && t[i] <= u' ') ++i;
  while (n > i && t[n - 1] <= u' ') --n;
  out = TDecimalText{};
  if (i < n && (t[i] == u'+' || t[i] == u'-')) out.Negative = t[i++] == u'-';
  bool anyDigit = false, seenSep = false;
  int32_t fracDigits = 0;
  for (; i < n; ++i) {
    const char16_t c = t[i];
    if (c >= u'0' && c <= u'9') {
      anyDigit = true;
      // Leading zeros are not stored, but those after the separator still count in fracDigits:
      // "0.05" gives digit 5 with exponent -2.
      if (!(out.Digits.empty() && c == u'0')) out.Digits.push_back(static_cast<char>(c));
      if (seenSep) ++fracDigits;
      if (out.Digits.size() > 100000) return false;
    } else if (c == decimalSeparator && !seenSep) {
      seenSep = true;
    } else {
      // Stops at the first other character, a second separator included; unless an exponent starts
      // there, the end test below refuses the text.
      break;
    }
  }
  // Refuses a lone sign or separator, while "5." and ".5" pass.
  if (!anyDigit) return false;
  int32_t exp = 0;
  if (i < n && (t[i] == u'e' || t[i] == u'E')) {
    ++i;
    bool negExp = false;
    if (i < n && (t[i] == u'+' || t[i] == u'-')) negExp = t[i++] == u'-';
    if (i >= n) return false;
    for (; i < n; ++i) {
      if (t[i] < u'0' || t[i] > u'9') return false;
      exp = exp * 10 + (t[i] - u'0');
      // Tested after each digit, so exp cannot overflow however long the exponent is.
      if (exp > 100000) return false;
    }
    if (negExp) exp = -exp;
  }
  if (i != n) return false;
  out.Exponent = exp - fracDigits;
  if (out.Digits.empty()) out.Negative = false;  // -0 is 0
  return true;
}

// Computes Digits * 10^(Exponent + shift) in integers. "0.00015" with shift 4 has digits 15 and e
// = -1: one whole digit gives 1, the dropped 5 is a tie, and the odd 1 rounds up to 2. result is
// written only on success.
bool DecimalToScaledInt64(const TDecimalText& d, int32_t shift, int64_t& result) noexcept {
  const int64_t e = static_cast<int64_t>(d.Exponent) + shift;  // value = Digits * 10^e
  const int64_t len = static_cast<int64_t>(d.Digits.size());
  // Whole digits: all when e >= 0, else the first len + e.
  const int64_t wholeLen = e >= 0 ? len : len + e;
  // This bound also keeps mag within 128 bits and the scaling loop short.
  if (wholeLen + (e > 0 ? e : 0) > 20) return false;  // beyond 10^20 never fits
  unsigned __int128 mag = 0;
  for (int64_t k = 0; k < wholeLen && k < len; ++k) mag = mag * 10 + static_cast<unsigned>(d.Digits[k] - '0');
  for (int64_t k = 0; k < e; ++k) mag *= 10;
  if (e < 0) {
    // Ties to even on the dropped digits.
    const int64_t first = wholeLen < 0 ? -1 : wholeLen;  // index of the first dropped digit
    int firstDigit = 0;
    bool restNonZero = false;
    if (first >= 0 && first < len) {
      firstDigit = d.Digits[first] - '0';
      for (int64_t k = first + 1; k < len; ++k)
        if (d.Digits[k] != '0') restNonZero = true;
    } else if (first < 0) {
      // Every digit lies below the first dropped position: value < 0.1 ulp.
      restNonZero = len > 0;
    }
    // A tie moves only an odd magnitude, so "0.00005" with shift 4 becomes 0.
    if (firstDigit > 5 || (firstDigit == 5 && (restNonZero || (mag & 1) != 0))) ++mag;
  }
  // The negative side reaches one further, to 2^63, and the test follows the rounding because that
  // may have added one.
  const unsigned __int128 limit = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()) + (d.Negative ? 1 : 0);
  if (mag > limit) return false;
  // Negated as unsigned, since a magnitude of 2^63 does not fit a positive int64_t.
  result = d.Negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(mag)) : static_cast<int64_t>(mag);
  return true;
}

}  // namespace Detail

}  // namespace Sys
