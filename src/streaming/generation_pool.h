// Worker threads that do the chunk manager's heavy work off the main thread:
//
// - Cells: they generate chunks' cells ahead of the load queue, the part of a
//   fill that needs neither the running random sequence nor the saved changes
//   (WorldChunk::GeneratedCells). The main thread hands boxes out in queue order
//   and takes each back when it loads that chunk, making its draws and saved
//   changes then, so the world is the same as with every chunk filled on the
//   main thread one after another.
// - Meshes: once a chunk is loaded, they build its three meshes (vertex data
//   and draw buffers) from copies of its store, of its neighbours' and of the
//   saved changes around it, made when the build is handed out; the main thread
//   gives the results to the scene in hand-out order (TakeMeshes). What changes
//   the chunk afterwards drops the build (DropMeshes), so a result made from
//   cells that are no longer there is never shown.
//
// Everything but the workers' building runs on the thread that owns the pool.
// The workers touch only the boxes and copies handed to them, meshers of their
// own and the terrain's and catalogue's read-only tables; the pool joins them
// when it goes, so no work outlives it. Cells come first: a box not ready when
// its chunk loads costs the main thread its generation, a late mesh only shows
// a frame later. Without worker threads (a build without them) the same builds
// run on the owning thread when their results are asked for.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "meshing/chunk_mesher.h"
#include "platform/core/types.h"
#include "world/modified_blocks.h"
#include "world/sky_light.h"
#include "world/terrain.h"
#include "world/world_chunk.h"
#include "world/world_state.h"

class GenerationPool {
 public:
  // Starts up to `workers` threads (fewer when the system gives fewer; none in
  // a build without threads): with none, each box is generated on the owning
  // thread when it is taken.
  explicit GenerationPool(size_t workers);
  ~GenerationPool();
  GenerationPool(const GenerationPool&) = delete;
  GenerationPool& operator=(const GenerationPool&) = delete;

  size_t Workers() const { return _threads.size(); }
  // How much lower than the owning thread the workers run (a nice value, where the system has one).
  static constexpr int WORKER_NICENESS = 5;
  // Boxes handed out and not yet taken or dropped.
  size_t Pending() const { return _handed.size(); }
  bool Holds(Int3 minCorner) const { return Find(minCorner) != nullptr; }

  // Hands out the box at minCorner for the next free worker; its buffers are
  // sized here, on the thread that will own them.
  void Submit(Int3 minCorner, Int3 size, Terrain::SeedOffsets offsets);
  // The cells of the box at minCorner for these offsets: a worker's result,
  // waited for when a worker has it in hand (with `help`, this thread generates
  // boxes nobody has taken meanwhile), or generated here when no worker took it
  // or it was never handed out. Valid until the next call on the pool; the
  // caller may take its buffers over. With `light`, it receives the box's sky light as the
  // generator alone makes it (GeneratedSkyLight), made beside the cells, and its old buffers
  // go back to the pool.
  WorldChunk::GeneratedCells& Take(Int3 minCorner, Int3 size, Terrain::SeedOffsets offsets, bool help,
                                   PrelitBox* light = nullptr);
  // Drops every box for which keep(minCorner) is false: at once when no worker
  // has it, else as soon as its worker is done.
  template <typename Keep>
  void Retain(Keep&& keep) {
    for (size_t i = 0; i < _handed.size();) {
      if (keep(_handed[i]->minCorner)) {
        ++i;
      } else {
        Drop(i);
      }
    }
  }
  // Drops every box and every mesh build (waits for the ones in work).
  void Clear();

  // --- meshes ---
  // Hands out a build of the chunk's meshes with these neighbours (nullptr: none in memory),
  // from copies made here of their stores and of the saved changes the build can see (the
  // chunk's box and the cells around it); an earlier build of the chunk is dropped.
  void SubmitMeshes(const WorldChunk& chunk, const ChunkNeighbours& neighbours,
                    std::shared_ptr<const ChunkDrawSetup> setup, const ModifiedBlockTable& saved);
  // Drops the chunk's build if one is out: its result will not be taken.
  void DropMeshes(Int3 chunkID);
  // Mesh builds handed out and not yet taken or dropped.
  size_t PendingMeshes() const { return _meshHanded.size(); }
  bool HoldsMeshes(Int3 chunkID) const;
  // While held, the workers start no mesh build (builds waited for are still made, by the
  // waiting thread); for tests that need builds to stay out for a while.
  void HoldMeshBuilds(bool held);
  // Calls take(copy, meshes) for the finished builds (copy: the chunk's store as the build read it), in hand-out order;
  // with `all` it waits for every build out, this thread building the ones nobody has taken. Without worker threads,
  // this thread builds them all here. The meshes are the pool's again afterwards.
  // As TakeMeshes(true, take) for the oldest build only: this thread builds it (or others
  // nobody has taken, while a worker has it) until it is done.
  template <typename Take>
  void TakeOldestMeshes(Take&& take) {
    if (_meshHanded.empty()) return;
    MeshJob* job = _meshHanded.front();
    (void)ReadyMeshes(*job, true);
    _meshHanded.erase(_meshHanded.begin());
    take(std::as_const(job->chunk), job->out);
    FreeMeshJob(job);
  }
  template <typename Take>
  void TakeMeshes(bool all, Take&& take) {
    for (size_t i = 0; i < _meshHanded.size();) {
      MeshJob* job = _meshHanded[i];
      if (!ReadyMeshes(*job, all || _threads.empty())) {
        ++i;
        continue;
      }
      _meshHanded.erase(_meshHanded.begin() + static_cast<std::ptrdiff_t>(i));
      take(std::as_const(job->chunk), job->out);
      FreeMeshJob(job);
    }
  }

