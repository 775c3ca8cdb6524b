// Private to the conversion unit's sources: the source name its assertions
// report and the settings its text-to-date parsers use.
#pragma once

#include <cstdint>

#include "Sys.Format.h"
#include "Sys.Strings.h"

namespace Ferrin::Detail::DataTypeMap {

inline constexpr const char* Unit = "KSDataTypeMap";

// The bytes of a GUID.
inline constexpr int32_t GuidByteCount = 16;

// Which patterns a parser takes from its Format.
enum class TFormatUse : uint8_t {
  fuDate,      // ShortDateFormat := Format
  fuTime,      // LongTimeFormat := Format
  fuDateTime,  // split at the first blank into ShortDateFormat and LongTimeFormat
};

// The converters' own settings (seven fields copied from the process
// settings at start-up) with the patterns of a non-empty Format applied.
// (Parsers without a Format use the process settings.)
Sys::TFormatSettings ParseSettings(const Sys::String& format, TFormatUse use);

}  // namespace Ferrin::Detail::DataTypeMap
