// The field classes: each reads and writes its type's native form through
// the data set and converts between it and the typed accessors, with the
// platform's conversion errors.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Data.DB.Fields.h"
#include "Sys.CodePages.h"
#include "Sys.DateUtils.h"
#include "Sys.FmtBcd.h"
#include "Sys.Numbers.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Streams.h"

namespace Data {

namespace {

// B: a TValueBuffer or a field's TNativeValue.
template <class T, class B>
T ReadNative(const B& b) {
  // Buffers may be larger than the value, and the extra bytes are ignored. The value is copied out
  // because raw bytes carry no promise of alignment for T, so T must be a type that can be copied
  // byte for byte.
  SYS_ASSERT_MSG(b.size() >= sizeof(T), u"Field buffer smaller than the field's data");
  T v;
  std::memcpy(&v, b.Data(), sizeof(T));
  return v;
}

// Counterpart of ReadNative: builds a buffer of the given size with the value's bytes at its
// front, ready for SetData.
template <class T>
TValueBuffer NativeOf(const T& v, int size) {
  // The size comes from the caller, often from GetDataSize, so it is checked against T before
  // memcpy can write past the end.
  SYS_ASSERT_MSG(static_cast<std::size_t>(size) >= sizeof(T), u"Field buffer smaller than the field's data");
  TValueBuffer b(static_cast<std::size_t>(size));
  std::memcpy(b.Data(), &v, sizeof(T));
  return b;
}

// A zero-terminated ANSI text of at most Size bytes, converted straight
// from the bytes (no ANSI string in between).
Sys::String AnsiTextOf(const uint8_t* Data, std::size_t Size) {
  const char* p = reinterpret_cast<const char*>(Data);
  // When no zero byte is found, std::find returns the end and the text fills the whole buffer. For
  // the four bytes 'A', 'B', 0, 'x' the result is n = 2, so whatever follows the terminator is
  // ignored.
  const std::size_t n = static_cast<std::size_t>(std::find(p, p + Size, '\0') - p);
  return Sys::CodePageToString(Sys::AnsiCodePage(), p, n);
}

// Narrows with a check instead of wrapping: 2147483647 passes, 2147483648 raises the overflow
// error. The 32-bit getters of the integer, float and BCD fields use it.
int32_t CheckedInt32(int64_t v) {
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) Sys::RaiseIntOverflow();
  return static_cast<int32_t>(v);
}

// The value of an ANSI text of bytes: each byte one character of the ANSI
// code page.
Sys::String BytesAsAnsiText(const Sys::TBytes& b) {
  // The length comes from the array and not from a terminator, so a zero byte inside the data does
  // not end the text at this point.
  return Sys::AnsiToString(Sys::AnsiString(reinterpret_cast<const char*>(b.Data()), b.size(), Sys::AnsiCodePage()));
}
// The way back from BytesAsAnsiText. The result holds a.size() bytes, so the terminator behind
// c_str() is not stored.
Sys::TBytes AnsiTextAsBytes(const Sys::String& s) {
  const Sys::AnsiString a = Sys::StringToAnsi(s.View());
  return Sys::TBytes(reinterpret_cast<const uint8_t*>(a.c_str()), a.size());
}

}  // namespace

// ============================================================== string fields

TStringField::TStringField() {
  SetDataType(TFieldType::ftString);
  SetSize(20);
}

// Only the two types with the ANSI layout this class reads and writes are taken. Other types are
// ignored without an error, and the field keeps the type it had.
void TStringField::SetFieldType(TFieldType Value) {
  if (Value == TFieldType::ftString || Value == TFieldType::ftFixedChar) SetDataType(Value);
}

// A null field gives an empty string, the same as a stored empty text. A caller who must tell them
// apart uses IsNull or GetAsVariant.
Sys::String TStringField::GetAsString() const {
  TNativeValue b;
  if (!GetNative(b)) return Sys::String();
  return AnsiTextOf(b.Data(), b.size());
}

void TStringField::SetAsString(const Sys::String& Value) {
  Sys::AnsiString a = Sys::StringToAnsi(Value.View());
  TValueBuffer b = WriteBuffer();
  // Size counts bytes of the converted ANSI text, not characters of the original. With Size 20, a
  // text of 25 bytes is cut to its first 20 without an error, and one of 5 bytes is copied as it
  // is. The terminator is not part of the copy.
  const std::size_t n = std::min<std::size_t>(a.size(), static_cast<std::size_t>(Size()));
  std::memcpy(b.Data(), a.c_str(), n);
  SetData(b);
}

void TStringField::SetAsWideString(const Sys::WideString& Value) { SetAsString(Value.ToString()); }

// Looks at the first character only: "Yes" and "true" are True, while "1", "No", an empty text and
// a null field are False. No text raises an error here.
bool TStringField::GetAsBoolean() const {
  const Sys::String s = GetAsString();
  return s.Length() > 0 && (s[0] == u'T' || s[0] == u't' || s[0] == u'Y' || s[0] == u'y');
}
// The numeric and date getters parse the text. A null field hands an empty text to the parser, so
// there is no built-in zero for null as in the numeric field classes.
int32_t TStringField::GetAsInteger() const { return Sys::StrToInt(GetAsString()); }
int64_t TStringField::GetAsLargeInt() const { return Sys::StrToInt64(GetAsString()); }
double TStringField::GetAsFloat() const { return Sys::ExtendedToDouble(Sys::StrToFloat(GetAsString())); }
Sys::Currency TStringField::GetAsCurrency() const { return Sys::StrToCurr(GetAsString()); }
Sys::TDateTime TStringField::GetAsDateTime() const { return Sys::StrToDateTime(GetAsString()); }

Sys::Variant TStringField::GetAsVariant() const {
  // Tested before the text is read, because GetAsString would turn null into an empty string and
  // the difference would be lost.
  if (IsNull()) return Sys::Null();
  return Sys::Variant(GetAsString());
}

// Stores one letter, which GetAsBoolean recognises by its first-character test, so the value
// survives a round trip.
void TStringField::SetAsBoolean(bool Value) { SetAsString(Value ? u"T" : u"F"); }
// The typed setters format the value and go through SetAsString, so the limit of Size bytes
// applies to numbers and dates as well.
void TStringField::SetAsInteger(int32_t Value) { SetAsString(Sys::IntToStr(Value)); }
void TStringField::SetAsLargeInt(int64_t Value) { SetAsString(Sys::IntToStr(Value)); }
void TStringField::SetAsFloat(double Value) { SetAsString(Sys::FloatToStr(Value)); }
void TStringField::SetAsCurrency(Sys::Currency Value) { SetAsString(Sys::CurrToStr(Value)); }
void TStringField::SetAsDateTime(Sys::TDateTime Value) { SetAsString(Sys::DateTimeToStr(Value)); }
void TStringField::SetVarValue(const Sys::Variant& Value) { SetAsString(Value.AsString()); }

TWideStringField::TWideStringField() { SetDataType(TFieldType::ftWideString); }

// Accepts only the two types stored as UTF-16 text and ignores the others, since the getters and
// setters here count in two-byte characters.
void TWideStringField::SetFieldType(TFieldType Value) {
  if (Value == TFieldType::ftWideString || Value == TFieldType::ftFixedWideChar) SetDataType(Value);
}

