// The converters from integer sources: ranges and saturation between the
// integer kinds, rounding into the floating kinds, the Currency and TBcd
// forms with their precision fits, Booleans, decimal text, storage bytes and
// Variants.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "ConverterTestSupport.h"

using namespace ConverterTest;
using enum Ferrin::TConvertStatus;

namespace {

constexpr int64_t I64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t I64Max = std::numeric_limits<int64_t>::max();
constexpr uint64_t U64Max = std::numeric_limits<uint64_t>::max();
constexpr uint64_t Two63 = uint64_t{1} << 63;
// The largest whole Currency amount, and the Currency form of it.
constexpr int64_t MaxWhole = 922337203685477;
constexpr int64_t MaxWholeRaw = MaxWhole * 10000;

}  // namespace

TEST(DataTypeMapIntegerTest, FixedTargetsTakeInRangeValuesAndSaturateOnlyWhenIgnoring) {
  const TValue kept;
  const TFixedCase cases[] = {
      // Narrowing: out of range is refused, or saturated to the bound on the
      // value's side.
      {u"Int16ToInt8", V<int16_t>(-129), false, csValueOutOfRange, kept},
      {u"Int16ToInt8", V<int16_t>(-129), true, csValueOutOfRange, V<int8_t>(-128)},
      {u"Int16ToInt8", V<int16_t>(127), false, csSuccess, V<int8_t>(127)},
      {u"Int16ToUInt8", V<int16_t>(256), true, csValueOutOfRange, V<uint8_t>(255)},
      {u"Int8ToUInt64", V<int8_t>(-1), false, csValueOutOfRange, kept},
      {u"Int8ToUInt64", V<int8_t>(-1), true, csValueOutOfRange, V<uint64_t>(0)},
      {u"UInt8ToInt8", V<uint8_t>(200), true, csValueOutOfRange, V<int8_t>(127)},
      {u"UInt16ToInt16", V<uint16_t>(32768), true, csValueOutOfRange, V<int16_t>(32767)},
      {u"Int32ToUInt16", V<int32_t>(70000), true, csValueOutOfRange, V<uint16_t>(65535)},
      {u"UInt32ToInt32", V<uint32_t>(4294967295u), true, csValueOutOfRange, V<int32_t>(2147483647)},
      {u"Int64ToUInt32", V<int64_t>(-1), true, csValueOutOfRange, V<uint32_t>(0)},
      {u"Int64ToUInt32", V<int64_t>(int64_t{1} << 32), true, csValueOutOfRange, V<uint32_t>(4294967295u)},
      {u"Int64ToInt32", V<int64_t>(I64Min), true, csValueOutOfRange, V<int32_t>(-2147483647 - 1)},
      // An unsigned 64-bit source of 2^63 or more is large, never negative.
      {u"UInt64ToInt64", V<uint64_t>(Two63), false, csValueOutOfRange, kept},
      {u"UInt64ToInt64", V<uint64_t>(Two63), true, csValueOutOfRange, V<int64_t>(I64Max)},
      {u"UInt64ToInt8", V<uint64_t>(U64Max), true, csValueOutOfRange, V<int8_t>(127)},
      {u"Int64ToUInt64", V<int64_t>(I64Max), false, csSuccess, V<uint64_t>(uint64_t(I64Max))},
      // Widening: sign extension for signed sources, zero extension for
      // unsigned ones.
      {u"Int8ToInt64", V<int8_t>(-5), false, csSuccess, V<int64_t>(-5)},
      {u"UInt32ToInt64", V<uint32_t>(4294967295u), false, csSuccess, V<int64_t>(4294967295)},
      {u"UInt16ToInt32", V<uint16_t>(65535), false, csSuccess, V<int32_t>(65535)},

      // Floating targets round to nearest, ties to even; Extended is exact.
      {u"UInt64ToFloat", V<uint64_t>(U64Max), false, csSuccess, V<double>(18446744073709551616.0)},
      {u"Int64ToFloat", V<int64_t>((int64_t{1} << 53) + 1), false, csSuccess, V<double>(9007199254740992.0)},
      {u"Int32ToSingle", V<int32_t>(16777217), false, csSuccess, V<float>(16777216.0f)},
      {u"Int64ToExtended", V<int64_t>(I64Max), false, csSuccess, Ext(9223372036854775807.0L)},
      {u"UInt64ToExtended", V<uint64_t>(U64Max), false, csSuccess, Ext(18446744073709551615.0L)},
      {u"Int8ToSingle", V<int8_t>(-128), false, csSuccess, V<float>(-128.0f)},

      // The Currency form: value times 10,000 within +-922337203685477.
      {u"Int64ToBCD", V<int64_t>(MaxWhole), false, csSuccess, V<int64_t>(MaxWholeRaw)},
      {u"Int64ToBCD", V<int64_t>(MaxWhole + 1), false, csValueOutOfRange, kept},
      {u"Int64ToBCD", V<int64_t>(MaxWhole + 1), true, csValueOutOfRange, V<int64_t>(MaxWholeRaw)},
      {u"Int64ToBCD", V<int64_t>(-MaxWhole - 1), true, csValueOutOfRange, V<int64_t>(-MaxWholeRaw)},
      {u"Int64ToBCD", V<int64_t>(I64Min), true, csValueOutOfRange, V<int64_t>(-MaxWholeRaw)},
      {u"UInt64ToBCD", V<uint64_t>(U64Max), false, csValueOutOfRange, kept},
      {u"UInt64ToBCD", V<uint64_t>(U64Max), true, csValueOutOfRange, V<int64_t>(MaxWholeRaw)},
      // A whole number never fails the scale fit.
      {u"Int32ToBCD", V<int32_t>(-5), false, csSuccess, V<int64_t>(-50000), 10, 2},
      {u"UInt8ToBCD", V<uint8_t>(255), false, csSuccess, V<int64_t>(2550000), 3, 0},

      // TBcd: the digits, fitted to DestLen and DestScale when given.
      {u"Int32ToFMTBCD", V<int32_t>(123456), false, csSuccess, Bcd(u"123456")},
      {u"Int32ToFMTBCD", V<int32_t>(123456), false, csValueOutOfRange, kept, 4, 0},
      {u"Int32ToFMTBCD", V<int32_t>(123456), true, csValueOutOfRange, Bcd(u"9999"), 4, 0},
      {u"Int32ToFMTBCD", V<int32_t>(-123456), true, csValueOutOfRange, Bcd(u"-99.9"), 3, 1},
      // Trailing zeros of a whole number do not count against the precision.
      {u"Int16ToFMTBCD", V<int16_t>(1000), false, csSuccess, Bcd(u"1000"), 1, 0},
      {u"UInt64ToFMTBCD", V<uint64_t>(U64Max), false, csSuccess, Bcd(u"18446744073709551615")},
      {u"Int64ToFMTBCD", V<int64_t>(I64Min), false, csSuccess, Bcd(u"-9223372036854775808")},
      {u"Int8ToFMTBCD", V<int8_t>(0), false, csSuccess, Bcd(u"0")},

      // Bool: any non-zero value is True (-1).
      {u"Int64ToBool", V<int64_t>(I64Min), false, csSuccess, V<int16_t>(-1)},
      {u"UInt64ToBool", V<uint64_t>(Two63), false, csSuccess, V<int16_t>(-1)},
      {u"Int8ToBool", V<int8_t>(0), false, csSuccess, V<int16_t>(0)},
  };
  for (const TFixedCase& c : cases) ExpectFixed(c);
}

