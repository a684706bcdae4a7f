// The sky behind the world: a vertical gradient from the horizon colour (the camera's
// background, which the fog also fades to, so the fog's edge disappears into it) to a deeper
// zenith, a sun (its glow on the grid, its disc drawn round on its own), and slowly drifting
// clouds. Drawn first, over the part of the screen above the
// horizon only (below it the clear's background colour is the sky already); the world covers it.
//
// The zenith, sun and clouds follow the background colour's change from the horizon colour the
// sky was set up with (RenderSettings::sky.horizon): when the view is tinted (under water, say)
// the whole sky takes the tint.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/types.h"

struct RenderSettings;

class SkyPass {
 public:
  // Needs the GL context current, here and at destruction.
  SkyPass() = default;
  ~SkyPass();
  SkyPass(const SkyPass&) = delete;
  SkyPass& operator=(const SkyPass&) = delete;

  // Builds the program, the grid's buffers and the cloud map; false (with a warning) when the
  // shaders fail.
  bool Init(const char* versionLine);
  // Draws the sky above the horizon, without depth, on a screen of `width` × `height` pixels;
  // leaves depth testing and writes on, blending off.
  void Draw(const Mat4& viewProj, const Vec3& cameraPos, const RenderSettings& rs, const Rgba& background, double time,
            int width, int height);

  // The tileable cloud density map, one byte per texel, `size` × `size` (pure; for checks).
  static std::vector<uint8_t> CloudTexels(int size, uint32_t seed);
  static constexpr int CLOUD_SIZE = 128;

 private:
  struct Vertex {
    float position[2];  // screen, NDC
    uint8_t color[4];
  };
  // The cloud map's density at (u, v) in map widths, bilinear and wrapping.
  float CloudAt(float u, float v) const;

  // The sun's disc, round at any size on the screen: a fan around its centre, opaque out to
  // the disc's edge and fading over a thin outer ring (the grid's corners lie too far apart
  // for a disc a few pixels across).
  static constexpr int SUN_SEGMENTS = 24;
  bool FillSun(const Mat4& viewProj, const Vec3& toSun, float radius, const Vec3& color);

  unsigned _program = 0, _vao = 0, _vbo = 0, _indices = 0;
  unsigned _sunVao = 0, _sunVbo = 0, _sunIndices = 0;
  std::vector<uint8_t> _clouds;
  std::vector<Vertex> _vertices;  // the grid's corners, row by row from the top, refilled every frame
  int _width = 0, _height = 0;    // the screen the grid was laid for
  int _columns = 0;
  std::vector<Vertex> _sunVertices;  // the centre, the disc's edge, the fade's edge
};
