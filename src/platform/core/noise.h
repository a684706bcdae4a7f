// 2D gradient (Perlin) noise, centred on 0.5: exactly 0.5 on the integer lattice and within
// [0, 1] everywhere. The terrain's thresholds are tuned to this range.
//
// The body is header-visible so the chunk fill can inline it; PerlinNoise() is the same code
// out of line, and both give bit-identical results (plain float arithmetic, no contraction).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace NoiseDetail {
// A fixed permutation of 0..255, repeated twice so corner hashes need no wrap.
constexpr std::array<uint8_t, 512> MakePermutation() {
  std::array<uint8_t, 512> p{};
  for (int i = 0; i < 256; ++i) p[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  uint32_t lcg = 0x2545F491u;
  for (int i = 255; i > 0; --i) {
    lcg = lcg * 1664525u + 1013904223u;
    const int j = static_cast<int>((lcg >> 8) % static_cast<uint32_t>(i + 1));
    const uint8_t t = p[static_cast<size_t>(i)];
    p[static_cast<size_t>(i)] = p[static_cast<size_t>(j)];
    p[static_cast<size_t>(j)] = t;
  }
  for (size_t i = 0; i < 256; ++i) p[i + 256] = p[i];
  return p;
}

inline constexpr std::array<uint8_t, 512> PERMUTATION = MakePermutation();

// Eight gradient directions 45 degrees apart, all of length sqrt(2): the noise then peaks at
// exactly +-1 (cell centre, all four gradients pointing at it), which maps to 0..1 below.
inline constexpr float SQRT2 = 1.41421356237f;
inline constexpr float GRADIENT_X[8] = {1.0f, -1.0f, 1.0f, -1.0f, SQRT2, -SQRT2, 0.0f, 0.0f};
inline constexpr float GRADIENT_Y[8] = {1.0f, 1.0f, -1.0f, -1.0f, 0.0f, 0.0f, SQRT2, -SQRT2};

inline float Fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }
inline float Lerp(float a, float b, float t) { return a + t * (b - a); }
inline float Gradient(uint8_t hash, float dx, float dy) {
  const int g = hash & 7;
  return GRADIENT_X[g] * dx + GRADIENT_Y[g] * dy;
}
// floor() for the magnitudes the game uses (|v| < 2^31), without a libm call.
inline int FastFloor(float v) {
  const int i = static_cast<int>(v);
  return v < static_cast<float>(i) ? i - 1 : i;
}
}  // namespace NoiseDetail

// One coordinate's share of a noise evaluation: its lattice cell, offset within the cell and
// fade weight. Evaluating a grid of points (the columns of a chunk) can compute these once per
// row and once per column instead of once per point, with bit-identical results.
struct PerlinAxis {
  unsigned cell;      // lattice index & 255
  unsigned hashLow;   // PERMUTATION[cell], the x axis's first hashing step
  unsigned hashHigh;  // PERMUTATION[cell + 1]
  float f;            // offset in the cell, 0..1
  float fMinus1;      // f - 1
  float fade;         // Fade(f)
};

inline PerlinAxis PerlinAxisOf(float v) {
  using namespace NoiseDetail;
  const int i = FastFloor(v);
  const float f = v - static_cast<float>(i);
  const unsigned cell = static_cast<unsigned>(i) & 255u;
  return PerlinAxis{cell, PERMUTATION[cell], PERMUTATION[cell + 1], f, f - 1.0f, Fade(f)};
}

inline float PerlinNoiseAxes(const PerlinAxis& ax, const PerlinAxis& ay) {
  using namespace NoiseDetail;
  const unsigned a = ax.hashLow;
  const unsigned b = ax.hashHigh;
  const uint8_t h00 = PERMUTATION[a + ay.cell];
  const uint8_t h01 = PERMUTATION[a + ay.cell + 1];
  const uint8_t h10 = PERMUTATION[b + ay.cell];
  const uint8_t h11 = PERMUTATION[b + ay.cell + 1];
  const float bottom = Lerp(Gradient(h00, ax.f, ay.f), Gradient(h10, ax.fMinus1, ay.f), ax.fade);
  const float top = Lerp(Gradient(h01, ax.f, ay.fMinus1), Gradient(h11, ax.fMinus1, ay.fMinus1), ax.fade);
  return 0.5f + 0.5f * Lerp(bottom, top, ay.fade);
}

inline float PerlinNoiseInline(float x, float y) { return PerlinNoiseAxes(PerlinAxisOf(x), PerlinAxisOf(y)); }

// The out-of-line entry point; same values as PerlinNoiseInline.
float PerlinNoise(float x, float y);
