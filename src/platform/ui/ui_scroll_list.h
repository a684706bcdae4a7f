// A vertical list that lays out its child widgets from the top in sibling order (inactive
// children take no room), scrolls with a drag on its free space or the mouse wheel over it, and
// clips what it holds to its own rectangle: widgets scrolled out of it are neither drawn nor
// touched. Each child keeps its own height (rect.size.y); the list sets the rest of its rect.
#pragma once

#include "platform/ui/ui_widget.h"

class UiScrollList : public UiWidget {
 public:
  float padding = 12;      // reference pixels around the children
  float spacing = 12;      // between two children
  float wheelStep = 70;    // reference pixels per wheel step
  Rgba color{0, 0, 0, 0};  // backdrop (none by default)
  Rgba scrollbarColor{1, 1, 1, 0.45f};
  float cornerRadius = 0;

  // How far the content is scrolled down, in reference pixels (0 shows the top).
  float Scroll() const { return _scroll; }
  void SetScroll(float referencePixels);
  float MaxScroll() const { return _maxScroll; }
  // Places the children now (the list also does so every frame).
  void Layout();
  // Scrolls just enough for `widget` (anything inside the list) to lie in view, `margin`
  // reference pixels clear of the edge it came past.
  void ScrollIntoView(const UiWidget& widget, float margin = 12);
  // The list `widget` lies in, or nullptr.
  static UiScrollList* Around(const UiWidget& widget);

 protected:
  void OnUpdate() override;
  void Draw(UiPainter& painter, const UiPixelRect& screen, float scale) const override;
  bool TakesPointers() const override { return true; }
  bool ClipsChildren() const override { return true; }
  void PointerMove(const UiPointerEvent& e) override;

 private:
  float _scroll = 0;
  float _maxScroll = 0;
  float _contentHeight = 0;
};
