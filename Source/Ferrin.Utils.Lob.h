// The large-object part of the library's utilities: the byte-array order
// shared by byte-array equality of the nullable records and by the value
// updaters of byte arrays.
#pragma once

#include <cstdint>

#include "Sys.Strings.h"

namespace Ferrin {

// Compares the first min(LenA, LenB) bytes of A and B in units: whole
// unsigned 32-bit little-endian words first, then one 16-bit word when the
// count has bit 1 set, then one byte when it is odd. At the first unequal
// unit: 1 when A's unit is greater, -1 when smaller. Without a difference:
// LenA - LenB (not clamped). So 0 means equal content and length, and the
// order of unequal arrays is that of the word units, not of single bytes.
int32_t CompareBuffers(const void* A, int32_t LenA, const void* B, int32_t LenB) noexcept;
// CompareBuffers over the two arrays' contents and lengths.
int32_t CompareByteArrays(const Sys::TBytes& A, const Sys::TBytes& B) noexcept;

}  // namespace Ferrin
