// The converters' writing steps: text and bytes into the in-place forms,
// the string-heap forms and blobs, and text read back from blobs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ConverterTestSupport.h"
#include "Ferrin.Common.DataTypeMap.Family.h"
#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.Common.VexMemData.h"
#include "Sys.CodePages.h"
#include "Sys.Exceptions.h"

using namespace Ferrin;
using ConverterTest::TCell;
using Sys::String;
using enum TConvertStatus;

namespace {

// Drives the writing and reading steps that the converters share, without a converter around them.
// A caller passes the source length and the target's capacity by reference or in a TConvertInfo,
// and the step replaces them with lengths it found or wrote, so they are set again before reuse. A
// source that does not fit is refused with the target kept, or cut when errors are ignored, under
// the same status either way. Heap forms swap the buffer in a cell, while blobs are changed
// through their object. The struct adds no data and makes inherited members callable from the
// tests.
struct TWriters : TConverterFamilyBase {
  using TConverterFamilyBase::WriteStorageBytes;
  using TConverterFamilyBase::WriteText;
  using TDataConverters::InternalReadBlobAStr;
  using TDataConverters::InternalReadBlobWStr;
  using TDataConverters::InternalReadWideBlobAStr;
  using TDataConverters::InternalReadWideBlobWStr;
  using TDataConverters::InternalWriteAStr;
  using TDataConverters::InternalWriteBlob;
  using TDataConverters::InternalWriteBytes;
  using TDataConverters::InternalWriteExtAStr;
  using TDataConverters::InternalWriteExtBytes;
  using TDataConverters::InternalWriteExtVarBytes;
  using TDataConverters::InternalWriteExtWStr;
  using TDataConverters::InternalWriteVarBytes;
  using TDataConverters::InternalWriteWStr;
  using TDataConverters::VariantObjectOf;
};

// Reads the word at RefOffset from the address a cell holds; it tells a live buffer, RefOne, from
// a released one, RefFree.
uint16_t RefWord(const void* buf) { return Marshal::ReadUInt16(buf, TStringHeap::RefOffset); }

// The assertion's source, to tell the converters' assertions apart.
template <class F>
bool FailsConverterAssertion(F f) {
  try {
    f();
  } catch (const Sys::EAssertionFailed& e) {
    // An assertion from elsewhere gives false, as does a call that ends normally. An exception of
    // another type leaves the helper and fails the test.
    return e.Message().ToUtf8().find("KSDataTypeMap") != std::string::npos;
  }
  return false;
}

}  // namespace

TEST(DataTypeMapWriteTest, TextInPlaceIsWrittenWhenItFitsAndCutOnlyWhenIgnoring) {
  struct Case {
    const char* source;
    int32_t sourceOffset, sourceLen, destOffset, destLen;
    bool ignore;
    TConvertStatus status;
    const char* written;  // the buffer after the call (it starts as "########")
    int32_t sourceLenOut, destLenOut;
  };
  // DestLen is measured from the start of the buffer, so offset 3 with length 6 leaves room for
  // abc. A success returns the end of the text there, as in 3 + 2 = 5, while a refused or cut
  // write keeps it. SourceLen comes back as what remains after SourceOffset, 5 - 2 = 3. The
  // terminating zero is not counted in either.
  const Case cases[] = {
      {"abcde", 0, 5, 0, 5, false, csSuccess, "abcde", 5, 5},
      {"abcde", 0, -1, 0, 5, false, csSuccess, "abcde", 5, 5},  // measured up to the zero
      {"abcde", 0, 5, 0, 4, false, csStringTruncated, "########", 5, 4},
      {"abcde", 0, 5, 0, 4, true, csStringTruncated, "abcd", 5, 4},
      {"abcde", 2, 5, 0, 5, false, csSuccess, "cde", 3, 3},
      {"abcde", 0, 5, 3, 6, true, csStringTruncated, "###abc", 5, 6},
      {"abcde", 0, 2, 3, 6, false, csSuccess, "###ab", 2, 5},
      // No room at all (the offset lies beyond the capacity): nothing written.
      {"abcde", 0, 5, 7, 6, true, csStringTruncated, "########", 5, 6},
      {"", 0, 0, 0, 4, false, csSuccess, "", 0, 0},
  };
  for (const Case& c : cases) {
    char buf[16];
    std::memset(buf, 0, sizeof buf);
    // The marks show which bytes were touched, and the zeros after them end the string if nothing
    // is written. A missing terminating zero would let marks into the comparison.
    std::memset(buf, '#', 8);
    int32_t sourceLen = c.sourceLen, destLen = c.destLen;
    EXPECT_EQ(TWriters::InternalWriteAStr(c.source, c.sourceOffset, sourceLen, buf, c.destOffset, destLen, c.ignore),
              c.status)
        << c.source << " room " << c.destLen;
    EXPECT_STREQ(buf, c.written) << c.source << " room " << c.destLen;
    EXPECT_EQ(sourceLen, c.sourceLenOut) << c.source << " room " << c.destLen;
    EXPECT_EQ(destLen, c.destLenOut) << c.source << " room " << c.destLen;
  }
}

