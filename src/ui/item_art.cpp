#include "ui/item_art.h"

#include <algorithm>
#include <cmath>

#include "world/block.h"
#include "world/block_type.h"

namespace {

constexpr int ATLAS_DIVISIONS = BLOCK_ATLAS_DIVISIONS;

using Bytes = std::array<uint8_t, 4>;

Bytes Shade(Bytes c, float f) {
  for (int i = 0; i < 3; ++i)
    c[static_cast<size_t>(i)] = static_cast<uint8_t>(std::clamp(c[static_cast<size_t>(i)] * f, 0.0f, 255.0f));
  return c;
}

// The texel of atlas cell (column, row from the top) at face coordinates (u, v) in 0..1, v up.
Bytes AtlasTexel(const Texture& atlas, Int2 cell, float u, float v) {
  // The cell size comes from the width alone and serves both axes, so the atlas must be square.
  const int cellSize = std::max(atlas.Width() / ATLAS_DIVISIONS, 1);
  const int tx = std::clamp(static_cast<int>(u * static_cast<float>(cellSize)), 0, cellSize - 1);
  const int ty = std::clamp(static_cast<int>(v * static_cast<float>(cellSize)), 0, cellSize - 1);
  // The row is flipped here: in a 128-pixel atlas, cell (2, 0) at u 0.5, v 0.25 reads pixel (40,
  // 116), in the topmost band.
  return atlas.GetPixelBytes(cell.x * cellSize + tx, (ATLAS_DIVISIONS - 1 - cell.y) * cellSize + ty);
}

// Six positions mean one per face, indexed by face number; any other non-empty list uses its first
// for all faces, and an empty one falls back to cell (0, 0).
Int2 FaceCell(const BlockType& type, int face) {
  if (type.atlasPositions.empty()) return Int2(0);
  if (type.atlasPositions.size() == 6) return type.atlasPositions[static_cast<size_t>(face)];
  return type.atlasPositions[0];
}

// One face of the cube as drawn: origin and the two edge vectors (u across, v up) in icon
// pixels, y up, and its light.
struct IconFace {
  Vec2 origin, u, v;
  int blockFace;
  float light;
};

// A cube seen from above and in front: the top and two sides, each a parallelogram.
constexpr float W = 21, H = 10.5f, S = 23;
const std::array<IconFace, 3> ICON_FACES = {{
    {{24, 25}, {W, H}, {-W, H}, 0, 1.0f},     // top
    {{3, 12.5f}, {W, -H}, {0, S}, 5, 0.80f},  // front left
    {{24, 2}, {W, H}, {0, S}, 2, 0.62f},      // front right
}};

void DrawCubeIcon(Texture& sheet, Int2 origin, const Texture& atlas, const BlockType& type) {
  for (int y = 0; y < ItemArt::ICON_SIZE; ++y) {
    for (int x = 0; x < ItemArt::ICON_SIZE; ++x) {
      const Vec2 p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
      for (const IconFace& f : ICON_FACES) {
        // Solve p = origin + a * u + b * v.
        const Vec2 d = p - f.origin;
        // The determinant is 441 for the top and 483 for each side, so the divisions are never by
        // zero.
        const float det = f.u.x * f.v.y - f.u.y * f.v.x;
        const float a = (d.x * f.v.y - d.y * f.v.x) / det;
        const float b = (f.u.x * d.y - f.u.y * d.x) / det;
        // The half-open range gives a pixel centre on a shared edge to one face only: the top's
        // edge at a = 0 is the left side's at b = 1, which is excluded there.
        if (a < 0 || a >= 1 || b < 0 || b >= 1) continue;
        Bytes c = AtlasTexel(atlas, FaceCell(type, f.blockFace), a, b);
        if (c[3] == 0) break;  // a see-through texel of leaves shows the slot behind
        sheet.SetPixel(origin.x + x, origin.y + y, Shade(c, f.light));
        break;
      }
    }
  }
}

// Three rows of three little boxes: the inventory's grid.
void DrawInventoryIcon(Texture& sheet, Int2 origin) {
  // Three boxes and two gaps take 42 of the 48 pixels, which leaves a margin of 3 on each side.
  constexpr int box = 12, gap = 3, start = (ItemArt::ICON_SIZE - (3 * box + 2 * gap)) / 2;
  for (int by = 0; by < 3; ++by)
    for (int bx = 0; bx < 3; ++bx)
      for (int y = 0; y < box; ++y)
        for (int x = 0; x < box; ++x) {
          const bool edge = x == 0 || y == 0 || x == box - 1 || y == box - 1;
          const Bytes c = edge ? Bytes{60, 60, 66, 255} : Bytes{222, 222, 214, 255};
          sheet.SetPixel(origin.x + start + bx * (box + gap) + x, origin.y + start + by * (box + gap) + y, c);
        }
}

void DrawFrame(Texture& sheet, int originX, bool selected) {
  const int n = ItemArt::FRAME_SIZE;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // Distance to the nearest border, 0 on the outermost pixels. At (2, 10) in a 24-pixel frame
      // it is 2: still white border when selected, already background when not.
      const int ring = std::min({x, y, n - 1 - x, n - 1 - y});
      Bytes c;
      if (selected) {
        c = ring == 0 ? Bytes{30, 30, 30, 230} : ring <= 2 ? Bytes{255, 255, 255, 255} : Bytes{255, 255, 255, 56};
      } else {
        c = ring == 0 ? Bytes{20, 20, 20, 200} : ring == 1 ? Bytes{140, 140, 140, 220} : Bytes{16, 16, 20, 110};
      }
      sheet.SetPixel(originX + x, y, c);
    }
}

