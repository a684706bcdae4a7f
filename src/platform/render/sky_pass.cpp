#include "platform/render/sky_pass.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "platform/core/log.h"
#include "platform/core/render_settings.h"
#include "platform/render/gl_program.h"

namespace {

// The part of the screen above the horizon (below it the sky is the background colour that the
// clear already left), drawn before the world, which covers it where it stands. The colour is
// worked out here for the corners of a grid over that part and blended across each cell by the
// rasteriser, so a pixel costs no more than a plain fill: the software rasteriser could not
// afford the sky's arithmetic and a texture fetch per pixel, nor per vertex in its draw stage.
// The cells are 64 pixels wide and 32 high, fine enough for a soft gradient, a round glowing sun
// and soft clouds. They lie on the software rasteriser's 64-pixel screen tiles, counted from the
// top left, so that no triangle crosses a tile's edge: that rasteriser sets up every triangle
// once for each tile it touches, and a grid laid from the horizon (whose cells straddle tiles)
// cost it about a sixth more than one on the tiles. The row at the horizon is cut to its line.
constexpr int CELL_WIDTH = 64, CELL_HEIGHT = 32;

constexpr const char* SKY_VERTEX = R"(
precision highp float;
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec4 a_color;
out vec4 v_color;
void main() {
  v_color = a_color;
  gl_Position = vec4(a_position, 1.0, 1.0);
}
)";

constexpr const char* SKY_FRAGMENT = R"(
precision mediump float;
in vec4 v_color;
out vec4 o_color;
void main() { o_color = v_color; }
)";

constexpr float CLOUD_TEXEL = 4;  // world units one texel of the cloud map spans

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

Vec3 Ratio(const Rgba& a, const Rgba& b) {
  auto r = [](float x, float y) { return y > 0.001f ? std::clamp(x / y, 0.0f, 2.0f) : 1.0f; };
  return Vec3(r(a.r, b.r), r(a.g, b.g), r(a.b, b.b));
}

float Smoothstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

std::vector<uint8_t> SkyPass::CloudTexels(int size, uint32_t seed) {
  size = std::max(size, 1);
  const auto n = static_cast<size_t>(size);
  std::vector<float> sum(n * n, 0.0f);
  // Smooth value noise in octaves whose lattices divide the map, so it tiles.
  float amplitude = 1;
  for (int cells = 4; cells <= size && cells <= 64; cells *= 2) {
    const float scale = static_cast<float>(cells) / static_cast<float>(size);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const float fx = static_cast<float>(x) * scale, fy = static_cast<float>(y) * scale;
        const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
        const float tx = fx - static_cast<float>(x0), ty = fy - static_cast<float>(y0);
        const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
        auto v = [&](int i, int j) {
          return static_cast<float>(Hash(static_cast<uint32_t>(i % cells), static_cast<uint32_t>(j % cells),
                                         seed + static_cast<uint32_t>(cells)) >>
                                    8) /
                 16777215.0f;
        };
        const float a = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * sx;
        const float b = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * sx;
        sum[static_cast<size_t>(y) * n + static_cast<size_t>(x)] += amplitude * (a + (b - a) * sy);
      }
    amplitude *= 0.5f;
  }
  const auto [lo, hi] = std::minmax_element(sum.begin(), sum.end());
  const float span = std::max(*hi - *lo, 1e-6f);
  std::vector<uint8_t> out(n * n);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(std::lround((sum[i] - *lo) / span * 255.0f));
  return out;
}

SkyPass::~SkyPass() {
  if (_vbo) glDeleteBuffers(1, &_vbo);
  if (_indices) glDeleteBuffers(1, &_indices);
  if (_vao) glDeleteVertexArrays(1, &_vao);
  if (_sunVbo) glDeleteBuffers(1, &_sunVbo);
  if (_sunIndices) glDeleteBuffers(1, &_sunIndices);
  if (_sunVao) glDeleteVertexArrays(1, &_sunVao);
  if (_program) glDeleteProgram(_program);
}

