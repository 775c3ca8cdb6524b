// Typed reads and writes of every field class through a data set: the
// conversions, the native data forms and the platform's conversion errors.
#include <gtest/gtest.h>

#include <functional>

#include "Sys.DateUtils.h"
#include "Sys.FmtBcd.h"
#include "Sys.Format.h"
#include "Sys.SqlTimSt.h"
#include "TestDataSet.h"
#include "TestSupport.h"

using namespace Data;
using TestDb::TTestDataSet;

namespace {

// Writes each byte as two upper-case hex digits with one space between them, so {1, 2} gives "01
// 02" and no bytes give an empty string.
Sys::String Hex(const Sys::TBytes& b) {
  Sys::String r;
  for (std::size_t i = 0; i < b.size(); ++i) r += (i ? u" " : u"") + Sys::IntToHex(b[i], 2);
  return r;
}

// Gives each test its own open data set that stands on one appended, not yet posted record. In
// that insert state all fields are null and can be written at once, and the tests reach them by
// name through F(). A test that needs stored rows posts the record itself.
class FieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds = Sys::Make<TTestDataSet>(u"Rows");
    TFieldDefs* d = ds->FieldDefs();
    // The size counts characters without the terminator: a longer text is cut to 5 characters, and
    // the native form takes 6 bytes.
    d->Add(u"S", TFieldType::ftString, 5);
    d->Add(u"W", TFieldType::ftWideString, 10);
    d->Add(u"I", TFieldType::ftInteger);
    d->Add(u"SI", TFieldType::ftSmallint);
    d->Add(u"SH", TFieldType::ftShortint);
    d->Add(u"BY", TFieldType::ftByte);
    d->Add(u"WO", TFieldType::ftWord);
    d->Add(u"LW", TFieldType::ftLongWord);
    d->Add(u"L", TFieldType::ftLargeint);
    d->Add(u"F", TFieldType::ftFloat);
    d->Add(u"SG", TFieldType::ftSingle);
    d->Add(u"X", TFieldType::ftExtended);
    d->Add(u"C", TFieldType::ftCurrency);
    d->Add(u"B", TFieldType::ftBoolean);
    d->Add(u"D", TFieldType::ftDate);
    d->Add(u"T", TFieldType::ftTime);
    d->Add(u"DT", TFieldType::ftDateTime);
    d->Add(u"TS", TFieldType::ftTimeStamp);
    d->Add(u"BCD", TFieldType::ftBCD, 4);
    d->Add(u"FB", TFieldType::ftFMTBcd, 4);
    d->Add(u"BT", TFieldType::ftBytes, 4);
    d->Add(u"VB", TFieldType::ftVarBytes, 4);
    d->Add(u"BL", TFieldType::ftBlob);
    d->Add(u"M", TFieldType::ftMemo);
    d->Add(u"WM", TFieldType::ftWideMemo);
    d->Add(u"V", TFieldType::ftVariant);
    d->Add(u"G", TFieldType::ftGuid, 38);
    ds->Open();
    ds->Append();
  }
  void TearDown() override {
    ds->Free();
  }
  TField* F(const char16_t* name) { return ds->FieldByName(name); }

  TTestDataSet* ds = nullptr;
};

// One row of the conversion table: Set writes the field through one typed setter, then Get reads
// it through one typed getter and renders the result as text. Either step may raise the expected
// error, and Get is not run when Set raises.
struct Case {
  const char16_t* Field;
  std::function<void(TField*)> Set;
  std::function<Sys::String(TField*)> Get;
  const char16_t* Expected;  // "!" + message when an error is expected
};

