// The floating-point, Currency and BCD updaters: conversions with their
// overflow and invalid-operation points, the exact Currency text, the text
// length rule, hashes, lengths and tolerant comparisons, in plain and
// nullable blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Ferrin.Common.DataTypeMap.h"
#include "Ferrin.ValueUpdater.Float.h"
#include "Ferrin.ValueUpdater.Signed.h"
#include "Sys.FmtBcd.h"
#include "Sys.Format.h"
#include "ValueUpdaterTestSupport.h"

using namespace Sys;
using namespace Ferrin;
using namespace UpdaterTest;

namespace {

// Short names for the updater classes, with an N for the nullable form; the values live in the
// blocks passed to each call. Currency raw values count ten-thousandths, so raw 15000 in the tests
// below is 1.5.
TValueUpdaterClass Single() { return UpdaterClass<TSingleUpdater>(); }
TValueUpdaterClass SingleN() { return UpdaterClass<TSingleNullableUpdater>(); }
TValueUpdaterClass Double() { return UpdaterClass<TDoubleUpdater>(); }
TValueUpdaterClass DoubleN() { return UpdaterClass<TDoubleNullableUpdater>(); }
TValueUpdaterClass Extended() { return UpdaterClass<TExtendedUpdater>(); }
TValueUpdaterClass ExtendedN() { return UpdaterClass<TExtendedNullableUpdater>(); }
TValueUpdaterClass Curr() { return UpdaterClass<TCurrencyUpdater>(); }
TValueUpdaterClass CurrN() { return UpdaterClass<TCurrencyNullableUpdater>(); }
TValueUpdaterClass Bcd() { return UpdaterClass<TBcdUpdater>(); }
TValueUpdaterClass BcdN() { return UpdaterClass<TBcdNullableUpdater>(); }

TEST(ValueUpdaterFloatTest, GetUpdaterHandsOutTheFiveKinds) {
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Single, false), Single());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Double, true), DoubleN());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Extended, false), Extended());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::Currency, true, false), CurrN());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::BCD, true), BcdN());
  EXPECT_EQ(Bcd()->ClassName(), u"TBcdUpdater");
  EXPECT_EQ(BcdN()->ClassType()->ClassParent()->ClassName(), u"TCustomBcdUpdater");
  EXPECT_EQ(CurrN()->DataType(), DataTypes::Currency);
}

TEST(ValueUpdaterFloatTest, FloatsReadAsIntegersThroughTheConverters) {
  TBlock b;
  Double()->SetDouble(b(), 2.0);
  EXPECT_EQ(Double()->GetInteger(b()), 2);
  Double()->SetDouble(b(), 2.5);
  // A fraction is refused, not rounded: 2.0 reads as 2, but 2.5 raises. A lost fraction and a
  // value out of range have separate messages, and both quote the value.
  EXPECT_EQ(MappingError([&] { Double()->GetInteger(b()); }), u"Fractional part was truncated: 2.5");
  Single()->SetSingle(b(), 300.0f);
  EXPECT_EQ(MappingError([&] { Single()->GetByte(b()); }), u"Value is out of range: 300");
  Curr()->SetCurrency(b(), Currency::FromRaw(15000));
  EXPECT_EQ(MappingError([&] { Curr()->GetByte(b()); }), u"Fractional part was truncated: 1.5");
  Extended()->SetExtended(b(), -12.0L);
  EXPECT_EQ(Extended()->GetInt64(b()), -12);
  EXPECT_EQ(MappingError([&] { Extended()->GetUInt64(b()); }), u"Value is out of range: -12");
}

TEST(ValueUpdaterFloatTest, BcdReadsAsIntegersThroughItsDecimalText) {
  TBlock b;
  Bcd()->SetBCD(b(), StrToBcd(u"300"));
  // Unlike the floats above, a narrow read from BCD has no range check: 300 keeps its low eight
  // bits, 300 - 256 = 44.
  EXPECT_EQ(Bcd()->GetByte(b()), 44);
  EXPECT_EQ(Bcd()->GetInteger(b()), 300);
  Bcd()->SetBCD(b(), StrToBcd(u"12.5"));
  EXPECT_THROW(Bcd()->GetInteger(b()), EConvertError);
  Bcd()->SetBCD(b(), StrToBcd(u"9223372036854775808"));
  // GetUInt64 also goes through a signed 64-bit number, so 2^63 raises although a uint64_t could
  // hold it, while -1 passes and turns into all bits set.
  EXPECT_THROW(Bcd()->GetUInt64(b()), EConvertError);
  Bcd()->SetBCD(b(), StrToBcd(u"-1"));
  EXPECT_EQ(Bcd()->GetUInt64(b()), std::numeric_limits<uint64_t>::max());
}

