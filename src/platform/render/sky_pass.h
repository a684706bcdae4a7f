// The sky behind the world: a vertical gradient from the horizon colour (the camera's
// background, which the fog also fades to, so the fog's edge disappears into it) to a deeper
// zenith, a sun, and slowly drifting clouds. Drawn after the opaque world, on the pixels it left
// empty only, so it costs little where terrain fills the view.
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

  // Builds the program and the cloud texture; false (with a warning) when the shaders fail.
  bool Init(const char* versionLine);
  // Draws over every pixel still at the far plane; leaves depth writes on and blending off.
  void Draw(const Mat4& viewProj, const Vec3& cameraPos, const RenderSettings& rs, const Rgba& background, double time);

  // The tileable cloud density map, one byte per texel, `size` × `size` (pure; for checks).
  static std::vector<uint8_t> CloudTexels(int size, uint32_t seed);
  static constexpr int CLOUD_SIZE = 128;

 private:
  unsigned _program = 0, _vao = 0, _clouds = 0;
  int _invViewProj = -1, _cameraPos = -1, _horizon = -1, _zenith = -1, _sunDir = -1, _sunColor = -1, _cloudColor = -1,
      _cloudCover = -1, _cloudOffset = -1, _cloudTexture = -1;
};
