// The converters from the Bool kind (a WordBool: 0 is False, any other word
// True) to the integer and floating-point kinds, the two decimal kinds,
// text, memos, the binary kinds, Blob and Variant.
//
// Every converter first reduces the word to 1 or 0, so all encodings of True
// convert alike: numbers receive 1 (never -1), texts "True" or "False", the
// binary kinds the 16-bit number 1 or 0.
#pragma once

#include <cstdint>

#include "Ferrin.Common.DataTypeMap.Numeric.h"

namespace Ferrin {

template <>
struct TFamilyConverters<TConverterFamily::cfBoolean> : TNumericConverters {
  template <TDataKind S, TDataKind D>
  static TConvertStatus Convert(TConvertInfo& ci) {
    static_assert(S == TDataKind::Bool);
    const bool b = TKindStorage<S>::Read(ci.Source);
    if constexpr (IsIntegerKind(D) || IsFloatKind(D)) {
      TKindStorage<D>::Write(ci.Dest, static_cast<typename TKindStorage<D>::Type>(b ? 1 : 0));
      return TConvertStatus::csSuccess;
    } else if constexpr (D == TDataKind::BCD) {
      // A whole number never fails the scale fit.
      return InternalCurrencyScale(ci.Dest, ci.DestLen, b ? Sys::Currency::Scale : 0, ci.DestScale,
                                   ci.IgnoreConvertErrors);
    } else if constexpr (D == TDataKind::FMTBCD) {
      return InternalFitBcd(WholeNumberBcd(false, b ? 1 : 0), ci.Dest, ci.DestLen, ci.DestScale,
                            ci.IgnoreConvertErrors);
    } else if constexpr (IsStringKind(D) || IsMemoKind(D)) {
      return WriteText<D>(ci, BooleanText(b), TConvertStatus::csValueOverflow);
    } else if constexpr (IsBinaryKind(D) || D == TDataKind::Blob) {
      const int16_t word = b ? 1 : 0;  // the number, not the stored WordBool
      return WriteStorageBytes<D>(ci, &word, sizeof word);
    } else if constexpr (D == TDataKind::Variant) {
      return WriteVariant(ci, Sys::Variant(b));
    } else {
      static_assert(UnhandledConverterPair<S, D>);
    }
  }

 protected:
  static Sys::String BooleanText(bool b);
};

using TBooleanConverters = TFamilyConverters<TConverterFamily::cfBoolean>;

// Unit start-up: makes the Bool converters findable by name and pair.
void RegisterBooleanConverters();

}  // namespace Ferrin
