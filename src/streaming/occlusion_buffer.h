// A coarse depth picture of what boxes of opaque cells hide from the eye, for the view walk:
// above ground, where every chunk is open to the sky, a hill still hides what lies behind it.
//
// The picture has a few thousand pixels. An occluder box marks only the pixels that its outline
// on the screen covers whole, each with the depth of the box's farthest corner; a box is hidden
// only when every pixel its outline touches is marked nearer than the box's nearest corner. Both
// err towards showing, so a box said hidden is hidden from every line of sight through the view:
// each such line meets the occluder's cells first. Depths are the view's w (distance along the
// view axis), which grows along every line of sight from the eye. Allocates only in the first
// Begin.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/core/types.h"

class OcclusionBuffer {
 public:
  static constexpr int WIDTH = 128, HEIGHT = 72;

  // Starts a picture for the view, with nothing hidden.
  void Begin(const Mat4& viewProj);
  // Adds a box all of whose volume blocks the view (world units, min < max).
  void AddOccluder(const Vec3& min, const Vec3& max);
  // Whether the box lies wholly behind what was added.
  bool Hides(const Vec3& min, const Vec3& max) const;
  // Pixels some occluder covers (for tests and figures).
  size_t CoveredPixels() const;

 private:
  struct Corners {
    float x[8], y[8];  // pixel coordinates
    float nearW, farW;
    bool inFront;  // every corner far enough ahead of the eye to be projected
  };
  Corners Project(const Vec3& min, const Vec3& max) const;

  Mat4 _viewProj{1};
  std::vector<float> _depth;  // per pixel, row by row from the bottom: the nearest covering depth
  bool _empty = true;
};

// Calls emit(min, max) for boxes of whole quarter-cubes of a chunk (world units) that together
// make up the set bits of `solidCubes` (ChunkFaceLinks::solidCubes): one box when all are set,
// else boxes over the vertical runs of the quarter columns, neighbouring columns with the same
// run in one. Each box then grows by a quarter
// across each of its sides where `solidAt(q)` says all the quarter-cubes beyond it are solid (q
// in quarters from the chunk's low corner, also outside 0..3: those of the neighbours), so that
// boxes side by side overlap: a pixel on the line where two of them meet is then covered whole
// by one of them. `chunkMin` is the low corner of the chunk's box and `quarter` the size of a
// quarter-cube.
template <class SolidAt, class Emit>
void ForEachSolidBox(uint64_t solidCubes, const Vec3& chunkMin, const Vec3& quarter, SolidAt&& solidAt, Emit&& emit) {
  if (solidCubes == 0) return;
  auto box = [&](Int3 lo, Int3 hi) {  // quarters lo .. hi - 1
    for (int axis : {0, 2, 1})
      for (int side = 0; side < 2; ++side) {
        // The slab of quarters just beyond that side.
        Int3 a = lo, b = hi;
        a[axis] = side ? hi[axis] : lo[axis] - 1;
        b[axis] = a[axis] + 1;
        bool solid = true;
        for (int x = a.x; x < b.x && solid; ++x)
          for (int y = a.y; y < b.y && solid; ++y)
            for (int z = a.z; z < b.z && solid; ++z) solid = solidAt(Int3(x, y, z));
        if (solid) (side ? hi : lo)[axis] += side ? 1 : -1;
      }
    emit(chunkMin + quarter * Vec3(lo), chunkMin + quarter * Vec3(hi));
  };
  if (solidCubes == ~uint64_t{0}) {
    box(Int3(0), Int3(4));
    return;
  }
  // The vertical runs y0 .. y1 - 1 of each quarter column; columns side by side with the same
  // run join into rectangles.
  std::array<uint8_t, 16> column{};  // bit y of column x * 4 + z
  for (size_t x = 0; x < 4; ++x)
    for (size_t z = 0; z < 4; ++z)
      for (size_t y = 0; y < 4; ++y)
        if (solidCubes >> ((x * 4 + y) * 4 + z) & 1u) column[x * 4 + z] |= uint8_t(1u << y);
  for (int y0 = 0; y0 < 4; ++y0)
    for (int y1 = y0 + 1; y1 <= 4; ++y1) {
      // Columns whose bits y0 .. y1 - 1 are set and y0 - 1 and y1 clear: that run exactly.
      const unsigned run = ((1u << y1) - 1) & ~((1u << y0) - 1);
      const unsigned around = (y0 > 0 ? 1u << (y0 - 1) : 0) | (y1 < 4 ? 1u << y1 : 0);
      uint16_t left = 0;  // by column x * 4 + z
      for (size_t i = 0; i < 16; ++i)
        if ((column[i] & run) == run && (column[i] & around) == 0) left = uint16_t(left | 1u << i);
      for (int x = 0; x < 4 && left; ++x)
        for (int z = 0; z < 4; ++z) {
          if (!(left >> (x * 4 + z) & 1u)) continue;
          int z1 = z + 1;
          while (z1 < 4 && (left >> (x * 4 + z1) & 1u)) ++z1;
          const unsigned strip = ((1u << z1) - 1) & ~((1u << z) - 1);
          int x1 = x + 1;
          while (x1 < 4 && ((left >> (x1 * 4)) & strip) == strip) ++x1;
          for (int xx = x; xx < x1; ++xx) left = uint16_t(left & ~(strip << (xx * 4)));
          box(Int3(x, y0, z), Int3(x1, y1, z1));
        }
    }
}
