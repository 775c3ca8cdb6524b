// Floating-point text: FloatToStr's general form, FloatToStrF's five formats,
// and the float parser with its refusals and range rules.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "TestSupport.h"

using namespace Sys;
using TestSupport::MessageOf;

namespace {

struct TFloatTextCase {
  // Doubles widen to long double without change, so a case written 0.1 tests the nearest double
  // and not the decimal value.
  long double Value;
  const char16_t* Want;
};

struct TFloatParseCase {
  const char16_t* Text;
  // Compared exactly, so fractions such as 0.1L need the L suffix; the double 0.1 is a different
  // value.
  long double Want;
};

struct TFloatFormatCase {
  long double Value;
  TFloatFormat Format;
  // Its meaning depends on the format: for ffExponent the number of significant digits, for
  // ffFixed the limit beyond which general notation takes over.
  int Precision;
  int Digits;
  const char16_t* Want;
};

constexpr long double FloatTextInf = std::numeric_limits<long double>::infinity();

}  // namespace

TEST(FloatTextTest, FloatToStrIsGeneralWithFifteenDigits) {
  // Fifteen significant digits hide the binary tail of 0.1 + 0.2. Plain notation lasts up to
  // fifteen integer digits and down to 0.0001; 1e15 and 0.00001 switch to an exponent. The
  // exponent carries no plus sign or padding, and negative zero loses its sign. The two extreme
  // long double values are those of the 80-bit form.
  const TFloatTextCase cases[] = {
      {0.1, u"0.1"},
      {0.1 + 0.2, u"0.3"},
      {1.0 / 3, u"0.333333333333333"},
      {2.0 / 3, u"0.666666666666667"},
      {0.1f, u"0.100000001490116"},  // a Single shows its exact widened value
      {-1.5, u"-1.5"},
      {100, u"100"},
      {1234567.125, u"1234567.125"},
      {1e20, u"1E20"},
      {1.5e-5, u"1.5E-5"},
      {123456789012345678.0L, u"1.23456789012346E17"},
      {1e15, u"1E15"},
      {100000000000000, u"100000000000000"},
      {999999999999999.9, u"1E15"},  // rounding carries into a new digit
      {0.0001, u"0.0001"},
      {0.00015, u"0.00015"},
      {0.00001, u"1E-5"},
      {-0.0, u"0"},
      {0, u"0"},
      {LDBL_MAX, u"1.18973149535723E4932"},
      {LDBL_TRUE_MIN, u"3.64519953188247E-4951"},
      {std::numeric_limits<double>::denorm_min(), u"4.94065645841247E-324"},
      {FloatTextInf, u"INF"},
      {-FloatTextInf, u"-INF"},
      {std::numeric_limits<long double>::quiet_NaN(), u"NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.Value), String(c.Want)) << static_cast<double>(c.Value);
}

TEST(FloatTextTest, FloatToStrFFormats) {
  using F = TFloatFormat;
  // Ties are judged on the exact binary value: 0.125 is a true half and becomes 0.13, while 1.005
  // is stored slightly below and becomes 1.00. With Precision 2, 1234.5 has four integer digits,
  // too many for fixed notation, so it becomes 1.2E3. Rounding may also move the exponent, as
  // 9.9999 at three digits gives 1.00E+1.
  const TFloatFormatCase cases[] = {
      // fixed: Digits decimals, half away from zero on the exact digits
      {1234.5678, F::ffFixed, 15, 2, u"1234.57"},
      {0.125, F::ffFixed, 15, 2, u"0.13"},
      {-0.125, F::ffFixed, 15, 2, u"-0.13"},
      {2.5, F::ffFixed, 15, 0, u"3"},
      {0.005, F::ffFixed, 15, 2, u"0.01"},
      {2.675, F::ffFixed, 15, 2, u"2.67"},  // the double lies below the half
      {999.995, F::ffFixed, 15, 2, u"1000.00"},  // ... this one above it
      {1.005, F::ffFixed, 15, 2, u"1.00"},
      {0.004, F::ffFixed, 15, 2, u"0.00"},
      {-0.004, F::ffFixed, 15, 2, u"0.00"},  // rounded to zero: no sign
      {0.1, F::ffFixed, 18, 18, u"0.100000000000000006"},
      // more integer digits than the precision: general notation
      {1e20, F::ffFixed, 15, 2, u"1E20"},
      {1234.5, F::ffFixed, 2, 2, u"1.2E3"},
      // number: fixed with thousand separators
      {1234.5678, F::ffNumber, 15, 2, u"1,234.57"},
      {1234567, F::ffNumber, 15, 0, u"1,234,567"},
      {-123, F::ffNumber, 15, 1, u"-123.0"},
      {0.5, F::ffNumber, 15, 3, u"0.500"},
      // currency
      {-1234.5, F::ffCurrency, 15, 2, u"($1,234.50)"},
      {1234.5, F::ffCurrency, 15, 0, u"$1,235"},
      // exponent: Precision significant digits, Digits minimum exponent digits
      {1000, F::ffExponent, 15, 0, u"1.00000000000000E+3"},
      {1000, F::ffExponent, 4, 2, u"1.000E+03"},
      {-0.00123, F::ffExponent, 3, 4, u"-1.23E-0003"},
      {0, F::ffExponent, 15, 3, u"0.00000000000000E+000"},
      {12345, F::ffExponent, 30, 0, u"1.23450000000000000E+4"},  // at most 18 digits
      {9.9999, F::ffExponent, 3, 0, u"1.00E+1"},
      // general: Digits is the minimum exponent digits, no plus sign
      {1e20, F::ffGeneral, 15, 2, u"1E20"},
      {1e-10, F::ffGeneral, 15, 3, u"1E-010"},
      {123456789, F::ffGeneral, 4, 0, u"1.235E8"},
      {1234, F::ffGeneral, 4, 0, u"1234"},
      // special values in every format
      {std::numeric_limits<long double>::quiet_NaN(), F::ffFixed, 15, 2, u"NAN"},
      {-FloatTextInf, F::ffNumber, 15, 2, u"-INF"},
      {FloatTextInf, F::ffExponent, 15, 2, u"INF"},
      {FloatTextInf, F::ffCurrency, 15, 2, u"INF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FloatToStrF(c.Value, c.Format, c.Precision, c.Digits), String(c.Want))
        << static_cast<double>(c.Value) << " format " << int(c.Format);
}

TEST(FloatTextTest, DecimalSeparatorComesFromTheSettings) {
  TFormatSettings fs = TFormatSettings::Defaults();
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = u' ';
  EXPECT_EQ(FloatToStr(1.5e-5, fs), u"1,5E-5");
  EXPECT_EQ(FloatToStr(-0.25, fs), u"-0,25");
  EXPECT_EQ(FloatToStrF(1234567.891, TFloatFormat::ffNumber, 15, 2, fs), u"1 234 567,89");

  long double v = 0;
  EXPECT_TRUE(TryStrToFloat(u"1,5", v, fs));
  EXPECT_EQ(v, 1.5L);
  // The point is refused once the settings name a comma; there is no fallback to the default
  // separator.
  EXPECT_FALSE(TryStrToFloat(u"1.5", v, fs));
}

TEST(FloatTextTest, StrToFloatAcceptsThePlatformGrammar) {
  // Spaces around the number are skipped, and digits may be absent on one side of the point,
  // though not on both.
  const TFloatParseCase cases[] = {
      {u"1.5", 1.5L},
      {u"  -2.5e3  ", -2500},
      {u"+.5", 0.5},
      {u"5.", 5},
      {u"1E+2", 100},
      {u"1e-2", 0.01L},
      {u"0.1", 0.1L},
      {u"007", 7},
      {u"0.000", 0},
      {u"123456789012345678", 123456789012345678.0L},
      {u"1.18973149535723176502e+4932", LDBL_MAX},
      {u"1e-5000", 0},  // underflow gives zero
      {u"1e-4940", 0},  // so does a denormal result
  };
  for (const auto& c : cases) {
    // Starts at a value that no case expects, so a parser that returned true without storing a
    // result would be caught, even in the rows that want zero.
    long double v = -1;
    EXPECT_TRUE(TryStrToFloat(c.Text, v)) << String(c.Text);
    EXPECT_EQ(v, c.Want) << String(c.Text);
  }
  EXPECT_EQ(StrToFloat(u"0.1"), 0.1L);
}

TEST(FloatTextTest, StrToFloatRefusesOtherText) {
  // FloatToStr writes INF and NAN, but the parser does not take them back. Spaces are trimmed
  // while a tab is not, thousand separators are not accepted, and only ASCII digits count. 1e5000
  // is refused for overflow, whereas 1e-5000 above is accepted as zero.
  const char16_t* refused[] = {u"",     u" ",     u"1,000", u"1.2.3", u"INF", u"NAN", u"-INF", u"1e",
                               u"1e+",  u"e5",    u"1e5000", u".",    u"-",   u"+",   u"1 2",  u"0x10",
                               u"$10",  u"1.5f",  u"\t1",   u"1.0 x", u"--1", u"١"};
  for (const char16_t* s : refused) {
    // A marker value: a refused text must leave the caller's variable untouched.
    long double v = 42;
    EXPECT_FALSE(TryStrToFloat(s, v)) << String(s);
    EXPECT_EQ(v, 42) << "unchanged on failure: " << String(s);
  }
  EXPECT_EQ(MessageOf<EConvertError>([] { StrToFloat(u"1,5x"); }), u"'1,5x' is not a valid floating point value");
}

TEST(FloatTextTest, DoubleTargetRefusesOnlyWhatExceedsItsRange) {
  double d = 0;
  EXPECT_TRUE(TryStrToFloat(u"1e308", d));
  EXPECT_EQ(d, 1e308);
  EXPECT_TRUE(TryStrToFloat(u"-1.7976931348623157e308", d));
  EXPECT_EQ(d, -DBL_MAX);
  EXPECT_FALSE(TryStrToFloat(u"1.8e308", d));  // fits the 80-bit form, not a double
  // Below the smallest normal double but well inside the normal range of long double, so the rule
  // that turns denormal long double results into zero does not apply.
  EXPECT_TRUE(TryStrToFloat(u"1e-310", d));
  EXPECT_EQ(d, 1e-310);  // a denormal double is kept
  EXPECT_TRUE(TryStrToFloat(u"1e-400", d));
  // Too small even for a denormal double, and this still counts as success; only overflow is
  // refused.
  EXPECT_EQ(d, 0);

  long double e = 0;
  // The same text refused for a double above succeeds here, so the limit follows the type of the
  // target.
  EXPECT_TRUE(TryStrToFloat(u"1.8e308", e));
  EXPECT_EQ(e, 1.8e308L);
}

TEST(FloatTextTest, TextRoundTripsThroughFifteenDigits) {
  for (long double v : {0.1L, 1.0L / 3, 1e-300L, 123.456L, -9.87654321e300L, 6.02214076e23L}) {
    const String t = FloatToStr(v);
    // Compares texts and not numbers: 1/3 printed with fifteen digits reads back as a slightly
    // different value, but printing that value must give the same text again.
    EXPECT_EQ(FloatToStr(StrToFloat(t)), t);
  }
}
