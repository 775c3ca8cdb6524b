// The routines the converter families share: 64-bit narrowing, Currency and
// TBcd fitting, text to dates and GUIDs, GUID bytes, Variant bytes and time
// stamps.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "Ferrin.Common.DataTypeMap.Family.h"
#include "Sys.FmtBcd.h"
#include "Sys.Format.h"
#include "Sys.SqlTimSt.h"
#include "Sys.TimeZone.h"
#include "Sys.Variants.h"

using namespace Ferrin;
using Sys::String;
using enum TConvertStatus;

namespace {

// Opens the protected helpers to the tests.
struct TConverters : TConverterFamilyBase {
  using TDataConverters::InternalBcdToCurrency;
  using TDataConverters::InternalCheckSQLTimeStamp;
  using TDataConverters::InternalCheckSQLTimeStampOffset;
  using TDataConverters::InternalCurrencyScale;
  using TDataConverters::InternalFitBcd;
  using TDataConverters::InternalGuidToBytes;
  using TDataConverters::InternalInt64ToInt16;
  using TDataConverters::InternalInt64ToInt32;
  using TDataConverters::InternalInt64ToInt8;
  using TDataConverters::InternalInt64ToUInt16;
  using TDataConverters::InternalInt64ToUInt32;
  using TDataConverters::InternalInt64ToUInt8;
  using TDataConverters::InternalMSecsToTimeStamp;
  using TDataConverters::InternalStrToDate;
  using TDataConverters::InternalStrToDateTime;
  using TDataConverters::InternalStrToGuid;
  using TDataConverters::InternalStrToSQLTimeStamp;
  using TDataConverters::InternalStrToTime;
  using TDataConverters::InternalToSQLTimeStampOffset;
  using TDataConverters::InternalVariantToBytes;
};

// Text is the readable way to write a TBcd in the case tables, and BcdText turns results back for
// comparison.
Sys::TBcd Bcd(const char16_t* text) { return Sys::StrToBcd(text); }
String BcdText(const Sys::TBcd& b) { return Sys::BcdToStr(b); }

// Eight bytes of 0x5A mark a target that was not written. No case expects this number as a real
// result, so the tables can use it to say that nothing was stored.
constexpr int64_t Untouched = 0x5A5A5A5A5A5A5A5A;

}  // namespace

TEST(DataTypeMapSharedTest, NarrowingStoresInRangeAndSaturatesOnlyWhenIgnoring) {
  using Fn = TConvertStatus (*)(void*, bool, int64_t);
  // All six narrowing routines share this signature, so one table can drive them. The target is
  // passed as a bare pointer and its size is known only to the routine, hence the width column.
  struct Case {
    Fn fn;
    int width;
    int64_t value;
    bool ignore;
    TConvertStatus status;
    int64_t stored;  // Untouched: the target keeps its bytes
  };
  const Case cases[] = {
      {TConverters::InternalInt64ToInt8, 1, 127, false, csSuccess, 127},
      {TConverters::InternalInt64ToInt8, 1, 128, false, csValueOutOfRange, Untouched},
      {TConverters::InternalInt64ToInt8, 1, 128, true, csValueOutOfRange, 127},
      {TConverters::InternalInt64ToInt8, 1, -129, true, csValueOutOfRange, -128},
      {TConverters::InternalInt64ToUInt8, 1, 256, true, csValueOutOfRange, 255},
      {TConverters::InternalInt64ToInt16, 1 * 2, -32769, true, csValueOutOfRange, -32768},
      {TConverters::InternalInt64ToUInt16, 2, 65535, false, csSuccess, 65535},
      {TConverters::InternalInt64ToInt32, 4, int64_t{1} << 40, true, csValueOutOfRange, 2147483647},
      {TConverters::InternalInt64ToUInt32, 4, -1, true, csValueOutOfRange, 0},
      {TConverters::InternalInt64ToUInt32, 4, 4294967296, true, csValueOutOfRange, 4294967295},
      {TConverters::InternalInt64ToUInt32, 4, 4294967296, false, csValueOutOfRange, Untouched},
  };
  for (const Case& c : cases) {
    int64_t dest = Untouched;
    EXPECT_EQ(c.fn(&dest, c.ignore, c.value), c.status) << c.value;
    if (c.stored == Untouched) {
      EXPECT_EQ(dest, Untouched) << c.value;
    } else {
      int64_t expected = Untouched;
      // Only the low bytes of the pattern are replaced, so the comparison covers the neighbours
      // too. For Int8 and 127 the expected value is 0x5A5A5A5A5A5A5A7F, and a routine that wrote
      // two bytes would fail.
      std::memcpy(&expected, &c.stored, c.width);  // little-endian: the low bytes
      EXPECT_EQ(dest, expected) << c.value;
    }
  }
}

