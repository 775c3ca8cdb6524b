// Raw memory access (Marshal) and the wide string builder.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Ferrin.Common.VexClasses.h"
#include "Sys.Exceptions.h"
#include "TestSupport.h"

using namespace Ferrin;
using Sys::String;

// ---------------------------------------------------------------- Marshal

TEST(MarshalTest, ReadsSignedAndUnsignedFromTheSameBytes) {
  // Read as little-endian: FF 7F is 0x7FFF, or 32767, and 00 80 is 0x8000, which is 32768 unsigned
  // and -32768 signed. Offsets count bytes, so 2 reaches the second pair.
  const uint8_t bytes[] = {0xFF, 0x7F, 0x00, 0x80};
  EXPECT_EQ(Marshal::ReadInt8(bytes), -1);
  EXPECT_EQ(Marshal::ReadByte(bytes), 255);
  EXPECT_EQ(Marshal::ReadInt16(bytes), 32767);
  EXPECT_EQ(Marshal::ReadUInt16(bytes, 2), 0x8000);
  EXPECT_EQ(Marshal::ReadInt16(bytes, 2), -32768);
  EXPECT_EQ(Marshal::ReadInt32(bytes), static_cast<int32_t>(0x80007FFF));
}

TEST(MarshalTest, UnalignedWritesReadBack) {
  // The alignment makes sure that buf + 1 is misaligned; without it, that address could happen to
  // be a multiple of eight.
  alignas(8) uint8_t buf[32] = {};
  uint8_t* odd = buf + 1;
  Marshal::WriteInt64(odd, INT64_C(-1234567890123));
  EXPECT_EQ(Marshal::ReadInt64(odd), INT64_C(-1234567890123));
  // Offset 9 from odd is byte 10 of buf. With eight-byte pointers the writes cover bytes 1 to 8,
  // 10 to 17, 19 to 26 and 27 to 30, so none overwrites another.
  Marshal::WriteDouble(odd, 9, 2.5);
  EXPECT_EQ(Marshal::ReadDouble(odd, 9), 2.5);
  Marshal::WriteIntPtr(buf, 19, &buf[3]);
  // Offsets may be negative: buf + 20 - 1 is the byte 19 written above.
  EXPECT_EQ(Marshal::ReadIntPtr(buf + 20, -1), &buf[3]);
  Marshal::WriteUInt32(buf, 27, 0xA1B2C3D4u);
  EXPECT_EQ(Marshal::ReadByte(buf, 27), 0xD4);  // little-endian
  EXPECT_EQ(Marshal::ReadNativeUInt(odd, 9), Marshal::ReadNativeUInt(buf + 10));
  // The operand of sizeof is not evaluated, so the null pointer is never read.
  static_assert(sizeof(Marshal::ReadNativeInt(nullptr)) == sizeof(void*));
}

TEST(MarshalTest, AnsiStringWithLengthKeepsZeroBytes) {
  const char bytes[] = {'a', '\0', 'b', '\0'};
  // A given length is taken as it is, zeros included. Without one, the text ends at the first
  // zero, so the same bytes give length 1 below.
  const Sys::AnsiString s = Marshal::PtrToStringAnsi(bytes, 3);
  // ASSERT stops the test here, because the next lines index into the string.
  ASSERT_EQ(s.Length(), 3);
  EXPECT_EQ(s[1], '\0');
  EXPECT_EQ(s[2], 'b');
  EXPECT_EQ(Marshal::PtrToStringAnsi(bytes).Length(), 1);
  EXPECT_TRUE(Marshal::PtrToStringAnsi(nullptr).IsEmpty());
}

TEST(MarshalTest, UnicodeStringsFromPointers) {
  const char16_t text[] = u"ab\0c";
  EXPECT_EQ(Marshal::PtrToStringUni(text), u"ab");
  // Both sides carry the length 4, since a comparison with a plain literal would end at the zero
  // after "ab".
  EXPECT_EQ(Marshal::PtrToStringUni(text, 4).View(), std::u16string_view(text, 4));
  EXPECT_TRUE(Marshal::PtrToStringUni(nullptr).IsEmpty());
}

TEST(MarshalTest, StringToHGlobalGivesTheStringsOwnCharacters) {
  const String s = u"xyz";
  const char16_t* p = Marshal::StringToHGlobalUni(s);
  // No copy is made, so the pointer is good only while s lives unchanged, and it is not a block
  // for FreeHGlobal.
  EXPECT_EQ(p, s.Data());
  EXPECT_EQ(p[3], u'\0');
  const Sys::AnsiString a("abc");
  EXPECT_EQ(Marshal::StringToHGlobalAnsi(a), a.Data());
  const String empty;
  // An empty string gives a pointer to a terminator, not null, so callers may read it.
  EXPECT_EQ(*Marshal::StringToHGlobalUni(empty), u'\0');
}

