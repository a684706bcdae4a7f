/*
 * Stores each object's pose as local position, rotation and scale, and works out world values on
 * demand by walking up the parent chain, so moving a parent needs no update of its children. World
 * setters convert into the parent's frame and store the local result. Active state travels the
 * other way: the combined flag is stored per object and pushed down the tree when an object's own
 * flag or its parent changes, and the engine hears of each flip. Re-parenting edits both ends of
 * the link and then refreshes that flag.
 */
#include "platform/core/scene_object.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "platform/core/engine.h"

namespace {
float NormalizeDegrees(float d) {
  d = std::fmod(d, 360.0f);
  if (d < 0) d += 360.0f;
  // fmod can leave 360 after the addition for tiny negative inputs.
  return d >= 360.0f ? 0.0f : d;
}
}  // namespace

// The axis may have any length but zero, which has no direction to normalize.
Quat AngleAxis(float degrees, const Vec3& axis) { return glm::angleAxis(glm::radians(degrees), glm::normalize(axis)); }

Quat QuatFromEuler(const Vec3& degrees) {
  return AngleAxis(degrees.y, Vec3(0, 1, 0)) * AngleAxis(degrees.x, Vec3(1, 0, 0)) *
         AngleAxis(degrees.z, Vec3(0, 0, 1));
}

Vec3 EulerFromQuat(const Quat& q) {
  // For R = Ry * Rx * Rz the middle row is (cx*sz, cx*cz, -sx); glm matrices index [column][row].
  const glm::mat3 m = glm::mat3_cast(glm::normalize(q));
  // Rounding can push this entry just past 1, where asin gives NaN.
  const float sx = std::clamp(-m[2][1], -1.0f, 1.0f);
  float x = std::asin(sx), y, z;
  // Up to about 89.7 degrees of pitch, cos(pitch) is a positive factor common to both atan2
  // arguments and cancels; nearer the pole both shrink towards zero.
  if (std::abs(sx) < 0.99999f) {
    y = std::atan2(m[2][0], m[2][2]);
    z = std::atan2(m[0][1], m[1][1]);
  } else {
    // Looking straight up or down: yaw and roll turn about the same axis, so fold roll into yaw.
    z = 0;
    // At pitch 90 the first column is (cos(y-z), 0, -sin(y-z)), so yaw 50 with roll 20 comes back
    // as yaw 30, roll 0.
    y = std::atan2(-m[0][2], m[0][0]);
  }
  return Vec3(NormalizeDegrees(glm::degrees(x)), NormalizeDegrees(glm::degrees(y)), NormalizeDegrees(glm::degrees(z)));
}

SceneObject::SceneObject(Engine& engine, std::string name) : _engine(&engine), _name(std::move(name)) {}

SceneObject::~SceneObject() = default;

void SceneObject::SetLayer(int layer) { _layer = std::clamp(layer, 0, 31); }

void SceneObject::SetActive(bool active) {
  if (_activeSelf == active) return;
  _activeSelf = active;
  UpdateActiveInHierarchy(_parent ? _parent->_activeInHierarchy : true);
}

void SceneObject::UpdateActiveInHierarchy(bool parentActive) {
  const bool now = parentActive && _activeSelf;
  if (now != _activeInHierarchy) {
    _activeInHierarchy = now;
    // The flag is stored first, so the engine sees this object's new state while its descendants
    // still hold their old one.
    _engine->ObjectActivityChanged(this);
  }
  for (SceneObject* child : _children) child->UpdateActiveInHierarchy(_activeInHierarchy);
}

void SceneObject::SetLocalPosition(const Vec3& p) {
  _localPosition = p;
  TransformChanged();
}
void SceneObject::SetLocalRotation(const Quat& q) {
  _localRotation = glm::normalize(q);
  TransformChanged();
}
void SceneObject::SetLocalScale(const Vec3& s) {
  _localScale = s;
  TransformChanged();
}