TEST(DataTypeMapIntegerTest, TextIsPlainDigitsAndACutTextOverflows) {
  const TTextCase cases[] = {
      {u"Int32ToAStr", V<int32_t>(-2147483647 - 1), 11, false, csSuccess, "-2147483648"},
      {u"Int32ToAStr", V<int32_t>(-2147483647 - 1), 10, false, csValueOverflow, nullptr},
      {u"Int32ToAStr", V<int32_t>(-2147483647 - 1), 10, true, csValueOverflow, "-214748364"},
      {u"Int16ToAStr", V<int16_t>(-12345), 3, true, csValueOverflow, "-12"},
      {u"UInt64ToWStr", V<uint64_t>(U64Max), 20, false, csSuccess, "18446744073709551615"},
      {u"UInt32ToExtAStr", V<uint32_t>(4294967295u), 10, false, csSuccess, "4294967295"},
      {u"Int64ToExtWStr", V<int64_t>(I64Min), 19, true, csValueOverflow, "-922337203685477580"},
      {u"UInt8ToAStr", V<uint8_t>(0), 1, false, csSuccess, "0"},
      // Room lost to DestOffset is still an overflow for the string targets.
      {u"Int8ToAStr", V<int8_t>(-7), 3, false, csValueOverflow, nullptr, 2},
      // Memos report a cut as csStringTruncated; DestLen 0 sets no limit.
      {u"Int32ToMemo", V<int32_t>(123), 0, false, csSuccess, "123"},
      {u"Int32ToMemo", V<int32_t>(123), 2, false, csStringTruncated, nullptr},
      {u"Int32ToMemo", V<int32_t>(123), 2, true, csStringTruncated, "12"},
      {u"Int64ToWideMemo", V<int64_t>(-42), -1, false, csSuccess, "-42"},
  };
  for (const TTextCase& c : cases) ExpectText(c);
}

