#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/physics/physics_world.h"
#include "platform/render/mesh.h"

namespace {

const Quat IDENTITY(1, 0, 0, 0);

// A chunk-sized block terrain as the mesher would emit it: a top face per column and side
// faces where a neighbour column is lower, all unit quads at half-integer positions.
struct Terrain {
  static constexpr int SIZE = 16;
  std::vector<int> heights;
  MeshPtr mesh = std::make_shared<Mesh>();
  size_t editQuadFirstVertex = 0;  // a top quad that the update benchmark moves

  Terrain() {
    heights.resize(static_cast<size_t>(SIZE) * SIZE);
    for (int x = 0; x < SIZE; ++x)
      for (int z = 0; z < SIZE; ++z)
        heights[static_cast<size_t>(x) * SIZE + static_cast<size_t>(z)] =
            6 + static_cast<int>(std::lround(3.0 * std::sin(x * 0.9) + 3.0 * std::cos(z * 0.8 + x * 0.3)));
    std::vector<Vec3> vertices;
    std::vector<int32_t> indices;
    auto quad = [&](const Vec3& c, const Vec3& n) {
      const Vec3 t1 = std::fabs(n.y) > 0.5f ? Vec3(0.5f, 0, 0) : Vec3(0, 0.5f, 0);
      const Vec3 t2 = glm::cross(n, t1);
      const auto base = static_cast<int32_t>(vertices.size());
      vertices.insert(vertices.end(), {c - t1 - t2, c + t1 - t2, c + t1 + t2, c - t1 + t2});
      indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    };
    auto height = [&](int x, int z) {
      if (x < 0 || z < 0 || x >= SIZE || z >= SIZE) return 0;
      return heights[static_cast<size_t>(x) * SIZE + static_cast<size_t>(z)];
    };
    for (int x = 0; x < SIZE; ++x) {
      for (int z = 0; z < SIZE; ++z) {
        const int h = height(x, z);
        if (x == 7 && z == 9) editQuadFirstVertex = vertices.size();
        quad(Vec3(x, h - 0.5f, z), Vec3(0, 1, 0));
        const int sides[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& s : sides) {
          // Chunk borders show no sides here: the neighbouring chunk hides them.
          const int nx = x + s[0], nz = z + s[1];
          if (nx < 0 || nz < 0 || nx >= SIZE || nz >= SIZE) continue;
          for (int y = height(nx, nz); y < h; ++y) quad(Vec3(x + 0.5f * s[0], y, z + 0.5f * s[1]), Vec3(s[0], 0, s[1]));
        }
      }
    }
    mesh->SetVertices(vertices);
    mesh->SetTriangles(indices);
  }

  float Height(int x, int z) const {
    return static_cast<float>(heights[static_cast<size_t>(x) * SIZE + static_cast<size_t>(z)]) - 0.5f;
  }
};

void BM_ColliderUpdateSynthetic(benchmark::State& state) {
  Terrain terrain;
  PhysicsWorld world;
  const ColliderId id = world.AddMeshCollider(terrain.mesh, Vec3(0), IDENTITY, 0, nullptr);
  float lift = 1;
  for (auto _ : state) {
    // The edit: one top face moves a block up or down, then the collider is refreshed.
    std::vector<Vec3>& v = terrain.mesh->VertexBuffer();
    for (size_t k = 0; k < 4; ++k) v[terrain.editQuadFirstVertex + k].y += lift;
    terrain.mesh->MarkChanged();
    lift = -lift;
    world.SetMesh(id, terrain.mesh);
  }
  state.counters["triangles"] = static_cast<double>(terrain.mesh->TriangleCount());
}
BENCHMARK(BM_ColliderUpdateSynthetic);

// Rays of the block-targeting and step-up kind: short, from just above the surface.
void BM_Raycast(benchmark::State& state) {
  Terrain terrain;
  PhysicsWorld world;
  world.AddMeshCollider(terrain.mesh, Vec3(0), IDENTITY, 0, nullptr);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> cell(0.5f, Terrain::SIZE - 1.5f), tilt(-0.4f, 0.4f);
  struct Ray {
    Vec3 origin, direction;
  };
  std::vector<Ray> rays;
  for (int i = 0; i < 256; ++i) {
    const float x = cell(rng), z = cell(rng);
    const float top = terrain.Height(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(z)));
    rays.push_back({Vec3(x, top + 3, z), Vec3(tilt(rng), -1, tilt(rng))});
  }
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    const Ray& r = rays[i++ & 255];
    const auto hit = world.Raycast(r.origin, r.direction, 6, PhysicsWorld::ALL_LAYERS);
    hits += hit.has_value();
    benchmark::DoNotOptimize(hit);
  }
  state.counters["hitRate"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Raycast);

// A long view ray over a field of chunk colliders, the case where walking the ray's bounding
// box instead of the cells it crosses would blow up.
void BM_RaycastLongDiagonal(benchmark::State& state) {
  Terrain terrain;
  PhysicsWorld world;
  for (int cx = 0; cx < 8; ++cx)
    for (int cz = 0; cz < 8; ++cz) world.AddMeshCollider(terrain.mesh, Vec3(cx * 16, 0, cz * 16), IDENTITY, 0, nullptr);
  const Vec3 origin(0.3f, 20, 0.6f);
  const Vec3 direction = glm::normalize(Vec3(1, -0.11f, 0.97f));
  size_t hits = 0;
  for (auto _ : state) {
    const auto hit = world.Raycast(origin, direction, 400, PhysicsWorld::ALL_LAYERS);
    hits += hit.has_value();
    benchmark::DoNotOptimize(hit);
  }
  state.counters["hitRate"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RaycastLongDiagonal);

void BM_SphereCast(benchmark::State& state) {
  Terrain terrain;
  PhysicsWorld world;
  world.AddMeshCollider(terrain.mesh, Vec3(0), IDENTITY, 0, nullptr);
  size_t i = 0;
  for (auto _ : state) {
    const float x = 2.0f + static_cast<float>(i++ % 11);
    const auto hit = world.SphereCast(Vec3(x, 14, 7.3f), 0.4f, Vec3(0, -1, 0), 12, PhysicsWorld::ALL_LAYERS);
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK(BM_SphereCast);

}  // namespace
