// The text updaters (String, AnsiString, WideString): text read as numbers
// and Booleans with their statuses, numbers written as text, the length,
// hash and comparison of texts, and the empty-as-null matrix.
#include <gtest/gtest.h>

#include "Ferrin.Common.DataTypeMap.h"
#include "Ferrin.ValueUpdater.Strings.h"
#include "Ferrin.ValueUpdater.Unsigned.h"
#include "Sys.CodePages.h"
#include "Sys.FmtBcd.h"
#include "Sys.Format.h"
#include "ValueUpdaterTestSupport.h"

using namespace Sys;
using namespace Ferrin;
using namespace UpdaterTest;

namespace {

// Checks the text updaters by storing texts through one updater class and reading them back as
// numbers, Booleans, variants, hashes or other text kinds. The short functions here return the
// updater objects, which keep no value of their own: a call passes the storage block along, and a
// block has to be used with the class whose layout it holds. Failures come in two forms, a refusal
// naming the updater class for conversions that a kind does not offer, and a mapping error quoting
// the text for content that does not fit. Blocks that own text must give it up before they go,
// either through the wrapper below or by an explicit clear.
TValueUpdaterClass Str() { return UpdaterClass<TStringUpdater>(); }
TValueUpdaterClass StrN() { return UpdaterClass<TStringNullableUpdater>(); }
TValueUpdaterClass StrE() { return UpdaterClass<TStringEmptyAsNullUpdater>(); }
TValueUpdaterClass Ansi() { return UpdaterClass<TAnsiStringUpdater>(); }
TValueUpdaterClass AnsiN() { return UpdaterClass<TAnsiStringNullableUpdater>(); }
TValueUpdaterClass Wide() { return UpdaterClass<TWideStringUpdater>(); }
TValueUpdaterClass WideE() { return UpdaterClass<TWideStringEmptyAsNullUpdater>(); }

// A block whose text is released when the test ends.
struct TTextBlock {
  // Kept beside the block so that the destructor releases the text through the same class, and so
  // the same layout, that stored it.
  TValueUpdaterClass U;
  TBlock B;
  explicit TTextBlock(TValueUpdaterClass u) : U(u) {}
  TTextBlock(TValueUpdaterClass u, const String& text) : U(u) { U->SetString(B(), text); }
  // Storing the empty text drops the old one in plain, nullable and empty-as-null layouts alike.
  // Clear would not do here, because a plain updater raises on it.
  ~TTextBlock() { U->SetString(B(), String()); }
  void* operator()() noexcept { return B(); }
};

TEST(ValueUpdaterStringsTest, GetUpdaterHandsOutFourClassesPerKind) {
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::String, true), StrN());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::String, true, false), StrE());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::String, false, false), Str());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::AnsiString, true), AnsiN());
  EXPECT_EQ(TValueUpdater::GetUpdater(DataTypes::WideString, true, false), WideE());
  // The empty-as-null class derives from the plain one, so it stores a bare text with no flag. The
  // nullable class sits directly on the shared conversions instead, as the AnsiString check shows.
  EXPECT_EQ(StrE()->ClassType()->ClassParent()->ClassName(), u"TStringUpdater");
  EXPECT_EQ(Str()->ClassType()->ClassParent()->ClassName(), u"TCustomStringUpdater");
  EXPECT_EQ(AnsiN()->ClassType()->ClassParent()->ClassName(), u"TCustomAnsiStringUpdater");
  EXPECT_EQ(WideE()->DataType(), DataTypes::WideString);
}

