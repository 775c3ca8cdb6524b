// The Boolean updaters: every numeric kind and text read from and written to
// a Boolean, the refused kinds, the text parser's statuses, hash, length,
// Variant and comparison, in plain and nullable blocks.
#include <gtest/gtest.h>

#include "Ferrin.Common.DataTypeMap.h"
#include "Ferrin.Common.Functions.h"
#include "Ferrin.ValueUpdater.Boolean.h"
#include "Sys.FmtBcd.h"
#include "ValueUpdaterTestSupport.h"

using namespace Sys;
using namespace Ferrin;
using namespace UpdaterTest;

namespace {

// Updaters are called through a class reference and take the block to work on as an argument, so
// one block can be handed to either class.
TValueUpdaterClass Plain() { return UpdaterClass<TBooleanUpdater>(); }
TValueUpdaterClass Nullable() { return UpdaterClass<TBooleanNullableUpdater>(); }

TEST(ValueUpdaterBooleanTest, TrueReadsAsOneInEveryNumericKindAndAsText) {
  for (TValueUpdaterClass u : {Plain(), Nullable()}) {
    TBlock b;
    u->SetBoolean(b(), true);
    EXPECT_EQ(u->GetByte(b()), 1);
    EXPECT_EQ(u->GetWord(b()), 1);
    EXPECT_EQ(u->GetLongWord(b()), 1u);
    EXPECT_EQ(u->GetUInt64(b()), 1u);
    EXPECT_EQ(u->GetShortInt(b()), 1);
    EXPECT_EQ(u->GetSmallInt(b()), 1);
    EXPECT_EQ(u->GetInteger(b()), 1);
    EXPECT_EQ(u->GetInt64(b()), 1);
    EXPECT_EQ(u->GetSingle(b()), 1.0f);
    EXPECT_EQ(u->GetDouble(b()), 1.0);
    EXPECT_EQ(u->GetExtended(b()), 1.0L);
    // Currency counts in ten-thousandths, so 1 has the raw value 10000.
    EXPECT_EQ(u->GetCurrency(b()).Raw(), 10000);
    const TBcd bcd = u->GetBCD(b());
    // True is held as 1.0, two digits with one after the point. The text form drops the trailing
    // zero, and comparison goes by value.
    EXPECT_EQ(bcd.Precision, 2);
    EXPECT_EQ(BcdScale(bcd), 1);
    EXPECT_EQ(BcdToStr(bcd), u"1");
    EXPECT_EQ(BcdCompare(bcd, StrToBcd(u"1.0")), 0);
    EXPECT_EQ(u->GetString(b()), u"True");
    EXPECT_EQ(u->GetWideString(b()).ToString(), u"True");
    EXPECT_EQ(u->GetAnsiString(b()), AnsiString("True"));
    EXPECT_EQ(u->ToString(b()), u"True");
    EXPECT_EQ(u->GetHashCode(b()), 1);
    EXPECT_EQ(u->GetLength(b()), -2147483647);
    EXPECT_EQ(u->GetScale(b()), -2147483647);
    const Variant v = TProbe::VariantOf(u, b());
    EXPECT_EQ(v.VType(), varBoolean);
    EXPECT_TRUE(v.AsBoolean());
  }
}

TEST(ValueUpdaterBooleanTest, FalseReadsAsZeroAndTheZeroBcd) {
  TBlock b;
  Plain()->SetBoolean(b(), false);
  EXPECT_EQ(Plain()->GetInt64(b()), 0);
  EXPECT_EQ(Plain()->GetDouble(b()), 0.0);
  EXPECT_EQ(Plain()->GetCurrency(b()).Raw(), 0);
  const TBcd zero = Plain()->GetBCD(b());
  // False yields a BCD of precision 0, not a 0.0 to match the 1.0 of true.
  EXPECT_EQ(zero.Precision, 0);
  EXPECT_TRUE(Ferrin::BcdIsZero(zero));
  EXPECT_EQ(Plain()->GetString(b()), u"False");
  EXPECT_EQ(Plain()->GetHashCode(b()), 0);
}

TEST(ValueUpdaterBooleanTest, AnyNonZeroNumberStoresTrue) {
  TBlock b;
  auto stored = [&](auto set) {
    // Each case starts from false, so a true result must come from the setter under test.
    Plain()->SetBoolean(b(), false);
    set();
    return Plain()->GetBoolean(b());
  };
  // This is 2 to the power of 32, whose low 32 bits are all zero; cutting it to an Integer first
  // would store false. The next case sets bit 63 alone.
  EXPECT_TRUE(stored([&] { Plain()->SetInt64(b(), 4294967296); }));  // all 64 bits count
  EXPECT_TRUE(stored([&] { Plain()->SetUInt64(b(), 1ull << 63); }));
  EXPECT_TRUE(stored([&] { Plain()->SetShortInt(b(), -1); }));
  // Fractions count as well: 0.5 would become 0 if it were truncated to an integer before the
  // test.
  EXPECT_TRUE(stored([&] { Plain()->SetDouble(b(), 0.5); }));
  EXPECT_TRUE(stored([&] { Plain()->SetSingle(b(), -1e-30f); }));
  // Raw 1 is 0.0001, the smallest amount a Currency can hold.
  EXPECT_TRUE(stored([&] { Plain()->SetCurrency(b(), Currency::FromRaw(1)); }));
  EXPECT_TRUE(stored([&] { Plain()->SetBCD(b(), StrToBcd(u"0.001")); }));
  EXPECT_FALSE(stored([&] { Plain()->SetInteger(b(), 0); }));
  EXPECT_FALSE(stored([&] { Plain()->SetExtended(b(), 0.0L); }));
  EXPECT_FALSE(stored([&] { Plain()->SetCurrency(b(), Currency()); }));
  EXPECT_FALSE(stored([&] { Plain()->SetBCD(b(), TBcd{}); }));
  // Zero is recognised by value, whether it is the blank BCD above or one parsed from text with
  // decimals.
  EXPECT_FALSE(stored([&] { Plain()->SetBCD(b(), StrToBcd(u"0.00")); }));
  // The storage byte is 0 or 1.
  Plain()->SetWord(b(), 500);
  // 500 is 0x01F4, so copying the low byte would leave 244 here. The updater stores 1 instead.
  EXPECT_EQ(b.Raw[1], 1);
}

TEST(ValueUpdaterBooleanTest, TextIsTrimmedAndReadByTheBooleanParser) {
  struct Case {
    const char16_t* Text;
    bool Value;
  };
  // Letter case does not matter, blanks, tabs and line breaks at the ends are dropped, and a
  // number counts as true unless it is zero, so -7 is true.
  for (const Case& c : {Case{u"  false\t", false}, Case{u"TRUE", true}, Case{u"1", true}, Case{u"0", false},
                        Case{u"-7", true}, Case{u"\r\nTrue ", true}}) {
    TBlock b;
    // Starting from the opposite value makes a setter that did nothing fail the check.
    Plain()->SetBoolean(b(), !c.Value);
    Plain()->SetString(b(), c.Text);
    EXPECT_EQ(Plain()->GetBoolean(b()), c.Value) << String(c.Text);
  }
  // Wide and ANSI text go through the same parser.
  TBlock b;
  Nullable()->SetWideString(b(), WideString(u" true "));
  EXPECT_TRUE(Nullable()->GetBoolean(b()));
  Nullable()->SetAnsiString(b(), AnsiString("False"));
  EXPECT_FALSE(Nullable()->GetBoolean(b()));
}

TEST(ValueUpdaterBooleanTest, TextThatIsNoBooleanRaisesTheStatusAndKeepsTheValue) {
  // Refused are other words, empty text, an incomplete word and a number with a trailing letter:
  // the parser wants the whole text to match.
  for (const char16_t* text : {u"yes", u"", u"tru", u"1x"}) {
    TBlock b;
    Nullable()->SetBoolean(b(), true);
    try {
      Nullable()->SetString(b(), text);
      ADD_FAILURE() << "accepted " << String(text);
    } catch (const EDataMappingError& e) {
      EXPECT_EQ(e.Message(), String(text) + u" is an invalid boolean value");
    }
    // The text is parsed before the block is touched, so after a refusal both the null flag and
    // the old value are as before.
    EXPECT_TRUE(Nullable()->GetHasValue(b()));
    EXPECT_TRUE(Nullable()->GetBoolean(b()));
  }
  // A null value stays null.
  TBlock n;
  // A new block is null for the nullable updater, and the failed write must not set its flag.
  EXPECT_THROW(Nullable()->SetString(n(), u"yes"), EDataMappingError);
  EXPECT_FALSE(Nullable()->GetHasValue(n()));
}

TEST(ValueUpdaterBooleanTest, DatesBytesGuidsAndReferencesAreRefusedBothWays) {
  TBlock b;
  Plain()->SetBoolean(b(), false);
  const String to = u"Value cannot be converted to ";
  EXPECT_EQ(MessageOf<EValueException>([&] { Plain()->GetDateTime(b()); }),
            Headed(u"TBooleanUpdater", to + u"DateTime\r\nSource data type: Boolean\r\nValue: False"));
  // The plain setter above did not mark the block as filled, so the nullable updater sees null. It
  // reports that first, before the refusal of the target type; storing true below is what lets the
  // next call reach the conversion message.
  EXPECT_EQ(MessageOf<EValueException>([&] { Nullable()->GetTimeStamp(b()); }),
            Headed(u"TBooleanNullableUpdater", u"Cannot convert Null to Boolean value"));
  Nullable()->SetBoolean(b(), true);
  EXPECT_EQ(MessageOf<EValueException>([&] { Nullable()->GetBytes(b()); }),
            Headed(u"TBooleanNullableUpdater", to + u"Bytes\r\nSource data type: Boolean\r\nValue: True"));
  EXPECT_THROW(Plain()->GetTime(b()), EValueException);
  EXPECT_THROW(Plain()->GetDate(b()), EValueException);
  EXPECT_THROW(Plain()->GetGUID(b()), EValueException);
  EXPECT_THROW(Plain()->GetXML(b()), EValueException);
  EXPECT_THROW(Plain()->GetObject(b()), EValueException);
  EXPECT_THROW(Plain()->GetInterface(b()), EValueException);
  // In the other direction the message names the source type, and the date appears as its day
  // number.
  EXPECT_EQ(MessageOf<EValueException>([&] { Plain()->SetDate(b(), TDate(45000.0)); }),
            Headed(u"TBooleanUpdater", to + u"Boolean\r\nSource data type: Date\r\nValue: 45000"));
}

TEST(ValueUpdaterBooleanTest, FalseSortsBeforeTrue) {
  TBlock t, f;
  Plain()->SetBoolean(t(), true);
  Nullable()->SetBoolean(f(), false);
  // The left side's updater and block come first, then the right block and its updater. Plain and
  // nullable blocks compare with each other directly.
  EXPECT_EQ(TProbe::Compare(Plain(), t(), f(), Nullable()), 1);
  EXPECT_EQ(TProbe::Compare(Nullable(), f(), t(), Plain()), -1);
  EXPECT_EQ(TProbe::Compare(Plain(), t(), t(), Plain()), 0);
  EXPECT_EQ(TProbe::TextOf(Nullable(), f()), u"False");
}

TEST(ValueUpdaterBooleanTest, ReadAndWriteCarryBooleansAndNulls) {
  TBlock plain, nullable;
  Plain()->SetBoolean(plain(), true);
  // Read fills its first block from the second, whose updater is the last argument. Write goes the
  // other way, from the first block into the second, and there the last argument is the target's
  // updater.
  Nullable()->Read(nullable(), plain(), Plain());
  EXPECT_TRUE(Nullable()->GetBoolean(nullable()));
  Nullable()->Clear(nullable());
  // Source and target are the same block here; writing null onto itself leaves it null.
  Nullable()->Write(nullable(), nullable(), Nullable());
  EXPECT_FALSE(Nullable()->GetHasValue(nullable()));
  // The class named in the error is the one that can't do its part: here the nullable source,
  // which has no value to give, and in the next check the plain target, which can't hold null.
  EXPECT_EQ(MessageOf<EValueException>([&] { Plain()->Read(plain(), nullable(), Nullable()); }),
            Headed(u"TBooleanNullableUpdater", u"Cannot convert Null to Boolean value"));
  EXPECT_EQ(MessageOf<EValueException>([&] { Nullable()->Write(nullable(), plain(), Plain()); }),
            Headed(u"TBooleanUpdater", u"Value cannot be set to Null"));
  // Neither failed transfer changed the plain block.
  EXPECT_TRUE(Plain()->GetBoolean(plain()));
  Plain()->SetBoolean(plain(), false);
  Plain()->Write(plain(), nullable(), Nullable());
  // A false that was carried over is a value, not null, so the flag must be set even though the
  // value is zero.
  EXPECT_TRUE(Nullable()->GetHasValue(nullable()));
  EXPECT_FALSE(Nullable()->GetBoolean(nullable()));
}

}  // namespace
