// Base class of every behaviour attached to a scene object. All hooks are optional.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/ref.h"
#include "platform/core/task.h"

class Engine;
class SceneObject;
enum class FrameOrder : uint8_t;  // platform/core/frame_runner.h

// A trigger overlap reported by the physics step: the other object and its tag.
struct TriggerContact {
  SceneObject* other = nullptr;
  const char* otherTag = "";
};

class Component {
 public:
  Component() = default;
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  SceneObject& Object() const { return *_object; }
  Engine& GetEngine() const;

  bool Enabled() const { return _enabled; }
  void SetEnabled(bool enabled);
  // Enabled and on an object that is active in the hierarchy: the component takes part in the frame.
  bool IsActiveAndEnabled() const;
  bool IsDestroyed() const { return _destroyed; }

  // Starts a task owned by this component; it runs at once up to its first wait and ends when
  // the component is destroyed. Returns an id for StopTask.
  uint64_t StartTask(Task task);
  void StopTask(uint64_t id);
  void StopAllTasks();

  // Calls `fn` after `delay` seconds of game time, then every `interval` seconds.
  void InvokeRepeating(std::function<void()> fn, float delay, float interval);
  void CancelInvoke();

  // The component's part in the frame order (frame_runner.h); most have none. Read once, when
  // the component joins the engine.
  virtual FrameOrder Order() const;

  Ref<Component> GetRef() { return Ref<Component>(this, _life); }
  template <class T>
  Ref<T> GetRefAs() {
    return RefCast<T>(GetRef());
  }

 protected:
  // Lifecycle hooks, in the order the engine calls them.
  virtual void OnCreate() {}  // once, when the component first exists on an active object
  virtual void OnEnable() {}
  virtual void OnStart() {}  // once, before the component's first frame
  virtual void OnFixedUpdate() {}
  virtual void OnTrigger(const TriggerContact&) {}
  virtual void OnUpdate() {}
  virtual void OnLateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnQuit() {}  // the application is quitting
  virtual void OnDestroy() {}

 private:
  friend class Engine;
  friend class SceneObject;
  SceneObject* _object = nullptr;
  LifeToken _life = MakeLifeToken();
  size_t _slot = 0;  // index in the engine's list, in frame order
  bool _enabled = true;
  bool _created = false;
  bool _started = false;
  bool _destroyed = false;
  bool _enableNotified = false;  // OnEnable was delivered and OnDisable is owed
};
