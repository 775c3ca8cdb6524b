// Dates and times: calendar round trips (negative dates included), time
// stamps, the pattern engine and the text parsers.
#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "Sys.DateUtils.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "TestSupport.h"

using namespace Sys;

namespace {

struct TDateRoundTripCase {
  int Year, Month, Day, Hour, Min, Sec, MSec;
  // Days from 1899-12-30, with the size of the fraction as the time of day whatever the sign:
  // -2.75 is day -2, 1899-12-28, at 18:00.
  double Value;
};

// Values before 1899-12-30 count their time of day away from zero.
constexpr TDateRoundTripCase DateRoundTripCases[] = {
    {1899, 12, 30, 0, 0, 0, 0, 0.0},
    {1899, 12, 30, 6, 0, 0, 0, 0.25},
    {1899, 12, 29, 6, 0, 0, 0, -1.25},
    {1899, 12, 29, 0, 0, 0, 0, -1.0},
    {1899, 12, 28, 18, 0, 0, 0, -2.75},
    {1, 1, 1, 0, 0, 0, 0, -693593.0},
    {1, 1, 1, 12, 0, 0, 0, -693593.5},
    {1600, 2, 29, 0, 0, 0, 0, -109512.0},
    {1900, 3, 1, 0, 0, 0, 0, 61.0},
    {2000, 2, 29, 12, 0, 0, 0, 36585.5},
    {2024, 3, 5, 14, 7, 9, 45, 45356.0 + (14 * 3600 + 7 * 60 + 9 + 0.045) / 86400.0},
    {9999, 12, 31, 23, 59, 59, 999, 2958465.0 + 86399.999 / 86400.0},
};

// Starts from the fixed defaults and changes only what the tests depend on, so the expected texts
// do not vary with the machine's locale.
TFormatSettings IsoSettings() {
  TFormatSettings fs = TFormatSettings::Defaults();
  fs.ShortDateFormat = u"yyyy-mm-dd";
  fs.LongDateFormat = u"dddd d mmmm yyyy";
  fs.DateSeparator = u'-';
  // Has no seconds, unlike LongTimeFormat, so the patterns "t" and "tt" give different texts.
  fs.ShortTimeFormat = u"hh:nn";
  fs.LongTimeFormat = u"hh:nn:ss";
  return fs;
}

}  // namespace

TEST(DateUtilsTest, EncodeDecodeRoundTrips) {
  for (const auto& c : DateRoundTripCases) {
    SCOPED_TRACE(c.Value);
    // A plain sum would be wrong before 1899-12-30: day -1 with 0.25 must give -1.25, while adding
    // gives -0.75, which reads as 18:00 on day 0.
    const TDateTime dt = ComposeDateTime(EncodeDate(c.Year, c.Month, c.Day), EncodeTime(c.Hour, c.Min, c.Sec, c.MSec));
    // The tolerance is about 0.09 milliseconds, so an error of a single millisecond still fails.
    EXPECT_NEAR(dt, c.Value, 1e-9);
    int y, m, d, h, n, s, ms;
    // Decodes the table's value rather than dt, so that a mistake in encoding cannot be cancelled
    // by the same mistake in decoding.
    DecodeDateTime(c.Value, y, m, d, h, n, s, ms);
    EXPECT_EQ((std::array<int, 7>{y, m, d, h, n, s, ms}),
              (std::array<int, 7>{c.Year, c.Month, c.Day, c.Hour, c.Min, c.Sec, c.MSec}));
    // Through the time stamp and back.
    EXPECT_NEAR(TimeStampToDateTime(DateTimeToTimeStamp(c.Value)), c.Value, 1e-9);
  }
}

TEST(DateUtilsTest, EncodeRefusesInvalidFields) {
  TDateTime dt;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, dt));
  // Years run from 1 to 9999; this line and the next try the first value outside each end.
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, dt));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, dt));
  EXPECT_FALSE(TryEncodeDate(2024, 13, 1, dt));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, dt));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, dt));
  try {
    // 1900 is divisible by 100 but not by 400, so it is no leap year, unlike 1600 and 2000 in the
    // round-trip table.
    EncodeDate(1900, 2, 29);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Invalid argument to date encode");
  }
  EXPECT_EQ(TestSupport::MessageOf<EConvertError>([&] { EncodeTime(0, 60, 0, 0); }),
            u"Invalid argument to time encode");
}

