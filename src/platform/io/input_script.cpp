/*
 * Replays a text script of input events, each line giving a frame number and what happens on it.
 * Parse, which Load calls after reading a file, checks the text and sorts the events by frame.
 * Deliver then walks them with an index that only moves forward, so it expects rising frame
 * numbers. Due events go either straight into an InputService or into SDL's event queue, and both
 * routes track the mouse in _cursor.
 */
#include "platform/io/input_script.h"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <system_error>

#include "platform/core/input.h"

namespace {
// The words are views into the line, not copies, so they last only as long as the script text.
// Runs of blanks produce no empty words.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

// from_chars stops at the first character that does not fit, so the end is checked too: "12"
// passes, "12x" and an empty word fail.
bool ToLong(std::string_view w, long& out) {
  const auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), out);
  return ec == std::errc() && p == w.data() + w.size();
}

// from_chars also accepts "inf" and "nan", hence the isfinite test. The limit of a million keeps a
// single value well inside SDL's 32-bit integer fields.
bool ToFloat(std::string_view w, float& out) {
  const auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), out);
  return ec == std::errc() && p == w.data() + w.size() && std::isfinite(out) && std::fabs(out) <= 1e6f;
}

bool UpDown(std::string_view w, bool& down) {
  if (w == "down") return down = true, true;
  if (w == "up") return down = false, true;
  return false;
}

// Key names are single words in the script; SDL's two-word names ("Left Shift") are written
// with an underscore ("Left_Shift").
std::string KeyName(std::string_view w) {
  std::string name(w);
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

// Why the words are not an event, or nullptr.
const char* ParseEvent(const std::vector<std::string_view>& w, InputScript::Event& e) {
  using Kind = InputScript::Kind;
  if (w.size() < 2) return "expected a frame and an event";
  if (!ToLong(w[0], e.frame) || e.frame < 0) return "the frame is not a whole number (0 or more)";
  const std::string_view what = w[1];
  if (what == "quit") {
    e.kind = Kind::Quit;
    return w.size() == 2 ? nullptr : "quit takes nothing more";
  }
  if (what == "key") {
    e.kind = Kind::Key;
    if (w.size() != 4 || !UpDown(w[3], e.down)) return "expected: key <Name> down|up";
    // SDL ignores case here, so "left_shift" finds the key that is then stored as "Left Shift".
    // Both spellings thus end up on one key slot.
    const SDL_Keycode sym = SDL_GetKeyFromName(KeyName(w[2]).c_str());
    if (sym == SDLK_UNKNOWN) return "unknown key name";
    e.key = SDL_GetKeyName(sym);  // the spelling the window's pump reports
    return nullptr;
  }
  if (what == "mouse") {
    // The word count, frame included, is tested along with the sub-command. "5 mouse move 3" has
    // four words, so it misses this branch, fails UpDown and gets the usage text.
    if (w.size() == 5 && (w[2] == "move" || w[2] == "at")) {
      e.kind = w[2] == "move" ? Kind::MouseMove : Kind::MouseAt;
      if (!ToFloat(w[3], e.value.x) || !ToFloat(w[4], e.value.y)) return "expected two numbers";
      return nullptr;
    }
    if (w.size() == 4 && UpDown(w[2], e.down)) {
      e.kind = Kind::MouseButton;
      if (w[3] == "left")
        e.button = 0;
      else if (w[3] == "right")
        e.button = 1;
      else if (w[3] == "middle")
        e.button = 2;
      else
        return "the button is left, right or middle";
      return nullptr;
    }
    return "expected: mouse move <dx> <dy> | mouse at <x> <y> | mouse down|up left|right|middle";
  }
  if (what == "wheel") {
    e.kind = Kind::Wheel;
    if (w.size() != 3 || !ToFloat(w[2], e.value.x)) return "expected: wheel <steps>";
    return nullptr;
  }
  if (what == "touch") {
    e.kind = Kind::Touch;
    long id = 0;
    if (w.size() != 6) return "expected: touch down|move|up <id> <x> <y>";
    // A touch keeps its phase in button: 0 down, 1 move, 2 up. Both delivery methods decode these
    // numbers, so the three places must change together.
    if (w[2] == "down")
      e.button = 0;
    else if (w[2] == "move")
      e.button = 1;
    else if (w[2] == "up")
      e.button = 2;
    else
      return "the touch phase is down, move or up";
    if (!ToLong(w[3], id) || id < 0 || id > 9) return "the finger id is 0 to 9";
    e.id = static_cast<int32_t>(id);
    if (!ToFloat(w[4], e.value.x) || !ToFloat(w[5], e.value.y)) return "expected two numbers";
    return nullptr;
  }
  return "unknown event (key, mouse, wheel, touch or quit)";
}
}  // namespace