// This and the readers below turn one typed getter each into text, so that rows of different types
// share a single string comparison.
Sys::String Str(TField* f) { return f->AsString(); }
Sys::String Int(TField* f) { return Sys::IntToStr(f->AsInteger()); }
Sys::String Large(TField* f) { return Sys::IntToStr(f->AsLargeInt()); }
// The widening cast keeps the upper half of the unsigned range positive: 4294967295 must print as
// itself and not as -1.
Sys::String LongWord(TField* f) { return Sys::IntToStr(static_cast<int64_t>(f->AsLongWord())); }
Sys::String Float(TField* f) { return Sys::FloatToStr(f->AsFloat()); }
Sys::String Bool(TField* f) { return f->AsBoolean() ? u"True" : u"False"; }
Sys::String Curr(TField* f) { return Sys::CurrToStr(f->AsCurrency()); }
Sys::String Bytes(TField* f) { return Hex(f->AsBytes()); }
// Puts the variant's type name before its value, as in "Integer:7", so a row fails when the value
// is right but is carried in another type.
Sys::String VarText(TField* f) { return Sys::VarTypeAsText(f->AsVariant().VType()) + u":" + Sys::VarToStr(f->AsVariant()); }
Sys::String DateTime(TField* f) { return Sys::FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", f->AsDateTime()); }

// The lambda keeps only the pointer, so the text must outlive it; the string literals passed in
// the table do.
auto SetStr(const char16_t* s) {
  return [s](TField* f) { f->SetAsString(s); };
}

}  // namespace

