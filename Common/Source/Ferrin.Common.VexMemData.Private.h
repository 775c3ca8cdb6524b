// What the sources of the in-memory data unit share and nobody else needs:
// the source name its assertions report and its fixed texts, each kept once.
#pragma once

#include <cstdint>
#include <source_location>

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

// The unit's assertion: always on, reporting "VexMemData" and the caller's
// line.
inline void Check(bool cond, const char16_t* text = SAssertionFailure,
                  std::source_location where = std::source_location::current()) {
  if (!cond) Sys::AssertFailed(Sys::String(text), Unit, static_cast<int>(where.line()));
}

}  // namespace Ferrin::Detail::VexMemData
