/*
 * Turns one frame of ImGui draw lists into GL draw calls. Init must succeed before Render does
 * anything; UploadFonts puts the texture id into the atlas that the draw commands later carry.
 * Render saves the GL state it is about to change, copies each list into one shared vertex and
 * index buffer, cuts its commands into pieces of one state, and passes them to DrawPieces, which
 * may reorder them. The program and texture now bound travel between Render and DrawPieces by
 * reference, so that a switch is issued only on a real change.
 */
#include "platform/ui/ui_gl_backend.h"

#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "platform/render/gl_program.h"

namespace {
// The three locations must match the attribute pointers Init sets up: 0 position, 1 texture
// coordinate, 2 colour. Both programs link this shader, so a single vertex array serves them; the
// flat one simply leaves v_uv unread.
constexpr const char* VERTEX = R"(
uniform mat4 u_projection;
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
out vec2 v_uv;
out vec4 v_color;
void main() {
  v_uv = a_uv;
  v_color = a_color;
  gl_Position = u_projection * vec4(a_position, 0.0, 1.0);
}
)";

constexpr const char* TEXTURED_FRAGMENT = R"(
precision mediump float;
uniform sampler2D u_texture;
in vec2 v_uv;
in vec4 v_color;
out vec4 o_color;
void main() { o_color = v_color * texture(u_texture, v_uv); }
)";

constexpr const char* FLAT_FRAGMENT = R"(
precision mediump float;
in vec4 v_color;
out vec4 o_color;
void main() { o_color = v_color; }
)";

// Exact on purpose, with no tolerance: a coordinate merely close to the solid texel could sample
// something other than white, and drawing it flat would change the picture.
bool SameUv(const ImVec2& a, float u, float v) { return a.x == u && a.y == v; }
}  // namespace

// A second call while ready returns at once. Vertex array and array buffer bindings are put back
// at the end, so it can run between other GL work.
bool UiGlBackend::Init(bool gles) {
  if (Ready()) return true;
  const std::string header = ShaderPrelude(gles);
  _textured = LinkProgram(header, VERTEX, TEXTURED_FRAGMENT);
  _flat = LinkProgram(header, VERTEX, FLAT_FRAGMENT);
  // One program may have linked while the other failed; Shutdown frees it and leaves Ready()
  // false.
  if (!_textured || !_flat) {
    Shutdown();
    return false;
  }
  _texturedProjection = glGetUniformLocation(_textured, "u_projection");
  _flatProjection = glGetUniformLocation(_flat, "u_projection");
  _sampler = glGetUniformLocation(_textured, "u_texture");
  glGenVertexArrays(1, &_vao);
  glGenBuffers(1, &_vbo);
  glGenBuffers(1, &_ebo);
  // The attribute layout lives in the vertex array; only the buffers' contents change.
  GLint lastVao = 0, lastBuffer = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &lastVao);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &lastBuffer);
  glBindVertexArray(_vao);
  glBindBuffer(GL_ARRAY_BUFFER, _vbo);
  // The element buffer binding is part of the vertex array, so this must come while _vao is bound.
  // Render relies on it: binding _vao there also selects _ebo.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _ebo);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnableVertexAttribArray(2);
  const auto stride = static_cast<GLsizei>(sizeof(ImDrawVert));
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(ImDrawVert, pos)));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(ImDrawVert, uv)));
  // Normalised, so a colour byte of 255 reaches the shader as 1.0 and 51 as 0.2.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(ImDrawVert, col)));
  glBindVertexArray(static_cast<GLuint>(lastVao));
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(lastBuffer));
  return true;
}

// Each delete is guarded by a non-zero name, so calling this before Init or twice in a row deletes
// nothing extra. Abandon then resets the buffer sizes too; if they survived, the next Init's empty
// buffers would look large enough and get no storage.
void UiGlBackend::Shutdown() {
  if (_textured) glDeleteProgram(_textured);
  if (_flat) glDeleteProgram(_flat);
  if (_vao) glDeleteVertexArrays(1, &_vao);
  if (_vbo) glDeleteBuffers(1, &_vbo);
  if (_ebo) glDeleteBuffers(1, &_ebo);
  if (_fontTexture) glDeleteTextures(1, &_fontTexture);
  Abandon();
}