TEST(ValueUpdaterFloatTest, OverflowAndInvalidOperationPoints) {
  TBlock c;
  Curr()->SetInteger(c(), 7);
  // Currency from a float or a 64-bit integer beyond its range.
  EXPECT_EQ(TestSupport::MessageOf<EInvalidOp>([&] { Curr()->SetDouble(c(), 1e20); }),
            u"Invalid floating point operation");
  // A whole number is stored times 10000. 922337203685478 would become 9223372036854780000, above
  // the int64_t limit of 9223372036854775807; the -922337203685477 below still fits. The failed
  // sets leave the 7 in place, raw 70000.
  EXPECT_THROW(Curr()->SetInt64(c(), 922337203685478), EInvalidOp);
  EXPECT_THROW(Curr()->SetUInt64(c(), 1000000000000000000ull), EInvalidOp);
  EXPECT_EQ(Curr()->GetCurrency(c()).Raw(), 70000);
  Curr()->SetInt64(c(), -922337203685477);
  EXPECT_EQ(Curr()->GetCurrency(c()).Raw(), -9223372036854770000);

  TBlock d;
  Double()->SetDouble(d(), 1e20);
  EXPECT_THROW(Double()->GetCurrency(d()), EInvalidOp);
  Double()->SetDouble(d(), 1e300);
  EXPECT_EQ(TestSupport::MessageOf<EOverflow>([&] { Double()->GetSingle(d()); }), u"Floating point overflow");
  TBlock s;
  Single()->SetSingle(s(), 1.5f);
  EXPECT_THROW(Single()->SetDouble(s(), 1e300), EOverflow);
  EXPECT_EQ(Single()->GetSingle(s()), 1.5f);
  TBlock e;
  // 1e400 is within the range of Extended but not of Double, so the ways out that narrow to a
  // double raise, the Variant included. The Double block keeps its earlier 1e300.
  Extended()->SetString(e(), u"1e400");
  EXPECT_THROW(Extended()->GetDouble(e()), EOverflow);
  EXPECT_THROW(TProbe::VariantOf(Extended(), e()), EOverflow);
  EXPECT_THROW(Double()->SetExtended(d(), Extended()->GetExtended(e())), EOverflow);
  EXPECT_EQ(Double()->GetDouble(d()), 1e300);
  // A float rounds to the nearest Currency.
  Double()->SetDouble(d(), 0.00014);
  // In ten-thousandths the three values are 1.4, -1.6 and 1.6, which round to 1, -2 and 2; cutting
  // would give -1 and 1 for the last two.
  EXPECT_EQ(Double()->GetCurrency(d()).Raw(), 1);
  Double()->SetDouble(d(), -0.00016);
  EXPECT_EQ(Double()->GetCurrency(d()).Raw(), -2);
  Curr()->SetDouble(c(), 0.00016);
  EXPECT_EQ(Curr()->GetCurrency(c()).Raw(), 2);
}

TEST(ValueUpdaterFloatTest, TextIsParsedByKind) {
  struct Case {
    TValueUpdaterClass U;
    const char16_t* Text;
    const char16_t* Stored;  // the stored value's text
  };
  // The float and Currency texts show fifteen significant digits, so they can differ from the
  // input. Single first rounds -3.4e38 to the nearest float, whose digits then appear, and
  // -922337203685477.5808 is shown rounded to -922337203685478. The BCD text keeps all its 31
  // digits.
  for (const Case& c : {Case{Double(), u"3.5e38", u"3.5E38"}, Case{Single(), u" 2.5 ", u"2.5"},
                        Case{Single(), u"-3.4e38", u"-3.39999995214436E38"},
                        Case{Extended(), u"1e400", u"1E400"}, Case{Curr(), u"1.2345", u"1.2345"},
                        Case{Curr(), u"-922337203685477.5808", u"-922337203685478"},
                        Case{Bcd(), u"123456789012345678901234567890.5", u"123456789012345678901234567890.5"}}) {
    TBlock b;
    c.U->SetString(b(), c.Text);
    EXPECT_EQ(c.U->ToString(b()), c.Stored) << String(c.Text);
  }
  TBlock b;
  Curr()->SetString(b(), u"1.2345");
  EXPECT_EQ(Curr()->GetCurrency(b()).Raw(), 12345);
}

