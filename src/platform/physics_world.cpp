/*
 * Wraps a Bullet world of static mesh colliders behind integer ids and answers ray, sphere sweep
 * and overlap queries on it. Each id leads to a slot holding a heap record, and the record owns
 * the Bullet object and its shape. The object's user pointer leads back to the record, which is
 * how query callbacks find the layer to filter by and the data to report. Only enabled colliders
 * are in the Bullet world, so edits to a disabled one touch its record and object and take effect
 * in queries once it is enabled. Changes to shape or pose must also refresh the broadphase bounds.
 */
#include "platform/physics_world.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/chunk_collider_shape.h"
#include "platform/log.h"

namespace {

// Ids pack a slot number (plus one, so no id is 0) and the slot's reuse count, so an id kept
// after RemoveCollider does not silently name the slot's next collider.
constexpr uint32_t SLOT_BITS = 20;
// Slot 5 on its fourth use (count 3) gives the id (3 << 20) | 6 = 3145734; the low 20 bits give 6,
// so slot 5, and the high 12 bits give 3.
constexpr uint32_t SLOT_MASK = (1u << SLOT_BITS) - 1;
// Keeps the count within the 12 bits an id has for it. A count of 4096 would lose its top bit in
// the shift, and Find could never match that slot again.
constexpr uint32_t GENERATION_MASK = (1u << (32 - SLOT_BITS)) - 1;
constexpr float GRAVITY = -9.81f;

btVector3 ToBt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }
Vec3 ToVec3(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }

btTransform ToTransform(const Vec3& position, const Quat& rotation) {
  btQuaternion q(rotation.x, rotation.y, rotation.z, rotation.w);
  // Written as a negated comparison so that a NaN length also falls back to identity.
  const btScalar length = q.length();
  // A zero or broken quaternion would poison every query with NaNs.
  if (!(length > btScalar(1e-6)) || !std::isfinite(length)) {
    q = btQuaternion::getIdentity();
  } else {
    q /= length;
  }
  // The rotation is of unit length here, so the transform never scales; ClosestRay counts on that
  // when it uses distances from a collider's local space as world distances.
  return btTransform(q, ToBt(position));
}

// Tolerance at the length limit: a hit computed a rounding step past the limit still counts,
// and every cast runs a little further than the limit because Bullet's own ray tests drop a
// hit that lies exactly at the end of the segment.
float LimitTolerance(float limit) { return 1e-5f * std::max(1.0f, limit); }

struct Query {
  Vec3 direction{0};  // unit
  float limit = 0;    // accepted distance, tolerance included
  float cast = 0;     // how far the query actually runs
};

bool IsFinite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// False for a query that can hit nothing (zero or broken direction, negative length).
bool PrepareQuery(const Vec3& origin, const Vec3& direction, float maxDistance, Query& query) {
  if (!IsFinite(origin)) return false;
  const float length = glm::length(direction);
  if (!(length > 0) || !std::isfinite(length)) return false;
  if (!(maxDistance >= 0)) return false;  // NaN too
  const float limit = std::min(maxDistance, PhysicsWorld::MAX_QUERY_DISTANCE);
  query.direction = direction / length;
  query.limit = limit + LimitTolerance(limit);
  query.cast = limit + 2 * LimitTolerance(limit);
  return true;
}

// What every collision object's user pointer points at: queries read the id, layer and
// user data of a hit from it.
struct ColliderRecord {
  ColliderId id = 0;
  int layer = 0;
  void* userData = nullptr;
  bool enabled = true;
  std::unique_ptr<ChunkColliderShape> shape;
  // Declared after the shape so that it is destroyed first: the object holds a raw pointer to the
  // shape.
  std::unique_ptr<btCollisionObject> object;
};

}  // namespace

struct PhysicsWorld::State {
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  // Holds pointers to the four members above, so it has to be declared after them: it is then
  // built last and destroyed before them.
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
  ChunkColliderScratch scratch;

