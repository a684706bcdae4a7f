/*
 * Stores a material's colours, floats and keywords by name and counts the changes to them. The
 * setters look at the stored state first and move _version only on a difference, so setting the
 * same value every frame costs a renderer nothing.
 */
#include "platform/render/material.h"

Material::Material(std::string materialName) : name(std::move(materialName)) {
  // Goes straight into the map, so a new material starts at version 0.
  _colors.emplace(std::string(COLOR), Rgba{1, 1, 1, 1});
}

void Material::SetColor(std::string_view property, Rgba color) {
  auto it = _colors.find(property);
  if (it == _colors.end()) {
    _colors.emplace(std::string(property), color);
  } else if (it->second == color) {
    return;  // a renderer need not re-upload for a value it already has
  } else {
    it->second = color;
  }
  ++_version;
}

Rgba Material::GetColor(std::string_view property) const {
  auto it = _colors.find(property);
  return it == _colors.end() ? Rgba{0, 0, 0, 0} : it->second;
}

bool Material::HasColor(std::string_view property) const { return _colors.find(property) != _colors.end(); }

void Material::SetFloat(std::string_view property, float value) {
  auto it = _floats.find(property);
  // A first set counts as a change even for 0, the value an unset name reads as, because HasFloat
  // now answers differently.
  if (it == _floats.end()) {
    _floats.emplace(std::string(property), value);
  } else if (it->second == value) {
    return;
  } else {
    it->second = value;
  }
  ++_version;
}

float Material::GetFloat(std::string_view property) const {
  auto it = _floats.find(property);
  return it == _floats.end() ? 0.0f : it->second;
}

bool Material::HasFloat(std::string_view property) const { return _floats.find(property) != _floats.end(); }

void Material::EnableKeyword(std::string_view keyword) {
  // The second member is false when the keyword was already on.
  if (_keywords.emplace(keyword).second) ++_version;
}

void Material::DisableKeyword(std::string_view keyword) {
  auto it = _keywords.find(keyword);
  if (it == _keywords.end()) return;
  _keywords.erase(it);
  ++_version;
}

bool Material::IsKeywordEnabled(std::string_view keyword) const { return _keywords.find(keyword) != _keywords.end(); }
