// The converters from Variant and GUID sources, and the GUID's way through
// bytes and back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ConverterTestSupport.h"
#include "Ferrin.Common.DataTypeMap.Binary.h"
#include "Ferrin.Common.DataTypeMap.Variant.h"
#include "Sys.DateUtils.h"
#include "Sys.FmtBcd.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Variants.h"

using namespace Ferrin;
using namespace ConverterTest;
using enum TConvertStatus;
using Sys::String;
using Sys::Variant;
using TDC = TDataConverters;

namespace {

// Checks the converters that read a Variant or a GUID, by the memory they write as well as by
// their status. A TConversion gets its source first, then lengths, offsets and the error flag in
// Info, and is then converted by name or through RunConverter. Info carries state both ways: a
// converter may replace SourceLen and DestLen, so another call on the same conversion may need
// them set again. IgnoreConvertErrors leaves the status alone and decides whether a fallback or
// cut value is written.
const std::string GuidText = "{00112233-4455-6677-8899-aabbccddeeff}";

// Gives the GUID's bytes in the order its digits are read: i * 0x11 runs 00, 11, 22 up to FF for i
// = 15. A GUID record on a little-endian machine would start 33 22 11 00 instead, so comparing
// with these bytes shows that the first groups are not swapped.
std::string TextOrderBytes() {
  std::string bytes;
  for (int i = 0; i < 16; ++i) bytes += static_cast<char>(i * 0x11);
  return bytes;
}

// Replaces just the source's value. Target, lengths and IgnoreConvertErrors stay as the previous
// call left them, which lets a test look at the target after a refused conversion.
TConversion& WithValue(TConversion& conv, const Variant& v) {
  conv.Source.VariantObject()->SetValue(v);
  return conv;
}

void SetGuidSource(TConversion& conv, const std::string& text) {
  conv.Source.SetRaw(text + '\0');
  conv.Info.SourceLen = static_cast<int32_t>(text.size());
}

}  // namespace

TEST(DataTypeMapVariantTest, IntegerTargetsConvertThenCheckTheRange) {
  struct Case {
    TDataKind target;
    Variant value;
    bool ignore;
    TConvertStatus status;
    int64_t result;  // the target starts as 0x55 in every byte
  };
  const int64_t untouched = 0x5555555555555555;
  // The status tells the failing step: 200 is an integer but too large for Int8, so ignoring
  // errors stores the nearest limit, 127, while "abc" is no integer and stores 0. 3e9 does not
  // convert for Int32 but fits UInt32. Null is refused, whereas an unassigned Variant counts as 0.
  // The largest UInt64 is listed as -1 because both have the same 64 bits.
  const Case cases[] = {
      {TDataKind::Int8, Variant(int32_t{200}), false, csValueOutOfRange, untouched},
      {TDataKind::Int8, Variant(int32_t{200}), true, csValueOutOfRange, 127},
      {TDataKind::Int8, Variant(u"abc"), false, csInvalidIntegerValue, untouched},
      {TDataKind::Int8, Variant(u"abc"), true, csInvalidIntegerValue, 0},
      {TDataKind::Int8, Variant(2.5), false, csSuccess, 2},  // ties to even
      {TDataKind::Int8, Variant(3.5), false, csSuccess, 4},
      {TDataKind::Int32, Variant(3e9), false, csInvalidIntegerValue, untouched},
      {TDataKind::UInt32, Variant(3e9), false, csSuccess, 3000000000},
      {TDataKind::UInt32, Variant(int32_t{-1}), true, csValueOutOfRange, 0},
      {TDataKind::Int16, Variant::Null(), false, csInvalidIntegerValue, untouched},
      {TDataKind::Int16, Variant(), false, csSuccess, 0},
      {TDataKind::Int64, Variant(u"-9000000000"), false, csSuccess, -9000000000},
      {TDataKind::UInt64, Variant(uint64_t{18446744073709551615u}), false, csSuccess, -1},
  };
  for (const Case& c : cases) {
    TConversion conv(TDataKind::Variant, c.target);
    WithValue(conv, c.value);
    conv.Dest.Set(untouched);
    conv.Info.IgnoreConvertErrors = c.ignore;
    EXPECT_EQ(RunConverter(TDataKind::Variant, c.target, conv.Info), c.status)
        << static_cast<int>(c.target) << " " << Sys::VarToStrDef(c.value, u"?");
    const int size = KindStorageSize(c.target);
    int64_t expected = untouched;
    // Lays the target's own bytes over the 0x55 pattern, so the comparison also catches a write
    // wider than the target. For Int8 and 127 on a little-endian machine this gives
    // 0x555555555555557F.
    std::memcpy(&expected, &c.result, static_cast<std::size_t>(size));
    EXPECT_EQ(conv.Dest.As<int64_t>(), expected) << static_cast<int>(c.target);
  }
}