TEST(DateUtilsTest, TimeStampSplitRoundsToTheMillisecond) {
  const TTimeStamp ts = DateTimeToTimeStamp(0);
  // A time stamp counts 0001-01-01 as day 1. That date is -693593 as a TDateTime, so day 0 becomes
  // 693594.
  EXPECT_EQ(ts.Date, 693594);
  EXPECT_EQ(ts.Time, 0);
  const TTimeStamp neg = DateTimeToTimeStamp(-1.25);
  // -1.25 is 06:00 on the day before: the date goes down by one, while the time stays a positive
  // count of milliseconds since midnight.
  EXPECT_EQ(neg.Date, 693593);
  EXPECT_EQ(neg.Time, 6 * 3600000);
  // 23:59:59.9996 belongs to the next day once rounded.
  int y, m, d, h, n, s, ms;
  DecodeDateTime(45000.0 + 86399.9996 / 86400.0, y, m, d, h, n, s, ms);
  // Day 45000 is 2023-03-15. The time rounds up to 86400.000 seconds, which has to carry into the
  // 16th at hour 0 and not show as 24:00.
  EXPECT_EQ(d, 16);
  EXPECT_EQ(h, 0);
  // The initializer gives Time first and Date second, so this is day 1 at midnight, or one full
  // day of milliseconds.
  EXPECT_EQ(TimeStampToMSecs(TTimeStamp{0, 1}), 86400000);
  // The large number is 693594 days of 86400000 milliseconds each; the rest is one hour.
  const TTimeStamp split = MSecsToTimeStamp(59926521600000 + 3600000);
  EXPECT_EQ(split.Date, 693594);
  EXPECT_EQ(split.Time, 3600000);
  EXPECT_THROW(DateTimeToTimeStamp(1e300), EInvalidOp);
}

TEST(DateUtilsTest, InvalidTimeStampsRaiseTheTimestampError) {
  try {
    // Time 5 on date 0. Dates begin at 1, so this is refused, and the message puts the date before
    // the time: "0.5".
    TimeStampToDateTime(TTimeStamp{5, 0});
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'0.5' is not a valid timestamp");
  }
  // Here the date is valid and the negative time alone causes the refusal.
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{-1, 10}), EConvertError);
  try {
    MSecsToTimeStamp(0);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'0.0' is not a valid timestamp");
  }
}

TEST(DateUtilsTest, WeekdayDayPartTimeOfDayAndIncrements) {
  // Days are numbered from Sunday as 1.
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 5)), 3);  // Tuesday
  EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);     // Monday
  EXPECT_EQ(DateOf(45000.75), 45000.0);
  EXPECT_EQ(TimeOf(45000.75), 0.75);
  EXPECT_NEAR(TimeOf(45000.123456789), 0.123457, 1e-6);
  EXPECT_EQ(TimeOf(-1.25), 0.25);
  // Day steps keep the wall time on both sides of 1899-12-30.
  EXPECT_EQ(IncDay(-0.25, 1), 1.25);
  // 06:00 on the 29th plus two days is 06:00 on the 31st, or 1.25. Adding 2 to the raw number
  // would give 0.75 and change the hour to 18:00.
  EXPECT_EQ(IncDay(-1.25, 2), 1.25);
  EXPECT_EQ(IncHour(-1.25, 24), 0.25);
  // Half an hour before midnight of day 0 is 23:30 on day -1. That is 1410 minutes into the day,
  // and the fraction is counted away from zero.
  EXPECT_NEAR(IncMinute(0, -30), -(1.0 + 1410.0 / 1440.0), 1e-12);
  // With no count the step is one month. A day the target month lacks becomes its last day, so
  // January 31 gives February 29.
  EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 31)), EncodeDate(2024, 2, 29));
  // Thirteen months back crosses a year boundary into February 2023, where the 31st is cut to 28.
  EXPECT_EQ(IncMonth(EncodeDate(2024, 3, 31), -13), EncodeDate(2023, 2, 28));
  EXPECT_EQ(IncYear(EncodeDate(2024, 2, 29) + 0.5), EncodeDate(2025, 2, 28) + 0.5);
  // The result would fall in year 10000, beyond the last valid year.
  EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1)), EConvertError);
}