TEST(ValueUpdaterStringsTest, TextReadsAsNumbers) {
  TTextBlock b(Str());
  struct Case {
    const char16_t* Text;
    int32_t Value;
  };
  // Surrounding spaces are ignored and an exponent is accepted, so "1e3" gives 1000. A fraction of
  // zero, as in "3.0", loses nothing and therefore raises no truncation error.
  for (const Case& c : {Case{u" 42 ", 42}, Case{u"1e3", 1000}, Case{u"3.0", 3}, Case{u"-7", -7}}) {
    Str()->SetString(b(), c.Text);
    EXPECT_EQ(Str()->GetInteger(b()), c.Value) << String(c.Text);
  }
  // The highest UInt64, 2^64 - 1. The next text is 2^63, one above the highest Int64, so a
  // conversion that went through a signed 64-bit integer would fail on both.
  Str()->SetString(b(), u"18446744073709551615");
  EXPECT_EQ(Str()->GetUInt64(b()), 18446744073709551615ull);
  Str()->SetString(b(), u"9223372036854775808");
  EXPECT_EQ(Str()->GetUInt64(b()), 9223372036854775808ull);
  // Just inside the Single range, which ends near 3.4028e38; the failure table below uses 3.5e38,
  // just outside it.
  Str()->SetString(b(), u"3.4e38");
  EXPECT_EQ(Str()->GetSingle(b()), 3.4e38f);
  // Raw counts ten-thousandths, so 1.2345 is held as 12345 with no digit lost.
  Str()->SetString(b(), u"1.2345");
  EXPECT_EQ(Str()->GetCurrency(b()).Raw(), 12345);
  Str()->SetString(b(), u"12.50");
  EXPECT_EQ(BcdToStr(Str()->GetBCD(b())), u"12.5");
  TTextBlock a(Ansi(), u"  255");
  EXPECT_EQ(Ansi()->GetByte(a()), 255);
}

TEST(ValueUpdaterStringsTest, TextThatIsNoFittingNumberRaisesItsStatusAndStaysUnchanged) {
  struct Case {
    const char16_t* Text;
    TValueKind Kind;
    const char16_t* Message;
  };
  // The table also fixes which status wins: "-1.5" read as UInt64 is both negative and fractional,
  // and is reported as out of range. "1.23456" has five decimals where Currency holds four, so it
  // counts as truncated.
  const Case cases[] = {
      {u"3.5", TValueKind::Integer, u"Fractional part was truncated: 3.5"},
      {u"300", TValueKind::Byte, u"Value is out of range: 300"},
      {u"abc", TValueKind::Integer, u"abc is an invalid integer value"},
      {u"-1", TValueKind::UInt64, u"Value is out of range: -1"},
      {u"-1.5", TValueKind::UInt64, u"Value is out of range: -1.5"},
      {u"3.5e38", TValueKind::Single, u"Value is out of range: 3.5e38"},
      {u"abc", TValueKind::Double, u"abc is an invalid numeric value"},
      {u"1.23456", TValueKind::Currency, u"Fractional part was truncated: 1.23456"},
  };
  for (const Case& c : cases) {
    TTextBlock b(Str(), c.Text);
    EXPECT_EQ(MappingError([&] {
                switch (c.Kind) {
                  case TValueKind::Integer: Str()->GetInteger(b()); break;
                  case TValueKind::Byte: Str()->GetByte(b()); break;
                  case TValueKind::UInt64: Str()->GetUInt64(b()); break;
                  case TValueKind::Single: Str()->GetSingle(b()); break;
                  case TValueKind::Double: Str()->GetDouble(b()); break;
                  // Stands for Currency, the one kind in the table without a case of its own. A
                  // row of a new kind needs its own case, or it would be read as Currency.
                  default: Str()->GetCurrency(b()); break;
                }
              }),
              c.Message);
    EXPECT_EQ(Str()->GetString(b()), c.Text);
  }
}

