#include <algorithm>
#include <cmath>

#include "platform/audio/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/scene_object.h"
#include "platform/physics/character_controller.h"
#include "platform/physics/physics_world.h"
#include "platform/render/camera.h"
#include "platform/render/material.h"
#include "platform/ui/ui_widget.h"
#include "player/player_controller.h"
#include "player/sound_mix.h"
#include "streaming/chunk_manager.h"
#include "ui/hotbar_controller.h"
#include "ui/joystick.h"
#include "ui/monitor_controller.h"
#include "world/block.h"

namespace {

constexpr Rgba WHITE{1, 1, 1, 1};
constexpr float STICK_DEAD_ZONE = 0.01f;

Vec3 ForwardOf(const SceneObject& o) { return o.Forward(); }
Vec3 BackOf(const SceneObject& o) { return -o.Forward(); }
Vec3 RightOf(const SceneObject& o) { return o.Right(); }
Vec3 LeftOf(const SceneObject& o) { return -o.Right(); }

float InverseLerp(float a, float b, float t) { return std::clamp((t - a) / (b - a), 0.0f, 1.0f); }

bool IsWater(const BlockType* type) { return type && type->name == "Water"; }

}  // namespace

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

  _initialSkyColor = engine.Render().fogColor;
  _speed = baseSpeed;
  if (!characterController)
    if (auto* cc = Object().GetComponent<CharacterController>())
      characterController = cc->GetRefAs<CharacterController>();

  // Leaving water puts each material back to its own colour (the water material is blue by
  // itself), so remember them before any tint.
  _materialColors.clear();
  for (const auto& m : materialsToColor) _materialColors.push_back(m ? m->GetColor() : WHITE);

  if (SceneObject* cam = camera.Get()) {
    const Vec3 e = cam->LocalEulerAngles();
    rotX = e.x > 180 ? e.x - 360 : e.x;  // so the pitch clamp works from a downward look
    rotY = e.y;
  }
}

void PlayerController::SavePlayer() {
  if (savePlayer) savePlayer();
}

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
  if (keys.x != 0 || keys.y != 0) return glm::normalize(keys);
  // The left stick walks with its own length, so a half tilt walks at half speed.
  if (const Vec2 pad = input.GamepadStick(false); pad != Vec2(0)) return Vec2(-pad.x, pad.y);
  if (Joystick* j = joystick.Get()) return j->input;
  return Vec2(0);
}