Mat4 SceneObject::LocalToWorldMatrix() const {
  Mat4 local =
      glm::translate(Mat4(1), _localPosition) * glm::mat4_cast(_localRotation) * glm::scale(Mat4(1), _localScale);
  return _parent ? _parent->LocalToWorldMatrix() * local : local;
}

Vec3 SceneObject::TransformPoint(const Vec3& local) const { return Vec3(LocalToWorldMatrix() * Vec4(local, 1)); }
Vec3 SceneObject::InverseTransformPoint(const Vec3& world) const { return Vec3(WorldToLocalMatrix() * Vec4(world, 1)); }

Vec3 SceneObject::Position() const { return _parent ? _parent->TransformPoint(_localPosition) : _localPosition; }

// Under an unrotated parent at x = 10 with scale 2, world x = 16 is stored as 3. No ancestor may
// have a zero scale on an axis, or the inverse does not exist.
void SceneObject::SetPosition(const Vec3& p) {
  _localPosition = _parent ? _parent->InverseTransformPoint(p) : p;
  TransformChanged();
}

Quat SceneObject::Rotation() const { return _parent ? _parent->Rotation() * _localRotation : _localRotation; }

// Solves parent * local = q for the local rotation.
void SceneObject::SetRotation(const Quat& q) {
  _localRotation = glm::normalize(_parent ? glm::inverse(_parent->Rotation()) * q : q);
  TransformChanged();
}

Vec3 SceneObject::EulerAngles() const { return EulerFromQuat(Rotation()); }
void SceneObject::SetEulerAngles(const Vec3& degrees) { SetRotation(QuatFromEuler(degrees)); }
Vec3 SceneObject::LocalEulerAngles() const { return EulerFromQuat(_localRotation); }
void SceneObject::SetLocalEulerAngles(const Vec3& degrees) { SetLocalRotation(QuatFromEuler(degrees)); }

void SceneObject::TransformChanged() {}

void SceneObject::SetParent(SceneObject* parent, bool worldPositionStays) {
  if (parent == _parent) return;
  // Refuse cycles: an object cannot become a child of its own descendant.
  for (SceneObject* p = parent; p; p = p->_parent)
    if (p == this) return;
  // Read before the links change, since both are computed through the old parent.
  const Vec3 worldPos = Position();
  const Quat worldRot = Rotation();
  if (_parent) {
    auto& siblings = _parent->_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  _parent = parent;
  if (_parent) _parent->_children.push_back(this);
  // Only position and rotation are restored; the local scale stays, so a scaled parent changes the
  // object's world size.
  if (worldPositionStays) {
    SetPosition(worldPos);
    SetRotation(worldRot);
  }
  UpdateActiveInHierarchy(_parent ? _parent->_activeInHierarchy : true);
}

int SceneObject::SiblingIndex() const {
  if (!_parent) return 0;
  const auto& s = _parent->_children;
  return static_cast<int>(std::find(s.begin(), s.end(), this) - s.begin());
}

void SceneObject::SetSiblingIndex(int index) {
  if (!_parent) return;
  auto& s = _parent->_children;
  s.erase(std::remove(s.begin(), s.end(), this), s.end());
  // The index counts places after the removal: moving A to 2 in A, B, C gives B, C, A, and so does
  // 9.
  index = std::clamp(index, 0, static_cast<int>(s.size()));
  s.insert(s.begin() + index, this);
}

SceneObject* SceneObject::FindChild(std::string_view name) const {
  for (SceneObject* c : _children)
    if (!c->_destroyed && c->_name == name) return c;
  return nullptr;
}

SceneObject* SceneObject::Root() {
  SceneObject* o = this;
  while (o->_parent) o = o->_parent;
  return o;
}

void SceneObject::Attach(std::shared_ptr<Component> c) {
  c->_object = this;
  Component* raw = c.get();
  _components.push_back(std::move(c));
  // Registered last, when the component already knows its object and is owned by the list.
  _engine->RegisterComponent(raw);
}
