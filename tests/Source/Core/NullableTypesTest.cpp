// Nullable records: the shared null rules over all 23 records (one typed
// test), then each family's conversions, arithmetic, errors and texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Ferrin.Dictionary.h"
#include "Ferrin.Errors.h"
#include "Ferrin.NullableTypes.h"
#include "Sys.Format.h"
#include "Sys.Rtti.h"
#include "Sys.TypeInfo.h"
#include "TestSupport.h"

using namespace Sys;
using namespace Ferrin;

namespace {

// Two distinct values per record (Low < High where the record is ordered),
// and the names both messages use.
template <class R>
struct NullableSample;

// Writes one specialisation of NullableSample. Low and High return the record's ValueType, so the
// literals are converted once, here. The two names differ only for the byte-array and GUID
// records, whose Variant error says Bytes and GUID where the Null error says TBytes and TGUID.
#define NULLABLE_SAMPLE(R, code, name, variantName, low, high)          \
  template <>                                                           \
  struct NullableSample<R> {                                            \
    static constexpr DataTypeCode Code = code;                          \
    static constexpr const char16_t* Name = name;                       \
    static constexpr const char16_t* VariantName = variantName;         \
    static typename R::ValueType Low() { return low; }                  \
    static typename R::ValueType High() { return high; }                \
  };

// The two stamps differ only in their last field, so a comparison that stops early would call them
// equal.
const TSQLTimeStamp StampLow{2020, 1, 2, 3, 4, 5, 6};
const TSQLTimeStamp StampHigh{2020, 1, 2, 3, 4, 5, 7};
// GuidA and GuidB differ only in the last byte, 11 against 12, so equality has to look at all 16
// bytes.
constexpr TGUID GuidA{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
constexpr TGUID GuidB{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 12}};

// Several pairs are chosen at a boundary. 4000000000 and 18000000000000000000 exceed the signed
// range of their width, the Currency values are the smallest steps around zero, "B" sorts before
// "a" only by character code, and 7F before 80 only as unsigned bytes. The byte arrays stand in
// parentheses because the preprocessor would split them at their commas.
NULLABLE_SAMPLE(BooleanNullable, 1, u"Boolean", u"Boolean", false, true)
NULLABLE_SAMPLE(ByteNullable, 2, u"Byte", u"Byte", 1, 200)
NULLABLE_SAMPLE(ShortIntNullable, 6, u"ShortInt", u"ShortInt", -100, 100)
NULLABLE_SAMPLE(WordNullable, 3, u"Word", u"Word", 1, 60000)
NULLABLE_SAMPLE(SmallIntNullable, 7, u"SmallInt", u"SmallInt", -30000, 30000)
NULLABLE_SAMPLE(LongWordNullable, 4, u"LongWord", u"LongWord", 1, 4000000000u)
NULLABLE_SAMPLE(IntegerNullable, 8, u"Integer", u"Integer", -5, 5)
NULLABLE_SAMPLE(UInt64Nullable, 5, u"UInt64", u"UInt64", 1, 18000000000000000000ull)
NULLABLE_SAMPLE(Int64Nullable, 9, u"Int64", u"Int64", -5000000000ll, 5000000000ll)
NULLABLE_SAMPLE(SingleNullable, 10, u"Single", u"Single", -1.5f, 2.25f)
NULLABLE_SAMPLE(DoubleNullable, 11, u"Double", u"Double", 0.1, 0.2)
NULLABLE_SAMPLE(ExtendedNullable, 12, u"Extended", u"Extended", 1.0L / 3, 2.0L / 3)
NULLABLE_SAMPLE(CurrencyNullable, 13, u"Currency", u"Currency", Currency::FromRaw(-1), Currency::FromRaw(1))
NULLABLE_SAMPLE(TBcdNullable, 14, u"TBcd", u"TBcd", StrToBcd(u"-1.5"), StrToBcd(u"12.25"))
NULLABLE_SAMPLE(TDateNullable, 15, u"TDate", u"TDate", TDate(40000.0), TDate(40001.0))
NULLABLE_SAMPLE(TTimeNullable, 16, u"TTime", u"TTime", TTime(0.25), TTime(0.5))
NULLABLE_SAMPLE(TDateTimeNullable, 17, u"TDateTime", u"TDateTime", TDateTime(40000.25), TDateTime(40000.5))
NULLABLE_SAMPLE(TSQLTimeStampNullable, 18, u"TSQLTimeStamp", u"TSQLTimeStamp", StampLow, StampHigh)
NULLABLE_SAMPLE(StringNullable, 19, u"String", u"String", String(u"B"), String(u"a"))
NULLABLE_SAMPLE(AnsiStringNullable, 20, u"AnsiString", u"AnsiString", AnsiString("\x7F"), AnsiString("\x80"))
NULLABLE_SAMPLE(WideStringNullable, 21, u"WideString", u"WideString", WideString(u"ab"), WideString(u"abc"))
NULLABLE_SAMPLE(TBytesNullable, 25, u"TBytes", u"Bytes", (TBytes{1, 2}), (TBytes{1, 2, 3}))
NULLABLE_SAMPLE(TGUIDNullable, 27, u"TGUID", u"GUID", GuidA, GuidB)

#undef NULLABLE_SAMPLE

template <class R>
constexpr bool IsOrdered = requires(const R& a, const R& b) { a < b; };

// Builds the expected text for reading a null record; the name is the record's own, not the
// Variant one.
std::string NullMessage(const char16_t* name) {
  return "Cannot convert Null to " + String(name).ToUtf8() + " value";
}

// Returns the text of the record's own exception. Another exception type passes through and fails
// the test, and a call that raises nothing yields a text that matches no expected message.
template <class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const ENullableTypeException& e) {
    return e.Message().ToUtf8();
  }
  return "<no ENullableTypeException>";
}

}  // namespace

// The fixture is empty and only carries the type parameter. Each typed test below is compiled and
// run once per record in the list, and a listed record without a NullableSample does not compile.
template <class R>
class NullRulesTest : public ::testing::Test {};

using AllNullables =
    ::testing::Types<BooleanNullable, ByteNullable, ShortIntNullable, WordNullable, SmallIntNullable, LongWordNullable,
                     IntegerNullable, UInt64Nullable, Int64Nullable, SingleNullable, DoubleNullable, ExtendedNullable,
                     CurrencyNullable, TBcdNullable, TDateNullable, TTimeNullable, TDateTimeNullable,
                     TSQLTimeStampNullable, StringNullable, AnsiStringNullable, WideStringNullable, TBytesNullable,
                     TGUIDNullable>;
TYPED_TEST_SUITE(NullRulesTest, AllNullables);

TYPED_TEST(NullRulesTest, NullIsZeroBitsAndNeverRaisesWhereItMayNot) {
  using R = TypeParam;
  using Sample = NullableSample<R>;
  EXPECT_EQ(R::DataType, Sample::Code);

  // Zero-filled memory, as in a fresh entity buffer, is a null record.
  R null;
  std::memset(static_cast<void*>(&null), 0, sizeof(R));
  EXPECT_FALSE(null.HasValue());
  EXPECT_EQ(null.ToString(), u"");
  EXPECT_TRUE(null == R());
  // The flag is the byte right after the value.
  const R set = Sample::High();
  // Reads the flag as raw memory, so both its offset and its stored value of 1 are part of the
  // layout that is fixed here.
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&set)[R::HasValueOffset()], 1);

  // Value and GetValue have to fail alike, with the same text.
  EXPECT_EQ(MessageOf([&] { (void)null.Value(); }), NullMessage(Sample::Name));
  EXPECT_EQ(MessageOf([&] { (void)null.GetValue(); }), NullMessage(Sample::Name));
}

