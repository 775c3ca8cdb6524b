// Buffer helpers, hexadecimal text and the zlib compressor hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Ferrin.Common.VexMemUtils.h"
#include "Sys.DateUtils.h"
#include "Sys.Exceptions.h"

using namespace Ferrin;
using Sys::String;

// Runs the helpers on small tables of inputs and compares results, exception types and message
// texts. The zlib tests either go through CompressBlock and UncompressBlock, which need the hooks
// in CompressProc and UncompressProc, or call the ZLib functions themselves. A length argument
// passed by reference goes in as the room in the target and comes back as the count written. The
// two hooks and IsWin9x are process-wide, so a test that changes them has to put them back for the
// tests that run later.
TEST(VexMemUtilsTest, TimeStampToDateTimeValueMovesTheFractionAwayFromZero) {
  struct Case {
    int32_t date;
    int32_t time;
    double value;
  };
  // Day 693594 is zero and the time is in milliseconds of a day, so 43200000 is 0.5. Before day
  // zero the fraction is subtracted: {693593, 43200000} is -1 - 0.5 = -1.5, not -0.5.
  const Case cases[] = {
      {693594, 43200000, 0.5}, {693593, 43200000, -1.5}, {693595, 0, 1.0},
      {693594, 0, 0.0},        {1, 0, -693593.0},        {693596, 21600000, 2.25},
  };
  for (const Case& c : cases) {
    Sys::TTimeStamp ts;
    ts.Date = c.date;
    ts.Time = c.time;
    // An exact comparison works because the fractions are halves and quarters, which a double
    // holds without rounding.
    EXPECT_EQ(TimeStampToDateTimeValue(ts), c.value) << c.date << "." << c.time;
  }
}

