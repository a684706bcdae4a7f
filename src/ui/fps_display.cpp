#include "ui/fps_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/core/engine.h"
#include "platform/ui/ui_system.h"

std::string FPSDisplay::FormatText(float smoothedDeltaTime) {
  const double ms = static_cast<double>(smoothedDeltaTime) * 1000.0;
  // Before any frame has been timed there is no rate to show; say 0 rather than infinity.
  const double fps = smoothedDeltaTime > 0 ? 1.0 / static_cast<double>(smoothedDeltaTime) : 0.0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f ms (%.0f fps)", ms, std::isfinite(fps) ? std::round(fps) : 0.0);
  return buffer;
}

UiPixelRect FPSDisplay::LabelRect(int screenWidth, int screenHeight) {
  // A height of 1080 gives 2160 / 100 = 21, used for both strip and font.
  const float size = static_cast<float>(LabelSize(screenHeight));
  return UiPixelRect::FromTopLeft(0, 0, static_cast<float>(screenWidth), size, static_cast<float>(screenHeight));
}

void FPSDisplay::OnUpdate() {
  Engine& engine = GetEngine();
  deltaTime = Smooth(deltaTime, engine.Time().unscaledDeltaTime);
  UiSystem& ui = UiSystem::For(engine);
  UiLabelStyle style;
  style.fontSize = static_cast<float>(LabelSize(ui.ScreenHeight()));
  style.color = TEXT_COLOR;
  style.alignment = UiAlign::TopLeft;
  // Light on a dark plate, as the overlay's rows below it: legible over sky, water and rock.
  style.background = PLATE_COLOR;
  style.padding = std::max(2.0f, style.fontSize * 0.4f);
  ui.Label(LabelRect(ui.ScreenWidth(), ui.ScreenHeight()), FormatText(deltaTime), style);
}
