// The updaters of the unsigned integers Byte, Word, LongWord and UInt64 (data
// type codes 2 to 5): one conversions template over the four kinds, and the
// plain and nullable leaves of each.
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
class TUnsignedConversions : public TValueUpdater {
  static_assert(IsUnsignedValueKind(Own));

 public:
  static constexpr TValueKind OwnKind = Own;
  using Offered = TValueKindsWithout<Own, TNumericAndTextKinds>;

  DataTypeCode DataType() const override { return KindDataType(Own); }

 protected:
  template <TValueKind K>
  KindType<K> GetAs(const void* AStorage) const;
  template <TValueKind K>
  void SetAs(void* AStorage, KindParam<K> Value) const;

  // An unsigned Variant of the own width.
  Sys::Variant InternalGetVariant(const void* AStorage) const override;
  // The decimal digits.
  Sys::String InternalToString(const void* AStorage) const override;
  // The value as a 32-bit integer; UInt64 its low XOR high 32 bits.
  int32_t InternalGetHashCode(const void* AStorage) const override;
  // The number of decimal digits.
  int32_t InternalGetLength(const void* AStorage) const override;
  // The other value read in the own kind through its updater: Byte and Word
  // give the difference, LongWord and UInt64 -1, 0 or 1.
  int32_t CompareValue(const void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const override;
};

extern template class TUnsignedConversions<TValueKind::Byte>;
extern template class TUnsignedConversions<TValueKind::Word>;
extern template class TUnsignedConversions<TValueKind::LongWord>;
extern template class TUnsignedConversions<TValueKind::UInt64>;

}  // namespace Detail::ValueUpdater

FERRIN_DECLARE_UPDATERS(Byte, Detail::ValueUpdater::TUnsignedConversions<TValueKind::Byte>)

FERRIN_DECLARE_UPDATERS(Word, Detail::ValueUpdater::TUnsignedConversions<TValueKind::Word>)

FERRIN_DECLARE_UPDATERS(LongWord, Detail::ValueUpdater::TUnsignedConversions<TValueKind::LongWord>)

FERRIN_DECLARE_UPDATERS(UInt64, Detail::ValueUpdater::TUnsignedConversions<TValueKind::UInt64>)

// Start-up: the classes of codes 2 to 5 for GetUpdater.
void RegisterUnsignedUpdaters();

}  // namespace Ferrin
