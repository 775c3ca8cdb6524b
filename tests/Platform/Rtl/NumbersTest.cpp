// Currency (text round trips, rounding, range) and the Extended helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "Sys.Numbers.h"
#include "TestSupport.h"

using namespace Sys;

namespace {

// Raw is the amount times 10000, so 15000 stands for 1.5 and the smallest step is 0.0001.
struct TCurrTextCase {
  int64_t Raw;
  const char16_t* Text;
};

// Exact text of the scaled integer, both ways.
constexpr TCurrTextCase CurrTextCases[] = {
    {0, u"0"},
    {15000, u"1.5"},
    {-2500, u"-0.25"},
    {1, u"0.0001"},
    {120000, u"12"},
    {-70000, u"-7"},
    {-5000, u"-0.5"},
    {12345678901234567, u"1234567890123.4567"},
    {std::numeric_limits<int64_t>::max(), u"922337203685477.5807"},
    {std::numeric_limits<int64_t>::min(), u"-922337203685477.5808"},
};

}  // namespace

TEST(NumbersTest, CurrencyTextRoundTrips) {
  for (const auto& c : CurrTextCases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    EXPECT_EQ(CurrToStr(Currency::FromRaw(c.Raw)), c.Text);
    Currency parsed;
    // Stops at a text that does not parse, since the comparison of parsed below would then mean
    // nothing.
    ASSERT_TRUE(TryStrToCurr(c.Text, parsed));
    EXPECT_EQ(parsed.Raw(), c.Raw);
  }
}

TEST(NumbersTest, CurrencyTextUsesTheDecimalSeparator) {
  TFormatSettings fs = TFormatSettings::Defaults();
  fs.DecimalSeparator = u',';
  EXPECT_EQ(CurrToStr(Currency::FromRaw(-5000), fs), u"-0,5");
  // Blanks around the number are accepted, and the comma is read as the separator from fs.
  EXPECT_EQ(StrToCurr(u" 1,25 ", fs).Raw(), 12500);
}

TEST(NumbersTest, CurrencyParseRoundsSurplusDecimalsHalfToEven) {
  // Ties go to the even last digit: 1.23455 is 12345.5 units and gives 12346, 1.23445 is 12344.5
  // and gives 12344. The extra 1 in 1.234451 lifts it above the tie, so it gives 12345.
  const struct {
    const char16_t* Text;
    int64_t Raw;
  } cases[] = {{u"1.23455", 12346}, {u"1.23445", 12344}, {u"1.234451", 12345}, {u"-1.23455", -12346},
               {u"0.00005", 0},     {u"0.00015", 2},     {u"1e3", 10000000},  {u"2.5E-3", 25}};
  for (const auto& c : cases) EXPECT_EQ(StrToCurr(c.Text).Raw(), c.Raw) << String(c.Text);
  Currency x;
  // The largest amount is 922337203685477.5807, so this whole number is just out of range and is
  // refused.
  EXPECT_FALSE(TryStrToCurr(u"922337203685478", x));
  EXPECT_FALSE(TryStrToCurr(u"1.2.3", x));
  EXPECT_FALSE(TryStrToCurr(u"", x));
  EXPECT_THROW(StrToCurr(u"abc"), EConvertError);
}

TEST(NumbersTest, CurrencyFromFloatRoundsHalfToEvenAndRaisesOutOfRange) {
  EXPECT_EQ(Currency::FromExtended(0.00005L).Raw(), 0);
  EXPECT_EQ(Currency::FromExtended(0.00015L).Raw(), 2);
  EXPECT_EQ(Currency::FromExtended(-2.5L).Raw(), -25000);
  EXPECT_EQ(TestSupport::MessageOf<EInvalidOp>([&] { Currency::FromExtended(1e20L); }),
            u"Invalid floating point operation");
  EXPECT_THROW(Currency::FromExtended(NAN), EInvalidOp);
  EXPECT_THROW(Currency::FromInt64(922337203685478), EInvalidOp);
  // Scaled by 10000 this still lies above the smallest int64_t; one unit further from zero would
  // not.
  EXPECT_EQ(Currency::FromInt64(-922337203685477).Raw(), -9223372036854770000);
}

