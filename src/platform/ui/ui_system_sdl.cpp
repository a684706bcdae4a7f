// SDL events to UI pointer, text and key events. Pointers are queued like injected ones and
// handled in the frame's input step.
#include <SDL.h>

#include <algorithm>

#include "platform/ui/ui_system.h"
#include "platform/ui/ui_widget.h"

namespace {
// Window coordinates (points, top-left origin) to screen pixels (bottom-left origin).
Vec2 FromWindow(Uint32 windowId, int x, int y, int screenW, int screenH) {
  int ww = screenW, wh = screenH;
  if (SDL_Window* w = SDL_GetWindowFromID(windowId)) SDL_GetWindowSize(w, &ww, &wh);
  ww = std::max(ww, 1);
  wh = std::max(wh, 1);
  const float sx = static_cast<float>(screenW) / static_cast<float>(ww);
  const float sy = static_cast<float>(screenH) / static_cast<float>(wh);
  return {(static_cast<float>(x) + 0.5f) * sx, static_cast<float>(screenH) - (static_cast<float>(y) + 0.5f) * sy};
}
}  // namespace

bool UiSystem::HandleSdlEvent(const void* sdlEvent) {
  if (!sdlEvent) return false;
  const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
  const auto taken = [this](int id) {
    return std::find(_sdlPointersTaken.begin(), _sdlPointersTaken.end(), id) != _sdlPointersTaken.end();
  };
  // A press belongs to the UI when a widget lies under it now; the rest of that press follows.
  const auto down = [&](int id, Vec2 p) {
    InjectPointerDown(id, p);
    const bool hit = WidgetAt(p) != nullptr;
    if (hit && !taken(id)) _sdlPointersTaken.push_back(id);
    return hit;
  };
  const auto up = [&](int id, Vec2 p) {
    InjectPointerUp(id, p);
    const bool was = taken(id);
    std::erase(_sdlPointersTaken, id);
    return was;
  };
  // A captured mouse turns the view: its buttons and motion are the game's, whatever widget
  // the hidden cursor happens to rest on.
  const bool mouseEvent = e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP || e.type == SDL_MOUSEMOTION;
  if (mouseEvent && SDL_GetRelativeMouseMode() && !taken(UiPointerEvent::MOUSE_POINTER_ID)) return false;
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
      // Touches also arrive as mouse events; the finger events below carry them.
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return false;
      return down(UiPointerEvent::MOUSE_POINTER_ID,
                  FromWindow(e.button.windowID, e.button.x, e.button.y, _screenWidth, _screenHeight));
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID || !(e.motion.state & SDL_BUTTON_LMASK)) return false;
      InjectPointerMove(UiPointerEvent::MOUSE_POINTER_ID,
                        FromWindow(e.motion.windowID, e.motion.x, e.motion.y, _screenWidth, _screenHeight));
      return taken(UiPointerEvent::MOUSE_POINTER_ID);
    case SDL_MOUSEBUTTONUP:
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return false;
      return up(UiPointerEvent::MOUSE_POINTER_ID,
                FromWindow(e.button.windowID, e.button.x, e.button.y, _screenWidth, _screenHeight));
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // Finger coordinates are fractions of the window, y down.
      const Vec2 p(e.tfinger.x * static_cast<float>(_screenWidth),
                   (1 - e.tfinger.y) * static_cast<float>(_screenHeight));
      const int64_t finger = static_cast<int64_t>(e.tfinger.fingerId);
      auto it = _fingerIds.find(finger);
      if (e.type == SDL_FINGERDOWN) {
        if (it == _fingerIds.end()) {
          // The smallest pointer id no finger holds, so ids stay small and reusable.
          int id = 0;
          while (std::any_of(_fingerIds.begin(), _fingerIds.end(), [id](const auto& kv) { return kv.second == id; }))
            ++id;
          it = _fingerIds.emplace(finger, id).first;
        }
        return down(it->second, p);
      }
      if (it == _fingerIds.end()) return false;
      const int id = it->second;
      if (e.type == SDL_FINGERMOTION) {
        InjectPointerMove(id, p);
        return taken(id);
      }
      _fingerIds.erase(it);
      return up(id, p);
    }
    case SDL_TEXTINPUT:
      if (!_focused) return false;
      InjectText(e.text.text);
      return true;
    case SDL_KEYDOWN:
      if (!_focused) return false;
      if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) {
        InjectKey(UiKey::Enter);
        return true;
      }
      if (e.key.keysym.sym == SDLK_BACKSPACE) {
        InjectKey(UiKey::Backspace);
        return true;
      }
      return true;  // other keys while typing are the text input's, not the game's
    default:
      return false;
  }
}

void UiSystem::SetTextInputActive(bool active) {
  // Desktop SDL delivers text all the time; phones need the on-screen keyboard raised.
  if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasScreenKeyboardSupport()) return;
  if (active) {
    SDL_StartTextInput();
  } else {
    SDL_StopTextInput();
  }
}
