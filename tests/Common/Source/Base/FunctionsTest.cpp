// The library's byte and string hash, value for value.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Ferrin.Common.Functions.h"
#include "Sys.Exceptions.h"
#include "Sys.TimeZone.h"

using namespace Ferrin;

namespace FunctionsTestSupport {

// Checks free helper functions against fixed expected values: hashing, number and GUID text, UTF-8
// and UTF-16 buffers, word swapping, class tests, packed decimals and the local time zone offset.
// Many tests run a table of cases through one function and use a trace to name the failing row. H
// turns unsigned hash constants into the signed type they are compared with. Bcd and Text convert
// packed decimals from and to text, so the decimal tests can state input and result as readable
// numbers. Each test builds its own data and needs no other test to run first.
int32_t H(uint32_t v) { return static_cast<int32_t>(v); }

}  // namespace FunctionsTestSupport

using FunctionsTestSupport::H;

// With a length of 0 the result is the start value plus the seed: seed 5 gives 0xDEADBEF4 and seed
// 7 gives 0xDEADBEF6. The null pointers make a read of the data show up as a crash.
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
    // The string form must agree with the raw bytes, so neither its length nor its terminator may
    // enter the hash.
    EXPECT_EQ(HashAnsiString(Sys::AnsiString(c.bytes), c.seed), H(c.hash));
  }
}

TEST(HashTest, StringFormsHashTheirCodeUnits) {
  EXPECT_EQ(HashUnicodeString(u"abc", 0), H(0x9E19BCFD));
  EXPECT_EQ(HashWideString(Sys::WideString(u"abc"), 0), H(0x9E19BCFD));
  EXPECT_EQ(HashUnicodeString(u"Straße", 0), H(0xD10F6E83));
  // The same letters are three bytes in one form and six in the other, so hashes of the two string
  // kinds must not be compared with each other.
  EXPECT_NE(HashAnsiString("abc", 0), HashUnicodeString(u"abc", 0));
}

TEST(HashTest, AlignmentDoesNotChangeTheHashNorReadPastTheEnd) {
  const char* text = "The quick brown fox jumps over the lazy dog";
  const auto n = static_cast<int32_t>(std::strlen(text));
  // The lengths sit on both sides of the 12-byte blocks: 12 and 24 fill them exactly, 13 and 25
  // leave one byte over, and n is 43.
  for (int32_t len : {1, 3, 12, 13, 24, 25, n}) {
    const int32_t expected = HashBytes(text, len, 0);
    for (int offset = 0; offset < 4; ++offset) {
      SCOPED_TRACE(testing::Message() << "len " << len << " offset " << offset);
      // Exactly len bytes after the offset, so any read past them is caught.
      auto block = std::make_unique<uint8_t[]>(static_cast<std::size_t>(offset + len));
      std::memcpy(block.get() + offset, text, static_cast<std::size_t>(len));
      EXPECT_EQ(HashBytes(block.get() + offset, len, 0), expected);
    }
  }
}

TEST(PowerOfTenTest, TableAndProductsOfTheLargestEntry) {
  EXPECT_EQ(PowerOfTen(0), 1.0);
  EXPECT_EQ(PowerOfTen(18), 1e18);
  // Exponents above 18 are built by multiplying: 19 is 18 + 1 and 40 is 18 + 18 + 4. The expected
  // values repeat these products because the comparison is exact and a literal could differ in the
  // last bit.
  EXPECT_EQ(PowerOfTen(19), 1e18 * 10.0);
  EXPECT_EQ(PowerOfTen(36), 1e18 * 1e18);
  EXPECT_EQ(PowerOfTen(40), (1e18 * 1e18) * 1e4);
}

TEST(Int64TextTest, ParseAndItsError) {
  int64_t v = 0;
  // The lowest value has a magnitude one above INT64_MAX, so parsing the digits as a positive
  // number and negating afterwards would overflow.
  EXPECT_TRUE(TryStrToInt64Value(u"-9223372036854775808", v));
  EXPECT_EQ(v, INT64_MIN);
  EXPECT_FALSE(TryStrToInt64Value(u"12a", v));
  EXPECT_EQ(StrToInt64Value(u"42"), 42);
  try {
    StrToInt64Value(u"12a");
    FAIL() << "no exception";
  } catch (const Sys::EConvertError& e) {
    // The value stands between two single quotes on each side, not between double quotes.
    EXPECT_EQ(e.Message(), u"''12a'' is not a valid integer value");
  }
}

