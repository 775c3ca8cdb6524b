// The converters' writing steps: text and bytes into the in-place forms,
// the string-heap forms and blobs, and text read back from blobs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Ferrin.Common.DataTypeMap.Family.h"
#include "Sys.CodePages.h"

using namespace Ferrin;
using Sys::String;
using enum TConvertStatus;

namespace {

// Exercises the lowest writing steps directly, without looking up a converter by name. The
// using-declarations republish the inherited static functions, so the tests can call them as
// members of TWriters. A call takes its lengths by reference or in a TConvertInfo, and the tests
// compare the returned status, the bytes in the destination and the lengths handed back.
// Destinations start from known bytes, so a refused or partial write shows up as bytes that kept
// their old value.
struct TWriters : TConverterFamilyBase {
  using TConverterFamilyBase::WriteStorageBytes;
  using TConverterFamilyBase::WriteText;
  using TDataConverters::InternalWriteAStr;
  using TDataConverters::InternalWriteBytes;
  using TDataConverters::InternalWriteVarBytes;
  using TDataConverters::InternalWriteWStr;
};

}  // namespace

// The capacity counts from the start of the buffer, so DestOffset uses part of it: offset 3 with
// DestLen 6 leaves three characters, and "abcde" is cut to "###abc". On success DestLen comes back
// as the end of the text, for example 3 + 2 = 5 for "###ab".
TEST(DataTypeMapWriteTest, TextInPlaceIsWrittenWhenItFitsAndCutOnlyWhenIgnoring) {
  struct Case {
    const char* source;
    // sourceLen counts from the start of the string, not from sourceOffset: 5 with offset 2 leaves
    // the three characters "cde", and 3 is handed back.
    int32_t sourceOffset, sourceLen, destOffset, destLen;
    bool ignore;
    TConvertStatus status;
    const char* written;  // the buffer after the call (it starts as "########")
    int32_t sourceLenOut, destLenOut;
  };
  const Case cases[] = {
      {"abcde", 0, 5, 0, 5, false, csSuccess, "abcde", 5, 5},
      {"abcde", 0, -1, 0, 5, false, csSuccess, "abcde", 5, 5},  // measured up to the zero
      {"abcde", 0, 5, 0, 4, false, csStringTruncated, "########", 5, 4},
      {"abcde", 0, 5, 0, 4, true, csStringTruncated, "abcd", 5, 4},
      {"abcde", 2, 5, 0, 5, false, csSuccess, "cde", 3, 3},
      {"abcde", 0, 5, 3, 6, true, csStringTruncated, "###abc", 5, 6},
      {"abcde", 0, 2, 3, 6, false, csSuccess, "###ab", 2, 5},
      // No room at all (the offset lies beyond the capacity): nothing written.
      {"abcde", 0, 5, 7, 6, true, csStringTruncated, "########", 5, 6},
      {"", 0, 0, 0, 4, false, csSuccess, "", 0, 0},
  };
  for (const Case& c : cases) {
    char buf[16];
    std::memset(buf, 0, sizeof buf);
    // Eight marks followed by zeros: an untouched buffer still reads as a string, and a written
    // text must bring its own zero, or "abcde" would read as "abcde###".
    std::memset(buf, '#', 8);
    // The call changes both lengths, so it gets copies and the table stays constant.
    int32_t sourceLen = c.sourceLen, destLen = c.destLen;
    EXPECT_EQ(TWriters::InternalWriteAStr(c.source, c.sourceOffset, sourceLen, buf, c.destOffset, destLen, c.ignore),
              c.status)
        << c.source << " room " << c.destLen;
    EXPECT_STREQ(buf, c.written) << c.source << " room " << c.destLen;
    EXPECT_EQ(sourceLen, c.sourceLenOut) << c.source << " room " << c.destLen;
    EXPECT_EQ(destLen, c.destLenOut) << c.source << " room " << c.destLen;
  }
}

