/*
 * Runs a Bullet dynamics world behind integer ids. Mesh colliders and rigid bodies live in two
 * slot tables, and each Bullet object's user pointer leads back to its record, which is how a
 * query turns a hit into an id, layer and user data. Setters change the record and the Bullet
 * object together and refresh the broadphase bounds, because rays and sweeps find objects through
 * those. A step calls the listeners, simulates once, then gathers what each trigger touched, so
 * the listeners that run afterwards can read the contacts.
 */
#include "platform/physics/physics_world.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/chunk_collider_shape.h"

namespace {

// Ids pack a slot number (plus one, so no id is 0) and the slot's reuse count, so an id kept
// after RemoveCollider does not silently name the slot's next collider.
constexpr uint32_t SLOT_BITS = 20;
// The low 20 bits hold slot plus one, from 1 to 1,048,575, and the 12 bits above hold the reuse
// count, from 0 to 4,095. Slot 2 with a count of 3 gives (3 << 20) | 3 = 3,145,731.
constexpr uint32_t SLOT_MASK = (1u << SLOT_BITS) - 1;
constexpr uint32_t GENERATION_MASK = (1u << (32 - SLOT_BITS)) - 1;
constexpr float GRAVITY = -9.81f;

btVector3 ToBt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }
Vec3 ToVec3(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }

// Bullet builds the rotation matrix from a unit quaternion, so the length is divided out first:
// (0, 0, 0, 2) becomes (0, 0, 0, 1). The position goes in as given.
btTransform ToTransform(const Vec3& position, const Quat& rotation) {
  btQuaternion q(rotation.x, rotation.y, rotation.z, rotation.w);
  const btScalar length = q.length();
  // A zero or broken quaternion would poison every query with NaNs.
  if (!(length > btScalar(1e-6)) || !std::isfinite(length)) {
    q = btQuaternion::getIdentity();
  } else {
    q /= length;
  }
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

bool IsFinite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// False for a query that can hit nothing (zero or broken direction, negative length).
bool PrepareQuery(const Vec3& origin, const Vec3& direction, float maxDistance, Query& query) {
  if (!IsFinite(origin)) return false;
  const float length = glm::length(direction);
  // Negated comparisons let NaN fail too. An infinite length is refused because dividing by it
  // would leave no usable unit direction.
  if (!(length > 0) || !std::isfinite(length)) return false;
  if (!(maxDistance >= 0)) return false;  // NaN too
  // An infinite maxDistance gets past the test above and simply means the longest query allowed.
  const float limit = std::min(maxDistance, PhysicsWorld::MAX_QUERY_DISTANCE);
  query.direction = direction / length;
  // A request of 10 has a tolerance of 0.0001, so hits count up to 10.0001 while the cast runs to
  // 10.0002. Below a limit of 1 the tolerance stays at 0.00001, so even a zero-length query casts
  // a short segment.
  query.limit = limit + LimitTolerance(limit);
  query.cast = limit + 2 * LimitTolerance(limit);
  return true;
}

// What every collision object's user pointer points at: queries read the id, layer and
// user data of a hit from it.
struct ObjectRecord {
  // Queries hold only an ObjectRecord pointer, and this tells whether its id is a ColliderId or a
  // BodyId. The two tables number independently: the first collider and the first body both get id
  // 1.
  enum class Kind { Collider, Body };
  Kind kind = Kind::Collider;
  uint32_t id = 0;
  int layer = 0;
  void* userData = nullptr;
  // Not owned. It is copied into the trigger contacts as they are gathered, so removing an object
  // also has to clear those copies.
  SceneObject* owner = nullptr;
  uint64_t serial = 0;  // order of addition to the world, never reused: orders trigger contacts
};

// `enabled` mirrors whether the object is in the Bullet world. A disabled one has no broadphase
// proxy, so bounds are refreshed and the object is removed only while the flag is set. The object
// is declared after the shape it points at and is therefore destroyed first.
struct ColliderRecord : ObjectRecord {
  bool enabled = true;
  std::unique_ptr<ChunkColliderShape> shape;
  std::unique_ptr<btCollisionObject> object;
};

// A body stays in the world from AddRigidBody to RemoveRigidBody, except for the moment Readd
// takes it out. The mask is kept here as well as in the proxy because re-adding has to pass it
// again.
struct BodyRecord : ObjectRecord {
  std::unique_ptr<btCollisionShape> shape;
  std::unique_ptr<btRigidBody> body;
  uint32_t collisionMask = 0;
  bool kinematic = false;
  bool gravity = true;
  bool trigger = false;
  btVector3 stepStart{0, 0, 0};  // a trigger's position before the running step
};

// A trigger's contact before sorting: the two records, by their serials.
struct PendingContact {
  // Plain pointers into the slot tables. They are used only within one gathering pass, during
  // which no record is removed.
  const ObjectRecord* trigger;
  const ObjectRecord* other;
};

// Records by id. Ids pack a slot number and the slot's reuse count (see SLOT_BITS).
template <class Record>
struct SlotTable {
  // Each record has its own heap allocation, so its address survives growth of the vector;
  // Bullet's user pointers depend on that. A null entry is a free slot.
  std::vector<std::unique_ptr<Record>> slots;
  std::vector<uint32_t> generations;
  std::vector<uint32_t> freeSlots;
  size_t count = 0;

  // Returns null for id 0, for a slot that is empty or outside the table, and for an outdated
  // reuse count. Once the collider with id 1 is erased, slot 0 next hands out 1,048,577, and the
  // old 1 no longer matches.
  Record* Find(uint32_t id) const {
    const uint32_t slotPlusOne = id & SLOT_MASK;
    if (slotPlusOne == 0) return nullptr;
    const uint32_t slot = slotPlusOne - 1;
    if (slot >= slots.size() || !slots[slot] || generations[slot] != (id >> SLOT_BITS)) return nullptr;
    return slots[slot].get();
  }

  // Takes a free slot for the record and gives it its id; 0 (and the record untouched) when
  // the table is full.
  uint32_t Insert(std::unique_ptr<Record> record) {
    uint32_t slot;
    if (!freeSlots.empty()) {
      slot = freeSlots.back();
      freeSlots.pop_back();
    } else {
      // With 1,048,575 slots the next slot plus one would be 1,048,576, which spills into the bits
      // of the reuse count.
      if (slots.size() >= SLOT_MASK) return 0;
      slot = static_cast<uint32_t>(slots.size());
      slots.emplace_back();
      generations.push_back(0);
    }
    record->id = (generations[slot] << SLOT_BITS) | (slot + 1);
    const uint32_t id = record->id;
    slots[slot] = std::move(record);
    ++count;
    return id;
  }

  // The id must have been found just before, as nothing is checked here. Resetting the slot
  // destroys the Bullet object too, so the caller must already have taken it out of the world.
  void Erase(uint32_t id) {
    const uint32_t slot = (id & SLOT_MASK) - 1;
    slots[slot].reset();
    generations[slot] = (generations[slot] + 1) & GENERATION_MASK;
    freeSlots.push_back(slot);
    --count;
  }
};

// A listener removed during a step is only flagged. Erasing it at once could destroy the function
// that is running and would shift the indices Step is looping over.
struct StepListener {
  StepListenerId id = 0;
  std::function<void()> before;
  std::function<void()> after;
  bool removed = false;
};

// Bullet's default pools hold 4,096 contact manifolds and collision algorithms, 4.4 MB written
// up front. A world of chunk colliders, a player and a few bodies uses tens of them; past the
// pools Bullet takes more from the heap, so a bigger scene still works.
btDefaultCollisionConstructionInfo PoolSizes() {
  btDefaultCollisionConstructionInfo info;
  info.m_defaultMaxPersistentManifoldPoolSize = 256;
  info.m_defaultMaxCollisionAlgorithmPoolSize = 256;
  return info;
}

}  // namespace

