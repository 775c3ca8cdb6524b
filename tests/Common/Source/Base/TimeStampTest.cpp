// SQL time stamp helpers: field-wise comparison, the shift to UTC (offsets
// beyond a day included) and pattern formatting.
#include <gtest/gtest.h>

#include <array>

#include "Ferrin.Common.TimeStamp.h"
#include "Sys.Exceptions.h"
#include "Sys.Format.h"

using namespace Sys;
using namespace Ferrin;

namespace {

// Builds time stamps field by field and checks the results of comparing, shifting and formatting
// them against literal values. OffsetStamp narrows plain integers to the field types and leaves
// seconds and fractions at 0, so a test that needs fractions sets them afterwards. TToUtcCase
// pairs such a stamp with the fields expected in UTC, and the formatting test sets the date and
// time patterns it relies on itself.
TSQLTimeStampOffset OffsetStamp(int y, int m, int d, int h, int n, int tzh, int tzm) {
  return TSQLTimeStampOffset{static_cast<int16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d),
                             static_cast<uint16_t>(h), static_cast<uint16_t>(n), 0, 0,
                             static_cast<int16_t>(tzh), static_cast<int16_t>(tzm)};
}

struct TToUtcCase {
  TSQLTimeStampOffset Src;
  int Year, Month, Day, Hour, Minute;
};

}  // namespace

TEST(TimeStampTest, CompareFieldsInOrder) {
  const TSQLTimeStamp a{2024, 1, 1, 0, 0, 0, 5}, b{2024, 1, 1, 0, 0, 0, 7};
  // Only the sign is returned: fractions of 5 and 7 give -1, not -2.
  EXPECT_EQ(CompareSQLTimeStamps(a, b), -1);
  EXPECT_EQ(CompareSQLTimeStamps(b, a), 1);
  EXPECT_EQ(CompareSQLTimeStamps(a, a), 0);
  EXPECT_EQ(CompareSQLTimeStamps(TSQLTimeStamp{2024, 12, 1}, TSQLTimeStamp{2025, 1, 1}), -1);
  // The year compares as an unsigned number.
  EXPECT_EQ(CompareSQLTimeStamps(TSQLTimeStamp{-1, 1, 1}, TSQLTimeStamp{2024, 1, 1}), 1);
}

TEST(TimeStampTest, OffsetToUtc) {
  // UTC is the local time minus the offset: 00:30 at +1:00 falls at 23:30 of the previous day,
  // here in the previous year. At +30 hours, 01:00 on the 10th becomes 19:00 on the 8th.
  const TToUtcCase cases[] = {
      {OffsetStamp(2024, 1, 1, 0, 30, 1, 0), 2023, 12, 31, 23, 30},
      {OffsetStamp(2024, 1, 1, 23, 50, 0, 15), 2024, 1, 2, 0, 5},   // minutes add when the hour is 0
      {OffsetStamp(2024, 3, 1, 10, 0, -3, 30), 2024, 3, 1, 13, 30},  // minutes take the hours' sign
      {OffsetStamp(2024, 3, 1, 10, 0, 5, 30), 2024, 3, 1, 4, 30},
      {OffsetStamp(2024, 2, 28, 23, 0, -2, 0), 2024, 2, 29, 1, 0},
      {OffsetStamp(0, 0, 0, 10, 0, 0, 0), 0, 0, 0, 10, 0},  // no offset: untouched
      // Offsets of more than a day carry whole days and keep the hour valid.
      {OffsetStamp(2024, 1, 10, 1, 0, 30, 0), 2024, 1, 8, 19, 0},
      {OffsetStamp(2024, 1, 10, 23, 0, -50, 0), 2024, 1, 13, 1, 0},
      {OffsetStamp(2024, 1, 10, 12, 0, 0, 3000), 2024, 1, 12, 14, 0},
  };
  for (const auto& c : cases) {
    // The trace number joins day and hour: 1023 is day 10, hour 23.
    SCOPED_TRACE(c.Src.Day * 100 + c.Src.Hour);
    TSQLTimeStamp r;
    SQLTimeStampOffsetToUTC(c.Src, r);
    EXPECT_EQ((std::array<int, 5>{r.Year, r.Month, r.Day, r.Hour, r.Minute}),
              (std::array<int, 5>{c.Year, c.Month, c.Day, c.Hour, c.Minute}));
    EXPECT_LE(r.Hour, 23);
  }
  TSQLTimeStamp r;
  EXPECT_THROW(SQLTimeStampOffsetToUTC(OffsetStamp(2023, 2, 29, 0, 30, 1, 0), r), EConvertError);
  // One hour before 00:30 on the first day of year 1 lies outside the valid dates, so the shift
  // raises.
  EXPECT_THROW(SQLTimeStampOffsetToUTC(OffsetStamp(1, 1, 1, 0, 30, 1, 0), r), EConvertError);
}