TEST(ValueUpdaterFloatTest, TextThatIsNoNumberOrDoesNotFitRaises) {
  struct Case {
    TValueUpdaterClass U;
    const char16_t* Text;
    const char16_t* Message;
  };
  // The limits differ by kind: 3.5e38 fits a Double, as the test above shows, but not a Single.
  // Currency text with five decimals is refused, whereas a float with as many is rounded.
  for (const Case& c : {Case{Single(), u"3.5e38", u"Value is out of range: 3.5e38"},
                        Case{Single(), u"x", u"x is an invalid numeric value"},
                        Case{DoubleN(), u"1,5", u"1,5 is an invalid numeric value"},
                        Case{Extended(), u"", u" is an invalid numeric value"},
                        Case{Curr(), u"1.23456", u"Fractional part was truncated: 1.23456"},
                        Case{Curr(), u"1e19", u"Value is out of range: 1e19"},
                        Case{Bcd(), u"12a", u"12a is an invalid numeric value"}}) {
    TBlock b;
    // The 9 is stored first so that the read at the end can show that a failed parse did not touch
    // the block.
    c.U->SetInteger(b(), 9);
    EXPECT_EQ(MappingError([&] { c.U->SetString(b(), c.Text); }), c.Message) << String(c.Text);
    EXPECT_EQ(c.U->GetInteger(b()), 9);
  }
  TBlock d;
  Double()->SetInteger(d(), 9);
  EXPECT_THROW(Double()->SetString(d(), u"1e400"), EOverflow);
  EXPECT_EQ(Double()->GetInteger(d()), 9);
}

TEST(ValueUpdaterFloatTest, CurrencyTextIsExactAndToStringHasFifteenDigits) {
  struct Case {
    int64_t Raw;
    const char16_t* Text;
    const char16_t* Shown;
  };
  // Text is what GetString gives, exact to four decimals without trailing zeros; Shown is what
  // ToString gives. They part when the value needs more than fifteen digits: raw 12345678901234567
  // is 1234567890123.4567, shown as 1234567890123.46.
  for (const Case& c : {Case{-5000, u"-0.5", u"-0.5"}, Case{1000000, u"100", u"100"}, Case{1, u"0.0001", u"0.0001"},
                        Case{-120000, u"-12", u"-12"}, Case{12345670, u"1234.567", u"1234.567"},
                        Case{12345678901234567, u"1234567890123.4567", u"1234567890123.46"}}) {
    TBlock b;
    Curr()->SetCurrency(b(), Currency::FromRaw(c.Raw));
    EXPECT_EQ(Curr()->GetString(b()), c.Text) << c.Raw;
    EXPECT_EQ(Curr()->ToString(b()), c.Shown) << c.Raw;
  }
  // The separator is the process-wide one.
  TFormatSettings& fs = FormatSettings();
  const char16_t old = fs.DecimalSeparator;
  fs.DecimalSeparator = u',';
  TBlock b;
  Curr()->SetCurrency(b(), Currency::FromRaw(-5000));
  // The text must be built while the comma is in force. The old separator goes back before the
  // check, since the other tests expect a point.
  const String text = Curr()->GetString(b());
  fs.DecimalSeparator = old;
  EXPECT_EQ(text, u"-0,5");
}

TEST(ValueUpdaterFloatTest, TextOutLongerThanFiftyCharactersIsRefused) {
  const String sixty = u"123456789012345678901234567890123456789012345678901234567890";
  TBlock b;
  Bcd()->SetBCD(b(), StrToBcd(sixty));
  // The limit applies to GetString and not to ToString, which returns all sixty digits. Exactly
  // fifty characters still pass, as the last check shows.
  EXPECT_EQ(MappingError([&] { Bcd()->GetString(b()); }), u"Value is too long: " + sixty);
  EXPECT_EQ(Bcd()->ToString(b()), sixty);
  // Ten digits, the point and 49 more digits make 60 characters. The integer part fits here, so
  // the loss is reported as a cut fraction. The copy stops at digit 49, a 9, so the fraction does
  // not end in a zero.
  const String fraction = u"1234567890." + Copy(sixty, 1, 49);
  Bcd()->SetBCD(b(), StrToBcd(fraction));
  EXPECT_EQ(MappingError([&] { Bcd()->GetString(b()); }), u"Fractional part was truncated: " + fraction);
  const String fifty = Copy(sixty, 1, 50);
  Bcd()->SetBCD(b(), StrToBcd(fifty));
  EXPECT_EQ(Bcd()->GetString(b()), fifty);
}

