#include "platform/core/frame_runner.h"

#include <chrono>
#include <filesystem>
#include <utility>

#include "platform/core/engine.h"
#include "platform/core/input.h"

namespace {
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

FrameRunner::FrameRunner(Engine& engine) : _engine(engine), _realTime(false) {}

FrameRunner::FrameRunner(Engine& engine, Window& window, Renderer& renderer)
    : _engine(engine), _window(&window), _renderer(&renderer), _realTime(true), _lastFrameStart(SteadySeconds()) {
  // Widgets take their pointer and text events before the game sees them.
  window.eventFilter = [&engine](const void* e) {
    UiFrame* ui = engine._uiFrame;
    return ui && ui->HandleSdlEvent(e);
  };
}

FrameRunner::~FrameRunner() {
  if (_window) _window->eventFilter = nullptr;
}

void FrameRunner::CaptureNextFrame(std::filesystem::path path) { _capture = std::move(path); }

bool FrameRunner::RunFrame() { return Step(_fixedFrameTime, _realTime && !_alwaysFixed); }

bool FrameRunner::RunFrame(float deltaTime) { return Step(deltaTime, false); }

bool FrameRunner::Step(float deltaTime, bool measured) {
  if (_script) {
    const bool pumped = _window && _window->PumpsEvents();
    const bool running = _script->Deliver(_frameIndex++, _engine.Input(), pumped);
    if (!running && !pumped) return false;  // a window hears the quit through its own pump
  }
  if (_window && !_window->PollEvents(&_engine.Input())) return false;
  if (_engine.QuitRequested()) return false;
  const double begin = SteadySeconds();
  if (measured) {
    deltaTime = static_cast<float>(begin - _lastFrameStart);
    _lastFrameStart = begin;
  }
  // Widget layout follows the screen before the frame's hooks read it (a window without a
  // drawable size of its own, headless, leaves the UI's screen as it is).
  if (UiFrame* ui = _engine._uiFrame) {
    const bool sized = Width() > 0 && Height() > 0;
    ui->NewFrame(sized ? Width() : ui->ScreenWidth(), sized ? Height() : ui->ScreenHeight(), deltaTime);
  }
  // The renderer may start on the picture (its clear) while the frame's steps run.
  if (_renderer) _renderer->BeginFrame(Width(), Height());
  Frame(deltaTime);
  // The picture is read back before the buffers swap.
  if (!_capture.empty()) {
    if (!_renderer || !_renderer->SaveScreenshot(_capture, Width(), Height())) _captureFailed = true;
    _capture.clear();
  }
  const double presentBegin = SteadySeconds();
  if (_window) _window->Present();
  if (_recordStats) {
    _presentTimes.Add((SteadySeconds() - presentBegin) * 1000.0);
    _frameTimes.Add((SteadySeconds() - begin) * 1000.0);
  }
  return true;
}

void FrameRunner::Frame(float deltaTime) {
  Engine& e = _engine;
  e.BeginFrame(deltaTime);
  // 1. fixed steps
  e.FixedSteps();
  // 2. input: widget callbacks first, then the key states the every-frame hooks read
  if (UiFrame* ui = e._uiFrame) ui->ProcessInput();
  e._input.BeginFrame();
  // 3. every-frame hooks, then tasks, then timers
  e.UpdateStep();
  // 4. after-frame hooks
  e.LateUpdateStep();
  // 5. drawing
  Draw();
  // 6. end-of-frame tasks, then destructions
  e.EndFrame();
}

void FrameRunner::Draw() {
  const double begin = SteadySeconds();
  if (_renderer) _renderer->Draw(Width(), Height());
  // The UI over the world, wherever there is a picture (it draws itself, through its own back end).
  if (UiFrame* ui = _engine._uiFrame; ui && ProducesPictures()) ui->Render();
  if (_recordStats) {
    const RenderStats drawn = _renderer ? _renderer->LastFrame() : RenderStats{};
    _drawTimes.Add((SteadySeconds() - begin) * 1000.0);
    _drawCalls.Add(drawn.drawCalls);
    _culled.Add(drawn.culled);
    _triangles.Add(drawn.triangles);
  }
  // A renderer that produces pictures draws into a window (the windowed constructor).
  if (_engine.Input().GetKeyDown("F2") && ProducesPictures() && _window) {
    const std::filesystem::path path = _window->NextScreenshotPath();
    const bool saved = _renderer->SaveScreenshot(path, Width(), Height());
    if (saved) _window->ScreenshotSaved(path);
    _engine.RecordScreenshot(saved, path.string());
  }
}

void FrameRunner::Shutdown() {
  if (_shutDown) return;
  _shutDown = true;
  _engine.Quit();
  if (UiFrame* ui = _engine._uiFrame) ui->ShutdownRenderer();  // while the GL context lives
}
