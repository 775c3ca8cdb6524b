// SQL time stamps: round trips with TDateTime, validation, text, and the two
// custom Variant types.
#include <gtest/gtest.h>

#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "Sys.SqlTimSt.h"
#include "Sys.TimeZone.h"
#include "Sys.Variants.h"
#include "TestSupport.h"

using namespace Sys;

namespace {

// Checks SQL time stamps field by field and through exact TDateTime values, texts and error
// messages. One table of stamps feeds the round trips; the other tests hold their own cases. The
// Variant tests create a custom Variant, ask for its type, convert it back and compare it by
// order. Results that involve a local zone depend on the provider in force, so the offset test
// installs a fixed one first.
bool SameStamp(const TSQLTimeStamp& a, const TSQLTimeStamp& b) {
  return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.Hour == b.Hour && a.Minute == b.Minute &&
         a.Second == b.Second && a.Fractions == b.Fractions;
}

// Grouped around day zero, 1899-12-30: the day itself, a time on the day before, both ends of the
// range (years 1 and 9999), and Fractions of 999, 45 and 1 to show that single milliseconds
// survive.
constexpr TSQLTimeStamp SqlStampCases[] = {
    {1899, 12, 30, 0, 0, 0, 0},    {1899, 12, 29, 6, 0, 0, 0},     {1, 1, 1, 0, 0, 0, 0},
    {2024, 2, 29, 23, 59, 59, 999}, {2024, 3, 5, 14, 7, 9, 45},     {9999, 12, 31, 12, 0, 0, 1},
};

}  // namespace

TEST(SqlTimStTest, DateTimeRoundTrips) {
  for (const auto& ts : SqlStampCases) {
    SCOPED_TRACE(ts.Year);
    const TDateTime dt = SQLTimeStampToDateTime(ts);
    EXPECT_TRUE(SameStamp(DateTimeToSQLTimeStamp(dt), ts));
  }
  // The blank stamp gives 0.0, but 0.0 reads back as 1899-12-30, so it cannot be one of the
  // round-trip cases.
  EXPECT_EQ(SQLTimeStampToDateTime(TSQLTimeStamp{}), 0.0);
  // Before day zero the time is taken away from the day number: 29 December is -1 and 06:00 is a
  // quarter day, so -1 - 0.25 = -1.25, not -0.75.
  EXPECT_EQ(SQLTimeStampToDateTime(TSQLTimeStamp{1899, 12, 29, 6, 0, 0, 0}), -1.25);
  EXPECT_TRUE(SameStamp(DateTimeToSQLTimeStamp(0), TSQLTimeStamp{1899, 12, 30, 0, 0, 0, 0}));
}

TEST(SqlTimStTest, InvalidFieldsRaiseOnConversion) {
  const TSQLTimeStamp bad[] = {{2023, 2, 29, 0, 0, 0, 0},
                               {2024, 1, 1, 24, 0, 0, 0},
                               {2024, 1, 1, 0, 0, 0, 1000},
                               {0, 0, 0, 10, 20, 30, 0}};  // a time without a date
  // Paired with bad by index, so both arrays must keep the same order and length.
  const char16_t* const messages[] = {u"Invalid argument to date encode", u"Invalid argument to time encode",
                                      u"Invalid argument to time encode", u"Invalid argument to date encode"};
  for (std::size_t i = 0; i < std::size(bad); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(TestSupport::MessageOf<EConvertError>([&] { SQLTimeStampToDateTime(bad[i]); }), messages[i]);
  }
  EXPECT_FALSE(IsValidSQLTimeStamp(bad[0]));
  EXPECT_FALSE(IsValidSQLTimeStamp(bad[1]));
  EXPECT_TRUE(IsValidSQLTimeStamp(bad[3]));  // checks allow a blank date
  EXPECT_TRUE(IsValidSQLTimeStamp(TSQLTimeStamp{}));
  try {
    CheckSqlTimeStamp(bad[0]);
    // Reached only when the check raised nothing; without it the test would pass silently.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Invalid SQL date/time values");
  }
}

TEST(SqlTimStTest, TextBothWays) {
  TFormatSettings fs = TFormatSettings::Defaults();
  fs.ShortDateFormat = u"yyyy-mm-dd";
  fs.DateSeparator = u'-';
  fs.LongTimeFormat = u"hh:nn:ss";
  const TSQLTimeStamp ts{2024, 3, 5, 14, 7, 9, 45};
  EXPECT_EQ(SQLTimeStampToStr(u"", ts, fs), u"2024-03-05 14:07:09");
  // The letter count sets the digits shown: 45 gives 4 for one z, 45 for two and 045 for three.
  EXPECT_EQ(SQLTimeStampToStr(u"z|zz|zzz", ts, fs), u"4|45|045");
  TSQLTimeStamp parsed;
  ASSERT_TRUE(TryStrToSQLTimeStamp(u"2024-03-05 14:07:09.045", parsed, fs));
  EXPECT_TRUE(SameStamp(parsed, ts));
  // A time alone lands on day zero.
  ASSERT_TRUE(TryStrToSQLTimeStamp(u"10:00", parsed, fs));
  EXPECT_TRUE(SameStamp(parsed, TSQLTimeStamp{1899, 12, 30, 10, 0, 0, 0}));
  EXPECT_FALSE(TryStrToSQLTimeStamp(u"2023-02-29", parsed, fs));
  EXPECT_EQ(TestSupport::MessageOf<EConvertError>([&] { StrToSQLTimeStamp(u"nonsense"); }),
            u"Could not parse SQL TimeStamp string");
}