// Runs the table of conversions against one and the same record. The rows cover values that fit,
// values cut or padded to the field's size, values out of range and getters that a field type does
// not support.
TEST_F(FieldsTest, TypedReadsAndWritesConvertPerFieldType) {
  // A date is a whole number of days and the time a fraction of a day, so adding 0.5 to 29
  // February 2024 gives 12:00 on that day.
  const Sys::TDateTime noon(Sys::EncodeDate(2024, 2, 29).Value() + 0.5);
  // Some rows belong together. Halves round to the even neighbour, so 2.5 reads as 2 and 3.5 as 4.
  // A date field drops the time of noon, while a time field keeps it on day zero, 1899-12-30. Two
  // bytes written to the fixed field BT are padded with zeros to four, whereas VB keeps its length
  // of two and cuts six bytes to four.
  const Case cases[] = {
      {u"S", SetStr(u"abcdefg"), Str, u"abcde"},
      {u"S", [](TField* f) { f->SetAsInteger(42); }, Float, u"42"},
      {u"S", SetStr(u"4x"), Int, u"!'4x' is not a valid integer value"},
      {u"S", SetStr(u"yes"), Bool, u"True"},
      {u"S", [](TField* f) { f->SetAsBoolean(false); }, Str, u"F"},
      {u"W", SetStr(u"Gr\u00fc\u00dfe \u20ac!"), Str, u"Gr\u00fc\u00dfe \u20ac!"},
      {u"W", SetStr(u"0123456789ABC"), Str, u"0123456789"},
      {u"I", SetStr(u"123"), Float, u"123"},
      {u"I", SetStr(u"12a"), Int, u"!'12a' is not a valid integer value for field 'I'"},
      {u"I", [](TField* f) { f->SetAsLargeInt(3000000000); }, Int,
       u"!3000000000 is not a valid value for field 'I'. The allowed range is -2147483648 to 2147483647"},
      {u"I", [](TField* f) { f->SetAsFloat(2.5); }, Int, u"2"},
      {u"I", [](TField* f) { f->SetAsInteger(7); }, Bool, u"!Cannot access field 'I' as type Boolean"},
      {u"I", [](TField* f) { f->SetAsInteger(7); }, DateTime, u"!Cannot access field 'I' as type DateTime"},
      {u"I", [](TField* f) { f->SetAsInteger(7); }, VarText, u"Integer:7"},
      {u"SI", [](TField* f) { f->SetAsInteger(40000); }, Int,
       u"!40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767"},
      {u"SH", [](TField* f) { f->SetAsInteger(-129); }, Int,
       u"!-129 is not a valid value for field 'SH'. The allowed range is -128 to 127"},
      {u"BY", [](TField* f) { f->SetAsInteger(255); }, Str, u"255"},
      {u"BY", [](TField* f) { f->SetAsInteger(-1); }, Str,
       u"!-1 is not a valid value for field 'BY'. The allowed range is 0 to 255"},
      {u"WO", [](TField* f) { f->SetAsInteger(65535); }, LongWord, u"65535"},
      {u"LW", [](TField* f) { f->SetAsLargeInt(4294967295LL); }, LongWord, u"4294967295"},
      {u"LW", [](TField* f) { f->SetAsLargeInt(4294967295LL); }, Int, u"!Integer overflow"},
      {u"L", SetStr(u"-9000000000"), Large, u"-9000000000"},
      {u"L", SetStr(u"-9000000000"), VarText, u"Int64:-9000000000"},
      {u"F", SetStr(u"1.5"), Str, u"1.5"},
      {u"F", SetStr(u"x"), Str, u"!'x' is not a valid floating point value for field 'F'"},
      {u"F", [](TField* f) { f->SetAsFloat(3.5); }, Int, u"4"},
      {u"F", [](TField* f) { f->SetAsFloat(1.25); }, Curr, u"1.25"},
      {u"SG", [](TField* f) { f->SetAsFloat(1.1); }, Str, u"1.1"},
      {u"X", [](TField* f) { f->SetAsExtended(2.5L); }, Float, u"2.5"},
      {u"C", [](TField* f) { f->SetAsCurrency(Sys::Currency::FromRaw(123456)); }, Curr, u"12.3456"},
      {u"C", [](TField* f) { f->SetAsFloat(2); }, VarText, u"Currency:2"},
      {u"B", SetStr(u"t"), Str, u"True"},
      {u"B", SetStr(u"Fa"), Bool, u"False"},
      {u"B", SetStr(u"maybe"), Str, u"!'maybe' is not a valid boolean value for field 'B'"},
      {u"B", [](TField* f) { f->SetAsBoolean(true); }, Int, u"!Cannot access field 'B' as type Integer"},
      {u"D", [noon](TField* f) { f->SetAsDateTime(noon); }, DateTime, u"2024-02-29 00:00:00.000"},
      {u"D", SetStr(u"2/29/2024"), Float, u"45351"},
      {u"T", [noon](TField* f) { f->SetAsDateTime(noon); }, DateTime, u"1899-12-30 12:00:00.000"},
      {u"DT", [noon](TField* f) { f->SetAsDateTime(noon); }, DateTime, u"2024-02-29 12:00:00.000"},
      {u"DT", SetStr(u"not a date"), DateTime, u"!'not a date' is not a valid date and time"},
      {u"DT", [noon](TField* f) { f->SetAsDateTime(noon); }, [](TField* f) {
         const Sys::TSQLTimeStamp ts = f->AsSQLTimeStamp();
         // The plain %d pads nothing, so the month appears as 2 and not as 02 in the expected
         // text.
         return Sys::Format(u"%d-%d-%d %d", ts.Year, ts.Month, ts.Day, ts.Hour);
       }, u"2024-2-29 12"},
      {u"TS", [noon](TField* f) { f->SetAsDateTime(noon); }, DateTime, u"2024-02-29 12:00:00.000"},
      {u"TS", [noon](TField* f) { f->SetAsDateTime(noon); }, [](TField* f) {
         // Only the type's name is compared, because this variant is of a custom type and not one
         // of the built-in ones.
         return Sys::String(Sys::VarTypeAsText(f->AsVariant().VType()));
       }, u"TSQLTimeStampVariantType"},
      {u"BCD", SetStr(u"12.3456"), Str, u"12.3456"},
      {u"BCD", SetStr(u"12.3456"), [](TField* f) { return Sys::BcdToStr(f->AsBCD()); }, u"12.3456"},
      {u"BCD", SetStr(u"1.2.3"), Str, u"!'1.2.3' is not a valid floating point value for field 'BCD'"},
      {u"FB", SetStr(u"123.45"), Float, u"123.45"},
      {u"FB", [](TField* f) { f->SetAsCurrency(Sys::Currency(5)); }, Str, u"5"},
      {u"BT", [](TField* f) { f->SetAsBytes(Sys::TBytes{1, 2}); }, Bytes, u"01 02 00 00"},
      {u"VB", [](TField* f) { f->SetAsBytes(Sys::TBytes{1, 2}); }, Bytes, u"01 02"},
      {u"VB", [](TField* f) { f->SetAsBytes(Sys::TBytes{1, 2, 3, 4, 5, 6}); }, Bytes, u"01 02 03 04"},
      {u"BL", SetStr(u"blob"), Bytes, u"62 6C 6F 62"},
      {u"BL", SetStr(u"blob"), Str, u"blob"},
      {u"M", SetStr(u"memo \u00e9"), Str, u"memo \u00e9"},
      {u"M", SetStr(u"memo"), [](TField* f) { return f->DisplayText(); }, u"(MEMO)"},
      {u"WM", SetStr(u"wide \u20ac"), Str, u"wide \u20ac"},
      {u"WM", SetStr(u"wide"), Bytes, u"77 00 69 00 64 00 65 00"},
      {u"V", [](TField* f) { f->SetAsVariant(Sys::Variant(int32_t{5})); }, Int, u"5"},
      {u"V", SetStr(u"text"), VarText, u"UnicodeString:text"},
      {u"G", SetStr(u"{0FDFB7AD-B121-4875-A9E0-93BE718583C9}"), Str, u"{0FDFB7AD-B121-4875-A9E0-93BE718583C9}"},
  };
  // Rows for the same field follow each other on one record, so a value stays until a later row
  // replaces it. A new row should therefore always write before it reads.
  for (const Case& c : cases) {
    // All rows share the one EXPECT_EQ below, so the trace is what tells which field and
    // expectation failed.
    SCOPED_TRACE(Sys::String(c.Field).ToUtf8() + " expecting " + Sys::String(c.Expected).ToUtf8());
    TField* f = F(c.Field);
    Sys::String got;
    try {
      c.Set(f);
      got = c.Get(f);
    } catch (const Sys::Exception& e) {
      // The leading "!" keeps an error apart from a value that happens to have the same text.
      got = u"!" + e.Message();
    }
    EXPECT_EQ(got, c.Expected);
  }
}