const BlockType* PlayerController::TypeAt(const Vec3& position) const {
  ChunkManager* manager = chunkManager.Get();
  if (!manager) return nullptr;
  const std::optional<Block> block = manager->GetBlockAtPosition(RoundToCell(position));
  return block ? block->type : nullptr;
}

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

  const bool grounded = controller && controller->IsGrounded();
  if (grounded != _prevIsGrounded) {
    _prevIsGrounded = grounded;
    if (!grounded) {
      _jumpTimer = 0;
      _isJumping = true;  // walking off an edge counts as a jump
    }
  }

  // B backs out of the open panel: the press that closes it uses no bone meal.
  const HotbarController* panelOwner = hotbarController.Get();
  _panelOpenBeforeKeys = panelOwner && panelOwner->inventoryOpen;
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

  if (_isInWater) _jumpYVelocity *= 0.5f;
  if (_isJumping) _jumpTimer += dt;

  AudioSource* stepSource = stepAudioSource.Get();
  const float level = soundLevel ? soundLevel() : 1.0f;
  if (grounded) {
    if (_isJumping) {
      _isJumping = false;
      if (_jumpYVelocity < -15 && feet) {
        const auto& clip = _jumpYVelocity < -29 ? fallLandLargeClip : fallLandSmallClip;
        if (clip)
          GetEngine().Audio().PlayClipAtPoint(clip, feet->Position(), level * SoundMix::LANDING.volume,
                                              AudioCategory::Effects, SoundMix::LANDING.referenceDistance);
      }
      if (stepSource) {
        stepSource->volume = level;
        if (stepSource->IsPlaying() && stepSource->clip) stepSource->Stop();
      }
    }
    _jumpYVelocity = 0;
  }
  if (_isInWater) _jumpTimer = 0;

  if (_isJumping && stepSource) {
    if (_jumpTimer > 0.8f && !stepSource->IsPlaying() && fallingClip) {
      stepSource->clip = fallingClip;
      stepSource->Play();
    }
    if (stepSource->clip) stepSource->volume = InverseLerp(0.8f, 2.0f, _jumpTimer) * level;
  }

  // The player object never turns, so its axes are the world's; the camera turns the walk.
  const Vec2 in = MoveInput();
  const Vec3 F = self.Forward(), R = self.Right();
  Vec3 move(0);
  if (in.y > STICK_DEAD_ZONE)
    move += F * _speed * std::abs(in.y);
  else if (in.y < -STICK_DEAD_ZONE)
    move += -F * _speed * std::abs(in.y);
  if (in.x > STICK_DEAD_ZONE)
    move += -R * _speed * sidewaysSpeedModifier * std::abs(in.x);
  else if (in.x < -STICK_DEAD_ZONE)
    move += R * _speed * sidewaysSpeedModifier * std::abs(in.x);

  bool obstacle = false;
  if (in.y > 0)
    obstacle = ObstacleAlong(ForwardOf, FRONT_STEP_DISTANCE);
  else if (in.y < 0)
    obstacle = ObstacleAlong(BackOf, FRONT_STEP_DISTANCE);
  if (!obstacle) {
    if (in.x > 0)
      obstacle = ObstacleAlong(LeftOf, SIDE_STEP_DISTANCE);
    else if (in.x < 0)
      obstacle = ObstacleAlong(RightOf, SIDE_STEP_DISTANCE);
  }
  const bool autoJump = !_isJumping && obstacle;
  const HotbarController* hotbar = hotbarController.Get();
  const bool panelOpen = hotbar && hotbar->inventoryOpen;
  const bool jumpWanted =
      autoJump || (stick && stick->jumpTapped) ||
      (!panelOpen && (engine.Input().GetKeyDown("Space") || engine.Input().GetGamepadButtonDown(GamepadButton::A)));
  if (jumpWanted && !_isInWater && grounded) {
    _isJumping = true;
    _jumpTimer = 0;
    _jumpYVelocity = autoJump ? jumpPower * AUTO_JUMP_FACTOR : jumpPower;
    if (jumpClip && !autoJump)
      engine.Audio().PlayClipAtPoint(jumpClip, feet ? feet->Position() : Object().Position(),
                                     SoundLevel() * SoundMix::JUMP.volume, AudioCategory::Effects,
                                     SoundMix::JUMP.referenceDistance);
  }

  if (SceneObject* cam = camera.Get()) move = cam->Rotation() * move;
  const float m = glm::length(move);
  move.y = 0;
  const float flat = glm::length(move);
  move = flat < 0.00001f ? Vec3(0) : move / flat * m;
  _movementSincePrevStep += m * dt;

  _jumpYVelocity = std::max(_jumpYVelocity - GRAVITY * dt, -_terminalVelocity);
  Vec3 vertical(0, _jumpYVelocity, 0);
  if (_isInWater) vertical *= waterSpeedModifier;
  move += vertical;

  if (jumpWanted && _isInWater && !_isWaterJumping) {
    move.y += 4 + GRAVITY * dt;
    StartTask(WaterJump());
  } else if (!_isJumping && !grounded) {
    move.y -= GRAVITY * dt;
  }
  if (_isWaterJumping) move.y += 2 + GRAVITY * dt;

  if (controller) controller->Move(move * dt);
  PlayStepAudio();
}

Task PlayerController::WaterJump() {
  const float duration = SWIM_UP_DURATION;
  float elapsed = 0;
  _isWaterJumping = true;
  while (elapsed < duration) {
    elapsed += GetEngine().Time().deltaTime;
    co_await EndOfFrame{};
  }
  _isWaterJumping = false;
}

