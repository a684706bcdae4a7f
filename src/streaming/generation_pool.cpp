/*
 * Runs two job queues, boxes of cells with their light and detached mesh builds, over one set of
 * worker threads. A job moves from Free to Queued, Working and Ready, and the owning thread then
 * returns it to the free list. The owning thread fills a job before queueing it and leaves its
 * buffers alone while a worker has it; one mutex guards the states, queues and flags. When a
 * result is asked for early, the owning thread takes queued work itself, so nothing depends on a
 * worker being there. A job dropped in mid-work is parked until its worker marks it Ready.
 */
#include "streaming/generation_pool.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#if defined(__linux__)
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

size_t GenerationPool::UsableCores() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  return 1;
#else
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  // A process pinned to 2 of 8 cores gets 2 here. When the call fails, the count below is used
  // instead.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<size_t>(CPU_COUNT(&set));
#endif
  // The standard library may answer 0 for "unknown", which becomes 1.
  return std::max(1u, std::thread::hardware_concurrency());
#endif
}

// The first workers already run while later ones are being started, so Run must not read _threads.
GenerationPool::GenerationPool(size_t workers) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  workers = 0;
#endif
  _threads.reserve(workers);
  for (size_t w = 0; w < workers; ++w) {
    try {
      _threads.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
      break;  // the ones started do the work
    }
  }
}

GenerationPool::~GenerationPool() {
  {
    // The flag is set under the lock so that a worker between testing its condition and falling
    // asleep cannot miss it. A worker in mid-job finishes that job first. Mesh builds may stay
    // queued, because Run tests _stop before it looks at either queue.
    std::lock_guard<std::mutex> lock(_mutex);
    _stop = true;
    _queue.clear();
  }
  _work.notify_all();
  for (std::thread& t : _threads) t.join();
}

void GenerationPool::Run() {
#if defined(__linux__)
  // Below the main thread: where cores are short the frame goes first, and the loading thread
  // generates what a worker has not got to.
  const auto self = static_cast<id_t>(gettid());
  errno = 0;
  const int inherited = getpriority(PRIO_PROCESS, self);  // -1 is a valid nice value
  // Linux keeps nice values per thread, so the thread id lowers this worker alone. From 0 it goes
  // to 5; from 17 the sum 22 is cut to 19, the highest value. If the call fails, the worker just
  // keeps the inherited one.
  if (errno == 0) (void)setpriority(PRIO_PROCESS, self, std::min(inherited + WORKER_NICENESS, 19));
#endif
  // Both live as long as the thread and are reused from job to job; being the worker's own, they
  // need no lock.
  JobMesher mesher;
  GeneratedSkyLight light;
  std::unique_lock<std::mutex> lock(_mutex);
  for (;;) {
    // The lock is released only inside the wait or during a job, so a submitter holding it sees a
    // nonzero count only while some worker is in the wait.
    ++_idle;
    _work.wait(lock, [this] { return _stop || !_queue.empty() || (!_meshesHeld && !_meshQueue.empty()); });
    --_idle;
    if (_stop) return;
    // With no box queued, the wait's condition guarantees that meshes are not held and a build is
    // there, so front() is valid.
    if (_queue.empty()) {
      MeshJob* job = _meshQueue.front();
      _meshQueue.erase(_meshQueue.begin());
      job->state = State::Working;
      lock.unlock();
      BuildMeshes(*job, mesher);
      lock.lock();
      job->state = State::Ready;
      _done.notify_all();
      continue;
    }
    Box* box = _queue.front();
    _queue.erase(_queue.begin());
    // Marked before the lock is released: from here Drop must retire the box instead of reusing
    // buffers that are being written.
    box->state = State::Working;
    lock.unlock();
    Generate(*box, light);
    lock.lock();
    box->state = State::Ready;
    _done.notify_all();
  }
}

void GenerationPool::Generate(Box& box, GeneratedSkyLight& light) {
  // The cells come first because the light is computed from them.
  box.cells.Generate(box.minCorner, box.size, box.offsets);
  box.light.allLit = light.Light(box.minCorner, box.size, box.offsets, box.cells.cells.data(), box.light.light);
}

