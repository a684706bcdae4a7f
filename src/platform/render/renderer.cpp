#include "platform/render/renderer.h"

#include <epoxy/gl.h>
#include <malloc.h>
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <tuple>
#include <unordered_map>

#include <glm/gtc/type_ptr.hpp>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/render/camera.h"
#include "platform/render/gl_program.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_components.h"
#include "platform/render/particle_system.h"
#include "platform/render/sky_pass.h"
#include "platform/render/texture.h"
#include "platform/render/wire_cube.h"
#include "platform/ui/ui_system.h"

namespace {

// ---------------------------------------------------------------- shaders
//
// One source for ES 3.0 and desktop 3.3 core: only the version line differs (desktop GLSL
// accepts and ignores the precision statements).

constexpr const char* LIT_VERTEX = R"(
precision highp float;
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_color;
#ifdef TILED
layout(location = 4) in float a_layer;
flat out float v_layer;
#endif
uniform mat4 u_model;
uniform mat4 u_viewProj;
uniform vec3 u_cameraPos;
uniform vec3 u_sunDir;
uniform float u_sun;
uniform float u_ambient;
uniform float u_time;
uniform vec2 u_fog;
uniform vec4 u_color;
uniform vec3 u_emission;
uniform vec3 u_fogColor;
out vec2 v_uv;
// Colour, light and fog fold into one factor and one term per vertex, so each pixel pays a
// single multiply-add after its texel: mix(fog colour, texel * colour * light + emission, fog)
// = texel * v_tint + v_add. Exact where the light is even across a triangle, as on every block
// face; the foot-to-top shading of plants blends with the fog a hair differently.
out vec3 v_tint;
out vec3 v_add;
void main() {
  vec4 world = u_model * vec4(a_position, 1.0);
  vec3 n = a_normal;
  float shade = 1.0;
#ifdef CUTOUT
  // Billboard corners carry black (bottom) or red (top); other faces are white. Plants are lit
  // as if they faced up, a little darker at the foot, and their tops sway in the breeze.
  float billboard = 1.0 - a_color.g;
  float top = billboard * a_color.r;
  // One phase per plant, from where the block it stands in lies (plants stand centred on
  // whole-numbered x and z of their mesh): its top moves as one, so every point of a quad
  // moves in step with its height, the corners and any point between them alike.
  vec4 cell = u_model * vec4(floor(a_position.x + 0.5), 0.0, floor(a_position.z + 0.5), 1.0);
  float phase = u_time * 1.6 + cell.x * 0.83 + cell.z * 0.61;
  world.xz += top * 0.045 * vec2(sin(phase), cos(phase * 0.77));
  n = mix(n, vec3(0.0, 1.0, 0.0), billboard);
  shade = mix(1.0, mix(0.78, 1.0, a_color.r), billboard);
#endif
  vec3 wn = mat3(u_model) * n;
  float len = length(wn);
  wn = len > 0.0 ? wn / len : vec3(0.0, 1.0, 0.0);
  float light = shade * (u_ambient + u_sun * max(dot(wn, -u_sunDir), 0.0));
  // Linear fog by distance: 1 keeps the surface, 0 is all fog.
  float fog = clamp((u_fog.y - distance(world.xyz, u_cameraPos)) / max(u_fog.y - u_fog.x, 0.0001), 0.0, 1.0);
  v_tint = u_color.rgb * (light * fog);
  v_add = u_emission * fog + u_fogColor * (1.0 - fog);
#ifdef TILED
  v_uv = a_uv * TILE_SPAN;
  v_layer = a_layer;
#else
  v_uv = a_uv;
#endif
  gl_Position = u_viewProj * world;
}
)";

constexpr const char* LIT_FRAGMENT = R"(
precision highp float;
#ifdef TILED
// One layer per atlas tile, repeating: a quad over several equal faces shows the tile once per
// block, and the level of detail is what the atlas itself would give.
uniform mediump sampler2DArray u_texture;
flat in float v_layer;
#define SAMPLE(uv) texture(u_texture, vec3(uv, v_layer))
#else
uniform sampler2D u_texture;
#define SAMPLE(uv) texture(u_texture, uv)
#endif
uniform vec4 u_color;
uniform float u_cutoff;
uniform float u_opaque;
in vec2 v_uv;
in vec3 v_tint;
in vec3 v_add;
out vec4 o_color;
void main() {
  vec4 t = SAMPLE(v_uv);
  float alpha = t.a * u_color.a;
#ifdef CUTOUT
  if (alpha < u_cutoff) discard;
#endif
  o_color = vec4(t.rgb * v_tint + v_add, max(alpha, u_opaque));
}
)";

constexpr const char* COLOR_VERTEX = R"(
precision highp float;
layout(location = 0) in vec3 a_position;
layout(location = 3) in vec4 a_color;
uniform mat4 u_viewProj;
uniform vec3 u_cameraPos;
uniform vec2 u_fog;
out vec4 v_color;
out float v_fog;
void main() {
  v_color = a_color;
  v_fog = clamp((u_fog.y - distance(a_position, u_cameraPos)) / max(u_fog.y - u_fog.x, 0.0001), 0.0, 1.0);
  gl_Position = u_viewProj * vec4(a_position, 1.0);
}
)";

constexpr const char* COLOR_FRAGMENT = R"(
precision highp float;
uniform vec3 u_fogColor;
in vec4 v_color;
in float v_fog;
out vec4 o_color;
void main() {
  o_color = vec4(mix(u_fogColor, v_color.rgb, v_fog), v_color.a);
}
)";

struct LitProgram {
  GLuint id = 0;
  GLint model = -1, viewProj = -1, cameraPos = -1, sunDir = -1, sun = -1, ambient = -1, time = -1;
  GLint texture = -1, color = -1, emission = -1, fogColor = -1, fog = -1, cutoff = -1, opaque = -1;
  void Locate() {
    model = glGetUniformLocation(id, "u_model");
    viewProj = glGetUniformLocation(id, "u_viewProj");
    cameraPos = glGetUniformLocation(id, "u_cameraPos");
    sunDir = glGetUniformLocation(id, "u_sunDir");
    sun = glGetUniformLocation(id, "u_sun");
    ambient = glGetUniformLocation(id, "u_ambient");
    time = glGetUniformLocation(id, "u_time");
    texture = glGetUniformLocation(id, "u_texture");
    color = glGetUniformLocation(id, "u_color");
    emission = glGetUniformLocation(id, "u_emission");
    fogColor = glGetUniformLocation(id, "u_fogColor");
    fog = glGetUniformLocation(id, "u_fog");
    cutoff = glGetUniformLocation(id, "u_cutoff");
    opaque = glGetUniformLocation(id, "u_opaque");
  }
};

struct ColorProgram {
  GLuint id = 0;
  GLint viewProj = -1, cameraPos = -1, fogColor = -1, fog = -1;
  void Locate() {
    viewProj = glGetUniformLocation(id, "u_viewProj");
    cameraPos = glGetUniformLocation(id, "u_cameraPos");
    fogColor = glGetUniformLocation(id, "u_fogColor");
    fog = glGetUniformLocation(id, "u_fog");
  }
};

// Interleaved vertex of the lit meshes: 24 bytes. The normal goes as signed bytes (the shader
// normalises it anyway; block faces' axis normals stay exact), texture coordinates as 16-bit
// fractions of the texture (within a thousandth of a texel on a 4,096-texel side; every texture
// clamps to its edge, so a coordinate outside 0..1 samples the same clamped). Meshes drawn from
// a tile atlas carry coordinates within the tile instead, as fractions of TILE_SPAN tiles (joined
// faces repeat the tile), and the tile's layer in the normal's spare byte.
struct LitVertex {
  float position[3];
  int8_t normal[3];
  uint8_t layer;
  uint16_t uv[2];
  uint8_t color[4];
};

// A nearest-filtered atlas of square tiles whose smaller copies stay inside each tile: its tiles
// can be the layers of an array texture. cols == 0 for any other texture.
struct TileGrid {
  int cols = 0, rows = 0, tile = 0;
  bool operator==(const TileGrid&) const = default;
};

TileGrid TileGridOf(const Texture* t) {
  if (!t || t->Filter() != FilterMode::Nearest) return {};
  const int tile = t->MipmapTile();
  if (tile < 2 || (tile & (tile - 1)) != 0 || t->Width() % tile != 0 || t->Height() % tile != 0) return {};
  return {t->Width() / tile, t->Height() / tile, tile};
}

