/*
 * Owns the scene objects and drives their components through lifecycle hooks, tasks, timers, fixed
 * steps and scene loads. BeginFrame advances the clock, the step methods call the hooks, and
 * EndFrame carries out queued destructions and a requested scene load. Hooks may create or destroy
 * things at nearly any point, so the component, task and timer loops go by index, and released
 * entries are nulled or flagged in place. Compact erases them later, which means that a destroyed
 * object can stay in memory until then with _destroyed set.
 */
#include "platform/core/engine.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>

#include "platform/core/frame_runner.h"
#include "platform/core/log.h"

namespace Layers {
namespace {
// The project's layer table. Unnamed numbers stay free for later use.
constexpr std::array<std::pair<int, std::string_view>, 6> NAMES = {{
    {DEFAULT, "Default"},
    {IGNORE_RAYCAST, "Ignore Raycast"},
    {WATER, "Water"},
    {UI, "UI"},
    {FOLIAGE, "Foliage"},
    {PLAYER, "Player"},
}};
}  // namespace

// Gives -1 for a name that is not in the table; GetMask relies on this to leave unknown names out.
int NameToLayer(std::string_view name) {
  for (const auto& [layer, n] : NAMES)
    if (n == name) return layer;
  return -1;
}

std::string_view LayerToName(int layer) {
  for (const auto& [l, n] : NAMES)
    if (l == layer) return n;
  return {};
}

// Each known name sets the bit of its layer number, so a layer numbered 4 contributes 16. With no
// known names the mask is 0.
uint32_t GetMask(std::initializer_list<std::string_view> names) {
  uint32_t mask = 0;
  for (std::string_view n : names)
    if (int l = NameToLayer(n); l >= 0) mask |= 1u << l;
  return mask;
}
}  // namespace Layers

namespace {
// Tolerance for the fixed-step accumulator, so that 0.1 s really gives five 0.02 s steps.
constexpr float STEP_EPSILON = 1e-5f;
}  // namespace

