// Scripted input: events at given frames, read from a text file (--input FILE), replayed into
// the same input path as real events so that soaks, crash tests and bug reports repeat.
//
// One event per line, '#' starts a comment, blank lines are ignored. Every line starts with the
// frame (counted from 0) at whose start the event arrives; lines need not be in frame order.
//
//   <frame> key <Name> down|up          a key by its platform name ("W", "Space", "Escape", "1")
//   <frame> mouse move <dx> <dy>        relative motion in pixels (what looking with the mouse sends)
//   <frame> mouse at <x> <y>            the cursor moves to (x, y) in pixels from the top left
//   <frame> mouse down|up left|right|middle   a button, at the cursor's position
//   <frame> wheel <steps>               mouse wheel, positive away from the player
//   <frame> touch down|move|up <id> <x> <y>   a finger (id 0..9) at (x, y) in pixels
//   <frame> quit                        the run ends as if the window was closed
//
// With a window the events go into SDL's queue and arrive through the window's own event pump
// (and the UI's event filter) exactly as a player's would; headless runs have no event pump, so
// the events go straight into the input service, which is where the pump would put them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/input.h"
#include "platform/core/types.h"

class InputScript final : public InputSource {
 public:
  enum class Kind : uint8_t { Key, MouseMove, MouseAt, MouseButton, Wheel, Touch, Quit };
  struct Event {
    long frame = 0;
    Kind kind = Kind::Quit;
    bool down = false;
    int button = 0;  // mouse button 0 left, 1 right, 2 middle; touch: 0 down, 1 move, 2 up
    int32_t id = 0;  // finger
    Vec2 value{0};   // motion, position or wheel steps (x)
    std::string key;
  };

  // Parses a whole script. On the first bad line returns false with `error` naming the line.
  bool Parse(std::string_view text, std::string* error);
  // Reads and parses a file (at most 64 MiB).
  bool Load(const std::filesystem::path& file, std::string* error);

  // Delivers the events of `frame` (call once per frame, frames rising, before the event pump).
  // toSdlQueue: a window is open and pumps SDL's queue. Returns false once "quit" was delivered.
  bool Deliver(long frame, InputService& input, bool toSdlQueue) override;

  const std::vector<Event>& Events() const { return _events; }
  // The last frame that has an event; -1 when there is none.
  long LastFrame() const { return _events.empty() ? -1 : _events.back().frame; }

 private:
  void DeliverToSdl(const Event& e);
  void DeliverToInput(const Event& e, InputService& input);

  std::vector<Event> _events;  // in frame order (stable for one frame's events)
  size_t _next = 0;
  Vec2 _cursor{0};
};
