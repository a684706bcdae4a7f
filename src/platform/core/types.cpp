#include "platform/core/types.h"

#include <cmath>

float ClampToWorld(float v) {
  if (std::isnan(v)) return 0;
  constexpr float LIMIT = static_cast<float>(WORLD_LIMIT);
  return v < -LIMIT ? -LIMIT : v > LIMIT ? LIMIT : v;
}

Vec3 ClampToWorld(const Vec3& v) { return Vec3(ClampToWorld(v.x), ClampToWorld(v.y), ClampToWorld(v.z)); }

int CeilToCell(float v) { return static_cast<int>(std::ceil(ClampToWorld(v))); }

int RoundHalfEven(float v) {
  // nearbyint follows the current rounding mode, which is round-to-nearest-even by default.
  // Out-of-world values would make the conversion undefined: they are clamped first.
  return static_cast<int>(std::nearbyint(ClampToWorld(v)));
}

Int3 RoundToCell(const Vec3& v) { return Int3(RoundHalfEven(v.x), RoundHalfEven(v.y), RoundHalfEven(v.z)); }
