// Private to the conversion unit's sources: the source name its assertions
// report, the capacity of a string-heap buffer and the settings its
// text-to-date parsers use.
#pragma once

#include <cstdint>
#include <cstring>

#include "Ferrin.Common.VexMemData.Heap.h"
#include "Sys.Format.h"
#include "Sys.Strings.h"

namespace Ferrin::Detail::DataTypeMap {

inline constexpr const char* Unit = "KSDataTypeMap";

// The bytes of a GUID.
inline constexpr int32_t GuidByteCount = 16;

// The capacity in bytes of a string-heap buffer, from its header.
inline int32_t HeapCapacity(const void* buf) noexcept {
  int32_t capacity;
  std::memcpy(&capacity, static_cast<const uint8_t*>(buf) + TStringHeap::CapacityOffset, sizeof capacity);
  return capacity;
}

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