// Uses the record as SetUp leaves it, so it must check all the fields before it writes to one of
// them.
TEST_F(FieldsTest, ClearedFieldsReadAsNullAndEmpty) {
  for (TField* f : *ds->Fields()) {
    SCOPED_TRACE(f->FieldName().ToUtf8());
    EXPECT_TRUE(f->IsNull());
    EXPECT_TRUE(f->AsVariant().IsNull());
    // Blob fields are checked only for being null; their text is left out here.
    if (!f->IsBlob()) {
      EXPECT_EQ(f->AsString(), u"");
    }
  }
  TField* i = F(u"I");
  i->SetAsInteger(3);
  EXPECT_FALSE(i->IsNull());
  // An empty text clears a numeric field instead of failing as an invalid integer, and a null
  // integer field then reads as 0.
  i->SetAsString(u"");
  EXPECT_TRUE(i->IsNull());
  EXPECT_EQ(i->AsInteger(), 0);
  // A value is written again so that the Null assigned next has something to clear.
  i->SetAsInteger(3);
  i->SetAsVariant(Sys::Null());
  EXPECT_TRUE(i->IsNull());
}

// Pins the bytes that GetData delivers for a field: their size, their unit and their padding. Code
// that reads native buffers directly depends on these layouts.
TEST_F(FieldsTest, NativeFormsAreThePlatformLayouts) {
  const Sys::TDateTime noon(Sys::EncodeDate(2024, 2, 29).Value() + 0.5);
  F(u"D")->SetAsDateTime(noon);
  F(u"T")->SetAsDateTime(Sys::EncodeTime(13, 30, 0, 5));
  F(u"DT")->SetAsDateTime(noon);
  F(u"B")->SetAsBoolean(true);
  F(u"S")->SetAsString(u"ab");
  F(u"W")->SetAsString(u"ab");
  F(u"VB")->SetAsBytes(Sys::TBytes{9});
  F(u"BCD")->SetAsCurrency(Sys::Currency(-7));

  // Reads a field into a buffer of exactly its DataSize. GetData returns false for a null field,
  // so the field must have been written before. EXPECT is used because a fatal ASSERT cannot stand
  // in a function that returns a value.
  auto native = [&](const char16_t* name) {
    TField* f = F(name);
    TValueBuffer b(static_cast<std::size_t>(f->DataSize()));
    EXPECT_TRUE(f->GetData(b));
    return b;
  };
  // The second argument only supplies the type to read, and its value is overwritten. Copying the
  // bytes avoids reading through a pointer that may not be aligned for that type.
  auto as = [](const TValueBuffer& b, auto v) {
    std::memcpy(&v, b.Data(), sizeof v);
    return v;
  };
  EXPECT_EQ(F(u"D")->DataSize(), 4);
  // A native date is a 32-bit day count that starts DateDelta days before day zero of TDateTime.
  EXPECT_EQ(as(native(u"D"), int32_t{}), 45351 + Sys::DateDelta);
  // A native time counts milliseconds since midnight: 13:30 is 48600 seconds, so with the 5 ms the
  // value is 48600005.
  EXPECT_EQ(as(native(u"T"), int32_t{}), ((13 * 60 + 30) * 60) * 1000 + 5);
  EXPECT_EQ(F(u"DT")->DataSize(), 8);
  // A native date and time is a double that counts milliseconds: the days times 86400000, plus
  // 43200000 for half a day. These are whole numbers that a double holds exactly, so comparing for
  // equality works.
  EXPECT_EQ(as(native(u"DT"), double{}), (45351.0 + Sys::DateDelta) * 86400000.0 + 43200000.0);
  // True is stored as a 16-bit word with all bits set, not as 1.
  EXPECT_EQ(as(native(u"B"), int16_t{}), -1);
  EXPECT_EQ(F(u"S")->DataSize(), 6);
  EXPECT_EQ(Hex(native(u"S")), u"61 62 00 00 00 00");
  // Ten UTF-16 units and a terminator of two bytes each make 22 bytes.
  EXPECT_EQ(F(u"W")->DataSize(), 22);
  // Compares only the two characters and their terminator; the rest of the 22 bytes is not
  // checked.
  EXPECT_EQ(Hex(Sys::TBytes(native(u"W").Data(), 6)), u"61 00 62 00 00 00");
  EXPECT_EQ(F(u"VB")->DataSize(), 6);
  // The data follows a two-byte length, low byte first: 01 00 for one byte, then the 09, then
  // zeros up to the field's size of four.
  EXPECT_EQ(Hex(native(u"VB")), u"01 00 09 00 00 00");
  EXPECT_EQ(F(u"BCD")->DataSize(), 34);
  EXPECT_EQ(Sys::BcdToStr(as(native(u"BCD"), Sys::TBcd{})), u"-7");
  EXPECT_EQ(F(u"TS")->DataSize(), 16);
  // The native form of a variant field is a whole Variant object placed in the buffer.
  EXPECT_EQ(F(u"V")->DataSize(), static_cast<int>(sizeof(Sys::Variant)));
}