// Declaration order matters. The world is built from the four objects above it and is destroyed
// before them, while the tables below it are destroyed earlier still, which is why the destructor
// of PhysicsWorld empties the world first.
struct PhysicsWorld::State {
  btDefaultCollisionConfiguration configuration{PoolSizes()};
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
  // One scratch serves all grid builds made here, since they run one after another.
  ChunkColliderScratch scratch;

  SlotTable<ColliderRecord> colliders;
  SlotTable<BodyRecord> bodies;

  // Listeners added during a step wait in `addedDuringStep`, so that `listeners` never
  // reallocates under a running callback.
  std::vector<StepListener> listeners;
  std::vector<StepListener> addedDuringStep;
  StepListenerId nextListenerId = 1;
  bool stepping = false;

  // Colliders and bodies draw from the same counter, so their ages can be compared across the two
  // tables.
  uint64_t nextSerial = 1;
  // Number of bodies whose trigger flag is set. It must change together with that flag, because
  // the step skips all trigger work when it is 0.
  size_t triggerCount = 0;
  // Scratch of the trigger pass, kept so that steady steps allocate nothing.
  std::vector<PendingContact> pending;
  std::vector<const ObjectRecord*> startOverlaps;
  std::vector<TriggerContactRecord> triggerContacts;

  void GatherTriggerContacts();
  void GatherTriggerContacts(BodyRecord& trigger);

  // For calls that change something: an unknown id is logged and the caller gives up. Getters use
  // the plain lookup and quietly return a default.
  ColliderRecord* FindOrWarn(ColliderId id, const char* operation) const {
    ColliderRecord* collider = colliders.Find(id);
    if (!collider) Log::Warning(std::string("PhysicsWorld::") + operation + ": no collider " + std::to_string(id));
    return collider;
  }

  BodyRecord* FindBody(BodyId id) const { return bodies.Find(static_cast<uint32_t>(id)); }

  BodyRecord* FindBodyOrWarn(BodyId id, const char* operation) const {
    BodyRecord* body = FindBody(id);
    if (!body)
      Log::Warning(std::string("PhysicsWorld::") + operation + ": no body " +
                   std::to_string(static_cast<uint32_t>(id)));
    return body;
  }

  // Layer n becomes group bit n, so layer 3 is group 8. The mask accepts every group, which leaves
  // it to the body's own mask whether the two collide.
  void AddToWorld(ColliderRecord& collider) {
    world.addCollisionObject(collider.object.get(), static_cast<int>(1u << collider.layer),
                             btBroadphaseProxy::AllFilter);
  }

  // Bullet pairs two objects only if each one's group is in the other's mask. Two bodies therefore
  // both have to name the other's layer, and a body with mask 0 meets nothing.
  void AddToWorld(BodyRecord& body) {
    world.addRigidBody(body.body.get(), static_cast<int>(1u << body.layer), static_cast<int>(body.collisionMask));
  }

  // The broadphase keeps the filter of each pair it made; taking the body out and back in
  // drops the pairs the new filter forbids. Velocities and gravity survive this.
  void Readd(BodyRecord& body) {
    world.removeRigidBody(body.body.get());
    AddToWorld(body);
  }

  // Has to run again whenever the body's gravity flag changes, because Bullet stores the resulting
  // value on the body. A kinematic body gets zero whatever its flag says.
  void ApplyGravity(BodyRecord& body) {
    body.body->setGravity(body.gravity && !body.kinematic ? world.getGravity() : btVector3(0, 0, 0));
  }
};

namespace {

int CheckedLayer(int layer, const char* operation) {
  if (layer >= 0 && layer < PhysicsWorld::LAYER_COUNT) return layer;
  Log::Warning(std::string("PhysicsWorld::") + operation + ": layer " + std::to_string(layer) +
               " is outside 0..31, using 0");
  return 0;
}

bool IsUsableExtent(float v) { return v > 0 && std::isfinite(v); }

// Bullet shapes for a body; a degenerate size is logged and replaced by the default.
std::unique_ptr<btCollisionShape> MakeShape(const BodyShape& shape) {
  if (shape.kind == BodyShape::Kind::Sphere) {
    float radius = shape.radius;
    if (!IsUsableExtent(radius)) {
      Log::Warning("PhysicsWorld::AddRigidBody: sphere radius " + std::to_string(radius) +
                   " is not positive, using 0.5");
      radius = 0.5f;
    }
    return std::make_unique<btSphereShape>(radius);
  }
  Vec3 half = shape.halfExtents;
  // One bad extent replaces all three: (1, 0, 1) becomes a cube with half extents of 0.5.
  if (!IsUsableExtent(half.x) || !IsUsableExtent(half.y) || !IsUsableExtent(half.z)) {
    Log::Warning("PhysicsWorld::AddRigidBody: box half extents are not all positive, using 0.5");
    half = Vec3(0.5f);
  }
  auto box = std::make_unique<btBoxShape>(ToBt(half));
  // Bullet keeps its collision margin inside the box; a margin larger than a thin box would
  // swell it, so it shrinks with the box.
  const float smallest = std::min({half.x, half.y, half.z});
  // A box with a smallest half extent of 0.02 gets a margin of at most 0.01.
  if (box->getMargin() > smallest * 0.5f) box->setMargin(smallest * 0.5f);
  return box;
}

}  // namespace

