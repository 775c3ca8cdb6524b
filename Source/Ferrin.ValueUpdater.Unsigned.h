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

class TCustomByteUpdater : public TConversionSlots<Detail::ValueUpdater::TUnsignedConversions<TValueKind::Byte>> {
  SYS_CLASS(TCustomByteUpdater, TConversionSlots<Detail::ValueUpdater::TUnsignedConversions<TValueKind::Byte>>)
};
class TByteUpdater : public TPlainUpdater<TCustomByteUpdater> {
  SYS_CLASS(TByteUpdater, TPlainUpdater<TCustomByteUpdater>)
};
class TByteNullableUpdater : public TNullableUpdater<TCustomByteUpdater> {
  SYS_CLASS(TByteNullableUpdater, TNullableUpdater<TCustomByteUpdater>)
};

class TCustomWordUpdater : public TConversionSlots<Detail::ValueUpdater::TUnsignedConversions<TValueKind::Word>> {
  SYS_CLASS(TCustomWordUpdater, TConversionSlots<Detail::ValueUpdater::TUnsignedConversions<TValueKind::Word>>)
};
class TWordUpdater : public TPlainUpdater<TCustomWordUpdater> {
  SYS_CLASS(TWordUpdater, TPlainUpdater<TCustomWordUpdater>)
};
class TWordNullableUpdater : public TNullableUpdater<TCustomWordUpdater> {
  SYS_CLASS(TWordNullableUpdater, TNullableUpdater<TCustomWordUpdater>)
};

class TCustomLongWordUpdater
    : public TConversionSlots<Detail::ValueUpdater::TUnsignedConversions<TValueKind::LongWord>> {
  SYS_CLASS(TCustomLongWordUpdater, TConversionSlots<Detail::ValueUpdater::TUnsignedConversions<TValueKind::LongWord>>)
};
class TLongWordUpdater : public TPlainUpdater<TCustomLongWordUpdater> {
  SYS_CLASS(TLongWordUpdater, TPlainUpdater<TCustomLongWordUpdater>)
};
class TLongWordNullableUpdater : public TNullableUpdater<TCustomLongWordUpdater> {
  SYS_CLASS(TLongWordNullableUpdater, TNullableUpdater<TCustomLongWordUpdater>)
};

class TCustomUInt64Updater : public TConversionSlots<Detail::ValueUpdater::TUnsignedConversions<TValueKind::UInt64>> {
  SYS_CLASS(TCustomUInt64Updater, TConversionSlots<Detail::ValueUpdater::TUnsignedConversions<TValueKind::UInt64>>)
};
class TUInt64Updater : public TPlainUpdater<TCustomUInt64Updater> {
  SYS_CLASS(TUInt64Updater, TPlainUpdater<TCustomUInt64Updater>)
};
class TUInt64NullableUpdater : public TNullableUpdater<TCustomUInt64Updater> {
  SYS_CLASS(TUInt64NullableUpdater, TNullableUpdater<TCustomUInt64Updater>)
};

extern template const TByteUpdater* UpdaterClass<TByteUpdater>() noexcept;
extern template const TByteNullableUpdater* UpdaterClass<TByteNullableUpdater>() noexcept;
extern template const TWordUpdater* UpdaterClass<TWordUpdater>() noexcept;
extern template const TWordNullableUpdater* UpdaterClass<TWordNullableUpdater>() noexcept;
extern template const TLongWordUpdater* UpdaterClass<TLongWordUpdater>() noexcept;
extern template const TLongWordNullableUpdater* UpdaterClass<TLongWordNullableUpdater>() noexcept;
extern template const TUInt64Updater* UpdaterClass<TUInt64Updater>() noexcept;
extern template const TUInt64NullableUpdater* UpdaterClass<TUInt64NullableUpdater>() noexcept;

// Start-up: the classes of codes 2 to 5 for GetUpdater.
void RegisterUnsignedUpdaters();

}  // namespace Ferrin
