// Mouse and keyboard play, and the game controller's triggers. The mouse feeds the same look finger that touch does, at
// the screen centre: holding the left button is a finger held there (it digs after a second), a right click is a tap
// there (it places). The pointer is captured on the first click into the world and Esc lets it go (the player turns the
// view while it is captured).
//
// The on-screen touch controls hide as soon as the mouse or the keyboard is used and come back
// with the next touch; a crosshair marks the screen centre meanwhile. The component lives on
// "Desktop Controls", made before the player so that its taps reach the player in the same frame.
#pragma once

#include "platform/core/component.h"
#include "platform/core/frame_runner.h"
#include "platform/core/ref.h"
#include "platform/core/types.h"

class Engine;
class HotbarController;
class Joystick;
class SceneObject;
class UiCanvas;
struct UiPointerEvent;

class DesktopControls : public Component {
 public:
  FrameOrder Order() const override { return FrameOrder::Controls; }  // see frame_runner.h
  static constexpr const char* OBJECT_NAME = "Desktop Controls";
  static constexpr const char* CROSSHAIR_NAME = "Crosshair";

  Ref<Joystick> joystick;
  Ref<UiCanvas> touchCanvas;  // the touch controls, hidden in mouse play
  Ref<UiCanvas> crosshair;    // shown in mouse play

  bool MousePlay() const { return _mousePlay; }
  void EnterMousePlay();
  void EnterTouchPlay();

 protected:
  void OnStart() override;
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  void OnPointerDown(const UiPointerEvent& e);
  void Capture();
  void ReleaseHold();
  void UpdatePad(bool panelOpen);
  Vec2 Centre() const;

  bool _mousePlay = false;
  bool _holding = false;       // the left button (or the pad) holds the look finger
  bool _padHolding = false;    // ... and it is the pad's right trigger
  uint64_t _captureFrame = 0;  // the click that captured the pointer does nothing else
  bool _captured = false;
  size_t _listener = 0;
  Ref<HotbarController> _hotbar;  // its open panel hides the crosshair
};

// The crosshair canvas and the "Desktop Controls" object, wired to the touch controls' canvas
// and joystick. Call before the player is made.
DesktopControls* BuildDesktopControls(Engine& engine, UiCanvas* touchCanvas, Joystick* joystick);
