#include "platform/physics/character_controller.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/physics/physics_world.h"

namespace {
constexpr int MAX_SLIDES = 4;
constexpr int MAX_DEPENETRATION = 4;
// A move that meets a surface at a smaller cosine than this runs along it rather than into it.
constexpr float GRAZING = 1e-3f;
// Unit normals closer than this (1 - cosine) are the same.
constexpr float SAME_NORMAL = 1e-4f;

// The surface a capsule touches at a contact, seen from the capsule's core.
struct Surface {
  Vec3 normal;
  float gap;  // from the capsule to the surface along the normal
};
}  // namespace

// The skin is kept along the surface's normal, not along the move. A walk presses down a little
// every frame and so meets the floor at a grazing angle; backing off a skin along such a move
// would leave the capsule a small fraction of the skin above the floor. From there the sweep's
// tolerance lets the neighbouring triangles touch too, and the normal it reports may be the
// tilted one of an edge between two coplanar triangles: sliding along that turns the move into
// the floor, or back and forth between two such edges, without getting anywhere.
uint8_t CharacterController::Move(const Vec3& displacement) {
  if (!IsActiveAndEnabled()) return COLLIDED_NONE;
  PhysicsWorld& physics = GetEngine().Physics();
  SceneObject& o = Object();
  const Vec3 start = o.Position();
  Vec3 pos = start + center;
  const float groundCos = std::cos(glm::radians(slopeLimit));
  const float halfCore = std::max(0.0f, height * 0.5f - radius);  // centre to a cap's centre
  uint8_t flags = COLLIDED_NONE;

  // What the capsule at p meets at a sweep's contact. The sweep reports the normal of
  // whichever triangle it touched first, which at an edge is the edge's own. That is right on
  // the rim of a ledge but wrong inside a flat surface made of many triangles: there the face
  // beside the edge goes on under the capsule, and its normal is the surface's.
  auto surfaceAt = [&](const Vec3& p, const RaycastHit& hit) -> Surface {
    const Vec3 core(p.x, std::clamp(hit.point.y, p.y - halfCore, p.y + halfCore), p.z);
    const Vec3 toContact = hit.point - core;
    const float reach = glm::length(toContact);
    Surface edge{hit.normal, reach - radius};
    if (reach < 1e-6f) return edge;
    const auto face = physics.Raycast(core, toContact / reach, reach + skinWidth, collisionMask);
    if (!face) return edge;
    if (glm::dot(face->normal, hit.normal) > 1.0f - SAME_NORMAL) return {face->normal, face->distance - radius};
    const auto under = physics.Raycast(core, -face->normal, radius + 2.0f * skinWidth, collisionMask);
    if (under && glm::dot(under->normal, face->normal) > 1.0f - SAME_NORMAL)
      return {face->normal, under->distance - radius};
    return edge;
  };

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
    const Surface surface = surfaceAt(pos + dir * hit->distance, *hit);
    const Vec3 n = surface.normal;
    if (n.y >= groundCos) {
      flags |= COLLIDED_BELOW;
    } else if (n.y <= -groundCos) {
      flags |= COLLIDED_ABOVE;
    } else {
      flags |= COLLIDED_SIDES;
    }
    const float into = -glm::dot(dir, n);
    // Stop where the surface is a skin away along its normal.
    const float travel = std::clamp(into > GRAZING ? hit->distance - skinWidth / into : hit->distance, 0.0f, length);
    pos += dir * travel;
    // Slide: keep what is left of the move, without the part into the surface.
    remaining = dir * (length - travel);
    const float against = glm::dot(remaining, n);
    if (against < 0) remaining -= n * against;
    // A move along the surface stopped at it: step a skin off so the rest of it runs clear.
    if (into <= GRAZING) pos += n * std::max(0.0f, skinWidth - surface.gap);
  }

  // Settle a skin above the ground under the capsule, which a move along it leaves nearer
  // (the next move then starts clear of it), and count a capsule resting on it as standing:
  // a move that only pressed down may not have reached it.
  bool onGround = false;
  if (displacement.y <= 0) {
    const Vec3 foot(pos.x, pos.y - halfCore, pos.z);
    const auto ground = physics.Raycast(foot, Vec3(0, -1, 0), radius + 2.0f * skinWidth, collisionMask);
    if (ground && ground->normal.y >= groundCos) {
      const float gap = ground->distance * ground->normal.y - radius;
      if (gap < skinWidth) pos += ground->normal * (skinWidth - gap);
      onGround = gap <= 2.0f * skinWidth;
    }
    // On the rim of a ledge nothing lies straight under the capsule's centre.
    if (!onGround && !(flags & COLLIDED_BELOW))
      onGround = physics.CapsuleCast(pos, radius, height, Vec3(0, -1, 0), skinWidth * 2.0f, collisionMask).has_value();
  }
  if (onGround) flags |= COLLIDED_BELOW;

  o.SetPosition(pos - center);
  const float dt = GetEngine().Time().deltaTime;
  _velocity = dt > 0 ? (pos - center - start) / dt : Vec3(0);
  _flags = flags;
  return flags;
}
