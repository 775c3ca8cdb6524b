// What the sources of the in-memory data unit share and nobody else needs:
// the source name its assertions report, its fixed texts (each kept once)
// and the record store's slot helpers.
#pragma once

#include <cstdint>
#include <cstring>
#include <source_location>

#include "Ferrin.Common.VexClasses.h"
#include "Ferrin.Common.VexMemData.Data.h"
#include "Sys.Exceptions.h"

namespace Ferrin::Detail::VexMemData {

// Source name of the unit's assertions.
inline constexpr const char* Unit = "VexMemData";

inline constexpr const char16_t* SAssertionFailure = u"Assertion failure";

// Block manager and string heap.
inline constexpr const char16_t* SBlockTooLarge = u"Memory can't be allocated for %s rows, size of %s each";
inline constexpr const char16_t* SDisposeBufFailed = u"DisposeBuf failed";
inline constexpr const char16_t* SAddRefStrFailed = u"AddRefStr failed";
inline constexpr const char16_t* SSmallTabFailed = u"SmallTab in DisposeBuf failed";

// Shared objects and blobs.
inline constexpr const char16_t* SFreeRefCount = u".Free RefCount = ";
inline constexpr const char16_t* SInvalidSharedObject = u"Invalid SharedObject";
inline constexpr const char16_t* SInvalidBlob = u"Invalid BLOB";
inline constexpr const char16_t* SBlobNotCached = u"Blob must be in cached mode";
inline constexpr const char16_t* SInvalidBlobPosition = u"Invalid BLOB position";

// Compressed blobs.
inline constexpr const char16_t* SNoFirstPiece = u"FFirstPiece = nil";
inline constexpr const char16_t* SInvalidCompressedSize = u"Invalid compressed blob size";
inline constexpr const char16_t* SInvalidCompressedHeader = u"Invalid compressed blob header";
inline constexpr const char16_t* SInvalidCompressedData = u"Invalid compressed blob data";
inline constexpr const char16_t* SInvalidUncompressedSize = u"Invalid uncompressed blob size";
inline constexpr const char16_t* SBlobNotCompressed = u"Blob is not compressed";

// Record store.
inline constexpr const char16_t* SFieldNotFound = u"Field %s not found";
inline constexpr const char16_t* SFieldNotBlob = u"Field is not BLOB";
inline constexpr const char16_t* SBlobObjectNil = u"Object for field %s (%d) = nil";
inline constexpr const char16_t* SCannotConvertType = u"Cannot convert type";
inline constexpr const char16_t* SInvalidVType = u"Invalid VType";
inline constexpr const char16_t* SInvalidDataSize = u"Invalid data size";
inline constexpr const char16_t* SApplyRunning = u"Cached updates are being applied";
inline constexpr const char16_t* SCloneCachedUpdates = u"Cached updates cannot be used on records shared with a clone";
inline constexpr const char16_t* SCloneOfItself = u"A clone cannot be bound to itself or to a clone of its own";

// Filter and constraint language, object types.
inline constexpr const char16_t* SIllegalFilter = u"Illegal filter expression";
inline constexpr const char16_t* SIllegalConstraint = u"Illegal constraint expression";
inline constexpr const char16_t* SIllegalCalcExpression = u"Illegal internal calc expression";
inline constexpr const char16_t* SAttributeNotFound = u"Attribute %s not found";

// The unit's assertion: always on, reporting "VexMemData" and the caller's
// line.
inline void Check(bool cond, const char16_t* text = SAssertionFailure,
                  std::source_location where = std::source_location::current()) {
  if (!cond) Sys::AssertFailed(Sys::String(text), Unit, static_cast<int>(where.line()));
}

// A value of type T at a byte offset of a record buffer, any alignment.
template <class T>
T Load(const void* p, int32_t ofs = 0) noexcept {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(p) + ofs, sizeof(T));
  return v;
}
template <class T>
void Store(void* p, int32_t ofs, const T& v) noexcept {
  std::memcpy(static_cast<uint8_t*>(p) + ofs, &v, sizeof(T));
}

// A reference slot of a record buffer (pointer-sized).
inline void* ReadRef(const void* slot) noexcept { return Load<void*>(slot); }
inline void WriteRef(void* slot, const void* ref) noexcept { Store(slot, 0, ref); }

// Frees a converted copy a descendant handed out through GetMappedDataBuf,
// also when the read fails.
struct TMappedBuffer {
  uint8_t* Buf;
  bool Native;
  ~TMappedBuffer() {
    if (!Native) Marshal::FreeHGlobal(Buf);
  }
};

// The codes whose value lives in the string heap.
inline bool IsHeapCode(StoreDataType dt) noexcept {
  return dt == sdtHeapString || dt == sdtHeapWideString || dt == sdtHeapVarBytes;
}

}  // namespace Ferrin::Detail::VexMemData
