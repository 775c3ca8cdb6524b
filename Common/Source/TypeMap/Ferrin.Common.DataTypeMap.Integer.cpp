// The integer converters' out-of-line steps (the decimal targets) and their
// registration.
#include "Ferrin.Common.DataTypeMap.Integer.h"

namespace Ferrin {

namespace Detail::DataTypeMap::Integer {

// A whole number's magnitude fits the Currency form when it is at most the
// largest whole amount.
constexpr uint64_t MaxCurrencyWhole = static_cast<uint64_t>(Sys::Currency::MaxWhole);

}  // namespace Detail::DataTypeMap::Integer

TConvertStatus TIntegerConverters::IntegerToBCD(TConvertInfo& ci, int64_t v) {
  using Detail::DataTypeMap::Integer::MaxCurrencyWhole;
  const int64_t limit = static_cast<int64_t>(MaxCurrencyWhole);
  TConvertStatus range = TConvertStatus::csSuccess;
  if (v < -limit || v > limit) {
    range = TConvertStatus::csValueOutOfRange;
    if (!ci.IgnoreConvertErrors) return range;
    v = v < 0 ? -limit : limit;
  }
  // A whole number never fails the scale fit, which only writes here.
  const TConvertStatus scale =
      InternalCurrencyScale(ci.Dest, ci.DestLen, v * Sys::Currency::Scale, ci.DestScale, ci.IgnoreConvertErrors);
  return range != TConvertStatus::csSuccess ? range : scale;
}

TConvertStatus TIntegerConverters::IntegerToBCD(TConvertInfo& ci, uint64_t v) {
  using Detail::DataTypeMap::Integer::MaxCurrencyWhole;
  // Below the limit the value is an int64_t whole amount like any other.
  if (v <= MaxCurrencyWhole) return IntegerToBCD(ci, static_cast<int64_t>(v));
  if (!ci.IgnoreConvertErrors) return TConvertStatus::csValueOutOfRange;
  IntegerToBCD(ci, static_cast<int64_t>(MaxCurrencyWhole));
  return TConvertStatus::csValueOutOfRange;
}

TConvertStatus TIntegerConverters::IntegerToFMTBCD(TConvertInfo& ci, int64_t v) {
  const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  return InternalFitBcd(WholeNumberBcd(v < 0, magnitude), ci.Dest, ci.DestLen, ci.DestScale, ci.IgnoreConvertErrors);
}

TConvertStatus TIntegerConverters::IntegerToFMTBCD(TConvertInfo& ci, uint64_t v) {
  return InternalFitBcd(WholeNumberBcd(false, v), ci.Dest, ci.DestLen, ci.DestScale, ci.IgnoreConvertErrors);
}

void RegisterIntegerConverters() { RegisterConverterFamily<TConverterFamily::cfInteger>(); }

}  // namespace Ferrin
