// Code page conversion, the ANSI code page setting, locale comparison and
// case mapping.
#include <gtest/gtest.h>

#include <string>

#include "Sys.CodePages.h"
#include "Sys.Exceptions.h"
#include "TestSupport.h"

using namespace Sys;
using TestSupport::MessageOf;
using TestSupport::S;

namespace CodePagesTestSupport {

// Each byte becomes two upper-case digits, high half first, with a space between bytes and none at
// the ends, so the result compares directly with the tables below: 0xE9 gives 14 and 9, "E9". With
// n at 0 the result is empty.
std::string Hex(const char* p, int n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string r;
  for (int i = 0; i < n; ++i) {
    if (i) r += ' ';
    // The cast comes before the shift because a plain char may be signed: 0xE9 would then be
    // negative and index in front of the digits.
    r += digits[static_cast<uint8_t>(p[i]) >> 4];
    r += digits[static_cast<uint8_t>(p[i]) & 15];
  }
  return r;
}

// Converts in two calls, the first without a buffer to learn the size, the second into a buffer of
// exactly that size. Both must report the same number, so each test that encodes through here also
// checks that counting and writing agree. A mismatch is recorded but does not stop the test.
std::string Encode(uint32_t cp, const String& s) {
  const int n = UnicodeToCodePage(cp, s.c_str(), s.Length(), nullptr, 0);
  std::string buf(static_cast<std::size_t>(n), '\0');
  EXPECT_EQ(UnicodeToCodePage(cp, s.c_str(), s.Length(), buf.data(), n), n);
  return Hex(buf.data(), n);
}

// Takes the length from the list, so a zero byte inside is kept: {0x41, 0x00, 0x42} gives three
// bytes, where a C string would end after the first.
std::string Bytes(std::initializer_list<uint8_t> b) { return std::string(b.begin(), b.end()); }

// Switches the process ANSI code page for one test.
class TAnsiCodePageScope {
 public:
  // The old page is saved before the body sets the new one. If the new page is refused with an
  // exception, the object was never constructed and its destructor does not run.
  explicit TAnsiCodePageScope(uint16_t cp) : FSaved(AnsiCodePage()) { SetAnsiCodePage(cp); }
  // Runs on an early return from a failed ASSERT too, so later tests still find the page they
  // expect.
  ~TAnsiCodePageScope() { SetAnsiCodePage(FSaved); }

 private:
  uint16_t FSaved;
};

// Does for the collation locale what the scope above does for the code page. Scopes that nest
// unwind in reverse order, each putting back what it found.
class TCollationLocaleScope {
 public:
  explicit TCollationLocaleScope(const String& locale) : FSaved(CollationLocale()) { SetCollationLocale(locale); }
  ~TCollationLocaleScope() { SetCollationLocale(FSaved); }

 private:
  String FSaved;
};

}  // namespace CodePagesTestSupport

using namespace CodePagesTestSupport;

// The other tests count on these values, for instance where StringToAnsi is called without a page.
// They hold in any test order only while whoever changes a setting restores it.
TEST(CodePagesTest, DefaultsAreFixed) {
  EXPECT_EQ(AnsiCodePage(), 1252);
  EXPECT_EQ(CollationLocale(), u"en_US");
}

