// The date and time updaters (Date, Time, DateTime, TimeStamp): conversions
// among the four forms, text in and out, Variants, hashes and comparisons
// (time stamps by field differences), in plain and nullable blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "Ferrin.Common.DataTypeMap.h"
#include "Ferrin.Common.Functions.h"
#include "Ferrin.Common.TimeStamp.h"
#include "Ferrin.ValueUpdater.DateTime.h"
#include "Sys.DateUtils.h"
#include "Sys.Format.h"
#include "Sys.SqlTimSt.h"
#include "ValueUpdaterTestSupport.h"

using namespace Sys;
using namespace Ferrin;
using namespace UpdaterTest;

namespace {

// Short names for the updater classes, with an N for the nullable form. The values live in the
// blocks passed to each call, as in Date()->SetDate(d(), ...), so a value has to be read back by
// the kind that wrote it.
TValueUpdaterClass Date() { return UpdaterClass<TDateUpdater>(); }
TValueUpdaterClass DateN() { return UpdaterClass<TDateNullableUpdater>(); }
TValueUpdaterClass Time() { return UpdaterClass<TTimeUpdater>(); }
TValueUpdaterClass TimeN() { return UpdaterClass<TTimeNullableUpdater>(); }
TValueUpdaterClass DateTime() { return UpdaterClass<TDateTimeUpdater>(); }
TValueUpdaterClass DateTimeN() { return UpdaterClass<TDateTimeNullableUpdater>(); }
TValueUpdaterClass Stamp() { return UpdaterClass<TTimeStampUpdater>(); }
TValueUpdaterClass StampN() { return UpdaterClass<TTimeStampNullableUpdater>(); }

// Fills the fields as given and checks none of them, which lets the tests build stamps that form
// no date, such as month 13, or fractions of 4000000000.
TSQLTimeStamp MakeStamp(int16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s, uint32_t f) {
  TSQLTimeStamp ts;
  ts.Year = y;
  ts.Month = mo;
  ts.Day = d;
  ts.Hour = h;
  ts.Minute = mi;
  ts.Second = s;
  ts.Fractions = f;
  return ts;
}

TEST(ValueUpdaterDateTimeTest, GetUpdaterHandsOutTheFourKinds) {
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Date, false), Date());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Time, true), TimeN());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::DateTime, true, false), DateTimeN());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::TimeStamp, false), Stamp());
  EXPECT_EQ(StampN()->ClassName(), u"TTimeStampNullableUpdater");
  EXPECT_EQ(Date()->ClassType()->ClassParent()->ClassName(), u"TCustomDateUpdater");
  EXPECT_EQ(TimeN()->DataType(), DataTypes::Time);
}

TEST(ValueUpdaterDateTimeTest, DateAndTimeStoreAnOfferedDoubleWhole) {
  TBlock d, other;
  // The Date updater does not cut the time of day on the way in: the block keeps 45000.75, while
  // both text forms show just the day 45000.
  Date()->SetDateTime(d(), TDateTime(45000.75));
  EXPECT_EQ(Date()->GetDateTime(d()).Value(), 45000.75);
  EXPECT_EQ(Date()->ToString(d()), DateToStr(45000));
  EXPECT_EQ(Date()->GetString(d()), DateToStr(45000));
  Date()->SetDate(other(), TDate(45000));
  // The comparison sees the kept fraction: 45000.75 against 45000 gives 1, although both blocks
  // show the same text.
  EXPECT_EQ(TProbe::Compare(Date(), d(), other(), Date()), 1);
  EXPECT_EQ(TProbe::Compare(Date(), other(), d(), Date()), -1);

  TBlock t;
  Time()->SetDateTime(t(), TDateTime(45000.25));
  EXPECT_EQ(Time()->GetDateTime(t()).Value(), 45000.25);
  EXPECT_EQ(Time()->ToString(t()), TimeToStr(0.25));
  // A DateTime takes a Date's or a Time's double unchanged.
  TBlock dt;
  DateTime()->SetTime(dt(), TTime(45000.25));
  EXPECT_EQ(DateTime()->GetDateTime(dt()).Value(), 45000.25);
  DateTime()->SetDate(dt(), TDate(-1.5));
  EXPECT_EQ(DateTime()->GetDateTime(dt()).Value(), -1.5);
}

