// Variants: layout, copy and clear of every kind, the VarAsType table with
// its overflow and cast errors, text, arrays, comparison and arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Sys.FmtBcd.h"
#include "Sys.SqlTimSt.h"
#include "Sys.Variants.h"

using namespace Sys;

namespace {

// Counts live instances so a leaked or doubly released reference shows.
class TVariantProbe : public TInterfacedObject {
 public:
  // Hands out a reference to one counter shared by all probes, so a test can reset it with Live()
  // = 0 as well as read it.
  static int& Live() {
    static int n = 0;
    return n;
  }
  TVariantProbe() { ++Live(); }
  ~TVariantProbe() override { --Live(); }
};

// Compares all sizeof(Variant) bytes, which is stricter than VarIsEmpty: a value whose type says
// Empty but whose payload still holds an old pointer fails here.
bool VarBitsAreZero(const Variant& v) {
  static const unsigned char zero[sizeof(Variant)] = {};
  return std::memcmp(&v, zero, sizeof v) == 0;
}

// The switch in VarAsTypeTable maps Overflow to EVariantOverflowError and CastError to
// EVariantTypeCastError.
enum class TCastOutcome { Ok, Overflow, CastError };

struct TVarAsTypeCase {
  Variant Source;
  TVarType Target;
  TCastOutcome Outcome;
  // Read for Ok rows; the rows that expect an exception leave it as {}, an Empty variant.
  Variant Want;
};

}  // namespace

TEST(VariantsTest, AllZeroBitsIsEmpty) {
  // Checked at compile time, so a change of layout stops the build.
  static_assert(sizeof(Variant) == 16);
  alignas(Variant) unsigned char block[sizeof(Variant)] = {};
  const Variant& v = *reinterpret_cast<const Variant*>(block);
  EXPECT_TRUE(VarIsEmpty(v));
  EXPECT_TRUE(VarIsClear(v));
  // Starts from Null because its type tag is not zero, which gives Clear something to reset. A
  // default-made variant would pass even if Clear did nothing.
  Variant w = Variant::Null();
  w.Clear();
  EXPECT_TRUE(VarBitsAreZero(w));
}

