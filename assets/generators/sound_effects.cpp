/*
 * Builds mono effects out of filtered noise, decaying sines and gliding thumps. The small helpers
 * add their layer to a buffer that starts as silence, so a recipe is a stack of calls sharing one
 * random generator. Block and Effect look the recipe up by name, seed the generator from fixed
 * data, run the recipe and scale the result to a chosen peak. Because the layers draw from the
 * same generator in turn, reordering them or adding one changes the noise of those that follow.
 */
#include "sound_effects.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>

using namespace Synth;

namespace {

constexpr float RATE = SoundRecipes::EFFECT_RATE;

// The length is cut to whole samples, and the zeros let every layer simply add itself.
Buffer Silence(float seconds) { return Buffer(static_cast<size_t>(seconds * RATE), 0.0f); }
float TimeOf(size_t i) { return static_cast<float>(i) / RATE; }

// Short noise bursts scattered over the sound: the crunch of grains under a foot.
void Grains(Buffer& b, Rng& rng, float perSecond, float grainSeconds, float lo, float hi,
            const std::function<float(float)>& envelope) {
  const float length = TimeOf(b.size());
  Biquad band;
  // Centres the band on the geometric mean and derives its sharpness from centre over width. For
  // 1800 to 6500 Hz the centre is about 3421 Hz and the sharpness 3421 / 4700 + 0.3, about 1.03.
  band.Bandpass(std::sqrt(lo * hi), std::sqrt(lo * hi) / (hi - lo) + 0.3f, RATE);
  Buffer grains(b.size(), 0.0f);
  // Exponentially distributed gaps make the grains arrive irregularly, perSecond of them on
  // average. The factor 0.999 keeps the logarithm's argument at 0.001 or more, so a gap stays
  // below about 6.9 / perSecond. perSecond must be above zero.
  for (float t = rng.Range(0, 1 / perSecond); t < length; t += -std::log(1 - rng.Uniform() * 0.999f) / perSecond) {
    const float amp = rng.Range(0.3f, 1.0f) * envelope(t);
    const float len = grainSeconds * rng.Range(0.5f, 1.5f);
    const size_t start = static_cast<size_t>(t * RATE);
    const size_t count = static_cast<size_t>(len * RATE);
    // Overlapping grains add up, and one that reaches past the end of the buffer is cut there.
    for (size_t k = 0; k < count && start + k < b.size(); ++k)
      grains[start + k] += amp * rng.Noise() * Hann(TimeOf(k), len);
  }
  // The grains are gathered in their own buffer so that the filter touches only them, not the
  // layers already in b.
  for (size_t i = 0; i < b.size(); ++i) b[i] += band.Process(grains[i]);
}

// Band-limited noise shaped by an envelope.
void Bed(Buffer& b, Rng& rng, float lo, float hi, float gain, const std::function<float(float)>& envelope) {
  Biquad hp, lp;
  hp.Highpass(lo, 0.7f, RATE);
  lp.Lowpass(hi, 0.7f, RATE);
  for (size_t i = 0; i < b.size(); ++i) b[i] += gain * envelope(TimeOf(i)) * lp.Process(hp.Process(rng.Noise()));
}

// Decaying sine partials: the ring of a struck body.
struct Mode {
  // freq is in hertz before scaling; decay is the time in seconds in which the partial falls to
  // 1/e, about 37%.
  float freq, amp, decay;
};
void Modes(Buffer& b, float at, const std::vector<Mode>& modes, float scale) {
  for (const Mode& m : modes) {
    for (size_t i = static_cast<size_t>(at * RATE); i < b.size(); ++i) {
      // Time counts from the strike, so each sine starts near zero and needs no attack ramp.
      const float t = TimeOf(i) - at;
      b[i] += m.amp * std::exp(-t / m.decay) * std::sin(TAU * m.freq * scale * t);
    }
  }
}

// A sine whose pitch glides exponentially from f0 to f1: thumps and booms.
void Thump(Buffer& b, float f0, float f1, float glide, float decay, float amp) {
  float phase = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = TimeOf(i);
    // From 140 to 70 Hz with a glide of 0.02 s, the pitch is about 96 Hz after 20 ms.
    const float f = f1 + (f0 - f1) * std::exp(-t / glide);
    // The phase is summed sample by sample because the frequency changes; each step then advances
    // by exactly the current pitch.
    phase += TAU * f / RATE;
    b[i] += amp * Hit(t, 0.002f, decay) * std::sin(phase);
  }
}

