// The local time zone: the offset from UTC in force at a given instant, read
// from the system time-zone database, behind a provider that tests replace
// with a fixed or scripted one.
#pragma once

#include <cstdint>

#include "Sys.DateUtils.h"

namespace Sys {

// Offsets are minutes east of UTC (UTC+01:00 is 60). Instants are seconds
// since 1970-01-01 00:00 without leap seconds.
class TTimeZoneProvider {
 public:
  virtual ~TTimeZoneProvider() = default;
  // The offset in force at the UTC instant.
  virtual int32_t UtcOffsetAtUtc(int64_t utcSeconds) const = 0;
  // The offset in force when the local clock shows the given wall time
  // (local seconds counted as if they were UTC). A wall time that occurs
  // twice (clocks set back) takes the earlier offset; one that never occurs
  // (clocks set forward) takes the offset in force just before the change.
  virtual int32_t UtcOffsetAtLocal(int64_t localSeconds) const = 0;
};

// The system's zone (TZ, else /etc/localtime), through localtime_r.
class TSystemTimeZoneProvider final : public TTimeZoneProvider {
 public:
  int32_t UtcOffsetAtUtc(int64_t utcSeconds) const override;
  int32_t UtcOffsetAtLocal(int64_t localSeconds) const override;
};

// One offset at every instant.
class TFixedTimeZoneProvider final : public TTimeZoneProvider {
 public:
  explicit TFixedTimeZoneProvider(int32_t offsetMinutes) noexcept : FOffset(offsetMinutes) {}
  int32_t UtcOffsetAtUtc(int64_t) const override { return FOffset; }
  int32_t UtcOffsetAtLocal(int64_t) const override { return FOffset; }

 private:
  int32_t FOffset;
};

// The provider in use; the system one unless replaced.
const TTimeZoneProvider& TimeZoneProvider() noexcept;

// Installs another provider for the lifetime of the object (tests); the
// provider must outlive it. Not for concurrent use with readers.
class TTimeZoneProviderOverride {
 public:
  explicit TTimeZoneProviderOverride(const TTimeZoneProvider& provider) noexcept;
  ~TTimeZoneProviderOverride();
  TTimeZoneProviderOverride(const TTimeZoneProviderOverride&) = delete;
  TTimeZoneProviderOverride& operator=(const TTimeZoneProviderOverride&) = delete;

 private:
  const TTimeZoneProvider* FSaved;
};

// The offset in force now.
int32_t LocalUtcOffsetNow();
// The offset in force at a UTC instant given as TDateTime, and the one in
// force when the local clock shows a TDateTime.
int32_t LocalUtcOffsetAtUtc(TDateTime utc);
int32_t LocalUtcOffsetAtLocal(TDateTime local);

// Seconds since 1970-01-01 of a TDateTime (rounded to the second) and back.
int64_t DateTimeToUnixSeconds(TDateTime dt);
TDateTime UnixSecondsToDateTime(int64_t seconds);

}  // namespace Sys
