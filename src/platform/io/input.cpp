/*
 * Collects raw input events and turns them into state the game can poll. The Inject methods only
 * append to a queue; BeginFrame drains it in arrival order and rebuilds that frame's presses,
 * releases, movement and pointer events. An injected event therefore stays invisible to the
 * getters until the next BeginFrame, and its press or release lasts until the one after.
 */
#include "platform/io/input.h"

#include <algorithm>

// Null means the name never went through InjectKey, which the getters treat as not held. The
// pointer refers into _keys, which KeySlot can grow, so it must not be kept.
const InputService::KeyState* InputService::FindKey(std::string_view name) const {
  for (const KeyState& k : _keys)
    if (k.name == name) return &k;
  return nullptr;
}

// Slots are added but not removed or reordered here, so the index InjectKey queues still means the
// same key in BeginFrame.
int InputService::KeySlot(std::string_view name) {
  for (size_t i = 0; i < _keys.size(); ++i)
    if (_keys[i].name == name) return static_cast<int>(i);
  _keys.push_back({std::string(name)});
  return static_cast<int>(_keys.size() - 1);
}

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

void InputService::InjectMouseButton(int button, bool down, Vec2 position) {
  // Checked on entry because BeginFrame indexes the button arrays with this id unchecked.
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

void InputService::BeginFrame() {
  // Only the edges are cleared; held carries over until an opposite event arrives.
  for (KeyState& k : _keys) k.pressed = k.released = false;
  for (int b = 0; b < MOUSE_BUTTONS; ++b) _buttonPressed[b] = _buttonReleased[b] = false;
  _pointerEvents.clear();
  _mouseDelta = Vec2(0);
  _wheel = 0;

  // Down registers the id once, and the other phases pass only for a registered id. Mouse and
  // touch both go through here.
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
        // Comparing with held keeps a repeated down from setting a second press. A down and an up
        // in one queue set both pressed and released and leave held false, so a quick tap is not
        // lost.
        if (q.down && !k.held) k.pressed = true;
        if (!q.down && k.held) k.released = true;
        k.held = q.down;
        break;
      }
      case QueuedKind::Motion:
        _mouseDelta += q.a;
        _mousePosition = q.b;
        // _buttonHeld is as of this point in the queue, so motion queued before the press makes no
        // pointer move.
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
      case QueuedKind::Wheel: _wheel += q.a.x; break;
      case QueuedKind::Pointer: pointer(q.phase, q.id, q.b); break;
    }
  }
  _queue.clear();
}
