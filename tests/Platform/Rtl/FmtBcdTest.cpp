// TBcd: text round trips, the 64-digit limit, refusal of malformed values,
// comparison, double and Currency conversions, rescaling and the FMTBcd
// Variant.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Sys.FmtBcd.h"
#include "Sys.Format.h"
#include "Sys.Variants.h"

using namespace Sys;

namespace {

// Each test parses short decimal texts with StrToBcd or TryStrToBcd, passes the TBcd through one
// operation and checks the outcome, often as text again through BcdToStr. Precision and scale are
// asserted separately, because the text form drops trailing fraction zeros and so cannot show
// them. Malformed records cannot come from the parser, so that test fills the fields by hand. The
// last two tests wrap the same values in a Variant and check conversion, comparison and arithmetic
// through its operators.
struct TBcdTextCase {
  const char16_t* Text;  // parsed
  int Precision, Scale;
  const char16_t* Back;  // BcdToStr
};

// Leading zeros do not count as digits but trailing fraction zeros do: 007 has precision 1, while
// 1.500 has precision 4 and scale 3 although it prints as 1.5. Precision never falls below the
// scale here, so 0.0005 has precision 4. An exponent is expanded into plain digits, which makes
// 1.5E-3 the same record shape as 0.0015.
constexpr TBcdTextCase BcdTextCases[] = {
    {u"0", 1, 0, u"0"},
    {u"-0", 1, 0, u"0"},
    {u"123.45", 5, 2, u"123.45"},
    {u"-123.45", 5, 2, u"-123.45"},
    {u"1.500", 4, 3, u"1.5"},
    {u"0.0005", 4, 4, u"0.0005"},
    {u"-0.0120", 4, 4, u"-0.012"},
    {u"007", 1, 0, u"7"},
    {u".5", 1, 1, u"0.5"},
    {u"1E3", 4, 0, u"1000"},
    {u"1.5E-3", 4, 4, u"0.0015"},
    {u"0.000", 3, 3, u"0"},
    {u"99999999999999999999", 20, 0, u"99999999999999999999"},
};

String Nines(int n) { return String(static_cast<std::size_t>(n), u'9'); }

}  // namespace

TEST(FmtBcdTest, TextRoundTrips) {
  for (const auto& c : BcdTextCases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    const TBcd b = StrToBcd(c.Text);
    EXPECT_EQ(b.Precision, c.Precision);
    EXPECT_EQ(BcdScale(b), c.Scale);
    EXPECT_EQ(BcdToStr(b), c.Back);
    // The printed text may have a smaller scale than b, so this compares by value and not field by
    // field.
    EXPECT_EQ(BcdCompare(StrToBcd(BcdToStr(b)), b), 0);
  }
  // The separator in fs applies to both parsing and printing, so the same settings must go to both
  // calls.
  TFormatSettings fs = TFormatSettings::Defaults();
  fs.DecimalSeparator = u',';
  EXPECT_EQ(BcdToStr(StrToBcd(u"-1,25", fs), fs), u"-1,25");
}

TEST(FmtBcdTest, SixtyFourSignificantDigitsAtMost) {
  TBcd b;
  EXPECT_TRUE(TryStrToBcd(Nines(64), b));
  EXPECT_EQ(b.Precision, 64);
  EXPECT_EQ(BcdToStr(b), Nines(64));
  EXPECT_FALSE(TryStrToBcd(Nines(65), b));
  // The integer zero is not stored, so 63 digits remain, all of them decimals.
  EXPECT_TRUE(TryStrToBcd(u"0." + Nines(63), b));
  EXPECT_EQ(BcdScale(b), 63);
  // Trailing zeros give way before the limit refuses.
  EXPECT_TRUE(TryStrToBcd(u"1." + String(70, u'0'), b));
  EXPECT_EQ(BcdToStr(b), u"1");
  // A 1 followed by 64 zeros needs 65 digits. These zeros are in the integer part, so they cannot
  // be dropped as the fraction zeros above were.
  EXPECT_FALSE(TryStrToBcd(u"1E64", b));
  const char16_t* refused[] = {u"", u"-", u"1.2.3", u"1e", u"abc", u"1 2"};
  for (const char16_t* t : refused) EXPECT_FALSE(TryStrToBcd(t, b)) << String(t);
  try {
    StrToBcd(u"abc");
    FAIL();
  } catch (const EBcdException& e) {
    EXPECT_EQ(e.Message(), u"abc is not a valid BCD value");
  }
}

