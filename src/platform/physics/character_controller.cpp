#include "platform/physics/character_controller.h"

#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/physics/physics_world.h"

namespace {
constexpr int MAX_SLIDES = 4;
constexpr int MAX_DEPENETRATION = 4;
}  // namespace

uint8_t CharacterController::Move(const Vec3& displacement) {
  if (!IsActiveAndEnabled()) return COLLIDED_NONE;
  PhysicsWorld& physics = GetEngine().Physics();
  SceneObject& o = Object();
  const Vec3 start = o.Position();
  Vec3 pos = start + center;
  const float groundCos = std::cos(glm::radians(slopeLimit));
  uint8_t flags = COLLIDED_NONE;

  // Start free of anything a teleport or an edit may have put inside the capsule.
  for (int i = 0; i < MAX_DEPENETRATION; ++i) {
    const Vec3 push = physics.CapsulePenetration(pos, radius, height, collisionMask);
    if (glm::dot(push, push) < 1e-10f) break;
    pos += push * 1.01f;
  }

  Vec3 remaining = displacement;
  for (int i = 0; i < MAX_SLIDES; ++i) {
    const float length = glm::length(remaining);
    if (length < 1e-6f) break;
    const Vec3 dir = remaining / length;
    const auto hit = physics.CapsuleCast(pos, radius, height, dir, length + skinWidth, collisionMask);
    if (!hit) {
      pos += remaining;
      break;
    }
    const float travel = std::max(0.0f, hit->distance - skinWidth);
    pos += dir * travel;
    const Vec3 n = hit->normal;
    if (n.y >= groundCos) {
      flags |= COLLIDED_BELOW;
    } else if (n.y <= -groundCos) {
      flags |= COLLIDED_ABOVE;
    } else {
      flags |= COLLIDED_SIDES;
    }
    // Slide: keep what is left of the move, without the part into the surface.
    remaining = dir * (length - travel);
    remaining -= n * glm::dot(remaining, n);
  }

  // A resting capsule sits a skin above the ground, so a move that only pressed down must
  // still count as standing on it.
  if (!(flags & COLLIDED_BELOW) && displacement.y <= 0) {
    if (physics.CapsuleCast(pos, radius, height, Vec3(0, -1, 0), skinWidth * 2.0f, collisionMask))
      flags |= COLLIDED_BELOW;
  }

  o.SetPosition(pos - center);
  const float dt = GetEngine().Time().deltaTime;
  _velocity = dt > 0 ? (pos - center - start) / dt : Vec3(0);
  _flags = flags;
  return flags;
}
