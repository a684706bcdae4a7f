// What widgets draw with: a thin layer over one Dear ImGui draw list that takes the UI's
// bottom-left screen space, so widget code never sees ImGui. Made by the UiSystem for one frame.
#pragma once

#include <string_view>
#include <vector>

#include "platform/ui/ui_types.h"

struct ImDrawList;
struct ImFont;
struct UiTheme;

class UiPainter {
 public:
  // `textures` turns a texture into the back end's texture id (nullptr when headless).
  UiPainter(ImDrawList* list, ImFont* font, const UiTheme& theme, float screenHeight, double time,
            void* (*textures)(void* owner, const TexturePtr&), void* texturesOwner);

  const UiTheme& Theme() const { return _theme; }
  double Time() const { return _time; }

  void FillRect(const UiPixelRect& r, const Rgba& color, float rounding = 0);
  void FillCircle(Vec2 center, float radius, const Rgba& color);
  void Image(const UiPixelRect& r, const UiSprite& sprite, const Rgba& tint);
  // Text laid out in `r` by `align`, `size` pixels high; wrapped at the rectangle's width when
  // asked. Clipped to the rectangle when `clip` is set.
  void Text(const UiPixelRect& r, std::string_view text, float size, const Rgba& color, UiAlign align,
            bool wrap = false, bool clip = false);
  // One quad per codepoint with four colours each (UiTextMesh's vertex order), laid out on one
  // line in `r` by `align`.
  void ColoredGlyphs(const UiPixelRect& r, const std::vector<uint32_t>& codepoints, const UiColor32* colors,
                     size_t colorCount, float size, UiAlign align);
  void PushClip(const UiPixelRect& r);
  void PopClip();

  // Size in pixels of `text` at `size` pixels (the last line's width when wrapping is off).
  static Vec2 MeasureText(ImFont* font, std::string_view text, float size, float wrapWidth = 0);

 private:
  Vec2 ToImGui(Vec2 p) const { return {p.x, _screenHeight - p.y}; }

  ImDrawList* _list;
  ImFont* _font;
  const UiTheme& _theme;
  float _screenHeight;
  double _time;
  void* (*_textures)(void*, const TexturePtr&);
  void* _texturesOwner;
};

// UTF-8 helpers the UI shares.
namespace Utf8 {
// Codepoints of `text`; malformed bytes become U+FFFD.
std::vector<uint32_t> Decode(std::string_view text);
// `text` without its last codepoint.
void PopBack(std::string& text);
size_t Length(std::string_view text);
}  // namespace Utf8
