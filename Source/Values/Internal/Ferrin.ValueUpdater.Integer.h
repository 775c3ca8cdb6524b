// The conversions that the signed and unsigned integer updaters share: one
// template over the eight integer kinds. The updater classes themselves are
// declared by the two families (Ferrin.ValueUpdater.Unsigned.h for codes 2
// to 5, Ferrin.ValueUpdater.Signed.h for codes 6 to 9).
#pragma once

#include "Ferrin.ValueUpdater.Family.h"

namespace Ferrin {

namespace Detail::ValueUpdater {

// Between integer kinds a value passes by two's-complement truncation or
// extension, without a range test; from the floating kinds, Currency, TBcd
// and text it passes through a converter or parser with range and fraction
// tests. Booleans, dates, bytes, GUIDs, XML, objects and interfaces are
// refused.
template <TValueKind Own>
class TIntegerConversions : public TValueUpdater {
  static_assert(IsIntegerValueKind(Own));
  static constexpr bool IsUnsigned = IsUnsignedValueKind(Own);

 public:
  static constexpr TValueKind OwnKind = Own;
  using Offered = TValueKindsWithout<Own, TNumericAndTextKinds>;

  DataTypeCode DataType() const override { return KindDataType(Own); }

 protected:
  template <TValueKind K>
  KindType<K> GetAs(const void* AStorage) const;
  template <TValueKind K>
  void SetAs(void* AStorage, KindParam<K> Value) const;

  // A Variant of the own width and signedness.
  Sys::Variant InternalGetVariant(const void* AStorage) const override;
  // The decimal digits, "-" before a negative value.
  Sys::String InternalToString(const void* AStorage) const override;
  // The value as a 32-bit integer; the 64-bit kinds their low XOR high 32
  // bits.
  int32_t InternalGetHashCode(const void* AStorage) const override;
  // The number of decimal digits of the magnitude (the sign not counted).
  int32_t InternalGetLength(const void* AStorage) const override;
  // The other value read in the own kind through its updater: the 8- and
  // 16-bit kinds give the difference, the wider ones -1, 0 or 1.
  int32_t CompareValue(const void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const override;
};

extern template class TIntegerConversions<TValueKind::Byte>;
extern template class TIntegerConversions<TValueKind::Word>;
extern template class TIntegerConversions<TValueKind::LongWord>;
extern template class TIntegerConversions<TValueKind::UInt64>;
extern template class TIntegerConversions<TValueKind::ShortInt>;
extern template class TIntegerConversions<TValueKind::SmallInt>;
extern template class TIntegerConversions<TValueKind::Integer>;
extern template class TIntegerConversions<TValueKind::Int64>;

}  // namespace Detail::ValueUpdater

}  // namespace Ferrin