TEST(DataTypeMapWriteTest, WideTextInPlaceLandsAtAnyAlignment) {
  uint8_t buf[16];
  std::memset(buf, 0xEE, sizeof buf);
  int32_t sourceLen = -1, destLen = 10;
  // The target starts at an odd address, where char16_t is not aligned. Offsets count characters:
  // one in the source skips h, one in the target skips two bytes, so the text starts at buf + 3.
  // DestLen becomes 1 + 4 = 5.
  EXPECT_EQ(TWriters::InternalWriteWStr(u"héllo", 1, sourceLen, buf + 1, 1, destLen, false), csSuccess);
  EXPECT_EQ(sourceLen, 4);
  EXPECT_EQ(destLen, 5);
  EXPECT_EQ(std::memcmp(buf + 3, u"éllo", 10), 0);  // four units and the zero unit
  EXPECT_EQ(buf[2], 0xEE);
  EXPECT_EQ(buf[13], 0xEE);
}

TEST(DataTypeMapWriteTest, BytesInPlaceNeverCopyANegativeCount) {
  struct Case {
    int32_t sourceOffset, sourceLen, destOffset, destLen;
    bool ignore;
    TConvertStatus status;
    int written;  // bytes changed from DestOffset on
    int32_t destLenOut;
  };
  // After a success DestLen is DestOffset plus the bytes written, 2 + 3 = 5. A refusal or cut
  // keeps the capacity, except where it lies below DestOffset; then DestLen is raised to the
  // offset, from -1 to 0 and from 4 to 6.
  const Case cases[] = {
      {0, 4, 0, 4, false, csSuccess, 4, 4},
      {0, 4, 0, 3, false, csBinaryTruncated, 0, 3},
      {0, 4, 0, 3, true, csBinaryTruncated, 3, 3},
      {1, 4, 2, 8, false, csSuccess, 3, 5},
      // -1 is "no capacity given": nothing fits, nothing is written.
      {0, 4, 0, -1, true, csBinaryTruncated, 0, 0},
      {0, 4, 6, 4, true, csBinaryTruncated, 0, 6},
  };
  const uint8_t source[4] = {1, 2, 3, 4};
  for (const Case& c : cases) {
    uint8_t dest[12];
    std::memset(dest, 0xEE, sizeof dest);
    int32_t sourceLen = c.sourceLen, destLen = c.destLen;
    EXPECT_EQ(TWriters::InternalWriteBytes(source, c.sourceOffset, sourceLen, dest, c.destOffset, destLen, c.ignore),
              c.status);
    for (int i = 0; i < 12; ++i) {
      const bool changed = i >= c.destOffset && i < c.destOffset + c.written;
      EXPECT_EQ(dest[i], changed ? source[c.sourceOffset + i - c.destOffset] : 0xEE) << i;
    }
    EXPECT_EQ(destLen, c.destLenOut);
  }
}