// Returns false, leaving GL and the atlas's id untouched, when the atlas yields no pixels. The
// texture name is created once and refilled by later uploads, so ids already handed out stay good.
bool UiGlBackend::UploadFonts(ImFontAtlas& fonts) {
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  fonts.GetTexDataAsRGBA32(&pixels, &width, &height);
  if (!pixels || width <= 0 || height <= 0) return false;
  GLint last = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &last);
  if (!_fontTexture) glGenTextures(1, &_fontTexture);
  glBindTexture(GL_TEXTURE_2D, _fontTexture);
  // Only level 0 is uploaded. GL's default minifying filter expects mipmaps, and without this line
  // the texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last));
  // Render reverses this cast: it reads the id from each command and turns it back into a GL
  // texture name.
  fonts.SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(_fontTexture)));
  // Once on the GPU the atlas's RGBA and alpha copies (1.3 MB) serve nothing.
  fonts.ClearTexData();
  return true;
}

// Leaves _textured current and _vao bound. Render resets its record of the bound program and
// texture after each call, and the two must stay in step.
void UiGlBackend::SetupState(int width, int height, const ImDrawData& data) {
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  // Alpha has its own factors so that coverage accumulates: alpha 0.5 drawn over 0.5 gives 0.5 +
  // 0.5 * 0.5 = 0.75, where GL_SRC_ALPHA for both would give 0.5.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glEnable(GL_SCISSOR_TEST);
  glViewport(0, 0, width, height);
  const float l = data.DisplayPos.x, r = data.DisplayPos.x + data.DisplaySize.x;
  const float t = data.DisplayPos.y, b = data.DisplayPos.y + data.DisplaySize.y;
  // Column-major, mapping ImGui's y-down rectangle to clip space. For an 800 x 600 display at (0,
  // 0), x scales by 2/800 and shifts by -1, y scales by -2/600 and shifts by 1, so y = 0 lands on
  // 1 (the top) and y = 600 on -1.
  const float projection[16] = {2.0f / (r - l),    0, 0, 0, 0, 2.0f / (t - b), 0, 0, 0, 0, -1, 0, (r + l) / (l - r),
                                (t + b) / (b - t), 0, 1};
  glUseProgram(_flat);
  glUniformMatrix4fv(_flatProjection, 1, GL_FALSE, projection);
  glUseProgram(_textured);
  glUniformMatrix4fv(_texturedProjection, 1, GL_FALSE, projection);
  glUniform1i(_sampler, 0);
  glBindVertexArray(_vao);
}

