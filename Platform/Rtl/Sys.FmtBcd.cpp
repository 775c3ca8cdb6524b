// TBcd routines and the FMTBcd Variant type. Values are read into a decimal
// text form (significant digits and a power of ten), which makes text,
// comparison, rescaling and the double conversion one short step each.
#include "Sys.FmtBcd.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Sys.CustomVariants.h"
#include "Sys.DecimalText.h"
#include "Sys.Format.h"
#include "Sys.VarConvert.h"

namespace Sys {

namespace Detail::Bcd {

[[noreturn]] void Overflow() { throw EBcdOverflowException(Msg::SBcdOverflow); }

void CheckValid(const TBcd& b) {
  if (!IsValidBcd(b)) Overflow();
}

// The value of a valid TBcd as decimal text (leading zeros dropped).
TDecimalText ToDecimal(const TBcd& b) {
  // Has to come before the loop: a Precision above 64 would index past the 32 bytes of Fraction.
  CheckValid(b);
  TDecimalText d;
  for (int i = 0; i < b.Precision; ++i) {
    const int digit = BcdDigit(b, i);
    // Zeros are skipped only until the first other digit. Digits 0,1,5,0 with scale 2 become "150"
    // with exponent -2, which is 1.50. A zero value ends with empty Digits, the form the other
    // routines test for.
    if (!(d.Digits.empty() && digit == 0)) d.Digits.push_back(static_cast<char>('0' + digit));
  }
  d.Exponent = -BcdScale(b);
  // Zero never carries a sign here, so a stored negative zero reads as plain zero.
  d.Negative = IsBcdNegative(b) && !d.Digits.empty();
  return d;
}

// Builds a TBcd of the decimal text: integer digits without leading zeros,
// the written fraction digits (trailing zeros dropped only where needed to
// fit 64 digits or a scale of 63).
bool FromDecimal(TDecimalText d, TBcd& out) {
  // Widened to 64 bits before negation, so even the lowest exponent can be negated.
  int64_t scale = d.Exponent < 0 ? -int64_t{d.Exponent} : 0;
  if (d.Exponent > 0) {
    if (d.Digits.empty()) {
      d.Exponent = 0;
    } else {
      // Tested before the append, so a text with a huge exponent fails without building a huge
      // string. 12 with exponent 3 passes and becomes "12000" with scale 0.
      if (d.Digits.size() + static_cast<std::size_t>(d.Exponent) > MaxFMTBcdDigits) return false;
      d.Digits.append(static_cast<std::size_t>(d.Exponent), '0');
      d.Exponent = 0;
    }
  }
  auto precisionOf = [&]() -> int64_t {
    const int64_t len = static_cast<int64_t>(d.Digits.size());
    // The scale may exceed the digit count: 0.05 is "5" with scale 2 and needs precision 2. Zero
    // still takes one digit.
    return std::max<int64_t>({len, scale, 1});
  };
  // Each pass drops one trailing zero and one place of scale, which leaves the value unchanged. It
  // stops as soon as the value fits, so "1.500" keeps scale 3.
  while ((precisionOf() > MaxFMTBcdDigits || scale > 63) && scale > 0 &&
         (d.Digits.empty() || d.Digits.back() == '0')) {
    if (!d.Digits.empty()) d.Digits.pop_back();
    --scale;
  }
  if (precisionOf() > MaxFMTBcdDigits || scale > 63) return false;
  TBcd b;
  b.Precision = static_cast<uint8_t>(precisionOf());
  // The scale is at most 63 here, so it stays within bits 0-5 and cannot touch the sign in bit 7.
  b.SignSpecialPlaces = static_cast<uint8_t>(scale | (d.Negative && !d.Digits.empty() ? 0x80 : 0));
  // Number of zero digits in front. For 0.05 the precision is 2 and there is one digit, so lead is
  // 1 and the digits are 0,5. SetBcdDigit skips the leading ones because Fraction starts out
  // zeroed.
  const int lead = b.Precision - static_cast<int>(d.Digits.size());
  for (std::size_t k = 0; k < d.Digits.size(); ++k) SetBcdDigit(b, lead + static_cast<int>(k), d.Digits[k] - '0');
  out = b;
  return true;
}

// Drops trailing zeros into the exponent so equal values compare equal.
void Trim(TDecimalText& d) noexcept {
  while (!d.Digits.empty() && d.Digits.back() == '0') {
    d.Digits.pop_back();
    ++d.Exponent;
  }
  // Zero gets one single form, without sign or exponent, whatever its scale was.
  if (d.Digits.empty()) {
    d.Exponent = 0;
    d.Negative = false;
  }
}

// Ignores the signs. Both texts must be free of leading zeros and trimmed: the leading position is
// derived from the digit count, and "12" would otherwise differ from "120" with a lower exponent.
int CompareMagnitude(const TDecimalText& a, const TDecimalText& b) noexcept {
  if (a.Digits.empty() || b.Digits.empty()) return a.Digits.empty() ? (b.Digits.empty() ? 0 : -1) : 1;
  // Position of the leading digit: number of digits before the point.
  const int64_t pa = static_cast<int64_t>(a.Digits.size()) + a.Exponent;
  // 12.5 is "125" with exponent -1, so its point follows 2 digits; 3 has 1 digit before the point
  // and is smaller without looking at the digits.
  const int64_t pb = static_cast<int64_t>(b.Digits.size()) + b.Exponent;
  if (pa != pb) return pa < pb ? -1 : 1;
  const int c = a.Digits.compare(b.Digits);  // same leading position: digit-wise
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

TDecimalText FromDouble(double v) {
  if (!std::isfinite(v)) Overflow();
  char buf[64];
  // Scientific form with 14 digits after the point gives 15 significant digits. 0.1 is written as
  // 1.00000000000000e-01, and Trim reduces it to "1" with exponent -1.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  std::u16string text(buf, r.ptr);
  TDecimalText d;
  ScanDecimalText(text, u'.', d);
  Trim(d);
  return d;
}

// ---- exact arithmetic on decimal texts (digits as ASCII, most significant
// first), for the FMTBcd Variant's operators ----

std::string AddDigits(const std::string& a, const std::string& b) {
  std::string r;
  int carry = 0;
  // Works from the last digit, treating the shorter number as padded with zeros in front. The
  // carry keeps the loop going one step further: "99" + "1" gives "100".
  for (std::size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
    const int x = i < a.size() ? a[a.size() - 1 - i] - '0' : 0;
    const int y = i < b.size() ? b[b.size() - 1 - i] - '0' : 0;
    const int t = x + y + carry;
    r.push_back(static_cast<char>('0' + t % 10));
    carry = t / 10;
  }
  std::reverse(r.begin(), r.end());
  return r;
}

// Compares as whole numbers, ignoring leading zeros: "007" equals "7", and an empty string equals
// "0". DivDigits relies on this because its remainder keeps leading zeros.
int CompareDigits(const std::string& a, const std::string& b) noexcept {
  const auto strip = [](const std::string& x) { return x.find_first_not_of('0'); };
  const std::size_t pa = strip(a), pb = strip(b);
  const std::size_t la = pa == std::string::npos ? 0 : a.size() - pa, lb = pb == std::string::npos ? 0 : b.size() - pb;
  if (la != lb) return la < lb ? -1 : 1;
  return la == 0 ? 0 : a.compare(pa, la, b, pb, lb);
}

// a - b for a >= b.
std::string SubDigits(const std::string& a, const std::string& b) {
  // The result is as long as a and keeps leading zeros: "100" - "1" gives "099". Callers compare
  // first, since a borrow left over at the end is dropped.
  std::string r;
  int borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    int t = (a[a.size() - 1 - i] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
    borrow = t < 0;
    if (t < 0) t += 10;
    r.push_back(static_cast<char>('0' + t));
  }
  std::reverse(r.begin(), r.end());
  return r;
}

std::string MulDigits(const std::string& a, const std::string& b) {
  // A product has at most the sum of both lengths in digits. Both operands must be non-empty, or
  // the carry loop would start from a wrong index; Arithmetic handles zero before calling.
  std::vector<int> acc(a.size() + b.size(), 0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j) acc[i + j + 1] += (a[i] - '0') * (b[j] - '0');
  // Carries are settled only after all products are summed, from the last place to the first. 12 *
  // 34 collects 0,3,10,8 and becomes "0408"; Normalize later removes the leading zero.
  for (std::size_t k = acc.size() - 1; k > 0; --k) {
    acc[k - 1] += acc[k] / 10;
    acc[k] %= 10;
  }
  std::string r;
  for (int d : acc) r.push_back(static_cast<char>('0' + d));
  return r;
}

// Long division of digit strings: the quotient, truncated.
std::string DivDigits(const std::string& a, const std::string& b) {
  std::string q, rest;
  for (char c : a) {
    rest.push_back(c);
    int d = 0;
    while (CompareDigits(rest, b) >= 0) {
      // b is padded with zeros in front to the length of rest. Since b has no leading zeros, a
      // rest that is not below it is never shorter.
      rest = SubDigits(rest, std::string(rest.size() > b.size() ? rest.size() - b.size() : 0, '0') + b);
      ++d;
    }
    q.push_back(static_cast<char>('0' + d));
  }
  return q;
}

// Removes zeros at both ends, as the digit routines may leave them in front and FitResult counts
// digits against the limits.
void Normalize(TDecimalText& d) {
  const std::size_t p = d.Digits.find_first_not_of('0');
  d.Digits.erase(0, p == std::string::npos ? d.Digits.size() : p);
  Trim(d);
}

// Cuts fraction digits (toward zero) until the value fits a TBcd; a whole
// part beyond 64 digits overflows.
TBcd FitResult(TDecimalText d) {
  Normalize(d);
  // Stops once the exponent reaches 0, so digits before the point are never cut. A remaining whole
  // part that is too long makes FromDecimal fail below.
  while (!d.Digits.empty() && d.Exponent < 0 &&
         (d.Digits.size() > MaxFMTBcdDigits || -int64_t{d.Exponent} > 63)) {
    d.Digits.pop_back();
    ++d.Exponent;
  }
  // The cut may expose new trailing zeros or leave nothing at all; a value cut to nothing becomes
  // unsigned zero.
  Normalize(d);
  TBcd b;
  if (!FromDecimal(std::move(d), b)) Overflow();
  return b;
}

TBcd Arithmetic(const TBcd& left, const TBcd& right, TVarOp op) {
  TDecimalText a = ToDecimal(left), b = ToDecimal(right);
  TDecimalText r;
  switch (op) {
    case TVarOp::opAdd:
    case TVarOp::opSubtract: {
      // Subtraction is addition with the sign of b turned. Zero stays unsigned.
      if (op == TVarOp::opSubtract) b.Negative = !b.Negative && !b.Digits.empty();
      // Both operands are brought to the lower exponent so that their digits line up: 1.5 + 0.25
      // becomes 150 + 25 with exponent -2, giving 1.75.
      const int32_t e = std::min(a.Exponent, b.Exponent);
      a.Digits.append(static_cast<std::size_t>(a.Exponent - e), '0');
      b.Digits.append(static_cast<std::size_t>(b.Exponent - e), '0');
      r.Exponent = e;
      if (a.Negative == b.Negative) {
        r.Digits = AddDigits(a.Digits, b.Digits);
        r.Negative = a.Negative;
      } else if (CompareDigits(a.Digits, b.Digits) >= 0) {
        r.Digits = SubDigits(a.Digits, b.Digits);
        r.Negative = a.Negative;
      } else {
        r.Digits = SubDigits(b.Digits, a.Digits);
        r.Negative = b.Negative;
      }
      break;
    }
    case TVarOp::opMultiply:
      // r is still empty here, which is the form of zero.
      if (a.Digits.empty() || b.Digits.empty()) break;
      r.Digits = MulDigits(a.Digits, b.Digits);
      r.Exponent = a.Exponent + b.Exponent;
      r.Negative = a.Negative != b.Negative;
      break;
    case TVarOp::opDivide: {
      // Tested before the dividend, so 0 / 0 raises as well.
      if (b.Digits.empty()) RaiseZeroDivide();
      if (a.Digits.empty()) break;
      // Enough extra digits for 64 significant digits of quotient.
      const std::size_t extra = MaxFMTBcdDigits + 2 + b.Digits.size();
      r.Digits = DivDigits(a.Digits + std::string(extra, '0'), b.Digits);
      r.Exponent = a.Exponent - b.Exponent - static_cast<int32_t>(extra);
      r.Negative = a.Negative != b.Negative;
      break;
    }
    default:
      TCustomVariantType::RaiseInvalidOp();
  }
  return FitResult(std::move(r));
}

}  // namespace Detail::Bcd

bool IsValidBcd(const TBcd& b) noexcept {
  // The precision test must come first: with at most 64 digits the loop stays within Fraction.
  // Precision 0 with scale 0 is valid.
  if (b.Precision > MaxFMTBcdDigits || BcdScale(b) > b.Precision) return false;
  for (int i = 0; i < b.Precision; ++i)
    if (BcdDigit(b, i) > 9) return false;
  return true;
}

// Raises BCD overflow for an invalid value instead of answering. Precision 0 counts as zero.
bool BcdIsZero(const TBcd& b) {
  Detail::Bcd::CheckValid(b);
  for (int i = 0; i < b.Precision; ++i)
    if (BcdDigit(b, i) != 0) return false;
  return true;
}

bool TryStrToBcd(const String& s, TBcd& bcd) { return TryStrToBcd(s, bcd, FormatSettings()); }

// False leaves bcd unchanged, both for text that does not scan and for a number that does not fit.
bool TryStrToBcd(const String& s, TBcd& bcd, const TFormatSettings& fs) {
  Detail::TDecimalText d;
  if (!Detail::ScanDecimalText(s.View(), fs.DecimalSeparator, d)) return false;
  return Detail::Bcd::FromDecimal(std::move(d), bcd);
}

TBcd StrToBcd(const String& s) { return StrToBcd(s, FormatSettings()); }

TBcd StrToBcd(const String& s, const TFormatSettings& fs) {
  TBcd b;
  if (!TryStrToBcd(s, b, fs)) throw EBcdException(Format(Msg::SInvalidBcdValue, s));
  return b;
}

String BcdToStr(const TBcd& b) { return BcdToStr(b, FormatSettings()); }

String BcdToStr(const TBcd& b, const TFormatSettings& fs) {
  Detail::TDecimalText d = Detail::Bcd::ToDecimal(b);
  // Removes trailing zeros of the whole part as well: 1200 becomes "12" with exponent 2. The loop
  // below writes them again.
  Detail::Bcd::Trim(d);
  if (d.Digits.empty()) return u"0";
  std::u16string out;
  if (d.Negative) out += u'-';
  const int64_t len = static_cast<int64_t>(d.Digits.size());
  const int64_t whole = len + d.Exponent;  // digits before the point
  // For 0.05 the digits are "5" and whole is -1, so one zero follows the separator before the 5.
  if (whole <= 0) {
    out += u'0';
    out += fs.DecimalSeparator;
    out.append(static_cast<std::size_t>(-whole), u'0');
    for (char c : d.Digits) out += static_cast<char16_t>(c);
  } else {
    for (int64_t k = 0; k < whole; ++k) out += k < len ? static_cast<char16_t>(d.Digits[k]) : u'0';
    if (whole < len) {
      out += fs.DecimalSeparator;
      for (int64_t k = whole; k < len; ++k) out += static_cast<char16_t>(d.Digits[k]);
    }
  }
  return String(std::u16string_view(out));
}

int BcdCompare(const TBcd& a, const TBcd& b) {
  Detail::TDecimalText x = Detail::Bcd::ToDecimal(a), y = Detail::Bcd::ToDecimal(b);
  Detail::Bcd::Trim(x);
  Detail::Bcd::Trim(y);
  // Trim has cleared the sign of zero, so -0 and 0 compare equal, and different signs settle the
  // order.
  if (x.Negative != y.Negative) return x.Negative ? -1 : 1;
  const int m = Detail::Bcd::CompareMagnitude(x, y);
  // Of two negative values the one with the larger magnitude is the smaller.
  return x.Negative ? -m : m;
}

double BcdToDouble(const TBcd& b) {
  const Detail::TDecimalText d = Detail::Bcd::ToDecimal(b);
  if (d.Digits.empty()) return 0.0;
  // Digits and exponent are joined into a text such as "125e-1", so the value is rounded once, by
  // from_chars, and not again in a later scaling step.
  const std::string text = d.Digits + "e" + std::to_string(d.Exponent);
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);  // correctly rounded; 64 digits never overflow
  return d.Negative ? -v : v;
}

TBcd DoubleToBcd(double v) {
  TBcd b;
  if (!Detail::Bcd::FromDecimal(Detail::Bcd::FromDouble(v), b)) Detail::Bcd::Overflow();
  return b;
}

TBcd CurrToBcd(Currency c) {
  const int64_t raw = c.Raw();
  // Negated as unsigned, because the lowest int64_t has no positive counterpart.
  const uint64_t mag = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  Detail::TDecimalText d;
  d.Negative = raw < 0;
  if (mag != 0) d.Digits = std::to_string(mag);
  // Raw counts ten-thousandths: 15000 gives digits 1,5,0,0,0 with scale 4, which is 1.5000. Zero
  // keeps scale 4 too.
  d.Exponent = -4;
  TBcd b;
  Detail::Bcd::FromDecimal(std::move(d), b);  // at most 19 digits: always fits
  return b;
}

bool BcdToCurr(const TBcd& b, Currency& c) {
  int64_t raw;
  // Scale 4 asks for ten-thousandths, the unit of Currency::FromRaw. On failure c keeps its value.
  if (!Detail::DecimalToScaledInt64(Detail::Bcd::ToDecimal(b), 4, raw)) return false;
  c = Currency::FromRaw(raw);
  return true;
}

bool BcdToInt64(const TBcd& b, int64_t& v) {
  Detail::TDecimalText d = Detail::Bcd::ToDecimal(b);
  // Cut the fraction digits, then convert exactly.
  const int64_t whole = static_cast<int64_t>(d.Digits.size()) + d.Exponent;
  if (d.Exponent < 0) {
    // 12.75 is "1275" with exponent -2, so 2 digits remain and give 12. For 0.05 whole is negative
    // and nothing remains, which is 0.
    d.Digits.resize(whole > 0 ? static_cast<std::size_t>(whole) : 0);
    d.Exponent = 0;
  }
  return Detail::DecimalToScaledInt64(d, 0, v);
}

bool NormalizeBcd(const TBcd& in, TBcd& out, int precision, int scale) {
  Detail::Bcd::CheckValid(in);
  if (precision < 1 || precision > MaxFMTBcdDigits || scale < 0 || scale > precision || scale > 63) return false;
  const int p = in.Precision, s = BcdScale(in);
  // New digit k sits where old digit k + shift sat.
  const int shift = (p - s) - (precision - scale);
  TBcd r;
  r.Precision = static_cast<uint8_t>(precision);
  bool lost = false, nonZero = false;
  for (int j = 0; j < p; ++j) {
    const int k = j - shift;
    const int digit = BcdDigit(in, j);
    if (k >= 0 && k < precision) {
      SetBcdDigit(r, k, digit);
      nonZero |= digit != 0;
    } else if (digit != 0) {
      lost = true;
    }
  }
  // The sign is kept only if a non-zero digit survived, so -0.001 cut to scale 2 becomes plain
  // zero.
  r.SignSpecialPlaces = static_cast<uint8_t>(scale | (IsBcdNegative(in) && nonZero ? 0x80 : 0));
  // Written only now, so in and out may be the same object.
  out = r;
  return !lost;
}

// ---------------------------------------------------------- FMTBcd Variant

namespace Detail::Bcd {

class TFMTBcdVariantType final : public TRecordVariantType<TBcd> {
  SYS_CLASS(TFMTBcdVariantType, TCustomVariantType)
 public:
  void Cast(TVarData& dest, const TVarData& source) override {
    SetRecord(dest, VarToBcd(Variant::FromData(source)));
  }

