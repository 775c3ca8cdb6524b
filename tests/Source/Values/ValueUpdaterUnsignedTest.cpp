// The unsigned integer updaters (Byte, Word, LongWord, UInt64): integer
// kinds by two's complement, floats, Currency and TBcd through converters
// with their statuses, text with its parse steps, and the per-kind Variant,
// hash, length and comparison, in plain and nullable blocks.
#include <gtest/gtest.h>

#include <limits>

#include "Ferrin.Common.DataTypeMap.h"
#include "Ferrin.ValueUpdater.Boolean.h"
#include "Ferrin.ValueUpdater.Unsigned.h"
#include "Sys.FmtBcd.h"
#include "Sys.Format.h"
#include "ValueUpdaterTestSupport.h"

using namespace Sys;
using namespace Ferrin;
using namespace UpdaterTest;

namespace {

// Short accessors for the updaters under test; a trailing N marks the nullable one. Each hands out
// the same pointer that GetUpdater returns, so the tests can compare updaters by address.
TValueUpdaterClass Byte() { return UpdaterClass<TByteUpdater>(); }
TValueUpdaterClass ByteN() { return UpdaterClass<TByteNullableUpdater>(); }
TValueUpdaterClass Word() { return UpdaterClass<TWordUpdater>(); }
TValueUpdaterClass LongWord() { return UpdaterClass<TLongWordUpdater>(); }
TValueUpdaterClass LongWordN() { return UpdaterClass<TLongWordNullableUpdater>(); }
TValueUpdaterClass UInt64() { return UpdaterClass<TUInt64Updater>(); }
TValueUpdaterClass UInt64N() { return UpdaterClass<TUInt64NullableUpdater>(); }

// 18446744073709551615, all 64 bits set. It is the upper bound for the range checks and what -1
// becomes when stored in a UInt64.
constexpr uint64_t MaxUInt64 = std::numeric_limits<uint64_t>::max();

TEST(ValueUpdaterUnsignedTest, GetUpdaterHandsOutTheFourKinds) {
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Byte, false), Byte());
  // Passing or omitting the third argument makes no difference in the pairs checked here. The
  // second one alone separates the plain updater from the nullable one.
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Byte, true, false), ByteN());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Word, false), Word());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Word, true), UpdaterClass<TWordNullableUpdater>());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::LongWord, true), LongWordN());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::UInt64, false, true), UInt64());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::UInt64, true), UInt64N());
  EXPECT_EQ(UInt64N()->ClassName(), u"TUInt64NullableUpdater");
  EXPECT_EQ(Word()->ClassType()->ClassParent()->ClassName(), u"TCustomWordUpdater");
  // The nullable updater reports the same data type code as the plain one, so nullability cannot
  // be told from DataType().
  EXPECT_EQ(LongWordN()->DataType(), DataTypes::LongWord);
}

TEST(ValueUpdaterUnsignedTest, ByteReadsAsOtherIntegerKindsByTwosComplement) {
  TBlock b;
  // 200 has its top bit set, which makes it the interesting Byte: read as a signed 8-bit value it
  // is 200 - 256 = -56, while each wider kind can hold 200 unchanged.
  Byte()->SetByte(b(), 200);
  EXPECT_EQ(Byte()->GetShortInt(b()), -56);
  EXPECT_EQ(Byte()->GetSmallInt(b()), 200);
  EXPECT_EQ(Byte()->GetWord(b()), 200);
  EXPECT_EQ(Byte()->GetInt64(b()), 200);
  EXPECT_EQ(Byte()->GetUInt64(b()), 200u);
  // Raw Currency counts ten-thousandths, so 200 is stored as 200 * 10000.
  EXPECT_EQ(Byte()->GetCurrency(b()).Raw(), 2000000);
  EXPECT_EQ(Byte()->GetDouble(b()), 200.0);
  EXPECT_EQ(Byte()->ToString(b()), u"200");
  EXPECT_EQ(Byte()->GetString(b()), u"200");
  EXPECT_EQ(Byte()->GetLength(b()), 3);
  EXPECT_EQ(Byte()->GetScale(b()), -2147483647);
  EXPECT_EQ(Byte()->GetHashCode(b()), 200);
  const TBcd bcd = Byte()->GetBCD(b());
  EXPECT_EQ(BcdToStr(bcd), u"200");
  EXPECT_EQ(BcdScale(bcd), 0);

  TBlock w, l, q;
  Word()->SetWord(w(), 300);
  // Narrowing keeps the low bits without an error: 300 - 256 = 44.
  EXPECT_EQ(Word()->GetByte(w()), 44);
  LongWord()->SetLongWord(l(), 4294967295u);
  EXPECT_EQ(LongWord()->GetInteger(l()), -1);
  // Only bit 32 is set. The low 32 bits are therefore all zero and the LongWord reading is 0,
  // while Int64 still sees the whole number.
  UInt64()->SetUInt64(q(), 1ull << 32);
  EXPECT_EQ(UInt64()->GetLongWord(q()), 0u);
  EXPECT_EQ(UInt64()->GetInt64(q()), 4294967296);
}

