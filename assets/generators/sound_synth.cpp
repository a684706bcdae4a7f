/*
 * Designs two-pole filters and processes whole sample buffers in place. Each filter design hands
 * raw coefficients to Set, which leaves the sample history alone, so a sweep can retune between
 * Process calls. The buffer functions share no state, and only MakeLoop changes the length.
 */
#include "sound_synth.h"

#include <algorithm>

namespace Synth {

void Biquad::Set(float b0, float b1, float b2, float a0, float a1, float a2) {
  _b0 = b0 / a0;
  _b1 = b1 / a0;
  _b2 = b2 / a0;
  _a1 = a1 / a0;
  _a2 = a2 / a0;
}

void Biquad::Lowpass(float freq, float q, float rate) {
  // The cap keeps w below PI, so alpha stays positive for positive freq and q; at 44100 Hz it is
  // 19845 Hz.
  const float w = TAU * std::min(freq, 0.45f * rate) / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
  Set((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

void Biquad::Highpass(float freq, float q, float rate) {
  const float w = TAU * std::min(freq, 0.45f * rate) / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
  Set((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

void Biquad::Bandpass(float freq, float q, float rate) {
  const float w = TAU * std::min(freq, 0.45f * rate) / rate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
  Set(alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha);
}

void Reverb(Buffer& b, float rate, float roomSeconds, float wet) {
  // Mutually prime delays keep the combs from ringing together.
  const float combMs[4] = {29.7f, 37.1f, 41.1f, 43.7f};
  const float allpassMs[2] = {5.0f, 1.7f};
  const size_t n = b.size();
  Buffer sum(n, 0.0f);
  for (float ms : combMs) {
    const size_t d = std::max<size_t>(1, static_cast<size_t>(ms * 0.001f * rate));
    // Each trip round the line multiplies by g: 29.7 ms in a 1 s room gives about 0.81, and some
    // 34 trips reach 0.001.
    const float g = std::pow(0.001f, (ms * 0.001f) / roomSeconds);  // -60 dB after roomSeconds
    Buffer line(d, 0.0f);
    float damp = 0;
    size_t p = 0;
    for (size_t i = 0; i < n; ++i) {
      const float out = line[p];
      damp += 0.3f * (out - damp);  // darker tail, like a real room
      line[p] = b[i] + g * damp;
      sum[i] += out * 0.25f;
      p = (p + 1) % d;
    }
  }
  for (float ms : allpassMs) {
    const size_t d = std::max<size_t>(1, static_cast<size_t>(ms * 0.001f * rate));
    Buffer line(d, 0.0f);
    size_t p = 0;
    for (size_t i = 0; i < n; ++i) {
      const float delayed = line[p];
      const float in = sum[i];
      line[p] = in + 0.5f * delayed;
      sum[i] = delayed - 0.5f * in;
      p = (p + 1) % d;
    }
  }
  // The length stays n, so any tail still ringing at the end is cut off.
  for (size_t i = 0; i < n; ++i) b[i] = (1 - wet) * b[i] + wet * sum[i];
}

void Fade(Buffer& b, float rate, float in, float out) {
  const size_t n = b.size();
  const size_t fi = std::min(n, static_cast<size_t>(in * rate));
  const size_t fo = std::min(n, static_cast<size_t>(out * rate));
  for (size_t i = 0; i < fi; ++i) b[i] *= static_cast<float>(i) / static_cast<float>(fi);
  // Counts back from the end, so the last sample becomes zero; where both fades overlap, their
  // gains multiply.
  for (size_t i = 0; i < fo; ++i) b[n - 1 - i] *= static_cast<float>(i) / static_cast<float>(fo);
}

void Normalize(Buffer& b, float peak) {
  float m = 0;
  for (float s : b) m = std::max(m, std::fabs(s));
  if (m <= 0) return;
  const float k = peak / m;
  for (float& s : b) s *= k;
}

void MakeLoop(Buffer& b, float rate, float seconds) {
  const size_t f = static_cast<size_t>(seconds * rate);
  // Beyond 2 * f samples, the head being written never overlaps the tail being read; shorter
  // buffers stay unchanged.
  if (f == 0 || b.size() <= 2 * f) return;
  const size_t loop = b.size() - f;
  for (size_t i = 0; i < f; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(f);
    // At i = 0 this is exactly b[loop], the sample that followed the new last one, so the wrap is
    // continuous.
    b[i] = b[i] * std::sin(0.5f * PI * t) + b[loop + i] * std::cos(0.5f * PI * t);
  }
  b.resize(loop);
}

}  // namespace Synth
