#include "streaming/chunk_manager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "meshing/chunk_mesher.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "world/terrain.h"

namespace {
// Floor division, so that every position lands in the chunk whose box holds it. For positions
// of -1073741823 and above this is the same as adding 2^30 - 1 and truncating.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
constexpr int64_t ORIGIN_OFFSET = 1073741823;  // chunk IDs leave this remainder
}  // namespace

void ChunkManager::Initialize() {
  const std::optional<int32_t> selected = selectedWorldSeed ? selectedWorldSeed() : std::nullopt;
  if (selected) {
    seed = *selected;
  } else {
    Log::Info("No world chosen on the title screen: using the scene's seed " + std::to_string(seed) + ".");
  }
  // A second set-up starts over: the chunks of the first leave the scene with their meshes
  // and colliders instead of staying behind, unreachable, beside their successors.
  for (const auto& [id, chunk] : _chunks) GetEngine().Destroy(&chunk->Object());
  _chunks.clear();
  _chunkLoadQueue.clear();
  _chunkUnloadQueue.clear();
  _blocksToUpdate.clear();
  _prevPlayerChunk = Int3(2147483647, 2147483647, 2147483647);
  if (chunkOpaqueMaterial) blockAtlas = chunkOpaqueMaterial->mainTexture;
  UpdateLoadedChunks();
  LoadChunksImmediately();
}

Int3 ChunkManager::GetNearestChunkPosition(Int3 pos) const {
  Int3 id;
  for (int a = 0; a < 3; ++a) {
    const int64_t s = chunkSize[a];
    const int64_t shifted = static_cast<int64_t>(pos[a]) + ORIGIN_OFFSET;
    id[a] = static_cast<int>(FloorDiv(shifted, s) * s - ORIGIN_OFFSET);
  }
  return id;
}

Int3 ChunkManager::GetPlayerPosition() const {
  const Vec3 p = player ? player->Position() : Vec3(0);
  return Int3(CeilToCell(p.x), CeilToCell(p.y), CeilToCell(p.z));
}

std::vector<Int3> ChunkManager::GetInRangeChunkPositions(Int3 center, Int3 radius) const {
  const float limit = static_cast<float>(radius.x * chunkSize.x);
  const float limitSq = limit * limit;
  std::vector<std::pair<float, Int3>> keyed;
  int n = 0;
  for (int a = -radius.x; a <= radius.x; ++a)
    for (int b = -radius.y; b <= radius.y; ++b)
      for (int c = -radius.z; c <= radius.z; ++c) {
        const Vec3 offset(static_cast<float>(a * chunkSize.x), static_cast<float>(b * chunkSize.y),
                          static_cast<float>(c * chunkSize.z));
        const float sq = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
        if (sq > limitSq) continue;
        ++n;
        keyed.emplace_back(sq + static_cast<float>(n) * 0.01f, center + Int3(offset));
      }
  std::sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<Int3> out;
  out.reserve(keyed.size());
  for (const auto& k : keyed) out.push_back(k.second);
  return out;
}

void ChunkManager::UpdateLoadedChunks() {
  const Int3 center = GetNearestChunkPosition(GetPlayerPosition());
  if (center == _prevPlayerChunk) return;
  _prevPlayerChunk = center;
  const std::vector<Int3> inRange = GetInRangeChunkPositions(center, loadDistance);
  _chunkLoadQueue.assign(inRange.begin(), inRange.end());
  OrderedSet<Int3, Int3Hash> wanted;
  wanted.insert_all(inRange);
  // A plan can come before the last one's unloads ran (the view distance changed in the same
  // frame as a move): a chunk that is wanted again leaves the unload queue, and a chunk already
  // in it is not queued twice.
  std::erase_if(_chunkUnloadQueue, [&wanted](const Int3& id) { return wanted.contains(id); });
  OrderedSet<Int3, Int3Hash> queued;
  queued.insert_all(_chunkUnloadQueue);
  std::vector<Int3> snapshot;
  snapshot.reserve(_chunks.size());
  for (const auto& [id, chunk] : _chunks) snapshot.push_back(id);
  for (const Int3& id : snapshot)
    if (!wanted.contains(id) && !queued.contains(id)) UnloadChunk(id);
}

void ChunkManager::SetViewDistance(int chunks) {
  chunks = std::max(chunks, 1);
  if (loadDistance.x == chunks && loadDistance.z == chunks) return;
  loadDistance.x = loadDistance.z = chunks;
  const Int3 unplanned(2147483647, 2147483647, 2147483647);
  if (_prevPlayerChunk == unplanned) return;  // set-up plans the range with it
  _prevPlayerChunk = unplanned;
  UpdateLoadedChunks();
}

void ChunkManager::LoadChunk(Int3 chunkID) {
  if (_chunks.count(chunkID)) {
    Log::Warning("Attempting to load an already loaded chunk.");
    return;
  }
  _chunkLoadQueue.push_back(chunkID);
}

