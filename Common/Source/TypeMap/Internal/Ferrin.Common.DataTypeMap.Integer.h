// The converters from the eight integer kinds (Int8 .. UInt64) to every other
// integer kind, the floating-point kinds, the two decimal kinds, Bool, text,
// memos, the binary kinds, Blob and Variant.
//
// Between integer kinds a value passes unchanged when it lies in the
// target's range and is refused (or, under IgnoreConvertErrors, saturated to
// the bound on its side) otherwise. Texts are plain decimal digits with an
// optional minus sign, whatever the format settings; a text target too
// small for them reports csValueOverflow, a memo that cuts them
// csStringTruncated.
#pragma once

#include <cstdint>
#include <type_traits>

#include "Ferrin.Common.DataTypeMap.Numeric.h"
#include "Sys.Format.h"

namespace Ferrin {

template <>
struct TFamilyConverters<TConverterFamily::cfInteger> : TNumericConverters {
  template <TDataKind S, TDataKind D>
  static TConvertStatus Convert(TConvertInfo& ci) {
    using T = typename TKindStorage<S>::Type;
    // Signed kinds widen to int64_t, unsigned ones to uint64_t.
    using W = std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>;
    const W v = TKindStorage<S>::Read(ci.Source);
    if constexpr (IsIntegerKind(D)) {
      return StoreInteger<D>(ci, v);
    } else if constexpr (IsFloatKind(D)) {
      // The nearest value of the target (exact for Extended); a 64-bit
      // integer never leaves the range of any of them.
      TKindStorage<D>::Write(ci.Dest, static_cast<typename TKindStorage<D>::Type>(v));
      return TConvertStatus::csSuccess;
    } else if constexpr (D == TDataKind::BCD) {
      return IntegerToBCD(ci, v);
    } else if constexpr (D == TDataKind::FMTBCD) {
      return IntegerToFMTBCD(ci, v);
    } else if constexpr (D == TDataKind::Bool) {
      TKindStorage<D>::Write(ci.Dest, v != 0);
      return TConvertStatus::csSuccess;
    } else if constexpr (IsStringKind(D) || IsMemoKind(D)) {
      return WriteText<D>(ci, IntegerText(v), TConvertStatus::csValueOverflow);
    } else if constexpr (IsBinaryKind(D) || D == TDataKind::Blob) {
      return WriteStorageBytes<D>(ci, ci.Source, KindStorageSize(S));
    } else if constexpr (D == TDataKind::Variant) {
      // The Variant type of the source kind: varShortInt .. varUInt64.
      return WriteVariant(ci, Sys::Variant(static_cast<T>(v)));
    } else {
      static_assert(UnhandledConverterPair<S, D>);
    }
  }

 protected:
  static Sys::String IntegerText(int64_t v) { return Sys::IntToStr(v); }
  static Sys::String IntegerText(uint64_t v) { return Sys::UIntToStr(v); }
  // v times 10,000; a whole number beyond the Currency range gives
  // csValueOutOfRange and saturates to the largest whole Currency amount.
  static TConvertStatus IntegerToBCD(TConvertInfo& ci, int64_t v);
  static TConvertStatus IntegerToBCD(TConvertInfo& ci, uint64_t v);
  // The digits of v (precision = their count, scale 0), fitted to DestLen
  // and DestScale.
  static TConvertStatus IntegerToFMTBCD(TConvertInfo& ci, int64_t v);
  static TConvertStatus IntegerToFMTBCD(TConvertInfo& ci, uint64_t v);
};

using TIntegerConverters = TFamilyConverters<TConverterFamily::cfInteger>;

// Unit start-up: makes the integer converters findable by name and pair.
void RegisterIntegerConverters();

}  // namespace Ferrin
