// The converters from Blob, Memo and WideMemo sources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ConverterTestSupport.h"
#include "Ferrin.Common.DataTypeMap.Lob.h"
#include "Sys.DateUtils.h"
#include "Sys.Exceptions.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Variants.h"

using namespace Ferrin;
using namespace ConverterTest;
using enum TConvertStatus;
using Sys::String;
using TDC = TDataConverters;

namespace {

// The blob is cleared first, so a test that reuses one conversion never keeps the tail of a longer
// earlier image. An empty string skips the write and leaves the blob empty.
void SetBlob(TCell& cell, const std::string& bytes) {
  cell.Blob()->Clear();
  if (!bytes.empty()) cell.Blob()->Write(0, static_cast<int32_t>(bytes.size()), bytes.data());
}

// The count is passed in rather than found from a terminator, so zero bytes inside a double or a
// stamp stay part of the image.
std::string Image(const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n); }

}  // namespace

// Each row gets a fresh conversion whose target holds a marker, which separates untouched bytes
// from written ones. With errors ignored, the blob 01 02 03 fills the three low bytes and the top
// byte keeps its 7F, giving 0x7F030201. With errors not ignored, the whole marker must survive.
TEST(DataTypeMapLobTest, BlobIsTheStorageImageOfAFixedSizeTarget) {
  struct Case {
    std::string blob;
    bool ignore;
    TConvertStatus status;
    int32_t result;  // the target starts as 0x7F7F7F7F
  };
  // Images with zero bytes need an explicit length, because a std::string built from a plain
  // literal would end at the first zero.
  const Case cases[] = {
      {"", false, csSuccess, 0},                                  // empty: zero
      {std::string("\x01\0\0\0", 4), false, csSuccess, 1},        // exact size
      {std::string("\x01\x02\x03", 3), false, csInvalidBlobValue, 0x7F7F7F7F},
      {std::string("\x01\x02\x03", 3), true, csInvalidBlobValue, 0x7F030201},  // leading bytes only
      {std::string("\x01\0\0\0\0", 5), true, csInvalidBlobValue, 1},
  };
  for (const Case& c : cases) {
    TConversion conv(TDataKind::Blob, TDataKind::Int32);
    SetBlob(conv.Source, c.blob);
    conv.Dest.Set<int32_t>(0x7F7F7F7F);
    conv.Info.IgnoreConvertErrors = c.ignore;
    EXPECT_EQ(TDC::BlobToInt32(conv.Info), c.status) << c.blob.size();
    EXPECT_EQ(conv.Dest.As<int32_t>(), c.result) << c.blob.size();
  }

  // No other check: a TBcd image is copied as it is.
  TConversion bcd(TDataKind::Blob, TDataKind::FMTBCD);
  // The 34 bytes run from 0xA0 to 0xC1 with no repeats, so a byte that was shifted, dropped or
  // normalized would show in the comparison.
  std::string image(34, '\0');
  for (int i = 0; i < 34; ++i) image[i] = static_cast<char>(0xA0 + i);
  SetBlob(bcd.Source, image);
  EXPECT_EQ(TDC::BlobToFMTBCD(bcd.Info), csSuccess);
  EXPECT_EQ(bcd.Dest.Raw(34), image);
}

// The bytes 00 01 form the little-endian word 0x0100, or 256, which is non-zero and becomes -1.
// Reading only the first byte would give 0 instead.
TEST(DataTypeMapLobTest, BlobToBoolReadsAWordAndWritesAWordBool) {
  TConversion conv(TDataKind::Blob, TDataKind::Bool);
  SetBlob(conv.Source, std::string("\x00\x01", 2));
  EXPECT_EQ(TDC::BlobToBool(conv.Info), csSuccess);
  EXPECT_EQ(conv.Dest.As<int16_t>(), -1);

  SetBlob(conv.Source, std::string("\x00\x00\x05", 3));
  // The marker 7 is neither 0 nor -1, so it cannot be mistaken for a converted Boolean.
  conv.Dest.Set<int16_t>(7);
  EXPECT_EQ(TDC::BlobToBool(conv.Info), csInvalidBlobValue);
  EXPECT_EQ(conv.Dest.As<int16_t>(), 7);
  conv.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDC::BlobToBool(conv.Info), csInvalidBlobValue);
  EXPECT_EQ(conv.Dest.As<int16_t>(), 0);  // the first two bytes are zero

  // Errors are still ignored from the step above. A single byte is also the wrong size, yet its
  // non-zero value is enough to replace the previous 0 with -1.
  SetBlob(conv.Source, "\x02");
  EXPECT_EQ(TDC::BlobToBool(conv.Info), csInvalidBlobValue);
  EXPECT_EQ(conv.Dest.As<int16_t>(), -1);
}