TYPED_TEST(NullRulesTest, RegisteredFieldsReachValueAndFlagInPlace) {
  using R = TypeParam;
  const TRttiType* t = TRttiContext::Create().GetType<R>();
  ASSERT_TRUE(t->IsRegistered());
  const TRttiField* value = t->GetField(u"FValue");
  const TRttiField* flag = t->GetField(u"FHasValue");
  ASSERT_TRUE(value && flag);
  // With the value at offset 0, the address of a record is also the address of its value.
  EXPECT_EQ(value->Offset(), 0);
  EXPECT_EQ(static_cast<std::size_t>(flag->Offset()), R::HasValueOffset());
  // The value moves alone; the record has it once the flag is set.
  R src = NullableSample<R>::High();
  R dst;
  // Moves only FValue through the type information. The flag of dst stays unset, so the record
  // still counts as null although the value is already there.
  value->SetValue(&dst, value->GetValue(&src));
  EXPECT_FALSE(dst.HasValue());
  // Setting the flag through its own field completes the record, which now equals the source.
  flag->SetValue(&dst, TValue(true));
  EXPECT_TRUE(dst == src);
}

TYPED_TEST(NullRulesTest, EqualityTreatsNullAsAValueOfItsOwn) {
  using R = TypeParam;
  using Sample = NullableSample<R>;
  const R null, otherNull;
  const R low = Sample::Low(), high = Sample::High();
  // Two nulls are equal, unlike in SQL, where such a comparison gives no truth value.
  EXPECT_TRUE(null == otherNull);
  EXPECT_FALSE(null != otherNull);
  // Both operand orders are tried, since each side may be the null one.
  EXPECT_FALSE(null == low);
  EXPECT_FALSE(low == null);
  EXPECT_TRUE(null != low);
  EXPECT_TRUE(low != null);
  // Compares with a freshly built record, so equality rests on the content and not on the object.
  EXPECT_TRUE(low == R(Sample::Low()));
  EXPECT_FALSE(low != R(Sample::Low()));
  EXPECT_FALSE(low == high);
  EXPECT_TRUE(low != high);
}

TYPED_TEST(NullRulesTest, OrderingIsFalseWheneverEitherSideIsNull) {
  using R = TypeParam;
  using Sample = NullableSample<R>;
  // Decided at compile time: the comparisons in this branch would not compile for a record without
  // ordering operators.
  if constexpr (IsOrdered<R>) {
    const R null;
    const R low = Sample::Low(), high = Sample::High();
    // The loop covers null against null as well as null against a value. So null <= null is false
    // although null == null is true, and code must not derive one operator from another.
    for (const R* v : {&null, &low}) {
      EXPECT_FALSE(null < *v);
      EXPECT_FALSE(null <= *v);
      EXPECT_FALSE(null > *v);
      EXPECT_FALSE(null >= *v);
      EXPECT_FALSE(*v < null);
      EXPECT_FALSE(*v <= null);
      EXPECT_FALSE(*v > null);
      EXPECT_FALSE(*v >= null);
    }
    EXPECT_TRUE(low < high);
    EXPECT_TRUE(low <= high);
    EXPECT_FALSE(low > high);
    EXPECT_FALSE(low >= high);
    EXPECT_TRUE(high > low);
    EXPECT_TRUE(high >= low);
    EXPECT_TRUE(low <= low);
    EXPECT_TRUE(low >= low);
    EXPECT_FALSE(low < low);
  } else {
    // TBytes and TGUID records have no ordering at all.
    static_assert(std::is_same_v<R, TBytesNullable> || std::is_same_v<R, TGUIDNullable>);
  }
}

TYPED_TEST(NullRulesTest, ValueFlagAndCopiesFollowAssignment) {
  using R = TypeParam;
  using Sample = NullableSample<R>;
  R r;
  r.SetValue(Sample::High());
  EXPECT_TRUE(r.HasValue());
  // Compared as records, because the record's equality exists for all 23 types and also covers
  // values such as byte arrays.
  EXPECT_EQ(R(r.Value()), R(Sample::High()));
  EXPECT_NE(r.ToString(), u"");
  // Taken before r is nulled below, so it shows that a copy keeps its own flag and value.
  const R copy = r;
  EXPECT_TRUE(copy.HasValue());
  EXPECT_EQ(copy, r);
  r = R();  // assignment from a null record
  EXPECT_FALSE(r.HasValue());
  EXPECT_TRUE(copy.HasValue());
  r = Sample::Low();
  // Goes through the conversion from Variant. Null is the one Variant that each record accepts
  // without a value of its own kind.
  r = Sys::Null();  // a Null Variant nulls the record again
  EXPECT_FALSE(r.HasValue());
  EXPECT_EQ(r, R());
}

TYPED_TEST(NullRulesTest, VariantEmptyAndUnacceptedTypesRaiseWithTheVariantName) {
  using R = TypeParam;
  using Sample = NullableSample<R>;
  // An empty Variant has no text, so the message ends right after "Value: ". Empty is not Null:
  // Null clears the record, while empty raises.
  const std::string head = "Value cannot be converted to " + String(Sample::VariantName).ToUtf8() + " from Variant\r\nValue: ";
  EXPECT_EQ(MessageOf([] { [[maybe_unused]] R r = Variant(); }), head);
  // An array is accepted by no record; its missing text leaves the second
  // line empty.
  EXPECT_EQ(MessageOf([] { [[maybe_unused]] R r = VarArrayOf({Variant(1)}); }), head);
}

// ------------------------------------------------------------ integers

TEST(NullableIntegerTest, PlainValuesPassByTruncationAndExtension) {
  // Only the low 8 bits are kept: 300 - 256 = 44.
  EXPECT_EQ(ByteNullable(300).Value(), 44);
  // The sign is extended first, so -1 becomes 64 one bits, which is the largest unsigned value.
  EXPECT_EQ(UInt64Nullable(int8_t{-1}).Value(), std::numeric_limits<uint64_t>::max());
  // The 32 bits stay the same and are read as signed.
  EXPECT_EQ(IntegerNullable(uint32_t{0xFFFFFFFF}).Value(), -1);
  // 200 has the sign bit of 8 bits set and reads as 200 - 256 = -56.
  EXPECT_EQ(ShortIntNullable(uint8_t{200}).Value(), -56);
  EXPECT_EQ(LongWordNullable(int64_t{-1}).Value(), 0xFFFFFFFFu);
  // The source is unsigned, so it is widened with zeros and stays 4294967295 instead of becoming
  // -1.
  EXPECT_EQ(Int64Nullable(LongWordNullable(0xFFFFFFFFu)).Value(), 0xFFFFFFFFll);
}

