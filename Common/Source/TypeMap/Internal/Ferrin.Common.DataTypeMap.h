// The conversion library: converters between the storage forms of all field
// value kinds, which report every problem with a value as a TConvertStatus
// instead of raising; the messages through which the value layer reports a
// failed conversion (the exceptions, which an application catches, are in
// the public Ferrin.Common.DataTypeMap.Errors.h); and the registry through
// which converters are found by name or by (source, target) pair.
//
// Every converter is named after its source kind, "To" and its target kind
// (Int16ToInt8) and takes one TConvertInfo. The list of converters is
// committed once, in Ferrin.Common.DataTypeMap.Converters.def; everything
// else is generated from it. Converters of one source family (integer,
// floating-point, ...) are written once as templates over the kinds: a family
// specializes TFamilyConverters and registers itself at start-up (see
// Ferrin.Common.DataTypeMap.Family.h). Until a family is registered its
// converters are listed but not found.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

#include "Ferrin.Common.DataTypeMap.Errors.h"
#include "Ferrin.Common.VexMemData.Convert.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Sys {
struct TBcd;
struct TSQLTimeStamp;
struct TSQLTimeStampOffset;
struct TTimeStamp;
class TDateTime;
class Variant;
}  // namespace Sys

namespace Ferrin {

// The message of each status, with one %s for the text of the value;
// csSuccess has none.
inline constexpr std::array<const char16_t*, ConvertStatusCount> ConvertStatusMessages = {
    u"",
    u"Binary value is too long: %s",
    u"String value is too long: %s",
    u"Date or time value was truncated: %s",
    u"Fractional part was truncated: %s",
    u"Invalid binary value: %s",
    u"Invalid blob value: %s",
    u"Value can't be converted: %s",
    u"%s has invalid scale",
    u"Value is too long: %s",
    u"Value is out of range: %s",
    u"%s is an invalid boolean value",
    u"%s is an invalid GUID value",
    u"%s is an invalid Interval value",
    u"%s is an invalid date or time value",
    u"%s is an invalid SQLTimeStamp value",
    u"%s is an invalid integer value",
    u"%s is an invalid numeric value",
};

// ------------------------------------------------------------------ kinds

// The value kinds that converter names use, each with its storage form:
//   Int8..UInt64       1, 2, 4, 8 bytes, little-endian
//   Single, Float      4-byte and 8-byte IEEE
//   Extended           the 10 significant bytes of the x87 80-bit format
//   Currency           8-byte IEEE double holding a monetary amount
//   BCD                the platform's Currency: int64 = value * 10,000
//   FMTBCD             TBcd, 34 bytes
//   Bool               16-bit WordBool: 0 False, else True; written as -1
//   Date, Time         int32 day number (0001-01-01 = 1) / milliseconds
//   DateTime           double: day number * 86,400,000 + milliseconds
//   SQLTimeStamp(Offset)  TSQLTimeStamp (16 bytes) / TSQLTimeStampOffset (20)
//   AStr, WStr         ANSI / UTF-16 text in place, zero-terminated
//   ExtAStr, ExtWStr   pointer cell: string-heap buffer of zero-terminated text
//   Memo, WideMemo, Blob  pointer cell: TBlob (ANSI, UTF-16, raw bytes)
//   Bytes              raw bytes in place (length from SourceLen / DestLen)
//   VarBytes           in place: 16-bit count, then the bytes
//   ExtBytes           pointer cell: string-heap buffer of bytes
//   ExtVarBytes        pointer cell: string-heap buffer, 16-bit count, bytes
//   Variant            pointer cell: TVariantObject
//   Guid               38 ANSI characters of a braced GUID, zero-terminated
enum class TDataKind : uint8_t {
  Int8,
  UInt8,
  Int16,
  UInt16,
  Int32,
  UInt32,
  Int64,
  UInt64,
  Single,
  Float,
  Extended,
  Currency,
  BCD,
  FMTBCD,
  Bool,
  Date,
  Time,
  DateTime,
  SQLTimeStamp,
  SQLTimeStampOffset,
  AStr,
  WStr,
  ExtAStr,
  ExtWStr,
  Memo,
  WideMemo,
  Blob,
  Bytes,
  VarBytes,
  ExtBytes,
  ExtVarBytes,
  Variant,
  Guid,
};
inline constexpr int DataKindCount = 33;

inline constexpr std::array<const char16_t*, DataKindCount> DataKindNames = {
    u"Int8",     u"UInt8",    u"Int16",        u"UInt16",       u"Int32",
    u"UInt32",   u"Int64",    u"UInt64",       u"Single",       u"Float",
    u"Extended", u"Currency", u"BCD",          u"FMTBCD",       u"Bool",
    u"Date",     u"Time",     u"DateTime",     u"SQLTimeStamp", u"SQLTimeStampOffset",
    u"AStr",     u"WStr",     u"ExtAStr",      u"ExtWStr",      u"Memo",
    u"WideMemo", u"Blob",     u"Bytes",        u"VarBytes",     u"ExtBytes",
    u"ExtVarBytes", u"Variant", u"Guid"};

constexpr bool IsIntegerKind(TDataKind k) noexcept { return k <= TDataKind::UInt64; }
constexpr bool IsFloatKind(TDataKind k) noexcept { return k >= TDataKind::Single && k <= TDataKind::Extended; }
// The eight integer kinds, Single, Float, Extended, BCD and FMTBCD.
constexpr bool IsNumericKind(TDataKind k) noexcept {
  return k <= TDataKind::Extended || k == TDataKind::BCD || k == TDataKind::FMTBCD;
}
constexpr bool IsDateTimeKind(TDataKind k) noexcept {
  return k >= TDataKind::Date && k <= TDataKind::SQLTimeStampOffset;
}
// AStr, WStr, ExtAStr, ExtWStr.
constexpr bool IsStringKind(TDataKind k) noexcept { return k >= TDataKind::AStr && k <= TDataKind::ExtWStr; }
constexpr bool IsAnsiStringKind(TDataKind k) noexcept { return k == TDataKind::AStr || k == TDataKind::ExtAStr; }
constexpr bool IsMemoKind(TDataKind k) noexcept { return k == TDataKind::Memo || k == TDataKind::WideMemo; }
// Bytes, VarBytes, ExtBytes, ExtVarBytes.
constexpr bool IsBinaryKind(TDataKind k) noexcept { return k >= TDataKind::Bytes && k <= TDataKind::ExtVarBytes; }
// The kinds whose storage is a pointer cell.
constexpr bool IsCellKind(TDataKind k) noexcept {
  return k == TDataKind::ExtAStr || k == TDataKind::ExtWStr || (k >= TDataKind::Memo && k <= TDataKind::Blob) ||
         k == TDataKind::ExtBytes || k == TDataKind::ExtVarBytes || k == TDataKind::Variant;
}

// Bytes of the storage of a fixed-size kind (what the converters to binary
// targets copy); 0 for the kinds of variable length and the cell kinds.
constexpr int32_t KindStorageSize(TDataKind k) noexcept {
  switch (k) {
    case TDataKind::Int8:
    case TDataKind::UInt8:
      return 1;
    case TDataKind::Int16:
    case TDataKind::UInt16:
    case TDataKind::Bool:
      return 2;
    case TDataKind::Int32:
    case TDataKind::UInt32:
    case TDataKind::Single:
    case TDataKind::Date:
    case TDataKind::Time:
      return 4;
    case TDataKind::Int64:
    case TDataKind::UInt64:
    case TDataKind::Float:
    case TDataKind::Currency:
    case TDataKind::BCD:
    case TDataKind::DateTime:
      return 8;
    case TDataKind::Extended:
      return 10;
    case TDataKind::SQLTimeStamp:
      return 16;
    case TDataKind::SQLTimeStampOffset:
      return 20;
    case TDataKind::FMTBCD:
      return 34;
    default:
      return 0;
  }
}

// --------------------------------------------------------------- families

// The converters grouped by source kind; each family is written and
// registered as a whole.
enum class TConverterFamily : uint8_t {
  cfInteger,      // Int8 .. UInt64
  cfFloat,        // Single, Float, Extended, Currency
  cfBCD,          // BCD, FMTBCD
  cfBoolean,      // Bool
  cfDateTime,     // Date, Time, DateTime, SQLTimeStamp, SQLTimeStampOffset
  cfString,       // AStr, WStr, ExtAStr, ExtWStr
  cfLargeObject,  // Memo, WideMemo, Blob
  cfBinary,       // Bytes, VarBytes, ExtBytes, ExtVarBytes
  cfVariant,      // Variant, Guid
};
inline constexpr int ConverterFamilyCount = 9;
using TConverterFamilies = Sys::TSet<TConverterFamily, ConverterFamilyCount>;

inline constexpr std::array<const char16_t*, ConverterFamilyCount> ConverterFamilyNames = {
    u"Integer", u"Float", u"BCD", u"Boolean", u"DateTime", u"String", u"LargeObject", u"Binary", u"Variant"};

constexpr TConverterFamily FamilyOf(TDataKind source) noexcept {
  if (IsIntegerKind(source)) return TConverterFamily::cfInteger;
  if (IsFloatKind(source) || source == TDataKind::Currency) return TConverterFamily::cfFloat;
  if (source == TDataKind::BCD || source == TDataKind::FMTBCD) return TConverterFamily::cfBCD;
  if (source == TDataKind::Bool) return TConverterFamily::cfBoolean;
  if (IsDateTimeKind(source)) return TConverterFamily::cfDateTime;
  if (IsStringKind(source)) return TConverterFamily::cfString;
  if (source >= TDataKind::Memo && source <= TDataKind::Blob) return TConverterFamily::cfLargeObject;
  if (IsBinaryKind(source)) return TConverterFamily::cfBinary;
  return TConverterFamily::cfVariant;
}

// ------------------------------------------------------------------- list

struct TConverterPair {
  TDataKind Source;
  TDataKind Target;
};

// Every converter, in the order of the committed list.
inline constexpr TConverterPair ConverterList[] = {
#define FERRIN_CONVERTER(S, D) {TDataKind::S, TDataKind::D},
#include "Ferrin.Common.DataTypeMap.Converters.def"
#undef FERRIN_CONVERTER
};
inline constexpr int ConverterCount = static_cast<int>(std::size(ConverterList));

namespace Detail::DataTypeMap {
consteval std::array<int16_t, DataKindCount * DataKindCount> MakePairIndex() {
  std::array<int16_t, DataKindCount * DataKindCount> index{};
  for (int16_t& i : index) i = -1;
  for (int i = 0; i < ConverterCount; ++i) {
    const int slot = static_cast<int>(ConverterList[i].Source) * DataKindCount + static_cast<int>(ConverterList[i].Target);
    // A pair listed twice stops the compilation here.
    if (index[slot] != -1) throw "a converter is listed twice";
    index[slot] = static_cast<int16_t>(i);
  }
  return index;
}
inline constexpr auto PairIndex = MakePairIndex();
}  // namespace Detail::DataTypeMap

// The position of the converter from s to d in ConverterList; -1 when there
// is none.
constexpr int ConverterIndexOf(TDataKind s, TDataKind d) noexcept {
  return Detail::DataTypeMap::PairIndex[static_cast<int>(s) * DataKindCount + static_cast<int>(d)];
}
constexpr bool IsConverterListed(TDataKind s, TDataKind d) noexcept { return ConverterIndexOf(s, d) >= 0; }

// ------------------------------------------------------------- converters

using TConverterProc = TConvertStatus (*)(TConvertInfo& ConvertInfo);

// The converters of one family: a family specializes this for its
// TConverterFamily with a member template
//   template <TDataKind S, TDataKind D> static TConvertStatus Convert(TConvertInfo&);
// defined for every listed pair whose source belongs to the family.
template <TConverterFamily F>
struct TFamilyConverters;

// The converters and the helpers they share. Never instantiated: everything
// is a class function. Descendants (the families, the value layer's
// TInternalDataConverters) reach the protected helpers.
class TDataConverters : public Sys::TObject {
  SYS_CLASS(TDataConverters, Sys::TObject)
 public:
  TDataConverters() = delete;

