// Calendar arithmetic of TDateTime: encoding, decoding, the millisecond
// split into TTimeStamp and the increments. Text lives in
// Sys.DateUtils.Text.cpp.
#include "Sys.DateUtils.h"

#include <cmath>

#include "Sys.DateFormat.h"
#include "Sys.Exceptions.h"
#include "Sys.Numbers.h"

namespace Sys {

namespace Detail::Dates {

// Day number (0001-01-01 = 1) of 1970-01-01.
constexpr int64_t EpochDayNumber = 719163;
// Day number of 9999-12-31.
constexpr int64_t MaxDayNumber = 3652059;

// Turns days since 1970-01-01 into a date by integer arithmetic on years that start in March, so
// the leap day is the last day of its year and needs no special case. For z = 0 the shift gives
// 719468, era 4 and doe 135080, then yoe 369 and doy 306, hence mp 10, day 1, month 1 and year
// 1970.
void CivilFromDays(int64_t z, int& year, int& month, int& day) noexcept {
  z += 719468;
  // Floors the quotient for negative z, which keeps doe within 0..146096, the days of one 400-year
  // cycle.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. The last term matters on the final day of the
  // cycle only: 146096 must give year 399, and without it would give 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year.
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// The millisecond count on a linear scale (day number * ms per day + time),
// in which the increments are plain additions.
int64_t LinearMSecs(TDateTime dt) { return TimeStampToMSecs(DateTimeToTimeStamp(dt)); }

TDateTime FromLinearMSecs(int64_t ms) {
  TTimeStamp ts;
  int64_t date = ms / MSecsPerDay, time = ms % MSecsPerDay;
  // Division truncates toward zero; borrowing a day makes it a floor, so -1 ms becomes day -1 with
  // time 86399999.
  if (time < 0) {
    time += MSecsPerDay;
    --date;
  }
  if (date < INT32_MIN || date > INT32_MAX) RaiseInvalidOp();
  ts.Date = static_cast<int32_t>(date);
  ts.Time = static_cast<int32_t>(time);
  const double days = static_cast<double>(ts.Date - DateDelta);
  // Back from the linear scale to a fraction that counts away from zero: day 693593 at 06:00 is -1
  // - 0.25 = -1.25.
  return days < 0 ? days - static_cast<double>(ts.Time) / MSecsPerDay : days + static_cast<double>(ts.Time) / MSecsPerDay;
}

}  // namespace Detail::Dates

// ---------------------------------------------------------------- calendar

bool IsLeapYear(int year) noexcept { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) noexcept {
  static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) noexcept {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month)) return false;
  // DaysFromCivil counts from 1970-01-01; the sum moves that to the 0001-01-01 = 1 scale before
  // DateDelta is taken off.
  const int64_t dayNumber = Detail::DaysFromCivil(year, month, day) + Detail::Dates::EpochDayNumber;
  date = static_cast<double>(dayNumber - DateDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime d;
  if (!TryEncodeDate(year, month, day, d)) throw EConvertError(Msg::SDateEncodeError);
  return d;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time) noexcept {
  if (hour < 0 || hour >= HoursPerDay || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000)
    return false;
  // The largest count is 86399999, so the integer part fits 32 bits and the result stays below 1.
  time = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime t;
  if (!TryEncodeTime(hour, min, sec, msec, t)) throw EConvertError(Msg::STimeEncodeError);
  return t;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) noexcept {
  // Only the magnitude of time is used; the sign comes from date, so -1 with 0.25 gives -1.25.
  return date < 0 ? date - std::fabs(time.Value()) : date + std::fabs(time.Value());
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  const TTimeStamp ts = DateTimeToTimeStamp(dt);
  if (ts.Date <= 0 || ts.Date > Detail::Dates::MaxDayNumber) {
    year = month = day = 0;
    return;
  }
  Detail::Dates::CivilFromDays(ts.Date - Detail::Dates::EpochDayNumber, year, month, day);
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
  int32_t t = DateTimeToTimeStamp(dt).Time;
  msec = t % 1000;
  t /= 1000;
  sec = t % 60;
  t /= 60;
  min = t % 60;
  hour = t / 60;
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec) {
  DecodeDate(dt, year, month, day);
  DecodeTime(dt, hour, min, sec, msec);
}

// Day 1 is a Monday and gives 2; day 693594, 1899-12-30, gives 6 + 1 = 7, Saturday.
int DayOfWeek(TDateTime dt) { return DateTimeToTimeStamp(dt).Date % 7 + 1; }

TDate DateOf(TDateTime dt) { return TDate(std::trunc(dt.Value())); }

TTime TimeOf(TDateTime dt) { return TTime(static_cast<double>(DateTimeToTimeStamp(dt).Time) / MSecsPerDay); }

// Counts months from year 0 on one scale: 2023-01-31 plus 1 gives total 24277, so year 2023, month
// 2, and day 31 is cut to 28. A dt outside the calendar decodes to zeros and ends in
// EConvertError, through the year check or through day 0 in EncodeDate.
TDateTime IncMonth(TDateTime dt, int months) {
  int y, m, d;
  DecodeDate(dt, y, m, d);
  const int64_t total = int64_t{y} * 12 + (m - 1) + months;
  const int64_t ny = total >= 0 ? total / 12 : (total - 11) / 12;
  const int nm = static_cast<int>(total - ny * 12) + 1;
  if (ny < 1 || ny > 9999) throw EConvertError(Msg::SDateEncodeError);
  const int nd = d < DaysInAMonth(static_cast<int>(ny), nm) ? d : DaysInAMonth(static_cast<int>(ny), nm);
  return ComposeDateTime(EncodeDate(static_cast<int>(ny), nm, nd), TimeOf(dt));
}

TDateTime IncYear(TDateTime dt, int years) { return IncMonth(dt, years * 12); }

namespace Detail::Dates {
// Adding on the linear scale keeps steps right before 1899-12-30: -1.25 plus 12 hours is -1.75,
// whereas adding 0.5 to the double would give -0.75, a day later. The 128-bit sum cannot overflow,
// so the range test sees the true value.
TDateTime IncBy(TDateTime dt, int64_t count, int64_t unitMSecs) {
  const __int128 ms = static_cast<__int128>(LinearMSecs(dt)) + static_cast<__int128>(count) * unitMSecs;
  if (ms < INT64_MIN || ms > INT64_MAX) RaiseInvalidOp();
  return FromLinearMSecs(static_cast<int64_t>(ms));
}
}  // namespace Detail::Dates

TDateTime IncDay(TDateTime dt, int64_t days) { return Detail::Dates::IncBy(dt, days, MSecsPerDay); }
TDateTime IncHour(TDateTime dt, int64_t hours) { return Detail::Dates::IncBy(dt, hours, 3600000); }
TDateTime IncMinute(TDateTime dt, int64_t minutes) { return Detail::Dates::IncBy(dt, minutes, 60000); }
TDateTime IncSecond(TDateTime dt, int64_t seconds) { return Detail::Dates::IncBy(dt, seconds, 1000); }
TDateTime IncMilliSecond(TDateTime dt, int64_t msecs) { return Detail::Dates::IncBy(dt, msecs, 1); }

// --------------------------------------------------------------- timestamps

TTimeStamp DateTimeToTimeStamp(TDateTime dt) {
  const int64_t ms = RoundToInt64(static_cast<Extended>(dt.Value()) * MSecsPerDay);
  const int64_t days = ms / MSecsPerDay;  // toward zero: the fraction counts away from zero
  // A negative value still has a positive Time: -1.25 is -108000000 ms, so days is -1, Date 693593
  // and Time 21600000. The range check also keeps the negation below from meeting INT64_MIN.
  const int64_t date = DateDelta + days;
  if (date < INT32_MIN || date > INT32_MAX) RaiseInvalidOp();
  TTimeStamp ts;
  ts.Date = static_cast<int32_t>(date);
  ts.Time = static_cast<int32_t>((ms < 0 ? -ms : ms) % MSecsPerDay);
  return ts;
}

TDateTime TimeStampToDateTime(const TTimeStamp& ts) {
  if (ts.Time < 0 || ts.Date <= 0) throw EConvertError(Format(Msg::SInvalidTimeStamp, ts.Date, ts.Time));
  const double days = static_cast<double>(ts.Date - DateDelta);
  const double time = static_cast<double>(ts.Time) / MSecsPerDay;
  return days < 0 ? days - time : days + time;
}

// Date is widened before multiplying, as the product exceeds 32 bits from day 25 on.
int64_t TimeStampToMSecs(const TTimeStamp& ts) noexcept { return int64_t{ts.Date} * MSecsPerDay + ts.Time; }

// A count below one whole day yields a Date of 0 or less, which TimeStampToDateTime refuses;
// 86400001 gives Date 1, Time 1.
TTimeStamp MSecsToTimeStamp(int64_t msecs) {
  if (msecs == 0) throw EConvertError(Format(Msg::SInvalidTimeStamp, 0, 0));
  const int64_t date = msecs / MSecsPerDay;
  if (date < INT32_MIN || date > INT32_MAX) RaiseInvalidOp();
  TTimeStamp ts;
  ts.Date = static_cast<int32_t>(date);
  ts.Time = static_cast<int32_t>(msecs % MSecsPerDay);
  return ts;
}

}  // namespace Sys
