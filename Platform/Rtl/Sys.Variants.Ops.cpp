// Variant arithmetic and comparison. Operands are classified (Null, text,
// integer, Currency, Date, float, custom, other), the common kind is chosen
// as the platform chooses it, and the operation runs in that kind with
// explicit overflow checks.
#include <cmath>
#include <limits>

#include "Sys.CustomVariants.h"
#include "Sys.Format.h"
#include "Sys.VarConvert.h"
#include "Sys.Variants.h"

namespace Sys {

namespace Detail::VarOps {

namespace C = Detail::VarConvert;

// Empty, Boolean, Int32, Int64 and UInt64 together form the integral kinds. Int32 covers the
// integer types whose values all fit a signed 32-bit integer, so a LongWord counts as Int64.
enum class TKind : uint8_t { Null, Empty, Boolean, Int32, Int64, UInt64, Currency, Date, Float, Text, Custom, Other };

TKind KindOf(const TVarData& d) noexcept {
  // The flags are tested before the base type, so an array of Integer is Other and never reaches
  // the numeric cases.
  if (d.VType & (varArray | varByRef)) return TKind::Other;
  switch (d.VType) {
    case varNull:
      return TKind::Null;
    case varEmpty:
      return TKind::Empty;
    case varBoolean:
      return TKind::Boolean;
    case varShortInt:
    case varByte:
    case varSmallint:
    case varWord:
    case varInteger:
      return TKind::Int32;
    // A LongWord can exceed the signed 32-bit range, so it is classed as wide: LongWord 5 plus
    // Integer 1 gives an Int64 6, not an Integer.
    case varLongWord:
    case varInt64:
      return TKind::Int64;
    case varUInt64:
      return TKind::UInt64;
    case varCurrency:
      return TKind::Currency;
    case varDate:
      return TKind::Date;
    case varSingle:
    case varDouble:
      return TKind::Float;
    case varOleStr:
    case varString:
    case varUString:
      return TKind::Text;
    default:
      // Codes left over here, such as varUnknown, varDispatch and varError, become Other, which
      // arithmetic rejects and Compare accepts only for references.
      return C::IsCustomType(d.VType) ? TKind::Custom : TKind::Other;
  }
}

bool IsIntegral(TKind k) noexcept {
  return k == TKind::Empty || k == TKind::Boolean || k == TKind::Int32 || k == TKind::Int64 || k == TKind::UInt64;
}

// The narrowest integer Variant that holds v: Integer when both operands
// were 32-bit kinds and v fits, else Int64, else UInt64; overflow raises.
Variant IntegerResult(__int128 v, bool narrow, TVarType sourceType) {
  // Widening goes step by step. For two Integers, 2147483647 + 1 = 2147483648 fails this test and
  // comes back as an Int64.
  if (narrow && v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int32_t>(v));
  if (v >= INT64_MIN && v <= INT64_MAX) return Variant(static_cast<int64_t>(v));
  // Only values above the Int64 range get here with success: 9223372036854775807 + 1 becomes a
  // UInt64. Anything below the Int64 minimum or above the UInt64 maximum raises.
  if (v >= 0 && v <= static_cast<__int128>(UINT64_MAX)) return Variant(static_cast<uint64_t>(v));
  VarOverflowError(sourceType, varInt64);
}

Variant FloatResult(long double v, TVarType sourceType) {
  const double d = static_cast<double>(v);
  // Where long double is wider than double, 1e308 * 10 is still finite in v but infinite in d, and
  // that is reported as overflow. An infinity or NaN already present in v passes through
  // unchanged.
  if (std::isinf(d) && std::isfinite(v)) VarOverflowError(sourceType, varDouble);
  return Variant(d);
}

Variant Concat(const TVarData& a, const TVarData& b) {
  const String text = C::TextOf(a) + C::TextOf(b);
  // The result stays a WideString only when both sides are; any mix of text types gives a String.
  if (a.VType == varOleStr && b.VType == varOleStr) return Variant(WideString(text));
  return Variant(text);
}

Variant IntegerOp(const TVarData& a, const TVarData& b, TVarOp op, bool narrow) {
  // Working in 128 bits keeps sums, differences and products exact, so the range is checked once,
  // on the finished result in IntegerResult, and not before each operation.
  const __int128 x = C::IntegerOf(a, varInt64), y = C::IntegerOf(b, varInt64);
  switch (op) {
    case TVarOp::opAdd:
      return IntegerResult(x + y, narrow, a.VType);
    case TVarOp::opSubtract:
      return IntegerResult(x - y, narrow, a.VType);
    case TVarOp::opMultiply: {
      // Both lie within 65 bits, so the product fits 128 bits.
      return IntegerResult(x * y, narrow, a.VType);
    }
    case TVarOp::opIntDivide:
      // Division truncates toward zero, so -7 by 2 gives -3 and the modulus gives -1. The Int64
      // minimum divided by -1 does not trap here, because the quotient 9223372036854775808 fits
      // 128 bits and becomes a UInt64.
      if (y == 0) RaiseDivByZero();
      return IntegerResult(x / y, narrow, a.VType);
    case TVarOp::opModulus:
      if (y == 0) RaiseDivByZero();
      return IntegerResult(x % y, narrow, a.VType);
    case TVarOp::opAnd:
      return IntegerResult(x & y, narrow, a.VType);
    case TVarOp::opOr:
      return IntegerResult(x | y, narrow, a.VType);
    case TVarOp::opXor:
      return IntegerResult(x ^ y, narrow, a.VType);
    case TVarOp::opShiftLeft:
    case TVarOp::opShiftRight: {
      // Shifting a 64-bit value by a negative count or by 64 and more is undefined in C++, so such
      // counts raise instead.
      if (y < 0 || y > 63) VarInvalidOp();
      const uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(x));
      const uint64_t r = op == TVarOp::opShiftLeft ? bits << static_cast<int>(y) : bits >> static_cast<int>(y);
      // A narrow shift is cut to 32 bits and never widens, unlike the other operations: Integer 1
      // shifted left by 31 gives -2147483648, and by 32 gives 0.
      return IntegerResult(narrow ? static_cast<int32_t>(r) : static_cast<int64_t>(r), narrow, a.VType);
    }
    default:
      VarInvalidOp();
  }
}

Variant FloatOp(long double x, long double y, TVarOp op, TVarType sourceType) {
  switch (op) {
    case TVarOp::opAdd:
      return FloatResult(x + y, sourceType);
    case TVarOp::opSubtract:
      return FloatResult(x - y, sourceType);
    case TVarOp::opMultiply:
      return FloatResult(x * y, sourceType);
    case TVarOp::opDivide:
      // The two errors differ: 0 / 0 and NaN / 0 are invalid operations, while 5 / 0 is a division
      // by zero. Testing first keeps a silent infinity or NaN from being returned.
      if (y == 0) {
        if (x == 0 || std::isnan(x)) RaiseInvalidOp();
        RaiseZeroDivide();
      }
      return FloatResult(x / y, sourceType);
    // Bitwise, shift and integer division codes do not arrive here from BinaryOp, which sends them
    // to IntegerOp whatever the operand kinds are.
    default:
      VarInvalidOp();
  }
}

Variant CurrencyOp(const TVarData& a, const TVarData& b, TVarOp op) {
  // The other operand is converted to Currency first, so the result is Currency even for a
  // division. BinaryOp takes this path only when neither side is Float, Text or Date.
  const Currency x = C::CurrencyOf(a), y = C::CurrencyOf(b);
  switch (op) {
    case TVarOp::opAdd:
      return Variant(x + y);
    case TVarOp::opSubtract:
      return Variant(x - y);
    case TVarOp::opMultiply:
      return Variant(x * y);
    case TVarOp::opDivide:
      return Variant(x / y);
    default:
      VarInvalidOp();
  }
}

Variant CustomBinaryOp(const TVarData& a, const TVarData& b, TVarOp op) {
  const bool leftCustom = KindOf(a) == TKind::Custom;
  // When both operands are custom, the left one's handler decides.
  TCustomVariantType* h = FindCustomVariantType(leftCustom ? a.VType : b.VType);
  if (!h) VarBadTypeError();
  // The left operand takes the custom type; the hook sees the right one as
  // it is.
  Variant left = leftCustom ? Variant(Variant::FromData(a)) : VarAsType(Variant::FromData(a), h->VarType());
  // The handler writes its result into left, which is a separate Variant, so the caller's operand
  // stays as it was.
  h->BinaryOp(left.RawData(), b, op);
  return left;
}

// The order of the tests below is the promotion rule: Null, then custom types, then unsupported
// kinds, then text joining, logic, integer-only operations, Float or Text, Date, Currency and last
// plain integers. Moving one test changes the result type of mixed operands.
Variant BinaryOp(const TVarData& a, const TVarData& b, TVarOp op) {
  const TKind ka = KindOf(a), kb = KindOf(b);
  // Null wins over every kind except Other: Null + 1 is Null, but Null + an array raises.
  if (ka == TKind::Null || kb == TKind::Null) {
    if (ka == TKind::Other || kb == TKind::Other) VarInvalidOp();
    return Variant::Null();
  }
  // This stands before the check for Other, so a handler also gets operands that the built-in
  // rules would refuse, such as an array beside a custom value.
  if (ka == TKind::Custom || kb == TKind::Custom) return CustomBinaryOp(a, b, op);
  if (ka == TKind::Other || kb == TKind::Other) VarInvalidOp();
  // Only text with text is joined. Text "2" plus Integer 3 goes on to the floating-point path and
  // gives the Double 5.
  if (ka == TKind::Text && kb == TKind::Text && op == TVarOp::opAdd) return Concat(a, b);
  const bool logical = op == TVarOp::opAnd || op == TVarOp::opOr || op == TVarOp::opXor;
  // Two Booleans give a Boolean back. With any other partner the operation is bitwise on integers
  // and gives an integer.
  if (logical && ka == TKind::Boolean && kb == TKind::Boolean) {
    const bool x = a.VBoolean != 0, y = b.VBoolean != 0;
    return Variant(op == TVarOp::opAnd ? (x && y) : op == TVarOp::opOr ? (x || y) : (x != y));
  }
  const bool integerOnly = logical || op == TVarOp::opIntDivide || op == TVarOp::opModulus ||
                           op == TVarOp::opShiftLeft || op == TVarOp::opShiftRight;
  // This must come before the Float, Text, Date and Currency tests, because these operations have
  // no meaning in FloatOp or CurrencyOp, which would raise.
  if (integerOnly) {
    // A Float, Text, Date or Currency operand makes the operation wide, so its result is at least
    // an Int64 even when the value is small.
    const bool narrow = (ka == TKind::Int32 || ka == TKind::Boolean || ka == TKind::Empty) &&
                        (kb == TKind::Int32 || kb == TKind::Boolean || kb == TKind::Empty);
    return IntegerOp(a, b, op, narrow);
  }
  // Text takes part as a floating-point number.
  if (ka == TKind::Float || kb == TKind::Float || ka == TKind::Text || kb == TKind::Text)
    return FloatOp(C::FloatOf(a, varDouble), C::FloatOf(b, varDouble), op, a.VType);
  if (ka == TKind::Date || kb == TKind::Date) {
    // A date moved by a number stays a date; the distance of two dates and
    // any other operation give a number.
    const long double x = C::FloatOf(a, varDate), y = C::FloatOf(b, varDate);
    Variant r = FloatOp(x, y, op, a.VType);
    // With a date of 45000, adding Integer 1 gives the date 45001, subtracting the date 44990
    // gives the number 10, and 1 minus the date gives a plain number.
    const bool keepsDate = (op == TVarOp::opAdd && !(ka == TKind::Date && kb == TKind::Date)) ||
                           (op == TVarOp::opSubtract && ka == TKind::Date && kb != TKind::Date);
    return keepsDate ? VarAsType(r, varDate) : r;
  }
  if (ka == TKind::Currency || kb == TKind::Currency) return CurrencyOp(a, b, op);
  // Two integers divide as reals, so 7 / 2 is the Double 3.5. Whole-number division needs
  // opIntDivide.
  if (op == TVarOp::opDivide) return FloatOp(C::FloatOf(a, varDouble), C::FloatOf(b, varDouble), op, a.VType);
  const bool narrow = (ka == TKind::Int32 || ka == TKind::Boolean || ka == TKind::Empty) &&
                      (kb == TKind::Int32 || kb == TKind::Boolean || kb == TKind::Empty);
  return IntegerOp(a, b, op, narrow);
}

Variant UnaryOp(const TVarData& a, TVarOp op) {
  switch (KindOf(a)) {
    case TKind::Null:
      return Variant::Null();
    case TKind::Custom: {
      TCustomVariantType* h = FindCustomVariantType(a.VType);
      if (!h) VarBadTypeError();
      // The handler changes its argument in place, so it is given a copy and the caller's value
      // survives.
      Variant r(Variant::FromData(a));
      h->UnaryOp(r.RawData(), op);
      return r;
    }
    case TKind::Other:
      // VarInvalidOp throws, so control does not run on into the Boolean case.
      VarInvalidOp();
    case TKind::Boolean:
      // Not gives a Boolean; negating a Boolean breaks out to the integer path below and gives an
      // integer.
      if (op == TVarOp::opNot) return Variant(a.VBoolean == 0);
      break;
    case TKind::Text:
      if (op == TVarOp::opNot) {
        bool b;
        // Not on text needs a text that reads as a Boolean; any other raises a cast error naming
        // Boolean as the target.
        if (!TryStrToBool(C::TextOf(a), b)) VarCastError(a.VType, varBoolean);
        return Variant(!b);
      }
      return FloatResult(-C::FloatOf(a, varDouble), a.VType);
    case TKind::Float:
      // A Single stays a Single. Not on a Float, Date or Currency leaves the switch and works on
      // the value converted to an integer.
      if (op == TVarOp::opNegate) return a.VType == varSingle ? Variant(-a.VSingle) : Variant(-a.VDouble);
      break;
    case TKind::Date:
      if (op == TVarOp::opNegate) return Variant(TDateTime(-a.VDate));
      break;
    case TKind::Currency:
      if (op == TVarOp::opNegate) return Variant(-Currency::FromRaw(a.VCurrency));
      break;
    default:
      break;
  }
  const bool narrow = KindOf(a) != TKind::Int64 && KindOf(a) != TKind::UInt64;
  const __int128 x = C::IntegerOf(a, varInt64);
  // Negation can widen: the Integer -2147483648 becomes the Int64 2147483648.
  if (op == TVarOp::opNegate) return IntegerResult(-x, narrow, a.VType);
  if (op == TVarOp::opNot) return IntegerResult(~x, narrow, a.VType);
  VarInvalidOp();
}

TVariantRelationship Compare(const TVarData& a, const TVarData& b) {
  const TKind ka = KindOf(a), kb = KindOf(b);
  // Null has a place in the order here, unlike in arithmetic: it equals Null and comes before
  // everything else, arrays and custom values included.
  if (ka == TKind::Null || kb == TKind::Null) {
    if (ka == kb) return TVariantRelationship::vrEqual;
    return ka == TKind::Null ? TVariantRelationship::vrLessThan : TVariantRelationship::vrGreaterThan;
  }
  if (ka == TKind::Custom || kb == TKind::Custom) {
    TCustomVariantType* h = FindCustomVariantType(ka == TKind::Custom ? a.VType : b.VType);
    if (!h) VarBadTypeError();
    // The operands keep their order whichever side is custom, so a handler must be ready for its
    // own type on the right only.
    return h->Compare(a, b);
  }
  if (ka == TKind::Other || kb == TKind::Other) {
    // Interfaces and bare references compare by address.
    const bool refA = a.VType == varUnknown || a.VType == varDispatch || a.VType == varByRef;
    const bool refB = b.VType == varUnknown || b.VType == varDispatch || b.VType == varByRef;
    // Addresses give only equal or not equal, so RelationHolds raises when such a pair is tested
    // with an ordering operator.
    if (refA && refB)
      return a.VPointer == b.VPointer ? TVariantRelationship::vrEqual : TVariantRelationship::vrNotEqual;
    VarInvalidOp();
  }
  // Empty counts as a zero-length text here, though it counts as an integer against numbers.
  if (ka == TKind::Text && (kb == TKind::Text || kb == TKind::Empty))
    return Order(C::TextOf(a).View(), kb == TKind::Empty ? std::u16string_view() : C::TextOf(b).View());
  if (kb == TKind::Text && ka == TKind::Empty) return Order(std::u16string_view(), C::TextOf(b).View());
  // Any nonzero VBoolean is true, so values stored as 1 and as 0xFFFF compare equal.
  if (ka == TKind::Boolean && kb == TKind::Boolean) return Order(a.VBoolean != 0, b.VBoolean != 0);
  // Integers are kept out of the floating-point path, where 9007199254740993 and 9007199254740992
  // would round to the same double.
  if (IsIntegral(ka) && IsIntegral(kb)) return Order(C::IntegerOf(a, varInt64), C::IntegerOf(b, varInt64));
  if ((ka == TKind::Date || kb == TKind::Date) && (ka == TKind::Text || kb == TKind::Text)) {
    // Text against a date compares as a date when it reads as one.
    const auto asDate = [](const TVarData& d) -> long double {
      return d.VType == varDate ? d.VDate : C::DateOf(d);
    };
    return Order(asDate(a), asDate(b));
  }
  // Integral pairs have already returned, so at least one side is Currency. Comparing the raw
  // integers avoids binary rounding of decimal fractions.
  const bool exact = (ka == TKind::Currency || IsIntegral(ka)) && (kb == TKind::Currency || IsIntegral(kb));
  if (exact) return Order(C::CurrencyOf(a).Raw(), C::CurrencyOf(b).Raw());
  return Order(C::FloatOf(a, varDouble), C::FloatOf(b, varDouble));
}

bool CompareOp(const TVarData& a, const TVarData& b, TVarOp op) {
  if (KindOf(a) == TKind::Custom || KindOf(b) == TKind::Custom) {
    TCustomVariantType* h = FindCustomVariantType(KindOf(a) == TKind::Custom ? a.VType : b.VType);
    if (!h) VarBadTypeError();
    // The handler answers directly and Null is not sorted out first. The default CompareOp goes
    // back through Compare, which does that.
    return h->CompareOp(a, b, op);
  }
  return RelationHolds(Compare(a, b), op);
}

bool RelationHolds(TVariantRelationship r, TVarOp op) {
  switch (op) {
    case TVarOp::opCmpEQ:
      return r == TVariantRelationship::vrEqual;
    case TVarOp::opCmpNE:
      return r != TVariantRelationship::vrEqual;
    default:
      break;
  }
  // Equality is settled above, so only ordering tests reach this line, and a pair known merely to
  // differ has no order. The negated tests for LE and GE below rely on it: without this line
  // vrNotEqual would satisfy both.
  if (r == TVariantRelationship::vrNotEqual) VarInvalidOp();
  switch (op) {
    case TVarOp::opCmpLT:
      return r == TVariantRelationship::vrLessThan;
    case TVarOp::opCmpLE:
      return r != TVariantRelationship::vrGreaterThan;
    case TVarOp::opCmpGT:
      return r == TVariantRelationship::vrGreaterThan;
    case TVarOp::opCmpGE:
      return r != TVariantRelationship::vrLessThan;
    default:
      VarInvalidOp();
  }
}

}  // namespace Detail::VarOps

