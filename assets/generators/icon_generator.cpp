// Paints the game's application icon from the block atlas at build time: a grass block seen
// from above at an angle, its top and two sides lit differently, at each size asked for.
//
//   blockgame_icon_generator ATLAS.png OUTPUT_DIR SIZE...
//
// writes OUTPUT_DIR/SIZExSIZE/blockgame.png for every SIZE.
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int CELL = 16;                      // atlas pixels per cell side
constexpr int TOP_COLUMN = 0, TOP_ROW = 0;    // the grass top
constexpr int SIDE_COLUMN = 1, SIDE_ROW = 0;  // the grass side
constexpr int SAMPLES = 4;                    // per pixel side, for smooth edges

struct Atlas {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  // Texel (u, v) in 0..1 of a cell, v from the cell's top; nearest, as the game draws it.
  const unsigned char* Texel(int column, int row, float u, float v) const {
    const int x = column * CELL + std::clamp(static_cast<int>(u * CELL), 0, CELL - 1);
    const int y = row * CELL + std::clamp(static_cast<int>(v * CELL), 0, CELL - 1);
    return &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
  }
};

// Solves p = a * e1 + b * e2 for (a, b); false when outside the unit square.
bool InFace(float px, float py, float e1x, float e1y, float e2x, float e2y, float& a, float& b) {
  const float det = e1x * e2y - e1y * e2x;
  a = (px * e2y - py * e2x) / det;
  b = (e1x * py - e1y * px) / det;
  return a >= 0 && a <= 1 && b >= 0 && b <= 1;
}

std::vector<unsigned char> Paint(const Atlas& atlas, int size) {
  std::vector<unsigned char> out(static_cast<size_t>(size) * static_cast<size_t>(size) * 4, 0);
  const float s = static_cast<float>(size) * 0.47f;  // the cube's edge on screen
  const float c = std::cos(3.14159265f / 6) * s, h = 0.5f * s;
  // Screen axes (y down): x to the lower right, z to the lower left, y straight up; the
  // corner at the origin of the cube sits in the middle of the picture.
  const float ox = static_cast<float>(size) * 0.5f, oy = static_cast<float>(size) * 0.5f;
  for (int py = 0; py < size; ++py)
    for (int px = 0; px < size; ++px) {
      float acc[4] = {0, 0, 0, 0};
      for (int sy = 0; sy < SAMPLES; ++sy)
        for (int sx = 0; sx < SAMPLES; ++sx) {
          const float x = static_cast<float>(px) + (static_cast<float>(sx) + 0.5f) / SAMPLES - ox;
          const float y = static_cast<float>(py) + (static_cast<float>(sy) + 0.5f) / SAMPLES - oy;
          const unsigned char* t = nullptr;
          float light = 1, a = 0, b = 0;
          // Top (y = 1): from the corner one edge up, along x and z.
          if (InFace(x, y + s, c, h, -c, h, a, b)) {
            t = atlas.Texel(TOP_COLUMN, TOP_ROW, a, b);
          } else if (InFace(x - c, y - h + s, -c, h, 0, s, a, b)) {
            // Right side (x = 1): z runs to the left, the texture's top at the top.
            t = atlas.Texel(SIDE_COLUMN, SIDE_ROW, a, b);
            light = 0.62f;
          } else if (InFace(x + c, y - h + s, c, h, 0, s, a, b)) {
            // Left side (z = 1).
            t = atlas.Texel(SIDE_COLUMN, SIDE_ROW, a, b);
            light = 0.8f;
          }
          if (!t) continue;
          for (int k = 0; k < 3; ++k) acc[k] += static_cast<float>(t[k]) * light;
          acc[3] += 255;
        }
      const float n = SAMPLES * SAMPLES;
      unsigned char* o = &out[(static_cast<size_t>(py) * static_cast<size_t>(size) + static_cast<size_t>(px)) * 4];
      const float alpha = acc[3] / n;
      for (int k = 0; k < 3; ++k)
        o[k] = static_cast<unsigned char>(alpha > 0 ? std::lround(acc[k] / n * 255 / alpha) : 0);
      o[3] = static_cast<unsigned char>(std::lround(alpha));
    }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s ATLAS.png OUTPUT_DIR SIZE...\n", argv[0]);
    return 2;
  }
  Atlas atlas;
  int channels = 0;
  unsigned char* data = stbi_load(argv[1], &atlas.width, &atlas.height, &channels, 4);
  if (!data || atlas.width < 2 * CELL || atlas.height < CELL) {
    std::fprintf(stderr, "%s: cannot read the atlas %s\n", argv[0], argv[1]);
    if (data) stbi_image_free(data);
    return 1;
  }
  atlas.rgba.assign(data, data + static_cast<size_t>(atlas.width) * static_cast<size_t>(atlas.height) * 4);
  stbi_image_free(data);
  for (int i = 3; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 8 || size > 1024) {
      std::fprintf(stderr, "%s: icon size %s out of range\n", argv[0], argv[i]);
      return 2;
    }
    const std::filesystem::path dir =
        std::filesystem::path(argv[2]) / (std::to_string(size) + "x" + std::to_string(size));
    std::filesystem::create_directories(dir);
    const std::vector<unsigned char> pixels = Paint(atlas, size);
    const std::string file = (dir / "blockgame.png").string();
    if (!stbi_write_png(file.c_str(), size, size, 4, pixels.data(), size * 4)) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], file.c_str());
      return 1;
    }
  }
  return 0;
}
