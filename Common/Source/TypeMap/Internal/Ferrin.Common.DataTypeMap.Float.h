// The converters from the floating-point kinds (Single, Float, Extended) to
// the integer kinds, the other floating kinds, the two decimal kinds, Bool,
// text, memos, the binary kinds, Blob and Variant, and the one converter from
// a monetary double (Currency) to the Currency form (BCD).
//
// C++ raises nothing when a float does not fit: every range, window and
// fraction test here is explicit, and no value is cast to a type it does not
// fit. A float reaches an integer by truncation toward zero after the 64-bit
// window test (0 .. 2^64 - 1 for UInt64), then the target's range test; a
// lost fraction gives csFractionTruncated. Narrowing to Single or Float
// refuses values beyond the target's range instead of writing an infinity.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "Ferrin.Common.DataTypeMap.Numeric.h"
#include "Sys.Format.h"

namespace Ferrin {

template <>
struct TFamilyConverters<TConverterFamily::cfFloat> : TNumericConverters {
  template <TDataKind S, TDataKind D>
  static TConvertStatus Convert(TConvertInfo& ci) {
    if constexpr (S == TDataKind::Currency) {
      static_assert(D == TDataKind::BCD, "a monetary double converts to the Currency form only");
      return FloatToBCD(ci, TKindStorage<S>::Read(ci.Source), true);
    } else {
      // Every test below compares exact values, so it runs in the source's
      // own precision and gives what the widened Extended value would.
      using T = typename TKindStorage<S>::Type;
      const T x = TKindStorage<S>::Read(ci.Source);
      if constexpr (IsIntegerKind(D)) {
        return FloatToInteger<D>(ci, x);
      } else if constexpr (D == TDataKind::Single) {
        return StoreSingle(ci, x);
      } else if constexpr (D == TDataKind::Float && S == TDataKind::Extended) {
        return StoreFloat(ci, x);
      } else if constexpr (IsFloatKind(D)) {
        // Widening: exact.
        TKindStorage<D>::Write(ci.Dest, static_cast<typename TKindStorage<D>::Type>(x));
        return TConvertStatus::csSuccess;
      } else if constexpr (D == TDataKind::BCD) {
        return FloatToBCD(ci, x, false);
      } else if constexpr (D == TDataKind::FMTBCD) {
        return FloatToFMTBCD(ci, x);
      } else if constexpr (D == TDataKind::Bool) {
        // Only a non-zero number is True: not 0, not -0, not NaN.
        TKindStorage<D>::Write(ci.Dest, x < 0 || x > 0);
        return TConvertStatus::csSuccess;
      } else if constexpr (IsStringKind(D) || IsMemoKind(D)) {
        return WriteDecimalText<D>(ci, Sys::FloatToStr(x));
      } else if constexpr (IsBinaryKind(D) || D == TDataKind::Blob) {
        return WriteStorageBytes<D>(ci, ci.Source, KindStorageSize(S));
      } else if constexpr (D == TDataKind::Variant) {
        return FloatToVariant(ci, x);
      } else {
        static_assert(UnhandledConverterPair<S, D>);
      }
    }
  }

 protected:
  // x truncated toward zero into v: csValueOutOfRange (v stays 0) outside the
  // window -2^63 .. 2^63 - 1 (NaN included), else csFractionTruncated when a
  // fraction was cut, csSuccess when x was whole.
  template <class T>
  static TConvertStatus TruncateToInt64(T x, int64_t& v) noexcept {
    bool inWindow;
    if constexpr (std::numeric_limits<T>::digits >= 64)
      inWindow = x >= T(-0x1p63) && x <= T(std::numeric_limits<int64_t>::max());
    else  // no value of T lies between 2^63 - 1 and 2^63
      inWindow = x >= T(-0x1p63) && x < T(0x1p63);
    if (!inWindow) return TConvertStatus::csValueOutOfRange;
    v = static_cast<int64_t>(x);
    return x != std::trunc(x) ? TConvertStatus::csFractionTruncated : TConvertStatus::csSuccess;
  }

  // The same for the window 0 .. 2^64 - 1.
  template <class T>
  static TConvertStatus TruncateToUInt64(T x, uint64_t& v) noexcept {
    bool inWindow;
    if constexpr (std::numeric_limits<T>::digits >= 64)
      inWindow = x >= T(0) && x <= T(std::numeric_limits<uint64_t>::max());
    else
      inWindow = x >= T(0) && x < T(0x1p64);
    if (!inWindow) return TConvertStatus::csValueOutOfRange;
    v = static_cast<uint64_t>(x);
    return x != std::trunc(x) ? TConvertStatus::csFractionTruncated : TConvertStatus::csSuccess;
  }

  // Window and fraction first; without IgnoreConvertErrors a problem there
  // writes nothing. The candidate (0 outside the window) then meets the
  // target's range. The window or fraction status wins over the range one.
  template <TDataKind D, class T>
  static TConvertStatus FloatToInteger(TConvertInfo& ci, T x) noexcept {
    if constexpr (D == TDataKind::UInt64) {
      uint64_t v = 0;
      const TConvertStatus status = TruncateToUInt64(x, v);
      if (status != TConvertStatus::csSuccess && !ci.IgnoreConvertErrors) return status;
      TKindStorage<D>::Write(ci.Dest, v);
      return status;
    } else {
      int64_t v = 0;
      const TConvertStatus status = TruncateToInt64(x, v);
      if (status != TConvertStatus::csSuccess && !ci.IgnoreConvertErrors) return status;
      const TConvertStatus range = StoreInteger<D>(ci, v);
      return status != TConvertStatus::csSuccess ? status : range;
    }
  }

  // x in the Currency form: csValueOutOfRange beyond +-922337203685477
  // (saturated under IgnoreConvertErrors), csFractionTruncated when digits
  // survive beyond the fourth fraction digit (cut toward zero), then the
  // scale fit of DestLen and DestScale. A monetary double (tolerant) lets a
  // surplus of at most 0.09 units of the fourth digit pass.
  static TConvertStatus FloatToBCD(TConvertInfo& ci, Sys::Extended x, bool tolerant);
  // x rendered with 15 significant digits and read back as a TBcd (an
  // infinity or NaN gives csValueOutOfRange, zero under
  // IgnoreConvertErrors), then fitted to DestLen and DestScale.
  static TConvertStatus FloatToFMTBCD(TConvertInfo& ci, Sys::Extended x);
  // varDouble; an Extended beyond the double range gives csValueOutOfRange
  // and the largest double with its sign under IgnoreConvertErrors.
  static TConvertStatus FloatToVariant(TConvertInfo& ci, Sys::Extended x);
};

using TFloatConverters = TFamilyConverters<TConverterFamily::cfFloat>;

// Unit start-up: makes the floating-point converters and CurrencyToBCD
// findable by name and pair.
void RegisterFloatConverters();

}  // namespace Ferrin
