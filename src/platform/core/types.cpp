#include "platform/core/types.h"

#include <cmath>

int RoundHalfEven(float v) {
  // nearbyint follows the current rounding mode, which is round-to-nearest-even by default.
  return static_cast<int>(std::nearbyint(v));
}

Int3 RoundToCell(const Vec3& v) { return Int3(RoundHalfEven(v.x), RoundHalfEven(v.y), RoundHalfEven(v.z)); }
