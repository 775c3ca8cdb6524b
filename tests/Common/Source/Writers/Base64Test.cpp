// The Base64 codec: the RFC 4648 vectors, what decoding skips and where it
// stops, and the stream forms across block boundaries.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Ferrin.Common.Base64.h"
#include "Sys.Exceptions.h"
#include "Sys.Streams.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::TBytes;

namespace {

// Takes the length from the string, so zero bytes inside a pattern survive. A literal passed
// straight to it still ends at its first zero, because it becomes a std::string first.
TBytes B(const std::string& s) { return TBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
std::string S(const TBytes& b) { return std::string(b.begin(), b.end()); }

// Reads the whole memory from its start, wherever the stream's position stands after the write.
std::string StreamText(Sys::TMemoryStream& m) {
  return std::string(static_cast<const char*>(m.Memory()), static_cast<std::size_t>(m.Size()));
}

// Bytes of every value, in a pattern that does not repeat with the blocks.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  // The multiplier 7 alone would repeat after 256 bytes. Adding i / 251 shifts the sequence by one
  // every 251 bytes: byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1. A block that is lost,
  // doubled or swapped therefore shows up in the comparison.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

std::string EncodeStream(const std::string& data) {
  Sys::TBytesStream in(B(data));
  Sys::TMemoryStream out;
  TBase64::Encode(&in, &out);
  return StreamText(out);
}

std::string DecodeStream(const std::string& text) {
  Sys::TBytesStream in(B(text));
  Sys::TMemoryStream out;
  TBase64::Decode(&in, &out);
  return StreamText(out);
}

}  // namespace

TEST(Base64Test, RfcVectorsBothWays) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(S(TBase64::Encode(B(plain))), encoded);
    EXPECT_EQ(S(TBase64::Decode(B(encoded))), plain);
    EXPECT_EQ(EncodeStream(plain), encoded);
    EXPECT_EQ(DecodeStream(encoded), plain);
  }
  // The bits 11111011 11111111 10111111 split into the sextets 62, 63, 62, 63, the two alphabet
  // entries that are neither letters nor digits.
  EXPECT_EQ(S(TBase64::Encode(B("\xFB\xFF\xBF"))), "+/+/");
}

TEST(Base64Test, DecodingSkipsOtherCharactersAndStopsAtPadding) {
  // The literal with the high-bit bytes is split in two because the hex escape would otherwise
  // take the following 9 as another digit. A trailing group of two characters gives one byte and
  // one of three gives two; padding ends the decoding even where a new group would begin.
  const std::pair<const char*, const char*> cases[] = {
      {"Zm9v\r\nYmFy", "foobar"},    // a line break
      {" Zm 9v\tYm Fy ", "foobar"},  // blanks anywhere
      {"Zm\xC3\xA9"
       "9vYmFy",
       "foobar"},          // bytes with the high bit
      {"Zm9vYg", "foob"},  // unpadded trailing group
      {"Zm9vYmE", "fooba"},
      {"Zg==Zm9v", "f"},  // text after padding
      {"Zm9v=YmFy", "foo"},
  };
  for (const auto& [text, plain] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(S(TBase64::Decode(B(text))), plain);
    EXPECT_EQ(DecodeStream(text), plain);
  }
}

