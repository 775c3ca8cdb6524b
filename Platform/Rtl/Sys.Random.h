// The platform's pseudo-random numbers: one process-wide generator whose
// state is the seed RandSeed. The same seed gives the same numbers again, so
// a test that sets the seed knows what comes next. The generator is a
// 32-bit linear congruential one (multiplier 0x08088405, increment 1): each
// call advances the seed and scales the new seed into the range.
#pragma once

#include <cstdint>

namespace Sys {

// The generator's state; 0 until someone sets it.
uint32_t RandSeed() noexcept;
void SetRandSeed(uint32_t Value) noexcept;

// A new number from 0 to Range - 1 (0 when Range is not positive; the seed
// advances all the same).
int32_t Random(int32_t Range) noexcept;

}  // namespace Sys