GeneratedSkyLight& GenerationPool::OwnLight() {
  if (!_ownLight) _ownLight = std::make_unique<GeneratedSkyLight>();
  return *_ownLight;
}

GenerationPool::Box* GenerationPool::Find(Int3 minCorner) const {
  for (Box* box : _handed)
    if (box->minCorner == minCorner) return box;
  return nullptr;
}

GenerationPool::Box* GenerationPool::FreeBox() {
  // Dropped boxes are collected here, when a box is next needed. The lock is for their states,
  // which workers write; the lists belong to the owning thread.
  if (!_retired.empty()) {
    std::lock_guard<std::mutex> lock(_mutex);
    std::erase_if(_retired, [this](Box* box) {
      if (box->state != State::Ready) return false;
      box->state = State::Free;
      _free.push_back(box);
      return true;
    });
  }
  if (_free.empty()) {
    // Each box has its own allocation, so the pointers held in the lists and by workers stay valid
    // when _boxes grows.
    _boxes.push_back(std::make_unique<Box>());
    return _boxes.back().get();
  }
  Box* box = _free.back();
  _free.pop_back();
  return box;
}

GenerationPool::Box* GenerationPool::PreparedBox(Int3 minCorner, Int3 size, Terrain::SeedOffsets offsets) {
  Box* box = FreeBox();
  box->minCorner = minCorner;
  box->size = size;
  box->offsets = offsets;
  box->cells.Prepare(minCorner, size);
  box->light.light.reserve(SkyLight::PaddedSize(box->cells.size));
  return box;
}

void GenerationPool::Submit(Int3 minCorner, Int3 size, Terrain::SeedOffsets offsets) {
  Box* box = PreparedBox(minCorner, size, offsets);
  _handed.push_back(box);
  // The box stays out of _queue; Take finds it Queued and generates it on the spot.
  if (_threads.empty()) {
    box->state = State::Queued;  // generated when taken
    return;
  }
  bool idle = false;  // a worker waits for work (one at work finds it when it looks next)
  {
    std::lock_guard<std::mutex> lock(_mutex);
    box->state = State::Queued;
    _queue.push_back(box);
    idle = _idle > 0;
  }
  // Notified after the lock is released, so the woken worker does not run straight into it.
  if (idle) _work.notify_one();
}

void GenerationPool::Drop(size_t i) {
  Box* box = _handed[i];
  _handed.erase(_handed.begin() + static_cast<std::ptrdiff_t>(i));
  std::lock_guard<std::mutex> lock(_mutex);
  if (box->state == State::Working) {
    _retired.push_back(box);
    return;
  }
  // Removes a box still Queued; for a Ready one there is nothing to erase.
  std::erase(_queue, box);
  box->state = State::Free;
  _free.push_back(box);
}

void GenerationPool::Clear() {
  while (!_handed.empty()) Drop(_handed.size() - 1);
  while (!_meshHanded.empty()) DropMeshes(_meshHanded.back()->chunk.ID());
  // Dropping has emptied the queues of handed-out work, so only jobs that workers are in the
  // middle of remain to be waited for.
  std::unique_lock<std::mutex> lock(_mutex);
  _done.wait(lock, [this] {
    return std::all_of(_retired.begin(), _retired.end(), [](const Box* b) { return b->state == State::Ready; }) &&
           std::all_of(_meshRetired.begin(), _meshRetired.end(),
                       [](const MeshJob* j) { return j->state == State::Ready; });
  });
  for (Box* box : _retired) {
    box->state = State::Free;
    _free.push_back(box);
  }
  _retired.clear();
  for (MeshJob* job : _meshRetired) {
    job->state = State::Free;
    _meshFree.push_back(job);
  }
  _meshRetired.clear();
}

// ---------------------------------------------------------------- meshes

GenerationPool::JobMesher& GenerationPool::OwnMesher() {
  if (!_ownMesher) _ownMesher = std::make_unique<JobMesher>();
  return *_ownMesher;
}

