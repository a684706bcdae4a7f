// Scene-wide look of the world: fog, the sun and the ambient light. The game scene sets these
// (the engine owns one copy, Engine::Render()); the renderer reads them every frame.
#pragma once

#include "platform/core/types.h"

struct RenderSettings {
  bool fog = true;
  Rgba fogColor{0.53f, 0.74f, 0.96f, 1};
  float fogStartDistance = 40;
  float fogEndDistance = 64;
  // The direction the sunlight travels (towards the ground), not the direction to the sun.
  Vec3 sunDirection{-0.35f, -1.0f, 0.55f};
  float sunIntensity = 0.45f;
  // Light every surface gets regardless of the sun: faces turned away from it are lit this much.
  float ambientLevel = 0.6f;

  // The painted sky (off: the plain background colour).
  struct Sky {
    bool enabled = false;
    // The colour the background has when nothing tints it, and the sky's colour at the zenith
    // then; a tinted background tints the whole sky alike.
    Rgba horizon{0.56f, 0.74f, 0.96f, 1};
    Rgba zenith{0.24f, 0.45f, 0.86f, 1};
    Rgba sunColor{1.0f, 0.96f, 0.82f, 1};
    float sunSize = 0.9994f;  // cosine of the sun disc's angular radius
    Rgba cloudColor{1, 1, 1, 1};
    float cloudCover = 0.45f;  // 0 a clear sky, 1 overcast
    float cloudSpeed = 1.2f;   // units per second the clouds drift along +x
    float cloudHeight = 120;   // how high above the eye the cloud layer lies
  } sky;

  // How far the view is under water, 0 to 1 (the player eases it in and out). The fog moves in
  // towards these distances as it rises.
  float underwater = 0;
  float underwaterFogStart = 1;
  float underwaterFogEnd = 18;
};
