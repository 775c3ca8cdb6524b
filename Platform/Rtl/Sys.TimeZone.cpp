// The system time-zone provider over localtime_r/tm_gmtoff, and the
// replaceable provider slot.
#include "Sys.TimeZone.h"

#include <atomic>
#include <ctime>
#include <mutex>

#include "Sys.Numbers.h"

namespace Sys {

namespace Detail::TimeZone {

TSystemTimeZoneProvider& SystemProvider() noexcept {
  static TSystemTimeZoneProvider provider;
  return provider;
}

std::atomic<const TTimeZoneProvider*>& Slot() noexcept {
  static std::atomic<const TTimeZoneProvider*> slot{&SystemProvider()};
  return slot;
}

void EnsureTzset() {
  static std::once_flag once;
  std::call_once(once, [] { tzset(); });
}

}  // namespace Detail::TimeZone

int32_t TSystemTimeZoneProvider::UtcOffsetAtUtc(int64_t utcSeconds) const {
  Detail::TimeZone::EnsureTzset();
  const time_t t = static_cast<time_t>(utcSeconds);
  struct tm parts {};
  if (!localtime_r(&t, &parts)) return 0;
  return static_cast<int32_t>(parts.tm_gmtoff / 60);
}

int32_t TSystemTimeZoneProvider::UtcOffsetAtLocal(int64_t localSeconds) const {
  // The offsets in force a day before and a day after bound every offset
  // that can apply; a wall time maps to UTC as local - offset, and the offset
  // is right when it is the one in force at that UTC instant.
  const int32_t before = UtcOffsetAtUtc(localSeconds - 86400);
  const int32_t after = UtcOffsetAtUtc(localSeconds + 86400);
  if (UtcOffsetAtUtc(localSeconds - int64_t{before} * 60) == before) return before;
  if (UtcOffsetAtUtc(localSeconds - int64_t{after} * 60) == after) return after;
  return before;  // a wall time skipped by a forward change
}

const TTimeZoneProvider& TimeZoneProvider() noexcept {
  return *Detail::TimeZone::Slot().load(std::memory_order_acquire);
}

TTimeZoneProviderOverride::TTimeZoneProviderOverride(const TTimeZoneProvider& provider) noexcept
    : FSaved(Detail::TimeZone::Slot().exchange(&provider, std::memory_order_acq_rel)) {}

TTimeZoneProviderOverride::~TTimeZoneProviderOverride() {
  Detail::TimeZone::Slot().store(FSaved, std::memory_order_release);
}

int64_t DateTimeToUnixSeconds(TDateTime dt) {
  const TTimeStamp ts = DateTimeToTimeStamp(dt);
  const int64_t days = int64_t{ts.Date} - DateDelta - UnixDateDelta;
  return days * SecsPerDay + static_cast<int64_t>(ts.Time / 1000 + (ts.Time % 1000 >= 500 ? 1 : 0));
}

TDateTime UnixSecondsToDateTime(int64_t seconds) {
  int64_t days = seconds / SecsPerDay, rest = seconds % SecsPerDay;
  if (rest < 0) {
    rest += SecsPerDay;
    --days;
  }
  return ComposeDateTime(static_cast<double>(days + UnixDateDelta), static_cast<double>(rest) / SecsPerDay);
}

int32_t LocalUtcOffsetNow() { return TimeZoneProvider().UtcOffsetAtUtc(static_cast<int64_t>(std::time(nullptr))); }

int32_t LocalUtcOffsetAtUtc(TDateTime utc) { return TimeZoneProvider().UtcOffsetAtUtc(DateTimeToUnixSeconds(utc)); }

int32_t LocalUtcOffsetAtLocal(TDateTime local) {
  return TimeZoneProvider().UtcOffsetAtLocal(DateTimeToUnixSeconds(local));
}

}  // namespace Sys
