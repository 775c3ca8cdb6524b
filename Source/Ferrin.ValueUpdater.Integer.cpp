// The integer updaters' conversions to and from the other numeric kinds and
// text, shared by the signed and unsigned families.
#include "Ferrin.ValueUpdater.Integer.h"

#include "Ferrin.Common.DataTypeMap.Bcd.h"
#include "Ferrin.Common.DataTypeMap.Float.h"
#include "Ferrin.Common.DataTypeMap.Integer.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace Detail::ValueUpdater {

// Turns a stored integer of one of eight kinds into a Variant, text, a hash, a digit count or a
// comparison result. Each method first reads the storage in the own kind through InternalGetOf and
// then works on that plain C++ value, so the storage layout stays out of the arithmetic. Where
// signed and unsigned or narrow and 64-bit kinds differ, the choice falls at compile time.
template <TValueKind Own>
Sys::Variant TIntegerConversions<Own>::InternalGetVariant(const void* AStorage) const {
  return Sys::Variant(InternalGetOf<Own>(this, AStorage));
}

template <TValueKind Own>
Sys::String TIntegerConversions<Own>::InternalToString(const void* AStorage) const {
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  if constexpr (IsUnsigned)
    return Sys::UIntToStr(v);
  else
    return Sys::IntToStr(static_cast<int64_t>(v));
}

template <TValueKind Own>
int32_t TIntegerConversions<Own>::InternalGetHashCode(const void* AStorage) const {
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  // Chosen by width, not by kind, so Int64 and UInt64 share the folding; a LongWord of 4294967295
  // takes the plain cast and hashes to -1.
  if constexpr (sizeof(v) == 8)
    return HashOf64Bits(static_cast<uint64_t>(v));
  else
    return static_cast<int32_t>(v);
}

template <TValueKind Own>
int32_t TIntegerConversions<Own>::InternalGetLength(const void* AStorage) const {
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  if constexpr (IsUnsigned) {
    return DecimalDigitCount(v);
  } else {
    // The magnitude as unsigned, so that the smallest Int64 has one.
    const int64_t w = v;
    // For -128 the subtraction 0 - uint64(-128) wraps to 128, which gives 3 digits.
    return DecimalDigitCount(w < 0 ? 0 - static_cast<uint64_t>(w) : static_cast<uint64_t>(w));
  }
}

template <TValueKind Own>
int32_t TIntegerConversions<Own>::CompareValue(const void* AStorage, const void* AValue,
                                               TValueUpdaterClass AValueUpdater) const {
  // AValue has the layout of its own updater, so it must be read through AValueUpdater and not
  // through this one.
  const KindType<Own> w = InternalGetOf<Own>(AValueUpdater, AValue);
  return CompareIntegerValues(InternalGetOf<Own>(this, AStorage), w);
}

// The bodies above are visible in this unit alone; a further kind needs its own line here to link.
template class TIntegerConversions<TValueKind::Byte>;
template class TIntegerConversions<TValueKind::Word>;
template class TIntegerConversions<TValueKind::LongWord>;
template class TIntegerConversions<TValueKind::UInt64>;
template class TIntegerConversions<TValueKind::ShortInt>;
template class TIntegerConversions<TValueKind::SmallInt>;
template class TIntegerConversions<TValueKind::Integer>;
template class TIntegerConversions<TValueKind::Int64>;

}  // namespace Detail::ValueUpdater

}  // namespace Ferrin
