#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include "platform/core/random.h"
#include "world/block.h"
#include "world/block_type.h"
#include "world/terrain.h"
#include "world/world_chunk.h"
#include "world/world_state.h"

namespace {

constexpr int32_t SEED = 1234;
constexpr Int3 CHUNK_SIZE(16, 16, 16);
constexpr int CHUNK_CELLS = 16 * 16 * 16;

// Eight surface chunks: the band around ground level (y 48..79) where chunk loading spends its
// time, over basins, hills and channels alike.
const std::array<Int3, 8>& SurfaceChunks() {
  static const std::array<Int3, 8> chunks = {Int3(0, 48, 0), Int3(16, 48, -16), Int3(-32, 48, 48), Int3(64, 48, 16),
                                             Int3(0, 64, 0), Int3(-16, 64, 32), Int3(48, 64, -48), Int3(-64, 64, -16)};
  return chunks;
}

// The world the benchmarks generate: no saved changes, its sequence started from seed 1.
std::shared_ptr<WorldState> World() {
  static const std::shared_ptr<WorldState> world = std::make_shared<WorldState>();
  return world;
}

void Prepare() {
  (void)BlockType::Count();  // load the catalogue outside the timed loop
  (void)Terrain::OffsetsForSeed(SEED);
  World()->random.InitState(1);
}

void BM_TerrainCell(benchmark::State& state) {
  Prepare();
  const auto& chunks = SurfaceChunks();
  int cell = 0;
  size_t chunk = 0;
  for (auto _ : state) {
    const Int3 c = chunks[chunk];
    const int x = cell >> 8, z = (cell >> 4) & 15, y = cell & 15;
    benchmark::DoNotOptimize(Terrain::GetBlockType(*World(), c.x + x, c.y + y, c.z + z, SEED));
    if (++cell == CHUNK_CELLS) {
      cell = 0;
      chunk = (chunk + 1) % chunks.size();
    }
  }
}
BENCHMARK(BM_TerrainCell);

template <class Fill>
void ChunkFill(benchmark::State& state, Fill&& fill) {
  Prepare();
  const auto& chunks = SurfaceChunks();
  std::vector<Block::CellId> cells(CHUNK_CELLS);
  size_t chunk = 0;
  for (auto _ : state) {
    fill(chunks[chunk], cells.data());
    benchmark::DoNotOptimize(cells.data());
    benchmark::ClobberMemory();
    chunk = (chunk + 1) % chunks.size();
  }
  state.SetItemsProcessed(state.iterations());  // items = chunks
}

void BM_ChunkFillPerCell(benchmark::State& state) {
  ChunkFill(state,
            [](Int3 c, Block::CellId* cells) { Terrain::FillChunkPerCell(*World(), c, CHUNK_SIZE, SEED, cells); });
}
// The chunk fill's two halves one after the other, without rows.
void BM_ChunkFill(benchmark::State& state) {
  std::vector<Terrain::DrawSite> draws;
  Terrain::LoadTables();
  const Terrain::SeedOffsets offsets = Terrain::OffsetsForSeed(SEED);
  ChunkFill(state, [&](Int3 c, Block::CellId* cells) {
    Terrain::FillChunkWithoutDraws(c, CHUNK_SIZE, offsets, cells, nullptr, draws);
    Terrain::FinishFill(*World(), c, CHUNK_SIZE, cells, nullptr, draws);
  });
}
// The fill as a chunk asks for it: cells, the five row masks per (x, y) row and the column
// shapes for the mesher's cache (a worker's half), then the draws (the loading thread's half).
void BM_ChunkFillRows(benchmark::State& state) {
  std::vector<uint64_t> rows(size_t{16} * 16 * WorldChunk::ROW_MASKS);
  std::vector<Terrain::ColumnValues> columns(size_t{16} * 16);
  std::vector<Terrain::DrawSite> draws;
  const Terrain::CellRows out{rows.data(), WorldChunk::CellRowFlags().data(), WorldChunk::ROW_MASKS};
  Terrain::LoadTables();
  const Terrain::SeedOffsets offsets = Terrain::OffsetsForSeed(SEED);
  ChunkFill(state, [&](Int3 c, Block::CellId* cells) {
    Terrain::FillChunkWithoutDraws(c, CHUNK_SIZE, offsets, cells, &out, draws, columns.data());
    Terrain::FinishFill(*World(), c, CHUNK_SIZE, cells, &out, draws);
    benchmark::DoNotOptimize(rows.data());
  });
}
// The loading thread's half alone: the draws of a chunk whose cells a worker generated.
void BM_ChunkFillFinish(benchmark::State& state) {
  Prepare();
  Terrain::LoadTables();
  const auto& chunks = SurfaceChunks();
  std::vector<WorldChunk::GeneratedCells> ahead(chunks.size());
  for (size_t k = 0; k < chunks.size(); ++k) ahead[k].Generate(chunks[k], CHUNK_SIZE, Terrain::OffsetsForSeed(SEED));
  const Terrain::CellRows out{nullptr, WorldChunk::CellRowFlags().data(), WorldChunk::ROW_MASKS};
  size_t chunk = 0;
  for (auto _ : state) {
    WorldChunk::GeneratedCells& g = ahead[chunk];
    Terrain::CellRows rows = out;
    rows.rows = g.rows.data();
    Terrain::FinishFill(*World(), g.minCorner, g.size, g.cells.data(), &rows, g.draws);
    benchmark::DoNotOptimize(g.cells.data());
    chunk = (chunk + 1) % chunks.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChunkFillPerCell)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChunkFill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChunkFillRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChunkFillFinish)->Unit(benchmark::kMicrosecond);

// What meshing asks the generator for one chunk with no loaded neighbours: the 6 x 256 cells
// just outside its faces, through a reused sampler. One iteration per chunk.
void BM_TerrainSamplerBorder(benchmark::State& state) {
  Prepare();
  const auto& chunks = SurfaceChunks();
  auto sampler = std::make_unique<TerrainSampler>(World(), SEED);  // 400 KB: not on the stack
  size_t chunk = 0;
  for (auto _ : state) {
    const Int3 c = chunks[chunk];
    for (int a = 0; a < 16; ++a)
      for (int b = 0; b < 16; ++b) {
        benchmark::DoNotOptimize(sampler->GetBlockType(c + Int3(a, 16, b)));
        benchmark::DoNotOptimize(sampler->GetBlockType(c + Int3(a, -1, b)));
        benchmark::DoNotOptimize(sampler->GetBlockType(c + Int3(16, a, b)));
        benchmark::DoNotOptimize(sampler->GetBlockType(c + Int3(-1, a, b)));
        benchmark::DoNotOptimize(sampler->GetBlockType(c + Int3(a, b, 16)));
        benchmark::DoNotOptimize(sampler->GetBlockType(c + Int3(a, b, -1)));
      }
    chunk = (chunk + 1) % chunks.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TerrainSamplerBorder)->Unit(benchmark::kMicrosecond);

}  // namespace