  std::vector<std::unique_ptr<ColliderRecord>> slots;
  // Runs parallel to slots, one count per slot, and outlives the records: an empty slot keeps its
  // count for the next collider.
  std::vector<uint32_t> generations;
  std::vector<uint32_t> freeSlots;
  size_t colliderCount = 0;

  // Returns null for id 0, a slot that was never made, an emptied slot, and an id whose count is
  // behind the slot's current one.
  ColliderRecord* Find(ColliderId id) const {
    const uint32_t slotPlusOne = id & SLOT_MASK;
    if (slotPlusOne == 0) return nullptr;
    const uint32_t slot = slotPlusOne - 1;
    if (slot >= slots.size() || !slots[slot] || generations[slot] != (id >> SLOT_BITS))
      return nullptr;
    return slots[slot].get();
  }

  ColliderRecord* FindOrWarn(ColliderId id, const char* operation) const {
    ColliderRecord* collider = Find(id);
    if (!collider)
      Log::Warning(std::string("PhysicsWorld::") + operation + ": no collider " +
                   std::to_string(id));
    return collider;
  }

  void AddToWorld(ColliderRecord& collider) {
    // The group bit serves Bullet's own pair filtering. The queries here ignore it and test the
    // record's layer, so both must name the same layer. The unsigned shift keeps layer 31 well
    // defined.
    world.addCollisionObject(collider.object.get(), static_cast<int>(1u << collider.layer),
                             btBroadphaseProxy::AllFilter);
  }
};

namespace {

// Everything that shifts by a layer relies on this range, since shifting a 32-bit value by 32 or
// more, or by a negative amount, is undefined.
int CheckedLayer(int layer, const char* operation) {
  if (layer >= 0 && layer < PhysicsWorld::LAYER_COUNT) return layer;
  Log::Warning(std::string("PhysicsWorld::") + operation + ": layer " + std::to_string(layer) +
               " is outside 0..31, using 0");
  return 0;
}

}  // namespace

PhysicsWorld::PhysicsWorld() : _state(std::make_unique<State>()) {
  _state->world.setGravity(btVector3(0, GRAVITY, 0));
}

PhysicsWorld::~PhysicsWorld() {
  // The world must let go of every object before the objects and the world go.
  for (auto& collider : _state->slots) {
    // Disabled colliders have already left the world and must not be removed twice.
    if (collider && collider->enabled) _state->world.removeCollisionObject(collider->object.get());
  }
  _state->slots.clear();
}

ColliderId PhysicsWorld::AddMeshCollider(MeshPtr mesh, const Vec3& position, const Quat& rotation,
                                         int layer, void* userData) {
  State& s = *_state;
  uint32_t slot;
  // Emptied slots are reused before the list grows; their raised count keeps the new id different
  // from the one just removed.
  if (!s.freeSlots.empty()) {
    slot = s.freeSlots.back();
    s.freeSlots.pop_back();
  } else {
    // The largest slot number plus one is then 1048575, which still fits the 20 bits of an id.
    if (s.slots.size() >= SLOT_MASK) {
      Log::Warning("PhysicsWorld::AddMeshCollider: too many colliders");
      return 0;
    }
    slot = static_cast<uint32_t>(s.slots.size());
    s.slots.emplace_back();
    s.generations.push_back(0);
  }

  auto collider = std::make_unique<ColliderRecord>();
  collider->id = (s.generations[slot] << SLOT_BITS) | (slot + 1);
  collider->layer = CheckedLayer(layer, "AddMeshCollider");
  collider->userData = userData;
  collider->shape = std::make_unique<ChunkColliderShape>();
  collider->shape->SetMesh(std::move(mesh), s.scratch);
  collider->object = std::make_unique<btCollisionObject>();
  collider->object->setCollisionShape(collider->shape.get());
  collider->object->setWorldTransform(ToTransform(position, rotation));
  collider->object->setCollisionFlags(collider->object->getCollisionFlags() |
                                      btCollisionObject::CF_STATIC_OBJECT);
  // The record lives on the heap, so this address stays good when the pointer moves into the slot
  // and when the slot list grows.
  collider->object->setUserPointer(collider.get());
  collider->object->setUserIndex(static_cast<int>(collider->id));
  // Comes after the shape and pose are set, because Bullet computes the broadphase bounds from
  // them while adding the object.
  s.AddToWorld(*collider);

  const ColliderId id = collider->id;
  s.slots[slot] = std::move(collider);
  ++s.colliderCount;
  return id;
}