TEST(ValueUpdaterFloatTest, FloatTextHasFifteenSignificantDigits) {
  TBlock b;
  Single()->SetSingle(b(), 0.1f);
  // Fifteen digits are more than a Single holds, so its rounding error shows: the float nearest to
  // 0.1 is 0.100000001490116.
  EXPECT_EQ(Single()->GetString(b()), u"0.100000001490116");
  Double()->SetDouble(b(), 1.0 / 3);
  EXPECT_EQ(Double()->GetString(b()), u"0.333333333333333");
  EXPECT_EQ(Double()->ToString(b()), u"0.333333333333333");
}

TEST(ValueUpdaterFloatTest, LengthCountsTheIntegerDigitsOfTheMagnitude) {
  struct Case {
    TValueUpdaterClass U;
    long double Value;
    int32_t Length;
  };
  const long double inf = std::numeric_limits<long double>::infinity();
  // The count covers the digits before the point, without the sign: 1234.9 gives 4, 0.5 gives 0
  // and 1e20 gives 21. Infinities and NaN have no such count and give -2147483647, the value
  // GetScale returns for all these rows.
  for (const Case& c : {Case{Double(), 1234.9L, 4}, Case{Double(), 0.5L, 0}, Case{Double(), 0, 0},
                        Case{Single(), -3.7L, 1}, Case{Double(), -1234.9L, 4}, Case{Double(), 9e18L, 19},
                        Case{Double(), 1e20L, 21}, Case{DoubleN(), -1e20L, 21}, Case{Double(), 1e300L, 301},
                        Case{Extended(), 2e1000L, 1001}, Case{Extended(), 18446744073709551615.0L, 20},
                        Case{Double(), inf, -2147483647}, Case{Extended(), -inf, -2147483647},
                        Case{Double(), std::numeric_limits<long double>::quiet_NaN(), -2147483647}}) {
    TBlock b;
    c.U->SetExtended(b(), c.Value);
    EXPECT_EQ(c.U->GetLength(b()), c.Length) << static_cast<double>(c.Value);
    EXPECT_EQ(c.U->GetScale(b()), -2147483647);
  }
  TBlock b;
  Curr()->SetCurrency(b(), Currency::FromRaw(-123456789));
  EXPECT_EQ(Curr()->GetLength(b()), 5);
  Curr()->SetCurrency(b(), Currency::FromRaw(std::numeric_limits<int64_t>::min()));
  // The lowest raw value is -922337203685477.5808, with 15 digits before the point. Its magnitude
  // has no int64_t form, so a plain negation would overflow.
  EXPECT_EQ(Curr()->GetLength(b()), 15);
  Bcd()->SetBCD(b(), StrToBcd(u"-12.50"));
  EXPECT_EQ(Bcd()->GetLength(b()), BcdPrecision(StrToBcd(u"-12.50")));
}

TEST(ValueUpdaterFloatTest, HashesByKind) {
  TBlock a, b;
  Extended()->SetExtended(a(), 1.0L);
  Extended()->SetExtended(b(), 2.0L);
  // The Extended hash leaves out the exponent, so 1.0 and 2.0, which share a significand, collide.
  // Equal hashes do not prove equal values.
  EXPECT_EQ(Extended()->GetHashCode(a()), Extended()->GetHashCode(b()));
  EXPECT_EQ(Extended()->GetHashCode(a()), std::numeric_limits<int32_t>::min());  // significand 2^63
  Single()->SetSingle(a(), 1.0f);
  EXPECT_EQ(Single()->GetHashCode(a()), 0x3F800000);
  Double()->SetDouble(a(), 1.0);
  EXPECT_EQ(Double()->GetHashCode(a()), 0x3FF00000);
  Curr()->SetCurrency(a(), Currency::FromRaw(int64_t{1} << 32 | 5));
  // The two 32-bit halves of the raw value are joined by exclusive or: the high half is 1, the low
  // half 5, and 1 xor 5 is 4.
  EXPECT_EQ(Curr()->GetHashCode(a()), 4);
  Bcd()->SetBCD(a(), StrToBcd(u"1.5"));
  BcdN()->SetBCD(b(), StrToBcd(u"1.5"));
  EXPECT_EQ(Bcd()->GetHashCode(a()), BcdN()->GetHashCode(b()));
  Bcd()->SetBCD(b(), StrToBcd(u"-1.5"));
  EXPECT_NE(Bcd()->GetHashCode(a()), Bcd()->GetHashCode(b()));
}

