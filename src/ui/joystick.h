// The touch controls' logic: the move stick, the look area (turn, tap to place, hold to dig)
// and the jump button. Sits on "joystick area", which is also the stick's own area.
//
// Positions are screen pixels in the UI's frame: origin at the bottom-left, y up, so pulling
// the stick up gives a positive input.y and lookFingerPos is where the UI saw the finger.
// Camera::ScreenPointToRay counts from the top-left instead: aim through
// LookFingerRayPixel() (or ToTopLeftPixel) rather than touch.lookFingerPos itself.
#pragma once

#include "platform/core/component.h"
#include "platform/core/frame_runner.h"
#include "platform/core/ref.h"
#include "platform/core/types.h"
#include "platform/ui/ui_types.h"
#include "ui/touch_state.h"

class Camera;
class SceneObject;
class UiImage;
class UiPointerArea;

class Joystick : public Component {
 public:
  FrameOrder Order() const override { return FrameOrder::Controls; }  // see frame_runner.h
  static constexpr const char* OBJECT_NAME = "joystick area";
  static constexpr const char* CAMERA_NAME = "First Person Camera";
  static constexpr const char* KNOB_NAME = "joystick center";
  static constexpr const char* JUMP_BUTTON_NAME = "jump button";
  static constexpr const char* PEARL_BUTTON_NAME = "pearl button";
  static constexpr const char* BONE_MEAL_BUTTON_NAME = "bone meal button";
  static constexpr const char* BODY_NAME = "Body";
  // A look touch held still this long stops being a tap and starts digging.
  static constexpr float HOLD_THRESHOLD = 0.5f;
  // The width the construction sensitivity was tuned on.
  static constexpr float REFERENCE_SCREEN_WIDTH = 2208;

  Vec2 input{0};
  bool jumpTapped = false;
  // The item buttons beside the jump button: throw a pearl, use bone meal (view-centre aim).
  bool pearlTapped = false;
  bool boneMealTapped = false;
  // The view is aimed with a crosshair at the screen centre (mouse or pad play; the desktop
  // controls set it): the target is marked there even while no finger is down.
  bool crosshairAim = false;

  // The look finger, read by targeting, placing and TNT aiming (the player is handed it).
  TouchState touch;

  Ref<Camera> cam;
  Ref<SceneObject> body;
  Ref<UiImage> joystickArea;
  Ref<UiImage> joystickCenter;
  Ref<SceneObject> jumpButton;
  Ref<SceneObject> pearlButton;
  Ref<SceneObject> boneMealButton;

  float lookSensitivity = 5;
  // The player's touch look speed over its default (the settings' per cent / 100).
  float lookSpeed = 1;
  float digLookSensitivity = 2.5f;
  float clampAngle = 80;  // degrees of pitch either way
  float maxJoyDist = -1;  // pixels; the knob stays inside the ring
  Vec2 lookStartPos{0};
  Vec2 joyStartPos{0};
  float rotX = 0;  // pitch, degrees
  float rotY = 0;  // yaw, degrees

  void JoyDown(const UiPointerEvent& data);
  void JoyMove(const UiPointerEvent& data);
  void JoyUp(const UiPointerEvent& data);
  void LookDown(const UiPointerEvent& data);
  void LookMove(const UiPointerEvent& data);
  void LookUp(const UiPointerEvent& data);
  void Jump() { jumpTapped = true; }
  void ThrowPearl() { pearlTapped = true; }
  void UseBoneMeal() { boneMealTapped = true; }

  void HideControls();
  void ShowControls();

  // The knob's displacement from the stick's centre, in screen pixels.
  Vec2 KnobOffset() const { return _knobOffset; }

  // A UI pixel (bottom-left origin) as the top-left pixel Camera::ScreenPointToRay takes.
  static Vec2 ToTopLeftPixel(Vec2 uiPixel, float screenHeight) { return {uiPixel.x, screenHeight - uiPixel.y}; }
  // lookFingerPos ready for Camera::ScreenPointToRay(pixel, screenSize) with the UI's screen.
  Vec2 LookFingerRayPixel() const;
  // The UI's screen size in pixels, the size to hand ScreenPointToRay with LookFingerRayPixel.
  Vec2 ScreenSize() const;

 protected:
  void OnStart() override;
  void OnUpdate() override;
  void OnLateUpdate() override;

 private:
  void PlaceKnob(Vec2 offset);
  void PlaceLimits();

  Ref<UiPointerArea> _stickTouches;
  Vec2 _knobOffset{0};
  bool _controlsHidden = false;
};
