/*
 * Turns a string into codepoints, per-character records and four vertex colours per character,
 * then draws them. The colours exist twice, as the editable array in the text information and as
 * the copy drawing reads, so edits show only after UpdateVertexData(), and a rebuild overwrites
 * both.
 */
#include "platform/ui/ui_text_mesh.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/ui_painter.h"
#include "platform/ui/ui_system.h"

namespace {
// 0.5 gives 127.5, which rounds to 128.
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
}  // namespace

void UiTextMesh::OnCreate() {
  UiWidget::OnCreate();
  ForceMeshUpdate();  // glyph visibility needs the UI font, which exists from here on
}

void UiTextMesh::SetText(std::string text) {
  _text = std::move(text);
  ForceMeshUpdate();
}

// Three codepoints give vertex indices 0, 4 and 8 and twelve colours.
void UiTextMesh::ForceMeshUpdate() {
  _codepoints = Utf8::Decode(_text);
  const UiColor32 base{ToByte(color.r), ToByte(color.g), ToByte(color.b), ToByte(color.a)};
  const UiSystem* ui = System();
  _info.characterCount = static_cast<int>(_codepoints.size());
  _info.characterInfo.resize(_codepoints.size());
  for (size_t i = 0; i < _codepoints.size(); ++i) {
    UiTextCharacter& c = _info.characterInfo[i];
    c.codepoint = _codepoints[i];
    // Without a UI system, as before OnCreate(), every codepoint above the space counts as
    // visible.
    c.isVisible = ui ? ui->HasVisibleGlyph(c.codepoint) : c.codepoint > 0x20;
    c.materialReferenceIndex = 0;
    c.vertexIndex = static_cast<int>(4 * i);
  }
  _info.meshInfo.assign(1, UiTextMeshInfo{std::vector<UiColor32>(4 * _codepoints.size(), base)});
  _drawn = _info.meshInfo[0].colors32;
}

void UiTextMesh::UpdateVertexData() {
  // The game may have resized the array; the renderer keeps exactly four colours a character.
  if (_info.meshInfo.empty()) return;
  _drawn = _info.meshInfo[0].colors32;
  // Surplus colours are cut and missing ones become opaque white.
  _drawn.resize(4 * _codepoints.size(), UiColor32{});
}

void UiTextMesh::Draw(UiPainter& painter, const UiPixelRect& screen, float scale) const {
  painter.ColoredGlyphs(screen, _codepoints, _drawn.data(), _drawn.size(), fontSize * scale, alignment);
}
