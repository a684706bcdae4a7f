#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/physics_world.h"
#include "platform/ui/ui_widget.h"
#include "player/player_controller.h"
#include "streaming/chunk_manager.h"
#include "ui/hotbar_controller.h"
#include "ui/joystick.h"
#include "ui/monitor_controller.h"
#include "world/block.h"

namespace {

// Plain functions, so that ObstacleAlong can take an axis as a function pointer and apply it to
// the knee, chest and head objects in turn.
Vec3 ForwardOf(const SceneObject& o) { return o.Forward(); }
Vec3 BackOf(const SceneObject& o) { return -o.Forward(); }
Vec3 RightOf(const SceneObject& o) { return o.Right(); }
Vec3 LeftOf(const SceneObject& o) { return -o.Right(); }

bool IsWater(const BlockType* type) { return type && type->name == "Water"; }

}  // namespace

// The walk's question to the world, answered with rays from the knees, chest and head.
class PlayerController::WalkQueries final : public MovementWorld {
 public:
  explicit WalkQueries(const PlayerController& player) : _player(player) {}
  bool LedgeAlong(WalkDirection direction, float length) const override {
    switch (direction) {
      case WalkDirection::Forward:
        return _player.ObstacleAlong(ForwardOf, length);
      case WalkDirection::Back:
        return _player.ObstacleAlong(BackOf, length);
      case WalkDirection::Left:
        return _player.ObstacleAlong(LeftOf, length);
      case WalkDirection::Right:
        return _player.ObstacleAlong(RightOf, length);
    }
    return false;
  }

 private:
  const PlayerController& _player;
};

const TouchState& PlayerController::Touch() const {
  const Joystick* j = joystick.Get();
  return j ? j->touch : _noTouch;
}

TouchState& PlayerController::Touch() {
  Joystick* j = joystick.Get();
  return j ? j->touch : _noTouch;
}

void PlayerController::OnStart() {
  Engine& engine = GetEngine();
  InvokeRepeating([this] { SavePlayer(); }, SAVE_INTERVAL, SAVE_INTERVAL);

  if (!joystick)
    if (SceneObject* o = engine.Find(Joystick::OBJECT_NAME))
      if (Joystick* j = o->GetComponent<Joystick>()) joystick = j->GetRefAs<Joystick>();
  if (!monitorController)
    if (SceneObject* o = engine.Find(MonitorController::OBJECT_NAME))
      if (auto* m = o->GetComponent<MonitorController>()) monitorController = m->GetRefAs<MonitorController>();
  if (SceneObject* o = engine.Find(KNEES_NAME)) knees = o->GetRef();
  if (SceneObject* o = engine.Find(CHEST_NAME)) chest = o->GetRef();
  if (SceneObject* o = engine.Find(HEAD_NAME)) head = o->GetRef();

  _textComponents.clear();
  if (SceneObject* c = canvas.Get()) {
    std::vector<SceneObject*> stack{c};
    while (!stack.empty()) {
      SceneObject* o = stack.back();
      stack.pop_back();
      if (!o->ActiveInHierarchy()) continue;
      for (UiText* t : o->GetComponents<UiText>())
        if (t->Enabled()) _textComponents.push_back(t->GetRefAs<UiText>());
      for (SceneObject* child : o->Children()) stack.push_back(child);
    }
  }

  _effects.Start();
  _move.speed = baseSpeed;
  if (!characterController)
    if (auto* cc = Object().GetComponent<CharacterController>())
      characterController = cc->GetRefAs<CharacterController>();

  if (SceneObject* cam = camera.Get()) {
    const Vec3 e = cam->LocalEulerAngles();
    rotX = e.x > 180 ? e.x - 360 : e.x;  // so the pitch clamp works from a downward look
    rotY = e.y;
  }
}

// Does nothing until a savePlayer callback is set; the repeating timer from OnStart runs either
// way.
void PlayerController::SavePlayer() {
  if (savePlayer) savePlayer();
}

// Returns the first source that gives a direction: keys, then pad, then touch stick. Positive x is
// left and positive y is forward.
Vec2 PlayerController::MoveInput() const {
  const InputService& input = GetEngine().Input();
  // The open panel pauses walking from the keyboard (its touch stick is hidden meanwhile).
  if (const HotbarController* hotbar = hotbarController.Get(); hotbar && hotbar->inventoryOpen) return Vec2(0);
  // The stick's x counts to the left, so D is negative.
  Vec2 keys(0);
  if (input.GetKey("W")) keys.y += 1;
  if (input.GetKey("S")) keys.y -= 1;
  if (input.GetKey("A")) keys.x += 1;
  if (input.GetKey("D")) keys.x -= 1;
  // W with A gives (0.71, 0.71) instead of a vector 1.41 long, so diagonals are no faster.
  // Opposite keys cancel to zero and let the pad or touch stick decide.
  if (keys.x != 0 || keys.y != 0) return glm::normalize(keys);
  // The left stick walks with its own length, so a half tilt walks at half speed.
  if (const Vec2 pad = input.GamepadStick(false); pad != Vec2(0)) return Vec2(-pad.x, pad.y);
  if (Joystick* j = joystick.Get()) return j->input;
  return Vec2(0);
}

