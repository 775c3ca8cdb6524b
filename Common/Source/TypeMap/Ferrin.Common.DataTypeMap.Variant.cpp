// The Variant and GUID converters.
//
// A Variant conversion that raises is a bad value like any other: the whole
// road from the Variant to the target's value (for dates also the split into
// day and time) runs under one guard, and what escapes it becomes the
// target's status, with the target's zero value written under
// IgnoreConvertErrors.
#include "Ferrin.Common.DataTypeMap.Variant.h"

#include <cmath>
#include <cstring>

#include "Ferrin.Common.DataTypeMap.Float.h"
#include "Ferrin.Common.DataTypeMap.Internal.h"
#include "Ferrin.Common.VexMemData.h"
#include "Ferrin.Common.VexMemUtils.h"
#include "Sys.CodePages.h"
#include "Sys.DateUtils.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Variants.h"

namespace Ferrin {

namespace Detail::DataTypeMap::Variants {

// The value rounded to a narrower floating type; false when a finite value
// does not fit it (the platform's overflow on the store).
template <class T>
bool RoundFloat(Sys::Extended x, T& result) noexcept {
  result = static_cast<T>(x);
  return !(std::isinf(result) && std::isfinite(x));
}

}  // namespace Detail::DataTypeMap::Variants

using TVariantConverters = TFamilyConverters<TConverterFamily::cfVariant>;

TConvertStatus TVariantConverters::VariantToInteger(TConvertInfo& ci, TDataKind target) {
  const Sys::Variant& v = VariantObjectOf(ci.Source).Value();
  const bool ignore = ci.IgnoreConvertErrors;
  int64_t value = 0;
  uint64_t unsignedValue = 0;
  try {
    if (target == TDataKind::UInt64)
      unsignedValue = v.AsUInt64();
    else if (target == TDataKind::UInt32 || target == TDataKind::Int64)
      value = v.AsInt64();
    else
      value = v.AsInteger();  // a value beyond 32 bits fails here
  } catch (const Sys::Exception&) {
    if (ignore) std::memset(ci.Dest, 0, static_cast<std::size_t>(KindStorageSize(target)));
    return TConvertStatus::csInvalidIntegerValue;
  }
  switch (target) {
    case TDataKind::Int8:
      return InternalInt64ToInt8(ci.Dest, ignore, value);
    case TDataKind::UInt8:
      return InternalInt64ToUInt8(ci.Dest, ignore, value);
    case TDataKind::Int16:
      return InternalInt64ToInt16(ci.Dest, ignore, value);
    case TDataKind::UInt16:
      return InternalInt64ToUInt16(ci.Dest, ignore, value);
    case TDataKind::Int32:
      return InternalInt64ToInt32(ci.Dest, ignore, value);
    case TDataKind::UInt32:
      return InternalInt64ToUInt32(ci.Dest, ignore, value);
    case TDataKind::Int64:
      TKindStorage<TDataKind::Int64>::Write(ci.Dest, value);
      return TConvertStatus::csSuccess;
    default:
      TKindStorage<TDataKind::UInt64>::Write(ci.Dest, unsignedValue);
      return TConvertStatus::csSuccess;
  }
}

TConvertStatus TVariantConverters::VariantToFloat(TConvertInfo& ci, TDataKind target) {
  using Detail::DataTypeMap::Variants::RoundFloat;
  Sys::Extended x = 0;
  bool converted;
  try {
    x = VariantObjectOf(ci.Source).Value().AsExtended();
    converted = true;
  } catch (const Sys::Exception&) {
    converted = false;
  }
  float single = 0;
  double dbl = 0;
  if (converted) {
    if (target == TDataKind::Single)
      converted = RoundFloat(x, single);
    else if (target == TDataKind::Float)
      converted = RoundFloat(x, dbl);
  }
  if (!converted) {
    if (!ci.IgnoreConvertErrors) return TConvertStatus::csInvalidNumericValue;
    x = 0;
    single = 0;
    dbl = 0;
  }
  if (target == TDataKind::Single)
    TKindStorage<TDataKind::Single>::Write(ci.Dest, single);
  else if (target == TDataKind::Float)
    TKindStorage<TDataKind::Float>::Write(ci.Dest, dbl);
  else
    TKindStorage<TDataKind::Extended>::Write(ci.Dest, x);
  return converted ? TConvertStatus::csSuccess : TConvertStatus::csInvalidNumericValue;
}

TConvertStatus TVariantConverters::VariantToDecimal(TConvertInfo& ci, TDataKind target) {
  // The value goes the road of an Extended source; a Variant that does not
  // convert goes it as 0 under Ignore and reports csInvalidNumericValue.
  Sys::Extended x = 0;
  bool converted = true;
  try {
    x = VariantObjectOf(ci.Source).Value().AsExtended();
  } catch (const Sys::Exception&) {
    if (!ci.IgnoreConvertErrors) return TConvertStatus::csInvalidNumericValue;
    converted = false;
  }
  uint8_t image[KindStorageSize(TDataKind::Extended)];
  TKindStorage<TDataKind::Extended>::Write(image, x);
  TConvertInfo decimal = ci;
  decimal.Source = image;
  decimal.SourceOffset = 0;
  const TConvertStatus status =
      target == TDataKind::BCD ? ExtendedToBCD(decimal) : ExtendedToFMTBCD(decimal);
  return converted ? status : TConvertStatus::csInvalidNumericValue;
}

TConvertStatus TVariantConverters::VariantToBool(TConvertInfo& ci) {
  bool value;
  try {
    value = VariantObjectOf(ci.Source).Value().AsBoolean();
  } catch (const Sys::Exception&) {
    if (ci.IgnoreConvertErrors) TKindStorage<TDataKind::Bool>::Write(ci.Dest, false);
    return TConvertStatus::csInvalidBooleanValue;
  }
  TKindStorage<TDataKind::Bool>::Write(ci.Dest, value);
  return TConvertStatus::csSuccess;
}

TConvertStatus TVariantConverters::VariantToDateTime(TConvertInfo& ci, TDataKind target) {
  const bool ignore = ci.IgnoreConvertErrors;
  TConvertStatus status = TConvertStatus::csSuccess;
  Sys::TTimeStamp ts;
  Sys::TSQLTimeStamp stamp{};
  try {
    // A text is read as a number of days, not as a date.
    ts = Sys::DateTimeToTimeStamp(VariantObjectOf(ci.Source).Value().AsDouble());
    if (target == TDataKind::SQLTimeStamp || target == TDataKind::SQLTimeStampOffset)
      stamp = Sys::DateTimeToSQLTimeStamp(TimeStampToDateTimeValue(ts));
  } catch (const Sys::Exception&) {
    if (!ignore) return TConvertStatus::csInvalidDateTimeValue;
    // The target's zero: day and time 0, the stamp of TDateTime 0.
    status = TConvertStatus::csInvalidDateTimeValue;
    ts = Sys::TTimeStamp();
    stamp = Sys::DateTimeToSQLTimeStamp(0);
  }
  switch (target) {
    case TDataKind::Date:
      if (status == TConvertStatus::csSuccess && ts.Time != 0) {
        status = TConvertStatus::csDataTruncated;
        if (!ignore) return status;
      }
      TKindStorage<TDataKind::Date>::Write(ci.Dest, ts.Date);
      return status;
    case TDataKind::Time:
      // A value without a date part lies on day 0 of TDateTime.
      if (status == TConvertStatus::csSuccess && ts.Date != Sys::DateDelta && ts.Date != 0) {
        status = TConvertStatus::csDataTruncated;
        if (!ignore) return status;
      }
      TKindStorage<TDataKind::Time>::Write(ci.Dest, ts.Time);
      return status;
    case TDataKind::DateTime:
      TKindStorage<TDataKind::DateTime>::Write(ci.Dest, static_cast<double>(ts.Date) * Sys::MSecsPerDay + ts.Time);
      return status;
    case TDataKind::SQLTimeStamp:
      TKindStorage<TDataKind::SQLTimeStamp>::Write(ci.Dest, stamp);
      return status;
    default: {
      Sys::TSQLTimeStampOffset withOffset;
      InternalToSQLTimeStampOffset(stamp, withOffset);
      TKindStorage<TDataKind::SQLTimeStampOffset>::Write(ci.Dest, withOffset);
      return status;
    }
  }
}

TConvertStatus TVariantConverters::VariantToText(TConvertInfo& ci, TDataKind target) {
  const Sys::Variant& v = VariantObjectOf(ci.Source).Value();
  const bool ignore = ci.IgnoreConvertErrors;
  TConvertStatus status = TConvertStatus::csSuccess;
  Sys::String text;
  Sys::AnsiString ansi;
  try {
    if (!IsAnsiStringKind(target))
      text = Sys::VarToStr(v);
    else if (v.VType() == Sys::varString)
      ansi = v.AsAnsiString();
    else
      ansi = AnsiTextOf(Sys::VarToStr(v));
  } catch (const Sys::Exception&) {
    if (!ignore) return TConvertStatus::csInvalidDataMapping;
    status = TConvertStatus::csInvalidDataMapping;  // the empty text is written
  }
  TConvertStatus written;
  if (IsAnsiStringKind(target)) {
    ci.SourceLen = ansi.Length();
    written = WriteStringTarget(target, ci, ansi.c_str(), ci.SourceOffset);
  } else {
    ci.SourceLen = text.Length();
    written = WriteStringTarget(target, ci, text.c_str(), ci.SourceOffset);
  }
  return status != TConvertStatus::csSuccess ? status : written;
}

TConvertStatus TVariantConverters::VariantToBinary(TConvertInfo& ci, TDataKind target) {
  const Sys::Variant& v = VariantObjectOf(ci.Source).Value();
  const void* data;
  int32_t size;
  const TConvertStatus status = InternalVariantToBytes(v, data, size);
  ci.SourceLen = size;
  if (size == 0) {
    // Nothing to write, not even a count: Empty, Null, or no byte form.
    ci.DestLen = ci.DestOffset;
    return status;
  }
  return WriteBinaryTarget(target, ci, data, ci.SourceOffset);
}

TConvertStatus TVariantConverters::GuidToText(TConvertInfo& ci, TDataKind target) {
  const char* chars = static_cast<const char*>(ci.Source);
  if (IsAnsiStringKind(target)) return WriteStringTarget(target, ci, chars, ci.SourceOffset);
  // The SourceLen characters from the start, widened; SourceOffset then
  // counts characters of the wide text.
  const Sys::String text =
      ci.SourceLen > 0 ? Sys::AnsiToString(Sys::AnsiString(chars, static_cast<std::size_t>(ci.SourceLen)))
                       : Sys::String();
  ci.SourceLen = text.Length();
  return WriteStringTarget(target, ci, text.c_str(), ci.SourceOffset);
}

TConvertStatus TVariantConverters::GuidToBinary(TConvertInfo& ci, TDataKind target) {
  using Detail::DataTypeMap::GuidByteCount;
  const bool ignore = ci.IgnoreConvertErrors;
  if (target == TDataKind::Bytes) {
    const TConvertStatus status = InternalGuidToBytes(ci.Source, ci.SourceLen, ci.Dest, ci.DestLen, ignore);
    ci.SourceLen = GuidByteCount;
    return status;
  }
  if (target == TDataKind::VarBytes) {
    // The count says how many bytes were written, never more than the
    // capacity; a refused conversion writes nothing, the count included.
    auto* dest = static_cast<uint8_t*>(ci.Dest);
    int32_t written = ci.DestLen;
    const TConvertStatus status = InternalGuidToBytes(ci.Source, ci.SourceLen, dest + sizeof(uint16_t), written, ignore);
    if (status != TConvertStatus::csSuccess && !ignore) {
      ci.SourceLen = 0;
      return status;
    }
    TPlainStorage<uint16_t>::Write(dest, static_cast<uint16_t>(written));
    ci.SourceLen = written;
    ci.DestLen = written;
    return status;
  }
  // The string-heap forms: decoded into scratch room first, then written
  // with DestOffset and the room of the target.
  uint8_t bytes[GuidByteCount];
  int32_t decoded = GuidByteCount;
  const TConvertStatus status = InternalGuidToBytes(ci.Source, ci.SourceLen, bytes, decoded, ignore);
  if (status != TConvertStatus::csSuccess && !ignore) return status;
  ci.SourceLen = GuidByteCount;
  const TConvertStatus written = WriteBinaryTarget(target, ci, bytes, 0);
  return status != TConvertStatus::csSuccess ? status : written;
}

void RegisterVariantConverters() { RegisterConverterFamily<TConverterFamily::cfVariant>(); }

}  // namespace Ferrin