TEST(SqlTimStTest, TimeStampVariants) {
  const TSQLTimeStamp ts{2024, 3, 5, 14, 7, 9, 45};
  const Variant v = VarSQLTimeStampCreate(ts);
  EXPECT_TRUE(VarIsSQLTimeStamp(v));
  EXPECT_FALSE(VarIsSQLTimeStampOffset(v));
  EXPECT_TRUE(SameStamp(VarToSQLTimeStamp(v), ts));
  EXPECT_EQ(v.AsDateTime(), SQLTimeStampToDateTime(ts));
  EXPECT_EQ(VarToStr(v), u"3/5/2024 2:07:09 PM");
  EXPECT_TRUE(SameStamp(VarToSQLTimeStamp(Variant(EncodeDate(2024, 3, 5))), TSQLTimeStamp{2024, 3, 5, 0, 0, 0, 0}));
  // The text carries no milliseconds, so Fractions comes back as 0.
  EXPECT_TRUE(SameStamp(VarToSQLTimeStamp(Variant(u"3/5/2024 2:07:09 PM")), TSQLTimeStamp{2024, 3, 5, 14, 7, 9, 0}));
  EXPECT_TRUE(SameStamp(VarToSQLTimeStamp(VarAsType(Variant(u"3/5/2024"), VarSQLTimeStamp())),
                        TSQLTimeStamp{2024, 3, 5, 0, 0, 0, 0}));
  // Through Variants a failure is a cast error, not the EConvertError of StrToSQLTimeStamp.
  EXPECT_THROW(VarToSQLTimeStamp(Variant::Null()), EVariantTypeCastError);
  EXPECT_THROW(VarToSQLTimeStamp(Variant(u"x")), EVariantTypeCastError);
  EXPECT_TRUE(v > Variant(EncodeDate(2024, 3, 5)));
  EXPECT_TRUE(v == VarSQLTimeStampCreate(ts));
  EXPECT_TRUE(VarIsClear(VarSQLTimeStampCreate(TSQLTimeStamp{})));
}

TEST(SqlTimStTest, OffsetVariantsUseTheTimeZoneProvider) {
  // Declared before its override, so it is destroyed after it; minusHalf below follows the same
  // order.
  const TFixedTimeZoneProvider utcPlusOne(60);
  TTimeZoneProviderOverride zone(utcPlusOne);
  const TSQLTimeStampOffset o{2024, 3, 1, 10, 0, 0, 250, 2, 0};  // 08:00 UTC
  const Variant v = VarSQLTimeStampOffsetCreate(o);
  EXPECT_TRUE(VarIsSQLTimeStampOffset(v));
  EXPECT_EQ(VarToStr(v), u"3/1/2024 10:00:00 AM +02:00");
  // As a local time stamp: 09:00 at UTC+01:00, Fractions kept.
  EXPECT_TRUE(SameStamp(VarToSQLTimeStamp(v), TSQLTimeStamp{2024, 3, 1, 9, 0, 0, 250}));
  // 09:00 at +01:00 is 08:00 UTC, the instant of o, so equality goes by instant and not by fields.
  const TSQLTimeStampOffset same{2024, 3, 1, 9, 0, 0, 250, 1, 0};
  EXPECT_TRUE(v == VarSQLTimeStampOffsetCreate(same));
  EXPECT_TRUE(v < VarSQLTimeStampOffsetCreate(TSQLTimeStampOffset{2024, 3, 1, 10, 0, 0, 250, 1, 0}));
  // A local date takes the local offset.
  const TSQLTimeStampOffset local = VarToSQLTimeStampOffset(Variant(EncodeDate(2024, 3, 1)));
  EXPECT_EQ(local.TimeZoneHour, 1);
  EXPECT_EQ(local.TimeZoneMinute, 0);
  const TFixedTimeZoneProvider minusHalf(-30);
  TTimeZoneProviderOverride zone2(minusHalf);
  const TSQLTimeStampOffset neg = LocalDateTimeToSQLTimeStampOffset(EncodeDate(2024, 3, 1));
  // The hour part of a half-hour offset is 0, so this shows that the minus sign is not lost with
  // it.
  EXPECT_EQ(SQLTimeStampOffsetMinutes(neg), -30);
}
