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

class TCustomShortIntUpdater : public TConversionSlots<Detail::ValueUpdater::TSignedConversions<TValueKind::ShortInt>> {
  SYS_CLASS(TCustomShortIntUpdater, TConversionSlots<Detail::ValueUpdater::TSignedConversions<TValueKind::ShortInt>>)
};
class TShortIntUpdater : public TPlainUpdater<TCustomShortIntUpdater> {
  SYS_CLASS(TShortIntUpdater, TPlainUpdater<TCustomShortIntUpdater>)
};
class TShortIntNullableUpdater : public TNullableUpdater<TCustomShortIntUpdater> {
  SYS_CLASS(TShortIntNullableUpdater, TNullableUpdater<TCustomShortIntUpdater>)
};

class TCustomSmallIntUpdater : public TConversionSlots<Detail::ValueUpdater::TSignedConversions<TValueKind::SmallInt>> {
  SYS_CLASS(TCustomSmallIntUpdater, TConversionSlots<Detail::ValueUpdater::TSignedConversions<TValueKind::SmallInt>>)
};
class TSmallIntUpdater : public TPlainUpdater<TCustomSmallIntUpdater> {
  SYS_CLASS(TSmallIntUpdater, TPlainUpdater<TCustomSmallIntUpdater>)
};
class TSmallIntNullableUpdater : public TNullableUpdater<TCustomSmallIntUpdater> {
  SYS_CLASS(TSmallIntNullableUpdater, TNullableUpdater<TCustomSmallIntUpdater>)
};

class TCustomIntegerUpdater
    : public TConversionSlots<Detail::ValueUpdater::TSignedConversions<TValueKind::Integer>> {
  SYS_CLASS(TCustomIntegerUpdater, TConversionSlots<Detail::ValueUpdater::TSignedConversions<TValueKind::Integer>>)
};
class TIntegerUpdater : public TPlainUpdater<TCustomIntegerUpdater> {
  SYS_CLASS(TIntegerUpdater, TPlainUpdater<TCustomIntegerUpdater>)
};
class TIntegerNullableUpdater : public TNullableUpdater<TCustomIntegerUpdater> {
  SYS_CLASS(TIntegerNullableUpdater, TNullableUpdater<TCustomIntegerUpdater>)
};

class TCustomInt64Updater : public TConversionSlots<Detail::ValueUpdater::TSignedConversions<TValueKind::Int64>> {
  SYS_CLASS(TCustomInt64Updater, TConversionSlots<Detail::ValueUpdater::TSignedConversions<TValueKind::Int64>>)
};
class TInt64Updater : public TPlainUpdater<TCustomInt64Updater> {
  SYS_CLASS(TInt64Updater, TPlainUpdater<TCustomInt64Updater>)
};
class TInt64NullableUpdater : public TNullableUpdater<TCustomInt64Updater> {
  SYS_CLASS(TInt64NullableUpdater, TNullableUpdater<TCustomInt64Updater>)
};

extern template const TShortIntUpdater* UpdaterClass<TShortIntUpdater>() noexcept;
extern template const TShortIntNullableUpdater* UpdaterClass<TShortIntNullableUpdater>() noexcept;
extern template const TSmallIntUpdater* UpdaterClass<TSmallIntUpdater>() noexcept;
extern template const TSmallIntNullableUpdater* UpdaterClass<TSmallIntNullableUpdater>() noexcept;
extern template const TIntegerUpdater* UpdaterClass<TIntegerUpdater>() noexcept;
extern template const TIntegerNullableUpdater* UpdaterClass<TIntegerNullableUpdater>() noexcept;
extern template const TInt64Updater* UpdaterClass<TInt64Updater>() noexcept;
extern template const TInt64NullableUpdater* UpdaterClass<TInt64NullableUpdater>() noexcept;

// Start-up: the classes of codes 6 to 9 for GetUpdater.
void RegisterSignedUpdaters();

}  // namespace Ferrin