TEST(DataTypeMapWriteTest, VarBytesCountNeverWraps) {
  // More than the 16-bit count can express. A wrapped count would read 70000 - 65536 = 4464, so
  // the writer stops at 65535 even where the caller offers more room.
  std::vector<uint8_t> source(70000, 0xAB);
  std::vector<uint8_t> dest(2 + 70000, 0);
  int32_t sourceLen = 70000, destLen = 70000;
  EXPECT_EQ(TWriters::InternalWriteVarBytes(source.data(), 0, sourceLen, dest.data(), 0, destLen, false),
            csBinaryTruncated);
  EXPECT_EQ(dest[0], 0);
  sourceLen = 70000;
  destLen = 70000;
  EXPECT_EQ(TWriters::InternalWriteVarBytes(source.data(), 0, sourceLen, dest.data(), 0, destLen, true),
            csBinaryTruncated);
  uint16_t count;
  std::memcpy(&count, dest.data(), 2);
  EXPECT_EQ(count, 65535);
  EXPECT_EQ(destLen, 65535);
  EXPECT_EQ(dest[2 + 65534], 0xAB);
  EXPECT_EQ(dest[2 + 65535], 0);

  // The count includes the bytes kept before DestOffset.
  uint8_t small[8] = {};
  const uint8_t two[2] = {7, 8};
  sourceLen = 2;
  destLen = 6;
  EXPECT_EQ(TWriters::InternalWriteVarBytes(two, 0, sourceLen, small, 3, destLen, false), csSuccess);
  // Three bytes before the offset and two new ones make 5, stored low byte first. The new bytes
  // start at 2 + 3, after the count and the kept part.
  EXPECT_EQ(small[0], 5);
  EXPECT_EQ(small[1], 0);
  EXPECT_EQ(small[5], 7);
  EXPECT_EQ(small[6], 8);
  EXPECT_EQ(destLen, 5);
}

TEST(DataTypeMapWriteTest, RenderedTextGoesToAStrInTheAnsiCodePage) {
  char buf[8] = {};
  TConvertInfo ci;
  ci.Dest = buf;
  ci.DestLen = 7;
  EXPECT_EQ(TWriters::WriteText<TDataKind::AStr>(ci, u"café"), csSuccess);
  EXPECT_STREQ(buf, "caf\xE9");
  EXPECT_EQ(ci.SourceLen, 4);
  EXPECT_EQ(ci.DestLen, 4);

  // A family that renders numbers reports a cut as an overflow.
  char16_t wbuf[4] = {u'#', u'#', u'#', u'#'};
  ci = TConvertInfo();
  ci.Dest = wbuf;
  ci.DestLen = 2;
  // The third argument is the status for text that does not fit. A cut number still reads as a
  // number, -1 for -12345, so it is written only with errors ignored, and the caller still sees
  // the overflow.
  EXPECT_EQ(TWriters::WriteText<TDataKind::WStr>(ci, u"-12345", csValueOverflow), csValueOverflow);
  EXPECT_EQ(wbuf[0], u'#');
  ci.DestLen = 2;
  ci.IgnoreConvertErrors = true;
  EXPECT_EQ(TWriters::WriteText<TDataKind::WStr>(ci, u"-12345", csValueOverflow), csValueOverflow);
  EXPECT_EQ(std::u16string(wbuf), u"-1");
}

