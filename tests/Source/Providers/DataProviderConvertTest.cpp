// Parameter and field conversion: every data type code through a database
// layer parameter and back (with nulls), every field type into a value
// storage, and the error texts of both directions.
#include <gtest/gtest.h>

#include "FakeDataProvider.h"
#include "Ferrin.Errors.h"
#include "Ferrin.Params.h"
#include "Ferrin.ValueUpdater.h"
#include "Ferrin.Values.h"
#include "Sys.FmtBcd.h"
#include "Sys.Guid.h"
#include "TestSupport.h"

using namespace Ferrin;
using namespace FakeProvider;
using Data::TFieldType;
using Sys::String;
using TestSupport::MessageOf;

namespace {

// Checks value conversion against a fake provider, with no server involved. Parameters go from a
// TFRParam to a Data::TParam and back through the connection's parameter provider. Fields go from
// a row of a test data set into a TFRValue, through the field provider and the value's own storage
// and updater. The fixture owns the provider and the connection made from it, and FieldReadTest
// adds the row. The error tests compare message texts, in which an outer part names the parameter
// or field with its value and an inner part gives the cause.
class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Made directly, not fetched from a registry, so the fixture has to free it.
    Provider = Sys::Make<TFakeProvider>(nullptr);
    Conn = Provider->CreateConnection();
    Params = Conn->ParameterProvider();
  }
  void TearDown() override {
    // The connection goes before the provider that created it.
    Conn->Free();
    Provider->Free();
  }
  TFakeProvider* Provider = nullptr;
  TConnectionProvider* Conn = nullptr;
  // Borrowed from Conn and not freed here; it must not be used after Conn is freed.
  TParameterProvider* Params = nullptr;
};

// One data type code, a value to send, the platform type it is sent as and
// the value's text after the round trip.
struct TCodeCase {
  DataTypeCode Code;
  // Puts in the value with a setter that suits the code, so that one loop can serve all the types.
  std::function<void(TFRValue*)> Set;
  // The type GetFieldType must report. The written parameter has the same type, except for
  // Extended.
  TFieldType Sent;
  // Nil where the text is not compared; Compare still checks such a value.
  const char16_t* Text;
};

// A leap day, which a faulty date conversion would be likely to move. The empty braces zero the
// members not set below, the fraction of a second among them.
Sys::TSQLTimeStamp Stamp() {
  Sys::TSQLTimeStamp t{};
  t.Year = 2024;
  t.Month = 2;
  t.Day = 29;
  t.Hour = 13;
  t.Minute = 5;
  t.Second = 7;
  return t;
}

}  // namespace

