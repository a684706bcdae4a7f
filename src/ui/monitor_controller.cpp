/*
 * Gameplay events raise the counters through the header's inline methods, while chunk count and
 * memory are pulled from callbacks when the texts are written. Each update smooths the unscaled
 * frame time, then rewrites the texts; widgets that are not set are skipped.
 */
#include "ui/monitor_controller.h"

#include <cmath>
#include <cstdlib>

#include "platform/core/engine.h"
#include "platform/core/frame_stats.h"
#include "platform/ui/ui_widget.h"
#include "ui/fps_display.h"

void MonitorController::OnUpdate() {
  _deltaTime = FPSDisplay::Smooth(_deltaTime, GetEngine().Time().unscaledDeltaTime);
  UpdateAllText();
}

void MonitorController::UpdateAllText() {
  if (!_isVisible) return;
  const auto write = [](const Ref<UiText>& widget, std::string text) {
    if (UiText* t = widget.Get()) t->text = std::move(text);
  };
  write(placedCountText, std::to_string(_blocksPlacedCount));
  write(destroyedCountText, std::to_string(_blocksDestroyedCount));
  write(traveledCountText, std::to_string(_blocksTraveledCount));
  write(explodedCountText, std::to_string(_blocksExplodedCount));
  write(chunkCountText, std::to_string(chunkCountSource ? chunkCountSource() : 0));
  // Resident memory comes in binary megabytes; the figure shown is in decimal ones.
  const double bytes = memoryBytesSource ? memoryBytesSource() : CurrentResidentMemoryMb() * 1024.0 * 1024.0;
  // For example, 100 binary megabytes are 104857600 bytes and show as "105 MB".
  write(memoryUsedText, FormatMegabytes(bytes));
  write(diamondText, std::to_string(_diamondCount));
}

std::string MonitorController::FormatGrouped(double value) {
  if (!std::isfinite(value)) return "0";
  const long long whole = std::llround(value);
  // Grouping works on the absolute value so the minus sign is not counted as a digit: -1234
  // becomes "-1,234".
  std::string digits = std::to_string(std::llabs(whole));
  std::string out;
  out.reserve(digits.size() + digits.size() / 3 + 1);
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in when the digits left are a multiple of three: 1234567 gets them at i = 1 and
    // 4.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return whole < 0 ? "-" + out : out;
}

std::string MonitorController::FormatMegabytes(double bytes) { return FormatGrouped(bytes / 1000000.0) + " MB"; }