  // The converter from S to D, bound at compile time. Only listed pairs
  // compile, and only where the family's header is included.
  template <TDataKind S, TDataKind D>
  static TConvertStatus Convert(TConvertInfo& ConvertInfo) {
    static_assert(IsConverterListed(S, D), "there is no converter from this source kind to this target kind");
    return TFamilyConverters<FamilyOf(S)>::template Convert<S, D>(ConvertInfo);
  }

  // The named converters (Int16ToInt8, ...), one per entry of the list.
  // Each is a template only so that its body is compiled where it is
  // called, with the family's header in view.
#define FERRIN_CONVERTER(S, D)                                                  \
  template <class Self = TDataConverters>                                       \
  static TConvertStatus S##To##D(TConvertInfo& ConvertInfo) {                   \
    return Self::template Convert<TDataKind::S, TDataKind::D>(ConvertInfo);     \
  }
#include "Ferrin.Common.DataTypeMap.Converters.def"
#undef FERRIN_CONVERTER

  // Raw copies of 1, 2, 4, 8 bytes and one pointer from Source to Dest;
  // csSuccess; no other field is read.
  static TConvertStatus CopyByte(TConvertInfo& ConvertInfo);
  static TConvertStatus CopyInt16(TConvertInfo& ConvertInfo);
  static TConvertStatus CopyInt32(TConvertInfo& ConvertInfo);
  static TConvertStatus CopyInt64(TConvertInfo& ConvertInfo);
  static TConvertStatus CopyPtr(TConvertInfo& ConvertInfo);

