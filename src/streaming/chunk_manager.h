// The one component that knows which chunks exist: it keeps them by chunk ID, streams them
// around the player within a per-frame time budget, applies edits that span chunks and runs the
// timed passes of block updates. Worker threads generate the cells of the chunks next in the
// load queue ahead and build loaded chunks' meshes (generation_pool.h); this thread finishes
// each chunk in queue order and hands the meshes to the scene as they come back. Edits rebuild
// the meshes they touch here, at once.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/frame_runner.h"
#include "platform/core/ref.h"
#include "platform/core/scene_object.h"
#include "platform/core/view_culler.h"
#include "platform/render/material.h"
#include "platform/render/texture.h"
#include "streaming/chunk_visibility.h"
#include "streaming/occlusion_buffer.h"
#include "world/chunk_manager_interface.h"
#include "world/chunk_mesh_builder.h"
#include "world/edit_journal.h"
#include "world/sky_light.h"
#include "world/terrain.h"
#include "world/world_chunk.h"
#include "world/world_state.h"

class ChunkMesher;
class GenerationPool;

class ChunkManager : public Component, public ChunkManagerInterface, public ViewCuller {
 public:
  FrameOrder Order() const override { return FrameOrder::Streaming; }  // see frame_runner.h
  static constexpr const char* OBJECT_NAME = "Chunk Manager";
  static constexpr float CHUNK_UPDATE_INTERVAL = 0.2f;
  static constexpr float LOAD_BUDGET_SECONDS = 0.02f;
  // Threads besides the main one that generate and light chunks ahead of the load queue and
  // build their meshes: two keep ahead during play. (Four shortened the start range's real time
  // by a tenth on a loaded machine and left this thread's share as it was.)
  static constexpr size_t MAX_GENERATION_WORKERS = 2;
  // How many of the queue's chunks not in memory are handed to them ahead during play.
  static constexpr size_t GENERATION_LOOKAHEAD = 48;
  // At most this many loaded chunks wait for their meshes from the workers (each build holds
  // copies of its chunk and the neighbour layers facing it, about 150 KB): past it, this thread
  // finishes the oldest build before it loads the next chunk.
  static constexpr size_t MESH_BUILDS_IN_WORK = 64;
  // Chunks this far from the eye's (along each axis) hide what lies behind their solid cells.
  static constexpr int OCCLUDER_REACH = 8;

  ChunkManager();
  ~ChunkManager() override;  // the workers are joined before the chunks go

  // --- scene values ---
  int32_t seed = 0;
  Ref<SceneObject> player;                         // its position centres the load range
  static constexpr int DEFAULT_VIEW_DISTANCE = 4;  // chunks each way horizontally
  // x and z: the view distance in chunks. y: the chunk layers always taken above and below the
  // player's; the range reaches further up and down as far as the terrain's surfaces lie
  // within the view distance (see PlannedChunkPositions).
  Int3 loadDistance{DEFAULT_VIEW_DISTANCE, 1, DEFAULT_VIEW_DISTANCE};
  Int3 chunkSize{16, 16, 16};
  TexturePtr blockAtlas;
  std::shared_ptr<Material> chunkOpaqueMaterial;
  std::shared_ptr<Material> chunkWaterMaterial;
  std::shared_ptr<Material> chunkFoliageMaterial;
  EditJournal* editJournal = nullptr;  // where player-level edits are recorded
  // Chunks hidden from the eye behind opaque blocks are not drawn (see chunk_visibility.h).
  // Off: every chunk in the view is drawn, for comparison.
  bool occlusionCulling = true;
  // The range reaches up and down to the layers the terrain's surfaces lie in (see
  // PlannedLayers). Off: loadDistance.y layers each way, whatever the ground.
  bool verticalReach = true;
  // The open world: its random sequence and saved changes go into every chunk made here. The
  // scene hands over the one it opened; a manager on its own keeps a world of its own.
  std::shared_ptr<WorldState> world = std::make_shared<WorldState>();
  // The seed of the world chosen on the title screen, asked at set-up; while it gives none
  // (no title screen ran) `seed` stays the scene's.
  std::function<std::optional<int32_t>()> selectedWorldSeed;

  // Set-up: the seed of the selected world, the start range generated and meshed at once.
  void Initialize();
  // Recomputes the load range when the player has entered another chunk.
  void UpdateLoadedChunks();
  // The horizontal load distance in chunks (the vertical one stays): the range is planned
  // again at once, loading and unloading then go on within the frame budget.
  void SetViewDistance(int chunks);
  void LoadChunk(Int3 chunkID);
  void UnloadChunk(Int3 chunkID);
  // Creates and generates the chunk with this ID (not entered in the map), from the cells the
  // workers generated ahead for it when they did (waiting for them if they are at it) or else
  // generated here; with `help` this thread generates other chunks of the queue while it waits.
  WorldChunk* InitializeChunk(Int3 pos, bool help = false);
  size_t LoadedChunkCount() const { return _chunks.size(); }

  // --- ChunkManagerInterface ---
  WorldChunk* GetNearestChunk(Int3 pos) override;
  std::optional<Block> GetBlockAtPosition(Int3 pos) override;
  PositionSet ModifyBlocks(const std::vector<Int3>& positions, const std::vector<Block>& newBlocks,
                           ChunkSet& modifiedChunks) override;
  bool ModifyAndUpdateBlock(Int3 position, Block newBlock) override;
  uint8_t SkyLightAt(Int3 pos) override;
  bool ModifyAndUpdateBlocks(const std::vector<Int3>& positions, const std::vector<Block>& newBlocks);

