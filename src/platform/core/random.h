// A pseudo-random sequence. Each open world owns one (its WorldState's), which its ore and plant
// draws, bone meal and music consume in the order they happen; the title screen owns another for
// new world seeds. xoshiro128** keeps the whole state in 16 bytes, so saving and restoring it
// (or working on a copy) costs nothing, and its output is identical on every platform.
#pragma once

#include <cstdint>

class Random {
 public:
  // The generator's whole state, a plain copyable value.
  struct State {
    uint32_t s[4] = {0, 0, 0, 0};
    friend bool operator==(const State&, const State&) = default;
  };

  // Seed 0's sequence.
  Random() = default;
  explicit Random(int32_t seed) : _state(SeededState(seed)) {}
  // A sequence started from the operating system's entropy, different on every launch.
  static Random FromEntropy();

  // Reseeds from a 32-bit seed: equal seeds give equal sequences.
  void InitState(int32_t seed);
  // Reseeds from the operating system's entropy.
  void InitFromEntropy();
  State GetState() const { return _state; }
  // An all-zero state would make the generator emit zeros forever; it is replaced by seed 0's state.
  void SetState(const State& state);

  // Uniform in [min, maxExclusive); returns min without drawing when the range is empty.
  int32_t RangeInt(int32_t min, int32_t maxExclusive);
  // Uniform in [0, 1], both ends included (23 random bits over 2^23 - 1).
  float Value() { return ValueFromBits(NextValueBits()); }
  // Value() in two halves, for loops that only compare the value against a fixed limit:
  // `Value() < limit` draws the same as `NextValueBits() < CountValuesBelow(limit)`.
  uint32_t NextValueBits() { return NextUInt32() >> 9; }
  static float ValueFromBits(uint32_t bits) { return static_cast<float>(bits) / 8388607.0f; }
  // How many of the 2^23 outcomes of NextValueBits() give a Value() below `limit`.
  static uint32_t CountValuesBelow(float limit);
  // Uniform in [min, max], both ends included.
  float Range(float min, float max) { return min + (max - min) * Value(); }

  // The next raw 32-bit output (xoshiro128**).
  uint32_t NextUInt32() {
    uint32_t* s = _state.s;
    const uint32_t result = RotateLeft(s[1] * 5u, 7) * 9u;
    const uint32_t t = s[1] << 9;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = RotateLeft(s[3], 11);
    return result;
  }

 private:
  static constexpr uint32_t RotateLeft(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
  // splitmix64 spreads a small seed over all state bits, so seeds 0, 1, 2 start far apart.
  static constexpr uint64_t SplitMix64(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  static constexpr State SeededState(int32_t seed) {
    uint64_t x = static_cast<uint32_t>(seed);
    const uint64_t a = SplitMix64(x);
    const uint64_t b = SplitMix64(x);
    // splitmix64 is a bijection of its counter, so a and b are never both zero: the state is
    // never the all-zero one.
    return State{{static_cast<uint32_t>(a), static_cast<uint32_t>(a >> 32), static_cast<uint32_t>(b),
                  static_cast<uint32_t>(b >> 32)}};
  }

  State _state = SeededState(0);
};
