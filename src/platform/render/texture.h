// CPU-side RGBA8 images. The renderer uploads a texture when Version() moves; headless runs
// only ever read the pixels (break-particle colours, tests).
//
// Orientation: rows are stored bottom-up, so that texture coordinate v runs upwards with the
// rows. Pixel (0, 0) is the bottom-left corner of the image as it appears in the PNG file, and
// texel (u, v) is pixel (floor(u * width), floor(v * height)) with no flip anywhere else. The
// PNG loader does the one flip, on load. Rows of this buffer can be handed to glTexImage2D as
// they are, since GL also takes the first row as v = 0.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/types.h"

enum class FilterMode { Nearest, Linear };

class Texture {
 public:
  // A width x height texture of transparent black pixels.
  Texture(int width, int height);
  // Takes bottom-up RGBA8 rows. A buffer of the wrong size is padded or cut to fit, with a
  // warning, so a bad image never reads out of bounds later.
  Texture(int width, int height, std::vector<uint8_t> pixels);

  int Width() const { return _width; }
  int Height() const { return _height; }

  // x from the left, y from the BOTTOM. Coordinates outside the image clamp to the nearest
  // edge pixel, as a clamped sampler would.
  Rgba GetPixel(int x, int y) const;
  std::array<uint8_t, 4> GetPixelBytes(int x, int y) const;
  // Nearest texel at texture coordinate uv (v up), clamped to the image.
  Rgba SampleNearest(Vec2 uv) const;

  void SetPixel(int x, int y, std::array<uint8_t, 4> rgba);  // ignored outside the image

  // Bottom-up rows, width * height * 4 bytes. Writers through PixelBuffer() call MarkChanged().
  const std::vector<uint8_t>& Pixels() const { return _pixels; }
  std::vector<uint8_t>& PixelBuffer() { return _pixels; }
  void MarkChanged() { ++_version; }

  FilterMode Filter() const { return _filter; }
  void SetFilter(FilterMode filter);

  // Tile size in pixels of an atlas whose smaller copies (mipmaps) are built tile by tile, each
  // tile halved down to one pixel within itself so that no tile ever bleeds into its
  // neighbours; 0 (the default) for no smaller copies. Only sizes that are powers of two and
  // divide both sides take effect.
  int MipmapTile() const { return _mipmapTile; }
  void SetMipmapTile(int pixels);
  // The smaller copies, largest first: level k has (width >> k) x (height >> k) pixels, bottom-up
  // RGBA8 rows like Pixels(). Empty when MipmapTile() does not take effect.
  std::vector<std::vector<uint8_t>> BuildTileMipmaps() const;

  // Where the texture came from, for log lines; empty for textures made in code.
  const std::string& Name() const { return _name; }
  void SetName(std::string name) { _name = std::move(name); }

  // Moves whenever the pixels or the sampling settings change.
  uint64_t Version() const { return _version; }

 private:
  size_t Offset(int x, int y) const;

  int _width;
  int _height;
  std::vector<uint8_t> _pixels;
  FilterMode _filter = FilterMode::Linear;
  int _mipmapTile = 0;
  std::string _name;
  uint64_t _version = 0;
};

using TexturePtr = std::shared_ptr<Texture>;

// Loads a PNG (or any format stb_image reads) as RGBA8, flipped to bottom-up rows. Logs a
// warning and returns nullptr when the file is missing or unreadable. Linear filtering.
std::shared_ptr<Texture> LoadTexturePNG(const std::filesystem::path& path);

// The block atlas, Resources::Root() / "block_atlas.png", loaded on the first call and shared
// by every later one, with nearest filtering so the pixel art stays crisp. If the file cannot
// be read, a warning is logged and a magenta-and-black checker of the same layout stands in
// for it, so the game still runs and the missing art is obvious. Main thread only.
std::shared_ptr<Texture> LoadBlockAtlas();
// The block atlas is this many cells a side, whatever its size in pixels.
constexpr int BLOCK_ATLAS_DIVISIONS = 8;
