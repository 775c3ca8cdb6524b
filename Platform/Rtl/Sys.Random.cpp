// The process-wide pseudo-random generator behind Random and RandSeed.
#include "Sys.Random.h"

#include <atomic>

namespace Sys {

namespace {

constexpr uint32_t Multiplier = 0x08088405u;

// Advanced atomically, so that two threads drawing at once each get a
// number of the sequence.
std::atomic<uint32_t> Seed{0};

}  // namespace

uint32_t RandSeed() noexcept { return Seed.load(std::memory_order_relaxed); }

void SetRandSeed(uint32_t Value) noexcept { Seed.store(Value, std::memory_order_relaxed); }

int32_t Random(int32_t Range) noexcept {
  uint32_t current = Seed.load(std::memory_order_relaxed);
  uint32_t next = 0;
  do {
    next = current * Multiplier + 1u;
  } while (!Seed.compare_exchange_weak(current, next, std::memory_order_relaxed));
  if (Range <= 0) return 0;
  // The seed as a fraction of 2^32, times the range: always below Range.
  return static_cast<int32_t>((static_cast<uint64_t>(next) * static_cast<uint32_t>(Range)) >> 32);
}

}  // namespace Sys