TEST(ValueUpdaterStringsTest, OnlyWideStringConvertsBooleans) {
  TTextBlock s(Str(), u"True");
  EXPECT_EQ(MessageOf<EValueException>([&] { Str()->GetBoolean(s()); }),
            Headed(u"TStringUpdater", u"Value cannot be converted to Boolean\r\nSource data type: String\r\nValue: True"));
  EXPECT_EQ(MessageOf<EValueException>([&] { Ansi()->SetBoolean(s(), true); }),
            Headed(u"TAnsiStringUpdater",
                   u"Value cannot be converted to AnsiString\r\nSource data type: Boolean\r\nValue: True"));
  // WideString ignores case and surrounding spaces and also takes "0". A word it doesn't know
  // gives a mapping error, not the refusal that String raises for even a well-formed "True".
  TTextBlock w(Wide(), u" true ");
  EXPECT_TRUE(Wide()->GetBoolean(w()));
  Wide()->SetString(w(), u"0");
  EXPECT_FALSE(Wide()->GetBoolean(w()));
  Wide()->SetString(w(), u"yes");
  EXPECT_EQ(MappingError([&] { Wide()->GetBoolean(w()); }), u"yes is an invalid boolean value");
  Wide()->SetBoolean(w(), false);
  EXPECT_EQ(Wide()->GetString(w()), u"False");
  // Dates, bytes and GUIDs are refused both ways.
  EXPECT_THROW(Wide()->GetDateTime(w()), EValueException);
  EXPECT_THROW(Str()->SetBytes(s(), TBytes{1}), EValueException);
  EXPECT_THROW(Ansi()->GetGUID(s()), EValueException);
}

TEST(ValueUpdaterStringsTest, NumbersAreWrittenAsTextWithinFiftyCharacters) {
  TTextBlock b(Str());
  // 125000 ten-thousandths are 12.5; trailing zeros are not written, so 3 comes out without a
  // separator.
  Str()->SetCurrency(b(), Currency::FromRaw(125000));
  EXPECT_EQ(Str()->GetString(b()), String(u"12") + FormatSettings().DecimalSeparator + u"5");
  Str()->SetCurrency(b(), Currency(3));
  EXPECT_EQ(Str()->GetString(b()), u"3");
  Str()->SetCurrency(b(), Currency::FromRaw(-2500));
  EXPECT_EQ(Str()->GetString(b()), u"-0.25");
  Str()->SetInteger(b(), -12);
  EXPECT_EQ(Str()->GetString(b()), u"-12");
  Str()->SetUInt64(b(), 18446744073709551615ull);
  EXPECT_EQ(Str()->GetString(b()), u"18446744073709551615");
  Str()->SetDouble(b(), 0.5);
  EXPECT_EQ(Str()->GetString(b()), u"0.5");

  // Sixty integer digits cannot be shortened to fifty characters without changing the magnitude,
  // so the status is "too long". The next value has one integer digit and 55 decimals; it would
  // fit by dropping decimals, so it is reported as truncated.
  const String sixty(60, u'9');
  EXPECT_EQ(MappingError([&] { Str()->SetBCD(b(), StrToBcd(sixty)); }), u"Value is too long: " + sixty);
  const String longFraction = String(u"1.") + String(55, u'1');
  TBcd frac;
  ASSERT_TRUE(TryStrToBcd(longFraction, frac));
  // Guards the case itself: had parsing already shortened the fraction to fifty characters or
  // fewer, the write below would have nothing to refuse.
  ASSERT_GT(BcdToStr(frac).Length(), 50);
  EXPECT_EQ(MappingError([&] { Str()->SetBCD(b(), frac); }), u"Fractional part was truncated: " + BcdToStr(frac));
  // Still the text from SetDouble, so neither failed write touched the block.
  EXPECT_EQ(Str()->GetString(b()), u"0.5");
}

TEST(ValueUpdaterStringsTest, AnsiTextConvertsThroughTheCodePage) {
  TTextBlock a(Ansi());
  Ansi()->SetString(a(), u"caf\u00E9");
  // Four bytes, as the accented letter takes one byte in the code page. The test relies on an ANSI
  // code page that has this letter as a single byte; in UTF-8 the length would be 5.
  EXPECT_EQ(Ansi()->GetAnsiString(a()).Length(), 4);
  EXPECT_EQ(Ansi()->GetString(a()), u"caf\u00E9");
  EXPECT_EQ(Ansi()->GetWideString(a()).ToString(), u"caf\u00E9");
  EXPECT_EQ(TProbe::VariantOf(Ansi(), a()).VType(), varString);
  TTextBlock w(Wide(), u"x");
  EXPECT_EQ(TProbe::VariantOf(Wide(), w()).VType(), varOleStr);
  TTextBlock s(Str(), u"x");
  EXPECT_EQ(TProbe::VariantOf(Str(), s()).VType(), varUString);
}