PhysicsWorld::PhysicsWorld() : _state(std::make_unique<State>()) { _state->world.setGravity(btVector3(0, GRAVITY, 0)); }

PhysicsWorld::~PhysicsWorld() {
  // The world must let go of every object before the objects and the world go.
  for (auto& body : _state->bodies.slots) {
    if (body) _state->world.removeRigidBody(body->body.get());
  }
  _state->bodies.slots.clear();
  for (auto& collider : _state->colliders.slots) {
    // Disabled colliders were already taken out by SetEnabled.
    if (collider && collider->enabled) _state->world.removeCollisionObject(collider->object.get());
  }
  _state->colliders.slots.clear();
}

ColliderId PhysicsWorld::AddMeshCollider(MeshPtr mesh, const Vec3& position, const Quat& rotation, int layer,
                                         void* userData) {
  State& s = *_state;
  auto record = std::make_unique<ColliderRecord>();
  // The reference stays good after the move below, since Insert moves the pointer and not the
  // record. Taking the slot first means a full table is noticed before a grid is built for
  // nothing.
  ColliderRecord& collider = *record;
  collider.kind = ObjectRecord::Kind::Collider;
  collider.layer = CheckedLayer(layer, "AddMeshCollider");
  collider.userData = userData;
  collider.serial = s.nextSerial++;
  const ColliderId id = s.colliders.Insert(std::move(record));
  if (id == 0) {
    Log::Warning("PhysicsWorld::AddMeshCollider: too many colliders");
    return 0;
  }
  collider.shape = std::make_unique<ChunkColliderShape>();
  // The grid comes before AddToWorld so that the broadphase receives the mesh's real bounds on
  // entry.
  collider.shape->SetMesh(std::move(mesh), s.scratch);
  collider.object = std::make_unique<btCollisionObject>();
  collider.object->setCollisionShape(collider.shape.get());
  collider.object->setWorldTransform(ToTransform(position, rotation));
  collider.object->setCollisionFlags(collider.object->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
  // Restitutions multiply: a collider of 1 lets each body bounce by its own.
  collider.object->setRestitution(1);
  // Converted to the base type before it turns into a void pointer, because every reader casts it
  // back to exactly ObjectRecord.
  collider.object->setUserPointer(static_cast<ObjectRecord*>(&collider));
  collider.object->setUserIndex(static_cast<int>(id));
  s.AddToWorld(collider);
  return id;
}

void PhysicsWorld::SetMesh(ColliderId id, MeshPtr mesh) {
  ColliderRecord* collider = _state->FindOrWarn(id, "SetMesh");
  if (!collider) return;
  // The same pointer means the data was changed in place, so the grid is rebuilt from the mesh
  // already held.
  if (mesh == collider->shape->GetMesh()) {
    collider->shape->Refresh(_state->scratch);
  } else {
    collider->shape->SetMesh(std::move(mesh), _state->scratch);
  }
  // The broadphase keeps its own copy of the bounds; rays only reach what it knows.
  if (collider->enabled) _state->world.updateSingleAabb(collider->object.get());
}

void PhysicsWorld::SetMesh(ColliderId id, MeshPtr mesh, ChunkColliderGrid& grid) {
  ColliderRecord* collider = _state->FindOrWarn(id, "SetMesh");
  if (!collider) return;
  // A disabled collider takes the grid over too; its bounds reach the broadphase when it is
  // enabled. With an unknown id the caller's grid is left as it was.
  collider->shape->SetMesh(std::move(mesh), grid);
  if (collider->enabled) _state->world.updateSingleAabb(collider->object.get());
}

// The pointer leads into the collider's shape, so it dies with the collider, and its contents
// change with each SetMesh.
const ChunkColliderGrid* PhysicsWorld::Grid(ColliderId id) const {
  const ColliderRecord* collider = _state->colliders.Find(id);
  return collider ? &collider->shape->Grid() : nullptr;
}

void PhysicsWorld::SetPose(ColliderId id, const Vec3& position, const Quat& rotation) {
  ColliderRecord* collider = _state->FindOrWarn(id, "SetPose");
  if (!collider) return;
  collider->object->setWorldTransform(ToTransform(position, rotation));
  // Queries made before the next step already look the collider up by these bounds.
  if (collider->enabled) _state->world.updateSingleAabb(collider->object.get());
}

void PhysicsWorld::SetEnabled(ColliderId id, bool enabled) {
  ColliderRecord* collider = _state->FindOrWarn(id, "SetEnabled");
  // An unchanged state must stop here, or the object would be added to the Bullet world twice or
  // removed while absent.
  if (!collider || collider->enabled == enabled) return;
  collider->enabled = enabled;
  if (enabled) {
    // Mesh, pose and layer changes made while disabled take effect now, because adding computes
    // fresh bounds and a fresh filter group.
    _state->AddToWorld(*collider);
  } else {
    _state->world.removeCollisionObject(collider->object.get());
  }
}

void PhysicsWorld::SetLayer(ColliderId id, int layer) {
  ColliderRecord* collider = _state->FindOrWarn(id, "SetLayer");
  if (!collider) return;
  collider->layer = CheckedLayer(layer, "SetLayer");
  // The handle is null while the collider is disabled; AddToWorld then applies the stored layer
  // later.
  if (btBroadphaseProxy* proxy = collider->object->getBroadphaseHandle())
    proxy->m_collisionFilterGroup = static_cast<int>(1u << collider->layer);
}

void PhysicsWorld::RemoveCollider(ColliderId id) {
  State& s = *_state;
  ColliderRecord* collider = s.FindOrWarn(id, "RemoveCollider");
  if (!collider) return;
  if (collider->enabled) s.world.removeCollisionObject(collider->object.get());
  // The last step's contacts stay readable after a removal. They keep the id, which IsValid then
  // answers with false, but lose the owner pointer.
  for (TriggerContactRecord& c : s.triggerContacts)
    if (c.otherCollider == id) c.otherOwner = nullptr;
  s.colliders.Erase(id);
}

void PhysicsWorld::SetBounciness(ColliderId id, float bounciness) {
  ColliderRecord* collider = _state->FindOrWarn(id, "SetBounciness");
  if (!collider) return;
  // Bullet multiplies the two restitutions, so 0.8 here and 0.5 on a body bounce with 0.4. A value
  // that is not finite restores the initial 1.
  collider->object->setRestitution(std::isfinite(bounciness) ? std::clamp(bounciness, 0.0f, 1.0f) : 1.0f);
}

void PhysicsWorld::SetOwner(ColliderId id, SceneObject* owner) {
  if (ColliderRecord* collider = _state->FindOrWarn(id, "SetOwner")) collider->owner = owner;
}

void PhysicsWorld::SetOwner(BodyId id, SceneObject* owner) {
  if (BodyRecord* body = _state->FindBodyOrWarn(id, "SetOwner")) body->owner = owner;
}

bool PhysicsWorld::IsValid(ColliderId id) const { return _state->colliders.Find(id) != nullptr; }

size_t PhysicsWorld::ColliderCount() const { return _state->colliders.count; }

// --- Rigid bodies ---

BodyId PhysicsWorld::AddRigidBody(const BodyShape& shape, float mass, const Vec3& position, const Quat& rotation,
                                  int layer, void* userData, uint32_t flags) {
  State& s = *_state;
  const bool kinematic = (flags & BodyFlags::KINEMATIC) != 0;
  // The mass of a kinematic body is ignored, so only a dynamic one is checked. NaN fails the
  // comparison as well.
  if (!kinematic && !(mass > 0 && std::isfinite(mass))) {
    Log::Warning("PhysicsWorld::AddRigidBody: mass " + std::to_string(mass) +
                 " of a dynamic body is not positive, using 1");
    mass = 1;
  }
  if (!IsFinite(position)) {
    // Only the warning happens here; the origin is put in where the start transform is built.
    Log::Warning("PhysicsWorld::AddRigidBody: position is not finite, using the origin");
  }

  auto record = std::make_unique<BodyRecord>();
  BodyRecord& body = *record;
  body.kind = ObjectRecord::Kind::Body;
  body.layer = CheckedLayer(layer, "AddRigidBody");
  body.userData = userData;
  body.kinematic = kinematic;
  body.collisionMask = (flags & BodyFlags::COLLIDE_WITH_WORLD) != 0 ? ALL_LAYERS : 0u;
  body.trigger = (flags & BodyFlags::TRIGGER) != 0;
  body.serial = s.nextSerial++;
  const uint32_t id = s.bodies.Insert(std::move(record));
  if (id == 0) {
    Log::Warning("PhysicsWorld::AddRigidBody: too many bodies");
    return BodyId::NONE;
  }

  body.shape = MakeShape(shape);
  btVector3 inertia(0, 0, 0);
  // A kinematic body keeps zero inertia and zero mass, which Bullet takes as immovable by forces
  // and contacts.
  if (!kinematic) body.shape->calculateLocalInertia(mass, inertia);
  // The null argument is the motion state. Without one, poses are read and written directly on the
  // body, as GetPose and SetPose do.
  btRigidBody::btRigidBodyConstructionInfo info(kinematic ? 0 : mass, nullptr, body.shape.get(), inertia);
  info.m_startWorldTransform = ToTransform(IsFinite(position) ? position : Vec3(0), rotation);
  body.body = std::make_unique<btRigidBody>(info);
  if (kinematic) body.body->setCollisionFlags(body.body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
  // Gravity is ours to set per body; the world must not overwrite it when re-adding.
  body.body->setFlags(body.body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
  // Bullet stops moving a body that has come to rest and gone to sleep. Setting a velocity or
  // editing a collider beneath it would not wake it, so sleeping is turned off.
  body.body->setActivationState(DISABLE_DEACTIVATION);
  if (!kinematic) {
    // Continuous collision: a body that moves more than its own half size in one step is swept
    // against the world instead of jumping through a surface (mesh colliders are thin).
    btVector3 lo, hi;
    body.shape->getAabb(btTransform::getIdentity(), lo, hi);
    const btVector3 size = hi - lo;
    // A box with half extents 0.5, 0.2 and 0.5 is 0.4 thick at its thinnest, which gives a
    // threshold of 0.2 and a swept sphere of 0.18. The sphere stays inside the body.
    const float half = 0.5f * static_cast<float>(std::min({size.x(), size.y(), size.z()}));
    body.body->setCcdMotionThreshold(half);
    body.body->setCcdSweptSphereRadius(half * 0.9f);
  }
  body.body->setUserPointer(static_cast<ObjectRecord*>(&body));
  body.body->setUserIndex(static_cast<int>(id));
  if (body.trigger) {
    // Bullet still finds contacts for such a body, and the trigger pass reads them, but the solver
    // does not push anything apart.
    body.body->setCollisionFlags(body.body->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    ++s.triggerCount;
  }
  s.ApplyGravity(body);
  s.AddToWorld(body);
  return static_cast<BodyId>(id);
}

void PhysicsWorld::RemoveRigidBody(BodyId id) {
  State& s = *_state;
  BodyRecord* body = s.FindBodyOrWarn(id, "RemoveRigidBody");
  if (!body) return;
  s.world.removeRigidBody(body->body.get());
  if (body->trigger) --s.triggerCount;
  // A contact gathered in the last step must not hand out the owner of a removed body.
  for (TriggerContactRecord& c : s.triggerContacts) {
    if (c.trigger == id) c.triggerOwner = nullptr;
    if (c.otherBody == id) c.otherOwner = nullptr;
  }
  s.bodies.Erase(static_cast<uint32_t>(id));
}

BodyPose PhysicsWorld::GetPose(BodyId id) const {
  const BodyRecord* body = _state->FindBody(id);
  if (!body) return {};
  const btTransform& t = body->body->getWorldTransform();
  const btQuaternion q = t.getRotation();
  // The Quat constructor takes w first, while Bullet's takes it last.
  return {ToVec3(t.getOrigin()), Quat(q.w(), q.x(), q.y(), q.z())};
}

void PhysicsWorld::SetPose(BodyId id, const Vec3& position, const Quat& rotation) {
  BodyRecord* body = _state->FindBodyOrWarn(id, "SetPose");
  // A position that is not finite drops the whole call, rotation included.
  if (!body || !IsFinite(position)) return;
  const btTransform t = ToTransform(position, rotation);
  body->body->setWorldTransform(t);
  // A kinematic body's velocity comes from how far it moved since the last step; a dynamic one
  // jumps without any.
  if (!body->kinematic) body->body->setInterpolationWorldTransform(t);
  // Lets queries find the body at its new place before the next step runs.
  _state->world.updateSingleAabb(body->body.get());
}

Vec3 PhysicsWorld::GetVelocity(BodyId id) const {
  const BodyRecord* body = _state->FindBody(id);
  return body ? ToVec3(body->body->getLinearVelocity()) : Vec3(0);
}

void PhysicsWorld::SetVelocity(BodyId id, const Vec3& velocity) {
  BodyRecord* body = _state->FindBodyOrWarn(id, "SetVelocity");
  // Bullet derives a kinematic body's velocity from its movement, so a value set here has no
  // place.
  if (!body || body->kinematic || !IsFinite(velocity)) return;
  body->body->setLinearVelocity(ToBt(velocity));
}

Vec3 PhysicsWorld::GetAngularVelocity(BodyId id) const {
  const BodyRecord* body = _state->FindBody(id);
  return body ? ToVec3(body->body->getAngularVelocity()) : Vec3(0);
}

void PhysicsWorld::SetAngularVelocity(BodyId id, const Vec3& radiansPerSecond) {
  BodyRecord* body = _state->FindBodyOrWarn(id, "SetAngularVelocity");
  if (!body || body->kinematic || !IsFinite(radiansPerSecond)) return;
  body->body->setAngularVelocity(ToBt(radiansPerSecond));
}

void PhysicsWorld::SetGravityEnabled(BodyId id, bool enabled) {
  BodyRecord* body = _state->FindBodyOrWarn(id, "SetGravityEnabled");
  if (!body) return;
  // The flag is remembered for a kinematic body as well, although ApplyGravity gives it none.
  body->gravity = enabled;
  _state->ApplyGravity(*body);
}

bool PhysicsWorld::IsGravityEnabled(BodyId id) const {
  const BodyRecord* body = _state->FindBody(id);
  return body != nullptr && body->gravity;
}

void PhysicsWorld::SetCollisionMask(BodyId id, uint32_t layerMask) {
  BodyRecord* body = _state->FindBodyOrWarn(id, "SetCollisionMask");
  if (!body || body->collisionMask == layerMask) return;
  // Stored before Readd, which takes the new mask from the record.
  body->collisionMask = layerMask;
  _state->Readd(*body);
}

uint32_t PhysicsWorld::GetCollisionMask(BodyId id) const {
  const BodyRecord* body = _state->FindBody(id);
  return body ? body->collisionMask : 0u;
}

void PhysicsWorld::SetLayer(BodyId id, int layer) {
  BodyRecord* body = _state->FindBodyOrWarn(id, "SetLayer");
  if (!body) return;
  const int checked = CheckedLayer(layer, "SetLayer");
  if (checked == body->layer) return;
  body->layer = checked;
  _state->Readd(*body);
}

void PhysicsWorld::SetDamping(BodyId id, float linear, float angular) {
  BodyRecord* body = _state->FindBodyOrWarn(id, "SetDamping");
  if (!body) return;
  // Bullet treats damping as the share of velocity lost per second: 0.25 leaves 75% after one
  // second. Values that are not finite turn damping off.
  auto fraction = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; };
  body->body->setDamping(fraction(linear), fraction(angular));
}

void PhysicsWorld::SetBounciness(BodyId id, float bounciness) {
  BodyRecord* body = _state->FindBodyOrWarn(id, "SetBounciness");
  if (!body) return;
  body->body->setRestitution(std::isfinite(bounciness) ? std::clamp(bounciness, 0.0f, 1.0f) : 0.0f);
}

void PhysicsWorld::SetFriction(BodyId id, float friction) {
  BodyRecord* body = _state->FindBodyOrWarn(id, "SetFriction");
  if (!body) return;
  // There is no upper bound, as friction above 1 is meaningful. The fallback of 0.5 is Bullet's
  // own default.
  body->body->setFriction(std::isfinite(friction) ? std::max(friction, 0.0f) : 0.5f);
}

void PhysicsWorld::SetTrigger(BodyId id, bool trigger) {
  State& s = *_state;
  BodyRecord* body = s.FindBodyOrWarn(id, "SetTrigger");
  // Returning on an unchanged state keeps triggerCount equal to the number of flagged bodies.
  if (!body || body->trigger == trigger) return;
  body->trigger = trigger;
  int flags = body->body->getCollisionFlags();
  if (trigger) {
    flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    ++s.triggerCount;
  } else {
    flags &= ~btCollisionObject::CF_NO_CONTACT_RESPONSE;
    --s.triggerCount;
  }
  body->body->setCollisionFlags(flags);
}

bool PhysicsWorld::IsTrigger(BodyId id) const {
  const BodyRecord* body = _state->FindBody(id);
  return body != nullptr && body->trigger;
}

bool PhysicsWorld::IsValid(BodyId id) const { return _state->FindBody(id) != nullptr; }

size_t PhysicsWorld::BodyCount() const { return _state->bodies.count; }

// --- The step ---

void PhysicsWorld::Step(float dt) {
  // The order is fixed: `before` listeners, trigger start positions, simulation, contact
  // gathering, `after` listeners. A step with zero, negative or broken dt does nothing and leaves
  // the previous contacts in place.
  State& s = *_state;
  if (!(dt > 0) || !std::isfinite(dt)) return;
  if (s.stepping) {
    Log::Warning("PhysicsWorld::Step: called from a step listener, ignored");
    return;
  }
  s.stepping = true;
  for (size_t i = 0; i < s.listeners.size(); ++i)
    if (!s.listeners[i].removed && s.listeners[i].before) s.listeners[i].before();
  if (s.triggerCount > 0) {
    // Taken after the `before` listeners, since those may still move a trigger with SetPose.
    for (auto& body : s.bodies.slots)
      if (body && body->trigger) body->stepStart = body->body->getWorldTransform().getOrigin();
  }
  // No sub-stepping here: the frame already runs whole fixed steps.
  s.world.stepSimulation(dt, 0);
  s.GatherTriggerContacts();
  for (size_t i = 0; i < s.listeners.size(); ++i)
    if (!s.listeners[i].removed && s.listeners[i].after) s.listeners[i].after();
  s.stepping = false;
  // Flagged listeners are erased only now that no callback runs. Those added during the step join
  // here and are first called in the next one.
  std::erase_if(s.listeners, [](const StepListener& l) { return l.removed; });
  for (StepListener& l : s.addedDuringStep)
    if (!l.removed) s.listeners.push_back(std::move(l));
  s.addedDuringStep.clear();
}

// The vector is reused, and the next step that runs replaces its contents, so callers copy what
// they need for longer.
const std::vector<TriggerContactRecord>& PhysicsWorld::TriggerContacts() const { return _state->triggerContacts; }

StepListenerId PhysicsWorld::AddStepListener(std::function<void()> before, std::function<void()> after) {
  State& s = *_state;
  // Ids start at 1, leaving 0 to mean no listener. Either function may be empty; Step tests each
  // before calling it.
  StepListener listener{s.nextListenerId++, std::move(before), std::move(after), false};
  const StepListenerId id = listener.id;
  (s.stepping ? s.addedDuringStep : s.listeners).push_back(std::move(listener));
  return id;
}

void PhysicsWorld::RemoveStepListener(StepListenerId id) {
  State& s = *_state;
  if (id == 0) return;
  for (auto* list : {&s.listeners, &s.addedDuringStep}) {
    for (StepListener& l : *list) {
      if (l.id != id || l.removed) continue;
      if (s.stepping) {
        l.removed = true;  // swept after the step
      } else {
        // Erasing invalidates the iterators of the loop around it, so the return below must follow
        // directly.
        std::erase_if(*list, [id](const StepListener& x) { return x.id == id; });
      }
      return;
    }
  }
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
      : from(origin), to(origin + unitDirection * cast), direction(unitDirection), layerMask(mask), best(cast) {
    // The broadphase walk reads these inherited members: the inverse direction, and signs that
    // pick the near and far side of a box. For direction (0, -1, 0) the signs are 0, 1, 0, and the
    // two zero components get a huge inverse instead of a division by zero.
    for (int axis = 0; axis < 3; ++axis) {
      m_rayDirectionInverse[axis] =
          direction[axis] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / direction[axis];
      m_signs[axis] = m_rayDirectionInverse[axis] < 0 ? 1 : 0;
    }
    // The direction is unit, so this limit is a plain distance.
    m_lambda_max = cast;
  }

  // Returns true on every path so that the walk goes on: proxies come in tree order rather than by
  // distance, and a later one may be nearer.
  bool process(const btBroadphaseProxy* proxy) override {
    auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
    const auto* collider = static_cast<const ObjectRecord*>(object->getUserPointer());
    if (collider == nullptr || (layerMask & (1u << collider->layer)) == 0) return true;
    const btCollisionShape* shape = object->getCollisionShape();
    const btTransform& pose = object->getWorldTransform();
    if (shape->getShapeType() == ChunkColliderShape::SHAPE_TYPE) {
      // The ray is moved into the shape's space. A pose only rotates and shifts, so hit.t is still
      // a world distance, and passing `best` as the maximum lets through nothing farther than the
      // hit already held.
      const btTransform inverse = pose.inverse();
      ChunkRayHit hit;
      if (static_cast<const ChunkColliderShape*>(shape)->RayCast(inverse * from, inverse.getBasis() * direction, best,
                                                                 hit)) {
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
                                    btTransform(btQuaternion::getIdentity(), to), object, shape, pose, result);
    // Bullet answers with a fraction of the segment: 0.25 of a 10-unit cast is a distance of 2.5.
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
  // Replaces Bullet's group and mask test, so a cast is filtered by the record's layer alone.
  // Objects without a record are skipped, which MakeHit relies on.
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    const auto* collider = static_cast<const ObjectRecord*>(object->getUserPointer());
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
    const auto* collider = static_cast<const ObjectRecord*>(object->getUserPointer());
    return collider != nullptr && (layerMask & (1u << collider->layer)) != 0;
  }
  btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper*, int, int,
                           const btCollisionObjectWrapper*, int, int) override {
    // Bullet also reports points that are merely close, with a positive distance. A distance of
    // exactly 0 counts as touching.
    if (point.getDistance() <= 0) touching = true;
    return 0;
  }
};

// The deepest overlap of a probe: the direction and depth that push the probe out.
struct DeepestContact final : btCollisionWorld::ContactResultCallback {
  uint32_t layerMask;
  const btCollisionObject* probe;
  float depth = 0;
  btVector3 push{0, 0, 0};
  DeepestContact(uint32_t mask, const btCollisionObject* p) : layerMask(mask), probe(p) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    const auto* collider = static_cast<const ObjectRecord*>(object->getUserPointer());
    return collider != nullptr && (layerMask & (1u << collider->layer)) != 0;
  }
  btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
                           const btCollisionObjectWrapper*, int, int) override {
    // Overlap is a negative distance, so -0.3 is a depth of 0.3. As depth starts at 0, points that
    // only come near are passed over.
    const float d = -point.getDistance();
    if (d > depth) {
      depth = d;
      // The normal points from B to A: along it when the probe is A, against it otherwise.
      push = a->getCollisionObject() == probe ? point.m_normalWorldOnB : -point.m_normalWorldOnB;
    }
    return 0;
  }
};

// A radius of 0.4 and a height of 1.8 leave a cylinder part of 1.0. A height below the diameter
// leaves 0, which makes the capsule a sphere.
btCapsuleShape MakeCapsule(float radius, float height) {
  // Bullet's capsule height is the cylinder part between the two half spheres.
  return btCapsuleShape(radius, std::max(0.0f, height - 2.0f * radius));
}

// The object must carry a record. Exactly one of hit.body and hit.collider is filled in, according
// to its kind.
RaycastHit MakeHit(const Vec3& point, const btVector3& normal, float distance, const btCollisionObject* object) {
  const auto* collider = static_cast<const ObjectRecord*>(object->getUserPointer());
  RaycastHit hit;
  hit.point = point;
  hit.normal = ToVec3(normal);
  hit.distance = distance;
  if (collider->kind == ObjectRecord::Kind::Body) {
    hit.body = static_cast<BodyId>(collider->id);
  } else {
    hit.collider = collider->id;
  }
  hit.userData = collider->userData;
  hit.layer = collider->layer;
  return hit;
}

}  // namespace