TEST_F(ConvertTest, EveryDataTypeCodeCrossesAParameterBothWays) {
  using namespace DataTypes;
  // Many integers lie outside the next smaller or signed type, so a detour through one would show:
  // 200 is above 127, 60000 above 32767, 4000000000 above 2147483647, and 1 << 40 needs more than
  // 32 bits. Currency counts ten-thousandths, so raw 123456 is 12.3456. The BCD has 19 digits,
  // more than a double can hold exactly. Day 45351 is 29 February 2024 and the fraction .5 is
  // noon. The date texts expect month/day/year order and a 12-hour clock.
  const TCodeCase cases[] = {
      {Boolean, [](TFRValue* v) { v->SetAsBoolean(true); }, TFieldType::ftBoolean, u"True"},
      {Byte, [](TFRValue* v) { v->SetAsByte(200); }, TFieldType::ftByte, u"200"},
      {Word, [](TFRValue* v) { v->SetAsWord(60000); }, TFieldType::ftWord, u"60000"},
      {LongWord, [](TFRValue* v) { v->SetAsLongWord(4000000000u); }, TFieldType::ftLongWord, u"4000000000"},
      {UInt64, [](TFRValue* v) { v->SetAsUInt64(1ull << 40); }, TFieldType::ftLargeint, u"1099511627776"},
      {ShortInt, [](TFRValue* v) { v->SetAsShortInt(-100); }, TFieldType::ftShortint, u"-100"},
      {SmallInt, [](TFRValue* v) { v->SetAsSmallInt(-30000); }, TFieldType::ftSmallint, u"-30000"},
      {Integer, [](TFRValue* v) { v->SetAsInteger(-2000000000); }, TFieldType::ftInteger, u"-2000000000"},
      {Int64, [](TFRValue* v) { v->SetAsInt64(-(1ll << 50)); }, TFieldType::ftLargeint, u"-1125899906842624"},
      {Single, [](TFRValue* v) { v->SetAsSingle(1.5f); }, TFieldType::ftSingle, u"1.5"},
      {Double, [](TFRValue* v) { v->SetAsDouble(-2.25); }, TFieldType::ftFloat, u"-2.25"},
      // Extended goes as a float parameter.
      {Extended, [](TFRValue* v) { v->SetAsExtended(0.5L); }, TFieldType::ftExtended, u"0.5"},
      {Currency, [](TFRValue* v) { v->SetAsCurrency(Sys::Currency::FromRaw(123456)); }, TFieldType::ftCurrency,
       u"12.3456"},
      // BCD goes as ftFMTBcd.
      {BCD, [](TFRValue* v) { v->SetAsBCD(Sys::StrToBcd(u"12345678901234567.25")); }, TFieldType::ftFMTBcd,
       u"12345678901234567.25"},
      {Date, [](TFRValue* v) { v->SetAsDateTime(Sys::TDateTime(45351.0)); }, TFieldType::ftDate, u"2/29/2024"},
      {Time, [](TFRValue* v) { v->SetAsDateTime(Sys::TDateTime(0.5)); }, TFieldType::ftTime, u"12:00:00 PM"},
      {DateTime, [](TFRValue* v) { v->SetAsDateTime(Sys::TDateTime(45351.5)); }, TFieldType::ftDateTime,
       u"2/29/2024 12:00:00 PM"},
      {TimeStamp, [](TFRValue* v) { v->SetAsTimeStamp(Stamp()); }, TFieldType::ftTimeStamp, nullptr},
      {DataTypes::String, [](TFRValue* v) { v->SetAsString(u"text"); }, TFieldType::ftString, u"text"},
      {AnsiString, [](TFRValue* v) { v->SetAsString(u"ansi"); }, TFieldType::ftString, u"ansi"},
      {WideString, [](TFRValue* v) { v->SetAsString(u"wide \u00e9"); }, TFieldType::ftWideString, u"wide \u00e9"},
      {Memo, [](TFRValue* v) { v->SetAsString(u"memo"); }, TFieldType::ftMemo, u"memo"},
      {AnsiMemo, [](TFRValue* v) { v->SetAsString(u"ansi memo"); }, TFieldType::ftMemo, u"ansi memo"},
      {WideMemo, [](TFRValue* v) { v->SetAsString(u"wide memo"); }, TFieldType::ftWideMemo, u"wide memo"},
      {Bytes, [](TFRValue* v) { v->SetAsBytes(Sys::TBytes{1, 2, 3}); }, TFieldType::ftVarBytes, nullptr},
      {Blob, [](TFRValue* v) { v->SetAsBytes(Sys::TBytes{4, 5}); }, TFieldType::ftBlob, nullptr},
      {Guid, [](TFRValue* v) { v->SetAsString(u"{00112233-4455-6677-8899-AABBCCDDEEFF}"); }, TFieldType::ftGuid,
       u"{00112233-4455-6677-8899-AABBCCDDEEFF}"},
  };
  for (const TCodeCase& c : cases) {
    SCOPED_TRACE(c.Code);
    TFRParams list;
    TFRParam* sent = list.Add();
    sent->SetName(u"p");
    sent->SetParamType(Data::TParamType::ptInputOutput);
    sent->SetDataType(c.Code);
    c.Set(sent->Value());
    EXPECT_EQ(Params->GetFieldType(sent), c.Sent);

    Data::TParam target;
    Params->WriteToParam(sent, &target);
    // GetFieldType answers ftExtended for Extended, but the parameter written ends up as ftFloat;
    // hence the two different expectations for one code.
    EXPECT_EQ(target.DataType(), c.Code == Extended ? TFieldType::ftFloat : c.Sent);
    EXPECT_EQ(target.ParamType(), Data::TParamType::ptInputOutput);
    EXPECT_FALSE(target.IsNull());

    TFRParams back;
    // A new parameter with the same code and no value, so whatever Compare sees below can only
    // have come from target.
    TFRParam* received = back.Add();
    received->SetName(u"p");
    received->SetDataType(c.Code);
    Params->ReadFromParam(&target, received);
    // A failure here ends the whole test, so the codes after this one are not run.
    ASSERT_TRUE(received->Value()->HasValue());
    EXPECT_EQ(received->Value()->Compare(sent->Value()), 0)
        << received->Value()->ToString().ToUtf8() << " vs " << sent->Value()->ToString().ToUtf8();
    if (c.Text) {
      EXPECT_EQ(received->Value()->ToString(), c.Text);
    }

    // Null both ways: the platform parameter is cleared, and a null
    // platform value clears the library value.
    sent->Value()->Clear();
    // Target and received still hold the values of the first pass, so these checks show that a
    // null removes an old value and does not merely leave an empty one empty.
    Params->WriteToParam(sent, &target);
    EXPECT_TRUE(target.IsNull());
    Params->ReadFromParam(&target, received);
    EXPECT_FALSE(received->Value()->HasValue());
  }
}

