// The title's animated text: a fade runs over the text character by character. Every step the
// characters between the first unfinished one and the fade front lose fadeSteps of opacity and
// take ColorTint once more, and the front moves on by one character; when every visible
// character has faded, the text shows again after a second, and the next cycle starts a second
// later. Works on the UiTextMesh on the same object.
#pragma once

#include <cstdint>

#include "platform/core/component.h"
#include "platform/core/types.h"

class UiTextMesh;

class SnazText : public Component {
 public:
  // Shortens the wait between fade steps: 0.25 - 0.01 * FadeSpeed seconds (0.24 s at 1); from
  // 25 on every frame is a step.
  float FadeSpeed = 1;
  // About how many characters fade at once: each step removes 255 / spread of opacity (25 at
  // 10). A spread below 1 counts as 1.
  int32_t RolloverCharacterSpread = 10;
  // Multiplied into the colours of the fading characters at every step; opaque white leaves
  // them as they are.
  Rgba ColorTint{1, 1, 1, 1};

  // Starts the fade loop (enabling the component does the same).
  void Fade();
  // Ends the fade loop at its next wake-up; a cycle that is running goes on.
  void StopFade();
  // One animation: runs the fade cycles until the component is disabled or destroyed. The fade
  // loop starts it; at most one runs at a time.
  Task AnimateVertexColors();

  // The opacity one step removes for a spread.
  static uint8_t FadeStepsFor(int32_t spread);

 protected:
  void OnCreate() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  Task FadeLoop();
  UiTextMesh* Text();

  Ref<UiTextMesh> m_TextComponent;
  bool fading = false;
  uint64_t _loopTask = 0;       // the fade loop, while it runs
  uint64_t _animationTask = 0;  // the animation, while it runs
};