// Values are scaled by 10000, so 12345 is 1.2345. Scale 2 leaves 1.23, stored as 12300, and -12345
// becomes -12300 and not -12400. The status depends on lost digits and not on the scale alone:
// 12000 is 1.2 and passes scale 1 unchanged.
TEST(DataTypeMapSharedTest, CurrencyScaleCutsSurplusFractionDigitsTowardZero) {
  struct Case {
    int64_t value;
    int32_t destLen, destScale;
    bool ignore;
    TConvertStatus status;
    int64_t stored;
  };
  const Case cases[] = {
      {12345, -1, 2, false, csInvalidValueScale, Untouched},
      {12345, -1, 2, true, csInvalidValueScale, 12300},
      {-12345, -1, 2, true, csInvalidValueScale, -12300},
      {12345, -1, 4, false, csSuccess, 12345},   // four digits: nothing to fit
      {12345, -1, -1, false, csSuccess, 12345},  // no scale given
      {12345, 10, 0, true, csInvalidValueScale, 10000},
      {12345, 0, 0, false, csSuccess, 12345},  // length and scale 0: not given
      {12000, 5, 1, false, csSuccess, 12000},
  };
  for (const Case& c : cases) {
    int64_t dest = Untouched;
    EXPECT_EQ(TConverters::InternalCurrencyScale(&dest, c.destLen, c.value, c.destScale, c.ignore), c.status)
        << c.value << " scale " << c.destScale;
    EXPECT_EQ(dest, c.stored) << c.value << " scale " << c.destScale;
  }
}

TEST(DataTypeMapSharedTest, BcdToCurrencyReportsLostDigitsAndRange) {
  struct Case {
    const char16_t* bcd;
    int32_t destScale;
    bool ignore;
    TConvertStatus status;
    int64_t stored;
  };
  const Case cases[] = {
      {u"1.500000", -1, false, csSuccess, 15000},
      {u"1.23456", -1, false, csFractionTruncated, Untouched},
      {u"1.23456", -1, true, csFractionTruncated, 12345},
      {u"-1.23456", -1, true, csFractionTruncated, -12345},
      {u"100000000000000000000", -1, false, csValueOutOfRange, Untouched},
      {u"100000000000000000000", -1, true, csValueOutOfRange, std::numeric_limits<int64_t>::max()},
      {u"-100000000000000000000", -1, true, csValueOutOfRange, std::numeric_limits<int64_t>::min()},
      {u"1.25", 1, false, csInvalidValueScale, Untouched},
      {u"1.25", 1, true, csInvalidValueScale, 12000},
      // Both fraction and scale: the fraction status is reported.
      {u"1.23456", 2, true, csFractionTruncated, 12300},
  };
  for (const Case& c : cases) {
    int64_t dest = Untouched;
    EXPECT_EQ(TConverters::InternalBcdToCurrency(Bcd(c.bcd), &dest, -1, c.destScale, c.ignore), c.status)
        << String(c.bcd);
    EXPECT_EQ(dest, c.stored) << String(c.bcd);
  }
}

