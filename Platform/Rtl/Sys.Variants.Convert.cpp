// Variant conversions: VarAsType and the As* casts, with the platform's
// rules (floats round half to even into integers, text is parsed under the
// process format settings, Null refuses every value type, results outside
// the target raise the overflow error).
#include <algorithm>
#include <cmath>
#include <limits>

#include <unicode/ucnv.h>

#include "Sys.CustomVariants.h"
#include "Sys.Format.h"
#include "Sys.VarConvert.h"
#include "Sys.Variants.h"

namespace Sys {

namespace Detail::VarConvert {

// ---- AnsiString <-> String for the varString kind ----
// The text of an ANSI Variant converts through its code page (0: the
// process ANSI code page, windows-1252).
std::string CodePageName(uint16_t cp) {
  if (cp == 0) cp = 1252;
  // UTF-8 has to be named outright; the other pages follow the windows- pattern, so 1250 gives
  // windows-1250.
  if (cp == 65001) return "UTF-8";
  return "windows-" + std::to_string(cp);
}

String AnsiToUnicode(const AnsiString& a) {
  if (a.IsEmpty()) return String();
  UErrorCode err = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(CodePageName(a.CodePage()).c_str(), &err);
  // A code page that ICU cannot open falls back to windows-1252. The error code must be reset
  // first, because ICU calls do nothing when they are handed a failure code.
  if (U_FAILURE(err)) {
    err = U_ZERO_ERROR;
    conv = ucnv_open("windows-1252", &err);
  }
  // Two UTF-16 units per input byte plus one for the terminator, so 3 bytes get 7 units. The
  // resize below cuts the buffer to the n units written.
  std::u16string out(static_cast<std::size_t>(a.Length()) * 2 + 1, u'\0');
  err = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(conv, out.data(), static_cast<int32_t>(out.size()), a.c_str(), a.Length(), &err);
  // Closed before the error test, so that raising the cast error does not leak the converter.
  ucnv_close(conv);
  if (U_FAILURE(err)) VarCastError(varString, varUString);
  out.resize(static_cast<std::size_t>(n));
  return String(std::u16string_view(out));
}

// Characters that windows-1252 lacks do not raise an error: ICU's default callback writes a
// substitution character in their place, so a round trip through AnsiString can change the text.
AnsiString UnicodeToAnsi(std::u16string_view s) {
  if (s.empty()) return AnsiString();
  // ASCII is the same bytes in the ANSI code page: narrowed without opening
  // a converter, which costs far more than the text.
  if (std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; })) {
    AnsiString r;
    r.SetLength(static_cast<int>(s.size()));
    std::transform(s.begin(), s.end(), r.UniqueData(), [](char16_t c) { return static_cast<char>(c); });
    return r;
  }
  UErrorCode err = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(CodePageName(0).c_str(), &err);
  std::string out(s.size() * 4 + 1, '\0');
  err = U_ZERO_ERROR;
  const int32_t n = ucnv_fromUChars(conv, out.data(), static_cast<int32_t>(out.size()), s.data(),
                                    static_cast<int32_t>(s.size()), &err);
  ucnv_close(conv);
  if (U_FAILURE(err)) VarCastError(varUString, varString);
  // Code page 0 matches the converter used above, since CodePageName maps 0 to windows-1252;
  // AnsiToUnicode will therefore read these bytes back with the same table.
  return AnsiString(out.data(), static_cast<std::size_t>(n), 0);
}

// Follows one level of reference only. A bare varByRef, whose type bits are varEmpty, is an
// untyped pointer for AsPointer and is returned as it stands, as is a reference with a null
// pointer. The result may refer to the target's own data, so it is valid only while that target
// lives.
const TVarData& Resolve(const TVarData& v) noexcept {
  if ((v.VType & varByRef) && (v.VType & varTypeMask) != varEmpty && v.VPointer)
    return *static_cast<const TVarData*>(v.VPointer);
  return v;
}

bool IsStrType(TVarType t) noexcept { return t == varOleStr || t == varString || t == varUString; }

// The mask drops the array and by-reference bits, so an array of a custom type also answers true.
// VarCast tests those bits separately for its source.
bool IsCustomType(TVarType t) noexcept { return (t & varTypeMask) >= varFirstCustom; }