void PhysicsWorld::SetMesh(ColliderId id, MeshPtr mesh) {
  ColliderRecord* collider = _state->FindOrWarn(id, "SetMesh");
  if (!collider) return;
  // The same mesh pointer means its data was edited in place, so the shape is refreshed and not
  // handed a new mesh.
  if (mesh == collider->shape->GetMesh()) {
    collider->shape->Refresh(_state->scratch);
  } else {
    collider->shape->SetMesh(std::move(mesh), _state->scratch);
  }
  // The broadphase keeps its own copy of the bounds; rays only reach what it knows.
  if (collider->enabled) _state->world.updateSingleAabb(collider->object.get());
}

void PhysicsWorld::SetPose(ColliderId id, const Vec3& position, const Quat& rotation) {
  ColliderRecord* collider = _state->FindOrWarn(id, "SetPose");
  if (!collider) return;
  collider->object->setWorldTransform(ToTransform(position, rotation));
  // A disabled collider has no broadphase entry to update; enabling it computes the bounds from
  // the pose stored above.
  if (collider->enabled) _state->world.updateSingleAabb(collider->object.get());
}

void PhysicsWorld::SetEnabled(ColliderId id, bool enabled) {
  ColliderRecord* collider = _state->FindOrWarn(id, "SetEnabled");
  // An unchanged state must stop here, because the world must not be given the same object twice
  // or asked to remove one it does not hold.
  if (!collider || collider->enabled == enabled) return;
  collider->enabled = enabled;
  if (enabled) {
    _state->AddToWorld(*collider);
  } else {
    _state->world.removeCollisionObject(collider->object.get());
  }
}

void PhysicsWorld::SetLayer(ColliderId id, int layer) {
  ColliderRecord* collider = _state->FindOrWarn(id, "SetLayer");
  if (!collider) return;
  collider->layer = CheckedLayer(layer, "SetLayer");
  // There is no proxy while the collider is disabled. The record keeps the new layer, and
  // AddToWorld uses it on enabling.
  if (btBroadphaseProxy* proxy = collider->object->getBroadphaseHandle())
    proxy->m_collisionFilterGroup = static_cast<int>(1u << collider->layer);
}

void PhysicsWorld::RemoveCollider(ColliderId id) {
  State& s = *_state;
  ColliderRecord* collider = s.FindOrWarn(id, "RemoveCollider");
  if (!collider) return;
  // The world holds a raw pointer to the object, so it has to let go before the slot frees the
  // record.
  if (collider->enabled) s.world.removeCollisionObject(collider->object.get());
  const uint32_t slot = (id & SLOT_MASK) - 1;
  s.slots[slot].reset();
  // Makes each copy of the removed id fail in Find, even once the slot has a new collider.
  s.generations[slot] = (s.generations[slot] + 1) & GENERATION_MASK;
  s.freeSlots.push_back(slot);
  --s.colliderCount;
}

bool PhysicsWorld::IsValid(ColliderId id) const { return _state->Find(id) != nullptr; }

size_t PhysicsWorld::ColliderCount() const { return _state->colliderCount; }

void PhysicsWorld::Step(float dt) {
  // The negated test also turns away NaN, which would otherwise spread into the simulation.
  if (!(dt > 0) || !std::isfinite(dt)) return;
  // No sub-stepping here: the frame already runs whole fixed steps.
  _state->world.stepSimulation(dt, 0);
}