// The upper half of UInt64 does not fit the signed ftLargeint: the platform
// parameter keeps the unsigned value itself (as Int64 it would turn
// negative), and it reads back whole, as it does from an exact-number field.
TEST_F(ConvertTest, UInt64AboveTheSignedRangeCrossesWhole) {
  TFRParams list;
  TFRParam* sent = list.Add();
  sent->SetName(u"p");
  sent->SetParamType(Data::TParamType::ptInputOutput);
  sent->SetDataType(DataTypes::UInt64);
  sent->Value()->SetAsUInt64(UINT64_MAX);
  Data::TParam target;
  Params->WriteToParam(sent, &target);
  EXPECT_EQ(target.DataType(), TFieldType::ftLargeint);
  // Read as a signed Int64, the same 64 bits would give the text -1.
  EXPECT_EQ(target.AsString(), u"18446744073709551615");

  TFRParams back;
  TFRParam* received = back.Add();
  received->SetName(u"p");
  received->SetDataType(DataTypes::UInt64);
  Params->ReadFromParam(&target, received);
  EXPECT_EQ(received->Value()->AsUInt64(), UINT64_MAX);

  // The data set comes from Sys::Make and is released with Free, so the pointer needs its own
  // deleter in place of delete.
  std::unique_ptr<TestDb::TTestDataSet, void (*)(Sys::TObject*)> rows(Sys::Make<TestDb::TTestDataSet>(u"Rows"),
                                                                     [](Sys::TObject* o) { o->Free(); });
  // An exact-number field, because this value is about twice the largest signed 64-bit number,
  // 9223372036854775807.
  rows->FieldDefs()->Add(u"U", TFieldType::ftFMTBcd, 0);
  rows->Open();
  rows->Append();
  rows->FieldByName(u"U")->SetAsBCD(Sys::StrToBcd(u"18446744073709551615"));
  rows->Post();
  // The true makes a value that can be null; the field error test passes false for one that
  // cannot.
  std::unique_ptr<TFRValue> v(TFRValue::CreateValue(DataTypes::UInt64, true));
  Sys::TBytes scratch;
  // Storage and updater both belong to v, which is how the result lands there. The caller lends
  // the scratch buffer and can use it again for the next read.
  Conn->FieldProvider()->ReadFromField(rows->FieldByName(u"U"), v->Storage(), scratch, v->Updater());
  EXPECT_EQ(v->AsUInt64(), UINT64_MAX);
}

