// SQL time stamps: conversions to and from TDateTime, validation, text
// (through the shared date pattern engine, from the fields directly) and the
// two custom Variant types.
#include "Sys.SqlTimSt.h"

#include "Sys.CustomVariants.h"
#include "Sys.DateFormat.h"
#include "Sys.Format.h"
#include "Sys.TimeZone.h"
#include "Sys.VarConvert.h"

namespace Sys {

namespace Detail::SqlTimSt {

// The fields go over one by one with no check and no trip through TDateTime, so a stamp that is
// not a valid date is not rejected here.
TDateFields FieldsOf(const TSQLTimeStamp& ts) noexcept {
  TDateFields f;
  f.Year = ts.Year;
  f.Month = ts.Month;
  f.Day = ts.Day;
  f.Hour = ts.Hour;
  f.Minute = ts.Minute;
  f.Second = ts.Second;
  f.Fraction = ts.Fractions;
  return f;
}

// Blank means all seven fields are zero. Midnight on a real date is not blank, and neither is a
// zero date with a time.
bool IsBlank(const TSQLTimeStamp& ts) noexcept {
  return ts.Year == 0 && ts.Month == 0 && ts.Day == 0 && ts.Hour == 0 && ts.Minute == 0 && ts.Second == 0 &&
         ts.Fractions == 0;
}

// "+hh:mm" / "-hh:mm" of an offset in minutes.
String OffsetText(int32_t minutes) {
  // The sign is written apart from the magnitude, because it would be lost with a zero hour: -30
  // gives "-00:30", and -90 gives "-01:30".
  const int32_t m = minutes < 0 ? -minutes : minutes;
  return Format(u"%s%.2d:%.2d", String(minutes < 0 ? u"-" : u"+"), m / 60, m % 60);
}

// Milliseconds since 1970-01-01 UTC of an offset stamp, from its fields
// (no calendar check), for ordering.
int64_t UtcMSecs(const TSQLTimeStampOffset& ts) noexcept {
  // The offset is subtracted to get from the stamp's clock to UTC. 1970-01-02 00:30 at +01:00
  // gives 86,400,000 + 1,800,000 - 3,600,000 = 84,600,000, the same as 1970-01-01 23:30 at +00:00.
  // The sums are made in 64 bits, since milliseconds overflow 32 bits within a month.
  const int64_t days = DaysFromCivil(ts.Year, ts.Month, ts.Day);
  const int64_t ms = (((int64_t{ts.Hour} * 60 + ts.Minute) * 60 + ts.Second) * 1000) + ts.Fractions;
  return days * MSecsPerDay + ms - int64_t{SQLTimeStampOffsetMinutes(ts)} * 60000;
}

class TSQLTimeStampVariantType final : public TRecordVariantType<TSQLTimeStamp> {
  SYS_CLASS(TSQLTimeStampVariantType, TCustomVariantType)
 public:
  bool IsClear(const TVarData& v) const override {
    const TSQLTimeStamp* ts = RecordOf(v);
    return !ts || IsBlank(*ts);
  }
  void Cast(TVarData& dest, const TVarData& source) override {
    SetRecord(dest, VarToSQLTimeStamp(Variant::FromData(source)));
  }
  // Text is made straight from the fields; any other target goes through TDateTime, and CastResult
  // brings the result to the type asked for. The source must hold a record, as it is dereferenced
  // unchecked.
  void CastTo(TVarData& dest, const TVarData& source, TVarType varType) override {
    const TSQLTimeStamp& ts = *RecordOf(source);
    Variant r;
    if (varType == varUString || varType == varOleStr || varType == varString)
      r = SQLTimeStampToStr(String(), ts);
    else
      r = SQLTimeStampToDateTime(ts);
    CastResult(dest, r, varType);
  }
  // Both sides are converted first, so either may be text or a number, and one that cannot be
  // converted raises. Both get the same default offset, which therefore cancels out of the order.
  TVariantRelationship Compare(const TVarData& left, const TVarData& right) override {
    const TSQLTimeStamp a = VarToSQLTimeStamp(Variant::FromData(left));
    const TSQLTimeStamp b = VarToSQLTimeStamp(Variant::FromData(right));
    return VarOps::Order(UtcMSecs(SQLTimeStampToSQLTimeStampOffset(a)), UtcMSecs(SQLTimeStampToSQLTimeStampOffset(b)));
  }
};

class TSQLTimeStampOffsetVariantType final : public TRecordVariantType<TSQLTimeStampOffset> {
  SYS_CLASS(TSQLTimeStampOffsetVariantType, TCustomVariantType)
 public:
  bool IsClear(const TVarData& v) const override {
    const TSQLTimeStampOffset* ts = RecordOf(v);
    // The offset fields count too: a stamp of zeros with an offset of +01:00 is not clear.
    return !ts || (IsBlank(SQLTimeStampOffsetToSQLTimeStamp(*ts)) && ts->TimeZoneHour == 0 && ts->TimeZoneMinute == 0);
  }
  void Cast(TVarData& dest, const TVarData& source) override {
    SetRecord(dest, VarToSQLTimeStampOffset(Variant::FromData(source)));
  }
  // Text keeps the stamp's own clock and appends its offset, so 12:00 at +02:00 stays 12:00. The
  // other targets get the time converted to the local zone.
  void CastTo(TVarData& dest, const TVarData& source, TVarType varType) override {
    const TSQLTimeStampOffset& ts = *RecordOf(source);
    Variant r;
    if (varType == varUString || varType == varOleStr || varType == varString)
      r = SQLTimeStampToStr(String(), SQLTimeStampOffsetToSQLTimeStamp(ts)) + u" " +
          OffsetText(SQLTimeStampOffsetMinutes(ts));
    else if (varType == VarSQLTimeStamp())
      r = VarSQLTimeStampCreate(VarToSQLTimeStamp(Variant::FromData(source)));
    else
      r = SQLTimeStampOffsetToLocalDateTime(ts);
    CastResult(dest, r, varType);
  }
  // Instants are compared, not clock fields: 12:00 at +02:00 equals 10:00 at +00:00 on the same
  // day.
  TVariantRelationship Compare(const TVarData& left, const TVarData& right) override {
    return VarOps::Order(UtcMSecs(VarToSQLTimeStampOffset(Variant::FromData(left))),
                         UtcMSecs(VarToSQLTimeStampOffset(Variant::FromData(right))));
  }
};

// Registered on first use.
using TStampType = TOnDemandVariantType<TSQLTimeStampVariantType>;
using TOffsetType = TOnDemandVariantType<TSQLTimeStampOffsetVariantType>;

}  // namespace Detail::SqlTimSt

// ------------------------------------------------------------ conversions

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime dt) {
  int y, m, d, h, n, s, ms;
  DecodeDateTime(dt, y, m, d, h, n, s, ms);
  TSQLTimeStamp ts;
  ts.Year = static_cast<int16_t>(y);
  ts.Month = static_cast<uint16_t>(m);
  ts.Day = static_cast<uint16_t>(d);
  ts.Hour = static_cast<uint16_t>(h);
  ts.Minute = static_cast<uint16_t>(n);
  ts.Second = static_cast<uint16_t>(s);
  // Fractions counts milliseconds, 0 to 999, throughout this code.
  ts.Fractions = static_cast<uint32_t>(ms);
  return ts;
}

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& ts) {
  // A blank stamp has month 0 and day 0, which are no date to encode, so it is answered as 0
  // beforehand.
  if (Detail::SqlTimSt::IsBlank(ts)) return 0;
  const TDateTime date = EncodeDate(ts.Year, ts.Month, ts.Day);
  // Checked before the cast to int, which would turn a huge unsigned value negative: 4,294,967,295
  // would become -1.
  if (ts.Fractions >= 1000) throw EConvertError(Msg::STimeEncodeError);
  // Date and time cannot simply be added: in a negative TDateTime the fraction still counts
  // forward from midnight, so day -1 at 06:00 is -1.25, not -0.75.
  return ComposeDateTime(date, EncodeTime(ts.Hour, ts.Minute, ts.Second, static_cast<int>(ts.Fractions)));
}