TEST(ValueUpdaterUnsignedTest, IntegerOffersStoreTheirLowBits) {
  TBlock b, w, q;
  Byte()->SetShortInt(b(), -1);
  EXPECT_EQ(Byte()->GetByte(b()), 255);
  Byte()->SetInteger(b(), 300);
  EXPECT_EQ(Byte()->GetByte(b()), 44);
  // 70000 - 65536 = 4464. Integer sources wrap silently; the next test shows that floats, Currency
  // and TBcd raise an error instead.
  Word()->SetInteger(w(), 70000);
  EXPECT_EQ(Word()->GetWord(w()), 4464);
  // The negative number is sign-extended to 64 bits before it is stored, so -1 sets every bit and
  // -2 gives one less than the maximum. Widening without the sign would leave the upper half zero.
  UInt64N()->SetInteger(q(), -1);
  EXPECT_EQ(UInt64N()->GetUInt64(q()), MaxUInt64);
  UInt64N()->SetSmallInt(q(), -2);
  EXPECT_EQ(UInt64N()->GetUInt64(q()), MaxUInt64 - 1);
}

TEST(ValueUpdaterUnsignedTest, FloatCurrencyAndBcdOffersGoThroughTheConverters) {
  TBlock b;
  // 255 is the largest value a Byte takes, and 256 just below is the first one refused.
  Byte()->SetDouble(b(), 255.0);
  EXPECT_EQ(Byte()->GetByte(b()), 255);
  EXPECT_EQ(MappingError([&] { Byte()->SetDouble(b(), 256.0); }), u"Value is out of range: 256");
  EXPECT_EQ(MappingError([&] { Byte()->SetSingle(b(), -1.0f); }), u"Value is out of range: -1");
  // 2.5 lies within the range, so the lost fraction is what gets reported. The Currency case does
  // the same with raw 15000, which is 1.5.
  EXPECT_EQ(MappingError([&] { Byte()->SetExtended(b(), 2.5L); }), u"Fractional part was truncated: 2.5");
  EXPECT_EQ(MappingError([&] { Byte()->SetCurrency(b(), Currency::FromRaw(15000)); }),
            u"Fractional part was truncated: 1.5");
  EXPECT_EQ(MappingError([&] { Byte()->SetBCD(b(), StrToBcd(u"300")); }), u"Value is out of range: 300");
  EXPECT_EQ(Byte()->GetByte(b()), 255);  // every failure left the value

  Word()->SetCurrency(b(), Currency(65535));
  EXPECT_EQ(Word()->GetWord(b()), 65535);
  LongWord()->SetBCD(b(), StrToBcd(u"4294967295"));
  EXPECT_EQ(LongWord()->GetLongWord(b()), 4294967295u);
  // The L suffix matters: 2^64 - 1 needs 64 significant bits, and a double literal would round it
  // up to 2^64, which is out of range.
  UInt64()->SetExtended(b(), 18446744073709551615.0L);
  EXPECT_EQ(UInt64()->GetUInt64(b()), MaxUInt64);
  // Truncating -0.5 would give an acceptable 0, yet the status is out of range: for an unsigned
  // kind the negative sign counts before the fraction.
  EXPECT_EQ(MappingError([&] { UInt64()->SetDouble(b(), -0.5); }), u"Value is out of range: -0.5");
  EXPECT_EQ(UInt64()->GetUInt64(b()), MaxUInt64);

  // A failed offer to a null value leaves it null.
  TBlock n;
  EXPECT_THROW(ByteN()->SetDouble(n(), 1e10), EDataMappingError);
  EXPECT_FALSE(ByteN()->GetHasValue(n()));
}