std::optional<RaycastHit> PhysicsWorld::Raycast(const Vec3& origin, const Vec3& direction, float maxDistance,
                                                uint32_t layerMask) const {
  Query query;
  if (!PrepareQuery(origin, direction, maxDistance, query) || layerMask == 0) return std::nullopt;
  ClosestRay ray(ToBt(origin), ToBt(query.direction), query.cast, layerMask);
  _state->broadphase.rayTest(ray.from, ray.to, ray);
  // The cast runs slightly past the limit, so a hit in that last stretch is dropped: for a request
  // of 10, one at 10.00015 does not count.
  if (ray.hitObject == nullptr || ray.best > query.limit) return std::nullopt;
  return MakeHit(origin + query.direction * ray.best, ray.normal, ray.best, ray.hitObject);
}

std::optional<RaycastHit> PhysicsWorld::SphereCast(const Vec3& origin, float radius, const Vec3& direction,
                                                   float maxDistance, uint32_t layerMask) const {
  // A radius of zero, a negative one or NaN turns the query into a plain ray.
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
  // This is how far the centre travels, not the distance to the hit point: a sphere of radius 0.5
  // heading straight for a wall 5 away reports about 4.5.
  const float distance = sweep.m_closestHitFraction * query.cast;
  if (distance > query.limit) return std::nullopt;
  return MakeHit(ToVec3(sweep.m_hitPointWorld), sweep.m_hitNormalWorld.normalized(), distance,
                 sweep.m_hitCollisionObject);
}

