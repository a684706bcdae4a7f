#include "platform/render/renderer.h"

#include <epoxy/gl.h>
#include <malloc.h>
#ifdef __EMSCRIPTEN__
#include <emscripten/html5_webgl.h>
#include <webgl/webgl1_ext.h>
#endif
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <glm/gtc/type_ptr.hpp>
#include <limits>
#include <string>
#include <tuple>
#include <unordered_map>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/core/view_culler.h"
#include "platform/render/camera.h"
#include "platform/render/draw_buffers.h"
#include "platform/render/gl_program.h"
#include "platform/render/material.h"
#include "platform/render/mesh.h"
#include "platform/render/mesh_components.h"
#include "platform/render/particle_system.h"
#include "platform/render/range_allocator.h"
#include "platform/render/sky_pass.h"
#include "platform/render/texture.h"
#include "platform/render/wire_cube.h"

namespace {

// ---------------------------------------------------------------- shaders
//
// Each starts from ShaderPrelude (gl_program.h).

constexpr const char* LIT_VERTEX = R"(
precision highp float;
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
// Light, shade and sway per vertex, worked out by meshing (see platform/render/draw_buffers.h).
layout(location = 3) in vec4 a_light;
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
// Tiles a second the texture drifts by (water), on tiled meshes.
uniform vec2 u_flow;
out vec2 v_uv;
// Colour, light and fog fold into one factor and one term per vertex, so each pixel pays a
// single multiply-add after its texel: mix(fog colour, texel * colour * light + emission, fog)
// = texel * v_tint + v_add. Exact where the light is even across a triangle, as on every block
// face; the foot-to-top shading of plants blends with the fog a hair differently.
out vec3 v_tint;
out vec3 v_add;
// How far a joined quad's side must still move on the screen, as a share of its push in the
// plane, and the slant (as that share) below which it is pushed no further.
#define SPREAD_SLANT 0.3
#define SPREAD_EDGE_ON 0.01
void main() {
  vec4 world = u_model * vec4(a_position, 1.0);
  vec3 n = a_normal;
  uint flags = uint(a_light.w * 255.0 + 0.5);
  if ((flags & 2u) != 0u) {
    // A joined quad's corner (LIGHT_SPREAD): outwards in the quad's plane, so that each side
    // moves about a twentieth of a pixel at a 60 degree view (and never less than a few steps of
    // the float's precision at this distance from the origin). That covers the hairline cracks
    // along T-junctions and is too little to see.
    vec3 m = abs(n);
    vec3 first = m.x >= m.y && m.x >= m.z ? vec3(0.0, 1.0, 0.0) : m.y >= m.z ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
    vec3 second = first.zxy;
    vec3 a = abs(world.xyz);
    float eye = distance(world.xyz, u_cameraPos);
    float reach = 1e-4 * eye + 4e-7 * max(a.x, max(a.y, a.z));
    // A side seen at a slant moves less on the screen than its corners move in the plane: a
    // ledge's top seen from a little above it would keep its cracks. There the push grows, so
    // that the side still moves SPREAD_SLANT of the reach on the screen, until the quad is
    // seen almost edge on (and covers next to nothing).
    vec3 e = (u_cameraPos - world.xyz) * mat3(u_model) / max(eye, 1e-6);
    float facing = abs(dot(e, vec3(1.0) - first - second));
    vec2 seen = facing / max(vec2(length(vec2(dot(e, first), facing)), length(vec2(dot(e, second), facing))), 1e-6);
    vec2 grow = max(vec2(1.0), SPREAD_SLANT / max(seen, SPREAD_EDGE_ON));
    vec3 outwards = first * ((flags & 4u) != 0u ? grow.x : -grow.x) + second * ((flags & 8u) != 0u ? grow.y : -grow.y);
    world.xyz += mat3(u_model) * outwards * reach;
  }
#ifdef CUTOUT
  // Plants' tops sway in the breeze. One phase per plant, from where the block it stands in
  // lies (plants stand centred on whole-numbered x and z of their mesh): its top moves as one,
  // so every point of a quad moves in step with its height, the corners and any point between
  // them alike.
  vec4 cell = u_model * vec4(floor(a_position.x + 0.5), 0.0, floor(a_position.z + 0.5), 1.0);
  float phase = u_time * 1.6 + cell.x * 0.83 + cell.z * 0.61;
  world.xz += a_light.z * 0.045 * vec2(sin(phase), cos(phase * 0.77));
#endif
  vec3 wn = mat3(u_model) * n;
  float len = length(wn);
  wn = len > 0.0 ? wn / len : vec3(0.0, 1.0, 0.0);
  float light = a_light.x * a_light.y * (u_ambient + u_sun * max(dot(wn, -u_sunDir), 0.0));
  // Linear fog by distance: 1 keeps the surface, 0 is all fog.
  float fog = clamp((u_fog.y - distance(world.xyz, u_cameraPos)) / max(u_fog.y - u_fog.x, 0.0001), 0.0, 1.0);
  v_tint = u_color.rgb * (light * fog);
  v_add = u_emission * fog + u_fogColor * (1.0 - fog);
#ifdef TILED
  v_uv = a_uv * TILE_SPAN + fract(u_flow * u_time);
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
  GLint texture = -1, color = -1, emission = -1, fogColor = -1, fog = -1, cutoff = -1, opaque = -1, flow = -1;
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
    flow = glGetUniformLocation(id, "u_flow");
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

struct ColorVertex {
  float position[3];
  uint8_t color[4];
};

uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
int8_t ToSignedByte(float v) { return static_cast<int8_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 127.0f)); }
uint16_t ToUnorm16(float v) { return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f)); }

