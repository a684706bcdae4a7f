#include <benchmark/benchmark.h>

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_widget.h"

namespace {
// About the game screen's load: a hotbar of 5 slots and an inventory of 15, each a button with
// two images, page texts and a full-screen look area underneath.
void BuildScreen(Engine& engine) {
  SceneObject* canvas = engine.CreateObject("Canvas");
  canvas->AddComponent<UiCanvas>();
  engine.CreateObject("look area", canvas)->AddComponent<UiPointerArea>()->rect = UiRect::Fill();
  for (int i = 0; i < 20; ++i) {
    SceneObject* slot = engine.CreateObject("Slot", canvas);
    auto* b = slot->AddComponent<UiButton>();
    b->rect = UiRect::At({0.2f + 0.03f * static_cast<float>(i), 0.5f}, {0, 0}, {90, 90});
    for (int k = 0; k < 2; ++k) engine.CreateObject("Image", slot)->AddComponent<UiImage>()->rect = UiRect::Fill(8);
  }
  for (int i = 0; i < 10; ++i) {
    auto* t = engine.CreateObject("Text", canvas)->AddComponent<UiText>();
    t->rect = UiRect::At({0.1f, 0.1f * static_cast<float>(i)}, {0, 0}, {300, 40});
    t->text = "123";
  }
}

// One tap routed through the whole tree, handled in a frame.
void BM_UiTapRouting(benchmark::State& state) {
  Engine engine;
  BuildScreen(engine);
  UiSystem& ui = UiSystem::For(engine);
  for (auto _ : state) {
    ui.InjectPointerDown(0, {900, 400});
    ui.InjectPointerUp(0, {900, 400});
    engine.Frame(0.016f);
  }
}
BENCHMARK(BM_UiTapRouting);
}  // namespace