TEST(GuidTextTest, ParsesTheBracedFormWithoutRaising) {
  Sys::TGUID g = Sys::TGUID::Empty();
  ASSERT_TRUE(TryStrToGUIDValue(u"{00112233-4455-6677-8899-AABBCCDDEEFF}", g));
  EXPECT_EQ(g.D1, 0x00112233u);
  EXPECT_EQ(g.D4[7], 0xFF);
  const Sys::TGUID before = g;
  // The rejected forms are one without braces, one with a hex digit too few and an empty text.
  for (const char16_t* bad : {u"00112233-4455-6677-8899-AABBCCDDEEFF", u"{00112233-4455-6677-8899-AABBCCDDEEF}", u""}) {
    EXPECT_FALSE(TryStrToGUIDValue(bad, g));
    EXPECT_EQ(g, before);  // untouched
  }
}

TEST(PointerTest, CompareAndOffset) {
  const char buf[4] = {};
  EXPECT_EQ(ComparePointers(buf + 1, buf), 1);
  EXPECT_EQ(ComparePointers(buf, buf + 1), -1);
  EXPECT_EQ(ComparePointers(buf, buf), 0);
  EXPECT_EQ(PtrOffset(buf, 3), buf + 3);
}

// The result counts the bytes written including the zero byte, and 0 means that nothing usable was
// produced. "ab" plus a 4-byte character needs 6 bytes: size 7 holds it all and returns 7, size 6
// gives up the whole character for the terminator and returns 3, and size 4 returns 0.
TEST(Utf8BufferTest, WideToUtf8BufTerminatesOrDropsTheLastCharacter) {
  struct Case {
    std::u16string src;
    int destSize;
    int result;
    std::string dest;  // up to and including the zero byte
  };
  // The explicit lengths keep the closing zero byte in the expected strings; built from a plain
  // literal they would stop before it.
  const Case cases[] = {
      {u"ab\U0001F600", 6, 3, std::string("ab\0", 3)},  // exact fill: the 4-byte character goes
      {u"ab\U0001F600", 7, 7, std::string("ab\xF0\x9F\x98\x80\0", 7)},
      {u"abc", 3, 3, std::string("ab\0", 3)},  // exact fill: the last single byte goes
      {u"ab", 5, 3, std::string("ab\0", 3)},
      {u"ab\U0001F600", 4, 0, ""},                            // does not fit
      {u"a\xD800", 8, 5, std::string("a\xEF\xBF\xBD\0", 5)},  // lone surrogate
      {u"ab", 0, 0, ""},
      {u"ab", -1, 0, ""},  // a size of 0 or less writes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.destSize << " len " << c.src.size());
    char dest[16];
    // The fill makes an unwanted write visible when the size is 0 or less. When a positive size is
    // too small, the buffer's content is left unchecked.
    std::memset(dest, 'x', sizeof dest);
    const int r = WideToUtf8Buf(dest, c.destSize, c.src.data(), static_cast<int>(c.src.size()));
    EXPECT_EQ(r, c.result);
    if (c.result > 0) {
      EXPECT_EQ(std::string(dest, static_cast<std::size_t>(c.result)), c.dest);
    } else if (c.destSize <= 0) {
      EXPECT_EQ(dest[0], 'x');
    }
  }
  // A null destination asks for the size. The answer of 6 leaves out the terminator, so a buffer
  // for the whole text needs 7 bytes.
  EXPECT_EQ(WideToUtf8Buf(nullptr, 0, u"ab\U0001F600", 4), 6);  // bytes needed
  EXPECT_EQ(WideToUtf8Buf(nullptr, 0, nullptr, 4), 0);
}

