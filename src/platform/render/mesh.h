// Engine mesh: CPU-side vertex data of one piece of geometry. The renderer uploads it when
// Version() moves; headless runs keep it on the CPU only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/core/types.h"
#include "platform/render/draw_buffers.h"

// What of a mesh stays on the CPU once the renderer has its GPU copy. Headless runs have no
// renderer and keep everything.
enum class MeshCpuCopy {
  All,    // every channel (the default: anything may read the mesh)
  Shape,  // positions and triangles, for colliders; normals, UVs and colours go
  None,   // nothing: a mesh that is only drawn
};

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
  void Clear();                                         // drops every channel and the triangles

  // Builders that fill buffers in place (no copies, reused capacity) write through these and
  // then call MarkChanged().
  std::vector<Vec3>& VertexBuffer() { return _vertices; }
  std::vector<Vec3>& NormalBuffer() { return _normals; }
  std::vector<Vec2>& UVBuffer() { return _uvs; }
  std::vector<Rgba>& ColorBuffer() { return _colors; }
  std::vector<int32_t>& TriangleBuffer() { return _triangles; }
  void MarkChanged() {
    ++_version;
    _cpuCopyReleased = false;
  }

  // A mesh that keeps less than All lets the renderer free the rest once uploaded, so it is
  // held once; the next build writes every channel again.
  void SetCpuCopyAfterUpload(MeshCpuCopy keep) { _cpuCopyAfterUpload = keep; }
  // Frees what the setting lets go; the version stays, as the drawn mesh is the same.
  void ReleaseCpuCopy();
  // True from ReleaseCpuCopy (with anything to let go) until the mesh next changes.
  bool CpuCopyReleased() const { return _cpuCopyReleased; }

  // The GPU copy in the draw format, made by whoever built the mesh (the chunk mesher's
  // post-pass). The renderer uploads it as it stands when its meshVersion is Version(); a mesh
  // without one is drawn as its plain channels. Freed with the CPU copy.
  DrawBuffers& DrawBuffer() { return _draw; }
  const DrawBuffers& Draw() const { return _draw; }
  bool HasDrawBuffers() const { return _draw.meshVersion != 0 && _draw.meshVersion == _version; }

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
  DrawBuffers _draw;
  uint64_t _version = 0;
  MeshCpuCopy _cpuCopyAfterUpload = MeshCpuCopy::All;
  bool _cpuCopyReleased = false;
};

using MeshPtr = std::shared_ptr<Mesh>;
