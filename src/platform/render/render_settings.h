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
};