// Each text takes two ways: the raw buffer call through Encode, and an AnsiString that carries its
// page, so that AnsiToString needs no page argument to get the text back. In UTF-8 the euro sign
// takes three bytes and the clef, a surrogate pair, four: seven in all.
TEST(CodePagesTest, TextRoundTripsThroughEveryKindOfCodePage) {
  struct Case {
    uint32_t cp;
    const char* text;
    const char* bytes;
  };
  const Case cases[] = {
      {1252, "Aé€", "41 E9 80"},
      {1250, "ř", "F8"},
      {1251, "Жж", "C6 E6"},
      {874, "ก", "A1"},
      {437, "é", "82"},
      {850, "Ø", "9D"},
      {932, "日本", "93 FA 96 7B"},
      {936, "中", "D6 D0"},
      {949, "한", "C7 D1"},
      {950, "中", "A4 A4"},
      {20127, "Az", "41 7A"},
      {28591, "é", "E9"},
      {28592, "ř", "F8"},
      {65001, "€𝄞", "E2 82 AC F0 9D 84 9E"},
      {1200, "AB", "41 00 42 00"},
      {1201, "AB", "00 41 00 42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp);
    const String text = S(c.text);
    const std::string hex = Encode(c.cp, text);
    EXPECT_EQ(hex, c.bytes);
    const AnsiString a = StringToAnsi(text, c.cp);
    EXPECT_EQ(a.CodePage(), c.cp);
    EXPECT_EQ(Hex(a.c_str(), a.Length()), c.bytes);
    EXPECT_EQ(AnsiToString(a), text);
  }
}

TEST(CodePagesTest, UnmappableCharactersGetBestFitOrQuestionMark) {
  struct Case {
    uint32_t cp;
    const char* text;
    const char* bytes;
  };
  const Case cases[] = {
      {1252, "Ж", "3F"},                    // no such letter: '?'
      {1252, "Āž", "41 9E"},                // base letter; ž exists in 1252
      {1252, "Ａ", "41"},                   // full-width form
      {1252, "😀", "3F 3F"},                 // one '?' per UTF-16 unit
      {20127, "é", "65"},                   // ASCII: the letter without accent
      {932, "ก", "3F"},                     // double-byte page: '?' too
      {932, "Ａ日", "82 60 93 FA"},         // a mapped full-width form stays
      {65001, "\xED\xA0\x80", "EF BF BD"},  // (decoded lone surrogate) -> U+FFFD
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Encode(c.cp, S(c.text)), c.bytes);
  }
  // A lone surrogate unit written to UTF-8 and to a single-byte page.
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  char out[8];
  // One byte for 'a', three for U+FFFD and one for 'b' make five. ASSERT is needed because Hex
  // then reads that many bytes of a buffer that was never initialised.
  ASSERT_EQ(UnicodeToCodePage(CP_UTF8, lone, 3, out, 8), 5);
  EXPECT_EQ(Hex(out, 5), "61 EF BF BD 62");
  ASSERT_EQ(UnicodeToCodePage(1252, lone, 3, out, 8), 3);
  EXPECT_EQ(Hex(out, 3), "61 3F 62");
}

TEST(CodePagesTest, UndefinedBytesDecodeToReplacementCharacter) {
  struct Case {
    uint32_t cp;
    std::string bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {1253, Bytes({0x41, 0xD2}), u"A\uFFFD"},   // undefined in the Greek page
      {1252, Bytes({0x81}), u"\u0081"},          // the Western page keeps C1 controls
      {65001, Bytes({0x61, 0xC3}), u"a\uFFFD"},  // truncated sequence
      {65001, Bytes({0xFF, 0x62}), u"\uFFFDb"}, {932, Bytes({0x41, 0x82}), u"A\uFFFD"},  // lead byte without trail
      {20127, Bytes({0xE9}), u"\uFFFD"},        {1200, Bytes({0x41, 0x00, 0x42}), u"A\uFFFD"},  // odd final byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp);
    // The size is passed explicitly because the UTF-16 case has a zero in its second byte. There
    // 41 00 makes the A, and the 42 left over makes one U+FFFD.
    EXPECT_EQ(CodePageToString(c.cp, c.bytes.data(), c.bytes.size()).View(), c.text);
  }
}

