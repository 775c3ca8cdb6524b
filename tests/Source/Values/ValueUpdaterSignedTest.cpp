// The signed integer updaters (ShortInt, SmallInt, Integer, Int64): integer
// kinds by two's complement, Currency by whole amounts, text with its parse
// steps, and the per-kind Variant, hash, length and comparison, in plain and
// nullable blocks.
#include <gtest/gtest.h>

#include <limits>

#include "Ferrin.Common.DataTypeMap.h"
#include "Ferrin.ValueUpdater.Signed.h"
#include "Sys.FmtBcd.h"
#include "Sys.Format.h"
#include "ValueUpdaterTestSupport.h"

using namespace Sys;
using namespace Ferrin;
using namespace UpdaterTest;

namespace {

// Checks how four signed widths convert, store, hash and compare values kept in raw TBlock memory.
// Offers of integer kinds wrap to the low bits, whereas floats, Currency, BCD and text go through
// checked conversions that raise a mapping error. Many tests write one value through a setter and
// read it back through a wider getter, usually GetInt64, to see exactly what was stored. Where a
// setter must fail, the block is given a known value beforehand and read again afterwards, which
// shows that a failed conversion leaves it unchanged. Tables of cases hold the updater beside the
// input, so one loop covers several kinds.
TValueUpdaterClass ShortInt() { return UpdaterClass<TShortIntUpdater>(); }
TValueUpdaterClass ShortIntN() { return UpdaterClass<TShortIntNullableUpdater>(); }
TValueUpdaterClass SmallInt() { return UpdaterClass<TSmallIntUpdater>(); }
TValueUpdaterClass SmallIntN() { return UpdaterClass<TSmallIntNullableUpdater>(); }
TValueUpdaterClass Integer() { return UpdaterClass<TIntegerUpdater>(); }
TValueUpdaterClass IntegerN() { return UpdaterClass<TIntegerNullableUpdater>(); }
TValueUpdaterClass Int64() { return UpdaterClass<TInt64Updater>(); }
TValueUpdaterClass Int64N() { return UpdaterClass<TInt64NullableUpdater>(); }

constexpr int64_t MinInt64 = std::numeric_limits<int64_t>::min();
constexpr int64_t MaxInt64 = std::numeric_limits<int64_t>::max();

TEST(ValueUpdaterSignedTest, GetUpdaterHandsOutTheFourKinds) {
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::ShortInt, false), ShortInt());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::ShortInt, true), ShortIntN());
  // Passing false as the third argument makes no difference for this kind: it still yields the
  // ordinary nullable class, where Bytes would yield its empty-as-null one.
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::SmallInt, true, false), SmallIntN());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Integer, false), Integer());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Int64, true), Int64N());
  EXPECT_EQ(IntegerN()->ClassName(), u"TIntegerNullableUpdater");
  EXPECT_EQ(Int64()->ClassType()->ClassParent()->ClassName(), u"TCustomInt64Updater");
  EXPECT_EQ(SmallInt()->DataType(), DataTypes::SmallInt);
}

