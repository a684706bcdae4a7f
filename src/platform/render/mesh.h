// Engine mesh: CPU-side vertex data of one piece of geometry. The renderer uploads it when
// Version() moves; headless runs keep it on the CPU only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/core/types.h"

class Mesh {
 public:
  Mesh() = default;
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  // Setters copy the data. Setting vertices does not touch the other channels, as with any
  // engine mesh: callers set positions first, then the channels, then the triangles.
  void SetVertices(std::span<const Vec3> v);
  void SetNormals(std::span<const Vec3> v);
  void SetUVs(std::span<const Vec2> v);  // UV channel 0
  void SetColors(std::span<const Rgba> v);
  void SetTriangles(std::span<const int32_t> indices);  // sub-mesh 0
  void Clear();  // drops every channel and the triangles

  // Builders that fill buffers in place (no copies, reused capacity) write through these and
  // then call MarkChanged().
  std::vector<Vec3>& VertexBuffer() { return _vertices; }
  std::vector<Vec3>& NormalBuffer() { return _normals; }
  std::vector<Vec2>& UVBuffer() { return _uvs; }
  std::vector<Rgba>& ColorBuffer() { return _colors; }
  std::vector<int32_t>& TriangleBuffer() { return _triangles; }
  void MarkChanged() {
    ++_version;
    _drawChannelsReleased = false;
  }

  // Normals, texture coordinates and colours serve drawing only. A mesh marked GPU-only for
  // them lets the renderer free their CPU copies once they are uploaded; positions and
  // triangles stay (colliders and bounds read them). The next build writes them all again.
  void SetDrawChannelsGpuOnly(bool gpuOnly) { _drawChannelsGpuOnly = gpuOnly; }
  bool DrawChannelsGpuOnly() const { return _drawChannelsGpuOnly; }
  // Frees the normal, UV and colour buffers; the version stays, as the drawn mesh is the same.
  void ReleaseDrawChannels();
  // True from ReleaseDrawChannels until the mesh next changes.
  bool DrawChannelsReleased() const { return _drawChannelsReleased; }

  // Face normals accumulated per vertex from the triangles, normalised.
  void RecalculateNormals();

  const std::vector<Vec3>& Vertices() const { return _vertices; }
  const std::vector<Vec3>& Normals() const { return _normals; }
  const std::vector<Vec2>& UVs() const { return _uvs; }
  const std::vector<Rgba>& Colors() const { return _colors; }
  const std::vector<int32_t>& Triangles() const { return _triangles; }
  size_t VertexCount() const { return _vertices.size(); }
  size_t TriangleCount() const { return _triangles.size() / 3; }
  uint64_t Version() const { return _version; }

  // Axis-aligned bounds of the positions (both zero for an empty mesh).
  Vec3 BoundsMin() const;
  Vec3 BoundsMax() const;

 private:
  std::vector<Vec3> _vertices;
  std::vector<Vec3> _normals;
  std::vector<Vec2> _uvs;
  std::vector<Rgba> _colors;
  std::vector<int32_t> _triangles;
  uint64_t _version = 0;
  bool _drawChannelsGpuOnly = false;
  bool _drawChannelsReleased = false;
};

using MeshPtr = std::shared_ptr<Mesh>;