TEST_F(ConvertTest, FailedParameterConversionsNameTheParameterAndValue) {
  // An object value has no platform form.
  TFRParams list;
  TFRParam* p = list.Add();
  p->SetName(u"obj");
  p->SetParamType(Data::TParamType::ptInput);
  p->SetDataType(DataTypes::Object);
  Sys::TObject thing;
  p->Value()->SetAsObject(&thing);
  Data::TParam target;
  target.SetName(u"obj");
  const String m = MessageOf<EProviderException>([&] { Params->WriteToParam(p, &target); });
  // Only the start is compared, because the text of an object value is not fixed here; the end is
  // checked separately below.
  const std::u16string_view head = u"[TFakeParameters]\r\n\r\nError writing to parameter obj\r\nParameter value = ";
  EXPECT_EQ(m.View().substr(0, head.size()), head);
  // The cause follows the outer message after a blank line, under its own class heading.
  EXPECT_TRUE(m.View().ends_with(u"\r\n\r\n[TFakeParameters]\r\n\r\nUnsupported data type for the obj parameter: ftObject"))
      << m.ToUtf8();

  // A value that does not fit the platform type.
  TFRParam* s = list.Add();
  s->SetName(u"n");
  s->SetParamType(Data::TParamType::ptInput);
  s->SetDataType(DataTypes::String);
  s->Value()->SetAsString(u"abc");
  Data::TParam intParam;
  intParam.SetName(u"n");
  intParam.SetDataType(TFieldType::ftInteger);
  // WriteValue is called directly because WriteToParam would first set the target's type from the
  // String parameter. This way the target stays ftInteger and "abc" has nowhere to go.
  EXPECT_THROW(Params->WriteValue(s->Value(), &intParam), Sys::Exception);
  // Reading an unconvertible platform value names the library value.
  TFRParam* i = list.Add();
  i->SetName(u"i");
  i->SetDataType(DataTypes::Integer);
  // The 3 is the value held before the read. The message quotes it, and not the "abc" that could
  // not be converted.
  i->Value()->SetAsInteger(3);
  const String r = MessageOf<EProviderException>([&] {
    Data::TParam bad;
    // Text in the platform parameter and Integer in the library one: the conversion fails on the
    // way back, inside ReadFromParam.
    bad.SetAsString(u"abc");
    Params->ReadFromParam(&bad, i);
  });
  EXPECT_TRUE(r.View().starts_with(u"[TFakeParameters]\r\n\r\nError reading from parameter i\r\nParameter value = 3\r\n\r\n"))
      << r.ToUtf8();
}

namespace {

// A data set with one row holding one field of each readable type.
class FieldReadTest : public ConvertTest {
 protected:
  // The base fixture comes first and the row second; TearDown undoes them in reverse. The
  // definitions have to be complete before Open, since FieldByName finds the fields only once they
  // have been made from them.
  void SetUp() override {
    ConvertTest::SetUp();
    Rows = Sys::Make<TestDb::TTestDataSet>(u"Rows");
    Data::TFieldDefs* d = Rows->FieldDefs();
    d->Add(u"S", TFieldType::ftString, 10);
    d->Add(u"W", TFieldType::ftWideString, 10);
    d->Add(u"SI", TFieldType::ftSmallint);
    d->Add(u"I", TFieldType::ftInteger);
    d->Add(u"SH", TFieldType::ftShortint);
    d->Add(u"WO", TFieldType::ftWord);
    d->Add(u"LW", TFieldType::ftLongWord);
    d->Add(u"BY", TFieldType::ftByte);
    d->Add(u"L", TFieldType::ftLargeint);
    d->Add(u"B", TFieldType::ftBoolean);
    d->Add(u"F", TFieldType::ftFloat);
    d->Add(u"X", TFieldType::ftExtended);
    d->Add(u"SG", TFieldType::ftSingle);
    d->Add(u"C", TFieldType::ftCurrency);
    d->Add(u"BCD", TFieldType::ftBCD, 4);
    d->Add(u"DT", TFieldType::ftDateTime);
    d->Add(u"TS", TFieldType::ftTimeStamp);
    d->Add(u"FB", TFieldType::ftFMTBcd, 4);
    d->Add(u"VB", TFieldType::ftVarBytes, 4);
    d->Add(u"BL", TFieldType::ftBlob);
    d->Add(u"WM", TFieldType::ftWideMemo);
    d->Add(u"V", TFieldType::ftVariant);
    // The length of a GUID text: 32 hex digits, 4 hyphens and 2 braces.
    d->Add(u"G", TFieldType::ftGuid, 38);
    // Gets no value below, so it stays null for the tests that read a null field.
    d->Add(u"NUL", TFieldType::ftInteger);
    Rows->Open();
    Rows->Append();
    auto F = [&](const char16_t* n) { return Rows->FieldByName(n); };
    F(u"S")->SetAsString(u"abc");
    F(u"W")->SetAsWideString(Sys::WideString(u"w\u00e9"));
    F(u"SI")->SetAsInteger(-300);
    F(u"I")->SetAsInteger(123456);
    F(u"SH")->SetAsInteger(-7);
    F(u"WO")->SetAsInteger(65000);
    F(u"LW")->SetAsLongWord(4000000000u);
    F(u"BY")->SetAsInteger(250);
    F(u"L")->SetAsLargeInt(int64_t{1} << 40);
    F(u"B")->SetAsBoolean(true);
    F(u"F")->SetAsFloat(2.5);
    F(u"X")->SetAsExtended(0.25L);
    F(u"SG")->SetAsSingle(1.5f);
    F(u"C")->SetAsCurrency(Sys::Currency::FromRaw(15000));
    // Raw 25000 is 2.5 in ten-thousandths; the BCD field is filled, and later read, as a currency.
    F(u"BCD")->SetAsCurrency(Sys::Currency::FromRaw(25000));
    F(u"DT")->SetAsDateTime(Sys::TDateTime(45351.5));
    F(u"TS")->SetAsSQLTimeStamp(Stamp());
    F(u"FB")->SetAsBCD(Sys::StrToBcd(u"1.25"));
    F(u"VB")->SetAsBytes(Sys::TBytes{9, 8});
    F(u"BL")->SetAsBytes(Sys::TBytes{7});
    F(u"WM")->SetAsWideString(Sys::WideString(u"memo"));
    F(u"V")->SetAsVariant(Sys::Variant(int32_t{5}));
    F(u"G")->SetAsString(u"{00112233-4455-6677-8899-AABBCCDDEEFF}");
    // The posted row stays current, so the tests read its fields without moving through the data
    // set.
    Rows->Post();
  }
  void TearDown() override {
    Rows->Free();
    ConvertTest::TearDown();
  }
  TestDb::TTestDataSet* Rows = nullptr;
};

}  // namespace

