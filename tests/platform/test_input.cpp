// The input service fed headless and the camera's screen rays.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/engine.h"
#include "platform/core/input.h"
#include "platform/core/scene_object.h"
#include "platform/render/camera.h"
#include "support/expect_vec.h"

// The steps share one service, so each row starts from the state the row before it left. In the
// tap row both events fall in one frame: the key ends up not held, yet pressed and released are
// both reported, so a quick tap isn't lost.
TEST(Input, KeysArePressedForOneFrameHeldUntilReleasedAndReleasedForOneFrame) {
  Engine engine;
  InputService& in = engine.Input();
  struct Step {
    const char* inject;  // "down", "up", "tap" (down and up before one frame) or "" for none
    bool held, pressed, released;
  };
  const Step steps[] = {
      {"down", true, true, false}, {"", true, false, false},   {"up", false, false, true},
      {"", false, false, false},   {"tap", false, true, true}, {"", false, false, false},
  };
  int frame = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(frame++);
    const std::string inject = s.inject;
    if (inject == "down" || inject == "tap") in.InjectKey("W", true);
    if (inject == "up" || inject == "tap") in.InjectKey("W", false);
    // Queued events wait for the frame's input step.
    if (!inject.empty()) {
      // Each injecting row is either the first or follows a frame without a press, so a true here
      // could only come from the event just queued.
      EXPECT_EQ(in.GetKeyDown("W"), false);
    }
    engine.Frame(0.02f);
    EXPECT_EQ(in.GetKey("W"), s.held);
    EXPECT_EQ(in.GetKeyDown("W"), s.pressed);
    EXPECT_EQ(in.GetKeyUp("W"), s.released);
    EXPECT_FALSE(in.GetKey("S"));
  }
}

TEST(Input, MouseAxesAndButtonsCountPerFrame) {
  Engine engine;
  InputService& in = engine.Input();
  // Motion adds up over the frame while the position is the last one given: x is 3 + 2 = 5, y is 4
  // - 10 = -6 in screen terms and reads as +6 on the axis.
  in.InjectMouseMotion(Vec2(3, 4), Vec2(100, 100));
  in.InjectMouseMotion(Vec2(2, -10), Vec2(102, 90));
  in.InjectWheel(1);
  in.InjectMouseButton(1, true, Vec2(102, 90));
  engine.Frame(0.02f);
  EXPECT_FLOAT_EQ(in.GetAxis("Mouse X"), 5);
  EXPECT_FLOAT_EQ(in.GetAxis("Mouse Y"), 6);  // upwards is positive
  EXPECT_FLOAT_EQ(in.GetAxis("Mouse ScrollWheel"), 1);
  EXPECT_FLOAT_EQ(in.GetAxis("Nonsense"), 0);
  EXPECT_EQ(in.MousePosition(), Vec2(102, 90));
  EXPECT_TRUE(in.GetMouseButtonDown(1));
  EXPECT_TRUE(in.GetMouseButton(1));
  EXPECT_TRUE(in.PointerEvents().empty());  // only the left button is a pointer
  // A frame without events clears the motion and the pressed flag, but the button stays held until
  // a release arrives.
  engine.Frame(0.02f);
  EXPECT_FLOAT_EQ(in.GetAxis("Mouse X"), 0);
  EXPECT_FALSE(in.GetMouseButtonDown(1));
  EXPECT_TRUE(in.GetMouseButton(1));
}

