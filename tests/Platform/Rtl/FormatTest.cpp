// Format's grammar, every conversion type, and its errors with their texts;
// the process format settings and their scoped override.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "Sys.Exceptions.h"
#include "Sys.Format.h"
#include "TestSupport.h"

using namespace Sys;

namespace {

// The tests run Format over tables of calls with their expected text, then repeat selected cases
// with other settings. Format without explicit settings reads the process-wide ones, which a
// TFormatSettingsOverride replaces for as long as it lives. The tables therefore expect the US
// defaults, and any override has to end within its own scope. Error cases go through
// FormatErrorText, which turns the raised EConvertError into a string that a table row can hold.
struct TFormatCase {
  String Got;
  const char16_t* Want;
};

// An object with no content of its own. Its address serves as an object argument, which both %s
// and %p must refuse.
class TFormatProbe : public TObject {
  SYS_CLASS(TFormatProbe, TObject)
};

// The message of the EConvertError that f raises.
template <class F>
String FormatErrorText(F f) {
  return TestSupport::MessageOf<EConvertError>(f);
}

}  // namespace

TEST(FormatTest, ConversionTypesWidthPrecisionAndIndex) {
  const String abc = u"abc";
  // A typed null pointer is a string argument and prints as empty text, whereas a bare nullptr is
  // a pointer argument and prints as zeros under %p.
  const char16_t* nullWide = nullptr;
  // The calls run while the table is being built, so a row that raises ends the test before
  // anything is compared. Precision applies before width: %8.4d turns 7 into 0007 and then adds
  // four blanks. An index moves the argument pointer for good: with 1, 2, 3, 4, the format %2:d %d
  // %0:d takes 3, continues with 4 and goes back to 1. A star takes its argument before the value
  // does, so %*.*f reads 7 and 1 and then prints 2.25 as 2.3 in seven columns. A negative star
  // width does not left-align.
  const TFormatCase cases[] = {
      // literal text and percent signs
      {Format(u"plain"), u"plain"},
      {Format(u"100%%"), u"100%"},
      {Format(u"%%d%d", 1), u"%d1"},
      // d: signed, precision pads with zeros after the sign, width with blanks
      {Format(u"%d", 42), u"42"},
      {Format(u"%D", -42), u"-42"},
      {Format(u"%5d|", 42), u"   42|"},
      {Format(u"%-5d|", 42), u"42   |"},
      {Format(u"%05d", 42), u"   42"},
      {Format(u"%.5d", -42), u"-00042"},
      {Format(u"%8.4d", 7), u"    0007"},
      {Format(u"%2d", 12345), u"12345"},
      {Format(u"%d", std::numeric_limits<int64_t>::min()), u"-9223372036854775808"},
      {Format(u"%d", std::numeric_limits<uint64_t>::max()), u"18446744073709551615"},
      // u and x: two's complement at the argument's width
      {Format(u"%u", -1), u"4294967295"},
      {Format(u"%u", int64_t(-1)), u"18446744073709551615"},
      {Format(u"%x", 255), u"FF"},
      {Format(u"%x", -1), u"FFFFFFFF"},
      {Format(u"%X", int64_t(-2)), u"FFFFFFFFFFFFFFFE"},
      {Format(u"%.4x", 10), u"000A"},
      // e: precision = significant digits (default 15), at least 3 exponent digits
      {Format(u"%e", 1000.0), u"1.00000000000000E+003"},
      {Format(u"%.3e", -1234.5), u"-1.23E+003"},
      {Format(u"%e", 0.0), u"0.00000000000000E+000"},
      {Format(u"%.4E", 1.5e-10), u"1.500E-010"},
      // f: precision = decimals (default 2), rounding half away from zero
      {Format(u"%f", 3.14159), u"3.14"},
      {Format(u"%.0f", 2.5), u"3"},
      {Format(u"%.0f", -2.5), u"-3"},
      {Format(u"%.3f", 1.0), u"1.000"},
      {Format(u"%.1f", 0.05), u"0.1"},
      {Format(u"%f", -0.001), u"0.00"},
      {Format(u"%f", 1e20), u"1E20"},
      // g: general, 15 significant digits by default
      {Format(u"%g", 0.1), u"0.1"},
      {Format(u"%g", 1.0 / 3), u"0.333333333333333"},
      {Format(u"%.3g", 1234.5), u"1.23E003"},
      {Format(u"%g", 1e20), u"1E020"},
      // n: fixed with thousand separators
      {Format(u"%n", 1234567.891), u"1,234,567.89"},
      {Format(u"%.0n", -1234.5), u"-1,235"},
      {Format(u"%n", 999.0), u"999.00"},
      // m: currency layout and CurrencyDecimals
      {Format(u"%m", 1234.5), u"$1,234.50"},
      {Format(u"%m", -1234.5), u"($1,234.50)"},
      {Format(u"%m", TVarRec::CurrencyRaw(12345)), u"$1.23"},
      {Format(u"%.4m", TVarRec::CurrencyRaw(-12345)), u"($1.2345)"},
      // Currency arguments keep all their digits
      {Format(u"%.4f", TVarRec::CurrencyRaw(std::numeric_limits<int64_t>::max())), u"922337203685477.5807"},
      {Format(u"%g", TVarRec::CurrencyRaw(-5000)), u"-0.5"},
      // special values
      {Format(u"%f|%e|%n", std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
              -std::numeric_limits<double>::infinity()),
       u"NAN|INF|-INF"},
      {Format(u"%6f|", std::numeric_limits<double>::infinity()), u"   INF|"},
      // s: every string kind, precision truncates
      {Format(u"%s", abc), u"abc"},
      {Format(u"%s", WideString(u"wide")), u"wide"},
      {Format(u"%s", u"literal"), u"literal"},
      {Format(u"%s", "Gr\xC3\xBC\xC3\x9F" "e"), u"Grüße"},
      {Format(u"%s", u'x'), u"x"},
      {Format(u"[%s]", nullWide), u"[]"},
      {Format(u"%5s|", u"ab"), u"   ab|"},
      {Format(u"%-5s|", u"ab"), u"ab   |"},
      {Format(u"%.2s", u"abcdef"), u"ab"},
      {Format(u"%4.2s|", u"abcdef"), u"  ab|"},
      {Format(u"%.0s|", u'x'), u"|"},
      // p: 16 upper-case hex digits
      {Format(u"%p", reinterpret_cast<const void*>(uintptr_t(0xBEEF))), u"000000000000BEEF"},
      {Format(u"%p", nullptr), u"0000000000000000"},
      // index: sets the argument pointer, later arguments continue after it
      {Format(u"%1:s %0:s %s", u"a", u"b"), u"b a b"},
      {Format(u"%0:s-%0:s", u"x"), u"x-x"},
      {Format(u"%2:d %d %0:d", 1, 2, 3, 4), u"3 4 1"},
      {Format(u"%1:-4d|", 1, 2), u"2   |"},
      // "*" takes width and precision from Integer arguments
      {Format(u"%*d|", 5, 42), u"   42|"},
      {Format(u"%-*d|", 4, 7), u"7   |"},
      {Format(u"%.*f", 3, 1.0), u"1.000"},
      {Format(u"%*.*f|", 7, 1, 2.25), u"    2.3|"},
      {Format(u"%*d|", -3, 9), u"9|"},
  };
  // The rows have no names, so the index, counted from 0, is what identifies a failing one.
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].Got, String(cases[i].Want)) << "case " << i;
}