TEST(ValueUpdaterFloatTest, VariantsByKind) {
  TBlock b;
  Single()->SetSingle(b(), 0.5f);
  EXPECT_EQ(TProbe::VariantOf(Single(), b()).VType(), varDouble);
  Curr()->SetCurrency(b(), Currency::FromRaw(5));
  EXPECT_EQ(TProbe::VariantOf(Curr(), b()).VType(), varCurrency);
  Bcd()->SetBCD(b(), StrToBcd(u"-12.50"));
  const Variant v = TProbe::VariantOf(Bcd(), b());
  EXPECT_TRUE(VarIsFMTBcd(v));
  EXPECT_EQ(VarToStr(v), u"-12.5");
}

TEST(ValueUpdaterFloatTest, CompareUsesAbsoluteTolerancesForFloats) {
  TBlock a, b;
  Single()->SetSingle(a(), 1.00005f);
  SingleN()->SetSingle(b(), 1.0001f);
  // These values differ by about 0.00005 and count as equal; the next pair differs by about
  // 0.00025 and does not. With a tolerance, equality does not carry over: a may equal b and b
  // equal c while a and c differ.
  EXPECT_EQ(TProbe::Compare(Single(), a(), b(), SingleN()), 0);
  Single()->SetSingle(b(), 1.0003f);
  EXPECT_EQ(TProbe::Compare(Single(), a(), b(), Single()), -1);
  Double()->SetDouble(a(), 1.0);
  Double()->SetDouble(b(), 1.0 + 2e-12);
  // For Double the bound is much tighter: a difference of 2e-12 counts, while 5e-13 does not.
  EXPECT_EQ(TProbe::Compare(Double(), a(), b(), Double()), -1);
  EXPECT_EQ(TProbe::Compare(Double(), b(), a(), Double()), 1);
  Double()->SetDouble(b(), 1.0 + 5e-13);
  EXPECT_EQ(TProbe::Compare(Double(), a(), b(), Double()), 0);
  Extended()->SetExtended(a(), 1.0L);
  Extended()->SetExtended(b(), 1.0L + 5e-13L);
  EXPECT_EQ(TProbe::Compare(Extended(), a(), b(), Extended()), 0);
  Curr()->SetCurrency(a(), Currency::FromRaw(1));
  Curr()->SetCurrency(b(), Currency::FromRaw(2));
  // Currency has no tolerance, so one ten-thousandth is enough to differ. BCD compares by value,
  // which makes 1.50 equal to 1.5 below.
  EXPECT_EQ(TProbe::Compare(Curr(), a(), b(), Curr()), -1);
  Bcd()->SetBCD(a(), StrToBcd(u"1.50"));
  Bcd()->SetBCD(b(), StrToBcd(u"1.5"));
  EXPECT_EQ(TProbe::Compare(Bcd(), a(), b(), Bcd()), 0);
  Curr()->SetCurrency(b(), Currency::FromRaw(20000));
  EXPECT_EQ(TProbe::Compare(Bcd(), a(), b(), Curr()), -1);
}