// Sizes and results count UTF-16 units, so a character outside the basic plane takes two. "a" plus
// such a character is 3 units: with room for 4 it is kept whole, with room for 3 or 2 only "a" and
// the zero unit remain. Half a surrogate pair must not be left behind.
TEST(Utf8BufferTest, Utf8ToWideBufTerminatesOrDropsTheLastUnit) {
  struct Case {
    std::string src;
    int destChars;
    int result;
    std::u16string dest;  // up to and including the zero unit
  };
  const Case cases[] = {
      {"ab", 5, 3, std::u16string(u"ab\0", 3)},
      {"abc", 3, 3, std::u16string(u"ab\0", 3)},               // full: last unit replaced
      {"a\xF0\x9F\x98\x80", 3, 2, std::u16string(u"a\0", 2)},  // full on a pair: whole pair goes
      {"a\xF0\x9F\x98\x80", 2, 2, std::u16string(u"a\0", 2)},  // cut inside the pair
      {"a\xF0\x9F\x98\x80", 4, 4, std::u16string(u"a\U0001F600\0", 4)},
      {"a\xFF", 5, 3, std::u16string(u"a\xFFFD\0", 3)},  // invalid byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "chars " << c.destChars << " src " << c.src);
    char16_t dest[8];
    const int r = Utf8ToWideBuf(dest, c.destChars, c.src.data(), static_cast<int>(c.src.size()));
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(std::u16string(dest, static_cast<std::size_t>(r)), c.dest);
  }
  char16_t dest[4];
  EXPECT_EQ(Utf8ToWideBuf(nullptr, 5, "a\xF0\x9F\x98\x80", 5), 3);  // units needed
  // A size of 0 asks for the needed units even when a buffer is passed, again without the
  // terminator.
  EXPECT_EQ(Utf8ToWideBuf(dest, 0, "ab", 2), 2);
  EXPECT_EQ(Utf8ToWideBuf(dest, 4, nullptr, 2), 0);
}

TEST(Utf8StringTest, WholeStringConversions) {
  const Sys::AnsiString u = WideToUtf8Str(Sys::WideString(u"é€"));
  EXPECT_EQ(u.CodePage(), 65001);
  // The first character takes two bytes and the euro sign three, five in all.
  EXPECT_EQ(std::string(u.c_str(), u.size()), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(Utf8ToWideStr(u), Sys::WideString(u"é€"));
  EXPECT_TRUE(WideToUtf8Str(Sys::WideString()).IsEmpty());
  EXPECT_TRUE(Utf8ToWideStr(Sys::AnsiString()).IsEmpty());
  const Sys::AnsiString ansi("\xE9", 1, 1252);
  const Sys::AnsiString utf8 = AnsiToUtf8Str(ansi);
  EXPECT_EQ(std::string(utf8.c_str(), utf8.size()), "\xC3\xA9");
  const Sys::AnsiString back = Utf8ToAnsiStr(utf8);
  EXPECT_EQ(std::string(back.c_str(), back.size()), "\xE9");
  // The call names no target code page, yet the result is tagged 1252, the page the text started
  // from.
  EXPECT_EQ(back.CodePage(), 1252);
}

// The tail is the number of final bytes that start a sequence but do not finish it, which a reader
// working in blocks can carry over to the next block. 0xF0 announces four bytes, so alone it gives
// 1. 0xFC announces six in the old long form, so five present bytes give 5. Without a lead byte
// the answer is 0.
TEST(Utf8TailTest, IncompleteSequenceAtTheEnd) {
  struct Case {
    std::string bytes;
    int tail;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 0},
      {"a\xE2\x82", 2},  // two bytes of a three-byte sequence
      {"a\xE2\x82\xAC", 0},
      {"a\xF0", 1},
      {"\xF0\x9F\x98", 3},
      {"\xC3\xA9", 0},
      {"\x80\x80", 0},  // continuation bytes only
      {"\xFC\x80\x80\x80\x80", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Utf8TailLength(c.bytes.data(), static_cast<int>(c.bytes.size())), c.tail);
  }
}

TEST(SwapWordsTest, SwapsWholeUnitsOnly) {
  uint8_t b[5] = {1, 2, 3, 4, 5};
  // The length is in bytes: 5 makes two whole units, and the odd last byte stays where it is.
  SwapWordsInPlace(b, 5);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 5), (std::vector<uint8_t>{2, 1, 4, 3, 5}));
  uint8_t d[4] = {};
  // Three bytes make one unit. The odd byte is not copied, so d[2] keeps its 0 although b[2] is 4.
  SwapWords(b, d, 3);
  EXPECT_EQ(std::vector<uint8_t>(d, d + 4), (std::vector<uint8_t>{1, 2, 0, 0}));
}