  void CastTo(TVarData& dest, const TVarData& source, TVarType varType) override {
    const TBcd& b = *RecordOf(source);
    Variant r;
    switch (varType) {
      case varUString:
      case varOleStr:
      case varString:
        r = BcdToStr(b);
        break;
      case varBoolean:
        // Any non-zero value is True, including a fraction such as 0.5.
        r = !BcdIsZero(b);
        break;
      case varSingle:
      case varDouble:
      case varDate:
        r = BcdToDouble(b);
        break;
      case varCurrency: {
        Currency c;
        if (!BcdToCurr(b, c)) VarOverflowError(source.VType, varCurrency);
        r = c;
        break;
      }
      default:
        // Integer kinds: the exact text, converted with the platform's
        // rounding and range checks.
        r = BcdToStr(b);
        break;
    }
    CastResult(dest, r, varType);
  }

  // Exact sum, difference and product; quotients to 64 significant digits.
  // The other operand converts to TBcd.
  void BinaryOp(TVarData& left, const TVarData& right, TVarOp op) override {
    // The result is complete before left is cleared: RecordOf(left) points at the record being
    // replaced, and an error raised on the way leaves left as it was.
    const TBcd r = Arithmetic(*RecordOf(left), VarToBcd(Variant::FromData(right)), op);
    Clear(left);
    SetRecord(left, r);
  }

