// The converters from the decimal sources, the Currency form (BCD) and the
// TBcd (FMTBCD): whole parts with fraction and range statuses, floating
// targets (a TBcd beyond the Single range is out of range), scale and
// precision fits between the decimal kinds, Booleans, exact decimal text,
// storage bytes, Variants, and the refusal of a malformed TBcd.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "ConverterTestSupport.h"
#include "Ferrin.Common.VexMemData.h"

using namespace ConverterTest;
using enum Ferrin::TConvertStatus;

namespace {

// Read as raw Currency, which counts ten-thousandths, this is -922337203685477.5808, and I64Max is
// 922337203685477.5807.
constexpr int64_t I64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t I64Max = std::numeric_limits<int64_t>::max();
// What a TBcd too large for a Single becomes when errors are ignored. It lies just below the
// largest finite float, so the two are not interchangeable.
const float SingleBound = static_cast<float>(3.4E38L);

}  // namespace

// With errors ignored a converter still reports the failure but writes the nearest value the
// target can hold: -200 becomes -128 in an Int8, and -1 becomes 0 in an unsigned target.
TEST(DataTypeMapBcdTest, IntegerAndBoolTargetsTakeTheWholePart) {
  // Expected in the rows that fail with the ignore flag off, where the target must stay unwritten.
  const TValue kept;
  // For a Currency source a lost fraction outranks a range failure: -200.5 into an Int8 reports
  // csFractionTruncated although the clamped -128 is written. The range is judged on the whole
  // part, so -0.5 into a UInt64 loses only its fraction and gives 0, while -1 is out of range.
  // True is stored as -1, and a Bool has no range to exceed, so 1E30 succeeds.
  const TFixedCase cases[] = {
      {u"BCDToInt16", Cur(u"123.45"), false, csFractionTruncated, kept},
      {u"BCDToInt16", Cur(u"123.45"), true, csFractionTruncated, V<int16_t>(123)},
      {u"BCDToInt8", Cur(u"-200"), false, csValueOutOfRange, kept},
      {u"BCDToInt8", Cur(u"-200"), true, csValueOutOfRange, V<int8_t>(-128)},
      {u"BCDToInt8", Cur(u"-200.5"), true, csFractionTruncated, V<int8_t>(-128)},
      {u"BCDToInt8", Cur(u"300.5"), true, csFractionTruncated, V<int8_t>(127)},
      {u"BCDToUInt32", Cur(u"-1"), false, csValueOutOfRange, kept},
      {u"BCDToUInt32", Cur(u"-1"), true, csValueOutOfRange, V<uint32_t>(0)},
      {u"BCDToUInt64", Cur(u"-1"), true, csValueOutOfRange, V<uint64_t>(0)},
      {u"BCDToUInt64", V<int64_t>(I64Max), true, csFractionTruncated, V<uint64_t>(922337203685477)},
      // Every whole part of the Currency form fits Int64.
      {u"BCDToInt64", V<int64_t>(I64Min), true, csFractionTruncated, V<int64_t>(-922337203685477)},
      {u"BCDToInt64", Cur(u"-5"), false, csSuccess, V<int64_t>(-5)},

      // A TBcd's whole part may have up to 64 digits.
      {u"FMTBCDToInt32", Bcd(u"99999999999999999999"), false, csValueOutOfRange, kept},
      {u"FMTBCDToInt32", Bcd(u"99999999999999999999"), true, csValueOutOfRange, V<int32_t>(2147483647)},
      {u"FMTBCDToInt32", Bcd(u"-1E25"), true, csValueOutOfRange, V<int32_t>(-2147483647 - 1)},
      {u"FMTBCDToUInt8", Bcd(u"255.9"), false, csFractionTruncated, kept},
      {u"FMTBCDToUInt8", Bcd(u"255.9"), true, csFractionTruncated, V<uint8_t>(255)},
      {u"FMTBCDToInt64", Bcd(u"-9223372036854775808"), false, csSuccess, V<int64_t>(I64Min)},
      {u"FMTBCDToInt64", Bcd(u"9223372036854775808"), true, csValueOutOfRange, V<int64_t>(I64Max)},
      {u"FMTBCDToInt64", Bcd(u"-9223372036854775809"), true, csValueOutOfRange, V<int64_t>(I64Min)},
      {u"FMTBCDToUInt64", Bcd(u"18446744073709551615"), false, csSuccess, V<uint64_t>(UINT64_MAX)},
      {u"FMTBCDToUInt64", Bcd(u"18446744073709551616"), true, csValueOutOfRange, V<uint64_t>(UINT64_MAX)},
      {u"FMTBCDToUInt64", Bcd(u"-0.5"), true, csFractionTruncated, V<uint64_t>(0)},
      {u"FMTBCDToUInt64", Bcd(u"-1"), true, csValueOutOfRange, V<uint64_t>(0)},
      {u"FMTBCDToInt16", Bcd(u"0.000"), false, csSuccess, V<int16_t>(0)},

      // Bool: the truth of the whole part, written only without a lost
      // fraction or when ignoring errors.
      {u"BCDToBool", Cur(u"0.5"), false, csFractionTruncated, kept},
      {u"BCDToBool", Cur(u"0.5"), true, csFractionTruncated, V<int16_t>(0)},
      {u"BCDToBool", Cur(u"-2"), false, csSuccess, V<int16_t>(-1)},
      {u"FMTBCDToBool", Bcd(u"0.25"), false, csFractionTruncated, kept},
      {u"FMTBCDToBool", Bcd(u"0.25"), true, csFractionTruncated, V<int16_t>(0)},
      {u"FMTBCDToBool", Bcd(u"1E30"), false, csSuccess, V<int16_t>(-1)},
      {u"FMTBCDToBool", Bcd(u"0"), false, csSuccess, V<int16_t>(0)},
  };
  for (const TFixedCase& c : cases) ExpectFixed(c);
}

