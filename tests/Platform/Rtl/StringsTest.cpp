// Strings: sharing, copy-on-write, handles in raw blocks, 1-based routines
// and the UTF-8 edge.
#include <gtest/gtest.h>

#include <cstring>

#include "Sys.Strings.h"

using namespace Sys;

TEST(StringTest, EmptyIsNullAndZeroFilledBlockHoldsEmptyString) {
  String s;
  EXPECT_EQ(s.Data(), nullptr);
  EXPECT_EQ(s.Length(), 0);
  EXPECT_EQ(s.c_str()[0], u'\0');
  EXPECT_EQ(String(u""), s);
  alignas(String) unsigned char block[sizeof(String)] = {};
  EXPECT_TRUE(reinterpret_cast<String*>(block)->IsEmpty());
}

TEST(StringTest, CopySharesAndWriteCopies) {
  String a = u"hello";
  String b = a;
  EXPECT_EQ(a.Data(), b.Data());
  EXPECT_EQ(a.RefCount(), 2);
  b.SetChar(0, u'j');
  EXPECT_EQ(a, u"hello");
  EXPECT_EQ(b, u"jello");
  EXPECT_EQ(a.RefCount(), 1);
}

TEST(StringTest, SetLengthKeepsPrefixAndZeroFills) {
  String a = u"abc";
  String shared = a;
  a.SetLength(5);
  EXPECT_EQ(a.Length(), 5);
  EXPECT_EQ(a[2], u'c');
  EXPECT_EQ(a[3], u'\0');
  EXPECT_EQ(shared, u"abc");
  a.SetLength(2);
  EXPECT_EQ(a, u"ab");
  a.SetLength(0);
  EXPECT_TRUE(a.IsEmpty());
}

TEST(StringTest, HandlesBalanceReferenceCounts) {
  String a = u"value";
  void* slot = nullptr;
  String::AddRefHandle(a.Handle());
  slot = a.Handle();
  EXPECT_EQ(a.RefCount(), 2);
  String back = String::FromHandle(slot);
  EXPECT_EQ(back, u"value");
  EXPECT_EQ(a.RefCount(), 3);
  String::ReleaseHandle(slot);
  EXPECT_EQ(a.RefCount(), 2);
}

TEST(StringTest, ConcatenationAndAppendIncludingSelf) {
  String a = u"ab";
  a += a;
  EXPECT_EQ(a, u"abab");
  EXPECT_EQ(u"<" + a + u'>', u"<abab>");
}

TEST(StringTest, AppendGrowsAnUnsharedBufferInPlaceAndLeavesCopiesAlone) {
  String s(u"ab");
  s += u"c";  // a new buffer with spare room
  const char16_t* grown = s.Data();
  String text = u"abc";
  for (int i = 0; i < 3; ++i) {
    s += u'x';
    text = text + u"x";
    EXPECT_EQ(s.Data(), grown) << "append " << i;
  }
  EXPECT_EQ(s, text);
  EXPECT_EQ(s.c_str()[s.size()], u'\0');

  // A shared buffer is never written: the copy keeps its text.
  const String copy = s;
  s += s;  // appending itself, into a new buffer
  EXPECT_EQ(copy, u"abcxxx");
  EXPECT_EQ(s, u"abcxxxabcxxx");
  s += s.View().substr(0, 3);  // a part of itself, in place
  EXPECT_EQ(s, u"abcxxxabcxxxabc");
}

TEST(StringTest, BuffersEitherSideOfThePoolsLargestBlockGoBackWhereTheyCameFrom) {
  // Buffers up to 1 KiB (the 16-byte header and the terminator included)
  // come from the small-block pool, larger ones from malloc; a release to
  // the wrong one corrupts the heap (the sanitizer build reports it). Each
  // length across the edge, made whole and grown by appends.
  for (std::size_t n = 495; n <= 520; ++n) {
    SCOPED_TRACE(n);
    const String whole(n, u'w');
    String grown;
    for (std::size_t i = 0; i < n; ++i) grown += u'w';
    EXPECT_EQ(grown, whole);
    const AnsiString narrow(2 * n, 'a');
    EXPECT_EQ(narrow.size(), 2 * n);
  }
}

TEST(StringTest, OneBasedRoutines) {
  const String s = u"Hello, World";
  struct {
    int index, count;
    const char16_t* expected;
  } copies[] = {{1, 5, u"Hello"}, {8, 100, u"World"}, {0, 2, u"He"}, {13, 1, u""}, {3, 0, u""}, {3, -1, u""}};
  for (auto& c : copies) EXPECT_EQ(Copy(s, c.index, c.count), c.expected) << c.index << "," << c.count;
  EXPECT_EQ(Pos(u"World", s), 8);
  EXPECT_EQ(Pos(u"o", s, 6), 9);
  EXPECT_EQ(Pos(u"x", s), 0);
  EXPECT_EQ(Pos(u"", s), 0);
  EXPECT_EQ(Trim(u"  a b \t"), u"a b");
  EXPECT_EQ(UpperCase(u"abcäz"), u"ABCäZ");  // ASCII only, as the platform's UpperCase
  EXPECT_EQ(CompareText(u"abc", u"ABD"), -1);
  EXPECT_TRUE(SameText(u"Name", u"NAME"));
  EXPECT_EQ(QuotedStr(u"it's"), u"'it''s'");
  EXPECT_EQ(StringReplace(u"aXbxc", u"x", u"-", true, true), u"a-b-c");
  EXPECT_EQ(StringReplace(u"aXbxc", u"x", u"-", true, false), u"aXb-c");
}

TEST(StringTest, Utf8RoundTripAndInvalidSequences) {
  const String s = u"A\u00E9\u20AC\U0001F600";
  EXPECT_EQ(s.Length(), 5);  // surrogate pair counts two units
  const std::string u8 = s.ToUtf8();
  EXPECT_EQ(u8, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(String::FromUtf8(u8), s);
  EXPECT_EQ(Utf8ToString("a\xC3"), u"a\uFFFD");          // truncated sequence
  EXPECT_EQ(Utf8ToString("\xC0\xAF"), u"\uFFFD");         // overlong
  EXPECT_EQ(Utf8ToString("\xED\xA0\x80"), u"\uFFFD");     // encoded surrogate
  EXPECT_EQ(StringToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");   // lone surrogate
}

TEST(AnsiStringTest, CarriesItsCodePage) {
  AnsiString a("abc", 3, 1252);
  AnsiString b = a;
  b.SetCodePage(65001);
  EXPECT_EQ(a.CodePage(), 1252);
  EXPECT_EQ(b.CodePage(), 65001);
  EXPECT_EQ(Copy(a, 2, 2).CodePage(), 1252);
}

TEST(BytesTest, CopiesShareWritesAndSetLengthMakesUnique) {
  TBytes a{1, 2, 3};
  TBytes b = a;
  b[0] = 9;
  EXPECT_EQ(a[0], 9);  // reference semantics
  b.SetLength(4);
  b[1] = 7;
  EXPECT_EQ(a[1], 2);
  EXPECT_EQ(b.Length(), 4);
  EXPECT_EQ(b[3], 0);
  EXPECT_TRUE(TBytes() == TBytes(nullptr, 0));
  EXPECT_TRUE(a.Copy() == a);
}