void ChunkManager::UnloadChunk(Int3 chunkID) {
  if (!_chunks.count(chunkID)) {
    Log::Warning("Attempting to unload chunk that is not currently loaded.");
    return;
  }
  _chunkUnloadQueue.push_back(chunkID);
}

WorldChunk* ChunkManager::InitializeChunk(Int3 pos, WorldChunk::GeneratedCells* ahead) {
  SceneObject* o = GetEngine().CreateObject(
      "Chunk [" + std::to_string(pos.x) + "," + std::to_string(pos.y) + "," + std::to_string(pos.z) + "]", &Object());
  auto* chunk = o->AddComponent<WorldChunk>();
  chunk->blockAtlas = blockAtlas;
  chunk->chunkOpaqueMaterial = chunkOpaqueMaterial;
  chunk->chunkWaterMaterial = chunkWaterMaterial;
  chunk->chunkFoliageMaterial = chunkFoliageMaterial;
  if (!_mesher) {
    // The fill and the mesher's looks past a border read one column cache.
    _terrain = std::make_shared<TerrainSampler>(world, seed);
    _mesher = std::make_shared<ChunkMesher>(_terrain);
  }
  chunk->terrain = _terrain;
  chunk->world = world;
  if (ahead && ahead->minCorner == pos && ahead->size == glm::max(chunkSize, Int3(1)) && !ahead->cells.empty())
    chunk->Initialize(seed, std::move(*ahead));
  else
    chunk->Initialize(pos, chunkSize, seed);
  chunk->chunkManager = this;
  chunk->mesher = _mesher;
  return chunk;
}

void ChunkManager::BuildChunkMesh(WorldChunk& chunk) {
  ChunkNeighbours neighbours{};
  for (size_t f = 0; f < 6; ++f)
    neighbours[f] = FindChunk(chunk.ID() + Block::FACE_OFFSETS[f] * chunkSize);
  chunk.BuildMesh(neighbours);
}

WorldChunk* ChunkManager::FindChunk(Int3 chunkID) const {
  auto it = _chunks.find(chunkID);
  return it == _chunks.end() ? nullptr : it->second;
}

WorldChunk* ChunkManager::GetNearestChunk(Int3 pos) { return FindChunk(GetNearestChunkPosition(pos)); }

void ChunkManager::LoadNextChunk(WorldChunk::GeneratedCells* ahead) {
  const Int3 id = _chunkLoadQueue.front();
  _chunkLoadQueue.pop_front();
  WorldChunk* chunk = FindChunk(id);
  if (!chunk) {
    chunk = InitializeChunk(id, ahead);
    _chunks[id] = chunk;
  }
  chunk->Object().SetActive(true);
  if (!chunk->IsLoaded()) BuildChunkMesh(*chunk);
}

void ChunkManager::LoadChunksImmediately() {
  // Worker threads generate the queued chunks' cells ahead, in queue order, while this thread
  // loads the chunks one by one in that order: each makes its draws from the running sequence
  // and its meshes in turn, so the world and the sequence end up as with one chunk after
  // another. Waiting for a chunk, this thread generates the next one nobody has taken.
  const std::vector<Int3> ids(_chunkLoadQueue.begin(), _chunkLoadQueue.end());
  std::vector<WorldChunk::GeneratedCells> ahead(ids.size());
  std::vector<size_t> todo;  // queue positions of the chunks not in memory
  for (size_t k = 0; k < ids.size(); ++k)
    if (!FindChunk(ids[k])) {
      todo.push_back(k);
      ahead[k].Prepare(ids[k], chunkSize);
    }
  // The tables the workers read, and the seed's offsets, are made here first.
  Terrain::LoadTables();
  (void)WorldChunk::CellRowFlags();
  const Terrain::SeedOffsets offsets = Terrain::OffsetsForSeed(seed);
  const std::unique_ptr<std::atomic<bool>[]> ready(new std::atomic<bool>[ids.size()]);
  for (size_t k = 0; k < ids.size(); ++k) ready[k].store(false, std::memory_order_relaxed);
  std::atomic<size_t> next{0};  // into todo
  auto generateOne = [&]() {
    const size_t t = next.fetch_add(1, std::memory_order_relaxed);
    if (t >= todo.size()) return false;
    const size_t q = todo[t];
    ahead[q].Generate(ids[q], chunkSize, offsets);
    ready[q].store(true, std::memory_order_release);
    return true;
  };
  // A few dozen chunks per worker are worth a thread; without threads (a build without them,
  // or none left to start) this one does it all.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  const size_t hardware = 1;
#else
  const size_t hardware = std::max(1u, std::thread::hardware_concurrency());
#endif
  const size_t workers = std::min({hardware - 1, MAX_GENERATION_WORKERS, todo.size() / 32});
  std::vector<std::thread> threads;
  threads.reserve(workers);
  // The workers end before what they work on goes, however this function is left.
  struct Joiner {
    std::vector<std::thread>& threads;
    ~Joiner() {
      for (std::thread& t : threads)
        if (t.joinable()) t.join();
    }
  } joiner{threads};
  for (size_t w = 0; w < workers; ++w) {
    try {
      threads.emplace_back([&] {
        while (generateOne()) {
        }
      });
    } catch (const std::system_error&) {
      break;
    }
  }
  for (size_t k = 0; !_chunkLoadQueue.empty(); ++k) {
    WorldChunk::GeneratedCells* cells = nullptr;
    if (k < ids.size() && _chunkLoadQueue.front() == ids[k] && !FindChunk(ids[k])) {
      while (!ready[k].load(std::memory_order_acquire))
        if (!generateOne()) std::this_thread::yield();
      cells = &ahead[k];
    }
    LoadNextChunk(cells);
  }
}