Sys::String TWideStringField::GetAsString() const {
  // The cell's text as the native buffer would carry it: at most Size
  // characters (unless the data set is forward-only: it reads its cells
  // whole), ending at the first NUL. Most texts need neither cut and are
  // shared, not copied.
  const std::size_t limit = static_cast<std::size_t>(DataSize()) / 2;
  // The limit includes the terminator: a DataSize of 42 gives a limit of 21 and room for 20
  // characters. Testing for limit > 0 keeps the unsigned limit - 1 below from wrapping round to a
  // huge number.
  if (const Sys::Variant* cell = DirectCell(); cell && limit > 0) {
    if (cell->IsNull() || cell->IsEmpty()) return Sys::String();
    Sys::String s = Sys::VarToStr(*cell);
    std::u16string_view text = s.View();
    if (text.size() > limit - 1 && !DataSet()->IsUniDirectional()) text = text.substr(0, limit - 1);
    // Without a NUL, find returns npos and substr keeps the whole text, so no separate case is
    // needed.
    text = text.substr(0, text.find(u'\0'));
    // Equal sizes mean that neither cut removed anything, so the string itself can be returned.
    // Otherwise the shortened view is copied into a new one while s is still alive.
    return text.size() == s.size() ? s : Sys::String(text);
  }
  // Reached when the data set offers no direct cell, or when the limit is zero. The text is then
  // taken from a copy of the native bytes.
  TNativeValue b;
  if (!GetNative(b)) return Sys::String();
  const std::size_t cap = b.size() / 2;
  // Copying into a u16string first gives properly aligned characters to search, which the byte
  // buffer does not promise.
  std::u16string text(cap, u'\0');
  std::memcpy(text.data(), b.Data(), cap * 2);
  const std::size_t n = text.find(u'\0');
  // A buffer with no NUL is used in full. With cap = 21 and the first NUL at index 5, the result
  // has 5 characters.
  return Sys::String(std::u16string_view(text).substr(0, n == std::u16string::npos ? cap : n));
}

void TWideStringField::SetAsString(const Sys::String& Value) {
  TValueBuffer b = NewBuffer();
  // Size counts UTF-16 units here, so the copy below is n * 2 bytes. A longer text is cut without
  // an error: with Size 20, 25 characters become 20 characters, or 40 bytes.
  const std::size_t n = std::min<std::size_t>(Value.size(), static_cast<std::size_t>(Size()));
  std::memcpy(b.Data(), Value.c_str(), n * 2);
  SetData(b);
}
void TWideStringField::SetAsWideString(const Sys::WideString& Value) { SetAsString(Value.ToString()); }

Sys::Variant TWideStringField::GetAsVariant() const {
  // Null must be reported before GetAsString is called, as that would give an empty string for it.
  if (IsNull()) return Sys::Null();
  return Sys::Variant(Sys::WideString(GetAsString()));
}

// The base constructor has already set a size of 20 through TStringField's own SetSize, since this
// class's version is not in force while the base is being built. The size is then fixed at 38
// here.
TGuidField::TGuidField() {
  SetDataType(TFieldType::ftGuid);
  SetSize(38);
}
void TGuidField::SetFieldType(TFieldType Value) {
  if (Value == TFieldType::ftGuid) SetDataType(Value);
}
// The size cannot really be changed: 0 and 38 are accepted and both result in 38, while other
// values raise the field size error.
void TGuidField::SetSize(int Value) {
  if (Value != 0 && Value != 38) DatabaseError(Msg::SInvalidFieldSize);
  TStringField::SetSize(38);
}

// ============================================================== numeric fields

void TNumericField::RangeError(Sys::Extended Value, Sys::Extended Min, Sys::Extended Max) const {
  // Shared by the integer and float setters, with the bounds that were applied passed along for
  // the message. Callers go on to store the value after this call, so it must not return.
  DatabaseErrorFmt(Msg::SFieldRangeError, Sys::String(), Value, DisplayName(), Min, Max);
}

TIntegerField::TIntegerField() : TIntegerField(TFieldType::ftInteger, INT32_MIN, INT32_MAX) {}

// Two ranges are kept apart. FTypeMin and FTypeMax are what the storage type can hold, while
// FMinValue and FMaxValue are a further range that counts as unset when both are 0.
TIntegerField::TIntegerField(TFieldType Type, int64_t Min, int64_t Max)
    : FMinValue(0), FMaxValue(0), FTypeMin(Min), FTypeMax(Max) {
  SetDataType(Type);
}

// The integer classes differ only in type tag and type bounds. Reading, writing and conversion are
// shared in TIntegerField and choose the width by DataType.
TSmallintField::TSmallintField() : TIntegerField(TFieldType::ftSmallint, INT16_MIN, INT16_MAX) {}
TShortintField::TShortintField() : TIntegerField(TFieldType::ftShortint, INT8_MIN, INT8_MAX) {}
TByteField::TByteField() : TIntegerField(TFieldType::ftByte, 0, UINT8_MAX) {}
TWordField::TWordField() : TIntegerField(TFieldType::ftWord, 0, UINT16_MAX) {}
// Values and bounds are handled as signed 64-bit numbers, so the full unsigned 32-bit range fits
// without a special case.
TLongWordField::TLongWordField() : TIntegerField(TFieldType::ftLongWord, 0, UINT32_MAX) {}
TAutoIncField::TAutoIncField() : TIntegerField(TFieldType::ftAutoInc, INT32_MIN, INT32_MAX) {}
TLargeintField::TLargeintField() : TIntegerField(TFieldType::ftLargeint, INT64_MIN, INT64_MAX) {}

// These widths must agree with the types used in GetValue and SetValue64. The default of 4 covers
// ftInteger, ftAutoInc and ftLongWord.
int TIntegerField::GetDataSize() const {
  switch (DataType()) {
    case TFieldType::ftShortint:
    case TFieldType::ftByte:
      return 1;
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
      return 2;
    case TFieldType::ftLargeint:
      return 8;
    default:
      return 4;
  }
}

// The one read path behind the integer getters. It returns false for null and leaves Value
// untouched, so callers may use their variable only after a true result.
bool TIntegerField::GetValue(int64_t& Value) const {
  // When the data set can show the cell itself, the value is taken from the Variant without
  // filling a native buffer. A type not listed in the switch falls through to the buffer path
  // below.
  if (const Sys::Variant* cell = DirectCell()) {
    if (cell->IsNull() || cell->IsEmpty()) return false;
    switch (DataType()) {
      case TFieldType::ftShortint: Value = cell->AsShortInt(); return true;
      case TFieldType::ftByte: Value = cell->AsByte(); return true;
      case TFieldType::ftSmallint: Value = cell->AsSmallInt(); return true;
      case TFieldType::ftWord: Value = cell->AsWord(); return true;
      case TFieldType::ftLongWord: Value = cell->AsLongWord(); return true;
      case TFieldType::ftLargeint: Value = cell->AsInt64(); return true;
      case TFieldType::ftInteger: case TFieldType::ftAutoInc: Value = cell->AsInteger(); return true;
      default: break;
    }
  }
  TNativeValue b;
  if (!GetNative(b)) return false;
  // The type read decides the sign extension: the single byte 0xFF becomes -1 for ftShortint and
  // 255 for ftByte.
  switch (DataType()) {
    case TFieldType::ftShortint: Value = ReadNative<int8_t>(b); break;
    case TFieldType::ftByte: Value = ReadNative<uint8_t>(b); break;
    case TFieldType::ftSmallint: Value = ReadNative<int16_t>(b); break;
    case TFieldType::ftWord: Value = ReadNative<uint16_t>(b); break;
    case TFieldType::ftLongWord: Value = ReadNative<uint32_t>(b); break;
    case TFieldType::ftLargeint: Value = ReadNative<int64_t>(b); break;
    default: Value = ReadNative<int32_t>(b); break;
  }
  return true;
}