void UiGlBackend::Render(const ImDrawData& data, const std::vector<SolidTexel>& solids) {
  // Cleared ahead of the early return, so a frame that draws nothing reports zeros rather than the
  // previous frame's counts.
  _drawCalls = 0;
  _flatTriangles = 0;
  _stateChanges = 0;
  const int width = static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x);
  const int height = static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
  if (!Ready() || width <= 0 || height <= 0) return;

  GLint lastProgram = 0, lastTexture = 0, lastActive = 0, lastVao = 0, lastBuffer = 0;
  GLint lastViewport[4] = {}, lastScissor[4] = {};
  GLint blendSrcRgb = 0, blendDstRgb = 0, blendSrcAlpha = 0, blendDstAlpha = 0, eqRgb = 0, eqAlpha = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &lastActive);
  // The texture binding belongs to the active unit, so unit 0 is selected before it is queried.
  // The restore runs the other way round: texture first, then the active unit.
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_CURRENT_PROGRAM, &lastProgram);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &lastTexture);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &lastVao);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &lastBuffer);
  glGetIntegerv(GL_VIEWPORT, lastViewport);
  glGetIntegerv(GL_SCISSOR_BOX, lastScissor);
  glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrcRgb);
  glGetIntegerv(GL_BLEND_DST_RGB, &blendDstRgb);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrcAlpha);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDstAlpha);
  glGetIntegerv(GL_BLEND_EQUATION_RGB, &eqRgb);
  glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &eqAlpha);
  const GLboolean blend = glIsEnabled(GL_BLEND), cull = glIsEnabled(GL_CULL_FACE);
  const GLboolean depth = glIsEnabled(GL_DEPTH_TEST), stencil = glIsEnabled(GL_STENCIL_TEST);
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);

  SetupState(width, height, data);
  GLuint program = _textured;
  // 0 stands for no texture bound by this code yet, whatever the caller had bound, so the first
  // piece with a non-zero texture name binds it.
  GLuint texture = 0;
  const ImVec2 clipOffset = data.DisplayPos, clipScale = data.FramebufferScale;

  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList& list = *data.CmdLists[n];
    const auto vtxBytes = static_cast<GLsizeiptr>(list.VtxBuffer.Size) * static_cast<GLsizeiptr>(sizeof(ImDrawVert));
    const auto idxBytes = static_cast<GLsizeiptr>(list.IdxBuffer.Size) * static_cast<GLsizeiptr>(sizeof(ImDrawIdx));
    // Unlike the element buffer, this binding is not kept in the vertex array, so it has to be
    // made here.
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    // The buffers only grow: after a list of 2000 bytes, one of 1500 reuses the storage and
    // overwrites its start.
    if (_vboSize < vtxBytes) {
      _vboSize = vtxBytes;
      glBufferData(GL_ARRAY_BUFFER, vtxBytes, nullptr, GL_STREAM_DRAW);
    }
    if (_eboSize < idxBytes) {
      _eboSize = idxBytes;
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, idxBytes, nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, vtxBytes, list.VtxBuffer.Data);
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, idxBytes, list.IdxBuffer.Data);

    _pieces.clear();
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback) {
        // What was queued ahead of the callback has to reach the screen ahead of it, so the queue
        // is flushed first. No piece is ever reordered across a callback.
        DrawPieces(program, texture, height);
        if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
          SetupState(width, height, data);
          program = _textured;
          texture = 0;
        } else {
          cmd.UserCallback(&list, &cmd);
        }
        continue;
      }
      // Clip rectangles come in display coordinates; the result is framebuffer pixels, still
      // y-down. With an offset of 0 and a scale of 2, a left edge of 50 becomes 100.
      const ImVec2 clipMin((cmd.ClipRect.x - clipOffset.x) * clipScale.x,
                           (cmd.ClipRect.y - clipOffset.y) * clipScale.y);
      const ImVec2 clipMax((cmd.ClipRect.z - clipOffset.x) * clipScale.x,
                           (cmd.ClipRect.w - clipOffset.y) * clipScale.y);
      if (clipMax.x <= clipMin.x || clipMax.y <= clipMin.y || cmd.ElemCount == 0) continue;

      const auto id = reinterpret_cast<uintptr_t>(cmd.GetTexID());
      const SolidTexel* solid = nullptr;
      // There is no break, so if a texture were listed twice the last entry would win. Without an
      // entry, solid stays null and every triangle of the command counts as textured.
      for (const SolidTexel& s : solids)
        if (s.texture == id) solid = &s;
      // Runs of triangles that are all flat or all textured, in drawing order.
      const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
      const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
      const auto isFlat = [&](unsigned t) {
        const size_t i = size_t{3} * t;
        return solid && SameUv(vtx[idx[i]].uv, solid->u, solid->v) && SameUv(vtx[idx[i + 1]].uv, solid->u, solid->v) &&
               SameUv(vtx[idx[i + 2]].uv, solid->u, solid->v);
      };
      const unsigned triangles = cmd.ElemCount / 3;
      unsigned begin = 0;
      // With IdxOffset 0 and triangles flat, flat, textured, textured, flat, this makes three
      // pieces, with first and count of (0, 6), (6, 6) and (12, 3).
      while (begin < triangles) {
        const bool flat = isFlat(begin);
        unsigned end = begin + 1;
        while (end < triangles && isFlat(end) == flat) ++end;
        Piece piece;
        piece.flat = flat;
        piece.texture = static_cast<GLuint>(id);
        piece.first = cmd.IdxOffset + 3 * begin;
        piece.count = 3 * (end - begin);
        // Starts inside out, minimum at the clip's far corner and maximum at its near one, so the
        // first vertices pull it into shape. With a clip of 0 to 100 and corners from 20 to 60, x
        // goes from (100, 0) to (20, 60).
        float box[4] = {clipMax.x, clipMax.y, clipMin.x, clipMin.y};
        for (size_t k = size_t{3} * begin; k < size_t{3} * end; ++k) {
          const float x = (vtx[idx[k]].pos.x - clipOffset.x) * clipScale.x;
          const float y = (vtx[idx[k]].pos.y - clipOffset.y) * clipScale.y;
          box[0] = std::min(box[0], x);
          box[1] = std::min(box[1], y);
          box[2] = std::max(box[2], x);
          box[3] = std::max(box[3], y);
        }
        // Cut to the clip rectangle, since the scissor stops anything beyond it. A smaller box
        // means fewer overlaps and so more freedom to group.
        piece.box[0] = std::max(box[0], clipMin.x);
        piece.box[1] = std::max(box[1], clipMin.y);
        piece.box[2] = std::min(box[2], clipMax.x);
        piece.box[3] = std::min(box[3], clipMax.y);
        piece.clip[0] = clipMin.x;
        piece.clip[1] = clipMin.y;
        piece.clip[2] = clipMax.x;
        piece.clip[3] = clipMax.y;
        _pieces.push_back(piece);
        if (flat) _flatTriangles += static_cast<int>(end - begin);
        begin = end;
      }
    }
    // Flushed per list, because the next list overwrites the buffers that these index offsets
    // point into. Grouping therefore never crosses lists.
    DrawPieces(program, texture, height);
  }

  glUseProgram(static_cast<GLuint>(lastProgram));
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(lastTexture));
  glActiveTexture(static_cast<GLenum>(lastActive));
  glBindVertexArray(static_cast<GLuint>(lastVao));
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(lastBuffer));
  glBlendEquationSeparate(static_cast<GLenum>(eqRgb), static_cast<GLenum>(eqAlpha));
  glBlendFuncSeparate(static_cast<GLenum>(blendSrcRgb), static_cast<GLenum>(blendDstRgb),
                      static_cast<GLenum>(blendSrcAlpha), static_cast<GLenum>(blendDstAlpha));
  const auto restore = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
  restore(GL_BLEND, blend);
  restore(GL_CULL_FACE, cull);
  restore(GL_DEPTH_TEST, depth);
  restore(GL_STENCIL_TEST, stencil);
  restore(GL_SCISSOR_TEST, scissor);
  glViewport(lastViewport[0], lastViewport[1], lastViewport[2], lastViewport[3]);
  glScissor(lastScissor[0], lastScissor[1], lastScissor[2], lastScissor[3]);
}