TEST(FormatTest, UsesTheGivenSettings) {
  TFormatSettings fs = TFormatSettings::Defaults();
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = u'.';
  fs.CurrencyString = u"€";
  // Layout 3 puts the symbol after the amount with a blank between them; layout 8 does the same
  // with a leading minus sign.
  fs.CurrencyFormat = 3;
  fs.NegCurrFormat = 8;
  // This affects %m only: in the same call %n keeps its own default of two decimals.
  fs.CurrencyDecimals = 1;
  // FormatV takes the arguments as a ready array of TVarRec, which Format otherwise builds from
  // its parameter list.
  const TVarRec args[] = {TVarRec(1234567.5), TVarRec(-1234.5), TVarRec(1.5)};
  EXPECT_EQ(FormatV(u"%n %m %m", args, fs), u"1.234.567,50 -1.234,5 € 1,5 €");

  // From here to the end of the test the calls without a settings argument use fs too, hence the
  // comma in 2,3.
  TFormatSettingsOverride scoped(fs);
  EXPECT_EQ(Format(u"%.1f", 2.25), u"2,3");
}

TEST(FormatTest, CurrencyLayoutsFollowCurrencyFormatAndNegCurrFormat) {
  // The position in each array is the layout code itself, so the order of the entries is part of
  // the expectation.
  const char16_t* positive[] = {u"$1.50", u"1.50$", u"$ 1.50", u"1.50 $"};
  const char16_t* negative[] = {u"($1.50)", u"-$1.50",  u"$-1.50",  u"$1.50-",  u"(1.50$)",  u"-1.50$",
                                u"1.50-$",  u"1.50$-",  u"-1.50 $", u"-$ 1.50", u"1.50 $-",  u"$ 1.50-",
                                u"$ -1.50", u"1.50- $", u"($ 1.50)", u"(1.50 $)"};
  TFormatSettings fs = TFormatSettings::Defaults();
  for (uint8_t i = 0; i < 4; ++i) {
    fs.CurrencyFormat = i;
    // The cast to int matters for the failure message, because a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(FloatToStrF(1.5, TFloatFormat::ffCurrency, 15, 2, fs), positive[i]) << int(i);
  }
  // CurrencyFormat still holds 3 from the loop above. The negative layouts must not depend on it,
  // which is why code 0 still gives the symbol first.
  for (uint8_t i = 0; i < 16; ++i) {
    fs.NegCurrFormat = i;
    EXPECT_EQ(FloatToStrF(-1.5, TFloatFormat::ffCurrency, 15, 2, fs), negative[i]) << int(i);
  }
}