  // Replaces the first "." or "," of Num by the new separator (by default
  // that of the process format settings).
  static void ChangeDecimalSeparator(Sys::String& Num);
  static void ChangeDecimalSeparator(Sys::String& Num, char16_t NewDecimalSeparator);

 protected:
  // ---- writing text and bytes ----
  //
  // The writers follow the status rule: a source longer than the room after
  // DestOffset gives csStringTruncated / csBinaryTruncated and, unless
  // Ignore, leaves the target untouched; with Ignore the cut value is
  // written. On return SourceLen is what was taken after SourceOffset and
  // DestLen is DestOffset plus what was written.

  // Text in place (AStr, WStr): SourceLen characters (negative: up to the
  // zero) from Source + SourceOffset to Dest + DestOffset, then a zero.
  // Negative offsets fail an assertion in every writer.
  static TConvertStatus InternalWriteAStr(const char* Source, int32_t SourceOffset, int32_t& SourceLen, void* Dest,
                                          int32_t DestOffset, int32_t& DestLen, bool Ignore);
  static TConvertStatus InternalWriteWStr(const char16_t* Source, int32_t SourceOffset, int32_t& SourceLen,
                                          void* Dest, int32_t DestOffset, int32_t& DestLen, bool Ignore);
  // Text into a new string-heap buffer stored in the cell at Dest; the first
  // DestOffset characters of the old buffer are kept (as far as it has them;
  // zeros beyond) and the old buffer is freed.
  static TConvertStatus InternalWriteExtAStr(TStringHeap* StringHeap, const char* Source, int32_t SourceOffset,
                                             int32_t& SourceLen, void* Dest, int32_t DestOffset, int32_t& DestLen,
                                             bool Ignore);
  static TConvertStatus InternalWriteExtWStr(TStringHeap* StringHeap, const char16_t* Source, int32_t SourceOffset,
                                             int32_t& SourceLen, void* Dest, int32_t DestOffset, int32_t& DestLen,
                                             bool Ignore);
  // Bytes in place.
  static TConvertStatus InternalWriteBytes(const void* Source, int32_t SourceOffset, int32_t& SourceLen, void* Dest,
                                           int32_t DestOffset, int32_t& DestLen, bool Ignore);
  // Count word, then bytes in place; the count never exceeds 65,535.
  static TConvertStatus InternalWriteVarBytes(const void* Source, int32_t SourceOffset, int32_t& SourceLen,
                                              void* Dest, int32_t DestOffset, int32_t& DestLen, bool Ignore);
  // Bytes into a new string-heap buffer (one spare byte at the end), keeping
  // the first DestOffset bytes of the old one as far as its capacity goes.
  static TConvertStatus InternalWriteExtBytes(TStringHeap* StringHeap, const void* Source, int32_t SourceOffset,
                                              int32_t& SourceLen, void* Dest, int32_t DestOffset, int32_t& DestLen,
                                              bool Ignore);
  // Count word and bytes in a new string-heap buffer, keeping the first
  // DestOffset bytes after the old buffer's count word as far as its count
  // goes; the count never exceeds 65,535.
  static TConvertStatus InternalWriteExtVarBytes(TStringHeap* StringHeap, const void* Source, int32_t SourceOffset,
                                                 int32_t& SourceLen, void* Dest, int32_t DestOffset, int32_t& DestLen,
                                                 bool Ignore);
  // Bytes into the TBlob of the cell at Dest at position DestOffset (0
  // clears the blob first); DestLen of 0 or less means no limit.
  static TConvertStatus InternalWriteBlob(const void* Source, int32_t SourceOffset, int32_t& SourceLen, void* Dest,
                                          int32_t DestOffset, int32_t& DestLen, bool Ignore);
  // Text rendered by a converter into the Memo (ANSI) or WideMemo (UTF-16)
  // blob of the cell at Dest, from character SourceOffset of the text, at
  // character position DestOffset; DestLen of 0 or less means no limit.
  static TConvertStatus InternalWriteMemo(const Sys::AnsiString& Text, int32_t SourceOffset, int32_t& SourceLen,
                                          void* Dest, int32_t DestOffset, int32_t& DestLen, bool Ignore);
  static TConvertStatus InternalWriteWideMemo(const Sys::String& Text, int32_t SourceOffset, int32_t& SourceLen,
                                              void* Dest, int32_t DestOffset, int32_t& DestLen, bool Ignore);