// Flat pieces match whatever texture their commands named, as the flat program samples none.
bool UiGlBackend::Piece::SameState(const Piece& o) const { return flat == o.flat && (flat || texture == o.texture); }

// A box ending at x = 10 overlaps one starting at 10.5 but not one starting at 11.
bool UiGlBackend::Piece::Overlaps(const Piece& o) const {
  // A pixel's worth to spare: a triangle's edge pixel may lie just outside its corners.
  return box[0] < o.box[2] + 1 && o.box[0] < box[2] + 1 && box[1] < o.box[3] + 1 && o.box[1] < box[3] + 1;
}

void UiGlBackend::DrawPieces(GLuint& program, GLuint& texture, int height) {
  // Under llvmpipe every change of program or texture stores the whole fragment state (tens of
  // kilobytes) in the frame's binned scene, so the pieces go in as few runs of one state as
  // the picture allows: a piece only has to follow the earlier pieces it overlaps, and the
  // ones of its own state in its layer are drawn in order anyway.
  int layers = 0;
  // A piece goes one layer above an overlapped earlier piece of another state, or may share the
  // layer of one with its own state. Plate, label on it, second plate elsewhere, label on that get
  // layers 0, 1, 0, 1: both plates draw, then both labels, with 3 state changes instead of 5 when
  // starting from the textured program. Each piece is compared with all earlier ones, so the cost
  // grows with the square of their number.
  for (size_t i = 0; i < _pieces.size(); ++i) {
    Piece& p = _pieces[i];
    p.layer = 0;
    for (size_t j = 0; j < i; ++j)
      if (p.Overlaps(_pieces[j])) p.layer = std::max(p.layer, _pieces[j].layer + (p.SameState(_pieces[j]) ? 0 : 1));
    layers = std::max(layers, p.layer + 1);
    p.drawn = false;
  }
  const GLenum indexType = sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
  const Piece* bound = nullptr;  // the state now set, as a piece that has it
  for (int layer = 0; layer < layers; ++layer) {
    for (;;) {
      // The state already bound goes first, then the others in the order they come.
      const Piece* next = nullptr;
      // Starting a layer with the state the previous one ended in saves a switch between them.
      for (const Piece& p : _pieces)
        if (p.layer == layer && !p.drawn && (!next || (bound && p.SameState(*bound) && !next->SameState(*bound))))
          next = &p;
      if (!next) break;
      const Piece state = *next;
      // Runs in list order, which is what lets overlapping pieces of one state share a layer.
      for (Piece& p : _pieces) {
        if (p.layer != layer || p.drawn || !p.SameState(state)) continue;
        const GLuint want = p.flat ? _flat : _textured;
        if (program != want) {
          glUseProgram(program = want);
          ++_stateChanges;
        }
        // Flat pieces leave the texture binding alone, so textured pieces on either side of them
        // need no second bind.
        if (!p.flat && texture != p.texture) {
          glBindTexture(GL_TEXTURE_2D, texture = p.texture);
          ++_stateChanges;
        }
        // GL's scissor counts from the bottom. With a height of 600, a clip from y = 100 to 250
        // starts at 600 - 250 = 350 and is 150 high.
        glScissor(static_cast<int>(p.clip[0]), static_cast<int>(static_cast<float>(height) - p.clip[3]),
                  static_cast<int>(p.clip[2] - p.clip[0]), static_cast<int>(p.clip[3] - p.clip[1]));
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(p.count), indexType,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(p.first) * sizeof(ImDrawIdx)));
        ++_drawCalls;
        p.drawn = true;
        bound = &p;
      }
    }
  }
  // Render keeps queueing after a callback, so the queue must be empty here or the same pieces
  // would be drawn twice.
  _pieces.clear();
}
