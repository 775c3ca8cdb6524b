// The converters from floating-point and monetary sources: the 64-bit
// window, truncation and fraction status toward integers, the Single and
// Float ranges (never an infinity from a finite value), the Currency form
// with its eight-digit rounding, TBcd through 15-digit text, Booleans, text
// with the whole-or-fraction cut status, storage bytes and Variants.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "ConverterTestSupport.h"
#include "Sys.Format.h"

using namespace ConverterTest;
using enum Ferrin::TConvertStatus;

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t MaxWholeRaw = int64_t{922337203685477} * 10000;
// The Single nearest to 3.4E38, the bound of Single targets.
const float SingleBound = static_cast<float>(3.4E38L);

}  // namespace

TEST(DataTypeMapFloatTest, IntegerTargetsTruncateInsideTheWindowAndSaturate) {
  const TValue kept;
  const TFixedCase cases[] = {
      {u"FloatToInt32", V(1.5), false, csFractionTruncated, kept},
      {u"FloatToInt32", V(1.5), true, csFractionTruncated, V<int32_t>(1)},
      {u"FloatToInt32", V(-1.5), true, csFractionTruncated, V<int32_t>(-1)},
      {u"FloatToInt32", V(-0.0), false, csSuccess, V<int32_t>(0)},
      {u"FloatToInt32", V(3E9), false, csValueOutOfRange, kept},
      {u"FloatToInt32", V(3E9), true, csValueOutOfRange, V<int32_t>(2147483647)},
      // The window decides first: 1E30 becomes the candidate 0; a fraction
      // status wins over the target's range.
      {u"FloatToInt8", V(300.5), true, csFractionTruncated, V<int8_t>(127)},
      {u"FloatToInt8", V(1E30), true, csValueOutOfRange, V<int8_t>(0)},
      {u"FloatToInt8", V(-300.0), true, csValueOutOfRange, V<int8_t>(-128)},
      {u"SingleToUInt16", V(-5.0f), false, csValueOutOfRange, kept},
      {u"SingleToUInt16", V(-5.0f), true, csValueOutOfRange, V<uint16_t>(0)},
      {u"SingleToUInt16", V(40000.0f), false, csSuccess, V<uint16_t>(40000)},
      // The 64-bit window: both ends exact, nothing beyond.
      {u"ExtendedToInt64", Ext(9223372036854775807.0L), false, csSuccess, V<int64_t>(INT64_MAX)},
      {u"ExtendedToInt64", Ext(-9223372036854775808.0L), false, csSuccess, V<int64_t>(INT64_MIN)},
      {u"FloatToInt64", V(9223372036854775808.0), true, csValueOutOfRange, V<int64_t>(0)},
      {u"FloatToInt64", V(NaN), false, csValueOutOfRange, kept},
      {u"SingleToInt32", V(std::numeric_limits<float>::infinity()), true, csValueOutOfRange, V<int32_t>(0)},
      // UInt64 has its own window 0 .. 2^64 - 1.
      {u"FloatToUInt64", V(1.5E19), false, csSuccess, V<uint64_t>(15000000000000000000u)},
      {u"ExtendedToUInt64", Ext(18446744073709551615.0L), false, csSuccess, V<uint64_t>(UINT64_MAX)},
      {u"FloatToUInt64", V(18446744073709551616.0), true, csValueOutOfRange, V<uint64_t>(0)},
      {u"FloatToUInt64", V(-1.0), false, csValueOutOfRange, kept},
      {u"FloatToUInt64", V(-1.0), true, csValueOutOfRange, V<uint64_t>(0)},
      {u"SingleToUInt32", V(2.75f), true, csFractionTruncated, V<uint32_t>(2)},
  };
  for (const TFixedCase& c : cases) ExpectFixed(c);
}

