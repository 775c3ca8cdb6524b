// The platform's SQL time stamps: TSQLTimeStamp (date and time fields with
// milliseconds in Fractions) and TSQLTimeStampOffset (the same with a
// time-zone offset), their conversions to and from TDateTime, text, and
// their custom Variant types.
#pragma once

#include <cstdint>

#include "Sys.DateUtils.h"
#include "Sys.Strings.h"

namespace Sys {

struct TFormatSettings;
class Variant;
using TVarType = uint16_t;

struct TSQLTimeStamp {
  int16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint32_t Fractions = 0;  // milliseconds
};
static_assert(sizeof(TSQLTimeStamp) == 16, "TSQLTimeStamp is 16 bytes");

// The offset is TimeZoneHour hours and TimeZoneMinute minutes, the minutes
// taking the sign of the hours.
struct TSQLTimeStampOffset {
  int16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint32_t Fractions = 0;
  int16_t TimeZoneHour = 0;
  int16_t TimeZoneMinute = 0;
};
static_assert(sizeof(TSQLTimeStampOffset) == 20, "TSQLTimeStampOffset is 20 bytes");

namespace Msg {
inline constexpr const char16_t* SInvalidSQLTimeStamp = u"Invalid SQL date/time values";
inline constexpr const char16_t* SCouldNotParseTimeStamp = u"Could not parse SQL TimeStamp string";
}  // namespace Msg

// The decoded fields, the milliseconds in Fractions.
TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime dt);
// All seven fields zero gives 0; otherwise date and time are encoded and a
// field out of range raises the date or time encoding error (Fractions of
// 1000 or more included).
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& ts);
// Date fields all zero or a valid date; time fields all zero or a valid
// time (Hour <= 23, Minute and Second <= 59); Fractions below 1000.
bool IsValidSQLTimeStamp(const TSQLTimeStamp& ts) noexcept;
// Raises EConvertError "Invalid SQL date/time values" for an invalid stamp.
void CheckSqlTimeStamp(const TSQLTimeStamp& ts);

// Text by the date/time pattern language; an empty format means "c". The
// z letters keep the leading digits of the Fractions number.
String SQLTimeStampToStr(const String& format, const TSQLTimeStamp& ts);
String SQLTimeStampToStr(const String& format, const TSQLTimeStamp& ts, const TFormatSettings& fs);
// The text as StrToDateTime reads it (a time alone falls on 1899-12-30).
bool TryStrToSQLTimeStamp(const String& s, TSQLTimeStamp& ts);
bool TryStrToSQLTimeStamp(const String& s, TSQLTimeStamp& ts, const TFormatSettings& fs);
TSQLTimeStamp StrToSQLTimeStamp(const String& s);  // EConvertError "Could not parse SQL TimeStamp string"

// The stamp part of an offset stamp and back (offset 0).
TSQLTimeStamp SQLTimeStampOffsetToSQLTimeStamp(const TSQLTimeStampOffset& ts) noexcept;
TSQLTimeStampOffset SQLTimeStampToSQLTimeStampOffset(const TSQLTimeStamp& ts, int16_t tzHour = 0,
                                                     int16_t tzMinute = 0) noexcept;
// The offset in minutes (the minutes take the sign of the hours).
int32_t SQLTimeStampOffsetMinutes(const TSQLTimeStampOffset& ts) noexcept;
// The local wall time of the same instant, through the time-zone provider.
TDateTime SQLTimeStampOffsetToLocalDateTime(const TSQLTimeStampOffset& ts);
// A local wall time with the local offset in force at it.
TSQLTimeStampOffset LocalDateTimeToSQLTimeStampOffset(TDateTime dt);

// --------------------------------------------------------- Variant types

TVarType VarSQLTimeStamp();
Variant VarSQLTimeStampCreate(const TSQLTimeStamp& ts);
Variant VarSQLTimeStampCreate(TDateTime dt);
bool VarIsSQLTimeStamp(const Variant& v) noexcept;
// A time-stamp Variant gives its record; a date or number is decoded; text
// is parsed; anything else raises the Variant cast error.
TSQLTimeStamp VarToSQLTimeStamp(const Variant& v);

TVarType VarSQLTimeStampOffset();
Variant VarSQLTimeStampOffsetCreate(const TSQLTimeStampOffset& ts);
bool VarIsSQLTimeStampOffset(const Variant& v) noexcept;
// An offset Variant gives its record; a plain time-stamp Variant takes offset
// 0; a date is taken as local time with the local offset.
TSQLTimeStampOffset VarToSQLTimeStampOffset(const Variant& v);

}  // namespace Sys