  // ---- reading text from blobs ----
  //
  // Text receives the blob's characters from SourceOffset, at most
  // DestLen - DestOffset of them (a negative DestLen: all); the status is
  // csStringTruncated when that is fewer than the blob holds. The cut text is
  // always delivered. SourceOffset becomes 0. The readers that keep the
  // character width leave SourceLen at the length from SourceOffset to the
  // end; the two that change it set it to the length of the converted text.
  static TConvertStatus InternalReadBlobAStr(const void* BlobCell, int32_t& SourceOffset, int32_t& SourceLen,
                                             int32_t DestOffset, int32_t DestLen, Sys::AnsiString& Text);
  // An ANSI blob read as UTF-16. DestLen counts UTF-16 units; under a
  // multi-byte ANSI code page the byte budget read is two (three for UTF-8)
  // times as large.
  static TConvertStatus InternalReadBlobWStr(const void* BlobCell, int32_t& SourceOffset, int32_t& SourceLen,
                                             int32_t DestOffset, int32_t DestLen, Sys::String& Text);
  // A UTF-16 blob read as ANSI; CheckUnicode asserts that the blob is one.
  static TConvertStatus InternalReadWideBlobAStr(const void* BlobCell, int32_t& SourceOffset, int32_t& SourceLen,
                                                 int32_t DestOffset, int32_t DestLen, Sys::AnsiString& Text,
                                                 bool CheckUnicode);
  static TConvertStatus InternalReadWideBlobWStr(const void* BlobCell, int32_t& SourceOffset, int32_t& SourceLen,
                                                 int32_t DestOffset, int32_t DestLen, Sys::String& Text,
                                                 bool CheckUnicode);

