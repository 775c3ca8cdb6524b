// Class-less routines shared by the converters, the encodings, the lexer,
// the blobs and the data sets: powers of ten, UTF-16/UTF-8 conversion into
// buffers and strings, byte swapping, 64-bit integer parsing, class tests,
// and the library's one 32-bit hash.
//
// The hash must come out bit for bit the same in every run and for every
// user: dictionary keys, value hashes, query-cache keys and column aliases
// are derived from it.
#pragma once

#include <cstdint>

#include "Sys.FmtBcd.h"
#include "Sys.Guid.h"
#include "Sys.Object.h"
#include "Sys.Strings.h"

namespace Ferrin {

// ---- numbers ----

// 10^N as a double: a table up to 1e18, products of 1e18 above.
double PowerOfTen(unsigned N);
// The platform's integer parse of the whole text; EConvertError
// "''%s'' is not a valid integer value" when it does not convert entirely.
int64_t StrToInt64Value(const Sys::String& S);
// The same parse; Value gets what the parse produced either way.
bool TryStrToInt64Value(const Sys::String& S, int64_t& Value);
// 1, -1 or 0 as A lies above, below or at B (unsigned addresses).
int ComparePointers(const void* A, const void* B) noexcept;
inline void* PtrOffset(const void* P, std::ptrdiff_t N) noexcept {
  return const_cast<uint8_t*>(static_cast<const uint8_t*>(P) + N);
}

// ---- TBcd digits ----
// A Precision above 64 is malformed: the routines read at most the 64 digits
// a TBcd holds and never beyond.

// Digits from the first to the last non-zero digit, both included; 0 for
// zero. (0.0120, precision 5 scale 4: 2.)
int BcdDigitSpan(const Sys::TBcd& V) noexcept;
// Fraction digits up to the last non-zero one (scale = SignSpecialPlaces
// and 0x7F); 0 when the scale exceeds the precision or the fraction is 0.
int BcdActualScale(const Sys::TBcd& V) noexcept;
// Every fraction digit is 0 (the scale taken as at most the precision).
bool BcdFractionIsZero(const Sys::TBcd& V) noexcept;
// All 32 digit bytes are 0. (Qualify calls: Sys has its own BcdIsZero.)
bool BcdIsZero(const Sys::TBcd& V) noexcept;
// Dest = Src re-laid to Precision and Scale, each digit kept at its decimal
// place, the sign kept; false when a non-zero digit fell off either end.
// Precision above 64, or a Scale outside 0 .. min(Precision, 63), gives
// false with Dest untouched.
bool BcdRescale(const Sys::TBcd& Src, Sys::TBcd& Dest, int Precision, int Scale) noexcept;

// ---- GUIDs and text ----

// The platform's braced GUID parse without raising: True and G on success,
// False with G untouched otherwise.
bool TryStrToGUIDValue(const Sys::String& S, Sys::TGUID& G) noexcept;

// ---- UTF-16 and UTF-8 ----

// SrcLen UTF-16 units to UTF-8 (unpaired surrogates become U+FFFD). Src
// null: 0. Dest null: the bytes needed, without terminator. Otherwise into
// at most DestSize bytes, followed by a zero byte; the result counts the
// zero byte. When the text exactly fills the buffer, its last character is
// dropped whole to make room for the zero byte. 0 when the text does not
// fit, when SrcLen is 0 or less, or when DestSize is 0 or less.
int WideToUtf8Buf(char* Dest, int DestSize, const char16_t* Src, int SrcLen);
// SrcLen UTF-8 bytes to UTF-16 (invalid input becomes U+FFFD). Src null: 0.
// Dest null or DestChars 0: the units needed. Otherwise at most DestChars
// units followed by a zero unit, the result counting it; when the buffer is
// full the last unit (or a whole surrogate pair) gives way to the zero unit.
int Utf8ToWideBuf(char16_t* Dest, int DestChars, const char* Src, int SrcLen);
// Whole strings; the UTF-8 strings carry code page 65001.
Sys::AnsiString WideToUtf8Str(const Sys::WideString& W);
Sys::WideString Utf8ToWideStr(const Sys::AnsiString& B);
// ANSI (the string's own code page, else the process ANSI page) to UTF-8 and
// UTF-8 to the process ANSI page, through UTF-16.
Sys::AnsiString AnsiToUtf8Str(const Sys::AnsiString& S);
Sys::AnsiString Utf8ToAnsiStr(const Sys::AnsiString& S);
// The length of the UTF-8 sequence that starts near the end of Buf and is
// not complete there (looking back at most 6 bytes); 0 when Buf ends on a
// whole character.
int Utf8TailLength(const void* Buf, int Len) noexcept;

// Swaps the bytes of every whole 16-bit unit in the first Len bytes (an odd
// last byte stays). Src and Dest may be the same.
void SwapWordsInPlace(void* P, int Len) noexcept;
void SwapWords(const void* Src, void* Dest, int Len) noexcept;

// ---- class tests ----

// The class test used where objects may come from another module, in which
// the same class exists twice under different references.
using TIsClassProc = bool (*)(const Sys::TObject* Obj, Sys::TClass AClass);
bool IsClassByRef(const Sys::TObject* Obj, Sys::TClass AClass) noexcept;
bool IsClassByName(const Sys::TObject* Obj, Sys::TClass AClass);
// Whether the class of Obj or an ancestor is named exactly Name.
bool InheritsFromByName(const Sys::TObject* Obj, const Sys::String& Name);
// The test in force: by reference, as the program is never loaded as a
// library by another module (that case would install IsClassByName).
extern TIsClassProc IsClassProc;

// ---- time ----

// The offset of local time from UTC in minutes, in force now (asked anew at
// every call).
int32_t LocalTimeZoneOffset();

// ---- hashing ----

// The byte hash: lookup3's hashlittle with 4 x Length (not Length) in its
// initial value. Reads exactly Length bytes at any alignment; Length 0
// gives 0xDEADBEEF + Seed without touching Data.
int32_t HashBytes(const void* Data, int32_t Length, int32_t Seed);
inline int32_t HashBuffer(const void* Data, int32_t Length, int32_t Seed) { return HashBytes(Data, Length, Seed); }
// Over the UTF-16 code units, little-endian (2 bytes per unit).
int32_t HashUnicodeString(const Sys::String& S, int32_t Seed);
int32_t HashWideString(const Sys::WideString& S, int32_t Seed);
// Over the bytes of the ANSI text.
int32_t HashAnsiString(const Sys::AnsiString& S, int32_t Seed);

}  // namespace Ferrin