void GenerationPool::BuildMeshes(MeshJob& job, JobMesher& m) {
  // The mesher is reused, so the previous build's saved changes must go before this job's are set.
  ModifiedBlockTable& saved = m.world->modifiedBlocks;
  if (!saved.Empty()) saved.Clear();
  for (const ModifiedBlock& e : job.saved) saved.Set(e.position, e.name);
  ChunkNeighbours neighbours{};
  for (size_t f = 0; f < 6; ++f) neighbours[f] = job.present[f] ? &job.neighbours[f] : nullptr;
  m.mesher.BuildDetached(job.chunk, neighbours, *job.setup, job.out);
}

bool GenerationPool::HoldsMeshes(Int3 chunkID) const {
  return std::any_of(_meshHanded.begin(), _meshHanded.end(),
                     [chunkID](const MeshJob* j) { return j->chunk.ID() == chunkID; });
}

void GenerationPool::SubmitMeshes(const WorldChunk& chunk, const ChunkNeighbours& neighbours,
                                  std::shared_ptr<const ChunkDrawSetup> setup, const ModifiedBlockTable& saved) {
  // Keeps at most one build per chunk, which is why the searches by chunk ID can stop at the first
  // match.
  DropMeshes(chunk.ID());
  if (!_meshRetired.empty()) {
    std::lock_guard<std::mutex> lock(_mutex);
    std::erase_if(_meshRetired, [this](MeshJob* job) {
      if (job->state != State::Ready) return false;
      job->state = State::Free;
      _meshFree.push_back(job);
      return true;
    });
  }
  MeshJob* job = nullptr;
  if (_meshFree.empty()) {
    _meshJobs.push_back(std::make_unique<MeshJob>());
    job = _meshJobs.back().get();
  } else {
    job = _meshFree.back();
    _meshFree.pop_back();
  }
  job->chunk.CopyStoreFrom(chunk);
  for (size_t f = 0; f < 6; ++f) {
    // A reused job may still hold an old copy at a face that now has no neighbour; present[f]
    // makes BuildMeshes pass nullptr there.
    job->present[f] = neighbours[f] != nullptr;
    if (neighbours[f]) job->neighbours[f].CopyFacingLayerFrom(*neighbours[f], f);
  }
  job->saved.clear();
  // One cell more on every side: a chunk 16 wide starting at 32 asks from 31 with size 18, so
  // cells 31 to 48.
  saved.ForEachInBox(chunk.ID() - Int3(1), chunk._size + Int3(2),
                     [job](const ModifiedBlock& e) { job->saved.push_back(e); });
  job->setup = std::move(setup);
  _meshHanded.push_back(job);
  if (_threads.empty()) {
    job->state = State::Queued;  // built when taken
    return;
  }
  bool idle = false;  // a worker waits for work (one at work finds it when it looks next)
  {
    std::lock_guard<std::mutex> lock(_mutex);
    job->state = State::Queued;
    _meshQueue.push_back(job);
    idle = _idle > 0;
  }
  if (idle) _work.notify_one();
}

void GenerationPool::DropMeshes(Int3 chunkID) {
  const auto at = std::find_if(_meshHanded.begin(), _meshHanded.end(),
                               [chunkID](const MeshJob* j) { return j->chunk.ID() == chunkID; });
  if (at == _meshHanded.end()) return;
  MeshJob* job = *at;
  _meshHanded.erase(at);
  std::lock_guard<std::mutex> lock(_mutex);
  if (job->state == State::Working) {
    _meshRetired.push_back(job);
    return;
  }
  std::erase(_meshQueue, job);
  job->state = State::Free;
  _meshFree.push_back(job);
}

void GenerationPool::FreeMeshJob(MeshJob* job) {
  // No lock is needed: ReadyMeshes has reported the job finished, so no worker refers to it any
  // more.
  job->state = State::Free;
  _meshFree.push_back(job);
}

