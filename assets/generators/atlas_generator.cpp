// Paints the block atlas: 8x8 cells of 16x16 pixels, cell (column, row) counted from the
// top-left of the image, written as block_atlas.png.
//
//   blockgame_atlas_generator OUT.png [--preview PREVIEW.png [SCALE]]
//
// The layout is a contract with the block type records, which name their faces by cell.
// Cells no record uses get a loud magenta checker so a wrong cell number is obvious in game.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "atlas_painter.h"

using namespace AtlasPaint;

namespace {

// ---------------------------------------------------------------------------------------------
// Ground

Color GrassTopPixel(int x, int y) {
  const float n = CellNoise(11, x, y, 4, 4);
  const float v = 0.5f * Hash01(12, Wrap(x), Wrap(y)) + 0.5f * n;
  Color c = Pick(
      {Rgb(64, 112, 38), Rgb(82, 136, 46), Rgb(97, 154, 55), Rgb(110, 168, 62), Rgb(126, 184, 74), Rgb(142, 198, 88)},
      v * 1.1f - 0.05f);
  // Sparse darker blade tips read as depth when seen from above.
  if (Hash01(13, Wrap(x), Wrap(y)) < 0.07f) c = Shade(c, -0.18f);
  return c;
}

void PaintGrassTop(Cell cell) {
  for (int y = 0; y < CELL; ++y)
    for (int x = 0; x < CELL; ++x) cell.Put(x, y, GrassTopPixel(x, y));
}

Color DirtPixel(int x, int y) {
  const float n = CellNoise(21, x, y, 4, 4);
  const float v = 0.55f * Hash01(22, Wrap(x), Wrap(y)) + 0.45f * n;
  Color c = Pick(
      {Rgb(92, 63, 42), Rgb(112, 79, 54), Rgb(128, 91, 63), Rgb(140, 101, 70), Rgb(154, 113, 80), Rgb(168, 126, 90)},
      v * 1.15f - 0.07f);
  // A few grey-brown grit specks so the dirt does not look like velvet.
  const float grit = Hash01(23, Wrap(x), Wrap(y));
  if (grit < 0.035f)
    c = Rgb(128, 116, 104);
  else if (grit < 0.06f)
    c = Rgb(82, 56, 38);
  return c;
}

void PaintDirt(Cell cell) {
  for (int y = 0; y < CELL; ++y)
    for (int x = 0; x < CELL; ++x) cell.Put(x, y, DirtPixel(x, y));
}

void PaintGrassSide(Cell cell) {
  PaintDirt(cell);
  // The fringe hangs from the top edge: 3 to 5 pixels, with the odd longer drip.
  for (int x = 0; x < CELL; ++x) {
    int depth = 3 + static_cast<int>(Hash(31, x) % 3);
    if (Hash01(32, x) < 0.22f) depth += 1 + static_cast<int>(Hash(33, x) % 2);
    for (int y = 0; y < depth; ++y) {
      Color c = GrassTopPixel(x, y);
      if (y == depth - 1) c = Shade(c, -0.15f);
      cell.Put(x, y, c);
    }
    cell.Put(x, depth, Shade(DirtPixel(x, depth), -0.22f));  // shadow under the overhang
  }
}

Color StonePixel(int x, int y) {
  const float n = CellNoise(41, x, y, 4, 2);
  const float v = 0.45f * Hash01(42, Wrap(x), Wrap(y)) + 0.55f * n;
  return Pick({Rgb(98, 98, 98), Rgb(110, 110, 110), Rgb(120, 120, 120), Rgb(128, 128, 128), Rgb(138, 138, 138),
               Rgb(148, 148, 148)},
              v * 1.15f - 0.07f);
}

void PaintStone(Cell cell) {
  for (int y = 0; y < CELL; ++y)
    for (int x = 0; x < CELL; ++x) cell.Put(x, y, StonePixel(x, y));
  // Short horizontal cracks, lit from above: a dark stroke with a lighter lip over it.
  Rng rng(43);
  for (int i = 0; i < 9; ++i) {
    const int x0 = rng.Range(0, 15), y0 = rng.Range(0, 15), len = rng.Range(2, 4);
    for (int k = 0; k < len; ++k) {
      cell.Put(x0 + k, y0, Rgb(92, 92, 92));
      if (rng.Chance(0.6f)) cell.Put(x0 + k, y0 - 1, Rgb(150, 150, 150));
    }
  }
}

void PaintSand(Cell cell) {
  for (int y = 0; y < CELL; ++y) {
    for (int x = 0; x < CELL; ++x) {
      const float v = 0.7f * Hash01(51, x, y) + 0.3f * CellNoise(52, x, y, 4, 4);
      Color c =
          Pick({Rgb(204, 192, 143), Rgb(213, 202, 154), Rgb(219, 209, 162), Rgb(225, 216, 170), Rgb(232, 224, 181)}, v);
      if (Hash01(53, x, y) < 0.04f) c = Rgb(190, 176, 128);
      cell.Put(x, y, c);
    }
  }
}

Color SandstoneTopPixel(int x, int y) {
  const float v = 0.35f * Hash01(61, Wrap(x), Wrap(y)) + 0.65f * CellNoise(62, x, y, 8, 8);
  return Pick({Rgb(208, 194, 145), Rgb(214, 201, 152), Rgb(219, 207, 158), Rgb(224, 212, 164)}, v);
}

void PaintSandstoneTop(Cell cell) {
  for (int y = 0; y < CELL; ++y)
    for (int x = 0; x < CELL; ++x) cell.Put(x, y, SandstoneTopPixel(x, y));
}

void PaintSandstoneSide(Cell cell) {
  for (int y = 0; y < CELL; ++y) {
    for (int x = 0; x < CELL; ++x) {
      Color c;
      if (y < 3) {
        c = SandstoneTopPixel(x, y);  // the smooth cap that the top face continues
      } else if (y == 3 || y == 11) {
        c = Hash01(63, x, y) < 0.25f ? Rgb(176, 158, 106) : Rgb(164, 146, 96);
      } else if (y < 11) {
        // Layered middle: horizontal streaks of slightly different tone.
        const float v = 0.6f * CellNoise(64, x, y, 8, 1) + 0.4f * Hash01(65, x, y);
        c = Pick({Rgb(194, 179, 128), Rgb(205, 191, 141), Rgb(214, 201, 151), Rgb(222, 210, 161)}, v);
        if (y == 4) c = Shade(c, 0.05f);
        if (y == 10) c = Shade(c, -0.05f);
      } else {
        // Rougher, weathered foot of the band.
        const float v = 0.6f * Hash01(66, x, y) + 0.4f * CellNoise(67, x, y, 2, 2);
        c = Pick({Rgb(170, 153, 103), Rgb(188, 172, 122), Rgb(202, 188, 138), Rgb(214, 200, 150)}, v);
      }
      cell.Put(x, y, c);
    }
  }
}

// Voronoi cells on the wrapping 16x16 torus; used for gravel pebbles and cobblestones.
struct Seed {
  float x, y;
  Color color;
};

struct VoronoiHit {
  int nearest;
  float d1, d2;  // distances to the nearest and second-nearest seed
  float dx, dy;  // offset from the nearest seed
};

VoronoiHit Voronoi(const std::vector<Seed>& seeds, float px, float py, float stretchY = 1.0f) {
  VoronoiHit hit{0, 1e9f, 1e9f, 0, 0};
  for (size_t i = 0; i < seeds.size(); ++i) {
    float dx = px - seeds[i].x, dy = py - seeds[i].y;
    dx -= static_cast<float>(CELL) * std::round(dx / CELL);
    dy -= static_cast<float>(CELL) * std::round(dy / CELL);
    const float d = std::sqrt(dx * dx + dy * dy * stretchY * stretchY);
    if (d < hit.d1) {
      hit.d2 = hit.d1;
      hit = VoronoiHit{static_cast<int>(i), d, hit.d2, dx, dy};
    } else if (d < hit.d2) {
      hit.d2 = d;
    }
  }
  return hit;
}

std::vector<Seed> ScatterSeeds(uint32_t seed, int count, float minSpacing, std::initializer_list<Color> colors) {
  Rng rng(seed);
  std::vector<Seed> seeds;
  for (int attempt = 0; attempt < 400 && static_cast<int>(seeds.size()) < count; ++attempt) {
    const float x = rng.Float() * CELL, y = rng.Float() * CELL;
    bool ok = true;
    for (const Seed& s : seeds) {
      float dx = x - s.x, dy = y - s.y;
      dx -= static_cast<float>(CELL) * std::round(dx / CELL);
      dy -= static_cast<float>(CELL) * std::round(dy / CELL);
      if (dx * dx + dy * dy < minSpacing * minSpacing) ok = false;
    }
    if (!ok) continue;
    const int pick = rng.Range(0, static_cast<int>(colors.size()) - 1);
    seeds.push_back(Seed{x, y, colors.begin()[pick]});
  }
  return seeds;
}

void PaintGravel(Cell cell) {
  const std::vector<Seed> pebbles = ScatterSeeds(71, 15, 3.1f,
                                                 {Rgb(136, 130, 128), Rgb(152, 146, 142), Rgb(122, 110, 102),
                                                  Rgb(112, 108, 106), Rgb(168, 160, 154), Rgb(140, 122, 110)});
  for (int y = 0; y < CELL; ++y) {
    for (int x = 0; x < CELL; ++x) {
      const VoronoiHit hit = Voronoi(pebbles, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
      Color c;
      if (hit.d2 - hit.d1 < 0.9f) {
        c = Hash01(72, x, y) < 0.5f ? Rgb(78, 72, 70) : Rgb(92, 86, 82);  // packed grit between pebbles
      } else {
        // Round pebbles lit from the top-left.
        const float light = -(hit.dx + hit.dy) / 4.0f;
        c = Shade(pebbles[static_cast<size_t>(hit.nearest)].color, 0.14f * light - 0.06f * (hit.d1 / 2.5f));
        c = Shade(c, (Hash01(73, x, y) - 0.5f) * 0.1f);
      }
      cell.Put(x, y, c);
    }
  }
}

void PaintBedrock(Cell cell) {
  for (int y = 0; y < CELL; ++y) {
    for (int x = 0; x < CELL; ++x) {
      const float v = 0.55f * CellNoise(81, x, y, 2, 2) + 0.45f * Hash01(82, x, y);
      cell.Put(x, y,
               Pick({Rgb(18, 18, 18), Rgb(42, 42, 42), Rgb(72, 72, 72), Rgb(98, 98, 98), Rgb(132, 132, 132),
                     Rgb(168, 168, 168)},
                    (v - 0.5f) * 1.7f + 0.5f));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Ores: the stone texture with mineral clusters, lit from the top-left.

void PaintOre(Cell cell, uint32_t seed, Color highlight, Color light, Color mid, Color dark) {
  PaintStone(cell);
  // Each cluster is a few pixels grown from a centre; lighter towards its top-left.
  static const int SHAPES[4][6][2] = {
      {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}},
      {{1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}, {2, 2}},
      {{0, 0}, {1, 0}, {2, 0}, {1, 1}, {2, 1}, {0, 1}},
      {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {0, 2}},
  };
  Rng rng(seed);
  std::vector<std::pair<int, int>> placed;
  for (int attempt = 0; attempt < 200 && placed.size() < 6; ++attempt) {
    const int cx = rng.Range(0, 15), cy = rng.Range(0, 15);
    bool ok = true;
    for (auto [px, py] : placed) {
      int dx = std::abs(cx - px), dy = std::abs(cy - py);
      dx = std::min(dx, CELL - dx);
      dy = std::min(dy, CELL - dy);
      if (dx < 5 && dy < 5) ok = false;
    }
    if (!ok) continue;
    placed.emplace_back(cx, cy);
    const int shape = rng.Range(0, 3);
    const int count = rng.Range(5, 6);
    for (int k = 0; k < count; ++k) {
      const int x = cx + SHAPES[shape][k][0], y = cy + SHAPES[shape][k][1];
      // Shadow cast to the bottom-right onto the stone, only where no mineral lies.
      cell.Put(x + 1, y + 1, Shade(cell.Get(x + 1, y + 1), -0.25f));
    }
    for (int k = 0; k < count; ++k) {
      const int lx = SHAPES[shape][k][0], ly = SHAPES[shape][k][1];
      const int s = lx + ly;
      Color c = s == 0 ? highlight : s == 1 ? light : s == 2 ? mid : dark;
      if (k == 0 && rng.Chance(0.5f)) c = light;
      cell.Put(cx + lx, cy + ly, c);
    }
  }
}

void PaintCobblestone(Cell cell) {
  const std::vector<Seed> stones = ScatterSeeds(
      91, 9, 4.4f,
      {Rgb(122, 122, 122), Rgb(134, 134, 134), Rgb(146, 146, 146), Rgb(112, 112, 112), Rgb(158, 158, 158)});
  for (int y = 0; y < CELL; ++y) {
    for (int x = 0; x < CELL; ++x) {
      const VoronoiHit hit = Voronoi(stones, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
      const float edge = hit.d2 - hit.d1;
      Color c;
      if (edge < 1.0f) {
        c = Hash01(92, x, y) < 0.4f ? Rgb(62, 62, 62) : Rgb(76, 76, 76);  // mortar
      } else {
        c = stones[static_cast<size_t>(hit.nearest)].color;
        // Bevel: the rim facing up-left catches light, the far rim sits in shadow.
        const float facing = -(hit.dx + hit.dy);
        if (edge < 2.0f) c = Shade(c, facing > 0 ? 0.16f : -0.22f);
        c = Shade(c, (Hash01(93, x, y) - 0.5f) * 0.16f);
      }
      cell.Put(x, y, c);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Wood

void PaintPlank(Cell cell) {
  // Four boards of four pixels; each has one butt joint, staggered like a laid floor.
  static const int JOINT[4] = {11, 3, 14, 7};
  static const float TONE[4] = {0.0f, -0.05f, 0.03f, -0.02f};
  for (int y = 0; y < CELL; ++y) {
    const int board = y / 4, row = y % 4;
    for (int x = 0; x < CELL; ++x) {
      const float grain = 0.6f * CellNoise(101 + static_cast<uint32_t>(board), x, y, 8, 1) + 0.4f * Hash01(102, x, y);
      Color c =
          Pick({Rgb(128, 100, 60), Rgb(146, 115, 69), Rgb(160, 127, 77), Rgb(172, 138, 85), Rgb(184, 148, 92)}, grain);
      c = Shade(c, TONE[board]);
      if (row == 0) c = Shade(c, 0.07f);
      if (row == 3) c = Rgb(104, 80, 46);                       // gap between boards
      if (x == JOINT[board] && row != 3) c = Rgb(112, 86, 50);  // butt joint
      if (x == JOINT[board] + 1 && row != 3) c = Shade(c, 0.08f);
      cell.Put(x, y, c);
    }
  }
}

void PaintLogTop(Cell cell) {
  for (int y = 0; y < CELL; ++y) {
    for (int x = 0; x < CELL; ++x) {
      const float dx = static_cast<float>(x) - 7.5f, dy = static_cast<float>(y) - 7.5f;
      const float chebyshev = std::max(std::abs(dx), std::abs(dy));
      const float round = std::sqrt(dx * dx + dy * dy);
      Color c;
      if (chebyshev > 6.6f) {
        // The bark rim, so the top reads as the cut end of the bark-covered sides.
        const float v = Hash01(111, x, y);
        c = Pick({Rgb(78, 60, 36), Rgb(96, 75, 45), Rgb(108, 85, 52)}, v);
      } else {
        const float d = 0.55f * chebyshev + 0.45f * round + (CellNoise(112, x, y, 4, 4) - 0.5f) * 0.9f;
        const int ring = static_cast<int>(d * 0.85f);
        c = ring % 2 == 0 ? Rgb(184, 148, 94) : Rgb(156, 122, 74);
        c = Shade(c, (Hash01(113, x, y) - 0.5f) * 0.08f);
        if (chebyshev < 1.0f) c = Rgb(140, 108, 64);  // the pith
      }
      cell.Put(x, y, c);
    }
  }
}

void PaintLogBark(Cell cell) {
  for (int y = 0; y < CELL; ++y) {
    for (int x = 0; x < CELL; ++x) {
      const float v = 0.6f * CellNoise(121, x, y, 2, 8) + 0.4f * Hash01(122, x, y);
      cell.Put(x, y, Pick({Rgb(66, 50, 30), Rgb(84, 65, 39), Rgb(100, 78, 47), Rgb(112, 88, 54), Rgb(124, 98, 60)}, v));
    }
  }
  // Deep vertical furrows with a lit ridge beside them, spread over the width so the bark
  // reads as one trunk rather than a few scratches.
  static const int FURROW_COLUMNS[] = {0, 3, 5, 8, 11, 13};
  Rng rng(123);
  for (int x : FURROW_COLUMNS) {
    for (int segment = 0; segment < 2; ++segment) {
      const int y0 = rng.Range(0, 15), len = rng.Range(4, 8);
      for (int k = 0; k < len; ++k) {
        cell.Put(x, y0 + k, Rgb(56, 42, 25));
        if (rng.Chance(0.7f)) cell.Put(x + 1, y0 + k, Shade(cell.Get(x + 1, y0 + k), 0.14f));
      }
    }
  }
}

void PaintLeaves(Cell cell) {
  for (int y = 0; y < CELL; ++y) {
    for (int x = 0; x < CELL; ++x) {
      const float clump = 0.6f * CellNoise(131, x, y, 2, 2) + 0.4f * CellNoise(134, x, y, 4, 4);
      const float v = 0.5f * clump + 0.5f * Hash01(132, x, y);
      Color c = Pick(
          {Rgb(38, 84, 24), Rgb(50, 104, 32), Rgb(64, 124, 42), Rgb(80, 142, 52), Rgb(98, 160, 64), Rgb(118, 176, 78)},
          v * 1.2f - 0.1f);
      // Holes open in the shadowed gaps between clumps, never in the middle of one.
      if (clump < 0.4f) c = Shade(c, -0.12f);
      if (clump < 0.34f && Hash01(133, x, y) < 0.3f) c = CLEAR;
      cell.Put(x, y, c);
    }
  }
}

void PaintWater(Cell cell) {
  const float tau = 6.2831853f;
  for (int y = 0; y < CELL; ++y) {
    for (int x = 0; x < CELL; ++x) {
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      // Two ripple trains, both periodic over the cell so neighbouring water blocks join up.
      const float wave = 0.5f + 0.28f * std::sin(tau * (fx + 2.0f * fy) / 16.0f) +
                         0.17f * std::sin(tau * (3.0f * fx - fy) / 16.0f + 1.3f) +
                         0.12f * (CellNoise(141, x, y, 4, 4) - 0.5f);
      Color c =
          Pick({Rgb(36, 70, 186), Rgb(44, 82, 200), Rgb(52, 94, 210), Rgb(64, 108, 220), Rgb(84, 130, 230)}, wave);
      c.a = 160;
      if (wave > 0.93f) c = Rgb(130, 170, 240, 175);  // glints on the crests
      cell.Put(x, y, c);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Plants: drawn on a transparent cell, standing on the bottom edge (y = 15).

constexpr Color STEM = Rgb(58, 118, 36);
constexpr Color STEM_DARK = Rgb(42, 92, 28);
constexpr Color LEAF = Rgb(74, 142, 46);
constexpr Color LEAF_LIGHT = Rgb(96, 164, 58);

void PaintTallGrass(Cell cell) {
  cell.Fill(CLEAR);
  struct Blade {
    int x, height;
    float lean;
  };
  static const Blade BLADES[] = {{1, 7, -1.0f}, {3, 11, -1.6f}, {4, 6, 0.5f},   {6, 13, -0.6f},
                                 {7, 9, 1.2f},  {9, 12, 1.1f},  {10, 7, -0.5f}, {12, 10, 1.6f},
                                 {13, 6, 0.8f}, {14, 8, 0.2f},  {5, 9, 2.0f},   {11, 5, -1.0f}};
  for (const Blade& b : BLADES) {
    for (int k = 0; k < b.height; ++k) {
      const float t = static_cast<float>(k) / static_cast<float>(b.height - 1);
      const int x = b.x + static_cast<int>(std::lround(b.lean * t * t));
      const int y = CELL - 1 - k;
      Color c = Mix(Rgb(46, 98, 30), Rgb(124, 184, 70), t);
      if (Hash01(151, x, y) < 0.2f) c = Shade(c, -0.12f);
      cell.PutClipped(x, y, c);
    }
  }
}

// Stem with a pair of leaves; the flower head sits on top of it at y = top.
void PaintStem(Cell cell, int top) {
  for (int y = top; y < CELL; ++y) cell.PutClipped(7, y, (y % 3 == 0) ? STEM_DARK : STEM);
  cell.PutClipped(6, 12, LEAF);
  cell.PutClipped(5, 11, LEAF_LIGHT);
  cell.PutClipped(5, 12, LEAF);
  cell.PutClipped(8, 13, LEAF);
  cell.PutClipped(9, 12, LEAF_LIGHT);
  cell.PutClipped(9, 13, LEAF);
  cell.PutClipped(10, 12, LEAF_LIGHT);
}

void PaintYellowFlower(Cell cell) {
  cell.Fill(CLEAR);
  PaintStem(cell, 8);
  const Color light = Rgb(255, 238, 96), mid = Rgb(246, 212, 36), dark = Rgb(208, 164, 18);
  const char* rows[] = {
      ".ll.",
      "lmmd",
      "mmcd",
      ".dd.",
  };
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const char k = rows[r][c];
      if (k == '.') continue;
      const Color col = k == 'l' ? light : k == 'm' ? mid : k == 'd' ? dark : Rgb(226, 150, 20);
      cell.PutClipped(6 + c, 4 + r, col);
    }
  }
}

void PaintDaisy(Cell cell) {
  cell.Fill(CLEAR);
  PaintStem(cell, 9);
  const char* rows[] = {
      "..w.w..", ".wwwww.", "wwwyywg", ".wyyyw.", "gwwyww.", ".wg.gw.",
  };
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 7; ++c) {
      const char k = rows[r][c];
      if (k == '.') continue;
      Color col = k == 'w' ? Rgb(248, 248, 246) : k == 'g' ? Rgb(206, 208, 214) : Rgb(242, 198, 40);
      if (k == 'y' && r == 3 && c == 3) col = Rgb(214, 160, 24);
      cell.PutClipped(4 + c, 3 + r, col);
    }
  }
}

void PaintTulip(Cell cell, Color petal) {
  cell.Fill(CLEAR);
  // Long blade-like leaves from the foot, as tulips have.
  for (int y = 8; y < CELL; ++y) cell.PutClipped(7, y, STEM);
  const int leaves[][3] = {{6, 14, 0}, {5, 13, 0}, {5, 12, 1}, {4, 11, 1},  {4, 10, 1},
                           {8, 14, 0}, {9, 13, 0}, {9, 12, 1}, {10, 11, 1}, {6, 13, 0}};
  for (const auto& l : leaves) cell.PutClipped(l[0], l[1], l[2] ? LEAF_LIGHT : LEAF);
  const Color light = Shade(petal, 0.22f), dark = Shade(petal, -0.28f);
  const char* rows[] = {
      "l.m.d", "lmmmd", "lmmmd", "lmmdd", ".mdd.",
  };
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 5; ++c) {
      const char k = rows[r][c];
      if (k == '.') continue;
      cell.PutClipped(5 + c, 3 + r, k == 'l' ? light : k == 'm' ? petal : dark);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TNT

// The bundle seen from above or below: four fat sticks, each a red paper tube around a pale
// core, with dark gaps where the round sticks do not touch.
void PaintStickEnds(Cell cell, float tone) {
  for (int y = 0; y < CELL; ++y) {
    for (int x = 0; x < CELL; ++x) {
      const float dx = static_cast<float>(x % 8) - 3.5f, dy = static_cast<float>(y % 8) - 3.5f;
      const float r = std::sqrt(dx * dx + dy * dy);
      Color c;
      if (r > 4.3f)
        c = Rgb(64, 16, 12);
      else if (r > 3.4f)
        c = (dx + dy < 0) ? Rgb(214, 58, 40) : Rgb(160, 34, 24);
      else if (r > 2.4f)
        c = Rgb(192, 46, 32);
      else
        c = (dx + dy < -1.0f) ? Rgb(234, 218, 182) : Rgb(210, 190, 148);
      c = Shade(c, tone + (Hash01(161, x, y) - 0.5f) * 0.06f);
      cell.Put(x, y, c);
    }
  }
}

void PaintTntTop(Cell cell) {
  PaintStickEnds(cell, 0.0f);
  // The fuse comes up out of the gap between the four sticks and curls over.
  cell.Put(7, 7, Rgb(28, 20, 18));
  cell.Put(8, 7, Rgb(28, 20, 18));
  cell.Put(7, 8, Rgb(28, 20, 18));
  cell.Put(8, 8, Rgb(40, 30, 26));
  cell.Put(8, 6, Rgb(150, 146, 136));
  cell.Put(9, 6, Rgb(196, 192, 180));
  cell.Put(10, 5, Rgb(176, 172, 160));
  cell.Put(10, 4, Rgb(236, 150, 48));  // the singed tip
}

void PaintTntBottom(Cell cell) { PaintStickEnds(cell, -0.12f); }

void PaintTntSide(Cell cell) {
  for (int y = 0; y < CELL; ++y) {
    for (int x = 0; x < CELL; ++x) {
      // Four round sticks side by side: shading across each one.
      static const Color STICK[4] = {Rgb(150, 30, 20), Rgb(232, 80, 58), Rgb(212, 56, 40), Rgb(184, 44, 30)};
      Color c = Shade(STICK[x % 4], (Hash01(171, x, y) - 0.5f) * 0.08f);
      if (y == 0 || y == 15) c = Shade(c, -0.2f);
      cell.Put(x, y, c);
    }
  }
  // Paper band with the lettering.
  for (int y = 4; y < 12; ++y) {
    for (int x = 0; x < CELL; ++x) {
      Color c = (y == 4 || y == 11) ? Rgb(206, 204, 196) : Rgb(238, 236, 228);
      c = Shade(c, (Hash01(172, x, y) - 0.5f) * 0.04f);
      cell.Put(x, y, c);
    }
  }
  const char* letters[] = {
      "XXX.X..X.XXX", ".X..XX.X..X.", ".X..XX.X..X.", ".X..X.XX..X.", ".X..X.XX..X.", ".X..X..X..X.",
  };
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 12; ++c)
      if (letters[r][c] == 'X') cell.Put(2 + c, 5 + r, Rgb(28, 26, 26));
}

// ---------------------------------------------------------------------------------------------

void PaintFallback(Cell cell) {
  for (int y = 0; y < CELL; ++y)
    for (int x = 0; x < CELL; ++x) cell.Put(x, y, ((x / 8) + (y / 8)) % 2 == 0 ? Rgb(255, 0, 220) : Rgb(0, 0, 0));
}

Canvas PaintAtlas() {
  Canvas canvas(SIZE, SIZE);
  for (int j = 0; j < GRID; ++j)
    for (int i = 0; i < GRID; ++i) PaintFallback(Cell(canvas, i, j));

  const auto at = [&](int i, int j) { return Cell(canvas, i, j); };
  PaintGrassTop(at(0, 0));
  PaintGrassSide(at(1, 0));
  PaintDirt(at(2, 0));
  PaintStone(at(3, 0));
  PaintSand(at(4, 0));
  PaintSandstoneSide(at(5, 0));
  PaintGravel(at(6, 0));
  PaintBedrock(at(7, 0));

  PaintOre(at(0, 1), 201, Rgb(240, 214, 192), Rgb(222, 182, 152), Rgb(200, 150, 112), Rgb(160, 112, 78));
  PaintOre(at(1, 1), 202, Rgb(214, 255, 252), Rgb(96, 232, 240), Rgb(44, 196, 208), Rgb(22, 132, 144));
  PaintCobblestone(at(2, 1));
  PaintPlank(at(3, 1));
  PaintLogTop(at(4, 1));
  PaintLogBark(at(5, 1));
  PaintLeaves(at(6, 1));
  PaintWater(at(7, 1));

  PaintTallGrass(at(0, 2));
  PaintYellowFlower(at(1, 2));
  PaintDaisy(at(2, 2));
  PaintTulip(at(3, 2), Rgb(214, 40, 36));
  PaintTulip(at(4, 2), Rgb(240, 150, 190));
  PaintTulip(at(5, 2), Rgb(240, 128, 32));
  PaintTntTop(at(6, 2));
  PaintTntSide(at(7, 2));

  PaintTntBottom(at(0, 3));
  PaintSandstoneTop(at(1, 3));
  return canvas;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.png [--preview PREVIEW.png [SCALE]]\n", argv[0]);
    return 2;
  }
  const Canvas atlas = PaintAtlas();
  if (!WritePng(atlas, argv[1])) {
    std::fprintf(stderr, "could not write %s\n", argv[1]);
    return 1;
  }
  if (argc >= 4 && std::string(argv[2]) == "--preview") {
    const int scale = argc >= 5 ? std::max(1, std::atoi(argv[4])) : 8;
    if (!WritePreview(atlas, scale, argv[3])) {
      std::fprintf(stderr, "could not write %s\n", argv[3]);
      return 1;
    }
  }
  return 0;
}