Variant VarBinaryOp(const Variant& a, const Variant& b, TVarOp op) {
  return Detail::VarOps::BinaryOp(Detail::VarConvert::Resolve(a.Data()), Detail::VarConvert::Resolve(b.Data()), op);
}

Variant VarUnaryOp(const Variant& a, TVarOp op) {
  return Detail::VarOps::UnaryOp(Detail::VarConvert::Resolve(a.Data()), op);
}

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  return Detail::VarOps::Compare(Detail::VarConvert::Resolve(a.Data()), Detail::VarConvert::Resolve(b.Data()));
}

bool VarCompareOp(const Variant& a, const Variant& b, TVarOp op) {
  return Detail::VarOps::CompareOp(Detail::VarConvert::Resolve(a.Data()), Detail::VarConvert::Resolve(b.Data()),
                                   op);
}

// Operands that cannot be compared or converted count as different instead of raising. Two Nulls
// are the same value.
bool VarSameValue(const Variant& a, const Variant& b) {
  try {
    return VarCompareOp(a, b, TVarOp::opCmpEQ);
  } catch (const EVariantError&) {
    return false;
  } catch (const EConvertError&) {
    return false;
  }
}

Variant operator+(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, TVarOp::opAdd); }
Variant operator-(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, TVarOp::opSubtract); }
Variant operator*(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, TVarOp::opMultiply); }
Variant operator/(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, TVarOp::opDivide); }
Variant operator%(const Variant& a, const Variant& b) { return VarBinaryOp(a, b, TVarOp::opModulus); }
Variant Variant::operator-() const { return VarUnaryOp(*this, TVarOp::opNegate); }
// Unlike VarSameValue, these operators let the exception out when the operands have no common
// kind.
bool operator==(const Variant& a, const Variant& b) { return VarCompareOp(a, b, TVarOp::opCmpEQ); }
bool operator<(const Variant& a, const Variant& b) { return VarCompareOp(a, b, TVarOp::opCmpLT); }
bool operator<=(const Variant& a, const Variant& b) { return VarCompareOp(a, b, TVarOp::opCmpLE); }
bool operator>(const Variant& a, const Variant& b) { return VarCompareOp(a, b, TVarOp::opCmpGT); }
bool operator>=(const Variant& a, const Variant& b) { return VarCompareOp(a, b, TVarOp::opCmpGE); }

}  // namespace Sys
