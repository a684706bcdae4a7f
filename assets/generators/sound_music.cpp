// Calm background pieces: slow pads on a four-chord loop with a pentatonic pluck melody on top,
// in a soft room. Title pieces are slower and sparser than the ones heard while playing.
#include <algorithm>
#include <array>
#include <vector>

#include "sound_effects.h"

using namespace Synth;

namespace {

constexpr float RATE = SoundRecipes::MUSIC_RATE;

struct Piece {
  float root;        // MIDI note of the key
  float bpm;
  float seconds;
  int chordBars;     // bars per chord
  int stepsPerBeat;  // melody grid: 1 quarters, 2 eighths
  float restChance;
  uint64_t seed;
  std::array<int, 4> progression;  // indices into CHORDS
};

// Chord shapes around the key note. The melody stays pentatonic, so every chord agrees with it
// or adds a soft colour at worst.
const std::vector<std::vector<int>> CHORDS = {
    {0, 7, 12, 16},   // I
    {-3, 4, 9, 12},   // vi
    {-7, 5, 9, 12},   // IV
    {-5, 2, 7, 14},   // V without its third
};
const int PENTATONIC[] = {0, 2, 4, 7, 9, 12, 14, 16, 19, 21, 24};

void AddPadNote(Buffer& b, float note, float start, float end, float gain) {
  constexpr float ATTACK = 2.0f, RELEASE = 2.5f;
  const float f = Midi(note);
  const size_t from = static_cast<size_t>(start * RATE);
  const size_t to = std::min(b.size(), static_cast<size_t>((end + RELEASE) * RATE));
  OnePole soften;
  soften.Lowpass(1400, RATE);
  for (size_t i = from; i < to; ++i) {
    const float t = static_cast<float>(i) / RATE - start;
    const float held = end - start;
    float env = std::min(1.0f, t / ATTACK);
    if (t > held) env *= std::max(0.0f, 1 - (t - held) / RELEASE);
    // Two slightly detuned voices beat slowly against each other: the pad "breathes".
    const float s = std::sin(TAU * f * 1.003f * t) + std::sin(TAU * f * 0.997f * t) + 0.25f * std::sin(TAU * 2 * f * t);
    b[i] += gain * env * soften.Process(s);
  }
}

void AddPluck(Buffer& b, float note, float start, float gain) {
  const float f = Midi(note);
  const size_t from = static_cast<size_t>(start * RATE);
  const size_t to = std::min(b.size(), from + static_cast<size_t>(3.0f * RATE));
  for (size_t i = from; i < to; ++i) {
    const float t = static_cast<float>(i) / RATE - start;
    const float index = 1.6f * std::exp(-t / 0.12f);
    b[i] += gain * Hit(t, 0.004f, 0.7f) * std::sin(TAU * f * t + index * std::sin(TAU * 2 * f * t));
  }
}

Buffer Render(const Piece& p) {
  Buffer b(static_cast<size_t>(p.seconds * RATE), 0.0f);
  Rng rng(p.seed);
  const float beat = 60 / p.bpm;
  const float chordSeconds = beat * 4 * static_cast<float>(p.chordBars);
  // Leave the last stretch to the closing chord and the room.
  const float musicEnd = p.seconds - 7;

  int chord = 0;
  float t = 0;
  for (; t + chordSeconds <= musicEnd; t += chordSeconds, ++chord) {
    const auto& shape = CHORDS[static_cast<size_t>(p.progression[static_cast<size_t>(chord % 4)])];
    for (int n : shape) AddPadNote(b, p.root + static_cast<float>(n), t, t + chordSeconds, 0.05f);
    AddPadNote(b, p.root + static_cast<float>(shape[0]) - 12, t, t + chordSeconds, 0.06f);
  }
  for (int n : CHORDS[0]) AddPadNote(b, p.root + static_cast<float>(n), t, p.seconds - 3, 0.05f);
  AddPadNote(b, p.root - 12, t, p.seconds - 3, 0.06f);

  // Melody: an eight-step motif played twice, lightly varied the second time, then a new one.
  const float step = beat / static_cast<float>(p.stepsPerBeat);
  const int scaleSize = static_cast<int>(std::size(PENTATONIC));
  std::array<int, 8> motif{};
  int degree = 4;
  const float melodyStart = chordSeconds * 0.5f;
  int s = 0;
  for (float at = melodyStart; at < musicEnd - 2; at += step, ++s) {
    const int pos = s % 16;
    if (pos == 0) {
      for (int& m : motif) {
        if (rng.Uniform() < p.restChance) {
          m = -1;
          continue;
        }
        degree = std::clamp(degree + rng.Below(5) - 2, 0, scaleSize - 1);
        m = degree;
      }
    } else if (pos == 8 && rng.Uniform() < 0.7f) {
      motif[static_cast<size_t>(rng.Below(8))] = std::clamp(degree + rng.Below(3) - 1, 0, scaleSize - 1);
    }
    const int m = motif[static_cast<size_t>(pos % 8)];
    if (m < 0) continue;
    const float humanise = rng.Range(-0.012f, 0.012f);
    AddPluck(b, p.root + 12 + static_cast<float>(PENTATONIC[m]), std::max(0.0f, at + humanise), rng.Range(0.12f, 0.2f));
  }

  Reverb(b, RATE, 2.6f, 0.35f);
  Fade(b, RATE, 3, 5);
  Normalize(b, 0.6f);
  return b;
}

}  // namespace

namespace SoundRecipes {

bool Music(const std::string& kind, int number, Sound& out) {
  static const Piece TITLE[] = {
      {50, 60, 66, 2, 1, 0.35f, 101, {0, 1, 2, 0}},
      {45, 56, 70, 2, 1, 0.4f, 102, {1, 2, 0, 3}},
  };
  static const Piece GAME[] = {
      {48, 72, 64, 2, 2, 0.5f, 201, {0, 2, 1, 3}},
      {53, 66, 64, 2, 2, 0.55f, 202, {2, 0, 1, 0}},
      {43, 70, 62, 2, 2, 0.5f, 203, {0, 3, 1, 2}},
  };
  const Piece* pieces = kind == "title" ? TITLE : kind == "game" ? GAME : nullptr;
  const int count = kind == "title" ? static_cast<int>(std::size(TITLE)) : static_cast<int>(std::size(GAME));
  if (!pieces || number < 1 || number > count) return false;
  out.rate = MUSIC_RATE;
  out.samples = Render(pieces[number - 1]);
  return true;
}

}  // namespace SoundRecipes
