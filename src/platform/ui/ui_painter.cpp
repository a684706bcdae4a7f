/*
 * Converts widget drawing calls in y-up screen pixels into primitives on one ImGui draw list,
 * whose y runs down. Rectangles swap their vertical edges on the way through ToImGui: on a screen
 * 600 high, a top edge at y = 580 becomes 20. Text is measured first, then placed by the share of
 * free space its alignment gives. The Utf8 helpers work on raw bytes and rest on one fact: a
 * continuation byte has 10 as its top two bits.
 */
#include "platform/ui/ui_painter.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "platform/ui/ui_system.h"

namespace {
ImU32 ToU32(const Rgba& c) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a)); }
ImU32 ToU32(const UiColor32& c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// Fractions of the free space left and below the content, per alignment.
Vec2 AlignFactors(UiAlign a) {
  switch (a) {
    case UiAlign::TopLeft:
      return {0, 1};
    case UiAlign::Top:
      return {0.5f, 1};
    case UiAlign::TopRight:
      return {1, 1};
    case UiAlign::Left:
      return {0, 0.5f};
    case UiAlign::Center:
      return {0.5f, 0.5f};
    case UiAlign::Right:
      return {1, 0.5f};
    case UiAlign::BottomLeft:
      return {0, 0};
    case UiAlign::Bottom:
      return {0.5f, 0};
    case UiAlign::BottomRight:
      return {1, 0};
  }
  // Reached only by a value outside the enum, which is then centred.
  return {0.5f, 0.5f};
}
}  // namespace

// The list, font and theme are held by pointer or reference, not copied, so they must outlive the
// painter.
UiPainter::UiPainter(ImDrawList* list, ImFont* font, const UiTheme& theme, float screenHeight, double time,
                     void* (*textures)(void*, const TexturePtr&), void* texturesOwner)
    : _list(list),
      _font(font),
      _theme(theme),
      _screenHeight(screenHeight),
      _time(time),
      _textures(textures),
      _texturesOwner(texturesOwner) {}

// The radius is held to half the shorter side, so a 40 x 10 rectangle asked for rounding 8 gets 5.
void UiPainter::FillRect(const UiPixelRect& r, const Rgba& color, float rounding) {
  if (color.a <= 0) return;
  const Vec2 ul = ToImGui({r.min.x, r.max.y}), lr = ToImGui({r.max.x, r.min.y});
  const float maxRounding = std::min(r.Size().x, r.Size().y) * 0.5f;
  _list->AddRectFilled(ImVec2(ul.x, ul.y), ImVec2(lr.x, lr.y), ToU32(color), std::clamp(rounding, 0.0f, maxRounding));
}

void UiPainter::FillCircle(Vec2 center, float radius, const Rgba& color) {
  const Vec2 c = ToImGui(center);
  _list->AddCircleFilled(ImVec2(c.x, c.y), radius, ToU32(color));
}

// Draws nothing when the sprite has no texture or the lookup gives no id, as in a headless run.
void UiPainter::Image(const UiPixelRect& r, const UiSprite& sprite, const Rgba& tint) {
  if (!sprite.texture || !_textures) return;
  void* id = _textures(_texturesOwner, sprite.texture);
  if (!id) return;
  const Vec2 ul = ToImGui({r.min.x, r.max.y}), lr = ToImGui({r.max.x, r.min.y});
  // The texture's v runs up with its rows; the top edge on screen takes the sprite's top v.
  _list->AddImage(static_cast<ImTextureID>(id), ImVec2(ul.x, ul.y), ImVec2(lr.x, lr.y),
                  ImVec2(sprite.uvMin.x, sprite.uvMax.y), ImVec2(sprite.uvMax.x, sprite.uvMin.y), ToU32(tint));
}

void UiPainter::Text(const UiPixelRect& r, std::string_view text, float size, const Rgba& color, UiAlign align,
                     bool wrap, bool clip) {
  // Returns before PushClip, so an early exit cannot leave a clip on the list.
  if (text.empty() || size <= 0 || color.a <= 0 || !_font) return;
  if (clip) PushClip(r);
  const Vec2 f = AlignFactors(align);
  // At least 1, because ImGui reads a wrap width of 0 as no wrapping.
  const float wrapWidth = wrap ? std::max(r.Size().x, 1.0f) : 0.0f;
  const Vec2 block = MeasureText(_font, text, size, wrapWidth);
  // For a rectangle from y = 0 to 100 and a block 20 high, top alignment gives 100, centre 100 -
  // 80 * 0.5 = 60, and bottom 20.
  const float top = r.max.y - (r.Size().y - block.y) * (1 - f.y);  // y-up top edge of the block
  const ImU32 col = ToU32(color);
  if (wrap) {
    // The wrapped block is placed as a whole; its lines all start at the block's left edge, even
    // when centred.
    const Vec2 p = ToImGui({r.min.x + (r.Size().x - block.x) * f.x, top});
    _list->AddText(_font, size, ImVec2(p.x, p.y), col, text.data(), text.data() + text.size(), wrapWidth);
  } else {
    // Line by line, so centred text centres every line.
    float lineTop = top;
    size_t start = 0;
    // The test is <= so that text ending in a newline still gets its last, empty line. After the
    // final line start becomes size + 1, which ends the loop.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view line = text.substr(start, end - start);
      const float w = MeasureText(_font, line, size).x;
      const Vec2 p = ToImGui({r.min.x + (r.Size().x - w) * f.x, lineTop});
      if (!line.empty()) _list->AddText(_font, size, ImVec2(p.x, p.y), col, line.data(), line.data() + line.size());
      lineTop -= size;
      start = end + 1;
    }
  }
  if (clip) PopClip();
}