  // The chunk ID for a world position (the chunk whose box holds it).
  Int3 GetNearestChunkPosition(Int3 pos) const;
  // The player's position with each coordinate rounded up.
  Int3 GetPlayerPosition() const;
  // Chunk IDs within the radius (only radius.x sets the ball's size), nearest first.
  std::vector<Int3> GetInRangeChunkPositions(Int3 centerChunkPos, Int3 radius) const;
  // The same with layersBelow and layersAbove the centre's layer in place of radius.y.
  std::vector<Int3> GetInRangeChunkPositions(Int3 centerChunkPos, Int3 radius, int layersBelow, int layersAbove) const;
  // The load range around the chunk: the ball of the view distance, from the layer of the
  // terrain's lowest surface to that of its highest (and at least loadDistance.y layers each way).
  std::vector<Int3> PlannedChunkPositions(Int3 centerChunkPos) const;
  // The layers below and above the centre's that the range takes.
  std::pair<int, int> PlannedLayers(Int3 centerChunkPos) const;

  // --- ViewCuller: marks the chunks' renderers that the eye cannot see ---
  void CullView(const Vec3& eye, const Mat4& viewProj) override;
  // Chunks the last view walk left unseen (whose renderers it marked).
  size_t OccludedChunkCount() const { return _occludedChunks; }

  // For the statistics overlay and tests.
  const std::deque<Int3>& LoadQueue() const { return _chunkLoadQueue; }
  const std::deque<Int3>& UnloadQueue() const { return _chunkUnloadQueue; }
  const PositionSet& BlocksToUpdate() const { return _blocksToUpdate; }
  WorldChunk* FindChunk(Int3 chunkID) const;
  size_t UpdatePassCount() const { return _updatePasses; }
  // Real time the last frame's streaming took on this thread: loads, unloads, handing chunks
  // to the workers and their meshes to the scene, not the block updates.
  double LastStreamingSeconds() const { return _lastStreamingSeconds; }
  // Chunks handed to the workers and not yet loaded; the number of worker threads.
  size_t ChunksGeneratingAhead() const;
  size_t GenerationWorkers() const;
  // Loaded chunks whose meshes are being built on the workers (shown when done), and whether
  // this one is.
  size_t ChunksMeshing() const;
  bool MeshesInWork(Int3 chunkID) const;
  // Keeps the workers from starting mesh builds while held (see GenerationPool::HoldMeshBuilds).
  void HoldMeshBuilds(bool held);

 protected:
  void OnStart() override { Initialize(); }
  void OnUpdate() override;
  void OnDestroy() override;

 private:
  // Loads the front of the queue (see InitializeChunk for `help`).
  void LoadNextChunk(bool help = false);
  // Hands the next chunks of the queue that are not in memory to the workers, up to `limit`
  // handed out at once; drops what the queue no longer holds.
  void GenerateAhead(size_t limit);
  GenerationPool& Pool();
  void LoadChunksImmediately();
  void UnloadNextChunk();
  void UnloadChunksImmediately();
  void UpdateBlocks();
  // Builds the chunk's meshes here, now, with its six neighbours as this manager holds them
  // (a build of them out on the workers is dropped).
  void BuildChunkMesh(WorldChunk& chunk);
  ChunkNeighbours NeighboursOf(const WorldChunk& chunk) const;
  // A loaded chunk's first meshes: the draws of the mesher's border questions made here, the
  // build handed to the workers (see the definition).
  void StartChunkMeshes(WorldChunk& chunk);
  // Hands the finished builds' meshes to their chunks (with `all`, waits for every one out;
  // with `oldest`, only the oldest build, waited for).
  void ShowBuiltMeshes(bool all, bool oldest = false);
  SkyLighter& Lighter();
  // Lights a chunk just entered in the map; rebuilds the other chunks whose light moved.
  void LightNewChunk(WorldChunk& chunk);
  // Clears every chunk's occluded marks.
  void ShowAllChunks();
  // Keeps what the view walk needs of a chunk just meshed: its face links and renderers.
  void NoteChunkSight(WorldChunk& chunk);

  std::unordered_map<Int3, WorldChunk*, Int3Hash> _chunks;
  // One mesher, and so one set of mesh buffers, for every chunk of this manager.
  std::shared_ptr<ChunkMesher> _mesher;
  std::shared_ptr<TerrainSampler> _terrain;  // the column cache of the fill and the mesher
  std::unique_ptr<SkyLighter> _lighter;
  // The light the generator alone gives the chunk last made (InitializeChunk), for its fill.
  PrelitBox _prelit;
  std::optional<Int3> _prelitFor;
  std::vector<Int3> _lightEdits;      // cells of an edit that changed whether they stop the light
  std::vector<uint8_t> _lightBefore;  // whether each position of an edit stopped the light before
  std::unique_ptr<GenerationPool> _pool;
  Terrain::SeedOffsets _offsets;  // of `seed`, for the workers
  std::deque<Int3> _chunkLoadQueue;
  size_t _aheadScanned = 0;  // the queue's front entries already handed out or found in memory
  std::deque<Int3> _chunkUnloadQueue;
  PositionSet _blocksToUpdate;
  Int3 _prevPlayerChunk{2147483647, 2147483647, 2147483647};
  float _chunkUpdateTimer = 0;
  size_t _updatePasses = 0;
  double _lastStreamingSeconds = 0;
  ChunkVisibility _visibility;
  OcclusionBuffer _occlusion;  // what the solid cells of the chunks near the eye hide
  size_t _occludedChunks = 0;
  Int3 _planCenter{0};  // the chunk the last plan was made around
};
