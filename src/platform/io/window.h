// The game window with its OpenGL ES 3.0 context (desktop GL 3.3 core where ES is missing), and
// the stand-in that headless runs use in its place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/types.h"
#include "platform/core/window.h"

class InputService;

struct WindowOptions {
  std::string title = "Blockgame";
  int width = 1280;
  int height = 720;
  bool fullscreen = false;
  bool vsync = true;
  // Try desktop OpenGL 3.3 core before OpenGL ES 3.0 (for drivers whose ES is poor).
  bool preferDesktopGL = false;
  // Render without showing anything (screenshots): SDL's offscreen driver unless
  // SDL_VIDEODRIVER names another.
  bool offscreen = false;
};

// No window at all: no events, nothing shown, and the drawable size it is given (none by
// default, so the UI keeps the screen size it has).
class HeadlessWindow final : public Window {
 public:
  HeadlessWindow() = default;
  HeadlessWindow(int width, int height) { SetSize(width, height); }
  bool PollEvents(InputService*) override { return true; }
  bool PumpsEvents() const override { return false; }
  void Clear(const Rgba&) override {}
  void Present() override {}
  void SetSize(int width, int height) override {
    _width = width > 0 ? width : 0;
    _height = height > 0 ? height : 0;
  }
  bool IsOpenGLES() const override { return false; }
  std::filesystem::path NextScreenshotPath() const override;
};

// The game window through SDL, with its GL context current on the calling thread.
class SdlWindow final : public Window {
 public:
  // Opens the game window, or logs why it could not and returns nullptr (with `why` set, in a
  // few words, when given). A window that nobody could see counts as a failure: without
  // options.offscreen or a driver named in SDL_VIDEODRIVER, a display that SDL cannot reach
  // (a stale DISPLAY or WAYLAND_DISPLAY, where SDL would fall back to drawing offscreen) gives
  // no window.
  static std::unique_ptr<Window> Open(const WindowOptions& options, std::string* why = nullptr);
  // Whether DISPLAY or WAYLAND_DISPLAY names a display to open windows on.
  static bool HasDisplay();
  // A message box for a failure the player must see before the game exits (nothing happens
  // without a display).
  static void ShowMessage(const std::string& title, const std::string& text);
  ~SdlWindow() override;
  bool PollEvents(InputService* input = nullptr) override;
  bool PumpsEvents() const override { return true; }
  void Clear(const Rgba& color) override;
  void Present() override;
  void SetSize(int width, int height) override;
  bool IsOpenGLES() const override { return _gles; }
  std::filesystem::path NextScreenshotPath() const override;
  void ScreenshotSaved(const std::filesystem::path& path) override;

 private:
  SdlWindow() = default;
  void UpdateSize();
  Vec2 ToPixels(float x, float y) const;
  struct SDL_Window* _window = nullptr;
  // Open game controllers by joystick instance id; hot-plug events open and close them.
  // NOLINTNEXTLINE(bugprone-reserved-identifier): SDL's own tag name for its controller type
  std::vector<std::pair<int32_t, struct _SDL_GameController*>> _pads;
  bool _padsAvailable = false;
  void* _context = nullptr;
  int _windowWidth = 0, _windowHeight = 0;
  bool _captured = false;
  bool _browserLocked = false;  // in a browser: the page holds the pointer lock it asked for
  bool _offscreen = false;
  bool _fullscreen = false;
  uint32_t _flags = 0;
  std::string _title;
  bool _gles = true;
};