TEST_F(FieldReadTest, EveryFieldTypeReachesTheStorageThroughTheUpdater) {
  struct Case {
    const char16_t* Field;
    DataTypeCode Code;
    // Nil skips the text comparison. The time stamp and the VB bytes get a closer look after the
    // loop, while the blob is only checked for having a value.
    const char16_t* Text;
  };
  // Field type and value type are not always a pair: the BCD field goes into a Currency, the
  // variant holding 5 into an Integer and the GUID into a String. The updater has to convert in
  // those cases.
  const Case cases[] = {
      {u"S", DataTypes::String, u"abc"},
      {u"W", DataTypes::WideString, u"w\u00e9"},
      {u"SI", DataTypes::SmallInt, u"-300"},
      {u"I", DataTypes::Integer, u"123456"},
      {u"SH", DataTypes::ShortInt, u"-7"},
      {u"WO", DataTypes::Word, u"65000"},
      {u"LW", DataTypes::LongWord, u"4000000000"},
      {u"BY", DataTypes::Byte, u"250"},
      {u"L", DataTypes::Int64, u"1099511627776"},
      {u"B", DataTypes::Boolean, u"True"},
      {u"F", DataTypes::Double, u"2.5"},
      {u"X", DataTypes::Extended, u"0.25"},
      {u"SG", DataTypes::Single, u"1.5"},
      {u"C", DataTypes::Currency, u"1.5"},
      {u"BCD", DataTypes::Currency, u"2.5"},
      {u"DT", DataTypes::DateTime, u"2/29/2024 12:00:00 PM"},
      {u"TS", DataTypes::TimeStamp, nullptr},
      {u"FB", DataTypes::BCD, u"1.25"},
      {u"VB", DataTypes::Bytes, nullptr},
      {u"BL", DataTypes::Blob, nullptr},
      {u"WM", DataTypes::WideMemo, u"memo"},
      {u"V", DataTypes::Integer, u"5"},
      {u"G", DataTypes::String, u"{00112233-4455-6677-8899-AABBCCDDEEFF}"},
      // A Word field is read through its LongWord value into any updater.
      {u"WO", DataTypes::Int64, u"65000"},
  };
  // One buffer serves all the reads, so nothing left from one field may leak into the value of the
  // next.
  Sys::TBytes scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.Field).ToUtf8());
    // Each case starts with a new, nullable value, so HasValue can only become true through the
    // read.
    std::unique_ptr<TFRValue> v(TFRValue::CreateValue(c.Code, true));
    Conn->FieldProvider()->ReadFromField(Rows->FieldByName(c.Field), v->Storage(), scratch, v->Updater());
    ASSERT_TRUE(v->HasValue());
    if (c.Text) {
      EXPECT_EQ(v->ToString(), c.Text);
    }
  }
  std::unique_ptr<TFRValue> ts(TFRValue::CreateValue(DataTypes::TimeStamp, true));
  Conn->FieldProvider()->ReadFromField(Rows->FieldByName(u"TS"), ts->Storage(), scratch, ts->Updater());
  EXPECT_EQ(ts->AsTimeStamp().Day, 29);
  std::unique_ptr<TFRValue> bytes(TFRValue::CreateValue(DataTypes::Bytes, true));
  Conn->FieldProvider()->ReadFromField(Rows->FieldByName(u"VB"), bytes->Storage(), scratch, bytes->Updater());
  EXPECT_EQ(bytes->AsBytes().size(), 2u);

  // A null field clears the storage.
  std::unique_ptr<TFRValue> n(TFRValue::CreateValue(DataTypes::Integer, true));
  // Given a value first, so that the check below proves the null field cleared it.
  n->SetAsInteger(4);
  Conn->FieldProvider()->ReadFromField(Rows->FieldByName(u"NUL"), n->Storage(), scratch, n->Updater());
  EXPECT_FALSE(n->HasValue());
}