TEST(TimeStampTest, CompareOffsetsInUtcByFieldDifference) {
  EXPECT_EQ(CompareSQLTimeStampOffsets(OffsetStamp(2024, 1, 1, 10, 0, 2, 0), OffsetStamp(2024, 1, 1, 9, 0, 1, 0)), 0);
  // The result is the difference of the first field that differs, here month 3 - 1 = 2. Callers
  // should test its sign and not compare it with 1 or -1.
  EXPECT_EQ(CompareSQLTimeStampOffsets(OffsetStamp(2024, 3, 1, 10, 0, 0, 0), OffsetStamp(2024, 1, 1, 10, 0, 0, 0)), 2);
  EXPECT_EQ(CompareSQLTimeStampOffsets(OffsetStamp(2024, 1, 1, 10, 0, 1, 0), OffsetStamp(2024, 1, 1, 10, 0, 0, 0)), -1);
  TSQLTimeStampOffset a = OffsetStamp(2024, 1, 1, 10, 0, 0, 0), b = a;
  a.Fractions = 0;
  b.Fractions = 250;
  EXPECT_EQ(CompareSQLTimeStampOffsets(a, b), -250);
}

TEST(TimeStampTest, FormatFromTheFields) {
  TFormatSettings fs = TFormatSettings::Defaults();
  fs.ShortDateFormat = u"yyyy-mm-dd";
  fs.DateSeparator = u'-';
  fs.LongTimeFormat = u"hh:nn:ss";
  const TSQLTimeStamp ts{2024, 3, 5, 14, 7, 9, 45};
  EXPECT_EQ(FormatSQLTimeStamp(u"yyyy-mm-dd hh:nn:ss.zzz", ts, fs), u"2024-03-05 14:07:09.045");
  EXPECT_EQ(FormatSQLTimeStamp(u"h:mm am/pm", ts, fs), u"2:07 pm");
  EXPECT_EQ(FormatSQLTimeStamp(u"z", ts, fs), u"4");
  EXPECT_EQ(FormatSQLTimeStamp(u"zzzzzzzzz", ts, fs), u"0000045");
  // An empty pattern stands for the short date and the long time format of the settings.
  EXPECT_EQ(FormatSQLTimeStamp(u"", ts, fs), u"2024-03-05 14:07:09");
  EXPECT_EQ(FormatSQLTimeStamp(u"", TSQLTimeStamp{2024, 3, 5}, fs), u"2024-03-05");
  // A fraction of 1 is enough to bring back the time part, which is left out when all time fields
  // are 0, although the pattern does not show fractions.
  EXPECT_EQ(FormatSQLTimeStamp(u"", TSQLTimeStamp{2024, 3, 5, 0, 0, 0, 1}, fs), u"2024-03-05 00:00:00");
  EXPECT_EQ(FormatSQLTimeStamp(u"dddd", ts, fs), u"Tuesday");
  // Only the day names need a valid date.
  EXPECT_EQ(FormatSQLTimeStamp(u"yyyy-mm-dd", TSQLTimeStamp{}, fs), u"0000-00-00");
  EXPECT_THROW(FormatSQLTimeStamp(u"ddd", TSQLTimeStamp{2023, 2, 29}, fs), EConvertError);
}
