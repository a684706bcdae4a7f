/*
 * Opens an SDL window with an OpenGL context, drains its events once per call, and clears and
 * swaps its buffers. Open builds the object step by step and hands it out only when both window
 * and context exist, so the other methods use them unchecked. The drawable size is read at opening
 * and again on each size change, and Clear takes its viewport from it.
 */
#include "platform/window.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>

#include "platform/log.h"

std::unique_ptr<Window> Window::Open(const WindowOptions& options) {
  const char* driverHint = std::getenv("SDL_VIDEODRIVER");
  // A driver named in the environment wins; the offscreen fallback applies only when neither an
  // X11 nor a Wayland display is announced either.
  if (!driverHint && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    Log::Info("No display found: rendering offscreen.");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    Log::Warning(std::string("Could not start the video system: ") + SDL_GetError());
    return nullptr;
  }
  // From here on a failed return also runs the destructor, which balances the SDL_InitSubSystem
  // call above.
  std::unique_ptr<Window> w(new Window());
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;

  // OpenGL ES 3.0 first (what phones run); desktop GL 3.3 core where ES is missing.
  struct Attempt {
    int profile, major, minor;
    bool gles;
  };
  const Attempt attempts[] = {{SDL_GL_CONTEXT_PROFILE_ES, 3, 0, true}, {SDL_GL_CONTEXT_PROFILE_CORE, 3, 3, false}};
  for (const Attempt& a : attempts) {
    // SDL reads these attributes when it creates the window and context, so they are set first and
    // each attempt makes a fresh window.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, a.profile);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, a.major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, a.minor);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    w->_window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  options.width, options.height, flags);
    if (!w->_window) continue;
    w->_context = SDL_GL_CreateContext(w->_window);
    if (w->_context) {
      w->_gles = a.gles;
      break;
    }
    SDL_DestroyWindow(w->_window);
    // Null tells the check after the loop that this attempt failed, and keeps the destructor from
    // destroying the window twice.
    w->_window = nullptr;
  }
  if (!w->_window) {
    Log::Warning(std::string("Could not open a window with an OpenGL context: ") + SDL_GetError());
    return nullptr;
  }
  SDL_GL_SetSwapInterval(options.vsync ? 1 : 0);
  // On a high-DPI display the drawable can have more pixels than the requested width and height.
  SDL_GL_GetDrawableSize(w->_window, &w->_width, &w->_height);
  Log::Info(std::string("Renderer: ") + reinterpret_cast<const char*>(glGetString(GL_VERSION)) + " on " +
            SDL_GetCurrentVideoDriver());
  return w;
}

Window::~Window() {
  if (_context) SDL_GL_DeleteContext(_context);
  if (_window) SDL_DestroyWindow(_window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

bool Window::PollEvents() {
  bool open = true;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) open = false;
    if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) open = false;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
      SDL_GL_GetDrawableSize(_window, &_width, &_height);
  }
  return open;
}

void Window::Clear(const Rgba& c) {
  glViewport(0, 0, _width, _height);
  glClearColor(c.r, c.g, c.b, c.a);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Window::Present() { SDL_GL_SwapWindow(_window); }
