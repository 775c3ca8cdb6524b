// The converters from text sources: parsing into numbers, Booleans, dates and
// GUIDs (the same from each of the four text kinds), the text and memo
// target matrix, raw bytes, Blobs and Variants, and malformed text.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "ConverterTestSupport.h"
#include "Ferrin.Common.DataTypeMap.String.h"
#include "Sys.DateUtils.h"
#include "Sys.FmtBcd.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Variants.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace ConverterTest;
using Sys::String;
using enum TConvertStatus;

namespace {

// The test framework constructs a fixture for each test, so each one starts with its own heap and
// pinned settings, and cells or format changes of one test do not carry over to the next.
class DataTypeMapStringTest : public ::testing::Test {
 protected:
  TPinnedSettings FSettings;
  TStringHeap FHeap;
};

// What one parse left behind.
struct TParse {
  // The target is filled with a marker before the conversion, so that Untouched() can later tell a
  // refusal from a result that was written.
  TParse(TStringHeap& heap, TDataKind target) : Dest(TCell::Marked(target, heap)) {}
  TConvertStatus Status = csSuccess;
  TCell Dest;
  int32_t SourceLen = 0;
  int32_t DestLen = 0;
};

// The defaults describe a plain call: errors reported, process settings for dates, no precision
// and no scale. Callers name only what differs, and designated initializers have to follow the
// order of declaration, so moving a field here breaks them.
struct TParseArgs {
  bool Ignore = false;
  const char16_t* Format = u"";
  int32_t DestLen = -1;
  int32_t DestScale = -1;
};

// The source text lives only for this call. What the tests look at later is kept in the result:
// the target cell and the two lengths, which the converter may rewrite in the TConvertInfo and
// which are therefore copied back after the run.
TParse ParseFrom(TStringHeap& heap, TDataKind source, TDataKind target, const String& text, const TParseArgs& a) {
  TTextSource src(heap, source, text);
  TParse r(heap, target);
  TConvertInfo ci;
  ci.StringHeap = &heap;
  ci.Source = src.Ptr();
  ci.SourceLen = src.Length();
  ci.Dest = r.Dest.Ptr();
  ci.DestLen = a.DestLen;
  ci.DestScale = a.DestScale;
  ci.IgnoreConvertErrors = a.Ignore;
  ci.Format = a.Format;
  r.Status = RunConverter(source, target, ci);
  r.SourceLen = ci.SourceLen;
  r.DestLen = ci.DestLen;
  return r;
}

// Parses the text from each of the four text kinds, expects the same outcome
// from all of them and returns it.
TParse Parse(TStringHeap& heap, TDataKind target, const String& text, const TParseArgs& a = {}) {
  // The AStr run is the reference for the other three. Status and target bytes are compared, but
  // the lengths are not, so SourceLen and DestLen of the result are those of the AStr source.
  TParse first = ParseFrom(heap, TDataKind::AStr, target, text, a);
  for (TDataKind source : {TDataKind::WStr, TDataKind::ExtAStr, TDataKind::ExtWStr}) {
    const TParse other = ParseFrom(heap, source, target, text, a);
    EXPECT_EQ(other.Status, first.Status) << ConverterName(source, target) << " of " << text;
    EXPECT_EQ(other.Dest.Snapshot(), first.Dest.Snapshot()) << ConverterName(source, target) << " of " << text;
  }
  return first;
}

// The stored integer, widened by the target's signedness.
int64_t StoredInteger(TDataKind k, const TCell& d) {
  // The result is always an int64_t, so a UInt64 value from 2^63 on comes back negative:
  // 18446744073709551615 reads as -1. The case table states its expectations in the same form.
  switch (k) {
    case TDataKind::Int8: return d.As<int8_t>();
    case TDataKind::UInt8: return d.As<uint8_t>();
    case TDataKind::Int16: return d.As<int16_t>();
    case TDataKind::UInt16: return d.As<uint16_t>();
    case TDataKind::Int32: return d.As<int32_t>();
    case TDataKind::UInt32: return d.As<uint32_t>();
    default: return d.As<int64_t>();
  }
}

// The minimum itself is an expected result in the table below, so the mark for an untouched target
// is a value near it that no case stores.
constexpr int64_t Untouched = std::numeric_limits<int64_t>::min() + 12345;

// The result counts days with 0001-01-01 as 1, which is the form a Date target stores.
int32_t DayOf(int y, int m, int d) { return Sys::DateTimeToTimeStamp(Sys::EncodeDate(y, m, d)).Date; }

}  // namespace

// --------------------------------------------------------------- numbers

