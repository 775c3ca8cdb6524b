// The library's byte and string hash, value for value.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Ferrin.Common.Functions.h"

using namespace Ferrin;

namespace FunctionsTestSupport {

// Pins the hash functions to fixed results, so that a change to the algorithm, the seed handling
// or the treatment of unaligned input is noticed. H turns the unsigned constants into the signed
// type that the hash functions return, since a value such as 0xDEADBEEF does not fit a positive
// int32_t. The byte, ANSI and wide string forms are checked against the same kind of table.
int32_t H(uint32_t v) { return static_cast<int32_t>(v); }

}  // namespace FunctionsTestSupport

using FunctionsTestSupport::H;

// The seed is added to the initial value, and with length 0 that sum is the result. The null
// pointers show that no byte is fetched first.
TEST(HashTest, EmptyInputIsTheInitialValueAndReadsNothing) {
  EXPECT_EQ(HashBytes(nullptr, 0, 0), H(0xDEADBEEF));
  EXPECT_EQ(HashBuffer(nullptr, 0, 5), H(0xDEADBEEF + 5));
  EXPECT_EQ(HashUnicodeString(Sys::String(), 0), H(0xDEADBEEF));
  EXPECT_EQ(HashAnsiString(Sys::AnsiString(), 7), H(0xDEADBEEF + 7));
}

TEST(HashTest, KnownValues) {
  // Independently computed; the lengths cover 12 bytes (no mixing round),
  // 13 (one round and a 1-byte tail) and several rounds.
  struct Case {
    const char* bytes;
    int32_t seed;
    uint32_t hash;
  };
  const Case cases[] = {
      {"abc", 0, 0x40607FDF},
      {"Hello world!", 0, 0xAA85B221},
      {"Hello world!", 0x12345678, 0x058D1EF7},
      {"Hello world!!", 0, 0x79151143},
      {"Hello world!!", 0x12345678, 0x99E5EEA0},
      {"xxxxxxxxxxxxxxxxxxxxxxxx", 0, 0xADE3E19A},
      {"xxxxxxxxxxxxxxxxxxxxxxxxx", 0, 0xAE46BD1D},
      {"The quick brown fox jumps over the lazy dog", 0, 0xC14E174E},
      {"The quick brown fox jumps over the lazy dog", 0x12345678, 0x46847F5C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const auto n = static_cast<int32_t>(std::strlen(c.bytes));
    EXPECT_EQ(HashBytes(c.bytes, n, c.seed), H(c.hash));
    EXPECT_EQ(HashAnsiString(Sys::AnsiString(c.bytes), c.seed), H(c.hash));
  }
}

TEST(HashTest, StringFormsHashTheirCodeUnits) {
  EXPECT_EQ(HashUnicodeString(u"abc", 0), H(0x9E19BCFD));
  EXPECT_EQ(HashWideString(Sys::WideString(u"abc"), 0), H(0x9E19BCFD));
  EXPECT_EQ(HashUnicodeString(u"Straße", 0), H(0xD10F6E83));
  // The wide text has six bytes where the ANSI text has three, so equal characters do not give
  // equal hashes across the two forms.
  EXPECT_NE(HashAnsiString("abc", 0), HashUnicodeString(u"abc", 0));
}

TEST(HashTest, AlignmentDoesNotChangeTheHashNorReadPastTheEnd) {
  const char* text = "The quick brown fox jumps over the lazy dog";
  const auto n = static_cast<int32_t>(std::strlen(text));
  for (int32_t len : {1, 3, 12, 13, 24, 25, n}) {
    // Taken from the literal itself, as the reference for the shifted copies.
    const int32_t expected = HashBytes(text, len, 0);
    // Offsets 0 to 3 cover each position within a 4-byte word.
    for (int offset = 0; offset < 4; ++offset) {
      SCOPED_TRACE(testing::Message() << "len " << len << " offset " << offset);
      // Exactly len bytes after the offset, so any read past them is caught.
      auto block = std::make_unique<uint8_t[]>(static_cast<std::size_t>(offset + len));
      std::memcpy(block.get() + offset, text, static_cast<std::size_t>(len));
      EXPECT_EQ(HashBytes(block.get() + offset, len, 0), expected);
    }
  }
}
