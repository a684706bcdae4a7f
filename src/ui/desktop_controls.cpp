#include "ui/desktop_controls.h"

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_widget.h"
#include "ui/hotbar_controller.h"
#include "ui/joystick.h"

namespace {
// Keys that mean the keyboard is in use (walking, jumping, choosing a slot, the panel, the
// items and teleports).
constexpr const char* PLAY_KEYS[] = {"W", "A", "S", "D", "Space", "E", "Escape", "1",
                                     "2", "3", "4", "Q", "B",     "R", "T"};
}  // namespace

void DesktopControls::OnStart() {
  Engine& engine = GetEngine();
  if (!joystick)
    if (SceneObject* o = engine.Find(Joystick::OBJECT_NAME))
      if (Joystick* j = o->GetComponent<Joystick>()) joystick = j->GetRefAs<Joystick>();
  const Ref<DesktopControls> self = GetRefAs<DesktopControls>();
  _listener = UiSystem::For(engine).onPointerDown.AddListener([self](const UiPointerEvent& e) {
    if (DesktopControls* d = self.Get(); d && d->IsActiveAndEnabled()) d->OnPointerDown(e);
  });
  if (UiCanvas* c = crosshair.Get()) c->SetVisible(false);
  if (SceneObject* o = engine.Find(HotbarController::OBJECT_NAME))
    if (HotbarController* h = o->GetComponent<HotbarController>()) _hotbar = h->GetRefAs<HotbarController>();
}

void DesktopControls::OnDestroy() {
  if (UiSystem* ui = GetEngine().Ui()) ui->onPointerDown.RemoveListener(_listener);
  ReleaseHold();
}

Vec2 DesktopControls::Centre() const {
  const UiSystem* ui = GetEngine().Ui();
  if (!ui) return Vec2(0);
  return Vec2(static_cast<float>(ui->ScreenWidth()), static_cast<float>(ui->ScreenHeight())) * 0.5f;
}

void DesktopControls::EnterMousePlay() {
  _mousePlay = true;
  if (Joystick* j = joystick.Get()) j->crosshairAim = true;
  if (UiCanvas* c = touchCanvas.Get()) c->SetVisible(false);
  if (UiCanvas* c = crosshair.Get()) c->SetVisible(true);
}

void DesktopControls::EnterTouchPlay() {
  _mousePlay = false;
  if (Joystick* j = joystick.Get()) j->crosshairAim = false;
  ReleaseHold();
  GetEngine().Input().SetPointerCaptured(false);
  _captured = false;
  if (UiCanvas* c = touchCanvas.Get()) c->SetVisible(true);
  if (UiCanvas* c = crosshair.Get()) c->SetVisible(false);
}

void DesktopControls::Capture() {
  GetEngine().Input().SetPointerCaptured(true);
  _captured = true;
  _captureFrame = GetEngine().Time().frameCount;
}

// Pointers the UI sees: fingers bring the touch controls back; a free mouse (a captured one
// never reaches the UI) switches to mouse play, and a click into the world captures it.
void DesktopControls::OnPointerDown(const UiPointerEvent& e) {
  if (e.pointerId != UiPointerEvent::MOUSE_POINTER_ID) {
    if (_mousePlay) EnterTouchPlay();
    return;
  }
  EnterMousePlay();  // hides the look area, so the click is not taken as a finger
  if (!UiSystem::For(GetEngine()).WidgetAt(e.position)) Capture();
}

void DesktopControls::ReleaseHold() {
  if (!_holding) return;
  _holding = false;
  _padHolding = false;
  // A short click of the left button (or pull of the right trigger) is not a tap: only the
  // right button (the left trigger) places.
  if (Joystick* j = joystick.Get()) {
    TouchState& touch = j->touch;
    if (touch.holdCup < Joystick::HOLD_THRESHOLD && !touch.holdCommitted) touch.holdCanceled = true;
    j->LookUp({UiPointerEvent::MOUSE_POINTER_ID, Centre(), Centre(), Vec2(0)});
  }
}

