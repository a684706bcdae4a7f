// Chunk meshing and collider updates.
#include <benchmark/benchmark.h>

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "meshing/atlas_reader.h"
#include "meshing/chunk_draw_format.h"
#include "meshing/chunk_mesher.h"
#include "platform/core/engine.h"
#include "platform/physics/mesh_collider.h"
#include "platform/render/mesh_components.h"
#include "platform/render/texture.h"
#include "scenes/chunk_materials.h"
#include "world/sky_light.h"
#include "world/terrain.h"
#include "world/world_chunk.h"
#include "world/world_state.h"

namespace {

constexpr int32_t SEED = 1234;

// One mesher for every chunk of the benchmarks, as the chunk manager has.
const std::shared_ptr<ChunkMesher>& Mesher() {
  static const auto mesher = std::make_shared<ChunkMesher>();
  return mesher;
}

// Surface chunks of a fixed seed, generated once; the meshes are rebuilt from their cells.
struct SurfaceChunks {
  Engine engine;
  std::vector<WorldChunk*> chunks;
  SurfaceChunks() {
    for (int i = 0; i < 8; ++i) {
      const Int3 corner((i % 4) * 16 - 32, 64, (i / 4) * 16 - 16);
      auto* c = engine.CreateObject("Chunk")->AddComponent<WorldChunk>();
      c->mesher = Mesher();
      c->Initialize(corner, Int3(16), SEED);
      c->BuildMesh();
      chunks.push_back(c);
    }
  }
};

size_t QuadsOf(WorldChunk* c, const char* child) {
  SceneObject* o = c->Object().FindChild(child);
  const MeshFilter* f = o ? o->GetComponent<MeshFilter>() : nullptr;
  const Mesh* m = f ? f->SharedMesh().get() : nullptr;
  return m ? m->TriangleCount() / 2 : 0;
}

size_t OpaqueQuads(WorldChunk* c) { return QuadsOf(c, WorldChunk::OPAQUE_MESH_NAME); }

size_t AllQuads(WorldChunk* c) {
  return QuadsOf(c, WorldChunk::OPAQUE_MESH_NAME) + QuadsOf(c, WorldChunk::WATER_MESH_NAME) +
         QuadsOf(c, WorldChunk::FOLIAGE_MESH_NAME);
}

// The collider's refresh is measured on its own in BM_ColliderUpdate; here the chunk's
// children keep their colliders but those stay disabled, so SetMesh only stores the mesh.
void DisableColliders(WorldChunk* c) {
  if (SceneObject* o = c->Object().FindChild(WorldChunk::OPAQUE_MESH_NAME))
    if (auto* col = o->GetComponent<MeshCollider>()) col->SetEnabled(false);
}

// The measured rebuild, kept out of line so that profilers can single it out.
[[gnu::noinline]] void TimedBuild(WorldChunk* c) { c->BuildMesh(); }

// Rebuilds the chunks in turn, one per iteration, with the quads they make as counters.
void TimeBuilds(benchmark::State& state, const std::vector<WorldChunk*>& chunks) {
  size_t quads = 0, i = 0;
  for (auto _ : state) {
    WorldChunk* c = chunks[i++ % chunks.size()];
    TimedBuild(c);
    quads += AllQuads(c);
  }
  state.counters["quads_per_s"] = benchmark::Counter(static_cast<double>(quads), benchmark::Counter::kIsRate);
  state.counters["quads_per_chunk"] = static_cast<double>(quads) / static_cast<double>(state.iterations());
}

}  // namespace

static void BM_BuildMesh(benchmark::State& state) {
  SurfaceChunks s;
  for (WorldChunk* c : s.chunks) DisableColliders(c);
  TimeBuilds(state, s.chunks);
}
BENCHMARK(BM_BuildMesh)->Unit(benchmark::kMicrosecond);

