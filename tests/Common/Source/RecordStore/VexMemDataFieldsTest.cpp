// Reading and writing field values of the record store: every store code
// through the Variant and the native forms, nulls, trimming, cutting, scale
// rounding, date forms and the errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Ferrin.Common.VexMemData.h"
#include "Sys.Exceptions.h"
#include "Sys.FmtBcd.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Variants.h"
#include "TestSupport.h"
#include "VexMemDataTestStore.h"

using namespace Ferrin;
using TestSupport::MessageOf;
using TestSupport::TTestField;
using TestSupport::TRecBuf;
using TestSupport::TTestStore;

namespace {

// A Variant as "type:value" (byte arrays as their bytes in hex), so that a
// table compares kind and value at once.
std::string Text(const Sys::Variant& v) {
  // Arrays are handled before the scalar path. Only byte arrays are spelled out; another element
  // type gives the bare word "array", so such a row needs its own check of the elements.
  if (Sys::VarIsArray(v)) {
    if (Sys::VarArrayElementType(v) != Sys::varByte) return "array";
    std::string s = "bytes:";
    const Sys::TBytes bytes = Sys::VarArrayToBytes(v);
    for (int i = 0; i < bytes.Length(); ++i) {
      // The high half of the byte goes first and leading zeros stay, so bytes 1 and 2 give "0102".
      s += "0123456789ABCDEF"[bytes.Data()[i] >> 4];
      s += "0123456789ABCDEF"[bytes.Data()[i] & 15];
    }
    return s;
  }
  return Sys::VarTypeAsText(v.VType()).ToUtf8() + ":" + Sys::VarToStr(v).ToUtf8();
}

// The assertion text without its "(source, line N)" tail.
template <class F>
std::string AssertionOf(F f) {
  // The cut is at the first " (" in the message. If there is none, find returns npos and substr
  // keeps the whole text.
  const std::string msg = MessageOf<Sys::EAssertionFailed>(f).ToUtf8();
  return msg.substr(0, msg.find(" ("));
}

Sys::Variant Bytes(std::initializer_list<uint8_t> b) { return Sys::VarByteArrayOf(b.begin(), b.size()); }

// One store with a field of every code, and one record buffer of it.
class VexMemDataFieldsTest : public ::testing::Test {
 protected:
  // Each entry gives name, code, length and scale. The texts and byte fields hold 4, which is why
  // longer values come back cut, and F64 has scale 2, which the rounding cases rely on. The buffer
  // is built from the store, so the store has to be opened first.
  void SetUp() override {
    Store = Sys::Make<TTestStore>();
    Store->OpenWith({
        {u"S", sdtString, 4},       {u"HS", sdtHeapString, 4}, {u"W", sdtWideString, 4},
        {u"HW", sdtHeapWideString, 4}, {u"I8", sdtShortInt},   {u"I16", sdtSmallInt},
        {u"I32", sdtInteger},       {u"I64", sdtInt64},        {u"U8", sdtByte},
        {u"U16", sdtWord},          {u"U32", sdtLongWord},     {u"U64", sdtUInt64},
        {u"F32", sdtSingle},        {u"F64", sdtFloat, 0, 2},  {u"F80", sdtExtended},
        {u"Cur", sdtCurrency},      {u"BCD", sdtBCD},          {u"FMT", sdtFMTBCD},
        {u"D", sdtDate},            {u"T", sdtTime},           {u"DT", sdtDateTime},
        {u"TS", sdtSQLTimeStamp},   {u"TSO", sdtSQLTimeStampOffset}, {u"Bool", sdtBoolean},
        {u"By", sdtBytes, 4},       {u"VB", sdtVarBytes, 4},   {u"HVB", sdtHeapVarBytes, 4},
        {u"Blob", sdtBlob},         {u"Memo", sdtMemo},        {u"WMemo", sdtWideMemo},
        {u"Var", sdtVariant},       {u"G", sdtGuid, 38},       {u"Cur2", sdtCursor},
    });
    Buf = new TRecBuf(Store);
  }
  // The reverse order of SetUp: the buffer was made from the store and goes while the store still
  // exists.
  void TearDown() override {
    delete Buf;
    Store->Free();
  }
  TFieldDesc* F(const char16_t* name) const { return Store->FieldByName(name); }
  Sys::Variant Get(const char16_t* name) {
    Sys::Variant v;
    Store->GetFieldAsVariant(F(name), *Buf, v);
    return v;
  }
  // With isDatabaseValue set, a value skips the rounding to the field's scale: 1.125 stays 1.125
  // in F64 instead of becoming 1.13.
  void Put(const char16_t* name, const Sys::Variant& v, bool isDatabaseValue = false) {
    Store->PutFieldAsVariant(F(name), *Buf, v, isDatabaseValue);
  }
  // The native value of a field and its length.
  std::vector<uint8_t> Native(const char16_t* name, uint16_t& len, bool& blank, std::size_t size = 64) {
    // The fill makes unwritten bytes visible: whatever the read leaves alone still holds 0xCC.
    // GetField isn't told the size, so the room must cover the largest native value of the field
    // plus its terminator or length prefix.
    std::vector<uint8_t> dest(size, 0xCC);
    Store->GetField(F(name), *Buf, dest.data(), len, false, blank);
    return dest;
  }
  TTestStore* Store = nullptr;
  TRecBuf* Buf = nullptr;
};

// The same moment as the date used by the Variant cases, 2024-03-15 10:20:30.400, with the
// fraction given in milliseconds.
Sys::TSQLTimeStamp Stamp() {
  Sys::TSQLTimeStamp ts{};
  ts.Year = 2024;
  ts.Month = 3;
  ts.Day = 15;
  ts.Hour = 10;
  ts.Minute = 20;
  ts.Second = 30;
  ts.Fractions = 400;
  return ts;
}

}  // namespace