// Pointer ids are tracked from Down to Up. A Move or Up for an id that isn't down is dropped, and
// the left mouse button takes part as a pointer with an id of its own.
TEST(Input, PointerEventsKeepTheirIdsOrderAndOnlyFollowPointersThatAreDown) {
  Engine engine;
  InputService& in = engine.Input();
  in.InjectPointer(PointerPhase::Down, 0, Vec2(10, 20));
  in.InjectPointer(PointerPhase::Down, 1, Vec2(300, 40));
  in.InjectPointer(PointerPhase::Move, 0, Vec2(12, 24));
  in.InjectPointer(PointerPhase::Move, 7, Vec2(1, 1));  // never went down: dropped
  in.InjectMouseButton(0, true, Vec2(50, 60));
  // The motion becomes a pointer Move only because the left button went down just before it.
  in.InjectMouseMotion(Vec2(5, 0), Vec2(55, 60));
  engine.Frame(0.02f);
  const auto& e = in.PointerEvents();
  // Six events went in and the Move of id 7 was dropped, which leaves five. The assert stops the
  // test here on a mismatch, since the loop below indexes the expected array by this size.
  ASSERT_EQ(e.size(), 5u);
  struct Expect {
    PointerPhase phase;
    int32_t id;
    Vec2 at;
  };
  const Expect expected[] = {
      {PointerPhase::Down, 0, Vec2(10, 20)},
      {PointerPhase::Down, 1, Vec2(300, 40)},
      {PointerPhase::Move, 0, Vec2(12, 24)},
      {PointerPhase::Down, InputService::MOUSE_POINTER, Vec2(50, 60)},
      {PointerPhase::Move, InputService::MOUSE_POINTER, Vec2(55, 60)},
  };
  for (size_t i = 0; i < e.size(); ++i) {
    EXPECT_EQ(e[i].phase, expected[i].phase) << i;
    EXPECT_EQ(e[i].pointerId, expected[i].id) << i;
    EXPECT_EQ(e[i].position, expected[i].at) << i;
  }
  // Fingers 0 and 1 and the mouse are still down. Lifting finger 0 below leaves two.
  EXPECT_EQ(in.ActivePointerCount(), 3u);

  in.InjectPointer(PointerPhase::Up, 0, Vec2(12, 24));
  in.InjectPointer(PointerPhase::Up, 0, Vec2(12, 24));  // a second lift is dropped
  engine.Frame(0.02f);
  ASSERT_EQ(in.PointerEvents().size(), 1u);
  EXPECT_EQ(in.PointerEvents()[0].phase, PointerPhase::Up);
  EXPECT_EQ(in.ActivePointerCount(), 2u);
  engine.Frame(0.02f);
  EXPECT_TRUE(in.PointerEvents().empty());
}

TEST(Input, GamepadSticksHaveADeadZoneAndTriggersActAsButtonsWithHysteresis) {
  // No engine is needed: BeginFrame is called directly to take in the injected values.
  InputService in;
  const float dz = InputService::STICK_DEAD_ZONE;
  // The dead zone works on the stick's length, and what lies beyond it is rescaled to run from 0
  // to 1: (length - dz) / (1 - dz). A raw length of dz + 0.4 therefore gives 0.4 / (1 - dz). The
  // corner (1, 1) has length 1.41 and is cut to 1, so each part is 0.7071.
  struct StickCase {
    Vec2 raw, expected;
  } sticks[] = {
      {{0.15f, 0}, {0, 0}},                    // drift inside the zone reads nothing
      {{0, dz + 0.4f}, {0, 0.4f / (1 - dz)}},  // grows from 0 at the zone's edge
      {{-1, 0}, {-1, 0}},                      // full tilt is length 1
      {{1, 1}, {0.70710678f, 0.70710678f}},    // a corner is no faster than an edge
  };
  for (const StickCase& c : sticks) {
    // An axis keeps its last value, so both are set for each case to overwrite the one before.
    in.InjectGamepadAxis(GamepadAxis::LeftX, c.raw.x);
    in.InjectGamepadAxis(GamepadAxis::LeftY, c.raw.y);
    in.BeginFrame();
    EXPECT_NEAR(in.GamepadStick(false).x, c.expected.x, 1e-5f) << c.raw.x << "," << c.raw.y;
    EXPECT_NEAR(in.GamepadStick(false).y, c.expected.y, 1e-5f) << c.raw.x << "," << c.raw.y;
    // Drift inside the dead zone must not count as using the pad.
    EXPECT_EQ(in.GamepadUsedThisFrame(), c.expected != Vec2(0));
  }
  EXPECT_EQ(in.GamepadStick(true), Vec2(0)) << "the sticks are separate";

  // Pressing takes a higher value than staying pressed: 0.4 does nothing at first, 0.6 presses,
  // 0.4 then still holds and 0.2 lets go. A trigger hovering around one value thus doesn't
  // flicker. Going from 0.9 to 2.0 is no new press.
  struct TriggerStep {
    float value;
    bool held, pressed;
  } steps[] = {{0.4f, false, false}, {0.6f, true, true}, {0.4f, true, false},
               {0.2f, false, false}, {0.9f, true, true}, {2.0f, true, false}};
  for (const TriggerStep& t : steps) {
    in.InjectGamepadAxis(GamepadAxis::RightTrigger, t.value);
    in.BeginFrame();
    EXPECT_EQ(in.GetGamepadTrigger(true), t.held) << t.value;
    EXPECT_EQ(in.GetGamepadTriggerDown(true), t.pressed) << t.value;
    EXPECT_FALSE(in.GetGamepadTrigger(false));
  }
  EXPECT_FLOAT_EQ(in.GetGamepadAxis(GamepadAxis::RightTrigger), 1.0f) << "values are clamped";
}

