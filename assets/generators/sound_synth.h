// Small synthesis kit for the build-time sound generator: a seeded noise source, filters,
// envelopes and a room reverb. Everything is deterministic so the same sources give the same
// files on every machine.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace Synth {

constexpr float PI = 3.14159265358979f;
constexpr float TAU = 2 * PI;

// xorshift64*: fast, good enough for audio noise, and identical everywhere.
class Rng {
 public:
  explicit Rng(uint64_t seed) : _state(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) { Next(); }
  uint64_t Next() {
    _state ^= _state >> 12;
    _state ^= _state << 25;
    _state ^= _state >> 27;
    return _state * 0x2545F4914F6CDD1Dull;
  }
  float Uniform() { return static_cast<float>(Next() >> 40) / static_cast<float>(1ull << 24); }  // [0, 1)
  float Range(float lo, float hi) { return lo + (hi - lo) * Uniform(); }
  float Noise() { return 2 * Uniform() - 1; }
  int Below(int n) { return static_cast<int>(Uniform() * static_cast<float>(n)); }

 private:
  uint64_t _state;
};

// Second-order sections after the well-known cookbook formulas; coefficients can be changed per
// sample for sweeps.
class Biquad {
 public:
  void Lowpass(float freq, float q, float rate);
  void Highpass(float freq, float q, float rate);
  void Bandpass(float freq, float q, float rate);  // 0 dB peak gain
  float Process(float x) {
    const float y = _b0 * x + _b1 * _x1 + _b2 * _x2 - _a1 * _y1 - _a2 * _y2;
    _x2 = _x1;
    _x1 = x;
    _y2 = _y1;
    _y1 = y;
    return y;
  }

 private:
  void Set(float b0, float b1, float b2, float a0, float a1, float a2);
  float _b0 = 1, _b1 = 0, _b2 = 0, _a1 = 0, _a2 = 0;
  float _x1 = 0, _x2 = 0, _y1 = 0, _y2 = 0;
};

class OnePole {
 public:
  void Lowpass(float freq, float rate) { _a = 1 - std::exp(-TAU * freq / rate); }
  float Process(float x) { return _y += _a * (x - _y); }

 private:
  float _a = 1, _y = 0;
};

// Attack then exponential decay with time constant `decay` (seconds), peak 1 at `attack`.
inline float Hit(float t, float attack, float decay) {
  if (t < 0) return 0;
  if (t < attack) return t / attack;
  return std::exp(-(t - attack) / decay);
}

// Raised-cosine window over [0, length].
inline float Hann(float t, float length) {
  if (t < 0 || t > length) return 0;
  return 0.5f - 0.5f * std::cos(TAU * t / length);
}

inline float Midi(float note) { return 440.0f * std::pow(2.0f, (note - 69) / 12); }

using Buffer = std::vector<float>;

// A Schroeder room: four combs into two all-passes, mixed with the dry signal.
void Reverb(Buffer& b, float rate, float roomSeconds, float wet);
// Linear fades at both ends, in seconds.
void Fade(Buffer& b, float rate, float in, float out);
// Scales so the largest magnitude is `peak`; a silent buffer stays silent.
void Normalize(Buffer& b, float peak);
// Makes the end flow into the start over `seconds` (equal-power cross-fade); the buffer must hold
// the loop plus `seconds` of extra material at its end, which is consumed.
void MakeLoop(Buffer& b, float rate, float seconds);

}  // namespace Synth