TEST(ValueUpdaterDateTimeTest, DateTimeSplitsIntoDayPartAndTimeOfDay) {
  struct Case {
    double Value;
    double Day;
    double TimeOfDay;
  };
  // The day is cut toward zero, and the time of day is the size of the fraction, rounded to whole
  // milliseconds. So 0.123456789 of a day, 10666666.57 ms, becomes 10666667, and -1.25 gives day
  // -1 with time 0.25. For 0.9999999999 the rounding reaches a full day: the time wraps to 0 and
  // the day stays 0, with no carry.
  for (const Case& c : {Case{45000.75, 45000, 0.75}, Case{45000.0, 45000, 0},
                        Case{45000.123456789, 45000, 10666667.0 / MSecsPerDay}, Case{-1.25, -1, 0.25},
                        Case{0.9999999999, 0, 0}}) {
    TBlock b;
    DateTime()->SetDateTime(b(), TDateTime(c.Value));
    EXPECT_EQ(DateTime()->GetDate(b()).Value(), c.Day) << c.Value;
    EXPECT_DOUBLE_EQ(DateTime()->GetTime(b()).Value(), c.TimeOfDay) << c.Value;
  }
}

TEST(ValueUpdaterDateTimeTest, TimeStampConvertsThroughItsDateTimeValue) {
  TBlock s;
  Stamp()->SetDateTime(s(), TDateTime(EncodeDate(2024, 3, 1) + EncodeTime(10, 30, 15, 250)));
  // The stamp has separate fields, so SetDateTime breaks the double up; Fractions comes out in
  // milliseconds, 250 for the 250 given to EncodeTime.
  const TSQLTimeStamp ts = Stamp()->GetTimeStamp(s());
  EXPECT_EQ(ts.Year, 2024);
  EXPECT_EQ(ts.Month, 3);
  EXPECT_EQ(ts.Hour, 10);
  EXPECT_EQ(ts.Second, 15);
  EXPECT_EQ(ts.Fractions, 250u);
  EXPECT_EQ(Stamp()->GetDate(s()).Value(), EncodeDate(2024, 3, 1).Value());
  EXPECT_DOUBLE_EQ(Stamp()->GetTime(s()).Value(), EncodeTime(10, 30, 15, 250).Value());
  // The two texts take different routes: GetString formats the stamp's own fields, while ToString
  // matches the text of the stamp turned into a TDateTime.
  EXPECT_EQ(Stamp()->GetString(s()), FormatSQLTimeStamp(String(), ts, FormatSettings()));
  EXPECT_EQ(Stamp()->ToString(s()), DateTimeToStr(SQLTimeStampToDateTime(ts)));

  // All fields zero is day 0; fields that form no date raise on conversion.
  TBlock z;
  EXPECT_EQ(Stamp()->GetDateTime(z()).Value(), 0.0);
  // Storing checks nothing, so month 13 goes in without an error; the exception comes from the
  // later read that needs a TDateTime.
  Stamp()->SetTimeStamp(z(), MakeStamp(2024, 13, 1, 0, 0, 0, 0));
  EXPECT_THROW(Stamp()->GetDateTime(z()), EConvertError);

  TBlock d;
  Date()->SetTimeStamp(d(), ts);
  EXPECT_DOUBLE_EQ(Date()->GetDateTime(d()).Value(), SQLTimeStampToDateTime(ts).Value());
  EXPECT_EQ(Date()->GetTimeStamp(d()).Fractions, 250u);
}

