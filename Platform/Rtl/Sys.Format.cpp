// Text of numbers and Booleans under the format settings, the platform's
// Format routine, and the parsers of integer, float and Boolean text.
//
// Floating-point values go through one decimal form (TDecimal): the value's
// first 18 significant digits, correctly rounded by std::to_chars, which the
// formats then round half away from zero to the digits they show. That is
// the platform's two-step rounding (digits of the 80-bit value, then decimal
// rounding for display). Currency values give their digits exactly.
// Parsing validates the platform's grammar itself and hands a canonical ASCII
// number to std::from_chars; the C locale is never involved.
#include "Sys.Format.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "Sys.Exceptions.h"

namespace Sys {

// ---------------------------------------------------------------------------
// Format settings
// ---------------------------------------------------------------------------

TFormatSettings TFormatSettings::Defaults() {
  // Both month tables start at January and both day tables at Sunday; the loops below copy them by
  // position, so an entry moved here shifts the names that callers index.
  static constexpr const char16_t* shortMonths[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                      u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  static constexpr const char16_t* longMonths[12] = {u"January", u"February", u"March",     u"April",
                                                     u"May",     u"June",     u"July",      u"August",
                                                     u"September", u"October", u"November", u"December"};
  static constexpr const char16_t* shortDays[7] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  static constexpr const char16_t* longDays[7] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                                  u"Thursday", u"Friday", u"Saturday"};
  TFormatSettings fs;
  fs.CurrencyString = u"$";
  // CurrencyFormat and NegCurrFormat are indexes into the layout tables used by AppendCurrency.
  // With 0 in both, 1234.5 shows as "$1,234.50" and -1234.5 as "($1,234.50)".
  fs.CurrencyFormat = 0;
  fs.NegCurrFormat = 0;
  fs.CurrencyDecimals = 2;
  fs.ThousandSeparator = u',';
  fs.DecimalSeparator = u'.';
  fs.DateSeparator = u'/';
  fs.TimeSeparator = u':';
  fs.ListSeparator = u',';
  fs.ShortDateFormat = u"M/d/yyyy";
  fs.LongDateFormat = u"dddd, MMMM d, yyyy";
  fs.TimeAMString = u"AM";
  fs.TimePMString = u"PM";
  fs.ShortTimeFormat = u"h:mm AMPM";
  fs.LongTimeFormat = u"h:mm:ss AMPM";
  for (int i = 0; i < 12; ++i) {
    fs.ShortMonthNames[i] = shortMonths[i];
    fs.LongMonthNames[i] = longMonths[i];
  }
  for (int i = 0; i < 7; ++i) {
    fs.ShortDayNames[i] = shortDays[i];
    fs.LongDayNames[i] = longDays[i];
  }
  fs.TwoDigitYearCenturyWindow = 50;
  return fs;
}

// One process-wide object, built on the first call. It is returned by reference, so an assignment
// through the result changes what the overloads without an fs parameter use from then on.
TFormatSettings& FormatSettings() {
  static TFormatSettings settings = TFormatSettings::Defaults();
  return settings;
}

// The initializer list runs before the body, so FSaved takes the settings in force before fs
// replaces them.
TFormatSettingsOverride::TFormatSettingsOverride(const TFormatSettings& fs) : FSaved(FormatSettings()) {
  FormatSettings() = fs;
}

// Running in the destructor restores the settings also when an exception leaves the scope. Nested
// overrides must end in reverse order of creation, or an inner state is put back last.
TFormatSettingsOverride::~TFormatSettingsOverride() { FormatSettings() = FSaved; }

namespace Detail::FormatText {

using Text = std::u16string;

String ToString(const Text& t) { return String(std::u16string_view(t)); }

void AppendAscii(Text& out, std::string_view a) {
  for (char c : a) out += static_cast<char16_t>(static_cast<unsigned char>(c));
}

// Digits of v in base 10 or 16 (upper case), at least minDigits of them.
void AppendUnsigned(Text& out, uint64_t v, int base, int minDigits) {
  // The longest text of a 64-bit value in base 10 is 20 characters, so to_chars cannot run out of
  // room. It writes no terminator; r.ptr marks the end.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, base);
  const int len = static_cast<int>(r.ptr - buf);
  // The padding goes straight to out and not through buf, so minDigits may be larger than the
  // buffer. 255 in base 16 with minDigits 4 gives "00FF".
  for (int i = len; i < minDigits; ++i) out += u'0';
  // to_chars writes hex letters in lower case; they are raised here, and decimal digits pass
  // unchanged.
  for (const char* p = buf; p != r.ptr; ++p)
    out += static_cast<char16_t>(*p >= 'a' && *p <= 'f' ? *p - 'a' + 'A' : *p);
}

void AppendSigned(Text& out, int64_t v, int minDigits) {
  // Negating in unsigned arithmetic keeps the lowest int64_t defined: its magnitude
  // 9223372036854775808 has no positive int64_t form.
  const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  // The sign goes out before the padding and does not count towards minDigits: -5 with minDigits 3
  // gives "-005".
  if (v < 0) out += u'-';
  AppendUnsigned(out, mag, 10, minDigits);
}

// ---- decimal form of a floating-point or Currency value ----

// Significant digits the 80-bit format carries, and Currency's 19.
constexpr int ExtendedPrecision = 18;
constexpr int CurrencyPrecision = 19;
// "No limit on the digits after the decimal point" (general and exponent
// formats round to significant digits only).
constexpr int NoDecimalLimit = 9999;

// 1234.5 is held as digits "12345", Count 5, Exponent 4; 0.0012 as "12", Count 2, Exponent -2.
// Digits are characters without a terminator, so readers must stop at Count and take positions
// beyond it as zeros. FromExtended, FromCurrency and RoundDecimal leave no trailing zero, and the
// value zero has Count 0, Exponent 0 and no sign.
struct TDecimal {
  enum class TKind : uint8_t { Number, Infinity, NaN };
  TKind Kind = TKind::Number;
  bool Negative = false;
  int Exponent = 0;  // the value is 0.D1D2... times 10^Exponent
  int Count = 0;     // number of digits; 0 is the value zero
  // Must hold the longer of the two sources: 18 digits from FromExtended, at most 19 from
  // FromCurrency. Rounding only shortens the text.
  char Digits[24] = {};
};

void StripTrailingZeros(TDecimal& d) {
  while (d.Count > 0 && d.Digits[d.Count - 1] == '0') --d.Count;
  // For example -0.004 rounded to two decimals loses its only digit and then prints as "0.00", not
  // "-0.00".
  if (d.Count == 0) {
    // Zero, also after rounding away every digit, shows no sign.
    d.Negative = false;
    d.Exponent = 0;
  }
}

TDecimal FromExtended(long double v) {
  TDecimal d;
  // NaN is tested first and returns without reading its sign; an infinity leaves further down and
  // keeps it.
  if (std::isnan(v)) {
    d.Kind = TDecimal::TKind::NaN;
    return d;
  }
  d.Negative = std::signbit(v);
  if (std::isinf(v)) {
    d.Kind = TDecimal::TKind::Infinity;
    return d;
  }
  if (v == 0) {
    d.Negative = false;
    return d;
  }
  // "d.ddddddddddddddddde[+-]x": 18 correctly rounded significant digits.
  char buf[48];
  // The precision argument counts the digits after the point, hence one less than the total. The
  // sign is already in Negative, so the text made from the absolute value starts with a digit.
  const auto r =
      std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, ExtendedPrecision - 1);
  const char* p = buf;
  d.Digits[d.Count++] = *p++;
  if (*p == '.') ++p;
  while (p != r.ptr && *p != 'e') d.Digits[d.Count++] = *p++;
  ++p;  // 'e'
  // from_chars accepts a minus sign but not a plus sign; without this skip "+03" would fail to
  // parse and leave exp at 0.
  if (p != r.ptr && *p == '+') ++p;
  int exp = 0;
  std::from_chars(p, r.ptr, exp);
  // The text has one digit before the point and TDecimal has none, so the exponent grows by one.
  // 1234.5 arrives as "1.2345...e+03" and gets Exponent 4, that is 0.12345 times 10^4.
  d.Exponent = exp + 1;
  StripTrailingZeros(d);
  return d;
}

// scaled is the amount times 10000, so the digits come from an integer and no binary rounding
// takes place.
TDecimal FromCurrency(int64_t scaled) {
  TDecimal d;
  d.Negative = scaled < 0;
  const uint64_t mag = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  if (mag == 0) return TDecimal();
  const auto r = std::to_chars(d.Digits, d.Digits + sizeof d.Digits, mag);
  d.Count = static_cast<int>(r.ptr - d.Digits);
  // Must be computed before the zeros are stripped, because it relies on the full digit count.
  // 12.5 comes in as 125000: Count 6 gives Exponent 2, and only then do the digits shrink to
  // "125".
  d.Exponent = d.Count - 4;  // four implied decimals
  StripTrailingZeros(d);
  return d;
}

// Keeps at most `precision` significant digits and at most `decimals` digits
// after the decimal point, rounding half away from zero on the digits.
void RoundDecimal(TDecimal& d, int precision, int decimals) {
  if (d.Kind != TDecimal::TKind::Number || d.Count == 0) return;
  // pos is the index of the first digit to drop, whichever limit is reached first. For 1234.567
  // with two decimals Exponent is 4, so pos is 6; the digit there is '7' and the result is
  // 1234.57.
  const int64_t pos = std::min<int64_t>(precision, static_cast<int64_t>(d.Exponent) + decimals);
  // Nothing lies beyond the limit. This also guarantees that Digits[pos] below is a stored digit.
  if (pos >= d.Count) return;
  // The first digit lies at least one place to the right of the digit that would decide the
  // rounding, so the value is under half a unit: 0.004 with one decimal has Exponent -2, pos -1,
  // and becomes zero.
  if (pos < 0) {
    d.Count = 0;
    StripTrailingZeros(d);
    return;
  }
  const bool up = d.Digits[pos] >= '5';
  d.Count = static_cast<int>(pos);
  if (up) {
    // The carry runs left over the nines. Those digits would turn into zeros, so they are cut off
    // and not rewritten: 1.299 with two decimals keeps "129", and the carry leaves "13", that is
    // 1.3.
    int i = d.Count - 1;
    while (i >= 0 && d.Digits[i] == '9') --i;
    // No digit is left to take the carry, so the value becomes the next power of ten. 99.96 with
    // one decimal turns from "999" into "1" with Exponent 3, that is 100. The same branch serves
    // pos 0: 0.006 with two decimals becomes 0.01.
    if (i < 0) {
      d.Digits[0] = '1';
      d.Count = 1;
      ++d.Exponent;
    } else {
      ++d.Digits[i];
      d.Count = i + 1;
    }
  }
  StripTrailingZeros(d);
}

// The general format leaves a positive exponent unsigned ("1E20"), the scientific one asks for the
// plus sign ("E+020"). minDigits pads the digits only, and 0 means no padding.
void AppendExponent(Text& out, int e, int minDigits, bool plusSign) {
  if (e < 0) {
    out += u'-';
    e = -e;
  } else if (plusSign) {
    out += u'+';
  }
  AppendUnsigned(out, static_cast<uint64_t>(e), 10, minDigits);
}

// General format: fixed notation unless the value has more integer digits
// than `precision` or starts further right than the fourth decimal place
// (0.0001 stays fixed, 0.00001 becomes 1E-5). No trailing zeros.
void AppendGeneral(Text& out, const TDecimal& d, int precision, int expDigits, const TFormatSettings& fs) {
  // Zero has no stored digit, so it must leave before Digits[0] is read.
  if (d.Count == 0) {
    out += u'0';
    return;
  }
  if (d.Negative) out += u'-';
  // With precision 15, 1E14 has Exponent 15 and is written out in full, while 1E15 has Exponent 16
  // and takes the exponent form.
  if (d.Exponent > precision || d.Exponent < -3) {
    out += static_cast<char16_t>(d.Digits[0]);
    if (d.Count > 1) {
      out += fs.DecimalSeparator;
      for (int i = 1; i < d.Count; ++i) out += static_cast<char16_t>(d.Digits[i]);
    }
    out += u'E';
    // One digit has moved in front of the separator, so the printed exponent is one lower than the
    // stored one.
    AppendExponent(out, d.Exponent - 1, expDigits, false);
  } else if (d.Exponent <= 0) {
    out += u'0';
    out += fs.DecimalSeparator;
    // A negative Exponent is the number of zeros between the separator and the first digit: 0.0012
    // has Exponent -2 and prints "0." followed by "00" and "12".
    for (int i = d.Exponent; i < 0; ++i) out += u'0';
    for (int i = 0; i < d.Count; ++i) out += static_cast<char16_t>(d.Digits[i]);
  } else {
    // Stripped zeros of the integer part are put back here: 1200 is stored as "12" with Exponent
    // 4.
    for (int i = 0; i < d.Exponent; ++i) out += static_cast<char16_t>(i < d.Count ? d.Digits[i] : '0');
    if (d.Count > d.Exponent) {
      out += fs.DecimalSeparator;
      for (int i = d.Exponent; i < d.Count; ++i) out += static_cast<char16_t>(d.Digits[i]);
    }
  }
}

// Scientific: one digit, the separator, precision - 1 digits, "E", a sign
// and at least expDigits exponent digits.
void AppendScientific(Text& out, const TDecimal& d, int precision, int expDigits, const TFormatSettings& fs) {
  if (d.Negative) out += u'-';
  out += static_cast<char16_t>(d.Count > 0 ? d.Digits[0] : '0');
  out += fs.DecimalSeparator;
  for (int i = 1; i < precision; ++i) out += static_cast<char16_t>(i < d.Count ? d.Digits[i] : '0');
  out += u'E';
  // Zero is stored with Exponent 0, which would print as -1 after the subtraction, so its exponent
  // is set to 0 here.
  AppendExponent(out, d.Count > 0 ? d.Exponent - 1 : 0, expDigits, true);
}

// The unsigned digits of the fixed formats: integer part (grouped when asked),
// then exactly `decimals` digits after the separator.
void AppendFixedDigits(Text& out, const TDecimal& d, int decimals, bool grouped, const TFormatSettings& fs) {
  if (d.Exponent <= 0) {
    out += u'0';
  } else {
    for (int i = 0; i < d.Exponent; ++i) {
      // Exponent - i is the number of integer digits still to come, so 1234567 gets a separator
      // before indexes 1 and 4. The test i > 0 keeps one from leading 123456. A ThousandSeparator
      // of 0 switches grouping off.
      if (grouped && i > 0 && (d.Exponent - i) % 3 == 0 && fs.ThousandSeparator != 0) out += fs.ThousandSeparator;
      out += static_cast<char16_t>(i < d.Count ? d.Digits[i] : '0');
    }
  }
  if (decimals > 0) {
    out += fs.DecimalSeparator;
    for (int i = 0; i < decimals; ++i) {
      // idx is negative for the zeros between the separator and the first stored digit, and
      // reaches Count for the padding at the end. 0.05 with three decimals reads indexes -1, 0 and
      // 1 and gives "050".
      const int idx = d.Exponent + i;
      out += static_cast<char16_t>(idx >= 0 && idx < d.Count ? d.Digits[idx] : '0');
    }
  }
}

// Currency layouts: '$' stands for CurrencyString, '1' for the amount.
constexpr const char16_t* PositiveCurrencyLayouts[] = {u"$1", u"1$", u"$ 1", u"1 $"};
// The position in the table is the value of NegCurrFormat, so entries must not be reordered. The
// minus sign or the parentheses come from the layout alone.
constexpr const char16_t* NegativeCurrencyLayouts[] = {u"($1)", u"-$1",  u"$-1",  u"$1-",  u"(1$)",  u"-1$",
                                                       u"1-$",  u"1$-",  u"-1 $", u"-$ 1", u"1 $-",  u"$ 1-",
                                                       u"$ -1", u"1- $", u"($ 1)", u"(1 $)"};

void AppendCurrency(Text& out, const TDecimal& d, int decimals, const TFormatSettings& fs) {
  Text amount;
  AppendFixedDigits(amount, d, decimals, true, fs);
  const char16_t* layout;
  if (d.Negative) {
    constexpr std::size_t n = std::size(NegativeCurrencyLayouts);
    // An index beyond the table falls back to layout 0.
    layout = NegativeCurrencyLayouts[fs.NegCurrFormat < n ? fs.NegCurrFormat : 0];
  } else {
    constexpr std::size_t n = std::size(PositiveCurrencyLayouts);
    layout = PositiveCurrencyLayouts[fs.CurrencyFormat < n ? fs.CurrencyFormat : 0];
  }
  // Only the layout is scanned for the two placeholders, so a '$' or '1' inside CurrencyString or
  // the amount is copied as it stands.
  for (const char16_t* p = layout; *p; ++p) {
    if (*p == u'$')
      out += fs.CurrencyString.View();
    else if (*p == u'1')
      out += amount;
    else
      out += *p;
  }
}

// The platform's float-to-text: precision is clamped to 2..maxPrecision,
// digits to 0..4 (exponent digits) or 0..18 (decimals).
void AppendFloat(Text& out, TDecimal d, TFloatFormat format, int precision, int digits, int maxPrecision,
                 const TFormatSettings& fs) {
  // Not-a-number and infinity have no digits to round, so they leave before the formats are looked
  // at; as currency they get no symbol either.
  if (d.Kind == TDecimal::TKind::NaN) {
    out += u"NAN";
    return;
  }
  if (d.Kind == TDecimal::TKind::Infinity) {
    out += d.Negative ? u"-INF" : u"INF";
    return;
  }
  precision = std::clamp(precision, 2, maxPrecision);
  switch (format) {
    case TFloatFormat::ffGeneral:
      // Rounding comes before the choice of notation because it can add an integer digit:
      // 999999999999999.9 at precision 15 rounds to 1E15, whose Exponent of 16 then calls for the
      // exponent form.
      RoundDecimal(d, precision, NoDecimalLimit);
      AppendGeneral(out, d, precision, std::clamp(digits, 0, 4), fs);
      return;
    case TFloatFormat::ffExponent:
      RoundDecimal(d, precision, NoDecimalLimit);
      AppendScientific(out, d, precision, std::clamp(digits, 0, 4), fs);
      return;
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber:
    case TFloatFormat::ffCurrency:
      break;
  }
  digits = std::clamp(digits, 0, 18);
  RoundDecimal(d, precision, digits);
  // Tested after rounding, which may raise Exponent: 999.9 with precision 3 and no decimals
  // becomes 1000 and prints as "1E3". On this path the currency symbol and the grouping are
  // dropped as well.
  if (d.Exponent > precision) {
    // More integer digits than the precision shows: general notation.
    AppendGeneral(out, d, precision, 0, fs);
    return;
  }
  if (format == TFloatFormat::ffCurrency) {
    AppendCurrency(out, d, digits, fs);
    return;
  }
  if (d.Negative) out += u'-';
  AppendFixedDigits(out, d, digits, format == TFloatFormat::ffNumber, fs);
}

// ---- Format ----

[[noreturn]] void RaiseFormatError(const char16_t* msg, const char16_t* specifier, std::size_t len) {
  // The platform quotes at most 31 characters of the specifier.
  throw EConvertError(Format(msg, String(specifier, std::min<std::size_t>(len, 31))));
}

// Walks the format text once from left to right and collects the result in FOut. It holds a
// pointer into the format string, a view of the arguments and a reference to the settings, so all
// three must outlive it. The positions are not reset, so one object serves one Run.
class TFormatter {
 public:
  TFormatter(const String& fmt, std::span<const TVarRec> args, const TFormatSettings& fs)
      : FFmt(fmt.c_str()), FLen(fmt.size()), FArgs(args), FSettings(fs) {}

