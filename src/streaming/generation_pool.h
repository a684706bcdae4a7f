// Worker threads that generate chunks' cells ahead of the chunk manager's load
// queue: the part of a fill that needs neither the running random sequence nor
// the saved changes (WorldChunk::GeneratedCells). The main thread hands boxes
// out in queue order and takes each back when it loads that chunk, making its
// draws and saved changes then, so the world is the same as with every chunk
// filled on the main thread one after another.
//
// Everything but the workers' generation runs on the thread that owns the pool.
// The workers touch only the boxes handed to them and the terrain's read-only
// tables; the pool joins them when it goes, so no work outlives it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/types.h"
#include "world/terrain.h"
#include "world/world_chunk.h"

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
  // caller may take its buffers over.
  WorldChunk::GeneratedCells& Take(Int3 minCorner, Int3 size, Terrain::SeedOffsets offsets, bool help);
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
  // Drops every box (waits for the ones in work).
  void Clear();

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
  };

  Box* Find(Int3 minCorner) const;
  Box* FreeBox();
  Box* PreparedBox(Int3 minCorner, Int3 size, Terrain::SeedOffsets offsets);
  // Removes _handed[i]: freed at once unless a worker has it, else retired
  // until it is done.
  void Drop(size_t i);
  void Run();
  // Generates a box taken off the queue, outside the lock.
  static void Generate(Box& box);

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
  bool _stop = false;
  std::vector<std::thread> _threads;
};
