/*
 * Passes a component's requests on to the engine, which keeps the tasks, timers and activity
 * state; apart from Order and IsActiveAndEnabled, the methods need _object to be set.
 */
#include "platform/core/component.h"

#include "platform/core/engine.h"
#include "platform/core/frame_runner.h"
#include "platform/core/scene_object.h"

Engine& Component::GetEngine() const { return _object->GetEngine(); }

FrameOrder Component::Order() const { return FrameOrder::None; }

bool Component::IsActiveAndEnabled() const {
  return !_destroyed && _enabled && _object && _object->ActiveInHierarchy();
}

void Component::SetEnabled(bool enabled) {
  if (_enabled == enabled) return;
  _enabled = enabled;
  // Called after the change, because the engine compares IsActiveAndEnabled with the last
  // notification to choose between OnEnable and OnDisable.
  GetEngine().ComponentActivityChanged(this);
}

uint64_t Component::StartTask(Task task) { return GetEngine().AddTask(this, std::move(task)); }
void Component::StopTask(uint64_t id) { GetEngine().RemoveTasksOf(this, id); }
void Component::StopAllTasks() { GetEngine().RemoveTasksOf(this); }

void Component::InvokeRepeating(std::function<void()> fn, float delay, float interval) {
  Engine& e = GetEngine();
  e._timers.push_back({this, std::move(fn), e._clock.time + delay, interval});
}

void Component::CancelInvoke() {
  // Timers are only disowned, since a timer's own callback may call this while RunTimers walks the
  // list; Compact erases them.
  for (auto& t : GetEngine()._timers)
    if (t.owner == this) t.owner = nullptr;
}
