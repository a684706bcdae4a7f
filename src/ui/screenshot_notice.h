// Tells the player where the last F2 screenshot went, or that it could not be written: a line
// near the top of the screen, light on a dark plate like the frame-rate label, for SHOW_SECONDS
// of real time, fading out over the last FADE_SECONDS. The frame runner records the shot on the
// engine (Engine::LastScreenshot); this reads it, so any scene with one shows the notice.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/component.h"
#include "platform/core/engine.h"

class ScreenshotNotice : public Component {
 public:
  static constexpr double SHOW_SECONDS = 3.0;
  static constexpr double FADE_SECONDS = 0.5;

  // The notice for `shot`: "Screenshot saved: <path>" with `home` shortened to ~ (an empty
  // home shortens nothing), "Screenshot saved (downloaded)" where the file was handed over as a
  // download, or "Screenshot failed: could not write <path>".
  static std::string FormatText(const ScreenshotRecord& shot, std::string_view home, bool downloaded);
  // How opaque the notice is `age` seconds after the shot: 1, then down to 0 at SHOW_SECONDS.
  static float Opacity(double age);

  // The notice's top edge, in font sizes below the top of the screen: the default leaves room
  // for the game's two save notices along the top.
  float topInFontSizes = 4.4f;

  // What the last frame showed, and how opaque (empty and 0 when nothing).
  const std::string& ShownText() const { return _text; }
  float ShownOpacity() const { return _opacity; }

 protected:
  void OnUpdate() override;

 private:
  long _formatted = 0;  // the shot count _text was made for
  std::string _text;
  float _opacity = 0;
};