TEST_F(VexMemDataFieldsTest, EveryCodeRoundTripsThroughVariants) {
  const Sys::TDateTime when = Sys::EncodeDate(2024, 3, 15) + Sys::EncodeTime(10, 20, 30, 400);
  // An empty out marks the row whose value is an array of Variants, which Text can't tell from
  // another such array.
  struct Case {
    const char16_t* field;
    Sys::Variant in;
    std::string out;
  };
  // Some rows pin down a choice. 1.125 and -1.125 are exact in binary, so 1.13 and -1.13 show
  // halves rounded away from zero. 65536 has its low 16 bits clear, so a Boolean made by first
  // cutting the number to a word would read False. Currency keeps four decimals, so raw 32500 is
  // 3.25. The U64 texts above 9223372036854775807 fail if they pass through a signed 64-bit
  // number.
  const Case cases[] = {
      {u"S", u"abcdef", "String:abcd"},
      {u"HS", u"abcdef", "String:abcd"},
      {u"W", u"wxyz12", "OleStr:wxyz"},
      {u"HW", u"wx", "OleStr:wx"},
      {u"I8", int32_t{-5}, "ShortInt:-5"},
      {u"I16", u"-123", "Smallint:-123"},
      {u"I32", 2.5, "Integer:2"},
      {u"I64", u"5000000000", "Int64:5000000000"},
      {u"U8", int32_t{255}, "Byte:255"},
      {u"U16", u"65535", "Word:65535"},
      {u"U32", u"4000000000", "LongWord:4000000000"},
      {u"U64", uint64_t{18446744073709551615u}, "UInt64:18446744073709551615"},
      {u"U64", u"5000000000", "UInt64:5000000000"},
      {u"U64", u"18446744073709551615", "UInt64:18446744073709551615"},
      {u"U64", u"9223372036854775808", "UInt64:9223372036854775808"},
      {u"U64", u"0", "UInt64:0"},
      {u"U64", 1.8e19, "UInt64:18000000000000000000"},
      // The largest double and the largest single below 2^64.
      {u"U64", 18446744073709549568.0, "UInt64:18446744073709549568"},
      {u"U64", 18446742974197923840.0f, "UInt64:18446742974197923840"},
      {u"F32", 1.5, "Double:1.5"},
      {u"F64", 1.125, "Double:1.13"},
      {u"F64", -1.125, "Double:-1.13"},
      {u"F64", u"2.125", "Double:2.13"},
      {u"F64", int32_t{7}, "Double:7"},
      {u"F80", 2.25, "Double:2.25"},
      {u"Cur", Sys::Currency::FromRaw(32500), "Double:3.25"},
      {u"BCD", 12.3456, "Currency:12.3456"},
      {u"FMT", u"123.45", "TFMTBcdVariantType:123.45"},
      {u"D", when, "Date:3/15/2024"},
      {u"T", when, "Date:12/30/1899 10:20:30 AM"},
      {u"DT", when, "Date:3/15/2024 10:20:30 AM"},
      {u"TS", Sys::VarSQLTimeStampCreate(Stamp()), Text(Sys::VarSQLTimeStampCreate(Stamp()))},
      {u"TSO", Sys::VarSQLTimeStampOffsetCreate(Sys::SQLTimeStampToSQLTimeStampOffset(Stamp(), 2, 0)),
       Text(Sys::VarSQLTimeStampOffsetCreate(Sys::SQLTimeStampToSQLTimeStampOffset(Stamp(), 2, 0)))},
      {u"Bool", true, "Boolean:True"},
      {u"Bool", u"False", "Boolean:False"},
      {u"Bool", int32_t{65536}, "Boolean:True"},
      {u"By", Bytes({1, 2}), "bytes:0102"},
      {u"VB", Bytes({1, 2, 3}), "bytes:010203"},
      {u"HVB", Bytes({4, 5, 6}), "bytes:040506"},
      {u"Blob", u"abc", "bytes:616263"},
      {u"Memo", u"memo text", "UnicodeString:memo text"},
      {u"WMemo", u"wide memo", "OleStr:wide memo"},
      {u"Var", Sys::VarArrayOf({1, u"x"}), ""},
      {u"G", u"{12345678-1234-1234-1234-123456789ABC}", "String:{12345678-1234-1234-1234-123456789ABC}"},
  };
  // The rows share one record buffer, and several write the same field. Each pass ends with the
  // field null, so a later row can't succeed on a value left by an earlier one.
  for (const Case& c : cases) {
    SCOPED_TRACE(Sys::String(c.field).ToUtf8() + " <- " + Text(c.in));
    Put(c.field, c.in);
    EXPECT_FALSE(Store->GetNull(F(c.field), *Buf));
    const Sys::Variant out = Get(c.field);
    // The array was written as {1, "x"}; comparing the element at index 1 proves that the content
    // came back and not merely some array.
    if (c.out.empty())
      EXPECT_TRUE(Sys::VarSameValue(Sys::VarArrayGet(out, {1}), u"x"));
    else
      EXPECT_EQ(Text(out), c.out);
    // Null in, Null out; the next write brings the value back.
    Put(c.field, Sys::Null());
    // Both ways of asking must agree: the null flag of the field and the Variant read from it.
    EXPECT_TRUE(Store->GetNull(F(c.field), *Buf));
    EXPECT_TRUE(Get(c.field).IsNull());
  }
  // The full range of a 64-bit unsigned field, as Variant arithmetic sees it.
  Put(u"U64", uint64_t{1} << 63);
  // 2^63 is 9223372036854775808, one more than the largest signed 64-bit value, so a signed step
  // on the way would turn it negative.
  EXPECT_EQ(Get(u"U64").AsUInt64(), uint64_t{1} << 63);
}