void DesktopControls::OnUpdate() {
  Engine& engine = GetEngine();
  InputService& input = engine.Input();
  // Nothing to aim at behind the open panel.
  const HotbarController* hotbar = _hotbar.Get();
  if (UiCanvas* c = crosshair.Get()) c->SetVisible(_mousePlay && !(hotbar && hotbar->inventoryOpen));
  if (!_mousePlay) {
    for (const char* key : PLAY_KEYS)
      if (input.GetKeyDown(key)) {
        EnterMousePlay();
        break;
      }
  }
  UpdatePad(hotbar && hotbar->inventoryOpen);
  // Esc (read by the player) lets the pointer go; a mouse hold ends with it.
  if (_captured && !input.PointerCaptured()) {
    _captured = false;
    if (!_padHolding) ReleaseHold();
  }
  if (!input.PointerCaptured()) {
    if (input.GetMouseButtonDown(0)) {
      EnterMousePlay();
      Capture();
    }
    return;
  }
  _captured = true;
  const bool freshCapture = engine.Time().frameCount == _captureFrame;
  Joystick* j = joystick.Get();
  const UiPointerEvent atCentre{UiPointerEvent::MOUSE_POINTER_ID, Centre(), Centre(), Vec2(0)};

  if (_holding && !_padHolding && !input.GetMouseButton(0)) ReleaseHold();
  if (!freshCapture && !_holding && input.GetMouseButtonDown(0) && j) {
    j->LookDown(atCentre);
    _holding = true;
  }
  if (_holding && j) j->touch.lookFingerPos = atCentre.position;  // the window may have changed size
  if (!freshCapture && !_holding && input.GetMouseButtonDown(1) && j) {
    j->LookDown(atCentre);
    j->LookUp(atCentre);
  }
}

// The pad feeds the look finger at the centre as the mouse does: the right trigger held is a
// finger held there, a pull of the left trigger a tap. Its use hides the touch controls.
void DesktopControls::UpdatePad(bool panelOpen) {
  const InputService& input = GetEngine().Input();
  if (!_mousePlay && input.GamepadUsedThisFrame()) EnterMousePlay();
  if (_padHolding && (panelOpen || !input.GetGamepadTrigger(true))) ReleaseHold();
  Joystick* j = joystick.Get();
  if (panelOpen || !j || _holding) return;
  const UiPointerEvent atCentre{UiPointerEvent::MOUSE_POINTER_ID, Centre(), Centre(), Vec2(0)};
  if (input.GetGamepadTriggerDown(true)) {
    j->LookDown(atCentre);
    _holding = _padHolding = true;
  } else if (input.GetGamepadTriggerDown(false)) {
    j->LookDown(atCentre);
    j->LookUp(atCentre);
  }
}

DesktopControls* BuildDesktopControls(Engine& engine, UiCanvas* touchCanvas, Joystick* joystick) {
  UiSystem::For(engine);
  SceneObject* canvasObject = engine.CreateObject(DesktopControls::CROSSHAIR_NAME);
  auto* canvas = canvasObject->AddComponent<UiCanvas>();
  canvas->sortOrder = 5;
  // Two bars with a dark rim, readable on sky and on snow-white sand alike.
  const auto bar = [&](Vec2 size, Rgba color) {
    SceneObject* o = engine.CreateObject("bar", canvasObject);
    auto* image = o->AddComponent<UiImage>();
    image->rect = UiRect::At({0.5f, 0.5f}, {0, 0}, size);
    image->color = color;
  };
  const Rgba rim{0, 0, 0, 0.45f}, white{1, 1, 1, 0.9f};
  bar({26, 6}, rim);
  bar({6, 26}, rim);
  bar({22, 2}, white);
  bar({2, 22}, white);

  SceneObject* object = engine.CreateObject(DesktopControls::OBJECT_NAME);
  auto* controls = object->AddComponent<DesktopControls>();
  controls->crosshair = canvas->GetRefAs<UiCanvas>();
  if (touchCanvas) controls->touchCanvas = touchCanvas->GetRefAs<UiCanvas>();
  if (joystick) controls->joystick = joystick->GetRefAs<Joystick>();
  return controls;
}