namespace FunctionsTestSupport {
class TBase : public Sys::TObject {
  SYS_CLASS(TBase, Sys::TObject)
};
class TDerived : public TBase {
  SYS_CLASS(TDerived, TBase)
};
}  // namespace FunctionsTestSupport

TEST(ClassTestTest, ByReferenceAndByName) {
  using FunctionsTestSupport::TBase;
  using FunctionsTestSupport::TDerived;
  TDerived d;
  TBase b;
  EXPECT_TRUE(InheritsFromByName(&d, u"TBase"));
  EXPECT_TRUE(InheritsFromByName(&d, u"TObject"));
  // Class names are compared with regard to case.
  EXPECT_FALSE(InheritsFromByName(&d, u"tbase"));
  EXPECT_FALSE(InheritsFromByName(nullptr, u"TBase"));
  EXPECT_TRUE(IsClassByName(&d, TBase::StaticClass()));
  EXPECT_FALSE(IsClassByName(&b, TDerived::StaticClass()));
  EXPECT_TRUE(IsClassByRef(&d, TBase::StaticClass()));
  EXPECT_FALSE(IsClassByRef(nullptr, TBase::StaticClass()));
  EXPECT_EQ(IsClassProc, &IsClassByRef);
}

namespace FunctionsTestSupport {

// A TBcd from text such as "-012.340": every digit written counts towards
// the precision, the digits after the point make the scale.
Sys::TBcd Bcd(const std::string& text) {
  // The digits are OR-ed into place, so Fraction has to start as zeros.
  Sys::TBcd b{};
  // A scale of -1 means that no point has been read yet; from the point on it counts digits.
  int digits = 0, scale = -1;
  for (char c : text) {
    if (c == '-') {
      b.SignSpecialPlaces |= 0x80;
    } else if (c == '.') {
      scale = 0;
    } else {
      const auto d = static_cast<uint8_t>(c - '0');
      // Two digits share a byte, the earlier one in the high half: "12.3" is stored as 0x12 0x30
      // with precision 3 and scale 1.
      b.Fraction[digits / 2] |= static_cast<uint8_t>(digits % 2 == 0 ? d << 4 : d);
      ++digits;
      if (scale >= 0) ++scale;
    }
  }
  b.Precision = static_cast<uint8_t>(digits);
  b.SignSpecialPlaces |= static_cast<uint8_t>(scale < 0 ? 0 : scale);
  return b;
}

// The digits of a TBcd with its point and sign, as Bcd() reads them.
std::string Text(const Sys::TBcd& b) {
  std::string r = (b.SignSpecialPlaces & 0x80) ? "-" : "";
  const int scale = b.SignSpecialPlaces & 0x3F;
  for (int i = 0; i < b.Precision; ++i) {
    // "12.3" gets its point before digit 3 - 1 = 2. With a scale of 0 the position equals the
    // precision, which the loop does not reach, so no point is written.
    if (i == b.Precision - scale) r += '.';
    const uint8_t byte = b.Fraction[i / 2];
    r += static_cast<char>('0' + (i % 2 == 0 ? byte >> 4 : byte & 0x0F));
  }
  return r;
}

}  // namespace FunctionsTestSupport

using FunctionsTestSupport::Bcd;

TEST(BcdDigitsTest, ActualScaleCountsFractionDigitsUpToTheLastNonZero) {
  const std::pair<const char*, int> cases[] = {{"12.30", 1},  {"1.300", 1}, {"1.020", 2}, {"12.340", 2},
                                               {"123.40", 1}, {"1.000", 0}, {"1", 0},     {"0.0001", 4}};
  for (auto [text, scale] : cases) EXPECT_EQ(BcdActualScale(Bcd(text)), scale) << text;
  Sys::TBcd wide = Bcd("12");
  wide.SignSpecialPlaces = 3;  // scale above precision
  EXPECT_EQ(BcdActualScale(wide), 0);
  EXPECT_FALSE(BcdFractionIsZero(wide));  // every digit counts as a fraction digit
}