// destLen is the total number of digits and destScale the part of them behind the point. With 4
// and 2 there are two whole digits left, so 123456 saturates at 99.99, and with 2 and 1 the value
// 123.456 becomes 9.9. A surplus of fraction digits alone is cut without rounding: 123.456 becomes
// 123.45.
TEST(DataTypeMapSharedTest, FitBcdCutsScaleAndSaturatesPrecision) {
  struct Case {
    const char16_t* bcd;
    int32_t destLen, destScale;
    bool ignore;
    TConvertStatus status;
    const char16_t* result;  // nullptr: the target stays untouched
  };
  const Case cases[] = {
      {u"123.456", 5, 2, false, csInvalidValueScale, nullptr},
      {u"123.456", 5, 2, true, csInvalidValueScale, u"123.45"},
      {u"-123456", 4, 0, false, csValueOutOfRange, nullptr},
      {u"-123456", 4, 0, true, csValueOutOfRange, u"-9999"},
      {u"123456", 4, 2, true, csValueOutOfRange, u"99.99"},
      {u"123456", -1, -1, false, csSuccess, u"123456"},
      {u"1000", 1, 0, false, csSuccess, u"1000"},  // trailing zeros of a whole number do not count
      // Both problems: the range status wins.
      {u"123.456", 2, 1, true, csValueOutOfRange, u"9.9"},
      // A value below 1 cut to fewer fraction digits stays a valid TBcd.
      {u"0.0123", 5, 2, true, csInvalidValueScale, u"0.01"},
      {u"0.5", 5, 0, true, csInvalidValueScale, u"0"},
  };
  for (const Case& c : cases) {
    Sys::TBcd dest;
    // The whole structure is filled and copied first, so that a refusal can be checked byte by
    // byte, including digits that the text form of a value would not show.
    std::memset(static_cast<void*>(&dest), 0x5A, sizeof dest);
    const Sys::TBcd before = dest;
    EXPECT_EQ(TConverters::InternalFitBcd(Bcd(c.bcd), &dest, c.destLen, c.destScale, c.ignore), c.status)
        << String(c.bcd);
    if (c.result) {
      // The validity check comes first and ends the test on failure, since the text of a malformed
      // TBcd would say nothing useful.
      ASSERT_TRUE(Sys::IsValidBcd(dest)) << String(c.bcd);
      EXPECT_EQ(BcdText(dest), c.result) << String(c.bcd);
    } else {
      EXPECT_EQ(std::memcmp(&dest, &before, sizeof dest), 0) << String(c.bcd);
    }
  }
  // Precision 0 takes the zero constant (precision 8, scale 2).
  Sys::TBcd dest;
  // No digit fits precision 0, so even 5 is out of range. Precision and scale are compared as well
  // as the text, because "0" alone would not tell this constant from another zero.
  EXPECT_EQ(TConverters::InternalFitBcd(Bcd(u"5"), &dest, 0, 2, true), csValueOutOfRange);
  EXPECT_EQ(dest.Precision, 8);
  EXPECT_EQ(Sys::BcdScale(dest), 2);
  EXPECT_EQ(BcdText(dest), u"0");
}