// Call it only for types that pass IsStrType: the default branch takes whatever is left as an
// AnsiString handle.
String TextOf(const TVarData& s) {
  switch (s.VType) {
    case varOleStr:
      return String::FromHandle(s.VOleStr);
    case varUString:
      return String::FromHandle(s.VUString);
    default:
      return AnsiToUnicode(AnsiString::FromHandle(s.VString));
  }
}

// The integer a Variant stands for, range-checked by the caller. Floats
// round half to even; text parses as an integer, else as a float.
__int128 IntegerOf(const TVarData& s, TVarType target) {
  auto fromFloat = [&](long double f) -> __int128 {
    // NaN and the infinities are reported as overflow, not as a failed cast.
    if (!std::isfinite(f)) VarOverflowError(s.VType, target);
    // Rounding comes before the range test. In the default rounding mode 2.5 gives 2 and 3.5 gives
    // 4.
    const long double r = std::nearbyint(f);
    // The bounds are 2^64 and -2^63, the joint range of UInt64 and Int64. No single 64-bit type
    // covers both, hence the split by sign below; the target's narrower range is left to the
    // caller.
    if (r >= 18446744073709551616.0L || r < -9223372036854775808.0L) VarOverflowError(s.VType, target);
    return r < 0 ? static_cast<__int128>(static_cast<int64_t>(r)) : static_cast<__int128>(static_cast<uint64_t>(r));
  };
  switch (s.VType) {
    case varEmpty:
      return 0;
    case varBoolean:
      // True is -1, which agrees with the all-ones 0xFFFF that CastSimple stores for it.
      return s.VBoolean ? -1 : 0;
    case varShortInt:
      return s.VShortInt;
    case varByte:
      return s.VByte;
    case varSmallint:
      return s.VSmallInt;
    case varWord:
      return s.VWord;
    case varInteger:
      return s.VInteger;
    case varLongWord:
      return s.VLongWord;
    case varInt64:
      return s.VInt64;
    case varUInt64:
      return s.VUInt64;
    case varSingle:
      return fromFloat(s.VSingle);
    case varDouble:
    case varDate:
      return fromFloat(s.VDouble);
    case varCurrency:
      return Currency::FromRaw(s.VCurrency).Round();
    case varOleStr:
    case varString:
    case varUString: {
      const String text = TextOf(s);
      int64_t i;
      uint64_t u;
      long double f;
      // The exact integer parsers go first, because a float may not keep every digit of a 64-bit
      // number. 18446744073709551615 fails as Int64 and is taken as UInt64; 2.5 fails both and is
      // rounded to 2 as a float.
      if (TryStrToInt64(text, i)) return i;
      if (TryStrToUInt64(text, u)) return u;
      if (TryStrToFloat(text, f)) return fromFloat(f);
      VarCastError(s.VType, target);
    }
    default:
      // The function has no value to return here, so it relies on VarCastError not returning.
      VarCastError(s.VType, target);
  }
}

long double FloatOf(const TVarData& s, TVarType target) {
  switch (s.VType) {
    case varSingle:
      return s.VSingle;
    case varDouble:
    case varDate:
      return s.VDouble;
    case varCurrency:
      return Currency::FromRaw(s.VCurrency).ToExtended();
    // Read directly, because the default branch narrows to int64_t and would turn values from 2^63
    // up into negative ones.
    case varUInt64:
      return static_cast<long double>(s.VUInt64);
    case varOleStr:
    case varString:
    case varUString: {
      long double f;
      if (!TryStrToFloat(TextOf(s), f)) VarCastError(s.VType, target);
      return f;
    }
    default:
      // The integer kinds left for this branch all fit int64_t; Empty gives 0 and True gives -1.
      // Types without a numeric value raise inside IntegerOf.
      return static_cast<long double>(static_cast<int64_t>(IntegerOf(s, target)));
  }
}

// The 128-bit intermediate holds every Int64 and UInt64, so one comparison serves signed and
// unsigned targets alike. An Integer of -1 cast to varLongWord or of 300 cast to varByte raises
// the overflow error instead of wrapping.
template <class T>
T CheckedInteger(const TVarData& s, TVarType target) {
  const __int128 v = IntegerOf(s, target);
  if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) VarOverflowError(s.VType, target);
  return static_cast<T>(v);
}

double CheckedDouble(const TVarData& s, TVarType target) {
  const long double f = FloatOf(s, target);
  const double d = static_cast<double>(f);
  // An infinity that came from a finite source is an overflow, while a source that was already
  // infinite, or NaN, passes through.
  if (std::isinf(d) && std::isfinite(f)) VarOverflowError(s.VType, target);
  return d;
}

