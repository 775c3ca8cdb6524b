// Class-less routines shared by the converters, the encodings, the lexer,
// the blobs and the data sets, and the library's one 32-bit hash.
//
// The hash must come out bit for bit the same in every run and for every
// user: dictionary keys, value hashes, query-cache keys and column aliases
// are derived from it.
#pragma once

#include <cstdint>

#include "Sys.Strings.h"

namespace Ferrin {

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
