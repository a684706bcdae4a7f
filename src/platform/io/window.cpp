#include "platform/io/window.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#include <emscripten/html5.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

#include "platform/core/input.h"
#include "platform/core/log.h"
#include "platform/io/data_files.h"
#include "platform/io/resources.h"

#ifndef __EMSCRIPTEN__
#include <stb_image.h>
#endif

namespace {

#ifndef __EMSCRIPTEN__
// The window's icon: the menu entry's picture, shipped as assets/icon.png. Without it the window
// keeps the desktop's default.
void SetIcon(SDL_Window* window) {
  const std::string path = (Resources::Root() / "icon.png").string();
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
  if (!pixels) {
    Log::Warning("No window icon: cannot read \"" + path + "\".");
    return;
  }
  if (SDL_Surface* icon =
          SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32)) {
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
  }
  stbi_image_free(pixels);
}
#endif
// GL drivers keep caches reachable only from their own globals. Closing a window unloads the
// driver, which turns those caches into what a leak checker reports as leaks, and re-loading a
// driver in the same process is where several of them misbehave. Keep every GL library that
// the context pulled in loaded until the process ends.
void PinGraphicsLibraries() {
#ifndef __EMSCRIPTEN__  // a browser has no driver libraries to keep
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const char* name = info->dlpi_name;
        if (name && *name &&
            (std::strstr(name, "_dri.so") || std::strstr(name, "libEGL") || std::strstr(name, "libGLX") ||
             std::strstr(name, "libgallium") || std::strstr(name, "libLLVM") || std::strstr(name, "libglapi")))
          dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
#endif
}
}  // namespace

bool SdlWindow::HasDisplay() {
#ifdef __EMSCRIPTEN__
  return true;  // the page's canvas
#else
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
#endif
}

void SdlWindow::ShowMessage(const std::string& title, const std::string& text) {
#ifndef __EMSCRIPTEN__
  if (!HasDisplay()) return;
#endif
  // With the video system running SDL uses its own driver's box rather than helper programs
  // that may be missing.
  const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), nullptr) != 0)
    Log::Info(std::string("Could not show a message box: ") + SDL_GetError());
  if (started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::unique_ptr<Window> SdlWindow::Open(const WindowOptions& options, std::string* why) {
  const auto fail = [why](const std::string& reason) {
    if (why) *why = reason;
    return nullptr;
  };
#ifndef __EMSCRIPTEN__  // in a browser the page's canvas is the one display
  const char* driverHint = std::getenv("SDL_VIDEODRIVER");
  if (!driverHint && options.offscreen) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  // A window nobody can see is no window: without a display (and no driver chosen through
  // SDL_VIDEODRIVER) the caller hears so instead of running invisibly.
  if (!driverHint && !options.offscreen && !HasDisplay()) return fail("no display to open a window on");
#endif
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    Log::Warning(std::string("Could not start the video system: ") + SDL_GetError());
    return fail(std::string("could not start the video system (") + SDL_GetError() + ")");
  }
#ifndef __EMSCRIPTEN__
  // A display variable that names no running server makes SDL fall back to drawing offscreen
  // without a word: that run would be invisible.
  if (const char* driver = SDL_GetCurrentVideoDriver();
      !driverHint && !options.offscreen && driver &&
      (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string names;
    if (x && *x) names += std::string("DISPLAY=") + x;
    if (wayland && *wayland) names += (names.empty() ? "" : " or ") + std::string("WAYLAND_DISPLAY=") + wayland;
    return fail("the display " + names + " cannot be reached");
  }
#endif
  // Touches and the mouse arrive as separate pointers; SDL must not fake one from the other.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  std::unique_ptr<SdlWindow> w(new SdlWindow());
  // Pads are optional: without the subsystem the game plays on with touch, mouse and keys.
  // Controllers present at start arrive as added events like hot-plugged ones.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0)
    w->_padsAvailable = true;
  else
    Log::Info(std::string("No game controller support: ") + SDL_GetError());
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
#ifndef __EMSCRIPTEN__
  // A page enters full screen only inside a gesture's handler, through the page itself (see
  // platform/web/web_page.h); SDL's way pins the canvas at one size, rotation and all.
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
#endif

  // OpenGL ES 3.0 first (what phones run); desktop GL 3.3 core where ES is missing, or first
  // when asked for.
  struct Attempt {
    int profile, major, minor;
    bool gles;
  };
  Attempt attempts[] = {{SDL_GL_CONTEXT_PROFILE_ES, 3, 0, true}, {SDL_GL_CONTEXT_PROFILE_CORE, 3, 3, false}};
  if (options.preferDesktopGL) std::swap(attempts[0], attempts[1]);
  for (const Attempt& a : attempts) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, a.profile);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, a.major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, a.minor);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    w->_window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                  options.height, flags);
    if (!w->_window) continue;
    w->_context = SDL_GL_CreateContext(w->_window);
    if (w->_context) {
      w->_gles = a.gles;
      break;
    }
    SDL_DestroyWindow(w->_window);
    w->_window = nullptr;
  }
  if (!w->_window) {
    Log::Warning(std::string("Could not open a window with an OpenGL context: ") + SDL_GetError());
    return fail(std::string("could not open a window with an OpenGL context (") + SDL_GetError() + ")");
  }
  if (SDL_GL_SetSwapInterval(options.vsync ? 1 : 0) != 0 && options.vsync)
    Log::Info(std::string("No vsync: ") + SDL_GetError());
  w->UpdateSize();