TEST(DataTypeMapSharedTest, TextParsesAsDateAndTimeUnderAGivenPattern) {
  // The value -7 is no result of any parse here. It is set again before the checks that must tell
  // a written day from one left by an earlier call.
  int32_t date = -7;
  EXPECT_EQ(TConverters::InternalStrToDate(u"  2024-03-01 ", u"yyyy-mm-dd", date, false), csSuccess);
  EXPECT_EQ(date, 738946);  // day number of 2024-03-01 (0001-01-01 = 1)
  EXPECT_EQ(TConverters::InternalStrToDate(u"01.03.2024", u"dd.mm.yyyy", date, false), csSuccess);
  EXPECT_EQ(date, 738946);
  // A time of day is dropped, and said so, but the day is written.
  date = -7;
  EXPECT_EQ(TConverters::InternalStrToDate(u"3/1/2024 10:00", u"", date, false), csDataTruncated);
  EXPECT_EQ(date, 738946);
  date = -7;
  EXPECT_EQ(TConverters::InternalStrToDate(u"not a date", u"", date, false), csInvalidDateTimeValue);
  EXPECT_EQ(date, -7);
  EXPECT_EQ(TConverters::InternalStrToDate(u"not a date", u"", date, true), csInvalidDateTimeValue);
  // 693594 is the day number of 1899-12-30, day 0 of a TDateTime. It is the substitute stored for
  // an unreadable date when errors are ignored.
  EXPECT_EQ(date, 693594);

  int32_t time = -7;
  EXPECT_EQ(TConverters::InternalStrToTime(u"10:20:30", u"hh:nn:ss", time, false), csSuccess);
  // Times are milliseconds since midnight: 10 * 3600000 + 20 * 60000 + 30 * 1000 = 37230000. The
  // substitute for an unreadable time is 0, midnight.
  EXPECT_EQ(time, 37230000);
  EXPECT_EQ(TConverters::InternalStrToTime(u"x", u"hh:nn:ss", time, true), csInvalidDateTimeValue);
  EXPECT_EQ(time, 0);

  Sys::TDateTime dt;
  ASSERT_TRUE(TConverters::InternalStrToDateTime(u"2024-03-01 10:20:30.250", u"yyyy-mm-dd hh:nn:ss.zzz", dt));
  // Formatting the result with the pattern that parsed it compares all fields down to the
  // milliseconds without relying on the floating-point value of dt.
  EXPECT_EQ(Sys::FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", dt), u"2024-03-01 10:20:30.250");
  Sys::TSQLTimeStamp ts;
  ASSERT_TRUE(TConverters::InternalStrToSQLTimeStamp(u"01.03.2024 10:20", u"dd.mm.yyyy hh:nn", ts));
  EXPECT_EQ(ts.Year, 2024);
  EXPECT_EQ(ts.Month, 3);
  EXPECT_EQ(ts.Day, 1);
  EXPECT_EQ(ts.Hour, 10);
  EXPECT_EQ(ts.Minute, 20);
  // A pattern never changes the process settings.
  EXPECT_EQ(Sys::FormatSettings().ShortDateFormat, Sys::TFormatSettings::Defaults().ShortDateFormat);
}

TEST(DataTypeMapSharedTest, PatternsParseWithTheSettingsOfStartUp) {
  // The converters copy their separators at start-up; later changes of the
  // process settings reach only the parsers without a pattern.
  Sys::TFormatSettings dotted = Sys::FormatSettings();
  // The current settings are copied and only the time separator is changed, so the different
  // outcomes below can come from nothing else.
  dotted.TimeSeparator = u'.';
  const Sys::TFormatSettingsOverride use(dotted);
  int32_t time = 0;
  EXPECT_EQ(TConverters::InternalStrToTime(u"10:20", u"hh:nn", time, false), csSuccess);
  EXPECT_EQ(time, 37200000);
  // The empty pattern selects the process settings, now with a dot: "10:20" fails and "10.20"
  // parses, while the pattern above still took the colon.
  EXPECT_EQ(TConverters::InternalStrToTime(u"10:20", u"", time, false), csInvalidDateTimeValue);
  EXPECT_EQ(TConverters::InternalStrToTime(u"10.20", u"", time, false), csSuccess);
}

TEST(DataTypeMapSharedTest, GuidTextIsCompletedWithBracesAndChecked) {
  char dest[40];
  // Both lengths are results: whatever they hold before, a success sets them to 38, the length of
  // the completed text with its braces and without the outer spaces. The target of 40 bytes has
  // room for the terminating zero as well.
  int32_t sourceLen = 0, destLen = 0;
  EXPECT_EQ(TConverters::InternalStrToGuid(u" 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0 ", sourceLen, dest, destLen, false),
            csSuccess);
  EXPECT_STREQ(dest, "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}");  // letter case kept
  EXPECT_EQ(sourceLen, 38);
  EXPECT_EQ(destLen, 38);

  std::memset(dest, 'x', sizeof dest);
  // A lone brace cannot be completed to a GUID. Without ignoring, the filler must survive; with
  // ignoring, the GUID of zeros is written as text, but the error status stays.
  EXPECT_EQ(TConverters::InternalStrToGuid(u"{", sourceLen, dest, destLen, false), csInvalidGUIDValue);
  EXPECT_EQ(dest[0], 'x');
  EXPECT_EQ(TConverters::InternalStrToGuid(u"{", sourceLen, dest, destLen, true), csInvalidGUIDValue);
  EXPECT_STREQ(dest, "{00000000-0000-0000-0000-000000000000}");
}

TEST(DataTypeMapSharedTest, GuidTextGivesItsBytesInTextOrder) {
  const char* text = "{00112233-4455-6677-8899-AABBCCDDEEFF}";
  // The 17th byte is a guard: it lies behind the GUID and must keep its filler.
  uint8_t bytes[17];
  std::memset(bytes, 0x5A, sizeof bytes);
  int32_t destLen = 16;
  EXPECT_EQ(TConverters::InternalGuidToBytes(text, 38, bytes, destLen, false), csSuccess);
  // The digits are chosen so that byte i is i * 0x11, for example 0x33 at index 3. A conversion
  // through the usual GUID record on a little-endian machine would reverse the first three groups
  // and start with 0x33 instead of 0x00.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], i * 0x11) << i;
  EXPECT_EQ(bytes[16], 0x5A);
  EXPECT_EQ(destLen, 16);

  // A short target: the leading bytes with Ignore, never a silent success.
  std::memset(bytes, 0x5A, sizeof bytes);
  destLen = 15;
  // A length of -1 makes the routine read up to the terminating zero. The 16 bytes do not fit into
  // 15, so without ignoring nothing is written, and with ignoring bytes 0 to 14 are, while the one
  // at index 15 keeps its filler.
  EXPECT_EQ(TConverters::InternalGuidToBytes(text, -1, bytes, destLen, false), csBinaryTruncated);
  EXPECT_EQ(bytes[0], 0x5A);
  EXPECT_EQ(TConverters::InternalGuidToBytes(text, -1, bytes, destLen, true), csBinaryTruncated);
  EXPECT_EQ(destLen, 15);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(bytes[i], i * 0x11) << i;
  EXPECT_EQ(bytes[15], 0x5A);

  // An empty text is no GUID; with Ignore the GUID of zeros is written.
  std::memset(bytes, 0x5A, sizeof bytes);
  destLen = 16;
  EXPECT_EQ(TConverters::InternalGuidToBytes("", 0, bytes, destLen, false), csInvalidGUIDValue);
  EXPECT_EQ(bytes[0], 0x5A);
  EXPECT_EQ(TConverters::InternalGuidToBytes("{}", 2, bytes, destLen, true), csInvalidGUIDValue);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(DataTypeMapSharedTest, VariantBytesDescribeTheValueInPlace) {
  struct Case {
    Sys::Variant v;
    int32_t size;
    TConvertStatus status;
  };
  // The bounds 0 and 2 are inclusive, which makes three elements.
  const Sys::Variant ints = Sys::VarArrayCreate({0, 2}, Sys::varInteger);
  // Text sizes include the terminating zero: "abc" takes (3 + 1) * 2 = 8 bytes as a wide string
  // and 3 + 1 = 4 as an ANSI string. Empty and Null succeed with no bytes, whereas a pointer is
  // refused as a mapping that does not exist.
  const Case cases[] = {
      {Sys::Variant(), 0, csSuccess},
      {Sys::Null(), 0, csSuccess},
      {Sys::Variant(true), 1, csSuccess},
      {Sys::Variant(int16_t{5}), 2, csSuccess},
      {Sys::Variant(3.5), 8, csSuccess},
      {Sys::Variant(String(u"abc")), 8, csSuccess},
      {Sys::Variant(Sys::AnsiString("abc")), 4, csSuccess},
      {Sys::VarByteArrayOf(Sys::TBytes{1, 2, 3, 4, 5}), 5, csSuccess},
      {ints, 12, csSuccess},  // three elements of four bytes
      {Sys::Variant::FromPointer(&cases), 0, csInvalidDataMapping},
  };
  for (const Case& c : cases) {
    // Both outputs start with values that no case expects, a valid pointer and -1, so a routine
    // that left one of them unset would be noticed, for Empty and Null as well.
    const void* data = &c;
    int32_t size = -1;
    EXPECT_EQ(TConverters::InternalVariantToBytes(c.v, data, size), c.status) << Sys::VarType(c.v);
    EXPECT_EQ(size, c.size) << Sys::VarType(c.v);
    // The pointer is null exactly when the size is 0, so a caller can test either of them.
    EXPECT_EQ(data == nullptr, size == 0) << Sys::VarType(c.v);
  }
  const void* data = nullptr;
  int32_t size = 0;
  const Sys::Variant text(String(u"abc"));
  TConverters::InternalVariantToBytes(text, data, size);
  EXPECT_EQ(std::memcmp(data, u"abc", 8), 0);
  // The empty text still has its terminating zero to point at.
  TConverters::InternalVariantToBytes(Sys::Variant(String()), data, size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 2);
  EXPECT_EQ(*static_cast<const char16_t*>(data), 0);
  const Sys::Variant i32(int32_t{0x01020304});
  TConverters::InternalVariantToBytes(i32, data, size);
  // The bytes are those of the integer in memory, lowest first, and not in the order in which the
  // number is written.
  EXPECT_EQ(std::memcmp(data, "\x04\x03\x02\x01", 4), 0);
}

// The count is rounded to whole milliseconds first and then divided by 86400000: the quotient is
// the day and the remainder the time. 86400000.4 gives day 1 and time 0, and 86400001.5 rounds to
// 86400002, hence time 2.
TEST(DataTypeMapSharedTest, MillisecondCountsSplitIntoDayAndTime) {
  Sys::TTimeStamp ts;
  EXPECT_EQ(TConverters::InternalMSecsToTimeStamp(86400000.4, ts), csSuccess);
  EXPECT_EQ(ts.Date, 1);
  EXPECT_EQ(ts.Time, 0);
  EXPECT_EQ(TConverters::InternalMSecsToTimeStamp(86400001.5, ts), csSuccess);  // ties to even
  EXPECT_EQ(ts.Time, 2);
  EXPECT_EQ(TConverters::InternalMSecsToTimeStamp(3600000, ts), csSuccess);  // day 0, no complaint
  EXPECT_EQ(ts.Date, 0);
  EXPECT_EQ(ts.Time, 3600000);
  // A negative count, a day number of 2^31, which no longer fits the 32-bit Date, and NaN are all
  // refused. The stamp is set to {5, 5} before each call, so the substitute 1899-12-30 at midnight
  // must really have been written.
  for (double bad : {-1.0, 2147483648.0 * 86400000.0, std::numeric_limits<double>::quiet_NaN()}) {
    ts = Sys::TTimeStamp{5, 5};
    EXPECT_EQ(TConverters::InternalMSecsToTimeStamp(bad, ts), csInvalidDateTimeValue) << bad;
    EXPECT_EQ(ts.Date, 693594);
    EXPECT_EQ(ts.Time, 0);
  }
  // 0.3 rounds to a count of 0, for which the routine throws and returns no status. One hour on
  // day 0 was accepted above, so it is day and time both being zero that raises the error.
  try {
    TConverters::InternalMSecsToTimeStamp(0.3, ts);
    FAIL() << "a count of 0 names no day";
  } catch (const Sys::EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'0.0' is not a valid timestamp");
  }
}

TEST(DataTypeMapSharedTest, TimeStampCheckReplacesAnInvalidStampByDayZero) {
  // A date of all zeros counts as valid, alone or with a time of day, but the time is still
  // checked: minute 60 fails there too. A zero month beside a real year is invalid. 2024-02-29 and
  // 2023-02-29 show that leap years are observed.
  struct Case {
    Sys::TSQLTimeStamp ts;
    bool valid;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0}, true},
      {{0, 0, 0, 10, 20, 30, 0}, true},
      {{2024, 2, 29, 0, 0, 0, 999999}, true},  // Fractions are not checked
      {{2023, 2, 29, 0, 0, 0, 0}, false},
      {{2023, 1, 1, 24, 0, 0, 0}, false},
      {{2023, 0, 1, 0, 0, 0, 0}, false},
      {{0, 0, 0, 0, 60, 0, 0}, false},
  };
  const Sys::TSQLTimeStamp dayZero = Sys::DateTimeToSQLTimeStamp(0);
  for (const Case& c : cases) {
    Sys::TSQLTimeStamp r;
    EXPECT_EQ(TConverters::InternalCheckSQLTimeStamp(c.ts, r), c.valid ? csSuccess : csInvalidSQLTimeStampValue);
    const Sys::TSQLTimeStamp& expected = c.valid ? c.ts : dayZero;
    // Comparing the bytes covers all fields, the unchecked Fractions included: a valid stamp must
    // come back unchanged.
    EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0) << c.ts.Year << "-" << c.ts.Month << "-" << c.ts.Day;
  }
  EXPECT_EQ(dayZero.Year, 1899);

  Sys::TSQLTimeStampOffset r;
  // The last two numbers are the offset. With a valid date only the bad offset minute is replaced,
  // 75 by 0, and date, time and offset hour stay.
  const Sys::TSQLTimeStampOffset badMinute = {2024, 3, 1, 10, 0, 0, 0, 2, 75};
  EXPECT_EQ(TConverters::InternalCheckSQLTimeStampOffset(badMinute, r), csInvalidSQLTimeStampValue);
  EXPECT_EQ(r.Hour, 10);
  EXPECT_EQ(r.TimeZoneHour, 2);
  EXPECT_EQ(r.TimeZoneMinute, 0);
  // Here the date is wrong too, and this decides the result: date and time become day zero, and
  // the offset is passed on as it came, even its minute of 75.
  const Sys::TSQLTimeStampOffset badDate = {2023, 2, 29, 10, 0, 0, 0, -3, 75};
  EXPECT_EQ(TConverters::InternalCheckSQLTimeStampOffset(badDate, r), csInvalidSQLTimeStampValue);
  EXPECT_EQ(r.Year, 1899);
  EXPECT_EQ(r.TimeZoneHour, -3);  // the offset fields stay
  EXPECT_EQ(r.TimeZoneMinute, 75);
}