// The same chunks lit by the sky, as the chunk manager lights them: every face corner takes the
// smooth light of the cells in front of it with its occlusion (BM_BuildMesh stays the unlit
// comparison).
static void BM_BuildMeshLit(benchmark::State& state) {
  SurfaceChunks s;
  struct Row : ChunkManagerInterface {
    std::vector<WorldChunk*>* chunks = nullptr;
    WorldChunk* GetNearestChunk(Int3 p) override {
      for (WorldChunk* c : *chunks)
        if (c->LocalPositionIsInRange(c->WorldToLocalPosition(p))) return c;
      return nullptr;
    }
  } row;
  row.chunks = &s.chunks;
  SkyLighter lighter(row, std::make_shared<TerrainSampler>(std::make_shared<WorldState>(), SEED), Int3(16), Int3(0));
  ChunkSet changed;
  for (WorldChunk* c : s.chunks) lighter.LightChunk(*c, changed);
  for (WorldChunk* c : s.chunks) DisableColliders(c);
  TimeBuilds(state, s.chunks);
}
BENCHMARK(BM_BuildMeshLit)->Unit(benchmark::kMicrosecond);

// The same chunks drawn with the game's materials: their draw buffers come from the atlas's
// tile layers, so equal faces are joined and cutout quads cut, as in the game.
static void BM_BuildMeshDrawn(benchmark::State& state) {
  SurfaceChunks s;
  const ChunkMaterials materials = CreateChunkMaterials();
  for (WorldChunk* c : s.chunks) {
    c->blockAtlas = materials.opaque->mainTexture;
    c->chunkOpaqueMaterial = materials.opaque;
    c->chunkWaterMaterial = materials.water;
    c->chunkFoliageMaterial = materials.foliage;
    c->BuildMesh();
    DisableColliders(c);
  }
  TimeBuilds(state, s.chunks);
}
BENCHMARK(BM_BuildMeshDrawn)->Unit(benchmark::kMicrosecond);

// Every other cell solid: the most faces a chunk can have.
static void BM_BuildMeshWorst(benchmark::State& state) {
  Engine engine;
  const Int3 corner(0, 240, 0);
  auto* c = engine.CreateObject("Chunk")->AddComponent<WorldChunk>();
  c->mesher = Mesher();
  c->Initialize(corner, Int3(16), SEED);
  std::vector<Int3> pos;
  std::vector<Block> blocks;
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 16; ++y)
      for (int z = 0; z < 16; ++z)
        if ((x + y + z) % 2 == 0) {
          pos.push_back(corner + Int3(x, y, z));
          blocks.push_back(Block("Stone"));
        }
  ChunkSet touched;
  c->ModifyBlocks(pos, blocks, touched);
  c->BuildMesh();
  DisableColliders(c);
  size_t quads = 0;
  for (auto _ : state) {
    c->BuildMesh();
    quads += OpaqueQuads(c);
  }
  state.counters["quads_per_s"] = benchmark::Counter(static_cast<double>(quads), benchmark::Counter::kIsRate);
  state.counters["quads_per_chunk"] = static_cast<double>(quads) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BuildMeshWorst)->Unit(benchmark::kMicrosecond);

// The same chunks with every neighbour in memory, as after an edit in the middle of the world:
// border faces read the neighbours' cells instead of asking the terrain generator.
static void BM_BuildMeshNeighbours(benchmark::State& state) {
  struct Grid : ChunkManagerInterface {
    Engine engine;
    std::unordered_map<Int3, WorldChunk*, Int3Hash> chunks;
    WorldChunk* GetNearestChunk(Int3 p) override {
      auto it = chunks.find(Int3(glm::floor(Vec3(p) / 16.0f)) * 16);
      return it == chunks.end() ? nullptr : it->second;
    }
  } grid;
  std::vector<WorldChunk*> centre;
  for (int x = -3; x <= 2; ++x)
    for (int y = 3; y <= 5; ++y)
      for (int z = -2; z <= 1; ++z) {
        auto* c = grid.engine.CreateObject("Chunk")->AddComponent<WorldChunk>();
        c->mesher = Mesher();
        c->Initialize(Int3(x, y, z) * 16, Int3(16), SEED);
        c->chunkManager = &grid;
        grid.chunks[Int3(x, y, z) * 16] = c;
        if (y == 4 && x > -3 && x < 2 && z > -2 && z < 1) centre.push_back(c);
      }
  for (WorldChunk* c : centre) {
    c->BuildMesh();
    DisableColliders(c);
  }
  TimeBuilds(state, centre);
}
BENCHMARK(BM_BuildMeshNeighbours)->Unit(benchmark::kMicrosecond);