TEST(ValueUpdaterUnsignedTest, TextIsParsedAsAnIntegerThenAsAWholeNumber) {
  // Value is 64 bits wide for all rows, so one GetUInt64 call can check the result whatever the
  // kind of U.
  struct Case {
    TValueUpdaterClass U;
    const char16_t* Text;
    uint64_t Value;
  };
  // The rows cover surrounding blanks, a zero fraction, an exponent and the $ prefix for
  // hexadecimal. 9223372036854775808 is 2^63 and 1e19 is larger still; both exceed the signed
  // 64-bit range, so parsing by way of Int64 alone would reject them.
  for (const Case& c : {Case{Byte(), u"  42 ", 42}, Case{Byte(), u"7.0", 7}, Case{Byte(), u"2.55e2", 255},
                        Case{Word(), u"$FF", 255}, Case{LongWord(), u"4294967295", 4294967295u},
                        Case{UInt64(), u"18446744073709551615", MaxUInt64},
                        Case{UInt64(), u"9223372036854775808", 9223372036854775808ull},
                        Case{UInt64(), u"1e19", 10000000000000000000ull}, Case{UInt64N(), u"0", 0}}) {
    TBlock b;
    c.U->SetString(b(), c.Text);
    EXPECT_EQ(c.U->GetUInt64(b()), c.Value) << String(c.Text);
  }
}

TEST(ValueUpdaterUnsignedTest, TextOutOfRangeFractionalOrNoNumberRaisesItsStatus) {
  struct Case {
    TValueUpdaterClass U;
    const char16_t* Text;
    const char16_t* Message;
  };
  // The message repeats the text exactly as given, including the blanks around " 1e30 ". When both
  // faults apply, as in "-1.5" for UInt64, the range is reported and not the fraction. Empty text
  // counts as an invalid integer, not as zero or null.
  for (const Case& c :
       {Case{Byte(), u"300", u"Value is out of range: 300"}, Case{Byte(), u"-1", u"Value is out of range: -1"},
        Case{Byte(), u"7.5", u"Fractional part was truncated: 7.5"},
        Case{Byte(), u"abc", u"abc is an invalid integer value"},
        Case{Byte(), u"", u" is an invalid integer value"},
        Case{Word(), u"65536", u"Value is out of range: 65536"},
        Case{LongWord(), u"1e30", u"Value is out of range: 1e30"},
        Case{LongWord(), u" 1e30 ", u"Value is out of range:  1e30 "},
        Case{UInt64(), u"-1", u"Value is out of range: -1"},
        Case{UInt64(), u"-1.5", u"Value is out of range: -1.5"},
        Case{UInt64(), u"18446744073709551616", u"Value is out of range: 18446744073709551616"},
        Case{UInt64N(), u"0.5", u"Fractional part was truncated: 0.5"}}) {
    TBlock b;
    // Every kind can hold 9, so the same start value shows for each of them that a failed parse
    // leaves the block unchanged.
    c.U->SetByte(b(), 9);
    EXPECT_EQ(MappingError([&] { c.U->SetString(b(), c.Text); }), c.Message) << String(c.Text);
    EXPECT_EQ(c.U->GetByte(b()), 9);
  }
}

TEST(ValueUpdaterUnsignedTest, EachKindHasItsVariantHashAndLength) {
  struct Case {
    TValueUpdaterClass U;
    uint64_t Value;
    TVarType VarType;
    int32_t Hash;
    int32_t Length;
    const char16_t* Text;
  };
  // The hash is a signed 32-bit number. LongWord's maximum keeps its bits and so reads as -1. The
  // UInt64 rows agree with combining the upper and lower halves by exclusive or: 2^32 gives 1 xor
  // 0 = 1, and the maximum gives two equal halves, so 0.
  for (const Case& c : {Case{Byte(), 0, varByte, 0, 1, u"0"}, Case{Byte(), 255, varByte, 255, 3, u"255"},
                        Case{Word(), 65535, varWord, 65535, 5, u"65535"},
                        Case{LongWord(), 4294967295u, varLongWord, -1, 10, u"4294967295"},
                        Case{UInt64(), 0, varUInt64, 0, 1, u"0"},
                        Case{UInt64(), 4294967296ull, varUInt64, 1, 10, u"4294967296"},
                        Case{UInt64N(), MaxUInt64, varUInt64, 0, 20, u"18446744073709551615"}}) {
    TBlock b;
    c.U->SetUInt64(b(), c.Value);
    // Goes through the probe to the protected conversion itself, without the null handling of the
    // public GetVariant.
    const Variant v = TProbe::VariantOf(c.U, b());
    EXPECT_EQ(v.VType(), c.VarType) << c.Value;
    EXPECT_EQ(v.AsUInt64(), c.Value);
    EXPECT_EQ(c.U->GetHashCode(b()), c.Hash) << c.Value;
    EXPECT_EQ(c.U->GetLength(b()), c.Length) << c.Value;
    EXPECT_EQ(c.U->ToString(b()), c.Text);
  }
}