TEST(ValueUpdaterStringsTest, LengthAndHashAreThoseOfTheContent) {
  TTextBlock s(Str(), u"abc"), w(Wide(), u"abc"), a(Ansi(), u"abc");
  TBlock n;
  StrN()->SetString(n(), u"abc");
  // String, nullable String and WideString must agree on the hash of the same text, and the null
  // flag plays no part in it. AnsiString gives another value for "abc", so hashes cannot be
  // compared between it and the others.
  EXPECT_EQ(static_cast<uint32_t>(Str()->GetHashCode(s())), 0x9E19BCFDu);
  EXPECT_EQ(static_cast<uint32_t>(StrN()->GetHashCode(n())), 0x9E19BCFDu);
  EXPECT_EQ(static_cast<uint32_t>(Wide()->GetHashCode(w())), 0x9E19BCFDu);
  EXPECT_EQ(static_cast<uint32_t>(Ansi()->GetHashCode(a())), 0x40607FDFu);
  EXPECT_EQ(Str()->GetLength(s()), 3);
  EXPECT_EQ(Wide()->GetLength(w()), 3);
  EXPECT_EQ(Ansi()->GetLength(a()), 3);
  Ansi()->SetString(a(), u"\u00E9\u00E9");
  EXPECT_EQ(Ansi()->GetLength(a()), 2);  // bytes
  EXPECT_EQ(Str()->GetScale(s()), NoValueLength);
  // A bare block has no destructor to release its text, so it is cleared by hand.
  StrN()->Clear(n());
}

TEST(ValueUpdaterStringsTest, ComparisonIsLinguisticWithOrdinalTies) {
  TTextBlock ten(Str(), u"10"), lower(Str(), u"abc"), upper(Str(), u"ABC");
  TBlock nine;
  UpdaterClass<TByteUpdater>()->SetByte(nine(), 9);
  // The number is compared as text: "10" sorts before "9" because "1" comes before "9". A numeric
  // comparison would give 1.
  EXPECT_EQ(TProbe::Compare(Str(), ten(), nine(), UpdaterClass<TByteUpdater>()), -1);
  // Case is significant, and texts that differ never compare equal.
  const int32_t r = TProbe::Compare(Str(), lower(), upper(), Str());
  // Only the sign's reversal is checked, not which case sorts first.
  EXPECT_NE(r, 0);
  EXPECT_EQ(TProbe::Compare(Str(), upper(), lower(), Str()), -r);
  EXPECT_EQ(TProbe::Compare(Str(), lower(), lower(), Str()), 0);
  // Texts the collation takes as equal (a control character is ignorable)
  // are ordered by their code units, as their hashes differ.
  TTextBlock plain(Str(), u"ab"), ctl(Str(), String(u"a\u0001b"));
  // Without this tie in the collation, the checks below would pass without reaching the code unit
  // comparison.
  ASSERT_EQ(LocaleCompare(u"ab", u"a\u0001b"), 0);
  const int32_t t = TProbe::Compare(Str(), plain(), ctl(), Str());
  EXPECT_NE(t, 0);
  EXPECT_EQ(TProbe::Compare(Str(), ctl(), plain(), Str()), -t);
  // AnsiString sorts with the string sort: the hyphen before letters.
  TTextBlock hy(Ansi(), u"a-c"), ab(Ansi(), u"ab");
  // A word sort gives the hyphen almost no weight and would compare "ac" with "ab", giving 1
  // instead of -1.
  EXPECT_EQ(TProbe::Compare(Ansi(), hy(), ab(), Ansi()), -1);
  EXPECT_EQ(TProbe::Compare(Ansi(), ab(), hy(), Ansi()), 1);
}

