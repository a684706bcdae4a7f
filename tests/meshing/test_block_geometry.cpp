// Atlas coordinates, mesh data and block geometry.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "meshing/atlas_reader.h"
#include "meshing/block_geometry.h"
#include "meshing/mesh_data.h"
#include "platform/io/resources.h"
#include "world/block_type.h"

namespace {
// The tolerance is a hundredth of the 0.0001 inset that the expected corners contain, so a reader
// without the inset fails.
void ExpectNear(Vec2 a, Vec2 b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-6f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-6f) << what;
}

// The reader gets a null texture because the tests here use it only for UVs, which follow from the
// grid size of 8.
class GeometryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Resources::SetRoot(BLOCKGAME_TEST_ASSETS); }
  AtlasReader reader{nullptr, 8};
};
}  // namespace

TEST(AtlasReader, CornersOfCellsInAndOutsideTheGrid) {
  const AtlasReader r(nullptr, 8);
  struct Case {
    int i, j;
    Vec2 c[4];
  };
  // A cell is 1 / 8 = 0.125 wide and pulled in by 0.0001 on each side, so cell (0, 0) spans u
  // 0.0001 to 0.1249. Row 0 is the top one, so its v runs from 0.8751 to 0.9999. Cell (8, -1)
  // follows the same formula and ends up beyond 1.
  const Case cases[] = {
      {0, 0, {{0.1249f, 0.8751f}, {0.1249f, 0.9999f}, {0.0001f, 0.9999f}, {0.0001f, 0.8751f}}},
      {7, 7, {{0.9999f, 0.0001f}, {0.9999f, 0.1249f}, {0.8751f, 0.1249f}, {0.8751f, 0.0001f}}},
      {8,
       -1,
       {{1.1249f, 1.0001f}, {1.1249f, 1.1249f}, {1.0001f, 1.1249f}, {1.0001f, 1.0001f}}},  // outside: not rejected
  };
  for (const Case& c : cases) {
    const std::vector<Vec2> uvs = r.GetUVs(c.i, c.j);
    ASSERT_EQ(uvs.size(), 4u);
    // This order, right bottom, right top, left top, left bottom, has to match the corner order of
    // the block faces, since mesh code pairs UVs with corners by position.
    ExpectNear(uvs[0], c.c[0], "right bottom");
    ExpectNear(uvs[1], c.c[1], "right top");
    ExpectNear(uvs[2], c.c[2], "left top");
    ExpectNear(uvs[3], c.c[3], "left bottom");
  }
  // Each call hands out a fresh list.
  std::vector<Vec2> a = r.GetUVs(1, 1);
  a[0] = Vec2(5);
  EXPECT_NE(r.GetUVs(1, 1)[0], Vec2(5));
}

TEST(MeshData, CombineShiftsIndicesInPlaceAndPadsColours) {
  // A unit quad whose left edge is at x. Its indices are local, 0 to 3, and the flag decides
  // whether the part carries colours at all.
  auto quad = [](float x, bool colored) {
    std::vector<Vec3> v = {{x, 0, 0}, {x, 1, 0}, {x + 1, 1, 0}, {x + 1, 0, 0}};
    std::vector<Vec3> n(4, Vec3(0, 0, -1));
    std::vector<Vec2> uv(4, Vec2(0));
    std::vector<int32_t> t = {0, 1, 2, 0, 2, 3};
    if (colored) return MeshData(v, n, uv, t, std::vector<Rgba>(4, Rgba{1, 0, 0, 1}));
    return MeshData(v, n, uv, t);
  };
  // The three parts cover the cases that matter together: one without colours, one with nothing in
  // it, and one with eight coloured vertices. The empty part must not disturb the offset of the
  // part after it.
  std::vector<MeshData> parts;
  parts.push_back(quad(0, false));
  parts.push_back(MeshData());
  MeshData eight = quad(2, true);
  MeshData second = quad(3, true);
  for (size_t i = 0; i < 4; ++i) {
    eight._vertices.push_back(second._vertices[i]);
    eight._normals.push_back(second._normals[i]);
    eight._uvs.push_back(second._uvs[i]);
    eight._colors.push_back(second._colors[i]);
  }
  // The second quad's vertices now sit at 4 to 7 of this part, so its indices are written for that
  // place; they are still local to the part.
  for (int32_t i : {4, 5, 6, 4, 6, 7}) eight._triangles.push_back(i);
  parts.push_back(eight);

  MeshPtr m = MeshData::Combine(parts);
  EXPECT_EQ(m->VertexCount(), 12u);
  EXPECT_EQ(m->Normals().size(), 12u);
  EXPECT_EQ(m->UVs().size(), 12u);
  ASSERT_EQ(m->Colors().size(), 12u) << "colourless parts are padded so colours match the vertices";
  EXPECT_EQ(m->Colors()[0], (Rgba{1, 1, 1, 1}));
  EXPECT_EQ(m->Colors()[4], (Rgba{1, 0, 0, 1}));
  // Combine rewrites the indices inside the parts it is given. Four vertices come before this
  // part, so 0 becomes 4 and 7 becomes 11. Afterwards the part no longer has local indices and
  // cannot be combined again as it is.
  EXPECT_EQ(parts[2]._triangles, (std::vector<int32_t>{4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11}));
  EXPECT_EQ(m->Triangles().size(), 18u);
  // Entries 0 to 5 belong to the first quad, so entry 6 is the first index of the coloured part:
  // local 0 plus 4.
  EXPECT_EQ(m->Triangles()[6], 4);

  std::vector<MeshData> colourless;
  colourless.push_back(quad(0, false));
  // Padding happens only when some part has colours; otherwise the mesh keeps an empty list
  // instead of white for each vertex.
  EXPECT_TRUE(MeshData::Combine(colourless)->Colors().empty());
  std::vector<MeshData> none;
  MeshPtr empty = MeshData::Combine(none);
  EXPECT_EQ(empty->VertexCount(), 0u);
  EXPECT_EQ(empty->TriangleCount(), 0u);
}

