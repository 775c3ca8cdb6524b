// The converters from Bytes, VarBytes, ExtBytes and ExtVarBytes sources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ConverterTestSupport.h"
#include "Ferrin.Common.DataTypeMap.Binary.h"
#include "Sys.DateUtils.h"
#include "Sys.Variants.h"

using namespace Ferrin;
using namespace ConverterTest;
using enum TConvertStatus;
using Sys::String;
using TDC = TDataConverters;

namespace {

// Puts bytes into a source cell in the form of its kind; Bytes and
// ExtBytes also get their length in SourceLen.
void SetSource(TConversion& conv, TDataKind kind, const std::string& bytes) {
  const auto n = static_cast<int32_t>(bytes.size());
  switch (kind) {
    case TDataKind::Bytes:
      conv.Source.SetRaw(bytes);
      conv.Info.SourceLen = n;
      break;
    case TDataKind::VarBytes:
      // The two zero bytes hold the place of the count, which is then written over them. SetRaw
      // has to come first, or it would wipe the count.
      conv.Source.SetRaw(std::string(2, '\0') + bytes);
      conv.Source.Set(static_cast<uint16_t>(n));
      break;
    case TDataKind::ExtBytes: {
      // The extra byte keeps the requested size above zero when the value is empty.
      auto* buf = static_cast<uint8_t*>(conv.Heap.NewBuf(n + 1));
      std::memcpy(buf, bytes.data(), bytes.size());
      conv.Source.SetCell(buf);
      conv.Info.SourceLen = n;
      break;
    }
    // ExtVarBytes: the cell points to a buffer that begins with its own 16-bit count, so SourceLen
    // is not set here.
    default: {
      auto* buf = static_cast<uint8_t*>(conv.Heap.NewBuf(n + 2));
      const auto count = static_cast<uint16_t>(n);
      std::memcpy(buf, &count, 2);
      std::memcpy(buf + 2, bytes.data(), bytes.size());
      conv.Source.SetCell(buf);
      break;
    }
  }
}

constexpr TDataKind BinaryKinds[] = {TDataKind::Bytes, TDataKind::VarBytes, TDataKind::ExtBytes,
                                     TDataKind::ExtVarBytes};

// Stops at the first zero unit, so it suits only terminated text without embedded zeros. The WStr
// cases have such zeros and are read by length instead.
std::u16string WideAt(const void* p) { return std::u16string(static_cast<const char16_t*>(p)); }

}  // namespace

// The size must match exactly, for the counted and the uncounted kinds alike: an Int16 takes two
// bytes, and a third byte is refused even though it is zero.
TEST(DataTypeMapBinaryTest, BytesAreTheStorageImageOfAFixedSizeTargetOfTheSameSize) {
  for (const TDataKind kind : BinaryKinds) {
    struct Case {
      std::string bytes;
      bool ignore;
      TConvertStatus status;
      uint16_t result;  // the target starts as 0x7F7F
    };
    // The explicit length keeps the zero byte that would otherwise end the literal. With errors
    // ignored the bytes at hand are still laid over the target, so a lone 0x34 replaces the low
    // byte of 0x7F7F and leaves 0x7F34.
    const Case cases[] = {
        {"\x34\x12", false, csSuccess, 0x1234},
        {std::string("\x34\x12\x00", 3), false, csInvalidBinaryValue, 0x7F7F},
        {"", false, csInvalidBinaryValue, 0x7F7F},  // unlike an empty blob
        {"\x34", true, csInvalidBinaryValue, 0x7F34},
    };
    for (const Case& c : cases) {
      TConversion conv(kind, TDataKind::Int16);
      SetSource(conv, kind, c.bytes);
      conv.Dest.Set<uint16_t>(0x7F7F);
      conv.Info.IgnoreConvertErrors = c.ignore;
      EXPECT_EQ(RunConverter(kind, TDataKind::Int16, conv.Info), c.status) << static_cast<int>(kind);
      EXPECT_EQ(conv.Dest.As<uint16_t>(), c.result) << static_cast<int>(kind);
    }
  }
  TConversion wide(TDataKind::VarBytes, TDataKind::Int64);
  // The eight bytes all differ, so a swap of any two would show in the result; the first byte is
  // the lowest.
  SetSource(wide, TDataKind::VarBytes, "\x01\x02\x03\x04\x05\x06\x07\x08");
  EXPECT_EQ(TDC::VarBytesToInt64(wide.Info), csSuccess);
  EXPECT_EQ(wide.Dest.As<int64_t>(), 0x0807060504030201);
}

