// The player's settings file: values over the defaults, unknown lines kept on writing back,
// junk refused with a warning, the file replaced whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/player_settings.h"
#include "platform/core/log.h"
#include "platform/io/data_files.h"

namespace {

class PlayerSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetEcho(false);
    dir = std::filesystem::temp_directory_path() /
          ("blockgame-settings-file-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
           "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    DataFiles::SetFolder(dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    Log::SetEcho(true);
  }
  std::filesystem::path dir;
};

TEST_F(PlayerSettingsTest, RoundTripKeepsUnknownLinesInPlace) {
  PlayerSettingsValues defaults;
  defaults.viewDistance = 4;
  // A missing file: the defaults, written back in full.
  PlayerSettings s = PlayerSettings::Load(defaults);
  EXPECT_EQ(s.values, defaults);
  s.values.mouseSensitivity = 123.5f;
  s.values.invertLook = true;
  s.values.viewDistance = 9;
  ASSERT_TRUE(s.Save());
  EXPECT_EQ(PlayerSettings::Load(defaults).values, s.values);

  const std::vector<std::string> lines = {"# my settings", "colour_scheme=dark", " field_of_view = 75 ", "",
                                          "fullscreen=true"};
  PlayerSettings t = PlayerSettings::Parse(lines, defaults);
  EXPECT_FLOAT_EQ(t.values.fieldOfView, 75);
  EXPECT_TRUE(t.values.fullscreen);
  t.values.fieldOfView = 90;
  EXPECT_EQ(t.Serialize(),
            "# my settings\ncolour_scheme=dark\nfield_of_view=90\n\nfullscreen=true\n"
            "mouse_sensitivity=100\ngamepad_sensitivity=150\ninvert_look=false\nview_distance=4\n"
            "touch_sensitivity=100\n");
}

TEST_F(PlayerSettingsTest, BadValuesFallBackToTheDefaultWithAWarning) {
  PlayerSettingsValues defaults;
  defaults.viewDistance = 5;
  struct Case {
    const char* line;
    int warnings;
    PlayerSettingsValues expected;
  };
  const auto with = [&](auto change) {
    PlayerSettingsValues v = defaults;
    change(v);
    return v;
  };
  const Case cases[] = {
      {"view_distance=16", 0, with([](auto& v) { v.viewDistance = 16; })},
      {"view_distance=17", 1, defaults},
      {"view_distance=1", 1, defaults},
      {"view_distance=3.5", 1, defaults},
      {"view_distance=", 1, defaults},
      {"mouse_sensitivity=nan", 1, defaults},
      {"mouse_sensitivity=1e9", 1, defaults},
      {"field_of_view=70,5", 1, defaults},
      {"invert_look=maybe", 1, defaults},
      {"invert_look=1", 0, with([](auto& v) { v.invertLook = true; })},
      {"gamepad_sensitivity=200", 0, with([](auto& v) { v.gamepadSensitivity = 200; })},
      {"touch_sensitivity=250", 0, with([](auto& v) { v.touchSensitivity = 250; })},
      {"touch_sensitivity=10", 1, defaults},
      {"no equals sign here", 0, defaults},
      {"# caf\xc3\xa9 \xe2\x82\xac\ttab", 0, defaults},
      // Not text: dropped, with a warning.
      {"\x01\x02\xff\xfe", 1, defaults},
      {"mouse\x1blook", 1, defaults},
      {"caf\xc3", 1, defaults},
  };
  for (const Case& c : cases) {
    LogCapture log;
    const PlayerSettings s = PlayerSettings::Parse({c.line}, defaults);
    EXPECT_EQ(log.Count(LogLevel::Warning), static_cast<size_t>(c.warnings)) << c.line;
    EXPECT_EQ(s.values, c.expected) << c.line;
    // What is not a known key is written back only when it is text.
    const bool unknown = std::string_view(c.line).find('=') == std::string_view::npos;
    if (unknown) {
      EXPECT_EQ(s.Serialize().find(c.line) != std::string::npos, c.warnings == 0) << c.line;
    }
  }
  // The look ahead before the window opens warns about nothing.
  {
    LogCapture log;
    PlayerSettings::Parse({"view_distance=99", "\x01"}, defaults, /*warn=*/false);
    EXPECT_EQ(log.Count(LogLevel::Warning), 0u);
  }
  // A bad line after a good one of the same key: the default, and the key written once.
  const PlayerSettings s = PlayerSettings::Parse({"view_distance=8", "view_distance=junk"}, defaults);
  EXPECT_EQ(s.values.viewDistance, 5);
  const std::string text = s.Serialize();
  EXPECT_EQ(text.find("view_distance="), text.rfind("view_distance="));
}

}  // namespace
