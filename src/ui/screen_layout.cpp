/*
 * Keeps a list of layout functions and runs them with the current screen shape, once when added
 * and again when OnUpdate sees a size other than the last applied one.
 */
#include "ui/screen_layout.h"

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui_system.h"

ScreenLayout& ScreenLayout::For(Engine& engine) {
  if (ScreenLayout* layout = engine.FindComponent<ScreenLayout>()) return *layout;
  return *engine.CreateObject(OBJECT_NAME)->AddComponent<ScreenLayout>();
}

ScreenShape ScreenLayout::Shape() const {
  ScreenShape shape;
  UiSystem& ui = UiSystem::For(GetEngine());
  // The safe area: what a notch leaves of the screen, where the canvases lay out.
  shape.pixels = ui.SafeArea().Size();
  // A side of 1440 pixels at scale 2 gives 720.
  shape.reference = shape.pixels / ui.CanvasScale();
  shape.portrait = shape.pixels.y > shape.pixels.x;
  return shape;
}

void ScreenLayout::Add(std::function<void(const ScreenShape&)> apply) {
  if (!apply) return;
  apply(Shape());
  _apply.push_back(std::move(apply));
}

void ScreenLayout::Apply() {
  const ScreenShape shape = Shape();
  _applied = shape.pixels;
  // A function must not call Add() from here: growing _apply would invalidate this loop.
  for (const auto& fn : _apply) fn(shape);
}

void ScreenLayout::OnUpdate() {
  if (Shape().pixels != _applied) Apply();
}
