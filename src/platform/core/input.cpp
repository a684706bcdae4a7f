/*
 * Turns a queue of input events into state that holds still for a whole frame. The Inject methods
 * check their arguments and append to the queue; apart from giving a new key name its slot, they
 * change nothing a getter reads. BeginFrame clears what lasted one frame, replays the queue in
 * arrival order, then derives the triggers and the pad-in-use flag from the result. Getters called
 * between two BeginFrame calls therefore agree with each other.
 */
#include "platform/core/input.h"

#include <algorithm>
#include <cmath>

// Returns null for a name that has had no event yet. The pointer is for immediate use, since a new
// key in KeySlot may move the list.
const InputService::KeyState* InputService::FindKey(std::string_view name) const {
  for (const KeyState& k : _keys)
    if (k.name == name) return &k;
  return nullptr;
}

// Finds or creates the key's entry. Entries are never removed or reordered, so a queued index
// stays valid even when the list grows before BeginFrame reads it.
int InputService::KeySlot(std::string_view name) {
  for (size_t i = 0; i < _keys.size(); ++i)
    if (_keys[i].name == name) return static_cast<int>(i);
  _keys.push_back({std::string(name)});
  return static_cast<int>(_keys.size() - 1);
}

// A key without a slot reads as not held, and asking for it does not create one.
bool InputService::GetKey(std::string_view name) const {
  const KeyState* k = FindKey(name);
  return k && k->held;
}
bool InputService::GetKeyDown(std::string_view name) const {
  const KeyState* k = FindKey(name);
  return k && k->pressed;
}
bool InputService::GetKeyUp(std::string_view name) const {
  const KeyState* k = FindKey(name);
  return k && k->released;
}

float InputService::GetAxis(std::string_view name) const {
  if (name == "Mouse X") return _mouseDelta.x;
  if (name == "Mouse Y") return -_mouseDelta.y;  // screen y grows downwards, the axis upwards
  if (name == "Mouse ScrollWheel") return _wheel;
  return 0;
}

bool InputService::GetMouseButton(int b) const { return b >= 0 && b < MOUSE_BUTTONS && _buttonHeld[b]; }
bool InputService::GetMouseButtonDown(int b) const { return b >= 0 && b < MOUSE_BUTTONS && _buttonPressed[b]; }
bool InputService::GetMouseButtonUp(int b) const { return b >= 0 && b < MOUSE_BUTTONS && _buttonReleased[b]; }

// Both sizes stay at least 1, so a width of 0 is stored as 1 and dividing by the size is possible.
void InputService::SetScreenSize(int width, int height) {
  _screenWidth = std::max(width, 1);
  _screenHeight = std::max(height, 1);
}

void InputService::InjectKey(std::string_view name, bool down) {
  if (name.empty()) return;
  Queued q{QueuedKind::Key};
  q.id = KeySlot(name);
  q.down = down;
  _queue.push_back(q);
}

void InputService::InjectMouseMotion(Vec2 delta, Vec2 position) {
  Queued q{QueuedKind::Motion};
  q.a = delta;
  q.b = position;
  _queue.push_back(q);
}

// The range check here is what lets BeginFrame index the button arrays without one.
void InputService::InjectMouseButton(int button, bool down, Vec2 position) {
  if (button < 0 || button >= MOUSE_BUTTONS) return;
  Queued q{QueuedKind::Button};
  q.id = button;
  q.down = down;
  q.b = position;
  _queue.push_back(q);
}

void InputService::InjectWheel(float steps) {
  Queued q{QueuedKind::Wheel};
  q.a = Vec2(steps, 0);
  _queue.push_back(q);
}

void InputService::InjectPointer(PointerPhase phase, int32_t pointerId, Vec2 position) {
  Queued q{QueuedKind::Pointer};
  q.phase = phase;
  q.id = pointerId;
  q.b = position;
  _queue.push_back(q);
}