TEST(DataTypeMapVariantTest, FloatTargetsReportWhatDoesNotConvertOrFit) {
  TConversion conv(TDataKind::Variant, TDataKind::Single);
  WithValue(conv, Variant(1e300));
  conv.Dest.Set(2.0f);
  // 1e300 is a valid double but lies beyond the float range of about 3.4e38. That counts as a
  // failed conversion, and with errors ignored the target becomes 0 rather than infinity.
  EXPECT_EQ(TDC::VariantToSingle(conv.Info), csInvalidNumericValue);
  EXPECT_EQ(conv.Dest.As<float>(), 2.0f);
  conv.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDC::VariantToSingle(conv.Info), csInvalidNumericValue);
  EXPECT_EQ(conv.Dest.As<float>(), 0.0f);

  TConversion text(TDataKind::Variant, TDataKind::Extended);
  WithValue(text, Variant(u"1.25"));
  EXPECT_EQ(TDC::VariantToExtended(text.Info), csSuccess);
  EXPECT_EQ(Sys::ExtendedFromBytes(text.Dest.Ptr()), 1.25L);
  WithValue(text, Variant(u"x"));
  EXPECT_EQ(TDC::VariantToFloat(text.Info), csInvalidNumericValue);
}

TEST(DataTypeMapVariantTest, DecimalTargetsTakeTheRoadOfAnExtendedSource) {
  TConversion bcd(TDataKind::Variant, TDataKind::BCD);
  WithValue(bcd, Variant(1.23456));
  // Five decimals are more than this target keeps, and the loss is reported.
  EXPECT_EQ(TDC::VariantToBCD(bcd.Info), csFractionTruncated);
  WithValue(bcd, Variant(1e20));
  EXPECT_EQ(TDC::VariantToBCD(bcd.Info), csValueOutOfRange);
  WithValue(bcd, Variant(u"abc"));
  bcd.Dest.Set<int64_t>(99);
  bcd.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDC::VariantToBCD(bcd.Info), csInvalidNumericValue);
  EXPECT_EQ(bcd.Dest.As<int64_t>(), 0);

  TConversion fmt(TDataKind::Variant, TDataKind::FMTBCD);
  WithValue(fmt, Variant(1.5));
  EXPECT_EQ(TDC::VariantToFMTBCD(fmt.Info), csSuccess);
  EXPECT_EQ(Sys::BcdToStr(fmt.Dest.As<Sys::TBcd>()), u"1.5");
}

TEST(DataTypeMapVariantTest, BoolTargetWritesAWordBool) {
  TConversion conv(TDataKind::Variant, TDataKind::Bool);
  WithValue(conv, Variant(u"true"));
  EXPECT_EQ(TDC::VariantToBool(conv.Info), csSuccess);
  // True is stored as a 16-bit word with all bits set, which reads as -1. The same -1 is still
  // there after "maybe" is refused, and becomes 0 once errors are ignored.
  EXPECT_EQ(conv.Dest.As<int16_t>(), -1);
  WithValue(conv, Variant(u"maybe"));
  EXPECT_EQ(TDC::VariantToBool(conv.Info), csInvalidBooleanValue);
  EXPECT_EQ(conv.Dest.As<int16_t>(), -1);
  conv.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDC::VariantToBool(conv.Info), csInvalidBooleanValue);
  EXPECT_EQ(conv.Dest.As<int16_t>(), 0);
}