// ---------------------------------------------------------------------------- block families

// Steps are short and soft; digs are longer and fuller. `v` is a per-variant spread of pitch
// and length so four steps in a row do not sound copied.
void Grass(Buffer& b, Rng& rng, bool dig, float v) {
  const float d = dig ? 0.09f : 0.05f;
  Bed(b, rng, 1200 * v, 5000 * v, 0.35f, [&](float t) { return Hit(t, 0.006f, d); });
  // The grains decay 1.3 times as slowly as the bed, 0.117 s against 0.09 s for a dig, so the
  // rustle outlasts the first brush.
  Grains(b, rng, dig ? 420.0f : 300.0f, 0.003f, 1800 * v, 6500 * v, [&](float t) { return Hit(t, 0.01f, d * 1.3f); });
}

void Dirt(Buffer& b, Rng& rng, bool dig, float v) {
  const float d = dig ? 0.10f : 0.05f;
  Bed(b, rng, 150 * v, 1100 * v, 0.9f, [&](float t) { return Hit(t, 0.004f, d); });
  // The falling thump gives the weight; the noise around it stays below roughly 1.1 kHz, which
  // keeps the sound dull.
  Thump(b, 140 * v, 70 * v, 0.02f, dig ? 0.06f : 0.035f, 0.5f);
  Grains(b, rng, 140, 0.004f, 500 * v, 1800 * v, [&](float t) { return Hit(t, 0.01f, d); });
}

void Stone(Buffer& b, Rng& rng, bool dig, float v) {
  Bed(b, rng, 1500 * v, 6000 * v, 0.5f, [&](float t) { return Hit(t, 0.001f, 0.012f); });
  // The partials are not whole multiples of the lowest (1370 / 820 is about 1.67), so they read as
  // a hard knock and not as a note. Higher ones die sooner.
  Modes(b, 0, {{820, 0.35f, 0.03f}, {1370, 0.25f, 0.022f}, {2210, 0.18f, 0.015f}, {3050, 0.1f, 0.01f}}, v);
  if (dig) {
    // Crumbling chips after the strike.
    Grains(b, rng, 260, 0.003f, 1500 * v, 5000 * v, [](float t) { return 0.8f * Hit(t - 0.02f, 0.01f, 0.08f); });
    Thump(b, 220 * v, 110 * v, 0.015f, 0.04f, 0.4f);
  }
}

void Sand(Buffer& b, Rng& rng, bool dig, float v) {
  const float d = dig ? 0.12f : 0.07f;
  Bed(b, rng, 2500 * v, 9000 * v, 0.6f, [&](float t) { return Hit(t, 0.02f, d); });
  Grains(b, rng, 500, 0.002f, 3000 * v, 9000 * v, [&](float t) { return 0.5f * Hit(t, 0.02f, d); });
  // This low layer ignores v, so the body of the step stays put while the hiss above it varies.
  Bed(b, rng, 200, 900, 0.3f, [&](float t) { return Hit(t, 0.01f, 0.03f); });
}

void Gravel(Buffer& b, Rng& rng, bool dig, float v) {
  const float d = dig ? 0.11f : 0.07f;
  // Here the dense grains are the main layer and the bed, with its shorter decay, only fills the
  // gaps.
  Grains(b, rng, dig ? 900.0f : 650.0f, 0.004f, 900 * v, 4500 * v, [&](float t) { return Hit(t, 0.008f, d); });
  Bed(b, rng, 300 * v, 2000 * v, 0.35f, [&](float t) { return Hit(t, 0.004f, d * 0.6f); });
}