TEST(DataTypeMapFloatTest, NarrowingNeverTurnsAFiniteValueIntoAnInfinity) {
  const TValue kept;
  const TFixedCase cases[] = {
      // Single targets: the window is 3.4E38, a little below the largest
      // Single; beyond it (infinities and NaN too) the bound on x's side.
      {u"FloatToSingle", V(3.4E38), false, csSuccess, V(static_cast<float>(3.4E38))},
      {u"FloatToSingle", V(3.40282E38), false, csValueOutOfRange, kept},
      {u"FloatToSingle", V(3.40282E38), true, csValueOutOfRange, V(SingleBound)},
      {u"FloatToSingle", V(-Inf), true, csValueOutOfRange, V(-SingleBound)},
      {u"ExtendedToSingle", Ext(NAN), true, csValueOutOfRange, V(SingleBound)},
      {u"ExtendedToSingle", Ext(1E-50L), false, csSuccess, V(0.0f)},
      {u"FloatToSingle", V(0.1), false, csSuccess, V(0.1f)},
      // Float from Extended: beyond the largest double is out of range,
      // saturated with its sign; infinities and NaN are values of their own.
      {u"ExtendedToFloat", Ext(1E400L), false, csValueOutOfRange, kept},
      {u"ExtendedToFloat", Ext(1E400L), true, csValueOutOfRange, V(DBL_MAX)},
      {u"ExtendedToFloat", Ext(-1E400L), true, csValueOutOfRange, V(-DBL_MAX)},
      {u"ExtendedToFloat", Ext(DBL_MAX), false, csSuccess, V(DBL_MAX)},
      {u"ExtendedToFloat", Ext(HUGE_VALL), false, csSuccess, V(Inf)},
      {u"ExtendedToFloat", Ext(0.1L), false, csSuccess, V(0.1)},
      // Widening is exact.
      {u"SingleToExtended", V(0.1f), false, csSuccess, Ext(static_cast<long double>(0.1f))},
      {u"FloatToExtended", V(-DBL_MAX), false, csSuccess, Ext(-DBL_MAX)},
      {u"SingleToFloat", V(-std::numeric_limits<float>::infinity()), false, csSuccess, V(-Inf)},
  };
  for (const TFixedCase& c : cases) ExpectFixed(c);
}

TEST(DataTypeMapFloatTest, DecimalTargetsKeepFourOrTheFittedFractionDigits) {
  const TValue kept;
  const TFixedCase cases[] = {
      {u"FloatToBCD", V(1.23456), false, csFractionTruncated, kept},
      {u"FloatToBCD", V(1.23456), true, csFractionTruncated, V<int64_t>(12345)},
      {u"FloatToBCD", V(0.1), false, csSuccess, V<int64_t>(1000)},
      {u"FloatToBCD", V(-2.5), false, csSuccess, V<int64_t>(-25000)},
      // Noise beyond the eighth fraction digit is rounded away.
      {u"FloatToBCD", V(1.23450000001), false, csSuccess, V<int64_t>(12345)},
      {u"FloatToBCD", V(1E15), false, csValueOutOfRange, kept},
      {u"FloatToBCD", V(1E15), true, csValueOutOfRange, V<int64_t>(MaxWholeRaw)},
      {u"FloatToBCD", V(-Inf), true, csValueOutOfRange, V<int64_t>(-MaxWholeRaw)},
      {u"FloatToBCD", V(NaN), true, csValueOutOfRange, V<int64_t>(MaxWholeRaw)},
      {u"FloatToBCD", V(1.25), false, csInvalidValueScale, kept, 10, 1},
      {u"FloatToBCD", V(1.25), true, csInvalidValueScale, V<int64_t>(12000), 10, 1},
      {u"FloatToBCD", V(-1.25), true, csInvalidValueScale, V<int64_t>(-12000), 10, 1},
      {u"SingleToBCD", V(0.5f), false, csSuccess, V<int64_t>(5000)},
      {u"ExtendedToBCD", Ext(-922337203685477.0L), false, csSuccess, V<int64_t>(-MaxWholeRaw)},
      // A monetary double lets a little noise in the fifth digit pass.
      {u"CurrencyToBCD", V(1.23450000001), false, csSuccess, V<int64_t>(12345)},
      {u"CurrencyToBCD", V(1.234505), false, csSuccess, V<int64_t>(12345)},
      {u"CurrencyToBCD", V(1.23456), false, csFractionTruncated, kept},
      {u"CurrencyToBCD", V(-1.23456), true, csFractionTruncated, V<int64_t>(-12345)},

      // TBcd: the 15-digit text read back, then fitted.
      {u"FloatToFMTBCD", V(1.5), false, csSuccess, Bcd(u"1.5")},
      {u"SingleToFMTBCD", V(0.1f), false, csSuccess, Bcd(u"0.100000001490116")},
      {u"ExtendedToFMTBCD", Ext(-1E20L), false, csSuccess, Bcd(u"-100000000000000000000")},
      {u"FloatToFMTBCD", V(Inf), false, csValueOutOfRange, kept},
      {u"FloatToFMTBCD", V(NaN), true, csValueOutOfRange, Bcd(u"0")},
      {u"FloatToFMTBCD", V(123.456), false, csInvalidValueScale, kept, 5, 2},
      {u"FloatToFMTBCD", V(123.456), true, csInvalidValueScale, Bcd(u"123.45"), 5, 2},

      // Bool: only a non-zero number is True.
      {u"FloatToBool", V(0.0), false, csSuccess, V<int16_t>(0)},
      {u"FloatToBool", V(-0.0), false, csSuccess, V<int16_t>(0)},
      {u"FloatToBool", V(NaN), false, csSuccess, V<int16_t>(0)},
      {u"SingleToBool", V(0.5f), false, csSuccess, V<int16_t>(-1)},
      {u"ExtendedToBool", Ext(-HUGE_VALL), false, csSuccess, V<int16_t>(-1)},
  };
  for (const TFixedCase& c : cases) ExpectFixed(c);
}