TEST(CodePagesTest, BufferConversionsCountAndRefuseShortBuffers) {
  // Three UTF-16 units that take five bytes in page 932: two for each ideograph and one for the
  // letter.
  const String text = S("日本a");
  // Counting needs no buffer.
  EXPECT_EQ(UnicodeToCodePage(932, text.c_str(), 3, nullptr, 0), 5);
  char out[5];
  // One byte short gives 0, not the number of bytes that would fit. The next successful call sets
  // the error back to cpeNone.
  EXPECT_EQ(UnicodeToCodePage(932, text.c_str(), 3, out, 4), 0);
  EXPECT_EQ(LastCodePageError(), TCodePageError::cpeInsufficientBuffer);
  EXPECT_EQ(UnicodeToCodePage(932, text.c_str(), 3, out, 5), 5);
  EXPECT_EQ(LastCodePageError(), TCodePageError::cpeNone);

  const std::string bytes = Bytes({0x93, 0xFA, 0x96, 0x7B, 0x61});
  char16_t units[3];
  EXPECT_EQ(CodePageToUnicode(932, bytes.data(), 5, nullptr, 0), 3);
  EXPECT_EQ(CodePageToUnicode(932, bytes.data(), 5, units, 2), 0);
  EXPECT_EQ(LastCodePageError(), TCodePageError::cpeInsufficientBuffer);
  EXPECT_EQ(CodePageToUnicode(932, bytes.data(), 5, units, 3), 3);
  EXPECT_EQ(std::u16string_view(units, 3), text.View());

  // The same rules for the table-driven, UTF-8 and UTF-16 roads.
  for (uint32_t cp : {1252u, 65001u, 1200u}) {
    SCOPED_TRACE(cp);
    // Three bytes for 1252 and UTF-8, six for UTF-16, so need - 1 is one byte short in each case.
    const int need = UnicodeToCodePage(cp, u"abc", 3, nullptr, 0);
    std::string buf(static_cast<std::size_t>(need), '\0');
    EXPECT_EQ(UnicodeToCodePage(cp, u"abc", 3, buf.data(), need - 1), 0);
    EXPECT_EQ(LastCodePageError(), TCodePageError::cpeInsufficientBuffer);
    EXPECT_EQ(UnicodeToCodePage(cp, u"abc", 3, buf.data(), need), need);
    EXPECT_EQ(CodePageToUnicode(cp, buf.data(), need, units, 2), 0);
    EXPECT_EQ(CodePageToUnicode(cp, buf.data(), need, units, 3), 3);
  }
  // An empty text also returns 0, so only the error code tells it from a refusal.
  EXPECT_EQ(UnicodeToCodePage(1252, u"", 0, out, 5), 0);
  EXPECT_EQ(LastCodePageError(), TCodePageError::cpeNone);
  // A negative length is an invalid parameter here, not a request to measure a terminated string.
  EXPECT_EQ(UnicodeToCodePage(1252, u"a", -1, out, 5), 0);
  EXPECT_EQ(LastCodePageError(), TCodePageError::cpeInvalidParameter);
}

TEST(CodePagesTest, UnknownCodePagesAreRefused) {
  EXPECT_FALSE(IsValidCodePage(12345));
  EXPECT_FALSE(IsValidCodePage(1999));
  EXPECT_EQ(CodePageMaxCharSize(12345), 0);
  char out[4];
  EXPECT_EQ(UnicodeToCodePage(12345, u"a", 1, out, 4), 0);
  EXPECT_EQ(LastCodePageError(), TCodePageError::cpeInvalidParameter);
  // The buffer call reports an unknown page by its error code, while the string functions throw.
  EXPECT_EQ(MessageOf<EOSError>([] { StringToAnsi(u"a", 12345); }),
            u"System Error.  Code: 87.\r\nThe parameter is incorrect");
  EXPECT_EQ(TestSupport::MessageOf<EArgumentException>([&] { SetAnsiCodePage(12345); }),
            u"Code page not supported: 12345");
  // The refused setting left the old page in force.
  EXPECT_EQ(AnsiCodePage(), 1252);
}

// CP_ACP stands for the current ANSI page, 1252 here, hence 1. UTF-16 counts 2, the size of one
// unit, though a surrogate pair takes two of them.
TEST(CodePagesTest, MaxCharSizePerCodePage) {
  const std::pair<uint32_t, int> cases[] = {{1252, 1}, {437, 1},   {20127, 1}, {28591, 1}, {932, 2},
                                            {936, 2},  {949, 2},   {950, 2},   {65001, 4}, {1200, 2},
                                            {1201, 2}, {54936, 4}, {CP_ACP, 1}};
  for (auto [cp, size] : cases) {
    SCOPED_TRACE(cp);
    EXPECT_TRUE(IsValidCodePage(cp));
    EXPECT_EQ(CodePageMaxCharSize(cp), size);
  }
}

TEST(CodePagesTest, AnsiStringsFollowTheProcessAnsiCodePage) {
  const AnsiString fromDefault = StringToAnsi(u"é");
  EXPECT_EQ(fromDefault.CodePage(), 1252);
  // The page of such a string is looked up when it is decoded, not when it is made: the same byte
  // C6 reads as Æ under 1252 and as Ж under 1251 below.
  const AnsiString untagged("\xC6", 1, CP_ACP);  // no code page of its own
  EXPECT_EQ(AnsiToString(untagged).View(), u"Æ");
  {
    TAnsiCodePageScope scope(1251);
    EXPECT_EQ(CodePageMaxCharSize(CP_ACP), 1);
    const AnsiString a = StringToAnsi(u"Ж");
    EXPECT_EQ(a.CodePage(), 1251);
    EXPECT_EQ(Hex(a.c_str(), a.Length()), "C6");
    EXPECT_EQ(AnsiToString(untagged).View(), u"Ж");
    // A string that carries its code page keeps its meaning.
    EXPECT_EQ(AnsiToString(fromDefault).View(), u"é");
  }
  {
    TAnsiCodePageScope scope(932);
    EXPECT_EQ(CodePageMaxCharSize(CP_ACP), 2);
    EXPECT_EQ(StringToAnsi(u"日").Length(), 2);
  }
  EXPECT_EQ(AnsiCodePage(), 1252);
}

