// A chunk's quarter-cubes (4 x 4 x 4 of them, each a quarter of the chunk along every axis) as
// the bits of a mask, for tests that spell out which quarters are solid.
#pragma once

#include <cstdint>

// Bit (x * 4 + y) * 4 + z for the quarter-cube x, y, z.
constexpr uint64_t QuarterCubeBit(int x, int y, int z) { return uint64_t{1} << ((x * 4 + y) * 4 + z); }

// The sixteen quarter-cubes of the lowest layer (y = 0).
constexpr uint64_t LowestQuarterLayer() {
  uint64_t layer = 0;
  for (int x = 0; x < 4; ++x)
    for (int z = 0; z < 4; ++z) layer |= QuarterCubeBit(x, 0, z);
  return layer;
}
