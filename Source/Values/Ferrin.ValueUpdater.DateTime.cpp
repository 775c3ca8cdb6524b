// The date and time updaters: conversions of Date, Time, DateTime and
// TimeStamp values among the four forms and to and from text.
#include "Ferrin.ValueUpdater.DateTime.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Ferrin.Common.Functions.h"
#include "Ferrin.Common.TimeStamp.h"
#include "Ferrin.Common.VexMemUtils.h"
#include "Sys.Format.h"

namespace Ferrin {

namespace Detail::ValueUpdater::DateKinds {

// The day part: truncated toward zero to whole days.
Sys::TDate DayPart(double v) { return Sys::TDate(std::trunc(v)); }

// The time of day: the value split into day number and whole milliseconds
// (rounded to the nearest), the day replaced by that of day 0, and joined
// again; so in [0, 1), rounded to the millisecond.
Sys::TTime TimeOfDay(double v) {
  Sys::TTimeStamp stamp = Sys::DateTimeToTimeStamp(v);
  stamp.Date = Sys::DateDelta;
  return Sys::TTime(TimeStampToDateTimeValue(stamp));
}

}  // namespace Detail::ValueUpdater::DateKinds

namespace Detail::ValueUpdater {

template <TValueKind Own>
template <TValueKind K>
KindType<K> TDateTimeConversions<Own>::GetAs(const void* AStorage) const {
  using namespace Detail::ValueUpdater::DateKinds;
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  if constexpr (Own == TValueKind::TimeStamp) {
    if constexpr (K == TValueKind::String) {
      return FormatSQLTimeStamp(Sys::String(), v, Sys::FormatSettings());
    } else {
      const double value = Sys::SQLTimeStampToDateTime(v);  // invalid fields: EConvertError
      if constexpr (K == TValueKind::Date)
        return DayPart(value);
      else if constexpr (K == TValueKind::Time)
        return TimeOfDay(value);
      else
        return Sys::TDateTime(value);
    }
  } else {
    const double value = v.Value();
    if constexpr (K == TValueKind::String) {
      if constexpr (Own == TValueKind::Date)
        return Sys::DateToStr(value);
      else if constexpr (Own == TValueKind::Time)
        return Sys::TimeToStr(value);
      else
        return Sys::DateTimeToStr(value);
    } else if constexpr (K == TValueKind::TimeStamp) {
      return Sys::DateTimeToSQLTimeStamp(value);
    } else if constexpr (K == TValueKind::Date) {  // from a DateTime
      return DayPart(value);
    } else if constexpr (K == TValueKind::Time) {  // from a DateTime
      return TimeOfDay(value);
    } else {
      return Sys::TDateTime(value);
    }
  }
}

template <TValueKind Own>
template <TValueKind K>
void TDateTimeConversions<Own>::SetAs(void* AStorage, KindParam<K> Value) const {
  KindType<Own> v;
  if constexpr (Own == TValueKind::TimeStamp) {
    if constexpr (K == TValueKind::String) {
      if (!TInternalDataConverters::InternalStrToSQLTimeStamp(Value, Sys::String(), v))
        CheckConvertStatus(TConvertStatus::csInvalidDateTimeValue, Value);
    } else {
      v = Sys::DateTimeToSQLTimeStamp(Value);
    }
  } else {
    // The offered double is stored whole: no updater strips the date or the
    // time part of what it stores.
    double value;
    if constexpr (K == TValueKind::String) {
      if constexpr (Own == TValueKind::Date)
        value = Sys::StrToDate(Value);
      else if constexpr (Own == TValueKind::Time)
        value = Sys::StrToTime(Value);
      else
        value = Sys::StrToDateTime(Value);
    } else if constexpr (K == TValueKind::TimeStamp) {
      value = Sys::SQLTimeStampToDateTime(Value);
    } else {
      value = Value.Value();
    }
    v = KindType<Own>(value);
  }
  InternalSetOf<Own>(this, AStorage, v);
}

template <TValueKind Own>
Sys::Variant TDateTimeConversions<Own>::InternalGetVariant(const void* AStorage) const {
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  if constexpr (Own == TValueKind::TimeStamp)
    return Sys::VarSQLTimeStampCreate(v);
  else
    return Sys::Variant(Sys::TDateTime(v.Value()));
}

template <TValueKind Own>
Sys::String TDateTimeConversions<Own>::InternalToString(const void* AStorage) const {
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  if constexpr (Own == TValueKind::Date)
    return Sys::DateToStr(v);
  else if constexpr (Own == TValueKind::Time)
    return Sys::TimeToStr(v);
  else if constexpr (Own == TValueKind::DateTime)
    return Sys::DateTimeToStr(v);
  else
    return Sys::DateTimeToStr(Sys::SQLTimeStampToDateTime(v));
}

template <TValueKind Own>
int32_t TDateTimeConversions<Own>::InternalGetHashCode(const void* AStorage) const {
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  if constexpr (Own == TValueKind::TimeStamp) {
    return HashBuffer(&v, static_cast<int32_t>(sizeof v), 0);
  } else {
    const double value = v.Value();
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return HashOf64Bits(bits);
  }
}

template <TValueKind Own>
int32_t TDateTimeConversions<Own>::CompareValue(const void* AStorage, const void* AValue,
                                                TValueUpdaterClass AValueUpdater) const {
  const KindType<Own> w = InternalGetOf<Own>(AValueUpdater, AValue);
  const KindType<Own> v = InternalGetOf<Own>(this, AStorage);
  if constexpr (Own == TValueKind::TimeStamp) {
    // The first differing field gives the result, its difference itself.
    const uint16_t a[] = {static_cast<uint16_t>(v.Year), v.Month, v.Day, v.Hour, v.Minute, v.Second};
    const uint16_t b[] = {static_cast<uint16_t>(w.Year), w.Month, w.Day, w.Hour, w.Minute, w.Second};
    for (int i = 0; i < 6; ++i)
      if (a[i] != b[i]) return static_cast<int32_t>(a[i]) - static_cast<int32_t>(b[i]);
    // Fractions are 32-bit unsigned: their difference is taken in 64 bits so
    // its sign is right for any two values, then held within 32 bits.
    const int64_t d = static_cast<int64_t>(v.Fractions) - static_cast<int64_t>(w.Fractions);
    if (d > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (d < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
  } else {
    return CompareOrdered(v.Value(), w.Value());
  }
}

template class TDateTimeConversions<TValueKind::Date>;
template class TDateTimeConversions<TValueKind::Time>;
template class TDateTimeConversions<TValueKind::DateTime>;
template class TDateTimeConversions<TValueKind::TimeStamp>;

}  // namespace Detail::ValueUpdater

FERRIN_INSTANTIATE_UPDATERS(Date)
FERRIN_INSTANTIATE_UPDATERS(Time)
FERRIN_INSTANTIATE_UPDATERS(DateTime)
FERRIN_INSTANTIATE_UPDATERS(TimeStamp)

void RegisterDateTimeUpdaters() {
  RegisterUpdaters(DataTypes::Date, {UpdaterClass<TDateUpdater>(), UpdaterClass<TDateNullableUpdater>()});
  RegisterUpdaters(DataTypes::Time, {UpdaterClass<TTimeUpdater>(), UpdaterClass<TTimeNullableUpdater>()});
  RegisterUpdaters(DataTypes::DateTime,
                   {UpdaterClass<TDateTimeUpdater>(), UpdaterClass<TDateTimeNullableUpdater>()});
  RegisterUpdaters(DataTypes::TimeStamp,
                   {UpdaterClass<TTimeStampUpdater>(), UpdaterClass<TTimeStampNullableUpdater>()});
}

}  // namespace Ferrin