// A Bool occupies two bytes, so a single byte is refused like any other wrong size, although its
// value of 1 might look like true.
TEST(DataTypeMapBinaryTest, OneByteIsNoBool) {
  TConversion conv(TDataKind::Bytes, TDataKind::Bool);
  SetSource(conv, TDataKind::Bytes, "\x01");
  conv.Dest.Set<int16_t>(5);
  EXPECT_EQ(TDC::BytesToBool(conv.Info), csInvalidBinaryValue);
  EXPECT_EQ(conv.Dest.As<int16_t>(), 5);
  // Laying 0x01 over the low byte of the 5 still in the target would leave 1. The expected -1
  // shows that a Bool is also brought to its stored form of true, not just copied.
  conv.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDC::BytesToBool(conv.Info), csInvalidBinaryValue);
  EXPECT_EQ(conv.Dest.As<int16_t>(), -1);
}

TEST(DataTypeMapBinaryTest, StringHeapSourcesLeaveTheRecordsSourceAlone) {
  // The Ext forms read their buffer in place: a caller that reuses the
  // record still finds its own cell in Source.
  const int32_t day = 739000;
  TConversion conv(TDataKind::ExtVarBytes, TDataKind::Date);
  SetSource(conv, TDataKind::ExtVarBytes, std::string(reinterpret_cast<const char*>(&day), 4));
  const void* source = conv.Info.Source;
  EXPECT_EQ(TDC::ExtVarBytesToDate(conv.Info), csSuccess);
  EXPECT_EQ(conv.Info.Source, source);
  EXPECT_EQ(conv.Dest.As<int32_t>(), day);
  // Had the first call left Source pointing at the heap buffer, this one would take the bytes of
  // the value for a cell pointer.
  EXPECT_EQ(TDC::ExtVarBytesToDate(conv.Info), csSuccess);  // again, same record

  // 693594 whole days of 86400000 milliseconds, plus one hour. The sum is a whole number far below
  // 2^53, so a double holds it exactly and the result can be compared for equality.
  const double msecs = 59926521600000.0 + 3600000;
  TConversion dt(TDataKind::ExtBytes, TDataKind::DateTime);
  SetSource(dt, TDataKind::ExtBytes, std::string(reinterpret_cast<const char*>(&msecs), 8));
  const void* dtSource = dt.Info.Source;
  EXPECT_EQ(TDC::ExtBytesToDateTime(dt.Info), csSuccess);
  EXPECT_EQ(dt.Info.Source, dtSource);
  EXPECT_EQ(dt.Dest.As<double>(), msecs);

  // An empty cell is an empty value.
  TConversion empty(TDataKind::ExtBytes, TDataKind::Time);
  // SourceLen claims four bytes although the cell was never given a buffer. The length alone must
  // not make the converter read.
  empty.Info.SourceLen = 4;
  EXPECT_EQ(TDC::ExtBytesToTime(empty.Info), csInvalidBinaryValue);
}

// A Bytes cell has a fixed size, so its trailing zeros are taken as fill and dropped. A VarBytes
// cell carries a count, so zeros within that count belong to the value.
TEST(DataTypeMapBinaryTest, AnsiTextDropsThePaddingOfBytesOnly) {
  const std::string bytes("ab\0\0", 4);
  TConversion plain(TDataKind::Bytes, TDataKind::AStr);
  SetSource(plain, TDataKind::Bytes, bytes);
  plain.Info.DestLen = 10;
  EXPECT_EQ(TDC::BytesToAStr(plain.Info), csSuccess);
  EXPECT_EQ(plain.Dest.Raw(3), std::string("ab\0", 3));
  // The converter writes the length it used back into SourceLen: four bytes went in and two remain
  // without the padding.
  EXPECT_EQ(plain.Info.SourceLen, 2);

  TConversion counted(TDataKind::VarBytes, TDataKind::AStr);
  SetSource(counted, TDataKind::VarBytes, bytes);
  counted.Info.DestLen = 10;
  // The filler makes sure that the zeros found afterwards, two from the value and one terminator,
  // were written by the converter.
  counted.Dest.SetRaw("xxxxxx");
  EXPECT_EQ(TDC::VarBytesToAStr(counted.Info), csSuccess);
  EXPECT_EQ(counted.Dest.Raw(5), std::string("ab\0\0\0", 5));
  EXPECT_EQ(counted.Info.DestLen, 4);

  TConversion ext(TDataKind::ExtBytes, TDataKind::ExtAStr);
  SetSource(ext, TDataKind::ExtBytes, "hello");
  // Skipping one byte leaves "ello", four characters for a DestLen of three. The text is refused
  // and the target cell stays null.
  ext.Info.SourceOffset = 1;
  ext.Info.DestLen = 3;
  EXPECT_EQ(TDC::ExtBytesToExtAStr(ext.Info), csStringTruncated);
  EXPECT_EQ(ext.Dest.Cell(), nullptr);
}

