// Draws Dear ImGui's draw lists through GL ES 3.0 (or GL 3.3 core), in place of ImGui's own
// OpenGL back end, with one change that matters under a software rasteriser: triangles that
// only ever sample one opaque white texel (every plate, disc and frame the UI fills) go through
// a program that reads no texture at all. Under llvmpipe a filtered texture read is most of
// the cost of a UI pixel; the picture is the same, since white times the vertex colour is the
// vertex colour. Everything else is drawn as ImGui's back end draws it: straight alpha
// blending, a scissor per command, no depth, no culling, all touched state put back afterwards.
#pragma once

#include <cstdint>
#include <vector>

struct ImDrawData;
struct ImFontAtlas;

class UiGlBackend {
 public:
  // One texture's opaque white texel: a triangle whose three corners all carry this texture
  // coordinate draws in its vertex colours alone.
  struct SolidTexel {
    uintptr_t texture;
    float u, v;
  };

  // Compiles the programs for the current GL context; false (with a warning logged) when the
  // driver refuses them.
  bool Init(bool gles);
  // Frees the GL objects; the context they were made in must be current.
  void Shutdown();
  // Forgets the GL objects without freeing them, for when their context is already gone.
  void Abandon() { *this = UiGlBackend(); }
  bool Ready() const { return _textured != 0; }

  // Uploads the font atlas as a texture, hands its id to the atlas and frees the atlas's CPU
  // pixels (the font data stays, so a later upload rebuilds them).
  bool UploadFonts(ImFontAtlas& fonts);
  uintptr_t FontTexture() const { return _fontTexture; }

  // Draws a frame's lists over whatever the framebuffer holds.
  void Render(const ImDrawData& data, const std::vector<SolidTexel>& solids);

  // Draw calls of the last Render, and how many of their triangles went without a texture.
  int LastDrawCalls() const { return _drawCalls; }
  int LastFlatTriangles() const { return _flatTriangles; }

 private:
  void SetupState(int width, int height, const ImDrawData& data);

  unsigned _textured = 0, _flat = 0;  // programs
  int _texturedProjection = -1, _flatProjection = -1, _sampler = -1;
  unsigned _vao = 0, _vbo = 0, _ebo = 0;
  long _vboSize = 0, _eboSize = 0;
  unsigned _fontTexture = 0;
  int _drawCalls = 0, _flatTriangles = 0;
};
