// The text encodings: byte forms of each encoding, range and room checks,
// the shared instances and the code-page cache.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Ferrin.Common.VexClasses.h"
#include "Sys.CodePages.h"
#include "Sys.Exceptions.h"

using namespace Ferrin;
using Sys::String;
using Sys::TBytes;

namespace {

// Copies the bytes into a std::vector so that they compare with brace lists and a mismatch prints
// each byte.
std::vector<uint8_t> Vec(const TBytes& b) { return std::vector<uint8_t>(b.begin(), b.end()); }

TBytes Bytes(std::initializer_list<uint8_t> l) { return TBytes(l); }

// Expects the plain Exception "Invalid buffer length".
template <class F>
void ExpectInvalidBufferLength(F f, const char* what) {
  // The handler also catches classes derived from Sys::Exception, so the ClassName check is what
  // makes a more specific error fail here. An exception of another type leaves the helper and
  // fails the calling test.
  try {
    f();
    ADD_FAILURE() << what << ": no error";
  } catch (const Sys::Exception& e) {
    EXPECT_EQ(e.ClassName(), u"Exception") << what;
    EXPECT_EQ(e.Message(), u"Invalid buffer length") << what;
  }
}

}  // namespace

TEST(EncodingTest, TextToBytesAndBackTable) {
  struct Case {
    // A function instead of an instance, so the encoding is fetched when its row runs. Lambdas
    // without captures convert to this type, which lets GetEncoding(n) rows stand beside the plain
    // accessors.
    Encoding* (*get)();
    const char16_t* text;
    std::vector<uint8_t> bytes;
    // False where encoding loses text: the unpaired surrogate becomes U+FFFD (EF BF BD) and U+0416
    // becomes '?', so decoding cannot give the original back.
    bool roundTrip;
  };
  // U+1F600 is the surrogate pair D83D DE00 in UTF-16, hence D8 3D DE 00 in big-endian form, but a
  // single four-byte sequence in UTF-8. The Default rows hold only while the process ANSI code
  // page is 1252.
  const Case cases[] = {
      {&Encoding::Unicode, u"AB", {0x41, 0x00, 0x42, 0x00}, true},
      {&Encoding::BigEndianUnicode, u"AB", {0x00, 0x41, 0x00, 0x42}, true},
      {&Encoding::BigEndianUnicode, u"\U0001F600", {0xD8, 0x3D, 0xDE, 0x00}, true},
      {&Encoding::UTF8, u"\u20AC", {0xE2, 0x82, 0xAC}, true},
      {&Encoding::UTF8, u"a\U0001F600", {0x61, 0xF0, 0x9F, 0x98, 0x80}, true},  // surrogate pair
      {&Encoding::UTF8, u"\xD800x", {0xEF, 0xBF, 0xBD, 0x78}, false},           // unpaired surrogate
      {&Encoding::Default, u"\u20AC\u00E9", {0x80, 0xE9}, true},                // windows-1252
      {&Encoding::Default, u"\u0416", {'?'}, false},                            // not in 1252
      {&Encoding::ASCII, u"caf\u00E9", {'c', 'a', 'f', 0xE9}, true},            // the ANSI page's byte
      {[] { return Encoding::GetEncoding(1251); }, u"\u0416\u20AC", {0xC6, 0x88}, true},
      {[] { return Encoding::GetEncoding(932); }, u"\u65E5\u672C", {0x93, 0xFA, 0x96, 0x7B}, true},
      {&Encoding::UTF8, u"", {}, true},
      {[] { return Encoding::GetEncoding(1251); }, u"", {}, true},
  };
  for (const Case& c : cases) {
    Encoding* e = c.get();
    const TBytes bytes = e->GetBytes(String(c.text));
    EXPECT_EQ(Vec(bytes), c.bytes) << e->ClassName() << ": " << String(c.text);
    if (c.roundTrip) {
      EXPECT_EQ(e->GetString(bytes), c.text) << e->ClassName() << ": " << String(c.text);
    }
  }
}