// The texels of one atlas tile that a cutout draw can keep, in texels from the tile's
// bottom-left corner: [x0, x1) x [y0, y1), empty when x0 >= x1. Outside it every sample at
// every level of detail is discarded.
struct TexelBox {
  uint16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

// Each tile's box for texels of at least `keepAlpha`. A texel of level k stands for its
// 2^k x 2^k texels of the full image, so that the box holds whatever any level may show.
void BuildTexelBoxes(const Texture& texture, const TileGrid& grid, uint8_t keepAlpha, std::vector<TexelBox>& boxes) {
  const std::vector<std::vector<uint8_t>> levels = texture.BuildTileMipmaps();
  const auto tile = static_cast<uint16_t>(grid.tile);
  boxes.assign(static_cast<size_t>(grid.cols) * static_cast<size_t>(grid.rows), TexelBox{tile, tile, 0, 0});
  for (size_t k = 0; k <= levels.size(); ++k) {
    const std::vector<uint8_t>& image = k == 0 ? texture.Pixels() : levels[k - 1];
    const int size = grid.tile >> k, width = texture.Width() >> k;
    for (int row = 0; row < grid.rows; ++row)
      for (int col = 0; col < grid.cols; ++col) {
        TexelBox& b = boxes[static_cast<size_t>(row * grid.cols + col)];
        for (int y = 0; y < size; ++y)
          for (int x = 0; x < size; ++x) {
            const size_t at = (static_cast<size_t>(row * size + y) * static_cast<size_t>(width) +
                               static_cast<size_t>(col * size + x)) * 4 + 3;
            if (image[at] < keepAlpha) continue;
            b.x0 = std::min(b.x0, static_cast<uint16_t>(x << k));
            b.y0 = std::min(b.y0, static_cast<uint16_t>(y << k));
            b.x1 = std::max(b.x1, static_cast<uint16_t>((x + 1) << k));
            b.y1 = std::max(b.y1, static_cast<uint16_t>((y + 1) << k));
          }
      }
  }
}

// The least texel alpha a cutout draw with this material can keep (the shader discards
// alpha * colour alpha < cutoff, here with a hair of slack for the GPU's rounding); 0 where
// the material keeps every texel or is no cutout.
uint8_t CutoutKeepAlpha(const Material& m) {
  if (m.renderMode != RenderMode::Cutout || !(m.alphaCutoff > 0)) return 0;
  const float a = m.GetColor().a;
  if (!(a > 0)) return 0;
  const float need = std::ceil((m.alphaCutoff - 1e-4f) / a * 255.0f);
  return static_cast<uint8_t>(std::clamp(need, 1.0f, 255.0f));
}

// The four corners of triangles t and t + 1 when the two share one edge and nothing else, so
// that they make one quad; false otherwise.
bool QuadCorners(const std::vector<int32_t>& tri, size_t t, std::array<size_t, 4>& corner) {
  size_t count = 0, shared = 0;
  for (size_t c = 0; c < 6; ++c) {
    const auto i = static_cast<size_t>(tri[t * 3 + c]);
    bool seen = false;
    for (size_t k = 0; k < count; ++k) seen = seen || corner[k] == i;
    if (seen) {
      ++shared;
    } else if (count < 4) {
      corner[count++] = i;
    } else {
      return false;
    }
  }
  return count == 4 && shared == 2;
}

struct ColorVertex {
  float position[3];
  uint8_t color[4];
};

uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
int8_t ToSignedByte(float v) { return static_cast<int8_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 127.0f)); }
uint16_t ToUnorm16(float v) { return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f)); }

constexpr size_t FACE_GROUPS = 7;
constexpr size_t OTHER_GROUP = 6;

struct GpuMesh {
  std::weak_ptr<Mesh> source;
  uint64_t version = 0;
  bool uploaded = false;
  TileGrid grid;       // the atlas it was uploaded for
  bool tiled = false;  // drawn from that atlas's tile layers (false: plain texture coordinates)
  GLuint vao = 0, vbo = 0, ebo = 0;
  GLsizei indexCount = 0;
  GLenum indexType = GL_UNSIGNED_INT;  // 16-bit indices whenever the vertices allow
  uint32_t indexSize = 4;
  Vec3 boundsMin{0}, boundsMax{0};
  // Triangles sorted by facing: +x, -x, +y, -y, +z, -z, then any other. A group whose every
  // triangle faces away from the camera is skipped before the GPU shades a single vertex of it,
  // which roughly halves the geometry of a block world.
  std::array<uint32_t, FACE_GROUPS + 1> groupStart{};
  std::array<float, 6> planeMin{}, planeMax{};
  std::array<uint32_t, FACE_GROUPS> groupMinVertex{}, groupMaxVertex{};
  // Quads cut down to their tile's texel box, for texels of at least this alpha in that
  // texture's version (0: drawn whole).
  uint8_t trimAlpha = 0;
  std::weak_ptr<Texture> trimTexture;
  uint64_t trimVersion = 0;
  uint64_t trimEpoch = 0;
};

struct GpuTexture {
  std::weak_ptr<Texture> source;
  uint64_t version = 0;
  bool uploaded = false;
  GLuint id = 0;
  uint64_t layersVersion = 0;
  bool layersUploaded = false;
  GLuint layers = 0;  // the atlas's tiles as an array texture, made when a tiled mesh needs it
  bool boxesBuilt = false;
  uint64_t boxesVersion = 0;
  uint8_t boxesAlpha = 0;
  std::vector<TexelBox> boxes;  // per tile, for cutout quads (see BuildTexelBoxes)
};

// One unit square of a tiled mesh that may join its neighbours: those on the same surface
// (facing, plane, grid offset, tile, turn, normal and colour) at grid cells (x, y).
struct MergeFace {
  uint8_t group = 0, orientation = 0;
  uint16_t layer = 0;
  float plane = 0;
  Vec2 offset{0};  // of the grid, within a block
  Vec3 normal{0};
  uint8_t colour[sizeof(Rgba)] = {};
  int32_t x = 0, y = 0;
  uint32_t source = 0;  // a vertex of the square, for its normal and colour

  auto Surface() const {
    return std::tie(group, plane, offset.x, offset.y, layer, orientation, normal.x, normal.y, normal.z);
  }
  bool SameSurface(const MergeFace& o) const {
    return Surface() == o.Surface() && std::memcmp(colour, o.colour, sizeof colour) == 0;
  }
  bool operator<(const MergeFace& o) const {
    if (Surface() != o.Surface()) return Surface() < o.Surface();
    if (const int c = std::memcmp(colour, o.colour, sizeof colour)) return c < 0;
    return std::tie(y, x) < std::tie(o.y, o.x);
  }
};

struct MergeRect {
  int32_t x, y, w, h;
};

// A quad cut down to its tile's texel box: corners by side (bit 0 at the high u, bit 1 at the
// high v) and the two triangles as the mesh had them, by corner. `empty` drops the quad.
struct TrimQuad {
  std::array<LitVertex, 4> corners{};
  std::array<uint8_t, 6> order{};
  bool empty = false;
};
constexpr int32_t NOT_TRIMMED = -1, TRIMMED_WITH_PREVIOUS = -2;

// Texture coordinates within a tile may stray this far past its edges (in tiles) and still
// count as that tile; merged quads keep this far inside their outer edges.
constexpr float TILE_SLACK = 1.0f / 64;
constexpr float TILE_INSET = 1.0f / 4096;
constexpr int32_t MAX_MERGE = 4;
// The span of tile coordinates a vertex can carry: the longest joined side.
constexpr float TILE_SPAN = static_cast<float>(MAX_MERGE);
// Layers an atlas may have: the layer goes in one byte.
constexpr int MAX_TILE_LAYERS = 256;

struct DrawItem {
  GpuMesh* mesh;
  const Material* material;
  Mat4 model;
  Vec3 localCamera;  // the camera's position in the mesh's own space
  float distance;
};

// Which facing group a triangle belongs to, and the coordinate of its plane for the axis groups.
size_t FaceGroup(const Vec3& a, const Vec3& b, const Vec3& c, float& plane) {
  const Vec3 n = glm::cross(b - a, c - a);
  const Vec3 m = glm::abs(n);
  const int axis = m.x >= m.y && m.x >= m.z ? 0 : (m.y >= m.z ? 1 : 2);
  const float major = m[axis];
  if (major <= 0 || m[(axis + 1) % 3] > major * 1e-4f || m[(axis + 2) % 3] > major * 1e-4f) return OTHER_GROUP;
  plane = a[axis];
  return static_cast<size_t>(axis * 2 + (n[axis] < 0 ? 1 : 0));
}

// Frustum planes (ax + by + cz + d >= 0 inside) from a view-projection matrix.
struct Frustum {
  std::array<Vec4, 6> planes{};
  explicit Frustum(const Mat4& m) {
    const Vec4 r0(m[0][0], m[1][0], m[2][0], m[3][0]);
    const Vec4 r1(m[0][1], m[1][1], m[2][1], m[3][1]);
    const Vec4 r2(m[0][2], m[1][2], m[2][2], m[3][2]);
    const Vec4 r3(m[0][3], m[1][3], m[2][3], m[3][3]);
    planes = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
  }
  bool Intersects(const Vec3& centre, const Vec3& extent) const {
    for (const Vec4& p : planes) {
      const float d = p.x * centre.x + p.y * centre.y + p.z * centre.z + p.w;
      const float r = std::abs(p.x) * extent.x + std::abs(p.y) * extent.y + std::abs(p.z) * extent.z;
      if (d + r < 0) return false;
    }
    return true;
  }
};

// True when every point of the box lies farther than `distance` from `point`.
bool BeyondDistance(const Vec3& centre, const Vec3& extent, const Vec3& point, float distance) {
  const Vec3 d = glm::max(glm::abs(point - centre) - extent, Vec3(0));
  return glm::dot(d, d) > distance * distance;
}

// Wire-cube edges as pairs of corner indices (corner bits: x, y, z).
constexpr std::array<std::array<int, 2>, 12> CUBE_EDGES = {{
    {0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7},
}};

}  // namespace

