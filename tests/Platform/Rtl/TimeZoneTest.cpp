// The time-zone provider: the system zone database through a POSIX TZ rule
// (daylight time included), and the replaceable provider.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "Sys.TimeZone.h"

using namespace Sys;

namespace {

// Sets TZ for the test and restores the previous zone afterwards.
class TimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    FHadTz = old != nullptr;
    if (old) FOldTz = old;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (FHadTz)
      setenv("TZ", FOldTz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool FHadTz = false;
  std::string FOldTz;
};

int64_t ZoneSeconds(int y, int m, int d, int h, int n) {
  return DateTimeToUnixSeconds(EncodeDate(y, m, d) + EncodeTime(h, n, 0, 0));
}

}  // namespace

TEST_F(TimeZoneTest, OffsetInForceAtTheInstant) {
  const TSystemTimeZoneProvider sys;
  EXPECT_EQ(sys.UtcOffsetAtUtc(ZoneSeconds(2024, 1, 15, 12, 0)), 60);
  EXPECT_EQ(sys.UtcOffsetAtUtc(ZoneSeconds(2024, 7, 15, 12, 0)), 120);
  // The spring change happens at 01:00 UTC on 2024-03-31.
  EXPECT_EQ(sys.UtcOffsetAtUtc(ZoneSeconds(2024, 3, 31, 0, 59)), 60);
  EXPECT_EQ(sys.UtcOffsetAtUtc(ZoneSeconds(2024, 3, 31, 1, 0)), 120);
  // Before 1970 too.
  EXPECT_EQ(sys.UtcOffsetAtUtc(ZoneSeconds(1960, 1, 1, 0, 0)), 60);
}

TEST_F(TimeZoneTest, WallTimesAroundTheChanges) {
  const TSystemTimeZoneProvider sys;
  EXPECT_EQ(sys.UtcOffsetAtLocal(ZoneSeconds(2024, 7, 15, 12, 0)), 120);
  // 02:30 on 2024-03-31 never shows: the offset before the change.
  EXPECT_EQ(sys.UtcOffsetAtLocal(ZoneSeconds(2024, 3, 31, 2, 30)), 60);
  // 02:30 on 2024-10-27 shows twice: the earlier (summer) offset.
  EXPECT_EQ(sys.UtcOffsetAtLocal(ZoneSeconds(2024, 10, 27, 2, 30)), 120);
  EXPECT_EQ(sys.UtcOffsetAtLocal(ZoneSeconds(2024, 10, 27, 3, 30)), 60);
}

TEST_F(TimeZoneTest, TheProviderIsReplaceable) {
  EXPECT_EQ(LocalUtcOffsetAtUtc(EncodeDate(2024, 7, 1)), 120);
  {
    const TFixedTimeZoneProvider fixed(-210);
    TTimeZoneProviderOverride over(fixed);
    EXPECT_EQ(LocalUtcOffsetNow(), -210);
    EXPECT_EQ(LocalUtcOffsetAtLocal(EncodeDate(2024, 7, 1)), -210);
  }
  EXPECT_EQ(LocalUtcOffsetAtUtc(EncodeDate(2024, 1, 1)), 60);
  EXPECT_EQ(UnixSecondsToDateTime(-86400 - 3600 * 6), EncodeDate(1969, 12, 30) + 0.75);
  EXPECT_EQ(DateTimeToUnixSeconds(EncodeDate(1970, 1, 1)), 0);
}
