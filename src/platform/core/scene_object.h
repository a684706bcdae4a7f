// Scene objects: a name, tag, layer, flags, a transform, components and children.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/ref.h"
#include "platform/core/types.h"

class Engine;

class SceneObject {
 public:
  SceneObject(Engine& engine, std::string name);
  ~SceneObject();
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;

  Engine& GetEngine() const { return *_engine; }
  Ref<SceneObject> GetRef() { return Ref<SceneObject>(this, _life); }

  const std::string& Name() const { return _name; }
  void SetName(std::string name) { _name = std::move(name); }
  const std::string& Tag() const { return _tag; }
  void SetTag(std::string tag) { _tag = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return _tag == tag; }
  int Layer() const { return _layer; }
  void SetLayer(int layer);
  bool IsStatic() const { return _static; }
  void SetStatic(bool isStatic) { _static = isStatic; }

  bool ActiveSelf() const { return _activeSelf; }
  bool ActiveInHierarchy() const { return _activeInHierarchy; }
  void SetActive(bool active);
  bool IsDestroyed() const { return _destroyed; }

  // --- Transform. Rotations follow the game's frame: +y up, +z forward, +x right. ---
  Vec3 LocalPosition() const { return _localPosition; }
  void SetLocalPosition(const Vec3& p);
  void SetLocalRotation(const Quat& q);
  Vec3 LocalScale() const { return _localScale; }
  void SetLocalScale(const Vec3& s);

  Vec3 Position() const;
  void SetPosition(const Vec3& p);
  Quat Rotation() const;
  void SetRotation(const Quat& q);
  // Euler angles in degrees: roll about z, then pitch about x, then yaw about y.
  Vec3 EulerAngles() const;
  void SetEulerAngles(const Vec3& degrees);
  Vec3 LocalEulerAngles() const;
  void SetLocalEulerAngles(const Vec3& degrees);

  Vec3 Forward() const { return Rotation() * Vec3(0, 0, 1); }
  Vec3 Right() const { return Rotation() * Vec3(1, 0, 0); }
  Vec3 Up() const { return Rotation() * Vec3(0, 1, 0); }

  Mat4 LocalToWorldMatrix() const;
  Mat4 WorldToLocalMatrix() const { return glm::inverse(LocalToWorldMatrix()); }
  Vec3 TransformPoint(const Vec3& local) const;
  Vec3 InverseTransformPoint(const Vec3& world) const;

  // --- Hierarchy ---
  SceneObject* Parent() const { return _parent; }
  // Re-parents; with worldPositionStays the object keeps its world pose.
  void SetParent(SceneObject* parent, bool worldPositionStays = true);
  const std::vector<SceneObject*>& Children() const { return _children; }
  int SiblingIndex() const;
  void SetSiblingIndex(int index);
  // Direct child with this name, or nullptr.
  SceneObject* FindChild(std::string_view name) const;
  SceneObject* Root();

  // Survives scene loads (only meaningful on root objects).

  // --- Components ---
  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto c = std::make_shared<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    Attach(std::move(c));
    return raw;
  }
  template <class T>
  T* GetComponent() const {
    for (const auto& c : _components) {
      if (c->_destroyed) continue;
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    }
    return nullptr;
  }
  template <class T>
  T* GetOrAddComponent() {
    if (T* t = GetComponent<T>()) return t;
    return AddComponent<T>();
  }
  template <class T>
  T* GetComponentInChildren() const {
    if (T* t = GetComponent<T>()) return t;
    for (SceneObject* child : _children)
      if (T* t = child->GetComponentInChildren<T>()) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : _components)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->_destroyed) out.push_back(t);
    return out;
  }
  const std::vector<std::shared_ptr<Component>>& Components() const { return _components; }

 private:
  friend class Engine;
  friend class Component;
  void Attach(std::shared_ptr<Component> c);
  void UpdateActiveInHierarchy(bool parentActive);
  void TransformChanged();

  Engine* _engine;
  LifeToken _life = MakeLifeToken();
  std::string _name;
  std::string _tag = "Untagged";
  int _layer = 0;
  bool _static = false;
  bool _activeSelf = true;
  bool _activeInHierarchy = true;
  bool _destroyed = false;
  bool _survivesLoad = false;
  bool _destroyQueued = false;

  Vec3 _localPosition{0};
  Quat _localRotation{1, 0, 0, 0};
  Vec3 _localScale{1};
  SceneObject* _parent = nullptr;
  std::vector<SceneObject*> _children;
  std::vector<std::shared_ptr<Component>> _components;
};

// Quaternion from Euler angles in degrees (x pitch, y yaw, z roll), applied roll, pitch, yaw.
Quat QuatFromEuler(const Vec3& degrees);
// Euler angles in degrees (each in 0..360) of a rotation built as QuatFromEuler builds it.
Vec3 EulerFromQuat(const Quat& q);
// Rotation by `degrees` about `axis` (right-hand rule on the given axis).
Quat AngleAxis(float degrees, const Vec3& axis);