namespace {

// Walks the broadphase along the ray and keeps the closest hit. Mesh colliders answer with
// their own grid walk; Bullet's generic concave path would instead hand every triangle in
// the ray's bounding box to a callback, which grows with the square of a diagonal ray.
struct ClosestRay final : btBroadphaseRayCallback {
  btVector3 from;
  btVector3 to;
  btVector3 direction;  // unit
  uint32_t layerMask = 0;
  btScalar best = 0;  // distance of the closest hit so far, or the cast length
  btVector3 normal{0, 0, 0};
  const btCollisionObject* hitObject = nullptr;

  ClosestRay(const btVector3& origin, const btVector3& unitDirection, btScalar cast, uint32_t mask)
      : from(origin),
        to(origin + unitDirection * cast),
        direction(unitDirection),
        layerMask(mask),
        best(cast) {
    // Fills in what Bullet's tree walk needs for its box tests. A zero component gets a huge
    // inverse in place of a division by zero: straight down, (0, -1, 0), gives inverses of (large,
    // -1, large) and signs of (0, 1, 0).
    for (int axis = 0; axis < 3; ++axis) {
      m_rayDirectionInverse[axis] =
          direction[axis] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / direction[axis];
      m_signs[axis] = m_rayDirectionInverse[axis] < 0 ? 1 : 0;
    }
    m_lambda_max = cast;
  }

  // Called for each proxy whose bounds the ray may cross, in no order to rely on. Each accepted
  // hit lowers best, so what remains at the end is the closest one.
  bool process(const btBroadphaseProxy* proxy) override {
    auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
    const auto* collider = static_cast<const ColliderRecord*>(object->getUserPointer());
    if (collider == nullptr || (layerMask & (1u << collider->layer)) == 0) return true;
    const btCollisionShape* shape = object->getCollisionShape();
    const btTransform& pose = object->getWorldTransform();
    if (shape->getShapeType() == ChunkColliderShape::SHAPE_TYPE) {
      // Moves the ray into the collider's space, not the triangles into the world. The pose is
      // rigid, so the direction stays unit length and hit.t is also the world distance. It is
      // stored without a comparison, so RayCast must report only hits nearer than the best passed
      // in.
      const btTransform inverse = pose.inverse();
      ChunkRayHit hit;
      if (static_cast<const ChunkColliderShape*>(shape)->RayCast(
              inverse * from, inverse.getBasis() * direction, best, hit)) {
        best = hit.t;
        normal = pose.getBasis() * hit.normal;
        hitObject = object;
      }
      return true;
    }
    // Any other shape through Bullet's own narrow phase.
    const btScalar length = (to - from).length();
    btCollisionWorld::ClosestRayResultCallback result(from, to);
    btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from),
                                    btTransform(btQuaternion::getIdentity(), to), object, shape,
                                    pose, result);
    // Bullet reports a fraction of the segment; a fraction of 0.25 on a segment of length 40 is a
    // distance of 10, which can be compared with best.
    if (result.hasHit() && result.m_closestHitFraction * length < best) {
      best = result.m_closestHitFraction * length;
      normal = result.m_hitNormalWorld.normalized();
      hitObject = object;
    }
    return true;
  }
};

struct ClosestSweep final : btCollisionWorld::ClosestConvexResultCallback {
  uint32_t layerMask;
  ClosestSweep(const btVector3& from, const btVector3& to, uint32_t mask)
      : ClosestConvexResultCallback(from, to), layerMask(mask) {}
  // Replaces Bullet's group and mask test completely, so the caller's layer mask alone decides,
  // read against the record's layer.
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    const auto* collider = static_cast<const ColliderRecord*>(object->getUserPointer());
    return collider != nullptr && (layerMask & (1u << collider->layer)) != 0;
  }
};

