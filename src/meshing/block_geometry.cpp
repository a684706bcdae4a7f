/*
 * Builds block meshes by turning one top face onto each direction and attaching atlas coordinates.
 * The corner order fixed in the face builder is shared by the UVs, the billboard colours and the
 * triangle indices, so a change to one must be carried through the others. Chunk-style output goes
 * into MeshData, while the quad and cube builders fill stand-alone meshes from the same faces.
 */
#include "meshing/block_geometry.h"

#include <cmath>
#include <glm/gtc/quaternion.hpp>

namespace {
constexpr std::array<int32_t, 6> QUAD_TRIANGLES = {0, 1, 2, 0, 2, 3};

// The shortest rotation taking unit vector `from` onto unit vector `to`. Opposite vectors have
// no unique answer; a half turn about the x axis is used (it only decides how the atlas cell
// lies on block undersides).
Quat FromToRotation(const Vec3& from, const Vec3& to) {
  const float d = glm::dot(from, to);
  if (d < -0.9999f) {
    // For `from` = up this is the x axis.
    Vec3 axis = glm::cross(from, Vec3(0, 0, 1));
    // When `from` lies along z the first cross product vanishes and could not be normalized, so x
    // serves instead.
    if (glm::dot(axis, axis) < 1e-6f) axis = glm::cross(from, Vec3(1, 0, 0));
    return glm::angleAxis(glm::pi<float>(), glm::normalize(axis));
  }
  // Nearly equal vectors have a cross product close to zero, which gives no usable axis.
  if (d > 0.9999f) return Quat(1, 0, 0, 0);
  const Vec3 axis = glm::normalize(glm::cross(from, to));
  return glm::angleAxis(std::acos(glm::clamp(d, -1.0f, 1.0f)), axis);
}

// Rotation results land within float error of the half-unit grid; snap so that faces of
// neighbouring blocks share exact corners.
Vec3 Snap(const Vec3& v) {
  // For example 0.49999997 doubles to about 1, rounds to 1 and halves to 0.5. A value 1e-4 or more
  // from the grid passes unchanged.
  auto s = [](float x) {
    const float r = std::round(x * 2.0f) / 2.0f;
    return std::abs(r - x) < 1e-4f ? r : x;
  };
  return Vec3(s(v.x), s(v.y), s(v.z));
}

const BlockType* TypeOf(const Block& b) { return b.type; }

// With three positions, face 2 takes entry 2 while face 4 falls back to entry 0.
Int2 AtlasCell(const BlockType* t, int face) {
  if (!t || t->atlasPositions.empty()) return Int2(0, 0);
  if (t->atlasPositions.size() == 1 || face >= static_cast<int>(t->atlasPositions.size())) return t->atlasPositions[0];
  return t->atlasPositions[static_cast<size_t>(face)];
}
}  // namespace

// The direction must not be zero, since it is normalized. Corners 0 and 3 form the top face's -z
// edge, and the triangles wind counter-clockwise seen from outside.
BlockFace GenerateBlockFace(const Vec3& directionIn) {
  const Vec3 up(0, 1, 0);
  const Vec3 direction = glm::normalize(directionIn);
  BlockFace f{};
  f.corners = {Vec3(-0.5f, 0.5f, -0.5f), Vec3(-0.5f, 0.5f, 0.5f), Vec3(0.5f, 0.5f, 0.5f), Vec3(0.5f, 0.5f, -0.5f)};
  f.normals = {direction, direction, direction, direction};
  f.triangles = QUAD_TRIANGLES;
  const Quat r = FromToRotation(up, direction);
  // Side faces are first spun about the up axis so that the -z edge points along the direction;
  // `r`, applied second, then tips that edge to the bottom and the texture stands upright. For +z,
  // corner 0 goes from (-0.5, 0.5, -0.5) to (0.5, 0.5, 0.5) and ends at (0.5, -0.5, 0.5), with
  // corner 1 directly above it. Up and down have a zero `flat` and get no spin.
  const Vec3 flat(direction.x, 0, direction.z);
  Quat total = r;
  if (glm::dot(Vec3(0, 0, 1), flat) > 0.99f) {
    total = r * glm::angleAxis(glm::pi<float>(), up);
  } else if (glm::dot(flat, flat) > 0.01f) {
    total = r * FromToRotation(Vec3(0, 0, -1), glm::normalize(flat));
  }
  for (Vec3& c : f.corners) c = Snap(total * c);
  return f;
}

const std::array<std::array<Vec3, 4>, 6>& FaceCorners() {
  static const auto table = [] {
    std::array<std::array<Vec3, 4>, 6> t{};
    for (size_t f = 0; f < 6; ++f) t[f] = GenerateBlockFace(Block::FACE_DIRECTIONS[f]).corners;
    return t;
  }();
  return table;
}