TEST(FmtBcdTest, MalformedValuesFromOutsideAreRefused) {
  TBcd tooLong;
  tooLong.Precision = 65;
  // The scale may not exceed the precision: 3 decimals cannot lie within 2 digits.
  TBcd scaleAbovePrecision;
  scaleAbovePrecision.Precision = 2;
  scaleAbovePrecision.SignSpecialPlaces = 3;
  TBcd badNibble;
  badNibble.Precision = 2;
  // Fraction packs two digits in a byte, and the low half of 0x1A is 10, which is no decimal
  // digit.
  badNibble.Fraction[0] = 0x1A;
  TBcd maxPrecision;  // 255 would read far past the 32 digit bytes
  maxPrecision.Precision = 255;
  // Each operation has to check the record itself before it reads digits, since callers can fill a
  // TBcd without going through the parser.
  for (const TBcd* b : {&tooLong, &scaleAbovePrecision, &badNibble, &maxPrecision}) {
    EXPECT_FALSE(IsValidBcd(*b));
    EXPECT_THROW(BcdToStr(*b), EBcdOverflowException);
    EXPECT_THROW(BcdToDouble(*b), EBcdOverflowException);
    EXPECT_THROW(BcdCompare(*b, StrToBcd(u"1")), EBcdOverflowException);
    Currency c;
    // A malformed record raises, whereas a well-formed value too large for Currency only makes
    // BcdToCurr return false, as the conversion test shows for 1E20.
    EXPECT_THROW(BcdToCurr(*b, c), EBcdOverflowException);
    TBcd out;
    EXPECT_THROW(NormalizeBcd(*b, out, 10, 2), EBcdOverflowException);
    EXPECT_THROW(VarFMTBcdCreate(*b), EBcdOverflowException);
  }
  try {
    BcdToStr(tooLong);
  } catch (const EBcdOverflowException& e) {
    EXPECT_EQ(e.Message(), u"BCD overflow");
  }
  // Precision 0 is the empty value.
  EXPECT_EQ(BcdToStr(TBcd{}), u"0");
}