struct GlRenderer::Impl {
  Engine& engine;
  bool ready = false;
  LitProgram opaque, cutout, opaqueTiled, cutoutTiled;
  ColorProgram color;
  GLuint whiteTexture = 0;
  GLuint dynamicVao = 0, dynamicVbo = 0;
  size_t dynamicCapacity = 0;
  std::unordered_map<const Mesh*, GpuMesh> meshes;
  std::unordered_map<const Texture*, GpuTexture> textures;
  std::vector<DrawItem> opaqueItems, cutoutItems, transparentItems;
  std::vector<LitVertex> uploadVertices;
  std::vector<uint8_t> triangleGroup;
  std::vector<float> trianglePlane;
  std::vector<uint16_t> triangleLayer;
  std::vector<uint8_t> triangleMerged;
  std::vector<MergeFace> mergeFaces;
  std::vector<MergeRect> openRects;
  std::vector<uint32_t> groupTriangles;
  std::vector<std::pair<size_t, size_t>> surfaces;
  std::vector<int32_t> sortedIndices;
  std::vector<uint16_t> shortIndices;
  std::vector<int32_t> vertexRemap;
  std::vector<int32_t> triangleTrim;  // per triangle: its TrimQuad, or one of the values above
  std::vector<TrimQuad> trimQuads;
  bool trimCutouts = true;
  uint64_t trimEpoch = 0;  // moves when trimCutouts does: meshes go up again
  std::vector<ColorVertex> lines, quads;
  RenderStats stats;
  struct Begun {
    bool cleared = false;
    int width = 0, height = 0;
    Rgba sky{};
  } begun;  // what BeginFrame cleared for the coming Draw
  // Software GL bins a whole frame on this thread before its raster threads start; handing it
  // the nearest chunks early lets those threads draw while the rest is still being binned.
  // (Never on a GPU: a tiled one would have to resolve and reload its tiles at every flush.)
  size_t flushEvery = 0;
  GLint maxLayers = 0;
  bool warnedReleasedCopy = false;
  SkyPass skyPass;

  explicit Impl(Engine& e) : engine(e) {}

  ~Impl() {
    for (auto& [key, m] : meshes) Release(m);
    for (auto& [key, t] : textures) {
      if (t.id) glDeleteTextures(1, &t.id);
      if (t.layers) glDeleteTextures(1, &t.layers);
    }
    if (whiteTexture) glDeleteTextures(1, &whiteTexture);
    if (dynamicVbo) glDeleteBuffers(1, &dynamicVbo);
    if (dynamicVao) glDeleteVertexArrays(1, &dynamicVao);
    for (GLuint p : {opaque.id, cutout.id, opaqueTiled.id, cutoutTiled.id, color.id})
      if (p) glDeleteProgram(p);
  }

  static void Release(GpuMesh& m) {
    if (m.vao) glDeleteVertexArrays(1, &m.vao);
    if (m.vbo) glDeleteBuffers(1, &m.vbo);
    if (m.ebo) glDeleteBuffers(1, &m.ebo);
    m.vao = m.vbo = m.ebo = 0;
  }

  static bool SameOwner(const std::weak_ptr<Mesh>& w, const MeshPtr& p) {
    return !w.owner_before(p) && !p.owner_before(w);
  }
  static bool SameTexture(const std::weak_ptr<Texture>& w, const TexturePtr& p) {
    return !w.owner_before(p) && !p.owner_before(w);
  }

