// Value types with a null state, for entity members whose column admits
// NULL: 23 records generated from one template, TNullable, by a traits class
// per record that says what the value is, what converts into it, how values
// compare and print, and which arithmetic the record has.
//
// Every record holds the value and, directly after the value's own width, a
// one-byte has-value flag; the value updaters address records in entity
// memory by that layout, and zero-filled memory is a null record. A copy
// copies value and flag.
//
// The null rules are the same for all records and are spelled out here,
// never left to defaults:
// - two null records are equal; a null and a non-null record are unequal;
//   inequality is the exact negation of equality;
// - every ordering operator is False when either side is null (so two null
//   records are equal, yet neither <= nor >= holds);
// - reading Value, and every arithmetic operator, raises
//   ENullableTypeException "Cannot convert Null to %s value" on a null
//   operand: there is no null propagation;
// - ToString gives the empty text for a null record; comparisons, ToString
//   and HasValue never raise on null.
//
// Conversions into a record are implicit (from its plain types, from the
// narrower records it lists, and from Variant); there is none out of a
// record: the value is read through Value after testing HasValue.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "Ferrin.NullableTypes.Fwd.h"
#include "Ferrin.Types.h"
#include "Sys.DateUtils.h"
#include "Sys.FmtBcd.h"
#include "Sys.Guid.h"
#include "Sys.Numbers.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Strings.h"
#include "Sys.TypeInfo.h"
#include "Sys.Variants.h"

namespace Ferrin {

namespace Detail::Nullable {

// SCannotConvertNull with the record's type name.
[[noreturn]] void RaiseNullValue(const char16_t* typeName);
// "Value cannot be converted to %s from Variant\r\nValue: %s" with the
// record's Variant name and the Variant's text.
[[noreturn]] void RaiseVariantConversion(const char16_t* variantName, const Sys::Variant& v);

// Registers the records' two fields in the RTTI registry (the .cpp).
struct TRecordRtti;

template <class T, class... L>
inline constexpr bool OneOf = (std::is_same_v<T, L> || ...);

// The C++ integer types that stand for the platform's eight integer types
// (characters and Booleans are not numbers here).
template <class T>
concept PlainInteger =
    std::is_integral_v<T> && !OneOf<std::remove_cv_t<T>, bool, char, wchar_t, char8_t, char16_t, char32_t>;
template <class T>
concept PlainFloat = OneOf<std::remove_cv_t<T>, float, double, long double>;

// The accepted Variant types of the integer, float and string records.
bool IsIntegerVarType(Sys::TVarType t) noexcept;
bool IsIntegerOrFloatVarType(Sys::TVarType t) noexcept;
bool IsStringVarType(Sys::TVarType t) noexcept;

// Floating-point results as the platform's processor reports them: an
// invalid operation (NaN from non-NaN operands) raises EInvalidOp, a finite
// division by zero EZeroDivide, an infinite result from finite operands
// EOverflow.
Sys::Extended CheckedFloatResult(Sys::Extended r, Sys::Extended a, Sys::Extended b);
Sys::Extended FloatDivide(Sys::Extended a, Sys::Extended b);
// Narrowing of an Extended result to the value type (EOverflow when a
// finite value does not fit).
template <class F>
F NarrowFloat(Sys::Extended v) {
  if constexpr (std::is_same_v<F, float>)
    return Sys::ExtendedToSingle(v);
  else if constexpr (std::is_same_v<F, double>)
    return Sys::ExtendedToDouble(v);
  else
    return v;
}

// Text of the values that need more than one call.
Sys::String BytesToHex(const Sys::TBytes& b);
Sys::String AnsiText(const Sys::AnsiString& s);
Sys::AnsiString ToAnsi(const Sys::String& s);

enum class TArithmetic : uint8_t {
  None,
  Integer,  // - + ++ -- and + - * wrapping at the width; "/" gives Extended; IntDivide, %
  Float,    // - + and + - * / in the value type
  String,   // + concatenates
};

// What every traits class starts from: the value stored as itself, ordered,
// without arithmetic, taking no other record.
template <class V>
struct TTraitsBase {
  using ValueType = V;
  using Storage = V;
  static V Load(const Storage& s) { return s; }
  static void Store(Storage& s, const V& v) { s = v; }
  static constexpr TArithmetic Arithmetic = TArithmetic::None;
  static constexpr bool Ordered = true;
  template <class R>
  static constexpr bool FromRecord = false;
};

// ---------------------------------------------------------- families

struct TBooleanFamily : TTraitsBase<bool> {
  template <class S>
  static constexpr bool FromPlain = std::is_same_v<S, bool>;
  static bool Convert(bool v) { return v; }
  static bool AcceptsVariant(Sys::TVarType t) noexcept { return t == Sys::varBoolean; }
  static bool FromVariant(const Sys::Variant& v) { return v.AsBoolean(); }
  static bool Equal(bool a, bool b) { return a == b; }
  static bool Less(bool a, bool b) { return !a && b; }
  static Sys::String Text(bool v) { return Sys::BoolToStr(v, true); }
};

// The eight integer records. Plain values pass by two's-complement
// truncation or extension; arithmetic runs in an unsigned type of at least
// 32 bits, so it wraps at the width without undefined behaviour.
template <class T>
struct TIntegerFamily : TTraitsBase<T> {
  using Wide = std::conditional_t<sizeof(T) <= 4, uint32_t, uint64_t>;
  static constexpr TArithmetic Arithmetic = TArithmetic::Integer;