TEST(DataTypeMapBinaryTest, WideTextTakesCodeUnitsLowByteFirst) {
  struct Case {
    TDataKind kind;
    std::string bytes;
    std::u16string text;
  };
  // Lengths are given explicitly because the bytes contain zeros. Only zeros at the end of a Bytes
  // value are padding; a zero unit between two letters stays, as in the ExtBytes row.
  const Case cases[] = {
      {TDataKind::Bytes, std::string("a\0b\0\0\0", 6), u"ab"},
      {TDataKind::Bytes, std::string("a\0b", 3), u"ab"},  // 0x0062: the odd byte completed
      {TDataKind::Bytes, std::string("a\0\0", 3), u"a"},  // a zero odd byte is padding
      {TDataKind::ExtBytes, std::string("a\0\0\0b\0", 6), std::u16string(u"a\0b", 3)},
      {TDataKind::VarBytes, std::string("a\0b", 3), u"ab"},
      {TDataKind::ExtVarBytes, std::string("a\0\0\0", 4), std::u16string(u"a\0", 2)},  // nothing dropped
  };
  for (const Case& c : cases) {
    TConversion conv(c.kind, TDataKind::WStr);
    SetSource(conv, c.kind, c.bytes);
    conv.Info.DestLen = 10;
    EXPECT_EQ(RunConverter(c.kind, TDataKind::WStr, conv.Info), csSuccess);
    // SourceLen comes back in code units, not bytes: the first row passes in six bytes and gets 2.
    EXPECT_EQ(conv.Info.SourceLen, static_cast<int32_t>(c.text.size()));
    // Reads one unit past the text so that the terminator is compared too.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(conv.Dest.Bytes()), c.text.size() + 1),
              c.text + u'\0');
  }
  TConversion ext(TDataKind::Bytes, TDataKind::ExtWStr);
  SetSource(ext, TDataKind::Bytes, std::string("x\0y\0z\0", 6));
  // The offset counts code units. One unit skips the two bytes of "x" and leaves "yz"; an offset
  // of one byte would split the pairs.
  ext.Info.SourceOffset = 1;
  ext.Info.DestLen = 5;
  EXPECT_EQ(TDC::BytesToExtWStr(ext.Info), csSuccess);
  EXPECT_EQ(WideAt(ext.Dest.Cell()), u"yz");
}