// Sends each kind through copy, assignment, move, clear and replacement, then looks at the counts
// from outside: the live probes and the RefCount of each text handle. A missed release leaves a
// count too high, a double release makes it too low.
TEST(VariantsTest, CopyAndClearOfEveryKindBalanceTheirReferences) {
  // The counter is static and outlives a test, so it is set to a known start.
  TVariantProbe::Live() = 0;
  const String text = u"shared text";
  const WideString wide(u"wide");
  const AnsiString ansi("ansi");
  TBcd bcd = StrToBcd(u"123.45");
  TSQLTimeStamp ts{2024, 3, 5, 14, 7, 9, 45};
  int target = 0;
  // Declared outside the inner block so that it outlives the RefTo variant made from it.
  Variant inner(int32_t(7));
  {
    // Everything that holds a reference lives in this block. Its end must run before the final
    // counts are checked, or the handles themselves would still be counted.
    Ref<IInterface> probe(Make<TVariantProbe>());
    // Holds a text, an interface and a nested array, so copying and clearing must reach references
    // inside elements, one of which is itself an array.
    Variant arrayOfVariants = VarArrayOf({Variant(text), Variant(probe), VarArrayOf({Variant(1.5)})});
    Variant oleArray = VarArrayCreate({0, 1}, varOleStr);
    // Puts an owned text into the array; with untouched elements a copy would have no text
    // reference to balance. Index 0 keeps its initial value.
    VarArrayPut(oleArray, Variant(u"x"), {1});
    Variant unkArray = VarArrayCreate({1, 2}, varUnknown);
    VarArrayPut(unkArray, Variant(probe), {2});
    const Variant kinds[] = {
        Variant(),          Variant::Null(),      Variant(true),       Variant(int8_t(-1)),
        Variant(uint8_t(2)), Variant(int16_t(3)), Variant(uint16_t(4)), Variant(int32_t(5)),
        Variant(6u),         Variant(int64_t(7)), Variant(uint64_t(8)), Variant(1.5f),
        Variant(2.5),        Variant(Currency(3)), Variant(TDateTime(4.5)), Variant(text),
        Variant(wide),       Variant(ansi),       Variant(probe),      Variant::FromError(3),
        Variant::FromPointer(&target), Variant::RefTo(inner), arrayOfVariants, oleArray,
        unkArray,            VarByteArrayOf(TBytes{1, 2, 3}), VarFMTBcdCreate(bcd), VarSQLTimeStampCreate(ts),
        VarSQLTimeStampOffsetCreate(TSQLTimeStampOffset{2024, 1, 1, 0, 30, 0, 0, 1, 0}),
    };
    for (const Variant& k : kinds) {
      SCOPED_TRACE(VarTypeAsText(k.VType()).ToUtf8());
      Variant a = k;           // copy
      Variant b;
      b = a;                   // copy assignment over Empty
      // Here b already holds its own reference to the same value, so the old one has to be
      // released while the new one is taken, without the shared object dying in between.
      b = k;                   // over a value of the same kind
      Variant c(std::move(a)); // move leaves the source Empty
      // Reading a after the move is intended: the source must be all zero bits, so that its
      // destructor has nothing left to release.
      EXPECT_TRUE(VarBitsAreZero(a));
      EXPECT_EQ(c.VType(), k.VType());
      VarClear(b);
      EXPECT_TRUE(VarBitsAreZero(b));
      c = Variant(int32_t(1));  // replacing releases the old value
    }
    // A single probe was made, and copying a variant adds references, not instances. The count is
    // therefore still 1 while the handles of this block are in scope.
    EXPECT_EQ(TVariantProbe::Live(), 1);
  }
  EXPECT_EQ(TVariantProbe::Live(), 0);
  // Back to 1 means that the local handle is the sole owner again and that every copy made in the
  // loop has let go.
  EXPECT_EQ(text.RefCount(), 1);
  EXPECT_EQ(wide.RefCount(), 1);
  EXPECT_EQ(ansi.RefCount(), 1);
}

TEST(VariantsTest, ArrayCopiesAreDeepAndCustomCopiesIndependent) {
  Variant a = VarByteArrayOf(TBytes{1, 2, 3});
  Variant b = a;
  // The lock gives a raw pointer to the elements of b. Writing 9 through it bypasses any
  // copy-on-write step, so a stays 1, 2, 3 only if the assignment above already copied the
  // elements.
  static_cast<uint8_t*>(VarArrayLock(b))[0] = 9;
  VarArrayUnlock(b);
  EXPECT_EQ(VarArrayToBytes(a), (TBytes{1, 2, 3}));
  EXPECT_EQ(VarArrayToBytes(b), (TBytes{9, 2, 3}));

  Variant x = VarFMTBcdCreate(StrToBcd(u"1.5"));
  Variant y = x;
  // Negation builds a new value that replaces the one in y; x must not see the change even though
  // y began as its copy.
  y = -y;
  EXPECT_EQ(BcdToStr(VarToBcd(x)), u"1.5");
  EXPECT_EQ(BcdToStr(VarToBcd(y)), u"-1.5");
}