  // The cores this process may run on (its affinity mask where the system has
  // one).
  static size_t UsableCores();

 private:
  enum class State { Free, Queued, Working, Ready };
  struct Box {
    Int3 minCorner{0};
    Int3 size{0};
    Terrain::SeedOffsets offsets;
    State state = State::Free;
    WorldChunk::GeneratedCells cells;
    PrelitBox light;
  };

  // One mesh build: the copies it reads and the meshes it makes.
  struct MeshJob {
    State state = State::Free;
    WorldChunk chunk;                      // a copy of the chunk's store
    std::array<WorldChunk, 6> neighbours;  // copies of the ones in memory
    std::array<bool, 6> present{};
    std::vector<ModifiedBlock> saved;  // the saved changes in the chunk's box and around it
    std::shared_ptr<const ChunkDrawSetup> setup;
    DetachedChunkMeshes out;
  };
  // A mesher of a thread's own, looking past the border into a world of its own: the saved
  // changes a build brings, and a random sequence nobody reads (the main thread made the
  // draws of the border questions when it handed the build out).
  struct JobMesher {
    std::shared_ptr<WorldState> world = std::make_shared<WorldState>();
    ChunkMesher mesher{std::make_shared<TerrainSampler>(world)};
  };
  // Whether the job is finished; with `wait`, it is finished on return (built here when nobody
  // took it, else waited for).
  bool ReadyMeshes(MeshJob& job, bool wait);
  void FreeMeshJob(MeshJob* job);
  // Builds a job taken off the queue, outside the lock.
  static void BuildMeshes(MeshJob& job, JobMesher& mesher);
  JobMesher& OwnMesher();

  Box* Find(Int3 minCorner) const;
  Box* FreeBox();
  Box* PreparedBox(Int3 minCorner, Int3 size, Terrain::SeedOffsets offsets);
  // Removes _handed[i]: freed at once unless a worker has it, else retired
  // until it is done.
  void Drop(size_t i);
  void Run();
  // Generates a box taken off the queue, outside the lock, and its light.
  static void Generate(Box& box, GeneratedSkyLight& light);
  GeneratedSkyLight& OwnLight();

  std::vector<std::unique_ptr<Box>> _boxes;  // every box ever made; reused once free
  // Owning thread only: free boxes, boxes handed out (in hand-out order), and
  // dropped boxes a worker still has.
  std::vector<Box*> _free;
  std::vector<Box*> _handed;
  std::vector<Box*> _retired;
  // Guards the states, _queue and _stop between the threads.
  mutable std::mutex _mutex;
  std::condition_variable _work;  // a box was queued, or the pool stops
  std::condition_variable _done;  // a worker finished a box
  std::vector<Box*> _queue;       // queued boxes, oldest first
  // Mesh builds as boxes: every one ever made; owning thread only the free ones, the ones
  // handed out (in order) and dropped ones in work; under the lock the queue, oldest first.
  std::vector<std::unique_ptr<MeshJob>> _meshJobs;
  std::vector<MeshJob*> _meshFree;
  std::vector<MeshJob*> _meshHanded;
  std::vector<MeshJob*> _meshRetired;
  std::vector<MeshJob*> _meshQueue;
  std::unique_ptr<JobMesher> _ownMesher;         // for the builds this thread makes
  std::unique_ptr<GeneratedSkyLight> _ownLight;  // for the boxes this thread generates
  bool _stop = false;
  bool _meshesHeld = false;  // under the lock
  size_t _idle = 0;          // workers waiting for work, under the lock
  std::vector<std::thread> _threads;
};