// Malformed input raises no error. The rows fix how many replacement characters appear: one for
// each broken sequence, not one for each byte, so C0 AF gives a single U+FFFD. A decoder that
// replaced byte by byte would fail here.
TEST(EncodingTest, InvalidUtf8DecodesToReplacementCharacters) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char16_t* text;
  };
  const Case cases[] = {
      {{0x61, 0xFF, 0x62}, u"a\uFFFDb"},          // never a UTF-8 byte
      {{0x61, 0xE2, 0x82}, u"a\uFFFD"},           // sequence cut short
      {{0xC0, 0xAF}, u"\uFFFD"},                  // overlong form of '/'
      {{0xED, 0xA0, 0x80}, u"\uFFFD"},            // an encoded surrogate
      {{0xF0, 0x9F, 0x98, 0x80}, u"\U0001F600"},  // valid four-byte form
  };
  for (const Case& c : cases) {
    const TBytes b(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(Encoding::UTF8()->GetWideString(b), c.text);
  }
}

TEST(EncodingTest, OddByteCountsIgnoreTheLastByte) {
  const TBytes le = Bytes({0x41, 0x00, 0x42, 0x00, 0x43, 0x00});
  // Five bytes hold two whole units and the low byte of 'C', which is dropped.
  EXPECT_EQ(Encoding::Unicode()->GetWideString(le, 0, 5), u"AB");
  // The byte index need not be even. Bytes 1 to 3 are 00 42 00: the first two read as the unit
  // 0x4200 and the third is left over.
  EXPECT_EQ(Encoding::Unicode()->GetWideString(le, 1, 3), u"\u4200");
  EXPECT_EQ(Encoding::Unicode()->GetWideString(Bytes({0x41})), u"");
  const TBytes be = Bytes({0x00, 0x41, 0x00, 0x42, 0x00});
  EXPECT_EQ(Encoding::BigEndianUnicode()->GetWideString(be), u"AB");
  // The limits come from the counts alone: 5 / 2 = 2 units and 3 * 2 = 6 bytes for UTF-16. UTF-8
  // reckons three bytes for each UTF-16 unit, 4 * 3 = 12, which also covers surrogate pairs, as
  // these take four bytes for two units.
  EXPECT_EQ(Encoding::Unicode()->GetMaxCharCount(5), 2);
  EXPECT_EQ(Encoding::Unicode()->GetMaxByteCount(3), 6);
  EXPECT_EQ(Encoding::UTF8()->GetMaxByteCount(4), 12);
  EXPECT_EQ(Encoding::UTF8()->GetMaxCharCount(7), 7);
  EXPECT_EQ(Encoding::Default()->GetMaxByteCount(7), 7);
}

TEST(EncodingTest, AnsiFormsOnEveryEncoding) {
  // The ANSI text is read by its code page before it is encoded again: E9 becomes U+00E9, then C3
  // A9 in UTF-8 or E9 00 in UTF-16. Copying the source bytes straight through would pass for
  // Default but fail for those two.
  const Sys::AnsiString ansi("caf\xE9", 4, Sys::CP_ACP);  // café in 1252
  EXPECT_EQ(Vec(Encoding::Default()->GetBytes(ansi)), (std::vector<uint8_t>{'c', 'a', 'f', 0xE9}));
  EXPECT_EQ(Vec(Encoding::UTF8()->GetBytes(ansi)), (std::vector<uint8_t>{'c', 'a', 'f', 0xC3, 0xA9}));
  EXPECT_EQ(Vec(Encoding::Unicode()->GetBytes(ansi)), (std::vector<uint8_t>{'c', 0, 'a', 0, 'f', 0, 0xE9, 0}));
  EXPECT_EQ(Vec(Encoding::GetEncoding(28591)->GetBytes(ansi)), (std::vector<uint8_t>{'c', 'a', 'f', 0xE9}));

  const TBytes utf8 = Bytes({'c', 'a', 'f', 0xC3, 0xA9});
  const Sys::AnsiString back = Encoding::UTF8()->GetAnsiString(utf8);
  EXPECT_EQ(back.View(), std::string_view("caf\xE9"));
  // Index and count are in source bytes, from 0. Bytes 3 and 4 are C3 A9, which together give the
  // single ANSI byte E9.
  EXPECT_EQ(Encoding::UTF8()->GetAnsiString(utf8, 3, 2).View(), std::string_view("\xE9"));
  EXPECT_EQ(Encoding::Default()->GetAnsiString(Bytes({'x', 'y', 'z'}), 1, 2).View(), std::string_view("yz"));
  EXPECT_TRUE(Encoding::Default()->GetAnsiString(Bytes({'x'}), 0, 0).IsEmpty());
}