TEST(VariantsTest, ArraysKeepBoundsAndCheckIndices) {
  // The bounds come in pairs of low and high, one pair for each dimension: 1..3 gives 3 indices
  // and -2..2 gives 5, hence 15 elements. The dimension argument of the bound functions counts
  // from 1.
  Variant m = VarArrayCreate({1, 3, -2, 2}, varInteger);
  EXPECT_TRUE(VarIsArray(m));
  EXPECT_EQ(m.VType(), varArray | varInteger);
  EXPECT_EQ(VarArrayDimCount(m), 2);
  EXPECT_EQ(VarArrayLowBound(m, 1), 1);
  EXPECT_EQ(VarArrayHighBound(m, 2), 2);
  EXPECT_EQ(VarArrayElementCount(m), 15);
  VarArrayPut(m, Variant(u"42"), {3, -2});  // converted to the element type
  EXPECT_EQ(VarArrayGet(m, {3, -2}).VType(), varInteger);
  EXPECT_EQ(VarArrayGet(m, {3, -2}).AsInteger(), 42);
  // An element that was not written reads as the zero of its type.
  EXPECT_EQ(VarArrayGet(m, {1, 0}).AsInteger(), 0);
  // Index 4 lies above the high bound 3. The next line passes one index for two dimensions, which
  // raises the same error.
  EXPECT_THROW(VarArrayGet(m, {4, 0}), EVariantBadIndexError);
  EXPECT_THROW(VarArrayGet(m, {1}), EVariantBadIndexError);
  EXPECT_THROW(VarArrayPut(m, Variant(u"x"), {1, 0}), EVariantTypeCastError);
  // varString is refused as an element type, while the reference count test above creates an array
  // of varOleStr.
  EXPECT_THROW(VarArrayCreate({0, 1}, varString), EVariantArrayCreateError);

  // An empty array keeps the rule that the count is high - low + 1: with low 0 and high -1 that is
  // 0.
  const Variant empty = VarByteArrayOf(nullptr, 0);
  EXPECT_EQ(VarArrayLowBound(empty, 1), 0);
  EXPECT_EQ(VarArrayHighBound(empty, 1), -1);
  EXPECT_TRUE(VarArrayToBytes(empty).IsEmpty());
  // The element type decides, not the values: 1 would fit a byte, but an array of variants is not
  // a byte array.
  EXPECT_THROW(VarArrayToBytes(VarArrayOf({Variant(1)})), EVariantTypeCastError);
}

// Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. The range is
// checked after rounding, so 255.5 becomes 256 and overflows a byte. Currency is a 64-bit integer
// scaled by 10000, so 922337203685478 would need 9223372036854780000, just above the limit of
// 9223372036854775807. True converts to -1, Empty to the zero or empty text of the target, and
// Null to nothing but itself.
TEST(VariantsTest, VarAsTypeTable) {
  const TVarAsTypeCase cases[] = {
      {Variant(int32_t(300)), varByte, TCastOutcome::Overflow, {}},
      {Variant(int32_t(255)), varByte, TCastOutcome::Ok, Variant(uint8_t(255))},
      {Variant(int32_t(-1)), varWord, TCastOutcome::Overflow, {}},
      {Variant(int32_t(-1)), varLongWord, TCastOutcome::Overflow, {}},
      {Variant(int64_t(2147483648)), varInteger, TCastOutcome::Overflow, {}},
      {Variant(uint64_t(18446744073709551615u)), varInt64, TCastOutcome::Overflow, {}},
      {Variant(uint64_t(18446744073709551615u)), varDouble, TCastOutcome::Ok, Variant(18446744073709551615.0)},
      {Variant(int32_t(-129)), varShortInt, TCastOutcome::Overflow, {}},
      {Variant(int32_t(40000)), varSmallint, TCastOutcome::Overflow, {}},
      {Variant(2.5), varInteger, TCastOutcome::Ok, Variant(int32_t(2))},
      {Variant(3.5), varInteger, TCastOutcome::Ok, Variant(int32_t(4))},
      {Variant(-2.5), varInt64, TCastOutcome::Ok, Variant(int64_t(-2))},
      {Variant(255.5), varByte, TCastOutcome::Overflow, {}},
      {Variant(1e300), varInt64, TCastOutcome::Overflow, {}},
      {Variant(NAN), varInteger, TCastOutcome::Overflow, {}},
      {Variant(1e300), varSingle, TCastOutcome::Overflow, {}},
      {Variant(1e20), varCurrency, TCastOutcome::Overflow, {}},
      {Variant(int64_t(922337203685478)), varCurrency, TCastOutcome::Overflow, {}},
      {Variant(Currency::FromRaw(25000)), varInteger, TCastOutcome::Ok, Variant(int32_t(2))},
      {Variant(u" 12 "), varInteger, TCastOutcome::Ok, Variant(int32_t(12))},
      {Variant(u"2.5"), varInteger, TCastOutcome::Ok, Variant(int32_t(2))},
      {Variant(u"1e3"), varSmallint, TCastOutcome::Ok, Variant(int16_t(1000))},
      {Variant(u"70000"), varSmallint, TCastOutcome::Overflow, {}},
      {Variant(u"abc"), varInteger, TCastOutcome::CastError, {}},
      {Variant(u"1.25"), varCurrency, TCastOutcome::Ok, Variant(Currency::FromRaw(12500))},
      {Variant(u"1e20"), varCurrency, TCastOutcome::Overflow, {}},
      {Variant::Null(), varInteger, TCastOutcome::CastError, {}},
      {Variant::Null(), varUString, TCastOutcome::CastError, {}},
      {Variant::Null(), varNull, TCastOutcome::Ok, Variant::Null()},
      {Variant(), varInteger, TCastOutcome::Ok, Variant(int32_t(0))},
      {Variant(), varUString, TCastOutcome::Ok, Variant(u"")},
      {Variant(true), varInteger, TCastOutcome::Ok, Variant(int32_t(-1))},
      {Variant(int32_t(2)), varBoolean, TCastOutcome::Ok, Variant(true)},
      {Variant(u"False"), varBoolean, TCastOutcome::Ok, Variant(false)},
      {Variant(u"maybe"), varBoolean, TCastOutcome::CastError, {}},
      {Variant(1e10), varDate, TCastOutcome::Overflow, {}},
      {Variant(45000.5), varDate, TCastOutcome::Ok, Variant(TDateTime(45000.5))},
      {Variant(u"1/2/2024"), varDate, TCastOutcome::Ok, Variant(EncodeDate(2024, 1, 2))},
      {Variant(u"x"), varDate, TCastOutcome::CastError, {}},
      {Variant::FromError(5), varInteger, TCastOutcome::CastError, {}},
      {Variant::FromPointer(nullptr), varInteger, TCastOutcome::CastError, {}},
      {VarArrayOf({Variant(1)}), varInteger, TCastOutcome::CastError, {}},
      {Variant(u"1.5"), varDouble, TCastOutcome::Ok, Variant(1.5)},
      {Variant(1.5), varUString, TCastOutcome::Ok, Variant(u"1.5")},
      {Variant(AnsiString("\xE9t\xE9")), varUString, TCastOutcome::Ok, Variant(u"\u00E9t\u00E9")},
      {Variant(u"\u20AC"), varString, TCastOutcome::Ok, Variant(AnsiString("\x80"))},
      {Variant(u"9"), varOleStr, TCastOutcome::Ok, Variant(WideString(u"9"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(VarTypeAsText(c.Source.VType()).ToUtf8() + " -> " + VarTypeAsText(c.Target).ToUtf8());
    switch (c.Outcome) {
      case TCastOutcome::Ok: {
        const Variant r = VarAsType(c.Source, c.Target);
        EXPECT_EQ(r.VType(), c.Target);
        // Types are compared before values because value comparison works across types. This line
        // also catches a table row whose Want was written with a type other than its Target.
        EXPECT_EQ(r.VType(), c.Want.VType());
        EXPECT_TRUE(VarSameValue(r, c.Want)) << VarToStr(r);
        break;
      }
      case TCastOutcome::Overflow:
        EXPECT_THROW(VarAsType(c.Source, c.Target), EVariantOverflowError);
        break;
      case TCastOutcome::CastError:
        EXPECT_THROW(VarAsType(c.Source, c.Target), EVariantTypeCastError);
        break;
    }
  }
}

TEST(VariantsTest, ConversionErrorsNameBothTypes) {
  // 300 does not fit a byte. The accessor must raise the same overflow as VarAsType, with the
  // source type named first and the target second.
  try {
    (void)Variant(int32_t(300)).AsByte();
    FAIL();
  } catch (const EVariantError& e) {
    EXPECT_EQ(e.Message(), u"Overflow while converting variant of type (Integer) into type (Byte)");
  }
  try {
    (void)Variant::Null().AsInteger();
    FAIL();
  } catch (const EVariantError& e) {
    EXPECT_EQ(e.Message(), u"Could not convert variant of type (Null) into type (Integer)");
  }
  try {
    // Called without types, so the message is the general one and names none.
    VarCastError();
  } catch (const EVariantError& e) {
    EXPECT_EQ(e.Message(), u"Invalid variant type conversion");
  }
}

TEST(VariantsTest, TextOfEveryScalarKind) {
  // A named variable, because the last row of the table refers to it with RefTo and is read after
  // the initializer has finished.
  const Variant three(int32_t(3));
  const struct {
    Variant Value;
    const char16_t* Text;
  } cases[] = {
      {Variant(), u""},
      {Variant::Null(), u""},
      {Variant(true), u"True"},
      {Variant(false), u"False"},
      {Variant(int8_t(-5)), u"-5"},
      {Variant(uint64_t(18446744073709551615u)), u"18446744073709551615"},
      {Variant(0.1f), u"0.100000001490116"},
      {Variant(1e20), u"1E20"},
      {Variant(Currency::FromRaw(-5000)), u"-0.5"},
      {Variant(EncodeDate(2024, 1, 2)), u"1/2/2024"},
      {Variant(TDateTime(EncodeDate(2024, 1, 2) + 0.5)), u"1/2/2024 12:00:00 PM"},
      {Variant(WideString(u"w")), u"w"},
      {Variant::RefTo(three), u"3"},
  };
  // The single 0.1f is widened to double before it is printed with 15 significant digits, so its
  // rounding error shows as 0.100000001490116. Raw currency -5000 is -0.5. A date at midnight
  // prints without a time, and adding 0.5 day prints noon.
  for (const auto& c : cases) EXPECT_EQ(VarToStr(c.Value), c.Text);
  // Null gives an empty text through VarToStr, but here the caller's default takes its place. An
  // error value has no text at all and raises.
  EXPECT_EQ(VarToStrDef(Variant::Null(), u"def"), u"def");
  EXPECT_THROW(VarToStr(Variant::FromError(1)), EVariantTypeCastError);
  EXPECT_EQ(VarTypeAsText(varArray | varByte), u"Array Byte");
  EXPECT_EQ(VarTypeAsText(VarFMTBcd()), u"TFMTBcdVariantType");
}

TEST(VariantsTest, PredicatesAndRawAccess) {
  // The address is just a bit pattern to store and compare; it must not be dereferenced.
  const Variant p = Variant::FromPointer(reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(p.VType(), varByRef);
  EXPECT_EQ(p.Data().VPointer, reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(p.AsPointer(), reinterpret_cast<void*>(0x1234));
  EXPECT_TRUE(VarIsByRef(p));
  EXPECT_TRUE(VarIsStr(Variant(AnsiString("a"))));
  EXPECT_TRUE(VarIsOrdinal(Variant(true)));
  EXPECT_TRUE(VarIsFloat(Variant(Currency(1))));
  // The predicates look at the stored type and not at the content, so digits held as text are not
  // numeric.
  EXPECT_FALSE(VarIsNumeric(Variant(u"1")));
  // The check looks through the reference to the type of the target. The temporary target lives
  // until the full expression ends, which is long enough here.
  EXPECT_TRUE(VarIsType(Variant::RefTo(Variant(1.0)), varDouble));
  // A nil interface counts as clear although it was given a value, whereas Null does not.
  EXPECT_TRUE(VarIsClear(Variant(static_cast<IInterface*>(nullptr))));
  EXPECT_FALSE(VarIsClear(Variant::Null()));
  // As a signed 32-bit number these bits would be -1, so the value must widen without sign
  // extension.
  const Variant l(uint32_t(4294967295u));
  EXPECT_EQ(l.VType(), varLongWord);
  EXPECT_EQ(l.AsInt64(), 4294967295);
  // A long double is stored as a double. One beyond the double range of about 1.8e308 raises in
  // the constructor and does not become infinity.
  EXPECT_EQ(Variant(1.5L).VType(), varDouble);
  EXPECT_THROW(Variant(1e4000L), EOverflow);
}

TEST(VariantsTest, ComparisonRules) {
  // Null equals itself and sorts below any number tried here, even -100. Empty instead takes the
  // blank value of the other side: 0 against a number, an empty text against a text.
  EXPECT_TRUE(Variant::Null() == Variant::Null());
  EXPECT_FALSE(Variant::Null() == Variant(int32_t(0)));
  EXPECT_TRUE(Variant::Null() < Variant(int32_t(-100)));
  EXPECT_TRUE(Variant() == Variant(int32_t(0)));
  EXPECT_TRUE(Variant() == Variant(u""));
  EXPECT_TRUE(Variant(u"10") > Variant(int32_t(9)));  // as numbers
  EXPECT_TRUE(Variant(u"10") < Variant(u"9"));         // as text
  EXPECT_FALSE(Variant(u"a") == Variant(u"A"));
  // Converting -1 to unsigned would give exactly the value on the right, so the signs have to be
  // considered before the magnitudes.
  EXPECT_TRUE(Variant(int64_t(-1)) < Variant(uint64_t(18446744073709551615u)));
  EXPECT_TRUE(Variant(Currency::FromRaw(1)) > Variant(int32_t(0)));
  EXPECT_TRUE(Variant(EncodeDate(2024, 1, 2)) == Variant(u"1/2/2024"));
  // Booleans need an order of their own: converted to integers, True is -1 and would sort below
  // False.
  EXPECT_TRUE(Variant(false) < Variant(true));
  EXPECT_THROW((void)(Variant(u"abc") < Variant(int32_t(1))), EVariantTypeCastError);
  // NaN has no order, so asking for one raises, while the equality test below simply answers
  // false.
  EXPECT_THROW((void)(Variant(NAN) < Variant(1.0)), EVariantInvalidOpError);
  EXPECT_FALSE(Variant(NAN) == Variant(NAN));
  int a = 0, b = 0;
  EXPECT_TRUE(Variant::FromPointer(&a) == Variant::FromPointer(&a));
  EXPECT_TRUE(Variant::FromPointer(&a) != Variant::FromPointer(&b));
  // Pointers can be tested for equality but not ordered. Arrays, on the next line, refuse even
  // equality.
  EXPECT_THROW((void)(Variant::FromPointer(&a) < Variant::FromPointer(&b)), EVariantInvalidOpError);
  EXPECT_THROW((void)(VarArrayOf({}) == VarArrayOf({})), EVariantInvalidOpError);
  // VarSameValue answers false where the < operator above raised a cast error for the same pair of
  // values.
  EXPECT_FALSE(VarSameValue(Variant(u"abc"), Variant(int32_t(1))));
  EXPECT_EQ(VarCompareValue(Variant(int32_t(2)), Variant(1.5)), TVariantRelationship::vrGreaterThan);
}

TEST(VariantsTest, ArithmeticRules) {
  // Null spreads through arithmetic: one Null operand makes the result Null.
  EXPECT_TRUE(VarIsNull(Variant(int32_t(1)) + Variant::Null()));
  // Two texts are joined. As soon as one side is a number, as in mixed below, the text is
  // converted and the sum is a Double.
  const Variant concat = Variant(u"ab") + Variant(u"cd");
  EXPECT_EQ(concat.VType(), varUString);
  EXPECT_EQ(concat.AsString(), u"abcd");
  const Variant mixed = Variant(u"1.5") + Variant(int32_t(2));
  EXPECT_EQ(mixed.VType(), varDouble);
  EXPECT_EQ(mixed.AsDouble(), 3.5);
  // The sum leaves the 32-bit range and is widened to Int64 instead of wrapping to a negative
  // number.
  const Variant sum = Variant(int32_t(2147483647)) + Variant(int32_t(1));
  EXPECT_EQ(sum.VType(), varInt64);
  EXPECT_EQ(sum.AsInt64(), 2147483648);
  EXPECT_EQ((Variant(int16_t(2)) * Variant(uint8_t(3))).VType(), varInteger);
  // The whole product is 2^63 times 2^64 - 1, beyond both 64-bit types. It must raise, neither
  // wrapping nor falling back to a Double.
  EXPECT_THROW(Variant(int64_t(std::numeric_limits<int64_t>::min())) * Variant(int32_t(-1)) *
                   Variant(uint64_t(18446744073709551615u)),
               EVariantOverflowError);
  // Raw 15000 is 1.5, and times 3 it is 4.5, raw 45000. The integer factor must not be scaled by
  // 10000 as well.
  const Variant money = Variant(Currency::FromRaw(15000)) * Variant(int32_t(3));
  EXPECT_EQ(money.VType(), varCurrency);
  EXPECT_EQ(money.AsCurrency().Raw(), 45000);
  // An integer added to a date counts days and the result stays a date. The difference of two
  // dates, below, is a span and therefore a plain Double.
  const Variant later = Variant(EncodeDate(2024, 1, 2)) + Variant(int32_t(1));
  EXPECT_EQ(later.VType(), varDate);
  EXPECT_EQ(later.AsDateTime(), EncodeDate(2024, 1, 3));
  EXPECT_EQ((Variant(EncodeDate(2024, 1, 3)) - Variant(EncodeDate(2024, 1, 1))).VType(), varDouble);
  EXPECT_EQ((Variant(int32_t(7)) / Variant(int32_t(2))).AsDouble(), 3.5);
  // Division truncates toward zero: -7 / 2 is -3.5 and gives -3. The remainder takes the sign of
  // the dividend, so -3 * 2 + -1 is -7 again.
  EXPECT_EQ(VarIntDiv(Variant(int32_t(-7)), Variant(int32_t(2))).AsInteger(), -3);
  EXPECT_EQ((Variant(int32_t(-7)) % Variant(int32_t(2))).AsInteger(), -1);
  // Integer and floating-point division by zero raise different exception classes, so a caller
  // must handle both.
  EXPECT_THROW(VarIntDiv(Variant(int32_t(1)), Variant(int32_t(0))), EDivByZero);
  EXPECT_THROW(Variant(1.0) / Variant(0.0), EZeroDivide);
  // Two Booleans give a Boolean; integers are combined bit by bit, so 12 (1100) or 3 (0011) is 15,
  // and the complement of 0 is -1.
  EXPECT_EQ(VarAnd(Variant(true), Variant(false)).VType(), varBoolean);
  EXPECT_EQ(VarOr(Variant(int32_t(12)), Variant(int32_t(3))).AsInteger(), 15);
  EXPECT_EQ(VarNot(Variant(true)).AsBoolean(), false);
  EXPECT_EQ(VarNot(Variant(int32_t(0))).AsInteger(), -1);
  EXPECT_EQ((-Variant(Currency(2))).AsCurrency(), Currency(-2));
  // A text that is no number fails in the conversion, a pointer fails because the operation itself
  // is not defined for it; hence the two exception classes.
  EXPECT_THROW(Variant(u"x") * Variant(int32_t(2)), EVariantTypeCastError);
  EXPECT_THROW(Variant::FromPointer(nullptr) + Variant(int32_t(1)), EVariantInvalidOpError);
}
