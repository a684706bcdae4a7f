// Small value types shared by every layer: vectors, integer cells, colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Int2 = glm::ivec2;
using Int3 = glm::ivec3;
using Quat = glm::quat;
using Mat4 = glm::mat4;

struct Rgba {
  float r = 1, g = 1, b = 1, a = 1;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Hash for Int3 keys (chunk ids, block positions). Mixes the three components so that
// neighbouring cells spread over the buckets.
struct Int3Hash {
  size_t operator()(const Int3& v) const noexcept {
    uint64_t h = static_cast<uint32_t>(v.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint32_t>(v.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= static_cast<uint32_t>(v.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return static_cast<size_t>(h ^ (h >> 31));
  }
};

// The world's extent: every position stays within ±WORLD_LIMIT blocks on each axis, where floats
// still hold whole cells exactly and cell, chunk and range arithmetic on int32 cannot overflow
// (the player is held inside it; conversions below clamp to it).
inline constexpr int WORLD_LIMIT = 1 << 23;
// v clamped to [-WORLD_LIMIT, WORLD_LIMIT]; NaN becomes 0.
float ClampToWorld(float v);
Vec3 ClampToWorld(const Vec3& v);
// ceil(v) as an int, of the clamped value (so always defined).
int CeilToCell(float v);

// Rounds to the nearest integer with exact halves going to the even neighbour
// (2.5 -> 2, 3.5 -> 4, -0.5 -> 0), the rounding every Vec3 -> cell conversion uses.
int RoundHalfEven(float v);
Int3 RoundToCell(const Vec3& v);