const std::array<Vec3, 16>& BillboardCorners() {
  static const auto corners = [] {
    std::array<Vec3, 16> out{};
    const Vec3 base[4] = {Vec3(1, -1, 0), Vec3(1, 1, 0), Vec3(-1, 1, 0), Vec3(-1, -1, 0)};
    // Angles 180 degrees apart put two quads in one plane facing opposite ways: quads 0 and 3
    // share one plane, 1 and 2 the other, so each plane has a front on both sides.
    const float angles[4] = {45.0f, -45.0f, 135.0f, -135.0f};
    for (int q = 0; q < 4; ++q) {
      // A positive angle about +y turns +x towards -z.
      const Quat rot = glm::angleAxis(glm::radians(angles[q]), Vec3(0, 1, 0));
      for (int c = 0; c < 4; ++c) out[static_cast<size_t>(q) * 4 + static_cast<size_t>(c)] = (rot * base[c]) * 0.5f;
    }
    return out;
  }();
  return corners;
}

const std::array<Rgba, 4>& BillboardQuadColors() {
  // Indexed by corner as in BillboardCorners, where corners 1 and 2 are the upper ones.
  static const std::array<Rgba, 4> colors = {Rgba{0, 0, 0, 1}, Rgba{1, 0, 0, 1}, Rgba{1, 0, 0, 1}, Rgba{0, 0, 0, 1}};
  return colors;
}

MeshData GenerateMesh(const Block& block, const std::array<bool, 6>& faceIsVisible, const AtlasReader& atlasReader) {
  // A block without a type takes the cube path, where its visible faces use cell (0, 0).
  if (TypeOf(block) && block.type->isBillboard) return GenerateBillboardFaces(block, atlasReader);
  return GenerateCubeFaces(block, faceIsVisible, atlasReader);
}

MeshData GenerateCubeFaces(const Block& block, const std::array<bool, 6>& faceIsVisible,
                           const AtlasReader& atlasReader) {
  MeshData m;
  int emitted = 0;
  for (int f = 0; f < 6; ++f) {
    if (!faceIsVisible[static_cast<size_t>(f)]) continue;
    const BlockFace face = GenerateBlockFace(Block::FACE_DIRECTIONS[static_cast<size_t>(f)]);
    const Int2 cell = AtlasCell(block.type, f);
    const auto uvs = atlasReader.GetUVCorners(cell.x, cell.y);
    for (int c = 0; c < 4; ++c) {
      m._vertices.push_back(face.corners[static_cast<size_t>(c)]);
      m._normals.push_back(face.normals[static_cast<size_t>(c)]);
      m._uvs.push_back(uvs[static_cast<size_t>(c)]);
    }
    // The offset counts emitted faces, not face numbers, because hidden faces add no vertices.
    // With only faces 0 and 3 visible, face 3 gets indices 4, 5, 6, 4, 6, 7.
    for (int32_t t : face.triangles) m._triangles.push_back(t + 4 * emitted);
    ++emitted;
  }
  return m;
}

MeshData GenerateBillboardFaces(const Block& block, const AtlasReader& atlasReader) {
  MeshData m;
  const Int2 cell = AtlasCell(block.type, 0);
  const auto uvs = atlasReader.GetUVCorners(cell.x, cell.y);
  const auto& corners = BillboardCorners();
  for (int q = 0; q < 4; ++q) {
    for (int c = 0; c < 4; ++c) {
      m._vertices.push_back(corners[static_cast<size_t>(q) * 4 + static_cast<size_t>(c)]);
      // All sixteen vertices share this normal, whichever way their quad is turned.
      m._normals.push_back(Vec3(0, 0, 1));
      m._uvs.push_back(uvs[static_cast<size_t>(c)]);
      m._colors.push_back(BillboardQuadColors()[static_cast<size_t>(c)]);
    }
    for (int32_t t : QUAD_TRIANGLES) m._triangles.push_back(t + 4 * q);
  }
  return m;
}

MeshPtr GenerateQuad(const Vec3& direction) {
  const BlockFace f = GenerateBlockFace(direction);
  auto mesh = std::make_shared<Mesh>();
  mesh->SetVertices(f.corners);
  mesh->SetTriangles(f.triangles);
  // Normals derive from the triangles, so vertices and indices must be set first.
  mesh->RecalculateNormals();
  return mesh;
}

MeshPtr GenerateCube() {
  const Vec3 order[6] = {Vec3(0, 1, 0), Vec3(0, -1, 0), Vec3(0, 0, 1), Vec3(0, 0, -1), Vec3(-1, 0, 0), Vec3(1, 0, 0)};
  auto mesh = std::make_shared<Mesh>();
  auto& v = mesh->VertexBuffer();
  auto& n = mesh->NormalBuffer();
  auto& t = mesh->TriangleBuffer();
  for (const Vec3& d : order) {
    MeshPtr quad = GenerateQuad(d);
    // Taken before the quad's vertices are appended: the third quad starts at 8, turning its
    // indices 0, 1, 2 into 8, 9, 10.
    const auto base = static_cast<int32_t>(v.size());
    v.insert(v.end(), quad->Vertices().begin(), quad->Vertices().end());
    n.insert(n.end(), quad->Normals().begin(), quad->Normals().end());
    for (int32_t i : quad->Triangles()) t.push_back(i + base);
  }
  mesh->MarkChanged();
  return mesh;
}
