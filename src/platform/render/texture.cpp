/*
 * Keeps RGBA images in memory, four bytes per pixel with row 0 at the bottom, and reads, edits,
 * loads and shrinks them. Reads clamp to the edge pixel while writes outside the image are
 * dropped. Changes made through the setters go through MarkChanged. The block atlas is loaded
 * once, with a generated checker in its place if the file fails, and its tile size then drives how
 * the mipmaps are built.
 */
#include "platform/render/texture.h"

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/log.h"
#include "platform/io/resources.h"

namespace {
constexpr float INV_255 = 1.0f / 255.0f;

// Widens each side before multiplying, so a large image does not overflow int.
size_t ByteCount(int width, int height) { return static_cast<size_t>(width) * static_cast<size_t>(height) * 4; }

// Stands in for a missing atlas: 16-pixel cells, each a 2x2 magenta and black checker, so
// every face still gets a texture and none of them looks right.
std::shared_ptr<Texture> MakeMissingAtlas() {
  // A multiple of the 16-pixel tile that LoadBlockAtlas sets, so BuildTileMipmaps accepts this
  // image too.
  constexpr int SIZE = 128;
  auto texture = std::make_shared<Texture>(SIZE, SIZE);
  for (int y = 0; y < SIZE; ++y) {
    for (int x = 0; x < SIZE; ++x) {
      const bool magenta = ((x / 8) + (y / 8)) % 2 == 0;
      texture->SetPixel(x, y,
                        magenta ? std::array<uint8_t, 4>{255, 0, 220, 255} : std::array<uint8_t, 4>{0, 0, 0, 255});
    }
  }
  texture->SetName("missing block atlas");
  return texture;
}
}  // namespace

// Negative sizes become 0, which leaves an empty buffer; otherwise every pixel starts as
// transparent black.
Texture::Texture(int width, int height)
    : _width(std::max(width, 0)), _height(std::max(height, 0)), _pixels(ByteCount(_width, _height), 0) {}

Texture::Texture(int width, int height, std::vector<uint8_t> pixels)
    : _width(std::max(width, 0)), _height(std::max(height, 0)), _pixels(std::move(pixels)) {
  // Offset relies on exactly four bytes per pixel, so a buffer of the wrong size is cut or padded
  // with zeros.
  const size_t expected = ByteCount(_width, _height);
  if (_pixels.size() != expected) {
    Log::Warning("Texture pixel buffer holds " + std::to_string(_pixels.size()) + " bytes, expected " +
                 std::to_string(expected) + "; resizing.");
    _pixels.resize(expected, 0);
  }
}

// Needs a non-empty image: with a zero side the upper clamp bound would be -1, below the lower
// one. Callers check first.
size_t Texture::Offset(int x, int y) const {
  const int cx = std::clamp(x, 0, _width - 1), cy = std::clamp(y, 0, _height - 1);
  return (static_cast<size_t>(cy) * static_cast<size_t>(_width) + static_cast<size_t>(cx)) * 4;
}

std::array<uint8_t, 4> Texture::GetPixelBytes(int x, int y) const {
  if (_pixels.empty()) return {0, 0, 0, 0};
  const uint8_t* p = &_pixels[Offset(x, y)];
  return {p[0], p[1], p[2], p[3]};
}

Rgba Texture::GetPixel(int x, int y) const {
  const auto b = GetPixelBytes(x, y);
  return Rgba{b[0] * INV_255, b[1] * INV_255, b[2] * INV_255, b[3] * INV_255};
}

// Does not wrap: on a 128-pixel width, u = 1 gives x = 128, which the read clamps to 127.
Rgba Texture::SampleNearest(Vec2 uv) const {
  const int x = static_cast<int>(std::floor(uv.x * static_cast<float>(_width)));
  const int y = static_cast<int>(std::floor(uv.y * static_cast<float>(_height)));
  return GetPixel(x, y);
}

void Texture::SetPixel(int x, int y, std::array<uint8_t, 4> rgba) {
  if (x < 0 || y < 0 || x >= _width || y >= _height) return;
  std::memcpy(&_pixels[Offset(x, y)], rgba.data(), 4);
  MarkChanged();
}

void Texture::SetFilter(FilterMode filter) {
  // Setting the same value again must not count as a change.
  if (_filter == filter) return;
  _filter = filter;
  MarkChanged();
}