TEST(DataTypeMapWriteTest, WideTextInPlaceLandsAtAnyAlignment) {
  uint8_t buf[16];
  std::memset(buf, 0xEE, sizeof buf);
  int32_t sourceLen = -1, destLen = 10;
  // Offsets count UTF-16 units, so the text starts at buf + 1 + 2 = buf + 3. Four units and the
  // zero unit fill bytes 3 to 12, which leaves bytes 2 and 13 as guards on either side.
  EXPECT_EQ(TWriters::InternalWriteWStr(u"héllo", 1, sourceLen, buf + 1, 1, destLen, false), csSuccess);
  EXPECT_EQ(sourceLen, 4);
  EXPECT_EQ(destLen, 5);
  EXPECT_EQ(std::memcmp(buf + 3, u"éllo", 10), 0);  // four units and the zero unit
  EXPECT_EQ(buf[2], 0xEE);
  EXPECT_EQ(buf[13], 0xEE);
}

// An offset beyond the capacity makes the room negative, as in 4 - 6 = -2. That must count as no
// room, because a negative count turned into an unsigned size would copy far too much.
TEST(DataTypeMapWriteTest, BytesInPlaceNeverCopyANegativeCount) {
  struct Case {
    int32_t sourceOffset, sourceLen, destOffset, destLen;
    bool ignore;
    TConvertStatus status;
    int written;  // bytes changed from DestOffset on
    int32_t destLenOut;
  };
  const Case cases[] = {
      {0, 4, 0, 4, false, csSuccess, 4, 4},
      {0, 4, 0, 3, false, csBinaryTruncated, 0, 3},
      {0, 4, 0, 3, true, csBinaryTruncated, 3, 3},
      {1, 4, 2, 8, false, csSuccess, 3, 5},
      // -1 is "no capacity given": nothing fits, nothing is written.
      {0, 4, 0, -1, true, csBinaryTruncated, 0, 0},
      {0, 4, 6, 4, true, csBinaryTruncated, 0, 6},
  };
  const uint8_t source[4] = {1, 2, 3, 4};
  for (const Case& c : cases) {
    uint8_t dest[12];
    std::memset(dest, 0xEE, sizeof dest);
    int32_t sourceLen = c.sourceLen, destLen = c.destLen;
    EXPECT_EQ(TWriters::InternalWriteBytes(source, c.sourceOffset, sourceLen, dest, c.destOffset, destLen, c.ignore),
              c.status);
    // All twelve bytes are compared, so a stray write before the offset or after the last copied
    // byte also fails.
    for (int i = 0; i < 12; ++i) {
      const bool changed = i >= c.destOffset && i < c.destOffset + c.written;
      EXPECT_EQ(dest[i], changed ? source[c.sourceOffset + i - c.destOffset] : 0xEE) << i;
    }
    EXPECT_EQ(destLen, c.destLenOut);
  }
}

// The count in front of the data has 16 bits. A length of 70000 stored there unchecked would wrap
// to 70000 - 65536 = 4464, so the data has to be cut at 65535 bytes.
TEST(DataTypeMapWriteTest, VarBytesCountNeverWraps) {
  std::vector<uint8_t> source(70000, 0xAB);
  std::vector<uint8_t> dest(2 + 70000, 0);
  int32_t sourceLen = 70000, destLen = 70000;
  EXPECT_EQ(TWriters::InternalWriteVarBytes(source.data(), 0, sourceLen, dest.data(), 0, destLen, false),
            csBinaryTruncated);
  // The refused write must not touch the count either.
  EXPECT_EQ(dest[0], 0);
  // Both lengths are set again because the previous call may have changed them.
  sourceLen = 70000;
  destLen = 70000;
  EXPECT_EQ(TWriters::InternalWriteVarBytes(source.data(), 0, sourceLen, dest.data(), 0, destLen, true),
            csBinaryTruncated);
  uint16_t count;
  std::memcpy(&count, dest.data(), 2);
  EXPECT_EQ(count, 65535);
  EXPECT_EQ(destLen, 65535);
  // The data starts after the two count bytes, so index 2 + 65534 is the last byte copied and the
  // next one must still be zero.
  EXPECT_EQ(dest[2 + 65534], 0xAB);
  EXPECT_EQ(dest[2 + 65535], 0);

  // The count includes the bytes kept before DestOffset.
  uint8_t small[8] = {};
  const uint8_t two[2] = {7, 8};
  sourceLen = 2;
  destLen = 6;
  // Three kept bytes and two new ones give a count of 5, and the new bytes land at 2 + 3 = 5.
  EXPECT_EQ(TWriters::InternalWriteVarBytes(two, 0, sourceLen, small, 3, destLen, false), csSuccess);
  EXPECT_EQ(small[0], 5);
  EXPECT_EQ(small[1], 0);
  EXPECT_EQ(small[5], 7);
  EXPECT_EQ(small[6], 8);
  EXPECT_EQ(destLen, 5);
}