// The one write path behind the integer setters: check the range, narrow to the storage type, then
// hand the buffer to the data set. A value out of range raises before any buffer is requested.
void TIntegerField::SetValue64(int64_t Value) {
  int64_t lo = FTypeMin, hi = FTypeMax;
  // The field's own range can only narrow the type's range. For a byte field with a range of 0 to
  // 1000, hi is min(255, 1000) = 255. Setting one bound brings the other into force: a maximum of
  // 100 with the minimum left at 0 allows 0 to 100.
  if (FMinValue != 0 || FMaxValue != 0) {
    lo = std::max(lo, FMinValue);
    hi = std::min(hi, FMaxValue);
  }
  if (Value < lo || Value > hi) RangeError(Value, lo, hi);
  TValueBuffer b = WriteBuffer();
  // Each call passes the exact storage type, so sizeof(v) is the number of bytes written at the
  // front of the buffer.
  const auto put = [&b](const auto& v) {
    SYS_ASSERT_MSG(b.size() >= sizeof(v), u"Field buffer smaller than the field's data");
    std::memcpy(b.Data(), &v, sizeof(v));
  };
  // The casts lose nothing, because the range check above has already limited Value to what the
  // type holds.
  switch (DataType()) {
    case TFieldType::ftShortint: put(static_cast<int8_t>(Value)); break;
    case TFieldType::ftByte: put(static_cast<uint8_t>(Value)); break;
    case TFieldType::ftSmallint: put(static_cast<int16_t>(Value)); break;
    case TFieldType::ftWord: put(static_cast<uint16_t>(Value)); break;
    case TFieldType::ftLongWord: put(static_cast<uint32_t>(Value)); break;
    case TFieldType::ftLargeint: put(Value); break;
    default: put(static_cast<int32_t>(Value)); break;
  }
  SetData(b);
}

Sys::String TIntegerField::GetAsString() const {
  int64_t v;
  return GetValue(v) ? Sys::IntToStr(v) : Sys::String();
}
// Display text and edit text are the same here, both the plain number.
Sys::String TIntegerField::GetText(bool DisplayText) const {
  (void)DisplayText;
  return GetAsString();
}
// Null reads as 0. A larger type can exceed 32 bits, for instance 3000000000 in an ftLongWord
// field, and then raises instead of turning negative.
int32_t TIntegerField::GetAsInteger() const {
  int64_t v;
  return GetValue(v) ? CheckedInt32(v) : 0;
}
int64_t TIntegerField::GetAsLargeInt() const {
  int64_t v;
  return GetValue(v) ? v : 0;
}
uint32_t TIntegerField::GetAsLongWord() const {
  int64_t v;
  if (!GetValue(v)) return 0;
  // A negative value raises too, so -1 is not returned as 4294967295.
  if (v < 0 || v > static_cast<int64_t>(UINT32_MAX)) Sys::RaiseIntOverflow();
  return static_cast<uint32_t>(v);
}
double TIntegerField::GetAsFloat() const { return static_cast<double>(GetAsLargeInt()); }
Sys::Extended TIntegerField::GetAsExtended() const { return static_cast<Sys::Extended>(GetAsLargeInt()); }
Sys::Currency TIntegerField::GetAsCurrency() const { return Sys::Currency::FromInt64(GetAsLargeInt()); }

Sys::Variant TIntegerField::GetAsVariant() const {
  int64_t v;
  if (!GetValue(v)) return Sys::Null();
  // The cast selects the Variant constructor, so that the Variant carries the field's own integer
  // type and not always a 64-bit one.
  switch (DataType()) {
    case TFieldType::ftShortint: return Sys::Variant(static_cast<int8_t>(v));
    case TFieldType::ftByte: return Sys::Variant(static_cast<uint8_t>(v));
    case TFieldType::ftSmallint: return Sys::Variant(static_cast<int16_t>(v));
    case TFieldType::ftWord: return Sys::Variant(static_cast<uint16_t>(v));
    case TFieldType::ftLongWord: return Sys::Variant(static_cast<uint32_t>(v));
    case TFieldType::ftLargeint: return Sys::Variant(v);
    default: return Sys::Variant(static_cast<int32_t>(v));
  }
}

// An empty text sets the field to null instead of failing. Other text is parsed as 64-bit first,
// so "300" in a byte field gets the range error and "abc" the invalid integer error.
void TIntegerField::SetAsString(const Sys::String& Value) {
  if (Value.IsEmpty()) {
    Clear();
    return;
  }
  int64_t v;
  // The error call must not return, since v has no value when parsing fails.
  if (!Sys::TryStrToInt64(Value, v)) DatabaseErrorFmt(Msg::SInvalidIntegerValue, Sys::String(), Value, DisplayName());
  SetValue64(v);
}
void TIntegerField::SetAsInteger(int32_t Value) { SetValue64(Value); }
void TIntegerField::SetAsLargeInt(int64_t Value) { SetValue64(Value); }
void TIntegerField::SetAsLongWord(uint32_t Value) { SetValue64(Value); }
void TIntegerField::SetAsFloat(double Value) {
  int64_t v;
  // Rounds to a whole number first. A value such as 1e30 has no 64-bit result, so the error is
  // raised here with the type's bounds. Values that do fit go through the narrower check in
  // SetValue64.
  if (!Sys::TryRoundToInt64(Value, v)) {
    int64_t lo = FTypeMin, hi = FTypeMax;
    RangeError(Value, lo, hi);
  }
  SetValue64(v);
}
void TIntegerField::SetAsCurrency(Sys::Currency Value) { SetValue64(Value.Round()); }
void TIntegerField::SetVarValue(const Sys::Variant& Value) { SetValue64(Value.AsInt64()); }

// ---------------------------------------------------------------- floats

TFloatField::TFloatField() { SetDataType(TFieldType::ftFloat); }
TCurrencyField::TCurrencyField() {
  SetDataType(TFieldType::ftCurrency);
  // This flag makes GetText use the currency format when the text is for display.
  SetCurrency(true);
}
TSingleField::TSingleField() {
  SetDataType(TFieldType::ftSingle);
  SetPrecision(7);
}
TExtendedField::TExtendedField() {
  SetDataType(TFieldType::ftExtended);
  SetPrecision(18);
}

int TFloatField::GetDataSize() const {
  switch (DataType()) {
    case TFieldType::ftSingle: return 4;
    // The stored extended form takes 10 bytes, whatever size Sys::Extended has in memory. That is
    // why it is read and written through conversion calls and not with ReadNative.
    case TFieldType::ftExtended: return 10;
    default: return 8;
  }
}

// The float counterpart of the integer GetValue: each storage type is widened to Extended, so the
// getters share one path. False means null, and Value is then not set.
bool TFloatField::GetValue(Sys::Extended& Value) const {
  if (const Sys::Variant* cell = DirectCell()) {
    if (cell->IsNull() || cell->IsEmpty()) return false;
    switch (DataType()) {
      case TFieldType::ftFloat: case TFieldType::ftCurrency: Value = cell->AsDouble(); return true;
      case TFieldType::ftSingle: Value = cell->AsSingle(); return true;
      case TFieldType::ftExtended: Value = cell->AsExtended(); return true;
      default: break;
    }
  }
  TNativeValue b;
  if (!GetNative(b)) return false;
  switch (DataType()) {
    case TFieldType::ftSingle: Value = ReadNative<float>(b); break;
    case TFieldType::ftExtended: Value = Sys::ExtendedFromBytes(b.Data()); break;
    default: Value = ReadNative<double>(b); break;
  }
  return true;
}