TEST(ValueUpdaterFloatTest, ConversionsAmongTheNonIntegerKinds) {
  TBlock b;
  Bcd()->SetDouble(b(), 0.1);
  // The double enters the BCD as the short decimal 0.1, not as its long binary expansion. The
  // Extended read then gives the double 0.1 widened, which is not the same as 0.1L.
  EXPECT_EQ(Bcd()->GetString(b()), u"0.1");
  EXPECT_EQ(Bcd()->GetExtended(b()), static_cast<long double>(0.1));
  Bcd()->SetCurrency(b(), Currency::FromRaw(-5));
  EXPECT_EQ(Bcd()->GetString(b()), u"-0.0005");
  EXPECT_EQ(Bcd()->GetCurrency(b()).Raw(), -5);
  Bcd()->SetUInt64(b(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(Bcd()->GetString(b()), u"18446744073709551615");
  EXPECT_THROW(Bcd()->GetCurrency(b()), EConvertError);
  Bcd()->SetInt64(b(), -42);
  EXPECT_EQ(Bcd()->GetString(b()), u"-42");

  TBlock c;
  Curr()->SetBCD(c(), StrToBcd(u"1.25"));
  EXPECT_EQ(Curr()->GetCurrency(c()).Raw(), 12500);
  EXPECT_EQ(MappingError([&] { Curr()->SetBCD(c(), StrToBcd(u"1.00001")); }),
            u"Fractional part was truncated: 1.00001");
  EXPECT_EQ(BcdToStr(Curr()->GetBCD(c())), u"1.25");
  EXPECT_EQ(Curr()->GetDouble(c()), 1.25);
  Single()->SetCurrency(b(), Currency::FromRaw(12500));
  EXPECT_EQ(Single()->GetSingle(b()), 1.25f);
  Double()->SetBCD(b(), StrToBcd(u"2.5"));
  EXPECT_EQ(Double()->GetDouble(b()), 2.5);
  EXPECT_EQ(BcdToStr(Double()->GetBCD(b())), u"2.5");
  Extended()->SetUInt64(b(), std::numeric_limits<uint64_t>::max());
  // The 64-bit significand of Extended keeps the largest uint64_t exactly; a double would round it
  // to 18446744073709551616.
  EXPECT_EQ(Extended()->GetExtended(b()), 18446744073709551615.0L);
}

TEST(ValueUpdaterFloatTest, BooleansDatesAndReferencesAreRefused) {
  TBlock b;
  Double()->SetDouble(b(), 2.5);
  EXPECT_EQ(MessageOf<EValueException>([&] { Double()->GetBoolean(b()); }),
            Headed(u"TDoubleUpdater", u"Value cannot be converted to Boolean\r\nSource data type: Double\r\nValue: 2.5"));
  EXPECT_THROW(Curr()->SetDateTime(b(), TDateTime(1)), EValueException);
  EXPECT_THROW(Bcd()->GetGUID(b()), EValueException);
  EXPECT_THROW(Single()->GetTimeStamp(b()), EValueException);
}

TEST(ValueUpdaterFloatTest, EveryKindRoundTripsThroughItsPlainAndNullableBlock) {
  const TValueUpdaterClass pairs[][2] = {
      {Single(), SingleN()}, {Double(), DoubleN()}, {Extended(), ExtendedN()}, {Curr(), CurrN()}, {Bcd(), BcdN()}};
  for (const auto& pair : pairs) {
    TBlock plain, nullable, back;
    // -12.25 is exact in binary and has just two decimals, so all five kinds can hold it and give
    // the same text.
    pair[0]->SetString(plain(), u"-12.25");
    pair[1]->Read(nullable(), plain(), pair[0]);
    EXPECT_TRUE(pair[1]->GetHasValue(nullable()));
    pair[1]->Write(nullable(), back(), pair[0]);
    EXPECT_EQ(pair[0]->GetString(back()), u"-12.25") << pair[0]->ClassName();
    EXPECT_EQ(pair[1]->GetDoubleNullable(nullable()).GetValue(), -12.25);
    pair[1]->Clear(nullable());
    EXPECT_EQ(pair[1]->GetHashCode(nullable()), 0);
    EXPECT_EQ(pair[1]->GetLength(nullable()), -2147483647);
    // A plain block cannot take Null. The refused Read leaves the old -12.25 in place, as the next
    // line checks.
    EXPECT_THROW(pair[0]->Read(back(), nullable(), pair[1]), EValueException);
    EXPECT_EQ(pair[0]->GetString(back()), u"-12.25");
    EXPECT_EQ(MessageOf<EValueException>([&] { pair[1]->GetDouble(nullable()); }),
              Headed(pair[1]->ClassName().c_str(),
                     u"Cannot convert Null to " + DataTypeDisplayName(pair[1]->DataType()) + u" value"));
  }
  // The Extended block keeps all ten bytes.
  TBlock e;
  // One third fills the whole significand, so a detour through a double would change it and the
  // comparison would fail.
  const long double third = 1.0L / 3;
  Extended()->SetExtended(e(), third);
  EXPECT_EQ(Extended()->GetExtended(e()), third);
  // The size is the ten bytes of the x87 format, not sizeof(long double), which is often padded to
  // 12 or 16.
  EXPECT_EQ(DataTypeInfos[DataTypes::Extended].Size, 10);
}

}  // namespace