float CheckedSingle(const TVarData& s, TVarType target) {
  const long double f = FloatOf(s, target);
  const float r = static_cast<float>(f);
  // For example 1e39 is finite as a long double but beyond Single, so it turns into infinity and
  // raises.
  if (std::isinf(r) && std::isfinite(f)) VarOverflowError(s.VType, target);
  return r;
}

bool BooleanOf(const TVarData& s) {
  switch (s.VType) {
    case varEmpty:
      return false;
    case varBoolean:
      return s.VBoolean != 0;
    case varSingle:
      return s.VSingle != 0;
    case varDouble:
    case varDate:
      return s.VDouble != 0;
    case varCurrency:
      return s.VCurrency != 0;
    case varOleStr:
    case varString:
    case varUString: {
      bool b;
      if (!TryStrToBool(TextOf(s), b)) VarCastError(s.VType, varBoolean);
      return b;
    }
    default:
      return IntegerOf(s, varBoolean) != 0;
  }
}

Currency CurrencyOf(const TVarData& s) {
  switch (s.VType) {
    case varCurrency:
      return Currency::FromRaw(s.VCurrency);
    case varOleStr:
    case varString:
    case varUString: {
      const String text = TextOf(s);
      Currency c;
      if (TryStrToCurr(text, c)) return c;
      long double f;
      // Text that fails as Currency but still parses as a number is reported as overflow; text
      // that is no number at all is a cast error.
      if (TryStrToFloat(text, f)) VarOverflowError(s.VType, varCurrency);
      VarCastError(s.VType, varCurrency);
    }
    case varSingle:
    case varDouble:
    case varDate: {
      Currency c;
      if (!Currency::TryFromExtended(FloatOf(s, varCurrency), c)) VarOverflowError(s.VType, varCurrency);
      return c;
    }
    default: {
      const __int128 v = IntegerOf(s, varCurrency);
      // Checked before scaling, while the value is still 128 bits wide: narrowing it or
      // multiplying it by Scale afterwards could overflow int64_t.
      if (v > Currency::MaxWhole || v < -Currency::MaxWhole) VarOverflowError(s.VType, varCurrency);
      return Currency::FromRaw(static_cast<int64_t>(v) * Currency::Scale);
    }
  }
}

// Text is parsed as a date and time, and anything else is taken as the day number itself. Both
// paths then pass the same range check.
double DateOf(const TVarData& s) {
  double d;
  if (IsStrType(s.VType)) {
    TDateTime dt;
    if (!TryStrToDateTime(TextOf(s), dt)) VarCastError(s.VType, varDate);
    d = dt;
  } else {
    d = CheckedDouble(s, varDate);
  }
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
  // upper bound is open, so a value exactly one past MaxDateTime raises.
  if (!(d >= MinDateTime && d < MaxDateTime + 1)) VarOverflowError(s.VType, varDate);
  return d;
}

String StringOf(const TVarData& s, TVarType target) {
  switch (s.VType) {
    case varEmpty:
      return String();
    case varBoolean:
      return BoolToStr(s.VBoolean != 0, true);
    case varSingle:
      return FloatToStr(s.VSingle);
    case varDouble:
      return FloatToStr(s.VDouble);
    case varCurrency:
      return CurrToStr(Currency::FromRaw(s.VCurrency));
    case varDate:
      return DateTimeToStr(s.VDouble);
    // Kept apart from the other integers, since the int64_t cast below would print values from
    // 2^63 up as negative.
    case varUInt64:
      return UIntToStr(s.VUInt64);
    case varOleStr:
    case varString:
    case varUString:
      return TextOf(s);
    case varShortInt:
    case varByte:
    case varSmallint:
    case varWord:
    case varInteger:
    case varLongWord:
    case varInt64:
      return IntToStr(static_cast<int64_t>(IntegerOf(s, target)));
    default:
      VarCastError(s.VType, target);
  }
}