TEST(NullableIntegerTest, VariantsConvertThroughThePlatformAndTruncate) {
  // The Variant path cuts the value just as the plain one does, without a range error.
  EXPECT_EQ(ByteNullable(Variant(300)).Value(), 44);
  // The low 32 bits of 0x100000005 are 5.
  EXPECT_EQ(LongWordNullable(Variant(int64_t{0x1'0000'0005})).Value(), 5u);
  // 2^63 does not fit a signed 64-bit integer, so this value must not pass through one on its way.
  EXPECT_EQ(UInt64Nullable(Variant(uint64_t{1} << 63)).Value(), uint64_t{1} << 63);
  EXPECT_EQ(IntegerNullable(Variant(int16_t{-7})).Value(), -7);
  // Integer Variants only: no float, text, Boolean or date.
  EXPECT_EQ(MessageOf([] { [[maybe_unused]] IntegerNullable r = Variant(u"abc"); }),
            "Value cannot be converted to Integer from Variant\r\nValue: abc");
  // Refused by the type of the Variant, not by its value: 1.0 would fit exactly.
  EXPECT_THROW(IntegerNullable(Variant(1.0)), ENullableTypeException);
  EXPECT_THROW(IntegerNullable(Variant(true)), ENullableTypeException);
  EXPECT_THROW(IntegerNullable(Variant(TDateTime(1.0))), ENullableTypeException);
}

TEST(NullableIntegerTest, ArithmeticWrapsAtTheWidth) {
  // 300 wraps to 44 in 8 bits. The result is a plain byte, not a wider int.
  EXPECT_EQ(ByteNullable(200) + ByteNullable(100), 44);
  // Negation wraps as well: 256 - 5 = 251.
  EXPECT_EQ(-ByteNullable(5), 251);
  EXPECT_EQ(+ByteNullable(5), 5);
  // 65535 squared is 0xFFFE0001, whose low 16 bits are 1. The full product does not fit a signed
  // 32-bit int.
  EXPECT_EQ(WordNullable(65535) * WordNullable(65535), 1);  // no int overflow on the way
  EXPECT_EQ(IntegerNullable(INT32_MAX) + IntegerNullable(1), INT32_MIN);
  // The minimum has no positive counterpart in 32 bits, so its negation wraps back to itself.
  EXPECT_EQ(-IntegerNullable(INT32_MIN), INT32_MIN);
  EXPECT_EQ(Int64Nullable(INT64_MIN) - Int64Nullable(1), INT64_MAX);
  // The product is 2^64 - 2, whose 64 bits read as -2.
  EXPECT_EQ(Int64Nullable(INT64_MAX) * Int64Nullable(2), -2);
  EXPECT_EQ(LongWordNullable(0u) - LongWordNullable(1u), 0xFFFFFFFFu);
  // Mixed with plain values through the implicit conversion.
  EXPECT_EQ(IntegerNullable(5) + 3, 8);
  // A plain left operand works too, so the operator is found for either order of record and
  // number.
  EXPECT_EQ(10 - IntegerNullable(4), 6);
}

TEST(NullableIntegerTest, IncrementAndDecrementGiveNonNullWrappedRecords) {
  ByteNullable b = 255;
  // 255 + 1 wraps to 0, and the record still has a value: 0 is not null.
  ++b;
  EXPECT_EQ(b.Value(), 0);
  UInt64Nullable u = uint64_t{0};
  // The postfix form returns the record as it was and changes only u, which wraps from 0 to the
  // largest value.
  const UInt64Nullable before = u--;
  EXPECT_EQ(before.Value(), 0u);
  EXPECT_EQ(u.Value(), std::numeric_limits<uint64_t>::max());
  ShortIntNullable s = int8_t{127};
  s++;
  EXPECT_EQ(s.Value(), -128);
  IntegerNullable null;
  // Null has no number to raise. The call fails before it changes anything, so the record is still
  // null afterwards.
  EXPECT_EQ(MessageOf([&] { ++null; }), NullMessage(u"Integer"));
  EXPECT_FALSE(null.HasValue());
}

TEST(NullableIntegerTest, DivisionErrorsAreThePlatformsAndSlashIsFloatingPoint) {
  // Division cuts toward zero, giving -3 and not -4. The remainder takes the sign of the dividend,
  // and the two agree: -3 * 2 - 1 = -7.
  EXPECT_EQ(IntDivide(IntegerNullable(-7), IntegerNullable(2)), -3);
  EXPECT_EQ(IntegerNullable(-7) % IntegerNullable(2), -1);
  // Divided as unsigned; read as signed, the dividend would be -1 and the quotient 0.
  EXPECT_EQ(IntDivide(UInt64Nullable(~uint64_t{0}), UInt64Nullable(uint64_t{2})), ~uint64_t{0} / 2);
  EXPECT_EQ(TestSupport::MessageOf<EDivByZero>([&] { IntDivide(IntegerNullable(1), IntegerNullable(0)); }),
            u"Division by zero");
  EXPECT_THROW(ByteNullable(1) % ByteNullable(0), EDivByZero);
  // The 32- and 64-bit minimum divided by -1 does not fit.
  EXPECT_EQ(TestSupport::MessageOf<EIntOverflow>([&] { IntDivide(IntegerNullable(INT32_MIN), IntegerNullable(-1)); }),
            u"Integer overflow");
  // The remainder would be 0, yet it raises the same overflow as the division it comes from.
  EXPECT_THROW(IntegerNullable(INT32_MIN) % IntegerNullable(-1), EIntOverflow);
  EXPECT_THROW(IntDivide(Int64Nullable(INT64_MIN), Int64Nullable(-1)), EIntOverflow);
  EXPECT_THROW(Int64Nullable(INT64_MIN) % Int64Nullable(-1), EIntOverflow);
  // Narrower values divide in 32 bits and wrap to their width.
  EXPECT_EQ(IntDivide(ShortIntNullable(-128), ShortIntNullable(-1)), -128);
  EXPECT_EQ(IntDivide(SmallIntNullable(-32768), SmallIntNullable(-1)), -32768);

  // The slash turns both operands into Extended first, so no digits are lost: 7 / 2 is 3.5.
  const Extended q = IntegerNullable(7) / IntegerNullable(2);
  EXPECT_EQ(q, 3.5L);
  // Extended keeps 64 significant bits, just enough to hold 2^64 - 1 exactly.
  EXPECT_EQ(UInt64Nullable(~uint64_t{0}) / UInt64Nullable(uint64_t{1}), 18446744073709551615.0L);
  // Division by zero with the slash raises the floating-point errors, not EDivByZero: EZeroDivide
  // for a nonzero dividend and EInvalidOp for 0 / 0.
  EXPECT_THROW(IntegerNullable(1) / IntegerNullable(0), EZeroDivide);
  EXPECT_THROW(IntegerNullable(0) / IntegerNullable(0), EInvalidOp);
}

