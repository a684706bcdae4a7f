// The draw format: exactly what the GPU copy of a mesh holds. The renderer
// uploads these buffers as they stand and draws them; it derives nothing from
// the geometry. Meshing makes them (meshing/chunk_draw_format.h: joined faces,
// trimmed cutouts, tile layers, light per vertex), which is why the layout is
// declared down here, where the renderer can read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/core/types.h"

class Material;
class Texture;

// Joined faces are at most this many blocks along a side, which keeps the
// per-vertex fog within a hair of what the single faces had; tile coordinates
// run over that many tiles.
constexpr int32_t MAX_MERGE = 4;
constexpr float TILE_SPAN = static_cast<float>(MAX_MERGE);
// Layers an atlas may have: the layer goes in one byte.
constexpr int MAX_TILE_LAYERS = 256;

// The four light bytes of a vertex (fractions of 255).
enum DrawLight : size_t {
  LIGHT_LEVEL = 0,  // how much light reaches the corner (occlusion and sky
                    // light; 255 = open sky)
  LIGHT_SHADE = 1,  // the surface's own shade (its facing, a plant's foot)
  LIGHT_SWAY = 2,   // how far the corner sways in the breeze (a plant's top)
  LIGHT_FLAGS = 3,  // LIGHT_FACES_UP, the LIGHT_SPREAD bits and spare bits
};
constexpr uint8_t LIGHT_FACES_UP = 1;  // lit as if it faced up (plants)
// A corner of a joined quad: the shader pushes it outwards in the quad's plane by a fraction of
// a pixel, so that the corners of smaller faces along the quad's sides (T-junctions) leave no
// cracks for the sky to show through. The quad's plane is across the normal's main axis a;
// outwards is + along axis (a + 1) % 3 with LIGHT_SPREAD_FIRST_UP, else -, and likewise along
// (a + 2) % 3 with LIGHT_SPREAD_SECOND_UP.
constexpr uint8_t LIGHT_SPREAD = 2;
constexpr uint8_t LIGHT_SPREAD_FIRST_UP = 4;
constexpr uint8_t LIGHT_SPREAD_SECOND_UP = 8;

// 24 bytes. The normal goes as signed bytes (the shader normalises it; axis
// normals stay exact), texture coordinates as 16-bit fractions of the texture,
// or on a tiled mesh of TILE_SPAN tiles within the tile whose layer sits in the
// normal's spare byte.
struct DrawVertex {
  float position[3];
  int8_t normal[3];
  uint8_t layer;
  uint16_t uv[2];
  uint8_t light[4];
};
static_assert(sizeof(DrawVertex) == 24);

// A nearest-filtered atlas of square tiles whose smaller copies stay inside
// each tile: its tiles can be the layers of an array texture. cols == 0 for any
// other texture.
struct TileGrid {
  int cols = 0, rows = 0, tile = 0;
  bool operator==(const TileGrid&) const = default;
};
TileGrid TileGridOf(const Texture* t);

// The least texel alpha a cutout draw with this material can keep (the shader
// discards alpha * colour alpha < cutoff, here with a hair of slack for the
// GPU's rounding); 0 where the material keeps every texel or is no cutout.
uint8_t CutoutKeepAlpha(const Material& m);

// Facing groups: +x, -x, +y, -y, +z, -z, then any other.
constexpr size_t FACE_GROUPS = 7;
constexpr size_t OTHER_GROUP = 6;

struct DrawBuffers {
  std::vector<DrawVertex> vertices;
  std::vector<uint32_t> indices;
  // Triangles sorted by facing group, nearest planes first within each. A group
  // whose every triangle faces away from the camera is skipped before the GPU
  // shades a single vertex of it, which roughly halves the geometry of a block
  // world.
  std::array<uint32_t, FACE_GROUPS + 1> groupStart{};
  std::array<float, 6> planeMin{}, planeMax{};
  std::array<uint32_t, FACE_GROUPS> groupMinVertex{}, groupMaxVertex{};
  Vec3 boundsMin{0}, boundsMax{0};
  TileGrid grid;       // the atlas the tile layers are of
  bool tiled = false;  // drawn from that atlas's tile layers (false: plain
                       // texture coordinates)
  // Cutout quads cut down to the texels of at least this alpha (0: drawn
  // whole).
  uint8_t trimAlpha = 0;
  // The Mesh::Version() these were made from; 0 for none.
  uint64_t meshVersion = 0;
};
