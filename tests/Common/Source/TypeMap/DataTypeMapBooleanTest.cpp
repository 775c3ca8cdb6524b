// The converters from the Bool kind: every non-zero word is True and
// converts as the number 1, the word "True", the bytes 01 00 and a Boolean
// Variant; False as 0, "False", 00 00.
#include <gtest/gtest.h>

#include <cstdint>

#include "ConverterTestSupport.h"

using namespace ConverterTest;
using enum Ferrin::TConvertStatus;

// Each row gives the converter, the source word, whether errors are ignored, the expected status
// and the expected target value; in the decimal rows the last two numbers are the precision and
// scale to fit. The 256 row has a zero low byte, so the whole word must be tested.
TEST(DataTypeMapBooleanTest, EveryEncodingOfTrueConvertsAsOne) {
  // An empty value marks a target that must stay as it was, which goes with an error that is not
  // ignored. When errors are ignored, the same True into precision 0 stores 0.
  const TValue kept;
  const TFixedCase cases[] = {
      {u"BoolToInt32", WordBool(2), false, csSuccess, V<int32_t>(1)},
      {u"BoolToInt32", WordBool(-1), false, csSuccess, V<int32_t>(1)},
      {u"BoolToUInt64", WordBool(1), false, csSuccess, V<uint64_t>(1)},
      {u"BoolToInt8", WordBool(0), false, csSuccess, V<int8_t>(0)},
      {u"BoolToSingle", WordBool(256), false, csSuccess, V(1.0f)},
      {u"BoolToFloat", WordBool(0), false, csSuccess, V(0.0)},
      {u"BoolToExtended", WordBool(-1), false, csSuccess, Ext(1.0L)},
      // The Currency form: 1.0000; a whole number passes any scale fit.
      {u"BoolToBCD", WordBool(-1), false, csSuccess, V<int64_t>(10000), -1, 2},
      {u"BoolToBCD", WordBool(0), false, csSuccess, V<int64_t>(0), 1, 0},
      {u"BoolToFMTBCD", WordBool(7), false, csSuccess, Bcd(u"1")},
      {u"BoolToFMTBCD", WordBool(0), false, csSuccess, Bcd(u"0"), 0, 2},
      // A digit of 1 does not fit a precision of 0.
      {u"BoolToFMTBCD", WordBool(1), false, csValueOutOfRange, kept, 0, 2},
      {u"BoolToFMTBCD", WordBool(1), true, csValueOutOfRange, Bcd(u"0"), 0, 2},
  };
  for (const TFixedCase& c : cases) ExpectFixed(c);
}

// The number after the source is the target length in characters. False needs five, so a length of
// 4 writes nothing, or "Fals" when errors are ignored. For memos 0 sets no limit and a cut reports
// csStringTruncated.
TEST(DataTypeMapBooleanTest, TextIsTrueOrFalseAndACutWordOverflows) {
  const TTextCase cases[] = {
      {u"BoolToAStr", WordBool(2), 4, false, csSuccess, "True"},
      {u"BoolToAStr", WordBool(0), 5, false, csSuccess, "False"},
      {u"BoolToAStr", WordBool(0), 4, false, csValueOverflow, nullptr},
      {u"BoolToAStr", WordBool(0), 4, true, csValueOverflow, "Fals"},
      {u"BoolToWStr", WordBool(0), 3, true, csValueOverflow, "Fal"},
      {u"BoolToExtAStr", WordBool(-1), 4, false, csSuccess, "True"},
      {u"BoolToExtWStr", WordBool(1), 2, false, csValueOverflow, nullptr},
      {u"BoolToMemo", WordBool(1), 0, false, csSuccess, "True"},
      {u"BoolToWideMemo", WordBool(0), 2, false, csStringTruncated, nullptr},
      {u"BoolToWideMemo", WordBool(0), 2, true, csStringTruncated, "Fa"},
  };
  for (const TTextCase& c : cases) ExpectText(c);
}

// The bytes come from the converted number, not from the source word: -1 would be FF FF as a
// 16-bit word but gives 01 00, low byte first. A longer target still receives two bytes.
TEST(DataTypeMapBooleanTest, BytesHoldTheNumberAndVariantsABoolean) {
  const TBinaryCase cases[] = {
      {u"BoolToBytes", WordBool(-1), 2, false, csSuccess, "01 00"},
      {u"BoolToBytes", WordBool(-1), 1, false, csBinaryTruncated, nullptr},
      {u"BoolToBytes", WordBool(-1), 1, true, csBinaryTruncated, "01"},
      {u"BoolToVarBytes", WordBool(0), 2, false, csSuccess, "00 00"},
      {u"BoolToExtBytes", WordBool(2), 2, false, csSuccess, "01 00"},
      {u"BoolToExtVarBytes", WordBool(5), 4, false, csSuccess, "01 00"},
      {u"BoolToBlob", WordBool(-2), 0, false, csSuccess, "01 00"},
  };
  for (const TBinaryCase& c : cases) ExpectBinary(c);

  ExpectVariant(u"BoolToVariant", WordBool(5), Sys::Variant(true));
  ExpectVariant(u"BoolToVariant", WordBool(0), Sys::Variant(false));
}
