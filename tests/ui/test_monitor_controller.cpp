/*
 * Checks the figures of an on-screen monitor and of a frame time label. The monitor's events raise
 * counters, two replaceable functions supply the chunk count and the memory in use, and the next
 * frame writes the results into text widgets, so a test raises events first, runs a frame and then
 * reads. The number formats and the label's place are tested on static functions without an
 * engine. The last test runs both components in one engine and compares their smoothed frame
 * times.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_widget.h"
#include "ui/fps_display.h"
#include "ui/monitor_controller.h"

namespace {

constexpr float DT = 0.02f;

class MonitorTest : public ::testing::Test {
 protected:
  MonitorTest() {
    UiSystem::For(engine);
    SceneObject* canvas = engine.CreateObject("Canvas");
    canvas->AddComponent<UiCanvas>();
    monitor = engine.CreateObject(MonitorController::OBJECT_NAME)->AddComponent<MonitorController>();
    monitor->chunkCountText = Text("chunks", canvas);
    monitor->placedCountText = Text("placed", canvas);
    monitor->destroyedCountText = Text("destroyed", canvas);
    monitor->explodedCountText = Text("exploded", canvas);
    monitor->traveledCountText = Text("traveled", canvas);
    monitor->memoryUsedText = Text("memory", canvas);
    monitor->diamondText = Text("diamonds", canvas);
  }
  Ref<UiText> Text(const std::string& name, SceneObject* canvas) {
    return engine.CreateObject(name, canvas)->AddComponent<UiText>()->GetRefAs<UiText>();
  }
  // An empty reference gives a text of its own, so a missing widget shows up as a failed
  // comparison and not as a null access.
  static std::string Shown(const Ref<UiText>& t) {
    const UiText* widget = t.Get();
    return widget ? widget->text : std::string("<no widget>");
  }

  Engine engine;
  MonitorController* monitor = nullptr;
};

TEST_F(MonitorTest, CountersStartAtZeroAndShowAfterTheFrame) {
  monitor->chunkCountSource = [] { return size_t{139}; };
  // A fixed figure replaces the process's own: 1234000000 bytes over 1000000 is 1234, shown as
  // "1,234 MB".
  monitor->memoryBytesSource = [] { return 1234000000.0; };
  engine.Frame(DT);
  EXPECT_EQ(Shown(monitor->placedCountText), "0");
  EXPECT_EQ(Shown(monitor->destroyedCountText), "0");
  EXPECT_EQ(Shown(monitor->traveledCountText), "0");
  EXPECT_EQ(Shown(monitor->explodedCountText), "0");
  EXPECT_EQ(Shown(monitor->diamondText), "0");
  EXPECT_EQ(Shown(monitor->chunkCountText), "139");
  EXPECT_EQ(Shown(monitor->memoryUsedText), "1,234 MB");

  // Breaking diamond ore counts as a broken block and a diamond.
  monitor->OnBlockDestroyed();
  monitor->OnDiamondMined();
  monitor->OnBlocksExploded(37);
  // Each call adds its block count, so 37 and 5 give 42; the other events count one per call.
  monitor->OnBlocksExploded(5);
  for (int i = 0; i < 3; ++i) monitor->OnBlockPlaced();
  for (int i = 0; i < 12; ++i) monitor->OnBlockTraveled();
  engine.Frame(DT);
  EXPECT_EQ(Shown(monitor->destroyedCountText), "1");
  EXPECT_EQ(Shown(monitor->diamondText), "1");
  EXPECT_EQ(Shown(monitor->explodedCountText), "42");
  EXPECT_EQ(Shown(monitor->placedCountText), "3");
  EXPECT_EQ(Shown(monitor->traveledCountText), "12");
}

TEST_F(MonitorTest, TextsAreRewrittenEveryFrameAndMissingWidgetsAreSkipped) {
  monitor->diamondText = nullptr;
  monitor->chunkCountSource = nullptr;
  engine.Frame(DT);
  EXPECT_EQ(Shown(monitor->chunkCountText), "0") << "no chunk manager, no chunks";
  UiText* placed = monitor->placedCountText.Get();
  ASSERT_NE(placed, nullptr);
  // The count has not changed, so only a text written anew in each frame can turn this back to
  // "0".
  placed->text = "scribbled";
  engine.Frame(DT);
  EXPECT_EQ(Shown(monitor->placedCountText), "0");
}

TEST_F(MonitorTest, MemoryFigureDefaultsToTheProcessInDecimalMegabytes) {
  engine.Frame(DT);
  const std::string shown = Shown(monitor->memoryUsedText);
  ASSERT_GT(shown.size(), 3u);
  EXPECT_EQ(shown.substr(shown.size() - 3), " MB");
  EXPECT_NE(shown, "0 MB") << "a running test has some memory";
}

TEST(MonitorFormat, MegabytesAreWholeAndGrouped) {
  struct Case {
    double bytes;
    const char* text;
  };
  // Rounding comes before grouping: 999500000 bytes are 999.5, which rounds to 1000 and so gains a
  // comma. The 2500000 case tells halves away from zero from halves to even, which would give 2.
  const Case cases[] = {
      {0, "0 MB"},
      {499999, "0 MB"},
      {1500000, "2 MB"},  // halves away from zero
      {2500000, "3 MB"},
      {999499999, "999 MB"},
      {999500000, "1,000 MB"},
      {1234000000, "1,234 MB"},
      {1234567890123.0, "1,234,568 MB"},
  };
  for (const Case& c : cases) EXPECT_EQ(MonitorController::FormatMegabytes(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(MonitorController::FormatGrouped(-1234567), "-1,234,567");
}

// ---------------------------------------------------------------- frame time label

TEST(FPSDisplayFormat, FrameTimeWithOneDecimalAndRateWithNone) {
  struct Case {
    float deltaTime;
    const char* text;
  };
  const Case cases[] = {
      {0.02f, "20.0 ms (50 fps)"},   {0.002f, "2.0 ms (500 fps)"}, {1.0f / 60, "16.7 ms (60 fps)"},
      {0.0333f, "33.3 ms (30 fps)"}, {0, "0.0 ms (0 fps)"},  // nothing timed yet
  };
  for (const Case& c : cases) EXPECT_EQ(FPSDisplay::FormatText(c.deltaTime), c.text) << c.deltaTime;
}

TEST(FPSDisplayFormat, LabelIsTwoPercentOfTheScreenHighAcrossTheTop) {
  // Fractions are cut off: 2% of 1080 is 21.6 and gives 21, and 2% of 49 is 0.98 and gives 0.
  EXPECT_EQ(FPSDisplay::LabelSize(1080), 21);
  EXPECT_EQ(FPSDisplay::LabelSize(720), 14);
  EXPECT_EQ(FPSDisplay::LabelSize(49), 0);
  const UiPixelRect r = FPSDisplay::LabelRect(1920, 1080);
  // y counts up from the bottom, so the label's lower edge is 1080 - 21 = 1059.
  EXPECT_EQ(r.min, Vec2(0, 1059));
  EXPECT_EQ(r.max, Vec2(1920, 1080));
}

TEST(FPSDisplaySmoothing, ConvergesOnTheUnscaledFrameTime) {
  Engine engine;
  UiSystem::For(engine);
  auto* fps = engine.CreateObject("FPS")->AddComponent<FPSDisplay>();
  auto* monitor = engine.CreateObject("Monitor")->AddComponent<MonitorController>();
  engine.SetTimeScale(0.25f);  // game time slowed, the figure is about real frames
  engine.Frame(0.02f);
  // The smoothed time starts at 0 and moves a tenth of the way each frame: 0.1 * 20 ms = 2 ms.
  // Scaled time would give 0.5 ms. After 300 more frames the remaining gap is far below the one
  // decimal shown.
  EXPECT_EQ(FPSDisplay::FormatText(fps->deltaTime), "2.0 ms (500 fps)");
  for (int i = 0; i < 300; ++i) engine.Frame(0.02f);
  EXPECT_EQ(FPSDisplay::FormatText(fps->deltaTime), "20.0 ms (50 fps)");
  EXPECT_FLOAT_EQ(monitor->SmoothedDeltaTime(), fps->deltaTime) << "both smooth alike";
}

}  // namespace
