// The input service: key, mouse and pointer state for one frame.
//
// Everything arrives as queued events, from the window's event pump or injected by tests and
// scripted runs; the engine turns the queue into this frame's state at frame step 2, so "pressed
// this frame" means "went down since the previous frame's step 2". Positions are in drawable
// pixels from the top-left corner of the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/types.h"

enum class PointerPhase { Down, Move, Up };

// A game controller's buttons and axes, in the layout of the common pad (A at the bottom of the
// four face buttons). Several connected pads feed one state: a second pad simply also plays.
enum class GamepadButton : uint8_t {
  A,
  B,
  X,
  Y,
  Back,
  Start,
  LeftShoulder,
  RightShoulder,
  LeftStick,
  RightStick,
  DPadUp,
  DPadDown,
  DPadLeft,
  DPadRight,
  Count
};
// Sticks from -1 to 1, x to the right and y UP (pushed away from the player); triggers 0 to 1.
enum class GamepadAxis : uint8_t { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger, Count };

struct PointerEvent {
  PointerPhase phase = PointerPhase::Down;
  // MOUSE_POINTER for the mouse; touch fingers count from 0 in the order they touched.
  int32_t pointerId = 0;
  Vec2 position{0};
};

class InputService {
 public:
  static constexpr int32_t MOUSE_POINTER = -1;
  static constexpr int MOUSE_BUTTONS = 3;  // 0 left, 1 right, 2 middle

  // --- this frame's state ---
  // Key names as the platform spells them: "W", "Space", "Left Shift", "Escape", "F2", "1".
  bool GetKey(std::string_view name) const;      // held
  bool GetKeyDown(std::string_view name) const;  // went down this frame
  bool GetKeyUp(std::string_view name) const;    // went up this frame
  // "Mouse X" / "Mouse Y": mouse movement this frame in pixels (y positive upwards);
  // "Mouse ScrollWheel": wheel steps this frame. Unknown names read 0.
  float GetAxis(std::string_view name) const;
  bool GetMouseButton(int button) const;
  bool GetMouseButtonDown(int button) const;
  bool GetMouseButtonUp(int button) const;
  Vec2 MousePosition() const { return _mousePosition; }
  float MouseWheel() const { return _wheel; }
  // Pointer events of this frame in arrival order (mouse buttons and touch fingers).
  const std::vector<PointerEvent>& PointerEvents() const { return _pointerEvents; }
  // Pointers down now (mouse while its left button is held, and fingers).
  size_t ActivePointerCount() const { return _activePointers.size(); }

  // Game controllers. A stick reads (0, 0) inside its dead zone and grows from 0 at its edge
  // to length 1 at full tilt; a trigger counts as held past TRIGGER_DOWN and as let go below
  // TRIGGER_UP, so a trigger resting half way does not flicker.
  static constexpr float STICK_DEAD_ZONE = 0.2f;
  static constexpr float TRIGGER_DOWN = 0.5f, TRIGGER_UP = 0.3f;
  bool GamepadConnected() const { return _gamepads > 0; }
  bool GetGamepadButton(GamepadButton b) const;
  bool GetGamepadButtonDown(GamepadButton b) const;
  bool GetGamepadButtonUp(GamepadButton b) const;
  float GetGamepadAxis(GamepadAxis a) const;  // raw, without the dead zone
  Vec2 GamepadStick(bool right) const;        // with the dead zone
  // Triggers as buttons: held, went down this frame.
  bool GetGamepadTrigger(bool right) const { return _triggerHeld[right ? 1 : 0]; }
  bool GetGamepadTriggerDown(bool right) const { return _triggerPressed[right ? 1 : 0]; }
  // A button went down, a trigger was pulled or a stick left its dead zone this frame: the
  // player is using a pad now.
  bool GamepadUsedThisFrame() const { return _gamepadUsed; }

  int ScreenWidth() const { return _screenWidth; }
  int ScreenHeight() const { return _screenHeight; }
  void SetScreenSize(int width, int height);

