// The one component that knows which chunks exist: it keeps them by chunk ID, streams them
// around the player within a per-frame time budget, applies edits that span chunks and runs the
// timed passes of block updates. Worker threads generate the cells of the chunks next in the
// load queue ahead (generation_pool.h); this thread finishes each chunk in queue order.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/frame_runner.h"
#include "platform/core/ref.h"
#include "platform/core/scene_object.h"
#include "platform/render/material.h"
#include "platform/render/texture.h"
#include "world/chunk_manager_interface.h"
#include "world/chunk_mesh_builder.h"
#include "world/edit_journal.h"
#include "world/terrain.h"
#include "world/world_chunk.h"
#include "world/world_state.h"

class GenerationPool;

class ChunkManager : public Component, public ChunkManagerInterface {
 public:
  FrameOrder Order() const override { return FrameOrder::Streaming; }  // see frame_runner.h
  static constexpr const char* OBJECT_NAME = "Chunk Manager";
  static constexpr float CHUNK_UPDATE_INTERVAL = 0.2f;
  static constexpr float LOAD_BUDGET_SECONDS = 0.02f;
  // Threads besides the main one that generate chunks ahead of the load queue. A chunk's cells
  // take about a quarter of the time its meshes do on this thread, so two keep well ahead.
  static constexpr size_t MAX_GENERATION_WORKERS = 2;
  // How many of the queue's chunks not in memory are handed to them ahead during play.
  static constexpr size_t GENERATION_LOOKAHEAD = 48;

  ChunkManager();
  ~ChunkManager() override;  // the workers are joined before the chunks go

  // --- scene values ---
  int32_t seed = 0;
  Ref<SceneObject> player;                         // its position centres the load range
  static constexpr int DEFAULT_VIEW_DISTANCE = 4;  // chunks each way horizontally
  Int3 loadDistance{DEFAULT_VIEW_DISTANCE, 1, DEFAULT_VIEW_DISTANCE};
  Int3 chunkSize{16, 16, 16};
  TexturePtr blockAtlas;
  std::shared_ptr<Material> chunkOpaqueMaterial;
  std::shared_ptr<Material> chunkWaterMaterial;
  std::shared_ptr<Material> chunkFoliageMaterial;
  EditJournal* editJournal = nullptr;  // where player-level edits are recorded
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
  bool ModifyAndUpdateBlocks(const std::vector<Int3>& positions, const std::vector<Block>& newBlocks);

  // The chunk ID for a world position (the chunk whose box holds it).
  Int3 GetNearestChunkPosition(Int3 pos) const;
  // The player's position with each coordinate rounded up.
  Int3 GetPlayerPosition() const;
  // Chunk IDs within the radius (only radius.x sets the ball's size), nearest first.
  std::vector<Int3> GetInRangeChunkPositions(Int3 centerChunkPos, Int3 radius) const;

  // For the statistics overlay and tests.
  const std::deque<Int3>& LoadQueue() const { return _chunkLoadQueue; }
  const std::deque<Int3>& UnloadQueue() const { return _chunkUnloadQueue; }
  const PositionSet& BlocksToUpdate() const { return _blocksToUpdate; }
  WorldChunk* FindChunk(Int3 chunkID) const;
  size_t UpdatePassCount() const { return _updatePasses; }
  // Real time the last frame's streaming took on this thread: loads, unloads and handing chunks
  // to the workers, not the block updates.
  double LastStreamingSeconds() const { return _lastStreamingSeconds; }
  // Chunks handed to the workers and not yet loaded; the number of worker threads.
  size_t ChunksGeneratingAhead() const;
  size_t GenerationWorkers() const;

 protected:
  void OnStart() override { Initialize(); }
  void OnUpdate() override;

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
  // Builds the chunk's meshes with its six neighbours as this manager holds them.
  void BuildChunkMesh(WorldChunk& chunk);

  std::unordered_map<Int3, WorldChunk*, Int3Hash> _chunks;
  // One mesher, and so one set of mesh buffers, for every chunk of this manager.
  std::shared_ptr<ChunkMeshBuilder> _mesher;
  std::shared_ptr<TerrainSampler> _terrain;  // the column cache of the fill and the mesher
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
};