  String Run() {
    // Each round copies the literal text up to the next '%' and hands over to Specifier, which
    // either moves FPos past the specifier or throws, so the loop ends.
    while (FPos < FLen) {
      const std::size_t start = FPos;
      while (FPos < FLen && FFmt[FPos] != u'%') ++FPos;
      FOut.append(FFmt + start, FPos - start);
      if (FPos < FLen) Specifier();
    }
    return ToString(FOut);
  }

 private:
  // "%" [index ":"] ["-"] [width] ["." precision] type
  void Specifier() {
    // The start is remembered because Fail quotes the specifier from here.
    FSpecStart = FPos++;
    // The escape counts only directly after the first '%'. In "%5%" the second one is taken as a
    // type, uses up an argument and is then rejected by Convert.
    if (FPos < FLen && FFmt[FPos] == u'%') {
      FOut += u'%';
      ++FPos;
      return;
    }
    // The first number can be an argument index or a width; only a following ':' tells which.
    // "%8d" has width 8, while "%2:8d" selects argument 2 and then reads width 8.
    int num = -1;
    ScanNumber(num);
    if (FPos < FLen && FFmt[FPos] == u':') {
      // The index counts from 0 and moves the running position, so later specifiers go on from it:
      // "%1:s %s" shows arguments 1 and 2. A ':' without a number selects argument 0.
      FArgIndex = num < 0 ? 0 : static_cast<std::size_t>(num);
      ++FPos;
      ScanNumber(num);
    }
    bool left = false;
    if (FPos < FLen && FFmt[FPos] == u'-') {
      left = true;
      ++FPos;
      ScanNumber(num);
    }
    const int width = num;
    // -1 stands for no precision given, and Convert then applies the default of the type.
    int prec = -1;
    if (FPos < FLen && FFmt[FPos] == u'.') {
      ++FPos;
      // "." without digits is precision 0; a negative "*" value is none.
      if (!ScanNumber(prec)) prec = 0;
    }
    // Must come before the type is read; a text that ends early, such as "%5", is quoted up to its
    // end.
    if (FPos >= FLen) Fail(Msg::SInvalidFormat, FLen);
    const char16_t type = FFmt[FPos] >= u'a' && FFmt[FPos] <= u'z' ? FFmt[FPos] - u'a' + u'A' : FFmt[FPos];
    const std::size_t specEnd = FPos + 1;
    // The argument is fetched before the type is checked, so an unknown type with no argument left
    // is reported as a missing argument and not as an invalid format.
    const TVarRec& arg = NextArg(specEnd);
    FPos = specEnd;

    Text item;
    if (!Convert(item, type, arg, prec)) Fail(Msg::SInvalidFormat, specEnd);
    // The width is a minimum: 42 with width 6 gets four blanks, and longer text is not cut.
    if (width > 0 && item.size() < static_cast<std::size_t>(width)) {
      const std::size_t pad = static_cast<std::size_t>(width) - item.size();
      if (left) {
        FOut += item;
        FOut.append(pad, u' ');
      } else {
        FOut.append(pad, u' ');
        FOut += item;
      }
    } else {
      FOut += item;
    }
  }