struct AnyContact final : btCollisionWorld::ContactResultCallback {
  uint32_t layerMask;
  bool touching = false;
  explicit AnyContact(uint32_t mask) : layerMask(mask) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    if (touching) return false;  // one contact answers the question
    const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    const auto* collider = static_cast<const ColliderRecord*>(object->getUserPointer());
    return collider != nullptr && (layerMask & (1u << collider->layer)) != 0;
  }
  btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int,
                           const btCollisionObjectWrapper*, int, int) override {
    // A sphere that just touches has distance 0 and counts; a reported point that is still a gap
    // away does not.
    if (point.getDistance() <= 0) touching = true;
    return 0;
  }
};

RaycastHit MakeHit(const Vec3& point, const btVector3& normal, float distance,
                   const btCollisionObject* object) {
  // Never null here, because both closest-hit callbacks skip objects without a record.
  const auto* collider = static_cast<const ColliderRecord*>(object->getUserPointer());
  RaycastHit hit;
  hit.point = point;
  hit.normal = ToVec3(normal);
  hit.distance = distance;
  hit.collider = collider->id;
  hit.userData = collider->userData;
  hit.layer = collider->layer;
  return hit;
}

}  // namespace

std::optional<RaycastHit> PhysicsWorld::Raycast(const Vec3& origin, const Vec3& direction,
                                                float maxDistance, uint32_t layerMask) const {
  Query query;
  if (!PrepareQuery(origin, direction, maxDistance, query) || layerMask == 0) return std::nullopt;
  ClosestRay ray(ToBt(origin), ToBt(query.direction), query.cast, layerMask);
  _state->broadphase.rayTest(ray.from, ray.to, ray);
  // best starts at the cast length, which is past the limit. A hit in the extra stretch between
  // the two is found but turned down here.
  if (ray.hitObject == nullptr || ray.best > query.limit) return std::nullopt;
  return MakeHit(origin + query.direction * ray.best, ray.normal, ray.best, ray.hitObject);
}

std::optional<RaycastHit> PhysicsWorld::SphereCast(const Vec3& origin, float radius,
                                                   const Vec3& direction, float maxDistance,
                                                   uint32_t layerMask) const {
  // The negated test sends a NaN radius to the ray cast too, along with zero and negative ones.
  if (!(radius > 0)) return Raycast(origin, direction, maxDistance, layerMask);
  if (!std::isfinite(radius)) return std::nullopt;
  Query query;
  if (!PrepareQuery(origin, direction, maxDistance, query) || layerMask == 0) return std::nullopt;
  const btVector3 from = ToBt(origin);
  const btVector3 to = ToBt(origin + query.direction * query.cast);
  btSphereShape sphere(radius);
  ClosestSweep sweep(from, to, layerMask);
  _state->world.convexSweepTest(&sphere, btTransform(btQuaternion::getIdentity(), from),
                                btTransform(btQuaternion::getIdentity(), to), sweep);
  if (!sweep.hasHit() || sweep.m_hitCollisionObject == nullptr) return std::nullopt;
  // The fraction is of the centre's path, which is query.cast long, so this is how far the centre
  // moved, not the distance to the contact point.
  const float distance = sweep.m_closestHitFraction * query.cast;
  if (distance > query.limit) return std::nullopt;
  return MakeHit(ToVec3(sweep.m_hitPointWorld), sweep.m_hitNormalWorld.normalized(), distance,
                 sweep.m_hitCollisionObject);
}

bool PhysicsWorld::CheckSphere(const Vec3& center, float radius, uint32_t layerMask) const {
  if (!(radius > 0) || !std::isfinite(radius) || !IsFinite(center) || layerMask == 0) return false;
  btSphereShape sphere(radius);
  // Never added to the world, so it can live on the stack, and no other query can find it.
  btCollisionObject probe;
  probe.setCollisionShape(&sphere);
  probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(center)));
  AnyContact contact(layerMask);
  _state->world.contactTest(&probe, contact);
  return contact.touching;
}
