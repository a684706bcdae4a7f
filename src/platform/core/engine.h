// The engine: owns every scene object, runs the frame in its fixed order, loads scenes and
// schedules tasks and timers. One Engine per running game (tests make their own).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/engine_services.h"
#include "platform/core/input.h"
#include "platform/core/ref.h"
#include "platform/core/render_registry.h"
#include "platform/core/render_settings.h"
#include "platform/core/scene_object.h"
#include "platform/core/task.h"
#include "platform/core/types.h"

class Audio;
class PhysicsWorld;
class UiSystem;

// Named layers of the project (0..31). Objects start on "Default".
namespace Layers {
constexpr int DEFAULT = 0;
constexpr int IGNORE_RAYCAST = 2;
constexpr int WATER = 4;
constexpr int FOLIAGE = 8;
constexpr int PLAYER = 9;
constexpr int UI = 5;
// The layer's number, or -1 for an unknown name.
int NameToLayer(std::string_view name);
std::string_view LayerToName(int layer);  // empty for an unnamed layer
// Bit mask of the named layers (unknown names are ignored).
uint32_t GetMask(std::initializer_list<std::string_view> names);
}  // namespace Layers

// Frame clocks. deltaTime is scaled and clamped; fixedDeltaTime is the physics step.
struct Clock {
  static constexpr float FIXED_STEP = 0.02f;
  static constexpr float MAX_FRAME_TIME = 1.0f / 3.0f;
  float deltaTime = 0;
  float unscaledDeltaTime = 0;
  float fixedDeltaTime = FIXED_STEP;
  float timeScale = 1;
  double time = 0;          // scaled game time since start-up
  double unscaledTime = 0;  // unscaled game time since start-up
  uint64_t frameCount = 0;
};

// The last screenshot F2 asked for, kept by the frame runner for whatever tells the player.
struct ScreenshotRecord {
  long count = 0;            // F2 screenshots attempted so far; 0: none yet
  bool saved = false;        // whether the last one was written
  std::string path;          // where it went, or where it could not be written
  double unscaledTime = -1;  // the engine's unscaled time of that frame
};