TEST(VexMemUtilsTest, InvalidTimeStampRaisesConvertError) {
  struct Case {
    int32_t date;
    int32_t time;
    const char16_t* message;
  };
  // A date below 1 is refused, whatever the time, and a negative time is refused even with a good
  // date. The message joins the two numbers with a full stop, unpadded.
  const Case cases[] = {
      {0, 43200000, u"'0.43200000' is not a valid timestamp"},
      {-5, 0, u"'-5.0' is not a valid timestamp"},
      {693594, -1, u"'693594.-1' is not a valid timestamp"},
  };
  for (const Case& c : cases) {
    Sys::TTimeStamp ts;
    ts.Date = c.date;
    ts.Time = c.time;
    try {
      TimeStampToDateTimeValue(ts);
      // ADD_FAILURE does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << "no error for " << c.date;
    } catch (const Sys::EConvertError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(VexMemUtilsTest, CopyBufferHandlesOverlap) {
  char buf[] = "abcdef";
  // The source comes first, the target second. A plain forward byte copy would read bytes it had
  // just written and give "ababab".
  CopyBuffer(buf, buf + 2, 4);
  EXPECT_STREQ(buf, "ababcd");
  // The overlap the other way round: copying from the last byte down would give "cdcdcd".
  CopyBuffer(buf + 2, buf, 4);
  EXPECT_STREQ(buf, "abcdcd");
  // A negative count copies nothing.
  CopyBuffer(buf, buf + 1, -3);
  EXPECT_STREQ(buf, "abcdcd");
  EXPECT_EQ(WideStrLength(u"abc"), 3);
  EXPECT_EQ(WideStrLength(nullptr), 0);
}

TEST(VexMemUtilsTest, TrimTrailingBlanksWritesTerminatorInsideTheBuffer) {
  struct Case {
    std::string text;  // len = text.size()
    int32_t kept;
  };
  // Zero units at the tail are trimmed like blanks, so "ab\0 \0" keeps 2. A leading blank stays: "
  // a" keeps 2.
  const Case cases[] = {
      {"ab  ", 2}, {std::string("ab\0 \0", 5), 2}, {"   ", 0}, {"abc", 3}, {" a", 2}, {"", 0},
  };
  for (const Case& c : cases) {
    const auto len = static_cast<int32_t>(c.text.size());
    std::vector<char> buf(c.text.begin(), c.text.end());
    buf.push_back('#');  // the one unit of room after len
    EXPECT_EQ(TrimTrailingBlanks(buf.data(), len, len + 1), c.kept) << c.text;
    // With nothing to trim, as in "abc", the terminator lands on the '#' at index 3; that is why
    // the capacity passed is len + 1.
    EXPECT_EQ(buf[static_cast<std::size_t>(c.kept)], '\0') << c.text;

    std::u16string w(c.text.begin(), c.text.end());
    w.push_back(u'#');
    EXPECT_EQ(TrimTrailingBlanksW(w.data(), len, len + 1), c.kept) << c.text;
    EXPECT_EQ(w[static_cast<std::size_t>(c.kept)], u'\0') << c.text;
  }
}

TEST(VexMemUtilsTest, TrimTrailingBlanksRefusesABufferWithoutRoomForTheTerminator) {
  char buf[3] = {'a', 'b', 'c'};
  EXPECT_THROW(TrimTrailingBlanks(buf, 3, 3), Sys::EAssertionFailed);
  char16_t wbuf[2] = {u'a', u' '};
  // Trimming would leave one unit and room for the terminator, yet the call is refused: the
  // capacity is checked against the length given, not the trimmed one.
  EXPECT_THROW(TrimTrailingBlanksW(wbuf, 2, 2), Sys::EAssertionFailed);
  EXPECT_THROW(TrimTrailingBlanksW(wbuf, -1, 2), Sys::EAssertionFailed);
  // The refused call wrote nothing into the buffer.
  EXPECT_EQ(buf[2], 'c');
}

TEST(VexMemUtilsTest, TrimTrailingBlanksToStringMeasuresWhenLengthIsMinusOne) {
  EXPECT_TRUE(TrimTrailingBlanksToStr("   ", 3).IsEmpty());
  EXPECT_TRUE(TrimTrailingBlanksToStr(std::string("\0 \0", 3).c_str(), 3).IsEmpty());
  // With -1 the text is measured to its first zero unit, so "ab " is trimmed and "cd" is not seen.
  EXPECT_EQ(TrimTrailingBlanksToStr("ab \0cd", -1), Sys::AnsiString("ab"));
  // The first five characters are " x  y"; blanks at the front and inside are kept.
  EXPECT_EQ(TrimTrailingBlanksToStr(" x  y  ", 5), Sys::AnsiString(" x  y"));
  EXPECT_EQ(TrimTrailingBlanksToWideStr(u"ab \0cd", -1), u"ab");
  EXPECT_EQ(TrimTrailingBlanksToWideStr(u"ab  ", 4), u"ab");
  EXPECT_TRUE(TrimTrailingBlanksToWideStr(nullptr, -1).IsEmpty());
}

TEST(VexMemUtilsTest, HexTextRoundTrip) {
  const uint8_t data[] = {0x0F, 0xA0};
  // Four digits and a zero: the array starts zeroed, so the view below ends after the digits.
  char16_t hex[5] = {};
  BinToHexText(data, hex, 2);
  EXPECT_EQ(std::u16string_view(hex), u"0FA0");

  struct Case {
    const char16_t* text;
    int32_t len;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {u"0fa0", 2, {0x0F, 0xA0}},
      {u"0FA0", 2, {0x0F, 0xA0}},
      {u"0G", 1, {0x00}},  // inside '0'..'f', not a digit: 0
      {u"0g", 1, {}},      // outside the range: stops
      {u"12 4", 2, {0x12}},
      {u"ab", 4, {0xAB}},  // the terminator stops the reading
      {u"1234", 1, {0x12}},
  };
  for (const Case& c : cases) {
    uint8_t out[4] = {};
    // The length counts bytes to write, not digits: "1234" with 1 gives 0x12. The result is the
    // number of bytes written, which is smaller when the reading stops early.
    const int32_t n = HexTextToBin(c.text, out, c.len);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << String(c.text);
  }
}

namespace {

std::vector<uint8_t> ZLibSampleData() {
  std::vector<uint8_t> data;
  // The literal has 27 characters without its terminator, so the index runs over the text and no
  // zero byte gets in. The repetition is what lets 5000 bytes pack into fewer than 200.
  for (int i = 0; i < 5000; ++i) data.push_back(static_cast<uint8_t>("lorem ipsum dolor sit amet "[i % 27]));
  return data;
}

// Restores the hooks after a test that removes them.
struct THookGuard {
  // The initializers read the globals when the guard is created, so it must be declared before a
  // hook is changed.
  TCompressProc c = CompressProc;
  TCompressProc u = UncompressProc;
  // Runs on the early return of a failed FAIL or ASSERT too.
  ~THookGuard() {
    CompressProc = c;
    UncompressProc = u;
  }
};

}  // namespace

TEST(VexMemUtilsTest, ZLibRoundTripThroughTheInstalledHooks) {
  ASSERT_EQ(CompressProc, &ZLibCompressBlock);
  ASSERT_EQ(UncompressProc, &ZLibUncompressBlock);
  EXPECT_FALSE(IsWin9x);
  EXPECT_NO_THROW(CheckCompressorLinked());

  const std::vector<uint8_t> data = ZLibSampleData();
  std::vector<uint8_t> packed(data.size());
  int32_t packedLen = static_cast<int32_t>(packed.size());
  CompressBlock(packed.data(), packedLen, data.data(), static_cast<int32_t>(data.size()));
  ASSERT_GT(packedLen, 2);
  EXPECT_LT(packedLen, 200);
  EXPECT_EQ(packed[0], 0x78);  // zlib stream header, not raw deflate

  // The spare 100 bytes show that the length comes from the stream and not from the size of the
  // target.
  std::vector<uint8_t> unpacked(data.size() + 100);  // larger than the data
  int32_t unpackedLen = static_cast<int32_t>(unpacked.size());
  UncompressBlock(unpacked.data(), unpackedLen, packed.data(), packedLen);
  ASSERT_EQ(unpackedLen, static_cast<int32_t>(data.size()));
  unpacked.resize(data.size());
  EXPECT_EQ(unpacked, data);
}

TEST(VexMemUtilsTest, ZLibEmptyInputRoundTrips) {
  uint8_t packed[32];
  int32_t packedLen = sizeof packed;
  // A null source is accepted with length 0 and still gives a stream that can be unpacked.
  ZLibCompressBlock(packed, packedLen, nullptr, 0);
  uint8_t out[4];
  int32_t outLen = sizeof out;
  ZLibUncompressBlock(out, outLen, packed, packedLen);
  EXPECT_EQ(outLen, 0);
}

TEST(VexMemUtilsTest, ZLibTooSmallTargetIsReported) {
  const std::vector<uint8_t> data = ZLibSampleData();
  uint8_t small[10];
  int32_t len = sizeof small;
  try {
    ZLibCompressBlock(small, len, data.data(), static_cast<int32_t>(data.size()));
    FAIL() << "no error";
  } catch (const Sys::EZLibError& e) {
    EXPECT_EQ(e.ClassName(), u"EZLibError");
    EXPECT_EQ(e.Message(), u"ZLib error: target buffer may be too small");
  }

  std::vector<uint8_t> packed(data.size());
  int32_t packedLen = static_cast<int32_t>(packed.size());
  ZLibCompressBlock(packed.data(), packedLen, data.data(), static_cast<int32_t>(data.size()));
  // One byte short of the data: the call raises instead of handing back a cut result.
  std::vector<uint8_t> out(data.size() - 1);
  int32_t outLen = static_cast<int32_t>(out.size());
  try {
    ZLibUncompressBlock(out.data(), outLen, packed.data(), packedLen);
    FAIL() << "no error";
  } catch (const Sys::EZLibError& e) {
    EXPECT_EQ(e.Message(), u"ZLib error: target buffer may be too small");
  }
}

TEST(VexMemUtilsTest, ZLibCorruptInputRaisesDecompressionError) {
  // The first two bytes are a valid zlib header. The 0xFF after them asks for a deflate block type
  // that does not exist, so the error arises in the data.
  const uint8_t garbage[] = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t out[64];
  int32_t outLen = sizeof out;
  try {
    ZLibUncompressBlock(out, outLen, garbage, sizeof garbage);
    FAIL() << "no error";
  } catch (const Sys::EZDecompressionError& e) {
    EXPECT_EQ(e.Message(), u"Error");
  }
  const uint8_t raw[] = {0x03, 0x00};  // a raw deflate stream, no zlib header
  EXPECT_THROW(ZLibUncompressBlock(out, outLen, raw, sizeof raw), Sys::EZDecompressionError);
}

TEST(VexMemUtilsTest, MissingHooksAreReported) {
  THookGuard guard;
  uint8_t buf[4];
  int32_t len = sizeof buf;

  // CompressProc is still set here, so the check gets past it and names the uncompressor.
  UncompressProc = nullptr;
  try {
    CheckCompressorLinked();
    FAIL() << "no error";
  } catch (const Sys::Exception& e) {
    EXPECT_EQ(e.ClassName(), u"Exception");
    EXPECT_EQ(e.Message(), u"Uncompressor function is not linked");
  }
  try {
    UncompressBlock(buf, len, buf, 0);
    FAIL() << "no error";
  } catch (const Sys::EAssertionFailed& e) {
    // Only the start is compared, because the rest of an assertion's message gives a place in the
    // source.
    EXPECT_TRUE(e.Message().View().starts_with(u"Uncompressor function is not linked (VexMemUtils, ")) << e.Message();
  }

  // Both hooks are now null and the message names the compressor, so that one is checked first.
  CompressProc = nullptr;
  EXPECT_THROW(
      {
        try {
          CheckCompressorLinked();
        } catch (const Sys::Exception& e) {
          EXPECT_EQ(e.Message(), u"Compressor function is not linked");
          // Thrown on so that EXPECT_THROW sees it; the message was checked on the way.
          throw;
        }
      },
      Sys::Exception);
  EXPECT_THROW(CompressBlock(buf, len, buf, 0), Sys::EAssertionFailed);
}

TEST(VexMemUtilsTest, CompareWideUsesTheLocaleInStringSort) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int32_t len;
    int str;   // CompareWideStr
    int text;  // CompareWideText
  };
  const Case cases[] = {
      {u"a", u"B", -1, -1, -1},         // linguistic, not by code unit
      {u"abc", u"ABC", -1, -1, 0},      // lower case first; case ignored by Text
      {u"abcX", u"abcY", 3, 0, 0},      // only the first len units
      {u"co-op", u"cook", -1, -1, -1},  // the hyphen is a symbol, not ignored
      {u"ab", u"ab\0zz", 5, 0, 0},      // a zero unit ends the text
      {u"", u"a", -1, -1, -1},
  };
  for (const Case& c : cases) {
    // A length of -1 means up to the terminator, so these cases must give the same answer with the
    // argument left out.
    if (c.len < 0) {
      EXPECT_EQ(CompareWideStr(c.a, c.b), c.str) << String(c.a) << " / " << String(c.b);
      EXPECT_EQ(CompareWideText(c.a, c.b), c.text) << String(c.a) << " / " << String(c.b);
    }
    EXPECT_EQ(CompareWideStr(c.a, c.b, c.len), c.str) << String(c.a) << " / " << String(c.b);
    EXPECT_EQ(CompareWideText(c.a, c.b, c.len), c.text) << String(c.a) << " / " << String(c.b);
  }
}

TEST(VexMemUtilsTest, CompareWideRefusesTheWin9xFamily) {
  IsWin9x = true;
  try {
    CompareWideText(u"a", u"b");
    // Reset before FAIL, which returns from the test at once; the handler resets it before its own
    // check.
    IsWin9x = false;
    FAIL() << "no error";
  } catch (const Sys::EAssertionFailed& e) {
    IsWin9x = false;
    EXPECT_TRUE(e.Message().View().starts_with(u"Unicode support on Win9x (VexMemUtils, ")) << e.Message();
  }
}