// Digits beyond a requested scale report csInvalidValueScale, while digits beyond the four
// decimals of the Currency form itself report csFractionTruncated. In both cases they are dropped,
// not rounded: -1.2345 at scale 2 gives -1.23, and 1.234567 into a BCD gives 1.2345.
TEST(DataTypeMapBcdTest, FloatingAndDecimalTargetsFitTheirRangeAndScale) {
  const TValue kept;
  // Where two numbers end a row they are precision and scale, and a precision of -1 sets no limit.
  // With 4 and 0, -123456 does not fit and becomes -9999, the largest magnitude four digits can
  // express. Trailing zeros are no loss, so 1.500000 fits four decimals. 1E20 clamps to I64Max,
  // the raw form of the largest Currency value.
  const TFixedCase cases[] = {
      {u"BCDToFloat", Cur(u"2.5"), false, csSuccess, V(2.5)},
      {u"BCDToSingle", Cur(u"0.0001"), false, csSuccess, V(static_cast<float>(1.0L / 10000))},
      {u"BCDToExtended", Cur(u"0.0001"), false, csSuccess, Ext(1.0L / 10000)},
      {u"FMTBCDToFloat", Bcd(u"0.1"), false, csSuccess, V(0.1)},
      // An Extended target holds the double the TBcd converts to.
      {u"FMTBCDToExtended", Bcd(u"0.1"), false, csSuccess, Ext(0.1)},
      {u"FMTBCDToSingle", Bcd(u"1.5"), false, csSuccess, V(1.5f)},
      // Beyond the Single window: out of range, never an infinity.
      {u"FMTBCDToSingle", Bcd(u"1E39"), false, csValueOutOfRange, kept},
      {u"FMTBCDToSingle", Bcd(u"1E39"), true, csValueOutOfRange, V(SingleBound)},
      {u"FMTBCDToSingle", Bcd(u"-1E60"), true, csValueOutOfRange, V(-SingleBound)},

      {u"BCDToBCD", Cur(u"1.2345"), false, csInvalidValueScale, kept, -1, 2},
      {u"BCDToBCD", Cur(u"1.2345"), true, csInvalidValueScale, Cur(u"1.23"), -1, 2},
      {u"BCDToBCD", Cur(u"-1.2345"), true, csInvalidValueScale, Cur(u"-1.23"), -1, 2},
      {u"BCDToBCD", Cur(u"-1.2345"), false, csSuccess, Cur(u"-1.2345"), 10, 4},
      {u"FMTBCDToBCD", Bcd(u"1.234567"), false, csFractionTruncated, kept},
      {u"FMTBCDToBCD", Bcd(u"1.234567"), true, csFractionTruncated, Cur(u"1.2345")},
      {u"FMTBCDToBCD", Bcd(u"1.500000"), false, csSuccess, Cur(u"1.5")},
      {u"FMTBCDToBCD", Bcd(u"1E20"), true, csValueOutOfRange, V<int64_t>(I64Max)},
      {u"FMTBCDToFMTBCD", Bcd(u"123.456"), false, csInvalidValueScale, kept, 5, 2},
      {u"FMTBCDToFMTBCD", Bcd(u"123.456"), true, csInvalidValueScale, Bcd(u"123.45"), 5, 2},
      {u"FMTBCDToFMTBCD", Bcd(u"-123456"), true, csValueOutOfRange, Bcd(u"-9999"), 4, 0},
      {u"FMTBCDToFMTBCD", Bcd(u"-0.000123"), false, csSuccess, Bcd(u"-0.000123")},
      // The Currency value as a TBcd with four fraction digits.
      {u"BCDToFMTBCD", Cur(u"0.0005"), false, csSuccess, Bcd(u"0.0005")},
      {u"BCDToFMTBCD", Cur(u"1.2345"), false, csSuccess, Bcd(u"1.2345")},
      {u"BCDToFMTBCD", Cur(u"0"), false, csSuccess, Bcd(u"0")},
      {u"BCDToFMTBCD", V<int64_t>(I64Min), false, csSuccess, Bcd(u"-922337203685477.5808")},
      {u"BCDToFMTBCD", Cur(u"1.2345"), true, csInvalidValueScale, Bcd(u"1.23"), 10, 2},
  };
  for (const TFixedCase& c : cases) ExpectFixed(c);
}

