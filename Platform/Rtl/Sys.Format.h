// Text formatting and parsing of numbers under the process format settings,
// and the platform's Format routine.
//
// Numbers are written and parsed by our own routines over std::to_chars /
// std::from_chars with the platform's grammar; the C locale is never used.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <type_traits>

#include "Sys.Strings.h"

namespace Sys {

class TObject;

// The process-wide format settings. Defaults are fixed (not the machine's
// locale) and listed in docs/runtime.md.
struct TFormatSettings {
  String CurrencyString;
  uint8_t CurrencyFormat = 0;
  uint8_t NegCurrFormat = 0;
  uint8_t CurrencyDecimals = 2;
  char16_t ThousandSeparator = u',';
  char16_t DecimalSeparator = u'.';
  char16_t DateSeparator = u'/';
  char16_t TimeSeparator = u':';
  char16_t ListSeparator = u',';
  String ShortDateFormat;
  String LongDateFormat;
  String TimeAMString;
  String TimePMString;
  String ShortTimeFormat;
  String LongTimeFormat;
  String ShortMonthNames[12];
  String LongMonthNames[12];
  String ShortDayNames[7];  // Sunday first
  String LongDayNames[7];
  uint16_t TwoDigitYearCenturyWindow = 50;

  // The fixed defaults.
  static TFormatSettings Defaults();
};

// The process's settings. Reads are cheap; writes happen at start-up or
// through TFormatSettingsOverride.
TFormatSettings& FormatSettings();

// Replaces the process settings for the lifetime of the object and restores
// the previous ones afterwards (tests, and code that swaps settings for a
// moment).
class TFormatSettingsOverride {
 public:
  explicit TFormatSettingsOverride(const TFormatSettings& fs);
  ~TFormatSettingsOverride();
  TFormatSettingsOverride(const TFormatSettingsOverride&) = delete;
  TFormatSettingsOverride& operator=(const TFormatSettingsOverride&) = delete;

 private:
  TFormatSettings FSaved;
};

// One argument of Format (the platform's "array of const" element).
class TVarRec {
 public:
  enum class Kind : uint8_t {
    vtInteger,
    vtInt64,
    vtUInt64,
    vtExtended,
    vtCurrency,  // Int64 scaled by 10,000
    vtString,    // String / WideString / AnsiString (kept as UTF-16)
    vtPWideChar,
    vtPChar,
    vtChar,
    vtBoolean,
    vtPointer,
    vtObject,
  };

  TVarRec(int v) : FKind(Kind::vtInteger), FInt(v) {}
  TVarRec(long v) : FKind(Kind::vtInt64), FInt(v) {}
  TVarRec(long long v) : FKind(Kind::vtInt64), FInt(v) {}
  TVarRec(unsigned v) : FKind(Kind::vtInt64), FInt(v) {}
  TVarRec(unsigned long v) : FKind(Kind::vtUInt64), FUInt(v) {}
  TVarRec(unsigned long long v) : FKind(Kind::vtUInt64), FUInt(v) {}
  TVarRec(short v) : FKind(Kind::vtInteger), FInt(v) {}
  TVarRec(unsigned short v) : FKind(Kind::vtInteger), FInt(v) {}
  TVarRec(signed char v) : FKind(Kind::vtInteger), FInt(v) {}
  TVarRec(unsigned char v) : FKind(Kind::vtInteger), FInt(v) {}
  TVarRec(float v) : FKind(Kind::vtExtended), FExt(v) {}
  TVarRec(double v) : FKind(Kind::vtExtended), FExt(v) {}
  TVarRec(long double v) : FKind(Kind::vtExtended), FExt(v) {}
  TVarRec(bool v) : FKind(Kind::vtBoolean), FInt(v) {}
  TVarRec(char16_t c) : FKind(Kind::vtChar), FInt(c) {}
  TVarRec(const String& s) : FKind(Kind::vtString), FStr(s) {}
  TVarRec(const WideString& s) : FKind(Kind::vtString), FStr(s.ToString()) {}
  TVarRec(const char16_t* s) : FKind(Kind::vtPWideChar), FPtr(s) {}
  TVarRec(const char* s) : FKind(Kind::vtPChar), FPtr(s) {}
  TVarRec(const void* p) : FKind(Kind::vtPointer), FPtr(p) {}
  TVarRec(const TObject* o) : FKind(Kind::vtObject), FPtr(o) {}
  TVarRec(std::nullptr_t) : FKind(Kind::vtPointer), FPtr(nullptr) {}
  static TVarRec CurrencyRaw(int64_t scaled) {
    TVarRec r(0);
    r.FKind = Kind::vtCurrency;
    r.FInt = scaled;
    return r;
  }

