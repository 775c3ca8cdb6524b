// Byte-array comparison by little-endian word units.
#include "Ferrin.Utils.Lob.h"

#include <algorithm>

namespace Ferrin {

namespace Detail::UtilsLob {

// Little-endian units assembled from bytes: the same order on every host.
inline uint32_t ReadLE32(const uint8_t* p) noexcept {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint32_t ReadLE16(const uint8_t* p) noexcept { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }

}  // namespace Detail::UtilsLob

int32_t CompareBuffers(const void* A, int32_t LenA, const void* B, int32_t LenB) noexcept {
  using Detail::UtilsLob::ReadLE16;
  using Detail::UtilsLob::ReadLE32;
  const auto* a = static_cast<const uint8_t*>(A);
  const auto* b = static_cast<const uint8_t*>(B);
  const int32_t n = std::max(0, std::min(LenA, LenB));
  const int32_t words = n & ~3;
  int32_t i = 0;
  for (; i < words; i += 4) {
    const uint32_t x = ReadLE32(a + i), y = ReadLE32(b + i);
    if (x != y) return x > y ? 1 : -1;
  }
  if (n & 2) {
    const uint32_t x = ReadLE16(a + i), y = ReadLE16(b + i);
    if (x != y) return x > y ? 1 : -1;
    i += 2;
  }
  if (n & 1) {
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
  }
  // Both lengths are counts of real bytes, so the difference fits.
  return static_cast<int32_t>(static_cast<int64_t>(LenA) - LenB);
}

int32_t CompareByteArrays(const Sys::TBytes& A, const Sys::TBytes& B) noexcept {
  return CompareBuffers(A.Data(), A.Length(), B.Data(), B.Length());
}

}  // namespace Ferrin