TEST(DateUtilsTest, FormatDateTimePatterns) {
  const TFormatSettings fs = IsoSettings();
  const TDateTime dt = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);
  // An am/pm marker turns 14 into 2 even though it stands after the hour. "/" prints the
  // DateSeparator, here "-", and a slashed marker keeps the letter case of the pattern. "zzz" pads
  // 45 to three digits.
  const struct {
    const char16_t* Format;
    const char16_t* Want;
  } cases[] = {
      {u"yyyy-mm-dd hh:nn:ss.zzz", u"2024-03-05 14:07:09.045"},
      {u"d/m/yy", u"5-3-24"},
      {u"h:mm am/pm", u"2:07 pm"},
      {u"h:mm AM/PM", u"2:07 PM"},
      {u"h:mm a/p", u"2:07 p"},
      {u"hh ampm", u"02 PM"},
      {u"hh 'h' \"ampm\"", u"14 h ampm"},  // quoted text neither prints nor switches
      {u"z|zz|zzz|zzzz", u"45|45|045|045"},
      {u"ddd dddd mmm mmmm", u"Tue Tuesday Mar March"},
      {u"aaa aaaa", u"Tue Tuesday"},
      {u"c", u"2024-03-05 14:07:09"},
      {u"ddddd|dddddd", u"2024-03-05|Tuesday 5 March 2024"},
      {u"t|tt", u"14:07|14:07:09"},
      {u"hh:mm", u"14:07"},  // m after h means minutes
      {u"hh:mmm", u"14:07"},
      {u"yyy e ee eee gg", u"2024 24 24 2024 A.D."},
      {u"'unclosed", u"unclosed"},
      {u"x-y", u"x-24"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.Format, dt, fs), c.Want) << String(c.Format);
  // Hours 0 and 12 both print as 12 on the 12-hour clock; only the marker tells them apart.
  EXPECT_EQ(FormatDateTime(u"h a/p", EncodeTime(0, 5, 0, 0), fs), u"12 a");
  EXPECT_EQ(FormatDateTime(u"h am/pm", EncodeTime(12, 5, 0, 0), fs), u"12 pm");
  EXPECT_EQ(FormatDateTime(u"dd-mm-yyyy", -1.25, fs), u"29-12-1899");
}

TEST(DateUtilsTest, SubFormatsNestTwoDeep) {
  TFormatSettings fs = IsoSettings();
  fs.ShortDateFormat = u"'<'ddddd'>'";  // refers to itself
  // The pattern expands ShortDateFormat once; the "ddddd" inside it then yields nothing. Without a
  // depth limit a format that names itself would never end.
  EXPECT_EQ(FormatDateTime(u"ddddd", EncodeDate(2024, 1, 2), fs), u"<>");
  fs.ShortDateFormat = u"'<'yyyy'>'";
  fs.LongTimeFormat = u"'['ddddd']'";
  // "c" already takes one level to reach both formats, so the year prints but the "ddddd" inside
  // the time format is one level too deep and leaves empty brackets.
  EXPECT_EQ(FormatDateTime(u"c", EncodeDate(2024, 1, 2) + 0.5, fs), u"<2024> []");
}

TEST(DateUtilsTest, DateTimeToStrOmitsMidnight) {
  const TFormatSettings fs = IsoSettings();
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 1, 2), fs), u"2024-01-02");
  // One millisecond past midnight keeps the time part, although the pattern then shows only zeros:
  // the value decides, not the printed text.
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 1, 2) + EncodeTime(0, 0, 0, 1), fs), u"2024-01-02 00:00:00");
  EXPECT_EQ(DateToStr(EncodeDate(2024, 1, 2) + 0.5, fs), u"2024-01-02");
  EXPECT_EQ(TimeToStr(0.5, fs), u"12:00:00");
  // The fixed defaults.
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 1, 2) + EncodeTime(13, 4, 5, 0), TFormatSettings::Defaults()),
            u"1/2/2024 1:04:05 PM");
}

