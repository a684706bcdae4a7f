/*
 * Turns an atlas cell into texture coordinates, using the division count alone; the texture
 * supplies just the pixel sizes.
 */
#include "meshing/atlas_reader.h"

AtlasReader::AtlasReader(TexturePtr atlas, int divisions) : _atlas(std::move(atlas)), _divisions(divisions) {
  _size = _atlas ? _atlas->Width() : 0;
  _pixelsPerPatch = _divisions > 0 ? _size / _divisions : 0;
}

// Corners run bottom right, top right, top left, bottom left. With 8 divisions, cell (0, 0) spans
// u 0.0001 to 0.1249 and v 0.8751 to 0.9999.
std::array<Vec2, 4> AtlasReader::GetUVCorners(int i, int j) const {
  const float s = 1.0f / static_cast<float>(_divisions);
  const float eps = 0.0001f;
  const float fi = static_cast<float>(i), fj = static_cast<float>(j);
  const float uLeft = s * fi + eps;
  const float uRight = s + s * fi - eps;
  const float vTop = 1.0f - (s * fj + eps);
  const float vBottom = 1.0f - (s + s * fj - eps);
  return {Vec2(uRight, vBottom), Vec2(uRight, vTop), Vec2(uLeft, vTop), Vec2(uLeft, vBottom)};
}

std::vector<Vec2> AtlasReader::GetUVs(int i, int j) const {
  const auto c = GetUVCorners(i, j);
  return {c.begin(), c.end()};
}