void Wood(Buffer& b, Rng& rng, bool dig, float v) {
  Bed(b, rng, 800 * v, 4000 * v, 0.4f, [](float t) { return Hit(t, 0.001f, 0.008f); });
  Modes(b, 0, {{190, 0.6f, 0.07f}, {410, 0.4f, 0.05f}, {690, 0.25f, 0.035f}, {1120, 0.12f, 0.02f}}, v);
  if (dig) {
    // A splintering crack on top of the knock.
    Grains(b, rng, 350, 0.002f, 1500 * v, 5000 * v, [](float t) { return 0.7f * Hit(t - 0.01f, 0.005f, 0.06f); });
    // A second, weaker knock 90 ms later; even the shortest dig buffer, about 0.34 s, leaves it
    // room to ring.
    Modes(b, 0.09f, {{175, 0.35f, 0.06f}, {380, 0.2f, 0.04f}}, v);
  }
}

void Leaves(Buffer& b, Rng& rng, bool dig, float v) {
  // Taken from the buffer, since Block varies the length at random and the Hann envelope must span
  // all of it.
  const float length = TimeOf(b.size());
  // Fluttering: noise whose level wobbles at a few tens of hertz.
  OnePole wobble;
  wobble.Lowpass(35, RATE);
  Biquad hp, lp;
  hp.Highpass(2500 * v, 0.7f, RATE);
  lp.Lowpass(10000, 0.7f, RATE);
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = TimeOf(i);
    // Noise filtered down to 35 Hz is weak, hence the gain of 6. Negative levels are cut to zero,
    // which leaves short gaps between the flutters.
    const float flutter = std::max(0.0f, 0.4f + 6 * wobble.Process(rng.Noise()));
    b[i] += 0.6f * flutter * Hann(t, length) * lp.Process(hp.Process(rng.Noise()));
  }
  Grains(b, rng, dig ? 180.0f : 90.0f, 0.004f, 2000, 7000, [&](float t) { return 0.5f * Hann(t, length); });
}

// ---------------------------------------------------------------------------- effects

Buffer Splash(Rng& rng) {
  Buffer b = Silence(1.0f);
  Biquad band;
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = TimeOf(i);
    // The centre sinks from 3300 Hz towards 700 Hz and passes about 1656 Hz at 0.15 s, so the
    // splash darkens as it dies.
    band.Bandpass(700 + 2600 * std::exp(-t / 0.15f), 0.8f, RATE);
    b[i] = Hit(t, 0.01f, 0.22f) * band.Process(rng.Noise());
  }
  // Bubbles: short rising chirps.
  for (int k = 0; k < 14; ++k) {
    // Separate declarators are evaluated left to right, which fixes the order of the random draws;
    // as arguments of one call they would have no fixed order.
    const float at = rng.Range(0.05f, 0.75f), f0 = rng.Range(350, 900), len = rng.Range(0.02f, 0.05f);
    const float amp = 0.25f * std::exp(-at / 0.4f);
    float phase = 0;
    for (size_t i = static_cast<size_t>(at * RATE); i < b.size() && TimeOf(i) < at + len; ++i) {
      const float u = (TimeOf(i) - at) / len;
      // The pitch climbs from f0 to 2.5 times f0 over the bubble: u runs from 0 to 1.
      phase += TAU * f0 * (1 + 1.5f * u) / RATE;
      b[i] += amp * std::sin(phase) * Hann(u, 1);
    }
  }
  // Comes after the bubbles so that they and the noise share one room.
  Reverb(b, RATE, 0.5f, 0.2f);
  return b;
}