// Four FF bytes are -1 as a signed 32-bit value, which is negative for a day number and for a time
// alike. Both kinds share the status and differ only in the replacement written when errors are
// ignored: DateDelta for Date and 0 for Time.
TEST(DataTypeMapLobTest, NegativeDateOrTimeIsInvalidAndLeavesTheTargetUnlessIgnoring) {
  for (const TDataKind target : {TDataKind::Date, TDataKind::Time}) {
    TConversion conv(TDataKind::Blob, target);
    SetBlob(conv.Source, "\xFF\xFF\xFF\xFF");
    conv.Dest.Set<int32_t>(12345);
    EXPECT_EQ(RunConverter(TDataKind::Blob, target, conv.Info), csInvalidDateTimeValue);
    EXPECT_EQ(conv.Dest.As<int32_t>(), 12345);
    conv.Info.IgnoreConvertErrors = true;
    EXPECT_EQ(RunConverter(TDataKind::Blob, target, conv.Info), csInvalidDateTimeValue);
    EXPECT_EQ(conv.Dest.As<int32_t>(), target == TDataKind::Date ? Sys::DateDelta : 0);
  }
  // An empty blob reads as zero, and zero is not negative, so Date accepts it. BlobToDateTime
  // refuses the same input.
  TConversion empty(TDataKind::Blob, TDataKind::Date);
  empty.Dest.Set<int32_t>(12345);
  EXPECT_EQ(TDC::BlobToDate(empty.Info), csSuccess);
  EXPECT_EQ(empty.Dest.As<int32_t>(), 0);
}

TEST(DataTypeMapLobTest, BlobToDateTimeChecksTheMillisecondCount) {
  // The value is 693594 days of 86,400,000 milliseconds each. It is also the replacement expected
  // for each invalid count when errors are ignored.
  const double zeroDate = 59926521600000.0;  // 1899-12-30 00:00
  auto blobOf = [](double v) { return Image(&v, sizeof v); };
  struct Case {
    std::string blob;
    bool ignore;
    TConvertStatus status;
    double result;  // the target starts as 1.0
  };
  // The 0.4 row covers a count that is positive but still too small, which a test for negative
  // values alone would miss. The two-byte row differs from the Int32 converter, where a short blob
  // overlays only the leading bytes of the target.
  const Case cases[] = {
      {blobOf(zeroDate + 1000), false, csSuccess, zeroDate + 1000},
      {blobOf(-5.0), false, csInvalidDateTimeValue, 1.0},
      {blobOf(-5.0), true, csInvalidDateTimeValue, zeroDate},
      // Eight zero bytes (an empty blob reads as them) name no day: a
      // status like any other invalid count, never an exception.
      {"", false, csInvalidDateTimeValue, 1.0},
      {blobOf(0.4), true, csInvalidDateTimeValue, zeroDate},
      {"\x01\x02", true, csInvalidBlobValue, zeroDate},  // a wrong size is replaced whole
  };
  for (const Case& c : cases) {
    TConversion conv(TDataKind::Blob, TDataKind::DateTime);
    SetBlob(conv.Source, c.blob);
    conv.Dest.Set<double>(1.0);
    conv.Info.IgnoreConvertErrors = c.ignore;
    EXPECT_EQ(TDC::BlobToDateTime(conv.Info), c.status) << c.blob.size();
    EXPECT_EQ(conv.Dest.As<double>(), c.result) << c.blob.size();
  }
}