TEST(BcdDigitsTest, DigitSpanAndZeroTests) {
  // The span runs from the first to the last non-zero digit and ignores the point: "10.01" spans
  // 1001, so 4, and "0.0120" spans 12, so 2.
  const std::pair<const char*, int> cases[] = {{"1000", 1}, {"0001", 1}, {"0000", 0}, {"10.01", 4}, {"0.0120", 2}};
  for (auto [text, span] : cases) EXPECT_EQ(BcdDigitSpan(Bcd(text)), span) << text;
  EXPECT_TRUE(Ferrin::BcdIsZero(Bcd("000.00")));
  EXPECT_FALSE(Ferrin::BcdIsZero(Bcd("000.01")));
  EXPECT_TRUE(BcdFractionIsZero(Bcd("12.000")));
  EXPECT_FALSE(BcdFractionIsZero(Bcd("12.010")));
}

TEST(BcdDigitsTest, MalformedPrecisionNeverReadsPastTheDigits) {
  Sys::TBcd b = Bcd("1.5");
  b.Precision = 200;  // (bounds checking would stop a read past Fraction)
  b.SignSpecialPlaces = 1;
  EXPECT_EQ(BcdDigitSpan(b), 2);
  // With 200 digits and a scale of 1, the only fraction digit would have index 199, while Fraction
  // ends at 63. It therefore counts as zero.
  EXPECT_EQ(BcdActualScale(b), 0);
  EXPECT_TRUE(BcdFractionIsZero(b));
  Sys::TBcd d{};
  EXPECT_FALSE(BcdRescale(b, d, 64, 0));  // the 5 is lost
  EXPECT_EQ(FunctionsTestSupport::Text(d).substr(0, 3), "000");
}

TEST(BcdDigitsTest, RescaleKeepsDecimalPlacesAndReportsLostDigits) {
  struct Case {
    const char* src;
    int precision, scale;
    const char* dest;
    bool exact;
  };
  const Case cases[] = {
      {"12.345", 5, 2, "012.34", false},  // fraction digit lost
      {"12.300", 3, 1, "12.3", true},     // only zeros dropped
      {"120.5", 3, 1, "20.5", false},     // leading integer digit lost
      {"-1.5", 4, 2, "-01.50", true},     // sign kept, new places zero
      {"12.34", 4, 2, "12.34", true},     // same layout: a copy
      {"0012", 2, 0, "12", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    // The old nines would show up in the result if a digit were left unwritten.
    Sys::TBcd dest = Bcd("99999999");
    EXPECT_EQ(BcdRescale(Bcd(c.src), dest, c.precision, c.scale), c.exact);
    EXPECT_EQ(FunctionsTestSupport::Text(dest), c.dest);
    for (int i = c.precision; i < 64; ++i) {  // cleared after the last digit
      const uint8_t byte = dest.Fraction[i / 2];
      ASSERT_EQ(i % 2 == 0 ? byte >> 4 : byte & 0x0F, 0) << "digit " << i;
    }
  }
  Sys::TBcd untouched = Bcd("42");
  // A precision above 64 or a scale above the precision is refused before dest is written. Lost
  // digits also return false but do write dest, so false alone does not tell whether dest changed.
  EXPECT_FALSE(BcdRescale(Bcd("1.5"), untouched, 65, 1));
  EXPECT_FALSE(BcdRescale(Bcd("1.5"), untouched, 3, 4));
  EXPECT_EQ(FunctionsTestSupport::Text(untouched), "42");
}

TEST(TimeZoneOffsetTest, AsksTheProviderAtEveryCall) {
  const Sys::TFixedTimeZoneProvider plusOne(60), india(330);
  {
    // The first override ends with its block, before the second is installed. Both offsets are in
    // minutes, 330 being five and a half hours.
    Sys::TTimeZoneProviderOverride o(plusOne);
    EXPECT_EQ(LocalTimeZoneOffset(), 60);
  }
  Sys::TTimeZoneProviderOverride o(india);
  EXPECT_EQ(LocalTimeZoneOffset(), 330);
}