TEST_F(DataTypeMapStringTest, IntegerTargetsParseTruncateAndSaturate) {
  using K = TDataKind;
  struct Case {
    K target;
    const char16_t* text;
    bool ignore;
    TConvertStatus status;
    int64_t stored;
  };
  // The text is tried as an integer, decimal or hexadecimal, and otherwise as a floating-point
  // number, which is how "1e3" gives 1000. The two errors of "300.5" come in order: without
  // ignoring, the fraction stops the conversion; with ignoring, it is dropped, 300 then saturates
  // at 127, and the range status replaces the first one.
  const Case cases[] = {
      {K::Int8, u" 42 ", false, csSuccess, 42},
      {K::Int8, u"42abc", false, csInvalidIntegerValue, Untouched},
      {K::Int8, u"42abc", true, csInvalidIntegerValue, 0},
      {K::UInt8, u"$FF", false, csSuccess, 255},
      {K::Int32, u"0x1f", false, csSuccess, 31},
      {K::Int16, u"1.5", false, csFractionTruncated, Untouched},
      {K::Int16, u"1.5", true, csFractionTruncated, 1},
      {K::Int32, u"-2.5", true, csFractionTruncated, -2},
      {K::Int16, u"1e3", false, csSuccess, 1000},
      {K::Int8, u"300", false, csValueOutOfRange, Untouched},
      {K::Int8, u"300", true, csValueOutOfRange, 127},
      {K::Int8, u"-129", true, csValueOutOfRange, -128},
      {K::Int8, u"300.5", false, csFractionTruncated, Untouched},
      {K::Int8, u"300.5", true, csValueOutOfRange, 127},
      // Beyond 64 bits the floating-point parse already refuses: 0, not the bound.
      {K::Int8, u"1e30", true, csValueOutOfRange, 0},
      {K::UInt16, u"-1", true, csValueOutOfRange, 0},
      {K::UInt32, u"4294967296", true, csValueOutOfRange, 4294967295},
      {K::Int64, u"9223372036854775807", false, csSuccess, std::numeric_limits<int64_t>::max()},
      {K::Int64, u"9223372036854775808", false, csValueOutOfRange, Untouched},
      {K::Int64, u"9223372036854775808", true, csValueOutOfRange, 0},
      {K::Int64, u"-9223372036854775808", false, csSuccess, std::numeric_limits<int64_t>::min()},
      {K::UInt64, u"18446744073709551615", false, csSuccess, -1},
      // From 2^63 on UInt64 takes the exact unsigned value of the float parse.
      {K::UInt64, u"9223372036854775808", false, csSuccess, std::numeric_limits<int64_t>::min()},
      {K::UInt64, u"12345.5", true, csFractionTruncated, 12345},
      {K::UInt64, u"18446744073709551616", true, csValueOutOfRange, 0},
      {K::UInt64, u"-1", false, csValueOutOfRange, Untouched},
      {K::UInt64, u"-1", true, csValueOutOfRange, 0},
      {K::Int32, u"", false, csInvalidIntegerValue, Untouched},
  };
  for (const Case& c : cases) {
    // One call covers four converters, since Parse compares the other three text kinds with the
    // first. The checks below then need to look at only one result.
    const TParse r = Parse(FHeap, c.target, c.text, {.Ignore = c.ignore});
    EXPECT_EQ(r.Status, c.status) << ConverterName(TDataKind::AStr, c.target) << " of " << String(c.text);
    if (c.stored == Untouched)
      EXPECT_TRUE(r.Dest.Untouched()) << String(c.text);
    else
      EXPECT_EQ(StoredInteger(c.target, r.Dest), c.stored) << String(c.text);
  }
}

TEST_F(DataTypeMapStringTest, FloatTargetsRefuseWhatTheirFormatCannotHold) {
  // Single and Float never receive an infinity: out of range, and the bound
  // when ignoring.
  struct Case {
    TDataKind target;
    const char16_t* text;
    bool ignore;
    TConvertStatus status;
    long double stored;  // NaN: untouched
  };
  // NaN can mark an untouched target because no case expects it as a result. It equals nothing,
  // itself included, so the check below has to use isnan and not a comparison.
  const long double untouched = std::numeric_limits<long double>::quiet_NaN();
  // The bound of Single is 3.4e38f here and not the slightly larger maximum of the format, so
  // 3.41e38 is refused and saturates at 3.4e38f. Text that is no number stores 0 when ignoring.
  // 1e400 overflows a Float but is an ordinary Extended value.
  const Case cases[] = {
      {TDataKind::Single, u" 1.5 ", false, csSuccess, 1.5L},
      {TDataKind::Single, u"3.4e38", false, csSuccess, 3.4e38f},
      {TDataKind::Single, u"3.41e38", false, csValueOutOfRange, untouched},
      {TDataKind::Single, u"3.41e38", true, csValueOutOfRange, 3.4e38f},
      {TDataKind::Single, u"-1e39", true, csValueOutOfRange, -3.4e38f},
      {TDataKind::Float, u"-2.25", false, csSuccess, -2.25L},
      {TDataKind::Float, u"1e400", false, csValueOutOfRange, untouched},
      {TDataKind::Float, u"-1e400", true, csValueOutOfRange, -DBL_MAX},
      {TDataKind::Float, u"abc", false, csInvalidNumericValue, untouched},
      {TDataKind::Float, u"abc", true, csInvalidNumericValue, 0},
      {TDataKind::Extended, u"1e400", false, csSuccess, 1e400L},
      {TDataKind::Extended, u"1,5", true, csInvalidNumericValue, 0},
  };
  for (const Case& c : cases) {
    const TParse r = Parse(FHeap, c.target, c.text, {.Ignore = c.ignore});
    EXPECT_EQ(r.Status, c.status) << ConverterName(TDataKind::AStr, c.target) << " of " << String(c.text);
    if (std::isnan(c.stored)) {
      EXPECT_TRUE(r.Dest.Untouched()) << String(c.text);
    } else if (c.target == TDataKind::Single) {
      // The expectation is narrowed to the target type before comparing: a long double holds any
      // float exactly, so the cast gives back the very value in the table.
      EXPECT_EQ(r.Dest.As<float>(), static_cast<float>(c.stored)) << String(c.text);
    } else if (c.target == TDataKind::Float) {
      EXPECT_EQ(r.Dest.As<double>(), static_cast<double>(c.stored)) << String(c.text);
    } else {
      EXPECT_EQ(Sys::ExtendedFromBytes(r.Dest.Bytes()), c.stored) << String(c.text);
      // The byte behind the value must still hold the marker: a plain long double is often larger
      // in memory than the stored form and would overwrite it.
      EXPECT_EQ(r.Dest.Bytes()[Sys::ExtendedSize], TCell::Marker) << "only 10 bytes are written";
    }
  }
}

