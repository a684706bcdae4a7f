/*
 * Draws a fading one-line notice about the latest screenshot. OnUpdate reads the engine's record
 * each frame, turns its age into an opacity and, while that is above 0, draws the label anew. The
 * text is built once per shot and kept in _text, which is cleared when the notice has faded.
 */
#include "ui/screenshot_notice.h"

#include <algorithm>

#include "platform/io/user_folders.h"
#include "platform/ui/ui_system.h"

namespace {
// With home /home/ann, /home/ann/a.png becomes ~/a.png. Trailing slashes go first, so a home of /
// ends up empty and shortens nothing.
std::string ShortenHome(const std::string& path, std::string_view home) {
  while (!home.empty() && home.back() == '/') home.remove_suffix(1);
  if (home.empty() || path.compare(0, home.size(), home) != 0) return path;
  if (path.size() > home.size() && path[home.size()] != '/') return path;  // /home/ann2 is not under /home/ann
  return "~" + path.substr(home.size());
}
}  // namespace

std::string ScreenshotNotice::FormatText(const ScreenshotRecord& shot, std::string_view home, bool downloaded) {
  if (!shot.saved) return "Screenshot failed: could not write " + ShortenHome(shot.path, home);
  if (downloaded) return "Screenshot saved (downloaded)";
  return "Screenshot saved: " + ShortenHome(shot.path, home);
}

float ScreenshotNotice::Opacity(double age) {
  if (age < 0 || age >= SHOW_SECONDS) return 0;
  // The ratio is above 1 until 2.5 s, hence the cap; at 2.75 s it is 0.25 / 0.5 = 0.5.
  return static_cast<float>(std::min(1.0, (SHOW_SECONDS - age) / FADE_SECONDS));
}

void ScreenshotNotice::OnUpdate() {
  Engine& engine = GetEngine();
  const ScreenshotRecord& shot = engine.LastScreenshot();
  _opacity = shot.count > 0 ? Opacity(engine.Time().unscaledTime - shot.unscaledTime) : 0;
  if (_opacity <= 0) {
    _text.clear();
    return;
  }
  // The count tells a new shot from the one already worded; the empty check rebuilds a text
  // cleared above.
  if (_formatted != shot.count || _text.empty()) {
    _formatted = shot.count;
#ifdef __EMSCRIPTEN__
    constexpr bool downloaded = true;  // the page's storage is out of the player's reach
#else
    constexpr bool downloaded = false;
#endif
    _text = FormatText(shot, UserFolders::Home().string(), downloaded);
  }
  UiSystem& ui = UiSystem::For(engine);
  const float w = static_cast<float>(ui.ScreenWidth());
  const float h = static_cast<float>(ui.ScreenHeight());
  UiLabelStyle style;
  // From a height of 500 pixels up the size follows the screen: 1080 gives about 30.
  style.fontSize = std::max(14.0f, h * 0.028f);
  style.alignment = UiAlign::TopLeft;  // the plate fits the text only from the left
  style.color = shot.saved ? Rgba{0.85f, 0.88f, 0.92f, _opacity} : Rgba{1.0f, 0.45f, 0.4f, _opacity};
  style.background = Rgba{0.05f, 0.06f, 0.09f, 0.55f * _opacity};
  style.padding = style.fontSize * 0.4f;
  // Centred, clear of the statistics at the left.
  const float width = std::min(w, ui.MeasureText(_text, style.fontSize).x + 2 * style.padding);
  const float top = style.fontSize * topInFontSizes;
  ui.Label(UiPixelRect::FromTopLeft((w - width) * 0.5f, top, width, style.fontSize * 1.4f, h), _text, style);
}