TEST(MeshData, TranslationMovesPositionsOnly) {
  MeshData d({{0, 0, 0}, {1, 2, 3}}, {{0, 1, 0}, {1, 0, 0}}, {{0, 0}, {1, 1}}, {});
  // Directions must not pick up the translation, so the normals stay as they were while (1, 2, 3)
  // moves to (4, 6, 8).
  d.TransformVertices(glm::translate(Mat4(1), Vec3(3, 4, 5)));
  EXPECT_EQ(d._vertices[0], Vec3(3, 4, 5));
  EXPECT_EQ(d._vertices[1], Vec3(4, 6, 8));
  EXPECT_EQ(d._normals[0], Vec3(0, 1, 0));
  EXPECT_EQ(d._normals[1], Vec3(1, 0, 0));
}

TEST(BlockGeometry, FaceCornersAndOutwardWinding) {
  // Rows follow Block::FACE_DIRECTIONS. On the side faces corners 0 and 3 are the lower ones and 1
  // and 2 the upper ones, which is the order in which the atlas reader hands out UVs.
  const Vec3 expected[6][4] = {
      {{-0.5f, 0.5f, -0.5f}, {-0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, -0.5f}},      // up
      {{-0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}},  // down
      {{0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}},      // right
      {{-0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, -0.5f}, {-0.5f, -0.5f, -0.5f}},  // left
      {{0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f}},      // forward
      {{-0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}},  // back
  };
  for (size_t f = 0; f < 6; ++f) {
    const BlockFace face = GenerateBlockFace(Block::FACE_DIRECTIONS[f]);
    for (size_t c = 0; c < 4; ++c) EXPECT_EQ(face.corners[c], expected[f][c]) << "face " << f << " corner " << c;
    // The table from FaceCorners must hold the same corners, in the same face order, as the faces
    // generated one by one.
    EXPECT_EQ(FaceCorners()[f], face.corners);
    for (size_t t = 0; t < 6; t += 3) {
      const Vec3 a = face.corners[static_cast<size_t>(face.triangles[t])];
      const Vec3 b = face.corners[static_cast<size_t>(face.triangles[t + 1])];
      const Vec3 c = face.corners[static_cast<size_t>(face.triangles[t + 2])];
      // The cross product of two edges points to the side the winding faces. For the up face,
      // corners 0, 1 and 2 give edges (0, 0, 1) and (1, 0, 1), whose product is (0, 1, 0). A
      // reversed triangle would give a negative dot product.
      EXPECT_GT(glm::dot(glm::cross(b - a, c - a), Block::FACE_DIRECTIONS[f]), 0.0f) << "face " << f;
    }
    for (const Vec3& n : face.normals) EXPECT_EQ(n, Block::FACE_DIRECTIONS[f]);
  }
}