  template <class S>
  static constexpr bool FromPlain = PlainInteger<S>;
  template <PlainInteger S>
  static T Convert(S v) {
    return static_cast<T>(v);
  }
  static bool AcceptsVariant(Sys::TVarType t) noexcept { return IsIntegerVarType(t); }
  // Through a 32-bit integer for the narrow records, a 64-bit one for
  // LongWord (low 32 bits kept) and Int64, an unsigned one for UInt64.
  static T FromVariant(const Sys::Variant& v) {
    if constexpr (std::is_same_v<T, uint64_t>)
      return v.AsUInt64();
    else if constexpr (sizeof(T) == 8 || std::is_same_v<T, uint32_t>)
      return static_cast<T>(v.AsInt64());
    else
      return static_cast<T>(v.AsInteger());
  }
  static bool Equal(T a, T b) { return a == b; }
  static bool Less(T a, T b) { return a < b; }
  static Sys::String Text(T v) {
    if constexpr (std::is_unsigned_v<T>)
      return Sys::UIntToStr(v);
    else
      return Sys::IntToStr(static_cast<int64_t>(v));
  }

  static T Wrap(Wide w) { return static_cast<T>(w); }
  static T Negate(T a) { return Wrap(Wide{0} - static_cast<Wide>(a)); }
  static T Add(T a, T b) { return Wrap(static_cast<Wide>(a) + static_cast<Wide>(b)); }
  static T Subtract(T a, T b) { return Wrap(static_cast<Wide>(a) - static_cast<Wide>(b)); }
  static T Multiply(T a, T b) { return Wrap(static_cast<Wide>(a) * static_cast<Wide>(b)); }
  static Sys::Extended Divide(T a, T b) { return FloatDivide(static_cast<Sys::Extended>(a), static_cast<Sys::Extended>(b)); }
  // Division by zero raises EDivByZero. The 32- and 64-bit minimum divided
  // by -1 does not fit and raises EIntOverflow, as the processor's division
  // does; narrower values divide in 32 bits and wrap to their width.
  static T IntDivide(T a, T b) {
    CheckDivisor(a, b);
    if constexpr (sizeof(T) < 4)
      return static_cast<T>(static_cast<int32_t>(a) / static_cast<int32_t>(b));
    else
      return static_cast<T>(a / b);
  }
  static T Modulus(T a, T b) {
    CheckDivisor(a, b);
    if constexpr (sizeof(T) < 4)
      return static_cast<T>(static_cast<int32_t>(a) % static_cast<int32_t>(b));
    else
      return static_cast<T>(a % b);
  }
  static void CheckDivisor(T a, T b) {
    if (b == 0) Sys::RaiseDivByZero();
    if constexpr (std::is_signed_v<T> && sizeof(T) >= 4)
      if (a == std::numeric_limits<T>::min() && b == T(-1)) Sys::RaiseIntOverflow();
  }
};

// Single, Double and Extended: computed in Extended, checked, narrowed.
template <class F, class StorageT = F>
struct TFloatFamily : TTraitsBase<F> {
  static constexpr TArithmetic Arithmetic = TArithmetic::Float;

