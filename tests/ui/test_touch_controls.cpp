/*
 * Drives the on-screen stick, jump button and look area with injected pointer events and frames of
 * chosen length, then reads the joystick's state. Events are injected between frames, and the next
 * engine frame is the one that sees them. Presses such as placeTapped last a single frame and are
 * cleared before a test could look, so a probe component records them while the frame runs. The
 * tests cover look gestures first, then the stick, the jump button and hiding. Expected numbers
 * follow from the 1280 x 720 screen and the frame length.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/render/camera.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_widget.h"
#include "ui/joystick.h"
#include "ui/touch_controls.h"

namespace {

constexpr float DT = 0.1f;
// Two pointer ids, so that a look and a stick pull can be down at the same time.
constexpr int FINGER = 0;
constexpr int THUMB = 1;
// The default layout on the 1280 x 720 reference screen (one pixel per reference pixel): the
// stick spans x and y 70..330, the jump button x 1050..1190, y 90..230.
const Vec2 STICK_CENTRE{200, 200};
const Vec2 JUMP_CENTRE{1120, 160};
// Clear of both controls: x 640 lies between the stick's right edge at 330 and the jump button's
// left edge at 1050. Pointer y grows upwards.
const Vec2 LOOK_SPOT{640, 450};

// Plays the player's part: looks at the presses during the frame, after the touch controls.
class PressProbe : public Component {
 public:
  Ref<Joystick> joystick;
  // One entry per frame, so an index is the number of frames since the last clear and a flag left
  // standing too long shows up as extra entries.
  std::vector<bool> placeSeen, jumpSeen;

 protected:
  void OnUpdate() override {
    // A joystick that cannot be reached is recorded as no press, so the vectors still grow by one
    // each frame.
    const Joystick* j = joystick.Get();
    placeSeen.push_back(j != nullptr && j->touch.placeTapped);
    jumpSeen.push_back(j != nullptr && j->jumpTapped);
  }
};

int Count(const std::vector<bool>& v) {
  int n = 0;
  for (bool b : v) n += b ? 1 : 0;
  return n;
}

// Builds a camera, a body and the controls for each test. Neither the camera nor the body is
// handed to the controls: the joystick looks them up itself, so both must exist before the set-up
// frame runs.
class TouchControlsTest : public ::testing::Test {
 protected:
  TouchControlsTest() : ui(UiSystem::For(engine)) {
    camera = engine.CreateObject("First Person Camera")->AddComponent<Camera>();
    body = engine.CreateObject("Body");
    controls = BuildTouchControls(engine);
    joystick = controls.joystick;
    probe = engine.CreateObject("Probe")->AddComponent<PressProbe>();
    probe->joystick = joystick->GetRefAs<Joystick>();
    engine.Frame(DT);  // set-up
    // The set-up frame has already pushed an entry into each vector; dropping it makes index 0 the
    // test's own first frame.
    probe->placeSeen.clear();
    probe->jumpSeen.clear();
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine.Frame(DT);
  }
  Vec2 KnobCentre() { return ui.ScreenRectOf(*controls.knob).Center(); }

  // Must stay declared before ui: members are initialised in order of declaration, and ui is bound
  // from this engine.
  Engine engine;
  UiSystem& ui;
  Camera* camera = nullptr;
  SceneObject* body = nullptr;
  TouchControls controls;
  Joystick* joystick = nullptr;
  PressProbe* probe = nullptr;
};

TEST_F(TouchControlsTest, SetUpFindsItsObjectsAndScalesToTheScreen) {
  EXPECT_EQ(joystick->cam.Get(), camera);
  EXPECT_EQ(joystick->body.Get(), body);
  EXPECT_EQ(joystick->joystickCenter.Get(), controls.knob);
  EXPECT_EQ(joystick->jumpButton.Get(), controls.jumpButton);
  ASSERT_NE(joystick->joystickArea.Get(), nullptr);
  EXPECT_EQ(engine.Find(Joystick::OBJECT_NAME)->GetComponent<Joystick>(), joystick);
  // The ring is 260 wide and the knob 110, which leaves (260 - 110) / 2 = 75 pixels of travel.
  EXPECT_FLOAT_EQ(joystick->maxJoyDist, (260 - 110) * 0.5f) << "the knob's edge stops at the ring's";
  // Look speed scales with the screen's width: 5 * 1280 / 2208 is about 2.90 here, and half of
  // that, about 1.45, during a hold.
  EXPECT_FLOAT_EQ(joystick->lookSensitivity, 5.0f * 1280 / 2208);
  EXPECT_FLOAT_EQ(joystick->digLookSensitivity, joystick->lookSensitivity * 0.5f);
}

// ---------------------------------------------------------------- look gestures

TEST_F(TouchControlsTest, LookGesturesPlaceOnlyOnAShortStillTap) {
  struct Case {
    const char* name;
    int framesHeld;   // frames of DT between down and up; the first one starts the count
    int moveAtFrame;  // after this many held frames a 1 px move, or -1
    int places;
  };
  // The frame that sees the finger go down adds nothing to the hold, so four held frames count 0.3
  // s and seven count 0.6 s. In the move case the fourth frame sees the move, when 0.2 s have been
  // counted.
  const Case cases[] = {
      {"lifted at once", 0, -1, 1},
      {"lifted after 0.3 s", 4, -1, 1},
      {"moved 1 px at 0.2 s", 4, 3, 0},
      {"held 0.6 s", 7, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    probe->placeSeen.clear();
    ui.InjectPointerDown(FINGER, LOOK_SPOT);
    for (int i = 0; i < c.framesHeld; ++i) {
      if (i == c.moveAtFrame) ui.InjectPointerMove(FINGER, LOOK_SPOT + Vec2(1, 0));
      engine.Frame(DT);
      EXPECT_TRUE(joystick->touch.lookFingerDown);
    }
    // The lift is reported at the finger's last position, so it brings no movement of its own that
    // could cancel the tap.
    ui.InjectPointerUp(FINGER, c.moveAtFrame >= 0 ? LOOK_SPOT + Vec2(1, 0) : LOOK_SPOT);
    // More frames than the tap needs: a flag that stayed up would be counted two or three times
    // instead of once.
    Frames(3);
    EXPECT_FALSE(joystick->touch.lookFingerDown);
    EXPECT_FALSE(joystick->touch.placeTapped) << "cleared after the frame";
    EXPECT_EQ(Count(probe->placeSeen), c.places);
    EXPECT_EQ(joystick->touch.holdCanceled, c.moveAtFrame >= 0);
  }
}

// A frame's time went by before the presses it sees: around long frames (a loaded phone, a
// save) a quick tap must still place, and only time the finger was really down may dig.
TEST_F(TouchControlsTest, HoldCountsOnlyTheTimeSinceTheFingerWentDown) {
  struct Case {
    const char* name;
    std::vector<float> frames;  // lengths of the frames from the one that sees the down up to the up
    int places;
    float held;  // the hold count when the finger lifts
  };
  // The expected hold is the sum of the frame lengths without the first. For three long frames
  // that is 0.25 + 0.2 = 0.45 s, which still places although 0.75 s of frames went by; 0.6 s no
  // longer does.
  const Case cases[] = {
      {"a quick tap between two long frames", {0.3f, 0.3f}, 1, 0.3f},
      {"a quick tap after a stall", {1.0f / 3, 0.05f}, 1, 0.05f},
      {"a tap over three long frames", {0.3f, 0.25f, 0.2f}, 1, 0.45f},
      {"held through long frames", {0.3f, 0.3f, 0.3f}, 0, 0.6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    probe->placeSeen.clear();
    ui.InjectPointerDown(FINGER, LOOK_SPOT);
    for (float dt : c.frames) engine.Frame(dt);
    EXPECT_NEAR(joystick->touch.holdCup, c.held, 1e-5f);
    ui.InjectPointerUp(FINGER, LOOK_SPOT);
    Frames(2);
    EXPECT_EQ(Count(probe->placeSeen), c.places);
  }
}

TEST_F(TouchControlsTest, EarlyMoveTurnsTheViewAndStopsTheHoldCount) {
  ui.InjectPointerDown(FINGER, LOOK_SPOT);
  // Two frames give a hold of only 0.1 s, so the one-pixel move that follows comes early enough to
  // cancel it.
  Frames(2);
  ui.InjectPointerMove(FINGER, LOOK_SPOT + Vec2(1, 0));
  engine.Frame(DT);
  // One pixel * about 2.90 * 0.1 s is about 0.29 degrees of yaw at full look speed.
  const float expectedYaw = 1 * joystick->lookSensitivity * DT;
  EXPECT_FLOAT_EQ(joystick->rotY, expectedYaw);
  EXPECT_NEAR(camera->Object().EulerAngles().y, expectedYaw, 1e-4f);
  EXPECT_TRUE(joystick->touch.holdCanceled);
  const float held = joystick->touch.holdCup;
  Frames(5);
  EXPECT_FLOAT_EQ(joystick->touch.holdCup, held) << "a cancelled touch never reaches the dig";
  EXPECT_EQ(joystick->touch.lookFingerPos, LOOK_SPOT + Vec2(1, 0));
}

TEST_F(TouchControlsTest, MovesDuringAHoldTurnAtHalfSpeedWithoutCancelling) {
  ui.InjectPointerDown(FINGER, LOOK_SPOT);
  // Seven frames count 0.6 s, past the point where a touch is still a tap. From here a move turns
  // the view at the lower speed and the count runs on, to 0.7 s in the next frame.
  Frames(7);
  ASSERT_GE(joystick->touch.holdCup, 0.5f);
  ui.InjectPointerMove(FINGER, LOOK_SPOT + Vec2(10, 0));
  engine.Frame(DT);
  EXPECT_FLOAT_EQ(joystick->rotY, 10 * joystick->digLookSensitivity * DT);
  EXPECT_FALSE(joystick->touch.holdCanceled);
  EXPECT_NEAR(joystick->touch.holdCup, 0.7f, 1e-5f);

  // A dig restarts the count, yet the committed finger keeps turning at half speed and never
  // places when it lifts.
  joystick->touch.holdCommitted = true;
  joystick->touch.holdCup = 0;
  ui.InjectPointerMove(FINGER, LOOK_SPOT + Vec2(20, 0));
  engine.Frame(DT);
  // Yaw adds up over both moves of 10 pixels, each at half speed: 20 * 1.45 * 0.1 is about 2.9
  // degrees. A second move at full speed would have given about 4.3.
  EXPECT_FLOAT_EQ(joystick->rotY, 20 * joystick->digLookSensitivity * DT);
  ui.InjectPointerUp(FINGER, LOOK_SPOT + Vec2(20, 0));
  Frames(2);
  // With the count set back to zero, the hold time can no longer tell this lift from a quick tap;
  // holdCommitted is what rules the placing out.
  EXPECT_EQ(Count(probe->placeSeen), 0);
}

TEST_F(TouchControlsTest, PitchStaysWithinTheClampAngleAndTheBodyOnlyYaws) {
  struct Case {
    const char* name;
    float step;  // pixels of finger movement up per event
    float pitch;
  };
  // Dragging up lowers the pitch, so looking up is -80. The second case starts where the first
  // ended and has to cross the whole range from -80 to 80.
  const Case cases[] = {{"dragged up looks up", 300, -80}, {"dragged down looks down", -300, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec2 p = LOOK_SPOT;
    ui.InjectPointerDown(FINGER, p);
    engine.Frame(DT);
    for (int i = 0; i < 40; ++i) {
      // At full speed 300 pixels turn about 87 degrees in one frame, so a single event can
      // overshoot the limit and the clamp is tested on each step. The 7 pixels sideways add yaw,
      // which the body has to follow while its pitch and roll stay at zero.
      p += Vec2(7, c.step);
      ui.InjectPointerMove(FINGER, p);
      engine.Frame(DT);
      ASSERT_LE(std::abs(joystick->rotX), 80.0f);
    }
    ui.InjectPointerUp(FINGER, p);
    engine.Frame(DT);
    EXPECT_FLOAT_EQ(joystick->rotX, c.pitch);
    Vec3 e = camera->Object().EulerAngles();
    // Euler angles may come back as 0 to 360, where -80 reads as 280; this folds them to the
    // signed range of rotX.
    if (e.x > 180) e.x -= 360;
    EXPECT_NEAR(e.x, c.pitch, 1e-3f);
    const Vec3 b = body->EulerAngles();
    EXPECT_NEAR(b.x, 0, 1e-3f);
    EXPECT_NEAR(b.z, 0, 1e-3f);
    // rotY is a running sum that is not wrapped, so it is reduced to one turn before the
    // comparison.
    EXPECT_NEAR(b.y, std::fmod(joystick->rotY, 360.0f), 1e-2f);
  }
}

TEST_F(TouchControlsTest, LookFingerConvertsToTheCameraRayPixel) {
  ui.InjectPointerDown(FINGER, {640, 600});  // well above the screen's centre
  engine.Frame(DT);
  // Pointer y counts from the bottom and the ray's pixel y from the top: 720 - 600 = 120. The x of
  // 640 is the middle of the screen, hence no sideways part in the ray.
  EXPECT_EQ(joystick->LookFingerRayPixel(), Vec2(640, 120));
  const Ray ray = camera->ScreenPointToRay(joystick->LookFingerRayPixel(), joystick->ScreenSize());
  EXPECT_GT(ray.direction.y, 0.2f) << "a finger high on the screen aims above the horizon";
  EXPECT_NEAR(ray.direction.x, 0, 1e-5f);
}

// ---------------------------------------------------------------- move stick and jump

TEST_F(TouchControlsTest, StickGivesADirectionAndTheKnobStaysWithinReach) {
  struct Case {
    const char* name;
    Vec2 pull;
    Vec2 input;
    Vec2 knob;  // from the touch-down point
  };
  const float reach = (260 - 110) * 0.5f;
  // The input is a pure direction of length 1, so 3 pixels count as much as 500, and its x is
  // mirrored: a pull to the right gives -1. The knob follows the thumb up to 75 pixels and then
  // stays on that circle; the diagonal pull ends at 75 * 0.7071, about 53, on each axis.
  const Case cases[] = {
      {"3 px right", {3, 0}, {-1, 0}, {3, 0}},
      {"20 px up", {0, 20}, {0, 1}, {0, 20}},
      {"far right", {500, 0}, {-1, 0}, {reach, 0}},
      {"far down-left", {-300, -300}, {0.70710678f, -0.70710678f}, {-reach * 0.70710678f, -reach * 0.70710678f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.InjectPointerDown(THUMB, STICK_CENTRE);
    ui.InjectPointerMove(THUMB, STICK_CENTRE + c.pull);
    engine.Frame(DT);
    EXPECT_NEAR(joystick->input.x, c.input.x, 1e-5f);
    EXPECT_NEAR(joystick->input.y, c.input.y, 1e-5f);
    EXPECT_NEAR(KnobCentre().x - STICK_CENTRE.x, c.knob.x, 1e-3f);
    EXPECT_NEAR(KnobCentre().y - STICK_CENTRE.y, c.knob.y, 1e-3f);
    EXPECT_FALSE(joystick->touch.lookFingerDown) << "the stick's touches are not looks";

    ui.InjectPointerUp(THUMB, STICK_CENTRE + c.pull);
    engine.Frame(DT);
    // Letting go clears the input and recentres the knob, which also gives the next case a fresh
    // start.
    EXPECT_EQ(joystick->input, Vec2(0));
    EXPECT_EQ(KnobCentre(), STICK_CENTRE);
  }
}

TEST_F(TouchControlsTest, StickAndLookFingerWorkTogether) {
  ui.InjectPointerDown(FINGER, LOOK_SPOT);
  ui.InjectPointerDown(THUMB, STICK_CENTRE);
  engine.Frame(DT);
  for (int i = 1; i <= 5; ++i) {
    ui.InjectPointerMove(THUMB, STICK_CENTRE + Vec2(0, 4.0f * static_cast<float>(i)));
    engine.Frame(DT);
  }
  // The thumb has gone 20 pixels straight up in steps of 4, which normalises to (0, 1).
  EXPECT_EQ(joystick->input, Vec2(0, 1));
  EXPECT_EQ(joystick->touch.lookFingerPos, LOOK_SPOT) << "the aim does not drift while the stick moves";
  EXPECT_FALSE(joystick->touch.holdCanceled);
  EXPECT_NEAR(joystick->touch.holdCup, 0.5f, 1e-5f) << "five frames after the one the finger went down in";
}

TEST_F(TouchControlsTest, JumpButtonReportsEachPressForOneFrame) {
  ui.InjectPointerDown(FINGER, JUMP_CENTRE);
  Frames(3);
  ui.InjectPointerUp(FINGER, JUMP_CENTRE);
  // The lift and the new press come with no frame between them. The button must still see a second
  // press, though the finger is down in each of these frames.
  ui.InjectPointerDown(FINGER, JUMP_CENTRE);
  Frames(2);
  // Press, two held frames, the second press, one held frame.
  EXPECT_EQ(probe->jumpSeen, (std::vector<bool>{true, false, false, true, false}));
  EXPECT_FALSE(joystick->jumpTapped);
  EXPECT_FALSE(joystick->touch.lookFingerDown) << "the button sits above the look area";
}

TEST_F(TouchControlsTest, HiddenControlsTakeNoTouchesUntilShownAgain) {
  joystick->HideControls();
  engine.Frame(DT);
  EXPECT_FALSE(controls.knob->IsShown());
  EXPECT_FALSE(ui.IsShown(*joystick->joystickArea.Get()));
  EXPECT_FALSE(controls.jumpButton->ActiveSelf());

  // These touches go down and are lifted while the controls are hidden, so the presses after
  // ShowControls are new ones and not leftovers.
  ui.InjectPointerDown(THUMB, STICK_CENTRE);
  ui.InjectPointerMove(THUMB, STICK_CENTRE + Vec2(50, 0));
  ui.InjectPointerDown(FINGER, JUMP_CENTRE);
  engine.Frame(DT);
  EXPECT_EQ(joystick->input, Vec2(0));
  EXPECT_EQ(Count(probe->jumpSeen), 0);
  ui.InjectPointerUp(THUMB, STICK_CENTRE + Vec2(50, 0));
  ui.InjectPointerUp(FINGER, JUMP_CENTRE);
  engine.Frame(DT);

  joystick->ShowControls();
  engine.Frame(DT);
  EXPECT_TRUE(controls.knob->IsShown());
  ui.InjectPointerDown(THUMB, STICK_CENTRE);
  ui.InjectPointerMove(THUMB, STICK_CENTRE + Vec2(50, 0));
  ui.InjectPointerDown(FINGER, JUMP_CENTRE);
  engine.Frame(DT);
  EXPECT_EQ(joystick->input, Vec2(-1, 0));
  // The probe was not cleared in between, so the count covers the hidden part too: only the press
  // made after showing is in it.
  EXPECT_EQ(Count(probe->jumpSeen), 1);
}

TEST_F(TouchControlsTest, HidingWhilePulledReleasesTheStick) {
  ui.InjectPointerDown(THUMB, STICK_CENTRE);
  ui.InjectPointerMove(THUMB, STICK_CENTRE + Vec2(30, 0));
  engine.Frame(DT);
  ASSERT_EQ(joystick->input, Vec2(-1, 0));
  joystick->HideControls();
  engine.Frame(DT);
  EXPECT_EQ(joystick->input, Vec2(0)) << "a stick left pulled would walk the player on and on";
  EXPECT_EQ(joystick->KnobOffset(), Vec2(0));

  // The thumb has been down since before the hiding. A pull needs a new touch-down, so its further
  // moves and its lift must leave the input at zero.
  ui.InjectPointerMove(THUMB, STICK_CENTRE + Vec2(0, 40));
  engine.Frame(DT);
  EXPECT_EQ(joystick->input, Vec2(0)) << "the same thumb moving on does not pull it again";
  ui.InjectPointerUp(THUMB, STICK_CENTRE + Vec2(0, 40));
  engine.Frame(DT);
  EXPECT_EQ(joystick->input, Vec2(0));
}

}  // namespace