bool PhysicsWorld::CheckSphere(const Vec3& center, float radius, uint32_t layerMask) const {
  if (!(radius > 0) || !std::isfinite(radius) || !IsFinite(center) || layerMask == 0) return false;
  btSphereShape sphere(radius);
  // The probe is never added to the world; contactTest needs only its shape and pose.
  btCollisionObject probe;
  probe.setCollisionShape(&sphere);
  probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(center)));
  AnyContact contact(layerMask);
  _state->world.contactTest(&probe, contact);
  return contact.touching;
}

std::optional<RaycastHit> PhysicsWorld::CapsuleCast(const Vec3& center, float radius, float height,
                                                    const Vec3& direction, float maxDistance,
                                                    uint32_t layerMask) const {
  // Unlike SphereCast, a radius that is not positive gives no hit instead of a ray. The capsule
  // stands upright along y, and `center` is its middle, not its foot.
  if (!(radius > 0) || !std::isfinite(radius) || !std::isfinite(height)) return std::nullopt;
  Query query;
  if (!PrepareQuery(center, direction, maxDistance, query) || layerMask == 0) return std::nullopt;
  const btVector3 from = ToBt(center);
  const btVector3 to = ToBt(center + query.direction * query.cast);
  btCapsuleShape capsule = MakeCapsule(radius, height);
  ClosestSweep sweep(from, to, layerMask);
  _state->world.convexSweepTest(&capsule, btTransform(btQuaternion::getIdentity(), from),
                                btTransform(btQuaternion::getIdentity(), to), sweep);
  if (!sweep.hasHit() || sweep.m_hitCollisionObject == nullptr) return std::nullopt;
  const float distance = sweep.m_closestHitFraction * query.cast;
  if (distance > query.limit) return std::nullopt;
  return MakeHit(ToVec3(sweep.m_hitPointWorld), sweep.m_hitNormalWorld.normalized(), distance,
                 sweep.m_hitCollisionObject);
}