bool SkyPass::Init(const char* versionLine) {
  _program = LinkProgram(versionLine, SKY_VERTEX, SKY_FRAGMENT);
  if (!_program) {
    Log::Warning("The sky's shaders did not build: the sky stays a plain colour.");
    return false;
  }
  _clouds = CloudTexels(CLOUD_SIZE, 0x5EED);
  glGenVertexArrays(1, &_vao);
  glGenBuffers(1, &_vbo);
  glGenBuffers(1, &_indices);
  glBindVertexArray(_vao);
  glBindBuffer(GL_ARRAY_BUFFER, _vbo);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                        reinterpret_cast<const void*>(offsetof(Vertex, color)));
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indices);
  glBindVertexArray(0);

  // The sun's fan: triangles from the centre to the disc's edge, then quads out to the fade's.
  _sunVertices.resize(1 + 2 * static_cast<size_t>(SUN_SEGMENTS));
  std::vector<uint16_t> sunIndices;
  for (int k = 0; k < SUN_SEGMENTS; ++k) {
    const auto inner = [](int i) { return static_cast<uint16_t>(1 + (i % SUN_SEGMENTS)); };
    const auto outer = [](int i) { return static_cast<uint16_t>(1 + SUN_SEGMENTS + (i % SUN_SEGMENTS)); };
    for (const uint16_t i :
         {uint16_t{0}, inner(k), inner(k + 1), inner(k), outer(k), outer(k + 1), inner(k), outer(k + 1), inner(k + 1)})
      sunIndices.push_back(i);
  }
  glGenVertexArrays(1, &_sunVao);
  glGenBuffers(1, &_sunVbo);
  glGenBuffers(1, &_sunIndices);
  glBindVertexArray(_sunVao);
  glBindBuffer(GL_ARRAY_BUFFER, _sunVbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(_sunVertices.size() * sizeof(Vertex)), nullptr,
               GL_DYNAMIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                        reinterpret_cast<const void*>(offsetof(Vertex, color)));
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _sunIndices);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(sunIndices.size() * sizeof(uint16_t)),
               sunIndices.data(), GL_STATIC_DRAW);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return true;
}

bool SkyPass::FillSun(const Mat4& viewProj, const Vec3& toSun, float radius, const Vec3& color) {
  // Directions project as points at infinity (w = 0): the sun stays put as the camera moves.
  Vec2 ndc[1 + 2 * SUN_SEGMENTS];
  const auto project = [&viewProj](const Vec3& d, Vec2& out) {
    const Vec4 clip = viewProj * Vec4(d, 0);
    if (!(clip.w > 1e-6f)) return false;  // beside or behind the camera
    out = Vec2(clip) / clip.w;
    return true;
  };
  if (!project(toSun, ndc[0])) return false;
  const Vec3 side =
      glm::normalize(std::abs(toSun.y) < 0.99f ? glm::cross(toSun, Vec3(0, 1, 0)) : glm::cross(toSun, Vec3(1, 0, 0)));
  const Vec3 up = glm::cross(side, toSun);
  const float edge = std::tan(radius), fade = std::tan(radius * 1.35f);
  for (int k = 0; k < SUN_SEGMENTS; ++k) {
    const float a = 6.2831853f * static_cast<float>(k) / SUN_SEGMENTS;
    const Vec3 around = side * std::cos(a) + up * std::sin(a);
    if (!project(toSun + around * edge, ndc[1 + k]) || !project(toSun + around * fade, ndc[1 + SUN_SEGMENTS + k]))
      return false;
  }
  const uint8_t rgb[3] = {ToByte(color.x), ToByte(color.y), ToByte(color.z)};
  for (size_t i = 0; i < _sunVertices.size(); ++i) {
    Vertex& v = _sunVertices[i];
    v.position[0] = ndc[i].x;
    v.position[1] = ndc[i].y;
    v.color[0] = rgb[0];
    v.color[1] = rgb[1];
    v.color[2] = rgb[2];
    v.color[3] = i <= static_cast<size_t>(SUN_SEGMENTS) ? 255 : 0;
  }
  return true;
}