// All or nothing: the first bad line empties the list and returns false, so half a script is never
// replayed.
bool InputScript::Parse(std::string_view text, std::string* error) {
  _events.clear();
  _next = 0;
  size_t lineNumber = 0;
  while (!text.empty()) {
    size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(0, end);
    // A last line without an ending has end equal to text.size(). With 7 bytes left, min(7, 8)
    // removes 7 rather than running past the view.
    text.remove_prefix(std::min(text.size(), end + 1));
    ++lineNumber;
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const auto words = Words(line);
    if (words.empty()) continue;
    Event e;
    if (const char* why = ParseEvent(words, e)) {
      if (error) *error = "line " + std::to_string(lineNumber) + ": " + why;
      _events.clear();
      return false;
    }
    _events.push_back(std::move(e));
  }
  // Deliver stops at the first event that is not due, so it needs this order. The sort is stable,
  // so a down and an up on the same frame stay as written.
  std::stable_sort(_events.begin(), _events.end(), [](const Event& a, const Event& b) { return a.frame < b.frame; });
  return true;
}

bool InputScript::Load(const std::filesystem::path& file, std::string* error) {
  constexpr std::uintmax_t MAX_BYTES = 64u << 20;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    if (error) *error = file.string() + " is not a readable file";
    return false;
  }
  // The size is checked before the buffer is allocated, and ec decides which of the two messages
  // is given.
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size > MAX_BYTES) {
    if (error) *error = file.string() + (ec ? " cannot be read" : " is larger than 64 MiB");
    return false;
  }
  std::string text(static_cast<size_t>(size), '\0');
  std::ifstream in(file, std::ios::binary);
  in.read(text.data(), static_cast<std::streamsize>(size));
  // Drops the zero fill at the end if fewer bytes arrived than the size promised.
  text.resize(static_cast<size_t>(in.gcount()));
  std::string why;
  if (!Parse(text, &why)) {
    if (error) *error = file.string() + ", " + why;
    return false;
  }
  return true;
}

// Sends each event once, on the first call whose frame has reached it: with calls for 8 and then
// 12, an event at 10 goes out at 12. Only the call that reaches a quit returns false, so the
// caller must act on it then; other events due in that call are still sent.
bool InputScript::Deliver(long frame, InputService& input, bool toSdlQueue) {
  bool running = true;
  for (; _next < _events.size() && _events[_next].frame <= frame; ++_next) {
    const Event& e = _events[_next];
    if (e.kind == Kind::Quit) running = false;
    if (toSdlQueue) {
      DeliverToSdl(e);
    } else {
      DeliverToInput(e, input);
    }
  }
  return running;
}

// The events are only queued here and take effect at the input service's next BeginFrame.
void InputScript::DeliverToInput(const Event& e, InputService& input) {
  switch (e.kind) {
    case Kind::Key:
      input.InjectKey(e.key, e.down);
      break;
    case Kind::MouseMove:
      _cursor += e.value;
      input.InjectMouseMotion(e.value, _cursor);
      break;
    case Kind::MouseAt:
      // The delta must be taken before _cursor changes, or it would be zero. From (100, 50),
      // "mouse at 130 40" gives a delta of (30, -10).
      input.InjectMouseMotion(e.value - _cursor, e.value);
      _cursor = e.value;
      break;
    case Kind::MouseButton:
      // The script gives no position for a button, so it acts where the last mouse event left the
      // cursor.
      input.InjectMouseButton(e.button, e.down, _cursor);
      break;
    case Kind::Wheel:
      input.InjectWheel(e.value.x);
      break;
    case Kind::Touch:
      input.InjectPointer(e.button == 0   ? PointerPhase::Down
                          : e.button == 2 ? PointerPhase::Up
                                          : PointerPhase::Move,
                          e.id, e.value);
      break;
    case Kind::Quit:
      break;
  }
}