TEST_F(DataTypeMapStringTest, DecimalTargetsFitPrecisionAndScale) {
  struct Case {
    TDataKind target;
    const char16_t* text;
    TParseArgs args;
    TConvertStatus status;
    const char16_t* stored;  // nullptr: untouched
  };
  // BCD is limited by its 64 bits: 922337203685477.5807 is the largest int64_t divided by 10000.
  // FMTBCD is limited by the precision and scale of the call, so -123456 at precision 4 becomes
  // -9999. Unreadable text gives 0 in both when errors are ignored.
  const Case cases[] = {
      {TDataKind::BCD, u" 12.5 ", {}, csSuccess, u"12.5"},
      {TDataKind::BCD, u"1.23456", {}, csFractionTruncated, nullptr},
      {TDataKind::BCD, u"1.23456", {.Ignore = true}, csFractionTruncated, u"1.2345"},
      {TDataKind::BCD, u"1e20", {.Ignore = true}, csValueOutOfRange, u"922337203685477.5807"},
      {TDataKind::BCD, u"1.25", {.DestLen = 10, .DestScale = 1}, csInvalidValueScale, nullptr},
      {TDataKind::BCD, u"abc", {}, csInvalidNumericValue, nullptr},
      {TDataKind::BCD, u"abc", {.Ignore = true}, csInvalidNumericValue, u"0"},
      {TDataKind::FMTBCD, u"123.456", {.DestLen = 5, .DestScale = 2}, csInvalidValueScale, nullptr},
      {TDataKind::FMTBCD, u"123.456", {.Ignore = true, .DestLen = 5, .DestScale = 2}, csInvalidValueScale, u"123.45"},
      {TDataKind::FMTBCD, u"-123456", {.Ignore = true, .DestLen = 4, .DestScale = 0}, csValueOutOfRange, u"-9999"},
      {TDataKind::FMTBCD, u"abc", {}, csInvalidNumericValue, nullptr},
      {TDataKind::FMTBCD, u"abc", {.Ignore = true, .DestLen = 4, .DestScale = 1}, csInvalidNumericValue, u"0"},
  };
  for (const Case& c : cases) {
    const TParse r = Parse(FHeap, c.target, c.text, c.args);
    EXPECT_EQ(r.Status, c.status) << ConverterName(TDataKind::AStr, c.target) << " of " << String(c.text);
    if (!c.stored) {
      EXPECT_TRUE(r.Dest.Untouched()) << String(c.text);
      continue;
    }
    // Both storage forms are turned into text, so that one column of the table can state the
    // expected value of either target.
    const String text = c.target == TDataKind::BCD ? Sys::CurrToStr(Sys::Currency::FromRaw(r.Dest.As<int64_t>()))
                                                   : Sys::BcdToStr(r.Dest.As<Sys::TBcd>());
    EXPECT_EQ(text, String(c.stored)) << String(c.text);
  }
}

TEST_F(DataTypeMapStringTest, BoolTargetTakesNumbersAndTheBooleanWords) {
  struct Case {
    const char16_t* text;
    bool ignore;
    TConvertStatus status;
    int stored;  // -2: untouched
  };
  // Numbers are compared with zero before anything is cut off, so "-0.5" is true although its
  // whole part is 0. True is stored as -1 whatever the number was, which leaves -2 free to mark an
  // untouched target.
  const Case cases[] = {
      {u"true", false, csSuccess, -1}, {u"TRUE", false, csSuccess, -1},  {u" 2 ", false, csSuccess, -1},
      {u"0", false, csSuccess, 0},     {u"false", false, csSuccess, 0},  {u"-0.5", false, csSuccess, -1},
      {u"yes", false, csInvalidBooleanValue, -2}, {u"yes", true, csInvalidBooleanValue, 0},
  };
  for (const Case& c : cases) {
    const TParse r = Parse(FHeap, TDataKind::Bool, c.text, {.Ignore = c.ignore});
    EXPECT_EQ(r.Status, c.status) << String(c.text);
    if (c.stored == -2)
      EXPECT_TRUE(r.Dest.Untouched()) << String(c.text);
    else
      EXPECT_EQ(r.Dest.As<int16_t>(), c.stored) << String(c.text);
  }
}

// ------------------------------------------------------- dates and times