TEST(DataTypeMapWriteTest, StorageBytesKeepTheCallersCapacity) {
  const int32_t value = 0x01020304;
  uint8_t buf[8] = {};
  TConvertInfo ci;
  ci.Dest = buf;
  ci.DestLen = 8;
  ci.DestOffset = 3;  // not used for a value's storage
  EXPECT_EQ(TWriters::WriteStorageBytes<TDataKind::Bytes>(ci, &value, 4), csSuccess);
  EXPECT_EQ(std::memcmp(buf, "\x04\x03\x02\x01", 4), 0);
  EXPECT_EQ(ci.SourceLen, 4);
  // Unlike InternalWriteBytes, this step leaves the capacity in DestLen although just 4 bytes were
  // written; SourceLen gives their number.
  EXPECT_EQ(ci.DestLen, 8);

  std::memset(buf, 0, sizeof buf);
  // The capacity does not include the two count bytes: with errors ignored the count is 3,
  // followed by the first three bytes of the value.
  ci.DestLen = 3;
  EXPECT_EQ(TWriters::WriteStorageBytes<TDataKind::VarBytes>(ci, &value, 4), csBinaryTruncated);
  EXPECT_EQ(buf[0], 0);
  ci.IgnoreConvertErrors = true;
  EXPECT_EQ(TWriters::WriteStorageBytes<TDataKind::VarBytes>(ci, &value, 4), csBinaryTruncated);
  EXPECT_EQ(std::memcmp(buf, "\x03\x00\x04\x03\x02", 5), 0);
  EXPECT_EQ(ci.DestLen, 3);
}

// ------------------------------------------------------ string-heap forms

TEST(DataTypeMapWriteTest, ExtTextKeepsThePrefixOfTheOldBufferAndFreesIt) {
  TStringHeap heap;
  TCell cell(TDataKind::ExtAStr, heap);
  cell.SetCell(heap.AllocStr("abcdef", 6));
  void* old = cell.Cell();
  int32_t sourceLen = 2, destLen = 10;
  // A new buffer takes the first three characters of the old text and then XY, and the cell is
  // pointed to it. The end of the text, 3 + 2, comes back in destLen.
  EXPECT_EQ(TWriters::InternalWriteExtAStr(&heap, "XY", 0, sourceLen, cell.Ptr(), 3, destLen, false), csSuccess);
  EXPECT_NE(cell.Cell(), old);
  EXPECT_STREQ(static_cast<const char*>(cell.Cell()), "abcXY");
  EXPECT_EQ(destLen, 5);
  // The word can still be read because a buffer this small stays with the string heap when
  // released. One from the general allocator must not be read after its release.
  EXPECT_EQ(RefWord(old), TStringHeap::RefFree);
  EXPECT_EQ(RefWord(cell.Cell()), TStringHeap::RefOne);

  // A refused write allocates nothing and keeps the cell.
  void* kept = cell.Cell();
  sourceLen = 8;
  destLen = 4;
  EXPECT_EQ(TWriters::InternalWriteExtAStr(&heap, "12345678", 0, sourceLen, cell.Ptr(), 0, destLen, false),
            csStringTruncated);
  EXPECT_EQ(cell.Cell(), kept);
  EXPECT_EQ(RefWord(kept), TStringHeap::RefOne);
}

TEST(DataTypeMapWriteTest, ExtTextNeverCopiesPastTheOldText) {
  TStringHeap heap;
  TCell cell(TDataKind::ExtAStr, heap);
  cell.SetCell(heap.AllocStr("ab", 2));
  int32_t sourceLen = 1, destLen = 10;
  // The offset lies three characters beyond the old text. Those three become zeros, since copying
  // five characters would run past the two that exist.
  EXPECT_EQ(TWriters::InternalWriteExtAStr(&heap, "Z", 0, sourceLen, cell.Ptr(), 5, destLen, false), csSuccess);
  EXPECT_EQ(std::memcmp(cell.Cell(), "ab\0\0\0Z", 7), 0);
  EXPECT_EQ(destLen, 6);

  // An empty cell: zeros before the offset.
  TCell wide(TDataKind::ExtWStr, heap);
  sourceLen = -1;
  destLen = 10;
  EXPECT_EQ(TWriters::InternalWriteExtWStr(&heap, u"hé", 0, sourceLen, wide.Ptr(), 1, destLen, false), csSuccess);
  EXPECT_EQ(std::memcmp(wide.Cell(), u"\0hé", 8), 0);
  EXPECT_EQ(sourceLen, 2);
  EXPECT_EQ(destLen, 3);
}