// The status depends on where the cut falls. In three characters 12.5 keeps its whole digits and
// loses only the fraction, but in one character it would turn into a different number, so that is
// csValueOverflow.
TEST(DataTypeMapBcdTest, TextIsExactAndACutTellsWholeFromFractionDigits) {
  // The number after the source is DestLen, and nullptr marks the rows where the text is refused.
  // Sign and point count as characters: the smallest Currency value needs 21, for one sign, 15
  // whole digits, one point and four decimals. A memo takes a DestLen of 0 or -1 as no limit. TBcd
  // text is normalised, so -0012.3400 becomes -12.34 and .5 becomes 0.5.
  const TTextCase cases[] = {
      {u"BCDToAStr", Cur(u"12.5"), 10, false, csSuccess, "12.5"},
      {u"BCDToAStr", Cur(u"12.5"), 3, false, csFractionTruncated, nullptr},
      {u"BCDToAStr", Cur(u"12.5"), 3, true, csFractionTruncated, "12."},
      {u"BCDToAStr", Cur(u"12.5"), 1, false, csValueOverflow, nullptr},
      {u"BCDToAStr", Cur(u"100"), 2, false, csValueOverflow, nullptr},
      {u"BCDToWStr", Cur(u"-0.25"), 5, false, csSuccess, "-0.25"},
      {u"BCDToExtAStr", Cur(u"0.0001"), 6, false, csSuccess, "0.0001"},
      // The smallest Currency value keeps a single minus sign.
      {u"BCDToExtWStr", V<int64_t>(I64Min), 21, false, csSuccess, "-922337203685477.5808"},
      {u"BCDToMemo", Cur(u"12.5"), 0, false, csSuccess, "12.5"},
      {u"BCDToWideMemo", Cur(u"12.5"), 3, true, csFractionTruncated, "12."},
      {u"FMTBCDToAStr", Bcd(u"-0012.3400"), 10, false, csSuccess, "-12.34"},
      {u"FMTBCDToWStr", Bcd(u".5"), 3, false, csSuccess, "0.5"},
      {u"FMTBCDToExtAStr", Bcd(u"123456789012345678901234567890.5"), 29, false, csValueOverflow, nullptr},
      {u"FMTBCDToExtAStr", Bcd(u"123456789012345678901234567890.5"), 31, true, csFractionTruncated,
       "123456789012345678901234567890."},
      {u"FMTBCDToMemo", Bcd(u"-7"), -1, false, csSuccess, "-7"},
      // Fits DestLen, not the room after DestOffset.
      {u"FMTBCDToAStr", Bcd(u"1.5"), 3, false, csStringTruncated, nullptr, 1},
  };
  for (const TTextCase& c : cases) ExpectText(c);
}