TEST_F(DataTypeMapStringTest, DateAndTimeTargetsParseUnderTheFormatOrTheProcessSettings) {
  // DateTime targets store milliseconds, so the day number is multiplied by the length of a day.
  // The checks add the time of day to it, 36000000 for ten hours.
  const double day20240301 = double(DayOf(2024, 3, 1)) * Sys::MSecsPerDay;
  // Date and Time.
  TParse r = Parse(FHeap, TDataKind::Date, u" 3/1/2024 ");
  EXPECT_EQ(r.Status, csSuccess);
  EXPECT_EQ(r.Dest.As<int32_t>(), DayOf(2024, 3, 1));
  // With a format the text must follow that pattern; without one the order of month, day and year
  // comes from the process settings, which are month first here.
  r = Parse(FHeap, TDataKind::Date, u"2024-03-01", {.Format = u"yyyy-mm-dd"});
  EXPECT_EQ(r.Status, csSuccess);
  EXPECT_EQ(r.Dest.As<int32_t>(), DayOf(2024, 3, 1));
  // A time of day is cut off, and the day is written even without ignoring.
  r = Parse(FHeap, TDataKind::Date, u"3/1/2024 10:00");
  EXPECT_EQ(r.Status, csDataTruncated);
  EXPECT_EQ(r.Dest.As<int32_t>(), DayOf(2024, 3, 1));
  r = Parse(FHeap, TDataKind::Date, u"13/45/2024");
  EXPECT_EQ(r.Status, csInvalidDateTimeValue);
  EXPECT_TRUE(r.Dest.Untouched());
  r = Parse(FHeap, TDataKind::Date, u"13/45/2024", {.Ignore = true});
  // With errors ignored, an impossible date is replaced by DateDelta, the day number of
  // 1899-12-30.
  EXPECT_EQ(r.Dest.As<int32_t>(), Sys::DateDelta);
  r = Parse(FHeap, TDataKind::Time, u"10:20:30.250", {.Format = u"hh:nn:ss.zzz"});
  EXPECT_EQ(r.Status, csSuccess);
  // 10 * 3600000 + 20 * 60000 + 30 * 1000 + 250 = 37230250 milliseconds since midnight.
  EXPECT_EQ(r.Dest.As<int32_t>(), 37230250);
  r = Parse(FHeap, TDataKind::Time, u"3/1/2024 1:00:00 PM");
  EXPECT_EQ(r.Status, csSuccess) << "a date part is dropped silently";
  EXPECT_EQ(r.Dest.As<int32_t>(), 13 * 3600000);

  // DateTime.
  r = Parse(FHeap, TDataKind::DateTime, u"3/1/2024 10:00:00 AM");
  EXPECT_EQ(r.Status, csSuccess);
  EXPECT_EQ(r.Dest.As<double>(), day20240301 + 36000000);
  r = Parse(FHeap, TDataKind::DateTime, u"01.03.2024 10:00", {.Format = u"dd.mm.yyyy hh:nn"});
  EXPECT_EQ(r.Status, csSuccess);
  EXPECT_EQ(r.Dest.As<double>(), day20240301 + 36000000);
  r = Parse(FHeap, TDataKind::DateTime, u"tomorrow");
  EXPECT_EQ(r.Status, csInvalidDateTimeValue);
  EXPECT_TRUE(r.Dest.Untouched());
  r = Parse(FHeap, TDataKind::DateTime, u"tomorrow", {.Ignore = true});
  // 693594 * 86400000, the start of 1899-12-30 in milliseconds: the same substitute as for a Date,
  // in the unit of this target.
  EXPECT_EQ(r.Dest.As<double>(), 59926521600000.0);

  // SQLTimeStamp: a failed parse leaves a zeroed stamp.
  r = Parse(FHeap, TDataKind::SQLTimeStamp, u"3/1/2024 10:00:00 AM");
  EXPECT_EQ(r.Status, csSuccess);
  const Sys::TSQLTimeStamp stamp = r.Dest.As<Sys::TSQLTimeStamp>();
  EXPECT_EQ(std::vector<int>({stamp.Year, stamp.Month, stamp.Day, stamp.Hour, stamp.Minute}),
            std::vector<int>({2024, 3, 1, 10, 0}));
  r = Parse(FHeap, TDataKind::SQLTimeStamp, u"x");
  EXPECT_EQ(r.Status, csInvalidDateTimeValue);
  const Sys::TSQLTimeStamp zeros{};
  // The bytes are compared with a zeroed stamp and not with the marker: this target is written
  // although errors are not ignored. Ignoring stores the day in 1899 instead.
  EXPECT_EQ(std::memcmp(r.Dest.Bytes(), &zeros, sizeof zeros), 0);
  r = Parse(FHeap, TDataKind::SQLTimeStamp, u"x", {.Ignore = true});
  EXPECT_EQ(r.Dest.As<Sys::TSQLTimeStamp>().Year, 1899);

  // SQLTimeStampOffset: the text's value with a zero offset, never the local one.
  r = Parse(FHeap, TDataKind::SQLTimeStampOffset, u"3/1/2024");
  EXPECT_EQ(r.Status, csSuccess);
  const Sys::TSQLTimeStampOffset offset = r.Dest.As<Sys::TSQLTimeStampOffset>();
  EXPECT_EQ(offset.Day, 1);
  EXPECT_EQ(offset.TimeZoneHour, 0);
  EXPECT_EQ(offset.TimeZoneMinute, 0);
  r = Parse(FHeap, TDataKind::SQLTimeStampOffset, u"x");
  EXPECT_EQ(r.Status, csInvalidDateTimeValue);
  EXPECT_TRUE(r.Dest.Untouched());
}

TEST_F(DataTypeMapStringTest, GuidTargetCompletesBracesAndKeepsLetterCase) {
  const char16_t* guid = u"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
  TParse r = Parse(FHeap, TDataKind::Guid, String(u"  ") + guid + u" ");
  EXPECT_EQ(r.Status, csSuccess);
  EXPECT_STREQ(reinterpret_cast<const char*>(r.Dest.Bytes()), "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}");
  // The length is that of the completed GUID, 36 characters plus two braces, although the text
  // passed in had spaces and no braces.
  EXPECT_EQ(r.SourceLen, 38);
  r = Parse(FHeap, TDataKind::Guid, u"{");
  EXPECT_EQ(r.Status, csInvalidGUIDValue);
  EXPECT_TRUE(r.Dest.Untouched());
  r = Parse(FHeap, TDataKind::Guid, u"0f1e2d3c-4b5a", {.Ignore = true});
  EXPECT_EQ(r.Status, csInvalidGUIDValue);
  EXPECT_STREQ(reinterpret_cast<const char*>(r.Dest.Bytes()), "{00000000-0000-0000-0000-000000000000}");
}