  // Digits or "*" (an Integer argument). Returns false when neither is
  // there; value is -1 then, and for a negative "*" argument.
  bool ScanNumber(int& value) {
    value = -1;
    if (FPos < FLen && FFmt[FPos] == u'*') {
      ++FPos;
      // The "*" uses up an argument of its own, ahead of the value: "%*d" with 6 and 42 shows 42
      // in a field of six.
      const TVarRec& a = NextArg(FPos);
      if (a.VType() != TVarRec::Kind::vtInteger) Fail(Msg::SInvalidFormat, FPos);
      value = a.AsInt64() < 0 ? -1 : static_cast<int>(a.AsInt64());
      return true;
    }
    if (FPos >= FLen || FFmt[FPos] < u'0' || FFmt[FPos] > u'9') return false;
    constexpr int limit = 999999999;  // far beyond any sensible width; keeps int arithmetic defined
    value = 0;
    while (FPos < FLen && FFmt[FPos] >= u'0' && FFmt[FPos] <= u'9') {
      value = std::min(limit, value * 10 + (FFmt[FPos] - u'0'));
      ++FPos;
    }
    return true;
  }

  const TVarRec& NextArg(std::size_t specEnd) {
    // This check also covers an index given in the format text, which is stored unchecked.
    if (FArgIndex >= FArgs.size()) Fail(Msg::SArgumentMissing, specEnd);
    return FArgs[FArgIndex++];
  }