TEST(FormatTest, MismatchAndMissingArgumentRaiseWithTheSpecifierText) {
  const TFormatProbe probe{};
  // An integer is not accepted for a floating-point type, nor a Boolean for any type tried here.
  // The quoted text covers the specifier only, without the text around it, and ends where
  // processing stopped. In %*d with 2.0 the star itself fails, so %* is quoted. In %.*f with only
  // the argument 2 the star succeeds and the value is missing, so the whole specifier is quoted.
  const struct {
    String Got;
    const char16_t* Want;
  } cases[] = {
      {FormatErrorText([] { Format(u"%d", u"abc"); }), u"Format '%d' invalid or incompatible with argument"},
      {FormatErrorText([] { Format(u"x %5.2f y", 1); }), u"Format '%5.2f' invalid or incompatible with argument"},
      {FormatErrorText([] { Format(u"%e", int64_t(1)); }), u"Format '%e' invalid or incompatible with argument"},
      {FormatErrorText([] { Format(u"%s", 1.5); }), u"Format '%s' invalid or incompatible with argument"},
      {FormatErrorText([] { Format(u"%x", 1.5); }), u"Format '%x' invalid or incompatible with argument"},
      {FormatErrorText([] { Format(u"%p", 1); }), u"Format '%p' invalid or incompatible with argument"},
      {FormatErrorText([] { Format(u"%d", true); }), u"Format '%d' invalid or incompatible with argument"},
      {FormatErrorText([] { Format(u"%s", false); }), u"Format '%s' invalid or incompatible with argument"},
      {FormatErrorText([&] { Format(u"%s", &probe); }), u"Format '%s' invalid or incompatible with argument"},
      {FormatErrorText([&] { Format(u"%p", &probe); }), u"Format '%p' invalid or incompatible with argument"},
      {FormatErrorText([] { Format(u"%y", 1); }), u"Format '%y' invalid or incompatible with argument"},
      {FormatErrorText([] { Format(u"50 %", 1); }), u"Format '%' invalid or incompatible with argument"},
      {FormatErrorText([] { Format(u"%-8.", 1); }), u"Format '%-8.' invalid or incompatible with argument"},
      {FormatErrorText([] { Format(u"%*d", 2.0, 1); }), u"Format '%*' invalid or incompatible with argument"},
      {FormatErrorText([] { Format(u"%d %d", 1); }), u"No argument for format '%d'"},
      {FormatErrorText([] { Format(u"%s"); }), u"No argument for format '%s'"},
      {FormatErrorText([] { Format(u"%2:d", 1); }), u"No argument for format '%2:d'"},
      {FormatErrorText([] { Format(u"%.*f", 2); }), u"No argument for format '%.*f'"},
      {FormatErrorText([] { Format(u"%*d"); }), u"No argument for format '%*'"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].Got, String(cases[i].Want)) << "case " << i;

  // The specifier is quoted up to 31 characters.
  const String longSpec = u"%" + String(40, u'0') + u"1d";
  EXPECT_EQ(FormatErrorText([&] { Format(longSpec, u"x"); }),
            u"Format '%" + String(30, u'0') + u"' invalid or incompatible with argument");
}

