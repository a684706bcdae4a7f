/*
 * Stacks child widgets by rewriting their rects with the scroll offset folded into the vertical
 * position, so scrolling is just a new layout. Wheel, drag and ScrollIntoView change the offset
 * through SetScroll, which clamps it to the limit the last Layout found, and then call Layout to
 * move the children. Offsets are kept in reference pixels, so screen distances are divided by the
 * widget's scale first.
 */
#include "platform/ui/ui_scroll_list.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/ui/ui_painter.h"
#include "platform/ui/ui_system.h"

void UiScrollList::SetScroll(float referencePixels) { _scroll = std::clamp(referencePixels, 0.0f, _maxScroll); }

void UiScrollList::Layout() {
  float y = padding;
  for (SceneObject* child : Object().Children()) {
    if (child->IsDestroyed() || !child->ActiveSelf()) continue;
    UiWidget* w = child->GetComponent<UiWidget>();
    if (!w) continue;
    const float height = w->rect.size.y;
    // Every widget of the child shares its box (a row's backdrop and its touch area, say).
    for (UiWidget* part : child->GetComponents<UiWidget>()) {
      // Anchors span the list's top edge, so the negative width insets the row: padding 12 makes
      // it 24 narrower than the list.
      part->rect.anchorMin = Vec2(0, 1);
      part->rect.anchorMax = Vec2(1, 1);
      part->rect.pivot = Vec2(0.5f, 1);
      part->rect.offset = Vec2(0, -(y - _scroll));
      part->rect.size = Vec2(-2 * padding, height);
    }
    y += height + spacing;
  }
  // Takes back the spacing after the last row. Three rows of 100 with padding and spacing 12 leave
  // y at 348, so the content is 348 high and a view of 200 can scroll by 148.
  _contentHeight = y - spacing + padding;
  UiSystem* ui = System();
  const float scale = ui ? ui->ScaleOf(*this) : 1.0f;
  const float visible = scale > 0 ? ScreenRect().Size().y / scale : 0.0f;
  _maxScroll = std::max(_contentHeight - visible, 0.0f);
  if (_scroll > _maxScroll) {
    _scroll = _maxScroll;
    // The rows above were placed with the old offset. The second pass finds the same limit, so it
    // recurses no further.
    Layout();
  }
}

void UiScrollList::ScrollIntoView(const UiWidget& widget, float margin) {
  UiSystem* ui = System();
  if (!ui) return;
  Layout();
  const float scale = ui->ScaleOf(*this);
  if (scale <= 0) return;
  const UiPixelRect view = ui->ScreenRectOf(*this), t = ui->ScreenRectOf(widget);
  if (t.max.y > view.max.y) SetScroll(_scroll - (t.max.y - view.max.y) / scale - margin);
  if (t.min.y < view.min.y) SetScroll(_scroll + (view.min.y - t.min.y) / scale + margin);
  Layout();
}

UiScrollList* UiScrollList::Around(const UiWidget& widget) {
  for (SceneObject* o = widget.Object().Parent(); o; o = o->Parent())
    if (auto* list = o->GetComponent<UiScrollList>()) return list;
  return nullptr;
}

void UiScrollList::OnUpdate() {
  if (const UiSystem* ui = System(); ui && IsShown()) {
    const InputService& input = GetEngine().Input();
    if (const float wheel = input.MouseWheel(); wheel != 0) {
      const Vec2 top = input.MousePosition();
      const Vec2 mouse(top.x, static_cast<float>(ui->ScreenHeight()) - top.y);
      if (ScreenRect().Contains(mouse)) SetScroll(_scroll - wheel * wheelStep);
    }
  }
  Layout();
}

void UiScrollList::PointerMove(const UiPointerEvent& e) {
  UiSystem* ui = System();
  const float scale = ui ? ui->ScaleOf(*this) : 1.0f;
  // Dragging up shows what lies below (y points up on the screen).
  if (scale > 0) SetScroll(_scroll + e.delta.y / scale);
  Layout();
}

void UiScrollList::Draw(UiPainter& painter, const UiPixelRect& screen, float scale) const {
  if (color.a > 0) painter.FillRect(screen, color, cornerRadius * scale);
  if (_maxScroll <= 0) return;
  // A thin bar on the right shows where the view stands in the list.
  const float height = screen.Size().y;
  // The bar is to the view as the view is to the content: 400 pixels showing 1000 at scale 1 give
  // a bar of 160, leaving 240 to travel.
  const float barHeight = std::max(height * height / (_contentHeight * scale), 24 * scale);
  const float travel = height - barHeight;
  const float top = screen.max.y - travel * (_scroll / _maxScroll);
  const float width = 6 * scale;
  painter.FillRect({{screen.max.x - width - 3 * scale, top - barHeight}, {screen.max.x - 3 * scale, top}},
                   scrollbarColor, width * 0.5f);
}
