// The smoothed frame time and frame rate as a small label along the top of the screen,
// "16.7 ms (60 fps)", light on a dark plate like the overlay's rows.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/ui/ui_types.h"

class FPSDisplay : public Component {
 public:
  static constexpr float SMOOTHING = 0.1f;
  static constexpr Rgba TEXT_COLOR{0.85f, 0.88f, 0.92f, 1};
  static constexpr Rgba PLATE_COLOR{0.05f, 0.06f, 0.09f, 0.55f};

  float deltaTime = 0;  // smoothed frame time, seconds

  // One step of the running average towards this frame's unscaled time.
  static float Smooth(float smoothed, float frameTime) { return smoothed + (frameTime - smoothed) * SMOOTHING; }
  // "{ms:0.0} ms ({fps:0} fps)".
  static std::string FormatText(float smoothedDeltaTime);
  // Label height and font size: 2 % of the screen height, truncated.
  static int LabelSize(int screenHeight) { return 2 * screenHeight / 100; }
  // The label's strip across the top of the screen, in UI pixels (bottom-left origin).
  static UiPixelRect LabelRect(int screenWidth, int screenHeight);

 protected:
  void OnUpdate() override;
};