TEST(DataTypeMapVariantTest, DateAndTimeTargetsSplitTheDateValue) {
  const Sys::TDateTime noon = Sys::EncodeDate(2024, 5, 6) + 0.5;
  const int32_t day = Sys::DateTimeToTimeStamp(Sys::EncodeDate(2024, 5, 6)).Date;

  TConversion date(TDataKind::Variant, TDataKind::Date);
  WithValue(date, Variant(noon));
  date.Dest.Set<int32_t>(-7);
  // A Date target has no place for the half day, so the conversion is refused and -7 stays. With
  // errors ignored, the day number alone is stored.
  EXPECT_EQ(TDC::VariantToDate(date.Info), csDataTruncated);
  EXPECT_EQ(date.Dest.As<int32_t>(), -7);
  date.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDC::VariantToDate(date.Info), csDataTruncated);
  EXPECT_EQ(date.Dest.As<int32_t>(), day);

  TConversion time(TDataKind::Variant, TDataKind::Time);
  WithValue(time, Variant(Sys::TDateTime(8.5 / 24)));
  EXPECT_EQ(TDC::VariantToTime(time.Info), csSuccess);
  // Half past eight in milliseconds: 8.5 * 3600000 = 30600000. The next value has the same time
  // but also a day, which a Time target cannot hold.
  EXPECT_EQ(time.Dest.As<int32_t>(), 30600000);
  WithValue(time, Variant(Sys::TDateTime(Sys::EncodeDate(2024, 5, 6) + 8.5 / 24)));
  EXPECT_EQ(TDC::VariantToTime(time.Info), csDataTruncated);

  TConversion stamp(TDataKind::Variant, TDataKind::SQLTimeStamp);
  WithValue(stamp, Variant(noon));
  EXPECT_EQ(TDC::VariantToSQLTimeStamp(stamp.Info), csSuccess);
  const auto ts = stamp.Dest.As<Sys::TSQLTimeStamp>();
  EXPECT_EQ(ts.Year, 2024);
  EXPECT_EQ(ts.Hour, 12);

  TConversion dt(TDataKind::Variant, TDataKind::DateTime);
  WithValue(dt, Variant(u"1.5"));  // a number of days, not a date text
  EXPECT_EQ(TDC::VariantToDateTime(dt.Info), csSuccess);
  // The target counts milliseconds as a double. 1.5 splits into day 1, shifted by DateDelta to
  // that count's starting day, and half a day, 43200000 ms.
  EXPECT_EQ(dt.Dest.As<double>(), (Sys::DateDelta + 1) * 86400000.0 + 43200000.0);
}

TEST(DataTypeMapVariantTest, DateValuesThatDoNotSplitAreReportedNotRaised) {
  for (const TDataKind target : {TDataKind::Date, TDataKind::DateTime, TDataKind::SQLTimeStamp,
                                 TDataKind::SQLTimeStampOffset}) {
    TConversion conv(TDataKind::Variant, target);
    // 1e300 is a number, but no calendar date lies that far out; it has to come back as a status
    // just like text that is no number.
    WithValue(conv, Variant(1e300));
    EXPECT_EQ(RunConverter(TDataKind::Variant, target, conv.Info), csInvalidDateTimeValue);
    WithValue(conv, Variant(u"soon"));
    conv.Info.IgnoreConvertErrors = true;
    EXPECT_EQ(RunConverter(TDataKind::Variant, target, conv.Info), csInvalidDateTimeValue);
  }
  TConversion stamp(TDataKind::Variant, TDataKind::SQLTimeStamp);
  WithValue(stamp, Variant(u"soon"));
  stamp.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDC::VariantToSQLTimeStamp(stamp.Info), csInvalidDateTimeValue);
  // The fallback is the date value 0, which stands for 30 December 1899.
  EXPECT_EQ(stamp.Dest.As<Sys::TSQLTimeStamp>().Year, 1899);
}

