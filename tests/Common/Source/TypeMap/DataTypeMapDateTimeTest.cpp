// The converters from the date and time kinds: conversions among them with
// their checks and substitutes, local time and the offset in force at the
// value's instant, text under a format shortened to its target, raw bytes
// and the date Variant.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ConverterTestSupport.h"
#include "Ferrin.Common.DataTypeMap.DateTime.h"
#include "Ferrin.Common.TimeStamp.h"
#include "Sys.DateUtils.h"
#include "Sys.SqlTimSt.h"
#include "Sys.TimeZone.h"
#include "Sys.Variants.h"

using namespace Ferrin;
using namespace ConverterTest;
using Sys::String;
using Sys::TSQLTimeStamp;
using Sys::TSQLTimeStampOffset;
using enum TConvertStatus;

namespace {

// As a double it keeps products such as day number times MSecsPerDay in floating point; for a date
// in 2024 the result is far beyond 32 bits.
constexpr double MSecsPerDay = Sys::MSecsPerDay;
// A DateTime here counts milliseconds, with day 1 starting at 86400000. This is day 693594, which
// is Sys::DateDelta: 693594 * 86400000 = 59926521600000.
constexpr double DateTimeZero = 59926521600000.0;  // 1899-12-30 00:00 as a DateTime

// Gives the stored form of a Date, a day number on the same count as DateDelta, so that expected
// values need no literal day numbers.
int32_t DayOf(int y, int m, int d) { return Sys::DateTimeToTimeStamp(Sys::EncodeDate(y, m, d)).Date; }

// Passes date and offset on without a check of its own, because some tests need an impossible date
// or 75 offset minutes as source.
TSQLTimeStampOffset WithOffset(const TSQLTimeStamp& ts, int16_t hour, int16_t minute) {
  return Sys::SQLTimeStampToSQLTimeStampOffset(ts, hour, minute);
}

// The fields of a stamp, for comparing in one line.
std::string Fields(const TSQLTimeStamp& ts) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u.%03u", ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute,
                ts.Second, ts.Fractions);
  return text;
}
// Prints the wall time as stored, then the raw hour and minute fields without sign or padding:
// +01:00 appears as "1:0", and a stored -00:30 as "0:30".
std::string Fields(const TSQLTimeStampOffset& ts) {
  return Fields(Sys::SQLTimeStampOffsetToSQLTimeStamp(ts)) + " " + std::to_string(ts.TimeZoneHour) + ":" +
         std::to_string(ts.TimeZoneMinute);
}

// Daylight saving as a provider: one offset before the change, another
// from it on (UTC seconds since 1970).
class TChangingZone final : public Sys::TTimeZoneProvider {
 public:
  // The change is in UTC seconds, but both offsets are in minutes, hence the factor 60 when they
  // are mixed below.
  TChangingZone(int64_t changeUtc, int32_t before, int32_t after) : FChange(changeUtc), FBefore(before), FAfter(after) {}
  int32_t UtcOffsetAtUtc(int64_t utc) const override { return utc < FChange ? FBefore : FAfter; }
  // Reads the local time under the old offset to decide which side of the change it is on. With 60
  // and 120 minutes and a change at 01:00 UTC, local 01:59 is still before it, and everything from
  // 02:00 on, the skipped hour included, gets 120.
  int32_t UtcOffsetAtLocal(int64_t local) const override { return local - FBefore * 60 < FChange ? FBefore : FAfter; }

 private:
  int64_t FChange;
  int32_t FBefore, FAfter;
};

class DataTypeMapDateTimeTest : public ::testing::Test {
 protected:
  // Runs the converter from s over the source value into a fresh target.
  template <class T>
  TConvertStatus Convert(TDataKind s, TDataKind d, const T& source, bool ignore = false) {
    // A fresh marked cell for each call is what lets Untouched() prove that nothing was written.
    // It also discards the previous result, so a test must read or copy FDest before it converts
    // again.
    FDest = TCell::Marked(d, FHeap);
    TConvertInfo ci;
    ci.Source = &source;
    ci.Dest = FDest.Ptr();
    ci.IgnoreConvertErrors = ignore;
    return RunConverter(s, d, ci);
  }

  TPinnedSettings FSettings{60};  // UTC+01:00 all year
  // Must stay declared before FDest, whose initializer uses it; members are built in this order
  // and destroyed in reverse.
  TStringHeap FHeap;
  TCell FDest = TCell::Marked(TDataKind::DateTime, FHeap);
};

}  // namespace

// ------------------------------------------------- among the date and time kinds

