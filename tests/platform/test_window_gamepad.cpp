/*
 * Drives an SDL virtual joystick through the real window's event polling and checks what the
 * game's input service reports for it. The fixture opens an offscreen window, attaches the pad,
 * registers a button and axis mapping under its GUID and opens a handle for setting raw state. The
 * test then changes one raw control at a time, polls, compares all game buttons and axes with the
 * table, releases the control and polls again. Window, pad handle and input service are shared
 * fixture state, and a raw change is read only after a poll.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "platform/core/input.h"
#include "platform/core/log.h"
#include "platform/io/window.h"

namespace {

// Must cover the highest indices used in MAPPING and in the cases: a5, b10 and h0.
constexpr int AXES = 6, BUTTONS = 11, HATS = 1;
// The wired pad of a common console (045e:028e) as the Linux driver numbers it: guide is b8.
constexpr const char* MAPPING =
    ",Common Pad,a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,rightshoulder:b5,back:b6,start:b7,guide:b8,leftstick:b9,"
    "rightstick:b10,dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,leftx:a0,lefty:a1,lefttrigger:a2,rightx:a3,"
    "righty:a4,righttrigger:a5,";

// An SDL virtual pad with that layout, attached to a real (offscreen) game window.
class WindowGamepadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The offscreen window never has focus, and SDL drops pad input without it by default.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    WindowOptions o;
    o.width = 160;
    o.height = 90;
    o.offscreen = true;
    window = SdlWindow::Open(o);
    // The skip returns from here with `pad` still null, so TearDown leaves SDL's joysticks alone.
    if (!window) GTEST_SKIP() << "no window available";
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = AXES;
    desc.nbuttons = BUTTONS;
    desc.nhats = HATS;
    desc.vendor_id = 0x045e;
    desc.product_id = 0x028e;
    desc.name = "Virtual Common Pad";
    // Gives a device index, negative on failure; it is not the instance ID that TearDown searches
    // by.
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    char guid[64];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
    // MAPPING starts with a comma, so putting the GUID in front completes SDL's
    // "guid,name,bindings" form. SDL returns 1 for a new mapping, 0 for an updated one and -1 on
    // error, hence the check against 0.
    ASSERT_GE(SDL_GameControllerAddMapping((guid + std::string(MAPPING)).c_str()), 0) << SDL_GetError();
    pad = SDL_JoystickOpen(index);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    // Triggers rest at the bottom of their range.
    SDL_JoystickSetVirtualAxis(pad, 2, SDL_JOYSTICK_AXIS_MIN);
    SDL_JoystickSetVirtualAxis(pad, 5, SDL_JOYSTICK_AXIS_MIN);
    Poll();
  }
  void TearDown() override {
    if (pad) {
      // Detaching takes a device index, which can shift as devices come and go. The instance ID
      // stays fixed, so it is read while the handle is open and then looked up among the current
      // devices.
      const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
      SDL_JoystickClose(pad);
      for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    window.reset();
  }
  // Ends with a single BeginFrame, so each raw change is followed by one new input frame, in which
  // the test asks for the Down and Up edges.
  void Poll() {
    for (int i = 0; i < 3; ++i) window->PollEvents(&input);
    input.BeginFrame();
  }

  std::unique_ptr<Window> window;
  // Null before SetUp opens it and again once the test has unplugged it; TearDown relies on that
  // to avoid closing it twice.
  SDL_Joystick* pad = nullptr;
  InputService input;
};

}  // namespace

TEST_F(WindowGamepadTest, EveryControlOfTheCommonPadReachesItsGameControlAndNoOther) {
  ASSERT_TRUE(input.GamepadConnected());
  enum Kind { Button, Hat, Axis };
  struct Case {
    const char* label;
    Kind kind;
    int index;      // of the button, hat or axis on the pad
    // Ignored for buttons, where `set` writes SDL_PRESSED or SDL_RELEASED.
    int value;      // pressed, hat direction or axis position
    int button;     // the GamepadButton held, or -1
    int axis;       // the GamepadAxis moved, or -1
    float reading;  // its value in the game
  };
  // The check loops count from 0, so -1 matches no button or axis and the case then expects every
  // one of them at rest.
  constexpr int NONE = -1;
  const auto B = [](GamepadButton b) { return static_cast<int>(b); };
  const auto A = [](GamepadAxis a) { return static_cast<int>(a); };
  // Half tilt is 16384: 16384 / 32767 is about 0.50002, well within the 2e-3 tolerance around 0.5.
  const Case cases[] = {
      {"A", Button, 0, 1, B(GamepadButton::A), NONE, 0},
      {"B", Button, 1, 1, B(GamepadButton::B), NONE, 0},
      {"X", Button, 2, 1, B(GamepadButton::X), NONE, 0},
      {"Y", Button, 3, 1, B(GamepadButton::Y), NONE, 0},
      {"left shoulder", Button, 4, 1, B(GamepadButton::LeftShoulder), NONE, 0},
      {"right shoulder", Button, 5, 1, B(GamepadButton::RightShoulder), NONE, 0},
      {"back", Button, 6, 1, B(GamepadButton::Back), NONE, 0},
      {"start", Button, 7, 1, B(GamepadButton::Start), NONE, 0},
      {"guide (no game control)", Button, 8, 1, NONE, NONE, 0},
      {"left stick click", Button, 9, 1, B(GamepadButton::LeftStick), NONE, 0},
      {"right stick click", Button, 10, 1, B(GamepadButton::RightStick), NONE, 0},
      {"d-pad up", Hat, 0, SDL_HAT_UP, B(GamepadButton::DPadUp), NONE, 0},
      {"d-pad right", Hat, 0, SDL_HAT_RIGHT, B(GamepadButton::DPadRight), NONE, 0},
      {"d-pad down", Hat, 0, SDL_HAT_DOWN, B(GamepadButton::DPadDown), NONE, 0},
      {"d-pad left", Hat, 0, SDL_HAT_LEFT, B(GamepadButton::DPadLeft), NONE, 0},
      {"left stick right", Axis, 0, 16384, NONE, A(GamepadAxis::LeftX), 0.5f},
      {"left stick left", Axis, 0, SDL_JOYSTICK_AXIS_MIN, NONE, A(GamepadAxis::LeftX), -1},
      // The pad's y grows towards the player; the game's away from them.
      {"left stick pushed away", Axis, 1, -16384, NONE, A(GamepadAxis::LeftY), 0.5f},
      {"left stick pulled back", Axis, 1, SDL_JOYSTICK_AXIS_MAX, NONE, A(GamepadAxis::LeftY), -1},
      {"right stick right", Axis, 3, 16384, NONE, A(GamepadAxis::RightX), 0.5f},
      {"right stick pushed away", Axis, 4, -16384, NONE, A(GamepadAxis::RightY), 0.5f},
      {"right stick pulled back", Axis, 4, 16384, NONE, A(GamepadAxis::RightY), -0.5f},
      {"left trigger", Axis, 2, SDL_JOYSTICK_AXIS_MAX, NONE, A(GamepadAxis::LeftTrigger), 1},
      {"right trigger", Axis, 5, SDL_JOYSTICK_AXIS_MAX, NONE, A(GamepadAxis::RightTrigger), 1},
  };
  const auto set = [this](const Case& c, bool on) {
    switch (c.kind) {
      case Button:
        SDL_JoystickSetVirtualButton(pad, c.index, on ? SDL_PRESSED : SDL_RELEASED);
        break;
      case Hat:
        SDL_JoystickSetVirtualHat(pad, c.index, static_cast<Uint8>(on ? c.value : SDL_HAT_CENTERED));
        break;
      case Axis: {
        // Released triggers go back to the minimum, not 0: on their full range 0 is halfway, (0 +
        // 32768) / 65535 or about 0.5, and would spoil the following cases.
        const bool trigger = c.index == 2 || c.index == 5;
        SDL_JoystickSetVirtualAxis(pad, c.index,
                                   static_cast<Sint16>(on        ? c.value
                                                       : trigger ? SDL_JOYSTICK_AXIS_MIN
                                                                 : 0));
        break;
      }
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    set(c, true);
    Poll();
    for (int b = 0; b < static_cast<int>(GamepadButton::Count); ++b)
      EXPECT_EQ(input.GetGamepadButton(static_cast<GamepadButton>(b)), b == c.button) << "button " << b;
    // The NONE test comes first so that -1 is never cast to a GamepadButton and queried.
    EXPECT_TRUE(c.button == NONE || input.GetGamepadButtonDown(static_cast<GamepadButton>(c.button)));
    for (int a = 0; a < static_cast<int>(GamepadAxis::Count); ++a)
      EXPECT_NEAR(input.GetGamepadAxis(static_cast<GamepadAxis>(a)), a == c.axis ? c.reading : 0.0f, 2e-3f)
          << "axis " << a;
    // A trigger pulled all the way counts as pressed.
    EXPECT_EQ(input.GetGamepadTriggerDown(true), c.axis == A(GamepadAxis::RightTrigger));
    EXPECT_EQ(input.GetGamepadTriggerDown(false), c.axis == A(GamepadAxis::LeftTrigger));
    set(c, false);
    Poll();
    // Asked right after the release's poll, since an Up edge belongs to the frame in which the
    // button was let go.
    EXPECT_TRUE(c.button == NONE || input.GetGamepadButtonUp(static_cast<GamepadButton>(c.button)));
    for (int a = 0; a < static_cast<int>(GamepadAxis::Count); ++a)
      EXPECT_NEAR(input.GetGamepadAxis(static_cast<GamepadAxis>(a)), 0.0f, 2e-3f) << "axis " << a << " after release";
  }
  // Unplugged, the pad is gone from the game too.
  const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
  SDL_JoystickClose(pad);
  // Tells TearDown that the pad is already closed and detached.
  pad = nullptr;
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
  Poll();
  EXPECT_FALSE(input.GamepadConnected());
}