TEST(EncodingTest, RangeFormsWriteAtByteIndex) {
  // The calls below share this buffer, so a later check may see bytes left by an earlier call.
  // Text indexes count from 1, while the byte index into the buffer counts from 0.
  TBytes buf(8);
  // Unicode d: units 2..3 of "abcd" at byte 1.
  EXPECT_EQ(Encoding::Unicode()->GetBytes(String(u"abcd"), 2, 2, buf, 1), 4);
  // The units 'b' and 'c' take bytes 1 to 4 as 62 00 63 00. The bytes around them keep their
  // initial zeros.
  EXPECT_EQ(Vec(buf), (std::vector<uint8_t>{0, 'b', 0, 'c', 0, 0, 0, 0}));
  EXPECT_EQ(Encoding::BigEndianUnicode()->GetBytes(String(u"xy"), 1, 1, buf, 6), 2);
  EXPECT_EQ(buf[6], 0);
  EXPECT_EQ(buf[7], 'x');
  // ANSI b counts ANSI characters from 1.
  EXPECT_EQ(Encoding::Default()->GetBytes(Sys::AnsiString("hello"), 2, 3, buf, 0), 3);
  // Characters 2 to 4 of "hello" are "ell", written to bytes 0 to 2.
  EXPECT_EQ(buf[0], 'e');
  EXPECT_EQ(buf[2], 'l');
  // ANSI d converts the whole text first, then counts its ANSI characters.
  EXPECT_EQ(Encoding::Default()->GetBytes(String(u"\u20ACz"), 1, 2, buf, 3), 2);
  // The euro sign is the one byte 0x80 in code page 1252, so the two characters give two bytes,
  // with 'z' at byte 4.
  EXPECT_EQ(buf[3], 0x80);
  // UTF-8 b returns the characters taken, d the bytes written.
  EXPECT_EQ(Encoding::UTF8()->GetBytes(Sys::AnsiString("a\x80"), 2, 1, buf, 0), 1);
  EXPECT_EQ(Vec(buf).at(2), 0xAC);  // E2 82 AC
  // The three bytes fill 5 to 7, the end of the eight-byte buffer: an exact fit is accepted.
  EXPECT_EQ(Encoding::UTF8()->GetBytes(String(u"\u20AC"), 1, 1, buf, 5), 3);
  // UTF-8 d takes the units as Copy does: cut at the end of the text.
  EXPECT_EQ(Encoding::UTF8()->GetBytes(String(u"ab"), 2, 10, buf, 0), 1);
  EXPECT_EQ(buf[0], 'b');
  // charCount 0 or below writes nothing.
  EXPECT_EQ(Encoding::Unicode()->GetBytes(String(u"ab"), 1, 0, buf, 0), 0);
  // The negative count comes back unchanged, so the result is not always a number of bytes
  // written.
  EXPECT_EQ(Encoding::Default()->GetBytes(Sys::AnsiString("ab"), 1, -1, buf, 0), -1);
  EXPECT_EQ(Encoding::GetEncoding(1251)->GetBytes(String(u"ab"), 1, 0, buf, 0), 0);
  EXPECT_EQ(Encoding::GetEncoding(1251)->GetBytes(String(u"\u0416b"), 1, 2, buf, 6), 2);
  EXPECT_EQ(buf[6], 0xC6);
}

