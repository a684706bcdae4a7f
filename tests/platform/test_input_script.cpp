/*
 * Replays a text script of timed input and checks what the input service reports frame by frame. A
 * script is parsed once and then delivered one frame at a time, either straight into the service
 * or through a real window's event queue, and both ways must look alike. Delivery has to come
 * before the service begins its frame, or the events would show up late. The frame runner is also
 * driven from the same script, and malformed lines must be refused with their line number.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/frame_runner.h"
#include "platform/core/input.h"
#include "platform/io/input_script.h"
#include "platform/io/window.h"

namespace {
// Each line is a frame number and an event, and # starts a comment. The underscore in Left_Shift
// stands for the space in the key's name. Frame 5 has no events, and the quit at 6 leaves frames 0
// to 5 to run.
constexpr const char* SCRIPT =
    "# walk, look, click, scroll, touch and stop\n"
    "0 key W down\n"
    "0 mouse at 100 50\n"
    "1 mouse move 5 -3   # look\n"
    "1 mouse down right\n"
    "2 mouse up right\n"
    "2 key W up\n"
    "2 key Left_Shift down\n"
    "3 wheel -1\n"
    "3 touch down 2 300 200\n"
    "4 touch up 2 300 200\n"
    "6 quit\n";

// What a frame's input looked like, in a form both delivery paths must produce alike.
struct Seen {
  bool w, shift, rightDown, rightUp;
  float mouseX, mouseY, wheel;
  size_t pointers;
  bool operator==(const Seen&) const = default;
};

// The values are listed in the order of Seen's fields, so a change to one needs the same change in
// the other.
Seen Look(const InputService& in) {
  return {in.GetKey("W"),        in.GetKey("Left Shift"), in.GetMouseButtonDown(1), in.GetMouseButtonUp(1),
          in.GetAxis("Mouse X"), in.GetAxis("Mouse Y"),   in.MouseWheel(),          in.PointerEvents().size()};
}

// Returns one entry per frame that ran, or an empty list if no window could be opened, which the
// caller takes as a reason to skip.
std::vector<Seen> Replay(bool throughWindow) {
  InputScript script;
  std::string error;
  EXPECT_TRUE(script.Parse(SCRIPT, &error)) << error;
  InputService input;
  std::unique_ptr<Window> window;
  if (throughWindow) {
    WindowOptions options;
    options.width = 640;
    options.height = 360;
    window = SdlWindow::Open(options);
    if (!window) return {};
  }
  std::vector<Seen> frames;
  // The limit of 10 lies beyond the quit, so a quit that gets lost shows up as too many frames
  // instead of an endless loop.
  for (long frame = 0; frame < 10; ++frame) {
    bool running = script.Deliver(frame, input, throughWindow);
    // PollEvents stands first so that the window is pumped even when Deliver has already returned
    // false.
    if (window) running = window->PollEvents(&input) && running;
    if (!running) break;
    input.BeginFrame();
    frames.push_back(Look(input));
  }
  return frames;
}
}  // namespace

TEST(InputScript, EventsArriveAtTheirFramesAndQuitEndsTheRun) {
  const std::vector<Seen> frames = Replay(false);
  ASSERT_EQ(frames.size(), 6u) << "frame 6 quits";
  EXPECT_TRUE(frames[0].w);
  EXPECT_TRUE(frames[1].rightDown);
  EXPECT_FLOAT_EQ(frames[1].mouseX, 5);
  EXPECT_FLOAT_EQ(frames[1].mouseY, 3) << "screen y down is the axis going up";
  EXPECT_TRUE(frames[2].rightUp);
  EXPECT_FALSE(frames[2].w);
  EXPECT_TRUE(frames[2].shift);
  EXPECT_FLOAT_EQ(frames[3].wheel, -1);
  EXPECT_EQ(frames[3].pointers, 1u);
  // The finger's lift is itself a pointer event, so the frame still counts one.
  EXPECT_EQ(frames[4].pointers, 1u);
  // Shift is not released in the script, so it is still held, while motion, wheel and pointers are
  // back to zero.
  EXPECT_EQ(frames[5], (Seen{false, true, false, false, 0, 0, 0, 0}));
}

// Through a window the events take SDL's queue and the window's own pump, like a player's.
TEST(InputScript, AWindowSeesTheSameFramesAsHeadless) {
  const std::vector<Seen> windowed = Replay(true);
  if (windowed.empty()) GTEST_SKIP() << "no window";
  EXPECT_EQ(windowed, Replay(false));
}

// The game's own loop: the frame runner delivers each frame's events before running it.
TEST(InputScript, TheFrameRunnerReplaysAScriptUntilItQuits) {
  InputScript script;
  ASSERT_TRUE(script.Parse(SCRIPT, nullptr));
  Engine engine;
  FrameRunner runner(engine);
  runner.ReplayInput(&script);
  int frames = 0;
  bool pressedW = false;
  // The cap of 100 ends the loop if the quit never arrives. RunFrame returns false on frame 6
  // without counting it, which gives six.
  while (frames < 100 && runner.RunFrame()) {
    pressedW = pressedW || engine.Input().GetKeyDown("W");
    ++frames;
  }
  EXPECT_EQ(frames, 6);
  EXPECT_TRUE(pressedW);
  EXPECT_TRUE(engine.Input().GetKey("Left Shift"));
}

TEST(InputScript, BadLinesAreRefusedByNumber) {
  struct Case {
    const char* text;
    const char* mustContain;
  };
  const Case cases[] = {
      {"x key W down", "line 1: the frame"},
      {"-1 key W down", "line 1: the frame"},
      {"\n0 key Nokey down", "line 2: unknown key"},
      {"0 key W sideways", "line 1: expected: key"},
      {"0 mouse move 1", "line 1: expected: mouse"},
      {"0 mouse move 1 nan", "line 1: expected two numbers"},
      {"0 mouse down thumb", "line 1: the button"},
      {"0 wheel", "line 1: expected: wheel"},
      {"0 touch down 12 1 1", "line 1: the finger id"},
      {"0 touch press 1 1 1", "line 1: the touch phase"},
      {"0 jump", "line 1: unknown event"},
      {"0 quit now", "line 1: quit takes"},
      {"5", "line 1: expected a frame and an event"},
  };
  for (const Case& c : cases) {
    InputScript script;
    std::string error;
    EXPECT_FALSE(script.Parse(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.mustContain), std::string::npos) << c.text << " -> " << error;
    // A refused script must hold no events, so nothing of it can be replayed by mistake.
    EXPECT_TRUE(script.Events().empty());
  }
}