TEST(Base64Test, OffsetAndCountForms) {
  EXPECT_EQ(S(TBase64::Encode(B("xxfoobarxx"), 2, 6)), "Zm9vYmFy");
  EXPECT_EQ(S(TBase64::Decode(B("..Zm9vYmFy.."), 2, 8)), "foobar");
  // The count cuts the text to "Zm9vYm": the full group gives "foo", and the two characters left
  // over carry 12 bits, of which the first 8 are the "b".
  EXPECT_EQ(S(TBase64::Decode(B("..Zm9vYmFy.."), 2, 6)), "foob");
  // Offset 2 plus count 2 reaches 4, past the three bytes given.
  EXPECT_THROW(TBase64::Encode(B("abc"), 2, 2), Sys::ERangeError);

  bool finished = false;
  int32_t remaining = 0, decoded = 0;
  uint8_t out[8] = {};
  // Unlike Decode, the block step doesn't turn an incomplete group into bytes. Of six characters
  // it decodes "Zm9v" to three bytes and reports the two of "Ym" as remaining, for the caller to
  // present again. Output starts at index 1 of out.
  TBase64::InternalDecode(reinterpret_cast<const uint8_t*>("Zm9vYm"), 0, finished, remaining, decoded, 1, out, 6);
  EXPECT_FALSE(finished);
  EXPECT_EQ(decoded, 3);
  EXPECT_EQ(remaining, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 1), 3), "foo");
}

TEST(Base64Test, StreamsEqualTheOnePieceResultAcrossBlockSizes) {
  // The sizes lie around 65535, a multiple of three, and cover all three remainders: 65534 leaves
  // two bytes over, 65535 none and 65536 one.
  for (const std::size_t n : {65534u, 65535u, 65536u, 65537u, 3u * 65535u + 1u}) {
    SCOPED_TRACE(n);
    const std::string data = Pattern(n);
    const std::string encoded = S(TBase64::Encode(B(data)));
    // Each started group of three bytes takes four characters: 65536 bytes make 21846 groups and
    // 87384 characters.
    EXPECT_EQ(encoded.size(), (n + 2) / 3 * 4);
    EXPECT_EQ(EncodeStream(data), encoded);
    EXPECT_EQ(DecodeStream(encoded), data);
    // Line breaks every 76 characters put groups across the block ends.
    std::string wrapped;
    // A line is 78 bytes with its break, two more than a multiple of four, so the groups shift by
    // two against the block grid with each line.
    for (std::size_t i = 0; i < encoded.size(); i += 76) wrapped += encoded.substr(i, 76) + "\r\n";
    EXPECT_EQ(DecodeStream(wrapped), data);
  }
}

TEST(Base64Test, StreamDecodeFinishesOnLongRunsOfBlanks) {
  EXPECT_EQ(DecodeStream(std::string(200000, ' ')), "");
  // The group "Zm9v" is torn apart by more blanks than 65535, so its first half has to be carried
  // along while nothing is decoded.
  EXPECT_EQ(DecodeStream("Zm" + std::string(200000, ' ') + "9vYg"), "foob");
}

TEST(Base64Test, StreamDecodeCutsTheOutputAtItsEnd) {
  Sys::TBytesStream in(B("Zm9v"));
  Sys::TMemoryStream out;
  // Writing starts at position 2 and puts "foo" over "234". The old tail "56789" has to go as
  // well, or it would read as part of the result.
  out.WriteBuffer("0123456789", 10);
  out.SetPosition(2);
  TBase64::Decode(&in, &out);
  EXPECT_EQ(StreamText(out), "01foo");
}

TEST(Base64Test, StreamsMustBeTwoDistinctStreams) {
  Sys::TMemoryStream a, b;
  // The first pass runs Encode and the second Decode, so both give the same message for the same
  // bad arguments.
  for (int i = 0; i < 2; ++i) {
    const auto run = [&](Sys::TStream* in, Sys::TStream* out) {
      if (i == 0)
        TBase64::Encode(in, out);
      else
        TBase64::Decode(in, out);
    };
    SCOPED_TRACE(i == 0 ? "Encode" : "Decode");
    EXPECT_EQ(TestSupport::MessageOf<Sys::Exception>([&] { run(nullptr, &b); }), u"Invalid input arguments");
    EXPECT_EQ(TestSupport::MessageOf<Sys::Exception>([&] { run(&a, nullptr); }), u"Invalid input arguments");
    EXPECT_EQ(TestSupport::MessageOf<Sys::Exception>([&] { run(&a, &a); }), u"Invalid input arguments");
  }
}