bool InputService::GetGamepadButton(GamepadButton b) const {
  // As an unsigned index one comparison bounds it, and Count itself is rejected too.
  const auto i = static_cast<size_t>(b);
  return i < PAD_BUTTONS && _padHeld[i];
}
bool InputService::GetGamepadButtonDown(GamepadButton b) const {
  const auto i = static_cast<size_t>(b);
  return i < PAD_BUTTONS && _padPressed[i];
}
bool InputService::GetGamepadButtonUp(GamepadButton b) const {
  const auto i = static_cast<size_t>(b);
  return i < PAD_BUTTONS && _padReleased[i];
}
float InputService::GetGamepadAxis(GamepadAxis a) const {
  const auto i = static_cast<size_t>(a);
  return i < PAD_AXES ? _padAxes[i] : 0.0f;
}

Vec2 InputService::GamepadStick(bool right) const {
  const Vec2 raw =
      right
          ? Vec2(_padAxes[static_cast<size_t>(GamepadAxis::RightX)], _padAxes[static_cast<size_t>(GamepadAxis::RightY)])
          : Vec2(_padAxes[static_cast<size_t>(GamepadAxis::LeftX)], _padAxes[static_cast<size_t>(GamepadAxis::LeftY)]);
  const float length = std::sqrt(raw.x * raw.x + raw.y * raw.y);
  // This also catches a centred stick, whose length of 0 would otherwise be a divisor below.
  if (length <= STICK_DEAD_ZONE) return Vec2(0);
  // Radial dead zone, rescaled so that the edge of the zone is 0 and full tilt is 1.
  const float scaled = std::min((length - STICK_DEAD_ZONE) / (1 - STICK_DEAD_ZONE), 1.0f);
  // Dividing by length keeps the direction and replaces the magnitude. With a zone of 0.2, (0.6,
  // 0) scales to 0.4 / 0.8 = 0.5 and gives (0.5, 0); a corner at (1, 1) is capped to length 1,
  // about (0.71, 0.71).
  return raw * (scaled / length);
}

void InputService::InjectGamepadAdded() { _queue.push_back(Queued{QueuedKind::PadAdded}); }
void InputService::InjectGamepadRemoved() { _queue.push_back(Queued{QueuedKind::PadRemoved}); }

void InputService::InjectGamepadButton(GamepadButton button, bool down) {
  if (static_cast<size_t>(button) >= PAD_BUTTONS) return;
  Queued q{QueuedKind::PadButton};
  q.id = static_cast<int32_t>(button);
  q.down = down;
  _queue.push_back(q);
}

void InputService::InjectGamepadAxis(GamepadAxis axis, float value) {
  // NaN has to be stopped here because std::clamp would let it through.
  if (static_cast<size_t>(axis) >= PAD_AXES || !std::isfinite(value)) return;
  const bool trigger = axis == GamepadAxis::LeftTrigger || axis == GamepadAxis::RightTrigger;
  Queued q{QueuedKind::PadAxis};
  q.id = static_cast<int32_t>(axis);
  // Triggers have no negative side: -0.1 becomes 0 for a trigger but stays -0.1 for a stick.
  q.a = Vec2(std::clamp(value, trigger ? 0.0f : -1.0f, 1.0f), 0);
  _queue.push_back(q);
}

