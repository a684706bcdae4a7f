// What the frame runner needs of a window: where the frame's events come from and where its
// picture goes. The game window (SdlWindow) and the headless stand-in (HeadlessWindow) live in
// platform/io; the frame runner sees only this.
#pragma once

#include <filesystem>
#include <functional>

#include "platform/core/types.h"

class InputService;

class Window {
 public:
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Handles window events and queues keys, mouse and touches into `input` (when given), with
  // positions in drawable pixels; applies the input's pointer-capture wish. Returns false once
  // the user asked to close the window. Keys, Escape too, are the game's to interpret.
  virtual bool PollEvents(InputService* input = nullptr) = 0;
  // Whether PollEvents reads a real event queue: scripted events then go through that queue
  // (and a scripted quit arrives as a close), else straight into the input service.
  virtual bool PumpsEvents() const = 0;
  // Sees every window event first (as a pointer to the SDL event); returning true keeps the event
  // from the input service. The UI system takes its pointer and text events through this.
  std::function<bool(const void* sdlEvent)> eventFilter;
  virtual void Clear(const Rgba& color) = 0;
  virtual void Present() = 0;
  // Resizes the window (what a user's drag does); the drawable size follows.
  virtual void SetSize(int width, int height) = 0;
  // Drawable size in pixels (larger than the window's size on high-DPI screens); 0 x 0 for a
  // headless window that was given no size.
  int Width() const { return _width; }
  int Height() const { return _height; }
  virtual bool IsOpenGLES() const = 0;

  // A new file for an F2 screenshot of this window's picture, taken now (it is not written yet).
  virtual std::filesystem::path NextScreenshotPath() const = 0;
  // Called once a screenshot was written: a browser's window offers it as a download, since the
  // page's own storage is out of the player's reach.
  virtual void ScreenshotSaved(const std::filesystem::path&) {}

 protected:
  Window() = default;
  int _width = 0, _height = 0;
};