void PlayerController::PlayStepAudio() {
  if (!(_movementSincePrevStep > STEP_DISTANCE)) return;
  _movementSincePrevStep = 0;
  // The cell under the feet: the feet point stands in the centre of the cell the player is in.
  const Vec3 feetPoint = feet ? feet->Position() : Object().Position();
  const BlockType* type = TypeAt(feetPoint - Vec3(0, 1, 0));
  if (!type || type->stepClips.empty()) return;
  // One draw, every clip equally likely (the last one included).
  const int count = static_cast<int>(type->stepClips.size());
  const int i = world->random.RangeInt(0, count);
  if (auto clip = AudioClip::Load(type->stepClips[static_cast<size_t>(i)]))
    GetEngine().Audio().PlayClipAtPoint(clip, feetPoint, SoundLevel() * SoundMix::STEP.volume, AudioCategory::Effects,
                                        SoundMix::STEP.referenceDistance);
}

void PlayerController::SetMaterialColors(Rgba color) {
  for (const auto& m : materialsToColor)
    if (m) m->SetColor(color);
}

void PlayerController::SetViewBackground(Rgba color) {
  Engine& engine = GetEngine();
  if (Camera* main = Camera::Main(engine)) main->backgroundColor = color;
  // The fog fades far blocks into the background, so it follows the background's colour.
  engine.Render().fogColor = color;
}

void PlayerController::OnEnterWater() {
  _isInWater = true;
  _speed = baseSpeed * waterSpeedModifier;
  if (splashEffect && feet) {
    Engine& engine = GetEngine();
    SceneObject* splash = engine.Instantiate(splashEffect, feet->Position(), Quat(1, 0, 0, 0));
    if (splash) {
      if (auto* source = splash->GetComponentInChildren<AudioSource>())
        source->volume = soundLevel ? soundLevel() : 1.0f;
      engine.Destroy(splash, 1.5f);
    }
  }
}

void PlayerController::OnExitWater() {
  _isInWater = false;
  _speed = baseSpeed;
  OnCameraExitWater();
}

void PlayerController::OnCameraEnterWater() { _underwaterTarget = 1; }

void PlayerController::OnCameraExitWater() { _underwaterTarget = 0; }

void PlayerController::EaseUnderwaterView(float dt) {
  if (_underwaterView == _underwaterTarget) return;
  const float step = UNDERWATER_FADE_TIME > 0 ? std::max(dt, 0.0f) / UNDERWATER_FADE_TIME : 1.0f;
  _underwaterView = _underwaterTarget > _underwaterView ? std::min(_underwaterView + step, _underwaterTarget)
                                                        : std::max(_underwaterView - step, _underwaterTarget);
  const float w = _underwaterView;
  // Colours only: each material keeps its own opacity, so the surface stays see-through from
  // below and the sky shows through it.
  auto mix = [w](const Rgba& a, const Rgba& b) {
    return Rgba{a.r + (b.r - a.r) * w, a.g + (b.g - a.g) * w, a.b + (b.b - a.b) * w, a.a};
  };
  // Each material goes from its own colour to the tint (the water material is blue by itself).
  for (size_t i = 0; i < materialsToColor.size(); ++i)
    if (materialsToColor[i])
      materialsToColor[i]->SetColor(mix(i < _materialColors.size() ? _materialColors[i] : WHITE, waterTintColor));
  SetViewBackground(mix(_initialSkyColor, waterTintColor));
  GetEngine().Render().underwater = w;
}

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
  const float step = gamepadSensitivity * engine.Time().deltaTime;
  TurnView(stick.x * step, stick.y * step);
}

void PlayerController::TurnView(float yawDegrees, float pitchUpDegrees) {
  rotY += yawDegrees;
  rotX -= invertLook ? -pitchUpDegrees : pitchUpDegrees;
  rotX = std::clamp(rotX, -clampAngle, clampAngle);
  SceneObject* cam = camera.Get();
  if (!cam) return;
  cam->SetEulerAngles(Vec3(rotX, rotY, 0));
  if (SceneObject* b = body.Get()) {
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
  if (_shouldTeleport) {
    Teleport(_teleportDestination);
    _shouldTeleport = false;
    _teleportDestination = Vec3(0);
  }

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