// The empty-as-null matrix: an empty text is null for every public
// operation but the text getters, and every way of storing null leaves the
// empty text.
TEST(ValueUpdaterStringsTest, EmptyTextCountsAsNullInEmptyAsNullValues) {
  // Nothing is stored first: a zero-filled block already holds the empty text.
  TTextBlock e(StrE());
  EXPECT_FALSE(StrE()->GetHasValue(e()));
  EXPECT_EQ(StrE()->GetString(e()), u"");
  EXPECT_EQ(StrE()->GetAnsiString(e()), AnsiString());
  EXPECT_EQ(StrE()->ToString(e()), u"NULL");
  EXPECT_EQ(StrE()->GetHashCode(e()), 0);
  EXPECT_EQ(StrE()->GetLength(e()), NoValueLength);
  EXPECT_FALSE(StrE()->GetStringNullable(e()).HasValue());
  // The message names the stored type, String, and not the Integer that was asked for.
  EXPECT_EQ(MessageOf<EValueException>([&] { StrE()->GetInteger(e()); }),
            Headed(u"TStringEmptyAsNullUpdater", u"Cannot convert Null to String value"));
  EXPECT_TRUE(TProbe::EmptyAsNull(StrE()));
  EXPECT_FALSE(TProbe::EmptyAsNull(Str()));
  EXPECT_TRUE(StrE()->CanBeNull());

  // Written into a nullable Integer it nulls it; into a plain one it is
  // refused there.
  TBlock in, ip;
  // Starts with a value, so that the missing value afterwards proves the write cleared it.
  UpdaterClass<TLongWordNullableUpdater>()->SetLongWord(in(), 5);
  StrE()->Write(e(), in(), UpdaterClass<TLongWordNullableUpdater>());
  EXPECT_FALSE(UpdaterClass<TLongWordNullableUpdater>()->GetHasValue(in()));
  // The header names the receiving class, since the refusal comes from the target.
  EXPECT_EQ(MessageOf<EValueException>([&] { StrE()->Write(e(), ip(), UpdaterClass<TLongWordUpdater>()); }),
            Headed(u"TLongWordUpdater", u"Value cannot be set to Null"));

  // Storing null in any form leaves the empty text.
  StrE()->SetString(e(), u"abc");
  EXPECT_EQ(StrE()->GetHashCode(e()), static_cast<int32_t>(0x9E19BCFDu));
  StrE()->SetStringNullable(e(), StringNullable());
  EXPECT_FALSE(StrE()->GetHasValue(e()));
  StrE()->SetString(e(), u"abc");
  StrE()->Clear(e());
  EXPECT_FALSE(StrE()->GetHasValue(e()));

  // The three Clears.
  TTextBlock p(Str(), u"x");
  EXPECT_EQ(MessageOf<EValueException>([&] { Str()->Clear(p()); }),
            Headed(u"TStringUpdater", u"Value cannot be set to Null"));
  TBlock n;
  StrN()->SetString(n(), u"x");
  // Clearing also drops the text, so this block needs no release. Unlike the empty-as-null class,
  // the nullable one then raises even when asked for its text.
  StrN()->Clear(n());
  EXPECT_FALSE(StrN()->GetHasValue(n()));
  EXPECT_EQ(MessageOf<EValueException>([&] { StrN()->GetString(n()); }),
            Headed(u"TStringNullableUpdater", u"Cannot convert Null to String value"));
}

TEST(ValueUpdaterStringsTest, ReadAndWriteMoveTextsBetweenKinds) {
  TTextBlock s(Str(), u"caf\u00E9"), w(WideE()), a(Ansi());
  // Read takes the receiving block first and the source with its updater after it. Write is the
  // reverse: its first block is the source.
  WideE()->Read(w(), s(), Str());
  EXPECT_EQ(WideE()->GetString(w()), u"caf\u00E9");
  WideE()->Write(w(), a(), Ansi());
  EXPECT_EQ(Ansi()->GetString(a()), u"caf\u00E9");
  TBlock n;
  StrN()->Read(n(), w(), WideE());
  EXPECT_EQ(StrN()->GetString(n()), u"caf\u00E9");
  WideE()->Clear(w());
  // The block still holds the earlier text, so reading a null source must replace it with null;
  // that also releases the text, and no Clear is needed at the end.
  StrN()->Read(n(), w(), WideE());
  EXPECT_FALSE(StrN()->GetHasValue(n()));
}

}  // namespace
