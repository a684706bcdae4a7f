#include "ui/statistics_overlay.h"

#include <iterator>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_widget.h"
#include "ui/fps_display.h"
#include "ui/monitor_controller.h"
#include "ui/screen_layout.h"

StatisticsOverlay BuildStatisticsOverlay(Engine& engine, const StatisticsOverlayLayout& layout) {
  StatisticsOverlay out;
  UiSystem::For(engine);
  SceneObject* canvasObject = engine.CreateObject("Statistics Overlay");
  canvasObject->AddComponent<UiCanvas>()->sortOrder = layout.sortOrder;
  out.canvas = canvasObject;

  // The frame-rate label: FPSDisplay draws it; the empty text beside it is the Monitor's
  // fpsText (never written) and makes the object one that H toggles.
  SceneObject* fpsObject = engine.CreateObject("Frame Rate", canvasObject);
  auto* fpsText = fpsObject->AddComponent<UiText>();
  fpsText->rect = UiRect::At({0, 1}, {0, 0}, {0, 0}, {0, 1});
  out.fps = fpsObject->AddComponent<FPSDisplay>();

  SceneObject* monitorObject = engine.CreateObject(MonitorController::OBJECT_NAME, canvasObject);
  out.monitor = monitorObject->AddComponent<MonitorController>();
  out.monitor->fpsText = fpsText->GetRefAs<UiText>();

  struct Row {
    const char* caption;
    Ref<UiText> MonitorController::*field;
  };
  const Row rows[] = {
      {"Placed", &MonitorController::placedCountText},      {"Broken", &MonitorController::destroyedCountText},
      {"Travelled", &MonitorController::traveledCountText}, {"Exploded", &MonitorController::explodedCountText},
      {"Chunks", &MonitorController::chunkCountText},       {"Memory", &MonitorController::memoryUsedText},
      {"Diamonds", &MonitorController::diamondText},
  };
  // The column hangs from just below the frame-rate label, whose height follows the screen in
  // pixels rather than in reference pixels.
  SceneObject* column = engine.CreateObject("Figures", canvasObject);
  auto* columnBox = column->AddComponent<UiImage>();
  columnBox->color = Rgba{0, 0, 0, 0};
  const float columnHeight = static_cast<float>(std::size(rows)) * (layout.rowHeight + layout.rowGap);
  columnBox->rect = UiRect::At({0, 1}, {layout.margin, 0}, {layout.rowWidth, columnHeight}, {0, 1});
  const Ref<UiImage> columnRef = columnBox->GetRefAs<UiImage>();
  ScreenLayout::For(engine).Add([columnRef](const ScreenShape& shape) {
    UiImage* box = columnRef.Get();
    if (!box) return;
    const float scale = shape.pixels.y / shape.reference.y;
    const float label = static_cast<float>(FPSDisplay::LabelSize(static_cast<int>(shape.pixels.y))) / scale;
    box->rect.offset.y = -(label + 6);
  });

  // Transparent, under the figures in drawing order but taking their taps: the figures' own
  // texts take no pointers.
  SceneObject* tapObject = engine.CreateObject("Overlay Tap Area", canvasObject);
  out.tapArea = tapObject->AddComponent<UiButton>();
  out.tapArea->color = Rgba{0, 0, 0, 0};
  out.tapArea->rect = UiRect::At({0, 1}, {0, 0}, {layout.margin + layout.rowWidth, 0}, {0, 1});
  const Ref<UiButton> tapRef = out.tapArea->GetRefAs<UiButton>();
  const Ref<SceneObject> fpsRef = fpsObject->GetRef();
  ScreenLayout::For(engine).Add([tapRef, fpsRef, columnHeight](const ScreenShape& shape) {
    UiButton* tap = tapRef.Get();
    if (!tap) return;
    const float scale = shape.pixels.y / shape.reference.y;
    const float label = static_cast<float>(FPSDisplay::LabelSize(static_cast<int>(shape.pixels.y))) / scale;
    const SceneObject* fps = fpsRef.Get();
    tap->rect.size.y = label + 6 + (fps && fps->ActiveSelf() ? columnHeight : 0);
  });

  for (size_t i = 0; i < std::size(rows); ++i) {
    // The strip and the caption share one object: hiding the caption hides its strip too.
    SceneObject* rowObject = engine.CreateObject(std::string(rows[i].caption), column);
    auto* strip = rowObject->AddComponent<UiImage>();
    strip->rect = UiRect::At({0, 1}, {0, -static_cast<float>(i) * (layout.rowHeight + layout.rowGap)},
                             {layout.rowWidth, layout.rowHeight}, {0, 1});
    strip->color = Rgba{0.05f, 0.06f, 0.09f, 0.45f};
    strip->cornerRadius = 6;
    auto* caption = rowObject->AddComponent<UiText>();
    caption->rect = strip->rect;
    caption->rect.offset.x += 8;
    caption->rect.size.x -= 16;
    caption->text = rows[i].caption;
    caption->fontSize = layout.fontSize;
    caption->alignment = UiAlign::Left;
    caption->color = Rgba{0.85f, 0.88f, 0.92f, 1};
    // Laid out inside the strip: the value's box is the strip less a small inset.
    SceneObject* valueObject = engine.CreateObject("value", rowObject);
    auto* value = valueObject->AddComponent<UiText>();
    value->rect = UiRect::Fill(0);
    value->rect.size.x = -16;
    value->fontSize = layout.fontSize;
    value->alignment = UiAlign::Right;
    value->color = Rgba{1, 0.93f, 0.55f, 1};
    out.monitor->*(rows[i].field) = value->GetRefAs<UiText>();
  }
  return out;
}