Buffer Land(Rng& rng, bool large) {
  Buffer b = Silence(large ? 0.6f : 0.3f);
  Thump(b, large ? 90.0f : 110.0f, large ? 38.0f : 50.0f, 0.04f, large ? 0.14f : 0.07f, 1.0f);
  Bed(b, rng, 60, large ? 1400.0f : 900.0f, large ? 0.8f : 0.5f,
      [&](float t) { return Hit(t, 0.002f, large ? 0.09f : 0.05f); });
  if (large) Grains(b, rng, 400, 0.004f, 600, 3000, [](float t) { return 0.6f * Hit(t, 0.005f, 0.12f); });
  return b;
}

Buffer FallWind(Rng& rng) {
  // Built a little longer than the loop: the extra tail is cross-faded into the start.
  constexpr float LOOP = 4.0f, XFADE = 0.5f;
  Buffer b = Silence(LOOP + XFADE);
  Biquad lowBand, highBand;
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = TimeOf(i);
    // Gusts repeat exactly once per loop so the seam keeps the same colour.
    const float gust = 0.5f + 0.5f * std::sin(TAU * t / LOOP) * std::sin(TAU * 3 * t / LOOP + 1);
    // gust stays within 0 to 1, so this band moves between 350 and 650 Hz and the upper one
    // between 1400 and 2300 Hz.
    lowBand.Bandpass(350 + 300 * gust, 1.2f, RATE);
    highBand.Bandpass(1400 + 900 * gust, 2.0f, RATE);
    const float n = rng.Noise();
    b[i] = (0.7f + 0.3f * gust) * lowBand.Process(n) + 0.35f * gust * highBand.Process(rng.Noise());
  }
  // No Fade follows, unlike in other long effects: it would leave a dip at the seam.
  MakeLoop(b, RATE, XFADE);
  return b;
}

Buffer TntFuse(Rng& rng) {
  Buffer b = Silence(2.2f);
  OnePole flicker;
  flicker.Lowpass(12, RATE);
  Biquad hp;
  hp.Highpass(3500, 0.7f, RATE);
  for (size_t i = 0; i < b.size(); ++i) {
    const float level = 0.6f + 4 * flicker.Process(rng.Noise());
    // The clamp keeps the hiss from dying out or flaring up, whatever the flicker does.
    b[i] = 0.5f * std::clamp(level, 0.2f, 1.2f) * hp.Process(rng.Noise());
  }
  // The constant envelope keeps the crackle even for the whole fuse.
  Grains(b, rng, 45, 0.0015f, 1500, 6000, [](float) { return 1.6f; });
  Fade(b, RATE, 0.03f, 0.15f);
  return b;
}

Buffer Explosion(Rng& rng) {
  Buffer b = Silence(2.6f);
  Biquad lp;
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = TimeOf(i);
    // The cutoff drops from 4180 Hz towards 180 Hz within a few tenths of a second: a bright crack
    // turns into rumble.
    lp.Lowpass(180 + 4000 * std::exp(-t / 0.12f), 0.8f, RATE);
    b[i] = Hit(t, 0.003f, 0.45f) * lp.Process(rng.Noise());
  }
  Thump(b, 70, 28, 0.12f, 0.5f, 0.9f);
  Grains(b, rng, 60, 0.003f, 800, 4000, [](float t) { return 0.6f * Hit(t - 0.1f, 0.05f, 0.5f); });
  Reverb(b, RATE, 1.4f, 0.3f);
  // Fading after the reverb brings the room's tail to silence as well.
  Fade(b, RATE, 0, 0.4f);
  return b;
}

Buffer PearlThrow(Rng& rng) {
  Buffer b = Silence(0.45f);
  Biquad band;
  const float length = TimeOf(b.size());
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = TimeOf(i), u = t / length;
    // Half a sine over the length: the band rises from 600 to 2800 Hz at the middle and returns,
    // like something passing by.
    band.Bandpass(600 + 2200 * std::sin(PI * u), 1.5f, RATE);
    b[i] = Hann(t, length) * band.Process(rng.Noise());
  }
  return b;
}