TEST(ValueUpdaterDateTimeTest, TimeStampComparesByFieldDifferences) {
  struct Case {
    TSQLTimeStamp A;
    TSQLTimeStamp B;
    int32_t Result;
  };
  // The first field that differs, from Year down to Fractions, decides, and the result is its
  // difference, not just a sign. March against January gives 3 - 1 = 2; 10:00:00 against
  // 9:59:59.999 gives 10 - 9 = 1, whatever the smaller fields hold. 0 - 4000000000 does not fit an
  // int32_t and becomes the lowest value.
  const TSQLTimeStamp march = MakeStamp(2024, 3, 1, 10, 0, 0, 0);
  for (const Case& c : {Case{march, MakeStamp(2024, 1, 1, 10, 0, 0, 0), 2},
                        Case{march, MakeStamp(2024, 3, 1, 10, 0, 0, 250), -250},
                        Case{march, MakeStamp(2025, 1, 1, 0, 0, 0, 0), -1}, Case{march, march, 0},
                        Case{march, MakeStamp(2024, 3, 1, 9, 59, 59, 999), 1},
                        // Fractions beyond the Integer range keep the sign of their difference.
                        Case{march, MakeStamp(2024, 3, 1, 10, 0, 0, 4000000000u), std::numeric_limits<int32_t>::min()},
                        Case{MakeStamp(2024, 3, 1, 10, 0, 0, 4000000000u), march, std::numeric_limits<int32_t>::max()},
                        Case{MakeStamp(2024, 3, 1, 10, 0, 0, 3000000000u), MakeStamp(2024, 3, 1, 10, 0, 0, 1), 2147483647}}) {
    TBlock a, b;
    Stamp()->SetTimeStamp(a(), c.A);
    StampN()->SetTimeStamp(b(), c.B);
    EXPECT_EQ(TProbe::Compare(Stamp(), a(), b(), StampN()), c.Result);
    // The swapped order is checked by sign, not by negating the result: the lowest int32_t has no
    // positive counterpart.
    EXPECT_EQ(TProbe::Compare(StampN(), b(), a(), Stamp()) < 0, c.Result > 0);
  }
}

TEST(ValueUpdaterDateTimeTest, CompareReadsTheOtherValueInTheOwnKind) {
  TBlock d, dt, t;
  Date()->SetDate(d(), TDate(45000));
  DateTime()->SetDateTime(dt(), TDateTime(45000.5));
  // The DateTime updater gives its day part as a Date; the Date updater
  // gives its double whole as a DateTime.
  EXPECT_EQ(TProbe::Compare(Date(), d(), dt(), DateTime()), 0);
  // The left updater sets the kind for both sides, so the order matters: the same two blocks were
  // equal as Dates, but as DateTimes 45000.5 is above 45000.
  EXPECT_EQ(TProbe::Compare(DateTime(), dt(), d(), Date()), 1);
  Date()->SetDateTime(d(), TDateTime(45000.75));
  EXPECT_EQ(TProbe::Compare(DateTime(), dt(), d(), Date()), -1);
  Time()->SetTime(t(), TTime(0.5));
  EXPECT_THROW(TProbe::Compare(Date(), d(), t(), Time()), EValueException);
}

TEST(ValueUpdaterDateTimeTest, TextInByKind) {
  TBlock d, t, dt, s;
  Date()->SetString(d(), u"3/1/2024");
  EXPECT_EQ(Date()->GetDate(d()).Value(), EncodeDate(2024, 3, 1).Value());
  Time()->SetString(t(), u"10:30:00");
  EXPECT_DOUBLE_EQ(Time()->GetTime(t()).Value(), EncodeTime(10, 30, 0, 0).Value());
  DateTime()->SetString(dt(), u"3/1/2024 10:30:00");
  EXPECT_DOUBLE_EQ(DateTime()->GetDateTime(dt()).Value(), (EncodeDate(2024, 3, 1) + EncodeTime(10, 30, 0, 0)));
  Stamp()->SetString(s(), u"3/1/2024 10:30:00");
  EXPECT_EQ(Stamp()->GetTimeStamp(s()).Minute, 30);

  // A time stamp reports bad text as a mapping error that quotes it, whereas Date and Time raise
  // EConvertError. The Stamp and Date blocks are read again afterwards to show that a failed parse
  // leaves the old value.
  EXPECT_EQ(MessageOf<EDataMappingError>([&] { Stamp()->SetString(s(), u"no date"); }),
            u"no date is an invalid date or time value");
  EXPECT_EQ(Stamp()->GetTimeStamp(s()).Minute, 30);
  EXPECT_THROW(Date()->SetString(d(), u"no date"), EConvertError);
  EXPECT_THROW(Time()->SetString(t(), u"no time"), EConvertError);
  EXPECT_EQ(Date()->GetDate(d()).Value(), EncodeDate(2024, 3, 1).Value());
}

