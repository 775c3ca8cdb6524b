// GUID records: text form, strict parsing with its error text, random GUIDs.
#include <gtest/gtest.h>

#include <cstring>

#include "Sys.Exceptions.h"
#include "Sys.Guid.h"
#include "TestSupport.h"

using namespace Sys;
using TestSupport::MessageOf;

namespace {

// The tests compare one fixed GUID, and freshly created ones, with their text and their bytes. The
// sample has distinct bytes within each integer field, so a swapped byte order shows up in the
// memory check and a swapped field in the text. Parsing is covered both by StringToGUID, which
// raises, and by TryStringToGUID, which returns false and leaves its output alone.
constexpr TGUID GuidTestSample{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

}  // namespace

TEST(GuidTest, TextIsBracedUpperCaseInFieldOrder) {
  EXPECT_EQ(GUIDToString(GuidTestSample), u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
  EXPECT_EQ(GUIDToString(TGUID::Empty()), u"{00000000-0000-0000-0000-000000000000}");
  // The integer fields lie little-endian in memory.
  unsigned char bytes[16];
  // Copying gives access to the raw bytes. The first field 0x01234567 starts with its low byte
  // 0x67, while the final eight-byte array keeps its written order from offset 8.
  std::memcpy(bytes, &GuidTestSample, 16);
  EXPECT_EQ(bytes[0], 0x67);
  EXPECT_EQ(bytes[4], 0xAB);
  EXPECT_EQ(bytes[8], 0x01);
}

TEST(GuidTest, StringToGUIDAcceptsEitherCaseAndRoundTrips) {
  EXPECT_EQ(StringToGUID(u"{01234567-89ab-cdef-0123-456789abcdef}"), GuidTestSample);
  EXPECT_EQ(StringToGUID(u"{01234567-89AB-CDEF-0123-456789ABCDEF}"), GuidTestSample);
  const TGUID g = CreateGUID();
  EXPECT_EQ(StringToGUID(GUIDToString(g)), g);
}

TEST(GuidTest, StringToGUIDRefusesAnyOtherShape) {
  // The row with the moved hyphen still has the full 38 characters, so checking the length alone
  // would not refuse it.
  const char16_t* refused[] = {
      u"",
      u"01234567-89AB-CDEF-0123-456789ABCDEF",     // no braces
      u"{01234567-89AB-CDEF-0123-456789ABCDEF",    // no closing brace
      u"(01234567-89AB-CDEF-0123-456789ABCDEF)",   // wrong brackets
      u"{0123456789AB-CDEF-0123-456789ABCDEF-}",   // hyphen moved
      u"{01234567-89AB-CDEF-0123456789ABCDEF01}",  // hyphen missing
      u"{01234567-89AB-CDEF-0123-456789ABCDEG}",   // not a hex digit
      u"{01234567-89AB-CDEF-0123-456789ABCDEF} ",  // trailing blank
      u"{01234567-89AB-CDEF-0123-456789ABCDE}",    // too short
      u"{+1234567-89AB-CDEF-0123-456789ABCDEF}",   // sign where a digit belongs
  };
  for (const char16_t* s : refused) {
    // Starting from a known value is what makes a partial write by a failed parse visible.
    TGUID g = GuidTestSample;
    EXPECT_FALSE(TryStringToGUID(s, g)) << String(s);
    EXPECT_EQ(g, GuidTestSample) << "unchanged on failure";
  }
  EXPECT_EQ(MessageOf<EConvertError>([] { StringToGUID(u"{xyz}"); }), u"'{xyz}' is not a valid GUID value");
}

TEST(GuidTest, EqualityAndEmptiness) {
  TGUID g = GuidTestSample;
  EXPECT_TRUE(IsEqualGUID(g, GuidTestSample));
  // A single flipped bit in the very last byte shows that the comparison covers the whole record.
  g.D4[7] ^= 1;
  EXPECT_FALSE(g == GuidTestSample);
  EXPECT_FALSE(IsEqualGUID(g, GuidTestSample));
  EXPECT_TRUE(TGUID::Empty().IsEmpty());
  EXPECT_FALSE(g.IsEmpty());
}

TEST(GuidTest, CreateGUIDIsRandomVersionFour) {
  const TGUID a = CreateGUID();
  const TGUID b = CreateGUID();
  EXPECT_FALSE(a == b);
  for (const TGUID& g : {a, b}) {
    // The version is the top four bits of the third field, and the variant is the top two bits of
    // the first D4 byte, which must read 10.
    EXPECT_EQ(g.D3 >> 12, 4);           // version
    EXPECT_EQ(g.D4[0] & 0xC0, 0x80);    // RFC 4122 variant
    // Position 15 is the first digit of the third group: one brace, eight digits, a hyphen, four
    // digits and another hyphen come before it.
    EXPECT_EQ(GUIDToString(g)[15], u'4');
  }
}