TEST(NumbersTest, CurrencyArithmeticIsExactWithOneRounding) {
  const Currency a = Currency::FromRaw(15);  // 0.0015
  const Currency half = Currency::FromRaw(5000);
  // The raw product 15 * 5000 is 75000; divided by the scale of 10000 that is 7.5, which rounds to
  // 8.
  EXPECT_EQ((a * half).Raw(), 8);     // 0.00075 -> 0.0008 (ties to even)
  // Here 5 * 5000 / 10000 is 2.5, and the even neighbour is 2.
  EXPECT_EQ((Currency::FromRaw(5) * half).Raw(), 2);  // 0.00025 -> 0.0002
  EXPECT_EQ((Currency(1) / Currency(3)).Raw(), 3333);
  EXPECT_EQ((Currency(2) / Currency(3)).Raw(), 6667);
  EXPECT_EQ(TestSupport::MessageOf<EZeroDivide>([&] { Currency(1) / Currency(); }), u"Floating point division by zero");
  const Currency max = Currency::FromRaw(std::numeric_limits<int64_t>::max());
  EXPECT_THROW(max + Currency::FromRaw(1), EInvalidOp);
  // The negative range reaches one step further than the positive one, so the smallest value has
  // no counterpart.
  EXPECT_THROW(-Currency::FromRaw(std::numeric_limits<int64_t>::min()), EInvalidOp);
  EXPECT_EQ(Currency::FromRaw(25000).Round(), 2);
  EXPECT_EQ(Currency::FromRaw(35000).Round(), 4);
  EXPECT_EQ(Currency::FromRaw(-15000).Trunc(), -1);
}

TEST(NumbersTest, ExtendedKeepsTenBytesAndNarrowsWithChecks) {
  const Extended v = 1.0L / 3.0L;
  // Ten bytes for the number with one guard byte on each side; the fill pattern shows a write
  // outside buf[1] to buf[10].
  unsigned char buf[12];
  std::memset(buf, 0xEE, sizeof buf);
  ExtendedToBytes(v, buf + 1);
  EXPECT_EQ(buf[0], 0xEE);
  EXPECT_EQ(buf[11], 0xEE);  // exactly 10 bytes written
  EXPECT_EQ(ExtendedFromBytes(buf + 1), v);

  EXPECT_EQ(TestSupport::MessageOf<EOverflow>([&] { ExtendedToDouble(1e400L); }), u"Floating point overflow");
  // A Single ends near 3.4e38, so this value, harmless as a Double, overflows.
  EXPECT_THROW(ExtendedToSingle(1e39L), EOverflow);
  EXPECT_EQ(ExtendedToDouble(1e-400L), 0.0);  // underflow is silent
  // An infinity that is already there passes through; the overflow check concerns finite values
  // that become too large.
  EXPECT_TRUE(std::isinf(ExtendedToDouble(INFINITY)));

  EXPECT_EQ(RoundToInt64(2.5L), 2);
  EXPECT_EQ(RoundToInt64(3.5L), 4);
  EXPECT_EQ(RoundToInt64(-2.5L), -2);
  // The range is not symmetric: minus 2 to the 63rd fits into int64_t, plus 2 to the 63rd does
  // not.
  EXPECT_EQ(RoundToInt64(-9223372036854775808.0L), std::numeric_limits<int64_t>::min());
  EXPECT_THROW(RoundToInt64(9223372036854775808.0L), EInvalidOp);
  EXPECT_THROW(RoundToInt64(NAN), EInvalidOp);
  EXPECT_EQ(TruncToInt64(-2.9L), -2);
}