TEST(DateUtilsTest, ParsingFollowsTheShortDateOrderSeparatorsAndAmPm) {
  TFormatSettings dmy = TFormatSettings::Defaults();
  dmy.ShortDateFormat = u"dd.mm.yyyy";
  dmy.DateSeparator = u'.';
  TFormatSettings ymd = IsoSettings();
  const TFormatSettings mdy = TFormatSettings::Defaults();
  // The order of day, month and year in ShortDateFormat decides how the numbers are read, so three
  // different texts give the same date.
  EXPECT_EQ(StrToDate(u"05.03.2024", dmy), EncodeDate(2024, 3, 5));
  EXPECT_EQ(StrToDate(u"2024-03-05", ymd), EncodeDate(2024, 3, 5));
  EXPECT_EQ(StrToDate(u" 3/5/2024 ", mdy), EncodeDate(2024, 3, 5));
  // Four digits mean the year as written; 0001 is not moved into the current century.
  EXPECT_EQ(StrToDate(u"1/1/0001", mdy), EncodeDate(1, 1, 1));
  EXPECT_EQ(StrToTime(u"2:07 PM", mdy), EncodeTime(14, 7, 0, 0));
  EXPECT_EQ(StrToTime(u"12:30:00 am", mdy), EncodeTime(0, 30, 0, 0));
  EXPECT_EQ(StrToTime(u"PM 1:00", mdy), EncodeTime(13, 0, 0, 0));
  // The last part is a decimal fraction of a second, so .25 is 250 milliseconds and not 25.
  EXPECT_EQ(StrToTime(u"10:00:00.25", mdy), EncodeTime(10, 0, 0, 250));
  EXPECT_EQ(StrToTime(u"10", mdy), EncodeTime(10, 0, 0, 0));
  EXPECT_EQ(StrToDateTime(u"2024-03-05 14:07:09.045", ymd), EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45));
  EXPECT_EQ(StrToDateTime(u"14:07", ymd), EncodeTime(14, 7, 0, 0));
  // Before day 0 the time is subtracted from the date, hence -0.25 for 06:00.
  EXPECT_EQ(StrToDateTime(u"1/1/1899 6:00 AM", mdy), EncodeDate(1899, 1, 1) - 0.25);
  TDateTime v;
  // Among these, hours 13 and 0 are refused with a marker, as the 12-hour clock runs from 1 to 12.
  // A valid date followed by other text is refused as a whole.
  const char16_t* refused[] = {u"", u"2024-02-30", u"13:00 PM", u"0:10 AM", u"24:00", u"2024-03-05x", u"1/2/3/4"};
  for (const char16_t* t : refused) EXPECT_FALSE(TryStrToDateTime(t, v, ymd)) << String(t);
  EXPECT_FALSE(TryStrToDate(u"10:00", v, ymd));
  try {
    StrToDate(u"x", ymd);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'x' is not a valid date");
  }
  EXPECT_THROW(StrToTime(u"x", ymd), EConvertError);
  EXPECT_EQ(TestSupport::MessageOf<EConvertError>([&] { StrToDateTime(u"x", ymd); }),
            u"'x' is not a valid date and time");
}

TEST(DateUtilsTest, TwoDigitYearsUseTheCenturyWindow) {
  TFormatSettings fs = IsoSettings();
  // Both results depend on today's year, so the expected values are worked out from the clock.
  const int year = static_cast<int>(std::chrono::year_month_day(
                                        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()))
                                        .year());
  fs.TwoDigitYearCenturyWindow = 50;
  int y, m, d;
  DecodeDate(StrToDate(u"00-01-01", fs), y, m, d);
  // The window starts 50 years back, and "00" is the first year ending in 00 that is not before
  // it. For 2024 the base is 1974; 1900 lies before it, so the result is 2000.
  const int base = year - 50;
  int want = base / 100 * 100;
  if (want < base) want += 100;
  EXPECT_EQ(y, want);
  // A date of two numbers takes the current year.
  DecodeDate(StrToDate(u"03-05", fs), y, m, d);
  EXPECT_EQ(y, year);
  // With the year left out, the remaining year-month-day order makes 03 the month.
  EXPECT_EQ(m, 3);
}

TEST(DateUtilsTest, FormatAndParseRoundTripThroughTheSettings) {
  const TFormatSettings fs = IsoSettings();
  for (const auto& c : DateRoundTripCases) {
    const TDateTime dt = EncodeDate(c.Year, c.Month, c.Day) + 0.0;
    // Milliseconds are set to zero because LongTimeFormat does not print them and the text could
    // not bring them back. ComposeDateTime is needed for the rows before 1899-12-30.
    const TDateTime withTime = ComposeDateTime(dt, EncodeTime(c.Hour, c.Min, c.Sec, 0));
    EXPECT_EQ(StrToDateTime(DateTimeToStr(withTime, fs), fs), withTime);
  }
}