TEST_F(VexMemDataFieldsTest, VariantWritesRefuseWhatTheCodeCannotHold) {
  struct Case {
    const char16_t* field;
    Sys::Variant in;
    std::string message;
  };
  // The message depends on where a value fails. "70000" is a valid 32-bit integer and overflows
  // only on narrowing to I16, while "5000000000" for I32 is already refused as integer text. U64
  // differs: well-formed digits outside its range, such as "-1", report overflow, and only
  // malformed text such as "12x" is called invalid.
  const Case cases[] = {
      {u"I8", int32_t{128}, "Integer overflow"},     {u"I16", int32_t{70000}, "Integer overflow"},
      {u"I16", u"70000", "Integer overflow"},        {u"I32", 1e10, "Integer overflow"},
      {u"U8", int32_t{-1}, "Integer overflow"},      {u"U16", int32_t{65536}, "Integer overflow"},
      {u"U32", int32_t{-1}, "Integer overflow"},     {u"U32", 5e9, "Integer overflow"},
      {u"I32", true, "Cannot convert type"},         {u"F64", true, "Cannot convert type"},
      {u"Bool", Sys::TDateTime(45000.0), "Cannot convert type"},      {u"Cur2", int32_t{1}, "Cannot convert type"},
      {u"I32", u"5000000000", "'5000000000' is not a valid integer value"},
      // The whole unsigned 64-bit range and nothing outside it.
      {u"U64", u"18446744073709551616", "Integer overflow"},
      {u"U64", u"-1", "Integer overflow"},
      {u"U64", int32_t{-1}, "Integer overflow"},
      {u"U64", int64_t{-5}, "Integer overflow"},
      {u"U64", -1.0, "Integer overflow"},
      {u"U64", 2e19, "Integer overflow"},
      // 2^64, which is also double(UINT64_MAX), as a double and a single:
      // the first float past the range.
      {u"U64", 18446744073709551616.0, "Integer overflow"},
      {u"U64", 18446744073709551616.0f, "Integer overflow"},
      {u"U64", u"12x", "'12x' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Sys::String(c.field).ToUtf8() + " <- " + Text(c.in));
    // The base exception class is asked for because the rows fail with different kinds of error;
    // the exact message tells them apart.
    EXPECT_EQ(MessageOf<Sys::Exception>([&] { Put(c.field, c.in); }).ToUtf8(), c.message);
  }
  // Byte values must be byte arrays that fit.
  EXPECT_EQ(AssertionOf([&] { Put(u"VB", u"text"); }), "Invalid VType");
  EXPECT_EQ(AssertionOf([&] { Put(u"HVB", int32_t{3}); }), "Invalid VType");
  // Five bytes for a field of 4 are refused here, unlike text, which is cut to the field's length
  // without an error.
  EXPECT_EQ(AssertionOf([&] { Put(u"By", Bytes({1, 2, 3, 4, 5})); }), "Invalid data size");
  // A code without a Variant form.
  Sys::Variant v;
  // The field must count as not null first, because a null field reads back as Null without any
  // conversion being tried.
  Store->SetNull(F(u"Cur2"), *Buf, false);
  EXPECT_EQ(MessageOf<Sys::EConvertError>([&] { Store->GetFieldAsVariant(F(u"Cur2"), *Buf, v); }), u"Cannot convert type 40");
}

TEST_F(VexMemDataFieldsTest, NativeValuesRoundTripInThePlatformsForms) {
  // Lengths count characters for text, not bytes: the wide rows pass 12 bytes with length 6. Codes
  // of fixed size pass and report 0. The VB and HVB values carry their length in a leading word,
  // so inLen is 0 for them too, yet the read reports the count.
  struct Case {
    const char16_t* field;
    std::vector<uint8_t> in;  // the native value written
    uint16_t inLen;
    std::vector<uint8_t> out;  // the native value read
    uint16_t outLen;
    std::string variant;
  };
  // Copies the value's own bytes, so the expected arrays follow the byte order of the machine
  // running the test.
  auto bytesOf = [](auto v) {
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
  };
  // n may be one more than the visible characters to take in the literal's closing zero:
  // text("abcd", 5) expects the terminator after the cut text.
  auto text = [](const char* s, std::size_t n) { return std::vector<uint8_t>(s, s + n); };
  const std::u16string w = u"wxyz12";
  const std::vector<uint8_t> wide(reinterpret_cast<const uint8_t*>(w.data()),
                                  reinterpret_cast<const uint8_t*>(w.data()) + 2 * w.size());
  // Four UTF-16 units are 8 bytes; the two zero bytes added next are the wide terminator.
  std::vector<uint8_t> wideOut(wide.begin(), wide.begin() + 8);
  wideOut.insert(wideOut.end(), {0, 0});
  // Dates are day numbers with 1 January of year 1 as day 1, which makes 2024-03-15 day 738960.
  // Times are milliseconds since midnight: (10 * 3600 + 20 * 60 + 30) * 1000 + 400 = 37230400. DT
  // joins both as days * 86400000 + milliseconds. By pads two bytes with zeros to its 4 but still
  // reports 2. VB cuts six bytes to four and rewrites the prefix from 6 to 4.
  const Case cases[] = {
      {u"S", text("abcdef", 6), 6, text("abcd", 5), 4, "String:abcd"},
      {u"HS", text("abcdef", 6), 6, text("abcd", 5), 4, "String:abcd"},
      {u"W", wide, 6, wideOut, 4, "OleStr:wxyz"},
      {u"HW", wide, 6, wideOut, 4, "OleStr:wxyz"},
      {u"G", text("{12}", 4), 4, text("{12}", 5), 4, "String:{12}"},
      {u"I8", {0xFB}, 0, {0xFB}, 0, "ShortInt:-5"},
      {u"U8", {0xFF}, 0, {0xFF}, 0, "Byte:255"},
      {u"I32", bytesOf(int32_t{-7}), 0, bytesOf(int32_t{-7}), 0, "Integer:-7"},
      {u"U64", bytesOf(uint64_t{5000000000}), 0, bytesOf(uint64_t{5000000000}), 0, "UInt64:5000000000"},
      {u"F64", bytesOf(1.125), 0, bytesOf(1.13), 0, "Double:1.13"},
      {u"F64", bytesOf(-1.125), 0, bytesOf(-1.13), 0, "Double:-1.13"},
      {u"D", bytesOf(int32_t{738960}), 0, bytesOf(int32_t{738960}), 0, "Date:3/15/2024"},
      {u"T", bytesOf(int32_t{37230400}), 0, bytesOf(int32_t{37230400}), 0, "Date:12/30/1899 10:20:30 AM"},
      {u"DT", bytesOf(738960.0 * 86400000 + 37230400), 0, bytesOf(738960.0 * 86400000 + 37230400), 0,
       "Date:3/15/2024 10:20:30 AM"},
      {u"Bool", bytesOf(uint16_t{1}), 0, bytesOf(uint16_t{1}), 0, "Boolean:True"},
      {u"By", {1, 2}, 2, {1, 2, 0, 0}, 2, "bytes:0102"},
      {u"VB", {3, 0, 7, 8, 9}, 0, {3, 0, 7, 8, 9}, 3, "bytes:070809"},
      {u"VB", {6, 0, 1, 2, 3, 4, 5, 6}, 0, {4, 0, 1, 2, 3, 4}, 4, "bytes:01020304"},
      {u"HVB", {2, 0, 7, 8}, 0, {2, 0, 7, 8}, 2, "bytes:0708"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Sys::String(c.field).ToUtf8() + " case " + c.variant);
    // The last argument says that the value isn't from the database, so F64 rounds 1.125 to 1.13
    // on this road as well.
    Store->PutField(F(c.field), *Buf, c.in.data(), c.inLen, false, false);
    uint16_t len;
    bool blank;
    const std::vector<uint8_t> got = Native(c.field, len, blank);
    EXPECT_FALSE(blank);
    EXPECT_EQ(len, c.outLen);
    // Only as many bytes as the row expects are compared; what lies beyond them in the room isn't
    // looked at.
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(c.out.size())), c.out);
    // Reading the same field as a Variant shows that the native write stored what the other road
    // expects, not just something its own read can undo.
    EXPECT_EQ(Text(Get(c.field)), c.variant);
  }
  // A value from the database keeps its digits.
  const double raw = 1.125;
  // The final true marks a database value. 1.125 is exact as a double, so the unrounded result can
  // be compared for equality.
  Store->PutField(F(u"F64"), *Buf, &raw, 0, false, true);
  EXPECT_EQ(Get(u"F64").AsDouble(), 1.125);
  Put(u"F64", 1.125, true);
  EXPECT_EQ(Get(u"F64").AsDouble(), 1.125);

  // A Variant field exchanges a live Variant; a nil value sets null.
  Sys::Variant in = u"held", out;
  // The pointer is to a Variant object, not to its text. The read below likewise needs a
  // constructed Variant as its destination, not raw bytes.
  Store->PutField(F(u"Var"), *Buf, &in, 0, false, false);
  uint16_t len;
  bool blank;
  Store->GetField(F(u"Var"), *Buf, &out, len, false, blank);
  EXPECT_EQ(out.AsString(), u"held");
  Store->PutField(F(u"Var"), *Buf, nullptr, 0, false, false);
  EXPECT_TRUE(Store->GetNull(F(u"Var"), *Buf));

  // A null field is not read: blank, no length, the room untouched.
  for (const char16_t* name : {u"S", u"I32", u"F64", u"FMT"}) {
    SCOPED_TRACE(Sys::String(name).ToUtf8());
    // A nil pointer sets null for each of these codes, whatever their native size.
    Store->PutField(F(name), *Buf, nullptr, 0, false, false);
    const std::vector<uint8_t> got = Native(name, len, blank);
    EXPECT_TRUE(blank);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(got[0], 0xCC);
  }
}

