// The converters' writing steps: text and bytes into the in-place forms, the
// string-heap forms and blobs, and text read back out of blobs.
//
// Every step measures the room after the target offset, decides the status
// first and writes only when the status allows it, so a refused conversion
// leaves the target as it was. Counts are clamped so that a negative room
// never becomes a negative copy and a 16-bit count never wraps.
#include <algorithm>
#include <cstring>
#include <string>

#include "Ferrin.Common.DataTypeMap.Family.h"
#include "Ferrin.Common.DataTypeMap.Internal.h"
#include "Sys.CodePages.h"

namespace Ferrin {

namespace Detail::DataTypeMap {

constexpr int32_t MaxVarBytesCount = 65535;

template <class C>
int32_t TextLength(const C* text) noexcept {
  return text ? static_cast<int32_t>(std::char_traits<C>::length(text)) : 0;
}

// Steps 1 to 3 of writing text: the room after the offsets and the status.
// False when the caller must return at once (refused).
inline bool DecideText(int32_t sourceOffset, int32_t& sourceLen, int32_t destOffset, int32_t& destLen, bool ignore,
                       TConvertStatus& status) noexcept {
  sourceLen -= sourceOffset;
  destLen -= destOffset;
  if (sourceLen > destLen) {
    status = TConvertStatus::csStringTruncated;
    return ignore;
  }
  destLen = sourceLen;
  status = TConvertStatus::csSuccess;
  return true;
}

// Text in place: destLen units from source + sourceOffset at dest +
// destOffset, then a zero unit. The target may lie at any alignment.
template <class C>
TConvertStatus WriteTextInPlace(const C* source, int32_t sourceOffset, int32_t& sourceLen, void* dest,
                                int32_t destOffset, int32_t& destLen, bool ignore) {
  if (sourceLen < 0) sourceLen = TextLength(source);
  TConvertStatus status;
  if (!DecideText(sourceOffset, sourceLen, destOffset, destLen, ignore, status)) return status;
  if (destLen >= 0) {
    uint8_t* at = static_cast<uint8_t*>(dest) + std::size_t(destOffset) * sizeof(C);
    if (destLen > 0) std::memcpy(at, source + sourceOffset, std::size_t(destLen) * sizeof(C));
    std::memset(at + std::size_t(destLen) * sizeof(C), 0, sizeof(C));
  }
  destLen += destOffset;
  return status;
}

// Steps 1 and 2 of writing bytes: the count n to write and the status.
// False when the caller must return at once (refused).
inline bool DecideBytes(int32_t sourceOffset, int32_t& sourceLen, int32_t destOffset, int32_t destLen, bool ignore,
                        int32_t& n, TConvertStatus& status) noexcept {
  sourceLen -= sourceOffset;
  const int32_t room = destLen - destOffset;
  if (sourceLen > room) {
    status = TConvertStatus::csBinaryTruncated;
    if (!ignore) return false;
    n = room;
  } else {
    status = TConvertStatus::csSuccess;
    n = sourceLen;
  }
  n = std::max(n, 0);
  return true;
}

}  // namespace Detail::DataTypeMap

Sys::AnsiString TConverterFamilyBase::AnsiTextOf(const Sys::String& text) { return Sys::StringToAnsi(text.View()); }

// ------------------------------------------------------------------- text

TConvertStatus TDataConverters::InternalWriteAStr(const char* Source, int32_t SourceOffset, int32_t& SourceLen,
                                                  void* Dest, int32_t DestOffset, int32_t& DestLen, bool Ignore) {
  return Detail::DataTypeMap::WriteTextInPlace(Source, SourceOffset, SourceLen, Dest, DestOffset, DestLen, Ignore);
}

TConvertStatus TDataConverters::InternalWriteWStr(const char16_t* Source, int32_t SourceOffset, int32_t& SourceLen,
                                                  void* Dest, int32_t DestOffset, int32_t& DestLen, bool Ignore) {
  return Detail::DataTypeMap::WriteTextInPlace(Source, SourceOffset, SourceLen, Dest, DestOffset, DestLen, Ignore);
}

// ------------------------------------------------------------------ bytes

TConvertStatus TDataConverters::InternalWriteBytes(const void* Source, int32_t SourceOffset, int32_t& SourceLen,
                                                   void* Dest, int32_t DestOffset, int32_t& DestLen, bool Ignore) {
  int32_t n;
  TConvertStatus status;
  if (!Detail::DataTypeMap::DecideBytes(SourceOffset, SourceLen, DestOffset, DestLen, Ignore, n, status)) return status;
  if (n > 0) std::memcpy(static_cast<uint8_t*>(Dest) + DestOffset, static_cast<const uint8_t*>(Source) + SourceOffset, n);
  DestLen = n + DestOffset;
  return status;
}

TConvertStatus TDataConverters::InternalWriteVarBytes(const void* Source, int32_t SourceOffset, int32_t& SourceLen,
                                                      void* Dest, int32_t DestOffset, int32_t& DestLen, bool Ignore) {
  // The count word holds DestOffset + n, so the room ends at 65,535 bytes
  // whatever the capacity.
  int32_t n;
  TConvertStatus status;
  if (!Detail::DataTypeMap::DecideBytes(SourceOffset, SourceLen, DestOffset, std::min(DestLen, Detail::DataTypeMap::MaxVarBytesCount), Ignore, n, status))
    return status;
  // No count word can say where bytes beyond 65,535 would end.
  if (DestOffset > Detail::DataTypeMap::MaxVarBytesCount) return TConvertStatus::csBinaryTruncated;
  TPlainStorage<uint16_t>::Write(Dest, static_cast<uint16_t>(n + DestOffset));
  if (n > 0)
    std::memcpy(static_cast<uint8_t*>(Dest) + 2 + DestOffset, static_cast<const uint8_t*>(Source) + SourceOffset, n);
  DestLen = n + DestOffset;
  return status;
}

}  // namespace Ferrin
