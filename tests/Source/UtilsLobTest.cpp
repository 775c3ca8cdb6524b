// Byte-array order: little-endian word units first, then a 16-bit unit, then
// a byte; equal prefixes order by length difference.
#include <gtest/gtest.h>

#include <vector>

#include "Ferrin.Utils.Lob.h"

using namespace Ferrin;

namespace {

struct TCompareCase {
  std::vector<uint8_t> A, B;
  int32_t Expected;
};

}  // namespace

TEST(UtilsLobTest, CompareBuffersOrdersByWordUnitsNotBytes) {
  const TCompareCase cases[] = {
      {{}, {}, 0},
      {{1, 0, 0, 0}, {0, 1, 0, 0}, -1},          // the second word is the larger value
      {{0, 1, 0, 0}, {1, 0, 0, 0}, 1},
      {{1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5}, 2},  // equal prefix: length difference
      {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6, 7}, -2},
      {{9, 9, 9, 9, 1, 0}, {9, 9, 9, 9, 0, 1}, -1},  // the 16-bit unit is little-endian too
      {{9, 9, 9, 9, 7, 7, 2}, {9, 9, 9, 9, 7, 7, 1}, 1},  // the odd byte
      {{0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0}, 1},        // units are unsigned
      {{5, 6, 7}, {5, 6, 7}, 0},
      {{5, 6, 7}, {}, 3},
  };
  for (const TCompareCase& c : cases) {
    EXPECT_EQ(CompareBuffers(c.A.data(), static_cast<int32_t>(c.A.size()), c.B.data(),
                             static_cast<int32_t>(c.B.size())),
              c.Expected)
        << testing::PrintToString(c.A) << " vs " << testing::PrintToString(c.B);
  }
}

TEST(UtilsLobTest, CompareByteArraysComparesContentAndLength) {
  const Sys::TBytes a{1, 0, 0, 0}, b{0, 1, 0, 0};
  EXPECT_EQ(CompareByteArrays(a, b), -1);
  EXPECT_EQ(CompareByteArrays(a, a.Copy()), 0);
  EXPECT_EQ(CompareByteArrays(Sys::TBytes(), Sys::TBytes()), 0);
  EXPECT_EQ(CompareByteArrays(Sys::TBytes{1, 2, 3, 4, 5, 6, 7}, Sys::TBytes{1, 2, 3, 4, 5}), 2);
}
