// Class-less common routines: the byte and string hash.
#include "Ferrin.Common.Functions.h"

#include <bit>
#include <cstring>

#include "Sys.Exceptions.h"

namespace Ferrin {

namespace Detail::CommonFunctions {

// Computes a seeded 32-bit hash of a byte range. HashBytes mixes three running words over blocks
// of 12 bytes, hands the last 1 to 12 bytes to LoadTail and then scrambles the words once more.
// The string forms pass it their character memory, with the length turned into bytes. LoadWord
// reads in machine byte order, so the results rest on the order asserted here.
static_assert(std::endian::native == std::endian::little,
              "string hashes read UTF-16 units as little-endian bytes straight from memory");

constexpr uint32_t Rot(uint32_t x, int k) noexcept { return std::rotl(x, k); }

// Copying through memcpy keeps the read defined at an odd address.
inline uint32_t LoadWord(const uint8_t* p) noexcept {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// The last 1..12 bytes as three words, zero-padded without reading past the
// end.
inline void LoadTail(const uint8_t* p, uint32_t n, uint32_t& a, uint32_t& b, uint32_t& c) noexcept {
  uint8_t tail[12] = {};
  std::memcpy(tail, p, n);
  a += LoadWord(tail);
  b += LoadWord(tail + 4);
  c += LoadWord(tail + 8);
}

}  // namespace Detail::CommonFunctions

int32_t HashBytes(const void* Data, int32_t Length, int32_t Seed) {
  namespace H = Detail::CommonFunctions;
  SYS_ASSERT(Length >= 0);
  uint32_t n = static_cast<uint32_t>(Length);
  uint32_t a, b, c;
  // The sum is unsigned and may wrap, so a negative Seed is well defined.
  a = b = c = 0xDEADBEEFu + 4u * n + static_cast<uint32_t>(Seed);
  if (n == 0) return static_cast<int32_t>(c);
  const auto* p = static_cast<const uint8_t*>(Data);
  // Strictly greater than 12, so the tail is not left empty: 24 bytes take one round here and
  // leave 12 for LoadTail, while 12 bytes take none.
  while (n > 12) {
    a += H::LoadWord(p);
    b += H::LoadWord(p + 4);
    c += H::LoadWord(p + 8);
    // clang-format off
    a -= c; a ^= H::Rot(c, 4);  c += b;
    b -= a; b ^= H::Rot(a, 6);  a += c;
    c -= b; c ^= H::Rot(b, 8);  b += a;
    a -= c; a ^= H::Rot(c, 16); c += b;
    b -= a; b ^= H::Rot(a, 19); a += c;
    c -= b; c ^= H::Rot(b, 4);  b += a;
    // clang-format on
    n -= 12;
    p += 12;
  }
  H::LoadTail(p, n, a, b, c);
  // clang-format off
  c ^= b; c -= H::Rot(b, 14);
  a ^= c; a -= H::Rot(c, 11);
  b ^= a; b -= H::Rot(a, 25);
  c ^= b; c -= H::Rot(b, 16);
  a ^= c; a -= H::Rot(c, 4);
  b ^= a; b -= H::Rot(a, 14);
  c ^= b; c -= H::Rot(b, 24);
  // clang-format on
  return static_cast<int32_t>(c);
}

int32_t HashUnicodeString(const Sys::String& S, int32_t Seed) { return HashBytes(S.Data(), 2 * S.Length(), Seed); }

int32_t HashWideString(const Sys::WideString& S, int32_t Seed) { return HashBytes(S.Data(), 2 * S.Length(), Seed); }

int32_t HashAnsiString(const Sys::AnsiString& S, int32_t Seed) { return HashBytes(S.Data(), S.Length(), Seed); }

}  // namespace Ferrin