TEST(EncodingTest, RangesOutsideSourceOrTargetAreRefused) {
  // The buffer starts as four zero bytes, and the last check of the test shows that none of the
  // refused calls wrote to it.
  TBytes buf(4);
  const TBytes src = Bytes({1, 2, 3, 4});
  const String text = u"abc";
  const Sys::AnsiString ansi("abc");
  Encoding* cp1251 = Encoding::GetEncoding(1251);
  // Source ranges.
  ExpectInvalidBufferLength([&] { Encoding::Default()->GetBytes(ansi, 3, 2, buf, 0); }, "ANSI b past source");
  // ANSI characters count from 1, so index 0 lies before the text even though the count of 1 would
  // fit.
  ExpectInvalidBufferLength([&] { Encoding::Default()->GetBytes(ansi, 0, 1, buf, 0); }, "ANSI b charIndex 0");
  ExpectInvalidBufferLength([&] { Encoding::Unicode()->GetBytes(text, 2, 3, buf, 0); }, "Unicode d past source");
  // An extreme index tests the range arithmetic itself: subtracting 1 from INT32_MIN overflows in
  // 32 bits, so a check that did so could let the range through.
  ExpectInvalidBufferLength([&] { Encoding::Unicode()->GetBytes(text, INT32_MIN, 2, buf, 0); }, "Unicode d far before");
  ExpectInvalidBufferLength([&] { Encoding::UTF8()->GetBytes(ansi, 2, 5, buf, 0); }, "UTF-8 b past source");
  ExpectInvalidBufferLength([&] { cp1251->GetBytes(text, 3, 2, buf, 0); }, "code page d past source");
  ExpectInvalidBufferLength([&] { Encoding::Default()->GetAnsiString(src, 2, 3); }, "ANSI f");
  ExpectInvalidBufferLength([&] { Encoding::Unicode()->GetWideString(src, -1, 2); }, "Unicode h");
  ExpectInvalidBufferLength([&] { Encoding::BigEndianUnicode()->GetWideString(src, 3, 2); }, "big-endian h");
  // Index 4 equals the length of src, so even one byte is too many.
  ExpectInvalidBufferLength([&] { Encoding::UTF8()->GetWideString(src, 4, 1); }, "UTF-8 h");
  ExpectInvalidBufferLength([&] { cp1251->GetWideString(src, 1, 4); }, "code page h");
  // With equal encodings nothing needs converting, yet the range is still checked: 2 + 3 is more
  // than the 4 source bytes.
  ExpectInvalidBufferLength([&] { Encoding::Convert(cp1251, cp1251, src, 2, 3); }, "Convert, same encoding");
  // Target room.
  ExpectInvalidBufferLength([&] { Encoding::Default()->GetBytes(ansi, 1, 3, buf, 2); }, "ANSI b room");
  ExpectInvalidBufferLength([&] { Encoding::Unicode()->GetBytes(text, 1, 3, buf, 0); }, "Unicode d room");
  // Room is measured in encoded bytes, not characters: the one euro sign needs three bytes and
  // only two remain from index 2.
  ExpectInvalidBufferLength([&] { Encoding::UTF8()->GetBytes(String(u"\u20AC"), 1, 1, buf, 2); }, "UTF-8 d room");
  ExpectInvalidBufferLength([&] { Encoding::UTF8()->GetBytes(text, 1, 1, buf, -1); }, "UTF-8 d negative index");
  // Index 5 is beyond the four-byte array. Index 4, the very end, gets a different error, as the
  // next test shows.
  ExpectInvalidBufferLength([&] { cp1251->GetBytes(text, 1, 1, buf, 5); }, "code page d index past array");
  EXPECT_EQ(Vec(buf), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(EncodingTest, CodePageConversionFailuresRaiseOSError) {
  TBytes buf(4);
  Encoding* cp1251 = Encoding::GetEncoding(1251);
  // Five bytes do not fit into four. Code-page encodings report this as EOSError, while the ANSI,
  // Unicode and UTF-8 forms above raise "Invalid buffer length".
  EXPECT_THROW(cp1251->GetBytes(String(u"abcde"), 1, 5, buf, 0), Sys::EOSError);  // short array
  EXPECT_THROW(cp1251->GetBytes(String(u"a"), 1, 1, buf, 4), Sys::EOSError);      // no room left
  // GetEncoding accepts a page number it cannot convert with; the error comes only when text or
  // bytes are converted.
  Encoding* unknown = Encoding::GetEncoding(12345);
  EXPECT_FALSE(unknown->IsSingleByte());
  EXPECT_THROW(unknown->GetBytes(String(u"a")), Sys::EOSError);
  EXPECT_THROW(unknown->GetWideString(Bytes({'a'})), Sys::EOSError);
  // Empty text gives an empty array without an error, even for a page on which other text fails.
  EXPECT_TRUE(unknown->GetBytes(String()).IsEmpty());
}

TEST(EncodingTest, SharedInstancesAndCodePageCache) {
  // These checks compare pointers: a page that has a shared instance must give that very object,
  // not a second encoding of the same page.
  EXPECT_EQ(Encoding::GetEncoding(1200), Encoding::Unicode());
  EXPECT_EQ(Encoding::GetEncoding(1201), Encoding::BigEndianUnicode());
  EXPECT_EQ(Encoding::GetEncoding(20127), Encoding::ASCII());
  EXPECT_EQ(Encoding::GetEncoding(65001), Encoding::UTF8());
  // True only while 1252 is the process ANSI code page; DefaultFollowsTheAnsiCodePageAtStartUp
  // covers other pages.
  EXPECT_EQ(Encoding::GetEncoding(1252), Encoding::Default());
  EXPECT_EQ(Encoding::ANSI(), Encoding::Default());
  EXPECT_EQ(Encoding::Default()->ClassName(), u"ANSIEncoding");

  Encoding* a = Encoding::GetEncoding(1251);
  EXPECT_EQ(a->ClassName(), u"CodePageEncoding");
  EXPECT_EQ(Encoding::GetEncoding(1251), a);
  // static_cast checks nothing at run time, so it fits only pages that give a CodePageEncoding, as
  // the class name above confirms. Page 1200, for example, gives the shared Unicode instance.
  EXPECT_EQ(static_cast<CodePageEncoding*>(a)->CodePage(), 1251u);
  EXPECT_NE(Encoding::GetEncoding(1250), a);

  EXPECT_TRUE(a->IsSingleByte());
  // Page 932 mixes one-byte and two-byte characters; U+65E5, for instance, takes 93 FA.
  EXPECT_FALSE(Encoding::GetEncoding(932)->IsSingleByte());
  EXPECT_TRUE(Encoding::Default()->IsSingleByte());
  EXPECT_TRUE(Encoding::ASCII()->IsSingleByte());
  EXPECT_FALSE(Encoding::Unicode()->IsSingleByte());
  EXPECT_FALSE(Encoding::UTF8()->IsSingleByte());
}

TEST(EncodingTest, DefaultFollowsTheAnsiCodePageAtStartUp) {
  struct Case {
    uint16_t codePage;
    // A function, so that the instance is looked up after the unit has been set up again for the
    // row.
    Encoding* (*shared)();  // null: a dedicated ANSIEncoding
  };
  const Case cases[] = {
      {1200, &Encoding::Unicode},
      {1201, &Encoding::BigEndianUnicode},
      {20127, &Encoding::ASCII},
      {65001, &Encoding::UTF8},
      {932, nullptr},
  };
  // The ANSI code page is a process-wide setting, so it must be put back for the tests that
  // follow.
  const uint16_t saved = Sys::AnsiCodePage();
  for (const Case& c : cases) {
    // The order matters: the page changes while the unit is down, so that InitVexClassesUnit
    // chooses Default from the new page. Encoding pointers are not kept from one round to the
    // next.
    FinalizeVexClassesUnit();
    Sys::SetAnsiCodePage(c.codePage);
    InitVexClassesUnit();
    if (c.shared) {
      EXPECT_EQ(Encoding::Default(), c.shared()) << c.codePage;
    } else {
      EXPECT_EQ(Encoding::Default()->ClassName(), u"ANSIEncoding");
      EXPECT_FALSE(Encoding::Default()->IsSingleByte());
      EXPECT_EQ(Vec(Encoding::Default()->GetBytes(String(u"\u65E5"))), (std::vector<uint8_t>{0x93, 0xFA}));
    }
    // Asking for the ANSI page by number gives Default itself, whether that is a shared instance
    // or a dedicated one.
    EXPECT_EQ(Encoding::GetEncoding(c.codePage), Encoding::Default()) << c.codePage;
  }
  // The loop ends with page 932 in force. Without this second restart, tests that expect 1252
  // bytes from Default would fail. The checks above use EXPECT, which does not return early, so a
  // failed row still reaches this point.
  FinalizeVexClassesUnit();
  Sys::SetAnsiCodePage(saved);
  InitVexClassesUnit();
  EXPECT_EQ(Encoding::Default()->ClassName(), u"ANSIEncoding");
}

TEST(EncodingTest, ConvertBetweenPages) {
  const TBytes utf8 = Bytes({0xD0, 0x96, 'x', 0xE2, 0x82, 0xAC});  // Ж x €
  EXPECT_EQ(Vec(Encoding::Convert(Encoding::UTF8(), Encoding::GetEncoding(1251), utf8)),
            (std::vector<uint8_t>{0xC6, 'x', 0x88}));
  // The range counts source bytes from 0: index 2 skips D0 96, and the four bytes taken are 'x'
  // and E2 82 AC.
  EXPECT_EQ(Vec(Encoding::Convert(Encoding::UTF8(), Encoding::BigEndianUnicode(), utf8, 2, 4)),
            (std::vector<uint8_t>{0x00, 'x', 0x20, 0xAC}));
  EXPECT_EQ(Vec(Encoding::Convert(Encoding::Unicode(), Encoding::UTF8(), Bytes({0xAC, 0x20}))),
            (std::vector<uint8_t>{0xE2, 0x82, 0xAC}));

  // With equal encodings the bytes are copied without decoding. The range cuts both multi-byte
  // characters, leaving 96 78 E2, which is not valid UTF-8; decoding and encoding it again would
  // put replacement characters in the result.
  const TBytes copy = Encoding::Convert(Encoding::UTF8(), Encoding::UTF8(), utf8, 1, 3);
  EXPECT_EQ(Vec(copy), (std::vector<uint8_t>{0x96, 'x', 0xE2}));  // bytes untouched
  // The result has storage of its own and does not point into the source array.
  EXPECT_NE(copy.Data(), utf8.Data() + 1);
  EXPECT_TRUE(Encoding::Convert(Encoding::UTF8(), Encoding::UTF8(), utf8, 0, 0).IsEmpty());
}

TEST(EncodingTest, BaseEncodingFormsAreAbstract) {
  const Encoding base;
  EXPECT_THROW(base.GetBytes(String(u"a")), Sys::EAbstractError);
  EXPECT_THROW(base.GetWideString(TBytes()), Sys::EAbstractError);
  // An empty array with a zero count still raises, so the base class does not return early for
  // empty input.
  EXPECT_THROW(base.GetString(TBytes(), 0, 0), Sys::EAbstractError);
  // Unlike the conversions, the size limits have a body in the base class: one byte for each
  // character and the reverse.
  EXPECT_EQ(base.GetMaxByteCount(5), 5);
  EXPECT_EQ(base.GetMaxCharCount(6), 6);
}