  [[noreturn]] void Fail(const char16_t* msg, std::size_t specEnd) const {
    RaiseFormatError(msg, FFmt + FSpecStart, specEnd - FSpecStart);
  }

  // The text of one argument; false when the type does not take it.
  bool Convert(Text& out, char16_t type, const TVarRec& a, int prec) const {
    using K = TVarRec::Kind;
    const K k = a.VType();
    switch (type) {
      case u'D':
      case u'U':
      case u'X': {
        if (k != K::vtInteger && k != K::vtInt64 && k != K::vtUInt64) return false;
        const int minDigits = prec < 0 ? 0 : prec;
        // A vtUInt64 argument takes the unsigned path even for "D", because the upper half of its
        // range would read as negative through int64_t.
        if (type == u'D' && k != K::vtUInt64) {
          AppendSigned(out, a.AsInt64(), minDigits);
        } else {
          // Unsigned forms show the two's complement pattern at the
          // argument's width.
          const uint64_t bits = k == K::vtInteger ? static_cast<uint32_t>(a.AsInt64()) : a.AsUInt64();
          AppendUnsigned(out, bits, type == u'X' ? 16 : 10, minDigits);
        }
        return true;
      }
      case u'E':
      case u'F':
      case u'G':
      case u'N':
      case u'M': {
        TDecimal d;
        int maxPrecision;
        // Integer arguments are not converted: "%f" with an Integer ends in the invalid format
        // error.
        if (k == K::vtExtended) {
          d = FromExtended(a.AsExtended());
          maxPrecision = ExtendedPrecision;
        } else if (k == K::vtCurrency) {
          d = FromCurrency(a.AsInt64());
          maxPrecision = CurrencyPrecision;
        } else {
          return false;
        }
        TFloatFormat format;
        int precision;
        int digits;
        switch (type) {
          case u'E':
            format = TFloatFormat::ffExponent;
            // For "E" and "G" the precision of the specifier counts significant digits, and digits
            // is the least number of exponent digits. "F", "N" and "M" use it as the number of
            // decimals and keep all significant digits.
            precision = prec < 0 ? 15 : prec;
            digits = 3;
            break;
          case u'G':
            format = TFloatFormat::ffGeneral;
            precision = prec < 0 ? 15 : prec;
            // Three exponent digits make "%g" show 1E20 as "1E020", while FloatToStr passes 0 and
            // gives "1E20".
            digits = 3;
            break;
          case u'F':
            format = TFloatFormat::ffFixed;
            precision = maxPrecision;
            digits = prec < 0 ? 2 : prec;
            break;
          case u'N':
            format = TFloatFormat::ffNumber;
            precision = maxPrecision;
            digits = prec < 0 ? 2 : prec;
            break;
          // Only "M" gets here, as the outer case admits no other letter.
          default:
            format = TFloatFormat::ffCurrency;
            precision = maxPrecision;
            digits = prec < 0 ? FSettings.CurrencyDecimals : prec;
            break;
        }
        AppendFloat(out, d, format, precision, digits, maxPrecision, FSettings);
        return true;
      }
      case u'S': {
        std::u16string_view s;
        // s is only a view, so holder and ch are declared outside the switch to stay alive until
        // the text is appended.
        String holder;
        char16_t ch;
        switch (k) {
          case K::vtString:
            s = a.AsString().View();
            break;
          case K::vtPWideChar:
            // A null pointer leaves s empty and shows as no text; it is not an error. The same
            // holds for vtPChar.
            if (a.AsPointer()) s = static_cast<const char16_t*>(a.AsPointer());
            break;
          case K::vtPChar:
            if (a.AsPointer()) holder = Utf8ToString(static_cast<const char*>(a.AsPointer()));
            s = holder.View();
            break;
          case K::vtChar:
            ch = static_cast<char16_t>(a.AsInt64());
            s = std::u16string_view(&ch, 1);
            break;
          default:
            return false;
        }
        // Here the precision is a maximum, counted in UTF-16 units: "%.3s" turns "Monday" into
        // "Mon".
        if (prec >= 0 && s.size() > static_cast<std::size_t>(prec)) s = s.substr(0, static_cast<std::size_t>(prec));
        out += s;
        return true;
      }
      case u'P':
        if (k != K::vtPointer) return false;
        // Pointers have a fixed length whatever the precision, two digits per byte: 16 where a
        // pointer has 64 bits.
        AppendUnsigned(out, reinterpret_cast<uintptr_t>(a.AsPointer()), 16, static_cast<int>(2 * sizeof(void*)));
        return true;
      default:
        return false;
    }
  }

