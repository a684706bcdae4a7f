#include "platform/core/random.h"

#include <random>

void Random::InitState(int32_t seed) { _state = SeededState(seed); }

Random Random::FromEntropy() {
  Random r;
  r.InitFromEntropy();
  return r;
}

void Random::InitFromEntropy() {
  std::random_device device;
  const uint32_t seed = device();
  InitState(static_cast<int32_t>(seed));
}

void Random::SetState(const State& state) {
  if (state == State{}) {
    _state = SeededState(0);
    return;
  }
  _state = state;
}

int32_t Random::RangeInt(int32_t min, int32_t maxExclusive) {
  if (maxExclusive <= min) return min;
  const uint32_t span = static_cast<uint32_t>(static_cast<int64_t>(maxExclusive) - min);
  // Lemire's multiply-and-reject: unbiased, and the rejection branch is almost never taken.
  uint64_t product = static_cast<uint64_t>(NextUInt32()) * span;
  uint32_t low = static_cast<uint32_t>(product);
  if (low < span) {
    const uint32_t threshold = (0u - span) % span;
    while (low < threshold) {
      product = static_cast<uint64_t>(NextUInt32()) * span;
      low = static_cast<uint32_t>(product);
    }
  }
  return static_cast<int32_t>(static_cast<int64_t>(min) + static_cast<int64_t>(product >> 32));
}

uint32_t Random::CountValuesBelow(float limit) {
  // ValueFromBits is monotonic (a correctly rounded division by a positive constant), so the
  // outcomes below the limit are exactly 0..count-1; binary-search the count.
  uint32_t lo = 0, hi = 1u << 23;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (ValueFromBits(mid) < limit)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}