  template <class S>
  static constexpr bool FromPlain = PlainInteger<S> || PlainFloat<S> || std::is_same_v<S, Sys::Currency>;
  template <PlainInteger S>
  static F Convert(S v) {
    return static_cast<F>(v);  // UInt64 converts as unsigned
  }
  template <PlainFloat S>
  static F Convert(S v) {
    return NarrowFloat<F>(static_cast<Sys::Extended>(v));
  }
  static F Convert(Sys::Currency v) { return NarrowFloat<F>(v.ToExtended()); }
  static bool AcceptsVariant(Sys::TVarType t) noexcept { return IsIntegerOrFloatVarType(t); }
  static F FromVariant(const Sys::Variant& v) { return NarrowFloat<F>(v.AsExtended()); }
  static bool Equal(F a, F b) { return a == b; }
  static bool Less(F a, F b) { return a < b; }
  static Sys::String Text(F v) { return Sys::FloatToStr(static_cast<Sys::Extended>(v)); }

  static F Negate(F a) { return -a; }
  static F Add(F a, F b) { return Finish(Sys::Extended(a) + Sys::Extended(b), a, b); }
  static F Subtract(F a, F b) { return Finish(Sys::Extended(a) - Sys::Extended(b), a, b); }
  static F Multiply(F a, F b) { return Finish(Sys::Extended(a) * Sys::Extended(b), a, b); }
  static F Divide(F a, F b) { return NarrowFloat<F>(FloatDivide(a, b)); }
  static F Finish(Sys::Extended r, F a, F b) { return NarrowFloat<F>(CheckedFloatResult(r, a, b)); }
};

// Extended is kept as its 10 significant bytes, so the flag lies at 10.
struct TExtendedBytes {
  // Its own identity: the field FValue of ExtendedNullable is read and
  // written through RTTI as these bytes, not as an Extended.
  SYS_RECORD(TExtendedBytes)
  uint8_t Bytes[Sys::ExtendedSize];
};
struct TExtendedFamily : TFloatFamily<Sys::Extended> {
  using Storage = TExtendedBytes;
  static Sys::Extended Load(const Storage& s) { return Sys::ExtendedFromBytes(s.Bytes); }
  static void Store(Storage& s, Sys::Extended v) { Sys::ExtendedToBytes(v, s.Bytes); }
};

// Integers and floats become Currency times 10,000 rounded to the nearest
// (ties to even); out of range raises EInvalidOp. Arithmetic is Currency's.
struct TCurrencyFamily : TTraitsBase<Sys::Currency> {
  using C = Sys::Currency;
  static constexpr TArithmetic Arithmetic = TArithmetic::Float;

  template <class S>
  static constexpr bool FromPlain = PlainInteger<S> || PlainFloat<S> || std::is_same_v<S, C>;
  template <PlainInteger S>
  static C Convert(S v) {
    if constexpr (std::is_unsigned_v<S>)
      return C::FromUInt64(v);
    else
      return C::FromInt64(v);
  }
  template <PlainFloat S>
  static C Convert(S v) {
    return C::FromExtended(static_cast<Sys::Extended>(v));
  }
  static C Convert(C v) { return v; }
  static bool AcceptsVariant(Sys::TVarType t) noexcept { return IsIntegerOrFloatVarType(t); }
  static C FromVariant(const Sys::Variant& v) { return v.AsCurrency(); }
  static bool Equal(C a, C b) { return a == b; }
  static bool Less(C a, C b) { return a < b; }
  static Sys::String Text(C v) { return Sys::FloatToStr(v.ToExtended()); }

