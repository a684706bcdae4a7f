// The frame runner: the one place that owns the order of a frame. The game's loop, headless
// runs, tests and benchmarks all step the engine through it, one frame per RunFrame call (so a
// browser's animation callback or an input replay can drive it frame by frame).
//
// One frame, in order:
//   - window events (a headless window has none): keys, mouse and touches into the engine's
//     input, pointer and text events for widgets into the UI system's queue; a closed window
//     ends the run;
//   - the UI's frame start: screen size and frame time;
//   1. fixed steps of 0.02 s: physics-step hooks, the physics step, trigger contacts;
//   2. input: the UI routes its queued events (widget callbacks run here), then key states;
//   3. every-frame hooks in the frame order below, then tasks waiting for the frame, then timers;
//   4. after-frame hooks;
//   5. drawing through the renderer (a headless one draws nothing): the world, the UI over it,
//      F2 writes a screenshot;
//   6. end-of-frame tasks, then queued destructions (and a scene load asked for in the frame);
//   - the picture asked for by CaptureNextFrame is read back, then the window shows the frame.
//
// The window and the renderer are interfaces (platform/core/window.h, platform/core/renderer.h):
// main picks the SDL window and the GL renderer, or their headless stand-ins, and the runner
// treats both alike. A runner made with neither has no events and draws nothing.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/core/frame_stats.h"
#include "platform/core/renderer.h"
#include "platform/core/window.h"

class Engine;
class InputSource;

// The frame order: the parts of the game whose hooks must run before others', first to last.
// In every step of a frame (starts, fixed steps, every-frame and after-frame hooks) and at
// quitting, a component of an earlier part takes its hook before one of a later part, whatever
// order the scene made them in. Components of one part, and every component of no part, keep
// the order they were made in. A component names its part by overriding Component::Order().
// The place holds for components made between frames (scene builders make these parts); one
// made during a frame's steps joins the end of the list, as the steps' loops are under way.
enum class FrameOrder : uint8_t {
  None,  // most components: no place of their own
  // The touch stick and the desktop controls: a tap, a hold or a click reaches the player in
  // the frame it happens.
  Controls,
  // The player, which reads them.
  Player,
  // The save manager: opens the world file, filling the table of saved blocks, ...
  Saves,
  // ... before the chunk manager generates the start range, which reads that table.
  Streaming,
};

class FrameRunner {
 public:
  // Headless: no window and no renderer (no events, nothing drawn, draw figures of 0); every
  // frame lasts the fixed frame time.
  explicit FrameRunner(Engine& engine);
  // Events from `window`, drawing through `renderer` (both outlive the runner). Frames last the
  // real time between them unless UseFixedFrameTime says otherwise.
  FrameRunner(Engine& engine, Window& window, Renderer& renderer);
  ~FrameRunner();
  FrameRunner(const FrameRunner&) = delete;
  FrameRunner& operator=(const FrameRunner&) = delete;

  // Game time per frame for RunFrame(). With a window and renderer the real time between frames
  // counts instead, unless UseFixedFrameTime says otherwise (screenshots want reproducible frames).
  void SetFixedFrameTime(float seconds) { _fixedFrameTime = seconds; }
  void UseFixedFrameTime(bool fixed) { _alwaysFixed = fixed; }

  // Runs one frame with the runner's frame time. Returns false, without running it, once the
  // window was closed or the game asked to quit.
  bool RunFrame();
  // The same with `deltaTime` seconds of game time (clamped to 1/3 s by the engine).
  bool RunFrame(float deltaTime);

  // Scripted events (outlives the runner): each RunFrame first delivers the script's events for
  // its frame number (counted from 0), through the window's event pump when there is a window.
  // A scripted "quit" ends the run like closing the window.
  void ReplayInput(InputSource* script) { _script = script; }

  // The next frame's picture goes to `path` as a PNG, read back before the buffers swap.
  // CaptureFailed() says whether writing it failed (always, headless: nothing is drawn).
  void CaptureNextFrame(std::filesystem::path path);
  bool CaptureFailed() const { return _captureFailed; }

  // Frame times (milliseconds, from the end of event polling to the end of the frame) and the
  // renderer's draw calls and culled chunks per frame, kept only while recording is on.
  void RecordStats(bool on) { _recordStats = on; }
  const FrameStats& FrameTimes() const { return _frameTimes; }
  const FrameStats& DrawCalls() const { return _drawCalls; }
  const FrameStats& ChunksCulled() const { return _culled; }
  const FrameStats& TrianglesDrawn() const { return _triangles; }
  // Milliseconds on this thread to hand the frame to GL (world and UI), and waiting in the
  // buffer swap for the picture to be finished and shown.
  const FrameStats& DrawTimes() const { return _drawTimes; }
  const FrameStats& PresentTimes() const { return _presentTimes; }

  // Tells every component that the application quits and lets the UI release its GPU objects
  // while the GL context still lives. Once; a runner that is only dropped leaves the game
  // running (Engine::Frame makes a headless one per frame).
  void Shutdown();

 private:
  bool Step(float deltaTime, bool measured);
  void Frame(float deltaTime);
  void Draw();

  int Width() const { return _window ? _window->Width() : 0; }
  int Height() const { return _window ? _window->Height() : 0; }
  bool ProducesPictures() const { return _renderer && _renderer->ProducesPictures(); }

  Engine& _engine;
  Window* _window = nullptr;      // nullptr: headless
  Renderer* _renderer = nullptr;  // nullptr: headless
  bool _realTime;                 // frames last the real time between them (unless _alwaysFixed)
  InputSource* _script = nullptr;
  long _frameIndex = 0;  // RunFrame calls so far: the script's frame numbers
  float _fixedFrameTime = 1.0f / 60.0f;
  bool _alwaysFixed = false;
  bool _recordStats = false;
  bool _shutDown = false;
  bool _captureFailed = false;
  double _lastFrameStart = 0;  // seconds of the steady clock, for measured frame times
  std::filesystem::path _capture;
  FrameStats _frameTimes;
  FrameStats _drawCalls;
  FrameStats _culled;
  FrameStats _triangles;
  FrameStats _drawTimes;
  FrameStats _presentTimes;
};
