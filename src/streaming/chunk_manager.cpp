#include "streaming/chunk_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "meshing/chunk_connectivity.h"
#include "meshing/chunk_mesher.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/render/mesh_components.h"
#include "streaming/generation_pool.h"
#include "world/terrain.h"

namespace {
// Floor division, so that every position lands in the chunk whose box holds it. For positions
// of -1073741823 and above this is the same as adding 2^30 - 1 and truncating.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
constexpr int64_t ORIGIN_OFFSET = 1073741823;  // chunk IDs leave this remainder
}  // namespace

ChunkManager::ChunkManager() = default;
ChunkManager::~ChunkManager() = default;

GenerationPool& ChunkManager::Pool() {
  if (!_pool) {
    // The tables the workers read are made here first.
    Terrain::LoadTables();
    (void)WorldChunk::CellRowFlags();
    (void)SkyLight::Blockers();
    _pool = std::make_unique<GenerationPool>(std::min(GenerationPool::UsableCores() - 1, MAX_GENERATION_WORKERS));
  }
  return *_pool;
}

size_t ChunkManager::ChunksGeneratingAhead() const { return _pool ? _pool->Pending() : 0; }
size_t ChunkManager::GenerationWorkers() const { return _pool ? _pool->Workers() : 0; }
size_t ChunkManager::ChunksMeshing() const { return _pool ? _pool->PendingMeshes() : 0; }
bool ChunkManager::MeshesInWork(Int3 chunkID) const { return _pool && _pool->HoldsMeshes(chunkID); }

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
  if (_pool) _pool->Clear();
  _aheadScanned = 0;
  _lighter.reset();  // forgets the chunks of the first set-up
  _prevPlayerChunk = Int3(2147483647, 2147483647, 2147483647);
  if (chunkOpaqueMaterial) blockAtlas = chunkOpaqueMaterial->mainTexture;
  GetEngine().Renderables().SetCuller(this);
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
  return GetInRangeChunkPositions(center, radius, radius.y, radius.y);
}

