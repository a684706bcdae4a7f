// The frame runner: one frame per call, headless or in a window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/frame_runner.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/io/data_files.h"
#include "platform/io/window.h"
#include "platform/render/renderer.h"
#include "platform/ui/ui_system.h"
#include "support/temp_folder.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

namespace fs = std::filesystem;

// Mesa and SDL keep a few bytes per process from opening a GL context; our own GL objects are RAII.
struct GlDriverAllocationsAreNotLeaks {
#if defined(__SANITIZE_ADDRESS__)
  // Leak checking is off for as long as the guard lives, so what the driver allocates in that
  // scope isn't reported. The two calls must balance, which is why the pair sits in a constructor
  // and destructor and still holds when a test returns early.
  GlDriverAllocationsAreNotLeaks() { __lsan_disable(); }
  ~GlDriverAllocationsAreNotLeaks() { __lsan_enable(); }
  // A copy would call enable a second time for a single disable.
  GlDriverAllocationsAreNotLeaks(const GlDriverAllocationsAreNotLeaks&) = delete;
  GlDriverAllocationsAreNotLeaks& operator=(const GlDriverAllocationsAreNotLeaks&) = delete;
#endif
};

// Counts the engine's calls. The tests read it through a plain pointer, even after Shutdown, so
// the component has to outlive that call.
struct Counter : Component {
  int updates = 0, quits = 0;
  void OnUpdate() override { ++updates; }
  void OnQuit() override { ++quits; }
};

TEST(FrameRunner, HeadlessFramesTakeTheFixedTimeAndStopOnceQuitIsAsked) {
  Engine engine;
  Counter* counter = engine.CreateObject("Counter")->AddComponent<Counter>();
  UiSystem& ui = UiSystem::For(engine);
  // The UI gets its size by hand here because this runner has no window to take one from.
  ui.NewFrame(1920, 1080, 0.1f);
  FrameRunner runner(engine);
  runner.SetFixedFrameTime(0.05f);
  // Four frames at 0.05 each bring the clock to 0.2.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(runner.RunFrame());
  EXPECT_EQ(counter->updates, 4);
  EXPECT_NEAR(engine.Time().time, 0.2, 1e-6);
  EXPECT_EQ(ui.ScreenWidth(), 1920) << "without a window the UI keeps the screen it was given";
  // A time passed in replaces the fixed one: 0.5 is cut to 1/3. This is also the fifth update, the
  // count expected after the quit.
  EXPECT_TRUE(runner.RunFrame(0.5f));
  EXPECT_NEAR(engine.Time().deltaTime, 1.0f / 3.0f, 1e-6) << "a stall is clamped";

  engine.RequestQuit();
  EXPECT_FALSE(runner.RunFrame());
  EXPECT_EQ(counter->updates, 5) << "no frame runs once quitting was asked for";
  runner.Shutdown();
  // The second call must do nothing, or OnQuit would be counted twice.
  runner.Shutdown();
  EXPECT_EQ(counter->quits, 1);
}

TEST(FrameRunner, HeadlessBackEndsDrawEveryFrameAndWriteNoPictures) {
  const TempFolder temp("frame-runner-headless");
  // The path is only named, not created, so its existence later shows that something tried to
  // write there.
  const fs::path dir = temp / "data";
  DataFiles::SetFolder(dir);
  Engine engine;
  UiSystem& ui = UiSystem::For(engine);
  HeadlessWindow window(800, 600);
  HeadlessRenderer renderer;
  FrameRunner runner(engine, window, renderer);
  runner.SetFixedFrameTime(0.05f);
  runner.UseFixedFrameTime(true);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(runner.RunFrame());
  EXPECT_EQ(renderer.FramesDrawn(), 3);
  EXPECT_NEAR(engine.Time().time, 0.15, 1e-6);
  EXPECT_EQ(ui.ScreenWidth(), 800) << "a headless window given a size sizes the UI";
  EXPECT_EQ(ui.ScreenHeight(), 600);

  engine.Input().InjectKey("F2", true);
  EXPECT_TRUE(runner.RunFrame());
  // RunFrame itself still succeeds: a picture that can't be taken doesn't stop the run.
  EXPECT_FALSE(fs::exists(dir)) << "F2 headless: no screenshot, not even a data folder for one";
  // A capture is a request that the next RunFrame serves, so its result can be asked for only
  // after that frame.
  runner.CaptureNextFrame(temp / "shot.png");
  EXPECT_TRUE(runner.RunFrame());
  EXPECT_TRUE(runner.CaptureFailed()) << "nothing was drawn to read back";
  EXPECT_FALSE(fs::exists(temp / "shot.png"));
  runner.Shutdown();
  // The folder is set through a static call and would outlast this test, so the shared test folder
  // is put back.
  DataFiles::SetFolder(TestDataFolder());
}