struct RegionBuffer;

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
  // The draw buffers' facing groups, kept for drawing.
  std::array<uint32_t, FACE_GROUPS + 1> groupStart{};
  std::array<float, 6> planeMin{}, planeMax{};
  std::array<uint32_t, FACE_GROUPS> groupMinVertex{}, groupMaxVertex{};
  uint8_t trimAlpha = 0;  // cutout quads cut for texels of at least this alpha (0: whole)
  // A mesh in a region lives in ranges of that region's buffers (vao is the region's): its
  // positions were moved by bakedAt on the way up, and its index, vertex and plane figures above
  // are in those buffers and in that space.
  RegionBuffer* region = nullptr;
  uint32_t vertexStart = 0, vertexCount = 0, indexStart = 0;
  Vec3 bakedAt{0};
  // The frame a version still waiting for its upload was first seen in (0: none waits).
  uint64_t waitingSince = 0;
};

// Static chunk meshes go up into shared buffers, one pair per cube of REGION_SPAN blocks, material
// and texture kind, and are drawn with one call per region and material.
constexpr float REGION_SPAN = 64.0f;

// True when the matrix only moves (no turn, scale or projection).
bool IsTranslation(const Mat4& m) {
  return m[0] == Vec4(1, 0, 0, 0) && m[1] == Vec4(0, 1, 0, 0) && m[2] == Vec4(0, 0, 1, 0) && m[3].w == 1.0f;
}

struct RegionKey {
  int32_t x = 0, y = 0, z = 0;
  const Material* material = nullptr;
  bool tiled = false;
  bool operator==(const RegionKey&) const = default;
};

struct RegionKeyHash {
  size_t operator()(const RegionKey& k) const {
    size_t h = std::hash<const void*>()(k.material);
    for (int32_t v : {k.x, k.y, k.z, static_cast<int32_t>(k.tiled)}) h = h * 1000003u ^ std::hash<int32_t>()(v);
    return h;
  }
};

struct RegionBuffer {
  RegionKey key;
  TileGrid grid;
  uint8_t trimAlpha = 0;
  GLuint vao = 0, vbo = 0, ebo = 0;
  RangeAllocator vertexSpace, indexSpace;  // in vertices and in 32-bit indices
  size_t members = 0;
  // This frame's visible members, nearest first once sorted.
  uint64_t frame = 0;
  size_t item = 0;  // where the region stands in the frame's list while it is joined
  std::vector<std::pair<float, GpuMesh*>> drawn;
};

struct GpuTexture {
  std::weak_ptr<Texture> source;
  uint64_t version = 0;
  bool uploaded = false;
  GLuint id = 0;
  uint64_t layersVersion = 0;
  bool layersUploaded = false;
  GLuint layers = 0;  // the atlas's tiles as an array texture, made when a tiled mesh needs it
};

struct DrawItem {
  GpuMesh* mesh;
  const Material* material;
  Mat4 model;
  Vec3 localCamera;  // the camera's position in the mesh's own space
  float distance;
  RegionBuffer* batch = nullptr;  // drawn as that region's visible members (mesh is the first)
  GLuint texture = 0;             // what the item binds, for the state sort
};

// A mesh seen this frame, before culling.
struct Collected {
  GpuMesh* mesh;
  const Material* material;
  Mat4 model;
  bool occluded;  // the view culler hid its renderer
};

// A region mesh on its way up: waiting for room in a frame's budget, or going up this frame.
struct Waiting {
  Mesh* mesh;
  GpuMesh* gpu;
  const Material* material;
  Vec3 at;
  float distance;
  size_t bytes;
};