TEST(NullableIntegerTest, ArithmeticOnANullOperandRaisesWithTheRecordsName) {
  const IntegerNullable null, five = 5;
  const std::string msg = NullMessage(u"Integer");
  // Null stands on the left in some lines and on the right in others, so both operands have to be
  // checked before the calculation.
  EXPECT_EQ(MessageOf([&] { (void)(null + five); }), msg);
  EXPECT_EQ(MessageOf([&] { (void)(five - null); }), msg);
  EXPECT_EQ(MessageOf([&] { (void)(five * null); }), msg);
  EXPECT_EQ(MessageOf([&] { (void)(five / null); }), msg);
  EXPECT_EQ(MessageOf([&] { (void)IntDivide(null, five); }), msg);
  EXPECT_EQ(MessageOf([&] { (void)(five % null); }), msg);
  EXPECT_EQ(MessageOf([&] { (void)(-null); }), msg);
  EXPECT_EQ(MessageOf([&] { (void)(+null); }), msg);
  // The message names the record that was null, so other families report String or Double here.
  EXPECT_EQ(MessageOf([&] { (void)(StringNullable(u"a") + StringNullable()); }), NullMessage(u"String"));
  EXPECT_EQ(MessageOf([&] { (void)(DoubleNullable() * DoubleNullable(1.0)); }), NullMessage(u"Double"));
}

TEST(NullableIntegerTest, NullRulesOfTheExamples) {
  const IntegerNullable null;
  EXPECT_TRUE(null == IntegerNullable());
  EXPECT_FALSE(null <= IntegerNullable());
  // Neither smaller nor greater, and != is true at the same time: code may not conclude from a
  // false < that the value is at least 5.
  EXPECT_FALSE(null < 5);
  EXPECT_FALSE(null > 5);
  EXPECT_TRUE(null != 5);
  // Read as signed, 2^63 would be the smallest number and the comparison would turn round.
  EXPECT_TRUE(UInt64Nullable(uint64_t{1} << 63) > UInt64Nullable(uint64_t{1}));  // unsigned order
  EXPECT_TRUE(LongWordNullable(0x80000000u) > LongWordNullable(1u));
}

// ---------------------------------------------------- floats and Currency

TEST(NullableFloatTest, ConversionsIntoFloatsAndCurrency) {
  // Currency counts ten-thousandths: 1.23456 is 12345.6 of them and rounds to 12346.
  EXPECT_EQ(CurrencyNullable(1.23456).Value(), Currency::FromRaw(12346));
  // Exact halves of the last place round to even.
  EXPECT_EQ(CurrencyNullable(0.03125).Value(), Currency::FromRaw(312));
  // 0.03125 is 312.5 units and goes down to the even 312, whereas 0.09375 is 937.5 units and goes
  // up to the even 938. Both fractions are exact in binary, so these are true halves.
  EXPECT_EQ(CurrencyNullable(0.09375).Value(), Currency::FromRaw(938));
  EXPECT_EQ(CurrencyNullable(3).Value(), Currency(3));
  EXPECT_EQ(CurrencyNullable(IntegerNullable(-2)).Value(), Currency(-2));
  // Scaling 2^62 by 10000 leaves the 64-bit range, and the conversion raises instead of wrapping
  // as the integer records do.
  EXPECT_THROW(CurrencyNullable(int64_t{1} << 62), EInvalidOp);
  EXPECT_THROW(CurrencyNullable(std::nan("")), EInvalidOp);
  // 15000 units divided by 10000 give 1.5.
  EXPECT_EQ(DoubleNullable(Currency::FromRaw(15000)).Value(), 1.5);
  // Read as signed, the source would give -1.0.
  EXPECT_EQ(DoubleNullable(~uint64_t{0}).Value(), 18446744073709551615.0);  // unsigned
  EXPECT_EQ(SingleNullable(ByteNullable(200)).Value(), 200.0f);
  EXPECT_EQ(ExtendedNullable(1.0L / 3).Value(), 1.0L / 3);  // all 64 significand bits kept
  // 1e300 lies far above the largest Single, about 3.4e38; the conversion raises instead of
  // storing infinity.
  EXPECT_THROW(SingleNullable(1e300), EOverflow);
  EXPECT_EQ(DoubleNullable(Variant(Currency::FromRaw(25))).Value(), 0.0025);
  EXPECT_EQ(SingleNullable(Variant(7)).Value(), 7.0f);
  EXPECT_EQ(CurrencyNullable(Variant(2.5)).Value(), Currency::FromRaw(25000));
  // A date is refused although it is kept as a floating-point number, and so is numeric text.
  EXPECT_THROW(DoubleNullable(Variant(TDateTime(1.0))), ENullableTypeException);
  EXPECT_THROW(DoubleNullable(Variant(u"1.5")), ENullableTypeException);
}

TEST(NullableFloatTest, ArithmeticStaysInTheValueTypeAndRaisesThePlatformsErrors) {
  EXPECT_EQ(DoubleNullable(1.5) * DoubleNullable(2.0), 3.0);
  EXPECT_EQ(DoubleNullable(1.0) / DoubleNullable(4.0), 0.25);
  EXPECT_EQ(-SingleNullable(1.5f), -1.5f);
  // Assigned to a float without a cast: the sum has the value type and is not widened to double.
  const float sum = SingleNullable(1.5f) + SingleNullable(2.0f);
  EXPECT_EQ(sum, 3.5f);
  // 6e38 exceeds the Single range. The sum has to be checked at that width, as a double would hold
  // it.
  EXPECT_THROW(SingleNullable(3e38f) + SingleNullable(3e38f), EOverflow);
  EXPECT_THROW(DoubleNullable(1e308) * DoubleNullable(10.0), EOverflow);
  EXPECT_THROW(DoubleNullable(1.0) / DoubleNullable(0.0), EZeroDivide);
  EXPECT_THROW(DoubleNullable(0.0) / DoubleNullable(0.0), EInvalidOp);
  const double inf = std::numeric_limits<double>::infinity();
  // Infinite operands are accepted; it is the undefined difference that raises.
  EXPECT_THROW(DoubleNullable(inf) - DoubleNullable(inf), EInvalidOp);
  EXPECT_TRUE(std::isnan(DoubleNullable(std::nan("")) + DoubleNullable(1.0)));  // quiet NaN passes
  // The scale has to be taken out once: 15000 * 20000 / 10000 = 30000 units, which is 3.
  EXPECT_EQ(CurrencyNullable(Currency::FromRaw(15000)) * CurrencyNullable(Currency(2)), Currency(3));
  // A third of 10000 units is 3333.33, kept as 3333.
  EXPECT_EQ(CurrencyNullable(Currency(1)) / CurrencyNullable(Currency(3)), Currency::FromRaw(3333));
  // Overflow raises here, while the same sum in an Int64 record wraps.
  EXPECT_THROW(CurrencyNullable(Currency::FromRaw(INT64_MAX)) + CurrencyNullable(Currency(1)), EInvalidOp);
  EXPECT_THROW(CurrencyNullable(Currency(1)) / CurrencyNullable(Currency(0)), EZeroDivide);
  // NaN equals nothing, itself included.
  const DoubleNullable nan = std::nan("");
  // Comparing the record with itself takes no short cut by address. Two nulls are equal, but a NaN
  // is a value and follows the floating-point rule.
  EXPECT_FALSE(nan == nan);
  EXPECT_TRUE(nan != nan);
}

// ---------------------------------------------- texts of all kinds

