// The converters from the two decimal kinds: BCD (the platform's Currency, a
// 64-bit integer holding the value times 10,000) and FMTBCD (a TBcd of up to
// 64 digits), each to the integer kinds, the floating-point kinds, both
// decimal kinds, Bool, text, memos, the binary kinds, Blob and Variant.
//
// An integer or Bool target takes the whole part (cut toward zero): a lost
// fraction gives csFractionTruncated, a whole part beyond the target's range
// csValueOutOfRange with the bound on its side under IgnoreConvertErrors.
// Texts are exact: the Currency value with one to four fraction digits, the
// TBcd with its own digits, both with the decimal separator of the process
// settings.
//
// A malformed TBcd (precision above 64, scale above the precision, a digit
// nibble above 9) is not a value: every FMTBCD converter that reads the
// number raises the platform's BCD overflow error for it. The binary
// targets copy its 34 bytes as they are.
#pragma once

#include <cstdint>

#include "Ferrin.Common.DataTypeMap.Numeric.h"
#include "Ferrin.Common.Functions.h"
#include "Sys.FmtBcd.h"
#include "Sys.Numbers.h"

namespace Ferrin {

template <>
struct TFamilyConverters<TConverterFamily::cfBCD> : TNumericConverters {
  template <TDataKind S, TDataKind D>
  static TConvertStatus Convert(TConvertInfo& ci) {
    if constexpr (S == TDataKind::BCD)
      return FromCurrency<D>(ci, TKindStorage<S>::Read(ci.Source));
    else
      return FromBcd<D>(ci);
  }

 protected:
  static constexpr int64_t CurrencyScale = Sys::Currency::Scale;

  // r is the Currency value times 10,000.
  template <TDataKind D>
  static TConvertStatus FromCurrency(TConvertInfo& ci, int64_t r) {
    const int64_t whole = r / CurrencyScale;  // toward zero
    const TConvertStatus fraction =
        r % CurrencyScale != 0 ? TConvertStatus::csFractionTruncated : TConvertStatus::csSuccess;
    if constexpr (IsIntegerKind(D)) {
      if (fraction != TConvertStatus::csSuccess && !ci.IgnoreConvertErrors) return fraction;
      const TConvertStatus range = StoreInteger<D>(ci, whole);
      return fraction != TConvertStatus::csSuccess ? fraction : range;
    } else if constexpr (IsFloatKind(D)) {
      // Divided in extended precision, then rounded once to the target.
      TKindStorage<D>::Write(ci.Dest, static_cast<typename TKindStorage<D>::Type>(CurrencyValue(r)));
      return TConvertStatus::csSuccess;
    } else if constexpr (D == TDataKind::BCD) {
      return InternalCurrencyScale(ci.Dest, ci.DestLen, r, ci.DestScale, ci.IgnoreConvertErrors);
    } else if constexpr (D == TDataKind::FMTBCD) {
      return InternalFitBcd(Sys::CurrToBcd(Sys::Currency::FromRaw(r)), ci.Dest, ci.DestLen, ci.DestScale,
                            ci.IgnoreConvertErrors);
    } else if constexpr (D == TDataKind::Bool) {
      if (fraction == TConvertStatus::csSuccess || ci.IgnoreConvertErrors) TKindStorage<D>::Write(ci.Dest, whole != 0);
      return fraction;
    } else if constexpr (IsStringKind(D) || IsMemoKind(D)) {
      return WriteDecimalText<D>(ci, Sys::CurrToStr(Sys::Currency::FromRaw(r)));
    } else if constexpr (IsBinaryKind(D) || D == TDataKind::Blob) {
      return WriteStorageBytes<D>(ci, ci.Source, KindStorageSize(TDataKind::BCD));
    } else if constexpr (D == TDataKind::Variant) {
      return WriteVariant(ci, Sys::Variant(static_cast<double>(CurrencyValue(r))));
    } else {
      static_assert(UnhandledConverterPair<TDataKind::BCD, D>);
    }
  }

  template <TDataKind D>
  static TConvertStatus FromBcd(TConvertInfo& ci) {
    if constexpr (IsBinaryKind(D) || D == TDataKind::Blob) {
      return WriteStorageBytes<D>(ci, ci.Source, KindStorageSize(TDataKind::FMTBCD));
    } else {
      const Sys::TBcd bcd = ReadBcd(ci.Source);
      if constexpr (IsIntegerKind(D) || D == TDataKind::Bool) {
        const TConvertStatus fraction =
            BcdFractionIsZero(bcd) ? TConvertStatus::csSuccess : TConvertStatus::csFractionTruncated;
        if (fraction != TConvertStatus::csSuccess && !ci.IgnoreConvertErrors) return fraction;
        const TWholePart w = WholePartOf(bcd);
        if constexpr (D == TDataKind::Bool) {
          TKindStorage<D>::Write(ci.Dest, !w.Fits || w.Magnitude != 0);
          return fraction;
        } else {
          const TConvertStatus range = StoreWholePart<D>(ci, w);
          return fraction != TConvertStatus::csSuccess ? fraction : range;
        }
      } else if constexpr (D == TDataKind::Single) {
        return StoreSingle(ci, Sys::BcdToDouble(bcd));
      } else if constexpr (IsFloatKind(D)) {
        TKindStorage<D>::Write(ci.Dest, Sys::BcdToDouble(bcd));
        return TConvertStatus::csSuccess;
      } else if constexpr (D == TDataKind::BCD) {
        return InternalBcdToCurrency(bcd, ci.Dest, ci.DestLen, ci.DestScale, ci.IgnoreConvertErrors);
      } else if constexpr (D == TDataKind::FMTBCD) {
        return InternalFitBcd(bcd, ci.Dest, ci.DestLen, ci.DestScale, ci.IgnoreConvertErrors);
      } else if constexpr (IsStringKind(D) || IsMemoKind(D)) {
        return WriteDecimalText<D>(ci, Sys::BcdToStr(bcd));
      } else if constexpr (D == TDataKind::Variant) {
        return WriteVariant(ci, Sys::Variant(Sys::BcdToDouble(bcd)));
      } else {
        static_assert(UnhandledConverterPair<TDataKind::FMTBCD, D>);
      }
    }
  }

  // The whole part of a TBcd (cut toward zero): its sign and, when it fits
  // 64 bits, its magnitude.
  struct TWholePart {
    bool Negative;
    bool Fits;  // the magnitude is below 2^64
    uint64_t Magnitude;
  };
  static TWholePart WholePartOf(const Sys::TBcd& bcd) noexcept;

  template <TDataKind D>
  static TConvertStatus StoreWholePart(TConvertInfo& ci, const TWholePart& w) noexcept {
    if (w.Fits && !w.Negative) return StoreInteger<D>(ci, w.Magnitude);
    // Down to -2^63 the negative magnitude is an int64_t value.
    if (w.Fits && w.Magnitude <= uint64_t{1} << 63) return StoreInteger<D>(ci, static_cast<int64_t>(0 - w.Magnitude));
    return StoreIntegerBound<D>(ci, w.Negative);
  }

  static Sys::Extended CurrencyValue(int64_t r) noexcept { return static_cast<Sys::Extended>(r) / CurrencyScale; }
  // The TBcd at source; a malformed one raises EBcdOverflowException.
  static Sys::TBcd ReadBcd(const void* source);
};

using TBcdConverters = TFamilyConverters<TConverterFamily::cfBCD>;

// Unit start-up: makes the BCD and FMTBCD converters findable by name and
// pair.
void RegisterBcdConverters();

}  // namespace Ferrin