// How a frame's region runs go to GL: one multi-draw call where the context has one, else a draw
// per run.
enum class MultiDraw { None, Core, Extension, WebGl };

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
    {0, 1},
    {2, 3},
    {4, 5},
    {6, 7},
    {0, 2},
    {1, 3},
    {4, 6},
    {5, 7},
    {0, 4},
    {1, 5},
    {2, 6},
    {3, 7},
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
  std::unordered_map<RegionKey, std::unique_ptr<RegionBuffer>, RegionKeyHash> regions;
  bool useRegions = true;
  size_t uploadBudget = GlRenderer::DEFAULT_UPLOAD_BUDGET;
  uint64_t frameNumber = 0;
  MultiDraw multiDraw = MultiDraw::None;
  std::vector<Collected> collected;
  std::vector<Waiting> waiting;
  std::vector<Waiting> uploading;         // the region meshes going up this frame
  std::vector<DrawVertex> movedVertices;  // a region mesh's vertices as they go up
  std::vector<uint32_t> movedIndices;
  std::vector<GLsizei> runCounts;  // a region draw's runs
  std::vector<const void*> runOffsets;
  DrawBuffers channels;  // a mesh without draw buffers, as they would hold its channels
  std::vector<uint16_t> shortIndices;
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
  GlRenderer::Passes passes;

  explicit Impl(Engine& e) : engine(e) {}

  ~Impl() {
    for (auto& [key, m] : meshes) Release(m);
    for (auto& [key, r] : regions) DeleteRegion(*r);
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

  // Gives back what the mesh holds on the GPU: its own buffers, or its ranges of a region's (the
  // region goes with its last member).
  void Release(GpuMesh& m) {
    if (m.region) {
      RegionBuffer& r = *m.region;
      r.vertexSpace.Free(m.vertexStart, m.vertexCount);
      r.indexSpace.Free(m.indexStart, static_cast<uint32_t>(m.indexCount));
      m.region = nullptr;
      m.vao = 0;
      if (--r.members == 0) {
        DeleteRegion(r);
        regions.erase(r.key);
      }
    } else {
      if (m.vao) glDeleteVertexArrays(1, &m.vao);
      if (m.vbo) glDeleteBuffers(1, &m.vbo);
      if (m.ebo) glDeleteBuffers(1, &m.ebo);
      m.vao = m.vbo = m.ebo = 0;
    }
    m.indexCount = 0;
  }

  static void DeleteRegion(RegionBuffer& r) {
    if (r.vao) glDeleteVertexArrays(1, &r.vao);
    if (r.vbo) glDeleteBuffers(1, &r.vbo);
    if (r.ebo) glDeleteBuffers(1, &r.ebo);
    r.vao = r.vbo = r.ebo = 0;
  }

  // The attribute layout of DrawVertex, for the VAO bound now.
  static void SetDrawVertexLayout() {
    const auto stride = static_cast<GLsizei>(sizeof(DrawVertex));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(DrawVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_BYTE, GL_TRUE, stride, reinterpret_cast<const void*>(offsetof(DrawVertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_UNSIGNED_SHORT, GL_TRUE, stride,
                          reinterpret_cast<const void*>(offsetof(DrawVertex, uv)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const void*>(offsetof(DrawVertex, light)));
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 1, GL_UNSIGNED_BYTE, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(DrawVertex, layer)));
  }

  static bool SameOwner(const std::weak_ptr<Mesh>& w, const MeshPtr& p) {
    return !w.owner_before(p) && !p.owner_before(w);
  }
  static bool SameTexture(const std::weak_ptr<Texture>& w, const TexturePtr& p) {
    return !w.owner_before(p) && !p.owner_before(w);
  }

  void Init(bool gles) {
    const std::string header = ShaderPrelude(gles);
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
#ifdef __EMSCRIPTEN__
    if (emscripten_webgl_enable_WEBGL_multi_draw(emscripten_webgl_get_current_context())) multiDraw = MultiDraw::WebGl;
#else
    if (!gles) {
      multiDraw = MultiDraw::Core;
    } else if (epoxy_has_gl_extension("GL_EXT_multi_draw_arrays")) {
      multiDraw = MultiDraw::Extension;
    }
#endif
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

  // The mesh's entry, started over for a new mesh at the address of a dead one.
  GpuMesh& MeshEntry(const MeshPtr& mesh) {
    GpuMesh& g = meshes[mesh.get()];
    if (!SameOwner(g.source, mesh)) {
      g.source = mesh;
      g.uploaded = false;
      g.waitingSince = 0;
    }
    return g;
  }

  TileGrid GridFor(const Material& material) const {
    TileGrid grid = TileGridOf(material.mainTexture.get());
    if (grid.cols * grid.rows > std::min(maxLayers, MAX_TILE_LAYERS)) grid = {};
    return grid;
  }

  // Whether the GPU copy must go up: its version moved, or it is drawn with another atlas than
  // its tile layers are of. Tile layers of another atlas would be the wrong tiles, and quads cut
  // for texels of a higher alpha than the material now keeps would miss texels: such a mesh goes
  // up plain, if it still holds its channels (chunk materials never change either).
  bool NeedsUpload(const GpuMesh& g, const Mesh& mesh, const Material& material) const {
    if (!g.uploaded || g.version != mesh.Version()) return true;
    const TileGrid grid = GridFor(material);
    const bool stale = (g.tiled && !(g.grid == grid)) || (g.trimAlpha > 0 && CutoutKeepAlpha(material) < g.trimAlpha);
    return stale && !mesh.CpuCopyReleased();
  }

  // Puts the mesh's current version on the GPU: into a region's shared buffers when `regionAt`
  // gives the translation to move its positions by, else into buffers of its own.
  void Upload(GpuMesh& g, Mesh& mesh, const Material& material, const Vec3* regionAt) {
    if (mesh.CpuCopyReleased() && !warnedReleasedCopy) {
      // Another renderer took this version and freed what this one needed.
      Log::Warning("A mesh's CPU copy was freed before this renderer had it: drawn plain or not at all.");
      warnedReleasedCopy = true;
    }
    const TileGrid grid = GridFor(material);
    const uint8_t keepAlpha = CutoutKeepAlpha(material);
    g.uploaded = true;
    g.version = mesh.Version();
    g.waitingSince = 0;
    const DrawBuffers& own = mesh.Draw();
    const bool fits =
        mesh.HasDrawBuffers() && (!own.tiled || own.grid == grid) && (own.trimAlpha == 0 || keepAlpha >= own.trimAlpha);
    if (!fits && !PlainBuffers(mesh)) {
      Release(g);
      return;
    }
    const DrawBuffers& d = fits ? own : channels;
    if (d.indices.empty()) {
      Release(g);
      mesh.ReleaseCpuCopy();
      return;
    }
    if (regionAt) {
      PlaceInRegion(g, d, *regionAt, material);
    } else {
      UploadOwn(g, d);
    }
    stats.uploadBytes += d.vertices.size() * sizeof(DrawVertex) + d.indices.size() * sizeof(uint32_t);
    mesh.ReleaseCpuCopy();
  }

  // The figures a GPU copy keeps from its draw buffers.
  static void TakeFigures(GpuMesh& g, const DrawBuffers& d) {
    g.grid = d.grid;
    g.tiled = d.tiled;
    g.trimAlpha = d.trimAlpha;
    g.boundsMin = d.boundsMin;
    g.boundsMax = d.boundsMax;
    g.groupStart = d.groupStart;
    g.planeMin = d.planeMin;
    g.planeMax = d.planeMax;
    g.groupMinVertex = d.groupMinVertex;
    g.groupMaxVertex = d.groupMaxVertex;
  }

  void UploadOwn(GpuMesh& g, const DrawBuffers& d) {
    if (g.region) Release(g);
    TakeFigures(g, d);
    if (!g.vao) {
      glGenVertexArrays(1, &g.vao);
      glGenBuffers(1, &g.vbo);
      glGenBuffers(1, &g.ebo);
      glBindVertexArray(g.vao);
      glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
      SetDrawVertexLayout();
    } else {
      glBindVertexArray(g.vao);
      glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    }
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(d.vertices.size() * sizeof(DrawVertex)), d.vertices.data(),
                 GL_STATIC_DRAW);
    // The element buffer binding is part of the VAO state. A chunk's vertices fit 16-bit
    // indices, half the size of the element buffer.
    if (d.vertices.size() <= 65536) {
      shortIndices.resize(d.indices.size());
      for (size_t k = 0; k < d.indices.size(); ++k) shortIndices[k] = static_cast<uint16_t>(d.indices[k]);
      g.indexType = GL_UNSIGNED_SHORT;
      g.indexSize = sizeof(uint16_t);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(shortIndices.size() * sizeof(uint16_t)),
                   shortIndices.data(), GL_STATIC_DRAW);
    } else {
      g.indexType = GL_UNSIGNED_INT;
      g.indexSize = sizeof(uint32_t);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(d.indices.size() * sizeof(uint32_t)),
                   d.indices.data(), GL_STATIC_DRAW);
    }
    glBindVertexArray(0);
    g.indexCount = static_cast<GLsizei>(d.indices.size());
  }

  // Writes the mesh into ranges of its region's buffers, giving back the ranges its last version
  // held. Positions move by `at` (the mesh's translation, so a region draws with no model
  // transform; the sum is the one the shader made, so the picture is the same to the bit) and
  // indices by the vertex range's start.
  void PlaceInRegion(GpuMesh& g, const DrawBuffers& d, const Vec3& at, const Material& material) {
    const RegionKey key = KeyFor(at, material, d.tiled);
    if (g.region && g.region->key == key) {
      g.region->vertexSpace.Free(g.vertexStart, g.vertexCount);
      g.region->indexSpace.Free(g.indexStart, static_cast<uint32_t>(g.indexCount));
    } else {
      Release(g);
      g.region = &RegionFor(key);
      ++g.region->members;
    }
    RegionBuffer& r = *g.region;
    r.grid = d.grid;
    r.trimAlpha = d.trimAlpha;
    const auto vertexCount = static_cast<uint32_t>(d.vertices.size());
    const auto indexCount = static_cast<uint32_t>(d.indices.size());
    const uint32_t v0 = Place(r, r.vertexSpace, r.vbo, vertexCount, sizeof(DrawVertex), false);
    const uint32_t i0 = Place(r, r.indexSpace, r.ebo, indexCount, sizeof(uint32_t), true);
    movedVertices.assign(d.vertices.begin(), d.vertices.end());
    for (DrawVertex& v : movedVertices) {
      v.position[0] += at.x;
      v.position[1] += at.y;
      v.position[2] += at.z;
    }
    movedIndices.resize(indexCount);
    for (size_t k = 0; k < indexCount; ++k) movedIndices[k] = d.indices[k] + v0;
    glBindBuffer(GL_COPY_WRITE_BUFFER, r.vbo);
    glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(v0) * static_cast<GLintptr>(sizeof(DrawVertex)),
                    static_cast<GLsizeiptr>(movedVertices.size() * sizeof(DrawVertex)), movedVertices.data());
    glBindBuffer(GL_COPY_WRITE_BUFFER, r.ebo);
    glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(i0) * static_cast<GLintptr>(sizeof(uint32_t)),
                    static_cast<GLsizeiptr>(movedIndices.size() * sizeof(uint32_t)), movedIndices.data());
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    TakeFigures(g, d);
    g.vao = r.vao;
    g.vertexStart = v0;
    g.vertexCount = vertexCount;
    g.indexStart = i0;
    g.indexCount = static_cast<GLsizei>(indexCount);
    g.indexType = GL_UNSIGNED_INT;
    g.indexSize = sizeof(uint32_t);
    g.bakedAt = at;
    for (uint32_t& start : g.groupStart) start += i0;
    for (size_t k = 0; k < FACE_GROUPS; ++k) {
      g.groupMinVertex[k] += v0;
      g.groupMaxVertex[k] += v0;
    }
    for (size_t k = 0; k < 6; ++k) {
      g.planeMin[k] += at[static_cast<int>(k / 2)];
      g.planeMax[k] += at[static_cast<int>(k / 2)];
    }
    g.boundsMin += at;
    g.boundsMax += at;
  }

  static RegionKey KeyFor(const Vec3& at, const Material& material, bool tiled) {
    return {static_cast<int32_t>(std::floor(at.x / REGION_SPAN)), static_cast<int32_t>(std::floor(at.y / REGION_SPAN)),
            static_cast<int32_t>(std::floor(at.z / REGION_SPAN)), &material, tiled};
  }

  RegionBuffer& RegionFor(const RegionKey& key) {
    std::unique_ptr<RegionBuffer>& slot = regions[key];
    if (!slot) {
      slot = std::make_unique<RegionBuffer>();
      slot->key = key;
    }
    return *slot;
  }

  // The region a waiting mesh goes into (its draw buffers' kind decides the tiled part).
  static RegionKey KeyFor(const Waiting& u) { return KeyFor(u.at, *u.material, u.mesh->Draw().tiled); }

  // A frame that has freed this many bytes of CPU copies gives their pages back (see below).
  static constexpr size_t RETURN_FREED_BYTES = size_t{4} << 20;

  // Puts this frame's region meshes up one region after another. Each region first gets room
  // for all the frame puts there, in one step: a world's first frame fills its regions at once,
  // and growing them mesh by mesh would copy each one several times over and leave it up to a
  // third empty. Region by region, the CPU copies of one region's meshes are gone before the
  // next region's buffers are made, so a world's first frame need not hold every chunk's copy
  // beside every region buffer. (Meshes drawn from their plain channels are placed as they come.)
  // With `firstPicture` (nothing on the GPU yet) the freed pages go back at the end whatever
  // their amount: the copies were made on the mesh workers, whose heaps nothing here reuses.
  void UploadByRegion(std::vector<Waiting>& uploads, bool firstPicture) {
    size_t released = 0;  // bytes uploaded, so CPU copies freed, since pages last went back
    std::stable_sort(uploads.begin(), uploads.end(), [](const Waiting& x, const Waiting& y) {
      const RegionKey a = KeyFor(x), b = KeyFor(y);
      if (a.x != b.x) return a.x < b.x;
      if (a.y != b.y) return a.y < b.y;
      if (a.z != b.z) return a.z < b.z;
      if (a.material != b.material) return std::less<const Material*>()(a.material, b.material);
      return a.tiled < b.tiled;
    });
    for (size_t begin = 0; begin < uploads.size();) {
      const RegionKey key = KeyFor(uploads[begin]);
      size_t end = begin;
      uint32_t vertexCount = 0, indexCount = 0;
      for (; end < uploads.size() && KeyFor(uploads[end]) == key; ++end) {
        const Mesh& mesh = *uploads[end].mesh;
        if (!mesh.HasDrawBuffers()) continue;
        vertexCount += static_cast<uint32_t>(mesh.Draw().vertices.size());
        indexCount += static_cast<uint32_t>(mesh.Draw().indices.size());
      }
      if (uploads.size() > 1 && indexCount > 0) {
        RegionBuffer& r = RegionFor(key);
        if (r.vertexSpace.HighWater() + vertexCount > r.vertexSpace.Capacity())
          GrowTo(r, r.vertexSpace, r.vbo, r.vertexSpace.HighWater() + vertexCount, sizeof(DrawVertex), false);
        if (r.indexSpace.HighWater() + indexCount > r.indexSpace.Capacity())
          GrowTo(r, r.indexSpace, r.ebo, r.indexSpace.HighWater() + indexCount, sizeof(uint32_t), true);
      }
      for (; begin < end; ++begin) {
        const Waiting& u = uploads[begin];
        const size_t before = stats.uploadBytes;
        Upload(*u.gpu, *u.mesh, *u.material, &u.at);
        released += stats.uploadBytes - before;
      }
      // The uploaded meshes' CPU copies are freed, but the C library keeps freed memory for the
      // process's next allocations, and the region buffers and the driver ask for other sizes:
      // without this a world's first frame ends holding every chunk's copy beside every region
      // buffer (tens of MB at a far view). Once a frame has freed a few MB their pages go back
      // to the system, region by region. Frames within the streaming budget never free as much.
      if (released >= RETURN_FREED_BYTES || (firstPicture && released > 0 && begin == uploads.size())) {
#ifdef __GLIBC__
        malloc_trim(0);
#endif
        released = 0;
      }
    }
  }

  // A range of `count` units in one of the region's buffers. When no free range is large enough
  // the buffer grows half as large again (at least enough).
  uint32_t Place(RegionBuffer& r, RangeAllocator& space, GLuint& buffer, uint32_t count, size_t unit, bool elements) {
    if (std::optional<uint32_t> at = space.Allocate(count)) return *at;
    GrowTo(r, space, buffer, std::max(space.HighWater() + count, space.Capacity() + space.Capacity() / 2), unit,
           elements);
    return *space.Allocate(count);
  }

  // Moves the buffer to one of at least `wanted` units (rounded up), its used part copied over on
  // the GPU side, and points the VAO at it.
  void GrowTo(RegionBuffer& r, RangeAllocator& space, GLuint& buffer, uint32_t wanted, size_t unit, bool elements) {
    if (!r.vao) glGenVertexArrays(1, &r.vao);
    const uint32_t used = space.HighWater();
    const uint32_t capacity = (wanted + 1023u) / 1024u * 1024u;
    // The new buffer is first bound where it will be drawn from: WebGL 2 fixes a buffer's kind
    // (element or other) at its first binding.
    const GLenum target = elements ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
    GLuint grown = 0;
    glGenBuffers(1, &grown);
    glBindVertexArray(r.vao);
    glBindBuffer(target, grown);
    glBufferData(target, static_cast<GLsizeiptr>(capacity * unit), nullptr, GL_STATIC_DRAW);
    if (buffer && used > 0) {
      glBindBuffer(GL_COPY_READ_BUFFER, buffer);
      glCopyBufferSubData(GL_COPY_READ_BUFFER, target, 0, 0, static_cast<GLsizeiptr>(used * unit));
      glBindBuffer(GL_COPY_READ_BUFFER, 0);
    }
    if (!elements) SetDrawVertexLayout();
    glBindVertexArray(0);
    if (!elements) glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (buffer) glDeleteBuffers(1, &buffer);
    buffer = grown;
    space.Grow(capacity);
  }

  // A mesh nobody made draw buffers for (an item, a test's quad) goes up as its channels
  // stand: plain texture coordinates, full light, every triangle in the one group that is
  // always drawn. False (logged) for triangle indices outside the vertices.
  bool PlainBuffers(const Mesh& mesh) {
    const auto& pos = mesh.Vertices();
    const auto& nrm = mesh.Normals();
    const auto& uv = mesh.UVs();
    const auto& tri = mesh.Triangles();
    bool valid = tri.size() % 3 == 0;
    for (int32_t i : tri) valid = valid && i >= 0 && static_cast<size_t>(i) < pos.size();
    if (!valid) {
      Log::Warning("Mesh with triangle indices outside its vertices: not drawn.");
      return false;
    }
    channels.grid = {};
    channels.tiled = false;
    channels.trimAlpha = 0;
    channels.vertices.resize(pos.size());
    Vec3 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
    for (size_t i = 0; i < pos.size(); ++i) {
      DrawVertex& v = channels.vertices[i];
      std::memcpy(v.position, &pos[i], sizeof v.position);
      const Vec3 n = i < nrm.size() ? nrm[i] : Vec3(0, 1, 0);
      v.normal[0] = ToSignedByte(n.x);
      v.normal[1] = ToSignedByte(n.y);
      v.normal[2] = ToSignedByte(n.z);
      v.layer = 0;
      const Vec2 t = i < uv.size() ? uv[i] : Vec2(0);
      v.uv[0] = ToUnorm16(t.x);
      v.uv[1] = ToUnorm16(t.y);
      v.light[LIGHT_LEVEL] = 255;
      v.light[LIGHT_SHADE] = 255;
      v.light[LIGHT_SWAY] = 0;
      v.light[LIGHT_FLAGS] = 0;
      lo = glm::min(lo, pos[i]);
      hi = glm::max(hi, pos[i]);
    }
    channels.indices.resize(tri.size());
    for (size_t k = 0; k < tri.size(); ++k) channels.indices[k] = static_cast<uint32_t>(tri[k]);
    channels.boundsMin = pos.empty() ? Vec3(0) : lo;
    channels.boundsMax = pos.empty() ? Vec3(0) : hi;
    channels.groupStart.fill(0);
    channels.groupStart[FACE_GROUPS] = static_cast<uint32_t>(channels.indices.size());
    channels.groupMinVertex.fill(0);
    channels.groupMaxVertex.fill(0);
    if (!pos.empty()) channels.groupMaxVertex[OTHER_GROUP] = static_cast<uint32_t>(pos.size() - 1);
    return true;
  }

  // The texture's entry, started over for a new texture at the address of a dead one.
  GpuTexture& TextureEntry(const TexturePtr& texture) {
    GpuTexture& g = textures[texture.get()];
    if (!SameTexture(g.source, texture)) {
      g.source = texture;
      g.uploaded = g.layersUploaded = false;
    }
    return g;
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
                      &image[(static_cast<size_t>(y0 + y) * static_cast<size_t>(width) + static_cast<size_t>(x0)) * 4],
                      row);
      }
      glTexImage3D(GL_TEXTURE_2D_ARRAY, static_cast<GLint>(k), GL_RGBA8, tile, tile, layers, 0, GL_RGBA,
                   GL_UNSIGNED_BYTE, stack.data());
    }
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels.size()));
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER,
                    levels.empty() ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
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
    // (A region reserved for meshes that then went elsewhere.)
    for (auto it = regions.begin(); it != regions.end();) {
      if (it->second->members == 0) {
        DeleteRegion(*it->second);
        it = regions.erase(it);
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
  // `calls` counts the draw calls made.
  void DrawItems(const LitProgram& plain, const LitProgram& tiled, const std::vector<DrawItem>& items, bool opaquePass,
                 int& calls) {
    size_t sinceFlush = 0;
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
        // (0: tile layers from another atlas than the mesh went up for would be the wrong tiles.)
        if (!item.texture) continue;
        if (item.texture != boundLayers) {
          glBindTexture(GL_TEXTURE_2D_ARRAY, item.texture);
          boundLayers = item.texture;
        }
      } else if (item.texture != boundTexture) {
        glBindTexture(GL_TEXTURE_2D, item.texture);
        boundTexture = item.texture;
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
      glUniform2f(p.flow, m.GetFloat(Material::FLOW_U), m.GetFloat(Material::FLOW_V));
      glUniformMatrix4fv(p.model, 1, GL_FALSE, glm::value_ptr(item.model));
      glBindVertexArray(item.mesh->vao);
      if (item.batch) {
        DrawRegion(*item.batch, item.localCamera, m.doubleSided, calls);
        sinceFlush += item.batch->drawn.size();
      } else {
        DrawGroups(*item.mesh, item.localCamera, m.doubleSided, calls);
        ++sinceFlush;
      }
      if (flushEvery && sinceFlush >= flushEvery) {
        glFlush();
        sinceFlush = 0;
      }
    }
    glBindVertexArray(0);
    glFrontFace(GL_CW);
  }

  // The runs of index ranges that draw the facing groups able to show a front face to the
  // camera, neighbours merged: emit(first index, end index, lowest vertex, highest vertex).
  template <class Emit>
  static void ForEachRun(const GpuMesh& g, const Vec3& camera, bool allSides, Emit&& emit) {
    uint32_t runStart = 0, runEnd = 0;
    uint32_t lowVertex = std::numeric_limits<uint32_t>::max(), highVertex = 0;
    auto flush = [&] {
      if (runEnd > runStart) emit(runStart, runEnd, lowVertex, highVertex);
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
        visible = (k % 2 == 0) ? camera[static_cast<int>(axis)] > g.planeMin[k]
                               : camera[static_cast<int>(axis)] < g.planeMax[k];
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

  void DrawGroups(const GpuMesh& g, const Vec3& camera, bool allSides, int& calls) {
    ForEachRun(g, camera, allSides, [&](uint32_t begin, uint32_t end, uint32_t low, uint32_t high) {
      glDrawRangeElements(GL_TRIANGLES, low, high, static_cast<GLsizei>(end - begin), g.indexType,
                          reinterpret_cast<const void*>(static_cast<uintptr_t>(begin) * g.indexSize));
      ++calls;
      stats.triangles += static_cast<int>((end - begin) / 3);
    });
  }

  // A region's visible members (its VAO bound), each with the facing groups it shows: one
  // multi-draw call where the context has one, else one draw per run (runs that continue each
  // other in the buffer are joined either way).
  void DrawRegion(const RegionBuffer& r, const Vec3& camera, bool allSides, int& calls) {
    runCounts.clear();
    runOffsets.clear();
    uint32_t lastEnd = std::numeric_limits<uint32_t>::max();
    for (const auto& [distance, g] : r.drawn)
      ForEachRun(*g, camera, allSides, [&](uint32_t begin, uint32_t end, uint32_t, uint32_t) {
        if (begin == lastEnd) {
          runCounts.back() += static_cast<GLsizei>(end - begin);
        } else {
          runCounts.push_back(static_cast<GLsizei>(end - begin));
          runOffsets.push_back(reinterpret_cast<const void*>(static_cast<uintptr_t>(begin) * sizeof(uint32_t)));
        }
        lastEnd = end;
        stats.triangles += static_cast<int>((end - begin) / 3);
      });
    if (runCounts.empty()) return;
    const auto runs = static_cast<GLsizei>(runCounts.size());
    switch (runs > 1 ? multiDraw : MultiDraw::None) {
#ifdef __EMSCRIPTEN__
      case MultiDraw::WebGl:
        glMultiDrawElementsWEBGL(GL_TRIANGLES, runCounts.data(), GL_UNSIGNED_INT, runOffsets.data(), runs);
        ++calls;
        return;
#else
      case MultiDraw::Core:
        glMultiDrawElements(GL_TRIANGLES, runCounts.data(), GL_UNSIGNED_INT, runOffsets.data(), runs);
        ++calls;
        return;
      case MultiDraw::Extension:
        glMultiDrawElementsEXT(GL_TRIANGLES, runCounts.data(), GL_UNSIGNED_INT, runOffsets.data(), runs);
        ++calls;
        return;
#endif
      default:
        for (size_t k = 0; k < runCounts.size(); ++k) {
          glDrawElements(GL_TRIANGLES, runCounts[k], GL_UNSIGNED_INT, runOffsets[k]);
          ++calls;
        }
        return;
    }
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
        corners[static_cast<size_t>(i)] = Vec3(m * Vec4(i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z, 1));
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
        const float s =
            ps->endSize >= 0 ? (p.size + (ps->endSize - p.size) * life) * 0.5f : p.size * 0.5f * (0.4f + 0.6f * fade);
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

  // Region members in a frame's list become one item per region (the nearest member stands for
  // it), then the list is sorted; each region's members in the same order.
  template <class Order>
  void JoinRegions(std::vector<DrawItem>& items, Order order, bool nearFirst) {
    size_t kept = 0;
    for (const DrawItem& item : items) {
      if (!item.batch) {
        items[kept++] = item;
        continue;
      }
      RegionBuffer& r = *item.batch;
      if (r.frame != frameNumber) {
        r.frame = frameNumber;
        r.drawn.clear();
        r.item = kept;
        items[kept++] = item;
      } else if (order(item, items[r.item])) {
        const size_t at = r.item;
        items[at] = item;
      }
      r.drawn.emplace_back(item.distance, item.mesh);
    }
    items.resize(kept);
    std::sort(items.begin(), items.end(), order);
    for (const DrawItem& item : items) {
      if (!item.batch) continue;
      auto& drawn = item.batch->drawn;
      std::sort(drawn.begin(), drawn.end(), [nearFirst](const auto& x, const auto& y) {
        return nearFirst ? x.first < y.first : x.first > y.first;
      });
    }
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
    if (ViewCuller* culler = engine.Renderables().Culler()) culler->CullView(cameraPos, viewProj);
    // Under water the fog closes in as the view goes under.
    const float under = std::clamp(rs.underwater, 0.0f, 1.0f);
    const float fogStart = rs.fogStartDistance + (rs.underwaterFogStart - rs.fogStartDistance) * under;
    const float fogEnd = rs.fogEndDistance + (rs.underwaterFogEnd - rs.fogEndDistance) * under;
    const Vec2 fog = rs.fog ? Vec2(fogStart, std::max(fogEnd, fogStart + 0.001f)) : Vec2(1e30f, 2e30f);

    // Past the fog's end everything is drawn in the fog colour; when that is the sky's colour
    // too, such objects cannot be told from the sky and need not be drawn at all.
    const bool fogHidesFar = rs.fog && std::abs(rs.fogColor.r - sky.r) < 0.004f &&
                             std::abs(rs.fogColor.g - sky.g) < 0.004f && std::abs(rs.fogColor.b - sky.b) < 0.004f;
    ++frameNumber;
    // New region meshes (a chunk streamed in) wait a frame and then go up nearest first, at most
    // uploadBudget bytes a frame. A new version of a mesh already up (an edit, a block update)
    // goes up at once, so what the player builds or breaks shows in that frame; so does
    // everything while no region is on the GPU yet (the first picture of a world).
    const bool firstPicture = regions.empty();
    const bool budgeted = uploadBudget > 0 && !firstPicture;
    collected.clear();
    waiting.clear();
    uploading.clear();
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
      const Mat4 model = o.LocalToWorldMatrix();
      // Static meshes that are only moved share their region's buffers.
      const bool regional = useRegions && o.IsStatic() && IsTranslation(model);
      const Vec3 at(model[3]);
      GpuMesh& g = MeshEntry(mesh);
      bool queued = false;
      if (NeedsUpload(g, *mesh, *m)) {
        const DrawBuffers& d = mesh->Draw();
        if (regional && budgeted && !g.uploaded && mesh->HasDrawBuffers()) {
          if (g.waitingSince == 0) g.waitingSince = frameNumber;
          queued = true;
          ++stats.uploadsWaiting;
          if (g.waitingSince < frameNumber) {
            const size_t bytes = d.vertices.size() * sizeof(DrawVertex) + d.indices.size() * sizeof(uint32_t);
            const Vec3 centre = at + (d.boundsMin + d.boundsMax) * 0.5f;
            waiting.push_back({mesh.get(), &g, m, at, glm::distance(centre, cameraPos), bytes});
          }
        } else if (regional) {
          uploading.push_back({mesh.get(), &g, m, at, 0, 0});
          queued = true;
        } else {
          Upload(g, *mesh, *m, nullptr);
        }
      }
      if (g.indexCount > 0 || queued) collected.push_back({&g, m, model, r->occluded});
    }
    if (!waiting.empty()) {
      std::sort(waiting.begin(), waiting.end(),
                [](const Waiting& x, const Waiting& y) { return x.distance < y.distance; });
      size_t spent = 0;
      for (const Waiting& w : waiting) {
        // At least one a frame, however large.
        if (spent > 0 && spent + w.bytes > uploadBudget) break;
        uploading.push_back(w);
        spent += w.bytes;
        --stats.uploadsWaiting;
      }
    }
    UploadByRegion(uploading, firstPicture);

    opaqueItems.clear();
    cutoutItems.clear();
    transparentItems.clear();
    for (const Collected& c : collected) {
      GpuMesh* g = c.mesh;
      if (g->indexCount == 0) continue;
      Mat4 model = c.model;
      bool batch = false;
      if (g->region) {
        // Its positions were moved on the way up: a region member where it was uploaded draws
        // with the region, anything else with what is left of its transform.
        batch = IsTranslation(model) && Vec3(model[3]) == g->bakedAt && c.material == g->region->key.material;
        model[3] = c.model * Vec4(-g->bakedAt, 1);
      }
      // World bounds of the local box: centre moved, extents through the absolute matrix.
      const Vec3 lc = (g->boundsMin + g->boundsMax) * 0.5f, le = (g->boundsMax - g->boundsMin) * 0.5f;
      const Vec3 wc = Vec3(model * Vec4(lc, 1));
      const glm::mat3 a(glm::abs(Vec3(model[0])), glm::abs(Vec3(model[1])), glm::abs(Vec3(model[2])));
      const Vec3 we = a * le;
      if (!frustum.Intersects(wc, we) || (fogHidesFar && BeyondDistance(wc, we, cameraPos, fog.y))) {
        ++stats.culled;
        continue;
      }
      if (c.occluded) {
        ++stats.occluded;
        continue;
      }
      ++stats.visible;
      // Rigid chunk transforms make this cheap; any invertible transform works.
      const Vec3 localCamera = batch ? cameraPos : Vec3(glm::inverse(model) * Vec4(cameraPos, 1));
      const Material& m = *c.material;
      GLuint texture = 0;
      if (g->tiled) {
        if (TileGridOf(m.mainTexture.get()) == g->grid) texture = TileLayersFor(m.mainTexture, g->grid);
      } else {
        texture = TextureFor(m.mainTexture);
      }
      const DrawItem item{g,      &m, model, localCamera, glm::distance(wc, cameraPos), batch ? g->region : nullptr,
                          texture};
      switch (m.renderMode) {
        case RenderMode::Opaque:
          opaqueItems.push_back(item);
          break;
        case RenderMode::Cutout:
          cutoutItems.push_back(item);
          break;
        case RenderMode::Transparent:
          transparentItems.push_back(item);
          break;
      }
    }
    // Near to far for opaque surfaces (hidden fragments fail the depth test early), after the
    // program and texture they use so that those change as seldom as they can; far to near for
    // blended ones.
    auto nearFirst = [](const DrawItem& x, const DrawItem& y) {
      return std::tuple(x.mesh->tiled, x.texture, x.distance) < std::tuple(y.mesh->tiled, y.texture, y.distance);
    };
    auto farFirst = [](const DrawItem& x, const DrawItem& y) { return x.distance > y.distance; };
    JoinRegions(opaqueItems, nearFirst, true);
    JoinRegions(cutoutItems, nearFirst, true);
    JoinRegions(transparentItems, farFirst, false);

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glCullFace(GL_BACK);
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (const LitProgram* p : {&opaque, &cutout, &opaqueTiled, &cutoutTiled})
      SetFrameUniforms(*p, viewProj, cameraPos, rs, fog);
    // The painted sky first, above the horizon: the world covers it where it stands. (Drawn after
    // the world at the far plane, depth tested, the software rasteriser's depth test on every
    // pixel of it costs more than the covered pixels it no longer fills.)
    if (rs.sky.enabled && passes.sky) {
      skyPass.Draw(viewProj, cameraPos, rs, sky, engine.Time().time, width, height);
      ++stats.drawCalls;
    }
    DrawItems(opaque, opaqueTiled, opaqueItems, true, stats.drawCalls);
    DrawItems(cutout, cutoutTiled, cutoutItems, true, stats.drawCalls);
    // Blended surfaces depth first: their nearest faces fill the depth buffer, then only those
    // are blended, so a body of water shows one surface and never a face through another of
    // its own (which would band it light and dark).
    if (!transparentItems.empty() && passes.blended) {
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      DrawItems(opaque, opaqueTiled, transparentItems, false, stats.depthPassCalls);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glEnable(GL_BLEND);
      glDepthMask(GL_FALSE);
      DrawItems(opaque, opaqueTiled, transparentItems, false, stats.drawCalls);
      glDepthMask(GL_TRUE);
      glDisable(GL_BLEND);
    }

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
const RenderStats& GlRenderer::LastFrame() const { return _impl->stats; }
size_t GlRenderer::GpuMeshCount() const { return _impl->meshes.size(); }
size_t GlRenderer::GpuTextureCount() const { return _impl->textures.size(); }
void GlRenderer::SetRegions(bool on) { _impl->useRegions = on; }
void GlRenderer::SetUploadBudget(size_t bytesPerFrame) { _impl->uploadBudget = bytesPerFrame; }
size_t GlRenderer::RegionCount() const { return _impl->regions.size(); }
void GlRenderer::SetPasses(Passes passes) { _impl->passes = passes; }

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