TEST_F(DataTypeMapStringTest, MalformedTextAlwaysGivesAStatusAndLeavesTheTargetWhenNotIgnoring) {
  // The list mixes texts that break one parser each: signs and prefixes without digits, numbers
  // far beyond every format, dates that do not exist, a GUID without its closing brace, a lone
  // surrogate and digit runs longer than a TBcd holds. Some are valid for certain targets, so the
  // test fixes no particular status.
  const String texts[] = {
      u"",       u" ",        u"\x01\x02",   u"abc",         u"1.2.3",      u"--1",      u"$",
      u"0x",     u"$FFFFFFFFFFFFFFFFF",       u"1e99999",     u"-1e99999",   u"nan",      u"INF",
      u"1e",     u"12:99:99", u"2023-02-29", u"31/31/2024",  u"{zzzz}",     u"}",        u"-",
      u"{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",  u"\u00e9\u20ac\u03a9",         u"\xd800",   u"1 2",
      String(400, u'9'),    String(70, u'1') + u".5",   u"0." + String(80, u'1'),    u"1e-99999",
      u"0/0/0",  u"1/1/0",    u"-1/1/2024",  u"12/31/9999 23:59:59.9999",   u"25:00",      u"99:99:99.999",
      u"1/1/1 0:00 PM PM",     u"2/30/2024",  u"12/31/99999", u"1:2:3:4",    u"AM",       u"PM 13:00",
  };
  const TDataKind targets[] = {
      TDataKind::Int8,  TDataKind::UInt8,    TDataKind::Int16,        TDataKind::UInt16,       TDataKind::Int32,
      TDataKind::UInt32, TDataKind::Int64,   TDataKind::UInt64,       TDataKind::Single,       TDataKind::Float,
      TDataKind::Extended, TDataKind::BCD,   TDataKind::FMTBCD,       TDataKind::Bool,         TDataKind::Date,
      TDataKind::Time,  TDataKind::DateTime, TDataKind::SQLTimeStamp, TDataKind::SQLTimeStampOffset, TDataKind::Guid};
  for (const String& text : texts) {
    for (TDataKind source : TextKinds) {
      for (TDataKind target : targets) {
        for (bool ignore : {false, true}) {
          // The result is declared outside the macro because the assignment happens in the
          // statement that it guards. If that statement throws, r keeps its success status and
          // marked cell, and only the exception is reported.
          TParse r(FHeap, target);
          EXPECT_NO_THROW(r = ParseFrom(FHeap, source, target, text, {.Ignore = ignore, .DestLen = 10, .DestScale = 2}))
              << ConverterName(source, target) << " of " << text;
          // Two statuses write without ignoring: a date with a time of day,
          // and the zeroed stamp of a failed SQLTimeStamp parse.
          if (r.Status != csSuccess && !ignore && r.Status != csDataTruncated && target != TDataKind::SQLTimeStamp) {
            EXPECT_TRUE(r.Dest.Untouched()) << ConverterName(source, target) << " of " << text;
          }
        }
      }
    }
  }
}

// ------------------------------------------------------------------ text

TEST_F(DataTypeMapStringTest, EveryTextSourceReachesEveryTextAndMemoTarget) {
  // Letters of the ANSI code page beyond ASCII survive every road.
  const String text = TestSupport::S("Grüße 5€ – ok");
  // All sixteen pairs of text kinds are run, and then each source into both memo kinds. Equal
  // lengths for ANSI and wide targets hold because every letter of this text takes one byte in the
  // pinned code page.
  for (TDataKind source : TextKinds) {
    TTextSource src(FHeap, source, text);
    for (TDataKind target : TextKinds) {
      TCell dest = TCell::Marked(target, FHeap);
      TConvertInfo ci;
      ci.StringHeap = &FHeap;
      ci.Source = src.Ptr();
      ci.SourceLen = src.Length();
      ci.Dest = dest.Ptr();
      ci.DestLen = 32;
      EXPECT_EQ(RunConverter(source, target, ci), csSuccess) << ConverterName(source, target);
      EXPECT_EQ(dest.Text(), text) << ConverterName(source, target);
      EXPECT_EQ(ci.SourceLen, text.Length()) << ConverterName(source, target);
      EXPECT_EQ(ci.DestLen, text.Length()) << ConverterName(source, target);
    }
    for (TDataKind target : {TDataKind::Memo, TDataKind::WideMemo}) {
      const bool wide = target == TDataKind::WideMemo;
      // The cell is created as a Blob and not as a memo, so the check of IsUnicode below shows
      // that the converter itself chose the width.
      TCell blob(TDataKind::Blob, FHeap);  // empty: takes the width of the target
      TConvertInfo ci;
      ci.Source = src.Ptr();
      ci.SourceLen = src.Length();
      ci.Dest = blob.Ptr();
      ci.DestLen = 0;  // no limit
      EXPECT_EQ(RunConverter(source, target, ci), csSuccess) << ConverterName(source, target);
      EXPECT_EQ(blob.Blob()->IsUnicode(), wide) << ConverterName(source, target);
      // An ANSI memo is converted back through the code page, so both widths are compared with the
      // same original text.
      EXPECT_EQ(wide ? blob.Blob()->AsString() : Sys::AnsiToString(blob.Blob()->AsAnsiString()), text)
          << ConverterName(source, target);
      EXPECT_EQ(ci.DestLen, text.Length()) << ConverterName(source, target);
    }
  }
}

