// Dates and times of the runtime layer: TDateTime (days since 1899-12-30 as a
// double, the fraction being the time of day), its distinct twins TDate and
// TTime, the (day number, milliseconds) pair TTimeStamp, calendar encoding,
// and the one pattern engine behind every date and time text.
//
// The calendar is the proleptic Gregorian one, years 1 to 9999. Before
// 1899-12-30 the value is negative and its fraction counts away from zero:
// -1.25 is 1899-12-29 06:00.
#pragma once

#include <cstdint>

#include "Sys.Strings.h"

namespace Sys {

struct TFormatSettings;

namespace Msg {
inline constexpr const char16_t* SDateEncodeError = u"Invalid argument to date encode";
inline constexpr const char16_t* STimeEncodeError = u"Invalid argument to time encode";
inline constexpr const char16_t* SInvalidTimeStamp = u"'%d.%d' is not a valid timestamp";
inline constexpr const char16_t* SInvalidDate = u"'%s' is not a valid date";
inline constexpr const char16_t* SInvalidTime = u"'%s' is not a valid time";
inline constexpr const char16_t* SInvalidDateTime = u"'%s' is not a valid date and time";
}  // namespace Msg

// Days since 1899-12-30 00:00. Converts to and from double freely; TDate and
// TTime are distinct types of the same representation (their own type
// identity for RTTI and the date and time data types).
class TDateTime {
 public:
  constexpr TDateTime() noexcept = default;
  constexpr TDateTime(double v) noexcept : FValue(v) {}
  constexpr operator double() const noexcept { return FValue; }
  constexpr double Value() const noexcept { return FValue; }

 private:
  double FValue = 0;
};

class TDate : public TDateTime {
 public:
  using TDateTime::TDateTime;
  constexpr TDate() noexcept = default;
  constexpr explicit TDate(TDateTime v) noexcept : TDateTime(v.Value()) {}
};

class TTime : public TDateTime {
 public:
  using TDateTime::TDateTime;
  constexpr TTime() noexcept = default;
  constexpr explicit TTime(TDateTime v) noexcept : TDateTime(v.Value()) {}
};

static_assert(sizeof(TDateTime) == 8 && sizeof(TDate) == 8 && sizeof(TTime) == 8);

inline constexpr int32_t HoursPerDay = 24;
inline constexpr int32_t MinsPerDay = 24 * 60;
inline constexpr int32_t SecsPerDay = MinsPerDay * 60;
inline constexpr int32_t MSecsPerDay = SecsPerDay * 1000;
// Day number (0001-01-01 = 1) of 1899-12-30, TDateTime 0.
inline constexpr int32_t DateDelta = 693594;
// TDateTime of 1970-01-01.
inline constexpr int32_t UnixDateDelta = 25569;
// The range of the calendar: 0001-01-01 00:00 and 9999-12-31 23:59:59.999.
inline constexpr double MinDateTime = -693593.0;
inline constexpr double MaxDateTime = 2958465.99999999;

// A date as a day number counted from 0001-01-01 = 1 and a time of day in
// milliseconds. The field order is that of the platform's record.
struct TTimeStamp {
  int32_t Time = 0;
  int32_t Date = 0;
};
static_assert(sizeof(TTimeStamp) == 8);

// ---------------------------------------------------------------- calendar

bool IsLeapYear(int year) noexcept;
// Days of the month (1..12) in the given year; 0 for an invalid month.
int DaysInAMonth(int year, int month) noexcept;

// Year 1..9999, month 1..12, day valid for the month; else EConvertError
// "Invalid argument to date encode".
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& date) noexcept;
// Hour 0..23, minute and second 0..59, milliseconds 0..999; else
// EConvertError "Invalid argument to time encode".
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time) noexcept;
// Date plus time of day, the time counting away from zero before 1899-12-30.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) noexcept;

