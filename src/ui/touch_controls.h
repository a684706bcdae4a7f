// Builds the on-screen touch controls of the game scene: a canvas holding the full-screen look
// area, the move stick ("joystick area" with its knob "joystick center") at the bottom left and
// the "jump button" at the bottom right with the "pearl button" and the "bone meal button" to
// its left, all wired to one Joystick.
#pragma once

#include "platform/core/types.h"

class Engine;
class Joystick;
class SceneObject;
class UiCanvas;
class UiImage;
class UiPointerArea;

// Sizes and places in reference pixels of the 1280 x 720 canvas.
struct TouchControlsLayout {
  int sortOrder = 0;         // of the canvas; menus that cover the controls draw above it
  float stickSize = 260;     // side of the square stick area
  Vec2 stickMargin{70, 70};  // from the bottom-left corner
  float knobSize = 110;
  float jumpSize = 140;
  Vec2 jumpMargin{90, 90};    // from the bottom-right corner
  float itemButtonSize = 92;  // the pearl and bone meal buttons, left of the jump button
  float itemButtonGap = 24;
  Rgba stickColor{1, 1, 1, 0.25f};
  Rgba knobColor{1, 1, 1, 0.6f};
  Rgba jumpColor{1, 1, 1, 0.4f};
};

struct TouchControls {
  UiCanvas* canvas = nullptr;
  UiPointerArea* lookArea = nullptr;
  SceneObject* stickArea = nullptr;       // "joystick area"
  UiImage* knob = nullptr;                // on "joystick center"
  SceneObject* jumpButton = nullptr;      // "jump button"
  SceneObject* pearlButton = nullptr;     // "pearl button"
  SceneObject* boneMealButton = nullptr;  // "bone meal button"
  Joystick* joystick = nullptr;
};

// Creates the objects under `parent` (or at the root). The Joystick looks up the camera ("First
// Person Camera") and the body ("Body") at its set-up, in the next engine frame, so those may be
// made before or after this call, as long as they exist by then.
TouchControls BuildTouchControls(Engine& engine, const TouchControlsLayout& layout = {}, SceneObject* parent = nullptr);