// Null stands for no manager, no block at the cell, or a block without a type; callers can't tell
// these apart.
const BlockType* PlayerController::TypeAt(const Vec3& position) const {
  ChunkManager* manager = chunkManager.Get();
  if (!manager) return nullptr;
  const std::optional<Block> block = manager->GetBlockAtPosition(RoundToCell(position));
  return block ? block->type : nullptr;
}

// True when the knee ray hits while the chest and head rays are clear, which means something low
// enough to hop onto. An obstacle that also reaches the chest gives false, and so does a missing
// marker object, which turns the automatic jump off.
bool PlayerController::ObstacleAlong(Vec3 (*axis)(const SceneObject&), float length) const {
  SceneObject *k = knees.Get(), *c = chest.Get(), *h = head.Get();
  if (!k || !c || !h) return false;
  const PhysicsWorld& physics = GetEngine().Physics();
  auto hits = [&](const SceneObject& o) {
    return physics.Raycast(o.Position(), axis(o), length, STEP_UP_RAY_MASK).has_value();
  };
  return hits(*k) && !hits(*c) && !hits(*h);
}

void PlayerController::OnUpdate() {
  Engine& engine = GetEngine();
  const float dt = engine.Time().deltaTime;
  SceneObject& self = Object();
  CharacterController* controller = characterController.Get();
  Joystick* stick = joystick.Get();

  if (self.Position().y < FALL_OUT_HEIGHT) {
    if (controller) controller->SetEnabled(false);
    const Vec3 p = self.Position();
    self.SetPosition(Vec3(p.x, RESET_HEIGHT, p.z));
  }

  // Nothing may carry the player out of the world, where cell arithmetic stops being defined.
  if (const Vec3 p = self.Position(); ClampToWorld(p) != p) self.SetPosition(ClampToWorld(p));

  _currPosition = RoundToCell(self.Position());
  if (_currPosition != _prevPosition) {
    if (MonitorController* monitor = monitorController.Get()) monitor->OnBlockTraveled();
    if (ChunkManager* manager = chunkManager.Get()) manager->UpdateLoadedChunks();
    _prevPosition = _currPosition;

    const BlockType* feetType = feet ? TypeAt(feet->Position()) : nullptr;
    if (feetType != _prevType) {
      if (IsWater(feetType))
        OnEnterWater();
      else if (IsWater(_prevType))
        OnExitWater();
      _prevType = feetType;
    }
    if (camera && IsWater(TypeAt(camera->Position())))
      OnCameraEnterWater();
    else
      OnCameraExitWater();
  }
  EaseUnderwaterView(dt);

  // Whether the capsule stands on something, as it is before the keys below build or teleport.
  const bool grounded = controller && controller->IsGrounded();

  // B backs out of the open panel: the press that closes it uses no bone meal.
  const HotbarController* panelOwner = hotbarController.Get();
  _items.NotePanelBeforeKeys(panelOwner && panelOwner->inventoryOpen);
  HandleHotbarKeys();
  HandleItemKeys();
  HighlightBlock();
  if (Touch().placeTapped) {
    if (handlePlacement)
      handlePlacement();
    else
      HandlePlacement();
  }
  if (engine.Input().GetKeyDown("H")) ToggleUI();

  // The walk: this frame's input in, the new state, its sounds and the capsule's motion out.
  const HotbarController* hotbar = hotbarController.Get();
  const bool panelOpen = hotbar && hotbar->inventoryOpen;
  MovementInput input;
  input.dt = dt;
  input.grounded = grounded;
  input.stick = MoveInput();
  input.jumpPressed =
      (stick && stick->jumpTapped) ||
      (!panelOpen && (engine.Input().GetKeyDown("Space") || engine.Input().GetGamepadButtonDown(GamepadButton::A)));
  // The player object never turns, so its axes are the world's; the camera turns the walk.
  input.forward = self.Forward();
  input.right = self.Right();
  if (SceneObject* cam = camera.Get()) input.view = cam->Rotation();
  const MovementTuning tuning{jumpPower, sidewaysSpeedModifier, waterSpeedModifier};
  const MovementStep step = StepMovement(_move, input, tuning, WalkQueries(*this));
  _move = step.state;
  _effects.PlayMovementSounds(step.events);
  if (step.events.waterJumpStarted) StartTask(WaterJump());

  if (controller) controller->Move(step.motion);
  PlayStepAudio();
}

