#include "platform/core/frame_runner.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <utility>

#include "platform/core/engine.h"
#include "platform/io/data_files.h"
#include "platform/io/input_script.h"
#include "platform/io/window.h"
#include "platform/render/renderer.h"
#include "platform/ui/ui_system.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// A screenshot in the browser lands in the page's own storage, where the player cannot reach it:
// hand the file over as a download as well.
// clang-format off
EM_JS(void, blockgame_offer_download, (const char* path, const char* type), {
  const name = UTF8ToString(path);
  try {
    const url = URL.createObjectURL(new Blob([FS.readFile(name)], {type: UTF8ToString(type)}));
    const link = document.createElement('a');
    link.href = url;
    link.download = name.split('/').pop();
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function() { URL.revokeObjectURL(url); }, 30000);
  } catch (e) {
    console.warn('The screenshot could not be offered as a download: ' + e);
  }
});
// clang-format on
#endif

namespace {
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void OfferScreenshot([[maybe_unused]] const std::filesystem::path& path) {
#ifdef __EMSCRIPTEN__
  blockgame_offer_download(path.string().c_str(), "image/png");
#endif
}
}  // namespace

FrameRunner::FrameRunner(Engine& engine)
    : _engine(engine), _window(_headlessWindow), _renderer(_headlessRenderer), _realTime(false) {}

FrameRunner::FrameRunner(Engine& engine, Window& window, Renderer& renderer)
    : _engine(engine), _window(window), _renderer(renderer), _realTime(true), _lastFrameStart(SteadySeconds()) {
  // Widgets take their pointer and text events before the game sees them.
  window.eventFilter = [&engine](const void* e) {
    UiSystem* ui = engine.Ui();
    return ui && ui->HandleSdlEvent(e);
  };
}

FrameRunner::~FrameRunner() { _window.eventFilter = nullptr; }

void FrameRunner::CaptureNextFrame(std::filesystem::path path) { _capture = std::move(path); }

bool FrameRunner::RunFrame() { return Step(_fixedFrameTime, _realTime && !_alwaysFixed); }

bool FrameRunner::RunFrame(float deltaTime) { return Step(deltaTime, false); }

bool FrameRunner::Step(float deltaTime, bool measured) {
  if (_script) {
    const bool pumped = _window.PumpsEvents();
    const bool running = _script->Deliver(_frameIndex++, _engine.Input(), pumped);
    if (!running && !pumped) return false;  // a window hears the quit through its own pump
  }
  if (!_window.PollEvents(&_engine.Input())) return false;
  if (_engine.QuitRequested()) return false;
  const double begin = SteadySeconds();
  if (measured) {
    deltaTime = static_cast<float>(begin - _lastFrameStart);
    _lastFrameStart = begin;
  }
  // Widget layout follows the screen before the frame's hooks read it (a window without a
  // drawable size of its own, headless, leaves the UI's screen as it is).
  if (UiSystem* ui = _engine.Ui()) {
    const bool sized = _window.Width() > 0 && _window.Height() > 0;
    ui->NewFrame(sized ? _window.Width() : ui->ScreenWidth(), sized ? _window.Height() : ui->ScreenHeight(), deltaTime);
  }
  // The renderer may start on the picture (its clear) while the frame's steps run.
  _renderer.BeginFrame(_window.Width(), _window.Height());
  Frame(deltaTime);
  // The picture is read back before the buffers swap.
  if (!_capture.empty()) {
    if (!_renderer.SaveScreenshot(_capture, _window.Width(), _window.Height())) _captureFailed = true;
    _capture.clear();
  }
  const double presentBegin = SteadySeconds();
  _window.Present();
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
  if (UiSystem* ui = e.Ui()) ui->ProcessInput();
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
  _renderer.Draw(_window.Width(), _window.Height());
  // The UI over the world, wherever there is a picture (it draws itself, through its own back end).
  if (UiSystem* ui = _engine.Ui(); ui && _renderer.ProducesPictures()) ui->Render();
  if (_recordStats) {
    _drawTimes.Add((SteadySeconds() - begin) * 1000.0);
    _drawCalls.Add(_renderer.LastFrame().drawCalls);
    _depthPassCalls.Add(_renderer.LastFrame().depthPassCalls);
    _culled.Add(_renderer.LastFrame().culled);
    _triangles.Add(_renderer.LastFrame().triangles);
  }
  if (_engine.Input().GetKeyDown("F2") && _renderer.ProducesPictures()) {
    const std::filesystem::path path = NextScreenshotPath(DataFiles::ScreenshotFolder(), std::time(nullptr));
    const bool saved = _renderer.SaveScreenshot(path, _window.Width(), _window.Height());
    if (saved) OfferScreenshot(path);
    _engine.RecordScreenshot(saved, path.string());
  }
}

void FrameRunner::Shutdown() {
  if (_shutDown) return;
  _shutDown = true;
  _engine.Quit();
  if (UiSystem* ui = _engine.Ui()) ui->ShutdownRenderer();  // while the GL context lives
}