  static C Negate(C a) { return -a; }
  static C Add(C a, C b) { return a + b; }
  static C Subtract(C a, C b) { return a - b; }
  static C Multiply(C a, C b) { return a * b; }
  static C Divide(C a, C b) { return a / b; }
};

struct TBcdFamily : TTraitsBase<Sys::TBcd> {
  template <class S>
  static constexpr bool FromPlain = std::is_same_v<S, Sys::TBcd>;
  static Sys::TBcd Convert(const Sys::TBcd& v) { return v; }
  static bool AcceptsVariant(Sys::TVarType t) noexcept { return t == Sys::VarFMTBcd(); }
  static Sys::TBcd FromVariant(const Sys::Variant& v) { return Sys::VarToBcd(v); }
  static bool Equal(const Sys::TBcd& a, const Sys::TBcd& b) { return Sys::BcdCompare(a, b) == 0; }
  static bool Less(const Sys::TBcd& a, const Sys::TBcd& b) { return Sys::BcdCompare(a, b) < 0; }
  static Sys::String Text(const Sys::TBcd& v) { return Sys::BcdToStr(v); }
};

// TDate, TTime and TDateTime: any date-time value is stored unchanged.
template <class D, Sys::String (*TextFn)(Sys::TDateTime)>
struct TDateFamily : TTraitsBase<D> {
  template <class S>
  static constexpr bool FromPlain = std::is_base_of_v<Sys::TDateTime, S>;
  static D Convert(Sys::TDateTime v) { return D(v.Value()); }
  static bool AcceptsVariant(Sys::TVarType t) noexcept { return t == Sys::varDate; }
  static D FromVariant(const Sys::Variant& v) { return D(v.AsDateTime().Value()); }
  static bool Equal(D a, D b) { return a.Value() == b.Value(); }
  static bool Less(D a, D b) { return a.Value() < b.Value(); }
  static Sys::String Text(D v) { return TextFn(v); }
};

struct TSQLTimeStampFamily : TTraitsBase<Sys::TSQLTimeStamp> {
  using TS = Sys::TSQLTimeStamp;
  template <class S>
  static constexpr bool FromPlain = std::is_same_v<S, TS> || std::is_base_of_v<Sys::TDateTime, S>;
  static TS Convert(const TS& v) { return v; }
  static TS Convert(Sys::TDateTime v) { return Sys::DateTimeToSQLTimeStamp(v); }
  static bool AcceptsVariant(Sys::TVarType t) noexcept { return t == Sys::varDate || t == Sys::VarSQLTimeStamp(); }
  static TS FromVariant(const Sys::Variant& v) {
    if (v.VType() == Sys::varDate) return Sys::DateTimeToSQLTimeStamp(v.AsDateTime());
    return Sys::VarToSQLTimeStamp(v);
  }
  static bool Equal(const TS& a, const TS& b);
  static bool Less(const TS& a, const TS& b);
  static Sys::String Text(const TS& v) { return Sys::DateTimeToStr(Sys::SQLTimeStampToDateTime(v)); }
};

// The three string records take every string kind (a u"" literal is a
// String), converting between UTF-16 and the ANSI code page where the kinds
// differ.
template <class Str>
struct TStringFamily : TTraitsBase<Str> {
  static constexpr TArithmetic Arithmetic = TArithmetic::String;
  template <class S>
  static constexpr bool FromPlain = OneOf<S, Sys::String, Sys::WideString, Sys::AnsiString, const char16_t*, char16_t*>;
  static Str Convert(const char16_t* v) { return Convert(Sys::String(v)); }
  static Str Convert(const Sys::String& v) {
    if constexpr (std::is_same_v<Str, Sys::AnsiString>)
      return ToAnsi(v);
    else
      return Str(v);
  }
  static Str Convert(const Sys::WideString& v) { return Convert(v.ToString()); }
  static Str Convert(const Sys::AnsiString& v) {
    if constexpr (std::is_same_v<Str, Sys::AnsiString>)
      return v;
    else
      return Str(AnsiText(v));
  }
  static bool AcceptsVariant(Sys::TVarType t) noexcept { return IsStringVarType(t); }
  static Str FromVariant(const Sys::Variant& v) {
    if constexpr (std::is_same_v<Str, Sys::AnsiString>)
      return v.AsAnsiString();
    else if constexpr (std::is_same_v<Str, Sys::WideString>)
      return v.AsWideString();
    else
      return v.AsString();
  }
  // Ordinal: code units for the UTF-16 kinds, unsigned bytes for ANSI.
  static bool Equal(const Str& a, const Str& b) { return a.View() == b.View(); }
  static bool Less(const Str& a, const Str& b) { return a.View() < b.View(); }
  static Sys::String Text(const Str& v) {
    if constexpr (std::is_same_v<Str, Sys::AnsiString>)
      return AnsiText(v);
    else if constexpr (std::is_same_v<Str, Sys::WideString>)
      return v.ToString();
    else
      return v;
  }
  static Str Add(const Str& a, const Str& b) { return Str(a + b); }
};

struct TBytesFamily : TTraitsBase<Sys::TBytes> {
  static constexpr bool Ordered = false;
  template <class S>
  static constexpr bool FromPlain = std::is_same_v<S, Sys::TBytes>;
  static Sys::TBytes Convert(const Sys::TBytes& v) { return v; }
  static bool AcceptsVariant(Sys::TVarType) noexcept { return false; }  // Null only
  static Sys::TBytes FromVariant(const Sys::Variant&) { return Sys::TBytes(); }
  static bool Equal(const Sys::TBytes& a, const Sys::TBytes& b);
  static Sys::String Text(const Sys::TBytes& v) { return BytesToHex(v); }
};

struct TGUIDFamily : TTraitsBase<Sys::TGUID> {
  static constexpr bool Ordered = false;
  template <class S>
  static constexpr bool FromPlain = std::is_same_v<S, Sys::TGUID>;
  static Sys::TGUID Convert(const Sys::TGUID& v) { return v; }
  static bool AcceptsVariant(Sys::TVarType) noexcept { return false; }  // Null only
  static Sys::TGUID FromVariant(const Sys::Variant&) { return Sys::TGUID::Empty(); }
  static bool Equal(const Sys::TGUID& a, const Sys::TGUID& b) { return a == b; }
  static Sys::String Text(const Sys::TGUID& v) { return Sys::GUIDToString(v); }
};

// ------------------------------------------------------- the 23 records

// Name: the record's type name in both messages (TBytes and TGUID use
// another one in the Variant message). Code: the data type code of the
// value type.
struct TBooleanTraits : TBooleanFamily {
  static constexpr const char16_t* Name = u"Boolean";
  static constexpr DataTypeCode Code = DataTypes::Boolean;
};
struct TByteTraits : TIntegerFamily<uint8_t> {
  static constexpr const char16_t* Name = u"Byte";
  static constexpr DataTypeCode Code = DataTypes::Byte;
};
struct TShortIntTraits : TIntegerFamily<int8_t> {
  static constexpr const char16_t* Name = u"ShortInt";
  static constexpr DataTypeCode Code = DataTypes::ShortInt;
  template <class R>
  static constexpr bool FromRecord = OneOf<R, TByteTraits>;
};
struct TWordTraits : TIntegerFamily<uint16_t> {
  static constexpr const char16_t* Name = u"Word";
  static constexpr DataTypeCode Code = DataTypes::Word;
  template <class R>
  static constexpr bool FromRecord = OneOf<R, TByteTraits>;
};
struct TSmallIntTraits : TIntegerFamily<int16_t> {
  static constexpr const char16_t* Name = u"SmallInt";
  static constexpr DataTypeCode Code = DataTypes::SmallInt;
  template <class R>
  static constexpr bool FromRecord = OneOf<R, TByteTraits, TShortIntTraits, TWordTraits>;
};
struct TLongWordTraits : TIntegerFamily<uint32_t> {
  static constexpr const char16_t* Name = u"LongWord";
  static constexpr DataTypeCode Code = DataTypes::LongWord;
  template <class R>
  static constexpr bool FromRecord = OneOf<R, TByteTraits, TWordTraits>;
};
struct TIntegerTraits : TIntegerFamily<int32_t> {
  static constexpr const char16_t* Name = u"Integer";
  static constexpr DataTypeCode Code = DataTypes::Integer;
  template <class R>
  static constexpr bool FromRecord = OneOf<R, TByteTraits, TShortIntTraits, TWordTraits, TSmallIntTraits, TLongWordTraits>;
};
struct TUInt64Traits : TIntegerFamily<uint64_t> {
  static constexpr const char16_t* Name = u"UInt64";
  static constexpr DataTypeCode Code = DataTypes::UInt64;
  template <class R>
  static constexpr bool FromRecord = OneOf<R, TByteTraits, TWordTraits, TLongWordTraits>;
};
struct TInt64Traits : TIntegerFamily<int64_t> {
  static constexpr const char16_t* Name = u"Int64";
  static constexpr DataTypeCode Code = DataTypes::Int64;
  template <class R>
  static constexpr bool FromRecord = OneOf<R, TByteTraits, TShortIntTraits, TWordTraits, TSmallIntTraits,
                                           TLongWordTraits, TIntegerTraits, TUInt64Traits>;
};

// The floating and Currency records take the eight integer records.
template <class R>
inline constexpr bool IsIntegerRecord = OneOf<R, TByteTraits, TShortIntTraits, TWordTraits, TSmallIntTraits,
                                              TLongWordTraits, TIntegerTraits, TUInt64Traits, TInt64Traits>;

struct TSingleTraits : TFloatFamily<float> {
  static constexpr const char16_t* Name = u"Single";
  static constexpr DataTypeCode Code = DataTypes::Single;
  template <class R>
  static constexpr bool FromRecord = IsIntegerRecord<R>;
};
struct TDoubleTraits : TFloatFamily<double> {
  static constexpr const char16_t* Name = u"Double";
  static constexpr DataTypeCode Code = DataTypes::Double;
  template <class R>
  static constexpr bool FromRecord = IsIntegerRecord<R>;
};
struct TExtendedTraits : TExtendedFamily {
  static constexpr const char16_t* Name = u"Extended";
  static constexpr DataTypeCode Code = DataTypes::Extended;
  template <class R>
  static constexpr bool FromRecord = IsIntegerRecord<R>;
};
struct TCurrencyTraits : TCurrencyFamily {
  static constexpr const char16_t* Name = u"Currency";
  static constexpr DataTypeCode Code = DataTypes::Currency;
  template <class R>
  static constexpr bool FromRecord = IsIntegerRecord<R>;
};
struct TBcdTraits : TBcdFamily {
  static constexpr const char16_t* Name = u"TBcd";
  static constexpr DataTypeCode Code = DataTypes::BCD;
};
struct TDateTraits : TDateFamily<Sys::TDate, &Sys::DateToStr> {
  static constexpr const char16_t* Name = u"TDate";
  static constexpr DataTypeCode Code = DataTypes::Date;
};
struct TTimeTraits : TDateFamily<Sys::TTime, &Sys::TimeToStr> {
  static constexpr const char16_t* Name = u"TTime";
  static constexpr DataTypeCode Code = DataTypes::Time;
};
struct TDateTimeTraits : TDateFamily<Sys::TDateTime, &Sys::DateTimeToStr> {
  static constexpr const char16_t* Name = u"TDateTime";
  static constexpr DataTypeCode Code = DataTypes::DateTime;
  template <class R>
  static constexpr bool FromRecord = OneOf<R, TDateTraits, TTimeTraits>;
};
struct TSQLTimeStampTraits : TSQLTimeStampFamily {
  static constexpr const char16_t* Name = u"TSQLTimeStamp";
  static constexpr DataTypeCode Code = DataTypes::TimeStamp;
  template <class R>
  static constexpr bool FromRecord = OneOf<R, TDateTimeTraits>;
};
struct TStringTraits : TStringFamily<Sys::String> {
  static constexpr const char16_t* Name = u"String";
  static constexpr DataTypeCode Code = DataTypes::String;
};
struct TAnsiStringTraits : TStringFamily<Sys::AnsiString> {
  static constexpr const char16_t* Name = u"AnsiString";
  static constexpr DataTypeCode Code = DataTypes::AnsiString;
};
struct TWideStringTraits : TStringFamily<Sys::WideString> {
  static constexpr const char16_t* Name = u"WideString";
  static constexpr DataTypeCode Code = DataTypes::WideString;
  template <class R>
  static constexpr bool FromRecord = OneOf<R, TAnsiStringTraits>;
};
struct TBytesTraits : TBytesFamily {
  static constexpr const char16_t* Name = u"TBytes";
  static constexpr const char16_t* VariantName = u"Bytes";
  static constexpr DataTypeCode Code = DataTypes::Bytes;
};
struct TGUIDTraits : TGUIDFamily {
  static constexpr const char16_t* Name = u"TGUID";
  static constexpr const char16_t* VariantName = u"GUID";
  static constexpr DataTypeCode Code = DataTypes::Guid;
};

// The name of the Variant message: VariantName where a record has one.
template <class Traits>
constexpr const char16_t* VariantNameOf() noexcept {
  if constexpr (requires { Traits::VariantName; })
    return Traits::VariantName;
  else
    return Traits::Name;
}

}  // namespace Detail::Nullable

// A value of Traits::ValueType with a null state. See the file comment for
// the rules every record shares.
template <class Traits>
class TNullable {
  using A = Detail::Nullable::TArithmetic;
  static constexpr bool IsInteger = Traits::Arithmetic == A::Integer;
  static constexpr bool IsFloat = Traits::Arithmetic == A::Float;
  static constexpr bool IsNumeric = IsInteger || IsFloat;
  static constexpr bool IsString = Traits::Arithmetic == A::String;

