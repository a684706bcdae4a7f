// A plain piece of geometry (positions, normals, UVs, optional colours, triangles) that block
// geometry produces and Combine joins into one engine mesh.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/types.h"
#include "platform/render/mesh.h"

class MeshData {
 public:
  MeshData() = default;
  MeshData(std::vector<Vec3> vertices, std::vector<Vec3> normals, std::vector<Vec2> uvs,
           std::vector<int32_t> triangles);
  MeshData(std::vector<Vec3> vertices, std::vector<Vec3> normals, std::vector<Vec2> uvs, std::vector<int32_t> triangles,
           std::vector<Rgba> colors);

  // Applies the matrix to every position (with the perspective divide); the other lists stay.
  void TransformVertices(const Mat4& matrix);

  // One engine mesh holding every part, in order, as one sub-mesh. Each part's own triangle
  // indices are shifted in place (a part must not be combined twice). When some parts carry
  // colours and others not, the colourless ones get white, so the colours match the vertices.
  static MeshPtr Combine(std::vector<MeshData>& parts);

  std::vector<Vec3> _vertices;
  std::vector<Vec3> _normals;
  std::vector<Vec2> _uvs;
  std::vector<Rgba> _colors;
  std::vector<int32_t> _triangles;
};