TEST(DataTypeMapVariantTest, TextTargetsWriteTheVariantsText) {
  TConversion conv(TDataKind::Variant, TDataKind::AStr);
  WithValue(conv, Variant::Null());
  conv.Dest.SetRaw("zz");
  conv.Info.DestLen = 10;
  EXPECT_EQ(TDC::VariantToAStr(conv.Info), csSuccess);
  EXPECT_EQ(conv.Dest.Bytes()[0], 0);

  WithValue(conv, Sys::VarArrayOf({Variant(int32_t{1})}));
  conv.Dest.SetRaw("zz");
  conv.Info.DestLen = 10;
  EXPECT_EQ(TDC::VariantToAStr(conv.Info), csInvalidDataMapping);
  EXPECT_EQ(conv.Dest.Raw(2), "zz");
  conv.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDC::VariantToAStr(conv.Info), csInvalidDataMapping);
  EXPECT_EQ(conv.Dest.Bytes()[0], 0);

  TConversion wide(TDataKind::Variant, TDataKind::ExtWStr);
  WithValue(wide, Variant(int32_t{12345}));
  wide.Info.SourceOffset = 1;
  // From offset 1 the text is 2345, four characters, so 3 is one too few. DestLen leaves out the
  // terminating zero, which is why 4 is enough below.
  wide.Info.DestLen = 3;
  EXPECT_EQ(TDC::VariantToExtWStr(wide.Info), csStringTruncated);
  wide.Info.SourceLen = -1;
  wide.Info.DestLen = 4;
  EXPECT_EQ(TDC::VariantToExtWStr(wide.Info), csSuccess);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(wide.Dest.Cell())), u"2345");
}

TEST(DataTypeMapVariantTest, BinaryTargetsTakeTheValuesBytes) {
  TConversion conv(TDataKind::Variant, TDataKind::Bytes);
  WithValue(conv, Variant(int32_t{0x04030201}));
  conv.Info.DestLen = 8;
  EXPECT_EQ(TDC::VariantToBytes(conv.Info), csSuccess);
  EXPECT_EQ(conv.Dest.Raw(4), "\x01\x02\x03\x04");
  EXPECT_EQ(conv.Info.SourceLen, 4);

  WithValue(conv, Variant());
  // An unassigned Variant has no bytes, so DestLen comes back as the offset plus zero, 2.
  conv.Info.DestOffset = 2;
  conv.Info.DestLen = 8;
  EXPECT_EQ(TDC::VariantToBytes(conv.Info), csSuccess);
  EXPECT_EQ(conv.Info.DestLen, 2);
  int anything = 0;
  WithValue(conv, Variant::FromPointer(&anything));
  EXPECT_EQ(TDC::VariantToBytes(conv.Info), csInvalidDataMapping);

  TConversion counted(TDataKind::Variant, TDataKind::VarBytes);
  WithValue(counted, Variant(String(u"ab")));
  counted.Info.DestLen = 6;
  EXPECT_EQ(TDC::VariantToVarBytes(counted.Info), csSuccess);
  // The count 6 comes first, then the two UTF-16 units of ab and two zero bytes. The explicit
  // length 8 is needed because the literal contains zeros.
  EXPECT_EQ(counted.Dest.Raw(8), std::string("\x06\0a\0b\0\0\0", 8));

  TConversion empty(TDataKind::Variant, TDataKind::VarBytes);
  WithValue(empty, Variant::Null());
  empty.Dest.SetRaw(std::string("\x07\x00", 2));
  EXPECT_EQ(TDC::VariantToVarBytes(empty.Info), csSuccess);
  EXPECT_EQ(empty.Dest.As<uint16_t>(), 7);  // not even the count is written
}

TEST(DataTypeMapVariantTest, GuidTextIsCopiedAsText) {
  TConversion ansi(TDataKind::Guid, TDataKind::AStr);
  SetGuidSource(ansi, GuidText);
  ansi.Info.SourceLen = -1;
  // Just the text's length; the terminating zero lands one byte beyond it, so the buffer needs
  // room for 39.
  ansi.Info.DestLen = 38;
  EXPECT_EQ(TDC::GuidToAStr(ansi.Info), csSuccess);
  EXPECT_EQ(ansi.Dest.Raw(39), GuidText + '\0');  // letter case kept

  TConversion wide(TDataKind::Guid, TDataKind::WStr);
  SetGuidSource(wide, GuidText);
  wide.Info.SourceOffset = 1;
  wide.Info.DestLen = 40;
  EXPECT_EQ(TDC::GuidToWStr(wide.Info), csSuccess);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(wide.Dest.Bytes())),
            u"00112233-4455-6677-8899-aabbccddeeff}");
  // The wide form differs here from GuidToAStr, which measures the text when the length is
  // negative.
  wide.Info.SourceLen = -1;
  wide.Info.SourceOffset = 0;
  EXPECT_EQ(TDC::GuidToWStr(wide.Info), csSuccess);
  EXPECT_EQ(wide.Dest.As<char16_t>(), u'\0');  // a negative length is the empty text
}

