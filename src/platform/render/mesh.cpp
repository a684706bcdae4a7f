/*
 * Fills, empties and measures a mesh's CPU arrays. Every change to the geometry ends in
 * MarkChanged, which moves the version and clears the released flag; freeing the CPU copy does
 * neither, since the geometry it stood for is unchanged. Normals and bounds are computed from
 * whatever positions are held at the time of the call.
 */
#include "platform/render/mesh.h"

#include <algorithm>

void Mesh::SetVertices(std::span<const Vec3> v) {
  _vertices.assign(v.begin(), v.end());
  MarkChanged();
}
void Mesh::SetNormals(std::span<const Vec3> v) {
  _normals.assign(v.begin(), v.end());
  MarkChanged();
}
void Mesh::SetUVs(std::span<const Vec2> v) {
  _uvs.assign(v.begin(), v.end());
  MarkChanged();
}
void Mesh::SetColors(std::span<const Rgba> v) {
  _colors.assign(v.begin(), v.end());
  MarkChanged();
}
void Mesh::SetTriangles(std::span<const int32_t> indices) {
  _triangles.assign(indices.begin(), indices.end());
  MarkChanged();
}
void Mesh::Clear() {
  _vertices.clear();
  _normals.clear();
  _uvs.clear();
  _colors.clear();
  _triangles.clear();
  MarkChanged();
}

void Mesh::ReleaseCpuCopy() {
  if (_cpuCopyAfterUpload == MeshCpuCopy::All) return;
  // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
  std::vector<DrawVertex>().swap(_draw.vertices);
  std::vector<uint32_t>().swap(_draw.indices);
  std::vector<Vec3>().swap(_normals);
  std::vector<Vec2>().swap(_uvs);
  std::vector<Rgba>().swap(_colors);
  // After this the bounds read as zero and RecalculateNormals has nothing to work from.
  if (_cpuCopyAfterUpload == MeshCpuCopy::None) {
    std::vector<Vec3>().swap(_vertices);
    std::vector<int32_t>().swap(_triangles);
  }
  _cpuCopyReleased = true;
}

void Mesh::RecalculateNormals() {
  _normals.assign(_vertices.size(), Vec3(0));
  // The t + 2 test skips an incomplete triangle at the end of the list.
  for (size_t t = 0; t + 2 < _triangles.size(); t += 3) {
    const auto a = static_cast<size_t>(_triangles[t]), b = static_cast<size_t>(_triangles[t + 1]),
               c = static_cast<size_t>(_triangles[t + 2]);
    // A negative index becomes a huge size_t in the cast, so this one check rejects it too.
    if (a >= _vertices.size() || b >= _vertices.size() || c >= _vertices.size()) continue;
    // Left unnormalised on purpose of weighting: its length is twice the triangle's area, so
    // larger faces pull a shared vertex's normal harder.
    const Vec3 n = glm::cross(_vertices[b] - _vertices[a], _vertices[c] - _vertices[a]);
    _normals[a] += n;
    _normals[b] += n;
    _normals[c] += n;
  }
  for (Vec3& n : _normals) {
    const float len = glm::length(n);
    // Vertices that no triangle uses, or only degenerate ones, keep a zero normal instead of
    // dividing by zero.
    n = len > 0 ? n / len : Vec3(0);
  }
  MarkChanged();
}

Vec3 Mesh::BoundsMin() const {
  if (_vertices.empty()) return Vec3(0);
  Vec3 m = _vertices[0];
  for (const Vec3& v : _vertices) m = glm::min(m, v);
  return m;
}
Vec3 Mesh::BoundsMax() const {
  if (_vertices.empty()) return Vec3(0);
  Vec3 m = _vertices[0];
  for (const Vec3& v : _vertices) m = glm::max(m, v);
  return m;
}
