// Integer and Boolean text: IntToStr/IntToHex and the platform's integer and
// Boolean parsers with their refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "TestSupport.h"

using namespace Sys;
using TestSupport::MessageOf;

namespace {

// The tests format integers and Booleans, then parse tables of accepted and refused text. Parsers
// come in up to three forms: a Try form that returns false, a plain form that raises
// EConvertError, and a Def form that returns a fallback. Output variables are mostly preset to a
// value the parser should not produce, so that both a missing write and an unwanted one are
// noticed.
struct TInt64TextCase {
  const char16_t* Text;
  int64_t Want;
};

constexpr int64_t IntTextMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t IntTextMax64 = std::numeric_limits<int64_t>::max();
constexpr uint64_t IntTextMaxU64 = std::numeric_limits<uint64_t>::max();

}  // namespace

TEST(IntTextTest, IntToStrAndIntToHex) {
  EXPECT_EQ(IntToStr(0), u"0");
  EXPECT_EQ(IntToStr(-1), u"-1");
  EXPECT_EQ(IntToStr(IntTextMin64), u"-9223372036854775808");
  EXPECT_EQ(IntToStr(IntTextMax64), u"9223372036854775807");
  EXPECT_EQ(IntToStr(IntTextMaxU64), u"18446744073709551615");
  // The value lies above the int32_t range but is unsigned, so it must not turn negative.
  EXPECT_EQ(IntToStr(4000000000u), u"4000000000");
  EXPECT_EQ(UIntToStr(IntTextMaxU64), u"18446744073709551615");

  EXPECT_EQ(IntToHex(uint64_t(0), 0), u"0");
  EXPECT_EQ(IntToHex(uint64_t(0xABC), 0), u"ABC");
  // The second argument is a minimum number of digits, filled up with zeros.
  EXPECT_EQ(IntToHex(255, 4), u"00FF");
  EXPECT_EQ(IntToHex(uint64_t(0x12345), 2), u"12345");  // never cut
  // Signed values give the pattern at their own width.
  EXPECT_EQ(IntToHex(-1, 0), u"FFFFFFFF");
  // The type of the argument sets the width: -1 gives 8 digits as an int and 16 as an int64_t,
  // whatever minimum is asked for.
  EXPECT_EQ(IntToHex(int64_t(-1), 2), u"FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(int16_t(-2), 0), u"FFFE");
}

TEST(IntTextTest, StrToInt64AcceptsDecimalAndHexForms) {
  // Hex text is read as a bit pattern, so $8000000000000000 is the smallest value and not an
  // overflow, and a minus sign before the prefix negates the result, as in -$10 for -16. Leading
  // zeros do not use up the range, so a hex form with more than 16 digits can still be valid.
  const TInt64TextCase cases[] = {
      {u"0", 0},
      {u"123", 123},
      {u"-123", -123},
      {u"+123", 123},
      {u"   42", 42},
      {u"007", 7},
      {u"$FF", 255},
      {u"$ff", 255},
      {u"0x1f", 31},
      {u"0X1F", 31},
      {u"x10", 16},
      {u"X10", 16},
      {u"-$10", -16},
      {u"9223372036854775807", IntTextMax64},
      {u"-9223372036854775808", IntTextMin64},
      {u"$7FFFFFFFFFFFFFFF", IntTextMax64},
      {u"$8000000000000000", IntTextMin64},
      {u"$FFFFFFFFFFFFFFFF", -1},  // hex gives the full 64-bit pattern
      {u"$0000000000000000001", 1},
  };
  for (const auto& c : cases) {
    // No row expects -99, so a parser that returns true without storing a result is caught.
    int64_t v = -99;
    EXPECT_TRUE(TryStrToInt64(c.Text, v)) << String(c.Text);
    EXPECT_EQ(v, c.Want) << String(c.Text);
    EXPECT_EQ(StrToInt64(c.Text), c.Want);
  }
}

TEST(IntTextTest, StrToInt64RefusesOtherTextWithTheTextInTheMessage) {
  // Leading blanks are accepted elsewhere, but a trailing blank, a tab or a lone blank is not.
  // Only ASCII digits count, so the Arabic digit is refused. The long numbers lie just past either
  // end of the range or need more than 64 bits.
  const char16_t* refused[] = {u"",      u" ",     u"-",     u"+",    u"$",       u"0x",  u"x",
                               u"12a",   u"12 ",   u"1 2",   u"1.0",  u"1e3",     u"--1", u"+-1",
                               u"$G",    u"0x-1",  u"\t1",   u"١",    u"1,000",
                               u"9223372036854775808",  u"-9223372036854775809",
                               u"$1FFFFFFFFFFFFFFFF", u"99999999999999999999999"};
  for (const char16_t* s : refused) {
    int64_t v = 42;
    EXPECT_FALSE(TryStrToInt64(s, v)) << String(s);
    EXPECT_EQ(v, 42) << "unchanged on failure: " << String(s);
    EXPECT_EQ(StrToInt64Def(s, -5), -5);
  }
  EXPECT_EQ(MessageOf<EConvertError>([] { StrToInt64(u"12a"); }), u"'12a' is not a valid integer value");
  EXPECT_EQ(MessageOf<EConvertError>([] { StrToInt64(String()); }), u"'' is not a valid integer value");
}

TEST(IntTextTest, StrToIntAndStrToUInt64KeepTheirOwnRanges) {
  int32_t i = 0;
  EXPECT_TRUE(TryStrToInt(u"2147483647", i));
  EXPECT_EQ(i, 2147483647);
  EXPECT_TRUE(TryStrToInt(u"-2147483648", i));
  EXPECT_EQ(i, std::numeric_limits<int32_t>::min());
  // The hex pattern is read at 32 bits here, so eight F digits give -1, while a ninth digit as in
  // $100000000 no longer fits.
  EXPECT_TRUE(TryStrToInt(u"$FFFFFFFF", i));
  EXPECT_EQ(i, -1);
  EXPECT_FALSE(TryStrToInt(u"2147483648", i));
  EXPECT_FALSE(TryStrToInt(u"-2147483649", i));
  EXPECT_FALSE(TryStrToInt(u"$100000000", i));
  EXPECT_EQ(StrToInt(u" -17"), -17);
  // 4294967296 is 2 to the power 32. Cut to 32 bits it would be 0, so the result 3 proves that the
  // range is checked.
  EXPECT_EQ(StrToIntDef(u"4294967296", 3), 3);
  EXPECT_THROW(StrToInt(u"2147483648"), EConvertError);

  uint64_t u = 0;
  EXPECT_TRUE(TryStrToUInt64(u"18446744073709551615", u));
  EXPECT_EQ(u, IntTextMaxU64);
  EXPECT_TRUE(TryStrToUInt64(u"$FFFFFFFFFFFFFFFF", u));
  EXPECT_EQ(u, IntTextMaxU64);
  EXPECT_FALSE(TryStrToUInt64(u"18446744073709551616", u));
  EXPECT_FALSE(TryStrToUInt64(u"-1", u));
  // A minus sign is not refused as such, only a result below zero.
  EXPECT_EQ(StrToUInt64(u"-0"), 0u);
  EXPECT_EQ(MessageOf<EConvertError>([] { StrToUInt64(u"-1"); }), u"'-1' is not a valid integer value");
}

TEST(BoolTextTest, BoolToStrAndTheBooleanParser) {
  // Without the second argument true becomes -1, which the parser below reads back as true.
  EXPECT_EQ(BoolToStr(true), u"-1");
  EXPECT_EQ(BoolToStr(false), u"0");
  EXPECT_EQ(BoolToStr(true, true), u"True");
  EXPECT_EQ(BoolToStr(false, true), u"False");

  // Numbers count as true unless they are zero, including fractions such as 0.5. Blanks are
  // allowed around a number but not around the words, so 0.0 with blanks passes while True after a
  // blank is refused in the next loop.
  const struct {
    const char16_t* Text;
    bool Want;
  } accepted[] = {{u"True", true},  {u"TRUE", true}, {u"false", false}, {u"0", false},
                  {u"-1", true},    {u"2", true},    {u"0.5", true},    {u" 0.0 ", false}};
  for (const auto& c : accepted) {
    // Starting from the opposite value means that a parser which stores nothing fails the
    // comparison.
    bool v = !c.Want;
    EXPECT_TRUE(TryStrToBool(c.Text, v)) << String(c.Text);
    EXPECT_EQ(v, c.Want) << String(c.Text);
  }
  for (const char16_t* s : {u"", u"yes", u"T", u" True", u"Truex"}) {
    bool v = true;
    EXPECT_FALSE(TryStrToBool(s, v)) << String(s);
  }
  EXPECT_EQ(MessageOf<EConvertError>([] { StrToBool(u"yes"); }), u"'yes' is not a valid boolean value");
}
