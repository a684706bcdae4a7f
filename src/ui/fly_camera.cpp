/*
 * Each frame first settles whether the pointer is captured, then turns by the mouse if it is, then
 * moves along the new view; every turn goes through SetAngles, so the pitch limit holds.
 */
#include "ui/fly_camera.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"

void FlyCamera::SetAngles(float pitch, float yaw) {
  _pitch = std::clamp(pitch, -clampAngle, clampAngle);
  _yaw = std::fmod(yaw, 360.0f);
  Object().SetEulerAngles(Vec3(_pitch, _yaw, 0));
}

void FlyCamera::OnStart() {
  // Take over whatever pose the scene gave the object.
  Vec3 e = Object().EulerAngles();
  // Angles past 180 become negative: 350 turns into -10, an upward pitch, which SetAngles would
  // otherwise cut to its downward limit.
  if (e.x > 180) e.x -= 360;
  SetAngles(e.x, e.y);
}

void FlyCamera::OnUpdate() {
  Engine& engine = GetEngine();
  InputService& input = engine.Input();
  if (!input.PointerCaptured() && input.GetMouseButtonDown(0)) input.SetPointerCaptured(true);
  if (input.PointerCaptured() && input.GetKeyDown("Escape")) input.SetPointerCaptured(false);

  if (input.PointerCaptured()) {
    const float dx = input.GetAxis("Mouse X"), dy = input.GetAxis("Mouse Y");
    if (dx != 0 || dy != 0) SetAngles(_pitch - dy * mouseSensitivity, _yaw + dx * mouseSensitivity);
  }

  SceneObject& o = Object();
  Vec3 move(0);
  if (input.GetKey("W")) move += o.Forward();
  if (input.GetKey("S")) move -= o.Forward();
  if (input.GetKey("D")) move += o.Right();
  if (input.GetKey("A")) move -= o.Right();
  if (input.GetKey("Space")) move.y += 1;
  if (input.GetKey("Left Shift")) move.y -= 1;
  const float len = glm::length(move);
  // Dividing by the length keeps diagonal flight at the same speed; opposite keys cancel to a zero
  // length and skip the division.
  if (len > 0) o.SetPosition(o.Position() + move / len * (speed * engine.Time().unscaledDeltaTime));
}