TEST(CodePagesTest, LocaleComparisonOrdersLinguistically) {
  struct Case {
    const char* a;
    const char* b;
    TLocaleCompareOptions options;
    int expected;
  };
  const TLocaleCompareOptions none{}, ic{TLocaleCompare::lcIgnoreCase}, ss{TLocaleCompare::lcStringSort},
      icss{TLocaleCompare::lcIgnoreCase, TLocaleCompare::lcStringSort};
  const Case cases[] = {
      {"a", "B", none, -1},                        // ordinal order would put B first
      {"a", "A", none, -1},                        // case decides last, lower case first
      {"a", "A", ic, 0},       {"ä", "a", ic, 1},  // accents still count
      {"ä", "b", none, -1},    {"abc", "abc", none, 0},
      {"a-c", "ab", none, 1},                                // word sort: the hyphen hardly counts
      {"a-c", "ab", ss, -1},                                 // string sort: a symbol, before letters
      {"a'c", "ab", ss, -1},   {"co-op", "coop", none, -1},  // only the mark tells them apart
      {"-", "1", ss, -1},      {"1", "a", none, -1},
      {"A-C", "ab", icss, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(LocaleCompare(S(c.a), S(c.b), c.options), c.expected);
    // Swapping the texts must flip the sign exactly, and equal texts must stay at 0.
    EXPECT_EQ(LocaleCompare(S(c.b), S(c.a), c.options), -c.expected);
  }
  EXPECT_EQ(AnsiCompareStr(u"a", u"B"), -1);
  EXPECT_TRUE(AnsiSameText(u"STRASSE", u"strasse"));
  // ANSI texts are read in their own code pages.
  EXPECT_EQ(LocaleCompare(StringToAnsi(u"Жa", 1251), StringToAnsi(u"Жa", 866), ss), 0);
  // Shows that the options reach the ANSI overload: as a symbol the hyphen sorts before the a,
  // while a word sort would nearly skip it and put b after a.
  EXPECT_EQ(LocaleCompare(StringToAnsi(u"x-b"), StringToAnsi(u"xa"), ss), -1);
}

TEST(CodePagesTest, CollationLocaleSettingChangesOrder) {
  EXPECT_EQ(LocaleCompare(u"ä", u"z"), -1);
  {
    TCollationLocaleScope scope(u"sv_SE");
    EXPECT_EQ(CollationLocale(), u"sv_SE");
    EXPECT_EQ(LocaleCompare(u"ä", u"z"), 1);  // Swedish sorts ä after z
  }
  // The order must change back with the setting, so a collator kept from the Swedish scope must
  // not be used here.
  EXPECT_EQ(LocaleCompare(u"ä", u"z"), -1);
}

// Mappings that would change the number of units are not applied in full: ß stays instead of
// becoming SS, and İ becomes a plain i without a combining dot. The pair outside the BMP is mapped
// as one character, two units to two.
TEST(CodePagesTest, CaseMappingCoversUnicodeAndKeepsLength) {
  EXPECT_EQ(AnsiUpperCase(S("straße é ǆ ж")), S("STRAßE É Ǆ Ж"));
  EXPECT_EQ(AnsiLowerCase(S("ÀB İ Ж")), S("àb i ж"));  // one unit for one unit
  EXPECT_EQ(AnsiUpperCase(S("𐐨x")), S("𐐀X"));          // outside the BMP
  const String same = u"ABC 123";
  const String upper = AnsiUpperCase(same);
  EXPECT_EQ(upper, same);
  EXPECT_EQ(upper.Data(), same.Data());  // unchanged text shares its buffer
  EXPECT_EQ(AnsiUpperCase(String()), String());
}

TEST(CodePagesTest, CachesRebuildAfterShutDown) {
  // Makes sure a converter has been used before the shutdown, so the same call afterwards has to
  // work without it.
  EXPECT_EQ(Encode(932, u"日"), "93 FA");
  FinalizeCodePages();
  EXPECT_EQ(Encode(932, u"日"), "93 FA");
  EXPECT_EQ(LocaleCompare(u"a", u"B"), -1);
}
