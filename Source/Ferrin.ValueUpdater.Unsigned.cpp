// The unsigned integer updaters: conversions of Byte, Word, LongWord and
// UInt64 values to and from the other numeric kinds and text.
#include "Ferrin.ValueUpdater.Unsigned.h"

#include "Ferrin.Common.DataTypeMap.Bcd.h"
#include "Ferrin.Common.DataTypeMap.Float.h"
#include "Ferrin.Common.DataTypeMap.Integer.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace Detail::ValueUpdater {

// Converts unsigned integers between their storage and the other numeric kinds and text, and
// registers the resulting updater classes. The own value is read through InternalGetOf, and the
// target or source kind picks the conversion at compile time. Setting works on a local first and
// reaches the storage through InternalSetOf in its last step. RegisterUnsignedUpdaters has to run
// before the classes can be looked up by data type code.
template <TValueKind Own>
template <TValueKind K>
KindType<K> TUnsignedConversions<Own>::GetAs(const void* AStorage) const {
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  // Widening to uint64_t adds zeros, so LongWord 4294967295 keeps its value as Int64 but becomes
  // -1 as Integer, and Byte 200 becomes -56 as ShortInt.
  if constexpr (IsIntegerValueKind(K))
    return static_cast<KindType<K>>(static_cast<uint64_t>(v));
  else if constexpr (IsFloatValueKind(K))
    return static_cast<KindType<K>>(v);
  else if constexpr (K == TValueKind::Currency)
    return Sys::Currency::FromUInt64(v);  // beyond the Currency range: EInvalidOp
  else if constexpr (K == TValueKind::BCD)
    return ConvertNumeric<Own, K>(v, [&] { return InternalToString(AStorage); });
  else
    return Sys::UIntToStr(v);
}

template <TValueKind Own>
template <TValueKind K>
void TUnsignedConversions<Own>::SetAs(void* AStorage, KindParam<K> Value) const {
  KindType<Own> v;
  if constexpr (IsIntegerValueKind(K)) {
    // A negative offer wraps into the own width: Integer -1 becomes 255 in a Byte and
    // 18446744073709551615 in a UInt64.
    v = static_cast<KindType<Own>>(Value);
  } else if constexpr (K == TValueKind::String) {
    v = NumericFromText<Own>(Value);
  } else {
    // Floating kinds, Currency and TBcd come here; the callable delays making the text of the
    // offered value until the converter wants it.
    v = ConvertNumeric<K, Own>(Value, [&] { return OfferedText<K>(Value); });
  }
  // Reached only after the conversion has succeeded, so an exception above leaves the old value
  // stored.
  InternalSetOf<Own>(this, AStorage, v);
}

template <TValueKind Own>
Sys::Variant TUnsignedConversions<Own>::InternalGetVariant(const void* AStorage) const {
  // The C++ type of the value selects the Variant constructor; a cast to a wider type here would
  // change the width of the Variant.
  return Sys::Variant(InternalGetOf<Own>(this, AStorage));
}

template <TValueKind Own>
Sys::String TUnsignedConversions<Own>::InternalToString(const void* AStorage) const {
  return Sys::UIntToStr(InternalGetOf<Own>(this, AStorage));
}

template <TValueKind Own>
int32_t TUnsignedConversions<Own>::InternalGetHashCode(const void* AStorage) const {
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  // UInt64 4294967297 has 1 in both halves and hashes to 0. In the narrower kinds only a LongWord
  // above 2147483647 gives a negative hash.
  if constexpr (Own == TValueKind::UInt64)
    return static_cast<int32_t>(static_cast<uint32_t>(v) ^ static_cast<uint32_t>(v >> 32));
  else
    return static_cast<int32_t>(v);
}

template <TValueKind Own>
int32_t TUnsignedConversions<Own>::InternalGetLength(const void* AStorage) const {
  // No sign to strip, so the value goes in as it is: 255 gives 3.
  return DecimalDigitCount(InternalGetOf<Own>(this, AStorage));
}

template <TValueKind Own>
int32_t TUnsignedConversions<Own>::CompareValue(const void* AStorage, const void* AValue,
                                                TValueUpdaterClass AValueUpdater) const {
  // The other operand may be stored in another layout, so its own updater reads it, already
  // converted to the own kind.
  const KindType<Own> w = InternalGetOf<Own>(AValueUpdater, AValue);
  return CompareIntegerValues(InternalGetOf<Own>(this, AStorage), w);
}

// Partners of the extern template lines in the header; they cover the ordinary members, not the
// member templates GetAs and SetAs.
template class TUnsignedConversions<TValueKind::Byte>;
template class TUnsignedConversions<TValueKind::Word>;
template class TUnsignedConversions<TValueKind::LongWord>;
template class TUnsignedConversions<TValueKind::UInt64>;

}  // namespace Detail::ValueUpdater

// Needs the GetAs and SetAs bodies above, which other units cannot see.
FERRIN_INSTANTIATE_UPDATERS(Byte)
FERRIN_INSTANTIATE_UPDATERS(Word)
FERRIN_INSTANTIATE_UPDATERS(LongWord)
FERRIN_INSTANTIATE_UPDATERS(UInt64)

void RegisterUnsignedUpdaters() {
  // The code registered must be that of the kind the pair was built for; plain comes first,
  // nullable second.
  RegisterUpdaters(DataTypes::Byte, {UpdaterClass<TByteUpdater>(), UpdaterClass<TByteNullableUpdater>()});
  RegisterUpdaters(DataTypes::Word, {UpdaterClass<TWordUpdater>(), UpdaterClass<TWordNullableUpdater>()});
  RegisterUpdaters(DataTypes::LongWord,
                   {UpdaterClass<TLongWordUpdater>(), UpdaterClass<TLongWordNullableUpdater>()});
  RegisterUpdaters(DataTypes::UInt64, {UpdaterClass<TUInt64Updater>(), UpdaterClass<TUInt64NullableUpdater>()});
}

}  // namespace Ferrin