TEST_F(VexMemDataFieldsTest, TrimmingEmptyTextAndNullBlobsFollowTheStoreSettings) {
  Put(u"S", u"ab  ");
  Put(u"HW", u"cd  ");
  EXPECT_EQ(Get(u"S").AsString(), u"ab  ");
  // Trimming happens on reading. The blanks were stored before the flag was set, and the same
  // stored value now reads shorter, so the flag can be switched without rewriting records.
  Store->SetTrimVarChar(true);
  EXPECT_EQ(Get(u"S").AsString(), u"ab");
  EXPECT_EQ(Get(u"HW").AsString(), u"cd");
  uint16_t len;
  bool blank;
  std::vector<uint8_t> got = Native(u"S", len, blank);
  EXPECT_EQ(len, 2);
  // The terminator moves up with the trimmed end, so index 2 holds zero where a blank was stored.
  EXPECT_EQ(got[2], 0);
  // Fixed fields follow the other flag.
  F(u"S")->SetFixed(true);
  // The flag for variable text is still on here, so the returning blanks prove that a fixed field
  // ignores it.
  EXPECT_EQ(Get(u"S").AsString(), u"ab  ");
  Native(u"S", len, blank);
  EXPECT_EQ(len, 4);
  Store->SetTrimFixedChar(true);
  got = Native(u"S", len, blank);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(got[2], 0);

  // An empty text: null through the native road with the setting, never
  // through Variants.
  Store->SetSetEmptyStrToNull(true);
  Store->PutField(F(u"W"), *Buf, u"", 0, false, false);
  EXPECT_TRUE(Store->GetNull(F(u"W"), *Buf));
  Store->PutField(F(u"S"), *Buf, "", 0, false, false);
  // S held "ab  " until this write, so the empty text really has to turn a filled field null.
  EXPECT_TRUE(Store->GetNull(F(u"S"), *Buf));
  Put(u"W", u"");
  EXPECT_FALSE(Store->GetNull(F(u"W"), *Buf));

  // A blob with content is not null, whatever its null byte says; setting
  // it null clears the blob.
  Put(u"Memo", u"text");
  // The null bytes follow the record data, one per field, and field numbers start at 1. A nonzero
  // byte means null.
  Buf->Get()[Store->DataSize() + F(u"Memo")->FieldNo() - 1] = 1;
  EXPECT_FALSE(Store->GetNull(F(u"Memo"), *Buf));
  // GetNull also repairs the byte it finds wrong, so this check has to come after the call above.
  EXPECT_EQ(Buf->Get()[Store->DataSize() + F(u"Memo")->FieldNo() - 1], 0);
  Store->SetNull(F(u"Memo"), *Buf, true);
  EXPECT_TRUE(Store->GetNull(F(u"Memo"), *Buf));
  // Marking the byte alone wouldn't be enough: as long as content remained, GetNull would report
  // the blob as not null.
  EXPECT_EQ(Store->GetBlob(F(u"Memo"), *Buf)->Size(), 0);

  // An empty GUID reads as the zero GUID.
  Put(u"G", u"");
  EXPECT_EQ(Text(Get(u"G")), "String:{00000000-0000-0000-0000-000000000000}");
}

