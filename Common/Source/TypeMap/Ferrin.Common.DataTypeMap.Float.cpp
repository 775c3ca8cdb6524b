// The floating-point converters' out-of-line steps (the decimal and Variant
// targets) and their registration.
#include "Ferrin.Common.DataTypeMap.Float.h"

#include <cmath>

#include "Sys.FmtBcd.h"

namespace Ferrin {

namespace Detail::DataTypeMap::Float {

// The largest whole Currency amount, as the window of the Currency form.
constexpr Sys::Extended CurrencyWindow = static_cast<Sys::Extended>(Sys::Currency::MaxWhole);
// A monetary double may carry this much noise beyond the fourth fraction
// digit, in units of that digit, and still count as exact.
constexpr Sys::Extended MonetaryTolerance = 0.09L;

}  // namespace Detail::DataTypeMap::Float

TConvertStatus TFloatConverters::FloatToBCD(TConvertInfo& ci, Sys::Extended x, bool tolerant) {
  using namespace Detail::DataTypeMap::Float;
  const bool ignore = ci.IgnoreConvertErrors;
  TConvertStatus range = TConvertStatus::csSuccess;
  if (x < -CurrencyWindow) {
    range = TConvertStatus::csValueOutOfRange;
    if (!ignore) return range;
    x = -CurrencyWindow;
  } else if (!(x <= CurrencyWindow)) {  // NaN too
    range = TConvertStatus::csValueOutOfRange;
    if (!ignore) return range;
    x = CurrencyWindow;
  }
  // The first eight fraction digits, rounded to nearest (ties to even), then
  // the four the Currency form keeps; both parts carry x's sign.
  const Sys::Extended whole = std::trunc(x);
  const Sys::Extended eight = std::nearbyint((x - whole) * 10000.0L * 10000.0L);
  const Sys::Extended four = eight / 10000.0L;
  const Sys::Extended kept = std::trunc(four);
  const Sys::Extended surplus = four - kept;
  TConvertStatus fraction = TConvertStatus::csSuccess;
  if (tolerant ? std::fabs(surplus) > MonetaryTolerance : surplus != 0) {
    fraction = TConvertStatus::csFractionTruncated;
    if (!ignore) return fraction;
  }
  // |whole| is at most the largest whole amount, and the fraction is zero
  // there: the sum never leaves 64 bits.
  const int64_t v = static_cast<int64_t>(whole) * Sys::Currency::Scale + static_cast<int64_t>(kept);
  const TConvertStatus scale = InternalCurrencyScale(ci.Dest, ci.DestLen, v, ci.DestScale, ignore);
  if (range != TConvertStatus::csSuccess) return range;
  return fraction != TConvertStatus::csSuccess ? fraction : scale;
}

TConvertStatus TFloatConverters::FloatToFMTBCD(TConvertInfo& ci, Sys::Extended x) {
  Sys::TBcd bcd;
  TConvertStatus status = TConvertStatus::csSuccess;
  // The text of an infinity or NaN is no decimal number.
  if (!Sys::TryStrToBcd(Sys::FloatToStr(x), bcd)) {
    status = TConvertStatus::csValueOutOfRange;
    if (!ci.IgnoreConvertErrors) return status;
    bcd = ZeroBcd;
  }
  const TConvertStatus fit = InternalFitBcd(bcd, ci.Dest, ci.DestLen, ci.DestScale, ci.IgnoreConvertErrors);
  return status != TConvertStatus::csSuccess ? status : fit;
}

TConvertStatus TFloatConverters::FloatToVariant(TConvertInfo& ci, Sys::Extended x) {
  double d;
  if (ExtendedToDoubleChecked(x, d)) return WriteVariant(ci, Sys::Variant(d));
  if (ci.IgnoreConvertErrors) WriteVariant(ci, Sys::Variant(d));
  return TConvertStatus::csValueOutOfRange;
}

void RegisterFloatConverters() { RegisterConverterFamily<TConverterFamily::cfFloat>(); }

}  // namespace Ferrin
