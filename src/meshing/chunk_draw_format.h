// The chunk draw format's post-pass: turns a reference mesh (one quad per
// visible face, as block geometry makes it) into what the GPU copy holds
// (platform/render/draw_buffers.h): triangles sorted by facing, faces drawn
// from an atlas's tile layers, equal neighbouring faces joined into larger
// quads that repeat their tile, cutout quads cut down to the texels their tile
// can show, and light, shade and sway per vertex.
//
// A pure function of its inputs: it reads the mesh and the light, writes only
// the scratch and the output, and keeps no state, so any thread may run it on
// meshes nobody else changes. With scratch and output reused it allocates
// nothing once they have their sizes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/render/draw_buffers.h"
#include "platform/render/mesh.h"

class Material;
class Texture;

// The light bytes of one vertex of the reference mesh (see DrawLight).
struct VertexLight {
  uint8_t level = 255;
  uint8_t shade = 255;
  uint8_t sway = 0;
  uint8_t flags = 0;
  bool operator==(const VertexLight&) const = default;
};

// The texels of one atlas tile that a cutout draw can keep, in texels from the
// tile's bottom-left corner: [x0, x1) x [y0, y1), empty when x0 >= x1. Outside
// it every sample at every level of detail is discarded.
struct TexelBox {
  uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

// Each tile's box for texels of at least `keepAlpha`. A texel of level k stands
// for its 2^k x 2^k texels of the full image, so that the box holds whatever
// any level may show.
void BuildTexelBoxes(const Texture& texture, const TileGrid& grid, uint8_t keepAlpha, std::vector<TexelBox>& boxes);

struct DrawFormatInput {
  // One entry per vertex of the mesh, or empty for full light, no shade and no
  // sway.
  std::span<const VertexLight> light;
  // The atlas the mesh is drawn with; no tiles (cols == 0) keeps plain texture
  // coordinates.
  TileGrid grid;
  // With a tiled grid and keepAlpha > 0: each tile's texel box for that alpha
  // (BuildTexelBoxes), and cutout quads are cut down to them.
  const std::vector<TexelBox>* boxes = nullptr;
  uint8_t keepAlpha = 0;
};

struct DrawFormatScratch;  // chunk_draw_format.cpp
struct DrawFormatScratchDeleter {
  void operator()(DrawFormatScratch* s) const;
};
using DrawFormatScratchPtr = std::unique_ptr<DrawFormatScratch, DrawFormatScratchDeleter>;
DrawFormatScratchPtr MakeDrawFormatScratch();

// Writes the draw format of `mesh` into `out` (its vectors are resized in
// place) and stamps it with the mesh's version. A mesh with triangle indices
// outside its vertices gives no triangles.
void BuildDrawBuffers(const Mesh& mesh, const DrawFormatInput& input, DrawFormatScratch& scratch, DrawBuffers& out);

// The direct path, for chunk meshes: the same draw format written straight from the mesher's
// quads, without a reference mesh to read back. Quad q stands for the reference mesh's vertices
// 4q .. 4q + 3 (corners in the order of its shape) and its two triangles, split along corners
// 0-2 or, flipped, 1-3; on a two-sided mesh a cube face also has the same two triangles wound
// the other way. The result is the post-pass's over that reference mesh, byte for byte.
struct ChunkQuad {
  uint16_t x = 0, y = 0, z = 0;  // the cell
  uint8_t shape = 0;             // a cube face (0..5, in face order) or a billboard quad (6..9)
  uint8_t flip = 0;
  uint16_t type = 0;  // the block's cell id
};
constexpr size_t CUBE_SHAPES = 6, QUAD_SHAPES = 10;

struct ChunkQuadsInput {
  std::span<const ChunkQuad> quads;
  // Per shape: the corners around the cell's coordinates, and the normal.
  const std::array<std::array<Vec3, 4>, QUAD_SHAPES>* corners = nullptr;
  const std::array<Vec3, QUAD_SHAPES>* normals = nullptr;
  // Texture corners by cell id and cube face (billboard quads show face 0's), and a number that
  // changes whenever they do.
  std::span<const std::array<std::array<Vec2, 4>, 6>> uvs;
  uint64_t uvVersion = 0;
  bool twoSided = false;
  // The cells lie in [0, size) on each axis.
  Int3 size{0};
};

struct ChunkDrawScratch;  // chunk_draw_direct.cpp
struct ChunkDrawScratchDeleter {
  void operator()(ChunkDrawScratch* s) const;
};
using ChunkDrawScratchPtr = std::unique_ptr<ChunkDrawScratch, ChunkDrawScratchDeleter>;
ChunkDrawScratchPtr MakeChunkDrawScratch();

// Writes the draw format of the quads into `out`, with `input.light` four entries per quad; the
// caller stamps the version. False, with `out` untouched, for quads this path does not take (a
// chunk over 62 cells along an axis, or a tile table that is not one tile per face): those go
// through a reference mesh and BuildDrawBuffers.
bool BuildChunkDrawBuffers(const ChunkQuadsInput& quads, const DrawFormatInput& input, ChunkDrawScratch& scratch,
                           DrawBuffers& out);

// Block faces are shaded by the way they face, so that the walls, floors and ledges of one
// material read as separate planes: tops brightest, bottoms darkest, the two horizontal axes at
// two levels (two walls meeting at a corner differ). In face order: up, down, right, left,
// forward, back.
inline constexpr uint8_t FACE_SHADES[6] = {255, 140, 214, 214, 184, 184};
// The shade of a face with this normal (by its largest component).
uint8_t FaceShade(const Vec3& normal);

// The draw buffers of a mesh drawn on its own with `material` (a falling
// block's face, an item): tile layers and joined faces as on a chunk, full
// light, cutouts drawn whole. Call it again whenever the mesh changes; not for
// hot paths (it allocates its scratch).
void WriteStandaloneDrawBuffers(Mesh& mesh, const Material* material);
