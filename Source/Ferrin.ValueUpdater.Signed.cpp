// The signed integer updaters: conversions of ShortInt, SmallInt, Integer and
// Int64 values to and from the other numeric kinds and text.
#include "Ferrin.ValueUpdater.Signed.h"

#include "Ferrin.Common.DataTypeMap.Bcd.h"
#include "Ferrin.Common.DataTypeMap.Float.h"
#include "Ferrin.Common.DataTypeMap.Integer.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace Detail::ValueUpdater {

// Converts signed integers between their storage and the other numeric kinds and text, and
// registers the resulting updater classes. Reads go from InternalGetOf to a compile-time branch on
// the wanted kind; writes convert the offered value into a local of the own kind and hand it to
// InternalSetOf at the end. Text, hash, length and comparison start from the same typed read.
// RegisterSignedUpdaters has to run before the classes can be looked up by data type code.
template <TValueKind Own>
template <TValueKind K>
KindType<K> TSignedConversions<Own>::GetAs(const void* AStorage) const {
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  // Widening to int64_t first extends the sign, and the outer cast then keeps the low bits:
  // ShortInt -1 becomes 255 as Byte and 4294967295 as LongWord. For Currency, Int64 has a branch
  // of its own because it can exceed the range, while the narrower kinds fit the int32_t
  // constructor.
  if constexpr (IsIntegerValueKind(K))
    return static_cast<KindType<K>>(static_cast<int64_t>(v));
  else if constexpr (IsFloatValueKind(K))
    return static_cast<KindType<K>>(v);
  else if constexpr (K == TValueKind::Currency && Own == TValueKind::Int64)
    return Sys::Currency::FromInt64(v);  // beyond the Currency range: EInvalidOp
  else if constexpr (K == TValueKind::Currency)
    return Sys::Currency(static_cast<int32_t>(v));
  else if constexpr (K == TValueKind::BCD)
    return ConvertNumeric<Own, K>(v, [&] { return InternalToString(AStorage); });
  else
    return Sys::IntToStr(static_cast<int64_t>(v));
}

template <TValueKind Own>
template <TValueKind K>
void TSignedConversions<Own>::SetAs(void* AStorage, KindParam<K> Value) const {
  KindType<Own> v;
  // LongWord 4294967295 arrives in an Integer as -1, and Byte 200 in a ShortInt as -56; neither
  // raises.
  if constexpr (IsIntegerValueKind(K)) {
    // The low bits: unsigned offers widen with zeros, signed ones with their
    // sign, and the cast keeps the own width.
    v = static_cast<KindType<Own>>(Value);
  } else if constexpr (K == TValueKind::String) {
    v = NumericFromText<Own>(Value);
  } else {
    // The text is passed as a callable, so it is built only if the converter asks for it.
    v = ConvertNumeric<K, Own>(Value, [&] { return OfferedText<K>(Value); });
  }
  // Storing comes last: when a parser or converter raises, the storage block still holds its
  // former value.
  InternalSetOf<Own>(this, AStorage, v);
}

template <TValueKind Own>
Sys::Variant TSignedConversions<Own>::InternalGetVariant(const void* AStorage) const {
  return Sys::Variant(InternalGetOf<Own>(this, AStorage));
}

template <TValueKind Own>
Sys::String TSignedConversions<Own>::InternalToString(const void* AStorage) const {
  return Sys::IntToStr(static_cast<int64_t>(InternalGetOf<Own>(this, AStorage)));
}

template <TValueKind Own>
int32_t TSignedConversions<Own>::InternalGetHashCode(const void* AStorage) const {
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  if constexpr (Own == TValueKind::Int64) {
    const uint64_t bits = static_cast<uint64_t>(v);
    // 4294967296 has low half 0 and high half 1 and hashes to 1; -1 has two equal halves and
    // hashes to 0.
    return static_cast<int32_t>(static_cast<uint32_t>(bits) ^ static_cast<uint32_t>(bits >> 32));
  } else {
    // The sign is kept, so -1 hashes to -1 here but to 0 as Int64: equal numbers of different
    // kinds need not share a hash.
    return static_cast<int32_t>(v);
  }
}

template <TValueKind Own>
int32_t TSignedConversions<Own>::InternalGetLength(const void* AStorage) const {
  // Widening first lets one expression serve the four kinds; the smallest Int64 has the magnitude
  // 9223372036854775808, which is 19 digits.
  const int64_t v = InternalGetOf<Own>(this, AStorage);
  // The magnitude as unsigned, so that the smallest Int64 has one.
  return DecimalDigitCount(v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
}

template <TValueKind Own>
int32_t TSignedConversions<Own>::CompareValue(const void* AStorage, const void* AValue,
                                              TValueUpdaterClass AValueUpdater) const {
  const KindType<Own> w = InternalGetOf<Own>(AValueUpdater, AValue);
  // Callers can rely on the sign of the result but not on its size, which depends on the kind. A
  // difference of two SmallInt values is at most 65535 and fits; one of two Integer values could
  // overflow.
  return CompareIntegerValues(InternalGetOf<Own>(this, AStorage), w);
}

// These match the extern template declarations of the header, so a new kind needs both.
// Instantiating the class does not instantiate its member templates GetAs and SetAs.
template class TSignedConversions<TValueKind::ShortInt>;
template class TSignedConversions<TValueKind::SmallInt>;
template class TSignedConversions<TValueKind::Integer>;
template class TSignedConversions<TValueKind::Int64>;

}  // namespace Detail::ValueUpdater

// Has to stay in this unit, where the bodies of GetAs and SetAs can be seen.
FERRIN_INSTANTIATE_UPDATERS(ShortInt)
FERRIN_INSTANTIATE_UPDATERS(SmallInt)
FERRIN_INSTANTIATE_UPDATERS(Integer)
FERRIN_INSTANTIATE_UPDATERS(Int64)

void RegisterSignedUpdaters() {
  // Each pair names the plain class first and the nullable one second.
  RegisterUpdaters(DataTypes::ShortInt,
                   {UpdaterClass<TShortIntUpdater>(), UpdaterClass<TShortIntNullableUpdater>()});
  RegisterUpdaters(DataTypes::SmallInt,
                   {UpdaterClass<TSmallIntUpdater>(), UpdaterClass<TSmallIntNullableUpdater>()});
  RegisterUpdaters(DataTypes::Integer, {UpdaterClass<TIntegerUpdater>(), UpdaterClass<TIntegerNullableUpdater>()});
  RegisterUpdaters(DataTypes::Int64, {UpdaterClass<TInt64Updater>(), UpdaterClass<TInt64NullableUpdater>()});
}

}  // namespace Ferrin
