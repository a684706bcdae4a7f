// What a renderer needs to draw a mesh besides its geometry: the main texture, a tint,
// named colours, shader keywords and how the surface blends. Materials are shared between
// meshes through std::shared_ptr; a renderer re-reads a material when Version() has moved.
//
// Well-known names:
//   "_Color"           the main colour (tint), the same value as SetColor(Rgba)/GetColor()
//   "_EmissionColor"   light the surface gives off; the renderer adds it where "_EMISSION" is on
//   "_EMISSION"        keyword that turns emission on
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/core/types.h"
#include "platform/render/texture.h"

enum class RenderMode {
  Opaque,       // depth-written, no blending
  Cutout,       // depth-written, texels with alpha below alphaCutoff are discarded
  Transparent,  // alpha-blended after the opaque pass, no depth writes
};

class Material {
 public:
  static constexpr std::string_view COLOR = "_Color";
  static constexpr std::string_view EMISSION_COLOR = "_EmissionColor";
  static constexpr std::string_view EMISSION = "_EMISSION";
  // Tiles a second by which a tiled mesh's texture drifts along u and v (running water).
  static constexpr std::string_view FLOW_U = "_FlowU";
  static constexpr std::string_view FLOW_V = "_FlowV";

  explicit Material(std::string name = "Material");

  // Plain settings: the renderer reads them on every draw, so changing them needs no
  // version bump.
  std::string name;
  std::shared_ptr<Texture> mainTexture;
  RenderMode renderMode = RenderMode::Opaque;
  float alphaCutoff = 0.5f;  // Cutout only
  bool doubleSided = false;  // draw back faces too (billboards, leaves)

  // The main colour, white by default.
  void SetColor(Rgba color) { SetColor(COLOR, color); }
  Rgba GetColor() const { return GetColor(COLOR); }

  // Named colours. A name never set reads as transparent black, which leaves an additive
  // colour such as emission without effect; "_Color" always exists.
  void SetColor(std::string_view property, Rgba color);
  Rgba GetColor(std::string_view property) const;
  bool HasColor(std::string_view property) const;

  // Named floats, for shader settings that are not colours. Unset names read as 0.
  void SetFloat(std::string_view property, float value);
  float GetFloat(std::string_view property) const;
  bool HasFloat(std::string_view property) const;

  void EnableKeyword(std::string_view keyword);
  void DisableKeyword(std::string_view keyword);
  bool IsKeywordEnabled(std::string_view keyword) const;
  const std::set<std::string, std::less<>>& Keywords() const { return _keywords; }

  // Moves whenever a colour, float or keyword actually changes.
  uint64_t Version() const { return _version; }

 private:
  std::map<std::string, Rgba, std::less<>> _colors;
  std::map<std::string, float, std::less<>> _floats;
  std::set<std::string, std::less<>> _keywords;
  uint64_t _version = 0;
};

using MaterialPtr = std::shared_ptr<Material>;
