// Small value types of the UI: rectangles, sprites, pointer events and listener lists.
//
// Screen space everywhere in the UI is in pixels with the origin at the BOTTOM-LEFT corner and
// y pointing up, the frame the game's screen positions use (a stick pulled up gives a positive
// y). Camera::ScreenPointToRay counts from the TOP-left: flip y (h - y) before aiming a ray
// through a UI position (Joystick::ToTopLeftPixel does). Layout is given in reference
// pixels of a 1280 x 720 canvas and scaled with the shorter side of the screen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/types.h"
#include "platform/render/texture.h"

// A rectangle in screen pixels (bottom-left origin, y up).
struct UiPixelRect {
  Vec2 min{0};
  Vec2 max{0};

  static UiPixelRect FromXYWH(float x, float y, float w, float h) { return {{x, y}, {x + w, y + h}}; }
  // From a rectangle measured down from the screen's top-left corner (x, y, w, h).
  static UiPixelRect FromTopLeft(float x, float y, float w, float h, float screenHeight) {
    return FromXYWH(x, screenHeight - y - h, w, h);
  }
  Vec2 Size() const { return max - min; }
  Vec2 Center() const { return (min + max) * 0.5f; }
  // Half-open on the far edges, so two rectangles that touch never both claim a pixel.
  bool Contains(Vec2 p) const { return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y; }
};

// Where a widget sits inside its parent (the nearest ancestor widget, or the whole screen).
// Anchors are fractions of the parent rectangle, (0, 0) its bottom-left corner. The widget's
// size is the anchors' span plus `size` (reference pixels); its pivot point lies at the pivot's
// place between the anchors, moved by `offset` (reference pixels). Equal anchors give a fixed
// size box; anchors (0, 0) and (1, 1) with size 0 fill the parent.
struct UiRect {
  Vec2 anchorMin{0.5f};
  Vec2 anchorMax{0.5f};
  Vec2 pivot{0.5f};
  Vec2 offset{0};
  Vec2 size{100};

  // A box of `size` whose pivot (by default the same point as the anchor) sits at the anchor.
  static UiRect At(Vec2 anchor, Vec2 offset, Vec2 size) { return {anchor, anchor, anchor, offset, size}; }
  static UiRect At(Vec2 anchor, Vec2 offset, Vec2 size, Vec2 pivot) { return {anchor, anchor, pivot, offset, size}; }
  // Fills the parent, shrunk by `inset` reference pixels on every side.
  static UiRect Fill(float inset = 0) { return {Vec2(0), Vec2(1), Vec2(0.5f), Vec2(0), Vec2(-2 * inset)}; }
};

enum class UiAlign { TopLeft, Top, TopRight, Left, Center, Right, BottomLeft, Bottom, BottomRight };

// Part of a texture: uv rectangle in the texture's own convention (v up, rows bottom-up).
struct UiSprite {
  TexturePtr texture;
  Vec2 uvMin{0};
  Vec2 uvMax{1};

  explicit operator bool() const { return static_cast<bool>(texture); }
  // Cell (column, row) of a grid of `columns` x `rows` equal cells, rows counted from the bottom
  // as texture v runs.
  static UiSprite Cell(TexturePtr texture, Int2 cell, int columns, int rows) {
    const Vec2 step(1.0f / static_cast<float>(columns), 1.0f / static_cast<float>(rows));
    const Vec2 lo = Vec2(cell) * step;
    return {std::move(texture), lo, lo + step};
  }
};

// One pointer (finger or mouse) event. Positions in screen pixels, bottom-left origin.
struct UiPointerEvent {
  int pointerId = 0;  // fingers count from 0; the mouse is MOUSE_POINTER_ID
  Vec2 position{0};
  Vec2 pressPosition{0};  // where this pointer went down
  Vec2 delta{0};          // movement since the previous event of this pointer
  static constexpr int MOUSE_POINTER_ID = -1;
};

enum class UiKey { Enter, Backspace };

// 8-bit RGBA vertex colour.
struct UiColor32 {
  uint8_t r = 255, g = 255, b = 255, a = 255;
  friend bool operator==(const UiColor32&, const UiColor32&) = default;
};

// A list of listeners called in the order they were added. Invoke works on a copy, so a
// listener may add listeners or destroy the widget that raised the event.
template <class... Args>
class UiEvent {
 public:
  using Listener = std::function<void(Args...)>;
  // Returns a number that RemoveListener takes back.
  size_t AddListener(Listener fn) {
    _listeners.emplace_back(++_lastId, std::move(fn));
    return _lastId;
  }
  void RemoveListener(size_t id) {
    std::erase_if(_listeners, [id](const auto& entry) { return entry.first == id; });
  }
  void RemoveAllListeners() { _listeners.clear(); }
  size_t ListenerCount() const { return _listeners.size(); }
  void Invoke(Args... args) const {
    const auto copy = _listeners;
    for (const auto& entry : copy)
      if (entry.second) entry.second(args...);
  }

 private:
  std::vector<std::pair<size_t, Listener>> _listeners;
  size_t _lastId = 0;
};