TEST_F(GeometryTest, CubeFacesEmitOnlyVisibleFacesWithTheirCells) {
  const Block stone("Stone"), grass("Grass");
  const std::array<bool, 6> all{true, true, true, true, true, true};
  MeshData full = GenerateCubeFaces(stone, all, reader);
  EXPECT_EQ(full._vertices.size(), 24u);
  ASSERT_EQ(full._triangles.size(), 36u);
  // The sixth face begins at vertex 5 * 4 = 20.
  EXPECT_EQ(std::vector<int32_t>(full._triangles.end() - 6, full._triangles.end()),
            (std::vector<int32_t>{20, 21, 22, 20, 22, 23}));
  EXPECT_TRUE(full._colors.empty());

  // Only entries 0 and 5 are visible. The back face takes vertices 4 to 7, directly after the up
  // face, so hidden faces leave no gaps in the numbering.
  MeshData upBack = GenerateCubeFaces(stone, {true, false, false, false, false, true}, reader);
  EXPECT_EQ(upBack._vertices.size(), 8u);
  EXPECT_EQ(std::vector<int32_t>(upBack._triangles.begin() + 6, upBack._triangles.end()),
            (std::vector<int32_t>{4, 5, 6, 4, 6, 7}));
  EXPECT_TRUE(GenerateCubeFaces(stone, {}, reader)._vertices.empty());

  // One-cell types show their cell everywhere; six-cell types show cell f on face f.
  const auto stoneCell = reader.GetUVs(stone.type->atlasPositions[0].x, stone.type->atlasPositions[0].y);
  // Vertices come in groups of four per face, so v % 4 picks the matching corner of the one cell.
  for (size_t v = 0; v < 24; ++v) EXPECT_EQ(full._uvs[v], stoneCell[v % 4]);
  MeshData g = GenerateMesh(grass, all, reader);
  // Asserted before the loop below, which indexes all six positions.
  ASSERT_EQ(grass.type->atlasPositions.size(), 6u);
  for (size_t f = 0; f < 6; ++f) {
    const Int2 cell = grass.type->atlasPositions[f];
    const auto uvs = reader.GetUVs(cell.x, cell.y);
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(g._uvs[f * 4 + k], uvs[k]) << "face " << f;
  }
  // On side faces the lower corners (0 and 3) take the cell's bottom edge.
  EXPECT_LT(g._uvs[2 * 4 + 0].y, g._uvs[2 * 4 + 1].y);
}

TEST_F(GeometryTest, BillboardIgnoresVisibilityAndUsesTheFirstCell) {
  const Block flower("Daisy");
  ASSERT_TRUE(flower.type->isBillboard);
  // No face is marked visible, yet the whole billboard is expected, since a plant has no cube
  // faces that a neighbour could hide.
  const MeshData m = GenerateMesh(flower, {}, reader);
  EXPECT_EQ(m._vertices.size(), 16u);
  EXPECT_EQ(m._triangles.size(), 24u);
  ASSERT_EQ(m._colors.size(), 16u);
  for (const Vec3& n : m._normals) EXPECT_EQ(n, Vec3(0, 0, 1));
  const float c = 0.5f * std::cos(glm::radians(45.0f));
  const Vec3 quad0[4] = {{c, -0.5f, -c}, {c, 0.5f, -c}, {-c, 0.5f, c}, {-c, -0.5f, c}};
  // The corners of quad 0 in reverse order: the same plane, wound to face the other way. With c at
  // about 0.354 it runs diagonally through the block.
  const Vec3 quad3[4] = {{-c, -0.5f, c}, {-c, 0.5f, c}, {c, 0.5f, -c}, {c, -0.5f, -c}};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_LT(glm::length(m._vertices[k] - quad0[k]), 1e-5f) << k;
    EXPECT_LT(glm::length(m._vertices[12 + k] - quad3[k]), 1e-5f) << k;
  }
  // Red is 0 at the lower corner and 1 at the upper one.
  EXPECT_EQ(m._colors[0], (Rgba{0, 0, 0, 1}));
  EXPECT_EQ(m._colors[1], (Rgba{1, 0, 0, 1}));
  // The last index is the last vertex of the fourth quad, 3 * 4 + 3 = 15.
  EXPECT_EQ(m._triangles[23], 15);

  // A billboard record with six cells still shows only its first.
  BlockType sixCells = *flower.type;
  sixCells.atlasPositions = {{1, 2}, {3, 4}, {5, 6}, {7, 0}, {0, 0}, {0, 1}};
  const MeshData six = GenerateBillboardFaces(Block(&sixCells), reader);
  const auto first = reader.GetUVs(1, 2);
  for (size_t v = 0; v < 16; ++v) EXPECT_EQ(six._uvs[v], first[v % 4]);
}

TEST(BlockGeometry, StandAloneQuadAndCube) {
  MeshPtr q = GenerateQuad(Vec3(1, 0, 0));
  EXPECT_EQ(q->VertexCount(), 4u);
  EXPECT_TRUE(q->UVs().empty());
  for (const Vec3& n : q->Normals()) EXPECT_LT(glm::length(n - Vec3(1, 0, 0)), 1e-5f);
  MeshPtr cube = GenerateCube();
  EXPECT_EQ(cube->VertexCount(), 24u);
  EXPECT_EQ(cube->Triangles().size(), 36u);
  // Faces in the order up, down, forward, back, left, right; normals point outwards.
  const Vec3 order[6] = {{0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {-1, 0, 0}, {1, 0, 0}};
  // Vertex f * 4 is the first of face f; only that one is compared.
  for (size_t f = 0; f < 6; ++f) EXPECT_LT(glm::length(cube->Normals()[f * 4] - order[f]), 1e-5f) << f;
}
