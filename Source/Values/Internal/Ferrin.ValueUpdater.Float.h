// The updaters of the non-integer numbers Single, Double, Extended, Currency
// and BCD (data type codes 10 to 14): one conversions template over the five
// kinds, and the plain and nullable leaves of each.
#pragma once

#include "Ferrin.ValueUpdater.Family.h"

namespace Ferrin {

namespace Detail::ValueUpdater {

// Among the numeric kinds and text. The floats narrow by plain assignment
// (EOverflow beyond the narrower range), reach Currency by rounding the value
// times 10,000 (EInvalidOp beyond its range) and the integer kinds and TBcd
// through the converters; a TBcd reaches the other kinds through its decimal
// text. Booleans, dates, bytes, GUIDs, XML, objects and interfaces are
// refused.
template <TValueKind Own>
class TFloatConversions : public TValueUpdater {
  static_assert(IsFloatValueKind(Own) || Own == TValueKind::Currency || Own == TValueKind::BCD);

 public:
  static constexpr TValueKind OwnKind = Own;
  using Offered = TValueKindsWithout<Own, TNumericAndTextKinds>;

  DataTypeCode DataType() const override { return KindDataType(Own); }

 protected:
  template <TValueKind K>
  KindType<K> GetAs(const void* AStorage) const;
  template <TValueKind K>
  void SetAs(void* AStorage, KindParam<K> Value) const;

  // The floats a Double Variant, Currency a Currency one, BCD an FMTBcd one.
  Sys::Variant InternalGetVariant(const void* AStorage) const override;
  // The general 15-digit text (Currency too); BCD its decimal text.
  Sys::String InternalToString(const void* AStorage) const override;
  // Single its 32 bits; Double and Currency low XOR high 32 bits of their 64;
  // Extended the same of its significand; BCD the hash of its record.
  int32_t InternalGetHashCode(const void* AStorage) const override;
  // The digits of the integer part of the magnitude (0 when it is 0; none for
  // NaN and infinities); BCD its precision.
  int32_t InternalGetLength(const void* AStorage) const override;
  // The other value read in the own kind through its updater. The floats are
  // equal within an absolute tolerance (Single 0.0001, Double and Extended
  // 1e-12); Currency and BCD compare exactly. -1, 0 or 1.
  int32_t CompareValue(const void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const override;

 private:
  // The value's text as GetString gives it (refused past 50 characters).
  Sys::String TextOut(const void* AStorage) const;
};

extern template class TFloatConversions<TValueKind::Single>;
extern template class TFloatConversions<TValueKind::Double>;
extern template class TFloatConversions<TValueKind::Extended>;
extern template class TFloatConversions<TValueKind::Currency>;
extern template class TFloatConversions<TValueKind::BCD>;

}  // namespace Detail::ValueUpdater

FERRIN_DECLARE_UPDATERS(Single, Detail::ValueUpdater::TFloatConversions<TValueKind::Single>)

FERRIN_DECLARE_UPDATERS(Double, Detail::ValueUpdater::TFloatConversions<TValueKind::Double>)

FERRIN_DECLARE_UPDATERS(Extended, Detail::ValueUpdater::TFloatConversions<TValueKind::Extended>)

FERRIN_DECLARE_UPDATERS(Currency, Detail::ValueUpdater::TFloatConversions<TValueKind::Currency>)

FERRIN_DECLARE_UPDATERS(Bcd, Detail::ValueUpdater::TFloatConversions<TValueKind::BCD>)

// Start-up: the classes of codes 10 to 14 for GetUpdater.
void RegisterFloatUpdaters();

}  // namespace Ferrin