TEST(DataTypeMapIntegerTest, BinaryTargetsReceiveTheLittleEndianStorage) {
  const TBinaryCase cases[] = {
      {u"Int32ToBytes", V<int32_t>(0x01020304), 4, false, csSuccess, "04 03 02 01"},
      {u"Int32ToBytes", V<int32_t>(0x01020304), 3, false, csBinaryTruncated, nullptr},
      {u"Int32ToBytes", V<int32_t>(0x01020304), 3, true, csBinaryTruncated, "04 03 02"},
      {u"Int16ToVarBytes", V<int16_t>(-2), 8, false, csSuccess, "FE FF"},
      {u"UInt64ToExtBytes", V<uint64_t>(U64Max), 8, false, csSuccess, "FF FF FF FF FF FF FF FF"},
      {u"Int8ToExtVarBytes", V<int8_t>(-128), 1, false, csSuccess, "80"},
      {u"UInt16ToExtVarBytes", V<uint16_t>(0x1234), 1, true, csBinaryTruncated, "34"},
      // A Blob is cleared and rewritten; DestLen 0 sets no limit.
      {u"Int64ToBlob", V<int64_t>(1), 0, false, csSuccess, "01 00 00 00 00 00 00 00"},
      {u"Int32ToBlob", V<int32_t>(0x01020304), 2, false, csBinaryTruncated, nullptr},
  };
  for (const TBinaryCase& c : cases) ExpectBinary(c);
}

TEST(DataTypeMapIntegerTest, VariantsTakeTheTypeOfTheSourceKind) {
  ExpectVariant(u"Int8ToVariant", V<int8_t>(-1), Sys::Variant(int8_t{-1}));
  ExpectVariant(u"UInt8ToVariant", V<uint8_t>(255), Sys::Variant(uint8_t{255}));
  ExpectVariant(u"Int16ToVariant", V<int16_t>(-300), Sys::Variant(int16_t{-300}));
  ExpectVariant(u"UInt16ToVariant", V<uint16_t>(65535), Sys::Variant(uint16_t{65535}));
  ExpectVariant(u"Int32ToVariant", V<int32_t>(-5), Sys::Variant(int32_t{-5}));
  ExpectVariant(u"UInt32ToVariant", V<uint32_t>(4294967295u), Sys::Variant(uint32_t{4294967295u}));
  ExpectVariant(u"Int64ToVariant", V<int64_t>(I64Min), Sys::Variant(I64Min));
  ExpectVariant(u"UInt64ToVariant", V<uint64_t>(U64Max), Sys::Variant(U64Max));
}