TEST_F(DataTypeMapStringTest, TextTargetsHonourLengthsAndOffsets) {
  struct Case {
    TDataKind source, target;
    const char16_t* text;
    int32_t sourceOffset, sourceLen, destOffset, destLen;
    bool ignore;
    TConvertStatus status;
    const char16_t* written;  // nullptr: nothing written
    int32_t sourceLenAfter, destLenAfter;
  };
  using K = TDataKind;
  // SourceLen counts from the start of the text and not from the offset: offset 1 with length 4 of
  // "abcde" leaves 4 - 1 = 3 units, "bcd". On success both lengths come back as the number of
  // units copied. A refusal reports the full source length and leaves DestLen at the capacity.
  const Case cases[] = {
      {K::AStr, K::AStr, u"abcde", 0, 5, 0, 5, false, csSuccess, u"abcde", 5, 5},
      {K::AStr, K::AStr, u"abcde", 0, 5, 0, 3, false, csStringTruncated, nullptr, 5, 3},
      {K::AStr, K::AStr, u"abcde", 0, 5, 0, 3, true, csStringTruncated, u"abc", 5, 3},
      // A negative SourceLen runs to the terminating zero, for every target.
      {K::AStr, K::AStr, u"abcde", 0, -1, 0, 10, false, csSuccess, u"abcde", 5, 5},
      {K::AStr, K::WStr, u"abcde", 0, -1, 0, 10, false, csSuccess, u"abcde", 5, 5},
      {K::ExtWStr, K::ExtAStr, u"abcde", 0, -1, 0, 10, false, csSuccess, u"abcde", 5, 5},
      {K::WStr, K::WStr, u"abcde", 2, 5, 0, 10, false, csSuccess, u"cde", 3, 3},
      {K::ExtAStr, K::ExtWStr, u"abcde", 1, 4, 0, 10, false, csSuccess, u"bcd", 3, 3},
      // An offset past the text is kept at its end.
      {K::WStr, K::AStr, u"abc", 7, 3, 0, 10, false, csSuccess, u"", 0, 0},
      {K::ExtAStr, K::ExtAStr, u"abc", 0, 0, 0, 10, false, csSuccess, u"", 0, 0},
  };
  for (const Case& c : cases) {
    TTextSource src(FHeap, c.source, c.text);
    TCell dest = TCell::Marked(c.target, FHeap);
    TConvertInfo ci;
    ci.StringHeap = &FHeap;
    ci.Source = src.Ptr();
    ci.SourceOffset = c.sourceOffset;
    ci.SourceLen = c.sourceLen;
    ci.Dest = dest.Ptr();
    ci.DestOffset = c.destOffset;
    ci.DestLen = c.destLen;
    ci.IgnoreConvertErrors = c.ignore;
    // The text is part of the name, so that a failing row can be found among cases with the same
    // pair of kinds.
    const std::string name = ConverterName(c.source, c.target) + " of " + String(c.text).ToUtf8();
    EXPECT_EQ(RunConverter(c.source, c.target, ci), c.status) << name;
    EXPECT_EQ(ci.SourceLen, c.sourceLenAfter) << name;
    EXPECT_EQ(ci.DestLen, c.destLenAfter) << name;
    if (c.written) {
      EXPECT_EQ(dest.Text(), String(c.written)) << name;
    } else {
      EXPECT_TRUE(dest.Untouched()) << name;
    }
  }
}

TEST_F(DataTypeMapStringTest, ExtTargetKeepsTheTextBeforeTheOffsetAndFreesTheOldBuffer) {
  TTextSource src(FHeap, TDataKind::WStr, u"XYZ");
  TCell cell(TDataKind::ExtAStr, FHeap);
  cell.SetCell(FHeap.AllocStr("abcdef", 6));
  // The old address is kept to show that the cell gets a new buffer. The test needs that buffer to
  // be allocated before the old one is released, otherwise the heap might hand out the same
  // address again.
  void* old = cell.Cell();
  TConvertInfo ci;
  ci.StringHeap = &FHeap;
  ci.Source = src.Ptr();
  ci.SourceLen = 3;
  ci.Dest = cell.Ptr();
  ci.DestOffset = 3;
  ci.DestLen = 10;
  EXPECT_EQ(RunConverter(TDataKind::WStr, TDataKind::ExtAStr, ci), csSuccess);
  EXPECT_NE(cell.Cell(), old);
  // DestOffset 3 keeps "abc" of the old text, and the new text replaces the rest. DestLen reports
  // the whole result, 3 + 3 = 6, and not only the units written.
  EXPECT_STREQ(static_cast<const char*>(cell.Cell()), "abcXYZ");
  EXPECT_EQ(ci.DestLen, 6);
}

TEST_F(DataTypeMapStringTest, ExtSourceNeverReadsPastItsBuffer) {
  // A SourceLen beyond the buffer's text is cut at its zero; an empty cell
  // is the empty text.
  TCell cell(TDataKind::ExtAStr, FHeap);
  cell.SetCell(FHeap.AllocStr("42", 2));
  int8_t dest = 0;
  TConvertInfo ci;
  ci.Source = cell.Ptr();
  // The length claims far more than the two characters in the buffer. Only the terminating zero
  // ends the text, and a converter that trusted the number would run off the allocation under the
  // sanitizers.
  ci.SourceLen = 1000000;
  ci.Dest = &dest;
  EXPECT_EQ(RunConverter(TDataKind::ExtAStr, TDataKind::Int8, ci), csSuccess);
  EXPECT_EQ(dest, 42);
  // This cell is never given a buffer. Read as the empty text it is no integer, but it is a valid
  // string, so the same source fails for Int8 and succeeds for AStr.
  TCell empty(TDataKind::ExtWStr, FHeap);
  ci.Source = empty.Ptr();
  ci.SourceLen = 5;
  EXPECT_EQ(RunConverter(TDataKind::ExtWStr, TDataKind::Int8, ci), csInvalidIntegerValue);
  char text[8];
  ci.Dest = text;
  // One less than the array, because the terminating zero is written in addition to DestLen.
  ci.DestLen = 7;
  EXPECT_EQ(RunConverter(TDataKind::ExtWStr, TDataKind::AStr, ci), csSuccess);
  EXPECT_STREQ(text, "");
}

