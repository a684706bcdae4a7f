/*
 * Turns float colours and integer seeds into pixels and writes them as PNG. Colour maths stays
 * unrounded until Canvas::Set clamps and rounds each channel to a byte, while Cell shifts
 * cell-local coordinates onto the canvas it shares with other cells. Hash feeds Hash01, which
 * feeds CellNoise; none of them keeps state, so pixels can be computed in any order. Rng advances
 * with each draw, so adding or reordering its calls changes what follows.
 */
#include "atlas_painter.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>

namespace AtlasPaint {

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

Color Shade(Color c, float amount) {
  const float f = 1.0f + amount;
  // Clamping happens on every call, so stacked shades do not always cancel: 200 shaded by 0.5
  // stops at 255, and a further -0.5 gives 127.5, not 150.
  return Color{std::clamp(c.r * f, 0.0f, 255.0f), std::clamp(c.g * f, 0.0f, 255.0f), std::clamp(c.b * f, 0.0f, 255.0f),
               c.a};
}

Color Mix(Color a, Color b, float t) {
  return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Canvas::Canvas(int width, int height)
    : _width(width), _height(height), _bytes(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0) {}

void Canvas::Set(int x, int y, Color c) {
  if (x < 0 || y < 0 || x >= _width || y >= _height) return;
  uint8_t* p = &_bytes[(static_cast<size_t>(y) * static_cast<size_t>(_width) + static_cast<size_t>(x)) * 4];
  const float channels[4] = {c.r, c.g, c.b, c.a};
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(std::lround(std::clamp(channels[i], 0.0f, 255.0f)));
}

Color Canvas::Get(int x, int y) const {
  if (x < 0 || y < 0 || x >= _width || y >= _height) return CLEAR;
  const uint8_t* p = &_bytes[(static_cast<size_t>(y) * static_cast<size_t>(_width) + static_cast<size_t>(x)) * 4];
  return Rgb(p[0], p[1], p[2], p[3]);
}

void Cell::Put(int x, int y, Color c) { _canvas.Set(_x0 + Wrap(x), _y0 + Wrap(y), c); }
Color Cell::Get(int x, int y) const { return _canvas.Get(_x0 + Wrap(x), _y0 + Wrap(y)); }

void Cell::PutClipped(int x, int y, Color c) {
  if (x < 0 || y < 0 || x >= CELL || y >= CELL) return;
  _canvas.Set(_x0 + x, _y0 + y, c);
}

void Cell::Fill(Color c) {
  for (int y = 0; y < CELL; ++y)
    for (int x = 0; x < CELL; ++x) Put(x, y, c);
}

uint32_t Hash(uint32_t seed, int32_t x, int32_t y, int32_t z) {
  uint32_t h = seed * 0x9E3779B9u;
  // Folding the coordinates in one after another makes their order matter, so (1, 2) and (2, 1)
  // hash differently.
  for (uint32_t v : {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z)}) {
    h ^= v + 0x7F4A7C15u + (h << 6) + (h >> 2);
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
  }
  return h;
}

float Hash01(uint32_t seed, int32_t x, int32_t y, int32_t z) {
  // A float holds 24 bits exactly, so the largest result is 16777215/16777216; converting all 32
  // bits could round up to 1.
  return static_cast<float>(Hash(seed, x, y, z) >> 8) * (1.0f / 16777216.0f);
}

float CellNoise(uint32_t seed, int x, int y, int spacingX, int spacingY) {
  const int periodX = CELL / spacingX, periodY = CELL / spacingY;
  const float fx = static_cast<float>(Wrap(x)) / static_cast<float>(spacingX);
  const float fy = static_cast<float>(Wrap(y)) / static_cast<float>(spacingY);
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  const float tx = fx - static_cast<float>(ix), ty = fy - static_cast<float>(iy);
  // The modulo makes the noise tile: with spacing 4, x = 15 lies between lattice columns 3 and 4,
  // and 4 wraps to 0.
  const auto lattice = [&](int lx, int ly) { return Hash01(seed, lx % periodX, ly % periodY, 77); };
  const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
  const float top = lattice(ix, iy) + (lattice(ix + 1, iy) - lattice(ix, iy)) * sx;
  const float bottom = lattice(ix, iy + 1) + (lattice(ix + 1, iy + 1) - lattice(ix, iy + 1)) * sx;
  return top + (bottom - top) * sy;
}

uint32_t Rng::Next() {
  uint32_t z = (_state += 0x9E3779B9u);
  z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
  z = (z ^ (z >> 13)) * 0xC2B2AE35u;
  return z ^ (z >> 16);
}

float Rng::Float() { return static_cast<float>(Next() >> 8) * (1.0f / 16777216.0f); }

// Needs hi >= lo; hi == lo - 1 would make the divisor zero.
int Rng::Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1)); }

Color Pick(std::initializer_list<Color> palette, float v) {
  const int n = static_cast<int>(palette.size());
  // v = 1 would index one past the end, hence the clamp; with five colours, 0.5 picks index 2. The
  // palette must not be empty.
  const int i = std::clamp(static_cast<int>(Clamp01(v) * static_cast<float>(n)), 0, n - 1);
  return palette.begin()[i];
}

bool WritePng(const Canvas& canvas, const std::string& path) {
  return stbi_write_png(path.c_str(), canvas.Width(), canvas.Height(), 4, canvas.Bytes().data(), canvas.Width() * 4) !=
         0;
}

bool WritePreview(const Canvas& canvas, int scale, const std::string& path) {
  Canvas big(canvas.Width() * scale, canvas.Height() * scale);
  for (int y = 0; y < big.Height(); ++y) {
    for (int x = 0; x < big.Width(); ++x) {
      const Color src = canvas.Get(x / scale, y / scale);
      const bool light = ((x / 4) + (y / 4)) % 2 == 0;
      const Color back = light ? Rgb(200, 200, 200) : Rgb(160, 160, 160);
      // Mix blends alpha too, so a source alpha of 160 would leave about 195; the next line makes
      // the pixel opaque.
      Color out = Mix(back, src, src.a / 255.0f);
      out.a = 255;
      big.Set(x, y, out);
    }
  }
  return WritePng(big, path);
}

}  // namespace AtlasPaint