TEST(MarshalTest, CopyMovesBytesBetweenArrayAndMemory) {
  Sys::TBytes src{1, 2, 3, 4, 5};
  uint8_t mem[5] = {};
  // The index applies to the array, not to the memory: src[1] to src[3] land in mem[0] to mem[2].
  Marshal::Copy(src, 1, mem, 3);
  EXPECT_EQ(mem[0], 2);
  EXPECT_EQ(mem[2], 4);
  EXPECT_EQ(mem[3], 0);

  Sys::TBytes dst(5);
  Marshal::Copy(mem, dst, 2, 3);
  EXPECT_EQ(dst, (Sys::TBytes{0, 0, 2, 3, 4}));
}

TEST(MarshalTest, CopyWithLengthZeroOrNegativeCopiesNothing) {
  // The two sides start with different values, so a copy in either direction would show.
  Sys::TBytes src{9, 9};
  uint8_t mem[2] = {};
  for (int32_t len : {0, -1}) {
    Marshal::Copy(src, 0, mem, len);
    Marshal::Copy(mem, src, 0, len);
  }
  EXPECT_EQ(mem[0], 0);
  EXPECT_EQ(src, (Sys::TBytes{9, 9}));
}

TEST(MarshalTest, CopyOutsideTheArrayIsRefused) {
  Sys::TBytes arr(4);
  // The memory is larger than any of the copies needs, so it is the array's range that each call
  // breaks.
  uint8_t mem[8] = {};
  EXPECT_EQ(TestSupport::MessageOf<Sys::ERangeError>([&] { Marshal::Copy(arr, 2, mem, 3); }), u"Range check error");
  EXPECT_THROW(Marshal::Copy(arr, -1, mem, 1), Sys::ERangeError);
  EXPECT_THROW(Marshal::Copy(mem, arr, 4, 1), Sys::ERangeError);
  EXPECT_THROW(Marshal::Copy(mem, Sys::TBytes(), 0, 1), Sys::ERangeError);
}

TEST(MarshalTest, ReallocKeepsContents) {
  auto* p = static_cast<uint8_t*>(Marshal::AllocHGlobal(4));
  Marshal::WriteInt32(p, 0x01020304);
  // The block may move when it grows, so p must take the returned pointer.
  p = static_cast<uint8_t*>(Marshal::ReallocHGlobal(p, 4096));
  EXPECT_EQ(Marshal::ReadInt32(p), 0x01020304);
  // After this call p no longer points at a live block and must not be freed again.
  EXPECT_EQ(Marshal::ReallocHGlobal(p, 0), nullptr);  // frees
  EXPECT_EQ(Marshal::AllocHGlobal(0), nullptr);
  Marshal::FreeHGlobal(nullptr);
}

namespace {

// The smallest reference-counted object: it adds nothing to its base but the class declaration.
class TCounted : public Sys::TInterfacedObject {
  SYS_CLASS(TCounted, Sys::TInterfacedObject)
};

}  // namespace

TEST(MarshalTest, InterfaceForObjectCarriesOneReferenceForTheCaller) {
  auto* obj = Sys::Make<TCounted>();
  // This holds the first reference and GetIUnknownForObject adds the caller's, which gives 2. The
  // last Release below hands the caller's back and leaves 1; without keep, it would destroy the
  // object.
  Sys::Ref<TCounted> keep(obj);
  Sys::IInterface* unk = Marshal::GetIUnknownForObject(obj);
  EXPECT_EQ(obj->RefCount(), 2);
  EXPECT_EQ(Marshal::AddRef(unk), 3);
  EXPECT_EQ(Marshal::Release(unk), 2);
  EXPECT_EQ(Marshal::Release(unk), 1);

  Sys::TObject plain;
  EXPECT_THROW(Marshal::GetIUnknownForObject(&plain), Sys::EIntfCastError);
}

// ------------------------------------------------------ WideStringBuilder

TEST(WideStringBuilderTest, CapacityGrowsByTheRule) {
  // When the free room is too small, the new capacity is length + added units + old capacity / 2,
  // in whole numbers. When the text fits, as the first ten units do in the builder of 16, the
  // capacity stays.
  WideStringBuilder b(0);
  b.Append(u"abcde");
  EXPECT_EQ(b.Capacity(), 5);  // 5 + 0 + 0
  b.Append(u'f');
  EXPECT_EQ(b.Capacity(), 8);  // full: length 5 + capacity 5 / 2 + 1
  EXPECT_EQ(b.ToString(), u"abcdef");

  WideStringBuilder c(16);
  c.Append(u"0123456789");
  EXPECT_EQ(c.Capacity(), 16);
  c.Append(u"0123456789");
  EXPECT_EQ(c.Capacity(), 28);  // 10 + 10 + 8
  EXPECT_EQ(c.Length(), 20);

  WideStringBuilder d(4);
  d.Append(u'x', 3);
  d.Append(u'y', 3);  // free 1 < 3: 3 + 3 + 2
  EXPECT_EQ(d.Capacity(), 8);
  EXPECT_EQ(d.ToString(), u"xxxyyy");
}