TEST_F(FieldReadTest, FieldErrorsNameTheFieldAndItsText) {
  Sys::TBytes scratch;
  // A text that is no number.
  std::unique_ptr<TFRValue> v(TFRValue::CreateValue(DataTypes::Integer, true));
  // The field holds "abc" and the value is an Integer, so the failure happens in the conversion
  // after the field itself was read without trouble.
  const String m = MessageOf<EProviderException>(
      [&] { Conn->FieldProvider()->ReadFromField(Rows->FieldByName(u"S"), v->Storage(), scratch, v->Updater()); });
  const std::u16string_view head = u"[TFakeFields]\r\n\r\nError reading from field S\r\nField value = abc\r\n\r\n";
  // Compares up to the blank line only; the wording of the cause after it is left open.
  EXPECT_EQ(m.View().substr(0, head.size()), head) << m.ToUtf8();
  // A null into a storage that cannot be null.
  std::unique_ptr<TFRValue> plain(TFRValue::CreateValue(DataTypes::Integer, false));
  // A value made with false has no null state to take, so the read must raise and not leave a
  // number that looks as if it had been read.
  EXPECT_THROW(
      Conn->FieldProvider()->ReadFromField(Rows->FieldByName(u"NUL"), plain->Storage(), scratch, plain->Updater()),
      EProviderException);
}

namespace {
// A field of a structured type, which no value storage can hold.
class TAdtField : public Data::TField {
  SYS_CLASS(TAdtField, Data::TField)
 public:
  // The field belongs to no data set, so nothing else gives it a type or name. Both turn up in the
  // expected message.
  TAdtField() {
    SetDataType(TFieldType::ftADT);
    SetFieldName(u"Address");
  }

 protected:
  // Not null, so the read has a value to convert and not just a storage to clear.
  bool GetIsNull() const override { return false; }
  // The message quotes this text as the field value, so it has to be readable even though the type
  // is refused.
  Sys::String GetAsString() const override { return u"(ADT)"; }
};
}  // namespace

TEST_F(ConvertTest, AStructuredFieldIsRefusedInsideTheReadingMessage) {
  TAdtField field;
  std::unique_ptr<TFRValue> v(TFRValue::CreateValue(DataTypes::String, true));
  Sys::TBytes scratch;
  const String m = MessageOf<EProviderException>(
      [&] { Conn->FieldProvider()->ReadFromField(&field, v->Storage(), scratch, v->Updater()); });
  // The full text is compared: first the field with its value, then the refusal with the type
  // name, both under the heading of the fake field provider.
  EXPECT_EQ(m, u"[TFakeFields]\r\n\r\nError reading from field Address\r\nField value = (ADT)\r\n\r\n"
               u"[TFakeFields]\r\n\r\nUnsupported data type for the Address field: ftADT");
}
