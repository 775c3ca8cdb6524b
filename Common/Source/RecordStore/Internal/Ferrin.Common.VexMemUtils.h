// Small routines shared by the record store, the converters, the string heap
// and the blobs: time-stamp conversion, buffer copy and length, trimming of
// fixed-length text buffers, locale-aware comparison of UTF-16 texts,
// hexadecimal text, and the two compressor hooks through which compressed
// blobs reach zlib.
#pragma once

#include <cstdint>

#include "Sys.Strings.h"

namespace Sys {
struct TTimeStamp;
}

namespace Ferrin {

// A compressor or uncompressor: destLen gives the room at dest on entry and
// receives the number of bytes produced.
using TCompressProc = void (*)(void* dest, int32_t& destLen, const void* source, int32_t sourceLen);

// Installed at unit start-up with the zlib routines below; a program may
// install others.
extern TCompressProc CompressProc;
extern TCompressProc UncompressProc;

// True on the old Windows 9x family, which has no Unicode locale comparison;
// always False on the platforms this library runs on.
extern bool IsWin9x;

// The date-time value (days since 1899-12-30) of a time stamp; the day
// fraction moves away from zero, so days before 1899-12-30 count down. A
// negative Time or a Date of 0 or below raises EConvertError
// "'%d.%d' is not a valid timestamp" (Date, Time).
double TimeStampToDateTimeValue(const Sys::TTimeStamp& stamp);

void CopyBuffer(const void* source, void* dest, int32_t count);  // ranges may overlap
int32_t WideStrLength(const char16_t* p);                        // units before the first zero unit

// Walks back from the last of len units over blanks and zeros, writes a zero
// after the last unit kept (at buf[0] when none is kept) and returns the
// number kept. The terminator may land at buf[len], so the buffer must hold
// bufSize > len units; a smaller bufSize fails the unit's assertion.
int32_t TrimTrailingBlanks(void* buf, int32_t len, int32_t bufSize);
int32_t TrimTrailingBlanksW(char16_t* buf, int32_t len, int32_t bufSize);
// The text up to its last unit that is neither blank nor zero; len -1 (any
// negative) measures a zero-terminated buffer.
Sys::AnsiString TrimTrailingBlanksToStr(const void* buf, int32_t len);
Sys::String TrimTrailingBlanksToWideStr(const char16_t* buf, int32_t len);

// Locale comparison (process collation locale, string sort: hyphen and
// apostrophe are ordinary symbols) of the first len units of both texts, or
// of the whole zero-terminated texts; -1, 0 or 1. A zero unit ends a text
// early (zeros carry no weight in the comparison). CompareWideText ignores
// case. On the Windows 9x family they fail the unit's assertion "Unicode
// support on Win9x".
int CompareWideStr(const char16_t* s1, const char16_t* s2, int32_t len);
int CompareWideStr(const char16_t* s1, const char16_t* s2);
int CompareWideText(const char16_t* s1, const char16_t* s2, int32_t len);
int CompareWideText(const char16_t* s1, const char16_t* s2);

// For each of len bytes two upper-case hex digits, high nibble first.
void BinToHexText(const void* data, char16_t* dest, int32_t len);
// Reads up to len digit pairs; stops at the first pair holding a character
// outside '0'..'f'. Inside that range non-digits count as 0. Returns the
// bytes written.
int32_t HexTextToBin(const char16_t* text, void* buf, int32_t len);

// Raise the plain Exception "Compressor function is not linked" (or the
// uncompressor text) when a hook is missing.
void CheckCompressorLinked();
// Call the installed hook; a missing one fails the unit's assertion.
void CompressBlock(void* dest, int32_t& destLen, const void* source, int32_t sourceLen);
void UncompressBlock(void* dest, int32_t& destLen, const void* source, int32_t sourceLen);

// One-shot zlib (RFC 1950 stream format, default level) into at most destLen
// bytes; destLen receives the bytes produced. zlib failures raise
// EZCompressionError / EZDecompressionError "Error"; output that does not fit
// raises EZLibError "ZLib error: target buffer may be too small".
void ZLibCompressBlock(void* dest, int32_t& destLen, const void* source, int32_t sourceLen);
void ZLibUncompressBlock(void* dest, int32_t& destLen, const void* source, int32_t sourceLen);

// Unit start-up: records the system family and installs the zlib hooks.
void InitVexMemUtilsUnit();

}  // namespace Ferrin
