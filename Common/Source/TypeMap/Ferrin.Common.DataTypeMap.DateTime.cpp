// The converters from the date and time kinds: decoding each source into a
// (day number, milliseconds) time stamp with its validity status, the
// conversions among the five kinds, the shift of an SQLTimeStampOffset into
// local time, the text of each kind, the date Variant, and the family's
// registration.
//
// Texts use the process format settings (never the converters' own parse
// settings).
#include "Ferrin.Common.DataTypeMap.DateTime.h"

#include <string_view>

#include "Ferrin.Common.DataTypeMap.Internal.h"
#include "Ferrin.Common.TimeStamp.h"
#include "Ferrin.Common.VexMemData.h"
#include "Ferrin.Common.VexMemUtils.h"
#include "Sys.DateUtils.h"
#include "Sys.Format.h"
#include "Sys.SqlTimSt.h"
#include "Sys.TimeZone.h"
#include "Sys.Variants.h"

namespace Ferrin {

namespace Detail::DateTimeConverters {

// The time stamp an invalid value is replaced by: 1899-12-30 00:00, the
// platform's date value 0.
constexpr Sys::TTimeStamp SubstituteStamp = {0, Sys::DateDelta};

// The trailing markers a format loses first when it is too long for its
// target, longest first; compared case-sensitively.
constexpr std::u16string_view AmPmMarkers[] = {u"AM/PM", u"AMPM", u"A/P"};

inline bool Failed(TConvertStatus s) noexcept { return s != TConvertStatus::csSuccess; }

// The local wall time of the instant an SQLTimeStampOffset names: its stamp
// less its own offset is UTC, plus the local offset in force at that UTC
// instant. A stamp field out of range raises the platform's encoding error.
Sys::TDateTime LocalDateTimeOf(const Sys::TSQLTimeStampOffset& value) {
  const Sys::TDateTime stamp = Sys::SQLTimeStampToDateTime(Sys::SQLTimeStampOffsetToSQLTimeStamp(value));
  const Sys::TDateTime utc = Sys::IncMinute(stamp, -TimeZoneOffsetMinutes(value));
  return Sys::IncMinute(utc, Sys::LocalUtcOffsetAtUtc(utc));
}

// The same in local time as a stamp, keeping the source's Fractions.
Sys::TSQLTimeStamp LocalStampOf(const Sys::TSQLTimeStampOffset& value) {
  Sys::TSQLTimeStamp local = Sys::DateTimeToSQLTimeStamp(LocalDateTimeOf(value));
  local.Fractions = value.Fractions;
  return local;
}

// "+hh:mm" or "-hh:mm" as stored; the sign follows TimeZoneOffsetMinutes, so
// (0, 30) is -00:30.
Sys::String OffsetText(const Sys::TSQLTimeStampOffset& value) {
  const bool negative = value.TimeZoneHour < 0 || (value.TimeZoneHour == 0 && value.TimeZoneMinute > 0);
  const int hours = value.TimeZoneHour < 0 ? -value.TimeZoneHour : value.TimeZoneHour;
  return Sys::Format(u"%s%.2d:%.2d", Sys::String(negative ? u"-" : u"+"), hours, int{value.TimeZoneMinute});
}

double MSecsOf(const Sys::TTimeStamp& ts) noexcept { return static_cast<double>(Sys::TimeStampToMSecs(ts)); }

}  // namespace Detail::DateTimeConverters

// ---------------------------------------------------------------- decoding

TConvertStatus TDateTimeConverters::DecodeStamp(const Sys::TSQLTimeStamp& Value, Sys::TTimeStamp& Result) {
  Sys::TSQLTimeStamp checked;
  if (Detail::DateTimeConverters::Failed(InternalCheckSQLTimeStamp(Value, checked))) {
    Result = Detail::DateTimeConverters::SubstituteStamp;
    return TConvertStatus::csInvalidSQLTimeStampValue;
  }
  Result = Sys::DateTimeToTimeStamp(Sys::SQLTimeStampToDateTime(checked));
  return TConvertStatus::csSuccess;
}

TConvertStatus TDateTimeConverters::Decode(TDataKind Source, const void* Value, Sys::TTimeStamp& Result) {
  using namespace Detail::DateTimeConverters;
  switch (Source) {
    case TDataKind::Date: {
      const int32_t day = TKindStorage<TDataKind::Date>::Read(Value);
      if (day <= 0) {
        Result = SubstituteStamp;
        return TConvertStatus::csInvalidDateTimeValue;
      }
      Result = {0, day};
      return TConvertStatus::csSuccess;
    }
    case TDataKind::Time: {
      const int32_t time = TKindStorage<TDataKind::Time>::Read(Value);
      Result = {time < 0 ? 0 : time, Sys::DateDelta};
      return time < 0 ? TConvertStatus::csInvalidDateTimeValue : TConvertStatus::csSuccess;
    }
    case TDataKind::DateTime:
      return InternalMSecsToTimeStamp(TKindStorage<TDataKind::DateTime>::Read(Value), Result);
    case TDataKind::SQLTimeStamp:
      return DecodeStamp(TKindStorage<TDataKind::SQLTimeStamp>::Read(Value), Result);
    default:  // SQLTimeStampOffset: shifted to local time first, checked after
      return DecodeStamp(LocalStampOf(TKindStorage<TDataKind::SQLTimeStampOffset>::Read(Value)), Result);
  }
}

// ------------------------------------------------ among date and time kinds

TConvertStatus TDateTimeConverters::ConvertDateTime(TDataKind Source, TDataKind Target, TConvertInfo& ci) {
  using namespace Detail::DateTimeConverters;
  const bool ignore = ci.IgnoreConvertErrors;

  // Between the two stamp kinds the fields are checked in place; only the
  // offset is attached or shifted away.
  if (Source == TDataKind::SQLTimeStamp && Target == TDataKind::SQLTimeStampOffset) {
    Sys::TSQLTimeStamp checked;
    const TConvertStatus status = InternalCheckSQLTimeStamp(TKindStorage<TDataKind::SQLTimeStamp>::Read(ci.Source), checked);
    if (Failed(status) && !ignore) return status;
    Sys::TSQLTimeStampOffset result;
    InternalToSQLTimeStampOffset(checked, result);
    TKindStorage<TDataKind::SQLTimeStampOffset>::Write(ci.Dest, result);
    return status;
  }
  if (Source == TDataKind::SQLTimeStampOffset && Target == TDataKind::SQLTimeStamp) {
    Sys::TSQLTimeStampOffset checked;
    const TConvertStatus status =
        InternalCheckSQLTimeStampOffset(TKindStorage<TDataKind::SQLTimeStampOffset>::Read(ci.Source), checked);
    if (Failed(status) && !ignore) return status;
    TKindStorage<TDataKind::SQLTimeStamp>::Write(ci.Dest, LocalStampOf(checked));
    return status;
  }

  Sys::TTimeStamp ts;
  TConvertStatus status = Decode(Source, ci.Source, ts);
  switch (Target) {
    case TDataKind::Date:
      if (!Failed(status) && ts.Time != 0) status = TConvertStatus::csDataTruncated;
      if (Failed(status) && !ignore) return status;
      TKindStorage<TDataKind::Date>::Write(ci.Dest, ts.Date);
      return status;
    case TDataKind::Time:
      // Day 0 (a DateTime below one day) and 1899-12-30 carry no real date.
      if (!Failed(status) && ts.Date != 0 && ts.Date != Sys::DateDelta) status = TConvertStatus::csDataTruncated;
      if (Failed(status) && !ignore) return status;
      TKindStorage<TDataKind::Time>::Write(ci.Dest, ts.Time);
      return status;
    case TDataKind::DateTime:
      if (Failed(status) && !ignore) return status;
      TKindStorage<TDataKind::DateTime>::Write(ci.Dest, MSecsOf(ts));
      return status;
    default: {  // SQLTimeStamp, SQLTimeStampOffset from Date, Time, DateTime
      if (Failed(status) && !ignore) return status;
      const Sys::TSQLTimeStamp stamp = Sys::DateTimeToSQLTimeStamp(TimeStampToDateTimeValue(ts));
      if (Target == TDataKind::SQLTimeStamp) {
        TKindStorage<TDataKind::SQLTimeStamp>::Write(ci.Dest, stamp);
      } else {
        Sys::TSQLTimeStampOffset result;
        InternalToSQLTimeStampOffset(stamp, result);
        TKindStorage<TDataKind::SQLTimeStampOffset>::Write(ci.Dest, result);
      }
      return status;
    }
  }
}

// -------------------------------------------------------------------- text

Sys::String TDateTimeConverters::FitFormat(const Sys::String& F, int32_t DestLen, bool Memo) {
  using namespace Detail::DateTimeConverters;
  if (DestLen >= F.Length() || (Memo && DestLen <= 0)) return F;
  std::u16string_view f = F.View();
  bool markerDropped = false;
  for (const std::u16string_view marker : AmPmMarkers) {
    if (f.size() > marker.size() && f.ends_with(marker)) {
      f.remove_suffix(marker.size());
      markerDropped = true;
      break;
    }
  }
  if (!markerDropped) {
    while (!f.empty() && f.back() == u'z' && static_cast<int64_t>(f.size()) > DestLen) f.remove_suffix(1);
    if (!f.empty() && f.back() == u'.') f.remove_suffix(1);
  }
  return Sys::Trim(Sys::String(f));
}

TConvertStatus TDateTimeConverters::RenderText(TDataKind Source, const TConvertInfo& ci, bool Memo,
                                               Sys::String& Text) {
  using namespace Detail::DateTimeConverters;
  const Sys::String f = ci.Format.IsEmpty() ? Sys::String() : FitFormat(ci.Format, ci.DestLen, Memo);
  Text = Sys::String();
  switch (Source) {
    case TDataKind::Date:
    case TDataKind::Time:
    case TDataKind::DateTime: {
      Sys::TTimeStamp ts;
      const TConvertStatus status = Decode(Source, ci.Source, ts);
      if (Failed(status)) return status;
      const Sys::TDateTime value = TimeStampToDateTimeValue(ts);
      if (!f.IsEmpty())
        Text = Sys::FormatDateTime(f, value);
      else if (Source == TDataKind::Date)
        Text = Sys::DateToStr(value);
      else if (Source == TDataKind::Time)
        Text = Sys::TimeToStr(value);
      else
        Text = Sys::DateTimeToStr(value);
      return TConvertStatus::csSuccess;
    }
    case TDataKind::SQLTimeStamp:
      Text = FormatSQLTimeStamp(f, TKindStorage<TDataKind::SQLTimeStamp>::Read(ci.Source), Sys::FormatSettings());
      return TConvertStatus::csSuccess;
    default: {  // SQLTimeStampOffset: the stamp as stored, then its offset
      const Sys::TSQLTimeStampOffset value = TKindStorage<TDataKind::SQLTimeStampOffset>::Read(ci.Source);
      Text = FormatSQLTimeStamp(f, Sys::SQLTimeStampOffsetToSQLTimeStamp(value), Sys::FormatSettings()) + u" " +
             OffsetText(value);
      return TConvertStatus::csSuccess;
    }
  }
}

// ----------------------------------------------------------------- Variant

TConvertStatus TDateTimeConverters::SetVariant(TDataKind Source, TConvertInfo& ci) {
  using namespace Detail::DateTimeConverters;
  TConvertStatus status;
  double value;
  if (Source == TDataKind::Date || Source == TDataKind::Time) {
    // No check: a day of 0 or less, or a negative time, names no date value
    // and raises the time-stamp error.
    const int32_t v = TPlainStorage<int32_t>::Read(ci.Source);
    const Sys::TTimeStamp ts = Source == TDataKind::Date ? Sys::TTimeStamp{0, v} : Sys::TTimeStamp{v, Sys::DateDelta};
    status = TConvertStatus::csSuccess;
    value = TimeStampToDateTimeValue(ts);
  } else if (Source == TDataKind::SQLTimeStampOffset) {
    // Checked before the shift, unlike the other targets.
    Sys::TSQLTimeStampOffset checked;
    status = InternalCheckSQLTimeStampOffset(TKindStorage<TDataKind::SQLTimeStampOffset>::Read(ci.Source), checked);
    if (Failed(status) && !ci.IgnoreConvertErrors) return status;
    value = Failed(status) ? 0 : TimeStampToDateTimeValue(Sys::DateTimeToTimeStamp(LocalDateTimeOf(checked)));
  } else {
    Sys::TTimeStamp ts;
    status = Decode(Source, ci.Source, ts);
    if (Failed(status) && !ci.IgnoreConvertErrors) return status;
    value = TimeStampToDateTimeValue(ts);
  }
  WriteVariant(ci, Sys::Variant(Sys::TDateTime(value)));
  return status;
}

// ------------------------------------------------------------ registration

void RegisterDateTimeConverters() { RegisterConverterFamily<TConverterFamily::cfDateTime>(); }

}  // namespace Ferrin