bool IsValidSQLTimeStamp(const TSQLTimeStamp& ts) noexcept {
  // An all-zero date is accepted with any time in range, so a blank stamp is valid. Once one date
  // field is set, the three must form a real date.
  if (ts.Year != 0 || ts.Month != 0 || ts.Day != 0) {
    TDateTime d;
    if (!TryEncodeDate(ts.Year, ts.Month, ts.Day, d)) return false;
  }
  return ts.Hour <= 23 && ts.Minute <= 59 && ts.Second <= 59 && ts.Fractions < 1000;
}

void CheckSqlTimeStamp(const TSQLTimeStamp& ts) {
  if (!IsValidSQLTimeStamp(ts)) throw EConvertError(Msg::SInvalidSQLTimeStamp);
}

String SQLTimeStampToStr(const String& format, const TSQLTimeStamp& ts) {
  return SQLTimeStampToStr(format, ts, FormatSettings());
}

String SQLTimeStampToStr(const String& format, const TSQLTimeStamp& ts, const TFormatSettings& fs) {
  return Detail::FormatDateFields(format.View(), Detail::SqlTimSt::FieldsOf(ts), Detail::TFractionStyle::LeadingDigits,
                                  fs);
}

bool TryStrToSQLTimeStamp(const String& s, TSQLTimeStamp& ts) { return TryStrToSQLTimeStamp(s, ts, FormatSettings()); }