// One edit in a surface chunk, then the collider takes the rebuilt mesh.
static void BM_ColliderUpdate(benchmark::State& state) {
  SurfaceChunks s;
  WorldChunk* c = s.chunks[1];
  SceneObject* opaque = c->Object().FindChild(WorldChunk::OPAQUE_MESH_NAME);
  MeshCollider* collider = opaque ? opaque->GetComponent<MeshCollider>() : nullptr;
  if (!collider) {
    state.SkipWithError("the surface chunk has no opaque mesh");
    return;
  }
  MeshPtr mesh = collider->SharedMesh();
  // Find the top solid cell of one column and toggle it.
  Int3 cell(8, 15, 8);
  while (cell.y > 0 && c->CellAt(cell) == 0) --cell.y;
  const Int3 world = c->LocalToWorldPosition(cell);
  const Block original = Block::FromCellId(c->CellAt(cell));
  ChunkSet touched;
  bool removed = false;
  for (auto _ : state) {
    state.PauseTiming();
    c->ModifyBlocks({world}, {removed ? original : Block("Air")}, touched);
    removed = !removed;
    c->BuildMesh();  // refreshes the collider too; measured separately below
    state.ResumeTiming();
    collider->SetSharedMesh(mesh);
  }
  state.counters["triangles"] = static_cast<double>(mesh->TriangleCount());
}
BENCHMARK(BM_ColliderUpdate)->Unit(benchmark::kMicrosecond);

// The draw buffers of one surface chunk's opaque quads, straight from the mesher's quads or
// through the post-pass over the reference mesh (the same bytes), untiled and with the game's
// atlas tiles (joined faces).
static void DrawBuffersOfOneChunk(benchmark::State& state, bool direct) {
  SurfaceChunks s;
  const bool tiled = state.range(0) != 0;
  WorldChunk* c = s.chunks[1];
  const TexturePtr atlas = LoadBlockAtlas();
  const AtlasReader reader(atlas, 8);
  ChunkMesher& mesher = *Mesher();
  mesher.FindFaces(*c, c->FindNeighbours());
  Mesh mesh;
  mesher.WriteFaces(MeshCategory::Opaque, mesh, reader);
  DrawFormatInput input;
  input.light = mesher.WrittenLight();
  if (tiled) input.grid = TileGridOf(atlas.get());
  const DrawFormatScratchPtr scratch = MakeDrawFormatScratch();
  DrawBuffers out;
  for (auto _ : state) {
    if (direct) {
      if (!mesher.WriteDirectDrawBuffers(MeshCategory::Opaque, input, out)) state.SkipWithError("no direct path");
    } else {
      BuildDrawBuffers(mesh, input, *scratch, out);
    }
    benchmark::DoNotOptimize(out.vertices.data());
  }
  const size_t quads = mesh.TriangleCount() / 2, drawn = out.indices.size() / 3;
  state.counters["quads"] = static_cast<double>(quads);
  state.counters["triangles_drawn"] = static_cast<double>(drawn);
}
static void BM_DrawBuffersDirect(benchmark::State& state) { DrawBuffersOfOneChunk(state, true); }
static void BM_DrawBuffersPostPass(benchmark::State& state) { DrawBuffersOfOneChunk(state, false); }
BENCHMARK(BM_DrawBuffersDirect)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawBuffersPostPass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