// All float setters end here. The range applies only when at least one bound differs from 0, and
// it is tested on the Extended value before that is narrowed to the storage type.
void TFloatField::SetValueExt(Sys::Extended Value) {
  if ((FMinValue != 0 || FMaxValue != 0) && (Value < FMinValue || Value > FMaxValue))
    RangeError(Value, FMinValue, FMaxValue);
  TValueBuffer b = WriteBuffer();
  switch (DataType()) {
    case TFieldType::ftSingle: {
      const float f = Sys::ExtendedToSingle(Value);
      std::memcpy(b.Data(), &f, sizeof f);
      break;
    }
    case TFieldType::ftExtended: Sys::ExtendedToBytes(Value, b.Data()); break;
    default: {
      const double d = Sys::ExtendedToDouble(Value);
      std::memcpy(b.Data(), &d, sizeof d);
      break;
    }
  }
  SetData(b);
}

// Uses the general format with FPrecision digits and no currency sign, even for currency fields.
Sys::String TFloatField::GetAsString() const {
  Sys::Extended v;
  return GetValue(v) ? Sys::FloatToStrF(v, Sys::TFloatFormat::ffGeneral, FPrecision, 0) : Sys::String();
}
Sys::String TFloatField::GetText(bool DisplayText) const {
  Sys::Extended v;
  if (!GetValue(v)) return Sys::String();
  // Only display text gets the currency format. Text for editing keeps the general format, without
  // a sign that SetAsString would have to parse.
  if (DisplayText && FCurrency)
    return Sys::FloatToStrF(v, Sys::TFloatFormat::ffCurrency, FPrecision, Sys::FormatSettings().CurrencyDecimals);
  return Sys::FloatToStrF(v, Sys::TFloatFormat::ffGeneral, FPrecision, 0);
}
// Rounding comes first and the 32-bit check second, so 2147483647.6 becomes 2147483648 and raises.
int32_t TFloatField::GetAsInteger() const { return CheckedInt32(GetAsLargeInt()); }
int64_t TFloatField::GetAsLargeInt() const {
  Sys::Extended v;
  return GetValue(v) ? Sys::RoundToInt64(v) : 0;
}
double TFloatField::GetAsFloat() const {
  Sys::Extended v;
  return GetValue(v) ? Sys::ExtendedToDouble(v) : 0.0;
}
float TFloatField::GetAsSingle() const {
  Sys::Extended v;
  return GetValue(v) ? Sys::ExtendedToSingle(v) : 0.0f;
}
Sys::Extended TFloatField::GetAsExtended() const {
  Sys::Extended v;
  return GetValue(v) ? v : 0;
}
Sys::Currency TFloatField::GetAsCurrency() const {
  Sys::Extended v;
  return GetValue(v) ? Sys::Currency::FromExtended(v) : Sys::Currency();
}
Sys::Variant TFloatField::GetAsVariant() const {
  Sys::Extended v;
  if (!GetValue(v)) return Sys::Null();
  switch (DataType()) {
    case TFieldType::ftSingle: return Sys::Variant(static_cast<float>(v));
    // A currency field is stored as a double but handed out as a Currency Variant, so its value is
    // limited to that type's four decimals. GetAsFloat returns the stored double.
    case TFieldType::ftCurrency: return Sys::Variant(Sys::Currency::FromExtended(v));
    default: return Sys::Variant(v);
  }
}

// As with integers, an empty text means null. Parsed text still passes the range check in
// SetValueExt.
void TFloatField::SetAsString(const Sys::String& Value) {
  if (Value.IsEmpty()) {
    Clear();
    return;
  }
  long double v;
  if (!Sys::TryStrToFloat(Value, v)) DatabaseErrorFmt(Msg::SInvalidFloatValue, Sys::String(), Value, DisplayName());
  SetValueExt(v);
}
void TFloatField::SetAsInteger(int32_t Value) { SetValueExt(Value); }
void TFloatField::SetAsLargeInt(int64_t Value) { SetValueExt(static_cast<Sys::Extended>(Value)); }
void TFloatField::SetAsFloat(double Value) { SetValueExt(Value); }
void TFloatField::SetAsSingle(float Value) { SetValueExt(Value); }
void TFloatField::SetAsExtended(Sys::Extended Value) { SetValueExt(Value); }
void TFloatField::SetAsCurrency(Sys::Currency Value) { SetValueExt(Value.ToExtended()); }
void TFloatField::SetVarValue(const Sys::Variant& Value) { SetValueExt(Value.AsExtended()); }

// ================================================================= Boolean

TBooleanField::TBooleanField() {
  SetDataType(TFieldType::ftBoolean);
  // An empty setting selects the standard texts, so FTextTrue and FTextFalse are filled from the
  // start.
  SetDisplayValues(Sys::String());
}

// Splits the setting into the two texts used for reading and writing strings. Pos and Copy count
// from 1: for "Yes;No" sep is 4, so Copy(1, 3) gives "Yes" and Copy from 5 gives "No". Without a
// separator the whole text stands for True and False has an empty text.
void TBooleanField::SetDisplayValues(const Sys::String& Value) {
  FDisplayValues = Value;
  const int sep = Sys::Pos(u';', Value);
  if (Value.IsEmpty()) {
    FTextTrue = u"True";
    FTextFalse = u"False";
  } else if (sep > 0) {
    FTextTrue = Sys::Copy(Value, 1, sep - 1);
    FTextFalse = Sys::Copy(Value, sep + 1, Value.Length());
  } else {
    FTextTrue = Value;
    FTextFalse = Sys::String();
  }
}

bool TBooleanField::GetAsBoolean() const {
  TNativeValue b;
  // Any non-zero value counts as True, not just the -1 that SetAsBoolean writes. Null reads as
  // False.
  return GetNative(b) && ReadNative<int16_t>(b) != 0;
}
Sys::String TBooleanField::GetAsString() const {
  TNativeValue b;
  if (!GetNative(b)) return Sys::String();
  return ReadNative<int16_t>(b) != 0 ? FTextTrue : FTextFalse;
}
Sys::Variant TBooleanField::GetAsVariant() const {
  TNativeValue b;
  if (!GetNative(b)) return Sys::Null();
  return Sys::Variant(ReadNative<int16_t>(b) != 0);
}
void TBooleanField::SetAsBoolean(bool Value) {
  // The platform's WordBool: all bits set for True.
  TValueBuffer b = NativeOf(static_cast<int16_t>(Value ? -1 : 0), 2);
  SetData(b);
}
void TBooleanField::SetAsString(const Sys::String& Value) {
  const int n = Value.Length();
  if (n == 0) {
    Clear();
    return;
  }
  // Any leading part of a text is accepted, regardless of case: "f" or "Fal" matches "False". The
  // False text is tried first, so it wins when the input begins both texts. Input longer than a
  // text cannot match it, because Copy returns no more than the text has.
  if (Sys::SameText(Value, Sys::Copy(FTextFalse, 1, n)))
    SetAsBoolean(false);
  else if (Sys::SameText(Value, Sys::Copy(FTextTrue, 1, n)))
    SetAsBoolean(true);
  else
    DatabaseErrorFmt(Msg::SInvalidBoolValue, Sys::String(), Value, DisplayName());
}
void TBooleanField::SetVarValue(const Sys::Variant& Value) { SetAsBoolean(Value.AsBoolean()); }

// ============================================================ dates and times

TDateTimeField::TDateTimeField() { SetDataType(TFieldType::ftDateTime); }
TDateField::TDateField() { SetDataType(TFieldType::ftDate); }
TTimeField::TTimeField() { SetDataType(TFieldType::ftTime); }