bool TryStrToSQLTimeStamp(const String& s, TSQLTimeStamp& ts, const TFormatSettings& fs) {
  Detail::TDateFields f;
  bool hasDate = false;
  if (!Detail::ScanDateTimeText(s.View(), Detail::TDateScanMode::DateTime, fs, f, hasDate)) return false;
  if (!hasDate) {
    // A time alone gets day zero of TDateTime, so "06:00" converts to 0.25 with no whole days.
    f.Year = 1899;
    f.Month = 12;
    f.Day = 30;
  }
  TDateTime check;
  // Only the success of the two calls matters; the value in check is overwritten and dropped.
  if (!TryEncodeDate(f.Year, f.Month, f.Day, check) ||
      !TryEncodeTime(f.Hour, f.Minute, f.Second, static_cast<int>(f.Fraction), check))
    return false;
  TSQLTimeStamp r;
  r.Year = static_cast<int16_t>(f.Year);
  r.Month = static_cast<uint16_t>(f.Month);
  r.Day = static_cast<uint16_t>(f.Day);
  r.Hour = static_cast<uint16_t>(f.Hour);
  r.Minute = static_cast<uint16_t>(f.Minute);
  r.Second = static_cast<uint16_t>(f.Second);
  r.Fractions = f.Fraction;
  // Assigned after every check has passed, so a failed call leaves the caller's stamp as it was.
  ts = r;
  return true;
}

TSQLTimeStamp StrToSQLTimeStamp(const String& s) {
  TSQLTimeStamp ts;
  if (!TryStrToSQLTimeStamp(s, ts)) throw EConvertError(Msg::SCouldNotParseTimeStamp);
  return ts;
}

// Drops the offset without shifting the clock; SQLTimeStampOffsetToLocalDateTime is the one that
// converts.
TSQLTimeStamp SQLTimeStampOffsetToSQLTimeStamp(const TSQLTimeStampOffset& ts) noexcept {
  return TSQLTimeStamp{ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, ts.Fractions};
}

TSQLTimeStampOffset SQLTimeStampToSQLTimeStampOffset(const TSQLTimeStamp& ts, int16_t tzHour,
                                                     int16_t tzMinute) noexcept {
  return TSQLTimeStampOffset{ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, ts.Fractions, tzHour, tzMinute};
}

int32_t SQLTimeStampOffsetMinutes(const TSQLTimeStampOffset& ts) noexcept {
  // The minutes follow the sign of the hours: -5 and 30 give -300 - 30 = -330. With hour 0 they
  // bring their own sign, so 0 and -30 give -30.
  return ts.TimeZoneHour >= 0 ? ts.TimeZoneHour * 60 + ts.TimeZoneMinute : ts.TimeZoneHour * 60 - ts.TimeZoneMinute;
}

TDateTime SQLTimeStampOffsetToLocalDateTime(const TSQLTimeStampOffset& ts) {
  const TDateTime utc = IncMinute(SQLTimeStampToDateTime(SQLTimeStampOffsetToSQLTimeStamp(ts)),
                                  -SQLTimeStampOffsetMinutes(ts));
  // The local offset is looked up for that instant, not for today, so daylight saving follows the
  // date. 12:00 at +02:00 is 10:00 UTC, and with a local offset of -300 it becomes 05:00.
  return IncMinute(utc, LocalUtcOffsetAtUtc(utc));
}