TEST(DataTypeMapLobTest, BlobToTimeStampChecksTheStamp) {
  // Each field is within its own range, but 2023 has no 29 February, so only a check of the whole
  // date can refuse this stamp.
  Sys::TSQLTimeStamp leap{2023, 2, 29, 10, 0, 0, 0};
  TConversion conv(TDataKind::Blob, TDataKind::SQLTimeStamp);
  SetBlob(conv.Source, Image(&leap, sizeof leap));
  const Sys::TSQLTimeStamp marker{1, 1, 1, 1, 1, 1, 1};
  conv.Dest.Set(marker);
  EXPECT_EQ(TDC::BlobToSQLTimeStamp(conv.Info), csInvalidSQLTimeStampValue);
  // Comparing all 16 raw bytes shows that a refused stamp leaves no field partly written.
  EXPECT_EQ(conv.Dest.Raw(16), Image(&marker, 16));
  conv.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDC::BlobToSQLTimeStamp(conv.Info), csInvalidSQLTimeStampValue);
  const auto written = conv.Dest.As<Sys::TSQLTimeStamp>();
  EXPECT_EQ(written.Year, 1899);
  EXPECT_EQ(written.Month, 12);
  EXPECT_EQ(written.Day, 30);

  // The 20-byte form checks the offset's minutes too; an empty blob is the
  // valid all-zero stamp.
  Sys::TSQLTimeStampOffset offset{};
  // The date and time are valid, so the 75 offset minutes, above the limit of 59, are the only
  // possible cause of the refusal.
  offset.Year = 2024;
  offset.Month = offset.Day = 1;
  offset.TimeZoneMinute = 75;
  TConversion withOffset(TDataKind::Blob, TDataKind::SQLTimeStampOffset);
  SetBlob(withOffset.Source, Image(&offset, sizeof offset));
  withOffset.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDC::BlobToSQLTimeStampOffset(withOffset.Info), csInvalidSQLTimeStampValue);
  EXPECT_EQ(withOffset.Dest.As<Sys::TSQLTimeStampOffset>().TimeZoneMinute, 0);
  SetBlob(withOffset.Source, "");
  withOffset.Info.IgnoreConvertErrors = false;
  EXPECT_EQ(TDC::BlobToSQLTimeStampOffset(withOffset.Info), csSuccess);
  EXPECT_EQ(withOffset.Dest.As<Sys::TSQLTimeStampOffset>().Year, 0);
}

TEST(DataTypeMapLobTest, BlobBytesAreReadAsCodeUnits) {
  TConversion conv(TDataKind::Blob, TDataKind::WStr);
  SetBlob(conv.Source, std::string("a\0b\0c", 5));  // the odd last byte is ignored
  // DestLen carries the room in and the written length out: 10 goes in, 2 comes back. A test that
  // calls a converter again therefore has to set it anew.
  conv.Info.DestLen = 10;
  EXPECT_EQ(TDC::BlobToWStr(conv.Info), csSuccess);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(conv.Dest.Bytes())), u"ab");
  EXPECT_EQ(conv.Info.SourceLen, 2);
  EXPECT_EQ(conv.Info.DestLen, 2);

  // Too long for the room: refused, or cut when ignoring; SourceOffset
  // counts units.
  TConversion cut(TDataKind::Blob, TDataKind::ExtWStr);
  // Eight bytes are four units, "abcd". Skipping one unit leaves "bcd", three units for a room of
  // two, so the first call leaves the cell null and the ignoring call writes "bc".
  SetBlob(cut.Source, std::string("a\0b\0c\0d\0", 8));
  cut.Info.SourceOffset = 1;
  cut.Info.DestLen = 2;
  EXPECT_EQ(TDC::BlobToExtWStr(cut.Info), csStringTruncated);
  EXPECT_EQ(cut.Dest.Cell(), nullptr);
  // The whole record is rebuilt because converters store lengths back into it. The new one again
  // has source offset 1 and room 2, now with errors ignored.
  cut.Info = TConvertInfo{&cut.Heap, cut.Source.Ptr(), 1, -1, -1, cut.Dest.Ptr(), 0, 2, -1, true, String()};
  EXPECT_EQ(TDC::BlobToExtWStr(cut.Info), csStringTruncated);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(cut.Dest.Cell())), u"bc");
}

TEST(DataTypeMapLobTest, BlobBytesGoToBinaryTargetsFromTheSourceOffset) {
  const std::string content = "0123456789";
  TConversion conv(TDataKind::Blob, TDataKind::VarBytes);
  SetBlob(conv.Source, content);
  // Offset 4 leaves six of the ten bytes. A VarBytes target starts with a two-byte count, so the
  // data is read back from position 2.
  conv.Info.SourceOffset = 4;
  conv.Info.DestLen = 6;
  EXPECT_EQ(TDC::BlobToVarBytes(conv.Info), csSuccess);
  EXPECT_EQ(conv.Dest.As<uint16_t>(), 6);
  EXPECT_EQ(conv.Dest.Raw(6, 2), "456789");
  EXPECT_EQ(conv.Info.SourceLen, 6);
  EXPECT_EQ(conv.Info.DestLen, 6);

  // Two count bytes and six data bytes are zeroed, so a count of 0 after the refused call shows
  // that the earlier 6 did not simply remain.
  conv.Dest.SetRaw(std::string(8, '\0'));
  conv.Info.DestLen = 5;
  EXPECT_EQ(TDC::BlobToVarBytes(conv.Info), csBinaryTruncated);
  EXPECT_EQ(conv.Dest.As<uint16_t>(), 0);
  conv.Info.DestLen = 5;
  conv.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDC::BlobToVarBytes(conv.Info), csBinaryTruncated);
  EXPECT_EQ(conv.Dest.As<uint16_t>(), 5);
  EXPECT_EQ(conv.Dest.Raw(5, 2), "45678");

  // A string-heap target keeps the bytes before DestOffset.
  TConversion ext(TDataKind::Blob, TDataKind::ExtBytes);
  SetBlob(ext.Source, content);
  // The existing text comes from the conversion's own heap. Offset 2 keeps "ab" and overwrites the
  // "c", and the resulting DestLen of 12 counts those two kept bytes plus the ten copied.
  ext.Dest.SetCell(ext.Heap.AllocStr("abc", 3));
  ext.Info.DestOffset = 2;
  ext.Info.DestLen = 20;
  EXPECT_EQ(TDC::BlobToExtBytes(ext.Info), csSuccess);
  EXPECT_EQ(Image(ext.Dest.Cell(), 12), "ab0123456789");
  EXPECT_EQ(ext.Info.DestLen, 12);
}

