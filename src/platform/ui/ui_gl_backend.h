// Draws Dear ImGui's draw lists through GL ES 3.0 (or GL 3.3 core), in place of ImGui's own
// OpenGL back end, with two changes that matter under a software rasteriser: triangles that
// only ever sample one opaque white texel (every plate, disc and frame the UI fills) go through
// a program that reads no texture at all. Under llvmpipe a filtered texture read is most of
// the cost of a UI pixel; the picture is the same, since white times the vertex colour is the
// vertex colour. And the pieces of a list that do not overlap are drawn grouped by program and
// texture rather than strictly in list order: llvmpipe stores the whole fragment state in the
// frame's binned scene at every switch, and a HUD that alternated per plate and label made that
// most of the scene's memory. Everything else is drawn as ImGui's back end draws it: straight
// alpha blending, a scissor per command, no depth, no culling, all touched state put back.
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
  // Program switches and texture binds of the last Render.
  int LastStateChanges() const { return _stateChanges; }

 private:
  // A run of triangles of one command drawn in one state (flat, or textured with one texture),
  // with the box it can touch on the screen.
  struct Piece {
    bool flat = false;
    unsigned texture = 0;
    unsigned first = 0, count = 0;  // in indices
    float box[4] = {};              // x0, y0, x1, y1 in framebuffer pixels, top down
    float clip[4] = {};             // the command's clip rectangle, the same way
    int layer = 0;
    bool drawn = false;
    bool SameState(const Piece& o) const;
    bool Overlaps(const Piece& o) const;
  };

  void SetupState(int width, int height, const ImDrawData& data);
  // Draws the pieces gathered from a draw list, grouped by state wherever no overlap forbids it.
  void DrawPieces(unsigned& program, unsigned& texture, int height);

  unsigned _textured = 0, _flat = 0;  // programs
  int _texturedProjection = -1, _flatProjection = -1, _sampler = -1;
  unsigned _vao = 0, _vbo = 0, _ebo = 0;
  long _vboSize = 0, _eboSize = 0;
  unsigned _fontTexture = 0;
  std::vector<Piece> _pieces;
  int _drawCalls = 0, _flatTriangles = 0, _stateChanges = 0;
};