Buffer PearlHit(Rng& rng) {
  Buffer b = Silence(0.4f);
  Thump(b, 180, 90, 0.02f, 0.04f, 0.6f);
  Bed(b, rng, 300, 2500, 0.4f, [](float t) { return Hit(t, 0.001f, 0.03f); });
  // A glassy ping: FM bell with the modulator at a non-integer ratio.
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = TimeOf(i);
    // The modulation depth falls faster than the loudness, so the ping starts bright and ends as
    // nearly a pure tone.
    const float index = 2.5f * std::exp(-t / 0.05f);
    b[i] += 0.35f * std::exp(-t / 0.12f) * std::sin(TAU * 1760 * t + index * std::sin(TAU * 1760 * 1.41f * t));
  }
  return b;
}

Buffer Teleport(Rng& rng) {
  Buffer b = Silence(1.1f);
  float phase = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = TimeOf(i);
    // Climbs two octaves, from 260 to 1040 Hz, in 0.7 s and then holds, since the exponent is
    // capped at 1.
    const float f = 260 * std::pow(4.0f, std::min(t / 0.7f, 1.0f));
    phase += TAU * f / RATE;
    const float index = 3 * std::exp(-t / 0.4f);
    const float shimmer = 0.75f + 0.25f * std::sin(TAU * 9 * t);
    // The modulator runs on 1.5 times the carrier's phase, so the ratio and with it the colour
    // hold while the pitch rises.
    b[i] = 0.5f * Hit(t, 0.25f, 0.3f) * shimmer * std::sin(phase + index * std::sin(1.5f * phase));
  }
  Bed(b, rng, 3000, 9000, 0.12f, [](float t) { return Hit(t, 0.3f, 0.2f); });
  Reverb(b, RATE, 0.9f, 0.35f);
  Fade(b, RATE, 0, 0.1f);
  return b;
}

Buffer UiClick(Rng& rng) {
  Buffer b = Silence(0.06f);
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = TimeOf(i);
    b[i] = Hit(t, 0.0005f, 0.008f) * (std::sin(TAU * 1800 * t) + 0.3f * std::sin(TAU * 3600 * t)) +
           0.2f * Hit(t, 0.0002f, 0.002f) * rng.Noise();
  }
  return b;
}

// A soft push off the ground: a short breathy swish over a low thud of the feet.
Buffer Jump(Rng& rng) {
  Buffer b = Silence(0.22f);
  Thump(b, 140, 80, 0.03f, 0.04f, 0.5f);
  Bed(b, rng, 500, 2500, 0.5f, [](float t) { return Hit(t, 0.02f, 0.06f); });
  Fade(b, RATE, 0, 0.03f);
  return b;
}

// Bone meal on grass: a dry scatter of grains settling, with a bright rising shimmer.
Buffer BoneMeal(Rng& rng) {
  Buffer b = Silence(0.7f);
  Grains(b, rng, 140, 0.004f, 2000, 7000, [](float t) { return Hit(t, 0.02f, 0.25f); });
  for (size_t i = 0; i < b.size(); ++i) {
    const float t = TimeOf(i);
    const float f = 900 * std::pow(2.0f, t / 0.5f);
    b[i] += 0.25f * Hit(t - 0.05f, 0.05f, 0.2f) * std::sin(TAU * f * t) * (0.6f + 0.4f * std::sin(TAU * 23 * t));
  }
  Fade(b, RATE, 0, 0.1f);
  return b;
}

// A placement that cannot be: a dull, falling two-note knock.
Buffer PlaceRefused(Rng& rng) {
  Buffer b = Silence(0.28f);
  Thump(b, 220, 150, 0.05f, 0.05f, 0.6f);
  // Thump has no start time, so the second note is rendered from zero in its own buffer and then
  // shifted.
  Buffer second = Silence(0.28f);
  Thump(second, 165, 110, 0.05f, 0.06f, 0.6f);
  const size_t offset = static_cast<size_t>(0.09f * RATE);
  // Starting at offset keeps the unsigned i - offset from wrapping; the shifted note's last 90 ms
  // fall off the end.
  for (size_t i = offset; i < b.size(); ++i) b[i] += second[i - offset];
  Bed(b, rng, 200, 1200, 0.15f, [](float t) { return Hit(t, 0.001f, 0.03f); });
  Fade(b, RATE, 0, 0.04f);
  return b;
}

}  // namespace