// A large integer needs 8 bytes and the buffer has 4. The overload with the third argument must
// notice this before bytes are copied past the buffer's end.
TEST_F(FieldsTest, ABufferSmallerThanTheFieldFailsAnAssertion) {
  F(u"L")->SetAsLargeInt(1);
  TValueBuffer small(4);
  const Sys::String msg =
      TestSupport::MessageOf<Sys::EAssertionFailed>([&] { ds->GetFieldData(F(u"L"), small, true); });
  // Looks for the sentence within the message, so other text around it does not matter.
  EXPECT_NE(msg.ToUtf8().find("Field buffer smaller than the field's data"), std::string::npos) << msg.ToUtf8();
}

// The handler must read the value being written while the record still holds the old one, and an
// exception from it must keep the new value out of the record.
TEST_F(FieldsTest, ValidateSeesTheNewValueAndCanRefuseIt) {
  TField* i = F(u"I");
  std::vector<int> seen;
  i->SetOnValidate([&](TField* f) {
    seen.push_back(f->AsInteger());
    if (f->AsInteger() < 0) DatabaseError(u"negative");
  });
  i->SetAsInteger(4);
  EXPECT_EQ(TestSupport::MessageOf<EDatabaseError>([&] { i->SetAsInteger(-1); }), u"negative");
  // The handler ran once for each write, the refused one included, and saw the new value both
  // times.
  EXPECT_EQ(seen, (std::vector<int>{4, -1}));
  // The record still gives 4, because the data set validates before it changes the row.
  EXPECT_EQ(i->AsInteger(), 4);
}

