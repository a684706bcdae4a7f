// Frame-time figures for the headless timing mode and the statistics line printed on exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Keeps every sample exactly up to EXACT_SAMPLES; a longer run folds them into buckets a
// factor of 1.0005 wide, so a run of hours at any frame rate holds a fixed amount of memory and
// its percentiles are within 0.05 % (the count and the maximum stay exact). The exact part is
// kept small (a minute of frames): the frame runner keeps six of these for every run, and
// exact samples held for longer made a long session's memory climb in steps for half an hour.
class FrameStats {
 public:
  static constexpr size_t EXACT_SAMPLES = size_t{1} << 12;

  void Add(double value);
  size_t Count() const { return _count; }
  // Nearest-rank percentile (p in 0..100) of the samples so far; 0 with no samples.
  double Percentile(double p) const;
  double Max() const { return _count ? _max : 0; }
  // Bytes of samples and buckets held now.
  size_t HeldBytes() const { return _samples.capacity() * sizeof(double) + _buckets.capacity() * sizeof(uint32_t); }

 private:
  void FoldIntoBuckets();
  static size_t BucketOf(double value);

  std::vector<double> _samples;    // while the run is short
  std::vector<uint32_t> _buckets;  // after: bucket 0 holds values <= 0 (and NaN)
  size_t _count = 0;
  double _max = 0;
};

// Peak resident memory of this process in megabytes.
double PeakResidentMemoryMb();
// Resident memory in use now, in megabytes.
double CurrentResidentMemoryMb();
