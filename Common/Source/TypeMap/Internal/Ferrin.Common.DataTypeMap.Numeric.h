// The steps that the converters from numeric sources (integer, floating-point,
// BCD and Boolean) take alike: storing a value into an integer kind with
// saturation, narrowing to Single with its range window, writing a rendered
// number into a text target with the check that tells a lost whole digit
// from a lost fraction digit, and assigning a Variant target.
//
// Included by the family headers; the value layer reaches it only through
// them.
#pragma once

#include <cstdint>
#include <limits>

#include "Ferrin.Common.DataTypeMap.Family.h"
#include "Ferrin.Common.VexMemData.Convert.h"
#include "Sys.FmtBcd.h"
#include "Sys.Numbers.h"
#include "Sys.Strings.h"
#include "Sys.Variants.h"

namespace Ferrin {

// The base of the integer, floating-point, decimal and Boolean families.
class TNumericConverters : public TConverterFamilyBase {
 protected:
  // The target's lowest value for a value below its range, its highest
  // otherwise; always csValueOutOfRange, written only under
  // IgnoreConvertErrors.
  template <TDataKind D>
  static TConvertStatus StoreIntegerBound(TConvertInfo& ci, bool below) noexcept {
    using T = typename TKindStorage<D>::Type;
    if (ci.IgnoreConvertErrors)
      TKindStorage<D>::Write(ci.Dest, below ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max());
    return TConvertStatus::csValueOutOfRange;
  }

  // v into the integer kind D when it lies in D's range; otherwise the bound
  // on its side (see StoreIntegerBound). V is any integer type, so unsigned
  // 64-bit values are never taken for negative ones.
  template <TDataKind D, class V>
  static TConvertStatus StoreInteger(TConvertInfo& ci, V v) noexcept {
    static_assert(IsIntegerKind(D), "StoreInteger stores integer kinds only");
    return Detail::DataTypeMap::StoreInRange<typename TKindStorage<D>::Type>(ci.Dest, ci.IgnoreConvertErrors, v);
  }

  // x (finite or not) to Single with the window -3.4E38 .. 3.4E38, which
  // keeps every accepted value finite: outside it (infinities and NaN
  // included) csValueOutOfRange, and under IgnoreConvertErrors the Single
  // nearest to the bound on x's side (NaN counts as above).
  static TConvertStatus StoreSingle(TConvertInfo& ci, Sys::Extended x) noexcept;
  // x to Float: csValueOutOfRange for a finite x that would round beyond the
  // largest double, and under IgnoreConvertErrors that largest double with
  // x's sign. Infinities and NaN pass as they are.
  static TConvertStatus StoreFloat(TConvertInfo& ci, Sys::Extended x) noexcept;
  // x rounded to double without an overflow: a finite x beyond the double
  // range gives false and the largest double with x's sign in d.
  static bool ExtendedToDoubleChecked(Sys::Extended x, double& d) noexcept;

  // The TBcd of a whole number: its decimal digits (one for 0), scale 0, as
  // the platform's text conversion builds it.
  static Sys::TBcd WholeNumberBcd(bool negative, uint64_t magnitude) noexcept;

  // How much of a rendered number a text target of capacity destLen loses:
  // csSuccess when the text fits; csFractionTruncated when only digits after
  // the decimal separator (that of the process settings) are cut;
  // csValueOverflow when a whole digit or the sign is cut.
  static TConvertStatus DecimalTextFit(const Sys::String& text, int32_t destLen) noexcept;

  // A rendered number (float or decimal) into the text target D. The
  // capacity check of DecimalTextFit decides first (for Memo and WideMemo
  // only when DestLen limits them); a failing check writes nothing unless
  // IgnoreConvertErrors, which writes the cut text and keeps that status.
  // A text cut only because of DestOffset gives csStringTruncated.
  template <TDataKind D>
  static TConvertStatus WriteDecimalText(TConvertInfo& ci, const Sys::String& text) {
    TConvertStatus fit = TConvertStatus::csSuccess;
    if (!IsMemoKind(D) || ci.DestLen > 0) fit = DecimalTextFit(text, ci.DestLen);
    if (fit != TConvertStatus::csSuccess && !ci.IgnoreConvertErrors) return fit;
    const TConvertStatus written = WriteText<D>(ci, text);
    return fit != TConvertStatus::csSuccess ? fit : written;
  }
};

// Stops the compilation for a pair that a family's Convert does not cover.
template <TDataKind S, TDataKind D>
inline constexpr bool UnhandledConverterPair = false;

}  // namespace Ferrin