TEST_F(VexMemDataFieldsTest, BlobReadsCanShowTheRollbackCopy) {
  Put(u"WMemo", u"before");
  // The pointer stays valid across the next write, which changes the content of this same blob, so
  // its state can be checked at the end.
  TBlob* blob = Store->GetBlob(F(u"WMemo"), *Buf);
  // Commit makes "before" the base; the write after it then keeps that text as the rollback copy.
  blob->Commit();
  Put(u"WMemo", u"after");
  Sys::Variant v;
  Store->GetFieldAsVariant(F(u"WMemo"), *Buf, v, true);
  EXPECT_EQ(v.AsString(), u"before");
  // The read must leave the blob's switch off again, or the plain read that follows would still
  // show the old text.
  EXPECT_FALSE(blob->UseRollback());
  EXPECT_EQ(Get(u"WMemo").AsString(), u"after");
}

namespace {

class TEolStore : public TTestStore {
  SYS_CLASS(TEolStore, TTestStore)
 public:
  bool NeedConvertEOL() override { return true; }
};

}  // namespace

// The conversion happens on the read, so the stored text keeps its line ends as written. A feed
// that already follows a carriage return is left alone and isn't doubled.
TEST(VexMemDataFieldsEolTest, NativeTextReadsCanTurnLoneLineFeedsIntoPairs) {
  TEolStore* store = Sys::Make<TEolStore>();
  store->OpenWith({{u"S", sdtString, 9}, {u"W", sdtHeapWideString, 6}});
  {
    // The inner block ends the buffer's life before the store is freed.
    TRecBuf buf(store);
    store->PutField(store->Field(0), buf, "a\nb\r\nc", 6, false, false);
    store->PutField(store->Field(1), buf, u"a\nb\n\n", 5, false, false);
    // Room for the field length plus the terminator: 9 + 1 here and 6 + 1 for the wide text.
    char s[10];
    char16_t w[7];
    uint16_t len;
    bool blank;
    store->GetField(store->Field(0), buf, s, len, false, blank);
    EXPECT_EQ(std::string(s, len), "a\r\nb\r\nc");
    // The room of the field bounds the text: a pair that no longer fits is
    // left out.
    store->GetField(store->Field(1), buf, w, len, false, blank);
    // Full conversion would need 8 characters. The first two pairs bring the text to exactly 6,
    // and the third is dropped whole, so no lone carriage return is left at the end.
    EXPECT_EQ(std::u16string(w, len), u"a\r\nb\r\n");
  }
  store->Free();
}