TEST(DataTypeMapBinaryTest, BinaryTargetsTakeTheBytesAfterSourceOffset) {
  TConversion conv(TDataKind::ExtBytes, TDataKind::Bytes);
  SetSource(conv, TDataKind::ExtBytes, "0123456789");
  conv.Info.SourceOffset = 2;
  // Exactly the eight bytes left after the offset, so this is the tightest length that still
  // succeeds.
  conv.Info.DestLen = 8;
  EXPECT_EQ(TDC::ExtBytesToBytes(conv.Info), csSuccess);
  EXPECT_EQ(conv.Dest.Raw(8), "23456789");
  EXPECT_EQ(conv.Info.SourceLen, 8);
  // The first call replaced SourceLen with the 8 bytes it copied. Without this reset the second
  // call would see a shorter source, and only six bytes after the offset would fit into seven.
  conv.Info.SourceLen = 10;
  conv.Info.DestLen = 7;
  EXPECT_EQ(TDC::ExtBytesToBytes(conv.Info), csBinaryTruncated);

  // A counted target counts DestOffset and keeps the bytes before it.
  TConversion counted(TDataKind::Bytes, TDataKind::VarBytes);
  SetSource(counted, TDataKind::Bytes, "xyz");
  // Two bytes of count, then old content. Writing "xyz" at offset 3 keeps "abc" and replaces
  // "def", so the new count is 3 + 3 = 6. The offset starts after the count, not at the start of
  // the cell.
  counted.Dest.SetRaw(std::string("\0\0abcdef", 8));
  counted.Info.DestOffset = 3;
  counted.Info.DestLen = 10;
  EXPECT_EQ(TDC::BytesToVarBytes(counted.Info), csSuccess);
  EXPECT_EQ(counted.Dest.As<uint16_t>(), 6);
  EXPECT_EQ(counted.Dest.Raw(6, 2), "abcxyz");

  // A counted source longer than a signed 16-bit count goes whole.
  const std::string big(40000, 'q');
  // 40000 fits an unsigned 16-bit count but would read as -25536 if signed. Both a binary and a
  // text target are tried, as either could mishandle the length.
  for (const TDataKind target : {TDataKind::Bytes, TDataKind::AStr}) {
    TConversion large(TDataKind::VarBytes, target);
    SetSource(large, TDataKind::VarBytes, big);
    large.Info.DestLen = 50000;
    EXPECT_EQ(RunConverter(TDataKind::VarBytes, target, large.Info), csSuccess);
    EXPECT_EQ(large.Info.SourceLen, 40000);
    EXPECT_EQ(large.Dest.Raw(40000), big);
  }

  TConversion blob(TDataKind::VarBytes, TDataKind::Blob);
  SetSource(blob, TDataKind::VarBytes, "blob!");
  blob.Info.DestLen = 0;  // no limit
  EXPECT_EQ(TDC::VarBytesToBlob(blob.Info), csSuccess);
  EXPECT_EQ(blob.Dest.Blob()->AsAnsiString(), Sys::AnsiString("blob!"));
}

TEST(DataTypeMapBinaryTest, BytesToVariantGivesAByteArrayFromSourceOffset) {
  TConversion conv(TDataKind::Bytes, TDataKind::Variant);
  SetSource(conv, TDataKind::Bytes, "abcde");
  // Four of the five bytes remain, so the array runs from 0 to 3 and SourceLen comes back as 4.
  conv.Info.SourceOffset = 1;
  EXPECT_EQ(TDC::BytesToVariant(conv.Info), csSuccess);
  EXPECT_EQ(Sys::VarArrayLowBound(conv.Dest.Value(), 1), 0);
  EXPECT_EQ(Sys::VarArrayHighBound(conv.Dest.Value(), 1), 3);
  EXPECT_EQ(conv.Info.SourceLen, 4);
  const Sys::TBytes bytes = Sys::VarArrayToBytes(conv.Dest.Value());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.size()), "bcde");
}

TEST(DataTypeMapBinaryTest, SixteenBytesAreAGuidInTextOrder) {
  std::string bytes;
  // Gives 00, 11, 22 up to FF, so each byte can be recognised by its two equal digits in the text.
  for (int i = 0; i < 16; ++i) bytes += static_cast<char>(i * 0x11);
  TConversion conv(TDataKind::Bytes, TDataKind::Guid);
  SetSource(conv, TDataKind::Bytes, bytes);
  EXPECT_EQ(TDC::BytesToGuid(conv.Info), csSuccess);
  // The bytes appear in the order they are stored. Reading them as the integer fields of a
  // little-endian GUID record would start the text with 33221100. The 39th character is the
  // terminator, which DestLen leaves out.
  EXPECT_EQ(conv.Dest.Raw(39), std::string("{00112233-4455-6677-8899-AABBCCDDEEFF}\0", 39));
  EXPECT_EQ(conv.Info.DestLen, 38);

  TConversion shortOne(TDataKind::VarBytes, TDataKind::Guid);
  // One byte short of a GUID, which has its own status instead of csInvalidBinaryValue.
  SetSource(shortOne, TDataKind::VarBytes, bytes.substr(0, 15));
  shortOne.Dest.SetRaw("untouched");
  EXPECT_EQ(TDC::VarBytesToGuid(shortOne.Info), csInvalidGUIDValue);
  EXPECT_EQ(shortOne.Dest.Raw(9), "untouched");
  // With errors ignored, the 15 bytes are not used in part, as they would be for an Int16: the
  // text becomes the GUID of zeros, and the status still reports the failure.
  shortOne.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDC::VarBytesToGuid(shortOne.Info), csInvalidGUIDValue);
  EXPECT_EQ(shortOne.Dest.Raw(38), "{00000000-0000-0000-0000-000000000000}");
}