TEST(ValueUpdaterUnsignedTest, CurrencyOfAUInt64FitsUpToTheLargestWholeAmount) {
  TBlock b;
  // Currency holds a signed 64-bit count of ten-thousandths, at most 9223372036854775807. This
  // amount times 10000 is 9223372036854770000 and fits; one more gives 9223372036854780000, which
  // does not.
  UInt64()->SetUInt64(b(), 922337203685477ull);
  EXPECT_EQ(UInt64()->GetCurrency(b()).Raw(), 9223372036854770000);
  UInt64()->SetUInt64(b(), 922337203685478ull);
  EXPECT_THROW(UInt64()->GetCurrency(b()), EInvalidOp);
  // 2^53 + 1 is the first whole number a double cannot hold, so GetDouble rounds it to 2^53.
  // Extended and TBcd have enough digits to keep it exact.
  UInt64()->SetUInt64(b(), (1ull << 53) + 1);
  EXPECT_EQ(UInt64()->GetDouble(b()), 9007199254740992.0);
  EXPECT_EQ(UInt64()->GetExtended(b()), 9007199254740993.0L);
  EXPECT_EQ(BcdToStr(UInt64()->GetBCD(b())), u"9007199254740993");
}

TEST(ValueUpdaterUnsignedTest, CompareGivesTheDifferenceForNarrowKindsAndTheSignForWideOnes) {
  TBlock a, b;
  Byte()->SetByte(a(), 3);
  ByteN()->SetByte(b(), 250);
  // 3 - 250 = -247. The difference of two Bytes or two Words fits easily in the 32-bit result, so
  // it can be returned as it is.
  EXPECT_EQ(TProbe::Compare(Byte(), a(), b(), ByteN()), -247);
  EXPECT_EQ(TProbe::Compare(ByteN(), b(), a(), Byte()), 247);
  Word()->SetWord(a(), 0);
  Word()->SetWord(b(), 65535);
  EXPECT_EQ(TProbe::Compare(Word(), a(), b(), Word()), -65535);
  LongWord()->SetLongWord(a(), 4294967295u);
  LongWord()->SetLongWord(b(), 0);
  // The difference here is 4294967295, which would become -1 in a signed 32-bit result and reverse
  // the order. Wide kinds therefore return only -1, 0 or 1.
  EXPECT_EQ(TProbe::Compare(LongWord(), a(), b(), LongWord()), 1);
  // 2^63 has only the top bit set and would be negative as a signed number, so a result of 1 shows
  // that the comparison is unsigned.
  UInt64()->SetUInt64(a(), 1ull << 63);
  UInt64()->SetUInt64(b(), 1);
  EXPECT_EQ(TProbe::Compare(UInt64(), a(), b(), UInt64()), 1);
  EXPECT_EQ(TProbe::Compare(UInt64(), b(), a(), UInt64()), -1);
  EXPECT_EQ(TProbe::Compare(UInt64(), a(), a(), UInt64()), 0);
}

TEST(ValueUpdaterUnsignedTest, CompareReadsTheOtherValueThroughItsOwnUpdater) {
  TBlock byte, word, boolean;
  Byte()->SetByte(byte(), 44);
  Word()->SetWord(word(), 300);  // read as Byte: 44
  EXPECT_EQ(TProbe::Compare(Byte(), byte(), word(), Word()), 0);
  UpdaterClass<TBooleanUpdater>()->SetBoolean(boolean(), true);
  // The Boolean updater supplies its true as the Byte 1, and 44 - 1 = 43.
  EXPECT_EQ(TProbe::Compare(Byte(), byte(), boolean(), UpdaterClass<TBooleanUpdater>()), 43);
  // A Boolean compared with a Byte asks the Byte updater for a Boolean.
  EXPECT_EQ(MessageOf<EValueException>(
                [&] { TProbe::Compare(UpdaterClass<TBooleanUpdater>(), boolean(), byte(), Byte()); }),
            Headed(u"TByteUpdater", u"Value cannot be converted to Boolean\r\nSource data type: Byte\r\nValue: 44"));
}