namespace {

// A field that reports its text to the data set as bytes of 6.
class TBytesMappedField : public TFieldDesc {
  SYS_CLASS(TBytesMappedField, TFieldDesc)
 public:
  using inherited::inherited;
  // The field is still stored as text; only the code and length it reports change, and the native
  // read finishes the value by them.
  StoreDataType GetMapDataType() const override { return sdtBytes; }
  int32_t GetMapLength() const override { return 6; }
};

class TBytesMappedStore : public TTestStore {
  SYS_CLASS(TBytesMappedStore, TTestStore)
 public:
  // The store creates its fields from the class returned here, which is how the mapped field gets
  // into an ordinary open.
  TFieldDescClass GetFieldDescType() override { return TBytesMappedField::StaticMeta(); }
};

// A store that logs its per-field hooks; its descendant adds nothing.
class THookStore : public TTestStore {
  SYS_CLASS(THookStore, TTestStore)
 public:
  std::vector<std::string> Calls;
  // Each logged hook notes its name before calling the inherited one, so a hook called from within
  // another would appear after it in the log.
  bool GetNull(const TFieldDesc* Field, void* RecBuf) override {
    Calls.push_back("GetNull");
    return TTestStore::GetNull(Field, RecBuf);
  }
  void SetNull(const TFieldDesc* Field, void* RecBuf, bool Value) override {
    Calls.push_back("SetNull");
    TTestStore::SetNull(Field, RecBuf, Value);
  }
  // Logged only; the inherited method isn't called.
  void SetChanged(const TFieldDesc* /*Field*/, void* /*RecBuf*/, bool /*Value*/) override {
    Calls.push_back("SetChanged");
  }
  void GetFieldData(const TFieldDesc* Field, const void* DataBuf, uint16_t& DataLen, void* Dest,
                    bool NeedConvert) override {
    Calls.push_back("GetFieldData");
    TTestStore::GetFieldData(Field, DataBuf, DataLen, Dest, NeedConvert);
  }
  void PutFieldData(const TFieldDesc* Field, void* DataBuf, void* DataLenPtr, const void* ValuePtr, uint16_t ValueLen,
                    bool NeedConvert, bool IsDatabaseValue) override {
    Calls.push_back("PutFieldData");
    TTestStore::PutFieldData(Field, DataBuf, DataLenPtr, ValuePtr, ValueLen, NeedConvert, IsDatabaseValue);
  }
};

// Overrides nothing itself, so it shows that the check for kept hooks also sees overrides
// inherited from a parent class.
class THookStoreChild : public THookStore {
  SYS_CLASS(THookStoreChild, THookStore)
};

// One hook overridden out of the base's sight.
class TProtectedHookStore : public TTestStore {
  SYS_CLASS(TProtectedHookStore, TTestStore)
 public:
  int Changed = 0;