TEST_F(DataTypeMapDateTimeTest, DateAndTimeSourcesCheckTheirValueAndSubstituteWhenIgnoring) {
  // Day 1 is the first valid date and becomes exactly one day of milliseconds. Day 0 below is
  // refused: the status is the same with and without ignoring, but only ignoring writes the
  // substitute, 1899-12-30.
  EXPECT_EQ(Convert(TDataKind::Date, TDataKind::DateTime, int32_t{1}), csSuccess);
  EXPECT_EQ(FDest.As<double>(), MSecsPerDay);
  EXPECT_EQ(Convert(TDataKind::Date, TDataKind::DateTime, Sys::DateDelta), csSuccess);
  EXPECT_EQ(FDest.As<double>(), DateTimeZero);
  EXPECT_EQ(Convert(TDataKind::Date, TDataKind::DateTime, int32_t{0}), csInvalidDateTimeValue);
  EXPECT_TRUE(FDest.Untouched());
  EXPECT_EQ(Convert(TDataKind::Date, TDataKind::DateTime, int32_t{0}, true), csInvalidDateTimeValue);
  EXPECT_EQ(FDest.As<double>(), DateTimeZero);

  // A time has no date of its own, so it lands on 1899-12-30: one hour is the zero date plus
  // 3600000 ms.
  EXPECT_EQ(Convert(TDataKind::Time, TDataKind::DateTime, int32_t{3600000}), csSuccess);
  EXPECT_EQ(FDest.As<double>(), DateTimeZero + 3600000);
  EXPECT_EQ(Convert(TDataKind::Time, TDataKind::SQLTimeStamp, int32_t{-1}, true), csInvalidDateTimeValue);
  EXPECT_EQ(Fields(FDest.As<TSQLTimeStamp>()), "1899-12-30 00:00:00.000");
  // 37230250 ms is 10 * 3600000 + 20 * 60000 + 30 * 1000 + 250, that is 10:20:30.250.
  EXPECT_EQ(Convert(TDataKind::Time, TDataKind::SQLTimeStamp, int32_t{37230250}), csSuccess);
  EXPECT_EQ(Fields(FDest.As<TSQLTimeStamp>()), "1899-12-30 10:20:30.250");
  // The source has no offset, so the result takes the +01:00 that the fixture pins.
  EXPECT_EQ(Convert(TDataKind::Date, TDataKind::SQLTimeStampOffset, DayOf(2024, 3, 1)), csSuccess);
  EXPECT_EQ(Fields(FDest.As<TSQLTimeStampOffset>()), "2024-03-01 00:00:00.000 1:0");
}

TEST_F(DataTypeMapDateTimeTest, DateTimeSourceSplitsIntoDayAndTimeOfDay) {
  const double noon = double(DayOf(2024, 3, 1)) * MSecsPerDay + 43200000;
  // INT32_MIN is free to mean "untouched" because no row expects it as a stored day or time.
  struct Case {
    TDataKind target;
    double value;
    bool ignore;
    TConvertStatus status;
    int32_t stored;  // INT32_MIN: untouched
  };
  // A Date target loses the time of day and a Time target loses a real date, and either loss is
  // csDataTruncated. A part of a millisecond, as in the 0.4 row, is no loss. Negative values are
  // invalid, and so is a day count of 2147483648, one more than a 32-bit day can hold.
  const Case cases[] = {
      {TDataKind::Date, noon, false, csDataTruncated, INT32_MIN},
      {TDataKind::Date, noon, true, csDataTruncated, DayOf(2024, 3, 1)},
      {TDataKind::Date, noon - 43200000 + 0.4, false, csSuccess, DayOf(2024, 3, 1)},
      {TDataKind::Time, DateTimeZero + 3600000, false, csSuccess, 3600000},
      {TDataKind::Time, noon, false, csDataTruncated, INT32_MIN},
      {TDataKind::Time, noon, true, csDataTruncated, 43200000},
      // Below one day the value decodes to day 0: a time, not a date.
      {TDataKind::Time, 5000, false, csSuccess, 5000},
      {TDataKind::Date, 5000, true, csDataTruncated, 0},
      {TDataKind::Date, -1, false, csInvalidDateTimeValue, INT32_MIN},
      {TDataKind::Date, -1, true, csInvalidDateTimeValue, Sys::DateDelta},
      {TDataKind::Time, 2147483648.0 * MSecsPerDay, true, csInvalidDateTimeValue, 0},
  };
  for (const Case& c : cases) {
    // The status is checked first because this call also fills FDest, which the branch below
    // inspects.
    EXPECT_EQ(Convert(TDataKind::DateTime, c.target, c.value, c.ignore), c.status) << c.value;
    if (c.stored == INT32_MIN)
      EXPECT_TRUE(FDest.Untouched()) << c.value;
    else
      EXPECT_EQ(FDest.As<int32_t>(), c.stored) << c.value;
  }
  EXPECT_EQ(Convert(TDataKind::DateTime, TDataKind::SQLTimeStamp, noon), csSuccess);
  EXPECT_EQ(Fields(FDest.As<TSQLTimeStamp>()), "2024-03-01 12:00:00.000");
  // A count of 0 names no day: the platform's split raises.
  EXPECT_THROW(Convert(TDataKind::DateTime, TDataKind::Date, 0.0), Sys::EConvertError);
}