  // Pointer capture (relative mouse mode): the cursor hides and only motion is reported. The
  // window applies the wish on its next event pump; headless runs only keep the flag.
  void SetPointerCaptured(bool captured) { _captureWanted = captured; }
  bool PointerCaptured() const { return _captureWanted; }
  // Full screen, wished the same way: the window follows on its next event pump.
  void SetFullscreenWanted(bool fullscreen) { _fullscreenWanted = fullscreen; }
  bool FullscreenWanted() const { return _fullscreenWanted; }

  // --- feeding: the back end and tests queue events; they count from the next frame on ---
  void InjectKey(std::string_view name, bool down);
  void InjectMouseMotion(Vec2 delta, Vec2 position);
  void InjectMouseButton(int button, bool down, Vec2 position);
  void InjectWheel(float steps);
  // Touch and other pointers; the mouse's left button also arrives as pointer MOUSE_POINTER.
  void InjectPointer(PointerPhase phase, int32_t pointerId, Vec2 position);

  // Pads: added and removed (hot plug) by the back end; a removal lets go of every button,
  // stick and trigger. Axis values as GamepadAxis describes them.
  void InjectGamepadAdded();
  void InjectGamepadRemoved();
  void InjectGamepadButton(GamepadButton button, bool down);
  void InjectGamepadAxis(GamepadAxis axis, float value);

  // Frame step 2: applies the queued events to this frame's state.
  void BeginFrame();

 private:
  struct KeyState {
    std::string name;
    bool held = false, pressed = false, released = false;
  };
  enum class QueuedKind : uint8_t { Key, Motion, Button, Wheel, Pointer, PadAdded, PadRemoved, PadButton, PadAxis };
  static constexpr size_t PAD_BUTTONS = static_cast<size_t>(GamepadButton::Count);
  static constexpr size_t PAD_AXES = static_cast<size_t>(GamepadAxis::Count);
  struct Queued {
    QueuedKind kind;
    bool down = false;
    int32_t id = 0;  // key slot, mouse button or pointer id
    PointerPhase phase = PointerPhase::Down;
    Vec2 a{0}, b{0};
  };
  const KeyState* FindKey(std::string_view name) const;
  int KeySlot(std::string_view name);

  std::vector<KeyState> _keys;  // few distinct keys ever show up: a short list beats a map
  std::vector<Queued> _queue;
  std::vector<PointerEvent> _pointerEvents;
  std::vector<int32_t> _activePointers;
  bool _buttonHeld[MOUSE_BUTTONS] = {};
  bool _buttonPressed[MOUSE_BUTTONS] = {};
  bool _buttonReleased[MOUSE_BUTTONS] = {};
  Vec2 _mousePosition{0};
  Vec2 _mouseDelta{0};
  float _wheel = 0;
  int _screenWidth = 1280, _screenHeight = 720;
  bool _captureWanted = false;
  bool _fullscreenWanted = false;
  int _gamepads = 0;
  bool _padHeld[PAD_BUTTONS] = {};
  bool _padPressed[PAD_BUTTONS] = {};
  bool _padReleased[PAD_BUTTONS] = {};
  float _padAxes[PAD_AXES] = {};
  bool _triggerHeld[2] = {};
  bool _triggerPressed[2] = {};
  bool _gamepadUsed = false;
};

// Events for a frame from somewhere other than the window's own queue: a replayed input script
// (platform/io/input_script.h). The frame runner asks it once per frame, before the event pump.
class InputSource {
 public:
  virtual ~InputSource() = default;
  // Delivers the events of `frame` (frames rising). toSdlQueue: a window is open and pumps SDL's
  // queue, so the events go there. Returns false once the source asked the game to quit.
  virtual bool Deliver(long frame, InputService& input, bool toSdlQueue) = 0;

 protected:
  InputSource() = default;
  InputSource(const InputSource&) = default;
  InputSource& operator=(const InputSource&) = default;
};