// The offset in minutes is split by its magnitude, and the hour carries the sign: -210 is 3 * 60 +
// 30 to the west and gives hour -3 with minute 30, not -30.
TEST(DataTypeMapSharedTest, LocalOffsetIsAttachedAsHoursAndMinutes) {
  struct Case {
    int32_t minutes;
    int16_t hour, minute;
  };
  const Case cases[] = {{-210, -3, 30}, {330, 5, 30}, {-30, 0, 30}, {0, 0, 0}, {60, 1, 0}};
  const Sys::TSQLTimeStamp ts = {2024, 3, 1, 10, 20, 30, 250};
  for (const Case& c : cases) {
    // The local zone is replaced by a fixed one for each case, so the result depends neither on
    // the machine nor on the date of the stamp.
    const Sys::TFixedTimeZoneProvider zone(c.minutes);
    const Sys::TTimeZoneProviderOverride use(zone);
    Sys::TSQLTimeStampOffset r;
    TConverters::InternalToSQLTimeStampOffset(ts, r);
    EXPECT_EQ(r.TimeZoneHour, c.hour) << c.minutes;
    EXPECT_EQ(r.TimeZoneMinute, c.minute) << c.minutes;
    // Only the first sizeof ts bytes are compared. This relies on TSQLTimeStampOffset beginning
    // with the same fields in the same layout as TSQLTimeStamp, and it shows that the local time
    // is copied and not shifted by the offset.
    EXPECT_EQ(std::memcmp(&r, &ts, sizeof ts), 0);
  }
}