TEST_F(DataTypeMapDateTimeTest, SQLTimeStampSourceIsCheckedBeforeItIsDecoded) {
  struct Case {
    TSQLTimeStamp stamp;
    TDataKind target;
    bool ignore;
    TConvertStatus status;
    int32_t stored;  // INT32_MIN: untouched
  };
  // 1899-12-30 counts as "no date", so a stamp on that day converts to a Time without loss, while
  // the same time on 2024-03-01 is csDataTruncated. 36000250 is 10 hours plus 250 ms. February 29
  // is accepted in 2024 only, and hour 24 is invalid.
  const Case cases[] = {
      {{2023, 2, 29}, TDataKind::Date, false, csInvalidSQLTimeStampValue, INT32_MIN},
      {{2023, 2, 29}, TDataKind::Date, true, csInvalidSQLTimeStampValue, Sys::DateDelta},
      {{2024, 2, 29}, TDataKind::Date, false, csSuccess, DayOf(2024, 2, 29)},
      {{}, TDataKind::Date, false, csSuccess, Sys::DateDelta},  // blank stamp: date value 0
      {{2024, 3, 1, 24}, TDataKind::Time, true, csInvalidSQLTimeStampValue, 0},
      {{2024, 3, 1, 10, 0, 0, 250}, TDataKind::Time, false, csDataTruncated, INT32_MIN},
      {{1899, 12, 30, 10, 0, 0, 250}, TDataKind::Time, false, csSuccess, 36000250},
      {{2024, 3, 1, 10, 0, 0, 250}, TDataKind::Date, true, csDataTruncated, DayOf(2024, 3, 1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Convert(TDataKind::SQLTimeStamp, c.target, c.stamp, c.ignore), c.status) << Fields(c.stamp);
    if (c.stored == INT32_MIN)
      EXPECT_TRUE(FDest.Untouched()) << Fields(c.stamp);
    else
      EXPECT_EQ(FDest.As<int32_t>(), c.stored) << Fields(c.stamp);
  }
  const TSQLTimeStamp stamp = {2024, 3, 1, 10, 20, 30, 250};
  EXPECT_EQ(Convert(TDataKind::SQLTimeStamp, TDataKind::DateTime, stamp), csSuccess);
  // 37230250 is 10:20:30.250 in milliseconds, added to midnight of the day.
  EXPECT_EQ(FDest.As<double>(), double(DayOf(2024, 3, 1)) * MSecsPerDay + 37230250);
  // The offset is attached; the date and time are not shifted.
  EXPECT_EQ(Convert(TDataKind::SQLTimeStamp, TDataKind::SQLTimeStampOffset, stamp), csSuccess);
  EXPECT_EQ(Fields(FDest.As<TSQLTimeStampOffset>()), "2024-03-01 10:20:30.250 1:0");
  EXPECT_EQ(Convert(TDataKind::SQLTimeStamp, TDataKind::SQLTimeStampOffset, TSQLTimeStamp{2023, 2, 29}, true),
            csInvalidSQLTimeStampValue);
  // The substitute replaces the date and time, yet still carries the local offset.
  EXPECT_EQ(Fields(FDest.As<TSQLTimeStampOffset>()), "1899-12-30 00:00:00.000 1:0");
}

TEST_F(DataTypeMapDateTimeTest, SQLTimeStampOffsetSourceIsExpressedInLocalTime) {
  // Local time is UTC+01:00; 10:00 at +02:00 is 09:00 here.
  const TSQLTimeStampOffset at2 = WithOffset({2024, 3, 1, 10, 0, 0, 250}, 2, 0);
  // 10:00 at +02:00 is 08:00 UTC, and the local hour makes it 09:00; the milliseconds pass through
  // unchanged.
  EXPECT_EQ(Convert(TDataKind::SQLTimeStampOffset, TDataKind::SQLTimeStamp, at2), csSuccess);
  EXPECT_EQ(Fields(FDest.As<TSQLTimeStamp>()), "2024-03-01 09:00:00.250");
  EXPECT_EQ(Convert(TDataKind::SQLTimeStampOffset, TDataKind::DateTime, at2), csSuccess);
  EXPECT_EQ(FDest.As<double>(), double(DayOf(2024, 3, 1)) * MSecsPerDay + 9 * 3600000 + 250);
  // A value at the local offset keeps its wall time, and has a real date.
  const TSQLTimeStampOffset local = WithOffset({2024, 3, 1, 10, 0, 0, 250}, 1, 0);
  // The date is a real one, so a Time target cannot hold the value whole. Ignoring the error
  // stores the time of day, 36000250 ms.
  EXPECT_EQ(Convert(TDataKind::SQLTimeStampOffset, TDataKind::Time, local), csDataTruncated);
  EXPECT_TRUE(FDest.Untouched());
  EXPECT_EQ(Convert(TDataKind::SQLTimeStampOffset, TDataKind::Time, local, true), csDataTruncated);
  EXPECT_EQ(FDest.As<int32_t>(), 36000250);
  // Across midnight.
  EXPECT_EQ(Convert(TDataKind::SQLTimeStampOffset, TDataKind::Date, WithOffset({2024, 3, 1, 23, 30}, -3, 0)),
            csDataTruncated);
  // 23:30 at -03:00 is 02:30 UTC on March 2, and so 03:30 local on that day. The Date target above
  // reports a loss because this time of day remains.
  EXPECT_EQ(Convert(TDataKind::SQLTimeStampOffset, TDataKind::SQLTimeStamp, WithOffset({2024, 3, 1, 23, 30}, -3, 0)),
            csSuccess);
  EXPECT_EQ(Fields(FDest.As<TSQLTimeStamp>()), "2024-03-02 03:30:00.000");

  // The stamp is checked (before the shift), and then TimeZoneMinute.
  EXPECT_EQ(Convert(TDataKind::SQLTimeStampOffset, TDataKind::SQLTimeStamp, WithOffset({2023, 2, 29}, 1, 0)),
            csInvalidSQLTimeStampValue);
  EXPECT_TRUE(FDest.Untouched());
  // 75 minutes is outside an hour. Only that field is replaced: the value is read as 10:00 at
  // +02:00 and gives 09:00, whereas an invalid date is replaced as a whole.
  EXPECT_EQ(Convert(TDataKind::SQLTimeStampOffset, TDataKind::SQLTimeStamp, WithOffset({2024, 3, 1, 10}, 2, 75), true),
            csInvalidSQLTimeStampValue);
  EXPECT_EQ(Fields(FDest.As<TSQLTimeStamp>()), "2024-03-01 09:00:00.000") << "the minutes become 0";
}

TEST_F(DataTypeMapDateTimeTest, OffsetsBelowOneHourAreNegativeWhenTheHoursAreZero) {
  // (0, 30) is -00:30 wherever it is read: 12:00 there is 13:30 at +01:00,
  // its text says -00:30, and UTC agrees.
  const TSQLTimeStampOffset v = WithOffset({2024, 3, 1, 12, 0}, 0, 30);
  // 12:00 at -00:30 is 12:30 UTC, plus the local hour 13:30. Read as +00:30 it would give 12:30
  // instead.
  EXPECT_EQ(Convert(TDataKind::SQLTimeStampOffset, TDataKind::SQLTimeStamp, v), csSuccess);
  EXPECT_EQ(Fields(FDest.As<TSQLTimeStamp>()), "2024-03-01 13:30:00.000");
  TSQLTimeStamp utc;
  SQLTimeStampOffsetToUTC(v, utc);
  EXPECT_EQ(Fields(utc), "2024-03-01 12:30:00.000");

  char text[40];
  TConvertInfo ci;
  ci.Source = &v;
  ci.Dest = text;
  // One less than the buffer, which leaves room for the terminating zero that the string
  // comparison below relies on.
  ci.DestLen = 39;
  ci.Format = u"hh:nn";
  EXPECT_EQ(RunConverter(TDataKind::SQLTimeStampOffset, TDataKind::AStr, ci), csSuccess);
  // The format asks only for hours and minutes; the converter appends the offset itself.
  EXPECT_STREQ(text, "12:00 -00:30");

  // A local zone of -00:30 is stored so and reads back to the same wall time.
  const Sys::TFixedTimeZoneProvider minus30(-30);
  // Takes the place of the fixture's +01:00 until the test ends. The provider is declared first
  // and so outlives this override.
  const Sys::TTimeZoneProviderOverride use(minus30);
  const TSQLTimeStamp wall = {2024, 3, 1, 12, 0};
  EXPECT_EQ(Convert(TDataKind::SQLTimeStamp, TDataKind::SQLTimeStampOffset, wall), csSuccess);
  // A copy is needed: the next Convert replaces FDest before it reads its source, so a reference
  // into the cell would not do.
  const TSQLTimeStampOffset stored = FDest.As<TSQLTimeStampOffset>();
  // An hour field of 0 cannot carry a minus sign, so -00:30 is stored as 0 and 30, and readers
  // must take the zero hour as negative.
  EXPECT_EQ(Fields(stored), "2024-03-01 12:00:00.000 0:30");
  EXPECT_EQ(Convert(TDataKind::SQLTimeStampOffset, TDataKind::SQLTimeStamp, stored), csSuccess);
  EXPECT_EQ(Fields(FDest.As<TSQLTimeStamp>()), "2024-03-01 12:00:00.000");
}

TEST_F(DataTypeMapDateTimeTest, TheOffsetIsTheOneInForceAtTheValuesInstant) {
  // +01:00 in winter, +02:00 from 2024-03-31 01:00 UTC on.
  const TChangingZone zone(Sys::DateTimeToUnixSeconds(Sys::EncodeDate(2024, 3, 31) + 1.0 / 24), 60, 120);
  // Replaces the fixed zone of the fixture for this test, so the offset now depends on each
  // value's date.
  const Sys::TTimeZoneProviderOverride use(zone);

  // Midnight of July 1 is past the change and gets 120 minutes, hour field 2; January 15 below
  // gets 1.
  EXPECT_EQ(Convert(TDataKind::Date, TDataKind::SQLTimeStampOffset, DayOf(2024, 7, 1)), csSuccess);
  EXPECT_EQ(FDest.As<TSQLTimeStampOffset>().TimeZoneHour, 2);
  EXPECT_EQ(Convert(TDataKind::Date, TDataKind::SQLTimeStampOffset, DayOf(2024, 1, 15)), csSuccess);
  EXPECT_EQ(FDest.As<TSQLTimeStampOffset>().TimeZoneHour, 1);
  // On the day of the change itself, 03:30 read under the old offset is 02:30 UTC, which is past
  // 01:00, so the new offset applies.
  EXPECT_EQ(Convert(TDataKind::SQLTimeStamp, TDataKind::SQLTimeStampOffset, TSQLTimeStamp{2024, 3, 31, 3, 30}),
            csSuccess);
  EXPECT_EQ(FDest.As<TSQLTimeStampOffset>().TimeZoneHour, 2);

  // UTC noon is 14:00 local in summer and 13:00 in winter.
  EXPECT_EQ(Convert(TDataKind::SQLTimeStampOffset, TDataKind::SQLTimeStamp, WithOffset({2024, 7, 1, 12, 0}, 0, 0)),
            csSuccess);
  EXPECT_EQ(Fields(FDest.As<TSQLTimeStamp>()), "2024-07-01 14:00:00.000");
  EXPECT_EQ(Convert(TDataKind::SQLTimeStampOffset, TDataKind::SQLTimeStamp, WithOffset({2024, 1, 15, 12, 0}, 0, 0)),
            csSuccess);
  EXPECT_EQ(Fields(FDest.As<TSQLTimeStamp>()), "2024-01-15 13:00:00.000");
  // And back: a summer wall time carries the summer offset to the same instant.
  EXPECT_EQ(Convert(TDataKind::SQLTimeStamp, TDataKind::SQLTimeStampOffset, TSQLTimeStamp{2024, 7, 1, 14, 0}),
            csSuccess);
  // Going back to UTC checks the instant and not just the fields: 14:00 with the summer offset is
  // 12:00, the noon the first conversion started from.
  TSQLTimeStamp utc;
  SQLTimeStampOffsetToUTC(FDest.As<TSQLTimeStampOffset>(), utc);
  EXPECT_EQ(Fields(utc), "2024-07-01 12:00:00.000");
}

// -------------------------------------------------------------------- text

TEST_F(DataTypeMapDateTimeTest, FormatLosesItsMarkersOrMillisecondsToFitTheTarget) {
  // The fields after the format are the target length, whether the target is a memo, and the
  // format that should be left.
  struct Case {
    const char16_t* format;
    int32_t destLen;
    bool memo;
    const char16_t* used;
  };
  // The limit is compared with the length of the format. At 8 the 12 characters of hh:nn:ss.zzz
  // lose the whole fraction, and at 10 one z stays. An AM/PM marker goes together with the blank
  // before it. Nothing else is removed, so dd.mm.yyyy stays too long for 8 and its text is cut
  // later. For a memo 0 means no limit.
  const Case cases[] = {
      {u"hh:nn:ss.zzz", 12, false, u"hh:nn:ss.zzz"},  {u"hh:nn:ss.zzz", 8, false, u"hh:nn:ss"},
      {u"hh:nn:ss.zzz", 10, false, u"hh:nn:ss.z"},    {u"hh:nn AM/PM", 8, false, u"hh:nn"},
      {u"hh:nn ampm", 8, false, u"hh:nn ampm"},  // the markers are compared with their case
      {u"h:nn AMPM", 5, false, u"h:nn"},              {u"h:nn A/P", 5, false, u"h:nn"},
      {u"hh:nn AM/PM", 0, true, u"hh:nn AM/PM"},      {u"hh:nn AM/PM", 8, true, u"hh:nn"},
      {u"dd.mm.yyyy", 8, false, u"dd.mm.yyyy"},       {u"yyyy.", 3, false, u"yyyy"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TDateTimeConverters::FitFormat(c.format, c.destLen, c.memo), String(c.used))
        << String(c.format) << " in " << c.destLen;
}

namespace {

// The value is an untyped pointer, so it must point to the storage form of the source kind:
// int32_t for Date and Time, double for DateTime, or the matching stamp structure.
struct TRenderCase {
  TDataKind source;
  const void* value;
  const char16_t* format;
  int32_t destLen;
  bool ignore;
  TConvertStatus status;
  const char* written;  // nullptr: nothing written
};

}  // namespace

TEST_F(DataTypeMapDateTimeTest, TextTargetsRenderUnderTheProcessSettings) {
  const int32_t day = DayOf(2024, 3, 1), badDay = 0, time = 36000250;
  const double midnight = double(day) * MSecsPerDay, morning = midnight + time;
  const TSQLTimeStamp stamp = {2024, 3, 1, 14, 5, 0, 0};
  // Both offsets differ from the local +01:00, so the expected 14:05 shows that text keeps the
  // value's own wall time and is not shifted to local time.
  const TSQLTimeStampOffset east = WithOffset(stamp, 5, 30), west = WithOffset(stamp, -3, 0);
  using K = TDataKind;
  // A time under hh:nn:ss.zzz overflows at length 10 although its format was shortened: the single
  // z left still renders 250 in full, which makes 12 characters. At 8 the fraction is gone and the
  // text fits exactly.
  const TRenderCase cases[] = {
      {K::Date, &day, u"dd.mm.yyyy", 10, false, csSuccess, "01.03.2024"},
      {K::Date, &day, u"dd.mm.yyyy", 8, false, csValueOverflow, nullptr},
      {K::Date, &day, u"dd.mm.yyyy", 8, true, csValueOverflow, "01.03.20"},
      {K::Date, &day, u"", 20, false, csSuccess, "3/1/2024"},
      // An invalid value writes the empty text, also without ignoring.
      {K::Date, &badDay, u"", 20, false, csInvalidDateTimeValue, ""},
      {K::Time, &time, u"hh:nn:ss.zzz", 8, false, csSuccess, "10:00:00"},
      {K::Time, &time, u"hh:nn:ss.zzz", 10, false, csValueOverflow, nullptr},
      {K::Time, &time, u"hh:nn:ss.zzz", 12, false, csSuccess, "10:00:00.250"},
      {K::Time, &time, u"", 20, false, csSuccess, "10:00:00 AM"},
      {K::DateTime, &midnight, u"", 20, false, csSuccess, "3/1/2024"},
      {K::DateTime, &morning, u"", 30, false, csSuccess, "3/1/2024 10:00:00 AM"},
      {K::SQLTimeStamp, &stamp, u"yyyy-mm-dd hh:nn:ss", 30, false, csSuccess, "2024-03-01 14:05:00"},
      {K::SQLTimeStamp, &stamp, u"", 30, false, csSuccess, "3/1/2024 2:05:00 PM"},
      {K::SQLTimeStampOffset, &east, u"yyyy-mm-dd hh:nn:ss", 30, false, csSuccess, "2024-03-01 14:05:00 +05:30"},
      {K::SQLTimeStampOffset, &west, u"hh:nn", 30, false, csSuccess, "14:05 -03:00"},
  };
  for (const TRenderCase& c : cases) {
    // Each row must give the same status and text for all text kinds, so the target cell is made
    // anew for each one.
    for (TDataKind target : TextKinds) {
      TCell dest = TCell::Marked(target, FHeap);
      TConvertInfo ci;
      ci.StringHeap = &FHeap;
      ci.Source = c.value;
      ci.Dest = dest.Ptr();
      ci.DestLen = c.destLen;
      ci.Format = c.format;
      ci.IgnoreConvertErrors = c.ignore;
      const std::string name = ConverterName(c.source, target) + " by " + String(c.format).ToUtf8();
      EXPECT_EQ(RunConverter(c.source, target, ci), c.status) << name;
      // A null expectation means that the cell was never written, which differs from an empty text
      // that was. There is no text to compare then, so the loop moves on.
      if (!c.written) {
        EXPECT_TRUE(dest.Untouched()) << name;
        continue;
      }
      EXPECT_EQ(dest.Text().ToUtf8(), c.written) << name;
    }
  }
}

TEST_F(DataTypeMapDateTimeTest, MemoTargetsUseTheWholeFormatWithoutALimit) {
  const int32_t time = 36000250;
  for (TDataKind target : {TDataKind::Memo, TDataKind::WideMemo}) {
    TCell blob(TDataKind::Blob, FHeap);  // empty: takes the width of the target
    TConvertInfo ci;
    ci.Source = &time;
    ci.Dest = blob.Ptr();
    ci.Format = u"hh:nn AM/PM";
    // With no limit the format keeps its marker and gives "10:00 AM".
    ci.DestLen = 0;
    EXPECT_EQ(RunConverter(TDataKind::Time, target, ci), csSuccess);
    EXPECT_EQ(blob.Blob()->AsString(), u"10:00 AM");
    // The rendered "10:00 AM" would fit into 8, but the limit is applied to the 11 characters of
    // the format, so the marker is dropped. The second result also replaces the first in the same
    // blob.
    ci.DestLen = 8;
    EXPECT_EQ(RunConverter(TDataKind::Time, target, ci), csSuccess);
    EXPECT_EQ(blob.Blob()->AsString(), u"10:00");
    EXPECT_EQ(blob.Blob()->IsUnicode(), target == TDataKind::WideMemo);
    // Cut text in a memo is csStringTruncated, not csValueOverflow.
    ci.Format = u"dd.mm.yyyy hh:nn";
    // This format has neither markers nor milliseconds to give up, so its 16 characters of text
    // are cut at 10.
    ci.DestLen = 10;
    EXPECT_EQ(RunConverter(TDataKind::Time, target, ci), csStringTruncated);
  }
}

// ---------------------------------------------------------- bytes, Variant

TEST_F(DataTypeMapDateTimeTest, BinaryTargetsCopyTheRawStorage) {
  const double value = 59926521600000.0 + 1234;
  uint8_t bytes[16];
  TConvertInfo ci;
  ci.Source = &value;
  ci.Dest = bytes;
  ci.DestLen = 8;
  EXPECT_EQ(RunConverter(TDataKind::DateTime, TDataKind::Bytes, ci), csSuccess);
  EXPECT_EQ(std::memcmp(bytes, &value, 8), 0);
  // The converter fills in the source length itself: a DateTime is a double of 8 bytes.
  EXPECT_EQ(ci.SourceLen, 8);
  // Half of a double is of no use as a value, so a target of 4 bytes is reported as truncated.
  ci.DestLen = 4;
  EXPECT_EQ(RunConverter(TDataKind::DateTime, TDataKind::Bytes, ci), csBinaryTruncated);

  const TSQLTimeStampOffset stamp = WithOffset({2024, 3, 1, 10}, 2, 0);
  TCell blob(TDataKind::Blob, FHeap);
  // The old text is longer than the stamp, so leftovers would show up in the comparison below.
  blob.Blob()->SetAsAnsiString("old content that goes");
  // Starts from a clean record, because the converter wrote to the previous one and its lengths
  // would carry over.
  ci = TConvertInfo();
  ci.Source = &stamp;
  ci.Dest = blob.Ptr();
  ci.DestOffset = 5;  // not used: the blob is rewritten
  ci.DestLen = 0;
  EXPECT_EQ(RunConverter(TDataKind::SQLTimeStampOffset, TDataKind::Blob, ci), csSuccess);
  EXPECT_EQ(blob.BlobBytes(), std::string(reinterpret_cast<const char*>(&stamp), sizeof stamp));

  TCell cell(TDataKind::ExtBytes, FHeap);
  ci = TConvertInfo();
  ci.StringHeap = &FHeap;
  ci.Source = &stamp;
  ci.Dest = cell.Ptr();
  ci.DestLen = 30;
  EXPECT_EQ(RunConverter(TDataKind::SQLTimeStampOffset, TDataKind::ExtBytes, ci), csSuccess);
  // DestLen works both ways for ExtBytes: 30 goes in as the room available, and 20, the size of
  // the stamp, comes out. It therefore has to be set again before the next call.
  EXPECT_EQ(ci.DestLen, 20) << "ExtBytes reports the bytes written";
  EXPECT_EQ(std::memcmp(cell.Cell(), &stamp, sizeof stamp), 0);
  ci.DestLen = 30;
  EXPECT_EQ(RunConverter(TDataKind::SQLTimeStampOffset, TDataKind::ExtVarBytes, ci), csSuccess);
  EXPECT_EQ(ci.DestLen, 30) << "the other binary targets keep DestLen";
}

TEST_F(DataTypeMapDateTimeTest, VariantTargetHoldsTheDateValue) {
  // Unlike the fixture's Convert, this keeps the caller's cell, so a failed conversion can be seen
  // to leave the earlier Variant value in place.
  const auto toVariant = [](TDataKind s, const void* value, bool ignore, TCell& cell) {
    TConvertInfo ci;
    ci.Source = value;
    ci.Dest = cell.Ptr();
    ci.IgnoreConvertErrors = ignore;
    return RunConverter(s, TDataKind::Variant, ci);
  };
  const double day20240301 = Sys::EncodeDate(2024, 3, 1);
  const int32_t day = DayOf(2024, 3, 1), time = 43200000;
  TCell cell(TDataKind::Variant, FHeap);
  EXPECT_EQ(toVariant(TDataKind::Date, &day, false, cell), csSuccess);
  EXPECT_EQ(cell.Value().VType(), Sys::varDate);
  EXPECT_EQ(cell.Value().Data().VDate, day20240301);
  EXPECT_EQ(toVariant(TDataKind::Time, &time, false, cell), csSuccess);
  // Noon is half a day, 43200000 / 86400000, on top of date value 0.
  EXPECT_EQ(cell.Value().Data().VDate, 0.5);

  const TSQLTimeStamp bad = {2023, 2, 29};
  // The cell still holds the 0.5 of the time before, which must survive the error. With ignoring,
  // the date value 0 is stored instead.
  EXPECT_EQ(toVariant(TDataKind::SQLTimeStamp, &bad, false, cell), csInvalidSQLTimeStampValue);
  EXPECT_EQ(cell.Value().Data().VDate, 0.5) << "untouched";
  EXPECT_EQ(toVariant(TDataKind::SQLTimeStamp, &bad, true, cell), csInvalidSQLTimeStampValue);
  EXPECT_EQ(cell.Value().Data().VDate, 0.0);

  // In local time (+01:00), checked before the shift.
  const TSQLTimeStampOffset at2 = WithOffset({2024, 3, 1, 13, 0}, 2, 0);
  // 13:00 at +02:00 is 12:00 local, which adds half a day to the date.
  EXPECT_EQ(toVariant(TDataKind::SQLTimeStampOffset, &at2, false, cell), csSuccess);
  EXPECT_DOUBLE_EQ(cell.Value().Data().VDate, day20240301 + 0.5);
  const TSQLTimeStampOffset badMinute = WithOffset({2024, 3, 1, 13, 0}, 2, 60);
  // 60 minutes is just past the valid range. Here the whole value becomes 0, while a stamp target
  // keeps the date and time and clears only the minutes.
  EXPECT_EQ(toVariant(TDataKind::SQLTimeStampOffset, &badMinute, true, cell), csInvalidSQLTimeStampValue);
  EXPECT_EQ(cell.Value().Data().VDate, 0.0);

  // A Date of 0 names no date value: the platform raises.
  const int32_t zero = 0;
  EXPECT_THROW(toVariant(TDataKind::Date, &zero, false, cell), Sys::EConvertError);
}

TEST_F(DataTypeMapDateTimeTest, EveryConverterOfTheFamilyRunsOnASampleValue) {
  // 2024-03-01 10:00 in each source form.
  const int32_t date = DayOf(2024, 3, 1), time = 36000000;
  const double dateTime = double(date) * MSecsPerDay + time;
  const TSQLTimeStamp stamp = {2024, 3, 1, 10};
  // Uses the local offset, so this source means the same wall time as the others and no shift can
  // change the day.
  const TSQLTimeStampOffset offset = WithOffset(stamp, 1, 0);
  int n = 0;
  // Walks the registry instead of a fixed list, so a date or time converter registered later is
  // run as well and changes the count checked at the end.
  for (int i = 0; i < TConverterRegistry::Count(); ++i) {
    const TDataKind s = TConverterRegistry::Source(i), d = TConverterRegistry::Target(i);
    if (!IsDateTimeKind(s)) continue;
    ++n;
    // The converter reads raw storage, so the pointer must match the source kind. The last arm
    // takes whatever is left, which has to be SQLTimeStampOffset.
    const void* source = s == TDataKind::Date ? static_cast<const void*>(&date)
                         : s == TDataKind::Time ? static_cast<const void*>(&time)
                         : s == TDataKind::DateTime ? static_cast<const void*>(&dateTime)
                         : s == TDataKind::SQLTimeStamp ? static_cast<const void*>(&stamp)
                                                        : static_cast<const void*>(&offset);
    TConversion conv(s, d);
    conv.Info.Source = source;
    // Wide enough for every text form of the sample and for the 20 bytes of the largest source, so
    // no cut hides the status under test.
    conv.Info.DestLen = 40;
    // Starts with a status that no row expects, so a converter that raises also fails the status
    // check.
    TConvertStatus status = csInvalidDataMapping;
    EXPECT_NO_THROW(status = RunConverter(s, d, conv.Info)) << TConverterRegistry::Name(i);
    // Only a date target drops the time of day, and only a time target a real date.
    const bool cut = (d == TDataKind::Date && s != TDataKind::Date) || (d == TDataKind::Time && s != TDataKind::Time);
    EXPECT_EQ(status, cut ? csDataTruncated : csSuccess) << TConverterRegistry::Name(i);
  }
  // Guards against a loop that passes because converters are absent from the registry.
  EXPECT_EQ(n, 78);
}
