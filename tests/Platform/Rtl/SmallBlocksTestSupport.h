// The blocks of the small-block pool's tests: each filled with a byte of its
// own, so a block that overlapped another would lose its pattern.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace SmallBlocksTestSupport {

struct TBlock {
  unsigned char* P;
  std::size_t Size;
  unsigned char Fill;
};

inline void FillBlock(const TBlock& B) { std::memset(B.P, B.Fill, B.Size); }

inline bool BlockIntact(const TBlock& B) {
  return std::all_of(B.P, B.P + B.Size, [&](unsigned char c) { return c == B.Fill; });
}

}  // namespace SmallBlocksTestSupport