Engine::Engine() {
  const auto start = std::chrono::steady_clock::now();
  // The start time is captured by value, so this clock counts from the engine's construction and
  // is not affected by timeScale.
  _realtime = [start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
}

Engine::~Engine() {
  _inFrame = true;  // hooks that destroy things now only queue them
  // Roots are gathered first, because hooks run by DestroyTree may create objects and so move
  // _objects. One root's hooks may also destroy another root, hence the second check below; the
  // pointer stays valid, as nothing is compacted while _inFrame is set.
  std::vector<SceneObject*> roots;
  for (const auto& o : _objects)
    if (!o->_destroyed && !o->_parent) roots.push_back(o.get());
  for (SceneObject* r : roots)
    if (!r->_destroyed) DestroyTree(r);
  // A coroutine handle does not free its frame by itself, so any that is left is destroyed by
  // hand.
  for (auto& t : _tasks)
    if (t.handle) t.handle.destroy();
  _tasks.clear();
}

double Engine::RealtimeSinceStartup() const { return _realtime(); }

// ---------------------------------------------------------------- objects

SceneObject* Engine::CreateObject(std::string name, SceneObject* parent) {
  // The list holds shared pointers, so the returned raw pointer survives growth of the vector. It
  // lasts until Compact erases the destroyed object.
  _objects.push_back(std::make_shared<SceneObject>(*this, std::move(name)));
  SceneObject* o = _objects.back().get();
  if (parent) o->SetParent(parent, false);
  return o;
}

SceneObject* Engine::Instantiate(const Template& t, const Vec3& position, const Quat& rotation, SceneObject* parent) {
  if (!t.build) return nullptr;
  SceneObject* o = t.build(*this);
  if (!o) return nullptr;
  if (parent) o->SetParent(parent, false);
  // The pose is set last, so it replaces whatever the builder left.
  o->SetPosition(position);
  o->SetRotation(rotation);
  return o;
}

// Gives the first match in creation order. Objects already destroyed but not yet compacted are
// passed over.
SceneObject* Engine::Find(std::string_view name) const {
  for (const auto& o : _objects)
    if (!o->_destroyed && o->_name == name) return o.get();
  return nullptr;
}

std::vector<SceneObject*> Engine::FindAllWithTag(std::string_view tag) const {
  std::vector<SceneObject*> out;
  for (const auto& o : _objects)
    if (!o->_destroyed && o->_tag == tag) out.push_back(o.get());
  return out;
}

size_t Engine::ObjectCount() const {
  return static_cast<size_t>(
      std::count_if(_objects.begin(), _objects.end(), [](const auto& o) { return !o->_destroyed; }));
}

// Does not destroy at once: the object waits in a queue that ProcessDestructions empties. A delay
// is turned into a game-time deadline, so at time 10 a delay of 2 falls due at 12. A delayed
// request leaves _destroyQueued unset, so a plain Destroy can still come first.
void Engine::Destroy(SceneObject* object, float delay) {
  if (!object || object->_destroyed) return;
  if (delay > 0) {
    _delayed.push_back({object->GetRef(), _clock.time + delay});
    return;
  }
  if (object->_destroyQueued) return;
  object->_destroyQueued = true;
  _destroyQueue.push_back(object->GetRef());
}

void Engine::Destroy(Component* component) {
  if (!component || component->_destroyed) return;
  // The same pointer may be queued twice or outlive its component; ProcessDestructions looks it up
  // before using it.
  _componentDestroyQueue.push_back(component);
}

// The hooks have run by the time this returns. During a frame the memory is kept, because loops
// under way may still hold pointers to the object or its components.
void Engine::DestroyImmediate(SceneObject* object) {
  if (!object || object->_destroyed) return;
  DestroyTree(object);
  if (!_inFrame) Compact();
}

void Engine::DontDestroyOnLoad(SceneObject* object) {
  // The flag goes on the root because LoadSceneNow looks only at roots; the whole tree above and
  // around `object` survives with it.
  if (object) object->Root()->_survivesLoad = true;
}

void Engine::DestroyTree(SceneObject* object) {
  if (object->_destroyed) return;
  object->_destroyed = true;  // first, so that hooks below see it as going
  // A copy, because each child takes itself out of this object's _children as it goes.
  const std::vector<SceneObject*> children = object->_children;
  for (SceneObject* c : children) DestroyTree(c);
  for (const auto& c : object->_components) ReleaseComponent(c.get());
  if (object->_parent) {
    auto& s = object->_parent->_children;
    s.erase(std::remove(s.begin(), s.end(), object), s.end());
    object->_parent = nullptr;
  }
  object->_life.reset();
  _needsCompact = true;
}

// Delivers the hooks still owed: OnDisable only after an OnEnable, OnDestroy only after an
// OnCreate. A component whose object was never active gets neither. Its tasks, timers and scene
// listeners are then cut off, so that none can call back into it.
void Engine::ReleaseComponent(Component* c) {
  if (c->_destroyed) return;
  if (c->_enableNotified) {
    // Cleared before the hook, so that a SetEnabled call inside OnDisable does not deliver it
    // again.
    c->_enableNotified = false;
    c->OnDisable();
  }
  if (c->_created) c->OnDestroy();
  c->_destroyed = true;
  RemoveTasksOf(c);
  for (auto& t : _timers)
    if (t.owner == c) t.owner = nullptr;
  for (auto& l : _sceneListeners)
    if (l.owner == c) l.owner = nullptr;
  // Nulled rather than erased, since an erase would shift later components under a running loop
  // and make it skip one.
  if (c->_slot < _components.size() && _components[c->_slot] == c) _components[c->_slot] = nullptr;
  c->_life.reset();
  _needsCompact = true;
}

void Engine::ProcessDestructions() {
  // Delayed destructions whose time has come join this frame's queue.
  for (auto& d : _delayed) {
    if (d.object && _clock.time + STEP_EPSILON >= d.time) {
      Destroy(d.object.Get());
      d.object = nullptr;
    }
  }
  // This also drops entries whose object has gone in the meantime by another way.
  std::erase_if(_delayed, [](const DelayedDestroy& d) { return !d.object; });

  // Destroying may queue more (OnDestroy hooks); keep going until the queues are empty.
  while (!_destroyQueue.empty() || !_componentDestroyQueue.empty()) {
    // The queue is taken out whole, so hooks can add to the member without disturbing this loop.
    // The clear is needed because a moved-from vector has no guaranteed content.
    auto objects = std::move(_destroyQueue);
    _destroyQueue.clear();
    for (auto& r : objects)
      if (SceneObject* o = r.Get()) DestroyTree(o);
    auto components = std::move(_componentDestroyQueue);
    _componentDestroyQueue.clear();
    for (Component* c : components) {
      // The component may have gone with its object above: check through the owner's list.
      bool alive = false;
      // Until an owner's list is found to hold `c`, the pointer is only compared and not
      // dereferenced, as its component may be freed already.
      for (const auto& o : _objects)
        for (const auto& oc : o->_components)
          if (oc.get() == c && !c->_destroyed) alive = true;
      if (alive) ReleaseComponent(c);
    }
  }
}

// Shifts indexes and frees memory, so it must not run while a loop over these lists is under way.
void Engine::Compact() {
  if (!_needsCompact) return;
  _needsCompact = false;
  // Components first (their objects own them), then the objects themselves.
  std::erase(_components, nullptr);
  // Closing the gaps has moved later entries, and ReleaseComponent needs _slot to name the right
  // index.
  for (size_t i = 0; i < _components.size(); ++i) _components[i]->_slot = i;
  std::erase_if(_tasks, [](const ScheduledTask& t) { return !t.handle; });
  std::erase_if(_timers, [](const Timer& t) { return !t.owner; });
  std::erase_if(_sceneListeners, [](const SceneListener& l) { return !l.owner; });
  for (const auto& o : _objects) {
    if (o->_destroyed) continue;
    std::erase_if(o->_components, [](const std::shared_ptr<Component>& c) { return c->_destroyed; });
  }
  std::erase_if(_objects, [](const std::shared_ptr<SceneObject>& o) { return o->_destroyed; });
}

// ---------------------------------------------------------------- component lifecycle

void Engine::RegisterComponent(Component* c) {
  // A part of the frame order goes before the first component of a later part; during a frame
  // the steps' loops are under way, so it joins the end like any other.
  size_t at = _components.size();
  const FrameOrder order = c->Order();
  if (order != FrameOrder::None && !_inFrame) {
    for (size_t i = 0; i < _components.size(); ++i) {
      if (_components[i] && _components[i]->Order() > order) {
        at = i;
        break;
      }
    }
  }
  _components.insert(_components.begin() + static_cast<std::ptrdiff_t>(at), c);
  // Everything from the insertion point on has moved by one. With parts 1, 3, 3 in the list, a
  // component of part 2 goes in at index 1, and slots 1 to 3 are written anew.
  for (size_t i = at; i < _components.size(); ++i)
    if (_components[i]) _components[i]->_slot = i;
  CreateIfDue(c);
}

// Brings a component's hooks into line with its present state. OnCreate waits until the object is
// first active in the hierarchy; after that the wanted state is compared with _enableNotified, so
// a call without a change delivers nothing. Each flag is set before its hook, so a nested call
// does not repeat it.
void Engine::CreateIfDue(Component* c) {
  if (c->_destroyed || !c->_object) return;
  if (!c->_created) {
    if (!c->_object->ActiveInHierarchy()) return;
    c->_created = true;
    c->OnCreate();
    // OnCreate may have destroyed its own component.
    if (c->_destroyed) return;
  }
  const bool shouldBeEnabled = c->IsActiveAndEnabled();
  if (shouldBeEnabled && !c->_enableNotified) {
    c->_enableNotified = true;
    c->OnEnable();
  } else if (!shouldBeEnabled && c->_enableNotified) {
    c->_enableNotified = false;
    c->OnDisable();
  }
}

void Engine::ComponentActivityChanged(Component* c) { CreateIfDue(c); }

void Engine::ObjectActivityChanged(SceneObject* o) {
  // Copy: hooks may add components to this object.
  std::vector<Component*> list;
  for (const auto& c : o->_components) list.push_back(c.get());
  for (Component* c : list) CreateIfDue(c);
}

void Engine::RunPendingStarts() {
  // The size is read anew each round, so a component that an OnStart hook appends can start in
  // this same pass.
  for (size_t i = 0; i < _components.size(); ++i) {
    Component* c = _components[i];
    if (c && !c->_started && c->_created && c->IsActiveAndEnabled()) {
      c->_started = true;
      c->OnStart();
    }
  }
}

// ---------------------------------------------------------------- scenes

void Engine::RegisterScene(std::string name, std::function<void(Engine&)> builder) {
  // Registering a name again replaces its builder.
  _scenes[std::move(name)] = std::move(builder);
}

bool Engine::HasScene(std::string_view name) const { return _scenes.find(name) != _scenes.end(); }

void Engine::LoadScene(std::string_view name) {
  if (!HasScene(name)) {
    Log::Warning("No scene \"" + std::string(name) + "\" is registered.");
    return;
  }
  if (_inFrame) {
    // A later request in the same frame overwrites this one; EndFrame loads the last name.
    _pendingScene = std::string(name);
  } else {
    LoadSceneNow(std::string(name));
  }
}

void Engine::LoadSceneNow(const std::string& name) {
  const bool wasInFrame = _inFrame;
  // Keeps a DestroyImmediate call in a hook from compacting, which would free objects that `roots`
  // still points to.
  _inFrame = true;
  std::vector<SceneObject*> roots;
  for (const auto& o : _objects)
    if (!o->_destroyed && !o->_parent && !o->_survivesLoad) roots.push_back(o.get());
  for (SceneObject* r : roots) DestroyTree(r);
  _inFrame = wasInFrame;
  Compact();
  _activeScene = name;
  auto it = _scenes.find(name);
  // LoadScene has already checked the name, so the iterator is used without a test.
  it->second(*this);
  for (size_t i = 0; i < _sceneListeners.size(); ++i) {
    if (!_sceneListeners[i].owner) continue;
    auto fn = _sceneListeners[i].fn;  // the listener may add listeners
    fn(name);
  }
}

void Engine::AddSceneLoadedListener(Component* owner, std::function<void(const std::string&)> fn) {
  _sceneListeners.push_back({owner, std::move(fn)});
}

// ---------------------------------------------------------------- tasks and timers

uint64_t Engine::AddTask(Component* owner, Task task) {
  Task::Handle h = task.Release();
  // Release has taken the handle from the task, so a refused coroutine must be destroyed here or
  // its frame would leak.
  if (!h || !owner || owner->_destroyed) {
    if (h) h.destroy();
    return 0;
  }
  const uint64_t id = _nextTaskId++;
  _tasks.push_back({h, owner, id, _clock.frameCount, 0});
  // Run to the first wait at once, as the caller expects.
  const size_t index = _tasks.size() - 1;
  ResumeTask(_tasks[index]);
  return id;
}

// Resumes one task; returns false when it finished (its frame is then destroyed).
bool Engine::ResumeTask(ScheduledTask& slot) {
  // Copied before the resume, because `slot` may dangle once the coroutine has started other
  // tasks.
  Task::Handle h = slot.handle;
  const uint64_t id = slot.id;
  h.resume();
  // The vector may have grown while the task ran: find the slot again by id.
  auto it = std::find_if(_tasks.begin(), _tasks.end(), [id](const ScheduledTask& t) { return t.id == id; });
  if (it == _tasks.end() || !it->handle) {
    // Stopped from inside itself (its owner went): destroy now that it is suspended.
    h.destroy();
    return false;
  }
  if (h.done()) {
    h.destroy();
    it->handle = {};
    _needsCompact = true;
    return false;
  }
  const auto& p = h.promise();
  // The frame number keeps a NextFrame task from running twice in one frame: suspended in frame 7,
  // it is due from frame 8.
  it->suspendedFrame = _clock.frameCount;
  // Seconds are game time and follow timeScale: at a scale of 0.5 a wait of 2 takes about 4 real
  // seconds. RealtimeSeconds ignores the scale.
  if (p.wait == TaskWait::Seconds) it->wakeTime = _clock.time + p.seconds;
  if (p.wait == TaskWait::RealtimeSeconds) it->wakeTime = RealtimeSinceStartup() + p.seconds;
  return true;
}

// An onlyId of 0 stops all of the owner's tasks; another value stops that task, provided it
// belongs to `owner`.
void Engine::RemoveTasksOf(Component* owner, uint64_t onlyId) {
  for (auto& t : _tasks) {
    if (t.owner != owner || !t.handle || (onlyId && t.id != onlyId)) continue;
    // A running coroutine cannot be destroyed from inside itself; ResumeTask does it afterwards.
    Task::Handle h = t.handle;
    t.handle = {};
    t.owner = nullptr;
    if (h != _runningTask) h.destroy();
    _needsCompact = true;
  }
}

void Engine::RunTasks(bool endOfFrame) {
  // Tasks added during the loop lie past `n` and wait for a later call; AddTask has already run
  // them to their first wait.
  const size_t n = _tasks.size();
  for (size_t i = 0; i < n && i < _tasks.size(); ++i) {
    ScheduledTask& t = _tasks[i];
    if (!t.handle) continue;
    const auto& p = t.handle.promise();
    bool due = false;
    if (endOfFrame) {
      due = p.wait == TaskWait::EndOfFrame;
    } else {
      switch (p.wait) {
        case TaskWait::None:
        case TaskWait::NextFrame:
          due = t.suspendedFrame < _clock.frameCount;
          break;
        case TaskWait::Seconds:
          due = _clock.time + STEP_EPSILON >= t.wakeTime;
          break;
        case TaskWait::RealtimeSeconds:
          due = RealtimeSinceStartup() >= t.wakeTime;
          break;
        case TaskWait::EndOfFrame:
          break;
      }
    }
    if (!due) continue;
    // Tells RemoveTasksOf which coroutine is executing, so that it leaves this frame for
    // ResumeTask to destroy.
    _runningTask = t.handle;
    ResumeTask(t);
    _runningTask = {};
  }
}

void Engine::RunTimers() {
  const size_t n = _timers.size();
  for (size_t i = 0; i < n && i < _timers.size(); ++i) {
    // Catch up on missed calls, but never spin on a zero interval.
    for (int guard = 0; guard < 1000; ++guard) {
      Timer& t = _timers[i];
      if (!t.owner || _clock.time + STEP_EPSILON < t.next) break;
      if (t.interval > 0) {
        // Counted from the old deadline, not from the present time, so calls do not drift. With
        // next at 1.0, an interval of 0.25 and the time at 1.6, `fn` runs for 1.0, 1.25 and 1.5,
        // and next ends at 1.75. The update comes before the call, which may move the vector and
        // leave `t` dangling.
        t.next += t.interval;
      } else {
        t.owner = nullptr;  // a one-shot
      }
      auto fn = t.fn;  // the call may add timers and move the vector
      fn();
    }
  }
}

// ---------------------------------------------------------------- the frame

void Engine::FixedSteps() {
  // Time short of a full step is carried over: with 0.02 s steps, a frame of 0.05 s runs two and
  // leaves 0.01 s for the next frame.
  _fixedAccumulator += _clock.deltaTime;
  while (_fixedAccumulator + STEP_EPSILON >= Clock::FIXED_STEP) {
    _fixedAccumulator -= Clock::FIXED_STEP;
    for (size_t i = 0; i < _components.size(); ++i) {
      Component* c = _components[i];
      if (c && c->_started && c->IsActiveAndEnabled()) c->OnFixedUpdate();
    }
    if (_physics) {
      // The step follows the OnFixedUpdate hooks, and its contacts are delivered before the next
      // step replaces them.
      _physics->Step(Clock::FIXED_STEP);
      DeliverTriggerContacts();
    }
  }
}

void Engine::DeliverTriggerContacts() {
  const size_t count = _physics->TriggerContactCount();
  if (count == 0) return;
  // Handles first: a hook may destroy either object of a later contact.
  _triggerPairs.clear();
  for (size_t i = 0; i < count; ++i) {
    SceneObject* trigger = _physics->TriggerOwner(i);
    SceneObject* otherOwner = _physics->TriggerOtherOwner(i);
    if (!trigger || trigger->_destroyed) continue;
    Ref<SceneObject> other;
    // If only the other object is gone, the contact is still reported, with a null object and an
    // empty tag.
    if (otherOwner && !otherOwner->_destroyed) other = otherOwner->GetRef();
    _triggerPairs.emplace_back(trigger->GetRef(), std::move(other));
  }
  for (const auto& [triggerRef, otherRef] : _triggerPairs) {
    SceneObject* self = triggerRef.Get();
    // Tested again at delivery, as the hooks of an earlier contact may have destroyed or
    // deactivated this object.
    if (!self || !self->ActiveInHierarchy()) continue;
    SceneObject* other = otherRef.Get();
    const TriggerContact contact{other, other ? other->Tag().c_str() : ""};
    // By index: a hook may add components to its object.
    for (size_t i = 0; i < self->_components.size(); ++i) {
      Component* c = self->_components[i].get();
      if (c->_started && !c->_destroyed && c->IsActiveAndEnabled()) c->OnTrigger(contact);
      if (!triggerRef.Get()) break;  // destroyed at once by the hook
    }
  }
}

void Engine::BeginFrame(float deltaTime) {
  _inFrame = true;
  // After a long stall the clock moves by at most MAX_FRAME_TIME, which also limits how many fixed
  // steps are due; a negative time counts as 0.
  const float dt = std::clamp(deltaTime, 0.0f, Clock::MAX_FRAME_TIME);
  ++_clock.frameCount;
  _clock.unscaledDeltaTime = dt;
  _clock.deltaTime = dt * _clock.timeScale;
  _clock.time += _clock.deltaTime;
  _clock.unscaledTime += dt;
  RunPendingStarts();
}

void Engine::UpdateStep() {
  // Components created since BeginFrame get their OnStart here, before their first OnUpdate.
  RunPendingStarts();
  // Components added by the hooks below are left for the next frame, as they have not started yet.
  const size_t n = _components.size();
  for (size_t i = 0; i < n && i < _components.size(); ++i) {
    Component* c = _components[i];
    if (c && c->_started && c->IsActiveAndEnabled()) c->OnUpdate();
  }
  RunTasks(false);
  RunTimers();
}

void Engine::LateUpdateStep() {
  const size_t n = _components.size();
  for (size_t i = 0; i < n && i < _components.size(); ++i) {
    Component* c = _components[i];
    // Nothing is started in this step, so a component still waiting for OnStart is passed over.
    if (c && c->_started && c->IsActiveAndEnabled()) c->OnLateUpdate();
  }
}

void Engine::EndFrame() {
  // These tasks run first because they may still queue destructions or ask for a scene, both
  // handled below.
  RunTasks(true);
  ProcessDestructions();
  // Must be cleared before the scene loads, because RegisterComponent sorts by frame order only
  // outside a frame.
  _inFrame = false;
  Compact();
  if (!_pendingScene.empty()) {
    // Emptied before the load, so that a request made while it runs is not wiped afterwards.
    std::string scene = std::move(_pendingScene);
    _pendingScene.clear();
    LoadSceneNow(scene);
  }
}

void Engine::Frame(float deltaTime) { FrameRunner(*this).RunFrame(deltaTime); }

void Engine::RunFrames(int frames, float deltaTime) {
  // One runner serves the whole run, which ends early when RunFrame returns false.
  FrameRunner runner(*this);
  for (int i = 0; i < frames && runner.RunFrame(deltaTime); ++i) {
  }
}

void Engine::Quit() {
  if (_quitDelivered) return;
  // Set before the loop, so that a hook calling Quit again does not start a second round.
  // Components that never had OnCreate are not told.
  _quitDelivered = true;
  for (size_t i = 0; i < _components.size(); ++i)
    if (Component* c = _components[i]; c && c->_created) c->OnQuit();
}
