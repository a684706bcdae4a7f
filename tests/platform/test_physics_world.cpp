/*
 * Checks the ray, sphere sweep and sphere overlap queries of PhysicsWorld on small meshes made in
 * memory. MeshBuilder collects triangles, and the Make functions turn them into quads, boxes,
 * block terrain or a random soup. The first tests compare queries with values worked out by hand,
 * including after a collider was moved, disabled, given another mesh or removed. The randomised
 * tests then place one mesh both in a world and, through Transform, in a plain list of double
 * precision triangles, and expect the world to agree with a search over that whole list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/core/log.h"
#include "platform/physics/physics_world.h"
#include "platform/render/mesh.h"

namespace {

// Radians per degree, because glm::angleAxis takes radians: 90 * DEG is about 1.5708.
constexpr float DEG = 3.14159265358979f / 180.0f;

// Collects triangles as plain arrays until Build makes a mesh of them. Faces never share vertices,
// so indices are counted from the vertex count at the time of adding.
struct MeshBuilder {
  std::vector<Vec3> vertices;
  std::vector<int32_t> indices;

  // A square face of side 2 * half around center whose outward side is along normal (an
  // axis), wound so that (b - a) x (c - a) points outward.
  void AddFace(const Vec3& center, const Vec3& normal, float half) {
    // The first tangent must not be parallel to the normal, or the cross product would be zero.
    // For normal (0, 1, 0) this picks t1 = (1, 0, 0) and t2 = (0, 0, -1), and t1 x t2 is the
    // normal again, which gives the outward winding.
    const Vec3 t1 = std::fabs(normal.y) > 0.5f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
    const Vec3 t2 = glm::cross(normal, t1);
    const Vec3 a = t1 * half, b = t2 * half;
    const auto base = static_cast<int32_t>(vertices.size());
    vertices.insert(vertices.end(), {center - a - b, center + a - b, center + a + b, center - a + b});
    // Two triangles that share the diagonal from the first to the third corner and keep the same
    // winding.
    indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
  void AddTriangle(const Vec3& a, const Vec3& b, const Vec3& c) {
    const auto base = static_cast<int32_t>(vertices.size());
    vertices.insert(vertices.end(), {a, b, c});
    indices.insert(indices.end(), {base, base + 1, base + 2});
  }
  MeshPtr Build() const {
    auto mesh = std::make_shared<Mesh>();
    mesh->SetVertices(vertices);
    mesh->SetTriangles(indices);
    return mesh;
  }
};

// A unit quad in the plane y = height looking up, centred on (0, height, 0).
MeshPtr MakeQuad(float height = 0) {
  MeshBuilder b;
  b.AddFace(Vec3(0, height, 0), Vec3(0, 1, 0), 0.5f);
  return b.Build();
}

// A closed box of the given half extents around the origin.
MeshPtr MakeBox(const Vec3& half) {
  MeshBuilder b;
  for (int axis = 0; axis < 3; ++axis) {
    for (float sign : {1.0f, -1.0f}) {
      Vec3 n(0);
      n[axis] = sign;
      // Faces of a box are not square in general: build a unit face and stretch it.
      MeshBuilder face;
      // The normal serves as the centre too: in a box reaching from -1 to 1, the face towards +x
      // is centred on (1, 0, 0).
      face.AddFace(n, n, 1.0f);
      const auto base = static_cast<int32_t>(b.vertices.size());
      // The product is per component: with half extents (1, 0.5, 2) the corner (1, -1, 1) becomes
      // (1, -0.5, 2). Positive extents keep the winding, so faces still point outward.
      for (const Vec3& v : face.vertices) b.vertices.push_back(v * half);
      // The face counts its indices from 0, so they are shifted past the vertices already in the
      // box.
      for (int32_t i : face.indices) b.indices.push_back(base + i);
    }
  }
  return b.Build();
}

// Block-world terrain: columns of unit cubes centred on integer cells, each with its top and
// bottom face and side faces where it stands higher than its neighbour (faces at
// half-integers).
MeshPtr MakeTerrain(int size, uint32_t seed, int maxHeight = 5) {
  // A fixed seed makes a failure repeatable. The standard leaves the mapping of
  // uniform_int_distribution open, so heights may differ between standard libraries; tests should
  // not rely on particular ones.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> heightDist(1, maxHeight);
  std::vector<int> heights(static_cast<size_t>(size * size));
  for (int& h : heights) h = heightDist(rng);
  auto height = [&](int x, int z) {
    // Outside the map the height is 0, so columns on the border get side faces all the way down.
    if (x < 0 || z < 0 || x >= size || z >= size) return 0;
    return heights[static_cast<size_t>(x * size + z)];
  };
  MeshBuilder b;
  for (int x = 0; x < size; ++x) {
    for (int z = 0; z < size; ++z) {
      const int h = height(x, z);
      // Cubes are centred on y = 0 to h - 1, so a column of height 3 ends at y = 2.5 and starts at
      // y = -0.5.
      b.AddFace(Vec3(x, h - 0.5f, z), Vec3(0, 1, 0), 0.5f);
      b.AddFace(Vec3(x, -0.5f, z), Vec3(0, -1, 0), 0.5f);
      const int sides[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
      for (const auto& s : sides) {
        // The higher column alone adds the wall between two neighbours: height 3 beside height 1
        // gives faces at y = 1 and y = 2, and the lower side's loop does not run.
        for (int y = height(x + s[0], z + s[1]); y < h; ++y) {
          b.AddFace(Vec3(x + 0.5f * s[0], y, z + 0.5f * s[1]), Vec3(s[0], 0, s[1]), 0.5f);
        }
      }
    }
  }
  return b.Build();
}

// Positive angles follow the right-hand rule about +y: Yaw(90) turns +z into +x and +x into -z.
Quat Yaw(float degrees) { return glm::angleAxis(degrees * DEG, Vec3(0, 1, 0)); }

// The scalar part comes first, so this is no rotation.
const Quat IDENTITY(1, 0, 0, 0);
const Vec3 DOWN(0, -1, 0);

// The tolerance holds for each axis by itself, not for the length of the difference.
void ExpectNear(const Vec3& actual, const Vec3& expected, float tolerance, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// GoogleTest builds a new fixture for each test, so the world starts empty and ids or layers
// cannot leak from one test into the next.
class PhysicsTest : public ::testing::Test {
 protected:
  PhysicsWorld world;
  int tag = 0;  // user data target
};

// --- Rays against single colliders -----------------------------------------------------

struct RayCase {
  const char* name;
  Vec3 position;
  Quat rotation;
  Vec3 origin;
  Vec3 direction;  // deliberately not always unit length
  Vec3 point;
  Vec3 normal;
  // In world units, whatever the length of direction: a ray with direction (0, -4, 0) from y = 8
  // to y = 5 reports 3, not 0.75.
  float distance;
};

TEST_F(PhysicsTest, RayHitsPointNormalAndDistanceAtPose) {
  // Hits on the back of a face count as well, and the normal is turned against the ray: from
  // below, the quad that looks up reports (0, -1, 0).
  const RayCase quadCases[] = {
      {"quad from above", Vec3(10, 5, -3), IDENTITY, Vec3(10.2f, 8, -3.1f), Vec3(0, -4, 0), Vec3(10.2f, 5, -3.1f),
       Vec3(0, 1, 0), 3},
      {"quad from below sees its back", Vec3(10, 5, -3), IDENTITY, Vec3(9.9f, 4, -2.8f), Vec3(0, 0.5f, 0),
       Vec3(9.9f, 5, -2.8f), Vec3(0, -1, 0), 1},
      {"quad slanted ray", Vec3(0, 0, 0), IDENTITY, Vec3(-0.9f, 1, 0.2f), Vec3(1, -1, 0), Vec3(0.1f, 0, 0.2f),
       Vec3(0, 1, 0), std::sqrt(2.0f)},
      {"quad pitched to face +z, hit from behind", Vec3(0, 2, 0), glm::angleAxis(90 * DEG, Vec3(1, 0, 0)),
       Vec3(0.1f, 2.2f, -5), Vec3(0, 0, 2), Vec3(0.1f, 2.2f, 0), Vec3(0, 0, -1), 5},
  };
  const RayCase boxCases[] = {
      // Half extents (1, 0.5, 2) turned 90 degrees about y: x spans 1..5, z spans 3..5.
      {"box side after yaw", Vec3(3, 1, 4), Yaw(90), Vec3(-5, 1.2f, 4.5f), Vec3(1, 0, 0), Vec3(1, 1.2f, 4.5f),
       Vec3(-1, 0, 0), 6},
      {"box bottom", Vec3(3, 1, 4), Yaw(90), Vec3(3, -2, 4), Vec3(0, 1, 0), Vec3(3, 0.5f, 4), Vec3(0, -1, 0), 2.5f},
      {"box far side along -z", Vec3(3, 1, 4), Yaw(90), Vec3(2, 1, 20), Vec3(0, 0, -3), Vec3(2, 1, 5), Vec3(0, 0, 1),
       15},
  };
  // Each case gets its own world, so an earlier collider cannot be hit instead. A failed ASSERT
  // leaves just this lambda, and the remaining cases still run.
  auto run = [&](const MeshPtr& mesh, const RayCase& c) {
    PhysicsWorld w;
    const ColliderId id = w.AddMeshCollider(mesh, c.position, c.rotation, 3, &tag);
    const auto hit = w.Raycast(c.origin, c.direction, 100, PhysicsWorld::ALL_LAYERS);
    ASSERT_TRUE(hit.has_value()) << c.name;
    ExpectNear(hit->point, c.point, 1e-4f, c.name);
    ExpectNear(hit->normal, c.normal, 1e-4f, c.name);
    EXPECT_NEAR(hit->distance, c.distance, 1e-4f) << c.name;
    EXPECT_EQ(hit->collider, id) << c.name;
    EXPECT_EQ(hit->userData, &tag) << c.name;
    EXPECT_EQ(hit->layer, 3) << c.name;
  };
  for (const RayCase& c : quadCases) run(MakeQuad(), c);
  for (const RayCase& c : boxCases) run(MakeBox(Vec3(1, 0.5f, 2)), c);
}

TEST_F(PhysicsTest, MeshesOfAnyScaleAndShapeAreHit) {
  // Far beyond one-unit cells in extent, and triangles that are not block faces.
  MeshBuilder b;
  b.AddFace(Vec3(0, 0, 0), Vec3(0, 1, 0), 1000.0f);
  // At (0.25, 0.3) this slanted triangle is about 3.115 high, above the ground at 0. The height
  // check below thus also proves that the small triangle was hit and not the huge face under it.
  b.AddTriangle(Vec3(0, 3, 0), Vec3(0.2f, 3, 0.7f), Vec3(0.6f, 3.4f, 0.1f));
  world.AddMeshCollider(b.Build(), Vec3(0), IDENTITY, 0, nullptr);
  const auto far = world.Raycast(Vec3(700, 10, -650), DOWN, 20, PhysicsWorld::ALL_LAYERS);
  ASSERT_TRUE(far);
  EXPECT_NEAR(far->distance, 10, 1e-4f);
  const auto sliver = world.Raycast(Vec3(0.25f, 10, 0.3f), DOWN, 20, PhysicsWorld::ALL_LAYERS);
  ASSERT_TRUE(sliver);
  EXPECT_GT(sliver->point.y, 3.0f);
  EXPECT_LT(sliver->point.y, 3.4f);
  EXPECT_GT(sliver->normal.y, 0.5f);
}

// A surface exactly at the limit still counts as hit. The quad is 3 below the origin, so 3.0 hits
// and 2.999 does not; a negative or NaN limit hits nothing, and an infinite one means no limit.
TEST_F(PhysicsTest, LengthLimitIsInclusive) {
  world.AddMeshCollider(MakeQuad(), Vec3(0, 0, 0), IDENTITY, 0, nullptr);
  const Vec3 origin(0.1f, 3, 0.2f);
  struct Case {
    float maxDistance;
    bool hits;
  };
  const Case cases[] = {
      {3.0f, true},
      {3.001f, true},
      {2.999f, false},
      {0.0f, false},
      {-1.0f, false},
      {std::numeric_limits<float>::infinity(), true},
      {std::numeric_limits<float>::quiet_NaN(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(world.Raycast(origin, DOWN, c.maxDistance, PhysicsWorld::ALL_LAYERS).has_value(), c.hits)
        << "maxDistance " << c.maxDistance;
  }
  // The same limit through a posed collider, where the distance comes through a transform.
  PhysicsWorld posed;
  // The rays pass about 0.22 from the quad's centre, inside its half width of 0.5 at any yaw. From
  // y = -37 to -40 is exactly 3, so rounding in the transform must not push the hit beyond the
  // limit.
  posed.AddMeshCollider(MakeQuad(), Vec3(17, -40, 33), Yaw(37), 0, nullptr);
  EXPECT_TRUE(posed.Raycast(Vec3(17.2f, -37, 33.1f), DOWN, 3.0f, PhysicsWorld::ALL_LAYERS));
  EXPECT_FALSE(posed.Raycast(Vec3(17.2f, -37, 33.1f), DOWN, 2.999f, PhysicsWorld::ALL_LAYERS));
}

// A direction that is zero or not finite cannot be normalised. The origin is 1 above the quad and
// the limit is 10, so an ordinary downward direction would hit here.
TEST_F(PhysicsTest, DegenerateDirectionsHitNothing) {
  world.AddMeshCollider(MakeQuad(), Vec3(0), IDENTITY, 0, nullptr);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const Vec3& direction : {Vec3(0), Vec3(nan, -1, 0), Vec3(0, -inf, 0)}) {
    EXPECT_FALSE(world.Raycast(Vec3(0, 1, 0.1f), direction, 10, PhysicsWorld::ALL_LAYERS));
    EXPECT_FALSE(world.SphereCast(Vec3(0, 1, 0.1f), 0.2f, direction, 10, PhysicsWorld::ALL_LAYERS));
  }
  // A ray lying in the quad's plane meets no face.
  EXPECT_FALSE(world.Raycast(Vec3(-3, 0, 0.1f), Vec3(1, 0, 0), 10, PhysicsWorld::ALL_LAYERS));
}

TEST_F(PhysicsTest, RaysExactlyOnBlockEdgesHitTheFacesEndingThere) {
  // Two separate unit quads; rays lying in the planes through their edges, the way a ray
  // cast straight down from a block corner does.
  MeshBuilder b;
  // The first quad ends at x and z = 0.5. The second spans x from 1.5 to 2.5 and z from 2.5 to
  // 3.5, so its far z edge is also the end of the whole mesh.
  b.AddFace(Vec3(0, 0, 0), Vec3(0, 1, 0), 0.5f);
  b.AddFace(Vec3(2, 1, 3), Vec3(0, 1, 0), 0.5f);
  world.AddMeshCollider(b.Build(), Vec3(0), IDENTITY, 0, nullptr);
  struct Case {
    Vec3 origin;
    Vec3 direction;
    float y;
  };
  const Case cases[] = {
      {Vec3(0.5f, 5, 0.2f), DOWN, 0},             // far x edge of the first quad
      {Vec3(-0.2f, 5, 0.5f), DOWN, 0},            // far z edge
      {Vec3(0.5f, -5, -0.3f), Vec3(0, 1, 0), 0},  // far x edge, entering the grid from below
      {Vec3(1.5f, 5, 3.1f), DOWN, 1},             // near x edge of the second quad
      {Vec3(2.2f, -5, 3.5f), Vec3(0, 1, 0), 1},   // far z edge on the grid's own boundary
  };
  for (const Case& c : cases) {
    const auto hit = world.Raycast(c.origin, c.direction, 20, PhysicsWorld::ALL_LAYERS);
    ASSERT_TRUE(hit) << c.origin.x << " " << c.origin.z;
    EXPECT_NEAR(hit->point.y, c.y, 1e-6f);
  }
}

// --- Which colliders a query sees -------------------------------------------------------

TEST_F(PhysicsTest, LayerMaskSelectsColliders) {
  const ColliderId id = world.AddMeshCollider(MakeQuad(), Vec3(0), IDENTITY, 5, nullptr);
  const Vec3 origin(0.2f, 2, 0.1f);
  struct Case {
    uint32_t mask;
    bool hits;
  };
  // Bit n of the mask selects layer n. The last case sets the bits on both sides of 5, which would
  // show a shift that is off by one.
  for (const Case& c : {Case{1u << 5, true}, Case{~(1u << 5), false}, Case{PhysicsWorld::ALL_LAYERS, true},
                        Case{0, false}, Case{1u << 4 | 1u << 6, false}}) {
    EXPECT_EQ(world.Raycast(origin, DOWN, 10, c.mask).has_value(), c.hits) << std::hex << c.mask;
    EXPECT_EQ(world.SphereCast(origin, 0.25f, DOWN, 10, c.mask).has_value(), c.hits) << std::hex << c.mask;
    EXPECT_EQ(world.CheckSphere(Vec3(0), 0.25f, c.mask), c.hits) << std::hex << c.mask;
  }

  // Layer 31 is the highest that fits a 32-bit mask, and the collider has to leave layer 5 when it
  // moves there.
  world.SetLayer(id, 31);
  EXPECT_FALSE(world.Raycast(origin, DOWN, 10, 1u << 5));
  const auto hit = world.Raycast(origin, DOWN, 10, 1u << 31);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->layer, 31);
}

TEST_F(PhysicsTest, LayersOutsideTheRangeAreLoggedAndBecomeZero) {
  LogCapture log;
  // 32 is the first layer without a bit in the mask, and -1 below is just under the range. Each
  // logs one warning, and the mask 1u then finds both colliders on layer 0.
  const ColliderId a = world.AddMeshCollider(MakeQuad(), Vec3(0), IDENTITY, 32, nullptr);
  const ColliderId b = world.AddMeshCollider(MakeQuad(), Vec3(5, 0, 0), IDENTITY, 7, nullptr);
  world.SetLayer(b, -1);
  EXPECT_EQ(log.Count(LogLevel::Warning), 2u);
  EXPECT_TRUE(world.Raycast(Vec3(0.2f, 1, 0.1f), DOWN, 5, 1u));
  EXPECT_TRUE(world.Raycast(Vec3(5.2f, 1, 0.1f), DOWN, 5, 1u));
  EXPECT_NE(a, b);
}

TEST_F(PhysicsTest, DisabledCollidersAreInvisible) {
  const ColliderId id = world.AddMeshCollider(MakeQuad(), Vec3(0), IDENTITY, 0, nullptr);
  const Vec3 origin(0.2f, 2, 0.1f);
  world.SetEnabled(id, false);
  EXPECT_FALSE(world.Raycast(origin, DOWN, 10, PhysicsWorld::ALL_LAYERS));
  EXPECT_FALSE(world.SphereCast(origin, 0.3f, DOWN, 10, PhysicsWorld::ALL_LAYERS));
  EXPECT_FALSE(world.CheckSphere(Vec3(0), 0.3f, PhysicsWorld::ALL_LAYERS));
  // Disabling hides the collider from queries but does not remove it.
  EXPECT_EQ(world.ColliderCount(), 1u);

  // Changes made while disabled apply once enabled again.
  world.SetPose(id, Vec3(0, 1, 0), IDENTITY);
  world.SetMesh(id, MakeQuad(0.5f));
  world.SetEnabled(id, true);
  world.SetEnabled(id, true);  // twice is harmless
  const auto hit = world.Raycast(origin, DOWN, 10, PhysicsWorld::ALL_LAYERS);
  ASSERT_TRUE(hit);
  // Pose and mesh changes add up: 1 from the pose and 0.5 from the mesh put the surface at y =
  // 1.5, which is 0.5 below the origin.
  EXPECT_NEAR(hit->distance, 0.5f, 1e-5f);
}

TEST_F(PhysicsTest, RemovedCollidersAreGoneAndTheirIdsStayDead) {
  const ColliderId first = world.AddMeshCollider(MakeQuad(), Vec3(0), IDENTITY, 0, nullptr);
  world.RemoveCollider(first);
  EXPECT_EQ(world.ColliderCount(), 0u);
  EXPECT_FALSE(world.IsValid(first));
  EXPECT_FALSE(world.Raycast(Vec3(0.2f, 2, 0.1f), DOWN, 10, PhysicsWorld::ALL_LAYERS));

  // The next collider may reuse the storage but never the id; the old id must not reach it.
  const ColliderId second = world.AddMeshCollider(MakeQuad(), Vec3(0), IDENTITY, 0, nullptr);
  EXPECT_NE(second, first);
  // 0 is never given out as an id, so it can stand for no collider, as in the SetMesh call below.
  EXPECT_NE(second, 0u);
  LogCapture log;
  // Four calls with dead ids give one warning each. They must leave the second collider alone,
  // even if it took over the first one's storage; the ray below would miss if the SetPose had
  // reached it.
  world.RemoveCollider(first);
  world.SetEnabled(first, false);
  world.SetPose(first, Vec3(100), IDENTITY);
  world.SetMesh(0, MakeQuad());
  EXPECT_EQ(log.Count(LogLevel::Warning), 4u);
  EXPECT_TRUE(world.IsValid(second));
  const auto hit = world.Raycast(Vec3(0.2f, 2, 0.1f), DOWN, 10, PhysicsWorld::ALL_LAYERS);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider, second);
}

TEST_F(PhysicsTest, ClosestOfSeveralHitsWins) {
  // Added out of order and split over colliders and within one mesh.
  MeshBuilder two;
  // Within this mesh the upper face comes first, and the collider is added between the other two,
  // so neither triangle order nor order of adding matches nearness for both ray directions.
  two.AddFace(Vec3(0, 4, 0), Vec3(0, 1, 0), 0.5f);
  two.AddFace(Vec3(0, 1, 0), Vec3(0, 1, 0), 0.5f);
  const ColliderId middle = world.AddMeshCollider(MakeQuad(), Vec3(0, 2, 0), IDENTITY, 0, nullptr);
  const ColliderId pair = world.AddMeshCollider(two.Build(), Vec3(0), IDENTITY, 0, nullptr);
  const ColliderId top = world.AddMeshCollider(MakeQuad(), Vec3(0, 6, 0), IDENTITY, 1, nullptr);
  struct Case {
    Vec3 origin;
    Vec3 direction;
    uint32_t mask;
    ColliderId collider;
    float y;
  };
  const Case cases[] = {
      {Vec3(0.2f, 10, 0.1f), DOWN, PhysicsWorld::ALL_LAYERS, top, 6},
      {Vec3(0.2f, 10, 0.1f), DOWN, 1u, pair, 4},  // the nearer layer-1 collider is filtered out
      {Vec3(0.2f, 3, 0.1f), DOWN, 1u, middle, 2},
      {Vec3(0.2f, -5, 0.1f), Vec3(0, 1, 0), PhysicsWorld::ALL_LAYERS, pair, 1},
      {Vec3(0.2f, 5, 0.1f), Vec3(0, 1, 0), PhysicsWorld::ALL_LAYERS, top, 6},
  };
  for (const Case& c : cases) {
    const auto hit = world.Raycast(c.origin, c.direction, 50, c.mask);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, c.collider) << c.origin.y;
    EXPECT_NEAR(hit->point.y, c.y, 1e-5f) << c.origin.y;
  }
}

TEST_F(PhysicsTest, NearerFaceFurtherAlongTheRayWins) {
  // A shallow ray meets the long ground triangle first in traversal order, but its hit on
  // the ground lies far ahead; a wall a few cells on is nearer.
  MeshBuilder b;
  // The ray drops 0.05 per unit of x, so from height 0.5 it would meet the ground at x = 10.5. At
  // x = 3 it is still 0.375 high and meets the wall, which reaches from 0 to 1. A search that
  // stops at the first triangle it finds would report the ground.
  b.AddTriangle(Vec3(0, 0, -1), Vec3(0, 0, 1), Vec3(20, 0, 0));
  b.AddFace(Vec3(3, 0.5f, 0), Vec3(-1, 0, 0), 0.5f);
  world.AddMeshCollider(b.Build(), Vec3(0), IDENTITY, 0, nullptr);
  const auto hit = world.Raycast(Vec3(0.5f, 0.5f, 0), Vec3(1, -0.05f, 0), 30, PhysicsWorld::ALL_LAYERS);
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->point.x, 3, 1e-5f);
  ExpectNear(hit->normal, Vec3(-1, 0, 0), 1e-5f, "wall normal");
}

// --- Changing a collider ----------------------------------------------------------------

TEST_F(PhysicsTest, SetMeshReplacesTheSurface) {
  const ColliderId id = world.AddMeshCollider(MakeQuad(0), Vec3(0), IDENTITY, 0, nullptr);
  world.SetMesh(id, MakeQuad(2));
  const auto hit = world.Raycast(Vec3(0.2f, 5, 0.1f), DOWN, 10, PhysicsWorld::ALL_LAYERS);
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->distance, 3, 1e-5f);
  // This ray starts between the old surface at 0 and the new one at 2 and looks down, so only the
  // old one could stop it.
  EXPECT_FALSE(world.Raycast(Vec3(0.2f, 1, 0.1f), DOWN, 10, PhysicsWorld::ALL_LAYERS)) << "old surface remains";

  // Geometry far outside the old bounds: the broadphase has to learn the new box.
  MeshBuilder far;
  far.AddFace(Vec3(60, -20, 40), Vec3(0, 1, 0), 0.5f);
  world.SetMesh(id, far.Build());
  EXPECT_TRUE(world.Raycast(Vec3(60.2f, -10, 40.1f), DOWN, 20, PhysicsWorld::ALL_LAYERS));
  EXPECT_FALSE(world.Raycast(Vec3(0.2f, 5, 0.1f), DOWN, 10, PhysicsWorld::ALL_LAYERS));

  // A null mesh and a mesh without triangles both have to leave nothing to hit where the last
  // surface was.
  world.SetMesh(id, nullptr);
  EXPECT_FALSE(world.Raycast(Vec3(60.2f, -10, 40.1f), DOWN, 20, PhysicsWorld::ALL_LAYERS));
  world.SetMesh(id, std::make_shared<Mesh>());
  EXPECT_FALSE(world.CheckSphere(Vec3(60, -20, 40), 1, PhysicsWorld::ALL_LAYERS));
}

TEST_F(PhysicsTest, SetMeshWithTheSameMeshPicksUpEditedData) {
  MeshPtr mesh = MakeQuad(0);
  const ColliderId id = world.AddMeshCollider(mesh, Vec3(0), IDENTITY, 0, nullptr);
  // The buffer is edited in place, so the collider gets the same pointer again. Comparing pointers
  // is therefore not enough to tell whether the surface has to be read anew.
  for (Vec3& v : mesh->VertexBuffer()) v += Vec3(30, 1, 0);
  mesh->MarkChanged();
  world.SetMesh(id, mesh);
  const auto hit = world.Raycast(Vec3(30.2f, 5, 0.1f), DOWN, 10, PhysicsWorld::ALL_LAYERS);
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->point.y, 1, 1e-5f);
  EXPECT_FALSE(world.Raycast(Vec3(0.2f, 5, 0.1f), DOWN, 10, PhysicsWorld::ALL_LAYERS));
}

TEST_F(PhysicsTest, SanitizerSeesNoOutOfRangeReadOnAMeshEditedWithoutRefresh) {
  MeshPtr mesh = MakeTerrain(8, 3);
  world.AddMeshCollider(mesh, Vec3(0), IDENTITY, 0, nullptr);
  // Shrink the arrays under the collider's grid, then keep querying (ASan checks the reads).
  mesh->VertexBuffer().resize(5);
  // Seven indices make two whole triangles and one index left over, so the reads must also respect
  // an incomplete triangle at the end.
  mesh->TriangleBuffer().resize(7);
  mesh->MarkChanged();
  // The results are dropped because the reads themselves are what is tested. The three kinds of
  // query are run over every column in x, so that they reach cells whose triangles no longer
  // exist.
  for (int x = 0; x < 8; ++x) {
    (void)world.Raycast(Vec3(x, 10, 3), DOWN, 20, PhysicsWorld::ALL_LAYERS);
    (void)world.CheckSphere(Vec3(x, 2, 3), 1.5f, PhysicsWorld::ALL_LAYERS);
    (void)world.SphereCast(Vec3(x, 10, 3), 0.5f, DOWN, 20, PhysicsWorld::ALL_LAYERS);
  }
  // Indices that are negative or past the vertices are skipped at build time too.
  mesh->TriangleBuffer() = {0, 1, 2, -1, 0, 1, 0, 1, 99};
  mesh->MarkChanged();
  PhysicsWorld fresh;
  fresh.AddMeshCollider(mesh, Vec3(0), IDENTITY, 0, nullptr);
  (void)fresh.Raycast(Vec3(0, 10, 0), DOWN, 20, PhysicsWorld::ALL_LAYERS);
}

TEST_F(PhysicsTest, SetPoseMovesTheSurface) {
  const ColliderId id = world.AddMeshCollider(MakeQuad(), Vec3(0), IDENTITY, 0, nullptr);
  // Half a turn about x leaves the quad looking down. The ray from above then meets its back, and
  // the reported normal is still (0, 1, 0).
  world.SetPose(id, Vec3(-8, 3, 12), glm::angleAxis(180 * DEG, Vec3(1, 0, 0)));
  EXPECT_FALSE(world.Raycast(Vec3(0.2f, 5, 0.1f), DOWN, 10, PhysicsWorld::ALL_LAYERS));
  const auto hit = world.Raycast(Vec3(-7.8f, 5, 12.1f), DOWN, 10, PhysicsWorld::ALL_LAYERS);
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->distance, 2, 1e-5f);
  ExpectNear(hit->normal, Vec3(0, 1, 0), 1e-5f, "normal faces the ray");
}

// --- Swept and overlap queries through Bullet's triangle interface ----------------------

TEST_F(PhysicsTest, SphereCastFindsFacesAndEdges) {
  world.AddMeshCollider(MakeQuad(), Vec3(0), IDENTITY, 0, &tag);
  struct Case {
    const char* name;
    Vec3 origin;
    float maxDistance;
    // Distance travelled by the sphere's centre, or nullopt where no hit is expected. Over the
    // face the centre stops one radius above the plane: 3 - 0.5 = 2.5.
    std::optional<float> distance;
  };
  const Case cases[] = {
      {"face", Vec3(0.1f, 3, 0), 10, 2.5f},
      // Centre 0.4 beyond the edge at x = 0.5: touches it 0.3 above the plane.
      {"edge", Vec3(0.9f, 3, 0), 10, 2.7f},
      {"passes beside", Vec3(1.1f, 3, 0), 10, std::nullopt},
      {"too short", Vec3(0.1f, 3, 0), 2.4f, std::nullopt},
  };
  for (const Case& c : cases) {
    // The direction has length 2, yet limit and result are in world units, as for rays.
    const auto hit = world.SphereCast(c.origin, 0.5f, Vec3(0, -2, 0), c.maxDistance, PhysicsWorld::ALL_LAYERS);
    ASSERT_EQ(hit.has_value(), c.distance.has_value()) << c.name;
    if (!hit) continue;
    EXPECT_NEAR(hit->distance, *c.distance, 2e-3f) << c.name;
    EXPECT_EQ(hit->userData, &tag);
  }
  const auto face = world.SphereCast(Vec3(0.1f, 3, 0), 0.5f, DOWN, 10, PhysicsWorld::ALL_LAYERS);
  ASSERT_TRUE(face);
  ExpectNear(face->point, Vec3(0.1f, 0, 0), 2e-3f, "contact point");
  ExpectNear(face->normal, Vec3(0, 1, 0), 1e-3f, "contact normal");
}

TEST_F(PhysicsTest, SphereCastAcrossTerrainStopsAtTheFirstWall) {
  // A wall of blocks at x = 5 across a flat floor; the sphere rolls along +x above the floor.
  MeshBuilder b;
  // The floor lies at y = -0.5, and the sphere's lowest point is at 0.1, so the floor cannot stop
  // it.
  for (int x = 0; x < 10; ++x)
    for (int z = 0; z < 10; ++z) b.AddFace(Vec3(x, -0.5f, z), Vec3(0, 1, 0), 0.5f);
  for (int z = 0; z < 10; ++z)
    for (int y = 0; y < 2; ++y) b.AddFace(Vec3(4.5f, y, z), Vec3(-1, 0, 0), 0.5f);
  world.AddMeshCollider(b.Build(), Vec3(100, 0, 100), Yaw(0), 0, nullptr);
  // Height 0.5 is exactly the seam between the two rows of wall faces. The normal must still point
  // straight out of the wall and not tilt at the shared edge.
  const auto hit = world.SphereCast(Vec3(100.5f, 0.5f, 104.3f), 0.4f, Vec3(1, 0, 0), 20, PhysicsWorld::ALL_LAYERS);
  ASSERT_TRUE(hit);
  // The wall is at x = 4.5 in the mesh and the centre starts at 0.5, so the sphere travels 4 less
  // its radius of 0.4, which is 3.6.
  EXPECT_NEAR(hit->distance, 4.5f - 0.5f - 0.4f, 2e-3f);
  ExpectNear(hit->normal, Vec3(-1, 0, 0), 1e-3f, "wall normal");
}

// --- Randomised cross-checks against brute force ----------------------------------------

struct WorldTriangles {
  // Double precision keeps the reference's own rounding far below the tolerances used against the
  // float results.
  std::vector<glm::dvec3> corners;  // 3 per triangle, world space
};

WorldTriangles Transform(const Mesh& mesh, const Vec3& position, const Quat& rotation) {
  WorldTriangles out;
  const glm::dquat q(rotation);
  // One corner is written per index, so shared vertices are repeated and every three corners in a
  // row form a triangle.
  for (int32_t i : mesh.Triangles()) {
    out.corners.push_back(glm::dvec3(position) + q * glm::dvec3(mesh.Vertices()[static_cast<size_t>(i)]));
  }
  return out;
}

struct BruteHit {
  // Stays infinite when nothing was hit; the ray test uses isfinite to tell a miss from a hit.
  double distance = std::numeric_limits<double>::infinity();
  glm::dvec3 normal{0};
  bool ambiguous = false;  // another face with another normal lies within 1e-3
};

// Meets the ray with the plane of each triangle, keeps the points inside the triangle and takes
// the nearest. d must have unit length, or t would not be a distance.
BruteHit BruteRay(const WorldTriangles& tris, const glm::dvec3& o, const glm::dvec3& d, double maxDistance) {
  struct Candidate {
    double t;
    glm::dvec3 n;
  };
  std::vector<Candidate> hits;
  for (size_t i = 0; i + 2 < tris.corners.size(); i += 3) {
    const glm::dvec3 a = tris.corners[i], b = tris.corners[i + 1], c = tris.corners[i + 2];
    glm::dvec3 n = glm::cross(b - a, c - a);
    const double denom = glm::dot(n, d);
    // A ray parallel to the plane, or a triangle without area, gives a denominator near 0.
    // Skipping it avoids the division.
    if (std::fabs(denom) < 1e-12) continue;
    // For a plane at y = 0, an origin at y = 3 and a downward ray this is -3 / -1 = 3. A negative
    // t lies behind the origin.
    const double t = glm::dot(n, a - o) / denom;
    if (t < 0 || t > maxDistance) continue;
    const glm::dvec3 p = o + d * t;
    // Inside when p is on the inner side of all three edges.
    const bool inside = glm::dot(glm::cross(b - a, p - a), n) >= 0 && glm::dot(glm::cross(c - b, p - b), n) >= 0 &&
                        glm::dot(glm::cross(a - c, p - c), n) >= 0;
    if (!inside) continue;
    n = glm::normalize(n);
    // The normal is turned against the ray, the same convention that the world's hits follow.
    hits.push_back({t, glm::dot(n, d) > 0 ? -n : n});
  }
  BruteHit best;
  for (const Candidate& h : hits) {
    if (h.t < best.distance) {
      best.distance = h.t;
      best.normal = h.n;
    }
  }
  // Needs the final nearest distance, hence a second pass. Near a block's edge the top and side
  // can be hit at almost the same distance, and rounding decides which normal wins. A dot product
  // below 0.999 means more than about 2.6 degrees apart.
  for (const Candidate& h : hits) {
    if (h.t - best.distance < 1e-3 && glm::dot(h.n, best.normal) < 0.999) best.ambiguous = true;
  }
  return best;
}

glm::dvec3 ClosestPointOnTriangle(const glm::dvec3& p, const glm::dvec3& a, const glm::dvec3& b, const glm::dvec3& c) {
  // Region tests on the triangle's Voronoi regions.
  const glm::dvec3 ab = b - a, ac = c - a, ap = p - a;
  const double d1 = glm::dot(ab, ap), d2 = glm::dot(ac, ap);
  // Corners are tested before the edges next to them, and the face comes last; the later formulas
  // rely on the earlier regions being ruled out.
  if (d1 <= 0 && d2 <= 0) return a;
  const glm::dvec3 bp = p - b;
  const double d3 = glm::dot(ab, bp), d4 = glm::dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const double vc = d1 * d4 - d3 * d2;
  // d1 / (d1 - d3) is how far along the edge the point projects. With a = (0, 0, 0), b = (2, 0, 0)
  // and p = (0.5, -1, 0), d1 is 1 and d3 is -3, so the result is a quarter of the way, at x = 0.5.
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
  const glm::dvec3 cp = p - c;
  const double d5 = glm::dot(ab, cp), d6 = glm::dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  // Here the projection falls inside the face. Divided by their sum, va, vb and vc are the weights
  // of a, b and c; the weight of a is implied by starting from a.
  const double denom = 1 / (va + vb + vc);
  return a + ab * (vb * denom) + ac * (vc * denom);
}

// A soup of triangles of many sizes and slants at off-grid positions: nothing lines up with
// the collider's cells, and large triangles span many of them.
MeshPtr MakeTriangleSoup(uint32_t seed) {
  std::mt19937 rng(seed);
  // The distribution named size scales the corner offsets, so corners lie up to 4.5 from the
  // centre on each axis, and triangles overlap and cross freely.
  std::uniform_real_distribution<float> centre(0.3f, 13.7f), size(0.1f, 4.5f), unit(-1, 1);
  MeshBuilder b;
  for (int i = 0; i < 150; ++i) {
    const Vec3 c(centre(rng), centre(rng) * 0.6f, centre(rng));
    const float s = size(rng);
    b.AddTriangle(c + s * Vec3(unit(rng), unit(rng), unit(rng)), c + s * Vec3(unit(rng), unit(rng), unit(rng)),
                  c + s * Vec3(unit(rng), unit(rng), unit(rng)));
  }
  return b.Build();
}

struct CrossCheckMesh {
  const char* name;
  MeshPtr (*make)();
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it, failures would show the parameter as raw bytes.
void PrintTo(const CrossCheckMesh& m, std::ostream* os) { *os << m.name; }

class PhysicsCrossCheckTest : public ::testing::TestWithParam<CrossCheckMesh> {
 protected:
  const Vec3 position{-7.25f, 3.5f, 20};
  // The pitch of 10 degrees applies first and the yaw second. Together no mesh axis lines up with
  // a world axis, so a mix-up of local and world space shows.
  const Quat rotation = Yaw(33) * glm::angleAxis(10 * DEG, Vec3(1, 0, 0));
  MeshPtr mesh = GetParam().make();
  PhysicsWorld world;
  WorldTriangles tris;
  // Each draw moves this generator on, so adding or removing one changes all later samples of the
  // test. The fixed seed restarts it with every fixture.
  std::mt19937 rng{987};
  Vec3 lo{0}, hi{0};

  void SetUp() override {
    // The collider and the reference list must get the same mesh and pose, or the comparisons mean
    // nothing.
    world.AddMeshCollider(mesh, position, rotation, 0, nullptr);
    tris = Transform(*mesh, position, rotation);
    // The margin of 3 around the mesh puts some points well outside it, which supplies misses as
    // well as hits.
    lo = mesh->BoundsMin() - Vec3(3);
    hi = mesh->BoundsMax() + Vec3(3);
  }
  float Uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); }
  // A point in or around the mesh's box, in world space.
  Vec3 RandomPoint() {
    const Vec3 local(Uniform(lo.x, hi.x), Uniform(lo.y, hi.y), Uniform(lo.z, hi.z));
    // Rotate, then translate: the same order as in Transform.
    return position + rotation * local;
  }
};

INSTANTIATE_TEST_SUITE_P(Meshes, PhysicsCrossCheckTest,
                         ::testing::Values(CrossCheckMesh{"BlockTerrain", [] { return MakeTerrain(16, 12345, 6); }},
                                           CrossCheckMesh{"TriangleSoup", [] { return MakeTriangleSoup(4242); }}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_P(PhysicsCrossCheckTest, RayHitsMatchBruteForce) {
  int hits = 0, compared = 0;
  for (int i = 0; i < 400; ++i) {
    const Vec3 origin = RandomPoint();
    Vec3 direction;
    if (i % 4 == 0) {
      direction = rotation * Vec3(0, -1, 0);  // straight down in the mesh's frame
    } else {
      // The small offset matters for a draw of three zeros: it becomes (0, 1, 0) instead of a
      // division by zero.
      direction = glm::normalize(Vec3(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)) + Vec3(0, 1e-3f, 0));
    }
    // Every third ray is long enough to cross the mesh; the others are short, so that the limit
    // itself often decides the outcome.
    const float maxDistance = i % 3 == 0 ? 60.0f : Uniform(0.5f, 12);
    const BruteHit expected = BruteRay(tris, glm::dvec3(origin), glm::dvec3(direction), maxDistance);
    // A miss has an infinite distance, so it passes this check and is compared like a hit.
    if (std::fabs(expected.distance - maxDistance) < 1e-3) continue;  // too close to the limit to judge
    ++compared;
    const auto hit = world.Raycast(origin, direction, maxDistance, PhysicsWorld::ALL_LAYERS);
    ASSERT_EQ(hit.has_value(), std::isfinite(expected.distance)) << "ray " << i;
    if (!hit) continue;
    ++hits;
    EXPECT_NEAR(hit->distance, expected.distance, 1e-4) << "ray " << i;
    ExpectNear(hit->point, origin + direction * static_cast<float>(expected.distance), 2e-4f, "point");
    // Where two faces meet at nearly the same distance either normal is right, so only clear cases
    // are compared.
    if (!expected.ambiguous) ExpectNear(hit->normal, Vec3(expected.normal), 1e-4f, "normal");
  }
  // The sample has to exercise both outcomes to mean anything.
  EXPECT_GT(hits, compared / 10);
  EXPECT_LT(hits, compared);
}

TEST_P(PhysicsCrossCheckTest, SphereOverlapsMatchBruteForce) {
  int overlaps = 0, compared = 0;
  for (int i = 0; i < 300; ++i) {
    const Vec3 center = RandomPoint();
    const float radius = Uniform(0.1f, 1.5f);
    double nearest = std::numeric_limits<double>::infinity();
    for (size_t t = 0; t + 2 < tris.corners.size(); t += 3) {
      const glm::dvec3 p =
          ClosestPointOnTriangle(glm::dvec3(center), tris.corners[t], tris.corners[t + 1], tris.corners[t + 2]);
      nearest = std::min(nearest, glm::length(p - glm::dvec3(center)));
    }
    if (std::fabs(nearest - radius) < 0.02) continue;  // within Bullet's contact tolerance
    ++compared;
    // Only the surface counts, not the volume: a sphere of radius 0.3 deep inside a column, with
    // the nearest face 0.8 away, is expected not to overlap.
    const bool expected = nearest < radius;
    overlaps += expected;
    EXPECT_EQ(world.CheckSphere(center, radius, PhysicsWorld::ALL_LAYERS), expected)
        << "sphere " << i << " nearest " << nearest << " radius " << radius;
  }
  // As with the rays, a sample that nearly always misses, or never does, would prove little.
  EXPECT_GT(overlaps, compared / 10);
  EXPECT_LT(overlaps, compared);
}

TEST(PhysicsStep, StepsWithStaticCollidersAndOddTimes) {
  PhysicsWorld world;
  world.AddMeshCollider(MakeTerrain(4, 1), Vec3(0), IDENTITY, 0, nullptr);
  // A step of zero, negative or infinite length has to return and leave the world usable, which
  // the ray below checks.
  for (float dt : {0.02f, 0.0f, -1.0f, std::numeric_limits<float>::infinity()}) world.Step(dt);
  // Columns are 1 to 5 cubes high, so from y = 20 a length of 40 reaches the surface whatever
  // heights the seed gives.
  EXPECT_TRUE(world.Raycast(Vec3(1, 20, 1), DOWN, 40, PhysicsWorld::ALL_LAYERS));
}

}  // namespace