 public:
  using TraitsType = Traits;
  using ValueType = typename Traits::ValueType;
  // The record's type identity: "IntegerNullable", "TBcdNullable" and so on.
  using RttiSelf = TNullable;
  static Sys::String RttiName() { return Sys::String(Traits::Name) + u"Nullable"; }
  // The data type code of the value type.
  static constexpr DataTypeCode DataType = Traits::Code;

  // Null.
  TNullable() noexcept = default;
  // From a plain value the record takes: not null.
  template <class S>
    requires(Traits::template FromPlain<std::decay_t<S>>)
  TNullable(const S& v) : FHasValue(true) {
    Traits::Store(FValue, Traits::Convert(v));
  }
  // From a narrower record the record takes: the null flag is copied, the
  // value converted as a plain value would be.
  template <class OtherTraits>
    requires(Traits::template FromRecord<OtherTraits>)
  TNullable(const TNullable<OtherTraits>& other) {
    if (other.HasValue()) {
      Traits::Store(FValue, Traits::Convert(other.GetValue()));
      FHasValue = true;
    }
  }
  // From a Variant: Null gives a null record (value emptied), an accepted
  // type the converted value; anything else, Empty included, raises
  // "Value cannot be converted to %s from Variant". Only a Variant itself
  // converts this way (no detour through a Variant constructor).
  template <class V>
    requires std::is_same_v<V, Sys::Variant>
  TNullable(const V& v) {
    if (v.IsNull()) return;
    if (!Traits::AcceptsVariant(v.VType()))
      Detail::Nullable::RaiseVariantConversion(Detail::Nullable::VariantNameOf<Traits>(), v);
    Traits::Store(FValue, Traits::FromVariant(v));
    FHasValue = true;
  }