TEST(NullableTextTest, EachRecordPrintsItsValueKind) {
  EXPECT_EQ(BooleanNullable(true).ToString(), u"True");
  EXPECT_EQ(BooleanNullable(false).ToString(), u"False");
  // Printed as unsigned; a signed path would show -1.
  EXPECT_EQ(UInt64Nullable(~uint64_t{0}).ToString(), u"18446744073709551615");
  EXPECT_EQ(LongWordNullable(0xFFFFFFFFu).ToString(), u"4294967295");
  EXPECT_EQ(ShortIntNullable(-5).ToString(), u"-5");
  EXPECT_EQ(DoubleNullable(0.1).ToString(), u"0.1");
  // The text shows the value after rounding to four places, not the number passed in.
  EXPECT_EQ(CurrencyNullable(1.23456).ToString(), u"1.2346");
  // The trailing zero of 12.50 belongs to the scale and is not printed.
  EXPECT_EQ(TBcdNullable(StrToBcd(u"12.50")).ToString(), u"12.5");
  // Two upper-case hex digits per byte, with a leading zero and no separator: 1 is 01, 171 is AB,
  // 255 is FF.
  EXPECT_EQ(TBytesNullable(TBytes{1, 171, 255}).ToString(), u"01ABFF");
  EXPECT_EQ(TBytesNullable(TBytes()).ToString(), u"");
  // An empty array prints the same empty text as a null record, so only HasValue tells them apart.
  EXPECT_TRUE(TBytesNullable(TBytes()).HasValue());
  // The first three parts are padded numbers. The eight bytes follow in order, the first two of
  // them before the last hyphen.
  EXPECT_EQ(TGUIDNullable(GuidA).ToString(), u"{00000001-0002-0003-0405-060708090A0B}");
  EXPECT_EQ(TDateNullable(TDate(EncodeDate(2024, 2, 29))).ToString(), u"2/29/2024");
  // 0.75 of a day is 18 hours, shown on the 12-hour clock.
  EXPECT_EQ(TTimeNullable(TTime(0.75)).ToString(), u"6:00:00 PM");
  EXPECT_EQ(TDateTimeNullable(TDateTime(EncodeDate(2024, 2, 29) + 0.5)).ToString(), u"2/29/2024 12:00:00 PM");
  EXPECT_EQ(TSQLTimeStampNullable(TSQLTimeStamp{2024, 2, 29, 18, 0, 0, 0}).ToString(), u"2/29/2024 6:00:00 PM");
  EXPECT_EQ(AnsiStringNullable(AnsiString("caf\xE9")).ToString(), TestSupport::S("caf\u00e9"));
}

// --------------------------------------------------- dates and stamps