TEST(DataTypeMapWriteTest, LargeExtBuffersAreReleasedWhenReplaced) {
  // Buffers above 2,000 bytes come from the general allocator: a lost one
  // would be a leak the sanitizer reports.
  TStringHeap heap;
  TCell cell(TDataKind::ExtAStr, heap);
  const std::string text(3000, 'q');
  // From the second round on, the write finds a large buffer in the cell and has to release it.
  for (int i = 0; i < 3; ++i) {
    int32_t sourceLen = 3000, destLen = 3000;
    EXPECT_EQ(TWriters::InternalWriteExtAStr(&heap, text.c_str(), 0, sourceLen, cell.Ptr(), 0, destLen, false),
              csSuccess);
    std::vector<uint8_t> bytes(2500, uint8_t(i));
    sourceLen = 2500;
    destLen = 3000;
    TCell bin(TDataKind::ExtVarBytes, heap);
    EXPECT_EQ(TWriters::InternalWriteExtVarBytes(&heap, bytes.data(), 0, sourceLen, bin.Ptr(), 0, destLen, false),
              csSuccess);
    sourceLen = 2500;
    destLen = 3000;
    EXPECT_EQ(TWriters::InternalWriteExtVarBytes(&heap, bytes.data(), 0, sourceLen, bin.Ptr(), 0, destLen, false),
              csSuccess);
  }
  EXPECT_EQ(std::string(static_cast<const char*>(cell.Cell())), text);
}

TEST(DataTypeMapWriteTest, ExtBytesKeepNoMoreThanTheOldBufferHolds) {
  TStringHeap heap;
  TCell cell(TDataKind::ExtBytes, heap);
  cell.SetCell(heap.NewBuf(3));  // capacity 8
  std::memcpy(cell.Cell(), "\1\2\3", 3);
  const uint8_t four[4] = {9, 9, 9, 9};
  int32_t sourceLen = 4, destLen = 20;
  // ExtBytes carries no count, so what may be kept is limited by the buffer's capacity. Here
  // offset 2 keeps two bytes, and the four nines, written as octal 11, end at 6.
  EXPECT_EQ(TWriters::InternalWriteExtBytes(&heap, four, 0, sourceLen, cell.Ptr(), 2, destLen, false), csSuccess);
  EXPECT_EQ(std::memcmp(cell.Cell(), "\1\2\11\11\11\11\0", 7), 0);
  EXPECT_EQ(destLen, 6);
  // An offset beyond the old capacity: the rest is zero, nothing is read
  // past the old buffer.
  sourceLen = 1;
  destLen = 20;
  // Bytes 6 and 7 may still come from the old buffer's capacity, so the loop below starts at 8.
  // Zeros follow up to the offset, then the one new byte at index 12 ends at 13.
  EXPECT_EQ(TWriters::InternalWriteExtBytes(&heap, four, 0, sourceLen, cell.Ptr(), 12, destLen, false), csSuccess);
  const auto* b = static_cast<const uint8_t*>(cell.Cell());
  EXPECT_EQ(std::memcmp(b, "\1\2\11\11\11\11", 6), 0);
  for (int i = 8; i < 12; ++i) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(b[12], 9);
  EXPECT_EQ(destLen, 13);
}

