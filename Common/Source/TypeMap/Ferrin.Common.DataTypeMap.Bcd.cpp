// The decimal converters' out-of-line steps (the whole part of a TBcd and
// the check of a TBcd read from storage) and their registration.
#include "Ferrin.Common.DataTypeMap.Bcd.h"

#include "Sys.FmtBcd.h"

namespace Ferrin {

TBcdConverters::TWholePart TBcdConverters::WholePartOf(const Sys::TBcd& bcd) noexcept {
  TWholePart w{Sys::IsBcdNegative(bcd), true, 0};
  const int wholeDigits = bcd.Precision - Sys::BcdScale(bcd);
  constexpr uint64_t Max = ~uint64_t{0};
  for (int i = 0; i < wholeDigits; ++i) {
    const uint64_t d = static_cast<uint64_t>(Sys::BcdDigit(bcd, i));
    if (w.Magnitude > (Max - d) / 10) {
      // The remaining digits only make it larger.
      w.Fits = false;
      w.Magnitude = Max;
      return w;
    }
    w.Magnitude = w.Magnitude * 10 + d;
  }
  return w;
}

Sys::TBcd TBcdConverters::ReadBcd(const void* source) {
  const Sys::TBcd bcd = TKindStorage<TDataKind::FMTBCD>::Read(source);
  if (!Sys::IsValidBcd(bcd)) throw Sys::EBcdOverflowException(Sys::Msg::SBcdOverflow);
  return bcd;
}

void RegisterBcdConverters() { RegisterConverterFamily<TConverterFamily::cfBCD>(); }

}  // namespace Ferrin