void UiPainter::ColoredGlyphs(const UiPixelRect& r, const std::vector<uint32_t>& codepoints, const UiColor32* colors,
                              size_t colorCount, float size, UiAlign align) {
  if (!_font || size <= 0) return;
  const float s = size / _font->FontSize;
  float width = 0;
  // The same U+FFFD substitution as in the drawing loop below, so that the width used for
  // alignment matches what is drawn.
  for (uint32_t c : codepoints) width += _font->GetCharAdvance(static_cast<ImWchar>(c <= 0xFFFF ? c : 0xFFFD)) * s;
  const Vec2 f = AlignFactors(align);
  const Vec2 origin = ToImGui({r.min.x + (r.Size().x - width) * f.x, r.max.y - (r.Size().y - size) * (1 - f.y)});
  float x = origin.x;
  const float y = origin.y;
  for (size_t i = 0; i < codepoints.size(); ++i) {
    const ImFontGlyph* g = _font->FindGlyph(static_cast<ImWchar>(codepoints[i] <= 0xFFFF ? codepoints[i] : 0xFFFD));
    if (!g) continue;
    // Glyph i takes colours 4i to 4i + 3. With 8 colours, glyphs 0 and 1 are drawn and glyph 2 is
    // not, though it still advances x.
    if (g->Visible && 4 * i + 3 < colorCount) {
      const UiColor32* c = colors + 4 * i;
      const float x0 = x + g->X0 * s, x1 = x + g->X1 * s, y0 = y + g->Y0 * s, y1 = y + g->Y1 * s;
      // The counts must equal the indices and vertices written below. No texture is set here: the
      // glyph coordinates refer to the font atlas, so that has to be the list's current texture.
      _list->PrimReserve(6, 4);
      // Read after PrimReserve, which can restart the vertex numbering, and before PrimWriteVtx,
      // which advances it.
      const auto base = static_cast<ImDrawIdx>(_list->_VtxCurrentIdx);
      // Bottom-left, top-left, top-right, bottom-right, as the text information numbers them.
      _list->PrimWriteVtx(ImVec2(x0, y1), ImVec2(g->U0, g->V1), ToU32(c[0]));
      _list->PrimWriteVtx(ImVec2(x0, y0), ImVec2(g->U0, g->V0), ToU32(c[1]));
      _list->PrimWriteVtx(ImVec2(x1, y0), ImVec2(g->U1, g->V0), ToU32(c[2]));
      _list->PrimWriteVtx(ImVec2(x1, y1), ImVec2(g->U1, g->V1), ToU32(c[3]));
      for (int k : {0, 1, 2, 0, 2, 3}) _list->PrimWriteIdx(static_cast<ImDrawIdx>(base + k));
    }
    x += g->AdvanceX * s;
  }
}

// Intersected with the clip already in force, so nesting can only shrink the area. Each call needs
// a matching PopClip.
void UiPainter::PushClip(const UiPixelRect& r) {
  const Vec2 ul = ToImGui({r.min.x, r.max.y}), lr = ToImGui({r.max.x, r.min.y});
  _list->PushClipRect(ImVec2(ul.x, ul.y), ImVec2(lr.x, lr.y), true);
}

void UiPainter::PopClip() { _list->PopClipRect(); }

Vec2 UiPainter::MeasureText(ImFont* font, std::string_view text, float size, float wrapWidth) {
  if (!font || text.empty()) return {0, 0};
  const ImVec2 v = font->CalcTextSizeA(size, FLT_MAX, wrapWidth, text.data(), text.data() + text.size());
  return {v.x, v.y};
}

// ---------------------------------------------------------------- UTF-8

namespace Utf8 {
// E2 82 AC, for example, starts from 2, becomes 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364, which
// is U+20AC.
std::vector<uint32_t> Decode(std::string_view text) {
  std::vector<uint32_t> out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    int extra = 0;
    uint32_t cp = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1Fu, extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0Fu, extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07u, extra = 3;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // A sequence cut off by the end of the text fails here, before any byte past it is read.
    bool ok = i + static_cast<size_t>(extra) < text.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((c & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      // Steps over the lead byte alone, so decoding resumes at the very next byte: E2 41 gives
      // U+FFFD and then the letter A.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

void PopBack(std::string& text) {
  if (text.empty()) return;
  // Walks back over continuation bytes to the lead byte. For 61 E2 82 AC it goes from index 3 to 1
  // and leaves 61. Text made only of continuation bytes is erased whole.
  size_t i = text.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  text.erase(i);
}

// Counts the bytes that begin a codepoint, so 61 E2 82 AC has length 2. A stray continuation byte
// adds nothing here, while Decode gives it a U+FFFD.
size_t Length(std::string_view text) {
  size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}
}  // namespace Utf8