  // ---- cells ----

  // The object a Memo, WideMemo or Blob cell, or a Variant cell, holds; a
  // cell without one fails an assertion (the caller's error, not the data's).
  static TBlob& BlobOf(const void* Cell);
  static TVariantObject& VariantObjectOf(const void* Cell);

  // ---- text to dates and times ----
  //
  // Text is trimmed. An empty Format parses with the process settings;
  // otherwise the converters' own settings take ShortDateFormat (and for
  // date-times LongTimeFormat after the first blank) from Format, "-" or "."
  // as date separator and "." as decimal separator.
  static bool InternalStrToDateValue(const Sys::String& Text, const Sys::String& Format, Sys::TDateTime& Value);
  // Day number; csDataTruncated (day written) when the text has a time of
  // day; csInvalidDateTimeValue when it does not parse (day 693594 with
  // Ignore).
  static TConvertStatus InternalStrToDate(const Sys::String& Text, const Sys::String& Format, int32_t& Date,
                                          bool Ignore);
  static bool InternalStrToTimeValue(const Sys::String& Text, const Sys::String& Format, Sys::TDateTime& Value);
  // Milliseconds of the day (a date part is dropped); csInvalidDateTimeValue
  // when the text does not parse (0 with Ignore).
  static TConvertStatus InternalStrToTime(const Sys::String& Text, const Sys::String& Format, int32_t& Time,
                                          bool Ignore);
  static bool InternalStrToDateTime(const Sys::String& Text, const Sys::String& Format, Sys::TDateTime& Value);
  static bool InternalStrToSQLTimeStamp(const Sys::String& Text, const Sys::String& Format,
                                        Sys::TSQLTimeStamp& Value);

