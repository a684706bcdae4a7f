// The geometry a block yields: a unit cube of which only the visible faces are emitted, or, for
// plant-like types, two crossed vertical quads (a billboard). Block-local coordinates: the block's
// centre is the origin and the cube spans -0.5..0.5.
#pragma once

#include <array>
#include <vector>

#include "meshing/atlas_reader.h"
#include "meshing/mesh_data.h"
#include "platform/render/mesh.h"
#include "world/block.h"

struct BlockFace {
  std::array<Vec3, 4> corners;
  std::array<Vec3, 4> normals;
  std::array<int32_t, 6> triangles;
};

// The unit-cube face that looks along `direction`: the top face turned onto the direction.
BlockFace GenerateBlockFace(const Vec3& direction);
// Corners of the six faces in face-index order (up, down, right, left, forward, back), precomputed.
const std::array<std::array<Vec3, 4>, 6>& FaceCorners();

// A block's mesh: its billboard when the type is a billboard (visibility ignored), otherwise its
// cube faces for which faceIsVisible is set.
MeshData GenerateMesh(const Block& block, const std::array<bool, 6>& faceIsVisible, const AtlasReader& atlasReader);
MeshData GenerateCubeFaces(const Block& block, const std::array<bool, 6>& faceIsVisible,
                           const AtlasReader& atlasReader);
MeshData GenerateBillboardFaces(const Block& block, const AtlasReader& atlasReader);

// The billboard's sixteen corners and four vertex colours per quad (bottom black, top red).
const std::array<Vec3, 16>& BillboardCorners();
const std::array<Rgba, 4>& BillboardQuadColors();

// Stand-alone engine meshes: one cube face (normals from the triangles, no UVs), and the whole
// unit cube (faces up, down, forward, back, left, right merged into one sub-mesh).
MeshPtr GenerateQuad(const Vec3& direction);
MeshPtr GenerateCube();