Vec3 PhysicsWorld::CapsulePenetration(const Vec3& center, float radius, float height, uint32_t layerMask) const {
  if (!(radius > 0) || !std::isfinite(radius) || !IsFinite(center) || layerMask == 0) return Vec3(0);
  btCapsuleShape capsule = MakeCapsule(radius, height);
  btCollisionObject probe;
  probe.setCollisionShape(&capsule);
  probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(center)));
  // Only the deepest contact decides, so the result resolves one surface. A capsule pressed into a
  // corner may still overlap another after being moved by it.
  DeepestContact contact(layerMask, &probe);
  _state->world.contactTest(&probe, contact);
  // With no overlap the push is still the zero vector, which cannot be normalized.
  if (contact.depth <= 0) return Vec3(0);
  return ToVec3(contact.push.normalized()) * contact.depth;
}

// --- Trigger contacts ---

namespace {

const ObjectRecord* RecordOf(const btCollisionObject* object) {
  return object ? static_cast<const ObjectRecord*>(object->getUserPointer()) : nullptr;
}

// The broadphase's own test: each object's group is in the other's mask.
bool FiltersAgree(const btCollisionObject* a, const btCollisionObject* b) {
  const btBroadphaseProxy* pa = a->getBroadphaseHandle();
  const btBroadphaseProxy* pb = b->getBroadphaseHandle();
  // An object outside the world, such as a disabled collider, has no proxy and agrees with
  // nothing.
  if (!pa || !pb) return false;
  return (pa->m_collisionFilterGroup & pb->m_collisionFilterMask) != 0 &&
         (pb->m_collisionFilterGroup & pa->m_collisionFilterMask) != 0;
}

// Uses the filters stored in the proxies instead of a query mask, so triggers follow
// SetCollisionMask and SetLayer.
bool TriggerSees(const btCollisionObject* trigger, const btCollisionObject* object) {
  return object != trigger && RecordOf(object) != nullptr && FiltersAgree(trigger, object);
}

// The first surface a trigger's path meets, leaving out what it already overlapped when the
// step began (it is inside those and flies out of them).
struct TriggerSweep final : btCollisionWorld::ClosestConvexResultCallback {
  const btCollisionObject* trigger;
  const std::vector<const ObjectRecord*>& ignore;
  TriggerSweep(const btVector3& from, const btVector3& to, const btCollisionObject* t,
               const std::vector<const ObjectRecord*>& overlapsAtStart)
      : ClosestConvexResultCallback(from, to), trigger(t), ignore(overlapsAtStart) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (!TriggerSees(trigger, object)) return false;
    // Whole objects are left out, not single triangles. Those still overlapped at the end are
    // gathered by the overlap test that follows the sweep.
    return std::find(ignore.begin(), ignore.end(), RecordOf(object)) == ignore.end();
  }
};