  // ---- GUIDs ----

  // Text completed with braces and checked, then written in the Guid form
  // at Dest (DestLen becomes 38 before the write); csInvalidGUIDValue when
  // it is no GUID (the GUID of zeros with Ignore).
  static TConvertStatus InternalStrToGuid(const Sys::String& Text, int32_t& SourceLen, void* Dest, int32_t& DestLen,
                                          bool Ignore);
  // The 16 bytes of a Guid-form text in text order. A target shorter than
  // 16 bytes gives csBinaryTruncated (with Ignore its leading bytes are
  // written); an empty text gives csInvalidGUIDValue (zeros with Ignore).
  // DestLen becomes the number of bytes written.
  static TConvertStatus InternalGuidToBytes(const void* Source, int32_t SourceLen, void* Dest, int32_t& DestLen,
                                            bool Ignore);

  // ---- Variants ----

  // Where the bytes of V's value lie and how many there are, without
  // copying; nil and 0 for Empty and Null; csInvalidDataMapping for kinds
  // without a byte form. Data stays valid while V is unchanged.
  static TConvertStatus InternalVariantToBytes(const Sys::Variant& V, const void*& Data, int32_t& Size);

  // ---- time stamps ----

  // The stamp with the local offset from UTC attached.
  static void InternalToSQLTimeStampOffset(const Sys::TSQLTimeStamp& Value, Sys::TSQLTimeStampOffset& Result);
  // A DateTime-form millisecond count split into day number and time; a
  // negative count or a day beyond 32 bits gives (693594, 0) with
  // csInvalidDateTimeValue. The result is always written. A count that
  // rounds to 0 raises EConvertError "'0.0' is not a valid timestamp".
  static TConvertStatus InternalMSecsToTimeStamp(double Value, Sys::TTimeStamp& Result);
  // Result is Value, or 1899-12-30 00:00:00.000 with
  // csInvalidSQLTimeStampValue when the date or time fields are invalid.
  static TConvertStatus InternalCheckSQLTimeStamp(const Sys::TSQLTimeStamp& Value, Sys::TSQLTimeStamp& Result);
  // The same; a TimeZoneMinute outside 0..59 also fails and becomes 0.
  static TConvertStatus InternalCheckSQLTimeStampOffset(const Sys::TSQLTimeStampOffset& Value,
                                                        Sys::TSQLTimeStampOffset& Result);

