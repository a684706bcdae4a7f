// The game window with its OpenGL ES 3.0 context (desktop GL 3.3 core where ES is missing).
#pragma once

#include <memory>
#include <string>

#include "platform/types.h"

struct WindowOptions {
  std::string title = "Blockgame";
  int width = 1280;
  int height = 720;
  bool fullscreen = false;
  bool vsync = true;
};

class Window {
 public:
  // Opens the window, or logs why it could not and returns nullptr.
  static std::unique_ptr<Window> Open(const WindowOptions& options);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Handles window events; returns false once the user asked to close the window.
  bool PollEvents();
  void Clear(const Rgba& color);
  void Present();
  int Width() const { return _width; }
  int Height() const { return _height; }
  bool IsOpenGLES() const { return _gles; }

 private:
  Window() = default;
  struct SDL_Window* _window = nullptr;
  void* _context = nullptr;
  int _width = 0, _height = 0;
  bool _gles = true;
};