TEST(DataTypeMapWriteTest, ExtVarBytesKeepTheOldBytesUpToTheirCount) {
  TStringHeap heap;
  TCell cell(TDataKind::ExtVarBytes, heap);
  cell.SetCell(heap.NewBuf(8));
  std::memcpy(cell.Cell(), "\3\0\1\2\3\7\7\7", 8);  // count 3; the 7s lie beyond it
  const uint8_t two[2] = {5, 6};
  int32_t sourceLen = 2, destLen = 10;
  // The stored count 3 limits what is kept, not the buffer's capacity. The gap up to offset 5
  // becomes zeros in place of the sevens, and the new count is 5 + 2 = 7.
  EXPECT_EQ(TWriters::InternalWriteExtVarBytes(&heap, two, 0, sourceLen, cell.Ptr(), 5, destLen, false), csSuccess);
  EXPECT_EQ(std::memcmp(cell.Cell(), "\7\0\1\2\3\0\0\5\6", 9), 0);
  EXPECT_EQ(destLen, 7);
  // The count is capped at 65,535, never wrapped.
  std::vector<uint8_t> big(70000, 1);
  sourceLen = 70000;
  destLen = 70000;
  EXPECT_EQ(TWriters::InternalWriteExtVarBytes(&heap, big.data(), 0, sourceLen, cell.Ptr(), 0, destLen, true),
            csBinaryTruncated);
  EXPECT_EQ(Marshal::ReadUInt16(cell.Cell()), 65535);
  EXPECT_EQ(destLen, 65535);
}

TEST(DataTypeMapWriteTest, StorageBytesIntoExtBytesReportTheWrittenLength) {
  TStringHeap heap;
  TCell cell(TDataKind::ExtBytes, heap);
  const int64_t value = 0x0102030405060708;
  TConvertInfo ci;
  ci.StringHeap = &heap;
  ci.Dest = cell.Ptr();
  ci.DestLen = 20;
  EXPECT_EQ(TWriters::WriteStorageBytes<TDataKind::ExtBytes>(ci, &value, 8), csSuccess);
  // The buffer has no count of its own, so the length is handed back in DestLen. The counted form
  // below keeps the capacity 20 there and stores 8 in the buffer.
  EXPECT_EQ(ci.DestLen, 8);
  EXPECT_EQ(std::memcmp(cell.Cell(), &value, 8), 0);
  ci.DestLen = 20;
  EXPECT_EQ(TWriters::WriteStorageBytes<TDataKind::ExtVarBytes>(ci, &value, 8), csSuccess);
  EXPECT_EQ(ci.DestLen, 20);
  EXPECT_EQ(Marshal::ReadUInt16(cell.Cell()), 8);
}

// ------------------------------------------------------------------- blobs

TEST(DataTypeMapWriteTest, BlobWriteAtZeroReplacesAndBeyondKeepsThePrefix) {
  TStringHeap heap;
  TCell cell(TDataKind::Blob, heap);
  cell.Blob()->SetAsBytes(Sys::TBytes{'o', 'l', 'd', '!', '!'});
  int32_t sourceLen = 3, destLen = 0;  // no limit
  EXPECT_EQ(TWriters::InternalWriteBlob("new", 0, sourceLen, cell.Ptr(), 0, destLen, false), csSuccess);
  EXPECT_EQ(cell.BlobBytes(), "new");
  EXPECT_EQ(destLen, 3);
  EXPECT_TRUE(cell.Blob()->CanRollback());  // the converter's write can be cancelled

  sourceLen = 3;
  destLen = 0;
  EXPECT_EQ(TWriters::InternalWriteBlob("xyz", 1, sourceLen, cell.Ptr(), 2, destLen, false), csSuccess);
  // The source from offset 1 is yz. It goes after the first two bytes of new, replacing the w and
  // making the blob one byte longer: 2 + 2 = 4.
  EXPECT_EQ(cell.BlobBytes(), "neyz");
  EXPECT_EQ(sourceLen, 2);
  EXPECT_EQ(destLen, 4);

  sourceLen = 5;
  destLen = 3;
  EXPECT_EQ(TWriters::InternalWriteBlob("12345", 0, sourceLen, cell.Ptr(), 1, destLen, false), csBinaryTruncated);
  EXPECT_EQ(cell.BlobBytes(), "neyz");
  sourceLen = 5;
  destLen = 3;
  EXPECT_EQ(TWriters::InternalWriteBlob("12345", 0, sourceLen, cell.Ptr(), 1, destLen, true), csBinaryTruncated);
  // The last byte was there before. A write beyond offset 0 does not shorten the blob, so destLen
  // 3 is the end of the written part and not the blob's size, 4.
  EXPECT_EQ(cell.BlobBytes(), "n12z");
  EXPECT_EQ(destLen, 3);
}

