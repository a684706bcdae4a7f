// Drawing primitives for the atlas generator: an RGBA canvas, 16-pixel cell views onto it,
// deterministic hashing and noise, and palette helpers. Everything here is a pure function of
// its arguments, so the atlas comes out byte-identical on every build machine.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace AtlasPaint {

constexpr int CELL = 16;  // pixels per cell side
constexpr int GRID = 8;   // cells per atlas side
constexpr int SIZE = CELL * GRID;

// Colour with 0..255 channels kept as floats while painting, so shading can be stacked
// without intermediate rounding.
struct Color {
  float r = 0, g = 0, b = 0, a = 255;
};

constexpr Color Rgb(int r, int g, int b, int a = 255) {
  return Color{static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a)};
}
constexpr Color CLEAR = Color{0, 0, 0, 0};

// Brightens (amount > 0) or darkens (amount < 0) by a factor, leaving alpha alone.
Color Shade(Color c, float amount);
Color Mix(Color a, Color b, float t);

// Top-left origin, y down, as in the PNG file.
class Canvas {
 public:
  Canvas(int width, int height);
  int Width() const { return _width; }
  int Height() const { return _height; }
  void Set(int x, int y, Color c);
  Color Get(int x, int y) const;
  const std::vector<uint8_t>& Bytes() const { return _bytes; }

 private:
  int _width, _height;
  std::vector<uint8_t> _bytes;
};

// One 16x16 cell of the canvas. Coordinates wrap, so a stroke that runs off one edge comes in
// on the opposite one and the texture still tiles when the block is placed next to itself.
class Cell {
 public:
  Cell(Canvas& canvas, int column, int row) : _canvas(canvas), _x0(column * CELL), _y0(row * CELL) {}
  void Put(int x, int y, Color c);
  Color Get(int x, int y) const;
  void Fill(Color c);
  // Writes only inside the cell, no wrapping: for plants, whose outline must not tile.
  void PutClipped(int x, int y, Color c);

 private:
  Canvas& _canvas;
  int _x0, _y0;
};

inline int Wrap(int v) { return ((v % CELL) + CELL) % CELL; }

// Integer hash of up to three coordinates and a seed (lowbias32 finaliser).
uint32_t Hash(uint32_t seed, int32_t x, int32_t y = 0, int32_t z = 0);
// The same hash as a float in [0, 1).
float Hash01(uint32_t seed, int32_t x, int32_t y = 0, int32_t z = 0);

// Value noise on a lattice of `spacingX` x `spacingY` pixels, periodic over the 16-pixel cell
// (both spacings must divide 16). Result in [0, 1].
float CellNoise(uint32_t seed, int x, int y, int spacingX, int spacingY);

// Small sequential generator for placing features (splitmix32).
class Rng {
 public:
  explicit Rng(uint32_t seed) : _state(seed) {}
  uint32_t Next();
  float Float();              // [0, 1)
  int Range(int lo, int hi);  // [lo, hi] inclusive
  bool Chance(float p) { return Float() < p; }

 private:
  uint32_t _state;
};

// Picks one of the palette's colours for a value in [0, 1]; the palette runs dark to light.
// Quantising like this instead of blending keeps the crisp look of hand-placed pixels.
Color Pick(std::initializer_list<Color> palette, float v);
float Clamp01(float v);

// Scales the canvas up by an integer factor over a grey checkerboard, so transparent pixels
// are visible, and writes it as PNG. Used to eyeball the art.
bool WritePreview(const Canvas& canvas, int scale, const std::string& path);
bool WritePng(const Canvas& canvas, const std::string& path);

}  // namespace AtlasPaint