TEST(ValueUpdaterDateTimeTest, VariantsAndHashes) {
  TBlock b;
  for (TValueUpdaterClass u : {Date(), Time(), DateTime(), DateTimeN()}) {
    u->SetDateTime(b(), TDateTime(45000.75));
    const Variant v = TProbe::VariantOf(u, b());
    EXPECT_EQ(v.VType(), varDate);
    EXPECT_EQ(v.AsDouble(), 45000.75);
    u->SetDateTime(b(), TDateTime(1.0));
    // The bits of 1.0 are 3FF00000 followed by 00000000, so the expected hash equals the upper
    // half.
    EXPECT_EQ(u->GetHashCode(b()), 0x3FF00000);
  }
  TBlock s, s2;
  const TSQLTimeStamp ts = MakeStamp(2024, 3, 1, 10, 0, 0, 5);
  Stamp()->SetTimeStamp(s(), ts);
  StampN()->SetTimeStamp(s2(), ts);
  EXPECT_TRUE(VarIsSQLTimeStamp(TProbe::VariantOf(Stamp(), s())));
  // The has-value state does not enter the hash, so a plain and a nullable block with the same
  // stamp hash alike.
  EXPECT_EQ(Stamp()->GetHashCode(s()), StampN()->GetHashCode(s2()));
  EXPECT_EQ(Stamp()->GetHashCode(s()), HashBuffer(&ts, sizeof ts, 0));
  EXPECT_EQ(Stamp()->GetLength(s()), -2147483647);
}

TEST(ValueUpdaterDateTimeTest, NumbersAndTheOtherHalfOfTheDayAreRefused) {
  TBlock b;
  Date()->SetDate(b(), TDate(45000));
  EXPECT_EQ(MessageOf<EValueException>([&] { Date()->GetTime(b()); }),
            Headed(u"TDateUpdater",
                   u"Value cannot be converted to Time\r\nSource data type: Date\r\nValue: " + DateToStr(45000)));
  EXPECT_THROW(Time()->GetDate(b()), EValueException);
  EXPECT_THROW(Date()->SetTime(b(), TTime(0.5)), EValueException);
  EXPECT_THROW(DateTime()->GetInteger(b()), EValueException);
  EXPECT_THROW(Stamp()->SetDouble(b(), 1.0), EValueException);
  EXPECT_THROW(Time()->GetBoolean(b()), EValueException);
  // The refused SetTime and SetDouble calls wrote nothing: the block still holds 45000.
  EXPECT_EQ(Date()->GetDate(b()).Value(), 45000.0);
}

TEST(ValueUpdaterDateTimeTest, EveryKindRoundTripsThroughItsPlainAndNullableBlock) {
  const TValueUpdaterClass pairs[][2] = {
      {Date(), DateN()}, {Time(), TimeN()}, {DateTime(), DateTimeN()}, {Stamp(), StampN()}};
  const TSQLTimeStamp ts = MakeStamp(2024, 3, 1, 10, 30, 0, 125);
  for (const auto& pair : pairs) {
    TBlock plain, nullable, back;
    pair[0]->SetTimeStamp(plain(), ts);
    // Read fills the updater's own block from a foreign one, and Write goes the other way; in
    // both, the last argument is the updater of the foreign block.
    pair[1]->Read(nullable(), plain(), pair[0]);
    EXPECT_TRUE(pair[1]->GetHasValue(nullable()));
    pair[1]->Write(nullable(), back(), pair[0]);
    const TSQLTimeStamp out = pair[0]->GetTimeStamp(back());
    // Comparing all bytes means that date, time and the 125 ms must survive in each kind. Date and
    // Time pass because they keep the whole double.
    EXPECT_EQ(std::memcmp(&out, &ts, sizeof ts), 0) << pair[0]->ClassName();
    EXPECT_TRUE(pair[1]->GetTimeStampNullable(nullable()).HasValue());
    pair[1]->Clear(nullable());
    EXPECT_EQ(pair[1]->ToString(nullable()), u"NULL");
    // A plain block cannot hold Null, so both ways in raise: reading a cleared nullable block and,
    // below, setting a nullable that has no value.
    EXPECT_THROW(pair[0]->Read(back(), nullable(), pair[1]), EValueException);
    EXPECT_EQ(MessageOf<EValueException>([&] { pair[1]->GetDateTime(nullable()); }),
              Headed(pair[1]->ClassName().c_str(),
                     u"Cannot convert Null to " + DataTypeDisplayName(pair[1]->DataType()) + u" value"));
    EXPECT_EQ(MessageOf<EValueException>([&] { pair[0]->SetTimeStampNullable(back(), TSQLTimeStampNullable()); }),
              Headed(pair[0]->ClassName().c_str(), u"Value cannot be set to Null"));
  }
}

}  // namespace
