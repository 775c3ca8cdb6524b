// The updaters of the signed integers ShortInt, SmallInt, Integer and Int64
// (data type codes 6 to 9): one conversions template over the four kinds, and
// the plain and nullable leaves of each.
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
class TSignedConversions : public TValueUpdater {
  static_assert(IsIntegerValueKind(Own) && !IsUnsignedValueKind(Own));

 public:
  static constexpr TValueKind OwnKind = Own;
  using Offered = TValueKindsWithout<Own, TNumericAndTextKinds>;

  DataTypeCode DataType() const override { return KindDataType(Own); }

 protected:
  template <TValueKind K>
  KindType<K> GetAs(const void* AStorage) const;
  template <TValueKind K>
  void SetAs(void* AStorage, KindParam<K> Value) const;

  // A signed Variant of the own width.
  Sys::Variant InternalGetVariant(const void* AStorage) const override;
  // The decimal digits, "-" before a negative value.
  Sys::String InternalToString(const void* AStorage) const override;
  // The value as a 32-bit integer; Int64 its low XOR high 32 bits.
  int32_t InternalGetHashCode(const void* AStorage) const override;
  // The number of decimal digits of the magnitude (the sign not counted).
  int32_t InternalGetLength(const void* AStorage) const override;
  // The other value read in the own kind through its updater: ShortInt and
  // SmallInt give the difference, Integer and Int64 -1, 0 or 1.
  int32_t CompareValue(const void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const override;
};

extern template class TSignedConversions<TValueKind::ShortInt>;
extern template class TSignedConversions<TValueKind::SmallInt>;
extern template class TSignedConversions<TValueKind::Integer>;
extern template class TSignedConversions<TValueKind::Int64>;

}  // namespace Detail::ValueUpdater

FERRIN_DECLARE_UPDATERS(ShortInt, Detail::ValueUpdater::TSignedConversions<TValueKind::ShortInt>)

FERRIN_DECLARE_UPDATERS(SmallInt, Detail::ValueUpdater::TSignedConversions<TValueKind::SmallInt>)

FERRIN_DECLARE_UPDATERS(Integer, Detail::ValueUpdater::TSignedConversions<TValueKind::Integer>)

FERRIN_DECLARE_UPDATERS(Int64, Detail::ValueUpdater::TSignedConversions<TValueKind::Int64>)

// Start-up: the classes of codes 6 to 9 for GetUpdater.
void RegisterSignedUpdaters();

}  // namespace Ferrin
