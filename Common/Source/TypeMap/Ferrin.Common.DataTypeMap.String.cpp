// The converters from text sources: taking the text out of its storage,
// parsing it into numbers, Booleans, dates, times and GUIDs, copying or
// re-encoding it into the text and memo kinds, copying its bytes into the
// binary kinds and Blobs, and setting Variants; and the family's
// registration.
//
// Parsing uses the process format settings (the date and time parsers use
// the converters' own settings when a Format is given). ANSI text is read
// and written in the process ANSI code page.
#include "Ferrin.Common.DataTypeMap.String.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "Ferrin.Common.DataTypeMap.Internal.h"
#include "Ferrin.Common.VexMemData.h"
#include "Sys.CodePages.h"
#include "Sys.DateUtils.h"
#include "Sys.FmtBcd.h"
#include "Sys.Format.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Variants.h"

namespace Ferrin {

namespace Detail::StringConverters {

// The empty text of either width.
alignas(char16_t) constexpr char EmptyText[2] = {0, 0};

// The largest magnitude a Single target takes: 3.4e38 itself, not the
// largest single.
constexpr Sys::Extended SingleBound = 3.4e38L;
constexpr Sys::Extended Int64Low = -9223372036854775808.0L;
constexpr Sys::Extended Int64High = 9223372036854775807.0L;
constexpr Sys::Extended UInt64High = 18446744073709551615.0L;

// Units up to the first zero unit, at most limit.
template <class C>
int32_t BoundedLength(const C* text, int32_t limit) noexcept {
  int32_t n = 0;
  while (n < limit && text[n] != C{}) ++n;
  return n;
}

// An offset kept inside a text of length units.
inline int32_t ClampOffset(int32_t offset, int32_t length) noexcept { return std::clamp(offset, 0, std::max(length, 0)); }

// A 32-bit count doubled, saturating instead of wrapping.
inline int32_t Doubled(int32_t units) noexcept {
  return static_cast<int32_t>(std::min<int64_t>(int64_t{units} * 2, std::numeric_limits<int32_t>::max()));
}

}  // namespace Detail::StringConverters

// ------------------------------------------------------------- the source

TStringConverters::TSourceText TStringConverters::SourceTextOf(TDataKind Source, const TConvertInfo& ci) noexcept {
  using namespace Detail::StringConverters;
  const bool wide = !IsAnsiStringKind(Source);
  const void* data = ci.Source;
  // Text in place is the caller's word. A string-heap buffer knows its
  // capacity and always ends its text with a zero: a SourceLen beyond either
  // is cut there, so nothing past the text is ever read.
  if (Source == TDataKind::AStr || Source == TDataKind::WStr) {
    int32_t length = ci.SourceLen;
    if (length < 0)
      length = wide ? BoundedLength(static_cast<const char16_t*>(data), std::numeric_limits<int32_t>::max())
                    : BoundedLength(static_cast<const char*>(data), std::numeric_limits<int32_t>::max());
    return {data, length, wide};
  }
  data = ReadCell(ci.Source);
  if (!data) return {EmptyText, 0, wide};
  int32_t limit = std::max(Detail::DataTypeMap::HeapCapacity(data), 0) / (wide ? 2 : 1);
  if (ci.SourceLen >= 0) limit = std::min(limit, ci.SourceLen);
  const int32_t length = wide ? BoundedLength(static_cast<const char16_t*>(data), limit)
                              : BoundedLength(static_cast<const char*>(data), limit);
  return {data, length, wide};
}

Sys::String TStringConverters::TSourceText::ToString() const {
  if (Length <= 0) return Sys::String();
  if (Wide) return Sys::String(static_cast<const char16_t*>(Data), static_cast<std::size_t>(Length));
  return Sys::CodePageToString(Sys::AnsiCodePage(), static_cast<const char*>(Data), static_cast<std::size_t>(Length));
}

Sys::AnsiString TStringConverters::TSourceText::ToAnsi() const {
  if (Length <= 0) return Sys::AnsiString();
  if (!Wide) return Sys::AnsiString(static_cast<const char*>(Data), static_cast<std::size_t>(Length));
  return Sys::StringToAnsi(std::u16string_view(static_cast<const char16_t*>(Data), static_cast<std::size_t>(Length)));
}

// ---------------------------------------------------------------- parsing

TConvertStatus TStringConverters::TextToInteger(const Sys::String& Text, TDataKind Target, void* Dest, bool Ignore) {
  using namespace Detail::StringConverters;
  const Sys::String text = Sys::Trim(Text);
  const bool unsigned64 = Target == TDataKind::UInt64;
  TConvertStatus status = TConvertStatus::csSuccess;
  // The value's bits: two's complement for the signed kinds, the plain
  // number for UInt64.
  uint64_t bits = 0;
  int64_t whole;
  if (Sys::TryStrToInt64(text, whole)) {
    if (unsigned64 && whole < 0)
      status = TConvertStatus::csValueOutOfRange;
    else
      bits = static_cast<uint64_t>(whole);
  } else {
    Sys::Extended x;
    if (!Sys::TryStrToFloat(text, x)) {
      status = TConvertStatus::csInvalidIntegerValue;
    } else if (unsigned64 ? !(x >= 0 && x <= UInt64High) : !(x >= Int64Low && x <= Int64High)) {
      // NaN fails both comparisons.
      status = TConvertStatus::csValueOutOfRange;
    } else {
      const Sys::Extended t = std::trunc(x);
      bits = unsigned64 ? static_cast<uint64_t>(t) : static_cast<uint64_t>(static_cast<int64_t>(t));
      if (t != x) status = TConvertStatus::csFractionTruncated;
    }
  }
  if (status != TConvertStatus::csSuccess && !Ignore) return status;

  const int64_t value = static_cast<int64_t>(bits);
  TConvertStatus range = TConvertStatus::csSuccess;
  switch (Target) {
    case TDataKind::Int8: range = InternalInt64ToInt8(Dest, Ignore, value); break;
    case TDataKind::UInt8: range = InternalInt64ToUInt8(Dest, Ignore, value); break;
    case TDataKind::Int16: range = InternalInt64ToInt16(Dest, Ignore, value); break;
    case TDataKind::UInt16: range = InternalInt64ToUInt16(Dest, Ignore, value); break;
    case TDataKind::Int32: range = InternalInt64ToInt32(Dest, Ignore, value); break;
    case TDataKind::UInt32: range = InternalInt64ToUInt32(Dest, Ignore, value); break;
    default: TPlainStorage<uint64_t>::Write(Dest, bits); break;  // Int64, UInt64
  }
  // The graver status wins: fraction < out of range < invalid.
  return std::max(status, range);
}

TConvertStatus TStringConverters::TextToFloat(const Sys::String& Text, TDataKind Target, void* Dest, bool Ignore) {
  using namespace Detail::StringConverters;
  TConvertStatus status = TConvertStatus::csSuccess;
  Sys::Extended x;
  if (!Sys::TryStrToFloat(Sys::Trim(Text), x)) {
    status = TConvertStatus::csInvalidNumericValue;
    if (!Ignore) return status;
    x = 0;
  } else if (Target != TDataKind::Extended) {
    // A number beyond the target's range never becomes an infinity: it is
    // out of range, and the bound on its side when ignoring.
    const Sys::Extended bound = Target == TDataKind::Single ? SingleBound : static_cast<Sys::Extended>(DBL_MAX);
    if (std::fabs(x) > bound) {
      status = TConvertStatus::csValueOutOfRange;
      if (!Ignore) return status;
      x = x < 0 ? -bound : bound;
    }
  }
  if (Target == TDataKind::Single)
    TKindStorage<TDataKind::Single>::Write(Dest, static_cast<float>(x));
  else if (Target == TDataKind::Float)
    TKindStorage<TDataKind::Float>::Write(Dest, static_cast<double>(x));
  else
    TKindStorage<TDataKind::Extended>::Write(Dest, x);
  return status;
}

TConvertStatus TStringConverters::TextToDateTimeKind(const Sys::String& Text, TDataKind Target, TConvertInfo& ci) {
  const bool ignore = ci.IgnoreConvertErrors;
  switch (Target) {
    case TDataKind::Date:
    case TDataKind::Time: {
      int32_t v = 0;
      const TConvertStatus status = Target == TDataKind::Date ? InternalStrToDate(Text, ci.Format, v, ignore)
                                                              : InternalStrToTime(Text, ci.Format, v, ignore);
      // A date with a time of day is written with csDataTruncated.
      if (status != TConvertStatus::csInvalidDateTimeValue || ignore) TPlainStorage<int32_t>::Write(ci.Dest, v);
      return status;
    }
    case TDataKind::DateTime: {
      Sys::TDateTime value;
      if (InternalStrToDateTime(Text, ci.Format, value)) {
        const Sys::TTimeStamp ts = Sys::DateTimeToTimeStamp(value);
        TKindStorage<TDataKind::DateTime>::Write(ci.Dest, static_cast<double>(Sys::TimeStampToMSecs(ts)));
        return TConvertStatus::csSuccess;
      }
      if (ignore)
        TKindStorage<TDataKind::DateTime>::Write(ci.Dest, static_cast<double>(int64_t{Sys::DateDelta} * Sys::MSecsPerDay));
      return TConvertStatus::csInvalidDateTimeValue;
    }
    case TDataKind::SQLTimeStamp: {
      Sys::TSQLTimeStamp stamp;
      if (InternalStrToSQLTimeStamp(Text, ci.Format, stamp)) {
        TKindStorage<TDataKind::SQLTimeStamp>::Write(ci.Dest, stamp);
        return TConvertStatus::csSuccess;
      }
      // The parse works on the target itself, so a failure leaves a zeroed
      // stamp there; ignoring, the stamp of date value 0.
      TKindStorage<TDataKind::SQLTimeStamp>::Write(
          ci.Dest, ignore ? Sys::DateTimeToSQLTimeStamp(0) : Sys::TSQLTimeStamp{});
      return TConvertStatus::csInvalidDateTimeValue;
    }
    default: {  // SQLTimeStampOffset: the text's value with a zero offset
      Sys::TSQLTimeStamp stamp;
      TConvertStatus status = TConvertStatus::csSuccess;
      if (!InternalStrToSQLTimeStamp(Text, ci.Format, stamp)) {
        status = TConvertStatus::csInvalidDateTimeValue;
        if (!ignore) return status;
        stamp = Sys::DateTimeToSQLTimeStamp(0);
      }
      TKindStorage<TDataKind::SQLTimeStampOffset>::Write(ci.Dest, Sys::SQLTimeStampToSQLTimeStampOffset(stamp, 0, 0));
      return status;
    }
  }
}

TConvertStatus TStringConverters::ParseText(TDataKind Target, TConvertInfo& ConvertInfo, const Sys::String& Text) {
  using namespace Detail::StringConverters;
  TConvertInfo& ci = ConvertInfo;
  const bool ignore = ci.IgnoreConvertErrors;
  if (IsIntegerKind(Target)) return TextToInteger(Text, Target, ci.Dest, ignore);
  if (IsFloatKind(Target)) return TextToFloat(Text, Target, ci.Dest, ignore);
  if (IsDateTimeKind(Target)) return TextToDateTimeKind(Text, Target, ci);
  switch (Target) {
    case TDataKind::BCD: {
      Sys::TBcd bcd;
      if (Sys::TryStrToBcd(Sys::Trim(Text), bcd)) return InternalBcdToCurrency(bcd, ci.Dest, ci.DestLen, ci.DestScale, ignore);
      if (ignore) TKindStorage<TDataKind::BCD>::Write(ci.Dest, 0);
      return TConvertStatus::csInvalidNumericValue;
    }
    case TDataKind::FMTBCD: {
      Sys::TBcd bcd;
      if (Sys::TryStrToBcd(Sys::Trim(Text), bcd)) return InternalFitBcd(bcd, ci.Dest, ci.DestLen, ci.DestScale, ignore);
      if (ignore) InternalFitBcd(ZeroBcd, ci.Dest, ci.DestLen, ci.DestScale, true);
      return TConvertStatus::csInvalidNumericValue;
    }
    case TDataKind::Bool: {
      bool b;
      if (Sys::TryStrToBool(Sys::Trim(Text), b)) {
        TKindStorage<TDataKind::Bool>::Write(ci.Dest, b);
        return TConvertStatus::csSuccess;
      }
      if (ignore) TKindStorage<TDataKind::Bool>::Write(ci.Dest, false);
      return TConvertStatus::csInvalidBooleanValue;
    }
    case TDataKind::Guid:
      ci.SourceLen = Text.Length();
      return InternalStrToGuid(Text, ci.SourceLen, ci.Dest, ci.DestLen, ignore);
    default:
      SYS_ASSERT_UNIT(Detail::DataTypeMap::Unit, false, u"");
      return TConvertStatus::csInvalidDataMapping;
  }
}

// ------------------------------------------------------------ text targets

TConvertStatus TStringConverters::CopyText(const TSourceText& Source, TDataKind Target, TConvertInfo& ci) {
  using namespace Detail::StringConverters;
  const bool wideTarget = !IsAnsiStringKind(Target);
  // A target of the other width gets the text re-encoded; the converted
  // text is then the source whose units SourceOffset counts.
  Sys::String wide;
  Sys::AnsiString ansi;
  const void* data = Source.Data;
  int32_t length = Source.Length;
  if (wideTarget != Source.Wide) {
    if (wideTarget) {
      wide = Source.ToString();
      data = wide.c_str();
      length = wide.Length();
    } else {
      ansi = Source.ToAnsi();
      data = ansi.c_str();
      length = ansi.Length();
    }
  }
  const int32_t offset = ClampOffset(ci.SourceOffset, length);
  ci.SourceLen = length;
  if (wideTarget) return WriteStringTarget(Target, ci, static_cast<const char16_t*>(data), offset);
  return WriteStringTarget(Target, ci, static_cast<const char*>(data), offset);
}

TConvertStatus TStringConverters::WriteMemoText(const TSourceText& Source, TDataKind Target, TConvertInfo& ci) {
  using namespace Detail::StringConverters;
  const bool ignore = ci.IgnoreConvertErrors;
  if (Target == TDataKind::Memo) {
    const Sys::AnsiString text = Source.ToAnsi();
    return InternalWriteMemo(text, ClampOffset(ci.SourceOffset, text.Length()), ci.SourceLen, ci.Dest,
                             ci.DestOffset, ci.DestLen, ignore);
  }
  const Sys::String text = Source.ToString();
  return InternalWriteWideMemo(text, ClampOffset(ci.SourceOffset, text.Length()), ci.SourceLen, ci.Dest,
                               ci.DestOffset, ci.DestLen, ignore);
}

TConvertStatus TStringConverters::WriteBlobText(const TSourceText& Source, TConvertInfo& ci) {
  using namespace Detail::StringConverters;
  // The steps of a WideMemo target, except that the blob's width is neither
  // set nor checked: the units go in as bytes, two per unit.
  const int32_t offset = ClampOffset(ci.SourceOffset, Source.Length);
  ci.SourceLen = Source.Length - offset;
  if (ci.DestLen > 0) ci.DestLen -= ci.DestOffset;
  TConvertStatus status = TConvertStatus::csSuccess;
  if (ci.DestLen > 0 && ci.DestLen < ci.SourceLen) {
    status = TConvertStatus::csStringTruncated;
    if (!ci.IgnoreConvertErrors) return status;
  } else {
    ci.DestLen = ci.SourceLen;
  }
  TBlob& blob = BlobOf(ci.Dest);
  blob.EnableRollback();
  if (ci.DestOffset == 0) blob.Clear();
  blob.Write(Doubled(ci.DestOffset), Doubled(ci.DestLen), static_cast<const char16_t*>(Source.Data) + offset);
  ci.DestLen += ci.DestOffset;
  return status;
}

TConvertStatus TStringConverters::WriteTextBytes(const TSourceText& Source, TDataKind Target, TConvertInfo& ci) {
  using namespace Detail::StringConverters;
  // Offsets and lengths count bytes, also for UTF-16 text.
  ci.SourceLen = Source.Wide ? Doubled(Source.Length) : Source.Length;
  const int32_t offset = ClampOffset(ci.SourceOffset, ci.SourceLen);
  return WriteBinaryTarget(Target, ci, Source.Data, offset);
}

TConvertStatus TStringConverters::SetVariantText(const TSourceText& Source, TConvertInfo& ci) {
  using namespace Detail::StringConverters;
  if (Source.Wide)
    return WriteVariant(ci, Sys::Variant(Sys::WideString(static_cast<const char16_t*>(Source.Data),
                                                          static_cast<std::size_t>(Source.Length))));
  return WriteVariant(ci, Sys::Variant(Source.ToAnsi()));
}

// ------------------------------------------------------------ registration

void RegisterStringConverters() { RegisterConverterFamily<TConverterFamily::cfString>(); }

}  // namespace Ferrin