void InputScript::DeliverToSdl(const Event& e) {
  SDL_Event ev;
  SDL_zero(ev);
  const Uint32 now = SDL_GetTicks();
  // Without a current GL window the id is 0 and the size stays 1 by 1, so touch coordinates pass
  // through undivided.
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  const Uint32 windowId = window ? SDL_GetWindowID(window) : 0;
  int width = 1, height = 1;
  if (window) SDL_GL_GetDrawableSize(window, &width, &height);
  auto at = [](float v) { return static_cast<Sint32>(std::lround(v)); };
  switch (e.kind) {
    case Kind::Key: {
      ev.type = e.down ? SDL_KEYDOWN : SDL_KEYUP;
      ev.key.timestamp = now;
      ev.key.windowID = windowId;
      ev.key.state = e.down ? SDL_PRESSED : SDL_RELEASED;
      ev.key.keysym.sym = SDL_GetKeyFromName(e.key.c_str());
      ev.key.keysym.scancode = SDL_GetScancodeFromKey(ev.key.keysym.sym);
      break;
    }
    case Kind::MouseMove:
    case Kind::MouseAt: {
      // Both kinds are reduced to a target position. _cursor keeps it unrounded, so two moves of
      // 0.4 from 0 report x as 0 and then 1.
      const Vec2 to = e.kind == Kind::MouseMove ? _cursor + e.value : e.value;
      const Vec2 rel = to - _cursor;
      _cursor = to;
      ev.type = SDL_MOUSEMOTION;
      ev.motion.timestamp = now;
      ev.motion.windowID = windowId;
      ev.motion.x = at(to.x);
      ev.motion.y = at(to.y);
      ev.motion.xrel = at(rel.x);
      ev.motion.yrel = at(rel.y);
      break;
    }
    case Kind::MouseButton:
      ev.type = e.down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
      ev.button.timestamp = now;
      ev.button.windowID = windowId;
      // SDL numbers the middle button before the right one, unlike the script's 0, 1, 2, so the
      // values are mapped one by one.
      ev.button.button = e.button == 0 ? SDL_BUTTON_LEFT : e.button == 1 ? SDL_BUTTON_RIGHT : SDL_BUTTON_MIDDLE;
      ev.button.state = e.down ? SDL_PRESSED : SDL_RELEASED;
      ev.button.clicks = 1;
      ev.button.x = at(_cursor.x);
      ev.button.y = at(_cursor.y);
      break;
    case Kind::Wheel:
      ev.type = SDL_MOUSEWHEEL;
      ev.wheel.timestamp = now;
      ev.wheel.windowID = windowId;
      // y holds rounded steps and preciseY the exact amount: 0.4 gives 0 and 0.4.
      ev.wheel.y = at(e.value.x);
      ev.wheel.preciseY = e.value.x;
      ev.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
      break;
    case Kind::Touch:
      ev.type = e.button == 0 ? SDL_FINGERDOWN : e.button == 2 ? SDL_FINGERUP : SDL_FINGERMOTION;
      ev.tfinger.timestamp = now;
      ev.tfinger.touchId = 1;
      ev.tfinger.fingerId = e.id;
      // SDL finger positions are fractions of the window, while the script uses drawable pixels:
      // 640 in a width of 1280 becomes 0.5.
      ev.tfinger.x = e.value.x / static_cast<float>(std::max(width, 1));
      ev.tfinger.y = e.value.y / static_cast<float>(std::max(height, 1));
      ev.tfinger.pressure = e.button == 2 ? 0.0f : 1.0f;
      ev.tfinger.windowID = windowId;
      break;
    case Kind::Quit:
      ev.type = SDL_QUIT;
      break;
  }
  // SDL copies the event into its queue, so a local variable is enough.
  SDL_PushEvent(&ev);
}