 protected:
  // The override is protected here, so the base class can't name it from outside. It must still be
  // detected, or native writes would bypass it.
  void SetChanged(const TFieldDesc* /*Field*/, void* /*RecBuf*/, bool /*Value*/) override { ++Changed; }
};

}  // namespace

// GetField and PutField skip the hooks only for a class that keeps TData's.
TEST(VexMemDataFieldsHookTest, OverriddenHooksAreCalledByTheNativeForms) {
  EXPECT_TRUE(TData::StaticMeta()->KeepsFieldHooks());
  EXPECT_TRUE(TTestStore::StaticMeta()->KeepsFieldHooks());
  EXPECT_FALSE(THookStore::StaticMeta()->KeepsFieldHooks());
  EXPECT_FALSE(THookStoreChild::StaticMeta()->KeepsFieldHooks());
  EXPECT_FALSE(TProtectedHookStore::StaticMeta()->KeepsFieldHooks());
  // TEolStore overrides just NeedConvertEOL, and that alone is enough to give up the shortcut,
  // since the native text read depends on its answer.
  EXPECT_FALSE(TEolStore::StaticMeta()->KeepsFieldHooks());

  THookStoreChild* store = Sys::Make<THookStoreChild>();
  store->OpenWith({{u"S", sdtString, 4}, {u"I", sdtInteger}});
  {
    TRecBuf buf(store);
    // Clears whatever opening the store and making the buffer may have logged, so that the
    // comparison covers the write alone.
    store->Calls.clear();
    store->PutField(store->Field(0), buf, "abc", 3, false, false);
    // The order is part of the contract: the data is stored first, then the null flag is cleared,
    // then the field is marked as changed.
    EXPECT_EQ(store->Calls, (std::vector<std::string>{"PutFieldData", "SetNull", "SetChanged"}));
    store->Calls.clear();
    char s[5];
    uint16_t len;
    bool blank;
    store->GetField(store->Field(0), buf, s, len, false, blank);
    // The null check comes first because a null field must not have its data read.
    EXPECT_EQ(store->Calls, (std::vector<std::string>{"GetNull", "GetFieldData"}));
    EXPECT_EQ(std::string(s, len), "abc");

    // A number of fixed size goes through the same hooks as text, in the same order.
    const int32_t in = 7;
    int32_t out = 0;
    store->Calls.clear();
    store->PutField(store->Field(1), buf, &in, 0, false, false);
    store->GetField(store->Field(1), buf, &out, len, false, blank);
    EXPECT_EQ(store->Calls,
              (std::vector<std::string>{"PutFieldData", "SetNull", "SetChanged", "GetNull", "GetFieldData"}));
    EXPECT_EQ(out, 7);
  }
  store->Free();

  TProtectedHookStore* other = Sys::Make<TProtectedHookStore>();
  other->OpenWith({{u"I", sdtInteger}});
  {
    TRecBuf buf(other);
    const int32_t v = 7;
    other->PutField(other->Field(0), buf, &v, 0, false, false);
    // One write gives exactly one call, even though the class narrows the method's access.
    EXPECT_EQ(other->Changed, 1);
  }
  other->Free();
}