void ChunkManager::UnloadNextChunk() {
  const Int3 id = _chunkUnloadQueue.front();
  _chunkUnloadQueue.pop_front();
  auto it = _chunks.find(id);
  if (it == _chunks.end()) {
    Log::Warning("Missing chunk key!");
    return;
  }
  WorldChunk* chunk = it->second;
  chunk->Object().SetActive(false);
  // An unmodified chunk is generated afresh when it comes back; a modified one keeps its cells.
  if (!chunk->IsModified()) {
    _chunks.erase(it);
    GetEngine().Destroy(&chunk->Object());
  }
}

void ChunkManager::UnloadChunksImmediately() {
  while (!_chunkUnloadQueue.empty()) UnloadNextChunk();
}

void ChunkManager::OnUpdate() {
  Engine& e = GetEngine();
  const double start = e.RealtimeSinceStartup();
  double elapsed = 0;
  // At least one chunk per frame while any wait; the clock is read after each one, so the last
  // may run past the budget by its own time.
  while (elapsed < LOAD_BUDGET_SECONDS && !_chunkLoadQueue.empty()) {
    LoadNextChunk();
    elapsed = e.RealtimeSinceStartup() - start;
  }
  if (!_chunkUnloadQueue.empty()) UnloadChunksImmediately();
  _lastStreamingSeconds = e.RealtimeSinceStartup() - start;
  if (!_blocksToUpdate.empty()) {
    _chunkUpdateTimer += e.Time().deltaTime;
    if (_chunkUpdateTimer > CHUNK_UPDATE_INTERVAL) {
      UpdateBlocks();
      _chunkUpdateTimer = 0;
    }
  }
}

// ---------------------------------------------------------------- edits

std::optional<Block> ChunkManager::GetBlockAtPosition(Int3 pos) {
  WorldChunk* chunk = GetNearestChunk(pos);
  if (!chunk) return std::nullopt;
  return chunk->GetBlockAtPosition(pos);
}

PositionSet ChunkManager::ModifyBlocks(const std::vector<Int3>& positions, const std::vector<Block>& newBlocks,
                                       ChunkSet& modifiedChunks) {
  modifiedChunks.clear();
  ChunkSet chunks;
  PositionSet result;
  for (const Int3& p : positions) chunks.insert(GetNearestChunk(p));
  ChunkSet touched;
  for (WorldChunk* chunk : chunks) {
    if (!chunk) continue;
    PositionSet r = chunk->ModifyBlocks(positions, newBlocks, touched);
    if (r.empty()) continue;
    result.insert_all(r);
    modifiedChunks.insert(chunk);
    modifiedChunks.insert_all(touched);
  }
  return result;
}

bool ChunkManager::ModifyAndUpdateBlock(Int3 position, Block newBlock) {
  return ModifyAndUpdateBlocks({position}, {newBlock});
}

bool ChunkManager::ModifyAndUpdateBlocks(const std::vector<Int3>& positions, const std::vector<Block>& newBlocks) {
  // Every pair is recorded, also for cells whose chunk is not in memory.
  if (editJournal) {
    for (size_t i = 0; i < newBlocks.size() && i < positions.size(); ++i)
      editJournal->AddBlock(positions[i], newBlocks[i].type ? std::string_view(newBlocks[i].type->name) : "Air");
    editJournal->SaveBlocks();
  }
  ChunkSet modifiedChunks;
  const PositionSet toUpdate = ModifyBlocks(positions, newBlocks, modifiedChunks);
  for (WorldChunk* chunk : modifiedChunks)
    if (chunk) BuildChunkMesh(*chunk);
  _blocksToUpdate.insert_all(toUpdate);
  return !modifiedChunks.empty();
}

void ChunkManager::UpdateBlocks() {
  ++_updatePasses;
  PositionSet next;
  // Each chunk touched in the pass is rebuilt once at its end; the cells the updates read are
  // the same either way.
  ChunkSet rebuild, c;
  for (const Int3& p : _blocksToUpdate) {
    WorldChunk* chunk = FindChunk(GetNearestChunkPosition(p));
    if (!chunk) continue;  // its chunk was unloaded: dropped
    next.insert_all(chunk->UpdateBlock(p, c));
    rebuild.insert_all(c);
  }
  for (WorldChunk* chunk : rebuild)
    if (chunk) BuildChunkMesh(*chunk);
  _blocksToUpdate = std::move(next);
}
