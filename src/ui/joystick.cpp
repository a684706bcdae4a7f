#include "ui/joystick.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/render/camera.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_widget.h"

void Joystick::OnStart() {
  Engine& engine = GetEngine();
  if (SceneObject* o = engine.Find(CAMERA_NAME))
    if (Camera* c = o->GetComponent<Camera>()) cam = c->GetRefAs<Camera>();
  if (UiImage* image = Object().GetComponent<UiImage>()) joystickArea = image->GetRefAs<UiImage>();
  if (UiPointerArea* area = Object().GetComponent<UiPointerArea>()) _stickTouches = area->GetRefAs<UiPointerArea>();
  if (SceneObject* o = engine.Find(KNOB_NAME))
    if (UiImage* knob = o->GetComponent<UiImage>()) joystickCenter = knob->GetRefAs<UiImage>();
  if (SceneObject* o = engine.Find(JUMP_BUTTON_NAME)) jumpButton = o->GetRef();
  if (SceneObject* o = engine.Find(PEARL_BUTTON_NAME)) pearlButton = o->GetRef();
  if (SceneObject* o = engine.Find(BONE_MEAL_BUTTON_NAME)) boneMealButton = o->GetRef();
  if (SceneObject* o = engine.Find(BODY_NAME)) body = o->GetRef();

  UiSystem& ui = UiSystem::For(engine);
  PlaceLimits();
  lookSensitivity = lookSensitivity * static_cast<float>(ui.ScreenWidth()) / REFERENCE_SCREEN_WIDTH;
  digLookSensitivity = lookSensitivity * 0.5f;
}

void Joystick::OnUpdate() {
  // This frame's time passed before a finger that went down in it touched: a quick tap around
  // a long frame would otherwise count as a hold.
  const Clock& clock = GetEngine().Time();
  if (touch.lookFingerDown && !touch.holdCanceled && clock.frameCount != touch.downFrame)
    touch.holdCup += clock.deltaTime;
}

void Joystick::OnLateUpdate() {
  // The player has had its one look at this frame's presses.
  jumpTapped = false;
  pearlTapped = false;
  boneMealTapped = false;
  touch.placeTapped = false;
}

// ---------------------------------------------------------------- move stick

void Joystick::JoyDown(const UiPointerEvent& data) {
  if (_controlsHidden) return;
  joyStartPos = data.position;
  PlaceLimits();  // the screen may have changed size since the last touch
}

void Joystick::PlaceLimits() {
  // At full pull the knob's edge meets the ring's: it never reaches past the stick onto the
  // hotbar or a button.
  UiSystem& ui = UiSystem::For(GetEngine());
  const UiImage* area = joystickArea.Get();
  const UiImage* knob = joystickCenter.Get();
  if (!area) return;
  const float ring = ui.ScreenRectOf(*area).Size().x;
  const float knobSize = knob ? knob->rect.size.x * ui.ScaleOf(*knob) : 0.0f;
  maxJoyDist = std::max((ring - knobSize) * 0.5f, ring * 0.2f);
}

void Joystick::JoyMove(const UiPointerEvent& data) {
  // A thumb that was on the stick when it was hidden keeps sending moves until it lifts.
  if (_controlsHidden) return;
  Vec2 d = data.position - joyStartPos;
  const float length = glm::length(d);
  if (maxJoyDist >= 0 && length > maxJoyDist) d *= maxJoyDist / length;
  PlaceKnob(d);
  // Direction only: a short pull walks as fast as a full one.
  const float clamped = glm::length(d);
  input = clamped > 0 ? d / clamped : Vec2(0);
  input.x = -input.x;
}

void Joystick::JoyUp(const UiPointerEvent&) {
  PlaceKnob(Vec2(0));
  input = Vec2(0);
}

void Joystick::PlaceKnob(Vec2 offset) {
  _knobOffset = offset;
  UiImage* knob = joystickCenter.Get();
  if (!knob) return;
  // Layout offsets are reference pixels; the stick works in screen pixels.
  const UiSystem* ui = knob->System();
  const float scale = ui ? ui->CanvasScale() : 1.0f;
  knob->rect.offset = offset / (scale > 0 ? scale : 1.0f);
}

// ---------------------------------------------------------------- look area

void Joystick::LookDown(const UiPointerEvent& data) {
  lookStartPos = touch.lookFingerPos = data.position;
  touch.lookFingerDown = true;
  touch.holdCup = 0;
  touch.holdCanceled = false;
  touch.holdCommitted = false;
  touch.downFrame = GetEngine().Time().frameCount;
}

void Joystick::LookMove(const UiPointerEvent& data) {
  const Vec2 delta = data.position - lookStartPos;
  lookStartPos = touch.lookFingerPos = data.position;

  const bool stillATap = touch.holdCup < HOLD_THRESHOLD && !touch.holdCommitted;
  // While a hold digs, the view turns at half speed so the target stays put.
  const float s = ((stillATap || touch.holdCanceled) ? lookSensitivity : digLookSensitivity) * lookSpeed;
  const float dt = GetEngine().Time().deltaTime;
  rotY += delta.x * s * dt;
  rotX -= delta.y * s * dt;
  rotX = std::clamp(rotX, -clampAngle, clampAngle);

  if (Camera* c = cam.Get()) {
    SceneObject& camObject = c->Object();
    camObject.SetEulerAngles(Vec3(rotX, rotY, 0));
    if (SceneObject* b = body.Get()) {
      b->SetRotation(camObject.Rotation());
      b->SetEulerAngles(Vec3(0, b->EulerAngles().y, 0));
    }
  }

  if (stillATap) touch.holdCanceled = true;
}

void Joystick::LookUp(const UiPointerEvent&) {
  if (touch.holdCup < HOLD_THRESHOLD && !touch.holdCanceled && !touch.holdCommitted) touch.placeTapped = true;
  touch.lookFingerDown = false;
}

// ---------------------------------------------------------------- showing

void Joystick::HideControls() {
  _controlsHidden = true;
  // Let go of the stick now: its thumb's up may come long after, and the player would walk on
  // behind the inventory meanwhile.
  PlaceKnob(Vec2(0));
  input = Vec2(0);
  if (UiImage* area = joystickArea.Get()) area->SetEnabled(false);
  if (UiPointerArea* touches = _stickTouches.Get()) touches->SetEnabled(false);
  if (UiImage* knob = joystickCenter.Get()) knob->Object().SetActive(false);
  for (const Ref<SceneObject>& button : {jumpButton, pearlButton, boneMealButton})
    if (SceneObject* b = button.Get()) b->SetActive(false);
}

void Joystick::ShowControls() {
  _controlsHidden = false;
  if (UiImage* area = joystickArea.Get()) area->SetEnabled(true);
  if (UiPointerArea* touches = _stickTouches.Get()) touches->SetEnabled(true);
  if (UiImage* knob = joystickCenter.Get()) knob->Object().SetActive(true);
  for (const Ref<SceneObject>& button : {jumpButton, pearlButton, boneMealButton})
    if (SceneObject* b = button.Get()) b->SetActive(true);
}

// ---------------------------------------------------------------- aiming

Vec2 Joystick::ScreenSize() const {
  const UiSystem& ui = UiSystem::For(GetEngine());
  return {static_cast<float>(ui.ScreenWidth()), static_cast<float>(ui.ScreenHeight())};
}

Vec2 Joystick::LookFingerRayPixel() const { return ToTopLeftPixel(touch.lookFingerPos, ScreenSize().y); }