TEST(WideStringBuilderTest, ReplaceNeverRescansReplacedText) {
  struct Case {
    const char16_t* text;
    const char16_t* oldValue;
    const char16_t* newValue;
    const char16_t* expected;
  };
  // Matches are found left to right in the original text. In "aaaa" they lie at 0 and 2, giving
  // "aa"; scanning the result again would shrink it to "a". In "aba" a second scan would keep
  // finding the inserted 'a'. An empty old value changes nothing.
  const Case cases[] = {
      {u"aaaa", u"aa", u"a", u"aa"},
      {u"aba", u"a", u"aa", u"aabaa"},
      {u"select x from t", u"x", u"y", u"select y from t"},
      {u"abcabc", u"bc", u"", u"aa"},
      {u"abc", u"", u"z", u"abc"},
      {u"abc", u"abcd", u"z", u"abc"},
      {u"a.b.c", u".", u"::", u"a::b::c"},
  };
  for (const Case& c : cases) {
    // Capacity 0 is less than the text needs, so the constructor has to make room for it by
    // itself.
    WideStringBuilder b(c.text, 0);
    b.Replace(c.oldValue, c.newValue);
    EXPECT_EQ(b.ToString(), c.expected) << String(c.text) << " / " << String(c.oldValue);
  }
}

TEST(WideStringBuilderTest, ReplaceGrowsByTheRule) {
  WideStringBuilder b(u"a-b", 3);  // full
  b.Replace(u"-", u"--");
  // Here k = 2 is the length of the new value and m = 1 that of the old one.
  EXPECT_EQ(b.Capacity(), 3 + 1 + 1);  // length + (k - m) + capacity / 2
  EXPECT_EQ(b.ToString(), u"a--b");
}

TEST(WideStringBuilderTest, InsertAtBothEndsAndInside) {
  WideStringBuilder b(u"bd", 2);
  b.Insert(0, u"a");
  // The length itself is a valid position and means the end; one more is refused, as index 6 is
  // for the five units below.
  b.Insert(b.Length(), u"e");
  // The text is "abde" at this point, so index 2 puts the 'c' before the 'd'.
  b.Insert(2, u"c");
  EXPECT_EQ(b.ToString(), u"abcde");
  EXPECT_THROW(b.Insert(-1, u"x"), Sys::ERangeError);
  EXPECT_THROW(b.Insert(6, u"x"), Sys::ERangeError);
  EXPECT_EQ(b.ToString(), u"abcde");
}

TEST(WideStringBuilderTest, AppendRangeIsChecked) {
  WideStringBuilder b(0);
  b.Append(u"hello", 1, 3);
  b.Append(u"hello", 4, 0);
  // Index 9 is beyond the text, yet no error comes, because a count of zero or less adds nothing
  // whatever the index.
  b.Append(u"hello", 9, -2);
  EXPECT_EQ(b.ToString(), u"ell");
  EXPECT_THROW(b.Append(u"hello", 3, 3), Sys::ERangeError);
  EXPECT_THROW(b.Append(u"hello", -1, 2), Sys::ERangeError);
  EXPECT_EQ(b.ToString(), u"ell");
}

TEST(WideStringBuilderTest, AppendsBuildersIncludingItself) {
  WideStringBuilder b(u"ab", 2);
  WideStringBuilder other(u"cd", 8);
  b.Append(&other);
  // The cast selects the overload that takes a builder; a null builder adds nothing.
  b.Append(static_cast<const WideStringBuilder*>(nullptr));
  // The builder has grown to 2 + 2 + 1 = 5 with four units used, so adding itself makes it grow
  // again. The source text must outlast the change of buffer, or the second half would be read
  // from released memory.
  b.Append(&b);
  EXPECT_EQ(b.ToString(), u"abcdabcd");
}

TEST(WideStringBuilderTest, GetCharOutsideTheBufferIsZero) {
  WideStringBuilder b(u"xy", 4);
  EXPECT_EQ(b.GetChar(-1), u'\0');
  // The limit is the capacity, not the length, so index 3 below is still inside although the text
  // has two units.
  EXPECT_EQ(b.GetChar(b.Capacity()), u'\0');
  EXPECT_EQ(b.Chars(1), u'y');
  EXPECT_EQ(b.GetChar(3), u'\0');  // inside the buffer, never written
  EXPECT_TRUE(WideStringBuilder(0).ToString().IsEmpty());
}

TEST(WideStringBuilderTest, SetLengthKeepsBufferContents) {
  WideStringBuilder b(u"abcdef", 10);
  // Shortening moves only the length; the units behind it stay in the buffer.
  b.SetLength(2);
  EXPECT_EQ(b.ToString(), u"ab");
  EXPECT_EQ(b.Capacity(), 10);
  b.SetLength(4);  // free 8 >= 4: no growth; old units reappear
  EXPECT_EQ(b.ToString(), u"abcd");
  b.SetLength(7);  // free 6 < 7: 7 + 4 + 5
  EXPECT_EQ(b.Capacity(), 16);
  // Growth carries over the whole old buffer, not just the four units in use, so 'e' and 'f' come
  // back. The seventh unit was never written and reads as zero; the view needs its explicit length
  // to include it.
  EXPECT_EQ(b.ToString().View(), std::u16string_view(u"abcdef\0", 7));
  EXPECT_THROW(b.SetLength(-1), Sys::ERangeError);
  EXPECT_THROW(WideStringBuilder(-1), Sys::ERangeError);
}