TEST(ValueUpdaterUnsignedTest, BooleansDatesAndReferencesAreRefused) {
  TBlock b;
  Byte()->SetByte(b(), 7);
  // There is no implicit "non-zero is true" rule: even a plain 7 is refused as a Boolean.
  EXPECT_EQ(MessageOf<EValueException>([&] { Byte()->GetBoolean(b()); }),
            Headed(u"TByteUpdater", u"Value cannot be converted to Boolean\r\nSource data type: Byte\r\nValue: 7"));
  // On a refused setter the message names the offered type as the source and the updater's own
  // type as the target, the reverse of a refused getter.
  EXPECT_EQ(MessageOf<EValueException>([&] { UInt64N()->SetBoolean(b(), true); }),
            Headed(u"TUInt64NullableUpdater",
                   u"Value cannot be converted to UInt64\r\nSource data type: Boolean\r\nValue: True"));
  EXPECT_THROW(Word()->GetDate(b()), EValueException);
  EXPECT_THROW(Word()->SetTimeStamp(b(), TSQLTimeStamp{}), EValueException);
  EXPECT_THROW(LongWord()->GetBytes(b()), EValueException);
  EXPECT_THROW(LongWord()->SetGUID(b(), TGUID{}), EValueException);
  // Several updaters of other kinds were called on this block, but each refused before writing, so
  // the Byte is still there.
  EXPECT_EQ(Byte()->GetByte(b()), 7);
}

TEST(ValueUpdaterUnsignedTest, NullableByteFollowsTheNullRules) {
  TBlock n, plain;
  ByteN()->SetByte(n(), 5);
  ByteN()->Clear(n());
  EXPECT_FALSE(ByteN()->GetHasValue(n()));
  // ToString is for display and shows null as text, whereas GetString further down converts the
  // value and so raises an error for null.
  EXPECT_EQ(ByteN()->ToString(n()), u"NULL");
  EXPECT_FALSE(ByteN()->GetByteNullable(n()).HasValue());
  EXPECT_EQ(MessageOf<EValueException>([&] { ByteN()->GetByte(n()); }),
            Headed(u"TByteNullableUpdater", u"Cannot convert Null to Byte value"));
  EXPECT_EQ(MessageOf<EValueException>([&] { ByteN()->GetString(n()); }),
            Headed(u"TByteNullableUpdater", u"Cannot convert Null to Byte value"));

  // Read from a null value: the nullable block becomes null, the plain one
  // refuses and keeps its value.
  ByteN()->SetByte(plain(), 1);
  // The destination comes first, then the source with the updater that describes it. Both blocks
  // are nullable here, so the null simply replaces the 1.
  ByteN()->Read(plain(), n(), ByteN());
  EXPECT_FALSE(ByteN()->GetHasValue(plain()));
  Byte()->SetByte(plain(), 1);
  // The error is headed by the source's class, not by the plain Byte updater that does the
  // reading, because it is the source updater that is asked for a Byte and has none to give.
  EXPECT_EQ(MessageOf<EValueException>([&] { Byte()->Read(plain(), n(), ByteN()); }),
            Headed(u"TByteNullableUpdater", u"Cannot convert Null to Byte value"));
  EXPECT_EQ(Byte()->GetByte(plain()), 1);

  // Across kinds the reading side converts: a Word 300 read into a Byte.
  TBlock w;
  Word()->SetWord(w(), 300);
  ByteN()->Read(n(), w(), Word());
  EXPECT_EQ(ByteN()->GetByte(n()), 44);
  Word()->SetWord(w(), 1);
  // Write takes its own block first and the destination second, so the 44 just read goes back into
  // the Word block and replaces the 1.
  ByteN()->Write(n(), w(), Word());
  EXPECT_EQ(Word()->GetWord(w()), 44);
  // A null offered through the nullable setter is refused by the destination itself, so this time
  // the message carries the plain updater's name.
  EXPECT_EQ(MessageOf<EValueException>([&] { Byte()->SetByteNullable(plain(), ByteNullable()); }),
            Headed(u"TByteUpdater", u"Value cannot be set to Null"));
}

}  // namespace
