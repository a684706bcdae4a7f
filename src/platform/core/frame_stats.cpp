#include "platform/core/frame_stats.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#ifdef __EMSCRIPTEN__
#include <emscripten/heap.h>
#endif

namespace {
// Buckets grow by this factor from SMALLEST; values above the last bucket's range share it.
constexpr double BUCKET_GROWTH = 1.0005;
constexpr double SMALLEST = 1e-6;
constexpr size_t BUCKETS = 2 + 55280;  // zero bucket, then up to 1e6 (ln(1e12) / ln(1.0005))
}  // namespace

size_t FrameStats::BucketOf(double value) {
  if (!(value > 0)) return 0;
  if (value <= SMALLEST) return 1;
  const double k = std::log(value / SMALLEST) / std::log(BUCKET_GROWTH);
  return std::min(BUCKETS - 1, 1 + static_cast<size_t>(k));
}

void FrameStats::Add(double value) {
  _max = _count == 0 ? value : std::max(_max, value);
  ++_count;
  if (_buckets.empty()) {
    _samples.push_back(value);
    if (_samples.size() >= EXACT_SAMPLES) FoldIntoBuckets();
  } else {
    ++_buckets[BucketOf(value)];
  }
}

void FrameStats::FoldIntoBuckets() {
  _buckets.assign(BUCKETS, 0);
  for (double v : _samples) ++_buckets[BucketOf(v)];
  std::vector<double>().swap(_samples);
}

double FrameStats::Percentile(double p) const {
  if (_count == 0) return 0;
  const double rank = std::ceil(std::clamp(p, 0.0, 100.0) / 100.0 * static_cast<double>(_count));
  const size_t index = std::min(rank < 1 ? 0 : static_cast<size_t>(rank) - 1, _count - 1);
  if (_buckets.empty()) {
    std::vector<double> sorted = _samples;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(index), sorted.end());
    return sorted[index];
  }
  size_t seen = 0;
  for (size_t b = 0; b < _buckets.size(); ++b) {
    seen += _buckets[b];
    if (seen > index) {
      if (b == 0) return 0;
      // The middle of the bucket (geometrically), never above the largest sample.
      const double middle = SMALLEST * std::pow(BUCKET_GROWTH, static_cast<double>(b - 1) + 0.5);
      return std::min(middle, _max);
    }
  }
  return _max;
}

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