TEST_F(DataTypeMapStringTest, AnsiTextIsReadAndWrittenInTheProcessCodePage) {
  // Under Shift-JIS two characters take four bytes; SourceOffset of a
  // re-encoding target counts units of the converted text.
  Sys::SetAnsiCodePage(932);
  const String text = TestSupport::S("日本");
  TTextSource src(FHeap, TDataKind::AStr, text);
  // The count of four shows that the code page took effect. If the text had been encoded
  // otherwise, the offsets and capacities below would prove nothing.
  ASSERT_EQ(src.Length(), 4);
  char16_t wide[8];
  TConvertInfo ci;
  ci.Source = src.Ptr();
  ci.SourceLen = 4;
  // Offset 1 skips one whole character of the converted text. Counted in bytes of the source, it
  // would cut the first two-byte character in half.
  ci.SourceOffset = 1;
  ci.Dest = wide;
  ci.DestLen = 7;
  EXPECT_EQ(RunConverter(TDataKind::AStr, TDataKind::WStr, ci), csSuccess);
  EXPECT_EQ(String(wide), TestSupport::S("本"));
  EXPECT_EQ(ci.SourceLen, 1);

  TTextSource back(FHeap, TDataKind::WStr, text);
  char ansi[8];
  ci = TConvertInfo();
  ci.Source = back.Ptr();
  ci.SourceLen = 2;
  ci.Dest = ansi;
  ci.DestLen = 3;
  EXPECT_EQ(RunConverter(TDataKind::WStr, TDataKind::AStr, ci), csStringTruncated) << "four bytes do not fit in three";
  // The refused call may have rewritten both lengths, so they are set again before the next one.
  // The capacity is counted in bytes of the ANSI text, and four is just enough.
  ci.SourceLen = 2;
  ci.DestLen = 4;
  EXPECT_EQ(RunConverter(TDataKind::WStr, TDataKind::AStr, ci), csSuccess);
  EXPECT_EQ(Sys::AnsiToString(Sys::AnsiString(ansi)), text);
}

TEST_F(DataTypeMapStringTest, MemoTargetsHonourOffsetsLimitsAndTheBlobWidth) {
  TTextSource src(FHeap, TDataKind::AStr, u"abcdef");
  TCell blob(TDataKind::Memo, FHeap);
  blob.Blob()->SetAsAnsiString("0123456789");
  TConvertInfo ci;
  ci.Source = src.Ptr();
  ci.SourceLen = 6;
  // From offset 2 the source offers "cdef", four units for the three that have room. With
  // ignoring, "cde" goes to offset 4 over "456", and the tail "789" stays, which gives
  // "0123cde789". The first call, without ignoring, must leave the memo as it was.
  ci.SourceOffset = 2;
  ci.Dest = blob.Ptr();
  ci.DestOffset = 4;
  ci.DestLen = 7;  // three units of room after the offset
  EXPECT_EQ(RunConverter(TDataKind::AStr, TDataKind::Memo, ci), csStringTruncated);
  EXPECT_EQ(blob.BlobBytes(), "0123456789");
  // The lengths are inputs and outputs at once, so they are restored before the call is repeated
  // with errors ignored.
  ci.SourceLen = 6;
  ci.DestLen = 7;
  ci.IgnoreConvertErrors = true;
  EXPECT_EQ(RunConverter(TDataKind::AStr, TDataKind::Memo, ci), csStringTruncated);
  EXPECT_EQ(blob.BlobBytes(), "0123cde789");
  EXPECT_EQ(ci.DestLen, 7);

  // A memo of the other width that is not empty is the caller's error.
  TCell wide(TDataKind::WideMemo, FHeap);
  wide.Blob()->SetAsString(u"x");
  ci = TConvertInfo();
  ci.Source = src.Ptr();
  ci.SourceLen = 6;
  ci.Dest = wide.Ptr();
  // A memo of the wrong width raises an exception even though other problems are reported as a
  // status, since it is a wrong call and not bad data.
  EXPECT_THROW(RunConverter(TDataKind::AStr, TDataKind::Memo, ci), Sys::EAssertionFailed);
}

// ------------------------------------------------------- bytes, blobs, Variant

TEST_F(DataTypeMapStringTest, BinaryTargetsTakeTheRawBytesWithOffsetsInBytes) {
  using K = TDataKind;
  struct Case {
    K source, target;
    const char16_t* text;
    int32_t sourceOffset, destOffset, destLen;
    bool ignore;
    TConvertStatus status;
    std::string bytes;  // what the target holds (count word included)
    int32_t sourceLenAfter, destLenAfter;
  };
  // Offsets and lengths count bytes here, even for wide text: offset 1 in "AB" starts in the
  // middle of the first unit and gives 0, 'B', 0. The count word of the Var kinds is not part of
  // DestLen, so "abc" reports 3 while five bytes are written. A DestOffset is part of it: 2 + 3 =
  // 5, behind two bytes of filler.
  const Case cases[] = {
      {K::WStr, K::Bytes, u"AB", 0, 0, 8, false, csSuccess, std::string("A\0B\0", 4), 4, 4},
      {K::ExtWStr, K::Bytes, u"AB", 1, 0, 8, false, csSuccess, std::string("\0B\0", 3), 3, 3},
      {K::AStr, K::VarBytes, u"abc", 0, 0, 8, false, csSuccess, std::string("\3\0abc", 5), 3, 3},
      {K::AStr, K::Bytes, u"abc", 0, 2, 8, false, csSuccess, std::string("ZZabc", 5), 3, 5},
      {K::AStr, K::Bytes, u"abcdef", 0, 0, 4, false, csBinaryTruncated, std::string(), 6, 4},
      {K::ExtAStr, K::Bytes, u"abcdef", 0, 0, 4, true, csBinaryTruncated, std::string("abcd"), 6, 4},
      {K::WStr, K::ExtVarBytes, u"AB", 0, 0, 8, false, csSuccess, std::string("\4\0A\0B\0", 6), 4, 4},
      {K::AStr, K::ExtBytes, u"abc", 0, 0, 8, false, csSuccess, std::string("abc"), 3, 3},
  };
  for (const Case& c : cases) {
    TTextSource src(FHeap, c.source, c.text);
    // The cell has 16 bytes filled with 'Z', more than any case writes, so the bytes in front of a
    // DestOffset can be recognised as untouched.
    TCell dest(c.target, FHeap, 16, 'Z');
    TConvertInfo ci;
    ci.StringHeap = &FHeap;
    ci.Source = src.Ptr();
    ci.SourceLen = src.Length();
    ci.SourceOffset = c.sourceOffset;
    ci.Dest = dest.Ptr();
    ci.DestOffset = c.destOffset;
    ci.DestLen = c.destLen;
    ci.IgnoreConvertErrors = c.ignore;
    const std::string name = ConverterName(c.source, c.target) + " of " + String(c.text).ToUtf8();
    EXPECT_EQ(RunConverter(c.source, c.target, ci), c.status) << name;
    EXPECT_EQ(ci.SourceLen, c.sourceLenAfter) << name;
    if (c.status != csSuccess && !c.ignore) {
      EXPECT_TRUE(dest.Untouched()) << name;
      continue;
    }
    EXPECT_EQ(ci.DestLen, c.destLenAfter) << name;
    // For the Ext kinds the cell holds a pointer, and the bytes to compare are behind it; for the
    // others they are in the cell itself.
    const auto* at = IsCellKind(c.target) ? static_cast<const uint8_t*>(dest.Cell()) : dest.Bytes();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(at), c.bytes.size()), c.bytes) << name;
  }
}