  void Init(bool gles) {
    const std::string header = gles ? "#version 300 es\n" : "#version 330 core\n";
    opaque.id = LinkProgram(header, LIT_VERTEX, LIT_FRAGMENT);
    cutout.id = LinkProgram(header + "#define CUTOUT 1\n", LIT_VERTEX, LIT_FRAGMENT);
    const std::string tiled = "#define TILED 1\n#define TILE_SPAN " + std::to_string(MAX_MERGE) + ".0\n";
    opaqueTiled.id = LinkProgram(header + tiled, LIT_VERTEX, LIT_FRAGMENT);
    cutoutTiled.id = LinkProgram(header + "#define CUTOUT 1\n" + tiled, LIT_VERTEX, LIT_FRAGMENT);
    color.id = LinkProgram(header, COLOR_VERTEX, COLOR_FRAGMENT);
    ready = opaque.id && cutout.id && opaqueTiled.id && cutoutTiled.id && color.id;
    if (!ready) {
      Log::Warning("The renderer's shaders did not build: the world will not be drawn.");
      return;
    }
    skyPass.Init(header.c_str());
    opaque.Locate();
    cutout.Locate();
    opaqueTiled.Locate();
    cutoutTiled.Locate();
    glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &maxLayers);
    color.Locate();
    const auto* rendererName = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (rendererName && std::strstr(rendererName, "llvmpipe")) {
      // The software rasteriser allocates and frees large vertex and bin buffers on every draw;
      // with the C library's default limits each of them is a fresh mapping and a storm of page
      // faults. Keep them on the heap instead.
      mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
      mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
      // Every 8 meshes: with joined faces a chunk is quick to bin, and 16 left the raster
      // threads waiting longer than the extra flushes cost.
      flushEvery = 8;
    }
    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &whiteTexture);
    glBindTexture(GL_TEXTURE_2D, whiteTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenVertexArrays(1, &dynamicVao);
    glGenBuffers(1, &dynamicVbo);
    glBindVertexArray(dynamicVao);
    glBindBuffer(GL_ARRAY_BUFFER, dynamicVbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(ColorVertex), nullptr);
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ColorVertex),
                          reinterpret_cast<const void*>(offsetof(ColorVertex, color)));
    glBindVertexArray(0);
  }

  // The GPU copy of a mesh, uploaded when its version moved, it is drawn with another atlas or
  // its cut quads no longer suit the material. nullptr for nothing to draw.
  GpuMesh* Prepare(const MeshPtr& mesh, const Material& material) {
    const TexturePtr& texture = material.mainTexture;
    GpuMesh& g = meshes[mesh.get()];
    if (!SameOwner(g.source, mesh)) {
      // A new mesh, or a new one at the address of a dead one: start over.
      g.source = mesh;
      g.uploaded = false;
    }
    TileGrid grid = TileGridOf(texture.get());
    if (grid.cols * grid.rows > std::min(maxLayers, MAX_TILE_LAYERS)) grid = {};
    // A mesh that let its CPU copy go stays as it went up (drawn only with its own atlas, and
    // with its quads cut for the material it first had; chunk materials never change that).
    const bool regrid = !(g.grid == grid) && !mesh->CpuCopyReleased();
    // Quads cut for texels of a higher alpha than the material now keeps, or for other pixels,
    // would miss texels: such a copy goes up again (whole where nothing may be cut).
    const uint8_t keep = trimCutouts && grid.cols > 0 ? CutoutKeepAlpha(material) : 0;
    const bool staleTrim = g.trimAlpha > 0 && (keep < g.trimAlpha || !SameTexture(g.trimTexture, texture) ||
                                               g.trimVersion != texture->Version());
    const bool retrim = (staleTrim || g.trimEpoch != trimEpoch) && !mesh->CpuCopyReleased();
    if (!g.uploaded || g.version != mesh->Version() || regrid || retrim) Upload(g, *mesh, grid, texture, keep);
    return g.indexCount > 0 ? &g : nullptr;
  }

  void Upload(GpuMesh& g, Mesh& mesh, const TileGrid& grid, const TexturePtr& texture, uint8_t keepAlpha) {
    if (mesh.CpuCopyReleased() && !warnedReleasedCopy) {
      // Another renderer took this version and freed what this one needed.
      Log::Warning("A mesh's CPU copy was freed before this renderer had it: drawn plain or not at all.");
      warnedReleasedCopy = true;
    }
    g.uploaded = true;
    g.version = mesh.Version();
    g.grid = grid;
    g.tiled = false;
    g.trimAlpha = 0;
    g.trimEpoch = trimEpoch;
    const auto& pos = mesh.Vertices();
    const auto& tri = mesh.Triangles();
    const size_t n = pos.size();
    g.indexCount = 0;
    bool valid = tri.size() % 3 == 0;
    for (int32_t i : tri) valid = valid && i >= 0 && static_cast<size_t>(i) < n;
    if (!valid) {
      Log::Warning("Mesh with triangle indices outside its vertices: not drawn.");
      return;
    }
    if (tri.empty()) return;
    const size_t triangles = tri.size() / 3;
    triangleGroup.resize(triangles);
    trianglePlane.resize(triangles);
    for (size_t t = 0; t < triangles; ++t) {
      float plane = 0;
      triangleGroup[t] = static_cast<uint8_t>(FaceGroup(pos[static_cast<size_t>(tri[t * 3])],
                                                        pos[static_cast<size_t>(tri[t * 3 + 1])],
                                                        pos[static_cast<size_t>(tri[t * 3 + 2])], plane));
      trianglePlane[t] = plane;
    }
    g.tiled = grid.cols > 0 && FindTiles(mesh, grid);
    mergeFaces.clear();
    triangleMerged.assign(triangles, 0);
    if (g.tiled) FindMergeableQuads(mesh, grid);
    trimQuads.clear();
    if (g.tiled && keepAlpha > 0 && texture) {
      FindTrimmableQuads(mesh, grid, TexelBoxesFor(texture, grid, keepAlpha));
      g.trimAlpha = keepAlpha;
      g.trimTexture = texture;
      g.trimVersion = texture->Version();
    }

    // Group by group: the triangles as they are, then the merged rectangles. Vertices go in the
    // order the groups first use them, so that each group reads one compact range of the vertex
    // buffer (glDrawRangeElements then shades only that range).
    vertexRemap.assign(n, -1);
    uploadVertices.clear();
    sortedIndices.clear();
    g.planeMin.fill(std::numeric_limits<float>::max());
    g.planeMax.fill(std::numeric_limits<float>::lowest());
    g.groupMinVertex.fill(std::numeric_limits<uint32_t>::max());
    g.groupMaxVertex.fill(0);
    std::sort(mergeFaces.begin(), mergeFaces.end());
    size_t nextMerge = 0;
    for (size_t k = 0; k < FACE_GROUPS; ++k) {
      g.groupStart[k] = static_cast<uint32_t>(sortedIndices.size());
      // Nearest planes first, whichever side the camera is on (a face is seen only from
      // beyond its plane), so that hidden faces of the same mesh fail the depth test early.
      const float toFront = k == OTHER_GROUP ? 0.0f : k % 2 == 0 ? -1.0f : 1.0f;
      groupTriangles.clear();
      for (size_t t = 0; t < triangles; ++t)
        if (triangleGroup[t] == k && !triangleMerged[t]) groupTriangles.push_back(static_cast<uint32_t>(t));
      std::stable_sort(groupTriangles.begin(), groupTriangles.end(), [&](uint32_t x, uint32_t y) {
        return trianglePlane[x] * toFront < trianglePlane[y] * toFront;
      });
      surfaces.clear();
      for (; nextMerge < mergeFaces.size() && mergeFaces[nextMerge].group == k;) {
        size_t end = nextMerge;
        while (end < mergeFaces.size() && mergeFaces[end].SameSurface(mergeFaces[nextMerge])) ++end;
        surfaces.emplace_back(nextMerge, end);
        nextMerge = end;
      }
      if (toFront < 0) std::reverse(surfaces.begin(), surfaces.end());
      size_t nextTriangle = 0, nextSurface = 0;
      while (nextTriangle < groupTriangles.size() || nextSurface < surfaces.size()) {
        const bool triangleFirst =
            nextSurface == surfaces.size() ||
            (nextTriangle < groupTriangles.size() && trianglePlane[groupTriangles[nextTriangle]] * toFront <=
                                                         mergeFaces[surfaces[nextSurface].first].plane * toFront);
        if (!triangleFirst) {
          const auto [begin, end] = surfaces[nextSurface++];
          g.planeMin[k] = std::min(g.planeMin[k], mergeFaces[begin].plane);
          g.planeMax[k] = std::max(g.planeMax[k], mergeFaces[begin].plane);
          MergeSurface(mesh, begin, end);
          continue;
        }
        const size_t t = groupTriangles[nextTriangle++];
        if (k != OTHER_GROUP) {
          g.planeMin[k] = std::min(g.planeMin[k], trianglePlane[t]);
          g.planeMax[k] = std::max(g.planeMax[k], trianglePlane[t]);
        }
        if (!trimQuads.empty() && triangleTrim[t] != NOT_TRIMMED) {
          // The pair goes as one cut quad, at its first triangle.
          if (triangleTrim[t] >= 0) EmitTrimmedQuad(trimQuads[static_cast<size_t>(triangleTrim[t])]);
          continue;
        }
        const auto layer = static_cast<uint8_t>(g.tiled ? triangleLayer[t] : 0);
        for (size_t c = 0; c < 3; ++c) {
          const auto i = static_cast<size_t>(tri[t * 3 + c]);
          int32_t r = vertexRemap[i];
          // A vertex shared by triangles of two tiles needs one copy per tile.
          if (r < 0 || uploadVertices[static_cast<size_t>(r)].layer != layer) {
            r = static_cast<int32_t>(uploadVertices.size());
            if (vertexRemap[i] < 0) vertexRemap[i] = r;
            uploadVertices.push_back(SourceVertex(mesh, i, grid, g.tiled, layer));
          }
          sortedIndices.push_back(r);
        }
      }
      // A group may share vertices with an earlier one: its range is what its indices use.
      for (size_t at = g.groupStart[k]; at < sortedIndices.size(); ++at) {
        const auto r = static_cast<uint32_t>(sortedIndices[at]);
        g.groupMinVertex[k] = std::min(g.groupMinVertex[k], r);
        g.groupMaxVertex[k] = std::max(g.groupMaxVertex[k], r);
      }
    }
    g.groupStart[FACE_GROUPS] = static_cast<uint32_t>(sortedIndices.size());
    Vec3 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
    for (const LitVertex& v : uploadVertices) {
      lo = glm::min(lo, Vec3(v.position[0], v.position[1], v.position[2]));
      hi = glm::max(hi, Vec3(v.position[0], v.position[1], v.position[2]));
    }
    g.boundsMin = lo;
    g.boundsMax = hi;
    if (!g.vao) {
      glGenVertexArrays(1, &g.vao);
      glGenBuffers(1, &g.vbo);
      glGenBuffers(1, &g.ebo);
      glBindVertexArray(g.vao);
      glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
      const auto stride = static_cast<GLsizei>(sizeof(LitVertex));
      glEnableVertexAttribArray(0);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(LitVertex, position)));
      glEnableVertexAttribArray(1);
      glVertexAttribPointer(1, 3, GL_BYTE, GL_TRUE, stride, reinterpret_cast<const void*>(offsetof(LitVertex, normal)));
      glEnableVertexAttribArray(2);
      glVertexAttribPointer(2, 2, GL_UNSIGNED_SHORT, GL_TRUE, stride, reinterpret_cast<const void*>(offsetof(LitVertex, uv)));
      glEnableVertexAttribArray(3);
      glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<const void*>(offsetof(LitVertex, color)));
      glEnableVertexAttribArray(4);
      glVertexAttribPointer(4, 1, GL_UNSIGNED_BYTE, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(LitVertex, layer)));
    } else {
      glBindVertexArray(g.vao);
      glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    }
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(uploadVertices.size() * sizeof(LitVertex)),
                 uploadVertices.data(), GL_STATIC_DRAW);
    // The element buffer binding is part of the VAO state. A chunk's vertices fit 16-bit
    // indices, half the size of the element buffer.
    if (uploadVertices.size() <= 65536) {
      shortIndices.resize(sortedIndices.size());
      for (size_t k = 0; k < sortedIndices.size(); ++k) shortIndices[k] = static_cast<uint16_t>(sortedIndices[k]);
      g.indexType = GL_UNSIGNED_SHORT;
      g.indexSize = sizeof(uint16_t);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(shortIndices.size() * sizeof(uint16_t)),
                   shortIndices.data(), GL_STATIC_DRAW);
    } else {
      g.indexType = GL_UNSIGNED_INT;
      g.indexSize = sizeof(uint32_t);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(sortedIndices.size() * sizeof(int32_t)),
                   sortedIndices.data(), GL_STATIC_DRAW);
    }
    glBindVertexArray(0);
    g.indexCount = static_cast<GLsizei>(sortedIndices.size());
    mesh.ReleaseCpuCopy();
  }

  // Vertex i of the mesh; on a tiled mesh its coordinates become ones within the tile `layer`.
  static LitVertex SourceVertex(const Mesh& mesh, size_t i, const TileGrid& grid, bool tiled, uint8_t layer) {
    const auto& nrm = mesh.Normals();
    const auto& uv = mesh.UVs();
    const auto& col = mesh.Colors();
    LitVertex v{};
    std::memcpy(v.position, &mesh.Vertices()[i], sizeof v.position);
    const Vec3 nn = i < nrm.size() ? nrm[i] : Vec3(0, 1, 0);
    v.normal[0] = ToSignedByte(nn.x);
    v.normal[1] = ToSignedByte(nn.y);
    v.normal[2] = ToSignedByte(nn.z);
    v.layer = layer;
    Vec2 t = i < uv.size() ? uv[i] : Vec2(0);
    if (tiled) {
      const int colIndex = layer % grid.cols, rowIndex = layer / grid.cols;
      t = glm::clamp(Vec2(t.x * static_cast<float>(grid.cols) - static_cast<float>(colIndex),
                          t.y * static_cast<float>(grid.rows) - static_cast<float>(rowIndex)),
                     Vec2(0), Vec2(1)) /
          TILE_SPAN;
    }
    v.uv[0] = ToUnorm16(t.x);
    v.uv[1] = ToUnorm16(t.y);
    const Rgba c = i < col.size() ? col[i] : Rgba{};
    v.color[0] = ToByte(c.r);
    v.color[1] = ToByte(c.g);
    v.color[2] = ToByte(c.b);
    v.color[3] = ToByte(c.a);
    return v;
  }

  // Each triangle's tile, or false when some triangle's coordinates reach beyond one tile (such
  // a mesh keeps plain atlas coordinates).
  bool FindTiles(const Mesh& mesh, const TileGrid& grid) {
    const auto& uv = mesh.UVs();
    const auto& tri = mesh.Triangles();
    const size_t triangles = tri.size() / 3;
    const Vec2 size(static_cast<float>(grid.cols), static_cast<float>(grid.rows));
    triangleLayer.resize(triangles);
    for (size_t t = 0; t < triangles; ++t) {
      Vec2 at[3];
      for (size_t c = 0; c < 3; ++c) {
        const auto i = static_cast<size_t>(tri[t * 3 + c]);
        if (i >= uv.size()) return false;
        at[c] = uv[i] * size;
      }
      const Vec2 cell = glm::floor((at[0] + at[1] + at[2]) / 3.0f);
      if (cell.x < 0 || cell.y < 0 || cell.x >= size.x || cell.y >= size.y) return false;
      for (const Vec2& a : at) {
        const Vec2 local = a - cell;
        if (local.x < -TILE_SLACK || local.y < -TILE_SLACK || local.x > 1 + TILE_SLACK || local.y > 1 + TILE_SLACK)
          return false;
      }
      triangleLayer[t] = static_cast<uint16_t>(cell.y * size.x + cell.x);
    }
    return true;
  }

  // Pairs of triangles that make one axis-aligned unit square on a whole-numbered grid, showing
  // one whole tile in one of its eight turns, with one normal and colour: such squares side by
  // side become one rectangle.
  void FindMergeableQuads(const Mesh& mesh, const TileGrid& grid) {
    const auto& pos = mesh.Vertices();
    const auto& nrm = mesh.Normals();
    const auto& uv = mesh.UVs();
    const auto& col = mesh.Colors();
    const auto& tri = mesh.Triangles();
    const size_t triangles = tri.size() / 3;
    const Vec2 size(static_cast<float>(grid.cols), static_cast<float>(grid.rows));
    for (size_t t = 0; t + 1 < triangles; ++t) {
      const size_t group = triangleGroup[t];
      if (group == OTHER_GROUP || triangleGroup[t + 1] != group || triangleLayer[t] != triangleLayer[t + 1] ||
          trianglePlane[t] != trianglePlane[t + 1])
        continue;
      // The four corners: the shared edge must be the square's diagonal.
      std::array<size_t, 4> corner{};
      if (!QuadCorners(tri, t, corner)) continue;
      const int axis = static_cast<int>(group / 2), a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
      Vec2 lo(std::numeric_limits<float>::max());
      for (size_t i : corner) lo = glm::min(lo, Vec2(pos[i][a1], pos[i][a2]));
      // Squares join on a grid of whole blocks, which may sit at any offset (block corners are
      // often at half-numbered coordinates).
      if (!(std::abs(lo.x) < 1e6f && std::abs(lo.y) < 1e6f)) continue;
      const Vec2 cellAt = glm::floor(lo), offset = lo - cellAt;
      const uint16_t layer = triangleLayer[t];
      const Vec2 cell(static_cast<float>(layer % grid.cols), static_cast<float>(layer / grid.cols));
      const Vec3 normal = corner[0] < nrm.size() ? nrm[corner[0]] : Vec3(0, 1, 0);
      const Rgba colour = corner[0] < col.size() ? col[corner[0]] : Rgba{};
      // Corner bits: which side of the square (q) and of the tile (l) it lies on, per axis.
      std::array<int, 4> q{}, l{};
      bool ok = true;
      for (size_t k = 0; k < 4 && ok; ++k) {
        const size_t i = corner[k];
        const Vec2 d = Vec2(pos[i][a1], pos[i][a2]) - lo;
        const Vec2 local = uv[i] * size - cell;
        const auto bit = [&](float x, int& b) {
          if (std::abs(x) <= TILE_SLACK) b = 0;
          else if (std::abs(x - 1) <= TILE_SLACK) b = 1;
          else ok = false;
        };
        int qx = 0, qy = 0, lx = 0, ly = 0;
        if (d.x != 0 && d.x != 1) ok = false;
        if (d.y != 0 && d.y != 1) ok = false;
        qx = d.x == 1, qy = d.y == 1;
        bit(local.x, lx);
        bit(local.y, ly);
        q[k] = qx | qy << 1;
        l[k] = lx | ly << 1;
        ok = ok && (i < nrm.size() ? nrm[i] : Vec3(0, 1, 0)) == normal && (i < col.size() ? col[i] : Rgba{}) == colour;
      }
      for (size_t i : corner) ok = ok && pos[i][axis] == trianglePlane[t];
      if (!ok) continue;
      // Each corner its own square corner, with the diagonal shared (the two lone corners are
      // opposite) so that the two triangles cover the square.
      std::array<bool, 4> used{};
      for (int b : q) used[static_cast<size_t>(b)] = true;
      if (!used[0] || !used[1] || !used[2] || !used[3]) continue;
      size_t lone = 0;
      for (size_t k = 0; k < 3; ++k) {
        const auto i = static_cast<int32_t>(corner[k]);
        if (tri[t * 3 + 3] != i && tri[t * 3 + 4] != i && tri[t * 3 + 5] != i) lone = k;
      }
      if ((q[lone] ^ q[3]) != 3) continue;
      // The turn of the tile: u follows the square's axis `swap`, flipped or not, v the other.
      int orientation = -1;
      for (int o = 0; o < 8 && orientation < 0; ++o) {
        const int swap = o & 1, flipU = (o >> 1) & 1, flipV = (o >> 2) & 1;
        bool fits = true;
        for (size_t k = 0; k < 4; ++k) {
          const int su = (q[k] >> swap) & 1, sv = (q[k] >> (1 - swap)) & 1;
          fits = fits && ((su ^ flipU) == (l[k] & 1)) && ((sv ^ flipV) == (l[k] >> 1));
        }
        if (fits) orientation = o;
      }
      if (orientation < 0) continue;
      MergeFace f;
      f.group = static_cast<uint8_t>(group);
      f.orientation = static_cast<uint8_t>(orientation);
      f.layer = layer;
      f.plane = trianglePlane[t];
      f.normal = normal;
      std::memcpy(f.colour, &colour, sizeof f.colour);
      f.offset = offset;
      f.x = static_cast<int32_t>(cellAt.x);
      f.y = static_cast<int32_t>(cellAt.y);
      f.source = static_cast<uint32_t>(corner[0]);
      mergeFaces.push_back(f);
      triangleMerged[t] = triangleMerged[t + 1] = 1;
      ++t;
    }
  }

  // Greedy rectangles over the unit squares [begin, end) of one surface (sorted by row, then
  // column): runs along a row first, then equal runs on the rows above joined to them. Sides
  // stay at MAX_MERGE blocks, which keeps the per-vertex fog within a hair of what the single
  // faces had.
  void MergeSurface(const Mesh& mesh, size_t begin, size_t end) {
    openRects.clear();
    auto emit = [&](const MergeRect& r) { EmitRect(mesh, mergeFaces[begin], r); };
    size_t i = begin;
    while (i < end) {
      MergeRect run{mergeFaces[i].x, mergeFaces[i].y, 1, 1};
      size_t j = i + 1;
      while (j < end && mergeFaces[j].y == run.y && mergeFaces[j].x == run.x + run.w && run.w < MAX_MERGE) {
        ++run.w;
        ++j;
      }
      // Close the rectangles that can no longer grow: their top row lies below this one's.
      for (size_t k = 0; k < openRects.size();) {
        if (openRects[k].y + openRects[k].h < run.y) {
          emit(openRects[k]);
          openRects[k] = openRects.back();
          openRects.pop_back();
        } else {
          ++k;
        }
      }
      bool joined = false;
      for (MergeRect& r : openRects)
        if (!joined && r.x == run.x && r.w == run.w && r.y + r.h == run.y && r.h < MAX_MERGE) {
          ++r.h;
          joined = true;
        }
      if (!joined) openRects.push_back(run);
      i = j;
    }
    for (const MergeRect& r : openRects) emit(r);
  }

  void EmitRect(const Mesh& mesh, const MergeFace& f, const MergeRect& r) {
    const int axis = f.group / 2, a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
    const int swap = f.orientation & 1, flipU = (f.orientation >> 1) & 1, flipV = (f.orientation >> 2) & 1;
    const Vec2 extent(static_cast<float>(r.w), static_cast<float>(r.h));
    const auto base = static_cast<int32_t>(uploadVertices.size());
    LitVertex proto = SourceVertex(mesh, f.source, TileGrid{}, false, static_cast<uint8_t>(f.layer));
    for (int k = 0; k < 4; ++k) {
      // Corners in the order (0,0), (1,0), (1,1), (0,1) of the rectangle.
      const int qx = (k == 1 || k == 2) ? 1 : 0, qy = k >= 2 ? 1 : 0;
      Vec3 p(0);
      p[axis] = f.plane;
      p[a1] = static_cast<float>(r.x + qx * r.w) + f.offset.x;
      p[a2] = static_cast<float>(r.y + qy * r.h) + f.offset.y;
      std::memcpy(proto.position, &p, sizeof proto.position);
      // Blocks along each side, read off in the tile's turn; a hair inside the outer edges, as
      // the atlas coordinates of a single face are.
      const Vec2 side = swap ? Vec2(extent.y, extent.x) : extent;
      const Vec2 at = swap ? Vec2(static_cast<float>(qy), static_cast<float>(qx)) : Vec2(static_cast<float>(qx), static_cast<float>(qy));
      const Vec2 lu((flipU ? 1 - at.x : at.x), (flipV ? 1 - at.y : at.y));
      const Vec2 t = (Vec2(TILE_INSET) + lu * (side - Vec2(2 * TILE_INSET))) / TILE_SPAN;
      proto.uv[0] = ToUnorm16(t.x);
      proto.uv[1] = ToUnorm16(t.y);
      uploadVertices.push_back(proto);
    }
    // Wound to face the group's way, as the squares were.
    const Vec3 p0(uploadVertices[static_cast<size_t>(base)].position[0], uploadVertices[static_cast<size_t>(base)].position[1],
                  uploadVertices[static_cast<size_t>(base)].position[2]);
    const Vec3 p1(uploadVertices[static_cast<size_t>(base) + 1].position[0], uploadVertices[static_cast<size_t>(base) + 1].position[1],
                  uploadVertices[static_cast<size_t>(base) + 1].position[2]);
    const Vec3 p2(uploadVertices[static_cast<size_t>(base) + 2].position[0], uploadVertices[static_cast<size_t>(base) + 2].position[1],
                  uploadVertices[static_cast<size_t>(base) + 2].position[2]);
    const bool positive = glm::cross(p1 - p0, p2 - p0)[axis] > 0;
    const bool wantPositive = f.group % 2 == 0;
    const std::array<int32_t, 6> order = positive == wantPositive ? std::array<int32_t, 6>{0, 1, 2, 0, 2, 3}
                                                                  : std::array<int32_t, 6>{0, 2, 1, 0, 3, 2};
    for (int32_t o : order) sortedIndices.push_back(base + o);
  }

  // Pairs of triangles that make one parallelogram showing a rectangle of tile coordinates (in
  // any turn), over which every vertex attribute runs evenly. Such a quad shrinks to the texel
  // box of its tile, positions and coordinates moving together, so that what is left shows each
  // texel where it was; a quad over an empty box goes altogether. Faces joined already, and
  // quads inside their box, stay as they are.
  void FindTrimmableQuads(const Mesh& mesh, const TileGrid& grid, const std::vector<TexelBox>& boxes) {
    const auto& pos = mesh.Vertices();
    const auto& tri = mesh.Triangles();
    const size_t triangles = tri.size() / 3;
    triangleTrim.assign(triangles, NOT_TRIMMED);
    // Tile texels to the vertices' 16-bit coordinates.
    const double scale = 65535.0 / (static_cast<double>(TILE_SPAN) * grid.tile);
    for (size_t t = 0; t + 1 < triangles; ++t) {
      if (triangleMerged[t] || triangleMerged[t + 1] || triangleGroup[t] != triangleGroup[t + 1] ||
          triangleLayer[t] != triangleLayer[t + 1])
        continue;
      std::array<size_t, 4> corner{};
      if (!QuadCorners(tri, t, corner)) continue;
      const auto layer = static_cast<uint8_t>(triangleLayer[t]);
      std::array<LitVertex, 4> v;
      for (size_t k = 0; k < 4; ++k) v[k] = SourceVertex(mesh, corner[k], grid, true, layer);
      int u0 = 65535, u1 = 0, w0 = 65535, w1 = 0;
      for (const LitVertex& x : v) {
        u0 = std::min<int>(u0, x.uv[0]);
        u1 = std::max<int>(u1, x.uv[0]);
        w0 = std::min<int>(w0, x.uv[1]);
        w1 = std::max<int>(w1, x.uv[1]);
      }
      if (u0 == u1 || w0 == w1) continue;
      std::array<size_t, 4> side{}, at{};
      std::array<bool, 4> used{};
      bool ok = true;
      for (size_t k = 0; k < 4; ++k) {
        const int u = v[k].uv[0], w = v[k].uv[1];
        ok = ok && (u == u0 || u == u1) && (w == w0 || w == w1);
        side[k] = static_cast<size_t>((u == u1 ? 1 : 0) | (w == w1 ? 2 : 0));
        used[side[k]] = true;
        at[side[k]] = k;
      }
      if (!ok || !used[0] || !used[1] || !used[2] || !used[3]) continue;
      // The shared corners are opposite (the triangles cover the quad between them), and both
      // triangles turn the same way.
      std::array<uint8_t, 6> order{};
      for (size_t c = 0; c < 6; ++c)
        for (size_t k = 0; k < 4; ++k)
          if (static_cast<size_t>(tri[t * 3 + c]) == corner[k]) order[c] = static_cast<uint8_t>(side[k]);
      std::array<uint8_t, 2> both{};
      size_t shares = 0;
      for (size_t c = 0; c < 3; ++c)
        for (size_t d = 3; d < 6; ++d)
          if (order[c] == order[d] && shares < 2) both[shares++] = order[c];
      const auto turn = [&](size_t first) {
        const auto x = [&](size_t c) { return static_cast<int>(order[first + c] & 1); };
        const auto y = [&](size_t c) { return static_cast<int>(order[first + c] >> 1); };
        return (x(1) - x(0)) * (y(2) - y(0)) - (y(1) - y(0)) * (x(2) - x(0));
      };
      if (shares != 2 || (both[0] ^ both[1]) != 3 || turn(0) * turn(3) <= 0) continue;
      // Even attributes: opposite corners sum alike.
      const Vec3 p0 = pos[corner[at[0]]], p1 = pos[corner[at[1]]], p2 = pos[corner[at[2]]], p3 = pos[corner[at[3]]];
      const Vec3 skew = p0 + p3 - p1 - p2;
      const float reach = 1 + std::max({glm::length(p0), glm::length(p1), glm::length(p2), glm::length(p3)});
      ok = glm::length(skew) <= 1e-5f * reach;
      for (size_t c = 0; c < 3; ++c)
        ok = ok && v[at[0]].normal[c] + v[at[3]].normal[c] == v[at[1]].normal[c] + v[at[2]].normal[c];
      for (size_t c = 0; c < 4; ++c)
        ok = ok && v[at[0]].color[c] + v[at[3]].color[c] == v[at[1]].color[c] + v[at[2]].color[c];
      if (!ok) continue;
      // The box in the vertices' coordinates, rounded outwards, within the quad's own.
      const TexelBox& box = boxes[layer];
      const int bu0 = std::max(u0, static_cast<int>(std::floor(box.x0 * scale)));
      const int bu1 = std::min(u1, static_cast<int>(std::ceil(box.x1 * scale)));
      const int bw0 = std::max(w0, static_cast<int>(std::floor(box.y0 * scale)));
      const int bw1 = std::min(w1, static_cast<int>(std::ceil(box.y1 * scale)));
      TrimQuad q;
      q.order = order;
      q.empty = box.Empty() || bu0 >= bu1 || bw0 >= bw1;
      if (!q.empty && bu0 == u0 && bu1 == u1 && bw0 == w0 && bw1 == w1) continue;
      for (size_t s = 0; s < 4 && !q.empty; ++s) {
        const int u = s & 1 ? bu1 : bu0, w = s & 2 ? bw1 : bw0;
        const double a = static_cast<double>(u - u0) / (u1 - u0), b = static_cast<double>(w - w0) / (w1 - w0);
        const auto even = [&](double x0, double x1, double x2) { return x0 + a * (x1 - x0) + b * (x2 - x0); };
        LitVertex& out = q.corners[s];
        out = v[at[0]];
        for (int c = 0; c < 3; ++c) out.position[c] = static_cast<float>(even(p0[c], p1[c], p2[c]));
        for (size_t c = 0; c < 3; ++c)
          out.normal[c] = static_cast<int8_t>(std::lround(even(v[at[0]].normal[c], v[at[1]].normal[c], v[at[2]].normal[c])));
        for (size_t c = 0; c < 4; ++c)
          out.color[c] = static_cast<uint8_t>(std::lround(even(v[at[0]].color[c], v[at[1]].color[c], v[at[2]].color[c])));
        out.uv[0] = static_cast<uint16_t>(u);
        out.uv[1] = static_cast<uint16_t>(w);
      }
      triangleTrim[t] = static_cast<int32_t>(trimQuads.size());
      triangleTrim[t + 1] = TRIMMED_WITH_PREVIOUS;
      trimQuads.push_back(q);
      ++t;
    }
  }

  void EmitTrimmedQuad(const TrimQuad& q) {
    if (q.empty) return;
    const auto base = static_cast<int32_t>(uploadVertices.size());
    uploadVertices.insert(uploadVertices.end(), q.corners.begin(), q.corners.end());
    for (uint8_t c : q.order) sortedIndices.push_back(base + c);
  }

  // The texture's entry, started over for a new texture at the address of a dead one.
  GpuTexture& TextureEntry(const TexturePtr& texture) {
    GpuTexture& g = textures[texture.get()];
    if (!SameTexture(g.source, texture)) {
      g.source = texture;
      g.uploaded = g.layersUploaded = g.boxesBuilt = false;
    }
    return g;
  }

  // The atlas's texel boxes, worked out once per version of its pixels.
  const std::vector<TexelBox>& TexelBoxesFor(const TexturePtr& texture, const TileGrid& grid, uint8_t keepAlpha) {
    GpuTexture& g = TextureEntry(texture);
    if (!g.boxesBuilt || g.boxesVersion != texture->Version() || g.boxesAlpha != keepAlpha) {
      g.boxesBuilt = true;
      g.boxesVersion = texture->Version();
      g.boxesAlpha = keepAlpha;
      BuildTexelBoxes(*texture, grid, keepAlpha, g.boxes);
    }
    return g.boxes;
  }

  GLuint TextureFor(const TexturePtr& texture) {
    if (!texture || texture->Width() <= 0 || texture->Height() <= 0) return whiteTexture;
    GpuTexture& g = TextureEntry(texture);
    if (!g.uploaded || g.version != texture->Version()) {
      g.uploaded = true;
      g.version = texture->Version();
      if (!g.id) glGenTextures(1, &g.id);
      glBindTexture(GL_TEXTURE_2D, g.id);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture->Width(), texture->Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   texture->Pixels().data());
      const bool nearest = texture->Filter() == FilterMode::Nearest;
      const GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
      // Smaller copies, built per tile and dropped once the GPU has them. One level for each
      // screen footprint: blending two levels would double the texture reads per pixel.
      const std::vector<std::vector<uint8_t>> levels = texture->BuildTileMipmaps();
      for (size_t k = 0; k < levels.size(); ++k)
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(k + 1), GL_RGBA8, texture->Width() >> (k + 1),
                     texture->Height() >> (k + 1), 0, GL_RGBA, GL_UNSIGNED_BYTE, levels[k].data());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels.size()));
      const GLint minFilter = levels.empty() ? filter : nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST;
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    return g.id;
  }

  // The atlas's tiles as the layers of an array texture that repeats each tile, with the same
  // smaller copies as the atlas.
  GLuint TileLayersFor(const TexturePtr& texture, const TileGrid& grid) {
    GpuTexture& g = TextureEntry(texture);
    if (g.layersUploaded && g.layersVersion == texture->Version()) return g.layers;
    g.layersUploaded = true;
    g.layersVersion = texture->Version();
    if (!g.layers) glGenTextures(1, &g.layers);
    glBindTexture(GL_TEXTURE_2D_ARRAY, g.layers);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const std::vector<std::vector<uint8_t>> levels = texture->BuildTileMipmaps();
    const int layers = grid.cols * grid.rows;
    std::vector<uint8_t> stack;
    for (size_t k = 0; k <= levels.size(); ++k) {
      const std::vector<uint8_t>& image = k == 0 ? texture->Pixels() : levels[k - 1];
      const int tile = grid.tile >> k, width = texture->Width() >> k;
      const auto row = static_cast<size_t>(tile) * 4;
      stack.resize(row * static_cast<size_t>(tile) * static_cast<size_t>(layers));
      for (int layer = 0; layer < layers; ++layer) {
        const int x0 = (layer % grid.cols) * tile, y0 = (layer / grid.cols) * tile;
        for (int y = 0; y < tile; ++y)
          std::memcpy(&stack[(static_cast<size_t>(layer) * static_cast<size_t>(tile) + static_cast<size_t>(y)) * row],
                      &image[(static_cast<size_t>(y0 + y) * static_cast<size_t>(width) + static_cast<size_t>(x0)) * 4], row);
      }
      glTexImage3D(GL_TEXTURE_2D_ARRAY, static_cast<GLint>(k), GL_RGBA8, tile, tile, layers, 0, GL_RGBA,
                   GL_UNSIGNED_BYTE, stack.data());
    }
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels.size()));
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, levels.empty() ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_REPEAT);
    return g.layers;
  }

  void Sweep() {
    for (auto it = meshes.begin(); it != meshes.end();) {
      if (it->second.source.expired()) {
        Release(it->second);
        it = meshes.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = textures.begin(); it != textures.end();) {
      if (it->second.source.expired()) {
        if (it->second.id) glDeleteTextures(1, &it->second.id);
        if (it->second.layers) glDeleteTextures(1, &it->second.layers);
        it = textures.erase(it);
      } else {
        ++it;
      }
    }
  }

  void SetFrameUniforms(const LitProgram& p, const Mat4& viewProj, const Vec3& cameraPos, const RenderSettings& rs,
                        const Vec2& fog) {
    glUseProgram(p.id);
    glUniformMatrix4fv(p.viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
    glUniform3fv(p.cameraPos, 1, glm::value_ptr(cameraPos));
    const float len = glm::length(rs.sunDirection);
    const Vec3 sun = len > 0 ? rs.sunDirection / len : Vec3(0, -1, 0);
    glUniform3fv(p.sunDir, 1, glm::value_ptr(sun));
    glUniform1f(p.sun, rs.sunIntensity);
    glUniform1f(p.ambient, rs.ambientLevel);
    glUniform1f(p.time, static_cast<float>(std::fmod(engine.Time().time, 3600.0)));
    glUniform1i(p.texture, 0);
    glUniform3f(p.fogColor, rs.fogColor.r, rs.fogColor.g, rs.fogColor.b);
    glUniform2f(p.fog, fog.x, fog.y);
  }

  // Meshes with tile layers go through the tiled variant of the pass's program.
  void DrawItems(const LitProgram& plain, const LitProgram& tiled, const std::vector<DrawItem>& items, bool opaquePass) {
    size_t drawn = 0;
    for (const LitProgram* p : {&plain, &tiled}) {
      glUseProgram(p->id);
      glUniform1f(p->opaque, opaquePass ? 1.0f : 0.0f);
    }
    const LitProgram* current = nullptr;
    glActiveTexture(GL_TEXTURE0);
    GLuint boundTexture = 0, boundLayers = 0;
    bool frontCw = true;
    glFrontFace(GL_CW);
    for (const DrawItem& item : items) {
      const Material& m = *item.material;
      const LitProgram& p = item.mesh->tiled ? tiled : plain;
      if (&p != current) {
        glUseProgram(p.id);
        current = &p;
      }
      if (item.mesh->tiled) {
        // Tile layers from another atlas than the mesh went up for would be the wrong tiles.
        if (!(TileGridOf(m.mainTexture.get()) == item.mesh->grid)) continue;
        const GLuint layers = TileLayersFor(m.mainTexture, item.mesh->grid);
        if (layers != boundLayers) {
          glBindTexture(GL_TEXTURE_2D_ARRAY, layers);
          boundLayers = layers;
        }
      } else {
        const GLuint tex = TextureFor(m.mainTexture);
        if (tex != boundTexture) {
          glBindTexture(GL_TEXTURE_2D, tex);
          boundTexture = tex;
        }
      }
      if (m.doubleSided) {
        glDisable(GL_CULL_FACE);
      } else {
        glEnable(GL_CULL_FACE);
      }
      // A mirroring transform turns the winding around.
      const bool cw = glm::determinant(glm::mat3(item.model)) >= 0;
      if (cw != frontCw) {
        glFrontFace(cw ? GL_CW : GL_CCW);
        frontCw = cw;
      }
      const Rgba c = m.GetColor();
      glUniform4f(p.color, c.r, c.g, c.b, c.a);
      if (m.IsKeywordEnabled(Material::EMISSION)) {
        const Rgba e = m.GetColor(Material::EMISSION_COLOR);
        glUniform3f(p.emission, e.r, e.g, e.b);
      } else {
        glUniform3f(p.emission, 0, 0, 0);
      }
      glUniform1f(p.cutoff, m.alphaCutoff);
      glUniformMatrix4fv(p.model, 1, GL_FALSE, glm::value_ptr(item.model));
      glBindVertexArray(item.mesh->vao);
      DrawGroups(*item.mesh, item.localCamera, m.doubleSided);
      if (flushEvery && ++drawn % flushEvery == 0) glFlush();
    }
    glBindVertexArray(0);
    glFrontFace(GL_CW);
  }

  // Draws the facing groups that can show a front face to the camera, merging neighbours.
  void DrawGroups(const GpuMesh& g, const Vec3& camera, bool allSides) {
    uint32_t runStart = 0, runEnd = 0;
    uint32_t lowVertex = std::numeric_limits<uint32_t>::max(), highVertex = 0;
    auto flush = [&] {
      if (runEnd > runStart) {
        glDrawRangeElements(GL_TRIANGLES, lowVertex, highVertex, static_cast<GLsizei>(runEnd - runStart),
                            g.indexType,
                            reinterpret_cast<const void*>(static_cast<uintptr_t>(runStart) * g.indexSize));
        ++stats.drawCalls;
        stats.triangles += static_cast<int>((runEnd - runStart) / 3);
      }
      runStart = runEnd = 0;
      lowVertex = std::numeric_limits<uint32_t>::max();
      highVertex = 0;
    };
    for (size_t k = 0; k < FACE_GROUPS; ++k) {
      const uint32_t begin = g.groupStart[k], end = g.groupStart[k + 1];
      if (begin == end) continue;
      bool visible = true;
      if (!allSides && k != OTHER_GROUP) {
        const size_t axis = k / 2;
        // A face on the plane at p looking along +axis is seen only from beyond p.
        visible = (k % 2 == 0) ? camera[static_cast<int>(axis)] > g.planeMin[k] : camera[static_cast<int>(axis)] < g.planeMax[k];
      }
      if (!visible) {
        flush();
        continue;
      }
      if (runEnd != begin) {
        flush();
        runStart = begin;
      }
      runEnd = end;
      lowVertex = std::min(lowVertex, g.groupMinVertex[k]);
      highVertex = std::max(highVertex, g.groupMaxVertex[k]);
    }
    flush();
  }

  void UploadDynamic(const std::vector<ColorVertex>& v) {
    const size_t bytes = v.size() * sizeof(ColorVertex);
    glBindBuffer(GL_ARRAY_BUFFER, dynamicVbo);
    if (bytes > dynamicCapacity) {
      dynamicCapacity = std::max(bytes, dynamicCapacity * 2);
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(dynamicCapacity), nullptr, GL_DYNAMIC_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), v.data());
  }

  void DrawEffects(const Mat4& viewProj, const Vec3& cameraPos, const Vec3& camRight, const Vec3& camUp,
                   const RenderSettings& rs, const Vec2& fog) {
    lines.clear();
    quads.clear();
    for (WireCube* w : engine.Renderables().WireCubes()) {
      const Mat4 m = w->Object().LocalToWorldMatrix();
      const Vec3 h = w->size * 0.5f;
      std::array<Vec3, 8> corners;
      for (int i = 0; i < 8; ++i)
        corners[static_cast<size_t>(i)] =
            Vec3(m * Vec4(i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z, 1));
      const std::array<uint8_t, 4> c = {ToByte(w->color.r), ToByte(w->color.g), ToByte(w->color.b), ToByte(w->color.a)};
      for (const auto& e : CUBE_EDGES)
        for (int k : e) {
          ColorVertex v;
          std::memcpy(v.position, &corners[static_cast<size_t>(k)], sizeof v.position);
          std::memcpy(v.color, c.data(), 4);
          lines.push_back(v);
        }
    }
    for (ParticleSystem* ps : engine.Renderables().ParticleSystems()) {
      for (const ParticleSystem::Particle& p : ps->Particles()) {
        const float life = std::clamp(p.lifetime > 0 ? p.age / p.lifetime : 1, 0.0f, 1.0f);
        // Full size and colour for most of the life, then shrink and fade; or an even change
        // of size and alpha over the whole life where the system asks for it.
        const float fade = std::clamp((1 - life) / 0.3f, 0.0f, 1.0f);
        const float s = ps->endSize >= 0 ? (p.size + (ps->endSize - p.size) * life) * 0.5f
                                         : p.size * 0.5f * (0.4f + 0.6f * fade);
        const float alpha = ps->fadeOverLife ? 1 - life : fade;
        const std::array<uint8_t, 4> c = {ToByte(p.color.r), ToByte(p.color.g), ToByte(p.color.b),
                                          ToByte(p.color.a * alpha)};
        const Vec3 r = camRight * s, u = camUp * s;
        const std::array<Vec3, 6> corners = {p.position - r - u, p.position - r + u, p.position + r + u,
                                             p.position - r - u, p.position + r + u, p.position + r - u};
        for (const Vec3& at : corners) {
          ColorVertex v;
          std::memcpy(v.position, &at, sizeof v.position);
          std::memcpy(v.color, c.data(), 4);
          quads.push_back(v);
        }
      }
    }
    if (lines.empty() && quads.empty()) return;
    glUseProgram(color.id);
    glUniformMatrix4fv(color.viewProj, 1, GL_FALSE, glm::value_ptr(viewProj));
    glUniform3fv(color.cameraPos, 1, glm::value_ptr(cameraPos));
    glUniform3f(color.fogColor, rs.fogColor.r, rs.fogColor.g, rs.fogColor.b);
    glUniform2f(color.fog, fog.x, fog.y);
    glBindVertexArray(dynamicVao);
    glDisable(GL_CULL_FACE);
    if (!lines.empty()) {
      UploadDynamic(lines);
      glEnable(GL_BLEND);
      glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(lines.size()));
      ++stats.drawCalls;
    }
    if (!quads.empty()) {
      UploadDynamic(quads);
      glEnable(GL_BLEND);
      glDepthMask(GL_FALSE);
      glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(quads.size()));
      glDepthMask(GL_TRUE);
      ++stats.drawCalls;
    }
    glBindVertexArray(0);
  }

  Rgba SkyColor() const {
    const Camera* camera = Camera::Main(engine);
    return camera ? camera->backgroundColor : engine.Render().fogColor;
  }

  // The clear is the first work of every frame for the raster threads: handed to them before
  // the frame's steps run (and flushed, so they start at once), it is done by the time the
  // world is drawn, in the sky colour of that moment; Draw clears again if the steps changed it.
  void BeginFrame(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    const Rgba sky = SkyColor();
    glViewport(0, 0, width, height);
    glDepthMask(GL_TRUE);
    glClearColor(sky.r, sky.g, sky.b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFlush();
    begun = {true, width, height, sky};
  }

  void Draw(int width, int height) {
    stats = {};
    width = std::max(width, 1);
    height = std::max(height, 1);
    glViewport(0, 0, width, height);
    Camera* camera = Camera::Main(engine);
    const RenderSettings& rs = engine.Render();
    const Rgba sky = SkyColor();
    glDepthMask(GL_TRUE);
    glClearColor(sky.r, sky.g, sky.b, 1);
    if (!begun.cleared || begun.width != width || begun.height != height) {
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else if (begun.sky.r != sky.r || begun.sky.g != sky.g || begun.sky.b != sky.b) {
      glClear(GL_COLOR_BUFFER_BIT);
    }
    begun = {};
    if (!ready || !camera) {
      Sweep();
      return;
    }

    const Mat4 view = camera->ViewMatrix();
    const Mat4 viewProj = camera->ProjectionMatrix(static_cast<float>(width) / static_cast<float>(height)) * view;
    const Vec3 cameraPos = camera->Object().Position();
    const Frustum frustum(viewProj);
    // Under water the fog closes in as the view goes under.
    const float under = std::clamp(rs.underwater, 0.0f, 1.0f);
    const float fogStart = rs.fogStartDistance + (rs.underwaterFogStart - rs.fogStartDistance) * under;
    const float fogEnd = rs.fogEndDistance + (rs.underwaterFogEnd - rs.fogEndDistance) * under;
    const Vec2 fog = rs.fog ? Vec2(fogStart, std::max(fogEnd, fogStart + 0.001f)) : Vec2(1e30f, 2e30f);

    // Past the fog's end everything is drawn in the fog colour; when that is the sky's colour
    // too, such objects cannot be told from the sky and need not be drawn at all.
    const bool fogHidesFar = rs.fog && std::abs(rs.fogColor.r - sky.r) < 0.004f &&
                             std::abs(rs.fogColor.g - sky.g) < 0.004f && std::abs(rs.fogColor.b - sky.b) < 0.004f;
    opaqueItems.clear();
    cutoutItems.clear();
    transparentItems.clear();
    static const Material fallback("Default");
    for (MeshRenderer* r : engine.Renderables().MeshRenderers()) {
      SceneObject& o = r->Object();
      if (!o.ActiveInHierarchy()) continue;
      const MeshFilter* filter = o.GetComponent<MeshFilter>();
      if (!filter || !filter->IsActiveAndEnabled() || !filter->SharedMesh()) continue;
      const MeshPtr& mesh = filter->SharedMesh();
      // (A mesh whose CPU copy went after its upload is drawn from the GPU's copy.)
      if (!mesh->CpuCopyReleased() && (mesh->Triangles().empty() || mesh->Vertices().empty())) continue;
      const Material* m = r->material ? r->material.get() : &fallback;
      GpuMesh* g = Prepare(mesh, *m);
      if (!g) continue;
      const Mat4 model = o.LocalToWorldMatrix();
      // World bounds of the local box: centre moved, extents through the absolute matrix.
      const Vec3 lc = (g->boundsMin + g->boundsMax) * 0.5f, le = (g->boundsMax - g->boundsMin) * 0.5f;
      const Vec3 wc = Vec3(model * Vec4(lc, 1));
      const glm::mat3 a(glm::abs(Vec3(model[0])), glm::abs(Vec3(model[1])), glm::abs(Vec3(model[2])));
      const Vec3 we = a * le;
      if (!frustum.Intersects(wc, we) || (fogHidesFar && BeyondDistance(wc, we, cameraPos, fog.y))) {
        ++stats.culled;
        continue;
      }
      ++stats.visible;
      // Rigid chunk transforms make this cheap; any invertible transform works.
      const Vec3 localCamera = Vec3(glm::inverse(model) * Vec4(cameraPos, 1));
      const DrawItem item{g, m, model, localCamera, glm::distance(wc, cameraPos)};
      switch (m->renderMode) {
        case RenderMode::Opaque: opaqueItems.push_back(item); break;
        case RenderMode::Cutout: cutoutItems.push_back(item); break;
        case RenderMode::Transparent: transparentItems.push_back(item); break;
      }
    }
    // Near to far for opaque surfaces (hidden fragments fail the depth test early), far to near
    // for blended ones.
    auto nearFirst = [](const DrawItem& x, const DrawItem& y) { return x.distance < y.distance; };
    std::sort(opaqueItems.begin(), opaqueItems.end(), nearFirst);
    std::sort(cutoutItems.begin(), cutoutItems.end(), nearFirst);
    std::sort(transparentItems.begin(), transparentItems.end(),
              [](const DrawItem& x, const DrawItem& y) { return x.distance > y.distance; });

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glCullFace(GL_BACK);
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (const LitProgram* p : {&opaque, &cutout, &opaqueTiled, &cutoutTiled})
      SetFrameUniforms(*p, viewProj, cameraPos, rs, fog);
    // The painted sky first, above the horizon: the world covers it where it stands. (Drawn after
    // the world on the pixels left empty, the software rasteriser took several times longer.)
    if (rs.sky.enabled) {
      skyPass.Draw(viewProj, cameraPos, rs, sky, engine.Time().time);
      ++stats.drawCalls;
    }
    DrawItems(opaque, opaqueTiled, opaqueItems, true);
    DrawItems(cutout, cutoutTiled, cutoutItems, true);
    glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
    DrawItems(opaque, opaqueTiled, transparentItems, false);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);

    const Quat rot = camera->Object().Rotation();
    DrawEffects(viewProj, cameraPos, rot * Vec3(1, 0, 0), rot * Vec3(0, 1, 0), rs, fog);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glUseProgram(0);
    Sweep();
  }
};