// Dest (empty) becomes Source converted to a built-in type.
void CastSimple(TVarData& d, const TVarData& s, TVarType vt) {
  switch (vt) {
    case varEmpty:
      return;
    case varNull:
      d.VType = varNull;
      return;
    case varShortInt:
      d.VShortInt = CheckedInteger<int8_t>(s, vt);
      break;
    case varByte:
      d.VByte = CheckedInteger<uint8_t>(s, vt);
      break;
    case varSmallint:
      d.VSmallInt = CheckedInteger<int16_t>(s, vt);
      break;
    case varWord:
      d.VWord = CheckedInteger<uint16_t>(s, vt);
      break;
    case varInteger:
      d.VInteger = CheckedInteger<int32_t>(s, vt);
      break;
    case varLongWord:
      d.VLongWord = CheckedInteger<uint32_t>(s, vt);
      break;
    case varInt64:
      d.VInt64 = CheckedInteger<int64_t>(s, vt);
      break;
    case varUInt64:
      d.VUInt64 = CheckedInteger<uint64_t>(s, vt);
      break;
    case varBoolean:
      d.VBoolean = BooleanOf(s) ? 0xFFFF : 0;
      break;
    case varSingle:
      d.VSingle = CheckedSingle(s, vt);
      break;
    case varDouble:
      d.VDouble = CheckedDouble(s, vt);
      break;
    case varCurrency:
      d.VCurrency = CurrencyOf(s).Raw();
      break;
    case varDate:
      d.VDate = DateOf(s);
      break;
    case varUString:
      // DetachHandle passes the temporary's handle on to d, which owns it from here; the same
      // holds for the two string kinds below.
      d.VUString = StringOf(s, vt).DetachHandle();
      break;
    case varOleStr:
      d.VOleStr = WideString(StringOf(s, vt)).DetachHandle();
      break;
    case varString:
      d.VString = (s.VType == varString ? AnsiString::FromHandle(s.VString) : UnicodeToAnsi(StringOf(s, vt).View()))
                      .DetachHandle();
      break;
    case varUnknown:
    case varDispatch:
      if (s.VType == varUnknown || s.VType == varDispatch) {
        d.VUnknown = s.VUnknown;
        // Source and result each need a reference of their own, because both will release the
        // interface.
        if (d.VUnknown) d.VUnknown->_AddRef();
      } else if (s.VType != varEmpty) {
        VarCastError(s.VType, vt);
      }
      break;
    default:
      VarCastError(s.VType, vt);
  }
  // The tag is set last. A conversion that raises leaves d Empty, so its clean-up does not try to
  // release a field that was never filled.
  d.VType = vt;
}

}  // namespace Detail::VarConvert

// Takes the cases in a fixed order: same type, custom target, custom source, arrays and
// references, Null, then error and decimal values. CastSimple relies on all of these having been
// dealt with, so keep it last.
void VarCast(Variant& dest, const Variant& source, TVarType vt) {
  namespace C = Detail::VarConvert;
  const TVarData& s = C::Resolve(source.Data());
  const Variant& src = Variant::FromData(s);
  // The result is built aside and moved into dest at the end. That way dest may be the same
  // Variant as source, as a cast in place needs, and it keeps its old value when the cast raises.
  Variant result;
  TVarData& d = result.RawData();
  // A plain copy also serves types that the branches below refuse, such as an array or a varError
  // requested as its own type.
  if (s.VType == vt) {
    VarCopy(result, src);
  } else if (C::IsCustomType(vt)) {
    // The target's handler is asked before the source's, so it decides when both types are custom.
    // It also receives Null sources, which the built-in value types refuse.
    TCustomVariantType* h = FindCustomVariantType(vt);
    if (!h) VarBadTypeError();
    h->Cast(d, s);
  } else if (C::IsCustomType(s.VType) && !(s.VType & (varArray | varByRef))) {
    // Only plain custom values get here; with an array or by-reference bit set they fall through
    // to the cast error below.
    TCustomVariantType* h = FindCustomVariantType(s.VType);
    if (!h) VarBadTypeError();
    h->CastTo(d, s, vt);
  } else if ((s.VType & (varArray | varByRef)) || (vt & (varArray | varByRef))) {
    VarCastError(s.VType, vt);
  } else if (s.VType == varNull) {
    // Null to Null was copied above, so varEmpty is the one built-in target left that accepts
    // Null, and the result simply stays Empty.
    if (vt != varEmpty) VarCastError(s.VType, vt);
  } else if (s.VType == varError || s.VType == varDecimal) {
    VarCastError(s.VType, vt);
  } else {
    C::CastSimple(d, s, vt);
  }
  dest = std::move(result);
}

Variant VarAsType(const Variant& v, TVarType varType) {
  Variant r;
  VarCast(r, v, varType);
  return r;
}

