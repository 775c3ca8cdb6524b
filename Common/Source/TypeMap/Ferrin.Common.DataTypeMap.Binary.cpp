// The binary-source converters: where each form keeps its bytes, and the
// text and GUID renderings of those bytes. The fixed-size, date and time,
// binary, Blob and Variant targets take the raw-image steps of the
// large-object family.
#include "Ferrin.Common.DataTypeMap.Binary.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Ferrin.Common.DataTypeMap.Internal.h"
#include "Ferrin.Common.VexMemUtils.h"

namespace Ferrin {

namespace Detail::DataTypeMap::Binary {

// The digit groups of a GUID text, in digits.
constexpr int GuidGroups[] = {8, 4, 4, 4, 12};

// "{" + the hex digits of 16 bytes in byte order, grouped by hyphens + "}".
Sys::String GuidTextOf(const uint8_t* bytes) {
  char16_t digits[2 * GuidByteCount];
  BinToHexText(bytes, digits, GuidByteCount);
  std::u16string text = u"{";
  const char16_t* at = digits;
  for (int group : GuidGroups) {
    if (text.size() > 1) text += u'-';
    text.append(at, static_cast<std::size_t>(group));
    at += group;
  }
  text += u'}';
  return Sys::String(std::u16string_view(text));
}

}  // namespace Detail::DataTypeMap::Binary

using TBinaryConverters = TFamilyConverters<TConverterFamily::cfBinary>;

TRawSource TBinaryConverters::SourceOf(const TConvertInfo& ci, TDataKind source) {
  TRawSource raw;
  raw.WrongSize = TConvertStatus::csInvalidBinaryValue;
  const bool counted = source == TDataKind::VarBytes || source == TDataKind::ExtVarBytes;
  const void* at = ci.Source;
  if (source == TDataKind::ExtBytes || source == TDataKind::ExtVarBytes) {
    at = ReadCell(ci.Source);
    if (!at) return raw;
  }
  if (counted) {
    raw.Length = TPlainStorage<uint16_t>::Read(at);
    raw.Data = static_cast<const uint8_t*>(at) + sizeof(uint16_t);
  } else {
    raw.Length = std::max(ci.SourceLen, 0);
    raw.Data = static_cast<const uint8_t*>(at);
  }
  return raw;
}

TConvertStatus TBinaryConverters::BytesToText(const TRawSource& source, TConvertInfo& ci, TDataKind sourceKind,
                                              TDataKind target) {
  const bool counted = sourceKind == TDataKind::VarBytes || sourceKind == TDataKind::ExtVarBytes;
  int32_t length = source.Length;
  if (IsAnsiStringKind(target)) {
    // The length of Bytes is a capacity: what follows the last non-zero
    // byte is padding. A counted form says exactly how long it is.
    if (!counted)
      while (length > 0 && source.Data[length - 1] == 0) --length;
    const char* chars = length > 0 ? reinterpret_cast<const char*>(source.Data) : "";
    ci.SourceLen = length;
    return WriteStringTarget(target, ci, chars, ci.SourceOffset);
  }
  // Code units, low byte first. An odd last byte is completed by a zero
  // high byte, except a zero one at the end of padded Bytes, which is
  // padding like the zero units before it.
  int32_t units = (length + 1) / 2;
  const bool padded = !counted && (length % 2 == 0 || source.Data[length - 1] == 0);
  if (padded) units = length / 2;
  std::u16string text(static_cast<std::size_t>(units), u'\0');
  if (units > 0) std::memcpy(text.data(), source.Data, static_cast<std::size_t>(std::min(length, 2 * units)));
  if (padded)
    while (!text.empty() && text.back() == 0) text.pop_back();
  ci.SourceLen = static_cast<int32_t>(text.size());
  return WriteStringTarget(target, ci, text.c_str(), ci.SourceOffset);
}

TConvertStatus TBinaryConverters::BytesToGuid(const TRawSource& source, TConvertInfo& ci) {
  using namespace Detail::DataTypeMap::Binary;
  using Detail::DataTypeMap::GuidByteCount;
  TConvertStatus status = TConvertStatus::csSuccess;
  uint8_t bytes[GuidByteCount] = {};  // the GUID of zeros stands in for a wrong length
  if (source.Length == GuidByteCount) {
    std::memcpy(bytes, source.Data, GuidByteCount);
  } else {
    status = TConvertStatus::csInvalidGUIDValue;
    if (!ci.IgnoreConvertErrors) return status;
  }
  const TConvertStatus written =
      InternalStrToGuid(GuidTextOf(bytes), ci.SourceLen, ci.Dest, ci.DestLen, ci.IgnoreConvertErrors);
  return status != TConvertStatus::csSuccess ? status : written;
}

void RegisterBinaryConverters() { RegisterConverterFamily<TConverterFamily::cfBinary>(); }

}  // namespace Ferrin
