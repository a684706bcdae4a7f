// Text drawn as one quad per character whose four vertex colours the game may change (the
// title's character-by-character fade).
//
// The text information holds, per character, its visible flag (spaces are not visible), the
// material it draws with (always 0: one font) and the index of its first vertex in that
// material's colour array; the four vertices of a character are that index and the three after
// it (bottom-left, top-left, top-right, bottom-right). Edit the colours in TextInfo(), then
// UpdateVertexData() hands them to the renderer. ForceMeshUpdate() rebuilds the information
// from the text and gives every vertex the base colour again.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/ui_widget.h"

struct UiTextCharacter {
  uint32_t codepoint = 0;
  bool isVisible = false;
  int materialReferenceIndex = 0;
  int vertexIndex = 0;
};

struct UiTextMeshInfo {
  std::vector<UiColor32> colors32;
};

struct UiTextInfo {
  int characterCount = 0;
  std::vector<UiTextCharacter> characterInfo;
  std::vector<UiTextMeshInfo> meshInfo;
};

class UiTextMesh : public UiWidget {
 public:
  Rgba color{1, 1, 1, 1};  // base colour every vertex gets on a rebuild
  float fontSize = 64;     // reference pixels
  UiAlign alignment = UiAlign::Center;

  const std::string& Text() const { return _text; }
  // Sets the text and rebuilds the mesh information.
  void SetText(std::string text);

  void ForceMeshUpdate();
  UiTextInfo& TextInfo() { return _info; }
  const UiTextInfo& TextInfo() const { return _info; }
  // Takes the colours in TextInfo() as the ones drawn from now on.
  void UpdateVertexData();
  // The colours the renderer draws with, four per character.
  const std::vector<UiColor32>& DrawnColors() const { return _drawn; }

 protected:
  void OnCreate() override;
  void Draw(UiPainter& painter, const UiPixelRect& screen, float scale) const override;

 private:
  std::string _text;
  UiTextInfo _info;
  std::vector<UiColor32> _drawn;
  std::vector<uint32_t> _codepoints;
};