  bool HasValue() const noexcept { return FHasValue; }
  // The value; a null record raises "Cannot convert Null to %s value".
  ValueType GetValue() const {
    if (!FHasValue) Detail::Nullable::RaiseNullValue(Traits::Name);
    return Traits::Load(FValue);
  }
  ValueType Value() const { return GetValue(); }
  void SetValue(const ValueType& v) {
    Traits::Store(FValue, v);
    FHasValue = true;
  }
  // Empty for null, else the value's text.
  Sys::String ToString() const { return FHasValue ? Traits::Text(Traits::Load(FValue)) : Sys::String(); }

  // Byte offset of the has-value flag: the value's own width.
  static constexpr std::size_t HasValueOffset() noexcept { return offsetof(TNullable, FHasValue); }

  // ---- equality (all records) ----
  friend bool operator==(const TNullable& a, const TNullable& b) {
    if (a.FHasValue != b.FHasValue) return false;
    return !a.FHasValue || Traits::Equal(Traits::Load(a.FValue), Traits::Load(b.FValue));
  }
  friend bool operator!=(const TNullable& a, const TNullable& b) { return !(a == b); }

  // ---- ordering: False when either side is null ----
  friend bool operator<(const TNullable& a, const TNullable& b)
    requires Traits::Ordered
  {
    return a.FHasValue && b.FHasValue && Traits::Less(Traits::Load(a.FValue), Traits::Load(b.FValue));
  }
  friend bool operator>(const TNullable& a, const TNullable& b)
    requires Traits::Ordered
  {
    return a.FHasValue && b.FHasValue && Traits::Less(Traits::Load(b.FValue), Traits::Load(a.FValue));
  }
  friend bool operator<=(const TNullable& a, const TNullable& b)
    requires Traits::Ordered
  {
    return a.FHasValue && b.FHasValue && !Traits::Less(Traits::Load(b.FValue), Traits::Load(a.FValue));
  }
  friend bool operator>=(const TNullable& a, const TNullable& b)
    requires Traits::Ordered
  {
    return a.FHasValue && b.FHasValue && !Traits::Less(Traits::Load(a.FValue), Traits::Load(b.FValue));
  }