TEST(Input, GamepadButtonsCountPerFrameAndAnUnpluggedPadLetsGoOfEverything) {
  InputService in;
  EXPECT_FALSE(in.GamepadConnected());
  in.InjectGamepadAdded();
  // Pads are counted, so this second add matters: one removal below still leaves a pad connected.
  in.InjectGamepadAdded();
  in.InjectGamepadButton(GamepadButton::A, true);
  in.InjectGamepadAxis(GamepadAxis::LeftY, 1);
  in.BeginFrame();
  EXPECT_TRUE(in.GamepadConnected());
  EXPECT_TRUE(in.GetGamepadButtonDown(GamepadButton::A));
  EXPECT_TRUE(in.GamepadUsedThisFrame());
  in.BeginFrame();
  EXPECT_TRUE(in.GetGamepadButton(GamepadButton::A));
  EXPECT_FALSE(in.GetGamepadButtonDown(GamepadButton::A));
  EXPECT_FALSE(in.GetGamepadButton(GamepadButton::B));

  // Losing one pad clears buttons and sticks although another remains, and the held button is
  // reported as released, so code waiting for the release still gets it.
  in.InjectGamepadRemoved();
  in.BeginFrame();
  EXPECT_TRUE(in.GamepadConnected()) << "one pad is left";
  EXPECT_FALSE(in.GetGamepadButton(GamepadButton::A)) << "nothing stays stuck";
  EXPECT_TRUE(in.GetGamepadButtonUp(GamepadButton::A));
  EXPECT_EQ(in.GamepadStick(false), Vec2(0));
  in.InjectGamepadRemoved();
  in.InjectGamepadRemoved();  // one too many: counted down to none, never below
  in.BeginFrame();
  EXPECT_FALSE(in.GamepadConnected());
  // A single add must be enough to connect again. Had the count slipped to -1 above, this would
  // only bring it back to 0.
  in.InjectGamepadAdded();
  in.BeginFrame();
  EXPECT_TRUE(in.GamepadConnected());
}

TEST(Camera, ScreenPointRaysGoThroughThePixel) {
  Engine engine;
  // The 200 by 100 screen gives the aspect of 2 that the expected directions use, so the two must
  // be changed together.
  engine.Input().SetScreenSize(200, 100);
  SceneObject* o = engine.CreateObject("Camera");
  o->SetPosition(Vec3(1, 2, 3));
  auto* camera = o->AddComponent<Camera>();
  // The angle is vertical: half of it is 45 degrees, whose tangent is 1, so at depth 1 the view
  // reaches 1 up and down and 2 to each side. Pixel y counts from the top, so pixel (0, 100) lies
  // along (-2, -1, 1).
  camera->fieldOfView = 90;
  const float aspect = 2;
  struct Case {
    Vec3 euler;
    Vec2 pixel;
    Vec3 direction;
  };
  const Case cases[] = {
      {Vec3(0), Vec2(100, 50), Vec3(0, 0, 1)},
      {Vec3(0, 90, 0), Vec2(100, 50), Vec3(1, 0, 0)},                 // yaw turns +z towards +x
      {Vec3(90, 0, 0), Vec2(100, 50), Vec3(0, -1, 0)},                // pitch tilts +z down
      {Vec3(0), Vec2(100, 0), glm::normalize(Vec3(0, 1, 1))},         // top edge, 45 degrees up
      {Vec3(0), Vec2(200, 50), glm::normalize(Vec3(aspect, 0, 1))},   // right edge
      {Vec3(0), Vec2(0, 100), glm::normalize(Vec3(-aspect, -1, 1))},  // bottom-left corner
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pixel.x << "," << c.pixel.y << " yaw " << c.euler.y);
    o->SetEulerAngles(c.euler);
    const Ray r = camera->ScreenPointToRay(c.pixel);
    ExpectVecNear(r.direction, c.direction);
    // The ray starts on the near plane, in front of the camera along its own line.
    EXPECT_NEAR(glm::dot(r.origin - o->Position(), o->Forward()), camera->nearClipPlane, 1e-4f);
    // The camera stands away from the world's origin, so its position has to be taken off before
    // the line can be compared.
    ExpectVecNear(glm::normalize(r.origin - o->Position()), c.direction);
  }
}
