/*
 * Gathers geometry as parallel lists and joins many such pieces into one engine mesh. Pieces are
 * built, moved into place with TransformVertices if needed, then handed to Combine, which relies
 * on each having as many normals and UVs as positions.
 */
#include "meshing/mesh_data.h"

// Leaves _colors empty, which Combine takes to mean a part without colours.
MeshData::MeshData(std::vector<Vec3> vertices, std::vector<Vec3> normals, std::vector<Vec2> uvs,
                   std::vector<int32_t> triangles)
    : _vertices(std::move(vertices)),
      _normals(std::move(normals)),
      _uvs(std::move(uvs)),
      _triangles(std::move(triangles)) {}

MeshData::MeshData(std::vector<Vec3> vertices, std::vector<Vec3> normals, std::vector<Vec2> uvs,
                   std::vector<int32_t> triangles, std::vector<Rgba> colors)
    : _vertices(std::move(vertices)),
      _normals(std::move(normals)),
      _uvs(std::move(uvs)),
      _colors(std::move(colors)),
      _triangles(std::move(triangles)) {}

void MeshData::TransformVertices(const Mat4& m) {
  for (Vec3& p : _vertices) {
    const Vec4 r = m * Vec4(p, 1.0f);
    // For an affine matrix r.w is 1 and the divide changes nothing; a projective one needs it.
    p = Vec3(r) / r.w;
  }
}

MeshPtr MeshData::Combine(std::vector<MeshData>& parts) {
  size_t vertexCount = 0, indexCount = 0;
  bool anyColors = false;
  for (const MeshData& p : parts) {
    vertexCount += p._vertices.size();
    indexCount += p._triangles.size();
    anyColors = anyColors || !p._colors.empty();
  }
  auto mesh = std::make_shared<Mesh>();
  auto& v = mesh->VertexBuffer();
  auto& n = mesh->NormalBuffer();
  auto& uv = mesh->UVBuffer();
  auto& c = mesh->ColorBuffer();
  auto& t = mesh->TriangleBuffer();
  v.reserve(vertexCount);
  n.reserve(vertexCount);
  uv.reserve(vertexCount);
  if (anyColors) c.reserve(vertexCount);
  t.reserve(indexCount);
  int32_t offset = 0;
  for (MeshData& p : parts) {
    v.insert(v.end(), p._vertices.begin(), p._vertices.end());
    n.insert(n.end(), p._normals.begin(), p._normals.end());
    uv.insert(uv.end(), p._uvs.begin(), p._uvs.end());
    if (anyColors) {
      if (p._colors.empty()) {
        c.insert(c.end(), p._vertices.size(), Rgba{1, 1, 1, 1});
      } else {
        c.insert(c.end(), p._colors.begin(), p._colors.end());
      }
    }
    // Indices count from the part's own first vertex: after a first part of 4 vertices, the second
    // part's 0, 1, 2 become 4, 5, 6.
    for (int32_t& index : p._triangles) index += offset;
    t.insert(t.end(), p._triangles.begin(), p._triangles.end());
    offset += static_cast<int32_t>(p._vertices.size());
  }
  mesh->MarkChanged();
  return mesh;
}