TEST(DataTypeMapWriteTest, MemoTargetsTakeTheirWidthAndMayCutTheText) {
  TStringHeap heap;
  TCell memo(TDataKind::WideMemo, heap);  // empty: takes the width of the target
  TConvertInfo ci;
  ci.Dest = memo.Ptr();
  ci.DestLen = 0;
  // Writing one-byte text into a Unicode memo works here because the memo is empty and can change
  // its width. With text in it, the assertion checked below would be raised.
  EXPECT_EQ(TWriters::WriteText<TDataKind::Memo>(ci, u"café", csValueOverflow), csSuccess);
  EXPECT_FALSE(memo.Blob()->IsUnicode());
  EXPECT_EQ(memo.BlobBytes(), "caf\xE9");
  EXPECT_EQ(ci.DestLen, 4);

  // A memo cut by DestLen reports csStringTruncated, whatever the family.
  ci.DestLen = 2;
  EXPECT_EQ(TWriters::WriteText<TDataKind::Memo>(ci, u"12345", csValueOverflow), csStringTruncated);
  EXPECT_EQ(memo.BlobBytes(), "caf\xE9");
  ci.DestLen = 2;
  ci.IgnoreConvertErrors = true;
  EXPECT_EQ(TWriters::WriteText<TDataKind::Memo>(ci, u"12345"), csStringTruncated);
  EXPECT_EQ(memo.BlobBytes(), "12");

  // The text from SourceOffset, at DestOffset (wide: both in characters).
  TCell wide(TDataKind::Blob, heap);
  wide.Blob()->SetAsString(u"ab");
  wide.Blob()->SetIsUnicode(true);
  ci = TConvertInfo();
  ci.Dest = wide.Ptr();
  ci.DestLen = 0;
  ci.SourceOffset = 1;
  ci.DestOffset = 1;
  EXPECT_EQ(TWriters::WriteText<TDataKind::WideMemo>(ci, u"xyz"), csSuccess);
  EXPECT_EQ(wide.Blob()->AsString(), u"ayz");
  EXPECT_EQ(ci.SourceLen, 2);
  EXPECT_EQ(ci.DestLen, 3);

  // A non-empty memo of the other width is the caller's error.
  ci.Dest = wide.Ptr();
  EXPECT_TRUE(FailsConverterAssertion([&] { TWriters::WriteText<TDataKind::Memo>(ci, u"1"); }));
  TBlob* none = nullptr;
  // The target address is valid but the cell holds no blob object; the step asserts instead of
  // creating one.
  ci.Dest = &none;
  EXPECT_TRUE(FailsConverterAssertion([&] { TWriters::WriteText<TDataKind::WideMemo>(ci, u"1"); }));
}

