// The integer updaters' conversions to and from the other numeric kinds and
// text, shared by the signed and unsigned families.
#include "Ferrin.ValueUpdater.Integer.h"

#include "Ferrin.Common.DataTypeMap.Bcd.h"
#include "Ferrin.Common.DataTypeMap.Float.h"
#include "Ferrin.Common.DataTypeMap.Integer.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace Detail::ValueUpdater {

template <TValueKind Own>
template <TValueKind K>
KindType<K> TIntegerConversions<Own>::GetAs(const void* AStorage) const {
  using TWide = std::conditional_t<IsUnsigned, uint64_t, int64_t>;
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  if constexpr (IsIntegerValueKind(K))
    return static_cast<KindType<K>>(static_cast<TWide>(v));
  else if constexpr (IsFloatValueKind(K))
    return static_cast<KindType<K>>(v);
  else if constexpr (K == TValueKind::Currency && Own == TValueKind::Int64)
    return Sys::Currency::FromInt64(v);  // beyond the Currency range: EInvalidOp
  else if constexpr (K == TValueKind::Currency && IsUnsigned)
    return Sys::Currency::FromUInt64(v);  // beyond the Currency range: EInvalidOp
  else if constexpr (K == TValueKind::Currency)
    return Sys::Currency(static_cast<int32_t>(v));
  else if constexpr (K == TValueKind::BCD)
    return ConvertNumeric<Own, K>(v, [&] { return InternalToString(AStorage); });
  else
    return InternalToString(AStorage);
}

template <TValueKind Own>
template <TValueKind K>
void TIntegerConversions<Own>::SetAs(void* AStorage, KindParam<K> Value) const {
  KindType<Own> v;
  if constexpr (IsIntegerValueKind(K)) {
    // The low bits: unsigned offers widen with zeros, signed ones with their
    // sign, and the cast keeps the own width.
    v = static_cast<KindType<Own>>(Value);
  } else if constexpr (K == TValueKind::String) {
    v = NumericFromText<Own>(Value);
  } else {
    v = ConvertNumeric<K, Own>(Value, [&] { return OfferedText<K>(Value); });
  }
  InternalSetOf<Own>(this, AStorage, v);
}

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
    return DecimalDigitCount(w < 0 ? 0 - static_cast<uint64_t>(w) : static_cast<uint64_t>(w));
  }
}

template <TValueKind Own>
int32_t TIntegerConversions<Own>::CompareValue(const void* AStorage, const void* AValue,
                                               TValueUpdaterClass AValueUpdater) const {
  const KindType<Own> w = InternalGetOf<Own>(AValueUpdater, AValue);
  return CompareIntegerValues(InternalGetOf<Own>(this, AStorage), w);
}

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