// This is the size of the native form in the record. The accessors below do not use it: they
// exchange an 8-byte double and pass false to GetData and SetData, which leaves the conversion to
// the data set.
int TDateTimeField::GetDataSize() const { return DataType() == TFieldType::ftDateTime ? 8 : 4; }

Sys::TDateTime TDateTimeField::GetAsDateTime() const {
  TValueBuffer b(sizeof(double));
  // Null reads as the zero date, so a caller who must tell null from that date needs IsNull.
  if (!GetData(b, false)) return Sys::TDateTime(0.0);
  return Sys::TDateTime(ReadNative<double>(b));
}
double TDateTimeField::GetAsFloat() const { return GetAsDateTime().Value(); }

Sys::String TDateTimeField::GetAsString() const { return GetText(false); }

Sys::String TDateTimeField::GetText(bool DisplayText) const {
  TValueBuffer b(sizeof(double));
  // Reads the value directly instead of calling GetAsDateTime, so that null gives an empty text
  // and not a formatted zero date.
  if (!GetData(b, false)) return Sys::String();
  const Sys::TDateTime v(ReadNative<double>(b));
  // The display format is left out for edit text, which also serves as GetAsString. There the type
  // alone decides between date, time or both.
  if (DisplayText && !FDisplayFormat.IsEmpty()) return Sys::FormatDateTime(FDisplayFormat, v);
  switch (DataType()) {
    case TFieldType::ftDate: return Sys::DateToStr(v);
    case TFieldType::ftTime: return Sys::TimeToStr(v);
    default: return Sys::DateTimeToStr(v);
  }
}

void TDateTimeField::GetAsSQLTimeStampTo(Sys::TSQLTimeStamp& Result) const {
  // Without this test, null would be converted as the zero date and come out as a real time stamp
  // instead of an empty one.
  if (IsNull()) {
    Result = Sys::TSQLTimeStamp{};
    return;
  }
  Result = Sys::DateTimeToSQLTimeStamp(GetAsDateTime());
}

Sys::Variant TDateTimeField::GetAsVariant() const {
  if (IsNull()) return Sys::Null();
  return Sys::Variant(GetAsDateTime());
}

void TDateTimeField::SetAsDateTime(Sys::TDateTime Value) {
  const double d = Value.Value();
  // The buffer is 8 bytes even for ftDate and ftTime, whose native size is 4, because false asks
  // the data set to convert from the double.
  TValueBuffer b = NativeOf(d, 8);
  SetData(b, false);
}
void TDateTimeField::SetAsFloat(double Value) { SetAsDateTime(Sys::TDateTime(Value)); }
void TDateTimeField::SetAsString(const Sys::String& Value) {
  if (Value.IsEmpty()) {
    Clear();
    return;
  }
  // The parser follows the type, so a date field expects a date alone and a time field a time
  // alone.
  switch (DataType()) {
    case TFieldType::ftDate: SetAsDateTime(Sys::StrToDate(Value)); break;
    case TFieldType::ftTime: SetAsDateTime(Sys::StrToTime(Value)); break;
    default: SetAsDateTime(Sys::StrToDateTime(Value)); break;
  }
}
void TDateTimeField::SetAsSQLTimeStamp(const Sys::TSQLTimeStamp& Value) {
  SetAsDateTime(Sys::SQLTimeStampToDateTime(Value));
}
void TDateTimeField::SetVarValue(const Sys::Variant& Value) { SetAsDateTime(Value.AsDateTime()); }

// -------------------------------------------------------------- time stamps

TSQLTimeStampField::TSQLTimeStampField() { SetDataType(TFieldType::ftTimeStamp); }
int TSQLTimeStampField::GetDataSize() const { return sizeof(Sys::TSQLTimeStamp); }

void TSQLTimeStampField::GetAsSQLTimeStampTo(Sys::TSQLTimeStamp& Result) const {
  TNativeValue b;
  // Null gives a time stamp with all parts zero, not an error.
  Result = GetNative(b) ? ReadNative<Sys::TSQLTimeStamp>(b) : Sys::TSQLTimeStamp{};
}
Sys::TDateTime TSQLTimeStampField::GetAsDateTime() const {
  TNativeValue b;
  if (!GetNative(b)) return Sys::TDateTime(0.0);
  return Sys::SQLTimeStampToDateTime(ReadNative<Sys::TSQLTimeStamp>(b));
}
Sys::String TSQLTimeStampField::GetAsString() const {
  TNativeValue b;
  if (!GetNative(b)) return Sys::String();
  return Sys::SQLTimeStampToStr(Sys::String(), ReadNative<Sys::TSQLTimeStamp>(b));
}
Sys::Variant TSQLTimeStampField::GetAsVariant() const {
  TNativeValue b;
  if (!GetNative(b)) return Sys::Null();
  return Sys::VarSQLTimeStampCreate(ReadNative<Sys::TSQLTimeStamp>(b));
}
void TSQLTimeStampField::SetAsSQLTimeStamp(const Sys::TSQLTimeStamp& Value) {
  // The check comes before the buffer is built, so a time stamp it rejects never reaches the data
  // set. The date and string setters pass through here as well.
  Sys::CheckSqlTimeStamp(Value);
  TValueBuffer b = NativeOf(Value, GetDataSize());
  SetData(b);
}
void TSQLTimeStampField::SetAsDateTime(Sys::TDateTime Value) {
  SetAsSQLTimeStamp(Sys::DateTimeToSQLTimeStamp(Value));
}
void TSQLTimeStampField::SetAsString(const Sys::String& Value) {
  if (Value.IsEmpty()) {
    Clear();
    return;
  }
  SetAsSQLTimeStamp(Sys::StrToSQLTimeStamp(Value));
}
void TSQLTimeStampField::SetVarValue(const Sys::Variant& Value) { SetAsSQLTimeStamp(Sys::VarToSQLTimeStamp(Value)); }

TSQLTimeStampOffsetField::TSQLTimeStampOffsetField() { SetDataType(TFieldType::ftTimeStampOffset); }
void TSQLTimeStampOffsetField::SetFieldType(TFieldType Value) {
  // Two type tags share this layout. Other types are ignored and leave the field as it was.
  if (Value == TFieldType::ftTimeStampOffset || Value == ftStoreTimeStampOffset) SetDataType(Value);
}
int TSQLTimeStampOffsetField::GetDataSize() const { return sizeof(Sys::TSQLTimeStampOffset); }

void TSQLTimeStampOffsetField::GetAsSQLTimeStampOffsetTo(Sys::TSQLTimeStampOffset& Result) const {
  TNativeValue b;
  Result = GetNative(b) ? ReadNative<Sys::TSQLTimeStampOffset>(b) : Sys::TSQLTimeStampOffset{};
}
void TSQLTimeStampOffsetField::GetAsSQLTimeStampTo(Sys::TSQLTimeStamp& Result) const {
  // Converts through the offset form, so both getters start from the same stored value.
  Result = Sys::SQLTimeStampOffsetToSQLTimeStamp(AsSQLTimeStampOffset());
}
Sys::TDateTime TSQLTimeStampOffsetField::GetAsDateTime() const {
  // Null is caught here, because the conversion would otherwise run on an all-zero time stamp.
  if (IsNull()) return Sys::TDateTime(0.0);
  return Sys::SQLTimeStampToDateTime(AsSQLTimeStamp());
}
Sys::String TSQLTimeStampOffsetField::GetAsString() const {
  if (IsNull()) return Sys::String();
  // The text is produced by the Variant made from the time stamp, so the field and its Variant
  // show the same text.
  return GetAsVariant().AsString();
}
Sys::Variant TSQLTimeStampOffsetField::GetAsVariant() const {
  TNativeValue b;
  if (!GetNative(b)) return Sys::Null();
  return Sys::VarSQLTimeStampOffsetCreate(ReadNative<Sys::TSQLTimeStampOffset>(b));
}
void TSQLTimeStampOffsetField::SetAsSQLTimeStampOffset(const Sys::TSQLTimeStampOffset& Value) {
  TValueBuffer b = NativeOf(Value, GetDataSize());
  SetData(b);
}
void TSQLTimeStampOffsetField::SetAsSQLTimeStamp(const Sys::TSQLTimeStamp& Value) {
  SetAsSQLTimeStampOffset(Sys::SQLTimeStampToSQLTimeStampOffset(Value));
}
void TSQLTimeStampOffsetField::SetAsDateTime(Sys::TDateTime Value) {
  // The setters form a chain: date to time stamp, time stamp to offset time stamp, and only the
  // last step writes to the data set.
  SetAsSQLTimeStamp(Sys::DateTimeToSQLTimeStamp(Value));
}
void TSQLTimeStampOffsetField::SetVarValue(const Sys::Variant& Value) {
  SetAsSQLTimeStampOffset(Sys::VarToSQLTimeStampOffset(Value));
}