  const char16_t* FFmt;
  std::size_t FLen;
  std::span<const TVarRec> FArgs;
  const TFormatSettings& FSettings;
  std::size_t FPos = 0;
  std::size_t FSpecStart = 0;
  // Next argument to hand out: advanced by NextArg, also for "*", and set by an "index:" part.
  std::size_t FArgIndex = 0;
  Text FOut;
};

// ---- parsing ----

// Integer text: blanks in front, a sign, then decimal digits or hex digits
// after "$", "0x"/"0X" or "x"/"X"; nothing after. The magnitude must fit 64
// bits (hex may give the full pattern).
struct TIntText {
  bool Negative = false;
  bool Hex = false;
  uint64_t Magnitude = 0;
};

// r must come in with its default values, because the digits are added onto Magnitude. On failure
// r may be partly filled.
bool ParseIntText(const String& s, TIntText& r) {
  const std::u16string_view v = s.View();
  std::size_t i = 0;
  while (i < v.size() && v[i] == u' ') ++i;
  // The sign comes before a hex prefix, so "-$10" is read as minus 16.
  if (i < v.size() && (v[i] == u'+' || v[i] == u'-')) r.Negative = v[i++] == u'-';
  if (i < v.size() && (v[i] == u'$' || v[i] == u'x' || v[i] == u'X')) {
    r.Hex = true;
    ++i;
  } else if (i + 1 < v.size() && v[i] == u'0' && (v[i + 1] == u'x' || v[i + 1] == u'X')) {
    r.Hex = true;
    i += 2;
  }
  // Empty text, a lone sign and a prefix without digits end here. Blanks after the number fail in
  // the loop below, as they are no digits.
  if (i >= v.size()) return false;
  const uint64_t base = r.Hex ? 16 : 10;
  for (; i < v.size(); ++i) {
    const char16_t c = v[i];
    uint64_t digit;
    if (c >= u'0' && c <= u'9')
      digit = static_cast<uint64_t>(c - u'0');
    else if (r.Hex && c >= u'A' && c <= u'F')
      digit = static_cast<uint64_t>(c - u'A' + 10);
    else if (r.Hex && c >= u'a' && c <= u'f')
      digit = static_cast<uint64_t>(c - u'a' + 10);
    else
      return false;
    // The limit is tested before multiplying, because the product could wrap. After
    // 1844674407370955161 a decimal digit 5 still fits and gives the largest 64-bit value; for a 6
    // the bound drops by one and the text is rejected.
    if (r.Magnitude > (std::numeric_limits<uint64_t>::max() - digit) / base) return false;
    r.Magnitude = r.Magnitude * base + digit;
  }
  return true;
}

// A signed result of `bits` width: decimal text must lie in range, hex text
// may give any pattern of that width.
bool SignedFromIntText(const TIntText& t, int bits, int64_t& value) {
  // The width 64 is handled apart because shifting a 64-bit value by 64 is undefined.
  const uint64_t mask = bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
  const uint64_t maxPositive = mask >> 1;
  uint64_t pattern;
  if (t.Hex) {
    // "$FFFFFFFF" at 32 bits fits the mask, and the sign extension below turns it into -1; the
    // decimal text 4294967295 is refused.
    if (t.Magnitude > mask) return false;
    pattern = t.Negative ? (0 - t.Magnitude) & mask : t.Magnitude;
  } else {
    // The negative side reaches one further: at 32 bits "-2147483648" passes and "2147483648" does
    // not.
    if (t.Magnitude > maxPositive + (t.Negative ? 1 : 0)) return false;
    pattern = t.Negative ? (0 - t.Magnitude) & mask : t.Magnitude;
  }
  // Sign-extend the pattern to 64 bits.
  if (bits < 64 && (pattern & (uint64_t(1) << (bits - 1)))) pattern |= ~mask;
  value = static_cast<int64_t>(pattern);
  return true;
}

// Float text: blanks around, a sign, digits with at most one decimal
// separator (at least one digit), then "E" or "e", a sign and digits.
// Denormal results are flushed to zero.
bool ParseFloatText(const String& s, const TFormatSettings& fs, long double& value) {
  const std::u16string_view v = s.View();
  std::size_t i = 0;
  while (i < v.size() && v[i] == u' ') ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == u'+' || v[i] == u'-')) negative = v[i++] == u'-';
  std::string mantissa;      // significant digits, leading zeros dropped
  // "0012.50" gives mantissa "1250" and position 2; "0.0012" gives "12" and position -2.
  int64_t pointPosition = 0;  // value = 0.mantissa times 10^pointPosition
  bool anyDigit = false;
  for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i) {
    anyDigit = true;
    // A leading zero proves that there is a digit but moves nothing, since pointPosition counts
    // from the first significant digit.
    if (mantissa.empty() && v[i] == u'0') continue;
    mantissa += static_cast<char>(v[i]);
    ++pointPosition;
  }
  // Only the decimal separator is known here. Grouped text such as "1,234" under the default
  // settings stops at the comma and is rejected as leftover text.
  if (i < v.size() && v[i] == fs.DecimalSeparator) {
    for (++i; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i) {
      anyDigit = true;
      if (mantissa.empty() && v[i] == u'0') {
        // A zero right after the separator, before any significant digit, moves the value one
        // place down.
        --pointPosition;
        continue;
      }
      mantissa += static_cast<char>(v[i]);
    }
  }
  // ".5" and "5." are accepted, a separator alone is not.
  if (!anyDigit) return false;
  int64_t exponent = 0;
  if (i < v.size() && (v[i] == u'E' || v[i] == u'e')) {
    ++i;
    bool negativeExponent = false;
    if (i < v.size() && (v[i] == u'+' || v[i] == u'-')) negativeExponent = v[i++] == u'-';
    // An exponent letter needs at least one digit: "1E" and "1E+" fail.
    if (i >= v.size() || v[i] < u'0' || v[i] > u'9') return false;
    for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i)
      exponent = std::min<int64_t>(exponent * 10 + (v[i] - u'0'), 1000000000);
    if (negativeExponent) exponent = -exponent;
  }
  while (i < v.size() && v[i] == u' ') ++i;
  if (i != v.size()) return false;

  while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
  // Handled before the range checks, so that "0E9999" is zero and not an overflow. The sign is
  // kept: "-0" gives negative zero.
  if (mantissa.empty()) {
    value = negative ? -0.0L : 0.0L;
    return true;
  }
  // Far outside the 80-bit range (about 1E-4951 to 1.19E4932) the answer is
  // known without converting.
  const int64_t scale = pointPosition + exponent;
  // "1E5000" has position 1 and exponent 5000, so scale is 5001 and it is refused here.
  if (scale > 5000) return false;
  if (scale < -5000) {
    value = negative ? -0.0L : 0.0L;
    return true;
  }
  char exponentText[24];
  const auto e = std::to_chars(exponentText, exponentText + sizeof exponentText, scale);
  // The point is written as '.' whatever fs.DecimalSeparator is, because from_chars knows no
  // other. The sign stays out and is applied at the end.
  const std::string text = "0." + mantissa + "e" + std::string(exponentText, e.ptr);
  long double result = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), result, std::chars_format::general);
  // from_chars reports the same error for values too large and too small, so the sign of scale
  // tells them apart.
  if (r.ec == std::errc::result_out_of_range) {
    if (scale > 0) return false;  // overflow
    result = 0;                   // underflow, denormals included
  } else if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
    return false;
  }
  value = negative ? -result : result;
  return true;
}

}  // namespace Detail::FormatText

