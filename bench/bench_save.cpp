/*
 * Times opening a saved world whose file holds a million block lines over 200,000 positions. The
 * text is built once in memory; each iteration then closes the world and writes that text back to
 * disk with the clock paused, so that OpenWorld alone is timed, on the same full file. Everything
 * lives in a per-process temporary folder, removed at the end.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "persistence/save_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/types.h"
#include "platform/io/data_files.h"
#include "world/block_type.h"

namespace {

constexpr const char* WORLD_ID = "6b1c7a52-0d3e-4f9a-8c21-5e4d3b2a1f00";
constexpr size_t POSITIONS = 200'000;
constexpr size_t LINES = 1'000'000;

// A long session's world file: every position written at least once, the rest of the lines
// rewriting random positions, in random order, over a play area of a few hundred blocks.
std::string MakeWorldFile() {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> xz(-400, 400), y(0, 127), code(0, 20);
  std::vector<Int3> positions;
  positions.reserve(POSITIONS);
  {
    // One flag per cell, about 82 MB, freed with this block. Adding 400 shifts x and z from
    // -400..400 to 0..800, so the last index is 82,124,927.
    std::vector<char> used(size_t{801} * 128 * 801, 0);
    while (positions.size() < POSITIONS) {
      const Int3 p(xz(rng), y(rng), xz(rng));
      char& u = used[(static_cast<size_t>(p.x + 400) * 128 + static_cast<size_t>(p.y)) * 801 +
                     static_cast<size_t>(p.z + 400)];
      if (u) continue;
      u = 1;
      positions.push_back(p);
    }
  }
  std::vector<size_t> order(LINES);
  // The first 200,000 entries name each position once, which random picks alone would not ensure.
  for (size_t i = 0; i < LINES; ++i) order[i] = i < POSITIONS ? i : rng() % POSITIONS;
  std::shuffle(order.begin(), order.end(), rng);
  std::string text;
  text.reserve(LINES * 16);
  for (size_t i : order)
    text += SaveManager::BlockToSaveString(positions[i], SaveManager::GetBlockName(static_cast<char>('a' + code(rng))));
  return text;
}

void BM_Condense1M(benchmark::State& state) {
  Log::SetEcho(false);
  (void)BlockType::Count();  // load the catalogue outside the timed loop
  const auto dir = std::filesystem::temp_directory_path() / ("blockgame-bench-save-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  DataFiles::SetFolder(dir);
  const std::string original = MakeWorldFile();
  const auto path = DataFiles::PathFor(std::string("/world-") + WORLD_ID + ".dat");
  Engine engine;
  SaveManager& saves = *engine.CreateObject("Save Manager")->AddComponent<SaveManager>();
  for (auto _ : state) {
    state.PauseTiming();
    saves.CloseWorld();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // clock resumes.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(original.data(), static_cast<std::streamsize>(original.size()));
    state.ResumeTiming();
    const bool opened = saves.OpenWorld(WORLD_ID);
    benchmark::DoNotOptimize(opened);
  }
  state.counters["kept"] = static_cast<double>(saves.modifiedBlocks().Size());
  // Multiplied by the iterations and divided by the measured time: 500 ms per open gives 2,000,000
  // lines/s.
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(LINES), benchmark::Counter::kIsIterationInvariantRate);
  saves.CloseWorld();
  std::filesystem::remove_all(dir);
  Log::SetEcho(true);
}
BENCHMARK(BM_Condense1M)->Unit(benchmark::kMillisecond);

}  // namespace