TEST(ValueUpdaterSignedTest, MinusOneReadsAsEveryKind) {
  TBlock b;
  ShortInt()->SetShortInt(b(), -1);
  // A ShortInt of -1 is sign-extended to the width asked for, so all bits are set and each
  // unsigned kind reads its own maximum.
  EXPECT_EQ(ShortInt()->GetByte(b()), 255);
  EXPECT_EQ(ShortInt()->GetWord(b()), 65535);
  EXPECT_EQ(ShortInt()->GetLongWord(b()), 4294967295u);
  EXPECT_EQ(ShortInt()->GetUInt64(b()), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(ShortInt()->GetInt64(b()), -1);
  // Currency counts in ten-thousandths, so -1 has the raw value -10000.
  EXPECT_EQ(ShortInt()->GetCurrency(b()).Raw(), -10000);
  EXPECT_EQ(ShortInt()->GetDouble(b()), -1.0);
  EXPECT_EQ(BcdToStr(ShortInt()->GetBCD(b())), u"-1");
  EXPECT_EQ(ShortInt()->ToString(b()), u"-1");
  EXPECT_EQ(ShortInt()->GetString(b()), u"-1");
  EXPECT_EQ(ShortInt()->GetHashCode(b()), -1);
  // Length counts digits without the sign, so -1 has length 1.
  EXPECT_EQ(ShortInt()->GetLength(b()), 1);
  EXPECT_EQ(ShortInt()->GetScale(b()), -2147483647);

  TBlock i;
  Integer()->SetInteger(i(), 300);
  // 300 is 256 + 44, and the low byte alone is read.
  EXPECT_EQ(Integer()->GetShortInt(i()), 44);
  // A Single has 24 significant bits, so 2^24 + 1 cannot be held and rounds to the even neighbour
  // 16777216. Reading it this way loses precision without raising an error.
  Int64()->SetInt64(i(), (int64_t{1} << 24) + 1);
  EXPECT_EQ(Int64()->GetSingle(i()), 16777216.0f);
}

TEST(ValueUpdaterSignedTest, IntegerOffersStoreTheirLowBits) {
  struct Case {
    TValueUpdaterClass U;
    // A plain function pointer is enough because the lambdas below capture nothing; each picks the
    // setter whose source type is under test.
    void (*Offer)(TValueUpdaterClass, void*);
    int64_t Stored;
  };
  for (const Case& c : {
           // The stored values follow from dropping high bits: 200 - 256 = -56, 300 - 256 = 44 and
           // 70000 - 65536 = 4464. For equal widths the bits stay and only the reading changes, so
           // 4294967295 becomes -1 and 2^63 becomes the smallest Int64.
           Case{ShortInt(), [](TValueUpdaterClass u, void* p) { u->SetByte(p, 200); }, -56},
           Case{ShortInt(), [](TValueUpdaterClass u, void* p) { u->SetInteger(p, 300); }, 44},
           Case{SmallInt(), [](TValueUpdaterClass u, void* p) { u->SetInteger(p, 70000); }, 4464},
           Case{Integer(), [](TValueUpdaterClass u, void* p) { u->SetLongWord(p, 4294967295u); }, -1},
           Case{Int64(), [](TValueUpdaterClass u, void* p) { u->SetUInt64(p, uint64_t{1} << 63); }, MinInt64},
           Case{Int64N(), [](TValueUpdaterClass u, void* p) { u->SetShortInt(p, -5); }, -5},
       }) {
    TBlock b;
    c.Offer(c.U, b());
    EXPECT_EQ(c.U->GetInt64(b()), c.Stored);
  }
}

TEST(ValueUpdaterSignedTest, FloatCurrencyAndBcdOffersGoThroughTheConverters) {
  TBlock b;
  SmallInt()->SetDouble(b(), 12.0);
  EXPECT_EQ(SmallInt()->GetSmallInt(b()), 12);
  // Fractions are refused, not rounded, and the message carries the offered value.
  EXPECT_EQ(MappingError([&] { SmallInt()->SetDouble(b(), 12.7); }), u"Fractional part was truncated: 12.7");
  EXPECT_EQ(MappingError([&] { ShortInt()->SetSingle(b(), 128.0f); }), u"Value is out of range: 128");
  EXPECT_EQ(MappingError([&] { Integer()->SetCurrency(b(), Currency::FromRaw(5)); }),
            u"Fractional part was truncated: 0.0005");
  EXPECT_EQ(MappingError([&] { Integer()->SetBCD(b(), StrToBcd(u"2147483648")); }),
            u"Value is out of range: 2147483648");
  // Four refused offers through three updaters have hit this block since 12 was stored, and none
  // has written to it.
  EXPECT_EQ(SmallInt()->GetSmallInt(b()), 12);
  // -2^63 is a power of two and so exact in floating point; it is the lowest value that must still
  // be accepted.
  Int64()->SetExtended(b(), -9223372036854775808.0L);
  EXPECT_EQ(Int64()->GetInt64(b()), MinInt64);
  Integer()->SetBCD(b(), StrToBcd(u"-2147483648"));
  EXPECT_EQ(Integer()->GetInteger(b()), std::numeric_limits<int32_t>::min());
}

TEST(ValueUpdaterSignedTest, TextIsParsedAsAnIntegerThenAsAWholeNumber) {
  struct Case {
    TValueUpdaterClass U;
    const char16_t* Text;
    int64_t Value;
  };
  // 42.0 and 3.2767e4 are no integer literals and succeed in the second step because their value
  // is whole. The two Int64 limits must not pass through a Double, which would round
  // 9223372036854775807 up to 2^63.
  for (const Case& c : {Case{Integer(), u" 42 ", 42}, Case{Integer(), u"42.0", 42}, Case{Integer(), u"-7", -7},
                        Case{ShortInt(), u"-128", -128}, Case{SmallInt(), u"3.2767e4", 32767},
                        Case{Int64(), u"9223372036854775807", MaxInt64},
                        Case{Int64N(), u"-9223372036854775808", MinInt64}}) {
    TBlock b;
    c.U->SetString(b(), c.Text);
    EXPECT_EQ(c.U->GetInt64(b()), c.Value) << String(c.Text);
  }
}

TEST(ValueUpdaterSignedTest, TextOutOfRangeFractionalOrNoNumberRaisesItsStatus) {
  struct Case {
    TValueUpdaterClass U;
    const char16_t* Text;
    const char16_t* Message;
  };
  // Text is range-checked, unlike an integer offer: 300 raises here, while SetInteger with 300
  // stores 44 in a ShortInt. The cases just past a limit, such as -129 and 32768, pin the exact
  // bounds.
  for (const Case& c : {Case{ShortInt(), u"300", u"Value is out of range: 300"},
                        Case{ShortInt(), u"-129", u"Value is out of range: -129"},
                        Case{SmallInt(), u"32768", u"Value is out of range: 32768"},
                        Case{Integer(), u"42.5", u"Fractional part was truncated: 42.5"},
                        Case{Integer(), u"abc", u"abc is an invalid integer value"},
                        Case{Integer(), u"1e30", u"Value is out of range: 1e30"},
                        Case{Int64(), u"9223372036854775808", u"Value is out of range: 9223372036854775808"},
                        Case{IntegerN(), u"2147483648", u"Value is out of range: 2147483648"}}) {
    TBlock b;
    // The 9 is a marker that fits every kind; finding it again after the error proves that
    // SetString parsed completely before storing.
    c.U->SetShortInt(b(), 9);
    EXPECT_EQ(MappingError([&] { c.U->SetString(b(), c.Text); }), c.Message) << String(c.Text);
    EXPECT_EQ(c.U->GetInt64(b()), 9);
  }
}

TEST(ValueUpdaterSignedTest, EachKindHasItsVariantHashAndLength) {
  struct Case {
    TValueUpdaterClass U;
    int64_t Value;
    TVarType VarType;
    int32_t Hash;
    int32_t Length;
  };
  // The narrow kinds and Integer hash to their own value. Int64 combines its two 32-bit halves by
  // exclusive or: 4294967296 has halves 1 and 0 and gives 1, -1 has two equal halves and gives 0,
  // and both limits give 0x80000000, read as -2147483648. So -1 hashes differently as Integer and
  // as Int64.
  for (const Case& c : {Case{ShortInt(), 0, varShortInt, 0, 1}, Case{ShortInt(), -128, varShortInt, -128, 3},
                        Case{SmallInt(), -32768, varSmallint, -32768, 5},
                        Case{Integer(), 2147483647, varInteger, 2147483647, 10},
                        Case{IntegerN(), -1, varInteger, -1, 1}, Case{Int64(), 4294967296, varInt64, 1, 10},
                        Case{Int64(), -1, varInt64, 0, 1}, Case{Int64N(), MinInt64, varInt64, -2147483648, 19},
                        Case{Int64(), MaxInt64, varInt64, -2147483648, 19}}) {
    TBlock b;
    // SetInt64 would drop high bits silently, so each value in the table has to fit its kind.
    c.U->SetInt64(b(), c.Value);
    const Variant v = TProbe::VariantOf(c.U, b());
    EXPECT_EQ(v.VType(), c.VarType) << c.Value;
    EXPECT_EQ(v.AsInt64(), c.Value);
    EXPECT_EQ(c.U->GetHashCode(b()), c.Hash) << c.Value;
    EXPECT_EQ(c.U->GetLength(b()), c.Length) << c.Value;
    EXPECT_EQ(c.U->ToString(b()), IntToStr(c.Value));
  }
}

TEST(ValueUpdaterSignedTest, Int64ReadsAsCurrencyUpToTheLargestWholeAmount) {
  TBlock b;
  Int64()->SetInt64(b(), -922337203685477);
  // The raw Currency is the amount times 10000 in an Int64, so 922337203685477 is the largest
  // whole amount in either direction.
  EXPECT_EQ(Int64()->GetCurrency(b()).Raw(), -9223372036854770000);
  Int64()->SetInt64(b(), 1000000000000000);
  // 10^15 times 10000 is 10^19, beyond the Int64 range, so the read raises instead of wrapping.
  // BCD has no such limit here and returns the number in full.
  EXPECT_THROW(Int64()->GetCurrency(b()), EInvalidOp);
  EXPECT_EQ(BcdToStr(Int64()->GetBCD(b())), u"1000000000000000");
}

TEST(ValueUpdaterSignedTest, CompareGivesTheDifferenceForNarrowKindsAndTheSignForWideOnes) {
  TBlock a, b;
  SmallInt()->SetSmallInt(a(), 5);
  SmallIntN()->SetSmallInt(b(), 3);
  EXPECT_EQ(TProbe::Compare(SmallInt(), a(), b(), SmallIntN()), 2);
  ShortInt()->SetShortInt(a(), -128);
  ShortInt()->SetShortInt(b(), 127);
  // -128 - 127 = -255 does not fit in a ShortInt, so the difference has to be formed in a wider
  // type.
  EXPECT_EQ(TProbe::Compare(ShortInt(), a(), b(), ShortInt()), -255);
  Integer()->SetInteger(a(), 2147483647);
  Integer()->SetInteger(b(), -1);
  // The difference would be 2147483648, which overflows 32 bits and would turn the sign around;
  // hence the result is reduced to 1 or -1.
  EXPECT_EQ(TProbe::Compare(Integer(), a(), b(), Integer()), 1);
  EXPECT_EQ(TProbe::Compare(Integer(), b(), a(), Integer()), -1);
  Int64()->SetInt64(a(), MinInt64);
  Int64()->SetInt64(b(), MaxInt64);
  EXPECT_EQ(TProbe::Compare(Int64(), a(), b(), Int64()), -1);
  EXPECT_EQ(TProbe::Compare(Int64(), a(), a(), Int64()), 0);
  // The other value is read by its own updater first: Integer 300 as a
  // ShortInt is 44.
  Integer()->SetInteger(b(), 300);
  ShortInt()->SetShortInt(a(), 44);
  EXPECT_EQ(TProbe::Compare(ShortInt(), a(), b(), Integer()), 0);
}

TEST(ValueUpdaterSignedTest, BooleansDatesAndReferencesAreRefused) {
  TBlock b;
  ShortInt()->SetShortInt(b(), 1);
  EXPECT_EQ(MessageOf<EValueException>([&] { ShortInt()->GetBoolean(b()); }),
            Headed(u"TShortIntUpdater",
                   u"Value cannot be converted to Boolean\r\nSource data type: ShortInt\r\nValue: 1"));
  EXPECT_THROW(Integer()->SetDate(b(), TDate(45000)), EValueException);
  EXPECT_THROW(Int64()->GetTimeStamp(b()), EValueException);
  EXPECT_THROW(SmallInt()->GetBytes(b()), EValueException);
  // The refused calls, including SetDate on this same block, have left the 1 in place.
  EXPECT_EQ(ShortInt()->GetShortInt(b()), 1);
}

TEST(ValueUpdaterSignedTest, EveryKindRoundTripsThroughItsPlainAndNullableBlock) {
  const TValueUpdaterClass pairs[][2] = {
      {ShortInt(), ShortIntN()}, {SmallInt(), SmallIntN()}, {Integer(), IntegerN()}, {Int64(), Int64N()}};
  // Index 0 is the plain class and index 1 its nullable partner. The value -100 lies within the
  // ShortInt range, so one number serves all four widths.
  for (const auto& pair : pairs) {
    TBlock plain, nullable, back;
    pair[0]->SetInteger(plain(), -100);
    EXPECT_FALSE(pair[1]->GetHasValue(nullable()));
    // Read takes the own block first, then the source block and the source's updater; Write below
    // sends the value from the own block to the other one.
    pair[1]->Read(nullable(), plain(), pair[0]);
    EXPECT_TRUE(pair[1]->GetHasValue(nullable()));
    pair[1]->Write(nullable(), back(), pair[0]);
    EXPECT_EQ(pair[0]->GetInt64(back()), -100);
    EXPECT_EQ(pair[1]->GetIntegerNullable(nullable()).GetValue(), -100);
    pair[1]->Clear(nullable());
    EXPECT_EQ(pair[1]->ToString(nullable()), u"NULL");
    // A null cannot enter a plain block, and the attempt must leave the -100 from the earlier
    // Write standing.
    EXPECT_THROW(pair[1]->Write(nullable(), back(), pair[0]), EValueException);
    EXPECT_EQ(pair[0]->GetInt64(back()), -100);
    EXPECT_EQ(MessageOf<EValueException>([&] { pair[0]->Clear(back()); }),
              Headed(pair[0]->ClassName().c_str(), u"Value cannot be set to Null"));
    // A typed getter on a null value raises instead of returning 0, and the message names the kind
    // of the value, not the Int64 that was asked for.
    EXPECT_EQ(MessageOf<EValueException>([&] { pair[1]->GetInt64(nullable()); }),
              Headed(pair[1]->ClassName().c_str(),
                     u"Cannot convert Null to " + DataTypeDisplayName(pair[1]->DataType()) + u" value"));
  }
}

}  // namespace
