// Whether the controls of a page fit: every shown button, slider and text field under a root
// lies inside its panel where it can be seen (a scrolling list cuts what it holds to its own
// box), and no two of them share a pixel. Shared by the layout tests of the game's and the
// title's screens, each over a table of window sizes.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/scene_object.h"
#include "platform/ui/ui_scroll_list.h"
#include "platform/ui/ui_system.h"
#include "platform/ui/ui_widget.h"

namespace FitCheck {

// Rectangles a test compares; the names say which control broke the rule.
struct Control {
  std::string name;
  UiPixelRect rect;  // the part of it that can be seen
};

inline bool Empty(const UiPixelRect& r) { return r.max.x <= r.min.x || r.max.y <= r.min.y; }

inline UiPixelRect Intersect(const UiPixelRect& a, const UiPixelRect& b) {
  return {{std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y)},
          {std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y)}};
}

inline bool Inside(const UiPixelRect& inner, const UiPixelRect& outer, float slack = 0.5f) {
  return inner.min.x >= outer.min.x - slack && inner.min.y >= outer.min.y - slack &&
         inner.max.x <= outer.max.x + slack && inner.max.y <= outer.max.y + slack;
}

// Touching edges are not an overlap.
inline bool Overlap(const UiPixelRect& a, const UiPixelRect& b, float slack = 0.5f) {
  return a.min.x < b.max.x - slack && b.min.x < a.max.x - slack && a.min.y < b.max.y - slack &&
         b.min.y < a.max.y - slack;
}

// The shown controls under `root` with the part of each that its scrolling lists let show;
// those scrolled wholly out of view are left out (they are neither drawn nor touched).
inline std::vector<Control> ControlsUnder(UiSystem& ui, SceneObject& root) {
  std::vector<Control> out;
  std::vector<SceneObject*> stack{&root};
  while (!stack.empty()) {
    SceneObject* o = stack.back();
    stack.pop_back();
    if (!o->ActiveInHierarchy() || o->IsDestroyed()) continue;
    for (UiWidget* w : o->GetComponents<UiWidget>()) {
      const bool control = dynamic_cast<UiButton*>(w) || dynamic_cast<UiSlider*>(w) || dynamic_cast<UiTextInput*>(w);
      if (!control || !w->IsShown()) continue;
      UiPixelRect r = ui.ScreenRectOf(*w);
      for (SceneObject* a = o->Parent(); a; a = a->Parent())
        if (const UiScrollList* list = a->GetComponent<UiScrollList>()) r = Intersect(r, ui.ScreenRectOf(*list));
      if (!Empty(r)) out.push_back({o->Name(), r});
    }
    for (SceneObject* c : o->Children()) stack.push_back(c);
  }
  return out;
}

// What is wrong with the controls under `root` against `panel`, one line per fault.
inline std::vector<std::string> Problems(const std::vector<Control>& controls, const UiPixelRect& panel) {
  std::vector<std::string> out;
  for (size_t i = 0; i < controls.size(); ++i) {
    if (!Inside(controls[i].rect, panel)) out.push_back(controls[i].name + " leaves its panel");
    for (size_t k = i + 1; k < controls.size(); ++k)
      if (Overlap(controls[i].rect, controls[k].rect))
        out.push_back(controls[i].name + " overlaps " + controls[k].name);
  }
  return out;
}

inline std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

}  // namespace FitCheck
