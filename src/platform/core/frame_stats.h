// Frame-time figures for the headless timing mode and the statistics line printed on exit.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class FrameStats {
 public:
  void Add(double milliseconds) { _samples.push_back(milliseconds); }
  size_t Count() const { return _samples.size(); }
  // Nearest-rank percentile (p in 0..100) of the samples so far; 0 with no samples.
  double Percentile(double p) const;
  double Max() const;

 private:
  std::vector<double> _samples;
};

// Peak resident memory of this process in megabytes.
double PeakResidentMemoryMb();
// Resident memory in use now, in megabytes.
double CurrentResidentMemoryMb();