GlRenderer::GlRenderer(Engine& engine, bool gles) : _impl(std::make_unique<Impl>(engine)) { _impl->Init(gles); }
GlRenderer::~GlRenderer() = default;
bool GlRenderer::IsReady() const { return _impl->ready; }
void GlRenderer::BeginFrame(int width, int height) { _impl->BeginFrame(width, height); }
void GlRenderer::Draw(int width, int height) { _impl->Draw(width, height); }
void GlRenderer::DrawUi(UiSystem& ui) { ui.Render(); }
const RenderStats& GlRenderer::LastFrame() const { return _impl->stats; }
void GlRenderer::SetCutoutTrimming(bool on) {
  if (_impl->trimCutouts == on) return;
  _impl->trimCutouts = on;
  ++_impl->trimEpoch;
}
size_t GlRenderer::GpuMeshCount() const { return _impl->meshes.size(); }
size_t GlRenderer::GpuTextureCount() const { return _impl->textures.size(); }

std::vector<uint8_t> GlRenderer::ReadPixels(int width, int height) const {
  width = std::max(width, 1);
  height = std::max(height, 1);
  const size_t row = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> bottomUp(row * static_cast<size_t>(height));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  // GL's first row is the bottom one; images start at the top.
  std::vector<uint8_t> out(bottomUp.size());
  for (int y = 0; y < height; ++y)
    std::memcpy(&out[static_cast<size_t>(y) * row], &bottomUp[static_cast<size_t>(height - 1 - y) * row], row);
  for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
  return out;
}

bool GlRenderer::SaveScreenshot(const std::filesystem::path& path, int width, int height) const {
  const std::vector<uint8_t> pixels = ReadPixels(width, height);
  if (!stbi_write_png(path.string().c_str(), width, height, 4, pixels.data(), width * 4)) {
    Log::Warning("Could not write the screenshot \"" + path.string() + "\".");
    return false;
  }
  Log::Info("Screenshot written to " + path.string());
  return true;
}

std::filesystem::path NextScreenshotPath(const std::filesystem::path& folder, std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "screenshot-%Y%m%d-%H%M%S", &local);
  std::error_code ec;
  std::filesystem::path path = folder / (std::string(stamp) + ".png");
  for (int n = 2; std::filesystem::exists(path, ec) && n < 10000; ++n)
    path = folder / (std::string(stamp) + "-" + std::to_string(n) + ".png");
  return path;
}