TEST(FmtBcdTest, CompareAcrossScalesAndSigns) {
  // The pairs differ in scale, sign or digit count, so comparing raw digits would go wrong: 2
  // against 10 needs the decimal points aligned, and -2 against -10 needs the result reversed for
  // negatives.
  const struct {
    const char16_t *A, *B;
    int Want;
  } cases[] = {{u"1.5", u"1.50", 0},   {u"-0", u"0", 0},         {u"2", u"10", -1},   {u"-2", u"-10", 1},
               {u"0.001", u"0", 1},    {u"-0.001", u"0", -1},    {u"123.4", u"123.39", 1},
               {u"1E30", u"999999999999999999999999999999", 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(BcdCompare(StrToBcd(c.A), StrToBcd(c.B)), c.Want) << String(c.A) << " vs " << String(c.B);
    // Swapping the operands must negate the result, so each row covers both directions.
    EXPECT_EQ(BcdCompare(StrToBcd(c.B), StrToBcd(c.A)), -c.Want);
  }
}

TEST(FmtBcdTest, DoubleAndCurrencyConversions) {
  EXPECT_EQ(BcdToDouble(StrToBcd(u"0.1")), 0.1);
  EXPECT_EQ(BcdToDouble(StrToBcd(u"-12345.678")), -12345.678);
  // Sixty-four nines is 1e64 minus 1, far closer to 1e64 than the spacing of doubles there, so the
  // nearest double is 1e64 itself.
  EXPECT_EQ(BcdToDouble(StrToBcd(Nines(64))), 1e64);
  EXPECT_EQ(BcdToStr(DoubleToBcd(0.1)), u"0.1");
  EXPECT_EQ(BcdToStr(DoubleToBcd(-1234.5)), u"-1234.5");
  EXPECT_EQ(BcdToStr(DoubleToBcd(1e20)), u"100000000000000000000");
  // A double is taken over with 15 significant digits, which keeps its binary noise out of the
  // decimal value.
  EXPECT_EQ(BcdToStr(DoubleToBcd(1.0 / 3.0)), u"0.333333333333333");
  EXPECT_THROW(DoubleToBcd(NAN), EBcdOverflowException);

  // Currency counts ten-thousandths, so raw 5 is 0.0005 and needs four decimals.
  const TBcd small = CurrToBcd(Currency::FromRaw(5));
  EXPECT_EQ(small.Precision, 4);
  EXPECT_EQ(BcdScale(small), 4);
  EXPECT_EQ(BcdToStr(small), u"0.0005");
  // The magnitude of the smallest int64_t does not fit in int64_t, so this fails if the conversion
  // simply negates the raw value.
  EXPECT_EQ(BcdToStr(CurrToBcd(Currency::FromRaw(std::numeric_limits<int64_t>::min()))), u"-922337203685477.5808");
  Currency c;
  ASSERT_TRUE(BcdToCurr(StrToBcd(u"1.500000"), c));
  EXPECT_EQ(c.Raw(), 15000);
  // The fifth decimal is rounded, not cut: 1.23455 is 12345.5 ten-thousandths and becomes 12346.
  ASSERT_TRUE(BcdToCurr(StrToBcd(u"1.23455"), c));
  EXPECT_EQ(c.Raw(), 12346);
  EXPECT_FALSE(BcdToCurr(StrToBcd(u"1E20"), c));
  int64_t i;
  // Unlike the Currency conversion, this one cuts the fraction: -300.9 gives -300, not -301.
  ASSERT_TRUE(BcdToInt64(StrToBcd(u"-300.9"), i));
  EXPECT_EQ(i, -300);
  EXPECT_FALSE(BcdToInt64(StrToBcd(u"9223372036854775808"), i));
}

TEST(FmtBcdTest, NormalizeKeepsDecimalPositions) {
  TBcd out;
  EXPECT_TRUE(NormalizeBcd(StrToBcd(u"123.45"), out, 10, 4));
  EXPECT_EQ(out.Precision, 10);
  EXPECT_EQ(BcdScale(out), 4);
  EXPECT_EQ(BcdToStr(out), u"123.45");
  // A false result can still fill out: the value is cut to two decimals, not rounded to -123.46,
  // and false reports the lost digit.
  EXPECT_FALSE(NormalizeBcd(StrToBcd(u"-123.456"), out, 5, 2));
  EXPECT_EQ(BcdToStr(out), u"-123.45");
  EXPECT_FALSE(NormalizeBcd(StrToBcd(u"123456"), out, 4, 0));
  // Dropping zeros loses nothing, so the result is still true.
  EXPECT_TRUE(NormalizeBcd(StrToBcd(u"0012.00"), out, 2, 0));
  EXPECT_EQ(BcdToStr(out), u"12");
  // A target with more than 64 digits, or with more decimals than digits, is refused whatever the
  // value.
  EXPECT_FALSE(NormalizeBcd(StrToBcd(u"1"), out, 65, 0));
  EXPECT_FALSE(NormalizeBcd(StrToBcd(u"1"), out, 2, 3));
}

TEST(FmtBcdTest, FMTBcdVariantConvertsAndCompares) {
  const Variant v = VarFMTBcdCreate(StrToBcd(u"12.50"));
  EXPECT_TRUE(VarIsFMTBcd(v));
  EXPECT_TRUE(VarIsCustom(v));
  EXPECT_EQ(VarToStr(v), u"12.5");
  EXPECT_EQ(v.AsDouble(), 12.5);
  EXPECT_EQ(v.AsCurrency().Raw(), 125000);
  EXPECT_EQ(v.AsInteger(), 12);  // ties to even
  EXPECT_TRUE(v.AsBoolean());
  // 300 does not fit in a byte, and the conversion raises instead of wrapping to 44.
  EXPECT_THROW((void)VarFMTBcdCreate(u"300").AsByte(), EVariantOverflowError);
  EXPECT_TRUE(v == Variant(12.5));
  EXPECT_TRUE(v > Variant(int32_t(12)));
  EXPECT_TRUE(Variant(u"13") > v);
  const Variant fromText = VarAsType(Variant(u"-0.25"), VarFMTBcd());
  EXPECT_EQ(BcdToStr(VarToBcd(fromText)), u"-0.25");
  // The smallest int64_t is written as a subtraction because 9223372036854775808 alone is too
  // large for a signed 64-bit literal.
  EXPECT_EQ(BcdToStr(VarToBcd(Variant(int64_t(-9223372036854775807 - 1)))), u"-9223372036854775808");
  EXPECT_EQ(BcdToStr(VarToBcd(Variant(Currency::FromRaw(12345)))), u"1.2345");
  EXPECT_THROW(VarToBcd(Variant::Null()), EVariantTypeCastError);
  EXPECT_THROW(VarToBcd(Variant(u"x")), EVariantTypeCastError);
}

TEST(FmtBcdTest, FMTBcdVariantArithmeticIsExact) {
  const auto text = [](const Variant& v) { return BcdToStr(VarToBcd(v)); };
  const Variant a = VarFMTBcdCreate(u"0.1"), b = VarFMTBcdCreate(u"0.2");
  EXPECT_TRUE(VarIsFMTBcd(a + b));
  // With doubles this sum would be 0.30000000000000004, so the exact text shows that the digits
  // are added in decimal.
  EXPECT_EQ(text(a + b), u"0.3");
  EXPECT_EQ(text(a - b), u"-0.1");
  EXPECT_EQ(text(VarFMTBcdCreate(u"-1.5") * Variant(int32_t(3))), u"-4.5");
  EXPECT_EQ(text(Variant(int32_t(100)) - VarFMTBcdCreate(u"0.01")), u"99.99");
  // An endless quotient stops at 63 decimals.
  EXPECT_EQ(text(VarFMTBcdCreate(u"1") / Variant(int32_t(3))), u"0." + String(63, u'3'));
  EXPECT_EQ(text(VarFMTBcdCreate(u"-7.5") / VarFMTBcdCreate(u"2.5")), u"-3");
  // The product has 41 significant digits, far more than a double could carry, so a detour through
  // floating point would show here.
  EXPECT_EQ(text(VarFMTBcdCreate(Nines(40)) * VarFMTBcdCreate(u"0.5")), u"4" + Nines(39) + u".5");
  // Null spreads through arithmetic, but comparing with it yields a plain false.
  EXPECT_TRUE(VarIsNull(VarFMTBcdCreate(u"1") + Variant::Null()));
  EXPECT_FALSE(VarFMTBcdCreate(u"1") == Variant::Null());
  // Forty nines times thirty nines has 70 digits and ends in 1, so there are no trailing zeros to
  // give up and the limit of 64 is exceeded.
  EXPECT_THROW(VarFMTBcdCreate(Nines(40)) * VarFMTBcdCreate(Nines(30)), EBcdOverflowException);
  EXPECT_THROW(VarFMTBcdCreate(u"1") / VarFMTBcdCreate(u"0"), EZeroDivide);
  EXPECT_THROW(VarIntDiv(VarFMTBcdCreate(u"1"), Variant(int32_t(1))), EVariantInvalidOpError);
}