TEST(DataTypeMapWriteTest, BlobTextIsReadWhollyOrCut) {
  TStringHeap heap;
  TCell ansi(TDataKind::Memo, heap);
  ansi.Blob()->SetAsAnsiString(Sys::AnsiString("0123456789"));
  struct Case {
    int32_t sourceOffset, destOffset, destLen;
    const char* text;
    TConvertStatus status;
    int32_t sourceLen;
  };
  // A length of -1 sets no limit. Otherwise the room is destLen less destOffset, as in 4 - 1 = 3
  // characters from offset 2, giving 234. sourceLen reports all the text after the offset, 10 - 2
  // = 8, even when it is cut.
  const Case cases[] = {
      {0, 0, -1, "0123456789", csSuccess, 10},
      {4, 0, -1, "456789", csSuccess, 6},
      {0, 0, 3, "012", csStringTruncated, 10},
      {2, 1, 4, "234", csStringTruncated, 8},
      {0, 5, 4, "", csStringTruncated, 10},  // no room at all
      {0, 0, 10, "0123456789", csSuccess, 10},
  };
  for (const Case& c : cases) {
    // Old content shows that the reader replaces the result, also when there is no room.
    Sys::AnsiString text("stale");
    int32_t sourceOffset = c.sourceOffset, sourceLen = 0;
    EXPECT_EQ(TWriters::InternalReadBlobAStr(ansi.Ptr(), sourceOffset, sourceLen, c.destOffset, c.destLen, text),
              c.status);
    EXPECT_EQ(std::string(text.c_str()), c.text);
    // The returned text already starts at the offset. Setting the offset to 0 keeps a following
    // write from skipping the same characters again.
    EXPECT_EQ(sourceOffset, 0);
    EXPECT_EQ(sourceLen, c.sourceLen);
  }
  // The width changes: SourceLen becomes the length of the converted text.
  Sys::String wide;
  int32_t sourceOffset = 0, sourceLen = 0;
  EXPECT_EQ(TWriters::InternalReadBlobWStr(ansi.Ptr(), sourceOffset, sourceLen, 0, 4, wide), csStringTruncated);
  EXPECT_EQ(wide, u"0123");
  // Here the length is taken after the cut, whereas the same-width reader above would report 10.
  EXPECT_EQ(sourceLen, 4);
  EXPECT_TRUE(FailsConverterAssertion([&] {
    Sys::String w;
    TWriters::InternalReadWideBlobWStr(ansi.Ptr(), sourceOffset, sourceLen, 0, -1, w, true);
  }));
}

TEST(DataTypeMapWriteTest, WideBlobTextIsReadInCodeUnits) {
  TStringHeap heap;
  TCell cell(TDataKind::WideMemo, heap);
  cell.Blob()->SetAsString(u"héllo");
  Sys::String text;
  int32_t sourceOffset = 1, sourceLen = 0;
  EXPECT_EQ(TWriters::InternalReadWideBlobWStr(cell.Ptr(), sourceOffset, sourceLen, 0, 3, text, true),
            csStringTruncated);
  EXPECT_EQ(text, u"éll");
  EXPECT_EQ(sourceLen, 4);
  Sys::AnsiString ansi;
  sourceOffset = 0;
  EXPECT_EQ(TWriters::InternalReadWideBlobAStr(cell.Ptr(), sourceOffset, sourceLen, 0, -1, ansi, true), csSuccess);
  EXPECT_EQ(std::string(ansi.c_str()), "h\xE9llo");
  EXPECT_EQ(sourceLen, 5);
  EXPECT_TRUE(FailsConverterAssertion([&] {
    Sys::AnsiString a;
    TWriters::InternalReadBlobAStr(cell.Ptr(), sourceOffset, sourceLen, 0, -1, a);
  }));

  // Any blob when Unicode is not checked; an odd last byte is ignored.
  TCell bytes(TDataKind::Blob, heap);
  bytes.Blob()->SetAsBytes(Sys::TBytes{'a', 0, 'b', 0, 'c'});
  sourceOffset = 0;
  // Without the check the bytes are taken as UTF-16 units as they are. Five bytes make two whole
  // units, a and b, and the length is 2.
  EXPECT_EQ(TWriters::InternalReadWideBlobWStr(bytes.Ptr(), sourceOffset, sourceLen, 0, 10, text, false), csSuccess);
  EXPECT_EQ(text, u"ab");
  EXPECT_EQ(sourceLen, 2);
}

TEST(DataTypeMapWriteTest, VariantCellsHoldAVariantObject) {
  TStringHeap heap;
  TCell cell(TDataKind::Variant, heap);
  cell.VariantObject()->SetValue(Sys::Variant(int32_t{42}));
  EXPECT_EQ(TWriters::VariantObjectOf(cell.Ptr()).Value().AsInteger(), 42);
  // A cell without an object raises the assertion; no empty Variant is returned in its place.
  TVariantObject* none = nullptr;
  EXPECT_TRUE(FailsConverterAssertion([&] { TWriters::VariantObjectOf(&none); }));
}