Task PlayerController::WaterJump() {
  const float duration = SWIM_UP_DURATION;
  float elapsed = 0;
  _move.isWaterJumping = true;
  while (elapsed < duration) {
    elapsed += GetEngine().Time().deltaTime;
    co_await EndOfFrame{};
  }
  _move.isWaterJumping = false;
}

void PlayerController::PlayStepAudio() {
  if (!(_move.movementSincePrevStep > STEP_DISTANCE)) return;
  _move.movementSincePrevStep = 0;
  _effects.PlayFootstep();
}

void PlayerController::SetMaterialColors(Rgba color) { _effects.SetMaterialColors(color); }

void PlayerController::OnEnterWater() {
  _move.isInWater = true;
  _move.speed = baseSpeed * waterSpeedModifier;
  _effects.Splash();
}

void PlayerController::OnExitWater() {
  _move.isInWater = false;
  _move.speed = baseSpeed;
  OnCameraExitWater();
}

void PlayerController::OnCameraEnterWater() { _effects.SetCameraUnderwater(true); }

void PlayerController::OnCameraExitWater() { _effects.SetCameraUnderwater(false); }

void PlayerController::EaseUnderwaterView(float dt) { _effects.EaseUnderwaterView(dt); }

// Flips each object's own active flag instead of setting a common state, so a text switched
// elsewhere ends up opposite to the others.
void PlayerController::ToggleUI() {
  for (const Ref<UiText>& t : _textComponents)
    if (UiText* text = t.Get()) text->Object().SetActive(!text->Object().ActiveSelf());
}

void PlayerController::DoMouseRotation() {
  const Engine& engine = GetEngine();
  // The axes are already this frame's pixels, so scaling them by the frame time as well would
  // make the turn depend on the frame rate; a fixed step per pixel does not.
  const float degreesPerPixel = mouseSensitivity * MOUSE_DEGREES_PER_PIXEL;
  TurnView(engine.Input().GetAxis("Mouse X") * degreesPerPixel, engine.Input().GetAxis("Mouse Y") * degreesPerPixel);
}

void PlayerController::DoGamepadRotation() {
  const Engine& engine = GetEngine();
  const Vec2 stick = engine.Input().GamepadStick(true);
  if (stick == Vec2(0)) return;
  // A held stick is a turning rate, unlike mouse pixels, so it needs the frame time: a sensitivity
  // of 120 at full tilt turns 2 degrees in a frame of 1/60 s.
  const float step = gamepadSensitivity * engine.Time().deltaTime;
  TurnView(stick.x * step, stick.y * step);
}

void PlayerController::TurnView(float yawDegrees, float pitchUpDegrees) {
  rotY += yawDegrees;
  // Positive rotX looks down, so pitching up subtracts: from 10, an upward turn of 4 gives 6, or
  // 14 with invertLook.
  rotX -= invertLook ? -pitchUpDegrees : pitchUpDegrees;
  rotX = std::clamp(rotX, -clampAngle, clampAngle);
  SceneObject* cam = camera.Get();
  if (!cam) return;
  cam->SetEulerAngles(Vec3(rotX, rotY, 0));
  if (SceneObject* b = body.Get()) {
    // The body follows the camera's heading but stays upright: it takes the whole rotation, then
    // keeps only the yaw.
    b->SetRotation(cam->Rotation());
    b->SetEulerAngles(Vec3(0, b->EulerAngles().y, 0));
  }
  // The touch look continues from here rather than snapping back to its own angles.
  if (Joystick* j = joystick.Get()) {
    j->rotX = rotX;
    j->rotY = rotY;
  }
}

void PlayerController::OnLateUpdate() {
  Engine& engine = GetEngine();
  if (CharacterController* controller = characterController.Get(); controller && !controller->Enabled())
    controller->SetEnabled(true);
  _items.TeleportIfBooked();

  InputService& input = engine.Input();
  if (ItemKeysAllowed()) {
    if (input.GetKeyDown("R")) {
      PlacePlayerOnSurface(true);
    } else if (input.GetKeyDown("T")) {
      Teleport();
    }
  }

  if (mouseLook) {
    // A click into the world captures the pointer (DesktopControls); Esc pauses and lets it go
    // (HandleHotbarKeys).
    if (input.PointerCaptured()) DoMouseRotation();
  }
  // The right stick looks; the open panel takes the pad for itself.
  if (const HotbarController* hotbar = hotbarController.Get(); !hotbar || !hotbar->inventoryOpen) DoGamepadRotation();
}