TEST(FrameRunner, InAWindowF2AndCaptureWritePictures) {
  [[maybe_unused]] GlDriverAllocationsAreNotLeaks driver;
  const TempFolder temp("frame-runner");
  const fs::path dir = temp / "data";
  DataFiles::SetFolder(dir);
  {
    WindowOptions o;
    o.width = 160;
    o.height = 90;
    o.offscreen = true;
    // Window, engine, renderer and runner are declared in this order so that they are destroyed in
    // reverse, with the renderer going while its window still exists.
    auto window = SdlWindow::Open(o);
    if (!window) GTEST_SKIP() << "no GL context available";
    Engine engine;
    GlRenderer renderer(engine, window->IsOpenGLES());
    FrameRunner runner(engine, *window, renderer);
    runner.UseFixedFrameTime(true);
    runner.RecordStats(true);
    EXPECT_TRUE(runner.RunFrame());
    EXPECT_TRUE(!fs::exists(dir) || fs::is_empty(dir));

    Log::SetEcho(false);
    engine.Input().InjectKey("F2", true);
    EXPECT_TRUE(runner.RunFrame());
    const fs::path capture = dir / "capture.png";
    // The F2 frame has already written into this folder, so it exists by now. That matters because
    // a capture into a missing folder fails, as the later one does.
    runner.CaptureNextFrame(capture);
    EXPECT_TRUE(runner.RunFrame());
    Log::SetEcho(true);

    EXPECT_TRUE(fs::exists(capture));
    EXPECT_FALSE(runner.CaptureFailed());
    int screenshots = 0;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename().string().rfind("screenshot-", 0) == 0) ++screenshots;
    // F2 stays down through the capture frame as well, so a count of one also shows that a held
    // key takes no second picture.
    EXPECT_EQ(screenshots, 1) << "F2 writes one screenshot into the data folder";
    // Three frames so far: the plain one, the F2 one and the capture. Recording was switched on
    // before the first.
    EXPECT_EQ(runner.FrameTimes().Count(), 3u);
    EXPECT_EQ(runner.DrawCalls().Count(), 3u);
    EXPECT_EQ(runner.DrawTimes().Count(), 3u);
    EXPECT_EQ(runner.PresentTimes().Count(), 3u);
    EXPECT_GT(runner.DrawTimes().Percentile(50), 0.0) << "submitting a frame takes time";

    runner.CaptureNextFrame(dir / "missing-folder" / "capture.png");
    Log::SetEcho(false);
    runner.RunFrame();
    Log::SetEcho(true);
    EXPECT_TRUE(runner.CaptureFailed());

    // The frame records each F2 shot on the engine for the notice: where it went, or that it failed.
    const ScreenshotRecord& shot = engine.LastScreenshot();
    // The reference is kept across the later frames and read again after the second shot, so the
    // engine has to update this same record in place.
    EXPECT_EQ(shot.count, 1);
    EXPECT_TRUE(shot.saved);
    EXPECT_EQ(fs::path(shot.path).parent_path(), dir);
    EXPECT_TRUE(fs::exists(shot.path));
    // A plain file stands where the data folder should be, so no folder can be made at that path.
    const fs::path blocker = temp / "not-a-folder";
    std::ofstream(blocker) << "x";
    DataFiles::SetFolder(blocker);
    Log::SetEcho(false);
    // F2 has been down since the first shot. It needs a frame as released before going down again
    // can count as a new press.
    engine.Input().InjectKey("F2", false);
    EXPECT_TRUE(runner.RunFrame());
    engine.Input().InjectKey("F2", true);
    EXPECT_TRUE(runner.RunFrame());
    Log::SetEcho(true);
    EXPECT_EQ(shot.count, 2);
    EXPECT_FALSE(shot.saved) << "a folder that cannot be made: the write fails and is recorded as failed";
    EXPECT_EQ(fs::path(shot.path).parent_path(), blocker);
    runner.Shutdown();
  }
  DataFiles::SetFolder(TestDataFolder());
}

}  // namespace