void GenerationPool::HoldMeshBuilds(bool held) {
  {
    const std::lock_guard<std::mutex> lock(_mutex);
    _meshesHeld = held;
  }
  // Builds queued during a hold left the workers asleep, so all of them are woken to look again.
  _work.notify_all();
}

bool GenerationPool::ReadyMeshes(MeshJob& job, bool wait) {
  std::unique_lock<std::mutex> lock(_mutex);
  for (;;) {
    if (job.state == State::Ready) return true;
    if (!wait) return false;
    // This also covers a pool without threads and held builds, which no worker would start.
    if (job.state == State::Queued) {
      // Nobody took it: this thread builds it.
      std::erase(_meshQueue, &job);
      job.state = State::Working;
      lock.unlock();
      BuildMeshes(job, OwnMesher());
      lock.lock();
      job.state = State::Ready;
      return true;
    }
    // A worker has it. Meanwhile this thread builds the oldest one nobody took, or waits.
    if (!_meshQueue.empty()) {
      MeshJob* other = _meshQueue.front();
      _meshQueue.erase(_meshQueue.begin());
      other->state = State::Working;
      lock.unlock();
      BuildMeshes(*other, OwnMesher());
      lock.lock();
      // The other job stays in _meshHanded, so its result waits there for its own turn; the loop
      // then tests the wanted job again.
      other->state = State::Ready;
      continue;
    }
    // Any finished box or build wakes this, so the loop checks the state again instead of assuming
    // the wanted job is done.
    _done.wait(lock);
  }
}

WorldChunk::GeneratedCells& GenerationPool::Take(Int3 minCorner, Int3 size, Terrain::SeedOffsets offsets, bool help,
                                                 PrelitBox* light) {
  const auto at =
      std::find_if(_handed.begin(), _handed.end(), [minCorner](const Box* b) { return b->minCorner == minCorner; });
  Box* box = nullptr;
  if (at != _handed.end()) {
    const auto i = static_cast<size_t>(at - _handed.begin());
    if (_handed[i]->size == size && _handed[i]->offsets.ox == offsets.ox && _handed[i]->offsets.oz == offsets.oz) {
      box = _handed[i];
      _handed.erase(at);
    } else {
      Drop(i);  // handed out for another world
    }
  }
  if (!box) {
    // Never handed out: generated here; no worker sees this box.
    box = PreparedBox(minCorner, size, offsets);
    // Marked Queued though it is in no queue, so that the loop below generates it through the same
    // branch as an untaken box.
    box->state = State::Queued;
  }
  std::unique_lock<std::mutex> lock(_mutex);
  for (;;) {
    if (box->state == State::Ready) break;
    if (box->state == State::Queued) {
      // Nobody took it: this thread does.
      std::erase(_queue, box);
      box->state = State::Working;
      lock.unlock();
      Generate(*box, OwnLight());
      lock.lock();
      box->state = State::Ready;
      break;
    }
    if (!help) {
      // A worker has it, but may not be running just now: rather than wait on it, this thread
      // generates the same box itself (a fraction of a chunk's load), and the worker's copy is
      // freed once it is done.
      _retired.push_back(box);
      // Must come before PreparedBox: _retired is not empty now, so FreeBox locks this same mutex
      // and would deadlock.
      lock.unlock();
      box = PreparedBox(minCorner, size, offsets);
      Generate(*box, OwnLight());
      lock.lock();
      break;
    }
    // A worker has it. Meanwhile this thread generates the oldest box nobody took, or waits.
    if (!_queue.empty()) {
      Box* other = _queue.front();
      _queue.erase(_queue.begin());
      other->state = State::Working;
      lock.unlock();
      Generate(*other, OwnLight());
      lock.lock();
      other->state = State::Ready;
      continue;
    }
    _done.wait(lock);
  }
  box->state = State::Free;
  lock.unlock();
  // The box is already free while the caller reads the returned cells, so the next call on the
  // pool may reuse it.
  _free.push_back(box);
  if (light) std::swap(*light, box->light);
  return box->cells;
}
