// SQL time stamp helpers: field-wise comparison, the shift of an offset
// stamp to UTC, and pattern formatting through the runtime's date engine.
#include "Ferrin.Common.TimeStamp.h"

#include <algorithm>
#include <limits>

#include "Sys.DateUtils.h"
#include "Sys.Exceptions.h"

namespace Ferrin {

namespace Detail::TimeStamp {

// A difference of two field values, kept within int.
int Clamp(int64_t d) noexcept {
  return static_cast<int>(std::clamp<int64_t>(d, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The field differences of two stamps in comparison order, then Fractions.
int FieldDifference(const Sys::TSQLTimeStamp& a, const Sys::TSQLTimeStamp& b) noexcept {
  const int64_t diffs[] = {
      int64_t{static_cast<uint16_t>(a.Year)} - static_cast<uint16_t>(b.Year),
      int64_t{a.Month} - b.Month,
      int64_t{a.Day} - b.Day,
      int64_t{a.Hour} - b.Hour,
      int64_t{a.Minute} - b.Minute,
      int64_t{a.Second} - b.Second,
      int64_t{a.Fractions} - b.Fractions,
  };
  for (int64_t d : diffs)
    if (d != 0) return Clamp(d);
  return 0;
}

}  // namespace Detail::TimeStamp

int CompareSQLTimeStamps(const Sys::TSQLTimeStamp& a, const Sys::TSQLTimeStamp& b) noexcept {
  const int d = Detail::TimeStamp::FieldDifference(a, b);
  return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

void SQLTimeStampOffsetToUTC(const Sys::TSQLTimeStampOffset& src, Sys::TSQLTimeStamp& dest) {
  Sys::TSQLTimeStamp r = Sys::SQLTimeStampOffsetToSQLTimeStamp(src);
  if (src.TimeZoneHour != 0 || src.TimeZoneMinute != 0) {
    int64_t m = int64_t{src.Hour} * 60 + src.Minute - TimeZoneOffsetMinutes(src);
    // Whole days crossed, rounded toward minus infinity, so 0 <= m < 1440.
    const int64_t days = (m >= 0 ? m : m - (Sys::MinsPerDay - 1)) / Sys::MinsPerDay;
    m -= days * Sys::MinsPerDay;
    if (days != 0) {
      const double moved = Sys::EncodeDate(src.Year, src.Month, src.Day) + static_cast<double>(days);
      if (moved < Sys::MinDateTime || moved >= Sys::MaxDateTime) throw Sys::EConvertError(Sys::Msg::SDateEncodeError);
      int y, mo, d;
      Sys::DecodeDate(moved, y, mo, d);
      r.Year = static_cast<int16_t>(y);
      r.Month = static_cast<uint16_t>(mo);
      r.Day = static_cast<uint16_t>(d);
    }
    r.Hour = static_cast<uint16_t>(m / 60);
    r.Minute = static_cast<uint16_t>(m % 60);
  }
  dest = r;
}

int CompareSQLTimeStampOffsets(const Sys::TSQLTimeStampOffset& a, const Sys::TSQLTimeStampOffset& b) {
  Sys::TSQLTimeStamp ua, ub;
  SQLTimeStampOffsetToUTC(a, ua);
  SQLTimeStampOffsetToUTC(b, ub);
  return Detail::TimeStamp::FieldDifference(ua, ub);
}

Sys::String FormatSQLTimeStamp(const Sys::String& format, const Sys::TSQLTimeStamp& timeStamp,
                               const Sys::TFormatSettings& fs) {
  return Sys::SQLTimeStampToStr(format.IsEmpty() ? Sys::String(u"C") : format, timeStamp, fs);
}

}  // namespace Ferrin
