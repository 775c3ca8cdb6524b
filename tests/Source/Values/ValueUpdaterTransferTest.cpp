// Moving values between storage blocks and Variants, value boxes and the
// members of a registered object: the Variant dispatch by type code and its
// refusals, the null order of Compare, and member transfer by exact type
// identity over plain, nullable and large-object members.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Ferrin.ComplexData.h"
#include "Ferrin.NullableTypes.h"
#include "Ferrin.ValueUpdater.Family.h"
#include "Ferrin.ValueUpdater.h"
#include "Ferrin.Values.h"
#include "Sys.FmtBcd.h"
#include "Sys.Rtti.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Value.h"
#include "Sys.Variants.h"
#include "ValueUpdaterTestSupport.h"

using namespace Sys;
using namespace Ferrin;
using namespace UpdaterTest;

namespace {

// ------------------------------------------------- a recording updater

// Records which typed setter a value reached and the value's text; it holds
// no value of its own (Clear records "Clear").
class TRecordingUpdater : public TValueUpdater {
  SYS_CLASS(TRecordingUpdater, TValueUpdater)
 public:
  // Both fields are mutable because the setters that fill them are const, as is the object
  // Recorder() hands out. They outlive a single call, so a test must reset them before each value
  // or it would see the previous case's record.
  mutable String Kind;
  mutable String Text;

  // A fixed answer that ignores the block, so storage bytes play no part in what this class
  // reports.
  bool GetHasValue(const void*) const override { return false; }
  // Leaves Text alone. After a null Variant, Text is therefore still whatever the test reset it
  // to, which is why the null cases expect it empty.
  void Clear(void*) const override { Kind = u"Clear"; }
  // Read and Write must be overridden but have nothing to move. Overriding one overload hides the
  // base class's others, so the two using declarations bring those back into scope.
  void Read(void*, const void*, TValueUpdaterClass) const override {}
  void Write(const void*, void*, TValueUpdaterClass) const override {}
  using TValueUpdater::Read;
  using TValueUpdater::Write;
  // The refusal messages expected below name this type: "Value cannot be converted to Integer".
  DataTypeCode DataType() const override { return DataTypes::Integer; }
  // Goes with the null Variant cases, which expect the call to end in Clear. The plain Integer
  // updater further down refuses the same Variants.
  bool CanBeNull() const override { return true; }

 protected:
// Expanded once for each kind listed in the .def file, so the recorder overrides the setter of
// every kind there. The prefix u"" joined to #K makes the stringized kind name a char16_t literal,
// and OfferedText turns the offered value into comparable text. R belongs to the shared macro
// signature and is not needed here.
#define FERRIN_VALUE_KIND(K, T, R)                                                \
  void InternalSet##K(void*, KindParam<TValueKind::K> Value) const override {     \
    Kind = u"" #K;                                                                \
    Text = OfferedText<TValueKind::K>(Value);                                     \
  }
#include "Ferrin.ValueUpdater.Kinds.def"
#undef FERRIN_VALUE_KIND
  // These three operations return constants, since the recorder has no stored value to convert,
  // hash or compare.
  String InternalToString(const void*) const override { return String(); }
  int32_t InternalGetHashCode(const void*) const override { return 0; }
  int32_t CompareValue(const void*, const void*, TValueUpdaterClass) const override { return 0; }
};

// Repeated calls reach the same object. The tests depend on that: they reset Kind through one
// call, transfer through a second and inspect through a third.
const TRecordingUpdater& Recorder() { return *UpdaterClass<TRecordingUpdater>(); }

// Replaces only the type code and leaves the payload of an empty Variant. The result is fit for
// testing dispatch by type code, as with varDecimal below, but carries no meaningful value to
// read.
Variant WithType(TVarType type) {
  Variant v;
  v.RawData().VType = type;
  return v;
}

// --------------------------------------------------------- Variants