void Texture::SetMipmapTile(int pixels) {
  pixels = std::max(pixels, 0);
  if (_mipmapTile == pixels) return;
  _mipmapTile = pixels;
  MarkChanged();
}

std::vector<std::vector<uint8_t>> Texture::BuildTileMipmaps() const {
  std::vector<std::vector<uint8_t>> levels;
  const int tile = _mipmapTile;
  // Halving stays inside a tile only for a power of two that divides both sides; anything else, 0
  // included, yields no levels.
  if (tile < 2 || (tile & (tile - 1)) != 0 || _width % tile != 0 || _height % tile != 0) return levels;
  // Every level halves each tile's own 2 x 2 blocks: tile edges fall on even pixels at every
  // level down to one pixel per tile, so no block ever straddles two tiles.
  const std::vector<uint8_t>* src = &_pixels;
  int w = _width, h = _height;
  // A 128-pixel atlas with 16-pixel tiles gives four levels: 64, 32, 16 and 8 pixels wide.
  for (int t = tile; t > 1; t /= 2) {
    const int nw = w / 2, nh = h / 2;
    std::vector<uint8_t> dst(static_cast<size_t>(nw) * static_cast<size_t>(nh) * 4);
    for (int y = 0; y < nh; ++y)
      for (int x = 0; x < nw; ++x) {
        // Colour weighted by coverage, so clear pixels lend no dark fringe to cut-out leaves.
        uint32_t rgb[3] = {0, 0, 0}, alpha = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) {
            const uint8_t* p =
                src->data() +
                (static_cast<size_t>(2 * y + dy) * static_cast<size_t>(w) + static_cast<size_t>(2 * x + dx)) * 4;
            for (int c = 0; c < 3; ++c) rgb[c] += uint32_t{p[c]} * p[3];
            alpha += p[3];
          }
        uint8_t* q = dst.data() + (static_cast<size_t>(y) * static_cast<size_t>(nw) + static_cast<size_t>(x)) * 4;
        // One opaque pixel of red 200 beside three clear ones: (200 * 255 + 127) / 255 keeps 200,
        // while alpha becomes (255 + 2) / 4 = 64.
        for (int c = 0; c < 3; ++c) q[c] = alpha ? static_cast<uint8_t>((rgb[c] + alpha / 2) / alpha) : 0;
        q[3] = static_cast<uint8_t>((alpha + 2) / 4);
      }
    levels.push_back(std::move(dst));
    // Taken again after every push, since growing the list moves its elements and would leave the
    // old pointer dangling.
    src = &levels.back();
    w = nw;
    h = nh;
  }
  return levels;
}

std::shared_ptr<Texture> LoadTexturePNG(const std::filesystem::path& path) {
  int width = 0, height = 0, channels = 0;
  // The final 4 makes the decoder return RGBA whatever the file holds, which the row size below
  // depends on.
  stbi_uc* data = stbi_load(path.string().c_str(), &width, &height, &channels, 4);
  if (!data) {
    const char* reason = stbi_failure_reason();
    Log::Warning("Could not load texture \"" + path.string() + "\": " + (reason ? reason : "unknown error"));
    return nullptr;
  }
  // The file stores its top row first; flip so row 0 is the bottom (v = 0).
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> pixels(rowBytes * static_cast<size_t>(height));
  for (int row = 0; row < height; ++row) {
    std::memcpy(&pixels[static_cast<size_t>(height - 1 - row) * rowBytes], data + static_cast<size_t>(row) * rowBytes,
                rowBytes);
  }
  stbi_image_free(data);
  auto texture = std::make_shared<Texture>(width, height, std::move(pixels));
  texture->SetName(path.filename().string());
  return texture;
}

std::shared_ptr<Texture> LoadBlockAtlas() {
  // Shared by all callers; the checker is kept as well, so a failed load is not retried.
  static std::shared_ptr<Texture> atlas;
  if (atlas) return atlas;
  atlas = LoadTexturePNG(Resources::Root() / "block_atlas.png");
  if (!atlas) atlas = MakeMissingAtlas();
  atlas->SetFilter(FilterMode::Nearest);
  atlas->SetMipmapTile(16);
  return atlas;
}
