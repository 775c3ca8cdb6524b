// Private to the runtime layer: the date and time pattern engine and the text
// scanner, working on calendar fields so that the TDateTime routines and the
// SQL time stamp routines (which format and parse fields directly, without a
// detour through a double) share one implementation.
#pragma once

#include <cstdint>
#include <string_view>

#include "Sys.Strings.h"

namespace Sys {
struct TFormatSettings;
}

namespace Sys::Detail {

// Days since 1970-01-01 of a proleptic Gregorian date, for any year; month
// 1..12 gives exact results, other fields are not checked.
constexpr int64_t DaysFromCivil(int64_t y, int m, int d) noexcept {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct TDateFields {
  int Year = 0, Month = 0, Day = 0;
  int Hour = 0, Minute = 0, Second = 0;
  uint32_t Fraction = 0;  // milliseconds
};

// How the z letters render the fraction.
enum class TFractionStyle : uint8_t {
  // Milliseconds with at least n digits, n capped at 3 (z 5 -> "5", zzz "005").
  MSecs,
  // The fraction number with at least n digits (n capped at 7), of which the
  // first n characters are kept (z of 45 -> "4").
  LeadingDigits,
};

// Formats the fields by the pattern. Day names need the weekday, which is
// computed from the date fields on first use; invalid date fields raise the
// date encoding error at that point only.
String FormatDateFields(std::u16string_view format, const TDateFields& f, TFractionStyle style,
                        const TFormatSettings& fs);

enum class TDateScanMode : uint8_t { Date, Time, DateTime };

// Scans a whole text into fields (surrounding blanks allowed). HasDate tells
// whether a date part was read (DateTime mode accepts a time alone). The
// fields are not checked against the calendar here.
bool ScanDateTimeText(std::u16string_view text, TDateScanMode mode, const TFormatSettings& fs, TDateFields& f,
                      bool& hasDate);

}  // namespace Sys::Detail