String VarToStr(const Variant& v) {
  const TVarData& s = Detail::VarConvert::Resolve(v.Data());
  // Tested first because AsString raises on Null. An Empty Variant is not caught here, but
  // StringOf turns it into an empty string as well.
  if (s.VType == varNull) return String();
  return v.AsString();
}

String VarToStrDef(const Variant& v, const String& def) {
  const TVarData& s = Detail::VarConvert::Resolve(v.Data());
  // The default replaces Null only; an Empty Variant still gives the empty string.
  if (s.VType == varNull) return def;
  return v.AsString();
}

// ---- the As* casts: a fast path for the own kind, else VarCast ----

#define SYS_VARIANT_AS(Method, CppType, Code, Read)          \
  CppType Variant::Method() const {                         \
    if (FData.VType == Code) return Read(FData);            \
    Variant r;                                              \
    VarCast(r, *this, Code);                                \
    return Read(r.FData);                                   \
  }
// Expands to a small lambda, so that one reader serves both the Variant's own data and the
// converted result.
#define SYS_MEMBER(Member) [](const TVarData& d) { return d.Member; }
// The fast path needs an exact tag match. A by-reference Variant carries an extra bit, so it takes
// the VarCast route, where Resolve finds its target. AsByte on an Integer of 200 gives 200 this
// way, and on 300 it raises the overflow error.
SYS_VARIANT_AS(AsShortInt, int8_t, varShortInt, SYS_MEMBER(VShortInt))
SYS_VARIANT_AS(AsByte, uint8_t, varByte, SYS_MEMBER(VByte))
SYS_VARIANT_AS(AsSmallInt, int16_t, varSmallint, SYS_MEMBER(VSmallInt))
SYS_VARIANT_AS(AsWord, uint16_t, varWord, SYS_MEMBER(VWord))
SYS_VARIANT_AS(AsInteger, int32_t, varInteger, SYS_MEMBER(VInteger))
SYS_VARIANT_AS(AsLongWord, uint32_t, varLongWord, SYS_MEMBER(VLongWord))
SYS_VARIANT_AS(AsInt64, int64_t, varInt64, SYS_MEMBER(VInt64))
SYS_VARIANT_AS(AsUInt64, uint64_t, varUInt64, SYS_MEMBER(VUInt64))
SYS_VARIANT_AS(AsSingle, float, varSingle, SYS_MEMBER(VSingle))
SYS_VARIANT_AS(AsDouble, double, varDouble, SYS_MEMBER(VDouble))
SYS_VARIANT_AS(AsBoolean, bool, varBoolean, [](const TVarData& d) { return d.VBoolean != 0; })
SYS_VARIANT_AS(AsCurrency, Currency, varCurrency, [](const TVarData& d) { return Currency::FromRaw(d.VCurrency); })
SYS_VARIANT_AS(AsDateTime, TDateTime, varDate, [](const TVarData& d) { return TDateTime(d.VDate); })
SYS_VARIANT_AS(AsString, String, varUString, [](const TVarData& d) { return String::FromHandle(d.VUString); })
SYS_VARIANT_AS(AsWideString, WideString, varOleStr, [](const TVarData& d) { return WideString::FromHandle(d.VOleStr); })
SYS_VARIANT_AS(AsAnsiString, AnsiString, varString, [](const TVarData& d) { return AnsiString::FromHandle(d.VString); })
#undef SYS_MEMBER
#undef SYS_VARIANT_AS

Extended Variant::AsExtended() const {
  // Currency skips the detour through Double: its raw value is a 64-bit integer, and a Double
  // keeps only 53 significant bits of it.
  if (FData.VType == varCurrency) return Currency::FromRaw(FData.VCurrency).ToExtended();
  return AsDouble();
}

Ref<IInterface> Variant::AsInterface() const {
  const TVarData& s = Detail::VarConvert::Resolve(FData);
  if (s.VType == varUnknown || s.VType == varDispatch) return Ref<IInterface>(s.VUnknown);
  // Empty reads as a nil reference, but Null raises, unlike in AsPointer, where both give nil.
  if (s.VType == varEmpty) return Ref<IInterface>();
  VarCastError(s.VType, varUnknown);
}

void* Variant::AsPointer() const {
  // Compares the whole type code, not just the bit, so only an untyped pointer qualifies; a
  // reference to a typed value raises.
  if (FData.VType == varByRef) return FData.VPointer;
  if (FData.VType == varEmpty || FData.VType == varNull) return nullptr;
  VarCastError(FData.VType, varByRef);
}

}  // namespace Sys