void InputService::BeginFrame() {
  // Only the edges and per-frame sums are reset. Held flags, stick and trigger positions and
  // active pointers carry over, as the events report changes only.
  for (KeyState& k : _keys) k.pressed = k.released = false;
  for (int b = 0; b < MOUSE_BUTTONS; ++b) _buttonPressed[b] = _buttonReleased[b] = false;
  _pointerEvents.clear();
  _mouseDelta = Vec2(0);
  _wheel = 0;
  for (size_t b = 0; b < PAD_BUTTONS; ++b) _padPressed[b] = _padReleased[b] = false;
  _triggerPressed[0] = _triggerPressed[1] = false;
  bool padPressed = false;

  // Keeps the list of pointers that are down and records the event. A repeated Down adds no second
  // entry, so one Up is enough to end the pointer.
  auto pointer = [this](PointerPhase phase, int32_t id, Vec2 at) {
    auto it = std::find(_activePointers.begin(), _activePointers.end(), id);
    if (phase == PointerPhase::Down) {
      if (it == _activePointers.end()) _activePointers.push_back(id);
    } else if (it == _activePointers.end()) {
      return;  // a move or lift of a pointer that never went down (or already went up)
    } else if (phase == PointerPhase::Up) {
      _activePointers.erase(it);
    }
    _pointerEvents.push_back({phase, id, at});
  };

  for (const Queued& q : _queue) {
    switch (q.kind) {
      case QueuedKind::Key: {
        KeyState& k = _keys[static_cast<size_t>(q.id)];
        // Comparing with the held flag makes a repeated down count once. A tap that starts and
        // ends within one frame leaves pressed and released both true and held false.
        if (q.down && !k.held) k.pressed = true;
        if (!q.down && k.held) k.released = true;
        k.held = q.down;
        break;
      }
      case QueuedKind::Motion:
        _mouseDelta += q.a;
        _mousePosition = q.b;
        // Uses the button state at this point of the queue, so motion queued before the press
        // gives no Move and motion queued after it does.
        if (_buttonHeld[0]) pointer(PointerPhase::Move, MOUSE_POINTER, q.b);
        break;
      case QueuedKind::Button: {
        const auto b = static_cast<size_t>(q.id);
        if (q.down && !_buttonHeld[b]) _buttonPressed[b] = true;
        if (!q.down && _buttonHeld[b]) _buttonReleased[b] = true;
        _buttonHeld[b] = q.down;
        _mousePosition = q.b;
        if (b == 0) pointer(q.down ? PointerPhase::Down : PointerPhase::Up, MOUSE_POINTER, q.b);
        break;
      }
      case QueuedKind::Wheel:
        _wheel += q.a.x;
        break;
      case QueuedKind::Pointer:
        pointer(q.phase, q.id, q.b);
        break;
      case QueuedKind::PadAdded:
        ++_gamepads;
        break;
      case QueuedKind::PadRemoved:
        // The pads share one state and the one that went may have held something: let go of
        // everything rather than leave a button stuck (a pad still there sends fresh values
        // as soon as it is touched).
        _gamepads = std::max(_gamepads - 1, 0);
        for (size_t b = 0; b < PAD_BUTTONS; ++b) {
          if (_padHeld[b]) _padReleased[b] = true;
          _padHeld[b] = false;
        }
        // Zeroed axes also let go of the triggers, which are worked out after the queue.
        for (float& a : _padAxes) a = 0;
        break;
      case QueuedKind::PadButton: {
        const auto b = static_cast<size_t>(q.id);
        if (q.down && !_padHeld[b]) _padPressed[b] = padPressed = true;
        if (!q.down && _padHeld[b]) _padReleased[b] = true;
        _padHeld[b] = q.down;
        break;
      }
      case QueuedKind::PadAxis:
        _padAxes[static_cast<size_t>(q.id)] = q.a.x;
        break;
    }
  }
  _queue.clear();

  // Triggers become buttons once per frame, from where they rest now.
  const float triggers[2] = {_padAxes[static_cast<size_t>(GamepadAxis::LeftTrigger)],
                             _padAxes[static_cast<size_t>(GamepadAxis::RightTrigger)]};
  for (int t = 0; t < 2; ++t) {
    // The limit depends on the previous state: a pull to 0.6 holds, easing to 0.4 still holds, 0.2
    // lets go, and returning to 0.4 is not enough to hold again.
    const bool held = _triggerHeld[t] ? triggers[t] >= TRIGGER_UP : triggers[t] > TRIGGER_DOWN;
    if (held && !_triggerHeld[t]) _triggerPressed[t] = padPressed = true;
    _triggerHeld[t] = held;
  }
  const bool sticksMoving = GamepadStick(false) != Vec2(0) || GamepadStick(true) != Vec2(0);
  // A button or trigger counts only in the frame it goes down, while a stick counts for as long as
  // it is outside its dead zone.
  _gamepadUsed = padPressed || sticksMoving;
}