TEST(DataTypeMapWriteTest, RenderedTextGoesToAStrInTheAnsiCodePage) {
  char buf[8] = {};
  TConvertInfo ci;
  ci.Dest = buf;
  // One less than the buffer, because the terminating zero comes on top of the capacity.
  ci.DestLen = 7;
  EXPECT_EQ(TWriters::WriteText<TDataKind::AStr>(ci, u"café"), csSuccess);
  EXPECT_STREQ(buf, "caf\xE9");
  EXPECT_EQ(ci.SourceLen, 4);
  EXPECT_EQ(ci.DestLen, 4);

  // A family that renders numbers reports a cut as an overflow.
  char16_t wbuf[4] = {u'#', u'#', u'#', u'#'};
  ci = TConvertInfo();
  ci.Dest = wbuf;
  ci.DestLen = 2;
  // The last argument replaces the status reported for a cut. Without IgnoreConvertErrors nothing
  // is written, as the first unit shows.
  EXPECT_EQ(TWriters::WriteText<TDataKind::WStr>(ci, u"-12345", csValueOverflow), csValueOverflow);
  EXPECT_EQ(wbuf[0], u'#');
  ci.DestLen = 2;
  ci.IgnoreConvertErrors = true;
  EXPECT_EQ(TWriters::WriteText<TDataKind::WStr>(ci, u"-12345", csValueOverflow), csValueOverflow);
  EXPECT_EQ(std::u16string(wbuf), u"-1");
}

TEST(DataTypeMapWriteTest, StorageBytesKeepTheCallersCapacity) {
  const int32_t value = 0x01020304;
  uint8_t buf[8] = {};
  TConvertInfo ci;
  ci.Dest = buf;
  ci.DestLen = 8;
  ci.DestOffset = 3;  // not used for a value's storage
  // The four bytes go to the start of the buffer despite DestOffset, and DestLen stays 8 instead
  // of becoming the written length.
  EXPECT_EQ(TWriters::WriteStorageBytes<TDataKind::Bytes>(ci, &value, 4), csSuccess);
  EXPECT_EQ(std::memcmp(buf, "\x04\x03\x02\x01", 4), 0);
  EXPECT_EQ(ci.SourceLen, 4);
  EXPECT_EQ(ci.DestLen, 8);

  std::memset(buf, 0, sizeof buf);
  ci.DestLen = 3;
  EXPECT_EQ(TWriters::WriteStorageBytes<TDataKind::VarBytes>(ci, &value, 4), csBinaryTruncated);
  EXPECT_EQ(buf[0], 0);
  ci.IgnoreConvertErrors = true;
  EXPECT_EQ(TWriters::WriteStorageBytes<TDataKind::VarBytes>(ci, &value, 4), csBinaryTruncated);
  // The count 3 comes first, then the first three bytes of the value in little-endian order.
  EXPECT_EQ(std::memcmp(buf, "\x03\x00\x04\x03\x02", 5), 0);
  EXPECT_EQ(ci.DestLen, 3);
}
