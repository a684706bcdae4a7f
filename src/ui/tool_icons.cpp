/*
 * Paints two small pictures pixel by pixel into one shared texture and hands them out as sprites.
 * Each painter loops over its own square cell, works out for every pixel centre whether it lies
 * inside the shape, and writes a colour there; pixels outside the shape are not written. Build
 * places the cells side by side and cuts one sprite from each, so the x origin given to a painter
 * and the column given to UiSprite::Cell must agree. Shared keeps one finished set for all
 * callers.
 */
#include "ui/tool_icons.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Bytes = std::array<uint8_t, 4>;

// Clamping comes before the cast because converting an out-of-range float to uint8_t is undefined.
// The fraction is cut off, so 40.9 becomes 40.
uint8_t Channel(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

Bytes Mix(Bytes a, Bytes b, float t) {
  Bytes out{};
  for (size_t i = 0; i < 4; ++i)
    out[i] = Channel(static_cast<float>(a[i]) + (static_cast<float>(b[i]) - static_cast<float>(a[i])) * t);
  return out;
}

// A glossy dark-green ball: lighter towards the upper left, a dark rim, a white glint.
void DrawPearl(Texture& sheet, int originX) {
  // The centre is 24 and the radius 17, which leaves a 7-pixel margin in the 48-pixel cell.
  const float c = ToolIcons::ICON_SIZE * 0.5f, r = 17;
  const Bytes dark{10, 60, 52, 255}, light{70, 190, 160, 255}, rim{6, 30, 28, 255};
  for (int y = 0; y < ToolIcons::ICON_SIZE; ++y)
    for (int x = 0; x < ToolIcons::ICON_SIZE; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - c, dy = static_cast<float>(y) + 0.5f - c;
      const float d = std::sqrt(dx * dx + dy * dy);
      if (d > r) continue;
      // Light from the upper left (y counts upwards).
      const float lx = dx + 6, ly = dy - 6;
      // Fades from 1 at the light's spot to 0 at 25.5 pixels from it. The ball's centre is about
      // 8.5 pixels away and gets roughly 0.67.
      const float shade = std::clamp(1.0f - std::sqrt(lx * lx + ly * ly) / (r * 1.5f), 0.0f, 1.0f);
      Bytes col = Mix(dark, light, shade);
      // The rim replaces the shading in the outer 2 pixels. The glint, radius 3, is tested last so
      // that it wins over both.
      if (d > r - 2) col = rim;
      const float gx = dx + 6, gy = dy - 7;
      if (gx * gx + gy * gy < 9) col = Bytes{235, 255, 245, 255};
      sheet.SetPixel(originX + x, y, col);
    }
}

// A small heap of white powder: overlapping soft mounds, shaded at the bottom.
void DrawBoneMeal(Texture& sheet, int originX) {
  struct Mound {
    float x, y, r;
  };
  const std::array<Mound, 5> mounds = {{{24, 14, 14}, {14, 12, 9}, {34, 12, 9}, {24, 24, 9}, {18, 20, 7}}};
  const Bytes white{246, 244, 232, 255}, shadow{176, 172, 160, 255}, rim{90, 88, 80, 255};
  for (int y = 0; y < ToolIcons::ICON_SIZE; ++y)
    for (int x = 0; x < ToolIcons::ICON_SIZE; ++x) {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      float inside = -1;  // depth into the nearest mound's edge, in pixels
      float height = 0;
      for (const Mound& m : mounds) {
        const float d = std::sqrt((px - m.x) * (px - m.x) + (py - m.y) * (py - m.y));
        // Keeping the deepest mound makes the five circles act as one outline: where they overlap,
        // no rim shows between them.
        if (m.r - d > inside) {
          inside = m.r - d;
          height = (py - m.y) / m.r;
        }
      }
      // Cutting everything below y = 6 gives the heap a flat base.
      if (inside < 0 || py < 6) continue;
      // Height runs from -1 at a mound's bottom to 1 at its top. The middle gets 0.55, and full
      // white is reached from 0.75 upwards.
      Bytes col = Mix(shadow, white, std::clamp(0.55f + height * 0.6f, 0.0f, 1.0f));
      if (inside < 1.5f) col = rim;
      // A few grains of grit.
      if (((x * 7 + y * 13) % 23) == 0) col = Mix(col, shadow, 0.6f);
      sheet.SetPixel(originX + x, y, col);
    }
}

}  // namespace

ToolIcons ToolIcons::Build() {
  ToolIcons icons;
  icons.sheet = std::make_shared<Texture>(2 * ICON_SIZE, ICON_SIZE);
  icons.sheet->SetName("tool icons");
  DrawPearl(*icons.sheet, 0);
  DrawBoneMeal(*icons.sheet, ICON_SIZE);
  icons.sheet->MarkChanged();
  icons.pearl = UiSprite::Cell(icons.sheet, Int2(0, 0), 2, 1);
  icons.boneMeal = UiSprite::Cell(icons.sheet, Int2(1, 0), 2, 1);
  return icons;
}

const ToolIcons& ToolIcons::Shared() {
  // A function-local static is built once, on the first call, so the returned reference stays good
  // until the program ends.
  static const ToolIcons icons = Build();
  return icons;
}
