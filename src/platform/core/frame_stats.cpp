#include "platform/core/frame_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

#ifdef __EMSCRIPTEN__
#include <emscripten/heap.h>
#endif

double FrameStats::Percentile(double p) const {
  if (_samples.empty()) return 0;
  std::vector<double> sorted = _samples;
  std::sort(sorted.begin(), sorted.end());
  const double rank = std::ceil(std::clamp(p, 0.0, 100.0) / 100.0 * static_cast<double>(sorted.size()));
  const size_t index = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
  return sorted[std::min(index, sorted.size() - 1)];
}

double FrameStats::Max() const { return _samples.empty() ? 0 : *std::max_element(_samples.begin(), _samples.end()); }

double PeakResidentMemoryMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

double CurrentResidentMemoryMb() {
#ifdef __EMSCRIPTEN__
  // A page has no /proc: what it holds is its WebAssembly memory, which only grows.
  return static_cast<double>(emscripten_get_heap_size()) / (1024.0 * 1024.0);
#else
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
#endif
}