#ifndef __EMSCRIPTEN__
  SetIcon(w->_window);
#endif
  PinGraphicsLibraries();
  w->_offscreen = std::strcmp(SDL_GetCurrentVideoDriver(), "offscreen") == 0;
  w->_fullscreen = (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  w->_flags = flags;
  w->_title = options.title;
  Log::Info(std::string("Renderer: ") + reinterpret_cast<const char*>(glGetString(GL_VERSION)) + " on " +
            SDL_GetCurrentVideoDriver() + ", " + std::to_string(w->_width) + "x" + std::to_string(w->_height) +
            " pixels");
  return w;
}

SdlWindow::~SdlWindow() {
  for (auto& pad : _pads) SDL_GameControllerClose(pad.second);
  if (_padsAvailable) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  if (_context) SDL_GL_DeleteContext(_context);
  if (_window) SDL_DestroyWindow(_window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void SdlWindow::UpdateSize() {
  SDL_GL_GetDrawableSize(_window, &_width, &_height);
  SDL_GetWindowSize(_window, &_windowWidth, &_windowHeight);
  if (_width <= 0 || _height <= 0) {
    // Some drivers (offscreen) report no drawable: the window size is the pixel size there.
    _width = _windowWidth;
    _height = _windowHeight;
  }
}

Vec2 SdlWindow::ToPixels(float x, float y) const {
  const float sx = _windowWidth > 0 ? static_cast<float>(_width) / static_cast<float>(_windowWidth) : 1.0f;
  const float sy = _windowHeight > 0 ? static_cast<float>(_height) / static_cast<float>(_windowHeight) : 1.0f;
  return Vec2(x * sx, y * sy);
}

void SdlWindow::SetSize(int width, int height) {
  if (_offscreen) {
    // The offscreen driver's surface keeps the size it was made with; a new window of the new
    // size takes over the context (and with it every GPU resource).
    SDL_Window* next =
        SDL_CreateWindow(_title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, _flags);
    if (next && SDL_GL_MakeCurrent(next, _context) == 0) {
      SDL_DestroyWindow(_window);
      _window = next;
    } else {
      Log::Warning(std::string("Could not resize the offscreen window: ") + SDL_GetError());
      if (next) SDL_DestroyWindow(next);
      SDL_GL_MakeCurrent(_window, _context);
    }
  } else {
    SDL_SetWindowSize(_window, width, height);
  }
  UpdateSize();
}

bool SdlWindow::PollEvents(InputService* input) {
  bool open = true;
#ifdef __EMSCRIPTEN__
  // The browser ends the pointer lock by itself (Esc, another tab); the game lets go of the mouse
  // with it, or the view would turn under a free cursor and the next click would not lock again.
  EmscriptenPointerlockChangeEvent lock;
  if (_captured && emscripten_get_pointerlock_status(&lock) == EMSCRIPTEN_RESULT_SUCCESS) {
    if (lock.isActive) {
      _browserLocked = true;
    } else if (_browserLocked && input) {
      input->SetPointerCaptured(false);
    }
  }
#endif
  if (input && input->PointerCaptured() != _captured) {
    _captured = input->PointerCaptured();
    _browserLocked = false;
    if (SDL_SetRelativeMouseMode(_captured ? SDL_TRUE : SDL_FALSE) != 0)
      Log::Info(std::string("Pointer capture is not available: ") + SDL_GetError());
  }
#ifndef __EMSCRIPTEN__
  if (input && input->FullscreenWanted() != _fullscreen && _window && !_offscreen) {
    _fullscreen = input->FullscreenWanted();
    if (SDL_SetWindowFullscreen(_window, _fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
      Log::Info(std::string("Full screen is not available: ") + SDL_GetError());
    UpdateSize();
  }
#endif
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type != SDL_QUIT && e.type != SDL_WINDOWEVENT && eventFilter && eventFilter(&e)) continue;
    switch (e.type) {
      case SDL_QUIT:
        open = false;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED) UpdateSize();
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        if (e.key.repeat) break;
        const bool down = e.type == SDL_KEYDOWN;
        if (input) input->InjectKey(SDL_GetKeyName(e.key.keysym.sym), down);
        break;
      }
      case SDL_MOUSEMOTION:
        if (input && e.motion.which != SDL_TOUCH_MOUSEID) {
          const Vec2 d = ToPixels(static_cast<float>(e.motion.xrel), static_cast<float>(e.motion.yrel));
          input->InjectMouseMotion(d, ToPixels(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)));
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (input && e.button.which != SDL_TOUCH_MOUSEID) {
          // SDL numbers left, middle, right; the game says left, right, middle.
          const int button = e.button.button == SDL_BUTTON_LEFT     ? 0
                             : e.button.button == SDL_BUTTON_RIGHT  ? 1
                             : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                    : -1;
          input->InjectMouseButton(button, e.type == SDL_MOUSEBUTTONDOWN,
                                   ToPixels(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
        }
        break;
      case SDL_MOUSEWHEEL:
        if (input) input->InjectWheel(e.wheel.preciseY);
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP:
        if (input) {
          const PointerPhase phase = e.type == SDL_FINGERDOWN ? PointerPhase::Down
                                     : e.type == SDL_FINGERUP ? PointerPhase::Up
                                                              : PointerPhase::Move;
          // Finger ids are large and arbitrary; the low bits stay unique among the fingers down.
          const auto id = static_cast<int32_t>(e.tfinger.fingerId & 0x7fffffff);
          input->InjectPointer(
              phase, id, Vec2(e.tfinger.x * static_cast<float>(_width), e.tfinger.y * static_cast<float>(_height)));
        }
        break;
      case SDL_CONTROLLERDEVICEADDED:
        if (SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which)) {
          const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
          bool known = false;
          for (const auto& p : _pads) known = known || p.first == id;
          if (known) {
            SDL_GameControllerClose(pad);  // opened twice: SDL counts, so give the extra back
            break;
          }
          _pads.emplace_back(id, pad);
          const char* name = SDL_GameControllerName(pad);
          Log::Info(std::string("Game controller connected: ") + (name ? name : "unnamed"));
          if (input) input->InjectGamepadAdded();
        } else {
          Log::Warning(std::string("Could not open a game controller: ") + SDL_GetError());
        }
        break;
      case SDL_CONTROLLERDEVICEREMOVED:
        for (auto it = _pads.begin(); it != _pads.end(); ++it)
          if (it->first == e.cdevice.which) {
            SDL_GameControllerClose(it->second);
            _pads.erase(it);
            Log::Info("Game controller disconnected.");
            if (input) input->InjectGamepadRemoved();
            break;
          }
        break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        if (input) {
          static constexpr struct {
            Uint8 sdl;
            GamepadButton button;
          } BUTTONS[] = {
              {SDL_CONTROLLER_BUTTON_A, GamepadButton::A},
              {SDL_CONTROLLER_BUTTON_B, GamepadButton::B},
              {SDL_CONTROLLER_BUTTON_X, GamepadButton::X},
              {SDL_CONTROLLER_BUTTON_Y, GamepadButton::Y},
              {SDL_CONTROLLER_BUTTON_BACK, GamepadButton::Back},
              {SDL_CONTROLLER_BUTTON_START, GamepadButton::Start},
              {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, GamepadButton::LeftShoulder},
              {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, GamepadButton::RightShoulder},
              {SDL_CONTROLLER_BUTTON_LEFTSTICK, GamepadButton::LeftStick},
              {SDL_CONTROLLER_BUTTON_RIGHTSTICK, GamepadButton::RightStick},
              {SDL_CONTROLLER_BUTTON_DPAD_UP, GamepadButton::DPadUp},
              {SDL_CONTROLLER_BUTTON_DPAD_DOWN, GamepadButton::DPadDown},
              {SDL_CONTROLLER_BUTTON_DPAD_LEFT, GamepadButton::DPadLeft},
              {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, GamepadButton::DPadRight},
          };
          for (const auto& b : BUTTONS)
            if (b.sdl == e.cbutton.button) input->InjectGamepadButton(b.button, e.type == SDL_CONTROLLERBUTTONDOWN);
        }
        break;
      case SDL_CONTROLLERAXISMOTION:
        if (input) {
          // SDL's sticks grow downwards in y; the game's grow upwards.
          const float v = std::max(static_cast<float>(e.caxis.value) / 32767.0f, -1.0f);
          switch (e.caxis.axis) {
            case SDL_CONTROLLER_AXIS_LEFTX:
              input->InjectGamepadAxis(GamepadAxis::LeftX, v);
              break;
            case SDL_CONTROLLER_AXIS_LEFTY:
              input->InjectGamepadAxis(GamepadAxis::LeftY, -v);
              break;
            case SDL_CONTROLLER_AXIS_RIGHTX:
              input->InjectGamepadAxis(GamepadAxis::RightX, v);
              break;
            case SDL_CONTROLLER_AXIS_RIGHTY:
              input->InjectGamepadAxis(GamepadAxis::RightY, -v);
              break;
            case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
              input->InjectGamepadAxis(GamepadAxis::LeftTrigger, v);
              break;
            case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
              input->InjectGamepadAxis(GamepadAxis::RightTrigger, v);
              break;
            default:
              break;
          }
        }
        break;
      default:
        break;
    }
  }
  if (input) input->SetScreenSize(_width, _height);
  return open;
}

void SdlWindow::Clear(const Rgba& c) {
  glViewport(0, 0, _width, _height);
  glClearColor(c.r, c.g, c.b, c.a);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void SdlWindow::Present() {
  if (_offscreen) {
    // The offscreen driver's swap is a no-op: nothing would wait for the frame to be drawn, so
    // frames would pile up in a software GL and timings would leave the drawing out. Waiting
    // here is what a swap does on a screen.
    glFinish();
    return;
  }
  SDL_GL_SwapWindow(_window);
}

#ifdef __EMSCRIPTEN__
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

std::filesystem::path SdlWindow::NextScreenshotPath() const {
  return ::NextScreenshotPath(DataFiles::ScreenshotFolder(), std::time(nullptr));
}

void SdlWindow::ScreenshotSaved([[maybe_unused]] const std::filesystem::path& path) {
#ifdef __EMSCRIPTEN__
  blockgame_offer_download(path.string().c_str(), "image/png");
#endif
}

std::filesystem::path HeadlessWindow::NextScreenshotPath() const {
  return ::NextScreenshotPath(DataFiles::ScreenshotFolder(), std::time(nullptr));
}