TEST(ValueUpdaterTransferTest, SetVariantDispatchesEachVariantTypeToItsTypedSetter) {
  // ASSERT rather than EXPECT, because a failed parse would make the BCD case below compare
  // against a meaningless number.
  TBcd bcd;
  ASSERT_TRUE(TryStrToBcd(u"12.5", bcd));
  const TSQLTimeStamp stamp{2024, 2, 29, 13, 14, 15, 0};
  // Kind is the expected setter suffix, or "Clear", and Text is what OfferedText should have
  // produced from the value that arrived.
  struct Case {
    Variant Value;
    const char16_t* Kind;
    String Text;
  };
  // Most types map to the setter of the same name, but a String Variant arrives as WideString,
  // just like a WideString one. Currency::FromRaw counts ten-thousandths, so raw 12345 gives
  // 1.2345. Bytes have no readable form and show a fixed text. The expected date texts are
  // computed with library calls instead of being written out, so they follow the format settings
  // in force.
  const Case cases[] = {
      {Variant(int16_t(-2)), u"SmallInt", u"-2"},
      {Variant(int32_t(300)), u"Integer", u"300"},
      {Variant(1.5f), u"Single", u"1.5"},
      {Variant(2.25), u"Double", u"2.25"},
      {Variant(Currency::FromRaw(12345)), u"Currency", u"1.2345"},
      {Variant(TDateTime(45000.5)), u"DateTime", VarToStr(Variant(TDateTime(45000.5)))},
      {Variant(WideString(u"wide")), u"WideString", u"wide"},
      {Variant(true), u"Boolean", u"True"},
      {Variant(int8_t(-8)), u"ShortInt", u"-8"},
      {Variant(uint8_t(7)), u"Byte", u"7"},
      {Variant(uint16_t(65535)), u"Word", u"65535"},
      {Variant(uint32_t(4294967295u)), u"LongWord", u"4294967295"},
      {Variant(int64_t(-5000000000)), u"Int64", u"-5000000000"},
      {Variant(uint64_t(18446744073709551615u)), u"UInt64", u"18446744073709551615"},
      {Variant(AnsiString("ansi")), u"AnsiString", u"ansi"},
      {Variant(String(u"text")), u"WideString", u"text"},
      {VarByteArrayOf(TBytes{1, 2, 3}), u"Bytes", u"Bytes value"},
      {VarAsType(Variant(u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"), GUIDVarType()), u"GUID",
       u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"},
      {VarFMTBcdCreate(bcd), u"BCD", u"12.5"},
      {VarSQLTimeStampCreate(stamp), u"TimeStamp", DateTimeToStr(SQLTimeStampToDateTime(stamp))},
      {Variant(), u"Clear", u""},
      {Variant::Null(), u"Clear", u""},
  };
  TBlock block;
  // The type name streamed into each expectation identifies the failing row, since all rows share
  // the same two checks.
  for (const Case& c : cases) {
    Recorder().Kind = String();
    Recorder().Text = String();
    // The block is only there to satisfy the signature; the recorder stores nothing in it.
    Recorder().SetVariant(block(), c.Value);
    EXPECT_EQ(Recorder().Kind, c.Kind) << VarTypeAsText(c.Value.VType());
    EXPECT_EQ(Recorder().Text, c.Text) << VarTypeAsText(c.Value.VType());
  }
}

TEST(ValueUpdaterTransferTest, SetVariantRefusesEveryOtherVariantNamingTheSourceVariant) {
  const Variant five(int32_t(5));
  // Text is just the end of the expected message, the part after "Value: ". The rest is the same
  // for each row.
  struct Case {
    Variant Value;
    String Text;
  };
  // The value part of the message differs by case. A bare decimal, an error Variant and an array
  // appear as their type name, a reference shows its target's text "5", and the time stamp with
  // offset, a custom type like the accepted BCD and TimeStamp, shows its converted text.
  const Case cases[] = {
      {WithType(varDecimal), VarTypeAsText(varDecimal)},
      {Variant::FromError(3), VarTypeAsText(varError)},
      {Variant::RefTo(five), u"5"},  // by reference: not dispatched, though its target would be
      {VarArrayOf({Variant(int32_t(1))}), VarTypeAsText(varArray | varVariant)},
      {VarSQLTimeStampOffsetCreate(TSQLTimeStampOffset{2024, 1, 2, 3, 4, 5, 0, 1, 0}),
       VarToStr(VarSQLTimeStampOffsetCreate(TSQLTimeStampOffset{2024, 1, 2, 3, 4, 5, 0, 1, 0}))},
  };
  TBlock block;
  // Kind is cleared before each attempt, so finding it still empty afterwards shows that neither a
  // typed setter nor Clear ran before the exception.
  for (const Case& c : cases) {
    Recorder().Kind = String();
    EXPECT_EQ(MessageOf<EValueException>([&] { Recorder().SetVariant(block(), c.Value); }),
              Headed(u"TRecordingUpdater",
                     u"Value cannot be converted to Integer\r\nSource data type: Variant\r\nValue: " + c.Text))
        << VarTypeAsText(c.Value.VType());
    EXPECT_TRUE(Recorder().Kind.IsEmpty());
  }
}

// Uses real updaters to show that SetVariant only selects the setter. Whether the value is then
// truncated, parsed, turned into text or refused is up to the updater that receives it.
TEST(ValueUpdaterTransferTest, SetVariantAppliesTheReceivingUpdatersRules) {
  TValueUpdaterClass longWord = TValueUpdater::GetUpdater(DataTypes::LongWord, false);
  TBlock block;
  // 4294967295 is the top of the 32-bit unsigned range and would turn into -1 if it passed through
  // a signed 32-bit setter and were read back as signed.
  longWord->SetVariant(block(), Variant(uint32_t(4294967295u)));
  EXPECT_EQ(longWord->GetLongWord(block()), 4294967295u);

  // A 32-bit Variant into a Byte block takes the Integer setter's truncation.
  TValueUpdaterClass byte = TValueUpdater::GetUpdater(DataTypes::Byte, false);
  // 300 is 256 + 44, so the low byte that remains is 44. The block held a LongWord a moment ago,
  // which does no harm: integers own nothing, and the Byte updater reads only after writing its
  // own value.
  byte->SetVariant(block(), Variant(int32_t(300)));
  EXPECT_EQ(byte->GetByte(block()), 44);

  // Text gets its own zero-filled block because, unlike the integers, it owns something that has
  // to be released at the end.
  TValueUpdaterClass text = TValueUpdater::GetUpdater(DataTypes::String, false);
  TBlock textBlock;
  text->SetVariant(textBlock(), Variant(int64_t(5)));
  EXPECT_EQ(text->GetString(textBlock()), u"5");
  // A GUID Variant reaches SetGUID, which a text block does not offer.
  const Variant guid = VarAsType(Variant(u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"), GUIDVarType());
  // The check that follows finds "5" still in place, so a refused Variant must leave the stored
  // text as it was.
  EXPECT_THROW(text->SetVariant(textBlock(), guid), EValueException);
  EXPECT_EQ(text->GetString(textBlock()), u"5");
  text->SetString(textBlock(), String());  // releases the text held in the raw block

  TValueUpdaterClass integer = TValueUpdater::GetUpdater(DataTypes::Integer, false);
  // Text is dispatched to a string setter, and the Integer updater parses it there: "12" becomes
  // 12.
  integer->SetVariant(block(), Variant(String(u"12")));
  EXPECT_EQ(integer->GetInteger(block()), 12);
  // The same refusal the recorder gave, now headed by the real updater's class name. The block
  // keeps the 12 from the step before.
  EXPECT_EQ(MessageOf<EValueException>([&] { integer->SetVariant(block(), WithType(varDecimal)); }),
            Headed(u"TIntegerUpdater", u"Value cannot be converted to Integer\r\nSource data type: Variant\r\nValue: " +
                                           VarTypeAsText(varDecimal)));
  EXPECT_EQ(integer->GetInteger(block()), 12);
}

// Variant::Null() and the empty Variant are different type codes but must act alike, so both run
// through the same steps.
TEST(ValueUpdaterTransferTest, NullAndEmptyVariantsClearANullableBlockAndAPlainOneRefuses) {
  TValueUpdaterClass nullable = TValueUpdater::GetUpdater(DataTypes::Integer, true);
  TValueUpdaterClass plain = TValueUpdater::GetUpdater(DataTypes::Integer, false);
  for (const Variant& v : {Variant::Null(), Variant()}) {
    // Both updaters use this one block in turn. That works because the plain updater stores its
    // own 7 before anything is read through it, so it does not depend on what the nullable layout
    // left behind.
    TBlock block;
    nullable->SetInteger(block(), 7);
    nullable->SetVariant(block(), v);
    EXPECT_FALSE(nullable->GetHasValue(block()));
    plain->SetInteger(block(), 7);
    EXPECT_EQ(MessageOf<EValueException>([&] { plain->SetVariant(block(), v); }),
              Headed(u"TIntegerUpdater", u"Value cannot be set to Null"));
    // The refusal has to come before any write, otherwise the 7 would be gone.
    EXPECT_EQ(plain->GetInteger(block()), 7);
  }
}

TEST(ValueUpdaterTransferTest, GetVariantIsNullForNullElseTheUpdatersVariant) {
  TValueUpdaterClass byte = TValueUpdater::GetUpdater(DataTypes::Byte, true);
  TBlock block;
  // A zero-filled block already reads as null through a nullable updater, so no Clear is needed
  // first. Many tests below start from this state.
  EXPECT_TRUE(byte->GetVariant(block()).IsNull());
  byte->SetByte(block(), 7);
  const Variant v = byte->GetVariant(block());
  // The type code is checked as well as the number, because a Byte widened to Integer would still
  // read as 7.
  EXPECT_EQ(v.VType(), varByte);
  EXPECT_EQ(v.AsByte(), 7);
}

// ------------------------------------------------------ Compare, boxes

TEST(ValueUpdaterTransferTest, CompareSortsNullAfterEveryValue) {
  TValueUpdaterClass integer = TValueUpdater::GetUpdater(DataTypes::Integer, true);
  // Both blocks start as null, and two nulls compare equal.
  TBlock a, b;
  EXPECT_EQ(integer->Compare(a(), b(), integer), 0);
  integer->SetInteger(b(), 1);
  // With a null and b holding 1 the result is 1, so null counts as the greater side; swapping the
  // operands gives -1. These null results are pinned exactly.
  EXPECT_EQ(integer->Compare(a(), b(), integer), 1);
  EXPECT_EQ(integer->Compare(b(), a(), integer), -1);
  integer->SetInteger(a(), 1);
  EXPECT_EQ(integer->Compare(a(), b(), integer), 0);
  integer->SetInteger(a(), 2);
  // For two real values only the sign is checked here, since the size of the result depends on the
  // kind being compared.
  EXPECT_GT(integer->Compare(a(), b(), integer), 0);
}

TEST(ValueUpdaterTransferTest, CompareReadsTheOtherValueInItsOwnKind) {
  // 300 is 44 as a Byte: the Byte side sees 44 against its 44, the Integer
  // side 300 against 44.
  TValueUpdaterClass byte = TValueUpdater::GetUpdater(DataTypes::Byte, false);
  TValueUpdaterClass integer = TValueUpdater::GetUpdater(DataTypes::Integer, false);
  TBlock b, i;
  byte->SetByte(b(), 44);
  integer->SetInteger(i(), 300);
  // The last argument describes the second block, so each block is read by the updater that wrote
  // it. Comparison is therefore not symmetric across kinds: these operands are equal from the Byte
  // side and unequal from the Integer side.
  EXPECT_EQ(byte->Compare(b(), i(), integer), 0);
  EXPECT_GT(integer->Compare(i(), b(), byte), 0);
}

TEST(ValueUpdaterTransferTest, BoxFormsReadWriteAndCompareThroughTheBoxsBlock) {
  TValueUpdaterClass word = TValueUpdater::GetUpdater(DataTypes::Word, true);
  // A new box of this kind starts out null, which the first Read relies on. Boxes come from
  // CreateValue as raw pointers, and the test must end their life with Free.
  TFRValue* box = TFRValue::CreateValue(DataTypes::Integer);
  TBlock block;
  word->Read(block(), box);  // null goes across
  EXPECT_FALSE(word->GetHasValue(block()));
  EXPECT_EQ(word->Compare(block(), box), 0);
  // 513 is 2 * 256 + 1, so both bytes of the Word are non-zero and differ. Losing a byte or
  // swapping the two on the way to the Integer box would show.
  word->SetWord(block(), 513);
  word->Write(block(), box);
  EXPECT_EQ(box->AsInteger(), 513);
  box->SetAsInteger(9);
  word->Read(block(), box);
  EXPECT_EQ(word->GetWord(block()), 9);
  EXPECT_EQ(word->Compare(block(), box), 0);
  box->Clear();
  // The block still holds 9 while the box is null, and null sorts last, so the block is the
  // smaller side.
  EXPECT_EQ(word->Compare(block(), box), -1);
  box->Free();
}

// --------------------------------------------------- object members

template <class Rec, class V>
Rec LobOf(const V& v) {
  // V is deduced from the argument, so callers must pass the exact type, as in
  // LobOf<TAnsiMemoData>(AnsiString("ansi memo")). A bare literal would deduce a character array
  // and end in the SetAsString branch. Because the choice is made with if constexpr, a record type
  // needs only the setter that is actually selected.
  Rec r;
  if constexpr (std::is_same_v<V, TBytes>)
    r.SetAsBytes(v);
  else if constexpr (std::is_same_v<V, AnsiString>)
    r.SetAsAnsiString(v);
  else if constexpr (std::is_same_v<V, WideString>)
    r.SetAsWideString(v);
  else
    r.SetAsString(v);
  return r;
}

// Uses EXPECT because ASSERT cannot appear in a function that returns a value. A bad literal is
// reported, and the function still returns.
TBcd BcdOf(const char16_t* text) {
  TBcd b;
  EXPECT_TRUE(TryStrToBcd(text, b));
  return b;
}

// The static object outlives each test, so a pointer stored in a member stays valid and nobody has
// to free it. Each call gives the same address, so the pointer can be compared after a round trip.
TObject* SomeObject() {
  static TObject object;
  return &object;
}

// Has the same underlying type as a Byte member. That makes it a good probe for the refusal test,
// where matching by size or representation instead of by type identity would wrongly accept it.
enum class TColor : uint8_t { clRed, clGreen };

// One member of each type that a block moves to and from: name, type, data
// type code, whether the member can be null, and a sample value.
#define FERRIN_TEST_MEMBERS(X)                                                                         \
  X(FBoolean, bool, Boolean, false, true)                                                              \
  X(FBooleanN, BooleanNullable, Boolean, true, BooleanNullable(true))                                  \
  X(FByte, uint8_t, Byte, false, uint8_t(200))                                                         \
  X(FByteN, ByteNullable, Byte, true, ByteNullable(uint8_t(200)))                                      \
  X(FWord, uint16_t, Word, false, uint16_t(60000))                                                     \
  X(FWordN, WordNullable, Word, true, WordNullable(uint16_t(60000)))                                   \
  X(FLongWord, uint32_t, LongWord, false, uint32_t(4000000000u))                                       \
  X(FLongWordN, LongWordNullable, LongWord, true, LongWordNullable(uint32_t(4000000000u)))             \
  X(FUInt64, uint64_t, UInt64, false, uint64_t(18000000000000000000u))                                 \
  X(FUInt64N, UInt64Nullable, UInt64, true, UInt64Nullable(uint64_t(18000000000000000000u)))           \
  X(FShortInt, int8_t, ShortInt, false, int8_t(-100))                                                  \
  X(FShortIntN, ShortIntNullable, ShortInt, true, ShortIntNullable(int8_t(-100)))                      \
  X(FSmallInt, int16_t, SmallInt, false, int16_t(-30000))                                              \
  X(FSmallIntN, SmallIntNullable, SmallInt, true, SmallIntNullable(int16_t(-30000)))                   \
  X(FInteger, int32_t, Integer, false, int32_t(-2000000000))                                           \
  X(FIntegerN, IntegerNullable, Integer, true, IntegerNullable(int32_t(-2000000000)))                  \
  X(FInt64, int64_t, Int64, false, int64_t(-9000000000000))                                            \
  X(FInt64N, Int64Nullable, Int64, true, Int64Nullable(int64_t(-9000000000000)))                       \
  X(FSingle, float, Single, false, 1.5f)                                                               \
  X(FSingleN, SingleNullable, Single, true, SingleNullable(1.5f))                                      \
  X(FDouble, double, Double, false, 2.25)                                                              \
  X(FDoubleN, DoubleNullable, Double, true, DoubleNullable(2.25))                                      \
  X(FExtended, Extended, Extended, false, Extended(3.125L))                                            \
  X(FExtendedN, ExtendedNullable, Extended, true, ExtendedNullable(Extended(3.125L)))                  \
  X(FCurrency, Currency, Currency, false, Currency::FromRaw(123456))                                   \
  X(FCurrencyN, CurrencyNullable, Currency, true, CurrencyNullable(Currency::FromRaw(123456)))         \
  X(FBcd, TBcd, BCD, false, BcdOf(u"12.34"))                                                           \
  X(FBcdN, TBcdNullable, BCD, true, TBcdNullable(BcdOf(u"12.34")))                                     \
  X(FDate, TDate, Date, false, TDate(45000))                                                           \
  X(FDateN, TDateNullable, Date, true, TDateNullable(TDate(45000)))                                    \
  X(FTime, TTime, Time, false, TTime(0.25))                                                            \
  X(FTimeN, TTimeNullable, Time, true, TTimeNullable(TTime(0.25)))                                     \
  X(FDateTime, TDateTime, DateTime, false, TDateTime(45000.25))                                        \
  X(FDateTimeN, TDateTimeNullable, DateTime, true, TDateTimeNullable(TDateTime(45000.25)))             \
  X(FTimeStamp, TSQLTimeStamp, TimeStamp, false, (TSQLTimeStamp{2024, 2, 29, 13, 14, 15, 0}))          \
  X(FTimeStampN, TSQLTimeStampNullable, TimeStamp, true,                                               \
    TSQLTimeStampNullable(TSQLTimeStamp{2024, 2, 29, 13, 14, 15, 0}))                                  \
  X(FAnsiString, AnsiString, AnsiString, false, AnsiString("ansi"))                                    \
  X(FAnsiStringN, AnsiStringNullable, AnsiString, true, AnsiStringNullable(AnsiString("ansi")))        \
  X(FWideString, WideString, WideString, false, WideString(u"wide"))                                   \
  X(FWideStringN, WideStringNullable, WideString, true, WideStringNullable(WideString(u"wide")))       \
  X(FString, String, String, false, String(u"text"))                                                   \
  X(FStringN, StringNullable, String, true, StringNullable(String(u"text")))                           \
  X(FMemo, TMemoData, Memo, true, LobOf<TMemoData>(String(u"memo")))                                   \
  X(FAnsiMemo, TAnsiMemoData, AnsiMemo, true, LobOf<TAnsiMemoData>(AnsiString("ansi memo")))           \
  X(FWideMemo, TWideMemoData, WideMemo, true, LobOf<TWideMemoData>(WideString(u"wide memo")))          \
  X(FBytes, TBytes, Bytes, false, (TBytes{1, 2, 3}))                                                   \
  X(FBytesN, TBytesNullable, Bytes, true, TBytesNullable(TBytes{1, 2, 3}))                             \
  X(FBlob, TBlobData, Blob, true, LobOf<TBlobData>(TBytes{4, 5, 6}))                                   \
  X(FGuid, TGUID, Guid, false, StringToGUID(u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"))               \
  X(FGuidN, TGUIDNullable, Guid, true, TGUIDNullable(StringToGUID(u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"))) \
  X(FXmlDoc, Ref<IXMLDocument>, Xml, false, LoadXMLData(u"<a>doc</a>"))                                \
  X(FXml, TXMLData, Xml, true, LobOf<TXMLData>(String(u"<b>data</b>")))                                \
  X(FObject, TObject*, Object, false, SomeObject())

// The member table is expanded four times: into fields, sample assignments, registrations and test
// cases. A new row therefore reaches all the table-driven tests at once, and a name cannot be
// registered without also being tested. FOther, FColor and Count stay outside the table because
// single tests use them for a refusal or for property access.
class TMembers : public TObject {
  SYS_CLASS(TMembers, TObject)
 public:
#define FERRIN_TEST_FIELD(Name, Type, Code, Nullable, Sample) Type Name{};
  // The empty braces value-initialize each member: numbers are zero, pointers are null and
  // nullable records have no value. Tests use a new object as the source of nulls and of empty
  // values.
  FERRIN_TEST_MEMBERS(FERRIN_TEST_FIELD)
#undef FERRIN_TEST_FIELD
  TMembers* FOther = nullptr;
  TColor FColor = TColor::clRed;
  // Count is reached through accessors so that one test can take its value from a property instead
  // of a field.
  int32_t GetCount() const { return FCount; }
  void SetCount(int32_t v) { FCount = v; }
  int32_t FCount = 0;

  // Fills only the members in the table; FOther, FColor and FCount keep their defaults. In the
  // table, a braced sample containing commas sits inside parentheses, because the preprocessor
  // would otherwise split it into several macro arguments.
  void FillSamples() {
#define FERRIN_TEST_SAMPLE(Name, Type, Code, Nullable, Sample) Name = Sample;
    FERRIN_TEST_MEMBERS(FERRIN_TEST_SAMPLE)
#undef FERRIN_TEST_SAMPLE
  }
};

// Registration runs inside the initializer of a function-local static, so it happens once, on
// first use, however many tests ask. It must be complete before GetType looks the class up. The
// cast to void only silences the unused-variable warning.
const TRttiType* MembersType() {
  static const bool registered = [] {
    auto b = Rtti::Register<TMembers>();
// The registered name is the member's own identifier, the same text MemberCases stores, so a
// lookup by case name finds its field.
#define FERRIN_TEST_REGISTER(Name, Type, Code, Nullable, Sample) b.Field(u"" #Name, &TMembers::Name);
    FERRIN_TEST_MEMBERS(FERRIN_TEST_REGISTER)
#undef FERRIN_TEST_REGISTER
    b.Field(u"FOther", &TMembers::FOther).Field(u"FColor", &TMembers::FColor);
    b.Property(u"Count", &TMembers::GetCount, &TMembers::SetCount);
    return true;
  }();
  (void)registered;
  return TRttiContext::Create().GetType<TMembers>();
}

// The expectation reports an unknown name but does not stop the test, and callers use the pointer
// without checking it. Names passed in must therefore be among those registered in MembersType.
const TRttiField* MemberField(const char16_t* name) {
  const TRttiField* f = MembersType()->GetField(name);
  EXPECT_NE(f, nullptr) << String(name);
  return f;
}

// The part of a table row that is needed at run time. The C++ type is left out, because tests take
// it from the registered field through FieldType().
struct TMemberCase {
  const char16_t* Name;
  DataTypeCode Code;
  // Tells whether the member itself can hold null. It also chooses the box style in BoxFor and the
  // cases the null tests run on.
  bool Nullable;
};
const std::vector<TMemberCase>& MemberCases() {
  // Built from the same table as the fields, so the order and the null flags cannot drift away
  // from the class.
  static const std::vector<TMemberCase> cases = {
#define FERRIN_TEST_CASE(Name, Type, Code, Nullable, Sample) {u"" #Name, DataTypes::Code, Nullable},
      FERRIN_TEST_MEMBERS(FERRIN_TEST_CASE)
#undef FERRIN_TEST_CASE
  };
  return cases;
}

// A box of the member's data type and null style.
TFRValue* BoxFor(const TMemberCase& c) { return TFRValue::CreateValue(c.Code, c.Nullable); }

TEST(ValueUpdaterTransferTest, EveryMemberTypeGoesIntoABoxAndBackUnchanged) {
  // Only source is filled. Since target starts with empty members, a sample found there later must
  // have come through the box.
  TMembers source, target;
  source.FillSamples();
  for (const TMemberCase& c : MemberCases()) {
    const TRttiField* f = MemberField(c.Name);
    TFRValue* box = BoxFor(c);
    box->ReadFromProperty(f->GetValue(&source));
    EXPECT_TRUE(box->HasValue()) << String(c.Name);
    // Starts as an Integer holding -1, so the type check after the write proves that
    // WriteToProperty replaced both type and value for members of other types.
    TValue out = TValue(int32_t(-1));
    box->WriteToProperty(out, f->FieldType()->Handle());
    EXPECT_EQ(out.TypeInfo(), f->FieldType()->Handle()) << String(c.Name);
    // The field receives exactly what the box wrote, with no conversion by the test, so out must
    // already have the field's own type.
    f->SetValue(&target, out);
    // Compares the box with the member directly. The second box below then checks the same result
    // by another route: it reads the target afresh, and the two boxes must agree in both order and
    // text.
    EXPECT_EQ(box->CompareWithProperty(f->GetValue(&target)), 0) << String(c.Name);
    // The value read back from the target is the source's.
    TFRValue* again = BoxFor(c);
    again->ReadFromProperty(f->GetValue(&target));
    EXPECT_EQ(again->Compare(box), 0) << String(c.Name);
    EXPECT_EQ(again->ToString(), box->ToString()) << String(c.Name);
    again->Free();
    box->Free();
  }
}

TEST(ValueUpdaterTransferTest, NullNullableAndLargeObjectMembersGoAcrossAsNull) {
  TMembers source, target;
  // The target begins with samples in every table member, so a null that was silently skipped
  // would leave the sample behind and fail the comparison.
  target.FillSamples();
  for (const TMemberCase& c : MemberCases()) {
    // Plain members cannot hold null. How they are loaded from a null block is tested separately
    // below.
    if (!c.Nullable) continue;
    const TRttiField* f = MemberField(c.Name);
    TFRValue* box = BoxFor(c);
    box->ReadFromProperty(f->GetValue(&source));
    EXPECT_TRUE(box->IsNull()) << String(c.Name);
    TValue out;
    box->WriteToProperty(out, f->FieldType()->Handle());
    f->SetValue(&target, out);
    EXPECT_EQ(box->CompareWithProperty(f->GetValue(&target)), 0) << String(c.Name);
    box->Free();
  }
  // Looks at three members directly, so the result does not rest only on the box's own idea of
  // equality.
  EXPECT_FALSE(target.FIntegerN.HasValue());
  EXPECT_FALSE(target.FMemo.HasValue());
  EXPECT_FALSE(target.FXml.HasValue());
}

TEST(ValueUpdaterTransferTest, MemberValuesAreConvertedIntoTheBlocksKind) {
  TMembers o;
  o.FillSamples();
  // One text box reads two unrelated member types in a row. Each read replaces the previous text,
  // and the box's kind, not the member's, decides the form the value is kept in.
  TFRValue* text = TFRValue::CreateValue(DataTypes::String, false);
  text->ReadFromProperty(MemberField(u"FInteger")->GetValue(&o));
  EXPECT_EQ(text->AsString(), u"-2000000000");
  text->ReadFromProperty(MemberField(u"FMemo")->GetValue(&o));
  EXPECT_EQ(text->AsString(), u"memo");

  TFRValue* integer = TFRValue::CreateValue(DataTypes::Integer, false);
  o.FString = u"12";
  // The reverse direction: the String member is parsed, so "12" becomes the number 12.
  integer->ReadFromProperty(MemberField(u"FString")->GetValue(&o));
  EXPECT_EQ(integer->AsInteger(), 12);
  TValue out;
  // On writing, the requested type information decides the form. The same Integer 12 comes out
  // first as a String and then, in the same TValue, as a memo record holding "12".
  integer->WriteToProperty(out, TypeInfo<String>());
  EXPECT_EQ(out.AsType<String>(), u"12");
  integer->WriteToProperty(out, TypeInfo<TMemoData>());
  EXPECT_EQ(out.AsType<TMemoData>().AsString(), u"12");
  text->Free();
  integer->Free();
}

TEST(ValueUpdaterTransferTest, ANullMemberIntoAPlainBlockIsRefused) {
  TMembers o;
  TValueUpdaterClass nullable = TValueUpdater::GetUpdater(DataTypes::Integer, true);
  TValueUpdaterClass plain = TValueUpdater::GetUpdater(DataTypes::Integer, false);
  TBlock block;
  // Gives the block a value first, so the null read from the unset FIntegerN has something to
  // clear.
  nullable->SetInteger(block(), 3);
  nullable->ReadFromProperty(block(), MemberField(u"FIntegerN")->GetValue(&o));
  EXPECT_FALSE(nullable->GetHasValue(block()));
  plain->SetInteger(block(), 3);
  EXPECT_EQ(MessageOf<EValueException>(
                [&] { plain->ReadFromProperty(block(), MemberField(u"FIntegerN")->GetValue(&o)); }),
            Headed(u"TIntegerUpdater", u"Value cannot be set to Null"));
  // The 3 survives because the null is refused before the block is touched.
  EXPECT_EQ(plain->GetInteger(block()), 3);
}

TEST(ValueUpdaterTransferTest, MemberTypesOutsideTheTableAreRefusedByExactIdentity) {
  TMembers o;
  // Points the object at itself so that FOther holds a real, non-null object. The refusal must
  // then come from its declared class and not from a null pointer.
  o.FOther = &o;
  TValueUpdaterClass integer = TValueUpdater::GetUpdater(DataTypes::Integer, true);
  TValueUpdaterClass object = TValueUpdater::GetUpdater(DataTypes::Object, true);
  TBlock block;
  // A member of a class type other than TObject itself, an enumeration, a
  // member of a type with the same representation as a known one, nothing.
  for (const TValue& v : {MemberField(u"FOther")->GetValue(&o), MemberField(u"FColor")->GetValue(&o),
                          TValue(Real(1.5)), TValue()}) {
    // Both updaters are tried on each value. The Object updater matters for FOther in particular:
    // it handles a TObject* member but must not accept a pointer to a derived class.
    EXPECT_EQ(MessageOf<EValueException>([&] { integer->ReadFromProperty(block(), v); }),
              Headed(u"TIntegerNullableUpdater", u"Cannot read value"));
    EXPECT_EQ(MessageOf<EValueException>([&] { object->ReadFromProperty(block(), v); }),
              Headed(u"TObjectUpdater", u"Cannot read value"));
  }
  // Stores a real value so that the write refusals below are about the target type; a null block
  // can fail for a different reason, with a different message.
  integer->SetInteger(block(), 4);
  TValue out = TValue(int32_t(8));
  for (PTypeInfo t : {TypeInfo<TColor>(), TypeInfo<TMembers>(), TypeInfo<Real>(), TypeInfo<Ref<IInterface>>()}) {
    EXPECT_EQ(MessageOf<EValueException>([&] { integer->WriteToProperty(block(), out, t); }),
              Headed(u"TIntegerNullableUpdater", u"Cannot write value"));
    // The 8 placed in out beforehand must survive each refusal, so a failed write leaves the
    // caller's value as it was.
    EXPECT_EQ(out.AsType<int32_t>(), 8);
  }
}

TEST(ValueUpdaterTransferTest, ANullBlockWritesANullRecordButNoPlainValue) {
  TValueUpdaterClass integer = TValueUpdater::GetUpdater(DataTypes::Integer, true);
  TBlock block;
  TValue out = TValue(int32_t(8));
  // The block is null because it is zero-filled. A nullable record type can express that, so out
  // changes from an Integer 8 to a record without a value.
  integer->WriteToProperty(block(), out, TypeInfo<IntegerNullable>());
  // Stops the test on a wrong type, because the next step reads out as that record.
  ASSERT_TRUE(out.IsType<IntegerNullable>());
  EXPECT_FALSE(out.AsType<IntegerNullable>().HasValue());
  out = TValue(int32_t(8));
  // A plain int32_t has no way to express null, so the write is refused, and out is expected to
  // keep its 8. LoadToProperty, tested next, substitutes an empty value instead.
  EXPECT_EQ(MessageOf<EValueException>([&] { integer->WriteToProperty(block(), out, TypeInfo<int32_t>()); }),
            Headed(u"TIntegerNullableUpdater", u"Cannot convert Null to Integer value"));
  EXPECT_EQ(out.AsType<int32_t>(), 8);
}

// An object reading a NULL column: a plain member gets its type's empty
// value (what a new object's member holds), a record member no value.
TEST(ValueUpdaterTransferTest, ANullBlockLoadsAPlainMemberAsItsEmptyValue) {
  // Supplies the expected values: what each member holds in an object that has just been created.
  const TMembers fresh;
  for (const TMemberCase& c : MemberCases()) {
    // References hold null themselves.
    if (c.Code == DataTypes::Xml || c.Code == DataTypes::Object) continue;
    const TRttiField* f = MemberField(c.Name);
    // Created as nullable whatever the member is, since a plain box could not stand for a NULL
    // column.
    TFRValue* null = TFRValue::CreateValue(c.Code, true);
    TValue out = TValue(int32_t(-1));
    // Called on the updater with the box's raw storage. Unlike WriteToProperty it does not refuse
    // a plain type for a null source: FInteger receives 0, while FIntegerN receives a record
    // without a value.
    null->Updater()->LoadToProperty(null->Storage(), out, f->FieldType()->Handle());
    ASSERT_EQ(out.TypeInfo(), f->FieldType()->Handle()) << String(c.Name);
    TFRValue* loaded = BoxFor(c);
    loaded->ReadFromProperty(out);
    TFRValue* empty = BoxFor(c);
    // The const_cast is needed because GetValue takes a non-const instance pointer. The object is
    // only read here.
    empty->ReadFromProperty(f->GetValue(const_cast<TMembers*>(&fresh)));
    // Separates the two outcomes: a nullable member must come back null, while a plain one must
    // hold a real value, for instance 0, that is merely empty.
    EXPECT_EQ(loaded->IsNull(), c.Nullable) << String(c.Name);
    EXPECT_EQ(loaded->Compare(empty), 0) << String(c.Name);
    empty->Free();
    loaded->Free();
    null->Free();
  }
}

TEST(ValueUpdaterTransferTest, LargeObjectRecordsAreWrittenWithTheTextOrWithoutValue) {
  TValueUpdaterClass memo = TValueUpdater::GetUpdater(DataTypes::Memo, true);
  TBlock block;
  TValue out;
  // Even a null block yields a TMemoData; the missing value shows in HasValue and not in the type
  // of out.
  memo->WriteToProperty(block(), out, TypeInfo<TMemoData>());
  EXPECT_FALSE(out.AsType<TMemoData>().HasValue());
  memo->SetString(block(), u"some text");
  memo->WriteToProperty(block(), out, TypeInfo<TMemoData>());
  // Takes the record out once so that its flag and its text are checked on the same result.
  TMemoData written = out.AsType<TMemoData>();
  EXPECT_TRUE(written.HasValue());
  EXPECT_EQ(written.AsString(), u"some text");
  // Releases the text held in the raw block, which has no destructor to do it.
  memo->Clear(block());
}

TEST(ValueUpdaterTransferTest, CompareWithPropertyIsZeroOnlyForTheSameValue) {
  TMembers o;
  // FIntegerN is left unset on purpose and serves as the null operand both at the start and at the
  // end of the test.
  o.FInteger = 5;
  o.SetCount(5);
  TValueUpdaterClass integer = TValueUpdater::GetUpdater(DataTypes::Integer, true);
  TBlock block;
  EXPECT_EQ(integer->CompareWithProperty(block(), MemberField(u"FIntegerN")->GetValue(&o)), 0);
  // A null block and the value 5 must differ. So must null and 0, which is why a comparison of raw
  // payloads would not be enough in general.
  EXPECT_NE(integer->CompareWithProperty(block(), MemberField(u"FInteger")->GetValue(&o)), 0);
  integer->SetInteger(block(), 5);
  EXPECT_EQ(integer->CompareWithProperty(block(), MemberField(u"FInteger")->GetValue(&o)), 0);
  // A property value arrives through the getter but as the same int32_t a field gives, so it must
  // compare just as the field does.
  const TRttiProperty* count = MembersType()->GetProperty(u"Count");
  EXPECT_EQ(integer->CompareWithProperty(block(), count->GetValue(&o)), 0);
  o.FInteger = 6;
  EXPECT_NE(integer->CompareWithProperty(block(), MemberField(u"FInteger")->GetValue(&o)), 0);
  // The opposite mix to the start of the test: now the block has a value and the member has none.
  EXPECT_NE(integer->CompareWithProperty(block(), MemberField(u"FIntegerN")->GetValue(&o)), 0);
}

TEST(ValueUpdaterTransferTest, CompareWithPropertyFollowsAnEmptyAsNullBlocksNullStyle) {
  TMembers o;
  // With these arguments the updater treats empty text as null. A plain String member has no null
  // of its own, so its empty text has to be judged by the block's rule.
  TValueUpdaterClass text = TValueUpdater::GetUpdater(DataTypes::String, true, false);
  TBlock block;
  // An empty block is null and so is an empty member.
  EXPECT_EQ(text->CompareWithProperty(block(), MemberField(u"FString")->GetValue(&o)), 0);
  // FStringN is null because it has no value, where FString was null because it is empty. The same
  // untouched block must equal both.
  EXPECT_EQ(text->CompareWithProperty(block(), MemberField(u"FStringN")->GetValue(&o)), 0);
  o.FString = u"x";
  EXPECT_NE(text->CompareWithProperty(block(), MemberField(u"FString")->GetValue(&o)), 0);
  text->SetString(block(), u"x");
  EXPECT_EQ(text->CompareWithProperty(block(), MemberField(u"FString")->GetValue(&o)), 0);
  // Releases the "x" that the raw block still holds.
  text->Clear(block());
}

}  // namespace