  // ---- integers, Currency, TBcd ----

  // Value stored when it fits the target; else csValueOutOfRange and, with
  // Ignore, the bound on its side.
  static TConvertStatus InternalInt64ToInt8(void* Dest, bool Ignore, int64_t Value);
  static TConvertStatus InternalInt64ToUInt8(void* Dest, bool Ignore, int64_t Value);
  static TConvertStatus InternalInt64ToInt16(void* Dest, bool Ignore, int64_t Value);
  static TConvertStatus InternalInt64ToUInt16(void* Dest, bool Ignore, int64_t Value);
  static TConvertStatus InternalInt64ToInt32(void* Dest, bool Ignore, int64_t Value);
  static TConvertStatus InternalInt64ToUInt32(void* Dest, bool Ignore, int64_t Value);
  // A Currency value (as its scaled integer) with at most DestScale (0..3)
  // fraction digits; csInvalidValueScale when it has more (cut with Ignore).
  static TConvertStatus InternalCurrencyScale(void* Dest, int32_t DestLen, int64_t Value, int32_t DestScale,
                                              bool Ignore);
  // A TBcd as a Currency value fitted to DestScale: csFractionTruncated
  // beyond four fraction digits, csValueOutOfRange beyond the 64-bit range.
  static TConvertStatus InternalBcdToCurrency(const Sys::TBcd& Bcd, void* Dest, int32_t DestLen, int32_t DestScale,
                                              bool Ignore);
  // A TBcd fitted to precision DestLen and scale DestScale:
  // csInvalidValueScale for surplus fraction digits (cut with Ignore),
  // csValueOutOfRange for too many digits (the largest value of the width
  // with Ignore).
  static TConvertStatus InternalFitBcd(const Sys::TBcd& Bcd, void* Dest, int32_t DestLen, int32_t DestScale,
                                       bool Ignore);
};

// ---------------------------------------------------------------- registry

// Finds converters by name and by (source, target) pair. Every converter of
// the list has a position and a name; a converter is found only once its
// family is registered. Families register at unit start-up, before any
// lookup, and the registry is read-only afterwards.
class TConverterRegistry {
 public:
  TConverterRegistry() = delete;

  static constexpr int Count() noexcept { return ConverterCount; }
  static constexpr TDataKind Source(int index) noexcept { return ConverterList[index].Source; }
  static constexpr TDataKind Target(int index) noexcept { return ConverterList[index].Target; }
  // Source + "To" + Target.
  static Sys::String Name(int index);

  // The position of the listed converter; -1 when none has that name (ASCII
  // letter case is ignored) or that pair.
  static int IndexOf(std::u16string_view name) noexcept;
  static int IndexOf(TDataKind source, TDataKind target) noexcept { return ConverterIndexOf(source, target); }

  // The converter; nil when none is listed or its family is not registered.
  static TConverterProc At(int index) noexcept;
  static TConverterProc Find(std::u16string_view name) noexcept;
  static TConverterProc Find(TDataKind source, TDataKind target) noexcept;

  static bool FamilyRegistered(TConverterFamily family) noexcept;
  static TConverterFamilies RegisteredFamilies() noexcept;

  // Installs procs[i] at position indices[i]. The positions must be exactly
  // those of the family's converters; registering a family twice fails an
  // assertion. RegisterConverterFamily (Family.h) builds both arrays.
  static void RegisterFamily(TConverterFamily family, std::span<const int16_t> indices,
                             std::span<const TConverterProc> procs);
  static void UnregisterFamily(TConverterFamily family) noexcept;
};

// Unit start-up: the converters' own date and time settings, copied from the
// process settings, and an empty registry; shut-down clears both.
void InitDataTypeMapUnit();
void FinalizeDataTypeMapUnit();

}  // namespace Ferrin