// What a template builds: a fresh object tree whose root is returned.
struct Template {
  std::function<SceneObject*(Engine&)> build;
  explicit operator bool() const { return static_cast<bool>(build); }
};

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // --- Objects ---
  SceneObject* CreateObject(std::string name, SceneObject* parent = nullptr);
  SceneObject* Instantiate(const Template& t, const Vec3& position, const Quat& rotation,
                           SceneObject* parent = nullptr);
  // First live object with this name (active or not), or nullptr.
  SceneObject* Find(std::string_view name) const;
  std::vector<SceneObject*> FindAllWithTag(std::string_view tag) const;
  template <class T>
  T* FindComponent() const {
    for (const auto& o : _objects)
      if (!o->_destroyed)
        if (T* t = o->GetComponent<T>()) return t;
    return nullptr;
  }
  size_t ObjectCount() const;

  // Destroyed at the end of this frame (or after `delay` seconds of game time, at the end of
  // that frame). Children go with their parent.
  void Destroy(SceneObject* object, float delay = 0);
  void Destroy(Component* component);
  // Gone at once: hooks run now and handles read as gone when this returns.
  void DestroyImmediate(SceneObject* object);
  void DontDestroyOnLoad(SceneObject* object);

  // --- Scenes: a scene is a builder function registered under a name. ---
  void RegisterScene(std::string name, std::function<void(Engine&)> builder);
  bool HasScene(std::string_view name) const;
  // Loads at the end of the current frame (or at once when called outside a frame).
  void LoadScene(std::string_view name);
  const std::string& ActiveScene() const { return _activeScene; }
  // Called after every scene load with the scene's name; removed when `owner` is destroyed.
  void AddSceneLoadedListener(Component* owner, std::function<void(const std::string&)> fn);

  // --- The frame (its order is the frame runner's, see frame_runner.h) ---
  // One headless frame of `deltaTime` seconds (clamped to 1/3 s) through a FrameRunner.
  void Frame(float deltaTime);
  // Headless driver: `frames` frames of `deltaTime` each, fewer once quitting was asked for.
  void RunFrames(int frames, float deltaTime);
  // Tells every component that the application quits (OnQuit), once.
  void Quit();
  bool QuitRequested() const { return _quitRequested; }
  void RequestQuit() { _quitRequested = true; }

  const Clock& Time() const { return _clock; }
  void SetTimeScale(float scale) { _clock.timeScale = scale; }
  // Real time since the engine started, in seconds (steady clock).
  double RealtimeSinceStartup() const;
  // Another clock for real time: a test's steady clock makes the per-frame time budgets
  // (streaming's) spend the same every run.
  void SetRealtimeSource(std::function<double()> source) { _realtime = std::move(source); }

  // The services above core are reached through these; each accessor is defined with its service
  // (platform/physics, platform/audio), so core itself links none of them.
  // The engine's physics world, made on first use (until then a fixed step has nothing to step).
  PhysicsWorld& Physics();
  // The sound output: clips, one-shots and the levels (opened on first use, silent in headless
  // runs). The one device of the process, which every engine in it shares: an OpenAL context is
  // current for the whole process, and the clips on it outlive any one engine.
  ::Audio& Audio() const;
  // Key, mouse and pointer state; events queued before frame step 2 count in that frame.
  InputService& Input() { return _input; }
  const InputService& Input() const { return _input; }
  // The scene's fog, sun and ambient light, read by the renderer every frame.
  RenderSettings& Render() { return _render; }
  // Cameras, mesh renderers and effects that are enabled, kept up to date by the components.
  RenderRegistry& Renderables() { return _renderables; }
  // The UI system (widgets, pointer routing, drawing), or nullptr before the first widget made
  // one (UiSystem::For).
  UiSystem* Ui() const { return _ui; }
  // The last F2 screenshot; RecordScreenshot (the frame runner's) counts one more, made now.
  const ScreenshotRecord& LastScreenshot() const { return _lastScreenshot; }
  void RecordScreenshot(bool saved, std::string path) {
    ++_lastScreenshot.count;
    _lastScreenshot.saved = saved;
    _lastScreenshot.path = std::move(path);
    _lastScreenshot.unscaledTime = _clock.unscaledTime;
  }

 private:
  friend class Component;
  friend class SceneObject;
  friend class FrameRunner;
  friend class UiSystem;  // registers itself as the engine's UI

  struct ScheduledTask {
    Task::Handle handle;
    Component* owner;
    uint64_t id;
    uint64_t suspendedFrame;
    double wakeTime;  // game time for Seconds, real time for RealtimeSeconds
  };
  struct Timer {
    Component* owner;
    std::function<void()> fn;
    double next;
    float interval;
  };
  struct SceneListener {
    Component* owner;
    std::function<void(const std::string&)> fn;
  };
  struct DelayedDestroy {
    Ref<SceneObject> object;
    double time;
  };

  void RegisterComponent(Component* c);
  void ComponentActivityChanged(Component* c);
  void ObjectActivityChanged(SceneObject* o);
  void CreateIfDue(Component* c);
  void RunPendingStarts();
  // The frame's steps, called by the frame runner in its order.
  void BeginFrame(float deltaTime);
  void FixedSteps();
  void DeliverTriggerContacts();
  void UpdateStep();
  void LateUpdateStep();
  void EndFrame();
  void RunTasks(bool endOfFrame);
  bool ResumeTask(ScheduledTask& t);
  void RunTimers();
  void ProcessDestructions();
  void DestroyTree(SceneObject* object);
  void ReleaseComponent(Component* c);
  void Compact();
  void LoadSceneNow(const std::string& name);
  uint64_t AddTask(Component* owner, Task task);
  void RemoveTasksOf(Component* owner, uint64_t onlyId = 0);

  std::vector<std::shared_ptr<SceneObject>> _objects;
  std::vector<Component*> _components;  // frame order (frame_runner.h); null slots after destruction
  std::vector<ScheduledTask> _tasks;
  std::vector<Timer> _timers;
  std::vector<SceneListener> _sceneListeners;
  std::vector<DelayedDestroy> _delayed;
  std::vector<Ref<SceneObject>> _destroyQueue;
  // The last step's trigger contacts as handles (trigger, other), kept for its capacity.
  std::vector<std::pair<Ref<SceneObject>, Ref<SceneObject>>> _triggerPairs;
  std::vector<Component*> _componentDestroyQueue;
  std::map<std::string, std::function<void(Engine&)>, std::less<>> _scenes;
  std::string _activeScene;
  std::string _pendingScene;
  bool _inFrame = false;
  bool _quitRequested = false;
  bool _quitDelivered = false;
  bool _needsCompact = false;
  uint64_t _nextTaskId = 1;
  Task::Handle _runningTask;
  float _fixedAccumulator = 0;
  Clock _clock;
  InputService _input;
  RenderSettings _render;
  RenderRegistry _renderables;
  std::function<double()> _realtime;
  // The physics world, as the fixed step drives it and as Physics() hands it out (one object).
  std::unique_ptr<PhysicsStepper> _physics;
  PhysicsWorld* _physicsWorld = nullptr;
  // The UI system, as the game reaches it and as the frame runner drives it (one object).
  UiSystem* _ui = nullptr;
  UiFrame* _uiFrame = nullptr;
  ScreenshotRecord _lastScreenshot;
};
