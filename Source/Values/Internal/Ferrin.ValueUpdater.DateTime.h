// The updaters of the date and time kinds Date, Time, DateTime and TimeStamp
// (data type codes 15 to 18): one conversions template over the four kinds,
// and the plain and nullable leaves of each.
#pragma once

#include "Ferrin.ValueUpdater.Family.h"

namespace Ferrin {

namespace Detail::ValueUpdater {

// The date and time kinds convert among themselves and to and from text with
// the process's date and time routines, and use no converter. Date and Time
// refuse each other; every numeric kind, Boolean, bytes, GUIDs, XML, objects
// and interfaces are refused.
template <TValueKind Own>
struct TDateTimeOffered;
template <>
struct TDateTimeOffered<TValueKind::Date> {
  using Type = TValueKindList<TValueKind::DateTime, TValueKind::TimeStamp, TValueKind::String>;
};
template <>
struct TDateTimeOffered<TValueKind::Time> {
  using Type = TValueKindList<TValueKind::DateTime, TValueKind::TimeStamp, TValueKind::String>;
};
template <>
struct TDateTimeOffered<TValueKind::DateTime> {
  using Type = TValueKindList<TValueKind::Date, TValueKind::Time, TValueKind::TimeStamp, TValueKind::String>;
};
template <>
struct TDateTimeOffered<TValueKind::TimeStamp> {
  using Type = TValueKindList<TValueKind::Date, TValueKind::Time, TValueKind::DateTime, TValueKind::String>;
};

template <TValueKind Own>
class TDateTimeConversions : public TValueUpdater {
 public:
  static constexpr TValueKind OwnKind = Own;
  using Offered = typename TDateTimeOffered<Own>::Type;

  DataTypeCode DataType() const override { return KindDataType(Own); }

 protected:
  template <TValueKind K>
  KindType<K> GetAs(const void* AStorage) const;
  template <TValueKind K>
  void SetAs(void* AStorage, KindParam<K> Value) const;

  // A date Variant; TimeStamp an SQL time stamp Variant.
  Sys::Variant InternalGetVariant(const void* AStorage) const override;
  // The date, time or date-and-time text; TimeStamp the date-and-time text
  // of its date-time value.
  Sys::String InternalToString(const void* AStorage) const override;
  // Low XOR high 32 bits of the double; TimeStamp the hash of its record.
  int32_t InternalGetHashCode(const void* AStorage) const override;
  // The other value read in the own kind through its updater. The doubles
  // give -1, 0 or 1; TimeStamp the first non-zero difference of its fields.
  int32_t CompareValue(const void* AStorage, const void* AValue, TValueUpdaterClass AValueUpdater) const override;
};

extern template class TDateTimeConversions<TValueKind::Date>;
extern template class TDateTimeConversions<TValueKind::Time>;
extern template class TDateTimeConversions<TValueKind::DateTime>;
extern template class TDateTimeConversions<TValueKind::TimeStamp>;

}  // namespace Detail::ValueUpdater

FERRIN_DECLARE_UPDATERS(Date, Detail::ValueUpdater::TDateTimeConversions<TValueKind::Date>)

FERRIN_DECLARE_UPDATERS(Time, Detail::ValueUpdater::TDateTimeConversions<TValueKind::Time>)

FERRIN_DECLARE_UPDATERS(DateTime, Detail::ValueUpdater::TDateTimeConversions<TValueKind::DateTime>)

FERRIN_DECLARE_UPDATERS(TimeStamp, Detail::ValueUpdater::TDateTimeConversions<TValueKind::TimeStamp>)

// Start-up: the classes of codes 15 to 18 for GetUpdater.
void RegisterDateTimeUpdaters();

}  // namespace Ferrin
