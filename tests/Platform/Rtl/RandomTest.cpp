// The pseudo-random generator: a seed repeats its numbers, every number lies
// in the range and the whole range is reached.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Sys.Random.h"

namespace {

// Puts the process-wide seed back after a test.
class RandomTest : public ::testing::Test {
 protected:
  void TearDown() override { Sys::SetRandSeed(FSaved); }

 private:
  uint32_t FSaved = Sys::RandSeed();
};

std::vector<int32_t> Draw(uint32_t Seed, int Count, int32_t Range) {
  Sys::SetRandSeed(Seed);
  std::vector<int32_t> numbers;
  for (int i = 0; i < Count; ++i) numbers.push_back(Sys::Random(Range));
  return numbers;
}

TEST_F(RandomTest, TheSameSeedGivesTheSameNumbers) {
  const std::vector<int32_t> first = Draw(4711, 20, 99);
  EXPECT_EQ(Draw(4711, 20, 99), first);
  EXPECT_NE(Draw(4712, 20, 99), first);
  // Each draw moves the seed on.
  Sys::SetRandSeed(4711);
  Sys::Random(99);
  EXPECT_NE(Sys::RandSeed(), 4711u);
}

TEST_F(RandomTest, NumbersFillTheRangeAndNeverLeaveIt) {
  for (const int32_t range : {1, 2, 99, 1000000}) {
    SCOPED_TRACE(range);
    std::set<int32_t> seen;
    for (const int32_t n : Draw(1, 20000, range)) {
      ASSERT_GE(n, 0);
      ASSERT_LT(n, range);
      seen.insert(n);
    }
    if (range <= 99) {
      EXPECT_EQ(seen.size(), static_cast<size_t>(range));
    }
  }
}

TEST_F(RandomTest, ANonPositiveRangeGivesZeroAndStillAdvances) {
  for (const int32_t range : {0, -5}) {
    SCOPED_TRACE(range);
    Sys::SetRandSeed(99);
    EXPECT_EQ(Sys::Random(range), 0);
    EXPECT_NE(Sys::RandSeed(), 99u);
  }
}

}  // namespace
