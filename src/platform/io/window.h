// The game window with its OpenGL ES 3.0 context (desktop GL 3.3 core where ES is missing).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/types.h"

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

class Window {
 public:
  // Opens the window, or logs why it could not and returns nullptr.
  static std::unique_ptr<Window> Open(const WindowOptions& options);
  // Whether DISPLAY or WAYLAND_DISPLAY names a display to open windows on.
  static bool HasDisplay();
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Handles window events and queues keys, mouse and touches into `input` (when given), with
  // positions in drawable pixels; applies the input's pointer-capture wish. Returns false once
  // the user asked to close the window. Keys, Escape too, are the game's to interpret.
  bool PollEvents(InputService* input = nullptr);
  // Sees every window event first (as a pointer to the SDL event); returning true keeps the event
  // from the input service. The UI system takes its pointer and text events through this.
  std::function<bool(const void* sdlEvent)> eventFilter;
  void Clear(const Rgba& color);
  void Present();
  // Resizes the window (what a user's drag does); the drawable size follows.
  void SetSize(int width, int height);
  // Drawable size in pixels (larger than the window's size on high-DPI screens).
  int Width() const { return _width; }
  int Height() const { return _height; }
  bool IsOpenGLES() const { return _gles; }

 private:
  Window() = default;
  void UpdateSize();
  Vec2 ToPixels(float x, float y) const;
  struct SDL_Window* _window = nullptr;
  // Open game controllers by joystick instance id; hot-plug events open and close them.
  std::vector<std::pair<int32_t, struct _SDL_GameController*>> _pads;
  bool _padsAvailable = false;
  void* _context = nullptr;
  int _width = 0, _height = 0;
  int _windowWidth = 0, _windowHeight = 0;
  bool _captured = false;
  bool _offscreen = false;
  bool _fullscreen = false;
  uint32_t _flags = 0;
  std::string _title;
  bool _gles = true;
};