float SkyPass::CloudAt(float u, float v) const {
  // Bilinear, wrapping: the map tiles.
  const float x = (u - std::floor(u)) * CLOUD_SIZE - 0.5f, y = (v - std::floor(v)) * CLOUD_SIZE - 0.5f;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
  auto texel = [this](int i, int j) {
    i = (i % CLOUD_SIZE + CLOUD_SIZE) % CLOUD_SIZE;
    j = (j % CLOUD_SIZE + CLOUD_SIZE) % CLOUD_SIZE;
    return static_cast<float>(
               _clouds[static_cast<size_t>(j) * static_cast<size_t>(CLOUD_SIZE) + static_cast<size_t>(i)]) /
           255.0f;
  };
  const float a = texel(x0, y0) + (texel(x0 + 1, y0) - texel(x0, y0)) * fx;
  const float b = texel(x0, y0 + 1) + (texel(x0 + 1, y0 + 1) - texel(x0, y0 + 1)) * fx;
  return a + (b - a) * fy;
}

void SkyPass::Draw(const Mat4& viewProj, const Vec3& cameraPos, const RenderSettings& rs, const Rgba& background,
                   double time, int width, int height) {
  if (!_program) return;
  const RenderSettings::Sky& sky = rs.sky;
  const Vec3 tint = Ratio(background, sky.horizon);
  const Mat4 inverse = glm::inverse(viewProj);
  const Vec3 horizon(background.r, background.g, background.b);
  const Vec3 zenith = Vec3(sky.zenith.r, sky.zenith.g, sky.zenith.b) * tint;
  const Vec3 sun = Vec3(sky.sunColor.r, sky.sunColor.g, sky.sunColor.b) * tint;
  const Vec3 cloud = Vec3(sky.cloudColor.r, sky.cloudColor.g, sky.cloudColor.b) * tint;
  const float length = glm::length(rs.sunDirection);
  const Vec3 toSun = length > 1e-6f ? -rs.sunDirection / length : Vec3(0, 1, 0);
  const float cover = std::clamp(sky.cloudCover, 0.0f, 1.0f);
  const float span = static_cast<float>(CLOUD_SIZE) * CLOUD_TEXEL;
  // Wrapped to one tile in double precision, so hours of play keep the drift smooth.
  const double drift = std::fmod(static_cast<double>(sky.cloudSpeed) * time, static_cast<double>(span));
  const Vec2 offset(static_cast<float>(std::fmod(static_cast<double>(cameraPos.x) + drift, span)) / span,
                    std::fmod(cameraPos.z, span) / span);
  const float perUnit = sky.cloudHeight / span;

  // The view ray to the far plane is linear in screen x and y.
  auto ray = [&inverse, &cameraPos](float x, float y) {
    const Vec4 far = inverse * Vec4(x, y, 1, 1);
    return Vec3(far) / far.w - cameraPos;
  };
  const Vec3 r0 = ray(0, 0), rx = ray(1, 0) - r0, ry = ray(0, 1) - r0;
  // The horizon, where the ray's height is 0: the sky lies above the line, from the lower of
  // its two ends.
  float bottom = -1;
  if (ry.y > 1e-6f * (std::abs(r0.y) + std::abs(rx.y) + 1)) {
    bottom = std::min(-(r0.y - rx.y) / ry.y, -(r0.y + rx.y) / ry.y) - 0.01f;
  } else if (r0.y + std::abs(rx.y) <= 0) {
    return;  // looking down past the horizon everywhere
  }
  if (!(bottom < 1)) return;  // the horizon is above the top of the screen (NaN too)
  bottom = std::max(bottom, -1.0f);

  // The grid for the whole screen, rows from the top down, made when the screen's size changes;
  // each frame draws the rows above the horizon.
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (width != _width || height != _height) {
    _width = width;
    _height = height;
    _columns = (width + CELL_WIDTH - 1) / CELL_WIDTH;
    const int rows = (height + CELL_HEIGHT - 1) / CELL_HEIGHT + 1;  // one more: the horizon's cut
    _vertices.resize(static_cast<size_t>(_columns + 1) * static_cast<size_t>(rows + 1));
    std::vector<uint32_t> indices;  // (32 bits: a very large screen has more corners than 16 count)
    const auto at = [this](int x, int y) { return static_cast<uint32_t>(y * (_columns + 1) + x); };
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < _columns; ++x)
        for (const uint32_t i : {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y), at(x + 1, y + 1), at(x, y + 1)})
          indices.push_back(i);
    glBindVertexArray(_vao);
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(_vertices.size() * sizeof(Vertex)), nullptr, GL_DYNAMIC_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)), indices.data(),
                 GL_STATIC_DRAW);
    glBindVertexArray(0);
  }
  const int columns = _columns;
  // The rows' lines from the top of the screen down to the horizon's, which cuts the last row.
  int rows = 0;
  while (1 - 2 * static_cast<float>(rows * CELL_HEIGHT) / static_cast<float>(height) > bottom) ++rows;
  const auto lineY = [&](int j) {
    return j < rows ? 1 - 2 * static_cast<float>(j * CELL_HEIGHT) / static_cast<float>(height) : bottom;
  };
  for (int j = 0; j <= rows; ++j)
    for (int i = 0; i <= columns; ++i) {
      const float x = std::min(2 * static_cast<float>(i * CELL_WIDTH) / static_cast<float>(width) - 1, 1.0f);
      const float y = lineY(j);
      const Vec3 r = r0 + rx * x + ry * y;
      const float rl = glm::length(r);
      const Vec3 d = rl > 0 ? r / rl : Vec3(0, 1, 0);
      const float up = std::clamp(d.y, 0.0f, 1.0f);
      Vec3 c = horizon + (zenith - horizon) * std::sqrt(up);
      const float s = std::max(glm::dot(d, toSun), 0.0f);
      c += sun * (0.3f * std::pow(s, 48.0f));
      if (d.y > 0.04f) {
        const float n = CloudAt(d.x / d.y * perUnit + offset.x, d.z / d.y * perUnit + offset.y);
        const float k = Smoothstep(1 - cover, 1.25f - cover, n) * Smoothstep(0.04f, 0.3f, d.y);
        c += (cloud - c) * (0.85f * k);
      }
      Vertex& v = _vertices[static_cast<size_t>(j) * static_cast<size_t>(columns + 1) + static_cast<size_t>(i)];
      v.position[0] = x;
      v.position[1] = y;
      v.color[0] = ToByte(c.x);
      v.color[1] = ToByte(c.y);
      v.color[2] = ToByte(c.z);
      v.color[3] = 255;
    }

  glUseProgram(_program);
  glBindVertexArray(_vao);
  glBindBuffer(GL_ARRAY_BUFFER, _vbo);
  const size_t used = static_cast<size_t>(columns + 1) * static_cast<size_t>(rows + 1);
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(used * sizeof(Vertex)), _vertices.data());
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glDrawElements(GL_TRIANGLES, rows * columns * 6, GL_UNSIGNED_INT, nullptr);
  // The disc over the glow, where it lies above the horizon's line (the world covers the rest).
  const float sunRadius = std::acos(std::clamp(sky.sunSize, -1.0f, 1.0f));
  if (sunRadius > 0 && toSun.y > -sunRadius && FillSun(viewProj, toSun, sunRadius, sun)) {
    glBindVertexArray(_sunVao);
    glBindBuffer(GL_ARRAY_BUFFER, _sunVbo);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(_sunVertices.size() * sizeof(Vertex)),
                    _sunVertices.data());
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDrawElements(GL_TRIANGLES, SUN_SEGMENTS * 9, GL_UNSIGNED_SHORT, nullptr);
    glDisable(GL_BLEND);
  }
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnable(GL_CULL_FACE);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
}