TSQLTimeStampOffset LocalDateTimeToSQLTimeStampOffset(TDateTime dt) {
  const int32_t offset = LocalUtcOffsetAtLocal(dt);
  const int32_t mag = offset < 0 ? -offset : offset;
  // Division truncates toward zero: -330 gives hours -5 and minutes 30, while -30 gives hours 0
  // and minutes -30. SQLTimeStampOffsetMinutes turns both pairs back into the same offset.
  const int16_t hours = static_cast<int16_t>(offset / 60);
  // With no whole hour the minutes carry the sign themselves.
  const int16_t minutes = static_cast<int16_t>(hours == 0 ? offset : mag % 60);
  return SQLTimeStampToSQLTimeStampOffset(DateTimeToSQLTimeStamp(dt), hours, minutes);
}

// --------------------------------------------------------- Variant types

TVarType VarSQLTimeStamp() { return Detail::SqlTimSt::TStampType::Get().VarType(); }

Variant VarSQLTimeStampCreate(const TSQLTimeStamp& ts) { return Detail::SqlTimSt::TStampType::Get().Create(ts); }

Variant VarSQLTimeStampCreate(TDateTime dt) { return VarSQLTimeStampCreate(DateTimeToSQLTimeStamp(dt)); }

bool VarIsSQLTimeStamp(const Variant& v) noexcept { return Detail::SqlTimSt::TStampType::Is(v); }

TSQLTimeStamp VarToSQLTimeStamp(const Variant& v) {
  const TVarData& d = Detail::VarConvert::Resolve(v.Data());
  const Variant& value = Variant::FromData(d);
  if (VarIsSQLTimeStamp(value)) return *Detail::SqlTimSt::TSQLTimeStampVariantType::RecordOf(d);
  if (VarIsSQLTimeStampOffset(value)) {
    const TSQLTimeStampOffset& o = *Detail::SqlTimSt::TSQLTimeStampOffsetVariantType::RecordOf(d);
    TSQLTimeStamp local = DateTimeToSQLTimeStamp(SQLTimeStampOffsetToLocalDateTime(o));
    // Offsets are whole minutes, so the milliseconds cannot change; copying them undoes any
    // rounding from the trip through the floating-point TDateTime.
    local.Fractions = o.Fractions;
    return local;
  }
  if (Detail::VarConvert::IsStrType(d.VType)) {
    TSQLTimeStamp ts;
    if (!TryStrToSQLTimeStamp(value.AsString(), ts)) VarCastError(d.VType, VarSQLTimeStamp());
    return ts;
  }
  // Null is refused but Empty passes, and both it and numbers are read as a TDateTime.
  if (d.VType == varNull || !(VarIsNumeric(value) || d.VType == varEmpty)) VarCastError(d.VType, VarSQLTimeStamp());
  return DateTimeToSQLTimeStamp(value.AsDateTime());
}

TVarType VarSQLTimeStampOffset() { return Detail::SqlTimSt::TOffsetType::Get().VarType(); }

Variant VarSQLTimeStampOffsetCreate(const TSQLTimeStampOffset& ts) {
  return Detail::SqlTimSt::TOffsetType::Get().Create(ts);
}

bool VarIsSQLTimeStampOffset(const Variant& v) noexcept { return Detail::SqlTimSt::TOffsetType::Is(v); }

TSQLTimeStampOffset VarToSQLTimeStampOffset(const Variant& v) {
  const TVarData& d = Detail::VarConvert::Resolve(v.Data());
  const Variant& value = Variant::FromData(d);
  if (VarIsSQLTimeStampOffset(value)) return *Detail::SqlTimSt::TSQLTimeStampOffsetVariantType::RecordOf(d);
  // A plain stamp keeps its clock and takes the default offset. Text and numbers, handled below,
  // are instead read as local time and get the local offset of their date.
  if (VarIsSQLTimeStamp(value))
    return SQLTimeStampToSQLTimeStampOffset(*Detail::SqlTimSt::TSQLTimeStampVariantType::RecordOf(d));
  const TSQLTimeStamp ts = VarToSQLTimeStamp(value);
  TSQLTimeStampOffset r = LocalDateTimeToSQLTimeStampOffset(SQLTimeStampToDateTime(ts));
  // Restored from the parsed stamp for the same reason as in VarToSQLTimeStamp.
  r.Fractions = ts.Fractions;
  return r;
}

}  // namespace Sys
