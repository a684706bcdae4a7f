// Handles to scene objects and components that read as gone once the target is destroyed.
//
// Every object and component owns a small life token; destroying it drops the token, so all
// handles see the destruction at once even while the memory itself is kept until the end of
// the frame (hooks further up the call stack may still be running on it).
#pragma once

#include <memory>

using LifeToken = std::shared_ptr<const void>;

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* target, const LifeToken& life) : _raw(target), _life(life) {}
  template <class U>
  Ref(const Ref<U>& other) : _raw(other._raw), _life(other._life) {}

  // The target, or nullptr once it has been destroyed (or the handle is empty).
  T* Get() const { return _life.expired() ? nullptr : _raw; }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }

  friend bool operator==(const Ref& a, const Ref& b) { return a._raw == b._raw; }

 private:
  template <class U>
  friend class Ref;
  template <class U, class V>
  friend Ref<U> RefCast(const Ref<V>&);
  T* _raw = nullptr;
  std::weak_ptr<const void> _life;
};

// Handle of a derived type from a base handle (empty when the target is not a U or is gone).
template <class U, class V>
Ref<U> RefCast(const Ref<V>& r) {
  Ref<U> out;
  if (V* v = r.Get()) {
    if (U* u = dynamic_cast<U*>(v)) {
      out._raw = u;
      out._life = r._life;
    }
  }
  return out;
}

inline LifeToken MakeLifeToken() { return std::make_shared<char>(0); }