TEST(FormatSettingsTest, DefaultsAreFixedUsEnglish) {
  const TFormatSettings fs = TFormatSettings::Defaults();
  EXPECT_EQ(fs.CurrencyString, u"$");
  // Code 0 stands for the symbol directly before the amount, and for negative amounts the same in
  // parentheses, as the layout test shows.
  EXPECT_EQ(fs.CurrencyFormat, 0);
  EXPECT_EQ(fs.NegCurrFormat, 0);
  EXPECT_EQ(fs.CurrencyDecimals, 2);
  EXPECT_EQ(fs.ThousandSeparator, u',');
  EXPECT_EQ(fs.DecimalSeparator, u'.');
  EXPECT_EQ(fs.DateSeparator, u'/');
  EXPECT_EQ(fs.TimeSeparator, u':');
  EXPECT_EQ(fs.ListSeparator, u',');
  EXPECT_EQ(fs.ShortDateFormat, u"M/d/yyyy");
  EXPECT_EQ(fs.LongDateFormat, u"dddd, MMMM d, yyyy");
  EXPECT_EQ(fs.TimeAMString, u"AM");
  EXPECT_EQ(fs.TimePMString, u"PM");
  EXPECT_EQ(fs.ShortTimeFormat, u"h:mm AMPM");
  EXPECT_EQ(fs.LongTimeFormat, u"h:mm:ss AMPM");
  // The name arrays count from 0, with months starting at January and days at Sunday, so September
  // is at 8 and Saturday at 6.
  EXPECT_EQ(fs.ShortMonthNames[0], u"Jan");
  EXPECT_EQ(fs.LongMonthNames[8], u"September");
  EXPECT_EQ(fs.ShortDayNames[0], u"Sun");
  EXPECT_EQ(fs.LongDayNames[6], u"Saturday");
  EXPECT_EQ(fs.TwoDigitYearCenturyWindow, 50);
}

TEST(FormatSettingsTest, OverrideSwapsAndRestoresTheProcessSettings) {
  TFormatSettings fs = TFormatSettings::Defaults();
  fs.DecimalSeparator = u',';
  {
    TFormatSettingsOverride outer(fs);
    EXPECT_EQ(FormatSettings().DecimalSeparator, u',');
    EXPECT_EQ(FloatToStr(1.5), u"1,5");
    // The outer override must hold its own copy. If it referred to fs, this change would reach the
    // process settings and the check after the inner block would see a hash sign instead of a
    // comma.
    fs.DecimalSeparator = u'#';
    {
      // Each override puts back what it found, so nested ones have to end in reverse order, which
      // the block scopes ensure.
      TFormatSettingsOverride inner(fs);
      EXPECT_EQ(FloatToStr(1.5), u"1#5");
    }
    EXPECT_EQ(FloatToStr(1.5), u"1,5");
  }
  // With both overrides gone, the process settings are back at the defaults that the other tests
  // rely on.
  EXPECT_EQ(FormatSettings().DecimalSeparator, u'.');
  EXPECT_EQ(FloatToStr(1.5), u"1.5");
}