// ===================================================================== BCD

TBCDField::TBCDField() {
  SetDataType(TFieldType::ftBCD);
  SetSize(4);
}
// The native form is a TBcd, yet the accessors of this class work with Currency and pass false to
// GetData and SetData, so that the data set converts between the two.
int TBCDField::GetDataSize() const { return sizeof(Sys::TBcd); }

// The shared read path. False means null and leaves Value unset, which the getters replace with
// zero, an empty text or a null Variant.
bool TBCDField::GetValue(Sys::Currency& Value) const {
  TValueBuffer b(sizeof(Sys::Currency));
  if (!GetData(b, false)) return false;
  Value = ReadNative<Sys::Currency>(b);
  return true;
}
Sys::Currency TBCDField::GetAsCurrency() const {
  Sys::Currency c;
  return GetValue(c) ? c : Sys::Currency();
}
double TBCDField::GetAsFloat() const { return GetAsCurrency().ToDouble(); }
int64_t TBCDField::GetAsLargeInt() const { return GetAsCurrency().Round(); }
// Rounds to 64 bits first and then checks the 32-bit range, so too large a value raises instead of
// wrapping.
int32_t TBCDField::GetAsInteger() const { return CheckedInt32(GetAsLargeInt()); }
void TBCDField::GetAsBCDTo(Sys::TBcd& Result) const {
  Sys::Currency c;
  Result = GetValue(c) ? Sys::CurrToBcd(c) : Sys::TBcd{};
}
Sys::String TBCDField::GetAsString() const {
  Sys::Currency c;
  return GetValue(c) ? Sys::CurrToStr(c) : Sys::String();
}
Sys::Variant TBCDField::GetAsVariant() const {
  Sys::Currency c;
  return GetValue(c) ? Sys::Variant(c) : Sys::Null();
}
void TBCDField::SetAsCurrency(Sys::Currency Value) {
  TValueBuffer b = NativeOf(Value, sizeof(Sys::Currency));
  SetData(b, false);
}
void TBCDField::SetAsFloat(double Value) {
  Sys::Currency c;
  // Currency covers a far smaller range than a double, so a value that does not fit raises the
  // overflow error before anything is stored.
  if (!Sys::Currency::TryFromExtended(Value, c)) DatabaseError(Msg::SBcdOverflow);
  SetAsCurrency(c);
}
void TBCDField::SetAsInteger(int32_t Value) { SetAsCurrency(Sys::Currency(Value)); }
void TBCDField::SetAsLargeInt(int64_t Value) { SetAsCurrency(Sys::Currency::FromInt64(Value)); }
void TBCDField::SetAsBCD(const Sys::TBcd& Value) {
  Sys::Currency c;
  // The same limit applies to BCD input: this class can store only what Currency can hold.
  // TFMTBCDField takes the TBcd itself.
  if (!Sys::BcdToCurr(Value, c)) DatabaseError(Msg::SBcdOverflow);
  SetAsCurrency(c);
}
// Empty text clears the field. Text that does not parse as Currency raises the error with the text
// and the field's name.
void TBCDField::SetAsString(const Sys::String& Value) {
  if (Value.IsEmpty()) {
    Clear();
    return;
  }
  Sys::Currency c;
  if (!Sys::TryStrToCurr(Value, c)) DatabaseErrorFmt(Msg::SInvalidFloatValue, Sys::String(), Value, DisplayName());
  SetAsCurrency(c);
}
void TBCDField::SetVarValue(const Sys::Variant& Value) { SetAsCurrency(Value.AsCurrency()); }

TFMTBCDField::TFMTBCDField() {
  SetDataType(TFieldType::ftFMTBcd);
  SetSize(8);
}
int TFMTBCDField::GetDataSize() const { return sizeof(Sys::TBcd); }

void TFMTBCDField::GetAsBCDTo(Sys::TBcd& Result) const {
  // Reads the stored TBcd directly, without the detour through Currency that TBCDField takes, so
  // digits beyond Currency's range are kept.
  TNativeValue b;
  Result = GetNative(b) ? ReadNative<Sys::TBcd>(b) : Sys::TBcd{};
}
Sys::Currency TFMTBCDField::GetAsCurrency() const {
  if (IsNull()) return Sys::Currency();
  Sys::Currency c;
  // The stored number may be too large for Currency, and that raises instead of giving a cut
  // value.
  if (!Sys::BcdToCurr(AsBCD(), c)) DatabaseError(Msg::SBcdOverflow);
  return c;
}
double TFMTBCDField::GetAsFloat() const { return IsNull() ? 0.0 : Sys::BcdToDouble(AsBCD()); }
int64_t TFMTBCDField::GetAsLargeInt() const {
  if (IsNull()) return 0;
  // The number goes from BCD to text, from text to Extended, and is then rounded. BcdToStr and
  // StrToFloat must therefore agree on the text form, the decimal separator included.
  return Sys::RoundToInt64(Sys::StrToFloat(Sys::BcdToStr(AsBCD())));
}
int32_t TFMTBCDField::GetAsInteger() const { return CheckedInt32(GetAsLargeInt()); }
Sys::String TFMTBCDField::GetAsString() const { return IsNull() ? Sys::String() : Sys::BcdToStr(AsBCD()); }
Sys::Variant TFMTBCDField::GetAsVariant() const {
  return IsNull() ? Sys::Null() : Sys::VarFMTBcdCreate(AsBCD());
}
void TFMTBCDField::SetAsBCD(const Sys::TBcd& Value) {
  TValueBuffer b = NativeOf(Value, GetDataSize());
  SetData(b);
}
void TFMTBCDField::SetAsCurrency(Sys::Currency Value) { SetAsBCD(Sys::CurrToBcd(Value)); }
void TFMTBCDField::SetAsFloat(double Value) { SetAsBCD(Sys::DoubleToBcd(Value)); }
// Whole numbers are converted through their decimal text, which carries each digit exactly. Going
// through a double would lose digits above 2^53.
void TFMTBCDField::SetAsInteger(int32_t Value) { SetAsBCD(Sys::StrToBcd(Sys::IntToStr(Value))); }
void TFMTBCDField::SetAsLargeInt(int64_t Value) { SetAsBCD(Sys::StrToBcd(Sys::IntToStr(Value))); }
void TFMTBCDField::SetAsString(const Sys::String& Value) {
  if (Value.IsEmpty()) {
    Clear();
    return;
  }
  Sys::TBcd b;
  if (!Sys::TryStrToBcd(Value, b)) DatabaseErrorFmt(Msg::SInvalidFloatValue, Sys::String(), Value, DisplayName());
  SetAsBCD(b);
}
void TFMTBCDField::SetVarValue(const Sys::Variant& Value) { SetAsBCD(Sys::VarToBcd(Value)); }