// A text field reported as another code is finished by that code on the
// native read: here padded with zero bytes to the reported length.
TEST(VexMemDataFieldsMappingTest, ANativeReadFollowsTheCodeTheFieldReports) {
  EXPECT_TRUE(TFieldDesc::StaticMeta()->KeepsMapping());
  EXPECT_FALSE(TBytesMappedField::StaticMeta()->KeepsMapping());

  TBytesMappedStore* store = Sys::Make<TBytesMappedStore>();
  store->OpenWith({{u"S", sdtString, 6}});
  {
    TRecBuf buf(store);
    store->PutField(store->Field(0), buf, "ab", 2, false, false);
    char s[8];
    // The fill shows where the write stops. Of the 8 bytes, two are text, four are padding up to
    // the reported length of 6, and the seventh must still be 'x'.
    std::memset(s, 'x', sizeof s);
    uint16_t len;
    bool blank;
    store->GetField(store->Field(0), buf, s, len, false, blank);
    EXPECT_EQ(len, 2);
    // The explicit length is needed because the expected value contains zero bytes, at which a
    // plain literal would end. The reported length stays 2, so the padding isn't counted.
    EXPECT_EQ(std::string(s, 7), std::string("ab\0\0\0\0x", 7));
  }
  store->Free();
}

TEST(VexMemDataFieldsDateTest, DateFormsConvertBothWays) {
  // The conversions are called on the class, so no store or record is needed.
  const TDataClass cls = TData::StaticMeta();
  const double when = Sys::EncodeDate(2024, 3, 15) + Sys::EncodeTime(10, 20, 30, 400);
  // A TDateTime counts days from 30 December 1899, so the date is 45366 there; the native day
  // number is 693594 higher, 738960.
  const int32_t day = 738960, ms = 37230400;
  int32_t i;
  double d;
  cls->GetDateFromBuf(&when, &i, TDateFormat::dfDate);
  EXPECT_EQ(i, day);
  cls->GetDateFromBuf(&when, &i, TDateFormat::dfTime);
  EXPECT_EQ(i, ms);
  cls->GetDateFromBuf(&when, &d, TDateFormat::dfMSecs);
  // About 6.4e13 milliseconds, far beyond 32 bits, which is why this form uses a double while date
  // and time alone fit an int32_t.
  EXPECT_EQ(d, static_cast<double>(day) * 86400000 + ms);
  cls->GetDateFromBuf(&when, &d, TDateFormat::dfDateTime);
  EXPECT_EQ(d, when);

  double back;
  cls->PutDateToBuf(&back, &day, TDateFormat::dfDate);
  EXPECT_EQ(back, Sys::EncodeDate(2024, 3, 15));
  cls->PutDateToBuf(&back, &ms, TDateFormat::dfTime);
  // The tolerance of 1e-9 day is about 0.09 milliseconds, so an error of a single millisecond
  // would still fail.
  EXPECT_NEAR(back, Sys::EncodeTime(10, 20, 30, 400), 1e-9);
  // The extra 0.4 milliseconds is about 4.6e-9 day, above the tolerance used below, so the check
  // fails if the fraction isn't rounded away.
  const double msecs = static_cast<double>(day) * 86400000 + ms + 0.4;  // rounds to whole milliseconds
  cls->PutDateToBuf(&back, &msecs, TDateFormat::dfMSecs);
  EXPECT_NEAR(back, when, 1e-9);
  // Day numbers start at 1, so 0 is no date and must raise an error instead of giving a value.
  const int32_t noDay = 0;
  EXPECT_EQ(MessageOf<Sys::EConvertError>([&] { cls->PutDateToBuf(&back, &noDay, TDateFormat::dfDate); }),
            u"'0.0' is not a valid timestamp");
}