TEST(NullableDateTest, DateRecordsConvertAmongThemselvesKeepingNull) {
  // Null passes from one date record to the other without raising.
  EXPECT_FALSE(TDateTimeNullable(TDateNullable()).HasValue());
  EXPECT_EQ(TDateTimeNullable(TTimeNullable(TTime(0.5))).Value().Value(), 0.5);
  // A date record does not cut off the time of day, so two values of one day with different times
  // remain different.
  EXPECT_EQ(TDateNullable(TDateTime(1.75)).Value().Value(), 1.75);  // stored unchanged
  EXPECT_EQ(TDateNullable(Variant(TDateTime(2.5))).Value().Value(), 2.5);
  // The Variant must carry the date type; the same number as a Double is refused.
  EXPECT_THROW(TDateNullable(Variant(2.5)), ENullableTypeException);

  // The fields of the expected stamp come straight from these arguments; the 8 milliseconds end up
  // in its last field.
  const TDateTime dt = EncodeDate(2021, 3, 4) + EncodeTime(5, 6, 7, 8).Value();
  const TSQLTimeStamp expected{2021, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(TSQLTimeStampNullable(dt), TSQLTimeStampNullable(expected));
  EXPECT_EQ(TSQLTimeStampNullable(TDateTimeNullable(dt)), TSQLTimeStampNullable(expected));
  EXPECT_FALSE(TSQLTimeStampNullable(TDateTimeNullable()).HasValue());
  // A stamp can be read from a date Variant and from the stamp's own custom Variant type; a date
  // written as text is refused.
  EXPECT_EQ(TSQLTimeStampNullable(Variant(dt)), TSQLTimeStampNullable(expected));
  EXPECT_EQ(TSQLTimeStampNullable(VarSQLTimeStampCreate(expected)), TSQLTimeStampNullable(expected));
  EXPECT_THROW(TSQLTimeStampNullable(Variant(u"2021-03-04")), ENullableTypeException);
}

TEST(NullableDateTest, TimeStampsCompareFieldByField) {
  // A later year with an earlier month still sorts later.
  const TSQLTimeStampNullable a = TSQLTimeStamp{2020, 12, 31, 0, 0, 0, 0};
  const TSQLTimeStampNullable b = TSQLTimeStamp{2021, 1, 1, 0, 0, 0, 0};
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(a == b);
}

// ------------------------------------------------------------ BCD

TEST(NullableBcdTest, ComparesByValueAcceptingOnlyFMTBcdVariants) {
  // Compared as numbers: the stored digits and scales differ, but 1.50 and 1.5 are one value.
  EXPECT_EQ(TBcdNullable(StrToBcd(u"1.50")), TBcdNullable(StrToBcd(u"1.5")));  // scales differ
  EXPECT_TRUE(TBcdNullable(StrToBcd(u"-2")) < TBcdNullable(StrToBcd(u"1")));
  EXPECT_EQ(TBcdNullable(VarFMTBcdCreate(StrToBcd(u"3.25"))), TBcdNullable(StrToBcd(u"3.25")));
  // A Double Variant of 3.25 is refused, while the BCD Variant with the same number was accepted
  // above.
  EXPECT_EQ(MessageOf([] { [[maybe_unused]] TBcdNullable r = Variant(3.25); }),
            "Value cannot be converted to TBcd from Variant\r\nValue: 3.25");
}

// ---------------------------------------------------------- strings

TEST(NullableStringTest, StringKindsConvertAndConcatenate) {
  // The single byte E9 turns into the character U+00E9, and the next lines take the opposite way,
  // so the conversion goes by character and not by copying bytes.
  EXPECT_EQ(StringNullable(AnsiString("caf\xE9")).Value(), TestSupport::S("caf\u00e9"));
  EXPECT_EQ(StringNullable(WideString(u"w")).Value(), u"w");
  EXPECT_EQ(AnsiStringNullable(TestSupport::S("\u00e9")).Value(), AnsiString("\xE9"));
  EXPECT_EQ(AnsiStringNullable(WideString(u"x")).Value(), AnsiString("x"));
  EXPECT_EQ(WideStringNullable(AnsiStringNullable(AnsiString("\xE9"))).Value(), WideString(u"\u00e9"));
  // A null source gives a null record, not an empty string.
  EXPECT_FALSE(WideStringNullable(AnsiStringNullable()).HasValue());

  // The sum of two records is a plain string, so null cannot be passed on and a null operand has
  // to raise.
  const String s = StringNullable(u"ab") + StringNullable(u"cd");
  EXPECT_EQ(s, u"abcd");
  const AnsiString a = AnsiStringNullable(AnsiString("x")) + AnsiStringNullable(AnsiString("y"));
  EXPECT_EQ(a, AnsiString("xy"));
  const WideString w = WideStringNullable(WideString(u"p")) + WideStringNullable(WideString(u"q"));
  EXPECT_EQ(w, WideString(u"pq"));
}

TEST(NullableStringTest, StringVariantsOfEveryKindAreAcceptedAndNullEmptiesTheValue) {
  // Each of the three string records must read each of the three string Variants, nine
  // combinations in all.
  for (const Variant& v : {Variant(String(u"t")), Variant(WideString(u"t")), Variant(AnsiString("t"))}) {
    EXPECT_EQ(StringNullable(v).Value(), u"t");
    EXPECT_EQ(AnsiStringNullable(v).Value(), AnsiString("t"));
    EXPECT_EQ(WideStringNullable(v).Value(), WideString(u"t"));
  }
  // A number is not turned into text, although a Variant could convert it.
  EXPECT_THROW(StringNullable(Variant(1)), ENullableTypeException);
  StringNullable s = u"x";
  // Replaces a value that was set, so the old text must not keep the record from equalling a fresh
  // null.
  s = Null();
  EXPECT_FALSE(s.HasValue());
  EXPECT_EQ(s, StringNullable());
}

TEST(NullableStringTest, ComparisonIsOrdinalAndCaseSensitive) {
  // Ordered by character code: B is 0x42 and a is 0x61. A dictionary order would place them the
  // other way round.
  EXPECT_TRUE(StringNullable(u"B") < StringNullable(u"a"));
  EXPECT_FALSE(StringNullable(u"a") == StringNullable(u"A"));
  EXPECT_TRUE(AnsiStringNullable(AnsiString("\x7F")) < AnsiStringNullable(AnsiString("\x80")));  // unsigned bytes
  // A text that is the beginning of another sorts before it.
  EXPECT_TRUE(WideStringNullable(WideString(u"ab")) < WideStringNullable(WideString(u"abc")));
  EXPECT_EQ(StringNullable(u""), StringNullable(String()));
}

// ------------------------------------------------ byte arrays and GUIDs

TEST(NullableBytesAndGuidTest, EqualByContentAndOnlyNullComesFromVariants) {
  const TBytes x{1, 2, 3};
  // Copy makes a second array, so this holds only if the bytes are compared and not the addresses.
  EXPECT_EQ(TBytesNullable(x), TBytesNullable(x.Copy()));
  EXPECT_NE(TBytesNullable(x), TBytesNullable(TBytes{1, 2}));
  EXPECT_NE(TBytesNullable(TBytes()), TBytesNullable());  // empty is a value
  EXPECT_EQ(TGUIDNullable(GuidA), TGUIDNullable(GuidA));
  EXPECT_NE(TGUIDNullable(GuidA), TGUIDNullable(GuidB));

  TGUIDNullable g = GuidA;
  g = Null();
  EXPECT_FALSE(g.HasValue());
  // Refused even though the text is a well-formed GUID; the record does not parse strings, and the
  // message shows the text it was given.
  EXPECT_EQ(MessageOf([] { [[maybe_unused]] TGUIDNullable r = Variant(GUIDToString(GuidA)); }),
            "Value cannot be converted to GUID from Variant\r\nValue: " + GUIDToString(GuidA).ToUtf8());
  TBytesNullable b = x;
  b = Null();
  EXPECT_FALSE(b.HasValue());
  // A Variant array holding exactly these bytes is refused too, so Null is the one Variant this
  // test finds accepted for both records.
  EXPECT_THROW(TBytesNullable(VarByteArrayOf(x)), ENullableTypeException);
}

// ------------------------------------------- the conversion table, compiled

namespace {

// is_convertible asks for an implicit conversion, so a constructor marked explicit would not
// count. The fold requires it of each source in the list.
template <class To, class... From>
constexpr bool ConvertsFrom = (std::is_convertible_v<const From&, To> && ...);
// Negates each source separately. Negating ConvertsFrom as a whole would already hold when a
// single source failed.
template <class To, class... From>
constexpr bool ConvertsFromNone = (!std::is_convertible_v<const From&, To> && ...);

#define EIGHT_INTEGERS uint8_t, int8_t, uint16_t, int16_t, uint32_t, int32_t, uint64_t, int64_t
#define EIGHT_INTEGER_RECORDS                                                                              \
  ByteNullable, ShortIntNullable, WordNullable, SmallIntNullable, LongWordNullable, IntegerNullable, \
      UInt64Nullable, Int64Nullable
// The sources shared by the three floating-point records and Currency: plain numbers of each kind
// and the eight integer records, but no floating-point record.
#define FLOAT_SOURCES EIGHT_INTEGERS, float, double, long double, Currency, EIGHT_INTEGER_RECORDS

// Every implicit conversion the records list...
static_assert(ConvertsFrom<BooleanNullable, bool, Variant>);
static_assert(ConvertsFrom<ByteNullable, EIGHT_INTEGERS, Variant>);
static_assert(ConvertsFrom<ShortIntNullable, EIGHT_INTEGERS, ByteNullable, Variant>);
static_assert(ConvertsFrom<WordNullable, EIGHT_INTEGERS, ByteNullable, Variant>);
static_assert(ConvertsFrom<SmallIntNullable, EIGHT_INTEGERS, ByteNullable, ShortIntNullable, WordNullable, Variant>);
// The unsigned records list only narrower unsigned records as sources, while plain integers of
// either sign are accepted.
static_assert(ConvertsFrom<LongWordNullable, EIGHT_INTEGERS, ByteNullable, WordNullable, Variant>);
static_assert(ConvertsFrom<IntegerNullable, EIGHT_INTEGERS, ByteNullable, ShortIntNullable, WordNullable,
                           SmallIntNullable, LongWordNullable, Variant>);
static_assert(ConvertsFrom<UInt64Nullable, EIGHT_INTEGERS, ByteNullable, WordNullable, LongWordNullable, Variant>);
// The widest signed record also takes the unsigned 64-bit one, where values from 2^63 up turn
// negative.
static_assert(ConvertsFrom<Int64Nullable, EIGHT_INTEGERS, ByteNullable, ShortIntNullable, WordNullable,
                           SmallIntNullable, LongWordNullable, IntegerNullable, UInt64Nullable, Variant>);
static_assert(ConvertsFrom<SingleNullable, FLOAT_SOURCES, Variant>);
static_assert(ConvertsFrom<DoubleNullable, FLOAT_SOURCES, Variant>);
static_assert(ConvertsFrom<ExtendedNullable, FLOAT_SOURCES, Variant>);
static_assert(ConvertsFrom<CurrencyNullable, FLOAT_SOURCES, Variant>);
static_assert(ConvertsFrom<TBcdNullable, TBcd, Variant>);
static_assert(ConvertsFrom<TDateNullable, TDateTime, TDate, TTime, Variant>);
static_assert(ConvertsFrom<TTimeNullable, TDateTime, TDate, TTime, Variant>);
static_assert(ConvertsFrom<TDateTimeNullable, TDateTime, TDateNullable, TTimeNullable, Variant>);
static_assert(ConvertsFrom<TSQLTimeStampNullable, TSQLTimeStamp, TDateTime, TDateTimeNullable, Variant>);
static_assert(ConvertsFrom<StringNullable, String, AnsiString, WideString, Variant>);
static_assert(ConvertsFrom<AnsiStringNullable, String, WideString, AnsiString, Variant>);
// AnsiStringNullable is the one string record listed as a source for another; the list of refusals
// below has the remaining pairs.
static_assert(ConvertsFrom<WideStringNullable, String, AnsiString, WideString, AnsiStringNullable, Variant>);
static_assert(ConvertsFrom<TBytesNullable, TBytes, Variant>);
static_assert(ConvertsFrom<TGUIDNullable, TGUID, Variant>);

// ...and none it does not: nothing out of a record, no unlisted record, no
// detour through a Variant constructor, no number into Boolean or back.
static_assert(ConvertsFromNone<int32_t, IntegerNullable> && ConvertsFromNone<Variant, IntegerNullable>);
// A record never turns into its value silently, as that would hide the error a null has to raise.
// The caller has to write Value or GetValue.
static_assert(ConvertsFromNone<bool, BooleanNullable> && ConvertsFromNone<String, StringNullable>);
static_assert(ConvertsFromNone<BooleanNullable, int32_t, double, String>);
// In C++ a bool or a double converts to a byte by itself; the record has to block that path
// explicitly.
static_assert(ConvertsFromNone<ByteNullable, ShortIntNullable, WordNullable, bool, double>);
static_assert(ConvertsFromNone<IntegerNullable, Int64Nullable, UInt64Nullable, double, String, bool>);
static_assert(ConvertsFromNone<SingleNullable, DoubleNullable, CurrencyNullable, String>);
// The plain double is accepted for Currency, but the nullable one is not.
static_assert(ConvertsFromNone<CurrencyNullable, DoubleNullable>);
static_assert(ConvertsFromNone<TDateNullable, TDateTimeNullable, double>);
static_assert(ConvertsFromNone<TSQLTimeStampNullable, TDateNullable>);
static_assert(ConvertsFromNone<StringNullable, AnsiStringNullable, WideStringNullable>);
static_assert(ConvertsFromNone<AnsiStringNullable, StringNullable, WideStringNullable>);
static_assert(ConvertsFromNone<TBytesNullable, String> && ConvertsFromNone<TGUIDNullable, String>);

// The operators each record has, and only those.
template <class R>
constexpr bool HasIntegerOps = requires(R a, R b) {
  -a; +a; a + b; a - b; a * b; a / b; IntDivide(a, b); a % b; ++a; --a; a++; a--;
};
// A subset of the integer operators: it leaves out integer division, remainder and the increments.
template <class R>
constexpr bool HasFloatOps = requires(R a, R b) { -a; +a; a + b; a - b; a * b; a / b; };
// Joined with "or", so that its negation shows that none of the four probed operators exists.
// Joined with "and", the negation would already hold when one was absent.
template <class R>
constexpr bool HasAnyArithmetic = requires(R a, R b) { a + b; } || requires(R a, R b) { a - b; } ||
                                  requires(R a) { -a; } || requires(R a) { ++a; };
template <class R>
constexpr bool HasOrdering = requires(R a, R b) { a < b; a <= b; a > b; a >= b; };

static_assert(HasIntegerOps<ByteNullable> && HasIntegerOps<Int64Nullable> && HasIntegerOps<UInt64Nullable>);
static_assert(std::is_same_v<decltype(IntegerNullable() / IntegerNullable()), Extended>);
// C++ would promote two bytes to int. The operator returns the byte type, which is what makes the
// sum wrap at 8 bits.
static_assert(std::is_same_v<decltype(ByteNullable() + ByteNullable()), uint8_t>);
// The prefix form returns the record itself by reference, so calls can be chained on it.
static_assert(std::is_same_v<decltype(++std::declval<ByteNullable&>()), ByteNullable&>);
static_assert(HasFloatOps<SingleNullable> && HasFloatOps<CurrencyNullable>);
// The slash widens to Extended only for integers; Single and Currency stay in their own type.
static_assert(std::is_same_v<decltype(SingleNullable() / SingleNullable()), float>);
static_assert(std::is_same_v<decltype(CurrencyNullable() / CurrencyNullable()), Currency>);
// These three ask for one operator each. A false HasIntegerOps would only say that something in
// its long list is absent.
template <class R>
constexpr bool HasIntDivide = requires(R a, R b) { IntDivide(a, b); };
template <class R>
constexpr bool HasIncrement = requires(R a) { ++a; };
template <class R>
constexpr bool HasSubtraction = requires(R a, R b) { a - b; };
static_assert(!HasIntDivide<DoubleNullable> && !HasIncrement<DoubleNullable> && !HasIntDivide<CurrencyNullable>);
static_assert(std::is_same_v<decltype(StringNullable() + StringNullable()), String>);
// Strings have the plus sign alone: they can be joined but neither subtracted nor incremented.
static_assert(!HasSubtraction<StringNullable> && !HasIncrement<StringNullable>);
static_assert(!HasAnyArithmetic<BooleanNullable> && !HasAnyArithmetic<TBcdNullable> &&
              !HasAnyArithmetic<TDateTimeNullable> && !HasAnyArithmetic<TSQLTimeStampNullable> &&
              !HasAnyArithmetic<TBytesNullable> && !HasAnyArithmetic<TGUIDNullable>);
// Boolean has an order, false before true, though it has no arithmetic.
static_assert(HasOrdering<StringNullable> && HasOrdering<TSQLTimeStampNullable> && HasOrdering<BooleanNullable>);
static_assert(!HasOrdering<TBytesNullable> && !HasOrdering<TGUIDNullable>);

#undef FLOAT_SOURCES
#undef EIGHT_INTEGER_RECORDS
#undef EIGHT_INTEGERS

// Copy-initialisation: what an assignment from the source does.
template <class To, class From>
To Implicitly(const From& v) {
  return v;
}

// Runs one check per plain type by calling a lambda on the spot for each member of the pack.
template <class R, class... Plain>
void ExpectIntegersConvert() {
  (
      [] {
        // First -3 is cast to the plain type, then converted. As uint8_t it is 253 and stays 253
        // in an Int64 record; as uint16_t it is 65533, which a Byte record cuts to 253. The
        // expected side does the same with plain casts.
        EXPECT_EQ(Implicitly<R>(static_cast<Plain>(-3)).Value(),
                  static_cast<typename R::ValueType>(static_cast<Plain>(-3)));
      }(),
      ...);
}

}  // namespace

TEST(NullableConversionTest, EveryListedConversionWorks) {
  // The four records cover the narrowest and the widest integers and both signs, so cutting,
  // widening with the sign and widening with zeros all occur.
  ExpectIntegersConvert<ByteNullable, uint8_t, int8_t, uint16_t, int16_t, uint32_t, int32_t, uint64_t, int64_t>();
  ExpectIntegersConvert<WordNullable, uint8_t, int8_t, uint16_t, int16_t, uint32_t, int32_t, uint64_t, int64_t>();
  ExpectIntegersConvert<Int64Nullable, uint8_t, int8_t, uint16_t, int16_t, uint32_t, int32_t, uint64_t, int64_t>();
  ExpectIntegersConvert<UInt64Nullable, uint8_t, int8_t, uint16_t, int16_t, uint32_t, int32_t, uint64_t, int64_t>();
  EXPECT_EQ(Implicitly<SmallIntNullable>(ShortIntNullable(-3)).Value(), -3);
  // 65535 sets all 16 bits, which read as -1 in the signed record.
  EXPECT_EQ(Implicitly<SmallIntNullable>(WordNullable(65535)).Value(), -1);
  EXPECT_EQ(Implicitly<LongWordNullable>(WordNullable(7)).Value(), 7u);
  // Equal width, other sign: the top bit alone is the 32-bit minimum.
  EXPECT_EQ(Implicitly<IntegerNullable>(LongWordNullable(0x80000000u)).Value(), INT32_MIN);
  EXPECT_EQ(Implicitly<UInt64Nullable>(LongWordNullable(5u)).Value(), 5u);
  EXPECT_EQ(Implicitly<Int64Nullable>(UInt64Nullable(~uint64_t{0})).Value(), -1);
  EXPECT_FALSE(Implicitly<Int64Nullable>(IntegerNullable()).HasValue());
  EXPECT_EQ(Implicitly<DoubleNullable>(Int64Nullable(-2)).Value(), -2.0);
  // Exact in Extended; a path through double would round it up to 2^64.
  EXPECT_EQ(Implicitly<ExtendedNullable>(UInt64Nullable(~uint64_t{0})).Value(), 18446744073709551615.0L);
  EXPECT_EQ(Implicitly<SingleNullable>(0.5L).Value(), 0.5f);
  EXPECT_EQ(Implicitly<CurrencyNullable>(ByteNullable(2)).Value(), Currency(2));
  // Null has to cross from the integer family to Currency without being turned into 0.
  EXPECT_FALSE(Implicitly<CurrencyNullable>(ByteNullable()).HasValue());
  EXPECT_EQ(Implicitly<BooleanNullable>(true).Value(), true);
  // The time record keeps the whole day in front of the time, as the date record keeps the time.
  EXPECT_EQ(Implicitly<TTimeNullable>(TDateTime(1.25)).Value().Value(), 1.25);
  EXPECT_EQ(Implicitly<TDateTimeNullable>(TDateNullable(TDate(3.0))).Value().Value(), 3.0);
  EXPECT_EQ(Implicitly<StringNullable>(String(u"s")).Value(), u"s");
  EXPECT_EQ(Implicitly<AnsiStringNullable>(String(u"s")).Value(), AnsiString("s"));
  EXPECT_EQ(Implicitly<WideStringNullable>(AnsiString("s")).Value(), WideString(u"s"));
  EXPECT_EQ(Implicitly<TBytesNullable>(TBytes{9}).Value()[0], 9);
  EXPECT_EQ(Implicitly<TGUIDNullable>(GuidB).Value(), GuidB);
  EXPECT_EQ(Implicitly<TBcdNullable>(StrToBcd(u"7")).ToString(), u"7");
  EXPECT_EQ(Implicitly<IntegerNullable>(Variant(12)).Value(), 12);
  EXPECT_FALSE(Implicitly<TDateTimeNullable>(Null()).HasValue());
}

// --------------------------------------------------------- the type map

TEST(NullableTypeMapTest, MapsEachRecordsIdentityToItsCodeInTheListedOrder) {
  // The map leads from the address of a record's type information to its data type code, so field
  // types can be looked up without comparing names.
  TIntDictionary* map = NullableDataTypes();
  ASSERT_NE(map, nullptr);  // built at start-up
  // Running the set-up again must neither build a second map nor add the entries twice; the
  // unchanged pointer and the count of 23 below show it.
  InitNullableDataTypeMap();
  EXPECT_EQ(NullableDataTypes(), map);  // a second start-up returns at once

  struct TEntry {
    PTypeInfo Type;
    const char16_t* Name;
    int32_t Code;
  };
  // Listed in insertion order, which differs from the order of the codes: TBytes with 25 stands
  // third, and TGUID with 27 closes the list after 22 others.
  const TEntry expected[] = {
      {TypeInfo<BooleanNullable>(), u"BooleanNullable", 1},
      {TypeInfo<ByteNullable>(), u"ByteNullable", 2},
      {TypeInfo<TBytesNullable>(), u"TBytesNullable", 25},
      {TypeInfo<WordNullable>(), u"WordNullable", 3},
      {TypeInfo<LongWordNullable>(), u"LongWordNullable", 4},
      {TypeInfo<UInt64Nullable>(), u"UInt64Nullable", 5},
      {TypeInfo<ShortIntNullable>(), u"ShortIntNullable", 6},
      {TypeInfo<SmallIntNullable>(), u"SmallIntNullable", 7},
      {TypeInfo<IntegerNullable>(), u"IntegerNullable", 8},
      {TypeInfo<Int64Nullable>(), u"Int64Nullable", 9},
      {TypeInfo<SingleNullable>(), u"SingleNullable", 10},
      {TypeInfo<DoubleNullable>(), u"DoubleNullable", 11},
      {TypeInfo<ExtendedNullable>(), u"ExtendedNullable", 12},
      {TypeInfo<CurrencyNullable>(), u"CurrencyNullable", 13},
      {TypeInfo<TBcdNullable>(), u"TBcdNullable", 14},
      {TypeInfo<TDateNullable>(), u"TDateNullable", 15},
      {TypeInfo<TTimeNullable>(), u"TTimeNullable", 16},
      {TypeInfo<TDateTimeNullable>(), u"TDateTimeNullable", 17},
      {TypeInfo<TSQLTimeStampNullable>(), u"TSQLTimeStampNullable", 18},
      {TypeInfo<StringNullable>(), u"StringNullable", 19},
      {TypeInfo<AnsiStringNullable>(), u"AnsiStringNullable", 20},
      {TypeInfo<WideStringNullable>(), u"WideStringNullable", 21},
      {TypeInfo<TGUIDNullable>(), u"TGUIDNullable", 27},
  };
  // Stops the test on a wrong count, because the loop reads 23 positions from the map and from the
  // table.
  ASSERT_EQ(map->Count(), 23);
  for (int i = 0; i < 23; ++i) {
    const TEntry& e = expected[i];
    EXPECT_EQ(e.Type->Name(), e.Name);
    EXPECT_EQ(e.Type->Kind, TTypeKind::tkRecord);
    // Position and lookup are both checked: GetKey and GetValue fix the order, and TryGetValue
    // shows that the type's address is found by its hash.
    EXPECT_EQ(map->GetKey(i), e.Type) << i;
    EXPECT_EQ(map->GetValue(i), e.Code) << i;
    // Set to 0, which no entry uses, so a lookup that left the variable alone would be noticed.
    int32_t code = 0;
    EXPECT_TRUE(map->TryGetValue(e.Type, code));
    EXPECT_EQ(code, e.Code);
  }
  // The plain value types are not in it.
  int32_t code = 0;
  EXPECT_FALSE(map->TryGetValue(TypeInfo<int32_t>(), code));
}
