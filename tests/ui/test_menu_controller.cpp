/*
 * Runs the menu's scene transitions and the logo's pulse on a bare engine with hand-timed frames.
 * The fixture's "Menu" scene builds a hidden loading screen and a controller that refers to it,
 * while "Next" only counts its loads. A delayed transition shows the loading screen at once and
 * changes scene from a later frame, whereas an immediate one changes it inside the call.
 */
#include <gtest/gtest.h>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "ui/menu_controller.h"

namespace {
class MenuControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetEcho(false);
    engine.RegisterScene("Menu", [this](Engine& e) {
      loading = e.CreateObject("Loading screen");
      loading->SetActive(false);
      menu = e.CreateObject("Menu")->AddComponent<MenuController>();
      menu->loadingScreen = loading->GetRef();
    });
    engine.RegisterScene("Next", [this](Engine&) { ++nextLoads; });
    engine.LoadScene("Menu");
  }
  void TearDown() override { Log::SetEcho(true); }

  Engine engine;
  SceneObject* loading = nullptr;
  MenuController* menu = nullptr;
  int nextLoads = 0;
};
}  // namespace

TEST_F(MenuControllerTest, TheDelayedTransitionLoadsOnTheFirstFrameAtHalfASecond) {
  menu->BeginTransitionToScene("Nowhere yet");
  EXPECT_TRUE(loading->ActiveSelf());  // at once
  engine.Frame(0.1f);
  menu->BeginTransitionToScene("Next");  // a new target, the same timer
  for (int frame = 2; frame <= 4; ++frame) engine.Frame(0.1f);
  EXPECT_EQ(engine.ActiveScene(), "Menu");
  // Four frames of 0.1 s give 0.4. Had the second request restarted the timer, it would stand at
  // 0.3.
  EXPECT_NEAR(menu->transitionTimer, 0.4f, 1e-5f);
  engine.Frame(0.1f);  // 0.5 s
  EXPECT_EQ(engine.ActiveScene(), "Next");
  EXPECT_EQ(nextLoads, 1);
}

TEST_F(MenuControllerTest, AnUnknownSceneWarnsOnceAndAnImmediateLoadIsAtOnce) {
  LogCapture log;
  menu->BeginTransitionToScene("Nowhere");
  // Three seconds are far past the half second, so a transition retried on later frames would warn
  // repeatedly.
  for (int i = 0; i < 30; ++i) engine.Frame(0.1f);
  EXPECT_EQ(log.CountContaining("Nowhere"), 1u);
  EXPECT_EQ(engine.ActiveScene(), "Menu");
  menu->TransitionToScene("Next");
  EXPECT_EQ(engine.ActiveScene(), "Next");
}

TEST(LogoController, PulsesBetweenItsScales) {
  Engine engine;
  auto* logo = engine.CreateObject("Logo")->AddComponent<LogoController>();
  // The pulse swings 0.1 around 1.1 once a second: highest at a quarter, lowest at three quarters.
  const std::pair<float, float> table[] = {{0, 1.1f}, {0.25f, 1.2f}, {0.5f, 1.1f}, {0.75f, 1.0f}, {1, 1.1f}};
  for (const auto& [t, s] : table) EXPECT_NEAR(logo->ScaleAt(t), s, 1e-5f) << t;
  for (int i = 0; i < 5; ++i) engine.Frame(0.05f);  // 0.25 s
  EXPECT_NEAR(logo->Object().LocalScale().x, 1.2f, 1e-4f);
  EXPECT_NEAR(logo->Object().LocalScale().y, 1.2f, 1e-4f);
  EXPECT_EQ(logo->Object().LocalScale().z, 1);
  // An interval of zero or less has no phase to compute, so the scale rests at the middle value.
  for (float interval : {0.0f, -1.0f}) {
    logo->animationInterval = interval;
    EXPECT_NEAR(logo->ScaleAt(0.3f), 1.1f, 1e-6f) << interval;
  }
}