// ================================================================== bytes

TBytesField::TBytesField() {
  SetDataType(TFieldType::ftBytes);
  SetSize(16);
}
TVarBytesField::TVarBytesField() {
  SetDataType(TFieldType::ftVarBytes);
  SetSize(16);
}

// Variable-length data begins with a two-byte length, followed by the bytes. Fixed-length data has
// no length, so the whole buffer is returned even if a shorter value was written.
Sys::TBytes TBinaryField::GetAsBytes() const {
  TNativeValue b;
  if (!GetNative(b)) return Sys::TBytes();
  if (DataType() == TFieldType::ftVarBytes) {
    // The stored length is capped at Size so that the copy stays within the data part: with Size
    // 16, a stored length of 20 yields 16 bytes.
    const uint16_t n = std::min<uint16_t>(ReadNative<uint16_t>(b), static_cast<uint16_t>(Size()));
    return Sys::TBytes(b.Data() + 2, n);
  }
  return Sys::TBytes(b.Data(), b.size());
}
void TBinaryField::SetAsBytes(const Sys::TBytes& Value) {
  TValueBuffer b = NewBuffer();
  // Longer values are cut to Size without an error, and the length prefix records the cut length.
  // With Size 16, 20 bytes are stored as the length 16 and the first 16 bytes.
  const std::size_t n = std::min<std::size_t>(Value.size(), static_cast<std::size_t>(Size()));
  if (DataType() == TFieldType::ftVarBytes) {
    const uint16_t len = static_cast<uint16_t>(n);
    std::memcpy(b.Data(), &len, 2);
    // An empty array may have no data pointer, so memcpy is skipped for it. For ftVarBytes the
    // length of 0 has been written by then.
    if (n) std::memcpy(b.Data() + 2, Value.Data(), n);
  } else if (n) {
    std::memcpy(b.Data(), Value.Data(), n);
  }
  SetData(b);
}
Sys::String TBinaryField::GetAsString() const { return BytesAsAnsiText(GetAsBytes()); }
void TBinaryField::SetAsString(const Sys::String& Value) { SetAsBytes(AnsiTextAsBytes(Value)); }
Sys::Variant TBinaryField::GetAsVariant() const {
  if (IsNull()) return Sys::Null();
  return Sys::VarByteArrayOf(GetAsBytes());
}
void TBinaryField::SetVarValue(const Sys::Variant& Value) {
  // An array is taken as raw bytes. Anything else is turned into text and stored as its ANSI
  // bytes.
  if (Sys::VarIsArray(Value))
    SetAsBytes(Sys::VarArrayToBytes(Value));
  else
    SetAsString(Value.AsString());
}

// ================================================================== blobs

TBlobField::TBlobField() { SetDataType(TFieldType::ftBlob); }
TMemoField::TMemoField() { SetDataType(TFieldType::ftMemo); }
TWideMemoField::TWideMemoField() { SetDataType(TFieldType::ftWideMemo); }
TGraphicField::TGraphicField() { SetDataType(TFieldType::ftGraphic); }

void TBlobField::SetFieldType(TFieldType Value) {
  // One class serves many blob types, so any type that IsBlobFieldType accepts can be set and
  // others are ignored.
  if (IsBlobFieldType(Value)) SetDataType(Value);
}

// Each blob access goes through a stream opened here. The caller owns it and must free it. The
// const_cast is needed because reading is const while CreateBlobStream takes a field that is not.
Sys::TStream* TBlobField::OpenStream(TBlobStreamMode Mode) const {
  if (!DataSet()) DatabaseErrorFmt(Msg::SDataSetMissing, Sys::String(), DisplayName());
  Sys::TStream* s = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), Mode);
  SYS_ASSERT_MSG(s, u"The data set gives no blob stream for a blob field");
  return s;
}

// Opens a stream just to ask for its size, so each call costs a full open and free.
int TBlobField::BlobSize() const {
  Sys::TStream* s = OpenStream(TBlobStreamMode::bmRead);
  const int64_t n = s->Size();
  s->Free();
  return static_cast<int>(n);
}

Sys::TBytes TBlobField::GetAsBytes() const {
  Sys::TStream* s = OpenStream(TBlobStreamMode::bmRead);
  Sys::TBytes r;
  // The stream is a plain pointer with no owner object, so a failed allocation or read must free
  // it before the error is passed on.
  try {
    const int64_t n = s->Size();
    if (n > 0) {
      r = Sys::TBytes(static_cast<std::size_t>(n));
      s->ReadBuffer(r.Data(), n);
    }
  } catch (...) {
    s->Free();
    throw;
  }
  s->Free();
  return r;
}

void TBlobField::SetAsBytes(const Sys::TBytes& Value) {
  Sys::TStream* s = OpenStream(TBlobStreamMode::bmWrite);
  try {
    // An empty value writes nothing, but the stream has still been opened for writing and is freed
    // below. These are the same steps Clear takes.
    if (!Value.IsEmpty()) s->WriteBuffer(Value.Data(), static_cast<int64_t>(Value.size()));
  } catch (...) {
    s->Free();
    throw;
  }
  s->Free();
}

// Opening for writing and freeing the stream without writing a byte is what empties the blob.
void TBlobField::Clear() { OpenStream(TBlobStreamMode::bmWrite)->Free(); }

void TBlobField::LoadFromStream(Sys::TStream* Stream) {
  // Reads from the current position to the end, not from the start: at position 10 of a 100-byte
  // stream, 90 bytes are loaded. The caller sets the position and keeps the stream.
  Sys::TBytes b(static_cast<std::size_t>(Stream->Size() - Stream->Position()));
  if (!b.IsEmpty()) Stream->ReadBuffer(b.Data(), static_cast<int64_t>(b.size()));
  // The source has been read completely by now, so a read error leaves the field unchanged.
  SetAsBytes(b);
}
// Writes at the target's current position and neither rewinds nor frees it, so several blobs can
// be saved one after another.
void TBlobField::SaveToStream(Sys::TStream* Stream) const {
  const Sys::TBytes b = GetAsBytes();
  if (!b.IsEmpty()) Stream->WriteBuffer(b.Data(), static_cast<int64_t>(b.size()));
}

Sys::String TBlobField::GetAsString() const { return BytesAsAnsiText(GetAsBytes()); }
void TBlobField::SetAsString(const Sys::String& Value) { SetAsBytes(AnsiTextAsBytes(Value)); }
Sys::WideString TBlobField::GetAsWideString() const { return Sys::WideString(GetAsString()); }
void TBlobField::SetAsWideString(const Sys::WideString& Value) { SetAsString(Value.ToString()); }
Sys::Variant TBlobField::GetAsVariant() const {
  if (IsNull()) return Sys::Null();
  // These types hold ANSI text and give a string. All other blob types give a byte array, which
  // SetVarValue accepts back.
  if (DataType() == TFieldType::ftMemo || DataType() == TFieldType::ftFmtMemo || DataType() == TFieldType::ftOraClob)
    return Sys::Variant(GetAsString());
  return Sys::VarByteArrayOf(GetAsBytes());
}
void TBlobField::SetVarValue(const Sys::Variant& Value) {
  if (Sys::VarIsArray(Value))
    SetAsBytes(Sys::VarArrayToBytes(Value));
  else
    SetAsString(Value.AsString());
}
// Shows the class description in place of the content, so the blob is not loaded just to show it
// in a list.
Sys::String TBlobField::GetText(bool DisplayText) const {
  (void)DisplayText;
  return GetClassDesc();
}

