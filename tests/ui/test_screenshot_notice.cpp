// The F2 notice: its wording for a written, a downloaded and a failed shot, and how long it stays.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/engine.h"
#include "platform/core/frame_runner.h"
#include "platform/ui/ui_system.h"
#include "ui/screenshot_notice.h"

// A home folder is shortened only as a whole path component: "/home/ann" must not match
// "/home/ann2/shot.png", a trailing slash on it changes nothing, and an empty home leaves the path
// as it is. For a downloaded shot the path is left out, but a failed one still names it, even
// where shots are downloaded.
TEST(ScreenshotNotice, SaysWhereTheShotWentWithTheHomeShortened) {
  struct Case {
    bool saved;
    std::string path;
    std::string home;
    bool downloaded;
    std::string text;
  };
  const Case cases[] = {
      {true, "/home/ann/Pictures/Blockgame/screenshot-20270101-031500.png", "/home/ann", false,
       "Screenshot saved: ~/Pictures/Blockgame/screenshot-20270101-031500.png"},
      {true, "/home/ann/shot.png", "/home/ann/", false, "Screenshot saved: ~/shot.png"},
      {true, "/home/ann2/shot.png", "/home/ann", false, "Screenshot saved: /home/ann2/shot.png"},
      {true, "/srv/shots/shot.png", "/home/ann", false, "Screenshot saved: /srv/shots/shot.png"},
      {true, "/srv/shot.png", "", false, "Screenshot saved: /srv/shot.png"},
      {true, "/data/shot.png", "/home/web_user", true, "Screenshot saved (downloaded)"},
      {false, "/home/ann/Pictures/Blockgame/shot.png", "/home/ann", false,
       "Screenshot failed: could not write ~/Pictures/Blockgame/shot.png"},
      {false, "/data/shot.png", "/home/web_user", true, "Screenshot failed: could not write /data/shot.png"},
  };
  for (const Case& c : cases) {
    ScreenshotRecord shot;
    shot.count = 1;
    shot.saved = c.saved;
    shot.path = c.path;
    EXPECT_EQ(ScreenshotNotice::FormatText(shot, c.home, c.downloaded), c.text) << c.path << " home " << c.home;
  }
}

// Opacity takes the shot's age in seconds. It stays at 1 until the last half second and then falls
// in a straight line: at 2.75 s, (3 - 2.75) / 0.5 = 0.5.
TEST(ScreenshotNotice, ShowsForThreeSecondsFadingAtTheEnd) {
  EXPECT_FLOAT_EQ(ScreenshotNotice::Opacity(0), 1);
  EXPECT_FLOAT_EQ(ScreenshotNotice::Opacity(2.4), 1);
  EXPECT_NEAR(ScreenshotNotice::Opacity(2.75), 0.5f, 1e-4);
  EXPECT_FLOAT_EQ(ScreenshotNotice::Opacity(3.0), 0);
  EXPECT_FLOAT_EQ(ScreenshotNotice::Opacity(-1), 0) << "a shot from the future (another clock) shows nothing";
}

TEST(ScreenshotNotice, ShowsTheRecordedShotThenGoes) {
  Engine engine;
  UiSystem::For(engine);
  auto* notice = engine.CreateObject("Screenshot Notice")->AddComponent<ScreenshotNotice>();
  FrameRunner runner(engine);
  // A quarter second is exact in binary, so ages add up without rounding.
  runner.SetFixedFrameTime(0.25f);
  runner.RunFrame();
  EXPECT_TRUE(notice->ShownText().empty()) << "no shot yet";

  engine.RecordScreenshot(false, "/nowhere/screenshot-20270101-031500.png");
  runner.RunFrame();
  EXPECT_EQ(notice->ShownText(), "Screenshot failed: could not write /nowhere/screenshot-20270101-031500.png");
  EXPECT_FLOAT_EQ(notice->ShownOpacity(), 1);

  // A second shot while the first shows replaces it and starts the three seconds again.
  for (int i = 0; i < 8; ++i) runner.RunFrame();
  // The first shot is nine frames, 2.25 s, old here. Had the second not restarted the clock, the
  // notice would be gone well before the fading check below.
  engine.RecordScreenshot(true, "/srv/shots/screenshot-20270101-031502.png");
  runner.RunFrame();
  EXPECT_EQ(notice->ShownText(), "Screenshot saved: /srv/shots/screenshot-20270101-031502.png");
  // Eleven frames since the second record make 2.75 s, the middle of the fade. Two more pass three
  // seconds, where the text is emptied as well as made transparent.
  for (int i = 0; i < 10; ++i) runner.RunFrame();
  EXPECT_GT(notice->ShownOpacity(), 0);
  EXPECT_LT(notice->ShownOpacity(), 1) << "fading in its last half second";
  for (int i = 0; i < 2; ++i) runner.RunFrame();
  EXPECT_TRUE(notice->ShownText().empty());
  EXPECT_FLOAT_EQ(notice->ShownOpacity(), 0);
}