  Kind VType() const noexcept { return FKind; }
  int64_t AsInt64() const noexcept { return FInt; }
  uint64_t AsUInt64() const noexcept { return FUInt; }
  long double AsExtended() const noexcept { return FExt; }
  const String& AsString() const noexcept { return FStr; }
  const void* AsPointer() const noexcept { return FPtr; }

 private:
  Kind FKind;
  union {
    int64_t FInt;
    uint64_t FUInt;
    long double FExt;
    const void* FPtr;
  };
  String FStr;
};

// Format with the platform's grammar: "%" ["index" ":"] ["-"] [width]
// ["." precision] type, type one of d u e f g n m p s x (either case), width
// and precision may be "*"; "%%" is a percent sign. A mismatch raises
// EConvertError "Format '%s' invalid or incompatible with argument"; too few
// arguments "No argument for format '%s'".
String FormatV(const String& fmt, std::span<const TVarRec> args);
String FormatV(const String& fmt, std::span<const TVarRec> args, const TFormatSettings& fs);

template <class... A>
String Format(const String& fmt, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return FormatV(fmt, std::span<const TVarRec>());
  } else {
    const TVarRec a[] = {TVarRec(args)...};
    return FormatV(fmt, std::span<const TVarRec>(a, sizeof...(A)));
  }
}

// ---- integers ----
String IntToStr(int64_t v);
String UIntToStr(uint64_t v);
inline String IntToStr(uint64_t v) { return UIntToStr(v); }
inline String IntToStr(int v) { return IntToStr(static_cast<int64_t>(v)); }
inline String IntToStr(unsigned v) { return IntToStr(static_cast<int64_t>(v)); }
inline String IntToStr(long long v) { return IntToStr(static_cast<int64_t>(v)); }
inline String IntToStr(unsigned long long v) { return UIntToStr(static_cast<uint64_t>(v)); }
// Upper-case hex, zero-padded to at least `digits`.
String IntToHex(uint64_t v, int digits);
// Other integer types give the two's complement pattern at their own width,
// as the platform's overloads do: IntToHex(-1, 0) is "FFFFFFFF".
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, uint64_t>)
String IntToHex(T v, int digits) {
  return IntToHex(static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(v)), digits);
}

// Platform integer parse: optional blanks in front, sign, decimal digits or
// "$" / "0x" / "x" hex digits, nothing trailing; out of range fails.
bool TryStrToInt64(const String& s, int64_t& value);
bool TryStrToUInt64(const String& s, uint64_t& value);
bool TryStrToInt(const String& s, int32_t& value);
// Raise EConvertError "'%s' is not a valid integer value".
int64_t StrToInt64(const String& s);
uint64_t StrToUInt64(const String& s);
int32_t StrToInt(const String& s);
int32_t StrToIntDef(const String& s, int32_t def);
int64_t StrToInt64Def(const String& s, int64_t def);

// ---- floating point ----
enum class TFloatFormat : uint8_t { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// General format, 15 significant digits: "1E20", "1.5E-5", "0.1", "-INF",
// "INF", "NAN".
String FloatToStr(long double v);
String FloatToStr(long double v, const TFormatSettings& fs);
String FloatToStrF(long double v, TFloatFormat format, int precision, int digits);
String FloatToStrF(long double v, TFloatFormat format, int precision, int digits, const TFormatSettings& fs);

// Platform float parse: blanks around, sign, digits with the decimal
// separator, optional exponent; "INF"/"NAN" are refused. Out of the target's
// range fails.
bool TryStrToFloat(const String& s, long double& value);
bool TryStrToFloat(const String& s, long double& value, const TFormatSettings& fs);
bool TryStrToFloat(const String& s, double& value);
bool TryStrToFloat(const String& s, double& value, const TFormatSettings& fs);
long double StrToFloat(const String& s);  // EConvertError "'%s' is not a valid floating point value"
long double StrToFloat(const String& s, const TFormatSettings& fs);

// ---- Booleans ----
// The platform's Boolean texts: "True"/"False" with UseBoolStrs, else
// "-1"/"0".
String BoolToStr(bool b, bool useBoolStrs = false);
bool TryStrToBool(const String& s, bool& value);
bool StrToBool(const String& s);  // EConvertError "'%s' is not a valid boolean value"

}  // namespace Sys