std::vector<Int3> ChunkManager::GetInRangeChunkPositions(Int3 center, Int3 radius, int layersBelow,
                                                         int layersAbove) const {
  const float limit = static_cast<float>(radius.x * chunkSize.x);
  const float limitSq = limit * limit;
  std::vector<std::pair<float, Int3>> keyed;
  int n = 0;
  for (int a = -radius.x; a <= radius.x; ++a)
    for (int b = -layersBelow; b <= layersAbove; ++b)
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

std::pair<int, int> ChunkManager::PlannedLayers(Int3 center) const {
  // Layers past the ball's radius hold nothing of the range, and the terrain shows nothing
  // below its lowest surface or above its highest: a player on a hill sees down to the valley
  // floor, one in a channel up to its rim, and no layer of buried stone or empty sky is taken.
  if (!verticalReach) return {loadDistance.y, loadDistance.y};
  const int sy = std::max(chunkSize.y, 1);
  const int reach = std::max(loadDistance.x, loadDistance.y);
  const int64_t low = GetNearestChunkPosition(Int3(center.x, Terrain::LOWEST_SURFACE_Y, center.z)).y;
  const int64_t high = GetNearestChunkPosition(Int3(center.x, Terrain::HIGHEST_SURFACE_Y, center.z)).y;
  const auto layers = [&](int64_t span) {
    return static_cast<int>(std::clamp<int64_t>(span / sy, loadDistance.y, std::max(reach, loadDistance.y)));
  };
  return {layers(center.y - low), layers(high - center.y)};
}

std::vector<Int3> ChunkManager::PlannedChunkPositions(Int3 center) const {
  // The player's own band of layers first, nearest first, then the layers further up and down,
  // nearest first: what is around the player is there soonest.
  std::vector<Int3> plan = GetInRangeChunkPositions(center, loadDistance);
  const auto [below, above] = PlannedLayers(center);
  if (below == loadDistance.y && above == loadDistance.y) return plan;
  const int64_t band = static_cast<int64_t>(loadDistance.y) * std::max(chunkSize.y, 1);
  for (const Int3& id : GetInRangeChunkPositions(center, loadDistance, below, above))
    if (std::abs(static_cast<int64_t>(id.y) - center.y) > band) plan.push_back(id);
  return plan;
}

void ChunkManager::UpdateLoadedChunks() {
  const Int3 center = GetNearestChunkPosition(GetPlayerPosition());
  if (center == _prevPlayerChunk) return;
  _prevPlayerChunk = center;
  _planCenter = center;
  const std::vector<Int3> inRange = PlannedChunkPositions(center);
  _chunkLoadQueue.assign(inRange.begin(), inRange.end());
  OrderedSet<Int3, Int3Hash> wanted;
  wanted.insert_all(inRange);
  // What was generated ahead for the old plan stays for the chunks the new one still wants.
  _aheadScanned = 0;
  if (_pool) _pool->Retain([&wanted](Int3 id) { return wanted.contains(id); });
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

WorldChunk* ChunkManager::InitializeChunk(Int3 pos, bool help) {
  SceneObject* o = GetEngine().CreateObject(
      "Chunk [" + std::to_string(pos.x) + "," + std::to_string(pos.y) + "," + std::to_string(pos.z) + "]", &Object());
  auto* chunk = o->AddComponent<WorldChunk>();
  chunk->blockAtlas = blockAtlas;
  chunk->chunkOpaqueMaterial = chunkOpaqueMaterial;
  chunk->chunkWaterMaterial = chunkWaterMaterial;
  chunk->chunkFoliageMaterial = chunkFoliageMaterial;
  if (!_mesher) {
    // The fill and the mesher's looks past a border read one column cache.
    if (!_terrain) _terrain = std::make_shared<TerrainSampler>(world, seed);
    _mesher = std::make_shared<ChunkMesher>(_terrain);
  }
  chunk->terrain = _terrain;
  chunk->world = world;
  // The draws from the running sequence and the saved changes are made here, in queue order.
  _offsets = Terrain::OffsetsForSeed(seed);
  chunk->Initialize(seed, std::move(Pool().Take(pos, glm::max(chunkSize, Int3(1)), _offsets, help, &_prelit)));
  _prelitFor = pos;
  chunk->chunkManager = this;
  chunk->mesher = _mesher;
  return chunk;
}

SkyLighter& ChunkManager::Lighter() {
  if (!_terrain) _terrain = std::make_shared<TerrainSampler>(world, seed);
  if (!_lighter)
    _lighter =
        std::make_unique<SkyLighter>(*this, _terrain, glm::max(chunkSize, Int3(1)), GetNearestChunkPosition(Int3(0)));
  return *_lighter;
}

void ChunkManager::LightNewChunk(WorldChunk& chunk) {
  ChunkSet changed;
  // The workers lit the generated box beside its cells; what remains is what they could not
  // know: the neighbours in memory and the changes to the world.
  const bool prelit = _prelitFor == chunk.ID();
  _prelitFor.reset();
  Lighter().LightChunk(chunk, changed, prelit ? &_prelit : nullptr);
  // Light from the new chunk reached into these, or their copy of its border moved.
  for (WorldChunk* c : changed)
    if (c && c != &chunk && c->IsLoaded()) BuildChunkMesh(*c);
}

uint8_t ChunkManager::SkyLightAt(Int3 pos) { return Lighter().LightAt(pos); }

void ChunkManager::HoldMeshBuilds(bool held) { Pool().HoldMeshBuilds(held); }

ChunkNeighbours ChunkManager::NeighboursOf(const WorldChunk& chunk) const {
  ChunkNeighbours neighbours{};
  for (size_t f = 0; f < 6; ++f) neighbours[f] = FindChunk(chunk.ID() + Block::FACE_OFFSETS[f] * chunkSize);
  return neighbours;
}

void ChunkManager::BuildChunkMesh(WorldChunk& chunk) {
  if (_pool) _pool->DropMeshes(chunk.ID());  // older than what is built now
  // A chunk kept out of range (edited, then left) is meshed when it loads again.
  if (!chunk.Object().ActiveSelf()) {
    chunk.ReleaseMeshes();
    return;
  }
  chunk.BuildMesh(NeighboursOf(chunk));
  NoteChunkSight(chunk);
}

void ChunkManager::NoteChunkSight(WorldChunk& chunk) {
  // Found when a view walk first needs them: a chunk rebuilt several times between two drawn
  // frames, or in a run that draws nothing, costs its flood fill once or never.
  chunk.faceLinksDue = true;
  // The mesher makes a category's child on first need; a rebuild may have added one.
  static const char* const NAMES[3] = {WorldChunk::OPAQUE_MESH_NAME, WorldChunk::WATER_MESH_NAME,
                                       WorldChunk::FOLIAGE_MESH_NAME};
  for (size_t c = 0; c < 3; ++c) {
    const SceneObject* child = chunk.Object().FindChild(NAMES[c]);
    chunk.meshRenderers[c] = child ? child->GetComponent<MeshRenderer>() : nullptr;
  }
  chunk.sightMark = WorldChunk::SIGHT_UNMARKED;
}

void ChunkManager::StartChunkMeshes(WorldChunk& chunk) {
  // Where a neighbour is not in memory the mesher asks the terrain generator across the
  // border, and those answers draw from the world's random sequence (plants, diamond ore); the
  // fills of the chunks loaded next draw from it too. So the face search runs here first, on
  // the chunk and neighbours as they stand, and makes its draws now, between this chunk's
  // fill and the next one's, exactly as when the whole build ran here. The worker then builds
  // the meshes from copies, searching the faces again with a sampler of its own whose draws
  // nobody reads: no draw's outcome changes a face (a plant cell is clear and an ore cell
  // solid whatever the draw gives), so both searches find the same faces. The face search is
  // the small part of a build; writing the vertices, their corner light and the draw format
  // is what the workers take over.
  const ChunkNeighbours neighbours = NeighboursOf(chunk);
  _mesher->FindFaces(chunk, neighbours);
  GenerationPool& pool = Pool();
  pool.SubmitMeshes(chunk, neighbours, _mesher->DrawSetup(chunk), chunk.World().modifiedBlocks);
  chunk.MarkLoaded();
  // Without workers the build runs here at once, as part of the chunk's load.
  if (pool.Workers() == 0) ShowBuiltMeshes(true);
}

void ChunkManager::ShowBuiltMeshes(bool all, bool oldest) {
  if (!_pool) return;
  auto show = [this](const WorldChunk& copy, DetachedChunkMeshes& meshes) {
    WorldChunk* chunk = FindChunk(copy.ID());
    if (!chunk) return;  // unloaded meanwhile
    if (!chunk->Object().ActiveSelf()) {
      // An edited chunk left behind while its build was out: it is meshed when it loads again.
      chunk->ReleaseMeshes();
      return;
    }
    if (chunk->StoreVersion() != copy.StoreVersion()) {
      // Written since the copy was made, without a rebuild (those drop the build): built
      // again from the cells as they are.
      BuildChunkMesh(*chunk);
      return;
    }
    _mesher->AttachDetached(*chunk, meshes);
    NoteChunkSight(*chunk);
  };
  if (oldest) {
    _pool->TakeOldestMeshes(show);
  } else {
    _pool->TakeMeshes(all, show);
  }
}

void ChunkManager::OnDestroy() { GetEngine().Renderables().RemoveCuller(this); }

void ChunkManager::ShowAllChunks() {
  if (_occludedChunks == 0) return;
  for (const auto& [id, chunk] : _chunks) {
    for (MeshRenderer* r : chunk->meshRenderers)
      if (r) r->occluded = false;
    chunk->sightMark = 0;
  }
  _occludedChunks = 0;
}

void ChunkManager::CullView(const Vec3& eye, const Mat4& viewProj) {
  const Int3 size = glm::max(chunkSize, Int3(1));
  const Int3 eyeCell = RoundToCell(eye);
  const Int3 start = GetNearestChunkPosition(eyeCell);
  bool cull = occlusionCulling && !_chunks.empty();
  // The eye's own chunk is left through the faces its open cells reach from the eye; an eye
  // inside an opaque block looks at the backs of faces, and no walk is made from there.
  uint8_t eyeExits = ChunkVisibility::ALL_FACES;
  if (const WorldChunk* own = cull ? FindChunk(start) : nullptr;
      own && own->IsLoaded() && own->Object().ActiveSelf() &&
      own->Cells().size() ==
          static_cast<size_t>(own->_size.x) * static_cast<size_t>(own->_size.y) * static_cast<size_t>(own->_size.z)) {
    const Int3 local = own->WorldToLocalPosition(eyeCell);
    if (own->LocalPositionIsInRange(local)) {
      eyeExits = FindFacesOpenFrom(own->Cells().data(), own->_size, WorldChunk::CellRowFlags().data(), local);
      const bool inBlock = WorldChunk::CellRowFlags()[own->CellAt(local)] & (1u << WorldChunk::ROW_SOLID);
      if (inBlock) cull = false;
    }
  }
  if (!cull) {
    ShowAllChunks();
    return;
  }
  // The grid covers the planned range around the eye's chunk, with a chunk to spare each way;
  // chunks outside it (queued for unloading) are drawn as before.
  const auto [below, above] = PlannedLayers(_planCenter);
  const int r = loadDistance.x + 1;
  const int planOffset = (_planCenter.y - start.y) / size.y;
  _visibility.Reset(Int3(-r, planOffset - below - 1, -r), Int3(r, planOffset + above + 1, r));
  const auto offsetOf = [&](Int3 id) { return (id - start) / size; };
  for (const auto& [id, chunk] : _chunks)
    // A chunk that is not drawn (unloaded but kept for its edits, or not meshed yet) hides nothing.
    if (chunk->IsLoaded() && chunk->Object().ActiveSelf()) {
      if (chunk->faceLinksDue) {
        chunk->faceLinks = FindFaceLinks(*chunk);
        chunk->faceLinksDue = false;
      }
      _visibility.SetLinks(offsetOf(id), chunk->faceLinks);
    }
  const ViewPyramid pyramid(viewProj);
  // The solid cells of the chunks near the eye, drawn into a coarse depth picture: above
  // ground they hide the land behind a hill.
  _occlusion.Begin(viewProj);
  const Vec3 eyeChunkMin = Vec3(start) - Vec3(0.5f);
  _visibility.DrawOccluders(_occlusion, pyramid, eyeChunkMin, Vec3(size), OCCLUDER_REACH);
  // Boxes a little larger than the cells: water sits a little low, plants sway.
  constexpr float PAD = 0.125f;
  const Vec3 extent = Vec3(size) + Vec3(2 * PAD);
  _visibility.Walk(
      [&](Int3 offset) {
        const Vec3 min = Vec3(start + offset * size) - Vec3(0.5f + PAD);
        return pyramid.Meets(min, min + extent) && !_occlusion.Hides(min, min + extent);
      },
      eyeExits);
  _occludedChunks = 0;
  for (const auto& [id, chunk] : _chunks) {
    const Int3 offset = offsetOf(id);
    bool hidden = _visibility.Inside(offset) && !_visibility.Seen(offset);
    if (!hidden && _visibility.Inside(offset) && chunk->IsLoaded() && chunk->Object().ActiveSelf()) {
      // A chunk the walk reaches can still be hidden where its blocks are: the ground of a
      // chunk beyond a hill lies lower than the top of its box. What it draws stays within a
      // cell of its filled cells (plants lean and sway, water sits low).
      hidden = FilledCellsHidden(_occlusion, chunk->faceLinks, Vec3(id) - Vec3(0.5f), Vec3(size), 1.0f);
    }
    _occludedChunks += hidden ? 1 : 0;
    if (chunk->sightMark == static_cast<uint8_t>(hidden)) continue;
    chunk->sightMark = static_cast<uint8_t>(hidden);
    for (MeshRenderer* m : chunk->meshRenderers)
      if (m) m->occluded = hidden;
  }
}

WorldChunk* ChunkManager::FindChunk(Int3 chunkID) const {
  auto it = _chunks.find(chunkID);
  return it == _chunks.end() ? nullptr : it->second;
}

WorldChunk* ChunkManager::GetNearestChunk(Int3 pos) { return FindChunk(GetNearestChunkPosition(pos)); }

void ChunkManager::LoadNextChunk(bool help) {
  const Int3 id = _chunkLoadQueue.front();
  _chunkLoadQueue.pop_front();
  if (_aheadScanned > 0) --_aheadScanned;
  WorldChunk* chunk = FindChunk(id);
  if (!chunk) {
    chunk = InitializeChunk(id, help);
    _chunks[id] = chunk;
    LightNewChunk(*chunk);
  } else if (!chunk->Object().ActiveSelf()) {
    // An edited chunk kept out of range: relit as it comes back, since light that changed
    // around it while it was away may not have reached it.
    ChunkSet changed;
    Lighter().RelightChunk(*chunk, changed);
    for (WorldChunk* c : changed)
      if (c && c != chunk && c->IsLoaded()) BuildChunkMesh(*c);
  }
  chunk->Object().SetActive(true);
  if (!chunk->IsLoaded()) StartChunkMeshes(*chunk);
}

void ChunkManager::GenerateAhead(size_t limit) {
  GenerationPool& pool = Pool();
  if (pool.Workers() == 0) return;  // nobody to run ahead: each chunk is generated as it loads
  _offsets = Terrain::OffsetsForSeed(seed);
  const Int3 size = glm::max(chunkSize, Int3(1));
  _aheadScanned = std::min(_aheadScanned, _chunkLoadQueue.size());
  while (_aheadScanned < _chunkLoadQueue.size() && pool.Pending() < limit) {
    const Int3 id = _chunkLoadQueue[_aheadScanned++];
    if (!FindChunk(id) && !pool.Holds(id)) pool.Submit(id, size, _offsets);
  }
}

void ChunkManager::LoadChunksImmediately() {
  // The workers generate the queued chunks' cells ahead, in queue order, while this thread
  // loads the chunks one by one in that order: each makes its draws from the running sequence
  // and its meshes in turn, so the world and the sequence end up as with one chunk after
  // another. Waiting for a chunk, this thread generates the next one nobody has taken.
  // The builds the workers finished are handed over every few loads, so that their copies are
  // reused by the next builds instead of new ones being made and filled.
  constexpr size_t TAKE_BUILDS_EVERY = 4;
  GenerateAhead(std::numeric_limits<size_t>::max());
  for (size_t loaded = 1; !_chunkLoadQueue.empty(); ++loaded) {
    if (ChunksMeshing() >= MESH_BUILDS_IN_WORK) ShowBuiltMeshes(false, true);
    LoadNextChunk(true);
    if (loaded % TAKE_BUILDS_EVERY == 0) ShowBuiltMeshes(false);
  }
  ShowBuiltMeshes(true);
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
  // An unmodified chunk is generated afresh when it comes back; a modified one keeps its cells
  // (edits and what followed from them) but not its meshes, which are made again on its return:
  // a long session leaves many edited chunks behind.
  if (!chunk->IsModified()) {
    _chunks.erase(it);
    if (_pool) _pool->DropMeshes(id);
    GetEngine().Destroy(&chunk->Object());
  } else {
    if (_pool) _pool->DropMeshes(id);
    chunk->ReleaseMeshes();
  }
}

void ChunkManager::UnloadChunksImmediately() {
  while (!_chunkUnloadQueue.empty()) UnloadNextChunk();
}

void ChunkManager::OnUpdate() {
  Engine& e = GetEngine();
  const double start = e.RealtimeSinceStartup();
  double elapsed = 0;
  ShowBuiltMeshes(false);
  GenerateAhead(GENERATION_LOOKAHEAD);
  // At least one chunk per frame while any wait; the clock is read after each one, so the last
  // may run past the budget by its own time.
  while (elapsed < LOAD_BUDGET_SECONDS && !_chunkLoadQueue.empty()) {
    if (ChunksMeshing() >= MESH_BUILDS_IN_WORK) ShowBuiltMeshes(false, true);
    LoadNextChunk();
    elapsed = e.RealtimeSinceStartup() - start;
  }
  if (!_chunkUnloadQueue.empty()) UnloadChunksImmediately();
  ShowBuiltMeshes(false);  // what the workers finished meanwhile
  // The workers go on with the next chunks while the rest of the frame runs.
  GenerateAhead(GENERATION_LOOKAHEAD);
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
  // Which cells stop the light now, to relight those that change it.
  const size_t n = std::min(positions.size(), newBlocks.size());
  _lightBefore.assign(n, 0);
  for (size_t i = 0; i < n; ++i)
    if (const WorldChunk* c = GetNearestChunk(positions[i]))
      _lightBefore[i] = SkyLight::BlocksLight(c->CellAt(c->WorldToLocalPosition(positions[i])));
  ChunkSet touched;
  for (WorldChunk* chunk : chunks) {
    if (!chunk) continue;
    PositionSet r = chunk->ModifyBlocks(positions, newBlocks, touched);
    if (r.empty()) continue;
    result.insert_all(r);
    modifiedChunks.insert(chunk);
    modifiedChunks.insert_all(touched);
  }
  _lightEdits.clear();
  for (size_t i = 0; i < n; ++i)
    if (const WorldChunk* c = GetNearestChunk(positions[i]))
      if (SkyLight::BlocksLight(c->CellAt(c->WorldToLocalPosition(positions[i]))) != (_lightBefore[i] != 0))
        _lightEdits.push_back(positions[i]);
  if (!_lightEdits.empty()) {
    // The chunks whose light moved are rebuilt with those whose cells did.
    ChunkSet relit;
    Lighter().Relight(_lightEdits, relit);
    modifiedChunks.insert_all(relit);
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