  // ---- arithmetic: operands read through GetValue, results plain ----
  friend ValueType operator-(const TNullable& a)
    requires IsNumeric
  {
    return Traits::Negate(a.GetValue());
  }
  friend ValueType operator+(const TNullable& a)
    requires IsNumeric
  {
    return a.GetValue();
  }
  friend ValueType operator+(const TNullable& a, const TNullable& b)
    requires(IsNumeric || IsString)
  {
    const ValueType x = a.GetValue();
    return Traits::Add(x, b.GetValue());
  }
  friend ValueType operator-(const TNullable& a, const TNullable& b)
    requires IsNumeric
  {
    const ValueType x = a.GetValue();
    return Traits::Subtract(x, b.GetValue());
  }
  friend ValueType operator*(const TNullable& a, const TNullable& b)
    requires IsNumeric
  {
    const ValueType x = a.GetValue();
    return Traits::Multiply(x, b.GetValue());
  }
  // Extended for the integer records, the value type for the others.
  friend auto operator/(const TNullable& a, const TNullable& b)
    requires IsNumeric
  {
    const ValueType x = a.GetValue();
    return Traits::Divide(x, b.GetValue());
  }
  // Integer division (the platform's div).
  friend ValueType IntDivide(const TNullable& a, const TNullable& b)
    requires IsInteger
  {
    const ValueType x = a.GetValue();
    return Traits::IntDivide(x, b.GetValue());
  }
  friend ValueType operator%(const TNullable& a, const TNullable& b)
    requires IsInteger
  {
    const ValueType x = a.GetValue();
    return Traits::Modulus(x, b.GetValue());
  }
  // Increment and decrement: a non-null record holding the value plus or
  // minus 1, wrapping.
  TNullable& operator++()
    requires IsInteger
  {
    SetValue(Traits::Add(GetValue(), ValueType(1)));
    return *this;
  }
  TNullable& operator--()
    requires IsInteger
  {
    SetValue(Traits::Subtract(GetValue(), ValueType(1)));
    return *this;
  }
  TNullable operator++(int)
    requires IsInteger
  {
    TNullable old = *this;
    ++*this;
    return old;
  }
  TNullable operator--(int)
    requires IsInteger
  {
    TNullable old = *this;
    --*this;
    return old;
  }