TEST(DataTypeMapFloatTest, TextCutsTellLostWholeDigitsFromLostFractionDigits) {
  const TTextCase cases[] = {
      {u"FloatToAStr", V(123.456), 7, false, csSuccess, "123.456"},
      {u"FloatToAStr", V(123.456), 5, false, csFractionTruncated, nullptr},
      {u"FloatToAStr", V(123.456), 5, true, csFractionTruncated, "123.4"},
      {u"FloatToAStr", V(123.456), 2, false, csValueOverflow, nullptr},
      {u"FloatToAStr", V(123.456), 2, true, csValueOverflow, "12"},
      {u"FloatToAStr", V(-0.25), 1, false, csValueOverflow, nullptr},
      // Exponent notation without a separator: any cut loses magnitude.
      {u"FloatToAStr", V(1E20), 3, true, csValueOverflow, "1E2"},
      {u"SingleToWStr", V(0.1f), 17, false, csSuccess, "0.100000001490116"},
      {u"ExtendedToExtWStr", Ext(NAN), 3, false, csSuccess, "NAN"},
      {u"FloatToExtAStr", V(-Inf), 4, false, csSuccess, "-INF"},
      // The text fits DestLen, not the room after DestOffset.
      {u"FloatToAStr", V(1.5), 5, false, csStringTruncated, nullptr, 3},
      // Memos: DestLen 0 sets no limit; a positive one is checked like a
      // string's.
      {u"FloatToMemo", V(1.5), 0, false, csSuccess, "1.5"},
      {u"FloatToWideMemo", V(123.456), 5, true, csFractionTruncated, "123.4"},
      {u"FloatToMemo", V(123.456), 2, false, csValueOverflow, nullptr},
  };
  for (const TTextCase& c : cases) ExpectText(c);
}

TEST(DataTypeMapFloatTest, TextFollowsTheProcessDecimalSeparator) {
  const TValue twelveAndAHalf = Bcd(u"12.5");
  Sys::TFormatSettings fs = Sys::FormatSettings();
  fs.DecimalSeparator = u',';
  Sys::TFormatSettingsOverride comma(fs);
  ExpectText({u"FloatToAStr", V(12.5), 10, false, csSuccess, "12,5"});
  ExpectText({u"FloatToAStr", V(12.5), 3, true, csFractionTruncated, "12,"});
  ExpectFixed({u"FloatToFMTBCD", V(12.5), false, csSuccess, twelveAndAHalf});
}

TEST(DataTypeMapFloatTest, BinaryTargetsReceiveTheStorageAndVariantsADouble) {
  const TBinaryCase cases[] = {
      {u"FloatToBytes", V(1.0), 8, false, csSuccess, "00 00 00 00 00 00 F0 3F"},
      {u"SingleToVarBytes", V(1.0f), 8, false, csSuccess, "00 00 80 3F"},
      {u"ExtendedToExtBytes", Ext(1.0L), 10, false, csSuccess, "00 00 00 00 00 00 00 80 FF 3F"},
      {u"ExtendedToBlob", Ext(1.0L), 9, false, csBinaryTruncated, nullptr},
      {u"FloatToExtVarBytes", V(1.0), 2, true, csBinaryTruncated, "00 00"},
  };
  for (const TBinaryCase& c : cases) ExpectBinary(c);

  ExpectVariant(u"SingleToVariant", V(0.5f), Sys::Variant(0.5));
  ExpectVariant(u"ExtendedToVariant", Ext(0.1L), Sys::Variant(0.1));
  // A value beyond the double range is out of range, not an infinity.
  ExpectVariant(u"ExtendedToVariant", Ext(-1E400L), Sys::Variant(int32_t{7}), false, csValueOutOfRange);
  ExpectVariant(u"ExtendedToVariant", Ext(-1E400L), Sys::Variant(-DBL_MAX), true, csValueOutOfRange);
}