namespace FmtDetail = Detail::FormatText;

// ---------------------------------------------------------------------------
// Format
// ---------------------------------------------------------------------------

String FormatV(const String& fmt, std::span<const TVarRec> args) { return FormatV(fmt, args, FormatSettings()); }

String FormatV(const String& fmt, std::span<const TVarRec> args, const TFormatSettings& fs) {
  // The formatter is a temporary that ends with this statement, so its pointers into fmt, args and
  // fs need to last only for the call.
  return FmtDetail::TFormatter(fmt, args, fs).Run();
}

// ---------------------------------------------------------------------------
// Integers
// ---------------------------------------------------------------------------

String IntToStr(int64_t v) {
  FmtDetail::Text t;
  FmtDetail::AppendSigned(t, v, 0);
  return FmtDetail::ToString(t);
}

String UIntToStr(uint64_t v) {
  FmtDetail::Text t;
  FmtDetail::AppendUnsigned(t, v, 10, 0);
  return FmtDetail::ToString(t);
}

String IntToHex(uint64_t v, int digits) {
  FmtDetail::Text t;
  // digits is a minimum and does not cut. A negative int passed as v is first widened to 64 bits,
  // so -1 gives sixteen F's even with digits 4.
  FmtDetail::AppendUnsigned(t, v, 16, digits);
  return FmtDetail::ToString(t);
}