// Everything a trigger overlaps where it stands.
struct TriggerOverlaps final : btCollisionWorld::ContactResultCallback {
  const btCollisionObject* trigger;
  const ObjectRecord* triggerRecord;
  std::vector<PendingContact>& out;
  TriggerOverlaps(const btCollisionObject* t, std::vector<PendingContact>& pending)
      : trigger(t), triggerRecord(RecordOf(t)), out(pending) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return TriggerSees(trigger, static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
                           const btCollisionObjectWrapper* b, int, int) override {
    if (point.getDistance() > 0) return 0;
    const btCollisionObject* other =
        a->getCollisionObject() == trigger ? b->getCollisionObject() : a->getCollisionObject();
    // Several points per object are usual; the sort below keeps one.
    if (out.empty() || out.back().other != RecordOf(other)) out.push_back({triggerRecord, RecordOf(other)});
    return 0;
  }
};

}  // namespace

void PhysicsWorld::State::GatherTriggerContacts() {
  // Cleared before the early return, so contacts do not linger once the last trigger is gone.
  triggerContacts.clear();
  if (triggerCount == 0) return;
  pending.clear();
  // The step moved the bodies after the broadphase last saw them.
  for (auto& body : bodies.slots)
    if (body && !body->kinematic) world.updateSingleAabb(body->body.get());
  // A separate loop, because all bounds must be current before the first trigger looks for its
  // neighbours.
  for (auto& body : bodies.slots)
    if (body && body->trigger) GatherTriggerContacts(*body);

  // Sorting puts repeats side by side and gives an order independent of Bullet's. Serials are used
  // because ids follow reused slots and say nothing about age. Others with serials 7, 2, 7 under
  // one trigger become 2, 7, 7 and yield two records.
  std::sort(pending.begin(), pending.end(), [](const PendingContact& a, const PendingContact& b) {
    if (a.trigger->serial != b.trigger->serial) return a.trigger->serial < b.trigger->serial;
    return a.other->serial < b.other->serial;
  });
  const PendingContact* previous = nullptr;
  for (const PendingContact& p : pending) {
    if (previous && previous->trigger == p.trigger && previous->other == p.other) continue;
    previous = &p;
    // The fields are copied out of the records, so a contact can still be read after either object
    // is removed.
    TriggerContactRecord r;
    r.trigger = static_cast<BodyId>(p.trigger->id);
    r.triggerOwner = p.trigger->owner;
    if (p.other->kind == ObjectRecord::Kind::Body) {
      r.otherBody = static_cast<BodyId>(p.other->id);
    } else {
      r.otherCollider = p.other->id;
    }
    r.otherOwner = p.other->owner;
    r.otherUserData = p.other->userData;
    r.otherLayer = p.other->layer;
    triggerContacts.push_back(r);
  }
}