namespace SoundRecipes {

// An unknown family returns false before out is touched. On success only rate and samples are set,
// so a right channel already in out would remain.
bool Block(const std::string& family, bool dig, int variant, Sound& out) {
  using Recipe = void (*)(Buffer&, Rng&, bool, float);
  static const std::vector<std::pair<std::string, Recipe>> FAMILIES = {
      {"grass", Grass},   {"dirt", Dirt}, {"stone", Stone},  {"sand", Sand},
      {"gravel", Gravel}, {"wood", Wood}, {"leaves", Leaves}};
  auto it = std::find_if(FAMILIES.begin(), FAMILIES.end(), [&](const auto& f) { return f.first == family; });
  if (it == FAMILIES.end()) return false;

  // FNV-1a of the family name: the same seed with every compiler and standard library.
  uint64_t seed = 14695981039346656037ull;
  // The cast to uint8_t makes the hash the same whether char is signed or not.
  for (char c : family) seed = (seed ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  // The multiplication frees four low bits for the variant and the dig flag: step variant 3 adds
  // 6, dig variant 0 adds 1. Variants 0 to 7 fit there without carrying into the hash.
  seed = seed * 16 + static_cast<uint64_t>(variant) * 2 + (dig ? 1 : 0);
  Rng rng(seed);
  // Variants 0 to 3 give 0.90, 0.97, 1.04 and 1.11; variant 4 starts again at 0.90 but differs
  // through its seed.
  const float spread = 1 + 0.07f * static_cast<float>(variant % 4) - 0.1f;
  const float length = (dig ? 0.38f : 0.22f) * rng.Range(0.9f, 1.1f);
  out.rate = EFFECT_RATE;
  out.samples = Silence(length);
  it->second(out.samples, rng, dig, spread);
  Fade(out.samples, RATE, 0, 0.02f);
  // Scaled after the fade, so the peak is that of the finished sound; digs end up louder than
  // steps.
  Normalize(out.samples, dig ? 0.7f : 0.5f);
  return true;
}

bool Effect(const std::string& name, Sound& out) {
  struct Entry {
    const char* name;
    Buffer (*make)(Rng&);
    // The level passed to Normalize, which sets how loud the effects are against each other.
    float peak;
  };
  static const Entry EFFECTS[] = {
      {"splash", Splash, 0.7f},
      {"land_small", [](Rng& r) { return Land(r, false); }, 0.6f},
      {"land_large", [](Rng& r) { return Land(r, true); }, 0.85f},
      {"fall_wind", FallWind, 0.6f},
      {"tnt_fuse", TntFuse, 0.5f},
      {"explosion", Explosion, 0.95f},
      {"pearl_throw", PearlThrow, 0.6f},
      {"pearl_hit", PearlHit, 0.7f},
      {"teleport", Teleport, 0.6f},
      {"ui_click", UiClick, 0.4f},
      {"jump", Jump, 0.45f},
      {"bone_meal", BoneMeal, 0.55f},
      {"place_refused", PlaceRefused, 0.6f},
  };
  for (size_t i = 0; i < std::size(EFFECTS); ++i) {
    if (name != EFFECTS[i].name) continue;
    // The seed is the table position, 1000 for splash and 1010 for jump. Inserting or moving an
    // entry changes the noise of those it shifts, so a new one at the end leaves the others as
    // they were.
    Rng rng(1000 + i);
    out.rate = EFFECT_RATE;
    out.samples = EFFECTS[i].make(rng);
    Normalize(out.samples, EFFECTS[i].peak);
    return true;
  }
  return false;
}

}  // namespace SoundRecipes