TEST_F(FieldsTest, FieldsAreFoundByNameIgnoringCase) {
  EXPECT_EQ(ds->FindField(u"bcd"), F(u"BCD"));
  EXPECT_EQ(ds->FindField(u"nope"), nullptr);
  // FindField answers an unknown name with null, while FieldByName raises an error that starts
  // with the data set's name.
  EXPECT_EQ(TestSupport::MessageOf<EDatabaseError>([&] { ds->FieldByName(u"Nope"); }), u"Rows: Field 'Nope' not found");
  EXPECT_EQ(ds->FieldByNumber(3), F(u"I"));
  EXPECT_EQ(F(u"I")->FieldNo(), 3);
  EXPECT_EQ(ds->FieldDefs()->Find(u"wm")->DataType(), TFieldType::ftWideMemo);
  EXPECT_TRUE(F(u"I")->InheritsFrom(TIntegerField::StaticClass()));
  EXPECT_TRUE(F(u"SI")->InheritsFrom(TSmallintField::StaticClass()));
  EXPECT_TRUE(F(u"M")->InheritsFrom(TMemoField::StaticClass()));
}

// The getters read into the field's own buffer again once the last read's
// buffer is let go; bytes a caller still holds are never read over.
TEST_F(FieldsTest, BytesTheCallerKeepsStayAsTheyWereRead) {
  // Two posted records with different values in both fields let a read of the wrong record, or an
  // overwritten buffer, show up.
  F(u"BT")->SetAsBytes(Sys::TBytes{1, 2, 3, 4});
  F(u"I")->SetAsInteger(1);
  ds->Post();
  ds->Append();
  F(u"BT")->SetAsBytes(Sys::TBytes{5, 6, 7, 8});
  F(u"I")->SetAsInteger(2);
  ds->Post();
  ds->First();
  // These bytes are held while the cursor moves on and other fields are read, which is the case
  // under test.
  const Sys::TBytes first = F(u"BT")->AsBytes();
  EXPECT_EQ(F(u"I")->AsInteger(), 1);
  ds->Next();
  const Sys::TBytes second = F(u"BT")->AsBytes();
  EXPECT_EQ(F(u"I")->AsInteger(), 2);
  // The first bytes are compared only after the second record was read, since that read is what
  // could have overwritten them.
  EXPECT_EQ(first, (Sys::TBytes{1, 2, 3, 4}));
  EXPECT_EQ(second, (Sys::TBytes{5, 6, 7, 8}));
  // Reads repeated while nothing is kept give each record's value.
  ds->First();
  EXPECT_EQ(F(u"I")->AsInteger(), 1);
  EXPECT_EQ(F(u"S")->AsString(), u"");
  ds->Next();
  EXPECT_EQ(F(u"I")->AsInteger(), 2);
}

namespace {

// A field class of the user's over a default one.
class TUsersIntegerField : public TIntegerField {
  // Gives the class a meta of its own, so the table below can ask it separately from
  // TIntegerField.
  SYS_CLASS_FACTORY(TUsersIntegerField, TIntegerField)
};

}  // namespace

// The default class of each type whose text is the stored value's plain
// form declares so; the other classes do not, nor a descendant of a
// declaring class unless it declares it again.
TEST(FieldClassTest, TheDefaultClassesOfPlainTypesTakeTheirTextFromTheStore) {
  // Pairs a field class with the answer its meta must give; no data set or field object is needed.
  struct TCase {
    const TFieldMeta* Class;
    bool FromStore;
  };
  const TCase cases[] = {
      {TStringField::StaticMeta(), true},    {TWideStringField::StaticMeta(), true},
      {TShortintField::StaticMeta(), true},  {TSmallintField::StaticMeta(), true},
      {TIntegerField::StaticMeta(), true},   {TLargeintField::StaticMeta(), true},
      {TByteField::StaticMeta(), true},      {TWordField::StaticMeta(), true},
      {TLongWordField::StaticMeta(), true},  {TFloatField::StaticMeta(), true},
      {TBooleanField::StaticMeta(), true},   {TDateField::StaticMeta(), true},
      {TTimeField::StaticMeta(), true},      {TDateTimeField::StaticMeta(), true},
      {TField::StaticMeta(), false},         {TGuidField::StaticMeta(), false},
      {TAutoIncField::StaticMeta(), false},  {TCurrencyField::StaticMeta(), false},
      {TSingleField::StaticMeta(), false},   {TBCDField::StaticMeta(), false},
      {TMemoField::StaticMeta(), false},     {TSQLTimeStampField::StaticMeta(), false},
      {TUsersIntegerField::StaticMeta(), false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Class->ClassName().ToUtf8());
    EXPECT_EQ(c.Class->TextFromStore(), c.FromStore);
  }
}
