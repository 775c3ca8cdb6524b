// Private to the runtime layer: the conversion core of Sys.Variants, shared
// by the arithmetic and by the custom Variant types, and the ordering the
// comparison operators of both rest on.
#pragma once

#include "Sys.Variants.h"

namespace Sys::Detail::VarConvert {

// The data a Variant stands for: a by-reference Variant reads its target.
const TVarData& Resolve(const TVarData& v) noexcept;
bool IsStrType(TVarType t) noexcept;
bool IsCustomType(TVarType t) noexcept;
// The text of a varOleStr, varString or varUString.
String TextOf(const TVarData& s);
// The value as an integer (floats rounded half to even, text parsed) for a
// conversion to target; raises the cast or overflow error of the platform.
__int128 IntegerOf(const TVarData& s, TVarType target);
long double FloatOf(const TVarData& s, TVarType target);
Currency CurrencyOf(const TVarData& s);
double DateOf(const TVarData& s);

}  // namespace Sys::Detail::VarConvert

namespace Sys::Detail::VarOps {

// The relationship of two values of one ordered type; unordered ones (NaN)
// are vrNotEqual.
template <class T>
TVariantRelationship Order(const T& x, const T& y) noexcept {
  if (x < y) return TVariantRelationship::vrLessThan;
  if (y < x) return TVariantRelationship::vrGreaterThan;
  if (x == y) return TVariantRelationship::vrEqual;
  return TVariantRelationship::vrNotEqual;
}

// The ordering of two Variants: Null equals only Null and sorts first; an
// operand of a custom type hands the question to that type's Compare.
TVariantRelationship Compare(const TVarData& a, const TVarData& b);
// Whether r answers the comparison op (opCmpEQ .. opCmpGE); unordered
// values (vrNotEqual) raise "Invalid variant operation" for an ordering op.
bool RelationHolds(TVariantRelationship r, TVarOp op);

}  // namespace Sys::Detail::VarOps