UiSprite SheetCell(const TexturePtr& sheet, int index) {
  // Cell index counts left to right from the top row; sprites count rows from the bottom.
  const int column = index % ItemArt::ICON_COLUMNS;
  const int rowFromTop = index / ItemArt::ICON_COLUMNS;
  return UiSprite::Cell(sheet, Int2(column, ItemArt::ICON_COLUMNS - 1 - rowFromTop), ItemArt::ICON_COLUMNS,
                        ItemArt::ICON_COLUMNS);
}

// Must use the same row flip as SheetCell, or the sprites would show other items' cells. Index 5
// is column 1, second row from the top, so its pixels start at (48, 96).
Int2 SheetOrigin(int index) {
  const int column = index % ItemArt::ICON_COLUMNS;
  const int rowFromTop = index / ItemArt::ICON_COLUMNS;
  return Int2(column * ItemArt::ICON_SIZE, (ItemArt::ICON_COLUMNS - 1 - rowFromTop) * ItemArt::ICON_SIZE);
}

}  // namespace

ItemArt ItemArt::Build(const Texture& atlas) {
  ItemArt art;
  const int side = ICON_COLUMNS * ICON_SIZE;
  art.iconSheet = std::make_shared<Texture>(side, side);
  art.iconSheet->SetName("item icons");
  for (int i = 0; i < static_cast<int>(art.icons.size()); ++i) {
    const char* name = SlotItemBlockName(static_cast<SlotItemType>(i));
    const BlockType* type = name ? BlockType::GetBlockType(name) : nullptr;
    // An item without a block name or a known block type keeps its default sprite, and its sheet
    // cell stays undrawn.
    if (!type) continue;
    DrawCubeIcon(*art.iconSheet, SheetOrigin(i), atlas, *type);
    art.icons[static_cast<size_t>(i)] = SheetCell(art.iconSheet, i);
  }
  DrawInventoryIcon(*art.iconSheet, SheetOrigin(INVENTORY_ICON));
  art.inventoryIcon = SheetCell(art.iconSheet, INVENTORY_ICON);
  art.iconSheet->MarkChanged();
  art.iconSheet->SetFilter(FilterMode::Nearest);

  art.frameSheet = std::make_shared<Texture>(2 * FRAME_SIZE, FRAME_SIZE);
  art.frameSheet->SetName("slot frames");
  DrawFrame(*art.frameSheet, 0, false);
  DrawFrame(*art.frameSheet, FRAME_SIZE, true);
  art.frameSheet->MarkChanged();
  art.frameSheet->SetFilter(FilterMode::Nearest);
  art.frame = UiSprite::Cell(art.frameSheet, Int2(0, 0), 2, 1);
  art.selectedFrame = UiSprite::Cell(art.frameSheet, Int2(1, 0), 2, 1);
  return art;
}

const ItemArt& ItemArt::Shared() {
  static const ItemArt art = [] {
    const TexturePtr atlas = LoadBlockAtlas();
    BlockType::FitAtlasCells(ATLAS_DIVISIONS);  // the icons may be drawn before any chunk
    return Build(*atlas);
  }();
  return art;
}

SlotItem ItemArt::Item(SlotItemType type) const {
  const auto index = static_cast<size_t>(type);
  SlotItem item;
  item.Type = type;
  // A value past the icons, including a negative one, which turns huge as size_t, leaves the image
  // at its default instead of reading outside the array.
  if (index < icons.size()) item.Image = icons[index];
  if (const char* name = SlotItemBlockName(type)) item.name = name;
  return item;
}