TEST_F(DataTypeMapStringTest, BlobTargetTakesUtf16BytesWithoutTouchingTheBlobWidth) {
  for (TDataKind source : {TDataKind::WStr, TDataKind::ExtWStr}) {
    TTextSource src(FHeap, source, u"AB");
    TCell blob(TDataKind::Blob, FHeap);
    // The blob starts as ANSI text, so that a converter which changed its width to Unicode for the
    // wide source would be caught by the check of IsUnicode.
    blob.Blob()->SetAsAnsiString("xxxxxx");
    TConvertInfo ci;
    ci.Source = src.Ptr();
    ci.SourceLen = 2;
    ci.Dest = blob.Ptr();
    ci.DestOffset = 1;  // units: the first two bytes stay
    ci.DestLen = 0;
    EXPECT_EQ(RunConverter(source, TDataKind::Blob, ci), csSuccess);
    EXPECT_EQ(blob.BlobBytes(), std::string("xxA\0B\0", 6));
    EXPECT_FALSE(blob.Blob()->IsUnicode());
    // One unit skipped plus two written. Offsets and limits count UTF-16 units here, although the
    // blob holds bytes.
    EXPECT_EQ(ci.DestLen, 3);

    ci.SourceLen = 2;
    ci.DestOffset = 0;
    ci.DestLen = 1;
    EXPECT_EQ(RunConverter(source, TDataKind::Blob, ci), csStringTruncated) << "a text, not bytes";
    EXPECT_EQ(blob.BlobBytes(), std::string("xxA\0B\0", 6));
    ci.SourceLen = 2;
    ci.DestLen = 1;
    ci.IgnoreConvertErrors = true;
    EXPECT_EQ(RunConverter(source, TDataKind::Blob, ci), csStringTruncated);
    // One unit of two bytes is all that remains: at offset 0 the truncated text replaces the
    // former six bytes and leaves no tail of them.
    EXPECT_EQ(blob.BlobBytes(), std::string("A\0", 2));
  }
}

TEST_F(DataTypeMapStringTest, VariantTargetHoldsAnAnsiOrAWideString) {
  for (TDataKind source : TextKinds) {
    TTextSource src(FHeap, source, TestSupport::S("Grüße"));
    TCell cell(TDataKind::Variant, FHeap);
    TConvertInfo ci;
    ci.Source = src.Ptr();
    ci.SourceLen = src.Length();
    ci.SourceOffset = 2;  // not applied
    ci.Dest = cell.Ptr();
    EXPECT_EQ(RunConverter(source, TDataKind::Variant, ci), csSuccess) << ConverterName(source, TDataKind::Variant);
    const Sys::Variant& v = cell.Value();
    // The variant keeps the width of the source: ANSI kinds give varString, wide kinds varOleStr.
    // The whole text is expected, which shows that the SourceOffset of 2 has no effect.
    EXPECT_EQ(v.VType(), IsAnsiStringKind(source) ? Sys::varString : Sys::varOleStr);
    EXPECT_EQ(Sys::VarToStr(v), TestSupport::S("Grüße")) << ConverterName(source, TDataKind::Variant);
  }
}

TEST_F(DataTypeMapStringTest, EveryConverterOfTheFamilyRunsOnASampleText) {
  int n = 0;
  for (int i = 0; i < TConverterRegistry::Count(); ++i) {
    const TDataKind s = TConverterRegistry::Source(i), d = TConverterRegistry::Target(i);
    // The walk over the registry picks up each converter with a text source, so a new one runs
    // here by itself and only the count at the end has to change.
    if (!IsStringKind(s)) continue;
    ++n;
    TTextSource src(FHeap, s, u"12");
    // The conversion object supplies the target and its heap. Its own source cell is not used: the
    // pointer is replaced by the sample text.
    TConversion conv(s, d);
    conv.Info.Source = src.Ptr();
    conv.Info.SourceLen = src.Length();
    conv.Info.DestLen = 40;
    // The start value is an error status, so a converter that throws also fails the comparison
    // below instead of passing with a leftover success.
    TConvertStatus status = csInvalidDataMapping;
    EXPECT_NO_THROW(status = RunConverter(s, d, conv.Info)) << TConverterRegistry::Name(i);
    // "12" is no date and no GUID; every other target takes it.
    if (!IsDateTimeKind(d)) {
      EXPECT_EQ(status, d == TDataKind::Guid ? csInvalidGUIDValue : csSuccess) << TConverterRegistry::Name(i);
    }
  }
  EXPECT_EQ(n, 126);
}