TEST(DataTypeMapLobTest, BlobToVariantGivesAByteArray) {
  TConversion conv(TDataKind::Blob, TDataKind::Variant);
  SetBlob(conv.Source, "xyz");
  EXPECT_EQ(TDC::BlobToVariant(conv.Info), csSuccess);
  const Sys::Variant& v = conv.Dest.Value();
  EXPECT_EQ(v.VType(), Sys::varArray | Sys::varByte);
  EXPECT_EQ(Sys::VarArrayLowBound(v, 1), 0);
  EXPECT_EQ(Sys::VarArrayHighBound(v, 1), 2);
  const Sys::TBytes bytes = Sys::VarArrayToBytes(v);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.size()), "xyz");
  EXPECT_EQ(conv.Info.SourceLen, 3);

  // An offset equal to the blob's length leaves nothing to copy. That is a success with an array
  // of no elements, not an error.
  conv.Info.SourceOffset = 3;
  EXPECT_EQ(TDC::BlobToVariant(conv.Info), csSuccess);
  EXPECT_EQ(Sys::VarArrayElementCount(conv.Dest.Value()), 0);
}

TEST(DataTypeMapLobTest, MemoTextIsParsedAsInPlaceTextOfItsWidth) {
  TConversion conv(TDataKind::Memo, TDataKind::Int16);
  // The spaces around the number do not stop the parse, but they count in SourceLen, which is 5
  // for this text. The fraction is cut, not rounded, so 1.5 gives 1.
  conv.Source.Blob()->SetAsAnsiString(Sys::AnsiString(" 1.5 "));
  EXPECT_EQ(TDC::MemoToInt16(conv.Info), csFractionTruncated);
  conv.Info.IgnoreConvertErrors = true;
  conv.Info.SourceOffset = 0;
  EXPECT_EQ(TDC::MemoToInt16(conv.Info), csFractionTruncated);
  EXPECT_EQ(conv.Dest.As<int16_t>(), 1);
  EXPECT_EQ(conv.Info.SourceOffset, 0);
  EXPECT_EQ(conv.Info.SourceLen, 5);

  TConversion bcd(TDataKind::Memo, TDataKind::BCD);
  // Currency keeps four decimals as a value times 10,000. 12.34567 becomes 123456.7 and is cut to
  // 123456, where rounding would give 123457.
  bcd.Source.Blob()->SetAsAnsiString(Sys::AnsiString("12.34567"));
  EXPECT_EQ(TDC::MemoToBCD(bcd.Info), csFractionTruncated);
  bcd.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDC::MemoToBCD(bcd.Info), csFractionTruncated);
  EXPECT_EQ(bcd.Dest.As<int64_t>(), 123456);

  // SourceOffset skips characters of the memo before the parse.
  TConversion wide(TDataKind::WideMemo, TDataKind::Int32);
  wide.Source.Blob()->SetAsString(u"ab-42");
  wide.Info.SourceOffset = 2;
  EXPECT_EQ(TDC::WideMemoToInt32(wide.Info), csSuccess);
  EXPECT_EQ(wide.Dest.As<int32_t>(), -42);
  EXPECT_EQ(wide.Info.SourceLen, 3);
}