// Decoding goes through the millisecond split of DateTimeToTimeStamp, so the
// date and the time of one value always agree (23:59:59.9996 is the next
// day). A value outside the calendar decodes to zeros.
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime dt);

// The whole day (truncated toward zero) and the time of day in [0, 1),
// rounded to the millisecond.
TDate DateOf(TDateTime dt);
TTime TimeOf(TDateTime dt);

// Increments. A month step keeps the day, cut to the last day of the target
// month; the time of day is kept.
TDateTime IncMonth(TDateTime dt, int months = 1);
TDateTime IncYear(TDateTime dt, int years = 1);
TDateTime IncDay(TDateTime dt, int64_t days = 1);
TDateTime IncHour(TDateTime dt, int64_t hours = 1);
TDateTime IncMinute(TDateTime dt, int64_t minutes = 1);
TDateTime IncSecond(TDateTime dt, int64_t seconds = 1);
TDateTime IncMilliSecond(TDateTime dt, int64_t msecs = 1);

// --------------------------------------------------------------- timestamps

// Rounds the value to whole milliseconds and splits it; NaN or a value far
// outside the calendar raises EInvalidOp.
TTimeStamp DateTimeToTimeStamp(TDateTime dt);
// A Date of 0 or less or a negative Time raises EConvertError
// "'%d.%d' is not a valid timestamp" (Date, Time).
TDateTime TimeStampToDateTime(const TTimeStamp& ts);
// Day number * 86,400,000 + Time.
int64_t TimeStampToMSecs(const TTimeStamp& ts) noexcept;
// Splits a millisecond count into day number and time of day. A count of 0
// names no day and raises the timestamp error.
TTimeStamp MSecsToTimeStamp(int64_t msecs);

// -------------------------------------------------------------------- text

// Pattern letters (case-insensitive; a run of one character counts n):
// c d dd ddd dddd ddddd dddddd e g m mm mmm mmmm y yy yyyy h hh n nn s ss
// z zzz t tt am/pm a/p ampm aaa aaaa / : and quoted text. An m after an h
// means minutes. Sub-formats nest two deep.
String FormatDateTime(const String& format, TDateTime dt);
String FormatDateTime(const String& format, TDateTime dt, const TFormatSettings& fs);
// The short date format.
String DateToStr(TDateTime dt);
String DateToStr(TDateTime dt, const TFormatSettings& fs);
// The long time format.
String TimeToStr(TDateTime dt);
String TimeToStr(TDateTime dt, const TFormatSettings& fs);
// Short date, then a blank and the long time unless the time is midnight.
String DateTimeToStr(TDateTime dt);
String DateTimeToStr(TDateTime dt, const TFormatSettings& fs);

// Parsing follows the order of day, month and year in ShortDateFormat, the
// DateSeparator, the TimeSeparator, the DecimalSeparator before
// milliseconds, and the AM/PM strings (or "AM"/"PM") before or after the
// time. A date of two numbers takes the current year; a year of at most two
// digits is placed by TwoDigitYearCenturyWindow. The Str forms raise
// EConvertError "'%s' is not a valid date" / "time" / "date and time".
bool TryStrToDate(const String& s, TDateTime& value);
bool TryStrToDate(const String& s, TDateTime& value, const TFormatSettings& fs);
TDateTime StrToDate(const String& s);
TDateTime StrToDate(const String& s, const TFormatSettings& fs);
bool TryStrToTime(const String& s, TDateTime& value);
bool TryStrToTime(const String& s, TDateTime& value, const TFormatSettings& fs);
TDateTime StrToTime(const String& s);
TDateTime StrToTime(const String& s, const TFormatSettings& fs);
// A date with an optional time, or a time alone.
bool TryStrToDateTime(const String& s, TDateTime& value);
bool TryStrToDateTime(const String& s, TDateTime& value, const TFormatSettings& fs);
TDateTime StrToDateTime(const String& s);
TDateTime StrToDateTime(const String& s, const TFormatSettings& fs);

}  // namespace Sys