Sys::String TWideMemoField::GetAsString() const {
  const Sys::TBytes b = GetAsBytes();
  // Two bytes make one character. An odd last byte is dropped: 5 bytes give 2 characters.
  std::u16string text(b.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), b.Data(), text.size() * 2);
  return Sys::String(std::u16string_view(text));
}
void TWideMemoField::SetAsString(const Sys::String& Value) {
  // Stores the UTF-16 units as they lie in memory, two bytes each and without a terminator. Four
  // characters take 8 bytes.
  SetAsBytes(Sys::TBytes(reinterpret_cast<const uint8_t*>(Value.c_str()), Value.size() * 2));
}
// Needed because the inherited version does not count ftWideMemo among its text types and would
// return a byte array.
Sys::Variant TWideMemoField::GetAsVariant() const {
  if (IsNull()) return Sys::Null();
  return Sys::Variant(GetAsString());
}

// ================================================================ Variant

TVariantField::TVariantField() { SetDataType(TFieldType::ftVariant); }
int TVariantField::GetDataSize() const { return sizeof(Sys::Variant); }

Sys::Variant TVariantField::GetAsVariant() const {
  TValueBuffer b = NewBuffer();
  if (!GetData(b)) return Sys::Null();
  // The slot now owns a live Variant: move it out (the buffer is dropped).
  Sys::Variant v;
  // Ownership passes with the raw bytes. The buffer knows nothing of the Variant inside and runs
  // no destructor for it, so v alone releases the content. Making a proper copy instead would
  // leave the one in the buffer unreleased.
  std::memcpy(static_cast<void*>(&v.RawData()), b.Data(), sizeof(Sys::Variant));
  return v;
}
void TVariantField::SetVarValue(const Sys::Variant& Value) {
  TValueBuffer b = NewBuffer();
  // Builds a real Variant inside the raw buffer, because the data set expects a live one there and
  // not just its bytes.
  new (b.Data()) Sys::Variant(Value);
  try {
    SetData(b);
  } catch (...) {
    // The buffer frees only its memory, so the Variant must be destroyed by hand on this path as
    // well as on the normal one. SetData must therefore leave it in place and make its own copy.
    reinterpret_cast<Sys::Variant*>(b.Data())->~Variant();
    throw;
  }
  reinterpret_cast<Sys::Variant*>(b.Data())->~Variant();
}
// The typed getters have no null test of their own. A null field becomes a Null Variant, and the
// Variant's conversion rules decide the result.
Sys::String TVariantField::GetAsString() const { return Sys::VarToStr(GetAsVariant()); }
bool TVariantField::GetAsBoolean() const { return GetAsVariant().AsBoolean(); }
int32_t TVariantField::GetAsInteger() const { return GetAsVariant().AsInteger(); }
int64_t TVariantField::GetAsLargeInt() const { return GetAsVariant().AsInt64(); }
double TVariantField::GetAsFloat() const { return GetAsVariant().AsDouble(); }
Sys::Currency TVariantField::GetAsCurrency() const { return GetAsVariant().AsCurrency(); }
Sys::TDateTime TVariantField::GetAsDateTime() const { return GetAsVariant().AsDateTime(); }
// The typed setters wrap the value in a Variant of its own type and leave buffer and lifetime
// handling to SetVarValue.
void TVariantField::SetAsString(const Sys::String& Value) { SetVarValue(Sys::Variant(Value)); }
void TVariantField::SetAsBoolean(bool Value) { SetVarValue(Sys::Variant(Value)); }
void TVariantField::SetAsInteger(int32_t Value) { SetVarValue(Sys::Variant(Value)); }
void TVariantField::SetAsLargeInt(int64_t Value) { SetVarValue(Sys::Variant(Value)); }
void TVariantField::SetAsFloat(double Value) { SetVarValue(Sys::Variant(Value)); }
void TVariantField::SetAsCurrency(Sys::Currency Value) { SetVarValue(Sys::Variant(Value)); }
void TVariantField::SetAsDateTime(Sys::TDateTime Value) { SetVarValue(Sys::Variant(Value)); }

// ================================================================ objects

TObjectField::TObjectField(TFieldType Type) { SetDataType(Type); }
Sys::String TObjectField::GetText(bool DisplayText) const {
  (void)DisplayText;
  return GetClassDesc();
}

// ========================================================= default classes

Sys::TClass DefaultFieldClass(TFieldType Type) {
  using T = TFieldType;
  // Several types share one class, whose constructor sets just one of them: a field made for
  // ftFixedChar starts as ftString. The exact type has to be set afterwards through SetFieldType.
  switch (Type) {
    case T::ftString:
    case T::ftFixedChar: return TStringField::StaticClass();
    case T::ftWideString:
    case T::ftFixedWideChar: return TWideStringField::StaticClass();
    case T::ftGuid: return TGuidField::StaticClass();
    case T::ftSmallint: return TSmallintField::StaticClass();
    case T::ftShortint: return TShortintField::StaticClass();
    case T::ftByte: return TByteField::StaticClass();
    case T::ftWord: return TWordField::StaticClass();
    case T::ftInteger: return TIntegerField::StaticClass();
    case T::ftLongWord: return TLongWordField::StaticClass();
    case T::ftAutoInc: return TAutoIncField::StaticClass();
    case T::ftLargeint: return TLargeintField::StaticClass();
    case T::ftFloat: return TFloatField::StaticClass();
    case T::ftCurrency: return TCurrencyField::StaticClass();
    case T::ftSingle: return TSingleField::StaticClass();
    case T::ftExtended: return TExtendedField::StaticClass();
    case T::ftBoolean: return TBooleanField::StaticClass();
    case T::ftDate: return TDateField::StaticClass();
    case T::ftTime: return TTimeField::StaticClass();
    case T::ftDateTime: return TDateTimeField::StaticClass();
    case T::ftTimeStamp:
    case T::ftOraTimeStamp: return TSQLTimeStampField::StaticClass();
    case T::ftTimeStampOffset: return TSQLTimeStampOffsetField::StaticClass();
    case T::ftBCD: return TBCDField::StaticClass();
    case T::ftFMTBcd: return TFMTBCDField::StaticClass();
    case T::ftBytes: return TBytesField::StaticClass();
    case T::ftVarBytes: return TVarBytesField::StaticClass();
    case T::ftBlob:
    case T::ftTypedBinary:
    case T::ftOraBlob:
    case T::ftParadoxOle:
    case T::ftDBaseOle: return TBlobField::StaticClass();
    case T::ftMemo:
    case T::ftFmtMemo:
    case T::ftOraClob: return TMemoField::StaticClass();
    case T::ftWideMemo: return TWideMemoField::StaticClass();
    case T::ftGraphic: return TGraphicField::StaticClass();
    case T::ftVariant: return TVariantField::StaticClass();
    case T::ftADT: return TADTField::StaticClass();
    case T::ftArray: return TArrayField::StaticClass();
    case T::ftReference: return TReferenceField::StaticClass();
    case T::ftDataSet: return TDataSetField::StaticClass();
    default: break;
  }
  // This constant is not one of the TFieldType enumerators listed above, so it is compared
  // separately after the switch.
  if (Type == ftStoreTimeStampOffset) return TSQLTimeStampOffsetField::StaticClass();
  // Types without a default class give a null result, which the caller must test before creating a
  // field.
  return nullptr;
}

}  // namespace Data