TEST(DataTypeMapBcdTest, BinaryTargetsReceiveTheStorageAndVariantsADouble) {
  // Currency is stored as a 64-bit count, low byte first: 2.5 is 25000, or 0x61A8, and -0.0001 is
  // -1, with all bits set. A TBcd takes 34 bytes: the precision, a byte with the sign in its top
  // bit and the number of decimals in its low bits, then 32 bytes of two digits each. So 1.5
  // starts with 02 01 15, which is also what a three-byte target keeps when errors are ignored.
  const TBinaryCase cases[] = {
      {u"BCDToBytes", Cur(u"2.5"), 8, false, csSuccess, "A8 61 00 00 00 00 00 00"},
      {u"BCDToVarBytes", Cur(u"2.5"), 7, false, csBinaryTruncated, nullptr},
      {u"BCDToExtBytes", Cur(u"-0.0001"), 8, false, csSuccess, "FF FF FF FF FF FF FF FF"},
      {u"FMTBCDToBytes", Bcd(u"1.5"), 3, true, csBinaryTruncated, "02 01 15"},
      {u"FMTBCDToBlob", Bcd(u"-1"), 0, false, csSuccess,
       "01 80 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
  };
  for (const TBinaryCase& c : cases) ExpectBinary(c);

  ExpectVariant(u"BCDToVariant", Cur(u"2.5"), Sys::Variant(2.5));
  // Unlike 2.5, 0.1 has no exact binary form, so this also checks that the conversion lands on the
  // same double as the literal.
  ExpectVariant(u"BCDToVariant", Cur(u"0.1"), Sys::Variant(0.1));
  ExpectVariant(u"FMTBCDToVariant", Bcd(u"-0.1"), Sys::Variant(-0.1));
}

// Bad digits are reported by an exception and not by a status, so a caller that looks only at the
// returned status must still be ready for EBcdOverflowException.
TEST(DataTypeMapBcdTest, AMalformedTBcdIsRefusedByEveryConverterThatReadsTheNumber) {
  Sys::TBcd bad = Sys::StrToBcd(u"1.5");
  // The 32 digit bytes hold at most 64 digits, so 65 is the first impossible precision. The rest
  // of the number stays well formed, which leaves the precision as the only cause for refusal.
  bad.Precision = 65;
  const TValue source = V(bad);
  Ferrin::TStringHeap heap;
  for (const char16_t* name : {u"FMTBCDToInt32", u"FMTBCDToUInt64", u"FMTBCDToBool", u"FMTBCDToSingle",
                               u"FMTBCDToBCD", u"FMTBCDToFMTBCD", u"FMTBCDToAStr", u"FMTBCDToVariant"}) {
    // Each converter gets its own target, of the kind derived from its name. The name also goes
    // into the failure message, since the whole list shares one expectation.
    TTarget target(TargetOf(name), heap, 10);
    EXPECT_THROW(Call(name, source, target, true, 10), Sys::EBcdOverflowException) << Sys::String(name);
  }
  // The binary targets copy the storage as it is.
  TTarget bytes(Ferrin::TDataKind::Bytes, heap, 34);
  EXPECT_EQ(Call(u"FMTBCDToBytes", source, bytes, false, 34).Status, csSuccess);
  // The precision is the first byte of the storage, so 65 here shows that the bad value was copied
  // without being corrected.
  EXPECT_EQ(bytes.Binary(34)[0], 65);
}
