// Texture coordinates of the cells of the block atlas, a square texture cut into an equal grid.
// Cell (i, j) is column i from the left and row j from the top; v runs upwards.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "platform/core/types.h"
#include "platform/render/texture.h"

class AtlasReader {
 public:
  AtlasReader(TexturePtr atlas, int divisions);

  // The four corners of cell (i, j), each 0.0001 inside the cell, in the order every quad uses
  // for its vertices 0 to 3: (right, bottom), (right, top), (left, top), (left, bottom).
  // Cells outside the grid are not rejected; they give coordinates outside 0..1.
  std::vector<Vec2> GetUVs(int i, int j) const;
  // The same corners without allocating, for the mesher.
  std::array<Vec2, 4> GetUVCorners(int i, int j) const;

  int Divisions() const { return _divisions; }

 private:
  TexturePtr _atlas;
  int _pixelsPerPatch = 0;
  int _size = 0;
  int _divisions = 1;
};