// All eight pairs of two memo widths and four string targets go through RunConverter, which picks
// the converter from the two kinds.
TEST(DataTypeMapLobTest, MemoCutToTheRoomIsWrittenOnlyWhenIgnoring) {
  // Both widths behave alike: a text longer than the room is refused
  // unless errors are ignored, then cut.
  for (const TDataKind target : {TDataKind::AStr, TDataKind::WStr, TDataKind::ExtAStr, TDataKind::ExtWStr}) {
    for (const TDataKind source : {TDataKind::Memo, TDataKind::WideMemo}) {
      TConversion conv(source, target);
      if (source == TDataKind::Memo)
        conv.Source.Blob()->SetAsAnsiString(Sys::AnsiString("0123456789"));
      else
        conv.Source.Blob()->SetAsString(u"0123456789");
      conv.Info.DestLen = 4;
      EXPECT_EQ(RunConverter(source, target, conv.Info), csStringTruncated);
      // AStr and WStr hold their text in the target buffer itself, so an unwritten one shows a
      // zero first byte. The Ext kinds hold a pointer to heap text, which stays null until
      // something is written.
      const bool inPlace = target == TDataKind::AStr || target == TDataKind::WStr;
      if (inPlace)
        EXPECT_EQ(conv.Dest.Bytes()[0], 0);
      else
        EXPECT_EQ(conv.Dest.Cell(), nullptr);

      // Offset 3 leaves "3456789", and the room of 4 cuts it to "3456". Offset and room count
      // characters for both widths.
      conv.Info = TConvertInfo{&conv.Heap, conv.Source.Ptr(), 3, -1, -1, conv.Dest.Ptr(), 0, 4, -1, true, String()};
      EXPECT_EQ(RunConverter(source, target, conv.Info), csStringTruncated);
      EXPECT_EQ(conv.Info.DestLen, 4);
      const void* text = inPlace ? conv.Dest.Ptr() : conv.Dest.Cell();
      if (IsAnsiStringKind(target))
        EXPECT_EQ(std::string(static_cast<const char*>(text)), "3456");
      else
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(text)), u"3456");
    }
  }

  TConversion fits(TDataKind::Memo, TDataKind::WStr);
  fits.Source.Blob()->SetAsAnsiString(Sys::AnsiString("abc"));
  fits.Info.DestLen = 10;
  EXPECT_EQ(TDC::MemoToWStr(fits.Info), csSuccess);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(fits.Dest.Bytes())), u"abc");
  EXPECT_EQ(fits.Info.SourceLen, 3);
  EXPECT_EQ(fits.Info.SourceOffset, 0);
}

TEST(DataTypeMapLobTest, MemoToVariantKeepsTheTextWidth) {
  TConversion ansi(TDataKind::Memo, TDataKind::Variant);
  ansi.Source.Blob()->SetAsAnsiString(Sys::AnsiString("abc"));
  EXPECT_EQ(TDC::MemoToVariant(ansi.Info), csSuccess);
  EXPECT_EQ(ansi.Dest.Value().VType(), Sys::varString);
  EXPECT_EQ(ansi.Dest.Value().AsString(), u"abc");

  TConversion wide(TDataKind::WideMemo, TDataKind::Variant);
  // Offset 1 skips one whole character, although the accented letter takes two bytes in UTF-16.
  // Two characters remain, hence the SourceLen of 2.
  wide.Source.Blob()->SetAsString(u"\u00e9t\u00e9");
  wide.Info.SourceOffset = 1;
  EXPECT_EQ(TDC::WideMemoToVariant(wide.Info), csSuccess);
  EXPECT_EQ(wide.Dest.Value().VType(), Sys::varOleStr);
  EXPECT_EQ(wide.Dest.Value().AsString(), u"t\u00e9");
  EXPECT_EQ(wide.Info.SourceLen, 2);
}

// The source kind given to TConversion decides which blob the cell holds, so pairing it with a
// converter for another kind produces the mismatch. The converters must throw here rather than
// return a status, even when errors are not ignored.
TEST(DataTypeMapLobTest, MemoOfTheOtherWidthOrNoBlobFailsTheAssertion) {
  TConversion wrongWidth(TDataKind::Memo, TDataKind::Variant);  // an ANSI blob
  EXPECT_THROW(TDC::WideMemoToVariant(wrongWidth.Info), Sys::EAssertionFailed);
  TConversion unicode(TDataKind::WideMemo, TDataKind::AStr);
  // A room of 10 is given so that missing space cannot be what stops the call.
  unicode.Info.DestLen = 10;
  EXPECT_THROW(TDC::MemoToAStr(unicode.Info), Sys::EAssertionFailed);
  TConversion noBlob(TDataKind::Bytes, TDataKind::Int32);  // the cell holds nothing
  EXPECT_THROW(TDC::BlobToInt32(noBlob.Info), Sys::EAssertionFailed);
}