bool TryStrToInt64(const String& s, int64_t& value) {
  FmtDetail::TIntText t;
  // value is written only on success; syntax and range failures both leave it as it was.
  return FmtDetail::ParseIntText(s, t) && FmtDetail::SignedFromIntText(t, 64, value);
}

bool TryStrToInt(const String& s, int32_t& value) {
  FmtDetail::TIntText t;
  int64_t v = 0;
  // The result goes through the 64-bit v, and the range check for 32 bits comes before the
  // narrowing below, which therefore loses nothing.
  if (!FmtDetail::ParseIntText(s, t) || !FmtDetail::SignedFromIntText(t, 32, v)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool TryStrToUInt64(const String& s, uint64_t& value) {
  FmtDetail::TIntText t;
  // A minus sign is accepted only in front of zero: "-0" passes, "-1" fails.
  if (!FmtDetail::ParseIntText(s, t) || (t.Negative && t.Magnitude != 0)) return false;
  value = t.Magnitude;
  return true;
}

namespace Detail::FormatText {

[[noreturn]] void RaiseInvalidInteger(const String& s) { throw EConvertError(Format(Msg::SInvalidInteger, s)); }

}  // namespace Detail::FormatText

int64_t StrToInt64(const String& s) {
  int64_t v = 0;
  // The raise function does not return, so v reaches the caller only after a successful parse.
  if (!TryStrToInt64(s, v)) FmtDetail::RaiseInvalidInteger(s);
  return v;
}

uint64_t StrToUInt64(const String& s) {
  uint64_t v = 0;
  if (!TryStrToUInt64(s, v)) FmtDetail::RaiseInvalidInteger(s);
  return v;
}

int32_t StrToInt(const String& s) {
  int32_t v = 0;
  if (!TryStrToInt(s, v)) FmtDetail::RaiseInvalidInteger(s);
  return v;
}

int32_t StrToIntDef(const String& s, int32_t def) {
  int32_t v = 0;
  // def stands in for text out of range as well as for malformed text: "2147483648" yields def.
  return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64Def(const String& s, int64_t def) {
  int64_t v = 0;
  return TryStrToInt64(s, v) ? v : def;
}

// ---------------------------------------------------------------------------
// Floating point
// ---------------------------------------------------------------------------

String FloatToStr(long double v) { return FloatToStr(v, FormatSettings()); }

String FloatToStr(long double v, const TFormatSettings& fs) {
  // Fifteen significant digits hide the binary remainder of a double: 0.1 + 0.2 shows as "0.3".
  return FloatToStrF(v, TFloatFormat::ffGeneral, 15, 0, fs);
}

String FloatToStrF(long double v, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(v, format, precision, digits, FormatSettings());
}

String FloatToStrF(long double v, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
  FmtDetail::Text t;
  FmtDetail::AppendFloat(t, FmtDetail::FromExtended(v), format, precision, digits, FmtDetail::ExtendedPrecision, fs);
  return FmtDetail::ToString(t);
}

bool TryStrToFloat(const String& s, long double& value) { return TryStrToFloat(s, value, FormatSettings()); }

bool TryStrToFloat(const String& s, long double& value, const TFormatSettings& fs) {
  return FmtDetail::ParseFloatText(s, fs, value);
}

bool TryStrToFloat(const String& s, double& value) { return TryStrToFloat(s, value, FormatSettings()); }

bool TryStrToFloat(const String& s, double& value, const TFormatSettings& fs) {
  long double v = 0;
  // The range is tested while the value is still a long double, because converting one beyond the
  // range of double is undefined. The caller's value is left alone on failure.
  if (!FmtDetail::ParseFloatText(s, fs, v) || std::fabs(v) > DBL_MAX) return false;
  value = static_cast<double>(v);
  return true;
}

long double StrToFloat(const String& s) { return StrToFloat(s, FormatSettings()); }

long double StrToFloat(const String& s, const TFormatSettings& fs) {
  long double v = 0;
  if (!FmtDetail::ParseFloatText(s, fs, v)) throw EConvertError(Format(Msg::SInvalidFloat, s));
  return v;
}

// ---------------------------------------------------------------------------
// Booleans
// ---------------------------------------------------------------------------

namespace Detail::FormatText {

// BoolToStr and TryStrToBool share these two texts, so the words written by one are read back by
// the other.
constexpr const char16_t* TrueBoolText = u"True";
constexpr const char16_t* FalseBoolText = u"False";

}  // namespace Detail::FormatText

String BoolToStr(bool b, bool useBoolStrs) {
  if (useBoolStrs) return b ? FmtDetail::TrueBoolText : FmtDetail::FalseBoolText;
  // The numeric forms can be read back too, as TryStrToBool takes a nonzero number as true.
  return b ? u"-1" : u"0";
}

bool TryStrToBool(const String& s, bool& value) {
  long double number = 0;
  // Numbers are tried first, under the global format settings, so "0.0" is false and "-1" is true.
  // Text that is no number, or one out of range, goes on to the two words.
  if (TryStrToFloat(s, number)) {
    value = number != 0;
    return true;
  }
  if (SameText(s, FmtDetail::TrueBoolText)) {
    value = true;
    return true;
  }
  if (SameText(s, FmtDetail::FalseBoolText)) {
    value = false;
    return true;
  }
  return false;
}

bool StrToBool(const String& s) {
  bool v = false;
  if (!TryStrToBool(s, v)) throw EConvertError(Format(Msg::SInvalidBoolean, s));
  return v;
}

}  // namespace Sys