  void UnaryOp(TVarData& operand, TVarOp op) override {
    if (op != TVarOp::opNegate) RaiseInvalidOp();
    // A copy, because Clear drops the operand's record before the new one is set.
    TBcd b = *RecordOf(operand);
    // Flips the sign bit only for a non-zero value, so negation never creates a negative zero.
    if (!BcdIsZero(b)) b.SignSpecialPlaces ^= 0x80;
    Clear(operand);
    SetRecord(operand, b);
  }

  TVariantRelationship Compare(const TVarData& left, const TVarData& right) override {
    // Converts both sides, so either may be another kind of Variant; a side that VarToBcd cannot
    // convert raises its error.
    return VarOps::Order(BcdCompare(VarToBcd(Variant::FromData(left)), VarToBcd(Variant::FromData(right))), 0);
  }
};

// Registered on first use.
using TFMTBcdType = TOnDemandVariantType<TFMTBcdVariantType>;

}  // namespace Detail::Bcd

TVarType VarFMTBcd() { return Detail::Bcd::TFMTBcdType::Get().VarType(); }

Variant VarFMTBcdCreate(const TBcd& b) {
  // Refuses an invalid value here, before a Variant is made of it.
  Detail::Bcd::CheckValid(b);
  return Detail::Bcd::TFMTBcdType::Get().Create(b);
}

Variant VarFMTBcdCreate(const String& s) { return VarFMTBcdCreate(StrToBcd(s)); }

bool VarIsFMTBcd(const Variant& v) noexcept { return Detail::Bcd::TFMTBcdType::Is(v); }

TBcd VarToBcd(const Variant& v) {
  const TVarData& d = Detail::VarConvert::Resolve(v.Data());
  if (VarIsFMTBcd(Variant::FromData(d))) return *Detail::Bcd::TFMTBcdVariantType::RecordOf(d);
  switch (d.VType) {
    case varEmpty:
      // Precision 1 and scale 0 with zeroed digits: an Empty Variant gives a one-digit 0.
      return TBcd{1, 0, {}};
    case varCurrency:
      return CurrToBcd(Currency::FromRaw(d.VCurrency));
    case varSingle:
      return DoubleToBcd(d.VSingle);
    case varDouble:
    case varDate:
      return DoubleToBcd(d.VDouble);
    case varBoolean:
      // True counts as -1, not 1.
      return d.VBoolean ? StrToBcd(u"-1") : TBcd{1, 0, {}};
    case varOleStr:
    case varString:
    case varUString: {
      TBcd b;
      // Text that is no number, or does not fit a TBcd, raises the Variant cast error here and not
      // the EBcdException of StrToBcd.
      if (!TryStrToBcd(Variant::FromData(d).AsString(), b)) VarCastError(d.VType, VarFMTBcd());
      return b;
    }
    default:
      // Ordinal kinds go through their text, which keeps every digit of a 64-bit value; a double
      // would hold only about 15 to 17 of them.
      if (VarIsOrdinal(Variant::FromData(d))) return StrToBcd(Variant::FromData(d).AsString());
      VarCastError(d.VType, VarFMTBcd());
  }
}

}  // namespace Sys
