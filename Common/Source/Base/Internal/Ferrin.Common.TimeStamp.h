// Comparison, UTC conversion and text of the platform's SQL time stamps,
// working on the fields directly (no detour through a floating-point date).
#pragma once

#include <cstdint>

#include "Sys.SqlTimSt.h"
#include "Sys.Strings.h"

namespace Sys {
struct TFormatSettings;
}

namespace Ferrin {

// Year (as an unsigned 16-bit number), Month, Day, Hour, Minute, Second and
// Fractions in that order; the first difference decides: -1, 0 or 1.
int CompareSQLTimeStamps(const Sys::TSQLTimeStamp& a, const Sys::TSQLTimeStamp& b) noexcept;

// The offset of the stamp from UTC in minutes. The minutes take the sign of
// the hours and count negative when the hours are 0, so an offset of -00:30
// is stored as (0, 30) and never reads back as +00:30.
constexpr int32_t TimeZoneOffsetMinutes(const Sys::TSQLTimeStampOffset& ts) noexcept {
  return ts.TimeZoneHour > 0 ? ts.TimeZoneHour * 60 + ts.TimeZoneMinute : ts.TimeZoneHour * 60 - ts.TimeZoneMinute;
}

// The same instant in UTC. The offset's minutes take the sign of its hours
// (they add when the hour is 0 or below). Whole days that the shift crosses
// are carried into the date, however large the offset, so Hour always stays
// within 0..23; moving the date needs a valid date, else the date encoding
// error is raised. Second and Fractions stay.
void SQLTimeStampOffsetToUTC(const Sys::TSQLTimeStampOffset& src, Sys::TSQLTimeStamp& dest);

// Both converted to UTC, then Year, Month, Day, Hour, Minute, Second and
// Fractions compared in order; the result is the difference of the first
// differing field (negative when a is earlier), 0 when equal.
int CompareSQLTimeStampOffsets(const Sys::TSQLTimeStampOffset& a, const Sys::TSQLTimeStampOffset& b);

// The text of the stamp by the date/time pattern language with the names,
// separators and sub-formats of fs; an empty format means "C". The z letters
// write the Fractions number with at least n digits (n up to 7) and keep its
// first n characters.
Sys::String FormatSQLTimeStamp(const Sys::String& format, const Sys::TSQLTimeStamp& timeStamp,
                               const Sys::TFormatSettings& fs);

}  // namespace Ferrin