void PhysicsWorld::State::GatherTriggerContacts(BodyRecord& trigger) {
  btRigidBody* rb = trigger.body.get();
  // A kinematic trigger stays where its owner put it, so only its overlaps at the final pose are
  // gathered. The convex test also makes the cast for the sweep below valid.
  if (!trigger.kinematic && trigger.shape->isConvex()) {
    // What the trigger already overlapped as the step began: the step's own collision pass
    // ran at those poses.
    startOverlaps.clear();
    for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
      const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
      const btCollisionObject* a = m->getBody0();
      const btCollisionObject* b = m->getBody1();
      // The trigger may be either body of a manifold.
      if (a != rb && b != rb) continue;
      for (int j = 0; j < m->getNumContacts(); ++j) {
        // A manifold can hold points that are only near. One touching point is enough to list the
        // other object.
        if (m->getContactPoint(j).getDistance() > 0) continue;
        startOverlaps.push_back(RecordOf(a == rb ? b : a));
        break;
      }
    }
    const btTransform end = rb->getWorldTransform();
    // Compares squared lengths, so a move of less than about 0.000001 skips the sweep, which would
    // have no real direction.
    if ((end.getOrigin() - trigger.stepStart).length2() > btScalar(1e-12)) {
      // Both ends use the final rotation, making the sweep a pure shift.
      const btTransform from(end.getBasis(), trigger.stepStart);
      TriggerSweep sweep(trigger.stepStart, end.getOrigin(), rb, startOverlaps);
      world.convexSweepTest(static_cast<const btConvexShape*>(trigger.shape.get()), from, end, sweep, 0);
      if (sweep.hasHit() && sweep.m_hitCollisionObject != nullptr) {
        // Stopped where the path first touches, so the contact reports that place.
        const btTransform at(end.getBasis(), trigger.stepStart.lerp(end.getOrigin(), sweep.m_closestHitFraction));
        // The trigger is set back to the first touch: from x = 0 to x = 2 with a fraction of 0.25
        // it ends at 0.5. Its velocity is left alone, so the next step carries it on.
        rb->setWorldTransform(at);
        rb->setInterpolationWorldTransform(at);
        world.updateSingleAabb(rb);
        // Added directly, because at the point of first touch rounding may leave a tiny gap that
        // the overlap test would not count. If that test finds it too, the sort removes the
        // repeat.
        pending.push_back({&trigger, RecordOf(sweep.m_hitCollisionObject)});
      }
    }
  }
  // Runs after any move back, so it reports what surrounds the trigger where it finally stands.
  TriggerOverlaps overlaps(rb, pending);
  world.contactTest(rb, overlaps);
}

// The world is created on first use. `_physics` takes ownership, and the plain pointer stays valid
// because moving a unique_ptr does not move the object.
PhysicsWorld& Engine::Physics() {
  if (!_physicsWorld) {
    auto world = std::make_unique<PhysicsWorld>();
    _physicsWorld = world.get();
    _physics = std::move(world);
  }
  return *_physicsWorld;
}