TEST(DataTypeMapVariantTest, GuidBytesFollowTheTextsDigits) {
  TConversion conv(TDataKind::Guid, TDataKind::Bytes);
  SetGuidSource(conv, GuidText);
  conv.Info.DestLen = 16;
  EXPECT_EQ(TDC::GuidToBytes(conv.Info), csSuccess);
  EXPECT_EQ(conv.Dest.Raw(16), TextOrderBytes());
  // The 38 characters were parsed into 16 bytes, and SourceLen now counts those. It is set to 38
  // again before a text is converted a second time.
  EXPECT_EQ(conv.Info.SourceLen, 16);

  TConversion ext(TDataKind::Guid, TDataKind::ExtBytes);
  SetGuidSource(ext, GuidText);
  ext.Info.DestLen = 10;
  EXPECT_EQ(TDC::GuidToExtBytes(ext.Info), csBinaryTruncated);
  EXPECT_EQ(ext.Dest.Cell(), nullptr);
  ext.Info.IgnoreConvertErrors = true;
  ext.Info.SourceLen = 38;
  ext.Info.DestLen = 10;
  EXPECT_EQ(TDC::GuidToExtBytes(ext.Info), csBinaryTruncated);
  EXPECT_EQ(std::string(static_cast<const char*>(ext.Dest.Cell()), 10), TextOrderBytes().substr(0, 10));

  // The count never says more than was written.
  TConversion counted(TDataKind::Guid, TDataKind::VarBytes);
  SetGuidSource(counted, GuidText);
  counted.Info.DestLen = 16;
  EXPECT_EQ(TDC::GuidToVarBytes(counted.Info), csSuccess);
  EXPECT_EQ(counted.Dest.As<uint16_t>(), 16);
  EXPECT_EQ(counted.Dest.Raw(16, 2), TextOrderBytes());
  counted.Info.SourceLen = 38;
  counted.Info.DestLen = 12;
  counted.Info.IgnoreConvertErrors = true;
  EXPECT_EQ(TDC::GuidToVarBytes(counted.Info), csBinaryTruncated);
  EXPECT_EQ(counted.Dest.As<uint16_t>(), 12);
  counted.Info.SourceLen = 38;
  counted.Info.DestLen = 12;
  counted.Info.IgnoreConvertErrors = false;
  EXPECT_EQ(TDC::GuidToVarBytes(counted.Info), csBinaryTruncated);
  EXPECT_EQ(counted.Dest.As<uint16_t>(), 12);  // a refusal writes nothing
}

TEST(DataTypeMapVariantTest, GuidSurvivesTheWayThroughBytesAndBack) {
  // Each byte form and back gives the same GUID, its digits in upper case.
  const std::string upper = "{00112233-4455-6677-8899-AABBCCDDEEFF}";
  for (const TDataKind form : {TDataKind::Bytes, TDataKind::VarBytes, TDataKind::ExtBytes, TDataKind::ExtVarBytes}) {
    TConversion there(TDataKind::Guid, form);
    SetGuidSource(there, GuidText);
    there.Info.DestLen = 16;
    ASSERT_EQ(RunConverter(TDataKind::Guid, form, there.Info), csSuccess) << static_cast<int>(form);

    TConversion back(form, TDataKind::Guid);
    if (IsCellKind(form)) {
      // A copy of the buffer in the other conversion's heap.
      const std::size_t size = form == TDataKind::ExtBytes ? 16 : 18;
      // The buffer belongs to the first conversion's heap, so its pointer is not handed over. The
      // counted form needs 18 bytes, two of them for the count.
      void* copy = back.Heap.NewBuf(static_cast<int32_t>(size));
      std::memcpy(copy, there.Dest.Cell(), size);
      back.Source.SetCell(copy);
    } else {
      // Enough for the counted form. For plain Bytes the last two bytes are extra, and SourceLen
      // keeps them out.
      std::memcpy(back.Source.Ptr(), there.Dest.Ptr(), 18);
    }
    back.Info.SourceLen = 16;
    ASSERT_EQ(RunConverter(form, TDataKind::Guid, back.Info), csSuccess) << static_cast<int>(form);
    // Bytes carry no letter case, so the text is made anew with capitals, unlike the direct copy
    // to text, which keeps the lower-case source.
    EXPECT_EQ(back.Dest.Raw(39), upper + '\0') << static_cast<int>(form);
  }
}