 private:
  friend struct Detail::Nullable::TRecordRtti;
  typename Traits::Storage FValue{};
  bool FHasValue = false;
};

// The 23 record names (BooleanNullable ... TGUIDNullable) are declared in
// Ferrin.NullableTypes.Fwd.h.

// The layout the value updaters rely on: the flag right after the value's
// own width, nothing in between.
static_assert(ExtendedNullable::HasValueOffset() == 10);
static_assert(TBcdNullable::HasValueOffset() == 34);
static_assert(TSQLTimeStampNullable::HasValueOffset() == 16);
static_assert(TGUIDNullable::HasValueOffset() == 16);
static_assert(BooleanNullable::HasValueOffset() == 1 && ByteNullable::HasValueOffset() == 1);
static_assert(SmallIntNullable::HasValueOffset() == 2 && IntegerNullable::HasValueOffset() == 4);
static_assert(Int64Nullable::HasValueOffset() == 8 && DoubleNullable::HasValueOffset() == 8);
static_assert(CurrencyNullable::HasValueOffset() == 8 && TDateTimeNullable::HasValueOffset() == 8);
static_assert(StringNullable::HasValueOffset() == sizeof(void*) && TBytesNullable::HasValueOffset() == sizeof(void*));

// ---------------------------------------------------------- type map

class TIntDictionary;

// The data type code of each record, keyed by the record's type identity
// (Sys::TypeInfo<R>()); the metadata model's type lookup reads it. Nil
// outside start-up and shut-down.
TIntDictionary* NullableDataTypes() noexcept;
// Builds the map once; returns at once when it exists.
void InitNullableDataTypeMap();
void FinalNullableDataTypeMap() noexcept;

// Unit start-up: registers every record with its fields FValue and
// FHasValue in the RTTI registry (once per registry), through which
// members of entity classes read and write them in place; then builds the
// map.
void InitNullableTypesUnit();

}  // namespace Ferrin
